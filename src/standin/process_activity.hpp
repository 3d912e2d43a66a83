#pragma once
// Process activities: what a process holds while it does work the system
// must not slow down (timer coalescing, App Nap, idle sleep). The stand-in
// only counts them, for tests to see that a hold begins and ends when it
// should. Any thread.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlin::standin::process_activity {

// The window system's option bits.
inline constexpr uint64_t kIdleSystemSleepDisabled = uint64_t{1} << 20;
inline constexpr uint64_t kUserInitiated = 0x00FFFFFFull | kIdleSystemSleepDisabled;
inline constexpr uint64_t kUserInitiatedAllowingIdleSystemSleep = kUserInitiated & ~kIdleSystemSleepDisabled;
inline constexpr uint64_t kLatencyCritical = 0xFF00000000ull;

inline constexpr size_t kCapacity = 64;
inline constexpr size_t kMaxReasonBytes = 120;

// A token (never 0) for the new activity; 0 when kCapacity are held. The
// reason is kept cut to kMaxReasonBytes.
[[nodiscard]] uint64_t begin(uint64_t options, std::string_view reason) noexcept;
// Unknown or ended tokens are ignored.
void end(uint64_t token) noexcept;

// --- test API
// Activities held now, and begun since the process started.
[[nodiscard]] size_t heldCount() noexcept;
[[nodiscard]] uint64_t begunCount() noexcept;
// The options of a held activity, 0 for an unknown token; whether one with
// this reason is held.
[[nodiscard]] uint64_t optionsOf(uint64_t token) noexcept;
[[nodiscard]] bool heldWithReason(std::string_view reason) noexcept;

}  // namespace vorlin::standin::process_activity
