// The scan converter and the stroker against cairo: the same paths, filled
// or stroked by both, must give nearly the same coverage pixel by pixel and
// the same ink in total. The bounds follow from how each samples (our four
// sub-scanlines, cairo's fifteen sub-rows and 8-bit mask) and, where cairo
// flattens curves itself, from the two flattening tolerances. Every path
// with curves is also handed to cairo as the straight pieces our flattening
// makes of it, which leaves only the sampling to differ.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/cairo_path.hpp"
#include "support/path_elements.hpp"
#include "support/test_rng.hpp"
#include "vorlin/raster/vector.hpp"

namespace vorlin::vector {
namespace {

using V = CanvasPathVerb;

using vorlin::test::el;

// One drawing: a path filled under a rule, or stroked in a style.
struct Shape {
  std::string name;
  std::vector<PathElement> path;
  bool stroke;
  FillRule rule;
  StrokeStyle style;
  int32_t width, height;  // of the canvas, device pixels from the origin
};

// Our coverage of a shape, with, for every pixel, the number of our edges
// that pass through it, and the length of all edges.
struct Ours {
  std::vector<float> coverage;
  std::vector<uint16_t> edgesThrough;
  double edgeLength;
};

Result<Ours> ourCoverage(const Shape& s) {
  auto r = std::make_unique<Rasterizer>();
  if (s.stroke) {
    VORLIN_TRY(accumulateStrokeEdges(*r, s.path.data(), s.path.size(), commands::kIdentity, s.style));
  } else {
    VORLIN_TRY(accumulateFillEdges(*r, s.path.data(), s.path.size(), commands::kIdentity));
  }
  const size_t n = size_t(s.width) * size_t(s.height);
  Ours out{std::vector<float>(n, 0.0f), std::vector<uint16_t>(n, 0), 0};
  const FillRule rule = s.stroke ? FillRule::nonZero : s.rule;
  VORLIN_TRY(r->sweep(rule, {0, 0, s.width, s.height}, [&](int32_t x, int32_t y, float c) {
    out.coverage[size_t(y) * size_t(s.width) + size_t(x)] = c;
  }));
  for (uint64_t i = 0; i < r->edgeCount; ++i) {
    const RasterEdge& e = r->edges[i];
    out.edgeLength += std::hypot(double(e.x1) - e.x0, double(e.y1) - e.y0);
    const double ylo = std::fmin(e.y0, e.y1), yhi = std::fmax(e.y0, e.y1);
    auto xAt = [&](double y) { return e.x0 + (double(e.x1) - e.x0) * (y - e.y0) / (double(e.y1) - e.y0); };
    for (int32_t y = std::max(int32_t(std::floor(ylo)), 0); y < s.height && y < yhi; ++y) {
      const double xa = xAt(std::fmax(ylo, y)), xb = xAt(std::fmin(yhi, y + 1.0));
      for (int32_t x = std::max(int32_t(std::floor(std::fmin(xa, xb))), 0); x < s.width && x <= std::fmax(xa, xb);
           ++x) {
        ++out.edgesThrough[size_t(y) * size_t(s.width) + size_t(x)];
      }
    }
  }
  return out;
}

bool hasCurves(const std::vector<PathElement>& path) {
  for (const PathElement& e : path) {
    if (e.verb == V::quad_to || e.verb == V::cubic_to) return true;
  }
  return false;
}

// The path with its curves replaced by the straight pieces our flattening
// makes of them.
std::vector<PathElement> flattened(const std::vector<PathElement>& path) {
  std::vector<PathElement> out;
  Point current{};
  Point pieces[kMaxCurvePieces];
  for (const PathElement& e : path) {
    uint32_t n = 0;
    if (e.verb == V::quad_to) n = flattenQuad(current, e.p0, e.p1, 0.25f, pieces);
    if (e.verb == V::cubic_to) n = flattenCubic(current, e.p0, e.p1, e.p2, 0.25f, pieces);
    if (n == 0) {
      out.push_back(e);
      if (e.verb == V::move_to || e.verb == V::line_to) current = e.p0;
      continue;
    }
    for (uint32_t i = 0; i < n; ++i) out.push_back(el(V::line_to, pieces[i]));
    current = pieces[n - 1];
  }
  return out;
}

// Cairo's A8 mask of the path: grey anti-aliasing, the shape's rule, width,
// caps and joins. A quadratic piece is the cubic with the same curve.
std::vector<float> cairoCoverage(const Shape& s, const std::vector<PathElement>& path) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, s.width, s.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  test::cairoDrawPath(cr, path, s.stroke, s.rule, s.style);
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<float> out(size_t(s.width) * size_t(s.height), 0.0f);
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      out[size_t(y) * size_t(s.width) + size_t(x)] = float(data[y * stride + x]) / 255.0f;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

// Four sub-scanlines measure a nearly horizontal edge to the nearest quarter
// of a pixel's height, an eighth of a pixel off at most; cairo's fifteen
// sub-rows put it up to a fifteenth off, and its 8-bit mask rounds. That much
// for every edge through the pixel.
constexpr double kPixelBound = 0.125 + 1.0 / 15 + 0.5 / 255;
constexpr double kTotalBound = 0.005;
// A small shape has too few edges for their rounding to average out: a
// hundredth of a pixel more for every pixel of edge length.
constexpr double kTotalPerEdgeLength = 0.01;
// Our curves and discs are flattened at a tolerance of 0.25 (per axis, so up
// to 0.25 * sqrt(2) away), cairo's at 0.1: beside a curve the two outlines
// may lie that much further apart, and the area between them is at most two
// thirds of that times the outline's length.
constexpr double kFlatteningAllowance = 0.25 * 1.4143 + 0.1;

enum class Curves { asCurves, asOurPieces };

void expectClose(const Shape& s, Curves curves) {
  auto ours = ourCoverage(s);
  ASSERT_TRUE(ours) << s.name;
  const std::vector<float> theirs = cairoCoverage(s, curves == Curves::asCurves ? s.path : flattened(s.path));
  const bool flatteningDiffers =
      (curves == Curves::asCurves && hasCurves(s.path)) || (s.stroke && (s.style.roundCap || s.style.roundJoin));
  double worst = 0, worstAllowed = 0, ourTotal = 0, theirTotal = 0;
  int32_t worstX = -1, worstY = -1;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      const size_t i = size_t(y) * size_t(s.width) + size_t(x);
      const double d = std::fabs(double(ours->coverage[i]) - double(theirs[i]));
      const double allowed =
          kPixelBound * std::max<double>(1, ours->edgesThrough[i]) + (flatteningDiffers ? kFlatteningAllowance : 0);
      if (d - allowed > worst - worstAllowed) worst = d, worstAllowed = allowed, worstX = x, worstY = y;
      ourTotal += ours->coverage[i];
      theirTotal += theirs[i];
    }
  }
  const char* mode = curves == Curves::asCurves ? " (curves)" : " (our pieces)";
  EXPECT_LE(worst, worstAllowed) << s.name << mode << " at (" << worstX << ", " << worstY << ")";
  EXPECT_GT(theirTotal, 0) << s.name;
  const double totalAllowed = kTotalBound * theirTotal + kTotalPerEdgeLength * ours->edgeLength +
                              (flatteningDiffers ? 2.0 / 3.0 * kFlatteningAllowance * ours->edgeLength : 0);
  EXPECT_LE(std::fabs(ourTotal - theirTotal), totalAllowed)
      << s.name << mode << ": " << ourTotal << " vs " << theirTotal;
}

void expectClose(const Shape& s) {
  // Cairo strokes the pieces of its own curves with round joins, whatever
  // the style: a sharp bend of a curve only compares with a round join.
  if (!s.stroke || s.style.roundJoin || !hasCurves(s.path)) expectClose(s, Curves::asCurves);
  if (hasCurves(s.path)) expectClose(s, Curves::asOurPieces);
}

// --- Paths

std::vector<PathElement> polygon(std::initializer_list<Point> points) {
  std::vector<PathElement> p;
  for (const Point& q : points) p.push_back(el(p.empty() ? V::move_to : V::line_to, q));
  p.push_back(el(V::close));
  return p;
}

// A circle of four cubics, turning the given way.
std::vector<PathElement> circle(Point c, float r, bool clockwise = true) {
  const float k = r * 0.5522848f;
  const float s = clockwise ? 1.0f : -1.0f;
  return {el(V::move_to, {c.x + r, c.y}),
          el(V::cubic_to, {c.x + r, c.y + s * k}, {c.x + k, c.y + s * r}, {c.x, c.y + s * r}),
          el(V::cubic_to, {c.x - k, c.y + s * r}, {c.x - r, c.y + s * k}, {c.x - r, c.y}),
          el(V::cubic_to, {c.x - r, c.y - s * k}, {c.x - k, c.y - s * r}, {c.x, c.y - s * r}),
          el(V::cubic_to, {c.x + k, c.y - s * r}, {c.x + r, c.y - s * k}, {c.x + r, c.y}),
          el(V::close)};
}

std::vector<PathElement> joined(std::vector<PathElement> a, const std::vector<PathElement>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A five-pointed star drawn as one self-crossing pentagram.
std::vector<PathElement> pentagram(Point c, float r) {
  std::vector<PathElement> p;
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    p.push_back(el(i == 0 ? V::move_to : V::line_to, {c.x + float(r * std::cos(a)), c.y + float(r * std::sin(a))}));
  }
  p.push_back(el(V::close));
  return p;
}

Shape fill(std::string name, std::vector<PathElement> path, FillRule rule, int32_t size) {
  return Shape{std::move(name), std::move(path), false, rule, {}, size, size};
}
Shape stroke(std::string name, std::vector<PathElement> path, StrokeStyle style, int32_t size) {
  return Shape{std::move(name), std::move(path), true, FillRule::nonZero, style, size, size};
}

TEST(VectorCairo, FilledPathsCoverWhatCairoCovers) {
  const std::vector<PathElement> lens = {el(V::move_to, {10, 60}), el(V::quad_to, {60, 0}, {110, 60}),
                                         el(V::quad_to, {60, 120}, {10, 60}), el(V::close)};
  // A cubic whose control points cross: a figure of eight around two loops.
  const std::vector<PathElement> eight = {el(V::move_to, {20, 20}), el(V::cubic_to, {236, 236}, {236, 20}, {20, 236}),
                                          el(V::close)};
  const std::vector<PathElement> ring = joined(circle({64, 64}, 50), circle({64, 64}, 25, false));
  const std::vector<PathElement> sameRing = joined(circle({64, 64}, 50), circle({64, 64}, 25));
  const std::vector<Shape> shapes = {
      fill("small square at quarter pixels", polygon({{1.25f, 1.25f}, {6.75f, 1.25f}, {6.75f, 6.5f}, {1.25f, 6.5f}}),
           FillRule::nonZero, 8),
      fill("triangle", polygon({{3.3f, 60.1f}, {30.7f, 2.2f}, {61.9f, 50.4f}}), FillRule::nonZero, 64),
      fill("thin sliver", polygon({{2, 2}, {120, 9}, {3, 4.5f}}), FillRule::nonZero, 128),
      fill("pentagram non-zero", pentagram({32, 33}, 30), FillRule::nonZero, 64),
      fill("pentagram even-odd", pentagram({32, 33}, 30), FillRule::evenOdd, 64),
      fill("large pentagram even-odd", pentagram({128, 130}, 125), FillRule::evenOdd, 256),
      fill("circle r 3.5", circle({4.2f, 4.1f}, 3.5f), FillRule::nonZero, 8),
      fill("circle r 30", circle({32.3f, 31.6f}, 30), FillRule::nonZero, 64),
      fill("circle r 120", circle({128, 128}, 120), FillRule::nonZero, 256),
      fill("lens of quads", lens, FillRule::nonZero, 128),
      fill("cubic figure eight non-zero", eight, FillRule::nonZero, 256),
      fill("cubic figure eight even-odd", eight, FillRule::evenOdd, 256),
      fill("ring with opposite turns non-zero", ring, FillRule::nonZero, 128),
      fill("ring with like turns even-odd", sameRing, FillRule::evenOdd, 128),
      fill("ring with like turns non-zero", sameRing, FillRule::nonZero, 128),
  };
  for (const Shape& s : shapes) expectClose(s);
}

TEST(VectorCairo, StrokedPathsCoverWhatCairoCovers) {
  const std::vector<PathElement> line = {el(V::move_to, {10.5f, 20.2f}), el(V::line_to, {110.3f, 90.7f})};
  const std::vector<PathElement> zigzag = {el(V::move_to, {10, 100}),  el(V::line_to, {40, 20}),
                                           el(V::line_to, {60, 100}),  el(V::line_to, {70, 10}),
                                           el(V::line_to, {120, 110}), el(V::line_to, {121, 20})};
  const std::vector<PathElement> curve = {el(V::move_to, {10, 110}), el(V::quad_to, {64, -60}, {118, 110})};
  const std::vector<PathElement> wave = {el(V::move_to, {10, 128}), el(V::cubic_to, {80, -40}, {170, 300}, {246, 128})};
  const std::vector<PathElement> loop = {el(V::move_to, {20, 100}), el(V::cubic_to, {120, 0}, {0, 0}, {100, 100})};
  const StrokeStyle hairButt{1, 4, false, false};
  const StrokeStyle thickButt{9, 4, false, false};
  const StrokeStyle thickRound{9, 4, true, true};
  const StrokeStyle mediumRound{3.5f, 4, true, true};
  const std::vector<Shape> shapes = {
      stroke("short line width 1", {el(V::move_to, {1.5f, 4}), el(V::line_to, {6.5f, 4})}, hairButt, 8),
      stroke("diagonal width 1 butt", line, hairButt, 128),
      stroke("diagonal width 9 butt", line, thickButt, 128),
      stroke("diagonal width 9 round", line, thickRound, 128),
      stroke("zigzag width 9 miter limit 4", zigzag, thickButt, 128),
      stroke("zigzag width 9 round", zigzag, thickRound, 128),
      stroke("closed square miter", polygon({{20.5f, 20.5f}, {100.5f, 20.5f}, {100.5f, 100.5f}, {20.5f, 100.5f}}),
             thickButt, 128),
      stroke("closed triangle round", polygon({{10, 10}, {110, 30}, {40, 110}}), mediumRound, 128),
      stroke("quad arch width 3.5 round", curve, mediumRound, 128),
      stroke("quad arch width 9 butt", curve, thickButt, 128),
      stroke("cubic wave width 9 round", wave, thickRound, 256),
      stroke("self-crossing cubic loop", loop, thickButt, 128),
      stroke("circle width 2", circle({32, 32}, 20), {2, 4, false, false}, 64),
  };
  for (const Shape& s : shapes) expectClose(s);
}

// Random paths of lines, quads and cubics: filled under either rule, or
// stroked with random width, caps and joins.
TEST(VectorCairo, RandomPathsCoverWhatCairoCovers) {
  test::Rng rng{0x5eed0c41u};
  for (int n = 0; n < 120; ++n) {
    const int32_t size = int32_t(8 << rng.below(6));  // 8 .. 256
    const float lo = 0.5f, hi = float(size) - 0.5f;
    auto point = [&] { return Point{rng.range(lo, hi), rng.range(lo, hi)}; };
    std::vector<PathElement> path = {el(V::move_to, point())};
    const int pieces = 2 + int(rng.below(7));
    for (int i = 0; i < pieces; ++i) {
      const uint64_t kind = rng.below(3);
      if (kind == 0) path.push_back(el(V::line_to, point()));
      if (kind == 1) path.push_back(el(V::quad_to, point(), point()));
      if (kind == 2) path.push_back(el(V::cubic_to, point(), point(), point()));
    }
    const bool isStroke = rng.chance(50);
    if (!isStroke || rng.chance(30)) path.push_back(el(V::close));
    const Shape s{"random " + std::to_string(n),
                  path,
                  isStroke,
                  rng.chance(50) ? FillRule::evenOdd : FillRule::nonZero,
                  StrokeStyle{rng.range(1, float(size) / 8 + 1), 4, rng.chance(50), rng.chance(50)},
                  size,
                  size};
    expectClose(s);
  }
}

}  // namespace
}  // namespace vorlin::vector
