/*
 * Turns clock readings into progress and progress into eased values, keeping nothing between
 * calls, so frames may be asked for in whatever order.
 */
#include "vorlin/canvas_state/motion.hpp"

#include <cmath>

#include "vorlin/root/fminmax.hpp"

namespace vorlin::runtime::canvas_widget_state {

float layoutTweenProgress(uint32_t durationMs, uint64_t startNs, uint64_t nowNs) noexcept {
  if (durationMs == 0) return 1;
  // Must come before the subtraction: these are unsigned, and a start still ahead would wrap to a
  // huge elapsed time and count as finished.
  if (nowNs <= startNs) return 0;
  const uint64_t elapsed = nowNs - startNs;
  // Widened first, since 5000 ms is already 5,000,000,000 ns, past 32 bits.
  const uint64_t durationNs = uint64_t{durationMs} * 1'000'000;
  if (elapsed >= durationNs) return 1;
  return clamp01(static_cast<float>(elapsed) / static_cast<float>(durationNs));
}

float canvasEasedValue(LayoutTweenEasing easing, float t, float mass, float stiffness, float damping) noexcept {
  switch (easing) {
    case LayoutTweenEasing::linear:
      return t;
    case LayoutTweenEasing::smoothstep:
      return t * t * (3 - 2 * t);
    case LayoutTweenEasing::ease_out_cubic: {
      const float q = 1 - t;
      return 1 - q * q * q;
    }
    case LayoutTweenEasing::spring: {
      // Negated so that a NaN progress also yields 0.
      if (!(t > 0)) return 0;
      // The spring need not have settled by the end: the end is where the
      // motion stops.
      if (!(t < 1)) return 1;
      const float m = vorlin::fmax(mass, 0.001f);
      const float k = vorlin::fmax(stiffness, 1.0f);
      const float c = vorlin::fmax(damping, 0.001f);
      const float omega = std::sqrt(k / m);
      const float e = 1 - std::cos(omega * t) * std::exp(-c * t / (24 * m));
      // The cosine can overshoot: mass 1, stiffness 100, damping 24 at t = 0.3 give about 1.73,
      // cut to 1.
      return vorlin::fmin(vorlin::fmax(e, 0.0f), 1.0f);
    }
  }
  return t;  // the enum has four values in its two bits
}

}  // namespace vorlin::runtime::canvas_widget_state
