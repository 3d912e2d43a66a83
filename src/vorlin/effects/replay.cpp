// Replay feeding: during a session replay the replayed updates start the
// same effects as the recording did, but nothing runs; each journaled result
// is handed to the effect waiting for it, so that the drains deliver the
// same messages in the same order. The replay's end checks that everything
// fed was consumed and that no replayed read went without a journaled value.
//
// Only the main thread feeds; the worker result ring is still taken under
// its lock, because the drain takes it too.
#include <cstring>

#include "vorlin/effects/internal.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/line.hpp"

namespace vorlin::runtime::effects {

namespace {

// The longest line one replayed line result carries: its inline payload.
constexpr size_t kReplayLineBytes = kInlinePayloadBytes;

constexpr std::string_view kVideoResolutionOutOfMemory =
    "effects: out of memory queueing a replayed video cascade resolution - each record is one recorded load's "
    "resolution and must never be dropped";

// Appends what fits of `bytes` to a collect buffer; true when all of it fit.
bool appendCollected(WorkerSlot& s, std::string_view bytes) noexcept {
  const size_t room = kCollectBytes - s.collectUsed;
  const size_t take = bytes.size() < room ? bytes.size() : room;
  if (take != 0) std::memcpy(s.collect + s.collectUsed, bytes.data(), take);
  s.collectUsed += take;
  return take == bytes.size();
}

// Keeps the last bytes of standard error, as a collecting worker does.
void appendStderr(WorkerSlot& s, std::string_view bytes) noexcept {
  for (const char c : bytes) {
    s.stderrTail[s.stderrTotal % kStderrTailBytes] = static_cast<uint8_t>(c);
    ++s.stderrTotal;
  }
}

void printCount(std::string_view before, uint64_t n, std::string_view after) noexcept {
  Line<512> line;
  line.text(before).dec(n).text(after).toStderr();
}

}  // namespace

void EffectsCore::beginReplay() noexcept { setReplay(true); }

WorkerSlot* EffectsCore::runningSlot(uint64_t key, WorkerKind kind) noexcept {
  const auto idx = findActiveSlot(key);
  if (!idx) return nullptr;
  WorkerSlot& s = slots[*idx];
  // A slot started before the replay began has a worker of its own: the
  // journal must never write into it.
  if (s.kind != kind || !s.replay) return nullptr;
  return &s;
}

Status EffectsCore::feedOutput(uint64_t key, std::string_view bytes) noexcept {
  WorkerSlot* s = runningSlot(key, WorkerKind::spawn);
  if (s == nullptr || s->collect == nullptr) return fail(ErrorName::EffectNotFound);
  if (!appendCollected(*s, bytes)) s->collectTruncated = true;
  return {};
}

Status EffectsCore::feedStderr(uint64_t key, std::string_view bytes) noexcept {
  WorkerSlot* s = runningSlot(key, WorkerKind::spawn);
  if (s == nullptr || s->collect == nullptr) return fail(ErrorName::EffectNotFound);
  appendStderr(*s, bytes);
  return {};
}

Status EffectsCore::pushReplayPtyWriteVerdict(uint64_t key, bool verdict) noexcept {
  if (!ptyVerdicts.tryAppend(PtyWriteVerdict{key, verdict})) return fail(ErrorName::EffectNotFound);
  return {};
}

Status EffectsCore::feedReplayResult(const EffectResult& e) noexcept {
  const auto slotIndex = [&](const WorkerSlot* s) { return static_cast<uint16_t>(s - slots); };
  switch (e.kind) {
    case EffectResultKind::line: {
      WorkerSlot* s = runningSlot(e.key, WorkerKind::spawn);
      if (s == nullptr) return fail(ErrorName::EffectNotFound);
      if (s->collect != nullptr) {
        if (!appendCollected(*s, e.primary) || !appendCollected(*s, "\n")) s->collectTruncated = true;
        return {};
      }
      WorkerResult r;
      r.kind = WorkerResultKind::line;
      r.slot = slotIndex(s);
      r.generation = s->generation;
      r.key = e.key;
      r.lineMsg = s->lineMsg;
      r.dropped = e.firstCount;
      const size_t n = e.primary.size() < kReplayLineBytes ? e.primary.size() : kReplayLineBytes;
      // A cut line says so, as a line cut for want of memory does live.
      r.truncated = e.truncated || n < e.primary.size();
      r.length = n;
      r.inlineLength = static_cast<uint32_t>(n);
      if (n != 0) std::memcpy(r.payload, e.primary.data(), n);
      if (!enqueue(r)) return fail(ErrorName::EffectQueueFull);
      wake();
      return {};
    }
    case EffectResultKind::exit: {
      WorkerSlot* s = runningSlot(e.key, WorkerKind::spawn);
      if (s == nullptr) return fail(ErrorName::EffectNotFound);
      const bool collecting = s->collect != nullptr;
      // Output for a command that does not collect it: the replayed spawn differs.
      if (!collecting && (!e.primary.empty() || !e.secondary.empty())) return fail(ErrorName::EffectNotFound);
      if (collecting) {
        // Fed output cannot be taken back, and an exit without it would lose
        // the recorded bytes: the ring is held from the room check to the
        // insert, so a full ring refuses before anything changes (the feeder
        // wakes the app and feeds the record again) and no worker of an
        // earlier effect can take the room in between.
        ring.lock.lock();
        if (ring.items.full()) {
          ring.lock.unlock();
          return fail(ErrorName::EffectQueueFull);
        }
        if (!appendCollected(*s, e.primary)) s->collectTruncated = true;
        appendStderr(*s, e.secondary);
      }
      WorkerResult r;
      r.kind = WorkerResultKind::exit;
      r.slot = slotIndex(s);
      r.generation = s->generation;
      r.key = e.key;
      r.msg = s->msg;
      r.exitCode = static_cast<int32_t>(e.firstCount);
      r.reason = e.reason;
      r.dropped = e.secondCount;
      r.inlineLength = 0;
      if (collecting) {
        r.collected = true;
        r.length = s->collectUsed;
        // The record's own flags count too: a recorded tail that exactly
        // filled its buffer was cut live, yet fits again here.
        r.stdoutTruncated = s->collectTruncated || e.stdoutTruncated;
        r.stderrTruncated = s->stderrTotal > kStderrTailBytes || e.stderrTruncated;
        const uint64_t tail = s->stderrTotal < kStderrTailBytes ? s->stderrTotal : kStderrTailBytes;
        const uint64_t start = s->stderrTotal - tail;
        for (uint64_t i = 0; i < tail; ++i) r.payload[i] = s->stderrTail[(start + i) % kStderrTailBytes];
        r.inlineLength = static_cast<uint32_t>(tail);
      }
      s->droppedLines = e.secondCount;
      s->resultPending = true;
      if (collecting) {
        (void)ring.items.push(r);  // the room was checked under the same lock
        ring.published.store(ring.items.size(), std::memory_order_release);
        ring.lock.unlock();
      } else if (!enqueue(r)) {
        // A bare exit carries nothing that could be lost: it goes at once,
        // ahead of the queued lines, rather than waiting for room.
        const ErasedCtor msg = s->msg;
        releaseSpawnSlot(*s);
        PendingTerminal t;
        t.tag = PendingTag::exit;
        t.key = e.key;
        t.msg = msg;
        t.dropped = e.secondCount;
        t.exitCode = r.exitCode;
        t.reason = e.reason;
        deliverPending(t);
        return {};
      }
      s->state.store(static_cast<uint8_t>(SlotState::finished), std::memory_order_release);
      wake();
      return {};
    }
    case EffectResultKind::file:
    case EffectResultKind::clipboard: {
      const bool file = e.kind == EffectResultKind::file;
      WorkerSlot* s = runningSlot(e.key, file ? WorkerKind::file : WorkerKind::clipboard);
      if (s == nullptr) return fail(ErrorName::EffectNotFound);
      size_t n = 0;
      if (!s->write && s->data != nullptr) {
        const size_t limit = file ? kFileReadLimit : kClipboardReadBytes;
        const size_t cap = s->dataCapacity < limit ? s->dataCapacity : limit;
        if (file) {
          n = e.primary.size() < cap ? e.primary.size() : cap;
        } else {
          // Clipboard text is taken whole or not at all: half a text is no text the user copied.
          n = e.primary.size() <= cap ? e.primary.size() : 0;
        }
        if (n != 0) std::memcpy(s->data, e.primary.data(), n);
      }
      WorkerResult r;
      r.kind = file ? WorkerResultKind::file : WorkerResultKind::clipboard;
      r.slot = slotIndex(s);
      r.generation = s->generation;
      r.key = e.key;
      r.msg = s->msg;
      r.reason = file ? e.fileReason : e.clipboardReason;
      r.length = n;
      r.write = s->write;
      r.inlineLength = 0;
      // Nothing has changed yet when the ring is full: the same record can be fed again after a drain.
      if (!enqueue(r)) return fail(ErrorName::EffectQueueFull);
      s->resultSize = n;
      s->resultPending = true;
      s->state.store(static_cast<uint8_t>(SlotState::finished), std::memory_order_release);
      wake();
      return {};
    }
    case EffectResultKind::timer:
      // Timers fire from the replayed timer events.
      return {};
    case EffectResultKind::clock:
      return feedClockValue(e.clockMs);
    case EffectResultKind::env:
      return envRing.push(EnvRecord{e.secondary, e.primary}, ErrorName::EffectNotFound);
    case EffectResultKind::video_load:
      videoResolutions.append(VideoLoadResolution{e.key, e.videoLoadToken, e.videoLoadValue,
                                                  e.videoKind == static_cast<uint8_t>(VideoEventKind::failed)},
                              kVideoResolutionOutOfMemory);
      return {};
    case EffectResultKind::pty:
      if (e.ptyKind == 0) return feedPtyOutput(e.key, e.primary);
      if (e.ptyKind == 1) {
        // An end kind the handle does not know cannot come from a recording.
        if (e.reason > static_cast<uint8_t>(PtyEndKind::spawn_failed)) return fail(ErrorName::ReplayDamagedRecord);
        return feedPtyExit(e.key, static_cast<int32_t>(e.secondCount), e.ptySignal, static_cast<PtyEndKind>(e.reason),
                           e.ptyDropped);
      }
      return pushReplayPtyWriteVerdict(e.key, e.secondCount == 1);
    case EffectResultKind::channel:
      return feedChannelRecord(e);
    case EffectResultKind::image:
      return feedImageRecord(e);
    case EffectResultKind::video:
      return feedVideoRecord(e);
    case EffectResultKind::host:
      return feedHostAnswer(e);
    case EffectResultKind::response:
    case EffectResultKind::audio:
      // No operation of this handle starts a fetch or an audio playback, so
      // no effect can be waiting for such a result: the replayed updates
      // diverged.
      return fail(ErrorName::EffectNotFound);
  }
  return fail(ErrorName::EffectNotFound);
}

Status EffectsCore::finishReplay() noexcept {
  if (videoDivergence) return fail(ErrorName::ReplayVideoDivergence);  // its lines were printed when it happened
  if (!videoResolutions.empty()) {
    printCount("session replay: ", videoResolutions.size(),
               " journaled video load resolution(s) were never consumed by a replayed load - the replayed updates "
               "issued different loads than the recording (nondeterminism outside the effect boundary?)");
    return fail(ErrorName::ReplayVideoDivergence);
  }
  for (size_t i = 0; i < videoQueue.size(); ++i) {
    const VideoTerminal& t = videoQueue.at(i);
    if (!t.applyOnDelivery) continue;
    printCount("session replay: a journaled video result for key ", t.event.key,
               " was never delivered - the recording's own delivering event follows every record, so the journal "
               "is truncated or hand-edited (or the replayed updates issued different effects)");
    return fail(ErrorName::ReplayVideoDivergence);
  }
  if (clockMisses != 0) {
    printCount("replay diverged: ", clockMisses,
               " wallMs read(s) ran past the journaled clock values - the replayed updates read the clock more "
               "often than the recording did (nondeterminism outside the effect boundary?)");
    return fail(ErrorName::ReplayDivergence);
  }
  if (!clockRing.empty()) {
    printCount("replay diverged: ", clockRing.size(),
               " journaled clock value(s) were never consumed - the replayed updates read the clock fewer times "
               "than the recording did (nondeterminism outside the effect boundary?)");
    return fail(ErrorName::ReplayDivergence);
  }
  if (ptyWriteMisses != 0) {
    printCount("replay diverged: ", ptyWriteMisses,
               " ptyWrite call(s) ran past the journaled verdicts or wrote to a different pty than the recording "
               "did (nondeterminism outside the effect boundary?)");
    return fail(ErrorName::ReplayDivergence);
  }
  if (!ptyVerdicts.empty()) {
    printCount("replay diverged: ", ptyVerdicts.size(),
               " journaled ptyWrite verdict(s) were never consumed - the replayed updates wrote fewer times than "
               "the recording did (nondeterminism outside the effect boundary?)");
    return fail(ErrorName::ReplayDivergence);
  }
  if (hostAnswerMisses != 0) {
    printCount("replay diverged: ", hostAnswerMisses,
               " host call(s) found no journaled answer - the replayed updates called the host more often or in "
               "another order than the recording did (nondeterminism outside the effect boundary?)");
    return fail(ErrorName::ReplayDivergence);
  }
  if (!hostAnswers.empty()) {
    printCount("replay diverged: ", hostAnswers.size(),
               " journaled host answer(s) were never consumed - the replayed updates called the host fewer times "
               "than the recording did (nondeterminism outside the effect boundary?)");
    return fail(ErrorName::ReplayDivergence);
  }
  if (!envRing.empty()) {
    printCount("replay diverged: ", envRing.size(),
               " journaled environment record(s) were never consumed - the replayed app drains fewer env "
               "deliveries than the recording did (a removed env channel?)");
    return fail(ErrorName::ReplayDivergence);
  }
  ring.lock.lock();
  uint64_t undelivered = ring.items.size();
  ring.lock.unlock();
  for (size_t i = 0; i < channelQueue.size(); ++i) undelivered += channelQueue.at(i).rejection ? 0 : 1;
  for (size_t i = 0; i < ptyQueue.size(); ++i) undelivered += ptyQueue.at(i).rejection ? 0 : 1;
  for (size_t i = 0; i < imageQueue.size(); ++i) undelivered += imageQueue.at(i).rejection ? 0 : 1;
  if (undelivered != 0) {
    printCount("replay diverged: ", undelivered,
               " fed result(s) were never delivered - the journal ends before the event that consumed them live "
               "(truncated or hand-edited?)");
    return fail(ErrorName::ReplayDivergence);
  }
  return {};
}

void EffectsCore::resetReplay() noexcept {
  envRing = {};  // blank slots too: no view into a finished journal stays behind
  hostAnswers = {};
  hostAnswerMisses = 0;
  videoResolutions.reset();
  ptyVerdicts.reset();
  ptyWriteMisses = 0;
  videoDivergence = false;
}

}  // namespace vorlin::runtime::effects
