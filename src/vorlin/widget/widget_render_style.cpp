/*
 * Chooses the colours and visual token records that widgets are painted with. A kind first gets
 * its record, in some cases a base record with the kind's overrides laid over it; a colour then
 * comes from the widget's own setting, the record's entry for the current state, or a slot of the
 * token palette. Buttons go through buttonControlVisualTokens and then enabledFill or
 * enabledLabel, and their disabled look is derived from the resting one. Nothing is kept between
 * calls: the results depend only on the arguments, and the one thing written is the room a caller
 * passes in.
 */
#include "vorlin/widget/widget_render_style.hpp"

#include <cmath>
#include <memory>
#include <optional>

#include "vorlin/root/fminmax.hpp"

namespace vorlin::widget_render_style {

namespace {

using commands::Color;
using K = WidgetKind;

constexpr Color kTransparent{0, 0, 0, 0};

// Clamped to 0..1; a NaN counts as 1, as a factor that changes nothing.
float clampUnit(float v) noexcept { return vorlin::fmax(0.0f, vorlin::fmin(1.0f, v)); }

Color withAlphaScaled(Color c, float factor) noexcept {
  c.a = clampUnit(c.a * factor);
  return c;
}

Color withAlpha(Color c, float alpha) noexcept {
  c.a = clampUnit(alpha);
  return c;
}

// Calls nest to form a fallback chain, read from the inside out; the value_or that follows
// supplies the palette colour when the whole chain is empty.
template <class T>
std::optional<T> orElse(const std::optional<T>& a, const std::optional<T>& b) noexcept {
  return a ? a : b;
}

// The index is not checked; callers here pass constants, the highest being 16.
Color slot(const DesignTokens& tokens, size_t index) noexcept { return tokens.colors.slots[index]; }

// A button's variant; the 3-bit field never holds 6 or 7 on a button, and
// such a value reads as the default variant rather than past the records.
uint8_t buttonVariant(const Widget& widget) noexcept {
  const uint8_t variant = widget.variant & 7;
  return variant < 6 ? variant : 0;
}

bool isToggleKind(WidgetKind kind) noexcept { return kind == K::toggle_button || kind == K::toggle_icon_button; }

// A place in a group is not enough: isAttachedButtonGroup also accepts a group without a positive
// gap while attachedGroups is 0, and such members keep the look of their own variant.
bool inAttachedGroup(const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  return paint.groupPosition != 0 && tokens.attachedGroups != 0;
}

// The state a widget would show enabled and untouched; its disabled look is
// derived from that one.
NodePaintState restingState(const NodePaintState& paint) noexcept {
  // The group position is kept so that a disabled member still takes the group's colours.
  // Selection lives in the widget and is not reset, so a disabled selected button still looks
  // selected.
  return NodePaintState{paint.frame, 0, 0, 0, paint.groupPosition};
}
// The fill of an enabled button. Pressed is tested before selected and selected before hovered, so
// the stronger state wins when several hold. The widget's own colour comes before the record and
// the palette: background for neutral fills, accentColor for accented ones. A widget that sets one
// of them therefore shows the same colour in each state that uses it.
Color enabledFill(const Widget& widget, const NodePaintState& paint, const ControlVisualTokens& e,
                  const DesignTokens& tokens) noexcept {
  const bool pressed = paint.pressed != 0;
  const bool selected = widget.selected != 0;
  // Suppression hides only the hover look; a press still shows.
  const bool hovered = paint.hovered != 0 && widget.hoverSuppressed == 0;
  const auto background = [&widget](Color c) { return widget.background.value_or(c); };
  const auto accent = [&widget](Color c) { return widget.accentColor.value_or(c); };

  if (inAttachedGroup(paint, tokens)) {
    // The variant plays no part inside an attached group, so that its members look like one
    // control.
    if (pressed) return accent(orElse(e.fillPressed, e.fillSelected).value_or(slot(tokens, 3)));
    if (selected) return accent(e.fillSelected.value_or(slot(tokens, 3)));
    if (hovered) return background(orElse(e.fillHovered, e.fill).value_or(slot(tokens, 2)));
    return background(e.fill.value_or(slot(tokens, 2)));
  }

  switch (buttonVariant(widget)) {
    case 1: {
      // Primary: the accent, fading a little under the pointer and more when pressed.
      const Color accentSlot = slot(tokens, 14);
      // The fade applies only to the palette accent. A record that sets nothing but fill gives
      // that same colour at rest, hovered and pressed, at full strength.
      if (pressed) {
        return accent(orElse(orElse(orElse(e.fillPressed, e.fillSelected), e.fillHovered), e.fill)
                          .value_or(withAlphaScaled(accentSlot, tokens.primaryPressedAlpha)));
      }
      if (selected) return accent(orElse(orElse(e.fillSelected, e.fillHovered), e.fill).value_or(accentSlot));
      if (hovered) {
        return accent(orElse(e.fillHovered, e.fill).value_or(withAlphaScaled(accentSlot, tokens.primaryHoverAlpha)));
      }
      return accent(e.fill.value_or(accentSlot));
    }
    case 2: {
      // Soft: selected and pressed look alike.
      if (pressed || selected) {
        // fillPressed is not read for this variant; a press goes through fillSelected, then the
        // hovered and resting fills.
        return background(orElse(orElse(e.fillSelected, e.fillHovered), e.fill).value_or(slot(tokens, 3)));
      }
      if (hovered) {
        return background(
            orElse(e.fillHovered, e.fill).value_or(withAlphaScaled(slot(tokens, 2), tokens.softHoverAlpha)));
      }
      return background(e.fill.value_or(slot(tokens, 2)));
    }
    case 3:
    case 4: {
      // Outline and ghost: selection shows only on toggle kinds.
      if (pressed) {
        return background(orElse(orElse(e.fillPressed, e.fillSelected), e.fillHovered).value_or(slot(tokens, 3)));
      }
      if (selected && isToggleKind(widget.kind)) {
        return background(orElse(e.fillSelected, e.fillHovered).value_or(slot(tokens, 2)));
      }
      if (hovered) return background(e.fillHovered.value_or(slot(tokens, 2)));
      return background(e.fill.value_or(kTransparent));
    }
    case 5: {
      // Quiet: a wash of slot 16 whose strength follows the state;
      // selection does not change it.
      const Color base = slot(tokens, 16);
      // withAlpha sets the strength outright, so the alpha of slot 16 itself does not count. A
      // widget's accentColor replaces the wash whole and keeps its own alpha in each state.
      if (pressed) {
        return accent(orElse(orElse(e.fillPressed, e.fillSelected), e.fillHovered)
                          .value_or(withAlpha(base, tokens.quietPressedAlpha)));
      }
      // A selected button does not react to the pointer: it falls through to the resting strength
      // until it is pressed.
      if (hovered && !selected) return accent(e.fillHovered.value_or(withAlpha(base, tokens.quietHoverAlpha)));
      return accent(e.fill.value_or(withAlpha(base, tokens.quietRestAlpha)));
    }
    default: {
      // Default: selected and pressed look alike, in the accent.
      if (pressed || selected) return accent(e.fillSelected.value_or(slot(tokens, 14)));
      if (hovered) return background(e.fillHovered.value_or(slot(tokens, 2)));
      return background(e.fill.value_or(slot(tokens, 1)));
    }
  }
}

// The label colour of an enabled button; hovering never changes it. The branches mirror
// enabledFill: where the fill takes accentColor the label takes accentTextColor, and where the
// fill takes background the label takes textColor. Changing the role in one function without the
// other would put a label on a ground it was not chosen for.
Color enabledLabel(const Widget& widget, const NodePaintState& paint, const ControlVisualTokens& e,
                   const DesignTokens& tokens) noexcept {
  const bool active = paint.pressed != 0 || widget.selected != 0;
  const auto plain = [&widget](Color c) { return widget.textColor.value_or(c); };
  const auto onAccent = [&widget](Color c) { return widget.accentTextColor.value_or(c); };

  if (inAttachedGroup(paint, tokens)) {
    return active ? onAccent(e.textActive.value_or(slot(tokens, 15))) : plain(e.text.value_or(slot(tokens, 4)));
  }
  switch (buttonVariant(widget)) {
    case 0:
      // Both states read the same record entry, text. They differ only in the widget colour that
      // comes before it and the palette slot behind it, 15 on the accent and 4 otherwise.
      return active ? onAccent(e.text.value_or(slot(tokens, 15))) : plain(e.text.value_or(slot(tokens, 4)));
    case 1:
      return onAccent(e.text.value_or(slot(tokens, 15)));
    case 5:
      return onAccent(e.text.value_or(slot(tokens, 16)));
    // Soft, outline and ghost keep the plain label even when pressed or selected, because their
    // fills stay neutral.
    default:
      return plain(e.text.value_or(slot(tokens, 4)));
  }
}

// The label laid over the window's background at the disabled strength, so
// that the primary button's faded label stays opaque over an opaque ground.
Color composedOverBackground(Color c, const DesignTokens& tokens) noexcept {
  const Color ground = slot(tokens, 0);
  // The label's share is a and the ground's is what shows through, b. An opaque label at disabled
  // strength 0.5 over an opaque ground gives 0.5 each and alpha 1, so a red of 1 over 0.2 becomes
  // 0.6. Over a fully transparent ground b is 0, and the label keeps its colour at alpha 0.5.
  const float a = clampUnit(c.a) * clampUnit(tokens.disabledAlpha);
  const float b = clampUnit(ground.a) * (1 - a);
  const float alpha = a + b;
  // With label and ground both transparent there is no colour to weigh, and the divisions below
  // would be by zero.
  if (!(alpha > 0)) return kTransparent;
  return Color{(c.r * a + ground.r * b) / alpha, (c.g * a + ground.g * b) / alpha, (c.b * a + ground.b * b) / alpha,
               alpha};
}

}  // namespace

// Lays an override record over a base, member by member. A member added to ControlVisualTokens
// needs its own line here, or the base's value stands and the override is ignored.
ControlVisualTokens controlVisualTokensWithFallback(const ControlVisualTokens& override,
                                                    const ControlVisualTokens& base) noexcept {
  // The base whole, then the few members an override sets: most overrides
  // set none.
  static_assert(std::is_trivially_copyable_v<ControlVisualTokens>);
  ControlVisualTokens merged = base;
  const auto take = [](std::optional<Color>& to, const std::optional<Color>& from) {
    // Presence decides, not the colour: an override that is set to full transparency still
    // replaces the base's colour.
    if (from) to = from;
  };
  take(merged.fill, override.fill);
  take(merged.fillHovered, override.fillHovered);
  take(merged.fillSelected, override.fillSelected);
  take(merged.fillPressed, override.fillPressed);
  take(merged.fillDisabled, override.fillDisabled);
  take(merged.textDisabled, override.textDisabled);
  take(merged.text, override.text);
  merged.textActive = std::nullopt;  // belongs to group members, which never take a merged record
  take(merged.border, override.border);
  if (override.radius) merged.radius = override.radius;
  if (override.borderWidth) merged.borderWidth = override.borderWidth;
  return merged;
}

ControlVisualTokens buttonControlVisualTokens(const Widget& widget, const NodePaintState& paint,
                                              const DesignTokens& tokens) noexcept {
  // Tested first, because the group record must arrive unmerged: the merge for toggle kinds would
  // clear the textActive that enabledLabel reads for active members.
  if (inAttachedGroup(paint, tokens)) return tokens.groupButtonTokens;
  const ControlVisualTokens& record = tokens.buttonTokens[buttonVariant(widget)];
  if (isToggleKind(widget.kind)) return controlVisualTokensWithFallback(tokens.toggleButtonOverrides, record);
  return record;
}

// Surfaces fall into families. Accordion, bubble, resizable panel, alert and card build on the
// panel record, dialog, drawer and sheet on the popover record, and the context menu on the menu
// record. A change to a family's base shows in each of its kinds that does not override that
// member. Other kinds get an empty record, which leaves the choice to the caller's fallbacks.
ControlVisualTokens surfaceControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept {
  switch (kind) {
    case K::accordion:
      return controlVisualTokensWithFallback(tokens.accordionOverrides, tokens.panelTokens);
    case K::bubble:
      return controlVisualTokensWithFallback(tokens.bubbleOverrides, tokens.panelTokens);
    case K::resizable_panel:
      return controlVisualTokensWithFallback(tokens.resizablePanelOverrides, tokens.panelTokens);
    case K::alert:
      return controlVisualTokensWithFallback(tokens.alertOverrides, tokens.panelTokens);
    case K::card:
      return controlVisualTokensWithFallback(tokens.cardOverrides, tokens.panelTokens);
    case K::dialog:
      return controlVisualTokensWithFallback(tokens.dialogOverrides, tokens.popoverTokens);
    case K::drawer:
      return controlVisualTokensWithFallback(tokens.drawerOverrides, tokens.popoverTokens);
    case K::sheet:
      return controlVisualTokensWithFallback(tokens.sheetOverrides, tokens.popoverTokens);
    case K::panel:
      return tokens.panelTokens;
    case K::popover:
      return tokens.popoverTokens;
    case K::menu:
      return tokens.menuTokens;
    case K::context_menu:
      return controlVisualTokensWithFallback(tokens.contextMenuOverrides, tokens.menuTokens);
    case K::tooltip:
      return tokens.tooltipTokens;
    default:
      return {};
  }
}

ControlVisualTokens componentControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept {
  switch (kind) {
    case K::avatar:
      return tokens.avatarTokens;
    case K::badge:
      return tokens.badgeTokens;
    case K::separator:
      return tokens.separatorTokens;
    case K::skeleton:
      return tokens.skeletonTokens;
    case K::spinner:
      return tokens.spinnerTokens;
    default:
      return {};
  }
}

// These kinds have whole records of their own with no shared base, so a member left unset here
// stays unset for the caller.
ControlVisualTokens selectionControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept {
  switch (kind) {
    case K::segmented_control:
      return tokens.segmentedTokens;
    case K::checkbox:
      return tokens.checkboxTokens;
    case K::radio:
      return tokens.radioTokens;
    case K::switch_:
      return tokens.switchTokens;
    case K::slider:
      return tokens.sliderTokens;
    case K::progress:
      return tokens.progressTokens;
    default:
      return {};
  }
}

ControlVisualTokens textControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept {
  switch (kind) {
    case K::text_input:
      return controlVisualTokensWithFallback(tokens.textInputOverrides, tokens.textFieldTokens);
    case K::search_field:
      return tokens.searchFieldTokens;
    // The combo box builds on the search field, not on the plain text field, so changes to the
    // search field's record reach it too.
    case K::combo_box:
      return controlVisualTokensWithFallback(tokens.comboBoxOverrides, tokens.searchFieldTokens);
    case K::text_area:
    case K::input_group:
      return tokens.textAreaTokens;
    // Unlike the other lookups this one never answers an empty record: a kind not named above is
    // styled as a text field.
    default:
      return tokens.textFieldTokens;
  }
}

ControlVisualTokens listItemControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept {
  switch (kind) {
    case K::menu_item:
      return controlVisualTokensWithFallback(tokens.menuItemOverrides, tokens.listItemTokens);
    case K::list_item:
      return tokens.listItemTokens;
    case K::data_cell:
      return controlVisualTokensWithFallback(tokens.dataCellOverrides, tokens.listItemTokens);
    default:
      return {};
  }
}

const ControlVisualTokens& mergedListItemControlVisualTokens(WidgetKind kind, const DesignTokens& tokens,
                                                             ControlVisualTokensRoom& room) noexcept {
  // The reference points into the caller's room: it lasts as long as the room does, and a second
  // call with the same room overwrites the record. Nothing has to be destroyed first, since a
  // trivially copyable record has a trivial destructor.
  return *std::construct_at(&room.record, listItemControlVisualTokens(kind, tokens));
}

Color buttonFillColor(const Widget& widget, const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens record = buttonControlVisualTokens(widget, paint, tokens);
  if (widget.disabled != 0) {
    // An explicit disabled fill is used as it is, without fading, and comes before even the
    // widget's own background. Otherwise the resting fill is faded: alpha 1 at a disabled strength
    // of 0.5 becomes 0.5, and a ghost button's transparent fill stays transparent.
    if (record.fillDisabled) return *record.fillDisabled;
    return withAlphaScaled(enabledFill(widget, restingState(paint), record, tokens), tokens.disabledAlpha);
  }
  return enabledFill(widget, paint, record, tokens);
}

Color buttonTextColorForWidget(const Widget& widget, const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens record = buttonControlVisualTokens(widget, paint, tokens);
  if (widget.disabled != 0) {
    if (record.textDisabled) return *record.textDisabled;
    const Color label = enabledLabel(widget, restingState(paint), record, tokens);
    // The test reads the widget's variant, so a primary button inside an attached group is
    // composed too, although its label colour comes from the group record.
    if (buttonVariant(widget) == 1) return composedOverBackground(label, tokens);
    return withAlphaScaled(label, tokens.disabledAlpha);
  }
  return enabledLabel(widget, paint, record, tokens);
}

Color textEditingInkColor(const Widget& widget, const DesignTokens& tokens) noexcept {
  // Disabled is decided first, so a widget's own textColor does not show while it is disabled.
  if (widget.disabled != 0) return slot(tokens, 5);
  const ControlVisualTokens record = textControlVisualTokens(widget.kind, tokens);
  return widget.textColor.value_or(record.text.value_or(slot(tokens, 4)));
}

// The fill behind a list row. Pressed and hovered are taken as given: neither hoverSuppressed nor
// the widget's own background is read here. The palette steps in only when the record's chain is
// empty, so a record with nothing but fill shows that colour in each state.
Color listItemStateFillColor(const Widget& widget, bool pressed, bool hovered, const ControlVisualTokens& record,
                             const DesignTokens& tokens) noexcept {
  if (pressed || widget.selected != 0) {
    // A press differs from selection only when the record has a pressed fill; without one, a
    // pressed row looks like a selected one.
    if (pressed && record.fillPressed) return *record.fillPressed;
    return orElse(orElse(record.fillSelected, record.fillHovered), record.fill).value_or(slot(tokens, 3));
  }
  if (hovered) {
    return orElse(record.fillHovered, record.fill).value_or(slot(tokens, 2));
  }
  return record.fill.value_or(kTransparent);
}

}  // namespace vorlin::widget_render_style
