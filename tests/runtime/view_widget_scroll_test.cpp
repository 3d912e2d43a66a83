// Scrolling a canvas view's widgets: content extents, moves on one axis by
// wheel or keyboard, jumps to the start or end, the deepest scrollable node
// on a route, the scroll events queued and delivered, and the caret of a
// text input kept in view.
#include "vorlin/view/view_widget_scroll.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/fixed_width_measurer.hpp"
#include "surface_test_app.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_text_input.hpp"
#include "windows_harness.hpp"

namespace vorlin::test::view_scroll_tests {
namespace {

using vorlin::test::FixedWidthMeasurer;

using namespace windows_harness;
using runtime::RuntimeEventKind;
using runtime::view_widget_scroll::ScrollAxis;
using surface_app::RecordingApp;
namespace scroll = vorlin::runtime::view_widget_scroll;

// In these tests axes 0 scrolls down, 1 sideways, and 2 or 3 both ways. Physics 1 stops hard at
// the ends, while 2 lets an outermost wheel run past the start.
Widget scrollOf(uint64_t id, uint8_t axes, uint8_t physics = 1) {
  Widget w = widgetOf(WidgetKind::scroll, id);
  w.scrollAxes = axes;
  w.scrollPhysics = physics;
  return w;
}

// Whether an anchored card travels with a container depends on its parent: one directly under the
// container stays put, one deeper in the content moves with the rest.
Widget anchoredOf(uint64_t id) {
  Widget w = widgetOf(WidgetKind::card, id);
  w.anchored = 1;
  return w;
}

// The id is what queued and delivered scroll events carry; the index below is the container's
// place in the list, which the scroll calls take. Mixing them up addresses another node or none.
constexpr uint64_t kContainer = 10;
constexpr size_t kContainerIndex = 1;

// A column holding a 100 × 100 container (node 1) whose content is 300 wide
// and 350 high: two cards, a button and an anchored surface inside the
// second card, and a popover anchored to the container itself with a child.
std::vector<WidgetLayoutNode> scrollTree(uint8_t axes, uint8_t physics = 1) {
  // The third argument of a row is its parent's index in this list, so inserting or reordering
  // rows means renumbering the parents and the node numbers used in the tests. Card 12 ends at 50
  // + 300 = 350 and both cards are 300 wide, so in a 100 × 100 viewport the offsets end at 250
  // down and 200 across.
  return {
      nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 400, 300}),
      nodeOf(scrollOf(kContainer, axes, physics), 1, 0, {0, 0, 100, 100}),
      nodeOf(widgetOf(WidgetKind::card, 11), 2, 1, {0, 0, 300, 50}),
      nodeOf(widgetOf(WidgetKind::card, 12), 2, 1, {0, 50, 300, 300}),
      nodeOf(widgetOf(WidgetKind::button, 13), 3, 3, {10, 60, 40, 20}),
      nodeOf(anchoredOf(16), 3, 3, {50, 70, 10, 10}),
      nodeOf(anchoredOf(14), 2, 1, {20, 20, 40, 40}),
      nodeOf(widgetOf(WidgetKind::button, 15), 3, 6, {22, 22, 10, 10}),
  };
}

// Runs one canvas view in a headless runtime. The tests install a tree, scroll it by node index
// through apply, and then read three results: the offsets and frames in the view, the ids waiting
// in its queue, and the events the recording app receives once deliver empties that queue.
struct ViewScroll : testing::Test {
  Headless h;
  RecordingApp app;
  size_t canvas = 0;
  // Kept as a fixture member because paintTokens stores a pointer to its measurer in the view's
  // tokens; a local there would leave the pointer dangling.
  FixedWidthMeasurer fixed{10};

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 400, 300}));
    // An index is kept instead of a reference, and view() looks the view up again on each call, so
    // growth of the list cannot leave the fixture with a stale address.
    canvas = h.rt->views.size() - 1;
  }
  runtime::view::RuntimeView& view() { return h.rt->views[canvas]; }
  // A failed assertion here returns from this helper alone; the calling test is marked as failed
  // but runs on with whatever tree the view then holds.
  void install(const std::vector<WidgetLayoutNode>& nodes) {
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(view(), nodes));
  }
  WidgetLayoutNode& node(size_t i) { return view().widgets.layoutNodes[i]; }
  // Scroll states run parallel to the layout nodes: the same index names a node and its state.
  runtime::view_widget_tree::CanvasWidgetScrollState& stateOf(size_t i) { return view().widgets.scrollStates[i]; }
  // The view paints with the standard theme measuring 10 per byte.
  void paintTokens(const tokens::ScrollPhysicsTokens* physics = nullptr) {
    DesignTokens t = tokens::standardTheme();
    t.measurer = &fixed.measurer;
    if (physics != nullptr) t.scroll = *physics;
    view().widgets.emitTokens = t;
  }
  // The answer has three forms: an error, success without a rectangle when nothing moved, and
  // success with the rectangle to repaint. The defaults describe a keyboard move, whose delta is
  // not scaled by the wheel multiplier.
  Result<std::optional<vorlin::Rect>> apply(ScrollAxis axis, size_t index, float delta, bool wheel = false,
                                            bool outermost = false) {
    return scroll::applyCanvasWidgetScrollAxis(axis, view(), index, delta, wheel, outermost);
  }
  // Scrolls container `index` down to `y` the way a keyboard does, its
  // content moving with it, and forgets the event.
  void startAt(size_t index, float y) {
    // The move adds to the current offset, so the container has to be at 0 beforehand and y within
    // its range; otherwise the next assertion fails. Clearing the queue afterwards leaves only the
    // tested move's event to be seen.
    ASSERT_TRUE(apply(ScrollAxis::vertical, index, y));
    ASSERT_EQ(node(index).widget.value, y);
    view().widgets.pendingScrollIds.clear();
  }
  Status deliver() {
    return runtime::gpu_surface_events::dispatchPendingCanvasWidgetScrollEvents(*h.rt, app.binding(), canvas);
  }
  // Copies the ids, so a later delivery or clear does not change what a test has already taken.
  std::vector<uint64_t> queued() {
    const auto& ids = view().widgets.pendingScrollIds;
    return {ids.begin(), ids.end()};
  }
};

// The two axes are measured by different rules, and the sizes are chosen so that a wrongly counted
// node shows in the result: 500, 700, 800 and 900 across each belong to a box that must not count
// at first.
TEST_F(ViewScroll, ExtentsCountDifferentNodesOnEachAxis) {
  // A nested container 200 wide with content reaching 500 right and 400
  // down, a collapsed accordion and an open one whose child overflows it.
  Widget collapsed = widgetOf(WidgetKind::accordion, 30);
  Widget overflowing = widgetOf(WidgetKind::accordion, 32);
  // This flag is what makes the accordion open; the one above leaves it unset and counts as
  // collapsed.
  overflowing.selected = 1;
  install({
      nodeOf(scrollOf(kContainer, 2), 0, std::nullopt, {0, 0, 100, 100}),
      nodeOf(scrollOf(20, 2), 1, 0, {0, 0, 200, 100}),
      nodeOf(widgetOf(WidgetKind::card, 21), 2, 1, {0, 0, 500, 400}),
      nodeOf(collapsed, 1, 0, {0, 100, 150, 20}),
      nodeOf(widgetOf(WidgetKind::card, 31), 2, 3, {0, 120, 700, 20}),
      nodeOf(overflowing, 1, 0, {0, 140, 160, 20}),
      nodeOf(widgetOf(WidgetKind::card, 33), 2, 5, {0, 160, 800, 20}),
      nodeOf(anchoredOf(40), 1, 0, {0, 0, 900, 900}),
  });
  const vorlin::Rect viewport = scroll::canvasWidgetScrollViewport(node(0));
  // Down: the nested container's content counts; the own popover does not.
  EXPECT_EQ(scroll::canvasWidgetScrollContentExtent(view(), 0, viewport), 400);
  // Across: only the boxes of the nested container and the accordions.
  const auto nodes = view().widgets.layoutNodes.span();
  // The direct children are 200, 150 and 160 wide, so the nested container's own box gives 200.
  // Its 500 wide card is content it scrolls itself.
  EXPECT_EQ(scroll::canvasWidgetLayoutScrollContentExtentX(nodes, nodes.size(), 0, viewport), 200);
  // Within half a point below the open accordion its child counts.
  node(6).frame.y = 140.3f;
  // The open accordion's top is at 140, so a child at 140.3 lies within the half point and its 800
  // counts. At 160, where it was before, it did not.
  EXPECT_EQ(scroll::canvasWidgetLayoutScrollContentExtentX(nodes, nodes.size(), 0, viewport), 800);
  // The tree has eight nodes; an index past them measures as 0 on both axes and is not an error.
  EXPECT_EQ(scroll::canvasWidgetLayoutScrollContentExtentX(nodes, nodes.size(), 99, viewport), 0);
  EXPECT_EQ(scroll::canvasWidgetScrollContentExtent(view(), 99, viewport), 0);
}

// A wheel delta is first multiplied by 2, and the resulting move by 10 for the velocity: a delta
// of 10 gives an offset of 20 and a velocity of 200. A keyboard delta is used as it is and leaves
// no velocity.
TEST_F(ViewScroll, OffsetsStopAtTheEndsUnlessTheOutermostWheelIsElastic) {
  tokens::ScrollPhysicsTokens physics;
  physics.wheelMultiplier = 2;
  physics.velocityGain = 10;
  struct Case {
    const char* name;
    uint8_t physics;
    float start, delta;
    bool wheel, outermost;
    float offset, velocity;
  };
  // The end is 350 - 100 = 250. From 200 a keyboard move of 500 would reach 700 and is cut to 250;
  // from 240 a wheel delta of 10 would reach 260, is cut as well, and its velocity drops to 0. The
  // inner wheels use elastic physics and still stop, because running past an end also needs the
  // outermost flag.
  const Case cases[] = {
      {"keyboard past the end stops at the end", 1, 200, 500, false, false, 250, 0},
      {"keyboard before the start stops at 0", 1, 20, -50, false, false, 0, 0},
      {"inner wheel at 0 going back stays", 2, 0, -10, true, false, 0, 0},
      {"inner wheel scales and gains", 2, 0, 10, true, false, 20, 200},
      {"inner wheel cut by the end loses its velocity", 2, 240, 10, true, false, 250, 0},
      {"outermost hard wheel at 0 stays", 1, 0, -10, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install(scrollTree(0, c.physics));
    paintTokens(&physics);
    startAt(kContainerIndex, c.start);
    ASSERT_TRUE(apply(ScrollAxis::vertical, kContainerIndex, c.delta, c.wheel, c.outermost));
    EXPECT_EQ(node(kContainerIndex).widget.value, c.offset);
    // The offset lives in two places, the widget's value and the scroll state, and a move has to
    // leave them equal.
    EXPECT_EQ(stateOf(kContainerIndex).offsetY, c.offset);
    EXPECT_EQ(stateOf(kContainerIndex).velocityY, c.velocity);
    EXPECT_EQ(stateOf(kContainerIndex).contentHeight, 350);
  }
  // The outermost elastic wheel runs past the start, by less than the delta.
  install(scrollTree(0, 2));
  paintTokens(&physics);
  // Unchecked, the scaled delta would put the offset at -20. The bounds below require some travel
  // past 0 and some resistance, without fixing the exact elastic curve.
  const auto dirty = apply(ScrollAxis::vertical, kContainerIndex, -10, true, true);
  ASSERT_TRUE(dirty);
  EXPECT_TRUE(dirty->has_value());
  const float offset = node(kContainerIndex).widget.value;
  EXPECT_LT(offset, 0);
  EXPECT_GT(offset, -20);
  EXPECT_EQ(queued(), std::vector<uint64_t>{kContainer});
}

TEST_F(ViewScroll, SmallContentAndBadInputNeverMove) {
  // The shrunken cards end at 50 across and at 50 + 40 = 90 down, inside the 100 × 100 viewport,
  // so neither axis has anywhere to go. A node's frame and its widget's frame are changed together
  // because the two are expected to match.
  std::vector<WidgetLayoutNode> small = scrollTree(2);
  small[2].frame = small[2].widget.frame = {0, 0, 50, 50};
  small[3].frame = small[3].widget.frame = {0, 50, 50, 40};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    bool small;
    ScrollAxis axis;
    size_t index;
    float delta;
    bool wheel, outermost;
  };
  // These inputs all succeed without a rectangle instead of failing. The last two rows tell an
  // index past the nodes from a valid index, the card at node 2, whose kind does not scroll.
  const Case cases[] = {
      {"small content by keyboard", true, ScrollAxis::vertical, kContainerIndex, 40, false, false},
      {"small content by wheel", true, ScrollAxis::horizontal, kContainerIndex, 40, true, false},
      {"small content by outermost wheel", true, ScrollAxis::vertical, kContainerIndex, 40, true, true},
      {"a NaN delta", false, ScrollAxis::vertical, kContainerIndex, nan, true, true},
      {"an infinite delta", false, ScrollAxis::horizontal, kContainerIndex, inf, false, false},
      {"an unknown index", false, ScrollAxis::vertical, 99, 10, false, false},
      {"not a scrolling kind", false, ScrollAxis::vertical, 2, 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    install(c.small ? small : scrollTree(2));
    // Read after the install, so that a difference can come only from the scroll call.
    const uint64_t revision = view().widgets.treeRevision;
    const auto r = apply(c.axis, c.index, c.delta, c.wheel, c.outermost);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(node(kContainerIndex).widget.value, 0);
    EXPECT_EQ(node(kContainerIndex).widget.scrollX, 0);
    EXPECT_EQ(node(2).frame.y, 0);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(view().widgets.treeRevision, revision);
  }
}

// The tree overflows on both axes, so a refused move here comes from the container's setting. The
// virtual list is the exception: it never goes sideways, and without items it has nothing to
// scroll down to either.
TEST_F(ViewScroll, AxisPermissionsOfContainers) {
  Widget virtualList = scrollOf(kContainer, 1);
  virtualList.virtualized = 1;
  struct Case {
    const char* name;
    Widget container;
    bool vertical, horizontal;
  };
  const Case cases[] = {
      {"vertical", scrollOf(kContainer, 0), true, false},
      {"horizontal", scrollOf(kContainer, 1), false, true},
      {"both", scrollOf(kContainer, 2), true, true},
      {"both, setting 3", scrollOf(kContainer, 3), true, true},
      {"virtual list without items", virtualList, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WidgetLayoutNode> tree = scrollTree(0);
    tree[1].widget = c.container;
    // The replacement widget comes without the tree's geometry, so it takes the frame its node
    // already has.
    tree[1].widget.frame = tree[1].frame;
    for (const ScrollAxis axis : {ScrollAxis::vertical, ScrollAxis::horizontal}) {
      install(tree);
      const auto r = apply(axis, kContainerIndex, 30);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->has_value(), axis == ScrollAxis::vertical ? c.vertical : c.horizontal);
    }
  }
}

TEST_F(ViewScroll, MovingAContainerMovesItsContentButNotItsOwnPopover) {
  install(scrollTree(2));
  const auto live = view().widgets.layoutNodes.span();
  // A real copy is needed: the span looks at the live nodes, whose frames the two moves below
  // change.
  const std::vector<WidgetLayoutNode> before(live.begin(), live.end());
  const uint64_t revision = view().widgets.treeRevision;
  ASSERT_TRUE(apply(ScrollAxis::vertical, kContainerIndex, 30));
  ASSERT_TRUE(apply(ScrollAxis::horizontal, kContainerIndex, 5));
  // Each move that changes something raises the revision by one, so two axes moved in two calls
  // count twice.
  EXPECT_EQ(view().widgets.treeRevision, revision + 2);
  for (size_t i = 2; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    // Being anchored is not enough to stay: node 5 is anchored too, but inside the second card,
    // and moves with it. Nodes 6 and 7 stay because their branch hangs directly from the
    // container.
    const bool stays = i >= 6;  // the container's popover and its child
    const vorlin::Rect& was = before[i].frame;
    EXPECT_EQ(node(i).frame.x, stays ? was.x : was.x - 5);
    EXPECT_EQ(node(i).frame.y, stays ? was.y : was.y - 30);
    EXPECT_EQ(node(i).widget.frame.x, node(i).frame.x);
    EXPECT_EQ(node(i).widget.frame.y, node(i).frame.y);
    EXPECT_EQ(node(i).widget.frame.width, was.width);
  }
  // Content is measured with the offsets added back: the ends do not move.
  const auto& s = stateOf(kContainerIndex);
  // After the moves the second card ends at 320 down and 295 across; adding back the offsets 30
  // and 5 gives 350 and 300 again. Without that, the reachable end would shrink as the content
  // scrolled.
  EXPECT_EQ(s.contentHeight, 350);
  EXPECT_EQ(s.contentWidth, 300);
  EXPECT_EQ(s.offsetX, 5);
  EXPECT_EQ(s.offsetY, 30);
}

TEST_F(ViewScroll, AContainerAtItsEndReportsNothing) {
  install(scrollTree(0));
  startAt(kContainerIndex, 250);
  // At 250 the whole delta is cut away. A move that ends where it began yields no rectangle and
  // queues no id, so the app hears nothing.
  const auto r = apply(ScrollAxis::vertical, kContainerIndex, 10);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_TRUE(queued().empty());
  ASSERT_TRUE(deliver());
  EXPECT_TRUE(app.seen.empty());
}

// The queue holds ids, not offsets. The second move finds the container already waiting, and the
// single event reads the offset at delivery, 10 + 15 = 25.
TEST_F(ViewScroll, OneEventPerContainerCarryingTheStateAtDelivery) {
  install(scrollTree(0));
  ASSERT_TRUE(apply(ScrollAxis::vertical, kContainerIndex, 10));
  ASSERT_TRUE(apply(ScrollAxis::vertical, kContainerIndex, 15));
  ASSERT_TRUE(deliver());
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_scroll);
  EXPECT_EQ(app.seen[0].canvas.widgetId, kContainer);
  EXPECT_EQ(app.seen[0].label, "canvas");
  EXPECT_EQ(app.seen[0].scroll.offsetY, 25);
  EXPECT_EQ(app.seen[0].scroll.contentHeight, 350);
  EXPECT_EQ(app.seen[0].scroll.viewportHeight, 100);
  EXPECT_TRUE(queued().empty());
}

TEST_F(ViewScroll, NineContainersMovingReportEight) {
  std::vector<WidgetLayoutNode> tree{nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 400, 300})};
  for (uint64_t k = 0; k < 9; ++k) {
    // Taken before the pushes, so it is the index the container is about to get and the parent of
    // its card. Container k lands at node 1 + 2k, the ninth at 17.
    const uint64_t at = tree.size();
    tree.push_back(nodeOf(scrollOf(100 + k, 0), 1, 0, {0, 0, 50, 50}));
    tree.push_back(nodeOf(widgetOf(WidgetKind::card, 200 + k), 2, at, {0, 0, 50, 500}));
  }
  install(tree);
  for (size_t k = 0; k < 9; ++k) {
    const auto r = apply(ScrollAxis::vertical, 1 + 2 * k, 10);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->has_value());  // the ninth still moves
  }
  EXPECT_EQ(node(17).widget.value, 10);
  // The queue is full at eight ids. Neither the ninth container's move nor this extra note adds
  // one, and the ids already waiting keep the order in which they moved.
  scroll::noteCanvasWidgetScrollPending(view(), 0);
  ASSERT_TRUE(deliver());
  std::vector<uint64_t> ids;
  for (const auto& s : app.seen) ids.push_back(s.canvas.widgetId);
  EXPECT_EQ(ids, (std::vector<uint64_t>{100, 101, 102, 103, 104, 105, 106, 107}));
}

TEST_F(ViewScroll, FailuresKeepWhatAlreadyMoved) {
  // A descendant deeper than the semantics walk allows.
  std::vector<WidgetLayoutNode> tree = scrollTree(0);
  // Copies the button at node 4 and hangs the copy below it with a depth of 32. It goes in at
  // position 5, so the nodes checked afterwards, 1 and 2, keep their indices.
  WidgetLayoutNode deep = tree[4];
  deep.widget.id = 17;
  deep.depth = 32;
  deep.parent = 4;
  tree.insert(tree.begin() + 5, deep);
  // No install takes such a tree: it is planted past the checks.
  plantLayout(view(), tree);
  const uint64_t revision = view().widgets.treeRevision;
  // The error comes after the offset, the content frames and the queue have changed, but before
  // the revision is raised. Nothing is rolled back, so a caller that gets this error must not
  // assume the container stayed where it was.
  EXPECT_EQ(errorOf(apply(ScrollAxis::vertical, kContainerIndex, 10)), ErrorName::WidgetDepthExceeded);
  EXPECT_EQ(node(kContainerIndex).widget.value, 10);
  EXPECT_EQ(node(2).frame.y, -10);
  EXPECT_EQ(queued(), std::vector<uint64_t>{kContainer});
  EXPECT_EQ(view().widgets.treeRevision, revision);

  // A handler's failure that stops the runtime ends the delivery: the ids
  // after it are lost.
  view().widgets.pendingScrollIds.clear();
  std::vector<WidgetLayoutNode> two{nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 400, 300})};
  for (uint64_t k = 0; k < 2; ++k) {
    const uint64_t at = two.size();
    two.push_back(nodeOf(scrollOf(100 + k, 0), 1, 0, {0, 0, 50, 50}));
    two.push_back(nodeOf(widgetOf(WidgetKind::card, 200 + k), 2, at, {0, 0, 50, 500}));
  }
  install(two);
  ASSERT_TRUE(apply(ScrollAxis::vertical, 1, 10));
  ASSERT_TRUE(apply(ScrollAxis::vertical, 3, 10));
  app.failWith = ErrorName::InvalidOperand;
  // Limits the handler's failure to scroll events; the flag below is what turns that failure into
  // the result of the delivery.
  app.failOn = RuntimeEventKind::canvas_widget_scroll;
  h.rt->stopOnDispatchError = true;
  EXPECT_EQ(errorOf(deliver()), ErrorName::InvalidOperand);
  // The failing event was recorded before the delivery stopped, so it is the one counted here. The
  // second container's id has left the queue without reaching the app.
  EXPECT_EQ(app.seen.size(), 1u);
  EXPECT_TRUE(queued().empty());
}

TEST_F(ViewScroll, JumpsToTheEndsMoveEveryAxisTheContainerScrolls) {
  install(scrollTree(2));
  // Planted so that the check below can see the jump cancel movement still under way.
  stateOf(kContainerIndex).velocityY = 40;
  const auto end = scroll::applyCanvasWidgetScrollKeyboardTarget(view(), kContainerIndex, true);
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->has_value());
  EXPECT_EQ(node(kContainerIndex).widget.value, 250);
  EXPECT_EQ(node(kContainerIndex).widget.scrollX, 200);
  EXPECT_EQ(stateOf(kContainerIndex).velocityY, 0);
  // The jump shifts the content by the full offsets: the button at (10, 60) ends at (-190, -190).
  EXPECT_EQ(node(4).frame.x, 10 - 200);
  EXPECT_EQ(node(4).frame.y, 60 - 250);
  ASSERT_TRUE(deliver());
  // Both axes moved, yet the container is queued once, and its one event carries both offsets.
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].scroll.offsetX, 200);
  EXPECT_EQ(app.seen[0].scroll.offsetY, 250);
  // Already there: nothing.
  const auto again = scroll::applyCanvasWidgetScrollKeyboardTarget(view(), kContainerIndex, true);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value());
  // A horizontal-only container jumps sideways alone.
  install(scrollTree(1));
  ASSERT_TRUE(scroll::applyCanvasWidgetScrollKeyboardTarget(view(), kContainerIndex, true));
  EXPECT_EQ(node(kContainerIndex).widget.scrollX, 200);
  EXPECT_EQ(node(kContainerIndex).widget.value, 0);
  EXPECT_EQ(node(2).frame.y, 0);
  ASSERT_TRUE(scroll::applyCanvasWidgetScrollKeyboardTarget(view(), kContainerIndex, false));
  EXPECT_EQ(node(kContainerIndex).widget.scrollX, 0);
  EXPECT_EQ(node(2).frame.x, 0);
  // Not a container, out of range: nothing.
  for (const size_t index : {size_t{2}, size_t{99}}) {
    const auto r = scroll::applyCanvasWidgetScrollKeyboardTarget(view(), index, true);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
  }
}

// The answer is a node index, not a widget id. A candidate must scroll on the asked axis, and the
// greatest depth wins wherever it stands on the route.
TEST_F(ViewScroll, DeepestScrollableNodeOnARoute) {
  Widget code = widgetOf(WidgetKind::text_area, 40);
  code.lineNumbers = 1;
  code.noWrap = 1;
  Widget virtualList = scrollOf(50, 1);
  virtualList.virtualized = 1;
  install({
      nodeOf(scrollOf(kContainer, 2), 0, std::nullopt, {0, 0, 400, 300}),   // 0
      nodeOf(scrollOf(20, 0), 1, 0, {0, 0, 400, 300}),                      // 1
      nodeOf(scrollOf(30, 1), 2, 1, {0, 0, 400, 300}),                      // 2
      nodeOf(code, 3, 2, {0, 0, 400, 300}),                                 // 3
      nodeOf(widgetOf(WidgetKind::text_area, 41), 3, 2, {0, 0, 400, 300}),  // 4
      nodeOf(virtualList, 3, 2, {0, 0, 400, 300}),                          // 5
  });
  using runtime::view_widget_scroll::WidgetEventRouteEntry;
  auto entry = [&](uint64_t index) {
    WidgetEventRouteEntry e;
    e.index = index;
    // An index past the nodes is labelled as a scroll container, so the case with 99 can pass only
    // if the index itself is checked and not just the kind.
    e.kind = index < view().widgets.layoutNodes.size() ? node(index).widget.kind : WidgetKind::scroll;
    return e;
  };
  struct Case {
    const char* name;
    std::vector<uint64_t> route;
    ScrollAxis axis;
    uint64_t depthLimit;
    bool limited;
    std::optional<size_t> want;
  };
  // The limit is exclusive and applies only when the flag is set. With limit 3 the text area at
  // depth 3 drops out, node 2 at depth 2 scrolls only sideways, and node 1 remains. Nodes 4 and 5
  // share depth 3, so the first on the route is kept.
  const Case cases[] = {
      {"vertical skips the horizontal-only container", {0, 1, 2}, ScrollAxis::vertical, 0, false, 1},
      {"horizontal skips the vertical-only container", {0, 1, 2}, ScrollAxis::horizontal, 0, false, 2},
      {"a code editor scrolls sideways", {0, 1, 2, 3}, ScrollAxis::horizontal, 0, false, 3},
      {"a wrapping text area does not", {0, 1, 2, 4}, ScrollAxis::horizontal, 0, false, 2},
      {"a wrapping text area scrolls down", {0, 1, 2, 4}, ScrollAxis::vertical, 0, false, 4},
      {"a virtual list scrolls down whatever its axes", {0, 5}, ScrollAxis::vertical, 0, false, 5},
      {"a virtual list never sideways", {0, 5}, ScrollAxis::horizontal, 0, false, 0},
      {"the depth limit keeps shallower ones", {0, 1, 2, 4}, ScrollAxis::vertical, 3, true, 1},
      {"of equal depth the earlier stays", {4, 5}, ScrollAxis::vertical, 0, false, 4},
      {"unknown indices pass", {99, 0}, ScrollAxis::vertical, 0, false, 0},
      {"nothing qualifies", {2}, ScrollAxis::vertical, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WidgetEventRouteEntry> route;
    for (const uint64_t i : c.route) route.push_back(entry(i));
    EXPECT_EQ(
        scroll::deepestCanvasWidgetScrollIndexForAxis(c.axis, view(), route, route.size(), c.depthLimit, c.limited),
        c.want);
  }
}

// A text area 200 × 100 at the origin: its text shows through (12, 8,
// 176, 84), ten lines of 17.5 make 175 of content, so it scrolls up to 91.
struct TextScroll : ViewScroll {
  std::string lines = "0\n1\n2\n3\n4\n5\n6\n7\n8\n9";
  void installArea(std::optional<uint64_t> caret, float offset = 0) {
    Widget area = widgetOf(WidgetKind::text_area, 40);
    area.text = lines;
    area.value = offset;
    if (caret) area.selection = TextSelection{*caret, *caret, 0};
    // A new area each time, on the tokens it is measured with: nothing of
    // the last one carries over.
    install({});
    paintTokens();
    install({nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 400, 300}),
             nodeOf(area, 1, 0, {0, 0, 200, 100})});
  }
  // The geometry is computed afresh from the widget as it stands, so the rectangle reflects the
  // current scroll offset. It reads the view's tokens without a check: paintTokens must have run
  // first.
  vorlin::Rect caret() {
    const auto g = widget_text_input::textGeometryForWidget(node(1).widget, *view().widgets.emitTokens);
    EXPECT_TRUE(g.caret.present);
    return g.caret.rect;
  }
  vorlin::Rect viewport() {
    return *widget_text_input::textInputViewportForWidget(node(1).widget, *view().widgets.emitTokens);
  }
};

// A text area differs from a container here: its offset and the revision change and its whole 200
// × 100 frame is repainted, but no id is queued and the stored velocity stays as it was.
TEST_F(TextScroll, AWheelMovesTheTextAloneAndSendsNoEvent) {
  installArea(std::nullopt);
  const uint64_t revision = view().widgets.treeRevision;
  const auto before = stateOf(1);
  const auto r = apply(ScrollAxis::vertical, 1, 30, true, true);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->width, 200);
  EXPECT_EQ((*r)->height, 100);
  // This equality holds only while the scaled delta stays below the limit of 91; a theme with a
  // multiplier above about 3 would need a smaller delta.
  EXPECT_FLOAT_EQ(node(1).widget.value, 30 * view().widgets.emitTokens->scroll.wheelMultiplier);
  EXPECT_EQ(view().widgets.treeRevision, revision + 1);
  EXPECT_EQ(stateOf(1).velocityY, before.velocityY);
  EXPECT_TRUE(queued().empty());
  // The limit is the content's end; a wrapping area does not scroll sideways.
  ASSERT_TRUE(apply(ScrollAxis::vertical, 1, 500));
  EXPECT_FLOAT_EQ(node(1).widget.value, 91);
  const auto sideways = apply(ScrollAxis::horizontal, 1, 30, true, true);
  ASSERT_TRUE(sideways);
  EXPECT_FALSE(sideways->has_value());
  // Its scroll state measures the text.
  const auto s = scroll::canvasWidgetScrollState(view(), 1, node(1), viewport());
  EXPECT_FLOAT_EQ(s.contentHeight, 175);
  // A wrapping area reports its viewport's width, 176, as the content width, which leaves no
  // sideways range.
  EXPECT_EQ(s.contentWidth, 176);
}

TEST_F(TextScroll, ACodeEditorScrollsSidewaysToItsWidestLine) {
  Widget editor = widgetOf(WidgetKind::text_area, 40);
  const std::string text = std::string(40, 'x') + "\nshort";
  editor.text = text;
  editor.lineNumbers = 1;
  editor.noWrap = 1;
  install({nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 400, 300}),
           nodeOf(editor, 1, 0, {0, 0, 200, 100})});
  paintTokens();
  const float limit =
      widget_text_input::textInputMaxHorizontalScrollOffsetForWidget(node(1).widget, *view().widgets.emitTokens);
  ASSERT_GT(limit, 0);
  const auto r = apply(ScrollAxis::horizontal, 1, 1000);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->has_value());
  EXPECT_FLOAT_EQ(node(1).widget.scrollX, limit);
  EXPECT_TRUE(queued().empty());
  const auto s = scroll::canvasWidgetScrollState(view(), 1, node(1), viewport());
  EXPECT_FLOAT_EQ(s.offsetX, limit);
  // The content width is the viewport plus the limit, so that content minus viewport gives the
  // furthest offset, as it does for a container.
  EXPECT_FLOAT_EQ(s.contentWidth, viewport().width + limit);
}

TEST_F(TextScroll, TheCaretIsKeptInViewWithTwoPointsToSpare) {
  // Line 5 starts at byte 10 and lies below the viewport.
  installArea(10);
  scroll::scrollCanvasTextInputCaretIntoView(view(), 1);
  EXPECT_GT(node(1).widget.value, 0);
  EXPECT_FLOAT_EQ(caret().y + caret().height, viewport().y + viewport().height - 2);
  // Line 3 above a viewport scrolled to the end.
  installArea(6, 91);
  scroll::scrollCanvasTextInputCaretIntoView(view(), 1);
  EXPECT_LT(node(1).widget.value, 91);
  EXPECT_FLOAT_EQ(caret().y, viewport().y + 2);
  // Line 0 from the end: the offset stops at 0 first.
  installArea(0, 91);
  scroll::scrollCanvasTextInputCaretIntoView(view(), 1);
  // Leaving 2 points above the first line would need a negative offset, so the limit at 0 wins
  // over the spare room.
  EXPECT_EQ(node(1).widget.value, 0);
  // A NaN offset is taken as the end; a caret in view leaves it there.
  installArea(18, std::numeric_limits<float>::quiet_NaN());
  scroll::scrollCanvasTextInputCaretIntoView(view(), 1);
  EXPECT_FLOAT_EQ(node(1).widget.value, 91);
  // Out of range and other kinds: nothing.
  scroll::scrollCanvasTextInputCaretIntoView(view(), 99);
  // Node 0 is the column; calling this on a kind without a caret must leave its value alone.
  scroll::scrollCanvasTextInputCaretIntoView(view(), 0);
  EXPECT_EQ(node(0).widget.value, 0);
}

TEST_F(TextScroll, ASingleLineInputScrollsItsTextToTheCaret) {
  Widget field = widgetOf(WidgetKind::text_input, 40);
  const std::string thirty(30, 'x');
  field.text = thirty;
  // The caret sits after 30 bytes, 300 across, in a field only 124 wide, so it starts out of view.
  field.selection = TextSelection{30, 30, 0};
  install({nodeOf(widgetOf(WidgetKind::column, 1), 0, std::nullopt, {0, 0, 400, 300}),
           nodeOf(field, 1, 0, {0, 0, 124, 30})});
  paintTokens();
  scroll::scrollCanvasTextInputCaretIntoView(view(), 1);
  // A single-line input keeps its sideways offset in value, not in scrollX as the code editor
  // does. The check for more than 0 below keeps this comparison from passing with two zeros.
  EXPECT_FLOAT_EQ(node(1).widget.value, widget_text_input::textInputCaretVisibleScrollOffsetForWidget(
                                            node(1).widget, *view().widgets.emitTokens, 0));
  EXPECT_GT(node(1).widget.value, 0);
  // No wheel moves a single-line input.
  const auto r = apply(ScrollAxis::horizontal, 1, 10, true, true);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace vorlin::test::view_scroll_tests
