#pragma once
// The benchmarks' widget tree: 500 widgets in 35 sections of rows and columns
// with plain texts, span paragraphs, buttons and switches, and 9 closing
// notes, read from JSON once per process. The layout and the frame
// benchmarks share it so that their figures describe the same tree. Every
// widget has its own id and the sections and their rows have backgrounds,
// as an application's would; neither changes the layout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/widget_json.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::bench {

inline constexpr size_t kTreeWidgets = 500;
// The view the tree is laid out in: 800 wide, tall enough for all of it.
inline constexpr Rect kTreeView{0, 0, 800, 20000};

namespace tree_detail {

inline constexpr std::string_view kWords[] = {
    "layout",  "widget", "column",  "measure", "surface", "anchor",   "window",  "settings", "account", "network",
    "display", "sound",  "privacy", "storage", "update",  "keyboard", "pointer", "battery",  "profile", "theme",
};

inline std::string words(size_t seed, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) s += ' ';
    s += kWords[(seed * 7 + i * 3) % std::size(kWords)];
  }
  return s;
}

// One section, 14 widgets: a column holding a header row (title, switch,
// button), a paragraph of spans, a row of three buttons, a setting row
// (label that grows, switch) and a note.
inline std::string section(size_t n) {
  std::string s = R"({"kind": "column", "gap": 6, "padding": [8, 8, 8, 8], "background": [0.97, 0.97, 0.98, 1], )"
                  R"("corner_radius": 8, "children": [)";
  s += R"({"kind": "row", "gap": 8, "cross_align": 2, "background": [0.9, 0.92, 0.95, 1], "children": [)";
  s += R"({"kind": "text", "size": 4, "grow": 1, "text": "Section )" + std::to_string(n) + " " + words(n, 2) + "\"},";
  s += R"({"kind": "switch", "selected": true},)";
  s += R"({"kind": "button", "text": ")" + words(n + 1, 1) + "\"}]},";
  s += R"({"kind": "text", "spans": [)";
  s += R"({"text": ")" + words(n + 2, 12) + " \"},";
  s += R"({"text": ")" + words(n + 3, 3) + " \", \"weight\": 2},";
  s += R"({"text": ")" + words(n + 4, 2) + " \", \"mono\": true, \"color\": 8},";
  s += R"({"text": ")" + words(n + 5, 14) + ".\", \"italic\": true, \"scale\": 1.1}]},";
  s += R"({"kind": "row", "gap": 8, "children": [)";
  for (size_t b = 0; b < 3; ++b) {
    s += R"({"kind": "button", "variant": )" + std::to_string(b) + R"(, "text": ")" + words(n + 6 + b, 2) + "\"}";
    s += b < 2 ? "," : "]},";
  }
  s += R"({"kind": "row", "gap": 8, "cross_align": 2, "background": [1, 1, 1, 1], "children": [)";
  s += R"({"kind": "text", "grow": 1, "text": ")" + words(n + 9, 4) + "\"},";
  s += R"({"kind": "switch"}]},)";
  s += R"({"kind": "text", "size": 1, "text": ")" + words(n + 10, 9) + "\"}]}";
  return s;
}

}  // namespace tree_detail

// The root column, 35 sections and 9 closing notes: 500 widgets.
inline std::string treeJson() {
  using namespace tree_detail;
  std::string s = R"({"kind": "column", "gap": 12, "padding": [16, 16, 16, 16], "children": [)";
  for (size_t n = 0; n < 35; ++n) s += section(n) + ",";
  for (size_t n = 0; n < 9; ++n) {
    s += R"({"kind": "text", "text": ")" + words(n + 40, 6) + "\"}";
    s += n < 8 ? "," : "]}";
  }
  // Ids 1, 2, ... in document order.
  std::string withIds;
  static constexpr std::string_view kWidget = R"({"kind": )";
  uint64_t id = 0;
  for (size_t at = 0;;) {
    const size_t next = s.find(kWidget, at);
    withIds.append(s, at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) break;
    withIds += R"({"id": )" + std::to_string(++id) + ", " + std::string(kWidget.substr(1));
    at = next + kWidget.size();
  }
  return withIds;
}

// The parsed tree, built on first use; empty (with a line on standard error)
// if it were ever refused.
inline const widget_json::WidgetTree& tree() {
  static const widget_json::WidgetTree t = [] {
    auto parsed = widget_json::parseWidgetTree(treeJson());
    if (!parsed) {
      std::fprintf(stderr, "tree: %s\n", widget_json::describe(parsed.error()).c_str());
      return widget_json::WidgetTree{};
    }
    return *parsed;
  }();
  return t;
}

}  // namespace vorlin::bench
