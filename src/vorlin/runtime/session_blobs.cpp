#include "vorlin/journal/blobs.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "vorlin/root/files.hpp"
#include "vorlin/root/sha256.hpp"

namespace vorlin::runtime::session_blobs {

Result<BlobHash> hashBytes(std::span<const uint8_t> bytes) noexcept {
  const Sha256Digest d = VORLIN_TRY(sha256(bytes));
  BlobHash h{};
  std::memcpy(h.data(), d.data(), h.size());
  return h;
}

BlobName hexName(const BlobHash& hash) noexcept {
  BlobName n{};
  hexLower(hash, n.data());
  return n;
}

Status blobDirFor(std::string_view journalPath, std::span<char, kBlobDirCapacity> out, size_t& length) noexcept {
  std::string_view p = journalPath;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  std::string_view dir;
  const size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) {
    dir = ".";
  } else {
    dir = p.substr(0, slash);
    // Left empty for a file in the root, whose blobs sit in "/blobs".
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  }
  constexpr std::string_view kSuffix = "/blobs";
  const size_t n = dir.size() + kSuffix.size();
  if (n > out.size()) return fail(ErrorName::BlobDirTooLong);
  std::memcpy(out.data(), dir.data(), dir.size());
  std::memcpy(out.data() + dir.size(), kSuffix.data(), kSuffix.size());
  length = n;
  return {};
}

Status initStore(DirBlobStore& store, std::string_view journalPath) noexcept {
  size_t n = 0;
  VORLIN_TRY(blobDirFor(journalPath, std::span<char, kBlobDirCapacity>(store.dir), n));
  store.dirLength = n;
  return {};
}

namespace {

void closeQuietly(int fd) noexcept { (void)::close(fd); }

// Reads until `buf` is full or the file ends; the count read, or -1.
ssize_t preadFull(int fd, uint8_t* buf, size_t n, off_t offset) noexcept {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buf + got, n - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

bool writeFull(int fd, const uint8_t* bytes, size_t n) noexcept {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd, bytes + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

enum class Opened : uint8_t { file, absent, notRegular };

// Opens `path` for reading only when it is itself a regular file. Blob names
// are content hashes: a symbolic link there is none of ours (O_NOFOLLOW), and
// a FIFO planted there would block the open until a writer came (O_NONBLOCK,
// cleared once the type is known).
Opened openRegular(const char* path, int& fd) noexcept {
  fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? Opened::notRegular : Opened::absent;
  struct stat st {};
  const int flags = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    closeQuietly(fd);
    fd = -1;
    return Opened::notRegular;
  }
  return Opened::file;
}

uint64_t randomWord() noexcept {
  uint64_t v = 0;
  if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
  // Without entropy the partial name only needs to differ from other
  // writers' names: time and process id do that.
  timespec ts{};
  (void)clock_gettime(CLOCK_MONOTONIC, &ts);
  return (static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec)) ^
         (static_cast<uint64_t>(::getpid()) << 40);
}

}  // namespace

Result<const char*> DirBlobStore::blobPath(const BlobHash& hash, std::span<char, kBlobPathCapacity> buf) const noexcept {
  const BlobName name = hexName(hash);
  const size_t n = static_cast<size_t>(dirLength) + 1 + name.size();
  if (dirLength > kBlobDirCapacity || n + 1 > buf.size()) return fail(ErrorName::BlobIoFailed);
  std::memcpy(buf.data(), dir, static_cast<size_t>(dirLength));
  buf[static_cast<size_t>(dirLength)] = '/';
  std::memcpy(buf.data() + dirLength + 1, name.data(), name.size());
  buf[n] = '\0';
  return buf.data();
}

Probe DirBlobStore::probeExisting(const char* path, std::span<const uint8_t> bytes) const noexcept {
  int fd = -1;
  switch (openRegular(path, fd)) {
    case Opened::file:
      break;
    case Opened::absent:
      return Probe::absent;
    case Opened::notRegular:
      return Probe::differs;  // written over by the rename like any other stranger
  }
  uint8_t chunk[kCompareChunkBytes];
  size_t seen = 0;
  for (;;) {
    const ssize_t r = preadFull(fd, chunk, sizeof chunk, static_cast<off_t>(seen));
    if (r < 0) {
      closeQuietly(fd);
      return Probe::differs;
    }
    const auto got = static_cast<size_t>(r);
    if (seen + got > bytes.size() || (got != 0 && std::memcmp(chunk, bytes.data() + seen, got) != 0)) {
      closeQuietly(fd);
      return Probe::differs;
    }
    seen += got;
    if (got < sizeof chunk) break;  // the file ended
  }
  closeQuietly(fd);
  return seen == bytes.size() ? Probe::identical : Probe::differs;
}

Status DirBlobStore::installPartial(const char* partialPath, const char* path,
                                    std::span<const uint8_t> bytes) const noexcept {
  if (::rename(partialPath, path) == 0) return {};
  const Probe p = probeExisting(path, bytes);
  (void)::unlink(partialPath);
  if (p == Probe::identical) return {};
  return fail(ErrorName::BlobIoFailed);
}

Status DirBlobStore::write(const BlobHash& hash, std::span<const uint8_t> bytes) noexcept {
  if (bytes.size() > kMaxBlobBytes) return fail(ErrorName::BlobOverBudget);
  char pathBuf[kBlobPathCapacity];
  const char* path = VORLIN_TRY(blobPath(hash, pathBuf));
  if (probeExisting(path, bytes) == Probe::identical) return {};
  if (!root::makePath(directory(), kBlobDirMode)) return fail(ErrorName::BlobIoFailed);

  char partial[kPartialPathCapacity];
  const size_t base = std::strlen(path);
  char hex[16];
  const auto rr = std::to_chars(hex, hex + sizeof hex, randomWord(), 16);
  const size_t hexLen = static_cast<size_t>(rr.ptr - hex);
  constexpr std::string_view kSuffix = ".partial";
  const size_t n = base + 1 + hexLen + kSuffix.size();
  if (n + 1 > sizeof partial) return fail(ErrorName::BlobIoFailed);
  std::memcpy(partial, path, base);
  partial[base] = '.';
  std::memcpy(partial + base + 1, hex, hexLen);
  std::memcpy(partial + base + 1 + hexLen, kSuffix.data(), kSuffix.size());
  partial[n] = '\0';

  const int fd = ::open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kBlobFileMode);
  if (fd < 0) return fail(ErrorName::BlobIoFailed);
  // A partial file left by someone else keeps its old mode through O_CREAT;
  // the renamed blob must be owner-only all the same.
  // Flushed before the rename, so that a late write error fails the blob
  // here instead of leaving a short blob under its full hash.
  bool ok = ::fchmod(fd, kBlobFileMode) == 0 && writeFull(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    (void)::unlink(partial);
    return fail(ErrorName::BlobIoFailed);
  }
  return installPartial(partial, path, bytes);
}

Result<std::span<uint8_t>> DirBlobStore::read(const BlobHash& hash, std::span<uint8_t> buffer) noexcept {
  char pathBuf[kBlobPathCapacity];
  const char* path = VORLIN_TRY(blobPath(hash, pathBuf));
  int fd = -1;
  switch (openRegular(path, fd)) {
    case Opened::file:
      break;
    case Opened::absent:
      return fail(ErrorName::BlobMissing);
    case Opened::notRegular:
      return fail(ErrorName::BlobIoFailed);
  }
  const ssize_t r = preadFull(fd, buffer.data(), buffer.size(), 0);
  if (r < 0) {
    closeQuietly(fd);
    return fail(ErrorName::BlobIoFailed);
  }
  const auto got = static_cast<size_t>(r);
  if (got == buffer.size()) {
    // A full buffer: one byte more means the file does not fit.
    uint8_t extra = 0;
    const ssize_t more = preadFull(fd, &extra, 1, static_cast<off_t>(got));
    if (more < 0) {
      closeQuietly(fd);
      return fail(ErrorName::BlobIoFailed);
    }
    if (more == 1) {
      closeQuietly(fd);
      return fail(ErrorName::BlobOverBudget);
    }
  }
  closeQuietly(fd);
  const auto bytes = buffer.first(got);
  const BlobHash actual = VORLIN_TRY(hashBytes(bytes));
  if (actual != hash) return fail(ErrorName::BlobCorrupt);
  return bytes;
}

Status DirBlobStore::writeErased(void* store, const uint8_t* hash, const uint8_t* bytes, size_t length) noexcept {
  BlobHash h{};
  std::memcpy(h.data(), hash, h.size());
  return static_cast<DirBlobStore*>(store)->write(h, std::span<const uint8_t>(bytes, length));
}

Result<std::span<uint8_t>> DirBlobStore::readErased(void* store, const uint8_t* hash, uint8_t* buffer,
                                                    size_t capacity) noexcept {
  BlobHash h{};
  std::memcpy(h.data(), hash, h.size());
  return static_cast<DirBlobStore*>(store)->read(h, std::span<uint8_t>(buffer, capacity));
}

}  // namespace vorlin::runtime::session_blobs
