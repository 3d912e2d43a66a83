#pragma once
// Small pieces the button, switch, checkbox, radio, slider, progress and
// segmented painters share: the size-step rule for token radii, the control
// scale, the disabled fade, the fill and border commands they append and the
// icon-and-label layout of a button and a segmented item.
#include <cstdint>

#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_control_parts {

// A radius that does not come from the widget follows the size step: small
// takes 2 off (never below 0), large adds 2.
[[nodiscard]] inline float stepAdjustedRadius(float r, uint8_t size) noexcept {
  if (size == 1) return fmax(r - 2.0f, 0.0f);
  if (size == 2) return r + 2.0f;
  return r;
}

// Density × size-step factor of the control's base sizes.
[[nodiscard]] inline float controlScale(const Widget& widget, const DesignTokens& tokens) noexcept {
  return widget_metrics::densityScale(tokens) * widget_metrics::sizeStepScale(widget.size);
}

// The disabled fade: alpha × the disabled alpha, kept within 0..1.
[[nodiscard]] inline commands::Color disabledFade(commands::Color c, const DesignTokens& tokens) noexcept {
  const float a = c.a * tokens.disabledAlpha;
  c.a = a != a ? 0.0f : fmin(fmax(a, 0.0f), 1.0f);
  return c;
}

[[nodiscard]] inline Status appendRoundedFill(WidgetCommandWriter& writer, const Widget& copy, uint64_t slot,
                                              commands::Rect rect, commands::CornerRadii radii,
                                              commands::Color colour) noexcept {
  return writer.append(commands::FillRoundedRect{widget_render::widgetObjectId(copy.id, slot),
                                                 commands::Paint::ofColor(colour), rect, radii});
}

// A rounded border, moved onto whole device pixels when it is a hairline.
[[nodiscard]] inline Status appendSnappedBorder(WidgetCommandWriter& writer, const Widget& copy,
                                                const DesignTokens& tokens, uint64_t slot, commands::Rect rect,
                                                commands::CornerRadii radii, commands::Color colour,
                                                float width) noexcept {
  return widget_render::appendHairlineStroke(writer, tokens, widget_render::widgetObjectId(copy.id, slot), colour,
                                             width, rect, radii);
}

// The hairline border of a field, select or data cell: the widget's own
// colour and width first, then its record's, then the theme's border colour
// and `themeWidth`.
[[nodiscard]] inline Status appendRecordBorder(WidgetCommandWriter& writer, const Widget& copy,
                                               const DesignTokens& tokens, const ControlVisualTokens& record,
                                               uint64_t slot, commands::Rect rect, commands::CornerRadii radii,
                                               float themeWidth) noexcept {
  const commands::Color colour = copy.borderColor ? *copy.borderColor : record.border.value_or(tokens.colors.slots[13]);
  const float width = copy.strokeWidth ? *copy.strokeWidth : record.borderWidth.value_or(themeWidth);
  return appendSnappedBorder(writer, copy, tokens, slot, rect, radii, colour, fmax(width, 0.0f));
}

// A control's one-line label, clipped or ellipsised as the widget asks,
// its origin on whole device pixels.
[[nodiscard]] inline commands::DrawText controlLabel(const Widget& copy, const DesignTokens& tokens, uint64_t slot,
                                                     uint64_t font, float size, float maxWidth,
                                                     commands::TextAlign align, commands::Point origin,
                                                     commands::Color colour) noexcept {
  commands::DrawText text{};
  text.objectId = widget_render::widgetObjectId(copy.id, slot);
  text.fontId = font;
  text.text = copy.text.data();
  text.textLen = copy.text.size();
  text.glyphs = nullptr;
  text.glyphCount = 0;
  text.layout = commands::TextLayoutOptions{
      tokens.measurer,
      maxWidth,
      widget_metrics::kLineHeightFactor * size,
      commands::TextWrap::none,
      align,
      copy.textOverflow == 1 ? commands::TextOverflow::clip : commands::TextOverflow::ellipsis};
  text.hasLayout = true;
  text.size = size;
  text.origin = commands::Point{widget_render::snapCoordinateToPixels(origin.x, tokens),
                                widget_render::snapCoordinateToPixels(origin.y, tokens)};
  text.color = colour;
  return text;
}

// What differs between the controls that lay out an icon and a label.
struct IconLabelStyle {
  uint64_t iconSlot = 0;
  uint64_t labelSlot = 0;
  uint64_t font = 0;
  float textSize = 0;
  float padding = 0;
  commands::Color colour{};
  // Off: the label alone, whatever icon the widget names.
  bool showIcon = true;
};

// The label centred in the frame; with an icon, the icon alone centred in
// it, or the icon and the label side by side and centred together (the
// icon after the label when it trails), all within the padding.
[[nodiscard]] inline Status appendIconAndLabel(WidgetCommandWriter& writer, const Widget& copy,
                                               const DesignTokens& tokens, const IconLabelStyle& style) noexcept {
  const commands::Rect f = copy.frame;
  const float z = style.textSize;
  const float p = style.padding;
  const float baseline = fmax((f.height - widget_metrics::kLineHeightFactor * z) * 0.5f + z, z);
  if (!style.showIcon || copy.icon.empty()) {
    return writer.append(controlLabel(copy, tokens, style.labelSlot, style.font, z, fmax(f.width - 2 * p, 1.0f),
                                      commands::TextAlign::center, commands::Point{f.x + p, f.y + baseline},
                                      style.colour));
  }

  const icons::VectorIcon* resolved = icons::resolve(copy.icon);
  const icons::VectorIcon& icon = resolved != nullptr ? *resolved : icons::missing();
  const float m = tokens.iconSizeExtra + z;
  const float iconTop = f.y + (f.height - m) * 0.5f;
  if (copy.text.empty()) {
    return widget_render_controls::emitVectorIcon(
        writer, copy.id, style.iconSlot, commands::Rect{f.x + (f.width - m) * 0.5f, iconTop, m, m}, style.colour, icon);
  }

  const float gap = tokens.iconGap * widget_metrics::densityScale(tokens);
  const float labelWidth = text_measure_cache::rememberedTextWidth(tokens.measurer, style.font, copy.text, z);
  const float available = fmax(f.width - 2 * p, 0.0f);
  const float content = fmin(m + gap + labelWidth, available);
  const float x0 = f.x + p + fmax((available - content) * 0.5f, 0.0f);
  const bool trailing = copy.iconTrailing != 0;
  const float iconX = trailing ? x0 + content - m : x0;
  VORLIN_TRY(widget_render_controls::emitVectorIcon(writer, copy.id, style.iconSlot,
                                                    commands::Rect{iconX, iconTop, m, m}, style.colour, icon));
  const float left = trailing ? x0 : x0 + m + gap;
  const float right = trailing ? iconX - gap : f.x + f.width - p;
  return writer.append(controlLabel(copy, tokens, style.labelSlot, style.font, z, fmax(right - left, 1.0f),
                                    commands::TextAlign::start, commands::Point{left, f.y + baseline}, style.colour));
}

}  // namespace vorlin::widget_render_control_parts
