#include "vorlin/runtime/gpu_surface_events.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::gpu_surface_events {

Status dispatchGpuSurfaceInput(Runtime&, const App&, const platform::types::GpuSurfaceInput&) noexcept { return {}; }
Status dispatchPendingCanvasWidgetScrollEvents(Runtime&, const App&, size_t) noexcept { return {}; }
Status dispatchPendingCanvasWidgetResizeEvents(Runtime&, const App&, size_t) noexcept { return {}; }

}  // namespace vorlin::runtime::gpu_surface_events
