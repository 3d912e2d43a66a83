// The host's text measuring, the macOS platform's services over it and the
// headless platform's use of the same services. FreeType reads the built-in
// faces as the outside reader of the advances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "host/vorlin_appkit.h"
#include "support/freetype_face.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"

using namespace vorlin;
namespace macos = vorlin::platform::macos::root;
using platform::null_platform::NullPlatform;

namespace {

// Serves both as a hostile size and as the answer when FreeType gives no advance. NaN equals
// nothing, itself included, so a failed lookup can never pass the exact comparisons below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// FreeType's advance of a code point's glyph (glyph 0 when it has none) at
// a size, in points, rounded to f32 once.
struct FaceAdvances {
  test::FreeTypeFace ft;
  explicit FaceAdvances(std::span<const uint8_t> bytes) : ft(bytes) {}
  float of(char32_t cp, double size) const {
    // Code points above 0xFFFF are not looked up even if the face maps them, so 0x1F600 is
    // expected at glyph 0's advance.
    FT_UInt g = cp <= 0xFFFF ? FT_Get_Char_Index(ft.face(), cp) : 0;
    // The horizontal metrics table holds full entries only for this many glyphs, and later glyphs
    // share the last advance. With 3 entries, glyph 7 is read as glyph 2. The table pointer is
    // used unchecked, so call this only after ready() has been asserted.
    const FT_UInt lastMetric = static_cast<FT_UInt>(
        reinterpret_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft.face(), FT_SFNT_HHEA))->number_Of_HMetrics - 1);
    FT_Fixed units = 0;
    // Unscaled loading returns font units, free of hinting and of rounding to pixels.
    if (FT_Get_Advance(ft.face(), std::min(g, lastMetric), FT_LOAD_NO_SCALE, &units) != 0) return kNaN;
    // The product and quotient stay in double, so the cast is the single rounding. 600 units of a
    // 1000-unit em at 13.5 give 8.1 before it.
    return static_cast<float>(static_cast<double>(units) * size / ft.face()->units_per_EM);
  }
};

struct CodePoint {
  std::string bytes;
  char32_t cp;
};

double hostWidth(uint64_t font, std::string_view text, double size) {
  return vorlin_appkit_measure_text(font, text.data(), text.size(), size);
}

}  // namespace

TEST(HostTextMeasure, EachCodePointTakesItsGlyphsAdvanceOnItsFirstByte) {
  const FaceAdvances sans(font_ttf::geistRegularBytes());
  const FaceAdvances mono(font_ttf::geistMonoBytes());
  ASSERT_TRUE(sans.ft.ready() && mono.ft.ready());
  // One to four byte sequences are mixed so that continuation bytes of every count occur: eight
  // code points, 16 bytes.
  const std::vector<CodePoint> text = {
      {"W", U'W'},
      {"i", U'i'},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x86\x92", 0x2192},
      {"\xE4\xB8\x80", 0x4E00},       // no glyph in either face: glyph 0
      {"\xF0\x9F\x98\x80", 0x1F600},  // above the BMP: glyph 0
      {"\r", U'\r'},
      {" ", U' '},
  };
  std::string joined;
  for (const auto& c : text) joined += c.bytes;

  // Medium and bold have no Geist face here: the system's (fontconfig), as
  // fc-match names them.
  const auto systemFace = [](const char* pattern) {
    std::string path;
    // The format string has no newline, so the output is usable as a path unchanged. If popen
    // fails, the path stays empty, the open below fails and the caller gets an empty vector.
    if (FILE* p = popen((std::string("fc-match -f '%{file}' '") + pattern + "'").c_str(), "r")) {
      char buf[512];
      while (size_t n = fread(buf, 1, sizeof buf, p)) path.append(buf, n);
      pclose(p);
    }
    std::vector<uint8_t> bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
      uint8_t buf[65536];
      while (size_t n = fread(buf, 1, sizeof buf, f)) bytes.insert(bytes.end(), buf, buf + n);
      fclose(f);
    }
    return bytes;
  };
  // FaceAdvances is given a span, which owns nothing, so the bytes are kept in named vectors that
  // outlive the faces.
  const std::vector<uint8_t> mediumBytes = systemFace("sans-serif:medium");
  const std::vector<uint8_t> boldBytes = systemFace("sans-serif:bold");
  const std::vector<uint8_t> boldItalicBytes = systemFace("sans-serif:bold:italic");
  const FaceAdvances medium(mediumBytes), bold(boldBytes), boldItalic(boldItalicBytes);
  ASSERT_TRUE(medium.ft.ready() && bold.ft.ready() && boldItalic.ft.ready());

  struct Case {
    uint64_t fontId;
    const FaceAdvances* face;
  };
  // Ids 0, 5, 7, 64 and 100 are all expected to measure with the same face as id 1.
  const Case cases[] = {{0, &sans}, {1, &sans},       {2, &mono}, {3, &medium}, {4, &bold},
                        {5, &sans}, {6, &boldItalic}, {7, &sans}, {64, &sans},  {100, &sans}};
  for (const Case& c : cases) {
    // No expected entry is -7, so a slot the host leaves unwritten shows up in the comparison.
    std::vector<float> out(joined.size(), -7.0f);
    ASSERT_EQ(vorlin_appkit_measure_text_advances(c.fontId, joined.data(), joined.size(), out.data(), 13.5), 1u);
    std::vector<float> expected;
    // Kept in float and added in text order, because a double sum or another order could round
    // differently and break the exact width check.
    float sum = 0;
    for (const auto& cp : text) {
      const float a = c.face->of(cp.cp, 13.5);
      expected.push_back(a);
      // Continuation bytes get zero: the two bytes of U+00E9 expect its advance, then 0.
      for (size_t k = 1; k < cp.bytes.size(); ++k) expected.push_back(0);
      sum += a;
    }
    EXPECT_EQ(out, expected) << "font " << c.fontId;
    // The width is exactly the f32 sum of the advances in byte order.
    EXPECT_EQ(hostWidth(c.fontId, joined, 13.5), static_cast<double>(sum)) << "font " << c.fontId;
  }
  // Mono really is fixed width, sans is not.
  EXPECT_EQ(hostWidth(2, "W", 10), hostWidth(2, "i", 10));
  EXPECT_NE(hostWidth(1, "W", 10), hostWidth(1, "i", 10));
}

TEST(HostTextMeasure, RefusesWhatItCannotMeasureAndMeasuresSmallSizesAtOne) {
  float out[8] = {};
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The first row starts with a valid letter, so one bad byte must refuse the whole text, not only
  // the part after it.
  const Case invalid[] = {{"a lone 0xE9", "a\xE9"},
                          {"a cut sequence", "\xE2\x86"},
                          {"an overlong form", "\xC0\xAF"},
                          {"a surrogate", "\xED\xA0\x80"},
                          {"above U+10FFFF", "\xF4\x90\x80\x80"}};
  for (const Case& c : invalid) {
    // A refusal is -1, which keeps it apart from the 0 that empty or null text measures.
    EXPECT_EQ(hostWidth(1, c.bytes, 12), -1.0) << c.what;
    EXPECT_EQ(vorlin_appkit_measure_text_advances(1, c.bytes.data(), c.bytes.size(), out, 12), 0u) << c.what;
  }
  EXPECT_EQ(vorlin_appkit_measure_text(1, nullptr, 5, 12), 0.0);
  EXPECT_EQ(vorlin_appkit_measure_text(1, "abc", 0, 12), 0.0);
  EXPECT_EQ(vorlin_appkit_measure_text_advances(1, "abc", 0, out, 12), 0u);
  EXPECT_EQ(vorlin_appkit_measure_text_advances(1, nullptr, 3, out, 12), 0u);
  EXPECT_EQ(vorlin_appkit_measure_text_advances(1, "abc", 3, nullptr, 12), 0u);

  const double atOne = hostWidth(1, "Hello", 1);
  EXPECT_GT(atOne, 0);
  // Sizes below one, NaN and negative infinity must all give exactly the width at size 1.
  for (const double size : {0.5, 0.0, -3.0, static_cast<double>(kNaN), -static_cast<double>(INFINITY)}) {
    EXPECT_EQ(hostWidth(1, "Hello", size), atOne) << size;
  }
  EXPECT_EQ(hostWidth(1, "Hello", 2), static_cast<double>(vorlin_appkit_measure_text(1, "Hello", 5, 2)));
}

TEST(PlatformTextServices, WrapTheHostWithTheSlotContract) {
  using platform::text_services::measureText;
  using platform::text_services::measureTextAdvances;
  // The -1 fill lets the checks below see whether a call that should write nothing touched the
  // buffer.
  std::vector<float> out(16, -1.0f);
  // Empty text: true at once, nothing written.
  EXPECT_TRUE(measureTextAdvances(nullptr, 1, "", std::span<float>(out.data(), 0), 12));
  EXPECT_EQ(out[0], -1.0f);
  // Too little room: false before the host is asked.
  EXPECT_FALSE(measureTextAdvances(nullptr, 1, "abc", std::span<float>(out.data(), 2), 12));
  EXPECT_EQ(out[0], -1.0f);
  // There is room for the one byte here, so the false comes from the text not being UTF-8, not
  // from the length check.
  EXPECT_FALSE(measureTextAdvances(nullptr, 1, "\xE9", std::span<float>(out), 12));
  ASSERT_TRUE(measureTextAdvances(nullptr, 1, "a\xC3\xA9", std::span<float>(out), 12));
  // Slot 0 holds the letter, slot 1 the two-byte character and slot 2 its zero. Added in that
  // order, the floats match the width exactly.
  EXPECT_EQ(out[0] + out[1] + out[2], measureText(nullptr, 1, "a\xC3\xA9", 12));
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(measureText(nullptr, 1, "", 12), 0.0f);
  EXPECT_EQ(measureText(nullptr, 1, "\xE9", 12), -1.0f);
  EXPECT_EQ(measureText(nullptr, 1, "x", 0.25f), measureText(nullptr, 1, "x", 1));
  EXPECT_EQ(measureText(nullptr, 1, "x", kNaN), measureText(nullptr, 1, "x", 1));
}

// Both platforms fill their measuring slots with the very same functions,
// so a replay on the headless platform measures as the recorded run did.
TEST(PlatformTextServices, TheHeadlessPlatformMeasuresWithTheMacOSPlatformsFunctions) {
  void* host = test::createHost();
  ASSERT_NE(host, nullptr);
  auto record = macos::create(host, "App", "");
  ASSERT_TRUE(record);
  const Platform mac = macos::platform(*record);
  NullPlatform* headless = NullPlatform::create({});
  ASSERT_NE(headless, nullptr);
  const Platform null = headless->platform();

  EXPECT_NE(mac.services.measureText, nullptr);
  EXPECT_EQ(mac.services.measureText, null.services.measureText);
  EXPECT_EQ(mac.services.measureTextAdvances, null.services.measureTextAdvances);
  const std::string text = "Grüße → 世界 ☃";
  // The advances need one float per byte, not per character. The text is 22 bytes in UTF-8, so 64
  // leaves room.
  float a[64], b[64];
  for (const uint64_t font : {1u, 2u, 4u}) {
    const float wm = mac.services.measureText(mac.services.context, font, text, 15);
    const float wn = null.services.measureText(null.services.context, font, text, 15);
    EXPECT_EQ(wm, wn);
    // The slot returns float while the host returns double, so the host's width is narrowed before
    // comparing.
    EXPECT_EQ(wm, static_cast<float>(hostWidth(font, text, 15)));
    ASSERT_TRUE(mac.services.measureTextAdvances(mac.services.context, font, text, std::span<float>(a), 15));
    ASSERT_TRUE(null.services.measureTextAdvances(null.services.context, font, text, std::span<float>(b), 15));
    // Compares just the 22 entries written, since the rest of both arrays is uninitialised.
    EXPECT_TRUE(std::equal(a, a + text.size(), b));
  }
  NullPlatform::destroy(headless);
  macos::MacPlatform::destroy(*record);
}
