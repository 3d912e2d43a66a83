#include "vorlin/runtime/builtin_bridge.hpp"

namespace vorlin::runtime::builtin_bridge {

std::string_view dispatchOsBridgeCommand(Runtime&, const bridge::root::BridgeRequest& request, std::span<char>,
                                         std::span<char> response) noexcept {
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown OS command");
}
std::string_view dispatchCredentialBridgeCommand(Runtime&, const bridge::root::BridgeRequest& request, std::span<char>,
                                                 std::span<char> response) noexcept {
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown credentials command");
}
std::string_view dispatchClipboardBridgeCommand(Runtime&, const bridge::root::BridgeRequest& request, std::span<char>,
                                                std::span<char> response) noexcept {
  return bridge::root::writeErrorResponse(response, request.id, bridge::root::BridgeErrorCode::unknown_command,
                                          "Unknown clipboard command");
}
bool clearsSecrets(std::string_view command) noexcept { return command == "vorlin.credentials.get"; }

}  // namespace vorlin::runtime::builtin_bridge
