#pragma once
// The page bridge's wire format: one JSON request per call, parsed in
// place, and exactly one JSON response, written into the caller's fixed
// buffer; and the command policy that decides which commands a page of a
// given origin may call. Nothing here allocates.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"
#include "vorlin/root/json.hpp"

namespace vorlin::bridge::root {

// A longer request is refused before it is read.
inline constexpr size_t kMaxRequestBytes = 1048576;
// The response and result areas of one message.
inline constexpr size_t kResponseBytes = 1048576;
inline constexpr size_t kMaxIdBytes = 64;
inline constexpr size_t kMaxCommandBytes = 128;

// A parsed request: spans into the request text, nothing copied. The id and
// command are the bytes between their quotes (escapes are not allowed in
// either); the payload is the raw text of its value, "null" when absent.
struct BridgeRequest {
  std::string_view id{};
  std::string_view command{};
  std::string_view payload{};
};

// The response's "code" string, by index.
enum class BridgeErrorCode : uint8_t {
  invalid_request = 0,
  unknown_command = 1,
  permission_denied = 2,
  handler_failed = 3,
  payload_too_large = 4,
  internal_error = 5,
};

// The code's text; an index outside 0..5 is written "invalid_request".
[[nodiscard]] std::string_view bridgeErrorCodeText(BridgeErrorCode code) noexcept;

// Parses one request: over kMaxRequestBytes → PayloadTooLarge (tested
// first), anything else wrong → InvalidRequest. A member given twice keeps
// its last value.
[[nodiscard]] Result<BridgeRequest> parseRequest(std::string_view request) noexcept;

// The request parser's scanner (the floor's scanner in its request
// reading): from `index`, after white space (space, tab, line feed,
// carriage return), skips one value; InvalidRequest when it is malformed or
// nested deeper than kMaxRequestDepth. Escapes inside strings are skipped,
// not checked.
inline constexpr int kMaxRequestDepth = vorlin::root::kMaxJsonDepth;
[[nodiscard]] Status skipJsonValue(std::string_view text, size_t& index) noexcept;
// Skips an object or array whose opening byte is at `index`.
[[nodiscard]] Status skipJsonContainer(std::string_view text, size_t& index, char open, char close) noexcept;

// {"id":ID,"ok":true,"result":RESULT}. An empty result stands for null; a
// result that is not exactly one JSON value (white space around it is kept)
// is answered with handler_failed "Bridge command returned invalid JSON".
// A response that does not fit `out` is answered with internal_error
// "Native response buffer is too small" instead (it fits any area of a few
// hundred bytes: ids are at most 64 bytes); empty only when even that does
// not fit.
[[nodiscard]] std::string_view writeSuccessResponse(std::span<char> out, std::string_view id,
                                                    std::string_view result) noexcept;
// {"id":ID,"ok":false,"error":{"code":CODE,"message":MESSAGE}}, with the
// same answer for a response that does not fit.
[[nodiscard]] std::string_view writeErrorResponse(std::span<char> out, std::string_view id, BridgeErrorCode code,
                                                  std::string_view message) noexcept;

// One command a policy grants: the permissions it requires (all of them)
// and the origins it may be called from (none listed: any origin).
struct PolicyCommand {
  std::string_view name{};
  std::span<const std::string_view> permissions{};
  std::span<const std::string_view> origins{};
};

struct Policy {
  std::span<const std::string_view> grantedPermissions{};
  std::span<const PolicyCommand> commands{};
  bool enabled = false;

  // False when disabled or without entries; else the entry named exactly
  // `command` must exist, its permissions must all be granted, and its
  // origins (when it lists any) must hold "*" or exactly `origin`.
  [[nodiscard]] bool allows(std::string_view command, std::string_view origin) const noexcept;
};

}  // namespace vorlin::bridge::root
