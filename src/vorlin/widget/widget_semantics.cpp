#include "vorlin/widget/widget_semantics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::widget_semantics {

namespace {

using K = WidgetKind;
using widget_tree::parentIndex;
using widget_tree::subtreeEnd;

constexpr size_t kStackDepth = 32;

bool kindIn(WidgetKind kind, uint64_t mask) noexcept {
  const auto value = static_cast<uint8_t>(kind);
  return value < 64 && (mask & (uint64_t{1} << value)) != 0;
}

constexpr uint64_t kTextEntryKinds = kindBit(K::text_input) | kindBit(K::text_field) | kindBit(K::search_field) |
                                     kindBit(K::combo_box) | kindBit(K::text_area);
// Kinds that report their own text besides the label.
constexpr uint64_t kTextValueKinds = kTextEntryKinds | kindBit(K::terminal);
constexpr uint64_t kPlaceholderKinds = kTextEntryKinds | kindBit(K::select);
constexpr uint64_t kSelectionKinds = kTextEntryKinds | kindBit(K::text);
// Kinds whose value is their on state.
constexpr uint64_t kOnOffKinds = kindBit(K::accordion) | kindBit(K::toggle_button) | kindBit(K::menu_item) |
                                 kindBit(K::list_item) | kindBit(K::data_cell) | kindBit(K::segmented_control) |
                                 kindBit(K::checkbox) | kindBit(K::radio) | kindBit(K::switch_) |
                                 kindBit(K::toggle_icon_button);
constexpr uint64_t kFractionKinds = kindBit(K::slider) | kindBit(K::progress) | kindBit(K::split_divider);
// Kinds that scroll when virtualized; the scroll container scrolls anyway.
constexpr uint64_t kVirtualScrollKinds =
    kindBit(K::grid) | kindBit(K::table) | kindBit(K::data_grid) | kindBit(K::scroll) | kindBit(K::virtual_list);

bool isTable(const Widget& widget) noexcept { return widget.kind == K::table || widget.kind == K::data_grid; }

bool hasExplicitRole(const Widget& widget, WidgetRole role) noexcept {
  return widget.role == static_cast<uint8_t>(role);
}

// A NaN fraction reports nothing filled.
float clampUnit(float v) noexcept { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// A NaN offset counts as the start.
float clampOffset(float offset, float maxOffset) noexcept {
  if (std::isnan(offset)) return 0;
  return std::clamp(offset, 0.0f, vorlin::fmax(0.0f, maxOffset));
}

// --- Sibling counting, by scanning: children come after their parent.

uint64_t childCount(std::span<const WidgetLayoutNode> nodes, size_t parent) noexcept {
  uint64_t n = 0;
  for (size_t i = parent + 1; i < nodes.size(); ++i) {
    if (nodes[i].hasParent != 0 && nodes[i].parent == parent) ++n;
  }
  return n;
}

uint64_t childCountOfKind(std::span<const WidgetLayoutNode> nodes, size_t parent, WidgetKind kind) noexcept {
  uint64_t n = 0;
  for (size_t i = parent + 1; i < nodes.size(); ++i) {
    if (nodes[i].hasParent != 0 && nodes[i].parent == parent && nodes[i].widget.kind == kind) ++n;
  }
  return n;
}

// The children of `parent` before `index` (of the same kind when given).
uint64_t earlierSiblings(std::span<const WidgetLayoutNode> nodes, size_t parent, size_t index,
                         std::optional<WidgetKind> kind) noexcept {
  uint64_t n = 0;
  for (size_t i = parent + 1; i < index && i < nodes.size(); ++i) {
    if (nodes[i].hasParent == 0 || nodes[i].parent != parent) continue;
    if (!kind || nodes[i].widget.kind == *kind) ++n;
  }
  return n;
}

// The most data cells of any data row of a table.
uint64_t widestDataRow(std::span<const WidgetLayoutNode> nodes, size_t table) noexcept {
  uint64_t widest = 0;
  for (size_t i = table + 1; i < nodes.size(); ++i) {
    if (nodes[i].hasParent == 0 || nodes[i].parent != table || nodes[i].widget.kind != K::data_row) continue;
    widest = std::max(widest, childCountOfKind(nodes, i, K::data_cell));
  }
  return widest;
}

uint64_t ceilDiv(uint64_t a, uint64_t b) noexcept { return a / b + (a % b != 0 ? 1 : 0); }

// The column count of a described grid: its own, else one row of all its
// children.
uint64_t gridColumns(std::span<const WidgetLayoutNode> nodes, size_t grid) noexcept {
  const uint64_t columns = nodes[grid].widget.columns;
  return columns != 0 ? columns : childCount(nodes, grid);
}

// A parent that lays its children out as a described grid: a grid with the
// explicit grid role and at least one column.
bool isDescribedGrid(std::span<const WidgetLayoutNode> nodes, size_t grid) noexcept {
  const Widget& w = nodes[grid].widget;
  return w.kind == K::grid && hasExplicitRole(w, WidgetRole::grid) && gridColumns(nodes, grid) != 0;
}

void placeInGrid(std::span<const WidgetLayoutNode> nodes, size_t grid, size_t index, WidgetSemanticsNode& entry) {
  const Widget& g = nodes[grid].widget;
  const uint64_t columns = gridColumns(nodes, grid);
  const std::optional<uint32_t> own = nodes[index].widget.setIndex;
  const uint64_t position = own ? *own : earlierSiblings(nodes, grid, index, std::nullopt);
  entry.rowIndex = position / columns;
  entry.columnIndex = position % columns;
  entry.rowCount = g.setSize ? uint64_t{*g.setSize} : ceilDiv(childCount(nodes, grid), columns);
  entry.columnCount = columns;
}

void fillGridMetrics(std::span<const WidgetLayoutNode> nodes, size_t index, WidgetSemanticsNode& entry) {
  const Widget& w = nodes[index].widget;
  const std::optional<size_t> parent = parentIndex(nodes, index);
  switch (w.kind) {
    case K::grid: {
      // Only a grid described as one; a plain layout grid is no table.
      if (!hasExplicitRole(w, WidgetRole::grid)) return;
      const uint64_t children = childCount(nodes, index);
      const uint64_t columns = gridColumns(nodes, index);
      entry.columnCount = children == 0 ? 0 : columns;
      entry.rowCount = w.setSize ? uint64_t{*w.setSize} : (children == 0 ? 0 : ceilDiv(children, columns));
      return;
    }
    case K::table:
    case K::data_grid:
      entry.rowCount = dataGridRowCount(nodes, index);
      entry.columnCount = widestDataRow(nodes, index);
      return;
    case K::data_row: {
      if (!parent) return;
      if (isDescribedGrid(nodes, *parent)) {
        placeInGrid(nodes, *parent, index, entry);
        return;
      }
      if (!isTable(nodes[*parent].widget)) return;
      entry.rowIndex = w.setIndex ? uint64_t{*w.setIndex} : earlierSiblings(nodes, *parent, index, K::data_row);
      entry.rowCount = dataGridRowCount(nodes, *parent);
      entry.columnCount = childCountOfKind(nodes, index, K::data_cell);
      return;
    }
    case K::data_cell: {
      if (!parent) return;
      if (isDescribedGrid(nodes, *parent)) {
        placeInGrid(nodes, *parent, index, entry);
        return;
      }
      const Widget& row = nodes[*parent].widget;
      if (row.kind != K::data_row) return;
      const std::optional<size_t> table = parentIndex(nodes, *parent);
      if (!table || !isTable(nodes[*table].widget)) return;
      entry.rowIndex = row.setIndex ? uint64_t{*row.setIndex} : earlierSiblings(nodes, *table, *parent, K::data_row);
      entry.columnIndex = earlierSiblings(nodes, *parent, index, K::data_cell);
      entry.rowCount = dataGridRowCount(nodes, *table);
      entry.columnCount = childCountOfKind(nodes, *parent, K::data_cell);
      return;
    }
    default:
      if (parent && isDescribedGrid(nodes, *parent)) placeInGrid(nodes, *parent, index, entry);
      return;
  }
}

std::optional<ListPosition> listPosition(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  const std::optional<size_t> parent = parentIndex(nodes, index);
  if (!parent || nodes[*parent].widget.kind != K::virtual_list) return std::nullopt;
  const Widget& w = nodes[index].widget;
  if (w.setIndex && w.setSize) return ListPosition{*w.setIndex, *w.setSize};
  if (w.kind != K::list_item) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  const uint64_t count = childCountOfKind(nodes, *parent, K::list_item);
  const uint64_t position = earlierSiblings(nodes, *parent, index, K::list_item);
  return ListPosition{static_cast<uint32_t>(std::min(position, kMax)), static_cast<uint32_t>(std::min(count, kMax))};
}

// A byte offset limited to the text and moved back onto the start of its
// UTF-8 character.
uint64_t characterBoundary(std::string_view text, uint64_t offset) noexcept {
  return utf8::boundaryAtOrBefore(text, offset);
}

ByteRange orderedRange(std::string_view text, uint64_t a, uint64_t b) noexcept {
  a = characterBoundary(text, a);
  b = characterBoundary(text, b);
  return ByteRange{std::min(a, b), std::max(a, b)};
}

std::optional<float> kindValue(const Widget& w) noexcept {
  if (kindIn(w.kind, kOnOffKinds)) return (w.selected != 0 || w.value >= 0.5f) ? 1.0f : 0.0f;
  if (kindIn(w.kind, kFractionKinds)) return clampUnit(w.value);
  if (w.kind == K::chart && !w.chartSeries.empty() && !w.chartSeries[0].values.empty()) {
    return w.chartSeries[0].values.back();
  }
  return std::nullopt;
}

std::optional<bool> expandedState(const Widget& w) noexcept {
  if (w.expanded) return *w.expanded != 0;
  switch (w.kind) {
    case K::accordion:
      return widget_tree::isAccordionOpen(w);
    case K::popover:
    case K::menu:
    case K::context_menu:
      return true;
    case K::select:
    case K::combo_box:
      return false;
    default:
      return std::nullopt;
  }
}

void fillEntry(std::span<const WidgetLayoutNode> nodes, size_t index, WidgetRole role, WidgetSemanticsNode& entry) {
  const WidgetLayoutNode& node = nodes[index];
  const Widget& w = node.widget;
  entry = WidgetSemanticsNode{};
  entry.id = w.id;
  entry.label = w.accessibilityLabel.empty() ? w.text : w.accessibilityLabel;
  if (kindIn(w.kind, kTextValueKinds)) entry.text = w.text;
  if (kindIn(w.kind, kPlaceholderKinds)) entry.placeholder = w.placeholder;
  fillGridMetrics(nodes, index, entry);
  if (kindIn(w.kind, kSelectionKinds) && w.selection) {
    entry.selection = orderedRange(w.text, w.selection->anchor, w.selection->focus);
  }
  if (kindIn(w.kind, kTextEntryKinds) && w.composition) {
    entry.composition = orderedRange(w.text, w.composition->start, w.composition->end);
  }

  const WidgetScrollSemantics scroll = widget_runtime::widgetScrollSemantics(nodes, index);
  entry.scroll = scroll.metrics;
  if (scroll.value) {
    entry.value = scroll.value;
  } else if (w.accessibilityValue) {
    entry.value = w.accessibilityValue;
  } else {
    entry.value = kindValue(w);
  }
  entry.list = listPosition(nodes, index);
  entry.bounds = node.frame;
  entry.role = role;
  copyWidgetStateFlags(w, entry);
  entry.expanded = expandedState(w);

  entry.actions = events::semanticActions(w);
  const bool disabled = w.disabled != 0;
  if (scroll.scrollable && !disabled) {
    entry.actions.focus = true;
    entry.actions.increment = true;
    entry.actions.decrement = true;
  }
  if (disabled) {
    entry.focusable = false;
  } else if (w.focusable != 0 || w.actions.focus != 0 || entry.actions.focus ||
             hasExplicitRole(w, WidgetRole::treeitem)) {
    entry.focusable = true;
  } else {
    entry.focusable = widget_kinds::isFocusKind(w.kind);
  }
}

// The content box of a scroll container: the frame less its padding, the
// leading padding limited to the frame (a NaN padding taking all of it),
// the sizes never below 0.
struct ContentBox {
  Point origin;
  float width = 0;
  float height = 0;
};

ContentBox scrollContentBox(const WidgetLayoutNode& node) noexcept {
  const Widget& w = node.widget;
  const float top = w.padding[0], right = w.padding[1], bottom = w.padding[2], left = w.padding[3];
  const Rect f = node.frame;
  const float leadX = std::isnan(left) ? f.width : std::min(f.width, left);
  const float leadY = std::isnan(top) ? f.height : std::min(f.height, top);
  return ContentBox{Point{f.x + leadX, f.y + leadY}, vorlin::fmax(0.0f, f.width - left - right),
                    vorlin::fmax(0.0f, f.height - top - bottom)};
}

bool exceeds(const WidgetScrollMetrics& m) noexcept { return m.valid && m.content > m.viewport; }

}  // namespace

WidgetRole effectiveRole(const Widget& widget) noexcept {
  // A value past the role table names no role; the kind decides then.
  if (widget.role != 0 && widget.role < kWidgetRoleCount) return static_cast<WidgetRole>(widget.role);
  return widget_kinds::defaultRole(widget.kind);
}

namespace {

// Whether the node may report a scroll axis: a scroll container, or a
// virtualized grid, table, data grid or list.
bool reportsScroll(const Widget& w) noexcept {
  return w.kind == K::scroll || (w.virtualized != 0 && (w.kind == K::grid || w.kind == K::table ||
                                                        w.kind == K::data_grid || w.kind == K::virtual_list));
}

// Walks the nodes the collection describes, in node order: hidden subtrees
// and the content of concealing accordions are skipped, nodes without an id
// or with the role none make no entry. `visit(index, role, parent, at)`
// gets the node, its role, the entry index of its nearest described
// ancestor and its own entry index; a visit that refuses the node ends the
// walk with WidgetSemanticsListFull. The number of entries, or
// WidgetDepthExceeded for a node at depth 32 or more.
template <typename Visit>
Result<size_t> forEachDescribedNode(std::span<const WidgetLayoutNode> nodes, Visit&& visit) noexcept {
  // The described nodes along the path, outermost first: their depths and
  // entries. A node leaves it when a node at its depth or above comes.
  uint64_t pathDepth[kStackDepth];
  uint64_t pathEntry[kStackDepth];
  size_t path = 0;
  std::optional<uint64_t> hiddenBelow;     // skipping a hidden subtree below this depth
  std::optional<uint64_t> concealedBelow;  // skipping an accordion's content below this depth
  size_t count = 0;

  for (size_t i = 0; i < nodes.size(); ++i) {
    const uint64_t depth = nodes[i].depth;
    if (depth >= kStackDepth) return fail(ErrorName::WidgetDepthExceeded);
    if (hiddenBelow) {
      if (depth > *hiddenBelow) continue;
      hiddenBelow.reset();
    }
    if (concealedBelow) {
      if (depth > *concealedBelow) continue;
      concealedBelow.reset();
    }
    while (path > 0 && pathDepth[path - 1] >= depth) --path;
    const Widget& w = nodes[i].widget;
    const WidgetRole role = effectiveRole(w);
    if (w.hidden != 0) {
      hiddenBelow = depth;
      concealedBelow.reset();
      continue;
    }
    if (w.kind == WidgetKind::accordion && widget_tree::accordionConcealsContent(nodes, i)) concealedBelow = depth;
    if (w.id == 0 || role == WidgetRole::none) continue;
    const std::optional<uint64_t> parent = path > 0 ? std::optional<uint64_t>{pathEntry[path - 1]} : std::nullopt;
    if (!visit(i, role, parent, count)) return fail(ErrorName::WidgetSemanticsListFull);
    pathDepth[path] = depth;
    pathEntry[path] = count;
    ++path;
    ++count;
  }
  return count;
}

}  // namespace

uint64_t dataGridRowCount(std::span<const WidgetLayoutNode> nodes, size_t tableIndex) noexcept {
  if (tableIndex >= nodes.size()) return 0;
  const Widget& table = nodes[tableIndex].widget;
  return table.setSize ? uint64_t{*table.setSize} : childCountOfKind(nodes, tableIndex, K::data_row);
}

WidgetScrollMetrics widgetScrollAxisMetrics(std::span<const WidgetLayoutNode> nodes, size_t index, float contentOriginY,
                                            float viewportHeight) noexcept {
  if (index >= nodes.size()) return {};
  const WidgetLayoutNode& node = nodes[index];
  const Widget& w = node.widget;
  const bool virtualized = w.virtualized != 0 && kindIn(w.kind, kVirtualScrollKinds);
  if (w.kind == K::scroll && !virtualized && (w.scrollAxes & 3) == 1) return {};

  float content = 0;
  if (virtualized) {
    // The virtual extent does not depend on the view's theme beyond the
    // built-in metrics, so every caller measures alike.
    static const DesignTokens kBuiltIn = tokens::standardTheme();
    content = vorlin::fmax(widget_layout::virtualWidgetScrollContentExtentWithTokens(w, kBuiltIn, viewportHeight),
                           viewportHeight);
  } else {
    // Descendants are laid out scrolled up by the offset; adding it back
    // measures the content where it would sit unscrolled.
    float bottom = -std::numeric_limits<float>::infinity();
    const size_t end = subtreeEnd(nodes, index);
    for (size_t i = index + 1; i < end;) {
      const WidgetLayoutNode& d = nodes[i];
      if (d.widget.anchored != 0 && d.depth == node.depth + 1) {
        i = subtreeEnd(nodes, i);
        continue;
      }
      bottom = vorlin::fmax(bottom, d.frame.y + d.frame.height + w.value);
      // An accordion's inside is behind its own frame.
      i = d.widget.kind == K::accordion ? subtreeEnd(nodes, i) : i + 1;
    }
    content = vorlin::fmax(viewportHeight, bottom - contentOriginY);
  }
  WidgetScrollMetrics m;
  m.content = content;
  m.viewport = viewportHeight;
  m.offset = clampOffset(w.value, content - viewportHeight);
  m.valid = true;
  return m;
}

float widgetScrollContentExtentX(std::span<const WidgetLayoutNode> nodes, size_t count, size_t index,
                                 Rect contentBox) noexcept {
  const std::span<const WidgetLayoutNode> live = nodes.first(std::min(count, nodes.size()));
  if (index >= live.size()) return 0;
  const float scrollX = live[index].widget.scrollX;
  float right = contentBox.x + contentBox.width;
  const size_t end = subtreeEnd(live, index);
  for (size_t i = index + 1; i < end;) {
    const WidgetLayoutNode& d = live[i];
    const Widget& dw = d.widget;
    if (dw.anchored != 0) {
      i = subtreeEnd(live, i);
      continue;
    }
    right = vorlin::fmax(right, d.frame.x + d.frame.width + scrollX);
    bool enter = true;
    if (dw.kind == K::scroll || dw.clipsContent != 0 || dw.virtualized != 0) {
      enter = false;  // its content scrolls or is cut off inside it
    } else if (dw.kind == K::accordion) {
      enter = !widget_tree::accordionConcealsContent(live, i);
    }
    i = enter ? i + 1 : subtreeEnd(live, i);
  }
  return vorlin::fmax(0.0f, right - contentBox.x);
}

void refillSemanticsEntry(std::span<const WidgetLayoutNode> nodes, size_t index, WidgetSemanticsNode& entry) noexcept {
  if (index >= nodes.size()) return;
  const std::optional<uint64_t> parent = entry.parent;
  fillEntry(nodes, index, effectiveRole(nodes[index].widget), entry);
  entry.parent = parent;
}

bool refreshSemanticsAfterMoves(std::span<const WidgetLayoutNode> nodes, std::span<WidgetSemanticsNode> entries,
                                std::span<const NodeRun> restated) noexcept {
  size_t run = 0, restatedEnd = 0;
  const auto count =
      forEachDescribedNode(nodes, [&](size_t index, WidgetRole role, std::optional<uint64_t> parent, size_t at) {
        if (at >= entries.size()) return false;
        WidgetSemanticsNode& entry = entries[at];
        const Widget& w = nodes[index].widget;
        // Another node in this place: what the tree shows changed.
        if (entry.id != w.id || entry.role != role || entry.parent != parent) return false;
        for (; run < restated.size() && restated[run].first <= index; ++run) {
          restatedEnd = std::max(restatedEnd, restated[run].end);
        }
        // A scroll axis measures the content's frames: filled again whole,
        // as is an entry that carries an axis from elsewhere.
        if (index < restatedEnd || reportsScroll(w) || entry.scroll.valid) {
          fillEntry(nodes, index, role, entry);
          entry.parent = parent;
        } else {
          entry.bounds = nodes[index].frame;
        }
        return true;
      });
  return count && *count == entries.size();
}

}  // namespace vorlin::widget_semantics

namespace vorlin::widget_runtime {

using widget_semantics::WidgetScrollMetrics;

WidgetScrollSemantics widgetScrollSemantics(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  if (index >= nodes.size()) return {};
  const WidgetLayoutNode& node = nodes[index];
  const Widget& w = node.widget;
  const bool virtualized = w.virtualized != 0;
  if (!widget_semantics::reportsScroll(w)) return {};

  const widget_semantics::ContentBox box = widget_semantics::scrollContentBox(node);
  if (box.width == 0 || box.height == 0) return {};

  const WidgetScrollMetrics vertical =
      widget_semantics::widgetScrollAxisMetrics(nodes, index, box.origin.y, box.height);
  WidgetScrollMetrics horizontal;
  if (w.kind == WidgetKind::scroll && !virtualized && (w.scrollAxes & 3) != 0) {
    horizontal.content = widget_semantics::widgetScrollContentExtentX(
        nodes, nodes.size(), index, Rect{box.origin.x, box.origin.y, box.width, box.height});
    horizontal.viewport = box.width;
    horizontal.offset = widget_semantics::clampOffset(w.scrollX, horizontal.content - box.width);
    horizontal.valid = true;
  }

  WidgetScrollSemantics out;
  if (widget_semantics::exceeds(vertical)) {
    out.metrics = vertical;
  } else if (widget_semantics::exceeds(horizontal)) {
    out.metrics = horizontal;
  } else if (vertical.valid) {
    out.metrics = vertical;
  } else if (horizontal.valid) {
    out.metrics = horizontal;
  } else {
    return {};
  }
  const float range = vorlin::fmax(0.0f, out.metrics.content - out.metrics.viewport);
  out.value = range > 0 ? out.metrics.offset / range : 0.0f;
  out.scrollable = range > 0;
  return out;
}

Result<WidgetSemanticsList> WidgetLayoutTree::collectSemantics(std::span<WidgetSemanticsNode> buffer) const noexcept {
  const size_t capacity = std::min(buffer.size(), widget_semantics::kMaxSemanticsNodes);
  const auto count = widget_semantics::forEachDescribedNode(
      nodes, [&](size_t index, WidgetRole role, std::optional<uint64_t> parent, size_t at) noexcept {
        if (at >= capacity) return false;
        widget_semantics::fillEntry(nodes, index, role, buffer[at]);
        buffer[at].parent = parent;
        return true;
      });
  if (!count) return fail(count.error());
  return WidgetSemanticsList{buffer.first(*count)};
}

}  // namespace vorlin::widget_runtime
