/*
 * Converts session journal records to and from bytes and walks a whole journal in order. Encoders
 * write only a record's payload; JournalReader::next reads the kind and length in front of it and
 * picks the matching decoder. Both directions run the same field lists, so a change to a list
 * changes the byte layout for writing and reading at once. The reader requires one header first,
 * counts records as it goes, and is complete only when an end record agrees with those counts and
 * closes the file. It borrows the journal bytes, which must outlive the reader and the payload
 * spans it hands out.
 */
#include "vorlin/journal/format.hpp"

#include <cstring>

#include "vorlin/root/bytes.hpp"

namespace vorlin::runtime::session_journal {

// Journal codes are stored in files, so this mapping and eventKindOfCode have to stay exact
// inverses. Kind 0 becomes code 1 and kind 8 becomes code 9, while kind 10 stays 10.
JournalEventCode eventCodeOf(PlatformEventKind kind) noexcept {
  const auto k = static_cast<uint8_t>(kind);
  if (kind == PlatformEventKind::view_focused) return JournalEventCode::view_focused;
  // Kinds before view_focused are shifted by one; the kinds after it close
  // the gap view_focused left, so they keep their own number.
  if (k < static_cast<uint8_t>(PlatformEventKind::view_focused)) return static_cast<JournalEventCode>(k + 1);
  return static_cast<JournalEventCode>(k);
}

std::optional<PlatformEventKind> eventKindOfCode(uint8_t code) noexcept {
  if (code == static_cast<uint8_t>(JournalEventCode::view_focused)) return PlatformEventKind::view_focused;
  // Undoes the shift: code 9 gives kind 8 and code 10 gives kind 10, so neither range yields kind
  // 9. The bounds also keep an unknown byte from being cast to a kind that does not exist; code 26
  // gives no value.
  if (code >= 1 && code <= 9) return static_cast<PlatformEventKind>(code - 1);
  if (code >= 10 && code <= 25) return static_cast<PlatformEventKind>(code);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Encoders: the field lists run with a writer. Each encoder and decoder is
// flattened, so that the list is inlined with its IO object and the
// position stays in a register (see root/fields.hpp).

Status encodeFileHeader(ByteWriter& out) noexcept {
  // The length is passed explicitly, so exactly the bytes of the magic are written and no
  // terminator is searched for. JournalReader::open expects the format number directly behind
  // them.
  VORLIN_TRY(out.write(std::string_view(kJournalMagic, sizeof kJournalMagic)));
  return out.writeU64LE(kJournalFormat);
}

[[gnu::flatten]] Status encodeHeader(ByteWriter& out, std::string_view appId, uint64_t startTimeMs, float windowWidth,
                                     float windowHeight) noexcept {
  // Protocol and platform are filled in from this build's constants, so a caller cannot record a
  // journal under other values.
  const JournalHeader h{kAutomationProtocol, kPlatformName, appId, startTimeMs, windowWidth, windowHeight};
  FieldWriter io(out);
  return headerFields(io, h);
}

[[gnu::flatten]] Status encodeEvent(ByteWriter& out, const PlatformEvent& e) noexcept {
  FieldWriter io(out);
  // The code goes first because the decoder must know the kind before it can tell which fields
  // follow.
  VORLIN_TRY(eventCodeField(io, e.kind));
  return eventFields(io, e);
}

[[gnu::flatten]] Status encodeEffectResult(ByteWriter& out, const EffectResult& r) noexcept {
  FieldWriter io(out);
  VORLIN_TRY(effectHeadFields(io, r));
  return effectTailFields(io, r);
}

[[gnu::flatten]] Status encodeCheckpoint(ByteWriter& out, uint64_t eventsCommitted, uint64_t frame,
                                         uint64_t fingerprint) noexcept {
  const JournalCheckpoint c{eventsCommitted, frame, fingerprint};
  FieldWriter io(out);
  return checkpointFields(io, c);
}

[[gnu::flatten]] Status encodeScreenshotMark(ByteWriter& out, uint64_t eventsCommitted, std::string_view label,
                                             float scale, uint64_t pngHash, uint64_t pngBytes) noexcept {
  const JournalScreenshotMark m{eventsCommitted, label, scale, pngHash, pngBytes};
  FieldWriter io(out);
  return screenshotMarkFields(io, m);
}

[[gnu::flatten]] Status encodeEnd(ByteWriter& out, uint64_t events, uint64_t effectResults, uint64_t checkpoints,
                                  uint64_t screenshotMarks) noexcept {
  const JournalEnd e{events, effectResults, checkpoints, screenshotMarks};
  FieldWriter io(out);
  return endFields(io, e);
}

// ---------------------------------------------------------------------------
// Decoders: the field lists run with a reader over one payload, whose every
// shortfall is JournalCorrupt (a length that points past its payload is
// damage, not a cut-off file), then the payload must be used up.

namespace {

FieldReader payloadReader(std::span<const uint8_t> payload) noexcept {
  // Reading stays within the one payload, so a bad length inside a record cannot reach into the
  // next record.
  return FieldReader(payload, ErrorName::JournalCorrupt);
}

}  // namespace

[[gnu::flatten]] Result<JournalHeader> decodeHeader(std::span<const uint8_t> payload) noexcept {
  FieldReader io = payloadReader(payload);
  JournalHeader h;
  VORLIN_TRY(headerFields(io, h));
  VORLIN_TRY(io.finish());
  return h;
}

// Fills the caller's event in place instead of returning one. The caller also supplies the storage
// for dropped paths; in next() that is the array kept in the same record, beside the event. After
// an error the event may be partly filled.
[[gnu::flatten]] Status decodeEvent(std::span<const uint8_t> payload, PlatformEvent& event,
                                    std::span<std::string_view, kMaxDroppedPaths> paths) noexcept {
  FieldReader io = payloadReader(payload);
  PlatformEventKind kind = PlatformEventKind::app_start;
  VORLIN_TRY(eventCodeField(io, kind));  // an empty payload fails here
  // Fields the journal does not carry stay at their zero values.
  event = PlatformEvent{};
  event.kind = kind;
  // The scales are cleared by hand, so a scale the journal does not carry reads as 0 whatever a
  // fresh event starts with.
  event.surface.scale = 0;
  event.windowFrame.scale = 0;
  event.gpuFrame.scale = 0;
  event.gpuResized.scale = 0;
  VORLIN_TRY(eventFields(io, event, paths));
  if (kind == PlatformEventKind::gpu_surface_frame) {
    // What the journal leaves out is rebuilt as the macOS platform sends
    // it, so the replayed frame is planned as the recorded one was.
    auto& g = event.gpuFrame;
    g.inputLatencyBudgetNs = kRebuiltInputLatencyBudgetNs;
    g.firstFrameLatencyBudgetNs = kRebuiltFirstFrameLatencyBudgetNs;
    g.status = kRebuiltSurfaceStatus;
    g.backend = kRebuiltSurfaceBackend;
    g.presentMode = kRebuiltSurfacePresentMode;
    g.pixelFormat = kRebuiltSurfacePixelFormat;
    g.colorSpace = kRebuiltSurfaceColorSpace;
    // The size is that of the destination, so the constant must have at least as many bytes as
    // g.flags.
    std::memcpy(g.flags, kRebuiltSurfaceFlags, sizeof g.flags);
  }
  return io.finish();
}

// Checks that the bytes fit the field layout. Whether the values make sense together for their
// kind is left to validateEffectRecord during replay.
[[gnu::flatten]] Result<EffectResult> decodeEffectResult(std::span<const uint8_t> payload) noexcept {
  FieldReader io = payloadReader(payload);
  EffectResult e;
  VORLIN_TRY(effectHeadFields(io, e));  // an empty payload fails at the kind
  VORLIN_TRY(effectTailFields(io, e));
  VORLIN_TRY(io.finish());
  return e;
}

[[gnu::flatten]] Result<JournalCheckpoint> decodeCheckpoint(std::span<const uint8_t> payload) noexcept {
  FieldReader io = payloadReader(payload);
  JournalCheckpoint c;
  VORLIN_TRY(checkpointFields(io, c));
  VORLIN_TRY(io.finish());
  return c;
}

[[gnu::flatten]] Result<JournalScreenshotMark> decodeScreenshotMark(std::span<const uint8_t> payload) noexcept {
  FieldReader io = payloadReader(payload);
  JournalScreenshotMark m;
  VORLIN_TRY(screenshotMarkFields(io, m));
  VORLIN_TRY(io.finish());
  return m;
}

[[gnu::flatten]] Result<JournalEnd> decodeEnd(std::span<const uint8_t> payload) noexcept {
  FieldReader io = payloadReader(payload);
  JournalEnd e;
  VORLIN_TRY(endFields(io, e));
  VORLIN_TRY(io.finish());
  return e;
}

// ---------------------------------------------------------------------------
// The reader

Result<JournalReader> JournalReader::open(std::span<const uint8_t> journal) noexcept {
  // The size test guards both the comparison and the format read below. A file too short for the
  // file header, an empty one included, is therefore reported as bad magic and not as truncated.
  if (journal.size() < kFileHeaderBytes || std::memcmp(journal.data(), kJournalMagic, sizeof kJournalMagic) != 0) {
    return fail(ErrorName::JournalBadMagic);
  }
  // Only the exact format number is accepted; there is no path for reading an older or newer
  // layout.
  if (loadU64LE(journal.data() + sizeof kJournalMagic) != kJournalFormat) {
    return fail(ErrorName::JournalFormatMismatch);
  }
  return JournalReader(journal);
}

// Reads one record at the current position. Counters, flags and position change only after the
// checks they depend on, so a failed call leaves the reader where it was and a repeat fails the
// same way. The out record may be partly overwritten by then, so it is usable only after success.
Status JournalReader::next(JournalRecord& out) noexcept {
  if (complete_) return fail(ErrorName::JournalCorrupt);
  // pos_ never passes the size: it starts at 16 (checked by open) and only
  // moves over bytes that were checked to be there.
  const uint64_t left = bytes_.size() - pos_;
  // Also catches a journal that stops cleanly between two records: nothing is left, yet no end
  // record was seen.
  if (left < kRecordHeadBytes) return fail(ErrorName::JournalTruncated);
  const uint8_t* head = bytes_.data() + pos_;
  const uint8_t kind = head[0];
  // Refuses unknown kinds before the cast, which is why the switch below needs no default.
  if (kind < static_cast<uint8_t>(JournalRecordKind::header) || kind > static_cast<uint8_t>(JournalRecordKind::end)) {
    return fail(ErrorName::JournalCorrupt);
  }
  const uint32_t length = loadU32LE(head + 1);
  // Comes before the test against the remaining bytes, so an absurd length is reported as over
  // budget even in a short file.
  if (length > kMaxSessionRecordBytes) return fail(ErrorName::JournalRecordOverBudget);
  // Subtracting is sound because the head was just shown to fit. With 20 bytes left and a head of
  // one kind byte and four length bytes, a payload of 15 passes and 16 is truncated.
  if (length > left - kRecordHeadBytes) return fail(ErrorName::JournalTruncated);
  const auto recordKind = static_cast<JournalRecordKind>(kind);
  if (!sawHeader_ && recordKind != JournalRecordKind::header) return fail(ErrorName::JournalMissingHeader);
  if (sawHeader_ && recordKind == JournalRecordKind::header) return fail(ErrorName::JournalCorrupt);

  const auto payload = bytes_.subspan(pos_ + kRecordHeadBytes, length);
  out.kind = recordKind;
  out.offset = pos_;
  out.payload = payload;
  switch (recordKind) {
    case JournalRecordKind::header:
      out.header = VORLIN_TRY(decodeHeader(payload));
      sawHeader_ = true;
      break;
    case JournalRecordKind::platform_event:
      VORLIN_TRY(decodeEvent(payload, out.event, out.paths));
      ++events_;
      break;
    case JournalRecordKind::effect_result:
      out.effect = VORLIN_TRY(decodeEffectResult(payload));
      ++effects_;
      break;
    case JournalRecordKind::checkpoint:
      out.checkpoint = VORLIN_TRY(decodeCheckpoint(payload));
      ++checkpoints_;
      break;
    case JournalRecordKind::screenshot_mark:
      out.screenshot = VORLIN_TRY(decodeScreenshotMark(payload));
      ++screenshots_;
      break;
    case JournalRecordKind::end: {
      out.end = VORLIN_TRY(decodeEnd(payload));
      const JournalEnd& e = out.end;
      // The header and the end record are not part of these counts. If the end claims 12 events
      // and 11 were read, whole records are missing even though each one present decoded well.
      if (e.events != events_ || e.effectResults != effects_ || e.checkpoints != checkpoints_ ||
          e.screenshotMarks != screenshots_) {
        return fail(ErrorName::JournalCountMismatch);
      }
      // The end record must finish on the last byte of the file; data after it counts as damage.
      if (pos_ + kRecordHeadBytes + length != bytes_.size()) return fail(ErrorName::JournalCorrupt);
      complete_ = true;
      break;
    }
  }
  // The end record advances the position too, but complete_ then makes further calls fail.
  pos_ += kRecordHeadBytes + length;
  return {};
}

// Reads until the end record has been accepted, so a summary is returned only for a complete
// journal. The visitor runs during the walk, before the final counts are checked, and may thus
// have handled records of a journal that later fails. An error from it stops the walk and is
// returned. A null visitor just checks and summarizes.
Result<JournalSummary> decodeJournal(std::span<const uint8_t> journal, JournalVisitor visit, void* context) noexcept {
  JournalReader reader = VORLIN_TRY(JournalReader::open(journal));
  JournalSummary summary;
  // One record is reused for the whole walk, so a visitor must copy what it wants to keep beyond
  // its call.
  JournalRecord record;
  while (!reader.complete()) {
    VORLIN_TRY(reader.next(record));
    // Counts each decoded record, the header and the end included: a journal with 3 events and
    // nothing else between them gives 5.
    ++summary.records;
    if (record.kind == JournalRecordKind::header) summary.header = record.header;
    if (record.kind == JournalRecordKind::end) summary.end = record.end;
    if (visit != nullptr) VORLIN_TRY(visit(context, record));
  }
  return summary;
}

}  // namespace vorlin::runtime::session_journal
