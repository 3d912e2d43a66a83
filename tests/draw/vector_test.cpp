#include "vorlin/raster/vector.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "support/path_elements.hpp"
#include "support/test_rng.hpp"

namespace vorlin::vector {
namespace {

using V = CanvasPathVerb;
using Pixels = std::map<std::pair<int32_t, int32_t>, float>;

using vorlin::test::el;

std::vector<PathElement> rectPath(float x0, float y0, float x1, float y1) {
  return {el(V::move_to, {x0, y0}), el(V::line_to, {x1, y0}), el(V::line_to, {x1, y1}), el(V::line_to, {x0, y1}),
          el(V::close)};
}

std::unique_ptr<Rasterizer> freshRasterizer() { return std::make_unique<Rasterizer>(); }

Result<Pixels> sweepAll(Rasterizer& r, FillRule rule, RasterWindow w = {-64, -64, 64, 64}) {
  Pixels out;
  int32_t lastY = std::numeric_limits<int32_t>::min(), lastX = lastY;
  bool ordered = true;
  const Status s = r.sweep(rule, w, [&](int32_t x, int32_t y, float c) {
    if (y < lastY || (y == lastY && x <= lastX)) ordered = false;
    lastY = y, lastX = x;
    EXPECT_GT(c, 0.0009f);
    EXPECT_LE(c, 1.0f);
    out[{x, y}] = c;
  });
  if (!s) return fail(s.error());
  EXPECT_TRUE(ordered);
  return out;
}

Pixels fillPixels(const std::vector<PathElement>& path, FillRule rule, const Affine& m = commands::kIdentity) {
  auto r = freshRasterizer();
  EXPECT_TRUE(accumulateFillEdges(*r, path.data(), path.size(), m));
  auto px = sweepAll(*r, rule);
  EXPECT_TRUE(px);
  return px ? *px : Pixels{};
}

Pixels strokePixels(const std::vector<PathElement>& path, StrokeStyle style) {
  auto r = freshRasterizer();
  EXPECT_TRUE(accumulateStrokeEdges(*r, path.data(), path.size(), commands::kIdentity, style));
  auto px = sweepAll(*r, FillRule::nonZero);
  EXPECT_TRUE(px);
  return px ? *px : Pixels{};
}

float at(const Pixels& p, int32_t x, int32_t y) {
  auto it = p.find({x, y});
  return it == p.end() ? 0.0f : it->second;
}

TEST(VectorFill, UnitSquareOffsetByAQuarterSplitsItsCoverageExactly) {
  const Pixels p = fillPixels(rectPath(0.25f, 0.25f, 1.25f, 1.25f), FillRule::nonZero);
  EXPECT_EQ(p.size(), 4u);
  EXPECT_FLOAT_EQ(at(p, 0, 0), 0.5625f);
  EXPECT_FLOAT_EQ(at(p, 1, 0), 0.1875f);
  EXPECT_FLOAT_EQ(at(p, 0, 1), 0.1875f);
  EXPECT_FLOAT_EQ(at(p, 1, 1), 0.0625f);
}

TEST(VectorFill, OverlapIsEmptyUnderEvenOddAndCoveredOnceUnderNonZero) {
  std::vector<PathElement> path = rectPath(0, 0, 4, 4);
  const std::vector<PathElement> second = rectPath(2, 0, 6, 4);
  path.insert(path.end(), second.begin(), second.end());
  const Pixels eo = fillPixels(path, FillRule::evenOdd);
  const Pixels nz = fillPixels(path, FillRule::nonZero);
  for (int32_t y = 0; y < 4; ++y) {
    EXPECT_FLOAT_EQ(at(eo, 1, y), 1.0f);
    EXPECT_FLOAT_EQ(at(eo, 2, y), 0.0f);
    EXPECT_FLOAT_EQ(at(eo, 3, y), 0.0f);
    EXPECT_FLOAT_EQ(at(eo, 5, y), 1.0f);
    for (int32_t x = 0; x < 6; ++x) EXPECT_FLOAT_EQ(at(nz, x, y), 1.0f);
  }
  EXPECT_EQ(nz.size(), 24u);
}

TEST(VectorFill, OpenSubpathsCloseAndTransformsApplyFirst) {
  // No close element: the end of the elements closes the triangle-free rect.
  const std::vector<PathElement> open = {el(V::move_to, {1, 1}), el(V::line_to, {3, 1}), el(V::line_to, {3, 2}),
                                         el(V::line_to, {1, 2})};
  const Affine scale{2, 0, 0, 2, 1, 0};
  const Pixels p = fillPixels(open, FillRule::nonZero, scale);
  EXPECT_EQ(p.size(), 8u);  // x 3..6, y 2..3
  for (int32_t x = 3; x < 7; ++x) {
    EXPECT_FLOAT_EQ(at(p, x, 2), 1.0f);
    EXPECT_FLOAT_EQ(at(p, x, 3), 1.0f);
  }
}

TEST(VectorFill, CurvesWithoutACurrentPointAreIgnored) {
  auto r = freshRasterizer();
  const std::vector<PathElement> path = {el(V::quad_to, {5, 5}, {10, 0}), el(V::cubic_to, {1, 1}, {2, 2}, {3, 9})};
  ASSERT_TRUE(accumulateFillEdges(*r, path.data(), path.size(), commands::kIdentity));
  EXPECT_EQ(r->edgeCount, 0u);
}

TEST(VectorFill, CurvesFlattenIntoThePieceCountOfTheirSecondDifference) {
  struct Case {
    Point p0, c, p1;
    uint32_t pieces;
  };
  const Case cases[] = {
      {{0, 0}, {0.5f, 0}, {0, 0}, 1},       // second difference 1: E = tolerance
      {{0, 0}, {0, 0}, {0, 0}, 1},          // a point
      {{0, 0}, {5000, 0}, {0, 0}, 48},      // 10000: the cap
      {{0, 0}, {2, 0}, {0, 0}, 2},          // dd 4, E 1: sqrt(4)
      {{0, 0}, {4.5f, 0}, {0, 0}, 3},       // dd 9, E 2.25: sqrt(9)
      {{0, 0}, {NAN, 0}, {0, 0}, 1},        // NaN estimate: one piece
      {{0, 0}, {INFINITY, 0}, {0, 0}, 48},  // infinite estimate: the cap
  };
  for (const Case& c : cases) EXPECT_EQ(quadPieceCount(c.p0, c.c, c.p1, 0.25f), c.pieces) << c.c.x;
  // Cubic: E = 0.75 * dd; dd 12 gives E 9, sqrt(36) = 6.
  EXPECT_EQ(cubicPieceCount({0, 0}, {6, 0}, {0, 0}, {0, 0}, 0.25f), 6u);
  EXPECT_EQ(cubicPieceCount({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0.25f), 1u);  // a straight line

  // The flattened quad with 48 pieces adds 48 edges, ending at its end point.
  auto r = freshRasterizer();
  const std::vector<PathElement> path = {el(V::move_to, {0, 0}), el(V::quad_to, {0, 5000}, {1, 0})};
  ASSERT_TRUE(accumulateFillEdges(*r, path.data(), path.size(), commands::kIdentity));
  EXPECT_EQ(r->edgeCount, 48u);  // 48 pieces; the closing edge is horizontal
  EXPECT_FLOAT_EQ(r->edges[47].x1, 1.0f);
  EXPECT_FLOAT_EQ(r->edges[47].y1, 0.0f);
}

TEST(VectorFill, EdgesHaveWindingAndHorizontalOrNonFiniteOnesAreDropped) {
  auto r = freshRasterizer();
  ASSERT_TRUE(r->addEdge(0, 0, 1, 2));
  ASSERT_TRUE(r->addEdge(0, 2, 1, 0));
  ASSERT_TRUE(r->addEdge(0, 3, 9, 3));
  ASSERT_TRUE(r->addEdge(NAN, 0, 1, 2));
  ASSERT_TRUE(r->addEdge(0, INFINITY, 1, 2));
  ASSERT_EQ(r->edgeCount, 2u);
  EXPECT_EQ(r->edges[0].winding, 1.0f);
  EXPECT_EQ(r->edges[1].winding, -1.0f);
  EXPECT_EQ(r->minX, 0.0f);
  EXPECT_EQ(r->maxY, 2.0f);
}

TEST(VectorFill, The4097thEdgeFails) {
  auto r = freshRasterizer();
  for (int i = 0; i < 4096; ++i) ASSERT_TRUE(r->addEdge(float(i), 0, float(i), 1));
  EXPECT_EQ(errorOf(r->addEdge(0, 0, 0, 1)), ErrorName::VectorPathTooComplex);
  EXPECT_EQ(r->edgeCount, 4096u);
}

TEST(VectorFill, PolygonsEnterWithOneOrientationAndDegenerateOnesAddNothing) {
  auto r = freshRasterizer();
  const Point cw[4] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const Point ccw[4] = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  ASSERT_TRUE(r->addPolygon(cw, 4));
  ASSERT_TRUE(r->addPolygon(ccw, 4));
  ASSERT_EQ(r->edgeCount, 4u);
  // The right side goes down in both.
  EXPECT_EQ(r->edges[0].x0, 2.0f);
  EXPECT_EQ(r->edges[0].winding, 1.0f);
  EXPECT_EQ(r->edges[3].x0, 2.0f);
  EXPECT_EQ(r->edges[3].winding, 1.0f);
  const Point line[3] = {{0, 0}, {1, 1}, {2, 2}};
  ASSERT_TRUE(r->addPolygon(line, 3));
  ASSERT_TRUE(r->addPolygon(cw, 2));
  EXPECT_EQ(r->edgeCount, 4u);
  auto p = sweepAll(*r, FillRule::nonZero);
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(at(*p, 1, 1), 1.0f);  // added up, clamped to 1
}

TEST(VectorSweep, ColumnSpanUpTo8192Passes8193Fails) {
  auto r = freshRasterizer();
  const Point rect[4] = {{0, 0}, {8193, 0}, {8193, 1}, {0, 1}};
  ASSERT_TRUE(r->addPolygon(rect, 4));
  uint64_t count = 0;
  auto counter = [&](int32_t, int32_t, float) { ++count; };
  EXPECT_EQ(errorOf(r->sweep(FillRule::nonZero, {0, 0, 8193, 1}, counter)), ErrorName::VectorRasterTooWide);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(r->sweep(FillRule::nonZero, {0, 0, 8192, 1}, counter));
  EXPECT_EQ(count, 8192u);
  count = 0;
  EXPECT_TRUE(r->sweep(FillRule::nonZero, {1, 0, 8193, 1}, counter));
  EXPECT_EQ(count, 8192u);
}

TEST(VectorSweep, EdgesOutsideTheWindowDrawNothing) {
  struct Case {
    RasterWindow w;
  };
  const Case cases[] = {{{10, 10, 20, 20}}, {{-20, -20, 0, 0}}, {{0, 0, 0, 5}}, {{5, 5, 0, 0}}, {{0, 4, 5, 4}}};
  for (const Case& c : cases) {
    auto r = freshRasterizer();
    const std::vector<PathElement> path = rectPath(1, 1, 3, 3);
    ASSERT_TRUE(accumulateFillEdges(*r, path.data(), path.size(), commands::kIdentity));
    auto p = sweepAll(*r, FillRule::nonZero, c.w);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->empty());
  }
  auto empty = freshRasterizer();
  auto p = sweepAll(*empty, FillRule::nonZero);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->empty());
}

TEST(VectorSweep, The257thCrossingOnASubScanlineFails) {
  for (int squares : {128, 129}) {
    auto r = freshRasterizer();
    for (int i = 0; i < squares; ++i) {
      const Point sq[4] = {{float(2 * i), 0}, {float(2 * i + 1), 0}, {float(2 * i + 1), 1}, {float(2 * i), 1}};
      ASSERT_TRUE(r->addPolygon(sq, 4));
    }
    auto p = sweepAll(*r, FillRule::nonZero, {0, 0, 1024, 4});
    if (squares == 128) {
      ASSERT_TRUE(p);
      EXPECT_EQ(p->size(), 128u);
    } else {
      EXPECT_EQ(errorOf(p), ErrorName::VectorPathTooComplex);
    }
  }
}

TEST(VectorSweep, HugeCoordinatesDrawOnlyTheClippedWindow) {
  struct Case {
    float x0, y0, x1, y1;
    RasterWindow w;
    uint64_t pixels;
  };
  const float big = 1e30f;
  const Case cases[] = {
      {0, 0, big, big, {0, 0, 16, 16}, 256},
      {-big, -big, big, big, {-8, -8, 8, 8}, 256},
      {-big, -big, 0, 0, {-4, -4, 4, 4}, 16},
      {big / 2, big / 2, big, big, {0, 0, 16, 16}, 0},
      {-big, -big, -big / 2, -big / 2, {0, 0, 16, 16}, 0},
      {0, 0, 3.4e38f, 3.4e38f, {2147483640, 2147483640, 2147483647, 2147483647}, 49},
      {-3.4e38f, -3.4e38f, 0, 0, {-2147483647 - 1, -2147483647 - 1, -2147483647 + 2, -2147483647 + 2}, 9},
  };
  for (const Case& c : cases) {
    auto r = freshRasterizer();
    const std::vector<PathElement> path = rectPath(c.x0, c.y0, c.x1, c.y1);
    ASSERT_TRUE(accumulateFillEdges(*r, path.data(), path.size(), commands::kIdentity));
    uint64_t n = 0;
    bool full = true;
    ASSERT_TRUE(r->sweep(FillRule::nonZero, c.w, [&](int32_t, int32_t, float cov) {
      ++n;
      full = full && cov == 1.0f;
    }));
    EXPECT_EQ(n, c.pixels) << c.x0 << " " << c.x1;
    EXPECT_TRUE(full);
  }
  // A window too wide for the huge shape is refused, not converted.
  auto r = freshRasterizer();
  const std::vector<PathElement> path = rectPath(-big, 0, big, 1);
  ASSERT_TRUE(accumulateFillEdges(*r, path.data(), path.size(), commands::kIdentity));
  EXPECT_EQ(errorOf(r->sweep(FillRule::nonZero, {-2147483647 - 1, 0, 2147483647, 1}, [](int32_t, int32_t, float) {})),
            ErrorName::VectorRasterTooWide);
}

TEST(VectorSweep, NonFiniteCoordinatesAndBoundsDrawNothingBadly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN and infinite points drop their edges; the rest is still swept.
  const std::vector<PathElement> path = {el(V::move_to, {0, 0}), el(V::line_to, {nan, 2}), el(V::line_to, {2, inf}),
                                         el(V::quad_to, {nan, nan}, {1, 1}), el(V::line_to, {0, 2})};
  auto r = freshRasterizer();
  ASSERT_TRUE(accumulateFillEdges(*r, path.data(), path.size(), commands::kIdentity));
  for (uint64_t i = 0; i < r->edgeCount; ++i) {
    EXPECT_TRUE(std::isfinite(r->edges[i].x0) && std::isfinite(r->edges[i].x1));
  }
  EXPECT_TRUE(sweepAll(*r, FillRule::evenOdd));
  // A non-finite bound counts as 0.
  auto q = freshRasterizer();
  const Point sq[4] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
  ASSERT_TRUE(q->addPolygon(sq, 4));
  q->minX = nan;
  q->minY = -inf;
  auto p = sweepAll(*q, FillRule::nonZero);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size(), 4u);
  // NaN transforms draw nothing.
  const Affine bad{nan, 0, 0, 1, 0, 0};
  const std::vector<PathElement> rect = rectPath(0, 0, 4, 4);
  EXPECT_TRUE(fillPixels(rect, FillRule::nonZero, bad).empty());
  EXPECT_TRUE(strokePixels(rectPath(nan, 0, 4, nan), {2, 4, true, true}).empty());
}

// The sweep at its plainest: every edge tested on every sub-scanline,
// crossings in edge order, a stable insertion sort, and each pixel's share of
// each span added to a float row. The real sweep must give exactly this.
struct SweptPixel {
  int32_t x, y;
  uint32_t coverageBits;
  bool operator==(const SweptPixel&) const = default;
};

template <size_t E, size_t C>
Status referenceSweep(const RasterizerType<E, C>& r, FillRule rule, RasterWindow window, std::vector<SweptPixel>& out) {
  if (r.edgeCount == 0) return {};
  auto finiteOr0 = [](float v) { return std::isfinite(v) ? double(v) : 0.0; };
  const double rowLo = fmax(std::floor(finiteOr0(r.minY)), double(window.y0));
  const double rowHi = fmin(std::ceil(finiteOr0(r.maxY)), double(window.y1));
  if (!(rowLo < rowHi)) return {};
  const double colLo = fmax(std::floor(finiteOr0(r.minX)), double(window.x0));
  const double colHi = fmin(std::ceil(finiteOr0(r.maxX)), double(window.x1));
  if (!(colLo < colHi)) return {};
  if (colHi - colLo > double(kMaxSweepWidth)) return fail(ErrorName::VectorRasterTooWide);
  const int64_t xStart = int64_t(colLo);
  const int64_t width = int64_t(colHi) - xStart;
  const double widthF = double(width);
  std::vector<float> coverage(static_cast<size_t>(width));
  std::vector<RasterCrossing> crossings;
  for (int64_t y = int64_t(rowLo); y < int64_t(rowHi); ++y) {
    std::fill(coverage.begin(), coverage.end(), 0.0f);
    for (int k = 0; k < 4; ++k) {
      const double sy = double(y) + (k + 0.5) * 0.25;
      crossings.clear();
      for (uint64_t e = 0; e < r.edgeCount; ++e) {
        const RasterEdge& ed = r.edges[e];
        const double ey0 = ed.y0, ey1 = ed.y1;
        if (!(std::fmin(ey0, ey1) <= sy && sy < std::fmax(ey0, ey1))) continue;
        if (crossings.size() >= C) return fail(ErrorName::VectorPathTooComplex);
        const double x = double(ed.x0) + (double(ed.x1) - double(ed.x0)) * (sy - ey0) / (ey1 - ey0);
        crossings.push_back({float(std::clamp(x, -3.4028234663852886e38, 3.4028234663852886e38)), ed.winding});
      }
      std::stable_sort(crossings.begin(), crossings.end(),
                       [](const RasterCrossing& a, const RasterCrossing& b) { return a.x < b.x; });
      float windingSum = 0;
      bool inside = false;
      double spanStart = 0;
      for (const RasterCrossing& c : crossings) {
        windingSum += c.winding;
        const bool nowInside = rule == FillRule::nonZero ? windingSum != 0 : !inside;
        const double x = double(c.x) - double(xStart);
        if (!inside && nowInside) spanStart = x;
        if (inside && !nowInside) {
          const double s = std::clamp(spanStart, 0.0, widthF), t = std::clamp(x, 0.0, widthF);
          for (int64_t p = int64_t(std::floor(s)); p < width && double(p) < t; ++p) {
            const double a = std::fmax(s, double(p)), b = std::fmin(t, double(p + 1));
            if (b > a) coverage[size_t(p)] += float((b - a) * 0.25);
          }
        }
        inside = nowInside;
      }
    }
    for (int64_t i = 0; i < width; ++i) {
      const float c = coverage[size_t(i)];
      if (c > 0.0009f) out.push_back({int32_t(xStart + i), int32_t(y), std::bit_cast<uint32_t>(std::fmin(c, 1.0f))});
    }
  }
  return {};
}

template <size_t E, size_t C>
void expectSweepsAgree(const RasterizerType<E, C>& r, FillRule rule, RasterWindow w, const std::string& what) {
  std::vector<SweptPixel> want, got;
  const Status plain = referenceSweep(r, rule, w, want);
  // The sweep may use the record's crossing scratch: sweep a copy.
  auto copy = std::make_unique<RasterizerType<E, C>>();
  std::memcpy(static_cast<void*>(copy.get()), static_cast<const void*>(&r), sizeof(r));
  const Status real = copy->sweep(rule, w, [&](int32_t x, int32_t y, float c) {
    got.push_back({x, y, std::bit_cast<uint32_t>(c)});
  });
  EXPECT_EQ(errorOf(real), errorOf(plain)) << what;
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << what << ": pixel " << i << " (" << want[i].x << ", " << want[i].y << ") "
                               << std::bit_cast<float>(got[i].coverageBits) << " vs "
                               << std::bit_cast<float>(want[i].coverageBits);
  }
  // A sink taking stretches gets the same pixels, each stretch non-empty and
  // whole quarters only, in the same order.
  struct RunSink {
    std::vector<SweptPixel>* out;
    bool* wellFormed;
    void operator()(int32_t x, int32_t y, float c) const { out->push_back({x, y, std::bit_cast<uint32_t>(c)}); }
    void run(int32_t x0, int32_t x1, int32_t y, float c) const {
      if (!(x0 < x1) || !(c > 0) || !(c <= 1) || c * 4 != std::floor(c * 4)) *wellFormed = false;
      for (int32_t x = x0; x < x1; ++x) out->push_back({x, y, std::bit_cast<uint32_t>(c)});
    }
  };
  std::vector<SweptPixel> runs;
  bool wellFormed = true;
  std::memcpy(static_cast<void*>(copy.get()), static_cast<const void*>(&r), sizeof(r));
  const Status byRuns = copy->sweep(rule, w, RunSink{&runs, &wellFormed});
  EXPECT_EQ(errorOf(byRuns), errorOf(plain)) << what << " by runs";
  EXPECT_TRUE(wellFormed) << what << " by runs";
  ASSERT_EQ(runs.size(), want.size()) << what << " by runs";
  for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i], want[i]) << what << " by runs: pixel " << i;
}

// Random paths of lines and curves in a random box, on fractional, integer
// and half-pixel coordinates (where crossings tie and spans touch), filled
// under both rules and stroked, swept in full and through random windows.
TEST(VectorSweep, GivesExactlyThePlainSweepsCoverage) {
  test::Rng rng{0x5bee9};
  for (int n = 0; n < 400; ++n) {
    const float size = float(4 << rng.below(8));  // 4 .. 512
    const uint64_t grid = rng.below(3);           // 0 any, 1 whole, 2 half pixels
    auto coord = [&] {
      const float v = rng.range(-0.1f * size, 1.1f * size);
      return grid == 0 ? v : (grid == 1 ? std::round(v) : std::round(v * 2) / 2);
    };
    auto point = [&] { return Point{coord(), coord()}; };
    std::vector<PathElement> path = {el(V::move_to, point())};
    const int pieces = 1 + int(rng.below(12));
    for (int i = 0; i < pieces; ++i) {
      const uint64_t kind = rng.below(6);
      if (kind <= 2) path.push_back(el(V::line_to, point()));
      if (kind == 3) path.push_back(el(V::quad_to, point(), point()));
      if (kind == 4) path.push_back(el(V::cubic_to, point(), point(), point()));
      if (kind == 5) path.push_back(el(V::move_to, point()));
    }
    auto r = freshRasterizer();
    const bool stroke = rng.chance(40);
    const StrokeStyle style{rng.range(0.5f, size / 6 + 1), rng.range(0, 6), rng.chance(50), rng.chance(50)};
    const Status added = stroke ? accumulateStrokeEdges(*r, path.data(), path.size(), commands::kIdentity, style)
                                : accumulateFillEdges(*r, path.data(), path.size(), commands::kIdentity);
    if (!added) continue;  // too complex: nothing to compare
    const std::string what = "shape " + std::to_string(n);
    const int32_t big = int32_t(size) * 2;
    for (const FillRule rule : {FillRule::nonZero, FillRule::evenOdd}) {
      expectSweepsAgree(*r, rule, {-big, -big, big, big}, what);
      const int32_t x0 = int32_t(rng.range(-0.2f * size, size)), y0 = int32_t(rng.range(-0.2f * size, size));
      const RasterWindow part{x0, y0, x0 + 1 + int32_t(rng.below(uint64_t(size))),
                              y0 + 1 + int32_t(rng.below(uint64_t(size)))};
      expectSweepsAgree(*r, rule, part, what + " in a window");
    }
  }
}

// Many crossings on one row: rows past the sweep's room for partial shares
// and records with more crossings allowed than the default.
TEST(VectorSweep, CrowdedRowsGiveExactlyThePlainSweepsCoverage) {
  test::Rng rng{0xc0ded};
  for (int n = 0; n < 20; ++n) {
    auto big = std::make_unique<RasterizerType<8192, 2048>>();
    auto small = freshRasterizer();
    const int spikes = 100 + int(rng.below(700));
    for (int i = 0; i < spikes; ++i) {
      // Thin slanted slivers side by side, each crossing every sub-scanline
      // of a few rows twice.
      const float x = rng.range(0, 1000), y = rng.range(0, 4), h = rng.range(1, 12);
      const Point sliver[3] = {{x, y}, {x + rng.range(0.1f, 3), y + h}, {x + rng.range(-3, 3), y + h * 0.7f}};
      ASSERT_TRUE(big->addPolygon(sliver, 3));
      if (i < 1300) {
        ASSERT_TRUE(small->addPolygon(sliver, 3));
      }
    }
    for (const FillRule rule : {FillRule::nonZero, FillRule::evenOdd}) {
      expectSweepsAgree(*big, rule, {-8, -8, 1100, 30}, "crowded " + std::to_string(n));
      // The default record fails on the 257th crossing, as the plain sweep.
      expectSweepsAgree(*small, rule, {-8, -8, 1100, 30}, "crowded default " + std::to_string(n));
    }
  }
}

// Records with more edges than the sweep sorts as packed keys sort them by
// comparison; both orders give the plain sweep's coverage, also where tops
// tie, at zero of either sign.
TEST(VectorSweep, LargeRecordsAndTiedTopsGiveExactlyThePlainSweepsCoverage) {
  test::Rng rng{0x70b5};
  for (int n = 0; n < 40; ++n) {
    auto big = std::make_unique<RasterizerType<16384, 512>>();
    auto small = freshRasterizer();
    const int polygons = 5 + int(rng.below(60));
    for (int i = 0; i < polygons; ++i) {
      // Tops on a coarse grid so that many tie; some at negative zero.
      auto coord = [&](float hi) {
        const float v = std::round(rng.range(0, hi) * 2) / 2;
        return v == 0 && rng.chance(50) ? -0.0f : v;
      };
      const Point poly[4] = {
          {coord(60), coord(8)}, {coord(60), coord(40)}, {coord(60), coord(40)}, {coord(60), coord(8)}};
      ASSERT_TRUE(big->addPolygon(poly, 4));
      ASSERT_TRUE(small->addPolygon(poly, 4));
    }
    for (const FillRule rule : {FillRule::nonZero, FillRule::evenOdd}) {
      expectSweepsAgree(*big, rule, {-8, -8, 80, 50}, "large record " + std::to_string(n));
      expectSweepsAgree(*small, rule, {-8, -8, 80, 50}, "default record " + std::to_string(n));
    }
  }
}

// Long edges crossing one another inside rows they all span: the rows where
// the same edges cross all four sub-scanlines, up to the number the sweep
// keeps together and past it, with crossings changing order mid-row.
TEST(VectorSweep, TallCrossingEdgesGiveExactlyThePlainSweepsCoverage) {
  test::Rng rng{0x57ead};
  for (const int quads : {1, 5, 15, 16, 17, 31, 32, 33, 60}) {
    for (int n = 0; n < 6; ++n) {
      auto r = freshRasterizer();
      for (int i = 0; i < quads; ++i) {
        // A quad from a slanted segment on top to another at the bottom:
        // four long edges per quad, each crossing many others.
        const float top = rng.range(-2, 3), bottom = rng.range(30, 40);
        const Point quad[4] = {{rng.range(0, 50), top},
                               {rng.range(0, 50), top + rng.range(0, 2)},
                               {rng.range(0, 50), bottom},
                               {rng.range(0, 50), bottom - rng.range(0, 2)}};
        ASSERT_TRUE(r->addPolygon(quad, 4));
      }
      for (const FillRule rule : {FillRule::nonZero, FillRule::evenOdd}) {
        expectSweepsAgree(*r, rule, {-8, -8, 60, 50}, "tall " + std::to_string(quads) + "/" + std::to_string(n));
      }
    }
  }
}

TEST(VectorStroke, HorizontalLineOfWidthTwoCoversRowsFourAndFive) {
  const std::vector<PathElement> line = {el(V::move_to, {0, 5}), el(V::line_to, {10, 5})};
  const Pixels butt = strokePixels(line, {2, 4, false, true});
  EXPECT_EQ(butt.size(), 20u);
  for (int32_t x = 0; x < 10; ++x) {
    EXPECT_FLOAT_EQ(at(butt, x, 4), 1.0f);
    EXPECT_FLOAT_EQ(at(butt, x, 5), 1.0f);
  }
  const Pixels round = strokePixels(line, {2, 4, true, true});
  for (int32_t x = 0; x < 10; ++x) EXPECT_FLOAT_EQ(at(round, x, 4), 1.0f);
  EXPECT_GT(at(round, -1, 4), 0.5f);
  EXPECT_GT(at(round, 10, 5), 0.5f);
  EXPECT_LT(at(round, -1, 4), 1.0f);
  EXPECT_FLOAT_EQ(at(round, -2, 4), 0.0f);
  EXPECT_FLOAT_EQ(at(round, 11, 4), 0.0f);
}

TEST(VectorStroke, ClosedSquareGetsFourJoinsOpenOneTwoJoinsAndCaps) {
  std::vector<PathElement> closed = rectPath(10, 10, 20, 20);
  std::vector<PathElement> open = closed;
  open.back() = el(V::line_to, {10, 10});
  const StrokeStyle miter{2, 4, false, false};
  const Pixels c = strokePixels(closed, miter);
  const Pixels o = strokePixels(open, miter);
  // Outer corner pixels filled by miters.
  EXPECT_FLOAT_EQ(at(c, 9, 9), 1.0f);
  EXPECT_FLOAT_EQ(at(c, 20, 9), 1.0f);
  EXPECT_FLOAT_EQ(at(c, 20, 20), 1.0f);
  EXPECT_FLOAT_EQ(at(c, 9, 20), 1.0f);
  // Open: the start corner has butt ends, no join.
  EXPECT_FLOAT_EQ(at(o, 9, 9), 0.0f);
  EXPECT_FLOAT_EQ(at(o, 20, 9), 1.0f);
  EXPECT_FLOAT_EQ(at(o, 20, 20), 1.0f);
  // The last corner (10, 20) is a join in the open path too.
  EXPECT_FLOAT_EQ(at(o, 9, 20), 1.0f);
  // Round caps at both ends of the open path reach the start corner.
  const Pixels oc = strokePixels(open, {2, 4, true, false});
  EXPECT_GT(at(oc, 9, 9), 0.0f);
  EXPECT_LT(at(oc, 9, 9), 1.0f);
}

TEST(VectorStroke, RightAngleIsMiterAtLimitFourBevelAtOnePointTwo) {
  struct Case {
    float limit;
    float tip;    // the miter's far corner
    float bevel;  // the pixel the bevel cuts in half
  };
  const Case cases[] = {{4, 1, 1}, {1.2f, 0, 0.5f}, {1.415f, 1, 1}, {1.41f, 0, 0.5f}, {0, 0, 0.5f}};
  for (const Case& c : cases) {
    auto r = freshRasterizer();
    ASSERT_TRUE(emitJoin(*r, {10, 10}, false, {0, 10}, {10, 20}, 2, c.limit, 0.25f));
    auto p = sweepAll(*r, FillRule::nonZero);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(at(*p, 11, 8), c.tip) << c.limit;
    EXPECT_FLOAT_EQ(at(*p, 10, 8), c.bevel) << c.limit;
    EXPECT_FLOAT_EQ(at(*p, 10, 9), 1.0f) << c.limit;
  }
}

TEST(VectorStroke, ShallowAndStraightJoinsAddNothing) {
  auto r = freshRasterizer();
  // (1 - cos) * 2 is far below 0.25 * 0.25.
  ASSERT_TRUE(emitJoin(*r, {10, 0}, false, {0, 0}, {20, 0.01f}, 2, 4, 0.25f));
  ASSERT_TRUE(emitJoin(*r, {10, 0}, true, {0, 0}, {20, 0.01f}, 2, 4, 0.25f));
  ASSERT_TRUE(emitJoin(*r, {10, 0}, false, {10, 0}, {20, 0}, 2, 4, 0.25f));  // zero-length side
  ASSERT_TRUE(emitJoin(*r, {10, 0}, false, {20, 0}, {0, 0}, 2, 4, 0.25f));   // full reversal
  EXPECT_EQ(r->edgeCount, 0u);
  ASSERT_TRUE(emitJoin(*r, {10, 10}, true, {0, 10}, {10, 20}, 2, 4, 0.25f));
  EXPECT_GT(r->edgeCount, 0u);  // a round join is a disc
}

TEST(VectorStroke, ShallowJoinsStillFillTheWedgeBetweenTheirSegments) {
  // A turn of 0.1 radians at half width 7: (1 - cos) * 7 is 0.035, below
  // 0.25 * 0.25, so neither miter nor round part is drawn; the bevel wedge,
  // 0.7 pixels wide at the outline, is.
  const Point next{10 + 10 * std::cos(0.1f), 10 * std::sin(0.1f)};
  for (const bool round : {false, true}) {
    auto r = freshRasterizer();
    ASSERT_TRUE(emitJoin(*r, {10, 0}, round, {0, 0}, next, 7, 4, 0.25f));
    EXPECT_EQ(r->edgeCount, 3u) << round;  // one triangle
  }
  // A wide stroke along a flattened arc has no cracks at its points: every
  // pixel well inside the band is fully covered.
  const std::vector<PathElement> arc = {el(V::move_to, {-50, 40}), el(V::quad_to, {0, -60}, {50, 40})};
  for (const bool round : {false, true}) {
    const Pixels p = strokePixels(arc, {14, 4, false, round});
    const auto bandCoverage = [&](float t, float offset) {
      // The point at t on the curve, moved along its normal.
      const float u = 1 - t;
      const float x = u * u * -50 + t * t * 50, y = u * u * 40 + 2 * u * t * -60 + t * t * 40;
      const float dx = 2 * u * 50 + 2 * t * 50, dy = 2 * u * -100 + 2 * t * 100;
      const float l = std::hypot(dx, dy);
      return at(p, int32_t(std::floor(x - dy / l * offset)), int32_t(std::floor(y + dx / l * offset)));
    };
    for (int i = 1; i < 64; ++i) {
      for (const float offset : {-5.0f, 0.0f, 5.0f}) {
        EXPECT_FLOAT_EQ(bandCoverage(float(i) / 64, offset), 1.0f) << round << " " << i << " " << offset;
      }
    }
  }
}

TEST(VectorStroke, ZeroLengthSubpathIsADotWithRoundCapsOnly) {
  const std::vector<PathElement> dot = {el(V::move_to, {5, 5}), el(V::line_to, {5, 5}), el(V::line_to, {5, 5})};
  const Pixels round = strokePixels(dot, {4, 4, true, true});
  EXPECT_FLOAT_EQ(at(round, 4, 4), 1.0f);
  EXPECT_FLOAT_EQ(at(round, 5, 5), 1.0f);
  EXPECT_GT(at(round, 3, 5), 0.5f);
  EXPECT_FLOAT_EQ(at(round, 8, 5), 0.0f);
  EXPECT_TRUE(strokePixels(dot, {4, 4, false, true}).empty());
  // A bare move_to is no dot.
  EXPECT_TRUE(strokePixels({el(V::move_to, {5, 5})}, {4, 4, true, true}).empty());
}

TEST(VectorStroke, NonPositiveOrNaNWidthsStrokeNothing) {
  const std::vector<PathElement> line = {el(V::move_to, {0, 5}), el(V::line_to, {10, 5})};
  for (float w : {0.0f, -2.0f, NAN}) EXPECT_TRUE(strokePixels(line, {w, 4, true, true}).empty()) << w;
}

TEST(VectorStroke, CurvesAreStrokedAlongTheirFlattenedPoints) {
  const std::vector<PathElement> curve = {el(V::move_to, {0, 20}), el(V::quad_to, {20, -20}, {40, 20})};
  const Pixels p = strokePixels(curve, {2, 4, false, true});
  EXPECT_FLOAT_EQ(at(p, 20, 0), 1.0f);   // the top of the parabola at y 0
  EXPECT_FLOAT_EQ(at(p, 20, 10), 0.0f);  // nothing inside
  EXPECT_FLOAT_EQ(at(p, 20, -2), 0.0f);
}

TEST(VectorStroke, The513thPointOfASubpathFails) {
  for (int points : {512, 513}) {
    std::vector<PathElement> path = {el(V::move_to, {0, 0})};
    for (int i = 1; i < points; ++i) path.push_back(el(V::line_to, {float(i % 2), float(i)}));
    auto r = freshRasterizer();
    const Status s = accumulateStrokeEdges(*r, path.data(), path.size(), commands::kIdentity, {1, 4, false, false});
    EXPECT_EQ(errorOf(s), points == 512 ? ErrorName::Success : ErrorName::VectorPathTooComplex) << points;
  }
  // Points closer than 1e-6 do not count.
  std::vector<PathElement> path = {el(V::move_to, {0, 0})};
  for (int i = 0; i < 1000; ++i) path.push_back(el(V::line_to, {1e-7f, 0}));
  auto r = freshRasterizer();
  EXPECT_TRUE(accumulateStrokeEdges(*r, path.data(), path.size(), commands::kIdentity, {1, 4, true, false}));
}

TEST(VectorStroke, DiscCoversTheCircle) {
  auto r = freshRasterizer();
  ASSERT_TRUE(emitDisc(*r, {10, 10}, 5, 0.25f));
  ASSERT_TRUE(emitDisc(*r, {10, 10}, 0, 0.25f));
  ASSERT_TRUE(emitDisc(*r, {10, 10}, NAN, 0.25f));
  auto p = sweepAll(*r, FillRule::nonZero);
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(at(*p, 10, 10), 1.0f);
  EXPECT_FLOAT_EQ(at(*p, 13, 10), 1.0f);
  EXPECT_FLOAT_EQ(at(*p, 15, 10), 0.0f);
  EXPECT_GT(at(*p, 13, 13), 0.0f);
  EXPECT_LT(at(*p, 13, 13), 1.0f);
  float area = 0;
  for (const auto& [xy, c] : *p) area += c;
  // Three pieces per quarter at this radius: close to the inscribed 12-gon.
  EXPECT_NEAR(area, 75.0f, 0.1f);
  // A huge disc still fits: the piece cap keeps it at 192 points.
  auto big = freshRasterizer();
  EXPECT_TRUE(emitDisc(*big, {0, 0}, 1e6f, 0.01f));
  EXPECT_EQ(big->edgeCount, 192u);  // every 48-piece quarter, less the two horizontal edges at the poles
}

TEST(VectorPathBuilder, ElementsFollowTheCurrentPointAndFullBuildersRefuse) {
  PathBuilder<64> b{};
  ASSERT_TRUE(b.lineTo({1, 2}));  // no sub-path: a move_to
  ASSERT_TRUE(b.lineTo({3, 4}));
  ASSERT_TRUE(b.close());
  EXPECT_EQ(b.current.x, 1.0f);
  ASSERT_EQ(b.count, 3u);
  EXPECT_EQ(b.elements[0].verb, V::move_to);
  EXPECT_EQ(b.elements[1].verb, V::line_to);
  EXPECT_EQ(b.elements[2].verb, V::close);

  PathBuilder<64> q{};
  ASSERT_TRUE(q.quadTo({1, 1}, {2, 0}));  // starts at the origin
  ASSERT_EQ(q.count, 2u);
  EXPECT_EQ(q.elements[0].verb, V::move_to);
  EXPECT_EQ(q.elements[0].p0.x, 0.0f);
  EXPECT_EQ(q.elements[1].p1.x, 2.0f);
  ASSERT_TRUE(q.cubicTo({3, 1}, {4, 1}, {5, 0}));
  EXPECT_EQ(q.current.x, 5.0f);
  PathBuilder<64> c{};
  ASSERT_TRUE(c.close());  // nothing open: nothing appended
  EXPECT_EQ(c.count, 0u);

  auto big = std::make_unique<PathBuilder<1408>>();
  for (int i = 0; i < 1408; ++i) ASSERT_TRUE(big->lineTo({float(i), 0}));
  EXPECT_EQ(errorOf(big->lineTo({0, 1})), ErrorName::VectorPathTooComplex);
  EXPECT_EQ(errorOf(big->close()), ErrorName::VectorPathTooComplex);
  EXPECT_EQ(big->count, 1408u);
  EXPECT_EQ(big->current.x, 1407.0f);
}

TEST(VectorPathBuilder, QuarterArcIsTwoCubics) {
  PathBuilder<64> b{};
  ASSERT_TRUE(b.moveTo({0, 0}));
  ASSERT_TRUE(b.arcTo({10, 10}, 10, 10));
  ASSERT_EQ(b.count, 3u);
  EXPECT_EQ(b.elements[1].verb, V::cubic_to);
  EXPECT_EQ(b.elements[2].verb, V::cubic_to);
  // Centre (0, 10): the halfway point and the end lie on the circle.
  EXPECT_NEAR(b.elements[1].p2.x, 10 * std::sqrt(0.5f), 1e-4);
  EXPECT_NEAR(b.elements[1].p2.y, 10 - 10 * std::sqrt(0.5f), 1e-4);
  EXPECT_NEAR(b.elements[2].p2.x, 10, 1e-4);
  EXPECT_NEAR(b.elements[2].p2.y, 10, 1e-4);
  // The first control point lies on the tangent at the start, going right.
  EXPECT_NEAR(b.elements[1].p0.y, 0, 1e-4);
  EXPECT_NEAR(b.elements[1].p0.x, 10 * (4.0 / 3.0) * std::tan(M_PI / 16), 1e-3);
  EXPECT_EQ(b.current.x, 10.0f);
  EXPECT_EQ(b.current.y, 10.0f);

  // Filled, each cubic flattens into two chords of the circle: the area is
  // the inscribed fan of four 22.5-degree pieces less the triangle to the centre.
  auto r = freshRasterizer();
  ASSERT_TRUE(b.close());
  ASSERT_TRUE(accumulateFillEdges(*r, b.elements, b.count, commands::kIdentity));
  auto p = sweepAll(*r, FillRule::nonZero);
  ASSERT_TRUE(p);
  float area = 0;
  for (const auto& [xy, c] : *p) area += c;
  EXPECT_NEAR(area, 200 * std::sin(M_PI / 8) - 50, 0.01);
}

TEST(VectorPathBuilder, ArcEdgeCases) {
  PathBuilder<64> line{};
  ASSERT_TRUE(line.moveTo({0, 0}));
  ASSERT_TRUE(line.arcTo({10, 10}, 0, 10));
  ASSERT_EQ(line.count, 2u);
  EXPECT_EQ(line.elements[1].verb, V::line_to);

  PathBuilder<64> same{};
  ASSERT_TRUE(same.moveTo({3, 3}));
  ASSERT_TRUE(same.arcTo({3, 3}, 5, 5));
  EXPECT_EQ(same.count, 1u);

  // Radii too small are scaled up: a half circle, split into pieces of at
  // most ~84 degrees, ending at the target.
  PathBuilder<64> half{};
  ASSERT_TRUE(half.arcTo({10, 0}, 1, 1));  // no sub-path: starts at the origin
  EXPECT_EQ(half.elements[0].verb, V::move_to);
  ASSERT_GE(half.count, 4u);
  EXPECT_NEAR(half.elements[half.count - 1].p2.x, 10, 1e-4);
  EXPECT_NEAR(half.elements[half.count - 1].p2.y, 0, 1e-4);
  for (uint64_t i = 1; i < half.count; ++i) {
    const Point e = half.elements[i].p2;
    EXPECT_NEAR(std::hypot(e.x - 5, e.y), 5, 1e-3);
  }

  // NaN radii or targets never loop or read out of bounds.
  PathBuilder<64> bad{};
  ASSERT_TRUE(bad.moveTo({0, 0}));
  (void)bad.arcTo({NAN, 1}, 5, 5);
  (void)bad.arcTo({1, 1}, NAN, 5);
  EXPECT_LE(bad.count, 64u);

  // Directions that are not unit vectors are normalised; zero ones draw nothing.
  PathBuilder<64> unit{};
  const ArcFrame frame{{0, 0}, 2, 2, 1, 0};
  ASSERT_TRUE(unit.emitUnitArc(frame, {0, 0}, {1, 0}));
  ASSERT_TRUE(unit.emitUnitArc(frame, {1, 0}, {NAN, 0}));
  EXPECT_EQ(unit.count, 1u);  // the move_to to the origin
  ASSERT_TRUE(unit.emitUnitArc(frame, {5, 0}, {0, 3}));
  ASSERT_EQ(unit.count, 3u);  // 90 degrees: two cubics
  EXPECT_NEAR(unit.elements[2].p2.y, 2, 1e-5);

  // A full builder refuses the arc.
  PathBuilder<64> full{};
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(full.lineTo({float(i), 0}));
  EXPECT_EQ(errorOf(full.arcTo({100, 100}, 50, 50)), ErrorName::VectorPathTooComplex);
  EXPECT_EQ(full.count, 64u);
}

}  // namespace
}  // namespace vorlin::vector
