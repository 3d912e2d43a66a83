// Pseudo-terminal slots: key occupancy, retirement, replay feeding and
// delivery of their results. No operation of this handle starts a
// pseudo-terminal; a replay parks a slot for each recorded start and feeds
// it the recorded output and end.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "vorlin/effects/internal.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::runtime::effects {

namespace {

constexpr std::string_view kRefusalTail = ", so the journal is damaged or hand-edited; re-record the session";

// The limit is tested before adding, since an unsigned sum would wrap: for a = 0xFFFFFFF0 and b =
// 0x20 only 0xF is left, so the result is 0xFFFFFFFF and not 0x10.
uint32_t saturatingAdd32(uint32_t a, uint32_t b) noexcept { return b > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + b; }

// The slot in use with `key`, or kPtySlotCount.
size_t findPtySlot(const PtySlot (&slots)[kPtySlotCount], uint64_t key) noexcept {
  // The state test must come with the key test: retirement sets state to 0 but leaves the old key
  // in the slot, so a key match alone would find a slot that is already free.
  for (size_t i = 0; i < kPtySlotCount; ++i) {
    if (slots[i].state != 0 && slots[i].key == key) return i;
  }
  return kPtySlotCount;
}

void closeFd(int32_t& fd) noexcept {
  if (fd >= 0) ::close(fd);
  // Storing -1 makes a second call on the same descriptor do nothing, so a number the system has
  // since handed out again is not closed by mistake.
  fd = -1;
}

// The journal's form of a delivered pseudo-terminal result.
EffectResult ptyRecord(const PtyEvent& e) noexcept {
  EffectResult r;
  r.kind = EffectResultKind::pty;
  r.key = e.key;
  r.primary = e.data;
  r.truncated = e.rejection;
  // The signed exit code travels as its 32-bit pattern: -1 is stored as 0xFFFFFFFF and has to be
  // cast back to int32_t when read.
  r.secondCount = static_cast<uint32_t>(e.exitCode);
  r.reason = static_cast<uint8_t>(e.endKind);
  r.ptyKind = e.hasEnd ? 1 : 0;
  r.ptySignal = e.signal;
  r.ptyDropped = e.dropped;
  return r;
}

}  // namespace

bool EffectsCore::ptyOccupiesKey(uint64_t key) const noexcept { return findPtySlot(ptySlots, key) != kPtySlotCount; }

// Looks only at terminals still waiting in the queue. A rejection does not count as holding the
// key, so a refused start does not block the next one with the same key.
bool EffectsCore::stagedPtyOccupiesKey(uint64_t key) const noexcept {
  for (size_t i = 0; i < ptyQueue.size(); ++i) {
    const auto& t = ptyQueue.at(i);
    // A slot-retiring terminal's key is still held by its slot.
    if (t.key == key && !t.rejection && !t.retiresSlot) return true;
  }
  return false;
}

// Takes a slot out of use without waiting for its thread. Shared state is cut off first, under its
// locks, then the thread and descriptors are let go, and the slot is marked free last. The io
// record itself stays attached to the slot, because teardownPtys still has to wait on its wake
// handle.
void EffectsCore::retirePtySlot(size_t index) noexcept {
  if (index >= kPtySlotCount) return;
  PtySlot& s = ptySlots[index];
  if (s.io != nullptr) {
    PtyIo& rec = *s.io;
    rec.lock.lock();
    // The buffers are unhooked and threadFinished is read under one hold of the lock, so the
    // decision below about who may free them matches the moment the record lost them.
    rec.attached = false;
    uint8_t* output = rec.outputBuffer;
    uint8_t* input = rec.inputBuffer;
    rec.outputBuffer = nullptr;
    rec.outputLength = 0;
    rec.inputBuffer = nullptr;
    rec.inputLength = 0;
    const bool finished = rec.threadFinished;
    rec.lock.unlock();
    // The handle's lock only after the record's: never both at once.
    rec.wake.lock.lock();
    // A zero token and a null snapshot cell disarm the handle; a wake call already running is not
    // waited for here but in teardownPtys.
    rec.wake.token = 0;
    rec.wake.snapshotCell = nullptr;
    rec.wake.wakePending.store(0, std::memory_order_release);
    rec.wake.lock.unlock();
    if (finished) {
      if (output != nullptr) pageFreeBytes(output, kPtyOutputBufferBytes);
      if (input != nullptr) pageFreeBytes(input, kPtyInputBufferBytes);
    } else if (output != nullptr || input != nullptr) {
      // The running thread may still write into them.
      ++leakedPtyBuffers;
    }
  }
  if (s.holdsThread) {
    s.thread.detach();
    s.thread = Thread{};
    s.holdsThread = false;
  }
  if (s.fdsOpen) {
    closeFd(s.primaryFd);
    closeFd(s.secondaryFd);
    s.fdsOpen = false;
  }
  // The pipe ends are closed whatever fdsOpen says; closeFd skips those that are already -1.
  closeFd(s.pipeReadFd);
  closeFd(s.pipeWriteFd);
  s.state = 0;
  s.msg = nullptr;
  s.replayState = PtyReplayState::live;
  s.dropped = 0;
  s.parkedSequence = 0;
}

// Queues one recorded chunk as if a worker had produced it, so that processPtyResult delivers it.
// Every refusal returns before the slot's replay state changes.
Status EffectsCore::feedPtyOutput(uint64_t key, std::string_view bytes) noexcept {
  const size_t index = findPtySlot(ptySlots, key);
  if (index == kPtySlotCount) return fail(ErrorName::EffectNotFound);
  PtySlot& s = ptySlots[index];
  if (!s.replayFed) return fail(ErrorName::PtyLiveFeed);
  if (s.replayState == PtyReplayState::resolved) {
    Line<512> line;
    line.text("replay refused: pty record for key ").dec(key);
    line.text(
        " feeds output after the spawn's terminal already fed - a pty delivers nothing past its exit (one "
        "terminal per spawn)");
    line.text(kRefusalTail);
    line.toStderr();
    return fail(ErrorName::ReplayDamagedRecord);
  }
  if (bytes.size() > kPtyChunkBytes) return fail(ErrorName::PtyChunkTooLarge);
  // An empty chunk succeeds without being queued and without marking the slot as fed, so a start
  // failure may still follow it.
  if (bytes.empty()) return {};
  WorkerResult r;
  r.kind = WorkerResultKind::pty_output;
  r.slot = static_cast<uint16_t>(index);
  r.key = key;
  // The token ties the result to this spawn; if the slot is retired or reused before delivery,
  // processPtyResult drops the result.
  r.token = s.token;
  r.msg = s.msg;
  r.length = bytes.size();
  // A chunk too long for the inline payload gets a heap copy. Once queued, that copy belongs to
  // the result and is released through deliveredPty; if queuing fails it is freed here.
  if (bytes.size() > kInlinePayloadBytes) {
    r.heapLine = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (r.heapLine == nullptr) return fail(ErrorName::EffectQueueFull);
    std::memcpy(r.heapLine, bytes.data(), bytes.size());
    r.inlineLength = 0;
  } else {
    std::memcpy(r.payload, bytes.data(), bytes.size());
    r.inlineLength = static_cast<uint32_t>(bytes.size());
  }
  if (!enqueue(r)) {
    std::free(r.heapLine);
    return fail(ErrorName::EffectQueueFull);
  }
  // Done only after the chunk is queued: from here on the spawn counts as started, and feedPtyExit
  // refuses a start failure for it.
  if (s.replayState == PtyReplayState::parked) s.replayState = PtyReplayState::fed;
  wake();
  return {};
}

// Ends a replayed spawn in one of two ways. An ordinary end goes through the same result queue as
// the output, and the slot is retired when it is delivered. A rejected or failed start is staged
// as a pending terminal instead.
Status EffectsCore::feedPtyExit(uint64_t key, int32_t exitCode, uint32_t signal, PtyEndKind end,
                                uint32_t dropped) noexcept {
  const size_t index = findPtySlot(ptySlots, key);
  if (index == kPtySlotCount) return fail(ErrorName::EffectNotFound);
  PtySlot& s = ptySlots[index];
  if (!s.replayFed) return fail(ErrorName::PtyLiveFeed);
  if (end == PtyEndKind::signaled && signal == 0) {
    Line<512> line;
    line.text("replay refused: pty record for key ").dec(key);
    line.text(
        " feeds a .signaled exit with signal 0 - a signaled end names its fatal signal (the live transport "
        "never reports zero)");
    line.text(kRefusalTail);
    line.toStderr();
    return fail(ErrorName::ReplayDamagedRecord);
  }
  if (end == PtyEndKind::signaled && signal > 127) {
    Line<512> line;
    line.text("replay refused: pty record for key ").dec(key);
    line.text(" feeds a .signaled exit with signal ").dec(signal);
    line.text(" - waitpid can only report signals 1..127");
    line.text(kRefusalTail);
    line.toStderr();
    return fail(ErrorName::ReplayDamagedRecord);
  }
  if (end == PtyEndKind::exited && (exitCode < -1 || exitCode > 255)) {
    Line<512> line;
    line.text("replay refused: pty record for key ").dec(key);
    line.text(" feeds an .exited end with code ").dec(exitCode);
    line.text(" - waitpid can only report exit codes 0..255 (or the -1 externally-reaped sentinel)");
    line.text(kRefusalTail);
    line.toStderr();
    return fail(ErrorName::ReplayDamagedRecord);
  }
  if (s.replayState == PtyReplayState::resolved) {
    Line<512> line;
    line.text("replay refused: pty record for key ").dec(key);
    line.text(" feeds a second terminal - a pty delivers exactly one exit per spawn");
    line.text(kRefusalTail);
    line.toStderr();
    return fail(ErrorName::ReplayDamagedRecord);
  }
  const bool startFailure = end == PtyEndKind::rejected || end == PtyEndKind::spawn_failed;
  if (!startFailure) {
    WorkerResult r;
    r.kind = WorkerResultKind::pty_exit;
    r.slot = static_cast<uint16_t>(index);
    r.key = key;
    r.token = s.token;
    r.msg = s.msg;
    r.exitCode = exitCode;
    // The signal number rides in droppedTotal, while the count of dropped output is in dropped;
    // processPtyResult unpacks them the same way, so both places must change together.
    r.droppedTotal = signal;
    r.reason = static_cast<uint8_t>(end);
    r.dropped = dropped;
    r.inlineLength = 0;
    if (!enqueue(r)) return fail(ErrorName::EffectQueueFull);
    // Set only once the end is queued, so after a full queue the same end can be fed again. The
    // slot keeps its key until delivery.
    s.replayState = PtyReplayState::resolved;
    wake();
    return {};
  }
  if (s.replayState == PtyReplayState::fed) {
    Line<512> line;
    line.text("replay refused: pty record for key ").dec(key);
    line.text(" feeds a start-failure terminal into a spawn the stream already proved started");
    line.text(kRefusalTail);
    line.toStderr();
    return fail(ErrorName::ReplayDamagedRecord);
  }
  // The spawn never started in the recording: its failure takes the spawn's own turn when it was parked.
  const bool parked = s.replayState == PtyReplayState::parked;
  s.replayState = PtyReplayState::resolved;
  PtyTerminal t;
  // A parked slot reserved its sequence number earlier. If it holds 12 and later effects took 13
  // and 14, the failure is staged as 12, not 15.
  t.sequence = parked ? s.parkedSequence : takeSequence();
  t.key = key;
  // The exitCode argument is ignored on this path, as no process ran.
  t.exitCode = -1;
  t.dropped = dropped;
  t.hasEnd = true;
  t.endKind = end;
  t.msg = s.msg;
  t.slotIndex = index;
  t.retiresSlot = true;
  t.slotToken = s.token;
  stagePendingPty(t);
  return {};
}

// Turns a queued result into a delivery and returns true only when `out` was filled. Short output
// is a view into r.payload, so `r` must outlive the use of `out`.
bool EffectsCore::processPtyResult(Delivery& out, const WorkerResult& r) noexcept {
  PtyEvent e;
  e.key = r.key;
  if (r.kind == WorkerResultKind::pty_output) {
    // The heap copy stays valid until the next long chunk is delivered.
    std::free(deliveredPty);
    // Ownership moves here even if the result proves stale below, so its heap copy is still freed
    // later. An inline result stores null.
    deliveredPty = r.heapLine;
    e.data = r.heapLine != nullptr ? std::string_view(reinterpret_cast<const char*>(r.heapLine), r.length)
                                   : std::string_view(reinterpret_cast<const char*>(r.payload), r.inlineLength);
  } else {
    e.hasEnd = true;
    e.exitCode = r.exitCode;
    e.signal = r.droppedTotal;
    e.endKind = static_cast<PtyEndKind>(r.reason);
    e.dropped = r.dropped;
  }
  // Only a result of the slot's current spawn is delivered; an end retires the slot.
  const bool current = r.slot < kPtySlotCount && ptySlots[r.slot].state != 0 && ptySlots[r.slot].token == r.token;
  // If slot 2 was retired with token 7 and now runs token 9, a late result carrying 7 stops here,
  // neither journaled nor delivered.
  if (!current) return false;
  ErasedCtor msg = r.msg;
  if (e.hasEnd) {
    // Must precede retirement, which zeroes the slot's count: 3 in the result and 4 in the slot
    // are reported as 7.
    e.dropped = saturatingAdd32(e.dropped, ptySlots[r.slot].dropped);
    retirePtySlot(r.slot);
  }
  // Journaled before the null check, so a result without a message constructor is still recorded.
  journal(ptyRecord(e));
  if (msg == nullptr) return false;
  out.kind = EffectResultKind::pty;
  out.msg = msg;
  out.pty = e;
  return true;
}

// Retires the slots in use, then waits for their wake calls, and returns how many handles still
// had one running at the time limit. The limit applies per slot, so the waits can add up.
uint32_t EffectsCore::teardownPtys() noexcept {
  uint32_t abandoned = 0;
  for (size_t i = 0; i < kPtySlotCount; ++i) {
    PtySlot& s = ptySlots[i];
    if (s.state != 0) {
      // The stop flag is raised before retirement detaches the thread; a replayed slot is left
      // out.
      if (s.io != nullptr && !s.replayFed) {
        s.io->lock.lock();
        s.io->stopping = true;
        s.io->lock.unlock();
      }
      retirePtySlot(i);
    }
    // Stands outside the state test because a slot retired earlier keeps its io record, and a wake
    // call may still be running through it.
    if (s.io != nullptr && !quiesceChannelWake(s.io->wake, limits.wakeHookMs)) {
      // Counted like a channel's, without a notice of its own.
      abandonedWakeHooks = abandonedWakeHooks == UINT32_MAX ? UINT32_MAX : abandonedWakeHooks + 1;
      ++abandoned;
      const PlatformServices* table = services.load(std::memory_order_acquire);
      if (table != nullptr && table->noteChannelWakeAbandoned != nullptr)
        (void)table->noteChannelWakeAbandoned(table->context);
    }
  }
  // Views of the last long chunk handed out by processPtyResult end here.
  std::free(deliveredPty);
  deliveredPty = nullptr;
  return abandoned;
}

}  // namespace vorlin::runtime::effects
