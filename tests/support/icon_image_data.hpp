#pragma once
// PNG image data for the application icon's tests: a 1024 x 1024 RGBA8
// image filtered row by row with the filter types the test picks, deflated
// by zlib, and wrapped into a whole PNG file for outside readers (libpng,
// python3).
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vorlin::test {

inline constexpr uint32_t kIconTestSide = 1024;

// Straight RGBA8 pixels of kIconTestSide squared.
using IconPixels = std::vector<uint8_t>;

// Every pixel the same.
inline IconPixels uniformIconPixels(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  IconPixels p(size_t(kIconTestSide) * kIconTestSide * 4);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = r;
    p[i + 1] = g;
    p[i + 2] = b;
    p[i + 3] = a;
  }
  return p;
}

// Gradients crossed with pseudo-random noise, so that every filter meets
// every byte value, neighbours alike and unlike, and every alpha.
inline IconPixels texturedIconPixels(uint32_t seed) {
  IconPixels p(size_t(kIconTestSide) * kIconTestSide * 4);
  uint32_t s = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < kIconTestSide; ++y) {
    for (uint32_t x = 0; x < kIconTestSide; ++x) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      uint8_t* q = p.data() + (size_t(y) * kIconTestSide + x) * 4;
      const bool noisy = ((x / 64) + (y / 64)) % 3 == 0;
      q[0] = uint8_t(noisy ? s : x / 4);
      q[1] = uint8_t(noisy ? s >> 8 : y / 4);
      q[2] = uint8_t(noisy ? s >> 16 : (x + y) / 8);
      q[3] = uint8_t(noisy ? s >> 24 : 255 - (x ^ y) / 8);
    }
  }
  return p;
}

inline uint8_t iconTestPaeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// The scanlines: each row's filter type (any byte, the unknown ones kept
// as given over unfiltered bytes), then its bytes filtered by that type.
inline std::vector<uint8_t> filteredScanlines(const IconPixels& rgba, const std::function<uint8_t(uint32_t)>& typeOf) {
  const size_t stride = size_t(kIconTestSide) * 4;
  std::vector<uint8_t> out;
  out.reserve((stride + 1) * kIconTestSide);
  const std::vector<uint8_t> zero(stride, 0);
  for (uint32_t y = 0; y < kIconTestSide; ++y) {
    const uint8_t* cur = rgba.data() + y * stride;
    const uint8_t* up = y == 0 ? zero.data() : cur - stride;
    const uint8_t type = typeOf(y);
    out.push_back(type);
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= 4 ? cur[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
      int predicted = 0;
      switch (type) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = iconTestPaeth(a, b, c);
          break;
        default:
          break;
      }
      out.push_back(uint8_t(cur[i] - predicted));
    }
  }
  return out;
}

inline std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 6) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

// The image data of `rgba` with every row of filter type `type`.
inline std::vector<uint8_t> iconImageData(const IconPixels& rgba, uint8_t type = 0) {
  return deflated(filteredScanlines(rgba, [type](uint32_t) { return type; }));
}

// A whole PNG file (signature, IHDR of 1024 x 1024 8-bit RGBA, one IDAT,
// IEND) around `idat`.
inline std::string iconPngFile(const std::vector<uint8_t>& idat) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
  };
  auto chunk = [&](std::string& s, const char* type, const std::string& body) {
    be32(s, uint32_t(body.size()));
    const std::string typed = std::string(type, 4) + body;
    s += typed;
    be32(s, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
  };
  std::string header;
  be32(header, kIconTestSide);
  be32(header, kIconTestSide);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", std::string(idat.begin(), idat.end()));
  chunk(png, "IEND", "");
  return png;
}

}  // namespace vorlin::test
