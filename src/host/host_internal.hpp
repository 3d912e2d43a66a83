#pragma once
// Helpers shared by the host's source files: the timing switch and its
// lines on standard error.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlin::host {

// Whether VORLIN_WINDOW_TIMING is present (any value, the empty one too).
[[nodiscard]] bool launchTimingOn() noexcept;
// The system's wall clock in nanoseconds since 1970 (0 when unreadable).
[[nodiscard]] uint64_t systemWallNs() noexcept;
// "vorlin: launch <stage> wall_ns=<ns>" when `on`.
void launchLap(bool on, const char* stage) noexcept;
// One whole line (the caller ends it with "\n") in a single write.
void writeStderrLine(std::string_view line) noexcept;

// A player's time value / timescale in whole milliseconds: 0 unless the time
// is numeric (valid and finite), has a timescale and is above 0; rounded
// half away from zero; the largest i64 at most.
[[nodiscard]] int64_t mediaTimeMs(int64_t value, int32_t timescale, bool numeric) noexcept;

// A media file path as the players open it. The process never runs from an
// application bundle here, so a path is itself (a relative one against the
// working folder).
[[nodiscard]] inline std::string_view resolvedAssetFilePath(std::string_view path) noexcept { return path; }

}  // namespace vorlin::host
