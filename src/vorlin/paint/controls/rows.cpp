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
#include "vorlin/paint/parts/writer.hpp"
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

Status rowsEmitIcon(WidgetCommandWriter& writer, const Widget& w, uint64_t slot, const icons::VectorIcon* icon,
                    Rect box, Color colour) noexcept {
  return emitVectorIcon(writer, w.id, slot, box, colour, icon != nullptr ? *icon : icons::missing());
}

// The fill a row draws, if any: only a visible state fill is drawn, and then
// in the widget's own background when it has one. `hovered` honours the
// widget's hover suppression already.
[[gnu::always_inline]] inline std::optional<Color> rowsVisibleFill(const Widget& w, bool pressed, bool hovered,
                                                                   const ControlVisualTokens& record,
                                                                   const DesignTokens& tokens) noexcept {
  const Color fill = widget_render_style::listItemFillColor(w, pressed, hovered, record, tokens);
  if (!(fill.a > 0)) return std::nullopt;
  return w.background ? *w.background : fill;
}

// List and menu rows: fill, ring (list items only), leading icon, text and,
// for a selected menu item, the trailing check mark.
Status rowsEmitRow(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                   const DesignTokens& tokens, bool menu) noexcept {
  const std::optional<Rect> frame = rules::paintableFrame(paint.frame);
  if (!frame) return {};
  const Rect f = *frame;
  widget_render_style::ControlVisualTokensRoom merged;
  const ControlVisualTokens& record = widget_render_style::listItemControlVisualTokensIn(w.kind, tokens, merged);

  // A menu item shows keyboard focus as hover, whatever suppresses hover,
  // and its selection as a check mark rather than a fill.
  const bool hovered = (menu && paint.focused != 0) || (paint.hovered != 0 && w.hoverSuppressed == 0);
  const std::optional<Color> fill =
      menu && w.selected != 0 ? std::nullopt : rowsVisibleFill(w, paint.pressed != 0, hovered, record, tokens);
  if (fill) {
    const float radius = rules::controlRadius(w, record.radius, menu ? tokens.focusRingRadius : tokens.tooltipRadius);
    VORLIN_TRY(writer.append(commands::FillRoundedRect{widgetObjectId(w.id, kRowSlotFill), Paint::ofColor(*fill), f,
                                                       commands::uniformRadii(radius)}));
  }
  if (!menu && paint.focused != 0) {
    const float ringRadius =
        w.cornerRadius ? fmax(*w.cornerRadius, 0.0f)
                       : fmax(widget_render_control_parts::stepAdjustedRadius(tokens.tooltipRadius, w.size), 0.0f);
    VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kRowSlotFocusRing, f, commands::uniformRadii(ringRadius)));
  }

  const float size = rules::controlTextSize(w, tokens.textSize);
  const float padding = rules::controlPadding(w, tokens, tokens.spacing[tokens::kSpaceMd]);
  const float gap = rules::controlPadding(w, tokens, tokens.spacing[tokens::kSpaceSm]);
  const float side = size + tokens.iconSizeExtra;
  const Color colour = rules::controlTextColour(w, record, tokens);
  const float right = f.x + f.width - padding;

  float left = f.x + padding;
  if (!w.icon.empty()) {
    VORLIN_TRY(rowsEmitIcon(writer, w, kRowSlotIcon, icons::resolve(w.icon),
                            Rect{left, f.y + (f.height - side) * 0.5f, side, side}, colour));
    left += side + gap;
  }
  // A menu item's text always leaves room for the check mark, so that
  // checking an item does not move its text.
  const float textRight = menu ? right - side - gap : right;
  if (!w.text.empty()) {
    VORLIN_TRY(writer.append(rules::singleLineLabel(w, tokens, widgetObjectId(w.id, kRowSlotText), w.text, f, size,
                                                    left, textRight - left, colour)));
  }
  if (menu && w.selected != 0) {
    // A built-in name: found once.
    static const icons::VectorIcon* const check = icons::resolve("check");
    VORLIN_TRY(rowsEmitIcon(writer, w, kMenuSlotCheck, check,
                            Rect{right - side, f.y + (f.height - side) * 0.5f, side, side}, colour));
  }
  return {};
}

Color rowsTooltipFill(const Widget& w, const NodePaintState& paint, const ControlVisualTokens& record,
                      const DesignTokens& tokens) noexcept {
  if (w.accentColor) return *w.accentColor;
  const Color accent = tokens.colors.slots[14];
  if (paint.pressed != 0 || w.selected != 0) {
    return record.fillSelected  ? *record.fillSelected
           : record.fillHovered ? *record.fillHovered
                                : record.fill.value_or(accent);
  }
  if (paint.hovered != 0 && w.hoverSuppressed == 0)
    return record.fillHovered ? *record.fillHovered : record.fill.value_or(accent);
  return record.fill.value_or(accent);
}

Color rowsTooltipTextColour(const Widget& w, const ControlVisualTokens& record, const DesignTokens& tokens) noexcept {
  if (w.disabled != 0) return tokens.colors.slots[5];
  if (w.accentTextColor) return *w.accentTextColor;
  return record.text.value_or(tokens.colors.slots[15]);
}

}  // namespace

Status emitListItemWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                          const DesignTokens& tokens) noexcept {
  return rowsEmitRow(writer, w, paint, tokens, false);
}

Status emitMenuItemWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                          const DesignTokens& tokens) noexcept {
  return rowsEmitRow(writer, w, paint, tokens, true);
}

Result<ControlVisualTokens> emitDataCellWidgetChrome(WidgetCommandWriter& writer, const Widget& w,
                                                     const NodePaintState& paint, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens record = widget_render_style::listItemControlVisualTokens(w.kind, tokens);
  const std::optional<Rect> frame = rules::paintableFrame(paint.frame);
  if (!frame) return record;
  const Rect f = *frame;

  if (const std::optional<Color> fill =
          rowsVisibleFill(w, paint.pressed != 0, paint.hovered != 0 && w.hoverSuppressed == 0, record, tokens)) {
    VORLIN_TRY(writer.append(commands::FillRect{widgetObjectId(w.id, kCellSlotFill), Paint::ofColor(*fill), f}));
  }
  if (w.borderColor || w.strokeWidth || record.border || record.borderWidth) {
    VORLIN_TRY(widget_render_control_parts::appendRecordBorder(writer, w, tokens, record, kCellSlotBorder, f,
                                                               commands::uniformRadii(0), tokens.hairlineWidth));
  }
  if (paint.focused != 0) {
    const float ringRadius = fmax(widget_render_control_parts::stepAdjustedRadius(tokens.tooltipRadius, w.size), 0.0f);
    VORLIN_TRY(
        emitWidgetFocusRingForRect(writer, w, tokens, kCellSlotFocusRing, f, commands::uniformRadii(ringRadius)));
  }
  return record;
}

Status emitTooltipWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                         const DesignTokens& tokens) noexcept {
  const std::optional<Rect> frame = rules::paintableFrame(paint.frame);
  if (!frame) return {};
  const Rect f = *frame;
  const ControlVisualTokens record = widget_render_style::surfaceControlVisualTokens(WidgetKind::tooltip, tokens);
  const float radius = rules::controlRadius(w, record.radius, tokens.tooltipRadius);
  const CornerRadii radii = commands::uniformRadii(radius);

  // No shadow at all when the theme asks for none, or gives values that
  // cannot be drawn.
  const tokens::Shadow& s = tokens.panelShadow;
  const bool shadowWanted = s.offsetY != 0 || s.blur != 0 || s.spread != 0;
  if (shadowWanted && std::isfinite(s.offsetY) && std::isfinite(s.blur) && std::isfinite(s.spread)) {
    commands::Shadow shadow{};
    shadow.objectId = widgetObjectId(w.id, kTooltipSlotShadow);
    shadow.rect = f;
    shadow.radii = radii;
    shadow.offset = commands::Point{0, s.offsetY};
    shadow.blur = fmax(s.blur, 0.0f);
    shadow.spread = s.spread;
    shadow.color = tokens.colors.slots[25];
    VORLIN_TRY(writer.append(shadow));
  }
  VORLIN_TRY(writer.append(commands::FillRoundedRect{
      widgetObjectId(w.id, kTooltipSlotFill), Paint::ofColor(rowsTooltipFill(w, paint, record, tokens)), f, radii}));
  if (w.text.empty()) return {};
  const float size = rules::controlTextSize(w, tokens.smallTextSize);
  const float padding = rules::controlPadding(w, tokens, tokens.spacing[tokens::kSpaceSm]);
  return writer.append(rules::singleLineLabel(w, tokens, widgetObjectId(w.id, kTooltipSlotText), w.text, f, size,
                                              f.x + padding, f.width - 2 * padding,
                                              rowsTooltipTextColour(w, record, tokens)));
}

}  // namespace vorlin::widget_render_controls
