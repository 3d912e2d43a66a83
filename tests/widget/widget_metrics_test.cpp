// The token scaling rules (density and size-step factors, control height,
// text size and spacing per step, width snapping) and the metrics of text
// widgets: body text size, row icon, line-number gutter, span options and
// the span content frame.
#include "vorlin/widget/widget_metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/fixed_width_measurer.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "widget/widget_test_support.hpp"

using namespace vorlin;
using namespace vorlin::widget_metrics;
using test::FixedWidthMeasurer;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

DesignTokens theme() { return tokens::standardTheme(); }

TEST(WidgetMetricsScale, DensityFactorsWithTheNamelessValueAsZero) {
  const struct {
    uint8_t density;
    float scale;
  } cases[] = {{0, 0.875f}, {1, 1.0f}, {2, 1.125f}, {3, 0.0f}};
  for (const auto& c : cases) {
    DesignTokens t = theme();
    t.density = static_cast<tokens::Density>(c.density);
    EXPECT_EQ(densityScale(t), c.scale) << "density " << int{c.density};
  }
}

TEST(WidgetMetricsScale, SizeStepFactorsOnlyForSmallAndLarge) {
  const float expected[8] = {1, 0.875f, 1.125f, 1, 1, 1, 1, 1};
  for (uint8_t step = 0; step < 8; ++step) EXPECT_EQ(sizeStepScale(step), expected[step]) << "step " << int{step};
}

TEST(WidgetMetricsScale, ControlHeightPerStepIsNotScaledByDensity) {
  DesignTokens t = theme();
  t.controlHeightSmall = 21;
  t.controlHeight = 27;
  t.controlHeightLarge = 35;
  t.density = tokens::Density::compact;
  const float expected[6] = {27, 21, 35, 27, 27, 27};
  for (uint8_t step = 0; step < 6; ++step) EXPECT_EQ(controlHeightForStep(t, step), expected[step]);
}

TEST(WidgetMetricsScale, TextSizePerStep) {
  const struct {
    float base;
    uint8_t step;
    float size;
  } cases[] = {
      {14, 0, 14}, {14, 1, 13}, {14, 2, 15},  {14, 3, 14},
      {14, 4, 14}, {14, 5, 14}, {8.5f, 1, 8},  // small never goes below 8
      {5, 1, 8},   {5, 2, 6},   {kNaN, 1, 8},  // a NaN base never wins the floor
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textSizeForStep(c.base, c.step), c.size) << c.base << " step " << int{c.step};
  }
}

TEST(WidgetMetricsScale, SpacingPerStepMovesByTheSpacingStepAndStaysUnscaled) {
  DesignTokens t = theme();
  t.spacingStep = 3;
  t.density = tokens::Density::comfortable;
  EXPECT_EQ(spacingForStep(t, 8, 0), 8);
  EXPECT_EQ(spacingForStep(t, 8, 1), 5);
  EXPECT_EQ(spacingForStep(t, 2, 1), 0);  // floored at 0
  EXPECT_EQ(spacingForStep(t, 8, 2), 11);
  EXPECT_EQ(spacingForStep(t, 8, 3), 8);
}

TEST(WidgetMetricsScale, WidthsSnapUpOnlyUnderAValidFinitePositiveScale) {
  const struct {
    float scale;
    uint8_t valid;
    float in;
    float out;
  } cases[] = {
      {1, 1, 10.2f, 11},    {2, 1, 10.2f, 10.5f},  {2, 1, 10.5f, 10.5f},    {3, 1, 1.0f, 1.0f},
      {2, 0, 10.2f, 10.2f},  // the flag is off
      {0, 1, 10.2f, 10.2f}, {-2, 1, 10.2f, 10.2f}, {kNaN, 1, 10.2f, 10.2f}, {kInf, 1, 10.2f, 10.2f},
  };
  for (const auto& c : cases) {
    DesignTokens t = theme();
    t.backingScale = c.scale;
    t.backingScaleValid = c.valid;
    EXPECT_FLOAT_EQ(snapWidthUp(t, c.in), c.out) << "scale " << c.scale << " valid " << int{c.valid};
    EXPECT_EQ(snapsWidths(t), c.valid != 0 && std::isfinite(c.scale) && c.scale > 0);
  }
}

TEST(WidgetMetricsText, BodyTextSizeHeadingAndDisplayOnlyForText) {
  DesignTokens t = theme();
  t.textSize = 14;
  t.headingTextSize = 28;
  t.displayTextSize = 48;
  EXPECT_EQ(widgetBodyTextSize(test::ofKind(WidgetKind::text), t), 14);
  EXPECT_EQ(widgetBodyTextSize(test::ofKind(WidgetKind::text, 1), t), 13);
  EXPECT_EQ(widgetBodyTextSize(test::ofKind(WidgetKind::text, 2), t), 15);
  EXPECT_EQ(widgetBodyTextSize(test::ofKind(WidgetKind::text, 4), t), 28);
  EXPECT_EQ(widgetBodyTextSize(test::ofKind(WidgetKind::text, 5), t), 48);
  // Other kinds treat steps 4 and 5 as regular.
  EXPECT_EQ(widgetBodyTextSize(test::ofKind(WidgetKind::data_cell, 4), t), 14);
  EXPECT_EQ(widgetBodyTextSize(test::ofKind(WidgetKind::button, 5), t), 14);
}

TEST(WidgetMetricsText, RowIconExtentIsTheBodyTextSizePlusTheIconExtra) {
  DesignTokens t = theme();
  t.iconSizeExtra = 3;
  EXPECT_EQ(widgetRowIconExtent(test::ofKind(WidgetKind::list_item), t), 17);
  EXPECT_EQ(widgetRowIconExtent(test::ofKind(WidgetKind::menu_item, 1), t), 16);
  EXPECT_EQ(widgetRowIconExtent(test::ofKind(WidgetKind::text, 4), t), 31);
}

TEST(WidgetMetricsGutter, DigitCountFromTheLowSevenBits) {
  const struct {
    uint8_t byte;
    uint32_t digits;
  } cases[] = {
      {0, 0},     {128, 1},  // low bits 0: one digit
      {1, 3},     {2, 3},   {3, 3},    {7, 7},    {20, 20},
      {21, 20},   {50, 20}, {127, 20}, {0x85, 5},  // the high bit does not count
      {0xFF, 20},
  };
  for (const auto& c : cases) EXPECT_EQ(lineNumberGutterDigits(c.byte), c.digits) << int{c.byte};
}

TEST(WidgetMetricsGutter, WidthIsTheDigitsInTheMonoFontAtTheBodySizePlusTwelve) {
  FixedWidthMeasurer m(7);
  DesignTokens t = theme();
  t.measurer = &m.measurer;
  t.monoFont = 70;
  Widget w = test::ofKind(WidgetKind::text, 2);
  const struct {
    uint8_t byte;
    float width;
  } cases[] = {{128, 7 + 12}, {2, 3 * 7 + 12}, {50, 20 * 7 + 12}};
  for (const auto& c : cases) {
    w.lineNumberDigits = c.byte;
    EXPECT_EQ(lineNumberGutterWidth(w, t), c.width) << int{c.byte};
    EXPECT_EQ(m.lastFont, 70u);
    EXPECT_EQ(m.lastSize, 15);
  }
  m.lastFont = 0;
  w.lineNumberDigits = 0;
  EXPECT_EQ(lineNumberGutterWidth(w, t), 0);
  EXPECT_EQ(m.lastFont, 0u) << "no gutter measures nothing";
}

TEST(WidgetMetricsText, SpanOptionsCarryTheTokensFontsAndTheWidgetsWrapAndAlignment) {
  FixedWidthMeasurer m;
  DesignTokens t = theme();
  t.font = 65;
  t.monoFont = 66;
  t.measurer = &m.measurer;
  Widget w = test::ofKind(WidgetKind::text);
  w.textAlign = 2;
  TextSpanLayoutOptions o = spanLayoutOptions(w, t, 17, 240);
  EXPECT_EQ(o.font, 65u);
  EXPECT_EQ(o.monoFont, 66u);
  EXPECT_EQ(o.measurer, &m.measurer);
  EXPECT_EQ(o.size, 17);
  EXPECT_EQ(o.lineHeight, 0);
  EXPECT_EQ(o.maxWidth, 240);
  EXPECT_EQ(o.wrap, commands::TextWrap::word);
  EXPECT_EQ(o.align, 2);
  w.noWrap = 1;
  o = spanLayoutOptions(w, t, 17, 0);
  EXPECT_EQ(o.wrap, commands::TextWrap::none);
  EXPECT_EQ(o.maxWidth, 0);
}

TEST(WidgetMetricsText, SpanContentFrameLeavesPaddingAndGutter) {
  FixedWidthMeasurer m(7);
  DesignTokens t = theme();
  t.measurer = &m.measurer;
  Widget w = test::ofKind(WidgetKind::text);
  w.padding[0] = 5;        // top
  w.padding[1] = 6;        // right
  w.padding[2] = 7;        // bottom
  w.padding[3] = 8;        // left
  w.lineNumberDigits = 2;  // gutter 3 × 7 + 12 = 33
  const struct {
    Rect frame;
    Rect content;
  } cases[] = {
      {{10, 20, 100, 50}, {10 + 8 + 33, 25, 100 - 14 - 33, 38}},
      // Narrower than the gutter: the text starts at the right padding edge with no width.
      {{10, 20, 40, 50}, {10 + 40 - 6, 25, 0, 38}},
      // Smaller than the padding: nothing inside, the origin stays in the frame.
      {{10, 20, 6, 4}, {16, 24, 0, 0}},
  };
  for (const auto& c : cases) {
    w.frame = c.frame;
    const Rect r = widgetTextSpanContentFrame(w, t);
    EXPECT_FLOAT_EQ(r.x, c.content.x);
    EXPECT_FLOAT_EQ(r.y, c.content.y);
    EXPECT_FLOAT_EQ(r.width, c.content.width);
    EXPECT_FLOAT_EQ(r.height, c.content.height);
  }
  w.lineNumberDigits = 0;
  w.frame = Rect{0, 0, 100, 50};
  const Rect plain = widgetTextSpanContentFrame(w, t);
  EXPECT_EQ(plain.x, 8);
  EXPECT_EQ(plain.width, 86);
}

// Label widths are remembered only inside a scope, and only for the same
// text, font, size, measurer and text generation.
TEST(LabelWidths, AScopeMeasuresEachLabelOnce) {
  FixedWidthMeasurer m{7};
  DesignTokens t = theme();
  t.measurer = &m.measurer;
  EXPECT_EQ(measureLabelWidth(t, 1, "Save", 14), 28);
  EXPECT_EQ(measureLabelWidth(t, 1, "Save", 14), 28);
  EXPECT_EQ(m.calls, 2);  // no scope: every call measures

  m.calls = 0;
  {
    LabelWidthScope scope;
    EXPECT_EQ(measureLabelWidth(t, 1, "Save", 14), 28);
    {
      LabelWidthScope nested;
      EXPECT_EQ(measureLabelWidth(t, 1, "Save", 14), 28);
    }
    EXPECT_EQ(measureLabelWidth(t, 1, "Save", 14), 28);
    EXPECT_EQ(m.calls, 1);
    EXPECT_EQ(measureLabelWidth(t, 3, "Save", 14), 28);   // another font
    EXPECT_EQ(measureLabelWidth(t, 1, "Save", 13), 28);   // another size
    EXPECT_EQ(measureLabelWidth(t, 1, "Saves", 14), 35);  // another text
    EXPECT_EQ(m.calls, 4);
    FixedWidthMeasurer other{5};
    t.measurer = &other.measurer;
    EXPECT_EQ(measureLabelWidth(t, 1, "Save", 14), 20);  // another measurer
    t.measurer = &m.measurer;
    text_measure_cache::text_measure_generation.fetch_add(1);
    EXPECT_EQ(measureLabelWidth(t, 1, "Save", 14), 28);  // fonts or appearance changed
    EXPECT_EQ(m.calls, 5);
  }
  // A new scope remembers nothing of the last one.
  m.perByte = 9;
  LabelWidthScope scope;
  EXPECT_EQ(measureLabelWidth(t, 1, "Save", 14), 36);
}

// A layout pass is a scope: a row of buttons with one label measures it once
// however often sizing asks, and lays out as the uncached measures say.
TEST(LabelWidths, ALayoutPassMeasuresRepeatedLabelsOnce) {
  FixedWidthMeasurer m{7};
  test::LayoutRun run;
  run.tokens.measurer = &m.measurer;
  std::vector<Widget> buttons(5, test::ofKind(WidgetKind::button));
  for (Widget& b : buttons) b.text = "A long enough label";
  const Widget row = test::withChildren(WidgetKind::row, buttons);
  ASSERT_TRUE(run.run(row, Rect{0, 0, 2000, 40}));
  EXPECT_EQ(m.calls, 1);
  const float expected = widget_layout::intrinsicWidgetSizeDepth(buttons[0], run.tokens, 0).width;
  for (size_t i = 1; i <= buttons.size(); ++i) EXPECT_EQ(run.frame(i).width, expected) << i;
}

}  // namespace
