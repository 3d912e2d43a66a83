// The damage side of the frame planner over a full display list of 2048
// filled rectangles, each with its own object id, on a 1280 x 640 surface.
//
// One change planned with damage: a view committed with the list, then the
// list with one rectangle's colour changed under the next generation,
// planned against that state (a partial frame with dirty bounds), against
// the same change planned as a full repaint (forceFullRepaint). Planning
// only reads the state, so every step plans the same frame. Goal: at most
// 0.5x.
//
// Object changes through the thread's id tables, against the same changes
// found by linear scans: 2048 previous objects and 2048 current commands,
// the same objects in another order but one gone and one new (2049 changes
// into room for kMaxObjectChanges). Goal: at most 0.1x.
//
// The record of the planned partial frame (recordOfFrame), against planning
// that frame. Goal: at most 0.1x.
//
// Patch rectangles of 2048 packet commands (32 changed fingerprints) against
// the retained packet, against the display-list diff of the two lists
// through its id tables (the same pairing of 2048 objects by id). Goal: at
// most 1x.
//
// None allocates: the timed calls' heap allocations, counted after the
// first call, are the "allocs" counters; they must stay 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "allocation_counter.hpp"
#include "timing_reporter.hpp"
#include "vorlin/draw/frame_damage.hpp"
#include "vorlin/draw/frame_record.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin {
namespace {

constexpr uint64_t kCommands = 2048;
constexpr float kSurfaceWidth = 1280, kSurfaceHeight = 640;

commands::CanvasCommand fillOf(uint64_t id, uint64_t place) {
  commands::FillRect fill{};
  fill.objectId = id;
  fill.paint = commands::Paint::ofColor({0.2f, 0.5f, static_cast<float>(id % 7) / 7, 1});
  fill.rect = {static_cast<float>(place % 64) * 20, static_cast<float>(place / 64) * 20, 18, 18};
  return commands::CanvasCommand::of(fill);
}

struct Lists {
  std::vector<commands::CanvasCommand> before, after, recoloured;
  std::vector<frame::CanvasPreviousObject> previous;
  std::vector<uint64_t> keys, fingerprints;
  std::vector<commands::Rect> bounds;
  std::vector<frame::CanvasPacketCommandEntry> current;
};

Lists makeLists() {
  Lists l;
  std::mt19937_64 rng(2048);
  std::vector<uint64_t> ids(kCommands);
  for (uint64_t i = 0; i < kCommands; ++i) ids[i] = (rng() | 1) >> 1;
  for (uint64_t i = 0; i < kCommands; ++i) l.before.push_back(fillOf(ids[i], i));
  // The next list: one id gone and one new in its place, the rest shuffled
  // within blocks of 64 (the same objects drawn in another order).
  std::vector<uint64_t> next = ids;
  next[kCommands / 2] = (rng() | 1) >> 1;
  for (uint64_t b = 0; b < kCommands; b += 64) std::shuffle(next.begin() + b, next.begin() + b + 64, rng);
  for (uint64_t i = 0; i < kCommands; ++i) l.after.push_back(fillOf(next[i], i));
  for (const commands::CanvasCommand& c : l.before)
    l.previous.push_back({c.objectId(), frame::keyedCommand(c), c.bounds()});
  // The list again with the colour of the rectangle in the middle changed.
  l.recoloured = l.before;
  commands::Color& colour = l.recoloured[kCommands / 2 + 17].fillRect.paint.solid;
  colour = {1 - colour.r, colour.g, 1 - colour.b, colour.a};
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
std::vector<frame::CanvasObjectChange> gChanges(frame::kMaxObjectChanges);
std::vector<commands::DisplayListChange> gDiffChanges(commands::kMaxDisplayListChanges);

Result<std::span<const frame::CanvasObjectChange>> objectChanges(frame::ResourceSearch search) {
  return frame::planObjectChanges(gLists.previous, {gLists.after.data(), gLists.after.size()}, gChanges, search);
}

std::optional<frame::CanvasPacketPatchDirty> patch() {
  return frame::canvasPacketPatchDirtyBounds({gLists.keys, gLists.fingerprints, gLists.bounds}, gLists.current);
}

// A view's lent storage at its capacities and a plan state committed with
// the list before the change.
struct Planning {
  struct Free {
    void operator()(frame::CanvasFramePlanArrays* p) const noexcept { pageDelete(p); }
    void operator()(frame::CanvasPlanState* p) const noexcept { pageDelete(p); }
  };
  std::unique_ptr<frame::CanvasFramePlanArrays, Free> arrays{pageNew<frame::CanvasFramePlanArrays>()};
  std::unique_ptr<frame::CanvasPlanState, Free> state{pageNew<frame::CanvasPlanState>()};
  frame::CanvasFramePlanStorage storage = arrays->storage();

  static frame::CanvasPlanView view(const std::vector<commands::CanvasCommand>& list, uint64_t generation) {
    frame::CanvasPlanView v;
    v.displayList = commands::DisplayList{list.data(), list.size()};
    v.generation = generation;
    v.surfaceWidth = v.frameWidth = kSurfaceWidth;
    v.surfaceHeight = v.frameHeight = kSurfaceHeight;
    return v;
  }
  Result<frame::CanvasFrame> plan(const std::vector<commands::CanvasCommand>& list, uint64_t generation,
                                  bool full) const {
    frame::CanvasFramePlanOptions o;
    o.frameIndex = generation;
    o.forceFullRepaint = full;
    return frame::planCanvasFrame(view(list, generation), *state, o, storage);
  }
  // The recoloured list after the committed one, with damage or whole.
  Result<frame::CanvasFrame> planChange(bool full) const { return plan(gLists.recoloured, 2, full); }
};

Planning& planning() {
  static Planning p;
  return p;
}

bool checks() {
  const auto table = objectChanges(frame::ResourceSearch::table);
  const std::vector<frame::CanvasObjectChange> tableCopy =
      table ? std::vector(table->begin(), table->end()) : std::vector<frame::CanvasObjectChange>{};
  const auto linear = objectChanges(frame::ResourceSearch::linear);
  if (!table || !linear || !std::equal(tableCopy.begin(), tableCopy.end(), linear->begin(), linear->end()) ||
      tableCopy.size() != kCommands + 1) {
    std::fprintf(stderr, "object changes: the two searches disagree or miss changes\n");
    return false;
  }
  const auto dirty = patch();
  if (!dirty || dirty->count == 0) {
    std::fprintf(stderr, "patch: no rectangles for 32 changed commands\n");
    return false;
  }
  Planning& p = planning();
  const auto first = p.plan(gLists.before, 1, false);
  if (!first || !frame::commitCanvasFrame(*first, *p.state)) {
    std::fprintf(stderr, "plan: the first frame did not plan or commit\n");
    return false;
  }
  const auto forced = p.planChange(true);
  const auto damaged = p.planChange(false);
  if (!forced || !forced->fullRepaint || !damaged || damaged->fullRepaint || !damaged->dirtyBounds.present ||
      damaged->renderCommands.size() != kCommands || damaged->objectChangeCount != kCommands) {
    std::fprintf(stderr, "plan: the change did not plan as a forced full repaint and as a partial frame\n");
    return false;
  }
  const frame::CanvasFrameRecord record = frame::recordOfFrame(*damaged);
  if (record.fullRepaint || record.changeCount != kCommands || !record.dirtyBounds.present) {
    std::fprintf(stderr, "record: not the partial frame's\n");
    return false;
  }
  const commands::Rect d = damaged->dirtyBounds.rect;
  std::printf(
      "object changes of %llu commands: %zu in both searches; patch: %llu rectangles; the change's frame: %zu "
      "render commands, %llu object changes, dirty %g,%g,%g,%g\n",
      static_cast<unsigned long long>(kCommands), tableCopy.size(), static_cast<unsigned long long>(dirty->count),
      damaged->renderCommands.size(), static_cast<unsigned long long>(damaged->objectChangeCount), d.x, d.y, d.width,
      d.height);
  return true;
}

void countAllocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs"] = static_cast<double>(bench::gAllocations.load() - before);
}

// Plans the change each step; `full` forces the whole repaint.
void timeChange(benchmark::State& state, bool full) {
  const Planning& p = planning();
  benchmark::DoNotOptimize(p.planChange(full));
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) {
    const Result<frame::CanvasFrame> f = p.planChange(full);
    if (!f || f->fullRepaint != full) {
      state.SkipWithError("the plan failed or planned the wrong frame");
      return;
    }
    benchmark::DoNotOptimize(f->dirtyBounds);
    benchmark::ClobberMemory();
  }
  countAllocations(state, before);
}

void BM_PlanChangeWithDamage(benchmark::State& state) { timeChange(state, false); }
void BM_PlanChangeFullAnchor(benchmark::State& state) { timeChange(state, true); }

void BM_RecordOfFrame(benchmark::State& state) {
  const auto f = planning().planChange(false);
  if (!f) {
    state.SkipWithError("the plan failed");
    return;
  }
  benchmark::DoNotOptimize(frame::recordOfFrame(*f));
  const uint64_t before = bench::gAllocations.load();
  for (auto _ : state) {
    const frame::CanvasFrameRecord r = frame::recordOfFrame(*f);
    benchmark::DoNotOptimize(r);
  }
  countAllocations(state, before);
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

BENCHMARK(BM_PlanChangeWithDamage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanChangeFullAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordOfFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectChangesTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectChangesLinearAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatchDirtyBounds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiffTableAnchor)->Unit(benchmark::kMicrosecond);

constexpr bench::RatioGoal kRatios[] = {
    {.measured = "BM_PlanChangeWithDamage", .anchor = "BM_PlanChangeFullAnchor", .goal = 0.5, .ratioDigits = 3},
    {.measured = "BM_ObjectChangesTable", .anchor = "BM_ObjectChangesLinearAnchor", .goal = 0.1, .ratioDigits = 3},
    {.measured = "BM_RecordOfFrame", .anchor = "BM_PlanChangeWithDamage", .goal = 0.1, .ratioDigits = 3},
    {.measured = "BM_PatchDirtyBounds", .anchor = "BM_DiffTableAnchor", .goal = 1, .ratioDigits = 3},
};

constexpr const char* kAllocating[] = {"BM_PlanChangeWithDamage", "BM_PlanChangeFullAnchor", "BM_RecordOfFrame",
                                       "BM_ObjectChangesTable", "BM_PatchDirtyBounds"};

void printDamageRatios(const bench::TimingReporter& times) {
  bench::printRatios(times, kRatios);
  for (const char* name : kAllocating) {
    if (const auto allocs = times.counter(name, "allocs"))
      std::printf("allocations in %s after the first call: %.0f (goal: 0)\n", name, *allocs);
  }
}

}  // namespace
}  // namespace vorlin

int main(int argc, char** argv) {
  if (!vorlin::checks()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, vorlin::printDamageRatios);
}
