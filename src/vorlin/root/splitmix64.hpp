#pragma once
// The splitmix64 finaliser: a cheap full-avalanche mix of one 64-bit word,
// for cache keys and id tables.
#include <cstdint>

namespace vorlin {

// The finaliser's two multiply rounds without its closing xor-shift. Chained
// keys apply that shift themselves, before mixing in the next word.
[[nodiscard]] constexpr uint64_t splitmix64Rounds(uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  return (z ^ (z >> 27)) * 0x94d049bb133111ebull;
}

// The whole finaliser.
[[nodiscard]] constexpr uint64_t splitmix64Mix(uint64_t z) noexcept {
  z = splitmix64Rounds(z);
  return z ^ (z >> 31);
}

}  // namespace vorlin
