// The view builder's pieces against what a user would pick instead, in the
// same run.
//
// Structural ids: `ui::structuralId` of an index, an integer and a short
// string key under a seed, against a bare wyhash of the same bytes (the
// kind, the tag and the 8 key bytes: 11 bytes) written out by hand. Goal:
// at most 1.3x. Before the run, both must give the same values.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "timing_reporter.hpp"
#include "vorlin/app/widget_keys.hpp"
#include "vorlin/root/wyhash.hpp"

namespace {

using vorlin::ui::WidgetKey;

constexpr uint64_t kKeys = 1024;

uint64_t bareId(uint64_t seed, uint16_t kind, uint64_t index) {
  uint8_t b[11] = {uint8_t(kind & 0xFF), uint8_t(kind >> 8), 0};
  for (int i = 0; i < 8; ++i) b[3 + i] = uint8_t(index >> (8 * i));
  return vorlin::wyhash(std::span<const uint8_t>(b, 11), seed);
}

bool idsAgree() {
  for (uint64_t i = 0; i < kKeys; ++i) {
    const uint64_t bare = bareId(i * 7919, uint16_t(i % 63), i);
    const uint64_t ours = vorlin::ui::structuralId(i * 7919, uint16_t(i % 63), WidgetKey::ofIndex(i));
    if (ours != (bare == 0 ? vorlin::ui::kZeroIdReplacement : bare)) {
      std::fprintf(stderr, "check: the structural id of index %llu differs from its bytes' wyhash\n",
                   static_cast<unsigned long long>(i));
      return false;
    }
  }
  return true;
}

void BM_StructuralId(benchmark::State& state) {
  uint64_t seed = vorlin::ui::kRootSeed;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kKeys; ++i) seed = vorlin::ui::structuralId(seed, uint16_t(i % 63), WidgetKey::ofIndex(i));
    benchmark::DoNotOptimize(seed);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

void BM_BareWyhashAnchor(benchmark::State& state) {
  uint64_t seed = vorlin::ui::kRootSeed;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kKeys; ++i) seed = bareId(seed, uint16_t(i % 63), i);
    benchmark::DoNotOptimize(seed);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

// A string key: the id of a loop item's slot key.
void BM_StructuralIdString(benchmark::State& state) {
  uint64_t seed = vorlin::ui::kRootSeed;
  const WidgetKey key = WidgetKey::ofString(
      "row\x1F"
      "12");
  for (auto _ : state) {
    for (uint64_t i = 0; i < kKeys; ++i) seed = vorlin::ui::structuralId(seed, uint16_t(i % 63), key);
    benchmark::DoNotOptimize(seed);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

}  // namespace

BENCHMARK(BM_StructuralId)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWyhashAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StructuralIdString)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (!idsAgree()) return 1;
  return vorlin::bench::runWithTimings(argc, argv, [](const vorlin::bench::TimingReporter& t) {
    const vorlin::bench::RatioGoal goals[] = {
        {.measured = "BM_StructuralId", .anchor = "BM_BareWyhashAnchor", .goal = 1.3}};
    vorlin::bench::printRatios(t, goals);
  });
}
