#pragma once
// App channels: small byte messages posted from threads other than the main
// thread (the native glue's event-tap and audio threads) and delivered, in
// posting order, as the application's messages during a drain.
//
// A producer thread touches only a channel header (under its lock), the ring
// the header points to (under the same lock), the two atomic counters of the
// effects reached through the header, and the header's wake handle. The
// header lock and the wake handle's lock are never held together, and the
// wake call itself runs with no lock held; its in-flight count lets teardown
// wait for it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/effects/types.hpp"
#include "vorlin/platform/types.hpp"

namespace vorlin::runtime::effects {

using platform::types::PlatformServices;

inline constexpr size_t kChannelSlotCount = 8;
inline constexpr uint32_t kChannelCapacity = 32;
inline constexpr size_t kChannelMessageBytes = 4096;

// A one-byte spin lock: taken with a compare-exchange (a processor pause
// between attempts), released with a store.
struct SpinLock {
  std::atomic<uint8_t> byte{0};
  void lock() noexcept;
  void unlock() noexcept { byte.store(0, std::memory_order_release); }
};

// The producer side's way to wake the host. It reaches the services only
// through the snapshot cell (the effects' published, process-lived copy of the
// services table), so a producer never calls into a table the runtime may
// tear down.
struct ChannelHandle {
  uint64_t token = 0;                                                  // under lock
  const std::atomic<const PlatformServices*>* snapshotCell = nullptr;  // under lock; null when detached
  std::atomic<uint32_t> inFlight{0};                                   // wake calls running through this handle
  SpinLock lock;
  std::atomic<uint8_t> wakePending{0};  // 1 from a requested wake until the drain found the ring empty
};

// Page-allocated per open, zeroed at open, released when the slot is retired.
// Message i lies at position (head + i) mod 32.
struct ChannelRing {
  uint32_t head = 0;
  uint64_t count = 0;
  uint64_t sequence[kChannelCapacity];
  uint32_t length[kChannelCapacity];
  uint8_t payload[kChannelCapacity][kChannelMessageBytes];
};

// One per channel slot, shared with producer threads. Allocated the first
// time its slot is opened and never freed: a producer may keep a reference
// and post after the channel, or the whole effects handle, is gone; the post
// then finds the header closed.
struct ChannelHeader {
  // Every field up to `open` except the wake handle is guarded by `lock`.
  uint64_t token = 0;
  ChannelRing* ring = nullptr;
  std::atomic<uint64_t>* messageCounter = nullptr;
  std::atomic<uint64_t>* itemCounter = nullptr;
  uint8_t attached = 0;
  ChannelHandle wake;
  uint32_t capacity = kChannelCapacity;
  uint32_t droppedSinceDelivery = 0;  // saturating
  uint32_t droppedTotal = 0;          // saturating
  SpinLock lock;
  uint8_t open = 0;  // 1 while posts are accepted
};

// What an open hands back: any thread may post through it.
struct ChannelProducer {
  ChannelHeader* header = nullptr;
  uint64_t token = 0;
};

enum class ChannelSlotState : uint8_t { free = 0, open = 1, closed = 2 };
enum class ChannelReplayState : uint8_t { live = 0, parked = 1, fed = 2, resolved = 3 };

// The main thread's record of one channel.
struct ChannelSlot {
  uint64_t key = 0;
  uint64_t token = 0;
  ErasedCtor msg = nullptr;  // null: deliver nothing
  ChannelHeader* header = nullptr;
  uint64_t closeSequence = 0;   // channel-message sequence of a pending closed terminal
  uint64_t parkedSequence = 0;  // global sequence reserved for the terminal under replay
  ChannelSlotState state = ChannelSlotState::free;
  bool terminalPending = false;
  ChannelReplayState replayState = ChannelReplayState::live;
};

// Where the effects take the pages of channel rings, headers and the services
// snapshot. Null functions mean the process page allocator; a test installs
// its own to make an allocation fail.
struct ChannelPageSource {
  void* context = nullptr;
  void* (*alloc)(void* context, size_t bytes) noexcept = nullptr;  // zero-filled, or null
  void (*release)(void* context, void* pages, size_t bytes) noexcept = nullptr;
};

// Posts `bytes` through `producer` (null: nothing happens). True when the
// message was accepted; a message over 4096 bytes or one meeting a full ring
// is refused and counted; a stale or closed reference is ignored uncounted.
bool postChannel(const ChannelProducer* producer, std::string_view bytes) noexcept;

// Wakes the host through the handle's snapshot unless a wake is already
// pending; any thread.
void requestHostWake(ChannelHandle& handle, uint64_t token) noexcept;

// Disarms the handle, then waits up to `timeoutMs` for the wake calls still
// running through it. True when none runs.
[[nodiscard]] bool quiesceChannelWake(ChannelHandle& handle, uint64_t timeoutMs) noexcept;

}  // namespace vorlin::runtime::effects
