// Element keys, structural ids and the chart point budget.
#include "vorlin/app/widget_keys.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vorlin/root/wyhash.hpp"

namespace vorlin::ui {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The bytes an id hashes, written out: kind (2 bytes little-endian), tag,
// then the key.
std::vector<uint8_t> idBytes(uint16_t kind, uint8_t tag, const std::vector<uint8_t>& key) {
  // Low byte of the kind first: kind 300 is 0x012C and gives 2C 01, so the long string case also
  // tells the byte order apart.
  std::vector<uint8_t> b = {uint8_t(kind & 0xFF), uint8_t(kind >> 8), tag};
  b.insert(b.end(), key.begin(), key.end());
  return b;
}
std::vector<uint8_t> le64(uint64_t v) {
  std::vector<uint8_t> b;
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}

TEST(WidgetKeys, StructuralIdsHashKindTagAndKey) {
  const std::string longText(300, 'x');
  struct Case {
    const char* name;
    uint64_t seed;
    uint16_t kind;
    WidgetKey key;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"index 0 of the root", kRootSeed, 0, WidgetKey::ofIndex(0), idBytes(0, 0, le64(0))},
      {"index 3 of a row", 0x1234, 5, WidgetKey::ofIndex(3), idBytes(5, 0, le64(3))},
      {"integer 7", 0x1234, 5, WidgetKey::ofInteger(7), idBytes(5, 1, le64(7))},
      {"integer -1", 0x1234, 5, WidgetKey::ofInteger(-1), idBytes(5, 1, le64(~uint64_t{0}))},
      {"string", kIdKeySeed, 62, WidgetKey::ofString("row"), idBytes(62, 2, {'r', 'o', 'w'})},
      {"empty string", kIdKeySeed, 62, WidgetKey::ofString(""), idBytes(62, 2, {})},
      {"long string", 9, 300, WidgetKey::ofString(longText),
       idBytes(300, 2, std::vector<uint8_t>(longText.begin(), longText.end()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t expected = wyhash(std::span<const uint8_t>(c.bytes.data(), c.bytes.size()), c.seed);
    // A hash of 0 is swapped for kZeroIdReplacement, so a structural id never equals 0. The
    // expected value allows for both outcomes, whichever the hash gives.
    EXPECT_EQ(structuralId(c.seed, c.kind, c.key), expected == 0 ? kZeroIdReplacement : expected);
    EXPECT_NE(structuralId(c.seed, c.kind, c.key), 0u);
  }
  // The tag keeps an index, an integer and a string of the same value apart;
  // the kind and the seed enter too.
  EXPECT_NE(structuralId(1, 5, WidgetKey::ofIndex(7)), structuralId(1, 5, WidgetKey::ofInteger(7)));
  EXPECT_NE(structuralId(1, 5, WidgetKey::ofInteger(7)), structuralId(1, 5, WidgetKey::ofString("7")));
  EXPECT_NE(structuralId(1, 5, WidgetKey::ofIndex(7)), structuralId(1, 6, WidgetKey::ofIndex(7)));
  EXPECT_NE(structuralId(1, 5, WidgetKey::ofIndex(7)), structuralId(2, 5, WidgetKey::ofIndex(7)));
}

TEST(WidgetKeys, SlotKeysJoinTheKeysTextAndTheSlot) {
  Arena arena;
  struct Case {
    const char* name;
    WidgetKey key;
    uint64_t slot;
    WidgetKey expected;
  };
  // Byte 0x1F separates the key's text from the slot number. The literals are cut in two after it
  // because a hex escape takes in every hex digit that follows, so the 12 would otherwise become
  // part of the escape.
  const Case cases[] = {
      {"slot 0 keeps a string", WidgetKey::ofString("row"), 0, WidgetKey::ofString("row")},
      {"slot 0 keeps an integer", WidgetKey::ofInteger(7), 0, WidgetKey::ofInteger(7)},
      {"string", WidgetKey::ofString("row"), 12,
       WidgetKey::ofString("row\x1F"
                           "12")},
      {"integer", WidgetKey::ofInteger(7), 3,
       WidgetKey::ofString("7\x1F"
                           "3")},
      {"negative integer", WidgetKey::ofInteger(-42), 1,
       WidgetKey::ofString("-42\x1F"
                           "1")},
      {"index", WidgetKey::ofIndex(18446744073709551615ull), 2,
       WidgetKey::ofString("18446744073709551615\x1F"
                           "2")},
      {"empty string", WidgetKey::ofString(""), 5,
       WidgetKey::ofString("\x1F"
                           "5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<WidgetKey> got = forSlotKey(arena, c.key, c.slot);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected) << std::string(got->text);
  }
  // An arena that cannot grow answers OutOfMemory (slot 0 needs no room).
  while (arena.allocate(60 * 1024, 1) != nullptr) {
  }
  // The 60 KiB requests can stop while a smaller gap remains. Single bytes then use that gap up,
  // so the three bytes 7, 0x1F, 3 find no room.
  while (arena.allocate(1, 1) != nullptr) {
  }
  EXPECT_EQ(forSlotKey(arena, WidgetKey::ofInteger(7), 3).error(), ErrorName::OutOfMemory);
  EXPECT_TRUE(forSlotKey(arena, WidgetKey::ofInteger(7), 0).has_value());
}

// The plain rule, written out in double-checked steps.
std::vector<float> expectedPoints(const std::vector<float>& v) {
  if (v.size() <= 256) return v;
  std::vector<float> out;
  const uint64_t n = v.size();
  for (uint64_t i = 0; i < 128; ++i) {
    // Bucket i runs from n*i/128 up to, not including, n*(i+1)/128. With n = 257 the first bucket
    // is 0 and 1 and the last is 254 to 256, so rounding loses no point and each bucket holds at
    // least two.
    const uint64_t from = n * i / 128, to = n * (i + 1) / 128;
    // Starting both at the bucket's first index makes an all-NaN bucket give that NaN twice. The
    // strict comparisons below keep the first of equal values, and a number replaces a NaN.
    uint64_t lo = from, hi = from;
    for (uint64_t k = from; k < to; ++k) {
      const bool loNaN = std::isnan(v[lo]), hiNaN = std::isnan(v[hi]);
      if (!std::isnan(v[k]) && (loNaN || v[k] < v[lo])) lo = k;
      if (!std::isnan(v[k]) && (hiNaN || v[k] > v[hi])) hi = k;
    }
    // Index order keeps the two points in the order of the series. A bucket whose least and
    // greatest coincide still gives two, so the result has 2 * 128 = 256 points.
    out.push_back(v[std::min(lo, hi)]);
    out.push_back(v[std::max(lo, hi)]);
  }
  return out;
}

bool samePoints(std::span<const float> a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // NaN compares unequal to itself, so two NaNs at the same place are matched by isnan and only
    // numbers go through the comparison.
    if (std::isnan(a[i]) != std::isnan(b[i]) || (!std::isnan(a[i]) && a[i] != b[i])) return false;
  }
  return true;
}

TEST(WidgetKeys, ChartPointsKeepTheirBudget) {
  Arena arena;
  std::vector<float> ramp(1000), noisy(257), withNaN(300, kNaN), flat(512, 2.0f);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i);
  uint32_t seed = 7;
  for (float& v : noisy) {
    seed = seed * 1664525u + 1013904223u;
    v = float(seed >> 8) / 65536.0f - 128.0f;
  }
  // Every third value is a number and the others stay NaN. Bucket 3 of the 300 covers 7 and 8,
  // both NaN, so the all-NaN case comes up among buckets with numbers.
  for (size_t i = 0; i < withNaN.size(); i += 3) withNaN[i] = float(i % 17);
  const std::vector<std::vector<float>> inputs = {{},      {1, kNaN, 3}, std::vector<float>(256, 5.0f), noisy, ramp,
                                                  withNaN, flat,         std::vector<float>(2000, kNaN)};
  for (const std::vector<float>& in : inputs) {
    SCOPED_TRACE(in.size());
    const auto got = downsampledChartCopy(arena, in);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(samePoints(*got, expectedPoints(in)));
    EXPECT_LE(got->size(), kChartPointBudget);
  }
  // A falling bucket gives its greatest first: the one met first.
  std::vector<float> falling(512);
  for (size_t i = 0; i < falling.size(); ++i) falling[i] = float(512 - i);
  const auto down = downsampledChartCopy(arena, falling);
  ASSERT_TRUE(down.has_value());
  // Bucket 0 holds 512, 511, 510 and 509. The greatest is at index 0 and the least at index 3, so
  // 512 comes out before 509.
  EXPECT_EQ((*down)[0], 512.0f);
  EXPECT_EQ((*down)[1], 509.0f);

  // Through the builder: a failed copy leaves the chart empty and the build
  // out of memory, which its finalisation then reports.
  Ui builder(arena);
  EXPECT_EQ(builder.downsampledChartCopy(falling).size(), kChartPointBudget);
  EXPECT_FALSE(builder.outOfMemory());
  // The builder works on this arena, so the refused allocation reaches its copy.
  arena.failNthAllocation(1);
  EXPECT_TRUE(builder.downsampledChartCopy(falling).empty());
  EXPECT_TRUE(builder.outOfMemory());
}

}  // namespace
}  // namespace vorlin::ui
