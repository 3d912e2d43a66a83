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
inline bool endsToken(char c) noexcept { return isRequestSpace(c) || c == ',' || c == ']' || c == '}'; }
inline void skipSpace(std::string_view t, size_t& i) noexcept {
  while (i < t.size() && isRequestSpace(t[i])) ++i;
}

// Whether any of the 8 bytes in `v` is a double quote, a backslash or below
// 0x20 (may answer yes for a chunk that holds none next to one that does;
// the caller then looks byte by byte).
inline bool mayHoldStringStop(uint64_t v) noexcept {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t quote = v ^ (kOnes * '"');
  const uint64_t slash = v ^ (kOnes * '\\');
  const uint64_t zeroQuote = (quote - kOnes) & ~quote;
  const uint64_t zeroSlash = (slash - kOnes) & ~slash;
  const uint64_t below = (v - kOnes * 0x20) & ~v;
  return ((zeroQuote | zeroSlash | below) & kHigh) != 0;
}

// A string whose opening quote is at i; i ends just past the closing quote.
// A backslash skips the byte after it whatever it is: the parser takes
// strings as they stand and checks escapes nowhere (the payload readers
// decode the ones they need). A raw byte below 0x20 fails.
bool skipString(std::string_view t, size_t& i) noexcept {
  ++i;
  const size_t n = t.size();
  for (;;) {
    // Long runs of plain bytes, the bulk of a large payload, 8 at a time.
    while (n - i >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, t.data() + i, 8);
      if (mayHoldStringStop(chunk)) break;
      i += 8;
    }
    if (i >= n) return false;
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      if (n - i < 2) {
        i = n;
        return false;
      }
      i += 2;
      continue;
    }
    if (c < 0x20) return false;
    ++i;
  }
}

inline bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether `tok` is a number by JSON's own grammar, which the float reader
// always takes: most numbers of a payload are told without it.
bool isJsonNumber(std::string_view tok) noexcept {
  size_t i = tok[0] == '-' ? 1 : 0;
  const auto digits = [&]() noexcept {
    const size_t from = i;
    while (i < tok.size() && isDigit(tok[i])) ++i;
    return i > from;
  };
  if (i < tok.size() && tok[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < tok.size() && tok[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    ++i;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == tok.size();
}

// true, false, null or a number: a token the float reader takes whole.
// Words it would also take ("nan", "inf") are not numbers here; a number
// too large or too small for a double is still a number.
bool skipBare(std::string_view t, size_t& i) noexcept {
  const size_t start = i;
  while (i < t.size() && !endsToken(t[i])) ++i;
  const std::string_view tok = t.substr(start, i - start);
  if (tok.empty()) return false;
  if (tok == "true" || tok == "false" || tok == "null") return true;
  const size_t digit = tok[0] == '-' ? 1 : 0;
  if (digit >= tok.size() || !isDigit(tok[digit])) return false;
  if (isJsonNumber(tok)) return true;
  double d = 0;
  const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
  return (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) && r.ptr == tok.data() + tok.size();
}

bool skipValueAt(std::string_view t, size_t& i, int depth) noexcept;

// Recursion is bounded by kMaxRequestDepth: a request of 1 MiB of "[" is
// refused after 256 frames, not followed to the end of the stack.
bool skipContainerAt(std::string_view t, size_t& i, char open, char close, int depth) noexcept {
  if (i >= t.size() || t[i] != open || depth >= kMaxRequestDepth) return false;
  ++i;
  skipSpace(t, i);
  if (i < t.size() && t[i] == close) {
    ++i;
    return true;
  }
  for (;;) {
    if (open == '{') {
      if (i >= t.size() || t[i] != '"' || !skipString(t, i)) return false;
      skipSpace(t, i);
      if (i >= t.size() || t[i] != ':') return false;
      ++i;
    }
    if (!skipValueAt(t, i, depth + 1)) return false;
    skipSpace(t, i);
    if (i >= t.size()) return false;
    if (t[i] == close) {
      ++i;
      return true;
    }
    if (t[i] != ',') return false;
    ++i;
    skipSpace(t, i);
  }
}

bool skipValueAt(std::string_view t, size_t& i, int depth) noexcept {
  skipSpace(t, i);
  if (i >= t.size()) return false;
  switch (t[i]) {
    case '"':
      return skipString(t, i);
    case '{':
      return skipContainerAt(t, i, '{', '}', depth);
    case '[':
      return skipContainerAt(t, i, '[', ']', depth);
    default:
      return skipBare(t, i);
  }
}

// The bytes of a string whose opening quote is at i, taken as they stand:
// a backslash or a byte below 0x20 inside fails (keys, ids and commands
// carry no escapes). i ends just past the closing quote.
std::optional<std::string_view> rawString(std::string_view t, size_t& i) noexcept {
  if (i >= t.size() || t[i] != '"') return std::nullopt;
  const size_t start = ++i;
  for (; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') return t.substr(start, i++ - start);
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
  return std::nullopt;
}

bool validId(std::string_view id) noexcept {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  for (const char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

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
        if (!skipValueAt(t, i, 1)) return std::nullopt;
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
  if (!skipValueAt(text, index, 0)) return fail(ErrorName::InvalidRequest);
  return {};
}

Status skipJsonContainer(std::string_view text, size_t& index, char open, char close) noexcept {
  if (!skipContainerAt(text, index, open, close, 0)) return fail(ErrorName::InvalidRequest);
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
bool Policy::allows(std::string_view command, std::string_view origin) const noexcept {
  if (!enabled || commands.empty()) return false;
  const PolicyCommand* entry = nullptr;
  for (const PolicyCommand& c : commands) {
    if (c.name == command) {
      entry = &c;
      break;
    }
  }
  if (entry == nullptr) return false;
  for (const std::string_view permission : entry->permissions) {
    if (!security::root::hasPermission(grantedPermissions, permission)) return false;
  }
  if (entry->origins.empty()) return true;
  // "*" is the only wildcard; every other entry is compared byte for byte.
  return security::root::allowsOrigin(entry->origins, origin);
}

}  // namespace vorlin::bridge::root
