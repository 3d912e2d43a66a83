/*
 * Formats launch timing lines for standard error and converts media times to milliseconds.
 * launchLap stamps a stage with the time from systemWallNs and passes the finished line to
 * writeStderrLine. It takes the timing switch as an argument, so it does not read the environment
 * itself.
 */
#include "host/host_internal.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>

namespace vorlin::host {

bool launchTimingOn() noexcept { return std::getenv("VORLIN_WINDOW_TIMING") != nullptr; }

uint64_t systemWallNs() noexcept {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The host sits below the runtime and cannot take its standard-error lock;
// a line this short goes out in one write, which keeps it whole.
void writeStderrLine(std::string_view line) noexcept {
  if (!line.empty()) (void)!write(STDERR_FILENO, line.data(), line.size());
}

void launchLap(bool on, const char* stage) noexcept {
  if (!on) return;
  char line[128];
  const int n = std::snprintf(line, sizeof line, "vorlin: launch %s wall_ns=%llu\n", stage,
                              static_cast<unsigned long long>(systemWallNs()));
  if (n > 0) {
    // snprintf returns the untruncated length, so the cap of 127 keeps the view inside the buffer
    // when the stage name is long.
    writeStderrLine(std::string_view(line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1))));
  }
}

int64_t mediaTimeMs(int64_t value, int32_t timescale, bool numeric) noexcept {
  if (!numeric || timescale == 0) return 0;
  const double seconds = static_cast<double>(value) / static_cast<double>(timescale);
  if (!(seconds > 0)) return 0;
  const double ms = std::round(seconds * 1000.0);
  // The cap comes before the cast because converting a double beyond the int64_t range is
  // undefined.
  return ms >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(ms);
}

}  // namespace vorlin::host
