#pragma once
// Images read from files, as the window system's image loading reads them:
// the Dock icon from the application's icon file and a status item's icon.
// The stand-in reads PNG files (through libpng); other formats give no image.
#include <cstdint>
#include <span>
#include <string_view>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

// Straight RGBA8 pixels, rows back to back, top row first.
struct Image {
  uint64_t width = 0, height = 0;
  OwnedBytes rgba;
};

// The largest file read, and the largest image decoded (in pixel bytes).
inline constexpr uint64_t kMaxImageFileBytes = uint64_t{64} << 20;
inline constexpr uint64_t kMaxImagePixelBytes = uint64_t{1} << 28;

// A new image (the caller owns it) decoded from the file at `path`, or null
// when the path names no regular file that can be opened for reading, the
// file is larger than kMaxImageFileBytes, or its bytes are no PNG image of
// at most kMaxImagePixelBytes. The file is opened without blocking and
// checked to be a regular file before anything is read, so that a FIFO or a
// device under the path gives no image instead of a wait. Any thread.
[[nodiscard]] Image* loadImageFromFile(std::string_view path) noexcept;
// The same decoding from bytes in memory: null for anything but a whole
// PNG image of at most kMaxImagePixelBytes.
[[nodiscard]] Image* decodePngImage(std::string_view bytes) noexcept;

// The width and height in a PNG stream's header, when the bytes begin a PNG
// image of at most kMaxImagePixelBytes (rows not read). Any thread.
[[nodiscard]] bool readPngSize(std::string_view bytes, uint64_t& width, uint64_t& height) noexcept;

enum class PngDecode : uint8_t { decoded, not_decodable, too_small };
// Decodes a whole PNG image into `out` as straight RGBA8 rows, top first
// (width × height × 4 bytes). `width` and `height` are written once the
// header is read, also when `out` is too small for the pixels (nothing is
// decoded then). Any thread.
[[nodiscard]] PngDecode decodePngInto(std::string_view bytes, std::span<uint8_t> out, uint64_t& width,
                                      uint64_t& height) noexcept;

}  // namespace vorlin::standin
