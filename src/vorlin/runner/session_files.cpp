#include "vorlin/runner/session_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "vorlin/root/clock.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::root {

namespace sr = runtime::session_record;
namespace sb = runtime::session_blobs;

namespace {

void* allocateWith(sr::Allocate allocate, size_t bytes) noexcept {
  return allocate != nullptr ? allocate(bytes) : pageAllocBytes(bytes);
}

void printDisabled(std::string_view a, std::string_view b, std::string_view c, std::string_view d) noexcept {
  Line<1400> line;
  line.text("session recording disabled: ").text(a).text(b).text(c).text(d).toStderr();
}

}  // namespace

Result<int> SessionRecordContext::createJournal(std::string_view path) noexcept {
  // A symbolic link at the path is refused rather than followed: the
  // journal must never be written into a file someone else chose. Nor is
  // it recorded into a FIFO or a device, whose open could block for ever.
  const int fd = VORLIN_TRY(openRegularFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW, kJournalFileMode));
  // O_CREAT leaves the mode of an existing file alone; a journal recorded
  // over an older, wider-open file must still be owner-only, and is
  // narrowed before it is emptied so that no other reader sees the new
  // session through the old mode.
  if (::fchmod(fd, kJournalFileMode) != 0 || ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    (void)::close(fd);
    return fail(errorFromErrno(err));
  }
  return fd;
}

Status SessionRecordContext::write(void* context, const uint8_t* bytes, size_t length) noexcept {
  auto* c = static_cast<SessionRecordContext*>(context);
  size_t done = 0;
  while (done < length) {
    const ssize_t w = ::pwrite(c->fd, bytes + done, length - done, static_cast<off_t>(c->offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errorFromErrno(errno));
    }
    if (w == 0) return fail(ErrorName::WriteFailed);
    done += static_cast<size_t>(w);
  }
  c->offset += length;
  return {};
}

sb::DirBlobStore* sessionBlobStore(std::string_view journalPath, sr::Allocate allocate) noexcept {
  char dir[sb::kBlobDirCapacity];
  size_t n = 0;
  if (!sb::blobDirFor(journalPath, std::span<char, sb::kBlobDirCapacity>(dir), n)) return nullptr;
  void* block = allocateWith(allocate, sizeof(sb::DirBlobStore));
  if (block == nullptr) return nullptr;
  auto* store = new (block) sb::DirBlobStore;
  if (!sb::initStore(*store, journalPath)) return nullptr;
  return store;
}

sr::SessionRecorder* startSessionRecording(const SessionRecordingStart& start) noexcept {
  const std::string_view path = start.journalPath;
  auto fd = SessionRecordContext::createJournal(path);
  if (!fd) {
    printDisabled("cannot create ", path, ": ", errorNameText(fd.error()));
    return nullptr;
  }
  void* sinkBlock = allocateWith(start.allocate, sizeof(SessionRecordContext));
  if (sinkBlock == nullptr) {
    (void)::close(*fd);
    printDisabled("cannot allocate the journal sink for ", path, ": ", errorNameText(ErrorName::OutOfMemory));
    return nullptr;
  }
  auto* sink = new (sinkBlock) SessionRecordContext;
  sink->fd = *fd;
  sr::SessionRecorder* recorder =
      sr::SessionRecorder::create(sr::RecordSink{sink, &SessionRecordContext::write}, start.allocate);
  if (recorder == nullptr) {
    // The sink block stays, as every block of the recording does; only the
    // file is given back.
    (void)::close(*fd);
    sink->fd = -1;
    printDisabled("cannot allocate the session recorder for ", path, ": ", errorNameText(ErrorName::OutOfMemory));
    return nullptr;
  }
  if (sb::DirBlobStore* store = sessionBlobStore(path, start.allocate)) {
    recorder->bindBlobSink(store, &sb::DirBlobStore::writeErased);
  }
  recorder->writeHeader(start.appId, start.startTimeMs, start.windowWidth, start.windowHeight);

  Line<1200> line;
  line.text("session recording to ").text(path).toStderr();
  return recorder;
}

sr::SessionRecorder* startSessionRecordingFromEnvironment(debug::root::EnvMap environment, std::string_view appId,
                                                          float windowWidth, float windowHeight) noexcept {
  const auto path = debug::root::envLookup(environment, "VORLIN_SESSION_RECORD");
  if (!path || path->empty()) return nullptr;
  const __int128 now = runtime::clock::nowNanoseconds();
  return startSessionRecording({.journalPath = *path,
                                .appId = appId,
                                .startTimeMs = now > 0 ? static_cast<uint64_t>(now / 1'000'000) : 0,
                                .windowWidth = windowWidth,
                                .windowHeight = windowHeight});
}

void sealSessionRecording(sr::SessionRecorder* recorder) noexcept {
  if (recorder == nullptr) return;
  if (recorder->headerWritten) recorder->finish();
  // The journal file is flushed and closed here: a write error the kernel
  // reports only now (a full disk) must not be announced as a sealed journal.
  if (recorder->sink.write == &SessionRecordContext::write && recorder->sink.context != nullptr) {
    auto* sink = static_cast<SessionRecordContext*>(recorder->sink.context);
    if (sink->fd >= 0) {
      const bool synced = recorder->failed || ::fsync(sink->fd) == 0;
      const int syncErr = errno;
      const bool closed = ::close(sink->fd) == 0;
      const int closeErr = errno;
      sink->fd = -1;
      if (!recorder->failed && (!synced || !closed)) {
        Line<160> why;
        why.text("sealing the journal failed: ").text(errorNameText(errorFromErrno(!synced ? syncErr : closeErr)));
        recorder->fail(why.view());
      }
    }
  }
  if (recorder->failed) return;
  Line<256> line;
  line.text("session journal sealed: ").dec(recorder->eventsCommitted).text(" events, ");
  line.dec(recorder->effectResults).text(" effect results, ").dec(recorder->checkpoints).text(" checkpoints, ");
  line.dec(recorder->screenshotMarks).text(" screenshots, ").dec(recorder->bytesWritten).text(" bytes").toStderr();
}

}  // namespace vorlin::root
