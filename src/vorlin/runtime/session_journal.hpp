#pragma once
// The session journal's byte format: its constants, the encoders the
// recorder uses, and the strict decoder the replay reads it with. The
// journal is hostile input once it is on disk, so the decoder checks every
// length before it reads and allocates nothing; the texts it yields borrow
// the journal's own bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/effect_result.hpp"

namespace vorlin::runtime::session_journal {

// File head: the magic and the format word. A change of any layout below
// changes the format word, so an old journal is refused rather than misread.
inline constexpr char kJournalMagic[8] = {'V', 'R', 'L', 'N', 'S', 'J', 'N', 'L'};
inline constexpr uint64_t kJournalFormat = 0x85b8fd1dbe99016eull;
inline constexpr size_t kFileHeaderBytes = 16;
inline constexpr size_t kRecordHeadBytes = 5;  // kind byte and u32 payload length

// The automation protocol fingerprint; the header repeats it so that a
// replay can tell a journal whose checkpoints hash another snapshot format.
inline constexpr uint64_t kAutomationProtocol = 0x096c8aa4730c11ecull;
inline constexpr std::string_view kPlatformName = "macos";

inline constexpr uint32_t kMaxSessionRecordBytes = 0x110000;     // max_session_record_bytes
inline constexpr uint64_t kMaxSessionJournalBytes = 0x8000000;   // max_session_journal_bytes
inline constexpr size_t kMaxSessionEventDepth = 8;               // max_session_event_depth
inline constexpr size_t kMaxSessionEventBytes = 0x40000;         // max_session_event_bytes
inline constexpr size_t kMaxDroppedPaths = 32;
inline constexpr size_t kHeaderPayloadBudget = 1024;
inline constexpr size_t kHeaderFixedBytes = 37;  // everything of the header but the app id
inline constexpr size_t kMaxAppIdBytes = kHeaderPayloadBudget - kHeaderFixedBytes;

inline constexpr size_t kEffectHeadBytes = 17;   // kind, key and the two byte lengths
inline constexpr size_t kEffectTailBytes = 211;
inline constexpr size_t kCheckpointBytes = 24;
inline constexpr size_t kScreenshotMarkFixedBytes = 32;
inline constexpr size_t kEndBytes = 32;

// What the replay rebuilds into a gpu_surface_frame beyond the journaled
// fields: the values the macOS platform sends with every frame event.
inline constexpr uint64_t kRebuiltInputLatencyBudgetNs = 16'666'667;
inline constexpr uint64_t kRebuiltFirstFrameLatencyBudgetNs = 150'000'000;
inline constexpr uint8_t kRebuiltSurfaceStatus = 2;
inline constexpr uint8_t kRebuiltSurfaceBackend = 1;
inline constexpr uint8_t kRebuiltSurfacePresentMode = 1;
inline constexpr uint8_t kRebuiltSurfacePixelFormat = 1;
inline constexpr uint8_t kRebuiltSurfaceColorSpace = 1;
inline constexpr uint8_t kRebuiltSurfaceFlags[8] = {1, 1, 0, 1, 1, 1, 0, 1};

enum class JournalRecordKind : uint8_t {
  header = 1,
  platform_event = 2,
  effect_result = 3,
  checkpoint = 4,
  screenshot_mark = 5,
  end = 6,
};

// The journal's event codes: the event kinds counted from 1, except that
// view_focused, added after the others, took the last code.
enum class JournalEventCode : uint8_t {
  app_start = 1,
  app_activated = 2,
  app_deactivated = 3,
  appearance_changed = 4,
  frame_requested = 5,
  app_shutdown = 6,
  surface_resized = 7,
  window_frame_changed = 8,
  window_focused = 9,
  bridge_message = 10,
  tray_action = 11,
  shortcut = 12,
  native_command = 13,
  menu_command = 14,
  timer = 15,
  wake = 16,
  files_dropped = 17,
  gpu_surface_frame = 18,
  gpu_surface_resized = 19,
  gpu_surface_input = 20,
  gpu_surface_scroll_driver = 21,
  context_menu_action = 22,
  widget_accessibility_action = 23,
  audio = 24,
  video = 25,
  view_focused = 26,
};

[[nodiscard]] JournalEventCode eventCodeOf(PlatformEventKind kind) noexcept;
// The event kind of a code byte; nothing for a byte that is no code.
[[nodiscard]] std::optional<PlatformEventKind> eventKindOfCode(uint8_t code) noexcept;

// ---------------------------------------------------------------------------
// Encoders. Each writes one payload field by field; WriteFailed when the
// writer has no room or a field cannot be spelled (a text over u32, more
// than 32 dropped paths).

[[nodiscard]] Status encodeFileHeader(ByteWriter& out) noexcept;
[[nodiscard]] Status encodeHeader(ByteWriter& out, std::string_view appId, uint64_t startTimeMs, float windowWidth,
                                  float windowHeight) noexcept;
[[nodiscard]] Status encodeEvent(ByteWriter& out, const PlatformEvent& event) noexcept;
// The payload length of an effect result with these byte lengths.
[[nodiscard]] constexpr uint64_t effectPayloadBytes(uint64_t primaryBytes, uint64_t secondaryBytes) noexcept {
  return kEffectHeadBytes + primaryBytes + secondaryBytes + kEffectTailBytes;
}
[[nodiscard]] Status encodeEffectResult(ByteWriter& out, const EffectResult& result) noexcept;
[[nodiscard]] Status encodeCheckpoint(ByteWriter& out, uint64_t eventsCommitted, uint64_t frame,
                                      uint64_t fingerprint) noexcept;
[[nodiscard]] Status encodeScreenshotMark(ByteWriter& out, uint64_t eventsCommitted, std::string_view label,
                                          float scale, uint64_t pngHash, uint64_t pngBytes) noexcept;
[[nodiscard]] Status encodeEnd(ByteWriter& out, uint64_t events, uint64_t effectResults, uint64_t checkpoints,
                               uint64_t screenshotMarks) noexcept;

// ---------------------------------------------------------------------------
// Decoded records. Texts and byte fields point into the journal.

struct JournalHeader {
  uint64_t protocol = 0;
  std::string_view platformName{};
  std::string_view appId{};
  uint64_t startTimeMs = 0;
  float windowWidth = 0, windowHeight = 0;
};

struct JournalCheckpoint {
  uint64_t eventsCommitted = 0;
  uint64_t frame = 0;
  uint64_t fingerprint = 0;
};

struct JournalScreenshotMark {
  uint64_t eventsCommitted = 0;
  std::string_view label{};
  float scale = 0;
  uint64_t pngHash = 0;
  uint64_t pngBytes = 0;
};

struct JournalEnd {
  uint64_t events = 0;
  uint64_t effectResults = 0;
  uint64_t checkpoints = 0;
  uint64_t screenshotMarks = 0;
};

// One record as read. Only the member of `kind` is meaningful. The event's
// dropped paths point into `paths` of this very record, which is why a
// record is filled in place and never copied.
struct JournalRecord {
  JournalRecordKind kind = JournalRecordKind::header;
  uint64_t offset = 0;  // of the record's kind byte in the journal
  std::span<const uint8_t> payload{};
  JournalHeader header{};
  PlatformEvent event{};
  EffectResult effect{};
  JournalCheckpoint checkpoint{};
  JournalScreenshotMark screenshot{};
  JournalEnd end{};
  std::string_view paths[kMaxDroppedPaths]{};

  JournalRecord() = default;
  JournalRecord(const JournalRecord&) = delete;
  JournalRecord& operator=(const JournalRecord&) = delete;
};

// Payload decoders, each strict on its own: every length inside the
// payload, the payload consumed exactly, flags 0 or 1 and enumeration bytes
// among their values; JournalCorrupt otherwise.
[[nodiscard]] Result<JournalHeader> decodeHeader(std::span<const uint8_t> payload) noexcept;
// Rebuilds the platform event; dropped paths go into `paths`.
[[nodiscard]] Status decodeEvent(std::span<const uint8_t> payload, PlatformEvent& event,
                                 std::span<std::string_view, kMaxDroppedPaths> paths) noexcept;
[[nodiscard]] Result<EffectResult> decodeEffectResult(std::span<const uint8_t> payload) noexcept;
[[nodiscard]] Result<JournalCheckpoint> decodeCheckpoint(std::span<const uint8_t> payload) noexcept;
[[nodiscard]] Result<JournalScreenshotMark> decodeScreenshotMark(std::span<const uint8_t> payload) noexcept;
[[nodiscard]] Result<JournalEnd> decodeEnd(std::span<const uint8_t> payload) noexcept;

// Walks a journal one record at a time, in order, so that a replay acts on
// each record before a later one can refuse the journal (a refusal names
// the first fault in file order).
class JournalReader {
 public:
  // Checks the file head: shorter than 16 bytes or another magic is
  // JournalBadMagic, another format word JournalFormatMismatch.
  [[nodiscard]] static Result<JournalReader> open(std::span<const uint8_t> journal) noexcept;

  // Reads the next record into `out`. The end record is yielded only when
  // its counts match the records read (else JournalCountMismatch) and
  // nothing follows it (else JournalCorrupt); after it the journal is
  // complete and a further call answers JournalCorrupt.
  [[nodiscard]] Status next(JournalRecord& out) noexcept;

  [[nodiscard]] bool complete() const noexcept { return complete_; }
  [[nodiscard]] uint64_t position() const noexcept { return pos_; }
  // Records of each counted kind read so far.
  [[nodiscard]] uint64_t events() const noexcept { return events_; }
  [[nodiscard]] uint64_t effectResults() const noexcept { return effects_; }
  [[nodiscard]] uint64_t checkpoints() const noexcept { return checkpoints_; }
  [[nodiscard]] uint64_t screenshotMarks() const noexcept { return screenshots_; }

 private:
  explicit JournalReader(std::span<const uint8_t> journal) noexcept : bytes_(journal) {}

  std::span<const uint8_t> bytes_;
  uint64_t pos_ = kFileHeaderBytes;
  bool sawHeader_ = false;
  bool complete_ = false;
  uint64_t events_ = 0, effects_ = 0, checkpoints_ = 0, screenshots_ = 0;
};

// What a whole-journal walk found.
struct JournalSummary {
  JournalHeader header{};
  JournalEnd end{};
  uint64_t records = 0;  // the header and the end record included
};

// Decodes a whole journal, handing each record to `visit` (when given) in
// file order; a visitor error ends the walk with that error.
using JournalVisitor = Status (*)(void* context, const JournalRecord& record);
[[nodiscard]] Result<JournalSummary> decodeJournal(std::span<const uint8_t> journal, JournalVisitor visit = nullptr,
                                                   void* context = nullptr) noexcept;

}  // namespace vorlin::runtime::session_journal
