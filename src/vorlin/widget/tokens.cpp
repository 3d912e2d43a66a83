#include "vorlin/widget/tokens.hpp"

namespace vorlin::tokens {

namespace {

// 0xRRGGBBAA, each channel a byte over 255.
constexpr Color rgba(uint32_t value) {
  return Color{static_cast<float>((value >> 24) & 0xff) / 255.0f, static_cast<float>((value >> 16) & 0xff) / 255.0f,
               static_cast<float>((value >> 8) & 0xff) / 255.0f, static_cast<float>(value & 0xff) / 255.0f};
}

constexpr Color rgb(uint32_t value) { return rgba((value << 8) | 0xff); }

// The light standard palette, in id order.
constexpr Color kLightStandard[kColorTokenCount] = {
    rgb(0xFFFFFF),     // 0 background
    rgb(0xFFFFFF),     // 1 surface
    rgb(0xF5F5F5),     // 2 surface_subtle
    rgb(0xE5E5E5),     // 3 surface_strong
    rgb(0x0A0A0A),     // 4 text_default
    rgb(0x737373),     // 5 text_muted
    rgb(0x171717),     // 6 code_text
    rgb(0x4D4D4D),     // 7 code_comment
    rgb(0xBD2864),     // 8 code_keyword
    rgb(0x297A3A),     // 9 code_literal
    rgb(0x7820BC),     // 10 code_function
    rgb(0xCB2A2F),     // 11 code_property
    rgb(0x0068D6),     // 12 code_directive
    rgb(0xE5E5E5),     // 13 border
    rgb(0x171717),     // 14 accent
    rgb(0xFAFAFA),     // 15 accent_text
    rgb(0xE7000B),     // 16 destructive
    rgb(0xFAFAFA),     // 17 destructive_text
    rgb(0x16A34A),     // 18 success
    rgb(0xFAFAFA),     // 19 success_text
    rgb(0xD97706),     // 20 warning
    rgb(0xFAFAFA),     // 21 warning_text
    rgb(0x7C3AED),     // 22 info
    rgb(0xFAFAFA),     // 23 info_text
    rgb(0xA1A1A1),     // 24 focus_ring
    rgba(0x0000001A),  // 25 shadow
    rgba(0x0000001A),  // 26 scrim
    rgb(0xF5F5F5),     // 27 muted
};

constexpr uint8_t kTextDefault = 4;
constexpr uint8_t kTextMuted = 5;

}  // namespace

Color colorTokenValue(const ColorTokens& colors, ColorToken id) noexcept {
  // Only the low five bits name a token; 28 to 31 are no slot and read the background.
  const uint8_t token = id & 31;
  const uint8_t slot = token < kColorTokenCount ? token : 0;
  const Color& color = colors.slots[slot];
  // Code colours may be left transparent to mean plain text. A NaN alpha is
  // not "transparent": it compares unequal and keeps its slot.
  if (color.a == 0.0f) {
    if (slot == 6 || (slot >= 8 && slot <= 12)) return colors.slots[kTextDefault];
    if (slot == 7) return colors.slots[kTextMuted];
  }
  return color;
}

ColorTokens interimColorTokens() noexcept {
  ColorTokens colors;
  for (size_t i = 0; i < kColorTokenCount; ++i) colors.slots[i] = kLightStandard[i];
  return colors;
}

DesignTokens interimTheme() noexcept {
  DesignTokens tokens{};
  tokens.colors = interimColorTokens();
  return tokens;
}

}  // namespace vorlin::tokens

namespace vorlin::tokens {

// Placeholders until the theme builder lands.
void ColorTokens::theme(ColorTokens& out, bool, bool) noexcept { out = interimColorTokens(); }
void DesignTokens::theme(DesignTokens& out, const ThemeOptions&) noexcept { out = interimTheme(); }

}  // namespace vorlin::tokens
