// The widget state of a canvas view: installing a tree, the render state
// painting reads, the area a node shows through its clips, and the state moving with its
// view when an earlier view is removed.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/runtime/view_widget_tree.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace vwt = vorlin::runtime::view_widget_tree;

namespace {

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
  std::vector<WidgetLayoutNode> nodes = {layoutNode(1, 0, {0, 0, 100, 100}), layoutNode(2, 1, {0, 0, 100, 50}, 0)};
  nodes[0].widget.kind = WidgetKind::scroll;
  nodes[0].widget.value = 12;
  nodes[0].widget.scrollX = 3;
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
  nodes[1].widget.kind = WidgetKind::scroll;
  nodes[4].widget.clipsContent = 1;
  nodes[5].widget.anchoredSurface = 1;
  nodes[6].widget.hidden = 1;
  nodes[8].widget.clipsContent = 0;
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  struct Case {
    const char* what;
    size_t index;
    commands::Rect bounds;
    std::optional<commands::Rect> expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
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
  nodes[4].widget.kind = WidgetKind::text_input;
  return nodes;
}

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
    w.pressedWidgetId = 3;
    w.cursor = 2;
    w.hoverChain.clear();
    ASSERT_TRUE(w.hoverChain.push(2));
    ASSERT_TRUE(w.hoverChain.push(3));
    EXPECT_EQ(vwt::reconcileCanvasWidgetRenderStateAfterScroll(v, c.pointer), c.cursor);
    EXPECT_EQ(w.cursor, c.cursor);
    EXPECT_EQ(w.hoveredWidgetId, c.hovered);
    EXPECT_EQ(w.pressedWidgetId, c.pressed);
    EXPECT_EQ(w.focusedWidgetId, c.focusedAfter);
    EXPECT_EQ(w.focusVisibleWidgetId, c.focusVisibleAfter);
    EXPECT_EQ(std::vector<uint64_t>(w.hoverChain.begin(), w.hoverChain.end()), c.chain);
  }
}

TEST_F(CanvasState, RenderStateShowsFocusOnlyWhileTheViewHasIt) {
  auto& v = h.rt->views[0];
  v.widgets.focusedWidgetId = 7;
  v.widgets.focusVisibleWidgetId = 7;
  v.widgets.hoveredWidgetId = 4;
  v.focused = false;
  auto s = vwt::canvasWidgetRenderState(v);
  EXPECT_FALSE(s.focused);
  EXPECT_FALSE(s.focusVisible);
  EXPECT_EQ(s.hovered, 4u);
  EXPECT_FALSE(s.pressed);
  v.focused = true;
  v.windowActive = false;
  s = vwt::canvasWidgetRenderState(v);
  EXPECT_EQ(s.focused, 7u);
  EXPECT_EQ(s.focusVisible, 7u);
  // The flag painting reads is the window's focus, not the view's.
  EXPECT_EQ(s.viewFocused, 0);
  v.windowActive = true;
  EXPECT_EQ(vwt::canvasWidgetRenderState(v).viewFocused, 1);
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
  second.surface.pendingInputNs = 77;

  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "first"));
  ASSERT_EQ(h.viewLabels(), std::vector<std::string>{"second"});
  const auto& moved = h.rt->views[0];
  ASSERT_EQ(moved.widgets.layoutNodes.size(), 1u);
  EXPECT_EQ(moved.widgets.layoutNodes[0].widget.id, 5u);
  EXPECT_EQ(moved.widgets.pendingScrollIds.size(), 1u);
  EXPECT_EQ(moved.surface.pendingInputNs, 77u);

  ASSERT_TRUE(h.view(1, "third", ViewKind::gpu_surface));
  const auto& fresh = h.rt->views[1];
  EXPECT_TRUE(fresh.widgets.layoutNodes.empty());
  EXPECT_TRUE(fresh.widgets.pendingScrollIds.empty());
  EXPECT_EQ(fresh.surface.pendingInputNs, 0u);
}

}  // namespace
