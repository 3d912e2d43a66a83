// Intrinsic sizes by kind, the child contribution and depth rules of
// containers, the preferred extent on an axis and a child's width in a row.
// Label widths come from a measurer of 7 points per byte, so sizes are exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/fixed_width_measurer.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_intrinsic_test {

using namespace vorlin;
using namespace vorlin::widget_layout;
using test::FixedWidthMeasurer;
using test::setPadding;
using test::withChildren;
using K = WidgetKind;

// A NaN gap, frame, min or max is expected to act like 0 in the cases below: a divider with a NaN
// gap is still 9 wide, and a NaN frame, max and min leave a child at its measured 80.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Googletest builds a new fixture object for each TEST_F, so what a test changes in t (density,
// tab style, text sizes) ends with that test. Inside one test the changes add up from line to
// line, and a loop over kinds has to put back what it altered before the next round.
class IntrinsicTest : public ::testing::Test {
 protected:
  FixedWidthMeasurer m{7};
  DesignTokens t = tokens::standardTheme();

  // The theme holds a pointer to the measurer inside this same object, so the two live equally
  // long. A test that points t.measurer elsewhere must keep its own measurer alive until its last
  // measure call.
  void SetUp() override { t.measurer = &m.measurer; }

  // Measuring starts at depth 0 and reads t at the moment of the call, so a token changed between
  // two calls shows in the second one without rebuilding the widget.
  Size measure(const Widget& w) const { return intrinsicWidgetSizeDepth(w, t, 0); }
};

// Equal to float precision (a few units in the last place), as EXPECT_FLOAT_EQ.
bool nearlyEqual(float a, float b) {
  // The equality test comes first because two equal infinities would give NaN when subtracted and
  // fail the tolerance. The tolerance is relative, about 0.00005 at 100, so an expected 0 matches
  // nothing but 0, and NaN matches nothing at all.
  return a == b ||
         std::fabs(a - b) <= 4 * std::numeric_limits<float>::epsilon() * std::fmax(std::fabs(a), std::fabs(b));
}

::testing::AssertionResult sizeIs(Size actual, float width, float height) {
  // Both extents must match; on a mismatch the message prints the whole measured and expected
  // pair, so one failure shows which axis is off.
  if (nearlyEqual(actual.width, width) && nearlyEqual(actual.height, height)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "measured (" << actual.width << ", " << actual.height << "), expected ("
                                       << width << ", " << height << ")";
}

// A macro rather than a function, so that a failure is reported at the caller's line and the
// caller can still append text with <<.
#define EXPECT_SIZE(actual, w, h) EXPECT_TRUE(sizeIs((actual), (w), (h)))

// --- Every kind.

TEST_F(IntrinsicTest, EveryKindMeasuresFiniteAndNotNegativeAtEveryDensityAndStep) {
  // Widgets refer to their children through a span and do not copy them, so this vector has to
  // outlive the measure calls below. The same holds for the kids vectors in the other tests.
  const std::vector<Widget> kids = {test::fixedLeaf(10, 10), test::fixedLeaf(20, 5)};
  // Densities and steps are walked as raw numbers, 4 × 8 combinations for each kind, with steps up
  // to 7 where the exact tests below stop at 4. No exact size is expected here, just a usable one.
  for (uint8_t density = 0; density < 4; ++density) {
    t.density = static_cast<tokens::Density>(density);
    for (uint8_t step = 0; step < 8; ++step) {
      for (size_t k = 0; k < kWidgetKindCount; ++k) {
        Widget w = test::ofKind(static_cast<K>(k), step);
        w.text = "label";
        w.children = kids;
        const Size s = measure(w);
        // The finite check is needed beside the sign check, since infinity would pass >= 0.
        EXPECT_TRUE(std::isfinite(s.width) && s.width >= 0 && std::isfinite(s.height) && s.height >= 0)
            << widgetKindName(w.kind) << " density " << int{density} << " step " << int{step};
      }
    }
  }
}

// Text, a 100 × 100 child and a min width of 50 are all present, and the answer is still 0 × 0.
// The flag therefore has to be decided before content is measured and before the min size is
// applied.
TEST_F(IntrinsicTest, IntrinsicZeroWinsOverTextAndChildren) {
  const std::vector<Widget> kids = {test::fixedLeaf(100, 100)};
  for (K kind : {K::text, K::button, K::column, K::card, K::dialog}) {
    Widget w = test::ofKind(kind);
    w.text = "something";
    w.children = kids;
    w.minWidth = 50;
    w.intrinsicZero = 1;
    EXPECT_SIZE(measure(w), 0, 0);
  }
}

// Expected sizes are a base times the density factor, and for many extents also times a step
// factor. Control heights are the exception: they pick 28, 32 or 36 by step and scale with density
// alone. A select at step 1 is 200 × 0.875 × 0.875 = 153.125 wide but 28 × 0.875 = 24.5 high.
TEST_F(IntrinsicTest, FixedSizeKindsScaleByDensityAndStep) {
  t.density = tokens::Density::compact;
  // The compact density factor. Step 1 has the same value, which the table writes out as 0.875f,
  // so a product such as 40 * d * 0.875f holds two separate scalings.
  const float d = 0.875f;
  const float large = 1.125f;
  const struct {
    K kind;
    uint8_t step;
    float width;
    float height;
  } cases[] = {
      {K::icon, 2, 18 * d * large, 18 * d * large},
      {K::avatar, 1, 40 * d * 0.875f, 40 * d * 0.875f},
      {K::icon_button, 0, 32 * d, 32 * d},
      {K::icon_button, 2, 36 * d, 36 * d},
      {K::select, 1, 200 * d * 0.875f, 28 * d},
      {K::search_field, 0, 200 * d, 32 * d},
      {K::combo_box, 2, 200 * d * large, 36 * d},
      {K::text_input, 0, 160 * d, 32 * d},
      {K::text_field, 2, 160 * d * large, 36 * d},
      {K::text_area, 2, 200 * d * large, 80 * d * large},
      {K::data_row, 2, 0, 36 * d * large},
      {K::slider, 0, 160 * d, 28 * d},
      {K::progress, 2, 160 * d * large, 4 * d * large},
      {K::skeleton, 1, 120 * d * 0.875f, 20 * d * 0.875f},
      {K::chart, 0, 160 * d, 48 * d},
      {K::spinner, 0, 20 * d, 20 * d},
      {K::spinner, 1, 16 * d, 16 * d},
      {K::spinner, 2, 24 * d, 24 * d},
      {K::image, 0, 0, 0},
      {K::split, 0, 0, 0},
      {K::media_surface, 0, 0, 0},
      {K::terminal, 0, 0, 0},
  };
  // The last four kinds in the table have no size of their own and answer 0 × 0 even at compact
  // density; whatever space they get must come from a frame, a min size or their parent.
  for (const auto& c : cases) {
    SCOPED_TRACE(widgetKindName(c.kind));
    EXPECT_SIZE(measure(test::ofKind(c.kind, c.step)), c.width, c.height);
  }
}

// Just the thickness is asked for, so the height stays 0. A gap that is 0 or NaN counts as not
// given and yields 9, which keeps the divider from vanishing.
TEST_F(IntrinsicTest, SplitDividerTakesItsGapOrNine) {
  Widget w = test::ofKind(K::split_divider);
  EXPECT_SIZE(measure(w), 9, 0);
  w.gap = 5;
  EXPECT_SIZE(measure(w), 5, 0);
  w.gap = kNaN;
  EXPECT_SIZE(measure(w), 9, 0);
}

// The widget's own stroke comes first, then the theme's separator record, then a line of 1. The
// length of 160 is the same in each case.
TEST_F(IntrinsicTest, SeparatorThicknessFromStrokeRecordOrHairline) {
  Widget w = test::ofKind(K::separator);
  EXPECT_SIZE(measure(w), 160, 1);
  t.separatorTokens.borderWidth = 2;
  EXPECT_SIZE(measure(w), 160, 2);
  w.strokeWidth = 3;
  EXPECT_SIZE(measure(w), 160, 3);
  // A negative stroke still counts as given: it is clamped to 0 and does not fall back to the
  // record's 2.
  w.strokeWidth = -1;
  EXPECT_SIZE(measure(w), 160, 0);
}

// The string is seven bytes with the newline, hence 49 wide, and one line is 1.25 times the text
// size: 17.5 at 14 and 35 at 28. The width does not change with the size because this measurer
// counts bytes.
TEST_F(IntrinsicTest, PlainTextIsOneLineAtTheBodySize) {
  Widget w = test::ofKind(K::text);
  w.text = "abc\ndef";  // no special treatment of the newline
  EXPECT_SIZE(measure(w), 7 * 7, 1.25f * 14);
  w.size = 4;
  EXPECT_SIZE(measure(w), 7 * 7, 1.25f * 28);
  // The measurer keeps the size and font of its last call. That is how a test sees which text
  // style was asked for, as the width alone would not reveal it.
  EXPECT_EQ(m.lastSize, 28);
  EXPECT_EQ(m.lastFont, t.font);
}

// --- Containers.

TEST_F(IntrinsicTest, EmptySpacerIsItsMinSizeWithoutPadding) {
  Widget w = test::ofKind(K::spacer);
  // If padding counted here, the width would be 30 + 20 = 50. A spacer with children does add it,
  // as the next test shows.
  setPadding(w, 10, 10, 10, 10);
  w.minWidth = 30;
  EXPECT_SIZE(measure(w), 30, 0);
  w.minWidth = -5;
  w.minHeight = kNaN;
  EXPECT_SIZE(measure(w), 0, 0);
}

TEST_F(IntrinsicTest, StackAddsPaddingAroundTheLargestChild) {
  const std::vector<Widget> kids = {test::fixedLeaf(50, 10), test::fixedLeaf(20, 40)};
  for (K kind : {K::spacer, K::bubble, K::resizable_panel, K::panel, K::popover}) {
    Widget w = withChildren(kind, kids);
    // The first and third values are vertical and the second and fourth horizontal: 50 + 2 + 4 =
    // 56 wide and 40 + 1 + 3 = 44 high. The width and the height come from different children.
    setPadding(w, 1, 2, 3, 4);
    EXPECT_SIZE(measure(w), 56, 44);
    // The min is compared with the padded size, so the result is 100 and not 100 + 6.
    w.minWidth = 100;
    EXPECT_SIZE(measure(w), 100, 44);
  }
}

// The steps run in a fixed order, each on the result of the one before. With a frame of 50, a max
// of 60 and a min of 100, the measure of 80 stays 80, is cut to 60 and then raised to 100.
// Swapping the last two steps would give 60. Limits that are 0, negative or NaN count as absent.
TEST_F(IntrinsicTest, ChildContributionTakesFrameThenMaxThenMin) {
  // The child measures 80 wide through a child of its own.
  const std::vector<Widget> inner = {test::fixedLeaf(80, 10)};
  const struct {
    float frame;
    float maxWidth;
    float minWidth;
    float width;
  } cases[] = {
      {50, 0, 0, 80},      // a fixed frame never shrinks it below its measure
      {90, 0, 0, 90},      // but may widen it
      {50, 60, 0, 60},     // the max limits it
      {50, 60, 100, 100},  // and the min wins over the max
      {kNaN, kNaN, kNaN, 80}, {50, -1, -1, 80},
  };
  for (const auto& c : cases) {
    Widget child = withChildren(K::spacer, inner);
    // The frame's height is left at 0, so the 10 in the expected size comes from the inner leaf.
    child.frame = Rect{0, 0, c.frame, 0};
    child.maxWidth = c.maxWidth;
    child.minWidth = c.minWidth;
    const std::vector<Widget> kids = {child};
    EXPECT_SIZE(measure(withChildren(K::column, kids)), c.width, 10)
        << c.frame << " " << c.maxWidth << " " << c.minWidth;
  }
}

TEST_F(IntrinsicTest, AnchoredChildrenAreNotMeasured) {
  // At 500 × 500 this child would dominate any sum or maximum, so a container that measured it by
  // mistake could not pass.
  Widget anchored = test::fixedLeaf(500, 500);
  anchored.anchored = 1;
  const std::vector<Widget> kids = {test::fixedLeaf(10, 20), anchored};
  EXPECT_SIZE(measure(withChildren(K::spacer, kids)), 10, 20);
  EXPECT_SIZE(measure(withChildren(K::row, kids)), 10, 20);
  const std::vector<Widget> onlyAnchored = {anchored};
  Widget row = withChildren(K::row, onlyAnchored);
  setPadding(row, 5, 5, 5, 5);
  EXPECT_SIZE(measure(row), 0, 0) << "an axis of anchored children only is empty: no padding";
}

TEST_F(IntrinsicTest, AxisSumsAlongAndTakesTheLargestAcross) {
  const std::vector<Widget> kids = {test::fixedLeaf(10, 5), test::fixedLeaf(20, 15), test::fixedLeaf(30, 10)};
  Widget row = withChildren(K::row, kids);
  row.gap = 4;
  setPadding(row, 1, 2, 3, 4);
  // Gaps stand between children, so three children have two: 10 + 20 + 30 + 2 × 4 + 6 = 74 wide.
  // Across, the largest child gives 15, plus 4 of padding.
  EXPECT_SIZE(measure(row), 60 + 8 + 6, 15 + 4);
  Widget column = withChildren(K::column, kids);
  column.gap = -4;  // a negative gap counts 0
  EXPECT_SIZE(measure(column), 30, 30);
  column.minWidth = 50;
  // A min below the measured 30 has no effect, while the min width of 50 set above raises the
  // other axis.
  column.minHeight = 20;
  EXPECT_SIZE(measure(column), 50, 30);
  // These kinds lay their children out like a row and those in the next loop like a column. With
  // the same three leaves, a kind moved to the wrong group shows at once as 60 × 15 against 30 ×
  // 30.
  for (K kind : {K::plain_row_8, K::plain_row_10, K::plain_row_11, K::plain_row_13, K::button_group, K::tabs}) {
    EXPECT_SIZE(measure(withChildren(kind, kids)), 60, 15) << widgetKindName(kind);
  }
  for (K kind : {K::menu, K::context_menu, K::tree, K::input_group, K::table, K::data_grid, K::virtual_list}) {
    EXPECT_SIZE(measure(withChildren(kind, kids)), 30, 30) << widgetKindName(kind);
  }
}

TEST_F(IntrinsicTest, SeparatorInARowCountsAsASquareOfItsThickness) {
  const std::vector<Widget> kids = {test::ofKind(K::separator)};
  // Without this rule a separator would claim its default length of 160 from the row's width,
  // though it is there as a line between neighbours.
  EXPECT_SIZE(measure(withChildren(K::row, kids)), 1, 1);
  // In a column it keeps its length.
  EXPECT_SIZE(measure(withChildren(K::column, kids)), 160, 1);
  // A separator with a frame width is not squared; one with a min size keeps it.
  Widget framed = test::ofKind(K::separator);
  framed.frame.width = 200;
  Widget tall = test::ofKind(K::separator);
  // The min height becomes its thickness, and the square rule then makes it 20 × 20, which
  // explains the second 20 in the expected width of 220.
  tall.minHeight = 20;
  const std::vector<Widget> others = {framed, tall};
  EXPECT_SIZE(measure(withChildren(K::row, others)), 200 + 20, 20);
}

TEST_F(IntrinsicTest, GroupAndTabGapsFallBackToTheirTokens) {
  const std::vector<Widget> kids = {test::fixedLeaf(10, 10), test::fixedLeaf(10, 10)};
  // Setting the token gaps is not enough: both containers still measure 10 + 10 = 20 until
  // attachedGroups and tabStyle are switched on below.
  t.buttonGroupGap = 3;
  t.tabGap = 5;
  Widget group = withChildren(K::button_group, kids);
  Widget tabs = withChildren(K::tabs, kids);
  EXPECT_SIZE(measure(group), 20, 10);
  EXPECT_SIZE(measure(tabs), 20, 10);
  // With the switches on, the one gap between two children takes the token: 20 + 3 for the group
  // and 20 + 5 for the tabs.
  t.attachedGroups = 1;
  t.tabStyle = 1;
  EXPECT_SIZE(measure(group), 23, 10);
  EXPECT_SIZE(measure(tabs), 25, 10);
  group.gap = 1;  // an own positive gap wins
  tabs.gap = 1;
  EXPECT_SIZE(measure(group), 21, 10);
  EXPECT_SIZE(measure(tabs), 21, 10);
  Widget row = withChildren(K::row, kids);
  EXPECT_SIZE(measure(row), 20, 10) << "only groups and tabs have fallbacks";
}

TEST_F(IntrinsicTest, DefaultedTabPaddingUnderTheTabStyle) {
  const std::vector<Widget> kids = {test::fixedLeaf(10, 10)};
  Widget tabs = withChildren(K::tabs, kids);
  setPadding(tabs, 3, 3, 3, 3);
  // The flag marks the padding of 3 as a default that a style may replace. It has no effect until
  // the tab style is on, so the first result is 10 + 2 × 3 = 16.
  tabs.paddingDefaulted = 1;
  t.tabPadding = 4;
  t.density = tokens::Density::comfortable;
  EXPECT_SIZE(measure(tabs), 16, 16);
  // The tab padding now replaces the default and scales with density: 4 × 1.125 = 4.5 on each
  // side, 9 in all. Padding that is not marked as defaulted stays at 3, unscaled, under the same
  // style.
  t.tabStyle = 1;
  EXPECT_SIZE(measure(tabs), 10 + 9, 10 + 9);
  tabs.paddingDefaulted = 0;
  EXPECT_SIZE(measure(tabs), 16, 16);
}

TEST_F(IntrinsicTest, GridRowsAndColumns) {
  const std::vector<Widget> kids = {test::fixedLeaf(10, 20), test::fixedLeaf(10, 20), test::fixedLeaf(10, 20),
                                    test::fixedLeaf(10, 20), test::fixedLeaf(10, 20)};
  Widget grid = withChildren(K::grid, kids);
  grid.gap = 4;
  // Five children in two columns round up to three rows, and each cell is as large as the largest
  // child, here 10 × 20.
  grid.columns = 2;  // three rows
  EXPECT_SIZE(measure(grid), 2 * 10 + 4, 3 * 20 + 2 * 4);
  grid.columns = 0;  // one row of every child
  EXPECT_SIZE(measure(grid), 5 * 10 + 4 * 4, 20);
  setPadding(grid, 1, 2, 3, 4);
  // Five columns for five children give the same single row as 0 columns: 66 × 20 before padding.
  grid.columns = 5;
  EXPECT_SIZE(measure(grid), 66 + 6, 20 + 4);
  // Anchored children still take a cell when rows are counted.
  std::vector<Widget> withAnchored = kids;
  withAnchored[4].anchored = 1;
  // The 500 × 500 frame must not enlarge the cells, yet the child still fills one. Five cells in
  // two columns make three rows, 60 high; dropping it would leave two rows and 40.
  withAnchored[4].frame = Rect{0, 0, 500, 500};
  Widget counted = withChildren(K::grid, withAnchored);
  counted.columns = 2;
  EXPECT_SIZE(measure(counted), 20, 60);
  // An empty grid keeps its padding, unlike a row whose children are all anchored, which answers 0
  // × 0.
  Widget empty = test::ofKind(K::grid);
  empty.columns = 3;
  setPadding(empty, 1, 2, 3, 4);
  EXPECT_SIZE(measure(empty), 6, 4);
}

TEST_F(IntrinsicTest, VirtualizedAndVerticalScrollContainersMeasureNothing) {
  const std::vector<Widget> kids = {test::fixedLeaf(100, 100)};
  for (K kind : {K::table, K::data_grid, K::virtual_list, K::grid, K::scroll}) {
    Widget w = withChildren(kind, kids);
    w.virtualized = 1;
    // With axes at 1, a scroll container would otherwise ask for height, so its 0 here comes from
    // virtualized. The min width of 50 is ignored as well.
    w.scrollAxes = 1;
    w.minWidth = 50;
    EXPECT_SIZE(measure(w), 0, 0) << widgetKindName(kind);
  }
  Widget scroll = withChildren(K::scroll, kids);
  // Values 0 and 2 lack the bit for horizontal scrolling. Such a container takes the space it is
  // given and must not grow with its 100 × 100 content.
  for (uint8_t axes : {0, 2}) {
    scroll.scrollAxes = axes;
    EXPECT_SIZE(measure(scroll), 0, 0);
  }
}

TEST_F(IntrinsicTest, HorizontalScrollAsksOnlyForHeight) {
  // The text child is measured at its own width: one line of plain text.
  Widget text = test::ofKind(K::text);
  text.text = "hello";
  const std::vector<Widget> kids = {test::fixedLeaf(300, 40), text};
  Widget scroll = withChildren(K::scroll, kids);
  scroll.scrollAxes = 1;
  // Height is the tallest child plus vertical padding, 40 + 3 + 5 = 48. The width stays 0 although
  // one child is 300 wide, since that overflow is what gets scrolled.
  setPadding(scroll, 3, 0, 5, 0);
  EXPECT_SIZE(measure(scroll), 0, 48);
  scroll.minHeight = 60;
  EXPECT_SIZE(measure(scroll), 0, 60);
  Widget empty = test::ofKind(K::scroll);
  empty.scrollAxes = 1;
  empty.minHeight = 12;
  EXPECT_SIZE(measure(empty), 0, 12);
}

TEST_F(IntrinsicTest, AccordionMeasuresChildrenOnlyWhenOpen) {
  // Header: max(2 × spacing lg + 1.25 × 14, control height) = 49.5.
  const std::vector<Widget> kids = {test::fixedLeaf(100, 40)};
  Widget acc = withChildren(K::accordion, kids);
  // The gap separates header and content, so it counts just in the open state: 49.5 + 4 = 53.5
  // closed and 49.5 + 6 + 40 + 4 = 99.5 open.
  acc.gap = 6;
  setPadding(acc, 1, 2, 3, 4);
  // The value turns the accordion open at 0.5, and just below that the children add neither width
  // nor height. Further down, selected opens it even with a value of 0.
  acc.value = 0.49f;
  EXPECT_SIZE(measure(acc), 6, 49.5f + 4);
  EXPECT_FLOAT_EQ(accordionHeaderHeight(acc, t), 49.5f);
  acc.value = 0.5f;
  EXPECT_SIZE(measure(acc), 106, 49.5f + 6 + 40 + 4);
  acc.value = 0;
  acc.selected = 1;
  EXPECT_SIZE(measure(acc), 106, 49.5f + 6 + 40 + 4);
  acc.minWidth = 300;
  EXPECT_SIZE(measure(acc), 300, 49.5f + 6 + 40 + 4);
  // The header never falls below the control height.
  t.controlHeight = 80;
  EXPECT_FLOAT_EQ(accordionHeaderHeight(acc, t), 80);
}

TEST_F(IntrinsicTest, CardTakesDefaultsTitleOrContent) {
  Widget card = test::ofKind(K::card);
  // 240 × 120 is a floor for cards. A short title stays under it, while the 36-byte title below
  // exceeds it in width alone.
  EXPECT_SIZE(measure(card), 240, 120);
  card.text = "abc";  // title at 15: 21 + 32 wide, 1.25 × 15 + 32 high
  EXPECT_SIZE(measure(card), 240, 120);
  card.text = std::string_view("abcdefghijklmnopqrstuvwxyz0123456789");  // 252 + 2 × 16
  EXPECT_SIZE(measure(card), 284, 120);
  EXPECT_EQ(m.lastSize, 15);
  const std::vector<Widget> kids = {test::fixedLeaf(300, 200)};
  card.children = kids;
  // The content block is 300 + 48 wide and 200 + 48 high. It is compared with the title block and
  // the floor, not stacked on them, so the title adds no height here.
  setPadding(card, 24, 24, 24, 24);
  EXPECT_SIZE(measure(card), 348, 248);
  t.density = tokens::Density::compact;
  card.size = 1;  // title at 14, padding (16 − 2) × 0.875
  // With title and content removed just the floor remains, and it takes the density and the step
  // factor together: 240 × 0.875 × 0.875 = 183.75 wide and 91.875 high.
  card.text = {};
  card.children = {};
  EXPECT_SIZE(measure(card), 240 * 0.875f * 0.875f, 120 * 0.875f * 0.875f);
}

TEST_F(IntrinsicTest, AlertBaseAndChildrenBesideTheIcon) {
  Widget alert = test::ofKind(K::alert);
  // 16 + 12 + 0 + 32 wide is below 240; 1.25 × 14 + 32 = 49.5 is below 52.
  EXPECT_SIZE(measure(alert), 240, 52);
  const std::vector<Widget> kids = {test::fixedLeaf(300, 100)};
  alert.children = kids;
  // Without a title the children get the full inner width, with no room kept for the icon.
  EXPECT_SIZE(measure(alert), 32 + 300, 32 + 100);
  // A title moves the children beside the icon and below the title line: 32 + 16 + 12 + 300 = 360
  // wide and 32 + 17.5 + 4 + 100 = 153.5 high.
  alert.text = "Title";
  EXPECT_SIZE(measure(alert), 32 + 16 + 12 + 300, 32 + 17.5f + 4 + 100);
}

TEST_F(IntrinsicTest, SurfacesKeepTheirDefaultWidthButNotHeightWithContent) {
  const struct {
    K kind;
    float width;
    float height;
  } defaults[] = {{K::dialog, 420, 220}, {K::drawer, 360, 280}, {K::sheet, 320, 420}};
  const std::vector<Widget> kids = {test::fixedLeaf(100, 50)};
  for (const auto& c : defaults) {
    SCOPED_TRACE(widgetKindName(c.kind));
    Widget w = test::ofKind(c.kind);
    EXPECT_SIZE(measure(w), c.width, c.height);
    // Content switches off the default height but not the default width: a dialog goes from 420 ×
    // 220 to 420 × 60, which is 50 plus padding. The title then acts as a minimum of 73 and is not
    // added to the 60.
    w.children = kids;
    setPadding(w, 5, 5, 5, 5);
    EXPECT_SIZE(measure(w), c.width, 60);
    // A title block (1.25 × 20 + 2 × 24 = 73) is the least height of a titled surface.
    w.text = "T";
    EXPECT_SIZE(measure(w), c.width, 73);
  }
  Widget wide = test::ofKind(K::dialog);
  wide.text = std::string_view("a very long dialog title that does not fit in the default width at all");
  // The title has 70 bytes, so 490 + 2 × 24 = 538 passes the default of 420.
  EXPECT_FLOAT_EQ(measure(wide).width, static_cast<float>(wide.text.size()) * 7 + 48);
  EXPECT_EQ(m.lastSize, 20);
}

// --- Buttons and labelled controls.

TEST_F(IntrinsicTest, ButtonWidthFloorScalesWithDensity) {
  // Two pixels per point allow half points, so the compact floor of 44 × 0.875 = 38.5 survives
  // snapping.
  t.backingScale = 2;
  Widget b = test::ofKind(K::button);
  b.text = "ab";  // 14 + 2 × 10 < 44
  EXPECT_SIZE(measure(b), 44, 32);
  t.density = tokens::Density::compact;
  EXPECT_SIZE(measure(b), 38.5f, 32 * 0.875f);
  t.density = tokens::Density::comfortable;
  // Snapping goes up, not to the nearest step: 55.5 is closer to 55.6875, but it would be narrower
  // than the floor.
  b.size = 2;
  // The floor 44 × 1.125 × 1.125 = 55.6875 is snapped to half points.
  EXPECT_SIZE(measure(b), 56, 36 * 1.125f);
}

TEST_F(IntrinsicTest, ButtonWidthIsLabelIconAndPaddingSnapped) {
  // A fractional advance is needed because 7 points per byte gives whole widths that snapping
  // would leave alone. The widget is the same throughout: 78.4 becomes 79 at scale 1, 78.5 at
  // scale 2 and stays 78.4 once the scale is not valid.
  FixedWidthMeasurer fractional(7.3f);
  t.measurer = &fractional.measurer;
  Widget b = test::ofKind(K::button);
  b.text = "abcdefgh";  // 58.4 + 20 = 78.4
  EXPECT_SIZE(measure(b), 79, 32);
  t.backingScale = 2;
  EXPECT_SIZE(measure(b), 78.5f, 32);
  t.backingScaleValid = 0;
  EXPECT_SIZE(measure(b), 78.4f, 32);
  b.icon = "star";  // + icon gap 6 + extra 2 + label 14
  EXPECT_SIZE(measure(b), 78.4f + 22, 32);
  for (K kind : {K::toggle_button, K::toggle_icon_button}) {
    b.kind = kind;
    EXPECT_SIZE(measure(b), 78.4f + 22, 32) << widgetKindName(kind);
  }
}

TEST_F(IntrinsicTest, ButtonLabelSizeAndFont) {
  Widget b = test::ofKind(K::button);
  b.text = "x";
  (void)measure(b);
  EXPECT_EQ(m.lastFont, 3u) << "the regular sans face becomes the medium one";
  EXPECT_EQ(m.lastSize, 14);
  b.size = 1;
  (void)measure(b);
  EXPECT_FLOAT_EQ(m.lastSize, 14 - 1.2f);
  // 8.5 − 1.2 would be 7.3, so the lower bound decides.
  t.controlTextSize = 8.5f;
  (void)measure(b);
  EXPECT_EQ(m.lastSize, 8) << "small labels never go below 8";
  b.size = 2;
  t.largeTextDelta = 2;
  (void)measure(b);
  EXPECT_EQ(m.lastSize, 10.5f);
  // Just the regular sans face is swapped for the medium one; another font passes through
  // unchanged. A control font, once set below, wins over both.
  t.font = 64;
  (void)measure(b);
  EXPECT_EQ(m.lastFont, 64u);
  t.controlFont = 70;
  (void)measure(b);
  EXPECT_EQ(m.lastFont, 70u);
}

TEST_F(IntrinsicTest, IconOnlyAndCompactButtonsAreSquare) {
  t.density = tokens::Density::comfortable;
  Widget b = test::ofKind(K::button);
  b.icon = "plus";
  EXPECT_SIZE(measure(b), 32 * 1.125f, 32 * 1.125f);
  b.icon = {};
  b.text = "a long label that is wide";
  // Size 3 ignores the label, whose 25 bytes would need 175 points, and yields a square of the
  // control height.
  b.size = 3;
  EXPECT_SIZE(measure(b), 32 * 1.125f, 32 * 1.125f);
}

TEST_F(IntrinsicTest, SwitchTrackStretchesForTallLabelsOnlyWhenSnapping) {
  t.smallTextSize = 24;  // a label line of 30
  Widget s = test::ofKind(K::switch_);
  s.text = "ab";  // 14 + gap 8
  // The track keeps a ratio of 1.75 to the row height: 1.75 × 30 = 52.5 wide for the tall label.
  // Without a valid backing scale it stays at 44, while the height still follows the label.
  t.backingScale = 2;
  EXPECT_SIZE(measure(s), 14 + 8 + 52.5f, 30);
  t.backingScaleValid = 0;
  EXPECT_SIZE(measure(s), 14 + 8 + 44, 30);
  t.smallTextSize = 13;
  s.text = {};
  EXPECT_SIZE(measure(s), 44, 24);
  t.backingScaleValid = 1;
  EXPECT_SIZE(measure(s), 44, 24) << "1.75 × 24 = 42 stays below the track";
  EXPECT_SIZE(intrinsicToggleWidgetSize(s, t), 44, 24);
}

TEST_F(IntrinsicTest, CheckboxAndRadio) {
  for (K kind : {K::checkbox, K::radio}) {
    Widget w = test::ofKind(kind);
    EXPECT_SIZE(measure(w), 18, 18);
    w.text = "abc";
    EXPECT_SIZE(measure(w), 21 + 8 + 18, 18);
    t.smallTextSize = 20;
    EXPECT_SIZE(measure(w), 21 + 8 + 18, 25);
    // The theme is shared by both rounds of the loop, so the radio would start with the checkbox's
    // large text if this were not reset.
    t.smallTextSize = 13;
  }
}

TEST_F(IntrinsicTest, Badges) {
  Widget badge = test::ofKind(K::badge);
  badge.text = "ab";  // 2 × 8 + 14 = 30
  EXPECT_SIZE(measure(badge), 30, 20);
  EXPECT_EQ(m.lastSize, 12);
  badge.icon = "dot";  // + 8 + 2 + 13
  EXPECT_SIZE(measure(badge), 53, 20);
  // Without a label the side padding drops from 8 to 4 and the gap of 8 before the label
  // disappears.
  badge.text = {};
  // Icon only: 2 × 4 + 2 + 13 = 23 below the 24 minimum.
  EXPECT_SIZE(measure(badge), 24, 20);
  t.density = tokens::Density::compact;
  // The bare spacing is not scaled, the minimum is: 23 above 21.
  EXPECT_SIZE(measure(badge), 23, 20 * 0.875f);
}

TEST_F(IntrinsicTest, RowTextKinds) {
  Widget item = test::ofKind(K::list_item);
  item.text = "abc";  // 2 × 12 + 21
  EXPECT_SIZE(measure(item), 45, 28);
  item.icon = "i";  // + 8 + (2 + 14)
  EXPECT_SIZE(measure(item), 69, 28);
  const std::vector<Widget> kids = {test::fixedLeaf(100, 40)};
  // The child sets the size, with none of the 2 × 12 side padding of the row text around it.
  item.children = kids;
  EXPECT_SIZE(measure(item), 100, 40);

  Widget menuItem = test::ofKind(K::menu_item);
  menuItem.text = "abc";  // 45 + 16 + 8
  EXPECT_SIZE(measure(menuItem), 69, 32);

  Widget cell = test::ofKind(K::data_cell);
  cell.text = "abc";
  setPadding(cell, 9, 9, 9, 9);  // padding only counts for span text
  EXPECT_SIZE(measure(cell), 45, 28);
  // Width and height are treated differently from here on: the width is snapped up to a whole
  // point, but the expected height of 28 × 1.125 × 1.125 = 35.4375 is not.
  t.density = tokens::Density::comfortable;
  cell.size = 2;
  // 2 × (12 + 2) × 1.125 + 21 = 52.5, snapped to 53.
  EXPECT_SIZE(measure(cell), 53, 28 * 1.125f * 1.125f);
}

TEST_F(IntrinsicTest, DataCellWithSpansMeasuresItsSpans) {
  const TextSpan spans[] = {{.text = "abcd"}};
  Widget cell = test::ofKind(K::data_cell);
  cell.spans = spans;
  setPadding(cell, 1, 2, 3, 4);
  // Span text has no default side padding and no minimum row height, so it measures 34 × 21.5
  // where plain text would be at least 28 high.
  EXPECT_SIZE(measure(cell), 28 + 6, 17.5f + 4);
  cell.minHeight = 40;
  EXPECT_SIZE(measure(cell), 34, 40);
}

TEST_F(IntrinsicTest, StatusBar) {
  Widget bar = test::ofKind(K::status_bar);
  bar.text = "abcd";  // 28 wide, 17.5 high
  EXPECT_SIZE(measure(bar), 28 + 28, 32);
  // Padding on the widget replaces the default of 28 across. Vertically 17.5 + 20 passes the
  // minimum of 32.
  setPadding(bar, 10, 1, 10, 2);
  EXPECT_SIZE(measure(bar), 28 + 3, 37.5f);
}

TEST_F(IntrinsicTest, SegmentedItemsInBothStyles) {
  Widget seg = test::ofKind(K::segmented_control);
  seg.text = "ab";  // 14 + 2 × 12 below the 44 floor
  EXPECT_SIZE(measure(seg), 44, 32);
  seg.text = "abcd";
  EXPECT_SIZE(measure(seg), 52, 32);
  EXPECT_EQ(m.lastSize, 13);
  // The tab style takes height and side padding from its own tokens and drops the 44 floor, as the
  // icon-only width of 36 below shows.
  t.tabStyle = 1;
  t.segmentHeight = 30;
  t.segmentPaddingX = 10;
  EXPECT_SIZE(measure(seg), 28 + 20, 30);
  EXPECT_EQ(m.lastSize, 14);  // small 13 + delta 1
  seg.icon = "i";             // + 2 + 14 + 6
  EXPECT_SIZE(measure(seg), 28 + 20 + 22, 30);
  seg.text = {};
  EXPECT_SIZE(measure(seg), 16 + 20, 30);
  t.segmentHeight = -1;
  EXPECT_SIZE(measure(seg), 36, 0);
}

TEST_F(IntrinsicTest, TooltipIsNeverLowerThanTheControlHeight) {
  Widget tip = test::ofKind(K::tooltip);
  tip.text = "a";  // 1.25 × 13 + 8 = 24.25 below 32
  EXPECT_SIZE(measure(tip), 7 + 2 * 8, 32);
  EXPECT_EQ(m.lastSize, 13);
  t.smallTextSize = 20;
  EXPECT_SIZE(measure(tip), 7 + 16, 33);
  EXPECT_SIZE(intrinsicPaddedTextWidgetSize(tip, t, 10, 3), 13, 32);
}

// --- Depth.

TEST_F(IntrinsicTest, DeepTreesMeasureTheirDeepestContainersAsEmpty) {
  // Columns nested at depths 0 to n − 1 with a 10 × 10 leaf at depth n.
  auto chain = [](size_t columns, std::vector<Widget>& storage) {
    // Sizing the vector comes first because the spans below keep addresses of its elements;
    // growing it afterwards would leave them dangling.
    storage.assign(columns + 1, Widget{});
    storage[columns] = test::fixedLeaf(10, 10);
    // Testing before the decrement lets the unsigned index reach 0 without wrapping around.
    for (size_t i = columns; i-- > 0;) {
      storage[i].kind = K::column;
      storage[i].children = std::span<const Widget>(&storage[i + 1], 1);
    }
    // The returned root is a copy whose span still points into storage, so the caller owns the
    // storage, and the next call to chain invalidates the earlier root.
    return storage[0];
  };
  std::vector<Widget> storage;
  EXPECT_SIZE(measure(chain(32, storage)), 10, 10) << "the column at depth 31 still measures its leaf";
  EXPECT_SIZE(measure(chain(33, storage)), 0, 0) << "the column at depth 32 measures nothing";
  EXPECT_SIZE(measure(chain(40, storage)), 0, 0);
  // The limit applies to the depth passed in, not to the levels walked: the same one-column tree
  // is measured from 31 and empty from 32.
  EXPECT_SIZE(intrinsicWidgetSizeDepth(chain(1, storage), t, 31), 10, 10);
  EXPECT_SIZE(intrinsicWidgetSizeDepth(chain(1, storage), t, 32), 0, 0);
}

// --- Preferred extent and row widths.

TEST_F(IntrinsicTest, PreferredMainExtent) {
  Widget w = test::ofKind(K::slider);  // 160 × 28
  EXPECT_EQ(preferredMainExtent(w, Axis::horizontal, t), 160);
  EXPECT_EQ(preferredMainExtent(w, Axis::vertical, t), 28);
  // Here a frame replaces the measured extent even when it is smaller, 90 against 160. A child's
  // contribution to its container differs, as there the frame can just widen.
  w.frame = Rect{0, 0, 90, 0};
  EXPECT_EQ(preferredMainExtent(w, Axis::horizontal, t), 90);
  w.maxWidth = 70;
  EXPECT_EQ(preferredMainExtent(w, Axis::horizontal, t), 70);
  w.minWidth = 100;
  EXPECT_EQ(preferredMainExtent(w, Axis::horizontal, t), 100) << "the min wins over the max";
  w.maxHeight = 20;
  EXPECT_EQ(preferredMainExtent(w, Axis::vertical, t), 20);
  w.minHeight = kNaN;
  EXPECT_EQ(preferredMainExtent(w, Axis::vertical, t), 20);
  const Widget separator = test::ofKind(K::separator);
  EXPECT_EQ(preferredMainExtent(separator, Axis::horizontal, t), 1) << "a separator is its thickness both ways";
}

TEST_F(IntrinsicTest, RowWidthWithAllChildrenAnchoredIsTheAvailableWidth) {
  Widget a = test::fixedLeaf(10, 10);
  a.anchored = 1;
  const std::vector<Widget> kids = {a, a};
  EXPECT_EQ(rowChildWidthMode(withChildren(K::row, kids), 0, t, 321, false), 321);
  EXPECT_EQ(rowChildWidthMode(test::ofKind(K::row), 0, t, 321, true), 321);
}

TEST_F(IntrinsicTest, RowWidthSharesTheRestByGrow) {
  Widget g1 = test::fixedLeaf(0, 10);
  g1.grow = 1;
  Widget g3 = test::fixedLeaf(0, 10);
  g3.grow = 3;
  Widget capped = test::fixedLeaf(0, 10);
  capped.grow = 1;
  capped.maxWidth = 50;
  const std::vector<Widget> kids = {test::fixedLeaf(100, 10), g1, g3};
  Widget row = withChildren(K::row, kids);
  // The rest is split by weight over a total of 4: 380 × 1/4 = 95 and 380 × 3/4 = 285. In a row of
  // 50 the rest would be negative and counts as 0.
  row.gap = 10;  // rest = 500 − 100 − 20 = 380
  EXPECT_FLOAT_EQ(rowChildWidthMode(row, 0, t, 500, false), 100);
  EXPECT_FLOAT_EQ(rowChildWidthMode(row, 1, t, 500, false), 95);
  EXPECT_FLOAT_EQ(rowChildWidthMode(row, 2, t, 500, false), 285);
  EXPECT_FLOAT_EQ(rowChildWidthMode(row, 1, t, 50, false), 0) << "no rest left";
  // Two equal weights give 200 each, and the max then cuts the first to 50.
  const std::vector<Widget> withCap = {capped, g1};
  EXPECT_FLOAT_EQ(rowChildWidthMode(withChildren(K::row, withCap), 0, t, 400, false), 50);
  EXPECT_EQ(rowChildWidthMode(row, 7, t, 500, false), 0) << "an index past the children";
}

TEST_F(IntrinsicTest, BubbleInARowIsCappedToAShareOfIt) {
  const std::vector<Widget> wide = {test::fixedLeaf(500, 10)};
  Widget bubble = withChildren(K::bubble, wide);
  const std::vector<Widget> kids = {bubble};
  // The cap is 0.8 of the row: 400 × 0.8 = 320 for content that wants 500.
  EXPECT_FLOAT_EQ(rowChildWidthMode(withChildren(K::row, kids), 0, t, 400, false), 320);
  EXPECT_FLOAT_EQ(rowChildWidthMode(withChildren(K::row, kids), 0, t, 0, false), 500) << "no cap without a width";
  const struct {
    uint8_t variant;
    float maxWidth;
    float minWidth;
    float width;
  } cases[] = {{4, 0, 0, 500}, {0, 450, 0, 450}, {0, 0, 350, 350}, {3, 0, 0, 320}};
  // Variant 4 is exempt from the cap. A max of the bubble's own replaces the share, even when
  // larger, and a min of 350 still lifts the capped 320.
  for (const auto& c : cases) {
    Widget b = bubble;
    b.variant = c.variant;
    b.maxWidth = c.maxWidth;
    b.minWidth = c.minWidth;
    const std::vector<Widget> one = {b};
    EXPECT_FLOAT_EQ(rowChildWidthMode(withChildren(K::row, one), 0, t, 400, false), c.width) << int{c.variant};
  }
}

TEST_F(IntrinsicTest, RowWidthTabFillSharesTheRestAmongTabLists) {
  Widget tabs = test::ofKind(K::tabs);
  tabs.minWidth = 40;
  Widget other = tabs;
  other.variant = 2;  // bit 1 set: not a fill child
  Widget narrow = tabs;
  narrow.maxWidth = 120;
  Widget grower = test::fixedLeaf(0, 10);
  grower.grow = 1;
  const std::vector<Widget> kids = {test::fixedLeaf(100, 10), tabs, tabs};
  // With tab fill on, the fixed leaf leaves 400 − 100 = 300, or 150 for each tab list. In a row of
  // 100 nothing is left, and the min of 40 holds.
  const Widget row = withChildren(K::row, kids);
  EXPECT_FLOAT_EQ(rowChildWidthMode(row, 1, t, 400, true), 150);
  EXPECT_FLOAT_EQ(rowChildWidthMode(row, 1, t, 400, false), 40) << "the plain form";
  EXPECT_FLOAT_EQ(rowChildWidthMode(row, 1, t, 100, true), 40) << "never below its preferred width";
  const std::vector<Widget> mixed = {test::fixedLeaf(100, 10), narrow, other, grower};
  const Widget row2 = withChildren(K::row, mixed);
  // rest = 400 − 100 − 40 = 260; the one fill child takes 120; the grower the remaining 140.
  EXPECT_FLOAT_EQ(rowChildWidthMode(row2, 1, t, 400, true), 120);
  EXPECT_FLOAT_EQ(rowChildWidthMode(row2, 2, t, 400, true), 40);
  EXPECT_FLOAT_EQ(rowChildWidthMode(row2, 3, t, 400, true), 140);
  // In the plain form every tab list keeps its preferred width and the grower takes 400 − 180.
  EXPECT_FLOAT_EQ(rowChildWidthMode(row2, 1, t, 400, false), 40);
  EXPECT_FLOAT_EQ(rowChildWidthMode(row2, 3, t, 400, false), 220);
}

// A list item at the depth limit measures no children, so only its row
// text counts, not the min size an empty row would answer.
TEST_F(IntrinsicTest, AListItemAtTheDepthLimitIsItsRowText) {
  const std::vector<Widget> kids = {test::fixedLeaf(10, 10)};
  Widget item = withChildren(K::list_item, kids);
  item.text = "a";
  item.minWidth = 500;
  // The reference is the label plus side padding, 7 + 2 × 12 = 31, far from the min of 500, so the
  // two outcomes cannot be confused.
  const Size text = intrinsicRowTextWidgetSize(item, t);
  EXPECT_EQ(intrinsicWidgetSizeDepth(item, t, 32).width, text.width);
  EXPECT_EQ(intrinsicWidgetSizeDepth(item, t, 31).width, 500);
}

#undef EXPECT_SIZE

}  // namespace vorlin::test::widget_intrinsic_test
