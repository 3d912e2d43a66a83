/*
 * Keeps the effects' single video in line with the one the views declare, and mirrors its state
 * for the runtime's readers. Window declarations are captured into a small table; a reconcile pass
 * then picks one source, with the main view first, and loads it, adjusts its switches or retires
 * it. The source's key and the load token the effects hand out tie the running video to the
 * declaration, so retiring and switching leave a load started elsewhere untouched. Under replay
 * the direct platform calls here are skipped while the state still changes.
 */
#include "vorlin/app/video.hpp"

#include <cstring>

#include "vorlin/effects/core.hpp"
#include "vorlin/effects/video.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/core.hpp"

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
    // A kind outside the four above gives no event, so the caller still counts the runtime event
    // as handled but changes nothing.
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

// ---------------------------------------------------------------------------
// Declared video

namespace vorlin::runtime::ui_app {

namespace {

bool asciiPrefixIEquals(std::string_view bytes, std::string_view lowerPrefix) noexcept {
  if (bytes.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

// Either flag is enough to hold back the platform: the effects run in replay mode, or the current
// video state was itself replayed.
bool platformCallsAllowed(const effects::EffectsCore& fx) noexcept {
  return !fx.replayMode && !fx.videoRecord.state.replayed;
}

// The acquire load makes the table's contents visible along with a pointer stored with release
// order. The result can be null, and so can an entry, so callers test both before a call.
const platform::types::PlatformServices* videoServices(const effects::EffectsCore& fx) noexcept {
  return fx.services.load(std::memory_order_acquire);
}

// Whether the effects' current video is the load this loop started.
bool isDeclaredLoad(const VideoDeclarationState& state, const effects::VideoState& v) noexcept {
  return state.declared.active && v.active && v.key == declaredVideoKey(state.declared.source.view()) &&
         v.loadToken == state.declared.generation;
}

// Ends the declaration in a fixed order: park the load, stop the platform, release the surface
// binding, reset the state, then publish. Without an active declaration it does nothing, so
// calling it on every pass is harmless.
void retireDeclaredVideo(VideoDeclarationState& state, effects::EffectsCore& fx, Runtime& rt) noexcept {
  if (!state.declared.active) return;
  effects::VideoState& v = fx.videoRecord.state;
  // When another load has taken over since, the key or the token differs. The running video is
  // then left playing and just the declaration's record is cleared below.
  if (v.active && v.key == declaredVideoKey(state.declared.source.view()) && v.loadToken == state.declared.generation) {
    // A journaled event of this load may still follow under replay.
    fx.parkRetiredVideo();
    // The platform stops pushing frames before the surface goes back, so
    // no late frame lands in a slot the next bind hands to someone else.
    if (platformCallsAllowed(fx)) {
      const platform::types::PlatformServices* s = videoServices(fx);
      if (s != nullptr && s->videoStop != nullptr) (void)s->videoStop(s->context);
    }
    if (v.hasBinding && fx.videoRecord.media.release != nullptr) {
      fx.videoRecord.media.release(fx.videoRecord.media.context, v.binding);
    }
    const float volume = fx.videoRecord.volume;
    v = effects::VideoState{};
    fx.videoRecord.volume = volume;
  }
  state.declared = DeclaredVideo{};
  publishAudioState(rt, fx);
}

void warnRefusedSource(std::string_view source) noexcept {
  Line<1400> line;
  line.text("declared ")
      .text(source)
      .text(
          " was refused by the video loader (empty or over-long source, or a non-http(s) URL): the declaration is "
          "ignored and the current playback, if any, keeps running");
  warn(line.view());
}

// Loop and muted of the running declared load follow the declaration.
void reconcileSwitches(VideoDeclarationState& state, bool loop, bool muted, effects::EffectsCore& fx,
                       Runtime& rt) noexcept {
  effects::VideoState& v = fx.videoRecord.state;
  // Switches are sent only while the declared load is still the current one; otherwise they would
  // change a video that the declaration does not own.
  if (!isDeclaredLoad(state, v)) return;
  const bool calls = platformCallsAllowed(fx);
  const platform::types::PlatformServices* s = videoServices(fx);
  bool changed = false;
  if (loop != state.declared.loop) {
    // The record and the effects' state change even when no platform call is made, so the next
    // pass finds no difference and does not send the switch again.
    state.declared.loop = loop;
    v.loop = loop;
    if (calls && s != nullptr && s->videoSetLoop != nullptr) (void)s->videoSetLoop(s->context, loop);
    changed = true;
  }
  if (muted != state.declared.muted) {
    state.declared.muted = muted;
    v.muted = muted;
    if (calls && s != nullptr && s->videoSetMuted != nullptr) (void)s->videoSetMuted(s->context, muted);
    changed = true;
  }
  if (changed) publishAudioState(rt, fx);
}

}  // namespace

bool videoSrcIsUrl(std::string_view bytes) noexcept {
  return asciiPrefixIEquals(bytes, "http://") || asciiPrefixIEquals(bytes, "https://");
}

// Setting bit 0 maps a hash of 0 to key 1, which keeps 0 free to mean no video in the mirror.
// Hashes that differ only in that bit, such as 0x10 and 0x11, share the key 0x11.
uint64_t declaredVideoKey(std::string_view source) noexcept { return wyhash(source, kDeclaredVideoKeySeed) | 1u; }

void captureSlotVideoDeclaration(VideoDeclarationState& state, uint64_t windowKey,
                                 const VideoDeclarationCopy* declaration) noexcept {
  if (declaration == nullptr) {
    for (SlotVideoRecord& r : state.slots) {
      if (r.windowKey == windowKey) r = SlotVideoRecord{};
    }
    // Giving up ownership here lets the next reconcile pass hand the video to the first record
    // still present.
    if (state.ownerKey == windowKey) state.ownerKey = 0;
    return;
  }
  const size_t length = declaration->source.size();
  // Returning here leaves the window's earlier record as it was, so an empty source does not
  // withdraw a declaration; passing null does.
  if (length == 0 || length > kVideoSourceBytes) return;
  SlotVideoRecord* target = nullptr;
  for (SlotVideoRecord& r : state.slots) {
    if (r.present && r.windowKey == windowKey) {
      target = &r;
      break;
    }
  }
  // A free record is taken only if the window has none yet. The full search has to come first:
  // with slot 0 free and the window in slot 2, taking the first free one would store the window
  // twice.
  for (SlotVideoRecord& r : state.slots) {
    if (target == nullptr && !r.present) target = &r;
  }
  if (target == nullptr) return;  // every record belongs to another window
  // The cast assigns just the declaration part of the record; the window key is not in it and is
  // set separately below.
  static_cast<VideoDeclarationCopy&>(*target) = *declaration;
  target->present = true;
  target->windowKey = windowKey;
}

void reconcileDeclaredVideo(VideoDeclarationState& state, const VideoDeclarationCopy& mainDeclaration,
                            effects::EffectsCore& fx, Runtime& rt) noexcept {
  const VideoDeclarationCopy* chosen = mainDeclaration.present ? &mainDeclaration : nullptr;
  if (chosen == nullptr) {
    const SlotVideoRecord* slot = nullptr;
    // The owning window is looked up before the table's order counts, so a window that lands in an
    // earlier slot does not interrupt the video already in charge.
    if (state.ownerKey != 0) {
      for (const SlotVideoRecord& r : state.slots) {
        if (slot == nullptr && r.present && r.windowKey == state.ownerKey) slot = &r;
      }
    }
    for (const SlotVideoRecord& r : state.slots) {
      if (slot == nullptr && r.present) slot = &r;
    }
    if (slot == nullptr) {
      state.ownerKey = 0;
      retireDeclaredVideo(state, fx, rt);
      return;
    }
    state.ownerKey = slot->windowKey;
    chosen = slot;
  }
  const std::string_view source = chosen->source.view();
  const bool autoplay = chosen->autoplay, loop = chosen->loop, muted = chosen->muted;
  bindEffectsChannel(fx, rt);
  if (source.size() > kVideoSourceBytes) return;

  // An unchanged source is not loaded again, even if its load failed or another load has replaced
  // it; only the switches are compared. This keeps repeated passes from restarting playback.
  if (state.declared.active && source == state.declared.source.view()) {
    // Autoplay matters only to a load that has not started yet.
    reconcileSwitches(state, loop, muted, fx, rt);
    return;
  }

  effects::VideoLoadRequest request;
  request.key = declaredVideoKey(source);
  request.surfaceId = kDeclaredVideoSurfaceId;
  if (videoSrcIsUrl(source)) {
    request.url = source;
  } else {
    request.path = source;
  }
  request.autoplay = autoplay;
  request.loop = loop;
  request.muted = muted;
  if (effects::EffectsCore::videoLoadRejected(request)) {
    // The refused source is remembered so that a declaration repeated on each pass warns once. The
    // length check above ensures it fits uncut, so the comparison is exact.
    if (source != state.refusedSource.view()) {
      state.refusedSource.assignTruncated(source);
      warnRefusedSource(source);
    }
    return;
  }
  // Once a source is accepted, the earlier refusal is forgotten, and declaring the refused source
  // again later warns again.
  state.refusedSource.clear();
  // The request's source lives in the caller's declaration, which the load
  // does not touch.
  (void)state.declared.source.assign(source);
  state.declared.loop = loop;
  state.declared.muted = muted;
  state.declared.active = true;
  fx.loadVideo(request);
  const effects::VideoState& v = fx.videoRecord.state;
  // The token is known only after the load. A load that did not become active records 0, and the
  // declaration then stays on record without matching a running video.
  state.declared.generation = v.active ? v.loadToken : 0;
  publishAudioState(rt, fx);
}

void toggleVideoPlayback(VideoDeclarationState& state, effects::EffectsCore& fx) noexcept {
  effects::VideoState& v = fx.videoRecord.state;
  if (!v.active) return;
  const bool calls = platformCallsAllowed(fx);
  const platform::types::PlatformServices* s = videoServices(fx);
  // The state flips before the platform is asked, so a pause holds under replay and when the
  // platform offers no pause call; its result is ignored.
  if (v.playing) {
    v.playing = false;
    if (calls && s != nullptr && s->videoPause != nullptr) (void)s->videoPause(s->context);
    return;
  }
  if (v.completed) {
    // The load replaces the state the request would point into: the
    // source is copied out first.
    char path[effects::kVideoSourceBytes];
    char url[effects::kVideoSourceBytes];
    // A length larger than the buffer counts as no source, which keeps the copies below within
    // bounds.
    const size_t pathLength = v.pathLength <= sizeof path ? v.pathLength : 0;
    const size_t urlLength = v.urlLength <= sizeof url ? v.urlLength : 0;
    if (pathLength != 0) std::memcpy(path, v.path, pathLength);
    if (urlLength != 0) std::memcpy(url, v.url, urlLength);
    const bool declared = isDeclaredLoad(state, v);
    effects::VideoLoadRequest request;
    request.key = v.key;
    request.surfaceId = v.surfaceId;
    request.path = std::string_view(path, pathLength);
    request.url = std::string_view(url, urlLength);
    request.msg = v.msg;
    request.autoplay = true;
    request.loop = v.loop;
    request.muted = v.muted;
    fx.loadVideo(request);
    // Loading again issues a new token. The declaration must take it over, or later passes would
    // no longer recognise the video as theirs and could neither switch nor retire it.
    if (declared) state.declared.generation = v.active ? v.loadToken : 0;
    return;
  }
  v.playing = true;
  if (!calls) return;
  // Unlike pausing, a play that cannot be carried out is reported: missing services, a missing
  // call and a failed call all fail the video channel.
  if (s == nullptr || s->videoPlay == nullptr || !s->videoPlay(s->context)) fx.failVideoChannel();
}

void publishAudioState(Runtime& rt, const effects::EffectsCore& fx) noexcept {
  const effects::VideoState& v = fx.videoRecord.state;
  RuntimeMediaMirror& m = rt.mediaMirror;
  m.videoKey = v.active ? v.key : 0;
  m.videoSurface = v.active ? v.surfaceId : 0;
  // The codes are 0 for no video, 1 for loaded but not playing, 2 for playing and 3 for completed.
  // Completed is tested first, so it wins even if the playing flag is still set.
  m.videoState = !v.active ? 0 : v.completed ? 3 : v.playing ? 2 : 1;
  m.videoSource.assignTruncated(v.fromUrl ? v.urlView() : v.pathView());
  m.videoPositionMs = v.positionMs;
  m.videoDurationMs = v.durationMs;
  m.videoWidth = v.width;
  m.videoHeight = v.height;
  m.videoLoop = v.loop;
  m.videoMuted = v.muted;
  m.videoPlaying = v.playing;
  m.videoBuffering = v.buffering;
  m.videoSourceKind = v.fromUrl ? 1 : 0;
  // The effects keep no audio player: the mirror shows none.
  m.audioPresent = false;
  m.audioKey = 0;
  m.audioPlaying = m.audioBuffering = false;
  m.audioSourceKind = 0;
  m.audioPositionMs = m.audioDurationMs = 0;
  m.audioSpectrumCount = 0;
  std::memset(m.audioSpectrumBands, 0, sizeof m.audioSpectrumBands);
}

}  // namespace vorlin::runtime::ui_app
