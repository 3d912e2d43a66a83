// A small application on the framework: it declares a scene (its main
// window with one GPU-surface view), reports the lifecycle events it
// receives and, on its first frame, the windows and views the runtime made;
// it ticks a one-second timer while it runs and stops cleanly on SIGTERM or
// when the host quits. Once its scene is up it asks its GPU surface
// ("canvas") for paced frames and prints "surface frame <n>" for each, and
// once the first frame's latency from the surface's creation; it asks for
// the next frame for two seconds of frame time after the first, measured by
// the frames' own timestamps, so that a replay asks exactly as the recorded
// run did. From its start it runs a few effects (a child
// process, a file write and a read of that file, a one-shot timer) and
// prints one line per result its update receives, so that a recorded
// session journals effect results and its replay feeds them back. With
// --headless[=N] it runs on the headless platform's script with N frame
// requests instead of the host. With --pulses it also opens a channel at its
// start, into which a producer thread of its own posts "pulse <n>" every
// 50 ms, and prints each channel event it delivers; a replay of such a run
// starts no producer, the journal feeds the same events. With --web its
// main window also has a main web view with a page of its own, and the
// --bridge-* flags set what that page's bridge may reach: the built-in
// API switch, the allowed origins, the granted permissions, and an app
// bridge of two commands, "hello.echo" (answers its payload) and
// "hello.later" (answers its payload at the app timer's next tick). With
// --automation DIR a test driver steers it through command files dropped
// into DIR and reads what it shows from the files published there; the
// app's own command "hello.note TEXT" (a native command's argument, or
// nothing from a menu) puts TEXT in a label view "note" of its main window,
// so that a driver sees its commands reach the app.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <expected>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "support/headless_driver.hpp"
#include "vorlin/app/effects.hpp"
#include "vorlin/app/video.hpp"
#include "vorlin/automation/server.hpp"
#include "vorlin/bridge/root.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/folders.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/root/thread.hpp"
#include "vorlin/runner/runner.hpp"
#include "vorlin/runner/session_files.hpp"
#include "vorlin/runtime/automation_intake.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/scene.hpp"
#include "vorlin/view/view.hpp"

using namespace vorlin;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
namespace fx = runtime::effects;
using platform::null_platform::NullPlatform;
using platform::types::PlatformEventHandler;

namespace {

// The application's message: what its update needs of one effect result.
// Results lend their bytes only until the next one, so a line is copied.
struct Msg {
  enum class Kind : uint8_t { line, exit, file, timer, channel };
  Kind kind = Kind::line;
  uint64_t key = 0;
  FixedBytes<64> text;  // a line, cut to 64 bytes
  uint64_t size = 0;    // the bytes a read delivered
  int32_t code = -1;
  fx::ExitReason exitReason = fx::ExitReason::exited;
  fx::FileReason fileReason = fx::FileReason::success;
  bool write = false;
  bool refused = false;
  uint32_t dropped = 0;  // posts refused since the channel's previous event (printed when any)
  uint32_t droppedTotal = 0;
  fx::ChannelEventKind channelKind = fx::ChannelEventKind::data;
};

Msg onLine(const fx::LineResult* r) noexcept {
  Msg m;
  m.kind = Msg::Kind::line;
  m.key = r->key;
  m.text.assignTruncated(r->line);
  return m;
}

Msg onExit(const fx::ExitResult* r) noexcept {
  Msg m;
  m.kind = Msg::Kind::exit;
  m.key = r->key;
  m.code = r->exitCode;
  m.exitReason = r->reason;
  return m;
}

Msg onFile(const fx::FileResult* r) noexcept {
  Msg m;
  m.kind = Msg::Kind::file;
  m.key = r->key;
  m.size = r->data.size();
  m.fileReason = r->reason;
  m.write = r->write;
  return m;
}

Msg onTimer(const fx::TimerResult* r) noexcept {
  Msg m;
  m.kind = Msg::Kind::timer;
  m.key = r->key;
  m.refused = r->refused;
  return m;
}

// A channel event's bytes live only during this call: the pulse is copied.
Msg onChannel(const fx::ChannelEvent* e) noexcept {
  Msg m;
  m.kind = Msg::Kind::channel;
  m.key = e->key;
  m.text.assignTruncated(e->data);
  m.dropped = e->dropped;
  m.droppedTotal = e->droppedTotal;
  m.channelKind = e->kind;
  return m;
}

using Effects = fx::Effects<Msg>;

constexpr uint64_t kSpawnKey = 1;
constexpr uint64_t kWriteKey = 2;
constexpr uint64_t kReadKey = 3;
constexpr uint64_t kTimerKey = 4;
constexpr uint64_t kChannelKey = 8;
constexpr uint64_t kPulseIntervalNs = 50'000'000;
constexpr uint64_t kEffectTimerMs = 200;
constexpr std::string_view kNoteName = "hello-effect.txt";
// The surface the frames are asked of, and for how long after its first
// frame they are asked for.
constexpr uint64_t kSurfaceWindowId = 1;
constexpr std::string_view kSurfaceLabel = "canvas";
constexpr uint64_t kSurfaceFramesForNs = 2'000'000'000;

// A "hello.later" call waiting for the next tick: its responder, and
// copies of its id and payload (the request's bytes are gone by then).
struct LaterCall {
  runtime::AsyncBridgeResponder responder{};
  FixedBytes<bridge::root::kMaxIdBytes> id{};
  FixedBytes<4096> payload{};
};
constexpr size_t kLaterCalls = 8;

struct HelloApp {
  uint64_t ticks = 0;
  bool timerStarted = false;
  bool sceneReported = false;
  // Surface frames: the first one's timestamp (0 before it) and whether
  // its latency was printed.
  uint64_t firstSurfaceFrameNs = 0;
  bool surfaceLatencyReported = false;
  Effects* effects = nullptr;
  // The file the effects write and read back, in the app's cache folder;
  // empty when that folder cannot be named (noteError says why).
  std::string_view notePath{};
  ErrorName noteError = ErrorName::Success;
  FixedBytes<72> note;       // what the file gets: the child's line
  uint32_t outstanding = 0;  // child and file effects that have not ended
  bool pulses = false;       // --pulses: open the channel and feed it
  // The producer of the live channel: it posts until `stopPulses` is set and
  // is joined before the effects are torn down.
  fx::ChannelProducer producer{};
  std::atomic<bool> stopPulses{false};
  Thread pulseThread;
  FixedVector<LaterCall, kLaterCalls> later{};
  // --web: the page's app paints its canvas once, on its first frame.
  bool web = false;
  bool painted = false;
};

// The producer thread: "pulse 1", "pulse 2", ... every 50 ms. The post
// itself asks for the host wake; a post meeting a full ring is refused and
// the next delivered event counts it, so its number never shows.
void runPulses(HelloApp& app) noexcept {
  uint64_t n = 0;
  while (!app.stopPulses.load(std::memory_order_acquire)) {
    const timespec interval{0, static_cast<long>(kPulseIntervalNs)};
    nanosleep(&interval, nullptr);
    if (app.stopPulses.load(std::memory_order_acquire)) break;
    Line<32> pulse;
    pulse.text("pulse ").dec(++n);
    (void)fx::postChannel(&app.producer, pulse.view());
  }
}

void stopPulses(HelloApp& app) noexcept {
  app.stopPulses.store(true, std::memory_order_release);
  if (app.pulseThread.joinable()) app.pulseThread.join();
}

void say(std::string_view what) {
  // stdout, one whole line per write, so a reader sees the order exactly.
  Line<256> line;
  line.text("hello-app: ").text(what).toStdout();
}

// The effects start on the lifecycle start: the child prints a line, and a
// one-shot timer runs alongside.
void startEffects(HelloApp& app) noexcept {
  static constexpr std::string_view kArgv[] = {"echo", "hello"};
  Effects::SpawnOptions spawn;
  spawn.key = kSpawnKey;
  spawn.argv = kArgv;
  spawn.line_msg = &onLine;
  spawn.exit_msg = &onExit;
  app.effects->spawn(spawn);
  ++app.outstanding;
  app.effects->startTimer({.key = kTimerKey, .interval_ms = kEffectTimerMs, .msg = &onTimer, .repeat = false});
  if (!app.pulses) return;
  // Under replay the open is parked and answers no producer: the journal
  // feeds what the recorded channel delivered. A refused open answers with
  // one rejected event instead.
  const auto producer = app.effects->openChannel(kChannelKey, &onChannel);
  if (!producer) return;
  app.producer = *producer;
  auto thread = spawnThread(64 * 1024, 4096, [&app] { runPulses(app); });
  if (!thread) {
    Line<96> line;
    say(line.text("channel producer not started: ").text(errorNameText(thread.error())).view());
    return;
  }
  app.pulseThread = std::move(*thread);
}

// The update: one line per result; the child's end starts the write of
// what it printed, the write's end the read of that file.
void update(HelloApp& app, const Msg& m, Effects& effects) noexcept {
  Line<160> line;
  switch (m.kind) {
    case Msg::Kind::line: {
      line.text("effect spawn line ").text(m.text.view());
      Line<72> note;
      note.text(m.text.view()).ch('\n');
      (void)app.note.assign(note.view());
      break;
    }
    case Msg::Kind::exit:
      --app.outstanding;
      if (m.exitReason == fx::ExitReason::exited) {
        line.text("effect spawn exit ").dec(m.code);
      } else {
        line.text("effect spawn ").text(fx::exitReasonName(m.exitReason));
      }
      if (app.notePath.empty()) {
        say(line.view());
        Line<96> skipped;
        skipped.text("effect file skipped: ").text(errorNameText(app.noteError));
        say(skipped.view());
        return;
      }
      effects.startFile(kWriteKey, true, app.notePath, app.note.view(), &onFile);
      ++app.outstanding;
      break;
    case Msg::Kind::file:
      --app.outstanding;
      line.text(m.write ? "effect file " : "effect file read ");
      if (m.fileReason != fx::FileReason::success) {
        if (m.write) line.text("write ");
        line.text(fx::fileReasonName(m.fileReason));
      } else if (m.write) {
        line.text("written");
        effects.startFile(kReadKey, false, app.notePath, {}, &onFile);
        ++app.outstanding;
      } else {
        line.dec(m.size).text(" bytes");
      }
      break;
    case Msg::Kind::timer:
      line.text(m.refused ? "effect timer refused" : "effect timer");
      break;
    case Msg::Kind::channel:
      switch (m.channelKind) {
        case fx::ChannelEventKind::data:
          line.text("channel ").text(m.text.view());
          break;
        case fx::ChannelEventKind::closed:
          line.text("channel closed");
          break;
        case fx::ChannelEventKind::rejected:
          line.text("channel rejected");
          break;
      }
      if (m.dropped != 0) line.text(" dropped ").dec(m.dropped).text(" total ").dec(m.droppedTotal);
      break;
  }
  say(line.view());
}

// --- the app's bridge

// "hello.echo": the payload is the result, as it came.
Result<std::string_view> echo(void*, const runtime::BridgeInvocation& call, std::span<char>) noexcept {
  return call.payload;
}

// The response area of one answer: an id and a payload as LaterCall holds them.
using LaterResponse = std::array<char, 4096 + bridge::root::kMaxIdBytes + 64>;

// "hello.later": kept until the next tick. A call that cannot be kept
// (too many waiting, or a payload or id too long) is answered at once with
// an error, so that the page's call does not wait for nothing.
Status later(void* context, const runtime::BridgeInvocation& call,
             const runtime::AsyncBridgeResponder& responder) noexcept {
  auto* app = static_cast<HelloApp*>(context);
  LaterCall kept;
  kept.responder = responder;
  const bool full = app->later.size() == kLaterCalls;
  if (full || !kept.id.assign(call.id) || !kept.payload.assign(call.payload)) {
    using bridge::root::BridgeErrorCode;
    static LaterResponse area;
    const std::string_view refusal =
        full ? bridge::root::writeErrorResponse(area, call.id, BridgeErrorCode::handler_failed,
                                                "Too many calls are waiting")
             : bridge::root::writeErrorResponse(area, call.id, BridgeErrorCode::payload_too_large,
                                                "Payload does not fit");
    return responder.respond(responder, refusal);
  }
  (void)app->later.push(kept);
  return {};
}

// The tick answers every call waiting for it, in the order they came.
void answerLaterCalls(HelloApp& app) noexcept {
  static LaterResponse area;
  for (const LaterCall& call : app.later) {
    const std::string_view response = bridge::root::writeSuccessResponse(area, call.id.view(), call.payload.view());
    if (const Status answered = call.responder.respond(call.responder, response); !answered) {
      Line<96> line;
      say(line.text("bridge later not answered: ").text(errorNameText(answered.error())).view());
    }
  }
  app.later.clear();
}

void drain(HelloApp& app, runtime::Runtime& rt) noexcept {
  runtime::ui_app::drainEffects(*app.effects, rt, [&app](Msg& m, Effects& e) { update(app, m, e); });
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

// The page of --web's main web view.
constexpr std::string_view kPage =
    "<!doctype html><html><head><title>Vorlin Hello</title></head><body><p>Vorlin Hello</p></body></html>";

// The app bridge of --bridge-app: its two commands, open to any origin and
// needing no permission.
const bridge::root::PolicyCommand kAppCommands[] = {{.name = "hello.echo"}, {.name = "hello.later"}};
const runtime::BridgeCommandHandler kAppHandlers[] = {{.command = "hello.echo", .handler = &echo}};

// A comma-separated list of a --bridge-* flag into `out`, its entries
// pointing into the argument; an empty value is the empty list. Nothing
// for an empty entry or more entries than fit.
template <size_t N>
std::optional<std::span<const std::string_view>> commaList(std::string_view value,
                                                           std::array<std::string_view, N>& out) noexcept {
  size_t n = 0;
  while (!value.empty()) {
    const size_t comma = value.find(',');
    const std::string_view entry = value.substr(0, comma);
    if (entry.empty() || n == N) return std::nullopt;
    out[n++] = entry;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
    if (value.empty()) return std::nullopt;  // a trailing comma
  }
  return std::span<const std::string_view>(out.data(), n);
}

// With --web the same window also holds its main web view, which the
// app's page (its source) is loaded into; the scene names the app's own
// origin as its address.
const runtime::ShellView kWebViews[] = {
    {.label = "canvas", .kind = platform::types::ViewKind::gpu_surface, .fill = true},
    {.label = "main", .kind = platform::types::ViewKind::webview, .url = "omber://app/", .fill = true}};
const runtime::ShellWindow kWebWindows[] = {{.label = "main",
                                             .title = "Vorlin Hello",
                                             .views = kWebViews,
                                             .width = 620,
                                             .height = 520,
                                             .minWidth = 540,
                                             .minHeight = 440,
                                             .hideOnClose = true}};

Status scene(runtime::AppScene* out, void* context) noexcept {
  out->windows = static_cast<const HelloApp*>(context)->web ? std::span(kWebWindows) : std::span(kWindows);
  return {};
}

// "scene main 620x520 views canvas:gpu_surface"
void reportScene(const runtime::Runtime& rt) {
  Line<512> line;
  line.text("scene");
  for (const auto& win : rt.windows) {
    line.ch(' ').text(win.label.view()).ch(' ');
    line.dec(static_cast<int64_t>(win.frame.width)).ch('x').dec(static_cast<int64_t>(win.frame.height));
  }
  line.text(" views");
  for (const auto& v : rt.views) line.ch(' ').text(v.label.view()).ch(':').text(platform::types::viewKindName(v.kind));
  say(line.view());
}

// Asks the surface for its next paced frame. A platform without GPU
// surfaces has nothing to pace: it is left at that.
void requestSurfaceFrame(const runtime::Runtime& rt) {
  const auto& s = rt.options.platform.services;
  if (s.requestGpuSurfaceFrame == nullptr) return;
  const Status asked = s.requestGpuSurfaceFrame(s.context, kSurfaceWindowId, kSurfaceLabel);
  if (asked || asked.error() == ErrorName::UnsupportedService) return;
  Line<96> line;
  say(line.text("surface frame request failed: ").text(errorNameText(asked.error())).view());
}

// One plain frame on the canvas: a host's input road waits for a surface
// to show something before it plays, and the page is what --web is for.
void paintOnce(HelloApp& app, const runtime::Runtime& rt) {
  if (!app.web || app.painted) return;
  app.painted = true;
  static constexpr size_t kSide = 8;
  static const std::array<uint8_t, kSide* kSide* 4> kPixels = [] {
    std::array<uint8_t, kSide * kSide * 4> px{};
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 0x30, px[i + 1] = 0x60, px[i + 2] = 0x90, px[i + 3] = 0xFF;
    return px;
  }();
  const auto& s = rt.options.platform.services;
  if (s.presentGpuSurfacePixels == nullptr) return;
  const Status shown = s.presentGpuSurfacePixels(
      s.context,
      {.windowId = kSurfaceWindowId, .label = kSurfaceLabel, .width = kSide, .height = kSide, .rgba = kPixels});
  if (shown || shown.error() == ErrorName::UnsupportedService) return;
  Line<96> line;
  say(line.text("surface present failed: ").text(errorNameText(shown.error())).view());
}

// "surface frame <n>", and before the first one's line the latency from
// the surface's creation to it.
void onSurfaceFrame(HelloApp& app, const runtime::Runtime& rt, const platform::types::GpuSurfaceFrame& frame) {
  if (frame.windowId != kSurfaceWindowId || frame.label != kSurfaceLabel) return;
  paintOnce(app, rt);
  if (!app.surfaceLatencyReported) {
    app.surfaceLatencyReported = true;
    Line<80> latency;
    say(latency.text("first frame latency ").dec(frame.summary.firstFrameLatencyNs).text(" ns").view());
  }
  Line<64> line;
  say(line.text("surface frame ").dec(frame.frameIndex).view());
  if (app.firstSurfaceFrameNs == 0) app.firstSurfaceFrameNs = frame.timestampNs;
  if (frame.timestampNs - app.firstSurfaceFrameNs < kSurfaceFramesForNs) requestSurfaceFrame(rt);
}

// "hello.note TEXT": the main window's label view "note" shows TEXT
// ("noted" without one), made at the first note. Every command is printed,
// so a driver also sees the ones the app has no use for.
constexpr std::string_view kNoteCommand = "hello.note";
constexpr std::string_view kNoteView = "note";

void onCommand(runtime::Runtime& rt, const runtime::CommandPayload& c) {
  Line<192> line;
  say(line.text("command ").text(c.name).view());
  if (c.name != kNoteCommand) return;
  namespace wv = runtime::window_view_runtime;
  const std::string_view text = c.label.empty() ? std::string_view("noted") : c.label;
  const bool made = wv::findViewIndex(rt, kSurfaceWindowId, kNoteView).has_value();
  const auto shown = made ? wv::updateView(rt, kSurfaceWindowId, kNoteView, {.text = text})
                          : wv::createView(rt, {.windowId = kSurfaceWindowId,
                                                .label = kNoteView,
                                                .text = text,
                                                .frame = {16, 16, 240, 24},
                                                .kind = platform::types::ViewKind::label});
  Line<192> result;
  if (shown) {
    result.text("note ").text(text);
  } else {
    result.text("note failed: ").text(errorNameText(shown.error()));
  }
  say(result.view());
}

Status onEvent(void* context, runtime::Runtime* rt, const RuntimeEvent* event) noexcept {
  auto* app = static_cast<HelloApp*>(context);
  runtime::ui_app::bindEffectsChannel(*app->effects, *rt);
  switch (event->kind) {
    case RuntimeEventKind::lifecycle: {
      Line<64> line;
      say(line.text("lifecycle ").text(runtime::lifecyclePhaseName(event->phase)).view());
      if (event->phase == runtime::LifecyclePhase::frame && !app->sceneReported) {
        app->sceneReported = true;
        reportScene(*rt);
        // The surface exists from here on.
        requestSurfaceFrame(*rt);
      }
      if (event->phase == runtime::LifecyclePhase::start && !app->timerStarted) {
        const auto& s = rt->options.platform.services;
        if (s.startTimer != nullptr && s.startTimer(s.context, 1, 1'000'000'000, true)) app->timerStarted = true;
        startEffects(*app);
      }
      return {};
    }
    case RuntimeEventKind::effects_wake:
      drain(*app, *rt);
      return {};
    case RuntimeEventKind::timer: {
      if (runtime::ui_app::handleEffectTimerEvent(*app->effects, *event,
                                                  [app](Msg& m, Effects& e) { update(*app, m, e); })) {
        return {};
      }
      ++app->ticks;
      Line<64> line;
      say(line.text("tick ").dec(app->ticks).view());
      answerLaterCalls(*app);
      return {};
    }
    case RuntimeEventKind::video:
      (void)runtime::ui_app::handleRuntimeVideoEvent(*app->effects, *event,
                                                     [app](Msg& m, Effects& e) { update(*app, m, e); });
      return {};
    case RuntimeEventKind::gpu_surface_frame:
      onSurfaceFrame(*app, *rt, event->gpuFrame);
      return {};
    case RuntimeEventKind::appearance_changed:
      say(event->appearance.dark ? "appearance dark" : "appearance light");
      return {};
    case RuntimeEventKind::command:
      onCommand(*rt, event->command);
      return {};
    default:
      return {};
  }
}

Status onStop(void* context, runtime::Runtime* rt) noexcept {
  auto* app = static_cast<HelloApp*>(context);
  const auto& s = rt->options.platform.services;
  if (app->timerStarted && s.cancelTimer != nullptr) (void)s.cancelTimer(s.context, 1);
  stopPulses(*app);
  // Live effects end while the runtime they wake still exists. A replay
  // keeps them for its final check, which ends them (onReplay).
  if (!app->effects->core().replayMode) app->effects->deinit();
  say("stopped");
  return {};
}

Status onReplay(void* context, runtime::Runtime*, const runtime::ReplayItem* item) noexcept {
  auto* app = static_cast<HelloApp*>(context);
  const Status answer = runtime::ui_app::replayFn(*app->effects, *item);
  if (item->tag == runtime::ReplayTag::finish) app->effects->deinit();
  return answer;
}

// The headless road: before the script's shutdown the wakes the effects
// asked for become wake events until the child and file effects have ended
// (at most 10 s). The script has no clock, so no timer fires there.
Status deliverOutstandingWakes(examples::HeadlessDriver& driver, void* user) noexcept {
  auto* app = static_cast<HelloApp*>(user);
  return driver.deliverWakesWhile([app] { return app->outstanding > 0; });
}

// --- the automation flags

constexpr uint64_t kDefaultStaleMs = 2000;
constexpr std::string_view kDefaultAutomationLabel = "Vorlin Hello";
// The runtime builds each path in the folder in a buffer of this many
// bytes and leaves a file alone rather than cut its path. The longest
// name it uses there is a screenshot's temporary file: "screenshot-", a
// view label of up to 64 bytes and ".png.tmp". A longer folder would take
// no command or publish nothing, with no word of why, so it is refused.
constexpr size_t kLongestFolderName =
    std::string_view("screenshot-").size() + runtime::view::kViewLabelBytes + std::string_view(".png.tmp").size();
constexpr size_t kLongestAutomationFolder = runtime::automation_intake::kPathBufferBytes - 1 -
                                            std::max(automation::server::kMaxCommandFileName, kLongestFolderName);
static_assert(kLongestAutomationFolder == 172, "the usage line names the limit");

struct AutomationFlags {
  std::optional<std::string_view> folder, label, staleMs;
};

// The server of the flags, or the usage error that refuses them.
std::expected<automation::server::Server, std::string_view> automationServer(const AutomationFlags& f) noexcept {
  if (!f.folder)
    return std::unexpected(std::string_view("--automation-label and --automation-stale-ms need --automation DIR"));
  automation::server::Server server;
  if (f.folder->empty() || f.folder->size() > kLongestAutomationFolder) {
    return std::unexpected(std::string_view("--automation DIR takes a folder path of 1 to 172 bytes"));
  }
  (void)server.commandFolder.assign(*f.folder);
  const std::string_view label = f.label.value_or(kDefaultAutomationLabel);
  const bool control =
      std::ranges::any_of(label, [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; });
  if (label.empty() || control || !server.label.assign(label)) {
    return std::unexpected(std::string_view("--automation-label takes 1 to 128 bytes, no control characters"));
  }
  uint64_t ms = kDefaultStaleMs;
  if (f.staleMs) {
    const std::string_view n = *f.staleMs;
    const auto r = std::from_chars(n.data(), n.data() + n.size(), ms);
    // 0 would throw away every command file the driver has not finished
    // writing at the first frame that sees it.
    if (n.empty() || r.ec != std::errc() || r.ptr != n.data() + n.size() || ms == 0) {
      return std::unexpected(std::string_view("--automation-stale-ms takes a whole number of milliseconds from 1 up"));
    }
  }
  server.staleAgeNs = static_cast<__int128>(ms) * 1'000'000;
  return server;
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
  app.replay_fn = &onReplay;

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
  AutomationFlags automationFlags;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      static constexpr std::string_view kHelp[] = {
          "usage: vorlin-hello-app [--headless[=N]] [--pulses] [--web] [--bridge-switch on|off]",
          "                        [--bridge-origins A,B] [--bridge-permissions P,Q] [--bridge-app]",
          "                        [--automation DIR [--automation-label L] [--automation-stale-ms N]]",
          "  --headless[=N]  run on the headless platform's script with N frame requests (default 1) instead of the "
          "host",
          "  --pulses        open an app channel fed by a producer thread of its own",
          "  --web           give the main window a main web view with a page of its own",
          "  --bridge-switch on|off     the bridge's built-in API switch (default off)",
          "  --bridge-origins A,B       the page origins the built-in API allows (default omber://app)",
          "  --bridge-permissions P,Q   the granted permissions, \"\" for none (default command,view,window)",
          "  --bridge-app    an app bridge: hello.echo answers its payload, hello.later at the next tick",
          "  --automation DIR           take a test driver's command files from DIR (at most 172 bytes) and",
          "                             publish what the app shows there",
          "  --automation-label L       the title an untitled window shows the driver (default Vorlin Hello)",
          "  --automation-stale-ms N    drop a command file still unfinished N ms after it was last written",
          "                             (default 2000)",
          "  VORLIN_SESSION_RECORD=FILE  record the run into a session journal",
          "  VORLIN_SESSION_REPLAY=FILE  replay a recorded journal on the headless platform",
          "  VORLIN_WINDOW_TIMING        print the launch timing lines on standard error",
          "  VORLIN_STANDIN_DOCK_ICON_PNG=FILE  write each adopted application icon there as a PNG"};
      for (const std::string_view line : kHelp) Line<160>().text(line).toStdout();
      return 0;
    }
    if (a == "--headless") headlessFrames = 1;
    if (a == "--pulses") state.pulses = true;
    if (a == "--web") {
      app.source = {.text = kPage, .kind = platform::types::WindowSourceKind::html};
      state.web = true;
      options.webLayerBuilt = true;
    }
    if (a == "--bridge-app") {
      static const runtime::AsyncBridgeCommandHandler kLater[] = {
          {.command = "hello.later", .context = &state, .handler = &later}};
      options.appBridge = runtime::AppBridgeOptions{
          .policy = {.commands = kAppCommands, .enabled = true}, .handlers = kAppHandlers, .asyncHandlers = kLater};
    }
    if (a == "--bridge-switch" || a == "--bridge-origins" || a == "--bridge-permissions") {
      if (i + 1 == argc) {
        Line<96>().text("hello-app: ").text(a).text(" needs a value").toStderr();
        return 2;
      }
      const std::string_view value = argv[++i];
      if (a == "--bridge-switch") {
        if (value != "on" && value != "off") {
          writeStderrLine("hello-app: --bridge-switch takes on or off");
          return 2;
        }
        options.bridgeFlag = value == "on";
        continue;
      }
      // The lists point into the arguments, which outlive the run.
      static std::array<std::string_view, 8> origins, permissions;
      const bool isOrigins = a == "--bridge-origins";
      const auto list = commaList(value, isOrigins ? origins : permissions);
      if (!list) {
        Line<128>().text("hello-app: ").text(a).text(" takes at most 8 names, none empty").toStderr();
        return 2;
      }
      (isOrigins ? options.security.navigationOrigins : options.security.permissions) = *list;
    }
    if (a == "--automation" || a == "--automation-label" || a == "--automation-stale-ms") {
      if (i + 1 == argc) {
        Line<96>().text("hello-app: ").text(a).text(" needs a value").toStderr();
        return 2;
      }
      // The values point into the arguments, which outlive the run.
      const std::string_view value = argv[++i];
      (a == "--automation"         ? automationFlags.folder
       : a == "--automation-label" ? automationFlags.label
                                   : automationFlags.staleMs) = value;
      continue;
    }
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

  if (automationFlags.folder || automationFlags.label || automationFlags.staleMs) {
    const auto server = automationServer(automationFlags);
    if (!server) {
      Line<160>().text("hello-app: ").text(server.error()).toStderr();
      return 2;
    }
    options.automation = *server;
  }

  char cacheBuf[1024];
  char noteBuf[1200];
  if (auto folder = root::resolveOne({.name = options.bundleIdentifier}, debug::root::envFromMap(init.environment),
                                     static_cast<uint8_t>(root::FolderKind::cache), cacheBuf);
      !folder) {
    state.noteError = folder.error();
  } else if (auto path = root::joinPath(*folder, kNoteName, noteBuf); !path) {
    state.noteError = path.error();
  } else {
    state.notePath = *path;
  }

  state.effects = pageNew<Effects>();
  if (state.effects == nullptr) {
    writeStderrLine("hello-app: run failed: OutOfMemory");
    return 1;
  }

  // A journal to replay chooses the road, as it does for the host: the
  // runner replays its events on the headless platform, so the script's
  // frames of --headless have nothing to add.
  const bool replay = debug::root::envLookup(init.environment, "VORLIN_SESSION_REPLAY").has_value();
  if (replay && headlessFrames >= 0) {
    writeStderrLine("hello-app: VORLIN_SESSION_REPLAY is set: replaying the journal (--headless does not apply)");
  }
  Status result;
  if (headlessFrames >= 0 && !replay) {
    NullPlatform::Config config;
    config.frameCount = static_cast<uint32_t>(headlessFrames);
    (void)config.displayName.assign(options.displayName);
    (void)config.appId.assign(options.appId);
    config.mainWindow.frame = options.mainWindowFrame;
    // The surface the script reports fills the main window: a resize sets
    // the window's size, so the two must agree.
    config.surface.width = options.mainWindowFrame.width;
    config.surface.height = options.mainWindowFrame.height;
    examples::HeadlessDriver driver;
    driver.headless = NullPlatform::create(config);
    driver.beforeShutdown = &deliverOutstandingWakes;
    driver.user = &state;
    if (driver.headless == nullptr) return 1;
    root::PreparedPlatform prepared{driver.platform(), [](void* ctx) noexcept {
                                      NullPlatform::destroy(static_cast<examples::HeadlessDriver*>(ctx)->headless);
                                    }};
    // Recorded like the host road when VORLIN_SESSION_RECORD names a journal.
    prepared.recorder = root::startSessionRecordingFromEnvironment(
        init.environment, options.appId, options.mainWindowFrame.width, options.mainWindowFrame.height);
    result = root::runOnPlatform(app, options, init, prepared);
  } else {
    result = root::runWithOptions(app, options, init);
  }
  stopPulses(state);
  state.effects->deinit();
  pageDelete(state.effects);
  if (!result) {
    Line<128> line;
    line.text("hello-app: run failed: ").text(errorNameText(result.error())).toStderr();
    return 1;
  }
  return 0;
}
