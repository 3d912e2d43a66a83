// One surface input through the dispatch: the events it hands the app and
// their order, the view focus it moves, hostile inputs, and the refresh
// batch and deferral counters on every exit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::GpuSurfaceInput;
using vorlin::platform::types::GpuSurfaceInputKind;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::RecordingApp;
namespace gse = vorlin::runtime::gpu_surface_events;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;

namespace {

constexpr uint64_t kField = 7;

WidgetLayoutNode nodeOf(WidgetKind kind, uint64_t id, uint64_t depth, bool hasParent, vorlin::Rect frame) {
  WidgetLayoutNode n;
  n.widget.kind = kind;
  n.widget.id = id;
  n.widget.frame = frame;
  n.depth = depth;
  // The parent is an index into the node list, not a widget id. Index 0 is the root, so this
  // helper builds only trees whose other nodes hang directly under it.
  n.parent = 0;
  n.hasParent = hasParent ? 1 : 0;
  n.frame = frame;
  return n;
}

// Refuses each accessibility update, which lets a test make the closing of a refresh batch fail
// after the events have gone out.
Status failingAccessibility(void*, const platform::types::WidgetAccessibilityUpdate&) noexcept {
  return fail(ErrorName::InvalidOperand);
}

// Two surfaces share window 1. Only "canvas" gets a widget tree: a column over its full 100 by 100
// with a text field across the top 20. Nothing is focused at the start, so a test that needs a
// focused field calls focusField.
struct Dispatch : testing::Test {
  Headless h;
  RecordingApp app;
  size_t canvas = 0;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 100, 100}));
    ASSERT_TRUE(h.view(1, "other", ViewKind::gpu_surface, std::nullopt, {0, 0, 100, 100}));
    // The two views were added last, so "canvas" is second from the end and canvas + 1 is "other".
    // The focus test relies on that neighbour.
    canvas = h.rt->views.size() - 2;
    install({nodeOf(WidgetKind::column, 1, 0, false, {0, 0, 100, 100}),
             nodeOf(WidgetKind::text_input, kField, 1, true, {0, 0, 100, 20})});
  }
  runtime::view::RuntimeView& view() { return h.rt->views[canvas]; }
  void install(const std::vector<WidgetLayoutNode>& nodes) {
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(view(), nodes));
  }
  Status dispatch(const GpuSurfaceInput& in) { return gse::dispatchGpuSurfaceInput(*h.rt, app.binding(), in); }
  std::vector<RuntimeEventKind> kinds() const {
    std::vector<RuntimeEventKind> k;
    for (const auto& s : app.seen) k.push_back(s.kind);
    return k;
  }
  // A dispatch must leave both counters as it found them, whether it succeeds or fails: 0 on its
  // own, 1 inside a batch that the caller holds open.
  void expectCountersAt(uint32_t depth) const {
    EXPECT_EQ(h.rt->refreshBatch.depth, depth);
    EXPECT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, depth);
  }
  // Writes the focus state directly, with no input dispatched, so app.seen gets no events from it.
  void focusField() {
    view().focused = true;
    view().widgets.focusedWidgetId = view().widgets.focusVisibleWidgetId = kField;
  }
};

GpuSurfaceInput inputOf(GpuSurfaceInputKind kind, std::string_view label = "canvas") {
  GpuSurfaceInput in;
  in.windowId = 1;
  in.label = label;
  in.kind = kind;
  return in;
}

using K = RuntimeEventKind;

TEST_F(Dispatch, KeysAndTextReachTheFocusedFieldInOrderWithTheInputLast) {
  struct Case {
    const char* name;
    GpuSurfaceInputKind kind;
    std::string_view key, text;
    bool command;
    std::vector<RuntimeEventKind> events;
    std::vector<uint8_t> phases;  // of the keyboard events, in order
  };
  // Phase 0 is the key going down, 1 the key coming up and 2 the text edit. A typed "a" therefore
  // gives two keyboard events, 0 then 2. With the command modifier the same key gives only phase
  // 0, as a shortcut must not also type its letter. An insert without text gives no keyboard
  // event, and the raw input closes each list.
  const Case cases[] = {
      {"typed key",
       GpuSurfaceInputKind::key_down,
       "a",
       "a",
       false,
       {K::canvas_widget_keyboard, K::canvas_widget_keyboard, K::gpu_surface_input},
       {0, 2}},
      {"shortcut key",
       GpuSurfaceInputKind::key_down,
       "a",
       "a",
       true,
       {K::canvas_widget_keyboard, K::gpu_surface_input},
       {0}},
      {"key up", GpuSurfaceInputKind::key_up, "a", "", false, {K::canvas_widget_keyboard, K::gpu_surface_input}, {1}},
      {"text insert",
       GpuSurfaceInputKind::text_insert,
       "",
       "xy",
       false,
       {K::canvas_widget_keyboard, K::gpu_surface_input},
       {2}},
      {"empty text insert", GpuSurfaceInputKind::text_insert, "", "", false, {K::gpu_surface_input}, {}},
      {"pinch", GpuSurfaceInputKind::pinch_change, "", "", false, {K::gpu_surface_input}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.seen.clear();
    // Focus is set again for each case, so no case depends on what the previous one did to it.
    focusField();
    GpuSurfaceInput in = inputOf(c.kind);
    in.key = c.key;
    in.text = c.text;
    in.modifiers.command = in.modifiers.primary = c.command;
    ASSERT_TRUE(dispatch(in));
    EXPECT_EQ(kinds(), c.events);
    std::vector<uint8_t> phases;
    for (const auto& s : app.seen) {
      if (s.kind != K::canvas_widget_keyboard) continue;
      phases.push_back(s.keyboard.phase);
      EXPECT_EQ(s.keyboard.widgetId, kField);
      EXPECT_EQ(s.keyboardLabel, "canvas");
      // The text is compared only on the edit phase; the table says nothing about it for plain key
      // events.
      if (s.keyboard.phase == 2) {
        EXPECT_EQ(s.editText, c.text);
      }
    }
    EXPECT_EQ(phases, c.phases);
    expectCountersAt(0);
  }
}

TEST_F(Dispatch, AKeyDownFocusesItsViewAndTheMainLabelSetsTheWindowsFlag) {
  struct Case {
    std::string_view label;
    GpuSurfaceInputKind kind;
    bool canvasFocused, otherFocused, mainFlag;
  };
  // The rows run in order on one fixture and each starts from the focus the last one left. The key
  // up and the text insert for "other" expect the canvas to stay focused because the pointer press
  // before them put it there, so reordering rows changes what is right.
  const Case cases[] = {
      {"other", GpuSurfaceInputKind::key_down, false, true, false},
      {"main", GpuSurfaceInputKind::key_down, false, false, true},
      {"canvas", GpuSurfaceInputKind::pointer_down, true, false, false},
      // Neither a key up nor a text insert moves the focus.
      {"other", GpuSurfaceInputKind::key_up, true, false, false},
      {"other", GpuSurfaceInputKind::text_insert, true, false, false},
      // Only the low four bits name the kind: key down.
      {"other", static_cast<GpuSurfaceInputKind>(0x36), false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::to_string(static_cast<int>(c.kind)));
    h.rt->frameNeeded = false;
    ASSERT_TRUE(dispatch(inputOf(c.kind, c.label)));
    EXPECT_EQ(view().focused, c.canvasFocused);
    EXPECT_EQ(h.rt->views[canvas + 1].focused, c.otherFocused);
    EXPECT_EQ(h.rt->windows[0].mainWebViewFocused, c.mainFlag);
    expectCountersAt(0);
  }
}

TEST_F(Dispatch, APressFocusesWhatTakesFocusAndEmptySpaceClearsIt) {
  focusField();
  GpuSurfaceInput in = inputOf(GpuSurfaceInputKind::pointer_down);
  in.x = in.y = 90;  // below the field: the column takes no focus
  ASSERT_TRUE(dispatch(in));
  // Both ids have to go. If only the focused id were cleared, the field would still count as
  // visibly focused.
  EXPECT_EQ(view().widgets.focusedWidgetId, 0u);
  EXPECT_EQ(view().widgets.focusVisibleWidgetId, 0u);
  // The field held the focus when the press came, yet no keyboard event is sent for losing it.
  EXPECT_EQ(kinds(), (std::vector{K::canvas_widget_pointer, K::gpu_surface_input}));
  EXPECT_EQ(app.seen[0].label, "canvas");
}

TEST_F(Dispatch, HostileInputsAreDroppedOrNamedAndLeaveTheCountersBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Long enough to be refused by name, unlike "nope", which is merely unknown.
  const std::string longLabel(65, 'l');
  struct Case {
    const char* name;
    GpuSurfaceInput input;
    ErrorName error;  // Success: delivered
    std::vector<RuntimeEventKind> events;
  };
  GpuSurfaceInput nanDown = inputOf(GpuSurfaceInputKind::pointer_down);
  nanDown.x = nan;
  nanDown.y = -nan;
  GpuSurfaceInput pinchLong = inputOf(GpuSurfaceInputKind::pinch_begin, longLabel);
  pinchLong.magnification = nan;
  GpuSurfaceInput noWindow = inputOf(GpuSurfaceInputKind::pointer_down);
  noWindow.windowId = 99;
  // An unknown label, an empty one or an unknown window is no error: the app still gets the raw
  // input, only without widget events. An overlong label fails before anything is delivered, so
  // its event list is empty. The NaN press takes the normal path and still produces its pointer
  // event.
  const Case cases[] = {
      {"NaN point", nanDown, ErrorName::Success, {K::canvas_widget_pointer, K::gpu_surface_input}},
      {"unknown view", inputOf(GpuSurfaceInputKind::key_down, "nope"), ErrorName::Success, {K::gpu_surface_input}},
      {"empty label", inputOf(GpuSurfaceInputKind::pointer_down, ""), ErrorName::Success, {K::gpu_surface_input}},
      {"unknown window", noWindow, ErrorName::Success, {K::gpu_surface_input}},
      {"long label, pointer", inputOf(GpuSurfaceInputKind::pointer_move, longLabel), ErrorName::ViewLabelTooLarge, {}},
      {"long label, key", inputOf(GpuSurfaceInputKind::key_down, longLabel), ErrorName::ViewLabelTooLarge, {}},
      // Routing and keys leave a pinch alone: forwarded.
      {"long label, pinch", pinchLong, ErrorName::Success, {K::gpu_surface_input}},
  };
  // The counters are checked after each case on the same runtime, so a level leaked by one hostile
  // input shows up at that input's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.seen.clear();
    const Status s = dispatch(c.input);
    EXPECT_EQ(errorOf(s), c.error);
    EXPECT_EQ(kinds(), c.events);
    expectCountersAt(0);
  }
}

TEST_F(Dispatch, TheSecondaryButtonsPointerInputIsForwardedAloneOutsideABatch) {
  GpuSurfaceInput in = inputOf(GpuSurfaceInputKind::pointer_down);
  // Button 1 is the secondary one. The same press with the primary button would send
  // canvas_widget_pointer first and could move the focus; here the field keeps it.
  in.button = 1;
  focusField();
  ASSERT_TRUE(dispatch(in));
  EXPECT_EQ(kinds(), (std::vector{K::gpu_surface_input}));
  EXPECT_EQ(view().widgets.focusedWidgetId, kField);
}

TEST_F(Dispatch, TimestampsMoveTheInputClockAndZeroLeavesIt) {
  // A pinch sends no widget events, which leaves the timestamp as the one thing this test looks
  // at.
  GpuSurfaceInput in = inputOf(GpuSurfaceInputKind::pinch_begin);
  in.timestampNs = 5'000;
  ASSERT_TRUE(dispatch(in));
  EXPECT_EQ(view().timing.inputTimestampNs, 5'000u);
  // A timestamp of 0 means no time was given, so the clock keeps 5'000 and does not jump back.
  in.timestampNs = 0;
  ASSERT_TRUE(dispatch(in));
  EXPECT_EQ(view().timing.inputTimestampNs, 5'000u);
}

TEST_F(Dispatch, AFailingDeliveryClosesOnlyItsOwnLevelsOfAnOpenBatch) {
  // Without this flag the app's error would not end the dispatch, and the raw input would still
  // follow the pointer event.
  h.rt->stopOnDispatchError = true;
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = K::canvas_widget_pointer;
  // The first pass runs with no batch open and expects 0 afterwards. The second opens one first
  // and expects 1, which catches an error path that resets the counters to 0 instead of undoing
  // its own levels.
  for (const uint32_t outer : {0u, 1u}) {
    SCOPED_TRACE(outer);
    if (outer != 0) runtime::canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
    app.seen.clear();
    EXPECT_EQ(errorOf(dispatch(inputOf(GpuSurfaceInputKind::pointer_move))), ErrorName::InvalidOperand);
    EXPECT_EQ(kinds(), (std::vector{K::canvas_widget_pointer}));
    expectCountersAt(outer);
  }
  // Closes the batch opened in the second pass, which the failed dispatch had to leave open.
  ASSERT_TRUE(runtime::canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
}

TEST_F(Dispatch, AFailingCloseReturnsItsErrorAndForcesTheBatchClosed) {
  h.services().updateWidgetAccessibility = &failingAccessibility;
  // A press that moves focus marks the view for a refresh and a publication
  // at the batch's end, which the platform refuses.
  focusField();
  GpuSurfaceInput in = inputOf(GpuSurfaceInputKind::pointer_down);
  in.x = in.y = 90;
  EXPECT_EQ(errorOf(dispatch(in)), ErrorName::InvalidOperand);
  // Both events are there although the dispatch failed, because the error arises only when the
  // batch closes, after the last delivery.
  EXPECT_EQ(kinds(), (std::vector{K::canvas_widget_pointer, K::gpu_surface_input}));
  expectCountersAt(0);
  // The pending marks are cleared along with the depth. Left set, they would carry this failed
  // work into the next batch.
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, 0u);
  EXPECT_EQ(h.rt->refreshBatch.publicationPending, 0u);
}

TEST_F(Dispatch, SliderChangesComeInOrderAndGoneOrOtherIdsAreDropped) {
  install({nodeOf(WidgetKind::column, 1, 0, false, {0, 0, 100, 100}),
           nodeOf(WidgetKind::slider, 2, 1, true, {0, 0, 100, 20}),
           nodeOf(WidgetKind::slider, 3, 1, true, {0, 20, 100, 20}),
           nodeOf(WidgetKind::button, 4, 1, true, {0, 40, 100, 20})});
  // Index 1 is the slider with id 2 and index 2 the one with id 3; the events must report these
  // values from the tree.
  view().widgets.layoutNodes[1].widget.value = 0.25f;
  view().widgets.layoutNodes[2].widget.value = 0.75f;
  // Slider 3 is queued before slider 2 to show that events follow the queue and not the tree. Id 4
  // is a button and 99 is not in the tree, so neither gives an event.
  for (const uint64_t id : {3u, 4u, 99u, 2u}) ASSERT_TRUE(view().widgets.pendingChangeIds.push(id));
  // Any input would carry the queued changes out. With no widget focused, this key up adds no
  // keyboard event of its own.
  ASSERT_TRUE(dispatch(inputOf(GpuSurfaceInputKind::key_up)));
  EXPECT_EQ(kinds(), (std::vector{K::canvas_widget_change, K::canvas_widget_change, K::gpu_surface_input}));
  EXPECT_EQ(app.seen[0].canvas.widgetId, 3u);
  EXPECT_EQ(app.seen[0].canvas.value, 0.75f);
  EXPECT_EQ(app.seen[1].canvas.widgetId, 2u);
  EXPECT_EQ(app.seen[1].canvas.value, 0.25f);
  // The dropped ids leave the queue as well, so they are not looked at again on the next input.
  EXPECT_TRUE(view().widgets.pendingChangeIds.empty());
}

}  // namespace
