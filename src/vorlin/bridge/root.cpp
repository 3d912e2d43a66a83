#include "vorlin/bridge/root.hpp"

namespace vorlin::bridge::root {

std::string_view bridgeErrorCodeText(BridgeErrorCode code) noexcept {
  switch (code) {
    case BridgeErrorCode::invalid_request:
      return "invalid_request";
    case BridgeErrorCode::unknown_command:
      return "unknown_command";
    case BridgeErrorCode::permission_denied:
      return "permission_denied";
    case BridgeErrorCode::handler_failed:
      return "handler_failed";
    case BridgeErrorCode::payload_too_large:
      return "payload_too_large";
    case BridgeErrorCode::internal_error:
      return "internal_error";
  }
  return "invalid_request";
}

Result<BridgeRequest> parseRequest(std::string_view) noexcept { return fail(ErrorName::InvalidRequest); }
Status skipJsonValue(std::string_view, size_t&) noexcept { return fail(ErrorName::InvalidRequest); }
Status skipJsonContainer(std::string_view, size_t&, char, char) noexcept { return fail(ErrorName::InvalidRequest); }
std::string_view writeSuccessResponse(std::span<char>, std::string_view, std::string_view) noexcept { return {}; }
std::string_view writeErrorResponse(std::span<char>, std::string_view, BridgeErrorCode, std::string_view) noexcept {
  return {};
}
bool Policy::allows(std::string_view, std::string_view) const noexcept { return false; }

}  // namespace vorlin::bridge::root
