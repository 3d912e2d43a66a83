#pragma once
// The readers every built-in bridge command takes its payload members
// with. They never fail: an absent member, a wrong type, an escape that
// cannot be decoded or no room left reads as none, and each command
// decides what that means.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vorlin::runtime::bridge_payload {

// A caller's area that decoded strings are appended to: each result stays
// valid until the caller reuses the area.
struct StringScratch {
  std::span<char> area{};
  size_t fill = 0;
};

// The top-level member's string value. Without escapes: a view into the
// payload (a raw byte below 0x20 reads as none). With escapes: decoded
// into the scratch at its fill index, which advances; \u only below 0x80;
// any other escape, a truncated one or no room → none.
[[nodiscard]] std::optional<std::string_view> jsonStringField(std::string_view payload, std::string_view name,
                                                              StringScratch& scratch) noexcept;

// The member's raw value read as an unsigned 64-bit decimal: only digits
// (leading zeros allowed); a sign, a fraction, an exponent, a quoted number
// or an overflow past 2^64 - 1 → none.
[[nodiscard]] std::optional<uint64_t> jsonIntegerField(std::string_view payload, std::string_view name) noexcept;

// The member's raw value when it is exactly true or false; anything else
// reads as none.
[[nodiscard]] std::optional<bool> jsonBoolField(std::string_view payload, std::string_view name) noexcept;

}  // namespace vorlin::runtime::bridge_payload
