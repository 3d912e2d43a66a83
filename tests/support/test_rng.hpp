#pragma once
// A small seeded generator for property tests: the same seed gives the same
// cases on every machine.
#include <cstdint>

#include "vorlin/root/splitmix64.hpp"

namespace vorlin::test {

struct Rng {
  uint64_t state;
  uint64_t next() {
    state += 0x9e3779b97f4a7c15ull;
    return splitmix64Mix(state);
  }
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
  bool chance(uint32_t percent) { return below(100) < percent; }
  float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1ull << 24); }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
};

}  // namespace vorlin::test
