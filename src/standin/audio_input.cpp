#include "standin/audio_input.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "standin/owned_bytes.hpp"
#include "standin/wav_file.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/thread.hpp"

namespace vorlin::standin::audio_input {

namespace {

constexpr uint64_t kPeriodMs = 50;
// 50 ms of 16 kHz mono 16-bit samples.
constexpr uint32_t kPeriodBytes = 1600;
constexpr uint32_t kMaxBufferCapacity = 1u << 20;
constexpr size_t kMaxQueues = 16;
constexpr size_t kMaxBuffers = 64;
// The callback is the caller's code (the glue's), so its thread gets a
// generous stack.
constexpr size_t kThreadStackBytes = 1u << 20;
constexpr size_t kThreadGuardBytes = 4096;

}  // namespace

// A buffer the queue owns; outside the file's anonymous namespace, since the
// queue (named in the header) holds it.
struct Slot {
  Buffer buffer;
  bool enqueued = false;
};

// Everything a queue shares between threads is guarded by gLock (one lock for
// all queues and the audio clock: the stand-in's queues are few and their
// work between callbacks is a copy of 1600 bytes, so one lock keeps the
// order of waits simple). The callback itself runs without it.
class Queue {
 public:
  InputCallback callback = nullptr;
  void* userData = nullptr;

  // The source's samples, read whole when the queue was made (null: silence).
  wav_file::Samples source;
  const uint8_t* samples = nullptr;
  size_t sampleBytes = 0;
  // Where the next period's audio starts; only the queue's thread moves it.
  uint64_t readPos = 0;

  Slot* slots[kMaxBuffers] = {};
  FixedRing<Slot*, kMaxBuffers> fifo;

  Pacing pacing = Pacing::real;
  bool running = false;        // the thread runs its loop
  bool stopRequested = false;  // no further callback begins
  uint64_t handled = 0;        // periods handled since the last start
  uint64_t delivered = 0;      // of them, periods handed to the callback
  uint64_t startClockMs = 0;   // virtual pacing: the audio clock at start
  std::chrono::steady_clock::time_point startTime{};
  std::condition_variable wake;  // period deadline reached, or stop
  Thread thread;

  ~Queue() {
    for (Slot*& s : slots) {
      if (s == nullptr) continue;
      std::free(s->buffer.data);
      delete s;
      s = nullptr;
    }
  }
};

namespace {

std::atomic<int32_t> gAuthorization{static_cast<int32_t>(Authorization::notDetermined)};
std::atomic<uint64_t> gRequests{0};
std::atomic<uint64_t> gDropped{0};

std::mutex gLock;
// Wakes whoever waits for a queue's progress: `advance` for handled periods,
// `stop` for the end of a queue's loop.
std::condition_variable gProgress;
OwnedBytes gSourcePath;  // guarded by gLock
Pacing gPacing = Pacing::real;
uint64_t gClockMs = 0;
Queue* gQueues[kMaxQueues] = {};
size_t gQueueCount = 0;

// The queue whose thread this is (null on any other thread).
thread_local Queue* tCurrentQueue = nullptr;

bool formatIsSupported(const StreamFormat& f) noexcept {
  return f.sampleRate == 16000.0 && f.formatId == kLinearPcm && f.formatFlags == (kFlagSignedInteger | kFlagPacked) &&
         f.bytesPerPacket == 2 && f.framesPerPacket == 1 && f.bytesPerFrame == 2 && f.channelsPerFrame == 1 &&
         f.bitsPerChannel == 16;
}

// Reads the WAV file at `path` into `q` through the stand-in's WAV reader;
// the microphone takes 16 kHz mono only.
OsStatus loadSource(std::string_view path, Queue& q) noexcept {
  wav_file::Samples samples;
  switch (wav_file::read(path, samples)) {
    case wav_file::ReadResult::ok:
      break;
    case wav_file::ReadResult::notFound:
    case wav_file::ReadResult::notAFile:
      return kInvalidParameter;
    case wav_file::ReadResult::noMemory:
      return kNoMemory;
    case wav_file::ReadResult::notAudio:
      return kFormatNotSupported;
  }
  if (samples.format.sampleRate != 16000 || samples.format.channels != 1) return kFormatNotSupported;
  q.source = std::move(samples);
  q.samples = reinterpret_cast<const uint8_t*>(q.source.data());
  q.sampleBytes = q.source.byteSize();
  return kOk;
}

bool onOwnThread(const Queue* q) noexcept { return tCurrentQueue == q; }

// Whether `q` has handled every period that the audio clock has passed
// (queues not running on the audio clock never hold `advance` up).
bool caughtUp(const Queue& q) noexcept {
  if (!q.running || q.stopRequested || q.pacing != Pacing::virtual_time) return true;
  const uint64_t due = gClockMs > q.startClockMs ? (gClockMs - q.startClockMs) / kPeriodMs : 0;
  return q.handled >= due;
}

void runQueue(Queue* q) noexcept {
  tCurrentQueue = q;
  std::unique_lock<std::mutex> lock(gLock);
  for (;;) {
    const uint64_t period = q->handled + 1;
    if (q->pacing == Pacing::real) {
      const auto deadline = q->startTime + std::chrono::milliseconds(period * kPeriodMs);
      q->wake.wait_until(lock, deadline, [q] { return q->stopRequested; });
    } else {
      q->wake.wait(lock, [q, period] { return q->stopRequested || gClockMs >= q->startClockMs + period * kPeriodMs; });
    }
    if (q->stopRequested) break;
    const uint64_t from = q->readPos;
    q->readPos += kPeriodBytes;
    if (q->fifo.empty()) {
      // Nothing to record into: this period's audio is lost, as a device's
      // would be.
      gDropped.fetch_add(1, std::memory_order_relaxed);
      q->handled = period;
      gProgress.notify_all();
      continue;
    }
    Slot* slot = q->fifo.front();
    q->fifo.popFront();
    slot->enqueued = false;
    Buffer& b = slot->buffer;
    b.byteSize = b.capacity < kPeriodBytes ? b.capacity : kPeriodBytes;
    const size_t available = from < q->sampleBytes ? q->sampleBytes - static_cast<size_t>(from) : 0;
    const size_t copied = available < b.byteSize ? available : b.byteSize;
    if (copied > 0) std::memcpy(b.data, q->samples + from, copied);
    std::memset(b.data + copied, 0, b.byteSize - copied);
    lock.unlock();
    q->callback(q->userData, q, &b);
    lock.lock();
    ++q->delivered;
    q->handled = period;
    gProgress.notify_all();
  }
  q->running = false;
  gProgress.notify_all();
}

}  // namespace

Authorization authorizationStatus() noexcept { return static_cast<Authorization>(gAuthorization.load()); }

void requestAccess() noexcept { gRequests.fetch_add(1); }

OsStatus newInputQueue(const StreamFormat& format, InputCallback callback, void* userData, Queue** out) noexcept {
  if (out == nullptr || callback == nullptr) return kInvalidParameter;
  *out = nullptr;
  if (!formatIsSupported(format)) return kFormatNotSupported;
  auto* q = new (std::nothrow) Queue();
  if (q == nullptr) return kNoMemory;
  q->callback = callback;
  q->userData = userData;
  OwnedBytes path;
  {
    std::lock_guard<std::mutex> g(gLock);
    if (!path.assign(gSourcePath.view())) {
      delete q;
      return kNoMemory;
    }
  }
  if (!path.empty()) {
    const OsStatus loaded = loadSource(path.view(), *q);
    if (loaded != kOk) {
      delete q;
      return loaded;
    }
  }
  std::lock_guard<std::mutex> g(gLock);
  for (Queue*& slot : gQueues) {
    if (slot != nullptr) continue;
    slot = q;
    ++gQueueCount;
    *out = q;
    return kOk;
  }
  delete q;
  return kNoMemory;
}

OsStatus allocateBuffer(Queue* queue, uint32_t capacity, Buffer** out) noexcept {
  if (queue == nullptr || out == nullptr || capacity == 0 || capacity > kMaxBufferCapacity) return kInvalidParameter;
  *out = nullptr;
  auto* slot = new (std::nothrow) Slot();
  if (slot == nullptr) return kNoMemory;
  slot->buffer.data = static_cast<uint8_t*>(std::calloc(capacity, 1));
  if (slot->buffer.data == nullptr) {
    delete slot;
    return kNoMemory;
  }
  slot->buffer.capacity = capacity;
  std::lock_guard<std::mutex> g(gLock);
  for (Slot*& s : queue->slots) {
    if (s != nullptr) continue;
    s = slot;
    *out = &slot->buffer;
    return kOk;
  }
  std::free(slot->buffer.data);
  delete slot;
  return kNoMemory;
}

OsStatus enqueueBuffer(Queue* queue, Buffer* buffer) noexcept {
  if (queue == nullptr || buffer == nullptr) return kInvalidParameter;
  std::lock_guard<std::mutex> g(gLock);
  for (Slot* s : queue->slots) {
    if (s == nullptr || &s->buffer != buffer) continue;
    if (s->enqueued) return kInvalidParameter;
    if (!queue->fifo.push(s)) return kInvalidState;
    s->enqueued = true;
    return kOk;
  }
  // Not one of this queue's buffers.
  return kInvalidParameter;
}

OsStatus start(Queue* queue) noexcept {
  if (queue == nullptr) return kInvalidParameter;
  Thread previous;
  {
    std::unique_lock<std::mutex> lock(gLock);
    if (queue->running && !queue->stopRequested) return kOk;
    if (queue->running) {
      // Stopping on its own after a stop from its callback: a new run
      // begins once that thread is through, which its own callback cannot
      // wait for.
      if (onOwnThread(queue)) return kInvalidState;
      gProgress.wait(lock, [queue] { return !queue->running; });
    }
    previous = std::move(queue->thread);
  }
  if (previous.joinable()) previous.join();
  std::unique_lock<std::mutex> lock(gLock);
  if (queue->running) return kOk;  // another thread started it meanwhile
  queue->pacing = gPacing;
  queue->startClockMs = gClockMs;
  queue->startTime = std::chrono::steady_clock::now();
  queue->handled = 0;
  queue->delivered = 0;
  queue->stopRequested = false;
  queue->running = true;
  auto spawned = spawnThread(kThreadStackBytes, kThreadGuardBytes, [queue] { runQueue(queue); });
  if (!spawned) {
    queue->running = false;
    gProgress.notify_all();
    return kNoMemory;
  }
  // Left joinable: whoever stops the queue at once, starts it again or
  // disposes it joins it.
  queue->thread = std::move(*spawned);
  return kOk;
}

OsStatus stop(Queue* queue, bool immediate) noexcept {
  if (queue == nullptr) return kInvalidParameter;
  Thread finished;
  {
    std::unique_lock<std::mutex> lock(gLock);
    queue->stopRequested = true;
    queue->wake.notify_all();
    // On its own thread the queue can only stop after the callback returns;
    // an immediate stop there would wait for itself.
    if (!immediate || onOwnThread(queue)) return kOk;
    gProgress.wait(lock, [queue] { return !queue->running; });
    finished = std::move(queue->thread);
  }
  if (finished.joinable()) finished.join();
  return kOk;
}

OsStatus dispose(Queue* queue) noexcept {
  if (queue == nullptr) return kInvalidParameter;
  if (onOwnThread(queue)) return kInvalidState;
  (void)stop(queue, true);
  {
    std::lock_guard<std::mutex> g(gLock);
    for (Queue*& slot : gQueues) {
      if (slot != queue) continue;
      slot = nullptr;
      --gQueueCount;
    }
  }
  delete queue;
  return kOk;
}

void setAuthorization(Authorization a) noexcept { gAuthorization.store(static_cast<int32_t>(a)); }

uint64_t requestCount() noexcept { return gRequests.load(); }

void setSource(std::string_view wavPath) noexcept {
  std::lock_guard<std::mutex> g(gLock);
  // Out of memory leaves no source: silence rather than an old file.
  if (!gSourcePath.assign(wavPath)) gSourcePath.clear();
}

void setPacing(Pacing pacing) noexcept {
  std::lock_guard<std::mutex> g(gLock);
  gPacing = pacing;
}

bool advance(uint64_t ms, uint32_t timeoutMs) noexcept {
  std::unique_lock<std::mutex> lock(gLock);
  gClockMs += ms;
  for (Queue* q : gQueues) {
    if (q != nullptr) q->wake.notify_all();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  return gProgress.wait_until(lock, deadline, [] {
    for (const Queue* q : gQueues) {
      if (q != nullptr && !caughtUp(*q)) return false;
    }
    return true;
  });
}

size_t queueCount() noexcept {
  std::lock_guard<std::mutex> g(gLock);
  return gQueueCount;
}

uint64_t droppedPeriods() noexcept { return gDropped.load(); }

uint64_t deliveredMs() noexcept {
  std::lock_guard<std::mutex> g(gLock);
  uint64_t most = 0;
  for (const Queue* q : gQueues) {
    if (q != nullptr && q->running && !q->stopRequested) most = std::max(most, q->delivered * kPeriodMs);
  }
  return most;
}

void reset() noexcept {
  gAuthorization.store(static_cast<int32_t>(Authorization::notDetermined));
  gRequests.store(0);
  gDropped.store(0);
  std::lock_guard<std::mutex> g(gLock);
  gSourcePath.clear();
  gPacing = Pacing::real;
  // Queues still alive keep their place on the clock: their next deadlines
  // come as the clock passes them again.
  gClockMs = 0;
}

}  // namespace vorlin::standin::audio_input
