// The video the views declare, on the headless platform: the main view's
// declaration plays before any window's, a window keeps its video while it
// declares one, a new source loads through the effects into the declared
// surface, loop and muted go to the platform at once, a refused source warns
// once, a vanished declaration stops the video, and the video control pauses,
// plays and restarts a finished video. The media state reaches the runtime's
// mirror and the automation snapshot's video line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/harness.hpp"
#include "vorlin/automation/snapshot.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/media_surface.hpp"

namespace vorlin::test::ui_app_declared_video_test {

using namespace ui_app_harness;
using platform::types::ViewKind;
using VideoCopy = ua::VideoDeclarationCopy;

// The prefix of the expected warning lines. refusedLine puts the rest behind it.
constexpr std::string_view kW = "warning(omber_ui_app): ";
// The same ids appear in the built widgets, in the declaration and in the simulated input. They
// must agree, or a press would not reach the video.
constexpr uint64_t kPlayControl = 40;
constexpr uint64_t kScrubber = 41;

// What the main view declares on its next build.
struct MainVideo {
  bool present = false;
  std::string source;
  bool autoplay = false, loop = false, muted = false;
};
// Global because the view is a plain function without a context of its own. A change takes effect
// at the next build, so tests set it and then rebuild.
MainVideo g_main;
std::vector<std::string> g_calls;  // the platform's video services, in order
// The platform's own slots, which the logging functions below forward to after recording the call.
platform::types::PlatformServices g_original{};
bool g_playRefused = false;

// Records before forwarding, so a load that the platform refuses would appear in the log too.
Status logLoad(void* c, platform::types::Text path, uint64_t token,
               const platform::types::MediaSurfaceBinding& b) noexcept {
  g_calls.push_back("load-path " + std::string(path));
  return g_original.videoLoad(c, path, token, b);
}
Status logLoadUrl(void* c, platform::types::Text url, uint64_t token,
                  const platform::types::MediaSurfaceBinding& b) noexcept {
  g_calls.push_back("load-url " + std::string(url));
  return g_original.videoLoadUrl(c, url, token, b);
}
// The refusal comes after the log entry, so a refused play still counts as a call that reached the
// platform.
Status logPlay(void* c) noexcept {
  g_calls.push_back("play");
  if (g_playRefused) return fail(ErrorName::InvalidVideoOptions);
  return g_original.videoPlay(c);
}
Status logPause(void* c) noexcept {
  g_calls.push_back("pause");
  return g_original.videoPause(c);
}
Status logStop(void* c) noexcept {
  g_calls.push_back("stop");
  return g_original.videoStop(c);
}
Status logLoop(void* c, bool on) noexcept {
  g_calls.push_back(std::string("loop ") + (on ? "1" : "0"));
  return g_original.videoSetLoop(c, on);
}
Status logMuted(void* c, bool on) noexcept {
  g_calls.push_back(std::string("muted ") + (on ? "1" : "0"));
  return g_original.videoSetMuted(c, on);
}

// Builds the text, the play button and the slider, and declares the video between filling them and
// returning the column. An empty span from the builder means that it had no room.
Status videoView(Widget& out, ui::Ui& builder, const CounterModel& m) {
  std::span<Widget> kids = builder.widgets(3);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  kids[0].kind = WidgetKind::text;
  kids[0].id = 10;
  kids[0].text = builder.text("video " + std::to_string(m.count));
  kids[1].kind = WidgetKind::button;
  kids[1].id = kPlayControl;
  kids[1].text = builder.text("play");
  kids[2].kind = WidgetKind::slider;
  kids[2].id = kScrubber;
  // Making no declaration at all is how a test lets the video vanish.
  if (g_main.present) {
    ui::VideoDeclaration d;
    d.present = true;
    d.source = builder.text(g_main.source);
    d.autoplay = g_main.autoplay;
    d.loop = g_main.loop;
    d.muted = g_main.muted;
    d.playControlId = kPlayControl;
    d.scrubberId = kScrubber;
    builder.declareVideo(d);
  }
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = kids;
  return {};
}

// Builds the copy that a window's slot takes. Autoplay is on by default, so a load from it is
// followed by "play" in the log.
VideoCopy slotVideo(std::string_view source, bool loop = false, bool muted = false, bool autoplay = true) {
  VideoCopy c;
  c.present = true;
  c.source.assignTruncated(source);
  c.autoplay = autoplay;
  c.loop = loop;
  c.muted = muted;
  return c;
}

// Reads each slot's flag under that slot's own lock and releases it before deciding, so the early
// return leaves no lock held.
bool anyMediaSlotBound() {
  for (auto& slot : runtime::media_surface::media_surface_slots) {
    slot.frameLock.lock();
    const bool bound = slot.bound;
    slot.frameLock.unlock();
    if (bound) return true;
  }
  return false;
}

struct DeclaredVideo : ::testing::Test {
  std::unique_ptr<windows_harness::Headless> h;
  App* app = nullptr;

  void SetUp() override {
    // The media slots are shared by the process, so one left bound by an earlier test would spoil
    // this one.
    ASSERT_FALSE(anyMediaSlotBound());
    g_main = {};
    g_calls.clear();
    g_playRefused = false;
    windows_harness::NullPlatform::Config config;
    config.localVideoFiles = true;
    h = std::make_unique<windows_harness::Headless>(config);
    h->reserveMain();
    ASSERT_TRUE(h->view(1, "console", ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    auto& s = h->services();
    // The copy has to be taken before the slots are replaced. Taken later, it would hold the
    // logging functions, and these would call themselves without end.
    g_original = s;
    s.videoLoad = &logLoad;
    s.videoLoadUrl = &logLoadUrl;
    s.videoPlay = &logPlay;
    s.videoPause = &logPause;
    s.videoStop = &logStop;
    s.videoSetLoop = &logLoop;
    s.videoSetMuted = &logMuted;
    App::Options o = counterOptions();
    o.boot = nullptr;
    o.chromeInsetsFn = nullptr;
    o.view = &videoView;
    app = App::create(o);
    ASSERT_NE(app, nullptr);
    // g_main was reset above, so the app starts without a declared video and each test begins from
    // there.
    ASSERT_TRUE(frame());
  }
  void TearDown() override {
    // The app goes first, while the platform it plays on still exists. After both are gone no
    // media slot may remain bound.
    App::destroy(app);
    h.reset();
    EXPECT_FALSE(anyMediaSlotBound());
  }

  // Hands the event straight to the app's handler, with the harness's runtime, instead of going
  // through the platform's event loop.
  Status send(const runtime::RuntimeEvent& e) { return App::eventFn(app, h->rt, &e); }
  Status frame() {
    runtime::RuntimeEvent e;
    e.kind = runtime::RuntimeEventKind::gpu_surface_frame;
    e.gpuFrame.windowId = 1;
    e.gpuFrame.label = "console";
    e.gpuFrame.width = 320;
    e.gpuFrame.height = 240;
    e.gpuFrame.scale = 2;
    return send(e);
  }
  // Uses a command to make the app build its views again, which is when a changed g_main is picked
  // up.
  Status rebuild() {
    runtime::RuntimeEvent e;
    e.kind = runtime::RuntimeEventKind::command;
    e.command.name = "app.increment";
    return send(e);
  }
  // Calls and warnings of one step.
  template <class Step>
  std::pair<std::vector<std::string>, std::string> run(Step step) {
    // Cleared here, so that the result holds this step's calls alone. The capture likewise covers
    // only what the step writes to stderr.
    g_calls.clear();
    ::testing::internal::CaptureStderr();
    step();
    std::string warnings = ::testing::internal::GetCapturedStderr();
    return {g_calls, warnings};
  }
  // Returns the platform calls of one rebuild and drops the warnings. An empty list means that
  // nothing reached the platform.
  std::vector<std::string> rebuildCalls() {
    return run([&] { EXPECT_TRUE(rebuild()); }).first;
  }
  // Recording a window's declaration and acting on it are two separate steps. A null declaration
  // withdraws the window's video.
  void slot(uint64_t key, const VideoCopy* d) {
    app->captureSlotVideoDeclaration(key, d);
    app->applyVideoDeclaration(*h->rt);
  }
  const fx::VideoState& video() const { return app->effects.core().videoRecord.state; }
  // Takes the token from the platform's current player, so the event belongs to the load that is
  // running at that moment.
  runtime::RuntimeEvent videoEvent(platform::types::MediaEventKind kind, uint64_t positionMs) const {
    runtime::RuntimeEvent e;
    e.kind = runtime::RuntimeEventKind::video;
    e.video.token = h->np->video.token;
    e.video.mediaKind = kind;
    e.video.positionMs = positionMs;
    e.video.durationMs = h->np->video.durationMs;
    e.video.width = h->np->video.width;
    e.video.height = h->np->video.height;
    e.video.playing = h->np->video.playing;
    return e;
  }
};

// The complete line with its line break. Comparing for equality also shows that nothing else was
// written in that step.
std::string refusedLine(std::string_view source) {
  return std::string(kW) + "declared " + std::string(source) +
         " was refused by the video loader (empty or over-long source, or a non-http(s) URL): the declaration is "
         "ignored and the current playback, if any, keeps running\n";
}

TEST(DeclaredVideoSource, UrlsAreTheHttpSchemesInAnyCase) {
  const struct {
    std::string_view source;
    bool url;
  } cases[] = {
      {"http://a", true},
      {"https://a/b.mp4", true},
      {"HTTPS://media.example/v.mp4", true},
      {"hTtP://", true},
      {"https://", true},
      {"http:/", false},
      {"https:/x", false},
      {"httpx://a", false},
      {"ftp://host/v.mp4", false},
      {"clips/intro.mp4", false},
      {"", false},
      {" http://a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ua::videoSrcIsUrl(c.source), c.url) << c.source;
}

TEST(DeclaredVideoSource, LoadKeysAreTheSeededHashWithBitZeroSet) {
  for (std::string_view s : {"clips/intro.mp4", "https://a/b.mp4", "x"}) {
    // Setting bit zero means that a key can never be 0, whatever the hash gives. Two hashes that
    // differ in that bit alone would share a key.
    EXPECT_EQ(ua::declaredVideoKey(s), wyhash(s, 1986618469) | 1u);
    EXPECT_EQ(ua::declaredVideoKey(s) & 1u, 1u);
  }
  EXPECT_NE(ua::declaredVideoKey("a"), ua::declaredVideoKey("b"));
  // The same number appears in decimal, 411670004723551, in the snapshot's video line.
  EXPECT_EQ(ua::kDeclaredVideoSurfaceId, 0x1766964656F5F);
}

TEST_F(DeclaredVideo, TheMainViewsDeclarationLoadsIntoTheDeclaredSurface) {
  g_main = {true, "clips/intro.mp4", true, false, false};
  // Read before the rebuild, because the checks below count builds from here.
  const uint64_t rebuilds = app->state.rebuilds;
  EXPECT_EQ(rebuildCalls(), (std::vector<std::string>{"load-path clips/intro.mp4", "play"}));
  // The load moved the video state: the views were built once more.
  EXPECT_EQ(app->state.rebuilds, rebuilds + 2);
  ASSERT_TRUE(video().active);
  EXPECT_EQ(video().key, ua::declaredVideoKey("clips/intro.mp4"));
  EXPECT_EQ(video().surfaceId, ua::kDeclaredVideoSurfaceId);
  // The declaration remembers the token of the load it started. This ties the running video to the
  // declaration.
  EXPECT_EQ(app->videoDeclarations.declared.generation, video().loadToken);
  EXPECT_EQ(h->rt->mediaMirror.videoKey, video().key);
  // In these tests the mirror holds 2 while the video plays, 1 while it is paused and 0 when there
  // is none.
  EXPECT_EQ(h->rt->mediaMirror.videoState, 2);

  // The same declaration again: nothing reaches the platform.
  EXPECT_TRUE(rebuildCalls().empty());
  // Only autoplay changed: nothing happens until the source changes.
  g_main.autoplay = false;
  EXPECT_TRUE(rebuildCalls().empty());
  // Only muted, then only loop: one call each, no reload.
  g_main.muted = true;
  // Autoplay was switched off before this, yet the running video gets no pause: the changed flag
  // alone is sent.
  EXPECT_EQ(rebuildCalls(), std::vector<std::string>{"muted 1"});
  EXPECT_TRUE(h->rt->mediaMirror.videoMuted);
  g_main.loop = true;
  EXPECT_EQ(rebuildCalls(), std::vector<std::string>{"loop 1"});
  EXPECT_TRUE(video().loop);
  EXPECT_EQ(video().key, ua::declaredVideoKey("clips/intro.mp4"));

  // A new source replaces the load; a vanished declaration stops it.
  g_main.source = "HTTPS://media.example/v.mp4";
  // The old video is stopped before the new load. Loop and muted are sent again because they were
  // switched on above, and "play" is missing because autoplay is now off.
  EXPECT_EQ(rebuildCalls(),
            (std::vector<std::string>{"stop", "load-url HTTPS://media.example/v.mp4", "loop 1", "muted 1"}));
  EXPECT_TRUE(video().fromUrl);
  g_main.source = "ftp://host/v.mp4";
  // A scheme other than http or https is not a URL here, so the source goes to the path loader
  // unchanged.
  EXPECT_EQ(rebuildCalls(), (std::vector<std::string>{"stop", "load-path ftp://host/v.mp4", "loop 1", "muted 1"}));
  g_main.present = false;
  EXPECT_EQ(rebuildCalls(), std::vector<std::string>{"stop"});
  EXPECT_FALSE(video().active);
  // The record is cleared as well, so the next rebuild has nothing to stop and makes no second
  // "stop" call.
  EXPECT_FALSE(app->videoDeclarations.declared.active);
  EXPECT_EQ(h->rt->mediaMirror.videoState, 0);
  EXPECT_TRUE(rebuildCalls().empty());
}

TEST_F(DeclaredVideo, ARefusedSourceWarnsOnceUntilItChanges) {
  g_main = {true, "clips/intro.mp4", true, false, false};
  (void)rebuildCalls();
  // Kept to show that a refused source leaves the running load untouched.
  const uint64_t playing = video().loadToken;
  // Both sources begin with an accepted scheme, so they are refused for what follows it: a space
  // in the host here, an unclosed bracket in the next one.
  const std::string bad = "http://exa mple/v.mp4";
  const std::string bad2 = "https://[broken/v.mp4";
  const struct {
    std::string source;
    std::vector<std::string> calls;
    std::string warnings;
  } steps[] = {
      {bad, {}, refusedLine(bad)},
      {bad, {}, ""},
      {bad, {}, ""},
      {bad2, {}, refusedLine(bad2)},
      {"clips/other.mp4", {"stop", "load-path clips/other.mp4", "play"}, ""},
      {bad2, {}, refusedLine(bad2)},
  };
  // The order of the steps matters. The second bad source is warned about in step 3 and again in
  // step 5, because an accepted source came in between.
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    g_main.source = steps[i].source;
    const auto [calls, warnings] = run([&] { EXPECT_TRUE(rebuild()); });
    EXPECT_EQ(calls, steps[i].calls);
    EXPECT_EQ(warnings, steps[i].warnings);
    // Steps 0 to 3 are refused while the first video plays. Step 4 loads another one, so the token
    // changes from there on.
    if (i < 4) {
      EXPECT_EQ(video().loadToken, playing) << "the current playback keeps running";
    }
  }
  // A source over 1024 bytes never reaches the loader and says nothing.
  g_main.source = std::string(1025, 'a');
  const auto [calls, warnings] = run([&] { EXPECT_TRUE(rebuild()); });
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(warnings, "");
}

TEST_F(DeclaredVideo, TheMainViewPlaysBeforeWindowsAndTheOwnerKeepsItsVideo) {
  const VideoCopy a = slotVideo("clips/a.mp4");
  const VideoCopy b = slotVideo("clips/b.mp4");
  g_main = {true, "clips/main.mp4", true, false, false};
  (void)rebuildCalls();
  // The window's declaration is recorded although it may not play yet. That record is what takes
  // over once the main view stops declaring.
  auto calls = run([&] { slot(7, &a); }).first;
  EXPECT_TRUE(calls.empty()) << "the main view's video plays";
  EXPECT_EQ(video().key, ua::declaredVideoKey("clips/main.mp4"));

  // The main view stops declaring: the window's video takes over.
  g_main.present = false;
  // The switch happens inside one rebuild: the main view's video stops and window 7's loads,
  // without a new declaration from the window.
  EXPECT_EQ(rebuildCalls(), (std::vector<std::string>{"stop", "load-path clips/a.mp4", "play"}));
  EXPECT_EQ(app->videoDeclarations.ownerKey, 7u);

  // Another window declares and re-renders: the owner keeps playing.
  calls = run([&] {
            slot(9, &b);
            slot(9, &b);
            slot(7, &a);
          }).first;
  // Neither a second window nor a repeated declaration from the owner may restart or replace what
  // is playing.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(video().key, ua::declaredVideoKey("clips/a.mp4"));

  // The owning window closes: the next window's video loads.
  calls = run([&] { slot(7, nullptr); }).first;
  // Window 9 declared its video while 7 was the owner, and the kept record is loaded now.
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "load-path clips/b.mp4", "play"}));
  EXPECT_EQ(app->videoDeclarations.ownerKey, 9u);
  // The last one closes: the video stops and nothing stays bound.
  calls = run([&] { slot(9, nullptr); }).first;
  EXPECT_EQ(calls, std::vector<std::string>{"stop"});
  // With no window left to own a video the key goes back to 0.
  EXPECT_EQ(app->videoDeclarations.ownerKey, 0u);
  EXPECT_FALSE(video().active);
  EXPECT_FALSE(anyMediaSlotBound());
}

TEST_F(DeclaredVideo, TheSlotTableHoldsFourWindowsAndIgnoresUnusableSources) {
  auto& table = app->videoDeclarations;
  // Five windows compete for four records. Only the capture step runs in this test, so the table
  // is checked without loading anything.
  for (uint64_t key = 1; key <= 5; ++key) {
    const VideoCopy d = slotVideo("clips/" + std::to_string(key) + ".mp4");
    app->captureSlotVideoDeclaration(key, &d);
  }
  // Records are handed out in the order of the first declaration: window 1 at index 0, window 4 at
  // index 3.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(table.slots[i].windowKey, i + 1);
  // The fifth window's declaration was dropped; a window re-declaring keeps
  // its record, and unusable sources change nothing.
  VideoCopy empty = slotVideo("");
  app->captureSlotVideoDeclaration(2, &empty);
  // An empty source does not erase the earlier one.
  EXPECT_EQ(table.slots[1].source.view(), "clips/2.mp4");
  const VideoCopy muted = slotVideo("clips/2b.mp4", false, true);
  // The same window key finds its existing record, so the new source and flags overwrite index 1
  // instead of taking another record.
  app->captureSlotVideoDeclaration(2, &muted);
  EXPECT_EQ(table.slots[1].source.view(), "clips/2b.mp4");
  EXPECT_TRUE(table.slots[1].muted);
  app->captureSlotVideoDeclaration(3, nullptr);
  // Withdrawing marks the record as free, and window 5, turned away before, gets index 2 below.
  EXPECT_FALSE(table.slots[2].present);
  const VideoCopy five = slotVideo("clips/5.mp4");
  app->captureSlotVideoDeclaration(5, &five);
  EXPECT_EQ(table.slots[2].windowKey, 5u);
}

TEST_F(DeclaredVideo, TheControlPausesPlaysAndRestartsAFinishedVideo) {
  g_main = {true, "clips/intro.mp4", true, false, true};
  (void)rebuildCalls();
  ASSERT_TRUE(video().playing);
  // Simulates one click on a widget of the main view and returns the platform calls it led to.
  auto press = [&](uint64_t widget) {
    runtime::RuntimeEvent e;
    e.kind = runtime::RuntimeEventKind::canvas_widget_pointer;
    e.canvas.windowId = 1;
    e.canvas.label = "console";
    e.pointer.phase = 3;
    e.pointer.clickCount = 1;
    e.pointer.pressedWidgetId = widget;
    e.pointer.hasPressed = true;
    return run([&] { EXPECT_TRUE(send(e)); }).first;
  };
  // Read before the press, because the press itself has to cause a new build.
  const uint64_t rebuilds = app->state.rebuilds;
  EXPECT_EQ(press(kPlayControl), std::vector<std::string>{"pause"});
  EXPECT_FALSE(video().playing);
  EXPECT_GT(app->state.rebuilds, rebuilds) << "the control shows the new state";
  EXPECT_EQ(h->rt->mediaMirror.videoState, 1);
  EXPECT_EQ(press(kPlayControl), std::vector<std::string>{"play"});
  EXPECT_TRUE(video().playing);

  // It ends; a press loads it again with autoplay, under the same key, and
  // the loop stays in charge of the new load.
  ASSERT_TRUE(send(videoEvent(platform::types::MediaEventKind::completed, 0)));
  // The completed state makes the next press load the video again. A plain play, as after a pause,
  // would not be enough.
  ASSERT_TRUE(video().completed);
  const uint64_t before = video().loadToken;
  // The restart goes through the same steps as a new source: stop, load, flags, play. Muted is
  // sent before play, and loop is left out because it is off.
  EXPECT_EQ(press(kPlayControl), (std::vector<std::string>{"stop", "load-path clips/intro.mp4", "muted 1", "play"}));
  EXPECT_TRUE(video().playing);
  EXPECT_GT(video().loadToken, before);
  // The declaration must take over the new token. The rebuild below then finds its own load
  // running and makes no further call.
  EXPECT_EQ(app->videoDeclarations.declared.generation, video().loadToken);
  EXPECT_TRUE(rebuildCalls().empty()) << "the restarted load is still the declared one";

  // The scrubber seeks into the known duration.
  ASSERT_TRUE(send(videoEvent(platform::types::MediaEventKind::loaded, 0)));
  runtime::RuntimeEvent change;
  change.kind = runtime::RuntimeEventKind::canvas_widget_change;
  change.canvas.windowId = 1;
  change.canvas.label = "console";
  change.canvas.widgetId = kScrubber;
  change.canvas.value = 0.5f;
  ASSERT_TRUE(send(change));
  // The slider's value is a fraction of the duration, so 0.5 lands on half of it, rounded down for
  // an odd number of milliseconds.
  EXPECT_EQ(video().positionMs, video().durationMs / 2);
  change.canvas.value = std::nanf("");
  ASSERT_TRUE(send(change));
  // NaN has no integer value to convert to, so the seek goes to the start.
  EXPECT_EQ(video().positionMs, 0u);

  // A refused play fails the video channel.
  EXPECT_EQ(press(kPlayControl), std::vector<std::string>{"pause"});
  // The video was paused just before, so the next press asks for play and runs into the refusal.
  g_playRefused = true;
  const auto calls = press(kPlayControl);
  // The test checks the first call alone. What the failure does afterwards is checked through the
  // state and the media slots.
  EXPECT_EQ(calls.front(), "play");
  EXPECT_FALSE(video().active);
  EXPECT_FALSE(anyMediaSlotBound());
}

TEST_F(DeclaredVideo, KeysOnTheFocusedControlsToggleAndSeek) {
  g_main = {true, "clips/intro.mp4", true, false, false};
  (void)rebuildCalls();
  ASSERT_TRUE(send(videoEvent(platform::types::MediaEventKind::loaded, 0)));
  // With a duration of 0 the end and the start would be the same position, and the seeks below
  // would prove nothing.
  ASSERT_GT(video().durationMs, 0u);
  // Sends a key with the given widget in focus. The widget id selects the control, so the same
  // helper serves the button and the scrubber.
  auto key = [&](uint64_t focused, std::string_view name) {
    runtime::RuntimeEvent e;
    e.kind = runtime::RuntimeEventKind::canvas_widget_keyboard;
    e.keyboard.windowId = 1;
    e.keyboard.label = "console";
    e.keyboard.widgetId = focused;
    e.keyboard.hasWidgetId = true;
    e.keyboard.key = name;
    return run([&] { EXPECT_TRUE(send(e)); }).first;
  };
  // Space and enter both act as a toggle: the first pauses the playing video, the second starts it
  // again.
  EXPECT_EQ(key(kPlayControl, "space"), std::vector<std::string>{"pause"});
  EXPECT_FALSE(video().playing);
  EXPECT_EQ(key(kPlayControl, "enter"), std::vector<std::string>{"play"});
  EXPECT_TRUE(video().playing);
  // The scrubber's last step is the end of the video.
  (void)key(kScrubber, "end");
  EXPECT_EQ(video().positionMs, video().durationMs);
  (void)key(kScrubber, "home");
  EXPECT_EQ(video().positionMs, 0u);
}

TEST_F(DeclaredVideo, TheSnapshotReportsTheVideoAndAudioTheMirrorHolds) {
  g_main = {true, "clips/intro.mp4", true, false, true};
  (void)rebuildCalls();
  ASSERT_TRUE(send(videoEvent(platform::types::MediaEventKind::position, 1500)));
  // Returns a string copy, because the static buffer is written over by the next snapshot. The
  // buffer is static to keep 64 KiB off the stack.
  auto writeSnapshot = [&] {
    const auto snapshot = runtime::flow::automationSnapshot(*h->rt, "session");
    static char buffer[65536];
    automation::snapshot::TextSink sink(buffer);
    EXPECT_TRUE(automation::snapshot::writeText(snapshot, sink));
    return std::string(sink.buffered());
  };
  std::string text = writeSnapshot();
  // The position comes from the event above, the duration and size from the platform's player.
  // "local" matches the path source, and the last two flags match g_main.
  const std::string videoLine = "video key=" + std::to_string(ua::declaredVideoKey("clips/intro.mp4")) +
                                " surface=411670004723551 state=playing source=local position_ms=1500 duration_ms=" +
                                std::to_string(h->np->video.durationMs) +
                                " dimensions=" + std::to_string(h->np->video.width) + "x" +
                                std::to_string(h->np->video.height) + " loop=false muted=true\n";
  EXPECT_NE(text.find(videoLine), std::string::npos) << text;
  EXPECT_EQ(text.find("audio key="), std::string::npos) << "the effects keep no audio player";

  // The audio line follows the mirror's player as it is.
  auto& m = h->rt->mediaMirror;
  // The audio fields are written into the mirror by hand, since the effects hold no player that
  // would fill them.
  m.audioPresent = true;
  m.audioKey = 7;
  m.audioBuffering = true;
  m.audioSourceKind = 1;
  m.audioPositionMs = 20;
  m.audioDurationMs = 90;
  text = writeSnapshot();
  // While no spectrum event has been counted the line ends after the counter, without any bands.
  EXPECT_NE(text.find("audio key=7 state=buffering source=cache position_ms=20 duration_ms=90 spectrum_events=0\n"),
            std::string::npos)
      << text;
  m.audioSpectrumCount = 2;
  // Source kind 1 was printed as "cache" above. The value 9 is printed as "stream".
  m.audioSourceKind = 9;
  m.audioBuffering = false;
  m.audioPlaying = true;
  // The values run from 0 to 248 in steps of 8, so they fit a byte and differ from one another,
  // which would expose swapped bands.
  for (size_t i = 0; i < 32; ++i) m.audioSpectrumBands[i] = static_cast<uint8_t>(i * 8);
  text = writeSnapshot();
  std::string bands;
  for (size_t i = 0; i < 32; ++i) {
    char hex[3];
    // Two digits with a leading zero for each band: band 1 gives "08", band 3 gives "18". The 32
    // bands make 64 characters, and hex has room for the closing NUL.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(i * 8));
    bands += hex;
  }
  const std::string audioLine =
      "audio key=7 state=playing source=stream position_ms=20 duration_ms=90 "
      "spectrum_events=2 spectrum_bands=" +
      bands + "\n";
  // The position is kept to compare it with the video line's below.
  const size_t audioAt = text.find(audioLine);
  EXPECT_NE(audioAt, std::string::npos) << text;
  EXPECT_LT(audioAt, text.find("video key=")) << "audio comes before video";
  // The next publish writes the effects' state again: no audio player.
  app->publishAudioState(*h->rt);
  // Publishing overwrites the fields set by hand, so the audio line disappears from the snapshot
  // again.
  EXPECT_FALSE(m.audioPresent);
  EXPECT_EQ(writeSnapshot().find("audio key="), std::string::npos);
}

}  // namespace vorlin::test::ui_app_declared_video_test
