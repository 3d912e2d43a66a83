#pragma once
// The session journal's byte format: its constants, the layout of every
// record as one field list, the encoders the recorder uses, and the strict
// decoder the replay reads it with, both running those lists. The journal
// is hostile input once it is on disk, so the decoder checks every length
// before it reads and allocates nothing; the texts it yields borrow the
// journal's own bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/effects/result.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/fields.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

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

// ---------------------------------------------------------------------------
// Field lists: the layout of every payload, written once (root/fields.hpp).
// The encoders run them with a FieldWriter, the decoders with a FieldReader
// whose every refusal is JournalCorrupt, and the fixed sizes below are
// counted from them. P is const when writing and mutable when reading.

// The largest value of each enumeration byte, which the reader checks.
inline constexpr uint8_t kModifierBits = 0x1F;  // primary, command, control, option, shift
inline constexpr uint8_t kLastInputKind = static_cast<uint8_t>(platform::types::GpuSurfaceInputKind::pinch_end);
inline constexpr uint8_t kLastAudioKind = static_cast<uint8_t>(platform::types::MediaEventKind::spectrum);
// Video events have no spectrum kind.
inline constexpr uint8_t kLastVideoEventKind = static_cast<uint8_t>(platform::types::MediaEventKind::failed);
inline constexpr uint8_t kFirstEffectKind = static_cast<uint8_t>(effects::EffectResultKind::line);
inline constexpr uint8_t kLastEffectKind = static_cast<uint8_t>(effects::EffectResultKind::pty);
// The tail's enumerations: the exit reason set (shared by provenance), the
// response reason (a 3-bit field), the file, clipboard and load reasons,
// and the channel, video and pty event kinds.
inline constexpr uint8_t kLastExitReason = 4;
inline constexpr uint8_t kLastResponseReason = 7;
inline constexpr uint8_t kLastFileReason = 5;
inline constexpr uint8_t kLastClipboardReason = 3;
inline constexpr uint8_t kLastImageReason = 14;
inline constexpr uint8_t kLastChannelKind = 2;
inline constexpr uint8_t kLastVideoKind = 4;
inline constexpr uint8_t kLastPtyKind = 2;

template <class IO, class P>
constexpr Status headerFields(IO& io, P& h) noexcept {
  VORLIN_TRY(io.u64(h.protocol));
  VORLIN_TRY(io.text(h.platformName));
  VORLIN_TRY(io.text(h.appId));
  VORLIN_TRY(io.u64(h.startTimeMs));
  VORLIN_TRY(io.f32(h.windowWidth));
  return io.f32(h.windowHeight);
}

// The event's code byte, from and to its kind.
template <class IO, class K>
Status eventCodeField(IO& io, K& kind) noexcept {
  uint8_t code = 0;
  if constexpr (!IO::kReads) code = static_cast<uint8_t>(eventCodeOf(kind));
  VORLIN_TRY(io.u8(code));
  if constexpr (IO::kReads) {
    const auto k = eventKindOfCode(code);
    if (!k) return io.refuse();
    kind = *k;
  }
  return {};
}

// The five modifier flags as their mask byte.
template <class IO, class M>
Status modifierField(IO& io, M& m) noexcept {
  uint8_t mask = 0;
  if constexpr (!IO::kReads) mask = static_cast<uint8_t>(m.mask());
  VORLIN_TRY(io.bits(mask, kModifierBits));
  if constexpr (IO::kReads) m = platform::types::Modifiers::fromMask(mask);
  return {};
}

// The input kind is written with its high bits cleared, and read back only
// up to the last kind.
template <class IO, class K>
Status inputKindField(IO& io, K& kind) noexcept {
  if constexpr (IO::kReads) {
    return io.enumeration(kind, kLastInputKind);
  } else {
    const auto byte = static_cast<uint8_t>(static_cast<uint8_t>(kind) & 0x0F);
    return io.u8(byte);
  }
}

// The payload after the code byte, by the event's kind. Dropped paths are
// read into `paths` (only the reader uses it).
template <class IO, class P>
Status eventFields(IO& io, P& e, std::span<std::string_view> paths = {}) noexcept {
  switch (e.kind) {
    case PlatformEventKind::app_start:
    case PlatformEventKind::app_activated:
    case PlatformEventKind::app_deactivated:
    case PlatformEventKind::frame_requested:
    case PlatformEventKind::app_shutdown:
    case PlatformEventKind::wake:
      return {};
    case PlatformEventKind::appearance_changed:
      VORLIN_TRY(io.flag(e.appearance.dark));
      VORLIN_TRY(io.flag(e.appearance.reduceMotion));
      return io.flag(e.appearance.increaseContrast);
    case PlatformEventKind::surface_resized: {
      auto& s = e.surface;
      VORLIN_TRY(io.u64(s.windowId));
      VORLIN_TRY(io.f32(s.width));
      VORLIN_TRY(io.f32(s.height));
      VORLIN_TRY(io.f32(s.scale));
      for (auto& v : s.safeAreaInsets) VORLIN_TRY(io.f32(v));
      for (auto& v : s.keyboardInsets) VORLIN_TRY(io.f32(v));
      return {};
    }
    case PlatformEventKind::window_frame_changed: {
      auto& w = e.windowFrame;
      VORLIN_TRY(io.u64(w.windowId));
      VORLIN_TRY(io.text(w.label));
      VORLIN_TRY(io.text(w.title));
      VORLIN_TRY(io.f32(w.x));
      VORLIN_TRY(io.f32(w.y));
      VORLIN_TRY(io.f32(w.width));
      VORLIN_TRY(io.f32(w.height));
      VORLIN_TRY(io.f32(w.scale));
      VORLIN_TRY(io.flag(w.open));
      VORLIN_TRY(io.flag(w.focused));
      VORLIN_TRY(io.flag(w.maximized));
      VORLIN_TRY(io.flag(w.fullscreen));
      return io.flag(w.hidden);
    }
    case PlatformEventKind::window_focused:
      return io.u64(e.focusedWindowId);
    case PlatformEventKind::view_focused:
      VORLIN_TRY(io.u64(e.viewFocused.windowId));
      return io.text(e.viewFocused.label);
    case PlatformEventKind::bridge_message:
      VORLIN_TRY(io.text(e.bridge.message));
      VORLIN_TRY(io.text(e.bridge.origin));
      VORLIN_TRY(io.u64(e.bridge.windowId));
      return io.text(e.bridge.label);
    case PlatformEventKind::tray_action:
      return io.u32(e.trayItemId);
    case PlatformEventKind::shortcut:
      VORLIN_TRY(io.text(e.shortcut.id));
      VORLIN_TRY(io.text(e.shortcut.key));
      VORLIN_TRY(modifierField(io, e.shortcut.modifiers));
      return io.u64(e.shortcut.windowId);
    case PlatformEventKind::native_command:
      VORLIN_TRY(io.text(e.nativeCommand.command));
      VORLIN_TRY(io.u64(e.nativeCommand.windowId));
      return io.text(e.nativeCommand.label);
    case PlatformEventKind::menu_command:
      VORLIN_TRY(io.text(e.menuCommand.command));
      return io.u64(e.menuCommand.windowId);
    case PlatformEventKind::timer:
      VORLIN_TRY(io.u64(e.timer.timerId));
      return io.u64(e.timer.timestampNs);
    case PlatformEventKind::files_dropped: {
      auto& f = e.filesDropped;
      VORLIN_TRY(io.u64(f.windowId));
      VORLIN_TRY(io.text(f.label));
      VORLIN_TRY(io.flag(f.hasPoint));
      if (f.hasPoint) {
        VORLIN_TRY(io.f32(f.x));
        VORLIN_TRY(io.f32(f.y));
      }
      return io.textList(f.paths, kMaxDroppedPaths, paths);
    }
    case PlatformEventKind::gpu_surface_frame: {
      // The frame's planning values are left out; the decoder rebuilds them.
      auto& g = e.gpuFrame;
      VORLIN_TRY(io.u64(g.windowId));
      VORLIN_TRY(io.text(g.label));
      VORLIN_TRY(io.f32(g.width));
      VORLIN_TRY(io.f32(g.height));
      VORLIN_TRY(io.f32(g.scale));
      VORLIN_TRY(io.u64(g.frameIndex));
      VORLIN_TRY(io.u64(g.timestampNs));
      VORLIN_TRY(io.u64(g.frameIntervalNs));
      VORLIN_TRY(io.u64(g.inputTimestampNs));
      return io.flag(g.fullFrame);
    }
    case PlatformEventKind::gpu_surface_resized: {
      auto& g = e.gpuResized;
      VORLIN_TRY(io.u64(g.windowId));
      VORLIN_TRY(io.text(g.label));
      VORLIN_TRY(io.f32(g.x));
      VORLIN_TRY(io.f32(g.y));
      VORLIN_TRY(io.f32(g.width));
      VORLIN_TRY(io.f32(g.height));
      return io.f32(g.scale);
    }
    case PlatformEventKind::gpu_surface_input: {
      auto& in = e.gpuInput;
      VORLIN_TRY(io.u64(in.windowId));
      VORLIN_TRY(io.text(in.label));
      VORLIN_TRY(inputKindField(io, in.kind));
      VORLIN_TRY(io.u64(in.timestampNs));
      VORLIN_TRY(io.u64(in.targetWidgetId));
      VORLIN_TRY(io.f32(in.x));
      VORLIN_TRY(io.f32(in.y));
      VORLIN_TRY(io.u32(in.button));
      VORLIN_TRY(io.u32(in.reserved));
      VORLIN_TRY(io.f32(in.deltaX));
      VORLIN_TRY(io.f32(in.deltaY));
      VORLIN_TRY(io.text(in.key));
      VORLIN_TRY(io.text(in.text));
      VORLIN_TRY(io.flag(in.hasCompositionCursor));
      if (in.hasCompositionCursor) VORLIN_TRY(io.u64(in.compositionCursor));
      VORLIN_TRY(modifierField(io, in.modifiers));
      return io.f32(in.magnification);
    }
    case PlatformEventKind::gpu_surface_scroll_driver: {
      auto& s = e.scrollDriver;
      VORLIN_TRY(io.u64(s.windowId));
      VORLIN_TRY(io.text(s.label));
      VORLIN_TRY(io.u64(s.driverId));
      VORLIN_TRY(io.f32(s.offsetX));
      VORLIN_TRY(io.f32(s.offsetY));
      return io.u64(s.timestampNs);
    }
    case PlatformEventKind::context_menu_action: {
      auto& c = e.contextMenuAction;
      VORLIN_TRY(io.u64(c.windowId));
      VORLIN_TRY(io.text(c.label));
      VORLIN_TRY(io.u64(c.token));
      return io.u32(c.itemId);
    }
    case PlatformEventKind::widget_accessibility_action: {
      auto& a = e.accessibilityAction;
      VORLIN_TRY(io.u64(a.windowId));
      VORLIN_TRY(io.text(a.label));
      VORLIN_TRY(io.u64(a.widgetId));
      VORLIN_TRY(io.u32(a.action));
      VORLIN_TRY(io.text(a.text));
      VORLIN_TRY(io.flag(a.hasSelection));
      if (a.hasSelection) {
        VORLIN_TRY(io.u64(a.selectionStart));
        VORLIN_TRY(io.u64(a.selectionEnd));
      }
      return {};
    }
    case PlatformEventKind::audio: {
      // The event's own order: position before duration, playing before buffering.
      auto& a = e.audio;
      VORLIN_TRY(io.enumeration(a.mediaKind, kLastAudioKind));
      VORLIN_TRY(io.u64(a.positionMs));
      VORLIN_TRY(io.u64(a.durationMs));
      VORLIN_TRY(io.flag(a.playing));
      VORLIN_TRY(io.flag(a.buffering));
      return io.bytes(a.spectrum);
    }
    case PlatformEventKind::video: {
      // The five values in the event's own order: token and position, then
      // duration, then the two flags, then width and height.
      auto& v = e.video;
      VORLIN_TRY(io.enumeration(v.mediaKind, kLastVideoEventKind));
      VORLIN_TRY(io.u64(v.token));
      VORLIN_TRY(io.u64(v.positionMs));
      VORLIN_TRY(io.u64(v.durationMs));
      VORLIN_TRY(io.flag(v.playing));
      VORLIN_TRY(io.flag(v.buffering));
      VORLIN_TRY(io.u64(v.width));
      return io.u64(v.height);
    }
  }
  return fail(IO::kReads ? ErrorName::JournalCorrupt : ErrorName::WriteFailed);
}

// An effect result: kind, key and the two byte fields, then the tail of
// fixed fields that every kind carries (most at their defaults).
template <class IO, class P>
constexpr Status effectHeadFields(IO& io, P& r) noexcept {
  VORLIN_TRY(io.enumeration(r.kind, kFirstEffectKind, kLastEffectKind));
  VORLIN_TRY(io.u64(r.key));
  VORLIN_TRY(io.text(r.primary));
  return io.text(r.secondary);
}

template <class IO, class P>
constexpr Status effectTailFields(IO& io, P& r) noexcept {
  VORLIN_TRY(io.flag(r.truncated));
  VORLIN_TRY(io.u32(r.firstCount));
  VORLIN_TRY(io.u32(r.secondCount));
  VORLIN_TRY(io.enumeration(r.reason, kLastExitReason));
  VORLIN_TRY(io.flag(r.stdoutTruncated));
  VORLIN_TRY(io.flag(r.stderrTruncated));
  VORLIN_TRY(io.u16(r.status));
  VORLIN_TRY(io.enumeration(r.responseReason, kLastResponseReason));
  VORLIN_TRY(io.flag(r.fileWrite));
  VORLIN_TRY(io.enumeration(r.fileReason, kLastFileReason));
  VORLIN_TRY(io.flag(r.clipboardWrite));
  VORLIN_TRY(io.enumeration(r.clipboardReason, kLastClipboardReason));
  VORLIN_TRY(io.u64(r.timerValue));
  VORLIN_TRY(io.flag(r.timerRefused));
  VORLIN_TRY(io.i64(r.clockMs));
  VORLIN_TRY(io.u8(r.audioState));
  VORLIN_TRY(io.u64(r.audioFirstMs));
  VORLIN_TRY(io.u64(r.audioSecondMs));
  VORLIN_TRY(io.flag(r.audioFirstFlag));
  VORLIN_TRY(io.flag(r.audioSecondFlag));
  VORLIN_TRY(io.bytes(r.audioSpectrum));
  VORLIN_TRY(io.enumeration(r.imageReason, kLastImageReason));
  VORLIN_TRY(io.u64(r.imageWidth));
  VORLIN_TRY(io.u64(r.imageHeight));
  VORLIN_TRY(io.bytes(r.imageBlobHash));
  VORLIN_TRY(io.u64(r.imageBlobLength));
  VORLIN_TRY(io.enumeration(r.channelKind, kLastChannelKind));
  VORLIN_TRY(io.u32(r.channelDroppedTotal));
  VORLIN_TRY(io.enumeration(r.videoKind, kLastVideoKind));
  VORLIN_TRY(io.u64(r.videoPositionMs));
  VORLIN_TRY(io.u64(r.videoDurationMs));
  VORLIN_TRY(io.flag(r.videoPlaying));
  VORLIN_TRY(io.flag(r.videoBuffering));
  VORLIN_TRY(io.u64(r.videoFirstDimension));
  VORLIN_TRY(io.u64(r.videoSecondDimension));
  VORLIN_TRY(io.u64(r.videoLoadToken));
  VORLIN_TRY(io.u8(r.videoLoadValue));
  VORLIN_TRY(io.flag(r.videoLoadFlag));
  VORLIN_TRY(io.enumeration(r.ptyKind, kLastPtyKind));
  VORLIN_TRY(io.u32(r.ptySignal));
  VORLIN_TRY(io.u32(r.ptyDropped));
  VORLIN_TRY(io.bytes(r.ptyBlobHash));
  return io.u64(r.ptyBlobLength);
}

template <class IO, class P>
constexpr Status checkpointFields(IO& io, P& c) noexcept {
  VORLIN_TRY(io.u64(c.eventsCommitted));
  VORLIN_TRY(io.u64(c.frame));
  return io.u64(c.fingerprint);
}

template <class IO, class P>
constexpr Status screenshotMarkFields(IO& io, P& m) noexcept {
  VORLIN_TRY(io.u64(m.eventsCommitted));
  VORLIN_TRY(io.text(m.label));
  VORLIN_TRY(io.f32(m.scale));
  VORLIN_TRY(io.u64(m.pngHash));
  return io.u64(m.pngBytes);
}

template <class IO, class P>
constexpr Status endFields(IO& io, P& e) noexcept {
  VORLIN_TRY(io.u64(e.events));
  VORLIN_TRY(io.u64(e.effectResults));
  VORLIN_TRY(io.u64(e.checkpoints));
  return io.u64(e.screenshotMarks);
}

// The fixed sizes, counted from the lists and pinned to the format's numbers.
inline constexpr size_t kHeaderFixedBytes =  // everything of the header but the app id
    countFields(JournalHeader{.platformName = kPlatformName}, [](auto& io, auto& p) { return headerFields(io, p); });
inline constexpr size_t kEffectHeadBytes =  // kind, key and the two byte lengths
    countFields(EffectResult{}, [](auto& io, auto& p) { return effectHeadFields(io, p); });
inline constexpr size_t kEffectTailBytes =
    countFields(EffectResult{}, [](auto& io, auto& p) { return effectTailFields(io, p); });
inline constexpr size_t kCheckpointBytes =
    countFields(JournalCheckpoint{}, [](auto& io, auto& p) { return checkpointFields(io, p); });
inline constexpr size_t kScreenshotMarkFixedBytes =  // everything but the label's bytes
    countFields(JournalScreenshotMark{}, [](auto& io, auto& p) { return screenshotMarkFields(io, p); });
inline constexpr size_t kEndBytes = countFields(JournalEnd{}, [](auto& io, auto& p) { return endFields(io, p); });
static_assert(kHeaderFixedBytes == 37);
static_assert(kEffectHeadBytes == 17);
static_assert(kEffectTailBytes == 211);
static_assert(kCheckpointBytes == 24);
static_assert(kScreenshotMarkFixedBytes == 32);
static_assert(kEndBytes == 32);

inline constexpr size_t kMaxAppIdBytes = kHeaderPayloadBudget - kHeaderFixedBytes;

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
// Decoders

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
