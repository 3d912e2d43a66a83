// The widget state of a canvas view: installing a tree, the render state
// painting reads, the area a subtree covers, and the state moving with its
// view when an earlier view is removed.
#include <gtest/gtest.h>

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

TEST_F(CanvasState, DirtyBoundsCoverTheSubtreeOnly) {
  auto& v = h.rt->views[0];
  const std::vector<WidgetLayoutNode> nodes = {
      layoutNode(1, 0, {0, 0, 200, 200}), layoutNode(2, 1, {10, 10, 50, 20}, 0), layoutNode(3, 2, {5, 40, 100, 5}, 1),
      layoutNode(4, 1, {150, 150, 10, 10}, 0)};
  ASSERT_TRUE(vwt::copyWidgetLayoutTree(v, nodes));
  const auto b = vwt::canvasWidgetDirtyBounds(v, 1, nodes[1].frame);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->x, 5);
  EXPECT_EQ(b->y, 10);
  EXPECT_EQ(b->width, 100);
  EXPECT_EQ(b->height, 35);
  EXPECT_FALSE(vwt::canvasWidgetDirtyBounds(v, 4, {0, 0, 1, 1}));
  EXPECT_FALSE(vwt::canvasWidgetDirtyBounds(v, 3, {0, 0, 0, 0}));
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
