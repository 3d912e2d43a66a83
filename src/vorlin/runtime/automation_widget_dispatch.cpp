#include "vorlin/runtime/automation_widget_dispatch.hpp"

#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::automation_widget_dispatch {

namespace {

// Whether the node or one of its ancestors is hidden. A parent always has a
// smaller index; the step cap only guards a tree that breaks that rule.
bool hiddenInTree(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  for (size_t i = index, steps = 0; steps <= nodes.size(); ++steps) {
    if (nodes[i].widget.hidden != 0) return true;
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) return false;
    i = nodes[i].parent;
  }
  return false;
}

bool selectableKind(WidgetKind kind) noexcept {
  return kind == WidgetKind::menu_item || kind == WidgetKind::list_item || kind == WidgetKind::data_cell ||
         kind == WidgetKind::segmented_control || kind == WidgetKind::radio;
}

}  // namespace

Status focusAutomationCanvasWidget(Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  const auto index = view_widget_tree::findWidgetNode(rt.views[viewIndex], widgetId);
  if (!index || widgetId == 0) return fail(ErrorName::InvalidCommand);
  const widget_routing::WidgetFocusTarget target =
      widget_routing::focusTargetFromLayoutNode(rt.views[viewIndex].widgets.layoutNodes.span(), *index);
  if (target.id == 0) return fail(ErrorName::InvalidCommand);

  // Focusing the view may change its render state (the view's focus) and
  // invalidates for that itself; the state is taken after it.
  {
    const view::RuntimeView& v = rt.views[viewIndex];
    VORLIN_TRY(gpu_surface_events::setFocusedView(rt, v.windowId, v.label.view()));
  }
  view::RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  if (w.focusedWidgetId == target.id) return {};
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
  w.focusedWidgetId = target.id;
  // Only the inputs that take typing show where it goes; for the rest the
  // focus is a pointer's, whose ring stays hidden.
  const bool showsRing = widget_kinds::isTextInputKind(target.kind) || target.kind == WidgetKind::terminal;
  w.focusVisibleWidgetId = showsRing ? target.id : 0;
  VORLIN_TRY(canvas_widget_events::reconcileCanvasTooltipIntent(
      rt, viewIndex,
      showsRing ? canvas_widget_events::CanvasTooltipIntentReason::focusRingMoved(target.id)
                : canvas_widget_events::CanvasTooltipIntentReason::focusRingGone()));
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(rt.views[viewIndex]);
  if (canvas_widget_events::canvasWidgetRenderStatesEqual(before, after)) return {};
  return canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, viewIndex, before, after);
}

Status selectAutomationCanvasWidget(Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidCommand);
  const view::RuntimeView& v = rt.views[viewIndex];
  const auto index = view_widget_tree::findWidgetNode(v, widgetId);
  if (!index || widgetId == 0) return fail(ErrorName::InvalidCommand);
  const auto nodes = v.widgets.layoutNodes.span();
  const Widget& w = nodes[*index].widget;
  if (hiddenInTree(nodes, *index) || w.disabled != 0 || !selectableKind(w.kind) ||
      !widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *index)) {
    return fail(ErrorName::InvalidCommand);
  }
  // As a click would: the item takes the focus when it can hold it, then
  // the selection moves to it among its like items.
  if (widget_routing::focusTargetFromLayoutNode(nodes, *index).id != 0) {
    VORLIN_TRY(focusAutomationCanvasWidget(rt, viewIndex, widgetId));
  }
  const auto dirty = VORLIN_TRY(view_widget_control::setCanvasWidgetSelected(rt.views[viewIndex], widgetId));
  if (dirty) VORLIN_TRY(canvas_widget_events::invalidateForCanvasWidgetDirty(rt, viewIndex, *dirty));
  return {};
}

}  // namespace vorlin::runtime::automation_widget_dispatch
