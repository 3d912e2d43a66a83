#include "vorlin/runtime/canvas_invalidation.hpp"

#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_events {

Status invalidateForCanvasWidgetDirty(Runtime& rt, size_t viewIndex, Rect dirty) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  const view::RuntimeView& v = rt.views[viewIndex];
  rt.frameNeeded = true;
  if (!rt.damage.full()) (void)rt.damage.push({v.frame.x + dirty.x, v.frame.y + dirty.y, dirty.width, dirty.height});
  if (canvas_widget_display::refreshBatchOpen(rt)) {
    canvas_widget_display::markCanvasWidgetRefreshPending(rt, viewIndex);
    return {};
  }
  VORLIN_TRY(canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, false));
  if (rt.views[viewIndex].widgets.hasDisplayList) {
    VORLIN_TRY(canvas_widget_display::refreshCanvasWidgetDisplayList(rt, viewIndex));
  }
  return {};
}

// The least forms of the tooltip machine: canvas views show no tooltips
// yet, so no step changes the view's tooltips or its cursor.
Status reconcileCanvasTooltipIntent(Runtime&, size_t, CanvasTooltipIntentReason) noexcept { return {}; }
Status commitCanvasTooltipVisibility(Runtime&, size_t) noexcept { return {}; }

// The least form: text editing of canvas inputs arrives with the canvas
// widget runtime; until then a record is accepted and changes no text.
Status updateCanvasWidgetTextFromKeyboard(Runtime&, const CanvasWidgetKeyboardEvent&) noexcept { return {}; }

}  // namespace vorlin::runtime::canvas_widget_events
