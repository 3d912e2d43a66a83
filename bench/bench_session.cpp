// The cost of recording a session journal and of replaying it.
//
// BM_RecordingOverhead: the same scripted run on the headless platform with
// the journal off and on, and the replay of the recorded journal, reported
// as ratios to the plain run.
//
// BM_RecorderPerEvent: the real recorder over 100,000 frame_requested
// events, beside its anchor, the same app run without recording in the same
// iteration. Reported per journaled event: the added cost (ns), that cost
// against the anchor's own cost of one event, and the journal bytes.
// checkpoints:1 is an app that asks for a frame after every event, so that
// the recorder writes a checkpoint every frame; checkpoints:0 one that never
// asks, so none. file:1 writes a real file in a temporary folder through
// the runner's journal sink (each record is two pwrite calls); file:0 keeps
// the journal in memory, which leaves the recorder's own work.
//
// BM_EncodeEvents, BM_EncodeEffects, BM_DecodeJournal: the journal's
// encoders and strict decoder on their own, into and out of memory.
//
// Goals, printed after the run from the counters: the run with the journal
// on at most 1.25x the run with it off (recording may be left on while a
// user works); the replay at most 1x the plain run (it waits on nothing the
// live run waited on); each journaled event's added cost at most 1x the
// anchor's own cost of the event.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "timing_reporter.hpp"
#include "vorlin/journal/format.hpp"
#include "vorlin/journal/recorder.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runner/runner.hpp"
#include "vorlin/runner/session_files.hpp"
#include "vorlin/view/scene.hpp"
#include "vorlin/runtime/session_replay.hpp"

using namespace vorlin;
using platform::null_platform::NullPlatform;
namespace pt = platform::types;
namespace sj = runtime::session_journal;
namespace sr = runtime::session_record;

namespace {

constexpr uint32_t kFrames = 2000;
constexpr uint32_t kManyFrames = 100'000;

// Asks for a frame after every event, so every frame request publishes one
// and the recorder writes a checkpoint per frame.
Status busyApp(void*, runtime::Runtime* rt, const runtime::RuntimeEvent*) noexcept {
  rt->frameNeeded = true;
  return {};
}

// Never asks for a frame: frame requests pass and no checkpoint is written.
Status idleApp(void*, runtime::Runtime*, const runtime::RuntimeEvent*) noexcept { return {}; }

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
const runtime::App kIdleApp{.name = "bench", .scene_fn = &emptyScene, .event_fn = &idleApp};

const root::RunOptions kOptions{.appId = "bench", .bundleIdentifier = "dev.vorlin.bench"};

double runOnce(runtime::session_record::SessionRecorder* recorder, const runtime::App& app = kApp,
               uint32_t frames = kFrames) {
  static const char* env[] = {"HOME=/tmp"};
  const root::RunOptions& options = kOptions;
  root::ProcessInit init{.environment = env};
  NullPlatform::Config config;
  config.frameCount = frames;
  NullPlatform* np = NullPlatform::create(config);
  root::PreparedPlatform prepared{np->platform(),
                                  [](void* c) noexcept { NullPlatform::destroy(static_cast<NullPlatform*>(c)); },
                                  recorder};
  const auto t0 = std::chrono::steady_clock::now();
  if (!root::runOnPlatform(app, options, init, prepared)) std::abort();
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

// The recording's blocks (sink, recorder, blob store) live until the
// process ends in an application; the bench gives them back after each run.
std::vector<std::pair<void*, size_t>> gBlocks;

void* trackedAlloc(size_t bytes) noexcept {
  void* p = pageAllocBytes(bytes);
  if (p != nullptr) gBlocks.emplace_back(p, bytes);
  return p;
}

void freeBlocks() {
  for (const auto& [p, n] : gBlocks) pageFreeBytes(p, n);
  gBlocks.clear();
}

std::string makeTempFolder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorlin-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) std::abort();
  return tmpl;
}

// A sink that keeps the journal in memory reserved up front, for the
// recorder's own cost without the file's system calls.
struct ReservedSink {
  std::vector<uint8_t> bytes;
  static Status write(void* c, const uint8_t* b, size_t n) noexcept {
    auto* self = static_cast<ReservedSink*>(c);
    self->bytes.insert(self->bytes.end(), b, b + n);
    return {};
  }
};

void BM_RecorderPerEvent(benchmark::State& state) {
  const runtime::App& app = state.range(0) != 0 ? kApp : kIdleApp;
  const bool toFile = state.range(1) != 0;
  const std::string folder = makeTempFolder();
  const std::string path = folder + "/session.journal";
  ReservedSink memory;
  memory.bytes.reserve(64u << 20);
  double anchor = 0, recorded = 0;
  uint64_t events = 0, checkpoints = 0, bytes = 0;
  for (auto _ : state) {
    anchor += runOnce(nullptr, app, kManyFrames);

    sr::SessionRecorder* recorder = nullptr;
    if (toFile) {
      recorder = root::startSessionRecording(
          {.journalPath = path, .appId = "bench", .windowWidth = 640, .windowHeight = 360, .allocate = &trackedAlloc});
    } else {
      memory.bytes.clear();
      recorder = sr::SessionRecorder::create({&memory, &ReservedSink::write}, &trackedAlloc);
      if (recorder != nullptr) {
        uint8_t head[sj::kFileHeaderBytes];
        ByteWriter w(std::span<uint8_t>(head, sizeof head));
        (void)sj::encodeFileHeader(w);
        memory.bytes.insert(memory.bytes.end(), head, head + sizeof head);
        recorder->writeHeader("bench", 0, 640, 360);
      }
    }
    if (recorder == nullptr) std::abort();
    recorded += runOnce(recorder, app, kManyFrames);
    if (recorder->failed || !recorder->finished) std::abort();
    events += recorder->eventsCommitted;
    checkpoints += recorder->checkpoints;
    if (toFile) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) std::abort();
      bytes += static_cast<uint64_t>(st.st_size);
    } else {
      bytes += memory.bytes.size();
    }
    freeBlocks();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  const double n = static_cast<double>(state.iterations());
  const double perRun = static_cast<double>(events) / n;
  const double addedNs = (recorded - anchor) / n / perRun * 1e9;
  const double anchorNs = anchor / n / perRun * 1e9;
  state.counters["anchor_ms"] = anchor / n * 1e3;
  state.counters["recorded_ms"] = recorded / n * 1e3;
  state.counters["anchor_ns_per_event"] = anchorNs;
  state.counters["added_ns_per_event"] = addedNs;
  state.counters["added_vs_anchor_event"] = addedNs / anchorNs;
  state.counters["bytes_per_event"] = static_cast<double>(bytes) / static_cast<double>(events);
  state.counters["checkpoints_per_event"] = static_cast<double>(checkpoints) / static_cast<double>(events);
}

// ---------------------------------------------------------------------------
// The codec alone

const std::string_view kPaths[] = {"/tmp/a.txt", "/home/user/notes with space.md", "/tmp/b"};

// A mix of the kinds a session carries most: frames, input, timers, a few
// window, bridge and file events.
std::vector<PlatformEvent> eventMix() {
  std::vector<PlatformEvent> out;
  auto add = [&](PlatformEventKind k) -> PlatformEvent& {
    out.emplace_back();
    out.back().kind = k;
    return out.back();
  };
  add(PlatformEventKind::frame_requested);
  add(PlatformEventKind::wake);
  add(PlatformEventKind::timer).timer = {0xFFFFFFFF00F70003ull, 1'700'000'000'123'456'789ull};
  {
    auto& g = add(PlatformEventKind::gpu_surface_frame).gpuFrame;
    g.windowId = 1;
    g.label = "canvas";
    g.width = 640;
    g.height = 480;
    g.scale = 2;
    g.frameIndex = 42;
    g.timestampNs = 123456789;
    g.frameIntervalNs = 16'666'667;
    g.inputTimestampNs = 123000000;
    g.fullFrame = true;
  }
  {
    auto& in = add(PlatformEventKind::gpu_surface_input).gpuInput;
    in.windowId = 1;
    in.label = "canvas";
    in.kind = pt::GpuSurfaceInputKind::key_down;
    in.timestampNs = 555;
    in.targetWidgetId = 9;
    in.x = 1.25f;
    in.y = 2.5f;
    in.key = "a";
    in.text = "a";
    in.modifiers = {false, true, false, true, false};
  }
  {
    auto& w = add(PlatformEventKind::window_frame_changed).windowFrame;
    w.windowId = 1;
    w.label = "main";
    w.title = "Wrenly Zudor";
    w.width = 620;
    w.height = 520;
    w.open = true;
    w.focused = true;
  }
  add(PlatformEventKind::bridge_message).bridge = {"{\"cmd\":\"ping\"}", "omber://app", 2, "bridge-view"};
  {
    auto& f = add(PlatformEventKind::files_dropped).filesDropped;
    f.windowId = 1;
    f.label = "drop-zone";
    f.paths = kPaths;
    f.hasPoint = true;
  }
  {
    auto& a = add(PlatformEventKind::audio).audio;
    a.positionMs = 1500;
    a.durationMs = 90000;
    a.mediaKind = pt::MediaEventKind::spectrum;
    for (int i = 0; i < 32; ++i) a.spectrum[i] = static_cast<uint8_t>(i * 7);
  }
  return out;
}

std::vector<runtime::EffectResult> effectMix() {
  using runtime::effects::EffectResultKind;
  std::vector<runtime::EffectResult> out(4);
  out[0].kind = EffectResultKind::line;
  out[0].key = 1;
  out[0].primary = "{\"partial\":\"hello wor\"}";
  out[1].kind = EffectResultKind::exit;
  out[1].key = 3;
  out[1].primary = "{\"text\":\"hello\"}";
  out[1].secondary = "warning: something";
  out[1].reason = 1;
  out[2].kind = EffectResultKind::timer;
  out[2].key = 4;
  out[2].timerValue = 77;
  out[3].kind = EffectResultKind::video;
  out[3].key = 11;
  out[3].videoKind = 2;
  out[3].videoFirstDimension = 1920;
  out[3].videoSecondDimension = 1080;
  return out;
}

void BM_EncodeEvents(benchmark::State& state) {
  const auto events = eventMix();
  std::vector<uint8_t> buf(1 << 16);
  size_t bytes = 0;
  for (auto _ : state) {
    ByteWriter w(std::span<uint8_t>(buf.data(), buf.size()));
    for (const auto& e : events) {
      if (!sj::encodeEvent(w, e)) std::abort();
    }
    bytes = w.size();
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_EncodeEffects(benchmark::State& state) {
  const auto effects = effectMix();
  std::vector<uint8_t> buf(1 << 16);
  size_t bytes = 0;
  for (auto _ : state) {
    ByteWriter w(std::span<uint8_t>(buf.data(), buf.size()));
    for (const auto& r : effects) {
      if (!sj::encodeEffectResult(w, r)) std::abort();
    }
    bytes = w.size();
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * effects.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A journal of 1,000 rounds of the event mix, each round followed by the
// effect mix and a checkpoint, recorded through the recorder into memory.
std::vector<uint8_t> recordedJournal(size_t* records) {
  MemorySink sink;
  auto* recorder = sr::SessionRecorder::create({&sink, &MemorySink::write}, &trackedAlloc);
  recorder->writeHeader("bench", 0, 640, 360);
  const auto events = eventMix();
  const auto effects = effectMix();
  for (uint64_t round = 1; round <= 1000; ++round) {
    for (const auto& e : events) {
      recorder->stageEvent(e);
      recorder->commitEvent();
    }
    for (const auto& r : effects) recorder->recordEffect(r);
    recorder->recordCheckpoint(round, round * 0x9E3779B97F4A7C15ull);
  }
  recorder->finish();
  if (recorder->failed) std::abort();
  *records = 2 + recorder->eventsCommitted + recorder->effectResults + recorder->checkpoints;
  freeBlocks();
  return std::move(sink.bytes);
}

void BM_DecodeJournal(benchmark::State& state) {
  size_t records = 0;
  const std::vector<uint8_t> journal = recordedJournal(&records);
  for (auto _ : state) {
    auto summary = sj::decodeJournal(journal);
    if (!summary || summary->records != records) std::abort();
    benchmark::DoNotOptimize(summary->end.events);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * journal.size()));
}

}  // namespace

BENCHMARK(BM_RecordingOverhead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RecorderPerEvent)
    ->ArgNames({"checkpoints", "file"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_EncodeEvents);
BENCHMARK(BM_EncodeEffects);
BENCHMARK(BM_DecodeJournal)->Unit(benchmark::kMicrosecond);

namespace {

// The ratios the benchmarks computed within each iteration, from their
// counters.
void printSessionRatios(const vorlin::bench::TimingReporter& t) {
  const std::string overhead = "BM_RecordingOverhead/iterations:5";
  if (const auto on = t.counter(overhead, "on_vs_off")) {
    vorlin::bench::printRatioLine("BM_RecordingOverhead journal on", "journal off", *on, 1.25, 2, 2);
  }
  if (const auto replay = t.counter(overhead, "replay_vs_off")) {
    vorlin::bench::printRatioLine("BM_RecordingOverhead replay", "journal off", *replay, 1, 2, 0);
  }
  for (const char* args :
       {"checkpoints:1/file:1", "checkpoints:0/file:1", "checkpoints:1/file:0", "checkpoints:0/file:0"}) {
    const std::string name = std::string("BM_RecorderPerEvent/") + args + "/iterations:3";
    if (const auto added = t.counter(name, "added_vs_anchor_event")) {
      vorlin::bench::printRatioLine((name + " added per event").c_str(), "the anchor's cost per event", *added, 1, 2,
                                    0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return vorlin::bench::runWithTimings(argc, argv, printSessionRatios); }
