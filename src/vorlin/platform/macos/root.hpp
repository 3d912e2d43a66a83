#pragma once
// The runtime's view of the macOS host: one record with the host handle and
// the little state the platform needs, the run entry that turns host reports
// into platform events, and the service slots over the host's interface.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/vorlin_appkit.h"
#include "vorlin/platform/font_services.hpp"
#include "vorlin/platform/image_services.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::platform::macos::root {

using types::ClipboardData;
using types::ContextMenuRequest;
using types::MenuDeclaration;
using types::PlatformEventHandler;
using types::PlatformSecurityPolicy;
using types::PlatformViewOptions;
using types::PlatformViewUpdate;
using types::PlatformWebViewOptions;
using types::PlatformWindowOptions;
using types::ShortcutDeclaration;
using types::Text;
using types::ViewKind;
using types::WindowChrome;
using types::WindowInfo;
using types::WindowSource;

inline constexpr uint64_t kMainWindowId = 1;
inline constexpr std::string_view kMainWindowLabel = "main";
// Room for the application name and the declared main-window title.
inline constexpr size_t kNameCapacity = 4096;
// Paths taken from one drop.
inline constexpr size_t kMaxDroppedPaths = 4097;
// Each joined security-policy list.
inline constexpr size_t kPolicyListBytes = 4096;
using types::kMaxMenuItems;
using types::kMaxMenus;
using types::kMaxShortcuts;
// Titles of the windows created through the platform: as many as the host
// holds windows.
inline constexpr size_t kMaxWindowTitles = 16;

inline constexpr std::string_view kTeardownLeakLine =
    "macos platform teardown: an abandoned channel wake call may still enter this host; skipping destruction and "
    "leaking it (and the wrapper it enters through), process-lived, so the stale call stays safe";

struct MacPlatform;

// The context of the host's event, bridge and tray callbacks.
struct RunState {
  MacPlatform* platform = nullptr;
  PlatformEventHandler handler = nullptr;
  void* handlerContext = nullptr;
  uint8_t failed = 0;  // goes from 0 to 1 only

  // Calls the handler; on failure prints the failure line, remembers it and
  // stops the host.
  static void emit(RunState* state, const PlatformEvent& event) noexcept;
};

struct WindowIdentity {
  uint64_t windowId = 0;
  Text label{};
  Text title{};
};

// The title one window was created with.
struct WindowTitle {
  uint64_t windowId = 0;
  FixedBytes<kNameCapacity> title;
  bool used = false;
};

struct MacPlatform {
  void* host = nullptr;
  FixedBytes<kNameCapacity> applicationName;  // as the runner gave it to the host
  FixedBytes<kNameCapacity> mainWindowTitle;  // empty when none is declared
  uint64_t mainWindowId = kMainWindowId;
  std::string_view mainWindowLabel = kMainWindowLabel;
  // Windows created through createWindow, until their closing report; a
  // window created while every entry is used reports the fallback title.
  // Entries never move, so a report being handled keeps its title's bytes.
  WindowTitle windowTitles[kMaxWindowTitles];
  RunState runState{};
  types::MediaSurfaceBinding videoSink{};
  // Set from any thread; read by destroy on the main thread.
  std::atomic<uint8_t> channelWakeAbandoned{0};
  // When set, the native views, menus, file drops, GPU surfaces, scroll
  // drivers, surface adoption, audio and video are reported unsupported.
  bool nativeFeaturesOff = false;
  float primarySurfaceWidth = 720;
  float primarySurfaceHeight = 480;
  float primarySurfaceScale = 1;

  // Platform.run: runs the host's loop until it ends. CallbackFailed when a
  // handler call failed meanwhile.
  [[nodiscard]] static Status run(void* context, PlatformEventHandler handler, void* handlerContext) noexcept;
  [[nodiscard]] static bool supportsFeature(void* context, PlatformFeature feature) noexcept;
  // Destroys the host and returns the record's pages, unless a channel wake
  // was abandoned: then both stay alive for the rest of the process.
  static void destroy(MacPlatform* platform) noexcept;
  // Label "main" for window 1, empty otherwise. The title a window created
  // through createWindow was given; for any other id the declared
  // main-window title, else the application name.
  [[nodiscard]] WindowIdentity windowById(uint64_t windowId) const noexcept;
  [[nodiscard]] const WindowTitle* findTitle(uint64_t windowId) const noexcept;
  // Keeps (or replaces) the title of window `windowId`; false when every entry is used.
  bool rememberTitle(uint64_t windowId, Text title) noexcept;
  void forgetTitle(uint64_t windowId) noexcept;
};

// The runtime's record of a surface input the host reported (`e` of kind
// surface input): its texts point into the event's.
void fillGpuSurfaceInput(types::GpuSurfaceInput& in, const VorlinAppKitEvent& e) noexcept;

// A record in its own pages for `host`. OutOfMemory when the pages cannot be
// had; NameTooLong when a text passes kNameCapacity.
[[nodiscard]] Result<MacPlatform*> create(void* host, Text applicationName, Text mainWindowTitle) noexcept;

// The Platform value around the record: name "macos", the run entry, the
// feature query and the slots that exist so far (the others stay empty and
// answer UnsupportedService to callers).
[[nodiscard]] Platform platform(MacPlatform* record) noexcept;

// The host's number for a native view kind; 0 (which builds nothing) for
// the web-view kind, which has functions of its own.
[[nodiscard]] int32_t hostViewKind(ViewKind kind) noexcept;

// --- host callbacks (main thread; context: the RunState)
void appkitCallback(void* context, const VorlinAppKitEvent* event) noexcept;
void appkitBridgeCallback(void* context, uint64_t windowId, const char* label, uint64_t labelLen, const char* message,
                          uint64_t messageLen, const char* origin, uint64_t originLen) noexcept;
void appkitTrayCallback(void* context, uint32_t itemId) noexcept;

// --- service slots (context: the MacPlatform record)
[[nodiscard]] Result<Text> readClipboard(void* context, std::span<char> buffer) noexcept;
[[nodiscard]] Status writeClipboard(void* context, Text text) noexcept;
[[nodiscard]] Result<std::span<const uint8_t>> readClipboardData(void* context, Text mimeType,
                                                                 std::span<uint8_t> buffer) noexcept;
[[nodiscard]] Status writeClipboardData(void* context, const ClipboardData& data) noexcept;
// The extension list both file panels hand the host: the filters'
// extensions in order, joined by ";" in a buffer of this size on the
// slot's stack. An extension that no longer fits is left out whole, with
// every one after it (a cut piece would filter by a different type).
inline constexpr size_t kExtensionListBytes = 1024;
[[nodiscard]] size_t joinExtensions(std::span<const types::FileFilter> filters,
                                    char (&buffer)[kExtensionListBytes]) noexcept;
// The chosen paths (joined by line feeds) in the caller's buffer;
// NoSpaceLeft when they do not all fit. Cancelled: no path.
[[nodiscard]] Result<types::OpenDialogResult> showOpenDialog(void* context, const types::OpenDialogOptions& options,
                                                             std::span<char> buffer) noexcept;
// The chosen path in the caller's buffer; the empty text when cancelled,
// NoSpaceLeft when it does not fit.
[[nodiscard]] Result<Text> showSaveDialog(void* context, const types::SaveDialogOptions& options,
                                          std::span<char> buffer) noexcept;
// The button index: 0 first, 1 second, 2 any other end.
[[nodiscard]] Result<uint32_t> showMessageDialog(void* context, const types::MessageDialogOptions& options) noexcept;
// These answer UnsupportedService when the host refuses.
[[nodiscard]] Status showNotification(void* context, const types::NotificationContent& content) noexcept;
[[nodiscard]] Status openExternalUrl(void* context, Text url) noexcept;
[[nodiscard]] Status revealPath(void* context, Text path) noexcept;
[[nodiscard]] Status addRecentDocument(void* context, Text path) noexcept;
[[nodiscard]] Status clearRecentDocuments(void* context) noexcept;
[[nodiscard]] Result<WindowInfo> createWindow(void* context, const PlatformWindowOptions& options) noexcept;
[[nodiscard]] Status focusWindow(void* context, uint64_t windowId) noexcept;
[[nodiscard]] Status closeWindow(void* context, uint64_t windowId) noexcept;
[[nodiscard]] Status minimizeWindow(void* context, uint64_t windowId) noexcept;
[[nodiscard]] Status showWindow(void* context, uint64_t windowId) noexcept;
[[nodiscard]] Status quitApp(void* context) noexcept;
[[nodiscard]] Status startWindowDrag(void* context, uint64_t windowId) noexcept;
// Insets in the order top, right, bottom, left, then the window buttons'
// frame; all zero for a window the host does not know.
[[nodiscard]] Result<WindowChrome> windowChrome(void* context, uint64_t windowId) noexcept;
[[nodiscard]] Status createView(void* context, const PlatformViewOptions& options) noexcept;
[[nodiscard]] Status updateView(void* context, uint64_t windowId, Text label,
                                const PlatformViewUpdate& update) noexcept;
[[nodiscard]] Status setViewFrame(void* context, uint64_t windowId, Text label, types::Rect frame) noexcept;
[[nodiscard]] Status setViewVisible(void* context, uint64_t windowId, Text label, bool visible) noexcept;
[[nodiscard]] Status setViewCursor(void* context, uint64_t windowId, Text label, uint8_t cursor) noexcept;
[[nodiscard]] Status focusView(void* context, uint64_t windowId, Text label) noexcept;
[[nodiscard]] Status closeView(void* context, uint64_t windowId, Text label) noexcept;
// Hosts an outside view in the native view, and lets it go: ViewNotFound
// when the host answers 0 (no such view, nothing adopted there, a null
// surface), UnsupportedService while the native features are off.
[[nodiscard]] Status adoptViewSurface(void* context, uint64_t windowId, Text label, void* surface) noexcept;
[[nodiscard]] Status releaseViewSurface(void* context, uint64_t windowId, Text label) noexcept;
// The window's main web view (window 1 for loadWebView) loads the source:
// inline HTML, a URL, or the entry of an asset root served under the
// window's app scheme. Never fail: a window the host does not know loads
// nothing.
[[nodiscard]] int32_t hostSourceKind(types::WindowSourceKind kind) noexcept;
[[nodiscard]] Status loadWebView(void* context, const WindowSource& source) noexcept;
[[nodiscard]] Status loadWindowWebView(void* context, uint64_t windowId, const WindowSource& source) noexcept;
// A bridge response into window 1's main page, a window's main page, or a
// labelled web view (empty label: the main one). Never fail: a response for
// no web view is dropped by the host.
[[nodiscard]] Status completeBridge(void* context, Text response) noexcept;
[[nodiscard]] Status completeWindowBridge(void* context, uint64_t windowId, Text response) noexcept;
[[nodiscard]] Status completeWebViewBridge(void* context, uint64_t windowId, Text label, Text response) noexcept;
// Child web views: CreateFailed when the host refuses one (bad label, URL or
// frame, no window, a label taken, 16 already, a URL the navigation policy
// refuses); the others answer WebViewNotFound for any refusal.
[[nodiscard]] Status createWebView(void* context, const PlatformWebViewOptions& options) noexcept;
[[nodiscard]] Status setWebViewFrame(void* context, uint64_t windowId, Text label, types::Rect frame) noexcept;
[[nodiscard]] Status navigateWebView(void* context, uint64_t windowId, Text label, Text url) noexcept;
[[nodiscard]] Status setWebViewZoom(void* context, uint64_t windowId, Text label, double zoom) noexcept;
[[nodiscard]] Status setWebViewLayer(void* context, uint64_t windowId, Text label, int32_t layer) noexcept;
[[nodiscard]] Status closeWebView(void* context, uint64_t windowId, Text label) noexcept;
[[nodiscard]] Status configureSecurityPolicy(void* context, const PlatformSecurityPolicy& policy) noexcept;
[[nodiscard]] Status configureMenus(void* context, std::span<const MenuDeclaration> menus) noexcept;
[[nodiscard]] Status configureShortcuts(void* context, std::span<const ShortcutDeclaration> shortcuts) noexcept;
[[nodiscard]] Status emitWindowEvent(void* context, uint64_t windowId, Text name, Text detailJson) noexcept;
// Arms one paced gpu_surface_frame of the surface; ViewNotFound when the
// window has no GPU surface of that label, UnsupportedService while the
// native features are off.
[[nodiscard]] Status requestGpuSurfaceFrame(void* context, uint64_t windowId, Text label) noexcept;
// Never fails: the note only speeds up a surface's next frame.
[[nodiscard]] Status noteGpuSurfaceInput(void* context, uint64_t windowId, Text label) noexcept;
// Shows the pixels on the surface: a dirty rectangle of negative width or
// height is turned to cover the same area with positive ones.
// InvalidGpuSurfacePixels when the size is 0 or does not match the bytes,
// ViewNotFound when the window has no GPU surface of that label,
// UnsupportedService while the native features are off.
[[nodiscard]] Status presentGpuSurfacePixels(void* context, const types::GpuSurfacePixels& pixels) noexcept;
// The surface label a packet present may carry: 1 to 64 bytes.
inline constexpr size_t kMaxSurfaceLabelBytes = 64;
// The host's answer to a packet present: 1 taken (success), 0 refused
// (UnsupportedService: the runtime presents pixels instead), -1 no GPU
// surface of that label (ViewNotFound), anything else
// InvalidGpuSurfacePacket.
[[nodiscard]] Status packetAnswerStatus(int32_t answer) noexcept;
// A frame's GPU packet, JSON or binary, for the host's surface: a label
// outside 1..64 bytes or an empty packet is InvalidGpuSurfacePacket (the
// host is not called), else the host's answer as above.
// UnsupportedService while the native features are off.
[[nodiscard]] Status presentGpuSurfacePacket(void* context, const types::GpuSurfacePacketPresent& present) noexcept;
[[nodiscard]] Status presentGpuSurfacePacketBinary(void* context,
                                                   const types::GpuSurfacePacketPresent& present) noexcept;
// The host's image store: InvalidGpuSurfaceImage when the host refuses the
// upload (id 0, a side of 0 or above 8192, bytes that are not width ×
// height × 4, a full store) or has no image of that id to remove;
// UnsupportedService while the native features are off.
[[nodiscard]] Status uploadGpuSurfaceImage(void* context, const types::GpuSurfaceImage& image) noexcept;
[[nodiscard]] Status removeGpuSurfaceImage(void* context, uint64_t imageId) noexcept;
// The status item: never fail. A create with items sends the first 32 as a
// menu right after; a menu update sends the first 32 (their commands stay
// with the runtime).
[[nodiscard]] Status createTray(void* context, const types::TrayOptions& options) noexcept;
[[nodiscard]] Status updateTrayMenu(void* context, std::span<const types::TrayMenuItem> items) noexcept;
[[nodiscard]] Status updateTrayTitle(void* context, Text title) noexcept;
[[nodiscard]] Status removeTray(void* context) noexcept;
// Pops a context menu up over the view or window (the first 32 items, as
// the host's records); its answer comes as context_menu_action.
// WindowNotFound when the host did not show it (no items, no window).
inline constexpr size_t kMaxContextMenuItems = 32;
[[nodiscard]] VorlinAppKitContextMenuItem hostContextMenuItem(const types::ContextMenuItem& item) noexcept;
[[nodiscard]] Status showContextMenu(void* context, const ContextMenuRequest& request) noexcept;
// The surface's accessibility nodes as the host's records, filled on the
// stack: InvalidViewOptions for more than 64 (nothing sent), ViewNotFound
// when the window has no GPU surface of that label.
[[nodiscard]] VorlinAppKitWidgetAccessibilityNode hostAccessibilityNode(
    const types::WidgetAccessibilityNode& node) noexcept;
[[nodiscard]] Status updateWidgetAccessibility(void* context, const types::WidgetAccessibilityUpdate& update) noexcept;
// The surface's scroll areas (the first 16) and the rectangles above them
// (the first 8), widened and with flags 0 or 1; ViewNotFound when the
// window has no GPU surface of that label.
inline constexpr size_t kMaxScrollDrivers = 16;
inline constexpr size_t kMaxScrollOccluders = 8;
[[nodiscard]] VorlinAppKitScrollDriver hostScrollDriver(const types::GpuSurfaceScrollDriver& driver) noexcept;
[[nodiscard]] Status setGpuSurfaceScrollDrivers(void* context, uint64_t windowId, Text label,
                                                const types::GpuSurfaceScrollDriver* drivers, size_t driverCount,
                                                std::span<const types::Rect> occluders) noexcept;
[[nodiscard]] Status startTimer(void* context, uint64_t timerId, uint64_t intervalNs, bool repeats) noexcept;
[[nodiscard]] Status cancelTimer(void* context, uint64_t timerId) noexcept;
// Text measuring over the host's text layout; the headless platform fills
// its slots with the same functions.
using text_services::measureText;
using text_services::measureTextAdvances;
// Fonts in the host's process-wide registry, measured with their own faces
// by the two above; the headless platform fills its slots with them too.
using font_services::registerGpuSurfaceFont;
using font_services::unregisterGpuSurfaceFont;
// Encoded images decoded by the host's process-wide decoder; the headless
// platform fills its slot with it too.
using image_services::decodeImage;
// Video slots over the host. Loads store the binding as the record's video
// sink (kept when the load fails); videoStop clears it. The push function
// the host calls: 0 taken (or dropped without a sink), 1 the surface was
// released, 2 any other refusal.
int32_t vorlinVideoSinkPush(void* context, uint64_t width, uint64_t height, const uint8_t* rgba,
                            uint64_t length) noexcept;
[[nodiscard]] Status videoLoad(void* context, Text path, uint64_t token,
                               const types::MediaSurfaceBinding& binding) noexcept;
[[nodiscard]] Status videoLoadUrl(void* context, Text url, uint64_t token,
                                  const types::MediaSurfaceBinding& binding) noexcept;
[[nodiscard]] Status videoPlay(void* context) noexcept;
[[nodiscard]] Status videoPause(void* context) noexcept;
[[nodiscard]] Status videoStop(void* context) noexcept;
[[nodiscard]] Status videoSeek(void* context, uint64_t positionMs) noexcept;
[[nodiscard]] Status videoSetVolume(void* context, float volume) noexcept;
[[nodiscard]] Status videoSetMuted(void* context, bool muted) noexcept;
[[nodiscard]] Status videoSetLoop(void* context, bool loop) noexcept;
// Any thread.
[[nodiscard]] Status wake(void* context) noexcept;
// Any thread; answers the previous mark.
bool noteChannelWakeAbandoned(void* context) noexcept;
// Any thread.
[[nodiscard]] Status requestFrame(void* context) noexcept;

}  // namespace vorlin::platform::macos::root
