#pragma once
// Pseudo-terminal slots: the result side the effects carry for them. Nothing
// in this handle starts a pseudo-terminal, so in a live run every slot stays
// free; under replay a slot is parked by the replayed start and fed from the
// journal. The slots, the staging queue and the counters belong to the main
// thread; an io thread, where one exists, shares only its io record (under the
// record's lock) and the record's wake handle.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "vorlin/effects/channel.hpp"
#include "vorlin/effects/types.hpp"
#include "vorlin/root/thread.hpp"

namespace vorlin::runtime::effects {

inline constexpr size_t kPtySlotCount = 4;
inline constexpr size_t kPtyOutputBufferBytes = 262160;
inline constexpr size_t kPtyInputBufferBytes = 66560;
// The largest output chunk one journaled record may carry.
inline constexpr size_t kPtyChunkBytes = 65536;

enum class PtyReplayState : uint8_t { live = 0, parked = 1, fed = 2, resolved = 3 };

// Shared between a slot and its io thread.
struct PtyIo {
  ChannelHandle wake;               // how the io thread wakes the host
  uint8_t* outputBuffer = nullptr;  // page-allocated, kPtyOutputBufferBytes; under lock
  size_t outputLength = 0;          // under lock
  uint8_t* inputBuffer = nullptr;   // page-allocated, kPtyInputBufferBytes; under lock
  size_t inputLength = 0;           // under lock
  SpinLock lock;
  bool threadFinished = false;  // under lock
  bool stopping = false;        // under lock; set at teardown
  bool attached = false;        // under lock
};

struct PtySlot {
  uint64_t key = 0;
  uint64_t token = 0;
  ErasedCtor msg = nullptr;
  PtyIo* io = nullptr;
  Thread thread;
  bool holdsThread = false;
  uint64_t parkedSequence = 0;  // global sequence reserved for the start terminal under replay
  int32_t primaryFd = -1;
  int32_t secondaryFd = -1;
  bool fdsOpen = false;
  int32_t pipeReadFd = -1;
  int32_t pipeWriteFd = -1;
  uint32_t dropped = 0;  // output bytes not kept; added to the terminal on delivery
  uint8_t state = 0;     // 0 free
  bool replayFed = false;
  PtyReplayState replayState = PtyReplayState::live;
};

}  // namespace vorlin::runtime::effects
