#pragma once
// The accessibility description of a laid-out tree: one entry per widget
// with an id and a role, with its label, texts, state, value, actions and
// grid, list and scroll positions, in node order. The scroll metrics are
// shared with the painters of scroll containers. Everything is a pure
// function of the node array; the entries are written into the caller's
// buffer and borrow the widgets' texts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/widget/events.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_semantics {

// At most this many entries, the node limit of a layout tree.
inline constexpr size_t kMaxSemanticsNodes = 1024;

// One scroll axis, in points along it.
struct WidgetScrollMetrics {
  float offset = 0;
  float viewport = 0;
  float content = 0;
  bool valid = false;
};

// The reported scroll axis of a node with its value (offset over range,
// present for every valid axis) and whether there is anything to scroll.
struct WidgetScrollSemantics {
  WidgetScrollMetrics metrics;
  std::optional<float> value;
  bool scrollable = false;
};

// A byte range of a widget's text, start before end.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The position of an item inside a virtual list.
struct ListPosition {
  uint32_t index = 0;
  uint32_t count = 0;
  friend bool operator==(const ListPosition&, const ListPosition&) = default;
};

struct WidgetSemanticsNode {
  uint64_t id = 0;
  std::string_view label;        // the accessibility label when set, else the text
  std::string_view text;         // text inputs and the terminal only
  std::string_view placeholder;  // select and text inputs only
  std::optional<uint64_t> rowIndex;
  std::optional<uint64_t> columnIndex;
  std::optional<uint64_t> rowCount;  // its presence also covers columnCount
  uint64_t columnCount = 0;
  std::optional<ByteRange> selection;
  std::optional<ByteRange> composition;
  std::optional<uint64_t> parent;  // index of the nearest described ancestor's entry
  std::optional<float> value;
  std::optional<ListPosition> list;
  WidgetScrollMetrics scroll;
  Rect bounds{0, 0, 0, 0};  // the node's frame in view coordinates
  WidgetRole role = WidgetRole::none;
  bool hovered = false;
  bool pressed = false;
  bool focused = false;
  bool disabled = false;
  bool selected = false;
  std::optional<bool> expanded;
  bool required = false;
  bool readOnly = false;
  bool invalid = false;
  bool focusable = false;
  events::WidgetSemanticActions actions;
};

// The filled prefix of the caller's buffer.
struct WidgetSemanticsList {
  std::span<const WidgetSemanticsNode> entries;
};

// The vertical axis of a scroll container or virtual list whose content box
// starts at `contentOriginY` and is `viewportHeight` tall: the content
// height in unscrolled coordinates (never below the viewport) and the
// vertical offset (`Widget::value`) clamped to it. Invalid for an index out
// of range and for a scroll container that scrolls horizontally only.
[[nodiscard]] WidgetScrollMetrics widgetScrollAxisMetrics(std::span<const WidgetLayoutNode> nodes, size_t index,
                                                          float contentOriginY, float viewportHeight) noexcept;
// The horizontal content width of the container at `index` with the given
// content box, in unscrolled coordinates and never below the box's width.
// Nested scroll containers, clipping and virtualized nodes count by their
// own frames; open accordions are measured inside; anchored surfaces are
// left out. Only the first `count` nodes are read; 0 out of range.
[[nodiscard]] float widgetScrollContentExtentX(std::span<const WidgetLayoutNode> nodes, size_t count, size_t index,
                                               Rect contentBox) noexcept;
// The rows of a table or data grid: its set size when present, else its
// data-row children; 0 for an index out of range.
[[nodiscard]] uint64_t dataGridRowCount(std::span<const WidgetLayoutNode> nodes, size_t tableIndex) noexcept;

// The role an entry reports: the explicit one, else the kind's.
[[nodiscard]] WidgetRole effectiveRole(const Widget& widget) noexcept;

// The entry of node `index` filled again from the node as it stands, its
// place in the list (`parent`) kept: what a change of the node's own state
// (on or off, a value) needs, where collecting the whole tree again would
// give the same list.
void refillSemanticsEntry(std::span<const WidgetLayoutNode> nodes, size_t index, WidgetSemanticsNode& entry) noexcept;

// The nodes [first, end) of a layout tree.
struct NodeRun {
  size_t first = 0;
  size_t end = 0;
};

// Brings `entries`, the collection of `nodes` before some of them moved,
// up to date in place, as collecting again would: every entry takes its
// node's frame, and the entries of scroll containers (whose axes measure
// their content) and of the nodes in `restated` (whose own state changed
// as well, runs sorted by `first`) are filled again whole. False when the
// nodes no longer describe the same entries in the same places (a moving
// accordion concealing or showing its content, a changed structure, more
// entries than `entries` holds or a tree too deep): the entries are then
// partly refreshed and only a full collection gives the list.
[[nodiscard]] bool refreshSemanticsAfterMoves(std::span<const WidgetLayoutNode> nodes,
                                              std::span<WidgetSemanticsNode> entries,
                                              std::span<const NodeRun> restated) noexcept;

}  // namespace vorlin::widget_semantics
