#pragma once
// The replay's side of journaled effect results: each effect-result record
// is checked against what the recorder can write, skipped when the replayed
// updates produce it again on their own ("regenerated"), given its blob
// bytes back, and handed to the application's replay entry point, which
// makes the waiting effect deliver it ("fed"). Refusals print one line that
// says why and end the replay with their error.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/effects/result.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::session_replay {

// The application's replay entry point, in the shape of App.replay_fn.
using ReplayFn = Status (*)(void* context, Runtime* runtime, const ReplayItem* item);

struct ReplayEntry {
  void* context = nullptr;
  Runtime* runtime = nullptr;
  ReplayFn fn = nullptr;  // null: the application registered no replay hook
};

// Reads one blob by its hash into the buffer (DirBlobStore::readErased).
using BlobRead = Result<std::span<uint8_t>> (*)(void* context, const uint8_t* hash, uint8_t* buffer,
                                                size_t capacity) noexcept;

struct BlobReader {
  void* context = nullptr;
  BlobRead read = nullptr;
  bool bound = false;
};

// Dispatches one wake platform event through the event flow, so that the
// application drains its effect results and makes room for more.
struct WakeDispatch {
  void* context = nullptr;
  Status (*dispatch)(void* context) noexcept = nullptr;
};

// The blob bytes of one record cannot exceed the blob store's limit.
inline constexpr uint64_t kMaxReplayBlobBytes = 0x140000;

// The result kind as the divergence lines name it ("line", "video_load", ...).
[[nodiscard]] std::string_view effectKindName(effects::EffectResultKind kind) noexcept;

// True for the results that the replayed updates produce again themselves:
// rejections of every kind, refused timers (every timer result), audio
// rejections; they are counted, never fed.
[[nodiscard]] bool regenerates(const EffectResult& record) noexcept;

// Checks a record against what the recorder writes for its kind. A record
// no recorder writes prints "replay refused after event <n>: ..." and is
// ReplayDamagedRecord.
[[nodiscard]] Status validateEffectRecord(const EffectResult& record, uint64_t eventsDispatched) noexcept;

// One replay's feeding of effect results, with the counts its summary
// prints. The driver calls begin before it dispatches the first event, feed
// for every effect-result record, and finish after the end record.
struct EffectFeeder {
  ReplayEntry entry{};
  BlobReader blobs{};
  WakeDispatch wake{};
  uint64_t fed = 0;          // handed to the replay entry point and taken
  uint64_t regenerated = 0;  // not fed: the replayed updates produce them again
  bool begun = false;

  // Hands the entry point its begin item once (its answer is ignored).
  void begin() noexcept;
  // One effect-result record, read after `eventsDispatched` platform
  // events. Errors: ReplayDamagedRecord, ReplayMissingBlob,
  // ReplayUnsupportedApp, ReplayEffectDivergence, EffectQueueFull (refused
  // twice around a wake), or whatever the entry point or the wake dispatch
  // answered otherwise.
  [[nodiscard]] Status feed(const EffectResult& record, uint64_t eventsDispatched) noexcept;
  // Hands the entry point its finish item: ReplayEffectDivergence, after its
  // line, when the application's final check failed.
  [[nodiscard]] Status finish() noexcept;
};

}  // namespace vorlin::runtime::session_replay
