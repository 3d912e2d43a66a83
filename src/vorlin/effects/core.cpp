// The effects handle: keys, ordered delivery, timers, clipboard, wall clock
// and bindings. Spawned commands, file effects and teardown live in their
// own files.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "vorlin/debug/panic.hpp"
#include "vorlin/effects/internal.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"

namespace vorlin::runtime::effects {

namespace detail {
// Panics because the staging calls return nothing: a failure could not be reported, and the lost
// terminal would leave its caller waiting forever.
void stagingOutOfMemory(std::string_view message) noexcept { VORLIN_PANIC(message); }
}  // namespace detail

namespace {

std::string_view bytesView(const uint8_t* p, size_t n) noexcept {
  // Null and zero length both give the plain empty view, so a null pointer never travels with a
  // length.
  return p == nullptr || n == 0 ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(p), n);
}

bool carriesDropped(PendingTag tag) noexcept {
  // These are the kinds whose result has a dropped count for the app to see. deliverPending uses
  // this to decide whether a loss can travel on in another entry; a timer, for one, has nowhere to
  // put it.
  return tag == PendingTag::exit || tag == PendingTag::response || tag == PendingTag::file ||
         tag == PendingTag::clipboard;
}

EffectResult exitRecord(const ExitResult& e) noexcept {
  EffectResult r;
  r.kind = EffectResultKind::exit;
  r.key = e.key;
  r.primary = e.stdout;
  r.secondary = e.stderr;
  // The cast keeps the bits: an exit code of -1 is stored as 4294967295 and turns into -1 again
  // when cast back to a signed 32-bit number.
  r.firstCount = static_cast<uint32_t>(e.exitCode);
  r.secondCount = e.dropped;
  r.reason = static_cast<uint8_t>(e.reason);
  r.stdoutTruncated = e.stdoutTruncated;
  r.stderrTruncated = e.stderrTruncated;
  return r;
}

EffectResult fileRecord(const FileResult& f) noexcept {
  EffectResult r;
  r.kind = EffectResultKind::file;
  r.key = f.key;
  r.primary = f.data;
  r.firstCount = f.dropped;
  r.fileWrite = f.write;
  r.fileReason = static_cast<uint8_t>(f.reason);
  return r;
}

EffectResult clipboardRecord(const ClipboardResult& c) noexcept {
  EffectResult r;
  r.kind = EffectResultKind::clipboard;
  r.key = c.key;
  r.primary = c.text;
  r.firstCount = c.dropped;
  r.clipboardWrite = c.write;
  r.clipboardReason = static_cast<uint8_t>(c.reason);
  return r;
}

}  // namespace

std::string_view exitReasonName(ExitReason r) noexcept {
  switch (r) {
    case ExitReason::exited:
      return "exited";
    case ExitReason::signaled:
      return "signaled";
    case ExitReason::cancelled:
      return "cancelled";
    case ExitReason::rejected:
      return "rejected";
    case ExitReason::spawn_failed:
      return "spawn_failed";
  }
  return "";
}

std::string_view loadReasonName(LoadReason r) noexcept {
  // Indexed by the enum's numeric value, so a new reason needs its name at the same position.
  // Values past the end give an empty name.
  static constexpr std::string_view kNames[] = {
      "success",    "rejected",        "not_found",     "io_failed",     "connect_failed",
      "tls_failed", "protocol_failed", "timed_out",     "http_status",   "cancelled",
      "too_large",  "unsupported",     "decode_failed", "registry_full", "alloc_failed",
  };
  const auto i = static_cast<size_t>(r);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

std::string_view fileReasonName(FileReason r) noexcept {
  static constexpr std::string_view kNames[] = {"success",   "not_found", "io_failed",
                                                "too_large", "rejected",  "cancelled"};
  const auto i = static_cast<size_t>(r);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

// Copies only the part of the payload that is in use. The heapLine pointer is copied too, not the
// bytes behind it, so afterwards two results name one allocation and the caller has to clear the
// pointer in one of them.
void WorkerResult::copyFrom(const WorkerResult& o) noexcept {
  kind = o.kind;
  slot = o.slot;
  generation = o.generation;
  key = o.key;
  msg = o.msg;
  lineMsg = o.lineMsg;
  exitCode = o.exitCode;
  reason = o.reason;
  dropped = o.dropped;
  truncated = o.truncated;
  collected = o.collected;
  stdoutTruncated = o.stdoutTruncated;
  stderrTruncated = o.stderrTruncated;
  write = o.write;
  length = o.length;
  token = o.token;
  droppedTotal = o.droppedTotal;
  heapLine = o.heapLine;
  // Cut to the size of the payload array, so a wrong length cannot make the copy below run past
  // either buffer.
  inlineLength = o.inlineLength > kInlinePayloadBytes ? static_cast<uint32_t>(kInlinePayloadBytes) : o.inlineLength;
  if (inlineLength != 0) std::memcpy(payload, o.payload, inlineLength);
}

EffectsCore::EffectsCore() noexcept = default;

EffectsCore::~EffectsCore() { deinit(); }

// ---------------------------------------------------------------------------
// Bindings

void EffectsCore::bindEnvironment(debug::root::EnvMap env) noexcept {
  // The first environment stays. It has to be bound before ensureIo first runs, which picks its
  // environment once.
  if (environmentBound) return;
  environment = env;
  environmentBound = true;
}

void EffectsCore::bindRecorder(void* context, void (*record)(void* context, const EffectResult& result)) noexcept {
  // A null function does not use up the single binding, so a real recorder can still be bound
  // later.
  if (recorder.bound || record == nullptr) return;
  recorder.context = context;
  recorder.record = record;
  recorder.bound = true;
}

void EffectsCore::setReplay(bool on) noexcept {
  // Both flags move together. Channels and window calls test replayMode, while timers, clipboard,
  // wall clock and host answers test replayedJournal.
  replayedJournal = on;
  replayMode = on;
}

Status EffectsCore::feedClockValue(int64_t ms) noexcept { return clockRing.push(ms, ErrorName::EffectNotFound); }

Status EffectsCore::feedHostAnswer(const EffectResult& record) noexcept {
  // hostAnswer cuts its buffer to the same limit before journaling, so a longer record cannot come
  // from a recording.
  if (record.primary.size() > kHostAnswerBytes) return fail(ErrorName::ReplayDamagedRecord);
  // The cast undoes the one in hostAnswer, which stores the signed answer in an unsigned field.
  return hostAnswers.push(HostAnswer{record.key, static_cast<int32_t>(record.secondCount), record.primary},
                          ErrorName::EffectNotFound);
}

void EffectsCore::journal(const EffectResult& result) noexcept {
  if (recorder.bound && recorder.record != nullptr) recorder.record(recorder.context, result);
}

void EffectsCore::journalExit(const ExitResult& e, void (*mask)(std::span<char>) noexcept) noexcept {
  // A copy is made only if there is a mask, some output to mask and a recorder to receive it.
  // Otherwise the result goes on as it is.
  if (mask == nullptr || e.stdout.empty() || !recorder.bound) {
    journal(exitRecord(e));
    return;
  }
  // The message gets the output as it came; only the journal's copy is
  // masked. Without room for the copy the output is not journaled at all
  // rather than journaled in the clear.
  ExitResult masked = e;
  char* copy = static_cast<char*>(std::malloc(e.stdout.size()));
  if (copy != nullptr) {
    std::memcpy(copy, e.stdout.data(), e.stdout.size());
    mask(std::span<char>(copy, e.stdout.size()));
    masked.stdout = std::string_view(copy, e.stdout.size());
  } else {
    masked.stdout = {};
  }
  journal(exitRecord(masked));
  // The journaled view points into this buffer, so a recorder that wants to keep the output must
  // copy it before it returns. Freeing null after a failed malloc does nothing.
  std::free(copy);
}

void EffectsCore::wake() const noexcept {
  // Without a bound table the request is simply lost. bindServices covers that by waking once if
  // work is already waiting, and a failed wake is not retried here.
  const PlatformServices* s = services.load(std::memory_order_acquire);
  if (s != nullptr && s->wake != nullptr) (void)s->wake(s->context);
}

ThreadServices* EffectsCore::ensureIo() noexcept {
  // Created on first use and then kept, so the environment is chosen once: the bound one if there
  // is one by then, otherwise that of the process.
  if (io != nullptr) return io;
  io = pageNew<ThreadServices>();
  if (io == nullptr) return nullptr;
  io->environment = environmentBound ? environment : debug::root::processEnvMap();
  return io;
}

// ---------------------------------------------------------------------------
// Slots

std::optional<size_t> EffectsCore::findActiveSlot(uint64_t key) const noexcept {
  for (size_t i = 0; i < kWorkerSlotCount; ++i) {
    // Matches running workers only. A finished one whose result is still queued is not found here,
    // although keyOccupiedUntilDelivery still counts its key.
    if (slots[i].stateNow() == SlotState::running && slots[i].key == key) return i;
  }
  return std::nullopt;
}

std::optional<size_t> EffectsCore::lowestFreeSlot() const noexcept {
  for (size_t i = 0; i < kWorkerSlotCount; ++i) {
    if (slots[i].stateNow() == SlotState::free) return i;
  }
  return std::nullopt;
}

uint32_t EffectsCore::stampGeneration() noexcept {
  const uint32_t g = nextGeneration;
  // Wraps from 4294967295 to 1. Zero is left out because a cancelMark of 0 means that nothing was
  // cancelled, and a run with generation 0 could never be told apart from that.
  nextGeneration = g == UINT32_MAX ? 1 : g + 1;
  return g;
}

void EffectsCore::freeSlotBuffers(WorkerSlot& s) noexcept {
  // Buffers already handed to the app were taken out of the slot and replaced by null, so this
  // frees only what was never delivered. No worker may still be writing to them.
  std::free(s.collect);
  s.collect = nullptr;
  s.collectUsed = 0;
  s.collectTruncated = false;
  std::free(s.data);
  s.data = nullptr;
  s.dataCapacity = 0;
  s.dataLength = 0;
  s.resultSize = 0;
}

void EffectsCore::releaseSpawnSlot(WorkerSlot& s) noexcept {
  freeSlotBuffers(s);
  s.resultPending = false;
  // The state is stored last and with release order, so whoever reads it as free also sees the
  // buffers gone and can fill the slot anew.
  s.state.store(static_cast<uint8_t>(SlotState::free), std::memory_order_release);
}

void EffectsCore::releaseFetchSlot(WorkerSlot& s) noexcept {
  freeSlotBuffers(s);
  s.resultPending = false;
  s.state.store(static_cast<uint8_t>(SlotState::free), std::memory_order_release);
}

void EffectsCore::joinWorker(WorkerSlot& s) noexcept {
  // The join comes first so that the contexts are not destroyed under a thread that is still
  // running. Clipboard calls have no thread, and their slots pass straight through.
  if (s.thread.joinable()) s.thread.join();
  if (s.spawnCtx != nullptr) {
    destroySpawnContext(s.spawnCtx);
    s.spawnCtx = nullptr;
  }
  if (s.fileCtx != nullptr) {
    destroyFileContext(s.fileCtx);
    s.fileCtx = nullptr;
  }
}

void EffectsCore::reapWorkers() noexcept {
  for (auto& s : slots) {
    if (s.stateNow() != SlotState::finished) continue;
    joinWorker(s);
    // A queued result still needs the slot's buffers, because its output or data is read from
    // there at delivery. Such a slot stays finished, and a later reap frees it once
    // processWorkerResult has cleared the mark.
    if (!s.resultPending) {
      freeSlotBuffers(s);
      s.state.store(static_cast<uint8_t>(SlotState::free), std::memory_order_release);
    }
  }
}

// One key space covers workers, channels, images and pseudo-terminals, and a key stays taken until
// its terminal is delivered. Staged refusals do not count, or one refused call would make the next
// one with that key fail as well.
bool EffectsCore::keyOccupiedUntilDelivery(uint64_t key) const noexcept {
  for (const auto& s : slots) {
    if (s.key != key) continue;
    const SlotState st = s.stateNow();
    if (st == SlotState::running) return true;
    if (st == SlotState::finished && s.resultPending) return true;
  }
  for (const auto& c : channelSlots) {
    if (c.state != ChannelSlotState::free && c.key == key) return true;
  }
  for (size_t i = 0; i < imageQueue.size(); ++i) {
    const auto& t = imageQueue.at(i);
    if (t.key == key && !t.rejection) return true;
  }
  for (size_t i = 0; i < channelQueue.size(); ++i) {
    const auto& t = channelQueue.at(i);
    // Entries that retire a slot are skipped because the loop over channelSlots above already
    // finds their key: the slot stays occupied until delivery.
    if (t.key == key && !t.rejection && !t.retiresSlot) return true;
  }
  return ptyOccupiesKey(key) || stagedPtyOccupiesKey(key);
}

// ---------------------------------------------------------------------------
// Rings and staging

void EffectsCore::deliverPending(PendingTerminal t) noexcept {
  const uint64_t n = sequence++;
  if (pending.full()) {
    // The oldest is lost; its loss (and the losses it carried) travel on in the newcomer.
    const PendingTerminal& old = pending.front().terminal;
    // If the lost entry had dropped 2 and the newcomer 0, the newcomer leaves with 3: the two
    // carried over and the lost entry itself. The entry is read here because the push below
    // overwrites it.
    const uint32_t carried = carriesDropped(old.tag) ? old.dropped : 0;
    if (carriesDropped(t.tag)) t.dropped = saturatingAdd(t.dropped, static_cast<uint64_t>(carried) + 1);
  }
  pending.pushOverwrite(PendingEntry{t, n});
  wake();
}

bool EffectsCore::enqueue(const WorkerResult& result) noexcept {
  ring.lock.lock();
  const bool room = ring.items.push(result);
  // published mirrors the size so that hasPending and deliveryBounds can read it without the lock.
  // It has to be stored at each change, while the lock is still held.
  if (room) ring.published.store(ring.items.size(), std::memory_order_release);
  ring.lock.unlock();
  return room;
}

// Waits until the ring has room, so it is for worker threads only: the main thread makes that room
// and would wait for itself. False means that the handle is stopping or the sleep failed, and that
// the result was not queued.
bool EffectsCore::postWorkerResult(const WorkerResult& result) noexcept {
  for (;;) {
    if (enqueue(result)) return true;
    if (stopping.load(std::memory_order_acquire)) return false;
    wake();  // so the main thread drains and makes room
    if (!sleepOneMs()) return false;
  }
}

void EffectsCore::emptyWorkerRing() noexcept {
  ring.lock.lock();
  for (size_t i = 0; i < ring.items.size(); ++i) {
    WorkerResult& r = ring.items[i];
    // A queued result of these two kinds owns its heap bytes. Nobody will take them out any more,
    // so they are freed here before the entries are cleared.
    if (r.kind == WorkerResultKind::line || r.kind == WorkerResultKind::pty_output) std::free(r.heapLine);
    r.heapLine = nullptr;
  }
  ring.items.clear();
  ring.published.store(0, std::memory_order_release);
  ring.lock.unlock();
}

void EffectsCore::stagePendingChannel(const ChannelTerminal& t) noexcept {
  // Inserted by sequence, not appended, because a replayed refusal carries the number its open
  // reserved and may belong ahead of entries staged since then.
  channelQueue.insertOrdered(t,
                             "effects: out of memory staging a channel terminal - each staged entry is one "
                             "openChannel call's only terminal and must never be dropped");
  wake();
}

void EffectsCore::stagePendingPty(const PtyTerminal& t) noexcept {
  ptyQueue.insertOrdered(t,
                         "effects: out of memory staging a pty terminal - each staged entry is one ptySpawn "
                         "call's only terminal and must never be dropped");
  wake();
}

bool EffectsCore::hasPending() const noexcept {
  // The staged queues are read without a lock, so this is for the main thread. What other threads
  // add shows up through the three atomic counts.
  return !pending.empty() || !imageQueue.empty() || !channelQueue.empty() || !videoQueue.empty() || !ptyQueue.empty() ||
         channelItems.load(std::memory_order_acquire) != 0 || ptyItems.load(std::memory_order_acquire) != 0 ||
         ring.published.load(std::memory_order_acquire) != 0;
}

DeliveryBounds EffectsCore::deliveryBounds() const noexcept {
  // Fixes at the start how far a drain may go, so that messages which start new effects cannot
  // keep it running forever. With sequence at 5, staged entries 0 to 4 qualify and number 5 waits
  // for the next drain. The worker ring has no sequences and gets a plain count instead.
  DeliveryBounds b;
  b.staged = sequence;
  b.workerBudget = ring.published.load(std::memory_order_acquire);
  b.channel = channelSequence.load(std::memory_order_acquire);
  b.pty = ptySequence.load(std::memory_order_acquire);
  return b;
}

// ---------------------------------------------------------------------------
// Delivery

bool EffectsCore::takeWithin(Delivery& out, DeliveryBounds& bounds) noexcept {
  // Each pass prefers staged entries, then channel events, then worker results. Something consumed
  // without a message starts the pass over, so the order holds for the next pick too. False means
  // that nothing within the bounds is left to deliver.
  reapWorkers();
  for (;;) {
    bool took = false;
    if (processStaged(out, bounds, took)) return true;
    if (took) continue;
    // Channel events come next in a drain; nothing in this handle opens a
    // pseudo-terminal, so no pseudo-terminal output waits here.
    if (takeChannel(out, bounds, took)) return true;
    if (took) continue;
    // The budget is spent on each result taken, with or without a message, so results that arrive
    // during the drain wait for the next one.
    if (bounds.workerBudget == 0) return false;
    ring.lock.lock();
    if (ring.items.empty()) {
      ring.lock.unlock();
      return false;
    }
    // Moved out of the ring because a worker may reuse the entry once the lock is released, while
    // the delivered views still point into the payload. They hold until the next result is taken.
    lastTaken.copyFrom(ring.items.front());
    // lastTaken is now the only owner of the heap line. Left here, the same pointer would be in
    // two places and could be freed twice.
    ring.items.front().heapLine = nullptr;
    ring.items.popFront();
    ring.published.store(ring.items.size(), std::memory_order_release);
    ring.lock.unlock();
    --bounds.workerBudget;
    if (processWorkerResult(out, lastTaken)) return true;
  }
}

bool EffectsCore::processStaged(Delivery& out, DeliveryBounds& bounds, bool& took) noexcept {
  enum class Source : uint8_t { none, pendingRing, image, channel, video, pty };
  Source src = Source::none;
  // Each queue is in sequence order, so comparing the five heads finds the oldest entry. With
  // heads at 4, 2 and 7 the one at 2 goes first, and each comparison lowers the limit for the
  // next.
  uint64_t best = bounds.staged;  // only numbers below the bound qualify
  if (!pending.empty() && pending.front().sequence < best) {
    best = pending.front().sequence;
    src = Source::pendingRing;
  }
  if (!imageQueue.empty() && imageQueue.at(0).sequence < best) {
    best = imageQueue.at(0).sequence;
    src = Source::image;
  }
  if (!channelQueue.empty() && channelQueue.at(0).sequence < best) {
    best = channelQueue.at(0).sequence;
    src = Source::channel;
  }
  if (!videoQueue.empty() && videoQueue.at(0).sequence < best) {
    best = videoQueue.at(0).sequence;
    src = Source::video;
  }
  if (!ptyQueue.empty() && ptyQueue.at(0).sequence < best) {
    best = ptyQueue.at(0).sequence;
    src = Source::pty;
  }
  if (src == Source::none) return false;
  took = true;

  switch (src) {
    case Source::none:
      return false;
    case Source::pendingRing: {
      // Copied before the pop, which gives up the entry.
      const PendingTerminal t = pending.front().terminal;
      pending.popFront();
      if (t.msg == nullptr) return false;  // consumed silently, not journaled
      out.msg = t.msg;
      switch (t.tag) {
        case PendingTag::exit: {
          out.kind = EffectResultKind::exit;
          out.exit = ExitResult{};
          out.exit.key = t.key;
          out.exit.exitCode = t.exitCode;
          out.exit.dropped = t.dropped;
          out.exit.reason = static_cast<ExitReason>(t.reason);
          journal(exitRecord(out.exit));
          return true;
        }
        case PendingTag::file: {
          out.kind = EffectResultKind::file;
          out.file = FileResult{t.key, {}, t.dropped, t.write, static_cast<FileReason>(t.reason)};
          journal(fileRecord(out.file));
          return true;
        }
        case PendingTag::clipboard: {
          out.kind = EffectResultKind::clipboard;
          out.clipboard = ClipboardResult{t.key, {}, t.dropped, t.write, static_cast<ClipboardReason>(t.reason)};
          journal(clipboardRecord(out.clipboard));
          return true;
        }
        case PendingTag::timer: {
          out.kind = EffectResultKind::timer;
          out.timer = TimerResult{t.key, t.value, t.refused};
          EffectResult r;
          r.kind = EffectResultKind::timer;
          r.key = t.key;
          r.timerValue = t.value;
          r.timerRefused = t.refused;
          journal(r);
          return true;
        }
        default:
          // Responses, host results and audio events have no producer in this handle.
          return false;
      }
    }
    case Source::image: {
      const ImageTerminal t = imageQueue.takeHead();
      EffectResult r;
      r.kind = EffectResultKind::image;
      r.key = t.key;
      r.status = t.value16;
      r.imageReason = static_cast<uint8_t>(t.reason);
      r.imageWidth = t.firstValue;
      r.imageHeight = t.secondValue;
      // A rejection is stamped rejected: a replay regenerates it instead of
      // feeding it, which would answer a parked open a second time.
      r.reason = static_cast<uint8_t>(t.rejection ? ExitReason::rejected : ExitReason::exited);
      journal(r);  // journaled with or without a constructor
      if (t.msg == nullptr) return false;
      out.kind = EffectResultKind::image;
      out.msg = t.msg;
      out.image = ImageResult{t.key, t.firstValue, t.secondValue, t.value16, t.reason};
      return true;
    }
    case Source::channel: {
      const ChannelTerminal t = channelQueue.takeHead();
      if (t.retiresSlot && t.slotIndex < kChannelSlotCount) {
        const ChannelSlot& c = channelSlots[t.slotIndex];
        // The slot and its key are held until this moment, so the key is free when the app sees
        // the refusal. The token check leaves alone a slot that another open has taken since.
        if (c.state != ChannelSlotState::free && c.token == t.slotToken) retireChannelSlot(t.slotIndex);
      }
      EffectResult r;
      r.kind = EffectResultKind::channel;
      r.key = t.key;
      r.primary = t.data;
      r.firstCount = t.dropped;
      r.channelKind = static_cast<uint8_t>(t.kind);
      r.channelDroppedTotal = t.droppedTotal;
      // An admission refusal is stamped rejected: a replay regenerates it
      // instead of feeding it, since the replayed open is refused again.
      r.reason = static_cast<uint8_t>(t.rejection ? ExitReason::rejected : ExitReason::exited);
      journal(r);  // journaled with or without a constructor
      if (t.msg == nullptr) return false;
      out.kind = EffectResultKind::channel;
      out.msg = t.msg;
      out.channel = ChannelEvent{t.key, t.data, t.dropped, t.droppedTotal, t.kind};
      return true;
    }
    case Source::video: {
      VideoTerminal t = videoQueue.takeHead();
      if (t.applyOnDelivery) {
        // A journaled platform event: it moves the state only while its load is current.
        if (videoRecord.state.active && videoRecord.state.loadToken == t.loadToken) {
          // The event may come back changed, and then the changed one is delivered. If nothing
          // comes back, the journaled event goes on as it was.
          if (const auto applied = applyVideoEvent(t.event)) t.event = *applied;
        }
        if (t.msg == nullptr) return false;
        out.kind = EffectResultKind::video;
        out.msg = t.msg;
        out.video = t.event;
        return true;  // fed from the journal, so never journaled again
      }
      EffectResult r;
      r.kind = EffectResultKind::video;
      r.key = t.event.key;
      r.videoKind = static_cast<uint8_t>(t.event.kind);
      r.videoPositionMs = t.event.positionMs;
      r.videoDurationMs = t.event.durationMs;
      r.videoPlaying = t.event.playing;
      r.videoBuffering = t.event.buffering;
      r.videoFirstDimension = t.event.width;
      r.videoSecondDimension = t.event.height;
      r.videoLoadToken = t.loadToken;
      journal(r);
      if (t.msg == nullptr) return false;
      out.kind = EffectResultKind::video;
      out.msg = t.msg;
      out.video = t.event;
      return true;
    }
    case Source::pty: {
      PtyTerminal t = ptyQueue.takeHead();
      // A stale token (the slot was retired and reused) leaves the new occupant alone.
      if (t.retiresSlot && t.slotIndex < kPtySlotCount) {
        const PtySlot& p = ptySlots[t.slotIndex];
        if (p.state != 0 && p.token == t.slotToken) {
          // Adds without wrapping: with 0xFFFFFFFE lost so far and 5 more in the slot, the sum
          // would pass the maximum and stays at 0xFFFFFFFF. The slot's count is read before the
          // slot is retired.
          t.dropped = t.dropped > 0xFFFFFFFFu - p.dropped ? 0xFFFFFFFFu : t.dropped + p.dropped;
          retirePtySlot(t.slotIndex);
        }
      }
      EffectResult r;
      r.kind = EffectResultKind::pty;
      r.key = t.key;
      r.primary = t.data;
      // A pseudo-terminal record carries its refusal in the truncated field, so anything that
      // reads the journal has to take it from there.
      r.truncated = t.rejection;
      r.secondCount = static_cast<uint32_t>(t.exitCode);
      r.reason = static_cast<uint8_t>(t.endKind);
      r.ptyKind = t.hasEnd ? 1 : 0;
      r.ptySignal = t.signal;
      r.ptyDropped = t.dropped;
      journal(r);
      if (t.msg == nullptr) return false;
      out.kind = EffectResultKind::pty;
      out.msg = t.msg;
      out.pty = PtyEvent{t.key, t.data, t.exitCode, t.signal, t.dropped, t.hasEnd, t.endKind, t.rejection};
      return true;
    }
  }
  return false;
}

bool EffectsCore::processWorkerResult(Delivery& out, const WorkerResult& r) noexcept {
  // Results of these kinds index the channel and pseudo-terminal slots, so they have to leave
  // before their slot number is checked against the worker slots.
  if (r.kind == WorkerResultKind::channel_close) return processChannelResult(out, r);
  if (r.kind == WorkerResultKind::pty_output || r.kind == WorkerResultKind::pty_exit) return processPtyResult(out, r);
  if (r.slot >= kWorkerSlotCount) return false;
  WorkerSlot& s = slots[r.slot];
  // The mark holds the generation that was cancelled. With a mark of 7, results of run 7 count as
  // cancelled, while those of run 8 in the same slot are not affected.
  const bool cancelled = s.cancelMark != 0 && s.cancelMark == r.generation;
  switch (r.kind) {
    case WorkerResultKind::line: {
      // Frees the previous line and keeps this one, so the delivered view holds until the next
      // line result. This comes before the cancel check because a line nobody will see still has
      // to be owned and freed.
      std::free(deliveredLine);
      deliveredLine = r.heapLine;
      if (cancelled || r.lineMsg == nullptr) return false;
      out.kind = EffectResultKind::line;
      out.msg = r.lineMsg;
      out.line = LineResult{};
      out.line.key = r.key;
      // Either the line has its own heap block, measured by length, or it sits in the result's
      // payload, measured by inlineLength.
      out.line.line = r.heapLine != nullptr ? bytesView(r.heapLine, r.length) : bytesView(r.payload, r.inlineLength);
      out.line.dropped = r.dropped;
      out.line.truncated = r.truncated;
      EffectResult e;
      e.kind = EffectResultKind::line;
      e.key = r.key;
      e.primary = out.line.line;
      e.truncated = r.truncated;
      e.firstCount = r.dropped;
      journal(e);
      return true;
    }
    case WorkerResultKind::exit: {
      // If the slot has been given to another run since, its buffers and its pending mark belong
      // to that run and must not be touched.
      const bool current = r.generation == s.generation;
      if (current) {
        s.resultPending = false;
        if (r.collected) {
          std::free(deliveredOutput);
          // Takes the collected output over from the slot, so a reap can free the slot while the
          // app still reads the text. It holds until the next collected exit.
          deliveredOutput = s.collect;
          s.collect = nullptr;
          s.collectUsed = 0;
        }
      }
      // Journaled even without a constructor: under replay this record is
      // what frees the slot and its key.
      ExitResult e;
      e.key = r.key;
      e.dropped = r.dropped;
      if (cancelled) {
        e.exitCode = -1;
        e.reason = ExitReason::cancelled;
      } else {
        if (current && r.collected) e.stdout = bytesView(deliveredOutput, r.length);
        e.stderr = bytesView(r.payload, r.inlineLength);
        e.exitCode = r.exitCode;
        e.reason = static_cast<ExitReason>(r.reason);
        e.stdoutTruncated = r.stdoutTruncated;
        e.stderrTruncated = r.stderrTruncated;
      }
      // The mask is read from the slot, so it is used only while the slot still belongs to this
      // run; later it could be another command's.
      journalExit(e, current ? s.journalMask : nullptr);
      if (r.msg == nullptr) return false;
      out.kind = EffectResultKind::exit;
      out.msg = r.msg;
      out.exit = e;
      return true;
    }
    case WorkerResultKind::file:
    case WorkerResultKind::clipboard: {
      // The data lives in the slot, not in the result, so a stale result has nothing left to
      // deliver and is dropped.
      if (r.generation != s.generation) return false;
      s.resultPending = false;
      std::free(deliveredData);
      deliveredData = s.data;
      s.data = nullptr;
      s.dataCapacity = 0;
      // After a write the buffer holds what the app itself passed in, so it is not sent back. It
      // is still taken out of the slot above and freed at the next delivery.
      const std::string_view bytes = (cancelled || r.write) ? std::string_view{} : bytesView(deliveredData, r.length);
      // Journaled even without a constructor: under replay this record is
      // what frees the slot and its key.
      if (r.kind == WorkerResultKind::file) {
        const FileResult f{r.key, bytes, r.dropped, r.write,
                           cancelled ? FileReason::cancelled : static_cast<FileReason>(r.reason)};
        journal(fileRecord(f));
        if (r.msg == nullptr) return false;
        out.kind = EffectResultKind::file;
        out.file = f;
      } else {
        const ClipboardResult c{r.key, bytes, r.dropped, r.write,
                                cancelled ? ClipboardReason::cancelled : static_cast<ClipboardReason>(r.reason)};
        journal(clipboardRecord(c));
        if (r.msg == nullptr) return false;
        out.kind = EffectResultKind::clipboard;
        out.clipboard = c;
      }
      out.msg = r.msg;
      return true;
    }
    default:
      // Responses, host results, images and pseudo-terminal exits have no
      // producer in this handle.
      return false;
  }
}

// ---------------------------------------------------------------------------
// Timers

std::optional<size_t> EffectsCore::findActiveTimerIndex(uint64_t key) const noexcept {
  for (size_t i = 0; i < kTimerSlotCount; ++i) {
    if (timers[i].active && timers[i].key == key) return i;
  }
  return std::nullopt;
}

void EffectsCore::startTimer(const CoreTimerOptions& o) noexcept {
  const auto refuse = [&] {
    // A refusal is only worth staging if there is a message to carry it; otherwise the call ends
    // silently.
    if (o.msg == nullptr) return;
    PendingTerminal t;
    t.tag = PendingTag::timer;
    t.key = o.key;
    t.msg = o.msg;
    t.value = 0;
    t.refused = true;
    deliverPending(t);
  };
  const PlatformServices* s = services.load(std::memory_order_acquire);
  // An interval of 0 is refused in both modes. Missing services are refused only live, as a
  // replayed timer never asks the platform.
  if (o.interval_ms == 0 || (!replayedJournal && s == nullptr)) return refuse();
  // A key that is already active keeps its slot and is set up anew there. Otherwise the lowest
  // inactive slot is taken, and with none left the start is refused.
  std::optional<size_t> idx = findActiveTimerIndex(o.key);
  if (!idx) {
    for (size_t i = 0; i < kTimerSlotCount; ++i) {
      if (!timers[i].active) {
        idx = i;
        break;
      }
    }
  }
  if (!idx) return refuse();
  TimerSlot& t = timers[*idx];
  t.key = o.key;
  t.repeat = o.repeat;
  t.intervalMs = o.interval_ms;
  t.msg = o.msg;
  // Remembered per timer, so cancelTimer knows whether there is a platform timer to cancel.
  t.replay = replayedJournal;
  t.active = true;
  if (replayedJournal) return;
  // Re-arming uses the same id; the platform replaces the earlier timer of that id.
  const uint64_t ns = o.interval_ms > UINT64_MAX / 1000000u ? UINT64_MAX : o.interval_ms * 1000000u;
  if (s->startTimer == nullptr || !s->startTimer(s->context, kEffectTimerIdBase + *idx, ns, o.repeat)) {
    t.active = false;
    return refuse();
  }
}

void EffectsCore::cancelTimer(uint64_t key) noexcept {
  const auto idx = findActiveTimerIndex(key);
  if (!idx) return;
  TimerSlot& t = timers[*idx];
  // Cleared before the platform is asked, so a tick that still arrives finds the slot inactive and
  // is ignored by timerTick. Cancelling stages no result.
  t.active = false;
  if (t.replay) return;
  const PlatformServices* s = services.load(std::memory_order_acquire);
  if (s != nullptr && s->cancelTimer != nullptr) (void)s->cancelTimer(s->context, kEffectTimerIdBase + *idx);
}

bool EffectsCore::timerTick(size_t slot, uint64_t timestampNs, ErasedCtor& msg, TimerResult& result) noexcept {
  if (slot >= kTimerSlotCount || !timers[slot].active) return false;
  TimerSlot& t = timers[slot];
  // A one-shot timer gives up its slot before its message is handed out, so the app can start the
  // same key again while handling it. A timer without a message still uses up its single shot.
  if (!t.repeat) t.active = false;
  if (t.msg == nullptr) return false;
  msg = t.msg;
  result = TimerResult{t.key, timestampNs, false};
  return true;
}

// ---------------------------------------------------------------------------
// Clipboard

void EffectsCore::rejectClipboard(uint64_t key, bool write, ErasedCtor msg) noexcept {
  // Without a message there is nobody to tell, and the refusal leaves no trace.
  if (msg == nullptr) return;
  PendingTerminal t;
  t.tag = PendingTag::clipboard;
  t.key = key;
  t.msg = msg;
  t.write = write;
  t.reason = static_cast<uint8_t>(ClipboardReason::rejected);
  deliverPending(t);
}

void EffectsCore::startClipboard(uint64_t key, bool write, std::string_view text, ErasedCtor msg) noexcept {
  // The platform call runs right here and not on a thread, yet the result goes through a worker
  // slot and the worker ring, so the app gets it later in a drain like any other. The key stays
  // occupied until then.
  reapWorkers();
  const PlatformServices* s = services.load(std::memory_order_acquire);
  if ((!replayedJournal && s == nullptr) || stopping.load(std::memory_order_relaxed) || keyOccupiedUntilDelivery(key))
    return rejectClipboard(key, write, msg);
  const auto idx = lowestFreeSlot();
  if (!idx) return rejectClipboard(key, write, msg);
  const size_t size = write ? text.size() : kClipboardReadBytes;
  uint8_t* buffer = nullptr;
  // An empty write gets no buffer. malloc(0) may return null, which would look like a failed
  // allocation and reject a valid request.
  if (size != 0) {
    buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr) return rejectClipboard(key, write, msg);
  }
  WorkerSlot& slot = slots[*idx];
  freeSlotBuffers(slot);
  slot.generation = stampGeneration();
  slot.key = key;
  slot.kind = WorkerKind::clipboard;
  slot.write = write;
  slot.msg = msg;
  slot.lineMsg = nullptr;
  slot.cancelRequested = false;
  slot.resultPending = false;
  slot.argc = 0;
  slot.data = buffer;
  slot.dataCapacity = size;
  if (write && size != 0) std::memcpy(buffer, text.data(), size);
  slot.dataLength = write ? size : 0;
  slot.replay = replayedJournal;
  slot.state.store(static_cast<uint8_t>(SlotState::running), std::memory_order_release);
  // Under replay the slot stays running with its key taken and the platform untouched; the answer
  // has to come from the journal.
  if (slot.replay) return;

  uint8_t status = static_cast<uint8_t>(ClipboardReason::failed);
  size_t length = 0;
  if (!write) {
    if (s->readClipboard != nullptr) {
      auto got = s->readClipboard(s->context, std::span<char>(reinterpret_cast<char*>(buffer), size));
      if (got) {
        // The platform may report more than fits or return a view of its own memory. The length is
        // cut to the buffer, and memmove is used because the two ranges may overlap.
        length = got->size() < size ? got->size() : size;
        if (length != 0 && got->data() != reinterpret_cast<const char*>(buffer))
          std::memmove(buffer, got->data(), length);
        status = 0;
      }
    }
  } else if (s->writeClipboard != nullptr) {
    const std::string_view t =
        size != 0 ? std::string_view(reinterpret_cast<const char*>(buffer), size) : std::string_view("");
    if (s->writeClipboard(s->context, t)) status = 0;
  }
  slot.resultSize = length;
  // Set before the state becomes finished. In the other order, a reap in between would see a
  // finished slot with no result waiting and free the text.
  slot.resultPending = true;
  slot.state.store(static_cast<uint8_t>(SlotState::finished), std::memory_order_release);

  WorkerResult header;
  header.kind = WorkerResultKind::clipboard;
  header.slot = static_cast<uint16_t>(*idx);
  header.generation = slot.generation;
  header.key = key;
  header.msg = msg;
  header.reason = status;
  header.length = length;
  header.write = write;
  header.inlineLength = 0;
  // Tried once, not through postWorkerResult: this thread is the one that empties the ring, so
  // waiting here for room could go on forever.
  if (!enqueue(header)) {
    // The text cannot travel: a non-empty read is reported as failed.
    releaseFetchSlot(slot);
    if (msg != nullptr) {
      PendingTerminal t;
      t.tag = PendingTag::clipboard;
      t.key = key;
      t.msg = msg;
      t.write = write;
      // The staged entry has no room for text. A read that got 12 bytes is therefore reported as
      // failed, while an empty read or a write keeps its real status.
      t.reason = (!write && status == 0 && length > 0) ? static_cast<uint8_t>(ClipboardReason::failed) : status;
      deliverPending(t);
    }
  }
  wake();
}

// ---------------------------------------------------------------------------
// Wall clock

int64_t EffectsCore::wallMs() noexcept {
  if (replayedJournal) {
    // Values are handed out in the order they were fed, one for each read, so the replayed code
    // must read the clock as often as the recording did. Every miss is counted, but only the first
    // prints the notice.
    if (!clockRing.empty()) {
      const int64_t v = clockRing.front();
      clockRing.popFront();
      return v;
    }
    ++clockMisses;
    if (clockMisses == 1)
      writeStderrLine(
          "session replay: a wallMs read found no journaled value - the replayed update reads the clock more often "
          "than the recording did (nondeterministic control flow); returning 0");
    return 0;
  }
  const clock::WallNs ns = clock.wallNs();
  // Cutting toward zero makes -1500000 ns come out as -1 ms and not -2. The wide type lets the
  // line below clamp to the 64-bit range before the value is narrowed.
  const __int128 ms128 = ns / 1000000;  // truncates toward zero
  const int64_t ms = ms128 > INT64_MAX ? INT64_MAX : ms128 < INT64_MIN ? INT64_MIN : static_cast<int64_t>(ms128);
  EffectResult r;
  r.kind = EffectResultKind::clock;
  r.clockMs = ms;
  // Journaled so that a replay can return the same reading.
  journal(r);
  return ms;
}

// ---------------------------------------------------------------------------
// Host answers

int32_t EffectsCore::hostAnswer(uint64_t key, HostCall call, void* context, std::span<uint8_t> bytes,
                                int32_t missing) noexcept {
  // Cut for both modes, so the journaled record stays within what feedHostAnswer accepts. The host
  // sees only this part, and anything behind it in the caller's buffer is left untouched.
  if (bytes.size() > kHostAnswerBytes) bytes = bytes.first(kHostAnswerBytes);
  if (replayedJournal) {
    // Only the oldest answer is considered. If its key differs it stays in the queue, so one
    // unexpected call does not use up the answer meant for a later one.
    if (!hostAnswers.empty() && hostAnswers.front().key == key) {
      const HostAnswer a = hostAnswers.front();
      hostAnswers.popFront();
      const size_t n = a.bytes.size() < bytes.size() ? a.bytes.size() : bytes.size();
      if (n != 0) std::memcpy(bytes.data(), a.bytes.data(), n);
      // A recorded answer of 8 bytes in a buffer of 12 fills the first 8 and clears the other 4,
      // so nothing left over from before shows through.
      if (n < bytes.size()) std::memset(bytes.data() + n, 0, bytes.size() - n);
      return a.value;
    }
    if (++hostAnswerMisses == 1) {
      Line<256> line;
      line.text("session replay: a host call with key ")
          .dec(key)
          .text(
              " found no journaled answer - the replayed updates call the host differently than the recording "
              "did; answering ")
          .dec(static_cast<int64_t>(missing))
          .toStderr();
    }
    // The buffer is cleared on a miss as well, so the caller reads zeros and not old contents
    // alongside the missing value.
    if (!bytes.empty()) std::memset(bytes.data(), 0, bytes.size());
    return missing;
  }
  const int32_t value = call(context, bytes);
  EffectResult r;
  r.kind = EffectResultKind::host;
  r.key = key;
  // The whole buffer is journaled, not only the part the call wrote, so the caller should hand in
  // memory with defined contents.
  r.primary = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  r.secondCount = static_cast<uint32_t>(value);
  journal(r);
  return value;
}

// ---------------------------------------------------------------------------
// Small shared helpers

bool sleepOneMs() noexcept {
  timespec ts{0, 1000000};
  // Being interrupted by a signal counts as having slept. The pause may then be shorter than a
  // millisecond, which does no harm to a caller that only retries in a loop.
  return nanosleep(&ts, nullptr) == 0 || errno == EINTR;
}

bool EffectsCore::showWindow(std::string_view label) noexcept {
  // Counted even under replay or without a window hook, so the count depends on what the app asked
  // for and not on what the platform did. Replay returns false without calling the hook.
  ++windowRequests;
  (void)lastShownLabel.assign(label.substr(0, 64));
  return !replayMode && windows.show != nullptr && windows.show(windows.context, label);
}

bool EffectsCore::minimizeWindow(std::string_view label) noexcept {
  ++windowRequests;
  return !replayMode && windows.minimize != nullptr && windows.minimize(windows.context, label);
}

bool EffectsCore::closeWindow(std::string_view label) noexcept {
  ++windowRequests;
  return !replayMode && windows.close != nullptr && windows.close(windows.context, label);
}

bool EffectsCore::quitApp() noexcept {
  // Follows the window calls: the request is counted first, and the platform is asked only outside
  // replay, so replaying a session does not end the running app.
  ++quitRequests;
  return !replayMode && windows.quit != nullptr && windows.quit(windows.context);
}

}  // namespace vorlin::runtime::effects
