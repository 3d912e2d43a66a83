#include "vorlin/bridge/root.hpp"

#include "vorlin/root/json.hpp"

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
namespace {

constexpr std::string_view kResponseTooLarge = "Native response buffer is too small";

bool isResultSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\x0b' || c == '\x0c';
}

// Exactly one value, with nothing but white space around it.
bool isOneValue(std::string_view text) noexcept {
  size_t i = 0;
  while (i < text.size() && isResultSpace(text[i])) ++i;
  if (!vorlin::root::skipValueSpan(text, i)) return false;
  while (i < text.size() && isResultSpace(text[i])) ++i;
  return i == text.size();
}

Status writeError(ByteWriter& w, std::string_view id, BridgeErrorCode code, std::string_view message) noexcept {
  VORLIN_TRY(w.write("{\"id\":"));
  VORLIN_TRY(vorlin::root::writeJsonString(w, id));
  VORLIN_TRY(w.write(",\"ok\":false,\"error\":{\"code\":"));
  VORLIN_TRY(vorlin::root::writeJsonString(w, bridgeErrorCodeText(code)));
  VORLIN_TRY(w.write(",\"message\":"));
  VORLIN_TRY(vorlin::root::writeJsonString(w, message));
  return w.write("}}");
}

// A response that did not fit is not cut short: the page would get a text
// it cannot read and its call would never settle. It gets this error for
// its id instead.
std::string_view tooLarge(std::span<char> out, std::string_view id) noexcept {
  ByteWriter w(out);
  if (!writeError(w, id, BridgeErrorCode::internal_error, kResponseTooLarge)) return {};
  return w.view();
}

}  // namespace

std::string_view writeSuccessResponse(std::span<char> out, std::string_view id, std::string_view result) noexcept {
  if (result.empty()) result = "null";
  if (!isOneValue(result)) {
    return writeErrorResponse(out, id, BridgeErrorCode::handler_failed, "Bridge command returned invalid JSON");
  }
  ByteWriter w(out);
  const Status written = [&]() noexcept -> Status {
    VORLIN_TRY(w.write("{\"id\":"));
    VORLIN_TRY(vorlin::root::writeJsonString(w, id));
    VORLIN_TRY(w.write(",\"ok\":true,\"result\":"));
    VORLIN_TRY(w.write(result));
    return w.writeByte('}');
  }();
  return written ? w.view() : tooLarge(out, id);
}

std::string_view writeErrorResponse(std::span<char> out, std::string_view id, BridgeErrorCode code,
                                    std::string_view message) noexcept {
  ByteWriter w(out);
  return writeError(w, id, code, message) ? w.view() : tooLarge(out, id);
}
bool Policy::allows(std::string_view, std::string_view) const noexcept { return false; }

}  // namespace vorlin::bridge::root
