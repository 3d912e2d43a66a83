// The slider, progress and segmented-control painters called directly with
// a painter's copy: the knob's place at 0, 1, NaN and in a narrow frame, the
// filled part cut from the snapped track, the disabled slider with and
// without its own colours, progress at 0, 0.999 and 1, the underline under
// the tab style (absent, full width, capped by a long label, with an icon),
// the classic radius and zero-width border, label colours by state, a full
// writer, and hostile frames and values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/draw/equality.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/text/metrics.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_values_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using VK = CanvasCommandKind;
namespace wrc = widget_render_controls;

// NaN fails every ordered comparison, so a plain clamp would not settle it. The cases below fix
// that the slider and progress painters read it as a value of 1.
constexpr float kValueNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kValueInf = std::numeric_limits<float>::infinity();

using ValueCanvas = vorlin::test::PaintCanvas;

// Compares channel by channel with a tolerance of 1e-6, far below the gaps between the slot greys.
// A NaN channel makes its comparison false, so such a colour matches nothing, not even itself.
bool valueSameColour(Color a, Color b) {
  return std::fabs(a.r - b.r) < 1e-6f && std::fabs(a.g - b.g) < 1e-6f && std::fabs(a.b - b.b) < 1e-6f &&
         std::fabs(a.a - b.a) < 1e-6f;
}

// Each palette slot a painter may pick gets its own grey, spelled after the slot number (slot 4 is
// 0.44, slot 24 is 0.24). A matching colour therefore shows which slot was read, so two slots must
// not share a value.
constexpr Color kVSlot1{0.11f, 0.11f, 0.11f, 1};
constexpr Color kVSlot2{0.22f, 0.22f, 0.22f, 1};
constexpr Color kVSlot4{0.44f, 0.44f, 0.44f, 1};
constexpr Color kVSlot5{0.55f, 0.55f, 0.55f, 1};
constexpr Color kVSlot13{0.13f, 0.13f, 0.13f, 1};
constexpr Color kVSlot14{0.14f, 0.14f, 0.14f, 1};
constexpr Color kVSlot24{0.24f, 0.24f, 0.24f, 1};

// The baseline for the tests. It starts from the standard theme and pins whatever would change the
// expected numbers: pixel snapping is off, the per-control token sets are emptied so no override
// applies, and density is regular. Tests that need an override or snapping set it on their own
// copy.
DesignTokens valueTokens() {
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;
  t.sliderTokens = {};
  t.progressTokens = {};
  t.segmentedTokens = {};
  t.tabListTokens = {};
  // With no measurer set, the painter's label widths can be compared with measureTextWidthForFont
  // called with nullptr, as the underline and icon layout tests do.
  t.measurer = nullptr;
  t.density = tokens::Density::regular;
  // An opaque colour faded by this comes out at alpha 0.5, the number the disabled-slider table
  // expects.
  t.disabledAlpha = 0.5f;
  t.colors.slots[1] = kVSlot1;
  t.colors.slots[2] = kVSlot2;
  t.colors.slots[4] = kVSlot4;
  t.colors.slots[5] = kVSlot5;
  t.colors.slots[13] = kVSlot13;
  t.colors.slots[14] = kVSlot14;
  t.colors.slots[24] = kVSlot24;
  return t;
}

// The default id 5 fixes the command ids: they are the widget id times 16 plus a slot number, so
// slot 1 is 81 and slot 5 is 85.
Widget valueOf(WidgetKind kind, Rect frame, float value = 0, uint64_t id = 5) {
  Widget w = ofKind(kind);
  w.id = id;
  w.frame = frame;
  w.value = value;
  return w;
}

// Calls the painter directly for the widget's kind. Any kind other than slider and progress falls
// to the segmented control, so a test for a further control needs its own case here.
Status paintValue(ValueCanvas& canvas, const Widget& w, const DesignTokens& t) {
  switch (w.kind) {
    case WidgetKind::slider:
      return wrc::emitSliderWidget(*canvas.writer, w, t);
    case WidgetKind::progress:
      return wrc::emitProgressWidget(*canvas.writer, w, t);
    default:
      return wrc::emitSegmentedControlWidget(*canvas.writer, w, t);
  }
}

// --- Slider.

struct KnobCase {
  const char* name;
  Rect frame;
  float value;
  Rect want;
};

// The knob is 12 by 12 and stays inside the frame: with x 10 and width 200 its left edge runs from
// 10 to 10 + 200 - 12 = 198, and value 0.5 lands midway at 104. Vertically it is centred, (28 -
// 12) / 2 = 8. A frame smaller than the knob shrinks it: at width 8 there is no travel left, so x
// stays 10 whatever the value.
TEST(ValuePainter, SliderKnobFollowsTheValueInsideTheFrame) {
  const KnobCase cases[] = {
      {"zero sits flush left", {10, 0, 200, 28}, 0, {10, 8, 12, 12}},
      {"half centres", {10, 0, 200, 28}, 0.5f, {104, 8, 12, 12}},
      {"one sits flush right", {10, 0, 200, 28}, 1, {198, 8, 12, 12}},
      {"NaN is full", {10, 0, 200, 28}, kValueNaN, {198, 8, 12, 12}},
      {"past one clamps", {10, 0, 200, 28}, 7, {198, 8, 12, 12}},
      {"below zero clamps", {10, 0, 200, 28}, -3, {10, 8, 12, 12}},
      {"narrow frame keeps x", {10, 0, 8, 28}, 0.7f, {10, 8, 8, 12}},
      {"short frame caps height", {0, 0, 100, 6}, 0.5f, {44, 0, 12, 6}},
  };
  const DesignTokens t = valueTokens();
  for (const KnobCase& c : cases) {
    const Widget w = valueOf(WidgetKind::slider, c.frame, c.value);
    EXPECT_TRUE(rectNear(wrc::sliderWidgetKnobRect(w, t), c.want)) << c.name;
  }
}

// Command ids belong to parts, not to positions in the list. At value 0 the filled part (82) is
// left out and the knob, border and focus ring keep 83, 84 and 85.
TEST(ValuePainter, SliderAtZeroHasNoFilledPartAndAtNaNAFullOne) {
  const DesignTokens t = valueTokens();
  Widget w = valueOf(WidgetKind::slider, Rect{10, 0, 200, 28}, 0);
  w.focused = 1;
  ValueCanvas zero;
  ASSERT_TRUE(paintValue(zero, w, t).has_value());
  EXPECT_EQ(zero.kinds(),
            (std::vector<VK>{VK::fill_rounded_rect, VK::fill_rounded_rect, VK::stroke_rect, VK::stroke_rect}));
  EXPECT_EQ(zero.ids(), (std::vector<uint64_t>{81, 83, 84, 85}));
  // Index 1 is the knob here, because the missing filled part moves everything after the track up
  // by one.
  EXPECT_FLOAT_EQ(zero.at(1).fillRoundedRect.rect.x, 10);

  // The same widget again with focus dropped, so id 85 goes away, while the value NaN brings the
  // filled part (82) in.
  w.value = kValueNaN;
  w.focused = 0;
  ValueCanvas full;
  ASSERT_TRUE(paintValue(full, w, t).has_value());
  EXPECT_EQ(full.ids(), (std::vector<uint64_t>{81, 82, 83, 84}));
  const Rect track = full.at(0).fillRoundedRect.rect;
  // The track is 4 high and centred in the 28 high frame: (28 - 4) / 2 = 12.
  EXPECT_TRUE(rectNear(track, Rect{10, 12, 200, 4}));
  EXPECT_TRUE(rectNear(full.at(1).fillRoundedRect.rect, track));
  // Half the track's height of 4 rounds its ends fully. The knob follows the same rule further
  // down, 12 / 2 = 6.
  EXPECT_FLOAT_EQ(full.at(0).fillRoundedRect.radii.topLeft, 2);
  EXPECT_FLOAT_EQ(full.at(1).fillRoundedRect.radii.bottomLeft, 2);
  EXPECT_TRUE(valueSameColour(full.at(0).fillRoundedRect.paint.solid, kVSlot2));
  EXPECT_TRUE(valueSameColour(full.at(1).fillRoundedRect.paint.solid, kVSlot14));
  EXPECT_TRUE(valueSameColour(full.at(2).fillRoundedRect.paint.solid, Color{1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(full.at(2).fillRoundedRect.radii.topLeft, 6);
  EXPECT_TRUE(valueSameColour(full.at(3).strokeRect.stroke.paint.solid, kVSlot24));
}

// The filled part takes x, y and height from the track after snapping, not from the raw frame. If
// it were snapped on its own from 10.2, its edges could part from the track's by a device pixel.
TEST(ValuePainter, SliderFilledPartIsCutFromTheSnappedTrack) {
  DesignTokens t = valueTokens();
  // Snapping needs both the valid flag and a scale. At scale 2 positions fall on half units: 10.2
  // becomes 20.4 device pixels, rounds to 20 and comes back as 10.
  t.backingScaleValid = 1;
  t.backingScale = 2;
  const Widget w = valueOf(WidgetKind::slider, Rect{10.2f, 0.1f, 101, 28}, 0.3f);
  ValueCanvas canvas;
  ASSERT_TRUE(paintValue(canvas, w, t).has_value());
  const Rect track = canvas.at(0).fillRoundedRect.rect;
  const Rect filled = canvas.at(1).fillRoundedRect.rect;
  EXPECT_FLOAT_EQ(track.x, 10);
  EXPECT_FLOAT_EQ(filled.x, track.x);
  EXPECT_FLOAT_EQ(filled.y, track.y);
  EXPECT_FLOAT_EQ(filled.height, track.height);
  // Only the width is rounded again. On a track 101 wide, 0.3 gives 30.3, which is 60.6 device
  // pixels, rounded to 61 and so 30.5.
  EXPECT_FLOAT_EQ(filled.width, std::round(0.3f * track.width * 2) / 2);
  EXPECT_FLOAT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, track.height * 0.5f);
}

// One row of the disabled table: which of the two disabled colours the tokens supply, then the
// expected alpha or colour of the track, filled part, knob and border.
struct DisabledSliderCase {
  const char* name;
  bool fillDisabled;
  bool textDisabled;
  float trackAlpha;
  Color filled;
  Color knob;
  float borderAlpha;
};

// Setting either disabled colour stops the fade of the track, knob and border, since the control
// then has a disabled look of its own. The filled part is the exception: with only textDisabled
// set it still fades to alpha 0.5, because no disabled fill replaces its normal colour.
TEST(ValuePainter, DisabledSliderFadesOnlyWithoutItsOwnDisabledColours) {
  constexpr Color kFillDisabled{0.6f, 0.3f, 0.3f, 1};
  constexpr Color kTextDisabled{0.3f, 0.6f, 0.3f, 1};
  const DisabledSliderCase cases[] = {
      {"plain tokens fade", false, false, 0.5f, {kVSlot14.r, kVSlot14.g, kVSlot14.b, 0.5f}, {1, 1, 1, 0.5f}, 0.5f},
      {"own fill", true, false, 1, kFillDisabled, {1, 1, 1, 1}, 1},
      {"own knob", false, true, 1, {kVSlot14.r, kVSlot14.g, kVSlot14.b, 0.5f}, kTextDisabled, 1},
      {"both", true, true, 1, kFillDisabled, kTextDisabled, 1},
  };
  for (const DisabledSliderCase& c : cases) {
    // Fresh tokens for each row, so a disabled colour set for one case cannot leak into the next.
    DesignTokens t = valueTokens();
    if (c.fillDisabled) t.sliderTokens.fillDisabled = kFillDisabled;
    if (c.textDisabled) t.sliderTokens.textDisabled = kTextDisabled;
    Widget w = valueOf(WidgetKind::slider, Rect{0, 0, 100, 20}, 0.5f);
    w.disabled = 1;
    ValueCanvas canvas;
    ASSERT_TRUE(paintValue(canvas, w, t).has_value());
    // Track, filled part, knob and border, in that order. The indices below rely on this count,
    // which holds because the value is above 0 and the slider has no focus ring.
    ASSERT_EQ(canvas.commands().size(), 4u) << c.name;
    EXPECT_FLOAT_EQ(canvas.at(0).fillRoundedRect.paint.solid.a, c.trackAlpha) << c.name;
    EXPECT_TRUE(valueSameColour(canvas.at(1).fillRoundedRect.paint.solid, c.filled)) << c.name;
    EXPECT_TRUE(valueSameColour(canvas.at(2).fillRoundedRect.paint.solid, c.knob)) << c.name;
    EXPECT_FLOAT_EQ(canvas.at(3).strokeRect.stroke.paint.solid.a, c.borderAlpha) << c.name;
  }
  // The widget's own border colour replaces the faded one unfaded.
  DesignTokens t = valueTokens();
  Widget w = valueOf(WidgetKind::slider, Rect{0, 0, 100, 20}, 0.5f);
  w.disabled = 1;
  // With plain tokens the border would come out at alpha 0.5, as in the first row above. The
  // widget's colour keeps its alpha of 1.
  w.borderColor = Color{0, 0, 1, 1};
  ValueCanvas canvas;
  ASSERT_TRUE(paintValue(canvas, w, t).has_value());
  EXPECT_TRUE(valueSameColour(canvas.at(3).strokeRect.stroke.paint.solid, Color{0, 0, 1, 1}));
}

// A zero border width still writes the stroke command, so the number and order of commands do not
// depend on the width.
TEST(ValuePainter, SliderKnobBorderIsWrittenAtWidthZeroAndRadiiFollowTheStep) {
  DesignTokens t = valueTokens();
  t.sliderTokens.borderWidth = 0;
  t.sliderTokens.radius = 5;
  Widget w = valueOf(WidgetKind::slider, Rect{0, 0, 100, 20}, 0.5f);
  // Size 2 is the large step and adds 2 to the token radius: 5 + 2 = 7.
  w.size = 2;
  ValueCanvas canvas;
  ASSERT_TRUE(paintValue(canvas, w, t).has_value());
  ASSERT_EQ(canvas.at(3).kind(), VK::stroke_rect);
  EXPECT_FLOAT_EQ(canvas.at(3).strokeRect.stroke.width, 0);
  EXPECT_FLOAT_EQ(canvas.at(2).fillRoundedRect.radii.topLeft, 7);
  // The widget's own radius beats the token and is not stepped: size is still 2, yet the result is
  // 1 and not 3.
  w.cornerRadius = 1;
  ValueCanvas own;
  ASSERT_TRUE(paintValue(own, w, t).has_value());
  EXPECT_FLOAT_EQ(own.at(2).fillRoundedRect.radii.topLeft, 1);
}

// --- Progress.

struct ProgressCase {
  // One row: the value, the ids expected in painting order (81 track, 82 filled part), and the
  // filled width, which is compared only when 82 was written.
  float value;
  std::vector<uint64_t> ids;
  float filledWidth;
};

// The track is dropped only when the filled part covers it completely. At 0.999 the fill is 200 *
// 0.999 = 199.8 wide, so the track must still show behind it; at 1 only the fill is written. NaN
// and infinity count as 1, and -1 counts as 0.
TEST(ValuePainter, ProgressWritesTrackBelowOneAndFilledPartAboveZero) {
  const ProgressCase cases[] = {{0, {81}, 0},          {0.4f, {81, 82}, 80},   {0.999f, {81, 82}, 199.8f},
                                {1, {82}, 200},        {kValueNaN, {82}, 200}, {-1, {81}, 0},
                                {kValueInf, {82}, 200}};
  const DesignTokens t = valueTokens();
  for (const ProgressCase& c : cases) {
    const Widget w = valueOf(WidgetKind::progress, Rect{0, 10, 200, 6}, c.value);
    ValueCanvas canvas;
    ASSERT_TRUE(paintValue(canvas, w, t).has_value());
    EXPECT_EQ(canvas.ids(), c.ids) << c.value;
    // The filled part is painted over the track, so when it exists it is the last command;
    // otherwise the last command is the track.
    const CanvasCommand& last = canvas.commands().back();
    if (last.objectId() == 82) {
      EXPECT_NEAR(last.fillRoundedRect.rect.width, c.filledWidth, 1e-3f) << c.value;
      EXPECT_TRUE(valueSameColour(last.fillRoundedRect.paint.solid, kVSlot14));
    } else {
      EXPECT_TRUE(valueSameColour(last.fillRoundedRect.paint.solid, kVSlot2));
    }
    // min(tooltip radius 8, half the height 3).
    EXPECT_FLOAT_EQ(last.fillRoundedRect.radii.topLeft, 3);
  }
}

// The radius starts from the progress token, or from the tooltip radius when there is no token;
// the small step takes off 2 and the large step adds 2, so token 1 at size 2 gives 3. The widget's
// own radius skips the step but is floored at 0. A NaN tooltip radius leaves half the height, 40 /
// 2 = 20.
TEST(ValuePainter, ProgressRadiusRules) {
  DesignTokens t = valueTokens();
  // Value 0.5 makes both track and filled part appear, so indices 0 and 1 both exist. A height of
  // 40 puts the half-height limit at 20, out of the way of the other radii.
  Widget w = valueOf(WidgetKind::progress, Rect{0, 0, 200, 40}, 0.5f);
  const struct {
    const char* name;
    uint8_t size;
    std::optional<float> own;
    std::optional<float> token;
    float tooltip;
    float want;
  } cases[] = {
      {"tooltip radius caps", 0, {}, {}, 8, 8},
      {"small step", 1, {}, {}, 8, 6},
      {"large step", 2, {}, {}, 8, 10},
      {"token radius", 2, {}, 1, 8, 3},
      {"own radius unchanged", 1, 5, {}, 8, 5},
      {"own negative", 0, -4, {}, 8, 0},
      {"NaN tooltip radius", 0, {}, {}, kValueNaN, 20},
  };
  for (const auto& c : cases) {
    // The widget and the tokens are shared by all rows, so each row sets all four inputs, empty
    // optionals included. Skipping one would carry over the previous row's value.
    w.size = c.size;
    w.cornerRadius = c.own;
    t.progressTokens.radius = c.token;
    t.tooltipRadius = c.tooltip;
    ValueCanvas canvas;
    ASSERT_TRUE(paintValue(canvas, w, t).has_value());
    EXPECT_FLOAT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, c.want) << c.name;
    EXPECT_FLOAT_EQ(canvas.at(1).fillRoundedRect.radii.bottomRight, c.want) << c.name;
  }
}

// --- Segmented control.

DesignTokens tabTokens() {
  // The tab look differs from the classic one by this switch alone, so differences between the two
  // in these tests come from the style.
  DesignTokens t = valueTokens();
  t.tabStyle = 1;
  return t;
}

// Repeats the painter's label size for tab items, with its floor of 8, so expected widths can be
// worked out here. It must change together with the painter's rule.
float tabTextSize(const DesignTokens& t) { return std::fmax(t.smallTextSize + t.segmentTextDelta, 8.0f); }

// The underline belongs to the tab style and needs a frame with an area. No value is returned when
// either extent is zero, and negative zero counts as zero.
TEST(ValuePainter, UnderlineIsAbsentWithTheTabStyleOffOrAnEmptyFrame) {
  const DesignTokens classic = valueTokens();
  const DesignTokens tab = tabTokens();
  Widget w = valueOf(WidgetKind::segmented_control, Rect{0, 0, 80, 30}, 1);
  w.text = "Day";
  EXPECT_FALSE(wrc::segmentedControlUnderlineRect(w, classic).has_value());
  EXPECT_TRUE(wrc::segmentedControlUnderlineRect(w, tab).has_value());
  for (Rect empty : {Rect{0, 0, 0, 30}, Rect{0, 0, 80, 0}, Rect{5, 5, -0.0f, 3}}) {
    w.frame = empty;
    EXPECT_FALSE(wrc::segmentedControlUnderlineRect(w, tab).has_value());
  }
  // Painting a classic selected item writes no fill_rect underline.
  w.frame = Rect{0, 0, 80, 30};
  // This item is selected, so it does have a background, but the classic look writes that as a
  // rounded rectangle. A plain fill_rect can therefore only be an underline.
  ValueCanvas canvas;
  ASSERT_TRUE(paintValue(canvas, w, classic).has_value());
  for (VK k : canvas.kinds()) EXPECT_NE(k, VK::fill_rect);
}

// The underline sits on the item's bottom edge, 20 + 30 = 50, and is as wide as the content plus
// padding on both sides, never wider than the item. The literal 48 and 2 below rest on the theme's
// tabUnderlineWidth being 2 at regular density.
TEST(ValuePainter, UnderlineSpansTheContentCappedByTheItem) {
  const DesignTokens t = tabTokens();
  const float z = tabTextSize(t);
  // Negative padding counts as 0, so it cannot make the underline narrower than the label.
  const float p = std::fmax(t.segmentPaddingX, 0.0f);
  Widget w = valueOf(WidgetKind::segmented_control, Rect{10, 20, 120, 30}, 1);

  // No text, no icon: the whole width.
  const auto bare = wrc::segmentedControlUnderlineRect(w, t);
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(rectNear(*bare, Rect{10, 50 - t.tabUnderlineWidth, 120, t.tabUnderlineWidth}));

  // A short label: centred, its width plus the padding on both sides.
  w.text = "Day";
  const float lw = text_metrics::measureTextWidthForFont(nullptr, t.font, "Day", z);
  const auto label = wrc::segmentedControlUnderlineRect(w, t);
  ASSERT_TRUE(label.has_value());
  // The expected width. What remains of the item's 120 is split evenly, which gives the left edge
  // 10 + (120 - g) / 2.
  const float g = lw + 2 * p;
  EXPECT_TRUE(rectNear(*label, Rect{10 + (120 - g) * 0.5f, 48, g, 2}));

  // With an icon: the icon and the gap join the content.
  w.icon = "settings";
  const auto iconed = wrc::segmentedControlUnderlineRect(w, t);
  ASSERT_TRUE(iconed.has_value());
  // The icon is a square whose side is iconSizeExtra plus the text size, so the icon's share of
  // the width grows with the label's size.
  EXPECT_NEAR(iconed->width, lw + t.iconSizeExtra + z + t.iconGap + 2 * p, 1e-3f);

  // A long label: capped at the item's width.
  w.icon = {};
  // Two hundred wide letters measure far more than 120, so the cap decides the width and the
  // underline starts at the item's own left edge.
  const std::string long_(200, 'W');
  w.text = long_;
  const auto capped = wrc::segmentedControlUnderlineRect(w, t);
  ASSERT_TRUE(capped.has_value());
  EXPECT_TRUE(rectNear(*capped, Rect{10, 48, 120, 2}));

  // Thickness follows density and step, and never exceeds the height.
  w.frame = Rect{0, 0, 120, 1};
  // The thickness would be 2, but the item is only 1 high.
  EXPECT_FLOAT_EQ(wrc::segmentedControlUnderlineRect(w, t)->height, 1);
  w.frame = Rect{0, 0, 120, 30};
  w.size = 2;
  // The large step thickens the underline from 2 to 2.25, and without snapping the fraction is
  // kept.
  EXPECT_FLOAT_EQ(wrc::segmentedControlUnderlineRect(w, t)->height, 2.25f);
  // A frame given with negative extents is normalised first.
  w.size = 0;
  w.text = {};
  // The origin is the far corner here: 130 - 120 = 10 and 30 - 30 = 0 give the frame 10, 0, 120,
  // 30, whose underline starts at 30 - 2 = 28.
  w.frame = Rect{130, 30, -120, -30};
  EXPECT_TRUE(rectNear(*wrc::segmentedControlUnderlineRect(w, t), Rect{10, 28, 120, 2}));
}

// The selected item lies inside the track, so its radius is the track's radius less 3, floored at
// 0. The track's radius is its token or the surface radius, with 2 taken off for the small step
// and 2 added for the large one: 10 - 2 - 3 = 5 and 10 + 2 - 3 = 9. A token of 2 would give -1 and
// ends at 0.
TEST(ValuePainter, ClassicSelectedItemHasTheInnerRadiusAndAZeroWidthBorder) {
  DesignTokens t = valueTokens();
  t.segmentedTokens.borderWidth = 0;
  const struct {
    const char* name;
    uint8_t size;
    std::optional<float> trackRadius;
    float surface;
    float want;
  } cases[] = {{"surface radius", 0, {}, 10, 7}, {"track token", 0, 6, 10, 3}, {"small step", 1, {}, 10, 5},
               {"large step", 2, {}, 10, 9},     {"floored", 0, 2, 10, 0},     {"small floored", 1, {}, 3, 0}};
  for (const auto& c : cases) {
    t.tabListTokens.radius = c.trackRadius;
    t.surfaceRadius = c.surface;
    Widget w = valueOf(WidgetKind::segmented_control, Rect{0, 0, 80, 30}, 1);
    w.size = c.size;
    w.text = "Week";
    ValueCanvas canvas;
    ASSERT_TRUE(paintValue(canvas, w, t).has_value());
    // Background, border, label. The order is also the stacking order, and the border is written
    // even though its width is 0.
    ASSERT_EQ(canvas.kinds(), (std::vector<VK>{VK::fill_rounded_rect, VK::stroke_rect, VK::draw_text})) << c.name;
    EXPECT_FLOAT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, c.want) << c.name;
    EXPECT_FLOAT_EQ(canvas.at(1).strokeRect.stroke.width, 0) << c.name;
    EXPECT_TRUE(valueSameColour(canvas.at(0).fillRoundedRect.paint.solid, kVSlot1));
    EXPECT_TRUE(valueSameColour(canvas.at(1).strokeRect.stroke.paint.solid, kVSlot13));
    EXPECT_TRUE(valueSameColour(canvas.at(2).drawText.color, kVSlot4));
  }
}

// The classic look ignores the icon, and an unselected item has neither background nor border, so
// the label is the only command. It still uses slot 3, id 83, because slots are fixed per part.
TEST(ValuePainter, ClassicItemWithAnIconDrawsOnlyItsCentredLabel) {
  const DesignTokens t = valueTokens();
  Widget w = valueOf(WidgetKind::segmented_control, Rect{10, 0, 80, 30}, 0);
  w.text = "Week";
  w.icon = "settings";
  ValueCanvas canvas;
  ASSERT_TRUE(paintValue(canvas, w, t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<VK>{VK::draw_text}));
  const commands::DrawText& text = canvas.at(0).drawText;
  const float p = t.spacing[2];
  EXPECT_EQ(text.objectId, 5u * 16 + 3);
  EXPECT_EQ(text.layout.align, commands::TextAlign::center);
  // Centring is left to the text layout: the origin is only the left padding, and maxWidth is the
  // frame less the padding on both sides.
  EXPECT_FLOAT_EQ(text.origin.x, 10 + p);
  EXPECT_FLOAT_EQ(text.layout.maxWidth, 80 - 2 * p);
  EXPECT_FLOAT_EQ(text.size, t.smallTextSize);
  EXPECT_TRUE(valueSameColour(text.color, kVSlot5));
}

struct SegmentLabelCase {
  const char* name;
  bool tab;
  bool selected;
  bool hovered;
  bool disabled;
  Color want;
};

// In the classic look the label is emphasised (slot 4) only when selected and not disabled, and
// hover has no effect. In the tab look a selected label stays emphasised even when disabled, and
// hover emphasises an unselected one unless it is disabled. All other combinations in the table
// use the muted slot 5.
TEST(ValuePainter, SegmentLabelColourByLookAndState) {
  const SegmentLabelCase cases[] = {
      {"classic selected", false, true, false, false, kVSlot4},
      {"classic selected disabled", false, true, false, true, kVSlot5},
      {"classic hovered stays muted", false, false, true, false, kVSlot5},
      {"tab hovered lights up", true, false, true, false, kVSlot4},
      {"tab hovered disabled stays muted", true, false, true, true, kVSlot5},
      {"tab selected disabled keeps emphasis", true, true, false, true, kVSlot4},
      {"tab plain", true, false, false, false, kVSlot5},
  };
  for (const SegmentLabelCase& c : cases) {
    const DesignTokens t = c.tab ? tabTokens() : valueTokens();
    Widget w = valueOf(WidgetKind::segmented_control, Rect{0, 0, 80, 30}, c.selected ? 1.0f : 0.0f);
    w.text = "Tab";
    w.hovered = c.hovered ? 1 : 0;
    w.disabled = c.disabled ? 1 : 0;
    ValueCanvas canvas;
    ASSERT_TRUE(paintValue(canvas, w, t).has_value());
    // The label is painted last in both looks, so the last command is the label whatever came
    // before it.
    EXPECT_TRUE(valueSameColour(canvas.commands().back().drawText.color, c.want)) << c.name;
  }
}

// The painting order of a full tab item is background, underline, focus ring, icon, label. The
// indices below follow that order, with the icon taking as many commands as its shape needs.
TEST(ValuePainter, TabItemWithIconAndTextLaysThemOutSideBySide) {
  DesignTokens t = tabTokens();
  t.segmentedTokens.fill = Color{0.1f, 0.2f, 0.3f, 1};
  t.segmentedTokens.fillHovered = Color{0.3f, 0.2f, 0.1f, 1};
  Widget w = valueOf(WidgetKind::segmented_control, Rect{0, 0, 120, 30}, 1);
  w.text = "Gear";
  w.icon = "settings";
  w.hovered = 1;
  w.focused = 1;
  ValueCanvas canvas;
  ASSERT_TRUE(paintValue(canvas, w, t).has_value());
  const std::vector<VK> kinds = canvas.kinds();
  ASSERT_GE(kinds.size(), 5u);
  EXPECT_EQ(kinds[0], VK::fill_rounded_rect);
  // Both fill tokens are set, and the hovered one wins because the item is hovered.
  EXPECT_TRUE(valueSameColour(canvas.at(0).fillRoundedRect.paint.solid, *t.segmentedTokens.fillHovered));
  EXPECT_FLOAT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, 0);
  EXPECT_EQ(kinds[1], VK::fill_rect);
  EXPECT_EQ(canvas.at(1).fillRect.objectId, 5u * 16 + 2);
  EXPECT_TRUE(valueSameColour(canvas.at(1).fillRect.paint.solid, kVSlot4));
  EXPECT_TRUE(rectNear(canvas.at(1).fillRect.rect, *wrc::segmentedControlUnderlineRect(w, t)));
  EXPECT_EQ(kinds[2], VK::stroke_rect);
  EXPECT_EQ(canvas.at(2).objectId(), 5u * 16 + 4);
  EXPECT_EQ(kinds.back(), VK::draw_text);
  const commands::DrawText& text = canvas.commands().back().drawText;
  EXPECT_EQ(text.layout.align, commands::TextAlign::start);
  const float z = tabTextSize(t);
  const float m = t.iconSizeExtra + z;
  const float p = t.segmentPaddingX;
  const float lw = text_metrics::measureTextWidthForFont(nullptr, t.font, "Gear", z);
  const float content = m + t.iconGap + lw;
  // Icon, gap and label are centred as one block in the width left inside the padding. The label
  // then starts after the icon's side and the gap.
  const float x0 = p + (120 - 2 * p - content) * 0.5f;
  EXPECT_NEAR(text.origin.x, x0 + m + t.iconGap, 1e-3f);
  // Between ring and label: the icon from slot 5, in the emphasised colour.
  ValueCanvas icon;
  // The same icon is painted alone on a second canvas at the expected place and colour, so the
  // comparison covers its commands in full without listing them.
  ASSERT_TRUE(
      wrc::emitVectorIcon(*icon.writer, 5, 5, Rect{x0, (30 - m) * 0.5f, m, m}, kVSlot4, *icons::resolve("settings"))
          .has_value());
  // The four others are background, underline, ring and label. The icon's commands start at index
  // 3, after the first three.
  ASSERT_EQ(kinds.size(), 4 + icon.commands().size());
  for (size_t i = 0; i < icon.commands().size(); ++i) {
    EXPECT_TRUE(equality::commandsEqual(canvas.at(3 + i), icon.at(i))) << i;
  }
}

// An unknown icon name is not an error: the item paints the placeholder from icons::missing. Being
// unselected and unfocused, it has no underline or ring, so the icon's commands are all there is.
TEST(ValuePainter, TabItemWithOnlyAnIconCentresIt) {
  const DesignTokens t = tabTokens();
  Widget w = valueOf(WidgetKind::segmented_control, Rect{0, 0, 60, 30}, 0);
  w.icon = "no-such-icon";
  ValueCanvas canvas;
  ASSERT_TRUE(paintValue(canvas, w, t).has_value());
  ASSERT_FALSE(canvas.commands().empty());
  for (VK k : canvas.kinds()) EXPECT_NE(k, VK::draw_text);
  ValueCanvas missing;
  const float m = t.iconSizeExtra + tabTextSize(t);
  ASSERT_TRUE(wrc::emitVectorIcon(*missing.writer, 5, 5, Rect{(60 - m) * 0.5f, (30 - m) * 0.5f, m, m}, kVSlot5,
                                  icons::missing())
                  .has_value());
  EXPECT_EQ(canvas.kinds(), missing.kinds());
}

// A painter that runs out of room returns DisplayListFull and leaves the commands already written
// in place. Nothing is rolled back, so a caller that gets the error holds a partly painted widget.
TEST(ValuePainter, FullWriterStopsAtTheFirstCommandThatDoesNotFit) {
  const DesignTokens classic = valueTokens();
  const DesignTokens tab = tabTokens();
  // The vector keeps pointers to the two token sets above, which must outlive it.
  std::vector<std::pair<Widget, const DesignTokens*>> all;
  Widget slider = valueOf(WidgetKind::slider, Rect{0, 0, 100, 20}, 0.5f);
  slider.focused = 1;
  all.emplace_back(slider, &classic);
  all.emplace_back(valueOf(WidgetKind::progress, Rect{0, 0, 100, 6}, 0.5f), &classic);
  Widget segment = valueOf(WidgetKind::segmented_control, Rect{0, 0, 100, 30}, 1);
  segment.text = "Tab";
  segment.icon = "settings";
  segment.focused = 1;
  all.emplace_back(segment, &classic);
  all.emplace_back(segment, &tab);
  for (const auto& [w, t] : all) {
    ValueCanvas whole;
    ASSERT_TRUE(paintValue(whole, w, *t).has_value());
    // Tries each capacity below the full count. The focused slider writes five commands, so it is
    // cut at 0 to 4; at 5 it would fit.
    for (size_t cap = 0; cap < whole.commands().size(); ++cap) {
      ValueCanvas canvas(cap);
      const Status s = paintValue(canvas, w, *t);
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
      EXPECT_EQ(canvas.commands().size(), cap);
    }
  }
}

// Every pairing of the odd numbers must paint successfully in all three painters, and the two
// rectangle helpers must return for them too; their results are not checked. 3e38 is still a
// finite float, but x plus width is then 6e38 and overflows to infinity.
TEST(ValuePainter, HostileFramesAndValuesPaintOrFailByName) {
  const float odd[] = {kValueNaN, kValueInf, -kValueInf, 3e38f, -3e38f, 0, -5};
  // The loop counter holds two switches: bit 0 selects the tab style and bit 1 turns on snapping,
  // so 0 to 3 covers all four combinations.
  for (int look = 0; look < 4; ++look) {
    DesignTokens t = (look & 1) ? tabTokens() : valueTokens();
    t.backingScaleValid = static_cast<uint8_t>(look >> 1);
    t.backingScale = 2;
    for (WidgetKind kind : {WidgetKind::slider, WidgetKind::progress, WidgetKind::segmented_control}) {
      for (float a : odd) {
        for (float b : odd) {
          // Each number serves twice, a as x and width and b as y and height, with b also used as
          // the value. Position and size therefore go bad together.
          Widget w = valueOf(kind, Rect{a, b, a, b}, b);
          w.text = "Label";
          w.icon = (look & 1) ? "settings" : "";
          w.focused = 1;
          w.cornerRadius = a;
          w.selected = 1;
          ValueCanvas canvas;
          const Status s = paintValue(canvas, w, t);
          EXPECT_TRUE(s.has_value()) << static_cast<int>(kind) << " " << a << " " << b;
          (void)wrc::sliderWidgetKnobRect(w, t);
          (void)wrc::segmentedControlUnderlineRect(w, t);
        }
      }
    }
  }
}

}  // namespace vorlin::test::widget_render_values_tests
