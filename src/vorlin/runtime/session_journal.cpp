#include "vorlin/runtime/session_journal.hpp"

#include <cstring>
#include <limits>

#include "vorlin/root/bytes.hpp"

namespace vorlin::runtime::session_journal {

namespace pt = platform::types;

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
  if (code >= 1 && code <= 9) return static_cast<PlatformEventKind>(code - 1);
  if (code >= 10 && code <= 25) return static_cast<PlatformEventKind>(code);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Encoders

namespace {

Status putFlag(ByteWriter& out, bool v) noexcept { return out.writeByte(v ? 1 : 0); }

Status putText(ByteWriter& out, std::string_view s) noexcept {
  if (s.size() > std::numeric_limits<uint32_t>::max()) return fail(ErrorName::WriteFailed);
  VORLIN_TRY(out.writeU32LE(static_cast<uint32_t>(s.size())));
  return out.write(s);
}

Status putModifiers(ByteWriter& out, pt::Modifiers m) noexcept { return out.writeByte(static_cast<uint8_t>(m.mask())); }

}  // namespace

Status encodeFileHeader(ByteWriter& out) noexcept {
  VORLIN_TRY(out.write(std::string_view(kJournalMagic, sizeof kJournalMagic)));
  return out.writeU64LE(kJournalFormat);
}

Status encodeHeader(ByteWriter& out, std::string_view appId, uint64_t startTimeMs, float windowWidth,
                    float windowHeight) noexcept {
  VORLIN_TRY(out.writeU64LE(kAutomationProtocol));
  VORLIN_TRY(putText(out, kPlatformName));
  VORLIN_TRY(putText(out, appId));
  VORLIN_TRY(out.writeU64LE(startTimeMs));
  VORLIN_TRY(out.writeF32LE(windowWidth));
  return out.writeF32LE(windowHeight);
}

Status encodeEvent(ByteWriter& out, const PlatformEvent& e) noexcept {
  VORLIN_TRY(out.writeByte(static_cast<uint8_t>(eventCodeOf(e.kind))));
  switch (e.kind) {
    case PlatformEventKind::app_start:
    case PlatformEventKind::app_activated:
    case PlatformEventKind::app_deactivated:
    case PlatformEventKind::frame_requested:
    case PlatformEventKind::app_shutdown:
    case PlatformEventKind::wake:
      return {};
    case PlatformEventKind::appearance_changed:
      VORLIN_TRY(putFlag(out, e.appearance.dark));
      VORLIN_TRY(putFlag(out, e.appearance.reduceMotion));
      return putFlag(out, e.appearance.increaseContrast);
    case PlatformEventKind::surface_resized: {
      const auto& s = e.surface;
      VORLIN_TRY(out.writeU64LE(s.windowId));
      VORLIN_TRY(out.writeF32LE(s.width));
      VORLIN_TRY(out.writeF32LE(s.height));
      VORLIN_TRY(out.writeF32LE(s.scale));
      for (float v : s.safeAreaInsets) VORLIN_TRY(out.writeF32LE(v));
      for (float v : s.keyboardInsets) VORLIN_TRY(out.writeF32LE(v));
      return {};
    }
    case PlatformEventKind::window_frame_changed: {
      const auto& w = e.windowFrame;
      VORLIN_TRY(out.writeU64LE(w.windowId));
      VORLIN_TRY(putText(out, w.label));
      VORLIN_TRY(putText(out, w.title));
      VORLIN_TRY(out.writeF32LE(w.x));
      VORLIN_TRY(out.writeF32LE(w.y));
      VORLIN_TRY(out.writeF32LE(w.width));
      VORLIN_TRY(out.writeF32LE(w.height));
      VORLIN_TRY(out.writeF32LE(w.scale));
      VORLIN_TRY(putFlag(out, w.open));
      VORLIN_TRY(putFlag(out, w.focused));
      VORLIN_TRY(putFlag(out, w.maximized));
      VORLIN_TRY(putFlag(out, w.fullscreen));
      return putFlag(out, w.hidden);
    }
    case PlatformEventKind::window_focused:
      return out.writeU64LE(e.focusedWindowId);
    case PlatformEventKind::view_focused:
      VORLIN_TRY(out.writeU64LE(e.viewFocused.windowId));
      return putText(out, e.viewFocused.label);
    case PlatformEventKind::bridge_message:
      VORLIN_TRY(putText(out, e.bridge.message));
      VORLIN_TRY(putText(out, e.bridge.origin));
      VORLIN_TRY(out.writeU64LE(e.bridge.windowId));
      return putText(out, e.bridge.label);
    case PlatformEventKind::tray_action:
      return out.writeU32LE(e.trayItemId);
    case PlatformEventKind::shortcut:
      VORLIN_TRY(putText(out, e.shortcut.id));
      VORLIN_TRY(putText(out, e.shortcut.key));
      VORLIN_TRY(putModifiers(out, e.shortcut.modifiers));
      return out.writeU64LE(e.shortcut.windowId);
    case PlatformEventKind::native_command:
      VORLIN_TRY(putText(out, e.nativeCommand.command));
      VORLIN_TRY(out.writeU64LE(e.nativeCommand.windowId));
      return putText(out, e.nativeCommand.label);
    case PlatformEventKind::menu_command:
      VORLIN_TRY(putText(out, e.menuCommand.command));
      return out.writeU64LE(e.menuCommand.windowId);
    case PlatformEventKind::timer:
      VORLIN_TRY(out.writeU64LE(e.timer.timerId));
      return out.writeU64LE(e.timer.timestampNs);
    case PlatformEventKind::files_dropped: {
      const auto& f = e.filesDropped;
      if (f.paths.size() > kMaxDroppedPaths) return fail(ErrorName::WriteFailed);
      VORLIN_TRY(out.writeU64LE(f.windowId));
      VORLIN_TRY(putText(out, f.label));
      VORLIN_TRY(putFlag(out, f.hasPoint));
      if (f.hasPoint) {
        VORLIN_TRY(out.writeF32LE(f.x));
        VORLIN_TRY(out.writeF32LE(f.y));
      }
      VORLIN_TRY(out.writeU16LE(static_cast<uint16_t>(f.paths.size())));
      for (std::string_view p : f.paths) VORLIN_TRY(putText(out, p));
      return {};
    }
    case PlatformEventKind::gpu_surface_frame: {
      const auto& g = e.gpuFrame;
      VORLIN_TRY(out.writeU64LE(g.windowId));
      VORLIN_TRY(putText(out, g.label));
      VORLIN_TRY(out.writeF32LE(g.width));
      VORLIN_TRY(out.writeF32LE(g.height));
      VORLIN_TRY(out.writeF32LE(g.scale));
      VORLIN_TRY(out.writeU64LE(g.frameIndex));
      VORLIN_TRY(out.writeU64LE(g.timestampNs));
      VORLIN_TRY(out.writeU64LE(g.frameIntervalNs));
      VORLIN_TRY(out.writeU64LE(g.inputTimestampNs));
      return putFlag(out, g.fullFrame);
    }
    case PlatformEventKind::gpu_surface_resized: {
      const auto& g = e.gpuResized;
      VORLIN_TRY(out.writeU64LE(g.windowId));
      VORLIN_TRY(putText(out, g.label));
      VORLIN_TRY(out.writeF32LE(g.x));
      VORLIN_TRY(out.writeF32LE(g.y));
      VORLIN_TRY(out.writeF32LE(g.width));
      VORLIN_TRY(out.writeF32LE(g.height));
      return out.writeF32LE(g.scale);
    }
    case PlatformEventKind::gpu_surface_input: {
      const auto& in = e.gpuInput;
      VORLIN_TRY(out.writeU64LE(in.windowId));
      VORLIN_TRY(putText(out, in.label));
      VORLIN_TRY(out.writeByte(static_cast<uint8_t>(static_cast<uint8_t>(in.kind) & 0x0F)));
      VORLIN_TRY(out.writeU64LE(in.timestampNs));
      VORLIN_TRY(out.writeU64LE(in.targetWidgetId));
      VORLIN_TRY(out.writeF32LE(in.x));
      VORLIN_TRY(out.writeF32LE(in.y));
      VORLIN_TRY(out.writeU32LE(in.button));
      VORLIN_TRY(out.writeU32LE(in.reserved));
      VORLIN_TRY(out.writeF32LE(in.deltaX));
      VORLIN_TRY(out.writeF32LE(in.deltaY));
      VORLIN_TRY(putText(out, in.key));
      VORLIN_TRY(putText(out, in.text));
      VORLIN_TRY(putFlag(out, in.hasCompositionCursor));
      if (in.hasCompositionCursor) VORLIN_TRY(out.writeU64LE(in.compositionCursor));
      VORLIN_TRY(putModifiers(out, in.modifiers));
      return out.writeF32LE(in.magnification);
    }
    case PlatformEventKind::gpu_surface_scroll_driver: {
      const auto& s = e.scrollDriver;
      VORLIN_TRY(out.writeU64LE(s.windowId));
      VORLIN_TRY(putText(out, s.label));
      VORLIN_TRY(out.writeU64LE(s.driverId));
      VORLIN_TRY(out.writeF32LE(s.offsetX));
      VORLIN_TRY(out.writeF32LE(s.offsetY));
      return out.writeU64LE(s.timestampNs);
    }
    case PlatformEventKind::context_menu_action: {
      const auto& c = e.contextMenuAction;
      VORLIN_TRY(out.writeU64LE(c.windowId));
      VORLIN_TRY(putText(out, c.label));
      VORLIN_TRY(out.writeU64LE(c.token));
      return out.writeU32LE(c.itemId);
    }
    case PlatformEventKind::widget_accessibility_action: {
      const auto& a = e.accessibilityAction;
      VORLIN_TRY(out.writeU64LE(a.windowId));
      VORLIN_TRY(putText(out, a.label));
      VORLIN_TRY(out.writeU64LE(a.widgetId));
      VORLIN_TRY(out.writeU32LE(a.action));
      VORLIN_TRY(putText(out, a.text));
      VORLIN_TRY(putFlag(out, a.hasSelection));
      if (a.hasSelection) {
        VORLIN_TRY(out.writeU64LE(a.selectionStart));
        VORLIN_TRY(out.writeU64LE(a.selectionEnd));
      }
      return {};
    }
    case PlatformEventKind::audio: {
      // The event's own order: position before duration, playing before buffering.
      const auto& a = e.audio;
      VORLIN_TRY(out.writeByte(static_cast<uint8_t>(a.mediaKind)));
      VORLIN_TRY(out.writeU64LE(a.positionMs));
      VORLIN_TRY(out.writeU64LE(a.durationMs));
      VORLIN_TRY(putFlag(out, a.playing));
      VORLIN_TRY(putFlag(out, a.buffering));
      return out.write(std::span<const uint8_t>(a.spectrum, sizeof a.spectrum));
    }
    case PlatformEventKind::video: {
      // The five values in the event's own order: token and position, then
      // duration, then the two flags, then width and height.
      const auto& v = e.video;
      VORLIN_TRY(out.writeByte(static_cast<uint8_t>(v.mediaKind)));
      VORLIN_TRY(out.writeU64LE(v.token));
      VORLIN_TRY(out.writeU64LE(v.positionMs));
      VORLIN_TRY(out.writeU64LE(v.durationMs));
      VORLIN_TRY(putFlag(out, v.playing));
      VORLIN_TRY(putFlag(out, v.buffering));
      VORLIN_TRY(out.writeU64LE(v.width));
      return out.writeU64LE(v.height);
    }
  }
  return fail(ErrorName::WriteFailed);
}

namespace {

// Offsets of the effect-result tail, from the tail's first byte.
enum TailOffset : size_t {
  kTruncated = 0,
  kFirstCount = 1,
  kSecondCount = 5,
  kReason = 9,
  kStdoutTruncated = 10,
  kStderrTruncated = 11,
  kStatus = 12,
  kResponseReason = 14,
  kFileWrite = 15,
  kFileReason = 16,
  kClipboardWrite = 17,
  kClipboardReason = 18,
  kTimerValue = 19,
  kTimerRefused = 27,
  kClockMs = 28,
  kAudioState = 36,
  kAudioFirstMs = 37,
  kAudioSecondMs = 45,
  kAudioFirstFlag = 53,
  kAudioSecondFlag = 54,
  kAudioSpectrum = 55,
  kImageReason = 87,
  kImageWidth = 88,
  kImageHeight = 96,
  kImageBlobHash = 104,
  kImageBlobLength = 120,
  kChannelKind = 128,
  kChannelDroppedTotal = 129,
  kVideoKind = 133,
  kVideoPosition = 134,
  kVideoDuration = 142,
  kVideoPlaying = 150,
  kVideoBuffering = 151,
  kVideoFirstDimension = 152,
  kVideoSecondDimension = 160,
  kVideoLoadToken = 168,
  kVideoLoadValue = 176,
  kVideoLoadFlag = 177,
  kPtyKind = 178,
  kPtySignal = 179,
  kPtyDropped = 183,
  kPtyBlobHash = 187,
  kPtyBlobLength = 203,
};
static_assert(kPtyBlobLength + 8 == kEffectTailBytes);

// The tail's flag bytes, which must read 0 or 1.
constexpr size_t kTailFlags[] = {kTruncated,     kStdoutTruncated, kStderrTruncated, kFileWrite,
                                 kClipboardWrite, kTimerRefused,    kAudioFirstFlag,  kAudioSecondFlag,
                                 kVideoPlaying,  kVideoBuffering,  kVideoLoadFlag};

// The tail's enumeration bytes and the largest value of each: the exit
// reason set (shared by provenance), response reason (a 3-bit field), file,
// clipboard and load reasons, and the channel, video and pty event kinds.
struct TailEnum {
  size_t offset;
  uint8_t max;
};
constexpr TailEnum kTailEnums[] = {
    {kReason, 4},       {kResponseReason, 7}, {kFileReason, 5}, {kClipboardReason, 3},
    {kImageReason, 14}, {kChannelKind, 2},    {kVideoKind, 4},  {kPtyKind, 2},
};

uint8_t flagByte(bool v) noexcept { return v ? 1 : 0; }

}  // namespace

Status encodeEffectResult(ByteWriter& out, const EffectResult& r) noexcept {
  VORLIN_TRY(out.writeByte(static_cast<uint8_t>(r.kind)));
  VORLIN_TRY(out.writeU64LE(r.key));
  VORLIN_TRY(putText(out, r.primary));
  VORLIN_TRY(putText(out, r.secondary));
  uint8_t t[kEffectTailBytes]{};
  t[kTruncated] = flagByte(r.truncated);
  storeU32LE(t + kFirstCount, r.firstCount);
  storeU32LE(t + kSecondCount, r.secondCount);
  t[kReason] = r.reason;
  t[kStdoutTruncated] = flagByte(r.stdoutTruncated);
  t[kStderrTruncated] = flagByte(r.stderrTruncated);
  storeU16LE(t + kStatus, r.status);
  t[kResponseReason] = r.responseReason;
  t[kFileWrite] = flagByte(r.fileWrite);
  t[kFileReason] = r.fileReason;
  t[kClipboardWrite] = flagByte(r.clipboardWrite);
  t[kClipboardReason] = r.clipboardReason;
  storeU64LE(t + kTimerValue, r.timerValue);
  t[kTimerRefused] = flagByte(r.timerRefused);
  storeU64LE(t + kClockMs, static_cast<uint64_t>(r.clockMs));
  t[kAudioState] = r.audioState;
  storeU64LE(t + kAudioFirstMs, r.audioFirstMs);
  storeU64LE(t + kAudioSecondMs, r.audioSecondMs);
  t[kAudioFirstFlag] = flagByte(r.audioFirstFlag);
  t[kAudioSecondFlag] = flagByte(r.audioSecondFlag);
  std::memcpy(t + kAudioSpectrum, r.audioSpectrum, sizeof r.audioSpectrum);
  t[kImageReason] = r.imageReason;
  storeU64LE(t + kImageWidth, r.imageWidth);
  storeU64LE(t + kImageHeight, r.imageHeight);
  std::memcpy(t + kImageBlobHash, r.imageBlobHash, sizeof r.imageBlobHash);
  storeU64LE(t + kImageBlobLength, r.imageBlobLength);
  t[kChannelKind] = r.channelKind;
  storeU32LE(t + kChannelDroppedTotal, r.channelDroppedTotal);
  t[kVideoKind] = r.videoKind;
  storeU64LE(t + kVideoPosition, r.videoPositionMs);
  storeU64LE(t + kVideoDuration, r.videoDurationMs);
  t[kVideoPlaying] = flagByte(r.videoPlaying);
  t[kVideoBuffering] = flagByte(r.videoBuffering);
  storeU64LE(t + kVideoFirstDimension, r.videoFirstDimension);
  storeU64LE(t + kVideoSecondDimension, r.videoSecondDimension);
  storeU64LE(t + kVideoLoadToken, r.videoLoadToken);
  t[kVideoLoadValue] = r.videoLoadValue;
  t[kVideoLoadFlag] = flagByte(r.videoLoadFlag);
  t[kPtyKind] = r.ptyKind;
  storeU32LE(t + kPtySignal, r.ptySignal);
  storeU32LE(t + kPtyDropped, r.ptyDropped);
  std::memcpy(t + kPtyBlobHash, r.ptyBlobHash, sizeof r.ptyBlobHash);
  storeU64LE(t + kPtyBlobLength, r.ptyBlobLength);
  return out.write(std::span<const uint8_t>(t, sizeof t));
}

Status encodeCheckpoint(ByteWriter& out, uint64_t eventsCommitted, uint64_t frame, uint64_t fingerprint) noexcept {
  VORLIN_TRY(out.writeU64LE(eventsCommitted));
  VORLIN_TRY(out.writeU64LE(frame));
  return out.writeU64LE(fingerprint);
}

Status encodeScreenshotMark(ByteWriter& out, uint64_t eventsCommitted, std::string_view label, float scale,
                            uint64_t pngHash, uint64_t pngBytes) noexcept {
  VORLIN_TRY(out.writeU64LE(eventsCommitted));
  VORLIN_TRY(putText(out, label));
  VORLIN_TRY(out.writeF32LE(scale));
  VORLIN_TRY(out.writeU64LE(pngHash));
  return out.writeU64LE(pngBytes);
}

Status encodeEnd(ByteWriter& out, uint64_t events, uint64_t effectResults, uint64_t checkpoints,
                 uint64_t screenshotMarks) noexcept {
  VORLIN_TRY(out.writeU64LE(events));
  VORLIN_TRY(out.writeU64LE(effectResults));
  VORLIN_TRY(out.writeU64LE(checkpoints));
  return out.writeU64LE(screenshotMarks);
}

// ---------------------------------------------------------------------------
// Decoders

namespace {

// A reader over one payload whose every shortfall is JournalCorrupt: a
// length that points past its payload is damage, not a cut-off file.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const uint8_t> payload) noexcept : r_(payload, ErrorName::JournalCorrupt) {}

  Result<uint8_t> u8() noexcept { return r_.u8(); }
  Result<uint16_t> u16() noexcept { return r_.u16(); }
  Result<uint32_t> u32() noexcept { return r_.u32(); }
  Result<uint64_t> u64() noexcept { return r_.u64(); }
  Result<float> f32() noexcept { return r_.f32(); }
  Result<bool> flag() noexcept {
    const uint8_t b = VORLIN_TRY(r_.u8());
    if (b > 1) return fail(ErrorName::JournalCorrupt);
    return b == 1;
  }
  // A u32 length and that many bytes; the length is compared with what is
  // left before anything is taken.
  Result<std::string_view> text() noexcept {
    const uint32_t n = VORLIN_TRY(r_.u32());
    return r_.text(n);
  }
  Result<std::span<const uint8_t>> take(size_t n) noexcept { return r_.take(n); }
  Result<pt::Modifiers> modifiers() noexcept {
    const uint8_t m = VORLIN_TRY(r_.u8());
    if ((m & ~0x1Fu) != 0) return fail(ErrorName::JournalCorrupt);
    return pt::Modifiers::fromMask(m);
  }
  Status finish() const noexcept {
    if (!r_.atEnd()) return fail(ErrorName::JournalCorrupt);
    return {};
  }
  [[nodiscard]] size_t remaining() const noexcept { return r_.remaining(); }

 private:
  ByteReader r_;
};

Result<pt::MediaEventKind> mediaKind(PayloadReader& r, uint8_t max) noexcept {
  const uint8_t k = VORLIN_TRY(r.u8());
  if (k > max) return fail(ErrorName::JournalCorrupt);
  return static_cast<pt::MediaEventKind>(k);
}

Status decodeEventFields(PayloadReader& r, PlatformEvent& e, std::span<std::string_view, kMaxDroppedPaths> paths) noexcept {
  switch (e.kind) {
    case PlatformEventKind::app_start:
    case PlatformEventKind::app_activated:
    case PlatformEventKind::app_deactivated:
    case PlatformEventKind::frame_requested:
    case PlatformEventKind::app_shutdown:
    case PlatformEventKind::wake:
      return {};
    case PlatformEventKind::appearance_changed:
      e.appearance.dark = VORLIN_TRY(r.flag());
      e.appearance.reduceMotion = VORLIN_TRY(r.flag());
      e.appearance.increaseContrast = VORLIN_TRY(r.flag());
      return {};
    case PlatformEventKind::surface_resized: {
      auto& s = e.surface;
      s.windowId = VORLIN_TRY(r.u64());
      s.width = VORLIN_TRY(r.f32());
      s.height = VORLIN_TRY(r.f32());
      s.scale = VORLIN_TRY(r.f32());
      for (float& v : s.safeAreaInsets) v = VORLIN_TRY(r.f32());
      for (float& v : s.keyboardInsets) v = VORLIN_TRY(r.f32());
      return {};
    }
    case PlatformEventKind::window_frame_changed: {
      auto& w = e.windowFrame;
      w.windowId = VORLIN_TRY(r.u64());
      w.label = VORLIN_TRY(r.text());
      w.title = VORLIN_TRY(r.text());
      w.x = VORLIN_TRY(r.f32());
      w.y = VORLIN_TRY(r.f32());
      w.width = VORLIN_TRY(r.f32());
      w.height = VORLIN_TRY(r.f32());
      w.scale = VORLIN_TRY(r.f32());
      w.open = VORLIN_TRY(r.flag());
      w.focused = VORLIN_TRY(r.flag());
      w.maximized = VORLIN_TRY(r.flag());
      w.fullscreen = VORLIN_TRY(r.flag());
      w.hidden = VORLIN_TRY(r.flag());
      return {};
    }
    case PlatformEventKind::window_focused:
      e.focusedWindowId = VORLIN_TRY(r.u64());
      return {};
    case PlatformEventKind::view_focused:
      e.viewFocused.windowId = VORLIN_TRY(r.u64());
      e.viewFocused.label = VORLIN_TRY(r.text());
      return {};
    case PlatformEventKind::bridge_message:
      e.bridge.message = VORLIN_TRY(r.text());
      e.bridge.origin = VORLIN_TRY(r.text());
      e.bridge.windowId = VORLIN_TRY(r.u64());
      e.bridge.label = VORLIN_TRY(r.text());
      return {};
    case PlatformEventKind::tray_action:
      e.trayItemId = VORLIN_TRY(r.u32());
      return {};
    case PlatformEventKind::shortcut:
      e.shortcut.id = VORLIN_TRY(r.text());
      e.shortcut.key = VORLIN_TRY(r.text());
      e.shortcut.modifiers = VORLIN_TRY(r.modifiers());
      e.shortcut.windowId = VORLIN_TRY(r.u64());
      return {};
    case PlatformEventKind::native_command:
      e.nativeCommand.command = VORLIN_TRY(r.text());
      e.nativeCommand.windowId = VORLIN_TRY(r.u64());
      e.nativeCommand.label = VORLIN_TRY(r.text());
      return {};
    case PlatformEventKind::menu_command:
      e.menuCommand.command = VORLIN_TRY(r.text());
      e.menuCommand.windowId = VORLIN_TRY(r.u64());
      return {};
    case PlatformEventKind::timer:
      e.timer.timerId = VORLIN_TRY(r.u64());
      e.timer.timestampNs = VORLIN_TRY(r.u64());
      return {};
    case PlatformEventKind::files_dropped: {
      auto& f = e.filesDropped;
      f.windowId = VORLIN_TRY(r.u64());
      f.label = VORLIN_TRY(r.text());
      f.hasPoint = VORLIN_TRY(r.flag());
      if (f.hasPoint) {
        f.x = VORLIN_TRY(r.f32());
        f.y = VORLIN_TRY(r.f32());
      }
      const uint16_t count = VORLIN_TRY(r.u16());
      if (count > kMaxDroppedPaths) return fail(ErrorName::JournalCorrupt);
      for (uint16_t i = 0; i < count; ++i) paths[i] = VORLIN_TRY(r.text());
      f.paths = std::span<const std::string_view>(paths.data(), count);
      return {};
    }
    case PlatformEventKind::gpu_surface_frame: {
      auto& g = e.gpuFrame;
      g.windowId = VORLIN_TRY(r.u64());
      g.label = VORLIN_TRY(r.text());
      g.width = VORLIN_TRY(r.f32());
      g.height = VORLIN_TRY(r.f32());
      g.scale = VORLIN_TRY(r.f32());
      g.frameIndex = VORLIN_TRY(r.u64());
      g.timestampNs = VORLIN_TRY(r.u64());
      g.frameIntervalNs = VORLIN_TRY(r.u64());
      g.inputTimestampNs = VORLIN_TRY(r.u64());
      g.fullFrame = VORLIN_TRY(r.flag());
      // What the journal leaves out is rebuilt as the macOS platform sends
      // it, so the replayed frame is planned as the recorded one was.
      g.inputLatencyBudgetNs = kRebuiltInputLatencyBudgetNs;
      g.firstFrameLatencyBudgetNs = kRebuiltFirstFrameLatencyBudgetNs;
      g.status = kRebuiltSurfaceStatus;
      g.backend = kRebuiltSurfaceBackend;
      g.presentMode = kRebuiltSurfacePresentMode;
      g.pixelFormat = kRebuiltSurfacePixelFormat;
      g.colorSpace = kRebuiltSurfaceColorSpace;
      std::memcpy(g.flags, kRebuiltSurfaceFlags, sizeof g.flags);
      return {};
    }
    case PlatformEventKind::gpu_surface_resized: {
      auto& g = e.gpuResized;
      g.windowId = VORLIN_TRY(r.u64());
      g.label = VORLIN_TRY(r.text());
      g.x = VORLIN_TRY(r.f32());
      g.y = VORLIN_TRY(r.f32());
      g.width = VORLIN_TRY(r.f32());
      g.height = VORLIN_TRY(r.f32());
      g.scale = VORLIN_TRY(r.f32());
      return {};
    }
    case PlatformEventKind::gpu_surface_input: {
      auto& in = e.gpuInput;
      in.windowId = VORLIN_TRY(r.u64());
      in.label = VORLIN_TRY(r.text());
      const uint8_t kind = VORLIN_TRY(r.u8());
      if (kind > static_cast<uint8_t>(pt::GpuSurfaceInputKind::pinch_end)) return fail(ErrorName::JournalCorrupt);
      in.kind = static_cast<pt::GpuSurfaceInputKind>(kind);
      in.timestampNs = VORLIN_TRY(r.u64());
      in.targetWidgetId = VORLIN_TRY(r.u64());
      in.x = VORLIN_TRY(r.f32());
      in.y = VORLIN_TRY(r.f32());
      in.button = VORLIN_TRY(r.u32());
      in.reserved = VORLIN_TRY(r.u32());
      in.deltaX = VORLIN_TRY(r.f32());
      in.deltaY = VORLIN_TRY(r.f32());
      in.key = VORLIN_TRY(r.text());
      in.text = VORLIN_TRY(r.text());
      in.hasCompositionCursor = VORLIN_TRY(r.flag());
      if (in.hasCompositionCursor) in.compositionCursor = VORLIN_TRY(r.u64());
      in.modifiers = VORLIN_TRY(r.modifiers());
      in.magnification = VORLIN_TRY(r.f32());
      return {};
    }
    case PlatformEventKind::gpu_surface_scroll_driver: {
      auto& s = e.scrollDriver;
      s.windowId = VORLIN_TRY(r.u64());
      s.label = VORLIN_TRY(r.text());
      s.driverId = VORLIN_TRY(r.u64());
      s.offsetX = VORLIN_TRY(r.f32());
      s.offsetY = VORLIN_TRY(r.f32());
      s.timestampNs = VORLIN_TRY(r.u64());
      return {};
    }
    case PlatformEventKind::context_menu_action: {
      auto& c = e.contextMenuAction;
      c.windowId = VORLIN_TRY(r.u64());
      c.label = VORLIN_TRY(r.text());
      c.token = VORLIN_TRY(r.u64());
      c.itemId = VORLIN_TRY(r.u32());
      return {};
    }
    case PlatformEventKind::widget_accessibility_action: {
      auto& a = e.accessibilityAction;
      a.windowId = VORLIN_TRY(r.u64());
      a.label = VORLIN_TRY(r.text());
      a.widgetId = VORLIN_TRY(r.u64());
      a.action = VORLIN_TRY(r.u32());
      a.text = VORLIN_TRY(r.text());
      a.hasSelection = VORLIN_TRY(r.flag());
      if (a.hasSelection) {
        a.selectionStart = VORLIN_TRY(r.u64());
        a.selectionEnd = VORLIN_TRY(r.u64());
      }
      return {};
    }
    case PlatformEventKind::audio: {
      auto& a = e.audio;
      a.mediaKind = VORLIN_TRY(mediaKind(r, static_cast<uint8_t>(pt::MediaEventKind::spectrum)));
      a.positionMs = VORLIN_TRY(r.u64());
      a.durationMs = VORLIN_TRY(r.u64());
      a.playing = VORLIN_TRY(r.flag());
      a.buffering = VORLIN_TRY(r.flag());
      const auto spectrum = VORLIN_TRY(r.take(sizeof a.spectrum));
      std::memcpy(a.spectrum, spectrum.data(), sizeof a.spectrum);
      return {};
    }
    case PlatformEventKind::video: {
      // Video events have no spectrum kind.
      auto& v = e.video;
      v.mediaKind = VORLIN_TRY(mediaKind(r, static_cast<uint8_t>(pt::MediaEventKind::failed)));
      v.token = VORLIN_TRY(r.u64());
      v.positionMs = VORLIN_TRY(r.u64());
      v.durationMs = VORLIN_TRY(r.u64());
      v.playing = VORLIN_TRY(r.flag());
      v.buffering = VORLIN_TRY(r.flag());
      v.width = VORLIN_TRY(r.u64());
      v.height = VORLIN_TRY(r.u64());
      return {};
    }
  }
  return fail(ErrorName::JournalCorrupt);
}

}  // namespace

Result<JournalHeader> decodeHeader(std::span<const uint8_t> payload) noexcept {
  PayloadReader r(payload);
  JournalHeader h;
  h.protocol = VORLIN_TRY(r.u64());
  h.platformName = VORLIN_TRY(r.text());
  h.appId = VORLIN_TRY(r.text());
  h.startTimeMs = VORLIN_TRY(r.u64());
  h.windowWidth = VORLIN_TRY(r.f32());
  h.windowHeight = VORLIN_TRY(r.f32());
  VORLIN_TRY(r.finish());
  return h;
}

Status decodeEvent(std::span<const uint8_t> payload, PlatformEvent& event,
                   std::span<std::string_view, kMaxDroppedPaths> paths) noexcept {
  PayloadReader r(payload);
  const uint8_t code = VORLIN_TRY(r.u8());  // an empty payload fails here
  const auto kind = eventKindOfCode(code);
  if (!kind) return fail(ErrorName::JournalCorrupt);
  // Fields the journal does not carry stay at their zero values.
  event = PlatformEvent{};
  event.kind = *kind;
  event.surface.scale = 0;
  event.windowFrame.scale = 0;
  event.gpuFrame.scale = 0;
  event.gpuResized.scale = 0;
  VORLIN_TRY(decodeEventFields(r, event, paths));
  return r.finish();
}

Result<EffectResult> decodeEffectResult(std::span<const uint8_t> payload) noexcept {
  PayloadReader r(payload);
  EffectResult e;
  const uint8_t kind = VORLIN_TRY(r.u8());  // an empty payload fails here
  if (kind < static_cast<uint8_t>(effects::EffectResultKind::line) ||
      kind > static_cast<uint8_t>(effects::EffectResultKind::pty)) {
    return fail(ErrorName::JournalCorrupt);
  }
  e.kind = static_cast<effects::EffectResultKind>(kind);
  e.key = VORLIN_TRY(r.u64());
  e.primary = VORLIN_TRY(r.text());
  e.secondary = VORLIN_TRY(r.text());
  if (r.remaining() != kEffectTailBytes) return fail(ErrorName::JournalCorrupt);
  const uint8_t* t = VORLIN_TRY(r.take(kEffectTailBytes)).data();
  for (size_t off : kTailFlags) {
    if (t[off] > 1) return fail(ErrorName::JournalCorrupt);
  }
  for (const TailEnum& en : kTailEnums) {
    if (t[en.offset] > en.max) return fail(ErrorName::JournalCorrupt);
  }
  e.truncated = t[kTruncated] == 1;
  e.firstCount = loadU32LE(t + kFirstCount);
  e.secondCount = loadU32LE(t + kSecondCount);
  e.reason = t[kReason];
  e.stdoutTruncated = t[kStdoutTruncated] == 1;
  e.stderrTruncated = t[kStderrTruncated] == 1;
  e.status = loadU16LE(t + kStatus);
  e.responseReason = t[kResponseReason];
  e.fileWrite = t[kFileWrite] == 1;
  e.fileReason = t[kFileReason];
  e.clipboardWrite = t[kClipboardWrite] == 1;
  e.clipboardReason = t[kClipboardReason];
  e.timerValue = loadU64LE(t + kTimerValue);
  e.timerRefused = t[kTimerRefused] == 1;
  e.clockMs = static_cast<int64_t>(loadU64LE(t + kClockMs));
  e.audioState = t[kAudioState];
  e.audioFirstMs = loadU64LE(t + kAudioFirstMs);
  e.audioSecondMs = loadU64LE(t + kAudioSecondMs);
  e.audioFirstFlag = t[kAudioFirstFlag] == 1;
  e.audioSecondFlag = t[kAudioSecondFlag] == 1;
  std::memcpy(e.audioSpectrum, t + kAudioSpectrum, sizeof e.audioSpectrum);
  e.imageReason = t[kImageReason];
  e.imageWidth = loadU64LE(t + kImageWidth);
  e.imageHeight = loadU64LE(t + kImageHeight);
  std::memcpy(e.imageBlobHash, t + kImageBlobHash, sizeof e.imageBlobHash);
  e.imageBlobLength = loadU64LE(t + kImageBlobLength);
  e.channelKind = t[kChannelKind];
  e.channelDroppedTotal = loadU32LE(t + kChannelDroppedTotal);
  e.videoKind = t[kVideoKind];
  e.videoPositionMs = loadU64LE(t + kVideoPosition);
  e.videoDurationMs = loadU64LE(t + kVideoDuration);
  e.videoPlaying = t[kVideoPlaying] == 1;
  e.videoBuffering = t[kVideoBuffering] == 1;
  e.videoFirstDimension = loadU64LE(t + kVideoFirstDimension);
  e.videoSecondDimension = loadU64LE(t + kVideoSecondDimension);
  e.videoLoadToken = loadU64LE(t + kVideoLoadToken);
  e.videoLoadValue = t[kVideoLoadValue];
  e.videoLoadFlag = t[kVideoLoadFlag] == 1;
  e.ptyKind = t[kPtyKind];
  e.ptySignal = loadU32LE(t + kPtySignal);
  e.ptyDropped = loadU32LE(t + kPtyDropped);
  std::memcpy(e.ptyBlobHash, t + kPtyBlobHash, sizeof e.ptyBlobHash);
  e.ptyBlobLength = loadU64LE(t + kPtyBlobLength);
  return e;
}

Result<JournalCheckpoint> decodeCheckpoint(std::span<const uint8_t> payload) noexcept {
  if (payload.size() != kCheckpointBytes) return fail(ErrorName::JournalCorrupt);
  PayloadReader r(payload);
  JournalCheckpoint c;
  c.eventsCommitted = VORLIN_TRY(r.u64());
  c.frame = VORLIN_TRY(r.u64());
  c.fingerprint = VORLIN_TRY(r.u64());
  return c;
}

Result<JournalScreenshotMark> decodeScreenshotMark(std::span<const uint8_t> payload) noexcept {
  PayloadReader r(payload);
  JournalScreenshotMark m;
  m.eventsCommitted = VORLIN_TRY(r.u64());
  m.label = VORLIN_TRY(r.text());
  m.scale = VORLIN_TRY(r.f32());
  m.pngHash = VORLIN_TRY(r.u64());
  m.pngBytes = VORLIN_TRY(r.u64());
  VORLIN_TRY(r.finish());
  return m;
}

Result<JournalEnd> decodeEnd(std::span<const uint8_t> payload) noexcept {
  if (payload.size() != kEndBytes) return fail(ErrorName::JournalCorrupt);
  PayloadReader r(payload);
  JournalEnd e;
  e.events = VORLIN_TRY(r.u64());
  e.effectResults = VORLIN_TRY(r.u64());
  e.checkpoints = VORLIN_TRY(r.u64());
  e.screenshotMarks = VORLIN_TRY(r.u64());
  return e;
}

// ---------------------------------------------------------------------------
// The reader

Result<JournalReader> JournalReader::open(std::span<const uint8_t> journal) noexcept {
  if (journal.size() < kFileHeaderBytes || std::memcmp(journal.data(), kJournalMagic, sizeof kJournalMagic) != 0) {
    return fail(ErrorName::JournalBadMagic);
  }
  if (loadU64LE(journal.data() + sizeof kJournalMagic) != kJournalFormat) {
    return fail(ErrorName::JournalFormatMismatch);
  }
  return JournalReader(journal);
}

Status JournalReader::next(JournalRecord& out) noexcept {
  if (complete_) return fail(ErrorName::JournalCorrupt);
  // pos_ never passes the size: it starts at 16 (checked by open) and only
  // moves over bytes that were checked to be there.
  const uint64_t left = bytes_.size() - pos_;
  if (left < kRecordHeadBytes) return fail(ErrorName::JournalTruncated);
  const uint8_t* head = bytes_.data() + pos_;
  const uint8_t kind = head[0];
  if (kind < static_cast<uint8_t>(JournalRecordKind::header) || kind > static_cast<uint8_t>(JournalRecordKind::end)) {
    return fail(ErrorName::JournalCorrupt);
  }
  const uint32_t length = loadU32LE(head + 1);
  if (length > kMaxSessionRecordBytes) return fail(ErrorName::JournalRecordOverBudget);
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
      if (e.events != events_ || e.effectResults != effects_ || e.checkpoints != checkpoints_ ||
          e.screenshotMarks != screenshots_) {
        return fail(ErrorName::JournalCountMismatch);
      }
      if (pos_ + kRecordHeadBytes + length != bytes_.size()) return fail(ErrorName::JournalCorrupt);
      complete_ = true;
      break;
    }
  }
  pos_ += kRecordHeadBytes + length;
  return {};
}

Result<JournalSummary> decodeJournal(std::span<const uint8_t> journal, JournalVisitor visit, void* context) noexcept {
  JournalReader reader = VORLIN_TRY(JournalReader::open(journal));
  JournalSummary summary;
  JournalRecord record;
  while (!reader.complete()) {
    VORLIN_TRY(reader.next(record));
    ++summary.records;
    if (record.kind == JournalRecordKind::header) summary.header = record.header;
    if (record.kind == JournalRecordKind::end) summary.end = record.end;
    if (visit != nullptr) VORLIN_TRY(visit(context, record));
  }
  return summary;
}

}  // namespace vorlin::runtime::session_journal
