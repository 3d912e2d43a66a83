// A primary pointer input on one canvas view: which widgets qualify, click
// counting, the press capture and the release that ends a selection, light
// dismiss, hover ownership and its chain, release bounds and drag records.
#include "vorlin/view/view_widget_pointer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/view/view_widget_tree.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace vp = vorlin::runtime::view_widget_pointer;
namespace vwt = vorlin::runtime::view_widget_tree;

namespace {

constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// One headless canvas view per test. Tests that loop over cases keep using the same view, so they
// set each field a case depends on before the call.
struct PointerView : ::testing::Test {
  Headless h;
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface));
  }
  runtime::view::RuntimeView& v() { return h.rt->views[0]; }
  void install(const std::vector<WidgetLayoutNode>& nodes) { ASSERT_TRUE(vwt::copyWidgetLayoutTree(v(), nodes)); }
};

TEST(PointerKinds, TargetsCapturesAndCommands) {
  // The three answers are independent. In these rows the chart alone fails to qualify for capture,
  // while being a target needs an enabled control or a press action. A disabled button loses its
  // place as a target but keeps the other two, as the command answer looks at the kind alone.
  struct Case {
    const char* what;
    WidgetKind kind;
    bool disabled, press, hoverable, windowDrag;
    bool target, capture, command;
  };
  const Case cases[] = {
      {"button", WidgetKind::button, false, false, false, false, true, true, true},
      {"disabled button", WidgetKind::button, true, false, false, false, false, true, true},
      {"text", WidgetKind::text, false, false, false, false, false, true, false},
      {"pressable column", WidgetKind::column, false, true, false, false, true, true, false},
      {"hoverable column", WidgetKind::column, false, false, true, false, false, true, false},
      {"hoverable chart", WidgetKind::chart, false, false, true, false, false, false, false},
      {"window-drag handle", WidgetKind::column, false, false, false, true, false, true, false},
      {"status bar", WidgetKind::status_bar, false, false, false, false, false, true, false},
      {"progress", WidgetKind::progress, false, false, false, false, false, true, false},
      {"select", WidgetKind::select, false, false, false, false, true, true, true},
      {"slider", WidgetKind::slider, false, false, false, false, true, true, false},
      {"terminal", WidgetKind::terminal, false, false, false, false, true, true, false},
  };
  for (const Case& c : cases) {
    // A new widget for each row, so that flags from the row before cannot leak in.
    Widget w;
    w.id = 7;
    w.kind = c.kind;
    w.disabled = c.disabled;
    w.actions.press = c.press;
    w.hoverable = c.hoverable;
    w.windowDrag = c.windowDrag;
    EXPECT_EQ(vp::canvasWidgetQualifiesAsTarget(w), c.target) << c.what;
    EXPECT_EQ(vp::canvasWidgetQualifiesForCapture(w), c.capture) << c.what;
    EXPECT_EQ(vp::canvasWidgetCommandKind(c.kind), c.command) << c.what;
  }
  EXPECT_TRUE(vp::canvasWidgetActivatesOnPress(WidgetKind::combo_box));
  EXPECT_FALSE(vp::canvasWidgetActivatesOnPress(WidgetKind::button));
}

TEST_F(PointerView, ClickCountsContinueWithinTimeAndDistance) {
  struct Step {
    const char* what;
    uint8_t phase;
    uint32_t button;
    uint64_t key, pointer, nowNs;
    commands::Point at;
    uint8_t count;
  };
  // Times are in nanoseconds; these two let the rows be read in seconds and milliseconds.
  constexpr uint64_t s = 1'000'000'000, ms = 1'000'000;
  // Both limits are inclusive, and the distance is taken per axis: from (10, 10) to (14, 6) is 4
  // on each axis and continues, though the straight line is longer than the 4.01 that fails later.
  // The count stops at 3. A press that does not continue becomes the new starting point: the one
  // at 1400 ms comes before the last at 1500 ms and counts 1, and the one at 1450 ms then
  // continues from it as 2.
  const Step steps[] = {
      {"first", vp::kPhaseDown, 0, 5, 0, s, {10, 10}, 1},
      {"its drag", vp::kPhaseDrag, 0, 5, 0, s, {10, 10}, 1},
      {"500 ms, 4 points", vp::kPhaseDown, 0, 5, 0, s + 500 * ms, {14, 6}, 2},
      {"its release", vp::kPhaseUp, 0, 5, 0, s + 500 * ms, {14, 6}, 2},
      {"third", vp::kPhaseDown, 0, 5, 0, s + 600 * ms, {14, 6}, 3},
      {"fourth stays", vp::kPhaseDown, 0, 5, 0, s + 700 * ms, {14, 6}, 3},
      {"a move", vp::kPhaseMove, 0, 5, 0, s + 700 * ms, {14, 6}, 1},
      {"501 ms", vp::kPhaseDown, 0, 5, 0, s + 1201 * ms, {14, 6}, 1},
      {"4.01 points", vp::kPhaseDown, 0, 5, 0, s + 1300 * ms, {18.01f, 6}, 1},
      {"another key", vp::kPhaseDown, 0, 6, 0, s + 1400 * ms, {18.01f, 6}, 1},
      {"another pointer", vp::kPhaseDown, 0, 6, 3, s + 1500 * ms, {18.01f, 6}, 1},
      {"earlier than the last", vp::kPhaseDown, 0, 6, 3, s + 1400 * ms, {18.01f, 6}, 1},
      {"continues", vp::kPhaseDown, 0, 6, 3, s + 1450 * ms, {18.01f, 6}, 2},
      {"button 2 resets", vp::kPhaseDown, 2, 6, 3, s + 1500 * ms, {18.01f, 6}, 1},
      {"after the reset", vp::kPhaseDown, 0, 6, 3, s + 1550 * ms, {18.01f, 6}, 1},
      {"no time", vp::kPhaseDown, 0, 6, 3, 0, {18.01f, 6}, 1},
      {"no time again", vp::kPhaseDown, 0, 6, 3, 0, {18.01f, 6}, 1},
      {"NaN point", vp::kPhaseDown, 0, 6, 3, s + 1600 * ms, {kNotANumber, 6}, 1},
      {"after NaN", vp::kPhaseDown, 0, 6, 3, s + 1650 * ms, {18, 6}, 1},
  };
  // The steps share one view and each builds on the presses before it, so they cannot be reordered
  // or run alone.
  for (const Step& c : steps) {
    EXPECT_EQ(vp::countCanvasWidgetClick(v(), {c.phase, c.button, c.key, c.pointer, c.nowNs, c.at}), c.count) << c.what;
  }
}

TEST_F(PointerView, CaptureHoldsThePressWhileTheWidgetStaysUsable) {
  // A column holding a button at (0, 0) and a hidden group with a button.
  std::vector<WidgetLayoutNode> nodes = {
      kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 400, 400}),
      kindNode(WidgetKind::button, 2, 1, 0, {0, 0, 100, 30}),
      kindNode(WidgetKind::column, 3, 1, 0, {0, 100, 100, 100}),
      kindNode(WidgetKind::button, 4, 2, 2, {0, 100, 100, 30}),
  };
  // Hiding the group, not its button, shows that a held press is also lost when an ancestor is
  // hidden.
  nodes[2].widget.hidden = 1;
  install(nodes);
  struct Case {
    const char* what;
    uint8_t phase;
    commands::Point at;
    uint64_t captured;
    uint64_t hit, target;
  };
  // While the captured button is usable, hit and target both name it, even at (300, 300), where
  // only the column lies. When the captured widget is hidden or gone, nothing is found: the press
  // is not handed to button 2, although (10, 10) is inside it.
  const Case cases[] = {
      {"press on the button", vp::kPhaseDown, {10, 10}, 0, 2, 2},
      {"drag away, held", vp::kPhaseDrag, {300, 300}, 2, 2, 2},
      {"release outside, held", vp::kPhaseUp, {300, 300}, 2, 2, 2},
      {"captured by a hidden one", vp::kPhaseUp, {10, 10}, 4, 0, 0},
      {"captured by one gone", vp::kPhaseUp, {10, 10}, 99, 0, 0},
      {"NaN point", vp::kPhaseDown, {kNotANumber, 10}, 0, 0, 0},
      {"huge point", vp::kPhaseMove, {3e38f, 3e38f}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto r = vp::canvasWidgetPointerRoute(v(), c.phase, c.at, c.captured);
    // The id is read only when something was found, so 0 stands for no widget on both sides.
    EXPECT_EQ(r.hit.found ? r.hit.id : 0, c.hit) << c.what;
    EXPECT_EQ(r.target.found ? r.target.id : 0, c.target) << c.what;
  }
}

TEST_F(PointerView, AReleaseThatEndsASelectionActivatesNothing) {
  // Selectable text inside a pressable row.
  std::vector<WidgetLayoutNode> nodes = {
      kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 400, 400}),
      kindNode(WidgetKind::row, 2, 1, 0, {0, 0, 200, 30}),
      kindNode(WidgetKind::text, 3, 2, 1, {0, 0, 200, 30}),
  };
  // Plain text is not a target, so a click on it goes up to the row, and this press action is what
  // makes the row one.
  nodes[1].widget.actions.press = 1;
  nodes[2].widget.text = "hello";
  // Covers offsets 1 to 4 of "hello", so the text has a selection of its own that is not empty.
  nodes[2].widget.selection = TextSelection{1, 4, 0};
  install(nodes);
  struct Case {
    const char* what;
    uint64_t owner, group, anchor, focus;
    uint8_t phase;
    bool targeted;
  };
  // Without a group the text's own selection decides, so the release is swallowed although anchor
  // and focus are both 0. With a group, anchor and focus decide: 4 and 4 is empty and lets the
  // release through, 2 and 7 is not. A press goes through in spite of the selection.
  const Case cases[] = {
      {"no selection of the view", 0, 0, 0, 0, vp::kPhaseUp, true},
      {"owned, not empty", 3, 0, 0, 0, vp::kPhaseUp, false},
      {"owned, on a press", 3, 0, 0, 0, vp::kPhaseDown, true},
      {"a group's empty selection", 3, 9, 4, 4, vp::kPhaseUp, true},
      {"a group's selection", 3, 9, 2, 7, vp::kPhaseUp, false},
  };
  for (const Case& c : cases) {
    auto& w = v().widgets;
    w.textSelectionOwnerId = c.owner;
    w.textSelectionGroupId = c.group;
    w.textSelectionAnchor = c.anchor;
    w.textSelectionFocus = c.focus;
    const auto r = vp::canvasWidgetPointerRoute(v(), c.phase, {10, 10}, 0);
    // The hit stays on the text in each row. Only the target is withheld, and that is what keeps
    // the row from being activated.
    EXPECT_EQ(r.hit.id, 3u) << c.what;
    EXPECT_EQ(r.target.found, c.targeted) << c.what;
  }
}

TEST_F(PointerView, LightDismissClosesTheSurfaceHoldingTheFocus) {
  // An anchor row with a popover attached holding a button, a tooltip
  // holding a button, and a button elsewhere.
  std::vector<WidgetLayoutNode> nodes = {
      kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 400, 400}),
      kindNode(WidgetKind::row, 2, 1, 0, {0, 0, 100, 30}),
      kindNode(WidgetKind::popover, 3, 2, 1, {0, 40, 100, 60}),
      kindNode(WidgetKind::button, 4, 3, 2, {0, 40, 100, 30}),
      kindNode(WidgetKind::tooltip, 5, 1, 0, {200, 0, 100, 40}),
      kindNode(WidgetKind::button, 6, 2, 4, {200, 0, 100, 30}),
      kindNode(WidgetKind::button, 7, 1, 0, {0, 300, 100, 30}),
  };
  nodes[1].widget.actions.press = 1;
  // The popover is a child of the row it is attached to, so focus on that row or on the button
  // inside the popover counts as holding it.
  nodes[2].widget.anchoredSurface = 1;
  install(nodes);
  struct Case {
    const char* what;
    bool viewFocused;
    uint64_t focused;
    size_t hitIndex;
    std::optional<size_t> dismissed;
  };
  // The expected value is a position in the list: 2 is the popover. A press inside it or on its
  // anchor row leaves it open, and so does focus that lies in the tooltip, in another view or
  // nowhere.
  const Case cases[] = {
      {"press elsewhere", true, 4, 6, 2},
      {"focus on the anchor, press elsewhere", true, 2, 6, 2},
      {"press inside", true, 4, 3, std::nullopt},
      {"press on the anchor", true, 4, 1, std::nullopt},
      {"focus in a tooltip", true, 6, 6, std::nullopt},
      {"view not focused", false, 4, 6, std::nullopt},
      {"nothing focused", true, 0, 6, std::nullopt},
  };
  for (const Case& c : cases) {
    v().focused = c.viewFocused;
    v().widgets.focusedWidgetId = c.focused;
    // The hit is built from a node's position, so a row picks what was pressed without needing a
    // point that lands on it.
    const auto hit = widget_routing::hitForNode(v().widgets.layoutNodes.span(), c.hitIndex);
    EXPECT_EQ(vp::canvasWidgetLightDismissIndex(v(), hit), c.dismissed) << c.what;
  }
}

TEST_F(PointerView, HoverBelongsToOnePointerAndEndsOutsideTheView) {
  std::vector<WidgetLayoutNode> nodes = {kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 800, 600}),
                                         kindNode(WidgetKind::button, 2, 1, 0, {0, 0, 100, 30})};
  nodes[0].widget.hoverable = 1;
  nodes[0].widget.hasHoverHandler = 1;
  nodes[1].widget.hasHoverHandler = 1;
  install(nodes);
  // The view's size decides what counts as outside, so it is set here to match the column that
  // fills it.
  v().frame = platform::types::Rect{0, 0, 800, 600};
  auto& p = v().widgets.pointer;
  const widget_routing::WidgetHit none{};

  // A pointer id with its top bit set never takes the hover.
  auto u = vp::trackCanvasWidgetHover(v(), vp::kPhaseMove, {10, 10}, uint64_t{1} << 63, none);
  // The widget under the point is still reported, even though this pointer does not become the
  // owner and leaves the chain empty.
  EXPECT_EQ(u.hoveredId, 2u);
  EXPECT_FALSE(p.hoverActive);
  EXPECT_TRUE(v().widgets.hoverChain.empty());

  u = vp::trackCanvasWidgetHover(v(), vp::kPhaseMove, {10, 10}, 0, none);
  EXPECT_TRUE(p.hoverActive);
  // The chain runs from the outermost widget to the innermost: the column, then the button.
  EXPECT_EQ(std::vector<uint64_t>(v().widgets.hoverChain.begin(), v().widgets.hoverChain.end()),
            (std::vector<uint64_t>{1, 2}));
  // Another pointer's release leaves the owner's hover alone.
  (void)vp::trackCanvasWidgetHover(v(), vp::kPhaseUp, {900, 10}, 4, none);
  EXPECT_TRUE(p.hoverActive);
  // x = width is outside: the owner's release there ends the hover.
  u = vp::trackCanvasWidgetHover(v(), vp::kPhaseUp, {799, 10}, 0, none);
  EXPECT_TRUE(p.hoverActive);
  // At x 799 the pointer is past the button, which ends at 100, but still over the column, so the
  // chain shrinks to one and the hover lives on after the release.
  EXPECT_EQ(v().widgets.hoverChain.size(), 1u);
  u = vp::trackCanvasWidgetHover(v(), vp::kPhaseUp, {800, 10}, 0, none);
  EXPECT_FALSE(p.hoverActive);
  EXPECT_TRUE(v().widgets.hoverChain.empty());
  EXPECT_EQ(u.pressedId, 0u);
}

TEST_F(PointerView, TheHoverChainKeepsTheInnermost32) {
  // 40 nested hover-message widgets: the outermost 8 are lost.
  std::vector<WidgetLayoutNode> nodes;
  for (uint64_t i = 0; i < 40; ++i) {
    // Each node names the one before it as its parent, so the walk up from the last one passes
    // through 40 widgets.
    nodes.push_back(kindNode(WidgetKind::column, i + 1, i < 31 ? i : 31, i == 0 ? 0 : i - 1, {0, 0, 100, 100}));
    nodes.back().widget.hasHoverHandler = 1;
  }
  // Depth stops at 31: the rest are siblings under node 30, each the next's parent.
  plantLayout(v(), nodes);
  vwt::setCanvasWidgetHoverMsgChainForHit(v(), 39, true);
  const auto& chain = v().widgets.hoverChain;
  ASSERT_EQ(chain.size(), 32u);
  // Ids 9 to 40 make up the 32 kept, outermost first. Filling the chain from the top and stopping
  // when full would have lost the pressed end instead.
  EXPECT_EQ(chain[0], 9u);
  EXPECT_EQ(chain[31], 40u);
  // An index past the last node empties the chain instead of leaving the old one in place.
  vwt::setCanvasWidgetHoverMsgChainForHit(v(), 400, true);
  EXPECT_TRUE(chain.empty());
}

TEST(PointerBounds, AReleaseInsideTheTargetOrTheHit) {
  const auto hitAt = [](uint64_t id, commands::Rect frame) {
    widget_routing::WidgetHit h;
    h.id = id;
    h.index = id;
    h.frame = frame;
    h.found = true;
    return h;
  };
  struct Case {
    const char* what;
    widget_routing::WidgetHit target, hit;
    commands::Point at;
    bool inside;
  };
  // The hit's frame is used only when the target has no area and the two are different widgets. So
  // (10, 5) is outside a target 10 wide even though the hit would contain it. A frame of -10 by
  // -10 from (10, 10) is turned round to cover 0 to 10.
  const Case cases[] = {
      {"inside", hitAt(1, {0, 0, 10, 10}), hitAt(2, {0, 0, 1, 1}), {0, 0}, true},
      {"right edge", hitAt(1, {0, 0, 10, 10}), hitAt(2, {0, 0, 20, 20}), {10, 5}, false},
      {"negative size", hitAt(1, {10, 10, -10, -10}), hitAt(2, {0, 0, 1, 1}), {0, 0}, true},
      {"target without area, hit's frame", hitAt(1, {0, 0, 0, 10}), hitAt(2, {0, 0, 20, 20}), {15, 5}, true},
      {"target without area is the hit", hitAt(1, {0, 0, 0, 10}), hitAt(1, {0, 0, 0, 10}), {0, 5}, false},
      {"NaN", hitAt(1, {0, 0, 10, 10}), hitAt(2, {0, 0, 10, 10}), {kNotANumber, 5}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vp::canvasWidgetPressReleaseInBounds(c.target, c.hit, c.at.x, c.at.y), c.inside) << c.what;
  }
}

TEST_F(PointerView, ADragIsReportedForAPressedWidgetThatDrags) {
  std::vector<WidgetLayoutNode> nodes = {
      kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 400, 400}),
      kindNode(WidgetKind::resizable_panel, 2, 1, 0, {0, 0, 100, 30}),
      kindNode(WidgetKind::button, 3, 1, 0, {0, 40, 100, 30}),
      kindNode(WidgetKind::resizable_panel, 4, 1, 0, {0, 80, 100, 30}),
  };
  nodes[3].widget.disabled = 1;
  install(nodes);
  struct Case {
    uint64_t pressed;
    std::optional<size_t> node;
  };
  // The answer is a position, not an id: widget 2 is at position 1. A button does not drag, a
  // disabled panel does not either, and 0 means that nothing is pressed.
  for (const Case& c : {Case{2, 1}, Case{3, std::nullopt}, Case{4, std::nullopt}, Case{0, std::nullopt}}) {
    v().widgets.pressedWidgetId = c.pressed;
    EXPECT_EQ(vp::canvasWidgetDragNode(v()), c.node) << c.pressed;
  }
  // The pressed panel widens by the drag's dx; a NaN dx changes nothing.
  v().widgets.pressedWidgetId = 2;
  const widget_routing::WidgetHit none{};
  // Sent first, so that the width of 120 checked at the end also shows that this drag added
  // nothing: 100 + 20. The width follows dx and not the pointer's place at x 50.
  auto dirty = vp::applyCanvasWidgetPointerGesture(v(), vp::kPhaseDrag, {50, 10}, kNotANumber, none, 0);
  ASSERT_TRUE(dirty);
  EXPECT_FALSE(*dirty);
  dirty = vp::applyCanvasWidgetPointerGesture(v(), vp::kPhaseDrag, {50, 10}, 20, none, 0);
  ASSERT_TRUE(dirty);
  EXPECT_TRUE(*dirty);
  EXPECT_EQ(v().widgets.layoutNodes[1].frame.width, 120);
}

}  // namespace
