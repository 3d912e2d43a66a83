// Declared fonts: the checks in their order, the diagnosis of faces the
// reader refuses, the platform's answers (registration, refusals, none), the
// registry's limits and what a registration changes for measuring, each
// refusal's warning line byte for byte, and the first frame that registers.
#include "vorlin/app/fonts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/harness.hpp"
#include "support/ttf_builder.hpp"
#include "vorlin/runtime/canvas_fonts.hpp"
#include "vorlin/text/measure_cache.hpp"

namespace vorlin::test::ui_app_fonts {
namespace {

using platform::null_platform::NullPlatform;
using runtime::ui_app::DeclaredFont;
using runtime::ui_app::diagnoseUnparsableFont;
using runtime::ui_app::fontRefusalMessage;
using runtime::ui_app::registerDeclaredFonts;
using windows_harness::Headless;
using E = ErrorName;
constexpr ErrorName kFontsTestOk = static_cast<ErrorName>(0);

// A face the reader accepts: 'A'..'C' with advances 610, 620, 630 of 1000.
std::vector<uint8_t> fontsTestFace() { return buildTtf(TtfPlan{}); }

std::vector<uint8_t> fontsTestFaceWith(void (*change)(TtfPlan&)) {
  TtfPlan plan;
  change(plan);
  return buildTtf(plan);
}

std::vector<uint8_t> fontsTestMagic(std::string_view magic) {
  auto b = fontsTestFace();
  std::memcpy(b.data(), magic.data(), 4);
  return b;
}

std::string fontsTestBytesText(std::span<const uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

constexpr std::string_view kPrefix = "warning(omber_ui_app): ";

// A headless runtime with the font and measuring slots the case wants.
NullPlatform::Config fontsTestConfig(NullPlatform::FontSlots slots, bool measures,
                                     ErrorName failure = E::UnsupportedService) {
  NullPlatform::Config c;
  c.fontSlots = slots;
  c.measuresText = measures;
  c.fontFailure = failure;
  return c;
}

// Registers and answers the error (0 for success) and what went to
// standard error.
struct FontsTestRun {
  ErrorName error = kFontsTestOk;
  std::string err;
};
FontsTestRun fontsTestRegister(Headless& h, const std::vector<DeclaredFont>& fonts) {
  testing::internal::CaptureStderr();
  const Status s = registerDeclaredFonts(fonts, *h.rt);
  FontsTestRun r{s ? kFontsTestOk : s.error(), testing::internal::GetCapturedStderr()};
  return r;
}

}  // namespace

TEST(DeclaredFontDiagnosis, EachReasonInItsOrder) {
  const auto face = fontsTestFace();
  // Seven tables, the first record's range pushed past the end.
  auto pastEnd = face;
  putU32BE(pastEnd, 12 + 12, static_cast<uint32_t>(face.size()));
  // The file ends inside the first table record.
  std::vector<uint8_t> shortDirectory(face.begin(), face.begin() + 12 + 10);
  // Two 'maxp' records: the reader takes the later 1.0 one, the maxima come
  // from the first, a 0.5 one (the diagnosis sees the face parse).
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    std::string_view reason;
  };
  const std::vector<Case> cases = {
      {"parses", face, "not a parseable TrueType face"},
      {"11 bytes", std::vector<uint8_t>(face.begin(), face.begin() + 11),
       "file is truncated before the TrueType table directory (fewer than 12 bytes)"},
      {"OTTO with every table", fontsTestMagic("OTTO"),
       "font carries CFF/PostScript outlines ('OTTO'); only TrueType 'glyf' outlines are supported - use a "
       "TrueType build of the family"},
      {"wOFF", fontsTestMagic("wOFF"), "font is WOFF/WOFF2-compressed; decompress to a raw .ttf before registering"},
      {"wOF2 with a valid directory", fontsTestMagic("wOF2"),
       "font is WOFF/WOFF2-compressed; decompress to a raw .ttf before registering"},
      {"ttcf", fontsTestMagic("ttcf"), "font is a TrueType collection (.ttc); extract the single face to register"},
      {"directory cut", shortDirectory, "table directory is truncated (a table record runs past the end of the file)"},
      {"range past the end", pastEnd, "a table's declared range runs past the end of the file (truncated download?)"},
      {"no tables",
       fontsTestFaceWith([](TtfPlan& p) { p.omit = {"head", "maxp", "cmap", "loca", "glyf", "hmtx", "hhea"}; }),
       "missing required table 'head' (font header)"},
      {"no head", fontsTestFaceWith([](TtfPlan& p) { p.omit = {"head"}; }),
       "missing required table 'head' (font header)"},
      {"no maxp", fontsTestFaceWith([](TtfPlan& p) { p.omit = {"maxp"}; }),
       "missing required table 'maxp' (glyph counts)"},
      {"no cmap", fontsTestFaceWith([](TtfPlan& p) { p.omit = {"cmap"}; }),
       "missing required table 'cmap' (codepoint mapping)"},
      {"no hhea nor cmap", fontsTestFaceWith([](TtfPlan& p) {
         p.omit = {"hhea", "cmap"};
       }),
       "missing required table 'cmap' (codepoint mapping)"},
      {"no loca", fontsTestFaceWith([](TtfPlan& p) { p.omit = {"loca"}; }),
       "missing required table 'loca' (glyph offsets); CFF-only or bitmap fonts are not supported"},
      {"no glyf", fontsTestFaceWith([](TtfPlan& p) { p.omit = {"glyf"}; }),
       "missing required table 'glyf' (TrueType outlines); CFF-only or bitmap fonts are not supported"},
      {"no hmtx", fontsTestFaceWith([](TtfPlan& p) { p.omit = {"hmtx"}; }),
       "missing required table 'hmtx' (horizontal advances)"},
      {"no hhea", fontsTestFaceWith([](TtfPlan& p) { p.omit = {"hhea"}; }),
       "missing required table 'hhea' (horizontal header)"},
      {"maxp 0.5", fontsTestFaceWith([](TtfPlan& p) { p.maxpVersion = 0x00005000; }),
       "'maxp' table is not the version-1.0 form TrueType 'glyf' outlines require (or is truncated), so the font's "
       "glyph maxima cannot be validated"},
      {"1025 points", fontsTestFaceWith([](TtfPlan& p) { p.maxima[0] = 1025; }),
       "font declares glyph outlines denser than the renderer's budgets (1024 points / 128 contours per simple "
       "glyph, 1024 points / 128 contours per flattened composite, composites 4 deep of 8 components); past-budget "
       "glyphs would render as block fallbacks, so registration refuses the face"},
      {"5 deep", fontsTestFaceWith([](TtfPlan& p) { p.maxima[5] = 5; }),
       "font declares glyph outlines denser than the renderer's budgets (1024 points / 128 contours per simple "
       "glyph, 1024 points / 128 contours per flattened composite, composites 4 deep of 8 components); past-budget "
       "glyphs would render as block fallbacks, so registration refuses the face"},
      {"zero units per em", fontsTestFaceWith([](TtfPlan& p) { p.unitsPerEm = 0; }),
       "font tables are present but malformed: needs a nonzero units-per-em, at least one horizontal metric, and a "
       "Unicode format-4 'cmap' subtable"},
      {"only a format-12 map", fontsTestFaceWith([](TtfPlan& p) {
         p.cmaps = {{3, 10, cmapFormat12({{0x41, 0x43, 1}})}};
       }),
       "font tables are present but malformed: needs a nonzero units-per-em, at least one horizontal metric, and a "
       "Unicode format-4 'cmap' subtable"},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnoseUnparsableFont(c.bytes), c.reason) << c.what;
}

TEST(DeclaredFontDiagnosis, EveryCutOfAFaceIsExplainedWithoutReadingPastIt) {
  const auto face = fontsTestFace();
  for (size_t n = 0; n < face.size(); ++n) {
    const std::vector<uint8_t> cut(face.begin(), face.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(diagnoseUnparsableFont(cut).empty()) << n;
  }
}

TEST(DeclaredFontMessages, EachRefusalReadsExactly) {
  const auto face = fontsTestFace();
  auto dense = fontsTestFaceWith([](TtfPlan& p) {
    p.maxima[0] = 2000;
    p.maxima[1] = 300;
    p.maxima[2] = 3000;
    p.maxima[3] = 400;
    p.maxima[4] = 9;
    p.maxima[5] = 7;
  });
  const std::vector<uint8_t> big(25165825, 0);
  struct Case {
    DeclaredFont font;
    ErrorName error;
    std::string_view text;
  };
  const Case cases[] = {
      {{0, "", face},
       E::InvalidFontId,
       R"(font "" failed to register: font id 0 is the "inherit run font" sentinel; choose an id at or above 64 )"
       "(canvas.min_registered_font_id)"},
      {{63, "A.ttf", face},
       E::ReservedFontId,
       R"(font "A.ttf" (id 63) failed to register: ids below 64 are reserved for built-in faces; choose an id at or )"
       "above 64 (canvas.min_registered_font_id)"},
      {{64, "Big.ttf", big},
       E::FontTooLarge,
       R"(font "Big.ttf" (id 64) failed to register: the file is 25165825 bytes but the per-font budget is )"
       "25165824 bytes (canvas_limits.max_registered_canvas_font_bytes)"},
      {{64, "Twice.ttf", face},
       E::FontIdInUse,
       R"(font "Twice.ttf" (id 64) failed to register: that id already holds a registered face, and registered ids )"
       "are permanent (atlas caches key glyphs by font id) \u2014 give each face its own id"},
      {{72, "Ninth.ttf", face},
       E::FontRegistryFull,
       R"(font "Ninth.ttf" (id 72) failed to register: all 8 registered-font slots are in use )"
       "(canvas_limits.max_registered_canvas_fonts)"},
      {{65, "Cut.ttf", std::span(face).first(11)},
       E::FontParseFailed,
       R"(font "Cut.ttf" (id 65) failed to register: file is truncated before the TrueType table directory )"
       "(fewer than 12 bytes)"},
      {{66, "Dense.ttf", dense},
       E::FontExceedsGlyphBudgets,
       R"(font "Dense.ttf" (id 66) failed to register: its 'maxp' declares glyphs up to 2000 points / 300 )"
       "contours, flattened composites up to 3000 points / 400 contours, with composites 7 deep of 9 components, "
       "beyond the outline budgets (1024 points, 128 contours, 1024 composite points, 128 composite contours, 4 "
       "deep, 8 components \u2014 canvas.font_ttf); past-budget glyphs would render as block fallbacks, so "
       "registration refuses the face whole"},
      {{66, "Dense.ttf", std::span(face).first(40)},
       E::FontExceedsGlyphBudgets,
       R"(font "Dense.ttf" (id 66) failed to register: it declares glyph outlines denser than the renderer's )"
       "budgets (1024 points / 128 contours per glyph \u2014 canvas.font_ttf), so its densest glyphs could not "
       "render as outlines"},
      {{67, "Host.ttf", face},
       E::FontHostRegistrationUnsupported,
       R"(font "Host.ttf" (id 67) failed to register: this platform measures and draws text host-side but cannot )"
       "learn app fonts, so the face could not be honored pixel-honestly"},
      {{18446744073709551615u, "Mem.ttf", face},
       E::OutOfMemory,
       R"(font "Mem.ttf" (id 18446744073709551615) failed to register: OutOfMemory)"},
      {{70, "Host.ttf", face},
       E::InvalidGpuSurfaceFont,
       R"(font "Host.ttf" (id 70) failed to register: InvalidGpuSurfaceFont)"},
  };
  for (const Case& c : cases) {
    char out[2048];
    const size_t n = fontRefusalMessage(out, c.font, c.error);
    EXPECT_EQ(std::string_view(out, n), c.text) << errorNameText(c.error);
  }
  // A buffer too small cuts the message instead of overrunning it.
  char small[10];
  EXPECT_EQ(std::string_view(small, fontRefusalMessage(small, cases[1].font, E::ReservedFontId)), "font \"A.tt");
}

TEST(DeclaredFonts, ChecksRunInOrderAndRefusalsWarnOnce) {
  const auto face = fontsTestFace();
  Headless h(fontsTestConfig(NullPlatform::FontSlots::none, false));
  struct Case {
    DeclaredFont font;
    ErrorName error;
  };
  // Each refused by the first check that applies: id 0 before the size, a
  // reserved id before the size, the size before the id in use.
  const std::vector<uint8_t> big(25165825, 0);
  ASSERT_EQ(fontsTestRegister(h, {{64, "First.ttf", face}}).error, kFontsTestOk);
  const Case cases[] = {
      {{0, "", big}, E::InvalidFontId},
      {{1, "One.ttf", big}, E::ReservedFontId},
      {{63, "Edge.ttf", face}, E::ReservedFontId},
      {{64, "Big.ttf", big}, E::FontTooLarge},
      {{64, "Again.ttf", std::span(face).first(3)}, E::FontIdInUse},
      {{65, "Cut.ttf", std::span(face).first(3)}, E::FontParseFailed},
      {{65, "Empty.ttf", {}}, E::FontParseFailed},
  };
  for (const Case& c : cases) {
    const FontsTestRun r = fontsTestRegister(h, {c.font});
    EXPECT_EQ(r.error, c.error) << c.font.fileName;
    char text[2048];
    const std::string want = std::string(kPrefix) + std::string(text, fontRefusalMessage(text, c.font, c.error)) + "\n";
    EXPECT_EQ(r.err, want);
  }
  EXPECT_EQ(h.rt->canvasFonts.count, 1u);
}

TEST(DeclaredFonts, EightFillTheRegistryAndIdsStayTaken) {
  const auto face = fontsTestFace();
  Headless h(fontsTestConfig(NullPlatform::FontSlots::none, false));
  std::vector<DeclaredFont> eight;
  for (uint64_t id = 64; id < 72; ++id) eight.push_back({id, "F.ttf", face});
  const FontsTestRun filled = fontsTestRegister(h, eight);
  EXPECT_EQ(filled.error, kFontsTestOk);
  EXPECT_EQ(filled.err, "");
  EXPECT_EQ(h.rt->canvasFonts.count, 8u);
  // A ninth new id finds the registry full; a repeated id is in use first.
  const FontsTestRun ninth = fontsTestRegister(h, {{72, "N.ttf", face}});
  EXPECT_EQ(ninth.error, E::FontRegistryFull);
  EXPECT_NE(ninth.err.find("all 8 registered-font slots"), std::string::npos) << ninth.err;
  EXPECT_EQ(fontsTestRegister(h, {{64, "N.ttf", face}}).error, E::FontIdInUse);
  EXPECT_EQ(h.rt->canvasFonts.count, 8u);
}

TEST(DeclaredFonts, AFaceOfExactlyTheBudgetRegisters) {
  auto face = fontsTestFace();
  face.resize(25165824, 0);
  Headless h(fontsTestConfig(NullPlatform::FontSlots::none, false));
  EXPECT_EQ(fontsTestRegister(h, {{64, "Padded.ttf", face}}).error, kFontsTestOk);
  EXPECT_EQ(h.rt->canvasFonts.entries[0].length, 25165824u);
}

TEST(DeclaredFonts, OutlineBudgetsAreLimitsNotThresholds) {
  // Points, contours, composite points, composite contours, component
  // elements, component depth: at the budget a face registers, one above it
  // is refused with the density reason.
  const uint16_t budgets[6] = {1024, 128, 1024, 128, 8, 4};
  TtfPlan atLimit;
  std::copy(std::begin(budgets), std::end(budgets), atLimit.maxima);
  Headless h(fontsTestConfig(NullPlatform::FontSlots::none, false));
  const auto limitFace = buildTtf(atLimit);
  EXPECT_EQ(fontsTestRegister(h, {{64, "Limit.ttf", limitFace}}).error, kFontsTestOk);
  for (size_t i = 0; i < 6; ++i) {
    TtfPlan over = atLimit;
    ++over.maxima[i];
    const auto face = buildTtf(over);
    const FontsTestRun r = fontsTestRegister(h, {{65, "Over.ttf", face}});
    EXPECT_EQ(r.error, E::FontParseFailed) << i;
    EXPECT_NE(r.err.find("denser than the renderer's budgets"), std::string::npos) << i << r.err;
  }
  EXPECT_EQ(h.rt->canvasFonts.count, 1u);
}

TEST(DeclaredFonts, WithoutHostFontsOrMeasuringTheRuntimeMeasuresItself) {
  const auto face = fontsTestFace();
  Headless h(fontsTestConfig(NullPlatform::FontSlots::none, false));
  ASSERT_EQ(runtime::ui_app::currentTextMeasurer(*h.rt), nullptr);
  const uint64_t generation = text_measure_cache::text_measure_generation.load();
  // The second face fails: the first stays, bound and counted.
  const FontsTestRun r = fontsTestRegister(h, {{64, "Good.ttf", face}, {65, "Bad.ttf", std::span(face).first(20)}});
  EXPECT_EQ(r.error, E::FontParseFailed);
  EXPECT_EQ(r.err, std::string(kPrefix) +
                       R"(font "Bad.ttf" (id 65) failed to register: table directory is truncated (a table record )"
                       "runs past the end of the file)\n");
  const auto& fonts = h.rt->canvasFonts;
  ASSERT_EQ(fonts.count, 1u);
  EXPECT_EQ(fonts.entries[0].fontId, 64u);
  EXPECT_EQ(fonts.entries[0].token, 0u);
  EXPECT_EQ(fontsTestBytesText({fonts.entries[0].bytes, fonts.entries[0].length}), fontsTestBytesText(face));
  EXPECT_NE(static_cast<const void*>(fonts.entries[0].bytes), static_cast<const void*>(face.data()));
  EXPECT_EQ(runtime::ui_app::registeredFontGeneration(*h.rt), 1u);
  EXPECT_EQ(text_measure_cache::text_measure_generation.load(), generation + 1);
  // The runtime's measurer is the one in use, with the face's advances.
  const TextMeasurer* m = runtime::ui_app::currentTextMeasurer(*h.rt);
  ASSERT_EQ(m, &h.rt->canvasFontMeasurer);
  EXPECT_FLOAT_EQ(m->measure(m->userData, 64, "ABC", 10), (610 + 620 + 630) * 10 / 1000.0f);
  float advances[4] = {};
  ASSERT_TRUE(m->measureAdvances(m->userData, 64,
                                 "A\xC3\xA9"
                                 "C",
                                 std::span<float>(advances), 10));
  EXPECT_FLOAT_EQ(advances[0], 6.1f);
  EXPECT_FLOAT_EQ(advances[1], 5.0f);  // no glyph: glyph 0's advance
  EXPECT_EQ(advances[2], 0.0f);
  EXPECT_FLOAT_EQ(advances[3], 6.3f);
  // Other ids keep the estimates, advances included.
  ASSERT_TRUE(m->measureAdvances(m->userData, 1, "ABC", std::span<float>(advances), 10));
  EXPECT_EQ(advances[0], text_metrics::estimateTextAdvanceForBytes(1, "A", 10));
  EXPECT_EQ(advances[2], text_metrics::estimateTextAdvanceForBytes(1, "C", 10));
  EXPECT_FLOAT_EQ(m->measure(m->userData, 1, "ABC", 10), text_metrics::measureTextWidthForFont(nullptr, 1, "ABC", 10));
}

TEST(DeclaredFonts, ThePlatformsAnswersDecide) {
  const auto face = fontsTestFace();
  using S = NullPlatform::FontSlots;
  struct Case {
    std::string what;
    NullPlatform::Config config;
    ErrorName error;
    std::string_view reason;  // empty: registered
  };
  const std::string_view unsupported =
      "this platform measures and draws text host-side but cannot learn app fonts, so the face could not be "
      "honored pixel-honestly";
  const std::string tooLarge = "the file is " + std::to_string(face.size()) +
                               " bytes but the per-font budget is 25165824 bytes "
                               "(canvas_limits.max_registered_canvas_font_bytes)";
  const Case cases[] = {
      {"no slot, measures", fontsTestConfig(S::none, true), E::FontHostRegistrationUnsupported, unsupported},
      {"unsupported, measures", fontsTestConfig(S::failing, true), E::FontHostRegistrationUnsupported, unsupported},
      {"unsupported, no measuring", fontsTestConfig(S::failing, false), kFontsTestOk, ""},
      {"host's own check", fontsTestConfig(S::failing, true, E::FontHostRegistrationUnsupported),
       E::FontHostRegistrationUnsupported, unsupported},
      {"host too large", fontsTestConfig(S::failing, true, E::FontTooLarge), E::FontTooLarge, tooLarge},
      {"host full", fontsTestConfig(S::failing, true, E::FontRegistryFull), E::FontRegistryFull,
       "all 8 registered-font slots are in use (canvas_limits.max_registered_canvas_fonts)"},
      {"host in use", fontsTestConfig(S::failing, true, E::FontIdInUse), E::FontIdInUse,
       "that id already holds a registered face, and registered ids are permanent (atlas caches key glyphs by font "
       "id) \u2014 give each face its own id"},
      {"host reserved", fontsTestConfig(S::failing, true, E::ReservedFontId), E::ReservedFontId,
       "ids below 64 are reserved for built-in faces; choose an id at or above 64 (canvas.min_registered_font_id)"},
      {"host parse", fontsTestConfig(S::failing, true, E::FontParseFailed), E::FontParseFailed,
       "not a parseable TrueType face"},
      {"host budgets", fontsTestConfig(S::failing, true, E::FontExceedsGlyphBudgets), E::FontExceedsGlyphBudgets,
       "its 'maxp' declares glyphs up to 100 points / 10 contours, flattened composites up to 200 points / 20 "
       "contours, with composites 2 deep of 3 components, beyond the outline budgets (1024 points, 128 contours, "
       "1024 composite points, 128 composite contours, 4 deep, 8 components \u2014 canvas.font_ttf); past-budget "
       "glyphs would render as block fallbacks, so registration refuses the face whole"},
      {"host other", fontsTestConfig(S::failing, true, E::InvalidGpuSurfaceFont), E::InvalidGpuSurfaceFont,
       "InvalidGpuSurfaceFont"},
  };
  for (const Case& c : cases) {
    Headless h(c.config);
    const FontsTestRun r = fontsTestRegister(h, {{80, "Face.ttf", face}});
    EXPECT_EQ(r.error, c.error) << c.what;
    if (c.reason.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
      EXPECT_EQ(h.rt->canvasFonts.count, 1u) << c.what;
      EXPECT_EQ(h.rt->canvasFonts.entries[0].token, 0u) << c.what;
    } else {
      EXPECT_EQ(r.err,
                std::string(kPrefix) + R"(font "Face.ttf" (id 80) failed to register: )" + std::string(c.reason) + "\n")
          << c.what;
      EXPECT_EQ(h.rt->canvasFonts.count, 0u) << c.what;
    }
  }
  // The host's budget refusal of a face whose declared maxima cannot be read
  // (the reader takes the later of two 'maxp' tables, the maxima the first).
  auto twoMaxp = fontsTestFaceWith([](TtfPlan& p) {
    TtfPlan half = p;
    half.maxpVersion = 0x00005000;
    p.omit = {"maxp"};
    p.extra = {{"maxp", maxpTable(half)}, {"maxp", maxpTable(p)}};
  });
  Headless h(fontsTestConfig(S::failing, true, E::FontExceedsGlyphBudgets));
  const FontsTestRun r = fontsTestRegister(h, {{80, "Face.ttf", twoMaxp}});
  EXPECT_EQ(r.error, E::FontExceedsGlyphBudgets);
  EXPECT_EQ(r.err, std::string(kPrefix) +
                       R"(font "Face.ttf" (id 80) failed to register: it declares glyph outlines denser than the )"
                       "renderer's budgets (1024 points / 128 contours per glyph \u2014 canvas.font_ttf), so its "
                       "densest glyphs could not render as outlines\n");
}

TEST(DeclaredFonts, TheHeadlessPlatformRegistersWithTheHostAndMeasuresTheFace) {
  const auto face = fontsTestFace();
  Headless h;  // the macOS platform's font and measuring slots
  const FontsTestRun r = fontsTestRegister(h, {{90, "Face.ttf", face}});
  ASSERT_EQ(r.error, kFontsTestOk) << r.err;
  const auto& entry = h.rt->canvasFonts.entries[0];
  EXPECT_NE(entry.token, 0u);
  EXPECT_EQ(entry.unregister, h.services().unregisterGpuSurfaceFont);
  // The platform measures, now with the face: 'A' is 610 of 1000 units.
  const TextMeasurer* m = runtime::ui_app::currentTextMeasurer(*h.rt);
  ASSERT_EQ(m, &h.rt->platformTextMeasurer);
  EXPECT_FLOAT_EQ(m->measure(m->userData, 90, "AB", 20), (610 + 620) * 20 / 1000.0f);
}

TEST(DeclaredFonts, RegistrationRepaintsEveryCanvasWhole) {
  const auto face = fontsTestFace();
  Headless h(fontsTestConfig(NullPlatform::FontSlots::none, false));
  h.reserveMain();
  ASSERT_TRUE(h.view(1, "canvas", platform::types::ViewKind::gpu_surface, std::nullopt, {10, 20, 300, 200}));
  h.rt->frameNeeded = false;
  h.rt->damage.clear();
  const uint64_t requests = h.np->counters.surfaceFrameRequests;
  ASSERT_EQ(fontsTestRegister(h, {{64, "Face.ttf", face}}).error, kFontsTestOk);
  EXPECT_TRUE(h.rt->frameNeeded);
  ASSERT_EQ(h.rt->damage.size(), 1u);
  EXPECT_EQ(h.rt->damage[0].width, 300);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, requests + 1);
}

// The first frame registers the declared faces once, before the boot hook;
// a refusal is the frame's error, is not retried, and the next frame boots.
using DeclaredFontsLoop = ui_app_harness::LoopFixture;

TEST_F(DeclaredFontsLoop, RegisterAtTheFirstFrameOnce) {
  const auto face = fontsTestFace();
  const DeclaredFont fonts[] = {{64, "Good.ttf", face}, {3, "Reserved.ttf", face}};
  auto options = ui_app_harness::counterOptions();
  options.fonts = fonts;
  start(options);
  testing::internal::CaptureStderr();
  const Status first = frame();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), E::ReservedFontId);
  EXPECT_NE(err.find(R"(font "Reserved.ttf" (id 3) failed to register)"), std::string::npos) << err;
  EXPECT_TRUE(app->state.fontsDone);
  EXPECT_FALSE(app->state.booted);
  EXPECT_EQ(h.rt->canvasFonts.count, 1u);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(frame());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(app->state.booted);
  EXPECT_EQ(h.rt->canvasFonts.count, 1u);
  EXPECT_EQ(app->state.fontGenerationSeen, 1u);
}

}  // namespace vorlin::test::ui_app_fonts
