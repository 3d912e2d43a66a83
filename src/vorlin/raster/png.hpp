#pragma once
// The PNG writer for screenshots: RGBA8 pixels out as one valid PNG, written
// in a single pass through the caller's byte sink. The image data goes into
// stored (uncompressed) deflate blocks, so there is no compressor, no copy of
// the image and no buffer beyond the sink's own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::png {

// Where the bytes go. `write` takes every byte or fails; its error reaches the
// writer's caller unchanged, and the output written so far is then to be
// discarded.
struct ByteSink {
  void* context = nullptr;
  Status (*write)(void* context, std::span<const uint8_t> bytes) noexcept = nullptr;
};

// A sink into a fixed buffer: a write past its end fails with WriteFailed.
[[nodiscard]] ByteSink memorySink(ByteWriter& writer) noexcept;

// A buffered sink into a file. The file is created (or truncated) with the
// usual user-file bits; anything but a regular file at the path (a FIFO, a
// device, a folder) is refused without waiting in the open. `finish` writes
// out what is buffered and closes the file; a sink dropped without it closes
// the file and leaves it partial.
class FileSink {
 public:
  FileSink() noexcept = default;
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  [[nodiscard]] Status open(std::string_view path) noexcept;
  [[nodiscard]] ByteSink sink() noexcept { return {this, &FileSink::writeThunk}; }
  [[nodiscard]] Status write(std::span<const uint8_t> bytes) noexcept;
  [[nodiscard]] Status finish() noexcept;

 private:
  static Status writeThunk(void* context, std::span<const uint8_t> bytes) noexcept;
  [[nodiscard]] Status flush() noexcept;

  static constexpr size_t kBufferBytes = 64 * 1024;
  int fd_ = -1;
  size_t used_ = 0;
  uint8_t buffer_[kBufferBytes];
};

// The largest width and height accepted.
inline constexpr uint64_t kMaxDimension = 1048576;
// Bytes of image data in one stored deflate block.
inline constexpr uint64_t kStoredBlockBytes = 65535;
// The largest chunk data length the format allows.
inline constexpr uint64_t kMaxChunkLength = 0x7FFFFFFF;

// The IDAT data length of an image: the filtered rows, five header bytes per
// stored block, the two zlib header bytes and the four of its Adler-32.
[[nodiscard]] constexpr uint64_t idatLength(uint64_t width, uint64_t height) noexcept {
  const uint64_t raw = height * (width * 4 + 1);
  return raw + 5 * ((raw + kStoredBlockBytes - 1) / kStoredBlockBytes) + 6;
}

// Writes one complete chunk: length, type, data, CRC-32 over type and data.
// `data` must fit in a chunk (at most kMaxChunkLength bytes), else Overflow
// before anything is written.
[[nodiscard]] Status writeChunk(ByteSink sink, std::span<const char, 4> type, std::span<const uint8_t> data) noexcept;

// Writes `width` × `height` RGBA8 pixels (straight alpha, rows top to bottom,
// packed back to back in `pixels`) as a PNG. Width and height must each be in
// 1..kMaxDimension and the image data must fit in one chunk, else
// InvalidPngDimensions; `pixels` must hold width × 4 × height bytes, else
// PngPixelBufferTooSmall. Both are checked before any byte is written.
[[nodiscard]] Status writeRgba8(ByteSink sink, uint64_t width, uint64_t height,
                                std::span<const uint8_t> pixels) noexcept;

}  // namespace vorlin::png
