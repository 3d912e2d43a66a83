// The app's five faces: embedded whole under their declared names and ids,
// measured by the host's registry exactly as FreeType reads their advances,
// and registered at the first frame of a real run of the program.
#include "wrenly/main/fonts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/vorlin_appkit.h"
#include "support/freetype_face.hpp"
#include "support/test_support.hpp"
#include "vorlin/root/utf8.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::fonts_tests {
namespace {

using vorlin::test::readFile;
using vorlin::test::splitLines;
using vorlin::test::TempDir;

// The sum of FreeType's unscaled advances of a text's code points (glyph
// 0 for none), scaled to `size` points.
double fontsFreeTypeWidth(const vorlin::test::FreeTypeFace& ft, std::string_view text, double size) {
  double units = 0;
  // Steps over whole code points, not bytes, because FreeType looks glyphs up by code point. A
  // sequence that does not decode counts as code point 0, and `i` still moves on by the step
  // length.
  for (size_t i = 0; i < text.size();) {
    const size_t n = vorlin::utf8::stepLength(text, i);
    const char32_t cp = vorlin::utf8::decode(text.substr(i, n)).value_or(0);
    FT_Fixed advance = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units, with no hinting or rounding to pixels, so
    // the sum stays exact until the one scaling at the end.
    EXPECT_EQ(FT_Get_Advance(ft.face(), FT_Get_Char_Index(ft.face(), cp), FT_LOAD_NO_SCALE, &advance), 0);
    units += static_cast<double>(advance);
    i += n;
  }
  // The sum is a double, so dividing by the integer units per em keeps the fraction: 6500 units at
  // 13 points in a face of 1000 units per em make 84.5.
  return units * size / ft.face()->units_per_EM;
}

}  // namespace

TEST(AppFonts, FiveFacesUnderTheirIdsAndNames) {
  struct Want {
    uint64_t id;
    std::string_view name;
    size_t bytes;
  };
  // The ids and byte counts appear again in the record expected by
  // ARunRegistersTheFiveFacesWithTheHost; replacing a font file means changing both places.
  const Want want[] = {{64, "Manrope-Regular.ttf", 135764},
                       {65, "Manrope-Medium.ttf", 136868},
                       {66, "Manrope-Bold.ttf", 138284},
                       {67, "IBMPlexMono-Regular.ttf", 133796},
                       {68, "IBMPlexMono-Medium.ttf", 134956}};
  const auto fonts = main::appFonts();
  // Fatal on purpose: the loop indexes `want` by the position in `fonts`, so a longer list would
  // read past the array.
  ASSERT_EQ(fonts.size(), std::size(want));
  for (size_t i = 0; i < fonts.size(); ++i) {
    EXPECT_EQ(fonts[i].id, want[i].id);
    EXPECT_EQ(fonts[i].fileName, want[i].name);
    // Also fatal, so that the two version bytes below are read only from data of the expected,
    // non-empty size.
    ASSERT_EQ(fonts[i].bytes.size(), want[i].bytes) << want[i].name;
    EXPECT_EQ(fonts[i].bytes[0], 0);  // TrueType outlines: version 1.0
    EXPECT_EQ(fonts[i].bytes[1], 1);
  }
}

TEST(AppFonts, TheRegistryMeasuresEachFaceAsFreeTypeReadsIt) {
  constexpr std::string_view kText = "Wrenly Zudor";
  for (const auto& font : main::appFonts()) {
    const vorlin::test::FreeTypeFace ft(font.bytes);
    ASSERT_TRUE(ft.ready()) << font.fileName;
    uint64_t token = 0;
    // The registration hands out a token, which the unregistering below has to present together
    // with the id.
    ASSERT_EQ(vorlin_appkit_register_font(font.id, font.bytes.data(), font.bytes.size(), &token), 1u);
    EXPECT_NE(token, 0u);
    for (const double size : {13.0, 14.0}) {
      const double width = vorlin_appkit_measure_text(font.id, kText.data(), kText.size(), size);
      EXPECT_NEAR(width, fontsFreeTypeWidth(ft, kText, size), 1e-4) << font.fileName << " at " << size;
    }
    // Unregistered, the id measures with the built-in sans face again.
    ASSERT_EQ(vorlin_appkit_unregister_font(font.id, token), 1u);
    // Compared exactly, without the tolerance used above: both calls should measure with the same
    // face at the same size.
    EXPECT_EQ(vorlin_appkit_measure_text(font.id, kText.data(), kText.size(), 13),
              vorlin_appkit_measure_text(1, kText.data(), kText.size(), 13));
  }
}

TEST(AppFonts, ARunRegistersTheFiveFacesWithTheHost) {
  TempDir home;
  const ZudorRun r = runZudorScript(home,
                                    {"WRENLY_STANDIN_RECORD=" + home.file("record.jsonl"),
                                     "WRENLY_STANDIN_WAIT_MS=5000", "WRENLY_SERVICE_URL=https://127.0.0.1:9"},
                                    {"accessibility trusted", "wait bound", "quit"}, 20);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("failed to register"), std::string::npos) << r.err;
  std::vector<std::string> fonts;
  for (const std::string& line : splitLines(readFile(home.file("record.jsonl")))) {
    // `rfind` with position 0 matches only at the start of the line, which keeps font events and
    // drops the rest of the record.
    if (line.rfind(R"({"event":"font")", 0) == 0) fonts.push_back(line);
  }
  const std::vector<std::string> want = {
      R"({"event":"font","id":64,"bytes":135764,"token":1})", R"({"event":"font","id":65,"bytes":136868,"token":2})",
      R"({"event":"font","id":66,"bytes":138284,"token":3})", R"({"event":"font","id":67,"bytes":133796,"token":4})",
      R"({"event":"font","id":68,"bytes":134956,"token":5})"};
  // Whole lines are compared in order, so this also fixes that the faces are registered once each,
  // in table order, with tokens counting from 1.
  EXPECT_EQ(fonts, want);
}

}  // namespace wrenly::test::fonts_tests
