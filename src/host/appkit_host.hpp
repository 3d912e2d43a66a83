#pragma once
// The host application object: owns the application, the main window, the
// run loop with its start and shutdown order, the frame tick, cross-thread
// frame requests and wake-ups, the app timers, and what the runtime declared
// (menus, shortcuts, security policy, callbacks). The flat interface in
// vorlin_appkit.h forwards each call to one method here.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "host/audio_spectrum.hpp"
#include "host/host_fonts.hpp"
#include "host/host_text.hpp"
#include "host/input_road.hpp"
#include "host/navigation_policy.hpp"
#include "host/shortcut_keys.hpp"
#include "host/surface_packets.hpp"
#include "host/surface_view.hpp"
#include "host/vorlin_appkit.h"
#include "host/web_view_records.hpp"
#include "standin/application.hpp"
#include "standin/audio_player.hpp"
#include "standin/events.hpp"
#include "standin/menu.hpp"
#include "standin/owned_bytes.hpp"
#include "standin/session_script.hpp"
#include "standin/video_player.hpp"

namespace vorlin::gpu {
struct GpuPacket;
}

namespace vorlin::host {

// Stands in for the reverse-domain identifier of the framework when the app
// gives none.
inline constexpr std::string_view kDefaultBundleIdentifier = "dev.vorlin.app";
// One frame tick: 1/60 s; also the slot a GPU surface's frames are paced to.
inline constexpr uint64_t kFrameTickNs = 16'666'667;
// Frame ticks still owed after page-bridge activity.
inline constexpr int64_t kBridgeFrameKeepalive = 600;

// The arguments of vorlin_appkit_create, decoded.
struct HostOptions {
  std::string_view appName, displayName, version, aboutDescription;
  bool hasWebContent = false;
  std::string_view windowTitle, bundleIdentifier, iconPath, windowLabel;
  double x = 0, y = 0, width = 0, height = 0;
  bool restoreFrame = false, resizable = true;
  uint32_t titlebarStyle = 0, showPolicy = 0, windowFlags = 0;
};

// One declared shortcut, kept ready for matching, what a key down compares
// first: the key's first eight bytes as one word (the key is kept
// lower-cased; short keys compare as one load), then one word of the key's
// length, the Command, Control and Option flags the declaration asks for
// and whether it declares Shift (shortcutMatchWord), and the next shortcut
// (in declaration order) whose key falls in the same of the host's key
// buckets.
struct ShortcutRecord {
  uint64_t keyWord = 0;
  uint32_t match = 0;
  uint32_t nextInBucket = 0;  // its index + 1; 0: none
  standin::OwnedBytes id, key;
  uint32_t modifiers = 0;  // as declared (VorlinAppKitModifiers)
};

// Insets of a window's title-bar area and the frame of its standard
// buttons, in points of the content view, y measured from its top edge.
struct ChromeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  double buttonsX = 0, buttonsY = 0, buttonsWidth = 0, buttonsHeight = 0;
};

// The members of a view update; each applies only with its flag.
struct NativeViewUpdate {
  bool hasFrame = false;
  double x = 0, y = 0, width = 0, height = 0;
  bool hasLayer = false;
  int32_t layer = 0;
  bool hasVisible = false, visible = false;
  bool hasEnabled = false, enabled = false;
  bool hasRole = false;
  std::string_view role;
  bool hasAccessibilityLabel = false;
  std::string_view accessibilityLabel;
  bool hasText = false;
  std::string_view text;
  bool hasCommand = false;
  std::string_view command;
};

// One entry of a context menu as the caller gives it (borrowed).
struct ContextMenuItemArgs {
  std::string_view label;
  uint32_t itemId = 0;
  bool enabled = false, separator = false;
};

// What the host keeps of one accessibility node it was given: enough to
// find the widget by its label (the input road's name=TEXT points and
// accessibility actions). A label longer than the room is kept cut, marked
// as such, and never matches a name.
struct AccessibilityEntryRecord {
  static constexpr size_t kLabelCapacity = 128;
  uint64_t widgetId = 0;
  double x = 0, y = 0, width = 0, height = 0;
  uint16_t labelLen = 0;
  bool labelWhole = false;
  char label[kLabelCapacity];
  [[nodiscard]] std::string_view labelView() const noexcept { return {label, labelLen}; }
};

// The accessibility nodes of one GPU surface as last received, under the
// surface's serial (a free slot has serial 0), so that a surface closed and
// made again under its label starts without the old nodes.
struct SurfaceAccessibilityRecord {
  static constexpr size_t kLabelCapacity = 64;
  static constexpr size_t kEntryCapacity = 64;
  uint64_t surfaceSerial = 0;
  uint64_t windowId = 0;
  uint8_t labelLen = 0;
  char label[kLabelCapacity];
  size_t count = 0;
  AccessibilityEntryRecord entries[kEntryCapacity];
  [[nodiscard]] std::string_view labelView() const noexcept { return {label, labelLen}; }
};

// Milliseconds of a player's time: only a valid, numeric time with a
// non-zero timescale counts; rounded half away from zero; 0 unless above 0;
// the largest i64 at most.
[[nodiscard]] int64_t audioMediaTimeMs(const standin::audio_player::MediaTime& t) noexcept;

class VorlinAppKitHost {
 public:
  static constexpr size_t kAppTimerCapacity = 255;
  static constexpr uint64_t kMainWindowId = 1;
  // Native views of all windows together, GPU surfaces included.
  static constexpr size_t kNativeViewCapacity = 32;
  // What a deferred show waits at most for the first present.
  static constexpr uint64_t kDeferredShowFallbackNs = 1'000'000'000;
  // How far a new window is placed right of and below the key window.
  static constexpr double kCascadeOffset = 24;

  // Null when the application or the main window cannot be made.
  [[nodiscard]] static VorlinAppKitHost* create(const HostOptions& options) noexcept;
  static void destroy(VorlinAppKitHost* host) noexcept;

  // Handles are live from create to destroy. Calls from other threads check
  // under this lock, and post while holding it, so that a late call never
  // reaches a host that is being destroyed.
  [[nodiscard]] static std::unique_lock<std::mutex> lockRegistry() noexcept;
  // The live host behind `handle`, or null; the registry lock must be held.
  [[nodiscard]] static VorlinAppKitHost* liveHost(void* handle) noexcept;

  friend class VorlinMetalSurfaceView;
  VorlinAppKitHost(const VorlinAppKitHost&) = delete;
  VorlinAppKitHost& operator=(const VorlinAppKitHost&) = delete;

  // --- run loop (main thread unless noted)
  void runWithCallback(vorlin_appkit_event_callback callback, void* context) noexcept;
  [[nodiscard]] bool drainPendingPreRunStop() noexcept;
  void stop() noexcept;
  void emitEvent(const VorlinAppKitEvent& event) noexcept;
  void emitShutdown() noexcept;
  // Arms the one-shot frame tick unless one is pending. An animation tick
  // (asked for by a surface's placeholder frames) does not keep a
  // virtual-clock run going; any other request makes the pending tick an
  // ordinary one.
  void scheduleFrame(bool animation = false) noexcept;
  void emitFrame() noexcept;
  void scheduleBridgeFrames() noexcept;
  // Any thread.
  void requestFrameFromAnyThread() noexcept;
  void wakeFromAnyThread() noexcept;
  // Any thread: the interface's stop and request-stop. A handle that is not
  // a live host is ignored.
  static void stopFromAnyThread(void* handle) noexcept;
  static void requestStopFromAnyThread(void* handle) noexcept;
  void setPendingPreRunStop(bool pending) noexcept { pendingPreRunStop_.store(pending); }
  [[nodiscard]] bool pendingPreRunStop() const noexcept { return pendingPreRunStop_.load(); }
  [[nodiscard]] bool didShutdown() const noexcept { return didShutdown_.load(); }

  // --- app timers
  void startAppTimer(uint64_t timerId, uint64_t intervalNs, bool repeats) noexcept;
  void cancelAppTimer(uint64_t timerId) noexcept;
  void invalidateAppTimers() noexcept;
  [[nodiscard]] size_t appTimerCount() const noexcept;

  // --- observers and initial state
  // Subscribe to did-become-active and did-resign-active (kinds 8 and 9),
  // and to the effective appearance and the accessibility display options
  // (kind 15); each pair once however often it is started, and only while
  // started.
  void startApplicationActivationObservers() noexcept;
  void stopApplicationActivationObservers() noexcept;
  void startAppearanceObservers() noexcept;
  void stopAppearanceObservers() noexcept;
  [[nodiscard]] bool observesApplicationActivation() const noexcept { return observesApplicationActivation_; }
  [[nodiscard]] bool observesAppearanceChanges() const noexcept { return observesAppearanceChanges_; }
  void emitAppearanceChanged() noexcept;
  // The application delegate's answer to a click on the Dock icon: with a
  // window visible the system's own handling (YES); else the windows hidden
  // by their close policy come back (NO), and with none the system's
  // handling again (YES).
  [[nodiscard]] bool shouldHandleReopen(bool hasVisibleWindows) noexcept;
  void emitResizeForWindowId(uint64_t windowId) noexcept;
  void emitWindowFrameForWindowId(uint64_t windowId, bool open) noexcept;

  // --- Dock icon: takes the image (any thread through the main queue).
  void adoptDockIcon(standin::Image* image) noexcept;
  // The icon the application adopted last (the about panel shows it), or
  // null.
  [[nodiscard]] const standin::Image* appIcon() const noexcept { return app_->applicationIconImage(); }

  // --- windows (main thread; operations on an id without a window do nothing)
  // False when the id is taken or the record cannot be made. Only the
  // constructor passes makeMain, for window 1.
  [[nodiscard]] bool createWindow(uint64_t windowId, std::string_view title, std::string_view label, double x, double y,
                                  double width, double height, bool restoreFrame, bool resizable,
                                  uint32_t titlebarStyle, uint32_t showPolicy, uint32_t windowFlags,
                                  bool makeMain) noexcept;
  [[nodiscard]] bool setWindowContentMinSize(uint64_t windowId, double width, double height) noexcept;
  [[nodiscard]] bool setWindowClosePolicy(uint64_t windowId, int32_t policy) noexcept;
  void orderWindowForImplicitShow(uint64_t windowId) noexcept;
  // The deferred show, at most once per window: by the first accepted
  // present ("first-present") or by the fallback deadline.
  void showDeferredWindowIfPending(uint64_t windowId, const char* reason) noexcept;
  void focusWindowWithId(uint64_t windowId) noexcept;
  void closeWindowWithId(uint64_t windowId) noexcept;
  void hideWindowWithId(uint64_t windowId) noexcept;
  void showWindowWithId(uint64_t windowId) noexcept;
  // Shows every window hidden by its close policy; false when there was none.
  [[nodiscard]] bool reopenPolicyHiddenWindows() noexcept;
  void miniaturizeWindowWithId(uint64_t windowId) noexcept;
  // Drag or title-bar double-click action from the current mouse event; false
  // only when the window is absent.
  [[nodiscard]] bool startWindowDragWithId(uint64_t windowId) noexcept;
  // False (and `out` untouched) when the window is absent.
  [[nodiscard]] bool chromeInsetsForWindowId(uint64_t windowId, ChromeInsets& out) const noexcept;
  // Kind 4 (open) and kind 3 once more on the next turn of the main queue.
  void emitDeferredResizeForWindowId(uint64_t windowId) noexcept;

  // --- what the host keeps per window
  // The window under `windowId`, or null.
  [[nodiscard]] standin::Window* windowWithId(uint64_t windowId) const noexcept;
  [[nodiscard]] size_t windowCount() const noexcept;
  [[nodiscard]] bool isShowDeferred(uint64_t windowId) const noexcept;
  // Creation time (wall clock) of a deferred window; 0 when none is pending.
  [[nodiscard]] uint64_t deferredShowCreatedAtNs(uint64_t windowId) const noexcept;
  [[nodiscard]] bool isPolicyHidden(uint64_t windowId) const noexcept;
  [[nodiscard]] bool isPassiveShow(uint64_t windowId) const noexcept;

  // --- native views (main thread), keyed by window id and label
  // False when refused: a negative frame value, an empty label, 32 views,
  // no window, a taken label, a missing parent, a kind that builds nothing.
  [[nodiscard]] bool createNativeView(uint64_t windowId, std::string_view label, int32_t kind, std::string_view parent,
                                      double x, double y, double width, double height, int32_t layer, bool visible,
                                      bool enabled, std::string_view role, std::string_view accessibilityLabel,
                                      std::string_view text, std::string_view command) noexcept;
  // False when there is no view, or (applying nothing) when a flagged frame
  // is negative.
  [[nodiscard]] bool updateNativeView(uint64_t windowId, std::string_view label,
                                      const NativeViewUpdate& update) noexcept;
  [[nodiscard]] bool setNativeViewFrame(uint64_t windowId, std::string_view label, double x, double y, double width,
                                        double height) noexcept;
  [[nodiscard]] bool setNativeViewVisible(uint64_t windowId, std::string_view label, bool visible) noexcept;
  // True when a view took the keyboard focus.
  [[nodiscard]] bool focusNativeView(uint64_t windowId, std::string_view label) noexcept;
  // True when the view is a GPU surface.
  [[nodiscard]] bool setNativeViewCursor(uint64_t windowId, std::string_view label, int32_t cursor) noexcept;
  // Removes the view with every view below it; false when there is none.
  [[nodiscard]] bool closeNativeView(uint64_t windowId, std::string_view label) noexcept;
  void closeNativeViewsInWindow(uint64_t windowId) noexcept;
  // Hosts `surface` (a view the caller owns and keeps alive while it is
  // adopted, not one of the host's) inside the native view, filling it and
  // following its size, above its subviews, and gives it the keyboard focus
  // of the window. A view adopted there before goes. False for an empty
  // label, a null surface or no native view of that key.
  [[nodiscard]] bool adoptViewSurface(uint64_t windowId, std::string_view label, standin::View* surface) noexcept;
  // False when nothing is adopted under the key.
  [[nodiscard]] bool releaseViewSurface(uint64_t windowId, std::string_view label) noexcept;
  [[nodiscard]] standin::View* adoptedViewSurface(uint64_t windowId, std::string_view label) const noexcept;
  [[nodiscard]] size_t adoptedViewSurfaceCount() const noexcept;
  // Whether `v` or one of its ancestors is an adopted view: keys and clicks
  // there belong to that view.
  [[nodiscard]] bool viewIsAdoptedSurfaceDescendant(const standin::View* v) const noexcept;
  // What the click monitor does with a left mouse-down in `w` at (x, y),
  // a point of its content view from the bottom left: when a view is
  // adopted and the view hit there lies in one, it becomes the window's
  // first responder. True when the focus moved.
  bool handleAdoptedSurfaceClick(standin::Window& w, double x, double y) noexcept;
  // Installed with the first adoption and kept for the host's life.
  [[nodiscard]] bool adoptedSurfaceClickMonitorInstalled() const noexcept { return adoptedSurfaceClickMonitor_ != 0; }
  // The action of every control that has a command: kind 6.
  void emitNativeCommandForSender(standin::View& sender) noexcept;
  [[nodiscard]] standin::View* nativeView(uint64_t windowId, std::string_view label) const noexcept;
  [[nodiscard]] size_t nativeViewCount() const noexcept;

  // --- web views (main thread): a window's main web view ("main"), made on
  // demand, and child web views by window id and label
  static constexpr size_t kChildWebViewCapacity = 16;
  // A web-view layer is a z position: any 32-bit number.
  // The window's main web view, made with the page bridge, the page script,
  // the window's app asset scheme and developer extras on its first use;
  // null when the window (the main window for id 1) is missing.
  VorlinWebView* ensureMainWebViewForWindowId(uint64_t windowId) noexcept;
  // Kind 2: the window's asset scheme takes the root, entry and fallback and
  // ORIGIN/ENTRY loads; kind 1: the source loads when it is a URL; any other
  // kind: the source as HTML without base URL. Nothing without a window.
  void loadSource(uint64_t windowId, std::string_view source, int32_t kind, std::string_view assetRoot,
                  std::string_view entry, std::string_view origin, bool spaFallback) noexcept;
  // False for an empty label or URL, a frame value that is negative or not
  // finite, a size that is 0, no window, a URL that is none or that the
  // policy refuses, 16 child web views already, or a key in use.
  [[nodiscard]] bool createWebView(uint64_t windowId, std::string_view label, std::string_view url, double x, double y,
                                   double width, double height, int32_t layer, bool transparent,
                                   bool bridgeEnabled) noexcept;
  // "main" (made when missing) or a child; "main" stops following the
  // window's size.
  [[nodiscard]] bool setWebViewFrame(uint64_t windowId, std::string_view label, double x, double y, double width,
                                     double height) noexcept;
  [[nodiscard]] bool navigateWebView(uint64_t windowId, std::string_view label, std::string_view url) noexcept;
  // 0.25 to 5.
  [[nodiscard]] bool setWebViewZoom(uint64_t windowId, std::string_view label, double zoom) noexcept;
  [[nodiscard]] bool setWebViewLayer(uint64_t windowId, std::string_view label, int32_t layer) noexcept;
  // Child web views only ("main" names none).
  [[nodiscard]] bool closeWebView(uint64_t windowId, std::string_view label) noexcept;
  // The window's child web views close, then it is re-stacked once.
  void closeWebViewsInWindow(uint64_t windowId) noexcept;
  // The window's main web view, child web views and top-level native views
  // go above every other view of the content view, sorted by layer (equal
  // layers keep their order), then their covered rects are recomputed.
  void reorderWebViewsInWindow(uint64_t windowId) noexcept;
  // For each web view and GPU surface of the window: the parts of it that
  // shown views stacked above cover, in its own coordinates; a web view's
  // page gets them as blocks that swallow the mouse.
  void updateCoveredMouseRectsInWindow(uint64_t windowId) noexcept;
  // A window's main web view, its own (no fallback), or null.
  [[nodiscard]] VorlinWebView* mainWebView(uint64_t windowId) const noexcept;
  // The window's main web view (for window 1, the main window's).
  [[nodiscard]] VorlinWebView* webViewForWindowId(uint64_t windowId) const noexcept;
  [[nodiscard]] VorlinWebView* childWebView(uint64_t windowId, std::string_view label) const noexcept;
  [[nodiscard]] size_t childWebViewCount() const noexcept;
  // The main web view of the window in slot `index` of the host's window
  // table (null for an empty slot or one without).
  [[nodiscard]] VorlinWebView* mainWebViewAt(size_t index) const noexcept {
    return index < standin::Application::kWindowCapacity ? windows_[index].mainWebView.get() : nullptr;
  }
  // The child web views in creation order (null past the last).
  [[nodiscard]] VorlinWebView* childWebViewAt(size_t index) const noexcept {
    return index < kChildWebViewCapacity ? childWebViews_[index].get() : nullptr;
  }
  // Main web views that follow the window's size take its content bounds.
  void resizeFollowingWebViews(uint64_t windowId) noexcept;
  // The record behind a web view or behind its place in a window, or null.
  [[nodiscard]] VorlinWebView* webViewRecord(const standin::WebView* web) const noexcept;
  [[nodiscard]] VorlinWebView* webViewRecord(const standin::View* v) const noexcept;
  // Files dropped on a window (or a web view of it): kind 10 with the
  // non-empty paths joined by NUL bytes; false when none is left.
  bool emitDroppedFileURLs(std::span<const std::string_view> paths, uint64_t windowId) noexcept;

  // --- page bridge (main thread)
  // A web view's page posted: with a bridge callback, the message text
  // (the body's text, or its JSON, or "{}"), the posting frame's origin and
  // the label ("main" when empty) go to the runtime, and a frame tick is
  // armed; without one the message is dropped.
  void receiveBridgeMessage(const standin::ScriptMessage& message, uint64_t windowId, std::string_view label) noexcept;
  // Delivers a response into the page's window.omber._complete ("{}" for a
  // text that is not one JSON value): "main" (or empty) is the window's main
  // web view (else the main window's), any other label a child web view;
  // none drops it.
  void completeBridgeWithResponse(std::string_view response, uint64_t windowId, std::string_view label) noexcept;
  // "webview:navigate" into the window's main page when a child web view's
  // main frame navigates; nothing for a main web view.
  void emitNavigationForWebView(const standin::WebView& webView, std::string_view url) noexcept;
  void removeBridgeHandlerForChildWebView(VorlinWebView& webView) noexcept;
  void removeAllChildBridgeHandlers() noexcept;
  // The navigation delegate's two entries.
  [[nodiscard]] standin::NavigationPolicy decideWebViewNavigation(standin::WebView& webView,
                                                                  const standin::NavigationAction& action) noexcept;
  void webViewDidFinishNavigation(standin::WebView& webView) noexcept;
  // The view-focus monitor: a mouse-down whose hit view is (inside) a web
  // view reports kind 22 with its window id and label.
  void handleViewFocusClick(standin::Window& w, double x, double y) noexcept;
  [[nodiscard]] bool viewFocusMonitorInstalled() const noexcept { return viewFocusEventMonitor_ != 0; }

  // --- GPU surfaces (main thread)
  // The surface's frame request (its first frame, or a paced one once it
  // shows content); false when the window has no GPU surface of that label.
  [[nodiscard]] bool requestGpuSurfaceFrame(uint64_t windowId, std::string_view label) noexcept;
  // The runtime's note that the next frame answers input: a slowed
  // emission comes at the screen's pace again. False as above.
  [[nodiscard]] bool noteGpuSurfaceInput(uint64_t windowId, std::string_view label) noexcept;
  // Shows `rgba` (width × height straight RGBA8 pixels, rows top first) on
  // the surface at the backing scale, `dirty` naming the changed area when
  // not null. An accepted present shows the window when its show waits for
  // the first present. False, changing nothing shown, when the window has
  // no GPU surface of that label or the surface refuses the present.
  [[nodiscard]] bool presentGpuSurfacePixels(uint64_t windowId, std::string_view label, uint64_t width, uint64_t height,
                                             double scale, const standin::Rect* dirty,
                                             std::span<const uint8_t> rgba) noexcept;
  // Every surface whose frame was changed since the last turn takes its new
  // geometry (and reports a new drawable size).
  void flushGpuSurfaceGeometry() noexcept;
  // Every surface of the window, depth first in stacking order, reports its
  // size (the window's content layout changed).
  void emitGpuSurfaceResizes(uint64_t windowId) noexcept;
  // The surface view behind the serial or the key, or null.
  [[nodiscard]] VorlinMetalSurfaceView* surfaceViewWithSerial(uint64_t serial) const noexcept;
  [[nodiscard]] VorlinMetalSurfaceView* surfaceView(uint64_t windowId, std::string_view label) const noexcept;
  // The clear colour of a presented packet as the window's background,
  // when it differs from the one last applied to that window.
  void applyWindowClearColor(uint64_t windowId, uint8_t r, uint8_t g, uint8_t b, uint8_t a) noexcept;
  // Pops a context menu of `items` (the first 32) up over the native view
  // the label names, else over the content view of the window (no window
  // but the ones made: id 1 is the main window only while it is open), at
  // (x, y) from the view's top left. The menu appears on the next turn of
  // the main queue; the turn after it closes, kind 19 reports the choice
  // (0 without one) with `token`. False, showing nothing, for no items or
  // no such window.
  [[nodiscard]] bool showContextMenu(uint64_t windowId, std::string_view label, uint64_t token,
                                     std::span<const ContextMenuItemArgs> items, double x, double y) noexcept;
  // The user's answer to the menu that tracks: the entry of `itemId`, or
  // dismissal for 0. False, leaving it tracking, when none tracks or the id
  // names no entry that can be chosen.
  [[nodiscard]] bool answerContextMenu(uint32_t itemId) noexcept;
  // Replaces the surface's accessibility nodes (at most 64) and keeps
  // their ids, labels and frames; a "a11y" line goes to the process run's
  // record. False, keeping what it had, when the window has no GPU surface
  // of that label (or a label longer than 64 bytes), or for more than 64
  // nodes.
  [[nodiscard]] bool updateWidgetAccessibility(uint64_t windowId, std::string_view label,
                                               std::span<const VorlinAppKitWidgetAccessibilityNode> nodes) noexcept;
  // The scroll areas the surface's runtime describes. The stand-in's
  // surfaces have no native scroll views: their wheel input goes to the
  // runtime, so the host checks the surface and keeps the count alone.
  // False when the window has no GPU surface of that label.
  [[nodiscard]] bool setGpuSurfaceScrollDrivers(uint64_t windowId, std::string_view label,
                                                std::span<const VorlinAppKitScrollDriver> drivers,
                                                std::span<const double> occluders) noexcept;
  static constexpr size_t kScrollDriverCapacity = 16;
  static constexpr size_t kOccluderCapacity = 8;
  [[nodiscard]] size_t scrollDriverCount() const noexcept { return scrollDriverCount_; }
  // The drivers and occluder rectangles (x, y, width, height each) as last
  // received.
  [[nodiscard]] std::span<const VorlinAppKitScrollDriver> scrollDrivers() const noexcept {
    return {scrollDrivers_, scrollDriverCount_};
  }
  [[nodiscard]] std::span<const double> occluders() const noexcept { return {occluders_, occluderCount_ * 4}; }
  // What the host keeps of the surface's last accessibility nodes; null
  // when there is no such surface or it received none.
  [[nodiscard]] const SurfaceAccessibilityRecord* surfaceAccessibility(uint64_t windowId,
                                                                       std::string_view label) const noexcept;
  // --- GPU packets and images (main thread; appkit_host_packets.cpp)
  // A JSON packet, handed to the surface's JSON entry: -1 when the window
  // has no GPU surface of that label (or the surface fails drawing it), 0
  // refused, 1 presented. A presented packet applies its clear colour to
  // the window, shows the window when its show waits for the first
  // present, and starts the input road when it waits for one; a "packet"
  // line goes to the process run's record for every answer but -1 of a
  // missing surface.
  [[nodiscard]] int32_t presentGpuSurfacePacketJson(uint64_t windowId, std::string_view label,
                                                    const PacketPresentArgs& args,
                                                    std::span<const uint8_t> bytes) noexcept;
  // A binary packet, handed to the surface's binary entry; as the JSON one.
  [[nodiscard]] int32_t presentGpuSurfacePacketBinary(uint64_t windowId, std::string_view label,
                                                      const PacketPresentArgs& args,
                                                      std::span<const uint8_t> bytes) noexcept;
  // Keeps the image under its id, replacing one of that id; false for id
  // 0, a side of 0 or above 8192, bytes that are not width × height × 4, a
  // full store or no memory.
  [[nodiscard]] bool uploadGpuSurfaceImage(uint64_t imageId, uint64_t width, uint64_t height,
                                           std::span<const uint8_t> rgba) noexcept;
  // False for the id 0 only: an id without an image is removed already.
  [[nodiscard]] bool removeGpuSurfaceImage(uint64_t imageId) noexcept;
  // The canvas image store the surfaces' image actions upload from.
  [[nodiscard]] const CanvasImageTable& canvasImageStore() const noexcept { return imageStore_; }
  // The surface's packet record; null when there is no such surface or it
  // was given no packet.
  [[nodiscard]] const SurfacePacketRecord* surfacePackets(uint64_t windowId, std::string_view label) const noexcept;
  void setPacketMode(PacketMode mode) noexcept { packetMode_ = mode; }
  [[nodiscard]] PacketMode packetMode() const noexcept { return packetMode_; }

  // --- the input road (main thread; appkit_host_input.cpp)
  void setSnapshotCallback(vorlin_appkit_snapshot_callback callback, void* context) noexcept {
    snapshotCallback_ = callback;
    snapshotContext_ = context;
  }
  // Reads VORLIN_STANDIN_INPUT, when set, for playing once the first
  // surface presents. A file that cannot be read prints one line.
  void loadInputRoadFromEnvironment() noexcept;
  // Plays one line now (the test API; a sleep does nothing). False for an
  // unreadable line ("bad input line N" printed) or a step that could not
  // be played (why printed).
  bool playInputLine(std::string_view line, uint64_t number) noexcept;
  // Lines of the road not yet played (tests).
  [[nodiscard]] bool inputRoadPending() const noexcept { return inputAt_ < inputText_.size(); }

  // --- the status item (main thread): at most one in the menu bar
  // Replaces the status item by a new one without menu. Absent texts (a
  // null pointer or length 0 at the interface) count as not given.
  void createTray(std::optional<std::string_view> iconPath, std::optional<std::string_view> title,
                  std::optional<std::string_view> tooltip) noexcept;
  // Replaces the item's menu: parallel arrays of `count` entries, a null
  // array reading as zeros (ids and flags) or empty labels. Without an item
  // nothing happens; entries past the menu's capacity are dropped.
  void updateTrayMenu(const uint32_t* itemIds, const char* const* labelPtrs, const uint64_t* labelLens,
                      const uint32_t* separators, const uint32_t* enabled, uint64_t count) noexcept;
  // Sets the button title; an empty one on a button without image shows
  // the fallback title. Without an item nothing happens.
  void updateTrayTitle(std::string_view title) noexcept;
  void removeTray() noexcept;
  // The current status item, or null.
  [[nodiscard]] const standin::StatusItem* statusItem() const noexcept { return statusItem_; }
  // One character: the first of the application name (a whole code point).
  [[nodiscard]] std::string_view fallbackTrayTitle() const noexcept;
  // What a menu entry's choice does: the tray callback with its id.
  static void trayMenuItemClicked(void* host, uint32_t itemId) noexcept;

  // --- declarations from the runtime
  void setBridgeCallback(vorlin_appkit_bridge_callback callback, void* context) noexcept;
  void setTrayCallback(vorlin_appkit_tray_callback callback, void* context) noexcept;
  void setAllowedNavigationOrigins(PolicyList origins, PolicyList externalUrls, int64_t action) noexcept;

  // --- the navigation policy (main thread; appkit_host_navigation.cpp)
  // No URL, a URL without scheme and an "about" URL are always allowed;
  // any other when the allowed navigation origins match it.
  [[nodiscard]] bool allowsNavigationURL(const UrlParts* url) const noexcept;
  // With the external-link action 1 and the URL among the allowed external
  // URLs, hands it to the workspace to open in its default handler: true.
  [[nodiscard]] bool openExternalURLIfAllowed(const UrlParts& url) noexcept;
  // The decision on a navigation a page starts, with the external-link step
  // carried out when the decision offers the URL to it (`openedExternal`).
  [[nodiscard]] NavigationDecision decidePolicyForNavigation(const UrlParts* url, NavigationTarget target,
                                                             bool& openedExternal) noexcept;
  void setMenus(const char* const* titlePtrs, const uint64_t* titleLens, uint64_t menuCount,
                const uint32_t* itemMenuIndices, const char* const* labelPtrs, const uint64_t* labelLens,
                const char* const* commandPtrs, const uint64_t* commandLens, const char* const* keyPtrs,
                const uint64_t* keyLens, const uint32_t* modifiers, const uint32_t* separators, const uint32_t* enabled,
                const uint32_t* checked, uint64_t itemCount) noexcept;
  void setShortcuts(const char* const* idPtrs, const uint64_t* idLens, const char* const* keyPtrs,
                    const uint64_t* keyLens, const uint32_t* modifiers, uint64_t count) noexcept;

  // --- menus, shortcuts and the about panel (main thread; appkit_host_menus.cpp)
  // The standard menu bar: the application menu, File, Edit, View (its web
  // entries only with web content) and Window, which is the windows menu.
  void buildMenuBar() noexcept;
  // The application menu as the bar's next item: About, Hide, Hide Others,
  // Show All, Quit, under the display name.
  void addApplicationMenuToMenu(standin::Menu& bar) noexcept;
  // A standard item at the end of `menu` (null when it cannot be added);
  // its target is the host when the host carries the action out.
  standin::MenuItem* menuItem(standin::Menu& menu, std::string_view title, std::string_view action,
                              std::string_view key, uint64_t modifierMask) noexcept;
  // An item of a declared menu: the key as a key equivalent (one character
  // lower-cased, a longer name through the named-key table), the modifiers'
  // low eight bits as the mask, the command as its represented object.
  standin::MenuItem* commandMenuItem(standin::Menu& menu, std::string_view label, std::string_view command,
                                     std::string_view key, uint32_t modifiers, bool enabled, bool checked) noexcept;
  // Kind 7 with the item's command (nothing for an empty one).
  void menuCommandItemClicked(const standin::MenuItem& item) noexcept;
  // The id of the key window, else of the main window; 1 when the host
  // holds neither under an id.
  [[nodiscard]] uint64_t activeCommandWindowId() const noexcept;
  // True when a declared shortcut matched the key down (kind 5 emitted).
  [[nodiscard]] bool handleShortcutEvent(const standin::InputEvent& event) noexcept;
  void emitShortcut(const ShortcutRecord& shortcut, const standin::InputEvent& event) noexcept;
  void showAboutPanel() noexcept;
  // The View menu's two web-content actions on the key window's main web
  // view (else the main window's): reload it, or show its inspector.
  void reload() noexcept;
  void toggleWebInspector() noexcept;
  [[nodiscard]] VorlinWebView* mainWebViewForWindow(const standin::Window* w) const noexcept;
  // The key-down monitor of the run (installed by run, removed by stop).
  [[nodiscard]] bool hasShortcutEventMonitor() const noexcept { return shortcutEventMonitor_ != 0; }
  void emitEventNamed(uint64_t windowId, std::string_view name, std::string_view detailJson) noexcept;

  // --- video (main thread; appkit_host_video.cpp)
  // Loads stop what plays first and keep the token even when they fail:
  // 0 loaded, 1 no file at the path / 2 not a URL with a scheme.
  [[nodiscard]] int32_t videoLoadPath(std::string_view path, uint64_t token, vorlin_appkit_video_push_fn push,
                                      void* pushContext) noexcept;
  [[nodiscard]] int32_t videoLoadURL(std::string_view url, uint64_t token, vorlin_appkit_video_push_fn push,
                                     void* pushContext) noexcept;
  // False when nothing is loaded (stop: when nothing was).
  bool videoPlay() noexcept;
  bool videoPause() noexcept;
  bool videoStop() noexcept;
  bool videoSeekToMs(uint64_t ms) noexcept;
  bool videoSetVolume(double volume) noexcept;
  bool videoSetMuted(bool muted) noexcept;
  bool videoSetLoop(bool loop) noexcept;
  [[nodiscard]] bool videoFrameTimerRunning() const noexcept { return videoFrameTimer_ != 0; }
  [[nodiscard]] bool videoPositionTimerRunning() const noexcept { return videoPositionTimer_ != 0; }
  [[nodiscard]] const standin::VideoPlayer* videoPlayer() const noexcept { return videoPlayer_.get(); }
  // --- audio (main thread; appkit_host_audio.cpp): one source at a time,
  // reported as kind 20 events (loaded, position every 0.5 s, ended,
  // failed, and the 32-band spectrum up to 25 times a second while a
  // window is on screen).
  // 0 loaded, 1 no such file, 2 not decodable (the previous source is
  // stopped either way).
  [[nodiscard]] int32_t audioLoadPath(std::string_view path) noexcept;
  // 0 streaming from the URL, 1 loaded from the complete cache file, 2 not
  // a URL with a scheme. A cache file of another size than an expected one
  // (0: any) is deleted, and a download replaces it.
  [[nodiscard]] int32_t audioLoadURL(std::string_view url, std::string_view cachePath, uint64_t expectedBytes) noexcept;
  // False when nothing is loaded (stop: when nothing was).
  [[nodiscard]] bool audioPlay() noexcept;
  [[nodiscard]] bool audioPause() noexcept;
  [[nodiscard]] bool audioStop() noexcept;
  [[nodiscard]] bool audioSeekToMs(uint64_t ms) noexcept;
  [[nodiscard]] bool audioSetVolume(double volume) noexcept;
  // What tests look at.
  [[nodiscard]] standin::audio_player::Player* audioPlayer() const noexcept { return audioPlayer_.get(); }
  [[nodiscard]] bool audioCacheDownloadRunning() const noexcept;
  [[nodiscard]] const SpectrumTapState* audioSpectrumState() const noexcept { return audioSpectrumState_; }
  [[nodiscard]] bool audioPositionTimerRunning() const noexcept { return audioPositionTimer_ != 0; }
  [[nodiscard]] bool audioSpectrumTimerRunning() const noexcept { return audioSpectrumTimer_ != 0; }
  // True when some part of some host window is on screen.
  [[nodiscard]] bool anyHostWindowVisibleOnGlass() const noexcept;

  // --- what the host holds (read by tests and later subsystems)
  [[nodiscard]] standin::Application& application() noexcept { return *app_; }
  [[nodiscard]] standin::Window* mainWindow() noexcept { return window_; }
  [[nodiscard]] std::string_view appName() const noexcept { return appName_.view(); }
  [[nodiscard]] std::string_view displayName() const noexcept { return displayName_.view(); }
  [[nodiscard]] std::string_view appVersion() const noexcept { return appVersion_.view(); }
  [[nodiscard]] std::string_view aboutDescription() const noexcept { return aboutDescription_.view(); }
  [[nodiscard]] bool hasWebContent() const noexcept { return hasWebContent_; }
  [[nodiscard]] std::string_view bundleIdentifier() const noexcept { return bundleIdentifier_.view(); }
  [[nodiscard]] std::string_view iconPath() const noexcept { return iconPath_.view(); }
  [[nodiscard]] std::string_view windowLabel() const noexcept { return windowLabel_.view(); }
  [[nodiscard]] const PolicyList& allowedNavigationOrigins() const noexcept { return allowedNavigationOrigins_; }
  [[nodiscard]] const PolicyList& allowedExternalUrls() const noexcept { return allowedExternalUrls_; }
  [[nodiscard]] int64_t externalLinkAction() const noexcept { return externalLinkAction_; }
  // False while the standard menu bar is in place.
  [[nodiscard]] bool hasDeclaredMenus() const noexcept { return declaredMenus_; }
  [[nodiscard]] size_t shortcutCount() const noexcept { return shortcutCount_; }
  [[nodiscard]] const ShortcutRecord* shortcut(size_t i) const noexcept {
    return i < shortcutCount_ ? &shortcuts_[i] : nullptr;
  }
  [[nodiscard]] vorlin_appkit_bridge_callback bridgeCallback() const noexcept { return bridgeCallback_; }
  [[nodiscard]] void* bridgeContext() const noexcept { return bridgeContext_; }
  [[nodiscard]] vorlin_appkit_tray_callback trayCallback() const noexcept { return trayCallback_; }
  [[nodiscard]] void* trayContext() const noexcept { return trayContext_; }

 private:
  struct AppTimer {
    uint64_t timerId = 0;
    uint64_t token = 0;  // 0: free slot
  };

  VorlinAppKitHost() noexcept = default;
  ~VorlinAppKitHost();

  [[nodiscard]] bool initialise(const HostOptions& options) noexcept;
  void configureApplication() noexcept;
  void loadDockIconFromFile(std::string_view path) noexcept;
  static void loadDockIconOffMainThread(void* load) noexcept;
  static void onNotification(void* host, standin::Notification notification) noexcept;
  void dropAdoptedViewSurface(standin::View& v) noexcept;
  void installAdoptedSurfaceClickMonitor() noexcept;
  void appTimerFired(const standin::TimerFiring& firing) noexcept;
  static void onWillTerminate(void* host) noexcept;
  [[nodiscard]] standin::Window* windowOrMain(uint64_t windowId) const noexcept;

  // Per-window state of the host, by window id (free while `window` is null).
  struct HostWindow {
    standin::Window* window = nullptr;
    uint64_t deferredShowAtNs = 0;  // creation time while a deferred show is pending
    bool passiveShow = false;       // its implicit show does not activate the application
    bool policyHidden = false;      // hidden by its close policy or a hide call
    // Its main web view and app asset scheme, made together on first use.
    std::unique_ptr<VorlinWebView> mainWebView;
    std::shared_ptr<VorlinAssetSchemeHandler> assetHandler;
  };
  [[nodiscard]] HostWindow* hostWindow(uint64_t windowId) noexcept;
  [[nodiscard]] const HostWindow* hostWindow(uint64_t windowId) const noexcept;
  void attachWindowDelegate(standin::Window* w) noexcept;
  void windowWillClose(standin::Window& w) noexcept;
  // One "window" line of the process run's record, when one is open.
  void noteWindowToRecord(const standin::Window& w, bool closed) noexcept;
  void emitDeferredWindowShownLine(uint64_t windowId, const char* reason, uint64_t createdAtNs) noexcept;

  // Native-view steps.
  [[nodiscard]] standin::Window* windowForViews(uint64_t windowId) const noexcept;
  // The window's asset handler, else the main window's; null when neither
  // has made one.
  [[nodiscard]] std::shared_ptr<VorlinAssetSchemeHandler> assetHandlerForWindowId(uint64_t windowId) const noexcept;
  // A web view's configuration: the window's asset scheme when there is one,
  // with the bridge its handler under kBridgeHandlerName and the page script
  // at document start of the main frame, developer extras on.
  [[nodiscard]] std::unique_ptr<VorlinWebView> makeWebView(uint64_t windowId, std::string_view label,
                                                           std::shared_ptr<VorlinAssetSchemeHandler> assets,
                                                           bool bridge) noexcept;
  // A child's frame from the content view's top left into the content view.
  [[nodiscard]] standin::Rect webViewFrameForWindow(const standin::Window& w, double x, double y, double width,
                                                    double height) const noexcept;
  // "main" (made when missing) or the window's child of that label.
  [[nodiscard]] VorlinWebView* webViewForLabel(uint64_t windowId, std::string_view label) noexcept;
  void destroyWebView(std::unique_ptr<VorlinWebView>& webView) noexcept;
  void applyCoveredMouseRects(VorlinWebView& webView) noexcept;
  void installViewFocusMonitor() noexcept;
  void removeViewFocusMonitor() noexcept;
  [[nodiscard]] bool buildNativeView(standin::View& v, int32_t kind, std::string_view label, std::string_view role,
                                     std::string_view text) noexcept;
  [[nodiscard]] bool applyNativeViewState(standin::View& v, bool enabled, std::optional<std::string_view> role,
                                          std::optional<std::string_view> accessibilityLabel,
                                          std::optional<std::string_view> text) noexcept;
  [[nodiscard]] bool configureNativeViewCommand(standin::View& v, std::string_view command) noexcept;
  // A GPU surface whose frame was changed takes it on the next turn of the
  // main queue (as a view lays out on the loop's next pass), so that its
  // resize report never enters the caller's own event handling.
  void noteSurfaceGeometry(standin::View& v) noexcept;
  // Disarms every surface's pending frame and placeholder (the run is
  // ending).
  void cancelGpuSurfaceFrames() noexcept;
  // The packet record of surface `v` (made or taken over from a surface
  // that is gone), or null when memory runs out.
  [[nodiscard]] SurfacePacketRecord* packetRecordFor(standin::View& v) noexcept;
  // Either packet form through the surface's entry: the host's switch,
  // the counts, the dump with `extension` and the notes around it.
  [[nodiscard]] int32_t presentGpuSurfacePacket(uint64_t windowId, std::string_view label,
                                                const PacketPresentArgs& args, std::span<const uint8_t> bytes,
                                                bool binary) noexcept;
  // What the surface keeps of a packet it took (either form), its dump with
  // `extension`, and what its first present starts: the input road.
  void recordAcceptedPacket(SurfacePacketRecord& r, std::string_view label, const PacketPresentArgs& args,
                            std::span<const uint8_t> bytes, const standin::session_script::PacketNote& note,
                            std::string_view extension) noexcept;
  // Notes a packet present's answer; a taken one (1) applies the packet's
  // clear colour to the window and shows a window waiting for its first
  // present.
  int32_t answerPacket(uint64_t windowId, const PacketPresentArgs& args, standin::session_script::PacketNote& note,
                       int32_t answer) noexcept;
  [[nodiscard]] standin::View* gpuSurface(uint64_t windowId, std::string_view label) const noexcept;
  [[nodiscard]] standin::Rect viewFrameForContainer(const standin::View& v, double x, double y, double width,
                                                    double height) const noexcept;

  // Input-road steps.
  void startInputRoad() noexcept;
  void playNextInputSteps() noexcept;
  void scheduleNextInputStep(uint64_t waitNs, uint64_t number) noexcept;
  void stopInputRoad() noexcept;
  [[nodiscard]] bool playInputStep(const input_road::Step& step, uint64_t number) noexcept;
  // The GPU surface a line names: "@LABEL" in any window, else the main
  // window's first GPU surface.
  [[nodiscard]] standin::View* inputSurface(std::string_view label) const noexcept;
  // An input step as the window system and the input method deliver it to
  // the surface, at (x, y) of its top-left points.
  void playSurfaceInput(VorlinMetalSurfaceView& surface, const input_road::Step& step, double x, double y) noexcept;
  // An accessibility step as assistive technology performs it on the
  // widget's element.
  bool playAccessibilityAction(standin::View& v, const input_road::Step& step, uint64_t widgetId,
                               uint64_t number) noexcept;

  // audio (appkit_host_audio.cpp)
  [[nodiscard]] int32_t audioLoadLocal(std::string_view path) noexcept;
  void emitAudioEventOfKind(VorlinAppKitMediaEventKind kind) noexcept;
  void audioInstallItem(std::unique_ptr<standin::audio_player::Player> player, bool localSource) noexcept;
  void audioInstallSpectrumTap(uint64_t itemGeneration) noexcept;
  void startAudioCacheDownload(std::string_view url, std::string_view cachePath, uint64_t expectedBytes) noexcept;
  void audioItemStatusChanged() noexcept;
  void audioTimeControlChanged() noexcept;
  void audioDidPlayToEnd() noexcept;
  void audioDidFail() noexcept;
  void audioTearDownSpectrumTap() noexcept;
  void audioTearDownPlayer(bool cancelDownload) noexcept;
  void audioPositionTimerFired() noexcept;
  void stopAudioPositionTimer() noexcept;
  void audioSpectrumTimerFired() noexcept;
  void stopAudioSpectrumTimer() noexcept;
  std::unique_ptr<standin::audio_player::Player> audioPlayer_;
  bool audioSourceIsLocal_ = false;
  bool audioBuffering_ = false;
  bool audioLoadedEmitted_ = false;
  bool audioObservingStatus_ = false;
  uint64_t audioItemGeneration_ = 0;  // a new one per installed item
  uint64_t audioPositionTimer_ = 0;   // timer tokens
  uint64_t audioSpectrumTimer_ = 0;
  standin::audio_player::Tap* audioSpectrumTap_ = nullptr;
  SpectrumTapState* audioSpectrumState_ = nullptr;  // owned by the tap
  uint64_t audioSpectrumLastWritten_ = 0;
  uint64_t audioSpectrumFreshNs_ = 0;
  std::unique_ptr<SpectrumFft> audioSpectrumFft_;
  uint64_t audioCacheDownload_ = 0;  // the download task's id

  standin::Application* app_ = nullptr;
  // Unique per host made in the process: what work on other threads checks
  // besides the address.
  uint64_t serial_ = 0;

  // identity
  standin::OwnedBytes appName_, displayName_, appVersion_, aboutDescription_;
  bool hasWebContent_ = false;
  standin::OwnedBytes bundleIdentifier_, iconPath_, windowLabel_;

  // event sink
  vorlin_appkit_event_callback callback_ = nullptr;
  void* context_ = nullptr;

  // run state
  std::atomic<bool> didShutdown_{false};
  std::atomic<bool> pendingPreRunStop_{false};
  bool observesApplicationActivation_ = false;
  bool observesAppearanceChanges_ = false;
  uint64_t activationObservers_[2]{};
  uint64_t appearanceObservers_[2]{};
  bool reopenDelegate_ = false;
  uint64_t adoptedSurfaceClickMonitor_ = 0;  // its token
  bool willTerminateObserver_ = false;

  // frames and timers
  uint64_t timer_ = 0;  // token of the pending frame tick
  bool timerAnimation_ = false;  // it is an animation tick
  std::atomic<bool> crossThreadFramePending_{false};
  int64_t bridgeFrameKeepalive_ = 0;
  AppTimer appTimers_[kAppTimerCapacity]{};

  // GPU surfaces and the context menu
  uint64_t nextSurfaceSerial_ = 1;
  size_t scrollDriverCount_ = 0;
  VorlinAppKitScrollDriver scrollDrivers_[kScrollDriverCapacity]{};
  double occluders_[kOccluderCapacity * 4]{};
  size_t occluderCount_ = 0;
  bool surfaceGeometryFlushPosted_ = false;
  // The clear colour last applied per window (R<<24 | G<<16 | B<<8 | A).
  struct AppliedClearColor {
    uint64_t windowId = 0;  // 0: free
    uint32_t rgba = 0;
  };
  AppliedClearColor appliedClearColors_[32]{};
  // One record per GPU surface that could exist, made at the first update.
  // GPU packets: one record per surface that could exist, each made at its
  // surface's first packet; the uploaded images and their bytes.
  PacketMode packetMode_ = PacketMode::full;
  std::unique_ptr<SurfacePacketRecord> packets_[kNativeViewCapacity];
  CanvasImageTable imageStore_;
  uint64_t imageBytes_ = 0;
  std::unique_ptr<SurfaceAccessibilityRecord[]> accessibility_;

  // the input road
  vorlin_appkit_snapshot_callback snapshotCallback_ = nullptr;
  void* snapshotContext_ = nullptr;
  standin::OwnedBytes inputText_;
  size_t inputAt_ = 0;
  uint64_t inputLineNumber_ = 0;
  bool inputWaitsForPresent_ = false;
  uint64_t inputTimer_ = 0;
  // The decoded texts of the line being played.
  char inputTexts_[input_road::kTextCapacity];

  // windows
  standin::Window* window_ = nullptr;  // the main window while it is open
  HostWindow windows_[standin::Application::kWindowCapacity]{};

  // web views
  std::unique_ptr<VorlinWebView> childWebViews_[kChildWebViewCapacity];  // in creation order, no gaps
  HostNavigationDelegate navigationDelegate_{*this};
  uint64_t viewFocusEventMonitor_ = 0;  // its token

  // page bridge, security policy, status item
  vorlin_appkit_bridge_callback bridgeCallback_ = nullptr;
  void* bridgeContext_ = nullptr;
  PolicyList allowedNavigationOrigins_;
  PolicyList allowedExternalUrls_;
  int64_t externalLinkAction_ = 0;
  vorlin_appkit_tray_callback trayCallback_ = nullptr;
  void* trayContext_ = nullptr;
  standin::StatusItem* statusItem_ = nullptr;  // owned by the application's status area

  // menus and shortcuts
  bool declaredMenus_ = false;
  std::unique_ptr<ShortcutRecord[]> shortcuts_;
  size_t shortcutCount_ = 0;
  // The first shortcut of each key bucket: a key down looks at the few
  // shortcuts of its key's bucket, not at all of them.
  static constexpr size_t kShortcutBuckets = 64;
  uint32_t shortcutBuckets_[kShortcutBuckets]{};  // index + 1; 0: none
  // A list replaced while one of its shortcuts is being reported: the
  // report's texts stay readable until it returns.
  std::unique_ptr<ShortcutRecord[]> retiredShortcuts_;
  uint32_t shortcutEmitDepth_ = 0;
  uint64_t shortcutEventMonitor_ = 0;
  void installShortcutEventMonitor() noexcept;
  void removeShortcutEventMonitor() noexcept;
  // The id under which the host holds the window.
  [[nodiscard]] std::optional<uint64_t> idOfWindow(const standin::Window* w) const noexcept;
  // video: the player carries its item and output; notes of an earlier
  // item (a different serial) are ignored.
  std::unique_ptr<standin::VideoPlayer> videoPlayer_;
  uint64_t videoItemSerial_ = 0;
  bool videoOutputAttached_ = false;
  vorlin_appkit_video_push_fn videoSinkPush_ = nullptr;
  void* videoSinkContext_ = nullptr;
  uint64_t videoToken_ = 0;
  std::unique_ptr<uint8_t[]> videoFrameBuffer_;
  uint64_t videoFrameBufferLen_ = 0;
  // Pushes under way, and the staging buffer of a video torn down by one.
  uint32_t videoPushDepth_ = 0;
  std::unique_ptr<uint8_t[]> videoRetiredFrameBuffer_;
  uint64_t videoStreamWidth_ = 0, videoStreamHeight_ = 0;
  bool videoSourceIsLocal_ = false, videoBuffering_ = false, videoLoadedEmitted_ = false, videoLooping_ = false;
  bool videoPosterPending_ = false, videoObservingStatus_ = false;
  int32_t videoPosterTicks_ = 0;
  uint64_t videoPositionTimer_ = 0, videoFrameTimer_ = 0;
  static void videoNote(void* host, uint64_t itemId, standin::VideoNote note, bool finished) noexcept;
  void emitVideoEventOfKind(uint32_t kind) noexcept;
  void videoInstallItem(const standin::VideoSource* source, bool local, vorlin_appkit_video_push_fn push,
                        void* pushContext) noexcept;
  [[nodiscard]] bool videoAttachOutput() noexcept;
  void videoPumpFrame() noexcept;
  void videoItemStatusChanged() noexcept;
  void videoTimeControlChanged() noexcept;
  void videoDidPlayToEnd() noexcept;
  void videoDidFail() noexcept;
  void videoTearDownPlayer() noexcept;
  void startVideoFrameTimer() noexcept;
  void stopVideoFrameTimer() noexcept;
  void videoFrameTimerFired() noexcept;
  void videoPositionTimerFired() noexcept;
  void stopVideoPositionTimer() noexcept;
};

}  // namespace vorlin::host
