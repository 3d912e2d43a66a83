/*
 * Reads the system's wall and monotonic clocks as nanosecond counts, with 0 for a failed read. The
 * monotonic reading passes through a conversion that clamps it to the unsigned 64-bit range.
 */
#include "vorlin/root/clock.hpp"

#include <time.h>

#include <limits>

namespace vorlin::runtime::clock {

WallNs Clock::systemWallNs(void*) noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
  return static_cast<WallNs>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

uint64_t monotonicFromParts(int64_t seconds, int64_t nanoseconds) noexcept {
  // The product is formed in 128 bits because large second counts would overflow 64. 2 s and 5 ns
  // give 2'000'000'005.
  const __int128 v = static_cast<__int128>(seconds) * 1'000'000'000 + nanoseconds;
  if (v <= 0) return 0;
  if (v > static_cast<__int128>(std::numeric_limits<uint64_t>::max())) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

uint64_t Clock::systemMonotonicNs(void*) noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return monotonicFromParts(ts.tv_sec, ts.tv_nsec);
}

WallNs nowNanoseconds() noexcept { return Clock::systemWallNs(nullptr); }
uint64_t monotonicNanoseconds() noexcept { return Clock::systemMonotonicNs(nullptr); }

}  // namespace vorlin::runtime::clock
