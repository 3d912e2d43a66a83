// The button, search field and input group painters, called directly in a
// widget's own paint state: which commands each writes and in which order, the
// corners and hidden edge of joined segments, border colours and widths by
// variant and state, where icons and labels land, the search field's slot
// order and reserves, and a full writer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/draw/equality.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "vorlin/widget/widget_text_input.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_buttons_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::CornerRadii;
using commands::Rect;
using BK = CanvasCommandKind;

using ButtonCanvas = vorlin::test::PaintCanvas;

// Starts from ofKind's widget for the kind and overwrites only the id and frame, so everything
// else keeps that helper's defaults. The id matters to the checks: the expected object ids are the
// widget id times 16 plus a slot number, so id 7 gives 113 for slot 1 and 114 for slot 2.
Widget buttonOf(WidgetKind kind, uint64_t id, Rect frame) {
  Widget w = ofKind(kind);
  w.id = id;
  w.frame = frame;
  return w;
}

// Compares channels exactly, with no tolerance. An expected colour that involves arithmetic must
// therefore be computed with the same float steps as the painter, as the border test does when it
// scales and clamps alpha.
bool buttonSameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
// Also exact, corner by corner, so a rounding that lands on the wrong side of a joined segment
// fails even when the set of radii is the same.
bool buttonSameRadii(CornerRadii a, CornerRadii b) {
  return a.topLeft == b.topLeft && a.topRight == b.topRight && a.bottomRight == b.bottomRight &&
         a.bottomLeft == b.bottomLeft;
}

// Tokens without snapping, so that geometry can be compared exactly.
DesignTokens buttonTokens() {
  DesignTokens t = tokens::standardTheme();
  // With the scale marked invalid, positions stay as the layout arithmetic gives them. The one
  // test that wants snapping builds its own tokens with the flag set.
  t.backingScaleValid = 0;
  return t;
}

// The commands emitVectorIcon writes for `icon` in `rect`.
std::vector<CanvasCommand> iconCommands(uint64_t id, uint64_t slot, Rect rect, Color colour,
                                        const icons::VectorIcon& icon) {
  // The icon is recorded on a canvas of its own, which gives a reference run to look for in the
  // widget's output. EXPECT is used because gtest's ASSERT macros return without a value and
  // cannot stand in a function that returns one.
  ButtonCanvas canvas;
  EXPECT_TRUE(widget_render_controls::emitVectorIcon(*canvas.writer, id, slot, rect, colour, icon).has_value());
  // The commands are copied out because the canvas is local and is destroyed on return.
  return {canvas.commands().begin(), canvas.commands().end()};
}

::testing::AssertionResult containsRun(std::span<const CanvasCommand> all, const std::vector<CanvasCommand>& run) {
  // An empty run would match at index 0 of any list, so a reference icon that wrote nothing has to
  // count as a failure instead of passing every check.
  if (run.empty()) return ::testing::AssertionFailure() << "empty icon run";
  // The bound is written as a sum because the sizes are unsigned: subtracting a longer run from a
  // shorter list would wrap to a huge number. With 5 commands and a run of 3, i takes 0, 1 and 2;
  // with a run longer than the list the loop never starts and the function reports failure.
  for (size_t i = 0; i + run.size() <= all.size(); ++i) {
    bool same = true;
    // The condition on same ends the comparison at the first differing command, and the outer loop
    // then tries the next start.
    for (size_t j = 0; j < run.size() && same; ++j) same = equality::commandsEqual(all[i + j], run[j]);
    if (same) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "icon commands not found in order";
}

// --- Buttons.

TEST(ButtonPainter, IconWithoutTextDrawsTheIconAndNoLabel) {
  // The icon box is a square of side m, the icon extra plus the control text size, centred in the
  // frame on both axes. No padding enters into it, since there is no label to share the width
  // with.
  const DesignTokens t = buttonTokens();
  Widget w = buttonOf(WidgetKind::button, 7, Rect{10, 20, 40, 30});
  w.icon = "search";
  ButtonCanvas canvas;
  ASSERT_TRUE(
      widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  // Must hold before the indexed reads below and before subspan(2), which is undefined on a list
  // shorter than two.
  ASSERT_GE(canvas.commands().size(), 4u);
  EXPECT_EQ(canvas.kinds()[0], BK::fill_rounded_rect);
  EXPECT_EQ(canvas.kinds()[1], BK::stroke_rect);
  // Slot 1 is the fill and slot 2 the border. Further down, slot 3 is the focus ring, slot 4 the
  // label and slot 5 the icon.
  EXPECT_EQ(canvas.at(0).fillRoundedRect.objectId, 7u * 16 + 1);
  EXPECT_EQ(canvas.at(1).strokeRect.objectId, 7u * 16 + 2);
  EXPECT_EQ(canvas.countOf(BK::draw_text), 0u);
  const float m = t.iconSizeExtra + t.controlTextSize;
  const Rect box{10 + (40 - m) * 0.5f, 20 + (30 - m) * 0.5f, m, m};
  const auto icon =
      iconCommands(7, 5, box, widget_render_style::buttonTextColorForWidget(w, vorlin::test::paintStateOf(w), t),
                   *icons::resolve("search"));
  EXPECT_TRUE(containsRun(canvas.commands().subspan(2), icon));
  // Two chrome commands plus the icon run account for the whole list, so nothing may come before,
  // between or after them.
  EXPECT_EQ(canvas.commands().size(), 2 + icon.size());
}

// One size step with the text size and the horizontal padding it should lead to, the padding
// already multiplied by the density factor.
struct LabelCase {
  uint8_t size;
  float wantSize;
  float wantPadding;
};

TEST(ButtonPainter, LabelWithoutIconIsWrittenEvenEmptyCentredWithTheStepsSizeAndPadding) {
  // The padding array is not indexed by the widget's size value. Size 1 takes entry 0 (6 × 1.125 =
  // 6.75), size 0 takes entry 1 (10 × 1.125 = 11.25) and size 2 takes entry 2 (14 × 1.125 =
  // 15.75). Text sizes go the same way: 14 - 1.5 = 12.5 for size 1 and 14 + 2 = 16 for size 2.
  // Size 3 has no padding, and the values 4 and 5 behave like size 0.
  DesignTokens t = buttonTokens();
  t.controlTextSize = 14;
  t.smallTextDelta = 1.5f;
  t.largeTextDelta = 2;
  t.buttonPaddingX[0] = 6;
  t.buttonPaddingX[1] = 10;
  t.buttonPaddingX[2] = 14;
  t.density = tokens::Density::comfortable;  // × 1.125
  const LabelCase cases[] = {
      {0, 14, 11.25f}, {1, 12.5f, 6.75f}, {2, 16, 15.75f}, {3, 14, 0}, {4, 14, 11.25f}, {5, 14, 11.25f},
  };
  // The empty string runs through the same expectations as a real label: without an icon the
  // button writes its draw_text command regardless, so the command count does not depend on the
  // text.
  for (const char* text : {"", "Save"}) {
    for (const LabelCase& c : cases) {
      Widget w = buttonOf(WidgetKind::button, 3, Rect{5, 6, 100, 40});
      w.size = c.size;
      w.text = text;
      // The value 1 is expected to reach the layout as clip, checked below.
      w.textOverflow = 1;
      ButtonCanvas canvas;
      ASSERT_TRUE(
          widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
      ASSERT_EQ(canvas.kinds(), (std::vector<BK>{BK::fill_rounded_rect, BK::stroke_rect, BK::draw_text}))
          << int(c.size);
      const commands::DrawText& d = canvas.at(2).drawText;
      EXPECT_EQ(d.objectId, 3u * 16 + 4);
      EXPECT_EQ(d.textView(), text);
      EXPECT_EQ(d.fontId, 3u) << "the built-in sans becomes the medium face";
      EXPECT_FLOAT_EQ(d.size, c.wantSize) << int(c.size);
      EXPECT_TRUE(d.hasLayout);
      // The command carries text and a layout but no glyph run.
      EXPECT_EQ(d.glyphCount, 0u);
      EXPECT_EQ(d.layout.align, commands::TextAlign::center);
      EXPECT_EQ(d.layout.wrap, commands::TextWrap::none);
      EXPECT_EQ(d.layout.overflow, commands::TextOverflow::clip);
      EXPECT_FLOAT_EQ(d.layout.lineHeight, 1.25f * c.wantSize);
      // Padding comes off both sides. For size 0 that leaves 100 - 22.5 = 77.5, starting at x = 5
      // + 11.25 = 16.25; the centring happens inside that width through the layout's align, not by
      // moving the origin.
      EXPECT_FLOAT_EQ(d.layout.maxWidth, 100 - 2 * c.wantPadding) << int(c.size);
      EXPECT_FLOAT_EQ(d.origin.x, 5 + c.wantPadding) << int(c.size);
      // The origin is a baseline: half the spare height plus one text size below the top. At size
      // 14 the line is 17.5 high, so the offset is 11.25 + 14 = 25.25 and y is 31.25. The outer
      // fmax is the floor of one text size for a frame shorter than its line, which a height of 40
      // never reaches here.
      EXPECT_FLOAT_EQ(d.origin.y, 6 + std::fmax((40 - 1.25f * c.wantSize) * 0.5f + c.wantSize, c.wantSize));
    }
  }
}

// At a backing scale of 2 the device grid has half-unit steps, so the fractional frame origin of
// 0.3 and 0.2 must not show through in the label's origin. Font 9 set in the tokens replaces the
// medium face that the label otherwise uses.
TEST(ButtonPainter, LabelOriginSnapsAndTheControlFontWins) {
  DesignTokens t = tokens::standardTheme();
  t.backingScale = 2;
  t.backingScaleValid = 1;
  t.controlFont = 9;
  Widget w = buttonOf(WidgetKind::button, 3, Rect{0.3f, 0.2f, 61, 27});
  w.text = "Go";
  ButtonCanvas canvas;
  ASSERT_TRUE(
      widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  const CanvasCommand* text = canvas.first(BK::draw_text);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->drawText.fontId, 9u);
  // A value lies on the half-unit grid exactly when its double is a whole number: 12.5 gives 25
  // and passes, 12.3 gives 24.6 and fails.
  for (float v : {text->drawText.origin.x, text->drawText.origin.y}) EXPECT_EQ(v * 2, std::round(v * 2)) << v;
}

// An unknown icon name neither fails the call nor drops the icon. A second button, alike except
// for a name that resolves, serves as the reference for the position, and the missing-icon drawing
// is then looked for in that same box.
TEST(ButtonPainter, UnresolvedIconDrawsTheMissingIconLaidOutLikeAnyOther) {
  const DesignTokens t = buttonTokens();
  const float m = t.iconSizeExtra + t.controlTextSize;
  for (const bool withText : {false, true}) {
    Widget w = buttonOf(WidgetKind::toggle_button, 4, Rect{0, 0, 160, 36});
    w.icon = "no-such-icon";
    if (withText) w.text = "Label";
    // Copied after the label is set, so that the two widgets differ in the icon name alone and any
    // shift in position comes from that.
    Widget known = w;
    known.icon = "search";
    ButtonCanvas canvas, reference;
    ASSERT_TRUE(
        widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    ASSERT_TRUE(widget_render_controls::emitButtonWidget(*reference.writer, known, vorlin::test::paintStateOf(known), t)
                    .has_value());
    // Both transforms put the icon in the same box.
    const CanvasCommand* a = canvas.first(BK::transform);
    const CanvasCommand* b = reference.first(BK::transform);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(a->transform.matrix.tx, b->transform.matrix.tx);
    EXPECT_FLOAT_EQ(a->transform.matrix.ty, b->transform.matrix.ty);
    // With a label the icon's left edge depends on the measured text, so it is read from the
    // reference button's transform. Without one it follows from centring alone, (160 - m) / 2, and
    // is computed independently.
    const float x = withText ? b->transform.matrix.tx : (160 - m) * 0.5f;
    const auto icon = iconCommands(4, 5, Rect{x, (36 - m) * 0.5f, m, m},
                                   widget_render_style::buttonTextColorForWidget(w, vorlin::test::paintStateOf(w), t),
                                   icons::missing());
    EXPECT_TRUE(containsRun(canvas.commands(), icon)) << withText;
    EXPECT_EQ(canvas.countOf(BK::draw_text), withText ? 1u : 0u);
  }
}

// Icon, gap and label form one block of width k that is centred between the paddings, and the
// trailing flag only swaps the order inside it. For instance, with p = 10, m = 18 and a label 40
// wide, k is 64 and x0 is 20 + 10 + (180 - 64) / 2 = 88. A leading icon sits at 88 with text from
// 112; a trailing one sits at 88 + 64 - 18 = 134 with text from 88.
TEST(ButtonPainter, IconBesideTextLeadsOrTrailsInsideTheCentredContent) {
  DesignTokens t = buttonTokens();
  t.iconGap = 6;
  const float size = t.controlTextSize;
  const float m = t.iconSizeExtra + size;
  const float p = t.buttonPaddingX[1];
  for (const bool trailing : {false, true}) {
    Widget w = buttonOf(WidgetKind::button, 2, Rect{20, 10, 200, 32});
    w.icon = "check";
    w.text = "Apply";
    w.iconTrailing = trailing;
    ButtonCanvas canvas;
    ASSERT_TRUE(
        widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    // Measured with font 3, the medium face the label is drawn in. Another face would give a
    // different width and move the whole centred block.
    const float label = text_metrics::measureTextWidthForFont(t.measurer, 3, "Apply", size);
    const float k = m + 6 + label;
    const float x0 = 20 + p + (200 - 2 * p - k) * 0.5f;
    const float iconX = trailing ? x0 + k - m : x0;
    const auto icon = iconCommands(2, 5, Rect{iconX, 10 + (32 - m) * 0.5f, m, m},
                                   widget_render_style::buttonTextColorForWidget(w, vorlin::test::paintStateOf(w), t),
                                   *icons::resolve("check"));
    EXPECT_TRUE(containsRun(canvas.commands(), icon)) << trailing;
    // The label is the last command in both arrangements; trailing changes where the icon goes,
    // not when it is written.
    ASSERT_EQ(*canvas.commands().back().kind(), BK::draw_text);
    const commands::DrawText& d = canvas.commands().back().drawText;
    EXPECT_EQ(d.layout.align, commands::TextAlign::start);
    const float left = trailing ? x0 : x0 + m + 6;
    // A leading icon leaves the text free to run to the right padding edge, 220 being the frame's
    // right side. Before a trailing icon the text must stop one gap short of it, which makes
    // maxWidth equal to the label's own width.
    const float right = trailing ? iconX - 6 : 220 - p;
    EXPECT_FLOAT_EQ(d.origin.x, left) << trailing;
    EXPECT_FLOAT_EQ(d.layout.maxWidth, right - left) << trailing;
  }
}

// A segment's place in its group, whether groups are drawn attached, and the corners and edge
// treatment expected from the two together.
struct GroupCase {
  uint8_t position;
  bool attached;
  CornerRadii radii;
  bool hiddenEdge;
};

// In a detached group, position 0 is rounded all round, 1 keeps one pair of corners, 2 has none
// and 3 keeps the other pair; 2 and 3 also lose their left edge so that a shared border is not
// drawn twice. When attached, positions 1 to 3 take the group tokens' radius of 5 on all corners
// and hide nothing, while position 0 keeps the ordinary button look.
TEST(ButtonPainter, GroupPositionsShapeCornersAndHideTheJoinedLeftEdge) {
  const GroupCase cases[] = {
      {0, false, {6, 6, 6, 6}, false}, {1, false, {6, 0, 0, 6}, false}, {2, false, {0, 0, 0, 0}, true},
      {3, false, {0, 6, 6, 0}, true},  {0, true, {6, 6, 6, 6}, false},  {1, true, {5, 5, 5, 5}, false},
      {2, true, {5, 5, 5, 5}, false},  {3, true, {5, 5, 5, 5}, false},
  };
  for (const GroupCase& c : cases) {
    DesignTokens t = buttonTokens();
    t.attachedGroups = c.attached;
    t.buttonTokens[0].radius = 6;
    // With no width in the variant's own tokens, the general control border width of 1.5 applies.
    t.buttonTokens[0].borderWidth = std::nullopt;
    // Clearing the group tokens leaves them without a border colour or width, which is what makes
    // the attached border transparent and zero wide below.
    t.groupButtonTokens = {};
    t.groupButtonTokens.radius = 5;
    t.controlBorderWidth = 1.5f;
    Widget w = buttonOf(WidgetKind::button, 9, Rect{40, 8, 50, 30});
    w.groupPosition = c.position;
    w.text = "B";
    ButtonCanvas canvas;
    ASSERT_TRUE(
        widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    EXPECT_TRUE(buttonSameRadii(canvas.at(0).fillRoundedRect.radii, c.radii)) << int(c.position) << c.attached;
    const bool attachedHere = c.attached && c.position != 0;
    if (c.hiddenEdge) {
      // The clip must open before the stroke and close before the label, otherwise it would either
      // miss the border or cut the text too.
      ASSERT_EQ(canvas.kinds(),
                (std::vector<BK>{BK::fill_rounded_rect, BK::push_clip, BK::stroke_rect, BK::pop_clip, BK::draw_text}))
          << int(c.position);
      const commands::PushClip& clip = canvas.at(1).pushClip;
      const commands::StrokeRect& stroke = canvas.at(2).strokeRect;
      EXPECT_EQ(clip.objectId, 9u * 16);
      // The clip starts half a stroke width inside the stroke's left side, enough to cut a line
      // centred on that edge. On the other three sides it reaches a full 1.5 beyond the frame (top
      // 6.5, right 91.5, height 33), so those edges stay whole.
      EXPECT_FLOAT_EQ(clip.rect.x, stroke.rect.x + stroke.stroke.width * 0.5f);
      EXPECT_FLOAT_EQ(clip.rect.y, 8 - 1.5f);
      EXPECT_FLOAT_EQ(clip.rect.x + clip.rect.width, 90 + 1.5f);
      EXPECT_FLOAT_EQ(clip.rect.height, 30 + 3);
      EXPECT_TRUE(buttonSameRadii(clip.radii, CornerRadii{0, 0, 0, 0}));
      EXPECT_TRUE(buttonSameRadii(stroke.radii, c.radii));
    } else {
      ASSERT_EQ(canvas.kinds(), (std::vector<BK>{BK::fill_rounded_rect, BK::stroke_rect, BK::draw_text}))
          << int(c.position) << c.attached;
      const commands::StrokeRect& stroke = canvas.at(1).strokeRect;
      EXPECT_EQ(stroke.stroke.width, attachedHere ? 0.0f : 1.5f) << int(c.position) << c.attached;
      // The stroke command is still written, so the command order stays the same as for a visible
      // border.
      if (attachedHere) {
        EXPECT_TRUE(buttonSameColour(stroke.stroke.paint.solid, Color{0, 0, 0, 0}));
      }
    }
  }
}

// Counterpart of the cleared tokens above: once the group tokens name a border, the attached
// segment uses that colour and width. Position 2 would be clipped in a detached group, but here
// the stroke follows the fill directly.
TEST(ButtonPainter, AttachedButtonTakesTheGroupTokensBorder) {
  DesignTokens t = buttonTokens();
  t.attachedGroups = 1;
  t.groupButtonTokens.border = Color{0.1f, 0.2f, 0.3f, 1};
  t.groupButtonTokens.borderWidth = 2;
  Widget w = buttonOf(WidgetKind::button, 9, Rect{0, 0, 50, 30});
  w.groupPosition = 2;
  ButtonCanvas canvas;
  ASSERT_TRUE(
      widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  ASSERT_EQ(canvas.kinds()[1], BK::stroke_rect);
  EXPECT_EQ(canvas.at(1).strokeRect.stroke.width, 2.0f);
  EXPECT_TRUE(buttonSameColour(canvas.at(1).strokeRect.stroke.paint.solid, Color{0.1f, 0.2f, 0.3f, 1}));
}

// The flags switch on the possible colour sources, want names the one that should win, and alpha
// is the factor applied to that colour's own alpha.
struct BorderCase {
  uint8_t variant;
  bool disabled;
  bool tokenBorder;
  bool accent;
  bool widgetBorder;
  bool disabledToken;
  int want;  // 0 transparent, 1 token, 2 accent, 3 widget, 4 slot 13, 5 slot 14, 6 disabled token
  float alpha;
  float width;
};

// Where several sources are set, the widget's border colour beats the accent, and the accent beats
// the token border. Disabled rows keep such a colour at half alpha, even when a disabled token
// exists. That token applies, undimmed, to variant 0 with no other source. Variant 1 disabled with
// an accent but no token border turns transparent instead. Variants 4 and 5 have zero width
// whatever their colour.
TEST(ButtonPainter, BorderColourAndWidthFollowTheVariantAndTheDisabledRule) {
  // The colours have different alphas so that dimming and source can be told apart: the token
  // border ends at 0.8 × 0.5 = 0.4, the widget colour at 0.6 × 0.5 = 0.3, and the disabled token
  // stays at 0.7.
  const Color token{0.2f, 0.3f, 0.4f, 0.8f}, accent{0.9f, 0.1f, 0.1f, 1}, widgetColour{0.1f, 0.9f, 0.1f, 0.6f},
      disabledToken{0.5f, 0.5f, 0.5f, 0.7f};
  const BorderCase cases[] = {
      {0, false, false, false, false, false, 4, 1, 1}, {0, false, true, false, false, false, 1, 1, 1},
      {1, false, false, true, false, false, 2, 1, 1},  {1, false, true, false, false, false, 1, 1, 1},
      {1, false, false, false, false, false, 5, 1, 1}, {4, false, false, false, false, false, 0, 1, 0},
      {4, false, true, false, false, false, 1, 1, 0},  {5, false, false, true, false, false, 2, 1, 0},
      {5, false, false, false, false, false, 0, 1, 0}, {2, false, false, true, true, false, 3, 1, 1},
      {1, true, false, true, false, false, 0, 1, 1},   {1, true, true, true, false, false, 2, 0.5f, 1},
      {0, true, false, false, false, true, 6, 1, 1},   {0, true, false, false, false, false, 4, 0.5f, 1},
      {3, true, true, false, true, true, 3, 0.5f, 1},  {5, true, false, true, false, true, 2, 0.5f, 0},
      {4, true, true, false, false, true, 1, 0.5f, 0},
  };
  for (const BorderCase& c : cases) {
    DesignTokens t = buttonTokens();
    t.disabledAlpha = 0.5f;
    t.controlBorderWidth = 1;
    // Empties every variant's tokens first, so a border from the standard theme cannot leak into
    // rows that expect none.
    for (ControlVisualTokens& e : t.buttonTokens) e = {};
    if (c.tokenBorder) t.buttonTokens[c.variant].border = token;
    t.disabledBorderColor = c.disabledToken ? std::optional<Color>(disabledToken) : std::nullopt;
    Widget w = buttonOf(WidgetKind::button, 1, Rect{0, 0, 80, 30});
    w.variant = c.variant;
    w.disabled = c.disabled;
    if (c.accent) w.accentColor = accent;
    if (c.widgetBorder) w.borderColor = widgetColour;
    ButtonCanvas canvas;
    // Calls the border painter alone, which is why exactly one command is expected and why the
    // radii passed in must come back unchanged.
    ASSERT_TRUE(widget_render_controls::emitButtonBorder(*canvas.writer, w, vorlin::test::paintStateOf(w), w.frame, t,
                                                         CornerRadii{3, 3, 3, 3})
                    .has_value());
    ASSERT_EQ(canvas.kinds(), std::vector<BK>{BK::stroke_rect});
    const commands::StrokeRect& s = canvas.at(0).strokeRect;
    Color want{0, 0, 0, 0};
    switch (c.want) {
      case 1:
        want = token;
        break;
      case 2:
        want = accent;
        break;
      case 3:
        want = widgetColour;
        break;
      case 4:
        want = t.colors.slots[13];
        break;
      case 5:
        want = t.colors.slots[14];
        break;
      case 6:
        want = disabledToken;
        break;
      default:
        break;
    }
    // The same multiply and clamp for every row, needed because the colours are compared exactly.
    // For the transparent case it leaves alpha at 0.
    want.a = std::fmin(std::fmax(want.a * c.alpha, 0.0f), 1.0f);
    // The row's index in the table, for the failure message. It relies on c being a reference into
    // cases; the address of a copy would make the subtraction meaningless.
    const int line = int(&c - cases);
    EXPECT_TRUE(buttonSameColour(s.stroke.paint.solid, want))
        << "case " << line << ": " << s.stroke.paint.solid.r << "," << s.stroke.paint.solid.a;
    EXPECT_EQ(s.stroke.width, c.width) << "case " << line;
    EXPECT_TRUE(buttonSameRadii(s.radii, CornerRadii{3, 3, 3, 3}));
  }
}

// The widget's own stroke width replaces the theme's: 3 stays 3, and -2 becomes 0. The command is
// written in both cases.
TEST(ButtonPainter, StrokeWidthOfTheWidgetWinsAndNegativeCountsZero) {
  const DesignTokens t = buttonTokens();
  for (const float width : {3.0f, -2.0f}) {
    Widget w = buttonOf(WidgetKind::button, 1, Rect{0, 0, 80, 30});
    w.strokeWidth = width;
    ButtonCanvas canvas;
    ASSERT_TRUE(widget_render_controls::emitButtonBorder(*canvas.writer, w, vorlin::test::paintStateOf(w), w.frame, t,
                                                         CornerRadii{})
                    .has_value());
    EXPECT_EQ(canvas.at(0).strokeRect.stroke.width, std::fmax(width, 0.0f));
  }
}

// The ring's rectangle is the frame grown by 2 on every side, from (10, 10, 60, 24) to (8, 8, 64,
// 28), and its corners grow by the same amount, 4 + 2 = 6, so the ring stays parallel to the
// button's edge. The label comes after the ring.
TEST(ButtonPainter, FocusedButtonDrawsTheRingInSlotThreeAfterItsBorder) {
  DesignTokens t = buttonTokens();
  t.focusRingOffset = 2;
  t.focusRingWidth = 2;
  Widget w = buttonOf(WidgetKind::button, 5, Rect{10, 10, 60, 24});
  w.focused = 1;
  w.cornerRadius = 4;
  ButtonCanvas canvas;
  ASSERT_TRUE(
      widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
  ASSERT_EQ(canvas.kinds(), (std::vector<BK>{BK::fill_rounded_rect, BK::stroke_rect, BK::stroke_rect, BK::draw_text}));
  const commands::StrokeRect& ring = canvas.at(2).strokeRect;
  EXPECT_EQ(ring.objectId, 5u * 16 + 3);
  EXPECT_TRUE(rectNear(ring.rect, Rect{8, 8, 64, 28}));
  EXPECT_TRUE(buttonSameRadii(ring.radii, CornerRadii{6, 6, 6, 6}));
}

// This button needs three commands (fill, border, label), so each capacity here is short by at
// least one. The painter stops at the first command that does not fit and passes the error on;
// commands already written are not rolled back, so a caller sees a partly drawn button.
TEST(ButtonPainter, FullWriterKeepsWhatFitAndAnswersDisplayListFull) {
  const DesignTokens t = buttonTokens();
  Widget w = buttonOf(WidgetKind::button, 5, Rect{0, 0, 60, 24});
  w.text = "x";
  for (size_t capacity : {0u, 1u, 2u}) {
    ButtonCanvas canvas(capacity);
    const Status s = widget_render_controls::emitButtonWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t);
    // Checked before error() is read, which is only meaningful when the status holds no value.
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
    EXPECT_EQ(canvas.commands().size(), capacity);
  }
}

// --- Input groups.

TEST(InputGroupPainter, ChromeIsFillBorderAndTheFocusRingInSlotThree) {
  DesignTokens t = buttonTokens();
  t.textAreaTokens = {};
  t.textAreaTokens.fill = Color{0.9f, 0.9f, 0.9f, 1};
  t.textAreaTokens.fillHovered = Color{0.8f, 0.8f, 0.8f, 1};
  t.textAreaTokens.fillDisabled = Color{0.5f, 0.5f, 0.5f, 1};
  t.textAreaTokens.radius = 6;
  t.textAreaTokens.borderWidth = 2;
  struct Case {
    bool hovered, suppressed, disabled, background, focused;
    uint8_t size;
    Color fill;
    float radius;
  };
  const Color bg{0.1f, 0.2f, 0.9f, 1};
  const Case cases[] = {
      {false, false, false, false, false, 0, {0.9f, 0.9f, 0.9f, 1}, 6},
      {true, false, false, false, true, 1, {0.8f, 0.8f, 0.8f, 1}, 4},
      {true, true, false, false, false, 2, {0.9f, 0.9f, 0.9f, 1}, 8},
      {true, false, false, true, false, 0, bg, 6},
      {false, false, true, true, true, 0, {0.5f, 0.5f, 0.5f, 1}, 6},
  };
  for (const Case& c : cases) {
    Widget w = buttonOf(WidgetKind::input_group, 12, Rect{0, 0, 200, 32});
    w.hovered = c.hovered;
    w.hoverSuppressed = c.suppressed;
    w.disabled = c.disabled;
    w.focused = c.focused;
    w.size = c.size;
    if (c.background) w.background = bg;
    ButtonCanvas canvas;
    ASSERT_TRUE(
        widget_render_controls::emitInputGroupWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    std::vector<BK> want{BK::fill_rounded_rect, BK::stroke_rect};
    // Focus adds one command after the border and changes nothing before it, so the indexes 0 and
    // 1 below hold for every row.
    if (c.focused) want.push_back(BK::stroke_rect);
    ASSERT_EQ(canvas.kinds(), want);
    EXPECT_TRUE(buttonSameColour(canvas.at(0).fillRoundedRect.paint.solid, c.fill));
    EXPECT_EQ(canvas.at(0).fillRoundedRect.radii.topLeft, c.radius);
    EXPECT_EQ(canvas.at(0).fillRoundedRect.objectId, 12u * 16 + 1);
    EXPECT_EQ(canvas.at(1).strokeRect.objectId, 12u * 16 + 2);
    EXPECT_EQ(canvas.at(1).strokeRect.stroke.width, 2.0f);
    if (c.focused) {
      EXPECT_EQ(canvas.at(2).strokeRect.objectId, 12u * 16 + 3);
    }
  }
}

// --- Search fields and combo boxes.

Widget searchFieldOf(WidgetKind kind, std::string_view text) {
  Widget w = buttonOf(kind, 3, Rect{20, 10, 240, 32});
  w.text = text;
  return w;
}

// One word per command: the kind's first letters and the slot its id
// names ("h" for a hashed id, "-" for none); an icon's transform, paths
// and closing transform fold into "icon@<first slot>".
std::vector<std::string> searchSignature(std::span<const CanvasCommand> list, uint64_t id) {
  // Turns a command list into short words so that a whole painting order can be compared at once,
  // and a mismatch prints readably.
  std::vector<std::string> out;
  for (size_t i = 0; i < list.size(); ++i) {
    const CanvasCommand& c = list[i];
    if (*c.kind() == BK::transform) {
      size_t j = i + 1;
      while (j < list.size() && *list[j].kind() != BK::transform) ++j;
      // The first slot whose run 0 has the id of the icon's first command.
      std::string first = "?";
      // Looks at the first command between the two transforms, if there is one; an empty pair is
      // reported as "icon@?" instead of reading past the end.
      if (j > i + 1) {
        const bool stroke = *list[i + 1].kind() == BK::stroke_path;
        for (uint64_t s = 0; s < 16; ++s) {
          // Icon ids cannot be turned back into a slot by subtraction, so each of the 16 slots is
          // tried by computing the id it would give. Strokes and fills get different ids, hence
          // the stroke flag taken from the command itself.
          if (widget_render_controls::vectorIconObjectId(id, s, 0, stroke) == list[i + 1].objectId()) {
            first = std::to_string(s);
          }
        }
      }
      out.push_back("icon@" + first);
      // Moves to the closing transform, and the loop's own increment then steps past it. Without
      // this the closing transform would be taken for the start of another icon.
      i = j;
      continue;
    }
    const uint64_t oid = c.objectId();
    // For widget 3 an id of 57 gives slot 9. Anything outside 48 to 63 is a hashed id, such as
    // those of the second clip and text written for a selection.
    std::string slot = oid == 0 ? "-" : (oid >= id * 16 && oid < id * 16 + 16) ? std::to_string(oid - id * 16) : "h";
    out.push_back(std::string(commands::canvasCommandKindName(*c.kind())) + ":" + slot);
  }
  return out;
}

TEST(SearchFieldPainter, CommandsComeInTheirSlotOrder) {
  DesignTokens t = buttonTokens();
  const std::string longText(200, 'w');
  struct Case {
    WidgetKind kind;
    bool longText;
    std::optional<TextSelection> selection;
    std::optional<TextComposition> composition;
    std::vector<std::string> want;
  };
  // Long text brings the clip in slot 7, which closes before the trailing icon. A non-empty
  // selection adds its fill in slot 8 before the text and a second clipped text after it, and has
  // no caret; a collapsed one adds the caret in slot 11. A composition adds slot 10 after the
  // text, even with its ends reversed as in {4, 1}. The trailing icon is slot 15 for a search
  // field and 12 for a combo box.
  const Case cases[] = {
      {WidgetKind::search_field,
       true,
       TextSelection{2, 5},
       TextComposition{6, 8},
       {"fill_rounded_rect:1", "stroke_rect:2", "stroke_rect:14", "icon@3", "push_clip:7", "fill_rect:8", "draw_text:9",
        "push_clip:h", "draw_text:h", "pop_clip:-", "fill_rect:10", "pop_clip:-", "icon@15"}},
      {WidgetKind::search_field,
       false,
       TextSelection{3, 3},
       std::nullopt,
       {"fill_rounded_rect:1", "stroke_rect:2", "stroke_rect:14", "icon@3", "draw_text:9", "fill_rect:11", "icon@15"}},
      {WidgetKind::combo_box,
       true,
       TextSelection{1, 1},
       std::nullopt,
       {"fill_rounded_rect:1", "stroke_rect:2", "stroke_rect:14", "icon@3", "push_clip:7", "draw_text:9",
        "fill_rect:11", "pop_clip:-", "icon@12"}},
      {WidgetKind::combo_box,
       false,
       std::nullopt,
       TextComposition{4, 1},
       {"fill_rounded_rect:1", "stroke_rect:2", "stroke_rect:14", "icon@3", "draw_text:9", "fill_rect:10", "icon@12"}},
  };
  for (const Case& c : cases) {
    Widget w = searchFieldOf(c.kind, c.longText ? std::string_view(longText) : std::string_view("hello world"));
    // Focus brings the ring, which uses slot 14 here because slot 3, the ring's slot on buttons
    // and input groups, belongs to the leading icon.
    w.focused = 1;
    w.selection = c.selection;
    w.composition = c.composition;
    ButtonCanvas canvas;
    ASSERT_TRUE(
        widget_render_controls::emitSearchFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    EXPECT_EQ(searchSignature(canvas.commands(), 3), c.want) << int(c.kind) << " " << c.longText;
  }
}

// The text width loses the inset n on the left, and on the right n plus the clear icon's side
// while the field is enabled. With n = 30 and a text size of 14 the icon is 14 - 4 = 10 wide, so
// the text gets 240 - 30 - 40 = 170; when disabled it gets 180 and the icon is not drawn.
TEST(SearchFieldPainter, TextReservesRoomForTheClearIconOnlyWhileEnabled) {
  DesignTokens t = buttonTokens();
  for (const uint8_t size : {0, 1, 2}) {
    for (const bool disabled : {false, true}) {
      Widget w = searchFieldOf(WidgetKind::search_field, "query");
      w.size = size;
      w.disabled = disabled;
      // Size 1 is one unit smaller but never below 8, size 2 is one unit larger, and size 0 uses
      // the theme's size as it is.
      const float z = size == 1 ? std::fmax(t.textSize - 1, 8.0f) : size == 2 ? t.textSize + 1 : t.textSize;
      const float n = widget_text_input::widgetTextInputInset(w, t);
      ButtonCanvas canvas;
      ASSERT_TRUE(widget_render_controls::emitSearchFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t)
                      .has_value());
      const CanvasCommand* text = canvas.first(BK::draw_text);
      ASSERT_NE(text, nullptr);
      const float reserve = n + (disabled ? 0.0f : std::fmax(z - 4, 8.0f));
      EXPECT_FLOAT_EQ(text->drawText.layout.maxWidth, 240 - n - reserve) << int(size) << disabled;
      EXPECT_FLOAT_EQ(text->drawText.size, z);
      EXPECT_TRUE(buttonSameColour(text->drawText.color, disabled ? t.colors.slots[5] : t.colors.slots[4]));
      const auto sig = searchSignature(canvas.commands(), 3);
      // Compares two booleans, so the row fails both when an enabled field lacks the icon and when
      // a disabled one has it.
      EXPECT_EQ(sig.back() == "icon@15", !disabled) << int(size);
      if (!disabled) {
        // The "x" sits the icon inset in from the right edge, centred.
        const CanvasCommand* last = nullptr;
        for (const CanvasCommand& c : canvas.commands())
          if (*c.kind() == BK::transform) last = &c;
        const float q = std::fmax(z - 4, 8.0f);
        const float inset = t.spacing[2] + (size == 1 ? -t.spacingStep : size == 2 ? t.spacingStep : 0.0f);
        // 260 is the frame's right edge. With an inset of 12 and a side of 10 the box starts at x
        // = 238, and vertically at 10 + (32 - 10) / 2 = 21.
        const auto expected = iconCommands(3, 15, Rect{260 - inset - q, 10 + (32 - q) * 0.5f, q, q}, t.colors.slots[5],
                                           *icons::resolve("x"));
        EXPECT_TRUE(containsRun(canvas.commands(), expected)) << int(size);
        EXPECT_NE(last, nullptr);
      }
    }
  }
}

// Selection offsets count bytes, so one can fall inside a character. The caret must then go back
// to the character's first byte, never forward and never between its bytes.
TEST(SearchFieldPainter, CaretInsideAMultiByteCharacterIsDrawnAtItsStart) {
  const DesignTokens t = buttonTokens();
  // In bytes, a is at 0, é at 1 to 2, € at 3 to 5 and z at 6. The z ends the last hex escape
  // because it is not a hex digit; a letter from a to f there would be read as part of the escape.
  const std::string_view text = "a\xc3\xa9\xe2\x82\xacz";  // a é € z
  for (const uint64_t at : {2u, 4u, 5u}) {
    // Offset 2 lies inside é, which starts at 1; offsets 4 and 5 lie inside €, which starts at 3.
    const uint64_t start = at == 2 ? 1 : 3;
    Widget w = searchFieldOf(WidgetKind::search_field, text);
    w.focused = 1;
    w.selection = TextSelection{at, at};
    Widget atStart = w;
    atStart.selection = TextSelection{start, start};
    ButtonCanvas inside, reference;
    ASSERT_TRUE(
        widget_render_controls::emitSearchFieldWidget(*inside.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    ASSERT_TRUE(widget_render_controls::emitSearchFieldWidget(*reference.writer, atStart,
                                                              vorlin::test::paintStateOf(atStart), t)
                    .has_value());
    const CanvasCommand* caret = nullptr;
    const CanvasCommand* want = nullptr;
    // The caret is found by its id, 3 × 16 + 11 = 59, and not by kind, since selection and
    // composition are fill_rect commands too.
    for (const CanvasCommand& c : inside.commands())
      if (c.objectId() == 3 * 16 + 11) caret = &c;
    for (const CanvasCommand& c : reference.commands())
      if (c.objectId() == 3 * 16 + 11) want = &c;
    ASSERT_NE(caret, nullptr);
    ASSERT_NE(want, nullptr);
    EXPECT_TRUE(rectNear(caret->fillRect.rect, want->fillRect.rect, 0)) << at;
    // And that is where the text's layout puts the character's start.
    const CanvasCommand* drawn = inside.first(BK::draw_text);
    // Asks the layout of the command that was really drawn, so the caret is tied to the painted
    // text and not just to a second run of the same painter.
    const commands::OptionalRect box =
        text_layout::layoutTextCaretRectWithAffinity(drawn->drawText, drawn->drawText.layout, start, false);
    ASSERT_TRUE(box.present);
    EXPECT_TRUE(rectNear(caret->fillRect.rect, box.rect, 0)) << at;
  }
}

// The placeholder comes first, then the accessibility label. When both are empty no text command
// is written at all, unlike a button, which writes its empty label.
TEST(SearchFieldPainter, EmptyFieldShowsThePlaceholderOrLabelInTheMutedColour) {
  DesignTokens t = buttonTokens();
  t.searchFieldTokens.text = std::nullopt;
  struct Case {
    std::string_view placeholder, label, want;
  };
  const Case cases[] = {{"Search", "Find", "Search"}, {"", "Find", "Find"}, {"", "", ""}};
  for (const Case& c : cases) {
    Widget w = searchFieldOf(WidgetKind::search_field, "");
    w.placeholder = c.placeholder;
    w.accessibilityLabel = c.label;
    ButtonCanvas canvas;
    ASSERT_TRUE(
        widget_render_controls::emitSearchFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    const CanvasCommand* text = canvas.first(BK::draw_text);
    if (c.want.empty()) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->drawText.textView(), c.want);
    EXPECT_EQ(text->drawText.objectId, 3u * 16 + 9);
    EXPECT_TRUE(buttonSameColour(text->drawText.color, t.colors.slots[5]));
    // The field is not focused, so no caret follows and the substitute text is the last command. A
    // placeholder does not count as content to clear.
    EXPECT_EQ(searchSignature(canvas.commands(), 3).back(), "draw_text:9") << "no clear icon without text";
  }
}

// When the store cannot keep the presented copy the field shows no text:
// never its raw bytes (a masked secret) nor the scratch (another field's).
TEST(SearchFieldPainter, PresentedTextIsCopiedIntoTheWritersStoreOrNotPaintedAtAll) {
  // Each line break is shown as a space, so the presented text differs from the widget's bytes and
  // needs storage that lives as long as the command list.
  const DesignTokens t = buttonTokens();
  const std::string_view text = "one\ntwo\r3";
  for (const bool full : {false, true}) {
    Widget w = searchFieldOf(WidgetKind::search_field, text);
    // With a selection set, a separate draw of the selected text would also show up as a draw_text
    // command, so the null check on a full store covers that path as well.
    w.selection = TextSelection{0, 5, 0};
    ButtonCanvas canvas;
    // Leaves 4 bytes of room for a text that needs 9. The painter still reports success: a full
    // text store drops the text, whereas a full command list is an error.
    if (full) canvas.writer->textBytesUsed = WidgetCommandWriter::kTextStoreCapacity - 4;
    ASSERT_TRUE(
        widget_render_controls::emitSearchFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    const CanvasCommand* drawn = canvas.first(BK::draw_text);
    if (full) {
      EXPECT_EQ(drawn, nullptr);
    } else {
      ASSERT_NE(drawn, nullptr);
      EXPECT_EQ(drawn->drawText.textView(), "one two 3");
      // The command points at the very start of the store, which shows that the bytes are the
      // writer's own and that this was the first text kept there.
      EXPECT_EQ(drawn->drawText.text, canvas.writer->textStore);
      // The store's copy outlives the geometry's scratch.
      EXPECT_EQ(widget_text_input::presentedText(searchFieldOf(WidgetKind::search_field, "x\ny")), "x y");
      EXPECT_EQ(drawn->drawText.textView(), "one two 3");
    }
  }
}

TEST(SearchFieldPainter, ColoursFollowDisabledTheWidgetAndTheTokens) {
  DesignTokens t = buttonTokens();
  const Color widgetText{0.9f, 0.1f, 0.1f, 1}, tokenText{0.1f, 0.9f, 0.1f, 1}, hovered{0.3f, 0.3f, 0.3f, 1};
  // Both token sets are emptied before one colour is set in each, so the rows without an override
  // fall through to the palette slots.
  t.searchFieldTokens = {};
  t.searchFieldTokens.fillHovered = hovered;
  t.comboBoxOverrides = {};
  t.comboBoxOverrides.text = tokenText;
  struct Case {
    WidgetKind kind;
    bool disabled, withWidgetText, hovered;
    Color text, fill;
  };
  // An enabled field uses slot 4 for text and slot 1 for fill until something overrides them: the
  // widget's text colour, the combo box's own text token, or the hover fill. Disabled beats all of
  // these in the last row, where widget text colour, text token and hover are set together and
  // slots 5 and 27 still win.
  const Case cases[] = {
      {WidgetKind::search_field, false, false, false, t.colors.slots[4], t.colors.slots[1]},
      {WidgetKind::search_field, false, true, true, widgetText, hovered},
      {WidgetKind::combo_box, false, false, false, tokenText, t.colors.slots[1]},
      {WidgetKind::combo_box, true, true, true, t.colors.slots[5], t.colors.slots[27]},
  };
  for (const Case& c : cases) {
    Widget w = searchFieldOf(c.kind, "abc");
    w.disabled = c.disabled;
    w.hovered = c.hovered;
    if (c.withWidgetText) w.textColor = widgetText;
    ButtonCanvas canvas;
    ASSERT_TRUE(
        widget_render_controls::emitSearchFieldWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t).has_value());
    EXPECT_TRUE(buttonSameColour(canvas.at(0).fillRoundedRect.paint.solid, c.fill)) << int(c.kind) << c.disabled;
    EXPECT_TRUE(buttonSameColour(canvas.first(BK::draw_text)->drawText.color, c.text)) << int(c.kind) << c.disabled;
  }
}

}  // namespace vorlin::test::widget_render_buttons_tests
