/*
 * Writes a session journal through a caller-supplied sink: the file header, then framed records of
 * a kind byte, a little-endian length and a payload. Events take two steps, staged into a
 * per-depth buffer and later committed. Checkpoints, effects and screenshot marks are encoded and
 * written in one call. writeRecord sends out each record and enforces the size limits, and the
 * first failure stops the journal for good. The counters kept along the way go into the end
 * record, which the reader compares with the records it has read.
 */
#include "vorlin/journal/recorder.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "vorlin/journal/blobs.hpp"
#include "vorlin/root/bytes.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::runtime::session_record {

namespace sj = session_journal;
using effects::EffectResultKind;

SessionRecorder* SessionRecorder::create(RecordSink sink, Allocate allocate) noexcept {
  static_assert(alignof(SessionRecorder) <= 4096);
  void* block = allocate != nullptr ? allocate(sizeof(SessionRecorder)) : pageAllocBytes(sizeof(SessionRecorder));
  if (block == nullptr) return nullptr;
  // Default-initialised in place: the buffers keep the block's zeros.
  auto* r = new (block) SessionRecorder;
  r->sink = sink;
  return r;
}

// A null write function is ignored, so an earlier binding stays in force.
void SessionRecorder::bindBlobSink(void* context, BlobWrite write) noexcept {
  if (write == nullptr) return;
  blobSink = BlobSink{context, write, true};
}

// Only the first reason is reported; later calls return at once.
void SessionRecorder::fail(std::string_view why) noexcept {
  if (failed) return;
  failed = true;
  Line<512> line;
  line.text("session recording failed and stopped: ").text(why);
  line.text(" (the partial journal has no end record; replay will refuse it)").toStderr();
}

// Tests only `failed`, so the end record still gets out after finish() has set `finished`.
void SessionRecorder::writeRecord(uint8_t kind, const uint8_t* bytes, size_t length) noexcept {
  if (failed) return;
  if (length > sj::kMaxSessionRecordBytes) {
    fail(kReasonRecordTooLarge);
    return;
  }
  // The file header counts too: replay reads at most the journal limit in
  // all, so a journal filled to the limit must still fit it whole.
  const uint64_t total = sj::kFileHeaderBytes + bytesWritten + sj::kRecordHeadBytes + length;
  // With nothing written yet and a 40-byte header payload, the total is 16 + 0 + 5 + 40 = 61, and
  // bytesWritten then becomes 45 because it leaves out the file header.
  if (total > sj::kMaxSessionJournalBytes) {
    fail(kReasonJournalTooLarge);
    return;
  }
  uint8_t head[sj::kRecordHeadBytes];
  head[0] = kind;
  storeU32LE(head + 1, static_cast<uint32_t>(length));
  if (auto r = sink.write(sink.context, head, sizeof head); !r) {
    fail(errorNameText(r.error()));
    return;
  }
  if (length != 0) {
    if (auto r = sink.write(sink.context, bytes, length); !r) {
      fail(errorNameText(r.error()));
      return;
    }
  }
  // Reached only when both head and payload went out.
  bytesWritten += sj::kRecordHeadBytes + length;
}

void SessionRecorder::writeHeader(std::string_view appId, uint64_t startTimeMs, float windowWidth,
                                  float windowHeight) noexcept {
  if (headerWritten || failed) return;
  // Set before any write, so a failed attempt is not retried and a second file header can't land
  // in the stream.
  headerWritten = true;
  active = true;
  uint8_t fileHead[sj::kFileHeaderBytes];
  ByteWriter fw(std::span<uint8_t>(fileHead, sizeof fileHead));
  (void)sj::encodeFileHeader(fw);
  if (auto r = sink.write(sink.context, fileHead, sizeof fileHead); !r) {
    fail(errorNameText(r.error()));
    return;
  }
  // The limit is 1024 - 37 = 987 bytes. The 16-byte file header is already in the sink when a
  // longer id fails here.
  if (appId.size() > sj::kMaxAppIdBytes) {
    fail(kReasonHeaderBudget);
    return;
  }
  ByteWriter w(std::span<uint8_t>(scratch, sizeof scratch));
  if (!sj::encodeHeader(w, appId, startTimeMs, windowWidth, windowHeight)) {
    fail(kReasonHeaderBudget);
    return;
  }
  writeRecord(static_cast<uint8_t>(sj::JournalRecordKind::header), scratch, w.size());
}

// Encodes the event at once into the slot of its depth. Commits pop the slots, so nested events
// reach the journal first: with A staged and then B inside it, B is written before A.
void SessionRecorder::stageEvent(const PlatformEvent& event) noexcept {
  if (!recording()) return;
  if (depth >= kDepth) {
    fail(kReasonDepth);
    return;
  }
  const size_t d = static_cast<size_t>(depth);
  // While an accessibility action is staged, events nested in it are not recorded. They still take
  // a slot, so that each later commit pops its own stage.
  if (accessibilityMarkPresent) {
    skip[d] = true;
    stagedLengths[d] = 0;
    ++depth;
    return;
  }
  ByteWriter w(std::span<uint8_t>(stage[d], sizeof stage[d]));
  if (!sj::encodeEvent(w, event)) {
    fail(kReasonEventTooLarge);
    return;
  }
  stagedLengths[d] = w.size();
  skip[d] = false;
  if (event.kind == PlatformEventKind::widget_accessibility_action) {
    // Holds the slot index before the increment, which is what commitEvent compares after its
    // decrement. An action at depth 0 is marked 0, and a skipped event at depth 1 returns before
    // the mark can be cleared.
    accessibilityMarkDepth = depth;
    accessibilityMarkPresent = true;
  }
  ++depth;
}

void SessionRecorder::commitEvent() noexcept {
  if (!recording() || depth == 0) return;
  --depth;
  const size_t d = static_cast<size_t>(depth);
  if (skip[d]) return;
  if (accessibilityMarkPresent && accessibilityMarkDepth == depth) accessibilityMarkPresent = false;
  writeRecord(static_cast<uint8_t>(sj::JournalRecordKind::platform_event), stage[d],
              static_cast<size_t>(stagedLengths[d]));
  // Skipped events never get here, so the count equals the event records written.
  if (!failed) ++eventsCommitted;
}

void SessionRecorder::recordCheckpoint(uint64_t frame, uint64_t fingerprint) noexcept {
  if (!recording()) return;
  lastCheckpointFrame = frame;
  ByteWriter w(std::span<uint8_t>(scratch, sizeof scratch));
  (void)sj::encodeCheckpoint(w, eventsCommitted, frame, fingerprint);
  // The payload carries eventsCommitted, so events staged but not yet committed are not counted in
  // it.
  writeRecord(static_cast<uint8_t>(sj::JournalRecordKind::checkpoint), scratch, w.size());
  if (!failed) ++checkpoints;
}

void SessionRecorder::recordEffect(const EffectResult& result) noexcept {
  if (!recording()) return;
  // Works on a copy, because the blob path below replaces fields that belong to the caller's
  // result.
  EffectResult r = result;
  const bool image = r.kind == EffectResultKind::image;
  const bool pty = r.kind == EffectResultKind::pty;
  if ((image || pty) && !r.primary.empty()) {
    // Image sources and terminal output go to the blob store; the record
    // keeps only their hash and length.
    if (!blobSink.bound) {
      fail(image ? kReasonImageNeedsBlobs : kReasonPtyNeedsBlobs);
      return;
    }
    const auto bytes = asBytes(r.primary);
    const auto hash = session_blobs::hashBytes(bytes);
    if (!hash) {
      fail(errorNameText(hash.error()));
      return;
    }
    // The blob goes out before its record, so no record names a blob whose write failed.
    if (auto s = blobSink.write(blobSink.context, hash->data(), bytes.data(), bytes.size()); !s) {
      fail(errorNameText(s.error()));
      return;
    }
    if (image) {
      std::copy(hash->begin(), hash->end(), r.imageBlobHash);
      r.imageBlobLength = bytes.size();
    } else {
      std::copy(hash->begin(), hash->end(), r.ptyBlobHash);
      r.ptyBlobLength = bytes.size();
    }
    r.primary = {};
  }
  constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();
  // The u32 checks come first, which also keeps the 64-bit sum from wrapping. The fixed part is 17
  // + 211 = 228 bytes, leaving 0x110000 - 228 = 1113884 for both texts together.
  if (r.primary.size() > kU32Max || r.secondary.size() > kU32Max ||
      sj::effectPayloadBytes(r.primary.size(), r.secondary.size()) > sj::kMaxSessionRecordBytes) {
    fail(kReasonEffectTooLarge);
    return;
  }
  ByteWriter w(std::span<uint8_t>(effectBuffer, sizeof effectBuffer));
  if (!sj::encodeEffectResult(w, r)) {
    fail(kReasonEffectTooLarge);
    return;
  }
  writeRecord(static_cast<uint8_t>(sj::JournalRecordKind::effect_result), effectBuffer, w.size());
  if (!failed) ++effectResults;
}

// Takes the recorder as an untyped pointer, which must point to a SessionRecorder.
void SessionRecorder::recordEffectErased(void* recorder, const EffectResult& result) noexcept {
  static_cast<SessionRecorder*>(recorder)->recordEffect(result);
}

void SessionRecorder::recordScreenshotMark(std::string_view label, float scale, uint64_t pngHash,
                                           uint64_t pngBytes) noexcept {
  if (!recording()) return;
  // Built in the effect buffer: a label has no bound of its own here, and
  // that buffer holds any record the journal accepts.
  ByteWriter w(std::span<uint8_t>(effectBuffer, sizeof effectBuffer));
  if (!sj::encodeScreenshotMark(w, eventsCommitted, label, scale, pngHash, pngBytes)) {
    fail(kReasonRecordTooLarge);
    return;
  }
  writeRecord(static_cast<uint8_t>(sj::JournalRecordKind::screenshot_mark), effectBuffer, w.size());
  if (!failed) ++screenshotMarks;
}

// Events still staged are neither written nor counted here.
void SessionRecorder::finish() noexcept {
  if (!recording()) return;
  finished = true;
  ByteWriter w(std::span<uint8_t>(scratch, sizeof scratch));
  (void)sj::encodeEnd(w, eventsCommitted, effectResults, checkpoints, screenshotMarks);
  writeRecord(static_cast<uint8_t>(sj::JournalRecordKind::end), scratch, w.size());
}

}  // namespace vorlin::runtime::session_record
