#pragma once
// Reading back the PNGs vorlin-canvas writes, through libpng and pngcheck
// as outside readers.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;

  [[nodiscard]] const uint8_t* at(uint32_t x, uint32_t y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

// The PNG decoded by libpng into RGBA8; an empty image when it refuses it.
inline Image readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGBA;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) return {};
  return out;
}

inline void expectPngcheckPasses(const std::string& path) {
  const auto r = runCommand("pngcheck -q '" + path + "' 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
}

// "r,g,b,a" of one pixel.
inline std::string rgba(const uint8_t* p) {
  std::ostringstream s;
  s << int(p[0]) << ',' << int(p[1]) << ',' << int(p[2]) << ',' << int(p[3]);
  return s.str();
}

}  // namespace vorlin::test::canvas
