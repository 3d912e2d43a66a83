#pragma once
// The benchmarks' 1,000-node screen: 28 cards, each with a tab list, an
// alert, an accordion (open or half-way) with its content, a bubble with
// reactions and a line of text, a popover of two menu items, a dialog (one
// of them modal, washing the whole screen) with its text, three list rows,
// a row of a text field, a select, an icon button, a badge, an avatar, an
// image, a media surface, an icon and a text, and a scroll view of eight
// rows with its bar; then 47 footer rows. States vary from card to card
// (hovered, selected, disabled, variants).
//
// A view keeps at most 2048 commands and the screen paints about 2,900, so
// a window shows it in parts, each a grid of four columns in a canvas view
// of its own: surfacesScreenParts(n) splits the cards and the footer rows
// into n consecutive parts, ids running on from part to part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlin::bench {

inline constexpr size_t kSurfacesScreenCards = 28;
inline constexpr size_t kSurfacesScreenFooterRows = 47;

inline std::string surfacesCardJson(size_t c, uint64_t& id) {
  const auto next = [&id] { return std::to_string(++id); };
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  const std::string n = std::to_string(c);
  const bool odd = c % 2 == 1;
  std::string s = R"({"kind": "card", "id": )" + next() + R"(, "text": "Section )" + n + R"(", "hovered": )" +
                  flag(c % 5 == 1) + R"(, "gap": 6, "children": [)";
  s += R"({"kind": "tabs", "id": )" + next() + R"(, "min_height": 32},)";
  s += R"({"kind": "alert", "id": )" + next() + R"(, "text": "Saved )" + n + R"(", "variant": )" +
       std::to_string(c % 6) + "},";
  s += R"({"kind": "accordion", "id": )" + next() + R"(, "text": "Details", "selected": )" + flag(odd) +
       R"(, "value": )" + (odd ? "1" : "0.5") + R"(, "children": [{"kind": "text", "id": )" + next() +
       R"(, "text": "Inside the accordion"}]},)";
  s += R"({"kind": "bubble", "id": )" + next() + R"(, "text": "+1 )" + n + R"(", "variant": )" + std::to_string(c % 6) +
       R"(, "children": [{"kind": "text", "id": )" + next() + R"(, "text": "Hello there"}]},)";
  s += R"({"kind": "popover", "id": )" + next() + R"(, "children": [{"kind": "menu_item", "id": )" + next() +
       R"(, "text": "Copy", "selected": )" + flag(odd) + R"(}, {"kind": "menu_item", "id": )" + next() +
       R"(, "text": "Paste", "hovered": true}]},)";
  s += R"({"kind": "dialog", "id": )" + next() + R"(, "text": "Dialog )" + n + R"(", "modal": )" + flag(c == 3) +
       R"(, "children": [{"kind": "text", "id": )" + next() + R"(, "text": "Are you sure?"}]},)";
  for (int r = 0; r < 3; ++r) {
    s += R"({"kind": "list_item", "id": )" + next() + R"(, "text": "Row )" + std::to_string(r) +
         R"(", "icon": "clock", )" + R"("hovered": )" + flag(r == 1) + R"(, "selected": )" + flag(r == 2) + "},";
  }
  s += R"({"kind": "row", "id": )" + next() + R"(, "gap": 6, "cross_align": 2, "children": [)";
  s += R"({"kind": "text_field", "id": )" + next() + R"(, "min_width": 140, "text": "value )" + n +
       R"(", "disabled": )" + flag(c % 7 == 3) + "},";
  s += R"({"kind": "select", "id": )" + next() + R"(, "min_width": 100, "text": "Choice"},)";
  s += R"({"kind": "icon_button", "id": )" + next() + R"(, "icon": "info"},)";
  s += R"({"kind": "badge", "id": )" + next() + R"(, "text": "New", "variant": )" + std::to_string(c % 6) + "},";
  s += R"({"kind": "avatar", "id": )" + next() + R"(, "text": "AB", "min_width": 28, "min_height": 28},)";
  s += R"({"kind": "image", "id": )" + next() + R"(, "image_id": )" + std::to_string(100 + c) +
       R"(, "min_width": 40, "min_height": 30},)";
  s += R"({"kind": "media_surface", "id": )" + next() + R"(, "image_id": )" + std::to_string(200 + c) +
       R"(, "min_width": 64, "min_height": 36},)";
  s += R"({"kind": "icon", "id": )" + next() + R"(, "icon": "check"},)";
  s += R"({"kind": "text", "id": )" + next() + R"(, "text": "Caption text )" + n + R"("}]},)";
  s += R"({"kind": "scroll", "id": )" + next() + R"(, "max_height": 60, "children": [)";
  for (int r = 0; r < 8; ++r) {
    s += std::string(r ? "," : "") + R"({"kind": "list_item", "id": )" + next() + R"(, "text": "Item )" +
         std::to_string(r) + R"(", "min_height": 24})";
  }
  return s + "]}]}";
}

// The screen as `parts` grids (1: the whole screen in one), each holding
// its share of the cards and then of the footer rows.
inline std::vector<std::string> surfacesScreenParts(size_t parts) {
  std::vector<std::string> out;
  uint64_t id = 0;
  for (size_t p = 0; p < parts; ++p) {
    std::string s = R"({"kind": "grid", "id": )" + std::to_string(++id) +
                    R"(, "columns": 4, "gap": 8, "padding": [12, 12, 12, 12], "children": [)";
    bool first = true;
    for (size_t c = kSurfacesScreenCards * p / parts; c < kSurfacesScreenCards * (p + 1) / parts; ++c) {
      s += (first ? "" : ",") + surfacesCardJson(c, id);
      first = false;
    }
    for (size_t r = kSurfacesScreenFooterRows * p / parts; r < kSurfacesScreenFooterRows * (p + 1) / parts; ++r) {
      s += std::string(first ? "" : ",") + R"({"kind": "list_item", "id": )" + std::to_string(++id) +
           R"(, "text": "Footer )" + std::to_string(r) + R"("})";
      first = false;
    }
    out.push_back(s + "]}");
  }
  return out;
}

}  // namespace vorlin::bench
