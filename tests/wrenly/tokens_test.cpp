// The app's design tokens against its palette table written out here, the
// plain theme they are laid over, and the rule that every control record
// draws its colours from the palette with corners of radius 2.
#include "wrenly/main/tokens.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vorlin/root/page_alloc.hpp"
#include "wrenly/main/token_listing.hpp"

namespace wrenly::test::tokens_tests {

using vorlin::Color;
using vorlin::runtime::ui_app::Appearance;
using vorlin::tokens::DesignTokens;
using vorlin::tokens::ThemeOptions;

// One appearance under test. The name only labels failure messages. An entry's place in kLooks is
// also the column read from kPalette, so adding or reordering looks means changing every palette
// row to match.
struct Look {
  const char* name;
  bool dark;
  bool contrast;
};

// In the order of the palette's columns.
constexpr Look kLooks[] = {
    {"light", false, false}, {"light contrast", false, true}, {"dark", true, false}, {"dark contrast", true, true}};

// The palette by id, one column per look above.
const char* const kPalette[28][4] = {
    {"#F1F0EAFF", "#F1F0EAFF", "#111311FF", "#111311FF"},  // 0
    {"#F8F7F3FF", "#F8F7F3FF", "#171A17FF", "#171A17FF"},  // 1 surface
    {"#E7E6DFFF", "#E7E6DFFF", "#1C1F1CFF", "#1C1F1CFF"},  // 2 surface_subtle
    {"#11131114", "#11131114", "#F1F0EA1A", "#F1F0EA1A"},  // 3: 20/255, 26/255
    {"#111311FF", "#111311FF", "#F1F0EAFF", "#F1F0EAFF"},  // 4
    {"#5C625DFF", "#111311FF", "#A2A8A3FF", "#F1F0EAFF"},  // 5 text_muted
    {"#111311FF", "#111311FF", "#F1F0EAFF", "#F1F0EAFF"},  // 6
    {"#5C625DFF", "#5C625DFF", "#A2A8A3FF", "#A2A8A3FF"},  // 7
    {"#46700FFF", "#46700FFF", "#B7F34AFF", "#B7F34AFF"},  // 8
    {"#9C5227FF", "#9C5227FF", "#C7784AFF", "#C7784AFF"},  // 9
    {"#111311FF", "#111311FF", "#F1F0EAFF", "#F1F0EAFF"},  // 10
    {"#5C625DFF", "#5C625DFF", "#A2A8A3FF", "#A2A8A3FF"},  // 11
    {"#9C5227FF", "#9C5227FF", "#C7784AFF", "#C7784AFF"},  // 12
    {"#D9DCD7FF", "#111311FF", "#D9DCD726", "#D9DCD7FF"},  // 13: dark 38/255
    {"#B7F34AFF", "#B7F34AFF", "#B7F34AFF", "#B7F34AFF"},  // 14 accent
    {"#111311FF", "#111311FF", "#111311FF", "#111311FF"},  // 15 accent_text
    {"#E8654EFF", "#E8654EFF", "#E8654EFF", "#E8654EFF"},  // 16 destructive
    {"#111311FF", "#111311FF", "#111311FF", "#111311FF"},  // 17
    {"#46700FFF", "#46700FFF", "#B7F34AFF", "#B7F34AFF"},  // 18 success
    {"#F1F0EAFF", "#F1F0EAFF", "#111311FF", "#111311FF"},  // 19
    {"#9C5227FF", "#9C5227FF", "#C7784AFF", "#C7784AFF"},  // 20 warning
    {"#F1F0EAFF", "#F1F0EAFF", "#111311FF", "#111311FF"},  // 21
    {"#F1F0EAFF", "#F1F0EAFF", "#F1F0EAFF", "#F1F0EAFF"},  // 22
    {"#A2A8A3FF", "#A2A8A3FF", "#A2A8A3FF", "#A2A8A3FF"},  // 23 info_text
    {"#46700FFF", "#111311FF", "#B7F34AFF", "#B7F34AFF"},  // 24
    {"#11131114", "#11131114", "#00000078", "#00000078"},  // 25: 20/255, 120/255
    {"#11131178", "#11131178", "#111311B4", "#111311B4"},  // 26: 120/255, 180/255
    {"#E7E6DFFF", "#E7E6DFFF", "#1C1F1CFF", "#1C1F1CFF"},  // 27
};

// Goes through appearanceTokens, which takes a bare Appearance, so tests can ask for any mix of
// flags without building a Model. ReadsTheModelsAppearanceFlags holds appTokens to the same
// result.
DesignTokens tokensOf(const Look& look, bool reduceMotion = false) {
  Appearance a;
  a.dark = look.dark ? 1 : 0;
  a.increaseContrast = look.contrast ? 1 : 0;
  a.reduceMotion = reduceMotion ? 1 : 0;
  DesignTokens t;
  main::appearanceTokens(t, a);
  return t;
}

// A colour whose channels are whole bytes, as #RRGGBBAA; anything else is "?".
std::string hex(const Color& c) {
  std::string s = "#";
  for (const float channel : {c.r, c.g, c.b, c.a}) {
    const long byte = std::lround(channel * 255.0f);
    // Dividing the rounded byte back must give the very same float. 20/255 comes out as 14, while
    // 0.08 also rounds to byte 20 (20.4) but isn't equal to 20/255 and turns the whole colour into
    // "?".
    if (byte < 0 || byte > 255 || static_cast<float>(byte) / 255.0f != channel) return "?";
    // Two digits and the terminating null. The range check above keeps the byte from needing a
    // third digit.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02lX", byte);
    s += digits;
  }
  return s;
}

// The field listing as name -> value.
std::map<std::string, std::string> fieldsOf(const DesignTokens& t) {
  std::vector<std::string> lines;
  // The lambda captures nothing, so the vector travels as the void* context and is cast back
  // inside. Each line is copied into a string of its own, so the views needn't outlive the call.
  main::listTokenFields(t, main::LineSink{&lines, [](void* c, std::string_view line) noexcept {
                                            static_cast<std::vector<std::string>*>(c)->emplace_back(line);
                                          }});
  std::map<std::string, std::string> fields;
  for (const std::string& line : lines) {
    // The first '=' splits the line, so a value may contain another. A line without one fails here
    // but is still stored, with the whole line as both name and value, because EXPECT lets the
    // loop go on.
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    // emplace keeps the first value when a name comes twice and reports the clash, so a repeated
    // field fails instead of silently replacing the earlier one.
    EXPECT_TRUE(fields.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "twice: " << line;
  }
  return fields;
}

// The part of a field name after its record: "buttonTokens.3.fill" -> "fill".
std::string memberOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Tells colour fields of control records from other fields by name. The dot is required because
// the member names are plain words such as "text"; "disabledBorderColor" is the one undotted name
// let in. Palette entries such as "colors.5" don't match, as their last part is a number.
bool isRecordColour(const std::string& name) {
  static const std::set<std::string> kColours = {"fill",        "fillHovered",  "fillSelected",
                                                 "fillPressed", "fillDisabled", "textDisabled",
                                                 "text",        "textActive",   "border"};
  return name == "disabledBorderColor" || (name.find('.') != std::string::npos && kColours.contains(memberOf(name)));
}

TEST(AppTokens, PaletteInEveryAppearance) {
  for (size_t look = 0; look < std::size(kLooks); ++look) {
    const DesignTokens t = tokensOf(kLooks[look]);
    for (size_t id = 0; id < 28; ++id) {
      // Comparing through hex means a channel that isn't an exact byte fraction shows up as "?"
      // and fails, where rounding alone would hide the difference.
      EXPECT_EQ(hex(t.colors.slots[id]), kPalette[id][look]) << kLooks[look].name << " slot " << id;
    }
  }
}

TEST(AppTokens, ReadsTheModelsAppearanceFlags) {
  auto* m = vorlin::pageAlloc<main::Model>();
  // The test stops here on a failed allocation, before the Model is constructed in that memory.
  ASSERT_NE(m, nullptr);
  new (m) main::Model();
  for (const Look& look : kLooks) {
    for (const bool reduceMotion : {false, true}) {
      m->dark = look.dark;
      m->increaseContrast = look.contrast;
      m->reduceMotion = reduceMotion;
      // Fresh tokens in each round, so a field that appTokens failed to write couldn't pass on the
      // value left by the look before.
      DesignTokens fromModel;
      main::appTokens(fromModel, *m);
      EXPECT_EQ(fieldsOf(fromModel), fieldsOf(tokensOf(look, reduceMotion))) << look.name << " " << reduceMotion;
    }
  }
  // The Model was built with placement new in allocated pages, so its destructor has to be called
  // by hand, and before the pages go back.
  m->~Model();
  vorlin::pageFree(m);
}

TEST(AppTokens, FacesSizesAndScalars) {
  const DesignTokens t = tokensOf(kLooks[0]);
  EXPECT_EQ(t.font, 64u);
  EXPECT_EQ(t.monoFont, 67u);
  EXPECT_EQ(t.auxFont, 65u);
  // Must hold a value before the next line dereferences it, so this one ends the test on failure.
  ASSERT_TRUE(t.controlFont);
  EXPECT_EQ(*t.controlFont, 1u);
  // The order has to match expectedSizes below. The floats are compared exactly, which works
  // because each expected size is a whole number or a half.
  const float sizes[] = {t.textSize,        t.smallTextSize,   t.titleTextSize,
                         t.controlTextSize, t.headingTextSize, t.displayTextSize};
  const float expectedSizes[] = {13.5f, 12, 16, 13, 19, 34};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(sizes[i], expectedSizes[i]) << i;
  EXPECT_EQ(t.textFlags[0], 0);
  EXPECT_EQ(t.textFlags[1], 1);
  const float spacing[] = {4, 8, 12, 16, 24};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(t.spacing[i], spacing[i]) << i;
  // Radius tokens 0 to 3.
  EXPECT_EQ(t.focusRingRadius, 2);
  EXPECT_EQ(t.tooltipRadius, 3);
  EXPECT_EQ(t.surfaceRadius, 4);
  EXPECT_EQ(t.overlayRadius, 6);
  EXPECT_EQ(t.hairlineWidth, 1);
  EXPECT_EQ(t.controlBorderWidth, 1);
  EXPECT_EQ(t.focusRingWidth, 2);
  EXPECT_EQ(t.focusRingOffset, 2);
}

// Every field the app does not set is the plain theme's for the appearance:
// built without high contrast (increase contrast is the app's own palette
// column), in the compact control size, with the reduce-motion flag.
TEST(AppTokens, EverythingElseIsThePlainTheme) {
  // Names left out of the comparison below because the app gives them its own values.
  // FacesSizesAndScalars pins each of them in the light look; a name added here needs its check
  // there, or no test in this group looks at its value.
  const std::set<std::string> kSet = {
      "font",          "monoFont",        "auxFont",         "controlFont",     "textSize",        "smallTextSize",
      "titleTextSize", "controlTextSize", "headingTextSize", "displayTextSize", "focusRingRadius", "tooltipRadius",
      "surfaceRadius", "overlayRadius"};
  for (const Look& look : kLooks) {
    for (const bool reduceMotion : {false, true}) {
      for (const uint8_t highContrast : {0, 1}) {
        DesignTokens theme;
        DesignTokens::theme(theme, ThemeOptions{.dark = look.dark ? uint8_t{1} : uint8_t{0},
                                                .highContrast = highContrast,
                                                .controlSize = 0,
                                                .reduceMotion = reduceMotion ? uint8_t{1} : uint8_t{0},
                                                .builtinPalette = 0});
        const auto expected = fieldsOf(theme);
        const auto actual = fieldsOf(tokensOf(look, reduceMotion));
        // Equal counts catch a field present in only one listing. A compared name that the theme
        // lacks would also make expected.at throw below.
        ASSERT_EQ(actual.size(), expected.size());
        for (const auto& [name, value] : actual) {
          // Skips whatever the app restyles: its named scalars, the palette slots, and the
          // colours, radii and border widths of control records. "buttonTokens.3.radius" is
          // skipped by its last part, while "focusRingRadius" is skipped only because kSet lists
          // it.
          if (kSet.contains(name) || name.starts_with("colors.") || isRecordColour(name) ||
              memberOf(name) == "radius" || memberOf(name) == "borderWidth") {
            continue;
          }
          // The plain theme matches field for field; the high-contrast one only
          // where it agrees with the plain one, which is everywhere outside the
          // colours and control records.
          EXPECT_EQ(value, expected.at(name)) << look.name << " " << name << " hc " << int{highContrast};
        }
      }
    }
  }
}

TEST(AppTokens, ControlRecordsTakeOnlyPaletteColoursAndRadiusTwo) {
  for (size_t look = 0; look < std::size(kLooks); ++look) {
    std::set<std::string> palette;
    // Takes this look's column alone, so a dark colour turning up in a light record fails even
    // though it stands elsewhere in the table.
    for (const auto& row : kPalette) palette.insert(row[look]);
    const auto fields = fieldsOf(tokensOf(kLooks[look]));
    size_t colours = 0;
    for (const auto& [name, value] : fields) {
      if (isRecordColour(name)) {
        // "none" marks a colour the record leaves unset. It isn't counted, so the total below
        // covers only colours that were really looked up.
        if (value == "none") continue;
        ++colours;
        EXPECT_TRUE(palette.contains(value)) << kLooks[look].name << " " << name << "=" << value;
      } else if (name.find('.') != std::string::npos && memberOf(name) == "radius") {
        EXPECT_TRUE(value == "none" || value == "2") << kLooks[look].name << " " << name << "=" << value;
      }
    }
    // Guards the loop itself: if the field names changed and isRecordColour matched none of them,
    // the checks above would pass without comparing anything.
    EXPECT_GT(colours, 0u);
    // Every family states its look: a record left empty would keep nothing of the app's.
    for (const char* family : {"selectOverrides.", "buttonTokens.0.", "buttonTokens.5.", "panelTokens.",
                               "tooltipTokens.", "separatorTokens.", "dataCellOverrides."}) {
      bool any = false;
      for (const auto& [name, value] : fields) any = any || (name.starts_with(family) && value != "none");
      EXPECT_TRUE(any) << family;
    }
  }
  // Increase contrast moves the borders and the muted text to their contrast values.
  const DesignTokens light = tokensOf(kLooks[0]), contrast = tokensOf(kLooks[1]);
  // Slot 13 of the palette gives the border and slot 5 the muted text, each read from the light
  // column and then from the light contrast column. The button lines use slots 14 and 15, accent
  // and the text on it.
  EXPECT_EQ(hex(*light.panelTokens.border), "#D9DCD7FF");
  EXPECT_EQ(hex(*contrast.panelTokens.border), "#111311FF");
  EXPECT_EQ(hex(*light.spinnerTokens.text), "#5C625DFF");
  EXPECT_EQ(hex(*contrast.spinnerTokens.text), "#111311FF");
  EXPECT_EQ(hex(*light.buttonTokens[1].fill), "#B7F34AFF");
  EXPECT_EQ(hex(*light.buttonTokens[1].text), "#111311FF");
}

}  // namespace wrenly::test::tokens_tests
