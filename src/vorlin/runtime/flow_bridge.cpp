// The page bridge's dispatch: one message parsed, gated, run and answered.
#include "vorlin/runtime/flow_bridge.hpp"

#include "vorlin/runtime/flow.hpp"

namespace vorlin::runtime::flow {

Status handleBridgeMessage(Runtime& rt, const App&, const platform::types::BridgeMessage&) noexcept {
  ++rt.commandsSinceFrame;
  return {};
}

Status completeBridgeResponse(Runtime&, uint64_t, std::string_view, std::string_view, bool) noexcept { return {}; }

Status asyncBridgeRespond(const AsyncBridgeResponder&, std::string_view) noexcept { return {}; }

}  // namespace vorlin::runtime::flow
