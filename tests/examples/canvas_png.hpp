#pragma once
// Reading back the PNGs vorlin-canvas writes, through libpng and pngcheck
// as outside readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/png_image.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::canvas {

using Image = PngImage;
using vorlin::test::readPng;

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
