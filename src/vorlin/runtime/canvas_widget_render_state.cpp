// What a change of the interaction state a canvas view paints with asks of
// the next frame (whether it changed: view_widget_tree.hpp).
#include "vorlin/paint/bounds.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::canvas_widget_events {

Status invalidateForCanvasWidgetRenderStateChange(Runtime& rt, size_t viewIndex, const WidgetRenderState& before,
                                                  const WidgetRenderState& after) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  const view::RuntimeView& v = rt.views[viewIndex];
  // Only canvas views paint widgets with a render state.
  if (v.kind != platform::types::ViewKind::gpu_surface) return {};
  const auto& w = v.widgets;
  if (w.emitTokens) {
    const widget_runtime::WidgetLayoutTree tree{w.layoutNodes.span()};
    invalidateForCanvasWidgetRenderStateDirty(
        rt, viewIndex, widget_runtime::renderStateDirtyBoundsWithTokens(tree, before, after, *w.emitTokens));
  } else {
    // Not painted by the runtime yet: no painter can bound the change.
    invalidateForCanvasWidgetRenderStateDirty(rt, viewIndex, Rect{0, 0, v.frame.width, v.frame.height});
  }
  // Readers follow the focus, and the window's activity around it.
  const bool publish = before.focused != after.focused || before.viewFocused != after.viewFocused;
  if (canvas_widget_display::refreshBatchOpen(rt)) {
    canvas_widget_display::markCanvasWidgetRefreshPending(rt, viewIndex, publish);
    return {};
  }
  if (publish) VORLIN_TRY(canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, true));
  if (rt.views[viewIndex].widgets.hasDisplayList) {
    VORLIN_TRY(canvas_widget_display::refreshCanvasWidgetDisplayList(rt, viewIndex));
  }
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_events
