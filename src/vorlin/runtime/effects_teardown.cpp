// Cancellation by key and teardown. Teardown never hangs on a child or a
// thread that refuses to end: after a bounded wait it abandons the worker and
// leaks what that worker can still touch, with a notice on standard error.
#include <cstdlib>

#include "vorlin/effects/internal.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::runtime::effects {

namespace {

bool runsLive(const WorkerSlot& s) noexcept { return s.stateNow() == SlotState::running && !s.replay; }

void printFileNotice(const WorkerSlot& s, uint64_t limitMs) noexcept {
  Line<kMaxPathBytes + 256> line;
  line.text("effects teardown: a file ").text(s.write ? "write" : "read").text(" against '");
  line.text(std::string_view(s.path, s.pathLength)).text("' is still blocked in I/O after ").dec(limitMs);
  line.text("ms; abandoning its worker thread and leaking its buffers so teardown can return safely").toStderr();
}

void printSpawnNotice(const WorkerSlot& s, uint64_t limitMs) noexcept {
  Line<kMaxArgBytes + 320> line;
  line.text("effects teardown: spawned command '").text(s.firstArg()).text("' still holds its worker after ");
  line.dec(limitMs).text(
      "ms (an escaped descendant is keeping its pipe open past the group kill); abandoning the worker thread and "
      "leaking its context so teardown can return safely");
  line.toStderr();
}

}  // namespace

void EffectsCore::cancel(uint64_t key) noexcept {
  if (const auto idx = findActiveSlot(key)) {
    WorkerSlot& s = slots[*idx];
    s.cancelMark = s.generation;
    s.cancelRequested = true;
    if (s.replay) return;  // the journal supplies the recorded outcome
    if (s.kind == WorkerKind::spawn && s.spawnCtx != nullptr) {
      s.spawnCtx->cancelRequested.store(true, std::memory_order_release);
      killPublishedChildCtx(*s.spawnCtx);
    }
    // A file effect's I/O runs to completion; its result is delivered as cancelled.
    return;
  }
  // A finished effect whose result has not been delivered yet is delivered as cancelled.
  WorkerSlot* newest = nullptr;
  for (auto& s : slots) {
    if (s.stateNow() == SlotState::running || s.generation == 0 || s.key != key) continue;
    if (newest == nullptr || s.generation > newest->generation) newest = &s;
  }
  if (newest != nullptr) newest->cancelMark = newest->generation;
}

void EffectsCore::deinit() noexcept {
  stopping.store(true, std::memory_order_release);
  const PlatformServices* s = services.load(std::memory_order_acquire);

  for (size_t i = 0; i < kTimerSlotCount; ++i) {
    if (timers[i].active && !timers[i].replay && s != nullptr && s->cancelTimer != nullptr)
      (void)s->cancelTimer(s->context, kEffectTimerIdBase + i);
    timers[i] = TimerSlot{};
  }

  teardownVideo();

  // Channels: no wake call may still run into the services once teardown returns.
  const uint32_t abandonedWakesNow = teardownPtys() + teardownChannels();

  // Spawned commands: kill every group at once; their workers then see end of output.
  for (auto& slot : slots) {
    if (!runsLive(slot) || slot.kind != WorkerKind::spawn) continue;
    slot.cancelRequested = true;
    if (slot.spawnCtx != nullptr) {
      slot.spawnCtx->cancelRequested.store(true, std::memory_order_release);
      killPublishedChildCtx(*slot.spawnCtx);
    }
  }

  if (io != nullptr) {
    // One shared wait for all workers, measured on the real monotonic clock
    // (not the handle's replaceable one) so the limits hold whatever a test
    // or a replay installed.
    const uint64_t start = clock::monotonicNanoseconds();
    bool fileCancelSent = false;
    bool spawnCancelSent = false;
    for (;;) {
      bool files = false, spawns = false, others = false;
      for (const auto& slot : slots) {
        if (!runsLive(slot)) continue;
        if (slot.kind == WorkerKind::file) {
          files = true;
        } else if (slot.kind == WorkerKind::spawn) {
          spawns = true;
        } else {
          others = true;
        }
      }
      const uint64_t now = clock::monotonicNanoseconds();
      const uint64_t elapsedMs = now > start ? (now - start) / 1000000u : 0;
      if (!others && (!files || elapsedMs >= limits.fileMs) && (!spawns || elapsedMs >= limits.spawnMs)) break;
      if (limits.escalate && files && !fileCancelSent && elapsedMs >= limits.fileMs / 2) {
        fileCancelSent = true;
        for (auto& slot : slots) {
          if (runsLive(slot) && slot.kind == WorkerKind::file && slot.fileCtx != nullptr)
            slot.fileCtx->cancelRequested.store(true, std::memory_order_release);
        }
      }
      if (limits.escalate && spawns && !spawnCancelSent && elapsedMs >= limits.spawnMs / 2) {
        spawnCancelSent = true;
        for (auto& slot : slots) {
          if (runsLive(slot) && slot.kind == WorkerKind::spawn && slot.spawnCtx != nullptr)
            cancelSpawnTask(*slot.spawnCtx);
        }
      }
      emptyWorkerRing();  // workers waiting for room can post and end
      if (!sleepOneMs()) break;
    }

    uint32_t abandonedNow = 0;
    for (auto& slot : slots) {
      if (!runsLive(slot) || slot.kind != WorkerKind::file || slot.fileCtx == nullptr) continue;
      FileContext* c = slot.fileCtx;
      c->lock.lock();
      if (c->published) {
        c->lock.unlock();
        continue;
      }
      c->abandoned = true;
      c->lock.unlock();
      printFileNotice(slot, limits.fileMs);
      slot.thread.detach();
      slot.fileCtx = nullptr;  // leaked: its worker may still write into it
      slot.generation = 0;
      releaseFetchSlot(slot);
      abandonedFiles = saturatingAdd(abandonedFiles, 1);
      ++abandonedNow;
    }
    for (auto& slot : slots) {
      if (!runsLive(slot) || slot.kind != WorkerKind::spawn || slot.spawnCtx == nullptr) continue;
      SpawnContext* c = slot.spawnCtx;
      c->handOverLock.lock();
      if (c->published) {
        c->handOverLock.unlock();
        continue;
      }
      c->abandoned = true;
      c->handOverLock.unlock();
      printSpawnNotice(slot, limits.spawnMs);
      slot.thread.detach();
      slot.spawnCtx = nullptr;  // leaked: its worker may still read into it
      slot.generation = 0;
      releaseSpawnSlot(slot);
      abandonedSpawns = saturatingAdd(abandonedSpawns, 1);
      ++abandonedNow;
    }

    for (auto& slot : slots) joinWorker(slot);
    // An abandoned worker may still reach the thread services: they stay allocated then.
    if (abandonedNow == 0) pageDelete(io);
    io = nullptr;
  }

  emptyWorkerRing();
  for (auto& slot : slots) {
    joinWorker(slot);
    freeSlotBuffers(slot);
    slot.resultPending = false;
    slot.cancelRequested = false;
    slot.cancelMark = 0;
    slot.generation = 0;
    slot.key = 0;
    slot.msg = nullptr;
    slot.lineMsg = nullptr;
    slot.replay = false;
    slot.argc = 0;
    slot.pathLength = 0;
    slot.state.store(static_cast<uint8_t>(SlotState::free), std::memory_order_release);
  }
  std::free(deliveredLine);
  deliveredLine = nullptr;
  std::free(deliveredOutput);
  deliveredOutput = nullptr;
  std::free(deliveredData);
  deliveredData = nullptr;
  pending.clear();
  imageQueue.reset();
  channelQueue.reset();
  videoQueue.reset();
  videoRecord.parked.reset();
  ptyQueue.reset();
  clockRing.clear();
  resetReplay();

  // A wake call abandoned by this or an earlier teardown may still read the
  // snapshot: it then stays allocated for the rest of the process.
  releaseWakeSnapshot(abandonedWakesNow != 0 || abandonedWakeHooks != 0);
  services.store(nullptr, std::memory_order_release);
  environment = {};
  environmentBound = false;
  recorder = RecorderBinding{};
}

}  // namespace vorlin::runtime::effects
