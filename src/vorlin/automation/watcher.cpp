/*
 * Polls for waiting command files on a thread of its own and asks for a frame when one is there.
 * startWatcher fills the context before it spawns the thread, so the loop reads those fields
 * without a lock; from then on the stop flag is what the two sides share. stopWatcher sets that
 * flag and joins, so it returns after the loop has finished its current sleep.
 */
#include "vorlin/automation/watcher.hpp"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace vorlin::automation::watcher {
namespace {

// A signal that cuts the sleep short is no failure: the rest is slept.
bool sleepPollPeriod() noexcept {
  timespec request{0, static_cast<long>(kPollPeriodNs)};
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0) {
    if (errno != EINTR) return false;
    // Going on with the remainder keeps the period the same: cut short after 2 ms, the next sleep
    // asks for 3 ms.
    request = remaining;
  }
  return true;
}

}  // namespace

int automationWatcherThreadMain(WatcherContext* context) noexcept {
  char name[server::kMaxCommandFileName];
  while (!context->stop.load(std::memory_order_relaxed)) {
    if (server::Server::queueHeadName(context->server, name)) {
      (void)context->requestFrame(context->servicesContext);
    }
    if (!sleepPollPeriod()) break;
  }
  return 0;
}

Status startWatcher(WatcherContext& context, const server::Server& server, void* servicesContext,
                    RequestFrame requestFrame) noexcept {
  if (requestFrame == nullptr) return fail(ErrorName::UnsupportedService);
  context.server = server;
  context.servicesContext = servicesContext;
  context.requestFrame = requestFrame;
  context.stop.store(false, std::memory_order_relaxed);
  WatcherContext* self = &context;
  context.thread = VORLIN_TRY(spawnThread(kStackBytes, kGuardBytes, [self] {
    // Named so that a person (or a test) can see the watcher among the threads.
    (void)pthread_setname_np(pthread_self(), "vorlin-watcher");
    (void)automationWatcherThreadMain(self);
  }));
  context.started = true;
  return {};
}

void stopWatcher(WatcherContext& context) noexcept {
  if (!context.started) return;
  context.stop.store(true, std::memory_order_relaxed);
  context.thread.join();
  context.started = false;
}

}  // namespace vorlin::automation::watcher
