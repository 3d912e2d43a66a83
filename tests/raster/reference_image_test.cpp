/*
 * Pins how the reference rasterizer samples and draws images, and how its memo of scaled images
 * behaves. Sampling is checked directly against known texels and against a second bilinear mix in
 * double precision. Drawing goes through a canvas helper that owns the pixel buffer, plans a
 * command list into one pass and renders it, so tests read the result back from the same buffer.
 * Memo tests draw the same list with and without a memo, demand identical bytes, and read the
 * memo's counters to learn which path was taken. The images handed to a canvas are views into
 * buffers owned elsewhere, so the owning objects must outlive each render. Memos are emptied by an
 * explicit release, which the counting allocator checks byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame_plan.hpp"
#include "vorlin/draw/render_fingerprints.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/raster/reference_memo.hpp"

namespace vorlin::test::reference_image_test {

using vorlin::ErrorName;
using vorlin::commands::Affine;
using vorlin::commands::CanvasCommand;
using vorlin::commands::Color;
using vorlin::commands::CornerRadii;
using vorlin::commands::DrawImage;
using vorlin::commands::ImageFit;
using vorlin::commands::ImageSampling;
using vorlin::commands::kIdentity;
using vorlin::commands::OptionalRect;
using vorlin::commands::Rect;
using vorlin::reference::ReferenceImageResource;
using vorlin::reference::ReferenceRenderSurface;
using vorlin::reference::referenceSampleImage;
using vorlin::reference::Rgba8;
using vorlin::reference_memo::MemoAllocator;
using vorlin::reference_memo::ReferenceRenderMemo;
using vorlin::reference_memo::ReferenceScaledImageKey;

// A NaN fails every ordered comparison, so a clamp or an emptiness test written with less-than or
// greater-than can let it through. The cases using this constant pin what happens then.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An image kept with its pixels.
struct Image {
  // The resource points into this vector. Moving an Image keeps the heap buffer and so the
  // pointer, but a copy's resource would still point at the source's buffer, so pass these by
  // reference or move them.
  std::vector<uint8_t> bytes;
  ReferenceImageResource resource;

  Image(uint64_t id, uint64_t w, uint64_t h, std::vector<uint8_t> px) : bytes(std::move(px)) {
    resource.imageId = id;
    resource.width = w;
    resource.height = h;
    // Taken from the member, not from px, which the initializer list has already moved from. The
    // address stays good as long as bytes is not resized.
    resource.pixels = bytes.data();
    resource.pixelLength = bytes.size();
  }
};

// w × h pixels whose bytes follow a pattern, with alpha varying too.
Image patterned(uint64_t id, uint64_t w, uint64_t h) {
  std::vector<uint8_t> px(w * h * 4);
  for (uint64_t i = 0; i < w * h; ++i) {
    // The cast wraps modulo 256, which makes neighbouring texels differ strongly: for i = 7 the
    // sum is 270 and the byte 14. A sample taken from the wrong column or row therefore shows up
    // in the colour.
    px[i * 4 + 0] = uint8_t(i * 37 + 11);
    px[i * 4 + 1] = uint8_t(i * 91 + 200);
    px[i * 4 + 2] = uint8_t(i * 13);
    // The test for 5 comes first, so pixel 0 and pixel 15 are clear although both are multiples of
    // 3. Pixels 3, 6 and 9 get 128, and pixels 1, 2 and 4 get 255. Clear texels keep non-zero
    // colour bytes, which exposes a mix that forgets to weight colour by alpha.
    px[i * 4 + 3] = uint8_t(i % 5 == 0 ? 0 : (i % 3 == 0 ? 128 : 255));
  }
  return Image(id, w, h, std::move(px));
}

// Appends the same four bytes once per pixel. With a single texel every sample clamps to it, so a
// test can judge coverage and blending apart from filtering.
Image solid(uint64_t id, uint64_t w, uint64_t h, Rgba8 c) {
  std::vector<uint8_t> px;
  for (uint64_t i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
  return Image(id, w, h, std::move(px));
}

// Builds a fully opaque draw command. Radii and source keep their defaults, so tests that need
// corners or a part of the image set those fields on the returned value.
DrawImage image(uint64_t id, Rect dest, ImageFit fit = ImageFit::stretch,
                ImageSampling sampling = ImageSampling::linear) {
  DrawImage d{};
  d.imageId = id;
  d.dest = dest;
  d.opacity = 1;
  d.fit = fit;
  d.sampling = sampling;
  return d;
}

// A surface with its pixels, its images and maybe a memo.
struct Canvas {
  // Copying a Canvas copies its pixel vector, so a copy taken before rendering serves as the
  // snapshot to compare with. The images and the memo are only referred to, and a copy shares
  // them.
  uint64_t width, height;
  std::vector<uint8_t> pixels;
  std::vector<ReferenceImageResource> images;
  ReferenceRenderMemo* memo = nullptr;
  // Translucent, so that the blend's alpha arithmetic shows.
  Color clear{0.2f, 0.4f, 0.6f, 0.7f};

  // The default member initializer of clear has run by the time the body starts, so a new canvas
  // already holds the background bytes and a pixel that no command touches compares equal before
  // and after a pass.
  Canvas(uint64_t w, uint64_t h) : width(w), height(h), pixels(w * h * 4) { setBackground(clear); }

  // What every pass clears to; the pixels start as it.
  void setBackground(Color c) {
    // Stored as well as written, since render passes it to the pass as the clear colour. Setting
    // only the pixels would lose the change at the next full clear.
    clear = c;
    // Converted with the rasterizer's own colorByte, so these bytes agree with what the pass
    // clears to. Tests that expect an untouched canvas rely on that agreement.
    const uint8_t b[4] = {vorlin::reference::colorByte(c.r), vorlin::reference::colorByte(c.g),
                          vorlin::reference::colorByte(c.b), vorlin::reference::colorByte(c.a)};
    for (uint64_t i = 0; i < pixels.size(); ++i) pixels[i] = b[i % 4];
  }

  // Built afresh for each render, so changes to images or memo between renders take effect. The
  // surface writes into this canvas's own pixel vector, which is how at and rgba see the outcome.
  ReferenceRenderSurface surface() {
    ReferenceRenderSurface s;
    s.width = width;
    s.height = height;
    s.pixels = pixels;
    s.images = images;
    s.memo = memo;
    return s;
  }

  // Plans `list` and renders it as one pass over a fully cleared surface.
  vorlin::Status render(const std::vector<CanvasCommand>& list) {
    // Declared outside the planning call so that the planned commands live until renderPass is
    // done. The extra slot keeps the storage non-empty even for an empty list.
    std::vector<vorlin::frame::CanvasRenderCommand> storage(list.size() + 1);
    auto pass = vorlin::frame::planListPass(list, storage);
    EXPECT_TRUE(pass.has_value());
    // EXPECT_TRUE records a failure but lets the function go on, so this return is what prevents
    // reading a plan that does not exist.
    if (!pass) return vorlin::fail(pass.error());
    pass->fullClear = true;
    return surface().renderPass(*pass, clear);
  }

  // Rows are stored top to bottom with four bytes per pixel: on a 20-wide canvas pixel (7, 7)
  // starts at byte (7 × 20 + 7) × 4 = 588. Nothing is range-checked, so callers must stay inside
  // width and height.
  const uint8_t* at(uint64_t x, uint64_t y) const { return pixels.data() + (y * width + x) * 4; }
  Rgba8 rgba(uint64_t x, uint64_t y) const {
    const uint8_t* p = at(x, y);
    return Rgba8{p[0], p[1], p[2], p[3]};
  }
};

// Counts what the memo holds through its allocator; may refuse everything.
struct CountingAllocator {
  // live is the number of bytes handed out and not yet returned, while the other two count calls.
  // A test that ends with live at 0 has shown that the memo gave back every buffer with its right
  // size.
  uint64_t live = 0, allocations = 0, frees = 0;
  bool refuse = false;

  static void* allocate(void* ctx, size_t bytes) noexcept {
    auto* self = static_cast<CountingAllocator*>(ctx);
    // Refusal comes before any counting, so a refused request leaves all counters as they were.
    if (self->refuse) return nullptr;
    void* p = std::malloc(bytes);
    if (p != nullptr) {
      self->live += bytes;
      ++self->allocations;
    }
    return p;
  }
  static void release(void* ctx, void* buffer, size_t bytes) noexcept {
    auto* self = static_cast<CountingAllocator*>(ctx);
    // Trusts the size given by the memo. A size larger than what is outstanding would wrap this
    // unsigned counter to a huge value, and the checks against it would fail.
    self->live -= bytes;
    ++self->frees;
    std::free(buffer);
  }
  // The handle carries this object's address as its context, so the allocator must stay where it
  // is and outlive the last allocation or release made through the handle.
  MemoAllocator handle() { return MemoAllocator{this, &allocate, &release}; }
};

// Counts occupied slots by their flag rather than by their buffers, so it tells what the memo can
// still find and not what memory it holds.
uint64_t usedEntries(const ReferenceRenderMemo& memo) {
  uint64_t n = 0;
  for (const auto& e : memo.scaledImages) n += e.used ? 1 : 0;
  return n;
}

// --- referenceSampleImage

TEST(ReferenceImageSample, TableOfTexels) {
  // A linear sample sits at u × width − 0.5 in texel centres. For this two-texel image u = 0.5
  // gives 0.5, an even mix. u = 0 gives −0.5, where both columns clamp to black, and u = 1 gives
  // 1.5, where both clamp to white.
  const Image blackWhite(1, 2, 1, {0, 0, 0, 255, 255, 255, 255, 255});
  const Image redClear(2, 2, 1, {255, 0, 0, 255, 0, 0, 0, 0});
  const Image four(3, 2, 2, {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255});
  const Rect whole2x1{0, 0, 2, 1}, whole2x2{0, 0, 2, 2};
  struct Case {
    const char* name;
    const ReferenceImageResource* image;
    Rect source;
    float u, v;
    ImageSampling sampling;
    Rgba8 expected;
  };
  // Nearest takes the floor of the position: 0.49 × 2 = 0.98 picks column 0 and 0.5 × 2 = 1 picks
  // column 1. In the last rows a huge finite u in nearest mode lands on the right edge, while an
  // infinite u in linear mode is pinned to the first texel.
  const Case cases[] = {
      // Half and half in linear light is the sRGB byte of 0.5, not 128.
      {"black|white linear midpoint",
       &blackWhite.resource,
       whole2x1,
       0.5f,
       0.5f,
       ImageSampling::linear,
       {188, 188, 188, 255}},
      {"black|white linear left edge",
       &blackWhite.resource,
       whole2x1,
       0.0f,
       0.5f,
       ImageSampling::linear,
       {0, 0, 0, 255}},
      {"black|white linear right edge",
       &blackWhite.resource,
       whole2x1,
       1.0f,
       0.5f,
       ImageSampling::linear,
       {255, 255, 255, 255}},
      {"black|white nearest below half",
       &blackWhite.resource,
       whole2x1,
       0.49f,
       0.5f,
       ImageSampling::nearest,
       {0, 0, 0, 255}},
      {"black|white nearest at half",
       &blackWhite.resource,
       whole2x1,
       0.5f,
       0.5f,
       ImageSampling::nearest,
       {255, 255, 255, 255}},
      // The clear texel's colour bytes weigh nothing: red stays red.
      {"red next to clear", &redClear.resource, whole2x1, 0.5f, 0.5f, ImageSampling::linear, {255, 0, 0, 128}},
      {"clear side", &redClear.resource, whole2x1, 1.0f, 0.5f, ImageSampling::linear, {0, 0, 0, 0}},
      {"nearest bytes unchanged", &four.resource, whole2x2, 0.75f, 0.75f, ImageSampling::nearest, {100, 110, 120, 255}},
      {"source rect picks the texel",
       &four.resource,
       Rect{1, 0, 1, 1},
       0.5f,
       0.5f,
       ImageSampling::linear,
       {40, 50, 60, 255}},
      {"NaN nearest counts as 0", &four.resource, whole2x2, kNaN, kNaN, ImageSampling::nearest, {10, 20, 30, 255}},
      {"NaN linear stays inside", &four.resource, whole2x2, kNaN, kNaN, ImageSampling::linear, {10, 20, 30, 255}},
      {"huge u clamps to the edge", &four.resource, whole2x2, 1e30f, -1e30f, ImageSampling::nearest, {40, 50, 60, 255}},
      {"infinite u linear clamps", &four.resource, whole2x2, kInf, 0.0f, ImageSampling::linear, {10, 20, 30, 255}},
  };
  for (const Case& c : cases) {
    const Rgba8 got = referenceSampleImage(*c.image, c.source, c.u, c.v, c.sampling);
    // The channels are cast to int because a stream would print a uint8_t as a character.
    EXPECT_EQ(got, c.expected) << c.name << ": " << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                               << int(got.a);
  }
}

// The bilinear mix written out plainly in double precision with the
// analytic transfer functions, as an independent reader of the rules.
Rgba8 bilinearInDouble(const Image& img, Rect src, double u, double v) {
  // Mixing has to happen in linear light, so each byte is decoded here and the mix is encoded
  // again by enc. Halfway between black and white is 0.5 linear, which encodes to about 0.7354,
  // and times 255 rounds to 188.
  auto lin = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  auto enc = [](double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; };
  auto byte = [](double c) { return uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
  const auto w = int64_t(img.resource.width), h = int64_t(img.resource.height);
  // The half texel moves from edge coordinates to texel centres: with a source starting at 0, the
  // middle of the first texel, 0.5, becomes position 0 and needs no mixing.
  const double x = src.x + u * src.width - 0.5, y = src.y + v * src.height - 0.5;
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double fx = x - x0, fy = y - y0;
  double a = 0, c[3] = {0, 0, 0};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      // Clamps to the image and not to the source rect, so a sample near the rect's border may
      // read a texel beyond it. For the source y 0.25 with height 2.5, v = 1 gives y = 2.25, which
      // mixes a quarter of row 3 although the rect ends at 2.75.
      const int64_t col = std::clamp(int64_t(x0) + i, int64_t(0), w - 1);
      const int64_t row = std::clamp(int64_t(y0) + j, int64_t(0), h - 1);
      const uint8_t* p = img.bytes.data() + (row * w + col) * 4;
      // The four weights add up to 1, and when a clamp makes two neighbours the same texel their
      // weights simply join.
      const double weight = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
      const double alpha = p[3] / 255.0;
      a += weight * alpha;
      // Colour is weighted by alpha as well as by distance, so a clear texel adds nothing whatever
      // its colour bytes say.
      for (int k = 0; k < 3; ++k) c[k] += weight * lin(p[k] / 255.0) * alpha;
    }
  }
  // Returns before the division below, which would blow up rounding noise or divide by zero when
  // next to no alpha was gathered.
  if (a <= 1e-6) return Rgba8{0, 0, 0, 0};
  // Dividing by the gathered alpha undoes the weighting and gives the plain colour back. Alpha
  // itself is linear already and skips the transfer function.
  return Rgba8{byte(enc(std::clamp(c[0] / a, 0.0, 1.0))), byte(enc(std::clamp(c[1] / a, 0.0, 1.0))),
               byte(enc(std::clamp(c[2] / a, 0.0, 1.0))), byte(a)};
}

// Texel positions are f32 sums: a 6-wide image drawn 3 wide samples column
// 5 at the last pixel (6 × 0.833333313f rounds to 5 in f32).
TEST(ReferenceImageSample, NearestDownscalePicksTheF32Column) {
  Image img = patterned(1, 6, 1);
  const Rgba8 last = referenceSampleImage(img.resource, Rect{0, 0, 6, 1}, 2.5f / 3.0f, 0.5f, ImageSampling::nearest);
  // The image is one row, so column 5 starts at byte 20. Its alpha is 0 by the pattern while its
  // colour bytes are 196, 143 and 65, so the comparison also pins that nearest returns a clear
  // texel's colour unchanged.
  const uint8_t* p = img.resource.pixels + 5 * 4;
  EXPECT_EQ(last, (Rgba8{p[0], p[1], p[2], p[3]}));
}

// Steps of a sixteenth are exact in float, so both samplers get the same u and v and any
// difference comes from the mixing. The grid includes 0 and 1, where clamping at the edges
// matters, and the second source rect starts and ends between texel borders.
TEST(ReferenceImageSample, LinearAgreesWithAPlainDoubleMix) {
  const Image img = patterned(1, 5, 4);
  for (Rect src : {Rect{0, 0, 5, 4}, Rect{1.5f, 0.25f, 3, 2.5f}}) {
    for (int j = 0; j <= 16; ++j) {
      for (int i = 0; i <= 16; ++i) {
        const float u = float(i) / 16, v = float(j) / 16;
        const Rgba8 got = referenceSampleImage(img.resource, src, u, v, ImageSampling::linear);
        const Rgba8 want = bilinearInDouble(img, src, u, v);
        // The float path and its byte tables may round one step apart.
        EXPECT_NEAR(got.r, want.r, 1) << u << "," << v;
        EXPECT_NEAR(got.g, want.g, 1) << u << "," << v;
        EXPECT_NEAR(got.b, want.b, 1) << u << "," << v;
        EXPECT_NEAR(got.a, want.a, 1) << u << "," << v;
      }
    }
  }
}

// A 2 × 2 image needs 16 bytes and has 8 here, the second claims 4 bytes behind a null pointer,
// and the third has no size. The sampler answers each with a clear texel, whereas drawing such
// short or null images returns an error, as the test of impossible sizes below pins.
TEST(ReferenceImageSample, UnreadableImagesGiveClearTexels) {
  ReferenceImageResource shortBytes{};
  uint8_t few[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  shortBytes.width = 2;
  shortBytes.height = 2;
  shortBytes.pixels = few;
  shortBytes.pixelLength = sizeof few;
  ReferenceImageResource noPixels{};
  noPixels.width = 1;
  noPixels.height = 1;
  noPixels.pixelLength = 4;
  ReferenceImageResource empty{};
  for (const ReferenceImageResource* image : {&shortBytes, &noPixels, &empty}) {
    for (ImageSampling s : {ImageSampling::nearest, ImageSampling::linear}) {
      EXPECT_EQ(referenceSampleImage(*image, Rect{0, 0, 2, 2}, 0.9f, 0.9f, s), (Rgba8{0, 0, 0, 0}));
    }
  }
}

// --- draw_image

TEST(ReferenceImageDraw, TransparentTexelDoesNotDarkenRed) {
  // Four pixels over two texels advance half a texel each. Pixel 0 lies left of the first texel's
  // centre and clamps to pure red, so pixel 1 is the first that mixes in the clear texel.
  Canvas canvas(4, 1);
  canvas.setBackground(Color{1, 1, 1, 1});
  const Image redClear(2, 2, 1, {255, 0, 0, 255, 0, 0, 0, 0});
  canvas.images = {redClear.resource};
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(2, Rect{0, 0, 4, 1}))}));
  // Pixel 1's centre maps to x = 0.75 in the image: three quarters red.
  // Blended over white, its colour is red mixed only with white; the clear
  // texel's black bytes contribute nothing.
  EXPECT_EQ(canvas.rgba(0, 0), (Rgba8{255, 0, 0, 255}));
  const Rgba8 edge = canvas.rgba(1, 0);
  EXPECT_EQ(edge.r, 255);
  EXPECT_EQ(edge.g, edge.b);
  EXPECT_EQ(edge.a, 255);
  // Alpha at that centre is 0.75: white keeps a quarter.
  EXPECT_NEAR(edge.g, 64, 1);
}

// Pixel 1 has its centre at 1.5 of 3, so u is exactly 0.5. Both texels are opaque, so the
// translucent background has no part in the result.
TEST(ReferenceImageDraw, BlackWhiteMixesInLinearLight) {
  Canvas canvas(3, 1);
  const Image blackWhite(1, 2, 1, {0, 0, 0, 255, 255, 255, 255, 255});
  canvas.images = {blackWhite.resource};
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{0, 0, 3, 1}))}));
  // The middle pixel's centre is the image's midpoint.
  EXPECT_EQ(canvas.rgba(1, 0), (Rgba8{188, 188, 188, 255}));
}

// Contain scales by the smaller ratio, 100 / 200 = 0.5, giving 100 × 50 and a 25-pixel gap above
// and below. Cover takes the larger, 100 / 100 = 1, and keeps 200 × 100. In both the blue-red
// border falls on x = 60, and nearest sampling keeps it sharp.
TEST(ReferenceImageDraw, ContainAndCoverOfAWideImage) {
  // Left half blue, right half red: cover shows the middle 100 columns.
  std::vector<uint8_t> px(200 * 100 * 4);
  for (uint64_t y = 0; y < 100; ++y) {
    for (uint64_t x = 0; x < 200; ++x) {
      uint8_t* p = px.data() + (y * 200 + x) * 4;
      p[0] = x < 100 ? 0 : 255;
      p[2] = x < 100 ? 255 : 0;
      p[1] = 0;
      p[3] = 255;
    }
  }
  // px is copied into the Image, which then owns its bytes for both canvases below.
  const Image wide(9, 200, 100, px);
  const Rgba8 blue{0, 0, 255, 255}, red{255, 0, 0, 255};
  {
    Canvas canvas(120, 120);
    const Canvas before = canvas;
    canvas.images = {wide.resource};
    ASSERT_TRUE(canvas.render(
        {CanvasCommand::of(image(9, Rect{10, 10, 100, 100}, ImageFit::contain, ImageSampling::nearest))}));
    // A 100 × 50 band centred vertically: rows 35..84.
    for (uint64_t x : {10, 50, 109}) {
      EXPECT_EQ(canvas.rgba(x, 34), before.rgba(x, 34)) << x;
      EXPECT_EQ(canvas.rgba(x, 35), x < 60 ? blue : red) << x;
      EXPECT_EQ(canvas.rgba(x, 84), x < 60 ? blue : red) << x;
      EXPECT_EQ(canvas.rgba(x, 85), before.rgba(x, 85)) << x;
    }
    EXPECT_EQ(canvas.rgba(9, 50), before.rgba(9, 50));
    EXPECT_EQ(canvas.rgba(110, 50), before.rgba(110, 50));
  }
  {
    Canvas canvas(120, 120);
    const Canvas before = canvas;
    canvas.images = {wide.resource};
    ASSERT_TRUE(
        canvas.render({CanvasCommand::of(image(9, Rect{10, 10, 100, 100}, ImageFit::cover, ImageSampling::nearest))}));
    // 200 × 100 centred: x −40..160, cut to the dest rect.
    for (uint64_t y : {10, 60, 109}) {
      EXPECT_EQ(canvas.rgba(10, y), blue) << y;
      EXPECT_EQ(canvas.rgba(59, y), blue) << y;
      EXPECT_EQ(canvas.rgba(60, y), red) << y;
      EXPECT_EQ(canvas.rgba(109, y), red) << y;
      EXPECT_EQ(canvas.rgba(9, y), before.rgba(9, y)) << y;
      EXPECT_EQ(canvas.rgba(110, y), before.rgba(110, y)) << y;
    }
    EXPECT_EQ(canvas.rgba(50, 9), before.rgba(50, 9));
    EXPECT_EQ(canvas.rgba(50, 110), before.rgba(50, 110));
  }
}

// A missing or unavailable image is skipped and the pass still succeeds. This differs from an
// image whose size and bytes disagree, which makes the pass fail.
TEST(ReferenceImageDraw, UnknownOrUnavailableIdsDrawNothing) {
  Canvas canvas(20, 20);
  const Canvas before = canvas;
  Image red = solid(5, 1, 1, {255, 0, 0, 255});
  canvas.images = {red.resource};
  // Set on the canvas's own copy of the resource. red.resource stays available, which is why the
  // flag has to be set again when the list is rebuilt further down.
  canvas.images[0].unavailable = true;
  ASSERT_TRUE(canvas.render(
      {CanvasCommand::of(image(6, Rect{0, 0, 20, 20})), CanvasCommand::of(image(5, Rect{0, 0, 20, 20}))}));
  EXPECT_EQ(canvas.pixels, before.pixels);
  // No images at all.
  canvas.images.clear();
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(5, Rect{0, 0, 20, 20}))}));
  EXPECT_EQ(canvas.pixels, before.pixels);
  // The first available entry with the id is the one drawn.
  Image green = solid(5, 1, 1, {0, 255, 0, 255});
  canvas.images = {red.resource, green.resource};
  canvas.images[0].unavailable = true;
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(5, Rect{0, 0, 20, 20}))}));
  EXPECT_EQ(canvas.rgba(7, 7), (Rgba8{0, 255, 0, 255}));
}

// Filtering a single texel may not introduce any gradient, so all pixels must equal the first
// exactly. The colour itself gets a tolerance of one step for the way through linear light and
// back.
TEST(ReferenceImageDraw, OneTexelStretchedIsUniform) {
  Canvas canvas(100, 100);
  const Image one = solid(1, 1, 1, {30, 160, 220, 255});
  canvas.images = {one.resource};
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{0, 0, 100, 100}))}));
  const Rgba8 first = canvas.rgba(0, 0);
  for (uint64_t y = 0; y < 100; ++y) {
    for (uint64_t x = 0; x < 100; ++x) ASSERT_EQ(canvas.rgba(x, y), first) << x << "," << y;
  }
  EXPECT_NEAR(first.r, 30, 1);
  EXPECT_NEAR(first.g, 160, 1);
  EXPECT_NEAR(first.b, 220, 1);
  EXPECT_EQ(first.a, 255);
}

TEST(ReferenceImageDraw, RoundedCornersLeaveOutsidePixelsUntouched) {
  for (bool withMemo : {false, true}) {
    Canvas canvas(24, 24);
    const Canvas before = canvas;
    ReferenceRenderMemo memo{};
    memo.allocator = vorlin::reference_memo::heapAllocator();
    if (withMemo) canvas.memo = &memo;
    const Image white = solid(1, 1, 1, {255, 255, 255, 255});
    canvas.images = {white.resource};
    DrawImage d = image(1, Rect{2, 2, 20, 20});
    d.radii = CornerRadii{8, 8, 8, 8};
    ASSERT_TRUE(canvas.render({CanvasCommand::of(d)}));
    const Rgba8 w{255, 255, 255, 255};
    for (auto [x, y] : {std::pair{2, 2}, {21, 2}, {2, 21}, {21, 21}, {3, 3}, {20, 20}}) {
      EXPECT_EQ(canvas.rgba(x, y), before.rgba(x, y)) << x << "," << y << " memo " << withMemo;
    }
    for (auto [x, y] : {std::pair{12, 12}, {2, 12}, {12, 2}, {21, 12}, {12, 21}, {5, 5}}) {
      EXPECT_EQ(canvas.rgba(x, y), w) << x << "," << y << " memo " << withMemo;
    }
    // No anti-aliasing: every pixel is either untouched or fully white.
    for (uint64_t i = 0; i < 24 * 24; ++i) {
      const Rgba8 p = canvas.rgba(i % 24, i / 24);
      EXPECT_TRUE(p == w || p == before.rgba(i % 24, i / 24)) << i;
    }
    if (withMemo) {
      // Shows that the second round really went through the memo. Without this check the corners
      // could pass there by direct drawing alone.
      EXPECT_EQ(usedEntries(memo), 1u);
      memo.release();
    }
  }
}

// Only the box follows the transform, not the content. The 20 × 10 rect becomes 10 wide and 20
// high, and black and white still meet at a vertical line, x = 25. Turned content would split at y
// = 10 instead.
TEST(ReferenceImageDraw, RotatedImageIsDrawnUprightInItsBox) {
  Canvas canvas(40, 30);
  const Image blackWhite(1, 2, 1, {0, 0, 0, 255, 255, 255, 255, 255});
  canvas.images = {blackWhite.resource};
  // A quarter turn and a move right: (x, y) → (30 − y, x).
  const Affine turn{0, 1, -1, 0, 30, 0};
  ASSERT_TRUE(
      canvas.render({CanvasCommand::of(vorlin::commands::Transform{turn}),
                     CanvasCommand::of(image(1, Rect{0, 0, 20, 10}, ImageFit::stretch, ImageSampling::nearest))}));
  // The box is x 20..30, y 0..20, with the image's columns left to right.
  EXPECT_EQ(canvas.rgba(20, 0), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(canvas.rgba(24, 19), (Rgba8{0, 0, 0, 255}));
  EXPECT_EQ(canvas.rgba(25, 0), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(canvas.rgba(29, 19), (Rgba8{255, 255, 255, 255}));
}

// The texel's alpha, the command's opacity and the pushed opacity of 1 combine to 0.5. Blending
// onto the surface works on the encoded bytes, so the result is 128 and not the 188 that a mix in
// linear light gives while sampling.
TEST(ReferenceImageDraw, OpacityScalesTheTexelAlpha) {
  Canvas canvas(4, 4);
  canvas.setBackground(Color{0, 0, 0, 1});
  const Image white = solid(1, 1, 1, {255, 255, 255, 255});
  canvas.images = {white.resource};
  DrawImage d = image(1, Rect{0, 0, 4, 4});
  d.opacity = 0.5f;
  ASSERT_TRUE(canvas.render(
      {CanvasCommand::of(vorlin::commands::PushOpacity{1.0f}), CanvasCommand::of(d), CanvasCommand::popOpacity()}));
  // Ordinary sRGB-byte source-over: white at 0.5 over black is 128.
  EXPECT_EQ(canvas.rgba(2, 2), (Rgba8{128, 128, 128, 255}));
}

// --- the scaled-image memo

struct MemoCase {
  const char* name;
  Rect dest;
  Affine transform;
  ImageSampling sampling;
  ImageFit fit;
  CornerRadii radii;
  float opacity;
  OptionalRect source;
};

// The transform precedes the draw because it acts on the commands after it. Building the list anew
// from the same case gives equal geometry every time, which the second render needs for its hit.
std::vector<CanvasCommand> memoCaseList(const MemoCase& c) {
  DrawImage d = image(1, c.dest, c.fit, c.sampling);
  d.radii = c.radii;
  d.opacity = c.opacity;
  d.source = c.source;
  return {CanvasCommand::of(vorlin::commands::Transform{c.transform}), CanvasCommand::of(d)};
}

TEST(ReferenceImageMemo, SameBytesWithAndWithoutTheMemo) {
  const Image img = patterned(1, 7, 5);
  // Each case must lie fully on the 64 × 48 surface and fill its command's rect, or nothing would
  // be stored. The contain case qualifies because its source, 4.5 × 3, has the same 1.5 ratio as
  // its 45 × 30 destination.
  const MemoCase cases[] = {
      {"fractional linear",
       Rect{3.3f, 4.7f, 41.2f, 29.9f},
       kIdentity,
       ImageSampling::linear,
       ImageFit::stretch,
       CornerRadii{5, 0, 9, 2},
       0.8f,
       {}},
      {"scaled nearest",
       Rect{1.25f, 2.5f, 20, 15},
       Affine{1.5f, 0, 0, 1.5f, 2.75f, 1.125f},
       ImageSampling::nearest,
       ImageFit::stretch,
       CornerRadii{},
       1.0f,
       {}},
      {"contain with source", Rect{0.5f, 0.5f, 45, 30}, kIdentity, ImageSampling::linear, ImageFit::contain,
       CornerRadii{3, 3, 3, 3}, 1.0f, OptionalRect{Rect{1, 1, 4.5f, 3}, true}},
      {"rotated",
       Rect{0, 0, 30, 20},
       Affine{0, 1, -1, 0, 40.4f, 3.3f},
       ImageSampling::linear,
       ImageFit::stretch,
       CornerRadii{4, 4, 4, 4},
       0.6f,
       {}},
  };
  for (const MemoCase& c : cases) {
    Canvas direct(64, 48);
    direct.images = {img.resource};
    ASSERT_TRUE(direct.render(memoCaseList(c))) << c.name;

    ReferenceRenderMemo memo{};
    memo.allocator = vorlin::reference_memo::heapAllocator();
    // Two canvases, so that the hit starts from a clean background just like the miss. The first
    // render fills the memo and the second reads from it, and the counters prove that order.
    Canvas first(64, 48), second(64, 48);
    first.images = second.images = {img.resource};
    first.memo = second.memo = &memo;
    ASSERT_TRUE(first.render(memoCaseList(c))) << c.name;
    EXPECT_EQ(memo.scaledImageMisses, 1u) << c.name;
    EXPECT_EQ(memo.scaledImageHits, 0u) << c.name;
    EXPECT_EQ(usedEntries(memo), 1u) << c.name;
    ASSERT_TRUE(second.render(memoCaseList(c))) << c.name;
    EXPECT_EQ(memo.scaledImageMisses, 1u) << c.name;
    EXPECT_EQ(memo.scaledImageHits, 1u) << c.name;
    // The count covers the latest pass only. The second pass stored nothing, so it reads 0
    // although one entry exists.
    EXPECT_EQ(memo.scaledImageStoresThisPass, 0u) << c.name;
    EXPECT_EQ(first.pixels, direct.pixels) << c.name;
    EXPECT_EQ(second.pixels, direct.pixels) << c.name;
    memo.release();
  }
}

// Only the fraction of the position matters: 2.25 and 12.25 both leave 0.25, and 3.5 and 30.5 both
// leave 0.5, so the second draw hits. Moving x to 12.5 leaves 0.5 and misses.
TEST(ReferenceImageMemo, TheKeyFollowsTheGeometryOffThePixelGrid) {
  // The same image moved by whole pixels reuses its scaled copy; moved by a
  // fraction it needs a new one.
  const Image img = patterned(1, 6, 6);
  ReferenceRenderMemo memo{};
  memo.allocator = vorlin::reference_memo::heapAllocator();
  Canvas canvas(64, 64);
  canvas.images = {img.resource};
  canvas.memo = &memo;
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{2.25f, 3.5f, 20, 20}))}));
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{12.25f, 30.5f, 20, 20}))}));
  EXPECT_EQ(memo.scaledImageHits, 1u);
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{12.5f, 30.5f, 20, 20}))}));
  EXPECT_EQ(memo.scaledImageHits, 1u);
  EXPECT_EQ(memo.scaledImageMisses, 2u);
  EXPECT_EQ(usedEntries(memo), 2u);
  // Moved by whole pixels, the bytes match drawing it directly there.
  Canvas direct(64, 64), viaMemo(64, 64);
  direct.images = viaMemo.images = {img.resource};
  viaMemo.memo = &memo;
  ASSERT_TRUE(direct.render({CanvasCommand::of(image(1, Rect{40.25f, 1.5f, 20, 20}))}));
  ASSERT_TRUE(viaMemo.render({CanvasCommand::of(image(1, Rect{40.25f, 1.5f, 20, 20}))}));
  EXPECT_EQ(memo.scaledImageHits, 2u);
  EXPECT_EQ(direct.pixels, viaMemo.pixels);
  memo.release();
}

// The uncut render must come first, since an image cut by a clip is never stored. The later
// clipped render then finds the whole scaled copy and may copy only the columns inside the clip.
TEST(ReferenceImageMemo, AHitCutByAClipDrawsOnlyTheVisiblePart) {
  const Image img = patterned(1, 6, 5);
  vorlin::commands::PushClip clip{};
  clip.rect = Rect{0, 0, 17.5f, 64};
  const std::vector<CanvasCommand> whole = {CanvasCommand::of(image(1, Rect{4.5f, 4.25f, 30, 30}))};
  const std::vector<CanvasCommand> cut = {CanvasCommand::of(clip), whole[0], CanvasCommand::popClip()};
  Canvas direct(48, 48);
  direct.images = {img.resource};
  ASSERT_TRUE(direct.render(cut));
  ReferenceRenderMemo memo{};
  memo.allocator = vorlin::reference_memo::heapAllocator();
  Canvas first(48, 48), second(48, 48);
  first.images = second.images = {img.resource};
  first.memo = second.memo = &memo;
  ASSERT_TRUE(first.render(whole));
  ASSERT_EQ(usedEntries(memo), 1u);
  ASSERT_TRUE(second.render(cut));
  EXPECT_EQ(memo.scaledImageHits, 1u);
  EXPECT_EQ(second.pixels, direct.pixels);
  memo.release();
}

// Each variation has the same destination, so only sampling or source can tell the keys apart. The
// clock ends at 4 because stores and hits advance it, while the lookups that missed add nothing of
// their own.
TEST(ReferenceImageMemo, SamplingIsPartOfTheKey) {
  const Image img = patterned(1, 6, 5);
  ReferenceRenderMemo memo{};
  memo.allocator = vorlin::reference_memo::heapAllocator();
  Canvas canvas(48, 48);
  canvas.images = {img.resource};
  canvas.memo = &memo;
  const Rect dest{3, 3, 30, 30};
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, dest, ImageFit::stretch, ImageSampling::linear))}));
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, dest, ImageFit::stretch, ImageSampling::nearest))}));
  EXPECT_EQ(memo.scaledImageHits, 0u);
  EXPECT_EQ(usedEntries(memo), 2u);
  // A different source rect is a different scaled image too.
  DrawImage part = image(1, dest);
  part.source = OptionalRect{Rect{1, 1, 3, 3}, true};
  ASSERT_TRUE(canvas.render({CanvasCommand::of(part)}));
  EXPECT_EQ(memo.scaledImageHits, 0u);
  EXPECT_EQ(usedEntries(memo), 3u);
  ASSERT_TRUE(canvas.render({CanvasCommand::of(part)}));
  EXPECT_EQ(memo.scaledImageHits, 1u);
  EXPECT_EQ(memo.clock, 4u);  // three stores and a hit
  memo.release();
}

// The images start at x 0.5, 15.5, 30.5 and 45.5, each 12 wide, so all are fully visible on the
// 64-wide surface. Only the limit of three stores per pass can keep the fourth out.
TEST(ReferenceImageMemo, AFourthImageInOnePassIsSampledDirectly) {
  std::vector<Image> imgs;
  for (uint64_t id = 1; id <= 4; ++id) imgs.push_back(patterned(id, 3 + id, 4));
  std::vector<CanvasCommand> list;
  for (uint64_t id = 1; id <= 4; ++id) {
    list.push_back(CanvasCommand::of(image(id, Rect{float(id * 15) - 14.5f, 2.25f, 12, 30})));
  }
  Canvas direct(64, 40);
  for (const Image& i : imgs) direct.images.push_back(i.resource);
  ASSERT_TRUE(direct.render(list));

  ReferenceRenderMemo memo{};
  memo.allocator = vorlin::reference_memo::heapAllocator();
  Canvas canvas(64, 40);
  canvas.images = direct.images;
  canvas.memo = &memo;
  ASSERT_TRUE(canvas.render(list));
  EXPECT_EQ(memo.scaledImageMisses, 4u);
  EXPECT_EQ(memo.scaledImageStoresThisPass, 3u);
  EXPECT_EQ(usedEntries(memo), 3u);
  EXPECT_EQ(canvas.pixels, direct.pixels);
  for (const auto& e : memo.scaledImages) {
    if (e.used) {
      EXPECT_NE(e.key.fingerprint,
                vorlin::render_fingerprints::renderImageFingerprintForResource(4, &imgs[3].resource));
    }
  }

  // The next pass hits the three and now has room to store the fourth.
  Canvas again(64, 40);
  again.images = direct.images;
  again.memo = &memo;
  ASSERT_TRUE(again.render(list));
  // Hits and misses add up over passes: four misses from the first pass plus one for the fourth
  // image here. The store count starts over, which is what lets that image in now.
  EXPECT_EQ(memo.scaledImageHits, 3u);
  EXPECT_EQ(memo.scaledImageMisses, 5u);
  EXPECT_EQ(memo.scaledImageStoresThisPass, 1u);
  EXPECT_EQ(usedEntries(memo), 4u);
  EXPECT_EQ(again.pixels, direct.pixels);
  memo.release();
}

// Three is the limit for one pass, so if the count were not reset the image would be drawn
// directly and no entry would appear.
TEST(ReferenceImageMemo, RenderPassResetsThePerPassStoreCount) {
  const Image img = patterned(1, 5, 5);
  ReferenceRenderMemo memo{};
  memo.allocator = vorlin::reference_memo::heapAllocator();
  memo.scaledImageStoresThisPass = 3;  // left over from an earlier pass
  Canvas canvas(32, 32);
  canvas.images = {img.resource};
  canvas.memo = &memo;
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{1, 1, 20, 20}))}));
  EXPECT_EQ(memo.scaledImageStoresThisPass, 1u);
  EXPECT_EQ(usedEntries(memo), 1u);
  memo.release();
}

// Each case looks the image up, misses and draws directly, since a partial copy could not serve a
// later draw of the whole. For cover, a 5 × 5 image in a 40 × 20 rect scales by 8 to 40 × 40 and
// loses 10 rows at the top and at the bottom.
TEST(ReferenceImageMemo, OnlyWholeVisibleImagesAreStored) {
  const Image img = patterned(1, 5, 5);
  struct Case {
    const char* name;
    std::vector<CanvasCommand> list;
  };
  vorlin::commands::PushClip clip{};
  clip.rect = Rect{0, 0, 20, 64};
  const Case cases[] = {
      {"partly left of the surface", {CanvasCommand::of(image(1, Rect{-10.5f, 4, 30, 30}))}},
      {"partly below the surface", {CanvasCommand::of(image(1, Rect{4, 50, 30, 30}))}},
      {"cut by a clip",
       {CanvasCommand::of(clip), CanvasCommand::of(image(1, Rect{4, 4, 30, 30})), CanvasCommand::popClip()}},
      {"cover spills past its rect",
       {CanvasCommand::of(image(1, Rect{4, 4, 40, 20}, ImageFit::cover, ImageSampling::linear))}},
  };
  for (const Case& c : cases) {
    Canvas direct(64, 64);
    direct.images = {img.resource};
    ASSERT_TRUE(direct.render(c.list)) << c.name;
    ReferenceRenderMemo memo{};
    memo.allocator = vorlin::reference_memo::heapAllocator();
    Canvas canvas(64, 64);
    canvas.images = {img.resource};
    canvas.memo = &memo;
    ASSERT_TRUE(canvas.render(c.list)) << c.name;
    EXPECT_EQ(memo.scaledImageMisses, 1u) << c.name;
    EXPECT_EQ(usedEntries(memo), 0u) << c.name;
    EXPECT_EQ(memo.scaledImageStoresThisPass, 0u) << c.name;
    EXPECT_EQ(canvas.pixels, direct.pixels) << c.name;
  }
}

// A contain fit covers fewer pixels than its command's rect: it misses and
// is drawn directly, never stored; the same image stretched over the whole
// rect is.
TEST(ReferenceImageMemo, OnlyAnImageCoveringItsCommandIsStored) {
  const Image img = patterned(1, 10, 5);
  ReferenceRenderMemo memo{};
  memo.allocator = vorlin::reference_memo::heapAllocator();
  Canvas canvas(64, 64);
  canvas.images = {img.resource};
  canvas.memo = &memo;
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{4, 4, 40, 40}, ImageFit::contain))}));
  EXPECT_EQ(usedEntries(memo), 0u);
  EXPECT_EQ(memo.scaledImageMisses, 1u);
  // The fit is still contain, but the rect now has the image's own 2:1 ratio, so scaling by 4
  // fills it completely and the copy is stored.
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{4, 4, 40, 20}, ImageFit::contain))}));
  ASSERT_EQ(usedEntries(memo), 1u);
  EXPECT_EQ(memo.scaledImages[0].key.width, 40u);
  EXPECT_EQ(memo.scaledImages[0].key.height, 20u);
  memo.release();
}

// Here the memo is not even asked, which is why the misses stay at 0. An image that is asked for
// but cannot be stored does count as a miss.
TEST(ReferenceImageMemo, SmallImagesAndFarGeometryAreNotMemoised) {
  const Image img = patterned(1, 5, 5);
  ReferenceRenderMemo memo{};
  memo.allocator = vorlin::reference_memo::heapAllocator();
  memo.minArea = 401;
  Canvas canvas(64, 64);
  canvas.images = {img.resource};
  canvas.memo = &memo;
  // 20 × 20 = 400 pixels, below the owner's minimum.
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{4, 4, 20, 20}))}));
  EXPECT_EQ(memo.scaledImageMisses, 0u);
  EXPECT_EQ(usedEntries(memo), 0u);
  // A device rect reaching beyond 2^22 is drawn without the memo.
  memo.minArea = 0;
  // The rect runs from −5,000,000 to 30, so part of it is visible and gets drawn, but its left
  // edge lies beyond 4,194,304. With minArea back at 0 only that reach can keep the memo out.
  ASSERT_TRUE(canvas.render({CanvasCommand::of(image(1, Rect{-5000000.0f, 4, 5000030.0f, 20}))}));
  EXPECT_EQ(memo.scaledImageMisses, 0u);
  EXPECT_EQ(usedEntries(memo), 0u);
  memo.release();
}

// Failing to get memory may cost speed but not the picture. The lookup counts as a miss, and no
// slot, byte or store is recorded for the copy that could not be made.
TEST(ReferenceImageMemo, FailingAllocatorDrawsDirectly) {
  const Image img = patterned(1, 6, 4);
  const std::vector<CanvasCommand> list = {CanvasCommand::of(image(1, Rect{2.5f, 3.5f, 30, 20}))};
  Canvas direct(40, 40);
  direct.images = {img.resource};
  ASSERT_TRUE(direct.render(list));
  CountingAllocator refusing;
  refusing.refuse = true;
  ReferenceRenderMemo memo{};
  memo.allocator = refusing.handle();
  Canvas canvas(40, 40);
  canvas.images = {img.resource};
  canvas.memo = &memo;
  ASSERT_TRUE(canvas.render(list));
  EXPECT_EQ(canvas.pixels, direct.pixels);
  EXPECT_EQ(usedEntries(memo), 0u);
  EXPECT_EQ(memo.scaledImageBytes, 0u);
  EXPECT_EQ(memo.scaledImageStoresThisPass, 0u);
  EXPECT_EQ(memo.scaledImageMisses, 1u);
  // An allocator without operations is a failing one too.
  ReferenceRenderMemo bare{};
  canvas.memo = &bare;
  ASSERT_TRUE(canvas.render(list));
  EXPECT_EQ(usedEntries(bare), 0u);
  bare.release();
  memo.release();
}

// Fills in just enough of a key to exercise the bookkeeping without any image. Differing
// fingerprints stand for differing images, and the device size equals the pixel size.
ReferenceScaledImageKey keyOf(uint64_t fingerprint, uint64_t w, uint64_t h) {
  ReferenceScaledImageKey k{};
  k.fingerprint = fingerprint;
  k.width = w;
  k.height = h;
  k.deviceWidth = float(w);
  k.deviceHeight = float(h);
  return k;
}

// 2048 × 1025 is 2,099,200 pixels, just above the limit of 2,097,152. The 2^32 square has a
// product of 2^64, which wraps to 0 in 64 bits, so the limit must hold without relying on the
// plain product. Refused calls leave the byte count and the clock alone.
TEST(ReferenceImageMemo, StoreRefusesEmptyAndOversizedImages) {
  CountingAllocator counting;
  ReferenceRenderMemo memo{};
  memo.allocator = counting.handle();
  const struct {
    uint64_t w, h;
    bool stored;
  } cases[] = {
      {0, 10, false},     {10, 0, false}, {2048, 1025, false}, {uint64_t(1) << 32, uint64_t(1) << 32, false},
      {2048, 1024, true},  // exactly 2^21 pixels
      {1, 1, true},
  };
  uint64_t expectedBytes = 0;
  for (const auto& c : cases) {
    uint8_t* buffer = memo.storeImageScale(keyOf(7, c.w, c.h));
    EXPECT_EQ(buffer != nullptr, c.stored) << c.w << "x" << c.h;
    if (buffer != nullptr) {
      buffer[c.w * c.h * 4 - 1] = 1;  // the whole buffer is there
      expectedBytes += c.w * c.h * 4;
    }
  }
  EXPECT_EQ(memo.scaledImageBytes, expectedBytes);
  EXPECT_EQ(counting.live, expectedBytes);
  EXPECT_EQ(memo.clock, 2u);
  memo.release();
  EXPECT_EQ(counting.live, 0u);
  EXPECT_EQ(memo.scaledImageBytes, 0u);
}

// Sets lastUse by hand to steer the choice, which rests on that field alone. An empty memo, before
// any store or after release, has no oldest entry and gives null.
TEST(ReferenceImageMemo, OldestEntryIsTheLeastRecentlyUsed) {
  ReferenceRenderMemo memo{};
  memo.allocator = vorlin::reference_memo::heapAllocator();
  EXPECT_EQ(memo.oldestImageScaleEntry(), nullptr);
  ASSERT_NE(memo.storeImageScale(keyOf(1, 2, 2)), nullptr);
  ASSERT_NE(memo.storeImageScale(keyOf(2, 2, 2)), nullptr);
  EXPECT_EQ(memo.oldestImageScaleEntry(), &memo.scaledImages[0]);
  // A tie goes to the earlier slot.
  memo.scaledImages[1].lastUse = memo.scaledImages[0].lastUse;
  EXPECT_EQ(memo.oldestImageScaleEntry(), &memo.scaledImages[0]);
  memo.scaledImages[0].lastUse = 99;
  EXPECT_EQ(memo.oldestImageScaleEntry(), &memo.scaledImages[1]);
  memo.release();
  EXPECT_EQ(memo.oldestImageScaleEntry(), nullptr);
}

TEST(ReferenceImageMemo, EvictionByTheByteBudget) {
  CountingAllocator counting;
  ReferenceRenderMemo memo{};
  memo.allocator = counting.handle();
  constexpr uint64_t kBig = 8ull * 1024 * 1024;  // 2^21 pixels
  // Six of the largest fill the 48 MiB budget exactly.
  for (uint64_t i = 1; i <= 6; ++i) ASSERT_NE(memo.storeImageScale(keyOf(i, 2048, 1024)), nullptr) << i;
  EXPECT_EQ(memo.scaledImageBytes, 6 * kBig);
  EXPECT_EQ(counting.live, 6 * kBig);
  // The first was used again since: the second is now the oldest.
  memo.scaledImages[0].lastUse = ++memo.clock;
  ASSERT_NE(memo.storeImageScale(keyOf(7, 2048, 1024)), nullptr);
  EXPECT_EQ(memo.scaledImageBytes, 6 * kBig);
  EXPECT_EQ(counting.live, 6 * kBig);
  EXPECT_EQ(counting.frees, 1u);
  EXPECT_EQ(memo.scaledImages[0].key.fingerprint, 1u);
  // The freed slot is the first free one and takes the new image.
  EXPECT_EQ(memo.scaledImages[1].key.fingerprint, 7u);
  // A small image still fits only after the next oldest goes.
  ASSERT_NE(memo.storeImageScale(keyOf(8, 1, 1)), nullptr);
  EXPECT_EQ(usedEntries(memo), 6u);
  EXPECT_EQ(memo.scaledImages[2].key.fingerprint, 8u);
  EXPECT_EQ(memo.scaledImageBytes, 5 * kBig + 4);
  EXPECT_EQ(counting.live, 5 * kBig + 4);
  memo.release();
  EXPECT_EQ(counting.live, 0u);
}

// The list is split into passes of three because a single pass stores no more than that. All
// images share one destination, since the test reads counters and keys and not pixels.
TEST(ReferenceImageMemo, EvictionByTheEntryLimitThroughRendering) {
  // Twelve images stored over four passes fill every slot; drawing the first
  // again makes the second the least recently used, which a thirteenth
  // image then replaces.
  CountingAllocator counting;
  ReferenceRenderMemo memo{};
  memo.allocator = counting.handle();
  std::vector<Image> imgs;
  for (uint64_t id = 1; id <= 13; ++id) imgs.push_back(patterned(id, id + 1, 3));
  Canvas canvas(32, 32);
  for (const Image& i : imgs) canvas.images.push_back(i.resource);
  canvas.memo = &memo;
  auto draw = [&](uint64_t id) { return CanvasCommand::of(image(id, Rect{1, 1, 10, 10})); };
  for (uint64_t first = 1; first <= 12; first += 3) {
    ASSERT_TRUE(canvas.render({draw(first), draw(first + 1), draw(first + 2)}));
  }
  EXPECT_EQ(usedEntries(memo), 12u);
  EXPECT_EQ(memo.scaledImageMisses, 12u);
  ASSERT_TRUE(canvas.render({draw(1)}));
  EXPECT_EQ(memo.scaledImageHits, 1u);
  ASSERT_TRUE(canvas.render({draw(13)}));
  EXPECT_EQ(usedEntries(memo), 12u);
  EXPECT_EQ(counting.frees, 1u);
  const uint64_t fp13 = vorlin::render_fingerprints::renderImageFingerprintForResource(13, &imgs[12].resource);
  const uint64_t fp1 = vorlin::render_fingerprints::renderImageFingerprintForResource(1, &imgs[0].resource);
  EXPECT_EQ(memo.scaledImages[1].key.fingerprint, fp13);
  EXPECT_EQ(memo.scaledImages[0].key.fingerprint, fp1);
  // Image 2 is gone; image 1 still hits.
  ASSERT_TRUE(canvas.render({draw(1), draw(2)}));
  EXPECT_EQ(memo.scaledImageHits, 2u);
  EXPECT_EQ(memo.scaledImageMisses, 14u);
  memo.release();
  EXPECT_EQ(counting.live, 0u);
  EXPECT_EQ(counting.frees, counting.allocations);
}

// The tile buffers come from the same counting allocator, so the memo can return them through its
// handle. Release has to go by the buffer and not by the used flag, or the one kept in slot 9
// would leak. Two tiles and one scaled image make three frees.
TEST(ReferenceImageMemo, ReleaseFreesTilesToo) {
  CountingAllocator counting;
  ReferenceRenderMemo memo{};
  memo.allocator = counting.handle();
  memo.tiles[3].pixels = static_cast<uint8_t*>(CountingAllocator::allocate(&counting, 64));
  memo.tiles[3].byteLength = 64;
  memo.tiles[3].used = true;
  memo.tiles[9].pixels = static_cast<uint8_t*>(CountingAllocator::allocate(&counting, 16));
  memo.tiles[9].byteLength = 16;  // a free slot that kept its buffer
  ASSERT_NE(memo.storeImageScale(keyOf(1, 4, 4)), nullptr);
  memo.scaledImageHits = 5;
  memo.release();
  EXPECT_EQ(counting.live, 0u);
  EXPECT_EQ(counting.frees, 3u);
  EXPECT_EQ(memo.tiles[3].pixels, nullptr);
  EXPECT_FALSE(memo.tiles[3].used);
  EXPECT_EQ(usedEntries(memo), 0u);
  EXPECT_EQ(memo.scaledImageBytes, 0u);
  EXPECT_EQ(memo.scaledImageHits, 5u);  // counters stay
  memo.release();                       // twice is harmless
  EXPECT_EQ(counting.frees, 3u);
}

// --- hostile input

TEST(ReferenceImageDraw, ImpossibleSizesAreRefusedBeforeAnyRead) {
  uint8_t tiny[12] = {};
  struct Case {
    const char* name;
    uint64_t width, height;
    const uint8_t* pixels;
    uint64_t length;
  };
  // 2^33 × 2^33 wraps to 0 in 64 bits. 2^31 × 2^31 still fits, but four bytes per pixel take it to
  // 2^64, which wraps as well, so a wrapped byte count would pass any length check. The third case
  // needs 16 bytes and has 12.
  const Case cases[] = {
      {"product overflows", uint64_t(1) << 33, uint64_t(1) << 33, tiny, ~uint64_t(0)},
      {"product reaches 2^62", uint64_t(1) << 31, uint64_t(1) << 31, tiny, ~uint64_t(0)},
      {"too few bytes", 2, 2, tiny, sizeof tiny},
      {"no pixels behind a length", 2, 2, nullptr, 16},
  };
  for (const Case& c : cases) {
    Canvas canvas(8, 8);
    const Canvas before = canvas;
    ReferenceImageResource r{};
    r.imageId = 1;
    r.width = c.width;
    r.height = c.height;
    r.pixels = c.pixels;
    r.pixelLength = c.length;
    canvas.images = {r};
    ReferenceRenderMemo memo{};
    memo.allocator = vorlin::reference_memo::heapAllocator();
    canvas.memo = &memo;
    const auto result = canvas.render({CanvasCommand::of(image(1, Rect{0, 0, 8, 8}))});
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), ErrorName::ReferenceRenderUnsupportedCommand) << c.name;
    EXPECT_EQ(canvas.pixels, before.pixels) << c.name;
    // No miss is counted, so the refusal comes before the memo is consulted. Otherwise a
    // fingerprint or a store might already have touched the bad pixels.
    EXPECT_EQ(memo.scaledImageMisses, 0u) << c.name;
  }
}

// Having nothing to show is no error: the pass succeeds and the canvas stays as it was. The first
// source starts at x = 5, right of the 4-wide image, and the NaN size must count as empty rather
// than slip past a comparison.
TEST(ReferenceImageDraw, EmptyImagesAndSourcesDrawNothing) {
  const Image img = patterned(1, 4, 4);
  ReferenceImageResource empty{};
  empty.imageId = 2;
  struct Case {
    const char* name;
    uint64_t id;
    OptionalRect source;
    Rect dest;
  };
  const Case cases[] = {
      {"0 × 0 image", 2, {}, Rect{0, 0, 8, 8}},
      {"source outside the image", 1, OptionalRect{Rect{5, 0, 2, 2}, true}, Rect{0, 0, 8, 8}},
      {"source of zero width", 1, OptionalRect{Rect{1, 1, 0, 2}, true}, Rect{0, 0, 8, 8}},
      {"source of NaN size", 1, OptionalRect{Rect{1, 1, kNaN, kNaN}, true}, Rect{0, 0, 8, 8}},
  };
  for (const Case& c : cases) {
    Canvas canvas(8, 8);
    const Canvas before = canvas;
    canvas.images = {img.resource, empty};
    DrawImage d = image(c.id, c.dest);
    d.source = c.source;
    ASSERT_TRUE(canvas.render({CanvasCommand::of(d)})) << c.name;
    EXPECT_EQ(canvas.pixels, before.pixels) << c.name;
  }
}

TEST(ReferenceImageDraw, HostileGeometryStaysInBounds) {
  // Drawn by hand, since the planner drops most of these before drawing.
  const Image img = patterned(1, 3, 3);
  struct Case {
    const char* name;
    Rect dest;
    Affine transform;
    OptionalRect source;
    float opacity;
  };
  // The last case sits just below 2^22 = 4,194,304, where floats are a quarter apart, so its edges
  // are still exact. It tests geometry that is near the memo's reach limit and far from the
  // surface.
  const Case cases[] = {
      {"huge dest", Rect{-1e30f, -1e30f, 3e30f, 3e30f}, kIdentity, {}, 1},
      {"NaN dest", Rect{kNaN, 0, 10, kNaN}, kIdentity, {}, 1},
      {"infinite dest", Rect{0, 0, kInf, kInf}, kIdentity, {}, 1},
      {"NaN transform", Rect{0, 0, 10, 10}, Affine{kNaN, 0, 0, kNaN, 0, 0}, {}, 1},
      {"infinite transform", Rect{0, 0, 10, 10}, Affine{kInf, 0, 0, 1, -kInf, 0}, {}, 1},
      {"huge scale", Rect{0, 0, 10, 10}, Affine{1e35f, 0, 0, 1e35f, 0, 0}, {}, 1},
      {"degenerate transform", Rect{0, 0, 10, 10}, Affine{0, 0, 0, 0, 3, 3}, {}, 1},
      {"huge source", Rect{0, 0, 10, 10}, kIdentity, OptionalRect{Rect{-1e30f, -1e30f, 2e30f, 2e30f}, true}, 1},
      {"NaN opacity", Rect{0, 0, 10, 10}, kIdentity, {}, kNaN},
      {"tiny image far off", Rect{4194303.5f, 1, 0.25f, 0.25f}, kIdentity, {}, 1},
  };
  for (bool withMemo : {false, true}) {
    for (const Case& c : cases) {
      std::vector<uint8_t> pixels(16 * 16 * 4, 77);
      // The surface refers to this array and to the pixel vector above, so both are declared
      // before it and live through the calls below.
      const ReferenceImageResource images[] = {img.resource};
      ReferenceRenderMemo memo{};
      memo.allocator = vorlin::reference_memo::heapAllocator();
      ReferenceRenderSurface s;
      s.width = s.height = 16;
      s.pixels = pixels;
      s.images = images;
      s.memo = withMemo ? &memo : nullptr;
      DrawImage d = image(1, c.dest);
      d.source = c.source;
      d.opacity = c.opacity;
      vorlin::frame::CanvasRenderCommand command{};
      command.command = CanvasCommand::of(d);
      // Filled in by hand because no planner ran. The bounds claim the whole surface, so the
      // command cannot be dropped early and the image code has to cope with the geometry itself.
      command.opacity = 1;
      command.transform = c.transform;
      command.bounds = Rect{0, 0, 16, 16};
      command.localBounds = c.dest;
      EXPECT_TRUE(s.renderCommand(command, OptionalRect{Rect{0, 0, 16, 16}, true})) << c.name;
      // The last rect is far larger than the 16 × 16 surface, so the drawing must limit itself to
      // the surface and may not rely on what the caller passes. Only success is checked, not the
      // bytes.
      EXPECT_TRUE(s.drawImage(command, d, Rect{-1e30f, -1e30f, 3e30f, 3e30f})) << c.name;
      memo.release();
    }
  }
}

}  // namespace vorlin::test::reference_image_test
