#pragma once
// Minimum and maximum in which a NaN never wins: with one NaN operand the
// other is taken (NaN only when both are). Layout bounds and options rely on
// a NaN counting as "not set".
#include <concepts>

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

}  // namespace vorlin
