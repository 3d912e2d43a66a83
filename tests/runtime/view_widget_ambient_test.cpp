// The animations a canvas view keeps by itself at each display-list refresh:
// the caret blink of the focused text input, the pulse of skeletons and the
// turn or the dots of spinners.
#include "vorlin/view/view_widget_ambient.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace amb = vorlin::runtime::view_widget_ambient;
namespace vwt = vorlin::runtime::view_widget_tree;
using runtime::render_animation::RenderAnimation;

namespace {

// Timestamps here are in nanoseconds while durations and delays in the entries are in
// milliseconds, so each start time in a check is scaled by this factor. kNow is 5 s, large enough
// that subtracting a 1200 ms spinner period from it does not wrap the unsigned value.
constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kNow = 5'000 * kMs;

// The parent is a position in the installed vector, not a widget id: the tests pass 0 for a column
// whose id is 1 but which stands first. The conditional asks whether a parent was given, so parent
// 0 still yields 1 for the second argument.
WidgetLayoutNode nodeOf(WidgetKind kind, uint64_t id, commands::Rect frame, std::optional<uint64_t> parent = {}) {
  WidgetLayoutNode n = layoutNode(id, parent ? 1 : 0, frame, parent);
  n.widget.kind = kind;
  return n;
}

// Anchor and focus are byte offsets into the text; equal ones mean a bare caret. The frame is
// fixed, and the 200 wide region checked in the first caret test comes from it.
WidgetLayoutNode input(WidgetKind kind, uint64_t id, std::string_view text, uint64_t anchor, uint64_t focus,
                       std::optional<uint64_t> parent = {}) {
  WidgetLayoutNode n = nodeOf(kind, id, {10, 10, 200, 24}, parent);
  n.widget.text = text;
  n.widget.selection = TextSelection{anchor, focus, 0};
  return n;
}

// Each test installs a tree, sets focus if it needs a caret, calls refresh and then reads the
// view's animation list, its regions and the recorded ids. The view lives on between refreshes
// within a test, which is what lets the tests check kept start times and removed entries.
struct Ambient : ::testing::Test {
  Headless h;
  tokens::DesignTokens tokens = tokens::standardTheme();
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface));
    // The tokens that the expected values rest on are pinned here, so the checks do not depend on
    // the theme's own numbers. A test changes a token before calling refresh, which copies the
    // whole set into the view.
    tokens.motionEnabled = 1;
    tokens.durationFastMs = 150;
    tokens.motionCurve = 2;
    tokens.spinnerSegmented = 0;
    tokens.spinnerSegments = 12;
    tokens.spinnerPeriodMs = 1200;
    tokens.spinnerMinAlpha = 0.25f;
    tokens.backingScale = 2;
    tokens.backingScaleValid = 1;
  }
  runtime::view::RuntimeView& v() { return h.rt->views[0]; }
  runtime::render_animation::ViewRenderAnimations& anim() { return v().animations; }
  // A failed ASSERT in a helper returns from the helper alone, so the test body would go on with
  // the old tree after reporting the failure.
  void install(const std::vector<WidgetLayoutNode>& nodes) { ASSERT_TRUE(vwt::copyWidgetLayoutTree(v(), nodes)); }
  // The focused widget and the one showing the focus ring are set separately because the caret
  // depends on both. This also marks the view itself as focused, so a test that wants an unfocused
  // view must clear that flag afterwards.
  void focus(uint64_t id, uint64_t ring) {
    v().focused = true;
    v().widgets.focusedWidgetId = id;
    v().widgets.focusVisibleWidgetId = ring;
  }
  // Tokens and frame time must be in the view before the call, as they are its inputs. The input
  // timestamp is left alone, so a test that needs one sets it itself.
  void refresh(uint64_t now) {
    v().widgets.emitTokens = tokens;
    v().timing.timestampNs = now;
    amb::refreshCanvasWidgetAmbientAnimations(v());
  }
  // The result points into the live list. Look the entry up again after a refresh, since entries
  // may have been removed or rewritten by then. Null means that no animation has this object id.
  const RenderAnimation* entry(uint64_t id) {
    for (const RenderAnimation& a : anim().list) {
      if (a.objectId == id) return &a;
    }
    return nullptr;
  }
  bool hasRegion(uint64_t id) {
    for (const auto& r : anim().regions) {
      if (r.objectId == id) return true;
    }
    return false;
  }
  // Keeps the recorded order, so comparing with a vector literal checks the order of the ids as
  // well as their values.
  std::vector<uint64_t> ambientIds() {
    return std::vector<uint64_t>(anim().ambientAnimationIds.begin(), anim().ambientAnimationIds.end());
  }
};

TEST_F(Ambient, CaretBlinkStartsHalfASecondAfterEachRefresh) {
  install({input(WidgetKind::text_field, 3, "hello", 2, 2)});
  focus(3, 3);
  refresh(kNow);
  // An object id is the widget id times 16 plus a slot for the part, here 3 * 16 + 6 = 54.
  const uint64_t id = 3 * 16 + 6;
  ASSERT_EQ(anim().list.size(), 1u);
  const RenderAnimation& a = anim().list[0];
  EXPECT_EQ(a.objectId, id);
  // The fade begins 500 ms ahead through the start time itself, with the delay left at 0, so the
  // caret is solid for the first half second.
  EXPECT_EQ(a.startNs, kNow + 500 * kMs);
  EXPECT_EQ(a.durationMs, 500u);
  EXPECT_EQ(a.delayMs, 0u);
  EXPECT_TRUE(a.hasOpacityFrom && a.hasOpacityTo);
  EXPECT_EQ(a.opacityFrom, 1.0f);
  EXPECT_EQ(a.opacityTo, 0.0f);
  EXPECT_FALSE(a.hasFrom || a.hasTo || a.rotates());
  EXPECT_EQ(a.easing, 1);
  EXPECT_EQ(a.repeat, 1);
  EXPECT_EQ(a.springMass, 1.0f);
  EXPECT_EQ(a.springStiffness, 220.0f);
  EXPECT_EQ(a.springDamping, 28.0f);
  ASSERT_EQ(anim().regions.size(), 1u);
  EXPECT_EQ(anim().regions[0].objectId, id);
  EXPECT_EQ(anim().regions[0].rect.width, 200);
  EXPECT_EQ(anim().caretAnimationId, id);

  // A refresh 200 ms later re-arms the same entry: the caret stays solid.
  v().timing.inputTimestampNs = kNow + 200 * kMs;
  // The frame time is still kNow while the input time is 200 ms ahead of it. The expected 700 ms
  // is 200 + 500, so the half second counts from the input here.
  refresh(kNow);
  ASSERT_EQ(anim().list.size(), 1u);
  EXPECT_EQ(anim().list[0].startNs, kNow + 700 * kMs);
  EXPECT_EQ(anim().regions.size(), 1u);

  // Two characters selected: the blink and its region go at the next refresh.
  v().widgets.layoutNodes[0].widget.selection = TextSelection{1, 3, 0};
  refresh(kNow + 300 * kMs);
  EXPECT_TRUE(anim().list.empty());
  EXPECT_TRUE(anim().regions.empty());
  EXPECT_EQ(anim().caretAnimationId, 0u);
}

// Search fields and combo boxes use slot 11 and the other text kinds slot 6, so widget 7 gives 123
// or 118. All cases share one view and one widget id: the single entry expected after each refresh
// also proves that moving from 118 to 123 drops the old blink.
TEST_F(Ambient, CaretObjectIdFollowsTheInputKind) {
  const struct {
    WidgetKind kind;
    uint64_t slot;
  } cases[] = {{WidgetKind::text_input, 6},
               {WidgetKind::text_field, 6},
               {WidgetKind::search_field, 11},
               {WidgetKind::combo_box, 11},
               {WidgetKind::text_area, 6}};
  for (const auto& c : cases) {
    install({input(c.kind, 7, "abc", 1, 1)});
    focus(7, 7);
    refresh(kNow);
    EXPECT_EQ(amb::canvasWidgetCaretObjectId(7, c.kind), 7 * 16 + c.slot);
    EXPECT_EQ(anim().caretAnimationId, 7 * 16 + c.slot) << widgetKindName(c.kind);
    ASSERT_EQ(anim().list.size(), 1u) << widgetKindName(c.kind);
    EXPECT_EQ(anim().list[0].objectId, 7 * 16 + c.slot);
  }
}

// The text has five bytes, with é at 1 and 2. Offsets 2 and 1 fall to the same character and count
// as collapsed, and 40 and 90 both end up at the end of the text. Offsets 0 to 3 span "a" and "é",
// a real selection, so nothing blinks.
TEST_F(Ambient, CaretNeedsAFocusedVisibleEnabledInputWithACollapsedSelection) {
  // "é" is two bytes: offsets 1 and 2 lie in the same character.
  const std::string_view text = "aé b";
  const struct {
    const char* what;
    bool viewFocused;
    uint64_t ring;
    uint64_t anchor, focus;
    WidgetKind kind;
    bool disabled, hiddenParent, noSelection;
    bool blinks;
  } cases[] = {
      {"collapsed", true, 2, 3, 3, WidgetKind::text_field, false, false, false, true},
      {"inside one character", true, 2, 2, 1, WidgetKind::text_field, false, false, false, true},
      {"past the end", true, 2, 40, 90, WidgetKind::text_field, false, false, false, true},
      {"two characters", true, 2, 0, 3, WidgetKind::text_field, false, false, false, false},
      {"view not focused", false, 2, 3, 3, WidgetKind::text_field, false, false, false, false},
      {"ring elsewhere", true, 1, 3, 3, WidgetKind::text_field, false, false, false, false},
      {"no ring", true, 0, 3, 3, WidgetKind::text_field, false, false, false, false},
      {"disabled", true, 2, 3, 3, WidgetKind::text_field, true, false, false, false},
      {"hidden ancestor", true, 2, 3, 3, WidgetKind::text_field, false, true, false, false},
      {"no selection", true, 2, 3, 3, WidgetKind::text_field, false, false, true, false},
      {"a button", true, 2, 3, 3, WidgetKind::button, false, false, false, false},
  };
  for (const auto& c : cases) {
    WidgetLayoutNode group = nodeOf(WidgetKind::column, 1, {0, 0, 300, 100});
    group.widget.hidden = c.hiddenParent ? 1 : 0;
    WidgetLayoutNode field = input(c.kind, 2, text, c.anchor, c.focus, 0);
    field.widget.disabled = c.disabled ? 1 : 0;
    if (c.noSelection) field.widget.selection.reset();
    // A new tree each time: the last case's selection does not carry.
    install({});
    install({group, field});
    focus(2, c.ring);
    // Must follow focus(), which sets this flag to true and would undo the unfocused case.
    v().focused = c.viewFocused;
    refresh(kNow);
    // Zero stands for no caret animation; otherwise the id is 2 * 16 + 6 = 38. The candidate query
    // below has to agree with what the refresh did.
    EXPECT_EQ(anim().caretAnimationId, c.blinks ? 2u * 16 + 6 : 0u) << c.what;
    EXPECT_EQ(anim().list.size(), c.blinks ? 1u : 0u) << c.what;
    EXPECT_EQ(amb::canvasWidgetCaretCandidate(v()).has_value(), c.blinks) << c.what;
  }
}

TEST_F(Ambient, FullAnimationListLeavesTheCaretStill) {
  install({input(WidgetKind::text_field, 3, "hi", 0, 0)});
  focus(3, 3);
  RenderAnimation other;
  // Fills the list to capacity with ids far from the widget's own 54. The refresh must not evict
  // any of them, and with no room for the blink it must record neither a caret id nor a region.
  for (uint64_t i = 0; i < runtime::render_animation::kMaxRenderAnimations; ++i) {
    other.objectId = 100'000 + i;
    ASSERT_TRUE(anim().list.push(other));
  }
  refresh(kNow);
  EXPECT_EQ(anim().caretAnimationId, 0u);
  EXPECT_EQ(entry(3 * 16 + 6), nullptr);
  EXPECT_TRUE(anim().regions.empty());
}

TEST_F(Ambient, SkeletonsPulseAndSpinnersTurnKeepingTheirStart) {
  install({nodeOf(WidgetKind::column, 1, {0, 0, 400, 400}), nodeOf(WidgetKind::skeleton, 2, {10, 10, 100, 20}, 0),
           nodeOf(WidgetKind::spinner, 3, {10.2f, 40.3f, 31.1f, 31.1f}, 0)});
  refresh(kNow);
  // A skeleton uses slot 1 and a turning spinner slot 2, giving 33 and 50.
  EXPECT_EQ(ambientIds(), (std::vector<uint64_t>{2 * 16 + 1, 3 * 16 + 2}));
  const RenderAnimation* pulse = entry(2 * 16 + 1);
  ASSERT_NE(pulse, nullptr);
  EXPECT_EQ(pulse->startNs, kNow);
  EXPECT_EQ(pulse->durationMs, 1000u);
  EXPECT_EQ(pulse->opacityFrom, 1.0f);
  EXPECT_EQ(pulse->opacityTo, 0.5f);
  EXPECT_TRUE(pulse->hasOpacityFrom && pulse->hasOpacityTo);
  EXPECT_EQ(pulse->easing, 2);  // the motion curve
  EXPECT_EQ(pulse->repeat, 1);
  const RenderAnimation* turn = entry(3 * 16 + 2);
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->startNs, kNow);
  EXPECT_EQ(turn->durationMs, 1200u);
  EXPECT_TRUE(turn->rotateClockwise);
  EXPECT_FALSE(turn->hasOpacityFrom || turn->hasOpacityTo);
  // Edges on half points at scale 2: 10 to 41.5 and 40.5 to 71.5.
  EXPECT_EQ(turn->rotationCenter.x, 25.75f);
  // The y value is the one that proves the snapping. The unsnapped centre would be 40.3 + 15.55 =
  // 55.85, but edges rounded at scale 2 (80.6 to 81, 142.8 to 143) give 56. For x both ways give
  // 25.75.
  EXPECT_EQ(turn->rotationCenter.y, 56.0f);
  EXPECT_EQ(turn->easing, 0);
  EXPECT_EQ(turn->repeat, 2);
  EXPECT_TRUE(hasRegion(2 * 16 + 1));
  EXPECT_TRUE(hasRegion(3 * 16 + 2));

  // Later refreshes keep both starts.
  refresh(kNow + 700 * kMs);
  // A start reset at each refresh would throw the pulse and the turn back to their beginning every
  // time the display list is rebuilt.
  EXPECT_EQ(entry(2 * 16 + 1)->startNs, kNow);
  EXPECT_EQ(entry(3 * 16 + 2)->startNs, kNow);

  // Hidden at one refresh and shown at the next, the spinner starts again.
  v().widgets.layoutNodes[2].widget.hidden = 1;
  refresh(kNow + 800 * kMs);
  // Hiding removes the entry together with its region and recorded id, so no earlier start is left
  // to reuse when the spinner is shown again.
  EXPECT_EQ(entry(3 * 16 + 2), nullptr);
  EXPECT_FALSE(hasRegion(3 * 16 + 2));
  EXPECT_EQ(ambientIds(), (std::vector<uint64_t>{2 * 16 + 1}));
  v().widgets.layoutNodes[2].widget.hidden = 0;
  refresh(kNow + 900 * kMs);
  ASSERT_NE(entry(3 * 16 + 2), nullptr);
  EXPECT_EQ(entry(3 * 16 + 2)->startNs, kNow + 900 * kMs);
}

TEST_F(Ambient, IneligibleNodesStayStill) {
  WidgetLayoutNode clear = nodeOf(WidgetKind::skeleton, 2, {0, 0, 10, 10});
  clear.widget.opacity = 0;
  WidgetLayoutNode flat = nodeOf(WidgetKind::skeleton, 3, {0, 0, 10, 0});
  WidgetLayoutNode noId = nodeOf(WidgetKind::spinner, 0, {0, 0, 10, 10});
  WidgetLayoutNode nan = nodeOf(WidgetKind::spinner, 4, {0, 0, std::nanf(""), 10});
  WidgetLayoutNode other = nodeOf(WidgetKind::progress, 5, {0, 0, 10, 10});
  // Negative width and height still cover an area, from 0 to 10 on both axes, so this skeleton
  // pulses. It is the one eligible node: the others have zero opacity, zero height, id 0, a NaN
  // width or a kind with no ambient animation.
  WidgetLayoutNode flipped = nodeOf(WidgetKind::skeleton, 6, {10, 10, -10, -10});
  install({clear, flat, noId, nan, other, flipped});
  refresh(kNow);
  EXPECT_EQ(ambientIds(), (std::vector<uint64_t>{6 * 16 + 1}));
  EXPECT_EQ(anim().list.size(), 1u);
}

TEST_F(Ambient, DotsDimOneAfterAnother) {
  tokens.spinnerSegmented = 1;
  install({nodeOf(WidgetKind::spinner, 4, {0, 0, 32, 32})});
  refresh(kNow);
  ASSERT_EQ(anim().list.size(), 12u);
  // The 1200 ms period divided by 12 dots gives the 100 ms step. Dot 0 starts at kNow - 1200 ms
  // and dot 11 at kNow - 100 ms, so every dot is already running at the first refresh. Their ids
  // are 65 to 76.
  for (uint64_t k = 0; k < 12; ++k) {
    const RenderAnimation& a = anim().list[k];
    EXPECT_EQ(a.objectId, 4 * 16 + 1 + k);
    // Started one period ago, each 100 ms after the one before.
    EXPECT_EQ(a.startNs, kNow - 1200 * kMs + k * 100 * kMs);
    EXPECT_EQ(a.durationMs, 1200u);
    EXPECT_EQ(a.opacityFrom, 1.0f);
    EXPECT_EQ(a.opacityTo, 0.25f);
    EXPECT_FALSE(a.rotates());
    EXPECT_EQ(a.easing, 0);
    EXPECT_EQ(a.repeat, 2);
  }
  EXPECT_EQ(anim().regions.size(), 12u);
  // The base stays with the first dot's start.
  refresh(kNow + 5000 * kMs);
  // Dot 5 still starts at kNow - 700 ms although five seconds have passed, so the dots keep their
  // phase.
  EXPECT_EQ(anim().list[5].startNs, kNow - 1200 * kMs + 500 * kMs);
}

// Dots take slots 1 and up, and a widget has 16 ids. With 15 dots, widget 4 ends at 4 * 16 + 15 =
// 79, just below 80, where the ids of widget 5 begin.
TEST_F(Ambient, DotCountIsCutToThreeToFifteen) {
  tokens.spinnerSegmented = 1;
  const struct {
    int32_t token;
    size_t dots;
  } cases[] = {{1, 3}, {-4, 3}, {3, 3}, {9, 9}, {15, 15}, {40, 15}};
  for (const auto& c : cases) {
    tokens.spinnerSegments = c.token;
    install({});
    install({nodeOf(WidgetKind::spinner, 4, {0, 0, 32, 32})});
    refresh(kNow);
    EXPECT_EQ(anim().ambientAnimationIds.size(), c.dots) << c.token;
    EXPECT_EQ(anim().list.size(), c.dots) << c.token;
  }
}

TEST_F(Ambient, AtMostSixtyFourIdsInNodeOrder) {
  // 30 skeletons and three spinners of 12 dots: the third spinner would pass
  // 64 ids and stops the scan, the skeleton after it stays still too.
  tokens.spinnerSegmented = 1;
  std::vector<WidgetLayoutNode> nodes = {nodeOf(WidgetKind::column, 1, {0, 0, 400, 4000})};
  for (uint64_t i = 0; i < 30; ++i) {
    nodes.push_back(nodeOf(WidgetKind::skeleton, 100 + i, {0, float(i) * 20, 100, 10}, 0));
  }
  for (uint64_t i = 0; i < 3; ++i) {
    nodes.push_back(nodeOf(WidgetKind::spinner, 200 + i, {0, 700 + float(i) * 40, 32, 32}, 0));
  }
  nodes.push_back(nodeOf(WidgetKind::skeleton, 300, {0, 900, 100, 10}, 0));
  install(nodes);
  refresh(kNow);
  // 30 + 12 + 12 = 54, and another 12 would make 66. A spinner that does not fit under the limit
  // adds no dots at all, and the last skeleton stays out although its one id would fit.
  EXPECT_EQ(anim().ambientAnimationIds.size(), 54u);
  EXPECT_EQ(anim().list.size(), 54u);
  EXPECT_NE(entry(201 * 16 + 12), nullptr);
  EXPECT_EQ(entry(202 * 16 + 1), nullptr);
  EXPECT_EQ(entry(300 * 16 + 1), nullptr);
  // The region list holds 72 at most; the animations run all the same.
  EXPECT_EQ(anim().regions.size(), 54u);
}

TEST_F(Ambient, ReducedMotionStopsAmbientAnimationsButNotTheCaret) {
  install({nodeOf(WidgetKind::column, 1, {0, 0, 400, 400}), nodeOf(WidgetKind::skeleton, 2, {10, 10, 100, 20}, 0),
           input(WidgetKind::text_area, 3, "x", 1, 1, 0)});
  focus(3, 3);
  // Another writer's entry (a switch thumb) is never touched.
  RenderAnimation thumb;
  // No node with id 9 is installed, so this entry survives because the cleanup goes by the ids
  // recorded for ambient animations, not by which widgets are in the tree.
  thumb.objectId = 9 * 16 + 3;
  ASSERT_TRUE(anim().list.push(thumb));
  refresh(kNow);
  EXPECT_NE(entry(2 * 16 + 1), nullptr);
  // The three are the thumb, the skeleton's pulse and the caret. Turning motion off removes just
  // the pulse, leaving two.
  EXPECT_EQ(anim().list.size(), 3u);

  tokens.motionEnabled = 0;
  refresh(kNow + kMs);
  EXPECT_EQ(entry(2 * 16 + 1), nullptr);
  EXPECT_FALSE(hasRegion(2 * 16 + 1));
  EXPECT_TRUE(anim().ambientAnimationIds.empty());
  EXPECT_NE(entry(3 * 16 + 6), nullptr);
  EXPECT_NE(entry(9 * 16 + 3), nullptr);
  EXPECT_EQ(anim().list.size(), 2u);
}

TEST_F(Ambient, FullListStopsTheScanKeepingWhatWasWritten) {
  tokens.spinnerSegmented = 1;
  install({nodeOf(WidgetKind::column, 1, {0, 0, 400, 400}), nodeOf(WidgetKind::spinner, 2, {0, 0, 32, 32}, 0),
           nodeOf(WidgetKind::skeleton, 3, {0, 40, 100, 10}, 0)});
  RenderAnimation other;
  // Leaves room for five entries, fewer than the 12 dots of the spinner.
  for (uint64_t i = 0; i < runtime::render_animation::kMaxRenderAnimations - 5; ++i) {
    other.objectId = 100'000 + i;
    ASSERT_TRUE(anim().list.push(other));
  }
  refresh(kNow);
  // Unlike the limit of 64 ids, a full list can cut a spinner short: dots 0 to 4 are written as 33
  // to 37 and stay recorded. The scan ends there, so the skeleton after it gets no pulse.
  EXPECT_EQ(ambientIds(), (std::vector<uint64_t>{33, 34, 35, 36, 37}));
  EXPECT_EQ(entry(3 * 16 + 1), nullptr);
}

}  // namespace
