// Video playback: one source at a time, its frames converted to upright,
// size-capped RGBA and handed to the push function the runtime gave at
// load, paced by a 60 Hz frame timer that runs only while there is a frame
// to wait for; position events every 0.5 s while playing.
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "host/appkit_host.hpp"
#include "host/host_internal.hpp"
#include "host/url_parts.hpp"
#include "host/video_frames.hpp"
#include "standin/system_path.hpp"

namespace vorlin::host {
namespace {

constexpr uint64_t kVideoPositionIntervalNs = 500'000'000;
// About 3 s of frame ticks: how long a paused load waits for its first
// frame before the timer gives up.
constexpr int32_t kVideoPosterTickLimit = 181;

// A player time in whole milliseconds: only a valid, finite time with a
// timescale counts, and only a positive one (rounded half away from zero).
int64_t videoMediaTimeMs(const standin::MediaTime& t) noexcept {
  return mediaTimeMs(t.value, t.timescale, t.valid && !t.indefinite);
}

bool videoFileExists(std::string_view path) noexcept {
  const standin::SystemPath name(path);
  struct stat st {};
  return name.ok() && ::stat(name.c_str(), &st) == 0;
}

}  // namespace

void videoOutputSize(double width, double height, uint64_t& outWidth, uint64_t& outHeight) noexcept {
  double w = width >= 1 ? width : 1;
  double h = height >= 1 ? height : 1;
  if (w * h > static_cast<double>(kMaxVideoFramePixels)) {
    const double s = std::sqrt(static_cast<double>(kMaxVideoFramePixels) / (w * h));
    w = std::floor(w * s);
    h = std::floor(h * s);
    if (w < 1) w = 1;
    if (h < 1) h = 1;
  }
  outWidth = static_cast<uint64_t>(w);
  outHeight = static_cast<uint64_t>(h);
}

namespace {

// A pixel as a little-endian word, or four of them side by side: the first
// and third byte of each swap, the others stay.
using VideoPixelQuad = uint32_t __attribute__((vector_size(16)));

template <class Pixels>
inline Pixels videoSwapRedBlue(Pixels p) noexcept {
  return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

}  // namespace

void bgraToRgbaRows(const uint8_t* src, uint64_t srcStride, uint8_t* dst, uint64_t width, uint64_t height) noexcept {
  const uint64_t rowBytes = width * 4;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* s = src + y * srcStride;
    uint8_t* d = dst + y * rowBytes;
    uint64_t i = 0;
    for (; i + 32 <= rowBytes; i += 32) {
      VideoPixelQuad a, b;
      std::memcpy(&a, s + i, 16);
      std::memcpy(&b, s + i + 16, 16);
      a = videoSwapRedBlue(a);
      b = videoSwapRedBlue(b);
      std::memcpy(d + i, &a, 16);
      std::memcpy(d + i + 16, &b, 16);
    }
    for (; i < rowBytes; i += 4) {
      uint32_t p;
      std::memcpy(&p, s + i, 4);
      p = videoSwapRedBlue(p);
      std::memcpy(d + i, &p, 4);
    }
  }
}

// ---------------------------------------------------------------------------
// Loads

int32_t VorlinAppKitHost::videoLoadPath(std::string_view path, uint64_t token, vorlin_appkit_video_push_fn push,
                                        void* pushContext) noexcept {
  (void)videoStop();
  videoToken_ = token;
  const std::string_view resolved = resolvedAssetFilePath(path);
  if (!videoFileExists(resolved)) return 1;
  // Whether the file plays shows when the item gets ready (or fails).
  standin::VideoSource source;
  const bool readable = standin::readVideoSourceFile(resolved, source) == standin::VideoSourceRead::ok;
  videoInstallItem(readable ? &source : nullptr, true, push, pushContext);
  return videoPlayer_ != nullptr ? 0 : 2;
}

int32_t VorlinAppKitHost::videoLoadURL(std::string_view url, uint64_t token, vorlin_appkit_video_push_fn push,
                                       void* pushContext) noexcept {
  (void)videoStop();
  videoToken_ = token;
  const std::optional<UrlParts> parts = parseUrl(url);
  if (!parts || parts->scheme.empty()) return 2;
  // The stand-in's media server: the last path segment names the source
  // description in the working folder; what it cannot serve fails later.
  standin::VideoSource source;
  const std::string_view name = standin::videoSourceNameOfUrl(url);
  const bool readable = !name.empty() && standin::readVideoSourceFile(name, source) == standin::VideoSourceRead::ok;
  videoInstallItem(readable ? &source : nullptr, false, push, pushContext);
  return videoPlayer_ != nullptr ? 0 : 2;
}

void VorlinAppKitHost::videoInstallItem(const standin::VideoSource* source, bool local,
                                        vorlin_appkit_video_push_fn push, void* pushContext) noexcept {
  const uint64_t serial = ++videoItemSerial_;
  // The player's notes are its observers: they come on the main queue and
  // name the item, so one of an earlier item is ignored.
  videoPlayer_.reset(new (std::nothrow)
                         standin::VideoPlayer(*app_, source, !local, serial, standin::VideoListener{this, &videoNote}));
  if (videoPlayer_ == nullptr) return;
  videoSinkPush_ = push;
  videoSinkContext_ = pushContext;
  videoSourceIsLocal_ = local;
  videoBuffering_ = false;
  videoLoadedEmitted_ = false;
  videoObservingStatus_ = true;
}

void VorlinAppKitHost::videoNote(void* context, uint64_t itemId, standin::VideoNote note, bool finished) noexcept {
  auto* host = static_cast<VorlinAppKitHost*>(context);
  if (host->videoPlayer_ == nullptr || itemId != host->videoItemSerial_) return;
  switch (note) {
    case standin::VideoNote::status:
      host->videoItemStatusChanged();
      break;
    case standin::VideoNote::time_control:
      host->videoTimeControlChanged();
      break;
    case standin::VideoNote::end:
      host->videoDidPlayToEnd();
      break;
    case standin::VideoNote::seek_done:
      // A seek overtaken by a later one shows nothing: the later one will.
      if (finished) host->videoPumpFrame();
      break;
  }
}

// ---------------------------------------------------------------------------
// Item readiness and the output

void VorlinAppKitHost::videoItemStatusChanged() noexcept {
  if (videoPlayer_ == nullptr) return;
  const auto status = videoPlayer_->status();
  if (status == standin::VideoPlayer::Status::failed) {
    videoDidFail();
    return;
  }
  if (status != standin::VideoPlayer::Status::ready || videoLoadedEmitted_) return;
  videoLoadedEmitted_ = true;
  if (!videoAttachOutput()) {
    videoDidFail();
    return;
  }
  const uint64_t serial = videoItemSerial_;
  emitVideoEventOfKind(VorlinAppKitMediaEventKindLoaded);
  // The handler may have stopped or replaced the video meanwhile.
  if (videoPlayer_ == nullptr || serial != videoItemSerial_) return;
  // The first frame goes out even while paused.
  videoPosterPending_ = true;
  videoPosterTicks_ = 0;
  startVideoFrameTimer();
}

bool VorlinAppKitHost::videoAttachOutput() noexcept {
  standin::VideoPlayer& p = *videoPlayer_;
  const bool turned = p.hasVideoTrack() && p.preferredTransform() != 0;
  if (turned) p.setUprightComposition(true);
  double w = p.presentationWidth(), h = p.presentationHeight();
  if ((w < 1 || h < 1) && p.hasVideoTrack()) {
    // The track's size as shown: a quarter turn swaps the sides.
    const bool quarter = p.preferredTransform() % 180 != 0;
    w = quarter ? p.naturalHeight() : p.naturalWidth();
    h = quarter ? p.naturalWidth() : p.naturalHeight();
  }
  if (!(w >= 1) || !(h >= 1)) return false;
  videoStreamWidth_ = static_cast<uint64_t>(std::llround(w));
  videoStreamHeight_ = static_cast<uint64_t>(std::llround(h));
  uint64_t ow = 0, oh = 0;
  videoOutputSize(w, h, ow, oh);
  if (!p.addOutput(ow, oh)) return false;
  videoOutputAttached_ = true;
  videoFrameBuffer_.reset();
  videoFrameBufferLen_ = ow * oh * 4;
  videoFrameBuffer_.reset(new (std::nothrow) uint8_t[videoFrameBufferLen_]);
  if (videoFrameBuffer_ == nullptr) {
    videoFrameBufferLen_ = 0;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Frames

void VorlinAppKitHost::startVideoFrameTimer() noexcept {
  if (videoFrameTimer_ != 0) return;
  videoFrameTimer_ = app_->scheduleTimer(
      kFrameTickNs, true,
      [](void* context, const standin::TimerFiring&) {
        static_cast<VorlinAppKitHost*>(context)->videoFrameTimerFired();
      },
      this, 0);
}

void VorlinAppKitHost::stopVideoFrameTimer() noexcept {
  if (videoFrameTimer_ != 0) app_->invalidateTimer(videoFrameTimer_);
  videoFrameTimer_ = 0;
}

void VorlinAppKitHost::videoFrameTimerFired() noexcept {
  if (videoPlayer_ == nullptr) {
    stopVideoFrameTimer();
    return;
  }
  const uint64_t serial = videoItemSerial_;
  videoPumpFrame();
  if (videoPlayer_ == nullptr || serial != videoItemSerial_) return;
  // While it plays, the wait for the poster frame does not count.
  if (videoPosterPending_ && videoPlayer_->rate() <= 0) {
    if (++videoPosterTicks_ >= kVideoPosterTickLimit) {
      videoPosterPending_ = false;
      stopVideoFrameTimer();
    }
  }
}

void VorlinAppKitHost::videoPumpFrame() noexcept {
  if (videoPlayer_ == nullptr || !videoOutputAttached_ || videoSinkPush_ == nullptr || videoFrameBuffer_ == nullptr) {
    return;
  }
  standin::VideoPlayer& p = *videoPlayer_;
  const int64_t itemNs = p.itemTimeForLoopTime(app_->loopTimeNs());
  // A frame is pushed once: a paused or stalled video costs this check.
  if (!p.hasNewPixelBuffer(itemNs)) return;
  const standin::VideoPixelBuffer* buffer = p.copyPixelBuffer(itemNs);
  if (buffer == nullptr) return;
  const uint64_t w = buffer->width, h = buffer->height;
  uint64_t n = 0;
  if (w > (UINT64_MAX >> 2) || __builtin_mul_overflow(w * 4, h, &n) || n == 0 || n > videoFrameBufferLen_) return;
  if (!p.lockPixelBuffer()) return;
  bgraToRgbaRows(buffer->bytes, buffer->stride, videoFrameBuffer_.get(), w, h);
  const uint64_t serial = videoItemSerial_;
  ++videoPushDepth_;
  const int32_t answer = videoSinkPush_(videoSinkContext_, w, h, videoFrameBuffer_.get(), n);
  if (--videoPushDepth_ == 0) videoRetiredFrameBuffer_.reset();
  // The consumer may have stopped or replaced the video from the push.
  if (videoPlayer_ == nullptr || serial != videoItemSerial_) return;
  p.unlockPixelBuffer();
  if (answer == 1) {
    // The consumer let its surface go: nothing more until the next play.
    videoPosterPending_ = false;
    stopVideoFrameTimer();
  } else if (answer == 0 && videoPosterPending_) {
    videoPosterPending_ = false;
    // A paused video now shows its first frame and needs no more ticks.
    if (p.rate() <= 0) stopVideoFrameTimer();
  }
}

// ---------------------------------------------------------------------------
// Transport

bool VorlinAppKitHost::videoPlay() noexcept {
  if (videoPlayer_ == nullptr) return false;
  videoPlayer_->play();
  if (videoPositionTimer_ == 0) {
    videoPositionTimer_ = app_->scheduleTimer(
        kVideoPositionIntervalNs, true,
        [](void* context, const standin::TimerFiring&) {
          static_cast<VorlinAppKitHost*>(context)->videoPositionTimerFired();
        },
        this, 0);
  }
  startVideoFrameTimer();
  return true;
}

void VorlinAppKitHost::videoTimeControlChanged() noexcept {
  if (videoPlayer_ == nullptr) return;
  const auto t = videoPlayer_->timeControl();
  if (t == standin::VideoPlayer::TimeControl::playing) startVideoFrameTimer();
  if (videoSourceIsLocal_) return;
  const bool buffering = t == standin::VideoPlayer::TimeControl::waiting;
  if (buffering == videoBuffering_) return;
  videoBuffering_ = buffering;
  if (t != standin::VideoPlayer::TimeControl::paused) emitVideoEventOfKind(VorlinAppKitMediaEventKindPosition);
}

bool VorlinAppKitHost::videoPause() noexcept {
  if (videoPlayer_ == nullptr) return false;
  videoPlayer_->pause();
  stopVideoPositionTimer();
  stopVideoFrameTimer();
  // The frame at the pause point, when it is new.
  videoPumpFrame();
  return true;
}

bool VorlinAppKitHost::videoStop() noexcept {
  stopVideoPositionTimer();
  stopVideoFrameTimer();
  if (videoPlayer_ == nullptr) return false;
  videoTearDownPlayer();
  return true;
}

bool VorlinAppKitHost::videoSeekToMs(uint64_t ms) noexcept {
  if (videoPlayer_ == nullptr) return false;
  videoPlayer_->seekToMs(ms > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(ms));
  return true;
}

bool VorlinAppKitHost::videoSetVolume(double volume) noexcept {
  if (videoPlayer_ == nullptr) return false;
  videoPlayer_->setVolume(static_cast<float>(volume));
  return true;
}

bool VorlinAppKitHost::videoSetMuted(bool muted) noexcept {
  if (videoPlayer_ == nullptr) return false;
  videoPlayer_->setMuted(muted);
  return true;
}

bool VorlinAppKitHost::videoSetLoop(bool loop) noexcept {
  if (videoPlayer_ == nullptr) return false;
  videoLooping_ = loop;
  // A looping item stays at its end until it is sent back to the start.
  videoPlayer_->setPausesAtEnd(!loop);
  return true;
}

void VorlinAppKitHost::videoDidPlayToEnd() noexcept {
  if (videoPlayer_ == nullptr) return;
  if (videoLooping_) {
    videoPlayer_->seekToMs(0);
    videoPlayer_->play();
    return;
  }
  stopVideoPositionTimer();
  stopVideoFrameTimer();
  const int64_t durationMs = videoMediaTimeMs(videoPlayer_->duration());
  const uint64_t token = videoToken_;
  videoTearDownPlayer();
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindVideo;
  e.timestampNs = app_->wallClockNs();
  e.videoKind = VorlinAppKitMediaEventKindEnded;
  e.videoToken = token;
  e.videoPositionMs = durationMs;
  e.videoDurationMs = durationMs;
  emitEvent(e);
}

void VorlinAppKitHost::videoDidFail() noexcept {
  if (videoPlayer_ == nullptr) return;
  stopVideoPositionTimer();
  stopVideoFrameTimer();
  const uint64_t token = videoToken_;
  videoTearDownPlayer();
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindVideo;
  e.timestampNs = app_->wallClockNs();
  e.videoKind = VorlinAppKitMediaEventKindFailed;
  e.videoToken = token;
  emitEvent(e);
}

void VorlinAppKitHost::videoPositionTimerFired() noexcept {
  if (videoPlayer_ == nullptr) {
    stopVideoPositionTimer();
    return;
  }
  emitVideoEventOfKind(VorlinAppKitMediaEventKindPosition);
}

void VorlinAppKitHost::stopVideoPositionTimer() noexcept {
  if (videoPositionTimer_ != 0) app_->invalidateTimer(videoPositionTimer_);
  videoPositionTimer_ = 0;
}

void VorlinAppKitHost::emitVideoEventOfKind(uint32_t kind) noexcept {
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindVideo;
  e.timestampNs = app_->wallClockNs();
  e.videoKind = kind;
  e.videoToken = videoToken_;
  if (videoPlayer_ != nullptr) {
    e.videoPositionMs = videoMediaTimeMs(videoPlayer_->currentTime());
    e.videoDurationMs = videoMediaTimeMs(videoPlayer_->duration());
    e.videoPlaying = videoPlayer_->rate() > 0 ? 1 : 0;
    e.videoBuffering = !videoSourceIsLocal_ && videoBuffering_ ? 1 : 0;
    if (kind == VorlinAppKitMediaEventKindLoaded) {
      e.videoWidth = videoStreamWidth_;
      e.videoHeight = videoStreamHeight_;
    }
  }
  emitEvent(e);
}

void VorlinAppKitHost::videoTearDownPlayer() noexcept {
  // The player takes its observers, its output and its timers with it.
  if (videoPlayer_ != nullptr) videoPlayer_->pause();
  videoPlayer_.reset();
  videoObservingStatus_ = false;
  videoOutputAttached_ = false;
  videoSinkPush_ = nullptr;
  videoSinkContext_ = nullptr;
  videoSourceIsLocal_ = false;
  videoBuffering_ = false;
  videoLoadedEmitted_ = false;
  videoLooping_ = false;
  videoStreamWidth_ = videoStreamHeight_ = 0;
  videoPosterPending_ = false;
  videoPosterTicks_ = 0;
  videoToken_ = 0;
  // A consumer that stopped the video from its push still reads the frame
  // until it returns.
  if (videoPushDepth_ > 0) {
    videoRetiredFrameBuffer_ = std::move(videoFrameBuffer_);
  } else {
    videoFrameBuffer_.reset();
  }
  videoFrameBufferLen_ = 0;
}

}  // namespace vorlin::host
