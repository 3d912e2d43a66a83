/*
 * Encodes RGBA pixels as a PNG in memory, then hands the finished bytes to the property-list
 * code's atomic file writer. Premultiplied input is first converted to straight alpha in a buffer
 * of its own and then takes the same path, which also checks its dimensions.
 */
#include "standin/png_file.hpp"

#include <png.h>

#include <algorithm>
#include <memory>
#include <new>

#include "standin/property_list.hpp"

namespace vorlin::standin {

bool writePngFileAtomically(std::string_view path, uint64_t width, uint64_t height,
                            std::span<const uint8_t> rgba) noexcept {
  uint64_t pixels = 0, bytes = 0;
  // The bound on bytes also makes the narrowing below lossless: at four bytes a pixel, neither
  // side can exceed 2^26.
  if (width == 0 || height == 0 || __builtin_mul_overflow(width, height, &pixels) ||
      __builtin_mul_overflow(pixels, uint64_t{4}, &bytes) || bytes != rgba.size() || bytes > kMaxPngPixelBytes) {
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGBA;
  // A buffer of libpng's upper bound takes the whole file in one encoding
  // (asking for the size first would encode the image twice).
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  const std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size]);
  if (out == nullptr) return false;
  // On entry size is the buffer's capacity, on return the encoded length. A row stride of 0 means
  // tightly packed rows.
  if (png_image_write_to_memory(&png, out.get(), &size, 0, rgba.data(), 0, nullptr) == 0 || size == 0) return false;
  return property_list::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(out.get()), size));
}

bool writePremultipliedPngFileAtomically(std::string_view path, uint64_t width, uint64_t height,
                                         std::span<const uint8_t> premultiplied) noexcept {
  if (premultiplied.size() > kMaxPngPixelBytes || premultiplied.size() % 4 != 0) return false;
  const std::unique_ptr<uint8_t[]> straight(new (std::nothrow) uint8_t[premultiplied.size()]);
  if (straight == nullptr) return false;
  for (size_t i = 0; i < premultiplied.size(); i += 4) {
    const uint32_t a = premultiplied[i + 3];
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t c = premultiplied[i + k];
      // Adding a / 2 rounds to nearest: c = 64, a = 128 gives 16384 / 128 = 128. A colour above
      // its alpha is capped at 255.
      straight[i + k] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    }
    straight[i + 3] = static_cast<uint8_t>(a);
  }
  return writePngFileAtomically(path, width, height, {straight.get(), premultiplied.size()});
}

}  // namespace vorlin::standin
