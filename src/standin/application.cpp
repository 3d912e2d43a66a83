#include "standin/application.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "standin/png_file.hpp"

namespace vorlin::standin {
namespace {

std::atomic<ClockMode> gClockMode{ClockMode::real};
std::atomic<Application*> gCurrent{nullptr};

uint64_t readClock(clockid_t id) noexcept {
  timespec ts{};
  if (clock_gettime(id, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// With VORLIN_STANDIN_DOCK_ICON_PNG naming a file, each adopted application
// icon is written there as a PNG, replaced atomically. Quietly nothing when
// the image or the file cannot be written.
void writeIconPngWhenAsked(const Image& image) noexcept {
  const char* path = std::getenv("VORLIN_STANDIN_DOCK_ICON_PNG");
  if (path == nullptr || *path == '\0') return;
  (void)writePngFileAtomically(path, image.width, image.height, image.rgba.bytes());
}

}  // namespace

void setClockModeForNewApplications(ClockMode mode) noexcept { gClockMode.store(mode); }
ClockMode clockModeForNewApplications() noexcept { return gClockMode.load(); }

Application* Application::create() noexcept {
  auto* app = new (std::nothrow) Application();
  if (app == nullptr) return nullptr;
  app->mode_ = gClockMode.load();
  app->eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (app->eventFd_ < 0) {
    delete app;
    return nullptr;
  }
  // SIGTERM is blocked from here on in the creating thread, so every thread
  // started afterwards inherits the block and a terminate request can only
  // be taken by the signalfd, never lost in another thread. The signalfd
  // exists from here on as well: a SIGTERM that comes before the loop runs
  // waits in it until the loop watches.
  sigset_t term, previous;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &term, &previous) == 0) {
    app->sigtermBlockedHere_ = true;
    app->sigtermWasBlocked_ = sigismember(&previous, SIGTERM) == 1;
    app->signalFd_ = signalfd(-1, &term, SFD_NONBLOCK | SFD_CLOEXEC);
  }
  gCurrent.store(app, std::memory_order_release);
  return app;
}

Application* Application::current() noexcept { return gCurrent.load(std::memory_order_acquire); }

void Application::destroy(Application* app) noexcept {
  Application* expected = app;
  (void)gCurrent.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  delete app;
}

Application::~Application() {
  unwatchTerminateSignal();
  restoreTerminateMask();
  if (signalFd_ >= 0) ::close(signalFd_);
  if (popUpTracking_ && popUp_.drop != nullptr) popUp_.drop(popUp_.context);
  popUpTracking_ = false;
  for (View* a : attached_) {
    if (a != nullptr) a->superview = nullptr;
  }
  for (View*& v : views_) {
    delete v;
    v = nullptr;
  }
  // After the views: a view's owner may wait for work on other threads that
  // posts its result here as it ends.
  for (size_t i = 0; i < queueCount_; ++i) {
    const Block& b = queue_[(queueHead_ + i) % kQueueCapacity];
    if (b.drop != nullptr) b.drop(b.context);
  }
  queueCount_ = 0;
  for (StatusItem*& item : statusItems_) {
    delete item;
    item = nullptr;
  }
  for (Window*& w : windows_) {
    delete w;
    w = nullptr;
  }
  delete icon_;
  delete mainMenu_;
  delete retiredMainMenu_;
  if (eventFd_ >= 0) ::close(eventFd_);
}

// ---------------------------------------------------------------------------
// Main queue

bool Application::post(const Block& block) noexcept {
  if (block.run == nullptr) return false;
  {
    std::lock_guard<std::mutex> g(queueLock_);
    if (queueCount_ == kQueueCapacity) return false;
    queue_[(queueHead_ + queueCount_) % kQueueCapacity] = block;
    ++queueCount_;
  }
  wakeLoop();
  return true;
}

void Application::wakeLoop() noexcept {
  const uint64_t one = 1;
  // A full counter already wakes the loop; nothing else can go wrong here.
  (void)!write(eventFd_, &one, sizeof one);
}

bool Application::queueEmpty() noexcept {
  std::lock_guard<std::mutex> g(queueLock_);
  return queueCount_ == 0;
}

bool Application::runQueuedBlocks() noexcept {
  // Only the blocks queued now run in this turn, so that blocks posting
  // blocks cannot starve timers and signals.
  size_t budget;
  {
    std::lock_guard<std::mutex> g(queueLock_);
    budget = queueCount_;
  }
  bool ran = false;
  while (budget-- > 0 && !stopRequested_.load()) {
    Block b;
    {
      std::lock_guard<std::mutex> g(queueLock_);
      if (queueCount_ == 0) break;
      b = queue_[queueHead_];
      queue_[queueHead_] = Block{};
      queueHead_ = (queueHead_ + 1) % kQueueCapacity;
      --queueCount_;
    }
    b.run(b.context);
    ran = true;
  }
  return ran;
}

// ---------------------------------------------------------------------------
// Timers

namespace {
// A deadline that would pass the largest time stays there: a very long timer
// simply never fires, instead of wrapping into the past and firing at once.
uint64_t saturatingDeadline(uint64_t now, uint64_t interval) noexcept {
  return interval > UINT64_MAX - now ? UINT64_MAX : now + interval;
}
}  // namespace

uint64_t Application::scheduleTimer(uint64_t intervalNs, bool repeats, TimerFn fn, void* context, uint64_t userData,
                                    bool animation) noexcept {
  if (fn == nullptr) return 0;
  size_t slot;
  if (freeTimerCount_ > 0) {
    slot = freeTimerSlots_[--freeTimerCount_];
  } else if (timerSlotsUsed_ < kTimerCapacity) {
    slot = timerSlotsUsed_++;
  } else {
    return 0;
  }
  const uint64_t interval = intervalNs == 0 ? kMinimumTimerIntervalNs : intervalNs;
  Timer& t = timers_[slot];
  t = Timer{nextTimerToken_++, saturatingDeadline(loopTimeNs(), interval), interval, fn, context, userData, repeats,
            animation};
  timerHeapPlace(timerHeapSize_, static_cast<uint16_t>(slot));
  // A timer made later than its parent in the order with no earlier
  // deadline (the common case: it is the newest) stays where it is.
  const size_t at = timerHeapSize_++;
  if (at > 0 && timerBefore(static_cast<uint16_t>(slot), timerHeap_[(at - 1) / 2])) timerSiftUp(at);
  return t.token;
}

void Application::timerSiftUp(size_t at) noexcept {
  const uint16_t slot = timerHeap_[at];
  while (at > 0) {
    const size_t parent = (at - 1) / 2;
    if (!timerBefore(slot, timerHeap_[parent])) break;
    timerHeapPlace(at, timerHeap_[parent]);
    at = parent;
  }
  timerHeapPlace(at, slot);
}

void Application::timerSiftDown(size_t at) noexcept {
  const uint16_t slot = timerHeap_[at];
  for (;;) {
    size_t child = 2 * at + 1;
    if (child >= timerHeapSize_) break;
    if (child + 1 < timerHeapSize_ && timerBefore(timerHeap_[child + 1], timerHeap_[child])) ++child;
    if (!timerBefore(timerHeap_[child], slot)) break;
    timerHeapPlace(at, timerHeap_[child]);
    at = child;
  }
  timerHeapPlace(at, slot);
}

size_t Application::timerSlotOf(uint64_t token) const noexcept {
  if (token == 0) return kTimerCapacity;
  for (size_t i = 0; i < timerSlotsUsed_; ++i) {
    if (timers_[i].token == token) return i;
  }
  return kTimerCapacity;
}

void Application::releaseTimer(size_t slot) noexcept {
  timers_[slot] = Timer{};
  const size_t at = timerHeapAt_[slot];
  const size_t last = --timerHeapSize_;
  if (at != last) {
    // The last entry takes the freed place and moves to where it belongs.
    const uint16_t moved = timerHeap_[last];
    timerHeapPlace(at, moved);
    timerSiftUp(at);
    timerSiftDown(timerHeapAt_[moved]);
  }
  freeTimerSlots_[freeTimerCount_++] = static_cast<uint16_t>(slot);
}

void Application::invalidateTimer(uint64_t token) noexcept {
  const size_t slot = timerSlotOf(token);
  if (slot != kTimerCapacity) releaseTimer(slot);
}

void Application::setTimerAnimation(uint64_t token, bool animation) noexcept {
  const size_t slot = timerSlotOf(token);
  if (slot != kTimerCapacity) timers_[slot].animation = animation;
}

bool Application::workTimerPending() const noexcept {
  for (size_t i = 0; i < timerSlotsUsed_; ++i) {
    const Timer& t = timers_[i];
    if (t.token != 0 && t.deadline != UINT64_MAX && !t.animation) return true;
  }
  return false;
}

size_t Application::timerCount() const noexcept { return timerHeapSize_; }

Application::Timer* Application::earliestTimer() noexcept {
  if (timerHeapSize_ == 0) return nullptr;
  // Equal deadlines fire in the order the timers were made (the heap's
  // order breaks ties by token). A deadline at the end of time is never
  // reached; when the earliest has one, so have all.
  Timer* t = &timers_[timerHeap_[0]];
  return t->deadline == UINT64_MAX ? nullptr : t;
}

bool Application::fireDueTimers(uint64_t now) noexcept {
  bool fired = false;
  // Each pass fires the earliest due timer; a repeating one moves past `now`,
  // so every timer fires at most once per turn.
  while (!stopRequested_.load()) {
    Timer* t = earliestTimer();
    if (t == nullptr || t->deadline > now) break;
    const TimerFiring firing{t->token, t->userData, t->repeats};
    const TimerFn fn = t->fn;
    void* context = t->context;
    const auto slot = static_cast<size_t>(t - timers_);
    if (t->repeats) {
      // Missed firings are skipped, as the window system's timers do: the
      // next one is one interval after now (never wrapping past the end of time).
      t->deadline = saturatingDeadline(now, t->interval);
      timerSiftDown(timerHeapAt_[slot]);
    } else {
      releaseTimer(slot);
    }
    fn(context, firing);
    fired = true;
  }
  return fired;
}

// ---------------------------------------------------------------------------
// The loop

uint64_t Application::realWallClockNs() noexcept { return readClock(CLOCK_REALTIME); }

uint64_t Application::realLoopTimeNs() noexcept { return readClock(CLOCK_MONOTONIC); }

void Application::run() noexcept {
  stopRequested_.store(false);
  running_.store(true, std::memory_order_release);
  if (keyNoticePending_) notifyBecameKey();
  bool waitForWake = false;
  while (!stopRequested_.load()) {
    pollfd fds[2] = {{eventFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
    const nfds_t nfds = watchesTerminateSignal() ? 2 : 1;

    timespec timeout{0, 0};
    timespec* wait = &timeout;
    if (waitForWake) {
      wait = nullptr;
      waitForWake = false;
    } else if (mode_ == ClockMode::real && queueEmpty()) {
      if (const Timer* t = earliestTimer()) {
        const uint64_t now = loopTimeNs();
        const uint64_t left = t->deadline > now ? t->deadline - now : 0;
        timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000ull);
        timeout.tv_nsec = static_cast<long>(left % 1'000'000'000ull);
      } else {
        wait = nullptr;
      }
    }
    const int ready = ppoll(fds, nfds, wait, nullptr);
    if (ready < 0 && errno != EINTR) break;

    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      uint64_t count = 0;
      (void)!read(eventFd_, &count, sizeof count);
    }
    bool didWork = runQueuedBlocks();
    if (stopRequested_.load()) break;
    if (ready > 0 && nfds == 2 && (fds[1].revents & POLLIN) != 0) didWork = handleSignals() || didWork;
    if (stopRequested_.load()) break;
    didWork = fireDueTimers(loopTimeNs()) || didWork;

    if (mode_ == ClockMode::virtual_time && !didWork && queueEmpty()) {
      if (backgroundWork() > 0) {
        // Work on another thread owes the loop a block: wait for it (or for
        // the work to end without one) before time moves on.
        waitForWake = true;
        continue;
      }
      const Timer* next = earliestTimer();
      // Nothing left that could ever happen, or only animation.
      if (next == nullptr || !workTimerPending()) break;
      if (next->deadline > virtualNow_) virtualNow_ = next->deadline;
    }
  }
  running_.store(false, std::memory_order_release);
}

void Application::stop() noexcept {
  if (!running_.load(std::memory_order_acquire)) return;
  stopRequested_.store(true);
  wakeLoop();
}

void Application::endBackgroundWork() noexcept {
  backgroundWork_.fetch_sub(1, std::memory_order_acq_rel);
  // A loop that waits for this work must look again even when the work
  // posted nothing.
  wakeLoop();
}

// ---------------------------------------------------------------------------
// Termination

void Application::setWillTerminateObserver(void (*fn)(void*), void* context) noexcept {
  willTerminate_ = fn;
  willTerminateContext_ = fn != nullptr ? context : nullptr;
}

bool Application::watchTerminateSignal() noexcept {
  // The disposition stays as it is while the application lives: setting it
  // to "ignore" would discard a SIGTERM already pending, which is exactly
  // the one that came before the loop started.
  if (signalFd_ < 0) return false;
  watchingTerminate_ = true;
  everWatchedTerminate_ = true;
  return true;
}

void Application::unwatchTerminateSignal() noexcept { watchingTerminate_ = false; }

void Application::restoreTerminateMask() noexcept {
  if (!sigtermBlockedHere_) return;
  sigtermBlockedHere_ = false;
  // Once watched, a SIGTERM that comes after the run has nothing left to
  // end: the disposition becomes "ignore" (discarding one pending now) so
  // that it cannot kill the process in the middle of its orderly shutdown
  // or reach a later watcher.
  if (everWatchedTerminate_) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTERM, &ignore, nullptr);
  }
  if (sigtermWasBlocked_) return;
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
}

bool Application::handleSignals() noexcept {
  bool terminateAsked = false;
  signalfd_siginfo info[4];
  for (;;) {
    const ssize_t n = read(signalFd_, info, sizeof info);
    if (n <= 0) break;
    for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(signalfd_siginfo); ++i) {
      if (info[i].ssi_signo == SIGTERM) terminateAsked = true;
    }
  }
  if (terminateAsked) terminate();
  return terminateAsked;
}

void Application::terminate() noexcept {
  if (willTerminate_ != nullptr) willTerminate_(willTerminateContext_);
  stop();
}

// ---------------------------------------------------------------------------
// Status area

StatusItem* Application::addStatusItem() noexcept {
  const size_t n = statusItemCount();
  if (n == kStatusItemCapacity) return nullptr;
  auto* item = new (std::nothrow) StatusItem();
  if (item == nullptr) return nullptr;
  statusItems_[n] = item;
  return item;
}

void Application::removeStatusItem(StatusItem* item) noexcept {
  const size_t n = statusItemCount();
  for (size_t i = 0; i < n; ++i) {
    if (statusItems_[i] != item) continue;
    delete item;
    // The later items move up, keeping their order.
    for (size_t j = i + 1; j < n; ++j) statusItems_[j - 1] = statusItems_[j];
    statusItems_[n - 1] = nullptr;
    return;
  }
}

size_t Application::statusItemCount() const noexcept {
  size_t n = 0;
  while (n < kStatusItemCapacity && statusItems_[n] != nullptr) ++n;
  return n;
}

StatusItem* Application::statusItemAt(size_t index) const noexcept {
  return index < kStatusItemCapacity ? statusItems_[index] : nullptr;
}

bool Application::chooseStatusMenuEntry(const StatusItem* item, size_t index) noexcept {
  bool known = false;
  for (size_t i = 0; i < statusItemCount(); ++i) known = known || statusItems_[i] == item;
  if (!known || !item->hasMenu || index >= item->menuCount) return false;
  const StatusMenuEntry& entry = item->menu[index];
  if (entry.separator || !entry.enabled || item->action == nullptr) return false;
  item->action(item->target, entry.tag);
  return true;
}

// ---------------------------------------------------------------------------
// Test API

bool Application::requestTerminate() noexcept {
  return post(Block{[](void* app) { static_cast<Application*>(app)->terminate(); }, this, nullptr});
}

// ---------------------------------------------------------------------------
// Identity

void Application::setApplicationIconImage(Image* image) noexcept {
  if (image == nullptr) return;
  delete icon_;
  icon_ = image;
  writeIconPngWhenAsked(*image);
}

}  // namespace vorlin::standin
