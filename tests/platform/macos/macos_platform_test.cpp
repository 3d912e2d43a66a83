#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "macos_platform_support.hpp"
#include "standin/pasteboard.hpp"
#include "support/test_support.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::test::macos_platform_test {

using namespace vorlin;
using namespace vorlin::platform::macos::root;
namespace pt = vorlin::platform::types;
using pt::GpuSurfaceInputKind;
using pt::MediaEventKind;
using vorlin::test::createHost;
using vorlin::test::hostObject;
using vorlin::test::numbered;

constexpr uint64_t kMs = 1'000'000;

// A flat copy of the event fields the tests look at, with strings owned so they can be read after
// the callback has returned. Fields are shared between event kinds: title holds a window title or
// a bridge origin, and action an accessibility action or a tray item id. A field the event's kind
// does not fill keeps its default, so check kind before reading the rest.
struct Recorded {
  PlatformEventKind kind{};
  uint64_t windowId = 0;
  std::string label, title, text;
  std::vector<std::string> paths;
  GpuSurfaceInputKind inputKind{};
  MediaEventKind mediaKind{};
  bool dark = false;
  uint32_t action = 0;
  bool hasSelection = false;
  uint64_t selectionStart = 0, selectionEnd = 0, timerId = 0;
};

struct Handler {
  std::vector<Recorded> events;
  // May stay empty, in which case events are recorded and answered with success. A test sets it to
  // call services, return an error or read payload fields that Recorded does not copy.
  std::function<Status(const PlatformEvent&)> answer;

  // Static so that it fits the platform's plain function pointer. The context must be the address
  // of a live Handler, since it is cast back without a check.
  static Status handle(void* context, const PlatformEvent* ev) {
    auto* h = static_cast<Handler*>(context);
    Recorded r;
    r.kind = ev->kind;
    switch (ev->kind) {
      case PlatformEventKind::window_frame_changed:
        r.windowId = ev->windowFrame.windowId;
        r.label = ev->windowFrame.label;
        r.title = ev->windowFrame.title;
        break;
      case PlatformEventKind::files_dropped:
        r.windowId = ev->filesDropped.windowId;
        r.label = ev->filesDropped.label;
        // The event lists its paths as views, so they are copied into strings here rather than
        // kept as views.
        for (std::string_view p : ev->filesDropped.paths) r.paths.emplace_back(p);
        break;
      case PlatformEventKind::gpu_surface_input:
        r.inputKind = ev->gpuInput.kind;
        r.label = ev->gpuInput.label;
        break;
      case PlatformEventKind::audio:
        r.mediaKind = ev->audio.mediaKind;
        break;
      case PlatformEventKind::video:
        r.mediaKind = ev->video.mediaKind;
        break;
      case PlatformEventKind::appearance_changed:
        r.dark = ev->appearance.dark;
        break;
      case PlatformEventKind::widget_accessibility_action:
        r.action = ev->accessibilityAction.action;
        r.text = ev->accessibilityAction.text;
        r.hasSelection = ev->accessibilityAction.hasSelection;
        r.selectionStart = ev->accessibilityAction.selectionStart;
        r.selectionEnd = ev->accessibilityAction.selectionEnd;
        break;
      case PlatformEventKind::timer:
        r.timerId = ev->timer.timerId;
        break;
      case PlatformEventKind::bridge_message:
        r.text = ev->bridge.message;
        r.label = ev->bridge.label;
        // The origin goes into title because Recorded has no field of its own for it;
        // BridgeAndTrayCallbacks reads it from there.
        r.title = ev->bridge.origin;
        r.windowId = ev->bridge.windowId;
        break;
      case PlatformEventKind::tray_action:
        r.action = ev->trayItemId;
        break;
      // Other kinds leave only their kind behind. A test that needs more of such an event takes it
      // through answer, as the surface frame test does with gpuFrame.
      default:
        break;
    }
    // Recording comes before answering, so inside answer events.size() already counts the current
    // event: a size of 9 means the ninth event is being handled. It also keeps the order right if
    // an answer causes another event to be delivered before it returns.
    h->events.push_back(r);
    return h->answer ? h->answer(*ev) : Status{};
  }

  [[nodiscard]] std::vector<PlatformEventKind> kinds() const {
    std::vector<PlatformEventKind> k;
    for (const Recorded& r : events) k.push_back(r.kind);
    return k;
  }
};

// Passes pointer and length without copying, so the characters must outlive the event. NUL bytes
// inside the text are kept, which the dropped path lists need.
VorlinAppKitText textOf(std::string_view s) { return {s.data(), s.size()}; }

// A record without a host, for translation alone.
struct Translator {
  // The null host is enough because translation works from the record's names and the event alone.
  // The run state points at this object's own handler, so a Translator must not be copied or
  // moved: the copy's events would land in the first object.
  Translator() {
    record = create(nullptr, "demo", "Demo Window").value();
    state = RunState{record, &Handler::handle, &handler, 0};
  }
  // Only the record's memory is given back, as there is no host to take down with it.
  ~Translator() { pageDelete(record); }
  // The event is translated and handled before this returns, so a test can read handler.events on
  // the next line.
  void feed(const VorlinAppKitEvent& e) { appkitCallback(&state, &e); }

  MacPlatform* record = nullptr;
  Handler handler;
  RunState state{};
};

using Fixture = MacPlatformFixture;

// A table of host events with the platform event each should become. Members a row leaves out take
// their defaults, so a row shows just the input that matters to it.
TEST(MacPlatformTranslation, HostEventsBecomePlatformEvents) {
  // The array has six bytes because the literal adds its own terminator, but the row passes a
  // length of 5: a, NUL, NUL, b, NUL. The empty piece between the two NULs and the one after the
  // last give no path, leaving "a" and "b".
  static const char kPaths[] = "a\0\0b\0";
  struct Row {
    const char* name;
    VorlinAppKitEvent event;
    std::function<void(const std::vector<Recorded>&)> check;
  };
  // Builds a check for exactly one event of kind k, with further checks in more. Both are captured
  // by value because the returned lambda outlives this call. The failed ASSERT leaves only that
  // lambda, which is enough to keep got[0] from being read on an empty list.
  const auto one = [](PlatformEventKind k, std::function<void(const Recorded&)> more = nullptr) {
    return [k, more](const std::vector<Recorded>& got) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].kind, k);
      if (more) more(got[0]);
    };
  };
  const auto none = [](const std::vector<Recorded>& got) { EXPECT_TRUE(got.empty()); };
  // Makes a row for host kind 13, varying the input number. Numbers 2 and 20 both expect
  // pointer_move, so 20 still arrives as input, whereas accessibility action 11 further down
  // expects no event at all.
  const auto input = [&](uint32_t hostKind, GpuSurfaceInputKind want) {
    return Row{"input", VorlinAppKitEvent{.kind = 13, .viewLabel = textOf("canvas"), .inputKind = hostKind},
               one(PlatformEventKind::gpu_surface_input, [want](const Recorded& r) {
                 EXPECT_EQ(r.inputKind, want);
                 EXPECT_EQ(r.label, "canvas");
               })};
  };
  // Audio and video sub-kinds have different limits: 4 is spectrum for audio but failed for video.
  // A sub-kind that is not accepted still produces an event, with failed as its media kind, so the
  // handler hears of it.
  const std::vector<Row> rows = {
      {"started", {.kind = 0}, one(PlatformEventKind::app_start)},
      {"frame", {.kind = 1}, one(PlatformEventKind::frame_requested)},
      {"shutdown", {.kind = 2}, one(PlatformEventKind::app_shutdown)},
      {"resized", {.kind = 3, .windowId = 1}, one(PlatformEventKind::surface_resized)},
      {"activated", {.kind = 8}, one(PlatformEventKind::app_activated)},
      {"deactivated", {.kind = 9}, one(PlatformEventKind::app_deactivated)},
      {"wake", {.kind = 17, .timestampNs = 5}, one(PlatformEventKind::wake)},
      {"timer",
       {.kind = 16, .timerId = 42},
       one(PlatformEventKind::timer, [](const Recorded& r) { EXPECT_EQ(r.timerId, 42u); })},
      {"web view click", {.kind = 22}, one(PlatformEventKind::view_focused)},
      {"main window frame without label",
       {.kind = 4, .windowId = 1},
       one(PlatformEventKind::window_frame_changed,
           [](const Recorded& r) {
             // Window 1 falls back to the label "main" when the host sends none. The title is the
             // one given to create, as the event carries none.
             EXPECT_EQ(r.label, "main");
             EXPECT_EQ(r.title, "Demo Window");
           })},
      {"other window frame without label",
       {.kind = 4, .windowId = 3},
       one(PlatformEventKind::window_frame_changed,
           [](const Recorded& r) {
             // Other windows get no made-up label: id 3 stays empty, yet it still receives the
             // record's title.
             EXPECT_EQ(r.label, "");
             EXPECT_EQ(r.title, "Demo Window");
           })},
      {"window frame with its own label",
       {.kind = 4, .windowId = 3, .windowLabel = textOf("prefs")},
       one(PlatformEventKind::window_frame_changed, [](const Recorded& r) { EXPECT_EQ(r.label, "prefs"); })},
      input(0, GpuSurfaceInputKind::pointer_down),
      input(2, GpuSurfaceInputKind::pointer_move),
      input(11, GpuSurfaceInputKind::pointer_exit),
      input(14, GpuSurfaceInputKind::pinch_end),
      input(20, GpuSurfaceInputKind::pointer_move),
      {"accessibility action 10",
       {.kind = 14, .accessibilityAction = 10},
       one(PlatformEventKind::widget_accessibility_action,
           [](const Recorded& r) {
             EXPECT_EQ(r.action, 10u);
             EXPECT_EQ(r.text, "");
             EXPECT_FALSE(r.hasSelection);
           })},
      {"accessibility selection",
       {.kind = 14, .accessibilityAction = 6, .hasSelectedRange = 1, .selectionStart = 2, .selectionEnd = 5},
       one(PlatformEventKind::widget_accessibility_action,
           [](const Recorded& r) {
             EXPECT_TRUE(r.hasSelection);
             EXPECT_EQ(r.selectionStart, 2u);
             EXPECT_EQ(r.selectionEnd, 5u);
           })},
      {"accessibility action 11 is dropped", {.kind = 14, .accessibilityAction = 11}, none},
      {"files split at NUL",
       {.kind = 10, .windowId = 2, .paths = {kPaths, 5}},
       one(PlatformEventKind::files_dropped,
           [](const Recorded& r) {
             EXPECT_EQ(r.paths, (std::vector<std::string>{"a", "b"}));
             EXPECT_EQ(r.label, "");
             EXPECT_EQ(r.windowId, 2u);
           })},
      {"one file without NUL",
       {.kind = 10, .paths = textOf("/tmp/x")},
       one(PlatformEventKind::files_dropped,
           [](const Recorded& r) { EXPECT_EQ(r.paths, (std::vector<std::string>{"/tmp/x"})); })},
      {"appearance dark only when exactly 1",
       {.kind = 15, .dark = 2},
       one(PlatformEventKind::appearance_changed, [](const Recorded& r) { EXPECT_FALSE(r.dark); })},
      {"appearance dark",
       {.kind = 15, .dark = 1},
       one(PlatformEventKind::appearance_changed, [](const Recorded& r) { EXPECT_TRUE(r.dark); })},
      {"audio sub-kind 4 kept",
       {.kind = 20, .audioKind = 4},
       one(PlatformEventKind::audio, [](const Recorded& r) { EXPECT_EQ(r.mediaKind, MediaEventKind::spectrum); })},
      {"audio sub-kind 7 fails",
       {.kind = 20, .audioKind = 7},
       one(PlatformEventKind::audio, [](const Recorded& r) { EXPECT_EQ(r.mediaKind, MediaEventKind::failed); })},
      {"video sub-kind 2 kept",
       {.kind = 21, .videoKind = 2},
       one(PlatformEventKind::video, [](const Recorded& r) { EXPECT_EQ(r.mediaKind, MediaEventKind::completed); })},
      {"video sub-kind 4 fails",
       {.kind = 21, .videoKind = 4},
       one(PlatformEventKind::video, [](const Recorded& r) { EXPECT_EQ(r.mediaKind, MediaEventKind::failed); })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new Translator for each row keeps events of earlier rows out of the count that the checks
    // make.
    Translator t;
    t.feed(row.event);
    row.check(t.handler.events);
  }
}

TEST(MacPlatformTranslation, EveryKnownKindYieldsItsPlatformKind) {
  // The position in this array is the host's kind number, so entries must stay in the host's
  // numbering: index 4 is window_frame_changed, index 16 timer, index 22 view_focused.
  const PlatformEventKind want[23] = {PlatformEventKind::app_start,
                                      PlatformEventKind::frame_requested,
                                      PlatformEventKind::app_shutdown,
                                      PlatformEventKind::surface_resized,
                                      PlatformEventKind::window_frame_changed,
                                      PlatformEventKind::shortcut,
                                      PlatformEventKind::native_command,
                                      PlatformEventKind::menu_command,
                                      PlatformEventKind::app_activated,
                                      PlatformEventKind::app_deactivated,
                                      PlatformEventKind::files_dropped,
                                      PlatformEventKind::gpu_surface_frame,
                                      PlatformEventKind::gpu_surface_resized,
                                      PlatformEventKind::gpu_surface_input,
                                      PlatformEventKind::widget_accessibility_action,
                                      PlatformEventKind::appearance_changed,
                                      PlatformEventKind::timer,
                                      PlatformEventKind::wake,
                                      PlatformEventKind::gpu_surface_scroll_driver,
                                      PlatformEventKind::context_menu_action,
                                      PlatformEventKind::audio,
                                      PlatformEventKind::video,
                                      PlatformEventKind::view_focused};
  Translator t;
  // The same event shape is used for all 23 numbers; the path text gives kind 10 one file to
  // report, and kind 14 goes through with accessibility action 0.
  for (uint32_t k = 0; k < 23; ++k) t.feed(VorlinAppKitEvent{.kind = k, .paths = textOf("p")});
  // Stops here if an event was dropped or doubled, since the lookups below pair the k-th event
  // with the k-th kind and would otherwise go out of range or be shifted.
  ASSERT_EQ(t.handler.events.size(), 23u);
  for (uint32_t k = 0; k < 23; ++k) EXPECT_EQ(t.handler.events[k].kind, want[k]) << k;
}

TEST(MacPlatformTranslation, UnknownKindIsDroppedWithOneLine) {
  Translator t;
  testing::internal::CaptureStderr();
  t.feed(VorlinAppKitEvent{.kind = 99});
  // Reading the text also ends the capture. Comparing the whole string means that a second line,
  // or a missing newline, fails the test too.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "macos platform: dropped host event of unknown kind 99\n");
  EXPECT_TRUE(t.handler.events.empty());
}

TEST(MacPlatformTranslation, AtMost4097DroppedPathsAreTaken) {
  std::string bytes;
  // The NUL is added as a char because a literal "p\0" would be cut at its NUL when appended. The
  // loop makes 4098 entries, or 8196 bytes, one path more than the limit named by the test.
  for (int i = 0; i < 4098; ++i) bytes += std::string("p") + '\0';
  Translator t;
  t.feed(VorlinAppKitEvent{.kind = 10, .paths = textOf(bytes)});
  // Going over the limit shortens the list but does not lose the event.
  ASSERT_EQ(t.handler.events.size(), 1u);
  EXPECT_EQ(t.handler.events[0].paths.size(), kMaxDroppedPaths);
}

TEST(MacPlatformTranslation, SurfaceFrameCarriesTheFixedSurfaceState) {
  Translator t;
  pt::GpuSurfaceFrame seen{};
  // The frame is copied out here because Handler records only the kind of a gpu_surface_frame
  // event.
  t.handler.answer = [&](const PlatformEvent& ev) {
    seen = ev.gpuFrame;
    return Status{};
  };
  t.feed(VorlinAppKitEvent{.kind = 11,
                           .windowId = 1,
                           .width = 300,
                           .height = 200,
                           .scale = 2,
                           .frameIndex = 9,
                           .nonblank = 1,
                           .occluded = 0});
  EXPECT_EQ(seen.frameIndex, 9u);
  EXPECT_EQ(seen.width, 300.0f);
  EXPECT_EQ(seen.scale, 2.0f);
  // From here to colorSpace the expected values do not come from the event, which sets none of
  // these fields; the translation fills them in by itself.
  EXPECT_EQ(seen.inputLatencyBudgetNs, 16'666'667u);
  EXPECT_EQ(seen.firstFrameLatencyBudgetNs, 150'000'000u);
  EXPECT_EQ(seen.status, 2);
  EXPECT_EQ(seen.backend, 1);
  EXPECT_EQ(seen.presentMode, 1);
  EXPECT_EQ(seen.pixelFormat, 1);
  EXPECT_EQ(seen.colorSpace, 1);
  EXPECT_FALSE(seen.fullFrame);
  EXPECT_TRUE(seen.nonblank);
  // Adds up the flag values, so the test pins their sum and not which positions are set.
  int ones = 0;
  for (uint8_t f : seen.flags) ones += f;
  EXPECT_EQ(ones, 6);
}

TEST(MacPlatformTranslation, BridgeAndTrayCallbacks) {
  Translator t;
  // After the state and the window id come label, message and origin, each followed by its byte
  // length: 4, 10 and 11 here. Change a length together with its text.
  appkitBridgeCallback(&t.state, 2, "main", 4, "{\"id\":\"1\"}", 10, "omber://app", 11);
  appkitTrayCallback(&t.state, 12);
  ASSERT_EQ(t.handler.events.size(), 2u);
  EXPECT_EQ(t.handler.events[0].kind, PlatformEventKind::bridge_message);
  EXPECT_EQ(t.handler.events[0].text, "{\"id\":\"1\"}");
  EXPECT_EQ(t.handler.events[0].title, "omber://app");
  EXPECT_EQ(t.handler.events[0].label, "main");
  EXPECT_EQ(t.handler.events[0].windowId, 2u);
  EXPECT_EQ(t.handler.events[1].kind, PlatformEventKind::tray_action);
  EXPECT_EQ(t.handler.events[1].action, 12u);
}

TEST(MacPlatformRun, RunsTheHostLoopUntilQuit) {
  Fixture f;
  Handler h;
  // The return type is written out because a lambda cannot deduce one from `return {}`. Quitting
  // waits for frame_requested, so the timer started at app_start has its turn first.
  h.answer = [&](const PlatformEvent& ev) -> Status {
    if (ev.kind == PlatformEventKind::app_start)
      VORLIN_TRY(f.p.services.startTimer(f.p.services.context, 5, kMs, false));
    if (ev.kind == PlatformEventKind::frame_requested) VORLIN_TRY(f.p.services.quitApp(f.p.services.context));
    return {};
  };
  ASSERT_TRUE(f.p.run(f.p.context, &Handler::handle, &h));
  using K = PlatformEventKind;
  // Eight events come from the start of the loop itself, then the timer, then the frame that
  // quits. The shutdown event still reaches the handler after quitApp. The indexes 3 and 8 below
  // are positions in this list.
  EXPECT_EQ(h.kinds(), (std::vector<K>{K::app_start, K::appearance_changed, K::surface_resized, K::window_frame_changed,
                                       K::window_frame_changed, K::surface_resized, K::window_frame_changed,
                                       K::surface_resized, K::timer, K::frame_requested, K::app_shutdown}));
  EXPECT_EQ(h.events[3].label, "main");
  EXPECT_EQ(h.events[3].title, "Demo Window");
  EXPECT_EQ(h.events[8].timerId, 5u);
  EXPECT_EQ(f.hostObj().bridgeCallback(), &appkitBridgeCallback);
  EXPECT_EQ(f.hostObj().trayCallback(), &appkitTrayCallback);
  // The host's callback context is a pointer into the record itself, so the record has to stay
  // where it is for as long as the host may call back.
  EXPECT_EQ(f.hostObj().bridgeContext(), &f.record->runState);
  testing::internal::CaptureStderr();
  MacPlatform::destroy(f.record);
  // The record no longer exists after destroy, so the fixture must not be left holding a pointer
  // to it.
  f.record = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MacPlatformRun, FailingHandlerPrintsTheLineStopsTheHostAndRunFails) {
  using K = PlatformEventKind;
  // The list depends on when the failure happens. Failing at frame_requested comes after the eight
  // startup events, while failing at app_start cuts them off. In both cases app_shutdown is still
  // delivered.
  struct Case {
    K failOn;
    std::vector<K> want;
  } cases[] = {
      {K::frame_requested,
       {K::app_start, K::appearance_changed, K::surface_resized, K::window_frame_changed, K::window_frame_changed,
        K::surface_resized, K::window_frame_changed, K::surface_resized, K::frame_requested, K::app_shutdown}},
      {K::app_start, {K::app_start, K::app_shutdown}},
  };
  for (const Case& c : cases) {
    Fixture f;
    Handler h;
    h.answer = [&](const PlatformEvent& ev) -> Status {
      if (ev.kind == c.failOn) return fail(ErrorName::InvalidCommand);
      return {};
    };
    testing::internal::CaptureStderr();
    const Status r = f.p.run(f.p.context, &Handler::handle, &h);
    // The captured text is fetched before the ASSERT. Leaving the test with a capture still open
    // would break the next CaptureStderr call.
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    // The caller of run sees only CallbackFailed. The handler's own error name, InvalidCommand,
    // appears nowhere but in the printed line, next to the event's name.
    EXPECT_EQ(r.error(), ErrorName::CallbackFailed);
    EXPECT_EQ(out, "platform callback failed: InvalidCommand (event " +
                       std::string(pt::platformEventKindName(c.failOn)) + ")\n");
    EXPECT_EQ(h.kinds(), c.want);
    EXPECT_TRUE(f.hostObj().didShutdown());
  }
}

TEST(MacPlatformRecord, DestroyAfterAnAbandonedWakeKeepsTheHost) {
  Fixture f;
  // The first call answers false and the second true: the result tells whether an abandoned wake
  // had already been noted.
  EXPECT_FALSE(f.p.services.noteChannelWakeAbandoned(f.p.services.context));
  EXPECT_TRUE(f.p.services.noteChannelWakeAbandoned(f.p.services.context));
  testing::internal::CaptureStderr();
  MacPlatform::destroy(f.record);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, std::string(kTeardownLeakLine) + "\n");
  // The size includes the newline, so the line itself is 199 characters long.
  EXPECT_EQ(out.size(), 200u);
  // Still alive: a late wake is taken. The test releases what the platform kept.
  vorlin_appkit_wake(f.host);
  EXPECT_EQ(f.record->host, f.host);
  // The host is destroyed before the record because a host can hold a pointer to the record's
  // runState, as the run test above shows.
  vorlin_appkit_destroy(f.host);
  pageDelete(f.record);
  f.record = nullptr;
}

TEST(MacPlatformRecord, PlatformValueSlotsAndFeatures) {
  Fixture f;
  EXPECT_EQ(f.p.name, "macos");
  EXPECT_EQ(f.p.context, f.record);
  EXPECT_EQ(f.p.services.context, f.record);
  EXPECT_EQ(f.p.primarySurfaceDefaults[0], 1u);
  // The defaults are an array of 32-bit words in which sizes and scale are stored as float bit
  // patterns. Comparing with the integer 720 would therefore fail.
  EXPECT_EQ(f.p.primarySurfaceDefaults[2], std::bit_cast<uint32_t>(720.0f));
  EXPECT_EQ(f.p.primarySurfaceDefaults[3], std::bit_cast<uint32_t>(480.0f));
  EXPECT_EQ(f.p.primarySurfaceDefaults[4], std::bit_cast<uint32_t>(1.0f));
  // Slots 0 to 87 without 17. The loop checks both directions, so filling slot 17, or adding a
  // filled slot beyond 87, fails until this set is changed as well.
  const std::set<int> filled = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22,
                                23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66,
                                67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87};
  for (int i = 0; i < pt::kPlatformSlotCount; ++i) {
    EXPECT_EQ(f.p.services.filled(i), filled.count(i) == 1) << pt::PlatformServices::slotName(i);
  }
  for (int i = 0; i < pt::kPlatformFeatureCount; ++i) {
    EXPECT_TRUE(f.p.claims(static_cast<PlatformFeature>(i))) << i;
  }
  // The flag is changed after the platform value was made and still takes effect, so claims looks
  // at the record when called and not at a stored answer.
  f.record->nativeFeaturesOff = true;
  EXPECT_FALSE(f.p.claims(PlatformFeature::native_views));
  EXPECT_FALSE(f.p.claims(PlatformFeature::video_playback));
  EXPECT_TRUE(f.p.claims(PlatformFeature::tray));
  EXPECT_TRUE(f.p.claims(PlatformFeature::window_hide_on_close));

  const WindowIdentity w7 = f.record->windowById(7);
  EXPECT_EQ(w7.label, "");
  EXPECT_EQ(w7.title, "Demo Window");
  // With no main window title the app's name takes its place, so window 1 is now titled "demo".
  f.record->mainWindowTitle.clear();
  EXPECT_EQ(f.record->windowById(1).title, "demo");
  EXPECT_EQ(f.record->windowById(1).label, "main");

  // One character over the capacity. The name is refused rather than shortened.
  const std::string tooLong(kNameCapacity + 1, 'n');
  EXPECT_EQ(create(nullptr, tooLong, "").error(), ErrorName::NameTooLong);
}

TEST(MacPlatformSlots, ClipboardThroughTheHost) {
  Fixture f;
  auto& s = f.p.services;
  ASSERT_TRUE(s.writeClipboard(s.context, "hello"));
  char buf[16];
  const auto text = s.readClipboard(s.context, std::span<char>(buf));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "hello");
  char small[3];
  // Five bytes do not fit in three: the read fails and does not return a shortened text. An empty
  // buffer gives the same error.
  EXPECT_EQ(s.readClipboard(s.context, std::span<char>(small)).error(), ErrorName::NoSpaceLeft);
  EXPECT_EQ(s.readClipboard(s.context, std::span<char>{}).error(), ErrorName::NoSpaceLeft);
  uint8_t bytes[16];
  const auto data = s.readClipboardData(s.context, "text/plain", std::span<uint8_t>(bytes));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), 5u);
  const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  EXPECT_EQ(s.writeClipboardData(s.context, {"image/png", png}).error(), ErrorName::UnsupportedService);
  // The length 8 counts the markup without a terminator: 3 for the opening tag, 1 for x, 4 for the
  // closing tag.
  ASSERT_TRUE(s.writeClipboardData(s.context, {"text/html", {reinterpret_cast<const uint8_t*>("<i>x</i>"), 8}}));
  EXPECT_EQ(standin::Pasteboard::general().stringForType(standin::kPasteboardTypeHtml), "<i>x</i>");
}

TEST(MacPlatformSlots, SecurityPolicyIsJoinedIntoBoundedLists) {
  using pt::PlatformSecurityPolicy;
  using pt::Text;
  // Entries are joined with newlines, and the separator counts towards the limit. One entry of
  // 4096 fits, but 2048 + 1 + 2048 makes 4097 and is refused, just like a single entry of 4097.
  const std::string s4096(4096, 'o'), s4097(4097, 'o'), s2048(2048, 'o');
  struct Case {
    std::vector<Text> origins, external;
    bool ok;
    std::string wantOrigins, wantExternal;
  } cases[] = {
      {{s4097}, {}, false, "", ""},
      {{s2048, s2048}, {}, false, "", ""},
      {{}, {s4097}, false, "", ""},
      {{s4096}, {}, true, s4096, ""},
      {{}, {}, true, "omber://app\nomber://inline", ""},
      {{"omber://app", "https://a.test"}, {"https://x.test"}, true, "omber://app\nhttps://a.test", "https://x.test"},
  };
  for (const Case& c : cases) {
    // A new host per case, so that lists accepted earlier cannot pass for the result of this one.
    Fixture f;
    PlatformSecurityPolicy policy;
    policy.navigationOrigins = c.origins;
    policy.externalUrls = c.external;
    const Status r = f.p.services.configureSecurityPolicy(f.p.services.context, policy);
    ASSERT_EQ(r.has_value(), c.ok) << c.origins.size();
    if (!c.ok) {
      EXPECT_EQ(r.error(), ErrorName::NoSpaceLeft);
      continue;
    }
    EXPECT_EQ(f.hostObj().allowedNavigationOrigins().joined(), c.wantOrigins);
    EXPECT_EQ(f.hostObj().allowedExternalUrls().joined(), c.wantExternal);
  }
}

TEST(MacPlatformSlots, ShortcutsAreBoundedAndValidatedBeforeTheHost) {
  using pt::Modifiers;
  using pt::ShortcutDeclaration;
  std::vector<std::string> ids;
  // The ids are finished before the declarations are built. Growing this vector later would move
  // its strings and break any declaration that keeps a view of one.
  for (int i = 0; i < 65; ++i) ids.push_back(numbered("s", i));
  std::vector<ShortcutDeclaration> list;
  for (const std::string& id : ids) list.push_back({id, "a", Modifiers{.primary = true}});
  Fixture f;
  auto& s = f.p.services;
  EXPECT_EQ(s.configureShortcuts(s.context, list).error(), ErrorName::InvalidShortcut);
  EXPECT_EQ(f.hostObj().shortcutCount(), 0u);
  // The first entry is valid and the second has no modifier. The host's count staying at 0 shows
  // that the list is checked as a whole before anything is sent.
  const std::vector<ShortcutDeclaration> bad = {{"ok", "a", Modifiers{.primary = true}}, {"bare", "a", Modifiers{}}};
  EXPECT_EQ(s.configureShortcuts(s.context, bad).error(), ErrorName::InvalidShortcut);
  EXPECT_EQ(f.hostObj().shortcutCount(), 0u);
  ASSERT_TRUE(s.configureShortcuts(s.context, std::span(list).first(64)));
  ASSERT_EQ(f.hostObj().shortcutCount(), 64u);
  EXPECT_EQ(f.hostObj().shortcut(63)->id.view(), "s63");
  EXPECT_EQ(f.hostObj().shortcut(0)->modifiers, 0x01u);
  // An empty list is accepted and removes the 64 shortcuts set just before.
  ASSERT_TRUE(s.configureShortcuts(s.context, {}));
  EXPECT_EQ(f.hostObj().shortcutCount(), 0u);
}

TEST(MacPlatformSlots, MenusAreValidatedThenSentAsParallelArrays) {
  using pt::MenuDeclaration;
  using pt::MenuItem;
  using pt::Modifiers;
  const MenuItem items[] = {
      {"Open", "file.open", "o", Modifiers{.command = true, .shift = true}},
      {.separator = true},
      {"Close", "file.close", "", Modifiers{}, false, false, true},
  };
  // Help has no items and still gets its place on the bar.
  const MenuDeclaration menus[] = {{"File", items}, {"Help", {}}};
  Fixture f;
  auto& s = f.p.services;
  ASSERT_TRUE(s.configureMenus(s.context, std::span<const pt::MenuDeclaration>(menus)));
  // The bar holds the application menu, then File and Help.
  const auto bar = [&f] { return f.hostObj().application().mainMenu(); };
  ASSERT_EQ(bar()->itemCount(), 3u);
  EXPECT_EQ(bar()->itemAt(2)->title.view(), "Help");
  const vorlin::standin::Menu* file = bar()->itemAt(1)->submenu();
  ASSERT_EQ(file->itemCount(), 3u);
  EXPECT_EQ(file->itemAt(0)->keyEquivalentModifierMask(),
            vorlin::standin::modifier_flag::command | vorlin::standin::modifier_flag::shift);
  EXPECT_TRUE(file->itemAt(1)->separator());
  EXPECT_TRUE(file->itemAt(2)->checked);
  EXPECT_FALSE(file->itemAt(2)->enabled());

  // Seventeen menus are refused, and the bar keeps the three entries it had before the call.
  std::vector<MenuDeclaration> tooMany(17, MenuDeclaration{"M", {}});
  EXPECT_EQ(s.configureMenus(s.context, tooMany).error(), ErrorName::InvalidMenuOptions);
  EXPECT_EQ(bar()->itemCount(), 3u);
  ASSERT_TRUE(s.configureMenus(s.context, {}));
  EXPECT_FALSE(f.hostObj().hasDeclaredMenus());
}

TEST(MacPlatformSlots, WakeAndRequestFrameFromAnotherThreadReachTheHandler) {
  Fixture f;
  Handler h;
  h.answer = [&](const PlatformEvent& ev) -> Status {
    // The ninth event is the first frame_requested, after the eight startup events. The size check
    // keeps the worker from being started again on the next frame.
    if (ev.kind == PlatformEventKind::frame_requested && h.events.size() == 9) {
      std::thread worker([&] {
        (void)f.p.services.wake(f.p.services.context);
        (void)f.p.services.requestFrame(f.p.services.context);
        (void)f.p.services.requestFrame(f.p.services.context);
      });
      // The handler is still running while the worker makes its calls, so these can only be queued
      // for the loop. Joining here also fixes the outcome: all three calls are in before the loop
      // goes on.
      worker.join();
    }
    // The wake is event ten and the frame event eleven. The worker's two frame requests produce a
    // single event, since shutdown follows directly in the expected list.
    if (ev.kind == PlatformEventKind::frame_requested && h.events.size() == 11) {
      (void)f.p.services.emitWindowEvent(f.p.services.context, 1, "ping", "{}");
      return f.p.services.quitApp(f.p.services.context);
    }
    return {};
  };
  ASSERT_TRUE(f.p.run(f.p.context, &Handler::handle, &h));
  using K = PlatformEventKind;
  EXPECT_EQ(h.kinds(),
            (std::vector<K>{K::app_start, K::appearance_changed, K::surface_resized, K::window_frame_changed,
                            K::window_frame_changed, K::surface_resized, K::window_frame_changed, K::surface_resized,
                            K::frame_requested, K::wake, K::frame_requested, K::app_shutdown}));
}

TEST(MacPlatformSlots, TraySlotsDriveTheHostsStatusItem) {
  Fixture f;
  auto& s = f.p.services;
  const pt::TrayMenuItem items[] = {{.label = "Record", .command = "record", .itemId = 4},
                                    {.separator = true},
                                    {.label = "Quit", .command = "quit", .itemId = 9, .enabled = false}};
  ASSERT_TRUE(s.createTray(s.context, pt::TrayOptions{.title = "Idle", .tooltip = "Dictation", .items = items}));
  // This pointer is used again after the menu and title updates, which therefore have to change
  // the existing item in place. It is not read once removeTray has run.
  const vorlin::standin::StatusItem* item = f.hostObj().statusItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->title.view(), "Idle");
  EXPECT_EQ(item->toolTip.view(), "Dictation");
  EXPECT_FALSE(item->hasImage);
  EXPECT_EQ(item->length, vorlin::standin::StatusItem::Length::variable);
  ASSERT_TRUE(item->hasMenu);
  ASSERT_EQ(item->menuCount, 3u);
  EXPECT_EQ(item->menu[0].title.view(), "Record");
  EXPECT_EQ(item->menu[0].tag, 4u);
  EXPECT_TRUE(item->menu[0].enabled);
  EXPECT_TRUE(item->menu[1].separator);
  EXPECT_EQ(item->menu[2].tag, 9u);
  EXPECT_FALSE(item->menu[2].enabled);

  // Forty items: the first 32 reach the host.
  std::vector<std::string> labels;
  std::vector<pt::TrayMenuItem> many;
  for (uint32_t i = 0; i < 40; ++i) labels.push_back(numbered("item ", i));
  for (uint32_t i = 0; i < 40; ++i) many.push_back({.label = labels[i], .itemId = 100 + i});
  ASSERT_TRUE(s.updateTrayMenu(s.context, many));
  // The surplus entries are left out without an error. Ids start at 100, so the last one kept, at
  // index 31, has tag 131.
  ASSERT_EQ(item->menuCount, 32u);
  EXPECT_EQ(item->menu[31].tag, 131u);
  EXPECT_EQ(item->menu[31].title.view(), "item 31");

  // An empty title on a button without image shows the app name's first letter.
  ASSERT_TRUE(s.updateTrayTitle(s.context, ""));
  EXPECT_EQ(item->title.view(), "d");
  EXPECT_EQ(item->length, vorlin::standin::StatusItem::Length::variable);
  ASSERT_TRUE(s.updateTrayTitle(s.context, "Recording"));
  EXPECT_EQ(item->title.view(), "Recording");

  ASSERT_TRUE(s.removeTray(s.context));
  EXPECT_EQ(f.hostObj().statusItem(), nullptr);
  EXPECT_EQ(f.hostObj().application().statusItemCount(), 0u);
  // Without an item the updates do nothing, and never fail.
  ASSERT_TRUE(s.updateTrayTitle(s.context, "Late"));
  ASSERT_TRUE(s.updateTrayMenu(s.context, std::span<const pt::TrayMenuItem>(items)));
  EXPECT_EQ(f.hostObj().application().statusItemCount(), 0u);
}

TEST(MacPlatformRun, AChosenTrayEntryArrivesAsTrayAction) {
  Fixture f;
  Handler h;
  auto& s = f.p.services;
  const pt::TrayMenuItem items[] = {{.label = "Record", .itemId = 4}, {.label = "Off", .itemId = 5, .enabled = false}};
  h.answer = [&](const PlatformEvent& ev) -> Status {
    if (ev.kind == PlatformEventKind::app_start) {
      // The tray must exist before an entry can be chosen, so both happen in this one answer,
      // inside the run.
      VORLIN_TRY(s.createTray(s.context, pt::TrayOptions{.title = "Idle", .items = items}));
      auto& app = f.hostObj().application();
      // The disabled entry cannot be chosen; the enabled one reports its id.
      EXPECT_FALSE(app.chooseStatusMenuEntry(f.hostObj().statusItem(), 1));
      EXPECT_TRUE(app.chooseStatusMenuEntry(f.hostObj().statusItem(), 0));
    }
    if (ev.kind == PlatformEventKind::tray_action) return s.quitApp(s.context);
    return {};
  };
  ASSERT_TRUE(f.p.run(f.p.context, &Handler::handle, &h));
  // Only tray events are picked out, so the test does not depend on where the choice falls among
  // the startup events.
  std::vector<uint32_t> actions;
  for (const auto& r : h.events) {
    if (r.kind == PlatformEventKind::tray_action) actions.push_back(r.action);
  }
  // The braces make a list with the single value 4, not four zeros. One entry means the disabled
  // item with id 5 reported nothing.
  EXPECT_EQ(actions, std::vector<uint32_t>{4});
}

}  // namespace vorlin::test::macos_platform_test
