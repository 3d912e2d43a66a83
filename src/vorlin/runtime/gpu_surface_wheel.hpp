#pragma once
// The wheel side of a surface input: the scroll chaining of a routed wheel
// (view/view_widget_wheel), then what content moving under a resting
// pointer asks of the runtime: the tooltips and the cursor told, the
// moved area repainted once for both axes.
#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/gpu_surface_pointer.hpp"

namespace vorlin::runtime {
struct Runtime;
}  // namespace vorlin::runtime

namespace vorlin::runtime::gpu_surface_wheel {

// Scrolls for a routed wheel input that hit a widget of a canvas view;
// when anything moved, reconciles the tooltip intent with the content
// moved under the input's point, pushes a cursor that changed with it to
// the platform, and queues the union of the moved areas as damage with the
// view's refresh (marked while a refresh batch is open). Other inputs, an
// unrouted one or one that hit nothing: nothing. Errors of the scroll, the
// tooltips, the cursor service and the refresh are returned.
[[nodiscard]] Status applyCanvasWidgetWheelInput(Runtime& rt, const gpu_surface_pointer::Routing& r,
                                                 const platform::types::GpuSurfaceInput& input) noexcept;

}  // namespace vorlin::runtime::gpu_surface_wheel
