/*
 * Turns request text into a BridgeRequest and writes the one response to it. parseRequest checks
 * the size, readRequest walks the object once, and the id and command checks come last, so a
 * BridgeRequest that comes out has passed them all; its members point into the caller's text,
 * which has to outlive them. Both response writers build straight into `out`, and when it runs out
 * of room they start over in the same buffer with a short error. Policy::allows stands apart and
 * shares no state with the parser.
 */
#include "vorlin/bridge/root.hpp"

#include <charconv>
#include <cstring>
#include <optional>

#include "vorlin/root/json.hpp"
#include "vorlin/security/root.hpp"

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

namespace {

// The request's white space is JSON's own: what a page's serialiser writes.
inline bool isRequestSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline void skipSpace(std::string_view t, size_t& i) noexcept {
  while (i < t.size() && isRequestSpace(t[i])) ++i;
}

// The bytes of a string whose opening quote is at i, taken as they stand:
// a backslash or a byte below 0x20 inside fails (keys, ids and commands
// carry no escapes). i ends just past the closing quote.
std::optional<std::string_view> rawString(std::string_view t, size_t& i) noexcept {
  if (i >= t.size() || t[i] != '"') return std::nullopt;
  const size_t start = ++i;
  for (; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    // The slice is measured before i moves on: for `"id"` with i at 0, start is 1 and the closing
    // quote is at 3, so two bytes come back and i ends at 4.
    if (c == '"') return t.substr(start, i++ - start);
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
  return std::nullopt;
}

// rawString has already refused quotes, backslashes and control bytes, so for a parsed request the
// length test is what this adds. The unsigned cast lets bytes of 0x80 and above through; as signed
// chars they would be negative and fail the 0x20 test.
bool validId(std::string_view id) noexcept {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  for (const char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

// Stricter than an id: `<=` refuses a space as well, and a slash is not allowed. `note.open`
// passes, `note open` and `note/open` do not.
bool validCommand(std::string_view command) noexcept {
  if (command.empty() || command.size() > kMaxCommandBytes) return false;
  for (const char ch : command) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == '"' || c == '/' || c == '\\') return false;
  }
  return true;
}

// The request's members, or nothing when it is malformed.
std::optional<BridgeRequest> readRequest(std::string_view t) noexcept {
  std::optional<std::string_view> id;
  std::optional<std::string_view> command;
  std::string_view payload = "null";
  size_t i = 0;
  skipSpace(t, i);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  ++i;
  skipSpace(t, i);
  if (i < t.size() && t[i] == '}') {
    ++i;
  } else {
    for (;;) {
      // A comma leads back here and rawString then insists on another key, so a trailing comma as
      // in `{"id":"a",}` fails.
      skipSpace(t, i);
      const auto key = rawString(t, i);
      if (!key) return std::nullopt;
      skipSpace(t, i);
      if (i >= t.size() || t[i] != ':') return std::nullopt;
      ++i;
      skipSpace(t, i);
      if (*key == "id" || *key == "command") {
        const auto value = rawString(t, i);
        if (!value) return std::nullopt;
        (*key == "id" ? id : command) = value;
      } else {
        // The request object itself is the first level.
        const size_t start = i;
        // Unknown members are scanned too, because the scan is what finds where a value ends. Of
        // these spans just the payload's is kept, starting after the white space.
        if (!vorlin::root::skipValueSpan(t, i, vorlin::root::JsonScan::request)) return std::nullopt;
        if (*key == "payload") payload = t.substr(start, i - start);
      }
      skipSpace(t, i);
      if (i >= t.size()) return std::nullopt;
      if (t[i] == '}') {
        ++i;
        break;
      }
      if (t[i] != ',') return std::nullopt;
      ++i;
    }
  }
  skipSpace(t, i);
  if (i != t.size()) return std::nullopt;
  if (!id || !command || !validId(*id) || !validCommand(*command)) return std::nullopt;
  return BridgeRequest{*id, *command, payload};
}

}  // namespace

Result<BridgeRequest> parseRequest(std::string_view request) noexcept {
  if (request.size() > kMaxRequestBytes) return fail(ErrorName::PayloadTooLarge);
  const auto parsed = readRequest(request);
  if (!parsed) return fail(ErrorName::InvalidRequest);
  return *parsed;
}

Status skipJsonValue(std::string_view text, size_t& index) noexcept {
  if (!vorlin::root::skipValueSpan(text, index, vorlin::root::JsonScan::request)) {
    return fail(ErrorName::InvalidRequest);
  }
  return {};
}

Status skipJsonContainer(std::string_view text, size_t& index, char open, char close) noexcept {
  if (!vorlin::root::skipContainerSpan(text, index, open, close, vorlin::root::JsonScan::request)) {
    return fail(ErrorName::InvalidRequest);
  }
  return {};
}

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

// The id and the message go through writeJsonString so that a quote in them cannot end the string
// early. The first write that fails ends the function and leaves a partial text in the buffer,
// which the caller has to replace.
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
  // A fresh writer starts at the front of `out` and overwrites the partial response. Code and
  // message are fixed here, so the room needed depends on the id alone.
  ByteWriter w(out);
  if (!writeError(w, id, BridgeErrorCode::internal_error, kResponseTooLarge)) return {};
  return w.view();
}

}  // namespace

std::string_view writeSuccessResponse(std::span<char> out, std::string_view id, std::string_view result) noexcept {
  if (result.empty()) result = "null";
  // The result is copied into the response as it stands, so it is checked first: a text such as
  // `1,"ok":false` would otherwise add a member of its own.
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
bool Policy::allows(std::string_view command, std::string_view origin) const noexcept {
  if (!enabled || commands.empty()) return false;
  const PolicyCommand* entry = nullptr;
  // The first entry with the name decides; a later one of the same name is not consulted, even if
  // it would allow the call.
  for (const PolicyCommand& c : commands) {
    if (c.name == command) {
      entry = &c;
      break;
    }
  }
  if (entry == nullptr) return false;
  // One missing permission refuses the call; an entry that lists none goes straight on to the
  // origin test.
  for (const std::string_view permission : entry->permissions) {
    if (!security::root::hasPermission(grantedPermissions, permission)) return false;
  }
  if (entry->origins.empty()) return true;
  // "*" is the only wildcard; every other entry is compared byte for byte.
  return security::root::allowsOrigin(entry->origins, origin);
}

}  // namespace vorlin::bridge::root
