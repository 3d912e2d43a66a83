/*
 * Turns a one-line text description into a synthetic video source and plays it without a decoder.
 * The parsed source fixes the duration and every pixel drawn. The position is computed on demand
 * from an anchor pair (item position, loop time) while playing, and is just the anchor position
 * otherwise, so each change of state must set the anchors before it arms the end timer. One-shot
 * timers on the application drive buffering, seek completion and the end. What happens is queued
 * to the listener as heap-allocated notes, and the output draws a frame only when one is copied.
 */
#include "standin/video_player.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "standin/application.hpp"
#include "standin/system_path.hpp"

namespace vorlin::standin {
namespace {

constexpr size_t kMaxVideoDescriptionBytes = 1024;
// The output's rows carry this much padding, so that a reader that ignores
// the stride reads the wrong bytes.
constexpr uint64_t kVideoRowPaddingBytes = 64;
// Copying a frame writes only the visible pixels, so this value stays in the padding for the life
// of the buffer.
constexpr uint8_t kVideoPaddingByte = 0xEE;
// The player's clock unit for reported times: microseconds.
constexpr int32_t kVideoTimescale = 1'000'000;

bool isVideoTextBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The whole word must be consumed, so "30fps" fails where "30" passes. A number too large for T
// fails too, through the error code.
template <typename T>
bool parseVideoWord(std::string_view s, T& out) noexcept {
  if (s.empty()) return false;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && p == s.data() + s.size();
}

// Splits at the first 'x': "640x360" gives 640 and 360, while "1x2x3" fails because "2x3" is not
// entirely a number. On failure w may already be written, so callers must pass scratch storage.
bool parseVideoSize(std::string_view word, uint32_t& w, uint32_t& h) noexcept {
  const size_t x = word.find('x');
  if (x == std::string_view::npos) return false;
  return parseVideoWord(word.substr(0, x), w) && parseVideoWord(word.substr(x + 1), h);
}

// Carries its own copy of the listener and item id and no pointer to the player, so a queued note
// can still be delivered after the player is gone.
struct PostedVideoNote {
  VideoListener listener;
  uint64_t itemId;
  VideoNote note;
  bool finished;
};

// Frees the note before calling out, working from a stack copy, so nothing here depends on what
// the listener does during the call.
void runVideoNote(void* context) {
  auto* n = static_cast<PostedVideoNote*>(context);
  const PostedVideoNote copy = *n;
  delete n;
  copy.listener.notify(copy.listener.context, copy.itemId, copy.note, copy.finished);
}

void dropVideoNote(void* context) { delete static_cast<PostedVideoNote*>(context); }

}  // namespace

// Works on a local source and assigns `out` only after the last check. The size must be the first
// word; the others may come in any order, and a repeated numeric setting takes its last value.
VideoSourceRead parseVideoSource(std::string_view text, VideoSource& out) noexcept {
  VideoSource s;
  bool sized = false, counted = false, timed = false;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isVideoTextBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isVideoTextBlank(text[i])) ++i;
    // Only trailing blanks were left, as after a final newline.
    if (i == start) break;
    const std::string_view word = text.substr(start, i - start);
    const size_t eq = word.find('=');
    const std::string_view name = word.substr(0, eq);
    // A name without '=' gets an empty value, which the number parser refuses, so a bare "frames"
    // is bad.
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : word.substr(eq + 1);
    if (!sized) {
      if (!parseVideoSize(word, s.width, s.height)) return VideoSourceRead::bad;
      sized = true;
    } else if (name == "frames") {
      if (!parseVideoWord(value, s.frames)) return VideoSourceRead::bad;
      counted = true;
    } else if (name == "rate") {
      if (!parseVideoWord(value, s.rate)) return VideoSourceRead::bad;
      timed = true;
    } else if (name == "transform") {
      // The first test refuses 45, the second refuses 360: a full turn has to be written as 0.
      if (!parseVideoWord(value, s.transform) || s.transform % 90 != 0 || s.transform > 270)
        return VideoSourceRead::bad;
    } else if (name == "buffer") {
      if (!parseVideoWord(value, s.bufferMs) || s.bufferMs > 600'000) return VideoSourceRead::bad;
    } else if (word == "lock=fail") {
      s.lockFails = true;
    } else if (word == "stall") {
      s.stalls = true;
    } else if (word == "nopresentation") {
      s.noPresentationSize = true;
    } else if (word == "broken") {
      s.broken = true;
    } else {
      return VideoSourceRead::bad;
    }
  }
  if (!sized || !counted || !timed) return VideoSourceRead::bad;
  if (s.width == 0 || s.height == 0 || s.width > VideoSource::kMaxSide || s.height > VideoSource::kMaxSide) {
    return VideoSourceRead::bad;
  }
  if (s.frames == 0 || s.frames > VideoSource::kMaxFrames) return VideoSourceRead::bad;
  // The number parser accepts "inf" and "nan", so finiteness is checked here. The duration divides
  // by this rate, which is why 0 is refused.
  if (!std::isfinite(s.rate) || s.rate <= 0 || s.rate > 1000) return VideoSourceRead::bad;
  out = s;
  return VideoSourceRead::ok;
}

VideoSourceRead readVideoSourceFile(std::string_view path, VideoSource& out) noexcept {
  const SystemPath name(path);
  if (!name.ok()) return VideoSourceRead::missing;
  // Without O_NONBLOCK a FIFO would wait for a writer; only a regular file
  // is read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return VideoSourceRead::missing;
  struct stat st {};
  // Asks about the open descriptor rather than the path, so the answer concerns the very file that
  // is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return VideoSourceRead::missing;
  }
  // The one extra byte tells a description of exactly 1024 bytes, which is accepted, from a longer
  // one, which fills the buffer to 1025 and is bad.
  char bytes[kMaxVideoDescriptionBytes + 1];
  size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + have, sizeof bytes - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (have > kMaxVideoDescriptionBytes) return VideoSourceRead::bad;
  return parseVideoSource(std::string_view(bytes, have), out);
}

// Returns a view into `url`, so it lives no longer than that text. The query goes first because a
// '/' inside it would otherwise be taken for the last separator: "/a/clip.txt?from=/b" gives
// "clip.txt". A host without a path, or a path ending in '/', gives an empty name.
std::string_view videoSourceNameOfUrl(std::string_view url) noexcept {
  const size_t end = url.find_first_of("?#");
  if (end != std::string_view::npos) url = url.substr(0, end);
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    url = url.substr(scheme + 3);
    const size_t path = url.find('/');
    url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
  }
  const size_t slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

// ---------------------------------------------------------------------------
// The player

VideoPlayer::VideoPlayer(Application& app, const VideoSource* source, bool remote, uint64_t itemId,
                         VideoListener listener) noexcept
    : app_(app), remote_(remote), itemId_(itemId), listener_(listener) {
  if (source != nullptr) {
    source_ = *source;
    // A broken source is still copied, so its track size stays readable although the item fails.
    readable_ = !source->broken;
  }
  // The item learns what it holds by the time the loop turns.
  status_ = readable_ ? Status::ready : Status::failed;
  post(VideoNote::status, true);
}

// The timers hold a raw pointer to this player, so they must not outlive it. Notes already posted
// are not withdrawn.
VideoPlayer::~VideoPlayer() { cancelTimers(); }

void VideoPlayer::post(VideoNote note, bool finished) noexcept {
  if (listener_.notify == nullptr) return;
  auto* n = new (std::nothrow) PostedVideoNote{listener_, itemId_, note, finished};
  if (n == nullptr) return;
  // A queued note belongs to its block, which is freed by one of the two functions given; a
  // refused one is still owned here.
  if (!app_.post(Block{&runVideoNote, n, &dropVideoNote})) delete n;
}

int64_t VideoPlayer::durationNs() const noexcept {
  if (!readable_) return 0;
  // 90 frames at 30 a second give 3,000,000,000 ns.
  return static_cast<int64_t>(std::llround(static_cast<double>(source_.frames) * 1e9 / source_.rate));
}

// Adds the loop time since the anchor while playing and stops at the duration, so a late end timer
// never shows a position past the end. Waiting for data counts as standing still.
int64_t VideoPlayer::positionNs() const noexcept {
  if (timeControl_ != TimeControl::playing) return anchorPositionNs_;
  const uint64_t now = app_.loopTimeNs();
  const int64_t ran = now > anchorLoopNs_ ? static_cast<int64_t>(now - anchorLoopNs_) : 0;
  const int64_t at = anchorPositionNs_ + ran;
  const int64_t end = durationNs();
  return at < end ? at : end;
}

MediaTime VideoPlayer::currentTime() const noexcept {
  return MediaTime{positionNs() / 1000, kVideoTimescale, true, false};
}

MediaTime VideoPlayer::duration() const noexcept {
  // An item that is not ready has no duration yet.
  if (status_ != Status::ready) return MediaTime{0, 0, false, true};
  return MediaTime{durationNs() / 1000, kVideoTimescale, true, false};
}

void VideoPlayer::setTimeControl(TimeControl t) noexcept {
  if (timeControl_ == t) return;
  timeControl_ = t;
  post(VideoNote::time_control, true);
}

void VideoPlayer::cancelTimers() noexcept {
  if (endTimer_ != 0) app_.invalidateTimer(endTimer_);
  if (bufferTimer_ != 0) app_.invalidateTimer(bufferTimer_);
  if (seekTimer_ != 0) app_.invalidateTimer(seekTimer_);
  endTimer_ = bufferTimer_ = seekTimer_ = 0;
}

// Replaces the end timer with one for the time left, so it must follow every change of anchor or
// state while playing. At the end already, the delay is 0 and the end is noted through the timer
// as usual.
void VideoPlayer::armEndTimer() noexcept {
  if (endTimer_ != 0) app_.invalidateTimer(endTimer_);
  endTimer_ = 0;
  if (timeControl_ != TimeControl::playing || status_ != Status::ready) return;
  const int64_t left = durationNs() - positionNs();
  endTimer_ = app_.scheduleTimer(left > 0 ? static_cast<uint64_t>(left) : 0, false, &onEndTimer, this, 0);
}

void VideoPlayer::startRunning() noexcept {
  // Must precede the switch to playing: with an old anchor, the time spent paused would count as
  // played.
  anchorLoopNs_ = app_.loopTimeNs();
  setTimeControl(TimeControl::playing);
  armEndTimer();
}

void VideoPlayer::play() noexcept {
  wantsPlay_ = true;
  // A second call while waiting returns here, so the buffering delay is not restarted.
  if (timeControl_ != TimeControl::paused || status_ != Status::ready) return;
  if (remote_ && source_.bufferMs > 0) {
    setTimeControl(TimeControl::waiting);
    bufferTimer_ = app_.scheduleTimer(uint64_t{source_.bufferMs} * 1'000'000, false, &onBufferTimer, this, 0);
    return;
  }
  startRunning();
}

void VideoPlayer::pause() noexcept {
  wantsPlay_ = false;
  // Taken while the state is still playing; after the switch, positionNs() would return the old
  // anchor and the played time would be lost. A seek under way is left to complete.
  anchorPositionNs_ = positionNs();
  if (endTimer_ != 0) app_.invalidateTimer(endTimer_);
  if (bufferTimer_ != 0) app_.invalidateTimer(bufferTimer_);
  endTimer_ = bufferTimer_ = 0;
  setTimeControl(TimeControl::paused);
}

void VideoPlayer::seekToMs(int64_t ms) noexcept {
  const int64_t end = durationNs();
  // Comparing in milliseconds before multiplying keeps a huge `ms` from overflowing. With a 3 s
  // item, 5000 lands on the end and 1500 on 1,500,000,000 ns.
  const int64_t at = ms > end / 1'000'000 ? end : ms * 1'000'000;
  anchorPositionNs_ = at < 0 ? 0 : at;
  anchorLoopNs_ = app_.loopTimeNs();
  armEndTimer();
  // An earlier seek still under way is interrupted by this one.
  if (seekTimer_ != 0) {
    app_.invalidateTimer(seekTimer_);
    post(VideoNote::seek_done, false);
  }
  seekTimer_ = app_.scheduleTimer(0, false, &onSeekTimer, this, 0);
}

void VideoPlayer::setVolume(float volume) noexcept { volume_ = volume; }
void VideoPlayer::setMuted(bool muted) noexcept { muted_ = muted; }

void VideoPlayer::onEndTimer(void* context, const TimerFiring&) noexcept {
  auto* p = static_cast<VideoPlayer*>(context);
  // The timer has fired, so its id is cleared to keep later calls from invalidating it.
  p->endTimer_ = 0;
  p->anchorPositionNs_ = p->durationNs();
  p->anchorLoopNs_ = p->app_.loopTimeNs();
  // Without the pause the state stays playing and no timer is armed again; the position then rests
  // at the duration.
  if (p->pausesAtEnd_) {
    p->wantsPlay_ = false;
    p->setTimeControl(TimeControl::paused);
  }
  p->post(VideoNote::end, true);
}

void VideoPlayer::onBufferTimer(void* context, const TimerFiring&) noexcept {
  auto* p = static_cast<VideoPlayer*>(context);
  p->bufferTimer_ = 0;
  if (p->wantsPlay_) p->startRunning();
}

void VideoPlayer::onSeekTimer(void* context, const TimerFiring&) noexcept {
  auto* p = static_cast<VideoPlayer*>(context);
  // Cleared before the note, so that the next seek does not report this one as interrupted.
  p->seekTimer_ = 0;
  p->post(VideoNote::seek_done, true);
}

double VideoPlayer::presentationWidth() const noexcept {
  if (status_ != Status::ready || source_.noPresentationSize) return 0;
  // A quarter turn swaps the sides: a 1920 x 1080 track turned by 90 is 1080 wide. This does not
  // depend on the upright setting.
  return source_.transform % 180 == 0 ? source_.width : source_.height;
}

double VideoPlayer::presentationHeight() const noexcept {
  if (status_ != Status::ready || source_.noPresentationSize) return 0;
  return source_.transform % 180 == 0 ? source_.height : source_.width;
}

// ---------------------------------------------------------------------------
// The output

bool VideoPlayer::addOutput(uint64_t width, uint64_t height) noexcept {
  // The old output goes first, so a refused size leaves no output at all.
  removeOutput();
  if (width == 0 || height == 0 || width > VideoSource::kMaxSide || height > VideoSource::kMaxSide) return false;
  const uint64_t stride = width * 4 + kVideoRowPaddingBytes;
  output_.reset(new (std::nothrow) uint8_t[stride * height]);
  if (output_ == nullptr) return false;
  std::memset(output_.get(), kVideoPaddingByte, stride * height);
  frame_ = VideoPixelBuffer{width, height, stride, output_.get()};
  // No frame has index -1, so the first frame asked for counts as new.
  lastFrameIndex_ = -1;
  return true;
}

void VideoPlayer::removeOutput() noexcept {
  output_.reset();
  frame_ = VideoPixelBuffer{};
  lastFrameIndex_ = -1;
}

int64_t VideoPlayer::itemTimeForLoopTime(uint64_t) const noexcept { return positionNs(); }

namespace {

// Rounds down to the frame on show and holds the last one: with 90 frames at 30 a second, 1 s is
// frame 30, and 3 s would be 90 but gives 89.
int64_t videoFrameIndexAt(const VideoSource& s, int64_t itemNs) noexcept {
  const double at = static_cast<double>(itemNs) * s.rate / 1e9;
  const int64_t i = at <= 0 ? 0 : static_cast<int64_t>(at);
  return i < static_cast<int64_t>(s.frames) ? i : static_cast<int64_t>(s.frames) - 1;
}

}  // namespace

bool VideoPlayer::hasNewPixelBuffer(int64_t itemNs) const noexcept {
  if (output_ == nullptr || !readable_ || source_.stalls) return false;
  // Compares frames, not times: at 30 a second, 0 and 33,000,000 ns are both frame 0. Asking does
  // not mark the frame as taken; only copying does.
  return videoFrameIndexAt(source_, itemNs) != lastFrameIndex_;
}

// Draws into the single output buffer, so the next copy overwrites what an earlier result points
// to, and removing or replacing the output frees those bytes.
const VideoPixelBuffer* VideoPlayer::copyPixelBuffer(int64_t itemNs) noexcept {
  if (output_ == nullptr || !readable_) return nullptr;
  const int64_t index = videoFrameIndexAt(source_, itemNs);
  lastFrameIndex_ = index;
  const uint64_t w = source_.width, h = source_.height;
  const uint16_t turn = upright_ ? source_.transform : 0;
  // The picture as shown: turned when the composition makes it upright.
  const uint64_t shownW = turn % 180 == 0 ? w : h;
  const uint64_t shownH = turn % 180 == 0 ? h : w;
  const uint8_t red = static_cast<uint8_t>(index & 0xFF);
  for (uint64_t oy = 0; oy < frame_.height; ++oy) {
    uint8_t* row = output_.get() + oy * frame_.stride;
    // Nearest-point scaling, rounded down: 1080 shown rows on 540 output rows make row 10 read row
    // 20. The result stays below shownH, so the subtractions below cannot wrap.
    const uint64_t dy = oy * shownH / frame_.height;
    for (uint64_t ox = 0; ox < frame_.width; ++ox) {
      const uint64_t dx = ox * shownW / frame_.width;
      uint64_t nx = dx, ny = dy;
      // Maps a shown point back to its track point. For a 4 x 2 track turned by 90, the top-left
      // output pixel reads x = 0, y = 1, the track's bottom-left corner, as a clockwise turn
      // requires.
      switch (turn) {
        case 90:
          nx = dy;
          ny = h - 1 - dx;
          break;
        case 180:
          nx = w - 1 - dx;
          ny = h - 1 - dy;
          break;
        case 270:
          nx = w - 1 - dy;
          ny = dx;
          break;
        default:
          break;
      }
      uint8_t* px = row + ox * 4;
      px[0] = static_cast<uint8_t>(ny & 0xFF);
      px[1] = static_cast<uint8_t>(nx & 0xFF);
      px[2] = red;
      px[3] = 0xFF;
    }
  }
  return &frame_;
}

// A source whose lock fails can still have its frames copied; only this step refuses.
bool VideoPlayer::lockPixelBuffer() noexcept {
  if (source_.lockFails || output_ == nullptr) return false;
  locked_ = true;
  return true;
}

}  // namespace vorlin::standin
