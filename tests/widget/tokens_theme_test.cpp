// The colour palettes and the theme builder: all eight palettes, every
// scalar field and every control record for the standard theme and the
// built-in palette, the option bits that count, reduced motion, the nameless
// control size, and laying overrides over a record.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::tokens::theme_builder_test {

// "#RRGGBB" (alpha 255), "#RRGGBBAA", or "#RRGGBB@a" with a float alpha.
Color hexColor(std::string_view text) {
  // Kept apart until the end, because the digits also produce an alpha and the one after '@' has
  // to win.
  std::optional<float> alpha;
  if (const size_t at = text.find('@'); at != std::string_view::npos) {
    // strtof needs a terminated string, which a string_view does not promise, hence the copy.
    alpha = std::strtof(std::string(text.substr(at + 1)).c_str(), nullptr);
    text = text.substr(0, at);
  }
  uint32_t value = 0;
  const auto digits = text.substr(1);
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // Without the shift, six digits would be read one byte too low: red would come from the empty
  // top byte and blue would land in alpha.
  if (digits.size() == 6) value = (value << 8) | 0xff;
  auto channel = [value](int shift) { return static_cast<float>((value >> shift) & 0xff) / 255.0f; };
  Color c{channel(24), channel(16), channel(8), channel(0)};
  if (alpha) c.a = *alpha;
  return c;
}

// Exact equality with no tolerance. A NaN channel equals nothing, so a palette that held one would
// fail every comparison it took part in.
bool sameColor(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Colour channels are scaled to 0..255 so a failure can be read against the hex tables, while
// alpha stays 0..1 like the number after '@'.
std::string describe(Color c) {
  return "(" + std::to_string(c.r * 255) + ", " + std::to_string(c.g * 255) + ", " + std::to_string(c.b * 255) + ", " +
         std::to_string(c.a) + ")";
}

// Palette columns: light, dark, light high contrast, dark high contrast.
struct Flags {
  bool dark;
  bool highContrast;
};
// The index into this array is the column number used by both hex tables and by the values of
// every record row. Reordering it means reordering all of them.
constexpr Flags kColumns[4] = {{false, false}, {true, false}, {false, true}, {true, true}};

// Indexed by column, then slot. Slots 6 to 12 repeat between the two light columns and between the
// two dark ones, which a test below relies on.
constexpr std::string_view kStandardHex[4][kColorTokenCount] = {
    {"#FFFFFF", "#FFFFFF", "#F5F5F5", "#E5E5E5", "#0A0A0A", "#737373",   "#171717",   "#4D4D4D", "#BD2864", "#297A3A",
     "#7820BC", "#CB2A2F", "#0068D6", "#E5E5E5", "#171717", "#FAFAFA",   "#E7000B",   "#FAFAFA", "#16A34A", "#FAFAFA",
     "#D97706", "#FAFAFA", "#7C3AED", "#FAFAFA", "#A1A1A1", "#0000001A", "#0000001A", "#F5F5F5"},
    {"#0A0A0A", "#171717", "#262626", "#FFFFFF26", "#FAFAFA", "#A1A1A1",   "#EDEDED",   "#A1A1A1", "#F75F8F", "#62C073",
     "#BF7AF0", "#FF6166", "#52A8FF", "#FFFFFF1A", "#E5E5E5", "#171717",   "#FF6467",   "#FAFAFA", "#22C55E", "#09090B",
     "#F59E0B", "#09090B", "#A78BFA", "#09090B",   "#737373", "#00000096", "#0000001A", "#262626"},
    {"#FFFFFF", "#FFFFFF", "#F5F5F5", "#E5E5E5",   "#000000", "#404040",   "#171717",   "#4D4D4D", "#BD2864", "#297A3A",
     "#7820BC", "#CB2A2F", "#0068D6", "#000000B4", "#000000", "#FFFFFF",   "#7F1D1D",   "#FFFFFF", "#14532D", "#FFFFFF",
     "#78350F", "#FFFFFF", "#4C1D95", "#FFFFFF",   "#000000", "#00000060", "#000000A0", "#A3A3A3"},
    {"#000000", "#0A0A0A", "#171717", "#262626",   "#FFFFFF", "#E5E5E5",   "#EDEDED",   "#A1A1A1", "#F75F8F", "#62C073",
     "#BF7AF0", "#FF6166", "#52A8FF", "#FFFFFFBE", "#FFFFFF", "#000000",   "#F87171",   "#000000", "#86EFAC", "#000000",
     "#FCD34D", "#000000", "#C4B5FD", "#000000",   "#FFFFFF", "#000000B4", "#000000C8", "#525252"},
};

// Same layout as the standard table. Slots 6 to 12 hold the same strings as there, column for
// column; the other slots are free to differ.
constexpr std::string_view kBuiltinHex[4][kColorTokenCount] = {
    {"#FFFFFF", "#FFFFFF", "#F2F2F2", "#EBEBEB",   "#171717", "#4D4D4D",   "#171717",   "#4D4D4D", "#BD2864", "#297A3A",
     "#7820BC", "#CB2A2F", "#0068D6", "#00000014", "#000000", "#FFFFFF",   "#EA001D",   "#FFFFFF", "#28A948", "#FFFFFF",
     "#FF9300", "#0A0A0A", "#006BFF", "#FFFFFF",   "#006BFF", "#0000000A", "#0000001A", "#F2F2F2"},
    {"#000000", "#000000", "#1A1A1A", "#292929",   "#EDEDED", "#A0A0A0",   "#EDEDED",   "#A1A1A1", "#F75F8F", "#62C073",
     "#BF7AF0", "#FF6166", "#52A8FF", "#FFFFFF24", "#EDEDED", "#000000",   "#FF565F",   "#FFFFFF", "#00CA50", "#0A0A0A",
     "#FF9300", "#0A0A0A", "#47A8FF", "#0A0A0A",   "#47A8FF", "#00000029", "#0000001A", "#1A1A1A"},
    {"#FFFFFF", "#FFFFFF", "#F2F2F2", "#EBEBEB",   "#000000", "#171717",   "#171717",   "#4D4D4D", "#BD2864", "#297A3A",
     "#7820BC", "#CB2A2F", "#0068D6", "#000000B4", "#000000", "#FFFFFF",   "#D8001B",   "#FFFFFF", "#107D32", "#FFFFFF",
     "#AA4D00", "#FFFFFF", "#0059EC", "#FFFFFF",   "#0059EC", "#00000060", "#000000A0", "#C9C9C9"},
    {"#000000", "#000000", "#1A1A1A", "#292929",   "#FFFFFF", "#EDEDED",   "#EDEDED",   "#A1A1A1", "#F75F8F", "#62C073",
     "#BF7AF0", "#FF6166", "#52A8FF", "#FFFFFFBE", "#FFFFFF", "#000000",   "#FF565F",   "#000000", "#00CA50", "#000000",
     "#FFC543", "#000000", "#94CCFF", "#000000",   "#94CCFF", "#000000B4", "#000000C8", "#454545"},
};

// Starts from a value-initialised record, so a slot the palette function failed to write would
// show up as zeros and not as leftovers from an earlier call.
ColorTokens standardPalette(bool dark, bool highContrast) {
  ColorTokens out{};
  ColorTokens::theme(out, dark, highContrast);
  return out;
}

// Counterpart of standardPalette, so that tests can run the same checks over both families of
// palettes.
ColorTokens builtinPalette(bool dark, bool highContrast) {
  ColorTokens out{};
  themes::builtin::colorTokens(out, dark, highContrast);
  return out;
}

// The reference way to get a theme in these tests: the builder runs over a record that holds just
// the member defaults.
DesignTokens built(ThemeOptions options) {
  DesignTokens out{};
  DesignTokens::theme(out, options);
  return out;
}

// Takes bytes and not bools so that tests can pass values such as 2 or 0xfe and see which bits
// count. The order of the arguments is the order of the fields. Inside this function,
// builtinPalette names the byte and hides the function of the same name.
ThemeOptions options(uint8_t dark, uint8_t highContrast, uint8_t controlSize, uint8_t reduceMotion,
                     uint8_t builtinPalette) {
  return ThemeOptions{dark, highContrast, controlSize, reduceMotion, builtinPalette};
}

// --- Palettes.

TEST(ThemePalettes, EveryPaletteIsItsTableExactly) {
  // Walks all four columns and checks both palettes slot by slot, which makes eight palettes in
  // total.
  for (unsigned column = 0; column < 4; ++column) {
    const Flags f = kColumns[column];
    const ColorTokens standard = standardPalette(f.dark, f.highContrast);
    const ColorTokens builtin = builtinPalette(f.dark, f.highContrast);
    for (size_t slot = 0; slot < kColorTokenCount; ++slot) {
      EXPECT_TRUE(sameColor(standard.slots[slot], hexColor(kStandardHex[column][slot])))
          << "standard column " << column << " slot " << slot << " " << describe(standard.slots[slot]);
      EXPECT_TRUE(sameColor(builtin.slots[slot], hexColor(kBuiltinHex[column][slot])))
          << "built-in column " << column << " slot " << slot << " " << describe(builtin.slots[slot]);
      // Pointers let one loop visit both palettes without copying them.
      for (const ColorTokens* palette : {&standard, &builtin}) {
        const Color c = palette->slots[slot];
        for (float channel : {c.r, c.g, c.b, c.a}) {
          // Alpha is held to this rule as well: the table's 26 means 38 / 255. A decimal 0.15
          // would fail, because 0.15 * 255 = 38.25 rounds to 38 and 38 / 255 is about 0.149.
          EXPECT_EQ(std::round(channel * 255.0f) / 255.0f, channel) << "a whole byte over 255, slot " << slot;
        }
      }
    }
  }
}

// The expected colours are written out again here and not taken from the tables, and each row
// names its flags directly. If the columns of a table and kColumns were shifted together, this
// test would still notice.
TEST(ThemePalettes, SpotChecksOfAllFourFlagCombinations) {
  struct Case {
    bool builtin;
    bool dark;
    bool highContrast;
    size_t slot;
    std::string_view hex;
  };
  const Case cases[] = {
      {false, false, false, 3, "#E5E5E5"},   {false, true, false, 3, "#FFFFFF26"},
      {false, false, true, 13, "#000000B4"}, {false, true, true, 26, "#000000C8"},
      {false, true, false, 24, "#737373"},   {false, false, true, 27, "#A3A3A3"},
      {true, false, false, 13, "#00000014"}, {true, true, false, 25, "#00000029"},
      {true, false, true, 20, "#AA4D00"},    {true, true, true, 22, "#94CCFF"},
      {true, true, false, 16, "#FF565F"},    {true, false, true, 5, "#171717"},
  };
  for (const Case& c : cases) {
    const ColorTokens palette =
        c.builtin ? builtinPalette(c.dark, c.highContrast) : standardPalette(c.dark, c.highContrast);
    EXPECT_TRUE(sameColor(palette.slots[c.slot], hexColor(c.hex)))
        << (c.builtin ? "built-in " : "standard ") << c.dark << c.highContrast << " slot " << c.slot;
  }
}

TEST(ThemePalettes, CodeColoursAreTheSameInAllEightPalettes) {
  // Both references come from the standard palette without high contrast. The loop then holds the
  // built-in palettes and the high contrast columns to them, so agreement across both families
  // follows from one comparison per slot.
  const ColorTokens reference = standardPalette(false, false);
  const ColorTokens referenceDark = standardPalette(true, false);
  for (const Flags f : kColumns) {
    for (const ColorTokens& palette :
         {standardPalette(f.dark, f.highContrast), builtinPalette(f.dark, f.highContrast)}) {
      for (size_t slot = 6; slot <= 12; ++slot) {
        // High contrast changes only the other slots: each appearance keeps its code colours.
        const Color want = f.dark ? referenceDark.slots[slot] : reference.slots[slot];
        EXPECT_TRUE(sameColor(palette.slots[slot], want)) << "slot " << slot << " dark " << f.dark;
        // And they are opaque, so no lookup falls back to the text colour.
        EXPECT_TRUE(sameColor(colorTokenValue(palette, static_cast<ColorToken>(slot)), palette.slots[slot]));
      }
    }
  }
}

// Slot 24 is compared with slot 22 in the built-in dark palette, checked for being grey in the
// standard one, and slot 26 is compared between the two families. These relations hold between
// slots or palettes, so they would not be obvious from the hex tables when someone edits a single
// entry.
TEST(ThemePalettes, FocusRingsAndScrims) {
  const ColorTokens builtinDark = builtinPalette(true, false);
  EXPECT_TRUE(sameColor(builtinDark.slots[24], builtinDark.slots[22]));
  EXPECT_TRUE(sameColor(builtinDark.slots[24], hexColor("#47A8FF")));
  for (bool dark : {false, true}) {
    const Color ring = standardPalette(dark, false).slots[24];
    // Equal channels make it grey, and the strict bounds rule out black and white. The loop leaves
    // out high contrast because the rings there are #000000 and #FFFFFF, which would fail the
    // bounds.
    EXPECT_TRUE(ring.r == ring.g && ring.g == ring.b && ring.r > 0 && ring.r < 1) << "a neutral grey, dark " << dark;
  }
  for (const Flags f : kColumns) {
    EXPECT_TRUE(
        sameColor(standardPalette(f.dark, f.highContrast).slots[26], builtinPalette(f.dark, f.highContrast).slots[26]))
        << f.dark << f.highContrast;
  }
}

// Id 30 fits in the five bits of an id but lies past the last slot, so the lookup has to answer
// with slot 0 in each palette, whatever colour that slot holds.
TEST(ThemePalettes, AnIdPastTheSlotsReadsTheBackground) {
  for (const Flags f : kColumns) {
    for (const ColorTokens& palette :
         {standardPalette(f.dark, f.highContrast), builtinPalette(f.dark, f.highContrast)}) {
      EXPECT_TRUE(sameColor(colorTokenValue(palette, 30), palette.slots[0]));
    }
  }
}

TEST(ThemePalettes, TheBuilderStoresTheChosenPalette) {
  for (unsigned column = 0; column < 4; ++column) {
    const Flags f = kColumns[column];
    for (uint8_t palette : {0, 1}) {
      // The bool flags become bytes 0 or 1. Control size 1 is the regular density, and the palette
      // byte picks the family.
      const DesignTokens t = built(options(f.dark, f.highContrast, 1, 0, palette));
      const ColorTokens want =
          palette ? builtinPalette(f.dark, f.highContrast) : standardPalette(f.dark, f.highContrast);
      for (size_t slot = 0; slot < kColorTokenCount; ++slot) {
        EXPECT_TRUE(sameColor(t.colors.slots[slot], want.slots[slot])) << column << " " << int{palette} << " " << slot;
      }
    }
  }
}

// --- Scalar fields.

struct ScalarRow {
  const char* name;
  // A plain function pointer, so the table can hold captureless lambdas. Returning double lets
  // floats, integers, flags and enums share one table, and widening a float to double loses
  // nothing.
  double (*get)(const DesignTokens&);
  double standard;
  double builtin;
};

// The text of the expression becomes the row's name, and tests exclude fields by that exact text,
// so renaming a field here also means changing those strings. The expression is pasted after "t.",
// which is why "measurer != nullptr" and "controlFont.has_value()" work as fields. The cast also
// accepts a scoped enum such as the density.
#define VORLIN_THEME_FIELD(expr, standardValue, builtinValue)                                             \
  ScalarRow {                                                                                             \
#expr, [](const DesignTokens& t) { return static_cast<double>(t.expr); }, standardValue, builtinValue \
  }

// Every field outside the colours and the control records, in the record's
// order; presence flags, the measurer and the density read as numbers.
const ScalarRow kScalars[] = {
    VORLIN_THEME_FIELD(font, 1, 1),
    VORLIN_THEME_FIELD(monoFont, 2, 2),
    VORLIN_THEME_FIELD(auxFont, 0, 0),
    VORLIN_THEME_FIELD(controlFont.has_value(), 0, 0),
    VORLIN_THEME_FIELD(textSize, 14, 14),
    VORLIN_THEME_FIELD(smallTextSize, 13, 13),
    VORLIN_THEME_FIELD(titleTextSize, 20, 20),
    VORLIN_THEME_FIELD(controlTextSize, 14, 14),
    VORLIN_THEME_FIELD(headingTextSize, 28, 24),
    VORLIN_THEME_FIELD(displayTextSize, 48, 48),
    VORLIN_THEME_FIELD(textFlags[0], 0, 0),
    VORLIN_THEME_FIELD(textFlags[1], 1, 1),
    VORLIN_THEME_FIELD(textReservedBytes[0], 0, 0),
    VORLIN_THEME_FIELD(textReservedBytes[1], 0, 0),
    VORLIN_THEME_FIELD(textReservedBytes[2], 0, 0),
    VORLIN_THEME_FIELD(textReservedBytes[3], 0, 0),
    VORLIN_THEME_FIELD(textReservedWord, 0, 0),
    VORLIN_THEME_FIELD(measurer != nullptr, 0, 0),
    VORLIN_THEME_FIELD(spacing[kSpaceXs], 4, 4),
    VORLIN_THEME_FIELD(spacing[kSpaceSm], 8, 8),
    VORLIN_THEME_FIELD(spacing[kSpaceMd], 12, 12),
    VORLIN_THEME_FIELD(spacing[kSpaceLg], 16, 16),
    VORLIN_THEME_FIELD(spacing[kSpaceXl], 24, 24),
    VORLIN_THEME_FIELD(focusRingRadius, 6, 6),
    VORLIN_THEME_FIELD(tooltipRadius, 8, 6),
    VORLIN_THEME_FIELD(surfaceRadius, 10, 6),
    VORLIN_THEME_FIELD(overlayRadius, 14, 12),
    VORLIN_THEME_FIELD(hairlineWidth, 1, 1),
    VORLIN_THEME_FIELD(controlBorderWidth, 1, 1),
    VORLIN_THEME_FIELD(focusRingWidth, 2, 2),
    VORLIN_THEME_FIELD(focusRingOffset, 2, 2),
    VORLIN_THEME_FIELD(primaryHoverAlpha, 0.9, 0.9),
    VORLIN_THEME_FIELD(primaryPressedAlpha, 0.8, 0.8),
    VORLIN_THEME_FIELD(disabledAlpha, 0.5, 0.5),
    VORLIN_THEME_FIELD(selectionAlpha, 0.3, 0.3),
    VORLIN_THEME_FIELD(quietRestAlpha, 0.1, 0.1),
    VORLIN_THEME_FIELD(quietHoverAlpha, 0.15, 0.15),
    VORLIN_THEME_FIELD(quietPressedAlpha, 0.2, 0.2),
    VORLIN_THEME_FIELD(washSubtleAlpha, 0.12, 0.12),
    VORLIN_THEME_FIELD(softHoverAlpha, 0.8, 0.8),
    VORLIN_THEME_FIELD(tabPadding, 0, 0),
    VORLIN_THEME_FIELD(buttonGroupGap, 0, 8),
    VORLIN_THEME_FIELD(controlHeightLarge, 36, 48),
    VORLIN_THEME_FIELD(buttonPaddingX[0], 10, 6),
    VORLIN_THEME_FIELD(buttonPaddingX[1], 10, 10),
    VORLIN_THEME_FIELD(buttonPaddingX[2], 10, 14),
    VORLIN_THEME_FIELD(smallTextDelta, 1.2, 0),
    VORLIN_THEME_FIELD(largeTextDelta, 0, 2),
    VORLIN_THEME_FIELD(controlHeightSmall, 28, 32),
    VORLIN_THEME_FIELD(iconSizeExtra, 2, 2),
    VORLIN_THEME_FIELD(rowHeight, 28, 28),
    VORLIN_THEME_FIELD(spacingStep, 2, 2),
    VORLIN_THEME_FIELD(sliderTrackHeight, 4, 8),
    VORLIN_THEME_FIELD(sliderKnobWidth, 12, 6),
    VORLIN_THEME_FIELD(controlHeight, 32, 40),
    VORLIN_THEME_FIELD(sliderKnobHeight, 12, 14),
    VORLIN_THEME_FIELD(iconGap, 6, 6),
    VORLIN_THEME_FIELD(tabUnderlineWidth, 2, 2),
    VORLIN_THEME_FIELD(segmentHeight, 50, 50),
    VORLIN_THEME_FIELD(segmentPaddingX, 2, 2),
    VORLIN_THEME_FIELD(segmentTextDelta, 1, 1),
    VORLIN_THEME_FIELD(tabGap, 0, 24),
    VORLIN_THEME_FIELD(timingValues[0], 400, 400),
    VORLIN_THEME_FIELD(timingValues[1], 600, 600),
    VORLIN_THEME_FIELD(spinnerSegments, 12, 12),
    VORLIN_THEME_FIELD(spinnerSegmentLength, 0.25, 0.25),
    VORLIN_THEME_FIELD(spinnerSegmentThickness, 0.1, 0.1),
    VORLIN_THEME_FIELD(spinnerOrbit, 0.365, 0.365),
    VORLIN_THEME_FIELD(spinnerMinAlpha, 0.15, 0.15),
    VORLIN_THEME_FIELD(spinnerPeriodMs, 1000, 1200),
    VORLIN_THEME_FIELD(spinnerSegmented, 0, 1),
    VORLIN_THEME_FIELD(tabFill, 0, 1),
    VORLIN_THEME_FIELD(reservedMetrics[0], 0, 0),
    VORLIN_THEME_FIELD(reservedMetrics[1], 0, 0),
    VORLIN_THEME_FIELD(reservedMetrics[2], 0, 0),
    VORLIN_THEME_FIELD(smallShadow.offsetY, 1, 1),
    VORLIN_THEME_FIELD(smallShadow.blur, 2, 2),
    VORLIN_THEME_FIELD(smallShadow.spread, 0, 0),
    VORLIN_THEME_FIELD(panelShadow.offsetY, 2, 2),
    VORLIN_THEME_FIELD(panelShadow.blur, 8, 2),
    VORLIN_THEME_FIELD(panelShadow.spread, -4, 0),
    VORLIN_THEME_FIELD(menuShadow.offsetY, 8, 16),
    VORLIN_THEME_FIELD(menuShadow.blur, 24, 24),
    VORLIN_THEME_FIELD(menuShadow.spread, -12, -8),
    VORLIN_THEME_FIELD(blurRadii[0], 0, 0),
    VORLIN_THEME_FIELD(blurRadii[1], 8, 8),
    VORLIN_THEME_FIELD(blurRadii[2], 16, 16),
    VORLIN_THEME_FIELD(scrimBlurRadius, 4, 4),
    VORLIN_THEME_FIELD(spinnerNoFade, 0, 0),
    VORLIN_THEME_FIELD(durationFastMs, 120, 150),
    VORLIN_THEME_FIELD(durationNormalMs, 180, 200),
    VORLIN_THEME_FIELD(durationSlowMs, 260, 300),
    VORLIN_THEME_FIELD(springMass, 1, 1),
    VORLIN_THEME_FIELD(springStiffness, 220, 220),
    VORLIN_THEME_FIELD(springDamping, 28, 28),
    VORLIN_THEME_FIELD(motionEnabled, 1, 1),
    VORLIN_THEME_FIELD(motionCurve, 1, 1),
    VORLIN_THEME_FIELD(zIndexDefault, 0, 0),
    VORLIN_THEME_FIELD(zIndexTooltip, 100, 100),
    VORLIN_THEME_FIELD(zIndexOverlay, 200, 200),
    VORLIN_THEME_FIELD(zIndexReserved, 300, 300),
    VORLIN_THEME_FIELD(backingScale, 1, 1),
    VORLIN_THEME_FIELD(backingScaleValid, 1, 1),
    VORLIN_THEME_FIELD(snapTextOrigin, 0, 0),
    VORLIN_THEME_FIELD(attachedGroups, 0, 1),
    VORLIN_THEME_FIELD(tabStyle, 0, 1),
    VORLIN_THEME_FIELD(windowControls.has_value(), 0, 0),
    VORLIN_THEME_FIELD(density, 1, 1),
    VORLIN_THEME_FIELD(scroll.wheelMultiplier, 1, 1),
    VORLIN_THEME_FIELD(scroll.velocityGain, 60, 60),
    VORLIN_THEME_FIELD(scroll.friction, 1.1746e-4, 1.1746e-4),
    VORLIN_THEME_FIELD(scroll.minVelocity, 5, 5),
    VORLIN_THEME_FIELD(scroll.overscrollFraction, 0.35, 0.35),
    VORLIN_THEME_FIELD(scroll.overscrollMax, 0, 0),
    VORLIN_THEME_FIELD(scroll.rubberBandResistance, 0.38, 0.38),
    VORLIN_THEME_FIELD(scroll.springRate, 18, 18),
    VORLIN_THEME_FIELD(scroll.springDecay, 0, 0),
    VORLIN_THEME_FIELD(scroll.settleThreshold, 0.5, 0.5),
    VORLIN_THEME_FIELD(scroll.elastic, 0, 0),
};

#undef VORLIN_THEME_FIELD

// The f32 fields hold the nearest float of the decimal value; every other
// field holds it exactly, and so does the float of a whole number.
bool sameScalar(double got, double want) { return got == want || got == static_cast<double>(static_cast<float>(want)); }

// --- Control records.

struct RecordRef {
  const char* name;
  // The reference points into the record that was passed in and must not outlive it. One test also
  // writes through it.
  const ControlVisualTokens& (*get)(const DesignTokens&);
};

// The explicit return type matters: without it the lambda would return a copy and would no longer
// convert to the pointer type of get.
#define VORLIN_THEME_RECORD(member)                                                       \
  RecordRef {                                                                             \
#member, [](const DesignTokens& t) -> const ControlVisualTokens& { return t.member; } \
  }

// Tests reach control records through this list, so a record missing here is neither compared nor
// filled. The order is free because rows are looked up by name, but a name must match the spelling
// in the row tables, index included, as in "buttonTokens[3]".
const RecordRef kRecords[] = {
    VORLIN_THEME_RECORD(menuItemOverrides),     VORLIN_THEME_RECORD(selectOverrides),
    VORLIN_THEME_RECORD(buttonTokens[2]),       VORLIN_THEME_RECORD(buttonTokens[3]),
    VORLIN_THEME_RECORD(buttonTokens[4]),       VORLIN_THEME_RECORD(buttonTokens[5]),
    VORLIN_THEME_RECORD(toggleButtonOverrides), VORLIN_THEME_RECORD(accordionOverrides),
    VORLIN_THEME_RECORD(alertOverrides),        VORLIN_THEME_RECORD(bubbleOverrides),
    VORLIN_THEME_RECORD(cardOverrides),         VORLIN_THEME_RECORD(dialogOverrides),
    VORLIN_THEME_RECORD(drawerOverrides),       VORLIN_THEME_RECORD(sheetOverrides),
    VORLIN_THEME_RECORD(dataCellOverrides),     VORLIN_THEME_RECORD(textInputOverrides),
    VORLIN_THEME_RECORD(textFieldTokens),       VORLIN_THEME_RECORD(searchFieldTokens),
    VORLIN_THEME_RECORD(comboBoxOverrides),     VORLIN_THEME_RECORD(textAreaTokens),
    VORLIN_THEME_RECORD(listItemTokens),        VORLIN_THEME_RECORD(buttonTokens[1]),
    VORLIN_THEME_RECORD(buttonTokens[0]),       VORLIN_THEME_RECORD(menuTokens),
    VORLIN_THEME_RECORD(segmentedTokens),       VORLIN_THEME_RECORD(spinnerTokens),
    VORLIN_THEME_RECORD(groupButtonTokens),     VORLIN_THEME_RECORD(skeletonTokens),
    VORLIN_THEME_RECORD(checkboxTokens),        VORLIN_THEME_RECORD(radioTokens),
    VORLIN_THEME_RECORD(switchTokens),          VORLIN_THEME_RECORD(sliderTokens),
    VORLIN_THEME_RECORD(progressTokens),        VORLIN_THEME_RECORD(scrollBarTokens),
    VORLIN_THEME_RECORD(panelTokens),           VORLIN_THEME_RECORD(resizablePanelOverrides),
    VORLIN_THEME_RECORD(popoverTokens),         VORLIN_THEME_RECORD(tabListTokens),
    VORLIN_THEME_RECORD(contextMenuOverrides),  VORLIN_THEME_RECORD(tooltipTokens),
    VORLIN_THEME_RECORD(avatarTokens),          VORLIN_THEME_RECORD(badgeTokens),
    VORLIN_THEME_RECORD(separatorTokens),
};

#undef VORLIN_THEME_RECORD

struct FieldRef {
  const char* name;
  // Exactly one of the two member pointers is set. Loops test color and, when it is null, use
  // number without a further check, so an entry with both null would break them.
  std::optional<Color> ControlVisualTokens::*color;
  std::optional<float> ControlVisualTokens::*number;
};

// Covers the fields by member pointer so one loop can read or write them all. fullRecord derives
// its values from the position in this list, so moving an entry changes the values it produces but
// not what the tests prove.
const FieldRef kFields[] = {
    {"fill", &ControlVisualTokens::fill, nullptr},
    {"fillHovered", &ControlVisualTokens::fillHovered, nullptr},
    {"fillSelected", &ControlVisualTokens::fillSelected, nullptr},
    {"fillPressed", &ControlVisualTokens::fillPressed, nullptr},
    {"fillDisabled", &ControlVisualTokens::fillDisabled, nullptr},
    {"textDisabled", &ControlVisualTokens::textDisabled, nullptr},
    {"text", &ControlVisualTokens::text, nullptr},
    {"textActive", &ControlVisualTokens::textActive, nullptr},
    {"border", &ControlVisualTokens::border, nullptr},
    {"radius", nullptr, &ControlVisualTokens::radius},
    {"borderWidth", nullptr, &ControlVisualTokens::borderWidth},
};

// One present field of one record per palette column: "absent", a colour,
// or a number. The record "disabledBorderColor" is the lone optional colour.
struct RecordRow {
  // Must equal the name that the record macro generated, because lookups compare the strings.
  std::string_view record;
  std::string_view field;
  // One value per entry of kColumns. "absent" and "0" are different claims: the first says the
  // optional is empty, the second that it holds zero.
  std::string_view values[4];
};

// A field without a row here is expected to be empty in all four columns, so the table is a
// complete statement and not a sample. The buttonTokens[5] colours are slot 16 of the standard
// palette with an alpha: light has #E7000B at 0.1, 0.15 and 0.2, dark has #FF6467 at 0.2, 0.25 and
// 0.3.
const RecordRow kStandardRecords[] = {
    {"buttonTokens[3]", "fill", {"#FFFFFF", "#FFFFFF@0.045", "#FFFFFF", "#FFFFFF@0.045"}},
    {"buttonTokens[3]", "border", {"absent", "#FFFFFF@0.15", "absent", "absent"}},
    {"buttonTokens[5]", "fill", {"#E7000B@0.1", "#FF6467@0.2", "#7F1D1D@0.1", "#F87171@0.2"}},
    {"buttonTokens[5]", "fillHovered", {"#E7000B@0.15", "#FF6467@0.25", "#7F1D1D@0.15", "#F87171@0.25"}},
    {"buttonTokens[5]", "fillSelected", {"#E7000B@0.2", "#FF6467@0.3", "#7F1D1D@0.2", "#F87171@0.3"}},
    {"buttonTokens[5]", "text", {"#E7000B", "#FF6467", "#7F1D1D", "#F87171"}},
    {"buttonTokens[5]", "borderWidth", {"0", "0", "0", "0"}},
};

// Some rows repeat palette slots: the #F2F2F2 row of fillDisabled is slot 27 in each column, and
// the text of groupButtonTokens is slot 4. A change to those slots in kBuiltinHex therefore needs
// a look here too. Alphas such as 0.0784 are compared exactly as that decimal, so 20 / 255 would
// not pass for it.
const RecordRow kBuiltinRecords[] = {
    {"buttonTokens[0]", "fillDisabled", {"#F2F2F2", "#1A1A1A", "#C9C9C9", "#454545"}},
    {"buttonTokens[1]", "fillDisabled", {"#F2F2F2", "#1A1A1A", "#C9C9C9", "#454545"}},
    {"buttonTokens[2]", "fillDisabled", {"#F2F2F2", "#1A1A1A", "#C9C9C9", "#454545"}},
    {"buttonTokens[3]", "fillDisabled", {"#F2F2F2", "#1A1A1A", "#C9C9C9", "#454545"}},
    {"buttonTokens[5]", "fillDisabled", {"#F2F2F2", "#1A1A1A", "#C9C9C9", "#454545"}},
    {"buttonTokens[0]", "textDisabled", {"#8F8F8F", "#8F8F8F", "#8F8F8F", "#8F8F8F"}},
    {"buttonTokens[1]", "textDisabled", {"#8F8F8F", "#8F8F8F", "#8F8F8F", "#8F8F8F"}},
    {"buttonTokens[2]", "textDisabled", {"#8F8F8F", "#8F8F8F", "#8F8F8F", "#8F8F8F"}},
    {"buttonTokens[3]", "textDisabled", {"#8F8F8F", "#8F8F8F", "#8F8F8F", "#8F8F8F"}},
    {"buttonTokens[5]", "textDisabled", {"#8F8F8F", "#8F8F8F", "#8F8F8F", "#8F8F8F"}},
    {"buttonTokens[4]", "fillDisabled", {"#F9F9F9", "#0D0D0D", "#E4E4E4", "#232323"}},
    {"buttonTokens[4]", "textDisabled", {"#8B8B8B", "#777777", "#808080", "#808080"}},
    {"buttonTokens[3]", "fill", {"#FFFFFF", "#000000", "#FFFFFF", "#000000"}},
    {"buttonTokens[5]", "fill", {"#EA001D", "#E2162A", "#D8001B", "#E2162A"}},
    {"buttonTokens[5]", "fillHovered", {"#D8001B", "#F13242", "#D8001B", "#F13242"}},
    {"buttonTokens[5]", "text", {"#FFFFFF", "#FFFFFF", "#FFFFFF", "#000000"}},
    {"buttonTokens[5]", "borderWidth", {"0", "0", "0", "0"}},
    {"disabledBorderColor", "", {"#EBEBEB", "#1F1F1F", "absent", "absent"}},
    {"groupButtonTokens", "fill", {"#000000@0.0784", "#FFFFFF@0.0902", "#000000@0.0784", "#FFFFFF@0.0902"}},
    {"groupButtonTokens", "fillHovered", {"#000000@0.0784", "#FFFFFF@0.0902", "#000000@0.0784", "#FFFFFF@0.0902"}},
    {"groupButtonTokens", "fillSelected", {"#171717", "#EDEDED", "#000000", "#FFFFFF"}},
    {"groupButtonTokens", "fillDisabled", {"#EBEBEB", "#1F1F1F", "#C9C9C9", "#454545"}},
    {"groupButtonTokens", "textDisabled", {"#4D4D4D", "#A0A0A0", "#171717", "#EDEDED"}},
    {"groupButtonTokens", "text", {"#171717", "#EDEDED", "#000000", "#FFFFFF"}},
    {"groupButtonTokens", "textActive", {"#FFFFFF", "#000000", "#FFFFFF", "#000000"}},
    {"groupButtonTokens", "borderWidth", {"0", "0", "0", "0"}},
    {"sliderTokens", "fill", {"#EBEBEB", "#1F1F1F", "#EBEBEB", "#1F1F1F"}},
    {"sliderTokens", "fillSelected", {"#0072F5", "#0072F5", "#0072F5", "#0072F5"}},
    {"sliderTokens", "fillDisabled", {"#C9C9C9", "#454545", "#C9C9C9", "#454545"}},
    {"sliderTokens", "text", {"#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF"}},
    {"sliderTokens", "border", {"#000000@0.212", "#000000", "#000000@0.212", "#000000"}},
    {"sliderTokens", "radius", {"1", "1", "1", "1"}},
    {"spinnerTokens", "text", {"#8F8F8F", "#8F8F8F", "#8F8F8F", "#8F8F8F"}},
    {"tabListTokens", "border", {"#EAEAEA", "#333333", "absent", "absent"}},
    {"alertOverrides", "radius", {"12", "12", "12", "12"}},
    {"cardOverrides", "radius", {"12", "12", "12", "12"}},
    {"dialogOverrides", "radius", {"12", "12", "12", "12"}},
    {"drawerOverrides", "radius", {"12", "12", "12", "12"}},
    {"sheetOverrides", "radius", {"12", "12", "12", "12"}},
    {"menuTokens", "radius", {"12", "12", "12", "12"}},
    {"panelTokens", "radius", {"12", "12", "12", "12"}},
    {"popoverTokens", "radius", {"12", "12", "12", "12"}},
    {"contextMenuOverrides", "radius", {"12", "12", "12", "12"}},
};

// Taking the array by reference lets the compiler deduce N, so the same helper serves both tables
// although their lengths differ.
template <size_t N>
const RecordRow* findRow(const RecordRow (&rows)[N], std::string_view record, std::string_view field) {
  // The first match wins and the pointer refers into the table itself. A second row for the same
  // field would never be returned here, but expectRecords would still count it and fail.
  for (const RecordRow& row : rows) {
    if (row.record == record && row.field == field) return &row;
  }
  return nullptr;
}

// The expected value of one field; nothing when the table leaves it absent.
template <size_t N>
std::optional<std::string_view> expectedField(const RecordRow (&rows)[N], std::string_view record,
                                              std::string_view field, unsigned column) {
  const RecordRow* row = findRow(rows, record, field);
  // A field with no row and a field marked "absent" in this column give the same answer, so
  // callers need just one test for presence. The null check has to come first, since the row is
  // read after it.
  if (row == nullptr || row->values[column] == "absent") return std::nullopt;
  return row->values[column];
}

// Every field of every record (and the lone optional colour) against the
// rows: present exactly where a row gives a value, and with that value.
template <size_t N>
void expectRecords(const DesignTokens& t, const RecordRow (&rows)[N], unsigned column) {
  // Counts the fields for which a row gave a value, to be held against the table at the end.
  size_t present = 0;
  for (const RecordRef& record : kRecords) {
    const ControlVisualTokens& r = record.get(t);
    for (const FieldRef& field : kFields) {
      // Looked up for fields without a row as well, so a value that the theme sets but the table
      // does not mention is caught.
      const auto want = expectedField(rows, record.name, field.name, column);
      SCOPED_TRACE(std::string(record.name) + "." + field.name + " column " + std::to_string(column));
      if (field.color != nullptr) {
        const std::optional<Color>& got = r.*field.color;
        // An assertion and not an expectation, because the values are dereferenced next. It
        // returns from this helper at the first presence mismatch, so later fields of that column
        // are not reported.
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) {
          EXPECT_TRUE(sameColor(*got, hexColor(*want))) << describe(*got) << " want " << *want;
        }
      } else {
        const std::optional<float>& got = r.*field.number;
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) {
          // Both sides come down to a float, so the comparison can be exact. The copy gives strtof
          // its terminator.
          EXPECT_EQ(*got, std::strtof(std::string(*want).c_str(), nullptr));
        }
      }
      present += want.has_value() ? 1 : 0;
    }
  }
  // This colour is a member of the theme itself and not of a control record, so the loops above
  // cannot reach it.
  const auto border = expectedField(rows, "disabledBorderColor", "", column);
  ASSERT_EQ(t.disabledBorderColor.has_value(), border.has_value()) << "column " << column;
  if (border) {
    EXPECT_TRUE(sameColor(*t.disabledBorderColor, hexColor(*border)));
  }
  // Every row names a record and field that exists.
  size_t rowsPresent = 0;
  // A row with a misspelt record or field is never looked up, so without this count it would pass
  // unnoticed. In the standard table column 0 has 6 values and column 1 has 7, because the border
  // of buttonTokens[3] is absent in the first. The lone colour is left out here as it was not
  // counted above either.
  for (const RecordRow& row : rows) {
    if (row.record != "disabledBorderColor" && row.values[column] != "absent") ++rowsPresent;
  }
  EXPECT_EQ(present, rowsPresent) << "column " << column;
}

// The scalar table has one value per palette family and none per column, so this also shows that
// neither the dark flag nor high contrast changes a scalar.
TEST(ThemeBuilder, TheStandardAndPaletteColumnsAtRegularSize) {
  for (uint8_t palette : {0, 1}) {
    for (unsigned column = 0; column < 4; ++column) {
      const Flags f = kColumns[column];
      const DesignTokens t = built(options(f.dark, f.highContrast, 1, 0, palette));
      for (const ScalarRow& row : kScalars) {
        const double want = palette ? row.builtin : row.standard;
        // sameScalar accepts the nearest float of the decimal, so 0.9 in the table matches a float
        // field that cannot hold 0.9 exactly.
        EXPECT_TRUE(sameScalar(row.get(t), want)) << row.name << " = " << row.get(t) << ", want " << want
                                                  << " (palette " << int{palette} << ", column " << column << ")";
      }
    }
  }
}

TEST(ThemeBuilder, ControlRecordsOfTheStandardTheme) {
  for (unsigned column = 0; column < 4; ++column) {
    const Flags f = kColumns[column];
    // A failed assertion inside the helper ends that column alone; the loop goes on with the next
    // one.
    expectRecords(built(options(f.dark, f.highContrast, 1, 0, 0)), kStandardRecords, column);
  }
}

TEST(ThemeBuilder, ControlRecordsWithTheBuiltinPalette) {
  for (unsigned column = 0; column < 4; ++column) {
    const Flags f = kColumns[column];
    // The last option byte, 1, picks the built-in palette. Size and motion stay as in the standard
    // test, so the differences come from the palette choice.
    expectRecords(built(options(f.dark, f.highContrast, 1, 0, 1)), kBuiltinRecords, column);
  }
}

// Where the row tables give fixed strings, this test ties the fills to whatever slot 16 holds. It
// shows that they are the same colour with another alpha.
TEST(ThemeBuilder, TheDestructiveButtonIsWashedFromTheDestructiveSlot) {
  for (const Flags f : kColumns) {
    const DesignTokens t = built(options(f.dark, f.highContrast, 1, 0, 0));
    const Color destructive = t.colors.slots[16];
    const ControlVisualTokens& quiet = t.buttonTokens[5];
    EXPECT_TRUE(sameColor(*quiet.text, destructive));
    // Dark themes start the wash at 0.2 and light ones at 0.1. Hover adds 0.05 and the selected
    // state 0.1, so the dark fills run 0.2, 0.25, 0.3.
    const float base = f.dark ? 0.2f : 0.1f;
    for (const auto& [fill, alpha] : {std::pair{quiet.fill, base}, std::pair{quiet.fillHovered, base + 0.05f},
                                      std::pair{quiet.fillSelected, base + 0.1f}}) {
      EXPECT_EQ(fill->r, destructive.r);
      EXPECT_EQ(fill->g, destructive.g);
      EXPECT_EQ(fill->b, destructive.b);
      // The colour channels are copied and must match exactly, but base + 0.05f may differ from
      // the stored alpha in its last bits.
      EXPECT_NEAR(fill->a, alpha, 1e-6f);
    }
  }
}

// Every field of `a` and `b` equal but the named scalars.
void expectSameTheme(const DesignTokens& a, const DesignTokens& b, const std::set<std::string>& except = {}) {
  for (const ScalarRow& row : kScalars) {
    // Names are the expression texts from kScalars. A name that matches no row skips nothing, so
    // the field it was meant to exclude is still compared.
    if (except.count(row.name) != 0) continue;
    // Both values come from built records, so they have to be equal as they stand; the rounding
    // that sameScalar allows has no place here.
    EXPECT_EQ(row.get(a), row.get(b)) << row.name;
  }
  for (size_t slot = 0; slot < kColorTokenCount; ++slot) {
    EXPECT_TRUE(sameColor(a.colors.slots[slot], b.colors.slots[slot])) << "slot " << slot;
  }
  for (const RecordRef& record : kRecords) {
    for (const FieldRef& field : kFields) {
      SCOPED_TRACE(std::string(record.name) + "." + field.name);
      if (field.color != nullptr) {
        const auto& x = record.get(a).*field.color;
        const auto& y = record.get(b).*field.color;
        // This leaves the helper but not the calling test, which goes on with its next step.
        ASSERT_EQ(x.has_value(), y.has_value());
        if (x) {
          EXPECT_TRUE(sameColor(*x, *y));
        }
      } else {
        // Compares the optionals themselves: two empty ones are equal, and an empty one never
        // equals a number.
        EXPECT_EQ(record.get(a).*field.number, record.get(b).*field.number);
      }
    }
  }
  ASSERT_EQ(a.disabledBorderColor.has_value(), b.disabledBorderColor.has_value());
  if (a.disabledBorderColor) {
    EXPECT_TRUE(sameColor(*a.disabledBorderColor, *b.disabledBorderColor));
  }
}

TEST(ThemeBuilder, AnyReduceMotionByteZeroesTheDurationsAndMotionOnly) {
  // The fields that may change. The rest, colours and control records included, must be the same
  // in both themes.
  const std::set<std::string> motion = {"durationFastMs", "durationNormalMs", "durationSlowMs", "motionEnabled"};
  for (uint8_t palette : {0, 1}) {
    // 2 and 0x80 have bit zero clear and still switch motion off, so this byte is tested for being
    // nonzero, unlike the bytes for dark, contrast and palette.
    for (uint8_t reduce : {1, 2, 0x80, 0xff}) {
      const DesignTokens moving = built(options(1, 0, 1, 0, palette));
      const DesignTokens still = built(options(1, 0, 1, reduce, palette));
      SCOPED_TRACE(std::to_string(reduce) + " palette " + std::to_string(palette));
      EXPECT_EQ(still.durationFastMs, 0u);
      EXPECT_EQ(still.durationNormalMs, 0u);
      EXPECT_EQ(still.durationSlowMs, 0u);
      EXPECT_EQ(still.motionEnabled, 0);
      // Shows that the moving theme has motion to lose; otherwise the zeros above would prove
      // nothing.
      EXPECT_GT(moving.durationFastMs, 0u);
      EXPECT_EQ(moving.motionEnabled, 1);
      expectSameTheme(moving, still, motion);
    }
  }
}

TEST(ThemeBuilder, ControlSizeIsTheLowTwoBits) {
  const struct {
    uint8_t byte;
    Density density;
    float factor;
  } cases[] = {
      {0, Density::compact, 0.875f}, {1, Density::regular, 1.0f},    {2, Density::comfortable, 1.125f},
      {3, Density::zero, 0.0f},      {4, Density::compact, 0.875f},  {6, Density::comfortable, 1.125f},
      {7, Density::zero, 0.0f},      {0xfd, Density::regular, 1.0f},
  };
  // The other bits of the byte are dropped: 6 & 3 is 2, comfortable, and 0xfd & 3 is 1, regular.
  for (const auto& c : cases) {
    const DesignTokens t = built(options(0, 0, c.byte, 0, 0));
    EXPECT_EQ(t.density, c.density) << int{c.byte};
    // The enumerators have to keep the values 0 to 3 in the order compact, regular, comfortable,
    // zero, because the low bits are the density value itself.
    EXPECT_EQ(static_cast<int>(t.density), c.byte & 3) << int{c.byte};
    EXPECT_EQ(widget_metrics::densityScale(t), c.factor) << int{c.byte};
    // Heights and paddings in the record stay the same for each density. The factor is worked out
    // from the density when densityScale is asked for it, so it must not be applied to the stored
    // sizes as well.
    expectSameTheme(t, built(options(0, 0, 1, 0, 0)), {"density"});
  }
}

// Each flag byte is tried alone with bit one set, then all three together with 0xfe, which has
// every bit but the lowest set.
TEST(ThemeBuilder, OnlyBitZeroOfTheFlagBytesCounts) {
  // Byte 0 = 2 is light, byte 1 = 2 normal contrast, byte 4 = 2 the standard theme.
  const DesignTokens plain = built(options(0, 0, 1, 0, 0));
  expectSameTheme(built(options(2, 0, 1, 0, 0)), plain);
  expectSameTheme(built(options(0, 2, 1, 0, 0)), plain);
  expectSameTheme(built(options(0, 0, 1, 0, 2)), plain);
  expectSameTheme(built(options(0xfe, 0xfe, 1, 0, 0xfe)), plain);
  // An odd byte is the flag.
  expectSameTheme(built(options(3, 5, 1, 0, 0xff)), built(options(1, 1, 1, 0, 1)));
}

TEST(ThemeBuilder, EveryFieldIsWrittenOverWhatWasThere) {
  DesignTokens dirty{};
  // Each scalar and each record field set to something no theme writes.
  dirty.font = 99;
  dirty.auxFont = 7;
  dirty.controlFont = 5;
  dirty.textFlags[0] = 9;
  dirty.textReservedBytes[2] = 9;
  dirty.textReservedWord = -3;
  // The address just has to be non-null, since the scalar table reads this field as measurer !=
  // nullptr.
  dirty.measurer = reinterpret_cast<const TextMeasurer*>(&dirty);
  for (float& s : dirty.spacing) s = -1;
  dirty.selectionAlpha = -1;
  dirty.washSubtleAlpha = -1;
  dirty.timingValues[1] = 1;
  dirty.spinnerPeriodMs = 1;
  // Reserved fields are dirtied too: the scalar table expects them to be 0, so the builder has to
  // write them.
  dirty.reservedMetrics[1] = 5;
  dirty.smallShadow = Shadow{9, 9, 9};
  dirty.spinnerNoFade = 1;
  dirty.springDamping = -1;
  dirty.motionCurve = 3;
  dirty.zIndexReserved = -1;
  dirty.backingScale = 3;
  dirty.backingScaleValid = 0;
  dirty.snapTextOrigin = 1;
  dirty.windowControls = Rect{1, 2, 3, 4};
  dirty.density = Density::zero;
  dirty.scroll.elastic = 1;
  dirty.scroll.springDecay = 4;
  // The channels are exact in binary, and 0.5 is not a whole byte over 255, so this colour cannot
  // match a palette entry by chance.
  const Color odd{0.5f, 0.25f, 0.125f, 0.75f};
  for (const RecordRef& record : kRecords) {
    // Casting const away is allowed because dirty itself is not const; it lets the accessors in
    // kRecords serve for writing as well.
    auto& r = const_cast<ControlVisualTokens&>(record.get(dirty));
    for (const FieldRef& field : kFields) {
      if (field.color != nullptr)
        r.*field.color = odd;
      else
        r.*field.number = 77;
    }
  }
  dirty.disabledBorderColor = odd;
  for (uint8_t palette : {0, 1}) {
    for (const Flags f : kColumns) {
      // A fresh copy for each round, because the builder overwrites it and the next round would
      // otherwise start from a finished theme.
      DesignTokens out = dirty;
      const ThemeOptions o = options(f.dark, f.highContrast, 1, 0, palette);
      DesignTokens::theme(out, o);
      // built() starts from the defaults and out from the dirtied record, so they agree only if
      // the builder wrote each of the fields changed above. It has to clear optionals as well: one
      // that it merely left alone would still hold the odd colour or 77.
      expectSameTheme(out, built(o));
    }
  }
}

TEST(ThemeBuilder, StandardThemeIsTheDefaultOptions) {
  expectSameTheme(standardTheme(), built(ThemeOptions{}));
  const ThemeOptions defaults{};
  // The default matters because 0 is a real choice, the compact density, and not a neutral value.
  EXPECT_EQ(defaults.controlSize, 1);
  // A built theme leaves text origins unrounded until someone sets the flag.
  EXPECT_EQ(standardTheme().snapTextOrigin, 0);
}

TEST(ThemeBuilder, TheRecordDefaultsAreTheLightStandardTheme) {
  // Only the colours and the control records differ from a built theme.
  const DesignTokens plain{};
  const DesignTokens theme = standardTheme();
  // Exact equality between the member defaults and the builder's output. Changing a default in one
  // place without the other fails here with the name of the field.
  for (const ScalarRow& row : kScalars) EXPECT_EQ(row.get(plain), row.get(theme)) << row.name;
}

// --- Overrides laid over a record.

ControlVisualTokens fullRecord(float seed) {
  // Gives each field its own value, so that an override which mixed up two fields could not pass.
  ControlVisualTokens r;
  float v = seed;
  for (const FieldRef& field : kFields) {
    // The step comes before the assignment, so the first field gets seed + 0.01. With seed 0.5,
    // fill has red 0.51, radius is the tenth field at about 6.0 and borderWidth the eleventh at
    // about 6.1.
    v += 0.01f;
    if (field.color != nullptr)
      r.*field.color = Color{v, v / 2, v / 4, 1 - v};
    else
      r.*field.number = v * 10;
  }
  return r;
}

// Copies the optionals whole, so an absent field stays absent and overrides nothing. It is written
// out by hand because the member pointers in kFields belong to ControlVisualTokens and cannot
// address the override type. A field added to kFields has to be added here as well, or the full
// override test fails.
ControlVisualTokenOverrides overridesOf(const ControlVisualTokens& r) {
  ControlVisualTokenOverrides o;
  o.fill = r.fill;
  o.fillHovered = r.fillHovered;
  o.fillSelected = r.fillSelected;
  o.fillPressed = r.fillPressed;
  o.fillDisabled = r.fillDisabled;
  o.textDisabled = r.textDisabled;
  o.text = r.text;
  o.textActive = r.textActive;
  o.border = r.border;
  o.radius = r.radius;
  o.borderWidth = r.borderWidth;
  return o;
}

void expectSameRecord(const ControlVisualTokens& a, const ControlVisualTokens& b) {
  for (const FieldRef& field : kFields) {
    SCOPED_TRACE(field.name);
    if (field.color != nullptr) {
      // Presence first, so that both optionals hold a value or both are empty when they are read.
      ASSERT_EQ((a.*field.color).has_value(), (b.*field.color).has_value());
      if ((a.*field.color).has_value()) {
        EXPECT_TRUE(sameColor(*(a.*field.color), *(b.*field.color)));
      }
    } else {
      EXPECT_EQ(a.*field.number, b.*field.number);
    }
  }
}

TEST(ControlOverrides, AnEmptyOverrideReturnsTheBaseWithItsPresence) {
  const ControlVisualTokenOverrides none{};
  ControlVisualTokens partial = fullRecord(0.1f);
  // Two gaps among the colours and one among the numbers. The override must not fill them in, nor
  // clear the fields around them.
  partial.fillHovered.reset();
  partial.radius.reset();
  partial.textActive.reset();
  // An empty, a full and a mixed base. The empty one would reveal an override that supplied values
  // of its own.
  for (const ControlVisualTokens& base : {ControlVisualTokens{}, fullRecord(0.2f), partial}) {
    expectSameRecord(none.apply(base), base);
  }
}

TEST(ControlOverrides, AFullOverrideReplacesEveryField) {
  const ControlVisualTokens want = fullRecord(0.5f);
  const ControlVisualTokenOverrides all = overridesOf(want);
  // The empty base shows that fields are added, the full one that existing values are replaced.
  // Its seed of 0.2 keeps each field's value apart from the one with seed 0.5.
  for (const ControlVisualTokens& base : {ControlVisualTokens{}, fullRecord(0.2f)}) {
    const ControlVisualTokens got = all.apply(base);
    expectSameRecord(got, want);
    for (const FieldRef& field : kFields) {
      // expectSameRecord is also satisfied when both sides are empty, so this makes sure that the
      // full record really set each field.
      EXPECT_TRUE(field.color != nullptr ? (got.*field.color).has_value() : (got.*field.number).has_value())
          << field.name;
    }
  }
}

TEST(ControlOverrides, FieldByFieldAndNeverClearingTheBase) {
  const ControlVisualTokens base = fullRecord(0.2f);
  // Text is missing here but overridden, so the override must fill the gap. The border width is
  // missing and not overridden, so it must stay missing.
  ControlVisualTokens sparseBase = base;
  sparseBase.text.reset();
  sparseBase.borderWidth.reset();
  ControlVisualTokenOverrides some{};
  some.text = Color{1, 0, 0, 1};
  some.radius = 3.0f;
  for (const ControlVisualTokens& b : {base, sparseBase}) {
    // The same override is applied to both bases. apply returns the result and b is still read
    // below as the expected value of the untouched fields.
    const ControlVisualTokens got = some.apply(b);
    for (const FieldRef& field : kFields) {
      SCOPED_TRACE(field.name);
      const std::string_view name = field.name;
      // The two overridden fields are picked out by name and checked against the override; the
      // rest must match the base, presence included.
      if (name == "text") {
        EXPECT_TRUE(sameColor(*got.text, Color{1, 0, 0, 1}));
      } else if (name == "radius") {
        EXPECT_EQ(got.radius, 3.0f);
      } else if (field.color != nullptr) {
        ASSERT_EQ((got.*field.color).has_value(), (b.*field.color).has_value());
        if ((b.*field.color).has_value()) {
          EXPECT_TRUE(sameColor(*(got.*field.color), *(b.*field.color)));
        }
      } else {
        EXPECT_EQ(got.*field.number, b.*field.number);
      }
    }
  }
}

}  // namespace vorlin::tokens::theme_builder_test
