// The stand-in 2D drawing over cairo: exact R, G, B, A bytes inside filled
// shapes, strokes as wide as given with their caps, the axial gradient
// against the linear formula as python3 and numpy read it from a PNG, the
// clip and the transform together, nearest and filtered image scaling,
// the shadow (offset, blur, clip), save and restore of the whole state,
// contexts drawing on several threads at once, and hostile values.
#include "standin/draw2d.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "standin/png_file.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::draw2d_tests {

namespace d2 = vorlin::standin::draw2d;
using d2::Color;
using d2::Point;
using d2::Rect;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A transparent bitmap with its context.
struct Canvas {
  Canvas(uint32_t w, uint32_t h, double scale = 1, uint32_t padWords = 0)
      : width(w), height(h), rowBytes(4 * (uint64_t(w) + padWords)), bytes(rowBytes * h / 4, 0) {
    EXPECT_TRUE(ctx.open(span(), w, h, rowBytes, scale));
  }
  std::span<uint8_t> span() { return {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size() * 4}; }
  std::array<uint8_t, 4> at(uint32_t x, uint32_t y) {
    const std::span<uint8_t> p = ctx.pixels();
    const uint8_t* q = p.data() + y * rowBytes + 4 * x;
    return {q[0], q[1], q[2], q[3]};
  }
  uint32_t width, height;
  uint64_t rowBytes;
  std::vector<uint32_t> bytes;  // 4-byte aligned, as cairo wants
  d2::Context ctx;
};

using Px = std::array<uint8_t, 4>;
constexpr Px kClear{0, 0, 0, 0};

Color byteColor(int r, int g, int b, int a = 255) { return {r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }

TEST(Draw2d, FilledRectInteriorIsExactInRgbaOrderAndScaled) {
  struct Case {
    double scale;
    Rect rect;                // points
    uint32_t x0, y0, x1, y1;  // covered device pixels
    Color color;
    Px inside;
  };
  const Case cases[] = {
      {1, {2, 3, 10, 4}, 2, 3, 12, 7, byteColor(200, 100, 50), {200, 100, 50, 255}},
      {2, {1, 1, 3, 2}, 2, 2, 8, 6, byteColor(1, 2, 254), {1, 2, 254, 255}},
      // Premultiplied: half red is 128, 0, 0, 128.
      {1, {0, 0, 4, 4}, 0, 0, 4, 4, {1, 0, 0, 0.5}, {128, 0, 0, 128}},
      // Fractions between byte levels land on the nearest byte, round(c × 255).
      {1, {0, 0, 4, 4}, 0, 0, 4, 4, {0.95, 0.1, 0.3, 1}, {242, 26, 77, 255}},
      {1, {0, 0, 4, 4}, 0, 0, 4, 4, {0.002, 0.998, 0.5, 1}, {1, 254, 128, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    Canvas cv(16, 12, c.scale, 3);
    ASSERT_TRUE(cv.ctx.setFillColor(c.color));
    ASSERT_TRUE(cv.ctx.fillRect(c.rect));
    for (uint32_t y = 0; y < cv.height; ++y) {
      for (uint32_t x = 0; x < cv.width; ++x) {
        const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        ASSERT_EQ(cv.at(x, y), in ? c.inside : kClear) << x << "," << y;
      }
    }
    // The row padding is never written.
    for (uint32_t y = 0; y < cv.height; ++y) {
      for (uint64_t i = 4 * uint64_t(cv.width); i < cv.rowBytes; ++i) ASSERT_EQ(cv.span()[y * cv.rowBytes + i], 0);
    }
  }
}

TEST(Draw2d, CopyCompositingReplacesBytesWhereSourceOverBlends) {
  Canvas cv(4, 1);
  ASSERT_TRUE(cv.ctx.setFillColor(byteColor(0, 0, 255)));
  ASSERT_TRUE(cv.ctx.fillRect({0, 0, 4, 1}));
  ASSERT_TRUE(cv.ctx.setFillColor({0, 0, 0, 0}));
  ASSERT_TRUE(cv.ctx.fillRect({0, 0, 2, 1}));  // over: nothing changes
  cv.ctx.setCompositing(d2::Compositing::copy);
  ASSERT_TRUE(cv.ctx.fillRect({2, 0, 2, 1}));  // copy: transparent
  EXPECT_EQ(cv.at(1, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(cv.at(2, 0), kClear);
}

// Which device rows or columns a stroke covers fully (255) and not at all.
TEST(Draw2d, StrokeIsAsWideAsGivenWithItsCap) {
  struct Case {
    double width;
    d2::LineCap cap;
    double y;             // of the horizontal line from x 10 to 30
    uint32_t row0, row1;  // rows covered fully
    uint32_t firstCol;    // first column covered fully
  };
  const Case cases[] = {
      {1, d2::LineCap::butt, 10.5, 10, 11, 10}, {4, d2::LineCap::butt, 10, 8, 12, 10},
      {4, d2::LineCap::square, 10, 8, 12, 8},   {0.25, d2::LineCap::butt, 10.5, 0, 0, 0},
      {6, d2::LineCap::round, 10, 7, 13, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Canvas cv(40, 20);
    d2::Path line;
    ASSERT_TRUE(line.moveTo({10, c.y}));
    ASSERT_TRUE(line.lineTo({30, c.y}));
    ASSERT_TRUE(cv.ctx.setLineWidth(c.width));
    cv.ctx.setLineCap(c.cap);
    ASSERT_TRUE(cv.ctx.setStrokeColor({0, 1, 0, 1}));
    ASSERT_TRUE(cv.ctx.stroke(line));
    if (c.row1 == 0) {
      // A quarter-pixel line covers its row by about a quarter.
      const Px p = cv.at(20, 10);
      EXPECT_NEAR(p[3], 64, 4);
      EXPECT_EQ(cv.at(20, 9), kClear);
      EXPECT_EQ(cv.at(20, 11), kClear);
      continue;
    }
    for (uint32_t y = 0; y < 20; ++y) {
      const Px p = cv.at(20, y);
      if (y >= c.row0 && y < c.row1) {
        EXPECT_EQ(p, (Px{0, 255, 0, 255})) << y;
      } else {
        EXPECT_EQ(p, kClear) << y;
      }
    }
    EXPECT_EQ(cv.at(c.firstCol, uint32_t(c.y)), (Px{0, 255, 0, 255}));
    if (c.cap != d2::LineCap::round) {
      EXPECT_EQ(cv.at(c.firstCol - 1, uint32_t(c.y)), kClear);
    }
  }
}

// A python3 with numpy: the one on the PATH, else the system's.
std::string numpyPython() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (runCommand(std::string(python) + " -c 'import numpy' 2>/dev/null").status == 0) return python;
  }
  return {};
}

// Over an opaque white backdrop (so the PNG's straight bytes are the
// bitmap's own), the gradient is drawn through a clip, at scale 2 and under
// a transform; python3 reads the PNG and checks every pixel against
// t = (p − start)·(end − start) / |end − start|² at the pixel's centre:
// the linear mix inside 0 ≤ t ≤ 1, white outside.
TEST(Draw2d, GradientMatchesTheLinearFormulaAndIsNotExtended) {
  const std::string python = numpyPython();
  ASSERT_FALSE(python.empty()) << "python3 with numpy is needed (scripts/setup.sh installs python3-numpy)";
  constexpr uint32_t kW = 120, kH = 60;
  Canvas cv(kW, kH, 2);
  ASSERT_TRUE(cv.ctx.setFillColor({1, 1, 1, 1}));
  ASSERT_TRUE(cv.ctx.fillRect({0, 0, 60, 30}));
  ASSERT_TRUE(cv.ctx.save());
  ASSERT_TRUE(cv.ctx.clipToRect({0, 0, 60, 30}));
  // Device start (2·(5 + 3), 2·4) = (16, 8), end (2·(5 + 45), 2·(4 + 20)) = (100, 48).
  ASSERT_TRUE(cv.ctx.concat({1, 0, 0, 1, 5, 4}));
  d2::Gradient g;
  g.start = {3, 0};
  g.end = {45, 20};
  g.count = 3;
  g.stops[0] = {0, byteColor(255, 0, 0)};
  g.stops[1] = {0.25, byteColor(0, 255, 0)};
  g.stops[2] = {1, byteColor(0, 0, 255)};
  ASSERT_TRUE(cv.ctx.drawLinearGradient(g));
  ASSERT_TRUE(cv.ctx.restore());
  const TempDir dir;
  ASSERT_TRUE(standin::writePngFileAtomically(dir.file("g.png"), kW, kH, cv.ctx.pixels().first(kW * kH * 4)));
  const std::string script = pythonReadPng() + R"(
import numpy as np
w, h, rows = read_png(sys.argv[1])
img = np.frombuffer(b''.join(rows), dtype=np.uint8).reshape(h, w, 4).astype(float)
ys, xs = np.mgrid[0:h, 0:w] + 0.5
sx, sy, ex, ey = 16.0, 8.0, 100.0, 48.0
t = ((xs - sx) * (ex - sx) + (ys - sy) * (ey - sy)) / ((ex - sx) ** 2 + (ey - sy) ** 2)
stops = [(0.0, (255, 0, 0)), (0.25, (0, 255, 0)), (1.0, (0, 0, 255))]
want = np.full((h, w, 4), 255.0)
for (o0, c0), (o1, c1) in zip(stops, stops[1:]):
    inside = (t >= o0) & (t <= o1)
    f = (t - o0) / (o1 - o0)
    for ch in range(3):
        want[..., ch] = np.where(inside, c0[ch] + (c1[ch] - c0[ch]) * f, want[..., ch])
# Pixels whose centre lies within a hair of either end may go either way.
edge = (np.abs(t) < 0.004) | (np.abs(t - 1) < 0.004)
diff = np.abs(img - want).max(axis=2)
diff[edge] = 0
print('max', int(diff.max()), 'painted', int(((t > 0) & (t < 1)).sum()), 'outside', int(((t < 0) | (t > 1)).sum()))
)";
  writeFile(dir.file("check.py"), script);
  const CommandResult r = runCommand(python + " '" + dir.file("check.py") + "' '" + dir.file("g.png") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  int maxDiff = -1, painted = 0, outside = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "max %d painted %d outside %d", &maxDiff, &painted, &outside), 3) << r.out;
  EXPECT_LE(maxDiff, 1) << r.out;
  EXPECT_GT(painted, 2000);
  EXPECT_GT(outside, 1000);  // both unextended ends are in view
}

TEST(Draw2d, GradientStopsAreReadBackAsGivenAndBoundedInNumber) {
  Canvas cv(8, 8);
  d2::Gradient g;
  g.end = {8, 0};
  g.count = 2;
  g.stops[0] = {0.8, {1, 0, 0, 1}};
  g.stops[1] = {0.2, {0, 0, 1, 1}};
  ASSERT_TRUE(cv.ctx.drawLinearGradient(g));
  EXPECT_EQ(cv.ctx.lastGradient().stops[0].offset, 0.8);
  EXPECT_EQ(cv.ctx.lastGradient().stops[1].offset, 0.2);
  // Drawn sorted: blue at the start, red at the end.
  EXPECT_EQ(cv.at(0, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(cv.at(7, 0), (Px{255, 0, 0, 255}));
  g.count = d2::kMaxGradientStops + 1;
  EXPECT_FALSE(cv.ctx.drawLinearGradient(g));
  g.count = 0;
  EXPECT_FALSE(cv.ctx.drawLinearGradient(g));
}

TEST(Draw2d, ClipAndTransformTogether) {
  // Scale 2; the clip (3, 2, 10, 6) in points is set before a transform
  // that moves and rotates what follows by a quarter turn.
  Canvas cv(40, 30, 2);
  ASSERT_TRUE(cv.ctx.clipToRect({3, 2, 10, 6}));
  EXPECT_EQ(cv.ctx.clipBoundingBox().x, 6);
  EXPECT_EQ(cv.ctx.clipBoundingBox().width, 20);
  ASSERT_TRUE(cv.ctx.concat({0, 1, -1, 0, 10, 0}));  // (x, y) → (10 − y, x)
  d2::Path rect, device;
  ASSERT_TRUE(rect.addRect({0, 0, 6, 4}));  // → x 6..10, y 0..6 points
  ASSERT_TRUE(cv.ctx.devicePath(rect, device));
  ASSERT_EQ(device.elements().size(), 5u);
  const Point want[4] = {{20, 0}, {20, 12}, {12, 12}, {12, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(device.elements()[i].points[0].x, want[i].x) << i;
    EXPECT_EQ(device.elements()[i].points[0].y, want[i].y) << i;
  }
  EXPECT_EQ(device.elements()[4].verb, d2::Verb::close);
  ASSERT_TRUE(cv.ctx.setFillColor({1, 1, 0, 1}));
  ASSERT_TRUE(cv.ctx.fill(rect));
  // Device pixels x 12..20, y 0..12, cut to the clip's x 6..26, y 4..16.
  for (uint32_t y = 0; y < 30; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      const bool in = x >= 12 && x < 20 && y >= 4 && y < 12;
      ASSERT_EQ(cv.at(x, y), (in ? Px{255, 255, 0, 255} : kClear)) << x << "," << y;
    }
  }
  // A path clip (a triangle) narrows it further: above its diagonal only.
  d2::Path tri;
  ASSERT_TRUE(tri.moveTo({0, 0}));
  ASSERT_TRUE(tri.lineTo({0, 10}));
  ASSERT_TRUE(tri.lineTo({10, 10}));
  ASSERT_TRUE(tri.close());
  ASSERT_TRUE(cv.ctx.clipToPath(tri));
  ASSERT_TRUE(cv.ctx.setFillColor({0, 0, 1, 1}));
  ASSERT_TRUE(cv.ctx.fill(rect));
  // The triangle lands on device x + y ≤ 20.
  EXPECT_EQ(cv.at(12, 4), (Px{0, 0, 255, 255}));     // inside all three
  EXPECT_EQ(cv.at(18, 10), (Px{255, 255, 0, 255}));  // outside the triangle
}

TEST(Draw2d, ImagesScaleNearestExactlyAndHighSmoothly) {
  // 2 × 2 straight pixels: red, green / blue, half-transparent white.
  const uint8_t straight[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  const d2::ImageSource image{{straight, 16}, 2, 2, 8, d2::AlphaMode::straight};
  const Px blocks[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {128, 128, 128, 128}};
  Canvas nearest(8, 8);
  nearest.ctx.setInterpolation(d2::Interpolation::nearest);
  ASSERT_TRUE(nearest.ctx.drawImage(image, {0, 0, 2, 2}, {0, 0, 8, 8}, 1));
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(nearest.at(x, y), blocks[(y / 4) * 2 + x / 4]) << x << "," << y;
  }
  Canvas high(8, 8);
  ASSERT_TRUE(high.ctx.drawImage(image, {0, 0, 2, 2}, {0, 0, 8, 8}, 1));
  EXPECT_EQ(high.at(0, 0), blocks[0]);  // the edges repeat, never fade
  const Px mid = high.at(3, 0);         // between red and green
  EXPECT_GT(mid[0], 40);
  EXPECT_GT(mid[1], 40);
  EXPECT_LT(mid[0], 215);
  // A source rectangle: the top-right pixel alone fills the destination,
  // premultiplied sources read in place, at a fraction of 0.5.
  const uint8_t premultiplied[16] = {255, 0, 0, 255, 0, 200, 0, 200, 0, 0, 255, 255, 0, 0, 0, 0};
  Canvas part(4, 4);
  part.ctx.setInterpolation(d2::Interpolation::nearest);
  ASSERT_TRUE(part.ctx.drawImage({{premultiplied, 16}, 2, 2, 8, d2::AlphaMode::premultiplied}, {1, 0, 1, 1},
                                 {0, 0, 4, 4}, 0.5));
  EXPECT_EQ(part.at(0, 0), (Px{0, 100, 0, 100}));
  EXPECT_EQ(part.at(3, 3), (Px{0, 100, 0, 100}));
}

TEST(Draw2d, ShadowIsCastByTheShapeOffsetAndClipped) {
  // A body at alpha 0.01 casts its shadow whole; offset in points at scale 2.
  Canvas cv(60, 30, 2);
  ASSERT_TRUE(cv.ctx.setShadow({{10, 2}, 0, {0, 0, 1, 0.5}}));
  ASSERT_TRUE(cv.ctx.setFillColor({1, 0, 0, 0.01}));
  ASSERT_TRUE(cv.ctx.fillRect({2, 2, 6, 6}));
  EXPECT_EQ(cv.at(30, 10), (Px{0, 0, 128, 128}));  // shadow alone
  const Px body = cv.at(5, 5);
  EXPECT_NEAR(body[3], 3, 1);
  EXPECT_EQ(cv.at(29, 10), (Px{0, 0, 128, 128}));  // shadow under the edge: x 24..36
  EXPECT_EQ(cv.at(23, 10), kClear);
  EXPECT_EQ(cv.at(36, 10), kClear);
  // A clip that leaves out the shadow's place leaves only the body.
  Canvas clipped(60, 30, 2);
  ASSERT_TRUE(clipped.ctx.clipToRect({0, 0, 10, 15}));
  ASSERT_TRUE(clipped.ctx.setShadow({{10, 2}, 0, {0, 0, 1, 0.5}}));
  ASSERT_TRUE(clipped.ctx.setFillColor({1, 0, 0, 1}));
  ASSERT_TRUE(clipped.ctx.fillRect({2, 2, 6, 6}));
  for (uint32_t x = 20; x < 60; ++x) ASSERT_EQ(clipped.at(x, 10), kClear) << x;
  EXPECT_EQ(clipped.at(5, 5), (Px{255, 0, 0, 255}));
}

// Across a long straight edge the blurred shadow follows the Gaussian's
// integral Φ(d / σ), σ = blur / 2 device pixels, to within the three box
// passes' approximation.
TEST(Draw2d, ShadowBlurFollowsTheGaussianAcrossAnEdge) {
  Canvas cv(200, 40, 1);
  ASSERT_TRUE(cv.ctx.setShadow({{0, 0}, 16, {0, 0, 0, 1}}));
  ASSERT_TRUE(cv.ctx.setFillColor({0, 0, 0, 0}));
  ASSERT_TRUE(cv.ctx.fillRect({100, -100, 300, 300}));  // edge at x = 100
  const double sigma = 8;
  int worst = 0;
  for (uint32_t x = 70; x < 130; ++x) {
    const double d = (double(x) + 0.5 - 100) / sigma;
    const double want = 255 * 0.5 * std::erfc(-d / std::sqrt(2.0));
    worst = std::max(worst, int(std::fabs(cv.at(x, 20)[3] - want)));
    if (x > 70) {
      ASSERT_GE(cv.at(x, 20)[3], cv.at(x - 1, 20)[3]) << x;  // rising
    }
  }
  EXPECT_LE(worst, 6);
  EXPECT_EQ(cv.at(0, 20), kClear);
  EXPECT_EQ(cv.at(199, 20)[3], 255);
}

TEST(Draw2d, SaveAndRestoreBringBackClipTransformAlphaAndShadow) {
  Canvas cv(20, 20);
  ASSERT_TRUE(cv.ctx.clipToRect({0, 0, 10, 20}));
  ASSERT_TRUE(cv.ctx.setAlpha(0.5));
  ASSERT_TRUE(cv.ctx.setShadow({{1, 1}, 0, {0, 0, 0, 1}}));
  ASSERT_TRUE(cv.ctx.save());
  ASSERT_TRUE(cv.ctx.clipToRect({0, 0, 4, 4}));
  ASSERT_TRUE(cv.ctx.concat({2, 0, 0, 2, 3, 3}));
  ASSERT_TRUE(cv.ctx.setAlpha(1));
  cv.ctx.clearShadow();
  cv.ctx.setInterpolation(d2::Interpolation::nearest);
  EXPECT_EQ(cv.ctx.saveDepth(), 1u);
  ASSERT_TRUE(cv.ctx.restore());
  EXPECT_EQ(cv.ctx.saveDepth(), 0u);
  const d2::GraphicsState& s = cv.ctx.state();
  EXPECT_EQ(s.transform.a, 1);
  EXPECT_EQ(s.transform.tx, 0);
  EXPECT_EQ(s.alpha, 0.5);
  EXPECT_TRUE(s.hasShadow);
  EXPECT_EQ(s.shadow.offset.x, 1);
  EXPECT_EQ(s.interpolation, d2::Interpolation::high);
  EXPECT_EQ(cv.ctx.clipBoundingBox().width, 10);
  EXPECT_EQ(cv.ctx.clipBoundingBox().height, 20);
  // And the restored state draws so: half alpha, shadow one pixel off, x < 10.
  ASSERT_TRUE(cv.ctx.setFillColor({1, 0, 0, 1}));
  ASSERT_TRUE(cv.ctx.fillRect({6, 6, 8, 8}));
  EXPECT_EQ(cv.at(6, 6), (Px{128, 0, 0, 128}));  // the body alone
  EXPECT_EQ(cv.at(7, 14), (Px{0, 0, 0, 128}));   // the shadow's bottom row
  EXPECT_EQ(cv.at(12, 8), kClear);
  EXPECT_FALSE(cv.ctx.restore());  // nothing saved
  for (uint32_t i = 0; i < d2::kMaxSaveDepth; ++i) ASSERT_TRUE(cv.ctx.save());
  EXPECT_FALSE(cv.ctx.save());
}

// A scene with every kind of draw, into a bitmap of its own.
std::vector<uint32_t> drawScene() {
  Canvas cv(64, 48, 2);
  const uint8_t img[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  bool ok = cv.ctx.setShadow({{2, 2}, 4, {0, 0, 0, 0.6}}) && cv.ctx.setFillColor({0.2, 0.4, 0.6, 1});
  d2::Path p;
  ok = ok && p.moveTo({3, 3}) && p.curveTo({20, 0}, {30, 20}, {12, 20}) && p.close() && cv.ctx.fill(p);
  ok = ok && cv.ctx.setLineWidth(2) && cv.ctx.stroke(p);
  d2::Gradient g;
  g.end = {32, 24};
  g.count = 2;
  g.stops[1].color = {1, 1, 1, 0.5};
  ok = ok && cv.ctx.drawLinearGradient(g);
  ok = ok && cv.ctx.drawImage({{img, 16}, 2, 2, 8, d2::AlphaMode::straight}, {0, 0, 2, 2}, {16, 10, 10, 10}, 1);
  EXPECT_TRUE(ok);
  return cv.bytes;
}

TEST(Draw2d, ContextsOnSeveralThreadsDrawAlike) {
  const std::vector<uint32_t> want = drawScene();
  std::vector<std::vector<uint32_t>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&g] { g = drawScene(); });
  for (std::thread& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, want);
}

TEST(Draw2d, HostileValuesAnswerFalseOrDrawNothing) {
  Canvas cv(16, 16);
  d2::Path p;
  EXPECT_FALSE(p.lineTo({1, 1}));  // no current point
  EXPECT_FALSE(p.close());
  EXPECT_FALSE(p.moveTo({kNaN, 0}));
  EXPECT_FALSE(p.addRect({0, 0, kNaN, 1}));
  EXPECT_FALSE(p.addRect({1e308, 0, 1e308, 1}));  // its far side overflows
  EXPECT_TRUE(p.empty());
  ASSERT_TRUE(cv.ctx.setFillColor({1, 1, 1, 1}));
  // Far out: refused, nothing drawn.
  d2::Path far;
  ASSERT_TRUE(far.moveTo({0, 0}));
  ASSERT_TRUE(far.lineTo({1e300, 0}));
  ASSERT_TRUE(far.lineTo({0, 1e300}));
  EXPECT_FALSE(cv.ctx.fill(far));
  EXPECT_FALSE(cv.ctx.stroke(far));
  EXPECT_FALSE(cv.ctx.fillRect({-1e300, -1e300, 2e300, 2e300}));
  // Empty and negative sizes: a zero rect fills nothing, a negative one
  // runs the other way.
  EXPECT_TRUE(cv.ctx.fillRect({2, 2, 0, 5}));
  EXPECT_EQ(cv.at(2, 3), kClear);
  // A collapsing transform draws nothing and answers true; NaN is refused.
  ASSERT_TRUE(cv.ctx.save());
  EXPECT_FALSE(cv.ctx.concat({kNaN, 0, 0, 1, 0, 0}));
  ASSERT_TRUE(cv.ctx.concat({0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(cv.ctx.fillRect({0, 0, 16, 16}));
  ASSERT_TRUE(cv.ctx.restore());
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(cv.at(i, i), kClear);
  // State setters refuse what is not a number.
  EXPECT_FALSE(cv.ctx.setFillColor({kNaN, 0, 0, 1}));
  EXPECT_FALSE(cv.ctx.setLineWidth(kNaN));
  EXPECT_FALSE(cv.ctx.setLineWidth(-1));
  EXPECT_FALSE(cv.ctx.setLineWidth(1e300));
  EXPECT_FALSE(cv.ctx.setAlpha(kNaN));
  EXPECT_FALSE(cv.ctx.setShadow({{kNaN, 0}, 1, {0, 0, 0, 1}}));
  EXPECT_FALSE(cv.ctx.setShadow({{0, 0}, 1e300, {0, 0, 0, 1}}));
  EXPECT_FALSE(cv.ctx.state().hasShadow);
  // A huge blur is capped, not refused.
  ASSERT_TRUE(cv.ctx.setShadow({{0, 0}, 1e6, {0, 0, 0, 1}}));
  cv.ctx.clearShadow();
  // Images: no area, outside the image, too few bytes, NaN.
  const uint8_t px[16] = {};
  const d2::ImageSource image{{px, 16}, 2, 2, 8, d2::AlphaMode::premultiplied};
  EXPECT_FALSE(cv.ctx.drawImage(image, {0, 0, 2, 2}, {0, 0, 0, 4}, 1));
  EXPECT_FALSE(cv.ctx.drawImage(image, {0, 0, 2, 2}, {0, 0, -4, 4}, 1));
  EXPECT_FALSE(cv.ctx.drawImage(image, {1, 1, 2, 2}, {0, 0, 4, 4}, 1));
  EXPECT_FALSE(cv.ctx.drawImage(image, {0, 0, 2, kNaN}, {0, 0, 4, 4}, 1));
  EXPECT_FALSE(cv.ctx.drawImage(image, {0, 0, 2, 2}, {0, 0, 1e300, 4}, 1));
  EXPECT_FALSE(cv.ctx.drawImage({{px, 15}, 2, 2, 8, d2::AlphaMode::premultiplied}, {0, 0, 2, 2}, {0, 0, 4, 4}, 1));
  EXPECT_FALSE(cv.ctx.drawImage({{px, 16}, 0, 2, 8, d2::AlphaMode::premultiplied}, {0, 0, 2, 2}, {0, 0, 4, 4}, 1));
  // Scales beyond what cairo's pixel pipeline takes draw nothing or
  // something, and the context goes on drawing.
  EXPECT_TRUE(cv.ctx.drawImage(image, {0, 0, 2, 2}, {0, 0, 1e-9, 1e-9}, 1));
  EXPECT_TRUE(cv.ctx.drawImage(image, {0, 0, 1e-12, 1e-12}, {-1e6, -1e6, 2e6, 2e6}, 1));
  // A pen whose miters could reach past the range is refused.
  ASSERT_TRUE(cv.ctx.setLineWidth(1e5));
  ASSERT_TRUE(cv.ctx.setMiterLimit(1e5));
  d2::Path v;
  ASSERT_TRUE(v.moveTo({0, 0}) && v.lineTo({8, 1}) && v.lineTo({0, 2}));
  EXPECT_FALSE(cv.ctx.stroke(v));
  ASSERT_TRUE(cv.ctx.setLineWidth(1));
  // Gradients with numbers that are not.
  d2::Gradient g;
  g.count = 1;
  g.stops[0].offset = kNaN;
  EXPECT_FALSE(cv.ctx.drawLinearGradient(g));
  // A NaN clip leaves nothing to draw on.
  ASSERT_TRUE(cv.ctx.save());
  EXPECT_FALSE(cv.ctx.clipToRect({0, 0, kNaN, 4}));
  EXPECT_TRUE(cv.ctx.fillRect({0, 0, 16, 16}));
  ASSERT_TRUE(cv.ctx.restore());
  for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(cv.at(i, 15 - i), kClear);
  ASSERT_TRUE(cv.ctx.fillRect({0, 0, 1, 1}));  // still drawing
  EXPECT_EQ(cv.at(0, 0), (Px{255, 255, 255, 255}));
  // Bitmaps that cannot be drawn into are not opened.
  std::vector<uint32_t> buf(64);
  const std::span<uint8_t> bytes{reinterpret_cast<uint8_t*>(buf.data()), 256};
  d2::Context c;
  EXPECT_FALSE(c.open(bytes, 0, 4, 16, 1));
  EXPECT_FALSE(c.open(bytes, 4, 4, 12, 1));             // rows too short
  EXPECT_FALSE(c.open(bytes, 4, 4, 18, 1));             // not whole words
  EXPECT_FALSE(c.open(bytes, 8, 9, 32, 1));             // buffer too small
  EXPECT_FALSE(c.open(bytes.subspan(1), 4, 4, 16, 1));  // misaligned
  EXPECT_FALSE(c.open(bytes, 4, 4, 16, kNaN));
  EXPECT_FALSE(c.open(bytes, 4, 4, 16, -2));
  EXPECT_FALSE(c.open(bytes, 40000, 1, 160000, 1));
  EXPECT_FALSE(c.fill(far));  // nothing open
  EXPECT_TRUE(c.open(bytes, 4, 4, 16, 1));
  // The blur itself refuses what it cannot do.
  EXPECT_FALSE(d2::gaussianBlurMask(bytes, 4, 4, 4, kNaN));
  EXPECT_FALSE(d2::gaussianBlurMask(bytes, 4, 4, 4, 1e9));
  EXPECT_FALSE(d2::gaussianBlurMask(bytes.first(10), 4, 4, 4, 2));
}

}  // namespace vorlin::test::draw2d_tests
