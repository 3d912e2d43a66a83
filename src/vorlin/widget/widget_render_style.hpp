#pragma once
// Control visual records and colour selection: which record a widget's
// family uses, how an override lies over a base record, the state rules of
// button fills and labels, the ink of text inputs, and the snapping of
// hairline strokes to device pixels. Painters and the dirty-area computation
// call the same functions, so both agree on every border.
#include <cstdint>

#include "vorlin/draw/commands.hpp"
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

[[nodiscard]] commands::Color buttonFillColor(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] commands::Color buttonTextColorForWidget(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] commands::Color textEditingInkColor(const Widget& widget, const DesignTokens& tokens) noexcept;
// The state fill of a list item, menu item or data cell from its record:
// pressed (the record's pressed fill) or selected takes the selected fill,
// hovered (unless hover is suppressed) the hover fill, each falling back to
// the plainer fills and then to surface_strong or surface_subtle; at rest
// the record's fill or transparent.
[[nodiscard]] commands::Color listItemFillColor(const Widget& widget, const ControlVisualTokens& record,
                                                const DesignTokens& tokens) noexcept;

// Strokes of one or two device pixels moved onto whole device pixels.
[[nodiscard]] commands::StrokeRect snapHairlineStrokeRect(const commands::StrokeRect& stroke, bool scaleValid,
                                                          float backingScale) noexcept;

}  // namespace vorlin::widget_render_style
