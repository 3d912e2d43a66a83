// The blur's separable path against the plain one, which sums every sample
// in two dimensions: the same pixels up to one step of a channel (the sums
// are added in another order), on noisy surfaces, at the surface's edges and
// corners, at any radius, scale and opacity, on surfaces tall or wide
// enough to be drawn in several blocks, and on flat screens, where pixels
// whose samples are all one value must match exactly.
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
#include "vorlin/raster/reference_blur.hpp"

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

// A screen-like surface: a flat backdrop with a few flat rectangles on it
// (one transparent with colour bytes, one see-through), some touching the
// surface's edges, some closer together than a blur's reach, and a noisy
// patch standing in for text.
std::vector<uint8_t> blocks(uint64_t width, uint64_t height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(width * height * 4);
  const auto fill = [&](uint64_t x0, uint64_t y0, uint64_t w, uint64_t h, uint32_t rgba) {
    for (uint64_t y = y0; y < std::min(height, y0 + h); ++y) {
      for (uint64_t x = x0; x < std::min(width, x0 + w); ++x) std::memcpy(pixels.data() + (y * width + x) * 4, &rgba, 4);
    }
  };
  fill(0, 0, width, height, random() | 0xff000000u);
  const uint32_t kinds[] = {0x00123456u, 0x80000000u, 0xff000000u, 0xff000000u, 0x33000000u};
  for (int i = 0; i < 9; ++i) {
    const uint64_t x = random() % width, y = random() % height;
    const uint64_t w = 1 + random() % (width / 2 + 1), h = 1 + random() % (height / 2 + 1);
    fill(x, y, w, h, (random() & 0x00ffffffu) | kinds[i % std::size(kinds)]);
  }
  const uint64_t nx = random() % width, ny = random() % height;
  for (uint64_t y = ny; y < std::min(height, ny + 6); ++y) {
    for (uint64_t x = nx; x < std::min(width, nx + 20); ++x) {
      const uint32_t bits = random();
      std::memcpy(pixels.data() + (y * width + x) * 4, &bits, 4);
    }
  }
  return pixels;
}

// Whether every sample of pixel (x, y) at tap radius r has the same bytes.
bool flatWindow(const std::vector<uint8_t>& pixels, uint64_t width, uint64_t height, uint64_t x, uint64_t y,
                uint64_t r) {
  const uint8_t* p = pixels.data() + (y * width + x) * 4;
  for (uint64_t sy = y > r ? y - r : 0; sy <= std::min(height - 1, y + r); ++sy) {
    for (uint64_t sx = x > r ? x - r : 0; sx <= std::min(width - 1, x + r); ++sx) {
      if (std::memcmp(pixels.data() + (sy * width + sx) * 4, p, 4) != 0) return false;
    }
  }
  return true;
}

TEST(ReferenceBlur, FlatScreensMatchThePlainSumAndFlatWindowsExactly) {
  // Pixels whose every sample is one value are not summed: they must come
  // out exactly as the plain sum gives them (kept, or faded towards
  // transparent when that value is), and every other pixel within one step.
  // Surfaces taller than a block carry the runs across block boundaries.
  struct Case {
    uint64_t width, height;
    float radius, opacity;
    Place place;
  };
  const Case cases[] = {
      {120, 90, 4, 1, {0, 0, 1, 1}},           {120, 90, 8, 0.6f, {0, 0, 1, 1}},
      {200, 170, 3, 1, {0.1f, 0.2f, 0.7f, 0.6f}}, {64, 260, 5, 0.8f, {0, 0, 1, 1}},
      {300, 40, 2.5f, 1, {0, 0, 1, 1}},        {90, 140, 11, 0.45f, {0.2f, 0, 0.5f, 1}},
      {33, 33, 40, 1, {0, 0, 1, 1}},           {150, 200, 1, 1, {-0.5f, -0.5f, 2, 2}},
  };
  uint64_t differing = 0, compared = 0, flat = 0;
  int maxDifference = 0;
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    for (uint32_t seed = 0; seed < 4; ++seed) {
      const std::vector<uint8_t> base = blocks(c.width, c.height, uint32_t(n * 10 + seed));
      const Rect rect{c.place.x * float(c.width), c.place.y * float(c.height), c.place.width * float(c.width),
                      c.place.height * float(c.height)};
      const Drawn plain = drawBlur(base, c.width, c.height, rect, c.radius, commands::kIdentity, c.opacity, true);
      const Drawn fast = drawBlur(base, c.width, c.height, rect, c.radius, commands::kIdentity, c.opacity, false);
      ASSERT_TRUE(plain.ok && fast.ok);
      const uint64_t r = blurTapRadius(c.radius);
      for (uint64_t y = 0; y < c.height; ++y) {
        for (uint64_t x = 0; x < c.width; ++x) {
          const size_t i = (y * c.width + x) * 4;
          const bool isFlat = flatWindow(base, c.width, c.height, x, y, r);
          flat += isFlat;
          for (size_t k = i; k < i + 4; ++k) {
            const int d = std::abs(int(plain.pixels[k]) - int(fast.pixels[k]));
            if (isFlat) {
              EXPECT_EQ(d, 0) << "case " << n << ", seed " << seed << ", pixel " << x << "," << y;
            }
            EXPECT_LE(d, 1) << "case " << n << ", seed " << seed << ", pixel " << x << "," << y;
            maxDifference = std::max(maxDifference, d);
            differing += d != 0;
          }
        }
      }
      compared += base.size();
    }
  }
  std::printf("blur on flat screens, separable against plain: %llu of %llu bytes differ (at most by %d); "
              "%llu pixels with flat windows\n",
              static_cast<unsigned long long>(differing), static_cast<unsigned long long>(compared), maxDifference,
              static_cast<unsigned long long>(flat));
  EXPECT_GT(flat, compared / 8);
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
