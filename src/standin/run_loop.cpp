#include "standin/run_loop.hpp"

#include <unistd.h>

#include <new>

namespace vorlin::standin {
namespace {

// Owns the thread's loop and takes it down when the thread ends.
struct LoopHolder {
  RunLoop* loop = nullptr;
  ~LoopHolder() { delete loop; }
};

thread_local LoopHolder tCurrent;

}  // namespace

// ---------------------------------------------------------------------------
// Sources

void RunLoopSource::signal() noexcept {
  // The flag goes up before the wake, and the loop reads flags under its own
  // lock after each wake, so a signal is never missed between a loop's look
  // and its wait.
  signalled_.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> g(lock_);
  if (loop_ != nullptr) loop_->wakeUp();
}

RunLoop* RunLoopSource::loop() const noexcept {
  std::lock_guard<std::mutex> g(lock_);
  return loop_;
}

bool RunLoopSource::isInRunningLoop() const noexcept {
  // Under the source's lock the loop cannot go away: a loop leaving clears
  // loop_ under this same lock.
  std::lock_guard<std::mutex> g(lock_);
  return loop_ != nullptr && loop_->isRunning();
}

void RunLoopSource::detach() noexcept {
  std::lock_guard<std::mutex> g(lock_);
  if (loop_ == nullptr) return;
  loop_->forget(this);
  loop_ = nullptr;
}

// ---------------------------------------------------------------------------
// Loops

RunLoop* RunLoop::current() noexcept {
  if (tCurrent.loop == nullptr) tCurrent.loop = new (std::nothrow) RunLoop();
  return tCurrent.loop;
}

RunLoop::~RunLoop() {
  // Sources still added (their owners were meant to remove them) lose their
  // loop first, so that a later signal finds none instead of a freed one.
  RunLoopSource* left[kSourceCapacity]{};
  {
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < kSourceCapacity; ++i) {
      left[i] = sources_[i];
      sources_[i] = nullptr;
    }
  }
  for (RunLoopSource* s : left) {
    if (s == nullptr) continue;
    std::lock_guard<std::mutex> g(s->lock_);
    if (s->loop_ == this) s->loop_ = nullptr;
  }
}

bool RunLoop::addSource(RunLoopSource* source) noexcept {
  if (source == nullptr) return false;
  // Lock order everywhere: the source's, then the loop's.
  std::lock_guard<std::mutex> sg(source->lock_);
  if (source->loop_ == this) return true;
  if (source->loop_ != nullptr) return false;
  {
    std::lock_guard<std::mutex> g(lock_);
    RunLoopSource** free = nullptr;
    for (RunLoopSource*& slot : sources_) {
      if (slot == nullptr) {
        free = &slot;
        break;
      }
    }
    if (free == nullptr) return false;
    *free = source;
    source->loop_ = this;
  }
  // A signal that came before the add is performed on the loop's next turn.
  if (source->isSignalled()) wakeUp();
  return true;
}

void RunLoop::removeSource(RunLoopSource* source) noexcept {
  if (source == nullptr) return;
  std::lock_guard<std::mutex> sg(source->lock_);
  if (source->loop_ != this) return;
  forget(source);
  source->loop_ = nullptr;
}

void RunLoop::forget(RunLoopSource* source) noexcept {
  std::lock_guard<std::mutex> g(lock_);
  for (RunLoopSource*& slot : sources_) {
    if (slot == source) slot = nullptr;
  }
  // A running loop that now holds nothing returns, as the system's does.
  woken_ = true;
  wake_.notify_all();
}

void RunLoop::run() noexcept {
  std::unique_lock<std::mutex> g(lock_);
  // A stop that came while the loop was not running is forgotten here: that
  // is the hazard the header describes, kept on purpose.
  stopRequested_ = false;
  running_.store(true, std::memory_order_release);
  size_t start = 0;
  while (!stopRequested_) {
    RunLoopSource* due = nullptr;
    bool any = false;
    // Round robin from the slot after the last one performed, so that a
    // source signalled on every turn cannot starve the others.
    for (size_t k = 0; k < kSourceCapacity; ++k) {
      const size_t i = (start + k) % kSourceCapacity;
      RunLoopSource* s = sources_[i];
      if (s == nullptr) continue;
      any = true;
      if (s->signalled_.exchange(false, std::memory_order_acq_rel)) {
        due = s;
        start = i + 1;
        break;
      }
    }
    if (!any) break;
    if (due == nullptr) {
      if (!woken_) wake_.wait(g, [this] { return woken_ || stopRequested_; });
      woken_ = false;
      continue;
    }
    // The perform runs without the loop's lock: it may add or remove
    // sources, signal, or stop this very loop.
    void (*perform)(void*) = due->perform_;
    void* context = due->context_;
    g.unlock();
    perform(context);
    g.lock();
  }
  stopRequested_ = false;
  woken_ = false;
  running_.store(false, std::memory_order_release);
}

void RunLoop::stop() noexcept {
  std::lock_guard<std::mutex> g(lock_);
  if (!running_.load(std::memory_order_relaxed)) return;
  stopRequested_ = true;
  wake_.notify_all();
}

void RunLoop::wakeUp() noexcept {
  std::lock_guard<std::mutex> g(lock_);
  woken_ = true;
  wake_.notify_all();
}

bool isMainThread() noexcept { return ::gettid() == ::getpid(); }

}  // namespace vorlin::standin
