#pragma once
// The rules the surface painters share (dialogs, drawers, sheets, popovers,
// cards, alerts, tab lists, accordions and bubbles): how a surface's record,
// the widget's own style values and the interaction state choose its
// radius, fill, border and caption colour, how size steps and the control
// size scale text and paddings, and how a caption origin and a surface
// frame are made safe to paint.
#include <cmath>
#include <cstdint>
#include <optional>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/parts/control_rules.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_surface_parts {

// Colour token slots the surfaces read.
inline constexpr uint8_t kColorBackground = 0;
inline constexpr uint8_t kColorSurface = 1;
inline constexpr uint8_t kColorSurfaceSubtle = 2;
inline constexpr uint8_t kColorTextDefault = 4;
inline constexpr uint8_t kColorTextMuted = 5;
inline constexpr uint8_t kColorBorder = 13;
inline constexpr uint8_t kColorAccent = 14;
inline constexpr uint8_t kColorAccentText = 15;
inline constexpr uint8_t kColorDestructive = 16;
inline constexpr uint8_t kColorFocusRing = 24;
inline constexpr uint8_t kColorShadow = 25;

[[nodiscard]] inline commands::Color surfaceColor(const DesignTokens& tokens, uint8_t slot) noexcept {
  return tokens.colors.slots[slot];
}

// The frame a surface paints: normalised (negative extents move the
// origin), absent when a value is not finite or nothing is left to paint.
[[nodiscard]] inline std::optional<commands::Rect> paintableSurfaceFrame(commands::Rect frame) noexcept {
  if (!allLanesFinite(FloatLanes{frame.x, frame.y, frame.width, frame.height})) return std::nullopt;
  const commands::Rect n = commands::normalized(frame);
  if (!(n.width > 0) || !(n.height > 0)) return std::nullopt;
  return n;
}

// The explicit radius as given; else the record's, else the default, then
// moved by the size step. Never negative; NaN counts as 0.
[[nodiscard]] inline float surfaceCornerRadius(const Widget& copy, const ControlVisualTokens& record,
                                               float defaultRadius) noexcept {
  float r = 0;
  if (copy.cornerRadius) {
    r = *copy.cornerRadius;
  } else {
    r = widget_render_control_parts::stepAdjustedRadius(record.radius.value_or(defaultRadius), copy.size);
  }
  r = fmax(r, 0.0f);
  return std::isfinite(r) ? r : 0.0f;
}

// The body's fill by state: the explicit background wins; pressed or
// selected, then hovered (unless hover is suppressed), then at rest, each
// falling back through the record to the surface colour.
[[nodiscard]] inline commands::Color surfaceStateFill(const Widget& copy, const ControlVisualTokens& record,
                                                      const DesignTokens& tokens) noexcept {
  if (copy.background) return *copy.background;
  const commands::Color base = surfaceColor(tokens, kColorSurface);
  if (copy.pressed != 0 || copy.selected != 0) {
    if (record.fillPressed) return *record.fillPressed;
    if (record.fillHovered) return *record.fillHovered;
    return record.fill.value_or(base);
  }
  if (copy.hovered != 0 && copy.hoverSuppressed == 0) {
    if (record.fillHovered) return *record.fillHovered;
    return record.fill.value_or(base);
  }
  return record.fill.value_or(base);
}

struct SurfaceBorder {
  commands::Color colour{};
  float width = 0;
};

// Colour: explicit, record, else `fallback`; width: explicit, record, else
// the hairline, never negative (NaN counts as 0).
[[nodiscard]] inline SurfaceBorder surfaceBorderOf(const Widget& copy, const ControlVisualTokens& record,
                                                   const DesignTokens& tokens, commands::Color fallback) noexcept {
  SurfaceBorder b;
  b.colour = copy.borderColor ? *copy.borderColor : record.border.value_or(fallback);
  const float w = copy.strokeWidth ? *copy.strokeWidth : record.borderWidth.value_or(tokens.hairlineWidth);
  b.width = fmax(w, 0.0f);
  if (!std::isfinite(b.width)) b.width = 0;
  return b;
}

// Disabled: muted; else the explicit foreground, the record's text, or
// `fallback`.
[[nodiscard]] inline commands::Color surfaceCaptionColor(const Widget& copy, const ControlVisualTokens& record,
                                                         const DesignTokens& tokens,
                                                         commands::Color fallback) noexcept {
  if (copy.disabled != 0) return surfaceColor(tokens, kColorTextMuted);
  if (copy.textColor) return *copy.textColor;
  return record.text.value_or(fallback);
}

// A padding moved by the size step, then scaled by the control size.
[[nodiscard]] inline float surfacePadding(const DesignTokens& tokens, float p, uint8_t size) noexcept {
  return widget_metrics::spacingForStep(tokens, p, size) * widget_metrics::densityScale(tokens);
}

// The icon base of alerts and accordion chevrons: 18, 16 or 14 for the
// comfortable, regular and every other control size.
[[nodiscard]] inline float surfaceIconBase(const DesignTokens& tokens) noexcept {
  switch (tokens.density) {
    case tokens::Density::comfortable:
      return 18;
    case tokens::Density::regular:
      return 16;
    default:
      return 14;
  }
}

// Whether rectangles go onto device pixels.
[[nodiscard]] inline bool surfaceSnapsToPixels(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

// A caption origin, on whole device pixels when the tokens snap text.
[[nodiscard]] inline commands::Point surfaceCaptionOrigin(commands::Point p, const DesignTokens& tokens) noexcept {
  return widget_render_control_rules::snapTextPoint(p, tokens);
}

[[nodiscard]] inline commands::TextAlign surfaceTextAlign(uint8_t align) noexcept {
  switch (align & 3u) {
    case 1:
      return commands::TextAlign::center;
    case 2:
    case 3:
      return commands::TextAlign::end;
    default:
      return commands::TextAlign::start;
  }
}

// One caption line: the widget's text in the body font.
[[nodiscard]] inline commands::DrawText surfaceCaption(const Widget& copy, const DesignTokens& tokens, uint64_t slot,
                                                       float size, float maxWidth, commands::Point origin,
                                                       commands::TextWrap wrap, commands::TextAlign align,
                                                       commands::TextOverflow overflow,
                                                       commands::Color colour) noexcept {
  commands::DrawText text{};
  text.objectId = widget_render::widgetObjectId(copy.id, slot);
  text.fontId = tokens.font;
  text.text = copy.text.data();
  text.textLen = copy.text.size();
  text.glyphs = nullptr;
  text.glyphCount = 0;
  text.layout = commands::TextLayoutOptions{tokens.measurer, maxWidth, widget_metrics::kLineHeightFactor * size, wrap,
                                            align,           overflow};
  text.hasLayout = true;
  text.size = size;
  text.origin = surfaceCaptionOrigin(origin, tokens);
  text.color = colour;
  return text;
}

// Whether a text command is safe to hand to layout: a finite positive size
// and a finite origin.
[[nodiscard]] inline bool surfaceCaptionPaintable(const commands::DrawText& text) noexcept {
  return std::isfinite(text.size) && text.size > 0 && std::isfinite(text.origin.x) && std::isfinite(text.origin.y) &&
         std::isfinite(text.layout.maxWidth) && std::isfinite(text.layout.lineHeight);
}

}  // namespace vorlin::widget_render_surface_parts
