/*
 * Keeps one scripted answer and a fixed table of download tasks, all in globals without a lock.
 * Starting a download claims a slot and schedules a one-shot timer that carries the task id; when
 * it fires, the slot is freed, the served file is copied to a temporary file and the completion is
 * called. The delay is fixed at the start, but file, status and error are read when the timer
 * fires, so a later change of script reaches downloads already running.
 */
#include "standin/url_download.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin::url_download {

namespace {

constexpr size_t kTaskCapacity = 16;

struct Served {
  OwnedBytes file;
  int32_t status = 200;
  bool error = false;
  uint64_t delayMs = 0;
};

struct Task {
  uint64_t id = 0;  // 0: free
  Application* app = nullptr;
  uint64_t timer = 0;
  Completion completion = nullptr;
  OwnedBytes path;
  uint64_t value = 0;
};

Served gServed;
Task gTasks[kTaskCapacity];
uint64_t gNextId = 1;
uint64_t gStarted = 0;
uint64_t gCancelled = 0;

// Id 0 must be refused first, since it would match a free slot.
Task* taskOf(uint64_t id) noexcept {
  if (id == 0) return nullptr;
  for (Task& t : gTasks) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

void freeTask(Task& t) noexcept {
  t.id = 0;
  t.app = nullptr;
  t.timer = 0;
  t.completion = nullptr;
  t.path.clear();
  t.value = 0;
}

// Copies the served file into a new temporary file; its path goes into
// `out` (NUL-terminated). False when the served file cannot be read.
bool copyServedFile(char (&out)[64]) noexcept {
  const char* dir = "/tmp";
  std::snprintf(out, sizeof out, "%s/vorlin-download-XXXXXX", dir);
  const int dst = ::mkstemp(out);
  if (dst < 0) return false;
  char src[4096];
  const std::string_view file = gServed.file.view();
  // The path must leave room for its terminating NUL, so 4095 bytes is the longest accepted.
  bool ok = !file.empty() && file.size() < sizeof src;
  int in = -1;
  if (ok) {
    std::memcpy(src, file.data(), file.size());
    src[file.size()] = 0;
    in = ::open(src, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ok = in >= 0;
  }
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ssize_t done = 0;
    // A write may take only part of the buffer: with 65536 bytes read and 40000 written, the next
    // pass writes the remaining 25536.
    while (ok && done < n) {
      const ssize_t w = ::write(dst, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      if (w > 0) done += w;
    }
  }
  if (in >= 0) ::close(in);
  ::close(dst);
  if (!ok) ::unlink(out);
  return ok;
}

void complete(void*, const TimerFiring& firing) noexcept {
  Task* t = taskOf(firing.userData);
  if (t == nullptr) return;
  const Completion completion = t->completion;
  // The path is moved out and the slot freed before the completion runs, so the completion can
  // start a new download even when the table was full. The path view it gets lasts only for the
  // call.
  OwnedBytes path = std::move(t->path);
  const uint64_t value = t->value;
  freeTask(*t);
  if (gServed.error || gServed.file.empty()) {
    completion({}, 0, true, path.view(), value);
    return;
  }
  char file[64];
  if (!copyServedFile(file)) {
    completion({}, 0, true, path.view(), value);
    return;
  }
  // A status other than 200 is no transport error here: with 404 the completion still gets the
  // file.
  completion(file, gServed.status, false, path.view(), value);
  ::unlink(file);  // gone already when the completion moved it
}

}  // namespace

void serve(std::string_view filePath, int32_t httpStatus, bool transportError, uint64_t delayMs) noexcept {
  if (!gServed.file.assign(filePath)) gServed.file.clear();
  gServed.status = httpStatus;
  gServed.error = transportError;
  gServed.delayMs = delayMs;
}

// Timers are left scheduled; ids keep counting up, so a late firing finds no task and does
// nothing.
void reset() noexcept {
  gServed = Served{};
  for (Task& t : gTasks) freeTask(t);
  gStarted = gCancelled = 0;
}

uint64_t downloadsStarted() noexcept { return gStarted; }
uint64_t downloadsCancelled() noexcept { return gCancelled; }

wav_file::ReadResult openStream(std::string_view, wav_file::Samples& out) noexcept {
  out = wav_file::Samples{};
  if (gServed.error || gServed.file.empty() || gServed.status != 200) return wav_file::ReadResult::notFound;
  return wav_file::read(gServed.file.view(), out);
}

uint64_t startDownload(Application& app, std::string_view, Completion completion, std::string_view path,
                       uint64_t value) noexcept {
  if (completion == nullptr) return 0;
  Task* slot = nullptr;
  for (Task& t : gTasks) {
    // A task of an application that is gone never completes: its slot is
    // free again.
    if (t.id != 0 && t.app != Application::current()) freeTask(t);
    // No early exit once a slot is found, so the sweep reaches the whole table.
    if (slot == nullptr && t.id == 0) slot = &t;
  }
  if (slot == nullptr || !slot->path.assign(path)) return 0;
  const uint64_t id = gNextId++;
  // Milliseconds to nanoseconds: a delay of 250 becomes 250000000.
  const uint64_t timer = app.scheduleTimer(gServed.delayMs * 1'000'000, false, &complete, nullptr, id);
  if (timer == 0) {
    slot->path.clear();
    return 0;
  }
  // The id is set only once the timer exists, so a failed start leaves the slot free and
  // uncounted.
  slot->id = id;
  slot->app = &app;
  slot->timer = timer;
  slot->completion = completion;
  slot->value = value;
  ++gStarted;
  return id;
}

void cancel(uint64_t id) noexcept {
  Task* t = taskOf(id);
  if (t == nullptr) return;
  // The timer must be invalidated before freeTask clears its handle.
  if (t->app != nullptr) t->app->invalidateTimer(t->timer);
  freeTask(*t);
  ++gCancelled;
}

bool running(uint64_t id) noexcept { return taskOf(id) != nullptr; }

}  // namespace vorlin::standin::url_download
