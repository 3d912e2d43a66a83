/*
 * Runs the app loop on a small counter model whose hooks leave a trace in two places: messages
 * pile up in the model's `received`, and hook names go to the vector behind `g_hooks`. A fixture
 * reserves the main window, adds the canvas view and only then creates the app. After that, its
 * helpers each build a runtime event and hand it to the app's event function. Results of effects
 * come back through the `on...Msg` functions as a CounterMsg, which `counterUpdate` records.
 */
#pragma once
// An application loop on the headless platform for the loop's tests: a
// counter app whose hooks log what they were called for, one main window
// with its GPU-surface canvas "console", and helpers that deliver runtime
// events straight to the loop's entry point.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/app/loop.hpp"

namespace vorlin::test::ui_app_harness {

namespace fx = runtime::effects;
namespace ua = runtime::ui_app;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;
using windows_harness::Headless;

// One flat struct serves all kinds, and fields that a kind does not fill keep their defaults. A
// default-built message is an increment, which `counterCommand` relies on.
struct CounterMsg {
  enum class Kind : uint8_t { increment, timer, exit, clipboard, chrome, lifecycle, stage, frame, appTimer, video };
  Kind kind = Kind::increment;
  uint64_t key = 0;
  std::string text;
  // Holds the exit code for an exit message and the event kind as a number for a video message.
  int32_t code = -1;
  fx::ExitReason reason = fx::ExitReason::exited;
};

struct CounterModel {
  int64_t count = 0;
  // How many widgets the view builds under its root (beyond the label).
  size_t extraNodes = 0;
  // The view shows the label, a space and the count, so a fresh model reads "count 0".
  std::string label = "count";
  std::vector<std::string> log;
  std::vector<CounterMsg> received;
  std::vector<size_t> preUpdateNodeCounts;
};

inline std::vector<std::string>* g_hooks = nullptr;  // the hooks' log, set by each fixture
// Does nothing while `g_hooks` is null, so the hooks also work under a fixture that keeps no log.
inline void hook(const std::string& what) {
  if (g_hooks != nullptr) g_hooks->push_back(what);
}

// Copies the output into the message's own string, so a message kept in `received` does not depend
// on the result's buffer.
inline CounterMsg onExitMsg(const fx::ExitResult* r) {
  CounterMsg m;
  m.kind = CounterMsg::Kind::exit;
  m.key = r->key;
  m.text = std::string(r->stdout);
  m.code = r->exitCode;
  m.reason = r->reason;
  return m;
}

inline CounterMsg onTimerMsg(const fx::TimerResult* r) {
  CounterMsg m;
  m.kind = CounterMsg::Kind::timer;
  m.key = r->key;
  return m;
}

inline CounterMsg onVideoMsg(const fx::VideoEvent* e) {
  CounterMsg m;
  m.kind = CounterMsg::Kind::video;
  m.key = e->key;
  m.code = static_cast<int32_t>(e->kind);
  return m;
}

inline CounterMsg onClipboardMsg(const fx::ClipboardResult* r) {
  CounterMsg m;
  m.kind = CounterMsg::Kind::clipboard;
  m.key = r->key;
  m.text = std::string(r->text);
  return m;
}

// The switch has no default, so a compiler that warns about unhandled enum values can point to a
// kind added without a name. The "?" answers only values outside the enum.
inline std::string_view kindName(CounterMsg::Kind k) {
  switch (k) {
    case CounterMsg::Kind::increment: return "increment";
    case CounterMsg::Kind::timer: return "timer";
    case CounterMsg::Kind::exit: return "exit";
    case CounterMsg::Kind::clipboard: return "clipboard";
    case CounterMsg::Kind::chrome: return "chrome";
    case CounterMsg::Kind::lifecycle: return "lifecycle";
    case CounterMsg::Kind::stage: return "stage";
    case CounterMsg::Kind::frame: return "frame";
    case CounterMsg::Kind::appTimer: return "appTimer";
    case CounterMsg::Kind::video:
      return "video";
  }
  return "?";
}

// Logs and stores the message before the switch, so kinds without a case of their own still show
// up in both logs.
inline void counterUpdate(CounterModel& m, const CounterMsg& msg, fx::Effects<CounterMsg>& effects) {
  hook("update:" + std::string(kindName(msg.kind)));
  m.received.push_back(msg);
  switch (msg.kind) {
    case CounterMsg::Kind::increment:
      ++m.count;
      break;
    case CounterMsg::Kind::stage:
      // Three results staged at once: each clipboard operation answers on
      // the spot.
      effects.startClipboard(5, true, "one", &onClipboardMsg);
      effects.startClipboard(6, true, "two", &onClipboardMsg);
      effects.startClipboard(7, false, {}, &onClipboardMsg);
      break;
    case CounterMsg::Kind::clipboard:
      // The read's answer starts another read, which waits for a later wake.
      if (msg.key == 7) effects.startClipboard(8, false, {}, &onClipboardMsg);
      break;
    default:
      break;
  }
}

inline void counterBoot(CounterModel&, fx::Effects<CounterMsg>& effects) {
  hook("boot");
  // Static storage keeps the argument list alive after this hook has returned.
  static constexpr std::string_view kArgv[] = {"/bin/sh", "-c", "printf hi"};
  fx::Effects<CounterMsg>::SpawnOptions spawn;
  spawn.key = 3;
  spawn.argv = kArgv;
  spawn.collect_output = true;
  spawn.exit_msg = &onExitMsg;
  effects.spawn(spawn);
  // Fires once, under key 1. Timers and processes have their keys copied into the message, so a
  // test can tell the sources apart.
  effects.startTimer({.key = 1, .interval_ms = 50, .msg = &onTimerMsg, .repeat = false});
}

inline Status counterView(Widget& out, ui::Ui& builder, const CounterModel& m) {
  hook("view");
  // At least one widget is requested here, so an empty span can only mean that the builder had no
  // room. With `extraNodes` = 2 the span holds the label and two spacers, four widgets with the
  // root.
  std::span<Widget> kids = builder.widgets(1 + m.extraNodes);
  if (kids.empty()) return fail(ErrorName::OutOfMemory);
  kids[0].kind = WidgetKind::text;
  kids[0].id = 10;
  // The joined string is a temporary that ends with this statement, so the widget takes the text
  // the builder returns for it.
  kids[0].text = builder.text(m.label + " " + std::to_string(m.count));
  for (size_t i = 1; i < kids.size(); ++i) {
    kids[i].kind = WidgetKind::spacer;
    kids[i].frame = {0, 0, 1, 1};
  }
  out.kind = WidgetKind::column;
  out.id = 1;
  out.children = kids;
  return {};
}

// Only the exact name "app.increment" yields a message; for other names the hook returns nothing.
inline std::optional<CounterMsg> counterCommand(std::string_view name) {
  if (name != "app.increment") return std::nullopt;
  return CounterMsg{};
}

inline std::optional<CounterMsg> counterChrome(const platform::types::WindowChrome&) {
  hook("chrome");
  CounterMsg m;
  m.kind = CounterMsg::Kind::chrome;
  return m;
}

// Keeps the timer's id and drops the second argument.
inline std::optional<CounterMsg> counterAppTimer(uint64_t id, uint64_t) {
  CounterMsg m;
  m.kind = CounterMsg::Kind::appTimer;
  m.key = id;
  return m;
}

using App = ua::UiAppWithFeatures<CounterModel, CounterMsg>;

inline App::Options counterOptions() {
  App::Options o;
  // Must equal the label of the view that `start` adds.
  o.canvasLabel = "console";
  o.appId = "dev.vorlin.counter";
  o.update = &counterUpdate;
  o.boot = &counterBoot;
  o.view = &counterView;
  o.onCommand = &counterCommand;
  o.chromeInsetsFn = &counterChrome;
  o.onTimer = &counterAppTimer;
  return o;
}

// A main window "main" (id 1) with the canvas "console" of 320 × 240.
struct LoopFixture : ::testing::Test {
  Headless h;
  App* app = nullptr;
  std::vector<std::string> hooks;

  // Set before the test body runs, so hooks called while the app is being created are logged too.
  void SetUp() override { g_hooks = &hooks; }
  // The app goes first, while the log and the headless platform it worked with still exist.
  void TearDown() override {
    App::destroy(app);
    g_hooks = nullptr;
  }

  // Sends no event, so the first frame is left to the test. A failed ASSERT here returns from this
  // helper only, not from the test that called it.
  void start(const App::Options& options = counterOptions()) {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "console", platform::types::ViewKind::gpu_surface, std::nullopt, {0, 0, 320, 240}));
    app = App::create(options);
    ASSERT_NE(app, nullptr);
  }

  Status send(const RuntimeEvent& e) { return App::eventFn(app, h.rt, &e); }

  // The default size matches the canvas added by `start`. Pass another size to act out a resize,
  // or another label to address a different canvas; the window id stays 1.
  Status frame(float width = 320, float height = 240, float scale = 2, std::string_view label = "console") {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::gpu_surface_frame;
    e.gpuFrame.windowId = 1;
    e.gpuFrame.label = label;
    e.gpuFrame.width = width;
    e.gpuFrame.height = height;
    e.gpuFrame.scale = scale;
    return send(e);
  }

  Status command(std::string_view name) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::command;
    e.command.name = name;
    return send(e);
  }

  Status timer(uint64_t id, uint64_t value = 0) {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::timer;
    e.timer.timerId = id;
    e.timer.timestampNs = value;
    return send(e);
  }

  Status wake() {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::effects_wake;
    return send(e);
  }

  // Wakes until `done` holds (at most 5 s): a child's exit arrives through
  // a worker thread.
  template <class Done>
  bool wakeUntil(Done done) {
    // Checks `done` before the first wake, so nothing is sent if it already holds. The bound is
    // 5000 pauses of 1 ms, with the time of the wakes on top. A failing wake ends the wait with
    // false.
    for (int i = 0; i < 5000 && !done(); ++i) {
      if (!wake()) return false;
      if (done()) break;
      usleep(1000);
    }
    return done();
  }

  // Reads the model through `app`, so `start` must have succeeded first.
  size_t countOf(CounterMsg::Kind k) const {
    size_t n = 0;
    for (const auto& m : app->model.received) n += m.kind == k ? 1 : 0;
    return n;
  }
};

}  // namespace vorlin::test::ui_app_harness
