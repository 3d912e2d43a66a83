// Virtual lists and grids: only the items in the visible range, plus the
// overscan, get layout nodes, so that long lists stay within the node
// budget. The list node keeps the item height and the item count, so that
// scrolling and semantics know the full size.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_arrange.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::widget_layout {

using arrange::clampBounds;
using arrange::clampBoundsNonNegative;

namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b) noexcept {
  const uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

uint32_t saturateU32(uint64_t value) noexcept { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

// The list's own node, when the index names one already written.
WidgetLayoutNode* ownNode(NodeSink& sink, uint64_t index) noexcept {
  if (index >= sink.count || index >= sink.nodes.size()) return nullptr;
  return &sink.nodes[index];
}

// The height a fixed-height item or a grid cell asks for: its frame height,
// else its intrinsic one, limited by its max and raised to its min (never
// below 0).
float measuredItemHeight(const Widget& child, const DesignTokens& tokens) noexcept {
  const float height = child.frame.height > 0 ? child.frame.height : intrinsicWidgetSizeDepth(child, tokens, 0).height;
  return clampBoundsNonNegative(height, child.minHeight, child.maxHeight);
}

float fixedItemHeight(std::span<const Widget> children, float itemExtent, const DesignTokens& tokens) noexcept {
  if (itemExtent > 0) return itemExtent;
  return children.empty() ? 0.0f : measuredItemHeight(children[0], tokens);
}

// The tallest cell of a grid's first row.
float firstRowHeight(std::span<const Widget> children, uint64_t columns, float itemExtent,
                     const DesignTokens& tokens) noexcept {
  if (itemExtent > 0) return itemExtent;
  const uint64_t cells = std::min<uint64_t>(children.size(), columns);
  float tallest = 0;
  for (uint64_t i = 0; i < cells; ++i) tallest = vorlin::fmax(tallest, measuredItemHeight(children[i], tokens));
  return tallest;
}

// The list's item count: its own when set, but never fewer than the
// children it holds from its window start on.
uint64_t listItemCount(uint64_t childCount, uint64_t windowStart, uint64_t itemCount) noexcept {
  if (itemCount == 0) return childCount;
  return std::max(saturatingAdd(childCount, windowStart), itemCount);
}

uint64_t gridRows(uint64_t childCount, uint64_t columns) noexcept {
  if (childCount == 0) return 0;
  const uint64_t c = columns != 0 ? columns : childCount;
  return (childCount - 1) / c + 1;
}

// Where item `index` of a list of uniform stride starts, relative to the
// scrolled origin. The product is taken in double so that items far down a
// long list still land on whole points.
float itemPosition(float origin, uint64_t index, float stride, float scrolled) noexcept {
  return static_cast<float>(static_cast<double>(origin) + static_cast<double>(index) * stride - scrolled);
}

// Lays one item out with its place in the set.
Status layOutItem(const Widget& child, Rect frame, uint64_t setIndex, uint64_t setSize, uint64_t listIndex,
                  uint64_t depth, NodeSink& sink, const DesignTokens& tokens) noexcept {
  Widget item = child;
  item.setIndex = saturateU32(setIndex);
  item.setSize = saturateU32(setSize);
  VORLIN_TRY(layoutWidgetDepth(item, frame, listIndex, depth + 1, sink, tokens));
  return {};
}

Status layoutFixedList(std::span<const Widget> children, Rect area, uint64_t listIndex, uint64_t depth, NodeSink& sink,
                       float scrollOffset, const VirtualListParams& params, const DesignTokens& tokens) noexcept {
  const uint64_t k = children.size();
  const float itemHeight = fixedItemHeight(children, params.itemExtent, tokens);
  const uint64_t n = listItemCount(k, params.windowStart, params.itemCount);
  const tokens::VirtualListRange range = tokens::virtualListRange(
      tokens::VirtualListRequest{n, params.overscan, itemHeight, params.gap, area.height, scrollOffset});
  if (WidgetLayoutNode* own = ownNode(sink, listIndex)) {
    own->widget.itemExtent = range.itemExtent;
    own->widget.setSize = saturateU32(n);
  }

  const float stride = range.itemExtent + range.gap;
  // Only the indices both in the range and among the children held.
  const uint64_t from = std::max(range.start, params.windowStart);
  const uint64_t to = std::min(range.end, saturatingAdd(params.windowStart, k));
  for (uint64_t i = from; i < to; ++i) {
    const Widget& child = children[i - params.windowStart];
    if (child.anchored) continue;
    const float width =
        clampBounds(child.frame.width > 0 ? child.frame.width : area.width, child.minWidth, child.maxWidth);
    const float height =
        clampBounds(child.frame.height > 0 ? child.frame.height : range.itemExtent, child.minHeight, child.maxHeight);
    const Rect frame{area.x + child.frame.x, itemPosition(area.y, i, stride, range.elasticOffset) + child.frame.y,
                     width, height};
    VORLIN_TRY(layOutItem(child, frame, i, n, listIndex, depth, sink, tokens));
  }
  return {};
}

// Every child held is laid out, one after the other from the anchor item,
// which sits at the list's anchor offset from the scrolled top.
Status layoutVariableList(std::span<const Widget> children, Rect area, uint64_t listIndex, uint64_t depth,
                          NodeSink& sink, float scrollOffset, const VirtualListParams& params,
                          const DesignTokens& tokens) noexcept {
  const uint64_t k = children.size();
  const uint64_t n = listItemCount(k, params.windowStart, params.itemCount);
  if (WidgetLayoutNode* own = ownNode(sink, listIndex)) own->widget.setSize = saturateU32(n);
  if (k == 0) return {};

  const float h = area.height;
  const float scrollable = vorlin::fmax(vorlin::fmax(params.contentExtent, 0.0f) - h, 0.0f);
  float offset = std::isfinite(scrollOffset) ? scrollOffset : 0.0f;
  offset = vorlin::fmax(vorlin::fmin(offset, scrollable + h), -h);
  const float gap = vorlin::fmax(params.gap, 0.0f);

  float cursor = area.y + vorlin::fmax(params.anchorItemOffset, 0.0f) - offset;
  const uint64_t anchor = params.anchorIndex > params.windowStart ? params.anchorIndex - params.windowStart : 0;
  const uint64_t anchorChild = std::min(anchor, k - 1);
  for (uint64_t j = 0; j < anchorChild; ++j) {
    cursor -= variableVirtualChildExtent(children[j], tokens, depth, area.width) + gap;
  }

  for (uint64_t j = 0; j < k; ++j) {
    const Widget& child = children[j];
    const float extent = variableVirtualChildExtent(child, tokens, depth, area.width);
    if (!child.anchored) {
      const float width =
          clampBounds(child.frame.width > 0 ? child.frame.width : area.width, child.minWidth, child.maxWidth);
      const Rect frame{area.x + child.frame.x, cursor + child.frame.y, width, extent};
      VORLIN_TRY(layOutItem(child, frame, saturatingAdd(params.windowStart, j), n, listIndex, depth, sink, tokens));
    }
    // An anchored child keeps its place in the sequence.
    cursor += extent + gap;
  }
  return {};
}

}  // namespace

VirtualListParams virtualListParams(const Widget& list) noexcept {
  return VirtualListParams{list.overscan,   list.itemCount,        list.windowStart,   list.anchorIndex,
                           list.itemExtent, list.anchorItemOffset, list.contentExtent, list.gap};
}

VirtualGridParams virtualGridParams(const Widget& grid) noexcept {
  return VirtualGridParams{grid.overscan, grid.columns, grid.itemExtent, grid.gap};
}

Status layoutVirtualVerticalChildren(std::span<const Widget> children, Rect area, uint64_t listIndex, uint64_t depth,
                                     NodeSink& sink, float scrollOffset, const VirtualListParams& params,
                                     const DesignTokens& tokens) noexcept {
  if (params.contentExtent > 0 && params.itemCount != 0) {
    return layoutVariableList(children, area, listIndex, depth, sink, scrollOffset, params, tokens);
  }
  return layoutFixedList(children, area, listIndex, depth, sink, scrollOffset, params, tokens);
}

Status layoutVirtualGridChildren(std::span<const Widget> children, Rect area, uint64_t gridIndex, uint64_t depth,
                                 NodeSink& sink, float scrollOffset, const VirtualGridParams& params,
                                 const DesignTokens& tokens) noexcept {
  const uint64_t n = children.size();
  const uint64_t columns = params.columns != 0 ? params.columns : n;
  const uint64_t rows = gridRows(n, params.columns);
  const float rowHeight = firstRowHeight(children, columns, params.itemExtent, tokens);
  if (WidgetLayoutNode* own = ownNode(sink, gridIndex)) {
    own->widget.itemExtent = rowHeight;
    own->widget.setSize = saturateU32(rows);
  }
  if (n == 0) return {};

  const tokens::VirtualListRange range = tokens::virtualListRange(
      tokens::VirtualListRequest{rows, params.overscan, rowHeight, params.gap, area.height, scrollOffset});
  const float gap = vorlin::fmax(params.gap, 0.0f);
  const float cellWidth =
      vorlin::fmax(area.width - static_cast<float>(columns - 1) * gap, 0.0f) / static_cast<float>(columns);
  for (uint64_t row = range.start; row < range.end; ++row) {
    // row < rows, so row × columns stays below n.
    for (uint64_t j = 0; j < columns; ++j) {
      const uint64_t i = row * columns + j;
      if (i >= n) break;
      const Widget& child = children[i];
      // An anchored child keeps its cell empty.
      if (child.anchored) continue;
      float width = child.frame.width > 0 ? child.frame.width : cellWidth;
      if (isTabFillChild(child, tokens)) width = vorlin::fmax(vorlin::fmax(width, cellWidth - child.frame.x), 0.0f);
      const float height = child.frame.height > 0 ? child.frame.height : rowHeight;
      const Rect frame{itemPosition(area.x, j, cellWidth + gap, 0.0f) + child.frame.x,
                       itemPosition(area.y, row, rowHeight + gap, range.elasticOffset) + child.frame.y,
                       clampBounds(width, child.minWidth, child.maxWidth),
                       clampBounds(height, child.minHeight, child.maxHeight)};
      VORLIN_TRY(layOutItem(child, frame, i, n, gridIndex, depth, sink, tokens));
    }
  }
  return {};
}

float variableVirtualChildExtent(const Widget& item, const DesignTokens& tokens, uint64_t depth, float width) noexcept {
  float extent;
  if (item.frame.height > 0) {
    extent = item.frame.height;
  } else if (item.kind != WidgetKind::list_item) {
    extent = wrappedVerticalExtentForWidth(item, tokens, depth + 1, width);
  } else if (depth < widget_runtime::kMaxLayoutDepth) {
    // A row's children wrapped at the widths the row gives them: a list
    // item's intrinsic height would measure its text on one line.
    const float inner = vorlin::fmax(width - item.padding[3] - item.padding[1], 0.0f);
    const bool tabFill = tokens.tabStyle && tokens.tabFill;
    float tallest = 0;
    for (size_t i = 0; i < item.children.size(); ++i) {
      const Widget& child = item.children[i];
      if (child.anchored) continue;
      const float childWidth = rowChildWidthMode(item, i, tokens, inner, tabFill);
      tallest = vorlin::fmax(tallest, wrappedVerticalExtentForWidth(child, tokens, depth + 2, childWidth));
    }
    extent = item.padding[0] + tallest + item.padding[2];
  } else {
    extent = intrinsicWidgetSizeDepth(item, tokens, 0).height;
  }
  // Negative padding must not make an item pull the next one up.
  return vorlin::fmax(clampBounds(extent, item.minHeight, item.maxHeight), 0.0f);
}

float virtualWidgetScrollContentExtentWithTokens(const Widget& list, const DesignTokens& tokens,
                                                 float viewport) noexcept {
  if (list.contentExtent > 0 && list.itemCount != 0) return list.contentExtent;
  const std::span<const Widget> children = list.children;
  const uint64_t k = children.size();
  const bool grid = list.kind == WidgetKind::grid;

  uint64_t count;
  if (list.itemCount != 0) {
    count = listItemCount(k, list.windowStart, list.itemCount);
  } else if (grid && k > 0) {
    count = gridRows(k, list.columns);
  } else if (k > 0) {
    count = k;
  } else {
    count = list.setSize.value_or(0);
  }
  if (count == 0) return 0;

  const float itemHeight = grid
                               ? firstRowHeight(children, list.columns != 0 ? list.columns : k, list.itemExtent, tokens)
                               : fixedItemHeight(children, list.itemExtent, tokens);
  return tokens::virtualListRange(tokens::VirtualListRequest{count, 0, itemHeight, list.gap, viewport, list.value})
      .contentExtent;
}

}  // namespace vorlin::widget_layout
