/*
 * Plays 16-bit samples against the application's loop clock and hands what has played to an
 * optional tap as floats. Position is an anchor frame and time, from which the current frame is
 * computed on demand; state changes take a new anchor and cancel or restart the end and feed
 * timers. Blocks posted for the observer carry a player's serial instead of its pointer, so a late
 * one finds a dead player gone. Feeding runs inside the feed timer or on a worker thread it wakes,
 * and the main thread joins that worker before touching the feeding position itself.
 */
#include "standin/audio_player.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "standin/url_download.hpp"
#include "vorlin/root/thread.hpp"

namespace vorlin::standin::audio_player {

namespace {

constexpr uint64_t kFeedPeriodNs = 10'000'000;
// The most frames one process call is given. prepare announces this number to the tap and the
// scratch buffers are sized from it, so all three change together.
constexpr uint32_t kMaxTapFrames = 4096;
constexpr size_t kPlayerCapacity = 16;
constexpr size_t kFeederStackBytes = 256u << 10;
constexpr size_t kFeederGuardBytes = 4096;
constexpr int32_t kParamError = -50;

std::atomic<uint8_t> gFeederMode{static_cast<uint8_t>(FeederMode::byClock)};
std::atomic<bool> gInterleaved{false};
std::atomic<bool> gTapFails{false};
std::atomic<bool> gTapsHeld{false};
std::atomic<uint64_t> gFramesFed{0};

// Live players by serial, so that a block posted for a player that is gone
// finds nothing (main thread only).
struct LivePlayer {
  uint64_t serial = 0;
  Player* player = nullptr;
};
LivePlayer gPlayers[kPlayerCapacity];
uint64_t gNextSerial = 1;

Player* playerOf(uint64_t serial) noexcept {
  for (const LivePlayer& p : gPlayers) {
    if (p.serial == serial && serial != 0) return p.player;
  }
  return nullptr;
}

// What a posted block tells: the serial in the high bits, the kind in the
// low three.
enum Tell : uint8_t { tellLoad = 0, tellStatus = 1, tellTimeControl = 2, tellEnd = 3, tellFail = 4 };

}  // namespace

class Tap {
 public:
  TapCallbacks callbacks{};
  void* storage = nullptr;
  std::atomic<int32_t> refs{1};
  Player* player = nullptr;  // set while it is in a player's mix
};

// The worker thread's shared state. lock guards stop and kicks; kicks is a counter compared with
// the last value seen, so several firings during one slow process call are answered by a single
// feedDue, which reads the newest due frame anyway.
struct Player::Feeder {
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  uint64_t kicks = 0;
  Thread thread;
};

// The new tap starts with one reference, the caller's, to be dropped with releaseTap. init runs
// before the caller has the pointer and may leave its own state in storage, which tapStorage
// returns later.
int32_t createTap(const TapCallbacks& callbacks, Tap** out) noexcept {
  if (out == nullptr) return kParamError;
  *out = nullptr;
  if (callbacks.version != 0 || callbacks.process == nullptr || gTapFails.load()) return kParamError;
  auto* tap = new (std::nothrow) Tap();
  if (tap == nullptr) return kParamError;
  tap->callbacks = callbacks;
  if (callbacks.init != nullptr) callbacks.init(tap, callbacks.clientInfo, &tap->storage);
  *out = tap;
  return 0;
}

void* tapStorage(Tap* tap) noexcept { return tap != nullptr ? tap->storage : nullptr; }

int32_t tapGetSourceAudio(Tap* tap, uint32_t frames, AudioBufferList* buffers, uint32_t* framesOut) noexcept {
  if (tap == nullptr || tap->player == nullptr || buffers == nullptr) return kParamError;
  return tap->player->fillTapBuffers(frames, buffers, framesOut);
}

void retainTap(Tap* tap) noexcept {
  if (tap != nullptr) tap->refs.fetch_add(1, std::memory_order_relaxed);
}

// fetch_sub returns the count before the subtraction, so 1 means this was the last reference. The
// acquire-release order makes other threads' earlier writes visible before the teardown, and
// finalize runs before the delete so that it can still read the tap's storage.
void releaseTap(Tap* tap) noexcept {
  if (tap == nullptr || tap->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (tap->callbacks.finalize != nullptr) tap->callbacks.finalize(tap);
  delete tap;
}

Player::Player(Application& app) noexcept : app_(app) {}

std::unique_ptr<Player> Player::local(Application& app, wav_file::Samples samples) noexcept {
  std::unique_ptr<Player> p(new (std::nothrow) Player(app));
  if (p == nullptr) return nullptr;
  p->samples_ = std::move(samples);
  return p;
}

std::unique_ptr<Player> Player::remote(Application& app, std::string_view url) noexcept {
  std::unique_ptr<Player> p(new (std::nothrow) Player(app));
  if (p == nullptr) return nullptr;
  p->remote_ = true;
  // The stream is opened when the main queue turns, as a network answer
  // would come: the player waits until then.
  (void)url;
  return p;
}

Player::~Player() {
  // Has to come first: it joins the feeder thread, which works on this object's members.
  setTap(nullptr);
  cancelEnd();
  if (feedTimer_ != 0) app_.invalidateTimer(feedTimer_);
  for (LivePlayer& p : gPlayers) {
    if (p.player == this) p = LivePlayer{};
  }
}

void Player::setObserver(const Observer* observer) noexcept {
  observed_ = observer != nullptr;
  observer_ = observer != nullptr ? *observer : Observer{};
  if (observer == nullptr || serial_ != 0) return;
  for (LivePlayer& p : gPlayers) {
    if (p.player != nullptr) continue;
    // With all sixteen slots taken serial_ stays 0 and nothing is posted, so the item does not
    // load until another call finds a free slot.
    serial_ = gNextSerial++;
    p = LivePlayer{serial_, this};
    break;
  }
  // The source is read (or found ready) on the next turn.
  if (serial_ != 0) {
    (void)app_.post(
        Block{&onLoaded, reinterpret_cast<void*>(static_cast<uintptr_t>(serial_ << 3 | tellLoad)), nullptr});
  }
}

void Player::onLoaded(void* context) noexcept {
  // The word packs serial and kind: serial 5 with tellEnd (3) is 5 << 3 | 3 = 43, and 43 >> 3 and
  // 43 & 7 give 5 and 3 back.
  const auto word = reinterpret_cast<uintptr_t>(context);
  Player* self = playerOf(word >> 3);
  if (self == nullptr) return;
  switch (static_cast<Tell>(word & 7)) {
    case tellLoad: {
      if (self->status_ != ItemStatus::unknown) return;
      if (self->remote_) {
        wav_file::Samples s;
        const bool ok = url_download::openStream({}, s) == wav_file::ReadResult::ok;
        if (ok) self->samples_ = std::move(s);
        self->status_ = ok ? ItemStatus::readyToPlay : ItemStatus::failed;
      } else {
        self->status_ = ItemStatus::readyToPlay;
      }
      if (self->observer_.statusChanged != nullptr) self->observer_.statusChanged(self->observer_.context);
      // Still the same player (the observer may have let it go)?
      self = playerOf(word >> 3);
      // A play() made before the item was ready left the player at waitingToPlay; this moves it on
      // to playing.
      if (self != nullptr) self->updateTimeControl();
      return;
    }
    case tellStatus:
      if (self->observer_.statusChanged != nullptr) self->observer_.statusChanged(self->observer_.context);
      return;
    case tellTimeControl:
      if (self->observer_.timeControlChanged != nullptr) self->observer_.timeControlChanged(self->observer_.context);
      return;
    case tellEnd:
      if (self->observer_.playedToEnd != nullptr) self->observer_.playedToEnd(self->observer_.context);
      return;
    case tellFail:
      if (self->observer_.failedToPlay != nullptr) self->observer_.failedToPlay(self->observer_.context);
      return;
  }
}

uint64_t Player::frameNow() const noexcept {
  // While nothing moves, the anchor is the position. updateTimeControl relies on this and takes
  // its anchor before it changes timeControl_.
  if (timeControl_ != TimeControl::playing || samples_.format.sampleRate == 0) return anchorFrame_;
  const uint64_t now = app_.loopTimeNs();
  const uint64_t elapsed = now > anchorNs_ ? now - anchorNs_ : 0;
  // Nanoseconds times the rate would pass 64 bits after some days of play, hence the 128-bit
  // product. For example, 10,000,000 ns at 44100 Hz gives 441 frames.
  const unsigned __int128 moved = static_cast<unsigned __int128>(elapsed) * samples_.format.sampleRate / 1'000'000'000u;
  const unsigned __int128 frame = anchorFrame_ + moved;
  return frame < samples_.frames() ? static_cast<uint64_t>(frame) : samples_.frames();
}

void Player::anchor() noexcept {
  anchorFrame_ = frameNow();
  anchorNs_ = app_.loopTimeNs();
}

MediaTime Player::currentTime() const noexcept {
  if (samples_.format.sampleRate == 0) return MediaTime{0, 1, MediaTime::kValid};
  return MediaTime{static_cast<int64_t>(frameNow()), static_cast<int32_t>(samples_.format.sampleRate),
                   MediaTime::kValid};
}

MediaTime Player::duration() const noexcept {
  if (status_ != ItemStatus::readyToPlay) return MediaTime{0, 0, MediaTime::kValid | MediaTime::kIndefinite};
  return MediaTime{static_cast<int64_t>(samples_.frames()), static_cast<int32_t>(samples_.format.sampleRate),
                   MediaTime::kValid};
}

void Player::play() noexcept {
  wantsToPlay_ = true;
  rate_ = 1;
  updateTimeControl();
}

void Player::pause() noexcept {
  wantsToPlay_ = false;
  rate_ = 0;
  updateTimeControl();
}

void Player::setStalled(bool stalled) noexcept {
  // A local file cannot run dry. wantsToPlay_ is left alone, so playback resumes by itself when
  // the stall ends.
  if (!remote_) return;
  stalled_ = stalled;
  updateTimeControl();
}

void Player::failNow() noexcept {
  pause();
  if (serial_ != 0) {
    (void)app_.post(
        Block{&onLoaded, reinterpret_cast<void*>(static_cast<uintptr_t>(serial_ << 3 | tellFail)), nullptr});
  }
}

void Player::seekToSeconds(double seconds) noexcept {
  const double rate = samples_.format.sampleRate;
  // Negative and NaN seconds both fail the comparison and land on 0; 1.5 s at 44100 Hz is frame
  // 66150.
  const double target = seconds > 0 ? seconds * rate : 0;
  const uint64_t frames = samples_.frames();
  const uint64_t frame = target >= static_cast<double>(frames) ? frames : static_cast<uint64_t>(target);
  // The thread must be gone before tapFedFrame_, which it advances, is set. Frames played since
  // the last feeding are not handed to the tap after a seek.
  stopFeeder();
  anchorFrame_ = frame;
  anchorNs_ = app_.loopTimeNs();
  tapFedFrame_ = frame;
  tapDueFrame_.store(frame, std::memory_order_release);
  cancelEnd();
  updateTimeControl();
  // A player that was already playing made updateTimeControl return early, so the end timer and
  // the feeder are started here.
  if (timeControl_ == TimeControl::playing) {
    scheduleEnd();
    startFeeder();
  }
}

void Player::updateTimeControl() noexcept {
  TimeControl next = TimeControl::paused;
  if (wantsToPlay_) {
    next = status_ == ItemStatus::readyToPlay && !stalled_ ? TimeControl::playing : TimeControl::waitingToPlay;
  }
  if (next == timeControl_) return;
  if (timeControl_ == TimeControl::playing) {
    // The order matters: the anchor needs timeControl_ still at playing, and the worker has to be
    // joined before feedDue runs here, because both use the same buffers and position.
    anchor();
    // What played up to here still reaches the tap.
    tapDueFrame_.store(anchorFrame_, std::memory_order_release);
    stopFeeder();
    if (tap_ != nullptr && tapPrepared_) feedDue();
    cancelEnd();
  }
  timeControl_ = next;
  if (next == TimeControl::playing) {
    // Time spent paused or waiting must not count as playback, so the clock half of the anchor is
    // renewed while the frame stays.
    anchorNs_ = app_.loopTimeNs();
    scheduleEnd();
    startFeeder();
  }
  if (serial_ != 0 && observed_) {
    (void)app_.post(
        Block{&onLoaded, reinterpret_cast<void*>(static_cast<uintptr_t>(serial_ << 3 | tellTimeControl)), nullptr});
  }
}

void Player::scheduleEnd() noexcept {
  cancelEnd();
  const uint64_t frames = samples_.frames();
  const uint64_t at = frameNow();
  const uint64_t left = frames > at ? frames - at : 0;
  const uint32_t rate = samples_.format.sampleRate != 0 ? samples_.format.sampleRate : 1;
  // Rounded up so that the last frame is over when the timer is due: one frame at 44100 Hz lasts
  // 22675.7 ns and becomes 22676.
  const uint64_t ns = (left * 1'000'000'000ull + rate - 1) / rate;
  endTimer_ = app_.scheduleTimer(ns, false, &onEndTimer, nullptr, serial_);
}

void Player::cancelEnd() noexcept {
  if (endTimer_ != 0) app_.invalidateTimer(endTimer_);
  endTimer_ = 0;
}

void Player::onEndTimer(void*, const TimerFiring& firing) noexcept {
  Player* self = playerOf(firing.userData);
  if (self == nullptr) return;
  self->endTimer_ = 0;
  // The last frames reach the tap, then the player rests at the end.
  self->anchorFrame_ = self->samples_.frames();
  self->anchorNs_ = self->app_.loopTimeNs();
  self->tapDueFrame_.store(self->anchorFrame_, std::memory_order_release);
  self->stopFeeder();
  if (self->tap_ != nullptr && self->tapPrepared_) self->feedDue();
  // The state is set directly instead of through updateTimeControl, so the observer gets the end
  // message and no separate time-control message.
  self->wantsToPlay_ = false;
  self->rate_ = 0;
  self->timeControl_ = TimeControl::paused;
  (void)self->app_.post(
      Block{&onLoaded, reinterpret_cast<void*>(static_cast<uintptr_t>(self->serial_ << 3 | tellEnd)), nullptr});
}

void Player::setTap(Tap* tap) noexcept {
  if (tap == tap_) return;
  if (tap_ != nullptr) {
    stopFeeder();
    if (tapPrepared_ && tap_->callbacks.unprepare != nullptr) tap_->callbacks.unprepare(tap_);
    tapPrepared_ = false;
    tap_->player = nullptr;
    releaseTap(tap_);
    tap_ = nullptr;
  }
  if (tap == nullptr) return;
  // Two halves of 2 × 4096 floats. An interleaved stereo block fills one half; planar channels
  // take a half each and use 4096 floats of it. Without this memory feedDue does nothing.
  if (tapScratch_ == nullptr) tapScratch_.reset(new (std::nothrow) float[kMaxTapFrames * 4]);
  retainTap(tap);
  tap_ = tap;
  tap->player = this;
  if (status_ == ItemStatus::readyToPlay) {
    const TapFormat format{static_cast<double>(samples_.format.sampleRate), samples_.format.channels,
                           gInterleaved.load()};
    if (tap->callbacks.prepare != nullptr) tap->callbacks.prepare(tap, kMaxTapFrames, format);
    tapPrepared_ = true;
  }
  tapFedFrame_ = frameNow();
  tapDueFrame_.store(tapFedFrame_, std::memory_order_release);
  if (timeControl_ == TimeControl::playing) startFeeder();
}

// The feed timer runs while the item plays into a prepared tap; each firing
// publishes how far playback got and feeds (or wakes the feeder thread).
void Player::startFeeder() noexcept {
  if (tap_ == nullptr || !tapPrepared_ || timeControl_ != TimeControl::playing) return;
  if (feedTimer_ == 0) feedTimer_ = app_.scheduleTimer(kFeedPeriodNs, true, &onFeedTimer, nullptr, serial_);
  const auto mode = static_cast<FeederMode>(gFeederMode.load());
  const bool threaded =
      mode == FeederMode::threaded || (mode == FeederMode::byClock && app_.clockMode() == ClockMode::real);
  // With feeder_ null the timer's firing feeds on the main thread, which is also the fallback when
  // the Feeder or its thread cannot be made.
  if (!threaded || feeder_ != nullptr) return;
  feeder_.reset(new (std::nothrow) Feeder());
  if (feeder_ == nullptr) return;
  auto spawned = spawnThread(kFeederStackBytes, kFeederGuardBytes, [this] {
    // The reference holds for the thread's whole life, since stopFeeder resets feeder_ after the
    // join.
    Feeder& f = *feeder_;
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(f.lock);
        f.wake.wait(lock, [&] { return f.stop || f.kicks != seen; });
        // stop is looked at before the kicks, so pending ones are dropped; callers that want the
        // remaining frames fed call feedDue after the join.
        if (f.stop) return;
        seen = f.kicks;
      }
      feedDue();
    }
  });
  if (!spawned) {
    feeder_.reset();
    return;
  }
  feeder_->thread = std::move(*spawned);
}

void Player::stopFeeder() noexcept {
  if (feedTimer_ != 0) app_.invalidateTimer(feedTimer_);
  feedTimer_ = 0;
  if (feeder_ == nullptr) return;
  {
    std::lock_guard<std::mutex> g(feeder_->lock);
    feeder_->stop = true;
  }
  feeder_->wake.notify_all();
  feeder_->thread.join();
  feeder_.reset();
}

void Player::onFeedTimer(void*, const TimerFiring& firing) noexcept {
  Player* self = playerOf(firing.userData);
  if (self == nullptr) return;
  // Published before the kick, so the worker woken by it sees at least this frame.
  self->tapDueFrame_.store(self->frameNow(), std::memory_order_release);
  if (self->feeder_ == nullptr) {
    self->feedDue();
    return;
  }
  {
    std::lock_guard<std::mutex> g(self->feeder_->lock);
    ++self->feeder_->kicks;
  }
  self->feeder_->wake.notify_one();
}

// On the feeder's thread (or the main thread when feeding synchronously, or
// while no feeder thread runs).
void Player::feedDue() noexcept {
  // One feeder at a time uses the buffers: the thread, or the main thread
  // while no thread runs.
  if (tapScratch_ == nullptr) return;
  float* scratch[2] = {tapScratch_.get(), tapScratch_.get() + kMaxTapFrames * 2};
  const uint64_t due = tapDueFrame_.load(std::memory_order_acquire);
  const bool interleaved = gInterleaved.load();
  const uint32_t channels = samples_.format.channels;
  if (gTapsHeld.load()) {
    // Held audio is skipped, not saved: feeding goes on from the due frame once the hold ends.
    tapFedFrame_ = std::max(tapFedFrame_, due);
    return;
  }
  while (tapFedFrame_ < due && tap_ != nullptr) {
    // A backlog goes out in pieces: 10000 frames become 4096, 4096 and 1808.
    const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(due - tapFedFrame_, kMaxTapFrames));
    AudioBufferList list{};
    if (interleaved) {
      list.count = 1;
      list.buffers[0] = AudioBuffer{channels, frames * channels * 4, scratch[0]};
    } else {
      list.count = channels;
      for (uint32_t c = 0; c < channels && c < 2; ++c) list.buffers[c] = AudioBuffer{1, frames * 4, scratch[c]};
    }
    uint32_t out = 0;
    const uint64_t before = tapFedFrame_;
    // The tap pulls its audio from inside this call through tapGetSourceAudio, and fillTapBuffers
    // moves tapFedFrame_ on by what it copied.
    tap_->callbacks.process(tap_, frames, &list, &out);
    // A tap that fetched nothing still moves on: playback does not wait.
    if (tapFedFrame_ == before) tapFedFrame_ += frames;
    gFramesFed.fetch_add(frames, std::memory_order_relaxed);
  }
}

int32_t Player::fillTapBuffers(uint32_t frames, AudioBufferList* buffers, uint32_t* framesOut) noexcept {
  const uint32_t channels = samples_.format.channels;
  const uint64_t total = samples_.frames();
  const uint64_t from = tapFedFrame_;
  const uint32_t n =
      static_cast<uint32_t>(std::min<uint64_t>({frames, kMaxTapFrames, from < total ? total - from : 0}));
  const int16_t* src = samples_.data() + from * channels;
  constexpr float kScale = 1.0f / 32768.0f;
  const bool interleaved = buffers->count == 1 && buffers->buffers[0].channels == channels && channels > 1;
  if (interleaved || channels == 1) {
    AudioBuffer& b = buffers->buffers[0];
    // byteSize is the room on entry and the bytes filled on return. A refusal leaves tapFedFrame_
    // alone, and feedDue then skips the block itself.
    if (b.data == nullptr || b.byteSize < n * channels * 4) return kParamError;
    for (uint32_t i = 0; i < n * channels; ++i) b.data[i] = static_cast<float>(src[i]) * kScale;
    b.byteSize = n * channels * 4;
  } else {
    if (buffers->count < channels) return kParamError;
    for (uint32_t c = 0; c < channels; ++c) {
      AudioBuffer& b = buffers->buffers[c];
      if (b.data == nullptr || b.byteSize < n * 4) return kParamError;
      for (uint32_t i = 0; i < n; ++i) b.data[i] = static_cast<float>(src[i * channels + c]) * kScale;
      b.byteSize = n * 4;
    }
  }
  if (framesOut != nullptr) *framesOut = n;
  // Past the end nothing is copied, yet the position moves by the frames asked for, so that the
  // loop in feedDue still comes to its end.
  tapFedFrame_ = from + (n > 0 ? n : frames);
  return 0;
}

void setFeederMode(FeederMode mode) noexcept { gFeederMode.store(static_cast<uint8_t>(mode)); }
void setTapInterleaved(bool interleaved) noexcept { gInterleaved.store(interleaved); }
void setTapCreationFails(bool fails) noexcept { gTapFails.store(fails); }
void setTapsHeld(bool held) noexcept { gTapsHeld.store(held); }
uint64_t framesFed() noexcept { return gFramesFed.load(); }

// Restores the switches and the frame count; players, their taps and the serial counter stay as
// they are.
void reset() noexcept {
  gFeederMode.store(static_cast<uint8_t>(FeederMode::byClock));
  gInterleaved.store(false);
  gTapFails.store(false);
  gTapsHeld.store(false);
  gFramesFed.store(0);
}

}  // namespace vorlin::standin::audio_player
