#pragma once
// The session recorder: writes the journal of one run (platform events in
// the order their dispatches ended, delivered effect results, checkpoints,
// screenshot marks and the end record) through a byte sink. Recording never
// stops the application: the first failure prints one line and recording
// stops for good, leaving a journal without end record that replay refuses.
// Every buffer lives inside the recorder, so recording allocates nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/effects/result.hpp"
#include "vorlin/journal/format.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime::session_record {

using SinkWrite = Status (*)(void* context, const uint8_t* bytes, size_t length) noexcept;
using BlobWrite = Status (*)(void* context, const uint8_t* hash, const uint8_t* bytes, size_t length) noexcept;
using Allocate = void* (*)(size_t bytes) noexcept;

struct RecordSink {
  void* context = nullptr;
  SinkWrite write = nullptr;
};

struct BlobSink {
  void* context = nullptr;
  BlobWrite write = nullptr;
  bool bound = false;
};

inline constexpr size_t kScratchBytes = session_journal::kHeaderPayloadBudget;
inline constexpr size_t kDepth = session_journal::kMaxSessionEventDepth;

// The failure reasons, as the failure line spells them.
inline constexpr std::string_view kReasonRecordTooLarge = "a record exceeded max_session_record_bytes";
inline constexpr std::string_view kReasonJournalTooLarge =
    "the journal exceeded max_session_journal_bytes - recording stopped";
inline constexpr std::string_view kReasonDepth =
    "dispatch nesting exceeded max_session_event_depth - this is a runtime bug, not a session shape";
inline constexpr std::string_view kReasonEventTooLarge = "a platform event exceeded max_session_event_bytes";
inline constexpr std::string_view kReasonEffectTooLarge = "an effect result exceeded max_session_record_bytes";
inline constexpr std::string_view kReasonImageNeedsBlobs =
    "an image effect result needs the session blob store, and none is bound - wire SessionRecorder.blob_sink "
    "(the app runner creates blobs/ beside the journal)";
inline constexpr std::string_view kReasonPtyNeedsBlobs =
    "a pty output result needs the session blob store, and none is bound - wire SessionRecorder.blob_sink "
    "(the app runner creates blobs/ beside the journal)";
inline constexpr std::string_view kReasonHeaderBudget = "session header does not fit its record budget";

struct SessionRecorder {
  RecordSink sink{};
  BlobSink blobSink{};
  // Record bytes (heads and payloads) written so far; the 16-byte file
  // header is not among them but is counted against the journal limit.
  uint64_t bytesWritten = 0;
  uint64_t eventsCommitted = 0;
  uint64_t effectResults = 0;
  uint64_t checkpoints = 0;
  uint64_t screenshotMarks = 0;
  uint64_t lastCheckpointFrame = 0;
  uint64_t depth = 0;
  // Set to the depth of a widget accessibility action while it is being
  // dispatched: the events it dispatches are not journaled, since replaying
  // the action dispatches them again.
  uint64_t accessibilityMarkDepth = 0;
  bool accessibilityMarkPresent = false;
  uint64_t stagedLengths[kDepth]{};
  bool active = false;
  bool finished = false;
  bool failed = false;
  bool headerWritten = false;
  bool skip[kDepth]{};
  // Left without initialisers: the recorder comes from zeroed pages and is
  // constructed in place, so these megabytes are never touched twice.
  uint8_t stage[kDepth][session_journal::kMaxSessionEventBytes];
  uint8_t effectBuffer[session_journal::kMaxSessionRecordBytes];
  uint8_t scratch[kScratchBytes];

  // A recorder on `sink`, constructed in a block from `allocate` (the page
  // allocator unless a caller needs another); nullptr when that fails. The
  // block is never freed: the recorder lives until the process ends.
  [[nodiscard]] static SessionRecorder* create(RecordSink sink, Allocate allocate = nullptr) noexcept;

  void bindBlobSink(void* context, BlobWrite write) noexcept;

  // True while records are taken: active, not failed, not finished.
  [[nodiscard]] bool recording() const noexcept { return active && !failed && !finished; }

  // Makes the recorder active and begins the journal: the 16-byte file
  // header, then the header record. Does nothing when the header was
  // written already or recording failed.
  void writeHeader(std::string_view appId, uint64_t startTimeMs, float windowWidth, float windowHeight) noexcept;

  // Appends one record (head and payload).
  void writeRecord(uint8_t kind, const uint8_t* bytes, size_t length) noexcept;
  // Prints the failure line the first time and stops recording.
  void fail(std::string_view why) noexcept;

  void stageEvent(const PlatformEvent& event) noexcept;
  void commitEvent() noexcept;
  void recordCheckpoint(uint64_t frame, uint64_t fingerprint) noexcept;
  void recordEffect(const EffectResult& result) noexcept;
  // The effects handle's recorder binding.
  static void recordEffectErased(void* recorder, const EffectResult& result) noexcept;
  // A screenshot-mark record for one published screenshot.
  void recordScreenshotMark(std::string_view label, float scale, uint64_t pngHash, uint64_t pngBytes) noexcept;
  // Writes the end record once.
  void finish() noexcept;
};

}  // namespace vorlin::runtime::session_record
