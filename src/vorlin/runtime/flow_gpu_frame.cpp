#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_handlers.hpp"

namespace vorlin::runtime::flow {

Status handleGpuSurfaceFrame(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::gpu_surface_frame;
  e.gpuFrame = ev.gpuFrame;
  return dispatchEvent(rt, app, e);
}

}  // namespace vorlin::runtime::flow
