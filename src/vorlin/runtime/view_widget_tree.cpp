#include "vorlin/runtime/view_widget_tree.hpp"

#include "vorlin/root/fminmax.hpp"
#include "vorlin/runtime/view.hpp"

namespace vorlin::runtime::view_widget_tree {

void CanvasWidgetState::reset() noexcept {
  hoveredWidgetId = 0;
  pressedWidgetId = 0;
  focusedWidgetId = 0;
  focusVisibleWidgetId = 0;
  treeRevision = 0;
  semanticsGeneration = 0;
  scrollContainerCount = 0;
  cursor = 0;
  hasDisplayList = false;
  a11yPublishDeferred = false;
  textLimit = 65'536;
  tooltipPendingId = 0;
  tooltipPendingDeadlineNs = 0;
  tooltipShownId = 0;
  tooltipWarmUntilNs = 0;
  pendingScrollIds.clear();
  pendingResizeIds.clear();
  scrollDriverOffsets.clear();
  splitAnimations.clear();
  settledSplitIds.clear();
  layoutTransition = {};
  layoutNodes.clear();
  scrollStates.clear();
  semantics.clear();
}

void CanvasWidgetState::copyFrom(const CanvasWidgetState& o) noexcept {
  hoveredWidgetId = o.hoveredWidgetId;
  pressedWidgetId = o.pressedWidgetId;
  focusedWidgetId = o.focusedWidgetId;
  focusVisibleWidgetId = o.focusVisibleWidgetId;
  treeRevision = o.treeRevision;
  semanticsGeneration = o.semanticsGeneration;
  scrollContainerCount = o.scrollContainerCount;
  cursor = o.cursor;
  hasDisplayList = o.hasDisplayList;
  a11yPublishDeferred = o.a11yPublishDeferred;
  textLimit = o.textLimit;
  tooltipPendingId = o.tooltipPendingId;
  tooltipPendingDeadlineNs = o.tooltipPendingDeadlineNs;
  tooltipShownId = o.tooltipShownId;
  tooltipWarmUntilNs = o.tooltipWarmUntilNs;
  pendingScrollIds = o.pendingScrollIds;
  pendingResizeIds = o.pendingResizeIds;
  scrollDriverOffsets = o.scrollDriverOffsets;
  splitAnimations = o.splitAnimations;
  settledSplitIds = o.settledSplitIds;
  layoutTransition = o.layoutTransition;
  (void)layoutNodes.assign(o.layoutNodes.span());
  (void)scrollStates.assign(o.scrollStates.span());
  (void)semantics.assign(o.semantics.span());
}

Status copyWidgetLayoutTree(view::RuntimeView& view, std::span<const WidgetLayoutNode> nodes) noexcept {
  auto& w = view.widgets;
  if (nodes.size() > kMaxLayoutNodes) return fail(ErrorName::WidgetNodeLimitReached);
  (void)w.layoutNodes.assign(nodes);
  w.scrollStates.clear();
  w.scrollContainerCount = 0;
  for (const WidgetLayoutNode& n : nodes) {
    if (n.widget.kind == WidgetKind::scroll) ++w.scrollContainerCount;
    CanvasWidgetScrollState s;
    s.offsetX = n.widget.scrollX;
    s.offsetY = n.widget.value;
    (void)w.scrollStates.push(s);
  }
  ++w.treeRevision;
  return {};
}

WidgetRenderState canvasWidgetRenderState(const view::RuntimeView& view) noexcept {
  const auto& w = view.widgets;
  WidgetRenderState s;
  if (view.focused && w.focusedWidgetId != 0) {
    s.focused = w.focusedWidgetId;
    if (w.focusVisibleWidgetId == w.focusedWidgetId) s.focusVisible = w.focusedWidgetId;
  }
  if (w.hoveredWidgetId != 0) s.hovered = w.hoveredWidgetId;
  if (w.pressedWidgetId != 0) s.pressed = w.pressedWidgetId;
  s.viewFocused = view.focused ? 1 : 0;
  return s;
}

std::optional<Rect> canvasWidgetDirtyBounds(const view::RuntimeView& view, size_t index, Rect rect) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (index >= nodes.size()) return std::nullopt;
  float left = rect.x, top = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
  const uint64_t depth = nodes[index].depth;
  for (size_t i = index + 1; i < nodes.size() && nodes[i].depth > depth; ++i) {
    const Rect& f = nodes[i].frame;
    left = fmin(left, f.x);
    top = fmin(top, f.y);
    right = fmax(right, f.x + f.width);
    bottom = fmax(bottom, f.y + f.height);
  }
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace vorlin::runtime::view_widget_tree
