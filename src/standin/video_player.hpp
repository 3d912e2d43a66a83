#pragma once
// The stand-in for the system's video player: a synthetic source instead of
// a decoder, played on the application's clock (the virtual one in tests).
//
// A source is described by a line of text, written by whoever wants a video
// to exist:
//   WIDTHxHEIGHT frames=N rate=R [transform=0|90|180|270] [lock=fail]
//   [stall] [nopresentation] [broken] [buffer=MS]
// WIDTHxHEIGHT is the track's natural size, N frames at R frames a second
// make the duration, the transform turns the track clockwise for display,
// lock=fail makes every pixel buffer refuse to be locked, stall means no
// frame ever decodes, nopresentation makes the item report no presentation
// size (the host then falls back to the track's size), broken makes the item
// fail when it would become ready, and a remote source waits buffer=MS of
// loop time for data each time it starts playing.
//
// A local file is such a description; a URL names the file of its last path
// segment in the current folder (the stand-in's media server).
//
// Frames are BGRA with a row stride wider than the row. The pixel that
// shows track point (x, y) of frame i is blue = y & 255, green = x & 255,
// red = i & 255, alpha 255, so a reader can tell orientation and frame from
// the bytes alone.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vorlin::standin {

class Application;
struct TimerFiring;

struct VideoSource {
  static constexpr uint32_t kMaxSide = 16384;
  static constexpr uint32_t kMaxFrames = 100'000'000;
  uint32_t width = 0, height = 0;  // natural size of the track
  uint32_t frames = 0;
  double rate = 0;         // frames a second
  uint16_t transform = 0;  // clockwise degrees: 0, 90, 180 or 270
  bool lockFails = false;
  bool stalls = false;
  bool noPresentationSize = false;
  bool broken = false;
  uint32_t bufferMs = 0;
};

enum class VideoSourceRead : uint8_t { ok = 0, missing = 1, bad = 2 };

// `text` parsed into `out` (ok or bad; `out` is filled only for ok). Sides
// of 1 to kMaxSide, 1 to kMaxFrames frames, a finite rate above 0 up to 1000.
[[nodiscard]] VideoSourceRead parseVideoSource(std::string_view text, VideoSource& out) noexcept;
// The description in the regular file at `path` (missing when there is no
// readable regular file there; a description is at most 1 KiB).
[[nodiscard]] VideoSourceRead readVideoSourceFile(std::string_view path, VideoSource& out) noexcept;
// Where the stand-in's media server keeps the source of `url`: the last path
// segment (before any query or fragment); empty when there is none.
[[nodiscard]] std::string_view videoSourceNameOfUrl(std::string_view url) noexcept;

// A media time as the player reports it: value / timescale seconds, only
// meaningful when `valid` (an unknown duration is not valid).
struct MediaTime {
  int64_t value = 0;
  int32_t timescale = 0;
  bool valid = false;
  bool indefinite = false;
};

// A locked-or-not frame of the output. `bytes` holds stride x height bytes.
struct VideoPixelBuffer {
  uint64_t width = 0, height = 0, stride = 0;
  const uint8_t* bytes = nullptr;
};

// What the player tells its listener, always from a block on the main
// queue (never from inside one of its own methods): the item's status
// changed, the time-control status changed, the item played to its end, a
// seek completed (`finished` false when a later seek interrupted it).
enum class VideoNote : uint8_t { status = 0, time_control = 1, end = 2, seek_done = 3 };
struct VideoListener {
  void* context = nullptr;
  void (*notify)(void* context, uint64_t itemId, VideoNote note, bool finished) = nullptr;
};

// One player with its item and its pixel-buffer output. Main thread only.
class VideoPlayer {
 public:
  enum class Status : uint8_t { unknown = 0, ready = 1, failed = 2 };
  enum class TimeControl : uint8_t { paused = 0, waiting = 1, playing = 2 };

  // `source` null: the item fails (nothing could be read there). Its
  // status, ready or failed, is noted on the next turn of the main queue.
  // Notes carry
  // `itemId`, so a listener can tell a late note of an earlier item.
  VideoPlayer(Application& app, const VideoSource* source, bool remote, uint64_t itemId,
              VideoListener listener) noexcept;
  ~VideoPlayer();
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  [[nodiscard]] Status status() const noexcept { return status_; }
  [[nodiscard]] TimeControl timeControl() const noexcept { return timeControl_; }
  [[nodiscard]] double rate() const noexcept { return timeControl_ == TimeControl::paused ? 0.0 : rate_; }
  [[nodiscard]] MediaTime currentTime() const noexcept;
  [[nodiscard]] MediaTime duration() const noexcept;

  void play() noexcept;
  void pause() noexcept;
  // Exact seek; completes on the next turn of the main queue.
  void seekToMs(int64_t ms) noexcept;
  void setVolume(float volume) noexcept;
  void setMuted(bool muted) noexcept;
  // At the end of the item: pause there (true), or stay at the end (false).
  void setPausesAtEnd(bool pauses) noexcept { pausesAtEnd_ = pauses; }

  // The item's track: whether there is one, its natural size and transform.
  [[nodiscard]] bool hasVideoTrack() const noexcept { return source_.width != 0; }
  [[nodiscard]] uint32_t naturalWidth() const noexcept { return source_.width; }
  [[nodiscard]] uint32_t naturalHeight() const noexcept { return source_.height; }
  [[nodiscard]] uint16_t preferredTransform() const noexcept { return source_.transform; }
  // The upright size once ready (0 x 0 before, or for a source without one).
  [[nodiscard]] double presentationWidth() const noexcept;
  [[nodiscard]] double presentationHeight() const noexcept;
  // Frames come out turned by the track's transform from now on.
  void setUprightComposition(bool upright) noexcept { upright_ = upright; }

  // The output: frames scaled to `width` x `height`. False when the size is
  // 0 or the buffer cannot be had.
  [[nodiscard]] bool addOutput(uint64_t width, uint64_t height) noexcept;
  void removeOutput() noexcept;
  [[nodiscard]] bool hasOutput() const noexcept { return output_ != nullptr; }
  // The item time (ns) that the loop's time maps to.
  [[nodiscard]] int64_t itemTimeForLoopTime(uint64_t loopNs) const noexcept;
  // Whether the frame at `itemNs` differs from the one copied last.
  [[nodiscard]] bool hasNewPixelBuffer(int64_t itemNs) const noexcept;
  // The frame at `itemNs`, drawn into the output's buffer; null without an
  // output.
  [[nodiscard]] const VideoPixelBuffer* copyPixelBuffer(int64_t itemNs) noexcept;
  [[nodiscard]] bool lockPixelBuffer() noexcept;
  void unlockPixelBuffer() noexcept { locked_ = false; }

  [[nodiscard]] float volume() const noexcept { return volume_; }
  [[nodiscard]] bool muted() const noexcept { return muted_; }

 private:
  [[nodiscard]] int64_t durationNs() const noexcept;
  [[nodiscard]] int64_t positionNs() const noexcept;
  void post(VideoNote note, bool finished) noexcept;
  void startRunning() noexcept;
  void armEndTimer() noexcept;
  void cancelTimers() noexcept;
  void setTimeControl(TimeControl t) noexcept;
  static void onEndTimer(void* context, const TimerFiring& firing) noexcept;
  static void onBufferTimer(void* context, const TimerFiring& firing) noexcept;
  static void onSeekTimer(void* context, const TimerFiring& firing) noexcept;

  Application& app_;
  VideoSource source_{};
  bool readable_ = false;
  bool remote_ = false;
  uint64_t itemId_ = 0;
  VideoListener listener_{};
  Status status_ = Status::unknown;
  TimeControl timeControl_ = TimeControl::paused;
  double rate_ = 1.0;
  bool wantsPlay_ = false;
  bool pausesAtEnd_ = true;
  bool upright_ = false;
  int64_t anchorPositionNs_ = 0;
  uint64_t anchorLoopNs_ = 0;
  uint64_t endTimer_ = 0, bufferTimer_ = 0, seekTimer_ = 0;
  float volume_ = 1.0f;
  bool muted_ = false;
  // output
  std::unique_ptr<uint8_t[]> output_;
  VideoPixelBuffer frame_{};
  int64_t lastFrameIndex_ = -1;
  bool locked_ = false;
};

}  // namespace vorlin::standin
