// The application icon's pixels: decoding against libpng, the resampler,
// the conversion back to bytes, the shape mask against cairo, and the
// failures, each of which gives back every pixel block it took.
#include "vorlin/raster/app_icon.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <png.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "support/cairo_path.hpp"
#include "support/icon_image_data.hpp"
#include "support/test_support.hpp"

namespace ai = vorlin::app_icon;
using vorlin::ErrorName;

namespace app_icon_test {

// What libpng decodes from a whole PNG file, as straight RGBA8.
inline std::vector<uint8_t> libpngRgba(const std::string& file) {
  // libpng's simplified reader wants a zeroed struct with its version set before the header is
  // read. The output format is chosen after that and before PNG_IMAGE_SIZE, which depends on it.
  // Any failure returns an empty vector, so callers must check the size or contents.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.data(), 0, nullptr) == 0) return {};
  return out;
}

inline std::vector<uint8_t> bytesOf(const ai::Rgba8Image& image) {
  return std::vector<uint8_t>(image.bytes.data(), image.bytes.data() + image.bytes.size());
}

// A linear image of w x h whose pixel (x, y) is f(x, y, component).
template <class F>
ai::LinearImage linearImage(uint64_t w, uint64_t h, F f) {
  ai::LinearImage image{w, h, *ai::PageBlock<float>::zeroed(w * h * 4)};
  for (uint64_t y = 0; y < h; ++y) {
    for (uint64_t x = 0; x < w; ++x) {
      // Pixels are stored row by row with four floats each. In an image 37 wide, component 3 of
      // pixel (2, 1) is at (1 x 37 + 2) x 4 + 3 = 159.
      for (int c = 0; c < 4; ++c) image.pixels.data()[(y * w + x) * 4 + c] = f(x, y, c);
    }
  }
  return image;
}

inline float at(const ai::LinearImage& image, uint64_t x, uint64_t y, int c) {
  return image.pixels.data()[(y * image.width + x) * 4 + c];
}

// Checks that a run gives back every pixel block it took.
struct BlocksBalance {
  // Declare this before the images it watches: locals are destroyed in reverse order, so the count
  // is compared only after their blocks have been released.
  uint64_t before = ai::liveBlockCount();
  ~BlocksBalance() { EXPECT_EQ(ai::liveBlockCount(), before); }
};

TEST(AppIconDecode, EachFilterTypeDecodesAsLibpngDecodesIt) {
  const vorlin::test::IconPixels pixels = vorlin::test::texturedIconPixels(7);
  struct Case {
    const char* name;
    // Gives the filter type for each row. The mixed case cycles through 0, 2, 4, 1, 3, so every
    // type follows a row of another type. The uniform cases also put up, average and paeth on row
    // 0, where PNG takes the row above as zeros.
    std::function<uint8_t(uint32_t)> typeOf;
  } cases[] = {
      {"none", [](uint32_t) { return uint8_t(0); }},  {"sub", [](uint32_t) { return uint8_t(1); }},
      {"up", [](uint32_t) { return uint8_t(2); }},    {"average", [](uint32_t) { return uint8_t(3); }},
      {"paeth", [](uint32_t) { return uint8_t(4); }}, {"mixed", [](uint32_t y) { return uint8_t((y * 7) % 5); }},
  };
  for (const Case& c : cases) {
    const BlocksBalance balance;
    const std::vector<uint8_t> idat = vorlin::test::deflated(vorlin::test::filteredScanlines(pixels, c.typeOf));
    const std::vector<uint8_t> reference = libpngRgba(vorlin::test::iconPngFile(idat));
    // Comparing libpng's result with the source pixels first proves that the test's own filtering
    // and compression are right, so a later mismatch belongs to the decoder.
    ASSERT_EQ(reference, pixels) << c.name;
    auto decoded = ai::decodeIconImageData(idat);
    ASSERT_TRUE(decoded) << c.name << " " << vorlin::errorNameText(decoded.error());
    EXPECT_EQ(decoded->width, 1024u);
    EXPECT_EQ(decoded->height, 1024u);
    EXPECT_EQ(bytesOf(*decoded), reference) << c.name;
  }
}

TEST(AppIconDecode, BadImageDataFailsAndGivesEverythingBack) {
  const vorlin::test::IconPixels pixels = vorlin::test::uniformIconPixels(10, 20, 30, 255);
  const std::vector<uint8_t> scanlines = vorlin::test::filteredScanlines(pixels, [](uint32_t) { return uint8_t(1); });
  std::vector<uint8_t> filter5 = scanlines;
  // In PNG the filter type is the first byte of each scanline, so a multiple of the stride lands
  // on it. Types 0 to 4 are the defined ones; 5 is the first value past them.
  filter5[517 * ai::kScanlineStride] = 5;
  std::vector<uint8_t> filter255 = scanlines;
  filter255[1023 * ai::kScanlineStride] = 255;
  const std::vector<uint8_t> oneShort(scanlines.begin(), scanlines.end() - 1);
  const std::vector<uint8_t> whole = vorlin::test::deflated(scanlines);
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
  std::vector<uint8_t> flipped = whole;
  // Bytes 0 and 1 are the zlib header, so the deflate data begins at index 2.
  flipped[2] ^= 0xFF;  // the first block's header
  // Two bytes of 0x55 fail both zlib header checks: the low four bits are 5 where deflate is 8,
  // and 0x5555 = 21845 leaves 21 when divided by 31 instead of 0.
  const std::vector<uint8_t> notZlib(4000, 0x55);
  struct Case {
    const char* name;
    std::vector<uint8_t> idat;
  } cases[] = {
      {"empty", {}},
      {"filter type 5", vorlin::test::deflated(filter5)},
      {"filter type 255 in the last row", vorlin::test::deflated(filter255)},
      {"inflated one byte short", vorlin::test::deflated(oneShort)},
      {"stream cut in half", cut},
      {"a whole stream of too little data", vorlin::test::deflated(std::vector<uint8_t>(100, 0))},
      {"corrupt block header", flipped},
      {"not a zlib stream", notZlib},
  };
  for (const Case& c : cases) {
    const BlocksBalance balance;
    auto decoded = ai::decodeIconImageData(c.idat);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), ErrorName::InvalidPng) << c.name;
    // The full build must fail on the same data and release its blocks too; only the decoder's
    // error name is pinned.
    auto built = ai::buildDockIcon(c.idat);
    ASSERT_FALSE(built) << c.name;
  }
}

TEST(AppIconDecode, StreamLongerThanTheImageStopsWhenTheBufferIsFull) {
  const vorlin::test::IconPixels pixels = vorlin::test::texturedIconPixels(3);
  std::vector<uint8_t> scanlines = vorlin::test::filteredScanlines(pixels, [](uint32_t y) { return uint8_t(y % 5); });
  // The extra 5000 bytes come after the last row, so they must neither reach the pixels nor turn
  // the decode into an error.
  scanlines.resize(scanlines.size() + 5000, 0xAB);
  auto decoded = ai::decodeIconImageData(vorlin::test::deflated(scanlines));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(bytesOf(*decoded), pixels);
}

// The process's mapped address space in KiB.
long mappedKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix is 7 characters long. stol skips the blanks after it and stops at the unit,
    // leaving the number alone. A result of -1 means no such line was found.
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return -1;
}

TEST(AppIconDecode, RepeatedBuildsGiveBackAllTheirPages) {
  // Blocks are mapped with room to align them; none of that room stays.
  const vorlin::test::IconPixels square = vorlin::test::uniformIconPixels(1, 2, 3, 255);
  const std::vector<uint8_t> conformed = vorlin::test::iconImageData(square, 1);
  // Two builds run before the first measurement, so memory that is set up once and then kept does
  // not count as growth.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(ai::buildDockIcon(conformed));
  const long before = mappedKib();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(ai::buildDockIcon(ai::embeddedIconImageData()));
    ASSERT_TRUE(ai::buildDockIcon(conformed));
  }
  // A 1024 x 1024 RGBA8 image is 4 MiB, or 4096 KiB, so a single one left mapped by the 16 builds
  // already reaches the bound. VmSize counts mapped pages even if they were never touched.
  EXPECT_LT(mappedKib() - before, 4096);
}

TEST(AppIconDecode, BuiltInImageIsTheCommittedPngAndShaped) {
  const std::string file = vorlin::test::readFile(vorlin::test::testDir() + "/../tools/app_icon/app_icon.png");
  const std::vector<uint8_t> reference = libpngRgba(file);
  // libpngRgba returns an empty vector when it fails, so this stops the test before a missing or
  // unreadable PNG is compared.
  ASSERT_EQ(reference.size(), 1024u * 1024u * 4u);
  auto decoded = ai::decodeIconImageData(ai::embeddedIconImageData());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(bytesOf(*decoded), reference);
  EXPECT_TRUE(ai::isShaped(*decoded));
  // Shaped, it only goes to linear light and back.
  auto icon = ai::buildDockIcon(ai::embeddedIconImageData());
  ASSERT_TRUE(icon);
  int worst = 0;
  for (size_t i = 0; i < reference.size(); ++i)
    worst = std::max(worst, std::abs(int(icon->bytes.data()[i]) - reference[i]));
  // Going to linear light and back involves rounding, so one step of difference is allowed in each
  // byte.
  EXPECT_LE(worst, 1);
}

TEST(AppIconShape, ShapedMeansAllFourCornersTransparent) {
  struct Case {
    // All four corners are made transparent first, then this one pixel gets the given alpha. An
    // alpha of 1 in a single corner is enough to make the image unshaped, while an opaque pixel at
    // (1, 1), just inside the corner, changes nothing.
    uint32_t x, y;
    uint8_t alpha;
    bool shaped;
  } cases[] = {
      {0, 0, 0, true},     {0, 0, 1, false},       {1023, 0, 1, false},
      {0, 1023, 1, false}, {1023, 1023, 1, false}, {1, 1, 255, true},
  };
  for (const Case& c : cases) {
    vorlin::test::IconPixels pixels = vorlin::test::uniformIconPixels(200, 100, 50, 255);
    for (uint32_t x : {0u, 1023u}) {
      for (uint32_t y : {0u, 1023u}) pixels[(size_t(y) * 1024 + x) * 4 + 3] = 0;
    }
    pixels[(size_t(c.y) * 1024 + c.x) * 4 + 3] = c.alpha;
    auto decoded = ai::decodeIconImageData(vorlin::test::iconImageData(pixels));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(ai::isShaped(*decoded), c.shaped) << c.x << "," << c.y << " alpha " << int(c.alpha);
  }
}

TEST(AppIconColour, SrgbTableIsTheDecodingFunctionInF32) {
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    // The reference is worked out in double and rounded to f32 once, which is why exact equality
    // can be asked for. The curve changes branch between byte 10 (10 / 255 = 0.0392) and byte 11
    // (0.0431).
    const double v = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    EXPECT_EQ(ai::kSrgbToLinear[i], float(v)) << i;
  }
}

TEST(AppIconColour, Rgba8FromLinearExamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    // The input is linear with colour multiplied by alpha; the output is straight sRGB. In the
    // first row red is 0.5 / 0.5 = 1, giving 255, green is 0.25 / 0.5 = 0.5, giving 188, and alpha
    // is 0.5 x 255 + 0.5 = 128. In the second row alpha rounds to 0, and the colour becomes 0 with
    // it. An alpha of 1.5 is clamped before the division, since 0.5 still gives 188.
    float r, g, b, a;
    uint8_t out[4];
  } cases[] = {
      {0.5f, 0.25f, 0, 0.5f, {255, 188, 0, 128}},
      {0.3f, 0.3f, 0.3f, 0.00005f, {0, 0, 0, 0}},
      {0, 0, 0, 0, {0, 0, 0, 0}},
      {1, 1, 1, 1, {255, 255, 255, 255}},
      // Colour beyond its alpha and alpha beyond 1 are clamped.
      {2, -1, 0.5f, 1.5f, {255, 0, 188, 255}},
      {nan, 0.5f, 0.5f, 1, {0, 188, 188, 255}},
      {0.5f, 0.5f, 0.5f, nan, {0, 0, 0, 0}},
      // 0.002 is on the straight part of the curve (12.92 x 0.002 x 255 + 0.5
      // is 7.09), 0.0031308 as an f32 just past it; byte 128 begins between
      // the f32 0.2140411 and 0.2140412.
      {0.002f, 0.0031308f, 0.2140411f, 1, {7, 10, 127, 255}},
      {0.2140412f, 0.2140412f, 0.2140412f, 1, {128, 128, 128, 255}},
  };
  for (const Case& c : cases) {
    const ai::LinearImage image = linearImage(1, 1, [&](uint64_t, uint64_t, int k) {
      return k == 0 ? c.r : k == 1 ? c.g : k == 2 ? c.b : c.a;
    });
    auto bytes = ai::rgba8FromLinear(image);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->bytes.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(bytes->bytes.data()[k], c.out[k]) << c.r << " " << c.a << " component " << k;
  }
  // An image without pixels is a success with no bytes, not an error.
  auto empty = ai::rgba8FromLinear(ai::LinearImage{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->bytes.size(), 0u);
}

TEST(AppIconColour, EveryComponentGetsTheFormulasByte) {
  // Every 1021st f32 from 0 to 1, as fully opaque grey pixels.
  std::vector<float> values;
  // The bit patterns of non-negative floats sort like their values, so stepping the bits walks
  // upwards from 0 to 1 and samples small values densely. The step stops 976 short of 0x3F800000,
  // so 1.0 is added by hand.
  for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 1021) values.push_back(std::bit_cast<float>(bits));
  values.push_back(1.0f);
  const uint64_t n = values.size();
  const ai::LinearImage image =
      linearImage(n, 1, [&](uint64_t x, uint64_t, int k) { return k == 3 ? 1.0f : values[x]; });
  auto bytes = ai::rgba8FromLinear(image);
  ASSERT_TRUE(bytes);
  uint64_t wrong = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t expected = ai::srgbByteOf(values[i]);
    wrong += bytes->bytes.data()[i * 4] != expected ? 1 : 0;
    // Only the first four mismatches are printed; the rest are just counted, as there are over a
    // million values.
    if (bytes->bytes.data()[i * 4] != expected && wrong < 5) ADD_FAILURE() << values[i];
  }
  EXPECT_EQ(wrong, 0u);
  // And each byte is reached where the formula first reaches it.
  for (uint32_t k = 1; k < 256; ++k) {
    // A binary search over bit patterns finds the smallest f32 for which the formula gives at
    // least k. It relies on srgbByteOf never falling as its input rises.
    uint32_t lo = 0, hi = 0x3F800000u;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (ai::srgbByteOf(std::bit_cast<float>(mid)) >= k)
        hi = mid;
      else
        lo = mid + 1;
    }
    const ai::LinearImage edge = linearImage(2, 1, [&](uint64_t x, uint64_t, int c) {
      // Pixel 0 is the float just below the threshold and pixel 1 the threshold itself, so the
      // byte must change from k - 1 to k exactly there. The subtraction cannot wrap, because 0
      // gives byte 0 and so lo is above 0 for every k tested.
      return c == 3 ? 1.0f : std::bit_cast<float>(lo - uint32_t(x == 0 ? 1 : 0));
    });
    auto b = ai::rgba8FromLinear(edge);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->bytes.data()[0], k - 1) << k;
    EXPECT_EQ(b->bytes.data()[4], k) << k;
  }
}

TEST(AppIconColour, SrgbBytesSurviveTheTripThroughLinearLight) {
  vorlin::test::IconPixels pixels = vorlin::test::texturedIconPixels(11);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Multiplying by an alpha of 0 wipes out the colour, so it can only come back as 0. The
    // expected pixels are changed to match.
    if (pixels[i + 3] == 0) pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
  }
  auto decoded = ai::decodeIconImageData(vorlin::test::iconImageData(pixels, 4));
  ASSERT_TRUE(decoded);
  auto linear = ai::linearFromRgba8(*decoded);
  ASSERT_TRUE(linear);
  auto back = ai::rgba8FromLinear(*linear);
  ASSERT_TRUE(back);
  int worst = 0;
  for (size_t i = 0; i < pixels.size(); ++i) worst = std::max(worst, std::abs(int(back->bytes.data()[i]) - pixels[i]));
  EXPECT_LE(worst, 1);
}

TEST(AppIconResample, SameSizeIsTheIdentity) {
  // Width and height differ, so swapping them anywhere would move values. The pattern also varies
  // by component, which exposes mixed-up channels.
  const ai::LinearImage source = linearImage(
      37, 23, [](uint64_t x, uint64_t y, int c) { return float((x * 31 + y * 17 + c * 7) % 101) / 101.0f; });
  auto out = ai::boxResample(source, 37, 23);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->floatCount(), source.floatCount());
  for (uint64_t i = 0; i < source.floatCount(); ++i) ASSERT_EQ(out->pixels.data()[i], source.pixels.data()[i]) << i;
}

TEST(AppIconResample, DownToTheBodyKeepsTheMeanColour) {
  const ai::LinearImage source = linearImage(1024, 1024, [](uint64_t x, uint64_t y, int c) {
    // Each colour component gets its own pattern and alpha stays at 1. Averaging by area must keep
    // the overall mean, so the totals are compared per component.
    return c == 3 ? 1.0f : float((x * (c + 3) + y * (7 - c) + ((x ^ y) & 15)) % 256) / 255.0f;
  });
  auto out = ai::boxResample(source, 824, 824);
  ASSERT_TRUE(out);
  for (int c = 0; c < 4; ++c) {
    double in = 0, resampled = 0;
    for (uint64_t i = 0; i < 1024 * 1024; ++i) in += source.pixels.data()[i * 4 + c];
    for (uint64_t i = 0; i < 824 * 824; ++i) resampled += out->pixels.data()[i * 4 + c];
    EXPECT_NEAR(resampled / (824.0 * 824.0), in / (1024.0 * 1024.0), 1e-4) << c;
  }
  // Each output pixel covers 1.2427 source pixels a side: the first one
  // takes source (0, 0) whole and a 0.2427 share of its neighbours.
  const double s = 1024.0 / 824.0, f = s - 1;
  // The weights are 1, f, f and f x f, or 1 + 0.2427 + 0.2427 + 0.0589 = 1.5443, which is s x s.
  // Dividing by that turns the weighted sum into a mean.
  double expected = 0;
  for (int k = 0; k < 2; ++k) {
    for (int l = 0; l < 2; ++l) expected += (k ? f : 1) * (l ? f : 1) * at(source, l, k, 0);
  }
  EXPECT_NEAR(at(*out, 0, 0, 0), expected / (s * s), 1e-6);
}

TEST(AppIconResample, UpAndUnevenScalesWeighByArea) {
  const ai::LinearImage two =
      linearImage(2, 2, [](uint64_t x, uint64_t y, int c) { return float(1 + x + 2 * y + 10 * c); });
  auto up = ai::boxResample(two, 4, 4);
  ASSERT_TRUE(up);
  for (uint64_t y = 0; y < 4; ++y) {
    // Doubling the size makes each output pixel fall wholly within one source pixel, for example x
    // = 3 within source 1, so the values are copied exactly without blending.
    for (uint64_t x = 0; x < 4; ++x) EXPECT_EQ(at(*up, x, y, 1), at(two, x / 2, y / 2, 1)) << x << "," << y;
  }
  // The source is 0, 3, 6 and each of the two output pixels covers 1.5 source pixels. They share
  // the middle one by halves, which gives 1.5 / 1.5 = 1 and 7.5 / 1.5 = 5.
  const ai::LinearImage three = linearImage(3, 1, [](uint64_t x, uint64_t, int) { return float(x * 3); });
  auto down = ai::boxResample(three, 2, 1);
  ASSERT_TRUE(down);
  EXPECT_FLOAT_EQ(at(*down, 0, 0, 0), (0 * 1.0f + 3 * 0.5f) / 1.5f);
  EXPECT_FLOAT_EQ(at(*down, 1, 0, 0), (3 * 0.5f + 6 * 1.0f) / 1.5f);
  // An empty source gives transparent pixels.
  auto fromNothing = ai::boxResample(ai::LinearImage{}, 3, 3);
  ASSERT_TRUE(fromNothing);
  for (uint64_t i = 0; i < fromNothing->floatCount(); ++i) EXPECT_EQ(fromNothing->pixels.data()[i], 0.0f);
}

TEST(AppIconResample, HugeSizesAreOutOfMemoryWithoutWrapping) {
  const ai::LinearImage source = linearImage(2, 2, [](uint64_t, uint64_t, int) { return 0.5f; });
  struct Case {
    // A pixel takes four floats, or 16 bytes, so 2^60 pixels need 2^64 bytes, which wraps to 0 in
    // 64 bits. In the second row the pixel count itself wraps, to 2^32, and would look like a
    // possible size. One pixel fewer than 2^60 needs 2^64 - 16 bytes, which still fits the
    // arithmetic, so there it is the allocation that fails.
    uint64_t w, h;
  } cases[] = {
      {uint64_t(1) << 32, uint64_t(1) << 32},  // the product wraps to 0
      {(uint64_t(1) << 32) + 1, uint64_t(1) << 32},
      {uint64_t(1) << 30, uint64_t(1) << 30},  // exactly 2^60
      {uint64_t(1) << 60, 1},
      {1, UINT64_MAX},
      {(uint64_t(1) << 60) - 1, 1},  // allowed, but no memory has that
  };
  for (const Case& c : cases) {
    const BlocksBalance balance;
    auto out = ai::boxResample(source, c.w, c.h);
    ASSERT_FALSE(out) << c.w << " x " << c.h;
    EXPECT_EQ(out.error(), ErrorName::OutOfMemory);
  }
}

TEST(AppIconMask, ShapeFiguresAt1024) {
  const ai::IconShape shape = ai::iconShape(1024);
  // The radius is 0.225 of the body, 824 x 0.225 = 185.4, and the literal is the f32 nearest to
  // that written out as a double.
  EXPECT_EQ(double(shape.radius), 185.39999389648438);
  EXPECT_EQ(shape.margin, 100.0f);
  EXPECT_EQ(shape.body, 824.0f);
  ai::OutlineBuilder outline{};
  ASSERT_TRUE(ai::iconOutline(1024, outline));
  // Move, four edges, four quarter circles of two cubics, close.
  EXPECT_EQ(outline.count, 14u);
}

TEST(AppIconMask, CoverageAt1024) {
  auto mask = ai::macosMaskCoverage(1024);
  ASSERT_TRUE(mask);
  const float* m = mask->values.data();
  auto v = [&](uint64_t x, uint64_t y) { return m[y * 1024 + x]; };
  EXPECT_EQ(v(0, 0), 0.0f);
  // This pixel is inside the body's square but outside the rounded corner, so it shows that the
  // corner is really cut away.
  EXPECT_EQ(v(100, 100), 0.0f);
  EXPECT_EQ(v(512, 512), 1.0f);
  for (uint64_t i = 0; i < 1024; ++i) {
    // The body covers pixels 100 to 923, so row 99, column 924, column 99 and row 924 are the
    // first ones outside it and must hold no coverage at all.
    ASSERT_EQ(v(i, 99), 0.0f) << i;
    ASSERT_EQ(v(924, i), 0.0f) << i;
    ASSERT_EQ(v(99, i), 0.0f) << i;
    ASSERT_EQ(v(i, 924), 0.0f) << i;
  }
  // The corners end at 100 + 185.4 = 285.4 and begin again at 924 - 185.4 = 738.6. Pixels 300 to
  // 723 therefore lie on the straight part of the edge, where coverage must be exactly 1.
  for (uint64_t i = 300; i < 724; ++i) {
    ASSERT_EQ(v(i, 100), 1.0f) << i;
    ASSERT_EQ(v(923, i), 1.0f) << i;
  }
  for (uint64_t i = 0; i < 1024 * 1024; ++i) ASSERT_TRUE(m[i] >= 0.0f && m[i] <= 1.0f) << i;
}

// Cairo's A8 coverage of `path`, filled with grey anti-aliasing.
std::vector<double> cairoCoverage(int side, std::span<const vorlin::commands::PathElement> path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, side, side);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  vorlin::test::cairoDrawPath(cr, path, false, vorlin::vector::FillRule::nonZero, {});
  // Cairo asks for a flush before the pixels are read directly. Its rows may be padded, so they
  // are stepped by the stride rather than by the side.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<double> out(size_t(side) * size_t(side));
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) out[size_t(y) * size_t(side) + size_t(x)] = data[y * stride + x] / 255.0;
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

// The outline with each cubic replaced by the straight pieces the
// rasteriser makes of it.
std::vector<vorlin::commands::PathElement> flattened(const ai::OutlineBuilder& outline) {
  using V = vorlin::commands::CanvasPathVerb;
  std::vector<vorlin::commands::PathElement> out;
  vorlin::commands::Point current{}, pieces[vorlin::vector::kMaxCurvePieces];
  for (uint64_t i = 0; i < outline.count; ++i) {
    const vorlin::commands::PathElement& e = outline.elements[i];
    if (e.verb != V::cubic_to) {
      out.push_back(e);
      // Moves and lines end at p0, and the next cubic starts from there. A close leaves the
      // current point as it is.
      if (e.verb != V::close) current = e.p0;
      continue;
    }
    const uint32_t n = vorlin::vector::flattenCubic(current, e.p0, e.p1, e.p2, 0.25f, pieces);
    for (uint32_t k = 0; k < n; ++k) out.push_back(vorlin::commands::PathElement{pieces[k], {}, {}, V::line_to});
    // The pieces are end points only, so the last one is where the curve ends and where the next
    // element begins.
    current = pieces[n - 1];
  }
  return out;
}

TEST(AppIconMask, AgreesWithCairo) {
  // Filling the same straight pieces, only the sampling differs (four
  // sub-scanlines against cairo's fifteen sub-rows): 0.13 per pixel. Cairo
  // flattening the arcs itself, at 0.1 pixel where the rasteriser takes
  // 0.25, moves the outline beside the arcs by up to a quarter pixel more.
  struct Case {
    // When false, cairo fills the pieces made by flattened; when true, it gets the cubics and
    // flattens them itself, which allows up to 0.38 per pixel.
    bool ownCurves;
    double pixelBound;
  } cases[] = {{false, 0.13}, {true, 0.13 + 0.25}};
  for (uint64_t size : {1024u, 256u, 57u}) {
    auto mask = ai::macosMaskCoverage(size);
    ASSERT_TRUE(mask);
    ai::OutlineBuilder outline{};
    ASSERT_TRUE(ai::iconOutline(size, outline));
    for (const Case& c : cases) {
      const std::vector<vorlin::commands::PathElement> flat = flattened(outline);
      const std::vector<double> theirs = c.ownCurves
                                             ? cairoCoverage(int(size), std::span(outline.elements, outline.count))
                                             : cairoCoverage(int(size), flat);
      double worst = 0, ours = 0, total = 0;
      for (size_t i = 0; i < theirs.size(); ++i) {
        const double o = mask->values.data()[i];
        worst = std::max(worst, std::fabs(theirs[i] - o));
        ours += o;
        total += theirs[i];
      }
      EXPECT_LE(worst, c.pixelBound) << size << (c.ownCurves ? " cairo's curves" : " our pieces");
      // The bound on single pixels would let many small errors in one direction through. Comparing
      // the summed coverage to within half a percent catches a shape that is slightly too large or
      // too small.
      EXPECT_LE(std::fabs(ours - total) / total, 0.005) << size << (c.ownCurves ? " cairo's curves" : " our pieces");
    }
  }
}

TEST(AppIconMask, SizesAtTheLimits) {
  struct Case {
    // The mask holds one float per pixel, so 2^31 squared is 2^62 values and 2^64 bytes. Larger
    // sizes wrap earlier: 2^32 squared becomes 0, and UINT64_MAX squared becomes 1, which would
    // look like a tiny mask. Size 0 is valid and gives an empty one.
    uint64_t size;
    ErrorName error;  // success when 0
  } cases[] = {
      {0, ErrorName{}},
      {1, ErrorName{}},
      {2, ErrorName{}},
      // Past 8192 pixels across, the body is too wide for the sweep.
      {10240, ErrorName::VectorRasterTooWide},
      // s x s of 2^62 and more, however large s is: no product wraps.
      {uint64_t(1) << 31, ErrorName::OutOfMemory},
      {uint64_t(1) << 32, ErrorName::OutOfMemory},
      {(uint64_t(1) << 32) + 1, ErrorName::OutOfMemory},
      {UINT64_MAX, ErrorName::OutOfMemory},
  };
  for (const Case& c : cases) {
    const BlocksBalance balance;
    auto mask = ai::macosMaskCoverage(c.size);
    if (c.error == ErrorName{}) {
      ASSERT_TRUE(mask) << c.size;
      EXPECT_EQ(mask->size, c.size);
      EXPECT_EQ(mask->values.size(), c.size * c.size);
    } else {
      ASSERT_FALSE(mask) << c.size;
      EXPECT_EQ(mask.error(), c.error) << c.size;
    }
  }
}

TEST(AppIconBuild, OpaqueSquareIsConformedAndEveryBlockGoesBack) {
  const BlocksBalance balance;
  // The corners are opaque, so the image does not count as shaped, and the build has to shrink it
  // to the body and mask it.
  auto icon = ai::buildDockIcon(vorlin::test::iconImageData(vorlin::test::uniformIconPixels(40, 120, 200, 255), 2));
  ASSERT_TRUE(icon);
  auto alpha = [&](uint64_t x, uint64_t y) { return icon->bytes.data()[(y * 1024 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(100, 100), 0);
  EXPECT_EQ(alpha(512, 512), 255);
  // Pixels (512, 100) and (923, 512) are the first row and last column of the body. Their
  // neighbours at 99 and 924 must be transparent, which pins the edges to the pixel.
  EXPECT_EQ(alpha(512, 100), 255);
  EXPECT_EQ(alpha(923, 512), 255);
  EXPECT_EQ(alpha(512, 99), 0);
  EXPECT_EQ(alpha(924, 512), 0);
  // The colour stays the colour wherever the body covers.
  const uint8_t* mid = icon->bytes.data() + (512 * 1024 + 512) * 4;
  // Averaging a uniform colour changes nothing and full coverage keeps alpha at 255, so the
  // original bytes must come back exactly.
  EXPECT_EQ(std::vector<uint8_t>(mid, mid + 4), (std::vector<uint8_t>{40, 120, 200, 255}));
}

}  // namespace app_icon_test
