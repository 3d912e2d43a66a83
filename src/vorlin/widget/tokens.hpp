#pragma once
// The design-token record of a view: fonts and text sizes, the theme's
// colours, spacing, radii, stroke widths, state opacities, control metrics,
// shadows, scroll physics, the backing scale of the surface being painted
// and one visual record per control family. Layout, sizing and painting read
// it by reference and never write it.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vorlin/draw/commands.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/text/spans.hpp"

namespace vorlin::tokens {

using commands::Color;
using commands::Rect;

inline constexpr size_t kColorTokenCount = 28;

// The theme's colours, indexed by colour token id. The roles the painters
// rely on: 0 background, 1 surface fill, 2 hover fill, 3 active fill, 4 text,
// 5 muted text, 6 to 12 code colours (transparent means plain text), 13
// borders, 14 accent, 15 text on the accent, 16 the quiet button's base, 24
// focus ring, 25 shadow, 26 scrim, 27 disabled field fill.
struct ColorTokens {
  Color slots[kColorTokenCount];

  // The standard palette for the two appearance flags (only bit 0 of each
  // is read). Total: no allocation, no failure.
  static void theme(ColorTokens& out, bool dark, bool highContrast) noexcept;
  [[nodiscard]] bool operator==(const ColorTokens&) const noexcept = default;
};

// The colour of a token id. Ids 28 to 31 (never stored) read slot 0. A fully
// transparent colour (alpha exactly 0; NaN is not 0) of ids 6 and 8 to 12
// falls back to slot 4, of id 7 to slot 5.
[[nodiscard]] Color colorTokenValue(const ColorTokens& colors, ColorToken id) noexcept;

// One control family's look; every member is optional. An override laid
// over a base record replaces exactly the members it has.
struct ControlVisualTokens {
  std::optional<Color> fill;
  std::optional<Color> fillHovered;
  std::optional<Color> fillSelected;
  std::optional<Color> fillPressed;
  std::optional<Color> fillDisabled;
  std::optional<Color> textDisabled;
  std::optional<Color> text;
  std::optional<Color> textActive;
  std::optional<Color> border;
  std::optional<float> radius;
  std::optional<float> borderWidth;
  [[nodiscard]] bool operator==(const ControlVisualTokens&) const noexcept = default;
};

// The form in which an app states its overrides of one control family: the
// same eleven optional members.
struct ControlVisualTokenOverrides : ControlVisualTokens {
  // Each member from the overrides where present, else the base's (present
  // or not): a member the base has is never cleared.
  [[nodiscard]] ControlVisualTokens apply(const ControlVisualTokens& base) const noexcept;
};

// Coasting keeps 0.86 of its velocity per 60th of a second, 0.86^60 per
// second: a wheel notch of 20 points then coasts about 130 more. (0.86 per
// second would carry that notch some 8,000 points over half a minute.)
inline constexpr float kCoastFrictionPerSecond = 1.1746e-4f;

struct ScrollPhysicsTokens {
  float wheelMultiplier = 1.0f;
  float velocityGain = 60;
  float friction = kCoastFrictionPerSecond;
  float minVelocity = 5;
  float overscrollFraction = 0.35f;
  float overscrollMax = 0;  // 0: no cap
  float rubberBandResistance = 0.38f;
  float springRate = 18;
  float springDecay = 0;
  float settleThreshold = 0.5f;
  uint8_t elastic = 0;
  [[nodiscard]] bool operator==(const ScrollPhysicsTokens&) const noexcept = default;
};

// One scrollable axis of a canvas widget: its offset (0 is the start), its
// velocity in points per second, and the visible and content extents. The
// in-range offsets are 0..max(0, content - viewport). Both steps are pure:
// they take a state and return the next one, extents passed through.
struct ScrollAxisState {
  float offset = 0;
  float velocity = 0;
  float viewport = 0;
  float content = 0;

  // The scrollable range, never negative.
  [[nodiscard]] float range() const noexcept;
  // A wheel or trackpad delta: resisted past an end when elastic, hard
  // stopped at the ends otherwise.
  [[nodiscard]] static ScrollAxisState applyWheel(ScrollAxisState state, const ScrollPhysicsTokens& physics,
                                                  float delta) noexcept;
  // Momentum over `elapsedMs`: coasting with friction inside the range, a
  // spring back into it from outside.
  [[nodiscard]] static ScrollAxisState stepKinetic(ScrollAxisState state, const ScrollPhysicsTokens& physics,
                                                   float elapsedMs) noexcept;
};

// 0 compact, 1 regular, 2 comfortable (factors 0.875, 1, 1.125). The theme
// copies the options' two bits unchecked, so the nameless 3 does occur: its
// factor is 0, which collapses paddings and icon sizes.
enum class Density : uint8_t { compact = 0, regular = 1, comfortable = 2, zero = 3 };

struct Shadow {
  float offsetY = 0;
  float blur = 0;
  float spread = 0;
  [[nodiscard]] bool operator==(const Shadow&) const noexcept = default;
};

// Spacing steps, in the order of `DesignTokens::spacing`.
enum SpacingStep : uint8_t { kSpaceXs = 0, kSpaceSm = 1, kSpaceMd = 2, kSpaceLg = 3, kSpaceXl = 4 };

// The five bytes a theme is built from; only bit 0 of `dark`,
// `highContrast` and `builtinPalette` and the low two bits of `controlSize`
// are read, and any non-zero `reduceMotion` counts.
struct ThemeOptions {
  uint8_t dark = 0;
  uint8_t highContrast = 0;
  uint8_t controlSize = 1;
  uint8_t reduceMotion = 0;
  uint8_t builtinPalette = 0;
};

// The defaults of the members are the light standard theme's, without its
// colours and with every control record empty; `theme` writes them all.
struct DesignTokens {
  // Every field of `out` for the options; cannot fail, allocates nothing.
  static void theme(DesignTokens& out, const ThemeOptions& options) noexcept;

  // Fonts and text.
  uint64_t font = 1;      // body text and labels
  uint64_t monoFont = 2;  // code and line-number gutters
  uint64_t auxFont = 0;   // 0: the body font
  // Control labels; absent: `font`, with the regular sans face replaced by the medium one.
  std::optional<uint64_t> controlFont;
  float textSize = 14;
  float smallTextSize = 13;
  float titleTextSize = 20;
  float controlTextSize = 14;
  float headingTextSize = 28;
  float displayTextSize = 48;
  // Written as shown by every theme; nothing in painting or layout reads them.
  uint8_t textFlags[2] = {0, 1};
  uint8_t textReservedBytes[4] = {};
  int16_t textReservedWord = 0;
  const TextMeasurer* measurer = nullptr;  // none: estimates

  ColorTokens colors{};

  // Spacing, radii, strokes and state opacities.
  float spacing[5] = {4, 8, 12, 16, 24};  // xs, sm, md, lg, xl
  float focusRingRadius = 6;
  float tooltipRadius = 8;
  float surfaceRadius = 10;
  float overlayRadius = 14;
  float hairlineWidth = 1;
  float controlBorderWidth = 1;
  float focusRingWidth = 2;
  float focusRingOffset = 2;  // negative counts 0
  float primaryHoverAlpha = 0.9f;
  float primaryPressedAlpha = 0.8f;
  float disabledAlpha = 0.5f;
  float selectionAlpha = 0.3f;  // static text selection rectangles
  float quietRestAlpha = 0.1f;
  float quietHoverAlpha = 0.15f;
  float quietPressedAlpha = 0.2f;
  float washSubtleAlpha = 0.12f;  // the destructive badge's fill
  float softHoverAlpha = 0.8f;

  // Control metrics.
  float tabPadding = 0;
  float buttonGroupGap = 0;
  float controlHeightLarge = 36;
  float buttonPaddingX[3] = {10, 10, 10};  // small, regular, large
  float smallTextDelta = 1.2f;
  float largeTextDelta = 0;
  float controlHeightSmall = 28;
  float iconSizeExtra = 2;
  float rowHeight = 28;
  float spacingStep = 2;
  float sliderTrackHeight = 4;
  float sliderKnobWidth = 12;
  float controlHeight = 32;
  float sliderKnobHeight = 12;
  float iconGap = 6;
  float tabUnderlineWidth = 2;
  float segmentHeight = 50;
  float segmentPaddingX = 2;
  float segmentTextDelta = 1;
  float tabGap = 0;
  // The tooltip delay and the tooltip warm window, in milliseconds: read
  // outside painting and layout (see tooltipDelayMs and tooltipWarmWindowMs).
  uint32_t timingValues[2] = {400, 600};
  int32_t spinnerSegments = 12;
  float spinnerSegmentLength = 0.25f;
  float spinnerSegmentThickness = 0.1f;
  float spinnerOrbit = 0.365f;
  float spinnerMinAlpha = 0.15f;
  uint32_t spinnerPeriodMs = 1000;
  uint8_t spinnerSegmented = 0;
  uint8_t tabFill = 0;
  float reservedMetrics[3] = {};  // 0 in every theme
  Shadow smallShadow{1, 2, 0};
  Shadow panelShadow{2, 8, -4};
  Shadow menuShadow{8, 24, -12};
  float blurRadii[3] = {0, 8, 16};  // small, medium, large
  float scrimBlurRadius = 4;        // the backdrop blur behind modal surfaces; 0: none
  uint32_t spinnerNoFade = 0;
  // Animation durations in milliseconds; all 0 under reduced motion.
  uint32_t durationFastMs = 120;
  uint32_t durationNormalMs = 180;
  uint32_t durationSlowMs = 260;
  // The spring of the motion curve (curve 3): its mass, stiffness and
  // damping. The other curves ignore them.
  float springMass = 1;
  float springStiffness = 220;
  float springDamping = 28;
  uint8_t motionEnabled = 1;
  // The curve of control motion (2 bits): 0 linear, 1 smoothstep, 2 ease-out
  // cubic, 3 the spring above.
  uint8_t motionCurve = 1;
  int32_t zIndexDefault = 0;
  int32_t zIndexTooltip = 100;
  int32_t zIndexOverlay = 200;
  int32_t zIndexReserved = 300;  // not read by painting
  float backingScale = 1;
  uint8_t backingScaleValid = 1;
  uint8_t snapTextOrigin = 0;

  // Control families.
  ControlVisualTokens selectOverrides;
  std::optional<Color> disabledBorderColor;
  ControlVisualTokens toggleButtonOverrides;
  ControlVisualTokens accordionOverrides;
  ControlVisualTokens alertOverrides;
  ControlVisualTokens bubbleOverrides;
  ControlVisualTokens cardOverrides;
  ControlVisualTokens dialogOverrides;
  ControlVisualTokens drawerOverrides;
  ControlVisualTokens sheetOverrides;
  ControlVisualTokens textInputOverrides;
  ControlVisualTokens textFieldTokens;
  ControlVisualTokens searchFieldTokens;
  ControlVisualTokens comboBoxOverrides;
  ControlVisualTokens textAreaTokens;
  ControlVisualTokens buttonTokens[6];  // one per button variant
  ControlVisualTokens menuTokens;
  ControlVisualTokens segmentedTokens;
  ControlVisualTokens spinnerTokens;
  ControlVisualTokens groupButtonTokens;
  ControlVisualTokens skeletonTokens;
  ControlVisualTokens checkboxTokens;
  ControlVisualTokens radioTokens;
  ControlVisualTokens switchTokens;
  ControlVisualTokens sliderTokens;
  ControlVisualTokens progressTokens;
  ControlVisualTokens scrollBarTokens;
  ControlVisualTokens panelTokens;
  ControlVisualTokens resizablePanelOverrides;
  ControlVisualTokens popoverTokens;
  ControlVisualTokens tabListTokens;
  ControlVisualTokens contextMenuOverrides;
  ControlVisualTokens tooltipTokens;
  ControlVisualTokens avatarTokens;
  ControlVisualTokens badgeTokens;
  ControlVisualTokens separatorTokens;
  // Rows: menu items and data cells lay their overrides over the list item's record.
  ControlVisualTokens listItemTokens;
  ControlVisualTokens menuItemOverrides;
  ControlVisualTokens dataCellOverrides;

  uint8_t attachedGroups = 0;
  uint8_t tabStyle = 0;
  // The window's title-bar controls in view coordinates, for views that
  // share the title bar; width and height may be negative.
  std::optional<Rect> windowControls;
  Density density = Density::regular;

  ScrollPhysicsTokens scroll;

  // The length of control motion (a switch's thumb, say) in milliseconds:
  // the fast duration, 0 when motion is off.
  [[nodiscard]] uint32_t motionDurationMs() const noexcept { return motionEnabled != 0 ? durationFastMs : 0; }
  // How long the pointer rests on a widget before its tooltip shows, and
  // how long after a tooltip hid another one shows without that wait.
  [[nodiscard]] uint32_t tooltipDelayMs() const noexcept { return timingValues[0]; }
  [[nodiscard]] uint32_t tooltipWarmWindowMs() const noexcept { return timingValues[1]; }

  // Field by field; the measurer is compared by identity.
  [[nodiscard]] bool operator==(const DesignTokens&) const noexcept = default;
};

// The theme of the default options: light, regular size, standard palette.
[[nodiscard]] DesignTokens standardTheme() noexcept;

// --- Virtual lists.

// What a virtual list asks for: `count` items (or grid rows) of `extent`
// with `gap` between them, seen through `viewport` at scroll `offset`, with
// `overscan` extra items laid out on each side.
struct VirtualListRequest {
  uint64_t count = 0;
  uint64_t overscan = 0;
  float extent = 0;
  float gap = 0;
  float viewport = 0;
  float offset = 0;
};

// The items to lay out, [start, end), and the visible ones, first to last
// inclusive. All zero for an empty request (no items, or an extent or a
// viewport that is not positive).
struct VirtualListRange {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t first = 0;
  uint64_t last = 0;
  float itemExtent = 0;  // as used: negative and NaN made 0
  float gap = 0;         // likewise
  // The offset limited to the scrollable range; the range is computed from it.
  float clampedOffset = 0;
  // The offset allowed up to one viewport past either end; items are placed
  // with it, so that an overscrolled list moves with the gesture.
  float elasticOffset = 0;
  float contentExtent = 0;   // all items and the gaps between them
  float leadingSpacer = 0;   // start × (extent + gap)
  float trailingSpacer = 0;  // (count − end) × (extent + gap)
  float reserved = 0;        // always 0
};

[[nodiscard]] VirtualListRange virtualListRange(const VirtualListRequest& request) noexcept;

}  // namespace vorlin::tokens

namespace vorlin::themes::builtin {

// The built-in palette for the two appearance flags (only bit 0 of each is
// read). Total: no allocation, no failure.
void colorTokens(tokens::ColorTokens& out, bool dark, bool highContrast) noexcept;

}  // namespace vorlin::themes::builtin

namespace vorlin {
using tokens::ControlVisualTokens;
using tokens::DesignTokens;
}  // namespace vorlin
