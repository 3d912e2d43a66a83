/*
 * Pairs names with pointers to members, so that a tool can go from a piece of text to a field of a
 * token record, or walk the fields and print them, without a branch for each one. The tables hold
 * no token values: the caller brings the record and applies the pointer to it. They are split by
 * field type because a member pointer's type includes the type it points at. A control family
 * takes two steps, first its record within the design tokens, then a colour or scalar within that
 * record. Colour slots need no pointer, since a name's position is its id.
 */
#pragma once
// The design tokens' fields by name, for the tools that read and print
// token records: one table, so that a field added to the record is named in
// one place.
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "vorlin/widget/tokens.hpp"

namespace vorlin::tokens {

// One named field of type T. The pointer belongs to no particular record, so
// `record.*field.member` works on whichever record is at hand and gives a writable field only if
// that record is not const. T must match the member exactly: `spacing`, a float[5], cannot go into
// a TokenField<float> table.
template <class T>
struct TokenField {
  std::string_view name;
  T DesignTokens::*member;
};

// The colour slots by name, in id order.
inline constexpr std::string_view kColorTokenNames[] = {
    "background",     "surface",      "surface_subtle", "surface_strong", "text_default",  "text_muted",
    "code_text",      "code_comment", "code_keyword",   "code_literal",   "code_function", "code_property",
    "code_directive", "border",       "accent",         "accent_text",    "destructive",   "destructive_text",
    "success",        "success_text", "warning",        "warning_text",   "info",          "info_text",
    "focus_ring",     "shadow",       "scrim",          "muted",
};
// The array takes its length from its initializer, so this ties it to the slot count that bounds
// the lookup below; a shorter table would be read past its end. Only the count is checked, not the
// order: swapping two names still compiles but sends each to the other's slot.
static_assert(std::size(kColorTokenNames) == kColorTokenCount);

// The colour slot of a name; none for a name not in the table.
[[nodiscard]] constexpr std::optional<ColorToken> colorTokenFromName(std::string_view name) noexcept {
  // Whole names are compared, case included, so "accent" gives 14 and is not confused with
  // "accent_text" at 15.
  for (size_t id = 0; id < kColorTokenCount; ++id) {
    // The index is at most 27, so it fits the five bits that colorTokenValue keeps.
    if (kColorTokenNames[id] == name) return static_cast<ColorToken>(id);
  }
  // Empty rather than 0, because 0 is a real slot: the caller can tell an unknown name from
  // "background". An empty name ends here too.
  return std::nullopt;
}

// The f32 fields.
inline constexpr TokenField<float> kFloatFields[] = {
    {"textSize", &DesignTokens::textSize},
    {"smallTextSize", &DesignTokens::smallTextSize},
    {"titleTextSize", &DesignTokens::titleTextSize},
    {"controlTextSize", &DesignTokens::controlTextSize},
    {"headingTextSize", &DesignTokens::headingTextSize},
    {"displayTextSize", &DesignTokens::displayTextSize},
    {"focusRingRadius", &DesignTokens::focusRingRadius},
    {"tooltipRadius", &DesignTokens::tooltipRadius},
    {"surfaceRadius", &DesignTokens::surfaceRadius},
    {"overlayRadius", &DesignTokens::overlayRadius},
    {"hairlineWidth", &DesignTokens::hairlineWidth},
    {"controlBorderWidth", &DesignTokens::controlBorderWidth},
    {"focusRingWidth", &DesignTokens::focusRingWidth},
    {"focusRingOffset", &DesignTokens::focusRingOffset},
    {"primaryHoverAlpha", &DesignTokens::primaryHoverAlpha},
    {"primaryPressedAlpha", &DesignTokens::primaryPressedAlpha},
    {"disabledAlpha", &DesignTokens::disabledAlpha},
    {"selectionAlpha", &DesignTokens::selectionAlpha},
    {"quietRestAlpha", &DesignTokens::quietRestAlpha},
    {"quietHoverAlpha", &DesignTokens::quietHoverAlpha},
    {"quietPressedAlpha", &DesignTokens::quietPressedAlpha},
    {"washSubtleAlpha", &DesignTokens::washSubtleAlpha},
    {"softHoverAlpha", &DesignTokens::softHoverAlpha},
    {"tabPadding", &DesignTokens::tabPadding},
    {"buttonGroupGap", &DesignTokens::buttonGroupGap},
    {"controlHeightLarge", &DesignTokens::controlHeightLarge},
    {"smallTextDelta", &DesignTokens::smallTextDelta},
    {"largeTextDelta", &DesignTokens::largeTextDelta},
    {"controlHeightSmall", &DesignTokens::controlHeightSmall},
    {"iconSizeExtra", &DesignTokens::iconSizeExtra},
    {"rowHeight", &DesignTokens::rowHeight},
    {"spacingStep", &DesignTokens::spacingStep},
    {"sliderTrackHeight", &DesignTokens::sliderTrackHeight},
    {"sliderKnobWidth", &DesignTokens::sliderKnobWidth},
    {"controlHeight", &DesignTokens::controlHeight},
    {"sliderKnobHeight", &DesignTokens::sliderKnobHeight},
    {"iconGap", &DesignTokens::iconGap},
    {"tabUnderlineWidth", &DesignTokens::tabUnderlineWidth},
    {"segmentHeight", &DesignTokens::segmentHeight},
    {"segmentPaddingX", &DesignTokens::segmentPaddingX},
    {"segmentTextDelta", &DesignTokens::segmentTextDelta},
    {"tabGap", &DesignTokens::tabGap},
    {"spinnerSegmentLength", &DesignTokens::spinnerSegmentLength},
    {"spinnerSegmentThickness", &DesignTokens::spinnerSegmentThickness},
    {"spinnerOrbit", &DesignTokens::spinnerOrbit},
    {"spinnerMinAlpha", &DesignTokens::spinnerMinAlpha},
    {"scrimBlurRadius", &DesignTokens::scrimBlurRadius},
    {"springMass", &DesignTokens::springMass},
    {"springStiffness", &DesignTokens::springStiffness},
    {"springDamping", &DesignTokens::springDamping},
    {"backingScale", &DesignTokens::backingScale},
};

// An entry reaches a whole Shadow; its offset, blur and spread are not named separately.
inline constexpr TokenField<Shadow> kShadowFields[] = {
    {"smallShadow", &DesignTokens::smallShadow},
    {"panelShadow", &DesignTokens::panelShadow},
    {"menuShadow", &DesignTokens::menuShadow},
};

// The control families' records (the six button variants, an array, apart).
inline constexpr TokenField<ControlVisualTokens> kControlRecordFields[] = {
    {"selectOverrides", &DesignTokens::selectOverrides},
    {"toggleButtonOverrides", &DesignTokens::toggleButtonOverrides},
    {"accordionOverrides", &DesignTokens::accordionOverrides},
    {"alertOverrides", &DesignTokens::alertOverrides},
    {"bubbleOverrides", &DesignTokens::bubbleOverrides},
    {"cardOverrides", &DesignTokens::cardOverrides},
    {"dialogOverrides", &DesignTokens::dialogOverrides},
    {"drawerOverrides", &DesignTokens::drawerOverrides},
    {"sheetOverrides", &DesignTokens::sheetOverrides},
    {"textInputOverrides", &DesignTokens::textInputOverrides},
    {"textFieldTokens", &DesignTokens::textFieldTokens},
    {"searchFieldTokens", &DesignTokens::searchFieldTokens},
    {"comboBoxOverrides", &DesignTokens::comboBoxOverrides},
    {"textAreaTokens", &DesignTokens::textAreaTokens},
    {"menuTokens", &DesignTokens::menuTokens},
    {"segmentedTokens", &DesignTokens::segmentedTokens},
    {"spinnerTokens", &DesignTokens::spinnerTokens},
    {"groupButtonTokens", &DesignTokens::groupButtonTokens},
    {"skeletonTokens", &DesignTokens::skeletonTokens},
    {"checkboxTokens", &DesignTokens::checkboxTokens},
    {"radioTokens", &DesignTokens::radioTokens},
    {"switchTokens", &DesignTokens::switchTokens},
    {"sliderTokens", &DesignTokens::sliderTokens},
    {"progressTokens", &DesignTokens::progressTokens},
    {"scrollBarTokens", &DesignTokens::scrollBarTokens},
    {"panelTokens", &DesignTokens::panelTokens},
    {"resizablePanelOverrides", &DesignTokens::resizablePanelOverrides},
    {"popoverTokens", &DesignTokens::popoverTokens},
    {"tabListTokens", &DesignTokens::tabListTokens},
    {"contextMenuOverrides", &DesignTokens::contextMenuOverrides},
    {"tooltipTokens", &DesignTokens::tooltipTokens},
    {"avatarTokens", &DesignTokens::avatarTokens},
    {"badgeTokens", &DesignTokens::badgeTokens},
    {"separatorTokens", &DesignTokens::separatorTokens},
    {"listItemTokens", &DesignTokens::listItemTokens},
    {"menuItemOverrides", &DesignTokens::menuItemOverrides},
    {"dataCellOverrides", &DesignTokens::dataCellOverrides},
};

// A control record's members by name.
struct ControlColorField {
  std::string_view name;
  // Applied to a control record, not to DesignTokens: `(tokens.*record.member).*field.member`. An
  // empty optional means the record states no colour, which differs from a stated transparent one,
  // so the two must be kept apart when read or printed.
  std::optional<Color> ControlVisualTokens::*member;
};
// These also serve the button variants, as in `tokens.buttonTokens[i].*field.member`, and
// ControlVisualTokenOverrides, which inherits the members.
inline constexpr ControlColorField kControlColorFields[] = {
    {"fill", &ControlVisualTokens::fill},
    {"fillHovered", &ControlVisualTokens::fillHovered},
    {"fillSelected", &ControlVisualTokens::fillSelected},
    {"fillPressed", &ControlVisualTokens::fillPressed},
    {"fillDisabled", &ControlVisualTokens::fillDisabled},
    {"textDisabled", &ControlVisualTokens::textDisabled},
    {"text", &ControlVisualTokens::text},
    {"textActive", &ControlVisualTokens::textActive},
    {"border", &ControlVisualTokens::border},
};
// Separate from the colour entries because a pointer to an optional float and one to an optional
// Color are different types.
struct ControlScalarField {
  std::string_view name;
  // A present 0 is not the same as absent: laid over a base radius of 6, a stated 0 gives 0, while
  // an empty member leaves 6.
  std::optional<float> ControlVisualTokens::*member;
};
// With the nine colours, these two cover all eleven members of a control record; a new member
// needs a row in the table of its type to be reachable by name.
inline constexpr ControlScalarField kControlScalarFields[] = {
    {"radius", &ControlVisualTokens::radius},
    {"borderWidth", &ControlVisualTokens::borderWidth},
};

}  // namespace vorlin::tokens
