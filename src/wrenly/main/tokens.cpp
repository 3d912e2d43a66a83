// The app's tokens are the built-in theme for the appearance with the app's
// values laid over it. Increase contrast is not the theme's high-contrast
// option: the app applies it itself, through the contrast columns of its
// palette, so the theme stays the plain one in both cases.
#include "wrenly/main/tokens.hpp"

#include <cstdint>

#include "wrenly/main/fonts.hpp"

namespace wrenly::main {

namespace {

using vorlin::Color;
using vorlin::tokens::ColorTokens;
using vorlin::tokens::ControlVisualTokens;
using vorlin::tokens::DesignTokens;
using vorlin::tokens::kColorTokenCount;

// 0xRRGGBBAA, each channel a byte over 255.
constexpr Color rgba(uint32_t value) {
  return Color{static_cast<float>((value >> 24) & 0xff) / 255.0f, static_cast<float>((value >> 16) & 0xff) / 255.0f,
               static_cast<float>((value >> 8) & 0xff) / 255.0f, static_cast<float>(value & 0xff) / 255.0f};
}

// The palette's appearances, in the order of its columns.
enum PaletteColumn : uint8_t { kLight = 0, kLightContrast = 1, kDark = 2, kDarkContrast = 3 };

constexpr uint8_t columnOf(bool dark, bool increaseContrast) {
  return static_cast<uint8_t>((dark ? kDark : kLight) + (increaseContrast ? 1 : 0));
}

// One slot in the four appearances.
struct PaletteRow {
  uint32_t column[4];
};

constexpr PaletteRow same(uint32_t all) { return {{all, all, all, all}}; }
constexpr PaletteRow lightDark(uint32_t light, uint32_t dark) { return {{light, light, dark, dark}}; }

// By colour token id. The accent, its text, the destructive colour, slots 17
// and 22 and the info text keep one value in every appearance: the voice
// pill keeps one dark register on them whatever the system shows.
constexpr PaletteRow kPalette[kColorTokenCount] = {
    lightDark(0xF1F0EAFF, 0x111311FF),                   // 0 background
    lightDark(0xF8F7F3FF, 0x171A17FF),                   // 1 surface
    lightDark(0xE7E6DFFF, 0x1C1F1CFF),                   // 2 surface, subtle
    lightDark(0x11131114, 0xF1F0EA1A),                   // 3 active fill
    lightDark(0x111311FF, 0xF1F0EAFF),                   // 4 text
    {{0x5C625DFF, 0x111311FF, 0xA2A8A3FF, 0xF1F0EAFF}},  // 5 muted text
    lightDark(0x111311FF, 0xF1F0EAFF),                   // 6
    lightDark(0x5C625DFF, 0xA2A8A3FF),                   // 7
    lightDark(0x46700FFF, 0xB7F34AFF),                   // 8
    lightDark(0x9C5227FF, 0xC7784AFF),                   // 9
    lightDark(0x111311FF, 0xF1F0EAFF),                   // 10
    lightDark(0x5C625DFF, 0xA2A8A3FF),                   // 11
    lightDark(0x9C5227FF, 0xC7784AFF),                   // 12
    {{0xD9DCD7FF, 0x111311FF, 0xD9DCD726, 0xD9DCD7FF}},  // 13 borders and dividers
    same(0xB7F34AFF),                                    // 14 accent
    same(0x111311FF),                                    // 15 text on the accent
    same(0xE8654EFF),                                    // 16 destructive
    same(0x111311FF),                                    // 17
    lightDark(0x46700FFF, 0xB7F34AFF),                   // 18 success
    lightDark(0xF1F0EAFF, 0x111311FF),                   // 19
    lightDark(0x9C5227FF, 0xC7784AFF),                   // 20 warning
    lightDark(0xF1F0EAFF, 0x111311FF),                   // 21
    same(0xF1F0EAFF),                                    // 22
    same(0xA2A8A3FF),                                    // 23 info text
    {{0x46700FFF, 0x111311FF, 0xB7F34AFF, 0xB7F34AFF}},  // 24 focus ring
    lightDark(0x11131114, 0x00000078),                   // 25 shadow
    lightDark(0x11131178, 0x111311B4),                   // 26 scrim
    lightDark(0xE7E6DFFF, 0x1C1F1CFF),                   // 27 disabled field fill
};

void palette(ColorTokens& out, uint8_t column) {
  for (size_t id = 0; id < kColorTokenCount; ++id) out.slots[id] = rgba(kPalette[id].column[column]);
}

constexpr float kRadius = 2;

// The palette roles the control records take.
struct Roles {
  Color surface, subtle, border, accent, onAccent, text, muted, secondary;
};

Roles rolesOf(const ColorTokens& c) {
  return Roles{c.slots[1], c.slots[2], c.slots[13], c.slots[14], c.slots[15], c.slots[4], c.slots[5], c.slots[7]};
}

// A field to type into: the surface, a border, plain text.
ControlVisualTokens field(const Roles& r) {
  ControlVisualTokens v;
  v.fill = r.surface;
  v.fillHovered = r.surface;
  v.fillDisabled = r.subtle;
  v.text = r.text;
  v.textDisabled = r.muted;
  v.border = r.border;
  v.radius = kRadius;
  v.borderWidth = 1.0f;
  return v;
}

// A surface laid over the window: panels, cards, popovers and the like.
ControlVisualTokens pane(const Roles& r) {
  ControlVisualTokens v;
  v.fill = r.surface;
  v.text = r.text;
  v.border = r.border;
  v.radius = kRadius;
  v.borderWidth = 1.0f;
  return v;
}

// A row of a list or a menu.
ControlVisualTokens row(const Roles& r) {
  ControlVisualTokens v;
  v.fillHovered = r.subtle;
  v.fillSelected = r.subtle;
  v.text = r.text;
  v.textDisabled = r.muted;
  v.radius = kRadius;
  return v;
}

// Every control family's record, replacing the theme's whole.
void controlRecords(DesignTokens& out) {
  const Roles r = rolesOf(out.colors);

  out.selectOverrides = field(r);
  out.selectOverrides.fillHovered = r.subtle;
  out.disabledBorderColor = r.border;

  out.toggleButtonOverrides = ControlVisualTokens{};
  out.toggleButtonOverrides.fillSelected = r.accent;
  out.toggleButtonOverrides.fillPressed = r.accent;

  out.accordionOverrides = pane(r);
  out.alertOverrides = pane(r);
  out.bubbleOverrides = pane(r);
  out.bubbleOverrides.fill = r.subtle;
  // Cards hold the voice pill, which keeps one dark register in both
  // appearances: slot 17 under slot 22, neither of which changes.
  out.cardOverrides = pane(r);
  out.cardOverrides.fill = out.colors.slots[17];
  out.cardOverrides.text = out.colors.slots[22];
  out.cardOverrides.border = out.colors.slots[17];
  out.dialogOverrides = pane(r);
  out.drawerOverrides = pane(r);
  out.sheetOverrides = pane(r);

  out.textInputOverrides = field(r);
  out.textFieldTokens = field(r);
  out.searchFieldTokens = field(r);
  out.searchFieldTokens.fill = r.subtle;
  out.searchFieldTokens.fillHovered = r.subtle;
  out.comboBoxOverrides = field(r);
  out.textAreaTokens = field(r);

  // Buttons by variant: default, primary, soft, outline, ghost, quiet. The
  // default's label is left to the painter so that its accent state keeps
  // the accent's text colour; the quiet one keeps its destructive wash.
  ControlVisualTokens& plain = out.buttonTokens[0];
  plain = ControlVisualTokens{};
  plain.fill = r.surface;
  plain.fillHovered = r.subtle;
  plain.fillSelected = r.accent;
  plain.fillPressed = r.accent;
  plain.fillDisabled = r.subtle;
  plain.textDisabled = r.muted;
  plain.border = r.border;
  plain.radius = kRadius;
  plain.borderWidth = 1.0f;

  ControlVisualTokens& primary = out.buttonTokens[1];
  primary = ControlVisualTokens{};
  primary.fill = r.accent;
  primary.fillHovered = r.accent;
  primary.fillSelected = r.accent;
  primary.fillPressed = r.accent;
  primary.fillDisabled = r.subtle;
  primary.text = r.onAccent;
  primary.textDisabled = r.muted;
  primary.radius = kRadius;
  primary.borderWidth = 0.0f;

  ControlVisualTokens& soft = out.buttonTokens[2];
  soft = ControlVisualTokens{};
  soft.fill = r.subtle;
  soft.fillHovered = r.surface;
  soft.fillSelected = r.surface;
  soft.fillDisabled = r.subtle;
  soft.text = r.text;
  soft.textDisabled = r.muted;
  soft.radius = kRadius;
  soft.borderWidth = 0.0f;

  ControlVisualTokens& outline = out.buttonTokens[3];
  outline = ControlVisualTokens{};
  outline.fill = r.surface;
  outline.fillHovered = r.subtle;
  outline.fillSelected = r.subtle;
  outline.fillPressed = r.subtle;
  outline.fillDisabled = r.subtle;
  outline.text = r.text;
  outline.textDisabled = r.muted;
  outline.border = r.border;
  outline.radius = kRadius;
  outline.borderWidth = 1.0f;

  ControlVisualTokens& ghost = out.buttonTokens[4];
  ghost = ControlVisualTokens{};
  ghost.fillHovered = r.subtle;
  ghost.fillSelected = r.subtle;
  ghost.fillPressed = r.subtle;
  ghost.text = r.text;
  ghost.textDisabled = r.muted;
  ghost.radius = kRadius;
  ghost.borderWidth = 0.0f;

  ControlVisualTokens& quiet = out.buttonTokens[5];
  quiet = ControlVisualTokens{};
  quiet.textDisabled = r.muted;
  quiet.radius = kRadius;
  quiet.borderWidth = 0.0f;

  out.menuTokens = pane(r);
  out.menuTokens.fillHovered = r.subtle;

  out.segmentedTokens = ControlVisualTokens{};
  out.segmentedTokens.fill = r.subtle;
  out.segmentedTokens.fillSelected = r.surface;
  out.segmentedTokens.text = r.muted;
  out.segmentedTokens.textActive = r.text;
  out.segmentedTokens.border = r.border;
  out.segmentedTokens.radius = kRadius;

  out.spinnerTokens = ControlVisualTokens{};
  out.spinnerTokens.text = r.muted;

  // Members of an attached group: selection in the accent.
  ControlVisualTokens& group = out.groupButtonTokens;
  group = ControlVisualTokens{};
  group.fill = r.subtle;
  group.fillHovered = r.surface;
  group.fillSelected = r.accent;
  group.fillPressed = r.accent;
  group.fillDisabled = r.subtle;
  group.text = r.text;
  group.textActive = r.onAccent;
  group.textDisabled = r.muted;
  group.radius = kRadius;
  group.borderWidth = 0.0f;

  out.skeletonTokens = ControlVisualTokens{};
  out.skeletonTokens.fill = r.subtle;
  out.skeletonTokens.radius = kRadius;

  // Check marks and dots sit on the accent.
  for (ControlVisualTokens* mark : {&out.checkboxTokens, &out.radioTokens}) {
    *mark = ControlVisualTokens{};
    mark->fill = r.surface;
    mark->fillSelected = r.accent;
    mark->fillDisabled = r.subtle;
    mark->text = r.onAccent;
    mark->border = r.border;
    mark->borderWidth = 1.0f;
  }
  out.checkboxTokens.radius = kRadius;

  out.switchTokens = ControlVisualTokens{};
  out.switchTokens.fill = r.subtle;
  out.switchTokens.fillSelected = r.accent;
  out.switchTokens.fillDisabled = r.subtle;
  out.switchTokens.border = r.border;

  out.sliderTokens = ControlVisualTokens{};
  out.sliderTokens.fill = r.subtle;
  out.sliderTokens.fillSelected = r.accent;
  out.sliderTokens.fillDisabled = r.subtle;
  out.sliderTokens.border = r.border;
  out.sliderTokens.radius = kRadius;

  out.progressTokens = ControlVisualTokens{};
  out.progressTokens.fill = r.subtle;
  out.progressTokens.fillSelected = r.accent;
  out.progressTokens.radius = kRadius;

  out.scrollBarTokens = ControlVisualTokens{};
  out.scrollBarTokens.fill = r.subtle;
  out.scrollBarTokens.fillHovered = r.border;
  out.scrollBarTokens.radius = kRadius;

  out.panelTokens = pane(r);
  out.resizablePanelOverrides = ControlVisualTokens{};
  out.resizablePanelOverrides.border = r.border;
  out.popoverTokens = pane(r);

  out.tabListTokens = ControlVisualTokens{};
  out.tabListTokens.fillSelected = r.surface;
  out.tabListTokens.text = r.muted;
  out.tabListTokens.textActive = r.text;
  out.tabListTokens.border = r.border;
  out.tabListTokens.radius = kRadius;

  out.contextMenuOverrides = pane(r);
  out.contextMenuOverrides.fillHovered = r.subtle;

  out.tooltipTokens = pane(r);
  out.tooltipTokens.fill = r.subtle;

  out.avatarTokens = ControlVisualTokens{};
  out.avatarTokens.fill = r.subtle;
  out.avatarTokens.text = r.muted;

  out.badgeTokens = ControlVisualTokens{};
  out.badgeTokens.fill = r.subtle;
  out.badgeTokens.text = r.secondary;
  out.badgeTokens.border = r.border;
  out.badgeTokens.radius = kRadius;

  out.separatorTokens = ControlVisualTokens{};
  out.separatorTokens.fill = r.border;

  out.listItemTokens = row(r);
  out.menuItemOverrides = row(r);
  out.menuItemOverrides.fillSelected = r.accent;
  out.menuItemOverrides.textActive = r.onAccent;
  out.dataCellOverrides = ControlVisualTokens{};
  out.dataCellOverrides.text = r.text;
  out.dataCellOverrides.border = r.border;
}

}  // namespace

void appearanceTokens(DesignTokens& out, const vorlin::runtime::ui_app::Appearance& appearance) {
  const bool dark = (appearance.dark & 1) != 0;
  const bool increaseContrast = (appearance.increaseContrast & 1) != 0;

  vorlin::tokens::ThemeOptions options;
  options.dark = dark ? 1 : 0;
  options.highContrast = 0;
  options.controlSize = 0;
  options.reduceMotion = (appearance.reduceMotion & 1) != 0 ? 1 : 0;
  options.builtinPalette = 0;
  DesignTokens::theme(out, options);

  // Faces: the body, code, auxiliary and control label faces.
  out.font = kFontManropeRegular;
  out.monoFont = kFontPlexMonoRegular;
  out.auxFont = kFontManropeMedium;
  out.controlFont = 1;
  // The compact size scale; 19 is the heading step, 34 the display step.
  out.textSize = 13.5f;
  out.smallTextSize = 12;
  out.titleTextSize = 16;
  out.controlTextSize = 13;
  out.headingTextSize = 19;
  out.displayTextSize = 34;
  out.textFlags[0] = 0;
  out.textFlags[1] = 1;

  palette(out.colors, columnOf(dark, increaseContrast));

  out.spacing[vorlin::tokens::kSpaceXs] = 4;
  out.spacing[vorlin::tokens::kSpaceSm] = 8;
  out.spacing[vorlin::tokens::kSpaceMd] = 12;
  out.spacing[vorlin::tokens::kSpaceLg] = 16;
  out.spacing[vorlin::tokens::kSpaceXl] = 24;
  // The four radii a radius token picks, from 0 to 3.
  out.focusRingRadius = 2;
  out.tooltipRadius = 3;
  out.surfaceRadius = 4;
  out.overlayRadius = 6;
  out.hairlineWidth = 1;
  out.controlBorderWidth = 1;
  out.focusRingWidth = 2;
  out.focusRingOffset = 2;

  controlRecords(out);
}

void appTokens(DesignTokens& out, const Model& m) {
  vorlin::runtime::ui_app::Appearance appearance;
  appearance.dark = m.dark ? 1 : 0;
  appearance.reduceMotion = m.reduceMotion ? 1 : 0;
  appearance.increaseContrast = m.increaseContrast ? 1 : 0;
  appearanceTokens(out, appearance);
}

}  // namespace wrenly::main
