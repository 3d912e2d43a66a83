// Automation acting on canvas widgets as a user's pointer, wheel, keys and
// gestures would: where it aims, what inputs reach the application and in
// which order, and that a click leaves no refresh batch open.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/widget/tokens.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::GpuSurfaceInput;
using vorlin::platform::types::GpuSurfaceInputKind;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::RecordingApp;
namespace awd = vorlin::runtime::automation_widget_dispatch;
namespace ac = vorlin::runtime::automation_commands;

namespace automation_widget_pointer_test {

// tree() lists the nodes in this order, so the widget with id n is nodes[n - 1].
enum : uint64_t {
  kRoot = 1,
  kCheckbox = 2,
  kButton = 3,
  kPanel = 4,
  kPanelButton = 5,
  kSlider = 6,
  kSpacer = 7,
  kSwitch = 8,
  kSmallRadio = 9,
  kScroll = 10,
  kNanButton = 11,
};
// The id carried by the tick of a hold and cancelled at its end; it has to equal the one the
// dispatcher uses.
constexpr uint64_t kHoldTimer = 0xFFFFFFFF2E70601Dull;

// Arguments are kind, id, depth, the parent's index and the frame. kPanelButton sits at depth 2
// under index 3, the panel; the other widgets hang from the root at index 0.
std::vector<WidgetLayoutNode> tree() {
  std::vector<WidgetLayoutNode> nodes = {
      kindNode(WidgetKind::column, kRoot, 0, 0, {0, 0, 300, 200}),
      kindNode(WidgetKind::checkbox, kCheckbox, 1, 0, {10, 10, 200, 30}),
      kindNode(WidgetKind::button, kButton, 1, 0, {10, 50, 80, 30}),
      kindNode(WidgetKind::panel, kPanel, 1, 0, {100, 50, 100, 40}),
      kindNode(WidgetKind::button, kPanelButton, 2, 3, {110, 55, 60, 30}),
      kindNode(WidgetKind::slider, kSlider, 1, 0, {10, 150, 200, 20}),
      kindNode(WidgetKind::spacer, kSpacer, 1, 0, {220, 10, 50, 30}),
      kindNode(WidgetKind::switch_, kSwitch, 1, 0, {220, 50, 70, 30}),
      kindNode(WidgetKind::radio, kSmallRadio, 1, 0, {10, 100, 60, 40}),
      kindNode(WidgetKind::scroll, kScroll, 1, 0, {220, 100, 70, 40}),
      kindNode(WidgetKind::button, kNanButton, 1, 0, {220, 180, 0, 10}),
  };
  // Only the panel is marked, not its button, so a refusal of kPanelButton shows that ancestors
  // are looked at as well.
  nodes[3].widget.hidden = 1;  // a collapsed panel
  nodes[8].widget.size = 1;    // a small radio
  // Comparisons with NaN are false, so a check for a width of 0 or less would let this frame
  // through, and an aim point worked out from it would be NaN.
  nodes[10].frame.width = nodes[10].widget.frame.width = std::numeric_limits<float>::quiet_NaN();
  return nodes;
}

// Calls of the platform slots the tests watch; one test at a time uses them.
struct Slots {
  // Static, as the platform slots are plain functions that do not know the fixture. The values
  // outlive a test, so SetUp resets them.
  static inline std::vector<uint64_t> cancelled;
  static inline int publications = 0;
  static Status cancelTimer(void*, uint64_t id) noexcept {
    cancelled.push_back(id);
    return {};
  }
  static Status publish(void*, const platform::types::WidgetAccessibilityUpdate&) noexcept {
    ++publications;
    return {};
  }
};

// What one input, timer or drop delivered to the application showed.
struct Delivered {
  RuntimeEventKind kind{};
  GpuSurfaceInput input{};
  std::string key, text;
  uint64_t timerId = 0, timerNs = 0;
  size_t paths = 0;
  float dropX = 0, dropY = 0;
  // Taken during the delivery, because the drag performer puts the pressed widget back before it
  // returns.
  uint64_t pressedAtDelivery = 0;
};

struct AutomationPointer : ::testing::Test {
  Headless h;
  RecordingApp recorder;
  std::vector<Delivered> delivered;

  void SetUp() override {
    Slots::cancelled.clear();
    Slots::publications = 0;
    h.services().cancelTimer = &Slots::cancelTimer;
    h.services().updateWidgetAccessibility = &Slots::publish;
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 300, 200}));
    const auto nodes = tree();
    ASSERT_TRUE(runtime::canvas_widget_state::setCanvasWidgetLayout(*h.rt, 1, "canvas", nodes));
    ASSERT_TRUE(runtime::canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(*h.rt, 1, "canvas",
                                                                                      tokens::standardTheme(), {}));
    // Runs inside each dispatch and keeps inputs, timers and drops. Other kinds are passed over,
    // so an empty delivered does not mean that no event came.
    recorder.onEvent = [this](const runtime::RuntimeEvent& e) {
      if (e.kind != RuntimeEventKind::gpu_surface_input && e.kind != RuntimeEventKind::timer &&
          e.kind != RuntimeEventKind::files_dropped) {
        return;
      }
      Delivered d;
      d.kind = e.kind;
      d.input = e.gpuInput;
      d.input.label = {};
      d.key = std::string(e.gpuInput.key);
      d.text = std::string(e.gpuInput.text);
      d.timerId = e.timer.timerId;
      d.timerNs = e.timer.timestampNs;
      d.paths = e.filesDropped.paths.size();
      d.dropX = e.filesDropped.x;
      d.dropY = e.filesDropped.y;
      d.pressedAtDelivery = canvas().widgets.pressedWidgetId;
      delivered.push_back(d);
    };
    // Laying out and emitting above may have published already; counting starts here.
    Slots::publications = 0;
  }
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
  runtime::App app() { return recorder.binding(); }
  std::vector<GpuSurfaceInputKind> inputKinds() const {
    std::vector<GpuSurfaceInputKind> k;
    for (const auto& d : delivered) {
      if (d.kind == RuntimeEventKind::gpu_surface_input) k.push_back(d.input.kind);
    }
    return k;
  }
  // A batch left open shows as a depth above 0, and a batch closed without its work done as a
  // pending refresh or publication, so the four are checked together.
  void expectNoBatchOpen() const {
    const auto& b = h.rt->refreshBatch;
    EXPECT_EQ(b.depth, 0u);
    EXPECT_EQ(b.accessibilityDeferDepth, 0u);
    EXPECT_EQ(b.refreshPending, 0u);
    EXPECT_EQ(b.publicationPending, 0u);
  }
};

using K = GpuSurfaceInputKind;

TEST_F(AutomationPointer, TogglesAreAimedAtTheirIndicatorAndTheRestAtTheirCentre) {
  struct Case {
    const char* what;
    uint64_t id;
    float scale;
    float x, y;
  };
  // At scale 2 edges go to half points: 26.5 stays, 16.75 becomes 17 and 33.25 becomes 33.5, so
  // the centre is 18.25, 25.25. At scale 0 nothing is rounded: (10 + 26.5) / 2 = 18.25. The small
  // radio's square runs from 10 to 27.5, rounded to 28, which gives 19. The switch's track ends at
  // 272.5, rounded to 273, so x is (220 + 273) / 2 = 246.5. The button and the scroll use the
  // middle of the frame.
  const Case cases[] = {
      // 0.55 × 30 = 16.5 (within 16..20) at 16.75; the edges 10, 17, 26.5→27, 33.25→33.
      {"checkbox, scale 1", kCheckbox, 1, 18.5f, 25},
      {"checkbox, scale 2", kCheckbox, 2, 18.25f, 25.25f},
      {"checkbox, no usable scale", kCheckbox, 0, 18.25f, 25},
      // A small step: the square is at most 20 × 0.875 = 17.5 of the 40 high frame.
      {"small radio", kSmallRadio, 1, 19, 120},
      // The track: max(1.75 × 30, 44) = 52.5 wide, 24 high, at the left edge.
      {"switch", kSwitch, 1, 246.5f, 65},
      {"button", kButton, 1, 50, 65},
      {"scroll", kScroll, 1, 255, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Changed in the tokens kept from SetUp's emission without emitting again, so the aim must
    // read the scale when it is asked for.
    canvas().widgets.emitTokens->backingScale = c.scale;
    const auto p = awd::automationWidgetAimPoint(*h.rt, 0, c.id);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->x, c.x);
    EXPECT_FLOAT_EQ(p->y, c.y);
  }
  // Refused: a hidden panel's child, a spacer, a NaN frame, no id, no such
  // widget, no such view.
  for (const uint64_t id : std::vector<uint64_t>{kPanelButton, kSpacer, kNanButton, 0, 99}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(errorOf(awd::automationWidgetAimPoint(*h.rt, 0, id)), ErrorName::InvalidCommand);
  }
  // A view past the views gives the widget's error here, while the dispatchers further down that
  // take a view index answer ViewNotFound.
  EXPECT_EQ(errorOf(awd::automationWidgetAimPoint(*h.rt, 5, kButton)), ErrorName::InvalidCommand);
}

TEST_F(AutomationPointer, PointerInteractiveNeedsAShownEnabledVisibleWidgetThatTakesThePointer) {
  struct Case {
    const char* what;
    WidgetKind kind;
    void (*tweak)(WidgetLayoutNode&);
    bool interactive;
  };
  // Some kinds take the pointer by themselves, others only once an action, window dragging or
  // hover detail is set. Being disabled, hidden or zero wide rules out even a button.
  const Case cases[] = {
      {"button", WidgetKind::button, nullptr, true},
      {"text", WidgetKind::text, nullptr, true},
      {"terminal", WidgetKind::terminal, nullptr, true},
      {"spacer", WidgetKind::spacer, nullptr, false},
      {"image", WidgetKind::image, nullptr, false},
      {"data row", WidgetKind::data_row, nullptr, false},
      {"image with a press action", WidgetKind::image, [](WidgetLayoutNode& n) { n.widget.actions.press = 1; }, true},
      {"row with a toggle action", WidgetKind::row, [](WidgetLayoutNode& n) { n.widget.actions.toggle = 1; }, true},
      {"row dragging its window", WidgetKind::row, [](WidgetLayoutNode& n) { n.widget.windowDrag = 1; }, true},
      {"chart", WidgetKind::chart, nullptr, false},
      {"chart detailing points", WidgetKind::chart, [](WidgetLayoutNode& n) { n.widget.chartHoverDetail = 1; }, true},
      {"disabled button", WidgetKind::button, [](WidgetLayoutNode& n) { n.widget.disabled = 1; }, false},
      {"hidden button", WidgetKind::button, [](WidgetLayoutNode& n) { n.widget.hidden = 1; }, false},
      {"zero-width button", WidgetKind::button, [](WidgetLayoutNode& n) { n.frame.width = 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WidgetLayoutNode> nodes = {kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 300, 200}),
                                           kindNode(c.kind, 2, 1, 0, {10, 10, 80, 30})};
    if (c.tweak != nullptr) c.tweak(nodes[1]);
    // Replaces the view's nodes, so each case starts from a fresh column and one subject.
    plantLayout(canvas(), nodes);
    // The second argument is a node index, not an id: 1 is the subject, whose id is 2. Index 7,
    // past the two nodes, is answered with false.
    EXPECT_EQ(awd::automationWidgetPointerInteractive(canvas(), 1), c.interactive);
  }
  EXPECT_FALSE(awd::automationWidgetPointerInteractive(canvas(), 7));
}

TEST_F(AutomationPointer, AClickIsOnePressAndReleaseWithOneTimeAndOneRefresh) {
  const uint64_t revision = canvas().displayList.revision;
  ASSERT_TRUE(awd::dispatchAutomationWidgetClick(*h.rt, app(), {"canvas", kCheckbox}));
  ASSERT_EQ(inputKinds(), (std::vector{K::pointer_down, K::pointer_up}));
  for (const Delivered& d : delivered) {
    // x 18.5 is the middle of the checkbox's box; the centre of its 200 wide frame would be 110.
    EXPECT_FLOAT_EQ(d.input.x, 18.5f);
    EXPECT_FLOAT_EQ(d.input.y, 25);
    EXPECT_EQ(d.input.button, 0u);
    EXPECT_EQ(d.input.timestampNs, delivered[0].input.timestampNs);
  }
  EXPECT_NE(delivered[0].input.timestampNs, 0u);
  EXPECT_EQ(canvas().displayList.revision, revision + 1) << "refreshed once, at the batch's end";
  // A batch may end with nothing to publish, so 0 passes as well; 2 would mean that the inputs
  // were published one by one.
  EXPECT_LE(Slots::publications, 1);
  expectNoBatchOpen();

  // The same two inputs sent bare refresh twice: the batch is what merges them.
  delivered.clear();
  const uint64_t before = canvas().displayList.revision;
  PlatformEvent e;
  e.kind = PlatformEventKind::gpu_surface_input;
  e.gpuInput.windowId = 1;
  e.gpuInput.label = "canvas";
  e.gpuInput.x = 50;
  e.gpuInput.y = 65;
  for (const auto kind : {K::pointer_down, K::pointer_up}) {
    e.gpuInput.kind = kind;
    ASSERT_TRUE(runtime::flow::dispatchPlatformEvent(*h.rt, app(), e));
  }
  const uint64_t bare = canvas().displayList.revision - before;
  delivered.clear();
  const uint64_t clickBefore = canvas().displayList.revision;
  ASSERT_TRUE(awd::dispatchAutomationWidgetClick(*h.rt, app(), {"canvas", kSwitch}));
  EXPECT_EQ(canvas().displayList.revision - clickBefore, 1u);
  EXPECT_GT(bare, 1u);
}

TEST_F(AutomationPointer, ARefusedClickSendsNothing) {
  struct Case {
    const char* what;
    ac::AutomationWidgetTarget target;
    ErrorName error;
  };
  // An empty label has an error of its own, apart from a label that names no view.
  const Case cases[] = {
      {"inside a collapsed panel", {"canvas", kPanelButton}, ErrorName::InvalidCommand},
      {"a spacer", {"canvas", kSpacer}, ErrorName::InvalidCommand},
      {"no such widget", {"canvas", 99}, ErrorName::InvalidCommand},
      {"no such view", {"nowhere", kButton}, ErrorName::ViewNotFound},
      {"no label", {"", kButton}, ErrorName::InvalidViewOptions},
  };
  using Dispatcher = Status (*)(runtime::Runtime&, const runtime::App&, const ac::AutomationWidgetTarget&) noexcept;
  for (const Dispatcher d : {&awd::dispatchAutomationWidgetClick, &awd::dispatchAutomationWidgetHold,
                             &awd::dispatchAutomationWidgetContextPress}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(errorOf(d(*h.rt, app(), c.target)), c.error);
    }
  }
  EXPECT_TRUE(recorder.seen.empty());
  // A hold refused for its target ends before the step that cancels the timer.
  EXPECT_TRUE(Slots::cancelled.empty());
  expectNoBatchOpen();
}

TEST_F(AutomationPointer, AClickWhoseCloseFailsLeavesNoBatchOpen) {
  // The platform refuses the frame the click's refresh asks for at the
  // batch's close.
  canvas().surface.frameRequested = false;
  auto* const request = h.services().requestGpuSurfaceFrame;
  // Reached only when a frame is asked for, which is why frameRequested is cleared above: with a
  // frame already asked for, the close might not ask again and would then succeed.
  h.services().requestGpuSurfaceFrame = [](void*, uint64_t, std::string_view) noexcept -> Status {
    return fail(ErrorName::InvalidOperand);
  };
  EXPECT_EQ(errorOf(awd::dispatchAutomationWidgetClick(*h.rt, app(), {"canvas", kCheckbox})),
            ErrorName::InvalidOperand);
  // Both inputs were delivered, so the failure comes from closing the batch and not from the click
  // itself.
  EXPECT_EQ(inputKinds(), (std::vector{K::pointer_down, K::pointer_up}));
  expectNoBatchOpen();
  // Inside an outer batch the click's close leaves that batch as it was.
  h.services().requestGpuSurfaceFrame = request;
  // The click opens its own batch inside this one: the depth goes from 1 to 2 and back to 1, and
  // this batch still needs its own end below.
  runtime::canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  ASSERT_TRUE(awd::dispatchAutomationWidgetClick(*h.rt, app(), {"canvas", kButton}));
  EXPECT_EQ(h.rt->refreshBatch.depth, 1u);
  EXPECT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 1u);
  ASSERT_TRUE(runtime::canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  expectNoBatchOpen();
}

TEST_F(AutomationPointer, AHoldIsPressTickReleaseThenTheTimerIsCancelled) {
  ASSERT_TRUE(awd::dispatchAutomationWidgetHold(*h.rt, app(), {"canvas", kButton}));
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].input.kind, K::pointer_down);
  EXPECT_EQ(delivered[1].kind, RuntimeEventKind::timer);
  EXPECT_EQ(delivered[1].timerId, kHoldTimer);
  // The tick and the release carry the press's time: the hold is made by the timer event, not by
  // waiting.
  EXPECT_EQ(delivered[1].timerNs, delivered[0].input.timestampNs);
  EXPECT_EQ(delivered[2].input.kind, K::pointer_up);
  EXPECT_EQ(delivered[2].input.timestampNs, delivered[0].input.timestampNs);
  EXPECT_FLOAT_EQ(delivered[2].input.x, 50);
  EXPECT_EQ(Slots::cancelled, std::vector<uint64_t>{kHoldTimer});

  // A failing tick ends the hold without a release, but the timer still goes.
  delivered.clear();
  Slots::cancelled.clear();
  // Makes an application's error come back from the dispatch; failOn limits it to the timer, so
  // the press before it still succeeds.
  h.rt->stopOnDispatchError = true;
  recorder.failWith = ErrorName::InvalidOperand;
  recorder.failOn = RuntimeEventKind::timer;
  EXPECT_EQ(errorOf(awd::dispatchAutomationWidgetHold(*h.rt, app(), {"canvas", kButton})), ErrorName::InvalidOperand);
  EXPECT_EQ(inputKinds(), std::vector{K::pointer_down});
  EXPECT_EQ(Slots::cancelled, std::vector<uint64_t>{kHoldTimer});

  // A platform without the slot is not asked.
  recorder.failWith = ErrorName::Success;
  // The last step of a hold would otherwise call through a null pointer.
  h.services().cancelTimer = nullptr;
  ASSERT_TRUE(awd::dispatchAutomationWidgetHold(*h.rt, app(), {"canvas", kButton}));
}

TEST_F(AutomationPointer, AContextPressUsesTheSecondaryButton) {
  ASSERT_TRUE(awd::dispatchAutomationWidgetContextPress(*h.rt, app(), {"canvas", kButton}));
  ASSERT_EQ(inputKinds(), (std::vector{K::pointer_down, K::pointer_up}));
  // Button 1 is the secondary one; a plain click sends 0.
  for (const Delivered& d : delivered) EXPECT_EQ(d.input.button, 1u);
}

TEST_F(AutomationPointer, ADragPressesDragsOnceAndReleasesAtTheFractions) {
  // The fractions are start x, end x, start y and end y within the frame. The slider's frame is
  // 10, 150, 200, 20, so x goes from 10 + 0.2 * 200 = 50 to 10 + 0.8 * 200 = 170 and y stays at
  // 150 + 0.5 * 20 = 160.
  ASSERT_TRUE(awd::dispatchAutomationWidgetPointerDrag(*h.rt, app(), {"canvas", kSlider, 0.2f, 0.8f, 0.5f, 0.5f}));
  ASSERT_EQ(inputKinds(), (std::vector{K::pointer_down, K::pointer_drag, K::pointer_up}));
  // The single drag event already stands at the end point, so the release repeats its position.
  const float xs[] = {50, 170, 170};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(delivered[i].input.x, xs[i]);
    EXPECT_FLOAT_EQ(delivered[i].input.y, 160);
  }
  EXPECT_FLOAT_EQ(delivered[1].input.deltaX, 120);
  EXPECT_FLOAT_EQ(delivered[1].input.deltaY, 0);
  delivered.clear();
  const float huge = std::numeric_limits<float>::max();
  // The largest float times the width of 200 overflows to infinity, so finite fractions alone are
  // not enough: the computed points have to be finite too.
  EXPECT_EQ(errorOf(awd::dispatchAutomationWidgetPointerDrag(*h.rt, app(), {"canvas", kSlider, -huge, huge, 0, 0})),
            ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dispatchAutomationWidgetPointerDrag(*h.rt, app(), {"canvas", kSpacer, 0, 1, 0, 0})),
            ErrorName::InvalidCommand);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(AutomationPointer, TheWheelTurnsOnceAtTheCentreOrNamesWhyNot) {
  // The numbers after the id are the vertical turn and then the horizontal one.
  ASSERT_TRUE(awd::dispatchAutomationWidgetWheel(*h.rt, app(), {"canvas", kScroll, 30, -5}));
  ASSERT_EQ(inputKinds(), std::vector{K::wheel});
  EXPECT_FLOAT_EQ(delivered[0].input.x, 255);
  EXPECT_FLOAT_EQ(delivered[0].input.y, 120);
  EXPECT_FLOAT_EQ(delivered[0].input.deltaY, 30);
  EXPECT_FLOAT_EQ(delivered[0].input.deltaX, -5);
  delivered.clear();
  struct Case {
    uint64_t id;
    ErrorName error;
  };
  // The errors keep the causes apart: an id not in the tree, a widget that is there but takes no
  // pointer or sits in a hidden panel, and a frame without a usable area. The NaN button has to
  // get the last one, not the error for widgets that take no pointer.
  const Case cases[] = {
      {0, ErrorName::WheelTargetUnknown},
      {99, ErrorName::WheelTargetUnknown},
      {kSpacer, ErrorName::WheelTargetNotInteractive},
      {kPanelButton, ErrorName::WheelTargetNotInteractive},
      {kNanButton, ErrorName::WheelTargetHasEmptyBounds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(errorOf(awd::dispatchAutomationWidgetWheel(*h.rt, app(), {"canvas", c.id, 1, 0})), c.error);
  }
  EXPECT_TRUE(delivered.empty());
}

TEST_F(AutomationPointer, EachKeyIsOneKeyDownToTheFocusedView) {
  ac::AutomationWidgetKey key{"canvas", "a", "A", true, false, false, true, true};
  ASSERT_TRUE(awd::dispatchAutomationWidgetKeyInput(*h.rt, app(), key));
  key.key = "b";
  key.text = "";
  // The modifiers set above are cleared, so a mask of 0 on the second key shows that none is
  // carried over from the first.
  key.shift = key.primary = key.command = false;
  ASSERT_TRUE(awd::dispatchAutomationWidgetKeyInput(*h.rt, app(), key));
  ASSERT_EQ(inputKinds(), (std::vector{K::key_down, K::key_down}));
  // Nothing in the test focuses the view, so the key dispatch itself has done it.
  EXPECT_TRUE(canvas().focused);
  EXPECT_EQ(delivered[0].key, "a");
  EXPECT_EQ(delivered[0].text, "A");
  EXPECT_EQ(delivered[0].input.modifiers.mask(), 0x13u) << "primary, command and shift";
  EXPECT_EQ(delivered[1].key, "b");
  EXPECT_EQ(delivered[1].input.modifiers.mask(), 0u);
  EXPECT_EQ(errorOf(awd::dispatchAutomationWidgetKeyInput(*h.rt, app(), {"gone", "a"})), ErrorName::ViewNotFound);
}

TEST_F(AutomationPointer, APinchIsBeginChangeEndAtOnePoint) {
  struct Case {
    const char* what;
    ac::AutomationWidgetPinch pinch;
    float x, y, magnification;
  };
  // The last field says whether the point counts. Without it 0, 0 is ignored and the centre of the
  // 300 by 200 view is used. The magnification is the scale less 1, so 1.5 gives 0.5 and 1 gives
  // 0.
  const Case cases[] = {
      {"scale 1 at the view's centre", {"canvas", 1, 0, 0, false}, 150, 100, 0},
      {"scale 1.5 at a point", {"canvas", 1.5f, 20, 30, true}, 20, 30, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delivered.clear();
    ASSERT_TRUE(awd::dispatchAutomationWidgetPinch(*h.rt, app(), c.pinch));
    ASSERT_EQ(inputKinds(), (std::vector{K::pinch_begin, K::pinch_change, K::pinch_end}));
    const float magnifications[] = {0, c.magnification, 0};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(delivered[i].input.x, c.x);
      EXPECT_FLOAT_EQ(delivered[i].input.y, c.y);
      EXPECT_FLOAT_EQ(delivered[i].input.magnification, magnifications[i]);
    }
  }
  delivered.clear();
  // NaN is neither above nor below a limit, so a check of the form scale < minimum would let it
  // pass.
  for (const float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(errorOf(awd::dispatchAutomationWidgetPinch(*h.rt, app(), {"canvas", scale})),
              ErrorName::PinchScaleBelowWireMinimum);
  }
  EXPECT_TRUE(delivered.empty());
}

// Each path is followed by a space, so the text also ends in one; this must not count as one more,
// empty path.
std::string pathList(size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += "/tmp/f" + std::to_string(i) + " ";
  return s;
}

TEST_F(AutomationPointer, ADropCarriesUpTo4097PathsToTheWidgetsCentre) {
  const std::string most = pathList(4097), tooMany = pathList(4098);
  // Too many paths refuse the whole drop; it is not cut down to the limit.
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetFileDrop(*h.rt, app(), 0, kButton, tooMany)),
            ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetFileDrop(*h.rt, app(), 0, kButton, "  ")),
            ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetFileDrop(*h.rt, app(), 0, kSpacer, "/a")),
            ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetFileDrop(*h.rt, app(), 0, kNanButton, "/a")),
            ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetFileDrop(*h.rt, app(), 4, kButton, "/a")),
            ErrorName::ViewNotFound);
  EXPECT_TRUE(delivered.empty());
  ASSERT_TRUE(awd::dispatchAutomationCanvasWidgetFileDrop(*h.rt, app(), 0, kButton, most));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].kind, RuntimeEventKind::files_dropped);
  EXPECT_EQ(delivered[0].paths, 4097u);
  EXPECT_FLOAT_EQ(delivered[0].dropX, 50);
  EXPECT_FLOAT_EQ(delivered[0].dropY, 65);
}

TEST_F(AutomationPointer, TheDragPerformerDragsThePressedWidgetByTheDelta) {
  struct Case {
    std::string_view argument;
    float dx, dy;
  };
  // No argument means 16 each way. From the slider's centre, 110, 160, that ends at 126, 176; the
  // second case, with spaces around its numbers, ends at 106, 162.5.
  for (const Case& c : {Case{"", 16, 16}, Case{" -4 2.5 ", -4, 2.5f}}) {
    SCOPED_TRACE(c.argument);
    delivered.clear();
    ASSERT_TRUE(awd::dispatchAutomationCanvasWidgetDrag(*h.rt, app(), 0, kSlider, c.argument));
    ASSERT_EQ(inputKinds(), std::vector{K::pointer_drag});
    const Delivered& d = delivered[0];
    EXPECT_FLOAT_EQ(d.input.x, 110 + c.dx);
    EXPECT_FLOAT_EQ(d.input.y, 160 + c.dy);
    EXPECT_FLOAT_EQ(d.input.deltaX, c.dx);
    EXPECT_FLOAT_EQ(d.input.deltaY, c.dy);
    EXPECT_EQ(d.input.timestampNs, 0u);
    // No pointer_down is sent, so the performer has to set the pressed widget itself for the
    // length of the delivery, and then take it back.
    EXPECT_EQ(d.pressedAtDelivery, kSlider);
    EXPECT_EQ(canvas().widgets.pressedWidgetId, 0u) << "no press left behind";
  }
  delivered.clear();
  // Too few numbers, too many, no numbers, and numbers that parse but are not finite.
  for (const std::string_view bad : {"1", "1 2 3", "a b", "nan 1", "1 inf"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetDrag(*h.rt, app(), 0, kSlider, bad)),
              ErrorName::InvalidCommand);
  }
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetDrag(*h.rt, app(), 0, kPanelButton, "")),
            ErrorName::InvalidCommand);
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetDrag(*h.rt, app(), 3, kSlider, "")), ErrorName::ViewNotFound);
  EXPECT_TRUE(delivered.empty());

  // A failed drag puts the earlier pressed widget back.
  canvas().widgets.pressedWidgetId = kButton;
  h.rt->stopOnDispatchError = true;
  recorder.failWith = ErrorName::InvalidOperand;
  recorder.failOn = RuntimeEventKind::gpu_surface_input;
  EXPECT_EQ(errorOf(awd::dispatchAutomationCanvasWidgetDrag(*h.rt, app(), 0, kSlider, "")), ErrorName::InvalidOperand);
  EXPECT_EQ(canvas().widgets.pressedWidgetId, kButton);
}

}  // namespace automation_widget_pointer_test
