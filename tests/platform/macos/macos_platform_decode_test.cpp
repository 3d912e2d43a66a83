// The decode slot of both platforms over the host's process-wide decoder: a
// PNG written by python3 (an outside encoder) comes back as its straight
// RGBA pixels; a buffer too small, and bytes that are no whole image, get
// their error names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/vorlin_appkit.h"
#include "support/test_support.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/null_platform.hpp"

namespace macos_platform_decode_test {

using namespace vorlin::test;
using vorlin::ErrorName;
namespace pt = vorlin::platform::types;

// An RGBA PNG from python3: `rows` is a python expression of the filtered
// rows' bytes (the default: 3 x 2 pixels with distinct colours and alphas).
std::string pythonPng(const TempDir& dir, int width = 3, int height = 2,
                      const std::string& rows = "b'\\x00' + bytes(range(0, 12)) + b'\\x00' + bytes(range(200, 212))") {
  const CommandResult r = runPython(dir,
                                    "import struct, sys, zlib\n"
                                    "def chunk(kind, data):\n"
                                    "    body = kind + data\n"
                                    "    return struct.pack('>I', len(data)) + body + "
                                    "struct.pack('>I', zlib.crc32(body))\n"
                                    "rows = " +
                                        rows +
                                        "\n"
                                        "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', " +
                                        std::to_string(width) + ", " + std::to_string(height) +
                                        ", "
                                        "8, 6, 0, 0, 0))\n"
                                        "png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')\n"
                                        "open(sys.argv[1], 'wb').write(png)\n",
                                    dir.file("rgba.png"));
  EXPECT_EQ(r.status, 0) << r.out;
  return readFile(dir.file("rgba.png"));
}

// Straight pixels as they come back from a premultiplied bitmap: c·a/255 to
// the nearest, then min((p·255 + ⌊a/2⌋) / a, 255); alpha 0 clears the colour.
std::vector<uint8_t> throughPremultiplied(std::vector<uint8_t> px) {
  for (size_t i = 0; i < px.size(); i += 4) {
    const unsigned a = px[i + 3];
    for (size_t k = 0; k < 3 && a != 255; ++k) {
      const unsigned p = (2 * px[i + k] * a + 255) / 510;
      px[i + k] = a == 0 ? 0 : static_cast<uint8_t>(std::min((p * 255 + a / 2) / a, 255u));
    }
  }
  return px;
}

std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(DecodeImageSlot, BothPlatformsDecodeAPngAndNameWhatIsNoImage) {
  TempDir dir;
  const std::string png = pythonPng(dir);
  ASSERT_FALSE(png.empty());
  std::vector<uint8_t> want;
  for (int i = 0; i < 12; ++i) want.push_back(static_cast<uint8_t>(i));
  for (int i = 200; i < 212; ++i) want.push_back(static_cast<uint8_t>(i));
  want = throughPremultiplied(want);

  using vorlin::platform::null_platform::NullPlatform;
  NullPlatform* headless = NullPlatform::create(NullPlatform::Config{});
  ASSERT_NE(headless, nullptr);
  const pt::Platform nullApi = headless->platform();
  // The macOS platform's slot function needs no record (its table fills the
  // slot with it: MacPlatformRecord.PlatformValueSlotsAndFeatures).
  pt::PlatformServices macServices{};
  macServices.decodeImage = &vorlin::platform::macos::root::decodeImage;
  for (const pt::PlatformServices* s : {&nullApi.services, static_cast<const pt::PlatformServices*>(&macServices)}) {
    ASSERT_NE(s->decodeImage, nullptr);
    std::vector<uint8_t> buffer(64, 0xEE);
    const auto decoded = s->decodeImage(s->context, bytesOf(png), buffer);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(std::vector<uint8_t>(decoded->pixels.begin(), decoded->pixels.end()), want);
    EXPECT_EQ(buffer[24], 0xEE);  // nothing past the pixels

    // One byte too small: ImageTooLarge, nothing written.
    std::vector<uint8_t> small(23, 0xEE);
    const auto tooSmall = s->decodeImage(s->context, bytesOf(png), small);
    ASSERT_FALSE(tooSmall.has_value());
    EXPECT_EQ(tooSmall.error(), ErrorName::ImageTooLarge);
    EXPECT_EQ(small, std::vector<uint8_t>(23, 0xEE));
    const auto none = s->decodeImage(s->context, bytesOf(png), {});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), ErrorName::ImageTooLarge);

    std::string damaged = png;
    damaged[damaged.size() - 20] ^= 0x55;  // inside the pixel data: its CRC fails
    for (const std::string& bad : {std::string(), std::string("not an image"), png.substr(0, png.size() / 2),
                                   damaged, png.substr(0, 8)}) {
      const auto r = s->decodeImage(s->context, bytesOf(bad), buffer);
      ASSERT_FALSE(r.has_value()) << bad.size();
      EXPECT_EQ(r.error(), ErrorName::ImageDecodeFailed) << bad.size();
    }
  }
  NullPlatform::destroy(headless);
}

// The host function zeroes the sizes first, writes them also when the
// buffer is too small (one byte short), refuses missing bytes or buffer,
// and takes missing size outputs.
TEST(DecodeImageSlot, TheHostAnswersMinusOneWithTheSizeWhenTheBufferIsTooSmall) {
  TempDir dir;
  const std::string png = pythonPng(dir);
  const auto* bytes = reinterpret_cast<const uint8_t*>(png.data());
  uint8_t out[24];
  uint64_t w = 0, h = 0;
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), out, 23, &w, &h), -1);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), out, sizeof out, &w, &h), 1);
  w = h = 7;
  EXPECT_EQ(vorlin_appkit_decode_image(nullptr, png.size(), out, sizeof out, &w, &h), 0);
  EXPECT_EQ(w + h, 0u);
  w = h = 7;
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), nullptr, sizeof out, &w, &h), 0);
  EXPECT_EQ(w + h, 0u);
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), nullptr, 0, &w, &h), 0);
  EXPECT_EQ(w + h, 0u);
  w = h = 7;
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, 8, out, sizeof out, &w, &h), 0);
  EXPECT_EQ(w + h, 0u);
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), out, sizeof out, nullptr, &h), 1);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), out, sizeof out, nullptr, nullptr), 1);
}

// Sides of 1 to 8192 only: a wider image answers 0 with the sizes 0.
TEST(DecodeImageSlot, TheHostRefusesSidesPast8192) {
  struct Case {
    int width, height, answer;
  };
  for (const Case& c : {Case{9000, 10, 0}, Case{10, 8193, 0}, Case{8192, 2, 1}}) {
    TempDir dir;
    const std::string png =
        pythonPng(dir, c.width, c.height,
                  "(b'\\x00' + bytes(" + std::to_string(4 * c.width) + ")) * " + std::to_string(c.height));
    ASSERT_FALSE(png.empty());
    std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 4, 0xEE);
    uint64_t w = 7, h = 7;
    EXPECT_EQ(vorlin_appkit_decode_image(reinterpret_cast<const uint8_t*>(png.data()), png.size(), out.data(),
                                         out.size(), &w, &h),
              c.answer)
        << c.width << "x" << c.height;
    EXPECT_EQ(w, c.answer == 1 ? static_cast<uint64_t>(c.width) : 0u);
    EXPECT_EQ(h, c.answer == 1 ? static_cast<uint64_t>(c.height) : 0u);
    if (c.answer == 0) {
      EXPECT_EQ(out[0], 0xEE);  // nothing drawn
    }
  }
}

// Colours under alpha come back as the premultiplied bitmap kept them.
TEST(DecodeImageSlot, TheHostUndoesThePremultiplicationOfItsBitmap) {
  const std::vector<uint8_t> straight = {128, 64, 0,   128, 10,  20, 30, 0, 200, 100,
                                         50,  10, 255, 255, 255, 1,  7,  8, 9,   255};
  const std::vector<uint8_t> want = {128, 64, 0, 128, 0, 0, 0, 0, 204, 102, 51, 10, 255, 255, 255, 1, 7, 8, 9, 255};
  EXPECT_EQ(throughPremultiplied(straight), want);
  std::string rows = "b'\\x00' + bytes([";
  for (const uint8_t b : straight) rows += std::to_string(b) + ",";
  rows += "])";
  TempDir dir;
  const std::string png = pythonPng(dir, 5, 1, rows);
  std::vector<uint8_t> out(20);
  uint64_t w = 0, h = 0;
  ASSERT_EQ(vorlin_appkit_decode_image(reinterpret_cast<const uint8_t*>(png.data()), png.size(), out.data(), out.size(),
                                       &w, &h),
            1);
  EXPECT_EQ(out, want);
}

}  // namespace macos_platform_decode_test
