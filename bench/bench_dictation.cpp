// The dictation's two steps that the user waits on, our own work only: from
// the key's release (the glue's report posted into the app's channel, the
// drain, the update) to curl's spawn being issued; and from curl's exit (its
// answer delivered as the message) through the clipboard read and write to
// the paste keystroke being issued. The child process itself is left out:
// its start happens on an effects worker, and its run is paused over. The
// app runs on the headless platform's services with the glue over the
// stand-in session and a stub curl that answers at once. Goal: at most
// 2 ms each, reported beside a bare posix_spawn of `true` in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

void ignoreReport(void*, uint32_t, int32_t) {}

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

  Rig() {
    // The stub curl reads its configuration and answers at once.
    writeText(folder + "/curl",
              "#!/bin/sh\ncat >/dev/null\nprintf '{\"text\":\"Hello there.\",\"raw_text\":\"hello\"}'\n");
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
    (void)wrenly_init(&ignoreReport, nullptr);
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
  // Waits (drained) until the session leaves `state`.
  void waitWhile(SessionState state) {
    for (int i = 0; i < 200000 && m().sessionState == state; ++i) {
      drain();
      if (m().sessionState == state) usleep(100);
    }
  }
  void dismiss() {
    Msg t = Msg::of(MsgTag::timer_fired);
    t.timerKey = kTimerPillDismiss;
    update(m(), t, fx());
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

void BM_KeyReleaseToSpawn(benchmark::State& state) {
  const QuietStdout quiet;
  Rig rig;
  for (auto _ : state) {
    state.PauseTiming();
    rig.send(MsgTag::start_session);
    (void)mic::advance(400);
    state.ResumeTiming();
    // The glue's key-up report, through the channel and the drain, into
    // the update that stops the take and issues the request.
    wrenly::platform::backend::eventBridge(nullptr, WRENLY_EVENT_KEY_UP, 0);
    rig.drain();
    state.PauseTiming();
    if (rig.m().sessionState != SessionState::transcribing) state.SkipWithError("the take was not sent");
    rig.waitWhile(SessionState::transcribing);
    rig.drain();
    rig.dismiss();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_KeyReleaseToSpawn)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ExitToPaste(benchmark::State& state) {
  const QuietStdout quiet;
  Rig rig;
  const std::string answer = R"({"text":"Hello there.","raw_text":"hello there","cleanup":{"fell_back":false}})";
  for (auto _ : state) {
    state.PauseTiming();
    rig.m().sessionState = SessionState::transcribing;
    const size_t pastes = vorlin::standin::session_events::pasteCount();
    state.ResumeTiming();
    Msg exit = Msg::of(MsgTag::dictate_finished);
    exit.bytes = answer;
    update(rig.m(), exit, rig.fx());
    rig.drain();  // the clipboard read
    rig.drain();  // the write, then the paste
    state.PauseTiming();
    if (vorlin::standin::session_events::pasteCount() != pastes + 1) state.SkipWithError("no paste was issued");
    rig.dismiss();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ExitToPaste)->Unit(benchmark::kMicrosecond)->Iterations(500);

// The anchor: starting a process that does nothing.
void BM_PosixSpawnTrueAnchor(benchmark::State& state) {
  char truePath[] = "/bin/true";
  char* argv[] = {truePath, nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, truePath, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("no /bin/true");
    state.PauseTiming();
    int status = 0;
    (void)waitpid(pid, &status, 0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PosixSpawnTrueAnchor)->Unit(benchmark::kMicrosecond)->Iterations(200);

void printRatios(const vorlin::bench::TimingReporter& r) {
  const auto anchor = r.nanoseconds("BM_PosixSpawnTrueAnchor/iterations:200");
  for (const char* name : {"BM_KeyReleaseToSpawn/iterations:200", "BM_ExitToPaste/iterations:500"}) {
    const auto t = r.nanoseconds(name);
    if (!t) continue;
    std::printf("%s: %.0f us (goal: at most 2000 us)", name, *t / 1000.0);
    if (anchor) std::printf("; a bare posix_spawn of true: %.0f us", *anchor / 1000.0);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, printRatios); }
