/*
 * Supplies the journal tests with inputs and with both ends of a recording. A MemorySink hands out
 * a RecordSink whose callback appends to its string, and a RecorderHolder creates a recorder on
 * such a sink and later gives its pages back. The sample events and effect results come from plain
 * functions that build fresh values on each call, and an event can be turned into bytes through
 * the journal's own encoder. The sink keeps a bare pointer to its MemorySink, so declare the
 * MemorySink before the holder that uses it.
 */
#pragma once
// Shared pieces of the journal tests: an in-memory byte sink, one event of
// every kind with distinctive field values, and sample effect results.
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/effects/result.hpp"
#include "vorlin/journal/format.hpp"
#include "vorlin/journal/recorder.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/page_alloc.hpp"

namespace vorlin::test {

namespace pt = platform::types;
namespace sj = runtime::session_journal;
namespace sr = runtime::session_record;

// Keeps every byte written; can be told to fail from a given byte count on.
struct MemorySink {
  std::string bytes;
  uint64_t total = 0;  // counted even when not kept
  // When false, only total advances, so a long recording can be measured without being stored.
  bool keep = true;
  // No 64-bit count exceeds this default, so no write is refused until a test lowers it.
  uint64_t failAt = std::numeric_limits<uint64_t>::max();
  ErrorName error = ErrorName::NoSpaceLeft;

  static Status write(void* context, const uint8_t* data, size_t length) noexcept {
    auto* s = static_cast<MemorySink*>(context);
    // A write that would pass failAt is refused whole: nothing is stored and total stays put. With
    // failAt 10 and total 8, two bytes are accepted and three are refused, after which two would
    // still fit.
    if (s->total + length > s->failAt) return fail(s->error);
    if (s->keep) s->bytes.append(reinterpret_cast<const char*>(data), length);
    s->total += length;
    return {};
  }
  // The raw this pointer means the object must neither move nor die while the sink is in use.
  sr::RecordSink sink() { return sr::RecordSink{this, &MemorySink::write}; }
};

// Blocks of zeroed pages for recorders, freed by the test.
struct RecorderHolder {
  sr::SessionRecorder* recorder = nullptr;
  // A null result is kept as it is; a test checks recorder before using operator->, which does no
  // check itself.
  explicit RecorderHolder(sr::RecordSink sink) { recorder = sr::SessionRecorder::create(sink); }
  ~RecorderHolder() {
    if (recorder != nullptr) pageFreeBytes(recorder, sizeof(sr::SessionRecorder));
  }
  // A copy would free the same pages a second time in its destructor.
  RecorderHolder(const RecorderHolder&) = delete;
  RecorderHolder& operator=(const RecorderHolder&) = delete;
  sr::SessionRecorder* operator->() const { return recorder; }
};

// The span borrows the string's storage and goes stale once the string is resized or destroyed.
inline std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Namespace scope keeps the array alive after everyEventKind returns, for a paths field that only
// refers to it. The entries cover a plain path, one with spaces and an empty one.
inline const std::string_view kDroppedPaths[] = {"/tmp/a.txt", "/home/user/notes with space.md", ""};

// One event of each of the 26 kinds, every carried field set to a value
// that differs from its default.
inline std::vector<PlatformEvent> everyEventKind() {
  std::vector<PlatformEvent> out;
  // The returned reference points into the vector, and the next add may reallocate it. Finish
  // filling one event before adding another; the braces around each event below keep its reference
  // from being used later.
  auto add = [&](PlatformEventKind k) -> PlatformEvent& {
    out.emplace_back();
    out.back().kind = k;
    return out.back();
  };
  add(PlatformEventKind::app_start);
  add(PlatformEventKind::app_activated);
  add(PlatformEventKind::app_deactivated);
  {
    auto& e = add(PlatformEventKind::appearance_changed);
    e.appearance = {true, false, true};
  }
  add(PlatformEventKind::frame_requested);
  add(PlatformEventKind::app_shutdown);
  {
    auto& e = add(PlatformEventKind::surface_resized);
    e.surface.windowId = 7;
    e.surface.width = 620.5f;
    e.surface.height = 520.25f;
    e.surface.scale = 2.0f;
    for (int i = 0; i < 4; ++i) {
      // Gives 1.5 to 4.5 here and -3 to -12 for the keyboard, so two swapped edges or two swapped
      // arrays would show.
      e.surface.safeAreaInsets[i] = 1.5f + static_cast<float>(i);
      e.surface.keyboardInsets[i] = -3.0f * static_cast<float>(i + 1);
    }
  }
  {
    auto& e = add(PlatformEventKind::window_frame_changed);
    auto& w = e.windowFrame;
    w.windowId = 1;
    w.label = "main";
    w.title = "Wrenly Zudor — ünïcode";
    w.x = 10;
    w.y = -20;
    w.width = 620;
    w.height = 520;
    w.scale = 2;
    w.open = true;
    w.focused = true;
    w.maximized = false;
    w.fullscreen = true;
    w.hidden = false;
  }
  // Eight different bytes, so a wrong byte order or a cut to 32 bits changes the value.
  add(PlatformEventKind::window_focused).focusedWindowId = 0x1122334455667788ull;
  {
    auto& e = add(PlatformEventKind::view_focused);
    e.viewFocused = {3, "web-panel"};
  }
  {
    auto& e = add(PlatformEventKind::bridge_message);
    e.bridge = {"{\"cmd\":\"ping\"}", "omber://app", 2, "bridge-view"};
  }
  add(PlatformEventKind::tray_action).trayItemId = 0xDEADBEEF;
  {
    auto& e = add(PlatformEventKind::shortcut);
    e.shortcut.id = "toggle";
    e.shortcut.key = "space";
    e.shortcut.windowId = 1;
    e.shortcut.modifiers = {true, false, true, false, true};
  }
  {
    auto& e = add(PlatformEventKind::native_command);
    e.nativeCommand = {"reload", 1, "toolbar"};
  }
  {
    auto& e = add(PlatformEventKind::menu_command);
    e.menuCommand = {"app.quit", 4};
  }
  {
    auto& e = add(PlatformEventKind::timer);
    // Both numbers are above 2^53, so a detour through a double would round them.
    e.timer = {0xFFFFFFFF00F70003ull, 1'700'000'000'123'456'789ull};
  }
  add(PlatformEventKind::wake);
  {
    auto& e = add(PlatformEventKind::files_dropped);
    auto& f = e.filesDropped;
    f.windowId = 1;
    f.label = "drop-zone";
    f.paths = kDroppedPaths;
    f.hasPoint = true;
    f.x = 12.5f;
    f.y = 99.75f;
  }
  {
    auto& e = add(PlatformEventKind::gpu_surface_frame);
    auto& g = e.gpuFrame;
    g.windowId = 1;
    g.label = "canvas";
    g.width = 640;
    g.height = 480;
    g.scale = 2;
    g.frameIndex = 42;
    g.timestampNs = 123456789;
    g.frameIntervalNs = 16'666'667;
    g.inputTimestampNs = 123000000;
    g.fullFrame = true;
  }
  {
    auto& e = add(PlatformEventKind::gpu_surface_resized);
    e.gpuResized = {1, "canvas", 0, 28, 640, 452, 2};
  }
  {
    auto& e = add(PlatformEventKind::gpu_surface_input);
    auto& in = e.gpuInput;
    in.windowId = 1;
    in.label = "canvas";
    in.kind = pt::GpuSurfaceInputKind::composition_update;
    in.timestampNs = 555;
    in.targetWidgetId = 9;
    in.x = 1.25f;
    in.y = 2.5f;
    in.button = 2;
    in.reserved = 0;
    in.deltaX = -0.5f;
    in.deltaY = 4;
    in.key = "a";
    in.text = "日本";
    in.hasCompositionCursor = true;
    in.compositionCursor = 3;
    // The opposite of the shortcut event's pattern: between the two, each of these five flags is
    // seen both set and clear.
    in.modifiers = {false, true, false, true, false};
    in.magnification = 1.125f;
  }
  {
    auto& e = add(PlatformEventKind::gpu_surface_scroll_driver);
    auto& s = e.scrollDriver;
    s.windowId = 1;
    s.label = "canvas";
    s.driverId = 77;
    s.timestampNs = 888;
    s.offsetX = 0;
    s.offsetY = 340.5f;
  }
  {
    auto& e = add(PlatformEventKind::context_menu_action);
    e.contextMenuAction = {1, "canvas", 0xABCDEF, 4};
  }
  {
    auto& e = add(PlatformEventKind::widget_accessibility_action);
    auto& a = e.accessibilityAction;
    a.windowId = 1;
    a.label = "canvas";
    a.widgetId = 31;
    a.text = "new value";
    a.hasSelection = true;
    a.selectionStart = 2;
    a.selectionEnd = 5;
    a.action = 6;
  }
  {
    auto& e = add(PlatformEventKind::audio);
    auto& a = e.audio;
    a.positionMs = 1500;
    a.durationMs = 90000;
    a.mediaKind = pt::MediaEventKind::spectrum;
    a.playing = true;
    a.buffering = false;
    // The largest value is 31 * 7 = 217, so the cast loses nothing and all 32 bands differ.
    for (int i = 0; i < 32; ++i) a.spectrum[i] = static_cast<uint8_t>(i * 7);
  }
  {
    auto& e = add(PlatformEventKind::video);
    auto& v = e.video;
    v.token = 5;
    v.positionMs = 100;
    v.durationMs = 2000;
    v.width = 1920;
    v.height = 1080;
    v.mediaKind = pt::MediaEventKind::loaded;
    v.playing = false;
    v.buffering = true;
  }
  return out;
}

// Returns an empty string when the encoder refuses the event, so a caller must treat empty as
// failure.
inline std::string encodeEventBytes(const PlatformEvent& e) {
  std::string buf(sj::kMaxSessionEventBytes, '\0');
  // The writer fills buf in place, so buf may be resized only after encoding, when it is cut to
  // the bytes used.
  ByteWriter w(std::span<char>(buf.data(), buf.size()));
  if (!sj::encodeEvent(w, e)) return {};
  buf.resize(w.size());
  return buf;
}

// Sample results of several kinds.
inline runtime::EffectResult exitResult() {
  runtime::EffectResult r;
  r.kind = runtime::effects::EffectResultKind::exit;
  r.key = 3;
  r.primary = "{\"text\":\"hello\"}";
  r.secondary = "warning: something";
  // An exit code of -1 travels in the unsigned field as 4294967295.
  r.firstCount = static_cast<uint32_t>(-1);
  r.secondCount = 2;
  r.reason = 1;
  r.stdoutTruncated = true;
  return r;
}

inline runtime::EffectResult clipboardResult() {
  runtime::EffectResult r;
  r.kind = runtime::effects::EffectResultKind::clipboard;
  r.key = 8;
  r.primary = "pasted text";
  r.firstCount = 1;
  r.clipboardWrite = false;
  r.clipboardReason = 3;
  return r;
}

inline runtime::EffectResult clockResult() {
  runtime::EffectResult r;
  r.kind = runtime::effects::EffectResultKind::clock;
  r.key = 0;
  // A negative time checks that the sign survives.
  r.clockMs = -12345;
  return r;
}

inline runtime::EffectResult videoResult() {
  runtime::EffectResult r;
  r.kind = runtime::effects::EffectResultKind::video;
  r.key = 11;
  r.videoKind = 2;
  r.videoPositionMs = 2000;
  r.videoDurationMs = 2000;
  r.videoFirstDimension = 1920;
  r.videoSecondDimension = 1080;
  r.videoLoadToken = 6;
  // Runs from 255 down to 224, so every band has its top bit set and would turn negative if read
  // as a signed byte.
  for (int i = 0; i < 32; ++i) r.audioSpectrum[i] = static_cast<uint8_t>(255 - i);
  return r;
}

}  // namespace vorlin::test
