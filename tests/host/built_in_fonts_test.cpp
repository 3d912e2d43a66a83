// The host's built-in fonts by id over the stand-in's font manager: the
// table's names, the weighted and italic sans with their fallbacks (the
// system fonts as fontconfig's fc-match names them), the cache's keys, a
// registered face beating the built-in one, glyph outlines placed at the
// measured advances, and the once-only registration of bundled fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "host/host_fonts.hpp"
#include "host/vorlin_appkit.h"
#include "standin/glyph_outline.hpp"
#include "standin/text.hpp"
#include "vorlin/font/font_ttf.hpp"

namespace vorlin::test::built_in_fonts {
namespace {

using host::VorlinBuiltInFontForFontId;
using host::VorlinItalicSansFont;
using host::VorlinWeightedSansFont;

// fontconfig's own answer, through its command-line reader.
std::string fcMatch(const std::string& pattern, const char* field) {
  const std::string command = "fc-match -f '%{" + std::string(field) + "}' '" + pattern + "'";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

std::string fontFile(const char* name) { return std::string(VORLIN_FONT_DIR) + "/" + name; }

}  // namespace

TEST(BuiltInFonts, EachIdTakesItsFaceFromTheTable) {
  const std::string bold = fcMatch("sans-serif:bold", "postscriptname");
  const std::string medium = fcMatch("sans-serif:medium", "postscriptname");
  ASSERT_FALSE(bold.empty());
  struct Case {
    uint64_t id;
    std::string postScript;
    bool bold;
    double shear;
  };
  const Case cases[] = {
      {0, "Geist-Regular", false, 0},
      {1, "Geist-Regular", false, 0},
      {2, "GeistMono-Regular", false, 0},
      // No "Geist-Medium" or "Geist-Bold" and no heavier Geist: the system's.
      {3, medium, false, 0},
      {4, bold, true, 0},
      // No italic Geist: the base sheared.
      {5, "Geist-Regular", false, 0.2},
      {7, "Geist-Regular", false, 0},
      {63, "Geist-Regular", false, 0},
      {100, "Geist-Regular", false, 0},
  };
  for (const Case& c : cases) {
    const standin::TextFont font = VorlinBuiltInFontForFontId(c.id, 14);
    ASSERT_NE(font.face, nullptr) << c.id;
    EXPECT_EQ(standin::postScriptName(font), c.postScript) << c.id;
    EXPECT_EQ(standin::hasBoldTrait(font), c.bold) << c.id;
    EXPECT_EQ(font.shear, c.shear) << c.id;
    EXPECT_EQ(font.size, 14) << c.id;
  }
  // Bold italic: the bold face's italic when the system has one, else the
  // bold sheared.
  const standin::TextFont boldItalic = VorlinBuiltInFontForFontId(6, 14);
  EXPECT_TRUE(standin::hasBoldTrait(boldItalic));
  EXPECT_TRUE(standin::hasItalicTrait(boldItalic) || boldItalic.shear == 0.2);
  // Sizes that agree to 0.001 share the font made for the first of them.
  EXPECT_EQ(VorlinBuiltInFontForFontId(1, 12.3451).size, 12.3451);
  EXPECT_EQ(VorlinBuiltInFontForFontId(1, 12.3454).size, 12.3451);
  EXPECT_EQ(VorlinBuiltInFontForFontId(1, 12.3456).size, 12.3456);
}

TEST(BuiltInFonts, ARegisteredFaceBeatsTheBuiltInOneOfItsId) {
  const auto mono = font_ttf::geistMonoBytes();
  const double bold = vorlin_appkit_measure_text(4, "Wi", 2, 10);
  uint64_t token = 0;
  ASSERT_EQ(vorlin_appkit_register_font(4, mono.data(), mono.size(), &token), 1u);
  EXPECT_EQ(vorlin_appkit_measure_text(4, "Wi", 2, 10), vorlin_appkit_measure_text(2, "Wi", 2, 10));
  EXPECT_EQ(vorlin_appkit_unregister_font(4, token), 1u);
  EXPECT_EQ(vorlin_appkit_measure_text(4, "Wi", 2, 10), bold);
}

TEST(BuiltInFonts, WeightedSansTriesNamesThenTheFamilyThenTheSystem) {
  for (const char* file : {"Manrope-Regular.ttf", "Manrope-Medium.ttf", "Manrope-Bold.ttf"}) {
    (void)standin::registerFontsForFile(fontFile(file));  // once per process: a rerun finds them known
  }
  const standin::TextFont base = standin::fontWithName("Manrope-Regular", 11);
  const standin::TextFont heavy = standin::fontWithName("Manrope Bold", 11);
  ASSERT_NE(base.face, nullptr);
  ASSERT_NE(heavy.face, nullptr);
  EXPECT_EQ(standin::familyName(base), "Manrope");
  const std::string systemBold = fcMatch("sans-serif:bold", "postscriptname");
  const std::string systemMedium = fcMatch("sans-serif:medium", "postscriptname");
  const std::string_view none[] = {"No Such Face"};
  const std::string_view named[] = {"No Such Face", "Manrope Medium"};
  struct Case {
    std::span<const std::string_view> names;
    standin::TextFont base;
    bool bold;
    int weight;
    std::string want;
  };
  const Case cases[] = {
      {named, base, true, 9, "Manrope-Medium"},  // the first name known wins, whatever it is
      {none, base, true, 9, "Manrope-Bold"},
      {none, base, false, 6, "Manrope-Medium"},  // heavier than the base
      {none, heavy, false, 6, systemMedium},     // the family's medium is lighter than the base
      {none, standin::TextFont{}, true, 9, systemBold},
  };
  for (const Case& c : cases) {
    const standin::TextFont font = VorlinWeightedSansFont(c.names, c.base, c.bold, c.weight, 11);
    EXPECT_EQ(standin::postScriptName(font), c.want) << c.want;
    EXPECT_EQ(font.size, 11);
  }
}

TEST(BuiltInFonts, ItalicSansTakesTheItalicFaceElseShearsByAFifth) {
  const standin::TextFont geist = standin::fontWithName("Geist", 12);
  ASSERT_NE(geist.face, nullptr);
  const standin::TextFont sheared = VorlinItalicSansFont(geist);
  EXPECT_EQ(sheared.face, geist.face);
  EXPECT_EQ(sheared.shear, 0.2);
  EXPECT_EQ(VorlinItalicSansFont(standin::TextFont{}).face, nullptr);
  // The system's sans has an italic when fontconfig knows one of its family.
  const standin::TextFont system = standin::systemFont(12, standin::kWeightRegular);
  const std::string family(standin::familyName(system));
  const std::string italic = fcMatch(family + ":italic", "postscriptname");
  const bool hasItalic = fcMatch(family + ":italic", "family") == family && fcMatch(family + ":italic", "slant") != "0";
  const standin::TextFont converted = VorlinItalicSansFont(system);
  if (hasItalic) {
    EXPECT_EQ(standin::postScriptName(converted), italic);
    EXPECT_EQ(converted.shear, 0);
  } else {
    EXPECT_EQ(converted.shear, 0.2);
  }
}

namespace {

struct Points {
  std::vector<std::pair<double, double>> at;
  int contours = 0, open = 0;
};

standin::OutlineSink sinkInto(Points& p) {
  standin::OutlineSink s;
  s.context = &p;
  s.moveTo = [](void* c, double x, double y) {
    auto* q = static_cast<Points*>(c);
    q->at.emplace_back(x, y);
    ++q->open;
  };
  s.lineTo = [](void* c, double x, double y) { static_cast<Points*>(c)->at.emplace_back(x, y); };
  s.quadTo = [](void* c, double cx, double cy, double x, double y) {
    auto* q = static_cast<Points*>(c);
    q->at.emplace_back(cx, cy);
    q->at.emplace_back(x, y);
  };
  s.cubicTo = [](void* c, double, double, double, double, double x, double y) {
    static_cast<Points*>(c)->at.emplace_back(x, y);
  };
  s.close = [](void* c) {
    auto* q = static_cast<Points*>(c);
    ++q->contours;
    --q->open;
  };
  return s;
}

}  // namespace

TEST(BuiltInFonts, OutlinesSitAtTheMeasuredAdvancesAndShearAboutTheBaseline) {
  const standin::TextFont font = VorlinBuiltInFontForFontId(1, 20);
  Points h, i, line;
  ASSERT_TRUE(standin::threadGlyphOutliner().glyph(font, font.face->glyphIndex('H'), 10, 50, sinkInto(h)));
  ASSERT_TRUE(standin::threadGlyphOutliner().glyph(font, font.face->glyphIndex('i'), 0, 50, sinkInto(i)));
  ASSERT_TRUE(standin::threadGlyphOutliner().line(font, "Hi", 10, 50, sinkInto(line)));
  EXPECT_EQ(h.open, 0);
  EXPECT_GT(h.contours, 0);
  ASSERT_EQ(line.at.size(), h.at.size() + i.at.size());
  const double advance = standin::codePointAdvance(font, 'H');
  for (size_t k = 0; k < h.at.size(); ++k) EXPECT_EQ(line.at[k], h.at[k]);
  for (size_t k = 0; k < i.at.size(); ++k) {
    EXPECT_DOUBLE_EQ(line.at[h.at.size() + k].first, i.at[k].first + 10 + advance);
    EXPECT_EQ(line.at[h.at.size() + k].second, i.at[k].second);
  }
  // 'H' stands on the baseline and reaches about its cap height above it.
  double top = 50, bottom = 0;
  for (const auto& [x, y] : h.at) top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_EQ(bottom, 50);
  EXPECT_GT(50 - top, 0.6 * 20);
  EXPECT_LT(50 - top, standin::fontAscent(font));
  // The oblique moves each point right by a fifth of its height over the
  // baseline; on other threads, with their own outliners, alike.
  const standin::TextFont oblique = VorlinItalicSansFont(font);
  std::vector<Points> sheared(2);
  std::vector<std::thread> threads;
  for (Points& p : sheared) {
    threads.emplace_back(
        [&] { (void)standin::threadGlyphOutliner().glyph(oblique, font.face->glyphIndex('H'), 10, 50, sinkInto(p)); });
  }
  for (auto& t : threads) t.join();
  for (const Points& p : sheared) {
    ASSERT_EQ(p.at.size(), h.at.size());
    for (size_t k = 0; k < h.at.size(); ++k) {
      EXPECT_NEAR(p.at[k].first, h.at[k].first + 0.2 * (50 - h.at[k].second), 1e-9);
      EXPECT_EQ(p.at[k].second, h.at[k].second);
    }
  }
  Points none;
  EXPECT_FALSE(standin::threadGlyphOutliner().glyph(font, 1, NAN, 0, sinkInto(none)));
  EXPECT_FALSE(standin::threadGlyphOutliner().glyph(standin::TextFont{}, 1, 0, 0, sinkInto(none)));
  EXPECT_TRUE(none.at.empty());
}

TEST(BuiltInFonts, BundledFontsAreRegisteredOncePerProcess) {
  vorlin_appkit_register_bundled_fonts();
  vorlin_appkit_register_bundled_fonts();
  EXPECT_TRUE(host::bundledFontsRegistered());
  EXPECT_EQ(host::bundledFontWalks(), 1u);
}

}  // namespace vorlin::test::built_in_fonts
