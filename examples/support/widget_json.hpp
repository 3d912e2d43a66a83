#pragma once
// Widget trees written as JSON, for the tools, the tests and the benchmarks.
//
// One object per widget. "kind" is the kind's name ("switch" for switch_)
// and is required; every other key is a Widget field under its snake_case
// name:
//   - flags are booleans (also "expanded", present when given);
//   - enumerations and small fields are integers, checked against their
//     width: "text_align", "main_align", "cross_align", "scroll_axes",
//     "scroll_physics", "anchor_align", "group_position", "image_fit" and
//     "backdrop_blur_token" 0..3, "variant" and "size" 0..7, "role" 0..31,
//     "image_sampling" 0..1, "line_number_digits", "text_overflow" and
//     "chart_ticks" 0..255, "set_index" and "set_size" 32 bits, "z_index" a
//     signed 32-bit number, ids, counts and indices 64 bits;
//   - other numbers are f32: a JSON number, rounded once to f32 (one that
//     rounds to infinity, or to zero from a non-zero value, is refused), or
//     the strings "nan", "inf" and "-inf" so that a tree can state
//     degenerate values;
//   - "frame" [x,y,w,h], "padding" [t,r,b,l], colours [r,g,b,a], "transform"
//     [a,b,c,d,tx,ty], "anchor_point" [x,y], "image_source" [x,y,w,h] (the
//     part of the image drawn, in image pixels), "media_aspect" [w,h] (a
//     media surface's frame size);
//   - "selection" {anchor, focus, affinity}, "composition" {start, end},
//     "widest_line_cache" {font_id, generation, text_size, width},
//     "actions" {focus, press, toggle, increment, decrement, set_text,
//     set_selection, select, drag, drop_files, dismiss} (missing members 0);
//   - "spans" objects with the span's fields (text, link, scale, weight,
//     italic, mono, color, background, underline, strikethrough; colour
//     tokens 0..31), "children" an array of widgets, "chart_series" objects
//     (values, lower_values, label, kind 0..3, color 0..31, fill) and
//     "chart_labels" an array of strings;
//   - a code widget's "code_language" (by name), "added_lines" and
//     "removed_lines" (line numbers 1..128), see support/widget_json_code.hpp.
//   - "terminal" a terminal's content (see widget_json_terminal.hpp).
// Optional fields are present when given; null leaves them absent.
//
// Each widget starts as its kind's builder record (identity transform,
// opacity 1, the padding and gap defaults of tabs, bubbles, alerts and
// cards) and the keys are laid over it. A tree that gives "padding" without
// "padding_defaulted" clears the defaulted flag, as the builder does for a
// padding it was given.
//
// Strings keep their bytes: escapes are decoded, and bytes that are not
// valid UTF-8 are kept as they are, so trees can hand such text to layout.
//
// Anything else is refused with the key and the byte offset of the
// offending key or value: an unknown or duplicate key, a wrong type, an
// out-of-range number, a missing or unknown kind, malformed JSON (RapidJSON's
// message and offset), bytes after the tree, nesting deeper than
// kMaxTreeDepth widgets, more than kMaxWidgets widgets or more than
// kMaxInputBytes of text. Nothing crashes and nothing recurses past the
// depth limit.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_json {

// The root is at depth 0; a widget at this depth is refused.
inline constexpr uint64_t kMaxTreeDepth = 64;
inline constexpr size_t kMaxWidgets = 65536;
inline constexpr size_t kMaxInputBytes = size_t{4} << 20;

struct TreeStorage;

// A parsed tree: the root and the storage every slice inside it points into.
class WidgetTree {
 public:
  WidgetTree() = default;
  explicit WidgetTree(std::shared_ptr<const TreeStorage> storage, const Widget* root) noexcept
      : storage_(std::move(storage)), root_(root) {}
  [[nodiscard]] const Widget& root() const noexcept { return *root_; }
  // Widgets in the tree, the root included.
  [[nodiscard]] size_t widgetCount() const noexcept;

 private:
  std::shared_ptr<const TreeStorage> storage_;
  const Widget* root_ = nullptr;
};

struct ParseError {
  std::string reason;  // what is wrong, e.g. "unknown key", "expected a number"
  std::string key;     // the key it concerns, empty when none
  size_t offset = 0;   // byte offset into the text
};

// "<reason> at byte <offset>" with " (key \"<key>\")" when there is a key.
[[nodiscard]] std::string describe(const ParseError& error);

[[nodiscard]] std::expected<WidgetTree, ParseError> parseWidgetTree(std::string_view json);

// The tree as the text parseWidgetTree reads back into the same fields:
// each widget's kind, then every field the reader takes that differs from
// the kind's builder record, in the reader's order; floats in their
// shortest exact digits. Fields the reader does not take are not written.
// Refused with the reason: a terminal's content (only read), and a tree
// past the reader's limits.
[[nodiscard]] std::expected<std::string, std::string> writeWidgetTree(const Widget& root);

}  // namespace vorlin::widget_json
