#pragma once
// The small anti-aliasing scan converter behind the software renderer and the
// icon mask: paths become straight edges in device pixels, a sweep measures
// for four sub-scanlines per row exactly how much of each pixel lies inside
// and hands every covered pixel to the caller's sink. Strokes are unions of
// polygons (a quad per segment, a polygon per join, discs for round caps)
// swept with the non-zero rule. Everything is fixed-capacity and
// allocation-free; callers zero a record before its first use and `reset`
// it between shapes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::vector {

using commands::Affine;
using commands::CanvasPathVerb;
using commands::PathElement;
using commands::Point;

struct RasterEdge {
  float x0, y0, x1, y1;
  float winding;  // +1 when y1 > y0, -1 otherwise
};

struct RasterCrossing {
  float x;
  float winding;
};

// Pixels a sweep may touch; x1 and y1 are exclusive.
struct RasterWindow {
  int32_t x0, y0, x1, y1;
};

enum class FillRule : uint8_t { nonZero = 0, evenOdd = 1 };

struct StrokeStyle {
  float width;  // device pixels
  float miterLimit;
  bool roundCap;
  bool roundJoin;
};

// Widest sweep: the coverage row lives on the sweeping thread's stack.
inline constexpr int64_t kMaxSweepWidth = 8192;

template <size_t EdgeCapacity, size_t CrossingCapacity>
struct RasterizerType {
  uint64_t edgeCount;
  RasterEdge edges[EdgeCapacity];
  // Of every stored edge end point; NaN-aware so a NaN never wins.
  float minX, minY, maxX, maxY;
  RasterCrossing crossings[CrossingCapacity];  // scratch for one sub-scanline

  // Empties the record for the next shape. The first edge sets the bounds,
  // so the edge count is all there is to clear (not the whole record, which
  // costs as much as sweeping a small shape).
  void reset() noexcept { edgeCount = 0; }

  // Horizontal edges and edges with a non-finite coordinate are dropped:
  // they cross no sub-scanline, or cannot be placed.
  [[nodiscard]] Status addEdge(float x0, float y0, float x1, float y1) noexcept {
    if (y0 == y1) return {};
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
    if (edgeCount >= EdgeCapacity) return fail(ErrorName::VectorPathTooComplex);
    edges[edgeCount] = RasterEdge{x0, y0, x1, y1, y1 > y0 ? 1.0f : -1.0f};
    // The zeroed record's bounds are not a point of the shape: the first
    // edge sets them, or every shape would reach back to the origin.
    if (edgeCount == 0) {
      minX = maxX = x0;
      minY = maxY = y0;
    }
    ++edgeCount;
    minX = fmin(fmin(minX, x0), x1);
    maxX = fmax(fmax(maxX, x0), x1);
    minY = fmin(fmin(minY, y0), y1);
    maxY = fmax(fmax(maxY, y0), y1);
    return {};
  }

  // A closed polygon. Every polygon enters with the same orientation (by the
  // sign of its shoelace sum) so that overlapping stroke pieces add up under
  // non-zero instead of cancelling.
  [[nodiscard]] Status addPolygon(const Point* p, uint64_t n) noexcept {
    if (n < 3) return {};
    // The successor of the last point is the first, without a division.
    auto after = [n](uint64_t i) { return i + 1 == n ? 0 : i + 1; };
    double s = 0;
    for (uint64_t i = 0; i < n; ++i) {
      const Point& a = p[i];
      const Point& b = p[after(i)];
      s += double(a.x) * double(b.y) - double(b.x) * double(a.y);
    }
    if (!(std::fabs(s) > 1e-9)) return {};
    for (uint64_t i = 0; i < n; ++i) {
      const Point& a = p[i];
      const Point& b = p[after(i)];
      if (s >= 0) {
        VORLIN_TRY(addEdge(a.x, a.y, b.x, b.y));
      } else {
        VORLIN_TRY(addEdge(b.x, b.y, a.x, a.y));
      }
    }
    return {};
  }

  // Scan-converts the edges inside `window`; `sink(x, y, coverage)` gets
  // every pixel whose coverage exceeds 0.0009, row by row, left to right,
  // with coverage in (0.0009, 1]. A sink that also has `run(x0, x1, y,
  // coverage)` gets stretches of pixels x0..x1-1 of one coverage through it
  // instead, in the same order.
  template <class Sink>
  [[nodiscard]] Status sweep(FillRule rule, RasterWindow window, Sink&& sink) noexcept;
};

using Rasterizer = RasterizerType<4096, 256>;

namespace sweep_detail {

// One pixel's share of a span that covers only part of it, on one
// sub-scanline.
struct PartialCoverage {
  int32_t pixel;
  float amount;
};

// Partial shares kept for one row: at most two per span, a span per two
// crossings, four sub-scanlines. A row with more (only records allowing more
// than 256 crossings) falls back to a float coverage row.
inline constexpr size_t kRowPartials = 1024;

// The number of set bits of a 4-bit mask.
[[nodiscard]] constexpr uint32_t laneCount(uint32_t mask) noexcept {
  return (0x4332322132212110ull >> (4 * mask)) & 0xF;
}

// Sinks may take a stretch of pixels of one coverage at once.
template <class Sink>
concept RunSink = requires(Sink& s, int32_t x, float c) {
  s.run(x, x, x, c);
};

// An edge's crossings of the four sub-scanlines of row y, the same values
// as one at a time: each lane does the same double operations in the same
// order, two lanes per instruction where the machine has them.
inline void rowCrossings(const RasterEdge& ed, double y, float* out) noexcept {
  constexpr double kFloatMax = 3.4028234663852886e38;
  const double ex0 = ed.x0, ey0 = ed.y0;
  const double dx = double(ed.x1) - ex0, dy = double(ed.y1) - ey0;
#if defined(__SSE2__)
  const __m128d x0v = _mm_set1_pd(ex0), y0v = _mm_set1_pd(ey0), dxv = _mm_set1_pd(dx), dyv = _mm_set1_pd(dy);
  const __m128d lo = _mm_set1_pd(-kFloatMax), hi = _mm_set1_pd(kFloatMax);
  auto two = [&](double a, double b) {
    const __m128d sy = _mm_set_pd(y + b, y + a);
    const __m128d x = _mm_add_pd(x0v, _mm_div_pd(_mm_mul_pd(dxv, _mm_sub_pd(sy, y0v)), dyv));
    // The crossing is finite: max and min clamp as the comparisons do.
    return _mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(x, lo), hi));
  };
  const __m128 first = two(0.125, 0.375), second = two(0.625, 0.875);
  _mm_storeu_ps(out, _mm_movelh_ps(first, second));
#else
  for (int k = 0; k < 4; ++k) {
    const double sy = y + (k + 0.5) * 0.25;
    double x = ex0 + dx * (sy - ey0) / dy;
    x = x < -kFloatMax ? -kFloatMax : (x > kFloatMax ? kFloatMax : x);
    out[k] = float(x);
  }
#endif
}

template <size_t N>
using EdgeIndex = std::conditional_t<(N <= 65536), uint16_t, uint32_t>;

}  // namespace sweep_detail

// The sweep keeps an active-edge list in crossing order instead of testing
// every edge on every sub-scanline, skips rows no edge reaches, and keeps a
// span's whole pixels as one run. It gives exactly the float coverage of the
// plain sweep (every edge tested, crossings gathered in edge order and
// sorted stably, each pixel's share added in sub-scanline and span order): a
// pixel that only whole quarters reach is a multiple of 0.25, exact however
// it is summed, and a pixel that any partial share reaches has all its
// shares added in the plain sweep's order.
template <size_t EdgeCapacity, size_t CrossingCapacity>
template <class Sink>
Status RasterizerType<EdgeCapacity, CrossingCapacity>::sweep(FillRule rule, RasterWindow window, Sink&& sink) noexcept {
  using sweep_detail::kRowPartials;
  using sweep_detail::PartialCoverage;
  using Index = sweep_detail::EdgeIndex<EdgeCapacity>;
  if (edgeCount == 0) return {};
  // Bounds may be huge (1e30) or non-finite: all range work happens in
  // double, where every i32 and every float is exact, and nothing becomes an
  // integer before it is known to lie inside the window.
  auto finiteOr0 = [](float v) { return std::isfinite(v) ? double(v) : 0.0; };
  const double rowLo = fmax(std::floor(finiteOr0(minY)), double(window.y0));
  const double rowHi = fmin(std::ceil(finiteOr0(maxY)), double(window.y1));
  if (!(rowLo < rowHi)) return {};
  const double colLo = fmax(std::floor(finiteOr0(minX)), double(window.x0));
  const double colHi = fmin(std::ceil(finiteOr0(maxX)), double(window.x1));
  if (!(colLo < colHi)) return {};
  if (colHi - colLo > double(kMaxSweepWidth)) return fail(ErrorName::VectorRasterTooWide);
  const int64_t xStart = int64_t(colLo);
  const int64_t width = int64_t(colHi) - xStart;
  const int64_t yStart = int64_t(rowLo);
  const int64_t yEnd = int64_t(rowHi);
  const double widthF = double(width);

  auto topOf = [this](Index e) { return edges[e].y0 < edges[e].y1 ? edges[e].y0 : edges[e].y1; };
  auto bottomOf = [this](Index e) { return double(edges[e].y0 < edges[e].y1 ? edges[e].y1 : edges[e].y0); };
  // Where an edge crosses sub-scanline sy; rounding must not carry a crossing
  // past the float range.
  auto crossingAt = [](const RasterEdge& ed, double sy) {
    const double ey0 = ed.y0, ey1 = ed.y1;
    double x = double(ed.x0) + (double(ed.x1) - double(ed.x0)) * (sy - ey0) / (ey1 - ey0);
    constexpr double kFloatMax = 3.4028234663852886e38;
    x = x < -kFloatMax ? -kFloatMax : (x > kFloatMax ? kFloatMax : x);
    return float(x);
  };

  // The edges that may cross a sub-scanline of the swept rows, by their top,
  // ties in edge order. A NaN end never passes the test.
  Index order[EdgeCapacity];
  size_t orderCount = 0;
  const double firstSy = double(yStart) + 0.125, lastSy = double(yEnd) - 0.125;
  for (uint64_t e = 0; e < edgeCount; ++e) {
    if (double(topOf(Index(e))) <= lastSy && bottomOf(Index(e)) > firstSy) order[orderCount++] = Index(e);
  }
  if constexpr (EdgeCapacity <= 8192) {
    // Sorted as integers: the top's bits made to order like the float (a
    // negative zero first made positive, to tie with zero as it compares),
    // then the edge number.
    uint64_t keys[EdgeCapacity];
    for (size_t i = 0; i < orderCount; ++i) {
      const uint32_t bits = std::bit_cast<uint32_t>(topOf(order[i]) + 0.0f);
      const uint32_t ordered = (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
      keys[i] = uint64_t(ordered) << 32 | order[i];
    }
    std::sort(keys, keys + orderCount);
    for (size_t i = 0; i < orderCount; ++i) order[i] = Index(keys[i]);
  } else {
    std::sort(order, order + orderCount, [&](Index a, Index b) {
      const float ta = topOf(a), tb = topOf(b);
      return ta < tb || (ta == tb && a < b);
    });
  }
  // The edges crossing the current sub-scanline, in the order of their
  // crossings.
  Index active[CrossingCapacity];
  size_t activeCount = 0, next = 0;

  PartialCoverage partials[kRowPartials];
  // A steady row's crossings (see below), and which of them each active
  // edge has; outside steady rows the slots are moved along but never read.
  constexpr size_t kSteadyEdges = 64;
  alignas(16) float rowX[kSteadyEdges][4];
  uint8_t slot[CrossingCapacity];
  // Per pixel of the row, what changes there: a bit per sub-scanline whose
  // run of whole pixels starts or ends there (a run ending where the next one
  // of its sub-scanline starts cancels out, as it should), and that bit
  // shifted by kPartialShift per sub-scanline with a partial share there.
  // All zero between rows; room for a run ending at the width and for
  // reading 16 at a time.
  constexpr uint32_t kPartialShift = 4;
  alignas(8) uint8_t marks[kMaxSweepWidth + 16];
  std::memset(marks, 0, size_t(width) + 16);
  // The first marked pixel in [from, end), or end; reads 16 or 8 marks at a
  // time, any mark past `end` being ignored.
  auto nextMark = [&marks](int64_t from, int64_t end) {
    int64_t p = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; p < end; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + p));
      const uint32_t unmarked = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
      if (unmarked != 0xFFFFu) {
        p += std::countr_zero(~unmarked);
        break;
      }
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
      for (; p < end; p += 8) {
        uint64_t word;
        std::memcpy(&word, marks + p, 8);
        if (word != 0) {
          p += std::countr_zero(word) / 8;
          break;
        }
      }
    } else {
      while (p < end && marks[p] == 0) ++p;
    }
#endif
    return p < end ? p : end;
  };
  // The float row of the plain sweep, for rows with too many partial shares.
  constexpr bool kMayOverflow = 4 * CrossingCapacity > kRowPartials;
  float coverage[kMayOverflow ? kMaxSweepWidth : 1];

  for (int64_t y = yStart; y < yEnd; ++y) {
    if (activeCount == 0) {
      // Rows above the next edge's top cross nothing and draw nothing.
      if (next >= orderCount) break;
      const double top = std::floor(double(topOf(order[next])));
      if (top >= double(yEnd)) break;
      if (top > double(y)) y = int64_t(top);
    }
    const int32_t row = int32_t(y);
    size_t partialCount = 0;
    // Where each sub-scanline's shares begin; [4] ends the last.
    size_t laneStart[5] = {0, 0, 0, 0, 0};
    int64_t touchedLo = width, touchedHi = -1;
    bool floatRow = false;

    // Walks the pixels the sub-scanlines so far touched, left to
    // right: `stretch(p0, p1, c)` for pixels that only whole quarters reach
    // (c is their count times 0.25, exact in any order of adding), and
    // `pixel(p, c)` for a pixel with a partial share, whose shares are added
    // in the plain sweep's order: per sub-scanline its whole quarter, then
    // its partial shares in span order.
    auto walkRow = [&](auto&& stretch, auto&& pixel) {
      // The spans marked every pixel where something changes (see marks);
      // between marks the coverage stays.
      // Each sub-scanline's next partial share; only the marked ones are read.
      size_t partialAt[4] = {laneStart[0], laneStart[1], laneStart[2], laneStart[3]};
      uint32_t inRun = 0;  // a bit per sub-scanline whose run covers p
      const int64_t end = touchedHi + 1;
      for (int64_t p = touchedLo; p < end;) {
        const uint32_t m = marks[p];
        marks[p] = 0;
        inRun ^= m & 15u;
        const uint32_t partialLanes = m >> kPartialShift;
        if (partialLanes == 0) {
          const int64_t q = nextMark(p + 1, end);
          if (inRun != 0) stretch(p, q, 0.25f * float(sweep_detail::laneCount(inRun)));
          p = q;
          continue;
        }
        float c = 0;
        for (int k = 0; k < 4; ++k) {
          if ((inRun >> k) & 1) c += 0.25f;
          if ((partialLanes >> k) & 1) {
            // Several thin spans may leave shares on one pixel.
            do {
              c += partials[partialAt[k]++].amount;
            } while (partialAt[k] < laneStart[k + 1] && partials[partialAt[k]].pixel == p);
          }
        }
        pixel(p, c);
        ++p;
      }
      // A run may end just past the last touched pixel.
      marks[end] = 0;
    };

    // A steady row: the same edges cross all four sub-scanlines (none ends
    // or starts inside the row) and few enough to keep their four crossings
    // at hand, computed together. slot[i] names the row crossings of the edge
    // at active[i] and moves with it through the sorts.
    const double lastRowSy = double(y) + 0.875;
    bool steady = activeCount > 0 && activeCount <= kSteadyEdges &&
                  (next >= orderCount || double(topOf(order[next])) > lastRowSy);
    for (size_t i = 0; steady && i < activeCount; ++i) steady = bottomOf(active[i]) > lastRowSy;
    if (steady) {
      for (size_t i = 0; i < activeCount; ++i) {
        sweep_detail::rowCrossings(edges[active[i]], double(y), rowX[i]);
        slot[i] = uint8_t(i);
      }
    }

    for (int k = 0; k < 4; ++k) {
      const double sy = double(y) + (k + 0.5) * 0.25;
      size_t count = 0;
      if (steady) {
        count = activeCount;
        for (size_t i = 0; i < count; ++i) crossings[i] = RasterCrossing{rowX[slot[i]][k], edges[active[i]].winding};
      } else {
        // The edges still crossing this sub-scanline keep their order and get
        // their crossing in the same pass; every one is computed, and only the
        // ones below sy are kept, so the loop has no branch to mispredict.
        for (size_t i = 0; i < activeCount; ++i) {
          const Index e = active[i];
          const RasterEdge& ed = edges[e];
          const double ey0 = ed.y0, ey1 = ed.y1;
          active[count] = e;
          crossings[count] = RasterCrossing{crossingAt(ed, sy), ed.winding};
          count += sy < (ey0 < ey1 ? ey1 : ey0) ? 1 : 0;
        }
        for (; next < orderCount && double(topOf(order[next])) <= sy; ++next) {
          const Index e = order[next];
          if (!(sy < bottomOf(e))) continue;  // ends between two sub-scanlines
          if (count >= CrossingCapacity) return fail(ErrorName::VectorPathTooComplex);
          active[count] = e;
          crossings[count++] = RasterCrossing{crossingAt(edges[e], sy), edges[e].winding};
        }
        activeCount = count;
      }
      // Crossings by x, ties in edge order: what a stable sort of crossings
      // gathered in edge order gives. The active list keeps the previous
      // sub-scanline's order, so the insertion sort has little to move.
      for (size_t i = 1; i < count; ++i) {
        const RasterCrossing c = crossings[i];
        const Index e = active[i];
        if (!(crossings[i - 1].x > c.x || (crossings[i - 1].x == c.x && active[i - 1] > e))) continue;
        const uint8_t sl = slot[i];
        size_t j = i;
        while (j > 0 && (crossings[j - 1].x > c.x || (crossings[j - 1].x == c.x && active[j - 1] > e))) {
          crossings[j] = crossings[j - 1];
          active[j] = active[j - 1];
          slot[j] = slot[j - 1];
          --j;
        }
        crossings[j] = c;
        active[j] = e;
        slot[j] = sl;
      }
      laneStart[k] = partialCount;
      const uint8_t laneBit = uint8_t(1u << k);
      if constexpr (kMayOverflow) {
        if (!floatRow && partialCount + count > kRowPartials) {
          // The sub-scanlines so far into the float row; the rest add to it.
          for (int64_t i = 0; i < width; ++i) coverage[i] = 0;
          walkRow(
              [&](int64_t p0, int64_t p1, float c) {
                for (int64_t p = p0; p < p1; ++p) coverage[p] = c;
              },
              [&](int64_t p, float c) { coverage[p] = c; });
          floatRow = true;
        }
      }
      float windingSum = 0;
      bool inside = false;
      double spanStart = 0;
      for (size_t i = 0; i < count; ++i) {
        bool nowInside;
        if (rule == FillRule::nonZero) {
          windingSum += crossings[i].winding;
          nowInside = windingSum != 0;
        } else {
          nowInside = !inside;
        }
        const double x = double(crossings[i].x) - double(xStart);
        // Crossings inside a stroke's overlapping pieces change the winding
        // without starting or ending a span: picked, not branched on.
        spanStart = !inside && nowInside ? x : spanStart;
        if (inside && !nowInside) {
          const double s = spanStart < 0 ? 0 : (spanStart > widthF ? widthF : spanStart);
          const double t = x < 0 ? 0 : (x > widthF ? widthF : x);
          // s and t lie in [0, width]: truncation is floor, without a call.
          const int64_t p0 = int64_t(s);
          if (p0 < width && double(p0) < t) {
            if (kMayOverflow && floatRow) {
              for (int64_t p = p0; p < width && double(p) < t; ++p) {
                const double a = s > double(p) ? s : double(p);
                const double b = t < double(p + 1) ? t : double(p + 1);
                if (b > a) coverage[p] += float((b - a) * 0.25);
              }
            } else {
              int64_t p1 = int64_t(t) - (double(int64_t(t)) == t ? 1 : 0);
              if (p1 > width - 1) p1 = width - 1;
              // The end pixels are whole or take a partial share; the ones
              // between are whole. A share is written in any case and kept
              // only when it counts: the lane has room for two per span.
              const double fp0 = double(p0), fp1 = double(p1);
              const double a0 = s > fp0 ? s : fp0, b0 = t < fp0 + 1 ? t : fp0 + 1;
              const bool wholeFirst = a0 == fp0 && b0 == fp0 + 1;
              const bool partFirst = b0 > a0 && !wholeFirst;
              partials[partialCount] = PartialCoverage{int32_t(p0), float((b0 - a0) * 0.25)};
              partialCount += partFirst ? 1 : 0;
              marks[p0] |= partFirst ? uint8_t(laneBit << kPartialShift) : uint8_t(0);
              bool wholeLast = wholeFirst;
              if (p1 > p0) {
                // Its share starts at its left side and ends past it.
                const double b1 = t < fp1 + 1 ? t : fp1 + 1;
                wholeLast = b1 == fp1 + 1;
                partials[partialCount] = PartialCoverage{int32_t(p1), float((b1 - fp1) * 0.25)};
                partialCount += wholeLast ? 0 : 1;
                marks[p1] |= wholeLast ? uint8_t(0) : uint8_t(laneBit << kPartialShift);
              }
              // The whole run toggles its sub-scanline's bit where it starts
              // and where it ends; an empty one marks nothing.
              const int64_t runFrom = wholeFirst ? p0 : p0 + 1;
              const int64_t runTo = wholeLast ? p1 + 1 : p1;
              const uint8_t runBit = runFrom < runTo ? laneBit : 0;
              marks[runFrom] ^= runBit;
              marks[runTo] ^= runBit;
              if (p0 < touchedLo) touchedLo = p0;
              if (p1 > touchedHi) touchedHi = p1;
            }
          }
        }
        inside = nowInside;
      }
      laneStart[k + 1] = partialCount;
    }

    if (kMayOverflow && floatRow) {
      for (int64_t i = 0; i < width; ++i) {
        if (coverage[i] > 0.0009f) sink(int32_t(xStart + i), row, coverage[i] < 1.0f ? coverage[i] : 1.0f);
      }
      continue;
    }
    walkRow(
        [&](int64_t p0, int64_t p1, float c) {
          if constexpr (sweep_detail::RunSink<std::remove_reference_t<Sink>>) {
            sink.run(int32_t(xStart + p0), int32_t(xStart + p1), row, c);
          } else {
            for (int32_t x = int32_t(xStart + p0), xEnd = int32_t(xStart + p1); x < xEnd; ++x) sink(x, row, c);
          }
        },
        [&](int64_t p, float c) {
          if (c > 0.0009f) sink(int32_t(xStart + p), row, c < 1.0f ? c : 1.0f);
        });
  }
  return {};
}

// Curve flattening: pieces for an error estimate e at tolerance tol,
// ceil(sqrt(e / tol)) when e > tol, at most 48, else 1.
inline constexpr uint32_t kMaxCurvePieces = 48;
[[nodiscard]] uint32_t flattenPieceCount(float e, float tol) noexcept;
[[nodiscard]] uint32_t quadPieceCount(Point p0, Point c, Point p1, float tol) noexcept;
[[nodiscard]] uint32_t cubicPieceCount(Point p0, Point c1, Point c2, Point p1, float tol) noexcept;
// Points at t = i / n for i = 1..n into out (room for kMaxCurvePieces);
// returns n.
uint32_t flattenQuad(Point p0, Point c, Point p1, float tol, Point* out) noexcept;
uint32_t flattenCubic(Point p0, Point c1, Point c2, Point p1, float tol, Point* out) noexcept;

// Adds the path's outline as edges, every point transformed first.
[[nodiscard]] Status accumulateFillEdges(Rasterizer& r, const PathElement* elements, uint64_t count,
                                         const Affine& transform) noexcept;

// Adds the stroke's polygons (quads per segment, joins, round caps).
[[nodiscard]] Status accumulateStrokeEdges(Rasterizer& r, const PathElement* elements, uint64_t count,
                                           const Affine& transform, const StrokeStyle& style) noexcept;

inline constexpr uint64_t kMaxStrokePoints = 512;
inline constexpr uint64_t kMaxDiscPoints = 196;

// The stroker's working state for one accumulateStrokeEdges call.
struct StrokeSink {
  Rasterizer* rasterizer;
  uint64_t pointCount;
  float halfWidth;
  float width;
  float miterLimit;
  bool roundCap;
  bool roundJoin;
  float tolerance;
  Point points[kMaxStrokePoints];  // the current sub-path, device pixels

  // Appends a point unless it lies within 1e-6 of the previous one.
  [[nodiscard]] Status addPoint(Point p) noexcept;
  // Strokes the collected sub-path and empties the point list.
  [[nodiscard]] Status subpathEnd(bool closed) noexcept;
};

[[nodiscard]] Status emitJoin(Rasterizer& r, Point vertex, bool roundJoin, Point previous, Point next, float halfWidth,
                              float miterLimit, float tolerance) noexcept;
[[nodiscard]] Status emitDisc(Rasterizer& r, Point center, float radius, float tolerance) noexcept;

// The ellipse an arc is drawn on.
struct ArcFrame {
  Point center;
  float rx, ry;
  float cos, sin;
};

template <size_t N>
struct PathBuilder {
  uint64_t count;
  PathElement elements[N];
  Point current;
  Point start;  // of the current sub-path
  bool open;    // a sub-path has been started

  [[nodiscard]] Status moveTo(Point p) noexcept {
    VORLIN_TRY(append(CanvasPathVerb::move_to, p, Point{}, Point{}));
    current = start = p;
    open = true;
    return {};
  }
  [[nodiscard]] Status lineTo(Point p) noexcept {
    if (!open) return moveTo(p);
    VORLIN_TRY(append(CanvasPathVerb::line_to, p, Point{}, Point{}));
    current = p;
    return {};
  }
  [[nodiscard]] Status quadTo(Point c, Point p) noexcept {
    VORLIN_TRY(ensureOpen());
    VORLIN_TRY(append(CanvasPathVerb::quad_to, c, p, Point{}));
    current = p;
    return {};
  }
  [[nodiscard]] Status cubicTo(Point c1, Point c2, Point p) noexcept {
    VORLIN_TRY(ensureOpen());
    VORLIN_TRY(append(CanvasPathVerb::cubic_to, c1, c2, p));
    current = p;
    return {};
  }
  [[nodiscard]] Status close() noexcept {
    if (!open) return {};
    VORLIN_TRY(append(CanvasPathVerb::close, Point{}, Point{}, Point{}));
    current = start;
    return {};
  }

  // An axis-aligned elliptical arc from the current point to t, the SVG
  // endpoint form with large-arc 0 and sweep 1; radii too small to reach t
  // are scaled up until they do.
  [[nodiscard]] Status arcTo(Point t, float rx, float ry) noexcept {
    VORLIN_TRY(ensureOpen());
    if (rx == 0 || ry == 0) return lineTo(t);
    const Point s = current;
    if (s.x == t.x && s.y == t.y) return {};
    const double xp = (double(s.x) - t.x) / 2, yp = (double(s.y) - t.y) / 2;
    double arx = std::fabs(double(rx)), ary = std::fabs(double(ry));
    const double lambda = xp * xp / (arx * arx) + yp * yp / (ary * ary);
    if (lambda > 1) {
      const double k = std::sqrt(lambda);
      arx *= k;
      ary *= k;
    }
    const double rx2 = arx * arx, ry2 = ary * ary;
    const double den = rx2 * yp * yp + ry2 * xp * xp;
    if (!(den > 0)) return lineTo(t);
    double q = (rx2 * ry2 - rx2 * yp * yp - ry2 * xp * xp) / den;
    if (!(q > 0)) q = 0;
    const double coef = std::sqrt(q);
    const double cxp = coef * (arx * yp / ary), cyp = coef * (-ary * xp / arx);
    const double cx = cxp + (double(s.x) + t.x) / 2, cy = cyp + (double(s.y) + t.y) / 2;
    double ax = (xp - cxp) / arx, ay = (yp - cyp) / ary;
    double bx = (-xp - cxp) / arx, by = (-yp - cyp) / ary;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (!(la > 1e-6) || !(lb > 1e-6)) return lineTo(t);
    ax /= la, ay /= la, bx /= lb, by /= lb;
    const ArcFrame frame{Point{float(cx), float(cy)}, float(arx), float(ary), 1, 0};
    VORLIN_TRY(emitUnitArc(frame, Point{float(ax), float(ay)}, Point{float(bx), float(by)}));
    current = t;
    return {};
  }

  // Cubic pieces along the frame's ellipse from unit vector a to unit vector
  // b in the positive direction, split until each spans at most about 84
  // degrees so the cubic stays close to the circle.
  [[nodiscard]] Status emitUnitArc(const ArcFrame& frame, Point a, Point b) noexcept {
    VORLIN_TRY(ensureOpen());
    // Renormalised so that the halving below always makes progress; a zero
    // or non-finite direction has no arc to draw.
    const double la = std::hypot(double(a.x), double(a.y)), lb = std::hypot(double(b.x), double(b.y));
    if (!(la > 1e-6) || !(lb > 1e-6) || !std::isfinite(la) || !std::isfinite(lb)) return {};
    a = Point{float(a.x / la), float(a.y / la)};
    b = Point{float(b.x / lb), float(b.y / lb)};
    while (double(a.x) * b.x + double(a.y) * b.y < 0.1) {
      double mx = double(a.x) + b.x, my = double(a.y) + b.y;
      const double ml = std::hypot(mx, my);
      if (ml <= 1e-6) {
        mx = -a.y;
        my = a.x;
      } else {
        mx /= ml;
        my /= ml;
      }
      const Point m{float(mx), float(my)};
      VORLIN_TRY(emitUnitArc(frame, a, m));
      a = m;
    }
    double c = double(a.x) * b.x + double(a.y) * b.y;
    c = c < -1 ? -1 : (c > 1 ? 1 : c);
    const double k = (4.0 / 3.0) * std::sqrt((1 - c) / 2) / (std::sqrt((1 + c) / 2) + 1);
    auto map = [&](double x, double y) {
      const double px = frame.rx * x, py = frame.ry * y;
      return Point{float(frame.center.x + frame.cos * px - frame.sin * py),
                   float(frame.center.y + frame.sin * px + frame.cos * py)};
    };
    const Point c1 = map(a.x - k * a.y, a.y + k * a.x);
    const Point c2 = map(b.x + k * b.y, b.y - k * b.x);
    const Point end = map(b.x, b.y);
    VORLIN_TRY(append(CanvasPathVerb::cubic_to, c1, c2, end));
    current = end;
    return {};
  }

 private:
  [[nodiscard]] Status ensureOpen() noexcept {
    if (open) return {};
    return moveTo(Point{0, 0});
  }
  [[nodiscard]] Status append(CanvasPathVerb verb, Point p0, Point p1, Point p2) noexcept {
    if (count >= N) return fail(ErrorName::VectorPathTooComplex);
    elements[count++] = PathElement{p0, p1, p2, verb};
    return {};
  }
};

}  // namespace vorlin::vector
