// Spawned commands: a child process per run, driven by one worker thread
// that feeds its standard input, splits or collects its output and waits for
// it. The child gets its own process group so that a cancel reaches
// everything it started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vorlin/effects/internal.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::runtime::effects {

namespace {

constexpr size_t kLineChunk = 1024;
constexpr size_t kCollectChunk = 4096;
constexpr size_t kStderrChunk = 1024;

void closeFd(int& fd) noexcept {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The program to run: a name with a slash as given, else the first
// executable regular file of that name along the PATH of the child's own
// environment (the parent's PATH may differ). Null when nothing is found.
const char* resolveProgram(const SpawnContext& c, char* buf, size_t cap) noexcept {
  const char* name = c.argv[0];
  if (name == nullptr || name[0] == '\0') return nullptr;
  if (std::strchr(name, '/') != nullptr) return name;
  const char* path = nullptr;
  for (size_t i = 0; i < c.envCount; ++i) {
    const char* e = c.envp[i];
    if (e != nullptr && std::strncmp(e, "PATH=", 5) == 0) {
      path = e + 5;
      break;
    }
  }
  if (path == nullptr) path = "/bin:/usr/bin";  // the C library's default search list
  const size_t nameLen = std::strlen(name);
  const char* p = path;
  for (;;) {
    const char* colon = std::strchr(p, ':');
    const size_t dirLen = colon != nullptr ? static_cast<size_t>(colon - p) : std::strlen(p);
    // An empty element means the current directory.
    const char* dir = dirLen == 0 ? "." : p;
    const size_t useLen = dirLen == 0 ? 1 : dirLen;
    if (useLen + 1 + nameLen + 1 <= cap) {
      std::memcpy(buf, dir, useLen);
      buf[useLen] = '/';
      std::memcpy(buf + useLen + 1, name, nameLen + 1);
      struct stat st {};
      if (stat(buf, &st) == 0 && S_ISREG(st.st_mode) && access(buf, X_OK) == 0) return buf;
    }
    if (colon == nullptr) break;
    p = colon + 1;
  }
  return nullptr;
}

// Clears a SIGPIPE this thread caused (it is blocked here, so it only waits as pending).
void consumePendingSigpipe() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  timespec zero{0, 0};
  while (sigtimedwait(&set, nullptr, &zero) > 0) {
  }
}

void produceSpawnLine(EffectsCore& fx, SpawnContext& c, uint16_t idx, uint32_t gen, size_t n,
                      bool truncatedBit) noexcept {
  bool truncated = truncatedBit || n > c.maxOutputBytes;
  size_t len = n < c.maxOutputBytes ? n : static_cast<size_t>(c.maxOutputBytes);
  c.handOverLock.lock();
  if (c.abandoned) {
    c.handOverLock.unlock();
    return;
  }
  uint8_t* heap = nullptr;
  if (len > kInlinePayloadBytes) {
    heap = static_cast<uint8_t*>(std::malloc(len));
    if (heap != nullptr) {
      std::memcpy(heap, c.lineBuf, len);
    } else {
      len = kInlinePayloadBytes;
      truncated = true;
    }
  }
  WorkerRing& ring = fx.ring;
  ring.lock.lock();
  if (WorkerResult* slot = ring.items.pushSlot(); slot != nullptr) {
    // Filled in place: a line may take the whole inline payload.
    WorkerResult& r = *slot;
    r.kind = WorkerResultKind::line;
    r.slot = idx;
    r.generation = gen;
    r.key = c.key;
    r.msg = nullptr;
    r.lineMsg = c.lineMsg;
    r.exitCode = -1;
    r.reason = 0;
    r.dropped = c.droppedSinceLine;
    r.truncated = truncated;
    r.collected = false;
    r.stdoutTruncated = false;
    r.stderrTruncated = false;
    r.write = false;
    r.length = len;
    r.heapLine = heap;
    if (heap == nullptr) {
      if (len != 0) std::memcpy(r.payload, c.lineBuf, len);
      r.inlineLength = static_cast<uint32_t>(len);
    } else {
      r.inlineLength = 0;
    }
    ring.published.store(ring.items.size(), std::memory_order_release);
    c.droppedSinceLine = 0;
  } else {
    // Lines never wait for room: the loss is counted and reported with the next line and the exit.
    std::free(heap);
    c.droppedTotal = saturatingAdd(c.droppedTotal, 1);
    c.droppedSinceLine = saturatingAdd(c.droppedSinceLine, 1);
  }
  ring.lock.unlock();
  // Still under the hand-over lock: once teardown has abandoned this context
  // it may forget the handle, and an abandoned worker must not reach it.
  fx.wake();
  c.handOverLock.unlock();
}

struct LineState {
  size_t length = 0;
  bool truncated = false;
};

void takeLineBytes(EffectsCore& fx, SpawnContext& c, uint16_t idx, uint32_t gen, LineState& line, const uint8_t* p,
                   size_t n) noexcept {
  size_t i = 0;
  while (i < n) {
    const void* nl = std::memchr(p + i, '\n', n - i);
    const size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - p) : n;
    const size_t seg = end - i;
    const size_t room = static_cast<size_t>(c.maxOutputBytes) - line.length;
    const size_t take = seg < room ? seg : room;
    if (take != 0) std::memcpy(c.lineBuf + line.length, p + i, take);
    line.length += take;
    if (seg > room) line.truncated = true;
    if (nl == nullptr) break;
    produceSpawnLine(fx, c, idx, gen, line.length, line.truncated);
    line = LineState{};
    i = end + 1;
  }
}

void takeCollectBytes(SpawnContext& c, const uint8_t* p, size_t n) noexcept {
  const size_t room = kCollectBytes - c.collectUsed;
  const size_t take = n < room ? n : room;
  if (take != 0) std::memcpy(c.collectBuf + c.collectUsed, p, take);
  c.collectUsed += take;
  if (take < n) c.collectTruncated = true;
}

void takeStderrBytes(SpawnContext& c, const uint8_t* p, size_t n) noexcept {
  for (size_t i = 0; i < n; ++i) {
    c.stderrRing[c.stderrTotal % kStderrTailBytes] = p[i];
    ++c.stderrTotal;
  }
}

// Feeds standard input and reads standard output and standard error in one
// poll loop, so a child that answers before it has read all of its input
// cannot block us (nor we it). Ends at end of both outputs, or when teardown
// cancels the task. True when it was cancelled.
bool pumpPipes(EffectsCore& fx, SpawnContext& c, uint16_t idx, uint32_t gen, int inFd, int outFd, int errFd) noexcept {
  size_t written = 0;
  LineState line;
  bool cancelled = false;
  uint8_t chunk[kCollectChunk];
  if (inFd >= 0) (void)fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[4];
    nfds_t n = 0;
    fds[n++] = {c.cancelFd, POLLIN, 0};
    const nfds_t outAt = outFd >= 0 ? n++ : 0;
    if (outFd >= 0) fds[outAt] = {outFd, POLLIN, 0};
    const nfds_t errAt = errFd >= 0 ? n++ : 0;
    if (errFd >= 0) fds[errAt] = {errFd, POLLIN, 0};
    const nfds_t inAt = inFd >= 0 ? n++ : 0;
    if (inFd >= 0) fds[inAt] = {inFd, POLLOUT, 0};
    const int r = poll(fds, n, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0 && c.teardownCancel.load(std::memory_order_acquire)) {
      cancelled = true;
      break;
    }
    if (inFd >= 0 && fds[inAt].revents != 0) {
      const ssize_t w = write(inFd, c.stdinBytes + written, c.stdinLength - written);
      if (w > 0) written += static_cast<size_t>(w);
      // All written, or the first real error (a child that closed its input answers EPIPE).
      if (written == c.stdinLength || (w < 0 && errno != EAGAIN && errno != EINTR)) closeFd(inFd);
    }
    if (outFd >= 0 && fds[outAt].revents != 0) {
      const ssize_t got = read(outFd, chunk, c.collect ? kCollectChunk : kLineChunk);
      if (got > 0) {
        if (c.collect) {
          takeCollectBytes(c, chunk, static_cast<size_t>(got));
        } else {
          takeLineBytes(fx, c, idx, gen, line, chunk, static_cast<size_t>(got));
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        closeFd(outFd);
      }
    }
    if (errFd >= 0 && fds[errAt].revents != 0) {
      const ssize_t got = read(errFd, chunk, kStderrChunk);
      if (got > 0) {
        takeStderrBytes(c, chunk, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        closeFd(errFd);
      }
    }
  }
  closeFd(inFd);
  closeFd(outFd);
  closeFd(errFd);
  consumePendingSigpipe();
  if (!cancelled && !c.collect && (line.length != 0 || line.truncated))
    produceSpawnLine(fx, c, idx, gen, line.length, line.truncated);
  return cancelled;
}

// Waits for the child without reaping it first (so a kill can still reach a
// child that closed its pipes), then marks it reaped and reaps it.
void waitChild(SpawnContext& c, bool taskCancelled) noexcept {
  const pid_t pid = c.pid;
  int pidfd = taskCancelled ? -1 : static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  enum class Outcome : uint8_t { exited, failed, gaveUp } outcome = taskCancelled ? Outcome::gaveUp : Outcome::failed;
  while (!taskCancelled) {
    if (pidfd >= 0) {
      pollfd p[2] = {{pidfd, POLLIN, 0}, {c.cancelFd, POLLIN, 0}};
      const int r = poll(p, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        closeFd(pidfd);  // fall back to polling the wait itself
        continue;
      }
      if (p[1].revents != 0 && c.teardownCancel.load(std::memory_order_acquire)) {
        outcome = Outcome::gaveUp;
        break;
      }
      if (p[0].revents == 0) continue;
    }
    std::memset(&info, 0, sizeof info);
    const int flags = WEXITED | WNOWAIT | (pidfd >= 0 ? 0 : WNOHANG);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, flags) != 0) {
      if (errno == EINTR) continue;
      outcome = Outcome::failed;
      break;
    }
    if (info.si_pid == 0) {
      // Not ended yet (polling without a process descriptor): check for a cancel every 5 ms.
      pollfd p{c.cancelFd, POLLIN, 0};
      (void)poll(&p, 1, 5);
      if (p.revents != 0 && c.teardownCancel.load(std::memory_order_acquire)) {
        outcome = Outcome::gaveUp;
        break;
      }
      continue;
    }
    outcome = Outcome::exited;
    break;
  }
  closeFd(pidfd);
  if (outcome == Outcome::gaveUp) killPublishedChildCtx(c);

  c.processLock.lock();
  c.reaped = true;  // from here on no kill is sent: the id may be reused once reaped
  c.processLock.unlock();
  int status = 0;
  // After the SIGKILL the child may not have died yet: a non-blocking wait
  // would leave it a zombie. The wait is short, and a teardown that cannot
  // wait for it abandons this worker anyway.
  if (outcome == Outcome::exited || outcome == Outcome::gaveUp) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  if (outcome == Outcome::exited && info.si_code == CLD_EXITED) {
    c.exitCode = info.si_status;
    c.reason = ExitReason::exited;
  } else {
    c.exitCode = -1;
    c.reason = ExitReason::signaled;
  }
  if (outcome == Outcome::gaveUp || c.cancelRequested.load(std::memory_order_acquire)) {
    c.exitCode = -1;
    c.reason = ExitReason::cancelled;
  }
}

void spawnTask(EffectsCore& fx, SpawnContext& c, uint16_t idx, uint32_t gen) noexcept {
  char pathBuf[4096];
  const char* program = resolveProgram(c, pathBuf, sizeof pathBuf);
  if (program == nullptr) return;  // spawn_failed

  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  const auto closeAll = [&] {
    for (int* p : {out, err, in}) {
      closeFd(p[0]);
      closeFd(p[1]);
    }
  };
  if (pipe2(out, O_CLOEXEC) != 0 || (c.collect && pipe2(err, O_CLOEXEC) != 0) ||
      (c.stdinLength != 0 && pipe2(in, O_CLOEXEC) != 0)) {
    closeAll();
    return;
  }

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&fa) != 0) {
    closeAll();
    return;
  }
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    closeAll();
    return;
  }
  int rc = 0;
  rc |= in[0] >= 0 ? posix_spawn_file_actions_adddup2(&fa, in[0], 0)
                   : posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  rc |= posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  rc |= err[1] >= 0 ? posix_spawn_file_actions_adddup2(&fa, err[1], 2)
                    : posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Its own process group; no signal blocked (this thread blocks SIGPIPE) and
  // every disposition at its default (an ignored SIGPIPE would survive exec).
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  rc |= posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  rc |= posix_spawnattr_setpgroup(&attr, 0);
  rc |= posix_spawnattr_setsigmask(&attr, &none);
  rc |= posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, program, &fa, &attr, c.argv, c.envp);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  closeFd(in[0]);
  closeFd(out[1]);
  closeFd(err[1]);
  if (rc != 0) {
    closeAll();
    return;  // spawn_failed
  }

  c.processLock.lock();
  c.pid = pid;
  c.pidPublished = true;
  const bool cancelEarly = c.cancelRequested.load(std::memory_order_acquire);
  c.processLock.unlock();
  if (cancelEarly) killPublishedChildCtx(c);

  const bool cancelled = pumpPipes(fx, c, idx, gen, in[1], out[0], err[0]);
  waitChild(c, cancelled);
}

void spawnWorker(EffectsCore& fx, SpawnContext* ctx, uint16_t idx, uint32_t gen) noexcept {
  blockSigpipeOnThisThread();
  spawnTask(fx, *ctx, idx, gen);
  ctx->done.store(true, std::memory_order_release);

  ctx->handOverLock.lock();
  if (ctx->abandoned) {
    ctx->handOverLock.unlock();
    return;  // teardown gave up on us: touch nothing but the context
  }
  ctx->published = true;
  ctx->handOverLock.unlock();

  WorkerSlot& s = fx.slots[idx];
  s.droppedLines = ctx->droppedTotal;
  WorkerResult r;
  r.kind = WorkerResultKind::exit;
  r.slot = idx;
  r.generation = gen;
  r.key = ctx->key;
  r.msg = s.msg;
  r.exitCode = ctx->exitCode;
  r.reason = static_cast<uint8_t>(ctx->reason);
  r.dropped = ctx->droppedTotal;
  r.inlineLength = 0;
  if (ctx->collect) {
    const size_t n = ctx->collectUsed < kCollectBytes ? ctx->collectUsed : kCollectBytes;
    if (s.collect != nullptr && n != 0) std::memcpy(s.collect, ctx->collectBuf, n);
    s.collectUsed = n;
    s.collectTruncated = ctx->collectTruncated;
    r.collected = true;
    r.length = n;
    r.stdoutTruncated = ctx->collectTruncated;
    r.stderrTruncated = ctx->stderrTotal > kStderrTailBytes;
    const uint64_t tail = ctx->stderrTotal < kStderrTailBytes ? ctx->stderrTotal : kStderrTailBytes;
    const uint64_t start = ctx->stderrTotal - tail;
    for (uint64_t i = 0; i < tail; ++i) r.payload[i] = ctx->stderrRing[(start + i) % kStderrTailBytes];
    r.inlineLength = static_cast<uint32_t>(tail);
  }
  s.resultPending = true;
  (void)fx.postWorkerResult(r);
  s.state.store(static_cast<uint8_t>(SlotState::finished), std::memory_order_release);
  fx.wake();
}

}  // namespace

void blockSigpipeOnThisThread() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void killPublishedChildCtx(SpawnContext& c) noexcept {
  c.processLock.lock();
  if (c.pidPublished && !c.reaped && c.pid > 0) {
    if (kill(-c.pid, SIGKILL) != 0) (void)kill(c.pid, SIGKILL);
  }
  c.processLock.unlock();
}

void cancelSpawnTask(SpawnContext& c) noexcept {
  c.teardownCancel.store(true, std::memory_order_release);
  const uint64_t one = 1;
  while (write(c.cancelFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void destroySpawnContext(SpawnContext* c) noexcept {
  if (c == nullptr) return;
  if (c->cancelFd >= 0) close(c->cancelFd);
  if (c->lineHeap != nullptr) pageFreeBytes(c->lineHeap, c->lineHeapBytes);
  if (c->collectBuf != nullptr) pageFreeBytes(c->collectBuf, kCollectBytes);
  if (c->envp != nullptr) pageFreeBytes(c->envp, (c->envCount + 1) * sizeof(char*));
  pageDelete(c);
}

void EffectsCore::reject(uint64_t key, ErasedCtor exitMsg) noexcept {
  if (exitMsg == nullptr) return;
  PendingTerminal t;
  t.tag = PendingTag::exit;
  t.key = key;
  t.msg = exitMsg;
  t.exitCode = -1;
  t.reason = static_cast<uint8_t>(ExitReason::rejected);
  deliverPending(t);
}

void EffectsCore::spawn(const CoreSpawnOptions& o) noexcept {
  reapWorkers();
  size_t argBytes = 0;
  for (const auto& a : o.argv) argBytes += a.size();
  if (stopping.load(std::memory_order_relaxed) || o.argv.empty() || o.argv.size() > kMaxArgs ||
      argBytes > kMaxArgBytes || o.stdin.size() > kMaxStdinBytes || o.max_output_bytes < 1 ||
      o.max_output_bytes > kMaxOutputBytes || keyOccupiedUntilDelivery(o.key))
    return reject(o.key, o.exit_msg);
  // An argument holding a NUL byte would reach the child cut short; refuse it.
  for (const auto& a : o.argv) {
    if (a.find('\0') != std::string_view::npos) return reject(o.key, o.exit_msg);
  }
  const auto idx = lowestFreeSlot();
  if (!idx) return reject(o.key, o.exit_msg);

  WorkerSlot& s = slots[*idx];
  freeSlotBuffers(s);
  if (o.collect_output) {
    s.collect = static_cast<uint8_t*>(std::malloc(kCollectBytes));
    if (s.collect == nullptr) return reject(o.key, o.exit_msg);
  }
  const uint32_t gen = stampGeneration();
  s.generation = gen;
  s.kind = WorkerKind::spawn;
  s.key = o.key;
  s.msg = o.exit_msg;
  s.lineMsg = o.line_msg;
  s.journalMask = o.journal_mask;
  s.write = false;
  s.cancelRequested = false;
  s.resultPending = false;
  s.droppedLines = 0;
  s.stderrTotal = 0;
  s.pathLength = 0;
  s.argc = static_cast<uint8_t>(o.argv.size());
  size_t at = 0;
  for (size_t i = 0; i < o.argv.size(); ++i) {
    s.argOffset[i] = static_cast<uint16_t>(at);
    s.argLength[i] = static_cast<uint16_t>(o.argv[i].size());
    if (!o.argv[i].empty()) std::memcpy(s.argStore + at, o.argv[i].data(), o.argv[i].size());
    at += o.argv[i].size();
  }
  s.replay = replayedJournal;
  s.state.store(static_cast<uint8_t>(SlotState::running), std::memory_order_release);
  if (s.replay) return;  // the journal feeds this command's lines and exit

  const auto refuse = [&](SpawnContext* made) {
    destroySpawnContext(made);
    releaseSpawnSlot(s);
    reject(o.key, o.exit_msg);
  };
  ThreadServices* threads = ensureIo();
  if (threads == nullptr) return refuse(nullptr);
  // The pages come zero-filled: default-initialise so the 64 KiB input area
  // is touched only as far as the input reaches.
  void* mem = pageAlloc<SpawnContext>();
  if (mem == nullptr) return refuse(nullptr);
  SpawnContext* c = new (mem) SpawnContext;
  c->key = o.key;
  c->lineMsg = o.line_msg;
  c->collect = o.collect_output;
  c->maxOutputBytes = o.max_output_bytes;
  c->argc = s.argc;
  size_t z = 0;
  for (size_t i = 0; i < o.argv.size(); ++i) {
    c->argv[i] = c->argStore + z;
    if (!o.argv[i].empty()) std::memcpy(c->argStore + z, o.argv[i].data(), o.argv[i].size());
    z += o.argv[i].size();
    c->argStore[z++] = '\0';
  }
  c->argv[o.argv.size()] = nullptr;
  c->stdinLength = o.stdin.size();
  if (!o.stdin.empty()) std::memcpy(c->stdinBytes, o.stdin.data(), o.stdin.size());
  const auto env = threads->environment;
  // From the page allocator like the context itself: an abandoned context is
  // leaked whole, and its pieces must not outlive it elsewhere.
  c->envCount = env.size();
  c->envp = static_cast<char**>(pageAllocBytes((env.size() + 1) * sizeof(char*)));
  if (c->envp == nullptr) return refuse(c);
  for (size_t i = 0; i < env.size(); ++i) c->envp[i] = const_cast<char*>(env[i]);
  c->envp[env.size()] = nullptr;
  c->cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->cancelFd < 0) return refuse(c);
  if (o.collect_output) {
    c->collectBuf = static_cast<uint8_t*>(pageAllocBytes(kCollectBytes));
    if (c->collectBuf == nullptr) return refuse(c);
  } else if (o.max_output_bytes > kInlinePayloadBytes) {
    c->lineHeapBytes = static_cast<size_t>(o.max_output_bytes);
    c->lineHeap = static_cast<uint8_t*>(pageAllocBytes(c->lineHeapBytes));
    if (c->lineHeap == nullptr) return refuse(c);
    c->lineBuf = c->lineHeap;
    c->lineCap = c->lineHeapBytes;
  }
  if (c->lineBuf == nullptr) {
    c->lineBuf = c->lineInline;
    c->lineCap = kInlinePayloadBytes;
  }

  const auto slotIndex = static_cast<uint16_t>(*idx);
  auto thread = spawnThread(kWorkerStackBytes, kWorkerGuardBytes,
                            [this, c, slotIndex, gen] { spawnWorker(*this, c, slotIndex, gen); });
  if (!thread) return refuse(c);
  s.thread = std::move(*thread);
  s.spawnCtx = c;
}

}  // namespace vorlin::runtime::effects
