// The reference renderer's surface side: clearing, pass scale, the colour
// tables, the per-pixel blend, paint sampling and pixel-rect snapping.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/raster/reference.hpp"

namespace vorlin::reference {
namespace {

using commands::CanvasCommand;
using commands::GradientStop;
using commands::LinearGradient;

// Renders small command lists and single pixels with the reference renderer and compares the
// resulting bytes. The drawing tests own their pixels in a Canvas, plan a list into a pass, render
// it through the surface and read pixels back; where a test needs an unusual scissor, scale or
// clear, it changes the pass between planning and rendering. The blend tests skip the planner and
// compare the static blend functions with fixed bytes and with a second blend written out here.
// The rest call the colour tables, the paint sampling and the rect snapping directly. Alpha is
// straight, not premultiplied, throughout.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A surface over buffers the test owns.
struct Canvas {
  uint64_t width, height;
  std::vector<uint8_t> pixels;

  // Four bytes a pixel, rows without padding, all starting at 0, which is transparent black.
  Canvas(uint64_t w, uint64_t h) : width(w), height(h), pixels(w * h * 4, 0) {}

  // The surface refers to this Canvas's own buffer, so what is drawn shows in at(), and the Canvas
  // must outlive the surface.
  ReferenceRenderSurface surface() {
    ReferenceRenderSurface s;
    s.width = width;
    s.height = height;
    s.pixels = pixels;
    return s;
  }
  // There is no range check, so x and y must lie on the surface. On a canvas 32 wide, pixel (5, 5)
  // starts at byte (5 * 32 + 5) * 4 = 660.
  std::array<uint8_t, 4> at(uint64_t x, uint64_t y) const {
    const uint8_t* p = pixels.data() + (y * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  void fill(std::array<uint8_t, 4> v) {
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(pixels.data() + i, v.data(), 4);
  }
};

using Px = std::array<uint8_t, 4>;
constexpr Px kBlack{0, 0, 0, 255};
constexpr Color kOpaqueBlack{0, 0, 0, 1};

CanvasCommand fillRect(Rect r, Color c) {
  commands::FillRect f{};
  f.rect = r;
  f.paint = Paint::ofColor(c);
  return CanvasCommand::of(f);
}

// Plans `list` and renders it with a full clear (or as the planner left the
// pass, when `fullClear` is false).
Status renderList(Canvas& canvas, std::vector<CanvasCommand> list, Color clear = kOpaqueBlack, float scale = 1,
                  bool fullClear = true) {
  // The planner writes its commands here, so the vector has to live until the pass is rendered.
  // The extra element keeps it from being empty when the list is.
  std::vector<frame::CanvasRenderCommand> storage(list.size() + 1);
  auto pass = frame::planListPass(list, storage);
  EXPECT_TRUE(pass);
  // EXPECT_TRUE only records the failure and goes on, so the error is returned before pass is
  // used.
  if (!pass) return fail(pass.error());
  pass->scale = scale;
  pass->fullClear = fullClear;
  return canvas.surface().renderPass(*pass, clear);
}

TEST(ReferenceBlend, HalfTransparentWhiteOverOpaqueBlackIsSrgbMidByte) {
  Canvas c(32, 32);
  // 0.5 * 255 is 127.5, which rounds up to 128. The rect covers pixels 4 to 11, so 3 and 12 are
  // the nearest ones that must stay black.
  ASSERT_TRUE(renderList(c, {fillRect({4, 4, 8, 8}, {1, 1, 1, 0.5f})}));
  EXPECT_EQ(c.at(5, 5), (Px{128, 128, 128, 255}));
  EXPECT_EQ(c.at(3, 3), kBlack);
  EXPECT_EQ(c.at(12, 12), kBlack);
}

TEST(ReferenceBlend, FillRectPaintsWholePixelsItTouches) {
  Canvas c(32, 32);
  // The rect runs from 10.25 to 20.25 on x, so pixels 10 and 20 are only partly inside and are
  // still painted at full strength.
  ASSERT_TRUE(renderList(c, {fillRect({10.25f, 2, 10, 4}, {1, 1, 1, 1})}));
  EXPECT_EQ(c.at(9, 3), kBlack);
  for (uint64_t x = 10; x <= 20; ++x) EXPECT_EQ(c.at(x, 3), (Px{255, 255, 255, 255})) << x;
  EXPECT_EQ(c.at(21, 3), kBlack);
}

TEST(ReferenceBlend, ClearColourIsNotPremultiplied) {
  Canvas c(32, 32);
  // Red stays 255 beside an alpha of 128; multiplied by its alpha it would be 128 as well.
  ASSERT_TRUE(renderList(c, {}, Color{1, 0, 0, 0.5f}));
  for (uint64_t y : {0u, 17u, 31u}) {
    for (uint64_t x : {0u, 9u, 31u}) EXPECT_EQ(c.at(x, y), (Px{255, 0, 0, 128}));
  }
}

TEST(ReferenceBlend, FullClearCoversPixelsOutsideTheScissor) {
  Canvas c(32, 32);
  c.fill({9, 9, 9, 9});
  ASSERT_TRUE(renderList(c, {fillRect({2, 2, 4, 4}, {1, 1, 1, 1})}, Color{0, 0, 1, 1}));
  // This pixel is far from the rect drawn, so only the full clear can have turned it blue.
  EXPECT_EQ(c.at(30, 30), (Px{0, 0, 255, 255}));
  EXPECT_EQ(c.at(3, 3), (Px{255, 255, 255, 255}));
}

TEST(ReferenceBlend, ScissorClearTouchesOnlyItsSnappedRect) {
  Canvas c(32, 32);
  c.fill({9, 9, 9, 9});
  frame::CanvasRenderPass pass{};
  // The right edge is 2.5 + 4 = 6.5 and the bottom edge 3.25 + 2 = 5.25, and both grow outwards to
  // whole pixels.
  pass.scissor = OptionalRect{Rect{2.5f, 3.25f, 4, 2}, true};  // pixels 2..6 × 3..5
  ASSERT_TRUE(c.surface().renderPass(pass, Color{0, 1, 0, 1}));
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      const bool in = x >= 2 && x <= 6 && y >= 3 && y <= 5;
      EXPECT_EQ(c.at(x, y), in ? (Px{0, 255, 0, 255}) : (Px{9, 9, 9, 9})) << x << "," << y;
    }
  }
}

TEST(ReferenceBlend, ScissorOfZeroWidthClearsAndDrawsNothing) {
  Canvas c(32, 32);
  c.fill({9, 9, 9, 9});
  const std::vector<uint8_t> before = c.pixels;
  const CanvasCommand list[] = {fillRect({0, 0, 32, 32}, {1, 1, 1, 1})};
  frame::CanvasRenderCommand storage[1];
  auto pass = frame::planListPass(list, storage);
  ASSERT_TRUE(pass);
  // The scissor is set but has no width, which is not the same as having none: it must stop both
  // the clear and a rect that would cover the whole surface.
  pass->scissor = OptionalRect{Rect{4, 4, 0, 10}, true};
  EXPECT_TRUE(c.surface().renderPass(*pass, Color{1, 0, 0, 1}));
  EXPECT_EQ(c.pixels, before);
}

TEST(ReferenceBlend, WithoutScissorOrFullClearTheBufferIsUntouched) {
  Canvas c(32, 32);
  c.fill({1, 2, 3, 4});
  const std::vector<uint8_t> before = c.pixels;
  const CanvasCommand list[] = {fillRect({0, 0, 32, 32}, {1, 1, 1, 1})};
  frame::CanvasRenderCommand storage[1];
  auto pass = frame::planListPass(list, storage);
  ASSERT_TRUE(pass);
  // A scissor that is not set does not mean the whole surface. Without a full clear there is then
  // no area to work on, and the commands are skipped too.
  pass->scissor = OptionalRect{};
  pass->fullClear = false;
  EXPECT_TRUE(c.surface().renderPass(*pass, Color{1, 0, 0, 1}));
  EXPECT_EQ(c.pixels, before);
}

TEST(ReferenceBlend, UnusablePassScalesRenderAtScaleOne) {
  const std::vector<CanvasCommand> list = {fillRect({2, 3, 5, 4}, {1, 0.5f, 0, 1})};
  Canvas one(32, 32);
  ASSERT_TRUE(renderList(one, list));
  Canvas two(32, 32);
  ASSERT_TRUE(renderList(two, list, kOpaqueBlack, 2));
  // Scale 2 has to make a difference first; if the scale were ignored, the loop below would pass
  // without showing anything.
  EXPECT_NE(one.pixels, two.pixels);
  EXPECT_EQ(two.at(12, 12), (Px{255, 128, 0, 255}));  // (4..14) × (6..14) at scale 2
  for (float scale : {0.0f, -1.0f, kNaN, -kInf, kInf}) {
    Canvas c(32, 32);
    ASSERT_TRUE(renderList(c, list, kOpaqueBlack, scale));
    EXPECT_EQ(c.pixels, one.pixels) << scale;
  }
}

TEST(ReferenceBlend, RenderPassLeavesThePlannersPassAlone) {
  const CanvasCommand list[] = {fillRect({2, 3, 5, 4}, {1, 1, 1, 1})};
  frame::CanvasRenderCommand storage[1];
  auto pass = frame::planListPass(list, storage);
  ASSERT_TRUE(pass);
  pass->scale = 3;
  pass->fullClear = true;
  // Kept to show that scaling works on a copy. If the renderer scaled the planner's bounds in
  // place, rendering the same pass again would scale them twice.
  const Rect before = storage[0].bounds;
  Canvas c(32, 32);
  ASSERT_TRUE(c.surface().renderPass(*pass, kOpaqueBlack));
  EXPECT_EQ(std::memcmp(&storage[0].bounds, &before, sizeof before), 0);
  // At scale 3 the rect covers 6 to 21 on x and 9 to 21 on y, so this pixel is inside; unscaled,
  // the rect would end at 7.
  EXPECT_EQ(c.at(20, 20), (Px{255, 255, 255, 255}));
}

TEST(ReferenceBlend, ZeroSizeSurfaceSucceedsWithoutDrawing) {
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{0, 0}, {0, 8}, {8, 0}}) {
    Canvas c(w, h);
    EXPECT_TRUE(renderList(c, {fillRect({0, 0, 4, 4}, {1, 1, 1, 1})}));
  }
}

// A pixel span shorter than the surface is refused before anything is
// written, by the pass and by a single command.
TEST(ReferenceBlend, PixelSpanShorterThanTheSurfaceIsRefused) {
  Canvas c(8, 8);
  c.fill({1, 2, 3, 4});
  ReferenceRenderSurface s = c.surface();
  // The surface needs 8 * 8 * 4 = 256 bytes and gets 255.
  s.pixels = s.pixels.first(8 * 8 * 4 - 1);
  std::vector<CanvasCommand> list = {fillRect({0, 0, 8, 8}, {1, 1, 1, 1})};
  frame::CanvasRenderCommand storage[2];
  auto pass = frame::planListPass(list, storage);
  ASSERT_TRUE(pass);
  pass->fullClear = true;
  const Status drawn = s.renderPass(*pass, kOpaqueBlack);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error(), ErrorName::ReferenceRenderSurfaceTooSmall);
  const Status one = s.renderCommand(storage[0], {});
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(), ErrorName::ReferenceRenderSurfaceTooSmall);
  EXPECT_EQ(c.at(0, 0), (Px{1, 2, 3, 4}));
  // Sizes whose byte count overflows never fit.
  s.width = s.height = uint64_t(1) << 32;
  // 2^32 times 2^32 is 2^64, which wraps to 0 in 64 bits, and 0 bytes would fit in a span of any
  // length. The check must notice the overflow rather than compare the wrapped product.
  EXPECT_FALSE(s.fitsPixels());
}

// --- blendPixelCoverage.

struct BlendCase {
  const char* name;
  Px dest;
  Color color;
  bool disableLinear;
  float coverage, opacity;
  Px expected;
};

TEST(ReferenceBlend, BlendPixelCoverageCases) {
  // Half white over black is 0.5 in linear light, which encodes to about 0.735 and so to 188,
  // while the same mix done on sRGB values gives 128. Half coverage with half opacity is an alpha
  // of 0.25, hence 63.75 and 64. Over a transparent pixel the backdrop has no weight, so red stays
  // 255 and the coverage shows only in the alpha.
  const BlendCase cases[] = {
      // Opaque paint on a partly covered pixel mixes in linear light.
      {"half coverage white over black", {0, 0, 0, 255}, {1, 1, 1, 1}, false, 0.5f, 1, {188, 188, 188, 255}},
      {"half coverage, linear switched off", {0, 0, 0, 255}, {1, 1, 1, 1}, true, 0.5f, 1, {128, 128, 128, 255}},
      // Full coverage or any translucency is ordinary sRGB source-over.
      {"full coverage", {0, 0, 0, 255}, {1, 1, 1, 1}, false, 1, 1, {255, 255, 255, 255}},
      {"half alpha", {0, 0, 0, 255}, {1, 1, 1, 0.5f}, false, 1, 1, {128, 128, 128, 255}},
      {"half opacity", {0, 0, 0, 255}, {1, 1, 1, 1}, false, 1, 0.5f, {128, 128, 128, 255}},
      {"half coverage and half opacity", {0, 0, 0, 255}, {1, 1, 1, 1}, false, 0.5f, 0.5f, {64, 64, 64, 255}},
      {"alpha 0 over alpha 0", {10, 20, 30, 0}, {1, 1, 1, 0}, false, 1, 1, {0, 0, 0, 0}},
      {"coverage 0 over alpha 0", {10, 20, 30, 0}, {1, 1, 1, 1}, false, 0, 1, {0, 0, 0, 0}},
      {"opaque over transparent, half coverage", {0, 0, 0, 0}, {1, 0, 0, 1}, false, 0.5f, 1, {255, 0, 0, 128}},
      {"coverage above 1 clamps", {0, 0, 0, 255}, {0, 1, 0, 1}, false, 7, 1, {0, 255, 0, 255}},
      {"NaN coverage paints nothing", {5, 6, 7, 255}, {1, 1, 1, 1}, false, kNaN, 1, {5, 6, 7, 255}},
      {"NaN alpha paints nothing", {5, 6, 7, 255}, {1, 1, 1, kNaN}, false, 1, 1, {5, 6, 7, 255}},
      {"channels clamp", {0, 0, 0, 255}, {2, -1, kNaN, 1}, false, 1, 1, {255, 0, 0, 255}},
  };
  for (const BlendCase& c : cases) {
    // The image is 3 by 2 with 77 in each byte. The target (2, 1) is pixel 1 * 3 + 2 = 5, so a
    // changed byte with i / 4 other than 5 belongs to a neighbour.
    std::vector<uint8_t> px(3 * 2 * 4, 77);
    std::memcpy(px.data() + (1 * 3 + 2) * 4, c.dest.data(), 4);
    ReferenceRenderSurface::blendPixelCoverage(3, px, 2, 1, c.color, c.disableLinear, c.coverage, c.opacity);
    Px got;
    std::memcpy(got.data(), px.data() + (1 * 3 + 2) * 4, 4);
    EXPECT_EQ(got, c.expected) << c.name;
    for (size_t i = 0; i < px.size(); ++i) {
      if (i / 4 != 5) {
        EXPECT_EQ(px[i], 77) << c.name << " wrote byte " << i;
      }
    }
  }
}

// --- Colour tables.

float expectedToLinear(int i) {
  // The sRGB decoding curve is a straight line near black and a power above it. Byte 10 is 0.0392
  // and takes the line; byte 11 is 0.0431 and takes the power.
  const float c = float(i) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
// The encoding curve over 4096 even steps from 0 to 1. The exponent is the literal 0.416667f and
// not 1 / 2.4f: the table is compared for exact equality, and the two floats differ.
float expectedToSrgb(int i) {
  const float c = float(i) / 4095.0f;
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 0.416667f) - 0.055f;
}

// The blend written out plainly, with the library's rounding: the oracle the
// renderer's lane, table and run forms must match byte for byte.
uint8_t libraryColorByte(float c) {
  // Comparisons with NaN are false, so asking c > 0 first sends NaN to 0 instead of passing it on
  // to lround.
  const float v = c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;
  return uint8_t(std::lround(v * 255.0f));
}
// The backdrop weighs da * (1 - sa) and the colour sa, and dividing by outA turns the sum back
// into straight colour. Red at sa 0.5 over a transparent pixel gives 0.5 / 0.5 = 1, so byte 255
// with alpha 128. color.a is not read here; the caller has to work it into sa.
void writtenOutSourceOver(uint8_t* d, Color color, float sa) {
  auto clamp = [](float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; };
  const float da = float(d[3]) / 255.0f;
  const float outA = sa + da * (1 - sa);
  // With no alpha left the division below would be by zero. All four bytes become 0, so colour
  // stored under a transparent pixel, such as {10, 20, 30, 0}, is dropped.
  if (!(outA > 0)) {
    std::memset(d, 0, 4);
    return;
  }
  const float src[3] = {clamp(color.r), clamp(color.g), clamp(color.b)};
  for (int i = 0; i < 3; ++i) d[i] = libraryColorByte((float(d[i]) / 255.0f * da * (1 - sa) + src[i] * sa) / outA);
  d[3] = libraryColorByte(outA);
}
// Chooses between two mixes: linear light for an opaque paint on a partly covered pixel, and plain
// source-over for the rest.
void writtenOutBlend(uint8_t* d, Color color, bool disableLinear, float coverage, float opacity) {
  auto clamp = [](float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; };
  const float cov = clamp(coverage), op = clamp(opacity), ca = clamp(color.a);
  // op and ca are clamped, so their product reaches 1 only when both are 1. A NaN coverage has
  // become 0 and fails cov > 0; it goes on to source-over with alpha 0, which leaves an opaque
  // pixel as it was.
  if (!disableLinear && cov > 0 && cov < 1 && op * ca >= 1) {
    const float da = float(d[3]) / 255.0f;
    const float w = (1 - cov) * da;
    const float outA = cov + w;
    const float src[3] = {color.r, color.g, color.b};
    for (int i = 0; i < 3; ++i) {
      // The paint's channel is rounded to a byte before it is decoded, and the mix is then encoded
      // through the nearest of 4096 table steps. Both roundings belong to the expected result;
      // computing the curve exactly could give another byte.
      const float v = (expectedToLinear(libraryColorByte(src[i])) * cov + expectedToLinear(d[i]) * w) / outA;
      d[i] = libraryColorByte(linearToSrgbTable()[std::lround(clamp(v) * 4095.0f)]);
    }
    d[3] = libraryColorByte(outA);
    return;
  }
  // color.a goes into the product unclamped and only the product is clamped, so a NaN alpha ends
  // as 0 and paints nothing.
  writtenOutSourceOver(d, color, clamp(op * cov * color.a));
}

// Random backdrops (opaque, translucent, transparent; uniform stretches and
// noise), colours, coverages and opacities: one pixel at a time, a run at a
// time and a kept run blend across several runs all give the written-out
// blend's bytes.
TEST(ReferenceBlend, PixelRunAndKeptBlendsGiveTheWrittenOutBytes) {
  // The fixed seed and the generator written out here give the same trials in each run, so a trial
  // number in a failure message can be reproduced.
  uint64_t seed = 0x5eed1234;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of a generator of this kind repeat after short
    // periods.
    return uint32_t(seed >> 33);
  };
  auto unit = [&] { return float(next() % 100001) / 100000.0f; };
  auto pick = [&](std::initializer_list<float> special) {
    // Three more slots than special values lead to a random number, so a list of four gives a
    // special value in four draws of seven. Repeating a value in the list makes it more frequent.
    const uint32_t k = next() % (uint32_t(special.size()) + 3);
    return k < special.size() ? special.begin()[k] : unit();
  };
  constexpr size_t kRun = 40;
  uint64_t compared = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const Color color{pick({0, 1, 1.5f, -0.25f}), pick({0, 1}), pick({0, 1, kNaN}), pick({0, 1, 1, 1, 0.5f})};
    const bool disableLinear = next() % 4 == 0;
    const float coverage = pick({0, 1, 0.25f, 0.5f, 0.75f, 1, 1});
    const float opacity = pick({1, 1, 0, 0.5f});
    // Backdrop: stretches of one pixel and single noisy pixels.
    std::array<uint8_t, kRun * 4> backdrop{};
    for (size_t i = 0; i < kRun;) {
      uint8_t px[4] = {uint8_t(next()), uint8_t(next()), uint8_t(next()), uint8_t(next())};
      const uint32_t alphaKind = next() % 4;
      // About half the backdrop pixels are opaque, a quarter have alpha 0 over random colour
      // bytes, and a quarter have a random alpha.
      px[3] = alphaKind < 2 ? 255 : (alphaKind == 2 ? 0 : px[3]);
      const size_t stretch = next() % 3 == 0 ? 1 + next() % 12 : 1;
      for (size_t k = 0; k < stretch && i < kRun; ++k, ++i) std::memcpy(&backdrop[i * 4], px, 4);
    }
    std::array<uint8_t, kRun* 4> expected = backdrop;
    for (size_t i = 0; i < kRun; ++i) writtenOutBlend(&expected[i * 4], color, disableLinear, coverage, opacity);

    std::array<uint8_t, kRun* 4> pixelwise = backdrop;
    for (size_t i = 0; i < kRun; ++i) {
      ReferenceRenderSurface::blendCoverage(&pixelwise[i * 4], color, disableLinear, coverage, opacity);
    }
    std::array<uint8_t, kRun* 4> run = backdrop;
    ReferenceRenderSurface::blendRunCoverage(run.data(), kRun, color, disableLinear, coverage, opacity);
    std::array<uint8_t, kRun* 4> kept = backdrop;
    SolidRunBlend blend(color, disableLinear, coverage, opacity);
    // Pieces of 7 split the 40 pixels into five of 7 and one of 5. The same object blends them
    // all, so what it keeps from one piece must not change the bytes of the next.
    for (size_t from = 0; from < kRun; from += 7) blend.blend(&kept[from * 4], std::min<size_t>(7, kRun - from));
    ASSERT_EQ(pixelwise, expected) << "trial " << trial;
    ASSERT_EQ(run, expected) << "trial " << trial;
    ASSERT_EQ(kept, expected) << "trial " << trial;

    // sourceOver at the alpha the blend would use, one by one and as a run.
    const float sa = unit();
    std::array<uint8_t, kRun* 4> over = backdrop, overRun = backdrop, overExpected = backdrop;
    for (size_t i = 0; i < kRun; ++i) {
      sourceOver(&over[i * 4], color, sa);
      writtenOutSourceOver(&overExpected[i * 4], color, sa);
    }
    sourceOverRun(overRun.data(), kRun, color, sa);
    ASSERT_EQ(over, overExpected) << "trial " << trial;
    ASSERT_EQ(overRun, overExpected) << "trial " << trial;
    compared += 5 * kRun;
  }
  // Each trial adds 5 * 40 = 200, so 4000 trials give 800000. The check fails if the loop is cut
  // down so far that it compares little.
  EXPECT_GT(compared, 100000u);
}

TEST(ReferenceBlend, ColourTablesFollowTheSrgbCurves) {
  const float* lin = srgbToLinearByteTable();
  const float* srgb = linearToSrgbTable();
  // EXPECT_EQ on floats allows no tolerance, so the tables have to be computed by the same float
  // formulas as the helpers above.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(lin[i], expectedToLinear(i)) << i;
  for (int i = 0; i < 4096; ++i) EXPECT_EQ(srgb[i], expectedToSrgb(i)) << i;
  EXPECT_EQ(lin[0], 0.0f);
  EXPECT_NEAR(lin[255], 1.0f, 1e-6f);
  EXPECT_NEAR(srgb[4095], 1.0f, 1e-5f);
}

TEST(ReferenceBlend, ColourTablesFilledFromSeveralThreadsAgree) {
  constexpr int kThreads = 8;
  // Each thread counts itself in and spins until all eight have arrived, so their first uses of
  // the tables come as close together as possible.
  std::atomic<int> ready{0};
  // Both outer vectors get their size before the threads start and keep it, so each thread can
  // write its own slot t without a lock. They are read only after the joins.
  std::vector<std::vector<float>> seen(kThreads);
  std::vector<std::array<uint8_t, 4>> blended(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      // Half the threads reach the tables through a blend, half directly.
      std::array<uint8_t, 4> px{0, 0, 0, 255};
      if (t % 2 == 0) {
        ReferenceRenderSurface::blendPixelCoverage(1, px, 0, 0, Color{1, 1, 1, 1}, false, 0.5f, 1);
      }
      const float* lin = srgbToLinearByteTable();
      const float* srgb = linearToSrgbTable();
      if (t % 2 != 0) ReferenceRenderSurface::blendPixelCoverage(1, px, 0, 0, Color{1, 1, 1, 1}, false, 0.5f, 1);
      seen[t].assign(lin, lin + 256);
      seen[t].insert(seen[t].end(), srgb, srgb + 4096);
      blended[t] = px;
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), 256u + 4096u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(seen[t][i], expectedToLinear(i)) << t << ":" << i;
    for (int i = 0; i < 4096; ++i) EXPECT_EQ(seen[t][256 + i], expectedToSrgb(i)) << t << ":" << i;
    EXPECT_EQ(blended[t], (Px{188, 188, 188, 255}));
  }
}

// --- Paint sampling.

TEST(ReferenceBlend, SolidPaintSamplesUnchanged) {
  // The channels above 1 and below 0 must come back as they are: sampling does not clamp.
  const Color c{0.2f, 1.5f, -3, 0.25f};
  const Color got = referenceSampleFill(Paint::ofColor(c), commands::kIdentity, 100, -4);
  EXPECT_EQ(got.r, c.r);
  EXPECT_EQ(got.g, c.g);
  EXPECT_EQ(got.b, c.b);
  EXPECT_EQ(got.a, c.a);
}

Paint gradient(const GradientStop* stops, uint64_t n, Point start, Point end) {
  return Paint::ofGradient(LinearGradient{stops, n, start, end});
}

TEST(ReferenceBlend, GradientSampling) {
  const GradientStop stops[] = {{0.25f, {1, 0, 0, 1}}, {0.75f, {0, 0, 1, 0}}};
  const Paint p = gradient(stops, 2, {0, 0}, {100, 0});
  // The gradient runs along x from 0 to 100, so x is the position in percent, and y has no effect
  // on it.
  auto at = [&](float x) { return referenceSampleFill(p, commands::kIdentity, x, 7); };
  // Before the first stop and past the last: the end colours.
  EXPECT_EQ(at(-50).r, 1.0f);
  EXPECT_EQ(at(10).a, 1.0f);
  EXPECT_EQ(at(90).b, 1.0f);
  EXPECT_EQ(at(500).a, 0.0f);
  // Half way: channels mixed in linear light, alpha straight.
  const Color mid = at(50);
  // Position 0.5 is half way between the stops at 0.25 and 0.75, so red and blue are each 0.5 in
  // linear light, which encodes to about 0.7354. A mix of the sRGB values would give 0.5.
  EXPECT_NEAR(mid.r, linearToSrgb(0.5f), 1e-5f);
  EXPECT_NEAR(mid.b, linearToSrgb(0.5f), 1e-5f);
  EXPECT_NEAR(mid.r, 0.7354f, 1e-3f);
  EXPECT_NEAR(mid.a, 0.5f, 1e-6f);
  // The transform moves the gradient's points.
  const Affine shift{1, 0, 0, 1, 1000, 0};
  // Moved by 1000, x 1010 is position 0.1, before the first stop. Without the shift it would lie
  // past the last stop and have alpha 0.
  EXPECT_EQ(referenceSampleFill(p, shift, 1010, 0).a, 1.0f);
  EXPECT_EQ(referenceSampleFill(p, shift, 1090, 0).a, 0.0f);
}

TEST(ReferenceBlend, GradientWithoutStopsOrWithOneStop) {
  // The count says 5 but the pointer is null, so the sampler must not go by the count alone. The
  // result is transparent black.
  const Paint none = gradient(nullptr, 5, {0, 0}, {10, 0});
  const Color t = referenceSampleFill(none, commands::kIdentity, 3, 3);
  EXPECT_EQ(t.r + t.g + t.b + t.a, 0.0f);
  const GradientStop one[] = {{0.9f, {0.1f, 0.2f, 0.3f, 0.4f}}};
  // x 100 is position 10, far past the end, and the single stop at 0.9 gives its colour there too.
  const Color c = referenceSampleFill(gradient(one, 1, {0, 0}, {10, 0}), commands::kIdentity, 100, 3);
  EXPECT_EQ(c.g, 0.2f);
}

TEST(ReferenceBlend, CoincidentGradientEndsPaintTheColourAtZero) {
  const GradientStop stops[] = {{-0.5f, {0, 0, 0, 1}}, {0.5f, {1, 1, 1, 1}}, {1, {1, 0, 0, 1}}};
  // Start and end coincide, so the length is 0 and no position can be found by dividing by it.
  // Position 0 is used instead; it lies half way between the black and the white stop, so its
  // colour is not that of a single stop and cannot be mistaken for one.
  const Paint p = gradient(stops, 3, {5, 5}, {5, 5});
  const Color atZero = referenceSampleFill(gradient(stops, 3, {0, 0}, {1, 0}), commands::kIdentity, 0, 0);
  for (Point q : {Point{0, 0}, Point{5, 5}, Point{-100, 40}, Point{1e30f, 3}}) {
    const Color c = referenceSampleFill(p, commands::kIdentity, q.x, q.y);
    EXPECT_EQ(c.r, atZero.r);
    EXPECT_EQ(c.g, atZero.g);
    EXPECT_EQ(c.a, atZero.a);
  }
  // Drawn: every pixel the same.
  Canvas canvas(8, 8);
  commands::FillRect f{};
  f.rect = {0, 0, 8, 8};
  f.paint = p;
  ASSERT_TRUE(renderList(canvas, {CanvasCommand::of(f)}));
  for (uint64_t y = 0; y < 8; ++y) {
    for (uint64_t x = 0; x < 8; ++x) EXPECT_EQ(canvas.at(x, y), canvas.at(0, 0));
  }
}

// --- Pixel rects.

struct PixelRectCase {
  const char* name;
  Rect rect;
  uint64_t w, h;
  // No value means there is nothing to paint; a rect that is present has a size above 0 in the
  // rows below.
  std::optional<PixelRect> expected;
};

TEST(ReferenceBlend, PixelRectCases) {
  // Edges of this size are far outside the range of 64-bit integers, where converting a float is
  // undefined, so they have to be limited to the surface before they become pixel numbers.
  const float big = 1e30f;
  // In the second row x runs from 1.5 to 2.5 and grows to 1 to 3, so the width is 2 and not 1. In
  // the third, 4 - 3 = 1 becomes the left edge and 4 the right one. In the fourth, -5 to 95 is cut
  // to 0 to 10 on x and 0 to 8 on y.
  const PixelRectCase cases[] = {
      {"whole pixels", {1, 2, 3, 4}, 10, 10, PixelRect{1, 2, 3, 4}},
      {"fractions grow outwards", {1.5f, 2.25f, 1, 1}, 10, 10, PixelRect{1, 2, 2, 2}},
      {"negative sizes flip", {4, 6, -3, -4}, 10, 10, PixelRect{1, 2, 3, 4}},
      {"clipped to the surface", {-5, -5, 100, 100}, 10, 8, PixelRect{0, 0, 10, 8}},
      {"zero width", {1, 1, 0, 5}, 10, 10, std::nullopt},
      {"zero-size surface", {1, 1, 5, 5}, 0, 10, std::nullopt},
      {"outside", {20, 20, 5, 5}, 10, 10, std::nullopt},
      {"left of the surface", {-20, 0, 5, 5}, 10, 10, std::nullopt},
      {"huge", {-big, -big, 2 * big, 2 * big}, 10, 10, PixelRect{0, 0, 10, 10}},
      {"huge origin", {big, big, 1, 1}, 10, 10, std::nullopt},
      {"NaN origin counts as 0", {kNaN, kNaN, 3, 3}, 10, 10, std::nullopt},
      {"NaN size", {1, 1, kNaN, kNaN}, 10, 10, std::nullopt},
      {"infinite", {-kInf, 0, kInf, 3}, 10, 10, std::nullopt},
  };
  for (const PixelRectCase& c : cases) {
    EXPECT_EQ(referencePixelRect(c.rect, c.w, c.h), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vorlin::reference
