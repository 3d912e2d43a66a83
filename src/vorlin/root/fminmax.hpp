#pragma once
// Minimum and maximum in which a NaN never wins: with one NaN operand the
// other is taken (NaN only when both are). Layout bounds and options rely on
// a NaN counting as "not set".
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

}  // namespace vorlin
