#pragma once
// The clocks: a replaceable time source record and the two system readers.
#include <cstdint>

namespace vorlin::runtime::clock {

using WallNs = __int128;

struct Clock {
  void* context = nullptr;
  WallNs (*wall)(void* context) = nullptr;
  uint64_t (*monotonic)(void* context) = nullptr;

  // CLOCK_REALTIME as nanoseconds since the epoch; 0 when the read fails.
  static WallNs systemWallNs(void* context) noexcept;
  // CLOCK_MONOTONIC nanoseconds; 0 when the read fails or is not positive,
  // the largest u64 when it does not fit.
  static uint64_t systemMonotonicNs(void* context) noexcept;
  static Clock system() noexcept { return {nullptr, &Clock::systemWallNs, &Clock::systemMonotonicNs}; }

  [[nodiscard]] WallNs wallNs() const noexcept { return wall != nullptr ? wall(context) : 0; }
  [[nodiscard]] uint64_t monotonicNs() const noexcept { return monotonic != nullptr ? monotonic(context) : 0; }
};

[[nodiscard]] WallNs nowNanoseconds() noexcept;
[[nodiscard]] uint64_t monotonicNanoseconds() noexcept;

// The monotonic rule applied to a raw reading (exposed for its edge cases).
[[nodiscard]] uint64_t monotonicFromParts(int64_t seconds, int64_t nanoseconds) noexcept;

}  // namespace vorlin::runtime::clock
