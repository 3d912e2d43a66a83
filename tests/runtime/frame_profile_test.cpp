/*
 * Feeds exact durations into a FrameProfile and compares the complete FrameProfileStats that come
 * back, so the value tests do not depend on a clock. Each stage has its own ring of samples, and
 * stats sorts out the percentiles, the maximum and the two counts from it on request. Samples
 * count only while the profile is on, and going from off to on empties the rings, so a test
 * enables first and records after. Other tests read the ring fields directly, where a summary
 * could hide a stray write.
 */
#include "vorlin/runtime/frame_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>

namespace vorlin::test {
namespace {

using runtime::FrameProfile;
using runtime::FrameProfileStage;
using runtime::FrameProfileStats;

constexpr FrameProfileStage kStage = FrameProfileStage::plan;

std::unique_ptr<FrameProfile> profileOn() {
  auto p = std::make_unique<FrameProfile>();
  p->setEnabled(true);
  return p;
}

TEST(FrameProfile, OffAndEmptyAtStart) {
  const FrameProfile p;
  EXPECT_FALSE(p.enabled);
  for (size_t s = 0; s < runtime::kFrameProfileStageCount; ++s) {
    EXPECT_EQ(p.stats(static_cast<FrameProfileStage>(s)), FrameProfileStats{}) << s;
  }
  EXPECT_EQ(p.startNs(), 0u);
}

// Division truncates, and the result clamps at the largest 32-bit value. 4'294'967'295'999 ns is
// the last input that fits; one nanosecond more makes 2^32 µs, which has to stay at 4'294'967'295
// and not wrap to 0.
TEST(FrameProfile, NanosecondsBecomeWholeMicrosecondsSaturated) {
  const struct {
    uint64_t ns, us;
  } cases[] = {
      {0, 0},
      {999, 0},
      {1000, 1},
      {1999, 1},
      {2'500'000, 2500},
      {4'294'967'295'999, 4'294'967'295},
      {4'294'967'296'000, 4'294'967'295},
      {uint64_t{1} << 63, 4'294'967'295},
      {UINT64_MAX, 4'294'967'295},
  };
  for (const auto& c : cases) {
    auto p = profileOn();
    p->recordNs(kStage, c.ns);
    EXPECT_EQ(p->stats(kStage), (FrameProfileStats{c.us, c.us, c.us, 1, 1})) << c.ns;
  }
}

// The rank is ⌈p · n⌉ in sorted order, with no interpolation. For {9, 4} p50 is the 1st smallest,
// 4, and p90 is the ⌈1.8⌉ = 2nd, 9.
TEST(FrameProfile, NearestRankPercentiles) {
  const struct {
    std::initializer_list<uint64_t> us;
    uint64_t p50, p90, max;
  } cases[] = {
      {{42}, 42, 42, 42},
      {{9, 4}, 4, 9, 9},
      {{4, 9}, 4, 9, 9},
      // The 5th and the 9th smallest of ten.
      {{70, 30, 100, 10, 50, 20, 90, 40, 80, 60}, 50, 90, 100},
      {{5, 5, 5, 1, 1}, 5, 5, 5},
  };
  for (const auto& c : cases) {
    auto p = profileOn();
    for (uint64_t us : c.us) p->recordNs(kStage, us * 1000);
    const FrameProfileStats s = p->stats(kStage);
    EXPECT_EQ(s, (FrameProfileStats{c.p50, c.p90, c.max, c.us.size(), c.us.size()})) << *c.us.begin();
  }
}

TEST(FrameProfile, TheRingKeepsTheLast128) {
  auto p = profileOn();
  // Samples 1..130 µs: the two oldest (1 and 2) fall out.
  for (uint64_t us = 1; us <= 130; ++us) p->recordNs(kStage, us * 1000);
  const FrameProfileStats s = p->stats(kStage);
  EXPECT_EQ(s.sampleCount, 128u);
  EXPECT_EQ(s.totalCount, 130u);
  EXPECT_EQ(s.max, 130u);
  EXPECT_EQ(s.p50, 2 + 64u);   // the 64th of 3..130
  EXPECT_EQ(s.p90, 2 + 116u);  // the 116th: ⌈0.9 · 128⌉
  // 130 writes into 128 slots wrap round, so the next write goes to slot 130 − 128 = 2.
  EXPECT_EQ(p->stages[static_cast<size_t>(kStage)].writeIndex, 2u);
  // Other stages saw nothing.
  EXPECT_EQ(p->stats(FrameProfileStage::rebuild), FrameProfileStats{});
}

TEST(FrameProfile, RecordingWhileOffChangesNothing) {
  auto p = profileOn();
  p->recordNs(kStage, 7000);
  p->setEnabled(false);
  const FrameProfile before = *p;
  p->recordNs(kStage, 9000);
  // The start is nonzero, so it is the switch that drops this sample and not the rule for a start
  // of 0.
  p->recordSince(kStage, 1);
  EXPECT_EQ(p->startNs(), 0u);
  for (size_t i = 0; i < runtime::kFrameProfileStageCount; ++i) {
    const auto& was = before.stages[i];
    const auto& now = p->stages[i];
    EXPECT_EQ(now.total, was.total) << i;
    EXPECT_EQ(now.filled, was.filled) << i;
    EXPECT_EQ(now.writeIndex, was.writeIndex) << i;
    EXPECT_TRUE(std::equal(std::begin(now.samples), std::end(now.samples), std::begin(was.samples))) << i;
  }
  // Switched off, the data stays readable.
  EXPECT_EQ(p->stats(kStage), (FrameProfileStats{7, 7, 7, 1, 1}));
}

// Numbers past the last stage (12 to 15 can reach the summary) name no
// ring: they read as empty and record nothing, not another stage's samples.
TEST(FrameProfile, NumbersPastTheLastStageAreEmpty) {
  auto p = profileOn();
  for (size_t s = 0; s < runtime::kFrameProfileStageCount; ++s) p->recordNs(static_cast<FrameProfileStage>(s), 4000);
  for (size_t s = runtime::kFrameProfileStageCount; s < 16; ++s) {
    const auto stage = static_cast<FrameProfileStage>(s);
    p->recordNs(stage, 9000);
    EXPECT_EQ(p->stats(stage), FrameProfileStats{}) << s;
  }
  // A write that strayed into a real stage would show here as a 9 or as a second sample.
  for (size_t s = 0; s < runtime::kFrameProfileStageCount; ++s) {
    EXPECT_EQ(p->stats(static_cast<FrameProfileStage>(s)), (FrameProfileStats{4, 4, 4, 1, 1})) << s;
  }
}

TEST(FrameProfile, SwitchingOnStartsAfresh) {
  const struct {
    const char* name;
    bool offFirst;
    uint64_t total;
  } cases[] = {{"off and on again", true, 0}, {"on while on", false, 3}};
  for (const auto& c : cases) {
    auto p = profileOn();
    for (uint64_t us : {3, 1, 2}) p->recordNs(kStage, us * 1000);
    p->recordNs(FrameProfileStage::interval, 5000);
    if (c.offFirst) p->setEnabled(false);
    p->setEnabled(true);
    EXPECT_TRUE(p->enabled) << c.name;
    EXPECT_EQ(p->stats(kStage).totalCount, c.total) << c.name;
    // The switch acts on all stages at once, so the interval stage is emptied or kept together
    // with kStage.
    EXPECT_EQ(p->stats(FrameProfileStage::interval).totalCount, c.total == 0 ? 0u : 1u) << c.name;
    if (c.offFirst) {
      EXPECT_EQ(p->stats(kStage), FrameProfileStats{}) << c.name;
      p->recordNs(kStage, 8000);
      EXPECT_EQ(p->stats(kStage), (FrameProfileStats{8, 8, 8, 1, 1})) << c.name;
    }
  }
}

TEST(FrameProfile, RecordSinceMeasuresTheMonotonicClock) {
  auto p = profileOn();
  const uint64_t started = p->startNs();
  ASSERT_NE(started, 0u);
  p->recordSince(kStage, started);
  // A start after now (a clock that went back) records 0; a start of 0 was
  // read while off and records nothing.
  p->recordSince(kStage, UINT64_MAX);
  p->recordSince(kStage, 0);
  const FrameProfileStats s = p->stats(kStage);
  EXPECT_EQ(s.totalCount, 2u);
  // With two samples p50 is the smaller one, the clamped 0, however long the measured span was.
  EXPECT_EQ(s.p50, 0u);
}

}  // namespace
}  // namespace vorlin::test
