// The cost of recording a session journal and of replaying it: the same
// scripted run on the headless platform with the journal off and on, and
// the replay of the recorded journal, reported as ratios to the plain run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runner/runner.hpp"
#include "vorlin/runtime/scene.hpp"
#include "vorlin/runtime/session_record.hpp"
#include "vorlin/runtime/session_replay.hpp"

using namespace vorlin;
using platform::null_platform::NullPlatform;

namespace {

constexpr uint32_t kFrames = 2000;

// Asks for a frame after every event, so every frame request publishes one
// and the recorder writes a checkpoint per frame.
Status busyApp(void*, runtime::Runtime* rt, const runtime::RuntimeEvent*) noexcept {
  rt->frameNeeded = true;
  return {};
}

struct MemorySink {
  std::vector<uint8_t> bytes;
  static Status write(void* c, const uint8_t* b, size_t n) noexcept {
    auto* self = static_cast<MemorySink*>(c);
    self->bytes.insert(self->bytes.end(), b, b + n);
    return {};
  }
};

// An empty scene: the bench measures the event flow and the journal, not windows.
Status emptyScene(runtime::AppScene*, void*) noexcept { return {}; }

const runtime::App kApp{.name = "bench", .scene_fn = &emptyScene, .event_fn = &busyApp};

const root::RunOptions kOptions{.appId = "bench", .bundleIdentifier = "dev.vorlin.bench"};

double runOnce(runtime::session_record::SessionRecorder* recorder) {
  static const char* env[] = {"HOME=/tmp"};
  const root::RunOptions& options = kOptions;
  root::ProcessInit init{.environment = env};
  NullPlatform::Config config;
  config.frameCount = kFrames;
  NullPlatform* np = NullPlatform::create(config);
  root::PreparedPlatform prepared{np->platform(),
                                  [](void* c) noexcept { NullPlatform::destroy(static_cast<NullPlatform*>(c)); },
                                  recorder};
  const auto t0 = std::chrono::steady_clock::now();
  if (!root::runOnPlatform(kApp, options, init, prepared)) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double replayOnce(const std::vector<uint8_t>& journal) {
  NullPlatform* np = NullPlatform::create({});
  auto* rt = pageAlloc<runtime::Runtime>();
  runtime::RuntimeOptions ro;
  ro.platform = np->platform();
  ro.app = root::describeApp(kOptions);
  ro.replay = true;
  runtime::Runtime::initAt(rt, ro);
  runtime::session_replay::ReplayOptions options;
  options.samePlatformCheck = false;  // the bench records on the headless platform
  const auto t0 = std::chrono::steady_clock::now();
  auto r = runtime::session_replay::replaySession(*rt, kApp, journal, options);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r || r->mismatchCount != 0) {
    std::fprintf(stderr, "replay failed: %s mismatches=%llu\n", r ? "ok" : std::string(errorNameText(r.error())).c_str(),
                 r ? static_cast<unsigned long long>(r->mismatchCount) : 0ull);
    std::abort();
  }
  runtime::Runtime::deinit(rt);
  pageFree(rt);
  NullPlatform::destroy(np);
  return s;
}

void BM_RecordingOverhead(benchmark::State& state) {
  double off = 0, on = 0, replay = 0;
  size_t journalBytes = 0;
  for (auto _ : state) {
    off += runOnce(nullptr);

    MemorySink sink;
    auto* recorder = runtime::session_record::SessionRecorder::create({&sink, &MemorySink::write});
    recorder->writeHeader("bench", 0, 640, 360);
    on += runOnce(recorder);
    journalBytes = sink.bytes.size();

    replay += replayOnce(sink.bytes);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["off_ms"] = off / n * 1e3;
  state.counters["on_ms"] = on / n * 1e3;
  state.counters["replay_ms"] = replay / n * 1e3;
  state.counters["on_vs_off"] = on / off;
  state.counters["replay_vs_off"] = replay / off;
  state.counters["journal_bytes"] = static_cast<double>(journalBytes);
}

}  // namespace

BENCHMARK(BM_RecordingOverhead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
