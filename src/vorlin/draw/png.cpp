#include "vorlin/raster/png.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vorlin/root/files.hpp"

namespace vorlin::png {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

void putU32BE(uint8_t* out, uint32_t v) noexcept {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

// zlib's running checks take at most a uInt per call; every piece this
// writer feeds them is a block or shorter, but a caller's chunk need not be.
uLong crcUpdate(uLong crc, std::span<const uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return crc;
}

Status emit(ByteSink sink, std::span<const uint8_t> bytes) noexcept { return sink.write(sink.context, bytes); }

Status memoryWrite(void* context, std::span<const uint8_t> bytes) noexcept {
  return static_cast<ByteWriter*>(context)->write(bytes);
}

// The IDAT stream's state: every byte of the chunk data goes through the
// chunk CRC, and every byte of the image data also through Adler-32.
struct IdatStream {
  ByteSink sink;
  uLong crc;
  uLong adler;

  Status chunkBytes(std::span<const uint8_t> bytes) noexcept {
    crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
    return emit(sink, bytes);
  }
  Status imageBytes(std::span<const uint8_t> bytes) noexcept {
    adler = adler32(adler, bytes.data(), static_cast<uInt>(bytes.size()));
    return chunkBytes(bytes);
  }
};

}  // namespace

ByteSink memorySink(ByteWriter& writer) noexcept { return {&writer, &memoryWrite}; }

FileSink::~FileSink() {
  if (fd_ >= 0) close(fd_);
}

Status FileSink::open(std::string_view path) noexcept {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  used_ = 0;
  // A screenshot is the user's file: the usual creation bits, but a FIFO or
  // device at the path is refused rather than waited on or written into.
  fd_ = VORLIN_TRY(root::openRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  return {};
}

Status FileSink::flush() noexcept {
  size_t done = 0;
  while (done < used_) {
    const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      used_ = 0;
      return fail(root::errorFromErrno(errno));
    }
    done += static_cast<size_t>(n);
  }
  used_ = 0;
  return {};
}

Status FileSink::write(std::span<const uint8_t> bytes) noexcept {
  if (fd_ < 0) return fail(ErrorName::NotOpenForWriting);
  while (!bytes.empty()) {
    if (used_ == kBufferBytes) VORLIN_TRY(flush());
    const size_t n = std::min(bytes.size(), kBufferBytes - used_);
    std::memcpy(buffer_ + used_, bytes.data(), n);
    used_ += n;
    bytes = bytes.subspan(n);
  }
  return {};
}

Status FileSink::finish() noexcept {
  if (fd_ < 0) return fail(ErrorName::NotOpenForWriting);
  const Status flushed = flush();
  const int fd = fd_;
  fd_ = -1;
  // A failed close can be the first word of a failed write on some file
  // systems, so it counts.
  if (close(fd) != 0 && flushed) return fail(root::errorFromErrno(errno));
  return flushed;
}

Status FileSink::writeThunk(void* context, std::span<const uint8_t> bytes) noexcept {
  return static_cast<FileSink*>(context)->write(bytes);
}

Status writeChunk(ByteSink sink, std::span<const char, 4> type, std::span<const uint8_t> data) noexcept {
  if (data.size() > kMaxChunkLength) return fail(ErrorName::Overflow);
  uint8_t head[8];
  putU32BE(head, static_cast<uint32_t>(data.size()));
  std::memcpy(head + 4, type.data(), 4);
  VORLIN_TRY(emit(sink, head));
  uLong crc = crc32(0, head + 4, 4);
  crc = crcUpdate(crc, data);
  if (!data.empty()) VORLIN_TRY(emit(sink, data));
  uint8_t tail[4];
  putU32BE(tail, static_cast<uint32_t>(crc));
  return emit(sink, tail);
}

Status writeRgba8(ByteSink sink, uint64_t width, uint64_t height, std::span<const uint8_t> pixels) noexcept {
  // Both limits keep every size below in u64 without overflow; the chunk
  // limit then refuses images whose single IDAT would not fit in a chunk
  // length (from about 23170 pixels square), whose length would otherwise
  // be written wrong.
  if (width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension ||
      idatLength(width, height) > kMaxChunkLength) {
    return fail(ErrorName::InvalidPngDimensions);
  }
  const uint64_t rowBytes = width * 4;
  if (pixels.size() < rowBytes * height) return fail(ErrorName::PngPixelBufferTooSmall);

  VORLIN_TRY(emit(sink, kSignature));
  uint8_t ihdr[13];
  putU32BE(ihdr, static_cast<uint32_t>(width));
  putU32BE(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 6;   // colour type: RGBA
  ihdr[10] = 0;  // compression: deflate
  ihdr[11] = 0;  // filter method 0
  ihdr[12] = 0;  // no interlace
  VORLIN_TRY(writeChunk(sink, std::span<const char, 4>("IHDR", 4), ihdr));

  uint8_t idatHead[8];
  putU32BE(idatHead, static_cast<uint32_t>(idatLength(width, height)));
  std::memcpy(idatHead + 4, "IDAT", 4);
  VORLIN_TRY(emit(sink, idatHead));
  IdatStream out{sink, crc32(0, idatHead + 4, 4), adler32(0, nullptr, 0)};
  // zlib header: deflate with a 32 KiB window, no dictionary, fastest level.
  static constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
  VORLIN_TRY(out.chunkBytes(kZlibHeader));

  // R is each row's filter byte 0 and then its pixels, cut into stored
  // blocks that start wherever the last one ended, mid-row or not.
  static constexpr uint8_t kFilterNone[1] = {0};
  const uint64_t rawBytes = height * (rowBytes + 1);
  uint64_t pos = 0;  // in R
  uint64_t row = 0;
  uint64_t inRow = 0;  // offset within the current row of R, 0 = its filter byte
  while (pos < rawBytes) {
    const uint64_t len = std::min(kStoredBlockBytes, rawBytes - pos);
    const bool last = pos + len == rawBytes;
    const uint8_t blockHead[5] = {static_cast<uint8_t>(last ? 1 : 0), static_cast<uint8_t>(len),
                                  static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(~len),
                                  static_cast<uint8_t>(~len >> 8)};
    VORLIN_TRY(out.chunkBytes(blockHead));
    uint64_t left = len;
    while (left > 0) {
      if (inRow == 0) {
        VORLIN_TRY(out.imageBytes(kFilterNone));
        inRow = 1;
        --left;
        continue;
      }
      const uint64_t n = std::min(left, rowBytes + 1 - inRow);
      VORLIN_TRY(out.imageBytes(pixels.subspan(row * rowBytes + (inRow - 1), n)));
      inRow += n;
      left -= n;
      if (inRow == rowBytes + 1) {
        inRow = 0;
        ++row;
      }
    }
    pos += len;
  }

  uint8_t idatTail[8];
  putU32BE(idatTail, static_cast<uint32_t>(out.adler));
  out.crc = crc32(out.crc, idatTail, 4);
  putU32BE(idatTail + 4, static_cast<uint32_t>(out.crc));
  VORLIN_TRY(emit(sink, idatTail));

  return writeChunk(sink, std::span<const char, 4>("IEND", 4), {});
}

}  // namespace vorlin::png
