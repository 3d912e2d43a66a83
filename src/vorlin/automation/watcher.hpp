#pragma once
// The automation watcher: a thread that notices waiting command files and
// asks the platform for a frame, so that a command does not wait for a frame
// something else causes. It only lists the folder; the runtime thread reads,
// deletes and runs the files at its frames.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vorlin/automation/server.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/root/thread.hpp"

namespace vorlin::automation::watcher {

inline constexpr uint64_t kPollPeriodNs = 5'000'000;
inline constexpr size_t kStackBytes = 16u << 20;
inline constexpr size_t kGuardBytes = 4096;

// Callable from any thread; its result is ignored.
using RequestFrame = Status (*)(void* context);

// Lives in the runner's frame for the whole run; the thread gets a pointer.
struct WatcherContext {
  // Copied before the thread starts and never changed afterwards.
  server::Server server{};
  void* servicesContext = nullptr;
  RequestFrame requestFrame = nullptr;
  Thread thread{};
  bool started = false;
  // Set once by the runner at shutdown, read before every poll.
  std::atomic<bool> stop{false};
};

// Until the stop flag is set: a frame request whenever a command file
// waits, then a 5 ms sleep. A sleep that fails (other than being cut short
// by a signal, which sleeps on) ends the loop. Returns 0.
int automationWatcherThreadMain(WatcherContext* context) noexcept;

// Fills the context and starts the thread. UnsupportedService without a
// frame request; the thread's own errors as they come. Nothing runs then.
[[nodiscard]] Status startWatcher(WatcherContext& context, const server::Server& server, void* servicesContext,
                                  RequestFrame requestFrame) noexcept;

// Sets the stop flag and joins a started thread; nothing otherwise.
void stopWatcher(WatcherContext& context) noexcept;

}  // namespace vorlin::automation::watcher
