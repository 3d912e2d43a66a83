// The layout pass: the node it appends, the depth and node limits, the
// content box, window-controls narrowing, the arrangement by kind and the
// anchored surfaces placed last.
#include "vorlin/widget/widget_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "widget/widget_test_support.hpp"

namespace vorlin {
namespace {

using test::fixedLeaf;
using test::LayoutRun;
using test::ofKind;
using test::rectNear;
using test::withChildren;

// Runs the layout pass on small hand-built trees and compares the nodes, frames and errors with
// values worked out by hand. Most tests build child vectors from the leaves up, hand the root to a
// LayoutRun and read the nodes back by index, which follows the order of placement. Widgets only
// refer to their children, so each child vector must outlive the run and must not grow once a
// parent points into it. Some tests use one LayoutRun twice and count on each run starting again
// from node 0. The content box and window-controls tests call those functions directly, without a
// tree.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A chain of `levels` stack widgets, each the only child of the one before.
struct Chain {
  // Owns the widgets that the children spans point into, so a Chain has to stay alive as long as
  // any copy of its root is laid out.
  std::vector<Widget> links;
  // Needs at least one level, since root() reads the first link. The vector has its final size
  // before the loop takes pointers into it, and the last link is left without children.
  explicit Chain(size_t levels) : links(levels, ofKind(WidgetKind::spacer)) {
    for (size_t i = 0; i + 1 < levels; ++i) links[i].children = std::span<const Widget>(&links[i + 1], 1);
  }
  const Widget& root() const { return links.front(); }
};

TEST(LayoutPass, TheRootNodeKeepsItsFrameAndHasNoParent) {
  LayoutRun run;
  const Widget root = ofKind(WidgetKind::button);
  // A negative origin shows that the frame is stored as given and not moved into positive
  // coordinates.
  auto r = run.run(root, Rect{-5, 7, 120, 30});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0u);
  ASSERT_EQ(run.count(), 1u);
  EXPECT_EQ(run.node(0).hasParent, 0);
  EXPECT_EQ(run.node(0).depth, 0u);
  EXPECT_EQ(run.node(0).widget.kind, WidgetKind::button);
  EXPECT_TRUE(rectNear(run.frame(0), Rect{-5, 7, 120, 30}));
}

TEST(LayoutPass, ChildrenRecordTheirParentAndDepth) {
  std::vector<Widget> inner = {fixedLeaf(10, 10)};
  std::vector<Widget> outer = {withChildren(WidgetKind::column, inner), fixedLeaf(20, 20)};
  const Widget root = withChildren(WidgetKind::row, outer);
  LayoutRun run;
  ASSERT_TRUE(run.run(root, Rect{0, 0, 100, 100}).has_value());
  ASSERT_EQ(run.count(), 4u);
  // Nodes come in pre-order: the row, the column, the column's leaf, then the row's second leaf.
  // That leaf therefore has index 3 but parent 0. The first entry of both arrays is a filler, as
  // the loop starts at 1.
  const uint64_t parents[] = {0, 0, 1, 0};
  const uint64_t depths[] = {0, 1, 2, 1};
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(run.node(i).hasParent, 1) << i;
    EXPECT_EQ(run.node(i).parent, parents[i]) << i;
    EXPECT_EQ(run.node(i).depth, depths[i]) << i;
  }
}

TEST(LayoutPass, ThirtyTwoLevelsFitAndThirtyThreeFail) {
  LayoutRun run;
  // The root is at depth 0, so 32 levels end at depth 31, the deepest allowed.
  const Chain fits(32);
  ASSERT_TRUE(run.run(fits.root(), Rect{0, 0, 10, 10}).has_value());
  EXPECT_EQ(run.count(), 32u);
  EXPECT_EQ(run.node(31).depth, 31u);

  const Chain deep(33);
  // Uses the same LayoutRun again; the count of 32 below is from this run alone.
  auto r = run.run(deep.root(), Rect{0, 0, 10, 10});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorName::WidgetDepthExceeded);
  // The 32 levels before the failure stay written and counted.
  EXPECT_EQ(run.count(), 32u);
}

TEST(LayoutPass, TheDepthCheckWritesNothing) {
  LayoutRun run;
  // A marker in the first slot: a count of 0 alone would not show whether the slot had been
  // written before the check failed.
  run.nodes[0].depth = 77;
  // Calls the pass directly at depth 32, one past the deepest allowed, so that the very first
  // widget is refused.
  auto r = widget_layout::layoutWidgetDepth(ofKind(WidgetKind::button), Rect{0, 0, 1, 1}, std::nullopt, 32, run.sink,
                                            run.tokens);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorName::WidgetDepthExceeded);
  EXPECT_EQ(run.count(), 0u);
  EXPECT_EQ(run.nodes[0].depth, 77u);
}

TEST(LayoutPass, TenTwentyFourNodesFitAndOneMoreFails) {
  // The root takes a node as well, so 1023 children make exactly 1024.
  std::vector<Widget> children(1023, fixedLeaf(1, 1));
  LayoutRun run;
  const Widget full = withChildren(WidgetKind::spacer, children);
  ASSERT_TRUE(run.run(full, Rect{0, 0, 10, 10}).has_value());
  EXPECT_EQ(run.count(), 1024u);

  // May move the vector's storage, after which `full` must not be used again; that is why a new
  // root is built from the grown vector.
  children.push_back(fixedLeaf(1, 1));
  const Widget over = withChildren(WidgetKind::spacer, children);
  auto r = run.run(over, Rect{0, 0, 10, 10});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorName::WidgetLayoutListFull);
  EXPECT_EQ(run.count(), 1024u);
}

TEST(LayoutPass, ASmallerNodeArrayIsItsOwnLimit) {
  std::vector<WidgetLayoutNode> nodes(3);
  // The limit is the length of the array handed in. Of the four widgets, the root and two children
  // fill the three slots and the third child finds none left.
  widget_layout::NodeSink sink{nodes, 0};
  std::vector<Widget> children(3, fixedLeaf(1, 1));
  const Widget root = withChildren(WidgetKind::column, children);
  auto r = widget_layout::layoutWidgetDepth(root, Rect{0, 0, 10, 10}, std::nullopt, 0, sink, tokens::standardTheme());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorName::WidgetLayoutListFull);
  EXPECT_EQ(sink.count, 3u);
}

TEST(LayoutPass, AnErrorStopsTheArrangementAtOnce) {
  // The second child of the root is too deep; the third is never laid out.
  const Chain deep(32);
  // The vector holds a copy of the chain's first link, but that copy still points at the links
  // inside `deep`.
  std::vector<Widget> children = {fixedLeaf(1, 1), deep.root(), fixedLeaf(1, 1)};
  const Widget root = withChildren(WidgetKind::column, children);
  LayoutRun run;
  auto r = run.run(root, Rect{0, 0, 10, 10});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorName::WidgetDepthExceeded);
  // The root and the first child make 2, and the links at depths 1 to 31 add 31. A third child
  // laid out after the error would raise the sum.
  EXPECT_EQ(run.count(), 2u + 31u);
}

TEST(ContentBox, PaddingInsetsNeverPassTheFrame) {
  struct Row {
    std::string_view what;
    Rect frame;
    float padding[4];  // top, right, bottom, left
    Rect want;
  };
  // The left and top insets move the origin but stop at the far edge: a left padding of 150 on a
  // frame from 10 to 110 gives x 110 and width 0. The right and bottom insets only shrink what is
  // left, down to 0. A NaN inset acts like one that is too large, and a NaN frame width gives
  // width 0 while x still moves from 10 to 14.
  const Row rows[] = {
      {"plain", {10, 20, 100, 50}, {5, 6, 7, 8}, {18, 25, 86, 38}},
      {"wider than the frame", {10, 20, 100, 50}, {80, 10, 0, 150}, {110, 70, 0, 0}},
      {"both sides too wide", {0, 0, 100, 50}, {30, 60, 30, 60}, {60, 30, 0, 0}},
      {"NaN moves to the far edge", {10, 20, 100, 50}, {kNaN, 0, 0, kNaN}, {110, 70, 0, 0}},
      {"NaN on the trailing side", {10, 20, 100, 50}, {0, kNaN, kNaN, 0}, {10, 20, 0, 0}},
      {"negative grows outwards", {10, 20, 100, 50}, {-2, 0, 0, -5}, {5, 18, 105, 52}},
      {"a NaN frame size", {10, 20, kNaN, 50}, {0, 0, 0, 4}, {14, 20, 0, 50}},
  };
  const DesignTokens tokens = tokens::standardTheme();
  for (const Row& row : rows) {
    Widget w = ofKind(WidgetKind::panel);
    // Copies in the order top, right, bottom, left, so index 0 moves y and index 3 moves x.
    for (int i = 0; i < 4; ++i) w.padding[i] = row.padding[i];
    EXPECT_TRUE(rectNear(widget_layout::widgetContentBox(w, row.frame, tokens), row.want)) << row.what;
  }
}

TEST(ContentBox, AWidgetWithOversizedPaddingPlacesItsChildAtTheFarEdge) {
  std::vector<Widget> children = {ofKind(WidgetKind::spacer)};
  Widget panel = withChildren(WidgetKind::panel, children);
  // Index 0 is the top and 3 the left: 100 is cut to the height of 60 and 300 to the width of 200.
  // The spacer child has no size of its own and takes the whole content box, so its frame shows
  // that box.
  panel.padding[0] = 100;
  panel.padding[3] = 300;
  LayoutRun run;
  ASSERT_TRUE(run.run(panel, Rect{0, 0, 200, 60}).has_value());
  EXPECT_TRUE(rectNear(run.frame(1), Rect{200, 60, 0, 0}));
}

TEST(ContentBox, DefaultedTabPaddingUnderTheTabStyle) {
  DesignTokens tokens = tokens::standardTheme();
  tokens.tabPadding = 4;
  tokens.density = tokens::Density::compact;
  Widget tabs = widgetFromBuilderOptions(WidgetKind::tabs, {});
  // The checks below mean something only if the builder marked the padding as defaulted, because
  // the tab style replaces no other padding.
  ASSERT_EQ(tabs.paddingDefaulted, 1);
  const Rect frame{0, 0, 100, 40};
  // Without the tab style the defaulted padding of 3 holds.
  EXPECT_TRUE(rectNear(widget_layout::widgetContentBox(tabs, frame, tokens), Rect{3, 3, 94, 34}));
  tokens.tabStyle = 1;
  // The token of 4 comes out as 3.5 under the compact density, which takes 7 off each dimension:
  // 100 becomes 93 and 40 becomes 33.
  EXPECT_TRUE(rectNear(widget_layout::widgetContentBox(tabs, frame, tokens), Rect{3.5f, 3.5f, 93, 33}));
  tokens.tabPadding = -4;
  // A negative token counts as no padding, so the box equals the frame. A widget's own negative
  // padding would make the box larger instead.
  EXPECT_TRUE(rectNear(widget_layout::widgetContentBox(tabs, frame, tokens), frame));
  // Padding given by the builder is kept.
  Widget given = widgetFromBuilderOptions(WidgetKind::tabs, {.padding = 5});
  EXPECT_TRUE(rectNear(widget_layout::widgetContentBox(given, frame, tokens), Rect{5, 5, 90, 30}));
}

TEST(WindowControls, NarrowTheBoxOnTheirSide) {
  struct Row {
    std::string_view what;
    std::optional<Rect> controls;
    Rect want;
  };
  const Rect box{0, 0, 400, 40};
  // Controls at the left push the left edge to their right end, so 0 to 80 leaves x 80 and width
  // 320; controls at the right pull the right edge back to their start. They must really overlap
  // the box: starting exactly at its edge of 400 changes nothing. Controls that cover the box
  // evenly count as being at the right, which leaves width 0 at x 0 and not at x 400.
  const Row rows[] = {
      {"none", std::nullopt, box},
      {"on the left", Rect{0, 0, 80, 30}, {80, 0, 320, 40}},
      {"on the right", Rect{340, 0, 60, 30}, {0, 0, 340, 40}},
      {"negative width, normalised", Rect{80, 0, -80, 30}, {80, 0, 320, 40}},
      {"negative height, normalised", Rect{0, 30, 80, -30}, {80, 0, 320, 40}},
      {"below the box", Rect{0, 100, 80, 30}, box},
      {"touching the edge only", Rect{400, 0, 40, 30}, box},
      {"zero width", Rect{0, 0, 0, 30}, box},
      {"covering it, centred", Rect{0, 0, 400, 40}, {0, 0, 0, 40}},
      {"sticking out past the left edge", Rect{-50, 0, 100, 30}, {50, 0, 350, 40}},
  };
  DesignTokens tokens = tokens::standardTheme();
  for (const Row& row : rows) {
    // Assigns the optional for each row, so a row without controls also clears those of the row
    // before.
    tokens.windowControls = row.controls;
    EXPECT_TRUE(rectNear(widget_layout::narrowForWindowControls(box, tokens), row.want)) << row.what;
  }
}

TEST(WindowControls, OnlyWidgetsThatAvoidThemAreNarrowed) {
  Widget menu = fixedLeaf(50, 20);
  menu.anchored = 1;
  // Without an offset, the menu's x can come only from the area it hangs from.
  menu.anchorOffset = 0;
  std::vector<Widget> children = {ofKind(WidgetKind::spacer), menu};
  Widget titleBar = withChildren(WidgetKind::panel, children);
  LayoutRun run;
  // Only 28 high over a box of 300, yet in the second half they narrow the box over its full
  // height.
  run.tokens.windowControls = Rect{0, 0, 70, 28};

  ASSERT_TRUE(run.run(titleBar, Rect{0, 0, 400, 300}).has_value());
  // The controls are set but the flag is not, so the child still gets the whole frame.
  EXPECT_TRUE(rectNear(run.frame(1), Rect{0, 0, 400, 300}));
  EXPECT_FLOAT_EQ(run.frame(2).x, 0);

  // The vector and the LayoutRun stay the same; this flag is the only difference between the two
  // halves.
  titleBar.avoidWindowControls = 1;
  ASSERT_TRUE(run.run(titleBar, Rect{0, 0, 400, 300}).has_value());
  // The title bar's own node keeps its full frame; only the area handed to its children shrinks,
  // from 400 to 330 wide.
  EXPECT_TRUE(rectNear(run.frame(0), Rect{0, 0, 400, 300}));
  EXPECT_TRUE(rectNear(run.frame(1), Rect{70, 0, 330, 300}));
  // The anchored surface hangs off the narrowed holder area.
  EXPECT_FLOAT_EQ(run.frame(2).x, 70);
}

TEST(LayoutPass, ArrangementByKind) {
  // Stack puts both children at the origin, row and column put the second one after the first, and
  // nothing means that no child gets a node.
  enum class Expect { stack, row, column, nothing };
  struct Row {
    WidgetKind kind;
    Expect expect;
  };
  const Row rows[] = {
      {WidgetKind::spacer, Expect::stack},          {WidgetKind::bubble, Expect::stack},
      {WidgetKind::resizable_panel, Expect::stack}, {WidgetKind::card, Expect::stack},
      {WidgetKind::dialog, Expect::stack},          {WidgetKind::drawer, Expect::stack},
      {WidgetKind::sheet, Expect::stack},           {WidgetKind::panel, Expect::stack},
      {WidgetKind::popover, Expect::stack},         {WidgetKind::alert, Expect::stack},
      {WidgetKind::scroll, Expect::stack},          {WidgetKind::row, Expect::row},
      {WidgetKind::plain_row_8, Expect::row},       {WidgetKind::plain_row_10, Expect::row},
      {WidgetKind::plain_row_11, Expect::row},      {WidgetKind::plain_row_13, Expect::row},
      {WidgetKind::list_item, Expect::row},         {WidgetKind::data_row, Expect::row},
      {WidgetKind::button_group, Expect::row},      {WidgetKind::tabs, Expect::row},
      {WidgetKind::column, Expect::column},         {WidgetKind::menu, Expect::column},
      {WidgetKind::context_menu, Expect::column},   {WidgetKind::tree, Expect::column},
      {WidgetKind::input_group, Expect::column},    {WidgetKind::table, Expect::column},
      {WidgetKind::data_grid, Expect::column},      {WidgetKind::virtual_list, Expect::column},
      {WidgetKind::button, Expect::nothing},        {WidgetKind::icon, Expect::nothing},
      {WidgetKind::text_field, Expect::nothing},    {WidgetKind::slider, Expect::nothing},
      {WidgetKind::split_divider, Expect::nothing}, {WidgetKind::terminal, Expect::nothing},
      {WidgetKind::text, Expect::nothing},  // no spans: its children get no nodes
  };
  // The two leaves differ in both dimensions, so a second child at x 50 or y 20 can only have been
  // moved by the size of the first. The frame of 300 by 100 has room for both, so a virtualized
  // list shows them both too.
  std::vector<Widget> children = {fixedLeaf(50, 20), fixedLeaf(60, 30)};
  for (const Row& row : rows) {
    SCOPED_TRACE(widgetKindName(row.kind));
    // Each kind is run with and without the flag; of the kinds listed, only scroll is expected to
    // change its arrangement.
    for (uint8_t virtualized = 0; virtualized < 2; ++virtualized) {
      Widget w = withChildren(row.kind, children);
      w.virtualized = virtualized;
      LayoutRun run;
      ASSERT_TRUE(run.run(w, Rect{0, 0, 300, 100}).has_value());
      const auto frames = run.childFrames(0);
      // A virtualized scroll is a virtual list: its items (20 high, from
      // the first child) follow each other.
      const Expect expect = virtualized && row.kind == WidgetKind::scroll ? Expect::column : row.expect;
      switch (expect) {
        case Expect::stack:
          // The size is asserted first, since reading frames[1] from a shorter list would be out
          // of bounds.
          ASSERT_EQ(frames.size(), 2u);
          EXPECT_TRUE(rectNear(frames[0], Rect{0, 0, 50, 20}));
          EXPECT_TRUE(rectNear(frames[1], Rect{0, 0, 60, 30}));
          break;
        case Expect::row:
          ASSERT_EQ(frames.size(), 2u);
          EXPECT_FLOAT_EQ(frames[1].x, 50);
          // Compared with the first child and not with 0, so a kind may place its whole row at any
          // height.
          EXPECT_FLOAT_EQ(frames[1].y, frames[0].y);
          break;
        case Expect::column:
          ASSERT_EQ(frames.size(), 2u);
          EXPECT_FLOAT_EQ(frames[1].y, 20);
          break;
        case Expect::nothing:
          EXPECT_EQ(frames.size(), 0u);
          break;
      }
    }
  }
}

TEST(LayoutPass, AnchoredChildrenComeAfterAllOtherDescendants) {
  Widget menu = fixedLeaf(80, 40);
  menu.anchored = 1;
  std::vector<Widget> grandchildren = {fixedLeaf(5, 5)};
  // The menu is first among the children but must receive the last node, after the panel, the
  // panel's own child and the plain leaf.
  std::vector<Widget> children = {menu, withChildren(WidgetKind::panel, grandchildren), fixedLeaf(10, 10)};
  const Widget root = withChildren(WidgetKind::column, children);
  LayoutRun run;
  ASSERT_TRUE(run.run(root, Rect{0, 0, 300, 300}).has_value());
  ASSERT_EQ(run.count(), 5u);
  EXPECT_EQ(run.node(1).widget.kind, WidgetKind::panel);
  EXPECT_EQ(run.node(2).depth, 2u);
  EXPECT_EQ(run.node(3).widget.frame.width, 10);
  // Index 4 follows a node of depth 1 and still names the root as parent, so the placement order
  // differs from the child order while the tree's shape is kept.
  EXPECT_EQ(run.node(4).widget.anchored, 1);
  EXPECT_EQ(run.node(4).parent, 0u);
  EXPECT_EQ(run.node(4).depth, 1u);
  // It took no room: the panel starts at the top.
  EXPECT_FLOAT_EQ(run.frame(1).y, 0);
}

TEST(LayoutPass, AKindWithoutChildrenStillPlacesItsAnchoredOnes) {
  Widget tooltip = fixedLeaf(60, 20);
  tooltip.anchored = 1;
  // The button arranges no children, so the plain leaf gets no node while the tooltip does. That
  // makes three nodes: root, button and tooltip.
  std::vector<Widget> children = {fixedLeaf(5, 5), tooltip};
  std::vector<Widget> rootChildren = {withChildren(WidgetKind::button, children)};
  const Widget root = withChildren(WidgetKind::column, rootChildren);
  LayoutRun run;
  ASSERT_TRUE(run.run(root, Rect{0, 0, 300, 300}).has_value());
  ASSERT_EQ(run.count(), 3u);
  EXPECT_EQ(run.node(2).widget.anchored, 1);
  // The parent is the button at index 1, which holds the tooltip, and not the column above it.
  EXPECT_EQ(run.node(2).parent, 1u);
}

TEST(TextSpansInSubtree, FoundInTheWidgetOrItsDescendants) {
  const TextSpan spans[] = {{.text = "hi"}};
  Widget withSpans = ofKind(WidgetKind::text);
  withSpans.spans = spans;
  Widget cell = ofKind(WidgetKind::data_cell);
  cell.spans = spans;
  // A button carrying spans does not count: the search looks at the kind as well as the list, and
  // accepts text and data_cell here.
  Widget button = ofKind(WidgetKind::button);
  button.spans = spans;
  // The text without spans comes first, so the search must go on to the next sibling and not stop
  // at the first text widget.
  std::vector<Widget> inner = {ofKind(WidgetKind::text), withSpans};
  std::vector<Widget> outer = {withChildren(WidgetKind::row, inner)};
  const Widget column = withChildren(WidgetKind::column, outer);
  EXPECT_TRUE(widget_layout::widgetSubtreeHasTextSpans(withSpans, 0));
  EXPECT_TRUE(widget_layout::widgetSubtreeHasTextSpans(cell, 0));
  // The right kind with an empty span list is not a match either.
  EXPECT_FALSE(widget_layout::widgetSubtreeHasTextSpans(ofKind(WidgetKind::text), 0));
  EXPECT_FALSE(widget_layout::widgetSubtreeHasTextSpans(button, 0));
  EXPECT_TRUE(widget_layout::widgetSubtreeHasTextSpans(column, 0));
  // The search stops at depth 31: the paragraph sits two levels below.
  EXPECT_TRUE(widget_layout::widgetSubtreeHasTextSpans(column, 29));
  EXPECT_FALSE(widget_layout::widgetSubtreeHasTextSpans(column, 30));
  // The starting widget follows the same limit: at 31 it is examined, at 32 it is refused although
  // it has spans itself.
  EXPECT_TRUE(widget_layout::widgetSubtreeHasTextSpans(withSpans, 31));
  EXPECT_FALSE(widget_layout::widgetSubtreeHasTextSpans(withSpans, 32));
}

}  // namespace
}  // namespace vorlin
