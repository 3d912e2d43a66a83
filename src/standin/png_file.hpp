#pragma once
// Pixels written out as PNG files through libpng, for readers outside the
// process (the adopted Dock icon, the presented surfaces).
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin::standin {

// The largest image written, in pixel bytes: far above any icon or surface,
// and small enough for libpng's size bounds to hold without overflow.
inline constexpr uint64_t kMaxPngPixelBytes = uint64_t{1} << 28;

// Writes `width` × `height` straight RGBA8 pixels (rows back to back, top
// row first; `rgba` holds exactly that many) to `path` as an 8-bit RGBA PNG,
// replaced atomically (property_list::writeFileAtomically), so that a
// process looking from outside never reads half an image. False, leaving
// the path as it was, when the size does not match, the image is larger
// than kMaxPngPixelBytes, or encoding or writing fails.
[[nodiscard]] bool writePngFileAtomically(std::string_view path, uint64_t width, uint64_t height,
                                          std::span<const uint8_t> rgba) noexcept;
// The same from premultiplied RGBA8 pixels, which the file stores straight
// (each colour byte c of alpha a > 0 as min(255, (c·255 + a/2) / a)).
[[nodiscard]] bool writePremultipliedPngFileAtomically(std::string_view path, uint64_t width, uint64_t height,
                                                       std::span<const uint8_t> premultiplied) noexcept;

}  // namespace vorlin::standin
