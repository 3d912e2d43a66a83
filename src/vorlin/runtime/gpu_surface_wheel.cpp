/*
 * Turns one routed wheel event into widget scrolling, then into the follow-up work that moved
 * content needs.
 */
#include "vorlin/runtime/gpu_surface_wheel.hpp"

#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/gpu_surface_input.hpp"
#include "vorlin/view/view_widget_wheel.hpp"

namespace vorlin::runtime::gpu_surface_wheel {

using namespace gpu_surface_input;

Status applyCanvasWidgetWheelInput(Runtime& rt, const gpu_surface_pointer::Routing& r,
                                   const GpuSurfaceInput& input) noexcept {
  constexpr uint8_t kWheelPhase = 5;
  // canvasView() is asked before r.viewIndex is used to index rt.views below.
  if (!r.routed || r.phase != kWheelPhase || !r.hit.found || !canvasView(rt, r.viewIndex)) return {};
  const auto dirty = VORLIN_TRY(view_widget_wheel::applyCanvasWidgetWheel(
      rt.views[r.viewIndex], static_cast<size_t>(r.hit.index), input.deltaX, input.deltaY));
  if (!dirty) return {};

  namespace ev = canvas_widget_events;
  // Tooltips are reconciled before the damage is queued; an error here returns at once, so this
  // call then invalidates nothing.
  VORLIN_TRY(ev::reconcileCanvasContentMoved(rt, r.viewIndex,
                                             ev::CanvasTooltipIntentReason::contentMovedAt({input.x, input.y})));
  return ev::invalidateForCanvasWidgetDirty(rt, r.viewIndex, *dirty);
}

}  // namespace vorlin::runtime::gpu_surface_wheel
