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

}  // namespace vorlin::host
