#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_handlers.hpp"

namespace vorlin::runtime::flow {

Status handleSurfaceResized(Runtime& rt, const App&, const PlatformEvent& ev) noexcept {
  rt.lastSurface = ev.surface;
  return {};
}
Status handleWindowFocused(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleViewFocused(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleBridgeMessage(Runtime& rt, const App&, const platform::types::BridgeMessage&) noexcept {
  ++rt.commandsSinceFrame;
  return {};
}
Status handleBridgeMessageEvent(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  return handleBridgeMessage(rt, app, ev.bridge);
}
Status handleTrayAction(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleShortcut(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleNativeCommand(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleMenuCommand(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }
Status handleFilesDropped(Runtime&, const App&, const PlatformEvent&) noexcept { return {}; }

}  // namespace vorlin::runtime::flow
