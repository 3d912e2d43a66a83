// Switches, checkboxes and radio buttons, each with the label that follows
// it. A control sits at its frame's left edge, vertically centred; the label
// starts one small spacing step to its right. The knob of a switch is drawn
// at one end or the other: a state change repaints, it does not animate.
#include <cmath>

#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/control_parts.hpp"
#include "vorlin/paint/widget_render.hpp"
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

// Each slot is combined with the widget's id to form a command's object id, so the numbers must
// stay distinct within one kind of control. They name commands and do not set the paint order,
// which is simply the order of the append calls.
constexpr uint64_t kSwitchSlotTrack = 1;
constexpr uint64_t kSwitchSlotBorder = 2;
constexpr uint64_t kSwitchSlotKnob = 3;
constexpr uint64_t kSwitchSlotFocusRing = 4;
constexpr uint64_t kSwitchSlotLabel = 5;

// Slots 1 to 4 are shared by checkbox and radio; the mark slot holds the check stroke in one and
// the dot in the other. The label slots differ, 6 for a checkbox and 5 for a radio.
constexpr uint64_t kBoxSlotFill = 1;
constexpr uint64_t kBoxSlotBorder = 2;
constexpr uint64_t kBoxSlotFocusRing = 3;
constexpr uint64_t kBoxSlotMark = 4;
constexpr uint64_t kCheckboxSlotLabel = 6;
constexpr uint64_t kRadioSlotLabel = 5;

// Sizes at control scale 1. The width is a minimum and the height a maximum; 1.75 × the frame
// height overtakes the 44 minimum only once the frame is taller than about 25.1.
constexpr float kSwitchBaseWidth = 44;
constexpr float kSwitchBaseHeight = 24;
constexpr float kSwitchKnobInset = 2;
constexpr float kSwitchWidthPerHeight = 1.75f;
// At scale 1 the box follows the frame height only between about 29.1 (16 / 0.55) and 36.4 (20 /
// 0.55); outside that range one of the two limits decides.
constexpr float kBoxMin = 16;
constexpr float kBoxMax = 20;
constexpr float kBoxPerHeight = 0.55f;
constexpr float kCheckboxRadius = 4;
// The check mark's three points as fractions of the box, and its width in
// points: a fixed stroke reads the same on every box size.
constexpr Point kCheckMark[3] = {{0.26f, 0.54f}, {0.43f, 0.70f}, {0.76f, 0.32f}};
constexpr float kCheckMarkWidth = 2;

// Either source is enough: a value of exactly 0.5 counts as on, and a set selected flag wins over
// a value of 0.
bool controlOn(const Widget& copy) noexcept { return copy.value >= 0.5f || copy.selected != 0; }

Color disabledRule(const Widget& copy, Color c, const DesignTokens& tokens) noexcept {
  return copy.disabled != 0 ? parts::disabledFade(c, tokens) : c;
}

// The resting fill shared by an off switch, an unchecked box and a radio:
// the widget's background, the hovered fill, the family's fill, `fallback`.
Color restingFill(const Widget& copy, const ControlVisualTokens& e, Color fallback) noexcept {
  // An explicit background is tested before hover, so a widget that brings its own shows no hover
  // change here.
  if (copy.background) return *copy.background;
  if (copy.hovered != 0 && copy.hoverSuppressed == 0 && e.fillHovered) return *e.fillHovered;
  return e.fill.value_or(fallback);
}

float labelGap(const Widget& copy, const DesignTokens& tokens) noexcept {
  return widget_metrics::spacingForStep(tokens, tokens.spacing[1], copy.size) * widget_metrics::densityScale(tokens);
}

// Only the default ink: emitControlLabelWithColor replaces it when the widget is disabled or has
// its own text colour.
Color labelColour(const ControlVisualTokens& e, const DesignTokens& tokens) noexcept {
  return e.text.value_or(tokens.colors.slots[4]);
}

// The box of a checkbox or radio: 0.55 × the frame's height within the
// scaled minimum and maximum, at the left edge, vertically centred.
struct ControlBox {
  // The size before pixel snapping, whereas rect is snapped, so size and rect.width can differ by
  // a fraction. The check mark is scaled by size but placed from rect's origin.
  float size = 0;
  Rect rect{0, 0, 0, 0};
};

// At scale 1 a frame 32 high gives 0.55 × 32 = 17.6, placed 7.2 below the frame's top. A frame 20
// high gives 11, raised to 16 and placed 2 below. Unlike the switch track, the box is not limited
// by the frame's own size.
ControlBox controlBox(const Widget& copy, const DesignTokens& tokens) noexcept {
  const float k = parts::controlScale(copy, tokens);
  const Rect f = copy.frame;
  const float b = fmin(fmax(kBoxPerHeight * f.height, kBoxMin * k), kBoxMax * k);
  return ControlBox{b, snapRectToPixels(Rect{f.x, f.y + (f.height - b) * 0.5f, b, b}, tokens)};
}

float boxBorderWidth(const Widget& copy, const ControlVisualTokens& e, const DesignTokens& tokens) noexcept {
  const float w = copy.strokeWidth ? *copy.strokeWidth : e.borderWidth.value_or(tokens.controlBorderWidth);
  return fmax(w, 0.0f);
}

// The three path elements are taken from the writer, and the stroke refers to them by pointer and
// count. When the writer has no room for them, the error is returned before anything is appended.
Status emitCheckMark(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens, const ControlBox& box,
                     Color colour) noexcept {
  const std::span<PathElement> path = VORLIN_TRY(writer.takePathElements(3, ErrorName::ChartPathElementListFull));
  for (size_t i = 0; i < 3; ++i) {
    // With a box of size 16 at (10, 10) the points before snapping are (14.16, 18.64), (16.88,
    // 21.2) and (22.16, 15.12): down to the low corner, then up to the right.
    const Point p{snapCoordinateToPixels(box.rect.x + kCheckMark[i].x * box.size, tokens),
                  snapCoordinateToPixels(box.rect.y + kCheckMark[i].y * box.size, tokens)};
    path[i] = PathElement{p, Point{0, 0}, Point{0, 0},
                          i == 0 ? commands::CanvasPathVerb::move_to : commands::CanvasPathVerb::line_to};
  }
  commands::StrokePath stroke{};
  stroke.objectId = widgetObjectId(copy.id, kBoxSlotMark);
  stroke.elements = path.data();
  stroke.elementCount = path.size();
  stroke.stroke = commands::Stroke{Paint::ofColor(colour), kCheckMarkWidth};
  stroke.roundCap = true;
  return writer.append(stroke);
}

}  // namespace

// The frame's limits are applied last and so beat the minimum width. At scale 1 a 120 × 32 frame
// gives a track 56 wide (1.75 × 32) and 24 high, 4 below the frame's top; a frame only 30 wide
// cuts the width to 30. The width follows the frame's height, not the track's.
Rect toggleWidgetTrackRect(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float k = parts::controlScale(widget, tokens);
  const Rect f = widget.frame;
  const float width = fmin(fmax(kSwitchWidthPerHeight * f.height, kSwitchBaseWidth * k), f.width);
  const float height = fmin(kSwitchBaseHeight * k, f.height);
  return snapRectToPixels(Rect{f.x, f.y + (f.height - height) * 0.5f, width, height}, tokens);
}

// Shared by all three controls. Empty text succeeds without appending a command. labelX is in the
// same coordinates as the frame, not relative to it.
Status emitControlLabelWithColor(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                 uint64_t slot, Color colour, float labelX) noexcept {
  if (copy.text.empty()) return {};
  const float z = widget_metrics::textSizeForStep(tokens.smallTextSize, copy.size);
  const float lineHeight = widget_metrics::kLineHeightFactor * z;
  const Rect f = copy.frame;
  // Centres the line, then steps down by the text size to the baseline. With size 12 and a line
  // height of, say, 16, a frame 32 high gives 8 + 12 = 20. In a frame 10 high the sum would be 9,
  // and the lower limit of 12 keeps the line from starting above the frame.
  const float baseline = fmax((f.height - lineHeight) * 0.5f + z, z);
  Color ink = colour;
  // Disabled comes first, so the muted colour replaces even an explicit text colour; fills and
  // marks are faded instead.
  if (copy.disabled != 0) {
    ink = tokens.colors.slots[5];
  } else if (copy.textColor) {
    ink = *copy.textColor;
  }
  // The label may use what remains up to the frame's right edge. When the control already takes up
  // the whole frame, the difference is zero or negative, and the limit of 1 keeps the layout width
  // positive.
  return writer.append(parts::controlLabel(copy, tokens, slot, tokens.font, z, fmax(f.x + f.width - labelX, 1.0f),
                                           commands::TextAlign::start, Point{labelX, f.y + baseline}, ink));
}

// Appends track, optional border, knob, optional focus ring and label, in that order, so the knob
// lies over the track and its border.
Status emitToggleWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::switch_, tokens);
  const bool on = controlOn(copy);
  const Rect track = toggleWidgetTrackRect(copy, tokens);
  const float inset = kSwitchKnobInset * parts::controlScale(copy, tokens);

  // An explicit radius is used without the size step; only the token radius or the half-height
  // default is moved by it. Half of a 24 high track is 12, which makes a pill.
  const float trackRadius = copy.cornerRadius
                                ? *copy.cornerRadius
                                : parts::stepAdjustedRadius(e.radius.value_or(track.height * 0.5f), copy.size);
  const CornerRadii trackRadii = commands::uniformRadii(fmax(trackRadius, 0.0f));

  // The knob fills the track's height less one inset above and below. For a track 56 × 24 at x =
  // 10 with inset 2, d is 20 and the knob starts at 12 when off and at 10 + 56 - 20 - 2 = 44 when
  // on. A track thinner than two insets gives a knob of size 0.
  const float d = fmax(track.height - 2 * inset, 0.0f);
  const float knobX = on ? track.x + track.width - d - inset : track.x + inset;
  const Rect knob = snapRectToPixels(Rect{knobX, track.y + inset, d, d}, tokens);

  Color fill = restingFill(copy, e, tokens.colors.slots[3]);
  // When on, this replaces the resting fill altogether, so neither the background nor hover shows
  // in the track.
  if (on) fill = copy.accentColor ? *copy.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]);
  VORLIN_TRY(
      parts::appendRoundedFill(writer, copy, kSwitchSlotTrack, track, trackRadii, disabledRule(copy, fill, tokens)));

  // A border only where the widget or its tokens ask for one.
  float borderWidth = 0;
  // An explicit width is looked at first, so an explicit 0 removes the border even if the tokens
  // give one. A border colour alone, from widget or tokens, is enough to get the default width.
  if (copy.strokeWidth) {
    borderWidth = *copy.strokeWidth;
  } else if (e.borderWidth) {
    borderWidth = *e.borderWidth;
  } else if (e.border || copy.borderColor) {
    borderWidth = tokens.controlBorderWidth;
  }
  borderWidth = fmax(borderWidth, 0.0f);
  if (borderWidth > 0) {
    const Color border = copy.borderColor ? *copy.borderColor : e.border.value_or(tokens.colors.slots[13]);
    VORLIN_TRY(
        parts::appendSnappedBorder(writer, copy, tokens, kSwitchSlotBorder, track, trackRadii, border, borderWidth));
  }

  // The same radius sources as the track, but the default is half the knob's own height, so that
  // it comes out round.
  const float knobRadius = copy.cornerRadius
                               ? *copy.cornerRadius
                               : parts::stepAdjustedRadius(e.radius.value_or(knob.height * 0.5f), copy.size);
  Color knobColour = e.text.value_or(tokens.colors.slots[15]);
  if (on && copy.accentTextColor) knobColour = *copy.accentTextColor;
  // Off, a widget background tints track and knob alike.
  if (!on && copy.background) knobColour = *copy.background;
  VORLIN_TRY(parts::appendRoundedFill(writer, copy, kSwitchSlotKnob, knob,
                                      commands::uniformRadii(fmax(knobRadius, 0.0f)),
                                      disabledRule(copy, knobColour, tokens)));

  if (copy.focused != 0) {
    VORLIN_TRY(emitWidgetFocusRingForRect(writer, copy, tokens, kSwitchSlotFocusRing, track, trackRadii));
  }
  // The label starts from the snapped track's right edge, so it moves along when the track is
  // widened or cut.
  return emitControlLabelWithColor(writer, copy, tokens, kSwitchSlotLabel, labelColour(e, tokens),
                                   track.x + track.width + labelGap(copy, tokens));
}

// The check mark is appended after the box's fill, border and focus ring, and only when checked.
Status emitCheckboxWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::checkbox, tokens);
  const bool checked = controlOn(copy);
  const ControlBox box = controlBox(copy, tokens);
  const float radius =
      copy.cornerRadius ? *copy.cornerRadius : parts::stepAdjustedRadius(e.radius.value_or(kCheckboxRadius), copy.size);
  const CornerRadii radii = commands::uniformRadii(fmax(radius, 0.0f));

  // An unchecked box keeps its fill when disabled: only what marks the
  // state fades.
  const Color fill =
      checked
          ? disabledRule(copy, copy.accentColor ? *copy.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]),
                         tokens)
          : restingFill(copy, e, tokens.colors.slots[1]);
  VORLIN_TRY(parts::appendRoundedFill(writer, copy, kBoxSlotFill, box.rect, radii, fill));

  Color border{};
  // Checked, the accent colour outranks the tokens' border so that edge and fill match, and the
  // widget's border colour is not consulted; it counts only for an unchecked box.
  if (checked) {
    border = copy.accentColor ? *copy.accentColor
             : e.border       ? *e.border
                              : e.fillSelected.value_or(tokens.colors.slots[14]);
  } else {
    border = copy.borderColor ? *copy.borderColor : e.border.value_or(tokens.colors.slots[13]);
  }
  // Written even at width 0, so that a border appearing later diffs as a
  // change, not an insertion.
  VORLIN_TRY(parts::appendSnappedBorder(writer, copy, tokens, kBoxSlotBorder, box.rect, radii,
                                        disabledRule(copy, border, tokens), boxBorderWidth(copy, e, tokens)));

  if (copy.focused != 0)
    VORLIN_TRY(emitWidgetFocusRingForRect(writer, copy, tokens, kBoxSlotFocusRing, box.rect, radii));

  if (checked) {
    const Color mark = copy.accentTextColor ? *copy.accentTextColor : e.text.value_or(tokens.colors.slots[15]);
    VORLIN_TRY(emitCheckMark(writer, copy, tokens, box, disabledRule(copy, mark, tokens)));
  }
  return emitControlLabelWithColor(writer, copy, tokens, kCheckboxSlotLabel, labelColour(e, tokens),
                                   box.rect.x + box.rect.width + labelGap(copy, tokens));
}

// Selection shows only in the dot: fill and border are chosen the same way whether selected or
// not, unlike a checkbox, whose box takes the accent fill.
Status emitRadioWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const ControlVisualTokens e = widget_render_style::selectionControlVisualTokens(WidgetKind::radio, tokens);
  const bool selected = controlOn(copy);
  const ControlBox box = controlBox(copy, tokens);
  // Half the snapped box height is the default, so a 16 high box gets radius 8 and is a circle
  // unless the widget or the tokens set a radius.
  const float radius = copy.cornerRadius
                           ? *copy.cornerRadius
                           : parts::stepAdjustedRadius(e.radius.value_or(box.rect.height * 0.5f), copy.size);
  const CornerRadii radii = commands::uniformRadii(fmax(radius, 0.0f));

  VORLIN_TRY(parts::appendRoundedFill(writer, copy, kBoxSlotFill, box.rect, radii,
                                      restingFill(copy, e, tokens.colors.slots[1])));
  const Color border = copy.borderColor ? *copy.borderColor : e.border.value_or(tokens.colors.slots[13]);
  VORLIN_TRY(parts::appendSnappedBorder(writer, copy, tokens, kBoxSlotBorder, box.rect, radii,
                                        disabledRule(copy, border, tokens), boxBorderWidth(copy, e, tokens)));
  if (copy.focused != 0)
    VORLIN_TRY(emitWidgetFocusRingForRect(writer, copy, tokens, kBoxSlotFocusRing, box.rect, radii));

  // The dot is half the box's height and centred: a box of 16 at (10, 10) gives a dot of 8 at (14,
  // 14). Its radius is half its own snapped height, so it stays round even when the widget's
  // corner radius squares the box.
  if (selected) {
    const Rect b = box.rect;
    const float d = fmax(b.height * 0.5f, 0.0f);
    const Rect dot = snapRectToPixels(Rect{b.x + (b.width - d) * 0.5f, b.y + (b.height - d) * 0.5f, d, d}, tokens);
    const Color colour = copy.accentColor ? *copy.accentColor : e.fillSelected.value_or(tokens.colors.slots[14]);
    VORLIN_TRY(parts::appendRoundedFill(writer, copy, kBoxSlotMark, dot, commands::uniformRadii(dot.height * 0.5f),
                                        disabledRule(copy, colour, tokens)));
  }
  return emitControlLabelWithColor(writer, copy, tokens, kRadioSlotLabel, labelColour(e, tokens),
                                   box.rect.x + box.rect.width + labelGap(copy, tokens));
}

}  // namespace vorlin::widget_render_controls
