// Stack, axis and grid arrangement: positions along the axis, weights and
// alignment, cross extents, the tab-fill widths, button-group gaps and the
// uniform grid.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "vorlin/widget/widget_layout.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_axis_test {

using test::fixedLeaf;
using test::LayoutRun;
using test::ofKind;
using test::rectNear;
using test::withChildren;
using widget_layout::Axis;

// Used as a weight, a gap and a size bound, where it must act as if nothing were set. Each ordered
// comparison with NaN is false, so a test such as `gap < 0` alone would let it through into the
// positions.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A row (or column) of the given children laid out as the root at `frame`.
struct AxisCase {
  // Holds the tokens and the placed nodes. Node 0 is the parent and its children follow, so child
  // frames are counted from 1 when read through `run.frame`.
  LayoutRun run;
  std::vector<Widget> children;
  Widget parent;

  // The parent is built from the member `children`, since `kids` has been moved from by then.
  // Tests set gap and alignment on `parent` after this and before `layout`.
  AxisCase(WidgetKind kind, std::vector<Widget> kids) : children(std::move(kids)) {
    parent = withChildren(kind, children);
  }
  // Returns the frames of the children of node 0, the root. A failed run is reported but does not
  // stop the test here, so callers that index several frames check the count first.
  std::vector<Rect> layout(Rect frame) {
    auto r = run.run(parent, frame);
    EXPECT_TRUE(r.has_value());
    return run.childFrames(0);
  }
};

// The four values of mainAlign put the leftover after the children, half on each side, before
// them, or between them. For 3 each of the two gaps grows by 100 / 2 to 60, so the second child
// starts at 50 + 60 = 110 and the third at 110 + 60 + 60 = 230, ending exactly at 300.
TEST(AxisLayout, RowMainAlignmentPlacesChildrenAlongTheLeftover) {
  struct Row {
    uint8_t mainAlign;
    float x[3];
  };
  // 300 wide, gap 10, widths 50/60/70: 180 used, 20 in gaps, 100 left over.
  const Row rows[] = {
      {0, {0, 60, 130}},
      {1, {50, 110, 180}},
      {2, {100, 160, 230}},
      {3, {0, 110, 230}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.mainAlign));
    AxisCase c(WidgetKind::row, {fixedLeaf(50, 20), fixedLeaf(60, 20), fixedLeaf(70, 20)});
    c.parent.gap = 10;
    c.parent.mainAlign = row.mainAlign;
    const auto frames = c.layout(Rect{0, 0, 300, 40});
    ASSERT_EQ(frames.size(), 3u);
    const float widths[3] = {50, 60, 70};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rectNear(frames[i], Rect{row.x[i], 0, widths[i], 20})) << i;
  }
}

// The weights add up to 4, so the 400 is split into 400 · 1/4 = 100 and 400 · 3/4 = 300. The
// spacers have no height of their own and are stretched to the row's 30.
TEST(AxisLayout, WeightsShareTheFreeSpace) {
  Widget a = ofKind(WidgetKind::spacer);
  a.grow = 1;
  Widget b = ofKind(WidgetKind::spacer);
  b.grow = 3;
  AxisCase c(WidgetKind::row, {a, b});
  const auto frames = c.layout(Rect{0, 0, 400, 30});
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(rectNear(frames[0], Rect{0, 0, 100, 30}));
  EXPECT_TRUE(rectNear(frames[1], Rect{100, 0, 300, 30}));
}

// The free space is 300 − 100 = 200, but the weighted child stops at 120. The remaining 80 must
// reach the alignment step, which gives starts of 0, 40 and 80 for the first three values.
TEST(AxisLayout, AWeightedChildHeldByItsMaxLeavesTheRestToAlignment) {
  Widget grown = ofKind(WidgetKind::spacer);
  grown.grow = 1;
  grown.maxWidth = 120;
  const float startX[] = {0, 40, 80, 0};
  for (uint8_t align = 0; align < 4; ++align) {
    SCOPED_TRACE(int(align));
    AxisCase c(WidgetKind::row, {fixedLeaf(100, 20), grown});
    c.parent.mainAlign = align;
    const auto frames = c.layout(Rect{0, 0, 300, 20});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(rectNear(frames[0], Rect{startX[align], 0, 100, 20}));
    // Space between: the single gap takes the 80 left over.
    const float grownX = align == 3 ? 180 : startX[align] + 100;
    EXPECT_TRUE(rectNear(frames[1], Rect{grownX, 0, 120, 20}));
  }
}

// The free space is only 200, yet the child gets its minimum of 250 and ends at 350, past the
// frame's 300. The fixed child before it is not shrunk to make room.
TEST(AxisLayout, AWeightedChildIsRaisedToItsMin) {
  Widget grown = ofKind(WidgetKind::spacer);
  grown.grow = 1;
  grown.minWidth = 250;
  AxisCase c(WidgetKind::row, {fixedLeaf(100, 20), grown});
  const auto frames = c.layout(Rect{0, 0, 300, 20});
  EXPECT_TRUE(rectNear(frames[1], Rect{100, 0, 250, 20}));
}

// Such a weight takes no part in sharing the 260 left free: the leaf stays 40 wide and its
// neighbour follows directly at 40.
TEST(AxisLayout, NonPositiveOrNaNGrowTakesThePreferredSize) {
  for (float grow : {0.0f, -2.0f, kNaN}) {
    Widget leaf = fixedLeaf(40, 10);
    leaf.grow = grow;
    AxisCase c(WidgetKind::row, {leaf, fixedLeaf(30, 10)});
    const auto frames = c.layout(Rect{0, 0, 300, 10});
    EXPECT_TRUE(rectNear(frames[0], Rect{0, 0, 40, 10})) << grow;
    EXPECT_TRUE(rectNear(frames[1], Rect{40, 0, 30, 10})) << grow;
  }
}

// With one child there is no gap to take the 250 left over, and a division by the number of gaps
// would be a division by zero. The child must stay at the frame's own left edge, 5.
TEST(AxisLayout, SpaceBetweenWithOneChildStaysAtTheStart) {
  AxisCase c(WidgetKind::row, {fixedLeaf(50, 20)});
  c.parent.mainAlign = 3;
  c.parent.gap = 10;
  const auto frames = c.layout(Rect{5, 0, 300, 20});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(rectNear(frames[0], Rect{5, 0, 50, 20}));
}

// The second child starts right where the first ends, at 50. A gap of −5 would make them overlap
// at 45, and NaN would spread into each later position.
TEST(AxisLayout, NegativeOrNaNGapCountsZero) {
  for (float gap : {-5.0f, kNaN}) {
    AxisCase c(WidgetKind::row, {fixedLeaf(50, 20), fixedLeaf(50, 20)});
    c.parent.gap = gap;
    const auto frames = c.layout(Rect{0, 0, 300, 20});
    EXPECT_TRUE(rectNear(frames[1], Rect{50, 0, 50, 20})) << gap;
  }
}

// The row is 40 high. Centring a child of 60 gives (40 − 60) / 2 = −10, while end alignment gives
// 40 − 60 = −20 and is held at 0; a child of 20 ends up at 40 − 20 = 20.
TEST(AxisLayout, CrossAlignmentOfATallChild) {
  struct Row {
    uint8_t crossAlign;
    float childHeight;
    float y;
  };
  const Row rows[] = {
      {2, 60, -10},  // centred and sticking out on both sides
      {3, 60, 0},    // at the end, but never moved up
      {3, 20, 20},   // at the end
      {1, 60, 0},    // at the start
      {0, 60, 0},    // a fixed frame height is kept when stretching
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.crossAlign));
    AxisCase c(WidgetKind::row, {fixedLeaf(30, row.childHeight)});
    c.parent.crossAlign = row.crossAlign;
    const auto frames = c.layout(Rect{0, 0, 200, 40});
    EXPECT_TRUE(rectNear(frames[0], Rect{0, row.y, 30, row.childHeight}));
  }
}

TEST(AxisLayout, AnAnchoredChildTakesNeitherRoomNorAGap) {
  Widget menu = fixedLeaf(80, 80);
  menu.anchored = 1;
  AxisCase c(WidgetKind::row, {fixedLeaf(50, 20), menu, fixedLeaf(60, 20)});
  c.parent.gap = 10;
  c.parent.mainAlign = 2;
  c.layout(Rect{0, 0, 300, 20});
  // The root and all three children are placed, the anchored one included. It comes second in the
  // list but gets the last node, so frame 2 belongs to the third child.
  ASSERT_EQ(c.run.count(), 4u);
  // 110 used and one gap: the leftover is 180.
  EXPECT_TRUE(rectNear(c.run.frame(1), Rect{180, 0, 50, 20}));
  // 180 + 50 + one gap of 10. Counting the anchored child would add its 80 and a second gap and
  // leave only 90 in front.
  EXPECT_TRUE(rectNear(c.run.frame(2), Rect{240, 0, 60, 20}));
  // The anchored surface is placed last.
  EXPECT_EQ(c.run.node(3).widget.anchored, 1);
}

// The second child starts at 20 + 20 + 4 = 44: the frame's top, the first child's height and one
// gap. Both keep the frame's left edge, 10.
TEST(AxisLayout, ColumnStacksDownwardsWithGaps) {
  AxisCase c(WidgetKind::column, {fixedLeaf(50, 20), fixedLeaf(60, 30)});
  c.parent.gap = 4;
  c.parent.crossAlign = 1;
  const auto frames = c.layout(Rect{10, 20, 100, 200});
  EXPECT_TRUE(rectNear(frames[0], Rect{10, 20, 50, 20}));
  EXPECT_TRUE(rectNear(frames[1], Rect{10, 44, 60, 30}));
}

// Along the axis the position comes from the children before it, so a row ignores x = 7 and adds y
// = 5, while a column ignores y = 5 and adds x = 7.
TEST(AxisLayout, TheFrameOffsetCountsAcrossTheAxisOnly) {
  Widget leaf = fixedLeaf(30, 20);
  leaf.frame.x = 7;
  leaf.frame.y = 5;
  {
    AxisCase row(WidgetKind::row, {fixedLeaf(10, 20), leaf});
    const auto frames = row.layout(Rect{0, 0, 200, 40});
    EXPECT_TRUE(rectNear(frames[1], Rect{10, 5, 30, 20}));
  }
  {
    AxisCase column(WidgetKind::column, {fixedLeaf(10, 20), leaf});
    const auto frames = column.layout(Rect{0, 0, 200, 100});
    EXPECT_TRUE(rectNear(frames[1], Rect{7, 20, 30, 20}));
  }
}

// Calls the cross extent rule directly, without a layout run. The extent is a height when the axis
// is horizontal and a width when it is vertical. The child's own bounds win over the cross size:
// stretching to 40 yields 30 under a maximum of 30, and 50 under a minimum of 50, even though that
// exceeds the space.
TEST(AxisLayout, CrossExtentRules) {
  const DesignTokens tokens = tokens::standardTheme();
  Widget icon = ofKind(WidgetKind::icon);            // 18 × 18 at regular density
  Widget avatar = ofKind(WidgetKind::avatar);        // 40 × 40
  Widget separator = ofKind(WidgetKind::separator);  // 160 long, a hairline thick
  Widget capped = ofKind(WidgetKind::spacer);
  capped.maxHeight = 30;
  Widget raised = ofKind(WidgetKind::spacer);
  raised.minHeight = 50;
  struct Row {
    std::string_view what;
    const Widget* child;
    Axis axis;
    uint8_t crossAlign;
    float crossSize;
    float want;
  };
  const Row rows[] = {
      {"stretch fills the cross size", &icon, Axis::horizontal, 0, 40, 40},
      {"stretch is limited by the max", &capped, Axis::horizontal, 0, 40, 30},
      {"stretch is raised to the min", &raised, Axis::horizontal, 0, 40, 50},
      {"start takes the intrinsic height", &icon, Axis::horizontal, 1, 40, 18},
      {"start is limited to the cross size", &icon, Axis::horizontal, 1, 10, 10},
      {"end is limited to the cross size", &avatar, Axis::horizontal, 3, 30, 30},
      {"centre across a row may exceed it", &avatar, Axis::horizontal, 2, 30, 40},
      {"centre across a column may not", &avatar, Axis::vertical, 2, 30, 30},
      {"a separator across a row is as long as it can be", &separator, Axis::horizontal, 1, 100, 100},
      {"a separator across a column takes its width", &separator, Axis::vertical, 1, 300, 160},
  };
  for (const Row& row : rows) {
    EXPECT_FLOAT_EQ(widget_layout::preferredCrossExtent(*row.child, row.axis, row.crossAlign, tokens, row.crossSize),
                    row.want)
        << row.what;
  }
}

// The separator's long side lies across the row, so it takes 1 of the width and the full 24 of the
// height, even with start alignment. The next child therefore starts at 1 and keeps its own height
// of 20.
TEST(AxisLayout, ASeparatorInARowIsAsWideAsItIsThick) {
  LayoutRun run;
  std::vector<Widget> children = {ofKind(WidgetKind::separator), fixedLeaf(20, 20)};
  Widget row = withChildren(WidgetKind::row, children);
  row.crossAlign = 1;
  ASSERT_TRUE(run.run(row, Rect{0, 0, 300, 24}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 0, 1, 24}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{1, 0, 20, 20}));
}

TEST(AxisLayout, AColumnGivesSpanTextTheHeightItNeedsAtItsWidth) {
  const TextSpan spans[] = {
      {.text = "A paragraph of rich text long enough to wrap over several lines in a narrow column."}};
  Widget paragraph = ofKind(WidgetKind::text);
  paragraph.spans = spans;
  LayoutRun run;
  std::vector<Widget> children = {paragraph, fixedLeaf(10, 10)};
  Widget column = withChildren(WidgetKind::column, children);
  ASSERT_TRUE(run.run(column, Rect{0, 0, 120, 500}).has_value());
  // The expected heights come from the layout's own measuring functions with the same tokens, so
  // the test holds whatever the font metrics are.
  const float wrapped = widget_layout::wrappedVerticalExtentForWidth(paragraph, run.tokens, 0, 120);
  const float oneLine = widget_layout::intrinsicWidgetSizeDepth(paragraph, run.tokens, 0).height;
  // Makes sure the text really wraps at 120. If it fitted on one line, the frame checks below
  // would pass without showing anything about wrapping.
  EXPECT_GT(wrapped, 2 * oneLine);
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 0, 120, wrapped}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{0, wrapped, 10, 10}));
  // The same text in a row keeps its unwrapped height.
  Widget row = withChildren(WidgetKind::row, children);
  // Start alignment keeps the row from stretching the text to its full height of 500, so the
  // measured height shows.
  row.crossAlign = 1;
  ASSERT_TRUE(run.run(row, Rect{0, 0, 2000, 500}).has_value());
  EXPECT_FLOAT_EQ(run.frame(1).height, oneLine);
  // Given a narrow share of an aligned row, it is as tall as its lines at
  // that width, centred like any child, not one line with the rest spilling.
  children[0].grow = 1;
  // The fixed child takes 10 of the 130, which leaves the weighted paragraph 120, the same width
  // as in the column above.
  Widget narrow = withChildren(WidgetKind::row, children);
  narrow.crossAlign = 2;
  ASSERT_TRUE(run.run(narrow, Rect{0, 0, 130, 200}).has_value());
  const float atWidth = widget_layout::wrappedVerticalExtentForWidth(paragraph, run.tokens, 0, 120);
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, (200 - atWidth) / 2, 120, atWidth}));
}

// The content asks for 600 in a row of 500, so the cap is 500 · 4/5 = 400. Variant 4 lifts the cap
// and the bubble runs past the row. A maximum or frame width of its own replaces the cap, even
// above 400; 0 means that none is set.
TEST(AxisLayout, ABubbleTakesAtMostFourFifthsOfARow) {
  std::vector<Widget> content = {fixedLeaf(600, 20)};
  Widget bubble = withChildren(WidgetKind::bubble, content);
  struct Row {
    std::string_view what;
    uint8_t variant;
    float maxWidth;
    float frameWidth;
    float want;
  };
  const Row rows[] = {
      {"capped", 0, 0, 0, 400},
      {"the wide variant", 4, 0, 0, 600},
      {"its own max width", 0, 450, 0, 450},
      {"its own frame width", 0, 0, 480, 480},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row keeps one case's variant and widths out of the next.
    Widget b = bubble;
    b.variant = row.variant;
    b.maxWidth = row.maxWidth;
    b.frame.width = row.frameWidth;
    AxisCase c(WidgetKind::row, {b});
    const auto frames = c.layout(Rect{0, 0, 500, 50});
    EXPECT_FLOAT_EQ(frames[0].width, row.want) << row.what;
  }
}

// The column's default alignment does not widen the bubble to the full 500 either: it stays at 500
// · 4/5 = 400.
TEST(AxisLayout, ABubbleInAColumnIsAtMostFourFifthsWide) {
  std::vector<Widget> content = {fixedLeaf(600, 20)};
  Widget bubble = withChildren(WidgetKind::bubble, content);
  AxisCase c(WidgetKind::column, {bubble});
  const auto frames = c.layout(Rect{0, 0, 500, 200});
  EXPECT_FLOAT_EQ(frames[0].width, 400);
}

TEST(AxisLayout, TabFillChildrenShareTheFreeWidthInARow) {
  LayoutRun run;
  run.tokens.tabStyle = 1;
  run.tokens.tabFill = 1;
  Widget tabs = ofKind(WidgetKind::tabs);
  Widget outlined = tabs;
  // It keeps its own width of 30 and is subtracted before the rest is shared, like the fixed leaf.
  outlined.variant = 2;  // not a fill variant
  outlined.frame.width = 30;
  std::vector<Widget> children = {tabs, fixedLeaf(100, 20), tabs, outlined};
  Widget row = withChildren(WidgetKind::row, children);
  ASSERT_TRUE(run.run(row, Rect{0, 0, 330, 20}).has_value());
  // 330 − 100 − 30 = 200 shared by the two fill children.
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 0, 100, 20}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{100, 0, 100, 20}));
  EXPECT_TRUE(rectNear(run.frame(3), Rect{200, 0, 100, 20}));
  EXPECT_TRUE(rectNear(run.frame(4), Rect{300, 0, 30, 20}));

  // A fill child's max width holds; what it leaves goes to the alignment.
  children[0].maxWidth = 40;
  // The first tab list drops from its share of 100 to 40, and the other one keeps 100 rather than
  // taking the difference. That leaves 330 − 40 − 100 − 100 − 30 = 60, which end alignment puts in
  // front. `row` is not rebuilt after the change, so the test relies on it reading `children` in
  // place.
  row.mainAlign = 2;
  ASSERT_TRUE(run.run(row, Rect{0, 0, 330, 20}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), Rect{60, 0, 40, 20}));

  // Without tab fill the tab lists take their preferred (empty) width.
  run.tokens.tabFill = 0;
  row.mainAlign = 0;
  ASSERT_TRUE(run.run(row, Rect{0, 0, 330, 20}).has_value());
  // Frame 3 is the tab list without a maximum width, so the 0 can only come from its preferred
  // width.
  EXPECT_FLOAT_EQ(run.frame(3).width, 0);
}

// The second child's x is 50 plus the gap in use, so it shows which source won. A group gap of 0
// counts as unset and lets the tokens decide.
TEST(AxisLayout, ButtonGroupGap) {
  struct Row {
    float gap;
    uint8_t attached;
    float tokenGap;
    float secondX;
  };
  const Row rows[] = {
      {0, 0, 6, 50},   // not attached: no gap
      {0, 1, 6, 56},   // attached: the tokens' gap
      {0, 1, -6, 50},  // a negative token gap counts 0
      {3, 1, 6, 53},   // its own positive gap wins
  };
  for (const Row& row : rows) {
    LayoutRun run;
    run.tokens.attachedGroups = row.attached;
    run.tokens.buttonGroupGap = row.tokenGap;
    std::vector<Widget> children = {fixedLeaf(50, 20), fixedLeaf(50, 20)};
    Widget group = withChildren(WidgetKind::button_group, children);
    group.gap = row.gap;
    ASSERT_TRUE(run.run(group, Rect{0, 0, 300, 20}).has_value());
    EXPECT_FLOAT_EQ(run.frame(2).x, row.secondX) << row.gap << " " << int(row.attached);
  }
}

// A cell is (210 − 10) / 2 = 100 wide. Five children in two columns need three rows, with two gaps
// between them, so a cell is (310 − 20) / 3 high. The fifth child sits alone in the last row and
// still gets a single cell's width.
TEST(GridLayout, FiveChildrenInTwoColumns) {
  std::vector<Widget> children(5, ofKind(WidgetKind::spacer));
  LayoutRun run;
  Widget grid = withChildren(WidgetKind::grid, children);
  grid.columns = 2;
  grid.gap = 10;
  ASSERT_TRUE(run.run(grid, Rect{0, 0, 210, 310}).has_value());
  const float cell = 290.0f / 3;
  ASSERT_EQ(run.count(), 6u);
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 0, 100, cell}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{110, 0, 100, cell}));
  EXPECT_TRUE(rectNear(run.frame(3), Rect{0, cell + 10, 100, cell}));
  EXPECT_TRUE(rectNear(run.frame(5), Rect{0, 2 * (cell + 10), 100, cell}));
}

// With `columns` left unset, the five children make five columns: (210 − 4 · 10) / 5 = 34 wide,
// each starting 34 + 10 = 44 after the last.
TEST(GridLayout, NoColumnCountPutsEveryChildInOneRow) {
  std::vector<Widget> children(5, ofKind(WidgetKind::spacer));
  LayoutRun run;
  Widget grid = withChildren(WidgetKind::grid, children);
  grid.gap = 10;
  ASSERT_TRUE(run.run(grid, Rect{0, 0, 210, 50}).has_value());
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(rectNear(run.frame(i + 1), Rect{i * 44.0f, 0, 34, 50})) << i;
}

// Unlike in a row, the anchored child still counts here. Three children in two columns make two
// rows of 50, the cell at x = 100 in the first row stays empty, and the third child goes to the
// second row instead of moving up. Its node is number 2, because the anchored one is again placed
// last.
TEST(GridLayout, AnAnchoredChildKeepsItsCellEmpty) {
  Widget menu = fixedLeaf(40, 40);
  menu.anchored = 1;
  std::vector<Widget> children = {ofKind(WidgetKind::spacer), menu, ofKind(WidgetKind::spacer)};
  LayoutRun run;
  Widget grid = withChildren(WidgetKind::grid, children);
  grid.columns = 2;
  ASSERT_TRUE(run.run(grid, Rect{0, 0, 200, 100}).has_value());
  ASSERT_EQ(run.count(), 4u);
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 0, 100, 50}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{0, 50, 100, 50}));
  EXPECT_EQ(run.node(3).widget.anchored, 1);
}

// The cells are 100 by 50, at x = 10 and x = 110. The first child is shifted within its cell to 10
// + 5 and 10 + 6 and keeps its own size. The second fills its cell except where bounds apply: 60
// wide, and 80 high although the cell has only 50.
TEST(GridLayout, FrameOffsetsSizesAndBounds) {
  Widget offset = fixedLeaf(30, 20);
  offset.frame.x = 5;
  offset.frame.y = 6;
  Widget bounded = ofKind(WidgetKind::spacer);
  bounded.maxWidth = 60;
  bounded.minHeight = 80;
  std::vector<Widget> children = {offset, bounded};
  LayoutRun run;
  Widget grid = withChildren(WidgetKind::grid, children);
  grid.columns = 2;
  ASSERT_TRUE(run.run(grid, Rect{10, 10, 200, 50}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), Rect{15, 16, 30, 20}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{110, 10, 60, 80}));
}

// A child without a size takes the whole area's size, and its offset does not shorten it: the
// first one is still 100 by 80 and reaches 5 and 6 past the panel. Bounds also act on a fixed
// size, turning 40 by 30 into 20 by 50. NaN bounds have no effect.
TEST(StackLayout, ChildrenShareTheAreaAtTheirOffsets) {
  Widget a = ofKind(WidgetKind::spacer);
  a.frame = Rect{5, 6, 0, 0};
  Widget b = fixedLeaf(40, 30);
  b.maxWidth = 20;
  b.minHeight = 50;
  Widget c = ofKind(WidgetKind::spacer);
  c.maxWidth = kNaN;
  c.minHeight = kNaN;
  std::vector<Widget> children = {a, b, c};
  LayoutRun run;
  Widget panel = withChildren(WidgetKind::panel, children);
  ASSERT_TRUE(run.run(panel, Rect{10, 10, 100, 80}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), Rect{15, 16, 100, 80}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{10, 10, 20, 50}));
  EXPECT_TRUE(rectNear(run.frame(3), Rect{10, 10, 100, 80}));
}

// With tab fill on, the width runs from the child's x to the right edge, 200 − 30 = 170, in place
// of its own 20. The height of 10 is kept. With tab fill off, its own width counts again.
TEST(StackLayout, ATabFillChildReachesTheRightEdge) {
  DesignTokens tokens = tokens::standardTheme();
  tokens.tabStyle = 1;
  tokens.tabFill = 1;
  Widget tabs = ofKind(WidgetKind::tabs);
  tabs.frame = Rect{30, 0, 20, 10};
  EXPECT_TRUE(rectNear(widget_layout::stackChildFrame(tabs, Rect{0, 0, 200, 40}, tokens), Rect{30, 0, 170, 10}));
  tokens.tabFill = 0;
  EXPECT_TRUE(rectNear(widget_layout::stackChildFrame(tabs, Rect{0, 0, 200, 40}, tokens), Rect{30, 0, 20, 10}));
}

}  // namespace vorlin::test::widget_axis_test
