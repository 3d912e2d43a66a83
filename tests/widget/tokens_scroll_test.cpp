/*
 * Drives a scroll axis through wheel deltas and timed kinetic steps and checks the offset and
 * velocity that come back. Each table row pairs a physics record and a start state with the
 * expected result, and the rows start from two baselines, hard() and elastic(), with single tokens
 * changed where a case needs it. Most states use viewport 100 and content 500, so the offset runs
 * from 0 to 400. Both axis functions return a new state, which the multi-frame test feeds back in
 * as the next input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vorlin/widget/tokens.hpp"

namespace vorlin::tokens {
namespace {

// Round values that keep the expected numbers easy to work out by hand. An overscrollMax of 0 sets
// no cap: with viewport 100 the elastic limit is 0.35 * 100 = 35 past either end.
ScrollPhysicsTokens hard() {
  ScrollPhysicsTokens p;
  p.wheelMultiplier = 1;
  p.velocityGain = 60;
  p.friction = 0.5f;
  p.minVelocity = 5;
  p.overscrollFraction = 0.35f;
  p.overscrollMax = 0;
  p.rubberBandResistance = 0.5f;
  p.springRate = 10;
  p.springDecay = 0.25f;
  p.settleThreshold = 0.5f;
  p.elastic = 0;
  return p;
}

ScrollPhysicsTokens elastic() {
  ScrollPhysicsTokens p = hard();
  p.elastic = 1;
  return p;
}

struct WheelCase {
  std::string name;
  ScrollPhysicsTokens physics;
  ScrollAxisState state;
  float delta;
  float offset;
  float velocity;
};

TEST(ScrollAxisWheel, Cases) {
  ScrollPhysicsTokens doubled = hard();
  doubled.wheelMultiplier = 2;
  ScrollPhysicsTokens capped = elastic();
  capped.overscrollMax = 25;  // L = min(0.35 * 100, 25)
  // The velocity is the scaled delta times 60 and replaces the old one, so a zero delta turns 7
  // into 0. Resistance halves a push that starts at or past an edge (0 - 40 * 0.5 = -20) but not
  // one that starts inside (10 - 40 = -30), and the velocity keeps the unresisted delta either
  // way. A hard clamp that is hit zeroes the velocity; the elastic limit does not.
  const WheelCase cases[] = {
      // Range 400 (content 500, viewport 100).
      {"hard delta past the end stops at the range", hard(), {390, 0, 100, 500}, 40, 400, 0},
      {"hard delta past the start stops at 0", hard(), {10, 0, 100, 500}, -40, 0, 0},
      {"hard delta inside keeps the wheel velocity", hard(), {100, 0, 100, 500}, 40, 140, 40 * 60},
      {"multiplier scales offset and velocity", doubled, {100, 0, 100, 500}, 10, 120, 20 * 60},
      {"elastic at the start is resisted", elastic(), {0, 0, 100, 500}, -40, -20, -40 * 60},
      {"elastic above the start is not resisted", elastic(), {10, 0, 100, 500}, -40, -30, -40 * 60},
      {"elastic unresisted delta stops at the limit", capped, {10, 0, 100, 500}, -40, -25, -40 * 60},
      {"elastic at the end is resisted", elastic(), {400, 0, 100, 500}, 20, 410, 20 * 60},
      {"small content hard clamps to 0", hard(), {0, 0, 100, 50}, 30, 0, 0},
      {"small content elastic stays within the limit", elastic(), {0, 0, 100, 50}, 100, 35, 100 * 60},
      {"elastic without a viewport is hard", elastic(), {0, 0, 0, 50}, 100, 50, 0},
      {"zero delta changes nothing", hard(), {100, 7, 100, 500}, 0, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrollAxisState s = ScrollAxisState::applyWheel(c.state, c.physics, c.delta);
    EXPECT_FLOAT_EQ(s.offset, c.offset);
    EXPECT_FLOAT_EQ(s.velocity, c.velocity);
    // The extents must pass through unchanged, even in the rows where the content is smaller than
    // the viewport.
    EXPECT_EQ(s.viewport, c.state.viewport);
    EXPECT_EQ(s.content, c.state.content);
  }
}

struct StepCase {
  std::string name;
  ScrollPhysicsTokens physics;
  ScrollAxisState state;
  float elapsedMs;
  float offset;
  float velocity;
};

TEST(ScrollAxisKinetic, Cases) {
  ScrollPhysicsTokens frictionOne = hard();
  frictionOne.friction = 1;
  ScrollPhysicsTokens frictionZero = hard();
  frictionZero.friction = 0;
  ScrollPhysicsTokens fastSpring = elastic();
  fastSpring.springRate = 1000;  // rate × t ≥ 1 for t = 1 ms
  ScrollPhysicsTokens elasticFrictionOne = elastic();
  elasticFrictionOne.friction = 1;
  ScrollPhysicsTokens noSettle = elastic();
  noSettle.settleThreshold = 0;
  // A coasting step moves by the incoming velocity and applies friction afterwards: 100 units/s
  // for 1000 ms reaches 200, and only then does the velocity drop to 100 * 0.5 = 50. Out of range,
  // the spring covers springRate * seconds of the gap, so 10 * 0.05 = 0.5 takes -20 to -10. From
  // -0.6 the same step leaves -0.3, which is within the 0.5 settle distance and becomes 0. A start
  // velocity of 3 is below minVelocity 5, so that axis does not move.
  const StepCase cases[] = {
      {"at rest stays", hard(), {100, 3, 100, 500}, 16, 100, 0},
      {"coasts by velocity times time", frictionOne, {100, 100, 100, 500}, 500, 150, 100},
      {"friction 0.5 halves per second", hard(), {100, 100, 100, 500}, 1000, 200, 50},
      {"friction 0 stops in the first step", frictionZero, {100, 100, 100, 500}, 16, 101.6f, 0},
      {"zero elapsed keeps the coasting offset", hard(), {100, 100, 100, 500}, 0, 100, 100},
      {"negative elapsed counts as zero", hard(), {100, 100, 100, 500}, -50, 100, 100},
      {"hard coast into the end stops there", frictionOne, {390, 100, 100, 500}, 1000, 400, 0},
      {"hard out of range clamps first and stops", hard(), {-30, 100, 100, 500}, 16, 0, 0},
      {"0.005 past the end counts as in range", elastic(), {400.005f, 0, 100, 500}, 16, 400.005f, 0},
      {"spring returns in one step when rate × t ≥ 1", fastSpring, {-20, 0, 100, 500}, 1, 0, 0},
      {"spring covers rate × t of the way", noSettle, {-20, 0, 100, 500}, 50, -10, 0},
      {"spring decays the velocity", noSettle, {420, 40, 100, 500}, 50, 410, 40 * std::pow(0.25f, 0.05f)},
      {"spring snaps home within the settle distance", elastic(), {-0.6f, 0, 100, 500}, 50, 0, 0},
      {"elastic coast past the end stops at the limit", elasticFrictionOne, {390, 1000, 100, 500}, 1000, 435, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrollAxisState s = ScrollAxisState::stepKinetic(c.state, c.physics, c.elapsedMs);
    // The tolerance absorbs rounding in the friction and decay powers, yet is tight enough to tell
    // 400.005 from an offset clamped to 400.
    EXPECT_NEAR(s.offset, c.offset, 1e-3);
    EXPECT_NEAR(s.velocity, c.velocity, 1e-3);
    EXPECT_EQ(s.viewport, c.state.viewport);
    EXPECT_EQ(s.content, c.state.content);
  }
}

TEST(ScrollAxisKinetic, ElasticOverscrollComesBackOverFrames) {
  // Coasting past the end leaves the axis overscrolled; later steps spring
  // it back into the range and settle it there.
  ScrollPhysicsTokens p = elastic();
  p.friction = 0.9f;
  ScrollAxisState s{390, 2000, 100, 500};
  s = ScrollAxisState::stepKinetic(s, p, 16);
  EXPECT_GT(s.offset, 400);
  // The first step reaches 390 + 2000 * 0.016 = 422, inside the limit of 435. Each later step
  // closes 10 * 0.016 = 16% of the gap, so 22 units shrink below the settle distance after about
  // 22 steps; 400 steps leave ample room.
  for (int i = 0; i < 400; ++i) s = ScrollAxisState::stepKinetic(s, p, 16);
  EXPECT_FLOAT_EQ(s.offset, 400);
  EXPECT_EQ(s.velocity, 0);
}

// NaN and infinite deltas, times, extents and tokens: every answer is a
// finite offset inside the clamp that applies and a finite velocity.
struct NonFiniteCase {
  std::string name;
  ScrollPhysicsTokens physics;
  ScrollAxisState state;
  bool wheel;  // else a kinetic step
  // A delta for a wheel row, milliseconds for a kinetic one.
  float amount;
  float offset;
  float velocity;
};

TEST(ScrollAxisState, NonFiniteInputsGiveClampedAnswers) {
  constexpr float kScrollNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kScrollInf = std::numeric_limits<float>::infinity();
  constexpr float kScrollMax = std::numeric_limits<float>::max();
  ScrollPhysicsTokens nanMultiplier = hard();
  nanMultiplier.wheelMultiplier = kScrollNaN;
  ScrollPhysicsTokens hugeGain = elastic();
  hugeGain.velocityGain = 1e38f;
  ScrollPhysicsTokens nanTokens = elastic();
  nanTokens.friction = kScrollNaN;
  nanTokens.minVelocity = kScrollNaN;
  nanTokens.overscrollFraction = kScrollNaN;
  nanTokens.rubberBandResistance = kScrollNaN;
  ScrollPhysicsTokens infSpring = elastic();
  infSpring.springRate = kScrollInf;
  infSpring.springDecay = 0;
  ScrollPhysicsTokens infOverscroll = elastic();
  infOverscroll.overscrollFraction = kScrollInf;
  // A NaN token acts as 0 here: no overscroll limit, a push resisted completely, and friction that
  // ends the coast after one move (100 + 100 * 0.5 = 150). Velocities that overflow, such as 1e10
  // * 1e38, are held at the largest float instead of infinity. An infinite overscroll limit still
  // leaves the resistance working, so -40 moves the offset to -20.
  const NonFiniteCase cases[] = {
      {"NaN delta moves nothing", hard(), {100, 0, 100, 500}, true, kScrollNaN, 100, 0},
      {"NaN multiplier moves nothing", nanMultiplier, {100, 0, 100, 500}, true, 10, 100, 0},
      {"infinite delta stops at the end", hard(), {100, 0, 100, 500}, true, kScrollInf, 400, 0},
      {"minus infinite delta stops at the start", hard(), {100, 0, 100, 500}, true, -kScrollInf, 0, 0},
      {"infinite elastic delta stops at the limit", elastic(), {100, 0, 100, 500}, true, kScrollInf, 435, kScrollMax},
      {"huge gain keeps a finite velocity", hugeGain, {100, 0, 100, 500}, true, 1e10f, 435, kScrollMax},
      {"NaN offset counts as the start", hard(), {kScrollNaN, 0, 100, 500}, true, 10, 10, 600},
      {"infinite offset comes back to the end", hard(), {kScrollInf, 0, 100, 500}, true, 0, 400, 0},
      {"NaN extents leave no range", elastic(), {50, 0, kScrollNaN, kScrollNaN}, true, 10, 0, 0},
      {"NaN tokens wheel as hard, fully resisted", nanTokens, {0, 0, 100, 500}, true, -40, 0, -2400},
      {"infinite overscroll leaves the push free", infOverscroll, {0, 0, 100, 500}, true, -40, -20, -2400},
      {"NaN elapsed counts as 0", hard(), {100, 100, 100, 500}, false, kScrollNaN, 100, 100},
      {"infinite elapsed coasts to the end", hard(), {100, 100, 100, 500}, false, kScrollInf, 400, 0},
      {"NaN velocity is at rest", hard(), {100, kScrollNaN, 100, 500}, false, 16, 100, 0},
      {"infinite velocity coasts to the end", hard(), {100, kScrollInf, 100, 500}, false, 16, 400, 0},
      {"infinite spring snaps home", infSpring, {-30, kScrollInf, 100, 500}, false, 16, 0, 0},
      {"NaN friction stops the coast after one step", nanTokens, {100, 100, 100, 500}, false, 500, 150, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrollAxisState s = c.wheel ? ScrollAxisState::applyWheel(c.state, c.physics, c.amount)
                                      : ScrollAxisState::stepKinetic(c.state, c.physics, c.amount);
    // Viewport and content are left out of these checks because a NaN extent would not compare
    // equal even to itself.
    EXPECT_TRUE(std::isfinite(s.offset));
    EXPECT_TRUE(std::isfinite(s.velocity));
    EXPECT_FLOAT_EQ(s.offset, c.offset);
    EXPECT_FLOAT_EQ(s.velocity, c.velocity);
  }
}

// A negative extent counts as 0 before the subtraction: viewport -10 with content 50 gives 50, not
// 60.
TEST(ScrollAxisState, RangeNeverNegative) {
  const struct {
    ScrollAxisState state;
    float range;
  } cases[] = {{{0, 0, 100, 500}, 400}, {{0, 0, 100, 50}, 0}, {{0, 0, -10, 50}, 50}, {{0, 0, 100, -5}, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.state.range(), c.range);
}

}  // namespace
}  // namespace vorlin::tokens
