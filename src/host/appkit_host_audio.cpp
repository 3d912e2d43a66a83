// Audio playback: one source at a time (a local file or a URL with an
// optional cache file), its loaded, position, ended and failed events, and
// the 32-band spectrum computed from the samples the processing tap copies
// into the ring.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "host/appkit_host.hpp"
#include "host/host_internal.hpp"
#include "host/url_parts.hpp"
#include "standin/system_path.hpp"
#include "standin/url_download.hpp"
#include "standin/wav_file.hpp"

namespace vorlin::host {

namespace ap = standin::audio_player;

namespace {

// Twice a second for position events; the spectrum timer below fires 25 times a second. Both
// timers run only between audioPlay and a pause, stop, end or failure.
constexpr uint64_t kAudioPositionIntervalNs = 500'000'000;
constexpr uint64_t kAudioSpectrumIntervalNs = 40'000'000;
// A spectrum without new samples is shown again this long, then no more.
constexpr uint64_t kAudioSpectrumFreshNs = 250'000'000;
// One byte more than the longest path, for the closing zero.
constexpr size_t kPathCapacity = standin::SystemPath::kMaxBytes + 1;

// A URL with a scheme, as the player takes it.
bool isUrlWithScheme(std::string_view text) noexcept {
  // A bare path such as "song.wav" has no scheme and is refused, so audioLoadURL answers 2 for it.
  if (text.empty()) return false;
  const auto parts = parseUrl(text);
  return parts.has_value() && !parts->scheme.empty();
}

// mkdir -p of the folder that holds `path`.
bool makeParentFolders(const char* path) noexcept {
  // Works on a copy, since the path is cut at each slash in turn. For "/a/b/c.wav" the copy
  // becomes "/a/b", the loop creates "/a", and the last mkdir creates "/a/b".
  char dir[kPathCapacity];
  const size_t n = std::strlen(path);
  if (n >= sizeof dir) return false;
  std::memcpy(dir, path, n + 1);
  char* slash = std::strrchr(dir, '/');
  // A bare file name or a file directly under the root has no folder to create.
  if (slash == nullptr || slash == dir) return true;
  *slash = 0;
  // Starts after the first character so that the leading slash of an absolute path never yields an
  // empty folder name.
  for (char* p = dir + 1; *p != 0; ++p) {
    if (*p != '/') continue;
    *p = 0;
    if (::mkdir(dir, 0777) != 0 && errno != EEXIST) return false;
    *p = '/';
  }
  // The loop stops at slashes only, so the innermost folder is still to be made here. A folder
  // that exists already counts as success.
  return ::mkdir(dir, 0777) == 0 || errno == EEXIST;
}

// Moves a file; across file systems it is copied and the source deleted.
bool moveFile(const char* from, const char* to) noexcept {
  if (::rename(from, to) == 0) return true;
  // Only a move across file systems is worth copying; any other rename error would not be cured by
  // it.
  if (errno != EXDEV) return false;
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes the copy fail if the target exists, although rename would have replaced it. The
  // caller therefore unlinks the staging path first.
  const int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // A short write counts as a failure, so a full disk cannot leave a cut file that passes for a
    // whole one.
    if (::write(out, buf, static_cast<size_t>(n)) != n) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // The close comes first in the expression so that it runs even after a failed copy. Its result
  // counts because some file systems report write errors only at close.
  ok = ::close(out) == 0 && ok;
  if (!ok) {
    ::unlink(to);
    return false;
  }
  ::unlink(from);
  // The move counts as done once the copy is complete; a source that could not be deleted does not
  // change the result.
  return true;
}

// The download's end: the file goes to "<cache>.part" and, when its size is
// the expected one (or none is expected), over the cache path in one
// rename, so that the cache path always names a whole file, old or new.
// Anything else leaves the cache path as it was.
void audioCacheDownloadFinished(std::string_view file, int32_t httpStatus, bool error, std::string_view cachePath,
                                uint64_t expectedBytes) noexcept {
  // Status 0 passes as well as 200, for a download that carries no HTTP status. Others, such as
  // 206 or 404, are dropped, since their body need not be the whole file.
  if (error || file.empty() || (httpStatus != 0 && httpStatus != 200)) return;
  const standin::SystemPath downloaded(file), cache(cachePath);
  // The staging name needs five characters for ".part" and one for the closing zero, so the cache
  // path must be at least six bytes shorter than the buffer.
  if (!downloaded.ok() || !cache.ok() || cachePath.size() + 5 >= kPathCapacity) return;
  char staging[kPathCapacity];
  std::memcpy(staging, cache.c_str(), cachePath.size());
  // Six bytes, so that the closing zero is copied too.
  std::memcpy(staging + cachePath.size(), ".part", 6);
  if (!makeParentFolders(cache.c_str())) return;
  ::unlink(staging);
  // Staging sits in the same folder as the cache path. The slow copy, if one is needed, happens
  // here, and the last rename stays within one file system, where it is atomic.
  if (!moveFile(downloaded.c_str(), staging)) return;
  struct stat st {};
  // A failed stat and an empty file both give 0, which never matches a nonzero expected size.
  const uint64_t size = ::stat(staging, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (expectedBytes != 0 && size != expectedBytes) {
    ::unlink(staging);
    return;
  }
  if (::rename(staging, cache.c_str()) != 0) ::unlink(staging);
}

// --- the processing tap's callbacks (the audio thread but init and
// finalize)

void spectrumTapInit(ap::Tap*, void* clientInfo, void** storage) noexcept { *storage = clientInfo; }

// The tap owns the state once it is created: init puts the pointer in the tap's storage, the other
// callbacks read it from there, and this frees it when the tap ends.
void spectrumTapFinalize(ap::Tap* tap) noexcept {
  freeSpectrumTapState(static_cast<SpectrumTapState*>(ap::tapStorage(tap)));
}

// Stores the format for two readers: the process callback needs the channel layout, the spectrum
// timer the sample rate. The fields are atomic because those readers run on different threads.
void spectrumTapPrepare(ap::Tap* tap, uint32_t, const ap::TapFormat& format) noexcept {
  auto* state = static_cast<SpectrumTapState*>(ap::tapStorage(tap));
  state->sampleRate.store(format.sampleRate, std::memory_order_relaxed);
  state->channels.store(format.channels, std::memory_order_relaxed);
  state->interleaved.store(format.interleaved ? 1 : 0, std::memory_order_relaxed);
}

// Nothing to undo here, as the state lives until finalize.
void spectrumTapUnprepare(ap::Tap*) noexcept {}

// Pulls the source audio through into the player's own buffers and copies it to the ring without
// changing it, so the spectrum does not alter what is heard. It runs on the audio thread and must
// not block or allocate.
void spectrumTapProcess(ap::Tap* tap, uint32_t frames, ap::AudioBufferList* buffers, uint32_t* framesOut) noexcept {
  uint32_t got = 0;
  if (ap::tapGetSourceAudio(tap, frames, buffers, &got) != 0) return;
  // Reports the frames actually obtained, which can be fewer than asked for; only that many go
  // into the ring.
  if (framesOut != nullptr) *framesOut = got;
  auto* state = static_cast<SpectrumTapState*>(ap::tapStorage(tap));
  const int32_t channels = state->channels.load(std::memory_order_relaxed);
  if (channels <= 0 || buffers->count == 0) return;
  const bool interleaved = state->interleaved.load(std::memory_order_relaxed) != 0;
  // Interleaved audio has all channels in the first buffer, so one pointer is passed along with
  // the channel count. Otherwise each channel has its own buffer.
  if (interleaved) {
    const float* first = buffers->buffers[0].data;
    if (first == nullptr) return;
    spectrumWriteFrames(*state, &first, 1, got, channels, true);
    return;
  }
  const float* planes[2] = {};
  // At most the first two channels are handed over, to fit the two-entry array; with 5.1 audio in
  // separate buffers the other four are left out.
  const uint32_t count = buffers->count < 2 ? buffers->count : 2;
  for (uint32_t c = 0; c < count; ++c) planes[c] = buffers->buffers[c].data;
  spectrumWriteFrames(*state, planes, count, got, channels, false);
}

// Carried by the posted block. The generation tells whether the item it was made for is still the
// current one when the block runs.
struct TapInstall {
  VorlinAppKitHost* host;
  uint64_t generation;
};

}  // namespace

// A time counts as valid only if its valid flag is set and it is neither infinite nor indefinite,
// as the duration of a live stream can be.
int64_t audioMediaTimeMs(const ap::MediaTime& t) noexcept {
  constexpr uint32_t kNotNumeric =
      ap::MediaTime::kPositiveInfinity | ap::MediaTime::kNegativeInfinity | ap::MediaTime::kIndefinite;
  return mediaTimeMs(t.value, t.timescale, (t.flags & ap::MediaTime::kValid) != 0 && (t.flags & kNotNumeric) == 0);
}

// Stops the old source first, so even a load that fails leaves nothing playing.
int32_t VorlinAppKitHost::audioLoadPath(std::string_view path) noexcept {
  (void)audioStop();
  return audioLoadLocal(path);
}

// Returns 0 when the player is installed, 1 when the file is not there and 2 when it cannot be
// played. Nothing is installed unless it returns 0, so audioLoadURL can fall back to the remote
// source.
int32_t VorlinAppKitHost::audioLoadLocal(std::string_view path) noexcept {
  const std::string_view resolved = resolvedAssetFilePath(path);
  // Reading the file is the check that it decodes; the player then plays
  // what was read.
  standin::wav_file::Samples samples;
  switch (standin::wav_file::read(resolved, samples)) {
    case standin::wav_file::ReadResult::ok:
      break;
    case standin::wav_file::ReadResult::notFound:
      return 1;
    case standin::wav_file::ReadResult::notAudio:
    case standin::wav_file::ReadResult::notAFile:  // there, but nothing that plays
    case standin::wav_file::ReadResult::noMemory:
      return 2;
  }
  auto player = ap::Player::local(*app_, std::move(samples));
  if (player == nullptr) return 2;
  audioInstallItem(std::move(player), true);
  return 0;
}

// Returns 0 when playing from the network, 1 when the cached file serves the load and 2 on
// failure. The 1 differs from audioLoadLocal, where it means not found.
int32_t VorlinAppKitHost::audioLoadURL(std::string_view url, std::string_view cachePath,
                                       uint64_t expectedBytes) noexcept {
  (void)audioStop();
  if (!isUrlWithScheme(url)) return 2;
  const standin::SystemPath cache(cachePath);
  struct stat st {};
  if (cache.ok() && ::stat(cache.c_str(), &st) == 0) {
    const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // The size is compared before the file is decoded. A cached file of the wrong size, or one
    // that does not load, is deleted below and the remote source is used instead.
    if ((expectedBytes == 0 || size == expectedBytes) && audioLoadLocal(cachePath) == 0) return 1;
    ::unlink(cache.c_str());
  }
  auto player = ap::Player::remote(*app_, url);
  if (player == nullptr) return 2;
  audioInstallItem(std::move(player), false);
  // The player streams the URL by itself; this separate download only fills the cache for a later
  // load.
  if (!cachePath.empty()) startAudioCacheDownload(url, cachePath, expectedBytes);
  return 0;
}

// The end callback is a free function that gets the cache path and size, not the host, so it can
// finish after the player that started it is gone.
void VorlinAppKitHost::startAudioCacheDownload(std::string_view url, std::string_view cachePath,
                                               uint64_t expectedBytes) noexcept {
  audioCacheDownload_ =
      standin::url_download::startDownload(*app_, url, &audioCacheDownloadFinished, cachePath, expectedBytes);
}

bool VorlinAppKitHost::audioCacheDownloadRunning() const noexcept {
  return standin::url_download::running(audioCacheDownload_);
}

// All item state is set before the observer, so a callback finds the values of the new item. A
// remote source starts as buffering, and the first change to playing then sends a position event.
void VorlinAppKitHost::audioInstallItem(std::unique_ptr<ap::Player> player, bool localSource) noexcept {
  audioPlayer_ = std::move(player);
  audioSourceIsLocal_ = localSource;
  audioBuffering_ = !localSource;
  audioLoadedEmitted_ = false;
  // Makes a tap install still queued for an earlier item give up when it runs.
  ++audioItemGeneration_;
  static constexpr ap::Observer kObserver{
      nullptr,
      [](void* h) noexcept { static_cast<VorlinAppKitHost*>(h)->audioItemStatusChanged(); },
      [](void* h) noexcept { static_cast<VorlinAppKitHost*>(h)->audioTimeControlChanged(); },
      [](void* h) noexcept { static_cast<VorlinAppKitHost*>(h)->audioDidPlayToEnd(); },
      [](void* h) noexcept { static_cast<VorlinAppKitHost*>(h)->audioDidFail(); },
  };
  // The shared table has no context; a copy gets this host, which each callback casts back.
  ap::Observer observer = kObserver;
  observer.context = this;
  audioPlayer_->setObserver(&observer);
  audioObservingStatus_ = true;
  audioInstallSpectrumTap(audioItemGeneration_);
}

// The tracks load first; the tap goes in on a later turn of the main queue,
// when the item is still the current one.
void VorlinAppKitHost::audioInstallSpectrumTap(uint64_t itemGeneration) noexcept {
  auto* install = new (std::nothrow) TapInstall{this, itemGeneration};
  if (install == nullptr) return;
  const standin::Block block{[](void* c) {
                               auto* in = static_cast<TapInstall*>(c);
                               VorlinAppKitHost* host = in->host;
                               const uint64_t generation = in->generation;
                               delete in;
                               // The generation alone is not enough: a teardown without a new load
                               // leaves it unchanged, and the null check on the player catches
                               // that case.
                               if (host->didShutdown() || host->audioItemGeneration_ != generation ||
                                   host->audioPlayer_ == nullptr || !host->audioPlayer_->hasAudioTrack()) {
                                 return;
                               }
                               SpectrumTapState* state = newSpectrumTapState();
                               if (state == nullptr) return;
                               ap::TapCallbacks callbacks;
                               callbacks.version = 0;
                               callbacks.clientInfo = state;
                               callbacks.init = &spectrumTapInit;
                               callbacks.finalize = &spectrumTapFinalize;
                               callbacks.prepare = &spectrumTapPrepare;
                               callbacks.unprepare = &spectrumTapUnprepare;
                               callbacks.process = &spectrumTapProcess;
                               ap::Tap* tap = nullptr;
                               if (ap::createTap(callbacks, &tap) != 0 || tap == nullptr) {
                                 // No tap exists to run finalize, so the state is freed by hand.
                                 freeSpectrumTapState(state);
                                 return;  // playback goes on without spectrum
                               }
                               host->audioPlayer_->setTap(tap);
                               // Keeps the reference from createTap, which
                               // audioTearDownSpectrumTap releases. The state pointer is only
                               // borrowed from the tap and must not be used after that release.
                               host->audioSpectrumTap_ = tap;
                               host->audioSpectrumState_ = state;
                               host->audioSpectrumLastWritten_ = 0;
                               host->audioSpectrumFreshNs_ = 0;
                             },
                             install, [](void* c) { delete static_cast<TapInstall*>(c); }};
  if (!app_->post(block)) delete install;
}

// Reads position, duration and rate from the current player. Without a player these fields stay
// zero, as in the failed event, which is sent after the teardown.
void VorlinAppKitHost::emitAudioEventOfKind(VorlinAppKitMediaEventKind kind) noexcept {
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindAudio;
  e.timestampNs = app_->wallClockNs();
  e.audioKind = kind;
  if (audioPlayer_ != nullptr) {
    const int64_t position = audioMediaTimeMs(audioPlayer_->currentTime());
    const int64_t duration = audioMediaTimeMs(audioPlayer_->duration());
    const bool ended = kind == VorlinAppKitMediaEventKindEnded;
    const bool buffering = !audioSourceIsLocal_ && audioBuffering_;
    // An ended event reports the duration as its position, so the two match exactly even if the
    // player stopped a little short.
    e.audioPositionMs = ended ? duration : position;
    e.audioDurationMs = duration;
    e.audioPlaying = audioPlayer_->rate() > 0 && !ended ? 1 : 0;
    e.audioBuffering = buffering && !ended ? 1 : 0;
  }
  emitEvent(e);
}

// A failure can come through the status or through the observer's own failure callback. The first
// one tears down the player, so a second returns at the null check.
void VorlinAppKitHost::audioItemStatusChanged() noexcept {
  if (audioPlayer_ == nullptr) return;
  switch (audioPlayer_->status()) {
    case ap::ItemStatus::readyToPlay:
      if (!audioLoadedEmitted_) {
        // Set before the event goes out, so a status change during its handling cannot send a
        // second loaded event.
        audioLoadedEmitted_ = true;
        emitAudioEventOfKind(VorlinAppKitMediaEventKindLoaded);
      }
      break;
    case ap::ItemStatus::failed:
      audioDidFail();
      break;
    case ap::ItemStatus::unknown:
      break;
  }
}

void VorlinAppKitHost::audioTimeControlChanged() noexcept {
  if (audioPlayer_ == nullptr || audioSourceIsLocal_) return;
  const bool buffering = audioPlayer_->timeControlStatus() == ap::TimeControl::waitingToPlay;
  // Only a real change between waiting and not waiting sends an event.
  if (buffering == audioBuffering_) return;
  audioBuffering_ = buffering;
  emitAudioEventOfKind(VorlinAppKitMediaEventKindPosition);
}

bool VorlinAppKitHost::audioPlay() noexcept {
  if (audioPlayer_ == nullptr) return false;
  audioPlayer_->play();
  // A nonzero handle means the timer is running, so calling play twice does not start a second
  // one.
  if (audioPositionTimer_ == 0) {
    audioPositionTimer_ = app_->scheduleTimer(
        kAudioPositionIntervalNs, true,
        [](void* h, const standin::TimerFiring&) { static_cast<VorlinAppKitHost*>(h)->audioPositionTimerFired(); },
        this, 0);
  }
  if (audioSpectrumTimer_ == 0) {
    audioSpectrumTimer_ = app_->scheduleTimer(
        kAudioSpectrumIntervalNs, true,
        [](void* h, const standin::TimerFiring&) { static_cast<VorlinAppKitHost*>(h)->audioSpectrumTimerFired(); },
        this, 0);
  }
  return true;
}

// Keeps the player and its position; audioPlay resumes and starts both timers again. A running
// cache download is not touched.
bool VorlinAppKitHost::audioPause() noexcept {
  if (audioPlayer_ == nullptr) return false;
  audioPlayer_->pause();
  stopAudioPositionTimer();
  stopAudioSpectrumTimer();
  return true;
}

// Returns false when nothing was loaded. Unlike the end of playback, a stop also cancels the cache
// download.
bool VorlinAppKitHost::audioStop() noexcept {
  stopAudioPositionTimer();
  stopAudioSpectrumTimer();
  if (audioPlayer_ == nullptr) return false;
  audioTearDownPlayer(true);
  return true;
}

bool VorlinAppKitHost::audioSeekToMs(uint64_t ms) noexcept {
  if (audioPlayer_ == nullptr) return false;
  // Caps the value at the largest signed 64-bit number before the change to seconds; 1500 ms
  // becomes 1.5.
  const uint64_t clamped = ms < static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                               ? ms
                               : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  audioPlayer_->seekToSeconds(static_cast<double>(clamped) / 1000.0);
  return true;
}

bool VorlinAppKitHost::audioSetVolume(double volume) noexcept {
  if (audioPlayer_ == nullptr) return false;
  audioPlayer_->setVolume(static_cast<float>(volume));
  return true;
}

void VorlinAppKitHost::audioPositionTimerFired() noexcept {
  if (audioPlayer_ == nullptr) {
    stopAudioPositionTimer();
    return;
  }
  emitAudioEventOfKind(VorlinAppKitMediaEventKindPosition);
}

void VorlinAppKitHost::stopAudioPositionTimer() noexcept {
  if (audioPositionTimer_ != 0) app_->invalidateTimer(audioPositionTimer_);
  audioPositionTimer_ = 0;
}

void VorlinAppKitHost::stopAudioSpectrumTimer() noexcept {
  if (audioSpectrumTimer_ != 0) app_->invalidateTimer(audioSpectrumTimer_);
  audioSpectrumTimer_ = 0;
}

// One window that is not fully covered or hidden is enough; with none visible the spectrum work is
// skipped.
bool VorlinAppKitHost::anyHostWindowVisibleOnGlass() const noexcept {
  for (const HostWindow& hw : windows_) {
    const standin::Window* w = hw.window;
    if (w != nullptr && (w->occlusionState() & standin::kOcclusionStateVisible) != 0) return true;
  }
  return false;
}

// Sends one spectrum event per tick while sound is really playing and can be seen. The timer keeps
// running through buffering or hidden windows, so the spectrum returns without a new play call.
void VorlinAppKitHost::audioSpectrumTimerFired() noexcept {
  if (audioPlayer_ == nullptr) {
    stopAudioSpectrumTimer();
    return;
  }
  SpectrumTapState* state = audioSpectrumState_;
  if (state == nullptr || !(audioPlayer_->rate() > 0) || (!audioSourceIsLocal_ && audioBuffering_) ||
      !anyHostWindowVisibleOnGlass() || state->written.load(std::memory_order_acquire) < kSpectrumWindow) {
    return;
  }
  const uint64_t now = app_->wallClockNs();
  const uint64_t seen = state->written.load(std::memory_order_acquire);
  // An unchanged count means no new samples. If the last ones came at 1000 ms, the ticks at 1040
  // to 1240 ms still send an event, and the one at 1280 ms does not, as 280 is over 250.
  if (seen == audioSpectrumLastWritten_) {
    if (audioSpectrumFreshNs_ == 0 || now - audioSpectrumFreshNs_ > kAudioSpectrumFreshNs) return;
  } else {
    audioSpectrumLastWritten_ = seen;
    audioSpectrumFreshNs_ = now;
  }
  // Made on first use and kept from one item to the next; if it cannot be made, the next tick
  // tries again.
  if (audioSpectrumFft_ == nullptr) audioSpectrumFft_ = SpectrumFft::make();
  if (audioSpectrumFft_ == nullptr) return;
  // Read again to take the newest samples, as the audio thread may have written more since the
  // check above.
  const uint64_t written = state->written.load(std::memory_order_acquire);
  const double sampleRate = state->sampleRate.load(std::memory_order_relaxed);
  // The comparison is written this way round so that a NaN rate is refused along with zero.
  if (written < kSpectrumWindow || !(sampleRate > 0)) return;
  float windowed[kSpectrumWindow];
  spectrumWindowedSamples(*state, written, windowed);
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindAudio;
  e.timestampNs = now;
  e.audioKind = VorlinAppKitMediaEventKindSpectrum;
  e.audioPlaying = 1;
  const int64_t position = audioMediaTimeMs(audioPlayer_->currentTime());
  const int64_t duration = audioMediaTimeMs(audioPlayer_->duration());
  e.audioPositionMs = position > 0 ? position : 0;
  e.audioDurationMs = duration > 0 ? duration : 0;
  spectrumBandsOf(*audioSpectrumFft_, windowed, sampleRate, e.spectrumBands);
  emitEvent(e);
}

// The player is dropped at the end, so playing again needs a new load; until then audioPlay
// returns false.
void VorlinAppKitHost::audioDidPlayToEnd() noexcept {
  if (audioPlayer_ == nullptr) return;
  stopAudioPositionTimer();
  // Must be read before the teardown. The event is then built by hand, because
  // emitAudioEventOfKind would find no player and send zeros.
  const int64_t duration = audioMediaTimeMs(audioPlayer_->duration());
  // A cache download still running completes: the file serves the next
  // load.
  audioTearDownPlayer(false);
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindAudio;
  e.timestampNs = app_->wallClockNs();
  e.audioKind = VorlinAppKitMediaEventKindEnded;
  e.audioPositionMs = duration;
  e.audioDurationMs = duration;
  // Sent last, so a new source loaded in answer to the event is not torn down by this call.
  emitEvent(e);
}

// Position and duration in the failed event are zero, since the player is gone by then. The cache
// download is cancelled too.
void VorlinAppKitHost::audioDidFail() noexcept {
  if (audioPlayer_ == nullptr) return;
  stopAudioPositionTimer();
  audioTearDownPlayer(true);
  emitAudioEventOfKind(VorlinAppKitMediaEventKindFailed);
}

void VorlinAppKitHost::audioTearDownSpectrumTap() noexcept {
  stopAudioSpectrumTimer();
  // The mix goes first: the player stops feeding the tap before the state
  // is let go, and the tap's last release frees the state.
  if (audioPlayer_ != nullptr) audioPlayer_->setTap(nullptr);
  // Cleared before the release below, which can free the state, so the spectrum timer never sees a
  // dangling pointer.
  audioSpectrumState_ = nullptr;
  audioSpectrumLastWritten_ = 0;
  audioSpectrumFreshNs_ = 0;
  if (audioSpectrumTap_ != nullptr) ap::releaseTap(audioSpectrumTap_);
  audioSpectrumTap_ = nullptr;
}

// The tap is removed first, while the player still exists to let go of it. The generation is not
// changed here; only a new install raises it.
void VorlinAppKitHost::audioTearDownPlayer(bool cancelDownload) noexcept {
  audioTearDownSpectrumTap();
  if (audioPlayer_ != nullptr) {
    // The observer goes before the pause, so the pause cannot call back into a host that is
    // halfway through the teardown.
    audioPlayer_->setObserver(nullptr);
    audioObservingStatus_ = false;
    audioPlayer_->pause();
  }
  audioPlayer_.reset();
  audioSourceIsLocal_ = false;
  audioBuffering_ = false;
  audioLoadedEmitted_ = false;
  if (cancelDownload) standin::url_download::cancel(audioCacheDownload_);
  // The handle is forgotten in both cases. After an ended item the download runs on, but a later
  // stop no longer cancels it.
  audioCacheDownload_ = 0;
}

}  // namespace vorlin::host
