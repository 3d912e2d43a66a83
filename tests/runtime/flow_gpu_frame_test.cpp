/*
 * Sends hand-made gpu_surface_frame events through flow::dispatchPlatformEvent into a headless
 * runtime and checks both ends: the record the app receives and the state left in the view. The
 * fixture owns the runtime and an app that keeps what it is handed. A typical test sets view state
 * directly, sends a frame at a chosen timestamp and then looks the view up again. Time comes from
 * the frame timestamps, so animations, tweens and scrolling advance by sending later frames in
 * order. Other tests call the animation sampler, the refresh batch and the frame profile without a
 * surface.
 */
#include "vorlin/runtime/flow_gpu_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/canvas_widget_tween.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/launch_timing.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "windows_harness.hpp"

namespace vorlin::test {
namespace {

using namespace windows_harness;
using platform::types::GpuSurfaceFrame;
using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using runtime::view::RuntimeView;
using runtime::view_widget_tree::CanvasWidgetLayoutTween;
using runtime::view_widget_tree::LayoutTweenEasing;
using DrawRect = commands::Rect;
namespace flow = vorlin::runtime::flow;
namespace display = vorlin::runtime::canvas_widget_display;
namespace tween = vorlin::runtime::canvas_widget_state;

// This is 1000 s in nanoseconds, large enough that a test can step back from it, as in kT - 5 *
// kMs, without wrapping below zero.
constexpr uint64_t kT = 1'000'000'000'000;  // a creation time, wall clock
// Nanoseconds in a millisecond; timestamps are in nanoseconds while animation durations are in
// milliseconds, so tests multiply by this to line them up.
constexpr uint64_t kMs = 1'000'000;

// Keeps every gpu_surface_frame record it is handed; can fail on them.
struct FrameApp {
  std::vector<GpuSurfaceFrame> frames;
  // Own copies of the text, so a label can be compared without depending on how long the record's
  // label stays valid.
  std::vector<std::string> labels;
  std::vector<uint64_t> resized;  // widget ids of canvas_widget_resize events
  // Applied after the record is kept, so a frame on which the app fails still counts in frames.
  ErrorName failWith = ErrorName::Success;

  // A static function because event_fn takes a plain function pointer; the context set in
  // binding() brings the object back.
  static Status event(void* c, runtime::Runtime*, const RuntimeEvent* e) noexcept {
    auto* self = static_cast<FrameApp*>(c);
    if (e->kind == RuntimeEventKind::canvas_widget_resize) self->resized.push_back(e->canvas.widgetId);
    if (e->kind != RuntimeEventKind::gpu_surface_frame) return {};
    self->frames.push_back(e->gpuFrame);
    self->labels.emplace_back(e->gpuFrame.label);
    if (self->failWith != ErrorName::Success) return fail(self->failWith);
    return {};
  }
  // The App holds a bare pointer to this object, so the FrameApp must outlive it and stay where it
  // is.
  App binding() {
    App a;
    a.context = this;
    a.name = "frames";
    a.event_fn = &event;
    return a;
  }
};

// A fresh runtime for each test, with window 1 and one 200 by 100 gpu_surface view labelled
// "canvas". The frame defaults below match that size, so a test varies just the field it is about.
struct SurfaceFrames : testing::Test {
  Headless h;
  FrameApp app;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 100}));
  }

  // Finds the view by its label on each call instead of caching a reference in the fixture; tests
  // call it again after a frame to read the new state.
  RuntimeView& canvas() { return h.rt->views[index()]; }
  size_t index() {
    auto i = window_view_runtime::findViewIndex(*h.rt, 1, "canvas");
    // The ASSERT macros return from a void function and cannot be used here, where a value is due,
    // so a missing view ends the run instead.
    if (!i) std::abort();
    return *i;
  }

  // The label is passed as a view of the caller's text, which must live until the frame has been
  // sent. The interval of 16'666'667 ns is a sixtieth of a second. The backend of 1 differs from
  // that of a view that has had no frame, so a first frame counts as a surface change.
  static GpuSurfaceFrame frame(uint64_t ts, std::string_view label = "canvas") {
    GpuSurfaceFrame f;
    f.windowId = 1;
    f.label = label;
    f.frameIndex = 1;
    f.timestampNs = ts;
    f.frameIntervalNs = 16'666'667;
    f.scale = 1;
    f.width = 200;
    f.height = 100;
    f.status = 2;
    f.backend = 1;
    return f;
  }

  // Goes in by the platform event entry point, so a test covers view lookup, the runtime's own
  // work and delivery to the app. A failed Status means that the dispatch was stopped by an error.
  Status send(const GpuSurfaceFrame& f) {
    PlatformEvent ev;
    ev.kind = PlatformEventKind::gpu_surface_frame;
    ev.gpuFrame = f;
    return flow::dispatchPlatformEvent(*h.rt, app.binding(), ev);
  }

  // Flattens the recorded errors, from index 0 up, into "event:name:detail" strings. An empty
  // detail leaves the last colon standing, as in "gpu_surface_frame:InvalidOperand:".
  std::vector<std::string> dispatchErrorEvents() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < h.rt->dispatchErrorRing.size(); ++i) {
      const auto& d = h.rt->dispatchErrorRing[i];
      out.push_back(std::string(d.event.view()) + ":" + std::string(d.name) + ":" + std::string(d.detail.view()));
    }
    return out;
  }
};

// --- Frame timing and latency.

TEST_F(SurfaceFrames, IntervalZeroReadsAsSixtyHertz) {
  // The third row reports 0 right after 8'333'333 was stored and still expects 16'666'667: zero
  // selects the default and does not keep the last interval.
  const struct {
    uint64_t reported;
    uint64_t stored;
  } cases[] = {{0, 16'666'667}, {8'333'333, 8'333'333}, {0, 16'666'667}, {33'333'333, 33'333'333}};
  uint64_t ts = kT;
  for (const auto& c : cases) {
    GpuSurfaceFrame f = frame(ts += 10 * kMs);
    f.frameIntervalNs = c.reported;
    ASSERT_TRUE(send(f));
    EXPECT_EQ(canvas().timing.frameIntervalNs, c.stored);
    EXPECT_EQ(app.frames.back().summary.frameIntervalNs, c.stored);
    // With no input in flight the input budget follows the interval.
    EXPECT_EQ(canvas().timing.inputLatencyBudgetNs, c.stored);
  }
}

TEST_F(SurfaceFrames, RetainedPacketStateFollowsSizeAndScale) {
  // Retained state survives when width, height and scale all equal the stored ones. One difference
  // is enough to drop it, even a scale change that leaves the size alone.
  const struct {
    const char* name;
    float width, height, scale;
    bool valid;
  } cases[] = {
      {"same size and scale", 200, 100, 1, true},
      {"new scale, same size", 200, 100, 2, false},
      {"new width", 300, 100, 1, false},
      {"new height", 200, 50, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeView& v = canvas();
    // Set again for each row because the frame before stored its own values; after the "new width"
    // row the view would otherwise start at 300. The retained flag starts true so that a false can
    // come from nothing but the frame.
    v.surfaceWidth = 200;
    v.surfaceHeight = 100;
    v.timing.scale = 1;
    v.present.retained.valid = true;
    v.surface.frameRequested = true;
    GpuSurfaceFrame f = frame(kT);
    f.width = c.width;
    f.height = c.height;
    f.scale = c.scale;
    // Differs from the 1 that frame() fills in, so the check below proves that the index came from
    // this report.
    f.frameIndex = 42;
    ASSERT_TRUE(send(f));
    EXPECT_EQ(canvas().present.retained.valid, c.valid);
    // The arriving frame answers the outstanding request. Left set, the flag would claim that a
    // frame is still on its way.
    EXPECT_FALSE(canvas().surface.frameRequested);
    EXPECT_EQ(canvas().surfaceWidth, c.width);
    EXPECT_EQ(canvas().surfaceHeight, c.height);
    EXPECT_EQ(canvas().timing.scale, c.scale);
    EXPECT_EQ(canvas().timing.frame, 42u);
  }
}

TEST_F(SurfaceFrames, FirstFrameLatencyAgainstTheDefaultBudget) {
  // Latency is the frame's timestamp minus the creation time, held against 150 ms. The limit is
  // inclusive: 150 ms passes and 200 ms fails. The count goes back to 0 in the second row, so it
  // speaks for the recorded frame and is not a running total.
  const struct {
    uint64_t after;
    uint64_t latency;
    uint64_t exceeded;
    bool ok;
  } cases[] = {
      {200 * kMs, 200'000'000, 1, false}, {100 * kMs, 100'000'000, 0, true}, {150 * kMs, 150'000'000, 0, true}};
  for (const auto& c : cases) {
    RuntimeView& v = canvas();
    // Latency is taken for the first frame alone, so without this the later rows would still show
    // the 200 ms of the first row.
    v.surface.firstFrameRecorded = false;
    v.createdAtNs = static_cast<int64_t>(kT);
    ASSERT_TRUE(send(frame(kT + c.after)));
    EXPECT_TRUE(canvas().surface.firstFrameRecorded);
    EXPECT_EQ(canvas().timing.firstFrameLatencyNs, c.latency);
    EXPECT_EQ(canvas().timing.firstFrameLatencyCount, c.exceeded);
    EXPECT_EQ(canvas().timing.firstFrameLatencyBudgetOk, c.ok);
    const auto& s = app.frames.back().summary;
    EXPECT_EQ(s.firstFrameLatencyNs, c.latency);
    EXPECT_EQ(s.firstFrameLatencyBudgetNs, 150'000'000u);
    EXPECT_EQ(s.firstFrameLatencyBudgetExceededCount, c.exceeded);
    EXPECT_EQ(s.firstFrameLatencyBudgetOk, c.ok);
  }
}

TEST_F(SurfaceFrames, FirstFrameWaitsForAFrameAfterCreation) {
  canvas().createdAtNs = static_cast<int64_t>(kT);
  // This timestamp lies before the creation time. An unsigned difference would wrap to a huge
  // latency, so such a frame must not be taken as the first.
  ASSERT_TRUE(send(frame(kT - 5 * kMs)));
  EXPECT_FALSE(canvas().surface.firstFrameRecorded);
  // The first recorded frame damages the view once.
  h.rt->damage.clear();
  ASSERT_TRUE(send(frame(kT + 5 * kMs)));
  EXPECT_TRUE(canvas().surface.firstFrameRecorded);
  EXPECT_EQ(h.rt->damage.size(), 1u);
  EXPECT_EQ(h.rt->redrawLevel, 3);
  h.rt->damage.clear();
  // A later frame, 25 ms after creation, leaves the recorded 5 ms as it is and damages nothing.
  ASSERT_TRUE(send(frame(kT + 25 * kMs)));
  EXPECT_EQ(canvas().timing.firstFrameLatencyNs, 5 * kMs);
  EXPECT_EQ(h.rt->damage.size(), 0u);
}

TEST_F(SurfaceFrames, LaunchLinePrintedOncePerProcess) {
  ASSERT_TRUE(h.view(1, "second", ViewKind::gpu_surface));
  ::setenv("VORLIN_WINDOW_TIMING", "", 1);
  // The once-per-process mark may already be set by another test in the same process, so it is
  // cleared before the run, and again afterwards to leave later tests a fresh start.
  runtime::launch_timing::resetLaunchTimingForTesting();
  for (std::string_view label : {"canvas", "second"}) {
    auto i = window_view_runtime::findViewIndex(*h.rt, 1, label);
    ASSERT_TRUE(i.has_value());
    // Both views get a creation time just before their frames, so both record a first frame. That
    // makes the single line a property of the process and not of the view.
    h.rt->views[*i].createdAtNs = static_cast<int64_t>(kT);
  }
  testing::internal::CaptureStderr();
  ASSERT_TRUE(send(frame(kT + kMs)));
  ASSERT_TRUE(send(frame(kT + 2 * kMs, "second")));
  ASSERT_TRUE(send(frame(kT + 3 * kMs)));
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("VORLIN_WINDOW_TIMING");
  runtime::launch_timing::resetLaunchTimingForTesting();
  const std::string prefix = "vorlin: launch first_present_recorded wall_ns=";
  size_t count = 0;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // Other text may reach stderr as well; only lines that begin with the prefix are counted.
    if (line.rfind(prefix, 0) != 0) continue;
    ++count;
    const std::string digits = line.substr(prefix.size());
    EXPECT_FALSE(digits.empty());
    // What follows the prefix must be decimal digits to the end of the line, with no sign, unit or
    // further field.
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
  }
  EXPECT_EQ(count, 1u) << err;
}

TEST_F(SurfaceFrames, InputLatencyMeasuredUnlessOccluded) {
  // Latency is frameAt minus inputAt. Input at 100 ms answered at 110 ms gives 10 ms and stays
  // within budget; answered at 130 ms it gives 30 ms and counts once as exceeded. An occluded
  // frame discards the input unmeasured, and input stamped at 120 ms cannot be answered by a frame
  // of 110 ms, so it stays pending.
  const struct {
    const char* name;
    bool occluded;
    uint64_t inputAt;  // after the frame before
    uint64_t frameAt;
    bool measured;
    uint64_t latency;
    uint64_t exceeded;
  } cases[] = {
      {"measured within budget", false, 100 * kMs, 110 * kMs, true, 10 * kMs, 0},
      {"measured over budget", false, 100 * kMs, 130 * kMs, true, 30 * kMs, 1},
      {"occluded drops it", true, 100 * kMs, 110 * kMs, false, 0, 0},
      {"input after the frame waits", false, 120 * kMs, 110 * kMs, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeView& v = canvas();
    // Clears the measurement of the row before, so that the zeros expected in unmeasured rows are
    // not hidden by old values.
    v.timing = {};
    v.surface.backend = 1;  // no surface change to damage for
    v.surface.pendingInputNs = kT + c.inputAt;
    h.rt->damage.clear();
    GpuSurfaceFrame f = frame(kT + c.frameAt);
    f.occluded = c.occluded;
    ASSERT_TRUE(send(f));
    const RuntimeView& after = canvas();
    if (c.measured) {
      EXPECT_EQ(after.timing.inputTimestampNs, kT + c.inputAt);
      EXPECT_EQ(after.timing.inputLatencyNs, c.latency);
      EXPECT_EQ(after.timing.inputLatencyCount, c.exceeded);
      EXPECT_EQ(after.timing.inputLatencyBudgetOk, c.exceeded == 0);
      EXPECT_EQ(after.surface.pendingInputNs, 0u);
    } else {
      EXPECT_EQ(after.timing.inputTimestampNs, 0u);
      EXPECT_EQ(after.timing.inputLatencyNs, 0u);
    }
    // Pending input ends up at 0 by two routes, measured or dropped. In the last row it must keep
    // its timestamp so that a later frame can still answer it.
    EXPECT_EQ(after.surface.pendingInputNs, c.occluded || c.measured ? 0u : kT + c.inputAt);
    // An answered or dropped input damages the view for the next frame.
    EXPECT_EQ(h.rt->damage.size(), c.occluded || c.measured ? 1u : 0u);
  }
}

TEST_F(SurfaceFrames, UnknownLabelStillDeliveredUnchanged) {
  GpuSurfaceFrame f = frame(kT, "nobody");
  // Nonzero flags and an unusual status show that the record passes through untouched. With no
  // view to describe, the runtime leaves the summary at its defaults, which is why the interval
  // below is 0 and not the sixty-hertz default.
  f.flags[0] = 1;
  f.flags[5] = 1;
  f.status = 3;
  ASSERT_TRUE(send(f));
  ASSERT_EQ(app.frames.size(), 1u);
  const GpuSurfaceFrame& got = app.frames[0];
  EXPECT_EQ(app.labels[0], "nobody");
  EXPECT_EQ(got.status, 3);
  EXPECT_EQ(got.flags[0], 1);
  EXPECT_EQ(got.flags[5], 1);
  EXPECT_EQ(got.summary.frameIntervalNs, 0u);
  EXPECT_FALSE(got.summary.requiresRender);
  EXPECT_EQ(canvas().timing.timestampNs, 0u);
}

TEST_F(SurfaceFrames, HostileReportsKeepTheStoredSurface) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    // A report with a size or scale that is not finite, or with a negative scale, must not replace
    // the stored one. The last row checks that the three fields fall back together.
    const char* name;
    float width, height, scale;
  } cases[] = {
      {"NaN width", nan, 100, 1},
      {"infinite height", 200, inf, 1},
      {"negative scale", 200, 100, -2},
      {"NaN everything", nan, nan, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeView& v = canvas();
    v.surfaceWidth = 200;
    v.surfaceHeight = 100;
    v.timing.scale = 1;
    v.present.retained.valid = true;
    GpuSurfaceFrame f = frame(kT);
    f.width = c.width;
    f.height = c.height;
    f.scale = c.scale;
    ASSERT_TRUE(send(f));
    // The stored size and scale are the same before and after, so it is the unusable report itself
    // that drops the retained state, not a change of stored values.
    EXPECT_FALSE(canvas().present.retained.valid);
    EXPECT_EQ(canvas().surfaceWidth, 200);
    EXPECT_EQ(canvas().surfaceHeight, 100);
    EXPECT_EQ(canvas().timing.scale, 1);
    // c refers into the array, so &c - cases is the row number. The app has one frame more than
    // that, meaning that no report was swallowed.
    EXPECT_EQ(app.frames.size(), static_cast<size_t>(&c - cases) + 1);
  }
}

TEST_F(SurfaceFrames, OverlongLabelIsNoViewAndStillDelivered) {
  // 65 characters match no view. The dispatch must neither fail nor shorten the label on its way
  // to the app. The string is a local variable so that its text lives through send().
  const std::string label(65, 'c');
  ASSERT_TRUE(send(frame(kT, label)));
  ASSERT_EQ(app.frames.size(), 1u);
  EXPECT_EQ(app.labels[0], label);
  EXPECT_EQ(canvas().timing.timestampNs, 0u);
}

TEST_F(SurfaceFrames, TooltipDeadlinesDroppedUnlessTheAppAndWindowAreActive) {
  // Both conditions are needed to keep the deadlines: losing the app's activity or the window's
  // focus alone drops them.
  const struct {
    bool appActive;
    bool windowFocused;
    bool kept;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    h.rt->appActive = c.appActive;
    h.rt->windows[0].focused = c.windowFocused;
    auto& w = canvas().widgets;
    // Filled in again for each row because a row that drops the deadlines leaves zeros behind.
    // They lie 10 and 20 ms after the frame, so in the first row neither has expired and in the
    // others expiry cannot be what cleared them.
    w.tooltipPendingId = 5;
    w.tooltipPendingOwnerId = 4;
    w.tooltipPendingDeadlineNs = kT + 10 * kMs;
    w.tooltipTravelDeadlineNs = kT + 20 * kMs;
    ASSERT_TRUE(send(frame(kT)));
    EXPECT_EQ(canvas().widgets.tooltipPendingId, c.kept ? 5u : 0u);
    EXPECT_EQ(canvas().widgets.tooltipPendingDeadlineNs, c.kept ? kT + 10 * kMs : 0u);
    EXPECT_EQ(canvas().widgets.tooltipTravelDeadlineNs, c.kept ? kT + 20 * kMs : 0u);
  }
}

TEST_F(SurfaceFrames, FullFrameForcesRenderAndRepaint) {
  // With nothing else to draw, an ordinary frame needs neither render nor repaint, so the true
  // values in the second row stem from fullFrame alone.
  const struct {
    bool fullFrame;
    bool expected;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    GpuSurfaceFrame f = frame(kT);
    f.fullFrame = c.fullFrame;
    ASSERT_TRUE(send(f));
    const GpuSurfaceFrame& got = app.frames.back();
    EXPECT_EQ(got.summary.requiresRender, c.expected);
    EXPECT_EQ(got.summary.fullRepaint, c.expected);
    // flags[0] and flags[1] repeat requiresRender and fullRepaint, so the two forms must agree.
    EXPECT_EQ(got.flags[0], c.expected ? 1 : 0);
    EXPECT_EQ(got.flags[1], c.expected ? 1 : 0);
    EXPECT_EQ(got.fullFrame, c.fullFrame);
  }
}

TEST_F(SurfaceFrames, SurfaceStateStoredAndChangesDamage) {
  // The rows build on each other and must stay in this order. The second repeats the first and so
  // damages nothing; the third changes nonblank alone; the fourth changes the backend alone, from
  // 1 to 3.
  const struct {
    const char* name;
    bool nonblank;
    uint8_t backend;
    bool damaged;
  } cases[] = {
      {"backend becomes metal", false, 1, true},
      {"unchanged", false, 1, false},
      {"nonblank", true, 1, true},
      {"software backend", true, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each row, so the size afterwards counts the damage of this frame alone.
    h.rt->damage.clear();
    h.rt->frameNeeded = false;
    GpuSurfaceFrame f = frame(kT);
    f.nonblank = c.nonblank;
    f.backend = c.backend;
    f.sampleColor = 0xff00ff00;
    f.pixelFormat = 1;
    f.colorSpace = 2;
    f.presentMode = 1;
    ASSERT_TRUE(send(f));
    EXPECT_EQ(h.rt->damage.size(), c.damaged ? 1u : 0u);
    EXPECT_EQ(canvas().surface.nonblank, c.nonblank);
    EXPECT_EQ(canvas().surface.backend, c.backend);
    EXPECT_EQ(canvas().surface.sampleColor, 0xff00ff00u);
    EXPECT_EQ(canvas().surface.colorSpace, 2);
    EXPECT_EQ(canvas().surfaceState, 2);
    EXPECT_EQ(app.frames.back().backend, c.backend);
  }
}

// --- Object animations.

using runtime::render_animation::RenderAnimation;

// The x offset an animation's sample gives, and whether it still runs.
struct SampledX {
  float tx;
  bool running;
};
// Meant for animations with both transform ends set, since it expects the sample to carry a
// transform for the same object.
SampledX sampledX(const RenderAnimation& a, uint64_t now) {
  const flow::RenderAnimationSample s = flow::sampleRenderAnimation(a, now);
  EXPECT_EQ(s.state.objectId, a.objectId);
  EXPECT_TRUE(s.state.hasTransform);
  return {s.state.transform.tx, s.running};
}

TEST_F(SurfaceFrames, SpringThumbSampleFollowsTheEasingAndEndsOnItsPlace) {
  namespace vwc = runtime::view_widget_control;
  WidgetLayoutNode sw = kindNode(WidgetKind::switch_, 4, 0, 0, {10, 10, 44, 24});
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), std::vector<WidgetLayoutNode>{sw}));
  tokens::DesignTokens t{};
  // The toggle animation takes its curve, length and spring from these tokens, which must be in
  // emitTokens before it is built. The 200 ms here are the divisor of the progress below, and the
  // same mass, stiffness and damping go into the expected value.
  t.motionCurve = 3;
  t.durationFastMs = 200;
  t.springMass = 1.5f;
  t.springStiffness = 180;
  t.springDamping = 20;
  canvas().widgets.emitTokens = t;
  const auto toggle = vwc::canvasWidgetToggleAnimation(canvas(), 4);
  ASSERT_TRUE(toggle);
  vwc::scheduleCanvasWidgetToggleAnimation(canvas(), kT, *toggle);
  ASSERT_EQ(canvas().animations.list.size(), 1u);
  // Refers to an element of the view's list, so it may be used only until a frame removes the
  // animation.
  const RenderAnimation& a = canvas().animations.list[0];
  // The offset is relative to where the thumb is already laid out: the animation starts a whole
  // travel back from there and runs to 0.
  const float travel = -toggle->travel;
  ASSERT_EQ(a.from.tx, travel);
  ASSERT_EQ(canvas().animations.regions.size(), 1u);

  // Each frame draws the thumb where the spring has it and asks for the next.
  for (const uint64_t ms : {0, 20, 50, 100, 150, 199}) {
    SCOPED_TRACE(ms);
    const float p = static_cast<float>(ms) / 200.0f;
    const float e = tween::canvasEasedValue(LayoutTweenEasing::spring, p, 1.5f, 180, 20);
    const SampledX x = sampledX(a, kT + ms * kMs);
    // At progress p the eased share e of the way is done and the rest is still offset. At 50 ms p
    // is 0.25, and the thumb is travel * (1 - e) from its place.
    EXPECT_NEAR(x.tx, travel * (1 - e), 1e-5);
    EXPECT_TRUE(x.running);
    // Read just before the frame, so that an increase of one is the request made by this frame.
    const uint64_t before = h.np->counters.surfaceFrameRequests;
    canvas().surface.frameRequested = false;
    ASSERT_TRUE(send(frame(kT + ms * kMs)));
    ASSERT_EQ(canvas().animations.sampled.size(), 1u);
    EXPECT_EQ(canvas().animations.sampled[0].transform.tx, x.tx);
    EXPECT_EQ(h.np->counters.surfaceFrameRequests, before + 1);
  }
  // From its end on it rests on its place: exactly the identity, so the
  // frame drops the animation and its region and asks for nothing more.
  for (const uint64_t ms : {200, 201, 5000}) {
    // Samples the animation directly and not by sending frames: the frame at 200 ms below removes
    // it from the list, after which a would no longer be valid.
    const flow::RenderAnimationSample end = flow::sampleRenderAnimation(a, kT + ms * kMs);
    const commands::Affine& m = end.state.transform;
    EXPECT_EQ(std::vector<float>({m.a, m.b, m.c, m.d, m.tx, m.ty}), std::vector<float>({1, 0, 0, 1, 0, 0})) << ms;
    EXPECT_FALSE(end.running) << ms;
  }
  const uint64_t before = h.np->counters.surfaceFrameRequests;
  ASSERT_TRUE(send(frame(kT + 200 * kMs)));
  EXPECT_TRUE(canvas().animations.list.empty());
  EXPECT_TRUE(canvas().animations.regions.empty());
  EXPECT_TRUE(canvas().animations.sampled.empty());
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, before);
}

TEST_F(SurfaceFrames, FinishedAnimationAwayFromItsObjectStaysDrawnThere) {
  RenderAnimation a;
  a.objectId = 33;
  a.startNs = kT;
  a.durationMs = 10;
  a.hasFrom = a.hasTo = true;
  // The start is left where it is by default, so the object ends 5 points lower than its layout
  // puts it.
  a.to.ty = 5;
  ASSERT_TRUE(canvas().animations.list.push(a));
  const uint64_t before = h.np->counters.surfaceFrameRequests;
  canvas().surface.frameRequested = false;
  // The animation ended at 10 ms and this frame is at 50 ms. Since its end is not the identity,
  // removing it would make the object jump back, so it stays listed and sampled. Nothing moves any
  // more, so no further frame is asked for.
  ASSERT_TRUE(send(frame(kT + 50 * kMs)));
  ASSERT_EQ(canvas().animations.list.size(), 1u);
  ASSERT_EQ(canvas().animations.sampled.size(), 1u);
  EXPECT_EQ(canvas().animations.sampled[0].transform.ty, 5);
  EXPECT_EQ(h.np->counters.surfaceFrameRequests, before);
}

TEST(RenderAnimationSample, ProgressByRepeatModeAndStart) {
  // Linear from x = 0 to 100 over 100 ms, starting at 1 s: x is the progress in percent.
  const struct {
    // With 0 it runs once and holds its end. With 1 it goes forth and back: at 1130 ms it is 30 ms
    // into the way back, so x is 70, and at 1200 ms it is at 0 again. With 2, 3 and 6 it starts
    // over: at 1230 ms, 230 modulo 100 gives 30, and at exactly 1100 ms it is back at 0.
    uint8_t repeat;
    // The delay moves the start: with 50 ms of delay, 1075 ms is 25 ms into the motion. A duration
    // of zero counts as finished whatever the time or repeat mode, giving 100 and not running even
    // at 500 ms; it must not be divided by.
    uint32_t durationMs, delayMs;
    // The rows at 500 ms lie before the start. With a nonzero duration they hold the first value
    // and count as running, so the unsigned time since the start must not wrap.
    uint64_t nowMs;
    float tx;
    bool running;
  } cases[] = {
      {0, 100, 0, 500, 0, true},     {0, 100, 0, 1000, 0, true},    {0, 100, 0, 1025, 25, true},
      {0, 100, 0, 1100, 100, false}, {0, 100, 0, 9000, 100, false}, {0, 0, 0, 500, 100, false},
      {0, 100, 50, 1050, 0, true},   {0, 100, 50, 1075, 25, true},  {0, 100, 50, 1150, 100, false},
      {1, 100, 0, 1030, 30, true},   {1, 100, 0, 1130, 70, true},   {1, 100, 0, 1200, 0, true},
      {1, 100, 0, 1100, 100, true},  {2, 100, 0, 1130, 30, true},   {3, 100, 0, 1230, 30, true},
      {2, 100, 0, 1100, 0, true},    {6, 100, 0, 1130, 30, true},   {2, 0, 0, 1130, 100, false},
  };
  for (const auto& c : cases) {
    RenderAnimation a;
    a.objectId = 7;
    a.startNs = 1000 * kMs;
    a.durationMs = c.durationMs;
    a.delayMs = c.delayMs;
    a.repeat = c.repeat;
    a.hasFrom = a.hasTo = true;
    a.to.tx = 100;
    const SampledX x = sampledX(a, c.nowMs * kMs);
    EXPECT_NEAR(x.tx, c.tx, 1e-3) << int{c.repeat} << " at " << c.nowMs;
    EXPECT_EQ(x.running, c.running) << int{c.repeat} << " at " << c.nowMs;
  }
}

TEST(RenderAnimationSample, CurvesTurnsAndMissingEnds) {
  // No start time is set here, so the sample times count from 0 and 40 ms of 100 is progress 0.4.
  RenderAnimation a;
  a.objectId = 3;
  a.durationMs = 100;
  a.hasFrom = a.hasTo = true;
  a.to.tx = 100;
  for (const LayoutTweenEasing easing :
       {LayoutTweenEasing::linear, LayoutTweenEasing::smoothstep, LayoutTweenEasing::ease_out_cubic}) {
    a.easing = static_cast<uint8_t>(easing);
    EXPECT_NEAR(sampledX(a, 40 * kMs).tx, 100 * tween::canvasEasedValue(easing, 0.4f, 1, 220, 28), 1e-4);
  }

  // A clockwise quarter turn about (10, 10) a quarter of the way round
  // takes the point right of the centre below it.
  RenderAnimation turn;
  turn.objectId = 5;
  turn.durationMs = 100;
  turn.rotateClockwise = true;
  turn.rotationCenter = {10, 10};
  for (const bool counter : {false, true}) {
    // Exactly one direction is set at a time; the same time and centre must then give opposite
    // turns.
    turn.rotateClockwise = !counter;
    turn.rotateCounterClockwise = counter;
    const flow::RenderAnimationSample s = flow::sampleRenderAnimation(turn, 25 * kMs);
    ASSERT_TRUE(s.state.hasTransform);
    const commands::Affine& m = s.state.transform;
    // Applies the matrix to the point (20, 10). A clockwise quarter turn about (10, 10) has a = 0,
    // b = 1, c = -1, d = 0, tx = 20 and ty = 0, which gives (-10 + 20, 20 + 0) = (10, 20), below
    // the centre because y grows downwards. The counterclockwise turn gives (10, 0).
    EXPECT_NEAR(m.a * 20 + m.c * 10 + m.tx, 10, 1e-4);
    EXPECT_NEAR(m.b * 20 + m.d * 10 + m.ty, counter ? 0 : 20, 1e-4);
  }

  // One end alone moves nothing.
  a.hasTo = false;
  EXPECT_FALSE(flow::sampleRenderAnimation(a, 40 * kMs).state.hasTransform);
}

TEST(RenderAnimationSample, OpacityFadesBetweenItsEnds) {
  // A caret's blink: from 1 to 0 and back, 500 ms each way, from 1 s on.
  RenderAnimation blink;
  blink.objectId = 22;
  blink.startNs = 1000 * kMs;
  blink.durationMs = 500;
  blink.easing = static_cast<uint8_t>(LayoutTweenEasing::smoothstep);
  // Goes forth and back, 500 ms a leg. At 1750 ms it is halfway through the second leg, hence 0.5,
  // and at 2500 ms three legs are done, which ends on 0.
  blink.repeat = 1;
  blink.hasOpacityFrom = blink.hasOpacityTo = true;
  blink.opacityFrom = 1;
  blink.opacityTo = 0;
  const struct {
    // Time 0 lies before the start and already gives the first value, 1, so the caret is visible
    // while it waits.
    uint64_t nowMs;
    float opacity;
  } cases[] = {
      {0, 1},       {1000, 1}, {1125, 1 - tween::canvasEasedValue(LayoutTweenEasing::smoothstep, 0.25f, 1, 220, 28)},
      {1250, 0.5f}, {1500, 0}, {1750, 0.5f},
      {2000, 1},    {2500, 0}};
  for (const auto& c : cases) {
    const flow::RenderAnimationSample s = flow::sampleRenderAnimation(blink, c.nowMs * kMs);
    EXPECT_TRUE(s.state.hasOpacity) << c.nowMs;
    EXPECT_FALSE(s.state.hasTransform) << c.nowMs;
    EXPECT_NEAR(s.state.opacity, c.opacity, 1e-5) << c.nowMs;
    EXPECT_TRUE(s.running) << c.nowMs;
  }
  // Ends outside 0..1 are cut to it; one end alone fades nothing.
  blink.opacityFrom = 3;
  EXPECT_EQ(flow::sampleRenderAnimation(blink, 1000 * kMs).state.opacity, 1.0f);
  blink.hasOpacityTo = false;
  EXPECT_FALSE(flow::sampleRenderAnimation(blink, 1250 * kMs).state.hasOpacity);
}

// --- Split tweens.

// A root stack holding a split (id 7) of two panes and a divider.
std::vector<WidgetLayoutNode> splitTree(float fraction) {
  // Tests reach nodes by position, so the order of these pushes matters: index 1 is the split, 2
  // the first pane and 3 the divider.
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 200, 100}));
  nodes.push_back(kindNode(WidgetKind::split, 7, 1, 0, {0, 0, 200, 100}));
  nodes.back().widget.value = fraction;
  // The panes share the 200 points less the divider's 4. At 0.5 the first is 98 wide, the divider
  // spans 98 to 102 and the second pane fills 102 to 200.
  const float pane = 196 * fraction;
  nodes.push_back(kindNode(WidgetKind::column, 8, 2, 1, {0, 0, pane, 100}));
  nodes.push_back(kindNode(WidgetKind::split_divider, 9, 2, 1, {pane, 0, 4, 100}));
  nodes.push_back(kindNode(WidgetKind::column, 10, 2, 1, {pane + 4, 0, 196 - pane, 100}));
  return nodes;
}

// Makes a linear tween for the split with id 7. It is given no start time; the first frame that
// meets it starts its clock, which is why the tests below see the start fraction at kT.
CanvasWidgetLayoutTween animation(float start, float target, uint32_t durationMs) {
  CanvasWidgetLayoutTween a;
  a.widgetId = 7;
  a.startFraction = start;
  a.target = target;
  a.durationMs = durationMs;
  a.easing = static_cast<uint8_t>(LayoutTweenEasing::linear);
  return a;
}

TEST_F(SurfaceFrames, SplitWithDurationZeroJumpsAndSettles) {
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), splitTree(0.5f)));
  ASSERT_TRUE(canvas().widgets.layoutTweens.push(animation(0.5f, 0.75f, 0)));
  ASSERT_TRUE(send(frame(kT)));
  const RuntimeView& v = canvas();
  EXPECT_FLOAT_EQ(v.widgets.layoutNodes[1].widget.value, 0.75f);
  EXPECT_FLOAT_EQ(v.widgets.layoutNodes[3].frame.x, 147);  // the divider slid to 196 × 0.75
  EXPECT_TRUE(v.widgets.layoutTweens.empty());
  // The settled split is reported resized once, in the same frame.
  EXPECT_EQ(app.resized, std::vector<uint64_t>{7});
  EXPECT_TRUE(v.widgets.pendingResizeIds.empty());
  EXPECT_FALSE(v.surface.frameRequested);
  // A second tween for the same split, going the other way, must be reported again: having been
  // reported once does not silence later resizes.
  ASSERT_TRUE(canvas().widgets.layoutTweens.push(animation(0.75f, 0.25f, 0)));
  ASSERT_TRUE(send(frame(kT + kMs)));
  EXPECT_EQ(app.resized, (std::vector<uint64_t>{7, 7}));
}

TEST_F(SurfaceFrames, SplitTweenAdvancesAndAsksForFrames) {
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), splitTree(0.2f)));
  ASSERT_TRUE(canvas().widgets.layoutTweens.push(animation(0.2f, 0.6f, 100)));
  // Linear from 0.2 to 0.6 over 100 ms: at 50 ms 0.2 + 0.4 * 0.5 = 0.4, and at 75 ms 0.5. The step
  // at exactly 100 ms already counts as settled, so it removes the tween and asks for no further
  // frame.
  const struct {
    uint64_t at;
    float fraction;
    bool running;
  } steps[] = {{0, 0.2f, true}, {50 * kMs, 0.4f, true}, {75 * kMs, 0.5f, true}, {100 * kMs, 0.6f, false}};
  for (const auto& s : steps) {
    const uint64_t before = h.np->counters.surfaceFrameRequests;
    canvas().surface.frameRequested = false;
    ASSERT_TRUE(send(frame(kT + s.at)));
    EXPECT_NEAR(canvas().widgets.layoutNodes[1].widget.value, s.fraction, 1e-5);
    EXPECT_EQ(canvas().widgets.layoutTweens.size(), s.running ? 1u : 0u);
    EXPECT_EQ(h.np->counters.surfaceFrameRequests, before + (s.running ? 1 : 0));
    EXPECT_EQ(canvas().surface.frameRequested, s.running);
    // Only the frame that settles it reports the split resized.
    EXPECT_EQ(app.resized.size(), s.running ? 0u : 1u);
  }
}

TEST_F(SurfaceFrames, SplitTweenOfAMissingSplitIsDropped) {
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), splitTree(0.2f)));
  CanvasWidgetLayoutTween a = animation(0.2f, 0.6f, 100);
  // No node in the tree has this id. The tween goes on the first frame, although its 100 ms have
  // not passed, because there is nothing to move or to report, and the frame itself is still
  // delivered.
  a.widgetId = 99;
  ASSERT_TRUE(canvas().widgets.layoutTweens.push(a));
  ASSERT_TRUE(send(frame(kT)));
  EXPECT_TRUE(canvas().widgets.layoutTweens.empty());
  EXPECT_TRUE(app.resized.empty());
  EXPECT_EQ(app.frames.size(), 1u);
}

TEST_F(SurfaceFrames, SplitFractionClampedAndReportsMoves) {
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), splitTree(0.5f)));
  // Each row starts from the fraction the row before stored. 2.0 is cut to 1.0 and counts as a
  // move from 0.25; asking for 1.0 after that changes nothing.
  const struct {
    float fraction;
    float stored;
    bool moved;
  } cases[] = {{0.5f, 0.5f, false}, {0.25f, 0.25f, true}, {2.0f, 1.0f, true}, {1.0f, 1.0f, false}};
  for (const auto& c : cases) {
    auto r = runtime::view_widget_control::applyCanvasWidgetSplitFractionMoved(canvas(), 1, false, c.fraction);
    ASSERT_TRUE(r);
    // The result has two layers: the outer one says whether the call succeeded, the inner one is
    // empty when the fraction stayed the same.
    EXPECT_EQ(r->has_value(), c.moved);
    EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[1].widget.value, c.stored);
  }
  // A node that is no split changes nothing.
  auto other = runtime::view_widget_control::applyCanvasWidgetSplitFractionMoved(canvas(), 2, false, 0.5f);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
}

// --- Failures.

Status failingFrameRequest(void*, uint64_t, std::string_view) noexcept { return fail(ErrorName::InvalidSurfaceId); }
// Differs from the failing request only in its error, which the runtime takes as a host without
// this service and not as a failure.
Status unsupportedFrameRequest(void*, uint64_t, std::string_view) noexcept {
  return fail(ErrorName::UnsupportedService);
}

TEST_F(SurfaceFrames, FrameRequestOutcomes) {
  // A running tween makes the frame ask for the next one, and the rows vary how that request ends.
  // A real failure keeps the frame from the app even when the dispatch goes on and returns
  // success. An unsupported or empty slot is treated as if the request had been made, and the
  // frame is delivered.
  const struct {
    const char* name;
    Status (*slot)(void*, uint64_t, std::string_view) noexcept;
    bool stop;
    bool succeeds;
    bool delivered;
    bool requested;
  } cases[] = {
      {"failing slot is recorded", &failingFrameRequest, false, true, false, false},
      {"failing slot stops the event", &failingFrameRequest, true, false, false, false},
      {"unsupported counts as asked", &unsupportedFrameRequest, false, true, true, true},
      {"empty slot counts as asked", nullptr, false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), splitTree(0.2f)));
    canvas().widgets.layoutTweens.clear();
    // Ten seconds long, so at kT it is still running and needs another frame in each row. The tree
    // and tween are renewed because the row before has already started its own.
    ASSERT_TRUE(canvas().widgets.layoutTweens.push(animation(0.2f, 0.6f, 10'000)));
    canvas().surface.frameRequested = false;
    h.services().requestGpuSurfaceFrame = c.slot;
    // Decides whether the error also leaves the dispatch as its result; in both cases it is
    // recorded.
    h.rt->stopOnDispatchError = c.stop;
    h.rt->dispatchErrorRing.clear();
    app.frames.clear();
    const Status r = send(frame(kT));
    EXPECT_EQ(r.has_value(), c.succeeds);
    if (!r) {
      EXPECT_EQ(r.error(), ErrorName::InvalidSurfaceId);
    }
    EXPECT_EQ(app.frames.size(), c.delivered ? 1u : 0u);
    EXPECT_EQ(canvas().surface.frameRequested, c.requested);
    if (c.delivered) {
      EXPECT_TRUE(dispatchErrorEvents().empty());
    } else {
      EXPECT_EQ(dispatchErrorEvents(), std::vector<std::string>{"gpu_surface_frame:InvalidSurfaceId:"});
    }
  }
}

TEST_F(SurfaceFrames, ApplicationFailureRecordedOnce) {
  app.failWith = ErrorName::InvalidOperand;
  // The error passes from the app's callback out through the dispatch, and must be recorded once
  // on the way whether or not it also stops the event.
  const struct {
    bool stop;
    bool succeeds;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    h.rt->stopOnDispatchError = c.stop;
    h.rt->dispatchErrorRing.clear();
    const Status r = send(frame(kT));
    EXPECT_EQ(r.has_value(), c.succeeds);
    EXPECT_EQ(dispatchErrorEvents(), std::vector<std::string>{"gpu_surface_frame:InvalidOperand:"});
  }
}

// --- Scroll motion.

TEST_F(SurfaceFrames, ScrollContainerCoastsAndSettles) {
  // Before the view paints it coasts with the standard theme's physics,
  // after with those of the tokens it painted with.
  tokens::ScrollPhysicsTokens slow = tokens::standardTheme().scroll;
  slow.friction = 0.5f;
  const std::optional<tokens::ScrollPhysicsTokens> cases[] = {std::nullopt, slow};
  for (const auto& painted : cases) {
    SCOPED_TRACE(painted ? "painted tokens" : "standard theme");
    std::vector<WidgetLayoutNode> nodes;
    // A window of 100 points on 500 points of content can scroll by 400, room enough to coast.
    nodes.push_back(kindNode(WidgetKind::scroll, 3, 0, 0, {0, 0, 200, 100}));
    nodes.push_back(kindNode(WidgetKind::column, 4, 1, 0, {0, 0, 200, 500}));
    ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), nodes));
    // Removes the tokens the earlier row may have left, putting the view back to its state before
    // painting.
    canvas().widgets.emitTokens.reset();
    if (painted) {
      DesignTokens t = tokens::standardTheme();
      t.scroll = *painted;
      canvas().widgets.emitTokens = t;
    }
    auto& s = canvas().widgets.scrollStates[0];
    s.viewportHeight = 100;
    s.contentHeight = 500;
    s.velocityY = 600;  // points per second

    // Input in flight: only another frame is asked for.
    canvas().surface.pendingInputNs = kT + 1;
    // Its timestamp is 1 ns after the input, so this frame answers the input and clears it. The
    // frames after it are then free to coast.
    ASSERT_TRUE(send(frame(kT + 2)));
    EXPECT_EQ(canvas().widgets.layoutNodes[0].widget.value, 0);
    EXPECT_TRUE(canvas().surface.frameRequested);

    // Then it coasts with the frame interval and the physics' friction.
    const auto physics = painted.value_or(tokens::standardTheme().scroll);
    // Holds the same start as the view: offset 0, velocity 600, viewport 100 and content 500. It
    // is stepped alongside the frames.
    tokens::ScrollAxisState expect{0, 600, 100, 500};
    uint64_t ts = kT + 20 * kMs;
    // The limit makes a container that does not come to rest fail the check after the loop instead
    // of hanging the test.
    for (int i = 0; i < 400 && canvas().surface.frameRequested; ++i) {
      canvas().surface.frameRequested = false;
      // Steps by the frame's reported interval, 16.666667 ms, although the timestamps below are 16
      // ms apart: coasting follows the interval and not the difference between timestamps.
      expect = tokens::ScrollAxisState::stepKinetic(expect, physics, 16.666667f);
      ASSERT_TRUE(send(frame(ts += 16 * kMs)));
      EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[0].widget.value, expect.offset);
      EXPECT_FLOAT_EQ(canvas().widgets.scrollStates[0].offsetY, expect.offset);
    }
    EXPECT_FALSE(canvas().surface.frameRequested);
    EXPECT_GT(canvas().widgets.layoutNodes[0].widget.value, 0);
    EXPECT_EQ(canvas().widgets.scrollStates[0].velocityY, 0);
  }
}

// Content coasting under a resting pointer brings a text field under it:
// the surface is told the text cursor, and the arrow again once the field
// has passed, so it never keeps the cursor of what lay there before.
TEST_F(SurfaceFrames, CoastingContentUnderARestingPointerSendsItsCursor) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(kindNode(WidgetKind::scroll, 3, 0, 0, {0, 0, 200, 100}));
  nodes.push_back(kindNode(WidgetKind::column, 4, 1, 0, {0, 0, 200, 500}));
  // The field covers 120 to 150 in the content and the pointer rests at y = 60, so it lies under
  // the pointer while the offset is between 60 and 90.
  nodes.push_back(kindNode(WidgetKind::text_input, 5, 2, 1, {0, 120, 200, 30}));
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), nodes));
  auto& w = canvas().widgets;
  w.tooltipPoint = commands::Point{50, 60};
  auto& s = w.scrollStates[0];
  s.viewportHeight = 100;
  s.contentHeight = 500;
  // At about a sixtieth of a second a frame this is at first some 25 points a step, less than the
  // field's 30, so a frame should not jump right over it.
  s.velocityY = 1500;
  std::vector<uint8_t> sent;
  uint64_t ts = kT + 20 * kMs;
  for (int i = 0; i < 400; ++i) {
    canvas().surface.frameRequested = false;
    const uint64_t before = h.np->counters.cursorSets;
    ASSERT_TRUE(send(frame(ts += 16 * kMs)));
    // Compares the number of calls and not the cursor value, so sending the same cursor twice
    // would show up as an extra entry.
    if (h.np->counters.cursorSets != before) sent.push_back(h.np->cursor);
    if (!canvas().surface.frameRequested) break;
  }
  EXPECT_EQ(sent, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(canvas().widgets.cursor, 0);
}

TEST_F(SurfaceFrames, OverscrolledContainerSettlesAndItsContentMovesWithIt) {
  // A container of 100 points over 300 points of content, scrolled 50
  // points past its end: the frame brings it back to the end, moves the
  // content with it and reports the scroll; then it rests.
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(kindNode(WidgetKind::scroll, 3, 0, 0, {0, 0, 200, 100}));
  nodes.push_back(kindNode(WidgetKind::column, 4, 1, 0, {0, -200, 200, 300}));
  // The furthest regular offset: 300 points of content less the 100 of the container. The
  // content's y of -200 matches it.
  nodes[0].widget.value = 200;
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), nodes));
  // An elastic wheel carried it past the end (an install keeps it inside).
  canvas().widgets.layoutNodes[0].widget.value = 250;
  // The offset is held by the node's value, the scroll state and the frames of the moved content.
  // They are all set to the same 50 points too far, since they must agree with each other.
  canvas().widgets.scrollStates[0].offsetY = 250;
  canvas().widgets.layoutNodes[1].frame.y = -250;
  canvas().widgets.layoutNodes[1].widget.frame.y = -250;
  std::vector<uint64_t> scrolled;
  // A small app of its own because FrameApp does not keep scroll events; for the same reason the
  // frames are dispatched directly and not through send().
  struct ScrollApp {
    std::vector<uint64_t>* ids;
    static Status event(void* c, runtime::Runtime*, const RuntimeEvent* e) noexcept {
      if (e->kind == RuntimeEventKind::canvas_widget_scroll)
        static_cast<ScrollApp*>(c)->ids->push_back(e->canvas.widgetId);
      return {};
    }
  } scrollApp{&scrolled};
  App a;
  a.context = &scrollApp;
  a.event_fn = &ScrollApp::event;
  PlatformEvent ev;
  ev.kind = PlatformEventKind::gpu_surface_frame;
  ev.gpuFrame = frame(kT);
  ASSERT_TRUE(flow::dispatchPlatformEvent(*h.rt, a, ev));
  EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[0].widget.value, 200);
  EXPECT_FLOAT_EQ(canvas().widgets.scrollStates[0].offsetY, 200);
  EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[1].frame.y, -200);
  EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[1].widget.frame.y, -200);
  EXPECT_EQ(scrolled, std::vector<uint64_t>{3});
  EXPECT_FALSE(canvas().surface.frameRequested);

  // At rest inside its range nothing moves and nothing is reported.
  ev.gpuFrame = frame(kT + 20 * kMs);
  ASSERT_TRUE(flow::dispatchPlatformEvent(*h.rt, a, ev));
  EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[0].widget.value, 200);
  EXPECT_EQ(scrolled.size(), 1u);
}

// --- Layout transition.

TEST_F(SurfaceFrames, LayoutTransitionMovesNodesAndEnds) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 200, 100}));
  nodes.push_back(kindNode(WidgetKind::button, 2, 1, 0, {0, 0, 50, 20}));
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), nodes));
  auto& tr = canvas().widgets.layoutTransition;
  tr.active = true;
  tr.durationMs = 100;
  tr.easing = static_cast<uint8_t>(LayoutTweenEasing::linear);
  // Entry for the node at index 1: y runs from 0 to 100 and the height from 20 to 40. Halfway, at
  // 50 ms, that makes 50 and 30.
  ASSERT_TRUE(tr.entries.push({1, 0, 20, 100, 40}));
  // Taken before the frames so that the check at the end counts how often moved nodes changed the
  // semantics.
  const uint64_t generation = canvas().widgets.semanticsGeneration;
  const struct {
    uint64_t at;
    float y, height;
    bool active;
  } steps[] = {{0, 0, 20, true}, {50 * kMs, 50, 30, true}, {100 * kMs, 100, 40, false}};
  for (const auto& s : steps) {
    canvas().surface.frameRequested = false;
    ASSERT_TRUE(send(frame(kT + s.at)));
    EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[1].frame.y, s.y);
    EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[1].frame.height, s.height);
    // The layout frame and the widget's own copy must move together, or the two would place the
    // same node differently.
    EXPECT_FLOAT_EQ(canvas().widgets.layoutNodes[1].widget.frame.y, s.y);
    EXPECT_EQ(canvas().widgets.layoutTransition.active, s.active);
    // Also the first frame, which moves nothing yet, asks for the next.
    EXPECT_EQ(canvas().surface.frameRequested, s.active);
  }
  EXPECT_EQ(canvas().widgets.semanticsGeneration, generation + 2);  // the two frames that moved a node
}

// --- Refresh batch and accessibility deferral.

TEST(RefreshBatch, MarksOnlyBelowThirtyTwo) {
  Headless h;
  const struct {
    // Each mask has 32 bits, one for a view index. An index of 32 or more has no bit and leaves
    // both masks alone; shifting a 32-bit value by that much would be undefined.
    size_t index;
    uint32_t bit;
  } cases[] = {{0, 1u}, {5, 1u << 5}, {31, 1u << 31}, {32, 0}, {40, 0}, {1000, 0}};
  for (const auto& c : cases) {
    h.rt->refreshBatch = {};
    display::markCanvasWidgetRefreshPending(*h.rt, c.index);
    EXPECT_EQ(h.rt->refreshBatch.refreshPending, c.bit);
    EXPECT_EQ(h.rt->refreshBatch.publicationPending, c.bit);
  }
}

TEST(RefreshBatch, OutermostEndVisitsTheMarkedViews) {
  Headless h;
  h.reserveMain();
  ASSERT_TRUE(h.view(1, "a", ViewKind::gpu_surface));
  ASSERT_TRUE(h.view(1, "b", ViewKind::gpu_surface));
  // Batches nest: two begins need two ends, and the marked views wait for the last one.
  display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  // With a batch open this only marks the view at index 1 as deferred and returns success.
  ASSERT_TRUE(display::publishCanvasWidgetAccessibilityMaybeDeferred(*h.rt, 1, true));
  EXPECT_TRUE(h.rt->views[1].widgets.a11yPublishDeferred);
  display::markCanvasWidgetRefreshPending(*h.rt, 0);
  // Closes the inner batch. The marks must survive it, since the outer batch still has to work
  // through them.
  ASSERT_TRUE(display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  EXPECT_TRUE(display::refreshBatchOpen(*h.rt));
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, 1u);
  ASSERT_TRUE(display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  EXPECT_FALSE(display::refreshBatchOpen(*h.rt));
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, 0u);
  EXPECT_EQ(h.rt->refreshBatch.publicationPending, 0u);
  // An unmatched end closes nothing.
  ASSERT_TRUE(display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
  EXPECT_EQ(h.rt->refreshBatch.depth, 0u);
  // Without a batch there is nothing to defer.
  ASSERT_TRUE(display::publishCanvasWidgetAccessibilityMaybeDeferred(*h.rt, 0, true));
  EXPECT_FALSE(h.rt->views[0].widgets.a11yPublishDeferred);
}

TEST_F(SurfaceFrames, DeferredPublicationsFlushedByTheFrame) {
  // Neither begin in this test is matched by an end, so the flag can be cleared by nothing but the
  // frame itself.
  display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  ASSERT_TRUE(display::publishCanvasWidgetAccessibilityMaybeDeferred(*h.rt, index(), true));
  display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);  // still open during the frame
  EXPECT_TRUE(canvas().widgets.a11yPublishDeferred);
  ASSERT_TRUE(send(frame(kT)));
  EXPECT_FALSE(canvas().widgets.a11yPublishDeferred);
}

TEST_F(SurfaceFrames, EndedTransitionMarksTheViewWhileABatchIsOpen) {
  std::vector<WidgetLayoutNode> nodes;
  nodes.push_back(kindNode(WidgetKind::column, 1, 0, 0, {0, 0, 200, 100}));
  ASSERT_TRUE(runtime::view_widget_tree::copyWidgetLayoutTree(canvas(), nodes));
  // Has no entries, so it moves nothing and ends by its duration alone. The frame at kT starts its
  // clock and marks nothing; the one 100 ms later ends it.
  canvas().widgets.layoutTransition.active = true;
  canvas().widgets.layoutTransition.durationMs = 100;
  display::beginCanvasWidgetDisplayListRefreshBatch(*h.rt);
  // Its end brings the display list up to date, marked while the batch is open.
  ASSERT_TRUE(send(frame(kT)));
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, 0u);
  ASSERT_TRUE(send(frame(kT + 100 * kMs)));
  EXPECT_FALSE(canvas().widgets.layoutTransition.active);
  // The mark is the bit at the view's index, the same form the batch tests above use.
  EXPECT_EQ(h.rt->refreshBatch.refreshPending, 1u << index());
  ASSERT_TRUE(display::endCanvasWidgetDisplayListRefreshBatch(*h.rt));
}

// --- Frame profile.

TEST_F(SurfaceFrames, ProfileSamplesOnlyWhileProfiling) {
  const struct {
    bool profiling;
    uint64_t samples;
  } cases[] = {{false, 0}, {true, 1}};
  using runtime::FrameProfileStage;
  for (const auto& c : cases) {
    h.rt->frameProfile = {};
    // Must come after the reset above, which would undo the switch.
    h.rt->frameProfile.setEnabled(c.profiling);
    // Stands in for a frame before this one, so the interval stage measures 16 ms between them.
    // Samples are read back in microseconds: 16 ms is 16'000, a decode of 2'500'000 ns is 2'500
    // and a draw of 3'000 ns is 3.
    canvas().timing.timestampNs = kT;
    GpuSurfaceFrame f = frame(kT + 16 * kMs);
    f.packetDecodeNs = 2'500'000;
    f.packetDrawNs = 3'000;
    ASSERT_TRUE(send(f));
    const auto interval = h.rt->frameProfile.stats(FrameProfileStage::interval);
    const auto decode = h.rt->frameProfile.stats(FrameProfileStage::host_decode);
    const auto draw = h.rt->frameProfile.stats(FrameProfileStage::host_draw);
    EXPECT_EQ(interval.totalCount, c.samples);
    EXPECT_EQ(decode.totalCount, c.samples);
    EXPECT_EQ(draw.totalCount, c.samples);
    if (c.profiling) {
      EXPECT_EQ(interval.max, 16'000u);
      EXPECT_EQ(decode.max, 2'500u);
      EXPECT_EQ(draw.max, 3u);
    }
  }
}

TEST(FrameProfileSummary, NearestRankPercentilesInTheSnapshot) {
  Headless h;
  auto& profile = h.rt->frameProfile;
  profile.setEnabled(true);
  using runtime::FrameProfileStage;
  // The values 1 to 10 out of order, so the percentiles are right only if the samples get sorted.
  // By nearest rank p50 is the 5th of 10 and p90 the 9th, hence 5 and 9.
  for (uint64_t us : {7, 3, 10, 1, 5, 2, 9, 4, 8, 6}) profile.recordNs(FrameProfileStage::interval, us * 1000);
  profile.recordNs(FrameProfileStage::host_draw, 42'000);
  // The ring keeps the last 128.
  for (uint64_t i = 0; i < 300; ++i) profile.recordNs(FrameProfileStage::host_decode, (i % 200) * 1000);
  const auto snapshot = flow::automationSnapshot(*h.rt, "main");
  ASSERT_TRUE(snapshot.frameProfile.has_value());
  const auto stages = *snapshot.frameProfile;
  // Stages without samples are listed too, such as rebuild below with zeros throughout, so a
  // stage's enum value can be used as its index.
  ASSERT_EQ(stages.size(), 12u);
  const struct {
    size_t stage;
    const char* name;
    uint64_t p50, p90, max, count;
  } cases[] = {
      {static_cast<size_t>(FrameProfileStage::interval), "interval", 5, 9, 10, 10},
      {static_cast<size_t>(FrameProfileStage::host_draw), "host_draw", 42, 42, 42, 1},
      {static_cast<size_t>(FrameProfileStage::rebuild), "rebuild", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stages[c.stage].name, c.name);
    EXPECT_EQ(stages[c.stage].p50, c.p50);
    EXPECT_EQ(stages[c.stage].p90, c.p90);
    EXPECT_EQ(stages[c.stage].max, c.max);
    EXPECT_EQ(stages[c.stage].count, c.count);
  }
  // The last 128 of 300 samples: i = 172..299, values (i % 200) = 172..199 and 0..99.
  std::vector<uint64_t> last;
  for (uint64_t i = 172; i < 300; ++i) last.push_back(i % 200);
  std::sort(last.begin(), last.end());
  const auto& d = stages[static_cast<size_t>(FrameProfileStage::host_decode)];
  // Rounds the rank up in whole numbers and turns it into an index. For p50 that is 6499 / 100 - 1
  // = 63, where the value is 63. For p90 it is 11619 / 100 - 1 = 115, which lies past the values 0
  // to 99 and holds 172 + 15 = 187.
  EXPECT_EQ(d.p50, last[(128 * 50 + 99) / 100 - 1]);
  EXPECT_EQ(d.p90, last[(128 * 90 + 99) / 100 - 1]);
  EXPECT_EQ(d.max, 199u);
  // Counts the recorded samples, including the 172 that have left the ring, while the percentiles
  // cover just the ones still held.
  EXPECT_EQ(d.count, 300u);

  // Turning profiling off removes the section from the snapshot, even though samples were recorded
  // before.
  h.rt->frameProfile.setEnabled(false);
  EXPECT_FALSE(flow::automationSnapshot(*h.rt, "main").frameProfile.has_value());
}

}  // namespace
}  // namespace vorlin::test
