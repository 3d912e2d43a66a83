// The controls that show a value or a choice: the slider (a track, the part
// filled up to the value and a knob), the progress bar (a track and the
// filled part) and one item of a segmented control, classic (a raised piece
// inside the track) or under the tab style (flat, with an underline). The
// knob and the underline are pure geometry shared with the dirty-area
// computation, so that a value change repaints exactly the old and new knob.
#include <cmath>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/control_parts.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_controls {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::Point;
using commands::Rect;
using widget_render::snapCoordinateToPixels;
using widget_render::snapRectToPixels;
using widget_render::widgetObjectId;
namespace parts = widget_render_control_parts;

namespace {

// The slot numbers name the parts of one slider and must differ among themselves; other kinds of
// control reuse the same small numbers.
constexpr uint64_t kSliderSlotTrack = 1;
constexpr uint64_t kSliderSlotFilled = 2;
constexpr uint64_t kSliderSlotKnob = 3;
constexpr uint64_t kSliderSlotKnobBorder = 4;
constexpr uint64_t kSliderSlotFocusRing = 5;

constexpr uint64_t kProgressSlotTrack = 1;
constexpr uint64_t kProgressSlotFilled = 2;

constexpr uint64_t kSegmentSlotFill = 1;
constexpr uint64_t kSegmentSlotBorder = 2;  // the underline under the tab style
constexpr uint64_t kSegmentSlotLabel = 3;
constexpr uint64_t kSegmentSlotFocusRing = 4;
constexpr uint64_t kSegmentSlotIcon = 5;

// The classic selected piece sits inside the track, so its corners are
// this much tighter than the track's.
constexpr float kSegmentInnerRadiusDelta = 3;
// A floor for the text size under the tab style, applied before the size step. The classic style
// does not use it.
constexpr float kSegmentMinTextSize = 8;

constexpr Color kSliderKnobWhite{1, 1, 1, 1};

// The value as a fraction of the width; a NaN value shows full.
float valueFraction(const Widget& widget) noexcept { return fmax(fmin(widget.value, 1.0f), 0.0f); }

// The widget's stroke width, then the record's, then the theme's control border width; a negative
// value counts as 0.
float borderWidthOf(const Widget& w, const ControlVisualTokens& e, const DesignTokens& tokens) noexcept {
  return fmax(w.strokeWidth ? *w.strokeWidth : e.borderWidth.value_or(tokens.controlBorderWidth), 0.0f);
}

// --- Segmented control.

bool segmentSelected(const Widget& widget) noexcept { return widget.value >= 0.5f || widget.selected != 0; }

// With a small text size of 12 and a delta of -6 the tab style would reach 6, so the floor gives
// 8. The underline measures its text with this same size, so label and underline change together.
float segmentTextSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float base = tokens.tabStyle != 0 ? fmax(tokens.smallTextSize + tokens.segmentTextDelta, kSegmentMinTextSize)
                                          : tokens.smallTextSize;
  return widget_metrics::textSizeForStep(base, widget.size);
}

// A negative tab padding counts as 0. Both the label and the underline's width use this value;
// computing either one differently would leave the underline out of step with the label.
float segmentPadding(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float base = tokens.tabStyle != 0 ? fmax(tokens.segmentPaddingX, 0.0f) : tokens.spacing[2];
  return widget_metrics::spacingForStep(tokens, base, widget.size) * widget_metrics::densityScale(tokens);
}

// A radius on the widget or in the record holds for both styles. Failing these, tab items are
// square, and a classic item takes the track's radius less 3: a track of 10 gives 7, a track of 2
// gives 0 and not -1.
float segmentRadius(const Widget& w, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  if (w.cornerRadius) return fmax(*w.cornerRadius, 0.0f);
  if (e.radius) return fmax(parts::stepAdjustedRadius(*e.radius, w.size), 0.0f);
  if (tokens.tabStyle != 0) return 0;
  const float track = parts::stepAdjustedRadius(tokens.tabListTokens.radius.value_or(tokens.surfaceRadius), w.size);
  return fmax(track - kSegmentInnerRadiusDelta, 0.0f);
}

// Selected items, and hovered tab items that are not disabled, use the stronger default colour. A
// colour of the widget's or the record's own replaces both defaults, so with one set, hover and
// selection no longer change the label.
Color segmentLabelColour(const Widget& w, const NodePaintState& paint, const DesignTokens& tokens,
                         const ControlVisualTokens& e) noexcept {
  const bool tab = tokens.tabStyle != 0;
  const bool selected = segmentSelected(w);
  const bool emphasised = selected || (tab && paint.hovered != 0 && w.disabled == 0);
  // Points into the widget or the record, widget first; null means that neither gives a colour.
  const Color* own = w.textColor ? &*w.textColor : e.text ? &*e.text : nullptr;
  if (emphasised) {
    // A disabled classic item is dimmed even when selected, whereas a selected tab item keeps its
    // emphasised colour when disabled.
    if (!tab && w.disabled != 0) return tokens.colors.slots[5];
    return own ? *own : tokens.colors.slots[4];
  }
  // Disabled is tested before the item's own colour, so a custom text colour does not hide the
  // disabled state of an unselected item.
  if (w.disabled != 0) return tokens.colors.slots[5];
  return own ? *own : tokens.colors.slots[5];
}

}  // namespace

// --- Slider and progress.

Rect sliderWidgetKnobRect(const Widget& widget, const Rect& frame, const DesignTokens& tokens) noexcept {
  // With a frame 200 wide and a knob 20 wide, a value of 0.5 puts the left edge at 90. At 0 it
  // would be at -10 and is held at 0; at 1 it would be at 190 and is held at 180. The knob
  // therefore rests at an end while the value is within 0.05 of it.
  const float k = parts::controlScale(widget, tokens);
  const Rect f = frame;
  // The frame caps the scaled knob size, so a knob larger than its frame shrinks instead of
  // sticking out.
  const float kw = fmin(tokens.sliderKnobWidth * k, f.width);
  const float kh = fmin(tokens.sliderKnobHeight * k, f.height);
  const float v = valueFraction(widget);
  // The centre follows the value; the knob itself never leaves the frame.
  const float x = fmin(fmax(f.x + v * f.width - kw * 0.5f, f.x), f.x + fmax(f.width - kw, 0.0f));
  return snapRectToPixels(Rect{x, f.y + (f.height - kh) * 0.5f, kw, kh}, tokens);
}

Status emitSliderWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                        const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::slider, tokens);
  const Rect f = paint.frame;
  const float v = valueFraction(w);
  // A frame lower than the scaled track height makes the track thinner; otherwise it is centred
  // vertically.
  const float h = fmin(tokens.sliderTrackHeight * parts::controlScale(w, tokens), f.height);
  Rect track{f.x, f.y + (f.height - h) * 0.5f, f.width, h};
  // This unsnapped pair is what gets drawn when the theme does not snap widths; a value of 0.25 on
  // a track 200 wide fills 50.
  Rect filled{track.x, track.y, v * track.width, track.height};
  if (widget_metrics::snapsWidths(tokens)) {
    // The filled part is cut from the snapped track, so both share edges.
    track = snapRectToPixels(track, tokens);
    filled = snapRectToPixels(Rect{track.x, track.y, v * track.width, track.height}, tokens);
  }
  // Computed after snapping, from the height that is really drawn. The filled part shares these
  // radii, so its left end matches the track's.
  const CornerRadii trackRadii = commands::uniformRadii(track.height * 0.5f);

  const Rect knob = sliderWidgetKnobRect(w, paint.frame, tokens);
  // The default is half the knob's shorter side, which gives a circle for a square knob and a pill
  // for any other.
  const float knobRadius =
      w.cornerRadius ? *w.cornerRadius
                     : parts::stepAdjustedRadius(e.radius.value_or(fmin(knob.width, knob.height) * 0.5f), w.size);
  const CornerRadii knobRadii = commands::uniformRadii(fmax(knobRadius, 0.0f));

  const bool disabled = w.disabled != 0;
  // Tokens with their own disabled colours use those; without, the slider fades.
  const bool fadedLook = disabled && !e.fillDisabled && !e.textDisabled;

  Color trackColour = w.background ? *w.background : e.fill.value_or(tokens.colors.slots[2]);
  if (fadedLook) trackColour = parts::disabledFade(trackColour, tokens);
  VORLIN_TRY(parts::appendRoundedFill(writer, w, kSliderSlotTrack, track, trackRadii, trackColour));

  // At 0 no filled part is written, which avoids a rounded shape of no width at the left end.
  if (v > 0) {
    Color colour = w.accentColor ? *w.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]);
    if (disabled) colour = e.fillDisabled ? *e.fillDisabled : parts::disabledFade(colour, tokens);
    VORLIN_TRY(parts::appendRoundedFill(writer, w, kSliderSlotFilled, filled, trackRadii, colour));
  }

  // A widget background colours the knob as well as the track. The record's text colour is the
  // knob's colour here, and its disabled text colour likewise replaces it below.
  Color knobColour = w.background ? *w.background : e.text.value_or(kSliderKnobWhite);
  if (disabled && e.textDisabled) {
    knobColour = *e.textDisabled;
  } else if (fadedLook) {
    knobColour = parts::disabledFade(knobColour, tokens);
  }
  VORLIN_TRY(parts::appendRoundedFill(writer, w, kSliderSlotKnob, knob, knobRadii, knobColour));

  Color border = e.border.value_or(tokens.colors.slots[24]);
  if (fadedLook) border = parts::disabledFade(border, tokens);
  // Set after the fade on purpose of order: a border colour given by the widget is drawn
  // unchanged, even on a disabled slider.
  if (w.borderColor) border = *w.borderColor;
  // Written even at width 0, so that a border appearing later diffs as a
  // change, not an insertion.
  VORLIN_TRY(parts::appendSnappedBorder(writer, w, tokens, kSliderSlotKnobBorder, knob, knobRadii, border,
                                        borderWidthOf(w, e, tokens)));

  // The ring goes round the knob with the knob's radii, not round the track or the frame.
  if (paint.focused == 0) return {};
  return emitWidgetFocusRingForRect(writer, w, tokens, kSliderSlotFocusRing, knob, knobRadii);
}

Status emitProgressWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                          const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::progress, tokens);
  const Rect f = paint.frame;
  const float v = valueFraction(w);
  // The default radius is limited to half the bar's height: a tooltip radius of 8 on a bar 6 high
  // gives 3. The widget's own radius skips both this limit and the size step.
  const float radius = w.cornerRadius ? *w.cornerRadius
                                      : parts::stepAdjustedRadius(
                                            e.radius.value_or(fmin(tokens.tooltipRadius, f.height * 0.5f)), w.size);
  const CornerRadii radii = commands::uniformRadii(fmax(radius, 0.0f));

  // A full bar writes only the filled part, an empty one only the track, and a value in between
  // writes both, the filled part on top.
  if (v < 1) {
    const Color colour = w.background ? *w.background : e.fill.value_or(tokens.colors.slots[2]);
    VORLIN_TRY(parts::appendRoundedFill(writer, w, kProgressSlotTrack, f, radii, colour));
  }
  if (v > 0) {
    const Color colour = w.accentColor ? *w.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]);
    VORLIN_TRY(parts::appendRoundedFill(writer, w, kProgressSlotFilled,
                                        snapRectToPixels(Rect{f.x, f.y, v * f.width, f.height}, tokens), radii,
                                        colour));
  }
  return {};
}

// --- Segmented control.

std::optional<Rect> segmentedControlUnderlineRect(const Widget& widget, const Rect& frame,
                                                  const DesignTokens& tokens) noexcept {
  // No rectangle means nothing to draw: the classic style has no underline, and a frame without
  // width or height has no place for one.
  if (tokens.tabStyle == 0) return std::nullopt;
  // The absolute values let a frame with negative extents through; it is normalized before the
  // arithmetic below.
  if (std::fabs(frame.width) <= 0 || std::fabs(frame.height) <= 0) return std::nullopt;
  const Rect f = commands::normalized(frame);
  const float z = segmentTextSize(widget, tokens);
  const float p = segmentPadding(widget, tokens);
  const float density = widget_metrics::densityScale(tokens);
  const float t = fmin(tokens.tabUnderlineWidth * density * widget_metrics::sizeStepScale(widget.size), f.height);
  // Measured with the size that the label is drawn in, through the cache, so that repeated calls
  // need not measure the text anew.
  const float w = text_measure_cache::rememberedTextWidth(tokens.measurer, tokens.font, widget.text, z);
  float icon = 0;
  // The icon's side is the text size plus the theme's extra; the gap to the text counts only when
  // there is text.
  if (!widget.icon.empty()) icon = tokens.iconSizeExtra + z + (widget.text.empty() ? 0.0f : tokens.iconGap * density);
  // Content width plus padding on both sides, capped by the frame: text 40 wide with padding 12 in
  // a frame of 100 gives 64, starting 18 from the left. An item with neither text nor icon is
  // underlined over its full width.
  const float g = w + icon > 0 ? fmin(w + icon + 2 * p, f.width) : f.width;
  return snapRectToPixels(Rect{f.x + (f.width - g) * 0.5f, f.y + f.height - t, g, t}, tokens);
}

Status emitSegmentedControlWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                  const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e =
      widget_render_style::selectionControlVisualTokens(WidgetKind::segmented_control, tokens);
  const bool tab = tokens.tabStyle != 0;
  const bool selected = segmentSelected(w);
  const CornerRadii radii = commands::uniformRadii(segmentRadius(w, tokens, e));
  const Rect f = paint.frame;

  // Only the classic style raises the selected item. A selected tab item goes to the next branch
  // and gets the same fill as an unselected one.
  if (!tab && selected) {
    const Color fill = w.accentColor ? *w.accentColor : e.fillSelected.value_or(tokens.colors.slots[1]);
    VORLIN_TRY(parts::appendRoundedFill(writer, w, kSegmentSlotFill, f, radii, fill));
    const Color border = w.borderColor ? *w.borderColor : e.border.value_or(tokens.colors.slots[13]);
    VORLIN_TRY(parts::appendSnappedBorder(writer, w, tokens, kSegmentSlotBorder, f, radii, border,
                                          borderWidthOf(w, e, tokens)));
  } else if (w.background || e.fill) {
    // The widget's background beats hover. The last case may read the record's fill because,
    // without a background, the condition above guarantees that it is set.
    Color fill{};
    if (w.background) {
      fill = *w.background;
    } else if (paint.hovered != 0 && w.hoverSuppressed == 0 && e.fillHovered) {
      fill = *e.fillHovered;
    } else {
      fill = *e.fill;
    }
    VORLIN_TRY(parts::appendRoundedFill(writer, w, kSegmentSlotFill, f, radii, fill));
  }

  // The underline can reuse the border's slot because the border is written only for a selected
  // classic item, so one item never writes both.
  if (tab && selected) {
    if (const std::optional<Rect> underline = segmentedControlUnderlineRect(w, paint.frame, tokens)) {
      const Color colour = w.accentColor ? *w.accentColor : e.fillSelected.value_or(tokens.colors.slots[4]);
      VORLIN_TRY(writer.append(
          commands::FillRect{widgetObjectId(w.id, kSegmentSlotBorder), Paint::ofColor(colour), *underline}));
    }
  }

  if (paint.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kSegmentSlotFocusRing, f, radii));

  // Classic items show text only; tab items lay out an icon as a button does.
  parts::IconLabelStyle style;
  style.iconSlot = kSegmentSlotIcon;
  style.labelSlot = kSegmentSlotLabel;
  style.font = tokens.font;
  // Size and padding come from the same helpers as the underline's width; a change must go into
  // the helpers, not here, or the underline would no longer fit the label.
  style.textSize = segmentTextSize(w, tokens);
  style.padding = segmentPadding(w, tokens);
  style.colour = segmentLabelColour(w, paint, tokens, e);
  style.showIcon = tab;
  return parts::appendIconAndLabel(writer, w, paint.frame, tokens, style);
}

}  // namespace vorlin::widget_render_controls
