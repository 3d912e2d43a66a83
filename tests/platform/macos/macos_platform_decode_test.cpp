// The decode slot of both platforms over the host's process-wide decoder: a
// PNG written by python3 (an outside encoder) comes back as its straight
// RGBA pixels; a buffer too small, and bytes that are no whole image, get
// their error names.
#include <gtest/gtest.h>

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

// A 3 x 2 RGBA PNG from python3: pixels with distinct colours and alphas.
std::string pythonPng(const TempDir& dir) {
  const CommandResult r = runPython(dir,
                                    "import struct, sys, zlib\n"
                                    "def chunk(kind, data):\n"
                                    "    body = kind + data\n"
                                    "    return struct.pack('>I', len(data)) + body + "
                                    "struct.pack('>I', zlib.crc32(body))\n"
                                    "rows = b'\\x00' + bytes(range(0, 12)) + b'\\x00' + bytes(range(200, 212))\n"
                                    "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 3, 2, "
                                    "8, 6, 0, 0, 0))\n"
                                    "png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')\n"
                                    "open(sys.argv[1], 'wb').write(png)\n",
                                    dir.file("rgba.png"));
  EXPECT_EQ(r.status, 0) << r.out;
  return readFile(dir.file("rgba.png"));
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

// The host function writes the size also when the buffer is too small, and
// refuses missing pointers.
TEST(DecodeImageSlot, TheHostAnswersMinusOneWithTheSizeWhenTheBufferIsTooSmall) {
  TempDir dir;
  const std::string png = pythonPng(dir);
  const auto* bytes = reinterpret_cast<const uint8_t*>(png.data());
  uint8_t out[24];
  uint64_t w = 0, h = 0;
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), out, 8, &w, &h), -1);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), out, sizeof out, &w, &h), 1);
  EXPECT_EQ(vorlin_appkit_decode_image(nullptr, png.size(), out, sizeof out, &w, &h), 0);
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), nullptr, sizeof out, &w, &h), 0);
  EXPECT_EQ(vorlin_appkit_decode_image(bytes, png.size(), out, sizeof out, nullptr, &h), 0);
}

}  // namespace macos_platform_decode_test
