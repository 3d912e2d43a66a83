// The command and window namespaces of the page bridge.
#include "vorlin/runtime/flow_bridge.hpp"

namespace vorlin::runtime::flow {

std::string_view dispatchCommandBridgeCommand(Runtime&, const App&, const bridge::root::BridgeRequest& request,
                                              const BridgeCaller&, std::span<char>, std::span<char> response) noexcept {
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown command command");
}

std::string_view dispatchWindowBridgeCommand(Runtime&, const bridge::root::BridgeRequest& request, std::span<char>,
                                             std::span<char> response) noexcept {
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown window command");
}

}  // namespace vorlin::runtime::flow
