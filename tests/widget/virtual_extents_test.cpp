// The item-height table of variable-height lists: offsets from block sums,
// per-item estimates, corrections and gaps, checked against a plain sum of
// every item; extrapolation past the measured items; the correction list's
// bound; and tables whose fields do not fit together.
#include "vorlin/widget/virtual_extents.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace vorlin::test::virtual_extents_test {

using virtual_extents::kBlockItems;
using virtual_extents::kMaxBlockSums;
using virtual_extents::kMaxCorrections;
using virtual_extents::VirtualExtentTable;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

// Estimates from a list of heights by list index, recording what was asked.
struct Estimates {
  std::vector<float> heights;  // by list index
  std::vector<uint64_t> asked;
  static float estimate(void* self, uint64_t listIndex) noexcept {
    auto* e = static_cast<Estimates*>(self);
    // The index is recorded before the range check, so a request past the end of heights still
    // shows up in asked, although it is answered with 0.
    e->asked.push_back(listIndex);
    return listIndex < e->heights.size() ? e->heights[listIndex] : 0.0f;
  }
  // The table keeps a raw pointer to this object, so the object must stay alive and in place for
  // as long as the table asks for estimates.
  void bind(VirtualExtentTable& table) {
    table.estimate = &estimate;
    table.estimateContext = this;
  }
};

// A deterministic spread of numbers.
struct Lcg {
  uint64_t state;
  uint64_t next() {
    // Unsigned arithmetic wraps modulo 2^64. The shift drops the low bits, which repeat after
    // short cycles in such a generator, and leaves a value below 2^31 that fits an int.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 33;
  }
};

// The offset of physical item p by summing every item before it.
double plainOffset(const VirtualExtentTable& t, const std::vector<float>& heights,
                   const std::map<uint64_t, float>& deltas, uint64_t p) {
  auto countable = [](float h) { return std::isfinite(h) && h > 0 ? h : 0.0f; };
  p = std::min(p, t.itemCount);
  double offset = 0;
  const uint64_t measured = std::min(p, t.measuredCount);
  for (uint64_t i = 0; i < measured; ++i) offset += countable(heights[t.baseIndex + i]);
  // Each unmeasured item counts the average of the measured ones. With none measured there is no
  // average, and the guard also avoids dividing by zero.
  if (p > t.measuredCount && t.measuredCount > 0) {
    double all = 0;
    for (uint64_t i = 0; i < t.measuredCount; ++i) all += countable(heights[t.baseIndex + i]);
    offset += all / static_cast<double>(t.measuredCount) * static_cast<double>(p - t.measuredCount);
  }
  // Deltas are compared by list index, so a key below baseIndex counts at every offset, even at p
  // = 0.
  for (const auto& [key, delta] : deltas) {
    if (key < t.baseIndex + p) offset += delta;
  }
  return offset + static_cast<double>(p) * countable(t.gap);
}

TEST(VirtualExtentTable, DefaultExtentsSumPerBlock) {
  VirtualExtentTable t;
  t.itemCount = 100;
  t.defaultExtent = 10;
  EXPECT_EQ(t.measure(100), 100u);
  // Blocks start at items 0 and 64; the sum of all 100 has its own entry.
  ASSERT_EQ(t.blockSums.size(), 3u);
  EXPECT_FLOAT_EQ(t.blockSums[1], 640);
  EXPECT_FLOAT_EQ(t.blockSums[2], 1000);
  EXPECT_EQ(t.measuredSumEntry, 2u);
  for (uint64_t p : {0u, 1u, 63u, 64u, 65u, 99u, 100u}) EXPECT_FLOAT_EQ(t.offsetAtPhysical(p), 10.0f * p) << p;
  // The gap is not part of the block sums, so a change after measuring takes effect without
  // measuring again.
  t.gap = 2;
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(70), 70 * 12);
}

TEST(VirtualExtentTable, WholeBlocksEndOnTheirSumEntry) {
  VirtualExtentTable t;
  t.itemCount = 500;
  t.defaultExtent = 3;
  EXPECT_EQ(t.measure(128), 128u);
  ASSERT_EQ(t.blockSums.size(), 3u);
  // 128 items are exactly two blocks, so the total sits where a third block would start. The 100
  // items above instead need a last entry that closes a block of 36.
  EXPECT_EQ(t.measuredSumEntry, 2u);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(128), 384);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(129), 387) << "extrapolated by the average, 3";
}

TEST(VirtualExtentTable, EstimatesAskTheCallbackByListIndex) {
  // Physical item i is list index 1000 + i, estimated i + 1 high.
  Estimates e;
  // The zeros below index 1000 make a lookup by physical index show up as missing height.
  for (uint64_t i = 0; i < 1200; ++i) e.heights.push_back(i < 1000 ? 0.0f : static_cast<float>(i - 1000 + 1));
  VirtualExtentTable t;
  t.itemCount = 200;
  t.baseIndex = 1000;
  t.defaultExtent = 99;  // unused while there is a callback
  e.bind(t);
  ASSERT_EQ(t.measure(200), 200u);
  EXPECT_EQ(e.asked.front(), 1000u);
  EXPECT_EQ(e.asked.back(), 1199u);
  e.asked.clear();
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(130), 130.0f * 131 / 2);
  // One block lookup and the two items from the block start at 128.
  EXPECT_EQ(e.asked, (std::vector<uint64_t>{1128, 1129}));
}

TEST(VirtualExtentTable, AtMost63EstimatesPerOffset) {
  Estimates e;
  e.heights.assign(1000, 1.0f);
  VirtualExtentTable t;
  t.itemCount = 1000;
  e.bind(t);
  ASSERT_EQ(t.measure(1000), 1000u);
  // The worst case is one item short of a block's end: p = 63 has to add up items 0 to 62.
  for (uint64_t p = 0; p <= 1000; ++p) {
    e.asked.clear();
    EXPECT_FLOAT_EQ(t.offsetAtPhysical(p), static_cast<float>(p));
    EXPECT_LE(e.asked.size(), kBlockItems - 1);
  }
}

TEST(VirtualExtentTable, PastTheMeasuredItemsTheAverageExtrapolates) {
  // 100 measured items of 5, 6 and 7 in turn: 599 in all.
  Estimates e;
  // 33 rounds of 18 make 594 and item 99 adds another 5, so the average is 5.99. The heights end
  // here, so asking for a later item would give 0 instead of the average.
  for (int i = 0; i < 100; ++i) e.heights.push_back(static_cast<float>(5 + i % 3));
  VirtualExtentTable t;
  t.itemCount = 1000;
  e.bind(t);
  ASSERT_EQ(t.measure(100), 100u);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(100), 599);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(500), 599 + 5.99f * 400);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(1000), 599 + 5.99f * 900);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(5000), t.offsetAtPhysical(1000)) << "limited to the item count";
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(kMax64), t.offsetAtPhysical(1000));
}

TEST(VirtualExtentTable, WithNoMeasuredItemsTheRestAddsNothing) {
  VirtualExtentTable t;
  t.itemCount = 50;
  t.defaultExtent = 10;
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(30), 0) << "no block sums at all";
  EXPECT_EQ(t.measure(0), 0u);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(30), 0);
  t.gap = 4;
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(30), 120) << "only the gaps";
  // Key 3 lies before item 30, so its 7 is added to the 120 of gaps although nothing is measured.
  ASSERT_TRUE(t.setCorrection(3, 7));
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(30), 127);
}

TEST(VirtualExtentTable, UnusableHeightsAndGapsCountZero) {
  Estimates e;
  e.heights = {10, kNaN, -5, kInf, -kInf, 10};
  VirtualExtentTable t;
  t.itemCount = 6;
  e.bind(t);
  ASSERT_EQ(t.measure(6), 6u);
  // Offset 5 covers items 0 to 4, of which only the first has a usable height.
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(5), 10);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(6), 20);
  for (float gap : {-3.0f, kNaN, kInf}) {
    t.gap = gap;
    EXPECT_FLOAT_EQ(t.offsetAtPhysical(6), 20) << gap;
  }
  VirtualExtentTable d;
  d.itemCount = 10;
  d.defaultExtent = kNaN;
  ASSERT_EQ(d.measure(10), 10u);
  EXPECT_FLOAT_EQ(d.offsetAtPhysical(10), 0);
}

TEST(VirtualExtentTable, CorrectionsCountForTheItemsBeforeTheOffset) {
  // Base 100: physical item p is list index 100 + p.
  VirtualExtentTable t;
  t.itemCount = 50;
  t.baseIndex = 100;
  t.defaultExtent = 10;
  ASSERT_EQ(t.measure(50), 50u);
  // Added out of key order on purpose: sorted, the deltas are 1, 5 and -2, so the last entry has 1
  // + 5 before it and the total is 4.
  ASSERT_TRUE(t.setCorrection(110, -2));
  ASSERT_TRUE(t.setCorrection(103, 5));
  ASSERT_TRUE(t.setCorrection(90, 1));  // before the base: counts everywhere
  ASSERT_EQ(t.corrections.size(), 3u);
  EXPECT_EQ(t.corrections[0].key, 90u);
  EXPECT_EQ(t.corrections[1].key, 103u);
  EXPECT_FLOAT_EQ(t.corrections[2].sumBefore, 6);
  EXPECT_FLOAT_EQ(t.correctionTotal, 4);
  // Key 103 is item 3, so its 5 is absent at offset 3 (30 + 1) and present at offset 4 (40 + 1 +
  // 5). The -2 of item 10 likewise joins only at 11.
  const struct {
    uint64_t p;
    float want;
  } cases[] = {{0, 1}, {3, 31}, {4, 46}, {10, 106}, {11, 114}, {50, 504}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(t.offsetAtPhysical(c.p), c.want) << c.p;
  // A correction measured again replaces the old one.
  ASSERT_TRUE(t.setCorrection(103, 1));
  EXPECT_EQ(t.corrections.size(), 3u);
  // The deltas are now 1, 1 and -2 and cancel out.
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(50), 500);
  ASSERT_TRUE(t.setCorrection(104, kNaN));
  EXPECT_FLOAT_EQ(t.correctionTotal, 0) << "a NaN correction counts 0";
  t.clearCorrections();
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(50), 500);
}

TEST(VirtualExtentTable, OffsetsMatchAPlainSumOfEveryItem) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Lcg rng{seed};
    Estimates e;
    const uint64_t base = rng.next() % 50;
    // 1200 heights cover the largest base, 49, plus 1000 items.
    for (int i = 0; i < 1200; ++i) e.heights.push_back(static_cast<float>(10 + rng.next() % 40) / 2);
    VirtualExtentTable t;
    t.itemCount = 1000;
    t.baseIndex = base;
    t.gap = static_cast<float>(rng.next() % 4);
    e.bind(t);
    // Ten whole blocks and 60 items, which leaves 300 items to extrapolate.
    ASSERT_EQ(t.measure(700), 700u);
    std::map<uint64_t, float> deltas;
    for (int i = 0; i < 150; ++i) {
      // Keys may fall below the base, among the items or past the last one. A repeated key
      // replaces the old delta in the table and in the map alike.
      const uint64_t key = rng.next() % 1100;
      // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic.
      // Deltas run from -5 to 5 in quarters.
      const float delta = static_cast<float>(static_cast<int>(rng.next() % 41) - 20) / 4;
      ASSERT_TRUE(t.setCorrection(key, delta));
      deltas[key] = delta;
    }
    for (uint64_t p = 0; p <= 1001; ++p) {
      const double want = plainOffset(t, e.heights, deltas, p);
      // The tolerance is a thousandth of the offset, but at least 0.001, so offsets near or below
      // zero still get some room.
      EXPECT_NEAR(t.offsetAtPhysical(p), want, 1e-3 * std::max(1.0, want)) << p;
    }
  }
}

TEST(VirtualExtentTable, TheCorrectionListHoldsAtMost2048) {
  VirtualExtentTable t;
  t.itemCount = 10000;
  // Inserted from the back, so that every insertion moves the others.
  for (uint64_t i = kMaxCorrections; i > 0; --i) ASSERT_TRUE(t.setCorrection(i * 2, 1)) << i;
  EXPECT_EQ(t.corrections.size(), kMaxCorrections);
  for (size_t i = 1; i < t.corrections.size(); ++i) ASSERT_LT(t.corrections[i - 1].key, t.corrections[i].key);
  EXPECT_FALSE(t.setCorrection(3, 1)) << "a new key finds no room";
  EXPECT_TRUE(t.setCorrection(4, 2)) << "a known key is replaced";
  EXPECT_FLOAT_EQ(t.correctionTotal, kMaxCorrections + 1);
  // Keys 2, 4, 6, 8 lie before list index 9.
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(9), 5);
}

TEST(VirtualExtentTable, MeasuringStopsAtWhatTheBlockSumsHold) {
  VirtualExtentTable t;
  t.itemCount = 1'000'000'000;
  t.defaultExtent = 1;
  // One entry goes to the total, so n full blocks need n + 1 entries.
  const uint64_t most = (kMaxBlockSums - 1) * kBlockItems;
  EXPECT_EQ(t.measure(kMax64), most);
  EXPECT_EQ(t.blockSums.size(), kMaxBlockSums);
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(most), static_cast<float>(most));
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(most + 1000), static_cast<float>(most + 1000));
  EXPECT_EQ(t.measure(10), 10u) << "measuring again starts over";
  EXPECT_EQ(t.blockSums.size(), 2u);
  VirtualExtentTable few;
  few.itemCount = 5;
  EXPECT_EQ(few.measure(100), 5u) << "at most the item count";
}

TEST(VirtualExtentTable, TablesWhoseFieldsDisagreeStillAnswer) {
  // Sums missing where the counts point: those entries read 0.
  VirtualExtentTable t;
  t.itemCount = 1000;
  t.defaultExtent = 2;
  t.measuredCount = 500;
  t.measuredSumEntry = 77;
  // The block of item 300 starts at 256. Its missing sum reads 0, while the 44 items after it
  // still count 2 each.
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(300), 2 * (300 - 256));
  // Past the measured items the total comes from entry 77. It reads 0, so the average is 0 as
  // well.
  EXPECT_FLOAT_EQ(t.offsetAtPhysical(800), 0);
  // Indices at the very top of the range.
  VirtualExtentTable top;
  top.itemCount = kMax64;
  // Only physical items 0 to 5 have a list index that fits; baseIndex + 6 would wrap to 0.
  top.baseIndex = kMax64 - 5;
  top.defaultExtent = 1;
  ASSERT_EQ(top.measure(100), 100u);
  ASSERT_TRUE(top.setCorrection(kMax64, 3));
  EXPECT_TRUE(std::isfinite(top.offsetAtPhysical(kMax64)));
  // No list index is greater than kMax64, so a correction with that key lies before no offset and
  // its 3 is not added.
  EXPECT_FLOAT_EQ(top.offsetAtPhysical(50), 50);
}

}  // namespace vorlin::test::virtual_extents_test
