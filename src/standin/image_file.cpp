#include "standin/image_file.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "standin/system_path.hpp"

namespace vorlin::standin {
namespace {

struct FileCloser {
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

namespace {

// Reads a PNG stream's header for RGBA8 output: false (nothing to free) for
// bytes that are no PNG image, an empty one or one past kMaxImagePixelBytes.
// On success `png` must be finished or freed by the caller.
bool beginPngRead(std::string_view bytes, png_image& png, uint64_t& size) noexcept {
  if (bytes.empty()) return false;
  png = png_image{};
  png.version = PNG_IMAGE_VERSION;
  // The simplified reader checks the signature and every chunk, and reports
  // a damaged stream as a failure rather than reading past the bytes.
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_RGBA;
  uint64_t pixels = 0;
  if (png.width == 0 || png.height == 0 || __builtin_mul_overflow(uint64_t{png.width}, uint64_t{png.height}, &pixels) ||
      __builtin_mul_overflow(pixels, uint64_t{4}, &size) || size > kMaxImagePixelBytes) {
    png_image_free(&png);
    return false;
  }
  return true;
}

}  // namespace

Image* decodePngImage(std::string_view bytes) noexcept {
  png_image png;
  uint64_t size = 0;
  if (!beginPngRead(bytes, png, size)) return nullptr;
  std::unique_ptr<Image> image(new (std::nothrow) Image());
  const std::unique_ptr<uint8_t[]> rgba(new (std::nothrow) uint8_t[size]);
  if (image == nullptr || rgba == nullptr) {
    png_image_free(&png);
    return nullptr;
  }
  if (png_image_finish_read(&png, nullptr, rgba.get(), 0, nullptr) == 0) {
    png_image_free(&png);
    return nullptr;
  }
  image->width = png.width;
  image->height = png.height;
  if (!image->rgba.assign(std::span<const uint8_t>(rgba.get(), static_cast<size_t>(size)))) return nullptr;
  return image.release();
}

bool readPngSize(std::string_view bytes, uint64_t& width, uint64_t& height) noexcept {
  png_image png;
  uint64_t size = 0;
  if (!beginPngRead(bytes, png, size)) return false;
  width = png.width;
  height = png.height;
  png_image_free(&png);
  return true;
}

PngDecode decodePngInto(std::string_view bytes, std::span<uint8_t> out, uint64_t& width, uint64_t& height) noexcept {
  png_image png;
  uint64_t size = 0;
  if (!beginPngRead(bytes, png, size)) return PngDecode::not_decodable;
  width = png.width;
  height = png.height;
  // The size is known from the header: a buffer too small is told so
  // without decoding the rows.
  if (size > out.size()) {
    png_image_free(&png);
    return PngDecode::too_small;
  }
  if (png_image_finish_read(&png, nullptr, out.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return PngDecode::not_decodable;
  }
  return PngDecode::decoded;
}

Image* loadImageFromFile(std::string_view path) noexcept {
  const SystemPath name(path);
  if (!name.ok()) return nullptr;
  // Without O_NONBLOCK, opening a FIFO waits for a writer; the type check
  // right after keeps every read away from anything but a regular file.
  FileCloser file{::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxImageFileBytes) {
    return nullptr;
  }
  const size_t want = static_cast<size_t>(st.st_size);
  const std::unique_ptr<char[]> bytes(new (std::nothrow) char[want]);
  if (bytes == nullptr) return nullptr;
  size_t have = 0;
  // A file that shrinks while it is read is decoded as far as it goes (and
  // then most likely refused); one that grows is read to its first size.
  while (have < want) {
    const ssize_t n = ::read(file.fd, bytes.get() + have, want - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  return decodePngImage(std::string_view(bytes.get(), have));
}

}  // namespace vorlin::standin
