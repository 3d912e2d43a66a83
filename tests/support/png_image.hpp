#pragma once
// PNG files read back through libpng, the outside reader of the PNGs our
// programs write: the image decoded into 8-bit RGBA.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlin::test {

struct PngImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows back to back, top row first

  [[nodiscard]] const uint8_t* at(uint32_t x, uint32_t y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

// The PNG decoded by libpng into RGBA8; an empty image when it refuses it.
inline PngImage readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGBA;
  PngImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) return {};
  return out;
}

}  // namespace vorlin::test
