// The application loop on the headless platform: the first frame's order,
// messages before and after it, effect results in staging order with one
// rebuild per drain, timers by id, scale and size rules, chrome insets, the
// layout budget's warning and the status item's installation.
#include <gtest/gtest.h>

#include <limits>

#include "app/harness.hpp"
#include "support/test_rng.hpp"

namespace vorlin::test::ui_app_loop {

using namespace ui_app_harness;
using K = CounterMsg::Kind;

using UiAppLoop = LoopFixture;

TEST_F(UiAppLoop, FirstFrameRunsTheStartInOrder) {
  start();
  ASSERT_TRUE(frame());
  // Drain (nothing waits yet), boot, the chrome message straight to update,
  // one build: no rebuild between the chrome message and the build.
  const std::vector<std::string> want = {"boot", "chrome", "update:chrome", "view"};
  EXPECT_EQ(hooks, want);
  EXPECT_TRUE(app->state.firstFrameDone);
  EXPECT_TRUE(app->state.booted);
  EXPECT_TRUE(app->state.fontsDone);
  EXPECT_EQ(app->state.rebuilds, 1u);
  EXPECT_TRUE(app->state.treeValid);
  EXPECT_TRUE(app->state.mainTreeInstalled);
  EXPECT_FLOAT_EQ(app->state.backingScale, 2.0f);
  // The frame was presented at the device size, cleared with the theme's
  // background.
  EXPECT_EQ(h.np->counters.pixelPresents, 1u);
  EXPECT_EQ(h.np->lastPixels.width, 640u);
  EXPECT_EQ(h.np->lastPixels.height, 480u);
  EXPECT_EQ(h.np->lastPixels.firstPixel[0], 255);
  // The main canvas holds the laid-out tree: the column and its label.
  const auto* view = h.findView(1, "console");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->widgets.layoutNodes.size(), 2u);
  EXPECT_EQ(view->widgets.layoutNodes[1].widget.text, "count 0");
  // A later frame starts nothing again (it may drain the boot's results).
  hooks.clear();
  ASSERT_TRUE(frame());
  for (const auto& called : hooks) {
    EXPECT_TRUE(called != "boot" && called != "chrome" && called != "update:chrome") << called;
  }
}

TEST_F(UiAppLoop, MessagesBeforeTheFirstFrameOnlyChangeTheModel) {
  start();
  ASSERT_TRUE(command("app.increment"));
  ASSERT_TRUE(command("app.unknown"));
  EXPECT_EQ(app->model.count, 1);
  EXPECT_EQ(app->state.rebuilds, 0u);
  EXPECT_FALSE(app->state.treeValid);
  const std::vector<std::string> want = {"update:increment"};
  EXPECT_EQ(hooks, want);
  // After the first frame every message rebuilds.
  ASSERT_TRUE(frame());
  ASSERT_TRUE(command("app.increment"));
  EXPECT_EQ(app->model.count, 2);
  EXPECT_EQ(app->state.rebuilds, 2u);
  EXPECT_EQ(h.findView(1, "console")->widgets.layoutNodes[1].widget.text, "count 2");
}

TEST_F(UiAppLoop, BootEffectsComeBackAsMessages) {
  start();
  ASSERT_TRUE(frame());
  // The child's exit with its whole output.
  ASSERT_TRUE(wakeUntil([&] { return countOf(K::exit) == 1; }));
  const CounterMsg* exit = nullptr;
  for (const auto& m : app->model.received) {
    if (m.kind == K::exit) exit = &m;
  }
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->text, "hi");
  EXPECT_EQ(exit->reason, fx::ExitReason::exited);
  EXPECT_EQ(exit->code, 0);
  // The one-shot timer's tick arrives once, through its slot's id.
  const auto slot = app->effects.findActiveTimerIndex(1);
  ASSERT_TRUE(slot.has_value());
  ASSERT_TRUE(timer(ua::kEffectTimerBase + *slot, 123));
  ASSERT_TRUE(timer(ua::kEffectTimerBase + *slot, 456));
  EXPECT_EQ(countOf(K::timer), 1u);
}

TEST_F(UiAppLoop, ResultsStagedBeforeOneWakeAreAppliedInOrderWithOneRebuild) {
  start();
  ASSERT_TRUE(frame());
  ASSERT_TRUE(wakeUntil([&] { return countOf(K::exit) == 1; }));
  app->model.received.clear();
  // The update stages three results at once; the staging asks for a wake.
  const uint64_t wakesBefore = h.np->counters.wakes.load();
  CounterMsg stage;
  stage.kind = K::stage;
  ASSERT_TRUE(app->dispatch(*h.rt, stage));
  EXPECT_GT(h.np->counters.wakes.load(), wakesBefore);
  const uint64_t rebuilds = app->state.rebuilds;
  ASSERT_TRUE(wake());
  EXPECT_EQ(app->state.rebuilds, rebuilds + 1);
  std::vector<uint64_t> keys;
  for (const auto& m : app->model.received) {
    if (m.kind == K::clipboard) keys.push_back(m.key);
  }
  const std::vector<uint64_t> want = {5, 6, 7};
  EXPECT_EQ(keys, want);
  // The read started by the last update waits for the next wake, which its
  // own staging asked for.
  const uint64_t wakesAfterDrain = h.np->counters.wakes.load();
  EXPECT_GT(wakesAfterDrain, wakesBefore + 1);
  ASSERT_TRUE(wake());
  ASSERT_EQ(app->model.received.back().kind, K::clipboard);
  EXPECT_EQ(app->model.received.back().key, 8u);
  // A wake with nothing queued rebuilds nothing.
  const uint64_t settled = app->state.rebuilds;
  ASSERT_TRUE(wake());
  EXPECT_EQ(app->state.rebuilds, settled);
}

TEST_F(UiAppLoop, TimerIdsRouteByRange) {
  start();
  ASSERT_TRUE(frame());
  struct Case {
    uint64_t id;
    ua::TimerRoute route;
  };
  const Case cases[] = {
      {ua::kReservedTimerId, ua::TimerRoute::reserved},
      {ua::kHoldTimerId, ua::TimerRoute::hold},
      {ua::kEffectTimerBase, ua::TimerRoute::effectSlot},
      {ua::kEffectTimerBase + 15, ua::TimerRoute::effectSlot},
      {ua::kEffectTimerBase + 16, ua::TimerRoute::ignored},
      {0xFFFFFFFF00000000ull, ua::TimerRoute::ignored},
      {ua::kEffectTimerBase - 1, ua::TimerRoute::ignored},
      {0xFFFFFFFFFFFFFFFFull, ua::TimerRoute::ignored},
      {5, ua::TimerRoute::app},
      {0xFFFFFFFEFFFFFFFFull, ua::TimerRoute::app},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ua::timerRoute(c.id), c.route) << std::hex << c.id;
    app->model.received.clear();
    ASSERT_TRUE(timer(c.id, 9));
    const size_t appTimers = countOf(K::appTimer);
    EXPECT_EQ(appTimers, c.route == ua::TimerRoute::app ? 1u : 0u) << std::hex << c.id;
  }
}

TEST_F(UiAppLoop, BackingScalesFollowTheRuleAndSmallChangesDoNotRebuild) {
  // No boot: no effect result drains (and rebuilds) between the frames.
  auto options = counterOptions();
  options.boot = nullptr;
  start(options);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float reported, stored;
  };
  for (const Case c : {Case{0, 1}, Case{-1, 1}, Case{nan, 1}, Case{inf, 1}, Case{-inf, 1}, Case{2, 2}}) {
    EXPECT_EQ(ua::backingScaleOf(c.reported), c.stored) << c.reported;
  }
  ASSERT_TRUE(frame(320, 240, nan));
  EXPECT_EQ(app->state.backingScale, 1.0f);
  ASSERT_TRUE(frame(320, 240, 2));
  EXPECT_EQ(app->state.backingScale, 2.0f);
  // Scales compare as f32: 2.001f lies 0.00099993 from 2.
  uint64_t r = app->state.rebuilds;
  ASSERT_TRUE(frame(320, 240, 2.001f));
  EXPECT_EQ(app->state.rebuilds, r) << "a change of 0.001 keeps the tree";
  ASSERT_TRUE(frame(320, 240, 2.0011f));
  EXPECT_EQ(app->state.rebuilds, r + 1) << "a change of 0.0011 rebuilds";
  EXPECT_EQ(app->state.backingScale, 2.0011f);
  // A size with a NaN rebuilds on every frame.
  r = app->state.rebuilds;
  ASSERT_TRUE(frame(nan, 240, 2.0011f));
  ASSERT_TRUE(frame(nan, 240, 2.0011f));
  ASSERT_TRUE(frame(nan, 240, 2.0011f));
  EXPECT_EQ(app->state.rebuilds, r + 3);
  // An unchanged size does not.
  r = app->state.rebuilds;
  ASSERT_TRUE(frame(300, 200, 2.0011f));
  ASSERT_TRUE(frame(300, 200, 2.0011f));
  EXPECT_EQ(app->state.rebuilds, r + 1);
}

TEST_F(UiAppLoop, ChromeInsetsAreDeliveredOnceUntilTheyChange) {
  h.np->config.chrome = {28, 0, 0, 0, 8, 6, 54, 16};
  start();
  ASSERT_TRUE(frame());
  EXPECT_EQ(countOf(K::chrome), 1u);
  RuntimeEvent resized;
  resized.kind = RuntimeEventKind::gpu_surface_resized;
  resized.gpuResized.windowId = 1;
  resized.gpuResized.label = "console";
  resized.gpuResized.width = 300;
  resized.gpuResized.height = 200;
  resized.gpuResized.scale = 2;
  ASSERT_TRUE(send(resized));
  EXPECT_EQ(countOf(K::chrome), 1u) << "an equal record gives no message";
  // Without a message the resize rebuilds by itself.
  EXPECT_EQ(app->state.width, 300.0f);
  // A record with a NaN is never equal: a message every time.
  h.np->config.chrome.top = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(send(resized));
  ASSERT_TRUE(send(resized));
  EXPECT_EQ(countOf(K::chrome), 3u);
}

TEST_F(UiAppLoop, AViewOverTheNodeBudgetWarnsOnceAndKeepsThePreviousTree) {
  start();
  ASSERT_TRUE(frame());
  const ui::Tree before = app->state.tree;
  const uint64_t generation = app->state.treeGeneration;
  // 1 column + 1 label + 1022 spacers = 1024 nodes: fits.
  app->model.extraNodes = 1022;
  ASSERT_TRUE(command("app.increment"));
  EXPECT_EQ(h.findView(1, "console")->widgets.layoutNodes.size(), 1024u);
  const ui::Tree fits = app->state.tree;
  // One more: the warning, the error, and the tree of the last good build.
  app->model.extraNodes = 1023;
  ::testing::internal::CaptureStderr();
  const Status failed = command("app.increment");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ErrorName::WidgetLayoutListFull);
  EXPECT_EQ(err,
            "warning(omber_ui_app): widget layout capacity exceeded for view 'console': the per-view budget is 1024 "
            "nodes (canvas_limits.max_canvas_widget_nodes_per_view) - reduce always-mounted widgets or virtualize "
            "lists\n");
  EXPECT_TRUE(app->state.treeValid);
  EXPECT_EQ(app->state.tree.root, fits.root);
  EXPECT_EQ(app->state.treeGeneration, generation + 1);
  EXPECT_EQ(h.findView(1, "console")->widgets.layoutNodes.size(), 1024u);
  // The kept tree is still readable: its label text lives in its arena.
  EXPECT_EQ(app->state.tree.root->children[0].text, "count 1");
  (void)before;
}

TEST_F(UiAppLoop, AFailedFirstBuildStillStartsTheAppAndALaterBuildShowsTheTree) {
  start();
  app->model.extraNodes = 1023;
  ::testing::internal::CaptureStderr();
  const Status first = frame();
  (void)::testing::internal::GetCapturedStderr();
  // The frame reports the build's error and presents nothing, but the
  // start is done: boot ran and its results drain from now on.
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), ErrorName::WidgetLayoutListFull);
  EXPECT_TRUE(app->state.firstFrameDone);
  EXPECT_TRUE(app->state.booted);
  EXPECT_FALSE(app->state.treeValid);
  EXPECT_EQ(app->state.rebuilds, 0u);
  EXPECT_EQ(h.np->counters.pixelPresents, 0u);
  // Each drain's rebuild fails as well, yet the results reach the update.
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 5000 && countOf(K::exit) == 0; ++i) {
    (void)wake();
    usleep(1000);
  }
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(countOf(K::exit), 1u);
  // A view that fits again: the next message installs the tree and asks for
  // the frame that shows it.
  app->model.extraNodes = 0;
  const uint64_t requests = h.np->counters.surfaceFrameRequests;
  ASSERT_TRUE(command("app.increment"));
  EXPECT_TRUE(app->state.treeValid);
  EXPECT_EQ(app->state.rebuilds, 1u);
  EXPECT_GT(h.np->counters.surfaceFrameRequests, requests);
  EXPECT_EQ(h.findView(1, "console")->widgets.layoutNodes[1].widget.text, "count 1");
  ASSERT_TRUE(frame());
  EXPECT_EQ(h.np->counters.pixelPresents, 1u);
}

std::optional<CounterMsg> noChrome(const platform::types::WindowChrome&) { return std::nullopt; }

TEST_F(UiAppLoop, AStatusTitleOverItsLimitIsNotInstalledAndTheFrameStillPresents) {
  auto options = counterOptions();
  options.chromeInsetsFn = &noChrome;
  options.hasStatusItem = 1;
  static const std::string kLong(65, 'x');
  options.statusTitle = kLong;
  start(options);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(frame());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "warning(omber_ui_app): status item install failed: TrayFieldTooLarge\n");
  EXPECT_TRUE(app->state.statusAttempted);
  EXPECT_FALSE(app->state.statusInstalled);
  EXPECT_EQ(h.np->counters.statusItemCreations, 0u);
  EXPECT_TRUE(app->state.firstFrameDone);
  EXPECT_EQ(h.np->counters.pixelPresents, 1u);
}

platform::types::TrayMenuItem kMenu[] = {{.label = "Open", .command = "app.open", .itemId = 1},
                                         {.label = "", .command = "", .itemId = 0, .separator = true},
                                         {.label = "Quit", .command = "app.quit", .itemId = 2}};

TEST_F(UiAppLoop, AStatusItemIsInstalledOnceWithItsHashesAndMirror) {
  auto options = counterOptions();
  options.hasStatusItem = 1;
  options.statusTitle = "WR";
  options.statusTooltip = "Wrenly";
  options.statusMenu = kMenu;
  start(options);
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  EXPECT_TRUE(app->state.statusInstalled);
  EXPECT_EQ(h.np->counters.statusItemCreations, 1u);
  EXPECT_EQ(h.np->trayTitle.view(), "WR");
  EXPECT_EQ(app->state.titleHash, ua::hashTrayTitle("WR"));
  EXPECT_EQ(app->state.menuHash, ua::hashTrayMenu(kMenu));
  ASSERT_EQ(h.rt->statusItems.size(), 3u);
  EXPECT_EQ(h.rt->statusItems[2].command.view(), "app.quit");
  EXPECT_TRUE(h.rt->statusItems[1].separator);
  EXPECT_EQ(h.rt->statusItemTitle.view(), "WR");
  // The hash sees the order of the items.
  platform::types::TrayMenuItem swapped[] = {kMenu[2], kMenu[1], kMenu[0]};
  EXPECT_NE(ua::hashTrayMenu(swapped), ua::hashTrayMenu(kMenu));
}

TEST_F(UiAppLoop, RepeatedRebuildsKeepThePreviousTreeReadable) {
  start();
  ASSERT_TRUE(frame());
  for (int i = 0; i < 200; ++i) {
    const ui::Tree previous = app->state.tree;
    app->model.label = std::string(static_cast<size_t>(1 + i % 40), static_cast<char>('a' + i % 26));
    app->model.extraNodes = static_cast<size_t>(i % 7);
    ASSERT_TRUE(command("app.increment"));
    // The previous build's arena is untouched by this one.
    const std::string_view text = previous.root->children[0].text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), static_cast<char>('0' + (app->model.count - 1) % 10));
    EXPECT_NE(previous.root, app->state.tree.root);
  }
  EXPECT_EQ(app->state.rebuilds, 201u);
}

TEST_F(UiAppLoop, AnAppearanceChangeRebuildsWithTheThemeOnly) {
  start();
  ASSERT_TRUE(frame());
  const uint64_t r = app->state.rebuilds;
  RuntimeEvent e;
  e.kind = RuntimeEventKind::appearance_changed;
  e.appearance.dark = true;
  ASSERT_TRUE(send(e));
  EXPECT_EQ(app->state.rebuilds, r + 1);
  EXPECT_EQ(app->state.appearance.dark, 1);
  ASSERT_TRUE(send(e));
  EXPECT_EQ(app->state.rebuilds, r + 1) << "an unchanged appearance rebuilds nothing";
  tokens::DesignTokens t;
  app->effectiveTokens(t);
  tokens::DesignTokens dark;
  tokens::DesignTokens::theme(dark, {.dark = 1});
  EXPECT_EQ(t.colors.slots[0].r, dark.colors.slots[0].r);
  EXPECT_EQ(t.backingScale, 2.0f);
}

std::optional<CounterMsg> frameMsg(const CounterModel&, const runtime::view::ViewInfo&) {
  CounterMsg m;
  m.kind = K::frame;
  return m;
}

TEST_F(UiAppLoop, OnFrameFollowsLaterFramesOnly) {
  auto options = counterOptions();
  options.onFrame = &frameMsg;
  start(options);
  ASSERT_TRUE(frame());
  EXPECT_EQ(countOf(K::frame), 0u);
  ASSERT_TRUE(frame());
  ASSERT_TRUE(frame());
  EXPECT_EQ(countOf(K::frame), 2u);
}

TEST_F(UiAppLoop, FramesOfOtherCanvasesAndUnknownEventsAreIgnored) {
  start();
  ASSERT_TRUE(frame(320, 240, 2, "elsewhere"));
  EXPECT_FALSE(app->state.firstFrameDone);
  RuntimeEvent e;
  for (int k = 0; k < runtime::kRuntimeEventKindCount + 3; ++k) {
    e.kind = static_cast<RuntimeEventKind>(k);
    if (e.kind == RuntimeEventKind::gpu_surface_frame) continue;
    EXPECT_TRUE(send(e)) << k;
  }
}

TEST_F(UiAppLoop, VideoEventsOfARetiredLoadAreIgnored) {
  if (!h.np->config.videoFixtures.push({})) FAIL();
  h.np->config.videoFixtures[0].pathSuffix.assignTruncated("intro.mp4");
  h.np->config.videoFixtures[0].durationMs = 9000;
  start();
  ASSERT_TRUE(frame());
  runtime::ui_app::bindEffectsChannel(app->effects, *h.rt);
  fx::VideoLoadRequest request;
  request.key = 5;
  request.surfaceId = 3;
  request.path = "clips/intro.mp4";
  app->effects.loadVideo(request, &onVideoMsg);
  const auto& video = app->effects.core().videoRecord.state;
  ASSERT_TRUE(video.active);
  RuntimeEvent e;
  e.kind = RuntimeEventKind::video;
  e.video.mediaKind = platform::types::MediaEventKind::failed;
  e.video.token = video.loadToken + 1;
  ASSERT_TRUE(send(e));
  EXPECT_TRUE(video.active) << "a stale failure leaves the current load alone";
  EXPECT_EQ(countOf(K::video), 0u);
  e.video.mediaKind = platform::types::MediaEventKind::position;
  e.video.positionMs = 1200;
  e.video.token = video.loadToken;
  ASSERT_TRUE(send(e));
  EXPECT_EQ(countOf(K::video), 1u);
  EXPECT_EQ(h.rt->mediaMirror.videoKey, 5u);
  EXPECT_EQ(h.rt->mediaMirror.videoPositionMs, 1200u);
}

TEST(UiAppStop, StopTwiceKillsNothingTwice) {
  using ui_app_harness::App;
  App* app = App::create(counterOptions());
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(App::stopFn(app, nullptr));
  EXPECT_TRUE(App::stopFn(app, nullptr));
  App::destroy(app);
}

}  // namespace vorlin::test::ui_app_loop

namespace vorlin::test::ui_app_hostile {

using namespace ui_app_harness;

float hostileFloat(test::Rng& rng) {
  const float values[] = {0,
                          -1,
                          1e30f,
                          -1e30f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          320,
                          2,
                          1e-30f};
  return values[rng.below(std::size(values))];
}

// Random events with nonsense sizes, scales, labels and ids, before and after
// the first frame: each is handled or refused with a named error.
TEST_F(LoopFixture, HostileEventsAreHandledOrRefusedByName) {
  start();
  test::Rng rng{0x5eed};
  static const std::string kLong(300, 'L');
  const std::string_view labels[] = {"console", "", kLong, "other", std::string_view("con\0sole", 8)};
  for (int i = 0; i < 3000; ++i) {
    RuntimeEvent e;
    e.kind = static_cast<RuntimeEventKind>(rng.below(runtime::kRuntimeEventKindCount + 2));
    const std::string_view label = labels[rng.below(std::size(labels))];
    e.gpuFrame.windowId = rng.below(3);
    e.gpuFrame.label = rng.chance(60) ? std::string_view("console") : label;
    e.gpuFrame.width = hostileFloat(rng);
    e.gpuFrame.height = hostileFloat(rng);
    e.gpuFrame.scale = hostileFloat(rng);
    e.gpuResized.windowId = rng.below(3);
    e.gpuResized.label = label;
    e.gpuResized.width = hostileFloat(rng);
    e.gpuResized.height = hostileFloat(rng);
    e.gpuResized.scale = hostileFloat(rng);
    e.gpuInput.kind = static_cast<platform::types::GpuSurfaceInputKind>(rng.below(20));
    e.gpuInput.label = label;
    e.timer.timerId = rng.chance(50) ? rng.next() : ua::kEffectTimerBase + rng.below(20);
    e.command.name = label;
    e.video.token = rng.below(3);
    e.appearance.dark = rng.chance(50);
    const Status s = send(e);
    if (!s) {
      EXPECT_FALSE(errorNameText(s.error()).empty()) << static_cast<int>(e.kind);
    }
  }
  // The loop still works.
  app->model.extraNodes = 0;
  const int64_t before = app->model.count;
  ASSERT_TRUE(app->dispatch(*h.rt, CounterMsg{}));
  EXPECT_EQ(app->model.count, before + 1);
}

}  // namespace vorlin::test::ui_app_hostile
