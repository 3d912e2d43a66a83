// Surface resizes, surface input, native scroll drivers, accessibility
// actions and media reports as the event flow handles them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "surface_test_app.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
using vorlin::platform::types::PlatformEvent;
using vorlin::platform::types::PlatformEventKind;
using vorlin::runtime::RuntimeEventKind;
using vorlin::test::surface_app::errorContexts;
using vorlin::test::surface_app::RecordingApp;
namespace flow = vorlin::runtime::flow;
namespace view_widget_tree = vorlin::runtime::view_widget_tree;
namespace cws = vorlin::runtime::canvas_widget_state;
using PRect = vorlin::platform::types::Rect;

namespace {

// Trace records with their float fields, for the resize record.
struct FloatTrace {
  // One record copied out of the trace callback. The entries of `strings` run parallel to
  // `fields`: `strings[i]` owns the text of `fields[i]`, so a test can read it after the write
  // call has returned. `message` stays empty when the record has none.
  struct Line {
    std::string name, message;
    std::vector<std::pair<std::string, TraceValue>> fields;
    std::vector<std::string> strings;
  };
  std::vector<Line> lines;
  // Matches the sink's callback shape: `c` is the recorder's own address, handed over next to this
  // function in `options.traceSink` and cast back here. Being noexcept, it would end the process
  // if a copy ran out of memory.
  static Status write(void* c, const TraceRecord* r) noexcept {
    Line l;
    l.name = std::string(r->name);
    if (r->message) l.message = std::string(*r->message);
    for (const auto& f : r->fields) {
      l.fields.emplace_back(std::string(f.key), f.value);
      l.strings.emplace_back(f.value.str);
    }
    static_cast<FloatTrace*>(c)->lines.push_back(l);
    return {};
  }
  // Gives the first record of that name, or null. The pointer leads into `lines`, so the next
  // recorded line or a `clear()` may leave it dangling; read what is needed before dispatching
  // again.
  [[nodiscard]] const Line* find(std::string_view name) const {
    for (const auto& l : lines) {
      if (l.name == name) return &l;
    }
    return nullptr;
  }
};

// Leaves the other fields at their defaults; callers set axes, padding, anchoring or values on the
// returned copy.
Widget widgetOf(WidgetKind kind, uint64_t id) {
  Widget w;
  w.kind = kind;
  w.id = id;
  return w;
}

// Writes the same rectangle into the node and into its widget copy, since the tests later expect
// both to move together. `parent` is an index into the node list, not a widget id, and it counts
// for nothing when `hasParent` is false, so the root passes 0.
WidgetLayoutNode nodeOf(const Widget& w, uint64_t depth, uint64_t parent, bool hasParent, vorlin::Rect frame) {
  WidgetLayoutNode n;
  n.widget = w;
  n.widget.frame = frame;
  n.depth = depth;
  n.parent = parent;
  n.hasParent = hasParent ? 1 : 0;
  n.frame = frame;
  return n;
}

// Exact comparison is enough because the tests use small whole numbers. A frame holding a NaN is
// unequal even to itself.
bool sameFrame(const vorlin::Rect& a, const vorlin::Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// This is the container's widget id, which scroll drivers name as their driver id. Its node sits
// at index 1, and the tests use that index for `node(1)` and `scrollStates[1]`.
constexpr uint64_t kContainer = 10;

// A column holding a 100 × 100 scroll container at (0, 0) (node 1): two
// children, a grandchild, and a popover anchored to the container with a
// child of its own.
std::vector<WidgetLayoutNode> scrollTree(uint8_t axes, bool virtualList = false, uint64_t itemCount = 0) {
  Widget container = widgetOf(WidgetKind::scroll, kContainer);
  // As the tests below use it, 0 scrolls vertically, 1 horizontally and 2 both ways. A virtual
  // list scrolls vertically whatever is set here.
  container.scrollAxes = axes;
  container.virtualized = virtualList ? 1 : 0;
  container.itemCount = itemCount;
  Widget popover = widgetOf(WidgetKind::card, 14);
  // Anchoring is what keeps this subtree out of the scrolling: the popover and its button stay put
  // when the container's content moves, and they don't count towards the content's extent.
  popover.anchored = 1;
  // The order matters, because parents are given by index: 1 is the container, 3 is card 12 and 5
  // is the popover. Parents come before their children. Inserting or reordering nodes shifts these
  // indexes and the ones written into the tests.
  return {
      nodeOf(widgetOf(WidgetKind::column, 1), 0, 0, false, {0, 0, 100, 100}),
      nodeOf(container, 1, 0, true, {0, 0, 100, 100}),
      nodeOf(widgetOf(WidgetKind::card, 11), 2, 1, true, {0, 0, 300, 50}),
      nodeOf(widgetOf(WidgetKind::card, 12), 2, 1, true, {0, 50, 300, 300}),
      nodeOf(widgetOf(WidgetKind::button, 13), 3, 3, true, {10, 60, 40, 20}),
      nodeOf(popover, 2, 1, true, {20, 20, 40, 40}),
      nodeOf(widgetOf(WidgetKind::button, 15), 3, 5, true, {22, 22, 10, 10}),
  };
}

// Holds a headless runtime with one 100 × 100 canvas view in window 1, and an app that records
// what it is sent. Tests plant state straight into the runtime's view, dispatch a platform event
// through the real flow, then read the view, the damage list, the error ring and the app's record.
struct SurfaceFlow : testing::Test {
  Headless h;
  RecordingApp app;
  // Index of the canvas in `rt->views`, not a view id. A test that closes and reopens the canvas
  // must set it again, since `view()`, `node()` and `install()` all go through it.
  size_t canvas = 0;

  // The view just added is the last in the registry, so its index is the size minus one.
  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 100, 100}));
    canvas = h.rt->views.size() - 1;
  }
  runtime::view::RuntimeView& view() { return h.rt->views[canvas]; }
  // A failed assertion in here leaves this helper but not the test that called it, so the test
  // carries on with the old tree after reporting the failure.
  void install(const std::vector<WidgetLayoutNode>& nodes) {
    ASSERT_TRUE(view_widget_tree::copyWidgetLayoutTree(view(), nodes));
  }
  // Wipes the marks left by setup, so that what a test finds afterwards comes from the one event
  // it dispatches.
  void clearFrameState() {
    h.rt->frameNeeded = false;
    h.rt->redrawLevel = 0;
    h.rt->damage.clear();
  }
  Status dispatch(const PlatformEvent& e) { return flow::dispatchPlatformEvent(*h.rt, app.binding(), e); }

  // Sends the rectangle and scale as the platform would report them. The view's stored frame is
  // not touched here; the flow compares it with the event and updates it.
  Status resize(uint64_t window, std::string_view label, float x, float y, float w, float hgt, float scale) {
    PlatformEvent e;
    e.kind = PlatformEventKind::gpu_surface_resized;
    e.gpuResized = {window, label, x, y, w, hgt, scale};
    return dispatch(e);
  }
  // Drives window 1. The offsets are absolute scroll positions, not deltas: driving to 10 and then
  // to 20 leaves the container at 20.
  Status drive(uint64_t driverId, float x, float y, uint64_t timestamp = 0, std::string_view label = "canvas") {
    PlatformEvent e;
    e.kind = PlatformEventKind::gpu_surface_scroll_driver;
    e.scrollDriver = {1, label, driverId, timestamp, x, y};
    return dispatch(e);
  }
  const WidgetLayoutNode& node(size_t i) { return view().widgets.layoutNodes[i]; }
  // Puts the view's frame and surface exactly where a resize to this
  // rectangle and scale would leave them.
  void placeSurface(PRect frame, float scale) {
    auto& v = view();
    v.frame = frame;
    v.surfaceWidth = frame.width;
    v.surfaceHeight = frame.height;
    v.timing.scale = scale;
  }
};

// --- gpu_surface_resized -----------------------------------------------------

TEST_F(SurfaceFlow, ResizeOfAnUnknownViewIsStillDeliveredAndTracedButDamagesNothing) {
  FloatTrace trace;
  // The sink is a pair: the recorder's address and the static function that receives it back as
  // its first argument.
  h.rt->options.traceSink = {&trace, &FloatTrace::write};
  clearFrameState();
  ASSERT_TRUE(resize(1, "nowhere", 1, 2, 30, 40, 2));
  ASSERT_EQ(app.count(RuntimeEventKind::gpu_surface_resized), 1u);
  const auto& seen = app.seen.back();
  EXPECT_EQ(seen.resizedLabel, "nowhere");
  EXPECT_EQ(seen.resized.width, 30);
  EXPECT_EQ(seen.resized.scale, 2);
  EXPECT_FALSE(h.rt->frameNeeded);
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_NE(trace.find("gpu_surface.resize"), nullptr);
}

TEST_F(SurfaceFlow, ResizeTraceCarriesTheLabelAndTheSizesAs64BitFloats) {
  FloatTrace trace;
  h.rt->options.traceSink = {&trace, &FloatTrace::write};
  // These sizes are exact in binary, so widening them from float to double changes nothing and the
  // equality checks below can be strict. A value such as 0.1f would not equal the double 0.1.
  ASSERT_TRUE(resize(1, "canvas", 0, 0, 320.5f, 200.25f, 1.5f));
  const auto* line = trace.find("gpu_surface.resize");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->message, "gpu surface resized");
  ASSERT_EQ(line->fields.size(), 4u);
  EXPECT_EQ(line->fields[0].first, "label");
  EXPECT_EQ(line->fields[0].second.tag, TraceValue::Tag::string);
  EXPECT_EQ(line->strings[0], "canvas");
  const std::pair<const char*, double> floats[] = {{"width", 320.5}, {"height", 200.25}, {"scale", 1.5}};
  for (size_t i = 0; i < 3; ++i) {
    // Offset by one because the label is field 0; width, height and scale follow it in this order.
    EXPECT_EQ(line->fields[i + 1].first, floats[i].first);
    EXPECT_EQ(line->fields[i + 1].second.tag, TraceValue::Tag::f64);
    EXPECT_EQ(line->fields[i + 1].second.f, floats[i].second);
  }
  // The record's time is the runtime's latest trace time.
  EXPECT_GT(h.rt->latestTraceTime, 0);
}

TEST_F(SurfaceFlow, ResizeToTheSameRectangleDamagesNothingButMakesTheSurfaceReady) {
  // The stored geometry equals the event's in all five values, so the flow finds no change. The
  // surface state still goes from 0 to 2, which shows that readiness doesn't depend on a change of
  // size.
  placeSurface({5, 6, 100, 80}, 2);
  view().surfaceState = 0;
  view().present.retained.valid = true;
  clearFrameState();
  ASSERT_TRUE(resize(1, "canvas", 5, 6, 100, 80, 2));
  EXPECT_EQ(view().surfaceState, 2);
  EXPECT_TRUE(view().present.retained.valid);
  EXPECT_FALSE(h.rt->frameNeeded);
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_EQ(h.rt->redrawLevel, 0);
}

// Moving the surface leaves its pixels usable, so x and y keep the retained packet; width, height
// and scale drop it. A NaN x never equals the stored 5, so it counts as a change, but still one of
// position, and the packet survives.
TEST_F(SurfaceFlow, ResizeChangesDamageTheNewFrameAndInvalidateTheRetainedPacketOnlyForSurfaceChanges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    PRect rect;
    float scale;
    bool retainedAfter;
  } cases[] = {
      {"x only", {9, 6, 100, 80}, 2, true}, {"y only", {5, 9, 100, 80}, 2, true},
      {"width", {5, 6, 120, 80}, 2, false}, {"height", {5, 6, 100, 90}, 2, false},
      {"scale", {5, 6, 100, 80}, 1, false}, {"NaN x", {nan, 6, 100, 80}, 2, true},
  };
  for (const auto& c : cases) {
    // Reset for each case, because the case before has already moved or resized the view and the
    // next one would otherwise differ in more than the value it names.
    placeSurface({5, 6, 100, 80}, 2);
    view().present.retained.valid = true;
    clearFrameState();
    ASSERT_TRUE(resize(1, "canvas", c.rect.x, c.rect.y, c.rect.width, c.rect.height, c.scale)) << c.name;
    EXPECT_EQ(view().present.retained.valid, c.retainedAfter) << c.name;
    EXPECT_TRUE(h.rt->frameNeeded) << c.name;
    EXPECT_EQ(h.rt->redrawLevel, 1) << c.name;
    ASSERT_EQ(h.rt->damage.size(), 1u) << c.name;
    // The damage is checked by width and y, leaving out x: in the NaN case x can't compare equal
    // to anything, itself included.
    EXPECT_EQ(h.rt->damage[0].width, c.rect.width) << c.name;
    EXPECT_EQ(h.rt->damage[0].y, c.rect.y) << c.name;
    EXPECT_EQ(view().surfaceWidth, c.rect.width) << c.name;
    EXPECT_EQ(view().timing.scale, c.scale) << c.name;
  }
}

TEST_F(SurfaceFlow, ResizeDamageIsDroppedWhenTheListIsFull) {
  placeSurface({0, 0, 100, 100}, 1);
  clearFrameState();
  // Eight one-pixel entries fill the damage list. The resize then moves x from 0 to 1, a real
  // change whose damage finds no room; the event still succeeds and still asks for a frame.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(h.rt->damage.push({0, 0, 1, 1}));
  ASSERT_TRUE(resize(1, "canvas", 1, 0, 100, 100, 1));
  EXPECT_EQ(h.rt->damage.size(), 8u);
  EXPECT_TRUE(h.rt->frameNeeded);
}

TEST_F(SurfaceFlow, ResizeDeliveryFailureTakesTheFailurePath) {
  // The app refuses this one kind of event with the given error; what the flow does with the
  // refusal depends on `stopOnDispatchError`.
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::gpu_surface_resized;
  FloatTrace trace;
  h.rt->options.traceSink = {&trace, &FloatTrace::write};
  // Recorded by the delivery alone; the case ends normally and traces.
  ASSERT_TRUE(resize(1, "canvas", 0, 0, 50, 50, 1));
  EXPECT_EQ(errorContexts(*h.rt), std::vector<std::string>{"gpu_surface_resized"});
  EXPECT_NE(trace.find("gpu_surface.resize"), nullptr);

  // The first resize left its record in the recorder, so it has to go before the absence of a
  // second one can be checked.
  trace.lines.clear();
  h.rt->stopOnDispatchError = true;
  // Of the three entries now in the ring, one is from the first resize. This one adds two: the
  // failed delivery and the failure of the dispatch as a whole, both under the same name. The
  // trace step is never reached.
  EXPECT_EQ(errorOf(resize(1, "canvas", 0, 0, 60, 60, 1)), ErrorName::InvalidOperand);
  EXPECT_EQ(errorContexts(*h.rt),
            (std::vector<std::string>{"gpu_surface_resized", "gpu_surface_resized", "gpu_surface_resized"}));
  EXPECT_EQ(trace.find("gpu_surface.resize"), nullptr);
}

// --- gpu_surface_input -------------------------------------------------------

TEST_F(SurfaceFlow, InputIsDeliveredAsItsRuntimeEventLastInsideAClosedBatch) {
  PlatformEvent e;
  e.kind = PlatformEventKind::gpu_surface_input;
  e.gpuInput.windowId = 1;
  e.gpuInput.label = "canvas";
  e.gpuInput.kind = platform::types::GpuSurfaceInputKind::wheel;
  e.gpuInput.deltaY = 12;
  ASSERT_TRUE(dispatch(e));
  // A wheel is routed: its pointer event comes first.
  ASSERT_EQ(app.seen.size(), 2u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_pointer);
  EXPECT_EQ(app.seen[1].kind, RuntimeEventKind::gpu_surface_input);
  EXPECT_EQ(app.seen[1].input.kind, platform::types::GpuSurfaceInputKind::wheel);
  EXPECT_EQ(app.seen[1].input.deltaY, 12);
  // Both depths are back at 0 once the dispatch returns. A depth left above 0 would make later
  // refreshes wait for an end that never comes.
  EXPECT_EQ(h.rt->refreshBatch.depth, 0u);
  EXPECT_EQ(h.rt->refreshBatch.accessibilityDeferDepth, 0u);
}

TEST_F(SurfaceFlow, InputInsideAnOpenBatchLeavesItOpen) {
  // The depth counts nested batches. The test opens one, the input must leave that one open, and
  // the depth reads 1 afterwards, not 0 or 2. The test then closes its own batch.
  runtime::canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  PlatformEvent e;
  e.kind = PlatformEventKind::gpu_surface_input;
  ASSERT_TRUE(dispatch(e));
  EXPECT_EQ(h.rt->refreshBatch.depth, 1u);
  ASSERT_TRUE(runtime::canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
}

TEST_F(SurfaceFlow, InputDeliveryFailureIsRecordedUnderGpuSurfaceInput) {
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::gpu_surface_input;
  h.rt->stopOnDispatchError = true;
  PlatformEvent e;
  e.kind = PlatformEventKind::gpu_surface_input;
  EXPECT_EQ(errorOf(dispatch(e)), ErrorName::InvalidOperand);
  // One refused input gives two entries, one from the delivery and one from the dispatcher. The
  // batch depth is still 0, so leaving by the error path keeps begin and end balanced too.
  EXPECT_EQ(errorContexts(*h.rt), (std::vector<std::string>{"gpu_surface_input", "gpu_surface_input"}));
  EXPECT_EQ(h.rt->refreshBatch.depth, 0u);
}

// --- gpu_surface_scroll_driver -----------------------------------------------

TEST_F(SurfaceFlow, DriverMovesAVerticalContainersContentButNotItsPopover) {
  install(scrollTree(0));
  const uint64_t generation = view().widgets.semanticsGeneration;
  clearFrameState();
  // Driving to y = 40 shifts the content up by 40: card 11 goes from 0 to -40, card 12 from 50 to
  // 10, and button 13 from 60 to 20. The popover and its button keep their 20 and 22.
  ASSERT_TRUE(drive(kContainer, 30, 40, 777));
  // The horizontal offset of a vertical-only container is ignored.
  EXPECT_EQ(node(1).widget.value, 40);
  EXPECT_EQ(node(1).widget.scrollX, 0);
  const struct {
    size_t index;
    float x, y;
  } frames[] = {{2, 0, -40}, {3, 0, 10}, {4, 10, 20}, {5, 20, 20}, {6, 22, 22}};
  for (const auto& f : frames) {
    EXPECT_EQ(node(f.index).frame.x, f.x) << f.index;
    EXPECT_EQ(node(f.index).frame.y, f.y) << f.index;
    // A node holds its frame twice, once itself and once in its widget copy, and the move has to
    // update both.
    EXPECT_TRUE(sameFrame(node(f.index).widget.frame, node(f.index).frame)) << f.index;
  }
  EXPECT_EQ(node(1).frame.y, 0);
  // The input time, the offset table and the node's scroll state.
  EXPECT_EQ(view().surface.pendingInputNs, 777u);
  EXPECT_EQ(view().timing.inputTimestampNs, 777u);
  ASSERT_EQ(view().widgets.scrollDriverOffsets.size(), 1u);
  // The table keeps the offsets as the driver sent them, so the 30 is stored even though this
  // container ignores it.
  EXPECT_EQ(view().widgets.scrollDriverOffsets[0].x, 30);
  EXPECT_EQ(view().widgets.scrollDriverOffsets[0].y, 40);
  const auto& state = view().widgets.scrollStates[1];
  EXPECT_EQ(state.offsetY, 40);
  EXPECT_EQ(state.viewportHeight, 100);
  // The content reaches the second child's bottom (50 + 300), the popover not counted.
  EXPECT_EQ(state.contentHeight, 350);
  EXPECT_EQ(view().widgets.semanticsGeneration, generation + 1);
  EXPECT_FALSE(view().widgets.semantics.empty());
  // Damage of level 3, and one scroll event with the delivered state.
  EXPECT_EQ(h.rt->redrawLevel, 3);
  EXPECT_TRUE(h.rt->frameNeeded);
  EXPECT_EQ(h.rt->damage.size(), 1u);
  ASSERT_EQ(app.count(RuntimeEventKind::canvas_widget_scroll), 1u);
  const auto& seen = app.seen.back();
  EXPECT_EQ(seen.canvas.widgetId, kContainer);
  EXPECT_EQ(seen.label, "canvas");
  EXPECT_EQ(seen.scroll.offsetY, 40);
  EXPECT_EQ(seen.scroll.offsetX, 0);
  EXPECT_EQ(seen.scroll.contentHeight, 350);
  // The container's id is queued while the move is made and taken off by the delivery, so an empty
  // queue shows that no event is left to repeat.
  EXPECT_TRUE(view().widgets.pendingScrollIds.empty());
}

TEST_F(SurfaceFlow, DriverAxesFollowTheContainersSetting) {
  struct Case {
    const char* name;
    uint8_t axes;
    bool virtualList;
    float x, y;  // the node's offsets after driving to (30, 40)
  } cases[] = {
      {"vertical", 0, false, 0, 40},
      {"horizontal", 1, false, 30, 0},
      {"both", 2, false, 30, 40},
      {"virtual list, both axes set", 2, true, 0, 40},
      {"virtual list, horizontal set", 1, true, 0, 40},
  };
  for (const auto& c : cases) {
    // The item count of 5 matters to the virtual cases, because a virtual list without items has
    // nothing to scroll and would ignore the driver.
    install(scrollTree(c.axes, c.virtualList, 5));
    // Stored velocities that a driven axis zeroes and the other keeps.
    view().widgets.scrollStates[1].velocityX = 7;
    view().widgets.scrollStates[1].velocityY = 9;
    ASSERT_TRUE(drive(kContainer, 30, 40)) << c.name;
    EXPECT_EQ(node(1).widget.scrollX, c.x) << c.name;
    EXPECT_EQ(node(1).widget.value, c.y) << c.name;
    const auto& s = view().widgets.scrollStates[1];
    // A driven axis loses its velocity; an axis the node does not scroll
    // reads as 0 anyway.
    EXPECT_EQ(s.velocityX, 0) << c.name;
    EXPECT_EQ(s.velocityY, 0) << c.name;
    // For an undriven axis this compares 0 with -0, which are equal as floats, so no separate case
    // is needed.
    EXPECT_EQ(node(2).frame.x, -c.x) << c.name;
    EXPECT_EQ(node(2).frame.y, -c.y) << c.name;
  }
}

TEST_F(SurfaceFlow, DriverOnBothAxesZeroesBothStoredVelocities) {
  install(scrollTree(2));
  // Both velocities are planted as non-zero values, so finding 0 afterwards proves that the drive
  // cleared them.
  view().widgets.scrollStates[1].velocityX = 7;
  view().widgets.scrollStates[1].velocityY = 9;
  ASSERT_TRUE(drive(kContainer, 5, 6));
  EXPECT_EQ(view().widgets.scrollStates[1].velocityX, 0);
  EXPECT_EQ(view().widgets.scrollStates[1].velocityY, 0);
  EXPECT_EQ(view().widgets.scrollStates[1].offsetX, 5);
  EXPECT_EQ(view().widgets.scrollStates[1].offsetY, 6);
}

TEST_F(SurfaceFlow, DriverOnAHorizontalOnlyContainerKeepsTheVerticalVelocity) {
  install(scrollTree(1));
  view().widgets.scrollStates[1].velocityX = 7;
  // Of the driven (5, 6) a horizontal container takes just the 5; its vertical offset, kept in
  // `value`, stays at 0.
  ASSERT_TRUE(drive(kContainer, 5, 6));
  EXPECT_EQ(view().widgets.scrollStates[1].velocityX, 0);
  EXPECT_EQ(node(1).widget.value, 0);
  EXPECT_EQ(node(1).widget.scrollX, 5);
}

TEST_F(SurfaceFlow, DriverAtTheCurrentOffsetChangesOnlyTimeTableAndState) {
  install(scrollTree(2));
  // Plants the offsets the driver is about to report. The drive to (3, 4) then finds no
  // difference, so no frame moves, no damage is made and no event goes out, yet the input time and
  // the driver's table entry are still written and the velocity is cleared.
  view().widgets.layoutNodes[1].widget.scrollX = 3;
  view().widgets.layoutNodes[1].widget.value = 4;
  view().widgets.scrollStates[1].velocityY = 9;
  const uint64_t generation = view().widgets.semanticsGeneration;
  const auto before = view().widgets.layoutNodes[2].frame;
  clearFrameState();
  ASSERT_TRUE(drive(kContainer, 3, 4, 55));
  EXPECT_EQ(view().surface.pendingInputNs, 55u);
  EXPECT_EQ(view().widgets.scrollDriverOffsets.size(), 1u);
  EXPECT_EQ(view().widgets.scrollStates[1].offsetX, 3);
  EXPECT_EQ(view().widgets.scrollStates[1].velocityY, 0);
  EXPECT_EQ(view().widgets.semanticsGeneration, generation);
  EXPECT_TRUE(sameFrame(view().widgets.layoutNodes[2].frame, before));
  EXPECT_FALSE(h.rt->frameNeeded);
  EXPECT_TRUE(h.rt->damage.empty());
  EXPECT_TRUE(app.seen.empty());
  EXPECT_TRUE(view().widgets.pendingScrollIds.empty());
}

TEST_F(SurfaceFlow, SeventeenthDriverIdKeepsNoOffsetButTheNodeStillMoves) {
  install(scrollTree(0));
  // Sixteen drivers that name no node: their offsets are kept all the same.
  for (uint64_t id = 100; id < 116; ++id) ASSERT_TRUE(drive(id, 1, 2));
  EXPECT_EQ(view().widgets.scrollDriverOffsets.size(), 16u);
  EXPECT_TRUE(app.seen.empty());
  // The seventeenth id finds no free place and is left out of the table. That isn't an error: the
  // container moves to 25 all the same.
  ASSERT_TRUE(drive(kContainer, 0, 25));
  EXPECT_EQ(view().widgets.scrollDriverOffsets.size(), 16u);
  for (const auto& o : view().widgets.scrollDriverOffsets) EXPECT_NE(o.driverId, kContainer);
  EXPECT_EQ(node(1).widget.value, 25);
  EXPECT_EQ(node(2).frame.y, -25);
  // A known driver takes its new offset in place.
  ASSERT_TRUE(drive(105, 8, 9));
  // Ids are stored in the order they first arrive, so 105 is at index 5. Updating it works even
  // though the table is full.
  EXPECT_EQ(view().widgets.scrollDriverOffsets[5].x, 8);
  EXPECT_EQ(view().widgets.scrollDriverOffsets[5].y, 9);
}

TEST_F(SurfaceFlow, DriversThatMoveNothingEndEarly) {
  struct Case {
    const char* name;
    std::vector<WidgetLayoutNode> nodes;
    uint64_t driver;
    std::string_view label;
  };
  auto notScroll = scrollTree(0);
  notScroll[1].widget.kind = WidgetKind::column;
  auto emptyViewport = scrollTree(0);
  // Top and bottom padding add up to 120, more than the container's height of 100, so no viewport
  // is left to scroll in.
  emptyViewport[1].widget.padding[0] = 60;
  emptyViewport[1].widget.padding[2] = 60;
  auto nanFrame = scrollTree(0);
  // Any comparison with a NaN is false, so a height like this must be turned away rather than
  // carried into the offsets and frames.
  nanFrame[1].frame.height = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"driver 0", scrollTree(0), 0, "canvas"},
      {"no such node", scrollTree(0), 99, "canvas"},
      {"not a scroll container", notScroll, kContainer, "canvas"},
      {"virtual list without items", scrollTree(0, true, 0), kContainer, "canvas"},
      {"padding eats the viewport", emptyViewport, kContainer, "canvas"},
      {"NaN height", nanFrame, kContainer, "canvas"},
  };
  for (const auto& c : cases) {
    install(c.nodes);
    // Cleared for each case so that the size of 1 checked below is this driver's own entry. Even
    // driver 0 and the unknown id 99 leave one, since the offset is stored before the node is
    // judged.
    view().widgets.scrollDriverOffsets.clear();
    ASSERT_TRUE(drive(c.driver, 0, 30, 0, c.label)) << c.name;
    EXPECT_EQ(node(2).frame.y, 0) << c.name;
    EXPECT_EQ(view().widgets.scrollDriverOffsets.size(), 1u) << c.name;
    EXPECT_TRUE(app.seen.empty()) << c.name;
  }
}

TEST_F(SurfaceFlow, DriversForUnknownOrNonCanvasViewsDoNothing) {
  install(scrollTree(0));
  ASSERT_TRUE(h.view(1, "button", ViewKind::button));
  // The view exists but is a plain button, so the event is dropped before the input time and the
  // offsets are written. A missing view ends the same way, and both report success.
  ASSERT_TRUE(drive(kContainer, 0, 30, 99, "button"));
  ASSERT_TRUE(drive(kContainer, 0, 30, 99, "missing"));
  EXPECT_EQ(view().surface.pendingInputNs, 0u);
  EXPECT_TRUE(view().widgets.scrollDriverOffsets.empty());
  EXPECT_EQ(node(1).widget.value, 0);
}

TEST_F(SurfaceFlow, DirtyBoundsInsideTheViewAreDamagedInWindowCoordinates) {
  // Node frames are relative to the view, damage is relative to the window. Moving the view away
  // from (0, 0) makes a forgotten translation visible.
  view().frame = {50, 60, 100, 100};
  install(scrollTree(0));
  clearFrameState();
  ASSERT_TRUE(drive(kContainer, 0, 10));
  ASSERT_EQ(h.rt->damage.size(), 1u);
  // The subtree covers x 0..300, y -10..340 (the popover's child included),
  // clipped to the view's 100 × 100 and moved to its origin.
  const auto& d = h.rt->damage[0];
  EXPECT_EQ(d.x, 50);
  EXPECT_EQ(d.y, 60);
  EXPECT_EQ(d.width, 100);
  EXPECT_EQ(d.height, 100);
}

TEST_F(SurfaceFlow, DirtyBoundsOutsideTheViewDamageItsWholeFrame) {
  view().frame = {50, 60, 100, 100};
  auto nodes = scrollTree(0);
  // Pushing the whole tree 500 to the right and down leaves nothing of the dirty area inside the
  // 100 × 100 view. The clipped rectangle is empty, and the flow then damages the view's full
  // frame instead of nothing.
  for (auto& n : nodes) {
    n.frame.x += 500;
    n.frame.y += 500;
    n.widget.frame = n.frame;
  }
  install(nodes);
  clearFrameState();
  ASSERT_TRUE(drive(kContainer, 0, 10));
  ASSERT_EQ(h.rt->damage.size(), 1u);
  const auto& d = h.rt->damage[0];
  EXPECT_EQ(d.x, 50);
  EXPECT_EQ(d.y, 60);
  EXPECT_EQ(d.width, 100);
  EXPECT_EQ(d.height, 100);
  EXPECT_EQ(h.rt->redrawLevel, 3);
}

TEST_F(SurfaceFlow, OpenBatchMarksTheViewInsteadOfRefreshing) {
  install(scrollTree(0));
  view().widgets.hasDisplayList = true;
  runtime::canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  ASSERT_TRUE(drive(kContainer, 0, 10));
  // `refreshPending` is a bit mask by view index: the view at index n sets bit n.
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, uint32_t{1} << canvas);
  // The scroll events still go out during the batch.
  EXPECT_EQ(app.count(RuntimeEventKind::canvas_widget_scroll), 1u);
  // Cleared by hand so that ending the batch finds no view to refresh; the test is about the mark
  // alone.
  h.rt->refreshBatch.refreshPending = 0;
  ASSERT_TRUE(runtime::canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
}

TEST_F(SurfaceFlow, TheLastViewThatCanExistIsStillMarked) {
  // The registry holds 32 views, so every view index has a mark.
  for (int i = 0; h.rt->views.size() < runtime::view::kMaxViews; ++i) {
    ASSERT_TRUE(h.view(1, "b" + std::to_string(i), ViewKind::button));
  }
  ASSERT_TRUE(h.rt->views.full());
  // Move the canvas to the last index by closing it and opening it anew.
  ASSERT_TRUE(window_view_runtime::closeView(*h.rt, 1, "canvas"));
  ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 100, 100}));
  // The reopened canvas is appended at the end, so the old index no longer leads to it and the
  // fixture's helpers would reach another view.
  canvas = h.rt->views.size() - 1;
  ASSERT_EQ(canvas, 31u);
  install(scrollTree(0));
  runtime::canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  ASSERT_TRUE(drive(kContainer, 0, 10));
  // Index 31 is the top bit of the 32-bit mask. The shift is done on an unsigned 1; one more view
  // than the registry allows would have no bit to set.
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, uint32_t{1} << 31);
  h.rt->refreshBatch.refreshPending = 0;
  ASSERT_TRUE(runtime::canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
}

TEST_F(SurfaceFlow, DriverScrollEventFailureTakesTheFailurePath) {
  install(scrollTree(0));
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::canvas_widget_scroll;
  // Without stopping, the refused event is recorded once, under its own name, and the drive as a
  // whole succeeds.
  ASSERT_TRUE(drive(kContainer, 0, 10));
  EXPECT_EQ(errorContexts(*h.rt), std::vector<std::string>{"canvas_widget_scroll"});
  h.rt->stopOnDispatchError = true;
  // The target has to differ from the first drive's 10, because a drive to the current offset
  // sends no event and so could not fail. Stopping adds two entries: the delivery's and the driver
  // dispatch's.
  EXPECT_EQ(errorOf(drive(kContainer, 0, 20)), ErrorName::InvalidOperand);
  EXPECT_EQ(errorContexts(*h.rt),
            (std::vector<std::string>{"canvas_widget_scroll", "canvas_widget_scroll", "gpu_surface_scroll_driver"}));
  // The state changed before the failure stays.
  EXPECT_EQ(node(1).widget.value, 20);
}

TEST_F(SurfaceFlow, SemanticsFailureKeepsTheMoveAndTakesTheFailurePath) {
  // A descendant deeper than the semantics walk allows.
  auto nodes = scrollTree(0);
  // Copied from button 13 and hung below it as parent 4. Its depth of 32 is set outright rather
  // than following from its parent's 3, since the number alone is what makes the semantics walk
  // give up.
  WidgetLayoutNode deep = nodes[4];
  deep.widget.id = 16;
  deep.depth = 32;
  deep.parent = 4;
  nodes.insert(nodes.begin() + 5, deep);
  // No install takes it; planted, it shows what a semantics failure does.
  plantLayout(view(), nodes);
  const uint64_t generation = view().widgets.semanticsGeneration;
  clearFrameState();
  // The semantics are rebuilt after the move, so the failure leaves the offset at 10 and card 11
  // at -10, while the generation stays as it was. Without stopping, the error is recorded and the
  // dispatch still returns success.
  ASSERT_TRUE(drive(kContainer, 0, 10));
  EXPECT_EQ(errorContexts(*h.rt), std::vector<std::string>{"gpu_surface_scroll_driver"});
  EXPECT_EQ(h.rt->dispatchErrorRing[0].name, "WidgetDepthExceeded");
  EXPECT_EQ(node(1).widget.value, 10);
  EXPECT_EQ(node(2).frame.y, -10);
  EXPECT_EQ(view().widgets.semanticsGeneration, generation);
  // The queued id waits for the next delivery.
  ASSERT_EQ(view().widgets.pendingScrollIds.size(), 1u);
  EXPECT_TRUE(app.seen.empty());
  h.rt->stopOnDispatchError = true;
  EXPECT_EQ(errorOf(drive(kContainer, 0, 20)), ErrorName::WidgetDepthExceeded);
}

TEST_F(SurfaceFlow, DirtyInvalidationDamagesInWindowCoordinates) {
  namespace cwe = vorlin::runtime::canvas_widget_events;
  view().frame = {50, 60, 100, 100};
  clearFrameState();
  // The rectangle is in view coordinates: (1, 2) plus the view's origin of (50, 60) gives (51,
  // 62), with the size unchanged.
  ASSERT_TRUE(cwe::invalidateForCanvasWidgetDirty(*h.rt, canvas, {1, 2, 3, 4}));
  EXPECT_TRUE(h.rt->frameNeeded);
  ASSERT_EQ(h.rt->damage.size(), 1u);
  EXPECT_EQ(h.rt->damage[0].x, 51);
  EXPECT_EQ(h.rt->damage[0].y, 62);
  EXPECT_EQ(h.rt->damage[0].width, 3);
  EXPECT_EQ(h.rt->damage[0].height, 4);
  // Inside a batch the view waits for the batch's end; past the views, nothing.
  runtime::canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  ASSERT_TRUE(cwe::invalidateForCanvasWidgetDirty(*h.rt, canvas, {0, 0, 1, 1}));
  ASSERT_TRUE(runtime::canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  // The batch's end has added the one damage entry that was held back, making two. Index 40 lies
  // past the last view, so the call after this succeeds and adds nothing.
  EXPECT_EQ(h.rt->damage.size(), 2u);
  ASSERT_TRUE(cwe::invalidateForCanvasWidgetDirty(*h.rt, 40, {0, 0, 1, 1}));
  EXPECT_EQ(h.rt->damage.size(), 2u);
}

TEST_F(SurfaceFlow, PendingScrollIdsAreDeliveredOnceEachAndEmptied) {
  install(scrollTree(0));
  auto& ids = view().widgets.pendingScrollIds;
  ASSERT_TRUE(ids.push(kContainer));
  ASSERT_TRUE(ids.push(12));  // not a scroll container: passed over
  ASSERT_TRUE(ids.push(99));  // no such node
  ASSERT_TRUE(runtime::gpu_surface_events::dispatchPendingCanvasWidgetScrollEvents(*h.rt, app.binding(), canvas));
  // Ids that led to no event are dropped as well, so a widget that has gone or changed its kind
  // can't stay in the queue.
  EXPECT_TRUE(view().widgets.pendingScrollIds.empty());
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].canvas.widgetId, kContainer);
  EXPECT_EQ(app.seen[0].canvas.windowId, 1u);
  EXPECT_EQ(app.seen[0].scroll.viewportWidth, 100);
  // Out of range and empty: nothing.
  ASSERT_TRUE(runtime::gpu_surface_events::dispatchPendingCanvasWidgetScrollEvents(*h.rt, app.binding(), 40));
  EXPECT_EQ(app.seen.size(), 1u);
}

TEST_F(SurfaceFlow, PendingResizeIdsCarryTheSplitsFraction) {
  Widget split = widgetOf(WidgetKind::split, 20);
  // A split keeps its fraction in `value`, and the event passes it on unchanged. 0.25 is exact in
  // binary, so the check below can be strict.
  split.value = 0.25f;
  install({nodeOf(widgetOf(WidgetKind::column, 1), 0, 0, false, {0, 0, 100, 100}),
           nodeOf(split, 1, 0, true, {0, 0, 100, 100})});
  auto& ids = view().widgets.pendingResizeIds;
  ASSERT_TRUE(ids.push(20));
  // No node has this id; it is taken off the queue without an event and without an error.
  ASSERT_TRUE(ids.push(77));
  ASSERT_TRUE(runtime::gpu_surface_events::dispatchPendingCanvasWidgetResizeEvents(*h.rt, app.binding(), canvas));
  EXPECT_TRUE(view().widgets.pendingResizeIds.empty());
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::canvas_widget_resize);
  EXPECT_EQ(app.seen[0].canvas.widgetId, 20u);
  EXPECT_EQ(app.seen[0].canvas.value, 0.25f);
  EXPECT_EQ(app.seen[0].label, "canvas");
}

// --- widget_accessibility_action ---------------------------------------------

TEST(AccessibilityActionCodes, PlatformCodesMapToTheRuntimesActions) {
  using A = cws::CanvasWidgetAccessibilityAction;
  // The position in this array is the platform's code. Codes 14 and 15 have no action of their own
  // and fall back to focus.
  const A expected[16] = {A::focus,
                          A::press,
                          A::toggle,
                          A::increment,
                          A::decrement,
                          A::set_text,
                          A::set_selection,
                          A::select,
                          A::drag,
                          A::file_drop,
                          A::dismiss,
                          A::composition_update,
                          A::composition_commit,
                          A::composition_cancel,
                          A::focus,
                          A::focus};
  for (uint32_t code = 0; code < 16; ++code) {
    EXPECT_EQ(cws::accessibilityActionOfPlatformCode(code), expected[code]) << code;
    // Only the low four bits count.
    EXPECT_EQ(cws::accessibilityActionOfPlatformCode(code | 0xF0u), expected[code]) << code;
  }
  // The platform's codes and the runtime's enum values are numbered differently: code 7 is select,
  // whose value is 10, and code 10 is dismiss, whose value is 13. A plain cast would pick the
  // wrong action, so the table is needed.
  EXPECT_EQ(static_cast<int>(cws::accessibilityActionOfPlatformCode(7)), 10);
  EXPECT_EQ(static_cast<int>(cws::accessibilityActionOfPlatformCode(10)), 13);
  EXPECT_EQ(static_cast<int>(cws::accessibilityActionOfPlatformCode(14)), 0);
}

TEST_F(SurfaceFlow, AccessibilityActionRefusalsAreRecorded) {
  struct Case {
    uint64_t window;
    std::string label;
    uint64_t widget;
    ErrorName error;
  } cases[] = {{9, "canvas", 5, ErrorName::WindowNotFound},
               {1, "", 5, ErrorName::InvalidViewOptions},
               {1, std::string(65, 'v'), 5, ErrorName::ViewLabelTooLarge},
               {1, "canvas", 0, ErrorName::InvalidCommand},
               {1, std::string(64, 'v'), 5, ErrorName::ViewNotFound},
               {1, "missing", 5, ErrorName::ViewNotFound},
               {1, "canvas", 5, ErrorName::InvalidCommand}};
  // The cases mark the limits: a label of 65 characters is too long, while one of 64 passes that
  // check and fails only because no such view exists. In the last case the canvas is found, but no
  // layout is installed, so widget 5 isn't there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PlatformEvent e;
    e.kind = PlatformEventKind::widget_accessibility_action;
    e.accessibilityAction.windowId = c.window;
    e.accessibilityAction.label = c.label;
    e.accessibilityAction.widgetId = c.widget;
    e.accessibilityAction.action = 7;
    // Each case dispatches twice and leaves its entries in the ring, so the new entry is found by
    // the size before the dispatch, not at a fixed index.
    const size_t before = h.rt->dispatchErrorRing.size();
    // The case before ended with stopping turned on; it must be off here for the first dispatch to
    // succeed and just record the error.
    h.rt->stopOnDispatchError = false;
    ASSERT_TRUE(dispatch(e));
    ASSERT_EQ(h.rt->dispatchErrorRing.size(), before + 1);
    EXPECT_EQ(h.rt->dispatchErrorRing[before].event.view(), "widget_accessibility_action");
    EXPECT_EQ(h.rt->dispatchErrorRing[before].name, errorNameText(c.error));
    h.rt->stopOnDispatchError = true;
    EXPECT_EQ(errorOf(dispatch(e)), c.error);
  }
  EXPECT_TRUE(app.seen.empty());
}

// --- audio and video ---------------------------------------------------------

TEST_F(SurfaceFlow, AudioRejectedByTheAppFailsTheDispatcherOnlyWhenStoppingAndRecordsOnlyTheDelivery) {
  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::audio;
  PlatformEvent e;
  e.kind = PlatformEventKind::audio;
  e.audio.positionMs = 1500;
  e.audio.spectrum[3] = 9;
  ASSERT_TRUE(dispatch(e));
  EXPECT_EQ(errorContexts(*h.rt), std::vector<std::string>{"audio"});
  h.rt->stopOnDispatchError = true;
  EXPECT_EQ(errorOf(dispatch(e)), ErrorName::InvalidOperand);
  // The two entries come from two dispatches, one each. Audio differs here from surface input,
  // where a refused delivery under stopping is recorded a second time by the dispatcher.
  EXPECT_EQ(errorContexts(*h.rt), (std::vector<std::string>{"audio", "audio"}));
  // The app notes an event before refusing it, so both rejected reports can still be inspected.
  ASSERT_EQ(app.seen.size(), 2u);
  EXPECT_EQ(app.seen[0].audio.positionMs, 1500u);
  EXPECT_EQ(app.seen[0].audio.spectrum[3], 9);
}

TEST_F(SurfaceFlow, VideoIsCopiedIntoItsRuntimeEvent) {
  PlatformEvent e;
  e.kind = PlatformEventKind::video;
  e.video = {.token = 4, .positionMs = 10, .durationMs = 20, .width = 640, .height = 360};
  e.video.mediaKind = platform::types::MediaEventKind::completed;
  ASSERT_TRUE(dispatch(e));
  ASSERT_EQ(app.seen.size(), 1u);
  EXPECT_EQ(app.seen[0].kind, RuntimeEventKind::video);
  EXPECT_EQ(app.seen[0].video.token, 4u);
  EXPECT_EQ(app.seen[0].video.height, 360u);
  EXPECT_EQ(app.seen[0].video.mediaKind, platform::types::MediaEventKind::completed);

  app.failWith = ErrorName::InvalidOperand;
  app.failOn = RuntimeEventKind::video;
  h.rt->stopOnDispatchError = true;
  EXPECT_EQ(errorOf(dispatch(e)), ErrorName::InvalidOperand);
  // The first dispatch was accepted and recorded nothing, so this single entry is the refused
  // delivery, with no second one from the dispatcher.
  EXPECT_EQ(errorContexts(*h.rt), std::vector<std::string>{"video"});
}

// --- scroll state ------------------------------------------------------------

TEST_F(SurfaceFlow, ScrollStateReadsOffsetsVelocitiesAndExtentsPerAxis) {
  namespace vws = vorlin::runtime::view_widget_scroll;
  struct Case {
    const char* name;
    uint8_t axes;
    float offsetX, offsetY, velocityX, velocityY, contentWidth, contentHeight;
  } cases[] = {
      {"vertical", 0, 0, 4, 0, 2, 100, 354},
      {"horizontal", 1, 3, 0, 1, 0, 303, 100},
      {"both", 2, 3, 4, 1, 2, 303, 354},
  };
  for (const auto& c : cases) {
    install(scrollTree(c.axes));
    auto& n = view().widgets.layoutNodes[1];
    // Offsets and velocities are planted on both axes in all cases, so a zero in the result shows
    // that the axis was masked, not that nothing was stored. The frames aren't shifted to match,
    // which is why the extents come out larger than the tree's own 300 and 350.
    n.widget.scrollX = 3;
    n.widget.value = 4;
    view().widgets.scrollStates[1].velocityX = 1;
    view().widgets.scrollStates[1].velocityY = 2;
    const auto s = vws::canvasWidgetScrollState(view(), 1, n, vws::canvasWidgetScrollViewport(n));
    EXPECT_EQ(s.offsetX, c.offsetX) << c.name;
    EXPECT_EQ(s.offsetY, c.offsetY) << c.name;
    EXPECT_EQ(s.velocityX, c.velocityX) << c.name;
    EXPECT_EQ(s.velocityY, c.velocityY) << c.name;
    EXPECT_EQ(s.viewportWidth, 100) << c.name;
    EXPECT_EQ(s.contentWidth, c.contentWidth) << c.name;
    // Frames are stored scrolled: the offsets are added back.
    EXPECT_EQ(s.contentHeight, c.contentHeight) << c.name;
  }
}

TEST(ScrollViewport, FrameInsetByPaddingNeverNegative) {
  namespace vws = vorlin::runtime::view_widget_scroll;
  WidgetLayoutNode n;
  n.frame = {10, 20, 100, 50};
  n.widget.padding[0] = 5;  // top
  n.widget.padding[1] = 6;  // right
  n.widget.padding[2] = 7;  // bottom
  n.widget.padding[3] = 8;  // left
  // The origin moves in by left and top, 10 + 8 = 18 and 20 + 5 = 25. The size loses both sides:
  // 100 - 8 - 6 = 86 and 50 - 5 - 7 = 38.
  auto v = vws::canvasWidgetScrollViewport(n);
  EXPECT_EQ(v.x, 18);
  EXPECT_EQ(v.y, 25);
  EXPECT_EQ(v.width, 86);
  EXPECT_EQ(v.height, 38);
  // A left padding of 500 is far wider than the frame. The inset is held at 100, so x becomes 10 +
  // 100 = 110 and the width 0 instead of a negative number.
  n.widget.padding[3] = 500;
  v = vws::canvasWidgetScrollViewport(n);
  EXPECT_EQ(v.x, 110);  // the inset stops at the frame's width
  EXPECT_EQ(v.width, 0);
}

}  // namespace
