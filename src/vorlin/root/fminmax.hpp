#pragma once
// Minimum and maximum in which a NaN never wins: with one NaN operand the
// other is taken (NaN only when both are). Layout bounds and options rely on
// a NaN counting as "not set".
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>

namespace vorlin {

template <std::floating_point F>
[[nodiscard]] constexpr F fmin(F a, F b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}

template <std::floating_point F>
[[nodiscard]] constexpr F fmax(F a, F b) noexcept {
  if (a != a) return b;
  if (b != b) return a;
  return b > a ? b : a;
}

// v limited to 0..1; NaN gives 0.
template <std::floating_point F>
[[nodiscard]] constexpr F clamp01(F v) noexcept {
  return v > 0 ? (v < 1 ? v : F(1)) : F(0);
}

// std::round (halves away from zero, the sign of a zero kept, NaN and
// infinities as they are) without the library call: below 2^23 the
// truncation through an integer and the difference to it are exact, and
// above it every float is already whole. Selects rather than branches: the
// halves fall either way at random.
[[gnu::always_inline]] inline float roundHalfAway(float x) noexcept {
  if (!(std::fabs(x) < 8388608.0f)) return std::round(x);
  const float t = static_cast<float>(static_cast<int32_t>(x));
  const float d = x - t;
  const float up = d >= 0.5f ? 1.0f : 0.0f;
  const float down = d <= -0.5f ? 1.0f : 0.0f;
  return std::copysign((t + up) - down, x);
}

// 1 / s when that is exact and a normal number (s a power of two between
// 2^-125 and 2^125), else 0: x * (1 / s) then equals x / s for every x,
// both being the exact quotient rounded once.
[[gnu::always_inline]] inline float exactReciprocal(float s) noexcept {
  const uint32_t bits = std::bit_cast<uint32_t>(s);
  const uint32_t exponent = (bits >> 23) & 0xffu;
  if ((bits & 0x807fffffu) != 0 || exponent < 2 || exponent > 252) return 0;
  return std::bit_cast<float>((254u - exponent) << 23);
}

// x / s, bit for bit; a multiply instead of the much slower divide for the
// common backing scales 1 and 2.
[[gnu::always_inline]] inline float dividedByScale(float x, float s) noexcept {
  const float inverse = exactReciprocal(s);
  return inverse != 0 ? x * inverse : x / s;
}

// v on the nearest whole device pixel of scale s (halves away from zero):
// roundHalfAway(v * s) / s.
[[gnu::always_inline]] inline float snapToScale(float v, float s) noexcept {
  return dividedByScale(roundHalfAway(v * s), s);
}

// Four floats side by side, as the painters round a rectangle's edges, and
// four 32-bit integers, as lane tests answer.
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

}  // namespace vorlin
