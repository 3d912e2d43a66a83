// Image files as the stand-in loads them for the Dock and the status item:
// PNG files whole (ours and python3's), and everything else refused without
// a crash or a wait: hostile bytes, damaged and cut PNGs, folders, devices
// and a FIFO with no writer.
#include "standin/image_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standin/png_file.hpp"
#include "support/test_rng.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::image_file_test {

using vorlin::standin::Image;
using vorlin::standin::loadImageFromFile;

std::vector<uint8_t> pixelsOf(uint64_t width, uint64_t height) {
  std::vector<uint8_t> px(width * height * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + 11);
  return px;
}

TEST(ImageFile, APngComesBackPixelForPixel) {
  TempDir dir;
  const std::vector<uint8_t> px = pixelsOf(5, 3);
  ASSERT_TRUE(vorlin::standin::writePngFileAtomically(dir.file("icon.png"), 5, 3, px));
  const std::unique_ptr<Image> image(loadImageFromFile(dir.file("icon.png")));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 5u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(image->rgba.view(), std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
  // A link to it loads the same image.
  ASSERT_EQ(::symlink(dir.file("icon.png").c_str(), dir.file("link.png").c_str()), 0);
  const std::unique_ptr<Image> linked(loadImageFromFile(dir.file("link.png")));
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->rgba.view(), image->rgba.view());
}

TEST(ImageFile, AGreyPngWrittenByPython3BecomesRgba) {
  TempDir dir;
  // A 3 x 2 8-bit grey image, one filter byte (none) per row.
  const CommandResult r =
      runPython(dir,
                "import struct, sys, zlib\n"
                "def chunk(kind, data):\n"
                "    body = kind + data\n"
                "    return struct.pack('>I', len(data)) + body + "
                "struct.pack('>I', zlib.crc32(body))\n"
                "rows = b'\\x00\\x00\\x80\\xff' + b'\\x00\\x10\\x20\\x30'\n"
                "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 3, 2, 8, 0, "
                "0, 0, 0))\n"
                "png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')\n"
                "open(sys.argv[1], 'wb').write(png)\n",
                dir.file("grey.png"));
  ASSERT_EQ(r.status, 0) << r.out;
  const std::unique_ptr<Image> image(loadImageFromFile(dir.file("grey.png")));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->width, 3u);
  ASSERT_EQ(image->height, 2u);
  const std::span<const uint8_t> px = image->rgba.bytes();
  ASSERT_EQ(px.size(), 24u);
  // Each grey value on all three colours, fully opaque.
  const uint8_t greys[] = {0x00, 0x80, 0xff, 0x10, 0x20, 0x30};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(px[i * 4], greys[i]) << i;
    EXPECT_EQ(px[i * 4 + 1], greys[i]) << i;
    EXPECT_EQ(px[i * 4 + 2], greys[i]) << i;
    EXPECT_EQ(px[i * 4 + 3], 0xff) << i;
  }
}

TEST(ImageFile, WhatIsNoImageFileGivesNoImage) {
  TempDir dir;
  ASSERT_TRUE(vorlin::standin::writePngFileAtomically(dir.file("good.png"), 4, 4, pixelsOf(4, 4)));
  const std::string good = readFile(dir.file("good.png"));
  ASSERT_GT(good.size(), 40u);
  // A header that claims a huge image with nothing behind it.
  std::string huge = good.substr(0, 33);
  huge[16] = huge[20] = '\x7f';
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "png"},
      {"the signature alone", good.substr(0, 8)},
      {"cut in its header", good.substr(0, 20)},
      {"cut in its data", good.substr(0, good.size() - 20)},
      {"a huge image without data", huge},
      {"a signature that is off by a byte", "\x88" + good.substr(1)},
  };
  for (const Case& c : cases) {
    writeFile(dir.file("bad"), c.bytes);
    EXPECT_EQ(std::unique_ptr<Image>(loadImageFromFile(dir.file("bad"))), nullptr) << c.name;
  }
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::string withNul = dir.file("good.png") + std::string(1, '\0') + "x";
  const std::string paths[] = {dir.file("missing.png"), dir.path(), "/dev/zero", dir.file("fifo"), withNul, ""};
  // A FIFO without a writer would hold an ordinary open forever.
  for (const std::string& path : paths) {
    EXPECT_EQ(std::unique_ptr<Image>(loadImageFromFile(path)), nullptr) << path;
  }
}

TEST(ImageFile, FlippedBytesNeverCrashTheDecoder) {
  TempDir dir;
  ASSERT_TRUE(vorlin::standin::writePngFileAtomically(dir.file("good.png"), 8, 8, pixelsOf(8, 8)));
  const std::string good = readFile(dir.file("good.png"));
  Rng rng{60};
  size_t decoded = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(rng.below(4));
    for (int i = 0; i < flips; ++i) bytes[rng.below(bytes.size())] ^= static_cast<char>(1 + rng.below(255));
    const std::unique_ptr<Image> image(vorlin::standin::decodePngImage(bytes));
    // Whatever still decodes is a whole image of the size it claims.
    if (image != nullptr) {
      ++decoded;
      EXPECT_EQ(image->rgba.size(), image->width * image->height * 4);
    }
  }
  EXPECT_LT(decoded, 300u) << "damaged files are refused, not read past";
}

}  // namespace vorlin::test::image_file_test
