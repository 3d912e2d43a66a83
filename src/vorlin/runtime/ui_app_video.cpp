#include "vorlin/runtime/ui_app_video.hpp"

#include "vorlin/runtime/effects_video.hpp"

namespace vorlin::runtime::ui_app {

std::optional<effects::VideoEvent> videoEventOf(const platform::types::VideoPayload& payload) noexcept {
  using platform::types::MediaEventKind;
  effects::VideoEvent e;
  switch (payload.mediaKind) {
    case MediaEventKind::loaded:
      e.kind = effects::VideoEventKind::loaded;
      break;
    case MediaEventKind::position:
      e.kind = effects::VideoEventKind::position;
      break;
    case MediaEventKind::completed:
      e.kind = effects::VideoEventKind::completed;
      break;
    case MediaEventKind::failed:
      e.kind = effects::VideoEventKind::failed;
      break;
    default:
      return std::nullopt;
  }
  e.positionMs = payload.positionMs;
  e.durationMs = payload.durationMs;
  e.width = payload.width;
  e.height = payload.height;
  e.playing = payload.playing;
  e.buffering = payload.buffering;
  return effects::clampVideoEvent(e);
}

}  // namespace vorlin::runtime::ui_app
