// The focus inside a window as the canvas side records it: the main web
// view's flag, every view's focused flag with the invalidation of canvas
// views whose render state changed, and the end of tooltips and of the
// composition grace of a view that lost the focus.
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::gpu_surface_events {

Status setFocusedView(Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  if (const auto w = window_storage::findWindowIndexById(rt, windowId)) {
    rt.windows[*w].mainWebViewFocused = label == view::kMainWebViewLabel;
  }
  Status result = {};
  const auto keep = [&result](Status s) noexcept {
    if (!s && result) result = s;
  };
  for (size_t i = 0; i < rt.views.size(); ++i) {
    view::RuntimeView& v = rt.views[i];
    if (v.windowId != windowId) continue;
    const bool wasFocused = v.focused;
    const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
    v.focused = v.label.view() == label;
    const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(v);
    if (!canvas_widget_events::canvasWidgetRenderStatesEqual(before, after)) {
      keep(canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, i, before, after));
    }
    if (wasFocused && !v.focused) {
      keep(canvas_widget_events::reconcileCanvasTooltipIntent(
          rt, i, canvas_widget_events::CanvasTooltipIntentReason::reset()));
      window_view_runtime::clearImeGraceOnViewBlur(rt, v);
    }
  }
  for (view::RuntimeWebView& w : rt.webViews) {
    if (w.windowId == windowId) w.focused = w.label.view() == label;
  }
  return result;
}

}  // namespace vorlin::runtime::gpu_surface_events
