// Switches, checkboxes and radio buttons, each with the label that follows
// it. A control sits at its frame's left edge, vertically centred; the label
// starts one small spacing step to its right. The knob of a switch is drawn
// at one end or the other: a state change repaints, it does not animate.
#include <cmath>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/control_parts.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_controls {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::PathElement;
using commands::Point;
using commands::Rect;
using widget_render::snapCoordinateToPixels;
using widget_render::snapRectToPixels;
using widget_render::widgetObjectId;
namespace parts = widget_render_control_parts;

namespace {

// Each slot is combined with the widget's id to name one drawn part, so two parts of the same
// switch must not share a number.
constexpr uint64_t kSwitchSlotTrack = 1;
constexpr uint64_t kSwitchSlotBorder = 2;
constexpr uint64_t kSwitchSlotKnob = 3;
constexpr uint64_t kSwitchSlotFocusRing = 4;
constexpr uint64_t kSwitchSlotLabel = 5;

// Checkbox and radio share these four; the mark slot holds the stroked check of one and the filled
// dot of the other. Only the label slots differ, 6 for a checkbox and 5 for a radio.
constexpr uint64_t kBoxSlotFill = 1;
constexpr uint64_t kBoxSlotBorder = 2;
constexpr uint64_t kBoxSlotFocusRing = 3;
constexpr uint64_t kBoxSlotMark = 4;
constexpr uint64_t kCheckboxSlotLabel = 6;
constexpr uint64_t kRadioSlotLabel = 5;

// Base sizes are multiplied by the control scale before use. The base width is a minimum and the
// base height a maximum: at scale 1 a frame 40 high gives a track 70 wide (1.75 × 40) but still 24
// high.
constexpr float kSwitchBaseWidth = 44;
constexpr float kSwitchBaseHeight = 24;
constexpr float kSwitchKnobInset = 2;
constexpr float kSwitchWidthPerHeight = 1.75f;
constexpr float kBoxMin = 16;
constexpr float kBoxMax = 20;
constexpr float kBoxPerHeight = 0.55f;
constexpr float kCheckboxRadius = 4;
// The check mark's three points as fractions of the box, and its width in
// points: a fixed stroke reads the same on every box size.
constexpr Point kCheckMark[3] = {{0.26f, 0.54f}, {0.43f, 0.70f}, {0.76f, 0.32f}};
constexpr float kCheckMarkWidth = 2;

// Used for the painted parts of a control. The label does not pass through here:
// emitControlLabelWithColor gives disabled text a colour slot of its own instead of a fade.
Color disabledRule(const Widget& w, Color c, const DesignTokens& tokens) noexcept {
  return w.disabled != 0 ? parts::disabledFade(c, tokens) : c;
}

// The resting fill shared by an off switch, an unchecked box and a radio:
// the widget's background, the hovered fill, the family's fill, `fallback`.
Color restingFill(const Widget& w, const NodePaintState& paint, const ControlVisualTokens& e, Color fallback) noexcept {
  // The widget's own background comes first, so such a widget shows no hover change. Without a
  // hovered fill in the record, hover falls through to the resting fill as well.
  if (w.background) return *w.background;
  if (paint.hovered != 0 && w.hoverSuppressed == 0 && e.fillHovered) return *e.fillHovered;
  return e.fill.value_or(fallback);
}

// The size step is applied to the spacing first, then the density scale. Each emitter adds the
// result to the right edge of its snapped track or box to place the label.
float labelGap(const Widget& w, const DesignTokens& tokens) noexcept {
  return widget_metrics::spacingForStep(tokens, tokens.spacing[1], w.size) * widget_metrics::densityScale(tokens);
}

// Only the default: emitControlLabelWithColor still replaces it for a disabled widget or one with
// its own text colour.
Color labelColour(const ControlVisualTokens& e, const DesignTokens& tokens) noexcept {
  return e.text.value_or(tokens.colors.slots[4]);
}

// The box of a checkbox or radio: 0.55 × the frame's height within the
// scaled minimum and maximum, at the left edge, vertically centred.
struct ControlBox {
  // The edge length before snapping. The check mark scales its points by this, while fills,
  // borders, rings and label positions use the snapped `rect`.
  float size = 0;
  Rect rect{0, 0, 0, 0};
};

// At scale 1 a frame 32 high gives 0.55 × 32 = 17.6, which is kept; 24 high gives 13.2, raised to
// 16; 40 high gives 22, cut to 20. Both limits grow with the control scale, so they must be scaled
// together.
ControlBox controlBox(const Widget& w, const Rect& f, const DesignTokens& tokens) noexcept {
  const float k = parts::controlScale(w, tokens);
  const float b = fmin(fmax(kBoxPerHeight * f.height, kBoxMin * k), kBoxMax * k);
  return ControlBox{b, snapRectToPixels(Rect{f.x, f.y + (f.height - b) * 0.5f, b, b}, tokens)};
}

// The widget's stroke width wins over the record's, then the theme's control border width applies.
// A negative width becomes 0, which the callers still pass on to be written.
float boxBorderWidth(const Widget& copy, const ControlVisualTokens& e, const DesignTokens& tokens) noexcept {
  const float w = copy.strokeWidth ? *copy.strokeWidth : e.borderWidth.value_or(tokens.controlBorderWidth);
  return fmax(w, 0.0f);
}

// Strokes an open path of three points. When the writer has no room for three more elements, the
// error returns before any command is appended.
Status emitCheckMark(WidgetCommandWriter& writer, const Widget& w, const DesignTokens& tokens, const ControlBox& box,
                     Color colour) noexcept {
  const std::span<PathElement> path = VORLIN_TRY(writer.takePathElements(3, ErrorName::ChartPathElementListFull));
  for (size_t i = 0; i < 3; ++i) {
    // Each point is placed from the snapped corner and then snapped itself. For a box of 20 at
    // (10, 10) the points before snapping are (15.2, 20.8), (18.6, 24) and (25.2, 16.4): down to
    // the right, then up.
    const Point p{snapCoordinateToPixels(box.rect.x + kCheckMark[i].x * box.size, tokens),
                  snapCoordinateToPixels(box.rect.y + kCheckMark[i].y * box.size, tokens)};
    // The first element starts the path and the next two draw straight lines, which need only
    // their end point, so the two other points stay zero.
    path[i] = PathElement{p, Point{0, 0}, Point{0, 0},
                          i == 0 ? commands::CanvasPathVerb::move_to : commands::CanvasPathVerb::line_to};
  }
  commands::StrokePath stroke{};
  stroke.objectId = widgetObjectId(w.id, kBoxSlotMark);
  // The command refers to the elements by pointer, so they must come from the writer and not from
  // a local array, which would be gone once this function returns.
  stroke.elements = path.data();
  stroke.elementCount = path.size();
  stroke.stroke = commands::Stroke{Paint::ofColor(colour), kCheckMarkWidth};
  stroke.roundCap = true;
  return writer.append(stroke);
}

}  // namespace

// The minimum width is applied before the cap by the frame, so a narrow frame wins: at scale 1 a
// frame 30 wide gives a track 30 wide, not 44. The knob, focus ring and label are all placed from
// this snapped result.
Rect toggleWidgetTrackRect(const Widget& widget, const Rect& f, const DesignTokens& tokens) noexcept {
  const float k = parts::controlScale(widget, tokens);
  const float width = fmin(fmax(kSwitchWidthPerHeight * f.height, kSwitchBaseWidth * k), f.width);
  const float height = fmin(kSwitchBaseHeight * k, f.height);
  return snapRectToPixels(Rect{f.x, f.y + (f.height - height) * 0.5f, width, height}, tokens);
}

// Expects the track from toggleWidgetTrackRect. With a 44 × 24 track at scale 1 the knob is 20
// across and starts 2 from the track's left edge when off, 22 when on. A track lower than two
// insets gives a knob of size 0 rather than a negative one.
Rect toggleWidgetKnobRect(const Widget& widget, const Rect& track, bool on, const DesignTokens& tokens) noexcept {
  const float inset = kSwitchKnobInset * parts::controlScale(widget, tokens);
  const float d = fmax(track.height - 2 * inset, 0.0f);
  const float x = on ? track.x + track.width - d - inset : track.x + inset;
  return snapRectToPixels(Rect{x, track.y + inset, d, d}, tokens);
}

// Places one line of text from `labelX` to the frame's right edge, centred by line height. With
// text size 14 and a line height of, say, 18 in a frame 32 high, the baseline is 7 + 14 = 21 below
// the top. In a frame lower than the line it stays one text size below the top, so the text does
// not move up out of the frame.
Status emitControlLabelWithColor(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                 const DesignTokens& tokens, uint64_t slot, Color colour, float labelX) noexcept {
  if (w.text.empty()) return {};
  const float z = widget_metrics::textSizeForStep(tokens.smallTextSize, w.size);
  const float lineHeight = widget_metrics::kLineHeightFactor * z;
  const Rect f = paint.frame;
  const float baseline = fmax((f.height - lineHeight) * 0.5f + z, z);
  Color ink = colour;
  // Disabled beats the widget's own text colour, which in turn beats the colour passed in.
  if (w.disabled != 0) {
    ink = tokens.colors.slots[5];
  } else if (w.textColor) {
    ink = *w.textColor;
  }
  // The width is kept at 1 or more even when the control takes up the whole frame and leaves no
  // room for the label.
  return writer.append(parts::controlLabel(w, tokens, slot, tokens.font, z, fmax(f.x + f.width - labelX, 1.0f),
                                           commands::TextAlign::start, Point{labelX, f.y + baseline}, ink));
}

Status emitToggleWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                        const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::switch_, tokens);
  const bool on = widgetIsOn(w);
  const Rect track = toggleWidgetTrackRect(w, paint.frame, tokens);

  // The widget's own radius is taken as it is; only the record's or the default radius follows the
  // size step. Half the track's height as default gives fully round ends.
  const float trackRadius =
      w.cornerRadius ? *w.cornerRadius : parts::stepAdjustedRadius(e.radius.value_or(track.height * 0.5f), w.size);
  const CornerRadii trackRadii = commands::uniformRadii(fmax(trackRadius, 0.0f));

  const Rect knob = toggleWidgetKnobRect(w, track, on, tokens);

  Color fill = restingFill(w, paint, e, tokens.colors.slots[3]);
  // The on colour replaces the resting fill entirely, so neither a background nor hover shows on
  // the track of a switch that is on.
  if (on) fill = w.accentColor ? *w.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]);
  VORLIN_TRY(parts::appendRoundedFill(writer, w, kSwitchSlotTrack, track, trackRadii, disabledRule(w, fill, tokens)));

  // A border only where the widget or its tokens ask for one.
  float borderWidth = 0;
  // An explicit stroke width decides alone: 0 removes the border even when a border colour is set.
  // A colour without any width gets the theme's control border width.
  if (w.strokeWidth) {
    borderWidth = *w.strokeWidth;
  } else if (e.borderWidth) {
    borderWidth = *e.borderWidth;
  } else if (e.border || w.borderColor) {
    borderWidth = tokens.controlBorderWidth;
  }
  borderWidth = fmax(borderWidth, 0.0f);
  if (borderWidth > 0) {
    const Color border = w.borderColor ? *w.borderColor : e.border.value_or(tokens.colors.slots[13]);
    VORLIN_TRY(
        parts::appendSnappedBorder(writer, w, tokens, kSwitchSlotBorder, track, trackRadii, border, borderWidth));
  }

  // Chosen as for the track but with the knob's height as default, so a corner radius set on the
  // widget or in the record shapes track and knob alike.
  const float knobRadius =
      w.cornerRadius ? *w.cornerRadius : parts::stepAdjustedRadius(e.radius.value_or(knob.height * 0.5f), w.size);
  // The record's text colour serves twice, for the knob here and for the label below.
  Color knobColour = e.text.value_or(tokens.colors.slots[15]);
  if (on && w.accentTextColor) knobColour = *w.accentTextColor;
  // Off, a widget background tints track and knob alike.
  if (!on && w.background) knobColour = *w.background;
  VORLIN_TRY(parts::appendRoundedFill(writer, w, kSwitchSlotKnob, knob, commands::uniformRadii(fmax(knobRadius, 0.0f)),
                                      disabledRule(w, knobColour, tokens)));

  // The ring follows the track, not the frame, so the label stays outside it.
  if (paint.focused != 0) {
    VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kSwitchSlotFocusRing, track, trackRadii));
  }
  return emitControlLabelWithColor(writer, w, paint, tokens, kSwitchSlotLabel, labelColour(e, tokens),
                                   track.x + track.width + labelGap(w, tokens));
}

Status emitCheckboxWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                          const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::checkbox, tokens);
  const bool checked = widgetIsOn(w);
  const ControlBox box = controlBox(w, paint.frame, tokens);
  const float radius =
      w.cornerRadius ? *w.cornerRadius : parts::stepAdjustedRadius(e.radius.value_or(kCheckboxRadius), w.size);
  const CornerRadii radii = commands::uniformRadii(fmax(radius, 0.0f));

  // An unchecked box keeps its fill when disabled: only what marks the
  // state fades.
  const Color fill =
      checked
          ? disabledRule(w, w.accentColor ? *w.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]), tokens)
          : restingFill(w, paint, e, tokens.colors.slots[1]);
  VORLIN_TRY(parts::appendRoundedFill(writer, w, kBoxSlotFill, box.rect, radii, fill));

  // A checked box takes the accent colour for its border too, so the widget's border colour counts
  // only while unchecked.
  Color border{};
  if (checked) {
    border = w.accentColor ? *w.accentColor : e.border ? *e.border : e.fillSelected.value_or(tokens.colors.slots[14]);
  } else {
    border = w.borderColor ? *w.borderColor : e.border.value_or(tokens.colors.slots[13]);
  }
  // Written even at width 0, so that a border appearing later diffs as a
  // change, not an insertion.
  VORLIN_TRY(parts::appendSnappedBorder(writer, w, tokens, kBoxSlotBorder, box.rect, radii,
                                        disabledRule(w, border, tokens), boxBorderWidth(w, e, tokens)));

  if (paint.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kBoxSlotFocusRing, box.rect, radii));

  // The mark is drawn after fill and border so that it lies on top of them. An unchecked box
  // writes no mark at all.
  if (checked) {
    const Color mark = w.accentTextColor ? *w.accentTextColor : e.text.value_or(tokens.colors.slots[15]);
    VORLIN_TRY(emitCheckMark(writer, w, tokens, box, disabledRule(w, mark, tokens)));
  }
  return emitControlLabelWithColor(writer, w, paint, tokens, kCheckboxSlotLabel, labelColour(e, tokens),
                                   box.rect.x + box.rect.width + labelGap(w, tokens));
}

Status emitRadioWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                       const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::radio, tokens);
  const bool selected = widgetIsOn(w);
  const ControlBox box = controlBox(w, paint.frame, tokens);
  const float radius =
      w.cornerRadius ? *w.cornerRadius : parts::stepAdjustedRadius(e.radius.value_or(box.rect.height * 0.5f), w.size);
  const CornerRadii radii = commands::uniformRadii(fmax(radius, 0.0f));

  // The fill is the same whether selected or not, and it does not fade when disabled; the dot
  // alone shows the selection.
  VORLIN_TRY(parts::appendRoundedFill(writer, w, kBoxSlotFill, box.rect, radii,
                                      restingFill(w, paint, e, tokens.colors.slots[1])));
  // Unlike a checked checkbox, a selected radio keeps the widget's border colour.
  const Color border = w.borderColor ? *w.borderColor : e.border.value_or(tokens.colors.slots[13]);
  VORLIN_TRY(parts::appendSnappedBorder(writer, w, tokens, kBoxSlotBorder, box.rect, radii,
                                        disabledRule(w, border, tokens), boxBorderWidth(w, e, tokens)));
  if (paint.focused != 0) VORLIN_TRY(emitWidgetFocusRingForRect(writer, w, tokens, kBoxSlotFocusRing, box.rect, radii));

  if (selected) {
    const Rect b = box.rect;
    // The dot is half the box: in a box of 20 it is 10 across and 5 in from each side. Its radius
    // is taken from the snapped dot, so that it stays round if snapping changes its height.
    const float d = fmax(b.height * 0.5f, 0.0f);
    const Rect dot = snapRectToPixels(Rect{b.x + (b.width - d) * 0.5f, b.y + (b.height - d) * 0.5f, d, d}, tokens);
    const Color colour = w.accentColor ? *w.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]);
    VORLIN_TRY(parts::appendRoundedFill(writer, w, kBoxSlotMark, dot, commands::uniformRadii(dot.height * 0.5f),
                                        disabledRule(w, colour, tokens)));
  }
  return emitControlLabelWithColor(writer, w, paint, tokens, kRadioSlotLabel, labelColour(e, tokens),
                                   box.rect.x + box.rect.width + labelGap(w, tokens));
}

}  // namespace vorlin::widget_render_controls
