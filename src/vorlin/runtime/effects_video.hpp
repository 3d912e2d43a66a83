#pragma once
// The application's one video and the image terminals: the load request, the
// video state the platform's events keep current, the identities of loads
// replaced under replay, and the media-surface callbacks through which a load
// gets the producer binding its frames are pushed through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/effects/staging.hpp"
#include "vorlin/effects/types.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime::effects {

using platform::types::MediaSurfaceBinding;

inline constexpr size_t kVideoSourceBytes = 1024;
inline constexpr size_t kParkedVideoInlineEntries = 32;
// Position, duration and size beyond this cannot travel through every
// delivery tier exactly.
inline constexpr uint64_t kVideoValueLimit = (uint64_t{1} << 53) - 1;

inline constexpr std::string_view kVideoStagingOutOfMemory =
    "effects: out of memory staging a video event - each staged terminal is one loadVideo call's only answer and "
    "must never be dropped";
inline constexpr std::string_view kImageStagingOutOfMemory =
    "effects: out of memory staging an image terminal - each staged entry is one loadImage call's only terminal "
    "and must never be dropped";
inline constexpr std::string_view kParkedVideoOutOfMemory =
    "effects: out of memory parking a replayed video load's identity - a journaled delivery routed by it would be "
    "stranded";

struct VideoLoadRequest {
  uint64_t key = 0;
  int64_t surfaceId = 0;     // must be positive
  std::string_view path{};   // an asset path of the app, 0..1024 bytes
  std::string_view url{};    // an http(s) URL, 0..1024 bytes
  ErasedCtor msg = nullptr;  // called with a VideoEvent
  bool autoplay = false;
  bool loop = false;
  bool muted = false;
};

// How a load reaches the runtime's media surfaces. Without `acquire` no load
// can be made live.
struct MediaSurfaceCallbacks {
  void* context = nullptr;
  Result<MediaSurfaceBinding> (*acquire)(void* context, int64_t surfaceId) = nullptr;
  void (*release)(void* context, const MediaSurfaceBinding& binding) = nullptr;
};

// The identity of a load replaced while replaying: a journaled event that
// follows still reaches its constructor through it.
struct ParkedVideo {
  uint64_t key = 0;
  uint64_t loadToken = 0;
  ErasedCtor msg = nullptr;
  uint64_t generation = 0;  // the dispatch generation it was parked in
};

// The current load. Cleared (all but the volume) when it ends.
struct VideoState {
  uint64_t key = 0;
  uint64_t loadToken = 0;
  int64_t surfaceId = 0;
  ErasedCtor msg = nullptr;
  uint64_t positionMs = 0;
  uint64_t durationMs = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  MediaSurfaceBinding binding{};
  bool hasBinding = false;
  uint16_t pathLength = 0;
  uint16_t urlLength = 0;
  char path[kVideoSourceBytes]{};
  char url[kVideoSourceBytes]{};
  bool active = false;
  bool replayed = false;  // loaded while replaying: no platform call is made for it
  bool playing = false;
  bool completed = false;
  bool fromUrl = false;
  bool buffering = false;
  bool loop = false;
  bool muted = false;

  [[nodiscard]] std::string_view pathView() const noexcept { return {path, pathLength}; }
  [[nodiscard]] std::string_view urlView() const noexcept { return {url, urlLength}; }
};

// Everything the effects handle keeps for its video.
struct VideoRecord {
  VideoState state{};
  float volume = 1.0f;      // set by the application runtime, kept across loads
  uint64_t loadTokens = 0;  // incremented for every load that is not rejected
  MediaSurfaceCallbacks media{};
  StagingQueue<ParkedVideo, kParkedVideoInlineEntries> parked;
};

// Clamps the values of a platform video event to what travels exactly.
[[nodiscard]] VideoEvent clampVideoEvent(VideoEvent event) noexcept;

}  // namespace vorlin::runtime::effects
