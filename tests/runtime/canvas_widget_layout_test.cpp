// Installing a laid-out tree into a canvas view: the refusals that leave
// the view as it was, the scroll state a widget keeps across installs by
// its id, and the interaction ids of widgets that are gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/view/view_widget_tree.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cws = vorlin::runtime::canvas_widget_state;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;

namespace canvas_layout_install_test {

// A scroll container (id `scrollId`, declaring vertical offset `declared`)
// over two rows laid out at that offset, and a button beside it.
std::vector<WidgetLayoutNode> scrollTree(uint64_t scrollId, float declared) {
  // Parents and tests refer to these nodes by position: 0 is the root, 1 the container, 2 and 3
  // the nested rows, 4 the button. Reordering them breaks the indices used below. Frames are
  // absolute, so a declared offset is already subtracted: with 120, widget 12 lies at 20 - 120 =
  // -100.
  std::vector<WidgetLayoutNode> nodes = {
      layoutNode(1, 0, {0, 0, 300, 400}),
      layoutNode(scrollId, 1, {0, 0, 300, 200}, 0),
      layoutNode(11, 2, {0, 0 - declared, 300, 600}, 1),
      layoutNode(12, 3, {0, 20 - declared, 300, 40}, 2),
      layoutNode(7, 1, {0, 300, 100, 30}, 0),
  };
  nodes[1].widget.kind = WidgetKind::scroll;
  // The vertical offset is kept in the container's value and must agree with the shift in the row
  // frames above.
  nodes[1].widget.value = declared;
  nodes[4].widget.kind = WidgetKind::button;
  return nodes;
}

// Starts every test with two views in window 1: a surface that takes the trees, and a button view
// that exists to be refused as a target.
struct CanvasLayoutInstall : ::testing::Test {
  Headless h;
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 300, 400}));
    ASSERT_TRUE(h.view(1, "plain", ViewKind::button));
  }
  // Relies on SetUp creating "canvas" before "plain"; with the order swapped this would return the
  // button view.
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
};

// Installs one good tree, then tries each bad call against it and checks after each that node
// count, nodes, adopted pointer and revision are still those of the good tree.
TEST_F(CanvasLayoutInstall, RefusalsLeaveTheViewAsItWas) {
  // Kept in a named variable because the adopted pointer is compared with this vector's own
  // address below.
  const auto first = scrollTree(5, 0);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", first));
  const uint64_t revision = canvas().widgets.treeRevision;
  // One node over the budget. The ids are 0, which may repeat, so the refusal comes from the count
  // and not from a duplicate id.
  const std::vector<WidgetLayoutNode> tooMany(view_widget_tree::kMaxLayoutNodes + 1, layoutNode(0, 0, {0, 0, 1, 1}));
  const std::vector<WidgetLayoutNode> other = {layoutNode(99, 0, {0, 0, 10, 10})};
  // The two nodes with id 99 are not neighbours, so comparing each node with the one before it
  // would miss the repeat.
  const std::vector<WidgetLayoutNode> repeated = {layoutNode(99, 0, {0, 0, 10, 10}), layoutNode(98, 1, {0, 0, 5, 5}, 0),
                                                  layoutNode(99, 1, {5, 0, 5, 5}, 0)};
  const std::string longLabel(65, 'c');
  // Exactly 64 bytes passes the length check and gets as far as the lookup, hence ViewNotFound and
  // not ViewLabelTooLarge.
  const std::string widestLabel(64, 'c');
  // The label and nodes are borrowed, so the strings and vectors above must outlive the table.
  struct Case {
    const char* what;
    uint64_t window;
    std::string_view label;
    std::span<const WidgetLayoutNode> nodes;
    ErrorName error;
  };
  const Case cases[] = {
      {"empty label", 1, "", other, ErrorName::InvalidViewOptions},
      {"label over 64 bytes", 1, longLabel, other, ErrorName::ViewLabelTooLarge},
      {"64-byte label of no view", 1, widestLabel, other, ErrorName::ViewNotFound},
      {"unknown view", 1, "elsewhere", other, ErrorName::ViewNotFound},
      {"unknown window", 42, "canvas", other, ErrorName::WindowNotFound},
      {"view that is no surface", 1, "plain", other, ErrorName::InvalidViewOptions},
      {"1025 nodes", 1, "canvas", tooMany, ErrorName::WidgetNodeLimitReached},
      {"a repeated widget id", 1, "canvas", repeated, ErrorName::DuplicateWidgetId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = cws::setCanvasWidgetLayout(*h.rt, c.window, c.label, c.nodes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(canvas().widgets.layoutNodes.size(), first.size());
    EXPECT_EQ(canvas().widgets.layoutNodes[4].widget.id, 7u);
    // The adopted pointer still names the caller's first array, so a refused call must not record
    // its own nodes there.
    EXPECT_EQ(canvas().widgets.adoptedLayout, first.data());
    EXPECT_EQ(canvas().widgets.treeRevision, revision);
    const auto read = cws::canvasWidgetLayout(*h.rt, c.window, c.label);
    // Rows that pass `other` fail because of their window or label, so reading through the same
    // pair fails with the same error. The other two rows name a good view and fail over their
    // nodes. The test compares addresses, not contents.
    if (c.nodes.data() == other.data()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST_F(CanvasLayoutInstall, ExactlyTheNodeBudgetIsInstalledAndReadBack) {
  // Fills the budget with children of node 0, all with id 0 so that they may repeat; the first is
  // then replaced by a real root.
  std::vector<WidgetLayoutNode> nodes(view_widget_tree::kMaxLayoutNodes, layoutNode(0, 1, {0, 0, 1, 1}, 0));
  nodes[0] = layoutNode(1, 0, {0, 0, 10, 10});
  // Reading a surface before its first install succeeds and gives an empty layout, not an error.
  const auto empty = cws::canvasWidgetLayout(*h.rt, 1, "canvas");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  const auto read = cws::canvasWidgetLayout(*h.rt, 1, "canvas");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), nodes.size());
  EXPECT_EQ(canvas().widgets.adoptedLayout, nodes.data());
}

// Even the very same array, installed twice, counts as a new revision.
TEST_F(CanvasLayoutInstall, EachInstallAdvancesTheTreeRevision) {
  const auto nodes = scrollTree(5, 0);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  const uint64_t revision = canvas().widgets.treeRevision;
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
  EXPECT_EQ(canvas().widgets.treeRevision, revision + 1);
}

TEST_F(CanvasLayoutInstall, TheUsersScrollSurvivesWhileTheAppDeclaresTheSameOffset) {
  // Measured and clamped by the runtime: no native scroll views.
  h.np->config.scrollDrivers = false;
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(5, 0)));
  // The user scrolls the list to 300 with some motion left.
  auto& w = canvas().widgets;
  // A scroll shows in several places at once: the container's value, the frames of the rows under
  // it and the scroll state at the container's index. The test sets all of them by hand. Content
  // of 600 in a container of 200 leaves 400 to scroll, so 300 is not clamped.
  w.layoutNodes[1].widget.value = 300;
  w.layoutNodes[2].frame.y -= 300;
  w.layoutNodes[3].frame.y -= 300;
  w.scrollStates[1].offsetY = 300;
  w.scrollStates[1].velocityY = 40;
  w.scrollStates[1].contentHeight = 600;

  const auto rebuilt = scrollTree(5, 0);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", rebuilt));
  EXPECT_EQ(w.layoutNodes[1].widget.value, 300);
  EXPECT_EQ(w.scrollStates[1].offsetY, 300);
  EXPECT_EQ(w.scrollStates[1].velocityY, 40);
  EXPECT_EQ(w.scrollStates[1].contentHeight, 600);
  // The rows stay where they were on screen; the caller's nodes are untouched.
  EXPECT_EQ(w.layoutNodes[2].frame.y, -300);
  // Laid out at 20 for offset 0, then moved by the kept offset: 20 - 300 = -280.
  EXPECT_EQ(w.layoutNodes[3].frame.y, -280);
  EXPECT_EQ(rebuilt[3].frame.y, 20);
  // The button outside the container does not move.
  EXPECT_EQ(w.layoutNodes[4].frame.y, 300);

  // A newly declared offset wins, and ends the motion.
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(5, 120)));
  EXPECT_EQ(w.layoutNodes[1].widget.value, 120);
  EXPECT_EQ(w.scrollStates[1].offsetY, 120);
  EXPECT_EQ(w.scrollStates[1].velocityY, 0);
  EXPECT_EQ(w.layoutNodes[3].frame.y, 20 - 120);
}

TEST_F(CanvasLayoutInstall, ScrollStateFollowsTheIdNotThePosition) {
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(5, 0)));
  // Velocity is not part of a declared node, so finding 25 after the next install proves that the
  // state was carried over.
  canvas().widgets.scrollStates[1].velocityY = 25;
  // The same container behind a new first sibling: its state moves along.
  auto moved = scrollTree(5, 0);
  moved.insert(moved.begin() + 1, layoutNode(30, 1, {0, 0, 5, 5}, 0));
  // Inserting at index 1 pushed the later nodes back by one, so parents 1 and 2 become 2 and 3,
  // while parent 0, the root, stays.
  for (size_t i = 2; i < moved.size(); ++i) {
    if (moved[i].parent >= 1) ++moved[i].parent;
  }
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", moved));
  auto& w = canvas().widgets;
  EXPECT_EQ(w.layoutNodes[2].widget.id, 5u);
  EXPECT_EQ(w.scrollStates[2].velocityY, 25);
  // Slot 1 held the velocity of 25 before; it now belongs to widget 30, which must not inherit it.
  EXPECT_EQ(w.scrollStates[1].velocityY, 0);
}

// Id 0 means no id, so nothing links the container to its predecessor, and the declared offset of
// 0 replaces the user's 80.
TEST_F(CanvasLayoutInstall, ContainersWithoutAnIdStartFresh) {
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(0, 0)));
  auto& w = canvas().widgets;
  w.layoutNodes[1].widget.value = 80;
  w.scrollStates[1].offsetY = 80;
  w.scrollStates[1].velocityY = 12;
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(0, 0)));
  EXPECT_EQ(w.layoutNodes[1].widget.value, 0);
  EXPECT_EQ(w.scrollStates[1].offsetY, 0);
  EXPECT_EQ(w.scrollStates[1].velocityY, 0);
}

TEST_F(CanvasLayoutInstall, AHorizontalOnlyContainerKeepsOnlyItsHorizontalOffset) {
  auto tree = scrollTree(5, 0);
  tree[1].widget.scrollAxes = 1;
  // Content twice as wide as the container, so that it has room to scroll.
  tree[2].frame.width = tree[2].widget.frame.width = 600;
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", tree));
  auto& w = canvas().widgets;
  // The row frames are left alone here: the install itself shifts the freshly declared rows by the
  // kept offset, from x 0 to -50.
  w.layoutNodes[1].widget.scrollX = 50;
  w.layoutNodes[1].widget.value = 70;  // not an axis it scrolls
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", tree));
  EXPECT_EQ(w.layoutNodes[1].widget.scrollX, 50);
  EXPECT_EQ(w.layoutNodes[1].widget.value, 0);
  EXPECT_EQ(w.layoutNodes[3].frame.x, -50);
  EXPECT_EQ(w.layoutNodes[3].frame.y, 20);
}

TEST_F(CanvasLayoutInstall, IdsOfVanishedWidgetsAreDropped) {
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(5, 0)));
  auto& w = canvas().widgets;
  w.focusedWidgetId = 7;
  w.focusVisibleWidgetId = 7;
  w.hoveredWidgetId = 7;
  w.pressedWidgetId = 7;
  // Widget 7 is queued next to 5, which stays in both later trees, so the test can tell dropping
  // one id from clearing the whole list.
  ASSERT_TRUE(w.pendingScrollIds.push(7));
  ASSERT_TRUE(w.pendingScrollIds.push(5));
  ASSERT_TRUE(w.pendingResizeIds.push(7));

  // The same tree keeps every id.
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(5, 0)));
  EXPECT_EQ(w.focusedWidgetId, 7u);
  EXPECT_EQ(w.hoveredWidgetId, 7u);
  EXPECT_EQ(w.pendingScrollIds.size(), 2u);

  // Without the button, focus moves off it and nothing names it any more.
  auto without = scrollTree(5, 0);
  // The button is the last node, so removing it leaves the parent indices of the others valid.
  without.pop_back();
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", without));
  EXPECT_EQ(w.focusedWidgetId, 0u);
  EXPECT_EQ(w.focusVisibleWidgetId, 0u);
  EXPECT_EQ(w.hoveredWidgetId, 0u);
  EXPECT_EQ(w.pressedWidgetId, 0u);
  ASSERT_EQ(w.pendingScrollIds.size(), 1u);
  EXPECT_EQ(w.pendingScrollIds[0], 5u);
  EXPECT_TRUE(w.pendingResizeIds.empty());
  EXPECT_FALSE(view_widget_tree::canvasWidgetRenderState(canvas()).focused);
}

TEST_F(CanvasLayoutInstall, ATreeTooDeepForItsSemanticsIsRefusedWhole) {
  const auto first = scrollTree(5, 0);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", first));
  std::vector<WidgetLayoutNode> deep;
  // Builds a single chain in which node d has id 100 + d, depth d and parent d - 1. The root is
  // built apart because d - 1 would wrap around at 0. Forty distinct ids stay far below the node
  // budget, so depth is what gets refused.
  for (uint64_t d = 0; d < 40; ++d) {
    deep.push_back(d == 0 ? layoutNode(100, 0, {0, 0, 10, 10}) : layoutNode(100 + d, d, {0, 0, 10, 10}, d - 1));
  }
  const auto r = cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorName::WidgetDepthExceeded);
  EXPECT_EQ(canvas().widgets.layoutNodes.size(), first.size());
  EXPECT_EQ(canvas().widgets.adoptedLayout, first.data());
}

// The counterpart of the repeated id 99 above: the same shape with id 0 is accepted.
TEST_F(CanvasLayoutInstall, WidgetsWithoutAnIdMayRepeat) {
  const std::vector<WidgetLayoutNode> anonymous = {layoutNode(0, 0, {0, 0, 10, 10}), layoutNode(0, 1, {0, 0, 5, 5}, 0),
                                                   layoutNode(0, 1, {5, 0, 5, 5}, 0)};
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", anonymous));
  EXPECT_EQ(canvas().widgets.layoutNodes.size(), 3u);
}

// The nodes read back already carry offset 90 and shifted frames, so installing them must not
// apply the offset again: widget 12 stays at 20 - 90 = -70 and does not go to -160.
TEST_F(CanvasLayoutInstall, HandingBackTheViewsOwnNodesKeepsWhatTheUserDid) {
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(5, 0)));
  auto& w = canvas().widgets;
  w.layoutNodes[1].widget.value = 90;
  w.layoutNodes[2].frame.y -= 90;
  w.layoutNodes[3].frame.y -= 90;
  const auto own = cws::canvasWidgetLayout(*h.rt, 1, "canvas");
  ASSERT_TRUE(own);
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", *own));
  EXPECT_EQ(w.layoutNodes[1].widget.value, 90);
  EXPECT_EQ(w.layoutNodes[3].frame.y, 20 - 90);
  // The app declared 90 this time: declaring 0 again moves the list back.
  ASSERT_TRUE(cws::setCanvasWidgetLayout(*h.rt, 1, "canvas", scrollTree(5, 0)));
  EXPECT_EQ(w.layoutNodes[1].widget.value, 0);
  EXPECT_EQ(w.layoutNodes[3].frame.y, 20);
}

}  // namespace canvas_layout_install_test
