// Containers with an arrangement of their own: split panes and sliding, tab
// lists, accordion and alert areas, anchored surfaces, scroll content and
// the link children of rich text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_containers_test {

using test::fixedLeaf;
using test::LayoutRun;
using test::ofKind;
using test::rectNear;
using test::withChildren;

// Checks the frames and nodes the widget layout produces for containers that place children by
// rules of their own. Most tests build a widget tree over local child vectors, run it through a
// LayoutRun with a root rectangle, then compare frames by node index: node 0 is the root, and
// descendants follow depth first, with anchored children after their in-flow siblings. A few tests
// call the area helpers or the split slide directly, the slide working on nodes an earlier run
// left behind. Expected values are worked out by hand, except for span links, which are compared
// with the text's own span layout.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// --- Split.

Widget pane() { return ofKind(WidgetKind::panel); }
// Carries no size of its own. A split without a gap gives it a thickness of 9, so many tests use a
// width of 409 to leave a round 400 for the two panes.
Widget divider() { return ofKind(WidgetKind::split_divider); }

// The fraction applies to the width left after the divider: 409 - 9 = 400, so 0.25 gives the
// leading pane 100 and the trailing pane 300, starting at 100 + 9 = 109.
TEST(SplitLayout, PanesAndDividerAtAQuarter) {
  std::vector<Widget> children = {pane(), divider(), pane()};
  Widget split = withChildren(WidgetKind::split, children);
  split.value = 0.25f;
  LayoutRun run;
  ASSERT_TRUE(run.run(split, Rect{0, 0, 409, 50}).has_value());
  ASSERT_EQ(run.count(), 4u);
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 0, 100, 50}));
  EXPECT_EQ(run.node(2).widget.kind, WidgetKind::split_divider);
  EXPECT_TRUE(rectNear(run.frame(2), Rect{100, 0, 9, 50}));
  // The divider node carries the fraction that was actually used, which the clamping and slide
  // tests read back.
  EXPECT_FLOAT_EQ(run.node(2).widget.value, 0.25f);
  EXPECT_TRUE(rectNear(run.frame(3), Rect{109, 0, 300, 50}));
}

// The divider is listed first on purpose. Pieces are picked out by kind, so the nodes come out as
// leading, divider, trailing whatever place the divider has among the children, while the panes
// keep their relative order.
TEST(SplitLayout, NodeOrderIsLeadingDividerTrailing) {
  Widget first = pane();
  first.id = 1;
  Widget second = pane();
  second.id = 2;
  std::vector<Widget> children = {divider(), first, second};
  Widget split = withChildren(WidgetKind::split, children);
  split.value = 0.5f;
  LayoutRun run;
  ASSERT_TRUE(run.run(split, Rect{0, 0, 409, 50}).has_value());
  EXPECT_EQ(run.node(1).widget.id, 1u);
  EXPECT_EQ(run.node(2).widget.kind, WidgetKind::split_divider);
  EXPECT_EQ(run.node(3).widget.id, 2u);
  EXPECT_TRUE(rectNear(run.frame(2), Rect{200, 0, 9, 50}));
}

// Values that are not finite and positive fall back to one half, and larger ones stop at 1. The
// minimum widths then narrow the range over the 400 available: a leading 150 raises 0.25 to 150 /
// 400 = 0.375, and a trailing 100 lowers 0.9 to 1 - 100 / 400 = 0.75. Two minimums of 300 cannot
// both be met, so the panes share equally.
TEST(SplitLayout, TheFractionIsCleanedAndClamped) {
  struct Row {
    std::string_view what;
    float value;
    float leadingMin;
    float trailingMin;
    float wantFraction;
  };
  const Row rows[] = {
      {"zero", 0, 0, 0, 0.5f},
      {"negative", -0.3f, 0, 0, 0.5f},
      {"NaN", kNaN, 0, 0, 0.5f},
      {"infinite", kInf, 0, 0, 0.5f},
      {"above one", 1.5f, 0, 0, 1},
      {"leading minimum", 0.25f, 150, 0, 0.375f},
      {"trailing minimum", 0.9f, 0, 100, 0.75f},
      {"both minimums too large", 0.2f, 300, 300, 0.5f},
      {"a NaN minimum is none", 0.2f, kNaN, kNaN, 0.2f},
      {"an infinite leading minimum", 0.2f, kInf, 0, 1},
  };
  for (const Row& row : rows) {
    Widget leading = pane();
    leading.minWidth = row.leadingMin;
    Widget trailing = pane();
    trailing.minWidth = row.trailingMin;
    std::vector<Widget> children = {leading, divider(), trailing};
    Widget split = withChildren(WidgetKind::split, children);
    split.value = row.value;
    LayoutRun run;
    ASSERT_TRUE(run.run(split, Rect{0, 0, 409, 50}).has_value());
    EXPECT_NEAR(run.node(2).widget.value, row.wantFraction, 1e-6) << row.what;
    // Checking the pane frames as well as the stored value shows that the cleaned fraction drives
    // the geometry. At a fraction of 1 the leading pane takes all 400 and the trailing one starts
    // at 409.
    EXPECT_NEAR(run.frame(1).width, 400 * row.wantFraction, 1e-3) << row.what;
    EXPECT_NEAR(run.frame(3).x, 400 * row.wantFraction + 9, 1e-3) << row.what;
  }
}

// A positive gap replaces the default thickness of 9. Padding comes off first: 430 - 10 on the
// left - 20 for the divider leaves 400, or 200 for each pane.
TEST(SplitLayout, ItsGapIsTheDividerThickness) {
  std::vector<Widget> children = {pane(), divider(), pane()};
  Widget split = withChildren(WidgetKind::split, children);
  split.gap = 20;
  split.value = 0.5f;
  // Index 3 is the left side, as the expected x of 10 shows.
  split.padding[3] = 10;
  LayoutRun run;
  ASSERT_TRUE(run.run(split, Rect{0, 0, 430, 50}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), Rect{10, 0, 200, 50}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{210, 0, 20, 50}));
  EXPECT_TRUE(rectNear(run.frame(3), Rect{230, 0, 200, 50}));
}

// Covers splits that lack a piece or have too many. A lone pane ignores the fraction and fills
// what the divider leaves, and two panes without a divider share the full 409. A third pane still
// gets a node, but an empty one at the right edge, whereas a second divider gets no node at all.
TEST(SplitLayout, MissingAndExtraPieces) {
  struct Row {
    std::string_view what;
    std::vector<Widget> children;
    std::vector<Rect> want;  // in node order
  };
  Widget menu = fixedLeaf(30, 30);
  // Being anchored takes the menu out of the pane count, and its node moves to the end although it
  // is the first child. The view is only as tall as the split, so there is no room below or above,
  // and it ends up at the bottom edge with height 0.
  menu.anchored = 1;
  const Row rows[] = {
      {"one pane", {pane()}, {{0, 0, 409, 50}}},
      {"one pane and a divider", {pane(), divider()}, {{0, 0, 400, 50}, {400, 0, 9, 50}}},
      {"a divider alone", {divider()}, {{0, 0, 9, 50}}},
      {"two panes, no divider", {pane(), pane()}, {{0, 0, 204.5f, 50}, {204.5f, 0, 204.5f, 50}}},
      {"three panes",
       {pane(), divider(), pane(), pane()},
       {{0, 0, 200, 50}, {200, 0, 9, 50}, {209, 0, 200, 50}, {409, 0, 0, 0}}},
      {"a second divider is ignored",
       {pane(), divider(), divider(), pane()},
       {{0, 0, 200, 50}, {200, 0, 9, 50}, {209, 0, 200, 50}}},
      {"an anchored child is no pane",
       {menu, pane(), divider(), pane()},
       {{0, 0, 200, 50}, {200, 0, 9, 50}, {209, 0, 200, 50}, {0, 50, 30, 0}}},
  };
  for (const Row& row : rows) {
    Widget split = withChildren(WidgetKind::split, row.children);
    split.value = 0.5f;
    LayoutRun run;
    ASSERT_TRUE(run.run(split, Rect{0, 0, 409, 50}).has_value()) << row.what;
    // The count is asserted before the loop indexes the nodes. The extra one is the split itself
    // at node 0, which is also why frames are read from i + 1.
    ASSERT_EQ(run.count(), row.want.size() + 1) << row.what;
    for (size_t i = 0; i < row.want.size(); ++i) EXPECT_TRUE(rectNear(run.frame(i + 1), row.want[i])) << row.what;
  }
}

// A split whose panes hold content: the leading pane a leaf, the trailing
// pane a column holding a leaf.
struct SplitWithContent {
  // Each vector backs the children of a widget further up the tree, so they are members that live
  // as long as the split and its run.
  std::vector<Widget> leadingContent = {fixedLeaf(40, 10)};
  std::vector<Widget> trailingLeaf = {fixedLeaf(30, 10)};
  std::vector<Widget> trailingContent;
  std::vector<Widget> children;
  Widget split;
  LayoutRun run;

  // Built from the inside out, since a child vector must be filled before a widget is made over
  // it. The padding goes on both the left and right sides, despite the parameter's name.
  explicit SplitWithContent(float leftPadding = 0) {
    trailingContent = {withChildren(WidgetKind::column, trailingLeaf)};
    children = {withChildren(WidgetKind::panel, leadingContent), divider(),
                withChildren(WidgetKind::panel, trailingContent)};
    split = withChildren(WidgetKind::split, children);
    split.value = 0.25f;
    split.padding[1] = leftPadding;
    split.padding[3] = leftPadding;
  }
  // Widens the box by the padding on both sides, so that 400 is left for the panes whatever
  // padding was chosen and the expected fractions stay easy to work out.
  Rect frame() const { return Rect{0, 0, 409 + 2 * split.padding[3], 50}; }
  // A failed ASSERT returns only from this method, not from the calling test, which carries on
  // with whatever the run holds.
  void layout() { ASSERT_TRUE(run.run(split, frame()).has_value()); }
  // Edits the nodes of the last run in place without laying out again, so layout() has to come
  // first. A second call starts from the result of the first.
  widget_layout::SplitSlide slide(float fraction) {
    return widget_layout::slideSplitChildren(frame(), 0, run.nodes, run.count(), fraction);
  }
};

// Going from 0.25 to 0.5 moves the trailing pane from 109 to 209, hence a shift of 100, and
// narrows it from 300 to 200. Both panes are resized, but their contents keep the sizes the
// earlier layout gave them until a new layout runs.
TEST(SplitSlide, MovesOnlyTheTrailingPanesDescendants) {
  SplitWithContent s;
  s.layout();
  ASSERT_EQ(s.run.count(), 7u);  // split, leading, leaf, divider, trailing, column, leaf
  // Copied before the slide, because the slide overwrites the nodes these frames are read from.
  const Rect leadingLeaf = s.run.frame(2);
  const Rect column = s.run.frame(5);
  const Rect trailingLeaf = s.run.frame(6);

  const widget_layout::SplitSlide moved = s.slide(0.5f);
  EXPECT_FLOAT_EQ(moved.shift, 100);
  EXPECT_FLOAT_EQ(moved.trailingWidth, 200);
  // The new fraction is written to both the split and its divider, so the two nodes agree after a
  // slide.
  EXPECT_FLOAT_EQ(s.run.node(0).widget.value, 0.5f);
  EXPECT_FLOAT_EQ(s.run.node(3).widget.value, 0.5f);
  EXPECT_TRUE(rectNear(s.run.frame(1), Rect{0, 0, 200, 50}));
  EXPECT_TRUE(rectNear(s.run.frame(3), Rect{200, 0, 9, 50}));
  EXPECT_TRUE(rectNear(s.run.frame(4), Rect{209, 0, 200, 50}));
  // For the panes and the divider, the frame inside the widget copy must match the node's frame as
  // well, since the slide updates both.
  for (size_t i : {1, 3, 4}) EXPECT_TRUE(rectNear(s.run.node(i).widget.frame, s.run.frame(i))) << i;
  // The leading pane's content stays where it was, at its old size.
  EXPECT_TRUE(rectNear(s.run.frame(2), leadingLeaf));
  // The trailing pane's content moves by the shift, frame fields alike, unresized.
  EXPECT_TRUE(rectNear(s.run.frame(5), Rect{column.x + 100, column.y, column.width, column.height}));
  EXPECT_TRUE(rectNear(s.run.frame(6), Rect{trailingLeaf.x + 100, trailingLeaf.y, 30, 10}));
  // The leaf's own frame started at x 0, so after the shift it reads 100, while the node's frame
  // has moved from 109 to 209.
  EXPECT_FLOAT_EQ(s.run.node(6).widget.frame.x, 100);
}

// The rules differ from those of the first layout. Zero or less is raised to 0.0001 rather than
// replaced by one half, which matters because a stored 0 would be read as one half by the next
// layout. NaN also takes the lower bound, while positive infinity gives one half.
TEST(SplitSlide, FractionRules) {
  struct Row {
    std::string_view what;
    float fraction;
    float want;
  };
  const Row rows[] = {
      {"NaN", kNaN, 0.0001f},         {"negative", -1, 0.0001f},         {"tiny", 1e-6f, 0.0001f},
      {"below -inf", -kInf, 0.0001f}, {"positive infinity", kInf, 0.5f}, {"above one", 2, 1},
      {"plain", 0.3f, 0.3f},
  };
  for (const Row& row : rows) {
    SplitWithContent s;
    s.layout();
    s.slide(row.fraction);
    EXPECT_FLOAT_EQ(s.run.node(3).widget.value, row.want) << row.what;
    // At the lower bound the leading pane is 400 × 0.0001 = 0.04 wide, nearly closed but not zero.
    EXPECT_NEAR(s.run.frame(1).width, 400 * row.want, 1e-3) << row.what;
  }
}

// With 400 available, minimums of 100 on both sides limit the fraction to between 0.25 and 0.75.
// The left padding of 10 is added to every x: at 0.75 the trailing pane starts at 10 + 300 + 9 =
// 319.
TEST(SplitSlide, KeepsTheMinimumWidthsAndThePadding) {
  SplitWithContent s(10);
  // Set after the split was built but before layout(), and still effective, because the split
  // refers to this vector. Changing it after layout() would not reach the nodes that the slide
  // reads.
  s.children[0].minWidth = 100;
  s.children[2].minWidth = 100;
  s.layout();
  s.slide(0.1f);
  EXPECT_FLOAT_EQ(s.run.node(0).widget.value, 0.25f);
  EXPECT_TRUE(rectNear(s.run.frame(1), Rect{10, 0, 100, 50}));
  EXPECT_TRUE(rectNear(s.run.frame(3), Rect{110, 0, 9, 50}));
  EXPECT_TRUE(rectNear(s.run.frame(4), Rect{119, 0, 300, 50}));
  s.slide(0.9f);
  EXPECT_FLOAT_EQ(s.run.node(0).widget.value, 0.75f);
  EXPECT_TRUE(rectNear(s.run.frame(4), Rect{319, 0, 100, 50}));
}

// A slide needs a leading pane, a divider and a trailing pane. If one is missing it returns a zero
// result and leaves both the frames and the stored fraction alone, so 0.75 does not replace 0.25.
TEST(SplitSlide, NothingChangesWithoutBothPanesAndADivider) {
  std::vector<Widget> children = {pane(), pane()};
  Widget split = withChildren(WidgetKind::split, children);
  split.value = 0.25f;
  LayoutRun run;
  ASSERT_TRUE(run.run(split, Rect{0, 0, 400, 50}).has_value());
  const Rect before = run.frame(1);
  const widget_layout::SplitSlide none =
      widget_layout::slideSplitChildren(Rect{0, 0, 400, 50}, 0, run.nodes, run.count(), 0.75f);
  EXPECT_EQ(none.shift, 0);
  EXPECT_EQ(none.trailingWidth, 0);
  EXPECT_TRUE(rectNear(run.frame(1), before));
  EXPECT_FLOAT_EQ(run.node(0).widget.value, 0.25f);
  // An index past the nodes changes nothing either.
  const widget_layout::SplitSlide past =
      widget_layout::slideSplitChildren(Rect{0, 0, 400, 50}, 99, run.nodes, run.count(), 0.75f);
  EXPECT_EQ(past.shift, 0);
}

// --- Tab list.

TEST(TabList, UnderTheTabStyleTheGapFallsBackToTheTokens) {
  std::vector<Widget> children = {fixedLeaf(50, 10), fixedLeaf(50, 10)};
  Widget tabs = withChildren(WidgetKind::tabs, children);
  tabs.crossAlign = 2;
  LayoutRun run;
  run.tokens.tabGap = 6;
  // Without the tab style: the widget's own gap and cross alignment.
  ASSERT_TRUE(run.run(tabs, Rect{0, 0, 300, 40}).has_value());
  // Cross alignment 2 centres the child: (40 - 10) / 2 = 15. With no gap, the second tab starts
  // right at 50.
  EXPECT_TRUE(rectNear(run.frame(2), Rect{50, 15, 50, 10}));
  // The tokens belong to the run and stay set, so both layouts below use the tab style.
  run.tokens.tabStyle = 1;
  ASSERT_TRUE(run.run(tabs, Rect{0, 0, 300, 40}).has_value());
  // x is 50 plus the token gap of 6. y drops to 0 because the centring is ignored, while the leaf
  // keeps its fixed height of 10.
  EXPECT_TRUE(rectNear(run.frame(2), Rect{56, 0, 50, 10}));
  tabs.gap = 2;
  ASSERT_TRUE(run.run(tabs, Rect{0, 0, 300, 40}).has_value());
  EXPECT_FLOAT_EQ(run.frame(2).x, 52);
}

// A segmented control is stretched to the full 40 even though its frame asks for 10, and only a
// maximum height holds it back. The spacer has no height of its own and simply stretches. Centring
// is requested but has no effect, so the capped control stays at the top.
TEST(TabList, UnderTheTabStyleChildrenStretchAndSegmentsTakeTheWholeHeight) {
  Widget segmented = ofKind(WidgetKind::segmented_control);
  segmented.frame = Rect{0, 0, 60, 10};
  Widget capped = segmented;
  capped.maxHeight = 30;
  Widget plain = ofKind(WidgetKind::spacer);
  plain.frame.width = 20;
  std::vector<Widget> children = {segmented, capped, plain};
  Widget tabs = withChildren(WidgetKind::tabs, children);
  tabs.crossAlign = 2;
  LayoutRun run;
  run.tokens.tabStyle = 1;
  ASSERT_TRUE(run.run(tabs, Rect{0, 0, 300, 40}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 0, 60, 40}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{60, 0, 60, 30}));
  EXPECT_TRUE(rectNear(run.frame(3), Rect{120, 0, 20, 40}));
}

// The fixed leaf keeps its 100, and the two nested tab lists, which count as fill children here,
// split the remaining 300 - 100 = 200 equally.
TEST(TabList, TabFillSharesTheWidthAmongFillChildren) {
  Widget inner = ofKind(WidgetKind::tabs);
  std::vector<Widget> children = {inner, fixedLeaf(100, 10), inner};
  Widget tabs = withChildren(WidgetKind::tabs, children);
  LayoutRun run;
  run.tokens.tabStyle = 1;
  run.tokens.tabFill = 1;
  ASSERT_TRUE(run.run(tabs, Rect{0, 0, 300, 40}).has_value());
  const auto frames = run.childFrames(0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(rectNear(frames[0], Rect{0, 0, 100, 40}));
  EXPECT_TRUE(rectNear(frames[2], Rect{200, 0, 100, 40}));
}

// --- Accordion and alert areas.

TEST(AccordionArea, BelowTheHeaderWhenOpen) {
  const DesignTokens tokens = tokens::standardTheme();
  Widget accordion = ofKind(WidgetKind::accordion);
  accordion.gap = 5;
  // Header: max(2 × 16 + 1.25 × 14, 28) = 49.5 at regular density.
  EXPECT_TRUE(rectNear(widget_layout::accordionContentFrame(accordion, Rect{0, 10, 300, 200}, tokens, 0),
                       Rect{0, 64.5f, 300, 145.5f}));
  accordion.gap = kNaN;
  EXPECT_TRUE(rectNear(widget_layout::accordionContentFrame(accordion, Rect{0, 0, 300, 200}, tokens, 0),
                       Rect{0, 49.5f, 300, 150.5f}));
  // Other kinds keep the box.
  EXPECT_TRUE(rectNear(widget_layout::accordionContentFrame(ofKind(WidgetKind::panel), Rect{0, 0, 300, 200}, tokens, 0),
                       Rect{0, 0, 300, 200}));
}

// With no height left under the header, children are laid out in an area as tall as the tallest
// in-flow child instead of being squashed to nothing. The column wraps to 20 + 25 = 45 and the
// wide leaf to 30. The anchored child's 400 must not count, or the area would be far too tall.
TEST(AccordionArea, ACollapsedAccordionLaysChildrenAtTheirWrappedHeight) {
  std::vector<Widget> columnChildren = {fixedLeaf(10, 20), fixedLeaf(10, 25)};
  Widget wide = fixedLeaf(500, 30);
  Widget anchored = fixedLeaf(10, 400);
  anchored.anchored = 1;
  std::vector<Widget> children = {withChildren(WidgetKind::column, columnChildren), wide, anchored};
  Widget accordion = withChildren(WidgetKind::accordion, children);
  LayoutRun run;
  // Only the header fits in the frame.
  ASSERT_TRUE(run.run(accordion, Rect{0, 0, 300, 49.5f}).has_value());
  // The tallest wrapped child is the column: 45.
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 49.5f, 300, 45}));
  // Node 4 is the wide leaf, because the column's two leaves take nodes 2 and 3. It keeps its own
  // size, even past the accordion's 300.
  EXPECT_TRUE(rectNear(run.frame(4), Rect{0, 49.5f, 500, 30}));
}

// The icon and its gap come off the left, the title line and its gap off the top, and the width
// and height shrink by the same amounts. The one alert and token set are changed step by step, so
// each check builds on the settings before it.
TEST(AlertArea, BesideTheIconAndBelowTheTitle) {
  DesignTokens tokens = tokens::standardTheme();
  Widget alert = ofKind(WidgetKind::alert);
  const Rect box{0, 0, 300, 100};
  // Without a title the whole box.
  EXPECT_TRUE(rectNear(widget_layout::alertContentFrame(alert, box, tokens), box));
  alert.text = "Saved";
  // Icon 16 + gap 12; title 1.25 × 14 + 4.
  EXPECT_TRUE(rectNear(widget_layout::alertContentFrame(alert, box, tokens), Rect{28, 21.5f, 272, 78.5f}));
  // Small: icon 14, gap 10, title 1.25 × 13 + 2.
  alert.size = 1;
  EXPECT_TRUE(rectNear(widget_layout::alertContentFrame(alert, box, tokens), Rect{24, 18.25f, 276, 81.75f}));
  // Compact density: everything × 0.875, the text size unchanged.
  alert.size = 0;
  tokens.density = tokens::Density::compact;
  EXPECT_TRUE(rectNear(widget_layout::alertContentFrame(alert, box, tokens), Rect{24.5f, 21, 275.5f, 79}));
  // A box too small for the icon and title leaves an empty area at its far edges.
  EXPECT_TRUE(rectNear(widget_layout::alertContentFrame(alert, Rect{5, 5, 10, 10}, tokens), Rect{15, 15, 0, 0}));
}

// Runs the full layout, where padding is taken off too: 300 - 2 × 16 = 268 wide and 100 - 2 × 16 =
// 68 high. Without a title, no space is set aside for an icon either.
TEST(AlertArea, ChildrenOfAnUntitledAlertGetTheWholeBox) {
  std::vector<Widget> children = {ofKind(WidgetKind::spacer)};
  Widget alert = withChildren(WidgetKind::alert, children);
  alert.padding[0] = alert.padding[1] = alert.padding[2] = alert.padding[3] = 16;
  LayoutRun run;
  ASSERT_TRUE(run.run(alert, Rect{0, 0, 300, 100}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), Rect{16, 16, 268, 68}));
}

// --- Anchored surfaces.

// A 400 × 300 view holding one anchor (a leaf at `anchorFrame`) whose
// anchored child is `surface`.
struct AnchoredCase {
  std::vector<Widget> surfaces;
  std::vector<Widget> anchors;
  Widget view;
  LayoutRun run;

  // The surface is taken by value, so marking it anchored leaves the caller's widget untouched and
  // a test can reuse it for another case. The vectors are filled from the inside out, each before
  // the widget that refers to it.
  AnchoredCase(Rect anchorFrame, Widget surface) {
    surface.anchored = 1;
    surfaces = {surface};
    Widget anchor = withChildren(WidgetKind::button, surfaces);
    anchor.frame = anchorFrame;
    anchors = {anchor};
    view = withChildren(WidgetKind::spacer, anchors);
  }
  // Uses EXPECT because ASSERT needs a function returning void. The parent and depth checks
  // confirm that the surface still hangs under its anchor in the tree, although it is placed
  // within the whole view.
  Rect layout() {
    EXPECT_TRUE(run.run(view, Rect{0, 0, 400, 300}).has_value());
    EXPECT_EQ(run.count(), 3u);
    EXPECT_EQ(run.node(2).parent, 1u);
    EXPECT_EQ(run.node(2).depth, 2u);
    return run.frame(2);
  }
};

// Below is preferred whenever the surface fits there, even with more room above: for an anchor at
// y 150, below has 300 - 184 = 116 and above has 146, and a height of 100 stays below. At y 250
// only 16 is left below, so it flips to 250 - 4 - 100 = 146. If neither side fits, the height is
// cut to the larger room, 250 - 4 = 246.
TEST(AnchoredSurface, PlacementTable) {
  struct Row {
    std::string_view what;
    Rect anchor;
    Rect surface;  // frame size of the surface; x and y unused
    uint8_t above = 0;
    uint8_t align = 0;
    float offset = 4;
    // Alignment 1 lines up the right edges, 200 + 100 - 120 = 180, and 2 widens the surface to at
    // least the anchor's width. Width is limited to the view's 400 before x is clamped, so an
    // over-wide surface lands at 0.
    Rect want;
  };
  const Row rows[] = {
      {"below by default", {20, 50, 100, 30}, {0, 0, 120, 100}, 0, 0, 4, {20, 84, 120, 100}},
      {"flips above near the bottom", {20, 250, 100, 30}, {0, 0, 120, 100}, 0, 0, 4, {20, 146, 120, 100}},
      {"limited to the room above", {20, 250, 100, 30}, {0, 0, 120, 290}, 0, 0, 4, {20, 0, 120, 246}},
      {"above when asked", {20, 150, 100, 30}, {0, 0, 120, 100}, 1, 0, 4, {20, 46, 120, 100}},
      {"asked above but no room there", {20, 40, 100, 30}, {0, 0, 120, 100}, 1, 0, 4, {20, 74, 120, 100}},
      {"below with less room, still enough", {20, 150, 100, 30}, {0, 0, 120, 100}, 0, 0, 4, {20, 184, 120, 100}},
      {"end edges", {200, 50, 100, 30}, {0, 0, 120, 100}, 0, 1, 4, {180, 84, 120, 100}},
      {"at least the anchor's width", {200, 50, 100, 30}, {0, 0, 60, 100}, 0, 2, 4, {200, 84, 100, 100}},
      {"wider than the anchor", {200, 50, 100, 30}, {0, 0, 150, 100}, 0, 2, 4, {200, 84, 150, 100}},
      {"align 3 is the start", {200, 50, 100, 30}, {0, 0, 60, 100}, 0, 3, 4, {200, 84, 60, 100}},
      {"negative offset counts 0", {20, 50, 100, 30}, {0, 0, 120, 100}, 0, 0, -8, {20, 80, 120, 100}},
      {"clamped into the view", {350, 50, 40, 30}, {0, 0, 120, 100}, 0, 0, 4, {280, 84, 120, 100}},
      {"no wider than the view", {0, 50, 40, 30}, {0, 0, 900, 100}, 0, 0, 4, {0, 84, 400, 100}},
  };
  for (const Row& row : rows) {
    Widget surface = fixedLeaf(row.surface.width, row.surface.height);
    surface.anchorAbove = row.above;
    surface.anchorAlign = row.align;
    surface.anchorOffset = row.offset;
    AnchoredCase c(row.anchor, surface);
    EXPECT_TRUE(rectNear(c.layout(), row.want)) << row.what;
  }
}

// The point acts as an anchor without size, so the surface starts at its x and at 60 plus the
// default offset of 4. The button's own frame plays no part.
TEST(AnchoredSurface, AnAnchorPointReplacesTheHolder) {
  Widget surface = fixedLeaf(120, 100);
  surface.anchorPoint = Point{50, 60};
  AnchoredCase c(Rect{200, 200, 50, 50}, surface);
  EXPECT_TRUE(rectNear(c.layout(), Rect{50, 64, 120, 100}));

  // A point outside the view is first brought into it.
  surface.anchorPoint = Point{500, -20};
  AnchoredCase outside(Rect{200, 200, 50, 50}, surface);
  // The point (500, -20) becomes (400, 0). The offset puts the top at 4, and the width of 120 then
  // pushes x back to 400 - 120 = 280.
  EXPECT_TRUE(rectNear(outside.layout(), Rect{280, 4, 120, 100}));
}

// Minimum and maximum sizes apply to anchored surfaces before they are placed, and override the
// size in the frame in both directions: 120 grows to 150 or shrinks to 80, and 100 shrinks to 60
// or grows to 130.
TEST(AnchoredSurface, SizeBoundsAndIntrinsicSize) {
  Widget capped = fixedLeaf(120, 100);
  capped.maxHeight = 60;
  capped.minWidth = 150;
  AnchoredCase c(Rect{20, 50, 100, 30}, capped);
  EXPECT_TRUE(rectNear(c.layout(), Rect{20, 84, 150, 60}));

  Widget raised = fixedLeaf(120, 100);
  raised.minHeight = 130;
  raised.maxWidth = 80;
  AnchoredCase r(Rect{20, 50, 100, 30}, raised);
  EXPECT_TRUE(rectNear(r.layout(), Rect{20, 84, 80, 130}));

  // Without a frame the intrinsic size: an avatar is 40 × 40.
  AnchoredCase measured(Rect{20, 50, 100, 30}, ofKind(WidgetKind::avatar));
  EXPECT_TRUE(rectNear(measured.layout(), Rect{20, 84, 40, 40}));
}

// --- Scroll content.

TEST(ScrollContent, ChildrenMoveByTheScrollOffsets) {
  Widget tall = fixedLeaf(0, 300);
  tall.frame.x = 5;
  std::vector<Widget> children = {tall, ofKind(WidgetKind::spacer)};
  Widget scroll = withChildren(WidgetKind::scroll, children);
  scroll.value = 40;
  scroll.scrollX = 30;
  LayoutRun run;
  ASSERT_TRUE(run.run(scroll, Rect{10, 20, 200, 100}).has_value());
  // Vertical: only the vertical offset; the child is as wide as the view.
  EXPECT_TRUE(rectNear(run.frame(1), Rect{15, -20, 200, 300}));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{10, -20, 200, 100}));

  scroll.scrollAxes = 1;  // horizontal only: the vertical offset is ignored
  ASSERT_TRUE(run.run(scroll, Rect{10, 20, 200, 100}).has_value());
  EXPECT_FLOAT_EQ(run.frame(1).x, -15);
  EXPECT_FLOAT_EQ(run.frame(1).y, 20);

  scroll.scrollAxes = 2;  // both
  ASSERT_TRUE(run.run(scroll, Rect{10, 20, 200, 100}).has_value());
  EXPECT_FLOAT_EQ(run.frame(1).x, -15);
  EXPECT_FLOAT_EQ(run.frame(1).y, -20);
}

// Along a horizontal scroll a child is at least as wide as the view and grows to its content: 300
// + 200 = 500, while a row of 50 is still given 200. A maximum width limits the growth to 450.
TEST(ScrollContent, AHorizontalScrollWidensAChildToItsContent) {
  std::vector<Widget> wideRow = {fixedLeaf(300, 20), fixedLeaf(200, 20)};
  std::vector<Widget> narrowRow = {fixedLeaf(50, 20)};
  Widget capped = withChildren(WidgetKind::row, wideRow);
  capped.maxWidth = 450;
  std::vector<Widget> children = {withChildren(WidgetKind::row, wideRow), withChildren(WidgetKind::row, narrowRow),
                                  capped};
  Widget scroll = withChildren(WidgetKind::scroll, children);
  scroll.scrollAxes = 1;
  LayoutRun run;
  ASSERT_TRUE(run.run(scroll, Rect{0, 0, 200, 100}).has_value());
  // Reads only the direct children. Plain node indices would also count the leaves inside each
  // row.
  const auto frames = run.childFrames(0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_FLOAT_EQ(frames[0].width, 500);
  EXPECT_FLOAT_EQ(frames[1].width, 200);
  EXPECT_FLOAT_EQ(frames[2].width, 450);
  // A vertical scroll keeps children at the view's width.
  scroll.scrollAxes = 0;
  ASSERT_TRUE(run.run(scroll, Rect{0, 0, 200, 100}).has_value());
  EXPECT_FLOAT_EQ(run.childFrames(0)[0].width, 200);
}

// A child without a height takes the view's 100, then its own bounds apply. The minimum may push
// it past the view, which is what leaves something to scroll.
TEST(ScrollContent, HeightBounds) {
  Widget capped = ofKind(WidgetKind::spacer);
  capped.maxHeight = 40;
  Widget raised = ofKind(WidgetKind::spacer);
  raised.minHeight = 400;
  std::vector<Widget> children = {capped, raised};
  Widget scroll = withChildren(WidgetKind::scroll, children);
  LayoutRun run;
  ASSERT_TRUE(run.run(scroll, Rect{0, 0, 200, 100}).has_value());
  EXPECT_FLOAT_EQ(run.frame(1).height, 40);
  EXPECT_FLOAT_EQ(run.frame(2).height, 400);
}

// --- Span links.

// The union of a span's fragment rectangles, from the same span layout the
// text is drawn with.
Rect spanUnion(const Widget& text, const DesignTokens& tokens, float width, uint64_t span, float x, float y) {
  std::array<TextSpanFragment, text_spans::kMaxFragments> buffer;
  const auto options =
      widget_metrics::spanLayoutOptions(text, tokens, widget_metrics::widgetBodyTextSize(text, tokens), width);
  const TextSpanLayout layout = text_spans::layoutTextSpans(text.spans, options, buffer);
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const TextSpanFragment& f : layout.fragments) {
    // Empty fragments are skipped because their position would stretch the union without covering
    // any text.
    if (f.span != span || !(f.width > 0)) continue;
    left = std::min(left, f.x);
    right = std::max(right, f.x + f.width);
    top = std::min(top, static_cast<float>(f.line) * layout.lineHeight);
    bottom = std::max(bottom, static_cast<float>(f.line + 1) * layout.lineHeight);
  }
  return Rect{x + left, y + top, right - left, bottom - top};
}

// The links are at indices 1 and 3, the numbers passed to spanUnion. The plain spans around them
// must not use up a child.
const TextSpan kLinkSpans[] = {
    {.text = "Read the "}, {.text = "manual", .link = "m"}, {.text = " or the "}, {.text = "guide", .link = "g"},
    {.text = "."},
};

// Children are matched to link spans in order, the first to "manual" and the second to "guide".
// The text is wide enough for both links to share a line, hence the equal y.
TEST(SpanLinks, ChildrenSitOverTheirLinkSpans) {
  std::vector<Widget> children = {ofKind(WidgetKind::spacer), ofKind(WidgetKind::spacer), ofKind(WidgetKind::spacer)};
  Widget text = withChildren(WidgetKind::text, children);
  text.spans = kLinkSpans;
  LayoutRun run;
  ASSERT_TRUE(run.run(text, Rect{10, 20, 400, 100}).has_value());
  ASSERT_EQ(run.count(), 4u);
  const Rect manual = run.frame(1);
  const Rect guide = run.frame(2);
  EXPECT_TRUE(rectNear(manual, spanUnion(text, run.tokens, 400, 1, 10, 20)));
  EXPECT_TRUE(rectNear(guide, spanUnion(text, run.tokens, 400, 3, 10, 20)));
  EXPECT_GT(manual.x, 10);
  EXPECT_GT(manual.width, 0);
  EXPECT_GT(guide.x, manual.x + manual.width);
  EXPECT_FLOAT_EQ(guide.y, manual.y);
  // Spans exhausted: the third child sits at the content origin with no size.
  EXPECT_TRUE(rectNear(run.frame(3), Rect{10, 20, 0, 0}));
}

// One child covers the whole link, so its frame is the bounding box of the fragments on all lines.
// At 17.5 per line, the height check demands at least two lines, which proves that the text really
// wrapped at 90.
TEST(SpanLinks, ALinkWrappedOverLinesCoversThemAll) {
  const TextSpan spans[] = {
      {.text = "See "},
      {.text = "the long linked phrase that wraps", .link = "x"},
  };
  std::vector<Widget> children = {ofKind(WidgetKind::spacer)};
  Widget text = withChildren(WidgetKind::text, children);
  text.spans = spans;
  LayoutRun run;
  ASSERT_TRUE(run.run(text, Rect{0, 0, 90, 200}).has_value());
  const Rect link = run.frame(1);
  EXPECT_TRUE(rectNear(link, spanUnion(text, run.tokens, 90, 1, 0, 0)));
  EXPECT_GT(link.height, 2 * 17.5f - 1e-3f);
  EXPECT_LE(link.x + link.width, 90 + 1e-3f);
}

// Spans are handed out in child order, anchored children included. The menu uses up "manual", the
// first spacer gets "guide" and the second finds none left. In node order the menu comes last, so
// node 1 is the first spacer.
TEST(SpanLinks, AnAnchoredChildUsesUpItsSpan) {
  Widget menu = fixedLeaf(40, 40);
  menu.anchored = 1;
  std::vector<Widget> children = {menu, ofKind(WidgetKind::spacer), ofKind(WidgetKind::spacer)};
  Widget text = withChildren(WidgetKind::text, children);
  text.spans = kLinkSpans;
  LayoutRun run;
  ASSERT_TRUE(run.run(text, Rect{0, 0, 400, 100}).has_value());
  ASSERT_EQ(run.count(), 4u);
  EXPECT_TRUE(rectNear(run.frame(1), spanUnion(text, run.tokens, 400, 3, 0, 0)));
  EXPECT_TRUE(rectNear(run.frame(2), Rect{0, 0, 0, 0}));
  EXPECT_EQ(run.node(3).widget.anchored, 1);
}

// Line numbers take their width from the left, so the spans both move right by the gutter and wrap
// in 400 - gutter. The expected union has to use both changes, or the two layouts could break
// lines differently.
TEST(SpanLinks, TheGutterOfATextMovesTheSpans) {
  std::vector<Widget> children = {ofKind(WidgetKind::spacer)};
  Widget text = withChildren(WidgetKind::text, children);
  text.spans = kLinkSpans;
  text.lineNumberDigits = 3;
  LayoutRun run;
  const float gutter = widget_metrics::lineNumberGutterWidth(text, run.tokens);
  ASSERT_GT(gutter, 12);
  ASSERT_TRUE(run.run(text, Rect{0, 0, 400, 100}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), spanUnion(text, run.tokens, 400 - gutter, 1, gutter, 0)));
  // A data cell has no gutter.
  Widget cell = text;
  cell.kind = WidgetKind::data_cell;
  ASSERT_TRUE(run.run(cell, Rect{0, 0, 400, 100}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), spanUnion(cell, run.tokens, 400, 1, 0, 0)));
}

}  // namespace vorlin::test::widget_containers_test
