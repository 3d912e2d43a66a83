#pragma once
// The seam to a platform: the Platform record, its 88 service slots in their
// fixed order, the 26 features, and the events a platform hands the runtime.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::platform::types {

using Text = std::string_view;

// How many of each the runtime, a platform and the automation snapshot hold
// at most: one definition that every registry and mirror of it sizes from.
inline constexpr size_t kMaxWindows = 16;
inline constexpr size_t kMaxViews = 32;     // for all windows together
inline constexpr size_t kMaxWebViews = 16;  // child web views, for all windows together
inline constexpr size_t kMaxMenus = 16;
inline constexpr size_t kMaxMenuItems = 128;
inline constexpr size_t kMaxShortcuts = 64;
inline constexpr size_t kMaxTrayItems = 32;

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

// The five modifier flags, in their fixed order; mask bits 0x01 primary,
// 0x02 command, 0x04 control, 0x08 option, 0x10 shift.
struct Modifiers {
  bool primary = false, command = false, control = false, option = false, shift = false;

  [[nodiscard]] bool any() const noexcept { return primary || command || control || option || shift; }
  [[nodiscard]] uint32_t mask() const noexcept {
    return (primary ? 0x01u : 0u) | (command ? 0x02u : 0u) | (control ? 0x04u : 0u) | (option ? 0x08u : 0u) |
           (shift ? 0x10u : 0u);
  }
  [[nodiscard]] static Modifiers fromMask(uint32_t m) noexcept {
    return {(m & 0x01u) != 0, (m & 0x02u) != 0, (m & 0x04u) != 0, (m & 0x08u) != 0, (m & 0x10u) != 0};
  }
};

// An enum with names keeps its enumerators and their names in one list,
// X(name) per enumerator in value order from 0: the enum, its count and its
// name table are generated from that list, so they cannot drift apart.
#define VORLIN_PLATFORM_ENUMERATOR(name) name,
#define VORLIN_PLATFORM_COUNT_ONE(name) +1

// ---------------------------------------------------------------------------
// Features

// X(name) for the platform features, in value order from 0.
#define VORLIN_PLATFORM_FEATURES(X) \
  X(main_webview)                   \
  X(child_webviews)                 \
  X(native_views)                   \
  X(native_control_commands)        \
  X(menus)                          \
  X(tray)                           \
  X(shortcuts)                      \
  X(dialogs)                        \
  X(clipboard_text)                 \
  X(clipboard_rich_data)            \
  X(open_url)                       \
  X(reveal_path)                    \
  X(notifications)                  \
  X(recent_documents)               \
  X(credentials)                    \
  X(file_drops)                     \
  X(app_activation_events)          \
  X(gpu_surfaces)                   \
  X(gpu_surface_scroll_drivers)     \
  X(context_menus)                  \
  X(view_surface_adoption)          \
  X(audio_playback)                 \
  X(audio_streaming)                \
  X(audio_spectrum)                 \
  X(window_hide_on_close)           \
  X(video_playback)                 \
  /* end */
enum class PlatformFeature : uint8_t { VORLIN_PLATFORM_FEATURES(VORLIN_PLATFORM_ENUMERATOR) };
inline constexpr int kPlatformFeatureCount = 0 VORLIN_PLATFORM_FEATURES(VORLIN_PLATFORM_COUNT_ONE);
[[nodiscard]] std::string_view platformFeatureName(PlatformFeature f) noexcept;

// ---------------------------------------------------------------------------
// Records passed to and returned by the service slots

// X(name) for the kinds of window source, in value order from 0.
#define VORLIN_WINDOW_SOURCE_KINDS(X) \
  X(html)                             \
  X(url)                              \
  X(assets)                           \
  /* end */
enum class WindowSourceKind : uint8_t { VORLIN_WINDOW_SOURCE_KINDS(VORLIN_PLATFORM_ENUMERATOR) };
inline constexpr int kWindowSourceKindCount = 0 VORLIN_WINDOW_SOURCE_KINDS(VORLIN_PLATFORM_COUNT_ONE);
[[nodiscard]] std::string_view windowSourceKindName(WindowSourceKind k) noexcept;

struct WindowSource {
  Text text{};  // inline HTML, URL or asset root, by kind
  Text assetRoot{};
  Text entry{};
  Text origin{};
  bool spaFallback = false;
  bool assetOptions = false;  // false: root, entry, origin and fallback are sent empty
  WindowSourceKind kind = WindowSourceKind::html;
};

struct PlatformWindowOptions {
  uint64_t windowId = 0;
  Text label{};
  Text title{};
  Rect frame{};
  float minWidth = 0, minHeight = 0;  // applied only when both are finite and > 0
  bool resizable = true;
  bool restoreFrame = false;
  uint8_t titlebarStyle = 0;  // 0..3
  bool deferShowUntilFirstPresent = false;
  bool transparent = false;
  bool alwaysOnTop = false;
  bool clickThrough = false;
  bool activateOnShow = true;
  bool hideOnClose = false;
};

struct WindowInfo {
  uint64_t windowId = 0;
  Text label{};
  Text title{};
  Rect frame{};
  float scale = 1.0f;
  bool open = true;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool hidden = false;
};

// X(name) for the kinds of view, in value order from 0.
#define VORLIN_VIEW_KINDS(X) \
  X(webview)                 \
  X(toolbar)                 \
  X(titlebar_accessory)      \
  X(sidebar)                 \
  X(statusbar)               \
  X(split)                   \
  X(stack)                   \
  X(button)                  \
  X(icon_button)             \
  X(list_item)               \
  X(checkbox)                \
  X(toggle)                  \
  X(segmented_control)       \
  X(text_field)              \
  X(search_field)            \
  X(label)                   \
  X(spacer)                  \
  X(gpu_surface)             \
  X(progress_indicator)      \
  /* end */
enum class ViewKind : uint8_t { VORLIN_VIEW_KINDS(VORLIN_PLATFORM_ENUMERATOR) };
inline constexpr int kViewKindCount = 0 VORLIN_VIEW_KINDS(VORLIN_PLATFORM_COUNT_ONE);
[[nodiscard]] std::string_view viewKindName(ViewKind k) noexcept;

// The surface descriptor of a gpu_surface view.
struct GpuSurfaceOptions {
  uint8_t backend = 0;      // 0 none, 1 metal, 2 direct2d, 3 software
  uint8_t pixelFormat = 0;  // 0 none, 1 bgra8_unorm
  uint8_t presentMode = 0;  // 0 none, 1 timer
  uint8_t alphaMode = 0;    // 0 none, 1 opaque, 2 premultiplied
  uint8_t colorSpace = 0;   // 0 none, 1 srgb, 2 display_p3
  bool vsync = false;
};

struct PlatformViewOptions {
  uint64_t windowId = 0;
  Text label{};
  Text parentLabel{};  // empty: the window's content
  Text role{};
  Text accessibilityLabel{};
  Text text{};
  Text command{};
  Text url{};  // web views only
  Rect frame{};
  int32_t layer = 0;
  ViewKind kind = ViewKind::stack;
  bool visible = true;
  bool enabled = true;
  bool transparent = false;     // web views only
  bool bridgeEnabled = false;   // web views only
  GpuSurfaceOptions gpuSurface{};
};

// Absent texts have a null data pointer.
struct PlatformViewUpdate {
  const char* role = nullptr;
  size_t roleLen = 0;
  const char* accessibilityLabel = nullptr;
  size_t accessibilityLabelLen = 0;
  const char* text = nullptr;
  size_t textLen = 0;
  const char* command = nullptr;
  size_t commandLen = 0;
  uint64_t ninthWord = 0;  // nothing can apply it: non-zero is InvalidViewOptions
  Rect frame{};
  bool hasFrame = false;
  int32_t layer = 0;
  bool hasLayer = false;
  bool visible = false;
  bool hasVisible = false;
  bool enabled = false;
  bool hasEnabled = false;
};

struct PlatformWebViewOptions {
  uint64_t windowId = 0;
  Text label{};
  Text url{};
  Rect frame{};
  int32_t layer = 0;
  bool transparent = false;
  bool bridgeEnabled = false;
};

struct FileFilter {
  Text name{};
  std::span<const Text> extensions{};
};

struct OpenDialogOptions {
  Text title{};
  Text directory{};
  std::span<const FileFilter> filters{};
  bool chooseDirectories = false;
  bool allowMultiple = false;
};
struct OpenDialogResult {
  uint64_t pathCount = 0;
  Text paths{};  // newline-joined
};

struct SaveDialogOptions {
  Text title{};
  Text directory{};
  Text defaultName{};
  std::span<const FileFilter> filters{};
};

struct MessageDialogOptions {
  Text title{};
  Text message{};
  Text detail{};
  Text buttons[3]{};  // the first defaults to "OK"
  uint32_t style = 0;  // 1 warning, 2 critical, other informational
};

struct NotificationContent {
  Text title{}, subtitle{}, body{};
};

struct Credential {
  Text service{}, account{};
  std::span<const uint8_t> secret{};
};
struct CredentialKey {
  Text service{}, account{};
};

struct ClipboardData {
  Text mimeType{};
  std::span<const uint8_t> bytes{};
};

struct TrayMenuItem {
  Text label{};
  Text command{};  // not sent to the host
  uint32_t itemId = 0;
  bool separator = false;
  bool enabled = true;
};
inline constexpr size_t kTrayItemsToPlatform = 32;

struct TrayOptions {
  Text iconPath{};
  Text title{};
  Text tooltip{};
  std::span<const TrayMenuItem> items{};
};

struct PlatformSecurityPolicy {
  std::span<const Text> permissions{};
  std::span<const Text> navigationOrigins{};
  std::span<const Text> externalUrls{};
  int32_t externalLinkAction = 0;  // 1: open allowed external URLs in the default browser
};

struct MenuItem {
  Text label{};
  Text command{};
  Text key{};  // empty: no key equivalent
  Modifiers modifiers{};
  bool separator = false;
  bool enabled = true;
  bool checked = false;
};

struct MenuDeclaration {
  Text title{};
  std::span<const MenuItem> items{};
};

struct ShortcutDeclaration {
  Text id{};
  Text key{};
  Modifiers modifiers{};
};

struct GpuSurfacePixels {
  uint64_t windowId = 0;
  Text label{};
  uint64_t width = 0, height = 0;
  std::span<const uint8_t> rgba{};
  float scale = 1.0f;
  Rect dirty{};
  bool hasDirty = false;
};

struct GpuSurfacePacketPresent {
  uint64_t windowId = 0;
  Text label{};
  uint64_t frameIndex = 0;
  uint64_t timestampNs = 0;
  uint64_t commandCount = 0;
  uint64_t cacheActionCount = 0;
  uint64_t cachedResourceCommandCount = 0;
  uint64_t unsupportedCommandCount = 0;
  std::span<const uint8_t> packet{};
  float surfaceWidth = 0, surfaceHeight = 0;
  float scale = 1.0f;
  uint8_t clear[4]{};
  bool requiresRender = false;
  bool representable = true;
};

struct GpuSurfaceImage {
  uint64_t imageId = 0;
  uint64_t width = 0, height = 0;
  std::span<const uint8_t> rgba{};
};

struct FontRegistration {
  uint64_t fontId = 0;
  std::span<const uint8_t> bytes{};
};

// One window-drag rectangle of a canvas view, in view coordinates, width
// and height not negative; `exclude` marks a hole of a region that stays
// interactive (a button in a title bar).
struct DragRegion {
  Rect rect{};
  uint8_t exclude = 0;
  friend bool operator==(const DragRegion&, const DragRegion&) = default;
};

// A value with its presence, laid out as the accessibility record keeps it.
template <class T>
struct AccessibilityOptional {
  T value{};
  uint8_t present = 0;
};

// What assistive technology is told of one widget of a canvas view: 280
// bytes at fixed offsets (checked below), at most 64 per view. Texts point
// into the view's own storage and are valid only during the call.
struct WidgetAccessibilityNode {
  AccessibilityOptional<uint64_t> columnIndex;  // 0
  AccessibilityOptional<uint64_t> parentId;     // 16: the parent entry's widget id
  uint64_t widgetId = 0;                        // 32
  Text label{};                                 // 40
  Text valueText{};                             // 56
  Text placeholder{};                           // 72
  uint64_t selectionStart = 0, selectionEnd = 0;  // 88
  uint8_t hasSelection = 0;                       // 104
  uint64_t compositionStart = 0, compositionEnd = 0;  // 112
  uint8_t hasComposition = 0;                         // 128
  AccessibilityOptional<uint64_t> columnCount;        // 136
  AccessibilityOptional<uint64_t> rowCount;           // 152
  AccessibilityOptional<uint64_t> rowIndex;           // 168
  AccessibilityOptional<float> scrollOffset;          // 184: the scroll axis' offset
  Rect bounds{};                                      // 192
  AccessibilityOptional<float> value;                 // 208
  AccessibilityOptional<uint32_t> positionInSet;      // 216
  AccessibilityOptional<uint32_t> setSize;            // 224
  uint32_t role = 0;                                  // 232: role code (accessibilityRoleCode)
  AccessibilityOptional<float> scrollViewport;        // 236: its viewport extent
  AccessibilityOptional<float> scrollContent;         // 244: its content extent
  uint8_t enabled = 0;                                // 252
  uint8_t focused = 0;
  uint8_t hovered = 0;
  uint8_t pressed = 0;
  uint8_t selected = 0;  // 256
  uint8_t expanded = 0;
  uint8_t collapsed = 0;
  uint8_t required = 0;
  uint8_t readOnly = 0;  // 260
  uint8_t invalid = 0;
  uint8_t canUndo = 0;
  uint8_t canRedo = 0;
  uint8_t focusable = 0;  // 264
  // The eleven actions: focus, press, toggle, increment, decrement,
  // set_text, set_selection, select, drag, drop_files, dismiss.
  uint8_t actions[11] = {};  // 265
};
static_assert(sizeof(WidgetAccessibilityNode) == 280);
static_assert(offsetof(WidgetAccessibilityNode, parentId) == 16);
static_assert(offsetof(WidgetAccessibilityNode, widgetId) == 32);
static_assert(offsetof(WidgetAccessibilityNode, label) == 40);
static_assert(offsetof(WidgetAccessibilityNode, selectionStart) == 88);
static_assert(offsetof(WidgetAccessibilityNode, hasSelection) == 104);
static_assert(offsetof(WidgetAccessibilityNode, compositionStart) == 112);
static_assert(offsetof(WidgetAccessibilityNode, columnCount) == 136);
static_assert(offsetof(WidgetAccessibilityNode, rowIndex) == 168);
static_assert(offsetof(WidgetAccessibilityNode, scrollOffset) == 184);
static_assert(offsetof(WidgetAccessibilityNode, bounds) == 192);
static_assert(offsetof(WidgetAccessibilityNode, value) == 208);
static_assert(offsetof(WidgetAccessibilityNode, positionInSet) == 216);
static_assert(offsetof(WidgetAccessibilityNode, setSize) == 224);
static_assert(offsetof(WidgetAccessibilityNode, role) == 232);
static_assert(offsetof(WidgetAccessibilityNode, scrollViewport) == 236);
static_assert(offsetof(WidgetAccessibilityNode, scrollContent) == 244);
static_assert(offsetof(WidgetAccessibilityNode, enabled) == 252);
static_assert(offsetof(WidgetAccessibilityNode, selected) == 256);
static_assert(offsetof(WidgetAccessibilityNode, focusable) == 264);
static_assert(offsetof(WidgetAccessibilityNode, actions) == 265);
inline constexpr size_t kMaxWidgetAccessibilityNodes = 64;

// One scroll container of a canvas view that the platform may scroll
// natively. Frame, document size and offsets are in view coordinates; an
// axis the container does not scroll has the frame's extent as its
// document and 0 as its offset. The parent is the enclosing driver (0:
// none); bit i of the occluder mask says that occluder i of the same call
// lies above the container. A changed flag is set when that offset differs
// from the list the platform last accepted (or the driver was not in it).
struct GpuSurfaceScrollDriver {
  uint64_t driverId = 0;
  uint64_t parentDriverId = 0;
  Rect frame{};
  float documentWidth = 0, documentHeight = 0;
  float offsetX = 0, offsetY = 0;
  uint32_t occluderMask = 0;
  uint8_t xChanged = 0, yChanged = 0;
  uint8_t elastic = 0;
  uint8_t grantsX = 0, grantsY = 0;
};

struct WidgetAccessibilityUpdate {
  uint64_t windowId = 0;
  Text label{};
  const WidgetAccessibilityNode* nodes = nullptr;
  size_t count = 0;  // at most 64
};

struct ContextMenuItem {
  Text label{};
  uint32_t itemId = 0;
  bool enabled = true;
  bool separator = false;
};

struct ContextMenuRequest {
  uint64_t windowId = 0;
  Text label{};
  uint64_t token = 0;
  std::span<const ContextMenuItem> items{};  // at most 32 are sent
  float x = 0, y = 0;
};

// The producer binding through which a platform pushes decoded video frames
// into a media surface.
struct MediaSurfaceBinding {
  void* producer = nullptr;
  uint64_t tag = 0;
  ErrorName (*push)(void* producer, uint64_t tag, uint64_t width, uint64_t height, const uint8_t* rgba,
                    size_t length) = nullptr;
};

// A window's content insets (clockwise from the top), the rectangle of its
// window buttons, and two flags the macOS host always leaves 0. All zero for
// a window the platform does not know.
struct WindowChrome {
  float top = 0, right = 0, bottom = 0, left = 0;
  float buttonsX = 0, buttonsY = 0, buttonsWidth = 0, buttonsHeight = 0;
  uint8_t flags[2]{};  // 0 from the macOS host
};

struct DecodedImage {
  uint64_t width = 0, height = 0;
  std::span<const uint8_t> pixels{};  // width × height × 4 bytes of the output buffer
};

// ---------------------------------------------------------------------------
// The service slots: X(index, name, result, arguments after the services context)

#define VORLIN_PLATFORM_SLOTS(X)                                                                                   \
  X(0, readClipboard, Result<Text>, std::span<char> buffer)                                                        \
  X(1, writeClipboard, Status, Text text)                                                                          \
  X(2, readClipboardData, Result<std::span<const uint8_t>>, Text mimeType, std::span<uint8_t> buffer)              \
  X(3, writeClipboardData, Status, const ClipboardData& data)                                                      \
  X(4, loadWebView, Status, const WindowSource& source)                                                            \
  X(5, loadWindowWebView, Status, uint64_t windowId, const WindowSource& source)                                   \
  X(6, completeBridge, Status, Text response)                                                                      \
  X(7, completeWindowBridge, Status, uint64_t windowId, Text response)                                             \
  X(8, completeWebViewBridge, Status, uint64_t windowId, Text label, Text response)                                \
  X(9, createWindow, Result<WindowInfo>, const PlatformWindowOptions& options)                                     \
  X(10, focusWindow, Status, uint64_t windowId)                                                                    \
  X(11, closeWindow, Status, uint64_t windowId)                                                                    \
  X(12, minimizeWindow, Status, uint64_t windowId)                                                                 \
  X(13, showWindow, Status, uint64_t windowId)                                                                     \
  X(14, quitApp, Status)                                                                                           \
  X(15, startWindowDrag, Status, uint64_t windowId)                                                                \
  X(16, windowChrome, Result<WindowChrome>, uint64_t windowId)                                                     \
  X(17, setWindowDragRegions, Status, uint64_t windowId, std::span<const DragRegion> regions)                      \
  X(18, createView, Status, const PlatformViewOptions& options)                                                    \
  X(19, updateView, Status, uint64_t windowId, Text label, const PlatformViewUpdate& update)                       \
  X(20, setViewFrame, Status, uint64_t windowId, Text label, Rect frame)                                           \
  X(21, setViewVisible, Status, uint64_t windowId, Text label, bool visible)                                       \
  X(22, setViewCursor, Status, uint64_t windowId, Text label, uint8_t cursor)                                      \
  X(23, focusView, Status, uint64_t windowId, Text label)                                                          \
  X(24, closeView, Status, uint64_t windowId, Text label)                                                          \
  X(25, adoptViewSurface, Status, uint64_t windowId, Text label, void* surface)                                    \
  X(26, releaseViewSurface, Status, uint64_t windowId, Text label)                                                 \
  X(27, createWebView, Status, const PlatformWebViewOptions& options)                                              \
  X(28, setWebViewFrame, Status, uint64_t windowId, Text label, Rect frame)                                        \
  X(29, navigateWebView, Status, uint64_t windowId, Text label, Text url)                                          \
  X(30, setWebViewZoom, Status, uint64_t windowId, Text label, double zoom)                                        \
  X(31, setWebViewLayer, Status, uint64_t windowId, Text label, int32_t layer)                                     \
  X(32, closeWebView, Status, uint64_t windowId, Text label)                                                       \
  X(33, showOpenDialog, Result<OpenDialogResult>, const OpenDialogOptions& options, std::span<char> buffer)        \
  X(34, showSaveDialog, Result<Text>, const SaveDialogOptions& options, std::span<char> buffer)                    \
  X(35, showMessageDialog, Result<uint32_t>, const MessageDialogOptions& options)                                  \
  X(36, showNotification, Status, const NotificationContent& content)                                              \
  X(37, setCredential, Status, const Credential& credential)                                                       \
  X(38, getCredential, Result<std::span<const uint8_t>>, const CredentialKey& key, std::span<uint8_t> buffer)       \
  X(39, deleteCredential, Status, const CredentialKey& key)                                                        \
  X(40, openExternalUrl, Status, Text url)                                                                         \
  X(41, revealPath, Status, Text path)                                                                             \
  X(42, addRecentDocument, Status, Text path)                                                                      \
  X(43, clearRecentDocuments, Status)                                                                              \
  X(44, createTray, Status, const TrayOptions& options)                                                            \
  X(45, updateTrayMenu, Status, std::span<const TrayMenuItem> items)                                               \
  X(46, updateTrayTitle, Status, Text title)                                                                       \
  X(47, removeTray, Status)                                                                                        \
  X(48, configureSecurityPolicy, Status, const PlatformSecurityPolicy& policy)                                     \
  X(49, configureMenus, Status, std::span<const MenuDeclaration> menus)                                            \
  X(50, configureShortcuts, Status, std::span<const ShortcutDeclaration> shortcuts)                                \
  X(51, emitWindowEvent, Status, uint64_t windowId, Text name, Text detailJson)                                    \
  X(52, requestGpuSurfaceFrame, Status, uint64_t windowId, Text label)                                             \
  X(53, noteGpuSurfaceInput, Status, uint64_t windowId, Text label)                                                \
  X(54, startTimer, Status, uint64_t timerId, uint64_t intervalNs, bool repeats)                                   \
  X(55, cancelTimer, Status, uint64_t timerId)                                                                     \
  X(56, audioLoad, Status, Text path)                                                                              \
  X(57, audioLoadUrl, Result<bool>, Text url, Text cachePath, uint64_t expectedBytes)                              \
  X(58, audioPlay, Status)                                                                                         \
  X(59, audioPause, Status)                                                                                        \
  X(60, audioStop, Status)                                                                                         \
  X(61, audioSeek, Status, uint64_t positionMs)                                                                    \
  X(62, audioSetVolume, Status, float volume)                                                                      \
  X(63, videoLoad, Status, Text path, uint64_t token, const MediaSurfaceBinding& binding)                          \
  X(64, videoLoadUrl, Status, Text url, uint64_t token, const MediaSurfaceBinding& binding)                        \
  X(65, videoPlay, Status)                                                                                         \
  X(66, videoPause, Status)                                                                                        \
  X(67, videoStop, Status)                                                                                         \
  X(68, videoSeek, Status, uint64_t positionMs)                                                                    \
  X(69, videoSetVolume, Status, float volume)                                                                      \
  X(70, videoSetMuted, Status, bool muted)                                                                         \
  X(71, videoSetLoop, Status, bool loop)                                                                           \
  X(72, wake, Status)                                                                                              \
  X(73, noteChannelWakeAbandoned, bool)                                                                            \
  X(74, requestFrame, Status)                                                                                      \
  X(75, presentGpuSurfacePixels, Status, const GpuSurfacePixels& pixels)                                           \
  X(76, presentGpuSurfacePacket, Status, const GpuSurfacePacketPresent& present)                                   \
  X(77, presentGpuSurfacePacketBinary, Status, const GpuSurfacePacketPresent& present)                             \
  X(78, uploadGpuSurfaceImage, Status, const GpuSurfaceImage& image)                                               \
  X(79, removeGpuSurfaceImage, Status, uint64_t imageId)                                                           \
  X(80, registerGpuSurfaceFont, Result<uint64_t>, const FontRegistration& font)                                    \
  X(81, unregisterGpuSurfaceFont, Status, uint64_t fontId, uint64_t token)                                         \
  X(82, updateWidgetAccessibility, Status, const WidgetAccessibilityUpdate& update)                                \
  X(83, setGpuSurfaceScrollDrivers, Status, uint64_t windowId, Text label, const GpuSurfaceScrollDriver* drivers,  \
    size_t driverCount, std::span<const Rect> occluders)                                                           \
  X(84, showContextMenu, Status, const ContextMenuRequest& request)                                                \
  X(85, measureText, float, uint64_t fontId, Text text, float size)                                                \
  X(86, measureTextAdvances, bool, uint64_t fontId, Text text, std::span<float> advances, float size)              \
  X(87, decodeImage, Result<DecodedImage>, std::span<const uint8_t> bytes, std::span<uint8_t> buffer)

inline constexpr int kPlatformSlotCount = 88;

struct PlatformServices {
  void* context = nullptr;
#define VORLIN_SLOT_FIELD(index, name, R, ...) R (*name)(void* context __VA_OPT__(, ) __VA_ARGS__) = nullptr;
  VORLIN_PLATFORM_SLOTS(VORLIN_SLOT_FIELD)
#undef VORLIN_SLOT_FIELD

  // Whether slot `index` (0..87) is filled.
  [[nodiscard]] bool filled(int index) const noexcept;
  // The name of slot `index`, empty outside 0..87.
  [[nodiscard]] static std::string_view slotName(int index) noexcept;

  // Guarded video load from a URL: checks the URL before the slot is called.
  [[nodiscard]] Status videoLoadUrlChecked(Text url, uint64_t token, const MediaSurfaceBinding& binding) const noexcept;
};

// ---------------------------------------------------------------------------
// Platform events

// X(name) for the kinds of platform event, in value order from 0.
#define VORLIN_PLATFORM_EVENT_KINDS(X) \
  X(app_start)                         \
  X(app_activated)                     \
  X(app_deactivated)                   \
  X(appearance_changed)                \
  X(frame_requested)                   \
  X(app_shutdown)                      \
  X(surface_resized)                   \
  X(window_frame_changed)              \
  X(window_focused)                    \
  X(view_focused)                      \
  X(bridge_message)                    \
  X(tray_action)                       \
  X(shortcut)                          \
  X(native_command)                    \
  X(menu_command)                      \
  X(timer)                             \
  X(wake)                              \
  X(files_dropped)                     \
  X(gpu_surface_frame)                 \
  X(gpu_surface_resized)               \
  X(gpu_surface_input)                 \
  X(gpu_surface_scroll_driver)         \
  X(context_menu_action)               \
  X(widget_accessibility_action)       \
  X(audio)                             \
  X(video)                             \
  /* end */
enum class PlatformEventKind : uint8_t { VORLIN_PLATFORM_EVENT_KINDS(VORLIN_PLATFORM_ENUMERATOR) };
inline constexpr int kPlatformEventKindCount = 0 VORLIN_PLATFORM_EVENT_KINDS(VORLIN_PLATFORM_COUNT_ONE);
[[nodiscard]] std::string_view platformEventKindName(PlatformEventKind k) noexcept;

struct AppearancePayload {
  bool dark = false, reduceMotion = false, increaseContrast = false;
};

struct SurfaceResizedPayload {
  uint64_t windowId = 0;
  float width = 0, height = 0, scale = 1.0f;
  float safeAreaInsets[4]{};  // top, right, bottom, left
  float keyboardInsets[4]{};  // top, right, bottom, left
};

struct WindowFramePayload {
  uint64_t windowId = 0;
  Text label{};
  Text title{};
  float x = 0, y = 0, width = 0, height = 0, scale = 1.0f;
  bool open = false, focused = false, maximized = false, fullscreen = false, hidden = false;
};

struct ViewFocusedPayload {
  uint64_t windowId = 0;
  Text label{};
};

struct BridgeMessage {
  Text message{};
  Text origin{};
  uint64_t windowId = 0;
  Text label{};
};

struct ShortcutPayload {
  Text id{};
  Text key{};
  uint64_t windowId = 0;
  Modifiers modifiers{};
};

struct NativeCommandPayload {
  Text command{};
  uint64_t windowId = 0;
  Text label{};
};

struct MenuCommandPayload {
  Text command{};
  uint64_t windowId = 0;
};

struct TimerPayload {
  uint64_t timerId = 0;
  uint64_t timestampNs = 0;
};

struct FilesDroppedPayload {
  uint64_t windowId = 0;
  Text label{};
  std::span<const Text> paths{};
  bool hasPoint = false;
  float x = 0, y = 0;
};

// The runtime's summary of a planned frame, filled before delivery to the app.
struct GpuSurfaceFrameSummary {
  bool requiresRender = false;
  bool fullRepaint = false;
  uint64_t displayListRevision = 0;
  uint64_t commandCount = 0;
  // The planned frame: its changes, resources, budgets and GPU packet.
  uint64_t changes = 0;
  uint64_t resources = 0;
  uint64_t budgetsExceeded = 0;
  bool budgetOk = true;
  uint8_t packetMode = 0;  // 0 none, 1 full, 2 or 3 patch
  uint64_t packetCommands = 0;
  bool packetRepresentable = false;
  // The view's frame timing after this frame.
  uint64_t frameIntervalNs = 0;
  uint64_t inputTimestampNs = 0;
  uint64_t inputLatencyNs = 0;
  uint64_t inputLatencyBudgetNs = 0;
  uint64_t inputLatencyBudgetExceededCount = 0;
  bool inputLatencyBudgetOk = true;
  uint64_t firstFrameLatencyNs = 0;
  uint64_t firstFrameLatencyBudgetNs = 0;
  uint64_t firstFrameLatencyBudgetExceededCount = 0;
  bool firstFrameLatencyBudgetOk = true;
};

struct GpuSurfaceFrame {
  uint64_t windowId = 0;
  Text label{};
  uint64_t frameIndex = 0;
  uint64_t timestampNs = 0;
  uint64_t frameIntervalNs = 0;  // 0 reads as 16,666,667
  uint64_t inputTimestampNs = 0;
  uint64_t inputLatencyBudgetNs = 0;
  uint64_t firstFrameLatencyBudgetNs = 0;
  uint64_t packetDecodeNs = 0;
  uint64_t packetDrawNs = 0;
  uint32_t sampleColor = 0;
  float scale = 1.0f, width = 0, height = 0;
  uint8_t status = 0;       // 0 unavailable, 1 initializing, 2 ready, 3 lost
  uint8_t backend = 0;      // 0 none, 1 metal, 2 direct2d, 3 software
  uint8_t presentMode = 0;  // 1 paced by the surface timer
  uint8_t pixelFormat = 0;  // 1 bgra8_unorm
  uint8_t colorSpace = 0;   // 0 none, 1 srgb, 2 display_p3
  bool occluded = false;
  bool nonblank = false;
  bool fullFrame = false;
  uint8_t flags[8]{};  // reused by the frame summary
  GpuSurfaceFrameSummary summary{};
};

struct GpuSurfaceResizedPayload {
  uint64_t windowId = 0;
  Text label{};
  float x = 0, y = 0, width = 0, height = 0, scale = 1.0f;
};

enum class GpuSurfaceInputKind : uint8_t {
  pointer_down = 0,
  pointer_up,
  pointer_exit,
  pointer_move,
  pointer_drag,
  wheel,
  key_down,
  key_up,
  text_insert,
  composition_update,
  composition_commit,
  composition_cancel,
  pinch_begin,
  pinch_change,
  pinch_end,
};

struct GpuSurfaceInput {
  uint64_t windowId = 0;
  Text label{};
  uint64_t timestampNs = 0;
  uint64_t targetWidgetId = 0;
  Text key{};
  Text text{};
  uint64_t compositionCursor = 0;
  bool hasCompositionCursor = false;
  float x = 0, y = 0;
  uint32_t button = 0;
  uint32_t reserved = 0;
  float deltaX = 0, deltaY = 0;
  float magnification = 0;
  GpuSurfaceInputKind kind = GpuSurfaceInputKind::pointer_move;
  Modifiers modifiers{};
};

struct ScrollDriverPayload {
  uint64_t windowId = 0;
  Text label{};
  uint64_t driverId = 0;
  uint64_t timestampNs = 0;
  float offsetX = 0, offsetY = 0;
};

struct ContextMenuActionPayload {
  uint64_t windowId = 0;
  Text label{};
  uint64_t token = 0;
  uint32_t itemId = 0;
};

struct AccessibilityActionPayload {
  uint64_t windowId = 0;
  Text label{};
  uint64_t widgetId = 0;
  Text text{};
  uint64_t selectionStart = 0, selectionEnd = 0;
  bool hasSelection = false;
  uint32_t action = 0;
};

enum class MediaEventKind : uint8_t { loaded = 0, position = 1, completed = 2, failed = 3, spectrum = 4 };

struct AudioPayload {
  uint64_t positionMs = 0, durationMs = 0;
  MediaEventKind mediaKind = MediaEventKind::loaded;
  bool playing = false, buffering = false;
  uint8_t spectrum[32]{};
};

struct VideoPayload {
  uint64_t token = 0;
  uint64_t positionMs = 0, durationMs = 0;
  uint64_t width = 0, height = 0;
  MediaEventKind mediaKind = MediaEventKind::loaded;
  bool playing = false, buffering = false;
};

// One platform event: `kind` selects which payload member is meaningful.
// Strings are borrowed and valid only while the handler runs.
struct PlatformEvent {
  PlatformEventKind kind = PlatformEventKind::app_start;
  AppearancePayload appearance{};
  SurfaceResizedPayload surface{};
  WindowFramePayload windowFrame{};
  uint64_t focusedWindowId = 0;  // window_focused
  ViewFocusedPayload viewFocused{};
  BridgeMessage bridge{};
  uint32_t trayItemId = 0;  // tray_action
  ShortcutPayload shortcut{};
  NativeCommandPayload nativeCommand{};
  MenuCommandPayload menuCommand{};
  TimerPayload timer{};
  FilesDroppedPayload filesDropped{};
  GpuSurfaceFrame gpuFrame{};
  GpuSurfaceResizedPayload gpuResized{};
  GpuSurfaceInput gpuInput{};
  ScrollDriverPayload scrollDriver{};
  ContextMenuActionPayload contextMenuAction{};
  AccessibilityActionPayload accessibilityAction{};
  AudioPayload audio{};
  VideoPayload video{};
};

using PlatformEventHandler = Status (*)(void* handlerContext, const PlatformEvent* event);

// ---------------------------------------------------------------------------
// The platform record

struct Platform {
  void* context = nullptr;
  std::string_view name{};  // "macos" or "null"
  // Primary-surface defaults: u64 1, u64 0, width, height, scale (f32 bits,
  // one word each), then zeros. Kept uninterpreted.
  uint64_t primarySurfaceDefaults[8]{};
  Status (*run)(void* context, PlatformEventHandler handler, void* handlerContext) = nullptr;
  bool (*supportsFeature)(void* context, PlatformFeature feature) = nullptr;
  PlatformServices services{};

  // The platform's own answer, else derived from its filled slots.
  [[nodiscard]] bool supports(PlatformFeature feature) const noexcept;
  // The inline test of the runtime: an absent feature query means "no".
  [[nodiscard]] bool claims(PlatformFeature feature) const noexcept {
    return supportsFeature != nullptr && supportsFeature(context, feature);
  }
};

// Fills the eight primary-surface words.
void setPrimarySurfaceDefaults(uint64_t words[8], float width, float height, float scale) noexcept;

// ---------------------------------------------------------------------------
// Declaration validation

// 1 to 128 bytes, not "." or "..", no NUL, tab, line feed, carriage return,
// "/" or "\". Error: InvalidCommand.
[[nodiscard]] Status validateCommandName(std::string_view name) noexcept;
[[nodiscard]] bool shortcutRequiresModifier(Text key) noexcept;
[[nodiscard]] Status validateShortcut(const ShortcutDeclaration& shortcut) noexcept;
[[nodiscard]] Status validateMenus(std::span<const MenuDeclaration> menus) noexcept;

}  // namespace vorlin::platform::types

#undef VORLIN_PLATFORM_ENUMERATOR
#undef VORLIN_PLATFORM_COUNT_ONE

namespace vorlin {
using platform::types::Platform;
using platform::types::PlatformEvent;
using platform::types::PlatformEventKind;
using platform::types::PlatformFeature;
using platform::types::PlatformServices;
}  // namespace vorlin
