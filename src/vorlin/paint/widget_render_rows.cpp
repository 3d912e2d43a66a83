// The row-like controls: list items, menu items, the chrome of data cells
// and tooltips. A row is a state fill (nothing at rest unless its record
// gives one), an optional leading icon and one line of text; a menu item
// marks its selection with a trailing check mark instead of a fill and
// shows keyboard focus as hover; a data cell is square and may carry a
// border; a tooltip is an accent-coloured bubble with a drop shadow.
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/control_parts.hpp"
#include "vorlin/paint/parts/control_rules.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_controls {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::Rect;
using widget_render::widgetObjectId;
namespace rules = widget_render_control_rules;

namespace {

constexpr uint64_t kRowSlotFill = 1;
constexpr uint64_t kRowSlotFocusRing = 2;
constexpr uint64_t kRowSlotText = 3;
constexpr uint64_t kRowSlotIcon = 4;
constexpr uint64_t kMenuSlotCheck = 12;

constexpr uint64_t kCellSlotFill = 1;
constexpr uint64_t kCellSlotBorder = 2;
constexpr uint64_t kCellSlotFocusRing = 3;

constexpr uint64_t kTooltipSlotShadow = 1;
constexpr uint64_t kTooltipSlotFill = 2;
constexpr uint64_t kTooltipSlotText = 3;

Status rowsEmitIcon(WidgetCommandWriter& writer, const Widget& copy, uint64_t slot, const icons::VectorIcon* icon,
                    Rect box, Color colour) noexcept {
  return emitVectorIcon(writer, copy.id, slot, box, colour, icon != nullptr ? *icon : icons::missing());
}

// The fill a row draws, if any: only a visible state fill is drawn, and then
// in the widget's own background when it has one.
[[gnu::always_inline]] inline std::optional<Color> rowsVisibleFill(const Widget& state,
                                                                   const ControlVisualTokens& record,
                                                                   const DesignTokens& tokens) noexcept {
  const Color fill = widget_render_style::listItemFillColor(state, record, tokens);
  if (!(fill.a > 0)) return std::nullopt;
  return state.background ? *state.background : fill;
}

// List and menu rows: fill, ring (list items only), leading icon, text and,
// for a selected menu item, the trailing check mark.
// `copy` carries the painter's interaction flags; `snapped` is its frame.
Status rowsEmitRow(WidgetCommandWriter& writer, const Widget& copy, const Rect& snapped, const DesignTokens& tokens,
                   bool menu) noexcept {
  const std::optional<Rect> frame = rules::paintableFrame(snapped);
  if (!frame) return {};
  const Rect f = *frame;
  widget_render_style::ControlVisualTokensRoom merged;
  const ControlVisualTokens& record = widget_render_style::listItemControlVisualTokensIn(copy.kind, tokens, merged);

  // A menu item shows keyboard focus as hover, whatever suppresses hover,
  // and its selection as a check mark rather than a fill.
  // The widget record is large: only a focused menu item takes a copy.
  widget_render::WidgetSlot slot;
  const Widget* stateOf = &copy;
  if (menu && copy.focused != 0) {
    Widget* focused = std::construct_at(&slot.widget, copy);
    focused->hovered = 1;
    focused->hoverSuppressed = 0;
    stateOf = focused;
  }
  const Widget& state = *stateOf;
  const std::optional<Color> fill = menu && copy.selected != 0 ? std::nullopt : rowsVisibleFill(state, record, tokens);
  if (fill) {
    const float radius =
        rules::controlRadius(copy, record.radius, menu ? tokens.focusRingRadius : tokens.tooltipRadius);
    VORLIN_TRY(writer.append(commands::FillRoundedRect{widgetObjectId(copy.id, kRowSlotFill), Paint::ofColor(*fill), f,
                                                       commands::uniformRadii(radius)}));
  }
  if (!menu && copy.focused != 0) {
    const float ringRadius =
        copy.cornerRadius
            ? fmax(*copy.cornerRadius, 0.0f)
            : fmax(widget_render_control_parts::stepAdjustedRadius(tokens.tooltipRadius, copy.size), 0.0f);
    VORLIN_TRY(
        emitWidgetFocusRingForRect(writer, copy, tokens, kRowSlotFocusRing, f, commands::uniformRadii(ringRadius)));
  }

  const float size = rules::controlTextSize(copy, tokens.textSize);
  const float padding = rules::controlPadding(copy, tokens, tokens.spacing[tokens::kSpaceMd]);
  const float gap = rules::controlPadding(copy, tokens, tokens.spacing[tokens::kSpaceSm]);
  const float side = size + tokens.iconSizeExtra;
  const Color colour = rules::controlTextColour(copy, record, tokens);
  const float right = f.x + f.width - padding;

  float left = f.x + padding;
  if (!copy.icon.empty()) {
    VORLIN_TRY(rowsEmitIcon(writer, copy, kRowSlotIcon, icons::resolve(copy.icon),
                            Rect{left, f.y + (f.height - side) * 0.5f, side, side}, colour));
    left += side + gap;
  }
  // A menu item's text always leaves room for the check mark, so that
  // checking an item does not move its text.
  const float textRight = menu ? right - side - gap : right;
  if (!copy.text.empty()) {
    VORLIN_TRY(writer.append(rules::singleLineLabel(copy, tokens, widgetObjectId(copy.id, kRowSlotText), copy.text, f,
                                                    size, left, textRight - left, colour)));
  }
  if (menu && copy.selected != 0) {
    // A built-in name: found once.
    static const icons::VectorIcon* const check = icons::resolve("check");
    VORLIN_TRY(rowsEmitIcon(writer, copy, kMenuSlotCheck, check,
                            Rect{right - side, f.y + (f.height - side) * 0.5f, side, side}, colour));
  }
  return {};
}

Color rowsTooltipFill(const Widget& copy, const ControlVisualTokens& record, const DesignTokens& tokens) noexcept {
  if (copy.accentColor) return *copy.accentColor;
  const Color accent = tokens.colors.slots[14];
  if (copy.pressed != 0 || copy.selected != 0) {
    return record.fillSelected  ? *record.fillSelected
           : record.fillHovered ? *record.fillHovered
                                : record.fill.value_or(accent);
  }
  if (copy.hovered != 0 && copy.hoverSuppressed == 0)
    return record.fillHovered ? *record.fillHovered : record.fill.value_or(accent);
  return record.fill.value_or(accent);
}

Color rowsTooltipTextColour(const Widget& copy, const ControlVisualTokens& record,
                            const DesignTokens& tokens) noexcept {
  if (copy.disabled != 0) return tokens.colors.slots[5];
  if (copy.accentTextColor) return *copy.accentTextColor;
  return record.text.value_or(tokens.colors.slots[15]);
}

}  // namespace

Status emitListItemWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return rowsEmitRow(writer, copy, copy.frame, tokens, false);
}

Status emitListItemWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& frame,
                            const DesignTokens& tokens) noexcept {
  return rowsEmitRow(writer, w, frame, tokens, false);
}

Status emitMenuItemWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  return rowsEmitRow(writer, copy, copy.frame, tokens, true);
}

Status emitMenuItemWidgetIn(WidgetCommandWriter& writer, const Widget& w, const Rect& frame,
                            const DesignTokens& tokens) noexcept {
  return rowsEmitRow(writer, w, frame, tokens, true);
}

Result<ControlVisualTokens> emitDataCellWidgetChrome(WidgetCommandWriter& writer, const Widget& copy,
                                                     const DesignTokens& tokens) noexcept {
  const ControlVisualTokens record = widget_render_style::listItemControlVisualTokens(copy.kind, tokens);
  const std::optional<Rect> frame = rules::paintableFrame(copy.frame);
  if (!frame) return record;
  const Rect f = *frame;

  if (const std::optional<Color> fill = rowsVisibleFill(copy, record, tokens)) {
    VORLIN_TRY(writer.append(commands::FillRect{widgetObjectId(copy.id, kCellSlotFill), Paint::ofColor(*fill), f}));
  }
  if (copy.borderColor || copy.strokeWidth || record.border || record.borderWidth) {
    VORLIN_TRY(widget_render_control_parts::appendRecordBorder(writer, copy, tokens, record, kCellSlotBorder, f,
                                                               commands::uniformRadii(0), tokens.hairlineWidth));
  }
  if (copy.focused != 0) {
    const float ringRadius =
        fmax(widget_render_control_parts::stepAdjustedRadius(tokens.tooltipRadius, copy.size), 0.0f);
    VORLIN_TRY(
        emitWidgetFocusRingForRect(writer, copy, tokens, kCellSlotFocusRing, f, commands::uniformRadii(ringRadius)));
  }
  return record;
}

Status emitTooltipWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = rules::paintableFrame(copy.frame);
  if (!frame) return {};
  const Rect f = *frame;
  const ControlVisualTokens record = widget_render_style::surfaceControlVisualTokens(WidgetKind::tooltip, tokens);
  const float radius = rules::controlRadius(copy, record.radius, tokens.tooltipRadius);
  const CornerRadii radii = commands::uniformRadii(radius);

  // No shadow at all when the theme asks for none, or gives values that
  // cannot be drawn.
  const tokens::Shadow& s = tokens.panelShadow;
  const bool shadowWanted = s.offsetY != 0 || s.blur != 0 || s.spread != 0;
  if (shadowWanted && std::isfinite(s.offsetY) && std::isfinite(s.blur) && std::isfinite(s.spread)) {
    commands::Shadow shadow{};
    shadow.objectId = widgetObjectId(copy.id, kTooltipSlotShadow);
    shadow.rect = f;
    shadow.radii = radii;
    shadow.offset = commands::Point{0, s.offsetY};
    shadow.blur = fmax(s.blur, 0.0f);
    shadow.spread = s.spread;
    shadow.color = tokens.colors.slots[25];
    VORLIN_TRY(writer.append(shadow));
  }
  VORLIN_TRY(writer.append(commands::FillRoundedRect{widgetObjectId(copy.id, kTooltipSlotFill),
                                                     Paint::ofColor(rowsTooltipFill(copy, record, tokens)), f, radii}));
  if (copy.text.empty()) return {};
  const float size = rules::controlTextSize(copy, tokens.smallTextSize);
  const float padding = rules::controlPadding(copy, tokens, tokens.spacing[tokens::kSpaceSm]);
  return writer.append(rules::singleLineLabel(copy, tokens, widgetObjectId(copy.id, kTooltipSlotText), copy.text, f,
                                              size, f.x + padding, f.width - 2 * padding,
                                              rowsTooltipTextColour(copy, record, tokens)));
}

}  // namespace vorlin::widget_render_controls
