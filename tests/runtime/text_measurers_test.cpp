// The runtime's text measurers: the platform's, installed from its slots by
// initAt, and the unbound canvas-font measurer; and the generation bumps that
// make every thread's cached measurements stale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/vorlin_appkit.h"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_fonts.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin::test::text_measurers_test {

using namespace vorlin;
using namespace vorlin::runtime;
using platform::null_platform::NullPlatform;
using text_measure_cache::text_measure_generation;
using text_metrics::estimateTextAdvanceForBytes;
using text_metrics::measureTextWidthForFont;

// A runtime record over the given platform, released at the end.
struct RuntimeOn {
  // The memory is allocated here but becomes a runtime only in initAt, which the constructor body
  // calls.
  Runtime* rt = pageAlloc<Runtime>();
  explicit RuntimeOn(const Platform& platform) {
    RuntimeOptions o;
    o.platform = platform;
    Runtime::initAt(rt, o);
  }
  // The order matters: deinit still works on the record, so its memory can be freed only
  // afterwards.
  ~RuntimeOn() {
    Runtime::deinit(rt);
    pageFree(rt);
  }
};

// Declared ahead of RuntimeOn in a test, it is destroyed after it, so the platform still exists
// while the runtime shuts down.
struct Headless {
  NullPlatform* p = NullPlatform::create({});
  ~Headless() { NullPlatform::destroy(p); }
};

TEST(RuntimeTextMeasurers, InitAtInstallsThePlatformsMeasuringAndBumpsTheGeneration) {
  Headless headless;
  ASSERT_NE(headless.p, nullptr);
  const Platform platform = headless.p->platform();
  // The counter is shared by the whole process and other tests raise it too, so the test compares
  // the difference and not a fixed value.
  const uint64_t before = text_measure_generation.load();
  RuntimeOn on(platform);
  EXPECT_EQ(text_measure_generation.load(), before + 1);
  const Runtime& rt = *on.rt;
  ASSERT_TRUE(rt.platformTextMeasurerInstalled);
  // The slots' own context becomes the measurer's user data, since the slot functions expect it as
  // their first argument.
  EXPECT_EQ(rt.platformTextMeasurer.userData, platform.services.context);
  EXPECT_EQ(rt.platformTextMeasurer.measure, platform.services.measureText);
  EXPECT_EQ(rt.platformTextMeasurer.measureAdvances, platform.services.measureTextAdvances);

  // Widths and advances come from the host's text layout through it.
  const std::string text = "Measure → 字";
  // The text has 15 bytes but 11 characters, as the arrow and the ideograph take three bytes each.
  // This tells advances per byte from advances per character.
  for (const uint64_t font : {1u, 2u, 4u}) {
    const float width = measureTextWidthForFont(&rt.platformTextMeasurer, font, text, 14);
    // The host's result is brought to float before the exact comparison, because the runtime's
    // width is a float.
    EXPECT_EQ(width, static_cast<float>(vorlin_appkit_measure_text(font, text.data(), text.size(), 14))) << font;
    std::vector<float> host(text.size());
    // The host fills one advance for each byte and returns 1 when it has done so.
    ASSERT_EQ(vorlin_appkit_measure_text_advances(font, text.data(), text.size(), host.data(), 14), 1u);
    const float* advances = text_measure_cache::textRunAdvances(&rt.platformTextMeasurer, font, text, 14);
    ASSERT_NE(advances, nullptr);
    EXPECT_EQ(std::vector<float>(advances, advances + text.size()), host) << font;
  }
  // Text the host refuses (not UTF-8) falls back to the estimates.
  EXPECT_EQ(measureTextWidthForFont(&rt.platformTextMeasurer, 1, "\xE9", 10),
            estimateTextAdvanceForBytes(1, "\xE9", 10));
  // A lone E9 opens a three-byte sequence that never continues. The width has an estimate to fall
  // back on, but the advances have none and come back null.
  EXPECT_EQ(text_measure_cache::textRunAdvances(&rt.platformTextMeasurer, 1, "\xE9", 10), nullptr);

  // The canvas text measurer starts unbound.
  EXPECT_EQ(rt.canvasFontMeasurer.userData, nullptr);
  EXPECT_EQ(rt.canvasFontMeasurer.measure, &canvas_fonts::unboundCanvasFontMeasure);
  // A null advances function marks a measurer that can give whole widths only.
  EXPECT_EQ(rt.canvasFontMeasurer.measureAdvances, nullptr);
}

TEST(RuntimeTextMeasurers, APlatformWithoutMeasureTextLeavesOnlyTheUnboundMeasurer) {
  // The platform's slots are empty here. Initialisation still has to succeed and still raises the
  // generation by one, so stale measurements are dropped in this case too.
  Platform bare{};
  bare.name = "bare";
  const uint64_t before = text_measure_generation.load();
  RuntimeOn on(bare);
  EXPECT_EQ(text_measure_generation.load(), before + 1);
  const Runtime& rt = *on.rt;
  EXPECT_FALSE(rt.platformTextMeasurerInstalled);
  EXPECT_EQ(rt.platformTextMeasurer.measure, nullptr);
  EXPECT_EQ(rt.platformTextMeasurer.measureAdvances, nullptr);
  EXPECT_EQ(rt.canvasFontMeasurer.measure, &canvas_fonts::unboundCanvasFontMeasure);
}

// The text is cut into pieces by the lead byte, and a piece never reaches past the end of the
// text. Each split below lists the pieces whose estimates must add up to the width.
TEST(RuntimeTextMeasurers, TheUnboundMeasurerSumsEstimatesByLeadByte) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> split;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"letters", "Hi!", {"H", "i", "!"}},
      {"a stray continuation byte stands alone", "a\x80z", {"a", "\x80", "z"}},
      {"a cut three-byte sequence keeps the bytes present", "ok\xE2\x86", {"o", "k", "\xE2\x86"}},
      {"11111xxx stands alone", "\xF8x", {"\xF8", "x"}},
      {"mixed", "\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", {"\xC3\xA9", "\xE4\xB8\x80", "\xF0\x9F\x98\x80"}},
  };
  const TextMeasurer m = canvas_fonts::unboundCanvasFontMeasurer();
  for (const Case& c : cases) {
    // The result must be the plain estimate for each of these ids, as no fonts are bound to this
    // measurer.
    for (const uint64_t font : {0u, 2u, 3u, 70u}) {
      float expected = 0;
      // Summed left to right in float, because the comparison below is exact and another order
      // could round differently.
      for (const auto& cp : c.split) expected += estimateTextAdvanceForBytes(font, cp, 12);
      // A context that points at an unrelated int: the unbound measurer must give the same result
      // whatever it is handed.
      int ignored = 0;
      EXPECT_EQ(m.measure(&ignored, font, c.text, 12), expected) << c.what << " font " << font;
      // The general entry point must pass the measurer's result through unchanged.
      EXPECT_EQ(measureTextWidthForFont(&m, font, c.text, 12), expected) << c.what << " font " << font;
    }
  }
  // Without advances the per-byte cache has nothing to offer.
  EXPECT_EQ(text_measure_cache::textRunAdvances(&m, 1, "abc", 12), nullptr);
}

// The bound measurer: a registered id measures the whole text with its face,
// any other id with the estimates; the advances put each code point's width
// at its first byte and 0 at the others, so they sum to the width.
TEST(RuntimeTextMeasurers, TheBoundMeasurerUsesTheRegisteredFaceAndItsAdvancesSumToTheWidth) {
  // The entry and the face at the same index belong together, and count says how many are in use.
  // Here id 64 is registered, while 1 and 65 are not.
  canvas_fonts::RuntimeCanvasFonts fonts;
  fonts.entries[0].fontId = 64;
  fonts.faces[0] = font_ttf::geist_regular;
  fonts.count = 1;
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> split;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"a stray continuation byte stands alone", "a\x80z", {"a", "\x80", "z"}},
      {"a cut three-byte sequence keeps the bytes present", "ok\xE2\x86", {"o", "k", "\xE2\x86"}},
      {"11111xxx stands alone", "\xF8x", {"\xF8", "x"}},
      {"mixed", "A\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80", {"A", "\xC3\xA9", "\xE4\xB8\x80", "\xF0\x9F\x98\x80"}},
  };
  for (const Case& c : cases) {
    for (const uint64_t font : {1u, 64u, 65u}) {
      const bool registered = font == 64;
      SCOPED_TRACE(std::string(c.what) + " font " + std::to_string(font));
      float expected = 0;
      std::vector<float> expectedAdvances;
      for (const auto& cp : c.split) {
        // The expected width of one piece comes from the face for id 64 and from the general
        // estimate for the other ids.
        const float w = registered ? text_metrics::estimateTextWidthForFace(font_ttf::geist_regular, cp, 12)
                                   : estimateTextAdvanceForBytes(font, cp, 12);
        expected += w;
        expectedAdvances.push_back(w);
        // Fills up the piece's remaining bytes with zeros. A two-byte character of width w gives
        // w, 0, and the cut sequence E2 86 does the same.
        expectedAdvances.insert(expectedAdvances.end(), cp.size() - 1, 0.0f);
      }
      const float width = canvas_fonts::RuntimeCanvasFonts::canvasFontMeasure(&fonts, font, c.text, 12);
      if (registered) {
        // Measuring the whole text with the face must equal the sum over its pieces, which the
        // next check compares.
        EXPECT_EQ(width, text_metrics::estimateTextWidthForFace(font_ttf::geist_regular, c.text, 12));
      }
      EXPECT_EQ(width, expected);
      // Filled with -1 beforehand, so a byte the call failed to write would show up in the
      // comparison.
      std::vector<float> advances(c.text.size(), -1.0f);
      ASSERT_TRUE(canvas_fonts::RuntimeCanvasFonts::canvasFontMeasureAdvances(&fonts, font, c.text,
                                                                              std::span<float>(advances), 12));
      EXPECT_EQ(advances, expectedAdvances);
      float sum = 0;
      // Adds the zeros as well, so the sum runs over bytes and still has to match the width
      // exactly.
      for (const float a : advances) sum += a;
      EXPECT_EQ(sum, width);
    }
  }
}

}  // namespace vorlin::test::text_measurers_test
