#include "vorlin/runtime/bridge_responses.hpp"

namespace vorlin::runtime::bridge_responses {

bridge::root::BridgeErrorCode builtinBridgeErrorCode(ErrorName) noexcept {
  return bridge::root::BridgeErrorCode::internal_error;
}
std::string_view builtinBridgeErrorMessage(ErrorName) noexcept { return "Native command failed"; }
Status writeWindowJsonToWriter(ByteWriter&, const platform::types::WindowInfo&) noexcept { return {}; }
std::string_view writeBuiltinError(std::span<char> response, std::string_view id, ErrorName error) noexcept {
  return bridge::root::writeErrorResponse(response, id, builtinBridgeErrorCode(error),
                                          builtinBridgeErrorMessage(error));
}

}  // namespace vorlin::runtime::bridge_responses
