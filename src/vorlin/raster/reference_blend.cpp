// The surface side of the reference renderer: colour tables, the per-pixel
// blend, paint sampling, pixel-rect snapping and the pass driver.
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorlin/raster/reference.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::reference {

namespace {

// Both conversion tables live in one object, so a single ready flag covers them. Bytes going to
// linear light need one entry per value. The way back takes 4096 steps, because equal linear steps
// are far apart in sRGB near black.
struct ColorTables {
  float toLinear[256];
  float toSrgb[4096];
};

ColorTables g_tables;
std::once_flag g_tablesOnce;
// Set once the tables are filled: the per-pixel blends test it with one
// load rather than entering the one-time guard.
std::atomic<bool> g_tablesReady{false};

// Returns the filled tables from any thread. The acquire load pairs with the release store at the
// end of the fill, so a thread that sees the flag set also sees every entry. A thread that sees it
// clear goes through call_once, which waits for a fill in progress.
const ColorTables& tables() noexcept {
  if (g_tablesReady.load(std::memory_order_acquire)) [[likely]]
    return g_tables;
  std::call_once(g_tablesOnce, [] {
    for (int i = 0; i < 256; ++i) {
      const float c = clamp01(float(i) / 255.0f);
      g_tables.toLinear[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    for (int i = 0; i < 4096; ++i) {
      const float c = clamp01(float(i) / 4095.0f);
      g_tables.toSrgb[i] = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 0.416667f) - 0.055f;
    }
    // This store must stay after both loops. Set earlier, the flag would let another thread take
    // the fast path and read entries not yet written.
    g_tablesReady.store(true, std::memory_order_release);
  });
  return g_tables;
}

// i / 255 as the blend divides, exact at compile time as at run time.
constexpr auto kUnit = [] {
  // Built at compile time, so the blends can index it without a guard or a fill step.
  std::array<float, 256> unit{};
  for (int i = 0; i < 256; ++i) unit[size_t(i)] = float(i) / 255.0f;
  return unit;
}();

// lround of a float in [0, 2^24): in double, v + 0.5 and its truncation
// are exact, so this is round-half-away without the library call.
int roundNonNegative(float v) noexcept { return int(double(v) + 0.5); }

// round(clamp(v, 0, 1) × 4095): the linear-to-sRGB table index.
int linearIndex(float v) noexcept { return roundNonNegative(clamp01(v) * 4095.0f); }

// Where a blend's result depends only on the destination's four bytes,
// runs over a uniform destination (the common case: a panel over a flat
// background) blend once and copy, four pixels at a time where they match.
template <class Blend>
void blendRunMemo(uint8_t* p, uint64_t n, Blend&& blend) noexcept {
  // `blend` must depend on nothing but the pixel's four bytes, since its result is copied to equal
  // neighbours. Only the last input is remembered: for pixels A A A B A it runs three times, for
  // the first A, for B and for the final A.
  uint32_t lastIn = 0, lastOut = 0;
  bool have = false;
  for (uint64_t i = 0; i < n;) {
    uint32_t in;
    std::memcpy(&in, p + i * 4, 4);
    if (!have || in != lastIn) {
      blend(p + i * 4);
      lastIn = in;
      // The input was saved before the blend and the output is read after it, because `blend`
      // overwrites the pixel in place.
      std::memcpy(&lastOut, p + i * 4, 4);
      have = true;
      ++i;
      continue;
    }
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(int32_t(lastIn)), put = _mm_set1_epi32(int32_t(lastOut));
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
      // All 16 mask bits set means all four pixels equal the remembered input. Otherwise the
      // scalar loop below copies the matching ones, at most three, and stops at the first that
      // differs.
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, want)) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), put);
    }
#endif
    for (; i < n; ++i) {
      std::memcpy(&in, p + i * 4, 4);
      if (in != lastIn) break;
      std::memcpy(p + i * 4, &lastOut, 4);
    }
  }
}

void storeRun(uint8_t* p, uint64_t n, const uint8_t value[4]) noexcept {
  // Four equal bytes (white, clear, black) are the C library's fill, the
  // fastest store this machine has.
  if (value[0] == value[1] && value[1] == value[2] && value[2] == value[3]) {
    std::memset(p, value[0], n * 4);
    return;
  }
  uint32_t v;
  std::memcpy(&v, value, 4);
  uint64_t i = 0;
#if defined(__SSE2__)
  const __m128i put = _mm_set1_epi32(int32_t(v));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), put);
#endif
  // Stores the up to three pixels left after the groups of four, or the whole run where SSE2 is
  // not available.
  for (; i < n; ++i) std::memcpy(p + i * 4, &v, 4);
}

// floor or ceil of a finite value inside [lo, hi]; a non-finite value counts
// as 0. Huge finite values are clamped while still floating.
double snapped(float v, bool up, double lo, double hi) noexcept {
  // The work is done in double and clamped before the caller casts to uint64_t, since converting a
  // negative or too large floating value to an unsigned integer is undefined.
  double d = std::isfinite(v) ? double(v) : 0.0;
  d = up ? std::ceil(d) : std::floor(d);
  return d < lo ? lo : (d > hi ? hi : d);
}

}  // namespace

// The clamp keeps the product within 0 to 255, so the rounding helper's non-negative precondition
// holds and the cast cannot wrap.
uint8_t colorByte(float c) noexcept { return uint8_t(roundNonNegative(clamp01(c) * 255.0f)); }

const float* srgbToLinearByteTable() noexcept { return tables().toLinear; }
const float* linearToSrgbTable() noexcept { return tables().toSrgb; }

float srgbToLinear(float c) noexcept {
  c = clamp01(c);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float c) noexcept {
  c = clamp01(c);
  // The exponent here is 1 / 2.4, while the table is filled with 0.416667, so replacing one path
  // by the other may change output bytes.
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

namespace {

// One channel of sourceOver: the destination's byte `d` under alpha `da`.
[[gnu::always_inline]] inline uint8_t sourceOverChannel(uint8_t d, float da, float src, float sa, float outA) noexcept {
  // The weighted sum is premultiplied, and dividing by `outA` makes it straight again, so `outA`
  // must be above 0. White at alpha 0.5 over opaque black gives (0 + 0.5) / 1, and 127.5 rounds to
  // 128.
  return colorByte((kUnit[d] * da * (1 - sa) + src * sa) / outA);
}

// One channel of the linear-light blend of an opaque colour at partial
// coverage: `srcLinear` the colour's channel in linear light, `w` the
// destination's weight.
[[gnu::always_inline]] inline uint8_t linearChannel(const ColorTables& t, uint8_t d, float srcLinear, float cov,
                                                    float w, float outA) noexcept {
  // White at half coverage over opaque black gives v = 0.5, table index 2048 and byte 188, where
  // the plain sRGB blend gives 128.
  const float v = (srcLinear * cov + t.toLinear[d] * w) / outA;
  return colorByte(t.toSrgb[linearIndex(v)]);
}

}  // namespace

void sourceOver(uint8_t* d, Color s, float sa) noexcept {
  const float da = kUnit[d[3]];
  const float outA = sa + da * (1 - sa);
  // Nothing covers the pixel when both alphas are 0. It is zeroed here rather than divided by 0,
  // and the negated test catches a NaN alpha too.
  if (!(outA > 0)) {
    std::memset(d, 0, 4);
    return;
  }
  const float src[3] = {clamp01(s.r), clamp01(s.g), clamp01(s.b)};
  for (int i = 0; i < 3; ++i) d[i] = sourceOverChannel(d[i], da, src[i], sa, outA);
  d[3] = colorByte(outA);
}

void sourceOverRun(uint8_t* p, uint64_t n, Color s, float sa) noexcept {
  if (n == 0) return;
  SolidRunBlend::over(s, sa).blend(p, n);
}

SolidRunBlend SolidRunBlend::over(Color color, float sa) noexcept {
  SolidRunBlend b;
  b.color_ = color;
  // `overAlpha` reads `color_`, so the colour has to be set first.
  b.overAlpha(sa);
  return b;
}

void SolidRunBlend::overAlpha(float sa) noexcept {
  sa_ = sa;
  if (sa_ >= 1) {
    // The destination is covered whatever it holds.
    mode_ = Mode::store;
    // With `sa` at 1 the destination's weight is 0, so blending once over a zeroed pixel gives the
    // bytes for any destination, and `blend` can store them without reading the row.
    std::memset(stored_, 0, 4);
    sourceOver(stored_, color_, sa_);
    return;
  }
  // sourceOver's terms at an opaque destination (da = 1).
  mode_ = Mode::over;
  // Written out term by term as `sourceOver` computes it. Simplifying it to 1 could round
  // differently and break the promise of the same bytes as one pixel at a time.
  outA_ = sa_ + 1.0f * (1 - sa_);
  src_[0] = clamp01(color_.r);
  src_[1] = clamp01(color_.g);
  src_[2] = clamp01(color_.b);
}

SolidRunBlend::SolidRunBlend(Color color, bool disableLinear, float coverage, float opacity) noexcept
    : color_(color), disableLinear_(disableLinear), coverage_(coverage), opacity_(opacity) {
  // blendCoverage's choice: the linear-light blend, or sourceOver at the
  // product of coverage, opacity and alpha.
  const float cov = clamp01(coverage), op = clamp01(opacity), ca = clamp01(color.a);
  const ColorTables& t = tables();
  // Linear light needs partial coverage and a fully opaque paint. Coverage 0.5 with opacity 1 and
  // alpha 0.5 goes to `overAlpha` at 0.25 instead, and full coverage of an opaque colour arrives
  // there as 1 and becomes a plain store.
  if (!disableLinear && cov > 0 && cov < 1 && op * ca >= 1) {
    mode_ = Mode::linear;
    // blendCoverage's terms at an opaque destination (da = 1).
    cov_ = cov;
    w_ = (1 - cov) * 1.0f;
    outA_ = cov + w_;
    const float src[3] = {color.r, color.g, color.b};
    // The colour is rounded to a byte before the lookup, as `blendCoverage` does, so both start
    // from the same linear value.
    for (int i = 0; i < 3; ++i) src_[i] = t.toLinear[colorByte(src[i])];
    return;
  }
  overAlpha(clamp01(op * cov * color.a));
}

void SolidRunBlend::blendOne(uint8_t* d) noexcept {
  // Over an opaque destination each channel's result depends on that
  // channel's byte alone: worked out once per byte value met.
  if (d[3] != 255 || !(outA_ > 0)) {
    if (mode_ == Mode::linear) {
      ReferenceRenderSurface::blendCoverage(d, color_, disableLinear_, coverage_, opacity_);
    } else {
      sourceOver(d, color_, sa_);
    }
    return;
  }
  const ColorTables& t = tables();
  for (int i = 0; i < 3; ++i) {
    const uint8_t v = d[i];
    // `known_` holds one bit per byte value, in four 64-bit words per channel: value 200 is bit 8
    // of word 3. `out_` starts uninitialised, so an entry may be read only once its bit is set.
    uint64_t& word = known_[i][v >> 6];
    const uint64_t bit = uint64_t(1) << (v & 63);
    if ((word & bit) == 0) {
      out_[i][v] = mode_ == Mode::linear ? linearChannel(t, v, src_[i], cov_, w_, outA_)
                                         : sourceOverChannel(v, 1.0f, src_[i], sa_, outA_);
      word |= bit;
    }
    d[i] = out_[i][v];
  }
  d[3] = colorByte(outA_);
}

void SolidRunBlend::blend(uint8_t* first, uint64_t count) noexcept {
  if (count == 0) return;
  if (mode_ == Mode::store) return storeRun(first, count, stored_);
  // `blendRunMemo` skips repeats of the same pixel within a run, while `known_` keeps channel
  // results across all calls on this object. Reuse one object for all rows of a shape to profit
  // from that.
  blendRunMemo(first, count, [this](uint8_t* d) { blendOne(d); });
}

void ReferenceRenderSurface::blendPixelCoverage(uint64_t width, std::span<uint8_t> pixels, uint64_t x, uint64_t y,
                                                Color color, bool disableLinear, float coverage,
                                                float opacity) noexcept {
  blendCoverage(pixels.data() + (y * width + x) * 4, color, disableLinear, coverage, opacity);
}

void ReferenceRenderSurface::blendRunCoverage(uint8_t* first, uint64_t count, Color color, bool disableLinear,
                                              float coverage, float opacity) noexcept {
  if (count == 0) return;
  SolidRunBlend(color, disableLinear, coverage, opacity).blend(first, count);
}

void ReferenceRenderSurface::blendCoverage(uint8_t* d, Color color, bool disableLinear, float coverage,
                                           float opacity) noexcept {
  const float cov = clamp01(coverage), op = clamp01(opacity), ca = clamp01(color.a);
  if (!disableLinear && cov > 0 && cov < 1 && op * ca >= 1) {
    const ColorTables& t = tables();
    const float da = kUnit[d[3]];
    // Over a transparent destination `w` is 0 and `outA` equals the coverage, so the colour is
    // kept undiluted and only alpha carries the edge. Coverage 0.25 stores alpha 64. Since `cov`
    // is above 0 here, the division by `outA` is defined.
    const float w = (1 - cov) * da;
    const float outA = cov + w;
    const float src[3] = {color.r, color.g, color.b};
    for (int i = 0; i < 3; ++i) d[i] = linearChannel(t, d[i], t.toLinear[colorByte(src[i])], cov, w, outA);
    d[3] = colorByte(outA);
    return;
  }
  // color.a is clamped through the product (a NaN alpha paints nothing).
  sourceOver(d, color, clamp01(op * cov * color.a));
}

Point transformPoint(const Affine& m, Point p) noexcept {
  return Point{m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty};
}

float transformScaleFactor(const Affine& m) noexcept {
  // The longer of the transformed unit axes decides, so a transform that scales by 2 across and 3
  // down gives 3. The floor below keeps the factor above zero even for a collapsed transform.
  const float s = fmax(std::sqrt(m.a * m.a + m.b * m.b), std::sqrt(m.c * m.c + m.d * m.d));
  return s > 0.0001f ? s : 0.0001f;
}

Rect deviceRect(Rect r, const Affine& m) noexcept { return commands::transformedBox(r, m); }

CornerRadii deviceRadii(CornerRadii r, float scale, Rect device) noexcept {
  // The absolute values let a rect with negative sides still give a usable limit. On a 100 × 50
  // device rect, radius 20 at scale 2 becomes 40 and is cut to 25. Negative and NaN radii become
  // 0.
  const float half = fmin(std::fabs(device.width), std::fabs(device.height)) * 0.5f;
  auto one = [&](float v) {
    const float s = v * scale;
    return s > 0 ? (s < half ? s : half) : 0.0f;
  };
  return CornerRadii{one(r.topLeft), one(r.topRight), one(r.bottomRight), one(r.bottomLeft)};
}

std::optional<PixelRect> referencePixelRect(Rect r, uint64_t surfaceWidth, uint64_t surfaceHeight) noexcept {
  r = commands::normalized(r);
  if (r.width == 0 || r.height == 0 || surfaceWidth == 0 || surfaceHeight == 0) return std::nullopt;
  const double w = double(surfaceWidth), h = double(surfaceHeight);
  // Starts round down and ends round up, so a partly touched pixel is included: x = 1.2 with width
  // 2.5 covers pixels 1 to 3, a width of 3.
  const double x0 = snapped(r.x, false, 0, w), y0 = snapped(r.y, false, 0, h);
  const double x1 = snapped(r.x + r.width, true, 0, w), y1 = snapped(r.y + r.height, true, 0, h);
  // A rect wholly off the surface has both ends clamped to the same edge, so it comes out empty
  // here. The test also guarantees that the unsigned subtractions below cannot wrap.
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  const uint64_t x = uint64_t(x0), y = uint64_t(y0);
  return PixelRect{x, y, uint64_t(x1) - x, uint64_t(y1) - y};
}

Color referenceSampleFill(const Paint& paint, const Affine& m, float px, float py) noexcept {
  if (!paint.isGradient()) return paint.solid;
  const commands::LinearGradient& g = paint.linearGradient;
  // The end points are moved to device space because px and py are device coordinates.
  const Point s = transformPoint(m, g.start), e = transformPoint(m, g.end);
  const float ex = e.x - s.x, ey = e.y - s.y;
  const float hh = ex * ex + ey * ey;
  // Projects the point onto the gradient line. From (0, 0) to (100, 0), a point at x = 25 gives
  // 2500 / 10000 = 0.25. A line of almost no length would divide by about 0, so it uses t = 0.
  const float t = hh <= 1e-6f ? 0.0f : ((px - s.x) * ex + (py - s.y) * ey) / hh;
  if (g.stops == nullptr || g.stopCount == 0) return Color{0, 0, 0, 0};
  if (g.stopCount == 1 || t <= g.stops[0].offset) return g.stops[0].color;
  // Takes the first stop at or beyond t, which relies on offsets in ascending order. Past the last
  // stop, or with a NaN t, the loop finds none and the last colour is returned.
  for (uint64_t i = 1; i < g.stopCount; ++i) {
    const commands::GradientStop& hi = g.stops[i];
    if (!(t <= hi.offset)) continue;
    const commands::GradientStop& lo = g.stops[i - 1];
    const float span = hi.offset - lo.offset;
    // Two stops at nearly the same offset form a hard edge: the later colour is taken rather than
    // dividing by a tiny span.
    const float f = std::fabs(span) <= 1e-6f ? 1.0f : clamp01((t - lo.offset) / span);
    auto mix = [f](float a, float b) {
      const float la = srgbToLinear(a), lb = srgbToLinear(b);
      return clamp01(linearToSrgb(clamp01(la + (lb - la) * f)));
    };
    // Colour channels are mixed in linear light, but alpha is not a light value and is
    // interpolated as it stands.
    return Color{mix(lo.color.r, hi.color.r), mix(lo.color.g, hi.color.g), mix(lo.color.b, hi.color.b),
                 lo.color.a + (hi.color.a - lo.color.a) * f};
  }
  return g.stops[g.stopCount - 1].color;
}

bool referencePointInRoundedRect(Rect r, CornerRadii radii, float px, float py) noexcept {
  r = commands::normalized(r);
  if (r.width == 0 || r.height == 0) return false;
  const float right = r.x + r.width, bottom = r.y + r.height;
  // The left and top edges are inside and the right and bottom ones outside, so rects that share
  // an edge do not both claim a point on it.
  if (!(r.x <= px && px < right && r.y <= py && py < bottom)) return false;
  const float half = fmin(r.width, r.height) * 0.5f;
  auto clampR = [half](float v) { return v > 0 ? (v < half ? v : half) : 0.0f; };
  auto inCircle = [&](float cx, float cy, float rad) {
    const float dx = px - cx, dy = py - cy;
    return dx * dx + dy * dy <= rad * rad;
  };
  const float tl = clampR(radii.topLeft), tr = clampR(radii.topRight);
  const float br = clampR(radii.bottomRight), bl = clampR(radii.bottomLeft);
  // Only points in a corner's square are tested against its circle. With radius 4 at the origin,
  // (0.5, 0.5) has squared distance 24.5, above 16, and is cut; (1.5, 1.5) has 12.5 and stays.
  // Radii are limited to half the smaller side, so the corner squares do not overlap.
  if (tl > 0 && px < r.x + tl && py < r.y + tl) return inCircle(r.x + tl, r.y + tl, tl);
  if (tr > 0 && px >= right - tr && py < r.y + tr) return inCircle(right - tr, r.y + tr, tr);
  if (br > 0 && px >= right - br && py >= bottom - br) return inCircle(right - br, bottom - br, br);
  if (bl > 0 && px < r.x + bl && py >= bottom - bl) return inCircle(r.x + bl, bottom - bl, bl);
  return true;
}

void referenceMemoHashValue(Wyhash& h, const Paint& paint) noexcept {
  // Hashes the raw bits, so values that compare equal but differ in bits, such as 0 and -0, feed
  // different bytes.
  auto f32 = [&h](float v) { h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&v), 4)); };
  auto color = [&](const Color& c) {
    f32(c.r);
    f32(c.g);
    f32(c.b);
    f32(c.a);
  };
  if (paint.isGradient()) {
    const commands::LinearGradient& g = paint.linearGradient;
    // The leading tag keeps solid and gradient paints apart, and the stop count comes before the
    // stops so that their number is part of the key.
    const uint8_t tag = 1;
    h.update(std::span<const uint8_t>(&tag, 1));
    f32(g.start.x);
    f32(g.start.y);
    f32(g.end.x);
    f32(g.end.y);
    // A null stop array counts as no stops, which matches how `referenceSampleFill` paints it and
    // keeps the loop from reading through null.
    const uint64_t n = g.stops == nullptr ? 0 : g.stopCount;
    h.update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&n), 8));
    for (uint64_t i = 0; i < n; ++i) {
      f32(g.stops[i].offset);
      color(g.stops[i].color);
    }
    return;
  }
  const uint8_t tag = 0;
  h.update(std::span<const uint8_t>(&tag, 1));
  color(paint.solid);
}

Status ReferenceRenderSurface::renderPass(const frame::CanvasRenderPass& pass, Color clear) const noexcept {
  (void)tables();
  if (!fitsPixels()) return fail(ErrorName::ReferenceRenderSurfaceTooSmall);
  // The count is per pass, so it restarts before any command can add to it.
  if (memo != nullptr) memo->scaledImageStoresThisPass = 0;
  // A zero, negative or non-finite scale is treated as 1.
  const float s = std::isfinite(pass.scale) && pass.scale > 0 ? pass.scale : 1.0f;
  OptionalRect scissor{};
  if (pass.scissor.present) {
    const Rect r = pass.scissor.rect;
    scissor = OptionalRect{Rect{r.x * s, r.y * s, r.width * s, r.height * s}, true};
  }
  // A full clear takes precedence over the scissor for clearing, but a scissor that is present
  // still limits the commands below.
  const ReferenceClearMode mode = pass.fullClear    ? ReferenceClearMode::full
                                  : scissor.present ? ReferenceClearMode::scissor
                                                    : ReferenceClearMode::none;
  // With neither a full clear nor a scissor, the pass ends here without drawing its commands.
  if (mode == ReferenceClearMode::none) return {};
  const uint8_t bytes[4] = {colorByte(clear.r), colorByte(clear.g), colorByte(clear.b), colorByte(clear.a)};
  if (mode == ReferenceClearMode::full) {
    storeRun(pixels.data(), pixels.size() / 4, bytes);
  } else if (const auto rect = referencePixelRect(scissor.rect, width, height)) {
    // The clear colour replaces the pixels, alpha included, rather than blending over them. Rows
    // are stored one at a time because the rect may be narrower than the surface.
    for (uint64_t y = rect->y; y < rect->y + rect->height; ++y) storeRun(pixelAt(rect->x, y), rect->width, bytes);
  }
  for (const frame::CanvasRenderCommand& original : pass.commandSpan()) {
    // Works on a copy, so the planned pass stays unchanged and can be rendered again.
    frame::CanvasRenderCommand c = original;
    if (s != 1) {
      const Affine& m = c.transform;
      // Scaling all six terms applies the pass scale after the command's own transform: at scale
      // 2, a translation of 10 becomes 20.
      c.transform = Affine{m.a * s, m.b * s, m.c * s, m.d * s, m.tx * s, m.ty * s};
      auto scaled = [s](Rect r) { return Rect{r.x * s, r.y * s, r.width * s, r.height * s}; };
      c.bounds = scaled(c.bounds);
      c.localBounds = scaled(c.localBounds);
      if (c.clip.present) c.clip.rect = scaled(c.clip.rect);
    }
    VORLIN_TRY(renderCommand(c, scissor));
  }
  return {};
}

}  // namespace vorlin::reference
