#include "vorlin/runtime/canvas_invalidation.hpp"

#include "vorlin/root/fminmax.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_events {

namespace {

bool isCanvas(const view::RuntimeView& v) noexcept { return v.kind == platform::types::ViewKind::gpu_surface; }

// The low and high ends of one axis of a rectangle whose size may be negative.
void span(float origin, float size, float& low, float& high) noexcept {
  low = fmin(origin, origin + size);
  high = fmax(origin, origin + size);
}

// Queues `dirty`, cut to the view, as damage in window coordinates; a cut
// with nothing left (NaN included) damages the whole view, so that a
// change is never lost to a bad rectangle. A full damage list drops the
// rectangle; the frame is still needed.
void queueViewDamage(Runtime& rt, const view::RuntimeView& v, Rect dirty) noexcept {
  rt.frameNeeded = true;
  rt.redrawLevel = 3;
  float viewLeft = 0, viewRight = 0, viewTop = 0, viewBottom = 0;
  span(v.frame.x, v.frame.width, viewLeft, viewRight);
  span(v.frame.y, v.frame.height, viewTop, viewBottom);
  float left = 0, right = 0, top = 0, bottom = 0;
  span(dirty.x, dirty.width, left, right);
  span(dirty.y, dirty.height, top, bottom);
  left = fmax(left, 0.0f);
  top = fmax(top, 0.0f);
  right = fmin(right, viewRight - viewLeft);
  bottom = fmin(bottom, viewBottom - viewTop);
  DamageRect d{viewLeft, viewTop, viewRight - viewLeft, viewBottom - viewTop};
  if (right > left && bottom > top) d = {viewLeft + left, viewTop + top, right - left, bottom - top};
  if (!rt.damage.full()) (void)rt.damage.push(d);
}

}  // namespace

void invalidateForCanvasWidgetRenderStateDirty(Runtime& rt, size_t viewIndex, std::optional<Rect> dirty) noexcept {
  if (!dirty || viewIndex >= rt.views.size() || !isCanvas(rt.views[viewIndex])) return;
  queueViewDamage(rt, rt.views[viewIndex], *dirty);
}

Status invalidateForCanvasWidgetDirty(Runtime& rt, size_t viewIndex, Rect dirty) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  queueViewDamage(rt, rt.views[viewIndex], dirty);
  if (canvas_widget_display::refreshBatchOpen(rt)) {
    canvas_widget_display::markCanvasWidgetRefreshPending(rt, viewIndex);
    return {};
  }
  if (!isCanvas(rt.views[viewIndex])) return {};
  VORLIN_TRY(canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, true));
  if (rt.views[viewIndex].widgets.hasDisplayList) {
    VORLIN_TRY(canvas_widget_display::refreshCanvasWidgetDisplayList(rt, viewIndex));
  }
  return {};
}

// The least form: text editing of canvas inputs arrives with the canvas
// widget runtime; until then a record is accepted and changes no text.
Status updateCanvasWidgetTextFromKeyboard(Runtime&, const CanvasWidgetKeyboardEvent&) noexcept { return {}; }

}  // namespace vorlin::runtime::canvas_widget_events
