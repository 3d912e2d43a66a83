// The switch, checkbox and radio painters called directly with a painter's
// copy: the switch track's width rule and caps, the on state at 0.5, 0.49,
// selected and NaN, which parts a disabled box fades, the check mark in a
// nearly full path store, the label's place and colour, a full writer, and
// hostile frames and values that must paint or fail by name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_toggles_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using TK = CanvasCommandKind;
namespace wrc = widget_render_controls;

constexpr float kToggleNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kToggleInf = std::numeric_limits<float>::infinity();

using ToggleCanvas = vorlin::test::PaintCanvas;

// Compares all four channels within 1e-6, so alpha counts as much as hue. The slot greys below
// differ by at least 0.01, which keeps two slots from passing as equal. A NaN channel makes its
// comparison false and so never matches.
bool toggleSameColour(Color a, Color b) {
  return std::fabs(a.r - b.r) < 1e-6f && std::fabs(a.g - b.g) < 1e-6f && std::fabs(a.b - b.b) < 1e-6f &&
         std::fabs(a.a - b.a) < 1e-6f;
}

// One grey per slot, so a colour found in a command tells which slot the painter read. In these
// tests slot 1 is the radio's fill, 3 the off track, 4 the label, 5 the disabled label, 13 the
// border, 14 the on fill and 15 the knob of a switch that is on.
constexpr Color kSlot1{0.11f, 0.11f, 0.11f, 1};
constexpr Color kSlot3{0.33f, 0.33f, 0.33f, 1};
constexpr Color kSlot4{0.44f, 0.44f, 0.44f, 1};
constexpr Color kSlot5{0.55f, 0.55f, 0.55f, 1};
constexpr Color kSlot13{0.13f, 0.13f, 0.13f, 1};
constexpr Color kSlot14{0.14f, 0.14f, 0.14f, 1};
constexpr Color kSlot15{0.15f, 0.15f, 0.15f, 1};

// Plain tokens: no snapping, no family records, distinct colour slots.
DesignTokens toggleTokens() {
  // Radii, spacing, text size and border width still come from the standard theme, so tests that
  // need them read the token or state the theme's number.
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;
  // Emptying the three family records makes the painters fall back to the colour slots. A test
  // that wants a family colour sets that single field afterwards.
  t.switchTokens = {};
  t.checkboxTokens = {};
  t.radioTokens = {};
  t.colors.slots[1] = kSlot1;
  t.colors.slots[3] = kSlot3;
  t.colors.slots[4] = kSlot4;
  t.colors.slots[5] = kSlot5;
  t.colors.slots[13] = kSlot13;
  t.colors.slots[14] = kSlot14;
  t.colors.slots[15] = kSlot15;
  // Half alpha is easy to tell from an unfaded 1, which lets the disabled tests see which parts
  // were faded.
  t.disabledAlpha = 0.5f;
  t.density = tokens::Density::regular;
  return t;
}

// The painters build command ids as the widget's id times 16 plus a part number, so the default id
// 3 gives ids from 49 upward.
Widget toggleOf(WidgetKind kind, Rect frame, uint64_t id = 3) {
  Widget w = ofKind(kind);
  w.id = id;
  w.frame = frame;
  return w;
}

// Appends one widget's commands to the canvas's writer and hands back the painter's status. Calls
// on the same canvas add up, which is why the tests make a new canvas for each paint. Kinds other
// than switch and checkbox go to the radio painter.
Status paintToggle(ToggleCanvas& canvas, const Widget& w, const DesignTokens& t) {
  switch (w.kind) {
    case WidgetKind::switch_:
      return wrc::emitToggleWidget(*canvas.writer, w, t);
    case WidgetKind::checkbox:
      return wrc::emitCheckboxWidget(*canvas.writer, w, t);
    default:
      return wrc::emitRadioWidget(*canvas.writer, w, t);
  }
}

// --- The switch track.

struct TrackCase {
  const char* name;
  Rect frame;
  uint8_t size;
  tokens::Density density;
  Rect want;
};

TEST(TogglePainter, SwitchTrackFollowsHeightBaseWidthAndCaps) {
  // Width is the larger of 1.75 times the frame height and a base of 44, capped by the frame
  // width; height is capped at 24 and centred. Size step and density scale the 44 and the 24 but
  // not the 1.75. A 40 high frame gives 70 wide at y 20 + (40 - 24) / 2 = 28. The small step
  // scales by 0.875 (38.5 and 21), large comfortable by 1.265625 (height 30.375), and large
  // compact by 0.984375 (43.3125 and 23.625).
  const TrackCase cases[] = {
      {"regular", {10, 20, 200, 24}, 0, tokens::Density::regular, {10, 20, 44, 24}},
      {"tall frame widens", {10, 20, 200, 40}, 0, tokens::Density::regular, {10, 28, 70, 24}},
      {"narrow frame caps", {10, 20, 30, 40}, 0, tokens::Density::regular, {10, 28, 30, 24}},
      {"short frame caps height", {0, 0, 200, 10}, 0, tokens::Density::regular, {0, 0, 44, 10}},
      {"small step", {0, 0, 200, 20}, 1, tokens::Density::regular, {0, 0, 38.5f, 20}},
      {"small step, taller", {0, 0, 200, 30}, 1, tokens::Density::regular, {0, 4.5f, 52.5f, 21}},
      {"large comfortable", {0, 0, 200, 40}, 2, tokens::Density::comfortable, {0, 4.8125f, 70, 30.375f}},
      {"large compact base", {0, 0, 200, 24}, 2, tokens::Density::compact, {0, 0.1875f, 43.3125f, 23.625f}},
  };
  for (const TrackCase& c : cases) {
    DesignTokens t = toggleTokens();
    t.density = c.density;
    Widget w = toggleOf(WidgetKind::switch_, c.frame);
    w.size = c.size;
    EXPECT_TRUE(rectNear(wrc::toggleWidgetTrackRect(w, t), c.want)) << c.name;
  }
}

TEST(TogglePainter, SwitchTrackIsSnappedAndUncappedByANaNExtent) {
  DesignTokens t = toggleTokens();
  t.backingScaleValid = 1;
  t.backingScale = 2;
  // At scale 2 edges round to multiples of 0.5, and the size is the difference of the rounded
  // edges. The left edge 10.25 goes to 10.5 and the right edge 81.125 to 81, leaving 70.5; top
  // 28.25 goes to 28.5 and bottom 52.25 to 52.5, so the height stays 24.
  Widget w = toggleOf(WidgetKind::switch_, Rect{10.25f, 20, 200, 40.5f});
  // 70.875 wide from 10.25, y 28.25: both corners round to half points.
  EXPECT_TRUE(rectNear(wrc::toggleWidgetTrackRect(w, t), Rect{10.5f, 28.5f, 70.5f, 24}));
  // A NaN width must not spread into the result through the cap: the track keeps the 70 by 24 that
  // the height of 40 gives.
  w.frame = Rect{0, 0, kToggleNaN, 40};
  t.backingScaleValid = 0;
  const Rect r = wrc::toggleWidgetTrackRect(w, t);
  EXPECT_FLOAT_EQ(r.width, 70);
  EXPECT_FLOAT_EQ(r.height, 24);
}

// --- The on state.

struct StateCase {
  float value;
  bool selected;
  bool on;
};

TEST(TogglePainter, OnFromHalfOrSelectedNeverFromNaN) {
  // The threshold includes 0.5. NaN counts as off by itself but does not cancel the selected flag,
  // and the infinities fall on the side their sign suggests.
  const StateCase cases[] = {{0.5f, false, true},         {0.49f, false, false},    {0.49f, true, true},
                             {kToggleNaN, false, false},  {kToggleNaN, true, true}, {1, false, true},
                             {-kToggleInf, false, false}, {kToggleInf, false, true}};
  const DesignTokens t = toggleTokens();
  for (const StateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << " selected " << c.selected);
    // Switch: the knob sits at the right end, the track takes slot 14.
    Widget s = toggleOf(WidgetKind::switch_, Rect{0, 0, 100, 24});
    s.value = c.value;
    s.selected = c.selected ? 1 : 0;
    ToggleCanvas sc;
    ASSERT_TRUE(paintToggle(sc, s, t).has_value());
    ASSERT_EQ(sc.kinds(), (std::vector<TK>{TK::fill_rounded_rect, TK::fill_rounded_rect}));
    EXPECT_EQ(toggleSameColour(sc.at(0).fillRoundedRect.paint.solid, kSlot14), c.on);
    // The knob is 20 across, the 24 high track less 2 on each side. Off it rests at x 2, on at 44
    // - 20 - 2 = 22.
    EXPECT_FLOAT_EQ(sc.at(1).fillRoundedRect.rect.x, c.on ? 44 - 20 - 2 : 2);

    // Checkbox: a check mark when checked.
    Widget b = toggleOf(WidgetKind::checkbox, Rect{0, 0, 100, 24});
    b.value = c.value;
    b.selected = s.selected;
    ToggleCanvas bc;
    ASSERT_TRUE(paintToggle(bc, b, t).has_value());
    // Fill and border are written in both states; the mark is the third command and takes three
    // elements from the shared path store.
    EXPECT_EQ(bc.kinds().size(), c.on ? 3u : 2u);
    EXPECT_EQ(bc.writer->pathElementsUsed, c.on ? 3u : 0u);

    // Radio: a dot when selected.
    Widget r = toggleOf(WidgetKind::radio, Rect{0, 0, 100, 24});
    r.value = c.value;
    r.selected = s.selected;
    ToggleCanvas rc;
    ASSERT_TRUE(paintToggle(rc, r, t).has_value());
    // The dot is looked up by id, part 4 of widget 3, because a position or command kind would not
    // tell it from the box fill.
    EXPECT_EQ(rc.withId(3 * 16 + 4) != nullptr, c.on);
  }
}

// --- The switch's parts.

TEST(TogglePainter, SwitchWritesTrackBorderKnobRingAndLabelInOrder) {
  DesignTokens t = toggleTokens();
  // Without this colour, and with no stroke width on the widget, the switch has no border command
  // at all.
  t.switchTokens.border = Color{0.9f, 0, 0, 1};
  Widget w = toggleOf(WidgetKind::switch_, Rect{10, 10, 200, 24});
  w.text = "Wi-Fi";
  w.selected = 1;
  w.focused = 1;
  ToggleCanvas canvas;
  ASSERT_TRUE(paintToggle(canvas, w, t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<TK>{TK::fill_rounded_rect, TK::stroke_rect, TK::fill_rounded_rect,
                                             TK::stroke_rect, TK::draw_text}));
  // Part numbers 1 to 5 in paint order: track, border, knob, focus ring, label.
  const uint64_t ids[] = {49, 50, 51, 52, 53};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(canvas.at(i).objectId(), ids[i]) << i;
  // The border takes the control border width because the tokens give a colour.
  EXPECT_FLOAT_EQ(canvas.at(1).strokeRect.stroke.width, t.controlBorderWidth);
  EXPECT_TRUE(toggleSameColour(canvas.at(1).strokeRect.stroke.paint.solid, Color{0.9f, 0, 0, 1}));
  // Track radius half its height; the knob 20 across at the right end.
  EXPECT_FLOAT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, 12);
  // The knob starts at 10 + 44 - 22 = 32, and at y 12 it is inset 2 from the track's top.
  EXPECT_TRUE(rectNear(canvas.at(2).fillRoundedRect.rect, Rect{10 + 44 - 22, 12, 20, 20}));
  EXPECT_FLOAT_EQ(canvas.at(2).fillRoundedRect.radii.bottomRight, 10);
  EXPECT_TRUE(toggleSameColour(canvas.at(2).fillRoundedRect.paint.solid, kSlot15));
  // The label starts a small spacing step after the track, in slot 4's colour.
  const commands::DrawText& label = canvas.at(4).drawText;
  EXPECT_FLOAT_EQ(label.origin.x, 10 + 44 + t.spacing[1]);
  EXPECT_FLOAT_EQ(label.size, t.smallTextSize);
  // The label may run from its origin to the frame's right edge, 10 + 200 = 210.
  EXPECT_FLOAT_EQ(label.layout.maxWidth, 210 - (54 + t.spacing[1]));
  EXPECT_FLOAT_EQ(label.origin.y,
                  10 + std::fmax((24 - 1.25f * t.smallTextSize) * 0.5f + t.smallTextSize, t.smallTextSize));
  EXPECT_TRUE(toggleSameColour(label.color, kSlot4));
}

TEST(TogglePainter, SwitchWithoutLabelOrBorderWritesOnlyTrackAndKnob) {
  const DesignTokens t = toggleTokens();
  Widget w = toggleOf(WidgetKind::switch_, Rect{0, 0, 100, 24});
  ToggleCanvas canvas;
  ASSERT_TRUE(paintToggle(canvas, w, t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<TK>{TK::fill_rounded_rect, TK::fill_rounded_rect}));
  EXPECT_EQ(canvas.at(0).fillRoundedRect.objectId, 3u * 16 + 1);
  // A part that is left out leaves a gap in the ids. The knob stays part 3 without a border, so an
  // id means the same part in each state.
  EXPECT_EQ(canvas.at(1).fillRoundedRect.objectId, 3u * 16 + 3);
  EXPECT_TRUE(toggleSameColour(canvas.at(0).fillRoundedRect.paint.solid, kSlot3));
  // A stroke width of its own draws a border in slot 13 even without a colour.
  w.strokeWidth = 1.5f;
  ToggleCanvas bordered;
  ASSERT_TRUE(paintToggle(bordered, w, t).has_value());
  ASSERT_EQ(bordered.kinds().size(), 3u);
  EXPECT_TRUE(toggleSameColour(bordered.at(1).strokeRect.stroke.paint.solid, kSlot13));
  // A negative width counts 0: no border.
  w.strokeWidth = -2;
  ToggleCanvas none;
  ASSERT_TRUE(paintToggle(none, w, t).has_value());
  EXPECT_EQ(none.kinds().size(), 2u);
}

TEST(TogglePainter, OffSwitchWithBackgroundPaintsItsKnobInThatColour) {
  const DesignTokens t = toggleTokens();
  Widget w = toggleOf(WidgetKind::switch_, Rect{0, 0, 100, 24});
  w.background = Color{0.2f, 0.6f, 0.2f, 1};
  w.accentTextColor = Color{1, 0, 1, 1};
  ToggleCanvas off;
  ASSERT_TRUE(paintToggle(off, w, t).has_value());
  // With the switch off, the widget's background colours track and knob alike, and the accent text
  // colour is not used. Once on, the track goes to slot 14 in spite of the background and the knob
  // takes the accent text colour.
  EXPECT_TRUE(toggleSameColour(off.at(0).fillRoundedRect.paint.solid, *w.background));
  EXPECT_TRUE(toggleSameColour(off.at(1).fillRoundedRect.paint.solid, *w.background));
  w.selected = 1;
  ToggleCanvas on;
  ASSERT_TRUE(paintToggle(on, w, t).has_value());
  EXPECT_TRUE(toggleSameColour(on.at(0).fillRoundedRect.paint.solid, kSlot14));
  EXPECT_TRUE(toggleSameColour(on.at(1).fillRoundedRect.paint.solid, *w.accentTextColor));
}

TEST(TogglePainter, HoveredOffSwitchTakesTheHoveredFillUnlessSuppressed) {
  DesignTokens t = toggleTokens();
  t.switchTokens.fillHovered = Color{0, 0, 0.7f, 1};
  t.switchTokens.fill = Color{0, 0.7f, 0, 1};
  Widget w = toggleOf(WidgetKind::switch_, Rect{0, 0, 100, 24});
  w.hovered = 1;
  ToggleCanvas hovered;
  ASSERT_TRUE(paintToggle(hovered, w, t).has_value());
  EXPECT_TRUE(toggleSameColour(hovered.at(0).fillRoundedRect.paint.solid, *t.switchTokens.fillHovered));
  // Suppression wins over the hovered flag, which stays set here, and the track returns to its
  // normal fill.
  w.hoverSuppressed = 1;
  ToggleCanvas suppressed;
  ASSERT_TRUE(paintToggle(suppressed, w, t).has_value());
  EXPECT_TRUE(toggleSameColour(suppressed.at(0).fillRoundedRect.paint.solid, *t.switchTokens.fill));
}

TEST(TogglePainter, RadiiFollowTheSizeStepOnlyWhenNotTheWidgets) {
  DesignTokens t = toggleTokens();
  Widget w = toggleOf(WidgetKind::checkbox, Rect{0, 0, 100, 24});
  // Radii for the regular, small and large steps, in that order of size values.
  const float want[] = {4, 2, 6};
  for (uint8_t step = 0; step < 3; ++step) {
    w.size = step;
    ToggleCanvas c;
    ASSERT_TRUE(paintToggle(c, w, t).has_value());
    EXPECT_FLOAT_EQ(c.at(0).fillRoundedRect.radii.topRight, want[step]) << int(step);
  }
  w.size = 1;
  // The widget's own radius is used as given: 9 stays 9 at the small step. A negative one counts
  // as 0.
  w.cornerRadius = 9;
  ToggleCanvas own;
  ASSERT_TRUE(paintToggle(own, w, t).has_value());
  EXPECT_FLOAT_EQ(own.at(0).fillRoundedRect.radii.topRight, 9);
  w.cornerRadius = -3;
  ToggleCanvas negative;
  ASSERT_TRUE(paintToggle(negative, w, t).has_value());
  EXPECT_FLOAT_EQ(negative.at(0).fillRoundedRect.radii.topRight, 0);
}

// --- Checkbox and radio.

TEST(TogglePainter, BoxSizeIsHalfTheHeightWithinTheScaledBounds) {
  const DesignTokens t = toggleTokens();
  const struct {
    float height;
    uint8_t size;
    // The side is 0.55 times the height, kept between 16 and 20, with both bounds scaled by the
    // size step. So 24 gives 13.2, raised to 16; 32 gives 17.6; 100 gives 55, cut to 20, or to
    // 22.5 at the large step. A height of 10 at the small step takes the lower bound of 14, and
    // NaN falls back to 16.
    float want;
  } cases[] = {{24, 0, 16}, {32, 0, 17.6f}, {100, 0, 20}, {100, 2, 22.5f}, {10, 1, 14}, {kToggleNaN, 0, 16}};
  for (const auto& c : cases) {
    Widget w = toggleOf(WidgetKind::checkbox, Rect{5, 0, 100, c.height});
    w.size = c.size;
    ToggleCanvas canvas;
    ASSERT_TRUE(paintToggle(canvas, w, t).has_value());
    const Rect box = canvas.at(0).fillRoundedRect.rect;
    EXPECT_FLOAT_EQ(box.width, c.want) << c.height;
    EXPECT_FLOAT_EQ(box.x, 5);
    if (!std::isnan(c.height)) {
      // Centring also holds when the box is taller than the frame: height 10 with a box of 14 puts
      // it at y -2.
      EXPECT_FLOAT_EQ(box.y, (c.height - c.want) * 0.5f) << c.height;
    }
  }
}

TEST(TogglePainter, DisabledCheckedBoxFadesFillBorderAndMarkUncheckedOnlyItsBorder) {
  DesignTokens t = toggleTokens();
  Widget w = toggleOf(WidgetKind::checkbox, Rect{0, 0, 100, 24});
  w.disabled = 1;
  w.text = "Remember";
  ToggleCanvas off;
  ASSERT_TRUE(paintToggle(off, w, t).has_value());
  ASSERT_EQ(off.kinds(), (std::vector<TK>{TK::fill_rounded_rect, TK::stroke_rect, TK::draw_text}));
  // An unchecked box keeps its fill opaque and fades just the border. The label is not faded
  // either; it changes to slot 5.
  EXPECT_FLOAT_EQ(off.at(0).fillRoundedRect.paint.solid.a, 1);
  EXPECT_FLOAT_EQ(off.at(1).strokeRect.stroke.paint.solid.a, 0.5f);
  EXPECT_TRUE(toggleSameColour(off.at(2).drawText.color, kSlot5));

  w.selected = 1;
  ToggleCanvas on;
  ASSERT_TRUE(paintToggle(on, w, t).has_value());
  ASSERT_EQ(on.kinds(), (std::vector<TK>{TK::fill_rounded_rect, TK::stroke_rect, TK::stroke_path, TK::draw_text}));
  EXPECT_FLOAT_EQ(on.at(0).fillRoundedRect.paint.solid.a, 0.5f);
  EXPECT_FLOAT_EQ(on.at(1).strokeRect.stroke.paint.solid.a, 0.5f);
  EXPECT_FLOAT_EQ(on.at(2).strokePath.stroke.paint.solid.a, 0.5f);
  // The checked border takes the fill's colour without its own.
  EXPECT_FLOAT_EQ(on.at(1).strokeRect.stroke.paint.solid.r, kSlot14.r);
  // A disabled alpha past 1 is kept to 1.
  t.disabledAlpha = 3;
  ToggleCanvas clamped;
  ASSERT_TRUE(paintToggle(clamped, w, t).has_value());
  EXPECT_FLOAT_EQ(clamped.at(0).fillRoundedRect.paint.solid.a, 1);
}

TEST(TogglePainter, CheckMarkIsThreeSnappedPointsWithARoundCap) {
  DesignTokens t = toggleTokens();
  Widget w = toggleOf(WidgetKind::checkbox, Rect{10, 0, 100, 40});
  w.selected = 1;
  w.accentTextColor = Color{0, 0, 1, 1};
  ToggleCanvas canvas;
  ASSERT_TRUE(paintToggle(canvas, w, t).has_value());
  const commands::StrokePath& mark = canvas.at(2).strokePath;
  EXPECT_EQ(mark.objectId, 3u * 16 + 4);
  EXPECT_TRUE(mark.roundCap);
  EXPECT_FLOAT_EQ(mark.stroke.width, 2);
  EXPECT_TRUE(toggleSameColour(mark.stroke.paint.solid, Color{0, 0, 1, 1}));
  ASSERT_EQ(mark.path().size(), 3u);
  // The box for a height of 40 is at its upper bound of 20, centred at y 10. The mark's points are
  // fractions of that side: (15.2, 20.8), (18.6, 24) and (25.2, 16.4).
  const float b = 20, x = 10, y = 10;
  const float fx[] = {0.26f, 0.43f, 0.76f}, fy[] = {0.54f, 0.70f, 0.32f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mark.path()[i].verb, i == 0 ? commands::CanvasPathVerb::move_to : commands::CanvasPathVerb::line_to);
    EXPECT_FLOAT_EQ(mark.path()[i].p0.x, x + fx[i] * b);
    EXPECT_FLOAT_EQ(mark.path()[i].p0.y, y + fy[i] * b);
  }
  t.backingScaleValid = 1;
  // At scale 1 the device grid is whole units, so a snapped point equals its own rounding; the
  // unsnapped points above would not pass.
  t.backingScale = 1;
  ToggleCanvas snapped;
  ASSERT_TRUE(paintToggle(snapped, w, t).has_value());
  for (const commands::PathElement& e : snapped.at(2).strokePath.path()) {
    EXPECT_FLOAT_EQ(e.p0.x, std::round(e.p0.x));
    EXPECT_FLOAT_EQ(e.p0.y, std::round(e.p0.y));
  }
}

TEST(TogglePainter, CheckMarkInANearlyFullPathStoreFailsAfterTheBoxParts) {
  const DesignTokens t = toggleTokens();
  Widget w = toggleOf(WidgetKind::checkbox, Rect{0, 0, 100, 24});
  w.selected = 1;
  w.focused = 1;
  w.text = "Label";
  // The store holds 2048 elements and a mark needs three. Starting at 2045 fills it exactly, 2046
  // leaves room for two, and 2048 leaves none.
  for (uint64_t used : {2045u, 2046u, 2048u}) {
    ToggleCanvas canvas;
    // Moving the counter forward stands in for earlier paths, since the room left is worked out
    // from it.
    canvas.writer->pathElementsUsed = used;
    const Status s = paintToggle(canvas, w, t);
    if (used == 2045) {
      ASSERT_TRUE(s.has_value());
      EXPECT_EQ(canvas.writer->pathElementsUsed, 2048u);
      continue;
    }
    ASSERT_FALSE(s.has_value()) << used;
    EXPECT_EQ(s.error(), ErrorName::ChartPathElementListFull);
    // Box fill, border and focus ring are written before the mark and stay in the list. The
    // failure ends the paint, so the label is missing.
    EXPECT_EQ(canvas.kinds(), (std::vector<TK>{TK::fill_rounded_rect, TK::stroke_rect, TK::stroke_rect}));
    // A mark that does not fit takes no elements: with 2046 used, the two free places stay free.
    EXPECT_EQ(canvas.writer->pathElementsUsed, used);
  }
}

TEST(TogglePainter, RadioIsACircleWithACentredDotAndAStateFreeFill) {
  DesignTokens t = toggleTokens();
  Widget w = toggleOf(WidgetKind::radio, Rect{0, 0, 100, 32});
  w.selected = 1;
  w.disabled = 1;
  w.text = "Option";
  w.accentColor = Color{0.8f, 0.1f, 0.1f, 1};
  ToggleCanvas canvas;
  ASSERT_TRUE(paintToggle(canvas, w, t).has_value());
  ASSERT_EQ(canvas.kinds(),
            (std::vector<TK>{TK::fill_rounded_rect, TK::stroke_rect, TK::fill_rounded_rect, TK::draw_text}));
  const Rect box = canvas.at(0).fillRoundedRect.rect;
  EXPECT_FLOAT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, box.height * 0.5f);
  // Neither selection nor the disabled state reaches the radio's fill, and the comparison includes
  // alpha. The border fades but keeps slot 13, where a checked checkbox would take its fill's
  // colour.
  EXPECT_TRUE(toggleSameColour(canvas.at(0).fillRoundedRect.paint.solid, kSlot1));
  EXPECT_FLOAT_EQ(canvas.at(1).strokeRect.stroke.paint.solid.a, 0.5f);
  EXPECT_FLOAT_EQ(canvas.at(1).strokeRect.stroke.paint.solid.r, kSlot13.r);
  // The dot is half the box across, inset by a quarter. At height 32 the box is 17.6 at y 7.2, so
  // the dot is 8.8 across at (4.4, 11.6). It carries the widget's accent colour with the disabled
  // alpha.
  const Rect dot = canvas.at(2).fillRoundedRect.rect;
  EXPECT_TRUE(
      rectNear(dot, Rect{box.x + box.width * 0.25f, box.y + box.height * 0.25f, box.width * 0.5f, box.height * 0.5f}));
  EXPECT_FLOAT_EQ(canvas.at(2).fillRoundedRect.radii.topLeft, dot.height * 0.5f);
  EXPECT_TRUE(toggleSameColour(canvas.at(2).fillRoundedRect.paint.solid, Color{0.8f, 0.1f, 0.1f, 0.5f}));
  EXPECT_EQ(canvas.at(3).drawText.objectId, 3u * 16 + 5);
  EXPECT_FLOAT_EQ(canvas.at(3).drawText.origin.x, box.x + box.width + t.spacing[1]);
}

TEST(TogglePainter, LabelTextSizeAndColourFollowStepAndWidget) {
  DesignTokens t = toggleTokens();
  t.checkboxTokens.text = Color{0.3f, 0.2f, 0.1f, 1};
  Widget w = toggleOf(WidgetKind::checkbox, Rect{0, 0, 100, 24});
  w.text = "x";
  // The small step takes 1 off the text size but does not go below 8; the large step adds 1.
  const float want[] = {t.smallTextSize, std::fmax(t.smallTextSize - 1, 8.0f), t.smallTextSize + 1};
  for (uint8_t step = 0; step < 3; ++step) {
    w.size = step;
    ToggleCanvas c;
    ASSERT_TRUE(paintToggle(c, w, t).has_value());
    EXPECT_FLOAT_EQ(c.at(2).drawText.size, want[step]);
    EXPECT_TRUE(toggleSameColour(c.at(2).drawText.color, *t.checkboxTokens.text));
  }
  // Label colour is chosen in the order widget, family token, slot 4.
  w.textColor = Color{0, 1, 1, 1};
  ToggleCanvas own;
  ASSERT_TRUE(paintToggle(own, w, t).has_value());
  EXPECT_TRUE(toggleSameColour(own.at(2).drawText.color, *w.textColor));
  // The label never gets a width below 1, even past the frame's right edge.
  w.frame = Rect{0, 0, 10, 24};
  ToggleCanvas narrow;
  ASSERT_TRUE(paintToggle(narrow, w, t).has_value());
  EXPECT_FLOAT_EQ(narrow.at(2).drawText.layout.maxWidth, 1);
}

TEST(TogglePainter, FullWriterStopsAtTheFirstCommandThatDoesNotFit) {
  const DesignTokens t = toggleTokens();
  for (WidgetKind kind : {WidgetKind::switch_, WidgetKind::checkbox, WidgetKind::radio}) {
    Widget w = toggleOf(kind, Rect{0, 0, 120, 24});
    // Selected, focused and labelled, so the optional parts are in the list too and the loop below
    // gets to cut the paint at each of them.
    w.selected = 1;
    w.focused = 1;
    w.text = "Label";
    ToggleCanvas whole;
    ASSERT_TRUE(paintToggle(whole, w, t).has_value());
    // Tries each capacity from none to one short of the whole paint. The commands that fit must
    // remain, and the error must be the list's own even where the check mark is the one refused,
    // as the path store still has room.
    for (size_t cap = 0; cap < whole.commands().size(); ++cap) {
      ToggleCanvas canvas(cap);
      const Status s = paintToggle(canvas, w, t);
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
      EXPECT_EQ(canvas.commands().size(), cap);
    }
  }
}

TEST(TogglePainter, HostileFramesAndValuesPaintOrFailByName) {
  // 3e38 is finite, but adding an extent of the same size or doubling it for the scale overflows a
  // float to infinity, so the painters meet infinities from finite input as well.
  const float odd[] = {kToggleNaN, kToggleInf, -kToggleInf, 3e38f, -3e38f, 0, -5};
  for (int scale = 0; scale < 2; ++scale) {
    DesignTokens t = toggleTokens();
    t.backingScaleValid = static_cast<uint8_t>(scale);
    t.backingScale = 2;
    for (WidgetKind kind : {WidgetKind::switch_, WidgetKind::checkbox, WidgetKind::radio}) {
      for (float a : odd) {
        for (float b : odd) {
          // One number serves as x, width and radius, the other as y, height and value, which
          // covers all 49 pairs for each kind and scale.
          Widget w = toggleOf(kind, Rect{a, b, a, b});
          w.value = b;
          w.text = "Label";
          w.focused = 1;
          w.cornerRadius = a;
          ToggleCanvas canvas;
          const Status s = paintToggle(canvas, w, t);
          // Success is required for each combination, not just a named error; what was drawn is
          // not checked.
          EXPECT_TRUE(s.has_value()) << static_cast<int>(kind) << " " << a << " " << b;
          (void)wrc::toggleWidgetTrackRect(w, t);
        }
      }
    }
  }
}

}  // namespace vorlin::test::widget_render_toggles_tests
