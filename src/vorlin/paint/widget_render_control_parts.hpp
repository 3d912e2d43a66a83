#pragma once
// Small pieces the switch, checkbox, radio, slider, progress and segmented
// painters share: the size-step rule for token radii, the control scale, the
// disabled fade and the fill and border commands they append.
#include <cstdint>

#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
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

[[nodiscard]] inline commands::CornerRadii allCorners(float r) noexcept { return commands::CornerRadii{r, r, r, r}; }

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
  return writer.append(commands::CanvasCommand::of(commands::FillRoundedRect{
      widget_render::widgetObjectId(copy.id, slot), commands::Paint::ofColor(colour), rect, radii}));
}

// A rounded border, moved onto whole device pixels when it is a hairline.
[[nodiscard]] inline Status appendSnappedBorder(WidgetCommandWriter& writer, const Widget& copy,
                                                const DesignTokens& tokens, uint64_t slot, commands::Rect rect,
                                                commands::CornerRadii radii, commands::Color colour,
                                                float width) noexcept {
  commands::StrokeRect border{};
  border.objectId = widget_render::widgetObjectId(copy.id, slot);
  border.stroke = commands::Stroke{commands::Paint::ofColor(colour), width};
  border.rect = rect;
  border.radii = radii;
  return writer.append(commands::CanvasCommand::of(
      widget_render_style::snapHairlineStrokeRect(border, tokens.backingScaleValid != 0, tokens.backingScale)));
}

}  // namespace vorlin::widget_render_control_parts
