#pragma once
// Threads with explicit stack and guard sizes, over pthreads.
#include <pthread.h>

#include <cstddef>
#include <new>
#include <utility>

#include "vorlin/root/result.hpp"

namespace vorlin {

class Thread {
 public:
  Thread() = default;
  explicit Thread(pthread_t t) noexcept : handle_(t), joinable_(true) {}
  Thread(Thread&& o) noexcept : handle_(o.handle_), joinable_(std::exchange(o.joinable_, false)) {}
  Thread& operator=(Thread&& o) noexcept {
    if (this != &o) {
      detach();  // a thread still running on the old handle is let go, not leaked
      handle_ = o.handle_;
      joinable_ = std::exchange(o.joinable_, false);
    }
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread never joined is detached when its handle goes away.
  ~Thread() { detach(); }

  [[nodiscard]] bool joinable() const noexcept { return joinable_; }
  void join() noexcept;
  void detach() noexcept;

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

namespace detail {
using ThreadEntry = void (*)(void*);
[[nodiscard]] Result<Thread> spawnRaw(size_t stackBytes, size_t guardBytes, ThreadEntry entry, void* arg) noexcept;
}  // namespace detail

// Starts `fn` on a new thread with the given stack and guard sizes.
// Errors: OutOfMemory, ThreadQuotaExceeded, SystemResources.
template <class Fn>
[[nodiscard]] Result<Thread> spawnThread(size_t stackBytes, size_t guardBytes, Fn&& fn) noexcept {
  using F = std::decay_t<Fn>;
  F* boxed = new (std::nothrow) F(std::forward<Fn>(fn));
  if (boxed == nullptr) return fail(ErrorName::OutOfMemory);
  auto r = detail::spawnRaw(
      stackBytes, guardBytes,
      [](void* arg) {
        F* f = static_cast<F*>(arg);
        (*f)();
        delete f;
      },
      boxed);
  if (!r) delete boxed;
  return r;
}

}  // namespace vorlin
