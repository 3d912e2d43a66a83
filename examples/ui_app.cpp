// A counter application on the application loop: its model counts, its view
// shows the count and an "Increment" button on a GPU-surface canvas, the
// command "app.increment" counts up, and its boot arms a 50 ms one-shot timer
// and runs `/bin/sh -c "printf hi"`, whose whole output comes back with its
// exit. It prints one line per message its update receives, so a person sees
// the loop work: "ui-app: <message> count=<n> rebuilds=<n>".
//
//   vorlin-ui-app                 on the stand-in host, until SIGTERM
//   vorlin-ui-app --headless[=N]  on the headless platform's script, N frames
//                                 (with VORLIN_SESSION_REPLAY set, the journal
//                                 is replayed instead, as on the host road)
//   --increment-on-start          the start lifecycle event counts up, before
//                                 the first frame (so nothing is rebuilt yet)
//   --nodes=N                     N more widgets in the view (over 1022 the
//                                 view exceeds the 1024-node budget and the
//                                 loop warns)
//   --status-title=T              declare a status item with title T
//   --click                       headless: before the shutdown, a click on
//                                 the "Increment" button (a press and its
//                                 release, as the canvas widget runtime
//                                 reports them) counts up through the
//                                 button's bound message
//   --video=SRC                   the view declares a looping video of SRC
//                                 (a file path or an http(s) URL) that plays
//                                 at once; at the end the number of platform
//                                 video calls the run made is printed
#include "vorlin/app/loop.hpp"

#include <charconv>
#include <optional>
#include <string_view>

#include "support/headless_driver.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/runner/runner.hpp"
#include "vorlin/runner/session_files.hpp"

using namespace vorlin;
namespace fx = runtime::effects;
namespace ua = runtime::ui_app;
using platform::null_platform::NullPlatform;
using platform::types::PlatformEvent;
using platform::types::PlatformEventHandler;
using platform::types::PlatformEventKind;

namespace {

struct Msg {
  enum class Kind : uint8_t { increment, timer, exit };
  Kind kind = Kind::increment;
  FixedBytes<64> output{};
  int32_t code = -1;
  fx::ExitReason reason = fx::ExitReason::exited;
};

struct Model {
  int64_t count = 0;
  bool exited = false;
  bool timerFired = false;
};

using App = ua::UiAppWithFeatures<Model, Msg>;
using Effects = fx::Effects<Msg>;

App* gApp = nullptr;
runtime::Runtime* gRuntime = nullptr;  // the running runtime, for the scripted click
size_t gExtraNodes = 0;
bool gIncrementOnStart = false;
bool gClick = false;
std::string_view gVideo;

// The platform's video services, counted on their way through.
struct VideoCalls {
  platform::types::PlatformServices original{};
  uint64_t count = 0;
  bool installed = false;
};
VideoCalls gVideoCalls;

template <class... Args>
Status countedVideoCall(Status (*slot)(void*, Args...), void* context, Args... args) noexcept {
  ++gVideoCalls.count;
  if (slot == nullptr) return fail(ErrorName::UnsupportedService);
  return slot(context, args...);
}

void countVideoCalls(platform::types::PlatformServices& s) noexcept {
  using platform::types::MediaSurfaceBinding;
  using platform::types::Text;
  gVideoCalls.original = s;
  gVideoCalls.installed = true;
  s.videoLoad = [](void* c, Text path, uint64_t token, const MediaSurfaceBinding& b) noexcept {
    return countedVideoCall<Text, uint64_t, const MediaSurfaceBinding&>(gVideoCalls.original.videoLoad, c, path, token,
                                                                        b);
  };
  s.videoLoadUrl = [](void* c, Text url, uint64_t token, const MediaSurfaceBinding& b) noexcept {
    return countedVideoCall<Text, uint64_t, const MediaSurfaceBinding&>(gVideoCalls.original.videoLoadUrl, c, url,
                                                                        token, b);
  };
  s.videoPlay = [](void* c) noexcept { return countedVideoCall(gVideoCalls.original.videoPlay, c); };
  s.videoPause = [](void* c) noexcept { return countedVideoCall(gVideoCalls.original.videoPause, c); };
  s.videoStop = [](void* c) noexcept { return countedVideoCall(gVideoCalls.original.videoStop, c); };
  s.videoSeek = [](void* c, uint64_t ms) noexcept {
    return countedVideoCall<uint64_t>(gVideoCalls.original.videoSeek, c, ms);
  };
  s.videoSetLoop = [](void* c, bool on) noexcept {
    return countedVideoCall<bool>(gVideoCalls.original.videoSetLoop, c, on);
  };
  s.videoSetMuted = [](void* c, bool on) noexcept {
    return countedVideoCall<bool>(gVideoCalls.original.videoSetMuted, c, on);
  };
}

constexpr std::string_view kCanvas = "canvas";

void say(std::string_view what) {
  Line<256> line;
  line.text("ui-app: ").text(what);
  if (gApp != nullptr) line.text(" count=").dec(gApp->model.count).text(" rebuilds=").dec(gApp->state.rebuilds);
  line.toStdout();
}

Msg onExit(const fx::ExitResult* r) {
  Msg m;
  m.kind = Msg::Kind::exit;
  m.output.assignTruncated(r->stdout);
  m.code = r->exitCode;
  m.reason = r->reason;
  return m;
}

Msg onTimer(const fx::TimerResult*) {
  Msg m;
  m.kind = Msg::Kind::timer;
  return m;
}

void update(Model& model, const Msg& m, Effects&) {
  Line<160> line;
  switch (m.kind) {
    case Msg::Kind::increment:
      ++model.count;
      line.text("increment");
      break;
    case Msg::Kind::timer:
      model.timerFired = true;
      line.text("timer");
      break;
    case Msg::Kind::exit:
      model.exited = true;
      line.text("exit stdout=").text(m.output.view()).text(" code=").dec(m.code).text(" reason=");
      line.dec(static_cast<int>(m.reason));
      break;
  }
  say(line.view());
}

void boot(Model&, Effects& effects) {
  static constexpr std::string_view kArgv[] = {"/bin/sh", "-c", "printf hi"};
  Effects::SpawnOptions spawn;
  spawn.key = 3;
  spawn.argv = kArgv;
  spawn.collect_output = true;
  spawn.exit_msg = &onExit;
  effects.spawn(spawn);
  effects.startTimer({.key = 1, .interval_ms = 50, .msg = &onTimer, .repeat = false});
  say("boot");
}

Status view(Widget& out, ui::Ui& builder, const Model& model) {
  std::span<Widget> kids = builder.widgets(2 + gExtraNodes);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  Line<48> count;
  count.text("Count: ").dec(model.count);
  kids[0].kind = WidgetKind::text;
  kids[0].id = 10;
  kids[0].text = builder.text(count.view());
  kids[1].kind = WidgetKind::button;
  kids[1].id = 11;
  kids[1].text = "Increment";
  builder.message(kids[1].id, ui::HandlerKind::press, Msg{});
  for (size_t i = 2; i < kids.size(); ++i) {
    kids[i].kind = WidgetKind::spacer;
    kids[i].frame = {0, 0, 1, 1};
  }
  if (!gVideo.empty()) {
    ui::VideoDeclaration video;
    video.present = true;
    video.source = gVideo;
    video.autoplay = true;
    video.loop = true;
    builder.declareVideo(video);
  }
  out.kind = WidgetKind::column;
  out.id = 1;
  out.gap = 8;
  out.padding[0] = out.padding[1] = out.padding[2] = out.padding[3] = 16;
  out.children = kids;
  return {};
}

std::optional<Msg> onCommand(std::string_view name) {
  if (name != "app.increment") return std::nullopt;
  return Msg{};
}

std::optional<Msg> onLifecycle(uint32_t kind) {
  if (kind != static_cast<uint32_t>(runtime::LifecyclePhase::start) || !gIncrementOnStart) return std::nullopt;
  return Msg{};
}

const runtime::ShellView kViews[] = {{.label = kCanvas, .kind = platform::types::ViewKind::gpu_surface, .fill = true}};
const runtime::ShellWindow kWindows[] = {
    {.label = "main", .title = "Vorlin Counter", .views = kViews, .width = 360, .height = 240}};

// The headless road: the script's frames answer the canvas's frame requests;
// before its shutdown, the armed timers fire once each and the effects'
// wakes become wake events until the child has ended (at most 10 s), as a
// run loop would deliver them.
Status beforeShutdown(examples::HeadlessDriver& driver, void*) noexcept {
  if (gClick && gRuntime != nullptr) {
    // The headless platform routes no pointer to widgets: the click arrives
    // as the widget runtime would report it, a press and its release.
    for (const uint8_t phase : {uint8_t{1}, uint8_t{3}}) {
      runtime::RuntimeEvent e;
      e.kind = runtime::RuntimeEventKind::canvas_widget_pointer;
      e.canvas.windowId = gApp->state.mainWindowId;
      e.canvas.label = kCanvas;
      e.pointer.phase = phase;
      e.pointer.clickCount = 1;
      e.pointer.pressedWidgetId = 11;
      e.pointer.hasPressed = true;
      VORLIN_TRY(App::eventFn(gApp, gRuntime, &e));
    }
  }
  for (const auto& t : driver.headless->timers) {
    if (!t.armed) continue;
    PlatformEvent tick{};
    tick.kind = PlatformEventKind::timer;
    tick.timer.timerId = t.key;
    tick.timer.timestampNs = runtime::clock::monotonicNanoseconds();
    VORLIN_TRY(driver.handler(driver.handlerContext, &tick));
  }
  return driver.deliverWakesWhile([] { return gApp->state.firstFrameDone && !gApp->model.exited; });
}

bool parseCount(std::string_view text, size_t& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  int headlessFrames = -1;
  std::string_view statusTitle;
  bool hasStatus = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    size_t n = 0;
    if (a == "--help" || a == "-h") {
      static constexpr std::string_view kHelp[] = {
          "usage: vorlin-ui-app [--headless[=N]] [--increment-on-start] [--nodes=N] [--status-title=T] [--click] "
          "[--video=SRC]",
          "  --headless[=N]        run on the headless platform's script with N frame requests (default 3)",
          "  --increment-on-start  turn the start event into an increment",
          "  --nodes=N             add N nodes to the view (over 1024 exceeds the layout budget)",
          "  --status-title=T      declare a status item titled T",
          "  --click               headless: press and release the button (id 11) before the shutdown",
          "  --video=SRC           declare a looping video of SRC (a path or an http(s) URL)",
          "  VORLIN_SESSION_RECORD=FILE  record the run into a session journal",
          "  VORLIN_SESSION_REPLAY=FILE  replay a recorded journal on the headless platform"};
      for (const std::string_view line : kHelp) Line<160>().text(line).toStdout();
      return 0;
    }
    if (a == "--headless") {
      headlessFrames = 3;
    } else if (a.starts_with("--headless=") && parseCount(a.substr(11), n)) {
      headlessFrames = static_cast<int>(n);
    } else if (a.starts_with("--nodes=") && parseCount(a.substr(8), n) && n <= 100'000) {
      gExtraNodes = n;
    } else if (a == "--click") {
      gClick = true;
    } else if (a == "--increment-on-start") {
      gIncrementOnStart = true;
    } else if (a.starts_with("--status-title=")) {
      statusTitle = a.substr(15);
      hasStatus = true;
    } else if (a.starts_with("--video=")) {
      gVideo = a.substr(8);
    } else {
      writeStderrLine(
          "usage: vorlin-ui-app [--headless[=N]] [--increment-on-start] [--nodes=N] [--status-title=T] [--click] "
          "[--video=SRC]");
      return 2;
    }
  }

  App::Options options;
  options.canvasLabel = kCanvas;
  options.appId = "vorlin-ui-app";
  options.update = &update;
  options.boot = &boot;
  options.view = &view;
  options.onCommand = &onCommand;
  options.onLifecycle = &onLifecycle;
  options.scene.windows = kWindows;
  options.hasStatusItem = hasStatus ? 1 : 0;
  options.statusTitle = statusTitle;
  gApp = App::create(options);
  if (gApp == nullptr) {
    writeStderrLine("ui-app: run failed: OutOfMemory");
    return 1;
  }
  runtime::App binding = gApp->binding();
  binding.event_fn = [](void* context, runtime::Runtime* rt, const runtime::RuntimeEvent* e) noexcept {
    gRuntime = rt;
    if (!gVideo.empty() && !gVideoCalls.installed) countVideoCalls(rt->options.platform.services);
    return App::eventFn(context, rt, e);
  };

  root::RunOptions run;
  run.appId = "vorlin-ui-app";
  run.displayName = "Vorlin Counter";
  run.bundleIdentifier = "dev.vorlin.counter";
  run.mainWindowFrame = {0, 0, 360, 240};
  run.manifestDisplayName = "Vorlin Counter";
  run.version = "0.1.0";

  root::ProcessInit init;
  init.environment = debug::root::processEnvMap();
  init.arguments = std::span<char* const>(argv, static_cast<size_t>(argc));

  // A journal to replay chooses the road, as it does for the host: the
  // runner replays its events on the headless platform, so the script's
  // frames of --headless have nothing to add.
  const bool replay = debug::root::envLookup(init.environment, "VORLIN_SESSION_REPLAY").has_value();
  if (replay && headlessFrames >= 0) {
    writeStderrLine("ui-app: VORLIN_SESSION_REPLAY is set: replaying the journal (--headless does not apply)");
  }
  Status result;
  if (headlessFrames >= 0 && !replay) {
    NullPlatform::Config config;
    config.frameCount = static_cast<uint32_t>(headlessFrames);
    config.deliverSurfaceFrames = true;
    config.localVideoFiles = true;
    (void)config.displayName.assign(run.displayName);
    (void)config.appId.assign(run.appId);
    config.mainWindow.frame = run.mainWindowFrame;
    config.surface.width = run.mainWindowFrame.width;
    config.surface.height = run.mainWindowFrame.height;
    examples::HeadlessDriver driver;
    driver.headless = NullPlatform::create(config);
    driver.beforeShutdown = &beforeShutdown;
    if (driver.headless == nullptr) return 1;
    root::PreparedPlatform prepared{driver.platform(), [](void* ctx) noexcept {
                                      NullPlatform::destroy(static_cast<examples::HeadlessDriver*>(ctx)->headless);
                                    }};
    // Recorded like the host road when VORLIN_SESSION_RECORD names a journal.
    prepared.recorder = root::startSessionRecordingFromEnvironment(
        init.environment, run.appId, run.mainWindowFrame.width, run.mainWindowFrame.height);
    result = root::runOnPlatform(binding, run, init, prepared);
  } else {
    result = root::runWithOptions(binding, run, init);
  }
  gApp->effects.deinit();
  if (!gVideo.empty()) {
    Line<64> calls;
    calls.text("ui-app: video calls ").dec(gVideoCalls.count).toStdout();
  }
  say("stopped");
  App::destroy(gApp);
  gApp = nullptr;
  if (!result) {
    Line<128> line;
    line.text("ui-app: run failed: ").text(errorNameText(result.error())).toStderr();
    return 1;
  }
  return 0;
}
