#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_handlers.hpp"

namespace vorlin::runtime::flow {

Status handleGpuSurfaceResized(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleGpuSurfaceInput(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleGpuSurfaceScrollDriver(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleWidgetAccessibilityAction(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleAudio(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleVideo(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }

}  // namespace vorlin::runtime::flow
