// The widget state of a canvas view: installing a tree, the render state
// painting reads, the area a node shows through its clips, and the state moving with its
// view when an earlier view is removed.
#include "vorlin/view/view_widget_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_scroll.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace vwt = vorlin::runtime::view_widget_tree;

namespace {

// Gives each test window 1 with two canvas views: "first" at views[0] and "second" at views[1].
// The tests index the runtime's view array directly, so the order of the two calls in SetUp
// matters. A failed ASSERT in SetUp keeps the test body from running on a view that was not
// created.
struct CanvasState : ::testing::Test {
  Headless h;
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "first", ViewKind::gpu_surface));
    ASSERT_TRUE(h.view(1, "second", ViewKind::gpu_surface));
  }
};

TEST_F(CanvasState, InstallingATreeTakesTheNodesAndTheirOffsets) {
  auto& v = h.rt->views[1];
  // Content larger than the container both ways, scrolled by (3, 12).
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 100, 100}), layoutNode(2, 1, {-3, -12, 300, 400}, 0)};
  nodes[0].widget.kind = WidgetKind::scroll;
  nodes[0].widget.scrollAxes = 2;
  // For a scroll container the install reads the vertical offset from value and the horizontal one
  // from scrollX. The child's frame at (-3, -12) is already moved by the same amounts. Content of
  // 300 by 400 in a 100 by 100 container leaves room to scroll 200 and 300, so neither offset lies
  // past the end.
  nodes[0].widget.value = 12;
  nodes[0].widget.scrollX = 3;
  // The revision is read first and compared as a difference, so the test does not depend on how
  // often the view was installed into before.
  const uint64_t revision = v.widgets.treeRevision;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  ASSERT_EQ(v.widgets.layoutNodes.size(), 2u);
  ASSERT_EQ(v.widgets.scrollStates.size(), 2u);
  EXPECT_EQ(v.widgets.scrollStates[0].offsetY, 12);
  EXPECT_EQ(v.widgets.scrollStates[0].offsetX, 3);
  EXPECT_EQ(v.widgets.treeRevision, revision + 1);

  // A tree past the node budget is refused and the installed one stays.
  std::vector<WidgetLayoutNode> tooMany(vwt::kMaxLayoutNodes + 1, layoutNode(9, 0, {0, 0, 1, 1}));
  EXPECT_EQ(vwt::copyWidgetLayoutTree(v, tooMany).error(), ErrorName::WidgetNodeLimitReached);
  EXPECT_EQ(v.widgets.layoutNodes.size(), 2u);
  // The refused nodes all carry id 9, so finding id 2 here shows that no part of the refused list
  // was written over the installed one.
  EXPECT_EQ(v.widgets.layoutNodes[1].widget.id, 2u);
}

TEST_F(CanvasState, DirtyBoundsAreCutByTheClipsAboveTheNode) {
  auto& v = h.rt->views[0];
  // A root, a scroll container showing 0..100 of its column, a row scrolled
  // below it, a row inside it, a clipping panel, a menu anchored inside the
  // panel but placed beside it, and a hidden group with a child.
  std::vector<WidgetLayoutNode> nodes = {
      layoutNode(1, 0, {0, 0, 400, 400}),       layoutNode(2, 1, {0, 0, 200, 100}, 0),
      layoutNode(3, 2, {0, 150, 200, 30}, 1),   layoutNode(4, 2, {0, 80, 200, 30}, 1),
      layoutNode(5, 1, {250, 0, 100, 100}, 0),  layoutNode(6, 2, {300, 200, 80, 60}, 4),
      layoutNode(7, 1, {0, 300, 50, 50}, 0),    layoutNode(8, 2, {0, 300, 10, 10}, 6),
      layoutNode(9, 3, {240, 210, 100, 20}, 5),
  };
  // The container shows y from 0 to 100. The row at index 2 spans 150 to 180 and misses it
  // completely, while the row at index 3 spans 80 to 110 and keeps only 80 to 100, a height of 20.
  nodes[1].widget.kind = WidgetKind::scroll;
  // The panel covers x 250 to 350 and y 0 to 100, and the menu starts at y 200. If the panel's
  // clip applied to the menu, nothing would be left of it, so getting the full frame back shows
  // that the clip was passed over.
  nodes[4].widget.clipsContent = 1;
  // An anchored surface ends the search for clips: those above it cut neither the surface nor what
  // lies inside it.
  nodes[5].widget.anchoredSurface = 1;
  // Only the group carries the flag. Its child at index 7 is not marked itself and still has to
  // yield no area.
  nodes[6].widget.hidden = 1;
  // With its own clipping off, the menu does not cut its child either. The child spans x 240 to
  // 340, partly left of the menu that starts at x 300, and comes back whole.
  nodes[8].widget.clipsContent = 0;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  struct Case {
    const char* what;
    size_t index;
    commands::Rect bounds;
    std::optional<commands::Rect> expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The bounds are passed separately from the node index, so a case can ask about an area other
  // than the node's frame. The rectangle {200, 110, -200, -30} becomes {0, 80, 200, 30} when
  // normalised, and the container then cuts it to a height of 20. There are nine nodes, so index 9
  // is the first one past the end.
  const Case cases[] = {
      {"a row scrolled out of its container", 2, nodes[2].frame, std::nullopt},
      {"a row half inside its container", 3, nodes[3].frame, commands::Rect{0, 80, 200, 20}},
      {"negative sizes are normalised first", 3, {200, 110, -200, -30}, commands::Rect{0, 80, 200, 20}},
      {"an anchored menu outside its anchor's clip", 5, nodes[5].frame, nodes[5].frame},
      {"a child of the menu passes the clip of its anchor", 8, nodes[8].frame, commands::Rect{240, 210, 100, 20}},
      {"a hidden ancestor", 7, nodes[7].frame, std::nullopt},
      {"a hidden node", 6, nodes[6].frame, std::nullopt},
      {"no area", 0, {5, 5, 0, 10}, std::nullopt},
      {"NaN", 0, {nan, 0, 10, 10}, std::nullopt},
      {"an index past the nodes", 9, {0, 0, 1, 1}, std::nullopt},
      {"the root itself", 0, nodes[0].frame, nodes[0].frame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto b = vwt::canvasWidgetDirtyBounds(v, c.index, c.bounds);
    // This has to be fatal: the block below reads c.expected through the pointer operator, which
    // is valid only if both sides hold a value.
    ASSERT_EQ(b.has_value(), c.expected.has_value());
    if (b) {
      EXPECT_EQ(b->x, c.expected->x);
      EXPECT_EQ(b->y, c.expected->y);
      EXPECT_EQ(b->width, c.expected->width);
      EXPECT_EQ(b->height, c.expected->height);
    }
  }
}

// A scroll container whose first input was scrolled out above it, a button
// and a second input in sight; the container and the button send hover
// messages.
std::vector<WidgetLayoutNode> scrolledTree() {
  // Ids and indexes part ways at the end, as there is no id 5: the second input has id 6 at index
  // 4. The container shows y 0 to 100, so the first input at -40 to -10 is out of sight, while the
  // button at 20 to 50 and the second input at 60 to 90 are in view.
  std::vector<WidgetLayoutNode> nodes = {
      layoutNode(1, 0, {0, 0, 300, 200}),     layoutNode(2, 1, {0, 0, 300, 100}, 0),
      layoutNode(3, 2, {0, -40, 300, 30}, 1), layoutNode(4, 2, {0, 20, 300, 30}, 1),
      layoutNode(6, 2, {0, 60, 300, 30}, 1),
  };
  nodes[1].widget.kind = WidgetKind::scroll;
  nodes[1].widget.hasHoverHandler = 1;
  nodes[2].widget.kind = WidgetKind::text_input;
  nodes[2].widget.hasHoverHandler = 1;
  nodes[3].widget.kind = WidgetKind::button;
  nodes[3].widget.hasHoverHandler = 1;
  // This input has no hover handler, which is why a pointer over it gives a hover chain with the
  // container alone.
  nodes[4].widget.kind = WidgetKind::text_input;
  return nodes;
}

// Each case starts with hover, press and hover chain on input 3, which is scrolled out of sight,
// and then lets the reconcile step work out the state from the tree and the pointer. Focus is
// judged by whether its widget is still in sight, hover by what lies under the pointer.
TEST_F(CanvasState, AfterAScrollTheIdsFollowWhatTheViewShows) {
  auto& v = h.rt->views[0];
  const auto nodes = scrolledTree();
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  struct Case {
    const char* what;
    uint64_t focused, focusVisible;  // before
    std::optional<commands::Point> pointer;
    uint64_t hovered, pressed, focusedAfter, focusVisibleAfter;
    uint8_t cursor;
    std::vector<uint64_t> chain;
  };
  // In the third case widget 4 is in sight, but it is not the focused one, so its focus ring goes
  // while focus stays on 6. In the last case the point (10, 150) is inside the root and below the
  // container, which counts as hovering nothing and empties the chain.
  const Case cases[] = {
      {"no pointer: what scrolled away is dropped", 3, 3, std::nullopt, 0, 0, 0, 0, 0, {2}},
      {"the pointer over the button", 4, 4, commands::Point{10, 30}, 4, 0, 4, 4, 0, {2, 4}},
      {"the pointer over the input in sight", 6, 4, commands::Point{10, 70}, 6, 0, 6, 0, 2, {2}},
      {"the pointer outside the widgets", 0, 0, commands::Point{10, 150}, 0, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& w = v.widgets;
    w.focusedWidgetId = c.focused;
    w.focusVisibleWidgetId = c.focusVisible;
    w.hoveredWidgetId = 3;
    // The press is on a widget that has scrolled away, so it has to end in every case, even where
    // the pointer is now over another widget.
    w.pressedWidgetId = 3;
    w.cursor = 2;
    w.hoverChain.clear();
    // The chain runs from the outermost widget inwards, so the container goes in before the input
    // it holds.
    ASSERT_TRUE(w.hoverChain.push(2));
    ASSERT_TRUE(w.hoverChain.push(3));
    // The new cursor is both returned and stored in the view, and the two have to agree.
    EXPECT_EQ(vwt::reconcileCanvasWidgetRenderStateAfterScroll(v, c.pointer), c.cursor);
    EXPECT_EQ(w.cursor, c.cursor);
    EXPECT_EQ(w.hoveredWidgetId, c.hovered);
    EXPECT_EQ(w.pressedWidgetId, c.pressed);
    EXPECT_EQ(w.focusedWidgetId, c.focusedAfter);
    EXPECT_EQ(w.focusVisibleWidgetId, c.focusVisibleAfter);
    // Comparing as vectors checks the order as well as the ids: over the button it must be 2 and
    // then 4.
    EXPECT_EQ(std::vector<uint64_t>(w.hoverChain.begin(), w.hoverChain.end()), c.chain);
  }
}

TEST_F(CanvasState, RenderStateShowsFocusOnlyWhileTheViewHasIt) {
  auto& v = h.rt->views[0];
  // No tree is installed in this test, so these ids name no node. The render state passes them on
  // without looking them up.
  v.widgets.focusedWidgetId = 7;
  v.widgets.focusVisibleWidgetId = 7;
  v.widgets.hoveredWidgetId = 4;
  // Without view focus both focus ids are withheld from painting, but hover is still reported, as
  // it does not depend on focus.
  v.focused = false;
  auto s = vwt::canvasWidgetRenderState(v);
  EXPECT_FALSE(s.focused);
  EXPECT_FALSE(s.focusVisible);
  EXPECT_EQ(s.hovered, 4u);
  EXPECT_FALSE(s.pressed);
  v.focused = true;
  // An inactive window leaves the focus ids in place and clears only the viewFocused flag, so the
  // view's focus and the window's focus have separate effects.
  v.windowActive = false;
  s = vwt::canvasWidgetRenderState(v);
  EXPECT_EQ(s.focused, 7u);
  EXPECT_EQ(s.focusVisible, 7u);
  // The flag painting reads is the window's focus, not the view's.
  EXPECT_EQ(s.viewFocused, 0);
  v.windowActive = true;
  EXPECT_EQ(vwt::canvasWidgetRenderState(v).viewFocused, 1);

  // The hover point goes with a hover; the accordions a running transition
  // discloses go to painting while it runs.
  v.widgets.hoverPoint = commands::Point{3, 4};
  ASSERT_TRUE(vwt::canvasWidgetRenderState(v).hoverPoint);
  EXPECT_EQ(vwt::canvasWidgetRenderState(v).hoverPoint->y, 4);
  // Id 0 means that nothing is hovered. The stored point is still there, but the render state
  // leaves it out.
  v.widgets.hoveredWidgetId = 0;
  EXPECT_FALSE(vwt::canvasWidgetRenderState(v).hoverPoint);
  // The id is queued while the transition is not active, so it must stay hidden from painting
  // until the flag below is set.
  ASSERT_TRUE(v.widgets.layoutTransition.accordionIds.push(31));
  EXPECT_TRUE(vwt::canvasWidgetRenderState(v).disclosing.empty());
  v.widgets.layoutTransition.active = true;
  ASSERT_EQ(vwt::canvasWidgetRenderState(v).disclosing.size(), 1u);
  EXPECT_EQ(vwt::canvasWidgetRenderState(v).disclosing[0], 31u);
}

TEST_F(CanvasState, PressedResolvesToTheNearestPressableAncestor) {
  auto& v = h.rt->views[0];
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 100, 100}), layoutNode(2, 1, {0, 0, 50, 50}, 0),
                                         layoutNode(3, 2, {0, 0, 10, 10}, 1), layoutNode(4, 1, {50, 0, 50, 50}, 0)};
  nodes[1].widget.kind = WidgetKind::button;  // pressable by kind
  nodes[2].widget.kind = WidgetKind::icon;    // the label inside it
  nodes[3].widget.kind = WidgetKind::button;
  nodes[3].widget.disabled = 1;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  // Pressing the icon (3) shows the button around it (2) as pressed. The disabled button (4) still
  // shows as itself, and id 99, which no node has, comes through unchanged.
  const struct { uint64_t pressed, shown; } cases[] = {{3, 2}, {2, 2}, {4, 4}, {99, 99}};
  for (const auto& c : cases) {
    v.widgets.pressedWidgetId = c.pressed;
    EXPECT_EQ(vwt::canvasWidgetRenderState(v).pressed, c.shown) << c.pressed;
  }
}

TEST_F(CanvasState, TheStateMovesWithItsViewAndANewViewStartsEmpty) {
  auto& second = h.rt->views[1];
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(second, std::vector<WidgetLayoutNode>{layoutNode(5, 0, {0, 0, 10, 10})}));
  ASSERT_TRUE(second.widgets.pendingScrollIds.push(5));
  // This field sits in the view's surface and not in its widget state, so the test covers both
  // parts moving together.
  second.surface.pendingInputNs = 77;

  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "first"));
  ASSERT_EQ(h.viewLabels(), std::vector<std::string>{"second"});
  // Closing the first view shifts the second from slot 1 to slot 0, so the view is looked up again
  // here and the earlier reference is no longer used.
  const auto& moved = h.rt->views[0];
  ASSERT_EQ(moved.widgets.layoutNodes.size(), 1u);
  EXPECT_EQ(moved.widgets.layoutNodes[0].widget.id, 5u);
  EXPECT_EQ(moved.widgets.pendingScrollIds.size(), 1u);
  EXPECT_EQ(moved.surface.pendingInputNs, 77u);

  // The new view takes slot 1, where the moved view used to be. Anything that slot still held from
  // it would show up in the checks below.
  ASSERT_TRUE(h.view(1, "third", ViewKind::gpu_surface));
  const auto& fresh = h.rt->views[1];
  EXPECT_TRUE(fresh.widgets.layoutNodes.empty());
  EXPECT_TRUE(fresh.widgets.pendingScrollIds.empty());
  EXPECT_EQ(fresh.surface.pendingInputNs, 0u);
}

// A tree of `count` plain nodes under one root, ids 1 to count.
std::vector<WidgetLayoutNode> flatTree(size_t count) {
  std::vector<WidgetLayoutNode> nodes;
  for (size_t i = 0; i < count; ++i) {
    // The node at index i gets id i + 1, and all nodes but the root sit at depth 1 with parent
    // index 0. A count of 0 gives an empty list.
    nodes.push_back(i == 0 ? layoutNode(1, 0, {0, 0, 100, 100}) : layoutNode(i + 1, 1, {0, 0, 10, 10}, 0));
  }
  return nodes;
}

TEST_F(CanvasState, ARefusedTreeLeavesTheViewAsItWas) {
  auto& v = h.rt->views[0];
  // The view starts with a tree of 3 nodes while each refused one has 50, so the node count alone
  // tells which tree the view holds.
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, flatTree(3)));
  const uint64_t revision = v.widgets.treeRevision;

  // Storage the cases' nodes point into.
  const std::string bigText(600'000, 'x');
  // The counts here are one past what TreesAtTheLimitsAreTaken installs: 1025 spans against 1024,
  // 513 menu items and labels against 512, and 65 series against 64. The two tests together pin
  // each limit from both sides.
  const std::vector<TextSpan> spans(1025);
  const std::vector<WidgetMenuEntry> items(513);
  const std::vector<float> values(16'385);
  const std::vector<ChartSeries> series(65);
  // A single series holds all 16,385 values, so the limit on the number of series is not the one
  // that trips.
  const std::vector<ChartSeries> valueSeries = {ChartSeries{.values = values}};
  const std::vector<std::string_view> labels(513);

  struct Case {
    const char* what;
    // Each shape changes a fresh tree in place. Several of them put views of the storage above
    // into the nodes, so that storage must outlive the loop.
    std::function<void(std::vector<WidgetLayoutNode>&)> shape;
    ErrorName error;
  };
  const Case cases[] = {
      {"a bad command name on the last of 50 nodes", [](auto& n) { n.back().widget.action = "open/file"; },
       ErrorName::InvalidCommand},
      {"600,000 text bytes", [&](auto& n) { n[7].widget.text = bigText; }, ErrorName::WidgetTextTooLarge},
      {"text bytes over the limit across nodes",
       [&](auto& n) {
         n[1].widget.text = std::string_view(bigText).substr(0, 300'000);
         // 300,000 and 224,289 make 524,289 bytes, one over the limit of 524,288. Neither text is
         // too large alone, so the limit has to be on the sum over nodes and over different text
         // fields.
         n[2].widget.accessibilityLabel = std::string_view(bigText).substr(0, 224'289);
       },
       ErrorName::WidgetTextTooLarge},
      {"17 anchored surfaces",
       [](auto& n) {
         for (size_t i = 1; i <= 17; ++i) n[i].widget.anchoredSurface = 1;
       },
       ErrorName::WidgetAnchoredSurfaceLimitReached},
      {"1025 spans", [&](auto& n) { n[3].widget.spans = spans; }, ErrorName::WidgetSpanLimitReached},
      {"513 menu items", [&](auto& n) { n[3].widget.contextMenuEntries = items; },
       ErrorName::WidgetContextMenuLimitReached},
      {"65 chart series", [&](auto& n) { n[3].widget.chartSeries = series; }, ErrorName::WidgetChartSeriesLimitReached},
      {"16,385 chart values", [&](auto& n) { n[3].widget.chartSeries = valueSeries; },
       ErrorName::WidgetChartPointsLimitReached},
      {"513 chart labels", [&](auto& n) { n[3].widget.chartLabels = labels; },
       ErrorName::WidgetChartLabelsLimitReached},
      {"several limits: the first in checking order",
       [&](auto& n) {
         // Four faults at once show which check runs first: the span limit is reported ahead of
         // the chart labels, the text size and the command name, although the spans are not on the
         // first faulty node.
         n[3].widget.chartLabels = labels;
         n[4].widget.text = bigText;
         n[5].widget.spans = spans;
         n[6].widget.action = "bad\n";
       },
       ErrorName::WidgetSpanLimitReached},
      {"a node too deep for the semantics", [](auto& n) { n[49].depth = 32; }, ErrorName::WidgetDepthExceeded},
      {"too deep, and too much text",
       [&](auto& n) {
         // Only the depth field is changed and the node's parent stays the root, so the refusal
         // goes by the declared depth. The excess text on an earlier node is reported after it.
         n[49].depth = 32;
         n[4].widget.text = bigText;
       },
       ErrorName::WidgetDepthExceeded},
      {"too deep, and 17 anchored surfaces",
       [](auto& n) {
         // The anchored surface limit comes before the depth check, so this pair of faults gives
         // the surface error and not the depth one.
         n[49].depth = 32;
         for (size_t i = 1; i <= 17; ++i) n[i].widget.anchoredSurface = 1;
       },
       ErrorName::WidgetAnchoredSurfaceLimitReached},
      {"a bad command name after the totals",
       [&](auto& n) {
         n[4].widget.text = bigText;
         // The bad name is on the very first node and the text on a later one, yet the text error
         // is reported: the totals for the whole tree are checked before the command names.
         n[0].widget.action = "..";
       },
       ErrorName::WidgetTextTooLarge},
  };
  for (const Case& c : cases) {
    // Each case gets its own tree, so the faults of one do not carry over into the next.
    std::vector<WidgetLayoutNode> nodes = flatTree(50);
    c.shape(nodes);
    const auto installed = vwt::copyWidgetLayoutTree(v, nodes);
    ASSERT_FALSE(installed) << c.what;
    EXPECT_EQ(installed.error(), c.error) << c.what;
    ASSERT_EQ(v.widgets.layoutNodes.size(), 3u) << c.what;
    EXPECT_EQ(v.widgets.layoutNodes[2].widget.id, 3u) << c.what;
    EXPECT_EQ(v.widgets.scrollStates.size(), 3u) << c.what;
    // The revision must not move either, or a reader that compares revisions would take a refused
    // tree for a new one.
    EXPECT_EQ(v.widgets.treeRevision, revision) << c.what;
  }
}

TEST_F(CanvasState, TreesAtTheLimitsAreTaken) {
  auto& v = h.rt->views[1];
  const std::string text(100'000, 'y');
  // With the 100,000 bytes in text and the 3 bytes of "run", this label brings the tree to exactly
  // 524,288 bytes. The other lists used here are made of empty entries and add no text.
  const std::string rest(524'288 - 100'000 - 3, 'z');
  const std::vector<TextSpan> spans(1024);
  const std::vector<WidgetMenuEntry> items(512);
  const std::vector<float> values(8'192);
  std::vector<ChartSeries> series(64);
  series[0].values = values;
  // Both members point at the same 8,192 floats and are counted separately, which gives 16,384
  // values, exactly the limit.
  series[0].lowerValues = values;
  const std::vector<std::string_view> labels(512);

  std::vector<WidgetLayoutNode> nodes = flatTree(40);
  nodes[1].widget.text = text;  // 100,000 declared bytes into a fresh view
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  EXPECT_EQ(v.widgets.layoutNodes[1].widget.text.size(), 100'000u);

  for (size_t i = 1; i <= 16; ++i) nodes[i].widget.anchoredSurface = 1;
  nodes[2].widget.accessibilityLabel = rest;
  nodes[3].widget.action = "run";
  nodes[4].widget.spans = spans;
  nodes[5].widget.contextMenuEntries = items;
  nodes[6].widget.chartSeries = series;
  nodes[7].widget.chartLabels = labels;
  const auto totals = vwt::widgetTreeCopyTotals(nodes);
  EXPECT_EQ(totals.textBytes, vwt::kMaxTreeTextBytes);
  EXPECT_EQ(totals.chartValues, vwt::kMaxChartValues);
  // The view already holds the 100,000 bytes of the first install. They must not count against the
  // new tree, which needs the whole text budget for itself.
  EXPECT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  EXPECT_EQ(v.widgets.layoutNodes.size(), 40u);
}

// Whether `part` lies in the view's text store.
bool inStore(const runtime::view::RuntimeView& v, std::string_view part) {
  // This compares addresses and not characters, so equal text in other storage does not pass. A
  // part may end exactly where the store ends.
  const auto& t = v.widgets.store.text;
  return part.data() >= t.begin() && part.data() + part.size() <= t.end();
}

// What a test tree declares, in storage the test can take away.
struct DeclaredTexts {
  std::string text = "hello linked world";
  std::string link = "https://example.test";
  std::string elsewhere = "other";
  std::string command = "open-document";
  std::string label = "Greeting";
  std::string item = "Copy";
  std::string seriesName = "load";
  std::string axis = "Mon";
  std::vector<TextSpan> spans = std::vector<TextSpan>(3);
  std::vector<WidgetMenuEntry> items = std::vector<WidgetMenuEntry>(1);
  std::vector<float> values = {1, 2, 3};
  std::vector<ChartSeries> series = std::vector<ChartSeries>(1);
  std::vector<std::string_view> axisLabels = std::vector<std::string_view>(1);

  // The returned nodes hold views into this object's strings and vectors, so the object has to
  // stay alive and unchanged until the tree has been copied.
  std::vector<WidgetLayoutNode> tree() {
    const std::string_view whole = text;
    // The first two spans are cut from text: "hello " at offset 0 and "linked" at offset 6. The
    // third points at a separate string, so a copy has to handle both kinds.
    spans[0].text = whole.substr(0, 6);
    spans[1].text = whole.substr(6, 6);
    spans[1].link = link;
    spans[2].text = elsewhere;
    items[0].label = item;
    series[0].values = values;
    series[0].label = seriesName;
    axisLabels[0] = axis;
    std::vector<WidgetLayoutNode> nodes = flatTree(3);
    nodes[1].widget.kind = WidgetKind::text;
    nodes[1].widget.text = text;
    nodes[1].widget.spans = spans;
    nodes[1].widget.action = command;
    nodes[1].widget.accessibilityLabel = label;
    nodes[1].widget.contextMenuEntries = items;
    // This is a string literal, which scribble() cannot overwrite. For the same reason the copied
    // tree is checked for its wording only and not for its place in the store.
    nodes[1].widget.placeholder = "Say something";
    nodes[2].widget.chartSeries = series;
    nodes[2].widget.chartLabels = axisLabels;
    return nodes;
  }

  // Overwrites every byte the tree pointed at.
  void scribble() {
    // The strings are overwritten in place and keep their length, and the vectors below are
    // reassigned at the same size. A node that still pointed here would therefore read '#' or
    // empty entries and fail a comparison, instead of reading freed memory.
    for (std::string* s : {&text, &link, &elsewhere, &command, &label, &item, &seriesName, &axis}) {
      std::fill(s->begin(), s->end(), '#');
    }
    std::fill(values.begin(), values.end(), -1.0f);
    spans.assign(spans.size(), TextSpan{});
    items.assign(items.size(), WidgetMenuEntry{});
    series.assign(series.size(), ChartSeries{});
    axisLabels.assign(axisLabels.size(), std::string_view{});
  }
};

// The view's copy of the tree DeclaredTexts declares: its own bytes, a span
// cut from its widget's text inside that widget's copied text.
void expectCopiedTree(const runtime::view::RuntimeView& v) {
  // A failed ASSERT leaves only this helper, not the calling test. It still protects the indexing
  // below.
  ASSERT_EQ(v.widgets.layoutNodes.size(), 3u);
  const Widget& t = v.widgets.layoutNodes[1].widget;
  const Widget& chart = v.widgets.layoutNodes[2].widget;
  EXPECT_EQ(t.text, "hello linked world");
  EXPECT_EQ(t.action, "open-document");
  EXPECT_EQ(t.accessibilityLabel, "Greeting");
  EXPECT_EQ(t.placeholder, "Say something");
  ASSERT_EQ(t.spans.size(), 3u);
  // The addresses must match, not only the words: a span cut from its widget's text has to refer
  // to the same place in the copied text, at offset 0 here and offset 6 for the next one.
  EXPECT_EQ(t.spans[0].text.data(), t.text.data());
  EXPECT_EQ(t.spans[1].text.data(), t.text.data() + 6);
  EXPECT_EQ(t.spans[1].text, "linked");
  EXPECT_EQ(t.spans[1].link, "https://example.test");
  EXPECT_EQ(t.spans[2].text, "other");
  ASSERT_EQ(t.contextMenuEntries.size(), 1u);
  EXPECT_EQ(t.contextMenuEntries[0].label, "Copy");
  ASSERT_EQ(chart.chartSeries.size(), 1u);
  EXPECT_EQ(std::vector<float>(chart.chartSeries[0].values.begin(), chart.chartSeries[0].values.end()),
            (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(chart.chartSeries[0].label, "load");
  ASSERT_EQ(chart.chartLabels.size(), 1u);
  EXPECT_EQ(chart.chartLabels[0], "Mon");
  // The first two spans are left out because the checks above already place them inside t.text.
  for (std::string_view part : {t.text, t.action, t.accessibilityLabel, t.spans[1].link, t.spans[2].text,
                                t.contextMenuEntries[0].label, chart.chartSeries[0].label, chart.chartLabels[0]}) {
    EXPECT_TRUE(inStore(v, part)) << part;
  }
  // Only one node has spans and only one series has values, so both lists must begin exactly at
  // the start of their stores.
  EXPECT_EQ(t.spans.data(), v.widgets.store.spans.begin());
  EXPECT_EQ(chart.chartSeries[0].values.data(), v.widgets.store.chartValues.begin());
}

TEST_F(CanvasState, TheTreesTextsAndListsLiveInTheView) {
  auto& v = h.rt->views[0];
  DeclaredTexts declared;
  const auto nodes = declared.tree();
  // A span cut from its widget's text costs no bytes of its own.
  const auto totals = vwt::widgetTreeCopyTotals(nodes);
  EXPECT_EQ(totals.spans, 3u);
  // In order: the text, the link, the separate span, the command name, the accessibility label,
  // the menu item, the series name and the axis label, 75 bytes in all. The placeholder is not
  // part of the sum, although it happens to be as long as the command name.
  EXPECT_EQ(totals.textBytes, 18u + 20 + 5 + 13 + 8 + 4 + 4 + 3);
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  EXPECT_EQ(v.widgets.store.text.size(), totals.textBytes);
  // From here on the declared storage holds other data, so the check below passes only if the view
  // has its own copies of the texts and lists.
  declared.scribble();
  expectCopiedTree(v);

  // A tree made from the view's own nodes, in another order, is copied
  // from them before they are replaced.
  for (int round = 0; round < 2; ++round) {
    // This copies the node structs but not what they point at: their texts and lists still lie in
    // the view's store, which the next install is about to replace.
    std::vector<WidgetLayoutNode> again(v.widgets.layoutNodes.begin(), v.widgets.layoutNodes.end());
    // The swap changes the order in which texts land in the store, so copying straight over the
    // old bytes would damage parts still to be read. After two rounds the nodes are back in the
    // order that expectCopiedTree indexes.
    std::swap(again[1], again[2]);
    ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, again));
  }
  expectCopiedTree(v);
  // And so is the view's own node array.
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, v.widgets.layoutNodes.span()));
  expectCopiedTree(v);
}

TEST_F(CanvasState, TheViewsOwnTreeAgainOnlyCountsARevision) {
  auto& v = h.rt->views[0];
  std::vector<WidgetLayoutNode> nodes = flatTree(2);
  nodes[1].widget.kind = WidgetKind::scroll;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  // Velocity and content height are set by hand in the scroll state and do not come from the
  // nodes, so they show whether the state was kept or rebuilt.
  v.widgets.scrollStates[1].velocityY = 40;
  v.widgets.scrollStates[1].contentHeight = 900;
  const uint64_t revision = v.widgets.treeRevision;
  const uint64_t adoptions = v.widgets.layoutAdoptionCount;
  // Passing the view's own array is recognised: both counters go up by one, and the scroll states
  // are left untouched.
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, v.widgets.layoutNodes.span()));
  EXPECT_EQ(v.widgets.treeRevision, revision + 1);
  EXPECT_EQ(v.widgets.layoutAdoptionCount, adoptions + 1);
  EXPECT_EQ(v.widgets.scrollStates[1].velocityY, 40);
  EXPECT_EQ(v.widgets.scrollStates[1].contentHeight, 900);
  // Another array with the same nodes is copied, scroll states anew: the
  // motion goes on, as the offset stayed where it was.
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  EXPECT_EQ(v.widgets.treeRevision, revision + 2);
  EXPECT_EQ(v.widgets.layoutAdoptionCount, adoptions + 2);
  EXPECT_EQ(v.widgets.scrollStates[1].velocityY, 40);
  // Content height tells the two paths apart: it stayed 900 when the view's own array came back,
  // and is 0 once the states are rebuilt from a copy.
  EXPECT_EQ(v.widgets.scrollStates[1].contentHeight, 0);
  // A refused tree is no adoption.
  std::vector<WidgetLayoutNode> tooMany(vwt::kMaxLayoutNodes + 1, layoutNode(9, 0, {0, 0, 1, 1}));
  EXPECT_FALSE(vwt::copyWidgetLayoutTree(v, tooMany));
  EXPECT_EQ(v.widgets.layoutAdoptionCount, adoptions + 2);
}

// A window's content with a menu button (2) whose popover (3, anchored to
// it) holds two items (4, 5); a plain row (6) beside the button holds a
// second button (7). Without the popover or the trigger when asked.
std::vector<WidgetLayoutNode> popoverTree(bool popover, bool trigger) {
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 400, 300})};
  if (trigger) {
    nodes.push_back(layoutNode(2, 1, {10, 10, 80, 24}, 0));
    nodes.back().widget.kind = WidgetKind::button;
    if (popover) {
      // Parent indexes are taken from the list as it grows, because leaving out the popover or the
      // trigger shifts all that follows. In the full tree the trigger is at index 1 and the
      // popover at index 2.
      const uint64_t at = nodes.size() - 1;
      nodes.push_back(layoutNode(3, 2, {10, 40, 120, 80}, at));
      nodes.back().widget.kind = WidgetKind::popover;
      nodes.back().widget.anchoredSurface = 1;
      const uint64_t surface = nodes.size() - 1;
      for (uint64_t id : {4, 5}) {
        // Items 4 and 5 land at y 42 and 72, 30 apart, both inside the popover's 40 to 120.
        nodes.push_back(layoutNode(id, 3, {12, 42.0f + 30 * static_cast<float>(id - 4), 100, 24}, surface));
        nodes.back().widget.kind = WidgetKind::menu_item;
      }
    }
  }
  nodes.push_back(layoutNode(6, 1, {10, 200, 300, 40}, 0));
  // The size is read before the new node is added, so size minus one is the index of row 6, the
  // button's parent.
  nodes.push_back(layoutNode(7, 2, {10, 200, 80, 24}, nodes.size() - 1));
  nodes.back().widget.kind = WidgetKind::button;
  return nodes;
}

TEST_F(CanvasState, FocusInsideASurfaceTheTreeDropsGoesBackToItsTrigger) {
  auto& v = h.rt->views[0];
  const struct {
    const char* what;
    bool trigger;
    uint64_t focused;
  } cases[] = {
      {"the trigger stays", true, 2},
      {"the trigger went with it", false, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, popoverTree(true, true))) << c.what;
    v.widgets.focusedWidgetId = 5;
    // The ring starts off, so a ring seen afterwards can only come from focus being handed back.
    v.widgets.focusVisibleWidgetId = 0;
    // The new tree has neither the focused item nor its popover, so the way from item 5 to trigger
    // 2 exists only in the old nodes. When the trigger is gone as well, focus ends at 0.
    ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, popoverTree(false, c.trigger))) << c.what;
    EXPECT_EQ(v.widgets.focusedWidgetId, c.focused) << c.what;
    // Focus handed back shows its ring.
    EXPECT_EQ(v.widgets.focusVisibleWidgetId, c.focused) << c.what;
  }
  // Focus on a widget the new tree keeps stays, its ring with it.
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, popoverTree(true, true)));
  // Button 7 moves from index 6 to index 3 when the popover's three nodes go, so focus has to be
  // matched by id and not by position.
  v.widgets.focusedWidgetId = 7;
  v.widgets.focusVisibleWidgetId = 7;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, popoverTree(false, true)));
  EXPECT_EQ(v.widgets.focusedWidgetId, 7u);
  EXPECT_EQ(v.widgets.focusVisibleWidgetId, 7u);
}

TEST_F(CanvasState, ASurfacesTriggerIsItsAnchorOrTheFirstFocusableSiblingUnderIt) {
  auto nodes = popoverTree(true, true);
  // The argument is a node index and the result a widget id: index 2 is the popover with id 3, and
  // its anchor is the button with id 2.
  EXPECT_EQ(vwt::canvasWidgetAnchorTriggerFocusId(nodes, 2), 2u);
  // An anchor that takes no focus hands over to a sibling of the surface.
  nodes[1].widget.kind = WidgetKind::column;
  // The checkbox shares parent index 1 with the popover and comes after it in the list, so the
  // search must look past the surface too.
  nodes.push_back(layoutNode(8, 2, {100, 10, 60, 24}, 1));
  nodes.back().widget.kind = WidgetKind::checkbox;
  EXPECT_EQ(vwt::canvasWidgetAnchorTriggerFocusId(nodes, 2), 8u);
  // A disabled checkbox takes no focus, and with the anchor now a column no candidate is left.
  nodes.back().widget.disabled = 1;
  EXPECT_EQ(vwt::canvasWidgetAnchorTriggerFocusId(nodes, 2), std::nullopt);
  // Not an anchored surface, out of range, or without a parent: none.
  EXPECT_EQ(vwt::canvasWidgetAnchorTriggerFocusId(nodes, 3), std::nullopt);
  EXPECT_EQ(vwt::canvasWidgetAnchorTriggerFocusId(nodes, 99), std::nullopt);
  // The root is marked as anchored here so that the missing parent is the only reason left for
  // getting no result.
  nodes[0].widget.anchoredSurface = 1;
  EXPECT_EQ(vwt::canvasWidgetAnchorTriggerFocusId(nodes, 0), std::nullopt);
}

TEST_F(CanvasState, AnInstallKeepsHoverAndPressOnlyOnWidgetsThatStillReact) {
  auto& v = h.rt->views[0];
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 300, 200}), layoutNode(2, 1, {10, 10, 200, 28}, 0),
                                         layoutNode(3, 1, {10, 50, 80, 24}, 0)};
  nodes[1].widget.kind = WidgetKind::text_field;
  nodes[2].widget.kind = WidgetKind::button;
  nodes[2].widget.hasHoverHandler = 1;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  // Hover and press go on the field (2) and the hover chain on the button (3), so an install has
  // to examine both widgets. The state is written directly, without any pointer input.
  auto hoverAll = [&v] {
    auto& w = v.widgets;
    w.hoveredWidgetId = 2;
    w.hoverPoint = commands::Point{20, 20};
    w.pressedWidgetId = 2;
    w.cursor = 2;
    w.hoverChain.clear();
    ASSERT_TRUE(w.hoverChain.push(3));
  };
  hoverAll();
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  EXPECT_EQ(v.widgets.hoveredWidgetId, 2u);
  EXPECT_EQ(v.widgets.pressedWidgetId, 2u);
  EXPECT_EQ(v.widgets.cursor, 2);  // a text beam over the field
  EXPECT_TRUE(v.widgets.hoverPoint);
  EXPECT_EQ(v.widgets.hoverChain.size(), 1u);

  const struct {
    const char* what;
    std::function<void(std::vector<WidgetLayoutNode>&)> change;
  } cases[] = {
      {"disabled", [](auto& n) { n[1].widget.disabled = n[2].widget.disabled = 1; }},
      {"hidden", [](auto& n) { n[1].widget.hidden = n[2].widget.hidden = 1; }},
      {"scrolled off to nothing", [](auto& n) { n[1].frame.width = n[2].frame.height = 0; }},
      {"gone", [](auto& n) { n.resize(1); }},
  };
  for (const auto& c : cases) {
    auto changed = nodes;
    c.change(changed);
    // The install of the case before has cleared this state, so it is set up again for each case.
    hoverAll();
    ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, changed)) << c.what;
    EXPECT_EQ(v.widgets.hoveredWidgetId, 0u) << c.what;
    EXPECT_EQ(v.widgets.pressedWidgetId, 0u) << c.what;
    EXPECT_EQ(v.widgets.cursor, 0) << c.what;
    EXPECT_FALSE(v.widgets.hoverPoint) << c.what;
    EXPECT_TRUE(v.widgets.hoverChain.empty()) << c.what;
  }
}

TEST_F(CanvasState, AnEmptyTreeEmptiesTheView) {
  auto& v = h.rt->views[0];
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, popoverTree(true, true)));
  // Semantics must exist beforehand, or finding none after the empty tree would prove nothing.
  EXPECT_FALSE(v.widgets.semantics.empty());
  v.widgets.focusedWidgetId = v.widgets.focusVisibleWidgetId = 7;
  v.widgets.hoveredWidgetId = v.widgets.pressedWidgetId = 2;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, {}));
  const auto& w = v.widgets;
  EXPECT_TRUE(w.layoutNodes.empty());
  EXPECT_TRUE(w.semantics.empty());
  EXPECT_TRUE(w.scrollStates.empty());
  EXPECT_TRUE(w.store.text.empty());
  // The ids were 7, 7, 2 and 2, so leaving any of them in place would make the sum differ from 0.
  EXPECT_EQ(w.focusedWidgetId + w.focusVisibleWidgetId + w.hoveredWidgetId + w.pressedWidgetId, 0u);
}

TEST_F(CanvasState, ListItemsKeepTheirPlaceInTheirList) {
  auto& v = h.rt->views[0];
  std::vector<WidgetLayoutNode> nodes = flatTree(5);
  nodes[0].widget.kind = WidgetKind::virtual_list;
  for (size_t i = 1; i < 5; ++i) nodes[i].widget.kind = WidgetKind::list_item;
  // The item without an id gets no place of its own but still counts in the list: the item after
  // it has index 2, and the others report a size of 4.
  nodes[2].widget.id = 0;  // no id: no entry to carry from
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  const struct {
    size_t node;
    std::optional<uint32_t> index, size;
  } cases[] = {{1, 0u, 4u}, {2, std::nullopt, std::nullopt}, {3, 2u, 4u}, {4, 3u, 4u}, {0, std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    const Widget& w = v.widgets.layoutNodes[c.node].widget;
    EXPECT_EQ(w.setIndex, c.index) << c.node;
    EXPECT_EQ(w.setSize, c.size) << c.node;
  }
}

TEST_F(CanvasState, AMovedViewsTreePointsIntoItsNewSlot) {
  DeclaredTexts declared;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(h.rt->views[1], declared.tree()));
  // Semantics nodes carry label views as well. They are collected before the move so that the test
  // can check where those labels point afterwards.
  ASSERT_TRUE(runtime::view_widget_scroll::recollectCanvasWidgetSemantics(h.rt->views[1]));
  declared.scribble();
  // The second view moves from slot 1 to slot 0. Its nodes, spans and semantics must then refer to
  // the store in the new slot, which is the one inStore and expectCopiedTree look at.
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "first"));
  const auto& moved = h.rt->views[0];
  expectCopiedTree(moved);
  // Without this flag the loop would also pass if no semantics node had the label at all.
  bool labelled = false;
  for (const vwt::WidgetSemanticsNode& n : moved.widgets.semantics) {
    if (n.label != "Greeting") continue;
    labelled = true;
    EXPECT_TRUE(inStore(moved, n.label));
  }
  EXPECT_TRUE(labelled);
}

TEST_F(CanvasState, FindingANodeHashesThroughAnIndexOfTheViewsNodes) {
  auto& v = h.rt->views[0];
  std::vector<WidgetLayoutNode> nodes = flatTree(300);
  // This creates a duplicate of 77 and also leaves id 201 without a node, so the loop below meets
  // both a repeated and a missing id.
  nodes[200].widget.id = 77;  // 77 occurs first at index 76
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  auto index = std::make_unique<vwt::CanvasWidgetNodeIndex>();
  index->build(v.widgets.layoutNodes.span());
  ASSERT_TRUE(index->hashed());
  // The lookup through the index must agree with the plain lookup for every id in this range,
  // including 0, the missing 201, and 301 and 302 past the last node.
  for (uint64_t id = 0; id <= 302; ++id) {
    EXPECT_EQ(vwt::findWidgetNode(v, id, index.get()), vwt::findWidgetNode(v, id)) << id;
  }
  EXPECT_EQ(vwt::findWidgetNode(v, 77, index.get()), 76u);
  // An index of another list is not used: here one over the tree before
  // its last node went.
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, std::span(nodes).first(299)));
  // The index still describes the old tree, where id 300 was at index 299. The new tree ends at
  // index 298, so trusting the old entry would give a position past its end.
  EXPECT_EQ(vwt::findWidgetNode(v, 300, index.get()), std::nullopt);
}

}  // namespace

namespace {

namespace cwr = vorlin::runtime::canvas_widget_runtime;

TEST(CanvasReconcileGathering, OldControlsAndScrollContainersAreTakenInNodeOrder) {
  std::vector<WidgetLayoutNode> nodes = flatTree(8);
  const WidgetKind kinds[] = {WidgetKind::column,   WidgetKind::switch_, WidgetKind::resizable_panel,
                              WidgetKind::slider,   WidgetKind::button,  WidgetKind::scroll,
                              WidgetKind::checkbox, WidgetKind::switch_};
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i].widget.kind = kinds[i];
  nodes[1].widget.selected = 1;
  nodes[2].frame.width = 140;
  // For a resizable panel the gathered value is its width, so 140 is expected back as the entry's
  // value.
  nodes[2].widget.frame.width = 140;
  nodes[3].widget.value = 0.25f;
  nodes[6].widget.id = 0;  // no id: nothing to match it by
  nodes[7].widget.id = 2;  // an id twice: only the first is marked pressed
  std::vector<cwr::CanvasWidgetOldControlEntry> controls(8);
  // The second argument is the pressed widget's id. Four of the eight nodes qualify: the column,
  // the button and the scroll container are not gathered as controls, and the checkbox has no id.
  const size_t n = cwr::collectCanvasWidgetOldControlEntries(nodes, 2, controls);
  ASSERT_EQ(n, 4u);
  const struct {
    uint64_t id;
    WidgetKind kind;
    float value;
    // The on flag comes from selected, which only the first switch has set. The second switch with
    // id 2 therefore shows both flags at 0.
    uint8_t on, pressed;
  } want[] = {{2, WidgetKind::switch_, 0, 1, 1},
              {3, WidgetKind::resizable_panel, 140, 0, 0},
              {4, WidgetKind::slider, 0.25f, 0, 0},
              {2, WidgetKind::switch_, 0, 0, 0}};
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(controls[i].widgetId, want[i].id) << i;
    EXPECT_EQ(controls[i].kind, want[i].kind) << i;
    EXPECT_EQ(controls[i].value, want[i].value) << i;
    EXPECT_EQ(controls[i].on, want[i].on) << i;
    EXPECT_EQ(controls[i].pressed, want[i].pressed) << i;
  }
  // Gathering stops at the room given.
  EXPECT_EQ(cwr::collectCanvasWidgetOldControlEntries(nodes, 0, std::span(controls).first(2)), 2u);

  std::vector<vwt::CanvasWidgetScrollState> states(nodes.size());
  // Scroll states run parallel to the nodes, so entry 5 belongs to the scroll container at index
  // 5, whose id is 6.
  states[5].velocityY = 30;
  std::vector<cwr::CanvasWidgetOldScrollEntry> scrolls(4);
  ASSERT_EQ(cwr::collectCanvasWidgetOldScrollEntries(nodes, states, scrolls), 1u);
  EXPECT_EQ(scrolls[0].widgetId, 6u);
  EXPECT_EQ(scrolls[0].state.velocityY, 30);
}

}  // namespace

namespace {

TEST(CanvasWidgetFrames, AnInstalledWidgetMeasuresFromItsLaidOutFrame) {
  Headless h;
  h.reserveMain();
  ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface));
  auto& v = h.rt->views[0];
  // As a layout leaves them: the node holds the frame, the widget the
  // (unset) requested one.
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 400, 300}), layoutNode(2, 1, {0, 0, 0, 0}, 0),
                                         layoutNode(3, 1, {0, 0, 0, 0}, 0), layoutNode(4, 1, {0, 0, 0, 60}, 0)};
  // The node's frame now differs from the widget's, which was left at zero size, so the checks
  // below can tell which of the two the install used.
  nodes[1].frame = {10, 20, 300, 80};
  nodes[1].widget.kind = WidgetKind::text_area;
  nodes[1].widget.text = "a\r\nb";
  nodes[2].frame = {10, 120, 300, 40};
  nodes[2].widget.kind = WidgetKind::slider;
  nodes[3].frame = {10, 170, 200, 30};
  nodes[3].widget.kind = WidgetKind::resizable_panel;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  const auto& copied = v.widgets.layoutNodes;
  EXPECT_EQ(copied[1].widget.frame.y, 20);
  EXPECT_EQ(copied[1].widget.frame.height, 80);
  EXPECT_EQ(copied[2].widget.frame.width, 300);
  // A resizable panel's requested height is its minimum width.
  EXPECT_EQ(copied[3].widget.frame.width, 200);
  EXPECT_EQ(copied[3].widget.frame.height, 60);
  // Content moved by a scroll keeps that height.
  runtime::view_widget_scroll::translateCanvasWidgetScrollDescendants(v, 0, 0, -10);
  // The shift of -10 takes the panel from y 170 to 160. The move must change its position only and
  // not overwrite the kept height of 60 with the laid-out 30.
  EXPECT_EQ(v.widgets.layoutNodes[3].widget.frame.y, 160);
  EXPECT_EQ(v.widgets.layoutNodes[3].widget.frame.height, 60);
  // Undoes the shift, so the checks that follow work on the frames as they were installed.
  runtime::view_widget_scroll::translateCanvasWidgetScrollDescendants(v, 0, 0, 10);
  // A slider takes the value under the pointer along its laid-out track.
  ASSERT_TRUE(runtime::view_widget_control::applyCanvasWidgetSliderValue(v, 3, 85));
  // The track starts at x 10 and is 300 wide, so a pointer at 85 gives (85 - 10) / 300 = 0.25. The
  // requested width of 0 could not give this value. The call names the slider by its id 3, while
  // its node is at index 2.
  EXPECT_EQ(v.widgets.layoutNodes[2].widget.value, 0.25f);
  // Two lines in 80 points: the caret at the end needs no scrolling.
  v.widgets.layoutNodes[1].widget.selection = TextSelection{3, 3, 0};
  runtime::view_widget_scroll::scrollCanvasTextInputCaretIntoView(v, 1);
  // Measured against the requested height of 0 the two lines would not fit. The laid-out height of
  // 80 leaves the text area's scroll offset at 0.
  EXPECT_EQ(v.widgets.layoutNodes[1].widget.value, 0);
}

}  // namespace
