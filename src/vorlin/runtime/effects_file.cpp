// File effects: one whole-file read (at most 1 MiB) or write per run, on a
// worker thread. Writes never leave a half-written target behind: the bytes
// go to a temporary file in the same folder, are flushed, and the temporary
// file is renamed over the target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlin/effects/internal.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::runtime::effects {

namespace {

constexpr size_t kIoChunk = 256 * 1024;  // a teardown cancel is seen between chunks

std::atomic<uint64_t> g_tempCounter{0};

void readWhole(FileContext& c) noexcept {
  // Without O_NONBLOCK a FIFO's open waits for a writer, and no cancel or
  // teardown can interrupt that wait: open without blocking, refuse anything
  // but a regular file (a FIFO, a device or a folder has no whole contents
  // to read: io_failed), then read in blocking mode.
  const int fd = open(c.path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    c.reason = errno == ENOENT ? FileReason::not_found : FileReason::io_failed;
    return;
  }
  struct stat st {};
  const int flags = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    c.reason = FileReason::io_failed;
    return;
  }
  size_t total = 0;
  while (total < c.capacity) {
    if (c.cancelRequested.load(std::memory_order_acquire)) {
      close(fd);
      c.reason = FileReason::cancelled;
      return;
    }
    const size_t want = c.capacity - total < kIoChunk ? c.capacity - total : kIoChunk;
    const ssize_t n = pread(fd, c.buffer + total, want, static_cast<off_t>(total));
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      c.reason = FileReason::io_failed;
      return;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  close(fd);
  if (total <= kFileReadLimit) {
    c.resultSize = total;
    c.reason = FileReason::success;
  } else {
    c.resultSize = kFileReadLimit;  // the first 1 MiB travels with the verdict
    c.reason = FileReason::too_large;
  }
}

// Writes the temporary file and renames it over `target`. The temporary file
// is removed on every failure.
FileReason writeReplacing(FileContext& c, const char* target) noexcept {
  const size_t targetLen = std::strlen(target);
  const char* slash = std::strrchr(target, '/');
  const size_t dirLen = slash == nullptr ? 0 : static_cast<size_t>(slash - target);
  const char* base = slash == nullptr ? target : slash + 1;

  char temp[PATH_MAX];
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    const uint64_t n = g_tempCounter.fetch_add(1, std::memory_order_relaxed);
    int len;
    if (slash == nullptr) {
      len = std::snprintf(temp, sizeof temp, ".%s.tmp-%ld-%llu", base, static_cast<long>(getpid()),
                          static_cast<unsigned long long>(n));
    } else {
      len = std::snprintf(temp, sizeof temp, "%.*s/.%s.tmp-%ld-%llu", static_cast<int>(dirLen), target, base,
                          static_cast<long>(getpid()), static_cast<unsigned long long>(n));
    }
    if (len < 0 || static_cast<size_t>(len) >= sizeof temp || targetLen == 0) return FileReason::io_failed;
    // 0666 before the umask, as a fresh target would get.
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return FileReason::io_failed;
  }
  if (fd < 0) return FileReason::io_failed;

  FileReason reason = FileReason::success;
  // An existing target keeps its permission bits.
  struct stat st {};
  if (stat(target, &st) == 0 && S_ISREG(st.st_mode)) (void)fchmod(fd, st.st_mode & 07777);
  size_t done = 0;
  while (done < c.dataLength) {
    if (c.cancelRequested.load(std::memory_order_acquire)) {
      reason = FileReason::cancelled;
      break;
    }
    const size_t want = c.dataLength - done < kIoChunk ? c.dataLength - done : kIoChunk;
    const ssize_t w = write(fd, c.buffer + done, want);
    if (w < 0) {
      if (errno == EINTR) continue;
      reason = FileReason::io_failed;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (reason == FileReason::success && fsync(fd) != 0) reason = FileReason::io_failed;
  if (close(fd) != 0 && reason == FileReason::success) reason = FileReason::io_failed;
  if (reason == FileReason::success && rename(temp, target) != 0) reason = FileReason::io_failed;
  if (reason != FileReason::success) {
    (void)unlink(temp);
    return reason;
  }
  // Make the rename itself durable; a failure here leaves a correct file behind.
  char dir[PATH_MAX];
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else if (dirLen == 0) {
    std::strcpy(dir, "/");
  } else {
    std::memcpy(dir, target, dirLen);
    dir[dirLen] = '\0';
  }
  const int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)fsync(dfd);
    close(dfd);
  }
  return FileReason::success;
}

void writeWhole(FileContext& c) noexcept {
  // The folder part, trailing slashes ignored; a path without a slash has none.
  size_t end = c.pathLength;
  while (end > 1 && c.path[end - 1] == '/') --end;
  size_t slash = end;
  while (slash > 0 && c.path[slash - 1] != '/') --slash;
  if (slash > 0) {
    size_t dirLen = slash - 1;
    while (dirLen > 1 && c.path[dirLen - 1] == '/') --dirLen;
    const std::string_view dir(c.path, dirLen == 0 ? 1 : dirLen);
    if (!root::makePath(dir, 0777)) {
      c.reason = FileReason::io_failed;
      return;
    }
  }
  // A symbolic link is written through, as an in-place write would, instead
  // of being replaced by a plain file.
  const char* target = c.path;
  char resolved[PATH_MAX];
  struct stat lst {};
  if (lstat(c.path, &lst) == 0 && S_ISLNK(lst.st_mode) && realpath(c.path, resolved) != nullptr) target = resolved;
  c.reason = writeReplacing(c, target);
}

void fileTask(FileContext& c) noexcept {
  if (std::memchr(c.path, '\0', c.pathLength) != nullptr) {
    c.reason = FileReason::io_failed;  // a NUL byte cannot name a file
  } else if (c.write) {
    writeWhole(c);
  } else {
    readWhole(c);
  }
  c.done.store(true, std::memory_order_release);
}

void fileWorker(EffectsCore& fx, FileContext* ctx, uint16_t idx, uint32_t gen) noexcept {
  blockSigpipeOnThisThread();
  fileTask(*ctx);

  ctx->lock.lock();
  if (ctx->abandoned) {
    ctx->lock.unlock();
    return;  // teardown gave up on us: touch nothing but the context
  }
  ctx->published = true;
  ctx->lock.unlock();

  const FileReason reason = ctx->done.load(std::memory_order_acquire) ? ctx->reason : FileReason::cancelled;
  WorkerSlot& s = fx.slots[idx];
  if (!ctx->write && s.data != nullptr) {
    const size_t n = ctx->resultSize < s.dataCapacity ? ctx->resultSize : s.dataCapacity;
    if (n != 0) std::memcpy(s.data, ctx->buffer, n);
  }
  s.resultSize = ctx->resultSize;
  WorkerResult r;
  r.kind = WorkerResultKind::file;
  r.slot = idx;
  r.generation = gen;
  r.key = s.key;
  r.msg = s.msg;
  r.reason = static_cast<uint8_t>(reason);
  r.length = ctx->resultSize;
  r.write = ctx->write;
  r.inlineLength = 0;
  s.resultPending = true;
  (void)fx.postWorkerResult(r);
  s.state.store(static_cast<uint8_t>(SlotState::finished), std::memory_order_release);
  fx.wake();
}

}  // namespace

void destroyFileContext(FileContext* c) noexcept {
  if (c == nullptr) return;
  if (c->buffer != nullptr) pageFreeBytes(c->buffer, c->capacity);
  pageDelete(c);
}

void EffectsCore::rejectFile(uint64_t key, bool write, ErasedCtor msg) noexcept {
  if (msg == nullptr) return;
  PendingTerminal t;
  t.tag = PendingTag::file;
  t.key = key;
  t.msg = msg;
  t.write = write;
  t.reason = static_cast<uint8_t>(FileReason::rejected);
  deliverPending(t);
}

void EffectsCore::startFile(uint64_t key, bool write, std::string_view path, std::string_view data,
                            ErasedCtor msg) noexcept {
  reapWorkers();
  if (stopping.load(std::memory_order_relaxed) || path.empty() || path.size() > kMaxPathBytes)
    return rejectFile(key, write, msg);
  if (keyOccupiedUntilDelivery(key)) return rejectFile(key, write, msg);
  const auto idx = lowestFreeSlot();
  if (!idx) return rejectFile(key, write, msg);
  const size_t size = write ? data.size() : kFileReadBuffer;
  uint8_t* buffer = nullptr;
  if (size != 0) {
    buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr) return rejectFile(key, write, msg);
  }

  WorkerSlot& s = slots[*idx];
  const uint32_t gen = stampGeneration();
  s.generation = gen;
  s.key = key;
  s.kind = WorkerKind::file;
  s.write = write;
  s.msg = msg;
  s.lineMsg = nullptr;
  s.cancelRequested = false;
  s.resultPending = false;
  s.argc = 0;
  std::memcpy(s.path, path.data(), path.size());
  s.pathLength = static_cast<uint16_t>(path.size());
  freeSlotBuffers(s);
  s.data = buffer;
  s.dataCapacity = size;
  if (write && size != 0) std::memcpy(buffer, data.data(), size);
  s.dataLength = write ? size : 0;
  s.replay = replayedJournal;
  s.state.store(static_cast<uint8_t>(SlotState::running), std::memory_order_release);
  if (s.replay) return;  // the journal feeds this effect's result

  const auto refuse = [&](FileContext* made) {
    destroyFileContext(made);
    releaseFetchSlot(s);
    rejectFile(key, write, msg);
  };
  if (ensureIo() == nullptr) return refuse(nullptr);
  FileContext* c = pageNew<FileContext>();
  if (c == nullptr) return refuse(nullptr);
  if (size != 0) {
    c->buffer = static_cast<uint8_t*>(pageAllocBytes(size));
    if (c->buffer == nullptr) return refuse(c);
  }
  c->capacity = size;
  c->dataLength = write ? size : 0;
  c->write = write;
  c->reason = FileReason::io_failed;
  if (write && size != 0) std::memcpy(c->buffer, data.data(), size);
  std::memcpy(c->path, path.data(), path.size());
  c->path[path.size()] = '\0';
  c->pathLength = static_cast<uint16_t>(path.size());

  const auto slotIndex = static_cast<uint16_t>(*idx);
  auto thread = spawnThread(kWorkerStackBytes, kWorkerGuardBytes,
                            [this, c, slotIndex, gen] { fileWorker(*this, c, slotIndex, gen); });
  if (!thread) return refuse(c);
  s.thread = std::move(*thread);
  s.fileCtx = c;
}

}  // namespace vorlin::runtime::effects
