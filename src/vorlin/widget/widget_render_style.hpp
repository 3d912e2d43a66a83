#pragma once
// Control visual records and colour selection: which record a widget's
// family uses, how an override lies over a base record, the state rules of
// button fills and labels, the ink of text inputs, and the snapping of
// hairline strokes to device pixels. Painters and the dirty-area computation
// call the same functions, so both agree on every border.
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_render_style {

// The override's members where present, else the base's; text_active is
// always absent in the result.
[[nodiscard]] ControlVisualTokens controlVisualTokensWithFallback(const ControlVisualTokens& override,
                                                                  const ControlVisualTokens& base) noexcept;
[[nodiscard]] ControlVisualTokens buttonControlVisualTokens(const Widget& widget, const DesignTokens& tokens) noexcept;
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

[[nodiscard]] commands::Color buttonFillColor(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] commands::Color buttonTextColorForWidget(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] commands::Color textEditingInkColor(const Widget& widget, const DesignTokens& tokens) noexcept;
// The state fill of a list item, menu item or data cell from its record:
// pressed (the record's pressed fill) or selected takes the selected fill,
// hovered (unless hover is suppressed) the hover fill, each falling back to
// the plainer fills and then to surface_strong or surface_subtle; at rest
// the record's fill or transparent.
[[nodiscard]] commands::Color listItemStateFillColor(const Widget& widget, const ControlVisualTokens& record,
                                                     const DesignTokens& tokens) noexcept;
// Inline for the row at rest, the common case.
[[nodiscard]] inline commands::Color listItemFillColor(const Widget& widget, const ControlVisualTokens& record,
                                                       const DesignTokens& tokens) noexcept {
  if (widget.pressed == 0 && widget.selected == 0 && (widget.hovered == 0 || widget.hoverSuppressed != 0)) {
    return record.fill.value_or(commands::Color{0, 0, 0, 0});
  }
  return listItemStateFillColor(widget, record, tokens);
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

// A stroke of `width` around `rect` with `radii` moved onto whole device
// pixels when it covers one or two of them: the three are changed in place,
// and left as they are otherwise. On the caller's own values, so that a
// painter keeps them in registers and writes its command once.
[[gnu::always_inline]] inline void snapHairlineStroke(float& width, commands::Rect& rect, commands::CornerRadii& radii,
                                                      bool scaleValid, float backingScale) noexcept {
  const float s = backingScale;
  if (!scaleValid || !std::isfinite(s) || !(s > 0)) return;
  // Only strokes that cover one or two device pixels are moved; thicker ones
  // look the same wherever they fall.
  // m rounds (half away from zero) to 1 or 2 exactly when it lies in
  // [0.5, 2.5); the device stroke is then floor(m), at least 1.
  const float m = vorlin::fmax(width, 0.0f) * s;
  if (!(m >= 0.5f && m < 2.5f)) return;
  const float d = m >= 2.0f ? 2.0f : 1.0f;

  const commands::Rect r = commands::normalized(rect);
  if (!(r.width > 0) || !(r.height > 0)) return;
  // The four edges side by side, each step as alone. The stroke is centred
  // on its line: half a device stroke inside the edges.
  const float inverse = exactReciprocal(s);
  const FloatLanes edges = roundHalfAwayLanes(FloatLanes{r.x, r.y, r.x + r.width, r.y + r.height} * s);
  const float half = d / 2;
  const FloatLanes inside = dividedByScaleLanes(edges + FloatLanes{half, half, -half, -half}, s, inverse);
  const float left = inside[0], top = inside[1], right = inside[2], bottom = inside[3];
  if (!(left < right) || !(top < bottom)) return;

  width = dividedByScale(d, s);
  rect = commands::Rect{left, top, right - left, bottom - top};
  const float inset = dividedByScale(d, 2 * s);
  const FloatLanes reduced =
      fmaxZeroLanes(FloatLanes{radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft} - inset);
  radii = commands::CornerRadii{reduced[0], reduced[1], reduced[2], reduced[3]};
}

// snapHairlineStroke over a stroke record.
[[nodiscard, gnu::always_inline]] inline commands::StrokeRect snapHairlineStrokeRect(const commands::StrokeRect& stroke,
                                                                                     bool scaleValid,
                                                                                     float backingScale) noexcept {
  commands::StrokeRect snapped = stroke;
  snapHairlineStroke(snapped.stroke.width, snapped.rect, snapped.radii, scaleValid, backingScale);
  return snapped;
}

}  // namespace vorlin::widget_render_style
