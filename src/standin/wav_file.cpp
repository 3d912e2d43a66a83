/*
 * Turns a WAV file, or a buffer of its bytes, into interleaved 16-bit samples in one malloc'd
 * block. read() checks the path, pulls the file into a temporary buffer and passes it to parse(),
 * which walks the chunks and copies the samples out. Both empty the output before anything else,
 * so a failed call also drops what the caller held there.
 */
#include "standin/wav_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "standin/system_path.hpp"
#include "vorlin/root/files.hpp"

namespace vorlin::standin::wav_file {

namespace {

uint16_t le16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not fit.
// The bytes 44 AC 00 00 give 44100.
uint32_t le32(const uint8_t* p) noexcept {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

Samples::~Samples() { std::free(data_); }

// The source gives up its pointer, so its destructor frees null and the block has one owner.
Samples::Samples(Samples&& o) noexcept : format(o.format), data_(o.data_), frames_(o.frames_) {
  o.data_ = nullptr;
  o.frames_ = 0;
  o.format = {};
}

Samples& Samples::operator=(Samples&& o) noexcept {
  // Without this check a self-move would free the block and then keep the pointer to it.
  if (this == &o) return *this;
  std::free(data_);
  format = o.format;
  data_ = o.data_;
  frames_ = o.frames_;
  o.data_ = nullptr;
  o.frames_ = 0;
  o.format = {};
  return *this;
}

uint64_t Samples::durationNs() const noexcept {
  // An empty Samples has rate 0 and must not reach the division. 22050 frames at 44100 Hz give
  // 500000000 ns.
  if (format.sampleRate == 0) return 0;
  // frames < 2^25 (64 MiB of 16-bit samples), so this cannot overflow.
  return frames_ * 1'000'000'000ull / format.sampleRate;
}

ReadResult parse(const uint8_t* p, size_t size, Samples& out) noexcept {
  out = Samples{};
  if (p == nullptr || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    return ReadResult::notAudio;
  }
  Format format{};
  bool haveFormat = false;
  bool haveData = false;
  size_t dataOffset = 0, dataSize = 0;
  size_t pos = 12;
  // The subtraction cannot wrap: pos starts at 12 with size at least 12, and later stays below
  // size.
  while (size - pos >= 8) {
    const uint8_t* head = p + pos;
    const uint64_t length = le32(head + 4);
    const size_t body = pos + 8;
    const size_t left = size - body;
    if (std::memcmp(head, "data", 4) == 0) {
      if (haveData) return ReadResult::notAudio;
      haveData = true;
      dataOffset = body;
      dataSize = static_cast<size_t>(length < left ? length : left);
      // A data chunk may come before "fmt ", so the walk goes on to find the format unless the
      // data reaches the end of the buffer.
      if (haveFormat || length >= left) break;
    } else {
      if (length > left) return ReadResult::notAudio;
      if (std::memcmp(head, "fmt ", 4) == 0) {
        if (haveFormat || length < 16) return ReadResult::notAudio;
        const uint8_t* f = p + body;
        const uint16_t formatTag = le16(f);
        const uint16_t channels = le16(f + 2);
        const uint32_t rate = le32(f + 4);
        const uint32_t byteRate = le32(f + 8);
        const uint16_t blockAlign = le16(f + 12);
        const uint16_t bits = le16(f + 14);
        // For 44100 Hz stereo, blockAlign must be 4 and byteRate 176400. The rate limit is tested
        // first, which keeps the product small.
        if (formatTag != 1 || bits != 16 || channels < 1 || channels > 2 || rate == 0 || rate > 384000 ||
            blockAlign != channels * 2 || byteRate != rate * blockAlign) {
          return ReadResult::notAudio;
        }
        format = Format{rate, channels};
        haveFormat = true;
        if (haveData) break;
      }
    }
    // Chunks start at even distances: a body at 20 with length 5 puts the next head at 26. The
    // 64-bit sum cannot wrap for any 32-bit length.
    const uint64_t next = body + length + (length & 1);
    if (next >= size) break;
    pos = static_cast<size_t>(next);
  }
  if (!haveFormat || !haveData) return ReadResult::notAudio;
  const size_t frameBytes = size_t{format.channels} * 2;
  // Rounds down to whole frames: 10 bytes of stereo make 2 frames, and the last 2 bytes are
  // dropped.
  const size_t frames = dataSize / frameBytes;
  // malloc(0) may return null, which would pass for noMemory, so an empty data chunk asks for one
  // byte.
  auto* samples = static_cast<int16_t*>(std::malloc(frames > 0 ? frames * frameBytes : 1));
  if (samples == nullptr) return ReadResult::noMemory;
  // Little-endian on the wire; copied sample by sample so that the reader
  // does not depend on the machine's byte order or on alignment.
  const uint8_t* src = p + dataOffset;
  for (size_t i = 0; i < frames * format.channels; ++i) {
    samples[i] = static_cast<int16_t>(le16(src + 2 * i));
  }
  out.format = format;
  out.data_ = samples;
  out.frames_ = frames;
  return ReadResult::ok;
}

ReadResult read(std::string_view path, Samples& out) noexcept {
  out = Samples{};
  struct stat st {};
  {
    const SystemPath name(path);
    if (!name.ok() || ::stat(name.c_str(), &st) != 0) return ReadResult::notFound;
  }
  if (!S_ISREG(st.st_mode)) return ReadResult::notAFile;
  auto opened = root::openRegularFile(path, O_RDONLY, 0);
  if (!opened) return ReadResult::notFound;
  const int fd = *opened;
  // Asked again on the open descriptor, since the path may have changed after the first stat; this
  // size sets the buffer and the limit.
  if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    return ReadResult::notAudio;
  }
  const size_t want = static_cast<size_t>(st.st_size);
  auto* bytes = static_cast<uint8_t*>(std::malloc(want > 0 ? want : 1));
  if (bytes == nullptr) {
    ::close(fd);
    return ReadResult::noMemory;
  }
  // The file may shrink while it is read: only what was read counts.
  size_t got = 0;
  while (got < want) {
    // A read may return less than asked, hence the loop. An interrupted call is repeated; end of
    // file or another error ends it, and parse() judges the bytes that arrived.
    const ssize_t n = ::read(fd, bytes + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  const ReadResult r = parse(bytes, got, out);
  std::free(bytes);
  return r;
}

}  // namespace vorlin::standin::wav_file
