/*
 * Connects the runtime to the AppKit host in both directions. platform() wraps a MacPlatform
 * record as a table of service functions; each recovers what it needs from its context, flattens
 * its options into pointers, lengths and 0/1 flags for a C call, and turns the answer into a
 * Status or Result. In the other direction run() installs callbacks that translate host events
 * into PlatformEvents and pass them through RunState::emit to one handler, whose failure stops the
 * host. The record owns the host, the window titles and the video sink, and must outlive the
 * table.
 */
#include "vorlin/platform/macos/root.hpp"

#include <cmath>
#include <cstring>
#include <new>

#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::platform::macos::root {
namespace {

using types::Credential;
using types::CredentialKey;
using types::GpuSurfaceInputKind;
using types::MediaEventKind;
using types::Modifiers;

// The context is the record that platform() stored in the service table. There is no null check,
// so a slot that goes on to read the host needs a live record.
MacPlatform* recordOf(void* context) noexcept { return static_cast<MacPlatform*>(context); }

// A null pointer gives an empty text whatever length came with it, so the length is not trusted on
// its own.
Text textOf(const VorlinAppKitText& t) noexcept {
  if (t.ptr == nullptr) return {};
  return {t.ptr, static_cast<size_t>(t.len)};
}

// The host reports geometry in doubles and the runtime keeps floats; whole numbers stay exact up
// to 16,777,216.
float narrow(double v) noexcept { return static_cast<float>(v); }

// The host numbers its input kinds in the order they were added; the
// runtime keeps pointer exit next to the other pointer kinds.
GpuSurfaceInputKind inputKindFromHost(uint32_t k) noexcept {
  // The index is the host's number and the entry the runtime's kind: 11 gives pointer_exit and 12
  // gives pinch_begin. The order must follow the host's numbering, not the runtime's enum, and a
  // new kind must be added at the end together with the two 15s.
  static constexpr GpuSurfaceInputKind kMap[15] = {GpuSurfaceInputKind::pointer_down,
                                                   GpuSurfaceInputKind::pointer_up,
                                                   GpuSurfaceInputKind::pointer_move,
                                                   GpuSurfaceInputKind::pointer_drag,
                                                   GpuSurfaceInputKind::wheel,
                                                   GpuSurfaceInputKind::key_down,
                                                   GpuSurfaceInputKind::key_up,
                                                   GpuSurfaceInputKind::text_insert,
                                                   GpuSurfaceInputKind::composition_update,
                                                   GpuSurfaceInputKind::composition_commit,
                                                   GpuSurfaceInputKind::composition_cancel,
                                                   GpuSurfaceInputKind::pointer_exit,
                                                   GpuSurfaceInputKind::pinch_begin,
                                                   GpuSurfaceInputKind::pinch_change,
                                                   GpuSurfaceInputKind::pinch_end};
  // An unknown number is delivered as a pointer move, so such an input still reaches the handler,
  // unlike an unknown event kind, which appkitCallback drops.
  return k < 15 ? kMap[k] : GpuSurfaceInputKind::pointer_move;
}

// The fixed text has 51 characters and a 32-bit number at most 10 digits, so the 96 bytes suffice.
void writeDroppedKindLine(uint32_t kind) noexcept {
  Line<96> line;
  line.text("macos platform: dropped host event of unknown kind ").dec(kind).toStderr();
}

// For the kinds that carry no data beyond their kind; the remaining members keep their initial
// values.
void emitSimple(RunState* state, PlatformEventKind kind) noexcept {
  PlatformEvent ev{};
  ev.kind = kind;
  RunState::emit(state, ev);
}

// Splits one block of paths separated by NUL bytes. In "/a", NUL, NUL, "/b" the first NUL closes
// "/a", the second finds nothing between start and itself and is skipped, and the end of the block
// closes "/b". Paths past kMaxDroppedPaths are left out without an error.
void emitFilesDropped(RunState* state, const VorlinAppKitEvent& e) noexcept {
  // The event's span points to this local array, so the handler has to copy the list if it needs
  // it after returning.
  Text paths[kMaxDroppedPaths];
  size_t count = 0;
  const Text bytes = textOf(e.paths);
  size_t start = 0;
  // The loop runs one step past the last byte, so that a final path without a closing NUL is still
  // taken. The length is tested before the byte is read for the same reason.
  for (size_t i = 0; i <= bytes.size() && count < kMaxDroppedPaths; ++i) {
    if (i < bytes.size() && bytes[i] != '\0') continue;
    if (i > start) paths[count++] = bytes.substr(start, i - start);
    start = i + 1;
  }
  PlatformEvent ev{};
  ev.kind = PlatformEventKind::files_dropped;
  ev.filesDropped.windowId = e.windowId;
  ev.filesDropped.label = Text{};
  ev.filesDropped.paths = std::span<const Text>(paths, count);
  RunState::emit(state, ev);
}

// Measured values come from the host event; the budgets and the description of the surface at the
// end are the same for every frame.
void fillGpuFrame(types::GpuSurfaceFrame& f, const VorlinAppKitEvent& e) noexcept {
  f.windowId = e.windowId;
  f.label = textOf(e.viewLabel);
  f.frameIndex = e.frameIndex;
  f.timestampNs = e.timestampNs;
  f.frameIntervalNs = e.frameIntervalNs;
  f.width = narrow(e.width);
  f.height = narrow(e.height);
  f.scale = narrow(e.scale);
  f.packetDecodeNs = e.packetDecodeNs;
  f.packetDrawNs = e.packetDrawNs;
  f.sampleColor = e.sampleColor;
  f.nonblank = e.nonblank != 0;
  f.occluded = e.occluded != 0;
  // Budgets in nanoseconds: 16.67 ms, one frame at 60 Hz, for input and 150 ms for the first
  // frame.
  f.inputLatencyBudgetNs = 16'666'667;
  f.firstFrameLatencyBudgetNs = 150'000'000;
  // A Metal surface that reports a frame is ready, paced by its own timer,
  // drawing bgra8 in sRGB; it never asks for a forced full repaint.
  f.status = 2;
  f.backend = 1;
  f.presentMode = 1;
  f.pixelFormat = 1;
  f.colorSpace = 1;
  f.fullFrame = false;
  // The copy takes its length from this table, so f.flags must have room for 8 bytes, and the
  // positions must keep their order.
  static constexpr uint8_t kSummaryFlags[8] = {1, 1, 0, 1, 1, 1, 0, 1};
  std::memcpy(f.flags, kSummaryFlags, sizeof kSummaryFlags);
}

}  // namespace

// Fills the record from the host's event. Which of its members mean something depends on the input
// kind; the others are passed on as the host left them.
void fillGpuSurfaceInput(types::GpuSurfaceInput& in, const VorlinAppKitEvent& e) noexcept {
  in.windowId = e.windowId;
  in.label = textOf(e.viewLabel);
  in.timestampNs = e.timestampNs;
  // The host event is addressed to a surface, so no widget is named here.
  in.targetWidgetId = 0;
  in.key = textOf(e.keyName);
  // Has to be set before the cursor, because the conversion below counts through this very text.
  in.text = textOf(e.inputText);
  // The units differ as soon as the text leaves ASCII: in "é" a cursor after one UTF-16 unit lies
  // after two UTF-8 bytes. Without a cursor the offset is 0, and the flag is what tells that apart
  // from a cursor at the start.
  in.hasCompositionCursor = e.hasCompositionCursor != 0;
  // The host counts the cursor in UTF-16 units of the composition, the
  // runtime in its bytes.
  in.compositionCursor = in.hasCompositionCursor ? utf8::byteOffsetOfUtf16(in.text, e.compositionCursor) : 0;
  in.x = narrow(e.x);
  in.y = narrow(e.y);
  in.button = e.button;
  in.reserved = 0;
  in.deltaX = narrow(e.deltaX);
  in.deltaY = narrow(e.deltaY);
  // The host has no separate field for this: an input event carries the pinch magnification in the
  // field that holds the display scale in frame and resize events.
  in.magnification = narrow(e.scale);
  in.kind = inputKindFromHost(e.inputKind);
  in.modifiers = Modifiers::fromMask(e.modifiers);
}

// ---------------------------------------------------------------------------
// Record

Result<MacPlatform*> create(void* host, Text applicationName, Text mainWindowTitle) noexcept {
  // Checked before the record exists, so a name that is too long needs no cleanup.
  if (applicationName.size() > kNameCapacity || mainWindowTitle.size() > kNameCapacity) {
    return fail(ErrorName::NameTooLong);
  }
  // The caller owns the record and gives it back through destroy().
  MacPlatform* record = pageNew<MacPlatform>();
  if (record == nullptr) return fail(ErrorName::OutOfMemory);
  // From here on the record owns the host, which destroy() ends with it. When create() fails, the
  // host still belongs to the caller.
  record->host = host;
  (void)record->applicationName.assign(applicationName);
  (void)record->mainWindowTitle.assign(mainWindowTitle);
  return record;
}

// Builds what the runtime is told about a window. Only the main window has a label here. The title
// is the one remembered for this id, else the main window's title, else the application name, so
// an unknown id still gets an identity.
WindowIdentity MacPlatform::windowById(uint64_t windowId) const noexcept {
  WindowIdentity w;
  w.windowId = windowId;
  w.label = windowId == mainWindowId ? mainWindowLabel : Text{};
  w.title = mainWindowTitle.empty() ? applicationName.view() : mainWindowTitle.view();
  if (const WindowTitle* t = findTitle(windowId)) w.title = t->title.view();
  return w;
}

// Returns a pointer into the record's own slots, or null. A later rememberTitle or forgetTitle can
// change that slot, so the pointer is for immediate use.
const WindowTitle* MacPlatform::findTitle(uint64_t windowId) const noexcept {
  for (const WindowTitle& t : windowTitles) {
    // The used flag has to be tested as well, because a forgotten slot keeps its old window id.
    if (t.used && t.windowId == windowId) return &t;
  }
  return nullptr;
}

// Looks for the window's existing slot before it takes a free one; a single pass could settle on
// an earlier free slot and leave two titles for one id. False means that no slot was free or the
// title was not accepted.
bool MacPlatform::rememberTitle(uint64_t windowId, Text title) noexcept {
  WindowTitle* slot = nullptr;
  for (WindowTitle& t : windowTitles) {
    if (t.used && t.windowId == windowId) slot = &t;
  }
  for (WindowTitle& t : windowTitles) {
    if (slot == nullptr && !t.used) slot = &t;
  }
  // The title is assigned before id and flag are set, so a refused title does not turn a free slot
  // into a used one.
  if (slot == nullptr || !slot->title.assign(title)) return false;
  slot->windowId = windowId;
  slot->used = true;
  return true;
}

// Marks the slot free without clearing its text. An id that has no slot changes nothing.
void MacPlatform::forgetTitle(uint64_t windowId) noexcept {
  for (WindowTitle& t : windowTitles) {
    if (t.used && t.windowId == windowId) t.used = false;
  }
}

// Runs the host's event loop and returns when that ends. The host is given the address of
// runState, a member of the record, so the record must stay where it is while callbacks can
// arrive.
Status MacPlatform::run(void* context, PlatformEventHandler handler, void* handlerContext) noexcept {
  MacPlatform* self = recordOf(context);
  RunState& state = self->runState;
  state.platform = self;
  state.handler = handler;
  state.handlerContext = handlerContext;
  // Reset for each run; otherwise a failure in an earlier run would be reported again.
  state.failed = 0;
  // The bridge and tray callbacks are installed before the loop starts, so that a message sent
  // early in the run already finds its receiver.
  vorlin_appkit_set_bridge_callback(self->host, &appkitBridgeCallback, &state);
  vorlin_appkit_set_tray_callback(self->host, &appkitTrayCallback, &state);
  vorlin_appkit_run(self->host, &appkitCallback, &state);
  // The host's loop has no result of its own here; the flag that RunState::emit sets is how a
  // failed handler becomes an error of run().
  if (state.failed != 0) return fail(ErrorName::CallbackFailed);
  return {};
}

// The listed features all hang on the record's nativeFeaturesOff flag. The rest need no state:
// they count as supported as long as their number lies below the count of known features.
bool MacPlatform::supportsFeature(void* context, PlatformFeature feature) noexcept {
  using F = PlatformFeature;
  switch (feature) {
    case F::native_views:
    case F::native_control_commands:
    case F::menus:
    case F::file_drops:
    case F::gpu_surfaces:
    case F::gpu_surface_scroll_drivers:
    case F::view_surface_adoption:
    case F::audio_playback:
    case F::audio_streaming:
    case F::audio_spectrum:
    case F::video_playback:
      return !recordOf(context)->nativeFeaturesOff;
    default:
      return static_cast<int>(feature) < types::kPlatformFeatureCount;
  }
}

// Null is accepted and does nothing.
void MacPlatform::destroy(MacPlatform* platform) noexcept {
  if (platform == nullptr) return;
  // Once noteChannelWakeAbandoned has set the flag, neither the host nor the record is freed; a
  // line on stderr tells of it. Freeing them here would pull both away from a wake that may still
  // be under way.
  if (platform->channelWakeAbandoned.load() != 0) {
    writeStderrLine(kTeardownLeakLine);
    return;
  }
  // The host goes first, because it holds callbacks with a pointer into the record; freeing the
  // record first would leave them pointing to released memory.
  vorlin_appkit_destroy(platform->host);
  pageDelete(platform);
}

// ---------------------------------------------------------------------------
// Delivery

void RunState::emit(RunState* state, const PlatformEvent& event) noexcept {
  // Without a handler the event is dropped, and that is not a failure.
  if (state->handler == nullptr) return;
  const Status r = state->handler(state->handlerContext, &event);
  if (r) return;
  Line<160> line;
  // The error is written out here because run() later reports just CallbackFailed, without the
  // event or the cause.
  line.text("platform callback failed: ").text(errorNameText(r.error())).text(" (event ");
  line.text(types::platformEventKindName(event.kind)).ch(')').toStderr();
  // The flag makes run() return an error, and the stop makes it return at all. Events that the
  // host still delivers before its loop ends go to the handler as usual, since nothing here tests
  // the flag.
  state->failed = 1;
  vorlin_appkit_stop(state->platform->host);
}

// Translates one host event. Kinds without data are sent by emitSimple and return at once; kinds
// with data fill ev, break, and are sent by the single emit after the switch. A window's frame
// report, dropped files and the rejected events leave on their own.
void appkitCallback(void* context, const VorlinAppKitEvent* event) noexcept {
  auto* state = static_cast<RunState*>(context);
  if (state == nullptr || event == nullptr) return;
  const VorlinAppKitEvent& e = *event;
  PlatformEvent ev{};
  switch (e.kind) {
    case VorlinAppKitEventKindStarted:
      return emitSimple(state, PlatformEventKind::app_start);
    case VorlinAppKitEventKindFrame:
      return emitSimple(state, PlatformEventKind::frame_requested);
    case VorlinAppKitEventKindShutdown:
      return emitSimple(state, PlatformEventKind::app_shutdown);
    case VorlinAppKitEventKindAppActivated:
      return emitSimple(state, PlatformEventKind::app_activated);
    case VorlinAppKitEventKindAppDeactivated:
      return emitSimple(state, PlatformEventKind::app_deactivated);
    case VorlinAppKitEventKindWake:
      return emitSimple(state, PlatformEventKind::wake);
    case VorlinAppKitEventKindFilesDropped:
      return emitFilesDropped(state, e);

    // The size of a window's own content; a GPU surface inside a window reports through
    // SurfaceResized further down.
    case VorlinAppKitEventKindWindowResized:
      ev.kind = PlatformEventKind::surface_resized;
      ev.surface.windowId = e.windowId;
      ev.surface.width = narrow(e.width);
      ev.surface.height = narrow(e.height);
      ev.surface.scale = narrow(e.scale);
      break;
    case VorlinAppKitEventKindWindowFrame: {
      // The host's event has no title, so it is looked up by window id in the record.
      const WindowIdentity id = state->platform->windowById(e.windowId);
      ev.kind = PlatformEventKind::window_frame_changed;
      ev.windowFrame.windowId = e.windowId;
      // The host's own label wins; when it is empty, the fallback names only the main window.
      ev.windowFrame.label = e.windowLabel.len > 0 ? textOf(e.windowLabel) : id.label;
      ev.windowFrame.title = id.title;
      ev.windowFrame.x = narrow(e.x);
      ev.windowFrame.y = narrow(e.y);
      ev.windowFrame.width = narrow(e.width);
      ev.windowFrame.height = narrow(e.height);
      ev.windowFrame.scale = narrow(e.scale);
      ev.windowFrame.open = e.open != 0;
      ev.windowFrame.focused = e.focused != 0;
      // These two are reported as false whatever state the window is in.
      ev.windowFrame.maximized = false;
      ev.windowFrame.fullscreen = false;
      ev.windowFrame.hidden = e.hidden != 0;
      // Sent here and not after the switch, because the title must be forgotten only after the
      // handler has read it: ev.windowFrame.title was taken from the slot that forgetTitle
      // releases.
      RunState::emit(state, ev);
      // The closing report is a window's last: its title is not needed again.
      if (e.open == 0) state->platform->forgetTitle(e.windowId);
      return;
    }
    case VorlinAppKitEventKindShortcut:
      ev.kind = PlatformEventKind::shortcut;
      ev.shortcut.id = textOf(e.shortcutId);
      ev.shortcut.key = textOf(e.shortcutKey);
      ev.shortcut.windowId = e.windowId;
      ev.shortcut.modifiers = Modifiers::fromMask(e.modifiers);
      break;
    case VorlinAppKitEventKindNativeViewCommand:
      ev.kind = PlatformEventKind::native_command;
      ev.nativeCommand.command = textOf(e.command);
      ev.nativeCommand.windowId = e.windowId;
      ev.nativeCommand.label = textOf(e.viewLabel);
      break;
    case VorlinAppKitEventKindMenuCommand:
      ev.kind = PlatformEventKind::menu_command;
      ev.menuCommand.command = textOf(e.command);
      ev.menuCommand.windowId = e.windowId;
      break;
    case VorlinAppKitEventKindSurfaceFrame:
      ev.kind = PlatformEventKind::gpu_surface_frame;
      fillGpuFrame(ev.gpuFrame, e);
      break;
    case VorlinAppKitEventKindSurfaceResized:
      ev.kind = PlatformEventKind::gpu_surface_resized;
      ev.gpuResized.windowId = e.windowId;
      ev.gpuResized.label = textOf(e.viewLabel);
      ev.gpuResized.x = narrow(e.x);
      ev.gpuResized.y = narrow(e.y);
      ev.gpuResized.width = narrow(e.width);
      ev.gpuResized.height = narrow(e.height);
      ev.gpuResized.scale = narrow(e.scale);
      break;
    case VorlinAppKitEventKindSurfaceInput:
      ev.kind = PlatformEventKind::gpu_surface_input;
      fillGpuSurfaceInput(ev.gpuInput, e);
      break;
    case VorlinAppKitEventKindWidgetAccessibilityAction:
      // Codes past "dismiss" have no widget action to become.
      if (e.accessibilityAction > VorlinAppKitAccessibilityActionDismiss) return;
      ev.kind = PlatformEventKind::widget_accessibility_action;
      ev.accessibilityAction.windowId = e.windowId;
      ev.accessibilityAction.label = textOf(e.viewLabel);
      // The host reuses targetId between kinds: here it is a widget, for a scroll driver the
      // driver's id, and for a context menu the token of the request.
      ev.accessibilityAction.widgetId = e.targetId;
      ev.accessibilityAction.text = e.accessibilityText.len > 0 ? textOf(e.accessibilityText) : Text("");
      ev.accessibilityAction.hasSelection = e.hasSelectedRange != 0;
      // Without the flag both ends stay 0, so a leftover range in the host's event does not get
      // through.
      if (ev.accessibilityAction.hasSelection) {
        ev.accessibilityAction.selectionStart = e.selectionStart;
        ev.accessibilityAction.selectionEnd = e.selectionEnd;
      }
      // The number is passed on untranslated, so the runtime's action codes must match the host's
      // up to Dismiss.
      ev.accessibilityAction.action = e.accessibilityAction;
      break;
    case VorlinAppKitEventKindAppearance:
      ev.kind = PlatformEventKind::appearance_changed;
      // Exactly 1 means dark; another value, such as 2, counts as light.
      ev.appearance.dark = e.dark == 1;
      ev.appearance.reduceMotion = e.reduceMotion != 0;
      ev.appearance.increaseContrast = e.increaseContrast != 0;
      break;
    case VorlinAppKitEventKindTimer:
      ev.kind = PlatformEventKind::timer;
      ev.timer.timerId = e.timerId;
      ev.timer.timestampNs = e.timestampNs;
      break;
    case VorlinAppKitEventKindScrollDriverOffset:
      ev.kind = PlatformEventKind::gpu_surface_scroll_driver;
      ev.scrollDriver.windowId = e.windowId;
      ev.scrollDriver.label = textOf(e.viewLabel);
      ev.scrollDriver.driverId = e.targetId;
      ev.scrollDriver.timestampNs = e.timestampNs;
      ev.scrollDriver.offsetX = narrow(e.scrollOffsetX);
      ev.scrollDriver.offsetY = narrow(e.scrollOffsetY);
      break;
    case VorlinAppKitEventKindContextMenuChoice:
      ev.kind = PlatformEventKind::context_menu_action;
      ev.contextMenuAction.windowId = e.windowId;
      ev.contextMenuAction.label = textOf(e.viewLabel);
      ev.contextMenuAction.token = e.targetId;
      ev.contextMenuAction.itemId = e.contextItemId;
      break;
    case VorlinAppKitEventKindAudio:
      ev.kind = PlatformEventKind::audio;
      // Converted to whole milliseconds.
      ev.audio.positionMs = static_cast<uint64_t>(e.audioPositionMs);
      ev.audio.durationMs = static_cast<uint64_t>(e.audioDurationMs);
      // Kinds in range are cast directly, so the runtime's enum must keep the host's numbering
      // through Spectrum. A higher number is reported as a failure.
      ev.audio.mediaKind = e.audioKind <= VorlinAppKitMediaEventKindSpectrum ? static_cast<MediaEventKind>(e.audioKind)
                                                                             : MediaEventKind::failed;
      ev.audio.playing = e.audioPlaying != 0;
      ev.audio.buffering = e.audioBuffering != 0;
      // The length is that of the destination, so the host's band array must be at least as large
      // as the runtime's.
      std::memcpy(ev.audio.spectrum, e.spectrumBands, sizeof ev.audio.spectrum);
      break;
    case VorlinAppKitEventKindVideo:
      ev.kind = PlatformEventKind::video;
      // The load that started this video was given a token; it lets the handler tell these events
      // from those of an earlier load.
      ev.video.token = e.videoToken;
      ev.video.positionMs = static_cast<uint64_t>(e.videoPositionMs);
      ev.video.durationMs = static_cast<uint64_t>(e.videoDurationMs);
      ev.video.width = e.videoWidth;
      ev.video.height = e.videoHeight;
      // Video has no spectrum: anything past "ended" is a failure.
      ev.video.mediaKind = e.videoKind <= VorlinAppKitMediaEventKindEnded ? static_cast<MediaEventKind>(e.videoKind)
                                                                          : MediaEventKind::failed;
      ev.video.playing = e.videoPlaying != 0;
      ev.video.buffering = e.videoBuffering != 0;
      break;
    case VorlinAppKitEventKindWebViewFocusedByClick:
      ev.kind = PlatformEventKind::view_focused;
      ev.viewFocused.windowId = e.windowId;
      ev.viewFocused.label = textOf(e.viewLabel);
      break;
    default:
      // A kind this side does not know must not pass for a start of the app.
      writeDroppedKindLine(e.kind);
      return;
  }
  RunState::emit(state, ev);
}

// The host passes its texts as pointer and length pairs; textOf makes a null pointer an empty
// text. Window id and label travel with the message because the answer needs them: see
// completeWindowBridge and completeWebViewBridge.
void appkitBridgeCallback(void* context, uint64_t windowId, const char* label, uint64_t labelLen, const char* message,
                          uint64_t messageLen, const char* origin, uint64_t originLen) noexcept {
  auto* state = static_cast<RunState*>(context);
  if (state == nullptr) return;
  PlatformEvent ev{};
  ev.kind = PlatformEventKind::bridge_message;
  ev.bridge.message = textOf({message, messageLen});
  ev.bridge.origin = textOf({origin, originLen});
  ev.bridge.windowId = windowId;
  ev.bridge.label = textOf({label, labelLen});
  RunState::emit(state, ev);
}

// The id is the itemId that updateTrayMenu gave the host for the chosen entry.
void appkitTrayCallback(void* context, uint32_t itemId) noexcept {
  auto* state = static_cast<RunState*>(context);
  if (state == nullptr) return;
  PlatformEvent ev{};
  ev.kind = PlatformEventKind::tray_action;
  ev.trayItemId = itemId;
  RunState::emit(state, ev);
}

// ---------------------------------------------------------------------------
// Service slots

Result<Text> readClipboard(void* context, std::span<char> buffer) noexcept {
  // The host treats a null buffer as "nothing to read into" rather than as a
  // size query, so an empty span still hands it a real address.
  uint8_t none = 0;
  uint8_t* out = buffer.data() != nullptr ? reinterpret_cast<uint8_t*>(buffer.data()) : &none;
  const uint64_t n = vorlin_appkit_clipboard_read(recordOf(context)->host, out, buffer.size());
  // A length above the buffer's size means the text did not fit: 5000 for a buffer of 4096 is an
  // error, not a text cut at 4096.
  if (n > buffer.size()) return fail(ErrorName::NoSpaceLeft);
  // An empty span passes the check above only with a length of 0, and the literal then stands in
  // for its null pointer.
  return Text(buffer.data() != nullptr ? buffer.data() : "", static_cast<size_t>(n));
}

Status writeClipboard(void* context, Text text) noexcept {
  // A refused write leaves the old clipboard in place; reporting success
  // would have the app paste that stale text as if it were its own.
  if (vorlin_appkit_clipboard_write(recordOf(context)->host, text.data(), text.size()) == 0) {
    return fail(ErrorName::UnsupportedService);
  }
  return {};
}

// The same protocol as readClipboard, for one MIME type. A non-empty result is a view of the
// caller's buffer and lives as long as that does; an answer of 0 gives an empty span, not an
// error.
Result<std::span<const uint8_t>> readClipboardData(void* context, Text mimeType, std::span<uint8_t> buffer) noexcept {
  uint8_t none = 0;
  uint8_t* out = buffer.data() != nullptr ? buffer.data() : &none;
  const uint64_t n =
      vorlin_appkit_clipboard_read_data(recordOf(context)->host, mimeType.data(), mimeType.size(), out, buffer.size());
  if (n > buffer.size()) return fail(ErrorName::NoSpaceLeft);
  return std::span<const uint8_t>(out, static_cast<size_t>(n));
}

Status writeClipboardData(void* context, const ClipboardData& data) noexcept {
  const uint32_t ok = vorlin_appkit_clipboard_write_data(recordOf(context)->host, data.mimeType.data(),
                                                         data.mimeType.size(), data.bytes.data(), data.bytes.size());
  if (ok == 0) return fail(ErrorName::UnsupportedService);
  return {};
}

// ---------------------------------------------------------------------------
// Panels, notifications, URLs, the file viewer and recent documents

size_t joinExtensions(std::span<const types::FileFilter> filters, char (&buffer)[kExtensionListBytes]) noexcept {
  // Merges the extensions of all filters into one list, so "png" and "jpg" from two filters become
  // "png;jpg" with length 7. The result has no closing NUL; the returned length is the only end
  // mark.
  size_t n = 0;
  // Stays true until an extension has been written, across filters, so that the list does not
  // start with a separator.
  bool first = true;
  for (const types::FileFilter& filter : filters) {
    for (const Text extension : filter.extensions) {
      const size_t separator = first ? 0 : 1;
      // Compares by subtraction so that no sum can overflow; the second test relies on the first
      // having shown that the extension fits. With 5 bytes left, a separator and "jpeg" just fit;
      // with 4 left they do not.
      if (extension.size() > kExtensionListBytes - n || separator > kExtensionListBytes - n - extension.size()) {
        // The list ends before the first extension that does not fit whole. A half-written one
        // would name a different file type.
        return n;
      }
      if (separator != 0) buffer[n++] = ';';
      if (!extension.empty()) std::memcpy(buffer + n, extension.data(), extension.size());
      n += extension.size();
      first = false;
    }
  }
  return n;
}

namespace {

// Passes the text's own pointer on, so the text has to stay alive until the host call returns.
VorlinAppKitText hostText(Text t) noexcept { return {t.data(), t.size()}; }

}  // namespace

// The chosen paths come back packed in the caller's buffer, with the count beside them. A list
// that does not fit is an error as a whole, so the caller never sees a cut path.
Result<types::OpenDialogResult> showOpenDialog(void* context, const types::OpenDialogOptions& options,
                                               std::span<char> buffer) noexcept {
  char extensions[kExtensionListBytes];
  const size_t extensionsLen = joinExtensions(options.filters, extensions);
  VorlinAppKitOpenDialogOptions o{};
  o.title = hostText(options.title);
  o.defaultPath = hostText(options.directory);
  // Points to the array on this stack frame, which is enough because o is used for this one call
  // only.
  o.extensions = {extensions, extensionsLen};
  o.allowDirectories = options.chooseDirectories ? 1 : 0;
  o.allowMultiple = options.allowMultiple ? 1 : 0;
  // The host gives a null buffer no room: an empty span still passes an address.
  uint8_t none = 0;
  uint8_t* out = buffer.data() != nullptr ? reinterpret_cast<uint8_t*>(buffer.data()) : &none;
  const VorlinAppKitOpenDialogResult r =
      vorlin_appkit_show_open_dialog(recordOf(context)->host, &o, out, buffer.size());
  if (r.byteLength > buffer.size()) return fail(ErrorName::NoSpaceLeft);
  // The null case stands for an empty span, for which the check above has left a byte length of 0.
  return types::OpenDialogResult{r.pathCount, Text(buffer.data() != nullptr ? buffer.data() : "", r.byteLength)};
}

Result<Text> showSaveDialog(void* context, const types::SaveDialogOptions& options, std::span<char> buffer) noexcept {
  char extensions[kExtensionListBytes];
  const size_t extensionsLen = joinExtensions(options.filters, extensions);
  VorlinAppKitSaveDialogOptions o{};
  o.title = hostText(options.title);
  o.defaultPath = hostText(options.directory);
  o.defaultName = hostText(options.defaultName);
  o.extensions = {extensions, extensionsLen};
  uint8_t none = 0;
  uint8_t* out = buffer.data() != nullptr ? reinterpret_cast<uint8_t*>(buffer.data()) : &none;
  const uint64_t n = vorlin_appkit_show_save_dialog(recordOf(context)->host, &o, out, buffer.size());
  if (n > buffer.size()) return fail(ErrorName::NoSpaceLeft);
  // Has to come before the line below: past this point the length is above 0, so the buffer had
  // room and its pointer is not null.
  if (n == 0) return Text{};  // cancelled
  return Text(buffer.data(), static_cast<size_t>(n));
}

// The three button texts are passed on whether or not they are empty; the result is the index of
// the one chosen, 0 to 2.
Result<uint32_t> showMessageDialog(void* context, const types::MessageDialogOptions& options) noexcept {
  VorlinAppKitMessageDialogOptions o{};
  o.style = options.style;
  o.title = hostText(options.title);
  o.message = hostText(options.message);
  o.informativeText = hostText(options.detail);
  o.firstButton = hostText(options.buttons[0]);
  o.secondButton = hostText(options.buttons[1]);
  o.thirdButton = hostText(options.buttons[2]);
  const int32_t answer = vorlin_appkit_show_message_dialog(recordOf(context)->host, &o);
  // An answer outside 0 to 2, such as -1, counts as the third button, so the cast cannot turn a
  // negative number into a huge index.
  return static_cast<uint32_t>(answer >= 0 && answer <= 2 ? answer : 2);
}

Status showNotification(void* context, const types::NotificationContent& c) noexcept {
  if (vorlin_appkit_show_notification(recordOf(context)->host, c.title.data(), c.title.size(), c.subtitle.data(),
                                      c.subtitle.size(), c.body.data(), c.body.size()) == 0) {
    return fail(ErrorName::UnsupportedService);
  }
  return {};
}

// The host gives a plain 0 for failure without a reason, so whatever went wrong becomes
// UnsupportedService. The notification, path and recent-document calls do the same.
Status openExternalUrl(void* context, Text url) noexcept {
  if (vorlin_appkit_open_external_url(recordOf(context)->host, url.data(), url.size()) == 0) {
    return fail(ErrorName::UnsupportedService);
  }
  return {};
}

Status revealPath(void* context, Text path) noexcept {
  if (vorlin_appkit_reveal_path(recordOf(context)->host, path.data(), path.size()) == 0) {
    return fail(ErrorName::UnsupportedService);
  }
  return {};
}

Status addRecentDocument(void* context, Text path) noexcept {
  if (vorlin_appkit_add_recent_document(recordOf(context)->host, path.data(), path.size()) == 0) {
    return fail(ErrorName::UnsupportedService);
  }
  return {};
}

Status clearRecentDocuments(void* context) noexcept {
  if (vorlin_appkit_clear_recent_documents(recordOf(context)->host) == 0) return fail(ErrorName::UnsupportedService);
  return {};
}

// Audio: the host plays one source at a time and reports it as audio
// events; these slots map its answers to the platform's errors.
Status audioLoad(void* context, Text path) noexcept {
  // Here 0 means success, the reverse of most calls to this host: 1 is a missing source, and other
  // numbers count as undecodable.
  const int32_t answer = vorlin_appkit_audio_load(recordOf(context)->host, path.data(), path.size());
  if (answer == 1) return fail(ErrorName::AudioSourceNotFound);
  if (answer != 0) return fail(ErrorName::AudioDecodeFailed);
  return {};
}

// True: streaming from the URL; false: playing the complete cache file.
Result<bool> audioLoadUrl(void* context, Text url, Text cachePath, uint64_t expectedBytes) noexcept {
  // Both 0 and 1 are successes and differ in where the sound comes from; other answers are errors.
  const int32_t answer = vorlin_appkit_audio_load_url(recordOf(context)->host, url.data(), url.size(), cachePath.data(),
                                                      cachePath.size(), expectedBytes);
  if (answer == 0) return true;
  if (answer == 1) return false;
  return fail(ErrorName::InvalidAudioOptions);
}

Status audioPlay(void* context) noexcept {
  if (vorlin_appkit_audio_play(recordOf(context)->host) == 0) return fail(ErrorName::InvalidAudioOptions);
  return {};
}

// The host gives no answer to pause, stop and volume, so these slots report success whatever its
// state is.
Status audioPause(void* context) noexcept {
  vorlin_appkit_audio_pause(recordOf(context)->host);
  return {};
}

Status audioStop(void* context) noexcept {
  vorlin_appkit_audio_stop(recordOf(context)->host);
  return {};
}

// A refusal, like that of audioPlay, becomes InvalidAudioOptions, as the host's 0 does not say
// why.
Status audioSeek(void* context, uint64_t positionMs) noexcept {
  if (vorlin_appkit_audio_seek(recordOf(context)->host, positionMs) == 0) return fail(ErrorName::InvalidAudioOptions);
  return {};
}

// The volume is passed on as given, with no range check on this side.
Status audioSetVolume(void* context, float volume) noexcept {
  vorlin_appkit_audio_set_volume(recordOf(context)->host, volume);
  return {};
}

// The credential store is the user's, not the host's: its calls take no
// host handle. Errors come back as the store named them.

ErrorName credentialError(uint32_t code) noexcept {
  // A code beyond the last known name becomes Unexpected, so the cast cannot produce an ErrorName
  // that has no text.
  return code <= kErrorNameLastCode ? static_cast<ErrorName>(code) : ErrorName::Unexpected;
}

Status setCredential(void* context, const Credential& credential) noexcept {
  (void)context;
  // The store answers with an error code, so 0 is success, unlike the 0 of the window and view
  // calls.
  const uint32_t code =
      vorlin_appkit_credential_set(credential.service.data(), credential.service.size(), credential.account.data(),
                                   credential.account.size(), credential.secret.data(), credential.secret.size());
  if (code != 0) return fail(credentialError(code));
  return {};
}

Result<std::span<const uint8_t>> getCredential(void* context, const CredentialKey& key,
                                               std::span<uint8_t> buffer) noexcept {
  (void)context;
  // The host refuses a null buffer: an empty span still passes an address.
  uint8_t none = 0;
  uint8_t* out = buffer.data() != nullptr ? buffer.data() : &none;
  // One signed number carries three outcomes: below 0 an error code, above the buffer's size a
  // secret that does not fit, and otherwise the length written.
  const int64_t n = vorlin_appkit_credential_get(key.service.data(), key.service.size(), key.account.data(),
                                                 key.account.size(), out, buffer.size());
  // The sign is only a marker: -5 stands for error code 5. This test must come first, because a
  // negative number cast to unsigned in the next one would pass for a huge length.
  if (n < 0) return fail(credentialError(static_cast<uint32_t>(-n)));
  if (static_cast<uint64_t>(n) > buffer.size()) return fail(ErrorName::NoSpaceLeft);
  return std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n));
}

Status deleteCredential(void* context, const CredentialKey& key) noexcept {
  (void)context;
  const uint32_t code =
      vorlin_appkit_credential_delete(key.service.data(), key.service.size(), key.account.data(), key.account.size());
  if (code != 0) return fail(credentialError(code));
  return {};
}

// ---------------------------------------------------------------------------
// Windows

Result<WindowInfo> createWindow(void* context, const PlatformWindowOptions& o) noexcept {
  MacPlatform* self = recordOf(context);
  // An untitled window takes the application's name, not the main window's title.
  const Text title = o.title.empty() ? self->applicationName.view() : o.title;
  // Refused before the host sees it, so that every frame report of the
  // window can carry the title it was given.
  if (title.size() > kNameCapacity) return fail(ErrorName::NameTooLong);
  // Kept before the host creates the window, which reports its frame while
  // it does; a refused window leaves the list as it was.
  WindowTitle previous;
  // Copied by value, because rememberTitle is about to overwrite the very slot that known points
  // to. Its result is ignored: with no free slot the window is still created, and windowById falls
  // back to the general title.
  if (const WindowTitle* known = self->findTitle(o.windowId)) previous = *known;
  (void)self->rememberTitle(o.windowId, title);
  const uint32_t showPolicy = o.deferShowUntilFirstPresent ? 1u : 0u;
  // Independent bits, so one window can combine them.
  uint32_t flags = 0;
  if (o.transparent) flags |= VorlinAppKitWindowFlagTransparent;
  if (o.alwaysOnTop) flags |= VorlinAppKitWindowFlagAlwaysOnTop;
  if (o.clickThrough) flags |= VorlinAppKitWindowFlagClickThrough;
  // A window that must not take the focus when it appears shows passively.
  if (!o.activateOnShow) flags |= VorlinAppKitWindowFlagPassiveShow;
  if (vorlin_appkit_create_window(self->host, o.windowId, title.data(), title.size(), o.label.data(), o.label.size(),
                                  o.frame.x, o.frame.y, o.frame.width, o.frame.height, o.restoreFrame ? 1u : 0u,
                                  o.resizable ? 1u : 0u, o.titlebarStyle, showPolicy, flags) == 0) {
    // Undoes the change made before the call. This matters when the id was already in use: the
    // older window keeps its title instead of losing it to the refused one.
    if (previous.used) {
      (void)self->rememberTitle(o.windowId, previous.title.view());
    } else {
      self->forgetTitle(o.windowId);
    }
    return fail(ErrorName::CreateFailed);
  }
  // A component that is not a positive finite number goes as 0, which keeps
  // the host's current minimum on that axis.
  const auto usable = [](float v) { return std::isfinite(v) && v > 0 ? static_cast<double>(v) : 0.0; };
  // A minimum of 300 by NaN is sent as 300 and 0, so just the width is limited. With both at 0
  // there is nothing to set and the call is left out.
  const double minWidth = usable(o.minWidth), minHeight = usable(o.minHeight);
  if (minWidth > 0 || minHeight > 0) {
    (void)vorlin_appkit_set_window_content_min_size(self->host, o.windowId, minWidth, minHeight);
  }
  // The window exists by now, so a refused minimum size or close policy is not made an error of
  // the creation.
  if (o.hideOnClose) (void)vorlin_appkit_set_window_close_policy(self->host, o.windowId, 1);
  // Describes the window as requested and is not read back from the host. The scale of 1 is
  // provisional; window_frame_changed events bring the measured frame and scale.
  WindowInfo info{};
  info.windowId = o.windowId;
  info.label = o.label;
  info.title = title;
  info.frame = o.frame;
  info.scale = 1.0f;
  info.open = true;
  // A window whose showing is put off until its first present cannot have the focus yet, even if
  // it will take it once shown.
  info.focused = o.activateOnShow && !o.deferShowUntilFirstPresent;
  return info;
}

Status focusWindow(void* context, uint64_t windowId) noexcept {
  if (vorlin_appkit_focus_window(recordOf(context)->host, windowId) == 0) return fail(ErrorName::FocusFailed);
  return {};
}

// The remembered title is not dropped here but when the host reports the window as no longer open,
// since that last report still carries it.
Status closeWindow(void* context, uint64_t windowId) noexcept {
  if (vorlin_appkit_close_window(recordOf(context)->host, windowId) == 0) return fail(ErrorName::CloseFailed);
  return {};
}

Status minimizeWindow(void* context, uint64_t windowId) noexcept {
  if (vorlin_appkit_minimize_window(recordOf(context)->host, windowId) == 0) return fail(ErrorName::WindowNotFound);
  return {};
}

Status showWindow(void* context, uint64_t windowId) noexcept {
  if (vorlin_appkit_show_window(recordOf(context)->host, windowId) == 0) return fail(ErrorName::WindowNotFound);
  return {};
}

// Requests the end and returns; the loop in run() ends on its own afterwards. A failing handler
// goes through a different host call, in RunState::emit.
Status quitApp(void* context) noexcept {
  vorlin_appkit_request_stop(recordOf(context)->host);
  return {};
}

Status startWindowDrag(void* context, uint64_t windowId) noexcept {
  if (vorlin_appkit_start_window_drag(recordOf(context)->host, windowId) == 0) {
    return fail(ErrorName::WindowNotFound);
  }
  return {};
}

Result<WindowChrome> windowChrome(void* context, uint64_t windowId) noexcept {
  // The first four are filled in the host's order and the last four are the rectangle of the
  // window's buttons.
  double top = 0, left = 0, bottom = 0, right = 0, bx = 0, by = 0, bw = 0, bh = 0;
  WindowChrome chrome{};
  // An unknown window has no chrome to keep clear: zeros, not an error.
  if (vorlin_appkit_window_chrome_insets(recordOf(context)->host, windowId, &top, &left, &bottom, &right, &bx, &by, &bw,
                                         &bh) == 0) {
    return chrome;
  }
  // The host answers top, left, bottom, right; the runtime reads them
  // clockwise from the top.
  chrome.top = narrow(top);
  chrome.right = narrow(right);
  chrome.bottom = narrow(bottom);
  chrome.left = narrow(left);
  chrome.buttonsX = narrow(bx);
  chrome.buttonsY = narrow(by);
  chrome.buttonsWidth = narrow(bw);
  chrome.buttonsHeight = narrow(bh);
  return chrome;
}

// ---------------------------------------------------------------------------
// Native views

int32_t hostViewKind(ViewKind kind) noexcept {
  // The switch has no default, so a compiler that checks enum switches can point out a kind that
  // was added without a host number.
  switch (kind) {
    case ViewKind::toolbar:
      return VorlinAppKitViewKindToolbar;
    case ViewKind::titlebar_accessory:
      return VorlinAppKitViewKindTitlebarAccessory;
    case ViewKind::sidebar:
      return VorlinAppKitViewKindSidebar;
    case ViewKind::statusbar:
      return VorlinAppKitViewKindStatusbar;
    case ViewKind::split:
      return VorlinAppKitViewKindSplit;
    case ViewKind::stack:
      return VorlinAppKitViewKindStack;
    case ViewKind::button:
      return VorlinAppKitViewKindButton;
    case ViewKind::icon_button:
      return VorlinAppKitViewKindIconButton;
    case ViewKind::list_item:
      return VorlinAppKitViewKindListItem;
    case ViewKind::checkbox:
      return VorlinAppKitViewKindCheckbox;
    case ViewKind::toggle:
      return VorlinAppKitViewKindToggle;
    case ViewKind::segmented_control:
      return VorlinAppKitViewKindSegmentedControl;
    case ViewKind::text_field:
      return VorlinAppKitViewKindTextField;
    case ViewKind::search_field:
      return VorlinAppKitViewKindSearchField;
    case ViewKind::label:
      return VorlinAppKitViewKindLabel;
    case ViewKind::spacer:
      return VorlinAppKitViewKindSpacer;
    case ViewKind::gpu_surface:
      return VorlinAppKitViewKindGpuSurface;
    case ViewKind::progress_indicator:
      return VorlinAppKitViewKindProgressIndicator;
    // Falls through to 0: createView sends web views to createWebView before this function is
    // asked.
    case ViewKind::webview:
      break;
  }
  return 0;
}

Status createView(void* context, const PlatformViewOptions& o) noexcept {
  // A web view is no native view: the host makes it with its own function.
  if (o.kind == ViewKind::webview) {
    // The options are filled by position, so this list must follow the member order of
    // PlatformWebViewOptions.
    return createWebView(
        context, PlatformWebViewOptions{o.windowId, o.label, o.url, o.frame, o.layer, o.transparent, o.bridgeEnabled});
  }
  if (vorlin_appkit_create_view(recordOf(context)->host, o.windowId, o.label.data(), o.label.size(),
                                hostViewKind(o.kind), o.parentLabel.data(), o.parentLabel.size(), o.frame.x, o.frame.y,
                                o.frame.width, o.frame.height, o.layer, o.visible ? 1u : 0u, o.enabled ? 1u : 0u,
                                o.role.data(), o.role.size(), o.accessibilityLabel.data(), o.accessibilityLabel.size(),
                                o.text.data(), o.text.size(), o.command.data(), o.command.size()) == 0) {
    return fail(ErrorName::CreateFailed);
  }
  return {};
}

Status updateView(void* context, uint64_t windowId, Text label, const PlatformViewUpdate& u) noexcept {
  // A URL is a navigation, which only web views take.
  if (u.ninthWord != 0) return fail(ErrorName::InvalidViewOptions);
  // For the texts the pointer decides, not the length: null leaves the property alone, while a
  // non-null pointer with length 0 sends flag 1 and so sets an empty text.
  const auto has = [](const char* p) { return p != nullptr ? 1u : 0u; };
  // Each property goes as a flag and a value. Values whose flag is 0 are sent as zeros, so
  // leftovers in the update do not reach the host.
  const types::Rect frame = u.hasFrame ? u.frame : types::Rect{};
  const uint32_t ok = vorlin_appkit_update_view(
      recordOf(context)->host, windowId, label.data(), label.size(), u.hasFrame ? 1u : 0u, frame.x, frame.y,
      frame.width, frame.height, u.hasLayer ? 1u : 0u, u.hasLayer ? u.layer : 0, u.hasVisible ? 1u : 0u,
      u.hasVisible && u.visible ? 1u : 0u, u.hasEnabled ? 1u : 0u, u.hasEnabled && u.enabled ? 1u : 0u, has(u.role),
      u.role, u.role != nullptr ? u.roleLen : 0, has(u.accessibilityLabel), u.accessibilityLabel,
      u.accessibilityLabel != nullptr ? u.accessibilityLabelLen : 0, has(u.text), u.text,
      u.text != nullptr ? u.textLen : 0, has(u.command), u.command, u.command != nullptr ? u.commandLen : 0);
  if (ok == 0) return fail(ErrorName::ViewNotFound);
  return {};
}

Status setViewFrame(void* context, uint64_t windowId, Text label, types::Rect frame) noexcept {
  if (vorlin_appkit_set_view_frame(recordOf(context)->host, windowId, label.data(), label.size(), frame.x, frame.y,
                                   frame.width, frame.height) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

Status setViewVisible(void* context, uint64_t windowId, Text label, bool visible) noexcept {
  if (vorlin_appkit_set_view_visible(recordOf(context)->host, windowId, label.data(), label.size(),
                                     visible ? 1u : 0u) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

Status setViewCursor(void* context, uint64_t windowId, Text label, uint8_t cursor) noexcept {
  // The runtime's cursor kinds carry the host's numbers.
  if (vorlin_appkit_set_view_cursor(recordOf(context)->host, windowId, label.data(), label.size(),
                                    static_cast<int32_t>(cursor)) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

// A missing view and one that cannot take the focus give the same error, as the host's 0 does not
// tell them apart.
Status focusView(void* context, uint64_t windowId, Text label) noexcept {
  if (vorlin_appkit_focus_view(recordOf(context)->host, windowId, label.data(), label.size()) == 0) {
    return fail(ErrorName::UnsupportedViewFocus);
  }
  return {};
}

Status closeView(void* context, uint64_t windowId, Text label) noexcept {
  if (vorlin_appkit_close_view(recordOf(context)->host, windowId, label.data(), label.size()) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

// Follows the flag by which supportsFeature answers for view_surface_adoption, so a caller that
// skips the question is still refused.
Status adoptViewSurface(void* context, uint64_t windowId, Text label, void* surface) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  if (vorlin_appkit_adopt_view_surface(self->host, windowId, label.data(), label.size(), surface) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

Status releaseViewSurface(void* context, uint64_t windowId, Text label) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  if (vorlin_appkit_release_view_surface(self->host, windowId, label.data(), label.size()) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Web views and the page bridge

int32_t hostSourceKind(types::WindowSourceKind kind) noexcept {
  switch (kind) {
    case types::WindowSourceKind::html:
      return VorlinAppKitSourceKindHtml;
    case types::WindowSourceKind::url:
      return VorlinAppKitSourceKindUrl;
    case types::WindowSourceKind::assets:
      return VorlinAppKitSourceKindAssets;
  }
  // A value past the runtime's three modes is loaded as inline HTML.
  return VorlinAppKitSourceKindHtml;
}

// The form without a window id means the main window.
Status loadWebView(void* context, const WindowSource& source) noexcept {
  return loadWindowWebView(context, kMainWindowId, source);
}

Status loadWindowWebView(void* context, uint64_t windowId, const WindowSource& source) noexcept {
  // Options without asset settings send three empty texts and no fallback,
  // whatever the members hold.
  const bool assets = source.assetOptions;
  const Text root = assets ? source.assetRoot : Text{};
  const Text entry = assets ? source.entry : Text{};
  const Text origin = assets ? source.origin : Text{};
  // The host gives no answer to a load, so the Status below says that the request was sent, not
  // that the page was loaded.
  vorlin_appkit_load_window_webview(recordOf(context)->host, windowId, source.text.data(), source.text.size(),
                                    hostSourceKind(source.kind), root.data(), root.size(), entry.data(), entry.size(),
                                    origin.data(), origin.size(), assets && source.spaFallback ? 1u : 0u);
  return {};
}

// Answers a page's bridge message without naming a window. The two variants below address the
// window, or one web view in it, with the id and label that the bridge_message event carried. None
// of the three learns whether the page got the answer.
Status completeBridge(void* context, Text response) noexcept {
  vorlin_appkit_bridge_respond(recordOf(context)->host, response.data(), response.size());
  return {};
}

Status completeWindowBridge(void* context, uint64_t windowId, Text response) noexcept {
  vorlin_appkit_bridge_respond_window(recordOf(context)->host, windowId, response.data(), response.size());
  return {};
}

Status completeWebViewBridge(void* context, uint64_t windowId, Text label, Text response) noexcept {
  vorlin_appkit_bridge_respond_webview(recordOf(context)->host, windowId, label.data(), label.size(), response.data(),
                                       response.size());
  return {};
}

// Reached both through its own slot and from createView. The label together with the window id is
// what the calls below use to find the web view again.
Status createWebView(void* context, const PlatformWebViewOptions& o) noexcept {
  if (vorlin_appkit_create_webview(recordOf(context)->host, o.windowId, o.label.data(), o.label.size(), o.url.data(),
                                   o.url.size(), o.frame.x, o.frame.y, o.frame.width, o.frame.height, o.layer,
                                   o.transparent ? 1u : 0u, o.bridgeEnabled ? 1u : 0u) == 0) {
    return fail(ErrorName::CreateFailed);
  }
  return {};
}

Status setWebViewFrame(void* context, uint64_t windowId, Text label, types::Rect frame) noexcept {
  if (vorlin_appkit_set_webview_frame(recordOf(context)->host, windowId, label.data(), label.size(), frame.x, frame.y,
                                      frame.width, frame.height) == 0) {
    return fail(ErrorName::WebViewNotFound);
  }
  return {};
}

Status navigateWebView(void* context, uint64_t windowId, Text label, Text url) noexcept {
  if (vorlin_appkit_navigate_webview(recordOf(context)->host, windowId, label.data(), label.size(), url.data(),
                                     url.size()) == 0) {
    return fail(ErrorName::WebViewNotFound);
  }
  return {};
}

// The factor is passed on as given; a 0 from the host is taken to mean that the web view does not
// exist.
Status setWebViewZoom(void* context, uint64_t windowId, Text label, double zoom) noexcept {
  if (vorlin_appkit_set_webview_zoom(recordOf(context)->host, windowId, label.data(), label.size(), zoom) == 0) {
    return fail(ErrorName::WebViewNotFound);
  }
  return {};
}

Status setWebViewLayer(void* context, uint64_t windowId, Text label, int32_t layer) noexcept {
  if (vorlin_appkit_set_webview_layer(recordOf(context)->host, windowId, label.data(), label.size(), layer) == 0) {
    return fail(ErrorName::WebViewNotFound);
  }
  return {};
}

Status closeWebView(void* context, uint64_t windowId, Text label) noexcept {
  if (vorlin_appkit_close_webview(recordOf(context)->host, windowId, label.data(), label.size()) == 0) {
    return fail(ErrorName::WebViewNotFound);
  }
  return {};
}

namespace {

// Joins `entries` with "\n" into `buffer`; NoSpaceLeft as soon as the next
// entry or separator would not fit.
Result<size_t> joinPolicyList(std::span<const Text> entries, char (&buffer)[kPolicyListBytes]) noexcept {
  ByteWriter w(buffer, sizeof buffer);
  // The separator is written before each entry but the first, so "a" and "b" give "a\nb" with 3
  // bytes and no newline at the end.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0 && !w.write(std::string_view("\n"))) return fail(ErrorName::NoSpaceLeft);
    if (!w.write(entries[i])) return fail(ErrorName::NoSpaceLeft);
  }
  return w.size();
}

}  // namespace

Status configureSecurityPolicy(void* context, const PlatformSecurityPolicy& policy) noexcept {
  char origins[kPolicyListBytes];
  char external[kPolicyListBytes];
  // Both lists are joined before the host is called. If either is too long the function returns
  // here and the policy in force stays as it was; a shortened list is not sent.
  const size_t originsLen = VORLIN_TRY(joinPolicyList(policy.navigationOrigins, origins));
  const size_t externalLen = VORLIN_TRY(joinPolicyList(policy.externalUrls, external));
  // A list of length 0 goes as a null pointer. One that holds a single empty entry also has length
  // 0 and is sent the same way as no list.
  vorlin_appkit_set_security_policy(recordOf(context)->host, originsLen > 0 ? origins : nullptr, originsLen,
                                    externalLen > 0 ? external : nullptr, externalLen, policy.externalLinkAction);
  return {};
}

// Flattens the menus into parallel arrays, one row per item across all menus. Menus with two items
// and one item give the menu indices 0, 0, 1, by which the host puts the rows back under their
// titles. A declaration that is invalid or too large is refused whole, before the host hears of
// it.
Status configureMenus(void* context, std::span<const MenuDeclaration> menus) noexcept {
  VORLIN_TRY(types::validateMenus(menus));
  const char* titlePtrs[kMaxMenus];
  uint64_t titleLens[kMaxMenus];
  uint32_t menuIndices[kMaxMenuItems];
  const char* labelPtrs[kMaxMenuItems];
  uint64_t labelLens[kMaxMenuItems];
  const char* commandPtrs[kMaxMenuItems];
  uint64_t commandLens[kMaxMenuItems];
  const char* keyPtrs[kMaxMenuItems];
  uint64_t keyLens[kMaxMenuItems];
  uint32_t modifiers[kMaxMenuItems];
  uint32_t separators[kMaxMenuItems];
  uint32_t enabled[kMaxMenuItems];
  uint32_t checked[kMaxMenuItems];
  // Must stay ahead of the loop, which writes one title per menu into arrays of this size.
  if (menus.size() > kMaxMenus) return fail(ErrorName::InvalidMenuOptions);
  size_t itemCount = 0;
  for (size_t m = 0; m < menus.size(); ++m) {
    titlePtrs[m] = menus[m].title.data();
    titleLens[m] = menus[m].title.size();
    for (const types::MenuItem& item : menus[m].items) {
      // Tested before the row is taken, so a full table refuses the next item instead of writing
      // past the arrays.
      if (itemCount == kMaxMenuItems) return fail(ErrorName::InvalidMenuOptions);
      const size_t i = itemCount++;
      menuIndices[i] = static_cast<uint32_t>(m);
      labelPtrs[i] = item.label.data();
      labelLens[i] = item.label.size();
      commandPtrs[i] = item.command.data();
      commandLens[i] = item.command.size();
      keyPtrs[i] = item.key.data();
      keyLens[i] = item.key.size();
      modifiers[i] = item.modifiers.mask();
      separators[i] = item.separator ? 1 : 0;
      enabled[i] = item.enabled ? 1 : 0;
      checked[i] = item.checked ? 1 : 0;
    }
  }
  // The arrays are not initialised beyond the rows filled, so the two counts passed here are what
  // limits the host's reading. The text pointers are those of the declarations, not copies.
  vorlin_appkit_set_menus(recordOf(context)->host, titlePtrs, titleLens, menus.size(), menuIndices, labelPtrs,
                          labelLens, commandPtrs, commandLens, keyPtrs, keyLens, modifiers, separators, enabled,
                          checked, itemCount);
  return {};
}

Status configureShortcuts(void* context, std::span<const ShortcutDeclaration> shortcuts) noexcept {
  // The count is checked first because the arrays below have room for kMaxShortcuts rows.
  if (shortcuts.size() > kMaxShortcuts) return fail(ErrorName::InvalidShortcut);
  // One bad shortcut refuses the whole list before the host call, so the set in force is not half
  // replaced.
  for (const ShortcutDeclaration& s : shortcuts) VORLIN_TRY(types::validateShortcut(s));
  const char* idPtrs[kMaxShortcuts];
  uint64_t idLens[kMaxShortcuts];
  const char* keyPtrs[kMaxShortcuts];
  uint64_t keyLens[kMaxShortcuts];
  uint32_t modifiers[kMaxShortcuts];
  for (size_t i = 0; i < shortcuts.size(); ++i) {
    idPtrs[i] = shortcuts[i].id.data();
    idLens[i] = shortcuts[i].id.size();
    keyPtrs[i] = shortcuts[i].key.data();
    keyLens[i] = shortcuts[i].key.size();
    modifiers[i] = shortcuts[i].modifiers.mask();
  }
  vorlin_appkit_set_shortcuts(recordOf(context)->host, idPtrs, idLens, keyPtrs, keyLens, modifiers, shortcuts.size());
  return {};
}

// The detail is passed on as text, with no check here that it is JSON, and the host reports
// nothing back.
Status emitWindowEvent(void* context, uint64_t windowId, Text name, Text detailJson) noexcept {
  vorlin_appkit_emit_window_event(recordOf(context)->host, windowId, name.data(), name.size(), detailJson.data(),
                                  detailJson.size());
  return {};
}

Status requestGpuSurfaceFrame(void* context, uint64_t windowId, Text label) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  if (vorlin_appkit_request_gpu_surface_frame(self->host, windowId, label.data(), label.size()) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

// Unlike the other surface calls, this one succeeds when native features are off: it is a hint,
// and a caller loses nothing when it goes unheard.
Status noteGpuSurfaceInput(void* context, uint64_t windowId, Text label) noexcept {
  MacPlatform* self = recordOf(context);
  // A note for a surface that is gone has nothing to speed up.
  if (!self->nativeFeaturesOff)
    (void)vorlin_appkit_note_gpu_surface_input(self->host, windowId, label.data(), label.size());
  return {};
}

Status presentGpuSurfacePixels(void* context, const types::GpuSurfacePixels& px) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  // The buffer must hold exactly width × height × 4 bytes: 100 by 50 needs 20,000, and neither
  // more nor less is accepted. Each product is checked for overflow, because sides of 2^32 each
  // would wrap to 0 and match an empty buffer. The order counts too, as bytes is computed from a
  // valid pixels.
  uint64_t pixels = 0, bytes = 0;
  if (px.width == 0 || px.height == 0 || __builtin_mul_overflow(px.width, px.height, &pixels) ||
      __builtin_mul_overflow(pixels, uint64_t{4}, &bytes) || bytes != px.rgba.size()) {
    return fail(ErrorName::InvalidGpuSurfacePixels);
  }
  // Without a dirty area the rectangle is zero and the flag sent below is 0, so the zeros are not
  // an empty dirty area.
  types::Rect dirty = px.hasDirty ? px.dirty : types::Rect{};
  // Turns a rectangle with negative sides round: x 50 with width -20 becomes x 30 with width 20.
  // The origin has to move first, while the width is still negative.
  if (dirty.width < 0) {
    dirty.x += dirty.width;
    dirty.width = -dirty.width;
  }
  if (dirty.height < 0) {
    dirty.y += dirty.height;
    dirty.height = -dirty.height;
  }
  if (vorlin_appkit_present_gpu_surface_pixels(self->host, px.windowId, px.label.data(), px.label.size(), px.width,
                                               px.height, px.scale, px.hasDirty ? 1u : 0u, dirty.x, dirty.y,
                                               dirty.width, dirty.height, px.rgba.data(), px.rgba.size()) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

// Translates the answer shared by both packet calls. Only 1 is success; numbers other than 1, 0
// and -1 count as a packet the host could not use.
Status packetAnswerStatus(int32_t answer) noexcept {
  switch (answer) {
    case 1:
      return {};
    case 0:
      return fail(ErrorName::UnsupportedService);
    case -1:
      return fail(ErrorName::ViewNotFound);
    default:
      return fail(ErrorName::InvalidGpuSurfacePacket);
  }
}

namespace {

using PacketPresentFn = int32_t (*)(void*, uint64_t, const char*, uint64_t, double, double, double, uint8_t, uint8_t,
                                    uint8_t, uint8_t, uint32_t, uint64_t, uint64_t, uint32_t, const uint8_t*,
                                    uint64_t) noexcept;

// The common path of the two packet slots, which differ only in the host function they pass as
// send. Both functions must keep this one signature.
Status presentPacket(void* context, const types::GpuSurfacePacketPresent& p, PacketPresentFn send) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  // Checked here so that a packet without a label, with an overlong one or without bytes is
  // reported as invalid and not as a missing view.
  if (p.label.empty() || p.label.size() > kMaxSurfaceLabelBytes || p.packet.empty()) {
    return fail(ErrorName::InvalidGpuSurfacePacket);
  }
  return packetAnswerStatus(send(self->host, p.windowId, p.label.data(), p.label.size(), p.surfaceWidth,
                                 p.surfaceHeight, p.scale, p.clear[0], p.clear[1], p.clear[2], p.clear[3],
                                 p.requiresRender ? 1u : 0u, p.commandCount, p.unsupportedCommandCount,
                                 p.representable ? 1u : 0u, p.packet.data(), p.packet.size()));
}

}  // namespace

Status presentGpuSurfacePacket(void* context, const types::GpuSurfacePacketPresent& present) noexcept {
  return presentPacket(context, present, &vorlin_appkit_present_gpu_surface_packet);
}

Status presentGpuSurfacePacketBinary(void* context, const types::GpuSurfacePacketPresent& present) noexcept {
  return presentPacket(context, present, &vorlin_appkit_present_gpu_surface_packet_binary);
}

Status uploadGpuSurfaceImage(void* context, const types::GpuSurfaceImage& image) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  if (vorlin_appkit_upload_gpu_surface_image(self->host, image.imageId, image.width, image.height, image.rgba.data(),
                                             image.rgba.size()) == 0) {
    return fail(ErrorName::InvalidGpuSurfaceImage);
  }
  return {};
}

// Removal reports a refusal with the same error as the upload, and it too is refused while native
// features are off.
Status removeGpuSurfaceImage(void* context, uint64_t imageId) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  if (vorlin_appkit_remove_gpu_surface_image(self->host, imageId) == 0) return fail(ErrorName::InvalidGpuSurfaceImage);
  return {};
}

// The tray has to exist before its menu can be filled, so the items go in a second call. Without
// items that call is left out; the creation itself gets no answer from the host.
Status createTray(void* context, const types::TrayOptions& o) noexcept {
  MacPlatform* self = recordOf(context);
  vorlin_appkit_create_tray(self->host, o.iconPath.data(), o.iconPath.size(), o.title.data(), o.title.size(),
                            o.tooltip.data(), o.tooltip.size());
  if (!o.items.empty()) return updateTrayMenu(context, o.items);
  return {};
}

Status updateTrayMenu(void* context, std::span<const types::TrayMenuItem> items) noexcept {
  // Items past the limit are dropped without an error, unlike menu items in configureMenus, where
  // too many refuse the whole declaration.
  const size_t count = items.size() < types::kTrayItemsToPlatform ? items.size() : types::kTrayItemsToPlatform;
  // One array per property, with row i describing item i. The id is what appkitTrayCallback
  // receives when the entry is chosen.
  uint32_t ids[types::kTrayItemsToPlatform];
  const char* labelPtrs[types::kTrayItemsToPlatform];
  uint64_t labelLens[types::kTrayItemsToPlatform];
  uint32_t separators[types::kTrayItemsToPlatform];
  uint32_t enabled[types::kTrayItemsToPlatform];
  for (size_t i = 0; i < count; ++i) {
    ids[i] = items[i].itemId;
    labelPtrs[i] = items[i].label.data();
    labelLens[i] = items[i].label.size();
    separators[i] = items[i].separator ? 1 : 0;
    enabled[i] = items[i].enabled ? 1 : 0;
  }
  vorlin_appkit_update_tray_menu(recordOf(context)->host, ids, labelPtrs, labelLens, separators, enabled, count);
  return {};
}

Status updateTrayTitle(void* context, Text title) noexcept {
  vorlin_appkit_update_tray_title(recordOf(context)->host, title.data(), title.size());
  return {};
}

Status removeTray(void* context) noexcept {
  vorlin_appkit_remove_tray(recordOf(context)->host);
  return {};
}

// The label is passed by pointer, so the request's texts must live until the host call has
// returned.
VorlinAppKitContextMenuItem hostContextMenuItem(const types::ContextMenuItem& item) noexcept {
  // A separator keeps its id and label as given; the host draws the line.
  return VorlinAppKitContextMenuItem{item.itemId, item.label.data(), item.label.size(), item.enabled ? 1u : 0u,
                                     item.separator ? 1u : 0u};
}

// The token and the item's id are not interpreted here; they return in the context_menu_action
// event and tie the choice to this request.
Status showContextMenu(void* context, const ContextMenuRequest& request) noexcept {
  // The first 32 items, filled on the stack; the rest are dropped, not
  // refused. An empty list still goes to the host, which refuses it.
  const size_t count = std::min(request.items.size(), kMaxContextMenuItems);
  VorlinAppKitContextMenuItem items[kMaxContextMenuItems];
  for (size_t i = 0; i < count; ++i) items[i] = hostContextMenuItem(request.items[i]);
  if (vorlin_appkit_show_context_menu(recordOf(context)->host, request.windowId, request.label.data(),
                                      request.label.size(), request.token, items, request.x, request.y, count) == 0) {
    return fail(ErrorName::WindowNotFound);
  }
  return {};
}

// Flattens one node for the host. An optional property becomes a flag and a value, and the value
// is 0 when the flag is, so that leftovers in an absent property do not show. Texts are passed by
// pointer and must outlive the host call.
VorlinAppKitWidgetAccessibilityNode hostAccessibilityNode(const types::WidgetAccessibilityNode& n) noexcept {
  VorlinAppKitWidgetAccessibilityNode h{};
  const auto text = [](Text t) { return VorlinAppKitText{t.data(), t.size()}; };
  h.widgetId = n.widgetId;
  h.role = n.role;
  h.label = text(n.label);
  h.value = text(n.valueText);
  h.placeholder = text(n.placeholder);
  // The host's flag is normalised to 0 or 1 first and then decides whether the range is copied;
  // the same pattern repeats for the optional properties below.
  h.hasSelection = n.hasSelection != 0 ? 1 : 0;
  h.selectionStart = h.hasSelection != 0 ? n.selectionStart : 0;
  h.selectionEnd = h.hasSelection != 0 ? n.selectionEnd : 0;
  h.hasComposition = n.hasComposition != 0 ? 1 : 0;
  h.compositionStart = h.hasComposition != 0 ? n.compositionStart : 0;
  h.compositionEnd = h.hasComposition != 0 ? n.compositionEnd : 0;
  h.hasNumericValue = n.value.present != 0 ? 1 : 0;
  h.numericValue = h.hasNumericValue != 0 ? static_cast<double>(n.value.value) : 0;
  h.hasRowIndex = n.rowIndex.present != 0 ? 1 : 0;
  h.rowIndex = h.hasRowIndex != 0 ? n.rowIndex.value : 0;
  h.hasColumnIndex = n.columnIndex.present != 0 ? 1 : 0;
  h.columnIndex = h.hasColumnIndex != 0 ? n.columnIndex.value : 0;
  h.hasRowCount = n.rowCount.present != 0 ? 1 : 0;
  h.rowCount = h.hasRowCount != 0 ? n.rowCount.value : 0;
  h.hasColumnCount = n.columnCount.present != 0 ? 1 : 0;
  h.columnCount = h.hasColumnCount != 0 ? n.columnCount.value : 0;
  h.hasPosition = n.positionInSet.present != 0 ? 1 : 0;
  h.position = h.hasPosition != 0 ? n.positionInSet.value : 0;
  h.hasSetSize = n.setSize.present != 0 ? 1 : 0;
  h.setSize = h.hasSetSize != 0 ? n.setSize.value : 0;
  // A scroll area is a range: its offset between 0 and how far the content
  // reaches past the viewport.
  h.hasRangeValue = n.scrollOffset.present != 0 ? 1 : 0;
  h.rangeValue = h.hasRangeValue != 0 ? static_cast<double>(n.scrollOffset.value) : 0;
  // The limits need both sizes, while the current offset above depends only on itself. A node can
  // therefore have a range value without limits.
  const bool metrics = n.scrollViewport.present != 0 && n.scrollContent.present != 0;
  h.hasRangeMinimum = metrics ? 1 : 0;
  h.rangeMinimum = 0;
  h.hasRangeMaximum = metrics ? 1 : 0;
  // Content 1000 high in a viewport of 400 reaches 600 past it, which is the maximum. Content of
  // 300 gives -100, which becomes 0, so the maximum does not fall below the minimum. Without
  // metrics the difference is computed but not used.
  const double reach = static_cast<double>(n.scrollContent.value) - static_cast<double>(n.scrollViewport.value);
  h.rangeMaximum = metrics && reach > 0 ? reach : 0;
  h.x = n.bounds.x;
  h.y = n.bounds.y;
  h.width = n.bounds.width;
  h.height = n.bounds.height;
  // Gathers the node's separate yes/no members into one word of bits, which is what the host
  // takes.
  uint32_t states = 0;
  if (n.enabled != 0) states |= VorlinAppKitAccessibilityStateEnabled;
  if (n.focused != 0) states |= VorlinAppKitAccessibilityStateFocused;
  if (n.selected != 0) states |= VorlinAppKitAccessibilityStateSelected;
  if (n.hovered != 0) states |= VorlinAppKitAccessibilityStateFourth;
  // Only a widget that can expand is either; expanded wins over a record
  // that claims both.
  if (n.expanded != 0) {
    states |= VorlinAppKitAccessibilityStateExpanded;
  } else if (n.collapsed != 0) {
    states |= VorlinAppKitAccessibilityStateCollapsed;
  }
  if (n.required != 0) states |= VorlinAppKitAccessibilityStateRequired;
  if (n.readOnly != 0) states |= VorlinAppKitAccessibilityStateReadOnly;
  if (n.invalid != 0) states |= VorlinAppKitAccessibilityStateInvalid;
  if (n.canUndo != 0) states |= VorlinAppKitAccessibilityStateCanUndo;
  if (n.canRedo != 0) states |= VorlinAppKitAccessibilityStateCanRedo;
  h.states = states;
  uint32_t actions = 0;
  // The bit number is the position in n.actions: entries 0 and 3 set give 1 + 8 = 9. The order of
  // that array is thus part of the agreement with the host, and it must not grow past 32 entries.
  for (uint32_t i = 0; i < std::size(n.actions); ++i) {
    if (n.actions[i] != 0) actions |= 1u << i;
  }
  h.actions = actions;
  return h;
}

Status updateWidgetAccessibility(void* context, const types::WidgetAccessibilityUpdate& update) noexcept {
  // Too many nodes refuse the update instead of cutting it, since a shortened tree would hide
  // widgets. A null pointer is accepted only with a count of 0.
  if (update.count > types::kMaxWidgetAccessibilityNodes || (update.nodes == nullptr && update.count != 0)) {
    return fail(ErrorName::InvalidViewOptions);
  }
  // Sized for the largest accepted update, which the check above guarantees is enough; only the
  // first update.count entries go to the host.
  VorlinAppKitWidgetAccessibilityNode nodes[types::kMaxWidgetAccessibilityNodes];
  for (size_t i = 0; i < update.count; ++i) nodes[i] = hostAccessibilityNode(update.nodes[i]);
  if (vorlin_appkit_update_widget_accessibility(recordOf(context)->host, update.windowId, update.label.data(),
                                                update.label.size(), nodes, update.count) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

// Filled by position, so the order here must match the members of the host's struct. The flag
// helper turns a non-zero byte of whatever value into 1.
VorlinAppKitScrollDriver hostScrollDriver(const types::GpuSurfaceScrollDriver& d) noexcept {
  const auto flag = [](uint8_t v) { return v != 0 ? 1u : 0u; };
  return VorlinAppKitScrollDriver{d.driverId,       d.parentDriverId, d.occluderMask,  d.frame.x,
                                  d.frame.y,        d.frame.width,    d.frame.height,  d.documentWidth,
                                  d.documentHeight, d.offsetX,        d.offsetY,       flag(d.xChanged),
                                  flag(d.yChanged), flag(d.elastic),  flag(d.grantsX), flag(d.grantsY)};
}

Status setGpuSurfaceScrollDrivers(void* context, uint64_t windowId, Text label,
                                  const types::GpuSurfaceScrollDriver* drivers, size_t driverCount,
                                  std::span<const types::Rect> occluders) noexcept {
  // The host mirrors at most 16 areas and 8 covering surfaces; the rest are
  // dropped, not refused.
  if (drivers == nullptr) driverCount = 0;
  const size_t count = std::min(driverCount, kMaxScrollDrivers);
  // Zeroed, so the rows beyond count hold no stray values; the same goes for the rectangles below.
  VorlinAppKitScrollDriver out[kMaxScrollDrivers]{};
  for (size_t i = 0; i < count; ++i) out[i] = hostScrollDriver(drivers[i]);
  constexpr size_t kMaxOccluders = kMaxScrollOccluders;
  const size_t covering = std::min(occluders.size(), kMaxOccluders);
  // Four numbers per covering rectangle, x, y, width and height, so the rectangle with index 2
  // takes places 8 to 11. The host is told the number of rectangles, not of values.
  double rects[kMaxOccluders * 4]{};
  for (size_t i = 0; i < covering; ++i) {
    rects[i * 4] = occluders[i].x;
    rects[i * 4 + 1] = occluders[i].y;
    rects[i * 4 + 2] = occluders[i].width;
    rects[i * 4 + 3] = occluders[i].height;
  }
  if (vorlin_appkit_set_gpu_surface_scroll_drivers(recordOf(context)->host, windowId, label.data(), label.size(), out,
                                                   count, rects, covering) == 0) {
    return fail(ErrorName::ViewNotFound);
  }
  return {};
}

// The interval is in nanoseconds. The id is chosen by the caller, comes back in the timer event
// and is what cancelTimer takes.
Status startTimer(void* context, uint64_t timerId, uint64_t intervalNs, bool repeats) noexcept {
  vorlin_appkit_start_timer(recordOf(context)->host, timerId, intervalNs, repeats ? 1 : 0);
  return {};
}

Status cancelTimer(void* context, uint64_t timerId) noexcept {
  vorlin_appkit_cancel_timer(recordOf(context)->host, timerId);
  return {};
}

Status wake(void* context) noexcept {
  vorlin_appkit_wake(recordOf(context)->host);
  return {};
}

bool noteChannelWakeAbandoned(void* context) noexcept {
  // The atomic exchange sets the flag and returns its old state in one step, so of several callers
  // just the first gets false. Nothing here clears it again, and destroy() reads it to decide
  // whether freeing is allowed.
  return recordOf(context)->channelWakeAbandoned.exchange(1) != 0;
}

Status requestFrame(void* context) noexcept {
  vorlin_appkit_request_frame(recordOf(context)->host);
  return {};
}

// ---------------------------------------------------------------------------
// Video: frames go to the media surface the current load bound (the video
// sink), which a load sets and only videoStop clears.

int32_t vorlinVideoSinkPush(void* context, uint64_t width, uint64_t height, const uint8_t* rgba,
                            uint64_t length) noexcept {
  // Called by the host with the record as context. The answer tells the host what became of a
  // frame: 0 for taken, 1 when the surface has been released, 2 for other failures.
  const types::MediaSurfaceBinding& sink = recordOf(context)->videoSink;
  // With no surface bound, as after videoStop, the frame is dropped and still answered with 0, so
  // the host does not see an error.
  if (sink.push == nullptr) return 0;
  // Matters where size_t is narrower than 64 bits: the cast below would otherwise cut the length.
  if (length > SIZE_MAX) return 2;
  const ErrorName e = sink.push(sink.producer, sink.tag, width, height, rgba, static_cast<size_t>(length));
  if (e == ErrorName::Success) return 0;
  return e == ErrorName::MediaSurfaceReleased ? 1 : 2;
}

Status videoLoad(void* context, Text path, uint64_t token, const types::MediaSurfaceBinding& binding) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  // Bound before the host call, so that a frame pushed while the load is still under way finds the
  // new surface and not the previous one.
  self->videoSink = binding;
  // The record itself is the push context, and the surface is looked up at each frame; a later
  // load can rebind it without the host knowing.
  const int32_t r = vorlin_appkit_video_load(self->host, path.data(), path.size(), token, &vorlinVideoSinkPush, self);
  if (r == 0) return {};
  return fail(r == 1 ? ErrorName::VideoSourceNotFound : ErrorName::VideoDecodeFailed);
}

Status videoLoadUrl(void* context, Text url, uint64_t token, const types::MediaSurfaceBinding& binding) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  self->videoSink = binding;
  // As in videoLoad, 0 is success, but here every other answer becomes the same error, with no
  // separate one for a missing source.
  if (vorlin_appkit_video_load_url(self->host, url.data(), url.size(), token, &vorlinVideoSinkPush, self) != 0) {
    return fail(ErrorName::InvalidVideoOptions);
  }
  return {};
}

Status videoPlay(void* context) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  if (vorlin_appkit_video_play(self->host) == 0) return fail(ErrorName::InvalidVideoOptions);
  return {};
}

Status videoPause(void* context) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  vorlin_appkit_video_pause(self->host);
  return {};
}

Status videoStop(void* context) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  // The host is stopped before the binding is cleared, so a frame pushed during the stop still
  // finds its surface. Clearing it also keeps the record from holding on to a producer it no
  // longer uses.
  vorlin_appkit_video_stop(self->host);
  self->videoSink = types::MediaSurfaceBinding{};
  return {};
}

// The video calls that the host can refuse, play and seek, turn a 0 into InvalidVideoOptions.
// Pause, volume, mute and loop have no answer and succeed once native features are on.
Status videoSeek(void* context, uint64_t positionMs) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  if (vorlin_appkit_video_seek(self->host, positionMs) == 0) return fail(ErrorName::InvalidVideoOptions);
  return {};
}

Status videoSetVolume(void* context, float volume) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  vorlin_appkit_video_set_volume(self->host, volume);
  return {};
}

Status videoSetMuted(void* context, bool muted) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  vorlin_appkit_video_set_muted(self->host, muted ? 1 : 0);
  return {};
}

Status videoSetLoop(void* context, bool loop) noexcept {
  MacPlatform* self = recordOf(context);
  if (self->nativeFeaturesOff) return fail(ErrorName::UnsupportedService);
  vorlin_appkit_video_set_loop(self->host, loop ? 1 : 0);
  return {};
}

// ---------------------------------------------------------------------------
// The Platform value

Platform platform(MacPlatform* record) noexcept {
  // Starts out empty, so a service that is not assigned below keeps its initial value.
  Platform p{};
  p.context = record;
  p.name = "macos";
  // The defaults come from the record as it is now; changing its primary surface members later
  // does not alter a table already built.
  types::setPrimarySurfaceDefaults(p.primarySurfaceDefaults, record->primarySurfaceWidth, record->primarySurfaceHeight,
                                   record->primarySurfaceScale);
  p.run = &MacPlatform::run;
  p.supportsFeature = &MacPlatform::supportsFeature;
  PlatformServices& s = p.services;
  // The same record as p.context. The service functions cast this pointer back in recordOf, so a
  // different type here would break them without a compile error.
  s.context = record;
  s.readClipboard = &readClipboard;
  s.writeClipboard = &writeClipboard;
  s.readClipboardData = &readClipboardData;
  s.writeClipboardData = &writeClipboardData;
  s.loadWebView = &loadWebView;
  s.loadWindowWebView = &loadWindowWebView;
  s.completeBridge = &completeBridge;
  s.completeWindowBridge = &completeWindowBridge;
  s.completeWebViewBridge = &completeWebViewBridge;
  s.showOpenDialog = &showOpenDialog;
  s.showSaveDialog = &showSaveDialog;
  s.showMessageDialog = &showMessageDialog;
  s.showNotification = &showNotification;
  s.setCredential = &setCredential;
  s.getCredential = &getCredential;
  s.deleteCredential = &deleteCredential;
  s.openExternalUrl = &openExternalUrl;
  s.revealPath = &revealPath;
  s.addRecentDocument = &addRecentDocument;
  s.clearRecentDocuments = &clearRecentDocuments;
  s.createWindow = &createWindow;
  s.focusWindow = &focusWindow;
  s.closeWindow = &closeWindow;
  s.minimizeWindow = &minimizeWindow;
  s.showWindow = &showWindow;
  s.quitApp = &quitApp;
  s.startWindowDrag = &startWindowDrag;
  s.windowChrome = &windowChrome;
  s.createView = &createView;
  s.updateView = &updateView;
  s.setViewFrame = &setViewFrame;
  s.setViewVisible = &setViewVisible;
  s.setViewCursor = &setViewCursor;
  s.focusView = &focusView;
  s.closeView = &closeView;
  s.adoptViewSurface = &adoptViewSurface;
  s.releaseViewSurface = &releaseViewSurface;
  s.createWebView = &createWebView;
  s.setWebViewFrame = &setWebViewFrame;
  s.navigateWebView = &navigateWebView;
  s.setWebViewZoom = &setWebViewZoom;
  s.setWebViewLayer = &setWebViewLayer;
  s.closeWebView = &closeWebView;
  s.configureSecurityPolicy = &configureSecurityPolicy;
  s.configureMenus = &configureMenus;
  s.configureShortcuts = &configureShortcuts;
  s.emitWindowEvent = &emitWindowEvent;
  s.createTray = &createTray;
  s.updateTrayMenu = &updateTrayMenu;
  s.updateTrayTitle = &updateTrayTitle;
  s.removeTray = &removeTray;
  s.videoLoad = &videoLoad;
  s.videoLoadUrl = &videoLoadUrl;
  s.videoPlay = &videoPlay;
  s.videoPause = &videoPause;
  s.videoStop = &videoStop;
  s.videoSeek = &videoSeek;
  s.videoSetVolume = &videoSetVolume;
  s.videoSetMuted = &videoSetMuted;
  s.videoSetLoop = &videoSetLoop;
  s.requestGpuSurfaceFrame = &requestGpuSurfaceFrame;
  s.noteGpuSurfaceInput = &noteGpuSurfaceInput;
  s.showContextMenu = &showContextMenu;
  s.updateWidgetAccessibility = &updateWidgetAccessibility;
  s.setGpuSurfaceScrollDrivers = &setGpuSurfaceScrollDrivers;
  s.startTimer = &startTimer;
  s.cancelTimer = &cancelTimer;
  s.wake = &wake;
  s.noteChannelWakeAbandoned = &noteChannelWakeAbandoned;
  s.requestFrame = &requestFrame;
  s.presentGpuSurfacePixels = &presentGpuSurfacePixels;
  s.presentGpuSurfacePacket = &presentGpuSurfacePacket;
  s.presentGpuSurfacePacketBinary = &presentGpuSurfacePacketBinary;
  s.uploadGpuSurfaceImage = &uploadGpuSurfaceImage;
  s.removeGpuSurfaceImage = &removeGpuSurfaceImage;
  // The font, text measuring and image decoding entries are not defined among the host calls
  // above: they are the shared functions that work without a host instance.
  s.registerGpuSurfaceFont = &registerGpuSurfaceFont;
  s.unregisterGpuSurfaceFont = &unregisterGpuSurfaceFont;
  s.measureText = &measureText;
  s.measureTextAdvances = &measureTextAdvances;
  s.decodeImage = &decodeImage;
  s.audioLoad = &audioLoad;
  s.audioLoadUrl = &audioLoadUrl;
  s.audioPlay = &audioPlay;
  s.audioPause = &audioPause;
  s.audioStop = &audioStop;
  s.audioSeek = &audioSeek;
  s.audioSetVolume = &audioSetVolume;
  // The result is a plain value that refers to the record without owning it. The record has to
  // live as long as a copy of the table is in use.
  return p;
}

}  // namespace vorlin::platform::macos::root
