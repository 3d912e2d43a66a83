#pragma once
// The runner's side of session recording: the journal file as the
// recorder's byte sink, the blob store beside it, and the start and seal
// steps with their lines on standard error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/journal/blobs.hpp"
#include "vorlin/journal/recorder.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::root {

// The journal holds clipboard text and service answers: owner only.
inline constexpr unsigned kJournalFileMode = 0600;

// The open journal file and the offset of its next byte.
struct SessionRecordContext {
  uint64_t offset = 0;
  int fd = -1;

  // Creates (or truncates) the journal at `path` with mode 0600; a symbolic
  // link at `path` is refused (SymLinkLoop), and so is anything but a
  // regular file, without blocking (InputOutput).
  [[nodiscard]] static Result<int> createJournal(std::string_view path) noexcept;
  // The sink function: writes all of `bytes` at the running offset; the
  // first write error is answered and the offset does not move.
  [[nodiscard]] static Status write(void* context, const uint8_t* bytes, size_t length) noexcept;
};

// A blob store for the folder beside `journalPath`, from the page
// allocator; nullptr when the folder path does not fit or the allocation
// fails. The folder itself is created on the first write.
[[nodiscard]] runtime::session_blobs::DirBlobStore* sessionBlobStore(
    std::string_view journalPath, runtime::session_record::Allocate allocate = nullptr) noexcept;

struct SessionRecordingStart {
  std::string_view journalPath{};  // VORLIN_SESSION_RECORD as given
  std::string_view appId{};
  uint64_t startTimeMs = 0;  // wall clock when recording begins
  float windowWidth = 0;
  float windowHeight = 0;
  // Where the sink, recorder and blob store blocks come from; the page
  // allocator when empty.
  runtime::session_record::Allocate allocate = nullptr;
};

// Creates the journal, its sink, the recorder and the blob store, and
// writes the journal's head. Prints "session recording to <path>" when a
// recorder exists (also when its header failed, which the recorder has
// reported), else one "session recording disabled: " line with the reason.
// The answer is the recorder for the runtime options, or nullptr.
[[nodiscard]] runtime::session_record::SessionRecorder* startSessionRecording(
    const SessionRecordingStart& start) noexcept;

// Starts recording when `environment` names a journal in
// VORLIN_SESSION_RECORD (an empty value records nothing), stamped with the
// wall clock of now and the given main window size; the recorder for the
// runtime options, or nullptr.
[[nodiscard]] runtime::session_record::SessionRecorder* startSessionRecordingFromEnvironment(
    debug::root::EnvMap environment, std::string_view appId, float windowWidth, float windowHeight) noexcept;

// At shutdown: writes the end record when the header was written and the
// journal is neither failed nor finished, flushes and closes the journal
// file (an error there fails the recorder), then, unless recording failed,
// prints "session journal sealed: N events, M effect results, K
// checkpoints, S screenshots, B bytes".
void sealSessionRecording(runtime::session_record::SessionRecorder* recorder) noexcept;

}  // namespace vorlin::root
