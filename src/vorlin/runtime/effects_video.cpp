// The application's one video and the image terminals.
//
// Every load that is refused or fails is answered by exactly one staged
// terminal; a load that succeeds is answered by the platform's own "loaded"
// event. Under replay no platform call is made: a load takes the resolution
// the recording journaled for it, and its events come from the journal.
#include <uriparser/Uri.h>

#include <cstring>

#include "vorlin/effects/internal.hpp"
#include "vorlin/root/line.hpp"

namespace vorlin::runtime::effects {

namespace {

// These two values name the source a load ended up on. videoLoadRecord writes them and
// matchReplayedVideoLoad compares a resolution's kind with them, so both ends must agree on the
// numbers.
constexpr uint8_t kResolutionLocal = 0;
constexpr uint8_t kResolutionStream = 1;
constexpr std::string_view kNondeterminism =
    " - the replayed updates issued different loads than the recording (nondeterminism outside the effect "
    "boundary?)";

bool asciiIEquals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds just the letters A to Z, whatever the locale, so "HTTPS" equals "https" while other
    // bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Only web URLs reach the platform's streaming load.
bool webUrl(std::string_view url) noexcept {
  // The parser takes the text as a begin and end pointer, so the view needs no terminating zero.
  // Text that does not parse counts as not web.
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS) return false;
  bool web = false;
  // A relative reference such as "clips/a.mp4" parses but has no scheme, so it is refused here.
  if (uri.scheme.first != nullptr) {
    const std::string_view scheme(uri.scheme.first, static_cast<size_t>(uri.scheme.afterLast - uri.scheme.first));
    web = asciiIEquals(scheme, "http") || asciiIEquals(scheme, "https");
  }
  // The members are freed after the scheme has been compared, because the view above is built from
  // them.
  uriFreeUriMembersA(&uri);
  return web;
}

// Values above the limit saturate instead of wrapping: 9007199254740992 becomes 9007199254740991.
uint64_t clampValue(uint64_t v) noexcept { return v > kVideoValueLimit ? kVideoValueLimit : v; }

// Builds the journal record for the outcome of an accepted load. It reads the key, token and
// source from the state, so it must run before that state is cleared.
EffectResult videoLoadRecord(const VideoState& v, bool failed) noexcept {
  EffectResult r;
  r.kind = EffectResultKind::video_load;
  r.key = v.key;
  r.videoLoadToken = v.loadToken;
  r.videoLoadValue = v.fromUrl ? kResolutionStream : kResolutionLocal;
  r.videoKind = static_cast<uint8_t>(failed ? VideoEventKind::failed : VideoEventKind::loaded);
  return r;
}

}  // namespace

VideoEvent clampVideoEvent(VideoEvent event) noexcept {
  event.positionMs = clampValue(event.positionMs);
  event.durationMs = clampValue(event.durationMs);
  event.width = clampValue(event.width);
  event.height = clampValue(event.height);
  return event;
}

// A malformed URL rejects the request even when a path is given too. The size test is what lets
// loadVideo copy both strings into its fixed buffers and store their lengths in 16 bits. The URL
// is parsed last, after the cheap tests.
bool EffectsCore::videoLoadRejected(const VideoLoadRequest& request) noexcept {
  if (request.surfaceId <= 0) return true;
  if (request.path.size() > kVideoSourceBytes || request.url.size() > kVideoSourceBytes) return true;
  if (request.path.empty() && request.url.empty()) return true;
  return !request.url.empty() && !webUrl(request.url);
}

// The callbacks are copied as a whole, so a binding still held by a load will be given back
// through the new release and context.
void EffectsCore::bindMediaSurfaces(const MediaSurfaceCallbacks& callbacks) noexcept { videoRecord.media = callbacks; }

// Replaces the current load: stop and release the old one, fill a fresh state, then either take
// the journaled resolution or acquire a surface and drive the platform. From the acquire on, a
// failing step leaves through failVideoLoad, which journals the failure and stages the terminal.
void EffectsCore::loadVideo(const VideoLoadRequest& request) noexcept {
  if (videoLoadRejected(request)) {
    VideoTerminal t;
    // A rejected request leaves the current video playing and takes no load token, so the tokens
    // number the accepted loads, which is what replay positions are compared with.
    t.sequence = takeSequence();
    t.event.key = request.key;
    t.event.kind = VideoEventKind::rejected;
    t.msg = request.msg;
    stagePendingVideo(t);
    return;
  }
  VideoState& v = videoRecord.state;
  const PlatformServices* s = services.load(std::memory_order_acquire);
  // A replaced load is stopped, not answered.
  if (v.active && !v.replayed && s != nullptr && s->videoStop != nullptr) (void)s->videoStop(s->context);
  // Must come before the state is reset, since the key, token and constructor are read from it.
  parkRetiredVideo();
  if (v.hasBinding && videoRecord.media.release != nullptr)
    videoRecord.media.release(videoRecord.media.context, v.binding);

  const float volume = videoRecord.volume;
  // This drops the old binding as well, so the release above has to come first.
  v = VideoState{};
  v.active = true;
  v.replayed = replayedJournal;
  v.key = request.key;
  // The first accepted load gets token 1. The token goes to the platform with the load and into
  // the journal, which tells the events of successive loads apart even when they share a key.
  v.loadToken = ++videoRecord.loadTokens;
  v.surfaceId = request.surfaceId;
  v.msg = request.msg;
  v.playing = request.autoplay;
  // Provisional: a request with both sources starts as a path load and may still turn to its URL
  // below.
  v.fromUrl = request.path.empty();
  v.loop = request.loop;
  v.muted = request.muted;
  v.pathLength = static_cast<uint16_t>(request.path.size());
  v.urlLength = static_cast<uint16_t>(request.url.size());
  if (!request.path.empty()) std::memcpy(v.path, request.path.data(), request.path.size());
  if (!request.url.empty()) std::memcpy(v.url, request.url.data(), request.url.size());
  videoRecord.volume = volume;

  // Replay leaves before a surface is acquired, so a replayed load holds no binding to give back.
  if (v.replayed) {
    matchReplayedVideoLoad(request);
    return;
  }

  if (s == nullptr || videoRecord.media.acquire == nullptr) return failVideoLoad();
  auto binding = videoRecord.media.acquire(videoRecord.media.context, request.surfaceId);
  if (!binding) return failVideoLoad();
  // Stored before the platform is asked to load, so that a failure in a later step finds the
  // binding and releases it.
  v.binding = *binding;
  v.hasBinding = true;

  bool loaded = false;
  // The path is tried first. The URL is a fallback for a path that was not found; a different
  // error fails the load even if a URL was given.
  if (v.pathLength != 0) {
    if (s->videoLoad == nullptr || v.pathLength > kVideoSourceBytes) return failVideoLoad();
    const Status st = s->videoLoad(s->context, v.pathView(), v.loadToken, v.binding);
    if (st) {
      loaded = true;
      v.fromUrl = false;
    } else if (st.error() != ErrorName::VideoSourceNotFound || v.urlLength == 0) {
      return failVideoLoad();
    }
  }
  if (!loaded) {
    if (!s->videoLoadUrlChecked(v.urlView(), v.loadToken, v.binding)) return failVideoLoad();
    v.fromUrl = true;
    // A stream that should play at once counts as buffering until a loaded or position event
    // brings the platform's own flag.
    v.buffering = request.autoplay;
  }
  // Looping and muting are asked for just when switched on. A platform without the call is
  // tolerated, but one that has it and reports failure fails the load.
  if (request.loop && s->videoSetLoop != nullptr && !s->videoSetLoop(s->context, true)) return failVideoLoad();
  if (request.muted && s->videoSetMuted != nullptr && !s->videoSetMuted(s->context, true)) return failVideoLoad();
  // A volume of 1.0 is every player's own; one outside 0..1 (NaN too) is never passed on.
  if (videoRecord.volume != 1.0f && videoRecord.volume >= 0.0f && videoRecord.volume <= 1.0f &&
      s->videoSetVolume != nullptr && !s->videoSetVolume(s->context, videoRecord.volume))
    return failVideoLoad();
  // Unlike looping and muting, a missing play call fails an autoplay request.
  if (request.autoplay && (s->videoPlay == nullptr || !s->videoPlay(s->context))) return failVideoLoad();
  // Journaled once all steps have passed, so an accepted live load leaves one record: this one or
  // the one from failVideoLoad.
  journal(videoLoadRecord(v, false));
}

// Ends the current load without staging a terminal. It needs the platform services, so deinit
// calls it before it clears them. The token counter is left as it is.
void EffectsCore::teardownVideo() noexcept {
  VideoState& v = videoRecord.state;
  const PlatformServices* s = services.load(std::memory_order_acquire);
  // The platform must stop pushing before the surface goes back, or late
  // frames would land in a slot the next bind hands to someone else.
  if (v.active && !v.replayed && s != nullptr && s->videoStop != nullptr) (void)s->videoStop(s->context);
  if (v.hasBinding && videoRecord.media.release != nullptr)
    videoRecord.media.release(videoRecord.media.context, v.binding);
  const float volume = videoRecord.volume;
  v = VideoState{};
  videoRecord.volume = volume;
}

// Looks for the journaled resolution whose position equals this load's token and settles the
// source from it. Mismatches are reported and set videoDivergence, but replay goes on.
void EffectsCore::matchReplayedVideoLoad(const VideoLoadRequest& request) noexcept {
  VideoState& v = videoRecord.state;
  bool matched = false;
  size_t i = 0;
  while (i < videoResolutions.size()) {
    const VideoLoadResolution res = videoResolutions.at(i);
    // Tokens rise by one per accepted load, so a smaller position can no longer be matched. With
    // token 3 and entries at 1 and 3, the first is reported and removed, and the second is then
    // found in its place.
    if (res.position < v.loadToken) {
      Line<512> line;
      line.text("session replay: the journaled video load for key ")
          .dec(res.key)
          .text(" (position ")
          .dec(res.position)
          .text(") was never issued by the replayed updates")
          .text(kNondeterminism)
          .toStderr();
      videoDivergence = true;
      videoResolutions.swapRemove(i);
      continue;  // the entry moved into place i is looked at next
    }
    // A larger position belongs to a load still to come, so the entry stays.
    if (res.position != v.loadToken) {
      ++i;
      continue;
    }
    matched = true;
    // The recorded source must be one the request offers: a stream resolution with an empty URL is
    // not selectable, nor is an unknown kind.
    const bool selectable = res.kind == kResolutionLocal    ? !request.path.empty()
                            : res.kind == kResolutionStream ? !request.url.empty()
                                                            : false;
    if (!selectable) {
      Line<512> line;
      line.text("session replay: the journaled video load for key ")
          .dec(v.key)
          .text(" resolved to .")
          .text(res.kind == kResolutionLocal ? "local" : "stream")
          .text(", which its request shape cannot select - the journal is damaged or hand-edited")
          .toStderr();
      videoDivergence = true;
    }
    // The entry is used up although its key is wrong, because its position has now been reached.
    if (res.key != v.key) {
      Line<512> line;
      line.text("session replay: the journaled video load at this position carries key ")
          .dec(res.key)
          .text(" but the replayed dispatch loaded key ")
          .dec(v.key)
          .text(kNondeterminism)
          .toStderr();
      videoDivergence = true;
      videoResolutions.swapRemove(i);
      break;
    }
    if (!selectable) break;
    v.fromUrl = res.kind != kResolutionLocal;
    if (res.kind == kResolutionStream && request.autoplay) v.buffering = true;
    videoResolutions.swapRemove(i);
    // A retired load ends here: its identity is parked and the state cleared, in that order, since
    // parking needs the state to be active.
    if (res.retired) {
      // The journaled failed event that follows reaches the load through its parked identity.
      parkRetiredVideo();
      const float volume = videoRecord.volume;
      v = VideoState{};
      videoRecord.volume = volume;
    }
    break;
  }
  // Without a resolution the load stays active with the source loadVideo assumed.
  if (!matched) {
    Line<512> line;
    line.text("session replay: the replayed dispatch loaded video key ")
        .dec(v.key)
        .text(" (position ")
        .dec(v.loadToken)
        .text(") but the recording journaled no load there")
        .text(kNondeterminism)
        .toStderr();
    videoDivergence = true;
  }
  if (videoResolutions.empty()) videoResolutions.reset();
}

// The record is built from the state that failVideoChannel clears, so journaling has to come
// first.
void EffectsCore::failVideoLoad() noexcept {
  journal(videoLoadRecord(videoRecord.state, true));
  failVideoChannel();
}

// Stops the platform, releases the surface and answers the load with a failed terminal. It writes
// no journal record itself.
void EffectsCore::failVideoChannel() noexcept {
  VideoState& v = videoRecord.state;
  const PlatformServices* s = services.load(std::memory_order_acquire);
  if (!v.replayed && s != nullptr && s->videoStop != nullptr) (void)s->videoStop(s->context);
  if (v.hasBinding && videoRecord.media.release != nullptr)
    videoRecord.media.release(videoRecord.media.context, v.binding);
  // The terminal takes its key, constructor and token before the state is cleared, because v
  // refers to that state.
  VideoTerminal t;
  t.event.key = v.key;
  t.event.kind = VideoEventKind::failed;
  t.msg = v.msg;
  t.loadToken = v.loadToken;
  v = VideoState{};
  t.sequence = takeSequence();
  stagePendingVideo(t);
}

// Does nothing outside replay or without an active load.
void EffectsCore::parkRetiredVideo() noexcept {
  const VideoState& v = videoRecord.state;
  if (!replayMode || !v.active) return;
  videoRecord.parked.append(ParkedVideo{v.key, v.loadToken, v.msg, dispatchGeneration}, kParkedVideoOutOfMemory);
}

// An identity parked in generation 4 can route journaled events until the counter moves to 5, and
// is then dropped.
void EffectsCore::advanceDispatchGeneration() noexcept {
  ++dispatchGeneration;
  // Identities are parked in generation order: the older ones are at the head.
  while (!videoRecord.parked.empty() && videoRecord.parked.at(0).generation < dispatchGeneration)
    (void)videoRecord.parked.takeHead();
}

// A duration of 0 means it is not known yet, so the stored position is not capped. With a duration
// of 60000, a seek to 90000 stores 60000. Under replay just the state moves.
void EffectsCore::seekVideo(uint64_t positionMs) noexcept {
  VideoState& v = videoRecord.state;
  if (!v.active || v.completed) return;
  v.positionMs = v.durationMs == 0 ? positionMs : (positionMs < v.durationMs ? positionMs : v.durationMs);
  if (v.replayed) return;
  const PlatformServices* s = services.load(std::memory_order_acquire);
  if (s != nullptr && s->videoSeek != nullptr) (void)s->videoSeek(s->context, positionMs);
}

// Folds an event into the state and returns it under the load's own key, or nothing when no load
// is active.
std::optional<VideoEvent> EffectsCore::applyVideoEvent(const VideoEvent& e) noexcept {
  VideoState& v = videoRecord.state;
  if (!v.active) return std::nullopt;
  VideoEvent out = e;
  out.key = v.key;
  switch (e.kind) {
    case VideoEventKind::loaded:
    case VideoEventKind::position:
      v.positionMs = e.positionMs;
      // Zero means the event does not carry the value, so the last known one is kept.
      if (e.durationMs != 0) v.durationMs = e.durationMs;
      if (e.width != 0) v.width = e.width;
      if (e.height != 0) v.height = e.height;
      v.playing = e.playing;
      v.buffering = e.buffering;
      break;
    case VideoEventKind::completed:
      if (e.durationMs != 0) v.durationMs = e.durationMs;
      // The position jumps to the last known duration, whatever the event said. The load stays
      // active and keeps its surface, but seekVideo ignores it from now on.
      v.positionMs = v.durationMs;
      v.playing = false;
      v.completed = true;
      v.buffering = false;
      out.positionMs = v.positionMs;
      out.playing = false;
      out.buffering = false;
      break;
    case VideoEventKind::failed:
    case VideoEventKind::rejected:
    // An unknown kind is treated like a failure: the surface goes back and the load ends.
    default: {
      if (v.hasBinding && videoRecord.media.release != nullptr)
        videoRecord.media.release(videoRecord.media.context, v.binding);
      const float volume = videoRecord.volume;
      v = VideoState{};
      videoRecord.volume = volume;
      out.playing = false;
      out.buffering = false;
      break;
    }
  }
  return out;
}

std::optional<VideoEvent> EffectsCore::handleVideoEvent(const VideoEvent& event, ErasedCtor& msg) noexcept {
  // A failed event clears the state: its constructor and token are read first.
  msg = videoRecord.state.msg;
  const uint64_t token = videoRecord.state.loadToken;
  // Clamping comes first, so the state, the journal and the returned event are built from the same
  // limited values.
  const auto applied = applyVideoEvent(clampVideoEvent(event));
  // An event for a load without a constructor is applied and returned, but not journaled.
  if (!applied || msg == nullptr) return applied;
  EffectResult r;
  r.kind = EffectResultKind::video;
  r.key = applied->key;
  r.videoKind = static_cast<uint8_t>(applied->kind);
  r.videoPositionMs = applied->positionMs;
  r.videoDurationMs = applied->durationMs;
  r.videoPlaying = applied->playing;
  r.videoBuffering = applied->buffering;
  r.videoFirstDimension = applied->width;
  r.videoSecondDimension = applied->height;
  r.videoLoadToken = token;
  journal(r);
  return applied;
}

// Gives a finished image result its place in the sequence and stages it as a terminal that is not
// a rejection.
void EffectsCore::deliverLoopImage(const ImageResult& result, ErasedCtor msg) noexcept {
  ImageTerminal t;
  t.sequence = takeSequence();
  t.key = result.key;
  t.firstValue = result.firstValue;
  t.secondValue = result.secondValue;
  t.value16 = result.value16;
  t.reason = result.reason;
  t.msg = msg;
  t.rejection = false;
  stagePendingImage(t);
}

// Routes a journaled event by its load token: to the current load, or else to a parked identity.
// An unknown token, or the current token with another key, is an error. The state is not changed
// here; the terminal is staged with applyOnDelivery set.
Status EffectsCore::feedVideoRecord(const EffectResult& e) noexcept {
  const VideoState& v = videoRecord.state;
  ErasedCtor msg = nullptr;
  if (v.active && v.loadToken == e.videoLoadToken) {
    if (v.key != e.key) return fail(ErrorName::EffectNotFound);
    msg = v.msg;
  } else {
    bool found = false;
    for (size_t i = 0; i < videoRecord.parked.size() && !found; ++i) {
      const ParkedVideo& p = videoRecord.parked.at(i);
      if (p.loadToken != e.videoLoadToken) continue;
      found = true;
      msg = p.msg;
    }
    if (!found) return fail(ErrorName::EffectNotFound);
  }
  VideoTerminal t;
  t.sequence = takeSequence();
  t.event.key = e.key;
  t.event.positionMs = e.videoPositionMs;
  t.event.durationMs = e.videoDurationMs;
  t.event.width = e.videoFirstDimension;
  t.event.height = e.videoSecondDimension;
  t.event.kind = static_cast<VideoEventKind>(e.videoKind);
  t.event.playing = e.videoPlaying;
  t.event.buffering = e.videoBuffering;
  t.msg = msg;
  t.loadToken = e.videoLoadToken;
  t.applyOnDelivery = true;
  stagePendingVideo(t);
  return {};
}

Status EffectsCore::feedImageRecord(const EffectResult& e) noexcept {
  // No operation of this handle starts an image load, so only an image slot
  // started under replay could be waiting; the bytes go to its buffer and the
  // terminal is staged like a live one.
  WorkerSlot* s = runningSlot(e.key, WorkerKind::image);
  if (s == nullptr) return fail(ErrorName::EffectNotFound);
  constexpr size_t kImageReplayBytes = 1310720;
  // Longer data is cut, not refused: the copy is bounded by the fixed limit and by the slot's own
  // capacity.
  size_t n = e.primary.size() < kImageReplayBytes ? e.primary.size() : kImageReplayBytes;
  if (n > s->dataCapacity) n = s->dataCapacity;
  if (n != 0 && s->data != nullptr) std::memcpy(s->data, e.primary.data(), n);
  s->resultSize = n;
  const ErasedCtor msg = s->msg;
  // The staged terminal is the slot's answer from here on.
  freeSlotBuffers(*s);
  // Published with release order after the buffers are let go, so a thread that sees the slot free
  // through an acquiring load also sees that.
  s->state.store(static_cast<uint8_t>(SlotState::free), std::memory_order_release);
  deliverLoopImage(ImageResult{e.key, e.imageWidth, e.imageHeight, e.status, static_cast<LoadReason>(e.imageReason)},
                   msg);
  return {};
}

// The entry is queued before the wake, so whoever wakes finds it there.
void EffectsCore::stagePendingVideo(const VideoTerminal& t) noexcept {
  videoQueue.append(t, kVideoStagingOutOfMemory);
  wake();
}

void EffectsCore::stagePendingImage(const ImageTerminal& t) noexcept {
  imageQueue.append(t, kImageStagingOutOfMemory);
  wake();
}

}  // namespace vorlin::runtime::effects
