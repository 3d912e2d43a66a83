// Text widths and advances: the estimates over the built-in faces, the
// measurer's answers and when they are refused, and widths from a face's own
// metrics. FreeType reads the same fonts as the outside reader.
#include "vorlin/text/metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/freetype_face.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/utf8.hpp"

using namespace vorlin;
using text_metrics::estimateTextAdvanceForBytes;
using text_metrics::estimateTextWidthForFace;
using text_metrics::measureTextAdvance;
using text_metrics::measureTextWidthForFont;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A measurer that answers through a function and counts its calls.
struct FakeMeasurer {
  std::function<float(uint64_t, std::string_view, float)> answer;
  std::vector<std::string> asked;
  TextMeasurer measurer{this, &measure, nullptr};

  static float measure(void* self, uint64_t fontId, std::string_view text, float size) {
    auto* m = static_cast<FakeMeasurer*>(self);
    m->asked.emplace_back(text);
    return m->answer(fontId, text, size);
  }
};

std::string utf8Of(char32_t cp) {
  char bytes[4];
  return std::string(bytes, vorlin::utf8::encode(cp, bytes));
}

// The sum of the per-code-point estimates, split by hand.
float estimateSum(uint64_t fontId, const std::vector<std::string>& codePoints, float size) {
  float w = 0;
  for (const auto& cp : codePoints) w += estimateTextAdvanceForBytes(fontId, cp, size);
  return w;
}

}  // namespace

TEST(TextEstimates, FollowTheTablesRangesAndWeightFactors) {
  struct Case {
    const char* what;
    uint64_t fontId;
    std::string bytes;
    float size;
    float expected;
  };
  const Case cases[] = {
      {"A, bold", 4, "A", 10, 1.04f * (10 * 0.670f)},
      {"A, regular", 1, "A", 10, 10 * 0.670f},
      {"A, inherit", 0, "A", 10, 10 * 0.670f},
      {"A, medium", 3, "A", 10, 1.02f * (10 * 0.670f)},
      {"A, italic", 5, "A", 10, 10 * 0.670f},
      {"A, bold italic", 6, "A", 10, 1.04f * (10 * 0.670f)},
      {"A, registered", 64, "A", 10, 10 * 0.670f},
      {"space", 1, " ", 1, 0.250f},
      {"tilde", 1, "~", 1, 0.523f},
      {"e acute from the face", 1, "\xC3\xA9", 1, 0.567f},
      {"arrow from the face", 1, "\xE2\x86\x92", 1, 0.808f},
      {"CJK without a glyph", 1, "\xE4\xB8\x80", 1, 1.0f},
      {"box drawing without a glyph", 1, "\xE2\x94\x80", 1, 0.8f},
      {"emoji above the BMP", 1, "\xF0\x9F\x98\x80", 1, 1.0f},
      {"CJK extension B", 1, "\xF0\xA0\x80\x80", 1, 1.0f},
      {"Linear B, no glyph and no range", 1, "\xF0\x90\x80\x80", 1, 0.6f},
      {"bold CJK", 4, "\xE4\xB8\x80", 2, 1.04f * 2.0f},
      {"mono letter", 2, "A", 1, 0.6f},
      {"mono CJK", 2, "\xE4\xB8\x80", 10, 6.0f},
      {"mono invalid byte", 2, "\xFF", 10, 6.0f},
      {"lone 0xE9", 1, "\xE9", 1, 0.6f},
      {"line feed", 1, "\n", 1, 0.6f},
      {"delete", 1, "\x7F", 1, 0.6f},
      {"NUL", 1, std::string(1, '\0'), 1, 0.6f},
      {"two ASCII bytes", 1, "AB", 1, 0.6f},
      {"cut sequence", 1, "\xE2\x86", 1, 0.6f},
      {"bad continuation", 1, "\xC3\x28", 1, 0.6f},
      {"overlong", 1, "\xC0\xAF", 1, 0.6f},
      {"surrogate", 1, "\xED\xA0\x80", 1, 0.6f},
      {"above U+10FFFF", 1, "\xF4\x90\x80\x80", 1, 0.6f},
      {"stray continuation", 1, "\x80", 1, 0.6f},
      {"empty", 1, "", 10, 0.0f},
      {"empty mono", 2, "", 10, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimateTextAdvanceForBytes(c.fontId, c.bytes, c.size), c.expected) << c.what;
  }
  EXPECT_NEAR(estimateTextAdvanceForBytes(4, "A", 10), 6.968f, 1e-6f);
}

// Every printable ASCII byte and every BMP code point the sans face maps
// estimates at FreeType's advance of the same glyph.
TEST(TextEstimates, AgreeWithFreeTypeOnTheEmbeddedSansFace) {
  test::FreeTypeFace ft(font_ttf::geistRegularBytes());
  ASSERT_TRUE(ft.ready());
  const float upem = static_cast<float>(ft.face()->units_per_EM);
  ASSERT_EQ(upem, 1000.0f);
  const FT_UInt lastMetric = font_ttf::geist_regular.hmetric_count - 1u;
  size_t mapped = 0;
  for (char32_t cp = 0x20; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp > 0x7E && cp < 0xA0) continue;
    const FT_UInt g = FT_Get_Char_Index(ft.face(), cp);
    if (g == 0) continue;
    FT_Fixed units = 0;
    ASSERT_EQ(FT_Get_Advance(ft.face(), std::min(g, lastMetric), FT_LOAD_NO_SCALE, &units), 0);
    const float expected = 13.0f * (static_cast<float>(units) / upem);
    ASSERT_EQ(estimateTextAdvanceForBytes(1, utf8Of(cp), 13), expected) << "U+" << std::hex << uint32_t{cp};
    ++mapped;
  }
  EXPECT_GT(mapped, 600u);
}

TEST(TextWidth, TakesTheMeasurersAnswerOnlyWhenItIsUsable) {
  const std::string text = "Za\xC3\xA9\xE2\x86\x92\xE4\xB8\x80\xE9";
  const std::vector<std::string> split = {"Z", "a", "\xC3\xA9", "\xE2\x86\x92", "\xE4\xB8\x80", "\xE9"};
  const float estimated = estimateSum(4, split, 12);
  EXPECT_EQ(measureTextWidthForFont(nullptr, 4, text, 12), estimated);

  struct Case {
    float answer;
    float expected;
  };
  const Case cases[] = {{42.5f, 42.5f},    {0.0f, 0.0f},      {-1.0f, estimated}, {-0.0f, -0.0f},
                        {kNaN, estimated}, {kInf, estimated}, {-kInf, estimated}};
  for (const Case& c : cases) {
    FakeMeasurer m{[&](uint64_t fontId, std::string_view t, float size) {
      EXPECT_EQ(fontId, 4u);
      EXPECT_EQ(t, text);
      EXPECT_EQ(size, 12.0f);
      return c.answer;
    }};
    EXPECT_EQ(measureTextWidthForFont(&m.measurer, 4, text, 12), c.expected) << c.answer;
    EXPECT_EQ(m.asked.size(), 1u);
  }

  // Empty text is 0 without asking; a measurer without a measure callback
  // counts as none.
  FakeMeasurer never{[](uint64_t, std::string_view, float) { return 1.0f; }};
  EXPECT_EQ(measureTextWidthForFont(&never.measurer, 1, "", 12), 0.0f);
  EXPECT_TRUE(never.asked.empty());
  const TextMeasurer hollow{};
  EXPECT_EQ(measureTextWidthForFont(&hollow, 1, "Hi", 10), measureTextWidthForFont(nullptr, 1, "Hi", 10));
}

TEST(TextWidth, EstimatesSplitCodePointsByLeadByteAndCutAtTheEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> split;
  };
  const Case cases[] = {
      {"Hello", {"H", "e", "l", "l", "o"}},
      {"\x80\x80x", {"\x80", "\x80", "x"}},    // stray continuations stand alone
      {"ab\xE2\x86", {"a", "b", "\xE2\x86"}},  // a cut sequence at the end
      {"\xC3(x", {"\xC3(", "x"}},              // a bad continuation stays with its lead
      {"\xE9Zq", {"\xE9Zq"}},                  // a lone Latin-1 byte takes what it announces
      {"\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80", "!"}},
  };
  for (const Case& c : cases) {
    for (const uint64_t font : {1u, 2u, 3u}) {
      EXPECT_EQ(measureTextWidthForFont(nullptr, font, c.text, 11), estimateSum(font, c.split, 11))
          << testing::PrintToString(c.text) << " font " << font;
    }
  }
}

TEST(TextAdvance, IsTheRangesEstimateOrTheDifferenceOfTwoLineWidths) {
  // Without a measurer: the estimate of the range alone.
  EXPECT_EQ(measureTextAdvance(nullptr, 1, "xA\xC3\xA9", 0, 2, 4, 10), estimateTextAdvanceForBytes(1, "\xC3\xA9", 10));

  // A measurer with kerning: "AV" is 3 narrower than its letters.
  FakeMeasurer kerning{[](uint64_t, std::string_view t, float) {
    float w = 10.0f * static_cast<float>(t.size());
    if (t.find("AV") != std::string_view::npos) w -= 3;
    return w;
  }};
  struct Case {
    const char* what;
    size_t lineStart, rangeStart, rangeEnd;
    float expected;
  };
  const Case cases[] = {
      {"V after A", 0, 1, 2, 7.0f},
      {"A at the line start", 0, 0, 1, 10.0f},
      {"V on a line starting at V", 1, 1, 2, 10.0f},
      {"an empty range", 0, 1, 1, 0.0f},
      {"the end past the text", 0, 1, 99, 7.0f},
      {"the line start past the range start: the line starts there", 2, 1, 2, 10.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(measureTextAdvance(&kerning.measurer, 1, "AV", c.lineStart, c.rangeStart, c.rangeEnd, 10), c.expected)
        << c.what;
  }

  // Never negative, even when the longer prefix measures narrower.
  FakeMeasurer shrinking{[](uint64_t, std::string_view t, float) { return 100.0f - static_cast<float>(t.size()); }};
  EXPECT_EQ(measureTextAdvance(&shrinking.measurer, 1, "abc", 0, 1, 2, 10), 0.0f);

  // A prefix the measurer refuses is estimated in its place.
  FakeMeasurer refusing{[](uint64_t, std::string_view t, float) { return t.size() == 1 ? -1.0f : 30.0f; }};
  EXPECT_EQ(measureTextAdvance(&refusing.measurer, 1, "AB", 0, 1, 2, 10),
            30.0f - estimateTextAdvanceForBytes(1, "A", 10));
}

// The width from a face's own metrics, checked against FreeType on the mono
// face (a face the ASCII table knows nothing about).
TEST(FaceWidth, SumsTheFacesAdvancesWithTheDocumentedDefaults) {
  const font_ttf::Face& mono = font_ttf::geist_mono;
  test::FreeTypeFace ft(font_ttf::geistMonoBytes());
  ASSERT_TRUE(ft.ready());
  const float upem = static_cast<float>(ft.face()->units_per_EM);
  const FT_UInt lastMetric = mono.hmetric_count - 1u;
  const auto ftEm = [&](FT_UInt g) {
    FT_Fixed units = 0;
    EXPECT_EQ(FT_Get_Advance(ft.face(), std::min(g, lastMetric), FT_LOAD_NO_SCALE, &units), 0);
    return static_cast<float>(units) / upem;
  };
  const float defaultEm = ftEm(0);

  std::string ascii;
  float expected = 0;
  for (char c = 0x20; c <= 0x7E; ++c) {
    ascii.push_back(c);
    const FT_UInt g = FT_Get_Char_Index(ft.face(), static_cast<FT_ULong>(c));
    expected += (g != 0 ? ftEm(g) : defaultEm) * 14.0f;
  }
  EXPECT_EQ(estimateTextWidthForFace(mono, ascii, 14), expected);

  struct Case {
    const char* what;
    std::string text;
    float em;  // NaN: FreeType's advance of the code point's glyph
    char32_t cp;
  };
  const Case cases[] = {
      {"e acute", "\xC3\xA9", kNaN, 0xE9},
      {"a control byte", "\t", defaultEm, 0},
      {"a lone 0xE9", "\xE9", defaultEm, 0},
      {"a stray continuation", "\x80", defaultEm, 0},
      {"a cut sequence", "\xE2\x86", defaultEm, 0},
      {"a surrogate", "\xED\xA0\x80", defaultEm, 0},
      {"an emoji above the BMP", "\xF0\x9F\x98\x80", 1.0f, 0},
      {"CJK", "\xE4\xB8\x80", FT_Get_Char_Index(ft.face(), 0x4E00) ? kNaN : 1.0f, 0x4E00},
      {"a braille pattern", "\xE2\xA0\x81", FT_Get_Char_Index(ft.face(), 0x2801) ? kNaN : 0.8f, 0x2801},
      {"Linear B", "\xF0\x90\x80\x80", defaultEm, 0},
  };
  for (const Case& c : cases) {
    const float em = std::isnan(c.em) ? ftEm(FT_Get_Char_Index(ft.face(), c.cp)) : c.em;
    EXPECT_EQ(estimateTextWidthForFace(mono, c.text, 10), em * 10) << c.what;
  }

  // Over the embedded sans face the ASCII widths are exactly the estimates'.
  const std::string words = "The quick brown fox jumps over the lazy dog 0123456789!";
  EXPECT_EQ(estimateTextWidthForFace(font_ttf::geist_regular, words, 13),
            measureTextWidthForFont(nullptr, 1, words, 13));
  EXPECT_EQ(estimateTextWidthForFace(mono, "", 13), 0.0f);
}

// Faces whose metrics do not hold what is asked give 0 for it, never a read
// outside their bytes.
TEST(FaceWidth, ShortOrBrokenMetricsGiveZeroAdvances) {
  const font_ttf::Face good = font_ttf::geist_regular;
  const float aEm = 670.0f / 1000.0f;
  struct Case {
    const char* what;
    std::function<void(font_ttf::Face&)> damage;
    float expectedA;    // the width of "A" at size 1
    float expectedTab;  // of a tab, which takes glyph 0's advance
  };
  const float glyph0 = estimateTextWidthForFace(good, "\t", 1);
  const Case cases[] = {
      {"intact", [](font_ttf::Face&) {}, aEm, glyph0},
      {"no long metrics", [](font_ttf::Face& f) { f.hmetric_count = 0; }, 0, 0},
      {"an empty hmtx", [](font_ttf::Face& f) { f.hmtx_length = 0; }, 0, 0},
      {"hmtx past the bytes", [](font_ttf::Face& f) { f.hmtx_offset = f.data.size() - 1; }, 0, 0},
      {"hmtx far past the bytes", [](font_ttf::Face& f) { f.hmtx_offset = UINT64_MAX - 2; }, 0, 0},
      {"bytes cut before hmtx", [](font_ttf::Face& f) { f.data = f.data.first(f.hmtx_offset); }, 0, 0},
      {"zero units per em", [](font_ttf::Face& f) { f.units_per_em = 0; }, 0, 0},
      {"NaN units per em", [](font_ttf::Face& f) { f.units_per_em = kNaN; }, 0, 0},
  };
  for (const Case& c : cases) {
    font_ttf::Face f = good;
    c.damage(f);
    EXPECT_EQ(estimateTextWidthForFace(f, "A", 1), c.expectedA) << c.what;
    EXPECT_EQ(estimateTextWidthForFace(f, "\t", 1), c.expectedTab) << c.what;
  }
  EXPECT_GT(glyph0, 0.0f);
}
