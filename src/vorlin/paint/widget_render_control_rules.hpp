#pragma once
// The rules the row, tooltip, select and text-input painters share: which
// frames they paint at all, horizontal padding by size step and control
// size, text size by size step, the corner radius, the text colour, the
// text origin's snapping and the one-line label they draw.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/parts/control_parts.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_control_rules {

// The frame these painters draw in: normalised, or none when a coordinate
// or an extent is not finite (such a control paints nothing).
[[nodiscard]] inline std::optional<commands::Rect> paintableFrame(commands::Rect frame) noexcept {
  if (!rectAndEdgesFinite(frame.x, frame.y, frame.width, frame.height)) return std::nullopt;
  return commands::normalized(frame);
}

// A horizontal padding or gap: the size step first (small takes the step
// delta off, never below 0; large adds it), then the control-size factor.
[[nodiscard]] inline float controlPadding(const Widget& copy, const DesignTokens& tokens, float value) noexcept {
  return widget_metrics::spacingForStep(tokens, value, copy.size) * widget_metrics::densityScale(tokens);
}

// A text size by size step: small one less (not below 8), large one more.
[[nodiscard]] inline float controlTextSize(const Widget& copy, float base) noexcept {
  return widget_metrics::textSizeForStep(base, copy.size);
}

// The widget's explicit radius as it is; else the record's, else the
// painter's default, moved by the size step. Never negative (NaN is 0).
[[nodiscard]] inline float controlRadius(const Widget& copy, std::optional<float> record, float fallback) noexcept {
  if (copy.cornerRadius) return fmax(*copy.cornerRadius, 0.0f);
  return fmax(widget_render_control_parts::stepAdjustedRadius(record.value_or(fallback), copy.size), 0.0f);
}

// Disabled text is muted; else the widget's own foreground, the record's
// text or the theme's text colour.
[[nodiscard]] inline commands::Color controlTextColour(const Widget& copy, const ControlVisualTokens& record,
                                                       const DesignTokens& tokens) noexcept {
  if (copy.disabled != 0) return tokens.colors.slots[5];
  if (copy.textColor) return *copy.textColor;
  return record.text.value_or(tokens.colors.slots[4]);
}

using widget_render_style::snapTextPoint;

// One line of `text` in the body font from `left`, vertically centred in
// `frame` by its line box (the baseline never above one text size below
// the top), ellipsised unless the widget asks to clip.
[[nodiscard]] inline commands::DrawText singleLineLabel(const Widget& copy, const DesignTokens& tokens,
                                                        uint64_t objectId, std::string_view text, commands::Rect frame,
                                                        float size, float left, float maxWidth,
                                                        commands::Color colour) noexcept {
  const float lineHeight = widget_metrics::kLineHeightFactor * size;
  commands::DrawText d{};
  d.objectId = objectId;
  d.fontId = tokens.font;
  d.text = text.data();
  d.textLen = text.size();
  d.glyphs = nullptr;
  d.glyphCount = 0;
  d.layout = commands::TextLayoutOptions{
      tokens.measurer,
      fmax(maxWidth, 1.0f),
      lineHeight,
      commands::TextWrap::none,
      commands::TextAlign::start,
      copy.textOverflow == 1 ? commands::TextOverflow::clip : commands::TextOverflow::ellipsis};
  d.hasLayout = true;
  d.size = size;
  d.origin =
      snapTextPoint(commands::Point{left, frame.y + fmax((frame.height - lineHeight) * 0.5f + size, size)}, tokens);
  d.color = colour;
  return d;
}

}  // namespace vorlin::widget_render_control_rules
