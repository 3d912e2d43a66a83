#include <cmath>
#include <limits>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/tokens.hpp"

namespace vorlin::tokens {
namespace {

// Below this distance from the range an offset counts as in range, so that
// rounding left by a spring never restarts it.
constexpr float kInRangeSlack = 0.01f;

// A NaN counts as 0 and an infinity as the largest finite value, so that a
// bad delta, token or extent leaves a state the next step can still use
// (an infinite velocity times a decay of 0 would otherwise turn NaN).
float finite(float x) noexcept {
  constexpr float kMax = std::numeric_limits<float>::max();
  return x != x ? 0.0f : x > kMax ? kMax : x < -kMax ? -kMax : x;
}

ScrollAxisState finiteMotion(ScrollAxisState s) noexcept {
  s.offset = finite(s.offset);
  s.velocity = finite(s.velocity);
  return s;
}

float clampTo(float x, float lo, float hi) noexcept { return vorlin::fmin(vorlin::fmax(x, lo), hi); }
float nonNegative(float x) noexcept { return vorlin::fmax(x, 0.0f); }

// How far past either end an elastic axis may run; 0 when the axis is hard.
float overscrollLimit(const ScrollAxisState& s, const ScrollPhysicsTokens& p) noexcept {
  float limit = nonNegative(p.overscrollFraction) * nonNegative(s.viewport);
  if (p.overscrollMax > 0) limit = vorlin::fmin(limit, p.overscrollMax);
  return limit;
}

bool elasticApplies(const ScrollAxisState& s, const ScrollPhysicsTokens& p) noexcept {
  return p.elastic != 0 && s.viewport > 0 && overscrollLimit(s, p) > 0;
}

ScrollAxisState hardClamp(ScrollAxisState s) noexcept {
  const float clamped = clampTo(s.offset, 0.0f, s.range());
  if (clamped != s.offset) s.velocity = 0;
  s.offset = clamped;
  return s;
}

ScrollAxisState elasticClamp(ScrollAxisState s, const ScrollPhysicsTokens& p) noexcept {
  const float limit = overscrollLimit(s, p);
  s.offset = clampTo(s.offset, -limit, s.range() + limit);
  return s;
}

ScrollAxisState finalClamp(const ScrollAxisState& s, const ScrollPhysicsTokens& p) noexcept {
  return elasticApplies(s, p) ? elasticClamp(s, p) : hardClamp(s);
}

}  // namespace

float ScrollAxisState::range() const noexcept { return nonNegative(nonNegative(content) - nonNegative(viewport)); }

ScrollAxisState ScrollAxisState::applyWheel(ScrollAxisState s, const ScrollPhysicsTokens& p, float delta) noexcept {
  s = finiteMotion(s);
  // A delta that is no number (NaN, or an infinity times 0) moves nothing.
  float e = delta * p.wheelMultiplier;
  if (e != e) e = 0;
  float h = e;
  if (p.elastic != 0 && e != 0) {
    const bool pastStart = s.offset <= 0 && e < 0;
    const bool pastEnd = s.offset >= s.range() && e > 0;
    if (pastStart || pastEnd) h = clampTo(p.rubberBandResistance, 0.0f, 1.0f) * e;
  }
  s.offset += h;
  s.velocity = e * p.velocityGain;
  return finiteMotion(finalClamp(s, p));
}

ScrollAxisState ScrollAxisState::stepKinetic(ScrollAxisState s, const ScrollPhysicsTokens& p,
                                             float elapsedMs) noexcept {
  const float t = nonNegative(elapsedMs) / 1000.0f;
  s = finiteMotion(s);
  if (p.elastic == 0) s = hardClamp(s);
  const float r = clampTo(s.offset, 0.0f, s.range());
  const float minVelocity = nonNegative(p.minVelocity);

  if (std::fabs(s.offset - r) > kInRangeSlack) {
    // Out of range: the spring pulls the offset back.
    const float k = clampTo(nonNegative(p.springRate) * t, 0.0f, 1.0f);
    s.offset -= k * (s.offset - r);
    s.velocity *= std::pow(clampTo(p.springDecay, 0.0f, 1.0f), t);
    if (std::fabs(s.offset - r) <= nonNegative(p.settleThreshold) && std::fabs(s.velocity) <= 4 * minVelocity) {
      s.offset = r;
      s.velocity = 0;
    }
    return finiteMotion(finalClamp(s, p));
  }

  if (std::fabs(s.velocity) <= minVelocity) {
    s.velocity = 0;
    return s;
  }
  s.offset += t * s.velocity;
  s.velocity *= std::pow(clampTo(p.friction, 0.0f, 1.0f), t);
  if (!(std::fabs(s.velocity) > p.minVelocity)) s.velocity = 0;
  return finiteMotion(finalClamp(s, p));
}

}  // namespace vorlin::tokens
