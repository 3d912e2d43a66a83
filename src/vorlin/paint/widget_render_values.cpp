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
#include "vorlin/paint/widget_render.hpp"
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

// Slot numbers tell apart the draw commands of one widget: each is combined with the widget's id
// into a command's object id. The three groups may reuse 1, 2, 3 because a widget is of one kind,
// but within a group the numbers must differ, and changing one changes the identity a diff sees.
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
// The floor holds before the size step is applied, so the final text size of a stepped item can
// still differ from 8.
constexpr float kSegmentMinTextSize = 8;

constexpr Color kSliderKnobWhite{1, 1, 1, 1};

// The value as a fraction of the width; a NaN value shows full.
float valueFraction(const Widget& widget) noexcept { return fmax(fmin(widget.value, 1.0f), 0.0f); }

// The widget's own stroke width wins over the control's tokens, and those over the general border
// width. A negative width from whichever source becomes 0.
float borderWidthOf(const Widget& copy, const ControlVisualTokens& e, const DesignTokens& tokens) noexcept {
  return fmax(copy.strokeWidth ? *copy.strokeWidth : e.borderWidth.value_or(tokens.controlBorderWidth), 0.0f);
}

// --- Segmented control.

bool segmentSelected(const Widget& widget) noexcept { return widget.value >= 0.5f || widget.selected != 0; }

// Both the label and the underline take their text size from here, so the underline stays as wide
// as the text it marks. Under the tab style the delta is added first and the sum floored: 12 with
// a delta of -5 gives 7, which becomes 8, and then the size step applies.
float segmentTextSize(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float base = tokens.tabStyle != 0 ? fmax(tokens.smallTextSize + tokens.segmentTextDelta, kSegmentMinTextSize)
                                          : tokens.smallTextSize;
  return widget_metrics::textSizeForStep(base, widget.size);
}

// Shared by the label layout and the underline width, like the text size. The tab style brings its
// own padding, with negative values cut to 0; the size step and then the density scale apply to
// either base.
float segmentPadding(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float base = tokens.tabStyle != 0 ? fmax(tokens.segmentPaddingX, 0.0f) : tokens.spacing[2];
  return widget_metrics::spacingForStep(tokens, base, widget.size) * widget_metrics::densityScale(tokens);
}

// First match wins: the widget's own radius, taken without a size step, then the token's, then
// square corners for tabs. A classic item falls back to the track's radius less the inset, so a
// track of 10 gives 7 and a track of 2 gives 0, not -1.
float segmentRadius(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  if (copy.cornerRadius) return fmax(*copy.cornerRadius, 0.0f);
  if (e.radius) return fmax(parts::stepAdjustedRadius(*e.radius, copy.size), 0.0f);
  if (tokens.tabStyle != 0) return 0;
  const float track = parts::stepAdjustedRadius(tokens.tabListTokens.radius.value_or(tokens.surfaceRadius), copy.size);
  return fmax(track - kSegmentInnerRadiusDelta, 0.0f);
}

// A selected item is emphasised under both styles; an enabled hovered one only as a tab.
// Emphasised text falls back to colour slot 4, other text to slot 5. A disabled classic item goes
// to slot 5 even if the widget names a colour, while a disabled selected tab keeps its emphasised
// colour.
Color segmentLabelColour(const Widget& copy, const DesignTokens& tokens, const ControlVisualTokens& e) noexcept {
  const bool tab = tokens.tabStyle != 0;
  const bool selected = segmentSelected(copy);
  const bool emphasised = selected || (tab && copy.hovered != 0 && copy.disabled == 0);
  // Points into copy or e, both of which outlive the use below; null means that neither the widget
  // nor the tokens name a text colour.
  const Color* own = copy.textColor ? &*copy.textColor : e.text ? &*e.text : nullptr;
  if (emphasised) {
    if (!tab && copy.disabled != 0) return tokens.colors.slots[5];
    return own ? *own : tokens.colors.slots[4];
  }
  if (copy.disabled != 0) return tokens.colors.slots[5];
  return own ? *own : tokens.colors.slots[5];
}

}  // namespace

// --- Slider and progress.

Rect sliderWidgetKnobRect(const Widget& widget, const DesignTokens& tokens) noexcept {
  // With a frame at x 10, 100 wide, and a knob 20 wide, value 0 puts the centre at 10 and the left
  // edge at 0, which is pushed to 10; value 0.5 gives 50; value 1 gives 100, pulled back to 90.
  // Snapping comes last, on the final position.
  const float k = parts::controlScale(widget, tokens);
  const Rect f = widget.frame;
  // A knob larger than the frame is cut down to it, which keeps the vertical centring offset below
  // from going negative.
  const float kw = fmin(tokens.sliderKnobWidth * k, f.width);
  const float kh = fmin(tokens.sliderKnobHeight * k, f.height);
  const float v = valueFraction(widget);
  // The centre follows the value; the knob itself never leaves the frame.
  const float x = fmin(fmax(f.x + v * f.width - kw * 0.5f, f.x), f.x + fmax(f.width - kw, 0.0f));
  return snapRectToPixels(Rect{x, f.y + (f.height - kh) * 0.5f, kw, kh}, tokens);
}

// The pieces are appended back to front: track, filled part, knob, knob border, focus ring.
// Reordering them would put the track over the knob.
Status emitSliderWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::slider, tokens);
  const Rect f = copy.frame;
  const float v = valueFraction(copy);
  // The track is no taller than the frame and sits in its middle: a track of 4 in a frame 20 high
  // starts 8 below the top.
  const float h = fmin(tokens.sliderTrackHeight * parts::controlScale(copy, tokens), f.height);
  Rect track{f.x, f.y + (f.height - h) * 0.5f, f.width, h};
  Rect filled{track.x, track.y, v * track.width, track.height};
  if (widget_metrics::snapsWidths(tokens)) {
    // The filled part is cut from the snapped track, so both share edges.
    track = snapRectToPixels(track, tokens);
    filled = snapRectToPixels(Rect{track.x, track.y, v * track.width, track.height}, tokens);
  }
  // Taken after the snapping, since that may change the height; half the final height gives fully
  // rounded ends.
  const CornerRadii trackRadii = commands::uniformRadii(track.height * 0.5f);

  const Rect knob = sliderWidgetKnobRect(copy, tokens);
  // The widget's own radius is used as given. Otherwise the token's radius, or half the knob's
  // shorter side, which makes a square knob a circle, goes through the size step.
  const float knobRadius =
      copy.cornerRadius ? *copy.cornerRadius
                        : parts::stepAdjustedRadius(e.radius.value_or(fmin(knob.width, knob.height) * 0.5f), copy.size);
  const CornerRadii knobRadii = commands::uniformRadii(fmax(knobRadius, 0.0f));

  const bool disabled = copy.disabled != 0;
  // Tokens with their own disabled colours use those; without, the slider fades.
  const bool fadedLook = disabled && !e.fillDisabled && !e.textDisabled;

  Color trackColour = copy.background ? *copy.background : e.fill.value_or(tokens.colors.slots[2]);
  if (fadedLook) trackColour = parts::disabledFade(trackColour, tokens);
  VORLIN_TRY(parts::appendRoundedFill(writer, copy, kSliderSlotTrack, track, trackRadii, trackColour));

  // At value 0 there is no filled part at all, rather than one of zero width.
  if (v > 0) {
    Color colour = copy.accentColor ? *copy.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]);
    // This choice looks at the fill token alone and not at fadedLook: tokens that bring a disabled
    // text colour but no disabled fill still fade the filled part.
    if (disabled) colour = e.fillDisabled ? *e.fillDisabled : parts::disabledFade(colour, tokens);
    VORLIN_TRY(parts::appendRoundedFill(writer, copy, kSliderSlotFilled, filled, trackRadii, colour));
  }

  Color knobColour = copy.background ? *copy.background : e.text.value_or(kSliderKnobWhite);
  // The disabled token replaces even a colour the widget chose. Tokens that have a disabled fill
  // but no disabled text colour leave the knob in its normal colour, as fadedLook is then false.
  if (disabled && e.textDisabled) {
    knobColour = *e.textDisabled;
  } else if (fadedLook) {
    knobColour = parts::disabledFade(knobColour, tokens);
  }
  VORLIN_TRY(parts::appendRoundedFill(writer, copy, kSliderSlotKnob, knob, knobRadii, knobColour));

  Color border = e.border.value_or(tokens.colors.slots[24]);
  if (fadedLook) border = parts::disabledFade(border, tokens);
  // Set after the fade, so a border colour chosen by the widget is not faded.
  if (copy.borderColor) border = *copy.borderColor;
  // Written even at width 0, so that a border appearing later diffs as a
  // change, not an insertion.
  VORLIN_TRY(parts::appendSnappedBorder(writer, copy, tokens, kSliderSlotKnobBorder, knob, knobRadii, border,
                                        borderWidthOf(copy, e, tokens)));

  if (copy.focused == 0) return {};
  // The ring goes around the knob and takes its corners, not around the widget's frame.
  return emitWidgetFocusRingForRect(writer, copy, tokens, kSliderSlotFocusRing, knob, knobRadii);
}

// Unlike the slider, the bar fills the whole frame, so the frame itself is the track.
Status emitProgressWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::progress, tokens);
  const Rect f = copy.frame;
  const float v = valueFraction(copy);
  // Without an own or token radius, the smaller of the tooltip radius and half the height is
  // taken: a bar 8 high with a tooltip radius of 6 gets 4 before the size step.
  const float radius =
      copy.cornerRadius
          ? *copy.cornerRadius
          : parts::stepAdjustedRadius(e.radius.value_or(fmin(tokens.tooltipRadius, f.height * 0.5f)), copy.size);
  const CornerRadii radii = commands::uniformRadii(fmax(radius, 0.0f));

  // A full bar covers its track, so the track is left out at value 1, just as the filled part is
  // left out at value 0. In between both are appended, the track first.
  if (v < 1) {
    const Color colour = copy.background ? *copy.background : e.fill.value_or(tokens.colors.slots[2]);
    VORLIN_TRY(parts::appendRoundedFill(writer, copy, kProgressSlotTrack, f, radii, colour));
  }
  if (v > 0) {
    const Color colour = copy.accentColor ? *copy.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]);
    VORLIN_TRY(parts::appendRoundedFill(writer, copy, kProgressSlotFilled,
                                        snapRectToPixels(Rect{f.x, f.y, v * f.width, f.height}, tokens), radii,
                                        colour));
  }
  return {};
}

// --- Segmented control.

std::optional<Rect> segmentedControlUnderlineRect(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (tokens.tabStyle == 0) return std::nullopt;
  // The test is on absolute sizes because a frame may come with a negative width or height, which
  // normalized() turns round on the next line; only a zero side means there is nothing to
  // underline.
  if (std::fabs(widget.frame.width) <= 0 || std::fabs(widget.frame.height) <= 0) return std::nullopt;
  const Rect f = commands::normalized(widget.frame);
  const float z = segmentTextSize(widget, tokens);
  const float p = segmentPadding(widget, tokens);
  const float density = widget_metrics::densityScale(tokens);
  // The thickness scales with density and size step but stays within the frame, so the line cannot
  // start above the top edge.
  const float t = fmin(tokens.tabUnderlineWidth * density * widget_metrics::sizeStepScale(widget.size), f.height);
  const float w = text_measure_cache::rememberedTextWidth(tokens.measurer, tokens.font, widget.text, z);
  float icon = 0;
  // The gap counts only between an icon and a text. With an extra of 2, a text size of 13, a gap
  // of 6 and density 1, the icon adds 21 beside a text and 15 alone.
  if (!widget.icon.empty()) icon = tokens.iconSizeExtra + z + (widget.text.empty() ? 0.0f : tokens.iconGap * density);
  // The line spans content and padding, capped at the frame: a text of 40 with padding 12 gives
  // 64, or 50 in a frame 50 wide. With neither text nor icon it takes the full width.
  const float g = w + icon > 0 ? fmin(w + icon + 2 * p, f.width) : f.width;
  return snapRectToPixels(Rect{f.x + (f.width - g) * 0.5f, f.y + f.height - t, g, t}, tokens);
}

Status emitSegmentedControlWidget(WidgetCommandWriter& writer, const Widget& copy,
                                  const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e =
      widget_render_style::selectionControlVisualTokens(WidgetKind::segmented_control, tokens);
  const bool tab = tokens.tabStyle != 0;
  const bool selected = segmentSelected(copy);
  const CornerRadii radii = commands::uniformRadii(segmentRadius(copy, tokens, e));
  const Rect f = copy.frame;

  // Only a selected classic item is raised. Other items, selected tabs included, get a flat fill,
  // and only if the widget or the tokens ask for one.
  if (!tab && selected) {
    const Color fill = copy.accentColor ? *copy.accentColor : e.fillSelected.value_or(tokens.colors.slots[1]);
    VORLIN_TRY(parts::appendRoundedFill(writer, copy, kSegmentSlotFill, f, radii, fill));
    const Color border = copy.borderColor ? *copy.borderColor : e.border.value_or(tokens.colors.slots[13]);
    VORLIN_TRY(parts::appendSnappedBorder(writer, copy, tokens, kSegmentSlotBorder, f, radii, border,
                                          borderWidthOf(copy, e, tokens)));
  } else if (copy.background || e.fill) {
    Color fill{};
    if (copy.background) {
      fill = *copy.background;
    } else if (copy.hovered != 0 && copy.hoverSuppressed == 0 && e.fillHovered) {
      fill = *e.fillHovered;
    } else {
      // Without an own background the branch was entered because e.fill is set, so this read is
      // valid. Dropping e.fill from that condition would break it.
      fill = *e.fill;
    }
    VORLIN_TRY(parts::appendRoundedFill(writer, copy, kSegmentSlotFill, f, radii, fill));
  }

  if (tab && selected) {
    if (const std::optional<Rect> underline = segmentedControlUnderlineRect(copy, tokens)) {
      // The underline takes over the border's slot, which is free here because the raised piece is
      // appended for classic items only.
      const Color colour = copy.accentColor ? *copy.accentColor : e.fillSelected.value_or(tokens.colors.slots[4]);
      VORLIN_TRY(writer.append(
          commands::FillRect{widgetObjectId(copy.id, kSegmentSlotBorder), Paint::ofColor(colour), *underline}));
    }
  }

  if (copy.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, copy, tokens, kSegmentSlotFocusRing, f, radii));

  // Classic items show text only; tab items lay out an icon as a button does.
  parts::IconLabelStyle style;
  style.iconSlot = kSegmentSlotIcon;
  style.labelSlot = kSegmentSlotLabel;
  style.font = tokens.font;
  // Size and padding must come from the same functions as in segmentedControlUnderlineRect, or the
  // underline no longer lines up with the label.
  style.textSize = segmentTextSize(copy, tokens);
  style.padding = segmentPadding(copy, tokens);
  style.colour = segmentLabelColour(copy, tokens, e);
  style.showIcon = tab;
  return parts::appendIconAndLabel(writer, copy, tokens, style);
}

}  // namespace vorlin::widget_render_controls
