// The damage helpers of the frame planner over a full display list of 2048
// filled rectangles, each with its own object id; the new list holds the
// same objects in another order, with 16 gone and 16 new ones.
//
// Object changes through the thread's id tables, against the same changes
// found by linear scans. Goal: at most 0.1x.
//
// Patch rectangles of 2048 packet commands (32 changed fingerprints) against
// the retained packet, against the display-list diff of the two lists
// through its id tables (the same pairing of 2048 objects by id). Goal: at
// most 1x.
//
// Neither allocates: the timed calls' heap allocations, counted after the
// first call, are the "allocs" counters; they must stay 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "allocation_counter.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/frame_damage.hpp"

namespace vorlin {
namespace {

constexpr uint64_t kCommands = 2048;

commands::CanvasCommand fillOf(uint64_t id, uint64_t place) {
  commands::FillRect fill{};
  fill.objectId = id;
  fill.paint = commands::Paint::ofColor({0.2f, 0.5f, static_cast<float>(id % 7) / 7, 1});
  fill.rect = {static_cast<float>(place % 64) * 20, static_cast<float>(place / 64) * 20, 18, 18};
  return commands::CanvasCommand::of(fill);
}

struct Lists {
  std::vector<commands::CanvasCommand> before, after;
  std::vector<frame::CanvasPreviousObject> previous;
  std::vector<uint64_t> keys, fingerprints;
  std::vector<commands::Rect> bounds;
  std::vector<frame::CanvasPacketCommand> current;
};

Lists makeLists() {
  Lists l;
  std::mt19937_64 rng(2048);
  std::vector<uint64_t> ids(kCommands);
  for (uint64_t i = 0; i < kCommands; ++i) ids[i] = (rng() | 1) >> 1;
  for (uint64_t i = 0; i < kCommands; ++i) l.before.push_back(fillOf(ids[i], i));
  // The next list: 16 ids gone, 16 new, the rest shuffled within blocks of
  // 64 (the same objects drawn in another order).
  std::vector<uint64_t> next = ids;
  for (uint64_t i = 0; i < 16; ++i) next[i * 128] = (rng() | 1) >> 1;
  for (uint64_t b = 0; b < kCommands; b += 64) std::shuffle(next.begin() + b, next.begin() + b + 64, rng);
  for (uint64_t i = 0; i < kCommands; ++i) l.after.push_back(fillOf(next[i], i));
  for (const commands::CanvasCommand& c : l.before)
    l.previous.push_back({c.objectId(), frame::keyedCommand(c), c.bounds()});
  // The packet keeps its order; 32 fingerprints change.
  for (uint64_t i = 0; i < kCommands; ++i) {
    l.keys.push_back(ids[i]);
    l.fingerprints.push_back(ids[i] * 3);
    l.bounds.push_back(l.before[i].bounds().rect);
    l.current.push_back({ids[i], ids[i] * 3 + (i % 64 == 5 ? 1 : 0), l.before[i].bounds().rect});
  }
  return l;
}

const Lists gLists = makeLists();
std::vector<frame::CanvasObjectChange> gChanges(2 * kCommands);
std::vector<commands::DisplayListChange> gDiffChanges(commands::kMaxDisplayListChanges);

Result<std::span<const frame::CanvasObjectChange>> objectChanges(frame::ResourceSearch search) {
  return frame::planObjectChanges(gLists.previous, {gLists.after.data(), gLists.after.size()}, gChanges, search);
}

std::optional<frame::CanvasPacketPatchDirty> patch() {
  return frame::canvasPacketPatchDirtyBounds({gLists.keys, gLists.fingerprints, gLists.bounds}, gLists.current);
}

bool checks() {
  const auto table = objectChanges(frame::ResourceSearch::table);
  const std::vector<frame::CanvasObjectChange> tableCopy =
      table ? std::vector(table->begin(), table->end()) : std::vector<frame::CanvasObjectChange>{};
  const auto linear = objectChanges(frame::ResourceSearch::linear);
  if (!table || !linear || !std::equal(tableCopy.begin(), tableCopy.end(), linear->begin(), linear->end()) ||
      tableCopy.size() != kCommands + 16) {
    std::fprintf(stderr, "object changes: the two searches disagree or miss changes\n");
    return false;
  }
  const auto dirty = patch();
  if (!dirty || dirty->count == 0) {
    std::fprintf(stderr, "patch: no rectangles for 32 changed commands\n");
    return false;
  }
  std::printf("object changes of %llu commands: %zu in both searches; patch: %llu rectangles\n",
              static_cast<unsigned long long>(kCommands), tableCopy.size(),
              static_cast<unsigned long long>(dirty->count));
  return true;
}

void countAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs"] = static_cast<double>(bench::gAllocations.load() - before);
}

void BM_ObjectChangesTable(benchmark::State& state) {
  benchmark::DoNotOptimize(objectChanges(frame::ResourceSearch::table));
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(objectChanges(frame::ResourceSearch::table));
  countAllocations(state, before);
}

void BM_ObjectChangesLinearAnchor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(objectChanges(frame::ResourceSearch::linear));
}

void BM_PatchDirtyBounds(benchmark::State& state) {
  benchmark::DoNotOptimize(patch());
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(patch());
  countAllocations(state, before);
}

void BM_DiffTableAnchor(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(commands::DisplayList::diff(gLists.before.data(), gLists.before.size(),
                                                         {gLists.after.data(), gLists.after.size()}, gDiffChanges,
                                                         commands::DiffSearch::table));
  }
}

BENCHMARK(BM_ObjectChangesTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectChangesLinearAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatchDirtyBounds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffTableAnchor)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_ObjectChangesTable", .anchor = "BM_ObjectChangesLinearAnchor", .goal = 0.1, .ratioDigits = 3},
    {.measured = "BM_PatchDirtyBounds", .anchor = "BM_DiffTableAnchor", .goal = 1, .ratioDigits = 3},
};

void printDamageRatios(const bench::TimingReporter& times) { bench::printRatios(times, kRatios); }

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, vorlin::printDamageRatios);
}
