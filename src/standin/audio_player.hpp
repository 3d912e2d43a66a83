#pragma once
// The audio player as the stand-in keeps it: one player with its item, over
// a 16-bit PCM WAV file (wav_file) read from disk or streamed through the
// URL session stand-in, paced by the application's clock (virtual in tests
// and the script tool), and a processing tap that is handed the item's PCM
// as it plays.
//
// What the player tells its observer comes on the main thread: the item's
// status (ready once the source is read, or failed), the time-control
// status (playing, paused, waiting for data), the end of the item and a
// failure to play to the end.
//
// The tap: a player with a tap in its audio mix prepares it with the
// processing format (32-bit float, the file's rate and channels,
// non-interleaved unless a test asks for interleaved buffers) and feeds it
// every 10 ms of playback with the frames that played since. The feeder
// runs on a worker thread when the application runs on the real clock, and
// synchronously on the main thread on the virtual clock (tests choose).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "standin/application.hpp"
#include "standin/wav_file.hpp"

namespace vorlin::standin::audio_player {

// A media time: value / timescale seconds when valid and numeric.
struct MediaTime {
  static constexpr uint32_t kValid = 0x1;
  static constexpr uint32_t kPositiveInfinity = 0x4;
  static constexpr uint32_t kNegativeInfinity = 0x8;
  static constexpr uint32_t kIndefinite = 0x10;
  int64_t value = 0;
  int32_t timescale = 0;
  uint32_t flags = 0;
};

enum class ItemStatus : uint8_t { unknown = 0, readyToPlay = 1, failed = 2 };
enum class TimeControl : uint8_t { paused = 0, waitingToPlay = 1, playing = 2 };

// --- the processing tap
struct TapFormat {
  double sampleRate = 0;
  int32_t channels = 0;
  bool interleaved = false;
};
struct AudioBuffer {
  uint32_t channels = 0;
  uint32_t byteSize = 0;
  float* data = nullptr;  // null: no data
};
struct AudioBufferList {
  uint32_t count = 0;
  AudioBuffer buffers[2];
};
class Tap;
struct TapCallbacks {
  int32_t version = 0;
  void* clientInfo = nullptr;
  void (*init)(Tap* tap, void* clientInfo, void** storage) noexcept = nullptr;
  void (*finalize)(Tap* tap) noexcept = nullptr;
  void (*prepare)(Tap* tap, uint32_t maxFrames, const TapFormat& format) noexcept = nullptr;
  void (*unprepare)(Tap* tap) noexcept = nullptr;
  void (*process)(Tap* tap, uint32_t frames, AudioBufferList* buffers, uint32_t* framesOut) noexcept = nullptr;
};
// Status 0 ok; -50 bad arguments (or a creation the test made fail).
[[nodiscard]] int32_t createTap(const TapCallbacks& callbacks, Tap** out) noexcept;
[[nodiscard]] void* tapStorage(Tap* tap) noexcept;
// Fetches the source audio of the frames being processed into `buffers`
// (the process callback's own list); 0 ok.
[[nodiscard]] int32_t tapGetSourceAudio(Tap* tap, uint32_t frames, AudioBufferList* buffers,
                                        uint32_t* framesOut) noexcept;
void retainTap(Tap* tap) noexcept;
// The last release finalises the tap.
void releaseTap(Tap* tap) noexcept;

struct Observer {
  void* context = nullptr;
  void (*statusChanged)(void* context) noexcept = nullptr;
  void (*timeControlChanged)(void* context) noexcept = nullptr;
  void (*playedToEnd)(void* context) noexcept = nullptr;
  void (*failedToPlay)(void* context) noexcept = nullptr;
};

class Player {
 public:
  // A player of an item over samples already read (a local file); the
  // status turns ready on the next turn of the main queue.
  [[nodiscard]] static std::unique_ptr<Player> local(Application& app, wav_file::Samples samples) noexcept;
  // A player of an item streamed from `url`: it waits for data, and the
  // stream is read on the next turn (ready, or failed when the session
  // serves no audio).
  [[nodiscard]] static std::unique_ptr<Player> remote(Application& app, std::string_view url) noexcept;
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Observers are told from the main queue; null stops telling. The item
  // starts loading when first observed.
  void setObserver(const Observer* observer) noexcept;

  void play() noexcept;
  void pause() noexcept;
  [[nodiscard]] float rate() const noexcept { return rate_; }
  [[nodiscard]] TimeControl timeControlStatus() const noexcept { return timeControl_; }
  [[nodiscard]] ItemStatus status() const noexcept { return status_; }
  [[nodiscard]] MediaTime currentTime() const noexcept;
  [[nodiscard]] MediaTime duration() const noexcept;
  // An exact seek; past the end it lands on the end.
  void seekToSeconds(double seconds) noexcept;
  void setVolume(float volume) noexcept { volume_ = volume; }
  [[nodiscard]] float volume() const noexcept { return volume_; }
  // Whether the item has an audio track (a read source always has one).
  [[nodiscard]] bool hasAudioTrack() const noexcept { return status_ == ItemStatus::readyToPlay; }

  // The audio mix: the tap that sees the item's audio (retained while set),
  // or none.
  void setTap(Tap* tap) noexcept;
  [[nodiscard]] Tap* tap() const noexcept { return tap_; }

  // --- test API
  // A remote stream runs dry (waiting to play) or flows again.
  void setStalled(bool stalled) noexcept;
  // The item fails to play to its end now.
  void failNow() noexcept;

  // Used by the feeder (any thread through the tap).
  [[nodiscard]] int32_t fillTapBuffers(uint32_t frames, AudioBufferList* buffers, uint32_t* framesOut) noexcept;

 private:
  explicit Player(Application& app) noexcept;
  [[nodiscard]] uint64_t frameNow() const noexcept;
  void anchor() noexcept;
  void updateTimeControl() noexcept;
  void scheduleEnd() noexcept;
  void cancelEnd() noexcept;
  void startFeeder() noexcept;
  void stopFeeder() noexcept;
  void feedDue() noexcept;
  static void onLoaded(void* player) noexcept;
  static void onEndTimer(void* context, const TimerFiring& firing) noexcept;
  static void onFeedTimer(void* context, const TimerFiring& firing) noexcept;

  Application& app_;
  wav_file::Samples samples_;
  bool remote_ = false;
  bool stalled_ = false;
  bool wantsToPlay_ = false;
  ItemStatus status_ = ItemStatus::unknown;
  TimeControl timeControl_ = TimeControl::paused;
  float rate_ = 0;
  float volume_ = 1;
  // Position: frame `anchorFrame_` at loop time `anchorNs_`, moving while
  // the time control is playing.
  uint64_t anchorFrame_ = 0;
  uint64_t anchorNs_ = 0;
  uint64_t endTimer_ = 0;
  uint64_t feedTimer_ = 0;
  uint64_t serial_ = 0;
  Observer observer_{};
  bool observed_ = false;
  Tap* tap_ = nullptr;
  bool tapPrepared_ = false;
  // The frame the tap has been fed up to (the feeder's own), and the
  // frame that has played (published by the main thread).
  uint64_t tapFedFrame_ = 0;
  std::atomic<uint64_t> tapDueFrame_{0};
  // The buffers the tap processes into: two planes or one interleaved
  // buffer of up to 4096 frames.
  std::unique_ptr<float[]> tapScratch_;
  struct Feeder;
  std::unique_ptr<Feeder> feeder_;
};

// --- test API
enum class FeederMode : uint8_t { byClock = 0, synchronous = 1, threaded = 2 };
void setFeederMode(FeederMode mode) noexcept;
void setTapInterleaved(bool interleaved) noexcept;
void setTapCreationFails(bool fails) noexcept;
// Held: the feeders hand the taps nothing (the audio that plays meanwhile
// never reaches them).
void setTapsHeld(bool held) noexcept;
// Frames the feeders handed to taps (all players, ever).
[[nodiscard]] uint64_t framesFed() noexcept;
void reset() noexcept;

}  // namespace vorlin::standin::audio_player
