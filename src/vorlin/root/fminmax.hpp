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

}  // namespace vorlin
