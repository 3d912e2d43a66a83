// Control state changed in place in a canvas view: selection among like
// items, on/off controls and the slide of a switch's thumb, sliders, split
// fractions, resizable panels and the keys accessibility steps stand for.
#include "vorlin/view/view_widget_control.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace vwc = vorlin::runtime::view_widget_control;
namespace vwt = vorlin::runtime::view_widget_tree;

namespace {

// Passed below as a pointer x, a split fraction and a drag delta; in each place the widget must
// keep its state and the call must still succeed.
constexpr float kNoNumber = std::numeric_limits<float>::quiet_NaN();

// `parent` is the parent's position in the node list, not its id. In the radio test the last radio
// has parent 4, which is the column with id 5, as positions start at 0.
WidgetLayoutNode nodeOf(WidgetKind kind, uint64_t id, uint64_t depth, commands::Rect frame,
                        std::optional<uint64_t> parent = {}) {
  WidgetLayoutNode n = layoutNode(id, depth, frame, parent);
  n.widget.kind = kind;
  return n;
}

// Sets the flag and the value together, since a control keeps its state in both. A node with only
// one of them set would not show whether a deselection clears the other.
WidgetLayoutNode selected(WidgetLayoutNode n) {
  n.widget.selected = 1;
  n.widget.value = 1;
  return n;
}

// Compares exactly, field by field, so a failure tells which side is off. The rectangles passed in
// are whole numbers or come from the same float steps, so no tolerance is needed.
void expectRect(const commands::Rect& r, commands::Rect want) {
  EXPECT_EQ(r.x, want.x);
  EXPECT_EQ(r.y, want.y);
  EXPECT_EQ(r.width, want.width);
  EXPECT_EQ(r.height, want.height);
}

// A thumb's slide as the schedule writes it: `travel` along x to its place,
// over the tokens' motion duration, curve and spring, once.
void expectThumbSlide(const runtime::render_animation::RenderAnimation& a, uint64_t key, uint64_t startNs, float travel,
                      const tokens::DesignTokens& t) {
  EXPECT_EQ(a.objectId, key);
  EXPECT_EQ(a.startNs, startNs);
  EXPECT_EQ(a.delayMs, 0u);
  EXPECT_EQ(a.durationMs, t.durationFastMs);
  EXPECT_EQ(a.springMass, t.springMass);
  EXPECT_EQ(a.springStiffness, t.springStiffness);
  EXPECT_EQ(a.springDamping, t.springDamping);
  EXPECT_EQ(a.easing, t.motionCurve);
  EXPECT_EQ(a.repeat, 0);
  EXPECT_TRUE(a.hasFrom);
  EXPECT_TRUE(a.hasTo);
  // The six numbers of each transform are compared as one list, so a stray scale, skew or vertical
  // shift fails as well as a wrong offset. The end is the plain identity: the thumb already
  // belongs at its new place, and the slide only takes away the offset it starts with.
  const float from[6] = {a.from.a, a.from.b, a.from.c, a.from.d, a.from.tx, a.from.ty};
  const float to[6] = {a.to.a, a.to.b, a.to.c, a.to.d, a.to.tx, a.to.ty};
  EXPECT_EQ(std::vector<float>(std::begin(from), std::end(from)), (std::vector<float>{1, 0, 0, 1, travel, 0}));
  EXPECT_EQ(std::vector<float>(std::begin(to), std::end(to)), (std::vector<float>{1, 0, 0, 1, 0, 0}));
  EXPECT_FALSE(a.rotates());
}

// Each test gets its own headless runtime with a single canvas view, so revisions, pending ids and
// animations start fresh per test. Within a test they carry over from one step to the next, which
// is why several loops clear a list first.
struct Controls : ::testing::Test {
  Headless h;
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface));
  }
  // Index 0 is valid because SetUp asserts that the one view was made.
  runtime::view::RuntimeView& v() { return h.rt->views[0]; }
  // Puts a new node list in the view. The positions given to widget() and on() refer to the list
  // installed last, while the calls under test mostly take widget ids.
  void install(const std::vector<WidgetLayoutNode>& nodes) { ASSERT_TRUE(vwt::copyWidgetLayoutTree(v(), nodes)); }
  const Widget& widget(size_t index) { return v().widgets.layoutNodes[index].widget; }
  bool on(size_t index) { return widgetIsOn(widget(index)); }
};

TEST_F(Controls, RadiosSelectAmongTheirSiblingsOnly) {
  install({nodeOf(WidgetKind::column, 1, 0, {0, 0, 200, 100}), nodeOf(WidgetKind::radio, 2, 1, {0, 0, 100, 20}, 0),
           selected(nodeOf(WidgetKind::radio, 3, 1, {0, 20, 100, 20}, 0)),
           selected(nodeOf(WidgetKind::checkbox, 4, 1, {0, 40, 100, 20}, 0)),
           nodeOf(WidgetKind::column, 5, 1, {100, 0, 100, 100}, 0),
           selected(nodeOf(WidgetKind::radio, 6, 2, {100, 0, 100, 20}, 4))});
  // Read before the call, because one selection changes two nodes here and must still raise the
  // revision by exactly one.
  const uint64_t revision = v().widgets.treeRevision;
  auto r = vwc::setCanvasWidgetSelected(v(), 2);
  ASSERT_TRUE(r);
  // The result has two layers: the outer one tells that the call worked, the inner one whether
  // anything changed and, if so, which area to redraw. Here that is the union of the rows at y 0
  // and y 20, each 20 high, so 40 high in all.
  ASSERT_TRUE(*r);
  // The area covers the newly selected radio and the one it deselected.
  expectRect(**r, commands::Rect{0, 0, 100, 40});
  EXPECT_TRUE(on(1));
  EXPECT_EQ(widget(1).value, 1.0f);
  EXPECT_FALSE(on(2));
  EXPECT_EQ(widget(2).value, 0.0f);
  EXPECT_TRUE(on(3));  // another kind
  EXPECT_TRUE(on(5));  // another parent
  EXPECT_EQ(v().widgets.treeRevision, revision + 1);

  // Selecting it again changes nothing.
  r = vwc::setCanvasWidgetSelected(v(), 2);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(v().widgets.treeRevision, revision + 1);
}

// The two items of the first tree sit under different columns, so a search among siblings would
// miss the old selection. The group is found through the enclosing tree, and the second tree keeps
// its own selection.
TEST_F(Controls, TreeItemsSelectAcrossTheirTree) {
  std::vector<WidgetLayoutNode> nodes = {nodeOf(WidgetKind::tree, 1, 0, {0, 0, 200, 200}),
                                         nodeOf(WidgetKind::column, 2, 1, {0, 0, 200, 100}, 0),
                                         nodeOf(WidgetKind::list_item, 3, 2, {0, 0, 200, 20}, 1),
                                         nodeOf(WidgetKind::column, 4, 1, {0, 100, 200, 100}, 0),
                                         selected(nodeOf(WidgetKind::list_item, 5, 2, {0, 100, 200, 20}, 3)),
                                         nodeOf(WidgetKind::tree, 6, 0, {0, 200, 200, 100}),
                                         selected(nodeOf(WidgetKind::list_item, 7, 1, {0, 200, 200, 20}, 5))};
  // nodeOf sets only a kind, so the role is added afterwards. Positions 2, 4 and 6 are the items
  // with ids 3, 5 and 7.
  for (size_t i : {2, 4, 6}) nodes[i].widget.role = static_cast<uint8_t>(WidgetRole::treeitem);
  install(nodes);
  auto r = vwc::setCanvasWidgetSelected(v(), 3);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  EXPECT_TRUE(on(2));
  EXPECT_FALSE(on(4));  // same tree, other parent
  EXPECT_TRUE(on(6));   // another tree
}

// A menu item takes the selection only if one in its group already has it. The same call is made
// twice: first with no item selected, where nothing changes, then with the other item selected,
// where the selection moves over.
TEST_F(Controls, MenuItemsSelectOnlyWhereTheirGroupShowsASelection) {
  install({nodeOf(WidgetKind::column, 1, 0, {0, 0, 100, 60}), nodeOf(WidgetKind::menu_item, 2, 1, {0, 0, 100, 20}, 0),
           nodeOf(WidgetKind::menu_item, 3, 1, {0, 20, 100, 20}, 0)});
  auto r = vwc::setCanvasWidgetSelected(v(), 2);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_FALSE(on(1));

  // Written straight into the installed node, so nothing but this flag differs between the two
  // calls.
  v().widgets.layoutNodes[2].widget.selected = 1;
  r = vwc::setCanvasWidgetSelected(v(), 2);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_TRUE(on(1));
  EXPECT_FALSE(on(2));
}

TEST_F(Controls, SelectionIgnoresUnknownDisabledAndOtherNodes) {
  std::vector<WidgetLayoutNode> nodes = {nodeOf(WidgetKind::radio, 1, 0, {0, 0, 10, 10}),
                                         nodeOf(WidgetKind::button, 2, 0, {0, 10, 10, 10})};
  nodes[0].widget.disabled = 1;
  install(nodes);
  // Ids 0 and 99 match no node, 1 is the disabled radio and 2 is a button. None of them is an
  // error: the call succeeds and reports no change.
  for (uint64_t id : {0, 1, 2, 99}) {
    auto r = vwc::setCanvasWidgetSelected(v(), id);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r) << id;
  }
  EXPECT_FALSE(on(0));
  EXPECT_FALSE(on(1));
}

TEST_F(Controls, TogglesFlipOnAndOffControls) {
  // The flag and the value are given apart because either one can make a control count as on. With
  // flag 0 and value 0.7 it is on and goes off; with flag 1 and value 0 it is on too; with flag 0
  // and value 0.3 it is off and goes on. After a toggle the two agree again.
  const struct {
    WidgetKind kind;
    uint8_t selectedFlag;
    float value;
    bool disabled;
    bool changes;
    bool after;
  } cases[] = {
      {WidgetKind::checkbox, 0, 0.7f, false, true, false},  // 0.7 counts as on
      {WidgetKind::checkbox, 0, 0.3f, false, true, true},
      {WidgetKind::switch_, 1, 0.0f, false, true, false},
      {WidgetKind::toggle_button, 0, 0.0f, false, true, true},
      {WidgetKind::toggle_icon_button, 0, 0.0f, false, true, true},
      {WidgetKind::switch_, 0, 0.0f, true, false, false},
      {WidgetKind::radio, 0, 0.0f, false, false, false},
  };
  for (const auto& c : cases) {
    WidgetLayoutNode n = nodeOf(c.kind, 1, 0, {0, 0, 40, 20});
    n.widget.selected = c.selectedFlag;
    n.widget.value = c.value;
    n.widget.disabled = c.disabled ? 1 : 0;
    install({n});
    auto r = vwc::toggleCanvasWidgetBooleanControl(v(), 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->has_value(), c.changes) << widgetKindName(c.kind);
    if (!c.changes) continue;
    EXPECT_EQ(widget(0).selected, c.after ? 1 : 0);
    EXPECT_EQ(widget(0).value, c.after ? 1.0f : 0.0f);
  }
}

TEST_F(Controls, ToggledAccordionsAreRecordedOnceUpToEight) {
  std::vector<WidgetLayoutNode> nodes;
  for (uint64_t id = 1; id <= 9; ++id) nodes.push_back(nodeOf(WidgetKind::accordion, id, 0, {0, 0, 10, 10}));
  install(nodes);
  // From off the three toggles give on, off, on. The id goes into the list at the first one and
  // the later two add nothing.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(vwc::toggleCanvasWidgetBooleanControl(v(), 1));
  EXPECT_EQ(v().widgets.toggledAccordionIds.size(), 1u);
  EXPECT_TRUE(on(0));  // three toggles from off
  for (uint64_t id = 2; id <= 9; ++id) ASSERT_TRUE(vwc::toggleCanvasWidgetBooleanControl(v(), id));
  // The ninth is dropped; its toggle stands.
  ASSERT_EQ(v().widgets.toggledAccordionIds.size(), 8u);
  // Ids 1 to 8 fill the list in the order of their first toggle. The last place still holds 8, so
  // id 9 was turned away rather than put in place of an older id.
  EXPECT_EQ(v().widgets.toggledAccordionIds[7], 8u);
  EXPECT_TRUE(on(8));
}

// A toggle or a slider changes only its own node's state, so only its
// entry is filled again: the list must be what collecting the whole tree
// gives, parents and all.
TEST_F(Controls, OwnStateChangesLeaveTheSemanticsAFullCollectionGives) {
  // The switch and the checkbox sit two levels down and the slider one, so the parent links that
  // must survive a single-entry update are of different depths.
  std::vector<WidgetLayoutNode> nodes = {
      nodeOf(WidgetKind::column, 1, 0, {0, 0, 300, 200}),    nodeOf(WidgetKind::row, 2, 1, {0, 0, 300, 30}, 0),
      nodeOf(WidgetKind::switch_, 3, 2, {0, 0, 44, 24}, 1),  nodeOf(WidgetKind::checkbox, 4, 2, {50, 0, 20, 20}, 1),
      nodeOf(WidgetKind::slider, 5, 1, {0, 40, 200, 20}, 0), nodeOf(WidgetKind::button, 6, 1, {0, 70, 80, 24}, 0)};
  nodes[5].widget.text = "Apply";
  install(nodes);
  // Gives the steps below a complete list to update. Without it there would be no entries for a
  // toggle to fill again.
  ASSERT_TRUE(runtime::view_widget_scroll::recollectCanvasWidgetSemantics(v()));
  const auto sameAsCollected = [&](const char* step) {
    // Copied before collecting again, because the collection writes to the same list. Without the
    // copy the loop would compare the new list with itself and pass whatever the update had done.
    std::vector<widget_semantics::WidgetSemanticsNode> kept(v().widgets.semantics.begin(), v().widgets.semantics.end());
    ASSERT_TRUE(runtime::view_widget_scroll::recollectCanvasWidgetSemantics(v()));
    const auto& full = v().widgets.semantics;
    // Has to stop here on a mismatch, since the loop below reads both lists by the same index. The
    // view is left with the full list, so the next step starts from it.
    ASSERT_EQ(kept.size(), full.size()) << step;
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].id, full[i].id) << step;
      EXPECT_EQ(kept[i].parent, full[i].parent) << step;
      EXPECT_EQ(kept[i].selected, full[i].selected) << step << " " << kept[i].id;
      EXPECT_EQ(kept[i].value, full[i].value) << step << " " << kept[i].id;
      EXPECT_EQ(kept[i].role, full[i].role) << step;
      EXPECT_EQ(kept[i].label, full[i].label) << step;
      EXPECT_TRUE(kept[i].actions == full[i].actions) << step << " " << kept[i].id;
    }
  };
  // Read after the first full collection, so that a rise can only come from the toggle. Filling
  // one entry must raise the generation just as a change of the whole list would.
  const uint64_t generation = v().widgets.semanticsGeneration;
  ASSERT_TRUE(vwc::toggleCanvasWidgetBooleanControl(v(), 3));
  EXPECT_GT(v().widgets.semanticsGeneration, generation);
  sameAsCollected("switch");
  ASSERT_TRUE(vwc::toggleCanvasWidgetBooleanControl(v(), 4));
  sameAsCollected("checkbox");
  // The slider starts at x 0 and is 200 wide, so x 150 asks for 150 / 200 = 0.75.
  ASSERT_TRUE(vwc::applyCanvasWidgetSliderValue(v(), 5, 150));
  sameAsCollected("slider");
}

TEST_F(Controls, SliderTakesTheValueUnderThePointer) {
  WidgetLayoutNode slider = nodeOf(WidgetKind::slider, 1, 0, {10, 0, 100, 20});
  slider.widget.value = 0.5f;
  install({slider});
  // The value is the pointer's distance from the slider's left edge over its width, held to 0 to
  // 1. Here x 60 gives (60 - 10) / 100 = 0.5, the value it has already; x 0 gives -0.1, held to 0;
  // x 500 gives 4.9, held to 1; x 35 gives 0.25. The rows share one slider, so each starts from
  // the value the row before left.
  const struct {
    float x;
    float value;
    bool changes;
  } cases[] = {{60, 0.5f, false}, {kNoNumber, 0.5f, false}, {0, 0.0f, true}, {500, 1.0f, true}, {35, 0.25f, true}};
  for (const auto& c : cases) {
    // An id is held once, so one left from an earlier row would hide a missing entry and would
    // make the rows without a change look as if they had added one.
    v().widgets.pendingChangeIds.clear();
    auto r = vwc::applyCanvasWidgetSliderValue(v(), 1, c.x);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->has_value(), c.changes) << c.x;
    EXPECT_EQ(widget(0).value, c.value) << c.x;
    EXPECT_EQ(v().widgets.pendingChangeIds.size(), c.changes ? 1u : 0u) << c.x;
  }
  // Change ids are held once, four at most.
  v().widgets.pendingChangeIds.clear();
  // The two calls set 0.1 and then 0.2, so both are real changes of the same widget and only the
  // first adds its id.
  ASSERT_TRUE(vwc::applyCanvasWidgetSliderValue(v(), 1, 20));
  ASSERT_TRUE(vwc::applyCanvasWidgetSliderValue(v(), 1, 30));
  EXPECT_EQ(v().widgets.pendingChangeIds.size(), 1u);
}

// A split 200 wide with a divider 4 wide: 196 for the panes.
std::vector<WidgetLayoutNode> paneSplit(float fraction, float firstMin, float secondMin) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(nodeOf(WidgetKind::split, 7, 0, {0, 0, 200, 100}));
  nodes.back().widget.value = fraction;
  // At a fraction of 0.5 the first pane is 98 wide, the divider starts at 98 and the second pane
  // at 102, also 98 wide.
  const float pane = 196 * fraction;
  nodes.push_back(nodeOf(WidgetKind::column, 8, 1, {0, 0, pane, 100}, 0));
  nodes.back().widget.minWidth = firstMin;
  nodes.push_back(nodeOf(WidgetKind::split_divider, 9, 1, {pane, 0, 4, 100}, 0));
  // The divider carries the same fraction as the split, and the tests check that a move updates
  // both.
  nodes.back().widget.value = fraction;
  nodes.push_back(nodeOf(WidgetKind::column, 10, 1, {pane + 4, 0, 196 - pane, 100}, 0));
  nodes.back().widget.minWidth = secondMin;
  // A child of the second pane, 6 to the right of that pane's left edge, to show that moving the
  // pane carries its contents along.
  nodes.push_back(nodeOf(WidgetKind::text, 11, 2, {pane + 10, 10, 20, 20}, 3));
  return nodes;
}

TEST_F(Controls, SplitFractionsKeepThePanesMinimumWidths) {
  // A minimum is turned into a fraction of the 196 the panes share: 49 / 196 = 0.25, which bounds
  // the first pane from below or, as 1 - 0.25 = 0.75, from above for the second. Minimums of 150
  // and 100 need 250, more than there is, so the split settles at 150 / 250 = 0.6 whatever was
  // asked.
  const struct {
    float firstMin, secondMin, asked, stored;
  } cases[] = {
      {0, 0, 0.75f, 0.75f},           {0, 0, 0.0f, 0.0001f},  // never quite 0
      {49, 0, 0.0f, 0.25f},                                   // the first pane's minimum
      {0, 49, 1.0f, 0.75f},                                   // the second pane's minimum
      {150, 100, 0.1f, 150.0f / 250},                         // both cannot fit: in proportion
      {150, 100, 0.9f, 150.0f / 250},
  };
  for (const auto& c : cases) {
    install(paneSplit(0.5f, c.firstMin, c.secondMin));
    // Takes the position of the split in the list, not its id. With false the panes move but no
    // resize event is queued, which the last check of the loop confirms.
    auto r = vwc::applyCanvasWidgetSplitFractionMoved(v(), 0, false, c.asked);
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_NEAR(widget(0).value, c.stored, 1e-5) << c.asked;
    EXPECT_NEAR(widget(2).value, c.stored, 1e-5);
    // Worked out from the stored fraction, as the asked one may have been limited. At 0.75 the
    // first pane is 147 wide, the divider is at 147, the second pane starts at 151 with a width of
    // 49, and the text is at 157.
    const float pane = 196 * widget(0).value;
    const auto& n = v().widgets.layoutNodes;
    EXPECT_NEAR(n[1].frame.width, pane, 1e-3);
    EXPECT_NEAR(n[2].frame.x, pane, 1e-3);
    EXPECT_NEAR(n[3].frame.x, pane + 4, 1e-3);
    EXPECT_NEAR(n[3].frame.width, 196 - pane, 1e-3);
    // The second pane's subtree moves with it.
    EXPECT_NEAR(n[4].frame.x, pane + 10, 1e-3);
    // A node holds its place twice, in the layout frame and in the widget's own frame, and a move
    // has to keep the two equal.
    EXPECT_NEAR(n[4].widget.frame.x, pane + 10, 1e-3);
    EXPECT_TRUE(v().widgets.pendingResizeIds.empty());
  }
}

TEST_F(Controls, SplitIgnoresBadRequestsAndQueuesResizes) {
  install(paneSplit(0.5f, 0, 0));
  const uint64_t revision = v().widgets.treeRevision;
  // In order: not a number, infinite, the fraction the split already has, a node that is a column,
  // and an index past the end of the five nodes. True is passed for each, so an empty queue shows
  // that a refused request does not queue a resize either.
  const struct {
    size_t index;
    float fraction;
  } ignored[] = {{0, kNoNumber}, {0, std::numeric_limits<float>::infinity()}, {0, 0.5f}, {1, 0.3f}, {99, 0.3f}};
  for (const auto& c : ignored) {
    auto r = vwc::applyCanvasWidgetSplitFractionMoved(v(), c.index, true, c.fraction);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  EXPECT_EQ(widget(0).value, 0.5f);
  EXPECT_EQ(v().widgets.treeRevision, revision);
  EXPECT_TRUE(v().widgets.pendingResizeIds.empty());

  auto r = vwc::applyCanvasWidgetSplitFractionMoved(v(), 0, true, 0.25f);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r);
  expectRect(**r, commands::Rect{0, 0, 200, 100});
  EXPECT_EQ(v().widgets.treeRevision, revision + 1);
  // A second real move of the same split, from 0.25 to 0.35. Its event is still waiting, so the
  // queue stays at one entry, which holds the split's id 7 and not its index 0.
  ASSERT_TRUE(vwc::applyCanvasWidgetSplitFractionMoved(v(), 0, true, 0.35f));
  EXPECT_EQ(v().widgets.pendingResizeIds.size(), 1u);
  EXPECT_EQ(v().widgets.pendingResizeIds[0], 7u);
}

TEST_F(Controls, ResizeEventsAreHeldOnceAndFourAtMost) {
  // Id 0 is refused, the second 1 is already held, and 5 comes when four are waiting, so 1, 2, 3,
  // 4 remain in the order they came.
  for (uint64_t id : {0, 1, 2, 1, 3, 4, 5}) vwc::noteCanvasWidgetResizeEvent(v(), id);
  const auto& ids = v().widgets.pendingResizeIds;
  EXPECT_EQ(std::vector<uint64_t>(ids.begin(), ids.end()), (std::vector<uint64_t>{1, 2, 3, 4}));
}

TEST_F(Controls, ResizablePanelsStopAtTheirMinimum) {
  // The new width is the old one plus dx, held to a minimum that is 48 when the widget frame has
  // no height. 100 - 80 = 20 becomes 48, or 60 with a height of 60. With a height of 100 the 90
  // asked for goes back to 100, which is no change and so gives no area.
  const struct {
    float minimumSize;  // the widget frame's height
    float dx;
    float width;
    bool changes;
  } cases[] = {{0, 30, 130, true},         {0, -80, 48, true}, {60, -80, 60, true},
               {0, kNoNumber, 100, false}, {0, 0, 100, false}, {100, -10, 100, false}};
  for (const auto& c : cases) {
    WidgetLayoutNode panel = nodeOf(WidgetKind::resizable_panel, 1, 0, {10, 5, 100, 50});
    // Only the widget's own frame gets the minimum. The layout frame keeps its height of 50, and
    // that is the height of the area expected below.
    panel.widget.frame = {10, 5, 100, c.minimumSize};
    // A new panel each time: the width the last case dragged to does not carry.
    install({});
    install({panel});
    auto r = vwc::applyCanvasWidgetResizableDelta(v(), 1, c.dx);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->has_value(), c.changes) << c.dx;
    EXPECT_EQ(v().widgets.layoutNodes[0].frame.width, c.width) << c.dx;
    EXPECT_EQ(widget(0).frame.width, c.width);
    // The area covers the old and the new extent.
    if (*r) {
      // When the panel shrinks, the old width of 100 is the wider one, so the strip it gives up is
      // redrawn too; when it grows to 130, the new width counts.
      expectRect(**r, commands::Rect{10, 5, std::fmax(100.0f, c.width), 50});
    }
  }
}

TEST_F(Controls, SwitchThumbSlidesFromItsOldEnd) {
  install({nodeOf(WidgetKind::switch_, 1, 0, {0, 0, 44, 24}), nodeOf(WidgetKind::checkbox, 2, 0, {0, 30, 20, 20})});
  EXPECT_FALSE(vwc::canvasWidgetToggleAnimation(v(), 2));
  EXPECT_FALSE(vwc::canvasWidgetToggleAnimation(v(), 99));
  const uint64_t key = vwc::canvasWidgetThumbObjectId(1);
  // The thumb has a key of its own, different from the widget's id 1. The animation and its region
  // are both found by this key.
  EXPECT_EQ(key, 19u);
  auto& list = v().animations.list;
  auto& regions = v().animations.regions;

  // Off now, so the toggle turns it on: the thumb starts 20 to the left.
  auto a = vwc::canvasWidgetToggleAnimation(v(), 1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->travel, 20);
  // `on` is the state before the toggle, so the slide has to be asked for before the toggle is
  // applied. False means the thumb is about to go right: it starts at -20 and ends at 0.
  EXPECT_FALSE(a->on);
  vwc::scheduleCanvasWidgetToggleAnimation(v(), 1000, *a);
  ASSERT_EQ(list.size(), 1u);
  expectThumbSlide(list[0], key, 1000, -20, tokens::DesignTokens{});
  // The default tokens: the fast duration, smoothstep, the spring's defaults.
  EXPECT_EQ(list[0].durationMs, 120u);
  EXPECT_EQ(list[0].easing, 1);
  EXPECT_EQ(list[0].springMass, 1.0f);
  EXPECT_EQ(list[0].springStiffness, 220.0f);
  EXPECT_EQ(list[0].springDamping, 28.0f);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].objectId, key);
  ASSERT_TRUE(a->dirty);
  expectRect(regions[0].rect, *a->dirty);

  // Turning it off again overwrites the running entry.
  ASSERT_TRUE(vwc::toggleCanvasWidgetBooleanControl(v(), 1));
  a = vwc::canvasWidgetToggleAnimation(v(), 1);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->on);
  vwc::scheduleCanvasWidgetToggleAnimation(v(), 2000, *a);
  ASSERT_EQ(list.size(), 1u);
  // The switch was on when this slide was made, so the sign turns round: the thumb starts 20 to
  // the right of its new place.
  EXPECT_EQ(list[0].from.tx, 20);
  EXPECT_EQ(list[0].startNs, 2000u);
  EXPECT_EQ(regions.size(), 1u);

  // A disabled switch has no slide.
  v().widgets.layoutNodes[0].widget.disabled = 1;
  EXPECT_FALSE(vwc::canvasWidgetToggleAnimation(v(), 1));
}

TEST_F(Controls, SwitchThumbSlidesAlongTheTokensMotion) {
  // The sets differ from the defaults in different fields, so a schedule that used a fixed curve,
  // spring or duration would fail in at least one round.
  tokens::DesignTokens spring{};
  spring.motionCurve = 3;
  spring.springMass = 2;
  spring.springStiffness = 300;
  spring.springDamping = 10;
  spring.durationFastMs = 200;
  tokens::DesignTokens linear{};
  linear.motionCurve = 0;
  linear.springStiffness = 90;
  tokens::DesignTokens theme{};
  tokens::DesignTokens::theme(theme, tokens::ThemeOptions{.builtinPalette = 1});
  for (const tokens::DesignTokens& t : {spring, linear, theme}) {
    SCOPED_TRACE(testing::Message() << "curve " << int{t.motionCurve} << " duration " << t.durationFastMs);
    install({nodeOf(WidgetKind::switch_, 1, 0, {0, 0, 44, 24})});
    // The slide is scheduled from the tokens held here. The test before this one sets none and
    // gets the default tokens.
    v().widgets.emitTokens = t;
    // The key is the same in each round and a new slide overwrites the old entry, so without this
    // an entry left from the last round could be taken for a new one.
    v().animations.list.clear();
    const auto a = vwc::canvasWidgetToggleAnimation(v(), 1);
    ASSERT_TRUE(a);
    vwc::scheduleCanvasWidgetToggleAnimation(v(), 5000, *a);
    ASSERT_EQ(v().animations.list.size(), 1u);
    expectThumbSlide(v().animations.list[0], vwc::canvasWidgetThumbObjectId(1), 5000, -20, t);
  }
}

TEST_F(Controls, SwitchThumbWithoutMotionTakesItsAnimationAndRegionAway) {
  // Three ways to have no motion: a duration of 0, motion switched off, and a theme built with
  // reduced motion. Each must take away a slide that is already running, not just refuse a new
  // one.
  tokens::DesignTokens noDuration{};
  noDuration.durationFastMs = 0;
  tokens::DesignTokens disabled{};
  disabled.motionEnabled = 0;
  tokens::DesignTokens reduced{};
  tokens::DesignTokens::theme(reduced, tokens::ThemeOptions{.reduceMotion = 1});
  for (const tokens::DesignTokens& still : {noDuration, disabled, reduced}) {
    install({nodeOf(WidgetKind::switch_, 1, 0, {0, 0, 44, 24}), nodeOf(WidgetKind::switch_, 2, 0, {0, 30, 44, 24})});
    v().widgets.emitTokens.reset();
    v().animations.reset();
    // Switch 2 goes first, so the entry to be removed lies in front of the one that must stay.
    // Dropping the last entry instead of the matching one would be caught below.
    for (uint64_t id : {2, 1})
      vwc::scheduleCanvasWidgetToggleAnimation(v(), 100, *vwc::canvasWidgetToggleAnimation(v(), id));
    ASSERT_EQ(v().animations.list.size(), 2u);
    ASSERT_EQ(v().animations.regions.size(), 2u);

    v().widgets.emitTokens = still;
    // The tokens were swapped while both slides were running. Scheduling now erases the entry and
    // the region of switch 2, and switch 1 moves up to index 0 with its start time of 100
    // unchanged.
    vwc::scheduleCanvasWidgetToggleAnimation(v(), 200, *vwc::canvasWidgetToggleAnimation(v(), 2));
    // The other switch's entries stay as they were.
    ASSERT_EQ(v().animations.list.size(), 1u);
    EXPECT_EQ(v().animations.list[0].objectId, vwc::canvasWidgetThumbObjectId(1));
    EXPECT_EQ(v().animations.list[0].startNs, 100u);
    ASSERT_EQ(v().animations.regions.size(), 1u);
    EXPECT_EQ(v().animations.regions[0].objectId, vwc::canvasWidgetThumbObjectId(1));
  }
}

TEST_F(Controls, StepKeysFollowTheOverflowingAxis) {
  // The container is 100 by 100. Content of 300 by 50 overflows across only and gives the left and
  // right arrows with axes 2, but page keys with axes 0 or 3. Content of 300 by 300 overflows both
  // ways and gives page keys. A table gives page keys even when its content fits, and a slider
  // gives arrows.
  const struct {
    WidgetKind kind;
    uint8_t axes;
    commands::Rect content;
    std::string_view decrement, increment;
  } cases[] = {
      {WidgetKind::scroll, 2, {0, 0, 300, 50}, "arrowleft", "arrowright"},
      {WidgetKind::scroll, 2, {0, 0, 300, 300}, "pageup", "pagedown"},
      {WidgetKind::scroll, 0, {0, 0, 300, 50}, "pageup", "pagedown"},
      {WidgetKind::scroll, 3, {0, 0, 300, 50}, "pageup", "pagedown"},
      {WidgetKind::table, 2, {0, 0, 50, 50}, "pageup", "pagedown"},
      {WidgetKind::slider, 0, {0, 0, 50, 50}, "arrowleft", "arrowright"},
  };
  for (const auto& c : cases) {
    WidgetLayoutNode container = nodeOf(c.kind, 1, 0, {0, 0, 100, 100});
    container.widget.scrollAxes = c.axes;
    // The content's size is known only from the frame of this child, which the lookup compares
    // with the container's frame.
    install({container, nodeOf(WidgetKind::column, 2, 1, c.content, 0)});
    EXPECT_EQ(vwc::canvasWidgetStepKey(v(), 1, true), c.decrement) << widgetKindName(c.kind);
    EXPECT_EQ(vwc::canvasWidgetStepKey(v(), 1, false), c.increment) << widgetKindName(c.kind);
  }
  // An id without a node still gets a key, the same arrow as a slider, rather than an empty one.
  EXPECT_EQ(vwc::canvasWidgetStepKey(v(), 99, true), "arrowleft");
}

}  // namespace
