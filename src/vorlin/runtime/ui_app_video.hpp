#pragma once
// The application runtime's side of the platform's video: turning a video
// runtime event into the effects' video event and routing it to the current
// load's message.
#include <optional>

#include "vorlin/platform/types.hpp"
#include "vorlin/runtime/effects.hpp"
#include "vorlin/runtime/events.hpp"
#include "vorlin/runtime/ui_app_effects.hpp"

namespace vorlin::runtime::ui_app {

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
