#pragma once
// Panic capture: before the process ends on a failed safety check, leave
// "last-panic.txt" and one JSON "panic" record in the log folder.
#include <atomic>
#include <string_view>

#include "vorlin/debug/log.hpp"

namespace vorlin::debug::root {

struct PanicState {
  FixedBytes<kLogFolderCapacity> logFolder;
  FixedBytes<kLogPathCapacity> logFilePath;
  FixedBytes<kLogPathCapacity> panicFilePath;
  std::atomic<bool> armed{false};

  // Copies the log set-up and arms the state (done once by the runner).
  void arm(const LogConfig& config) noexcept;
  // Writes the panic file and the panic record; never fails (errors end it silently).
  void write(std::string_view message) noexcept;
};

// The process-wide state, disarmed at start.
PanicState& panicState() noexcept;

// Writes the panic trace, prints "panic: <message>" on standard error without
// waiting for its lock, and ends the process.
[[noreturn]] void capturePanic(std::string_view message) noexcept;

}  // namespace vorlin::debug::root

#define VORLIN_PANIC(msg) ::vorlin::debug::root::capturePanic(msg)
#define VORLIN_ASSERT(cond)                                                   \
  do {                                                                        \
    if (!(cond)) ::vorlin::debug::root::capturePanic("assertion failed: " #cond); \
  } while (0)
