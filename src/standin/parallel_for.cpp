#include "standin/parallel_for.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace vorlin::standin::dispatch {
namespace {

// A loop being run: iterations are claimed one at a time from `next`.
struct Loop {
  size_t n = 0;
  void* context = nullptr;
  Body body = nullptr;
  std::atomic<size_t> next{0};

  void run() noexcept {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      body(context, i);
    }
  }
};

// Set on the pool's workers, so that a loop started from an iteration runs
// serially instead of waiting for the workers it occupies.
thread_local bool onWorker = false;

class Pool {
 public:
  Pool() noexcept {
    // The processors this process may run on, not the machine's: a process
    // held to two of them gains nothing from seven workers.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned hardware = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                  ? static_cast<unsigned>(CPU_COUNT(&allowed))
                                  : std::thread::hardware_concurrency();
    const size_t want = hardware > 1 ? std::min<size_t>(hardware - 1, kMaxWorkers) : 0;
    // A thread that cannot be started leaves the pool smaller: the calling
    // thread alone still runs every iteration.
    try {
      for (size_t i = 0; i < want; ++i) {
        workers_[count_] = std::jthread([this] { work(); });
        ++count_;
      }
    } catch (const std::system_error&) {
    }
  }
  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // The jthreads join as they go.
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  [[nodiscard]] size_t count() const noexcept { return count_; }

  // Runs the loop on the workers and this thread; false (nothing run) when
  // another loop holds the workers.
  bool run(Loop& loop) noexcept {
    std::unique_lock turn(turn_, std::try_to_lock);
    if (!turn.owns_lock()) return false;
    {
      const std::lock_guard lock(mutex_);
      loop_ = &loop;
      ++generation_;
    }
    wake_.notify_all();
    loop.run();
    std::unique_lock lock(mutex_);
    // No worker picks the loop up from here; the ones that did finish the
    // iterations they claimed before they leave it.
    loop_ = nullptr;
    idle_.wait(lock, [this] { return active_ == 0; });
    return true;
  }

 private:
  void work() noexcept {
    onWorker = true;
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || (loop_ != nullptr && generation_ != seen); });
      if (stop_) return;
      seen = generation_;
      Loop* loop = loop_;
      ++active_;
      lock.unlock();
      loop->run();
      lock.lock();
      if (--active_ == 0) idle_.notify_all();
    }
  }

  std::mutex turn_;  // held by the loop that uses the workers
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  Loop* loop_ = nullptr;
  uint64_t generation_ = 0;
  size_t active_ = 0;
  bool stop_ = false;
  std::jthread workers_[kMaxWorkers];
  size_t count_ = 0;
};

Pool& pool() noexcept {
  static Pool p;
  return p;
}

// -1: the environment decides; 0 and 1 as a test set them.
std::atomic<int> serialOverride{-1};

bool serialFromEnvironment() noexcept {
  static const bool serial = [] {
    const char* v = std::getenv("VORLIN_STANDIN_SERIAL_APPLY");
    return v != nullptr && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
  }();
  return serial;
}

bool serial() noexcept {
  const int o = serialOverride.load(std::memory_order_relaxed);
  return o < 0 ? serialFromEnvironment() : o != 0;
}

}  // namespace

void applyRaw(size_t n, void* context, Body body) noexcept {
  if (n == 0 || body == nullptr) return;
  Loop loop;
  loop.n = n;
  loop.context = context;
  loop.body = body;
  if (n > 1 && !serial() && !onWorker && pool().count() > 0 && pool().run(loop)) return;
  for (size_t i = 0; i < n; ++i) body(context, i);
}

size_t workerCount() noexcept { return serial() ? 0 : pool().count(); }

namespace test {
void setSerial(std::optional<bool> s) noexcept { serialOverride.store(s ? (*s ? 1 : 0) : -1); }
}  // namespace test

}  // namespace vorlin::standin::dispatch
