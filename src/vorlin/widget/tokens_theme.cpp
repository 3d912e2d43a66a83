// The two colour palettes and the theme builder. Every palette is a constant
// table copied whole; the rest of a theme is a fixed sequence of stores, so
// building one costs no allocation and no lookup beyond the palettes, and
// callers may build it several times per frame.
#include "vorlin/widget/tokens.hpp"

namespace vorlin::tokens {

namespace {

// 0xRRGGBBAA, each channel a byte over 255.
constexpr Color rgba(uint32_t value) {
  // The highest byte is red and the lowest is alpha, so 0x0000001A is black at 26 / 255, about
  // 0.10 opacity. Each channel is masked to one byte after its shift, which keeps every result
  // between 0 and 1.
  return Color{static_cast<float>((value >> 24) & 0xff) / 255.0f, static_cast<float>((value >> 16) & 0xff) / 255.0f,
               static_cast<float>((value >> 8) & 0xff) / 255.0f, static_cast<float>(value & 0xff) / 255.0f};
}

// Moves the three colour bytes up one place and fills the lowest byte with full alpha: 0xF5F5F5
// becomes 0xF5F5F5FF. A value with an alpha byte of its own must go through rgba instead, since
// the shift would push its top byte out.
constexpr Color rgb(uint32_t value) { return rgba((value << 8) | 0xff); }

// An opaque byte colour with an alpha that is no whole byte.
constexpr Color rgbAt(uint32_t value, float alpha) {
  // Alpha is stored as given and not rounded to a byte. The outline fill needs this: 0.045 would
  // be 11.475 of 255.
  Color c = rgb(value);
  c.a = alpha;
  return c;
}

// Replaces the alpha and does not multiply it, so any alpha the colour had before is lost. The
// colour comes in by value, and the palette slot it was read from stays as it was.
constexpr Color withAlpha(Color c, float alpha) {
  c.a = alpha;
  return c;
}

// Palette index: bit 0 dark, bit 1 high contrast.
constexpr unsigned kLight = 0;
// These four values are also the positions in kStandard and kBuiltin, so changing one means
// reordering both tables.
constexpr unsigned kDark = 1;
constexpr unsigned kLightHc = 2;
constexpr unsigned kDarkHc = 3;

// Dark adds 1 and high contrast adds 2, so dark with high contrast is 3. The result stays within 0
// to 3, which is what makes indexing the four-entry tables with it valid.
constexpr unsigned paletteIndex(bool dark, bool highContrast) { return (dark ? 1u : 0u) | (highContrast ? 2u : 0u); }

// The standard palettes, in id order: light, dark, light and dark with
// increased contrast. Code colours (6 to 12) are the same in all four.
constexpr ColorTokens kStandard[4] = {
    {{
        rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xF5F5F5), rgb(0xE5E5E5), rgb(0x0A0A0A),    rgb(0x737373),    rgb(0x171717),
        rgb(0x4D4D4D), rgb(0xBD2864), rgb(0x297A3A), rgb(0x7820BC), rgb(0xCB2A2F),    rgb(0x0068D6),    rgb(0xE5E5E5),
        rgb(0x171717), rgb(0xFAFAFA), rgb(0xE7000B), rgb(0xFAFAFA), rgb(0x16A34A),    rgb(0xFAFAFA),    rgb(0xD97706),
        rgb(0xFAFAFA), rgb(0x7C3AED), rgb(0xFAFAFA), rgb(0xA1A1A1), rgba(0x0000001A), rgba(0x0000001A), rgb(0xF5F5F5),
    }},
    {{
        rgb(0x0A0A0A), rgb(0x171717),    rgb(0x262626),    rgba(0xFFFFFF26), rgb(0xFAFAFA), rgb(0xA1A1A1),
        rgb(0xEDEDED), rgb(0xA1A1A1),    rgb(0xF75F8F),    rgb(0x62C073),    rgb(0xBF7AF0), rgb(0xFF6166),
        rgb(0x52A8FF), rgba(0xFFFFFF1A), rgb(0xE5E5E5),    rgb(0x171717),    rgb(0xFF6467), rgb(0xFAFAFA),
        rgb(0x22C55E), rgb(0x09090B),    rgb(0xF59E0B),    rgb(0x09090B),    rgb(0xA78BFA), rgb(0x09090B),
        rgb(0x737373), rgba(0x00000096), rgba(0x0000001A), rgb(0x262626),
    }},
    {{
        rgb(0xFFFFFF), rgb(0xFFFFFF),    rgb(0xF5F5F5),    rgb(0xE5E5E5), rgb(0x000000), rgb(0x404040),
        rgb(0x171717), rgb(0x4D4D4D),    rgb(0xBD2864),    rgb(0x297A3A), rgb(0x7820BC), rgb(0xCB2A2F),
        rgb(0x0068D6), rgba(0x000000B4), rgb(0x000000),    rgb(0xFFFFFF), rgb(0x7F1D1D), rgb(0xFFFFFF),
        rgb(0x14532D), rgb(0xFFFFFF),    rgb(0x78350F),    rgb(0xFFFFFF), rgb(0x4C1D95), rgb(0xFFFFFF),
        rgb(0x000000), rgba(0x00000060), rgba(0x000000A0), rgb(0xA3A3A3),
    }},
    {{
        rgb(0x000000), rgb(0x0A0A0A),    rgb(0x171717),    rgb(0x262626), rgb(0xFFFFFF), rgb(0xE5E5E5),
        rgb(0xEDEDED), rgb(0xA1A1A1),    rgb(0xF75F8F),    rgb(0x62C073), rgb(0xBF7AF0), rgb(0xFF6166),
        rgb(0x52A8FF), rgba(0xFFFFFFBE), rgb(0xFFFFFF),    rgb(0x000000), rgb(0xF87171), rgb(0x000000),
        rgb(0x86EFAC), rgb(0x000000),    rgb(0xFCD34D),    rgb(0x000000), rgb(0xC4B5FD), rgb(0x000000),
        rgb(0xFFFFFF), rgba(0x000000B4), rgba(0x000000C8), rgb(0x525252),
    }},
};

// The built-in palettes, same order.
constexpr ColorTokens kBuiltin[4] = {
    {{
        rgb(0xFFFFFF), rgb(0xFFFFFF),    rgb(0xF2F2F2),    rgb(0xEBEBEB), rgb(0x171717), rgb(0x4D4D4D),
        rgb(0x171717), rgb(0x4D4D4D),    rgb(0xBD2864),    rgb(0x297A3A), rgb(0x7820BC), rgb(0xCB2A2F),
        rgb(0x0068D6), rgba(0x00000014), rgb(0x000000),    rgb(0xFFFFFF), rgb(0xEA001D), rgb(0xFFFFFF),
        rgb(0x28A948), rgb(0xFFFFFF),    rgb(0xFF9300),    rgb(0x0A0A0A), rgb(0x006BFF), rgb(0xFFFFFF),
        rgb(0x006BFF), rgba(0x0000000A), rgba(0x0000001A), rgb(0xF2F2F2),
    }},
    {{
        rgb(0x000000), rgb(0x000000),    rgb(0x1A1A1A),    rgb(0x292929), rgb(0xEDEDED), rgb(0xA0A0A0),
        rgb(0xEDEDED), rgb(0xA1A1A1),    rgb(0xF75F8F),    rgb(0x62C073), rgb(0xBF7AF0), rgb(0xFF6166),
        rgb(0x52A8FF), rgba(0xFFFFFF24), rgb(0xEDEDED),    rgb(0x000000), rgb(0xFF565F), rgb(0xFFFFFF),
        rgb(0x00CA50), rgb(0x0A0A0A),    rgb(0xFF9300),    rgb(0x0A0A0A), rgb(0x47A8FF), rgb(0x0A0A0A),
        rgb(0x47A8FF), rgba(0x00000029), rgba(0x0000001A), rgb(0x1A1A1A),
    }},
    {{
        rgb(0xFFFFFF), rgb(0xFFFFFF),    rgb(0xF2F2F2),    rgb(0xEBEBEB), rgb(0x000000), rgb(0x171717),
        rgb(0x171717), rgb(0x4D4D4D),    rgb(0xBD2864),    rgb(0x297A3A), rgb(0x7820BC), rgb(0xCB2A2F),
        rgb(0x0068D6), rgba(0x000000B4), rgb(0x000000),    rgb(0xFFFFFF), rgb(0xD8001B), rgb(0xFFFFFF),
        rgb(0x107D32), rgb(0xFFFFFF),    rgb(0xAA4D00),    rgb(0xFFFFFF), rgb(0x0059EC), rgb(0xFFFFFF),
        rgb(0x0059EC), rgba(0x00000060), rgba(0x000000A0), rgb(0xC9C9C9),
    }},
    {{
        rgb(0x000000), rgb(0x000000),    rgb(0x1A1A1A),    rgb(0x292929), rgb(0xFFFFFF), rgb(0xEDEDED),
        rgb(0xEDEDED), rgb(0xA1A1A1),    rgb(0xF75F8F),    rgb(0x62C073), rgb(0xBF7AF0), rgb(0xFF6166),
        rgb(0x52A8FF), rgba(0xFFFFFFBE), rgb(0xFFFFFF),    rgb(0x000000), rgb(0xFF565F), rgb(0x000000),
        rgb(0x00CA50), rgb(0x000000),    rgb(0xFFC543),    rgb(0x000000), rgb(0x94CCFF), rgb(0x000000),
        rgb(0x94CCFF), rgba(0x000000B4), rgba(0x000000C8), rgb(0x454545),
    }},
};

// A zero-based slot of the palette. It is the third colour after the code colours and the one that
// follows them: 0xE7000B in the standard light table, 0xFF6467 in the dark one. Inserting a colour
// before it shifts this number.
constexpr uint8_t kDestructive = 16;

// Every member of a record absent. Clearing the eleven presence flags is a
// handful of byte stores; assigning an empty record copies all its bytes.
void clearRecord(ControlVisualTokens& r) noexcept {
  // A field added to the record needs a reset here too. Without it, a theme built into an object
  // that already held one would keep the old value of that field.
  r.fill.reset();
  r.fillHovered.reset();
  r.fillSelected.reset();
  r.fillPressed.reset();
  r.fillDisabled.reset();
  r.textDisabled.reset();
  r.text.reset();
  r.textActive.reset();
  r.border.reset();
  r.radius.reset();
  r.borderWidth.reset();
}

// One of four values by palette index, without a table.
template <typename T>
constexpr T byPalette(unsigned index, T light, T dark, T lightHc, T darkHc) {
  // The values come in palette order: light, dark, light high contrast, dark high contrast. All
  // four share one type, so a swapped pair still compiles and shows up only as a wrong colour. The
  // default case serves light and would also take an index above 3.
  switch (index) {
    case kDark:
      return dark;
    case kLightHc:
      return lightHc;
    case kDarkHc:
      return darkHc;
    default:
      return light;
  }
}

// The control records of the standard theme: the white outline button and
// the destructive button, washed from the palette's destructive colour.
void standardControlRecords(DesignTokens& out, unsigned index) noexcept {
  // Bit 0 is set in both dark palettes, 1 and 3, so this test ignores contrast. Comparing with
  // kDark instead picks the standard-contrast dark palette alone.
  const bool dark = (index & 1u) != 0;
  ControlVisualTokens& outline = out.buttonTokens[3];
  // On dark palettes the fill is a thin white veil at 4.5 percent, so what lies beneath shows
  // through; on light ones it is opaque white.
  outline.fill = dark ? rgbAt(0xFFFFFF, 0.045f) : rgb(0xFFFFFF);
  // Only the dark palette without high contrast stores a border here. In the other three the field
  // stays absent, as clearRecord left it.
  if (index == kDark) outline.border = rgbAt(0xFFFFFF, 0.15f);

  // Read from the theme being built, so the palette must already be in out.colors when this runs.
  // DesignTokens::theme stores it well before it calls here.
  const Color destructive = out.colors.slots[kDestructive];
  ControlVisualTokens& quiet = out.buttonTokens[5];
  // One hue at three strengths: rest, hover and selected are 0.1, 0.15 and 0.2 on light palettes
  // and 0.2, 0.25 and 0.3 on dark ones. The text below uses the same colour with the alpha the
  // palette gave it.
  quiet.fill = withAlpha(destructive, dark ? 0.2f : 0.1f);
  quiet.fillHovered = withAlpha(destructive, dark ? 0.25f : 0.15f);
  quiet.fillSelected = withAlpha(destructive, dark ? 0.3f : 0.2f);
  quiet.text = destructive;
  // A stored 0 is a present value and differs from an absent one: when records are merged it
  // replaces the other width, while an absent field lets that width through.
  quiet.borderWidth = 0.0f;
}

// The control records that come with the built-in palette.
void builtinControlRecords(DesignTokens& out, unsigned index) noexcept {
  // The disabled fill follows the palette, while the disabled text is the same grey in all four.
  const Color fillDisabled = byPalette(index, rgb(0xF2F2F2), rgb(0x1A1A1A), rgb(0xC9C9C9), rgb(0x454545));
  const Color textDisabled = rgb(0x8F8F8F);
  // Variant 4 is left out because it gets fainter disabled colours of its own just below.
  for (unsigned variant : {0u, 1u, 2u, 3u, 5u}) {
    out.buttonTokens[variant].fillDisabled = fillDisabled;
    out.buttonTokens[variant].textDisabled = textDisabled;
  }
  ControlVisualTokens& ghost = out.buttonTokens[4];
  // In the light palette this fill is 0xF9F9F9 against 0xF2F2F2 for the other variants, so it
  // stands out less from a white background.
  ghost.fillDisabled = byPalette(index, rgb(0xF9F9F9), rgb(0x0D0D0D), rgb(0xE4E4E4), rgb(0x232323));
  ghost.textDisabled = byPalette(index, rgb(0x8B8B8B), rgb(0x777777), rgb(0x808080), rgb(0x808080));

  out.buttonTokens[3].fill = byPalette(index, rgb(0xFFFFFF), rgb(0x000000), rgb(0xFFFFFF), rgb(0x000000));

  ControlVisualTokens& destructive = out.buttonTokens[5];
  // These are literal colours and not reads of the destructive slot. The two differ on dark
  // palettes, where the slot holds 0xFF565F and the button is filled with 0xE2162A, so editing the
  // palette does not change this button.
  destructive.fill = byPalette(index, rgb(0xEA001D), rgb(0xE2162A), rgb(0xD8001B), rgb(0xE2162A));
  // In light high contrast the hovered fill equals the resting one, 0xD8001B, so the fill does not
  // change under the pointer there.
  destructive.fillHovered = byPalette(index, rgb(0xD8001B), rgb(0xF13242), rgb(0xD8001B), rgb(0xF13242));
  destructive.text = byPalette(index, rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x000000));
  destructive.borderWidth = 0.0f;

  // Neither store runs for the high contrast palettes, which keep the colour absent. That works
  // only because the caller resets it before this function runs.
  if (index == kLight) out.disabledBorderColor = rgb(0xEBEBEB);
  if (index == kDark) out.disabledBorderColor = rgb(0x1F1F1F);

  const bool dark = (index & 1u) != 0;
  ControlVisualTokens& group = out.groupButtonTokens;
  // The alphas are close to whole bytes, 23 / 255 for white and 20 / 255 for black. The wash
  // depends on dark alone, so high contrast does not strengthen it.
  const Color wash = dark ? rgbAt(0xFFFFFF, 0.0902f) : rgbAt(0x000000, 0.0784f);
  // Rest and hover share one wash, so the group's fill marks only selection and the disabled
  // state.
  group.fill = wash;
  group.fillHovered = wash;
  group.fillSelected = byPalette(index, rgb(0x171717), rgb(0xEDEDED), rgb(0x000000), rgb(0xFFFFFF));
  group.fillDisabled = byPalette(index, rgb(0xEBEBEB), rgb(0x1F1F1F), rgb(0xC9C9C9), rgb(0x454545));
  group.textDisabled = byPalette(index, rgb(0x4D4D4D), rgb(0xA0A0A0), rgb(0x171717), rgb(0xEDEDED));
  group.text = byPalette(index, rgb(0x171717), rgb(0xEDEDED), rgb(0x000000), rgb(0xFFFFFF));
  // Chosen to contrast with the selected fill set above: black on 0xEDEDED or white in the dark
  // palettes, white on 0x171717 or black in the light ones. Change the two together.
  group.textActive = dark ? rgb(0x000000) : rgb(0xFFFFFF);
  group.borderWidth = 0.0f;

  ControlVisualTokens& slider = out.sliderTokens;
  // The slider tells only dark from light; its high contrast palettes use the same colours as the
  // plain ones. The selected part is one blue in all four.
  slider.fill = dark ? rgb(0x1F1F1F) : rgb(0xEBEBEB);
  slider.fillSelected = rgb(0x0072F5);
  slider.fillDisabled = dark ? rgb(0x454545) : rgb(0xC9C9C9);
  slider.text = rgb(0xFFFFFF);
  slider.border = dark ? rgb(0x000000) : rgbAt(0x000000, 0.212f);
  slider.radius = 1.0f;

  out.spinnerTokens.text = rgb(0x8F8F8F);

  // As with the disabled border colour, high contrast leaves this border absent.
  if (index == kLight) out.tabListTokens.border = rgb(0xEAEAEA);
  if (index == kDark) out.tabListTokens.border = rgb(0x333333);

  // The nine surfaces below share one radius in all four palettes, equal to the overlayRadius that
  // DesignTokens::theme stores for the built-in palette. A change to one usually means a change to
  // the other.
  out.alertOverrides.radius = 12.0f;
  out.cardOverrides.radius = 12.0f;
  out.dialogOverrides.radius = 12.0f;
  out.drawerOverrides.radius = 12.0f;
  out.sheetOverrides.radius = 12.0f;
  out.menuTokens.radius = 12.0f;
  out.panelTokens.radius = 12.0f;
  out.popoverTokens.radius = 12.0f;
  out.contextMenuOverrides.radius = 12.0f;
}

}  // namespace

// Overwrites all of the colours in place, so nothing of an earlier palette survives in them.
// DesignTokens::theme takes the same table entry when the built-in palette is off.
void ColorTokens::theme(ColorTokens& out, bool dark, bool highContrast) noexcept {
  out = kStandard[paletteIndex(dark, highContrast)];
}

// Merges field by field: a present override wins, an absent one takes the base's field, and if
// both are absent the result is absent too. The test is for presence and not for value, so an
// override radius of 0 replaces a base radius of 12. Neither input is changed. A new field must
// get its own line here, or the merged record loses it.
ControlVisualTokens ControlVisualTokenOverrides::apply(const ControlVisualTokens& base) const noexcept {
  ControlVisualTokens merged;
  merged.fill = fill ? fill : base.fill;
  merged.fillHovered = fillHovered ? fillHovered : base.fillHovered;
  merged.fillSelected = fillSelected ? fillSelected : base.fillSelected;
  merged.fillPressed = fillPressed ? fillPressed : base.fillPressed;
  merged.fillDisabled = fillDisabled ? fillDisabled : base.fillDisabled;
  merged.textDisabled = textDisabled ? textDisabled : base.textDisabled;
  merged.text = text ? text : base.text;
  merged.textActive = textActive ? textActive : base.textActive;
  merged.border = border ? border : base.border;
  merged.radius = radius ? radius : base.radius;
  merged.borderWidth = borderWidth ? borderWidth : base.borderWidth;
  return merged;
}

// Fills the whole theme in an order that matters at two points: the colours come before the
// control records, which read a palette slot, and the records are cleared before a builder writes
// its few fields. The target may hold an older theme, so fields that end up zero or absent are
// stored as well.
void DesignTokens::theme(DesignTokens& out, const ThemeOptions& options) noexcept {
  // Only the lowest bit counts for these three switches, so a value of 2 reads as off. Reduced
  // motion is different: any value but 0 turns it on.
  const bool dark = (options.dark & 1u) != 0;
  const bool highContrast = (options.highContrast & 1u) != 0;
  const bool palette = (options.builtinPalette & 1u) != 0;
  const bool reduceMotion = options.reduceMotion != 0;
  const unsigned index = paletteIndex(dark, highContrast);

  // Fonts and text.
  out.font = 1;
  out.monoFont = 2;
  out.auxFont = 0;
  out.controlFont.reset();
  out.textSize = 14;
  out.smallTextSize = 13;
  out.titleTextSize = 20;
  out.controlTextSize = 14;
  // From here on, a choice on palette gives the built-in theme's number first and the standard
  // theme's second. Plain numbers are shared by both.
  out.headingTextSize = palette ? 24 : 28;
  out.displayTextSize = 48;
  out.textFlags[0] = 0;
  out.textFlags[1] = 1;
  out.textReservedBytes[0] = 0;
  out.textReservedBytes[1] = 0;
  out.textReservedBytes[2] = 0;
  out.textReservedBytes[3] = 0;
  out.textReservedWord = 0;
  // Building a theme drops the measurer stored in it, so an owner that sets one has to set it
  // again after each build.
  out.measurer = nullptr;

  // The whole palette is copied, so later changes to this theme's colours never reach the constant
  // tables.
  out.colors = palette ? kBuiltin[index] : kStandard[index];

  // Spacing, radii, strokes and state opacities.
  out.spacing[kSpaceXs] = 4;
  out.spacing[kSpaceSm] = 8;
  out.spacing[kSpaceMd] = 12;
  out.spacing[kSpaceLg] = 16;
  out.spacing[kSpaceXl] = 24;
  out.focusRingRadius = 6;
  out.tooltipRadius = palette ? 6 : 8;
  out.surfaceRadius = palette ? 6 : 10;
  out.overlayRadius = palette ? 12 : 14;
  out.hairlineWidth = 1;
  out.controlBorderWidth = 1;
  out.focusRingWidth = 2;
  out.focusRingOffset = 2;
  out.primaryHoverAlpha = 0.9f;
  out.primaryPressedAlpha = 0.8f;
  out.disabledAlpha = 0.5f;
  out.selectionAlpha = 0.3f;
  out.quietRestAlpha = 0.1f;
  out.quietHoverAlpha = 0.15f;
  out.quietPressedAlpha = 0.2f;
  out.washSubtleAlpha = 0.12f;
  out.softHoverAlpha = 0.8f;

  // Control metrics.
  out.tabPadding = 0;
  out.buttonGroupGap = palette ? 8 : 0;
  // The three control heights are set in separate places but form one scale: small, normal and
  // large are 32, 40 and 48 with the built-in palette, and 28, 32 and 36 otherwise. Keep them
  // rising when changing one.
  out.controlHeightLarge = palette ? 48 : 36;
  out.buttonPaddingX[0] = palette ? 6 : 10;
  out.buttonPaddingX[1] = 10;
  out.buttonPaddingX[2] = palette ? 14 : 10;
  out.smallTextDelta = palette ? 0.0f : 1.2f;
  out.largeTextDelta = palette ? 2 : 0;
  out.controlHeightSmall = palette ? 32 : 28;
  out.iconSizeExtra = 2;
  out.rowHeight = 28;
  out.spacingStep = 2;
  out.sliderTrackHeight = palette ? 8 : 4;
  // With the built-in palette the knob is a narrow 6 by 14 bar on a track of 8; otherwise it is 12
  // by 12 on a track of 4. Both are taller than their track.
  out.sliderKnobWidth = palette ? 6 : 12;
  out.controlHeight = palette ? 40 : 32;
  out.sliderKnobHeight = palette ? 14 : 12;
  out.iconGap = 6;
  out.tabUnderlineWidth = 2;
  out.segmentHeight = 50;
  out.segmentPaddingX = 2;
  out.segmentTextDelta = 1;
  out.tabGap = palette ? 24 : 0;
  out.timingValues[0] = 400;
  out.timingValues[1] = 600;
  out.spinnerSegments = 12;
  out.spinnerSegmentLength = 0.25f;
  out.spinnerSegmentThickness = 0.1f;
  out.spinnerOrbit = 0.365f;
  out.spinnerMinAlpha = 0.15f;
  // With the 12 segments above, a turn of 1200 ms gives each segment 100 ms.
  out.spinnerPeriodMs = palette ? 1200 : 1000;
  out.spinnerSegmented = palette ? 1 : 0;
  out.tabFill = palette ? 1 : 0;
  out.reservedMetrics[0] = 0;
  out.reservedMetrics[1] = 0;
  out.reservedMetrics[2] = 0;
  out.spinnerNoFade = 0;

  // Shadows, blur and motion.
  out.smallShadow = Shadow{1, 2, 0};
  out.panelShadow = palette ? Shadow{2, 2, 0} : Shadow{2, 8, -4};
  out.menuShadow = palette ? Shadow{16, 24, -8} : Shadow{8, 24, -12};
  out.blurRadii[0] = 0;
  out.blurRadii[1] = 8;
  out.blurRadii[2] = 16;
  out.scrimBlurRadius = 4;
  // Reduced motion is tested first and beats the palette: all three durations become 0 whichever
  // palette is chosen.
  out.durationFastMs = reduceMotion ? 0 : (palette ? 150 : 120);
  out.durationNormalMs = reduceMotion ? 0 : (palette ? 200 : 180);
  out.durationSlowMs = reduceMotion ? 0 : (palette ? 300 : 260);
  // For an ordinary damped spring these numbers lie just under critical damping: 2 × sqrt(220 × 1)
  // is about 29.7 against 28, so it settles with a very slight overshoot. Reduced motion leaves
  // them as they are and clears motionEnabled instead.
  out.springMass = 1;
  out.springStiffness = 220;
  out.springDamping = 28;
  out.motionEnabled = reduceMotion ? 0 : 1;
  out.motionCurve = 1;

  // The values are matched to members by position, so reordering or inserting a member in
  // ScrollPhysicsTokens silently shifts the numbers here.
  out.scroll = ScrollPhysicsTokens{1.0f, 60, kCoastFrictionPerSecond, 5, 0.35f, 0, 0.38f, 18, 0, 0.5f, 0};

  // Stacking and surface.
  out.zIndexDefault = 0;
  // The layers rise in steps of 100, which puts overlays above tooltips and leaves room for values
  // in between.
  out.zIndexTooltip = 100;
  out.zIndexOverlay = 200;
  out.zIndexReserved = 300;
  // A build puts the scale back to 1 and marks it valid, so a scale stored earlier has to be
  // stored again afterwards.
  out.backingScale = 1;
  out.backingScaleValid = 1;
  out.snapTextOrigin = 0;

  // Control records: all empty, then the palette's own.
  clearRecord(out.menuItemOverrides);
  // The builders set only some fields of some records, so whatever an earlier build left must go
  // first. Going from dark to dark high contrast would otherwise keep the tab list border of
  // 0x333333. A record added to the theme needs a line in this list.
  clearRecord(out.selectOverrides);
  clearRecord(out.buttonTokens[2]);
  clearRecord(out.buttonTokens[3]);
  clearRecord(out.buttonTokens[4]);
  clearRecord(out.buttonTokens[5]);
  // A single colour outside the records, reset for the same reason: only two of the built-in
  // palettes store it.
  out.disabledBorderColor.reset();
  clearRecord(out.toggleButtonOverrides);
  clearRecord(out.accordionOverrides);
  clearRecord(out.alertOverrides);
  clearRecord(out.bubbleOverrides);
  clearRecord(out.cardOverrides);
  clearRecord(out.dialogOverrides);
  clearRecord(out.drawerOverrides);
  clearRecord(out.sheetOverrides);
  clearRecord(out.dataCellOverrides);
  clearRecord(out.textInputOverrides);
  clearRecord(out.textFieldTokens);
  clearRecord(out.searchFieldTokens);
  clearRecord(out.comboBoxOverrides);
  clearRecord(out.textAreaTokens);
  clearRecord(out.listItemTokens);
  clearRecord(out.buttonTokens[1]);
  clearRecord(out.buttonTokens[0]);
  clearRecord(out.menuTokens);
  clearRecord(out.segmentedTokens);
  clearRecord(out.spinnerTokens);
  clearRecord(out.groupButtonTokens);
  clearRecord(out.skeletonTokens);
  clearRecord(out.checkboxTokens);
  clearRecord(out.radioTokens);
  clearRecord(out.switchTokens);
  clearRecord(out.sliderTokens);
  clearRecord(out.progressTokens);
  clearRecord(out.scrollBarTokens);
  clearRecord(out.panelTokens);
  clearRecord(out.resizablePanelOverrides);
  clearRecord(out.popoverTokens);
  clearRecord(out.tabListTokens);
  clearRecord(out.contextMenuOverrides);
  clearRecord(out.tooltipTokens);
  clearRecord(out.avatarTokens);
  clearRecord(out.badgeTokens);
  clearRecord(out.separatorTokens);
  // Exactly one builder runs, on records that are all empty and colours that are already in place.
  if (palette) {
    builtinControlRecords(out, index);
  } else {
    standardControlRecords(out, index);
  }

  // Tail.
  out.attachedGroups = palette ? 1 : 0;
  out.tabStyle = palette ? 1 : 0;
  out.windowControls.reset();
  // Only the two lowest bits are kept, so a controlSize of 5 is read as 1.
  out.density = static_cast<Density>(options.controlSize & 3u);
}

// Builds from default options and returns the theme by value, so the caller owns a copy it may
// change freely.
DesignTokens standardTheme() noexcept {
  DesignTokens tokens;
  DesignTokens::theme(tokens, ThemeOptions{});
  return tokens;
}

}  // namespace vorlin::tokens

namespace vorlin::themes::builtin {

// Hands out the colours alone, the same entry a full theme gets with the built-in palette on. It
// has to stay in this source file: kBuiltin and paletteIndex sit in an unnamed namespace, which no
// other translation unit can name.
void colorTokens(tokens::ColorTokens& out, bool dark, bool highContrast) noexcept {
  out = tokens::kBuiltin[tokens::paletteIndex(dark, highContrast)];
}

}  // namespace vorlin::themes::builtin
