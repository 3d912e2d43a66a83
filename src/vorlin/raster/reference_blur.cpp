// The blur kind: a Gaussian of what is drawn.
#include "vorlin/raster/reference_blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"

namespace vorlin::reference {

namespace {

// Blur weights are tabulated up to this many taps a side (radius 31).
constexpr uint64_t kBlurTableSide = 63;

}  // namespace

uint64_t blurTapRadius(float rd) noexcept {
  double r = std::isfinite(rd) ? std::ceil(double(rd)) : 0.0;
  if (!(r >= 1)) r = 1;
  if (r > 4294967296.0) r = 4294967296.0;
  return uint64_t(r);
}

namespace {

// Gaussian blur of what is drawn, read from a copy in the scratch buffer;
// colours are averaged premultiplied and the weights renormalised over the
// samples that fall inside the surface. Every pixel sums its (2r + 1)²
// samples: the oracle of the separable path below.
void drawBlurPlain(const ReferenceRenderSurface& s, const frame::CanvasRenderCommand& command, PixelRect pr) noexcept {
  const float rd = fmax(command.command.blur.radius, 0.0f) * transformScaleFactor(command.transform);
  if (!(rd > 0)) return;
  const uint64_t r = blurTapRadius(rd);
  const double sigma = fmax(double(rd), 0.5);
  const double twoSigma2 = 2 * sigma * sigma;
  const uint64_t side = 2 * r + 1;
  const bool tabulated = side <= kBlurTableSide;
  float table[kBlurTableSide * kBlurTableSide];
  if (tabulated) {
    for (uint64_t j = 0; j < side; ++j) {
      for (uint64_t i = 0; i < side; ++i) {
        const double dx = double(i) - double(r), dy = double(j) - double(r);
        table[j * side + i] = float(std::exp(-(dx * dx + dy * dy) / twoSigma2));
      }
    }
  }
  std::memcpy(s.scratch.data(), s.pixels.data(), s.pixels.size());
  const uint8_t* src = s.scratch.data();
  const float opacity = clamp01(command.opacity);
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    const uint64_t sy0 = y > r ? y - r : 0, sy1 = s.height - 1 - y > r ? y + r : s.height - 1;
    for (uint64_t x = pr.x; x < pr.x + pr.width; ++x) {
      const uint64_t sx0 = x > r ? x - r : 0, sx1 = s.width - 1 - x > r ? x + r : s.width - 1;
      double sumW = 0, sumA = 0, sumC[3] = {0, 0, 0};
      for (uint64_t sy = sy0; sy <= sy1; ++sy) {
        const uint8_t* row = src + sy * s.width * 4;
        const uint64_t j = sy + r - y;  // 0..2r
        for (uint64_t sx = sx0; sx <= sx1; ++sx) {
          const uint64_t i = sx + r - x;
          double w;
          if (tabulated) {
            w = table[j * side + i];
          } else {
            const double dx = double(i) - double(r), dy = double(j) - double(r);
            w = std::exp(-(dx * dx + dy * dy) / twoSigma2);
          }
          const uint8_t* p = row + sx * 4;
          const double wa = w * (p[3] / 255.0);
          sumW += w;
          sumA += wa;
          for (int k = 0; k < 3; ++k) sumC[k] += wa * (p[k] / 255.0);
        }
      }
      uint8_t blurred[4] = {0, 0, 0, 0};
      if (sumW > 0 && sumA / sumW > 0) {
        for (int k = 0; k < 3; ++k) blurred[k] = colorByte(float(sumC[k] / sumA));
        blurred[3] = colorByte(float(sumA / sumW));
      }
      uint8_t* d = s.pixelAt(x, y);
      for (int k = 0; k < 4; ++k) {
        d[k] = uint8_t(std::lround(float(d[k]) + (float(blurred[k]) - float(d[k])) * opacity));
      }
    }
  }
}

// --- The separable path.
//
// The weight of a sample is exp(-dx² / 2σ²) · exp(-dy² / 2σ²) and the samples
// inside the surface form a rectangle, so each of the sums is a horizontal
// pass followed by a vertical one. Sums are kept in double over integer
// inputs: a for alpha and a · c for each colour, scaled to 0..1 only at the
// end.

// Per-thread working memory: `cells` holds a block's horizontal sums and its
// output sums, `row` one source row premultiplied; blocks are sized so that
// any surface fits.
constexpr size_t kBlurCells = size_t(1) << 17;       // 4 MiB
constexpr size_t kBlurRowCells = size_t(1) << 14;    // 512 KiB
constexpr size_t kBlurWeightTaps = size_t(1) << 14;  // tabulated weights per axis
// A block is at least this many output rows tall (fewer rows would sum the
// same source rows again for every block).
constexpr uint64_t kBlurMinChunkRows = 64;

struct BlurWork {
  double cells[kBlurCells][4];
  double row[kBlurRowCells][4];
  double weightX[kBlurWeightTaps];
  double weightY[kBlurWeightTaps];
  double sumX[kBlurRowCells];   // per block column: its weights within the surface
  double sumY[kBlurCells / 2];  // per block row
  double taps[kBlurRowCells];   // the weights of one piece of a row's offsets
  // The sparse rule's state (see blurBlockSparse), per block source row and
  // column: whether the row's samples of the column are one value, and
  // whether its horizontal sum in `cells` is made yet; per source row,
  // whether it holds a transparent run; per column, the lengths of the
  // current vertical runs.
  uint8_t flatRow[kBlurCells];
  uint8_t summed[kBlurCells];
  uint8_t clearRun[kBlurCells];
  uint32_t flatRows[kBlurRowCells / 2];
  uint32_t flatWindows[kBlurRowCells / 2];
  // Per column the block reads: the rows, up to this one, equal to the one
  // above there.
  uint32_t steadyRows[kBlurRowCells / 2 + 2 * kBlurWeightTaps];
};

// A Gaussian far wider than the surface is nearly flat: with
// u = d² / 2σ² ≤ 2⁻²⁰ for every offset, exp(−u) = 1 − u + u²/2 to within its
// own rounding (the next term is below 2⁻⁶²). Its sums over a whole axis
// then follow from five moments, m[j] = Σ (s − middle)^j · v(s), in O(1) per
// position.
constexpr double kBlurFlatReach = 0x1p-20;
constexpr int kBlurMoments = 5;

// Σ (1 − u + u²/2) · v(s) over the axis for the position p (from the middle)
// of each of `lanes` values.
inline void blurFlatSum(const double (*m)[4], int lanes, double p, double twoSigma2, double* out) noexcept {
  const double p2 = p * p;
  for (int k = 0; k < lanes; ++k) {
    const double s2 = m[2][k] - 2 * p * m[1][k] + p2 * m[0][k];
    const double s4 = m[4][k] - 4 * p * m[3][k] + 6 * p2 * m[2][k] - 4 * p2 * p * m[1][k] + p2 * p2 * m[0][k];
    out[k] = m[0][k] - s2 / twoSigma2 + s4 / (2 * twoSigma2 * twoSigma2);
  }
}

// Adds v · (s − middle)^j to m[j] for each moment.
inline void blurAddMoments(double (*m)[4], double offset, const double* v) noexcept {
  double power = 1;
  for (int j = 0; j < kBlurMoments; ++j) {
    for (int k = 0; k < 4; ++k) m[j][k] += power * v[k];
    power *= offset;
  }
}

// One axis: the weight of an offset d, tabulated near the centre.
struct BlurAxis {
  const double* table;
  uint64_t tabulated;
  double twoSigma2;
  uint64_t reach;   // the radius, clamped to the surface
  uint64_t extent;  // the surface's size along the axis
  // Every position's samples are the whole axis and the weights are nearly
  // flat: sums come from moments (`unit` holds those of the weights alone).
  bool flat = false;
  double middle = 0;  // the axis's middle position, from which moments are taken
  double unit[kBlurMoments][4] = {};

  [[nodiscard]] double weight(uint64_t d) const noexcept {
    if (d < tabulated) return table[d];
    const double dd = double(d);
    return std::exp(-(dd * dd) / twoSigma2);
  }
  // The sum of the weights of the samples of position p inside the surface.
  [[nodiscard]] double sumAt(uint64_t p) const noexcept {
    if (flat) {
      double sum = 0;
      blurFlatSum(unit, 1, double(p) - middle, twoSigma2, &sum);
      return sum;
    }
    const uint64_t before = p < reach ? p : reach, after = extent - 1 - p < reach ? extent - 1 - p : reach;
    double sum = weight(0);
    for (uint64_t d = 1; d <= before; ++d) sum += weight(d);
    for (uint64_t d = 1; d <= after; ++d) sum += weight(d);
    return sum;
  }
  // Whether every weight of the axis, in the arithmetic used, equals the
  // centre's.
  [[nodiscard]] bool uniform() const noexcept {
    const double centre = weight(0);
    if (weight(reach) != centre) return false;
    for (uint64_t d = 1; d < reach; ++d) {
      if (weight(d) != centre) return false;
    }
    return true;
  }
};

BlurAxis blurAxis(double* table, uint64_t radius, uint64_t extent, double twoSigma2) noexcept {
  BlurAxis axis{table, 0, twoSigma2, radius < extent - 1 ? radius : extent - 1, extent};
  const uint64_t n = axis.reach + 1 < kBlurWeightTaps ? axis.reach + 1 : kBlurWeightTaps;
  for (uint64_t d = 0; d < n; ++d) table[d] = axis.weight(d);
  axis.tabulated = n;
  const double reach = double(axis.reach);
  if (axis.reach == extent - 1 && reach * reach / twoSigma2 <= kBlurFlatReach) {
    axis.flat = true;
    axis.middle = reach / 2;
    const double one[4] = {1, 1, 1, 1};
    for (uint64_t p = 0; p < extent; ++p) blurAddMoments(axis.unit, double(p) - axis.middle, one);
  }
  return axis;
}

// out[i] += w · in[i] for n cells of four sums.
inline void blurAxpy(double (*__restrict out)[4], const double (*__restrict in)[4], double w, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) out[i][k] += w * in[i][k];
  }
}

// The last step, as the plain path does it: the averages as bytes, mixed
// into the pixel by opacity. `a` is Σ w · alpha, `c` Σ w · alpha · colour,
// in bytes.
inline void blurFinish(uint8_t* d, double sumW, double a, const double* c, float opacity) noexcept {
  const double sumA = a / 255.0;
  uint8_t blurred[4] = {0, 0, 0, 0};
  if (sumW > 0 && sumA / sumW > 0) {
    for (int k = 0; k < 3; ++k) blurred[k] = colorByte(float((c[k] / 65025.0) / sumA));
    blurred[3] = colorByte(float(sumA / sumW));
  }
  // The mix lies in [0, 255] (opacity is in [0, 1]): rounding it half away
  // through double is lround's result.
  for (int k = 0; k < 4; ++k) {
    d[k] = uint8_t(int(double(float(d[k]) + (float(blurred[k]) - float(d[k])) * opacity) + 0.5));
  }
}

// Every weight within the surface is the same and every pixel's samples are
// the whole surface: each pixel becomes the surface's plain average, summed
// once in exact integers.
void blurUniform(const ReferenceRenderSurface& s, PixelRect pr, float opacity) noexcept {
  uint64_t a = 0, c[3] = {0, 0, 0};
  const uint8_t* p = s.pixels.data();
  for (uint64_t i = 0, n = s.width * s.height; i < n; ++i, p += 4) {
    a += p[3];
    for (int k = 0; k < 3; ++k) c[k] += uint64_t(p[3]) * p[k];
  }
  const double sums[3] = {double(c[0]), double(c[1]), double(c[2])};
  const double sumW = double(s.width) * double(s.height);
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    for (uint64_t x = pr.x; x < pr.x + pr.width; ++x) blurFinish(s.pixelAt(x, y), sumW, double(a), sums, opacity);
  }
}

// The horizontal sums of source row `sy` for the block columns
// [x0, x0 + n): out[j] = Σ_d wx(|d|) · premultiplied(x0 + j + d).
void blurRow(const ReferenceRenderSurface& s, BlurWork& work, const BlurAxis& ax, const uint8_t* region,
             uint64_t regionX, uint64_t regionWidth, uint64_t sy, uint64_t regionY, uint64_t x0, uint64_t n,
             double (*out)[4]) noexcept {
  const uint8_t* src = region + (sy - regionY) * regionWidth * 4;
  if (ax.flat) {
    // The row is all of the region's.
    double m[kBlurMoments][4] = {};
    for (uint64_t c = 0; c < s.width; ++c) {
      const uint8_t* p = src + c * 4;
      const double v[4] = {double(p[3]), double(uint32_t(p[3]) * p[0]), double(uint32_t(p[3]) * p[1]),
                           double(uint32_t(p[3]) * p[2])};
      blurAddMoments(m, double(c) - ax.middle, v);
    }
    for (uint64_t j = 0; j < n; ++j) blurFlatSum(m, 4, double(x0 + j) - ax.middle, ax.twoSigma2, out[j]);
    return;
  }
  std::memset(out, 0, n * sizeof(*out));
  const int64_t reach = int64_t(ax.reach);
  // Offsets that reach no column of the block inside the surface add nothing.
  const int64_t first = std::max(-reach, -int64_t(x0 + n - 1));
  const int64_t last = std::min(reach, int64_t(s.width - 1 - x0));
  const int64_t piece = int64_t(kBlurRowCells - n);
  for (int64_t lo = first; lo <= last; lo += piece) {
    const int64_t hi = std::min(last, lo + piece - 1);
    // row[k] is column x0 + lo + k, zero beyond the surface.
    const int64_t columns = int64_t(n) + hi - lo;
    for (int64_t k = 0; k < columns; ++k) {
      const int64_t c = int64_t(x0) + lo + k;
      double* v = work.row[k];
      if (c < 0 || c >= int64_t(s.width)) {
        v[0] = v[1] = v[2] = v[3] = 0;
        continue;
      }
      const uint8_t* p = src + (uint64_t(c) - regionX) * 4;
      v[0] = p[3];
      v[1] = double(uint32_t(p[3]) * p[0]);
      v[2] = double(uint32_t(p[3]) * p[1]);
      v[3] = double(uint32_t(p[3]) * p[2]);
    }
    const int64_t taps = hi - lo + 1;
    for (int64_t k = 0; k < taps; ++k) work.taps[k] = ax.weight(uint64_t(lo + k < 0 ? -(lo + k) : lo + k));
    const double* __restrict w = work.taps;
    for (uint64_t j = 0; j < n; ++j) {
      const double(*__restrict in)[4] = work.row + j;
      double sum[4] = {0, 0, 0, 0};
      for (int64_t k = 0; k < taps; ++k) {
        for (int q = 0; q < 4; ++q) sum[q] += w[k] * in[k][q];
      }
      for (int q = 0; q < 4; ++q) out[j][q] += sum[q];
    }
  }
}

// --- The sparse rule: most of a screen under a blur is flat.
//
// Let every sample of a pixel (its window of rows and columns, clipped to
// the surface) have the same bytes p = (c0, c1, c2, a). Each sum is then p's
// premultiplied value times a sum of the same weights: Σw·a and Σw·a·ck
// come out as a·W·(1 + δ) and a·ck·W·(1 + δ') with |δ|, |δ'| below
// n·2⁻⁵³ for n ≤ 2³³ terms, so below 2⁻²⁰ (W itself also only moves in its
// last bits between the ways of summing it). With a > 0 the colour average
// is ck/255 and the alpha a/255 to within 2⁻¹⁸ relative: as floats times
// 255 they are ck and a to within 0.01, nowhere near a rounding boundary,
// so the blurred bytes are p's, and the opacity mix p + (p − p)·o gives p
// back exactly. With a = 0 both paths find Σw·a = 0 and blur to 0, which
// the mix draws in as usual. Such pixels (the "flat" windows) are left as
// they are, or mixed towards 0, with no sums at all; this holds for the
// plain path as for this one, so they match it exactly.
//
// The windows are found from runs: a row is flat for a column when the
// run of equal pixels holding the column covers the column's horizontal
// reach; a window is flat when its rows are all flat for the column and
// each equals the one above it there (a vertical run per column, counted
// as the rows go by). Of the remaining pixels, one whose rows are each
// flat for it and for its left neighbour, with the same weight sum, sees
// the same horizontal sums (each row's p times that sum) as the neighbour
// with the same arithmetic: its bytes are the neighbour's. Likewise a pixel
// whose columns (all it samples) hold still over its rows and the rows of
// the pixel above, both windows whole, sees the same horizontal sums in the
// same order as the pixel above: its bytes are that pixel's. The rest are
// summed, their horizontal sums made on first use.

// The region the blur reads, a copy of the pixels before it draws.
struct BlurRegion {
  const uint8_t* pixels;
  uint64_t x, y, width;
  [[nodiscard]] const uint8_t* at(uint64_t px, uint64_t py) const noexcept {
    return pixels + ((py - y) * width + (px - x)) * 4;
  }
};

inline bool samePixel(const uint8_t* p, const uint8_t* q) noexcept {
  uint32_t a, b;
  std::memcpy(&a, p, 4);
  std::memcpy(&b, q, 4);
  return a == b;
}

// Marks flat[j] for the block columns x0 + j whose row samples (columns
// within `reach`, clipped to [0, width)) all equal the column's pixel; `row`
// holds columns [from, to), which take in every such sample. Returns whether
// a transparent run was seen.
bool blurFlatColumns(const uint8_t* row, uint64_t from, uint64_t to, uint64_t x0, uint64_t n, uint64_t reach,
                     uint64_t width, uint8_t* flat) noexcept {
  std::memset(flat, 0, n);
  bool clear = false;
  for (uint64_t a = from; a < to;) {
    const uint8_t* p = row + (a - from) * 4;
    uint64_t b = a + 1;
    while (b < to && samePixel(row + (b - from) * 4, p)) ++b;
    clear = clear || p[3] == 0;
    // The run is [a, b); a run cut by the ends of `row` (but not of the
    // surface) only serves columns whose reach stays inside [from, to),
    // which the bounds below already ask of every block column.
    const uint64_t lo = std::max(a == 0 ? 0 : a + reach, x0);
    const uint64_t hi = std::min(b == width ? width : (b > reach ? b - reach : 0), x0 + n);
    if (lo < hi) std::memset(flat + (lo - x0), 1, hi - lo);
    a = b;
  }
  return clear;
}

using BlurLanes = uint32_t __attribute__((vector_size(16)));
using BlurFlags = uint8_t __attribute__((vector_size(4)));
using BlurQuad = double __attribute__((vector_size(32)));

// A pixel premultiplied in bytes: (a, a·c0, a·c1, a·c2).
inline BlurLanes blurPremultiplied(const uint8_t* p) noexcept {
  const uint32_t a = p[3];
  return BlurLanes{a, a * p[0], a * p[1], a * p[2]};
}

// The horizontal sum of source pixel (x, sy) in those four channels; the
// taps at equal distance are paired (their integer sum is exact).
void blurRowSum(const BlurRegion& g, const BlurAxis& ax, uint64_t width, uint64_t x, uint64_t sy,
                BlurQuad& out) noexcept {
  const uint8_t* p = g.at(x, sy);
  const uint64_t before = std::min(x, ax.reach), after = std::min(width - 1 - x, ax.reach);
  const uint64_t both = std::min(before, after);
  const double* w = ax.table;
  BlurQuad sum = w[0] * __builtin_convertvector(blurPremultiplied(p), BlurQuad);
  for (uint64_t d = 1; d <= both; ++d) {
    const BlurLanes pair = blurPremultiplied(p - d * 4) + blurPremultiplied(p + d * 4);
    sum += w[d] * __builtin_convertvector(pair, BlurQuad);
  }
  for (uint64_t d = both + 1; d <= before; ++d) sum += w[d] * __builtin_convertvector(blurPremultiplied(p - d * 4), BlurQuad);
  for (uint64_t d = both + 1; d <= after; ++d) sum += w[d] * __builtin_convertvector(blurPremultiplied(p + d * 4), BlurQuad);
  out = sum;
}

// The state of one sparse block.
struct BlurSparseBlock {
  const ReferenceRenderSurface& s;
  BlurWork& work;
  const BlurAxis& ax;
  const BlurAxis& ay;
  const BlurRegion& g;
  uint64_t x0, xn, sa;
  float opacity;
};

// Blurs the block's pixel (x0 + j, y), whose window holds source rows
// [first, last], by its sums; each horizontal sum is made on first use.
[[gnu::noinline]] void blurSparsePixel(const BlurSparseBlock& b, uint64_t j, uint64_t y, uint64_t first,
                                       uint64_t last, double sumY) noexcept {
  BlurWork& work = b.work;
  const uint64_t x = b.x0 + j;
  BlurQuad acc = {0, 0, 0, 0};
  for (uint64_t sy = first; sy <= last; ++sy) {
    const uint64_t cell = (sy - b.sa) * b.xn + j;
    BlurQuad h;
    if (work.summed[cell] == 0) {
      work.summed[cell] = 1;
      if (work.flatRow[cell] != 0) {
        h = work.sumX[j] * __builtin_convertvector(blurPremultiplied(b.g.at(x, sy)), BlurQuad);
      } else {
        blurRowSum(b.g, b.ax, b.s.width, x, sy, h);
      }
      std::memcpy(work.cells[cell], &h, sizeof h);
    } else {
      std::memcpy(&h, work.cells[cell], sizeof h);
    }
    acc += b.ay.table[sy > y ? sy - y : y - sy] * h;
  }
  double sums[4];
  std::memcpy(sums, &acc, sizeof sums);
  blurFinish(b.s.pixelAt(x, y), work.sumX[j] * sumY, sums[0], sums + 1, b.opacity);
}

inline BlurLanes blurLoad(const void* p) noexcept {
  BlurLanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Counts the runs a source row extends, per column: `rowsRun` the rows flat
// for the column, `windowsRun` those of them that also equal the row above
// there; `above` is null when the row equals the one above everywhere, and
// then `step` such rows are counted at once.
void blurCountRuns(const uint8_t* flat, const uint8_t* here, const uint8_t* above, uint64_t n, uint32_t* rowsRun,
                   uint32_t* windowsRun, uint32_t step = 1) noexcept {
  const BlurLanes one = {step, step, step, step};
  uint64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    BlurFlags f;
    std::memcpy(&f, flat + j, 4);
    const BlurLanes on = -__builtin_convertvector(f, BlurLanes);
    BlurLanes kept = blurLoad(windowsRun + j);
    if (above != nullptr) kept &= BlurLanes(blurLoad(here + j * 4) == blurLoad(above + j * 4));
    const BlurLanes rows = (blurLoad(rowsRun + j) + one) & on;
    const BlurLanes windows = (kept + one) & on;
    std::memcpy(rowsRun + j, &rows, sizeof rows);
    std::memcpy(windowsRun + j, &windows, sizeof windows);
  }
  for (; j < n; ++j) {
    const uint32_t on = flat[j] != 0 ? ~uint32_t(0) : 0;
    const uint32_t kept = above == nullptr || samePixel(here + j * 4, above + j * 4) ? windowsRun[j] : 0;
    rowsRun[j] = (rowsRun[j] + step) & on;
    windowsRun[j] = (kept + step) & on;
  }
}

// Extends each column's run of rows equal to the one above: `above` is null
// when the whole row equals the one above (then `step` such rows count at
// once), `first` when the runs start here.
void blurCountSteady(const uint8_t* here, const uint8_t* above, bool first, uint64_t n, uint32_t* run,
                     uint32_t step = 1) noexcept {
  const BlurLanes one = {step, step, step, step};
  uint64_t c = 0;
  for (; c + 4 <= n; c += 4) {
    BlurLanes v = first ? BlurLanes{0, 0, 0, 0} : blurLoad(run + c);
    if (above != nullptr) v &= BlurLanes(blurLoad(here + c * 4) == blurLoad(above + c * 4));
    v += one;
    std::memcpy(run + c, &v, sizeof v);
  }
  for (; c < n; ++c) {
    const uint32_t kept = first ? 0 : above == nullptr || samePixel(here + c * 4, above + c * 4) ? run[c] : 0;
    run[c] = kept + step;
  }
}

// The first column from j on whose run is shorter than `rows`, or n.
inline uint64_t blurNextShort(const uint32_t* run, uint64_t j, uint64_t n, uint32_t rows) noexcept {
  const BlurLanes limit = {rows, rows, rows, rows};
  for (; j + 4 <= n; j += 4) {
    const BlurLanes shorter = BlurLanes(blurLoad(run + j) < limit);
    uint64_t halves[2];
    std::memcpy(halves, &shorter, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
  }
  while (j < n && run[j] >= rows) ++j;
  return j;
}

// One block, output rows [y0, y0 + yn) by columns [x0, x0 + xn), by the
// sparse rule. Both reaches are within the weight tables.
void blurBlockSparse(const ReferenceRenderSurface& s, BlurWork& work, const BlurAxis& ax, const BlurAxis& ay,
                     const BlurRegion& g, PixelRect pr, uint64_t x0, uint64_t xn, uint64_t y0, uint64_t yn,
                     float opacity) noexcept {
  const uint64_t sa = y0 > ay.reach ? y0 - ay.reach : 0;
  const uint64_t sb = std::min(s.height, y0 + yn + ay.reach);
  const uint64_t from = x0 > ax.reach ? x0 - ax.reach : 0;
  const uint64_t to = std::min(s.width, x0 + xn + ax.reach);
  std::memset(work.summed, 0, (sb - sa) * xn);
  uint32_t* flatRows = work.flatRows;        // rows flat for the column, up to this one
  uint32_t* flatWindows = work.flatWindows;  // of which also equal there, up to this one
  uint32_t* steadyRows = work.steadyRows;    // per column from `from`
  const double none[3] = {0, 0, 0};

  const BlurSparseBlock b{s, work, ax, ay, g, x0, xn, sa, opacity};
  // Rows equal to the one above are only counted when the counts are read:
  // `pending` of them, all flat where the row `pendingFlat` is.
  uint32_t pending = 0;
  const uint8_t* pendingFlat = nullptr;
  const auto settle = [&] {
    if (pending == 0) return;
    blurCountRuns(pendingFlat, nullptr, nullptr, xn, flatRows, flatWindows, pending);
    blurCountSteady(nullptr, nullptr, false, to - from, steadyRows, pending);
    pending = 0;
  };
  uint64_t changed = sa;  // rows [changed, sy] are all the same
  bool lastUntouched = false;  // the block's output row above drew nothing
  uint64_t y = y0;
  for (uint64_t sy = sa; sy < sb; ++sy) {
    const uint64_t k = sy - sa;
    uint8_t* flat = work.flatRow + k * xn;
    const uint8_t* row = g.at(from, sy);
    if (k > 0 && std::memcmp(row, g.at(from, sy - 1), (to - from) * 4) == 0) {
      // The same row again: flat where the last was, equal everywhere.
      std::memcpy(flat, flat - xn, xn);
      work.clearRun[k] = work.clearRun[k - 1];
      pendingFlat = flat;
      ++pending;
    } else {
      settle();
      changed = sy;
      work.clearRun[k] = blurFlatColumns(row, from, to, x0, xn, ax.reach, s.width, flat);
      // The first row starts every run: nothing above it counts.
      if (k == 0) {
        std::memset(flatRows, 0, xn * sizeof(*flatRows));
        std::memset(flatWindows, 0, xn * sizeof(*flatWindows));
      }
      blurCountRuns(flat, g.at(x0, sy), g.at(x0, k > 0 ? sy - 1 : sy), xn, flatRows, flatWindows);
      blurCountSteady(row, k > 0 ? g.at(from, sy - 1) : nullptr, k == 0, to - from, steadyRows);
    }
    // The output rows whose windows end at this source row.
    for (; y < y0 + yn && std::min(y + ay.reach, s.height - 1) == sy; ++y) {
      const uint64_t first = y > ay.reach ? y - ay.reach : 0;
      const uint32_t rows = uint32_t(sy - first + 1);
      const double sumY = work.sumY[y - y0];
      const bool clear = work.clearRun[y - sa] != 0;
      uint8_t* out = s.pixelAt(x0, y);
      // The pixel above can lend its bytes when both windows are whole and
      // it is drawn by this blur. Columns (counted from `from`) in
      // [still0, still1) are known to hold still over both windows; when
      // still0 is past a column j asks for, the one before it does not.
      const bool above = y > pr.y && y > ay.reach && y + ay.reach < s.height;
      if (above && changed + ay.reach < y) {
        // Every row of both windows is the same: so is every pixel's
        // window, and the row comes out as the one above did.
        if (!lastUntouched) std::memcpy(out, out - s.width * 4, xn * 4);
        continue;
      }
      settle();
      lastUntouched = true;
      const uint32_t stillRows = uint32_t(2 * ay.reach + 2);
      uint64_t still0 = 0, still1 = 0;
      const auto holdsStill = [&](uint64_t j) {
        const uint64_t lo = x0 + j > ax.reach ? x0 + j - ax.reach - from : 0;
        const uint64_t hi = std::min(x0 + j + ax.reach + 1, s.width) - from;
        if (lo < still0) return false;
        if (lo > still1) still0 = still1 = lo;
        while (still1 < hi && steadyRows[still1] >= stillRows) ++still1;
        if (still1 < hi) {
          still0 = still1 = still1 + 1;
          return false;
        }
        return true;
      };
      for (uint64_t j = clear ? 0 : blurNextShort(flatWindows, 0, xn, rows); j < xn;) {
        lastUntouched = false;
        if (flatWindows[j] >= rows) {
          if (out[j * 4 + 3] == 0) blurFinish(out + j * 4, 1, 0, none, opacity);
        } else if (j > 0 && flatRows[j] >= rows && flatRows[j - 1] >= rows && work.sumX[j] == work.sumX[j - 1]) {
          std::memcpy(out + j * 4, out + j * 4 - 4, 4);
        } else if (above && holdsStill(j)) {
          std::memcpy(out + j * 4, out + j * 4 - s.width * 4, 4);
        } else {
          blurSparsePixel(b, j, y, first, sy, sumY);
        }
        j = clear ? j + 1 : blurNextShort(flatWindows, j + 1, xn, rows);
      }
    }
  }
}

void drawBlurSeparable(const ReferenceRenderSurface& s, const frame::CanvasRenderCommand& command,
                       PixelRect pr) noexcept {
  const float rd = fmax(command.command.blur.radius, 0.0f) * transformScaleFactor(command.transform);
  if (!(rd > 0)) return;
  const uint64_t r = blurTapRadius(rd);
  const double sigma = fmax(double(rd), 0.5);
  const double twoSigma2 = 2 * sigma * sigma;
  const float opacity = clamp01(command.opacity);
  BlurWork& work = *LazyTls<BlurWork>::get();
  const BlurAxis ax = blurAxis(work.weightX, r, s.width, twoSigma2);
  const BlurAxis ay = blurAxis(work.weightY, r, s.height, twoSigma2);
  if (ax.reach == s.width - 1 && ay.reach == s.height - 1 && ax.uniform() && ay.uniform()) {
    blurUniform(s, pr, opacity);
    return;
  }

  // The region the blur reads, copied so that drawn pixels are not read
  // back as sources.
  const uint64_t regionX = pr.x > ax.reach ? pr.x - ax.reach : 0;
  const uint64_t regionY = pr.y > ay.reach ? pr.y - ay.reach : 0;
  const uint64_t regionWidth = std::min(s.width, pr.x + pr.width + ax.reach) - regionX;
  const uint64_t regionHeight = std::min(s.height, pr.y + pr.height + ay.reach) - regionY;
  for (uint64_t y = 0; y < regionHeight; ++y) {
    std::memcpy(s.scratch.data() + y * regionWidth * 4, s.pixelAt(regionX, regionY + y), regionWidth * 4);
  }
  const uint8_t* region = s.scratch.data();

  if (ay.flat) {
    // Every output row's samples are all rows: each column's moments,
    // gathered row by row, serve the whole column.
    const uint64_t columns = std::min({pr.width, uint64_t(kBlurRowCells / 2), kBlurCells / (kBlurMoments + 1)});
    double(*moments)[4] = work.cells;
    double(*horizontal)[4] = work.cells + kBlurMoments * columns;
    for (uint64_t x0 = pr.x; x0 < pr.x + pr.width; x0 += columns) {
      const uint64_t xn = std::min(columns, pr.x + pr.width - x0);
      for (uint64_t j = 0; j < xn; ++j) work.sumX[j] = ax.sumAt(x0 + j);
      std::memset(moments, 0, kBlurMoments * xn * sizeof(*moments));
      for (uint64_t sy = 0; sy < s.height; ++sy) {
        blurRow(s, work, ax, region, regionX, regionWidth, sy, regionY, x0, xn, horizontal);
        const double offset = double(sy) - ay.middle;
        for (uint64_t j = 0; j < xn; ++j) {
          double power = 1;
          for (int q = 0; q < kBlurMoments; ++q) {
            for (int k = 0; k < 4; ++k) moments[q * xn + j][k] += power * horizontal[j][k];
            power *= offset;
          }
        }
      }
      for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
        const double sumY = ay.sumAt(y);
        for (uint64_t j = 0; j < xn; ++j) {
          double m[kBlurMoments][4], v[4];
          for (int q = 0; q < kBlurMoments; ++q) std::memcpy(m[q], moments[q * xn + j], sizeof m[q]);
          blurFlatSum(m, 4, double(y) - ay.middle, ay.twoSigma2, v);
          blurFinish(s.pixelAt(x0 + j, y), work.sumX[j] * sumY, v[0], v + 1, opacity);
        }
      }
    }
    return;
  }

  if (!ax.flat && ax.reach < kBlurWeightTaps && ay.reach < kBlurWeightTaps) {
    // Blocks of `rows` output rows by `columns` columns, whose source rows'
    // horizontal sums fit the cells.
    const BlurRegion g{region, regionX, regionY, regionWidth};
    const uint64_t rows = std::min(pr.height, std::max(kBlurMinChunkRows, 2 * ay.reach));
    const uint64_t sourceRows = std::min(rows + 2 * ay.reach, s.height);
    const uint64_t columns = std::min({pr.width, kBlurCells / sourceRows, uint64_t(kBlurRowCells / 2)});
    for (uint64_t y0 = pr.y; y0 < pr.y + pr.height; y0 += rows) {
      const uint64_t yn = std::min(rows, pr.y + pr.height - y0);
      for (uint64_t i = 0; i < yn; ++i) work.sumY[i] = ay.sumAt(y0 + i);
      for (uint64_t x0 = pr.x; x0 < pr.x + pr.width; x0 += columns) {
        const uint64_t xn = std::min(columns, pr.x + pr.width - x0);
        for (uint64_t j = 0; j < xn; ++j) work.sumX[j] = ax.sumAt(x0 + j);
        blurBlockSparse(s, work, ax, ay, g, pr, x0, xn, y0, yn, opacity);
      }
    }
    return;
  }

  // Blocks: `rows` output rows by `columns` output columns, whose source
  // rows are summed `segment` rows at a time.
  const uint64_t rows = std::min({pr.height, std::max(kBlurMinChunkRows, 2 * ay.reach), uint64_t(kBlurCells / 2)});
  const uint64_t sourceRows = std::min(rows + 2 * ay.reach, s.height);
  uint64_t columns = 1, segment = kBlurCells - rows;
  if (rows + sourceRows <= kBlurCells) {
    columns = std::min({pr.width, kBlurCells / (rows + sourceRows), uint64_t(kBlurRowCells / 2)});
    segment = sourceRows;
  }
  double(*acc)[4] = work.cells;
  double(*horizontal)[4] = work.cells + rows * columns;

  for (uint64_t y0 = pr.y; y0 < pr.y + pr.height; y0 += rows) {
    const uint64_t yn = std::min(rows, pr.y + pr.height - y0);
    for (uint64_t i = 0; i < yn; ++i) work.sumY[i] = ay.sumAt(y0 + i);
    const uint64_t sa = y0 > ay.reach ? y0 - ay.reach : 0;
    const uint64_t sb = std::min(s.height, y0 + yn + ay.reach);
    for (uint64_t x0 = pr.x; x0 < pr.x + pr.width; x0 += columns) {
      const uint64_t xn = std::min(columns, pr.x + pr.width - x0);
      for (uint64_t j = 0; j < xn; ++j) work.sumX[j] = ax.sumAt(x0 + j);
      std::memset(acc, 0, yn * xn * sizeof(*acc));
      for (uint64_t g0 = sa; g0 < sb; g0 += segment) {
        const uint64_t gn = std::min(segment, sb - g0);
        for (uint64_t k = 0; k < gn; ++k) {
          blurRow(s, work, ax, region, regionX, regionWidth, g0 + k, regionY, x0, xn, horizontal + k * xn);
        }
        for (uint64_t i = 0; i < yn; ++i) {
          const uint64_t y = y0 + i;
          const uint64_t lo = std::max(g0, y > ay.reach ? y - ay.reach : 0);
          const uint64_t hi = std::min(g0 + gn, y + ay.reach + 1);
          for (uint64_t sy = lo; sy < hi; ++sy) {
            blurAxpy(acc + i * xn, horizontal + (sy - g0) * xn, ay.weight(sy > y ? sy - y : y - sy), xn);
          }
        }
      }
      for (uint64_t i = 0; i < yn; ++i) {
        for (uint64_t j = 0; j < xn; ++j) {
          const double* v = acc[i * xn + j];
          blurFinish(s.pixelAt(x0 + j, y0 + i), work.sumX[j] * work.sumY[i], v[0], v + 1, opacity);
        }
      }
    }
  }
}

}  // namespace

void drawBlur(const ReferenceRenderSurface& s, const frame::CanvasRenderCommand& command, PixelRect pr) noexcept {
  if (s.plain) {
    drawBlurPlain(s, command, pr);
  } else {
    drawBlurSeparable(s, command, pr);
  }
}

}  // namespace vorlin::reference
