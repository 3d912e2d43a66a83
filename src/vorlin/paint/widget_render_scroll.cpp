// Overlay scroll bars: per scrolling axis a rounded track along the
// container's far edge and a thumb on it, sized by the control size. The
// bars paint over the content, outside its clip, so a bar that would not fit
// across the frame is left out rather than drawn beside it.
#include "vorlin/paint/scroll.hpp"

#include <cmath>

#include "vorlin/root/fminmax.hpp"

namespace vorlin::widget_render_scroll {

using commands::CanvasCommand;
using commands::Color;
using commands::Rect;
using widget_render::ScrollAxis;
using widget_semantics::WidgetScrollMetrics;

namespace {

constexpr uint64_t kSlotVerticalTrack = 2;
constexpr uint64_t kSlotHorizontalTrack = 4;
// The track's colour never shows stronger than this alpha.
constexpr float kTrackMaxAlpha = 0.22f;
constexpr float kThumbAlpha = 0.55f;
constexpr float kThicknessShare = 0.0125f;

struct ScrollBarSizes {
  float inset;  // also the least thickness
  float maxThickness;
  float minThumb;
};

ScrollBarSizes scrollBarSizes(const DesignTokens& tokens) noexcept {
  switch (tokens.density) {
    case tokens::Density::compact:
      return {2.625f, 5.25f, 15.75f};
    case tokens::Density::comfortable:
      return {3.375f, 6.75f, 20.25f};
    case tokens::Density::zero:
      return {3.375f, 6.75f, 0.0f};
    case tokens::Density::regular:
      break;
  }
  return {3.0f, 6.0f, 18.0f};
}

// Whether the axis has anything to scroll.
bool scrollBarShows(const WidgetScrollMetrics& m) noexcept {
  return m.valid && std::isfinite(m.viewport) && std::isfinite(m.content) && m.viewport > 0 && m.content > 0 &&
         m.content - m.viewport > 0;
}

float scrollBarThickness(Rect frame, ScrollAxis axis, const ScrollBarSizes& sizes) noexcept {
  const float across = axis == ScrollAxis::vertical ? frame.width : frame.height;
  return fmin(fmax(kThicknessShare * across, sizes.inset), sizes.maxThickness);
}

bool scrollScaleUsable(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

Rect scrollSnapped(Rect r, const DesignTokens& tokens) noexcept {
  if (!scrollScaleUsable(tokens)) return r;
  const float s = tokens.backingScale;
  return Rect{snapToScale(r.x, s), snapToScale(r.y, s), snapToScale(r.width, s), snapToScale(r.height, s)};
}

}  // namespace

Status emitScrollViewScrollbarAxis(WidgetCommandWriter& writer, Rect frame, const WidgetScrollMetrics& metrics,
                                   const DesignTokens& tokens, uint64_t widgetId, ScrollAxis axis, float reserved,
                                   uint64_t firstSlot) noexcept {
  if (!scrollBarShows(metrics)) return {};
  if (!std::isfinite(frame.x) || !std::isfinite(frame.y) || !std::isfinite(frame.width) ||
      !std::isfinite(frame.height)) {
    return {};
  }
  const Rect f = commands::normalized(frame);
  const ScrollBarSizes sizes = scrollBarSizes(tokens);
  const float thickness = scrollBarThickness(f, axis, sizes);
  const bool vertical = axis == ScrollAxis::vertical;
  // A frame too thin for the bar and its inset would put the bar outside it.
  if ((vertical ? f.width : f.height) < sizes.inset + thickness) return {};
  const float keep = reserved > 0 ? reserved : 0.0f;  // NaN keeps nothing

  Rect track = vertical ? Rect{f.x + f.width - sizes.inset - thickness, f.y + sizes.inset, thickness,
                               f.height - 2 * sizes.inset - keep}
                        : Rect{f.x + sizes.inset, f.y + f.height - sizes.inset - thickness,
                               f.width - 2 * sizes.inset - keep, thickness};
  const float length = vertical ? track.height : track.width;
  if (!(length > 0) || !std::isfinite(length)) return {};

  const float range = metrics.content - metrics.viewport;
  const float thumbLength = fmin(fmax(length * fmin(metrics.viewport / metrics.content, 1.0f), sizes.minThumb), length);
  const float at = clamp01(metrics.offset / range) * (length - thumbLength);  // NaN at the start
  Rect thumb = vertical ? Rect{track.x, track.y + at, thickness, thumbLength}
                        : Rect{track.x + at, track.y, thumbLength, thickness};
  track = scrollSnapped(track, tokens);
  thumb = scrollSnapped(thumb, tokens);

  const ControlVisualTokens& record = tokens.scrollBarTokens;
  const float radius = record.radius ? fmax(*record.radius, 0.0f) : thickness / 2;
  Color trackColour = tokens.colors.slots[13];
  trackColour.a = fmin(trackColour.a, kTrackMaxAlpha);
  if (record.fill) trackColour = *record.fill;
  Color thumbColour = tokens.colors.slots[5];
  thumbColour.a = kThumbAlpha;
  if (record.fillSelected) thumbColour = *record.fillSelected;
  if (record.text) thumbColour = *record.text;

  VORLIN_TRY(writer.append(commands::FillRoundedRect{widget_render::widgetObjectId(widgetId, firstSlot),
                                                     commands::Paint::ofColor(trackColour), track,
                                                     commands::uniformRadii(radius)}));
  return writer.append(commands::FillRoundedRect{widget_render::widgetObjectId(widgetId, firstSlot + 1),
                                                 commands::Paint::ofColor(thumbColour), thumb,
                                                 commands::uniformRadii(radius)});
}

Status emitScrollViewScrollbars(WidgetCommandWriter& writer, Rect frame, const WidgetScrollMetrics& vertical,
                                const WidgetScrollMetrics& horizontal, const DesignTokens& tokens,
                                uint64_t widgetId) noexcept {
  // With both bars each leaves the other's thickness and inset free at its
  // far end, so that they never cross in the corner.
  float reserveVertical = 0, reserveHorizontal = 0;
  if (scrollBarShows(vertical) && scrollBarShows(horizontal)) {
    const Rect f = commands::normalized(frame);
    const ScrollBarSizes sizes = scrollBarSizes(tokens);
    reserveVertical = scrollBarThickness(f, ScrollAxis::horizontal, sizes) + sizes.inset;
    reserveHorizontal = scrollBarThickness(f, ScrollAxis::vertical, sizes) + sizes.inset;
  }
  VORLIN_TRY(emitScrollViewScrollbarAxis(writer, frame, vertical, tokens, widgetId, ScrollAxis::vertical,
                                         reserveVertical, kSlotVerticalTrack));
  return emitScrollViewScrollbarAxis(writer, frame, horizontal, tokens, widgetId, ScrollAxis::horizontal,
                                     reserveHorizontal, kSlotHorizontalTrack);
}

}  // namespace vorlin::widget_render_scroll
