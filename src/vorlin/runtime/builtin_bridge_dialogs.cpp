// The dialog and platform namespaces of the page bridge.
#include "vorlin/runtime/builtin_bridge.hpp"

namespace vorlin::runtime::builtin_bridge {

std::string_view dispatchDialogBridgeCommand(Runtime&, const bridge::root::BridgeRequest& request, std::span<char>,
                                             std::span<char> response) noexcept {
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown dialog command");
}

std::string_view dispatchPlatformBridgeCommand(Runtime&, const bridge::root::BridgeRequest& request, std::span<char>,
                                               std::span<char> response) noexcept {
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown platform command");
}

}  // namespace vorlin::runtime::builtin_bridge
