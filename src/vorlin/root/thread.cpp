/*
 * Starts pthreads from a plain function pointer and argument, and gives up a handle's claim on its
 * thread by join or detach, whichever comes first.
 */
#include "vorlin/root/thread.hpp"

#include <cerrno>
#include <limits.h>

namespace vorlin {
namespace {

struct Start {
  detail::ThreadEntry entry;
  void* arg;
};

void* trampoline(void* p) {
  // Copied to the stack and freed before the entry runs, so the heap block does not last as long
  // as the thread.
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  s.entry(s.arg);
  return nullptr;
}

}  // namespace

void Thread::join() noexcept {
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void Thread::detach() noexcept {
  if (!joinable_) return;
  pthread_detach(handle_);
  joinable_ = false;
}

namespace detail {

Result<Thread> spawnRaw(size_t stackBytes, size_t guardBytes, ThreadEntry entry, void* arg) noexcept {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail(ErrorName::SystemResources);
  if (stackBytes < static_cast<size_t>(PTHREAD_STACK_MIN)) stackBytes = static_cast<size_t>(PTHREAD_STACK_MIN);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_attr_setguardsize(&attr, guardBytes);
  auto* start = new (std::nothrow) Start{entry, arg};
  if (start == nullptr) {
    pthread_attr_destroy(&attr);
    return fail(ErrorName::OutOfMemory);
  }
  pthread_t t;
  const int rc = pthread_create(&t, &attr, trampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The trampoline never ran, so the block is freed here; `arg` stays with the caller, and
    // spawnThread deletes its box on failure.
    delete start;
    return fail(rc == EAGAIN ? ErrorName::ThreadQuotaExceeded : ErrorName::SystemResources);
  }
  return Thread(t);
}

}  // namespace detail
}  // namespace vorlin
