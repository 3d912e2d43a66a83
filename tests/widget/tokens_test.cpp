/*
 * Checks how a colour token id is turned into a colour, how token names map to ids, and what the
 * standard light theme holds. The lookup tests start from a palette whose slots all differ, change
 * one or two slots, and compare the answer with the slot that should have been read. The theme
 * tests rebuild the expected colours from hex strings and compare them exactly with what the theme
 * function wrote.
 */
#include "vorlin/widget/tokens.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "vorlin/widget/tokens_fields.hpp"

namespace vorlin::tokens {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every slot a different opaque colour, so a lookup shows which slot it read.
ColorTokens distinctColors() {
  ColorTokens colors{};
  for (size_t i = 0; i < kColorTokenCount; ++i) {
    // Dividing by 32 is exact in a float and keeps red below 1, so no two slots can round to the
    // same colour.
    colors.slots[i] = Color{static_cast<float>(i) / 32.0f, 0.25f, 0.5f, 1.0f};
  }
  return colors;
}

// NaN has to equal NaN here because one test stores a NaN alpha and expects the same colour back.
bool sameColor(Color a, Color b) {
  auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

TEST(ColorTokenValue, OpaqueIdsReadTheirOwnSlot) {
  const ColorTokens colors = distinctColors();
  for (unsigned id = 0; id < kColorTokenCount; ++id) {
    EXPECT_TRUE(sameColor(colorTokenValue(colors, static_cast<ColorToken>(id)), colors.slots[id])) << id;
  }
}

TEST(ColorTokenValue, TransparentCodeColoursFallBackToText) {
  struct Case {
    unsigned id;
    int expectSlot;  // -1: the transparent colour itself
  };
  // Of the code colour slots 6 to 12, slot 7 falls back to slot 5 and the others to slot 4. The
  // second row samples slots outside that range, which must come back transparent.
  const Case cases[] = {
      {6, 4},  {7, 5},  {8, 4},  {9, 4},   {10, 4},  {11, 4},  {12, 4},
      {0, -1}, {4, -1}, {5, -1}, {13, -1}, {14, -1}, {24, -1}, {27, -1},
  };
  for (const Case& c : cases) {
    ColorTokens colors = distinctColors();
    const Color transparent{0.3f, 0.6f, 0.9f, 0.0f};
    colors.slots[c.id] = transparent;
    const Color got = colorTokenValue(colors, static_cast<ColorToken>(c.id));
    const Color want = c.expectSlot < 0 ? transparent : colors.slots[c.expectSlot];
    EXPECT_TRUE(sameColor(got, want)) << "id " << c.id;
  }
}

TEST(ColorTokenValue, OnlyAnAlphaOfExactlyZeroCountsAsTransparent) {
  // Slots 9 and 7 stand for the two fallback targets. A tiny, negative or NaN alpha must trigger
  // neither of them.
  for (float alpha : {kNaN, 1e-6f, -0.5f}) {
    ColorTokens colors = distinctColors();
    colors.slots[9].a = alpha;
    colors.slots[7].a = alpha;
    EXPECT_TRUE(sameColor(colorTokenValue(colors, 9), colors.slots[9])) << alpha;
    EXPECT_TRUE(sameColor(colorTokenValue(colors, 7), colors.slots[7])) << alpha;
  }
  ColorTokens colors = distinctColors();
  // Negative zero compares equal to zero, so it does take the fallback.
  colors.slots[9].a = -0.0f;
  EXPECT_TRUE(sameColor(colorTokenValue(colors, 9), colors.slots[4]));
}

TEST(ColorTokenValue, IdsPastTheSlotsReadTheBackground) {
  ColorTokens colors = distinctColors();
  for (unsigned id = 28; id < 32; ++id) {
    EXPECT_TRUE(sameColor(colorTokenValue(colors, static_cast<ColorToken>(id)), colors.slots[0])) << id;
  }
  // Only the five low bits name the token.
  EXPECT_TRUE(sameColor(colorTokenValue(colors, 32 + 14), colors.slots[14]));
  // 255 & 31 is 31, which is still past the last slot, so masking alone does not make an id valid.
  EXPECT_TRUE(sameColor(colorTokenValue(colors, 255), colors.slots[0]));
  colors.slots[7].a = 0;
  // The transparency fallback works on the masked id: 71 & 31 is 7, whose replacement is slot 5.
  EXPECT_TRUE(sameColor(colorTokenValue(colors, 64 + 7), colors.slots[5]));
  // A transparent background read through an id past the slots stays as it is.
  colors.slots[0].a = 0;
  EXPECT_TRUE(sameColor(colorTokenValue(colors, 30), colors.slots[0]));
}

TEST(ColorTokenNames, EachNameReadsBackItsSlot) {
  for (size_t id = 0; id < kColorTokenCount; ++id) {
    EXPECT_EQ(colorTokenFromName(kColorTokenNames[id]), std::optional<ColorToken>(id)) << kColorTokenNames[id];
  }
  const std::pair<std::string_view, unsigned> roles[] = {{"background", 0}, {"surface", 1}, {"text_default", 4},
                                                         {"border", 13},    {"accent", 14}, {"focus_ring", 24},
                                                         {"muted", 27}};
  for (const auto& [name, id] : roles) EXPECT_EQ(colorTokenFromName(name), std::optional<ColorToken>(id)) << name;
  // Matching is exact: a capital letter, a trailing space, a number or a longer name yields no
  // token.
  for (const std::string_view unknown : {"", "Surface", "surface ", "28", "accent_text_"}) {
    EXPECT_FALSE(colorTokenFromName(unknown).has_value()) << unknown;
  }
}

// The light standard palette, as the theme's table writes it.
constexpr std::string_view kLightPalette[kColorTokenCount] = {
    "#FFFFFF", "#FFFFFF", "#F5F5F5", "#E5E5E5", "#0A0A0A", "#737373",   "#171717",   "#4D4D4D", "#BD2864", "#297A3A",
    "#7820BC", "#CB2A2F", "#0068D6", "#E5E5E5", "#171717", "#FAFAFA",   "#E7000B",   "#FAFAFA", "#16A34A", "#FAFAFA",
    "#D97706", "#FAFAFA", "#7C3AED", "#FAFAFA", "#A1A1A1", "#0000001A", "#0000001A", "#F5F5F5",
};

// Expects a leading '#' and then six or eight hex digits.
Color parseHex(std::string_view hex) {
  uint32_t value = 0;
  const auto digits = hex.substr(1);
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // Six digits carry no alpha, so the value moves up one byte and gets 0xff: E5E5E5 becomes
  // E5E5E5FF. Eight digits already have alpha lowest, so #0000001A gives 26 / 255.
  if (digits.size() == 6) value = (value << 8) | 0xff;
  auto channel = [value](int shift) { return static_cast<float>((value >> shift) & 0xff) / 255.0f; };
  return Color{channel(24), channel(16), channel(8), channel(0)};
}

TEST(StandardTheme, ColoursAreTheLightStandardPalette) {
  ColorTokens colors{};
  ColorTokens::theme(colors, false, false);
  for (size_t i = 0; i < kColorTokenCount; ++i) {
    const Color want = parseHex(kLightPalette[i]);
    const Color got = colors.slots[i];
    EXPECT_TRUE(sameColor(got, want)) << "slot " << i << " " << kLightPalette[i];
    // Every channel is a whole byte over 255.
    for (float channel : {got.r, got.g, got.b, got.a}) {
      // The comparison is exact, so a channel stored as a rounded decimal such as 0.1 would fail:
      // 0.1 * 255 rounds to a whole byte that is not 0.1 again.
      EXPECT_EQ(std::round(channel * 255.0f) / 255.0f, channel) << "slot " << i;
    }
  }
  // Code colours are opaque here, so none falls back to the text colour.
  for (ColorToken id = 6; id <= 12; ++id) EXPECT_TRUE(sameColor(colorTokenValue(colors, id), colors.slots[id]));
}

TEST(StandardTheme, IsTheDefaultRecordWithThePalette) {
  const DesignTokens theme = standardTheme();
  const DesignTokens plain{};
  ColorTokens palette{};
  ColorTokens::theme(palette, false, false);
  for (size_t i = 0; i < kColorTokenCount; ++i) EXPECT_TRUE(sameColor(theme.colors.slots[i], palette.slots[i]));
  EXPECT_EQ(theme.textSize, 14);
  EXPECT_EQ(theme.smallTextSize, 13);
  EXPECT_EQ(theme.headingTextSize, 28);
  EXPECT_EQ(theme.displayTextSize, 48);
  EXPECT_EQ(theme.hairlineWidth, plain.hairlineWidth);
  EXPECT_EQ(theme.focusRingWidth, 2);
  EXPECT_EQ(theme.zIndexOverlay, 200);
  EXPECT_EQ(theme.density, Density::regular);
  // No value means the record does not set this fill, which is different from holding a
  // transparent colour.
  EXPECT_FALSE(theme.buttonTokens[0].fill.has_value());
}

}  // namespace
}  // namespace vorlin::tokens
