#pragma once
// What the effect files share and nothing outside them sees: the per-run
// contexts of spawned commands and file effects and the thread services.
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vorlin/effects/core.hpp"

namespace vorlin::runtime::effects {

// Created once, on the first spawn or file effect, and kept until teardown;
// left allocated when teardown abandoned a worker that may still reach it.
struct ThreadServices {
  debug::root::EnvMap environment{};
};

// One run of a spawned command, from the page allocator, owned by its slot
// until the slot is reaped (or leaked when teardown abandons it).
struct SpawnContext {
  uint64_t key = 0;
  ErasedCtor lineMsg = nullptr;
  bool collect = false;
  uint64_t maxOutputBytes = 0;

  uint8_t argc = 0;
  char* argv[kMaxArgs + 1]{};  // NUL-terminated copies in argStore
  char argStore[kMaxArgBytes + kMaxArgs]{};
  char** envp = nullptr;  // heap, NULL-terminated pointer copy
  size_t envCount = 0;

  int32_t exitCode = -1;
  ExitReason reason = ExitReason::spawn_failed;

  // Line mode: the line being assembled.
  uint8_t* lineBuf = nullptr;  // lineInline, or lineHeap when max_output_bytes exceeds it
  size_t lineCap = 0;
  uint8_t* lineHeap = nullptr;  // page-allocated
  size_t lineHeapBytes = 0;
  uint8_t lineInline[kInlinePayloadBytes]{};

  // Collect mode.
  uint8_t* collectBuf = nullptr;  // page-allocated, kCollectBytes
  size_t collectUsed = 0;
  bool collectTruncated = false;
  uint8_t stderrRing[kStderrTailBytes]{};
  uint64_t stderrTotal = 0;

  uint32_t droppedTotal = 0;
  uint32_t droppedSinceLine = 0;

  // Under processLock: the child's id, its publication and its reaping.
  SpinLock processLock;
  pid_t pid = 0;
  bool pidPublished = false;
  bool reaped = false;

  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> teardownCancel{false};
  std::atomic<bool> done{false};

  // Under handOverLock (also held while a line is posted): exactly one of
  // "the worker published" and "teardown abandoned" wins.
  SpinLock handOverLock;
  bool published = false;
  bool abandoned = false;

  // Readable when teardown cancels the task: ends its blocking reads and waits.
  int cancelFd = -1;

  size_t stdinLength = 0;
  uint8_t stdinBytes[kMaxStdinBytes];

  [[nodiscard]] std::string_view lineView(size_t n) const noexcept {
    return {reinterpret_cast<const char*>(lineBuf), n};
  }
};

// One file effect, from the page allocator.
struct FileContext {
  uint8_t* buffer = nullptr;  // page-allocated, `capacity` bytes
  size_t capacity = 0;
  size_t dataLength = 0;  // bytes to write
  size_t resultSize = 0;
  SpinLock lock;
  bool abandoned = false;
  bool published = false;
  std::atomic<bool> cancelRequested{false};
  std::atomic<bool> done{false};
  bool write = false;
  FileReason reason = FileReason::io_failed;
  uint16_t pathLength = 0;
  char path[kMaxPathBytes + 1]{};
};

// Sends SIGKILL to the child's process group (or the child) when its id is
// published and it has not been reaped.
void killPublishedChildCtx(SpawnContext& ctx) noexcept;
// Makes the context's blocking reads and waits end with Canceled.
void cancelSpawnTask(SpawnContext& ctx) noexcept;
void destroySpawnContext(SpawnContext* ctx) noexcept;
void destroyFileContext(FileContext* ctx) noexcept;

// Worker threads never die of SIGPIPE: a write to a child that went away
// answers EPIPE instead.
void blockSigpipeOnThisThread() noexcept;

// Sleeps about one millisecond; false when the sleep failed.
bool sleepOneMs() noexcept;

inline uint32_t saturatingAdd(uint32_t a, uint64_t b) noexcept {
  const uint64_t s = static_cast<uint64_t>(a) + b;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

}  // namespace vorlin::runtime::effects
