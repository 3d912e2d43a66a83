// The key tap's decision, which runs for every key event of the user's
// session, against the least it could do: one table lookup per event (the
// virtual key's code) in the same loop over the same events. The goal is at
// most four times the lookup.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "timing_reporter.hpp"
#include "wrenly/glue/wrenly_glue.h"

namespace {

struct Event {
  uint32_t type;
  uint32_t vk;
  uint64_t flags;
  int32_t repeat = 0;
};

// A typing session: letters typed as key down and key up, some with Shift
// held (its flags-changed events around them), and now and then a hold of
// F13 (key down, its auto-repeats, key up) or of Right Option (flags changed
// on and off): the two bindings the benchmark runs with.
std::vector<Event> session() {
  constexpr uint64_t kShift = 0x20000, kOption = 0x80000;
  constexpr uint32_t kF13 = 105, kRightOption = 61, kLeftShift = 56;
  std::mt19937 rng(7);
  std::vector<Event> events;
  while (events.size() < 4096) {
    const uint32_t r = rng() % 100;
    const uint32_t letter = rng() % 48;
    if (r < 2) {
      events.push_back({WRENLY_TAP_KEY_DOWN, kF13, 0});
      for (uint32_t i = rng() % 20; i > 0; --i) events.push_back({WRENLY_TAP_KEY_DOWN, kF13, 0, 1});
      events.push_back({WRENLY_TAP_KEY_UP, kF13, 0});
    } else if (r < 4) {
      events.push_back({WRENLY_TAP_FLAGS_CHANGED, kRightOption, kOption});
      events.push_back({WRENLY_TAP_FLAGS_CHANGED, kRightOption, 0});
    } else if (r < 14) {
      events.push_back({WRENLY_TAP_FLAGS_CHANGED, kLeftShift, kShift});
      events.push_back({WRENLY_TAP_KEY_DOWN, letter, kShift});
      events.push_back({WRENLY_TAP_KEY_UP, letter, kShift});
      events.push_back({WRENLY_TAP_FLAGS_CHANGED, kLeftShift, 0});
    } else {
      events.push_back({WRENLY_TAP_KEY_DOWN, letter, 0});
      events.push_back({WRENLY_TAP_KEY_UP, letter, 0});
    }
  }
  return events;
}

void BM_TapDecision(benchmark::State& state) {
  const std::vector<Event> events = session();
  wrenly_tap_state s{};
  s.key_code = static_cast<uint32_t>(state.range(0));
  s.bound_vk = static_cast<uint32_t>(wrenly_vk_for_key(s.key_code));
  wrenly_tap_state_refresh(&s);
  uint64_t passed = 0;
  for (auto _ : state) {
    for (const Event& e : events) {
      const wrenly_tap_decision d = wrenly_tap_decide(e.type, e.vk, e.flags, e.repeat, 0, &s);
      // Most events change nothing; the others are applied as the tap
      // applies them.
      if (d.swallow != WRENLY_SWALLOW_KEEP || d.pressed != s.pressed) {
        wrenly_tap_state_apply(&s, e.vk, &d);
      }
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

namespace {

constexpr vorlin::bench::RatioGoal kRatios[] = {
    {.measured = "BM_TapDecision/13", .anchor = "BM_TableLookup", .goal = 4, .goalDigits = 0},
    {.measured = "BM_TapDecision/212", .anchor = "BM_TableLookup", .goal = 4, .goalDigits = 0},
};

}  // namespace

int main(int argc, char** argv) {
  return vorlin::bench::runWithTimings(
      argc, argv, [](const vorlin::bench::TimingReporter& t) { vorlin::bench::printRatios(t, kRatios); });
}

