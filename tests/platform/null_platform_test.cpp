/*
 * Exercises the null platform through its table of service slots, then reads the record behind the
 * table to see what the calls left there. Apart from the last test, a record is held by Headless,
 * which creates it from a Config, takes the table from it and destroys it when the scope ends. The
 * run tests hand a callback and its context pointer to run, which plays a script of events into
 * them, and some callbacks call services again from inside an event. Switches that empty a slot
 * must be set before Headless is built, while switches read during a call are flipped on the live
 * record.
 */
#include "vorlin/platform/null_platform.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace vorlin {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ErrorName; moved into the anonymous namespace below, it would no longer be picked up and
// failures would print raw values. Success is spelled out here, so errorNameText is asked about
// the other values only.
void PrintTo(ErrorName e, std::ostream* os) {
  *os << (e == ErrorName::Success ? std::string_view("Success") : errorNameText(e));
}
}  // namespace vorlin

namespace {

using namespace vorlin;
using namespace vorlin::platform::types;
using vorlin::platform::null_platform::NullPlatform;
using vorlin::platform::null_platform::WindowDeclaration;
using Config = NullPlatform::Config;
using E = ErrorName;
using vorlin::test::numbered;

// Returns void because a fatal assertion can only be used in a function without a result.
template <size_t N>
void set(FixedBytes<N>& field, std::string_view text) {
  // A text that does not fit marks the test as failed but returns from this helper alone; the
  // calling test carries on with whatever the field then holds.
  ASSERT_TRUE(field.assign(text)) << text;
}

// Builds a window declaration for Config::declaredWindows. An id of 0 or 1 may be replaced when
// the script runs, and an empty label or title gets a fallback there, so callers pass those values
// on purpose.
WindowDeclaration declaration(uint64_t id, std::string_view label, std::string_view title = {}) {
  WindowDeclaration d{};
  d.windowId = id;
  set(d.label, label);
  set(d.title, title);
  // The same frame for each declaration; the position test looks for its x of 10 and height of 200
  // in the events.
  d.frame = {10, 20, 300, 200};
  return d;
}

// One platform record for a test, released at the end.
struct Headless {
  // The table is taken once, here, so a switch that decides whether a slot is filled must already
  // be set in the config passed in. If create gives no record, the table keeps its empty default.
  explicit Headless(const Config& config = Config{}) : p(NullPlatform::create(config)) {
    if (p != nullptr) api = p->platform();
  }
  ~Headless() { NullPlatform::destroy(p); }
  // The destructor destroys the record, so a copy would lead to destroying the same one twice.
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;

  // Slots are plain function pointers that take the record as their first argument; tests
  // therefore pair s() with c() in their calls.
  const PlatformServices& s() const { return api.services; }
  void* c() const { return api.services.context; }

  // Keeps only the error name of the result and drops the window info; a test that needs the info
  // calls the slot itself. By default the window is shown at once and takes focus.
  E createWindow(uint64_t id, std::string_view label, bool defer = false, bool activate = true) const {
    PlatformWindowOptions o{};
    o.windowId = id;
    o.label = label;
    o.deferShowUntilFirstPresent = defer;
    o.activateOnShow = activate;
    return errorOf(s().createWindow(c(), o));
  }
  // Makes a 10 by 10 view, a size the surface frame test relies on. Window 1 can be named without
  // creating it first, and tests that care only about views make use of that.
  E createView(uint64_t window, std::string_view label, ViewKind kind = ViewKind::stack,
               std::string_view parent = {}) const {
    PlatformViewOptions o{};
    o.windowId = window;
    o.label = label;
    o.parentLabel = parent;
    o.kind = kind;
    o.frame = {0, 0, 10, 10};
    // One of the option sets that the null platform accepts; a surface with the default options is
    // refused with UnsupportedViewKind.
    if (kind == ViewKind::gpu_surface) o.gpuSurface = {1, 1, 1, 1, 1, true};
    return errorOf(s().createView(c(), o));
  }

  NullPlatform* p;
  Platform api{};
};

// ---------------------------------------------------------------------------
// Run script

struct Seen {
  // The payloads are copied for each event whatever its kind, so look at kind first and read only
  // the payload that belongs to it.
  PlatformEventKind kind;
  AppearancePayload appearance;
  SurfaceResizedPayload surface;
  WindowFramePayload frame;  // label and title point into `label` / `title` only while the handler runs
  std::string label, title;
};

// Passed to run as the context of record. An empty failOn means the handler accepts the whole
// script.
struct Recorder {
  std::vector<Seen> events;
  std::optional<PlatformEventKind> failOn;
};

// The handler of the plain script tests. It stores the event before it decides on failure, so the
// event that is refused is still the last one in the list.
Status record(void* context, const PlatformEvent* ev) {
  auto& r = *static_cast<Recorder*>(context);
  // The braces fill Seen in the order of its fields. Label and title become owned strings here, as
  // the views inside the copied payload outlive the text they point to.
  r.events.push_back({ev->kind, ev->appearance, ev->surface, ev->windowFrame, std::string(ev->windowFrame.label),
                      std::string(ev->windowFrame.title)});
  // An empty optional compares unequal to every kind, so no separate check for a missing failOn is
  // needed.
  if (r.failOn == ev->kind) return fail(E::CallbackFailed);
  return {};
}

// Reduces the events to their kinds so that a whole run can be compared with one expected list.
std::vector<PlatformEventKind> kinds(const Recorder& r) {
  std::vector<PlatformEventKind> out;
  for (const Seen& s : r.events) out.push_back(s.kind);
  return out;
}

// Picks the window frame events in the order they arrived; with declared windows, entry i belongs
// to the declaration at position i.
std::vector<Seen> frameChanges(const Recorder& r) {
  std::vector<Seen> out;
  for (const Seen& s : r.events) {
    if (s.kind == PlatformEventKind::window_frame_changed) out.push_back(s);
  }
  return out;
}

// Plays one script on a fresh platform and checks the result of run against the expected error.
// The platform is gone by the time the recorder is returned, so callers must read the owned label
// and title, not the views in the frame payload.
Recorder runScript(const Config& config, std::optional<PlatformEventKind> failOn = std::nullopt,
                   E expected = E::Success) {
  Headless h(config);
  Recorder r;
  r.failOn = failOn;
  EXPECT_EQ(errorOf(h.api.run(h.c(), &record, &r)), expected);
  return r;
}

using K = PlatformEventKind;

// A default config gives one frame request between the window frame and the shutdown, six events
// in all.
TEST(NullPlatformRun, PlaysTheScriptWithItsPayloads) {
  Config config{};
  set(config.displayName, "Demo");
  // One configured scale has to turn up in two places: the surface payload and the window frame
  // payload.
  config.surface.scale = 2.0f;
  config.surface.safeAreaInsets[0] = 7;
  const Recorder r = runScript(config);
  // Fatal on purpose: the lines below index into the list and would read past its end if events
  // were absent.
  ASSERT_EQ(kinds(r), (std::vector<K>{K::app_start, K::appearance_changed, K::surface_resized,
                                      K::window_frame_changed, K::frame_requested, K::app_shutdown}));
  const AppearancePayload& a = r.events[1].appearance;
  EXPECT_FALSE(a.dark || a.reduceMotion || a.increaseContrast);
  const SurfaceResizedPayload& s = r.events[2].surface;
  EXPECT_EQ(s.windowId, 1u);
  EXPECT_EQ(s.width, 640.0f);
  EXPECT_EQ(s.height, 360.0f);
  EXPECT_EQ(s.scale, 2.0f);
  EXPECT_EQ(s.safeAreaInsets[0], 7.0f);
  // The strings are read from the recorder's own copies, since the platform that supplied the text
  // no longer exists.
  const Seen& w = r.events[3];
  EXPECT_EQ(w.frame.windowId, 1u);
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Demo");
  EXPECT_EQ(w.frame.width, 640.0f);
  EXPECT_EQ(w.frame.height, 360.0f);
  EXPECT_EQ(w.frame.scale, 2.0f);
  EXPECT_TRUE(w.frame.open);
  EXPECT_TRUE(w.frame.focused);
  EXPECT_FALSE(w.frame.maximized || w.frame.fullscreen || w.frame.hidden);
}

// Ids 0 and 1 are replaced by the one-based position of the declaration and other ids are kept. In
// {5, 1, 9} the 1 stands second and becomes 2; in {0, 7, 1} the 0 becomes 1, the 7 stays and the
// last one becomes 3.
TEST(NullPlatformRun, DeclaredWindowsTakeTheirPositionForIdsZeroAndOne) {
  struct Case {
    std::vector<uint64_t> ids, expected;
  };
  const Case cases[] = {{{0, 0, 0}, {1, 2, 3}}, {{5, 1, 9}, {5, 2, 9}}, {{0, 7, 1}, {1, 7, 3}}};
  for (const Case& tc : cases) {
    Config config{};
    // The label is left empty to bring out the fallback: "main" for the first window and "window"
    // for those after it.
    for (uint64_t id : tc.ids) ASSERT_TRUE(config.declaredWindows.push(declaration(id, "")));
    const auto frames = frameChanges(runScript(config));
    // Checked before the loop because the loop uses the same index for the expected ids.
    ASSERT_EQ(frames.size(), tc.expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].frame.windowId, tc.expected[i]) << i;
      EXPECT_EQ(frames[i].label, i == 0 ? "main" : "window") << i;
      EXPECT_EQ(frames[i].frame.x, 10.0f);
      EXPECT_EQ(frames[i].frame.height, 200.0f);
      EXPECT_TRUE(frames[i].frame.open);
      // Only the first declared window can start focused.
      EXPECT_EQ(frames[i].frame.focused, i == 0) << i;
    }
  }
}

// Each row empties one more source, from left to right, so the expected title moves on to the next
// name in the chain. With all four empty the title is empty too, and that is no error.
TEST(NullPlatformRun, TitlesFallBackThroughDisplayNameMainTitleAndAppId) {
  struct Case {
    const char *source, *display, *mainTitle, *appId, *expected;
  };
  const Case cases[] = {
      {"Source", "Display", "Main", "app.id", "Source"}, {"", "Display", "Main", "app.id", "Display"},
      {"", "", "Main", "app.id", "Main"},                {"", "", "", "app.id", "app.id"},
      {"", "", "", "", ""},
  };
  for (const Case& tc : cases) {
    Config config{};
    set(config.displayName, tc.display);
    set(config.mainWindow.title, tc.mainTitle);
    set(config.appId, tc.appId);
    // Both windows get the same title source, which shows that the fallbacks, the main window's
    // title included, serve later windows as well as the first.
    ASSERT_TRUE(config.declaredWindows.push(declaration(1, "first", tc.source)));
    ASSERT_TRUE(config.declaredWindows.push(declaration(2, "second", tc.source)));
    const auto frames = frameChanges(runScript(config));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].title, tc.expected);
    EXPECT_EQ(frames[1].title, tc.expected);
    // A label that was given is kept; the "main" fallback applies to an empty one.
    EXPECT_EQ(frames[0].label, "first");
  }
}

// With no declared windows the script reports a single main window. Deferring wins over
// activating: a window that is not yet shown cannot start with focus.
TEST(NullPlatformRun, MainWindowIsFocusedOnlyWhenActivatedAndNotDeferred) {
  struct Case {
    bool activate, defer, focused;
  };
  for (const Case& tc : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    Config config{};
    config.mainWindow.activateOnShow = tc.activate;
    config.mainWindow.deferShow = tc.defer;
    const auto frames = frameChanges(runScript(config));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.focused, tc.focused) << tc.activate << tc.defer;
  }
}

// Four events come before the frame requests and one after them. A count of 3 thus gives 8 events,
// with requests at indexes 4, 5 and 6 and the shutdown at 7; a count of 0 gives the shutdown right
// after the window frame.
TEST(NullPlatformRun, FrameCountSetsTheFrameRequests) {
  for (uint32_t count : {0u, 1u, 3u}) {
    Config config{};
    config.frameCount = count;
    const auto seen = kinds(runScript(config));
    ASSERT_EQ(seen.size(), 5u + count);
    for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(seen[4 + i], K::frame_requested);
    EXPECT_EQ(seen[3], K::window_frame_changed);
    EXPECT_EQ(seen.back(), K::app_shutdown);
  }
}

// With two frames the script has seven events. Failing on surface_resized leaves 3 delivered, and
// failing on frame_requested leaves 5, since the first of the two requests already ends the run.
// No shutdown event follows an error; a failure in the shutdown itself still becomes the result.
TEST(NullPlatformRun, TheFirstHandlerErrorStopsTheScriptAndIsTheResult) {
  struct Case {
    K failOn;
    size_t delivered;
  };
  const Case cases[] = {{K::app_start, 1}, {K::surface_resized, 3}, {K::frame_requested, 5}, {K::app_shutdown, 7}};
  for (const Case& tc : cases) {
    Config config{};
    config.frameCount = 2;
    const Recorder r = runScript(config, tc.failOn, E::CallbackFailed);
    ASSERT_EQ(r.events.size(), tc.delivered);
    EXPECT_EQ(r.events.back().kind, tc.failOn);
  }
}

// A script run whose handler makes surfaces at start, asks for their frames
// and, for surface "a", asks once more from inside its first frame.
struct SurfaceScript {
  struct Frame {
    // An owned copy of the surface label, to be compared after the run in place of the view inside
    // the frame.
    std::string label;
    GpuSurfaceFrame f;
  };
  Headless* h = nullptr;
  // When false, the surfaces are still created but no frame is asked for, which separates having a
  // surface from requesting its frame.
  bool request = true;
  std::vector<K> kinds;
  std::vector<Frame> frames;

  // Works as a static function because run takes a plain function pointer; the object comes back
  // through the context. Checks in here are non-fatal ones, as a fatal assertion cannot return
  // from a function with a result.
  static Status handle(void* context, const PlatformEvent* ev) {
    auto& t = *static_cast<SurfaceScript*>(context);
    t.kinds.push_back(ev->kind);
    const PlatformServices& s = t.h->s();
    if (ev->kind == K::app_start) {
      // The window and its views are made in the first event, so they exist before the first
      // scripted frame request.
      EXPECT_EQ(t.h->createWindow(1, "main"), E::Success);
      for (std::string_view label : {"a", "b", "c"}) {
        EXPECT_EQ(t.h->createView(1, label, ViewKind::gpu_surface), E::Success) << label;
      }
      EXPECT_EQ(t.h->createView(1, "plain"), E::Success);
      // "b" has no size of its own: its frames take the configured one.
      VORLIN_TRY(s.setViewFrame(t.h->c(), 1, "b", Rect{0, 0, 0, 0}));
      if (!t.request) return {};
      // "c" asks first and is closed before its frame is due: it gets none.
      VORLIN_TRY(s.requestGpuSurfaceFrame(t.h->c(), 1, "c"));
      VORLIN_TRY(s.requestGpuSurfaceFrame(t.h->c(), 1, "a"));
      VORLIN_TRY(s.requestGpuSurfaceFrame(t.h->c(), 1, "a"));  // rides on the one owed
      VORLIN_TRY(s.requestGpuSurfaceFrame(t.h->c(), 1, "b"));
      // A stack view cannot ask for surface frames, and the refused call leaves the request
      // counter untouched.
      EXPECT_EQ(errorOf(s.requestGpuSurfaceFrame(t.h->c(), 1, "plain")), E::InvalidViewOptions);
      VORLIN_TRY(s.closeView(t.h->c(), 1, "c"));
    }
    if (ev->kind == K::gpu_surface_frame) {
      t.frames.push_back({std::string(ev->gpuFrame.label), ev->gpuFrame});
      // The size check limits the extra request to the very first frame. Without it, "a" would ask
      // again in its second frame and the run would deliver more than the three frames expected.
      if (ev->gpuFrame.label == "a" && t.frames.size() == 1) {
        return s.requestGpuSurfaceFrame(t.h->c(), ev->gpuFrame.windowId, ev->gpuFrame.label);
      }
    }
    return {};
  }
};

// The same script is played three ways. With delivery on, "c" loses its place on closing, which
// leaves "a" and "b" owed. The first scripted frame serves "a", whose new request queues behind
// "b"; the second serves "b", the third serves "a" again, and the last two have nothing to serve.
TEST(NullPlatformRun, SurfaceFramesAnswerRequestsOnlyWhenAskedTo) {
  const std::vector<K> head{K::app_start, K::appearance_changed, K::surface_resized, K::window_frame_changed};
  const K fr = K::frame_requested, sf = K::gpu_surface_frame;
  struct Case {
    const char* name;
    bool deliver, request;
    // At start "c", "a", "a" and "b" make 4 accepted requests. The repeated one for "a" counts
    // although it earns no frame of its own, and with delivery on the request from inside the
    // frame makes 5.
    uint64_t requests;  // the refused one not counted
    std::vector<K> rest;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"off", false, true, 4, {fr, fr, fr, fr, fr}, {}},
      {"on without requests", true, false, 0, {fr, fr, fr, fr, fr}, {}},
      // One frame at most after each scripted request: "a", then "b", then
      // the "a" asked for inside its first frame; nothing is owed after.
      {"on", true, true, 5, {fr, sf, fr, sf, fr, sf, fr, fr}, {"a", "b", "a"}},
  };
  for (const Case& tc : cases) {
    Config config{};
    config.frameCount = 5;
    config.surface.scale = 2.0f;
    config.deliverSurfaceFrames = tc.deliver;
    // Built here and not through runScript because the counters and the owed list are read after
    // the run.
    Headless h(config);
    SurfaceScript t;
    t.h = &h;
    t.request = tc.request;
    ASSERT_EQ(errorOf(h.api.run(h.c(), &SurfaceScript::handle, &t)), E::Success) << tc.name;
    // The first four events and the shutdown are common to the three cases, so a case lists only
    // what lies between them.
    std::vector<K> expected = head;
    expected.insert(expected.end(), tc.rest.begin(), tc.rest.end());
    expected.push_back(K::app_shutdown);
    EXPECT_EQ(t.kinds, expected) << tc.name;
    std::vector<std::string> labels;
    for (const auto& f : t.frames) labels.push_back(f.label);
    EXPECT_EQ(labels, tc.labels) << tc.name;
    EXPECT_EQ(h.p->counters.surfaceFramesDelivered, tc.labels.size()) << tc.name;
    EXPECT_EQ(h.p->counters.surfaceFrameRequests, tc.requests) << tc.name;
    // Holds with delivery off as well: requests that will not be answered must not pile up in the
    // list.
    EXPECT_TRUE(h.p->owedSurfaceFrames.empty()) << tc.name;
    for (size_t i = 0; i < t.frames.size(); ++i) {
      const GpuSurfaceFrame& f = t.frames[i].f;
      EXPECT_EQ(f.windowId, 1u);
      // One surface frame follows each of the first three scripted requests, so index and time
      // rise in step with i. The third frame has index 3 and a timestamp of 3 * 16,666,667 =
      // 50,000,001 ns.
      EXPECT_EQ(f.frameIndex, i + 1);
      EXPECT_EQ(f.timestampNs, (i + 1) * 16'666'667u);
      EXPECT_EQ(f.frameIntervalNs, 16'666'667u);
      // Surface "a" keeps the 10 by 10 frame it was created with, while "b", resized to nothing,
      // takes the configured 640 by 360.
      EXPECT_EQ(f.width, t.frames[i].label == "b" ? 640.0f : 10.0f) << i;
      EXPECT_EQ(f.height, t.frames[i].label == "b" ? 360.0f : 10.0f) << i;
      EXPECT_EQ(f.scale, 2.0f);
      EXPECT_EQ(f.status, 2);
      EXPECT_EQ(f.backend, 3);
    }
  }
}

// Guards against an endless run: a request made inside a surface frame must wait for the next
// scripted frame and must not be answered on the spot.
TEST(NullPlatformRun, SurfaceFramesStayWithinTheScriptedFrames) {
  // A surface that asks again inside every frame gets one per scripted frame.
  struct Again {
    Headless* h;
    uint64_t frames = 0;
    static Status handle(void* context, const PlatformEvent* ev) {
      auto& t = *static_cast<Again*>(context);
      if (ev->kind == K::app_start) {
        EXPECT_EQ(t.h->createWindow(1, "main"), E::Success);
        EXPECT_EQ(t.h->createView(1, "canvas", ViewKind::gpu_surface), E::Success);
      }
      // Start and surface frames both go on to ask for the next frame; other events are accepted
      // without action.
      if (ev->kind != K::app_start && ev->kind != K::gpu_surface_frame) return {};
      if (ev->kind == K::gpu_surface_frame) ++t.frames;
      return t.h->s().requestGpuSurfaceFrame(t.h->c(), 1, "canvas");
    }
  };
  // A count of 4 means five requests and four frames, the last request staying unanswered. With a
  // count of 0 the request made at start is never served, and the run still ends in success.
  for (uint32_t count : {0u, 1u, 4u}) {
    Config config{};
    config.frameCount = count;
    config.deliverSurfaceFrames = true;
    Headless h(config);
    Again t{&h};
    ASSERT_EQ(errorOf(h.api.run(h.c(), &Again::handle, &t)), E::Success);
    EXPECT_EQ(t.frames, count);
  }
}

TEST(NullPlatformRun, SurfacesClosedAfterTheirRequestMakeRoomForNewOnes) {
  struct Churn {
    Headless* h;
    std::vector<std::string> labels;
    static Status handle(void* context, const PlatformEvent* ev) {
      auto& t = *static_cast<Churn*>(context);
      // The label is copied because the event's text is not kept past the handler.
      if (ev->kind == K::gpu_surface_frame) t.labels.emplace_back(ev->gpuFrame.label);
      if (ev->kind != K::app_start) return {};
      EXPECT_EQ(t.h->createWindow(1, "main"), E::Success);
      // More surfaces than the owed list holds, each closed after its request.
      for (size_t i = 0; i < 40; ++i) {
        const std::string label = numbered("gone ", i);
        EXPECT_EQ(t.h->createView(1, label, ViewKind::gpu_surface), E::Success) << label;
        VORLIN_TRY(t.h->s().requestGpuSurfaceFrame(t.h->c(), 1, label));
        // Closing has to free two places: the view's own, of which there are 32, and that of the
        // owed request. If either stayed taken, the forty rounds could not finish.
        VORLIN_TRY(t.h->s().closeView(t.h->c(), 1, label));
      }
      EXPECT_EQ(t.h->createView(1, "kept", ViewKind::gpu_surface), E::Success);
      // The last request finds room in the owed list and, with no other surface left, is served by
      // the first scripted frame.
      return t.h->s().requestGpuSurfaceFrame(t.h->c(), 1, "kept");
    }
  };
  Config config{};
  config.frameCount = 2;
  config.deliverSurfaceFrames = true;
  Headless h(config);
  Churn t{&h, {}};
  ASSERT_EQ(errorOf(h.api.run(h.c(), &Churn::handle, &t)), E::Success);
  // Two scripted frames yield one surface frame, as "kept" asks once and the closed surfaces get
  // nothing.
  EXPECT_EQ(t.labels, std::vector<std::string>{"kept"});
}

// ---------------------------------------------------------------------------
// Features and the platform record

TEST(NullPlatformFeatures, AnswerFromTheSwitches) {
  using F = PlatformFeature;
  // The change is applied to a default config before the platform is built; a row with no change
  // therefore checks the default answer.
  struct Case {
    F feature;
    std::function<void(Config&)> change;
    bool expected;
  };
  const auto none = [](Config&) {};
  // Shows that view_surface_adoption stays unsupported even with these switches turned the other
  // way. Note that noStatusItem is a negative switch: false means the tray is there.
  const auto allOn = [](Config& c) {
    c.binaryGpuPackets = true;
    c.noStatusItem = false;
  };
  // Streaming and spectrum each depend on two switches, their own and audioPlayback, so either one
  // turned off is enough to make the answer false.
  const std::vector<Case> cases = {
      {F::tray, none, true},
      {F::tray, [](Config& c) { c.noStatusItem = true; }, false},
      {F::gpu_surfaces, none, true},
      {F::gpu_surfaces, [](Config& c) { c.gpuSurfaces = false; }, false},
      {F::gpu_surface_scroll_drivers, [](Config& c) { c.scrollDrivers = false; }, false},
      {F::context_menus, [](Config& c) { c.contextMenus = false; }, false},
      {F::view_surface_adoption, none, false},
      {F::view_surface_adoption, allOn, false},
      {F::audio_playback, [](Config& c) { c.audioPlayback = false; }, false},
      {F::audio_streaming, none, true},
      {F::audio_streaming, [](Config& c) { c.audioPlayback = false; }, false},
      {F::audio_streaming, [](Config& c) { c.audioStreaming = false; }, false},
      {F::audio_spectrum, none, true},
      {F::audio_spectrum, [](Config& c) { c.audioPlayback = false; }, false},
      {F::audio_spectrum, [](Config& c) { c.audioSpectrum = false; }, false},
      {F::window_hide_on_close, [](Config& c) { c.hideOnCloseWindows = false; }, false},
      {F::video_playback, [](Config& c) { c.videoPlayback = false; }, false},
  };
  for (const Case& tc : cases) {
    Config config{};
    tc.change(config);
    Headless h(config);
    EXPECT_EQ(h.api.supports(tc.feature), tc.expected) << platformFeatureName(tc.feature);
  }
  // Every other feature is always there, whatever the switches say.
  Config off{};
  // Main switches are off together here, so a feature in the list below that secretly depended on
  // one of them would fail.
  off.gpuSurfaces = off.audioPlayback = off.videoPlayback = off.contextMenus = false;
  off.noStatusItem = true;
  Headless h(off);
  for (F f : {F::main_webview, F::child_webviews, F::native_views, F::native_control_commands, F::menus, F::shortcuts,
              F::dialogs, F::clipboard_text, F::clipboard_rich_data, F::open_url, F::reveal_path, F::notifications,
              F::recent_documents, F::credentials, F::file_drops, F::app_activation_events}) {
    EXPECT_TRUE(h.api.supports(f)) << platformFeatureName(f);
  }
}

// Compares the filled slots by name with the expected gaps, so a newly added slot that is left
// empty fails here until it is listed.
TEST(NullPlatformRecord, FillsEverySlotButTheHostOnesAndTheSwitchedOff) {
  Headless h;
  EXPECT_EQ(h.api.name, "null");
  // The context handed to the slots is the record itself, which is why tests can look through h.p
  // at what a slot call changed.
  EXPECT_EQ(h.api.context, h.p);
  EXPECT_EQ(h.api.services.context, h.p);
  uint64_t words[8];
  // The expected words come from the shared helper with 640, 360 and scale 1, the sizes of a
  // default config.
  setPrimarySurfaceDefaults(words, 640, 360, 1.0f);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h.api.primarySurfaceDefaults[i], words[i]);

  // These four stay empty under a default config and under each of the changed configs further
  // down.
  const std::vector<std::string_view> empty = {"adoptViewSurface", "releaseViewSurface", "noteGpuSurfaceInput",
                                               "updateWidgetAccessibility"};
  for (int i = 0; i < kPlatformSlotCount; ++i) {
    const auto name = PlatformServices::slotName(i);
    const bool expectEmpty = std::find(empty.begin(), empty.end(), name) != empty.end();
    EXPECT_EQ(h.api.services.filled(i), !expectEmpty) << name;
  }

  // A row names the slots that one switch empties in addition to the four above.
  struct Case {
    std::function<void(Config&)> change;
    std::vector<std::string_view> missing;
  };
  // Turning audioPlayback off takes audioLoadUrl with it, while audioStreaming off removes that
  // slot alone and leaves local playback filled.
  const std::vector<Case> cases = {
      {[](Config& c) { c.audioPlayback = false; },
       {"audioLoad", "audioLoadUrl", "audioPlay", "audioPause", "audioStop", "audioSeek", "audioSetVolume"}},
      {[](Config& c) { c.audioStreaming = false; }, {"audioLoadUrl"}},
      {[](Config& c) { c.videoPlayback = false; },
       {"videoLoad", "videoLoadUrl", "videoPlay", "videoPause", "videoStop", "videoSeek", "videoSetVolume",
        "videoSetMuted", "videoSetLoop"}},
      {[](Config& c) { c.contextMenus = false; }, {"showContextMenu"}},
      {[](Config& c) { c.fontSlots = NullPlatform::FontSlots::none; },
       {"registerGpuSurfaceFont", "unregisterGpuSurfaceFont"}},
      {[](Config& c) { c.measuresText = false; }, {"measureText", "measureTextAdvances"}},
  };
  for (const Case& tc : cases) {
    Config config{};
    tc.change(config);
    // The changed config must be in place at this point, since Headless takes its table during
    // construction.
    Headless off(config);
    for (int i = 0; i < kPlatformSlotCount; ++i) {
      const auto name = PlatformServices::slotName(i);
      const bool switchedOff = std::find(tc.missing.begin(), tc.missing.end(), name) != tc.missing.end();
      const bool hostOnly = std::find(empty.begin(), empty.end(), name) != empty.end();
      // Checked for the whole table, so a switch that empties a slot it should leave alone is
      // caught as well as one that leaves a slot filled.
      EXPECT_EQ(off.api.services.filled(i), !switchedOff && !hostOnly) << name;
    }
  }
}

// ---------------------------------------------------------------------------
// Windows

TEST(NullPlatformWindows, SixteenAtMostAndAClosedWindowGivesWayToItsLabel) {
  // Fills the window list to its limit of sixteen before the interesting calls.
  Headless h;
  for (uint64_t id = 1; id <= 16; ++id) ASSERT_EQ(h.createWindow(id, numbered("w", id)), E::Success);
  EXPECT_EQ(h.createWindow(17, "w17"), E::WindowLimitReached);
  // Id 3 is already in use, yet the answer is the limit: a full list is reported before duplicates
  // are looked for.
  EXPECT_EQ(h.createWindow(3, "other"), E::WindowLimitReached);
  ASSERT_EQ(errorOf(h.s().closeWindow(h.c(), 5)), E::Success);
  // The label of the closed window can be used again under a new id. The list still has sixteen
  // entries afterwards, and the new window stands at its end, not in the old place.
  EXPECT_EQ(h.createWindow(99, "w5"), E::Success);
  ASSERT_EQ(h.p->windows.size(), 16u);
  EXPECT_EQ(h.p->windows.back().windowId, 99u);
  EXPECT_TRUE(h.p->windows.back().open);
}

TEST(NullPlatformWindows, DuplicatesAndDefaults) {
  Config config{};
  set(config.defaultWindowTitle, "Untitled");
  config.surface.scale = 2.0f;
  Headless h(config);
  // Calls the slot directly because the returned window info is what is being checked.
  PlatformWindowOptions o{};
  o.windowId = 4;
  o.label = "four";
  const auto info = h.s().createWindow(h.c(), o);
  ASSERT_TRUE(info.has_value());
  // No title was given in the options, so the configured default is used.
  EXPECT_EQ(info->title, "Untitled");
  EXPECT_EQ(info->scale, 2.0f);
  EXPECT_TRUE(info->open && info->focused);
  EXPECT_FALSE(info->minimized || info->maximized || info->fullscreen || info->hidden);
  EXPECT_EQ(h.createWindow(4, "again"), E::DuplicateWindowId);
  EXPECT_EQ(h.createWindow(5, "four"), E::DuplicateWindowLabel);
  // A window label of 65 characters is refused with the general NoSpaceLeft, unlike a view label
  // of that length, which has an error of its own.
  EXPECT_EQ(h.createWindow(6, std::string(65, 'l')), E::NoSpaceLeft);
}

// Follows focus and show order over three windows. Window 1 is shown first and focused, window 2
// is deferred and gets no order, and window 3 is shown without activation, so it takes order 2
// while the focus stays with window 1.
TEST(NullPlatformWindows, FocusAndShowOrder) {
  Headless h;
  ASSERT_EQ(h.createWindow(1, "a"), E::Success);
  ASSERT_EQ(h.createWindow(2, "b", /*defer=*/true), E::Success);
  ASSERT_EQ(h.createWindow(3, "c", false, /*activate=*/false), E::Success);
  // A reference into the live record, so the later checks see the effect of each call without
  // fetching the list again.
  const auto& w = h.p->windows;
  EXPECT_TRUE(w[0].focused && w[0].shown);
  EXPECT_EQ(w[0].showOrder, 1u);
  EXPECT_FALSE(w[1].focused || w[1].shown);
  EXPECT_TRUE(w[2].shown && !w[2].focused);
  EXPECT_EQ(w[2].showOrder, 2u);

  // Minimizing takes the focus away from the window.
  ASSERT_EQ(errorOf(h.s().minimizeWindow(h.c(), 1)), E::Success);
  EXPECT_TRUE(w[0].minimized && !w[0].focused);
  ASSERT_EQ(errorOf(h.s().showWindow(h.c(), 2)), E::Success);
  EXPECT_TRUE(w[1].focused && w[1].shown);
  // Order numbers go to windows as they are first shown: 1 and 3 took the first two, which leaves
  // 3 for window 2.
  EXPECT_EQ(w[1].showOrder, 3u);
  EXPECT_EQ(w[1].showCount, 1u);
  // Focusing also restores the minimized window and takes the focus from window 2, but the window
  // was shown before and keeps its order of 1.
  ASSERT_EQ(errorOf(h.s().focusWindow(h.c(), 1)), E::Success);
  EXPECT_TRUE(w[0].focused && !w[0].minimized && !w[1].focused);
  EXPECT_EQ(w[0].showOrder, 1u);
  EXPECT_EQ(errorOf(h.s().focusWindow(h.c(), 9)), E::WindowNotFound);
  // Only the explicit showWindow call is counted; windows shown by their creation are not.
  EXPECT_EQ(h.p->counters.windowsShown, 1u);
  EXPECT_EQ(h.p->counters.windowsMinimized, 1u);
}

// Member pointers let one body test both switches, each paired with the slot it affects and the
// error it causes.
TEST(NullPlatformWindows, OneShotFailuresFailOnce) {
  struct Case {
    bool Config::*sw;
    Status (*PlatformServices::*slot)(void*, uint64_t);
    E error;
  };
  for (const Case& tc : {Case{&Config::nextShowFails, &PlatformServices::showWindow, E::ShowFailed},
                         Case{&Config::nextCloseFails, &PlatformServices::closeWindow, E::CloseFailed}}) {
    Headless h;
    ASSERT_EQ(h.createWindow(1, "main"), E::Success);
    // Set on the live record after the window exists, so the failure falls on the call under test
    // and not on the creation.
    h.p->config.*tc.sw = true;
    EXPECT_EQ(errorOf((h.s().*tc.slot)(h.c(), 1)), tc.error);
    // The failing call clears the switch itself, which is what lets the second call succeed.
    EXPECT_FALSE(h.p->config.*tc.sw);
    EXPECT_EQ(errorOf((h.s().*tc.slot)(h.c(), 1)), E::Success);
  }
}

TEST(NullPlatformWindows, DragsAndRegionsAreBounded) {
  Headless h;
  // Window 1 takes drags before it is created, as its views do; others not.
  EXPECT_EQ(errorOf(h.s().startWindowDrag(h.c(), 2)), E::WindowNotFound);
  EXPECT_EQ(errorOf(h.s().startWindowDrag(h.c(), 1)), E::Success);
  ASSERT_EQ(h.createWindow(1, "main"), E::Success);
  // The drag begun before the window was created counts too: 1 + 63 makes 64, and the next one is
  // refused.
  for (int i = 0; i < 63; ++i) ASSERT_EQ(errorOf(h.s().startWindowDrag(h.c(), 1)), E::Success);
  EXPECT_EQ(errorOf(h.s().startWindowDrag(h.c(), 1)), E::WindowLimitReached);
  // As many as a canvas view sends: 32 regions and holes.
  std::vector<DragRegion> regions(33, DragRegion{Rect{0, 0, 5, 5}, 0});
  // One region too many refuses the whole update, and the counter below shows that the refused
  // call was not counted.
  EXPECT_EQ(errorOf(h.s().setWindowDragRegions(h.c(), 1, regions)), E::WindowLimitReached);
  EXPECT_EQ(errorOf(h.s().setWindowDragRegions(h.c(), 1, std::span(regions).first(32))), E::Success);
  EXPECT_EQ(h.p->dragRegions.size(), 32u);
  EXPECT_EQ(h.p->counters.dragRegionUpdates, 1u);
}

// ---------------------------------------------------------------------------
// Views

TEST(NullPlatformViews, CreateChecksRunInOrder) {
  Headless h;
  // The 31 views here and "dup" fill the list of 32, so the limit stays broken until the last
  // repair but one. That check is the last to answer.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(h.createView(1, numbered("v", i)), E::Success);
  ASSERT_EQ(h.createView(1, "dup"), E::Success);
  // Switched off on the live record: createView reads this switch at each call, and the first
  // repair turns it on again.
  h.p->config.gpuSurfaces = false;

  // Every check is broken at first; each step repairs the one that answered.
  const std::string longLabel(65, 'l'), role(65, 'r'), access(257, 'a'), text(1025, 't'), command(129, 'c');
  PlatformViewOptions o{};
  o.windowId = 7;
  o.kind = ViewKind::gpu_surface;
  o.role = role;
  o.accessibilityLabel = access;
  o.text = text;
  o.command = command;
  o.frame = {-1, 0, 10, 10};
  struct Step {
    E expected;
    std::function<void()> repair;
  };
  // Each row holds the answer expected before its own repair is made. InvalidViewOptions comes up
  // three times for different reasons: first the empty label, later the x of -1, and then a view
  // that names itself as parent. The parent "main" is accepted although no view of that name was
  // created here.
  const std::vector<Step> steps = {
      {E::UnsupportedViewKind, [&] { h.p->config.gpuSurfaces = true; }},
      {E::WindowNotFound, [&] { o.windowId = 1; }},
      {E::InvalidViewOptions, [&] { o.label = longLabel; }},
      {E::ViewLabelTooLarge, [&] { o.label = o.parentLabel = "dup"; }},
      {E::ViewRoleTooLarge, [&] { o.role = "button"; }},
      {E::ViewAccessibilityLabelTooLarge, [&] { o.accessibilityLabel = "Play"; }},
      {E::ViewTextTooLarge, [&] { o.text = "Play"; }},
      {E::InvalidCommand, [&] { o.command = "play"; }},
      {E::InvalidViewOptions, [&] { o.frame = {0, 0, 10, 10}; }},
      {E::UnsupportedViewKind, [&] { o.gpuSurface = {3, 1, 1, 2, 1, true}; }},
      {E::InvalidViewOptions, [&] { o.parentLabel = "nope"; }},
      {E::ViewNotFound, [&] { o.parentLabel = "main"; }},
      {E::DuplicateViewLabel, [&] { o.label = "fresh"; }},
      {E::ViewLimitReached, [&] { ASSERT_EQ(errorOf(h.s().closeView(h.c(), 1, "v0")), E::Success); }},
      {E::Success, [] {}},
  };
  // The options are carried from step to step. A changed order of checks shows up as a wrong
  // answer at the step where the two were swapped.
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(errorOf(h.s().createView(h.c(), o)), steps[i].expected) << "step " << i;
    steps[i].repair();
  }
  // The refused attempts left nothing behind that follows the new view, which is stored with the
  // repaired values.
  EXPECT_EQ(h.p->views.back().label.view(), "fresh");
  EXPECT_EQ(h.p->views.back().parentLabel.view(), "main");
  EXPECT_EQ(h.p->views.back().command.view(), "play");
}

// The two accepted rows show where there is a choice: 1 or 3 in the first place and 1 or 2 in the
// fourth. The refused rows each change a single value of the first accepted row, so the refusal
// can be traced to that value.
TEST(NullPlatformViews, OnlyTheEmulatedSurfaceIsAccepted) {
  struct Case {
    GpuSurfaceOptions options;
    bool accepted;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, true}, true},   {{3, 1, 1, 2, 1, true}, true},   {{0, 1, 1, 1, 1, true}, false},
      {{1, 0, 1, 1, 1, true}, false},  {{1, 1, 0, 1, 1, true}, false},  {{1, 1, 1, 0, 1, true}, false},
      {{1, 1, 1, 3, 1, true}, false},  {{1, 1, 1, 1, 2, true}, false},  {{1, 1, 1, 1, 1, false}, false},
  };
  for (const Case& tc : cases) {
    // A new platform for each row keeps the label free, so a duplicate cannot hide the answer
    // about the options.
    Headless h;
    PlatformViewOptions o{};
    o.windowId = 1;
    o.label = "surface";
    o.kind = ViewKind::gpu_surface;
    o.gpuSurface = tc.options;
    EXPECT_EQ(errorOf(h.s().createView(h.c(), o)), tc.accepted ? E::Success : E::UnsupportedViewKind)
        << int(tc.options.backend) << int(tc.options.pixelFormat) << int(tc.options.presentMode)
        << int(tc.options.alphaMode) << int(tc.options.colorSpace) << tc.options.vsync;
  }
}

TEST(NullPlatformViews, WindowMustBeOpenAndWebViewKindBecomesAWebView) {
  Headless h;
  ASSERT_EQ(h.createWindow(2, "two"), E::Success);
  ASSERT_EQ(h.createView(2, "ok"), E::Success);
  ASSERT_EQ(errorOf(h.s().closeWindow(h.c(), 2)), E::Success);
  // Closing a window removes its views with it, and the closed window takes no new ones.
  EXPECT_TRUE(h.p->views.empty());
  EXPECT_EQ(h.createView(2, "late"), E::WindowNotFound);

  PlatformViewOptions o{};
  o.windowId = 1;
  o.label = "page";
  // A view of this kind is stored in the web view list, not in the list of plain views.
  o.kind = ViewKind::webview;
  o.url = "https://example.org/";
  o.frame = {0, 0, 100, 100};
  ASSERT_EQ(errorOf(h.s().createView(h.c(), o)), E::Success);
  ASSERT_EQ(h.p->webViews.size(), 1u);
  EXPECT_EQ(h.p->webViews[0].url.view(), "https://example.org/");
  // Web views and plain views share their labels within a window, so the name is taken although
  // the two are kept in different lists.
  EXPECT_EQ(h.createView(1, "page"), E::DuplicateViewLabel);
}

// An update is applied field by field, in the order layer, role, text, command, and is not rolled
// back when one of them fails.
TEST(NullPlatformViews, UpdateAppliesInOrderAndKeepsEarlierChanges) {
  Headless h;
  ASSERT_EQ(h.createView(1, "v"), E::Success);
  const std::string longText(1025, 't');
  PlatformViewUpdate u{};
  u.hasLayer = true;
  u.layer = 4;
  u.role = "button";
  u.roleLen = 6;
  // The text goes in as pointer and length, so longText has to stay alive and the length alone
  // decides how much of it is used.
  u.text = longText.data();
  u.textLen = longText.size();
  u.command = "go";
  u.commandLen = 2;
  EXPECT_EQ(errorOf(h.s().updateView(h.c(), 1, "v", u)), E::ViewTextTooLarge);
  const auto& v = h.p->views[0];
  EXPECT_EQ(v.layer, 4);
  EXPECT_EQ(v.role.view(), "button");
  // The command comes after the text that failed, so it was not reached, while layer and role
  // above have already changed.
  EXPECT_TRUE(v.command.empty());

  // The pointer stays as it is; the shorter length now passes the first four characters, which
  // fit.
  u.textLen = 4;
  // A nonzero value here is refused, but only after the command has been stored, as the check
  // below shows.
  u.ninthWord = 1;
  EXPECT_EQ(errorOf(h.s().updateView(h.c(), 1, "v", u)), E::InvalidViewOptions);
  EXPECT_EQ(v.command.view(), "go");
  EXPECT_EQ(errorOf(h.s().updateView(h.c(), 1, "w", PlatformViewUpdate{})), E::ViewNotFound);
}

// In window 1, "b", "c" and "e" hang below "a" as a chain, and "f" hangs below "d". Closing "a"
// must follow the chain to its end, yet leave alone the views of the same names in window 2.
TEST(NullPlatformViews, CloseRemovesDescendantsInTheSameWindowOnly) {
  Headless h;
  ASSERT_EQ(h.createWindow(1, "main"), E::Success);
  ASSERT_EQ(h.createWindow(2, "second"), E::Success);
  struct V {
    uint64_t window;
    const char *label, *parent;
  };
  const V views[] = {{1, "a", ""},  {1, "d", ""},  {1, "b", "a"}, {1, "c", "b"},
                     {1, "e", "c"}, {2, "a", ""},  {2, "b", "a"}, {1, "f", "d"}};
  for (const V& v : views) ASSERT_EQ(h.createView(v.window, v.label, ViewKind::stack, v.parent), E::Success);
  ASSERT_EQ(errorOf(h.s().closeView(h.c(), 1, "a")), E::Success);
  std::vector<std::string> left;
  for (const auto& v : h.p->views) left.push_back(std::to_string(v.windowId) + std::string(v.label.view()));
  // The views that remain keep their creation order, so removal closes the gaps and does not move
  // the last entry into them.
  EXPECT_EQ(left, (std::vector<std::string>{"1d", "2a", "2b", "1f"}));
  EXPECT_EQ(errorOf(h.s().closeView(h.c(), 1, "a")), E::ViewNotFound);
}

TEST(NullPlatformViews, FocusAndCursor) {
  Headless h;
  ASSERT_EQ(h.createView(1, "plain"), E::Success);
  ASSERT_EQ(h.createView(1, "surface", ViewKind::gpu_surface), E::Success);
  // The view is hidden before the focus checks, and focusing it is then refused.
  ASSERT_EQ(errorOf(h.s().setViewVisible(h.c(), 1, "plain", false)), E::Success);
  struct Case {
    uint64_t window;
    const char* label;
    E expected;
  };
  // The label "main" is accepted in window 1 without a view of that name having been created, but
  // an unknown window is refused first, even for "main".
  for (const Case& tc : {Case{1, "main", E::Success}, Case{3, "main", E::WindowNotFound},
                         Case{1, "plain", E::UnsupportedViewFocus}, Case{1, "surface", E::Success},
                         Case{1, "none", E::ViewNotFound}}) {
    EXPECT_EQ(errorOf(h.s().focusView(h.c(), tc.window, tc.label)), tc.expected) << tc.label;
  }
  // Cursors belong to GPU surfaces only. The refused call on the stack view does not count, so the
  // counter ends at 1.
  EXPECT_EQ(errorOf(h.s().setViewCursor(h.c(), 1, "plain", 1)), E::UnsupportedViewKind);
  EXPECT_EQ(errorOf(h.s().setViewCursor(h.c(), 1, "surface", 2)), E::Success);
  EXPECT_EQ(h.p->views[1].cursor, 2);
  EXPECT_EQ(h.p->counters.cursorSets, 1u);
}

// ---------------------------------------------------------------------------
// Clipboard, credentials, timers

TEST(NullPlatformClipboard, ReadBeforeWriteIsUnsupportedAndTypesMustMatch) {
  Headless h;
  // Exactly as long as "hello": the read gives back a view with a length and needs no room for a
  // terminating zero.
  char text[5];
  uint8_t data[8];
  // Before the first write, a read is answered as an unsupported service and not as empty text.
  EXPECT_EQ(errorOf(h.s().readClipboard(h.c(), std::span(text))), E::UnsupportedService);
  EXPECT_EQ(errorOf(h.s().readClipboardData(h.c(), "text/plain", std::span(data))), E::UnsupportedService);

  ASSERT_EQ(errorOf(h.s().writeClipboard(h.c(), "hello")), E::Success);
  const auto read = h.s().readClipboard(h.c(), std::span(text));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "hello");
  // Text that does not fit is refused, not cut short.
  EXPECT_EQ(errorOf(h.s().readClipboard(h.c(), std::span(text).first(4))), E::NoSpaceLeft);

  const uint8_t png[3] = {1, 2, 3};
  // There is one clipboard entry in all. Writing the image replaces the text, so the text read
  // that worked before now fails.
  ASSERT_EQ(errorOf(h.s().writeClipboardData(h.c(), ClipboardData{"image/png", png})), E::Success);
  EXPECT_EQ(errorOf(h.s().readClipboard(h.c(), std::span(text))), E::UnsupportedService);
  EXPECT_EQ(errorOf(h.s().readClipboardData(h.c(), "text/plain", std::span(data))), E::UnsupportedService);
  const auto bytes = h.s().readClipboardData(h.c(), "image/png", std::span(data));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->end()), (std::vector<uint8_t>{1, 2, 3}));
  // One text write and one data write; the reads in between do not count.
  EXPECT_EQ(h.p->counters.clipboardWrites, 2u);
}

// Gives a view of the characters without copying them, so the string must outlive the result. The
// calls here pass literals.
std::span<const uint8_t> secretOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(NullPlatformCredentials, MatchRulesAndPartialStores) {
  Headless h;
  uint8_t buffer[16];
  // The result points into the shared buffer, so a later successful read may overwrite it; use a
  // secret before fetching the next one. The last argument narrows the buffer to test a lack of
  // room.
  const auto get = [&](std::string_view service, std::string_view account, size_t room = sizeof buffer) {
    return h.s().getCredential(h.c(), CredentialKey{service, account}, std::span(buffer, room));
  };
  // Storing an empty secret succeeds, but reading it back answers as if nothing had been stored.
  ASSERT_EQ(errorOf(h.s().setCredential(h.c(), Credential{"svc", "me", {}})), E::Success);
  EXPECT_EQ(errorOf(get("svc", "me")), E::CredentialNotFound);

  ASSERT_EQ(errorOf(h.s().setCredential(h.c(), Credential{"svc", "me", secretOf("s3cret")})), E::Success);
  const auto secret = get("svc", "me");
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(std::string(secret->begin(), secret->end()), "s3cret");
  EXPECT_EQ(errorOf(get("svc", "you")), E::CredentialNotFound);
  EXPECT_EQ(errorOf(get("other", "me")), E::CredentialNotFound);
  // The secret has six bytes and the buffer is narrowed to five.
  EXPECT_EQ(errorOf(get("svc", "me", 5)), E::NoSpaceLeft);

  const std::string longAccount(257, 'x');
  // The service name is stored before the account is found to be too long. The record is left with
  // the new service beside the old account and secret, which the next three checks pin down.
  EXPECT_EQ(errorOf(h.s().setCredential(h.c(), Credential{"svc2", longAccount, secretOf("new")})), E::NoSpaceLeft);
  EXPECT_EQ(h.p->credentialService.view(), "svc2");
  EXPECT_EQ(h.p->credentialAccount.view(), "me");
  EXPECT_EQ(h.p->credentialSecret.view(), "s3cret");
  // The empty secret and "s3cret" are counted, the failed store is not.
  EXPECT_EQ(h.p->counters.credentialsSet, 2u);

  // Deleting matches on the stored names as they now stand, so the old pair is not found and the
  // mixed pair is.
  EXPECT_EQ(errorOf(h.s().deleteCredential(h.c(), CredentialKey{"svc", "me"})), E::CredentialNotFound);
  EXPECT_EQ(errorOf(h.s().deleteCredential(h.c(), CredentialKey{"svc2", "me"})), E::Success);
  EXPECT_EQ(errorOf(get("svc2", "me")), E::CredentialNotFound);
  EXPECT_EQ(h.p->counters.credentialsDeleted, 1u);
}

// Timers are kept in the order their keys were first used, so key 3 is found at index 2.
TEST(NullPlatformTimers, SeventeenthKeyIsUnsupportedWhileReArmingWorks) {
  Headless h;
  for (uint64_t key = 1; key <= 16; ++key) ASSERT_EQ(errorOf(h.s().startTimer(h.c(), key, 1000, false)), E::Success);
  EXPECT_EQ(errorOf(h.s().startTimer(h.c(), 17, 1000, false)), E::UnsupportedService);
  // Cancelling disarms the timer but keeps its place; starting the same key again reuses that
  // place with the new interval and repeat setting, so the list stays at sixteen.
  ASSERT_EQ(errorOf(h.s().cancelTimer(h.c(), 3)), E::Success);
  EXPECT_FALSE(h.p->timers[2].armed);
  ASSERT_EQ(errorOf(h.s().startTimer(h.c(), 3, 99, true)), E::Success);
  const auto& t = h.p->timers[2];
  EXPECT_TRUE(t.armed && t.repeats);
  EXPECT_EQ(t.intervalNs, 99u);
  EXPECT_EQ(h.p->timers.size(), 16u);
  // Sixteen first starts and one restart; the refused key 17 is not counted.
  EXPECT_EQ(h.p->counters.timerStarts, 17u);
  EXPECT_EQ(h.p->counters.timerCancels, 1u);
}

// ---------------------------------------------------------------------------
// GPU surfaces

TEST(NullPlatformGpu, BinaryPacketsFollowTheirSwitches) {
  struct Case {
    std::function<void(Config&)> change;
    const char* label;
    std::vector<uint8_t> packet;
    E expected;
  };
  const auto binaryOn = [](Config& c) { c.binaryGpuPackets = true; };
  // The two packets differ only in their sixth byte: 3 makes this one a patch, and 1 makes the
  // other a full packet.
  const std::vector<uint8_t> patch = {'V', 'G', 'P', 'K', 1, 3, 0, 0};
  const std::vector<uint8_t> full = {'V', 'G', 'P', 'K', 1, 1, 0, 0};
  // Rows with a switch off expect UnsupportedService even though packet and view are good. The
  // first row shows that binary packets are off unless asked for. The others have them on, so that
  // the packet, the kind of view or the label decides the answer.
  const std::vector<Case> cases = {
      {[](Config&) {}, "surface", full, E::UnsupportedService},
      {[](Config& c) { c.gpuSurfaces = false, c.binaryGpuPackets = true; }, "surface", full, E::UnsupportedService},
      {[](Config& c) { c.gpuPackets = false, c.binaryGpuPackets = true; }, "surface", full, E::UnsupportedService},
      {[](Config& c) { c.binaryGpuPackets = true, c.binaryPatchPackets = false; }, "surface", patch,
       E::UnsupportedService},
      {binaryOn, "surface", {}, E::InvalidGpuSurfacePacket},
      {binaryOn, "plain", full, E::InvalidGpuSurfacePacket},
      {binaryOn, "missing", full, E::ViewNotFound},
      {binaryOn, "surface", full, E::Success},
      {binaryOn, "surface", patch, E::Success},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& tc = cases[i];
    Config config{};
    tc.change(config);
    Headless h(config);
    // Surfaces are switched on just long enough to create the view, as one case has them off and
    // would otherwise fail here and not in the present call. The case's own value is put back
    // before presenting.
    h.p->config.gpuSurfaces = true;
    ASSERT_EQ(h.createView(1, "surface", ViewKind::gpu_surface), E::Success);
    ASSERT_EQ(h.createView(1, "plain"), E::Success);
    h.p->config.gpuSurfaces = config.gpuSurfaces;
    GpuSurfacePacketPresent pr{};
    pr.windowId = 1;
    pr.label = tc.label;
    pr.packet = tc.packet;
    EXPECT_EQ(errorOf(h.s().presentGpuSurfacePacketBinary(h.c(), pr)), tc.expected) << "case " << i;
    // The checks below describe a stored packet, which exists only after a successful present.
    if (tc.expected != E::Success) continue;
    const bool isPatch = tc.packet[5] == 3;
    // A packet counts either as a patch or as a full present, never as both.
    EXPECT_EQ(h.p->counters.patchPresents, isPatch ? 1u : 0u);
    EXPECT_EQ(h.p->counters.binaryPacketPresents, isPatch ? 0u : 1u);
    EXPECT_EQ(h.p->lastBinaryPacket.packetLength, tc.packet.size());
    EXPECT_EQ(h.p->lastBinaryPacket.firstBytes[5], tc.packet[5]);
    EXPECT_EQ(h.p->binaryPacket.size(), tc.packet.size());
  }
}

TEST(NullPlatformGpu, FirstPresentShowsADeferredWindow) {
  Headless h;
  ASSERT_EQ(h.createWindow(1, "main"), E::Success);
  ASSERT_EQ(h.createWindow(2, "late", /*defer=*/true), E::Success);
  ASSERT_EQ(h.createView(2, "surface", ViewKind::gpu_surface), E::Success);
  const uint8_t rgba[8] = {9, 8, 7, 6, 0, 0, 0, 0};
  GpuSurfacePixels px{};
  px.windowId = 2;
  px.label = "surface";
  px.width = 2;
  px.height = 1;
  // Two pixels by one need 2 * 1 * 4 = 8 bytes. Four are passed first, and that refused present
  // must not show the window.
  px.rgba = std::span(rgba).first(4);
  EXPECT_EQ(errorOf(h.s().presentGpuSurfacePixels(h.c(), px)), E::InvalidGpuSurfacePixels);
  EXPECT_FALSE(h.p->windows[1].shown);
  px.rgba = rgba;
  ASSERT_EQ(errorOf(h.s().presentGpuSurfacePixels(h.c(), px)), E::Success);
  // The first accepted present does what showWindow would: the window appears, takes the focus
  // from window 1 and gets the next show order.
  EXPECT_TRUE(h.p->windows[1].shown && h.p->windows[1].focused);
  EXPECT_FALSE(h.p->windows[0].focused);
  EXPECT_EQ(h.p->windows[1].showOrder, 2u);
  EXPECT_EQ(h.p->lastPixels.firstPixel[0], 9);
  EXPECT_EQ(h.p->lastPixels.firstPixel[3], 6);
  EXPECT_EQ(h.p->counters.pixelPresents, 1u);
}

TEST(NullPlatformGpu, ImagesHoldSixteenAndRemovalFillsTheGap) {
  Headless h;
  const uint8_t rgba[4] = {1, 2, 3, 4};
  for (uint64_t id = 1; id <= 16; ++id) {
    ASSERT_EQ(errorOf(h.s().uploadGpuSurfaceImage(h.c(), GpuSurfaceImage{id, 1, 1, rgba})), E::Success);
  }
  EXPECT_EQ(errorOf(h.s().uploadGpuSurfaceImage(h.c(), GpuSurfaceImage{17, 1, 1, rgba})), E::InvalidGpuSurfaceImage);
  // Uploading a known id again needs no new place, so it works with a full list.
  EXPECT_EQ(errorOf(h.s().uploadGpuSurfaceImage(h.c(), GpuSurfaceImage{5, 1, 1, rgba})), E::Success);
  // The size doubles to 2 by 1 while the data stays at four bytes, half of what is needed.
  EXPECT_EQ(errorOf(h.s().uploadGpuSurfaceImage(h.c(), GpuSurfaceImage{5, 2, 1, rgba})), E::InvalidGpuSurfaceImage);
  ASSERT_EQ(errorOf(h.s().removeGpuSurfaceImage(h.c(), 2)), E::Success);
  EXPECT_EQ(h.p->images.size(), 15u);
  // Image 2 stood at index 1. Removal moves the last image, 16, into its place, so the list order
  // must not be relied on after a removal.
  EXPECT_EQ(h.p->images[1].imageId, 16u);
  // Sixteen first uploads and the one accepted repeat; the two refused uploads are not counted.
  EXPECT_EQ(h.p->counters.imageUploads, 17u);
}

// ---------------------------------------------------------------------------
// Media

TEST(NullPlatformMedia, FixturesAndDefaults) {
  Config config{};
  // The fixture is pushed empty and filled in place afterwards, so the push must succeed before
  // index 0 is used.
  ASSERT_TRUE(config.audioFixtures.push({}));
  set(config.audioFixtures[0].pathSuffix, "song.mp3");
  config.audioFixtures[0].durationMs = 3000;
  ASSERT_TRUE(config.videoFixtures.push({}));
  set(config.videoFixtures[0].pathSuffix, "clip.mp4");
  config.videoFixtures[0].durationMs = 4000;
  config.videoFixtures[0].width = 1920;
  config.videoFixtures[0].height = 1080;
  Headless h(config);
  const auto& s = h.s();
  const auto& a = h.p->audio;
  const auto& v = h.p->video;

  EXPECT_EQ(errorOf(s.audioPlay(h.c())), E::InvalidAudioOptions);
  // No fixture suffix matches this path, so the load still succeeds and takes the default length
  // of 120000 ms.
  ASSERT_EQ(errorOf(s.audioLoad(h.c(), "/music/other.mp3")), E::Success);
  EXPECT_EQ(a.durationMs, 120000u);
  ASSERT_EQ(errorOf(s.audioLoad(h.c(), "/music/song.mp3")), E::Success);
  EXPECT_EQ(a.durationMs, 3000u);
  // A seek beyond the end is not an error: 9000 is cut to the fixture's 3000 ms.
  ASSERT_EQ(errorOf(s.audioSeek(h.c(), 9000)), E::Success);
  EXPECT_EQ(a.positionMs, 3000u);
  EXPECT_EQ(errorOf(s.audioLoad(h.c(), std::string(1025, 'p'))), E::AudioPathTooLarge);

  // The result says whether the source is new: loading the same address a second time succeeds but
  // answers false.
  const auto first = s.audioLoadUrl(h.c(), "https://example.org/a.mp3", "", 0);
  const auto again = s.audioLoadUrl(h.c(), "https://example.org/a.mp3", "", 0);
  ASSERT_TRUE(first.has_value() && again.has_value());
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*again);

  const MediaSurfaceBinding binding{};
  EXPECT_EQ(errorOf(s.videoSeek(h.c(), 1)), E::InvalidVideoOptions);
  // Without a matching fixture, a video gets 60000 ms and 640 by 360; the token passed in is kept
  // with it.
  ASSERT_EQ(errorOf(s.videoLoad(h.c(), "/movies/other.mov", 7, binding)), E::Success);
  EXPECT_EQ(v.durationMs, 60000u);
  EXPECT_EQ(v.width, 640u);
  EXPECT_EQ(v.height, 360u);
  EXPECT_EQ(v.token, 7u);
  // Fixtures are matched by the end of the address as well as of a local path, so "clip.mp4"
  // brings its length and size.
  ASSERT_EQ(errorOf(s.videoLoadUrl(h.c(), "https://example.org/clip.mp4", 8, binding)), E::Success);
  EXPECT_EQ(v.durationMs, 4000u);
  EXPECT_EQ(v.width, 1920u);
  EXPECT_EQ(v.height, 1080u);

  // Read at load time, so flipping these on the live record makes a path that worked before answer
  // as not found.
  h.p->config.localAudioFiles = h.p->config.localVideoFiles = false;
  EXPECT_EQ(errorOf(s.audioLoad(h.c(), "/music/song.mp3")), E::AudioSourceNotFound);
  const uint64_t videoCalls = h.p->counters.videoCalls;
  EXPECT_EQ(errorOf(s.videoLoad(h.c(), "/movies/clip.mp4", 9, binding)), E::VideoSourceNotFound);
  // A failed load also drops the video that was loaded before, and the attempt is still counted as
  // a video call.
  EXPECT_FALSE(v.loaded);
  EXPECT_EQ(h.p->counters.videoCalls, videoCalls + 1);
}

// ---------------------------------------------------------------------------
// Cross-thread services and destruction

TEST(NullPlatformThreads, FrameRequestsAndWakesCountFromAnyThread) {
  // The platform must outlive the threads, as they use it by reference; joining them below
  // guarantees that.
  Headless h;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        (void)h.s().requestFrame(h.c());
        (void)h.s().wake(h.c());
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with 1000 calls each. The total is exact only if no increment is lost between
  // threads, so these counters have to stay atomic.
  EXPECT_EQ(h.p->counters.frameRequests.load(), 4000u);
  EXPECT_EQ(h.p->counters.wakes.load(), 4000u);
}

TEST(NullPlatformDestroy, AnAbandonedChannelWakeLeaksTheRecordAndSaysSo) {
  // Created by hand and not through Headless, whose destructor would call destroy a second time
  // after the call under test.
  NullPlatform* p = NullPlatform::create(Config{});
  ASSERT_NE(p, nullptr);
  const Platform api = p->platform();
  // The first note answers false and the second true, so the result tells whether an abandoned
  // wake had been noted before.
  EXPECT_FALSE(api.services.noteChannelWakeAbandoned(api.services.context));
  EXPECT_TRUE(api.services.noteChannelWakeAbandoned(api.services.context));

  // Capturing must start before destroy, which writes its message while it runs. Reading the
  // captured text ends the capture and lets a second one start further down.
  testing::internal::CaptureStderr();
  NullPlatform::destroy(p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "null platform teardown: an abandoned channel wake call may still enter this host; skipping destruction "
            "and leaking it, process-lived, so the stale call stays safe\n");
  // Still mapped: a late caller can enter it safely.
  EXPECT_FALSE(p->destroyed);
  // The table copied before destroy still leads to the living record, and the wake is counted as
  // usual.
  EXPECT_EQ(errorOf(api.services.wake(api.services.context)), E::Success);
  EXPECT_EQ(p->counters.wakes.load(), 1u);

  // The counterpart: a record without an abandoned wake is destroyed without a message. Unlike p,
  // it must not be touched after this.
  NullPlatform* q = NullPlatform::create(Config{});
  ASSERT_NE(q, nullptr);
  testing::internal::CaptureStderr();
  NullPlatform::destroy(q);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
