#pragma once
// A per-thread run loop with signalled sources, standing in for the run
// loops of the system's core services on threads other than the main one
// (the key tap's thread runs one).
//
// As with the system's, a stop only ends a loop that is running: a stop
// that comes before the loop runs is lost, and the loop then runs until the
// next stop. A signalled source, in contrast, stays signalled until the loop
// performs it, so code that must reach a loop that may not be running yet
// signals a source whose perform stops the loop.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vorlin::standin {

class RunLoop;

// A source of work for one run loop. The owner keeps the record alive while
// it is added; signal() may come from any thread, also after the source was
// removed or before it is added (then it is performed once it is added and
// the loop runs).
class RunLoopSource {
 public:
  RunLoopSource(void (*perform)(void* context), void* context) noexcept : perform_(perform), context_(context) {}
  RunLoopSource(const RunLoopSource&) = delete;
  RunLoopSource& operator=(const RunLoopSource&) = delete;

  // Any thread: marks the source for its loop's next turn and wakes it.
  void signal() noexcept;
  [[nodiscard]] bool isSignalled() const noexcept { return signalled_.load(std::memory_order_acquire); }
  // The loop it is added to, or null.
  [[nodiscard]] RunLoop* loop() const noexcept;
  // Whether it is added to a loop that is running now (the loop cannot go
  // away while this looks).
  [[nodiscard]] bool isInRunningLoop() const noexcept;
  // Any thread: leaves the loop it is added to, if any (the owner of a
  // source that goes away while its loop's thread may still hold it).
  void detach() noexcept;

 private:
  friend class RunLoop;
  void (*perform_)(void*);
  void* context_;
  std::atomic<bool> signalled_{false};
  mutable std::mutex lock_;  // guards loop_ against a loop that goes away
  RunLoop* loop_ = nullptr;
};

class RunLoop {
 public:
  static constexpr size_t kSourceCapacity = 8;

  // The calling thread's loop, made on first use and gone when the thread
  // ends (remove every source before that).
  [[nodiscard]] static RunLoop* current() noexcept;

  // The loop's own thread. False when the loop holds kSourceCapacity
  // sources or the source belongs to another loop.
  [[nodiscard]] bool addSource(RunLoopSource* source) noexcept;
  void removeSource(RunLoopSource* source) noexcept;

  // Performs signalled sources until stop(). Returns at once when the loop
  // has no source, and once its last source is removed.
  void run() noexcept;
  // Any thread: ends the running run(); no effect on a loop not running.
  void stop() noexcept;
  // Any thread: makes a waiting loop look at its sources again.
  void wakeUp() noexcept;
  // Any thread.
  [[nodiscard]] bool isRunning() const noexcept { return running_.load(std::memory_order_acquire); }

  RunLoop() = default;
  // Sources still added lose their loop (a later signal finds none).
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

 private:
  friend class RunLoopSource;
  // Takes the source out of the table; the caller holds the source's lock.
  void forget(RunLoopSource* source) noexcept;

  std::mutex lock_;
  std::condition_variable wake_;
  RunLoopSource* sources_[kSourceCapacity]{};
  std::atomic<bool> running_{false};
  bool stopRequested_ = false;
  bool woken_ = false;
};

// Whether the caller is the process's main (first) thread.
[[nodiscard]] bool isMainThread() noexcept;

}  // namespace vorlin::standin
