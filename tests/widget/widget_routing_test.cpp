// Pointer and keyboard queries over a laid-out tree: paint order, press and
// hover hit tests, hover targets, focus targets and moves, event routes.
#include "vorlin/widget/widget_routing.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"
#include "widget/layout_nodes.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_routing_test {

using test::LayoutNodes;
using widget_routing::WidgetEventPhase;
using widget_routing::WidgetEventRouteEntry;
using widget_routing::WidgetFocusDirection;
using widget_runtime::WidgetLayoutTree;
using K = WidgetKind;

// Ordered comparisons with NaN are false, so it probes bounds checks and scores: as a pointer
// coordinate it must miss a frame, and as a frame width it must keep a widget from winning a focus
// move.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The tokens are built on the first call and then shared by reference, so the tests query against
// one set. They matter to the results because tooltips and menus take their paint z from them.
const DesignTokens& theme() {
  static const DesignTokens tokens = tokens::standardTheme();
  return tokens;
}

// The id of the press hit at a point; 0 for none.
uint64_t pressAt(const LayoutNodes& t, float x, float y) {
  // Returning 0 for a miss is unambiguous because a widget with id 0 is not a press candidate, as
  // the "button without id" case below checks.
  const auto hit = widget_routing::hitTestWidgetLayout(t.span(), Point{x, y}, theme());
  return hit.found ? hit.id : 0;
}

// The hover counterpart of pressAt, going through the tree view's member function. The two are
// kept apart because some widgets answer only one of them: a hoverable column is found by hover
// but not by press.
uint64_t hoverAt(const LayoutNodes& t, float x, float y) {
  const auto hit = WidgetLayoutTree{t.span()}.hitTestHoverWithTokens(Point{x, y}, theme());
  return hit.found ? hit.id : 0;
}

// --- Paint order.

TEST(PaintOrder, SiblingsByZThenIndex) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 100, 100});
  const size_t a = t.add(K::button, {0, 0, 10, 10}, root);
  const size_t tip = t.add(K::tooltip, {0, 0, 10, 10}, root);  // z 100 by the tokens
  const size_t b = t.add(K::button, {0, 0, 10, 10}, root);
  t.add(K::text, {0, 0, 10, 10}, b);  // a grandchild is no child
  const size_t raised = t.add(K::card, {0, 0, 10, 10}, root);
  // An explicit z of 150 falls between the tooltip's 100 and the menu's 200, so the expected order
  // shows that token values and explicit values are compared on one scale.
  t.widget(raised).zIndex = 150;
  const size_t menu = t.add(K::menu, {0, 0, 10, 10}, root);  // z 200
  const size_t sunk = t.add(K::panel, {0, 0, 10, 10}, root);
  t.widget(sunk).zIndex = -1;

  // Topmost first: menu 200, raised 150, tooltip 100, b, a (z 0, later first), sunk.
  std::vector<size_t> order;
  // An empty cursor asks for the topmost child. After that, each call returns the next child
  // painted beneath the cursor, until nullopt ends the walk.
  std::optional<widget_tree::PaintCursor> cursor;
  while (auto child = widget_tree::previousWidgetLayoutPaintChild(t.span(), root, theme(), cursor)) {
    order.push_back(*child);
    // The cursor needs both index and z: a and b share z 0, so only the index tells which of them
    // has been visited. The z must be the resolved one from widgetPaintZ, since that is where the
    // tooltip and menu values come from.
    cursor = widget_tree::PaintCursor{*child, widget_tree::widgetPaintZ(t.widget(*child), theme())};
  }
  EXPECT_EQ(order, (std::vector<size_t>{menu, raised, tip, b, a, sunk}));

  // No parent: the roots.
  const size_t second = t.add(K::column, {0, 0, 10, 10});
  // Both roots are at z 0, so the one added later comes first; with the cursor on it, the walk
  // moves down to the earlier root.
  EXPECT_EQ(widget_tree::previousWidgetLayoutPaintChild(t.span(), std::nullopt, theme(), std::nullopt), second);
  EXPECT_EQ(
      widget_tree::previousWidgetLayoutPaintChild(t.span(), std::nullopt, theme(), widget_tree::PaintCursor{second, 0}),
      root);
  // A button without children ends the walk on the first call.
  EXPECT_EQ(widget_tree::previousWidgetLayoutPaintChild(t.span(), a, theme(), std::nullopt), std::nullopt);
}

// --- The press hit test.

TEST(HitTest, AnchoredSurfacesComeFirst) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 300, 300}, std::nullopt, 1);
  const size_t holder = t.add(K::button, {0, 0, 100, 30}, root, 2);
  // The menu covers y 30 to 130 and the button with id 5 covers y 40 to 90, so they overlap from
  // 40 to 90. In plain sibling order the button would win there, because it comes after the menu's
  // holder at the same z.
  const size_t menu = t.add(K::menu, {0, 30, 100, 100}, holder, 3);  // earlier in the array than the button below
  t.widget(menu).anchored = 1;
  t.add(K::menu_item, {0, 30, 100, 20}, menu, 4);
  t.add(K::button, {0, 40, 100, 50}, root, 5);  // painted above the holder, under the menu

  // At y 35 the item (30 to 50) lies over the menu, and the child wins over its anchored parent.
  // The button with id 5 only starts at 40.
  EXPECT_EQ(pressAt(t, 10, 35), 4u);  // the menu's item
  // y 60 is past the item's end at 50 but within both the menu and the button with id 5; the
  // anchored surface is asked first and takes the press.
  EXPECT_EQ(pressAt(t, 10, 60), 3u);  // the menu itself
  EXPECT_EQ(pressAt(t, 10, 10), 2u);
  // y 135 is below the menu's end at 130, leaving only the root column, which has an id but is not
  // hit by kind.
  EXPECT_EQ(pressAt(t, 10, 135), 0u);

  // Hidden holders and closed accordions take their surfaces with them.
  t.widget(holder).hidden = 1;
  // With the holder hidden, the menu no longer covers y 60, and the button beneath it receives the
  // press.
  EXPECT_EQ(pressAt(t, 10, 60), 5u);
  t.widget(holder).hidden = 0;
  t.widget(holder).kind = K::accordion;  // collapsed, with the menu inside
  EXPECT_EQ(pressAt(t, 10, 60), 5u);
  // For an accordion, selected is the open state, so setting it brings the nested menu back into
  // the hit test.
  t.widget(holder).selected = 1;
  EXPECT_EQ(pressAt(t, 10, 60), 3u);
}

TEST(HitTest, OverlappingSiblingsByZAndOrder) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 100, 100});
  const size_t first = t.add(K::button, {0, 0, 50, 50}, root, 1);
  const size_t second = t.add(K::button, {0, 0, 50, 50}, root, 2);
  EXPECT_EQ(pressAt(t, 10, 10), 2u);  // equal z: the later one
  // A higher z outweighs a later position. The next step raises the second button to 2, which
  // shows that the values themselves are compared and not just whether a z is set.
  t.widget(first).zIndex = 1;
  EXPECT_EQ(pressAt(t, 10, 10), 1u);
  t.widget(second).zIndex = 2;
  EXPECT_EQ(pressAt(t, 10, 10), 2u);
}

TEST(HitTest, DisabledWidgetsLetThePressThrough) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 200, 200}, std::nullopt, 1);
  const size_t card = t.add(K::card, {0, 0, 200, 200}, root, 2);
  const size_t behind = t.add(K::button, {0, 0, 50, 50}, card, 3);
  const size_t front = t.add(K::button, {0, 0, 50, 50}, card, 4);
  EXPECT_EQ(pressAt(t, 10, 10), 4u);
  // A disabled widget is skipped rather than absorbing the press, so the search goes on to the
  // sibling it covers and then to the parent card.
  t.widget(front).disabled = 1;
  EXPECT_EQ(pressAt(t, 10, 10), 3u);  // the widget behind
  t.widget(behind).disabled = 1;
  EXPECT_EQ(pressAt(t, 10, 10), 2u);  // the nearest hittable ancestor
  // Without an id the card drops out too. The root still has id 1, so the miss comes from its kind
  // and not from a missing id.
  t.widget(card).id = 0;
  EXPECT_EQ(pressAt(t, 10, 10), 0u);  // a column is never hit by kind
}

TEST(HitTest, CandidatesByKindFlagsAndMode) {
  struct Case {
    const char* what;
    WidgetKind kind;
    // A plain function pointer is enough because the lambdas capture nothing. Each one edits the
    // widget after it has been added with id 7, which lets a case clear the id again.
    void (*set)(Widget&);
    bool press;
    bool hover;
  };
  const Case cases[] = {
      {"text", K::text, [](Widget&) {}, true, true},
      {"plain column", K::column, [](Widget&) {}, false, false},
      {"column with press", K::column, [](Widget& w) { w.actions.press = 1; }, true, true},
      {"column with toggle", K::column, [](Widget& w) { w.actions.toggle = 1; }, true, true},
      {"title-bar column", K::column, [](Widget& w) { w.avoidWindowControls = 1; }, true, true},
      {"hoverable column", K::column, [](Widget& w) { w.hoverable = 1; }, false, true},
      {"chart", K::chart, [](Widget&) {}, false, false},
      {"chart with hover detail", K::chart, [](Widget& w) { w.chartHoverDetail = 1; }, true, true},
      {"image with hover detail", K::image, [](Widget& w) { w.chartHoverDetail = 1; }, false, false},
      {"tooltip", K::tooltip, [](Widget&) {}, false, false},
      {"data row", K::data_row, [](Widget&) {}, false, false},
      {"data cell", K::data_cell, [](Widget&) {}, true, true},
      {"progress", K::progress, [](Widget&) {}, true, true},
      {"button without id", K::button, [](Widget& w) { w.id = 0; }, false, false},
      {"disabled hoverable button", K::button,
       [](Widget& w) {
         w.disabled = 1;
         w.hoverable = 1;
       },
       false, false},
  };
  for (const Case& c : cases) {
    // Each case gets a new tree with a single root, so no flag carries over and no ancestor or
    // sibling can take the hit in place of the widget under test.
    LayoutNodes t;
    const size_t n = t.add(c.kind, {0, 0, 40, 40}, std::nullopt, 7);
    c.set(t.widget(n));
    EXPECT_EQ(pressAt(t, 5, 5) != 0, c.press) << c.what;
    EXPECT_EQ(hoverAt(t, 5, 5) != 0, c.hover) << c.what;
  }
}

TEST(HitTest, EdgesAndNegativeSizes) {
  LayoutNodes t;
  // The button covers x 10 to 40 and y 20 to 60. The left and top edges belong to it, the right
  // and bottom edges do not: (10, 20) hits, while x 40 or y 60 misses.
  t.add(K::button, {10, 20, 30, 40}, std::nullopt, 1);
  struct Case {
    float x, y;
    bool hit;
  };
  const Case cases[] = {
      {10, 20, true},     {39.99f, 59.99f, true}, {40, 30, false},   {20, 60, false},
      {9.99f, 30, false}, {20, 19.99f, false},    {kNaN, 30, false},
  };
  for (const Case& c : cases) EXPECT_EQ(pressAt(t, c.x, c.y) != 0, c.hit) << c.x << ", " << c.y;

  LayoutNodes flipped;
  // From the corner (40, 60), sizes of -30 and -40 reach back to (10, 20). Running the same cases
  // shows that the edges are sorted before comparing, so the inclusive edge stays at the left and
  // top and not at the frame's origin.
  flipped.add(K::button, {40, 60, -30, -40}, std::nullopt, 1);  // the same area
  for (const Case& c : cases) EXPECT_EQ(pressAt(flipped, c.x, c.y) != 0, c.hit) << "flipped " << c.x << ", " << c.y;
}

TEST(HitTest, OverflowingChildrenAndClips) {
  // The button spans 80 to 130 on both axes and sticks out of its 100 by 100 parent. At 90 it is
  // hit under either holder; at 120 only the column lets it through, because a scroll clips its
  // children.
  for (const WidgetKind holder : {K::column, K::scroll}) {
    LayoutNodes t;
    const size_t root = t.add(holder, {0, 0, 100, 100});
    t.add(K::button, {80, 80, 50, 50}, root, 1);
    EXPECT_EQ(pressAt(t, 90, 90), 1u) << widgetKindName(holder);
    EXPECT_EQ(pressAt(t, 120, 120), holder == K::column ? 1u : 0u) << widgetKindName(holder);
  }
  LayoutNodes clipped;
  const size_t root = clipped.add(K::column, {0, 0, 100, 100});
  // The flag gives a plain column the clipping that a scroll has by kind, so the same point at 120
  // now misses.
  clipped.widget(root).clipsContent = 1;
  clipped.add(K::button, {80, 80, 50, 50}, root, 1);
  EXPECT_EQ(pressAt(clipped, 120, 120), 0u);
}

TEST(HitTest, TransformsMapThePoint) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 400, 400});
  const size_t group = t.add(K::column, {0, 0, 50, 50}, root);
  // The map is x' = 2x + 100 and y' = 2y. The test takes the point back through the inverse: (150,
  // 50) becomes (25, 25) inside the button, while (20, 20) becomes (-40, 10) and misses.
  t.widget(group).transform = Affine{2, 0, 0, 2, 100, 0};  // scale 2, then 100 to the right
  t.add(K::button, {0, 0, 50, 50}, group, 1);
  EXPECT_EQ(pressAt(t, 150, 50), 1u);  // inside the transformed area (100..200)
  EXPECT_EQ(pressAt(t, 199, 99), 1u);
  EXPECT_EQ(pressAt(t, 20, 20), 0u);  // where it would be untransformed
  // x 201 maps back to 50.5, just past the button's width of 50; x 199 above maps to 49.5 and
  // hits.
  EXPECT_EQ(pressAt(t, 201, 50), 0u);

  // The transform of a node applies to the node itself as well.
  LayoutNodes own;
  const size_t button = own.add(K::button, {0, 0, 10, 10}, std::nullopt, 1);
  // This maps (x, y) to (-y, x), so the button ends up at x -10 to 0 and y 0 to 10. The point (-5,
  // 5) maps back to (5, 5).
  own.widget(button).transform = Affine{0, 1, -1, 0, 0, 0};  // a quarter turn
  EXPECT_EQ(pressAt(own, -5, 5), 1u);
  EXPECT_EQ(pressAt(own, 5, 5), 0u);

  // A collapsed transform makes the node and its subtree unhittable.
  t.widget(group).transform = Affine{0, 0, 0, 0, 0, 0};
  EXPECT_EQ(pressAt(t, 0, 0), 0u);
  // The determinant is small but not zero, so an inverse exists on paper; the miss shows that the
  // check uses a threshold instead of comparing with exactly zero.
  t.widget(group).transform = Affine{1e-4f, 0, 0, 1e-3f, 0, 0};  // determinant 1e-7
  EXPECT_EQ(pressAt(t, 0, 0), 0u);
}

TEST(HitTest, HitRecordAndLayoutRun) {
  Widget save = test::ofKind(K::button);
  save.id = 42;
  save.text = "Save";
  save.selected = 1;
  save.expanded = 0;
  save.role = static_cast<uint8_t>(WidgetRole::link);
  save.frame = Rect{0, 0, 80, 30};
  // In the laid-out array the column is index 0, the leaf 1 and the button 2, which is where the
  // expected index 2 and depth 1 come from.
  std::vector<Widget> children = {test::fixedLeaf(100, 50), save};
  Widget column = test::withChildren(K::column, children);
  test::LayoutRun run;
  ASSERT_TRUE(run.run(column, Rect{0, 0, 200, 200}).has_value());
  // The query must see only the nodes this run has filled in, so the span is cut to count().
  const auto nodes = std::span<const WidgetLayoutNode>(run.nodes).first(run.count());

  // y 60 is below the 50-high leaf and so falls on the button, which layout has moved down from
  // the y 0 of its own frame.
  const auto hit = widget_routing::hitTestWidgetLayout(nodes, Point{10, 60}, theme());
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(hit.id, 42u);
  EXPECT_EQ(hit.index, 2u);
  EXPECT_EQ(hit.depth, 1u);
  EXPECT_EQ(hit.kind, K::button);
  // Compared with the frame from the layout run, because the rectangle set on the widget does not
  // hold its final position.
  EXPECT_TRUE(test::rectNear(hit.frame, run.frame(2)));
  EXPECT_TRUE(hit.selected);
  EXPECT_EQ(hit.expanded, false);
  EXPECT_EQ(hit.role, WidgetRole::link);

  const auto miss = widget_routing::hitTestWidgetLayout(nodes, Point{10, 10}, theme());
  EXPECT_FALSE(miss.found);
  EXPECT_EQ(miss.id, 0u);
  // An empty tree is valid input and gives a miss.
  EXPECT_FALSE(widget_routing::hitTestWidgetLayout({}, Point{0, 0}, theme()).found);
}

// --- Hover targets.

TEST(HoverTarget, CellsGiveTheirRowAndLabelsTheirControl) {
  LayoutNodes t;
  const size_t table = t.add(K::table, {0, 0, 300, 100}, std::nullopt, 1);
  const size_t row = t.add(K::data_row, {0, 0, 300, 20}, table, 2);
  t.add(K::data_cell, {0, 0, 100, 20}, row, 3);
  const size_t button = t.add(K::button, {0, 30, 100, 20}, table, 4);
  t.add(K::text, {0, 30, 50, 20}, button, 5);
  const size_t link = t.add(K::text, {0, 60, 50, 20}, table, 6);
  t.widget(link).role = static_cast<uint8_t>(WidgetRole::link);
  t.add(K::column, {0, 80, 50, 20}, table, 7);
  const WidgetLayoutTree tree{t.span()};

  // Pairs the widget directly under the pointer with the one that should show hover, so each
  // expectation pins both steps: the hit test first, then the climb to a better target.
  auto targetAt = [&](float x, float y) {
    const auto hit = tree.hitTestHoverWithTokens(Point{x, y}, theme());
    const auto target = tree.hoverTargetForHit(hit);
    return std::pair{hit.found ? hit.id : 0, target.found ? target.id : 0};
  };
  // The cell is hit, but its row becomes the target, although a data row is not found by the hover
  // hit test itself.
  EXPECT_EQ(targetAt(10, 10), (std::pair<uint64_t, uint64_t>{3, 2}));
  // A label inside a button passes hover on to the button, while the link text in the next check
  // keeps it.
  EXPECT_EQ(targetAt(10, 40), (std::pair<uint64_t, uint64_t>{5, 4}));
  EXPECT_EQ(targetAt(10, 70), (std::pair<uint64_t, uint64_t>{6, 6}));
  // Neither the plain column nor the table around it is a hover candidate, so there is no hit to
  // start from and no target.
  EXPECT_EQ(targetAt(10, 95), (std::pair<uint64_t, uint64_t>{0, 0}));
  EXPECT_FALSE(tree.hoverTargetForHit({}).found);

  // The record is built straight from the node, because a pointer query does not return a data
  // row.
  const auto rowTarget = tree.hoverTargetForHit(widget_routing::hitForNode(t.span(), row));
  EXPECT_EQ(rowTarget.index, 1u);  // the row itself: not a hover kind, no qualifying ancestor
  EXPECT_EQ(rowTarget.kind, K::data_row);

  // A disabled row cannot show hover: the cell stays the target.
  t.widget(row).disabled = 1;
  EXPECT_EQ(targetAt(10, 10), (std::pair<uint64_t, uint64_t>{3, 3}));
  // A disabled link is treated like any text.
  t.widget(link).disabled = 1;
  // The link now takes the ordinary text path, but no ancestor qualifies, so the hit itself
  // remains the target with the same id.
  EXPECT_EQ(tree.hoverTargetForHit(widget_routing::hitForNode(t.span(), link)).id, 6u);
}

// --- Focus targets.

TEST(FocusTarget, WhatCanTakeFocus) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 300, 300}, std::nullopt, 1);
  const size_t button = t.add(K::button, {0, 0, 50, 20}, root, 2);
  const size_t plain = t.add(K::card, {0, 30, 50, 20}, root, 3);
  const size_t hidden = t.add(K::column, {0, 60, 50, 20}, root, 4);
  t.widget(hidden).hidden = 1;
  const size_t inHidden = t.add(K::button, {0, 60, 50, 20}, hidden, 5);
  const size_t acc = t.add(K::accordion, {0, 90, 100, 20}, root, 6);
  const size_t inAcc = t.add(K::button, {0, 100, 50, 5}, acc, 7);
  const size_t scroll = t.add(K::scroll, {0, 120, 100, 50}, root, 8);
  // The button starts at y 200 while the scroll shows only y 120 to 170, so nothing of it is
  // visible.
  const size_t clipped = t.add(K::button, {0, 200, 50, 20}, scroll, 9);  // scrolled out of view
  const size_t empty = t.add(K::button, {0, 130, 0, 20}, root, 10);
  const size_t noId = t.add(K::button, {0, 130, 10, 20}, root);
  // A plain column becomes a focus target through its treeitem role alone.
  const size_t tree = t.add(K::column, {0, 150, 10, 20}, root, 12);
  t.widget(tree).role = static_cast<uint8_t>(WidgetRole::treeitem);
  const size_t list = t.add(K::virtual_list, {100, 0, 100, 100}, root, 13);
  // 50 items of extent 20 make 1000 units of content in a frame 100 high, so the list can scroll.
  // With the count lowered to 2 further down, the content is 40, it fits, and the list stops being
  // a target.
  t.widget(list).virtualized = 1;
  t.widget(list).setSize = 50;
  t.widget(list).itemExtent = 20;

  const auto span = t.span();
  // Evaluates the node afresh on each call, so the flag changes made between the checks are seen
  // through the same span. No node is added after the span is taken.
  auto present = [&](size_t i) { return widget_routing::focusTargetFromLayoutNode(span, i).present; };
  EXPECT_TRUE(present(button));
  EXPECT_FALSE(present(plain));
  t.widget(plain).focusable = 1;
  EXPECT_TRUE(present(plain));
  // Cleared first so that the next check shows the focus action is enough without the focusable
  // flag.
  t.widget(plain).focusable = 0;
  t.widget(plain).actions.focus = 1;
  EXPECT_TRUE(present(plain));
  EXPECT_FALSE(present(hidden));
  EXPECT_FALSE(present(inHidden));
  EXPECT_TRUE(present(acc));
  EXPECT_FALSE(present(inAcc));  // inside a collapsed accordion
  // Opening the accordion makes its child a target; the accordion itself was one while closed,
  // which is needed to open it from the keyboard.
  t.widget(acc).selected = 1;
  EXPECT_TRUE(present(inAcc));
  EXPECT_TRUE(present(scroll));
  EXPECT_FALSE(present(clipped));
  EXPECT_FALSE(present(empty));
  EXPECT_FALSE(present(noId));
  EXPECT_TRUE(present(tree));
  EXPECT_TRUE(present(list));  // scrollable, though not a focusable kind
  t.widget(list).setSize = 2;
  EXPECT_FALSE(present(list));
  // An index past the end gives an absent target instead of an error.
  EXPECT_FALSE(present(999));
  t.widget(button).disabled = 1;
  EXPECT_FALSE(present(button));

  const auto target = widget_routing::focusTargetFromLayoutNode(span, tree);
  EXPECT_EQ(target.id, 12u);
  EXPECT_EQ(target.index, tree);
  EXPECT_EQ(target.kind, K::column);
  EXPECT_FALSE(target.disabled);
  EXPECT_TRUE(test::rectNear(target.frame, Rect{0, 150, 10, 20}));

  const WidgetLayoutTree layout{span};
  // The id exists in the tree but its button is scrolled out of view, so a lookup by id applies
  // the same conditions as a lookup by index.
  EXPECT_EQ(layout.focusTargetById(9).present, false);
  EXPECT_EQ(layout.focusTargetById(12).index, tree);
  // 0 means "no id" and must find nothing, just like an absent or unknown id.
  EXPECT_FALSE(layout.focusTargetById(0).present);
  EXPECT_FALSE(layout.focusTargetById(std::nullopt).present);
  EXPECT_FALSE(layout.focusTargetById(777).present);
}

TEST(FocusTarget, TheFrameVisibilityTestOfTheWidgetModel) {
  LayoutNodes t;
  const size_t scroll = t.add(K::scroll, {0, 0, 100, 100});
  const size_t inside = t.add(K::button, {10, 10, 20, 20}, scroll);
  const size_t below = t.add(K::button, {10, 120, 20, 20}, scroll);
  const size_t popover = t.add(K::popover, {10, 300, 20, 20}, scroll);
  // At y 300 the popover lies far outside the 100-high scroll. Being anchored frees it from that
  // clip, and its child button is freed along with it.
  t.widget(popover).anchored = 1;
  const size_t inPopover = t.add(K::button, {10, 300, 20, 20}, popover);
  const auto span = t.span();
  EXPECT_TRUE(widget_routing::layoutNodeFrameVisible(span, span.size(), inside));
  EXPECT_FALSE(widget_routing::layoutNodeFrameVisible(span, span.size(), below));
  EXPECT_TRUE(widget_routing::layoutNodeFrameVisible(span, span.size(), popover));
  EXPECT_TRUE(widget_routing::layoutNodeFrameVisible(span, span.size(), inPopover));
  // The second argument limits how many nodes are considered. With 2, only indices 0 and 1 are in
  // range, and the node asked about is index 2.
  EXPECT_FALSE(widget_routing::layoutNodeFrameVisible(span, 2, below));
}

// --- Focus moves.

// Buttons with ids 1.. at the given frames under one column.
LayoutNodes buttonsAt(std::initializer_list<Rect> frames) {
  // The column takes index 0, so the button with id n is also at index n; the tests rely on this
  // when they call widget(n). The column's frame runs from -1000 to 2000 to enclose the negative
  // positions used below.
  LayoutNodes t;
  const size_t root = t.add(K::column, {-1000, -1000, 3000, 3000});
  uint64_t id = 1;
  for (const Rect& f : frames) t.add(K::button, f, root, id++);
  return t;
}

// Turns the optional target into an id, with 0 for a move that finds nothing.
uint64_t moveFocus(const LayoutNodes& t, std::optional<uint64_t> from, WidgetFocusDirection direction) {
  const auto target = WidgetLayoutTree{t.span()}.focusTarget(from, direction);
  return target.present ? target.id : 0;
}

TEST(FocusMove, SequentialWithWrapping) {
  LayoutNodes t = buttonsAt({{0, 0, 10, 10}, {0, 20, 10, 10}, {0, 40, 10, 10}});
  t.widget(2).disabled = 1;  // id 2 is skipped
  using D = WidgetFocusDirection;
  struct Case {
    std::optional<uint64_t> from;
    D direction;
    uint64_t want;
  };
  // With id 2 skipped, the ring is just 1 and 3, so both directions from 1 lead to 3. No id, an
  // unknown id and 0 all count as no current focus: next then gives the first target and previous
  // the last.
  const Case cases[] = {
      {1, D::next, 3},     {3, D::next, 1},  // wraps to the first
      {1, D::previous, 3}, {3, D::previous, 1},  {std::nullopt, D::next, 1}, {std::nullopt, D::previous, 3},
      {99, D::next, 1},    {99, D::previous, 3},  // an id not in the tree
      {0, D::next, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moveFocus(t, c.from, c.direction), c.want)
        << (c.from ? *c.from : 0) << " " << static_cast<int>(c.direction);
  }

  // From a disabled widget the search still starts at its place.
  EXPECT_EQ(moveFocus(t, 2, D::next), 3u);
  // The disabled widget cannot be a destination, yet its index still marks the starting place:
  // next finds 3 after it and previous finds 1 before it.
  EXPECT_EQ(moveFocus(t, 2, D::previous), 1u);

  LayoutNodes single = buttonsAt({{0, 0, 10, 10}});
  // Wrapping does not return to the starting widget, so a lone focused button has nowhere to go;
  // without a current focus the same button is found.
  EXPECT_EQ(moveFocus(single, 1, D::next), 0u);
  EXPECT_EQ(moveFocus(single, 1, D::previous), 0u);
  EXPECT_EQ(moveFocus(single, std::nullopt, D::next), 1u);
  EXPECT_EQ(moveFocus(LayoutNodes{}, std::nullopt, D::previous), 0u);
}

TEST(FocusMove, DirectionalPrefersWidgetsInLine) {
  // From (0, 0): (20, 30) scores 4096 × (20 + 20) + 30, (100, 0) scores 4096 × 100.
  LayoutNodes t = buttonsAt({{0, 0, 10, 10}, {100, 0, 10, 10}, {20, 30, 10, 10}});
  using D = WidgetFocusDirection;
  // The 20 + 20 is the distance between centres along the move plus the gap between the frames
  // across it, and the final 30 is the centre offset across. That gives 163870 against 409600, and
  // the lowest score wins.
  EXPECT_EQ(moveFocus(t, 1, D::right), 3u);
  EXPECT_EQ(moveFocus(t, 1, D::down), 3u);
  EXPECT_EQ(moveFocus(t, 1, D::left), 0u);
  EXPECT_EQ(moveFocus(t, 1, D::up), 0u);
  // Both weighted parts come to 100 here, so the scores are 409600 and 409630; only the unweighted
  // centre offset of 30 separates them.
  EXPECT_EQ(moveFocus(t, 2, D::left), 1u);  // 4096 × 100 beats 4096 × (20 + 80) + 30
  // Ids 1 and 2 both lie above and 30 away by centre, but the sideways gap is 10 to the first and
  // 70 to the second.
  EXPECT_EQ(moveFocus(t, 3, D::up), 1u);
  EXPECT_EQ(moveFocus(t, 3, D::left), 1u);
}

TEST(FocusMove, DirectionalScoresTiesAndNaN) {
  using D = WidgetFocusDirection;
  // Two candidates at the same distance above and below the row: the lower index wins.
  LayoutNodes tie = buttonsAt({{0, 0, 10, 10}, {50, 20, 10, 10}, {50, -20, 10, 10}});
  // Both candidates score 4096 × (50 + 10) + 20. The swapped layout below exchanges their
  // positions and id 2 still wins, so the order in the tree decides and not a preference for above
  // or below.
  EXPECT_EQ(moveFocus(tie, 1, D::right), 2u);
  LayoutNodes swapped = buttonsAt({{0, 0, 10, 10}, {50, -20, 10, 10}, {50, 20, 10, 10}});
  EXPECT_EQ(moveFocus(swapped, 1, D::right), 2u);

  // Edges touching the centre count as beyond it.
  LayoutNodes touching = buttonsAt({{0, 0, 10, 10}, {5, 40, 10, 10}});
  // The candidate's left edge is 5 and so is the first button's centre; equality is enough to
  // qualify.
  EXPECT_EQ(moveFocus(touching, 1, D::right), 2u);
  EXPECT_EQ(moveFocus(touching, 2, D::left), 1u);  // right edge 10 on the centre 10

  // A NaN frame never wins (and a widget with a NaN frame has no centre to move from).
  LayoutNodes nan = buttonsAt({{0, 0, 10, 10}, {500, 0, 10, 10}, {50, 0, kNaN, 10}});
  // The third button starts much nearer, at 50, but its NaN width leaves it without a usable
  // score, so the one at 500 wins.
  EXPECT_EQ(moveFocus(nan, 1, D::right), 2u);

  // The focused widget must still be a target.
  LayoutNodes gone = buttonsAt({{0, 0, 10, 10}, {50, 0, 10, 10}});
  gone.widget(1).disabled = 1;
  // Unlike next and previous, a directional move needs a live origin to measure from: with the
  // focused widget disabled, or with no focus at all, it finds nothing.
  EXPECT_EQ(moveFocus(gone, 1, D::right), 0u);
  EXPECT_EQ(moveFocus(gone, std::nullopt, D::right), 0u);
}

// --- Event routes.

TEST(EventRoute, CaptureTargetBubble) {
  LayoutNodes t;
  const size_t root = t.add(K::column, {0, 0, 100, 100}, std::nullopt, 1);
  const size_t row = t.add(K::row, {0, 0, 100, 50}, root, 2);
  const size_t button = t.add(K::button, {5, 5, 20, 20}, row, 3);
  // The caller owns the storage the route is written into, and this size holds the longest route
  // allowed.
  std::vector<WidgetEventRouteEntry> buffer(widget_routing::kMaxEventRouteEntries);
  auto route = widget_routing::routeWidgetEventPath(t.span(), button, buffer);
  ASSERT_TRUE(route.has_value());
  // Two ancestors appear once on the way down and once on the way up, with the target between
  // them: 2 × 2 + 1 = 5.
  ASSERT_EQ(route->size(), 5u);
  const uint64_t ids[] = {1, 2, 3, 2, 1};
  const WidgetEventPhase phases[] = {WidgetEventPhase::capture, WidgetEventPhase::capture, WidgetEventPhase::target,
                                     WidgetEventPhase::bubble, WidgetEventPhase::bubble};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*route)[i].id, ids[i]) << i;
    EXPECT_EQ((*route)[i].phase, phases[i]) << i;
  }
  EXPECT_EQ((*route)[2].index, button);
  EXPECT_EQ((*route)[2].kind, K::button);
  EXPECT_TRUE(test::rectNear((*route)[2].frame, Rect{5, 5, 20, 20}));

  // A root has no ancestors, so its route is the target entry alone.
  auto single = widget_routing::routeWidgetEventPath(t.span(), root, buffer);
  ASSERT_TRUE(single.has_value());
  ASSERT_EQ(single->size(), 1u);
  EXPECT_EQ((*single)[0].phase, WidgetEventPhase::target);

  // The tree has three nodes, so 3 is the first index past the end.
  auto outOfRange = widget_routing::routeWidgetEventPath(t.span(), 3, buffer);
  ASSERT_FALSE(outOfRange.has_value());
  EXPECT_EQ(outOfRange.error(), ErrorName::InvalidOperand);
}

TEST(EventRoute, DepthLimits) {
  // Room for 100 entries is more than the routes here need, so a failure with this buffer comes
  // from depth and not from space.
  std::vector<WidgetEventRouteEntry> buffer(100);
  LayoutNodes t;
  const size_t deepest = t.chain(32, {0, 0, 10, 10});  // depth 31: 31 ancestors
  auto route = widget_routing::routeWidgetEventPath(t.span(), deepest, buffer);
  ASSERT_TRUE(route.has_value());
  // 31 ancestors down, the target and 31 back up make 63 entries. The root is at both ends, and
  // the target sits at position 31, right after the captures.
  EXPECT_EQ(route->size(), 63u);
  EXPECT_EQ(route->front().index, 0u);
  EXPECT_EQ(route->back().index, 0u);
  EXPECT_EQ((*route)[31].index, deepest);

  // One level more means 32 ancestors. The 65 entries would still fit the buffer, yet the depth
  // limit rejects the route.
  const size_t tooDeep = t.add(K::button, {0, 0, 10, 10}, deepest);
  auto over = widget_routing::routeWidgetEventPath(t.span(), tooDeep, buffer);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), ErrorName::WidgetDepthExceeded);

  // A buffer too small for the route: nothing is written.
  std::vector<WidgetEventRouteEntry> small(62);
  // A marker that is no id in this route, so that even a partly written route would show up in the
  // final check.
  for (auto& e : small) e.id = 77;
  auto full = widget_routing::routeWidgetEventPath(t.span(), deepest, small);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), ErrorName::WidgetEventRouteListFull);
  for (const auto& e : small) EXPECT_EQ(e.id, 77u);
}

}  // namespace vorlin::test::widget_routing_test
