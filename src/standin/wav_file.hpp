#pragma once
// The one WAV reader of the stand-in: 16-bit PCM in a RIFF/WAVE file, any
// sample rate, one or two channels. The microphone and the audio player
// both read their sources through it.
//
// Hostile files are refused, never read past: every chunk length is checked
// against what is left; unknown chunks (LIST, fact, ...) are skipped with
// their pad byte; a data chunk that claims more than the file holds (a
// recording cut short) keeps the whole frames that are there.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlin::standin::wav_file {

// Files larger than this are refused rather than held in memory.
inline constexpr uint64_t kMaxFileBytes = 64ull << 20;

enum class ReadResult : uint8_t {
  ok = 0,
  notFound = 1,  // nothing at the path (or it cannot be opened)
  notAudio = 2,  // a file, but no WAV this reader plays
  noMemory = 3,
  notAFile = 4,  // something else at the path: a folder, a FIFO, a device
};

struct Format {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
};

// The samples of one file, interleaved signed 16-bit, owned (malloc'd).
class Samples {
 public:
  Samples() = default;
  ~Samples();
  Samples(Samples&& o) noexcept;
  Samples& operator=(Samples&& o) noexcept;
  Samples(const Samples&) = delete;
  Samples& operator=(const Samples&) = delete;

  Format format{};
  [[nodiscard]] const int16_t* data() const noexcept { return data_; }
  // Whole frames (a sample per channel each).
  [[nodiscard]] uint64_t frames() const noexcept { return frames_; }
  [[nodiscard]] size_t byteSize() const noexcept { return static_cast<size_t>(frames_) * format.channels * 2; }
  // Duration in ns, rounded down.
  [[nodiscard]] uint64_t durationNs() const noexcept;

 private:
  friend ReadResult parse(const uint8_t* bytes, size_t size, Samples& out) noexcept;
  int16_t* data_ = nullptr;
  uint64_t frames_ = 0;
};

// Parses a whole file's bytes; `out` is left empty unless ok.
[[nodiscard]] ReadResult parse(const uint8_t* bytes, size_t size, Samples& out) noexcept;
// Reads and parses the file at `path`; a FIFO or a folder is never opened.
[[nodiscard]] ReadResult read(std::string_view path, Samples& out) noexcept;

}  // namespace vorlin::standin::wav_file
