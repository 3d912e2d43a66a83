// A small application on the framework: it declares a scene (its main
// window with one GPU-surface view), reports the lifecycle events it
// receives and, on its first frame, the windows and views the runtime made;
// it ticks a one-second timer while it runs and stops cleanly on SIGTERM or
// when the host quits. With --headless[=N] it runs on the headless
// platform's script with N frame requests instead of the host.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "vorlin/platform/null_platform.hpp"
#include "vorlin/runner/runner.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/runtime/scene.hpp"

using namespace vorlin;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;

namespace {

struct HelloApp {
  uint64_t ticks = 0;
  bool timerStarted = false;
  bool sceneReported = false;
};

void say(std::string_view what) {
  // stdout, one whole line per write, so a reader sees the order exactly.
  char buf[256];
  ByteWriter w(buf, sizeof buf);
  (void)w.write(std::string_view("hello-app: "));
  (void)w.write(what);
  (void)w.writeByte('\n');
  (void)writeAllFd(STDOUT_FILENO, w.view(), false);
}

// The scene: one main window of 620 × 520 (at least 540 × 440) filled by a
// GPU surface, as a canvas application declares it.
const runtime::ShellView kViews[] = {{.label = "canvas", .kind = platform::types::ViewKind::gpu_surface, .fill = true}};
const runtime::ShellWindow kWindows[] = {{.label = "main",
                                          .title = "Vorlin Hello",
                                          .views = kViews,
                                          .width = 620,
                                          .height = 520,
                                          .minWidth = 540,
                                          .minHeight = 440,
                                          .hideOnClose = true}};

Status scene(runtime::AppScene* out, void*) noexcept {
  out->windows = kWindows;
  return {};
}

// "scene main 620x520 views canvas:gpu_surface"
void reportScene(const runtime::Runtime& rt) {
  char line[512];
  ByteWriter w(line, sizeof line);
  (void)w.write(std::string_view("scene"));
  for (const auto& win : rt.windows) {
    (void)w.writeByte(' ');
    (void)w.write(win.label.view());
    (void)w.writeByte(' ');
    (void)w.writeDecimal(static_cast<int64_t>(win.frame.width));
    (void)w.writeByte('x');
    (void)w.writeDecimal(static_cast<int64_t>(win.frame.height));
  }
  (void)w.write(std::string_view(" views"));
  for (const auto& v : rt.views) {
    (void)w.writeByte(' ');
    (void)w.write(v.label.view());
    (void)w.writeByte(':');
    (void)w.write(platform::types::viewKindName(v.kind));
  }
  say(w.view());
}

Status onEvent(void* context, runtime::Runtime* rt, const RuntimeEvent* event) noexcept {
  auto* app = static_cast<HelloApp*>(context);
  switch (event->kind) {
    case RuntimeEventKind::lifecycle: {
      char line[64];
      ByteWriter w(line, sizeof line);
      (void)w.write(std::string_view("lifecycle "));
      (void)w.write(runtime::lifecyclePhaseName(event->phase));
      say(w.view());
      if (event->phase == runtime::LifecyclePhase::frame && !app->sceneReported) {
        app->sceneReported = true;
        reportScene(*rt);
      }
      if (event->phase == runtime::LifecyclePhase::start && !app->timerStarted) {
        const auto& s = rt->options.platform.services;
        if (s.startTimer != nullptr && s.startTimer(s.context, 1, 1'000'000'000, true)) app->timerStarted = true;
      }
      return {};
    }
    case RuntimeEventKind::timer: {
      ++app->ticks;
      char line[64];
      ByteWriter w(line, sizeof line);
      (void)w.write(std::string_view("tick "));
      (void)w.writeDecimal(app->ticks);
      say(w.view());
      return {};
    }
    case RuntimeEventKind::appearance_changed:
      say(event->appearance.dark ? "appearance dark" : "appearance light");
      return {};
    default:
      return {};
  }
}

Status onStop(void* context, runtime::Runtime* rt) noexcept {
  auto* app = static_cast<HelloApp*>(context);
  const auto& s = rt->options.platform.services;
  if (app->timerStarted && s.cancelTimer != nullptr) (void)s.cancelTimer(s.context, 1);
  say("stopped");
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  HelloApp state;
  runtime::App app;
  app.context = &state;
  app.name = "vorlin-hello";
  app.scene_fn = &scene;
  app.event_fn = &onEvent;
  app.stop_fn = &onStop;

  static const std::string_view kPermissions[] = {"command", "view", "window"};
  static const std::string_view kOrigins[] = {"omber://app"};
  root::RunOptions options;
  options.appId = "vorlin-hello";
  options.displayName = "Vorlin Hello";
  options.bundleIdentifier = "dev.vorlin.hello";
  options.iconPath = "assets/icon.png";
  options.security.permissions = kPermissions;
  options.security.navigationOrigins = kOrigins;
  options.mainWindowFrame = {0, 0, 620, 520};
  options.manifestDisplayName = "Vorlin Hello";
  options.version = "0.1.0";
  options.about = "A small program on the Vorlin framework.";

  root::ProcessInit init;
  init.environment = debug::root::processEnvMap();
  init.arguments = std::span<char* const>(argv, static_cast<size_t>(argc));

  int headlessFrames = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--headless") headlessFrames = 1;
    if (a.starts_with("--headless=")) {
      const auto n = a.substr(11);
      unsigned v = 0;
      auto r = std::from_chars(n.data(), n.data() + n.size(), v);
      if (r.ec != std::errc() || r.ptr != n.data() + n.size()) {
        writeStderrLine("hello-app: --headless=N needs a frame count");
        return 2;
      }
      headlessFrames = static_cast<int>(v);
    }
  }

  Status result;
  if (headlessFrames >= 0) {
    platform::null_platform::NullPlatform::Config config;
    config.frameCount = static_cast<uint32_t>(headlessFrames);
    (void)config.displayName.assign(options.displayName);
    (void)config.appId.assign(options.appId);
    config.mainWindow.frame = options.mainWindowFrame;
    auto* headless = platform::null_platform::NullPlatform::create(config);
    if (headless == nullptr) return 1;
    root::PreparedPlatform prepared{headless->platform(), [](void* ctx) noexcept {
                                      platform::null_platform::NullPlatform::destroy(
                                          static_cast<platform::null_platform::NullPlatform*>(ctx));
                                    }};
    result = root::runOnPlatform(app, options, init, prepared);
  } else {
    result = root::runWithOptions(app, options, init);
  }
  if (!result) {
    char line[128];
    ByteWriter w(line, sizeof line);
    (void)w.write(std::string_view("hello-app: run failed: "));
    (void)w.write(errorNameText(result.error()));
    writeStderrLine(w.view());
    return 1;
  }
  return 0;
}
