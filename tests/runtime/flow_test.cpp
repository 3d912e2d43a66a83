/*
 * Checks how the runtime routes platform and runtime events to an application, and what it records
 * on the way. The fixture owns a fresh runtime for each test and wires it to a trace log and a
 * recording application, both reached through untyped context pointers. A test sets up runtime
 * state, sends an event through the flow functions, then compares the runtime's fields with what
 * the two recorders collected. Failures are switched on in the application or in module hooks, to
 * tell errors that are only recorded from those that are also returned.
 */
#include "vorlin/runtime/flow.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlin/root/page_alloc.hpp"
#include "vorlin/view/scene.hpp"

namespace vorlin::test::flow_test {

using namespace vorlin;
using namespace vorlin::runtime;
using vorlin::platform::types::PlatformEventKind;
namespace flow = vorlin::runtime::flow;

// Collects every trace record the runtime writes.
struct TraceLog {
  std::vector<std::string> lines;
  // Flattens a record into one line: the name, then msg= if there is a message, then key=value for
  // each field in order. Tests compare whole lines, so changing this format breaks their expected
  // strings.
  static Status write(void* c, const TraceRecord* r) noexcept {
    auto* self = static_cast<TraceLog*>(c);
    std::string line(r->name);
    if (r->message) line.append(" msg=").append(*r->message);
    for (const auto& f : r->fields) line.append(" ").append(f.key).append("=").append(f.value.str);
    self->lines.push_back(line);
    return {};
  }
};

// An application that records the events it receives and can be told to fail.
struct RecordingApp {
  std::vector<std::string> seen;
  // Success means the application accepts everything; any other value is returned for events of
  // the kind in failOn.
  ErrorName failWith = ErrorName::Success;
  RuntimeEventKind failOn = RuntimeEventKind::lifecycle;
  int stops = 0;

  // Notes the event before deciding whether to fail, so seen also lists the events the application
  // rejected. Lifecycle events carry their phase, as in "lifecycle:frame".
  static Status event(void* c, Runtime*, const RuntimeEvent* e) noexcept {
    auto* self = static_cast<RecordingApp*>(c);
    std::string name(runtimeEventKindName(e->kind));
    if (e->kind == RuntimeEventKind::lifecycle) name.append(":").append(lifecyclePhaseName(e->phase));
    self->seen.push_back(name);
    if (self->failWith != ErrorName::Success && e->kind == self->failOn) return fail(self->failWith);
    return {};
  }
  static Status stop(void* c, Runtime*) noexcept {
    ++static_cast<RecordingApp*>(c)->stops;
    return {};
  }
  // An empty scene: start takes the scene road and creates no window.
  static Status scene(AppScene* out, void*) noexcept {
    *out = AppScene{};
    return {};
  }
  // The binding holds a raw pointer to this object, so the object must stay in place while the
  // binding is in use. A test can change fields such as failWith between dispatches and the next
  // callback sees them.
  App binding() {
    App a;
    a.context = this;
    a.name = "rec";
    a.scene_fn = &scene;
    a.event_fn = &event;
    a.stop_fn = &stop;
    return a;
  }
};

struct RuntimeFixture : testing::Test {
  Runtime* rt = nullptr;
  TraceLog trace;
  RecordingApp app;

  void SetUp() override {
    rt = pageAlloc<Runtime>();
    ASSERT_NE(rt, nullptr);
    RuntimeOptions o;
    o.platform.name = "null";
    o.traceEnabled = true;
    // The sink writes into a fixture member. Members are destroyed after TearDown, so the log
    // still exists while the runtime is being torn down.
    o.traceSink = {&trace, &TraceLog::write};
    Runtime::initAt(rt, o);
  }
  void TearDown() override {
    // The runtime is built in place in raw pages, so it has to be torn down before the pages are
    // given back.
    Runtime::deinit(rt);
    pageFree(rt);
  }
  // Sends an event with nothing but its kind set. Tests that need a payload or a changed binding
  // build the event themselves.
  Status dispatch(PlatformEventKind kind) {
    PlatformEvent e;
    e.kind = kind;
    return flow::dispatchPlatformEvent(*rt, app.binding(), e);
  }
};

TEST_F(RuntimeFixture, InitialisesCountersAndIds) {
  EXPECT_EQ(rt->nextWindowId, 2u);
  EXPECT_EQ(rt->creationCounter, 1u);
  EXPECT_EQ(rt->windows.size(), 0u);
  EXPECT_FALSE(rt->stopCalled);
  EXPECT_GT(rt->automationStartNs, 0u);
}

TEST_F(RuntimeFixture, RedrawLevelsPerRuntimeEventKind) {
  struct Case {
    RuntimeEventKind kind;
    uint8_t level;
  } cases[] = {{RuntimeEventKind::appearance_changed, 3}, {RuntimeEventKind::command, 2},
               {RuntimeEventKind::shortcut, 2},           {RuntimeEventKind::window_closed, 3},
               {RuntimeEventKind::timer, 0},              {RuntimeEventKind::effects_wake, 0},
               {RuntimeEventKind::canvas_widget_context_menu_request, 2}};
  for (const auto& c : cases) {
    // The cases share one runtime, so both fields are reset; otherwise the level 3 of the first
    // case could hide a missing assignment in a later one.
    rt->redrawLevel = 0;
    rt->frameNeeded = false;
    RuntimeEvent e;
    e.kind = c.kind;
    e.command.name = "open";
    ASSERT_TRUE(flow::dispatchEvent(*rt, app.binding(), e));
    EXPECT_EQ(rt->redrawLevel, c.level) << runtimeEventKindName(c.kind);
    // A frame is requested exactly when the level is not zero: timer and effects_wake leave both
    // untouched.
    EXPECT_EQ(rt->frameNeeded, c.level != 0);
  }
}

TEST_F(RuntimeFixture, AppFailureIsRecordedUnderTheKindNameAndTracedUnderTheCommandName) {
  app.failWith = ErrorName::InvalidCommand;
  app.failOn = RuntimeEventKind::command;
  RuntimeEvent e;
  e.kind = RuntimeEventKind::command;
  e.command.name = "open-settings";
  // The dispatch succeeds although the application failed, because stopOnDispatchError is not yet
  // set: the error only goes into the ring.
  EXPECT_TRUE(flow::dispatchEvent(*rt, app.binding(), e));
  ASSERT_EQ(rt->dispatchErrorRing.size(), 1u);
  EXPECT_EQ(rt->dispatchErrorRing[0].event.view(), "command");
  EXPECT_EQ(rt->dispatchErrorRing[0].name, "InvalidCommand");
  // The recorded error asks for level 3; the command kind then assigns 2.
  EXPECT_EQ(rt->redrawLevel, 2);
  // The first line is written on the way to the application and uses the command's own name; the
  // last one reports the failure and uses the kind name.
  EXPECT_EQ(trace.lines.front(), "runtime.event event=open-settings");
  EXPECT_EQ(trace.lines.back(), "dispatch.error msg=InvalidCommand event=command");

  // With the flag set, the same failure is handed back to the caller.
  rt->stopOnDispatchError = true;
  EXPECT_EQ(errorOf(flow::dispatchEvent(*rt, app.binding(), e)), ErrorName::InvalidCommand);
}

TEST_F(RuntimeFixture, ErrorRingKeepsTheLastSixteenOldestFirst) {
  const std::string longContext(100, 'c');
  // Seventeen errors go into sixteen places. Error i has the code 1 + i, so code 1 drops out, code
  // 2 becomes the oldest at index 0 and code 17 sits at index 15. Only the last one has the long
  // context.
  for (int i = 0; i < 17; ++i) {
    flow::recordDispatchErrorDetail(*rt, i == 16 ? std::string_view(longContext) : std::string_view("ctx"),
                                    static_cast<ErrorName>(1 + i), std::string(60, 'd'));
  }
  // The counter keeps the total, including the entry that was pushed out.
  EXPECT_EQ(rt->dispatchErrors, 17u);
  ASSERT_EQ(rt->dispatchErrorRing.size(), 16u);
  EXPECT_EQ(rt->dispatchErrorRing[0].name, errorNameText(static_cast<ErrorName>(2)));
  // The ring stores shortened copies: the context of 100 characters is cut to 64 and the detail of
  // 60 to 48. The trace line below still carries all 100.
  EXPECT_EQ(rt->dispatchErrorRing[15].event.view(), std::string(64, 'c'));
  EXPECT_EQ(rt->dispatchErrorRing[15].detail.size(), 48u);
  EXPECT_EQ(trace.lines.back(), "dispatch.error msg=" + std::string(errorNameText(static_cast<ErrorName>(17))) +
                                    " event=" + longContext);
  EXPECT_EQ(rt->redrawLevel, 3);
  EXPECT_TRUE(rt->frameNeeded);
}

TEST_F(RuntimeFixture, FrameStepPublishesOnlyAfterAChange) {
  ASSERT_TRUE(dispatch(PlatformEventKind::frame_requested));
  EXPECT_EQ(rt->frameCounter, 0u);
  EXPECT_TRUE(app.seen.empty());
  EXPECT_TRUE(trace.lines.empty());  // no "platform.event" while nothing needs a frame

  rt->frameNeeded = true;
  // The two rectangles lie apart, with a gap from x = 10 to x = 20, and are counted as two damage
  // regions below.
  ASSERT_TRUE(rt->damage.push({0, 0, 10, 10}));
  ASSERT_TRUE(rt->damage.push({20, 0, 10, 10}));
  rt->commandsSinceFrame = 3;
  ASSERT_TRUE(dispatch(PlatformEventKind::frame_requested));
  EXPECT_EQ(rt->frameCounter, 1u);
  EXPECT_EQ(rt->lastPublishedFrame.frameNumber, 1u);
  EXPECT_EQ(rt->lastPublishedFrame.commands, 3u);
  EXPECT_EQ(rt->lastPublishedFrame.damageRegions, 2u);
  // Publishing uses up the request and the damage, so another frame request without a new change
  // would again do nothing.
  EXPECT_FALSE(rt->frameNeeded);
  EXPECT_EQ(rt->damage.size(), 0u);
  EXPECT_EQ(app.seen, std::vector<std::string>{"lifecycle:frame"});
  // The frame tick reaches the app directly, not as a traced runtime event.
  for (const auto& l : trace.lines) EXPECT_EQ(l.find("runtime.event"), std::string::npos) << l;

  // failOn still has its default, lifecycle, so the application rejects the frame tick. The frame
  // step succeeds all the same and the error lands in the ring.
  app.failWith = ErrorName::Failed;
  rt->frameNeeded = true;
  EXPECT_TRUE(dispatch(PlatformEventKind::frame_requested));
  EXPECT_EQ(rt->dispatchErrorRing[0].event.view(), "lifecycle");
}

TEST_F(RuntimeFixture, ShutdownRunsModulesBackwardsThenTheStopEntryOnce) {
  std::vector<int> order;
  struct Ctx {
    std::vector<int>* order;
    int id;
    bool failing;
  } c1{&order, 1, false}, c2{&order, 2, true}, c3{&order, 3, false};
  // A lambda without captures converts to the plain function pointer the module needs; the order
  // list and the failing flag therefore travel through the context.
  auto stopHook = [](void* c, const extensions::ModuleHost& host) noexcept -> Status {
    auto* ctx = static_cast<Ctx*>(c);
    EXPECT_EQ(host.platformName, "null");
    ctx->order->push_back(ctx->id);
    if (ctx->failing) return fail(ErrorName::Failed);
    return {};
  };
  extensions::Module modules[3] = {{.id = 1, .context = &c1, .stop = stopHook},
                                   {.id = 2, .context = &c2, .stop = stopHook},
                                   {.id = 3, .context = &c3, .stop = stopHook}};
  extensions::ModuleRegistry registry{modules};
  rt->options.modules = &registry;
  // Module 3 stops, module 2 fails and module 1 is not reached. The failure comes back as
  // ModuleFailed instead of the hook's own Failed, and the application's stop entry is not run.
  EXPECT_EQ(errorOf(dispatch(PlatformEventKind::app_shutdown)), ErrorName::ModuleFailed);
  EXPECT_EQ(order, (std::vector<int>{3, 2}));
  EXPECT_FALSE(rt->stopCalled);
  EXPECT_EQ(app.stops, 0);

  c2.failing = false;
  order.clear();
  // A failed shutdown can be tried again. It starts over from the last module, so module 3 gets a
  // second stop call and its hook has to cope with that.
  EXPECT_TRUE(dispatch(PlatformEventKind::app_shutdown));
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(rt->stopCalled);
  EXPECT_EQ(app.stops, 1);
  EXPECT_EQ(trace.lines.back(), "app.stop msg=app stopped app=rec");
}

TEST_F(RuntimeFixture, ActivationEmitsToOpenWindowsAndLogsTheFirstFailureOnce) {
  for (int i = 0; i < 3; ++i) {
    auto* w = rt->windows.appendSlot();
    ASSERT_NE(w, nullptr);
    w->id = static_cast<uint64_t>(i + 1);
    // Windows 1 and 3 are open and window 2 is closed.
    w->open = i != 1;
  }
  ASSERT_TRUE(dispatch(PlatformEventKind::app_activated));
  EXPECT_TRUE(rt->appActive);
  EXPECT_EQ(app.seen, std::vector<std::string>{"lifecycle:activate"});
  // The null platform cannot deliver window events, so the emit fails for both open windows, yet
  // only one line may be logged. Each comparison adds 0 or 1 to the count.
  int failures = 0;
  for (const auto& l : trace.lines) failures += l == "app.activate.emit_failed msg=UnsupportedService";
  EXPECT_EQ(failures, 1);

  // With a platform that delivers window events, every open window gets one.
  struct Sent {
    std::vector<uint64_t> ids;
    static Status emit(void* c, uint64_t id, std::string_view name, std::string_view json) noexcept {
      EXPECT_EQ(name, "app:deactivate");
      EXPECT_EQ(json, "{}");
      static_cast<Sent*>(c)->ids.push_back(id);
      return {};
    }
  } sent;
  rt->options.platform.services.context = &sent;
  rt->options.platform.services.emitWindowEvent = &Sent::emit;
  ASSERT_TRUE(dispatch(PlatformEventKind::app_deactivated));
  EXPECT_FALSE(rt->appActive);
  // The closed window 2 is skipped, and the others are served in slot order.
  EXPECT_EQ(sent.ids, (std::vector<uint64_t>{1, 3}));
}

TEST_F(RuntimeFixture, WindowEventPayloadMustBeOneJsonValue) {
  // The expected error shows how far the call got. UnsupportedService means the payload passed the
  // JSON check and stopped at the platform, which has no window events here;
  // InvalidJsonEventDetail means the payload itself was refused. A bare null passes because any
  // single value will do, and a trailing vertical tab counts as white space.
  struct Case {
    std::string_view payload;
    ErrorName error;
  } cases[] = {{"{}", ErrorName::UnsupportedService},
               {" \t{\"a\":[1,2]}\n\x0b", ErrorName::UnsupportedService},
               {"", ErrorName::InvalidJsonEventDetail},
               {"   ", ErrorName::InvalidJsonEventDetail},
               {"{} {}", ErrorName::InvalidJsonEventDetail},
               {"{\"w\":nan}", ErrorName::InvalidJsonEventDetail},
               {"null", ErrorName::UnsupportedService}};
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(flow::emitWindowEvent(*rt, 1, "resize", c.payload)), c.error) << c.payload;
  }
}

TEST_F(RuntimeFixture, AppearanceBumpsTheMeasureGenerationAndRedrawsFully) {
  // The generation is a global that outlives the fixture, so the test compares it with its earlier
  // value rather than with a fixed number.
  const uint64_t before = text_measure_cache::text_measure_generation.load();
  PlatformEvent e;
  e.kind = PlatformEventKind::appearance_changed;
  e.appearance.dark = true;
  ASSERT_TRUE(flow::dispatchPlatformEvent(*rt, app.binding(), e));
  EXPECT_EQ(text_measure_cache::text_measure_generation.load(), before + 1);
  EXPECT_TRUE(rt->appearance.dark);
  EXPECT_EQ(rt->redrawLevel, 3);
  EXPECT_EQ(trace.lines.front(), "platform.event event=appearance_changed");
}

TEST_F(RuntimeFixture, StartFailureIsRecordedAndReturned) {
  // The app rejecting its start event is recorded; start goes on.
  app.failWith = ErrorName::CreateFailed;
  app.failOn = RuntimeEventKind::lifecycle;
  EXPECT_TRUE(dispatch(PlatformEventKind::app_start));
  ASSERT_EQ(rt->dispatchErrorRing.size(), 1u);
  EXPECT_EQ(rt->dispatchErrorRing[0].event.view(), "lifecycle");
  EXPECT_TRUE(rt->snapshotStale);

  // A failing start entry point ends the start, recorded under "app_start".
  App binding = app.binding();
  // Only the start entry is replaced; the other callbacks still lead to the recording application.
  binding.start_fn = [](void*, Runtime*) noexcept -> Status { return fail(ErrorName::CreateFailed); };
  PlatformEvent e;
  e.kind = PlatformEventKind::app_start;
  EXPECT_EQ(errorOf(flow::dispatchPlatformEvent(*rt, binding, e)), ErrorName::CreateFailed);
  // Index 0 still holds the lifecycle error from the first start, so this failure is the second
  // entry. It is both recorded and returned, unlike the first.
  EXPECT_EQ(rt->dispatchErrorRing[1].event.view(), "app_start");
}

}  // namespace vorlin::test::flow_test
