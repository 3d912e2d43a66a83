#include "vorlin/runtime/canvas_clipboard.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::system_services {

namespace {

constexpr size_t kMaxMimeTypeBytes = 128;
constexpr size_t kMaxClipboardDataBytes = 65'536;
constexpr std::string_view kPlainText = "text/plain";

// Control bytes, the space, the backslash and DEL would let a MIME type
// smuggle separators into the platform's pasteboard type names; bytes from
// 0x80 up are UTF-8 and pass.
bool mimeByteRefused(uint8_t b) noexcept { return b <= 0x20 || b == '\\' || b == 0x7F; }

}  // namespace

Status writeClipboardData(Runtime& rt, std::string_view mimeType, std::span<const uint8_t> data) noexcept {
  if (mimeType.empty()) return fail(ErrorName::InvalidClipboardOptions);
  if (mimeType.size() > kMaxMimeTypeBytes) return fail(ErrorName::ClipboardFieldTooLarge);
  for (const char c : mimeType) {
    if (mimeByteRefused(static_cast<uint8_t>(c))) return fail(ErrorName::InvalidClipboardOptions);
  }
  if (data.size() > kMaxClipboardDataBytes) return fail(ErrorName::ClipboardFieldTooLarge);
  const auto& s = rt.options.platform.services;
  if (s.writeClipboardData != nullptr) {
    const platform::types::ClipboardData d{mimeType, data};
    return s.writeClipboardData(s.context, d);
  }
  // A platform with the plain-text service alone can still take plain text.
  if ((mimeType == "text" || mimeType == kPlainText) && s.writeClipboard != nullptr) {
    return s.writeClipboard(s.context, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  return fail(ErrorName::UnsupportedService);
}

Result<std::string_view> readClipboard(Runtime& rt, std::span<char> buffer) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.readClipboardData != nullptr) {
    // The typed read's answer stands, failure included: a second read of
    // another slot could return a different, stale clipboard.
    auto r = s.readClipboardData(s.context, kPlainText,
                                 std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()));
    if (!r) return fail(r.error());
    return std::string_view(reinterpret_cast<const char*>(r->data()), r->size());
  }
  if (s.readClipboard != nullptr) return s.readClipboard(s.context, buffer);
  return fail(ErrorName::UnsupportedService);
}

}  // namespace vorlin::runtime::system_services
