#include "vorlin/widget/tokens.hpp"

namespace vorlin::tokens {

namespace {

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

}  // namespace vorlin::tokens
