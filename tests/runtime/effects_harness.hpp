/*
 * Turns effect results into a plain list that tests can search. A test starts an effect with one
 * of the `on...` functions as its message constructor; drainOnce and injectTick then append the
 * resulting messages to `got`, and runUntil repeats this until a condition holds or time runs out.
 * The handle reaches the platform through the function table in TestPlatform, which SetUp binds
 * before a test starts anything. `got` is not cleared between effects, so tests tell results apart
 * by kind and key.
 */
#pragma once
// A small real platform for the effects tests: `wake` writes an eventfd,
// timers are timerfds, the clipboard is a string. The fixture owns one
// effects handle in page-allocated memory and runs a poll loop that drains
// it and routes timer ticks like the application runtime does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/app/effects.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::test::effects_harness {

using namespace vorlin::runtime::effects;
using vorlin::runtime::EffectResult;

// The app's message: the effects' result records flattened to owned values.
struct Msg {
  enum class Kind { line, exit, file, clipboard, timer, channel } kind = Kind::line;
  uint64_t key = 0;
  std::string text;  // line, stdout, file data, clipboard text, channel data
  std::string err;   // stderr tail
  int32_t code = 0;
  uint32_t dropped = 0;
  uint32_t droppedTotal = 0;  // channel
  // Each kind stores its own enum here as a byte, so a test casts the expected value the same way.
  // Lines and timers leave it 0.
  uint8_t reason = 0;         // the kind's reason; a channel event's kind
  bool truncated = false;     // line truncated; stdout truncated
  bool stderrTruncated = false;
  bool write = false;
  bool refused = false;
  uint64_t value = 0;
};

// The text is copied into an owned string, as in the other constructors that carry text, so a
// stored message does not depend on the record's buffer.
inline Msg onLine(const LineResult* r) {
  Msg m;
  m.kind = Msg::Kind::line;
  m.key = r->key;
  m.text.assign(r->line);
  m.dropped = r->dropped;
  m.truncated = r->truncated;
  return m;
}
inline Msg onExit(const ExitResult* r) {
  Msg m;
  m.kind = Msg::Kind::exit;
  m.key = r->key;
  m.text.assign(r->stdout);
  m.err.assign(r->stderr);
  m.code = r->exitCode;
  m.dropped = r->dropped;
  m.reason = static_cast<uint8_t>(r->reason);
  m.truncated = r->stdoutTruncated;
  m.stderrTruncated = r->stderrTruncated;
  return m;
}
inline Msg onFile(const FileResult* r) {
  Msg m;
  m.kind = Msg::Kind::file;
  m.key = r->key;
  m.text.assign(r->data);
  m.dropped = r->dropped;
  m.write = r->write;
  m.reason = static_cast<uint8_t>(r->reason);
  return m;
}
inline Msg onClipboard(const ClipboardResult* r) {
  Msg m;
  m.kind = Msg::Kind::clipboard;
  m.key = r->key;
  m.text.assign(r->text);
  m.dropped = r->dropped;
  m.write = r->write;
  m.reason = static_cast<uint8_t>(r->reason);
  return m;
}
inline Msg onTimer(const TimerResult* r) {
  Msg m;
  m.kind = Msg::Kind::timer;
  m.key = r->key;
  m.value = r->value;
  m.refused = r->refused;
  return m;
}
inline Msg onChannel(const ChannelEvent* e) {
  Msg m;
  m.kind = Msg::Kind::channel;
  m.key = e->key;
  m.text.assign(e->data);
  m.dropped = e->dropped;
  m.droppedTotal = e->droppedTotal;
  m.reason = static_cast<uint8_t>(e->kind);
  return m;
}

using Fx = Effects<Msg>;

struct TestPlatform {
  // Writes to an eventfd add up, so several wakes before a poll are cleared by one read. Being
  // non-blocking, it makes a read with nothing pending return at once.
  int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  PlatformServices services{};
  struct Timer {
    uint64_t id = 0;
    int fd = -1;
  };
  // Entries are added but not removed before destruction, so a timer's position is stable and
  // runUntil can map poll slot i to entry i - 1.
  std::vector<Timer> timers;
  std::vector<uint64_t> timerStarts;   // ids, in call order
  std::vector<uint64_t> timerCancels;  // ids, in call order
  std::string clipboard;
  bool clipboardFails = false;

  // The table holds the address of this object and the callbacks cast it back, so the object must
  // stay where it was constructed.
  TestPlatform() {
    services.context = this;
    services.wake = &wake;
    services.startTimer = &startTimer;
    services.cancelTimer = &cancelTimer;
    services.readClipboard = &readClipboard;
    services.writeClipboard = &writeClipboard;
  }
  ~TestPlatform() {
    for (auto& t : timers) close(t.fd);
    close(wakeFd);
  }

  static Status wake(void* c) noexcept {
    const uint64_t one = 1;
    if (write(static_cast<TestPlatform*>(c)->wakeFd, &one, sizeof one) < 0) return fail(ErrorName::Unexpected);
    return {};
  }
  // Starting a known id rearms its existing descriptor and replaces the old deadline. A delay of
  // 1500000000 ns becomes 1 s and 500000000 ns; a delay of 0 disarms a timerfd, so it gives no
  // tick.
  static Status startTimer(void* c, uint64_t id, uint64_t ns, bool repeats) noexcept {
    auto* self = static_cast<TestPlatform*>(c);
    self->timerStarts.push_back(id);
    Timer* t = nullptr;
    for (auto& x : self->timers) {
      if (x.id == id) t = &x;
    }
    if (t == nullptr) {
      self->timers.push_back({id, timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)});
      // Taken after the push, which may have moved the elements.
      t = &self->timers.back();
    }
    itimerspec its{};
    its.it_value = {static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    // Without an interval the timer fires once; with one, it repeats at the length of the first
    // delay.
    if (repeats) its.it_interval = its.it_value;
    if (timerfd_settime(t->fd, 0, &its, nullptr) != 0) return fail(ErrorName::Unexpected);
    return {};
  }
  // An all-zero setting disarms the descriptor but keeps the entry for a later start. An unknown
  // id is still logged and succeeds.
  static Status cancelTimer(void* c, uint64_t id) noexcept {
    auto* self = static_cast<TestPlatform*>(c);
    self->timerCancels.push_back(id);
    for (auto& x : self->timers) {
      if (x.id == id) {
        itimerspec off{};
        timerfd_settime(x.fd, 0, &off, nullptr);
      }
    }
    return {};
  }
  // Text longer than the buffer is cut without an error: 10 bytes read into a buffer of 4 return
  // the first 4. The view points into the caller's buffer, not into `clipboard`.
  static Result<std::string_view> readClipboard(void* c, std::span<char> buf) noexcept {
    auto* self = static_cast<TestPlatform*>(c);
    if (self->clipboardFails) return fail(ErrorName::Unexpected);
    const size_t n = std::min(buf.size(), self->clipboard.size());
    std::memcpy(buf.data(), self->clipboard.data(), n);
    return std::string_view(buf.data(), n);
  }
  static Status writeClipboard(void* c, std::string_view text) noexcept {
    auto* self = static_cast<TestPlatform*>(c);
    if (self->clipboardFails) return fail(ErrorName::Unexpected);
    self->clipboard.assign(text);
    return {};
  }
};

// Runs `fn` with standard error redirected to a file; returns what it printed.
inline std::string captureStderr(const std::function<void()>& fn) {
  // Flushed first so that text already buffered goes to the real standard error and not into the
  // capture.
  std::fflush(stderr);
  char name[] = "/tmp/vorlin-stderr-XXXXXX";
  const int fd = mkstemp(name);
  // Keeps the real standard error open under another number so it can be restored after `fn`.
  // Until then, whatever the process writes to descriptor 2 lands in the file.
  const int saved = dup(2);
  dup2(fd, 2);
  fn();
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::string out = readFile(name);
  unlink(name);
  return out;
}

// A steady clock keeps the deadlines in runUntil unaffected by changes to the wall time.
inline uint64_t nowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// True when no live (non-zombie) process is left in process group `pgid`.
inline bool groupGone(long pgid) {
  const std::string cmd = "pgrep -g " + std::to_string(pgid) + " -r D,R,S,T,t >/dev/null 2>&1";
  const int st = std::system(cmd.c_str());
  // pgrep exits with 1 when nothing matched and 0 when something did; its error codes are higher
  // and therefore do not count as gone.
  return WIFEXITED(st) && WEXITSTATUS(st) == 1;
}

// TearDown shuts down and frees the handle before the members are destroyed, so `plat` still
// answers calls made during shutdown.
struct EffectsFixture : testing::Test {
  TestPlatform plat;
  Fx* fx = nullptr;
  std::vector<Msg> got;

  void SetUp() override {
    fx = pageNew<Fx>();
    ASSERT_NE(fx, nullptr);
    fx->core().bindServices(&plat.services);
  }
  void TearDown() override {
    fx->deinit();
    pageDelete(fx);
  }

  // One drain: everything that existed when it began, in delivery order.
  void drainOnce() {
    DeliveryBounds b = fx->deliveryBounds();
    std::optional<Msg> m;
    for (;;) {
      fx->takeMsgWithin(m, b);
      if (!m) break;
      got.push_back(*m);
    }
  }

  // Polls the wake descriptor and the timers, draining after every wake,
  // until `done` holds; false after `timeoutMs`.
  bool runUntil(const std::function<bool()>& done, uint64_t timeoutMs = 20000) {
    const uint64_t deadline = nowMs() + timeoutMs;
    for (;;) {
      // Draining comes before the check, so results already queued count without a poll, and a
      // condition met in the last round wins over the deadline.
      drainOnce();
      if (done()) return true;
      if (nowMs() > deadline) return false;
      std::vector<pollfd> fds{{plat.wakeFd, POLLIN, 0}};
      for (auto& t : plat.timers) fds.push_back({t.fd, POLLIN, 0});
      // The 20 ms cap lets the loop recheck `done` and the deadline even when no descriptor
      // becomes ready.
      poll(fds.data(), fds.size(), 20);
      uint64_t n;
      if (fds[0].revents != 0) (void)read(plat.wakeFd, &n, sizeof n);
      for (size_t i = 1; i < fds.size(); ++i) {
        // The read yields the number of expirations since the last one, so 3 missed periods become
        // 3 ticks. A timer disarmed after the poll fails the non-blocking read and is skipped.
        if (fds[i].revents == 0 || read(fds[i].fd, &n, sizeof n) != sizeof n) continue;
        for (uint64_t k = 0; k < n; ++k) injectTick(plat.timers[i - 1].id);
      }
    }
  }

  // A timer event as the runtime would hand it to the application.
  void injectTick(uint64_t id) {
    runtime::RuntimeEvent ev;
    ev.kind = runtime::RuntimeEventKind::timer;
    ev.timer.timerId = id;
    ev.timer.timestampNs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    (void)runtime::ui_app::handleEffectTimerEvent(*fx, ev, [&](Msg& m, Fx&) { got.push_back(m); });
  }

  // Shows duplicate deliveries, which find hides by stopping at the first match.
  [[nodiscard]] size_t count(Msg::Kind kind, uint64_t key) const {
    size_t n = 0;
    for (const auto& m : got) n += (m.kind == kind && m.key == key) ? 1 : 0;
    return n;
  }
  // The pointer refers into `got`, so it is valid only until the next message is appended. Null
  // means no match.
  [[nodiscard]] const Msg* find(Msg::Kind kind, uint64_t key) const {
    for (const auto& m : got) {
      if (m.kind == kind && m.key == key) return &m;
    }
    return nullptr;
  }
  // Returns true at once if an earlier message has the same kind and key, so reusing a key does
  // not wait for the new result.
  bool waitFor(Msg::Kind kind, uint64_t key, uint64_t timeoutMs = 20000) {
    return runUntil([&] { return find(kind, key) != nullptr; }, timeoutMs);
  }

  // The options refer to the caller's strings through views, which must stay valid during the
  // call. Both callbacks are set whether or not output is collected.
  void spawn(uint64_t key, std::vector<std::string_view> argv, bool collect, std::string_view input = {},
             uint64_t maxOut = 4096) {
    Fx::SpawnOptions o;
    o.key = key;
    o.argv = argv;
    o.stdin = input;
    o.max_output_bytes = maxOut;
    o.line_msg = &onLine;
    o.exit_msg = &onExit;
    o.collect_output = collect;
    fx->spawn(o);
  }
};

}  // namespace vorlin::test::effects_harness
