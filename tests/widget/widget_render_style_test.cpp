/*
 * Pins down how widget colours are chosen: a record in the tokens is looked up by kind, an
 * override may be laid over it, and button fills, button labels and text ink are picked from the
 * result, with a colour slot to fall back on and the widget's own colours able to replace it.
 * Tagged colours, distinct slots and distinct factors let a wrong result name its source. The
 * button tests build a widget with buttonIn, snapshot its flags with flagsOf, then clear record
 * members one at a time so that the next source in line must answer. Tokens and widgets are
 * locals, so no test depends on another.
 */
#include "vorlin/widget/widget_render_style.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vorlin::widget_render_style {
namespace {

using commands::Color;

// The paint state a widget built by hand shows: its own frame, flags and
// group place.
NodePaintState flagsOf(const Widget& w) {
  // The fields are filled by position, so this order must match the declaration of NodePaintState.
  // The values are copies: call this after the widget's flags are set. Selected, disabled and
  // hoverSuppressed are not passed on here, so the colour functions can take them only from the
  // widget itself.
  return NodePaintState{w.frame, w.hovered, w.pressed, w.focused, w.groupPosition};
}
using Member = std::optional<Color> ControlVisualTokens::*;
using K = WidgetKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

::testing::AssertionResult sameColor(Color got, Color want) {
  // Two NaN channels count as equal, because NaN compares unequal to itself and a plain difference
  // would reject them. Two equal infinities still fail, since their difference is NaN.
  auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-6f || (std::isnan(a) && std::isnan(b)); };
  if (near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b) && near(got.a, want.a)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a
                                       << ") want (" << want.r << ", " << want.g << ", " << want.b << ", " << want.a
                                       << ")";
}

// Neighbouring whole tags differ by 1/1024 in red, about 0.00098, far above the 1e-6 tolerance of
// sameColor. Blue is 0.25 while the slots of distinctTokens have 0.5, so a tag is never mistaken
// for a slot or for a slot with another alpha.
Color tagColor(float tag) { return Color{tag / 1024.0f, 0.5f, 0.25f, 1.0f}; }

// Tokens whose colour slots are all different and whose state factors are
// all different, so that every result names its source.
DesignTokens distinctTokens() {
  DesignTokens tokens{};
  for (size_t i = 0; i < tokens::kColorTokenCount; ++i) {
    // Red rises and green falls by 1/64 per slot, so slot 16 is (0.25, 0.75, 0.5, 1). Slots are
    // opaque, so an alpha factor shows up unchanged in the result.
    tokens.colors.slots[i] = Color{static_cast<float>(i) / 64.0f, 1.0f - static_cast<float>(i) / 64.0f, 0.5f, 1.0f};
  }
  tokens.primaryHoverAlpha = 0.9f;
  tokens.primaryPressedAlpha = 0.8f;
  tokens.softHoverAlpha = 0.7f;
  tokens.quietRestAlpha = 0.1f;
  tokens.quietHoverAlpha = 0.15f;
  tokens.quietPressedAlpha = 0.2f;
  tokens.disabledAlpha = 0.5f;
  return tokens;
}

Color slotOf(const DesignTokens& t, size_t n) { return t.colors.slots[n]; }
// Multiplies the alpha the colour already has, whereas alphaOf below replaces it. On the opaque
// slots of distinctTokens both give the factor itself; on a background with alpha 0.8 the
// difference would show.
Color scaled(Color c, float f) { return Color{c.r, c.g, c.b, c.a * f}; }
Color alphaOf(Color c, float a) { return Color{c.r, c.g, c.b, a}; }

// --- Laying an override over a base.

TEST(ControlVisualTokensWithFallback, OverrideMembersReplaceExactlyThoseOfTheBase) {
  ControlVisualTokens base;
  base.fill = tagColor(1);
  base.fillHovered = tagColor(2);
  base.fillSelected = tagColor(3);
  base.fillPressed = tagColor(4);
  base.fillDisabled = tagColor(5);
  base.textDisabled = tagColor(6);
  base.text = tagColor(7);
  // The base has an active text colour on purpose: the merge below must drop it, and that could
  // not be seen if it were absent from the start.
  base.textActive = tagColor(8);
  base.border = tagColor(9);
  base.radius = 4;
  base.borderWidth = 1;

  ControlVisualTokens onlyBorder;
  onlyBorder.border = tagColor(90);
  // The override comes first and the base second; swapping them would still compile, since both
  // have the same type.
  const ControlVisualTokens merged = controlVisualTokensWithFallback(onlyBorder, base);
  EXPECT_TRUE(sameColor(*merged.fill, *base.fill));
  EXPECT_TRUE(sameColor(*merged.fillHovered, *base.fillHovered));
  EXPECT_TRUE(sameColor(*merged.fillSelected, *base.fillSelected));
  EXPECT_TRUE(sameColor(*merged.fillPressed, *base.fillPressed));
  EXPECT_TRUE(sameColor(*merged.fillDisabled, *base.fillDisabled));
  EXPECT_TRUE(sameColor(*merged.textDisabled, *base.textDisabled));
  EXPECT_TRUE(sameColor(*merged.text, *base.text));
  EXPECT_TRUE(sameColor(*merged.border, tagColor(90)));
  // Neither side's active text colour survives a merge. The loop below sets one in the override as
  // well and finds it gone there too.
  EXPECT_FALSE(merged.textActive.has_value());
  EXPECT_EQ(merged.radius, 4);
  EXPECT_EQ(merged.borderWidth, 1);

  // Each member of the override wins on its own; absent on both sides stays absent.
  const Member colours[] = {&ControlVisualTokens::fill,         &ControlVisualTokens::fillHovered,
                            &ControlVisualTokens::fillSelected, &ControlVisualTokens::fillPressed,
                            &ControlVisualTokens::fillDisabled, &ControlVisualTokens::textDisabled,
                            &ControlVisualTokens::text,         &ControlVisualTokens::border};
  // Pointers to members let one loop body cover the eight colours that merge. The active text
  // colour is left out of the list because it follows the opposite rule.
  for (Member m : colours) {
    ControlVisualTokens over;
    over.*m = tagColor(100);
    over.textActive = tagColor(101);
    EXPECT_TRUE(sameColor(*(controlVisualTokensWithFallback(over, base).*m), tagColor(100)));
    const ControlVisualTokens overEmpty = controlVisualTokensWithFallback(over, ControlVisualTokens{});
    EXPECT_FALSE(overEmpty.textActive.has_value());
    // With an empty base, only the member set in the override may be present, which shows that no
    // value leaks from one member into another.
    for (Member other : colours) EXPECT_EQ((overEmpty.*other).has_value(), other == m);
  }
  ControlVisualTokens sizes;
  sizes.radius = 0;  // present zero wins over the base's value
  sizes.borderWidth = 2.5f;
  const ControlVisualTokens sized = controlVisualTokensWithFallback(sizes, base);
  EXPECT_EQ(sized.radius, 0);
  EXPECT_EQ(sized.borderWidth, 2.5f);
  // Two empty records merge to an absent radius, not to a present zero. The difference matters
  // because a present zero would hide the value of a base further down.
  EXPECT_FALSE(controlVisualTokensWithFallback({}, {}).radius.has_value());
}

// --- Family records by kind.

// Gives every record of the tokens its own tag: a base record gets a radius,
// an override record a border width, so a merged result shows both sources.
struct TaggedTokens {
  DesignTokens tokens{};
  TaggedTokens() {
    // The tag runs on through both loops below, so no two base records share a radius: the text
    // field gets 1, the panel 14, the list item 21, and the button variants start at 22.
    float tag = 1;
    for (ControlVisualTokens* base :
         {&tokens.textFieldTokens, &tokens.searchFieldTokens, &tokens.textAreaTokens,    &tokens.menuTokens,
          &tokens.segmentedTokens, &tokens.spinnerTokens,     &tokens.groupButtonTokens, &tokens.skeletonTokens,
          &tokens.checkboxTokens,  &tokens.radioTokens,       &tokens.switchTokens,      &tokens.sliderTokens,
          &tokens.progressTokens,  &tokens.panelTokens,       &tokens.popoverTokens,     &tokens.tabListTokens,
          &tokens.tooltipTokens,   &tokens.avatarTokens,      &tokens.badgeTokens,       &tokens.separatorTokens,
          &tokens.listItemTokens}) {
      base->radius = tag++;
      base->fill = tagColor(base->radius.value());
      // Present in every base record, so its absence in a result proves that an override was laid
      // over it, even when the override changes nothing else.
      base->textActive = tagColor(500);
    }
    for (ControlVisualTokens& variant : tokens.buttonTokens) {
      variant.radius = tag++;
      variant.textActive = tagColor(500);
    }
    // Overrides number their border widths from 201 and set no radius, so a merged record takes
    // its radius from the base and its border width from the override. A card, for example, comes
    // out with radius 14 and border width 206.
    tag = 201;
    for (ControlVisualTokens* over :
         {&tokens.selectOverrides, &tokens.toggleButtonOverrides, &tokens.accordionOverrides, &tokens.alertOverrides,
          &tokens.bubbleOverrides, &tokens.cardOverrides, &tokens.dialogOverrides, &tokens.drawerOverrides,
          &tokens.sheetOverrides, &tokens.textInputOverrides, &tokens.comboBoxOverrides,
          &tokens.resizablePanelOverrides, &tokens.contextMenuOverrides, &tokens.menuItemOverrides,
          &tokens.dataCellOverrides}) {
      over->borderWidth = tag++;
    }
  }
};

// The pointers borrow from the tokens of the running test, so a case must not outlive them.
struct RecordCase {
  WidgetKind kind;
  const ControlVisualTokens* base;      // nullptr: every member absent
  const ControlVisualTokens* override;  // nullptr: the base unchanged
};

void expectRecord(const ControlVisualTokens& got, const RecordCase& c) {
  SCOPED_TRACE(std::string(widgetKindName(c.kind)));
  // Returns early because the checks below read through the base pointer.
  if (c.base == nullptr) {
    EXPECT_FALSE(got.radius || got.borderWidth || got.fill || got.textActive);
    return;
  }
  EXPECT_EQ(got.radius, c.base->radius);
  // A context menu shows both branches at work: the radius is 4 from the menu record and the
  // border width 213 from its override. A plain menu has no override and must keep the border
  // width of its base, whatever that is.
  EXPECT_EQ(got.borderWidth, c.override ? c.override->borderWidth : c.base->borderWidth);
  // Only a record laid over another loses its text_active.
  EXPECT_EQ(got.textActive.has_value(), c.override == nullptr);
}

// Asks the lookup about every kind value below kWidgetKindCount, not only the kinds listed. A kind
// without a row must yield an empty record, so adding a kind to a family also means adding a row
// here. If a kind is listed twice, the last row counts.
template <class Lookup>
void expectFamily(const TaggedTokens& t, Lookup lookup, std::initializer_list<RecordCase> rows) {
  for (size_t value = 0; value < kWidgetKindCount; ++value) {
    const auto kind = static_cast<WidgetKind>(value);
    RecordCase expected{kind, nullptr, nullptr};
    for (const RecordCase& row : rows) {
      if (row.kind == kind) expected = row;
    }
    expectRecord(lookup(kind, t.tokens), expected);
  }
}

TEST(ControlVisualRecords, SurfacesLayTheirOverridesOverPanelOrPopover) {
  const TaggedTokens t;
  const DesignTokens& d = t.tokens;
  // The lookup receives the same tokens object that the rows point into, so expected and actual
  // values come from one set of tags.
  expectFamily(t, surfaceControlVisualTokens,
               {{K::accordion, &d.panelTokens, &d.accordionOverrides},
                {K::bubble, &d.panelTokens, &d.bubbleOverrides},
                {K::resizable_panel, &d.panelTokens, &d.resizablePanelOverrides},
                {K::alert, &d.panelTokens, &d.alertOverrides},
                {K::card, &d.panelTokens, &d.cardOverrides},
                {K::dialog, &d.popoverTokens, &d.dialogOverrides},
                {K::drawer, &d.popoverTokens, &d.drawerOverrides},
                {K::sheet, &d.popoverTokens, &d.sheetOverrides},
                {K::panel, &d.panelTokens, nullptr},
                {K::popover, &d.popoverTokens, nullptr},
                {K::menu, &d.menuTokens, nullptr},
                {K::context_menu, &d.menuTokens, &d.contextMenuOverrides},
                {K::tooltip, &d.tooltipTokens, nullptr}});
}

TEST(ControlVisualRecords, ComponentsSelectionsTextsAndRows) {
  const TaggedTokens t;
  const DesignTokens& d = t.tokens;
  // These rows have no override, so the active text colour must survive: the record is handed out
  // as it is, not merged with an empty one.
  expectFamily(t, componentControlVisualTokens,
               {{K::avatar, &d.avatarTokens, nullptr},
                {K::badge, &d.badgeTokens, nullptr},
                {K::separator, &d.separatorTokens, nullptr},
                {K::skeleton, &d.skeletonTokens, nullptr},
                {K::spinner, &d.spinnerTokens, nullptr}});
  expectFamily(t, selectionControlVisualTokens,
               {{K::segmented_control, &d.segmentedTokens, nullptr},
                {K::checkbox, &d.checkboxTokens, nullptr},
                {K::radio, &d.radioTokens, nullptr},
                {K::switch_, &d.switchTokens, nullptr},
                {K::slider, &d.sliderTokens, nullptr},
                {K::progress, &d.progressTokens, nullptr}});
  // Two of the three row kinds share the list item record and differ only in what is laid over it:
  // a menu item has radius 21 with border width 214, a data cell radius 21 with border width 215.
  expectFamily(t, listItemControlVisualTokens,
               {{K::menu_item, &d.listItemTokens, &d.menuItemOverrides},
                {K::list_item, &d.listItemTokens, nullptr},
                {K::data_cell, &d.listItemTokens, &d.dataCellOverrides}});

  // Text kinds: every other kind takes the text field's record.
  for (size_t value = 0; value < kWidgetKindCount; ++value) {
    const auto kind = static_cast<WidgetKind>(value);
    // The text field's record is the starting point for all kinds, so this family has no empty
    // result and cannot use expectFamily. The lines below then replace it for the kinds with a
    // record of their own; a combo box takes radius 2 from the search field and border width 211
    // from its override.
    RecordCase expected{kind, &d.textFieldTokens, nullptr};
    if (kind == K::text_input) expected = {kind, &d.textFieldTokens, &d.textInputOverrides};
    if (kind == K::search_field) expected = {kind, &d.searchFieldTokens, nullptr};
    if (kind == K::combo_box) expected = {kind, &d.searchFieldTokens, &d.comboBoxOverrides};
    if (kind == K::text_area || kind == K::input_group) expected = {kind, &d.textAreaTokens, nullptr};
    expectRecord(textControlVisualTokens(kind, d), expected);
  }
}

TEST(ControlVisualRecords, ButtonsTakeTheirVariantTogglesTheirOverridesGroupMembersTheGroupRecord) {
  TaggedTokens t;
  DesignTokens& d = t.tokens;
  for (uint8_t variant = 0; variant < 6; ++variant) {
    SCOPED_TRACE(variant);
    Widget w;
    w.variant = variant;
    // A select is expected to take the variant record unchanged. Laying the select overrides over
    // it here would lose the active text colour and fail the check.
    for (WidgetKind kind : {K::button, K::icon_button, K::select}) {
      w.kind = kind;
      expectRecord(buttonControlVisualTokens(w, flagsOf(w), d), {kind, &d.buttonTokens[variant], nullptr});
    }
    for (WidgetKind kind : {K::toggle_button, K::toggle_icon_button}) {
      w.kind = kind;
      expectRecord(buttonControlVisualTokens(w, flagsOf(w), d),
                   {kind, &d.buttonTokens[variant], &d.toggleButtonOverrides});
    }
    // A group position counts only when groups are attached; the group
    // record is then taken unchanged, toggles included.
    w.groupPosition = 2;
    // The widget still has the last kind of the loop above, a toggle icon button, so with groups
    // detached the toggle overrides must still apply.
    d.attachedGroups = 0;
    expectRecord(buttonControlVisualTokens(w, flagsOf(w), d),
                 {w.kind, &d.buttonTokens[variant], &d.toggleButtonOverrides});
    // Only this flag changes between the two checks. The result moves from the merged variant
    // record to the group record with radius 7, which keeps its active text colour because nothing
    // is laid over it.
    d.attachedGroups = 1;
    expectRecord(buttonControlVisualTokens(w, flagsOf(w), d), {w.kind, &d.groupButtonTokens, nullptr});
    d.attachedGroups = 0;
  }
  // The 3-bit field's values 6 and 7 read as the default variant.
  Widget w;
  w.kind = K::button;
  for (uint8_t variant : {6, 7}) {
    w.variant = variant;
    expectRecord(buttonControlVisualTokens(w, flagsOf(w), d), {K::button, &d.buttonTokens[0], nullptr});
  }
}

// --- Button fills: the variant by state table.

enum class State { rest, hover, hoverSuppressed, selected, selectedHover, pressed, pressedSelected };

const char* stateName(State s) {
  // There is no default label, so a compiler that checks switches over enums can point out a new
  // state without a name.
  switch (s) {
    case State::rest:
      return "rest";
    case State::hover:
      return "hover";
    case State::hoverSuppressed:
      return "hover suppressed";
    case State::selected:
      return "selected";
    case State::selectedHover:
      return "selected hovered";
    case State::pressed:
      return "pressed";
    case State::pressedSelected:
      return "pressed selected";
  }
  return "";
}

// Builds the flags for one state. Suppressed hover sets the hovered flag as well, so it is the
// suppression, not a missing hover, that must bring back the resting colour. The pressed states
// leave hovered off.
Widget buttonIn(State s, uint8_t variant, WidgetKind kind) {
  Widget w;
  w.kind = kind;
  w.variant = variant;
  w.hovered = s == State::hover || s == State::hoverSuppressed || s == State::selectedHover;
  w.hoverSuppressed = s == State::hoverSuppressed;
  w.selected = s == State::selected || s == State::selectedHover || s == State::pressedSelected;
  w.pressed = s == State::pressed || s == State::pressedSelected;
  return w;
}

// Names the one colour of the widget that can take the place of the fill. The test sets each of
// the two in turn and expects the other to have no effect.
enum class Replace { background, accent };

constexpr Member kFill = &ControlVisualTokens::fill;
constexpr Member kHovered = &ControlVisualTokens::fillHovered;
constexpr Member kSelected = &ControlVisualTokens::fillSelected;
constexpr Member kPressed = &ControlVisualTokens::fillPressed;

// One cell of the table: the record members tried in order, the colour
// when none is present, and which of the widget's colours replaces it.
struct FillCase {
  int variant;  // -1: a member of an attached group
  WidgetKind kind;
  State state;
  // Order matters, and so does what is missing: a member left out of the chain stays present in
  // the record during the test, so reading it by mistake gives a tagged colour instead of the
  // fallback.
  std::vector<Member> chain;
  // A plain function pointer, so the lambdas in fillCases must not capture anything; they receive
  // the tokens as an argument instead.
  Color (*fallback)(const DesignTokens&);
  Replace replace;
};

// The five fill and text colours that enabled buttons use besides hover get a tag each, as does
// hover itself. The disabled colours stay absent, since buttonIn never disables a widget.
ControlVisualTokens fullFillRecord() {
  ControlVisualTokens e;
  e.fill = tagColor(11);
  e.fillHovered = tagColor(12);
  e.fillSelected = tagColor(13);
  e.fillPressed = tagColor(14);
  e.text = tagColor(15);
  e.textActive = tagColor(16);
  return e;
}

std::vector<FillCase> fillCases() {
  using S = State;
  const auto s1 = [](const DesignTokens& t) { return slotOf(t, 1); };
  const auto s2 = [](const DesignTokens& t) { return slotOf(t, 2); };
  const auto s3 = [](const DesignTokens& t) { return slotOf(t, 3); };
  const auto s14 = [](const DesignTokens& t) { return slotOf(t, 14); };
  const auto clear = [](const DesignTokens&) { return Color{0, 0, 0, 0}; };
  // Where the fallback of a state is a weakened slot, it is computed from the tokens. Primary
  // hover is slot 14 at alpha 1 * 0.9 = 0.9, while quiet hover is slot 16 with its alpha set to
  // 0.15.
  const auto primaryHover = [](const DesignTokens& t) { return scaled(slotOf(t, 14), t.primaryHoverAlpha); };
  const auto primaryPressed = [](const DesignTokens& t) { return scaled(slotOf(t, 14), t.primaryPressedAlpha); };
  const auto softHover = [](const DesignTokens& t) { return scaled(slotOf(t, 2), t.softHoverAlpha); };
  const auto quietRest = [](const DesignTokens& t) { return alphaOf(slotOf(t, 16), t.quietRestAlpha); };
  const auto quietHover = [](const DesignTokens& t) { return alphaOf(slotOf(t, 16), t.quietHoverAlpha); };
  const auto quietPressed = [](const DesignTokens& t) { return alphaOf(slotOf(t, 16), t.quietPressedAlpha); };
  const auto BG = Replace::background;
  const auto AC = Replace::accent;
  const auto B = K::button;
  const auto T = K::toggle_button;
  const auto TI = K::toggle_icon_button;
  // Pressed is decided before selected, and selected mostly before hover. Plain outline buttons
  // differ: selection is ignored, so selected and hovered gives the hover fill, whereas a quiet
  // button in that state goes back to its resting fill. The chains differ too: default and soft
  // buttons never try the pressed member, and default hover does not fall back to the resting
  // member. A primary button under hover tries tags 12 and 11, then slot 14 at alpha 0.9.
  return {
      // Default.
      {0, B, S::rest, {kFill}, s1, BG},
      {0, B, S::hover, {kHovered}, s2, BG},
      {0, B, S::hoverSuppressed, {kFill}, s1, BG},
      {0, B, S::selected, {kSelected}, s14, AC},
      {0, B, S::selectedHover, {kSelected}, s14, AC},
      {0, B, S::pressed, {kSelected}, s14, AC},
      {0, B, S::pressedSelected, {kSelected}, s14, AC},
      // Primary.
      {1, B, S::rest, {kFill}, s14, AC},
      {1, B, S::hover, {kHovered, kFill}, primaryHover, AC},
      {1, B, S::hoverSuppressed, {kFill}, s14, AC},
      {1, B, S::selected, {kSelected, kHovered, kFill}, s14, AC},
      {1, B, S::selectedHover, {kSelected, kHovered, kFill}, s14, AC},
      {1, B, S::pressed, {kPressed, kSelected, kHovered, kFill}, primaryPressed, AC},
      {1, B, S::pressedSelected, {kPressed, kSelected, kHovered, kFill}, primaryPressed, AC},
      // Soft.
      {2, B, S::rest, {kFill}, s2, BG},
      {2, B, S::hover, {kHovered, kFill}, softHover, BG},
      {2, B, S::hoverSuppressed, {kFill}, s2, BG},
      {2, B, S::selected, {kSelected, kHovered, kFill}, s3, BG},
      {2, B, S::selectedHover, {kSelected, kHovered, kFill}, s3, BG},
      {2, B, S::pressed, {kSelected, kHovered, kFill}, s3, BG},
      // Outline and ghost: plain buttons show no selection, toggles do.
      {3, B, S::rest, {kFill}, clear, BG},
      {3, B, S::hover, {kHovered}, s2, BG},
      {3, B, S::hoverSuppressed, {kFill}, clear, BG},
      {3, B, S::selected, {kFill}, clear, BG},
      {3, B, S::selectedHover, {kHovered}, s2, BG},
      {3, B, S::pressed, {kPressed, kSelected, kHovered}, s3, BG},
      {3, T, S::selected, {kSelected, kHovered}, s2, BG},
      {3, T, S::selectedHover, {kSelected, kHovered}, s2, BG},
      {3, T, S::pressedSelected, {kPressed, kSelected, kHovered}, s3, BG},
      {4, B, S::rest, {kFill}, clear, BG},
      {4, B, S::hover, {kHovered}, s2, BG},
      {4, K::icon_button, S::selected, {kFill}, clear, BG},
      {4, B, S::pressed, {kPressed, kSelected, kHovered}, s3, BG},
      {4, TI, S::selected, {kSelected, kHovered}, s2, BG},
      {4, TI, S::rest, {kFill}, clear, BG},
      // Quiet: selection changes nothing.
      {5, B, S::rest, {kFill}, quietRest, AC},
      {5, B, S::hover, {kHovered}, quietHover, AC},
      {5, B, S::hoverSuppressed, {kFill}, quietRest, AC},
      {5, B, S::selected, {kFill}, quietRest, AC},
      {5, B, S::selectedHover, {kFill}, quietRest, AC},
      {5, T, S::selected, {kFill}, quietRest, AC},
      {5, B, S::pressed, {kPressed, kSelected, kHovered}, quietPressed, AC},
      // Members of an attached group, whatever their variant.
      {-1, B, S::rest, {kFill}, s2, BG},
      {-1, B, S::hover, {kHovered, kFill}, s2, BG},
      {-1, B, S::hoverSuppressed, {kFill}, s2, BG},
      {-1, B, S::selected, {kSelected}, s3, AC},
      {-1, B, S::selectedHover, {kSelected}, s3, AC},
      {-1, B, S::pressed, {kPressed, kSelected}, s3, AC},
      {-1, T, S::pressedSelected, {kPressed, kSelected}, s3, AC},
  };
}

TEST(ButtonFillColor, EachVariantAndStateTriesItsMembersInOrderThenItsFallback) {
  for (const FillCase& c : fillCases()) {
    SCOPED_TRACE(testing::Message() << "variant " << c.variant << " " << widgetKindName(c.kind) << " "
                                    << stateName(c.state));
    DesignTokens tokens = distinctTokens();
    // Group members get variant 1, whose resting fill is slot 14. A group member must rest on slot
    // 2, so a result that still follows the variant is noticed.
    Widget w = buttonIn(c.state, c.variant < 0 ? 1 : static_cast<uint8_t>(c.variant), c.kind);
    if (c.variant < 0) {
      tokens.attachedGroups = 1;
      w.groupPosition = 3;
    }
    // Records the button reads, group or variant; a toggle kind reads the
    // variant record through its (empty) overrides.
    ControlVisualTokens& record = c.variant < 0 ? tokens.groupButtonTokens : tokens.buttonTokens[w.variant];
    // The record is a reference into the tokens, so filling it here and clearing its members below
    // changes what the next call reads.
    record = fullFillRecord();
    // Each pass expects the first member still present, then removes it. For a pressed primary
    // button the answers are tags 14, 13, 12 and 11, and after the loop slot 14 at alpha 0.8.
    for (Member m : c.chain) {
      EXPECT_TRUE(sameColor(buttonFillColor(w, flagsOf(w), tokens), *(record.*m)));
      record.*m = std::nullopt;
    }
    // Members outside the chain are still present and never read.
    EXPECT_TRUE(sameColor(buttonFillColor(w, flagsOf(w), tokens), c.fallback(tokens)));

    // The widget's own colour replaces the result; the other one is ignored.
    Widget painted = w;
    painted.background = tagColor(700);
    EXPECT_TRUE(sameColor(buttonFillColor(painted, flagsOf(painted), tokens),
                          c.replace == Replace::background ? tagColor(700) : c.fallback(tokens)));
    // Starts again from the unpainted widget, so that the background set above cannot influence
    // the accent check.
    painted = w;
    painted.accentColor = tagColor(701);
    EXPECT_TRUE(sameColor(buttonFillColor(painted, flagsOf(painted), tokens),
                          c.replace == Replace::accent ? tagColor(701) : c.fallback(tokens)));
    // A group position means nothing while groups are detached.
    if (c.variant < 0) {
      tokens.attachedGroups = 0;
      // Emptied so that the primary fallback is the only possible answer: slot 14 at rest, where
      // the group record would have led to slot 2.
      tokens.buttonTokens[1] = {};
      Widget detached = w;
      // The state flags are cleared before flagsOf copies them, because the expected colour is the
      // resting one whatever state the row describes.
      detached.hovered = 0;
      detached.selected = 0;
      detached.pressed = 0;
      EXPECT_TRUE(sameColor(buttonFillColor(detached, flagsOf(detached), tokens), slotOf(tokens, 14)));
    }
  }
}

TEST(ButtonFillColor, DisabledButtonsFadeTheirRestingFillUnlessTheRecordNamesOne) {
  DesignTokens tokens = distinctTokens();
  Widget w = buttonIn(State::pressed, 1, K::button);
  w.disabled = 1;
  w.focused = 1;
  // Hover and press are dropped: the resting primary fill, faded.
  EXPECT_TRUE(sameColor(buttonFillColor(w, flagsOf(w), tokens), scaled(slotOf(tokens, 14), 0.5f)));
  // Selection stays.
  w = buttonIn(State::selectedHover, 0, K::button);
  w.disabled = 1;
  // Slot 14 is the selected fill of the default variant; had the selection been dropped too, the
  // result would be slot 1 at half alpha.
  EXPECT_TRUE(sameColor(buttonFillColor(w, flagsOf(w), tokens), scaled(slotOf(tokens, 14), 0.5f)));
  // The widget's own colours still replace the resting fill before it fades.
  w = buttonIn(State::hover, 0, K::button);
  w.disabled = 1;
  w.background = Color{0.1f, 0.2f, 0.3f, 0.8f};
  // The fade multiplies the alpha of the widget's own colour, 0.8 * 0.5 = 0.4, and leaves red,
  // green and blue alone.
  EXPECT_TRUE(sameColor(buttonFillColor(w, flagsOf(w), tokens), Color{0.1f, 0.2f, 0.3f, 0.4f}));
  // A factor past 1 is clamped.
  tokens.disabledAlpha = 3;
  // The limit applies to the product: 0.8 * 3 = 2.4 ends up as 1. Limiting the factor first would
  // have left the alpha at 0.8.
  EXPECT_TRUE(sameColor(buttonFillColor(w, flagsOf(w), tokens), Color{0.1f, 0.2f, 0.3f, 1.0f}));
  // The record's disabled fill wins over all of it.
  tokens.buttonTokens[0].fillDisabled = tagColor(33);
  // The record's colour is returned unfaded, although the factor is still 3 and the widget still
  // has its own background.
  EXPECT_TRUE(sameColor(buttonFillColor(w, flagsOf(w), tokens), tagColor(33)));
}

// --- Button labels.

TEST(ButtonTextColor, LabelsByVariantStateAndGroup) {
  using S = State;
  struct Case {
    int variant;  // -1: a member of an attached group
    State state;
    Member member;
    size_t slot;
    bool onAccent;  // the accent text colour replaces it, else the text colour
  };
  constexpr Member kText = &ControlVisualTokens::text;
  constexpr Member kActive = &ControlVisualTokens::textActive;
  // Variants read the text member in every state and differ only in the slot behind it: a default
  // button goes from slot 4 to slot 15 once selected or pressed. Group members instead switch to
  // the active text member in those two states.
  const Case cases[] = {
      {0, S::rest, kText, 4, false},       {0, S::hover, kText, 4, false},    {0, S::selected, kText, 15, true},
      {0, S::pressed, kText, 15, true},    {1, S::rest, kText, 15, true},     {1, S::pressed, kText, 15, true},
      {2, S::rest, kText, 4, false},       {2, S::selected, kText, 4, false}, {3, S::pressed, kText, 4, false},
      {4, S::hover, kText, 4, false},      {5, S::rest, kText, 16, true},     {5, S::selected, kText, 16, true},
      {-1, S::rest, kText, 4, false},      {-1, S::hover, kText, 4, false},   {-1, S::selected, kActive, 15, true},
      {-1, S::pressed, kActive, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << c.variant << " " << stateName(c.state));
    DesignTokens tokens = distinctTokens();
    Widget w = buttonIn(c.state, c.variant < 0 ? 0 : static_cast<uint8_t>(c.variant), K::button);
    if (c.variant < 0) {
      tokens.attachedGroups = 1;
      w.groupPosition = 1;
    }
    ControlVisualTokens& record = c.variant < 0 ? tokens.groupButtonTokens : tokens.buttonTokens[w.variant];
    record = fullFillRecord();
    EXPECT_TRUE(sameColor(buttonTextColorForWidget(w, flagsOf(w), tokens), *(record.*c.member)));
    // Only one member is tried before the slot. A selected group member without an active text
    // colour goes straight to slot 15, although the text member is still present.
    record.*c.member = std::nullopt;
    EXPECT_TRUE(sameColor(buttonTextColorForWidget(w, flagsOf(w), tokens), slotOf(tokens, c.slot)));

    // The record member is already cleared here, so a widget colour that does not apply shows up
    // as the plain slot. Labels on an accent fill listen only to the accent text colour, the
    // others only to the text colour.
    Widget painted = w;
    painted.textColor = tagColor(800);
    EXPECT_TRUE(sameColor(buttonTextColorForWidget(painted, flagsOf(painted), tokens),
                          c.onAccent ? slotOf(tokens, c.slot) : tagColor(800)));
    painted = w;
    painted.accentTextColor = tagColor(801);
    EXPECT_TRUE(sameColor(buttonTextColorForWidget(painted, flagsOf(painted), tokens),
                          c.onAccent ? tagColor(801) : slotOf(tokens, c.slot)));
  }
}

TEST(ButtonTextColor, DisabledPrimaryLabelIsComposedOverTheBackground) {
  DesignTokens tokens = distinctTokens();
  // Slot 0 acts as the ground and slot 15 as the label. At a factor of 0.5 the red channel becomes
  // 0.2 * 0.5 + 1 * 0.5 = 0.6.
  tokens.colors.slots[0] = Color{1, 1, 1, 1};
  tokens.colors.slots[15] = Color{0.2f, 0.4f, 0.6f, 1};
  Widget w = buttonIn(State::pressed, 1, K::button);
  w.disabled = 1;
  // Half the label over the opaque ground: an opaque colour halfway between.
  EXPECT_TRUE(sameColor(buttonTextColorForWidget(w, flagsOf(w), tokens), Color{0.6f, 0.7f, 0.8f, 1}));

  // A half-transparent ground: a = 0.5, b = 0.25, alpha 0.75.
  tokens.colors.slots[0] = Color{1, 1, 1, 0.5f};
  // The ground contributes its alpha times what the label leaves uncovered, 0.5 * 0.5 = 0.25. The
  // weighted sum is divided by the total alpha because colours are stored without premultiplied
  // alpha: red is (0.1 + 0.25) / 0.75, about 0.467.
  EXPECT_TRUE(sameColor(
      buttonTextColorForWidget(w, flagsOf(w), tokens),
      Color{(0.2f * 0.5f + 0.25f) / 0.75f, (0.4f * 0.5f + 0.25f) / 0.75f, (0.6f * 0.5f + 0.25f) / 0.75f, 0.75f}));

  // Nothing to show at all: transparent black.
  tokens.colors.slots[0] = Color{1, 1, 1, 0};
  tokens.disabledAlpha = 0;
  // Both alphas are 0, so the division by the total alpha would be 0 / 0. The expected zeros make
  // sure that no NaN reaches the caller.
  EXPECT_TRUE(sameColor(buttonTextColorForWidget(w, flagsOf(w), tokens), Color{0, 0, 0, 0}));

  // A NaN factor counts as 1: the label itself.
  tokens.disabledAlpha = kNaN;
  EXPECT_TRUE(sameColor(buttonTextColorForWidget(w, flagsOf(w), tokens), Color{0.2f, 0.4f, 0.6f, 1}));

  // Other variants only fade; the record's disabled text wins for all.
  tokens.disabledAlpha = 0.5f;
  w.variant = 2;
  EXPECT_TRUE(sameColor(buttonTextColorForWidget(w, flagsOf(w), tokens), scaled(slotOf(tokens, 4), 0.5f)));
  w.variant = 0;
  // The widget is still marked pressed. A pressed default button would use the accent text colour
  // and ignore this one, so seeing it, faded from 0.6 to 0.3, shows that disabling drops the press
  // for labels as well.
  w.textColor = Color{0.3f, 0.3f, 0.3f, 0.6f};
  EXPECT_TRUE(sameColor(buttonTextColorForWidget(w, flagsOf(w), tokens), Color{0.3f, 0.3f, 0.3f, 0.3f}));
  tokens.buttonTokens[0].textDisabled = tagColor(44);
  EXPECT_TRUE(sameColor(buttonTextColorForWidget(w, flagsOf(w), tokens), tagColor(44)));
}

// --- Ink of text inputs.

TEST(TextEditingInkColor, RecordTextThenSlotFourDisabledMutedWidgetColourWins) {
  DesignTokens tokens = distinctTokens();
  tokens.textFieldTokens.text = tagColor(1);
  tokens.searchFieldTokens.text = tagColor(2);
  tokens.textAreaTokens.text = tagColor(3);
  // Set on the override, not on a base: the combo box must show tag 4 rather than tag 2 of the
  // search field under it. The text input's override gets no text colour, so that kind shows the
  // text field's tag 1.
  tokens.comboBoxOverrides.text = tagColor(4);
  struct Case {
    WidgetKind kind;
    Color want;
  };
  const Case cases[] = {{K::text_field, tagColor(1)}, {K::text_input, tagColor(1)}, {K::search_field, tagColor(2)},
                        {K::combo_box, tagColor(4)},  {K::text_area, tagColor(3)},  {K::input_group, tagColor(3)},
                        {K::terminal, tagColor(1)},   {K::text, tagColor(1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(widgetKindName(c.kind)));
    Widget w;
    w.kind = c.kind;
    EXPECT_TRUE(sameColor(textEditingInkColor(w, tokens), c.want));
    w.textColor = tagColor(9);
    EXPECT_TRUE(sameColor(textEditingInkColor(w, tokens), tagColor(9)));
    // The widget's own text colour is still set, yet disabled ink is slot 5. It comes back at full
    // alpha, without the fade that disabled button labels get.
    w.disabled = 1;
    EXPECT_TRUE(sameColor(textEditingInkColor(w, tokens), slotOf(tokens, 5)));
  }
  Widget plain;
  plain.kind = K::text_field;
  // With neither a widget colour nor a record colour left, the ink falls back to slot 4.
  tokens.textFieldTokens.text.reset();
  EXPECT_TRUE(sameColor(textEditingInkColor(plain, tokens), slotOf(tokens, 4)));
}

// --- Hairline snapping.

}  // namespace
}  // namespace vorlin::widget_render_style
