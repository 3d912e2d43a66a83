// The widget id index: a hashed lookup answers what a scan of the list
// answers, the first entry with the id (and kind), for every list length,
// hashed or not.
#include "vorlin/canvas_state/canvas_widget_id_index.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

using namespace vorlin::runtime::canvas_widget_runtime;

namespace {

struct Entry {
  uint64_t widgetId = 0;
  uint8_t kind = 0;
};

// What the scan answers, for every id and kind at once: the first entry.
struct ScanAnswers {
  std::map<uint64_t, size_t> byId;
  std::map<std::pair<uint64_t, uint8_t>, size_t> byIdAndKind;

  explicit ScanAnswers(const std::vector<Entry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      byId.emplace(entries[i].widgetId, i);
      byIdAndKind.emplace(std::pair{entries[i].widgetId, entries[i].kind}, i);
    }
  }
  template <class Map, class Key>
  static std::optional<size_t> find(const Map& m, const Key& k) {
    const auto it = m.find(k);
    return it == m.end() ? std::nullopt : std::optional<size_t>(it->second);
  }
};

TEST(CanvasWidgetIdIndex, AnswersLikeTheScanOverRandomListsWithRepeats) {
  std::mt19937_64 rng(0x5EED1D);
  auto index = std::make_unique<CanvasWidgetIdIndex<Entry>>();
  for (int round = 0; round < 600; ++round) {
    // Lengths over the whole range, with the hashing edges often.
    const size_t edges[] = {1, 63, 64, 65, 1023, 1024};
    const size_t count = round < 6 ? edges[round] : 1 + rng() % 1024;
    // A small id pool forces repeats; some rounds use ids that differ only
    // in high bits, some include id 0.
    const uint64_t pool = 1 + rng() % (count * 2);
    const bool highBits = round % 3 == 1;
    std::vector<Entry> entries(count);
    for (Entry& e : entries) {
      const uint64_t n = rng() % pool;
      e.widgetId = highBits ? n << 40 : n;
      e.kind = static_cast<uint8_t>(rng() % 4);
    }
    index->build(entries);
    EXPECT_EQ(index->hashed(), count >= 64 && count <= 1024) << count;
    const ScanAnswers scan(entries);
    for (uint64_t n = 0; n <= pool; ++n) {
      const uint64_t id = highBits ? n << 40 : n;
      ASSERT_EQ(index->first(id), ScanAnswers::find(scan.byId, id)) << "round " << round << " id " << id;
      for (uint8_t kind = 0; kind < 4; ++kind) {
        ASSERT_EQ(index->firstWithKind(id, kind), ScanAnswers::find(scan.byIdAndKind, std::pair{id, kind}))
            << "round " << round << " id " << id;
      }
    }
  }
}

TEST(CanvasWidgetIdIndex, FindsARepeatedIdAtItsFirstEntryWithAndWithoutHashing) {
  auto index = std::make_unique<CanvasWidgetIdIndex<Entry>>();
  for (const size_t count : {63u, 64u}) {
    std::vector<Entry> entries(count);
    for (size_t i = 0; i < count; ++i) entries[i].widgetId = 1000 + i;
    entries[10].widgetId = 7;
    entries[40] = {7, 5};
    entries[50] = {7, 5};
    index->build(entries);
    EXPECT_EQ(index->hashed(), count == 64);
    EXPECT_EQ(index->first(7), 10u);
    EXPECT_EQ(index->firstWithKind(7, 5), 40u);
    // The kind is compared in its six bits.
    EXPECT_EQ(index->firstWithKind(7, 5 | 0x40), 40u);
    EXPECT_EQ(index->firstWithKind(7, 6), std::nullopt);
    EXPECT_EQ(index->first(999), std::nullopt);
  }
}

TEST(CanvasWidgetIdIndex, HomeSlotIsTheSplitMixFinaliserInElevenBits) {
  // The finaliser's values for two ids, worked out apart from this code.
  EXPECT_EQ(canvasWidgetIdHomeSlot(1), 0x5692161d100b05e5ULL & 0x7FF);
  EXPECT_EQ(canvasWidgetIdHomeSlot(0x123456789abcdefULL), 0xb2c058e4ebb5112cULL & 0x7FF);
  EXPECT_EQ(canvasWidgetIdHomeSlot(0), 0u);
}

}  // namespace
