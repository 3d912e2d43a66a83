// The dictation's two waits, whole, as the user sees them: from the hold
// key's release (the stand-in session's key-up) to curl's start (the moment
// its image replaced the spawning process's, stamped by the stub curl
// first thing), and from curl's exit (stamped by the stub just before it
// exits) to the paste (the first moment the stand-in session has the
// app's Command+V). Everything between counts: the session delivering the
// release to the glue's tap thread, the glue's report through the app's
// channel, the host's wake and drain, the update that stops the take and
// builds the request, the effects worker's spawn and the exec; then the
// worker reading curl's answer and reaping it, the wake, the drain, the
// clipboard read and write and the posted paste.
//
// The app runs on the headless platform's services with the glue over the
// stand-in session, its hold key F13, a microphone of virtual time, and
// the benchmark's thread as the host: it waits for the platform's wake and
// drains the app's messages, as the application loop does. The curl on
// PATH is bench_dictation_curl, which never touches the network (the app's
// service address is a loopback one besides).
//
// Anchor: a bare posix_spawn of `true` and its wait, in the same run.
// Goals: the key-up leg at most 2x the anchor (it holds one process start,
// curl's, so our own work on it may take at most as long again); the exit
// leg at most 1x (no process starts on it: the paste must follow curl's
// exit within the time it takes to start one). The ratios are printed after
// the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <semaphore>
#include <string>

#include "standin/accessibility.hpp"
#include "standin/audio_input.hpp"
#include "standin/session_events.hpp"
#include "timing_reporter.hpp"
#include "vorlin/app/loop.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/main/app.hpp"

#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

extern char** environ;

namespace {

using namespace wrenly::main;
using UiApp = vorlin::runtime::ui_app::UiAppWithFeatures<Model, Msg>;
namespace ax = vorlin::standin::accessibility;
namespace mic = vorlin::standin::audio_input;
namespace np = vorlin::platform::null_platform;

constexpr const char* kHoldKey = "F13";
constexpr uint32_t kHoldKeyCode = 13;
constexpr int kRoundTimeoutMs = 10000;

int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The host's wake: the platform's wake service, which the app's channels
// and effects call from any thread, releases the host's wait.
std::counting_semaphore<1 << 20> gWakes{0};
vorlin::Status (*gPlatformWake)(void*) = nullptr;

vorlin::Status wakeHost(void* context) {
  gWakes.release();
  return gPlatformWake(context);
}

std::string makeFolder() {
  char path[] = "/tmp/bench-dictation-XXXXXX";
  if (mkdtemp(path) == nullptr) std::abort();
  return path;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// One app, connected, with a key, a microphone and a focused application.
struct Rig {
  std::string folder = makeFolder();
  np::NullPlatform* platform = nullptr;
  vorlin::platform::types::Platform p{};
  UiApp* app = nullptr;
  uint16_t holdKey = 0;

  Rig() {
    // The stub curl, copied (not linked) so that its stamps land here.
    std::filesystem::copy_file(VORLIN_BENCH_CURL_STUB, folder + "/curl");
    chmod((folder + "/curl").c_str(), 0755);
    const std::string path = folder + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    std::string wave = "RIFF";
    auto le = [&](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) wave += static_cast<char>((v >> (8 * i)) & 255);
    };
    const uint32_t data = 16000 * 2 * 4;
    le(36 + data, 4);
    wave += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(16000, 4), le(32000, 4), le(2, 2), le(16, 2);
    wave += "data";
    le(data, 4);
    wave += std::string(data, '\x01');
    writeText(folder + "/voice.wav", wave);

    platform = np::NullPlatform::create({});
    p = platform->platform();
    gPlatformWake = p.services.wake;
    p.services.wake = &wakeHost;
    UiApp::Options options;
    options.update = &update;
    app = UiApp::create(options);
    Fx& fx = app->effects;
    fx.core().bindServices(&p.services);
    const std::string token = "wz1.benchToken";
    (void)p.services.setCredential(
        p.context,
        {WRENLY_BUNDLE_ID, kTokenAccount, std::span(reinterpret_cast<const uint8_t*>(token.data()), token.size())});
    Model& m = app->model;
    m.hasToken = true;
    m.settings.hotkey = {kHoldKeyCode, 0};
    m.serviceBase.set("https://127.0.0.1:9");
    m.recordingPath.set(folder + "/take.wav");
    ax::setTrusted(true);
    ax::setFrontmost(4242, "Quill Notes");
    ax::setFocusedWindowTitle("Draft");
    ax::setFocusedSelection("a few selected words");
    mic::setPacing(mic::Pacing::virtual_time);
    mic::setAuthorization(mic::Authorization::authorized);
    mic::setSource(folder + "/voice.wav");
    (void)openPlatformChannel(fx);
    if (wrenly_init(&wrenly::platform::backend::eventBridge, nullptr) != WRENLY_OK ||
        wrenly_hotkey_register(kHoldKeyCode, 0) != WRENLY_OK) {
      std::abort();
    }
    holdKey = *vorlin::standin::session_events::virtualKeyForName(kHoldKey);
    // The tap thread adds its source to its run loop on its own time; a key
    // pressed before that passes by unseen.
    for (int i = 0; i < 5000 && vorlin::standin::session_events::liveTapCount() == 0; ++i) usleep(1000);
    if (vorlin::standin::session_events::liveTapCount() == 0) std::abort();
  }
  ~Rig() {
    (void)wrenly_shutdown();
    wrenly::platform::backend::sinkPost.store(nullptr);
    app->effects.deinit();
    UiApp::destroy(app);
    np::NullPlatform::destroy(platform);
    (void)std::system(("rm -rf " + folder).c_str());
  }
  Model& m() { return app->model; }
  Fx& fx() { return app->effects; }
  void send(MsgTag tag) { update(m(), Msg::of(tag), fx()); }
  void drain() {
    auto bounds = fx().deliveryBounds();
    std::optional<Msg> msg;
    for (;;) {
      fx().takeMsgWithin(msg, bounds);
      if (!msg) break;
      update(m(), *msg, fx());
    }
  }
  // The host loop until `done()`: each wake drains the app's messages.
  // False after the round's time-out.
  template <class Done>
  bool pumpUntil(Done done) {
    const int64_t deadline = monotonicNs() + int64_t{kRoundTimeoutMs} * 1000000;
    drain();
    while (!done()) {
      if (monotonicNs() > deadline) return false;
      (void)gWakes.try_acquire_for(std::chrono::milliseconds(20));
      drain();
    }
    return true;
  }
  void dismiss() {
    Msg t = Msg::of(MsgTag::timer_fired);
    t.timerKey = kTimerPillDismiss;
    update(m(), t, fx());
  }

  // One dictation: the key held over 400 ms of speech, released, curl run,
  // the text pasted. The four moments, or none when a step did not come.
  struct Moments {
    int64_t keyUp = 0, curlStart = 0, curlExit = 0, paste = 0;
  };
  std::optional<Moments> dictate() {
    namespace events = vorlin::standin::session_events;
    Moments t;
    (void)events::pressKey(holdKey);
    if (!pumpUntil([&] { return m().sessionState == SessionState::recording; })) {
      std::fprintf(stderr, "dictation: the key press started no recording (session state %d)\n", int(m().sessionState));
      return std::nullopt;
    }
    (void)mic::advance(400);
    drain();
    std::filesystem::remove(folder + "/curl-stamps");
    const size_t pastes = events::pasteCount();
    t.keyUp = monotonicNs();
    (void)events::releaseKey(holdKey);
    // The paste is posted inside a drain: its moment is that drain's end.
    if (!pumpUntil([&] { return events::pasteCount() > pastes; })) {
      std::fprintf(stderr, "dictation: the key release reached no paste (session state %d)\n", int(m().sessionState));
      return std::nullopt;
    }
    t.paste = monotonicNs();
    long long start = 0, exit = 0;
    std::ifstream(folder + "/curl-stamps") >> start >> exit;
    t.curlStart = start;
    t.curlExit = exit;
    dismiss();
    if (!pumpUntil([&] { return m().sessionState == SessionState::idle; })) return std::nullopt;
    if (!(t.keyUp < t.curlStart && t.curlStart < t.curlExit && t.curlExit < t.paste)) return std::nullopt;
    return t;
  }
};

// The app's status lines go to standard output like the report: they are
// dropped while a benchmark runs (the report is written after it).
struct QuietStdout {
  int saved = dup(STDOUT_FILENO);
  QuietStdout() {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    (void)dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    (void)dup2(saved, STDOUT_FILENO);
    close(saved);
  }
};

enum class Leg : uint8_t { keyUpToCurlStart, curlExitToPaste };

void BM_Leg(benchmark::State& state, Leg leg) {
  const QuietStdout quiet;
  Rig rig;
  for (auto _ : state) {
    const auto t = rig.dictate();
    if (!t) {
      state.SkipWithError("a dictation did not reach its paste");
      break;
    }
    const int64_t ns = leg == Leg::keyUpToCurlStart ? t->curlStart - t->keyUp : t->paste - t->curlExit;
    state.SetIterationTime(static_cast<double>(ns) / 1e9);
  }
}
BENCHMARK_CAPTURE(BM_Leg, KeyUpToCurlStart, Leg::keyUpToCurlStart)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(100);
BENCHMARK_CAPTURE(BM_Leg, CurlExitToPaste, Leg::curlExitToPaste)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(100);

// The anchor: starting a process that does nothing, and waiting for it.
void BM_PosixSpawnTrueAnchor(benchmark::State& state) {
  char truePath[] = "/bin/true";
  char* argv[] = {truePath, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, truePath, nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("no /bin/true");
      break;
    }
    int status = 0;
    (void)waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_PosixSpawnTrueAnchor)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_Leg/KeyUpToCurlStart/iterations:100/manual_time",
     .anchor = "BM_PosixSpawnTrueAnchor/iterations:200/real_time",
     .goal = 2,
     .anchorLabel = "posix_spawn of true and its wait",
     .goalDigits = 0},
    {.measured = "BM_Leg/CurlExitToPaste/iterations:100/manual_time",
     .anchor = "BM_PosixSpawnTrueAnchor/iterations:200/real_time",
     .goal = 1,
     .anchorLabel = "posix_spawn of true and its wait",
     .goalDigits = 0},
};

void printRatios(const vorlin::bench::TimingReporter& r) { vorlin::bench::printRatios(r, kRatios); }

}  // namespace

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, printRatios); }
