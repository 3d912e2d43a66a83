#pragma once
// The application runtime's side of the platform's video: turning a video
// runtime event into the effects' video event and routing it to the current
// load's message; the video the views declare (one plays at a time: the main
// view's, else a window's), its play/pause control, and the media state the
// runtime mirrors for its readers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/app/effects.hpp"
#include "vorlin/app/support.hpp"
#include "vorlin/effects/handle.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/runtime/events.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

// The media surface every declared video plays into; the views' video
// element shows this surface.
inline constexpr int64_t kDeclaredVideoSurfaceId = 411670004723551;
inline constexpr uint64_t kDeclaredVideoKeySeed = 1986618469;
inline constexpr size_t kSlotVideoRecords = 4;

// True when the bytes begin with "http://" or "https://", letters compared
// ASCII case-insensitively.
[[nodiscard]] bool videoSrcIsUrl(std::string_view bytes) noexcept;
// The load key of a declared source: its wyhash under the declared-video
// seed with bit 0 set, so never 0.
[[nodiscard]] uint64_t declaredVideoKey(std::string_view source) noexcept;

// A window's declared video, by window key.
struct SlotVideoRecord : VideoDeclarationCopy {
  uint64_t windowKey = 0;
};

// The load this loop started for a declaration, as it was asked for.
struct DeclaredVideo {
  bool active = false;
  FixedBytes<kVideoSourceBytes> source{};
  bool loop = false, muted = false;
  uint64_t generation = 0;  // the effects' load token of that load; 0: none
};

// Everything the loop keeps to reconcile the declarations with the effects.
struct VideoDeclarationState {
  SlotVideoRecord slots[kSlotVideoRecords]{};
  uint64_t ownerKey = 0;  // the window whose declaration is in charge; 0: none
  DeclaredVideo declared{};
  FixedBytes<kVideoSourceBytes> refusedSource{};  // empty: none
};

// Stores (with a declaration) or clears (without) a window's declaration.
// A source of 0 or over 1024 bytes is ignored; a fifth window's declaration
// is dropped.
void captureSlotVideoDeclaration(VideoDeclarationState& state, uint64_t windowKey,
                                 const VideoDeclarationCopy* declaration) noexcept;

// Chooses the declaration in charge (the main view's, else the owning
// window's while it declares one, else the first window's) and brings the
// effects' video in line: a new source loads, a changed loop or muted
// switch is sent at once, no declaration retires the video this loop
// started. The caller has bound the effects to the runtime.
void reconcileDeclaredVideo(VideoDeclarationState& state, const VideoDeclarationCopy& mainDeclaration,
                            effects::EffectsCore& fx, Runtime& runtime) noexcept;

// Play/pause of the video control: a playing video pauses, a completed one
// loads again with autoplay, a paused one plays. No platform call under
// replay; the state still changes.
void toggleVideoPlayback(VideoDeclarationState& state, effects::EffectsCore& fx) noexcept;

// Copies the effects' audio and video state, as they are, into the
// runtime's media mirror.
void publishAudioState(Runtime& runtime, const effects::EffectsCore& fx) noexcept;

// The effects' form of a platform video payload, its values clamped to at
// most 2^53 - 1. None for a kind that is no video event (spectrum frames
// belong to audio only).
[[nodiscard]] std::optional<effects::VideoEvent> videoEventOf(const platform::types::VideoPayload& payload) noexcept;

// True when `event` is a video runtime event; it is then handled here:
// applied to the effects' video and, when the current load has a
// constructor, dispatched at once (called as dispatch(msg, fx)). A video
// event that no load is waiting for, or of a kind video has not, changes
// nothing.
template <class Msg, class Dispatch>
bool handleRuntimeVideoEvent(effects::Effects<Msg>& fx, const RuntimeEvent& event, Dispatch&& dispatch) noexcept {
  if (event.kind != RuntimeEventKind::video) return false;
  if (const auto e = videoEventOf(event.video)) (void)handleVideoEvent(fx, *e, dispatch);
  return true;
}

}  // namespace vorlin::runtime::ui_app
