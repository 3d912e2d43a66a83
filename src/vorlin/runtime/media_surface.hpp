#pragma once
// Media surfaces: RGBA8 frames pushed by producers on any thread (the
// platform's video playback) into four process-wide slots, and adopted on the
// runtime thread into textures that canvases draw as images.
//
// A producer touches only its slot, under the slot's two one-byte spin locks:
// the frame lock guards the binding and frame fields, the wake lock the wake
// fields. The two are never held together. Everything but push and wake runs
// on the runtime thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::media_surface {

using platform::types::MediaSurfaceBinding;

inline constexpr size_t kMaxMediaSurfaceChannels = 4;
// One frame at most: a slot's buffer and each retained texture hold this many bytes.
inline constexpr uint64_t kMediaSurfaceFrameBytes = 8388608;
// Set in the image id of an adopted frame; canvas-registry images stay below it.
inline constexpr uint64_t kMediaImageIdBit = uint64_t{1} << 63;

// A test-and-set byte with a processor pause while it spins.
struct MediaSpinLock {
  std::atomic<uint8_t> byte{0};
  void lock() noexcept;
  void unlock() noexcept { byte.store(0, std::memory_order_release); }
};

// One slot seen from its producer.
struct MediaSurfaceProducer {
  // Under frameLock.
  uint64_t ownerTag = 0;
  int64_t surfaceId = 0;
  uint64_t generation = 0;         // +1 at every bind and release; after a bind, the binding's tag
  uint8_t* frameBuffer = nullptr;  // kMediaSurfaceFrameBytes, from the first bind for the process's life
  uint64_t frameWidth = 0, frameHeight = 0, frameLength = 0;
  uint64_t frameFingerprint = 0;
  uint64_t lastFingerprint = 0;  // of the last frame copied in; 0 = none
  // Under wakeLock.
  uint64_t wakeGeneration = 0;  // the binding tag the wake belongs to; 0 = none
  uint64_t wakeOwnerTag = 0;
  Status (*wakeCallback)(void* userData) = nullptr;
  void* wakeUserData = nullptr;
  MediaSpinLock wakeLock;
  bool wakeSent = false;  // a wake succeeded and the runtime has not adopted since
  MediaSpinLock frameLock;
  bool bound = false;
  bool fresh = false;  // a pushed frame waits for adoption

  // The push operation of a binding: copies one frame into `producer`'s slot
  // and asks for a wake. Any thread. 0 for success, else MediaSurfaceReleased
  // (no slot, unbound or stale tag), InvalidFrameDimensions or FrameTooLarge.
  static ErrorName sinkPushFrame(void* producer, uint64_t tag, uint64_t width, uint64_t height, const uint8_t* rgba,
                                 size_t length) noexcept;
  // Wakes the runtime that bound the slot under `tag`, at most once until it adopts. Any thread.
  static void requestWake(MediaSurfaceProducer* slot, uint64_t tag) noexcept;
};

// The process-wide slots, zero at load.
extern MediaSurfaceProducer media_surface_slots[kMaxMediaSurfaceChannels];
// Where runtimes take their media-surface tags; starts at 1.
extern std::atomic<uint64_t> media_surface_tag_counter;

// Any fixed value: fingerprints never leave the process.
inline constexpr uint64_t kFrameFingerprintSeed = 0x6d656469615f7375ull;

// wyhash of width and height (8 little-endian bytes each) and the pixels;
// never 0. Compared only within one process.
[[nodiscard]] uint64_t frameFingerprint(uint64_t width, uint64_t height, const uint8_t* rgba, size_t length) noexcept;

// The newest adopted frame of one surface, per runtime. fingerprint 0: empty.
struct RetainedMediaTexture {
  int64_t surfaceId = 0;
  uint64_t width = 0, height = 0, byteLength = 0;
  uint64_t fingerprint = 0;
};

// Where a runtime takes its texture buffers. Null functions mean the page
// allocator; a test installs its own to make an allocation fail.
struct MediaTextureAllocator {
  void* context = nullptr;
  void* (*alloc)(void* context, size_t bytes) noexcept = nullptr;  // null on failure
  void (*release)(void* context, void* bytes, size_t size) noexcept = nullptr;
};

// The runtime's side: its tag and its retained textures, each record position
// owning a buffer from its first adoption for the runtime's life.
struct RuntimeMediaState {
  RuntimeMediaState() noexcept = default;
  RuntimeMediaState(const RuntimeMediaState&) = delete;
  RuntimeMediaState& operator=(const RuntimeMediaState&) = delete;
  ~RuntimeMediaState();

  uint64_t tag = 0;  // 0 until the first bind
  FixedVector<RetainedMediaTexture, kMaxMediaSurfaceChannels> textures{};
  uint8_t* buffers[kMaxMediaSurfaceChannels] = {};
  MediaTextureAllocator allocator{};
};

// An adopted frame as the planner's image table sees it.
struct MediaImage {
  uint64_t imageId = 0;  // surface id | kMediaImageIdBit
  uint64_t width = 0, height = 0;
  std::span<const uint8_t> pixels{};
  uint64_t fingerprint = 0;
};

// Binds a free slot to `surfaceId` for this runtime. InvalidSurfaceId
// (id <= 0), MediaSurfaceInUse (this runtime has it bound),
// MediaSurfaceChannelsExhausted, OutOfMemory.
[[nodiscard]] Result<MediaSurfaceBinding> mediaSurfaceBindingAcquire(Runtime& runtime, int64_t surfaceId) noexcept;
// Frees the binding's slot when the binding is still current; a stale one changes nothing.
void mediaSurfaceBindingRelease(Runtime& runtime, const MediaSurfaceBinding& binding) noexcept;

// The same two as the effects' binding provider calls them: context = the runtime.
[[nodiscard]] Result<MediaSurfaceBinding> bindingProviderAcquire(void* runtime, int64_t surfaceId) noexcept;
void bindingProviderRelease(void* runtime, const MediaSurfaceBinding& binding) noexcept;

// Takes the newest pushed frame of every slot this runtime bound; runtime thread.
void adoptMediaSurfaceFrames(Runtime& runtime) noexcept;
// Empties the retained texture of `surfaceId`, if it holds a frame.
void purgeRetainedMediaSurfaceTexture(Runtime& runtime, int64_t surfaceId) noexcept;
// Cuts the wake path of every slot to the runtime of `tag`; the frames stay.
void disarmMediaSurfaceWakes(uint64_t tag) noexcept;
// The same for the runtime's own tag; called before the runtime goes away.
void disarmMediaSurfaceWakes(Runtime& runtime) noexcept;

// The retained frame shown under `imageId`, if it holds one.
[[nodiscard]] std::optional<MediaImage> findMediaImage(const Runtime& runtime, uint64_t imageId) noexcept;

}  // namespace vorlin::runtime::media_surface
