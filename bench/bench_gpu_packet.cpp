// The binary GPU packet of a planned frame of 2048 seeded mixed commands
// (solid and gradient rectangles, rounded and stroked ones, lines, filled
// and stroked paths, images, glyph runs, shadows and blurs, each with its
// own object id) on a 1280 x 640 surface.
//
// The full packet (gather, convert, write) against a memcpy of its bytes.
// Goal: at most 40x.
//
// A patch of one changed command (gather, patch plan, write) after the full
// packet was accepted, against that full packet. Goals: at most 0.25x its
// time and 0.12x its bytes.
//
// Reading the full packet with the strict reader, against writing it from
// the gathered entries (convert and write). Goal: at most 1.5x.
//
// None allocates: the timed calls' heap allocations, counted after the
// first call, are the "allocs" counters; they must stay 0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "mixed_commands.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/frame_packet.hpp"

namespace vorlin {
namespace {

using namespace commands;
using frame::CanvasRenderCommand;

constexpr uint64_t kCommands = 2048;
constexpr float kSurfaceWidth = 1280, kSurfaceHeight = 640;

struct Scene {
  bench::MixedCommands mixed;
  std::vector<CanvasRenderCommand> before, after;
};

Scene makeScene() {
  Scene s;
  s.mixed = bench::mixedCommands(kCommands, 58);
  s.before = s.mixed.commands;
  // One command changed: the first fill's colour.
  s.after = s.before;
  for (CanvasRenderCommand& c : s.after) {
    if (!c.command.is(CanvasCommandKind::fill_rect)) continue;
    c.command.fillRect.paint = Paint::ofColor({0.1f, 0.2f, 0.3f, 1});
    break;
  }
  return s;
}

const Scene gScene = makeScene();

// A frame of `commands` as the planner leaves one after a change of one
// cell.
frame::CanvasFrame frameOf(const std::vector<CanvasRenderCommand>& commands) {
  frame::CanvasFrame f;
  f.surfaceWidth = kSurfaceWidth;
  f.surfaceHeight = kSurfaceHeight;
  f.scale = 1;
  f.renderCommands = commands;
  f.dirtyBounds = {{0, 0, 20, 20}, true};
  return f;
}

struct Packets {
  std::vector<uint8_t> full, patch, out, copy;
  std::vector<frame::CanvasPacketCommandEntry> entries;
  std::unique_ptr<frame::CanvasPacketRetainedState> none = std::make_unique<frame::CanvasPacketRetainedState>();
  std::unique_ptr<frame::CanvasPacketRetainedState> accepted = std::make_unique<frame::CanvasPacketRetainedState>();
  frame::CanvasFrame before = frameOf(gScene.before);
  frame::CanvasFrame after = frameOf(gScene.after);
};

Packets& packets() {
  static Packets p;
  return p;
}

Result<frame::CanvasPacketWritten> send(const frame::CanvasFrame& f, const frame::CanvasPacketRetainedState& r,
                                        std::vector<uint8_t>& out) {
  return frame::writeCanvasFramePacketBinary(f, r, out, frame::threadPacketScratch());
}

bool checks() {
  Packets& p = packets();
  p.out.resize(frame::kMaxBinaryPacketBytes);
  p.copy.resize(frame::kMaxBinaryPacketBytes);
  const auto full = send(p.before, *p.none, p.out);
  if (!full || !full->gathered || full->entries != kCommands || full->generation != 1) {
    std::fprintf(stderr, "full: the 2048 commands were not gathered and written\n");
    return false;
  }
  p.full.assign(p.out.begin(), p.out.begin() + static_cast<std::ptrdiff_t>(full->bytes));
  p.entries.assign(full->gathered->begin(), full->gathered->end());
  frame::acceptCanvasPacket(*p.accepted, p.before, *full);
  const auto patch = send(p.after, *p.accepted, p.out);
  if (!patch || patch->loadAction != gpu::CanvasPacketLoadAction::patch || patch->upserts != 1 || patch->evicts != 0) {
    std::fprintf(stderr, "patch: not one upserted command\n");
    return false;
  }
  p.patch.assign(p.out.begin(), p.out.begin() + static_cast<std::ptrdiff_t>(patch->bytes));
  const auto read = gpu::readCanvasGpuPacketBinary(p.full);
  const auto readPatch = gpu::readCanvasGpuPacketBinary(p.patch);
  if (!read || read->commands.count != kCommands || !readPatch || readPatch->order.count != kCommands) {
    std::fprintf(stderr, "read: the reader refuses the packets\n");
    return false;
  }
  std::printf("full packet: %zu bytes, %llu commands; patch of one command: %zu bytes\n", p.full.size(),
              static_cast<unsigned long long>(kCommands), p.patch.size());
  return true;
}

void countAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs"] = static_cast<double>(bench::gAllocations.load() - before);
}

void BM_FullPacket(benchmark::State& state) {
  Packets& p = packets();
  benchmark::DoNotOptimize(send(p.before, *p.none, p.out));
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) {
    const auto w = send(p.before, *p.none, p.out);
    if (!w || w->bytes != p.full.size()) {
      state.SkipWithError("the full packet failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
}

void BM_MemcpyAnchor(benchmark::State& state) {
  Packets& p = packets();
  for (auto _ : state) {
    std::memcpy(p.copy.data(), p.full.data(), p.full.size());
    benchmark::ClobberMemory();
  }
}

void BM_PatchOneCommand(benchmark::State& state) {
  Packets& p = packets();
  benchmark::DoNotOptimize(send(p.after, *p.accepted, p.out));
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) {
    const auto w = send(p.after, *p.accepted, p.out);
    if (!w || w->upserts != 1) {
      state.SkipWithError("the patch failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
}

// The full packet written from its gathered entries: convert and write.
void BM_WriteFullAnchor(benchmark::State& state) {
  Packets& p = packets();
  frame::CanvasGpuCommandArrays& arrays = frame::threadGpuCommandArrays();
  for (auto _ : state) {
    ByteWriter bytes{std::span<uint8_t>(p.out)};
    FieldWriter io(bytes);
    if (!frame::writeCanvasPacketFullBinary(p.before, {}, p.entries, 1, arrays, io) || bytes.size() != p.full.size()) {
      state.SkipWithError("the write failed");
      return;
    }
    benchmark::ClobberMemory();
  }
}

void BM_ReadFull(benchmark::State& state) {
  Packets& p = packets();
  benchmark::DoNotOptimize(gpu::readCanvasGpuPacketBinary(p.full));
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) {
    const auto read = gpu::readCanvasGpuPacketBinary(p.full);
    if (!read) {
      state.SkipWithError("the read failed");
      return;
    }
    benchmark::DoNotOptimize(read->commands.count);
  }
  countAllocations(state, before);
}

BENCHMARK(BM_FullPacket)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatchOneCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteFullAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadFull)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_FullPacket", .anchor = "BM_MemcpyAnchor", .goal = 40},
    {.measured = "BM_PatchOneCommand", .anchor = "BM_FullPacket", .goal = 0.25, .ratioDigits = 3, .goalDigits = 2},
    {.measured = "BM_ReadFull", .anchor = "BM_WriteFullAnchor", .goal = 1.5},
};

constexpr const char* kAllocating[] = {"BM_FullPacket", "BM_PatchOneCommand", "BM_ReadFull"};

void printPacketRatios(const bench::TimingReporter& times) {
  bench::printRatios(times, kRatios);
  const Packets& p = packets();
  std::printf("patch bytes / full packet bytes: %.3fx (goal: at most 0.12x)\n",
              static_cast<double>(p.patch.size()) / static_cast<double>(p.full.size()));
  for (const char* name : kAllocating) {
    if (const auto allocs = times.counter(name, "allocs"))
      std::printf("allocations in %s after the first call: %.0f (goal: 0)\n", name, *allocs);
  }
}

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, vorlin::printPacketRatios);
}
