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

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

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

// A number member that counts only when its raw text is made of the digits,
// "-" and "." alone and reads whole as a 32-bit float (no exponent, no
// quotes): the numbers of window, view and web-view frames and of zoom.
[[nodiscard]] std::optional<float> jsonPlainFloatField(std::string_view payload, std::string_view name) noexcept;

// "windowId", which may only restate the caller's window: absent is the
// caller's; present, it must be a plain unsigned integer (`invalid`
// otherwise) equal to the caller's window (`crossWindow` otherwise).
[[nodiscard]] Status checkCallerWindowMember(std::string_view payload, uint64_t callerWindowId, ErrorName invalid,
                                             ErrorName crossWindow) noexcept;

// "layer"-like members into `layer`: absent leaves it none; present, the
// raw text must read whole as a finite 64-bit number that is whole and
// within the i32 range (1e2 is 100), else `invalid`.
[[nodiscard]] Status readLayerField(std::string_view payload, std::string_view name, ErrorName invalid,
                                    std::optional<int32_t>& layer) noexcept;

// A web view's frame: the member "frame" when present, else the payload's
// own "x", "y", "width" and "height", each a plain number as above. Width
// and height are required and above zero, x and y default to 0 and may not
// be negative; anything else is InvalidWebViewOptions.
[[nodiscard]] Result<platform::types::Rect> webViewFrameFromJson(std::string_view payload) noexcept;

// A view's "frame" member: none when it is absent (InvalidViewOptions when
// `frameRequired`); present, it must be an object whose "width" and
// "height" read as plain frame numbers (jsonPlainFloatField), "x" and "y"
// read as 0 when missing or unreadable, and none of the four may be below
// zero, else InvalidViewOptions.
[[nodiscard]] Result<std::optional<platform::types::Rect>> viewFrameFromJson(std::string_view payload,
                                                                             bool frameRequired) noexcept;

}  // namespace vorlin::runtime::bridge_payload
