// The view namespace of the page bridge.
#include "vorlin/runtime/builtin_bridge.hpp"

namespace vorlin::runtime::builtin_bridge {

std::string_view dispatchViewBridgeCommand(Runtime&, const bridge::root::BridgeRequest& request, uint64_t,
                                           std::span<char>, std::span<char> response) noexcept {
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown view command");
}

}  // namespace vorlin::runtime::builtin_bridge
