// The per-thread cache of per-byte advances: slot choice, keys, least
// recently used eviction, refusal of unusable answers and the process-wide
// generation. Each test runs on a thread of its own, so it starts from an
// empty cache whatever ran before.
#include "vorlin/text/measure_cache.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "vorlin/root/thread.hpp"

using namespace vorlin;
using text_measure_cache::AdvanceCache;
using text_measure_cache::textRunAdvances;
using text_measure_cache::threadAdvanceCache;

namespace {

// Answers advance (index + 1) × size at the first byte of each byte pair and 0
// at the second, so every answer can be told from every other; counts calls.
struct Advancer {
  std::vector<std::string> asked;
  std::function<bool(std::span<float>)> override;
  TextMeasurer measurer{this, &measureWidth, &measureAdvances};

  static float measureWidth(void*, uint64_t, std::string_view t, float size) {
    return static_cast<float>(t.size()) * size;
  }
  static bool measureAdvances(void* self, uint64_t fontId, std::string_view t, std::span<float> out, float size) {
    auto* a = static_cast<Advancer*>(self);
    a->asked.emplace_back(t);
    if (out.size() < t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i) {
      out[i] = i % 2 == 0 ? static_cast<float>(i + 1) * size + static_cast<float>(fontId) : 0.0f;
    }
    return a->override ? a->override(out) : true;
  }
};

// Another callback, for the identity part of the key.
bool otherAdvances(void* self, uint64_t fontId, std::string_view t, std::span<float> out, float size) {
  return Advancer::measureAdvances(self, fontId, t, out, size);
}

// A lookup that differs from a remembered one in one part of its key.
struct KeyVariant {
  const char* what;
  const TextMeasurer* measurer;
  uint64_t fontId;
  std::string text;
  float size;
};

void onFreshThread(const std::function<void()>& body) {
  std::thread t(body);
  t.join();
}

std::string run(size_t length, char fill = 'a') { return std::string(length, fill); }

bool inSmallSlot(const float* p, size_t slot) { return p == threadAdvanceCache().smallAdvances[slot]; }

}  // namespace

TEST(TextRunAdvances, NeedsAnAdvancesCallbackAndAnswersEmptyTextAtOnce) {
  onFreshThread([] {
    EXPECT_EQ(textRunAdvances(nullptr, 1, "abc", 10), nullptr);
    Advancer a;
    TextMeasurer widthOnly = a.measurer;
    widthOnly.measureAdvances = nullptr;
    EXPECT_EQ(textRunAdvances(&widthOnly, 1, "abc", 10), nullptr);
    EXPECT_NE(textRunAdvances(&a.measurer, 1, "", 10), nullptr);
    EXPECT_TRUE(a.asked.empty());
  });
}

TEST(TextRunAdvances, RunsUpTo2048BytesTakeSmallSlotsLongerOnesTheLargeSlot) {
  onFreshThread([] {
    Advancer a;
    struct Case {
      size_t length;
      const char* slot;  // "small", "large" or "none"
    };
    const Case cases[] = {{1, "small"},     {2048, "small"}, {2049, "large"},
                          {65536, "large"}, {65537, "none"}, {1u << 20, "none"}};
    for (const Case& c : cases) {
      const std::string text = run(c.length, 'q');
      const size_t askedBefore = a.asked.size();
      const float* p = textRunAdvances(&a.measurer, 1, text, 10);
      const AdvanceCache& cache = threadAdvanceCache();
      if (std::string_view(c.slot) == "none") {
        EXPECT_EQ(p, nullptr) << c.length;
        EXPECT_EQ(a.asked.size(), askedBefore) << "a run that cannot be cached is not measured";
        continue;
      }
      ASSERT_NE(p, nullptr) << c.length;
      const bool small =
          p >= &cache.smallAdvances[0][0] && p < &cache.smallAdvances[0][0] + sizeof cache.smallAdvances / 4;
      EXPECT_EQ(small, std::string_view(c.slot) == "small") << c.length;
      EXPECT_EQ(p == cache.largeAdvances, std::string_view(c.slot) == "large") << c.length;
      EXPECT_EQ(p[0], 1 * 10 + 1.0f);
      EXPECT_EQ(p[c.length - 1], (c.length - 1) % 2 == 0 ? static_cast<float>(c.length) * 10 + 1 : 0.0f);
    }
  });
}

TEST(TextRunAdvances, ARepeatedRunIsAHitAndEveryKeyFieldTellsRunsApart) {
  onFreshThread([] {
    Advancer a;
    Advancer b;  // other user data
    TextMeasurer otherCallback = a.measurer;
    otherCallback.measureAdvances = &otherAdvances;
    const std::string text = "hello";
    for (const std::string& t : {text, run(3000, 'h')}) {
      const float* first = textRunAdvances(&a.measurer, 1, t, 12);
      ASSERT_NE(first, nullptr);
      const AdvanceCache& cache = threadAdvanceCache();
      const uint64_t hits = cache.hits, misses = cache.misses, lookups = cache.lookups;
      EXPECT_EQ(textRunAdvances(&a.measurer, 1, t, 12), first);
      EXPECT_EQ(cache.hits, hits + 1);
      EXPECT_EQ(cache.misses, misses);
      EXPECT_EQ(cache.lookups, lookups + 1);
      EXPECT_EQ(a.asked.size(), 1u);
      a.asked.clear();

      std::string sameLengthOtherBytes = t;
      sameLengthOtherBytes[0] = 'j';
      const KeyVariant variants[] = {
          {"other bytes", &a.measurer, 1, sameLengthOtherBytes, 12},
          {"a longer run", &a.measurer, 1, t + "!", 12},
          {"other font", &a.measurer, 2, t, 12},
          {"other user data", &b.measurer, 1, t, 12},
          {"other callback", &otherCallback, 1, t, 12},
          {"other size", &a.measurer, 1, t, 12.000001f},
          {"negative zero size", &a.measurer, 1, t, -0.0f},
          {"positive zero size", &a.measurer, 1, t, 0.0f},
      };
      for (const KeyVariant& v : variants) {
        const uint64_t missesBefore = threadAdvanceCache().misses;
        ASSERT_NE(textRunAdvances(v.measurer, v.fontId, v.text, v.size), nullptr) << v.what;
        EXPECT_EQ(threadAdvanceCache().misses, missesBefore + 1) << v.what;
      }
      a.asked.clear();
      b.asked.clear();
    }
  });
}

TEST(TextRunAdvances, TheLeastRecentlyUsedSmallSlotMakesRoom) {
  onFreshThread([] {
    Advancer a;
    std::vector<std::string> runs;
    for (int i = 0; i < 257; ++i) runs.push_back("run " + std::to_string(i));
    // An empty cache fills its slots in order.
    for (size_t i = 0; i < 256; ++i) {
      const float* p = textRunAdvances(&a.measurer, 1, runs[i], 10);
      ASSERT_TRUE(inSmallSlot(p, i)) << i;
    }
    // Run 0 is used again, so run 1 is now the least recently used.
    ASSERT_TRUE(inSmallSlot(textRunAdvances(&a.measurer, 1, runs[0], 10), 0));
    a.asked.clear();
    EXPECT_TRUE(inSmallSlot(textRunAdvances(&a.measurer, 1, runs[256], 10), 1));
    EXPECT_EQ(a.asked.size(), 1u);
    EXPECT_TRUE(inSmallSlot(textRunAdvances(&a.measurer, 1, runs[0], 10), 0));
    EXPECT_TRUE(inSmallSlot(textRunAdvances(&a.measurer, 1, runs[2], 10), 2));
    EXPECT_EQ(a.asked.size(), 1u) << "runs 0 and 2 still hit";
    // Run 1 comes back by evicting run 3, the least recently used now.
    EXPECT_TRUE(inSmallSlot(textRunAdvances(&a.measurer, 1, runs[1], 10), 3));
    EXPECT_EQ(a.asked.size(), 2u);
  });
}

TEST(TextRunAdvances, UnusableAnswersGiveNullAndLeaveTheSlotFreeForTheNextRun) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::function<bool(std::span<float>)> answer;
  };
  const Case cases[] = {
      {"false", [](std::span<float>) { return false; }},
      {"a negative advance", [](std::span<float> out) { return out[out.size() - 1] = -0.5f, true; }},
      {"a NaN advance", [](std::span<float> out) { return out[1] = kNaN, true; }},
      {"an infinite advance", [](std::span<float> out) { return out[0] = kInf, true; }},
  };
  for (const Case& c : cases) {
    onFreshThread([&] {
      Advancer a;
      ASSERT_TRUE(inSmallSlot(textRunAdvances(&a.measurer, 1, "first", 10), 0));
      a.override = c.answer;
      EXPECT_EQ(textRunAdvances(&a.measurer, 1, "broken", 10), nullptr) << c.what;
      EXPECT_EQ(textRunAdvances(&a.measurer, 1, "broken", 10), nullptr) << c.what;
      EXPECT_EQ(a.asked.size(), 3u) << c.what << ": a refused run is asked again";
      // The refused run's slot (1) stays invalid, so it counts as the oldest.
      a.override = nullptr;
      EXPECT_TRUE(inSmallSlot(textRunAdvances(&a.measurer, 1, "next", 10), 1)) << c.what;
      EXPECT_TRUE(inSmallSlot(textRunAdvances(&a.measurer, 1, "first", 10), 0)) << c.what;

      // The large slot follows the same rules, and a failure empties it.
      const std::string longRun = run(5000, 'L');
      ASSERT_NE(textRunAdvances(&a.measurer, 1, longRun, 10), nullptr);
      a.override = c.answer;
      EXPECT_EQ(textRunAdvances(&a.measurer, 1, run(5000, 'M'), 10), nullptr) << c.what;
      a.override = nullptr;
      const size_t asked = a.asked.size();
      EXPECT_NE(textRunAdvances(&a.measurer, 1, longRun, 10), nullptr);
      EXPECT_EQ(a.asked.size(), asked + 1) << c.what;
    });
  }
}

// The generation is process-wide: a bump on any thread makes the next lookup
// of an unchanged run a miss on every thread.
TEST(TextRunAdvances, AGenerationBumpMakesTheNextLookupAMiss) {
  onFreshThread([] {
    Advancer a;
    const std::string longRun = run(4000, 'g');
    ASSERT_NE(textRunAdvances(&a.measurer, 1, "stable", 10), nullptr);
    ASSERT_NE(textRunAdvances(&a.measurer, 1, longRun, 10), nullptr);
    ASSERT_NE(textRunAdvances(&a.measurer, 1, "stable", 10), nullptr);
    ASSERT_NE(textRunAdvances(&a.measurer, 1, longRun, 10), nullptr);
    EXPECT_EQ(a.asked.size(), 2u);
    std::thread([] { text_measure_cache::text_measure_generation.fetch_add(1); }).join();
    const uint64_t misses = threadAdvanceCache().misses;
    ASSERT_NE(textRunAdvances(&a.measurer, 1, "stable", 10), nullptr);
    ASSERT_NE(textRunAdvances(&a.measurer, 1, longRun, 10), nullptr);
    EXPECT_EQ(threadAdvanceCache().misses, misses + 2);
    EXPECT_EQ(a.asked.size(), 4u);
  });
}

TEST(TextRunAdvances, EachThreadHasItsOwnCache) {
  Advancer a;
  onFreshThread([&] { ASSERT_NE(textRunAdvances(&a.measurer, 1, "shared text", 10), nullptr); });
  onFreshThread([&] {
    EXPECT_EQ(threadAdvanceCache().lookups, 0u);
    ASSERT_NE(textRunAdvances(&a.measurer, 1, "shared text", 10), nullptr);
    EXPECT_EQ(threadAdvanceCache().misses, 1u);
  });
  EXPECT_EQ(a.asked.size(), 2u);
}

// A width measurer that answers from a table the test can change behind the
// memo's back, so a remembered answer can be told from a fresh one.
struct Widther {
  std::vector<std::string> asked;
  float perByte = 1;
  TextMeasurer measurer{this, &measure, nullptr};

  static float measure(void* self, uint64_t fontId, std::string_view t, float size) {
    auto* w = static_cast<Widther*>(self);
    w->asked.emplace_back(t);
    return static_cast<float>(t.size()) * size * w->perByte + static_cast<float>(fontId);
  }
};

float otherMeasure(void* self, uint64_t fontId, std::string_view t, float size) {
  return Widther::measure(self, fontId, t, size);
}

// Short texts (kept whole) and long ones (kept by hash) are remembered per
// measurer, font, size and generation; middling ones and empty text are
// always measured; every answer is the measurer's own.
TEST(RememberedTextWidth, RepeatsAreAnsweredAndEveryKeyFieldTellsTextsApart) {
  using text_measure_cache::rememberedTextWidth;
  using text_measure_cache::threadWidthMemo;
  onFreshThread([] {
    Widther a;
    Widther b;  // other user data
    TextMeasurer otherCallback = a.measurer;
    otherCallback.measure = &otherMeasure;
    struct Length {
      size_t bytes;
      bool kept;
    };
    for (const Length l : {Length{1, true}, Length{48, true}, Length{49, false}, Length{4095, false},
                           Length{4096, true}, Length{9000, true}}) {
      SCOPED_TRACE(l.bytes);
      const std::string t = run(l.bytes, 'w');
      a.perByte = 1;
      EXPECT_EQ(rememberedTextWidth(&a.measurer, 1, t, 10), static_cast<float>(l.bytes) * 10 + 1);
      a.perByte = 2;  // a measurer that changed without a generation bump shows what was remembered
      const float again = rememberedTextWidth(&a.measurer, 1, t, 10);
      EXPECT_EQ(again, static_cast<float>(l.bytes) * (l.kept ? 10 : 20) + 1);
      EXPECT_EQ(a.asked.size(), l.kept ? 1u : 2u);
      a.asked.clear();

      std::string middleByte = t;
      middleByte[l.bytes / 2] = 'v';
      const KeyVariant variants[] = {
          {"other bytes", &a.measurer, 1, middleByte, 10}, {"other font", &a.measurer, 2, t, 10},
          {"other user data", &b.measurer, 1, t, 10},      {"other callback", &otherCallback, 1, t, 10},
          {"other size", &a.measurer, 1, t, 10.000001f},   {"no measurer", nullptr, 1, t, 10},
      };
      for (const KeyVariant& v : variants) {
        const uint64_t misses = threadWidthMemo().misses;
        EXPECT_EQ(rememberedTextWidth(v.measurer, v.fontId, v.text, v.size),
                  text_metrics::measureTextWidthForFont(v.measurer, v.fontId, v.text, v.size))
            << v.what;
        if (l.kept) {
          EXPECT_EQ(threadWidthMemo().misses, misses + 1) << v.what;
        }
      }
      std::thread([] { text_measure_cache::text_measure_generation.fetch_add(1); }).join();
      a.asked.clear();
      EXPECT_EQ(rememberedTextWidth(&a.measurer, 1, t, 10), static_cast<float>(l.bytes) * 20 + 1) << "after a bump";
      EXPECT_EQ(a.asked.size(), 1u);
      a.asked.clear();
      b.asked.clear();
    }
    EXPECT_EQ(rememberedTextWidth(&a.measurer, 1, "", 10), 0.0f);
  });
}

// Far more texts than the memo holds: each answer is still the text's own,
// and the latest texts are answered without measuring.
TEST(RememberedTextWidth, AFullMemoGivesWayAndNeverMixesTextsUp) {
  onFreshThread([] {
    Widther a;
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back("label " + std::to_string(i));
    for (int round = 0; round < 2; ++round) {
      for (const std::string& t : texts) {
        ASSERT_EQ(text_measure_cache::rememberedTextWidth(&a.measurer, 1, t, 10), static_cast<float>(t.size()) * 10 + 1)
            << t;
      }
    }
    a.asked.clear();
    for (size_t i = texts.size() - 40; i < texts.size(); ++i) {
      (void)text_measure_cache::rememberedTextWidth(&a.measurer, 1, texts[i], 10);
    }
    EXPECT_LE(a.asked.size(), 4u);  // only a set crowded by five of the forty can miss
  });
}

// The cache is the thread's first large scratch: when its pages cannot be
// had, the program stops with the scratch message.
TEST(TextRunAdvancesDeathTest, ACacheThatCannotBeAllocatedStopsTheProgram) {
  EXPECT_DEATH(
      {
        auto t = spawnThread(1 << 20, 4096, [] {
          std::ifstream status("/proc/self/status");
          std::string key;
          size_t kib = 0;
          while (status >> key && key != "VmSize:") {
          }
          status >> kib;
          const rlimit lim{kib * 1024 + (512u << 10), kib * 1024 + (512u << 10)};
          if (kib == 0 || setrlimit(RLIMIT_AS, &lim) != 0) std::abort();
          Advancer a;
          (void)textRunAdvances(&a.measurer, 1, "x", 10);
        });
        if (t) t->join();
        std::_Exit(0);
      },
      "panic: out of memory allocating per-thread canvas scratch");
}
