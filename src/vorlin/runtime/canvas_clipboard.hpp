#pragma once
// The clipboard as the canvas widgets use it, over the platform's slots.
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::system_services {

// Writes data under a MIME type. Checked in this order: an empty type is
// InvalidClipboardOptions, one longer than 128 bytes ClipboardFieldTooLarge;
// a type holding a byte up to 0x20 (controls and the space), a backslash or
// 127 is InvalidClipboardOptions; data over 65,536 bytes is
// ClipboardFieldTooLarge. Then the platform's writeClipboardData, else for
// "text" and "text/plain" its writeClipboard, else UnsupportedService.
[[nodiscard]] Status writeClipboardData(Runtime& runtime, std::string_view mimeType,
                                        std::span<const uint8_t> data) noexcept;

// Plain text from the clipboard: the platform's readClipboardData with
// "text/plain" when it has it (its answer stands), else its readClipboard,
// else UnsupportedService.
[[nodiscard]] Result<std::string_view> readClipboard(Runtime& runtime, std::span<char> buffer) noexcept;

}  // namespace vorlin::runtime::system_services
