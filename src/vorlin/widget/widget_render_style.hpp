#pragma once
// Control visual records and colour selection: which record a widget's
// family uses, how an override lies over a base record, the state rules of
// button fills and labels and the ink of text inputs. Painters and the
// dirty-area computation call the same functions, so both agree on every
// border.
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::widget_render_style {

// The override's members where present, else the base's; text_active is
// always absent in the result.
[[nodiscard]] ControlVisualTokens controlVisualTokensWithFallback(const ControlVisualTokens& override,
                                                                  const ControlVisualTokens& base) noexcept;
// The button's record: the attached group's for a member placed in one
// (`paint.groupPosition`), else its variant's.
[[nodiscard]] ControlVisualTokens buttonControlVisualTokens(const Widget& widget, const NodePaintState& paint,
                                                            const DesignTokens& tokens) noexcept;
// Accordion, bubble, resizable panel, alert, card, dialog, drawer, sheet,
// panel, popover, menu, context menu and tooltip; all absent otherwise.
[[nodiscard]] ControlVisualTokens surfaceControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept;
// Avatar, badge, separator, skeleton and spinner; all absent otherwise.
[[nodiscard]] ControlVisualTokens componentControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept;
// Segmented control, checkbox, radio, switch, slider and progress; all absent otherwise.
[[nodiscard]] ControlVisualTokens selectionControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept;
// The record of text-editing kinds: text input, search field, combo box,
// text area and input group, else the text field's.
[[nodiscard]] ControlVisualTokens textControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept;
// Menu item, list item and data cell; all absent otherwise.
[[nodiscard]] ControlVisualTokens listItemControlVisualTokens(WidgetKind kind, const DesignTokens& tokens) noexcept;
// Room for one merged record, left unconstructed until a merge fills it.
union ControlVisualTokensRoom {
  ControlVisualTokensRoom() noexcept {}
  ControlVisualTokens record;
};
static_assert(std::is_trivially_destructible_v<ControlVisualTokens>);
// The menu item's and data cell's records, merged into `room`.
[[nodiscard]] const ControlVisualTokens& mergedListItemControlVisualTokens(WidgetKind kind, const DesignTokens& tokens,
                                                                           ControlVisualTokensRoom& room) noexcept;
// The same record without a copy where nothing is merged: a list item's is
// the tokens' own; the others are merged into `room`, which is returned.
// Inline: every list row asks.
[[nodiscard]] inline const ControlVisualTokens& listItemControlVisualTokensIn(WidgetKind kind,
                                                                              const DesignTokens& tokens,
                                                                              ControlVisualTokensRoom& room) noexcept {
  if (kind == WidgetKind::list_item) return tokens.listItemTokens;
  return mergedListItemControlVisualTokens(kind, tokens, room);
}

// The fill and label of a button in the state `paint` resolves.
[[nodiscard]] commands::Color buttonFillColor(const Widget& widget, const NodePaintState& paint,
                                              const DesignTokens& tokens) noexcept;
[[nodiscard]] commands::Color buttonTextColorForWidget(const Widget& widget, const NodePaintState& paint,
                                                       const DesignTokens& tokens) noexcept;
[[nodiscard]] commands::Color textEditingInkColor(const Widget& widget, const DesignTokens& tokens) noexcept;
// The state fill of a list item, menu item or data cell from its record:
// pressed (the record's pressed fill) or selected takes the selected fill,
// hovered the hover fill, each falling back to the plainer fills and then to
// surface_strong or surface_subtle; at rest the record's fill or
// transparent. `pressed` and `hovered` are the painter's (hover already
// left out where the widget suppresses it).
[[nodiscard]] commands::Color listItemStateFillColor(const Widget& widget, bool pressed, bool hovered,
                                                     const ControlVisualTokens& record,
                                                     const DesignTokens& tokens) noexcept;
// Inline for the row at rest, the common case.
[[nodiscard]] inline commands::Color listItemFillColor(const Widget& widget, bool pressed, bool hovered,
                                                       const ControlVisualTokens& record,
                                                       const DesignTokens& tokens) noexcept {
  if (!pressed && widget.selected == 0 && !hovered) return record.fill.value_or(commands::Color{0, 0, 0, 0});
  return listItemStateFillColor(widget, pressed, hovered, record, tokens);
}

// A text origin on whole device pixels when the tokens snap text and the
// scale is usable, whatever the scale's valid flag says.
[[nodiscard]] inline commands::Point snapTextPoint(commands::Point p, const DesignTokens& tokens) noexcept {
  const float s = tokens.backingScale;
  if (tokens.snapTextOrigin == 0 || !std::isfinite(s) || !(s > 0)) return p;
  // snapToScale of both, the reciprocal worked out once.
  const float inverse = exactReciprocal(s);
  const float x = roundHalfAway(p.x * s), y = roundHalfAway(p.y * s);
  if (inverse != 0) return commands::Point{x * inverse, y * inverse};
  return commands::Point{x / s, y / s};
}

}  // namespace vorlin::widget_render_style
