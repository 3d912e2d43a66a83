// The key tap's decision, which runs for every key event of the user's
// session, against the least it could do: one table lookup per event (the
// virtual key's code) in the same loop over the same events. The goal is at
// most four times the lookup.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "wrenly/glue/wrenly_glue.h"

namespace {

struct Event {
  uint32_t type;
  uint32_t vk;
  uint64_t flags;
};

// A typing session: mostly letters, some modifiers, now and then the bound
// key, in both directions.
std::vector<Event> session() {
  std::mt19937 rng(7);
  std::vector<Event> events(4096);
  for (Event& e : events) {
    const uint32_t r = rng() % 100;
    e.type = r < 45 ? WRENLY_TAP_KEY_DOWN : r < 90 ? WRENLY_TAP_KEY_UP : WRENLY_TAP_FLAGS_CHANGED;
    e.vk = r % 10 == 0 ? 105 : rng() % 64;
    e.flags = (rng() % 8 == 0) ? 0x20000 : 0;
  }
  return events;
}

void BM_TapDecision(benchmark::State& state) {
  const std::vector<Event> events = session();
  wrenly_tap_state s{};
  s.key_code = static_cast<uint32_t>(state.range(0));
  uint64_t passed = 0;
  for (auto _ : state) {
    for (const Event& e : events) {
      const wrenly_tap_decision d = wrenly_tap_decide(e.type, e.vk, e.flags, 0, &s);
      s.pressed = d.pressed;
      s.swallowed[0] = d.swallowed[0];
      s.swallowed[1] = d.swallowed[1];
      passed += d.pass + d.kind;
    }
  }
  benchmark::DoNotOptimize(passed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
}
// F13 (an ordinary key) and Right Option (a modifier key).
BENCHMARK(BM_TapDecision)->Arg(13)->Arg(212);

// The anchor: the virtual key's code from a table, per event.
void BM_TableLookup(benchmark::State& state) {
  const std::vector<Event> events = session();
  std::array<uint8_t, 128> table{};
  for (uint32_t vk = 0; vk < 128; ++vk) table[vk] = static_cast<uint8_t>(wrenly_key_for_vk(vk));
  uint64_t sum = 0;
  for (auto _ : state) {
    for (const Event& e : events) {
      benchmark::DoNotOptimize(sum += table[e.vk & 127]);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events.size()));
}
BENCHMARK(BM_TableLookup);

}  // namespace

BENCHMARK_MAIN();
