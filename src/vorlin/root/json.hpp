#pragma once
// The framework's minimal JSON helpers: one string writer used by every
// byte-exact JSON output (trace lines, bridge responses, packets), and a
// scanner that skips one value without building a tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"

namespace vorlin::root {

// Writes the concatenated parts as one JSON string literal: \" \\ \n \r \t
// escaped, other bytes below 0x20 as \u00xx (lower-case hex), every other
// byte (0x7F and bytes of multi-byte UTF-8 included) copied unchanged.
// Fails only when the writer fails (WriteFailed). The counter's forms
// measure what the writer's would write.
[[nodiscard]] Status writeStringParts(ByteWriter& w, std::span<const std::string_view> parts) noexcept;
[[nodiscard]] Status writeStringParts(ByteCounter& w, std::span<const std::string_view> parts) noexcept;
[[nodiscard]] Status writeJsonString(ByteWriter& w, std::string_view bytes) noexcept;
[[nodiscard]] Status writeJsonString(ByteCounter& w, std::string_view bytes) noexcept;

// How the scanner reads. The framework's reading takes vertical tab and
// form feed as white space too and lets only JSON's escapes through, so a
// reader that decodes a string never meets one it cannot decode. A bridge
// request's reading takes JSON's four white-space bytes only and skips the
// byte after a backslash unchecked. Both take true, false, null and numbers
// (not "nan" or "inf") as bare tokens, which end at white space, ",", "]"
// or "}".
enum class JsonScan : uint8_t { framework, request };

// From `index`, after optional white space, skips exactly one JSON value and
// answers whether it was well-formed; the index is left just past the value
// (on failure where scanning stopped). Nesting deeper than kMaxJsonDepth is
// answered as malformed, so hostile input cannot exhaust the stack.
[[nodiscard]] bool skipValueSpan(std::string_view text, size_t& index, JsonScan scan = JsonScan::framework) noexcept;
// Skips an object or array whose opening byte is at `index`.
[[nodiscard]] bool skipContainerSpan(std::string_view text, size_t& index, char open, char close,
                                     JsonScan scan = JsonScan::framework) noexcept;

inline constexpr int kMaxJsonDepth = 256;

// The raw text of the value of top-level member `name` of the object `text`
// (keys compared byte for byte, escapes not decoded); the first match wins.
[[nodiscard]] std::optional<std::string_view> fieldValue(std::string_view text, std::string_view name) noexcept;

// The longest text finiteF32Text produces: a sign, "0." and 45 fraction
// digits (the smallest subnormal is 1.4e-45, and no float needs a digit
// below the 10^-45 place to read back); the largest finite value takes 40.
inline constexpr size_t kMaxF32TextBytes = 48;

// A finite 32-bit float as the shortest decimal that reads back as the same
// value, in positional notation, without a point for integral values ("-0"
// for negative zero). NaN and the infinities are the caller's to spell.
[[nodiscard]] std::string_view finiteF32Text(float v, char (&out)[kMaxF32TextBytes]) noexcept;

}  // namespace vorlin::root
