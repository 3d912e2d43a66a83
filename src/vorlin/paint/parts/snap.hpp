#pragma once
// The painters' pixel snap of a rectangle, the four edges rounded side by
// side: every node's frame and the many rectangles of a chart go through
// it, so that it stays one piece with snapRectToPixels' steps; and the
// snap of hairline strokes, which the painters and the dirty-area
// computation share. The lane helpers both are built from live here.
#include <bit>
#include <cmath>
#include <cstdint>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/fminmax.hpp"

namespace vorlin::widget_render_snap {

// Four floats side by side, as the frame snap rounds a rectangle's edges,
// and four 32-bit integers, as lane tests answer.
using FloatLanes = float __attribute__((vector_size(16)));
using LaneInts = int32_t __attribute__((vector_size(16)));

// Each lane's sign bit, lane 0 the lowest bit: a lane test (all ones or
// zero) in one register. Read back through memory, the four lanes would
// wait on the store of the whole vector.
[[gnu::always_inline]] inline unsigned laneSignMask(LaneInts v) noexcept {
#if defined(__SSE2__)
  return static_cast<unsigned>(__builtin_ia32_movmskps(std::bit_cast<FloatLanes>(v)));
#else
  return unsigned{v[0] < 0} | unsigned{v[1] < 0} << 1 | unsigned{v[2] < 0} << 2 | unsigned{v[3] < 0} << 3;
#endif
}

// roundHalfAway of each lane alone: the rare lanes past 2^23 or NaN, out of
// the way of the common path.
[[gnu::noinline, gnu::cold]] inline FloatLanes roundHalfAwayEachLane(FloatLanes v) noexcept {
  return FloatLanes{roundHalfAway(v[0]), roundHalfAway(v[1]), roundHalfAway(v[2]), roundHalfAway(v[3])};
}

// roundHalfAway of each lane. All four below 2^23 take the same steps side
// by side; otherwise each lane goes through roundHalfAway alone.
[[gnu::always_inline]] inline FloatLanes roundHalfAwayLanes(FloatLanes v) noexcept {
  const LaneInts bits = std::bit_cast<LaneInts>(v);
  constexpr int32_t kTwo23 = 0x4b000000;  // the bits of 2^23
  const bool allSmall = laneSignMask((bits & 0x7fffffff) < kTwo23) == 0xF;
  if (!allSmall) [[unlikely]]
    return roundHalfAwayEachLane(v);
  const FloatLanes t = __builtin_convertvector(__builtin_convertvector(v, LaneInts), FloatLanes);
  const FloatLanes d = v - t;
  const FloatLanes zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
  const FloatLanes half = {0.5f, 0.5f, 0.5f, 0.5f};
  const FloatLanes rounded = (t + (d >= half ? one : zero)) - (d <= -half ? one : zero);
  // The sign of the input, as copysign gives it.
  return std::bit_cast<FloatLanes>((std::bit_cast<LaneInts>(rounded) & 0x7fffffff) |
                                   (bits & static_cast<int32_t>(0x80000000u)));
}

// dividedByScale of each lane; `inverse` is exactReciprocal(s), worked out
// once by a caller that divides many lanes.
[[gnu::always_inline]] inline FloatLanes dividedByScaleLanes(FloatLanes v, float s, float inverse) noexcept {
  return inverse != 0 ? v * inverse : v / s;
}

// Whether every lane is finite (neither infinite nor NaN).
[[gnu::always_inline]] inline bool allLanesFinite(FloatLanes v) noexcept {
  constexpr int32_t kExponent = 0x7f800000;
  return laneSignMask((std::bit_cast<LaneInts>(v) & kExponent) == kExponent) == 0;
}

// Whether a rectangle's four members are all finite.
[[gnu::always_inline]] inline bool rectFinite(const commands::Rect& r) noexcept {
  return allLanesFinite(FloatLanes{r.x, r.y, r.width, r.height});
}

// Whether a rectangle's four members and its far edges (x + width,
// y + height) are all finite.
[[gnu::always_inline]] inline bool rectAndEdgesFinite(float x, float y, float width, float height) noexcept {
  const FloatLanes v = {x, y, width, height};
  const FloatLanes far = v + __builtin_shufflevector(v, v, 2, 3, 0, 1);
  return allLanesFinite(v) && allLanesFinite(far);
}

// fmax(v, 0) of each lane: a NaN gives 0, and -0 stays -0.
[[gnu::always_inline]] inline FloatLanes fmaxZeroLanes(FloatLanes v) noexcept {
  const FloatLanes zero = {0, 0, 0, 0};
  return (v != v) | (zero > v) ? zero : v;
}

// Four floats side by side, in a rectangle's member order.
using RectLanes = FloatLanes;

// snapRectToPixels of `rect` with the usable backing scale `s`, as the four
// lanes x, y, width, height: normalised as commands::normalized does, then
// each edge rounded and divided as alone (lane by lane the same operations
// as roundHalfAway and the division). Kept in one register so that a caller
// can store the rectangle whole: written member by member, a later 16-byte
// read of it (copying the rectangle into a command) waits for the four
// stores instead of taking the value from one.
// `inverse` is exactReciprocal(s), which a caller snapping many rectangles
// works out once. The rectangle comes as its four members: a caller holding
// it in registers then never stores it to read it back as one vector.
[[gnu::always_inline]] inline RectLanes snapRectEdgeLanes(float x, float y, float width, float height, float s,
                                                          float inverse) noexcept {
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  const RectLanes scaled = RectLanes{x, y, x + width, y + height} * s;
  // Dividing by a power of two is the product with its reciprocal, bit for
  // bit (both are the exact quotient, rounded once): the common scales 1 and
  // 2 take a multiply instead of the much slower divide.
  const RectLanes edges = dividedByScaleLanes(roundHalfAwayLanes(scaled), s, inverse);
  // x, y, then fmax(0, x1 - x0) and fmax(0, y1 - y0): a NaN or negative
  // extent is 0.
  const RectLanes origin = __builtin_shufflevector(edges, edges, 0, 1, 0, 1);
  const RectLanes far = __builtin_shufflevector(edges, edges, 0, 1, 2, 3) - origin;
  const RectLanes zero = {0, 0, 0, 0};
  const RectLanes extent = far > zero ? far : zero;
  return __builtin_shufflevector(edges, extent, 0, 1, 6, 7);
}

[[gnu::always_inline]] inline RectLanes snapRectEdgeLanes(const commands::Rect& rect, float s, float inverse) noexcept {
  return snapRectEdgeLanes(rect.x, rect.y, rect.width, rect.height, s, inverse);
}

// snapRectEdgeLanes as a rectangle, taken by its four members.
[[gnu::always_inline]] inline commands::Rect snapRectEdges(const commands::Rect& rect, float s) noexcept {
  return std::bit_cast<commands::Rect>(
      snapRectEdgeLanes(rect.x, rect.y, rect.width, rect.height, s, exactReciprocal(s)));
}

// A stroke of `width` around `rect` with `radii` moved onto whole device
// pixels when it covers one or two of them: the three are changed in place,
// and left as they are otherwise. On the caller's own values, so that a
// painter keeps them in registers and writes its command once.
[[gnu::always_inline]] inline void snapHairlineStroke(float& width, commands::Rect& rect, commands::CornerRadii& radii,
                                                      bool scaleValid, float backingScale) noexcept {
  const float s = backingScale;
  if (!scaleValid || !std::isfinite(s) || !(s > 0)) return;
  // Only strokes that cover one or two device pixels are moved; thicker ones
  // look the same wherever they fall.
  // m rounds (half away from zero) to 1 or 2 exactly when it lies in
  // [0.5, 2.5); the device stroke is then floor(m), at least 1.
  const float m = vorlin::fmax(width, 0.0f) * s;
  if (!(m >= 0.5f && m < 2.5f)) return;
  const float d = m >= 2.0f ? 2.0f : 1.0f;

  const commands::Rect r = commands::normalized(rect);
  if (!(r.width > 0) || !(r.height > 0)) return;
  // The four edges side by side, each step as alone. The stroke is centred
  // on its line: half a device stroke inside the edges.
  const float inverse = exactReciprocal(s);
  const FloatLanes edges = roundHalfAwayLanes(FloatLanes{r.x, r.y, r.x + r.width, r.y + r.height} * s);
  const float half = d / 2;
  const FloatLanes inside = dividedByScaleLanes(edges + FloatLanes{half, half, -half, -half}, s, inverse);
  const float left = inside[0], top = inside[1], right = inside[2], bottom = inside[3];
  if (!(left < right) || !(top < bottom)) return;

  width = dividedByScale(d, s);
  rect = commands::Rect{left, top, right - left, bottom - top};
  const float inset = dividedByScale(d, 2 * s);
  const FloatLanes reduced =
      fmaxZeroLanes(FloatLanes{radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft} - inset);
  radii = commands::CornerRadii{reduced[0], reduced[1], reduced[2], reduced[3]};
}

// snapHairlineStroke over a stroke record.
[[nodiscard, gnu::always_inline]] inline commands::StrokeRect snapHairlineStrokeRect(const commands::StrokeRect& stroke,
                                                                                     bool scaleValid,
                                                                                     float backingScale) noexcept {
  commands::StrokeRect snapped = stroke;
  snapHairlineStroke(snapped.stroke.width, snapped.rect, snapped.radii, scaleValid, backingScale);
  return snapped;
}

}  // namespace vorlin::widget_render_snap
