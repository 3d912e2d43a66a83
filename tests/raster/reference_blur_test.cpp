// The blur's separable path against the plain one, which sums every sample
// in two dimensions: the same pixels up to one step of a channel (the sums
// are added in another order), on noisy surfaces, at the surface's edges and
// corners, at any radius, scale and opacity, and on surfaces tall or wide
// enough to be drawn in several blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vorlin/raster/reference.hpp"

namespace vorlin::test::reference_blur_test {

using namespace vorlin::reference;
using commands::CanvasCommand;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Noisy pixels from a fixed seed: about one in five fully transparent (with
// colour bytes that must not leak in), one in five opaque, the rest partly
// covered.
std::vector<uint8_t> noise(uint64_t width, uint64_t height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(width * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const uint32_t bits = random();
    for (int k = 0; k < 3; ++k) pixels[i + k] = uint8_t(bits >> (8 * k));
    const uint32_t kind = random() % 5;
    pixels[i + 3] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(bits >> 24);
  }
  return pixels;
}

struct Drawn {
  std::vector<uint8_t> pixels;
  bool ok = false;
};

Drawn drawBlur(std::vector<uint8_t> pixels, uint64_t width, uint64_t height, Rect rect, float radius,
               const Affine& transform, float opacity, bool plain) {
  std::vector<uint8_t> scratch(pixels.size());
  ReferenceRenderSurface s;
  s.width = width;
  s.height = height;
  s.pixels = pixels;
  s.scratch = scratch;
  s.plain = plain;
  commands::Blur b{};
  b.rect = rect;
  b.radius = radius;
  frame::CanvasRenderCommand c{};
  c.command = CanvasCommand::of(b);
  c.opacity = opacity;
  c.transform = transform;
  c.localBounds = rect;
  c.bounds = deviceRect(rect, transform);
  const bool ok = bool(s.renderCommand(c, {}));
  return {std::move(pixels), ok};
}

struct Comparison {
  int maxDifference = 0;
  uint64_t differingBytes = 0;
};

// Draws with both paths and compares them byte by byte.
Comparison compare(uint64_t width, uint64_t height, uint32_t seed, Rect rect, float radius, const Affine& transform,
                   float opacity) {
  const std::vector<uint8_t> base = noise(width, height, seed);
  const Drawn plain = drawBlur(base, width, height, rect, radius, transform, opacity, true);
  const Drawn fast = drawBlur(base, width, height, rect, radius, transform, opacity, false);
  EXPECT_TRUE(plain.ok && fast.ok);
  Comparison c;
  for (size_t i = 0; i < base.size(); ++i) {
    const int d = std::abs(int(plain.pixels[i]) - int(fast.pixels[i]));
    c.maxDifference = std::max(c.maxDifference, d);
    c.differingBytes += d != 0;
  }
  return c;
}

struct SurfaceCase {
  uint64_t width, height;
};

// Rects in unit fractions of the surface (before the transform), so that
// each names the same place on every surface: all of it, the four corners,
// the edges, the middle and one reaching past the surface.
struct Place {
  float x, y, width, height;
};

TEST(ReferenceBlur, SeparablePathMatchesThePlainSumWithinOneStep) {
  const SurfaceCase surfaces[] = {{1, 1}, {1, 19}, {23, 1}, {2, 2}, {40, 31}, {64, 48}, {17, 70}};
  const float radii[] = {0.2f, 0.5f,  1,  1.5f,  2,  2.7f, 3,     4,  5.5f, 7,     8,   11.3f,
                         16,   23.9f, 31, 31.5f, 32, 40,   47.1f, 64, 1e6f, 1e30f, kInf};
  const Affine transforms[] = {commands::kIdentity,
                               {2, 0, 0, 2, 0, 0},
                               {0.5f, 0, 0, 0.5f, 0, 0},
                               {1.5f, 0, 0, 1.25f, 0, 0},
                               {0.6f, 0.8f, -0.8f, 0.6f, 20, -3}};
  const float opacities[] = {1, 0.5f, 0.37f, 0.9f};
  const Place places[] = {{0, 0, 1, 1},          {0, 0, 0.3f, 0.4f},         {0.7f, 0, 0.3f, 0.25f},
                          {0, 0.6f, 0.2f, 0.4f}, {0.75f, 0.7f, 0.25f, 0.3f}, {0.3f, 0.3f, 0.4f, 0.4f},
                          {0, 0.4f, 1, 0.2f},    {0.45f, 0, 0.1f, 1},        {-0.5f, -0.5f, 2, 2}};
  uint64_t differing = 0, compared = 0;
  int maxDifference = 0;
  size_t n = 0;
  for (const float radius : radii) {
    for (const SurfaceCase& surface : surfaces) {
      // Each radius meets every surface; transform, opacity and place go
      // round their own tables so that all of them meet over the loop.
      const Affine& m = transforms[n % std::size(transforms)];
      const float opacity = opacities[n % std::size(opacities)];
      const Place& p = places[n % std::size(places)];
      // The place is in device units: undo the transform's scale so that
      // the device rect lands where the place says (rotation aside).
      const float scale = transformScaleFactor(m);
      const Rect rect{p.x * float(surface.width) / scale, p.y * float(surface.height) / scale,
                      p.width * float(surface.width) / scale, p.height * float(surface.height) / scale};
      const Comparison c = compare(surface.width, surface.height, uint32_t(1000 + n), rect, radius, m, opacity);
      EXPECT_LE(c.maxDifference, 1) << "radius " << radius << ", surface " << surface.width << "x" << surface.height
                                    << ", case " << n;
      differing += c.differingBytes;
      compared += surface.width * surface.height * 4;
      maxDifference = std::max(maxDifference, c.maxDifference);
      ++n;
    }
  }
  std::printf("blur, separable against plain: %llu of %llu bytes differ (at most by %d) over %zu draws\n",
              static_cast<unsigned long long>(differing), static_cast<unsigned long long>(compared), maxDifference, n);
  RecordProperty("differing_bytes", std::to_string(differing));
  RecordProperty("compared_bytes", std::to_string(compared));
}

TEST(ReferenceBlur, SurfacesLargerThanOneBlockMatchThePlainSum) {
  // A tall and a wide surface with a radius that reaches over most of it:
  // the source rows of one pixel exceed the working memory, and a row's
  // offsets exceed one row buffer.
  struct Case {
    uint64_t width, height;
    Rect rect;
    float radius;
  };
  const Case cases[] = {
      {3, 150000, {0, 74998, 3, 4}, 70000},
      {150000, 2, {75000, 0, 5, 2}, 70000},
      {2, 140000, {0, 0, 2, 3}, 1e30f},
  };
  for (const Case& c : cases) {
    const Comparison r = compare(c.width, c.height, 7, c.rect, c.radius, commands::kIdentity, 1);
    EXPECT_LE(r.maxDifference, 1) << c.width << "x" << c.height;
  }
}

TEST(ReferenceBlur, HugeRadiiGiveThePlainAverageOfTheSurface) {
  // At σ = 10^30 every weight is 1: each pixel becomes the premultiplied
  // average of the whole surface, whatever part of it is drawn.
  constexpr uint64_t w = 5, h = 4;
  std::vector<uint8_t> base = noise(w, h, 3);
  uint64_t a = 0, c[3] = {0, 0, 0};
  for (size_t i = 0; i < base.size(); i += 4) {
    a += base[i + 3];
    for (int k = 0; k < 3; ++k) c[k] += uint64_t(base[i + 3]) * base[i + k];
  }
  const Drawn d = drawBlur(base, w, h, Rect{1, 1, 2, 2}, 1e30f, commands::kIdentity, 1, false);
  ASSERT_TRUE(d.ok);
  for (uint64_t y = 0; y < h; ++y) {
    for (uint64_t x = 0; x < w; ++x) {
      const uint8_t* p = d.pixels.data() + (y * w + x) * 4;
      if (x < 1 || x > 2 || y < 1 || y > 2) {
        EXPECT_EQ(0, std::memcmp(p, base.data() + (y * w + x) * 4, 4)) << x << "," << y;
        continue;
      }
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], double(c[k]) / double(a), 0.5 + 1e-9) << x << "," << y;
      EXPECT_NEAR(p[3], double(a) / double(w * h), 0.5 + 1e-9);
    }
  }
}

}  // namespace vorlin::test::reference_blur_test
