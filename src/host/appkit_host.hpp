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
#include <string_view>

#include "host/host_text.hpp"
#include "host/vorlin_appkit.h"
#include "standin/application.hpp"
#include "standin/owned_bytes.hpp"

namespace vorlin::host {

// Stands in for the reverse-domain identifier of the framework when the app
// gives none.
inline constexpr std::string_view kDefaultBundleIdentifier = "dev.vorlin.app";
// One frame tick: 1/60 s.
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

struct MenuItemRecord {
  uint32_t menuIndex = 0;
  standin::OwnedBytes label, command, key;
  uint32_t modifiers = 0;
  bool separator = false, enabled = false, checked = false;
};

struct ShortcutRecord {
  standin::OwnedBytes id, key;  // key lower-cased
  uint32_t modifiers = 0;
};

// Registers the bundled font files once per process (fonts arrive later; for
// now this only records that the registration ran).
void registerBundledFontsOnce() noexcept;
[[nodiscard]] bool bundledFontsRegistered() noexcept;

class VorlinAppKitHost {
 public:
  static constexpr size_t kAppTimerCapacity = 255;
  static constexpr uint64_t kMainWindowId = 1;

  // Null when the application or the main window cannot be made.
  [[nodiscard]] static VorlinAppKitHost* create(const HostOptions& options) noexcept;
  static void destroy(VorlinAppKitHost* host) noexcept;

  // Handles are live from create to destroy. Calls from other threads check
  // under this lock, and post while holding it, so that a late call never
  // reaches a host that is being destroyed.
  [[nodiscard]] static std::unique_lock<std::mutex> lockRegistry() noexcept;
  // The live host behind `handle`, or null; the registry lock must be held.
  [[nodiscard]] static VorlinAppKitHost* liveHost(void* handle) noexcept;

  VorlinAppKitHost(const VorlinAppKitHost&) = delete;
  VorlinAppKitHost& operator=(const VorlinAppKitHost&) = delete;

  // --- run loop (main thread unless noted)
  void runWithCallback(vorlin_appkit_event_callback callback, void* context) noexcept;
  [[nodiscard]] bool drainPendingPreRunStop() noexcept;
  void stop() noexcept;
  void emitEvent(const VorlinAppKitEvent& event) noexcept;
  void emitShutdown() noexcept;
  void scheduleFrame() noexcept;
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
  // The stand-in posts no activation or appearance notifications yet; the
  // flags keep subscribing and unsubscribing paired and idempotent.
  void startApplicationActivationObservers() noexcept { observesApplicationActivation_ = true; }
  void stopApplicationActivationObservers() noexcept { observesApplicationActivation_ = false; }
  void startAppearanceObservers() noexcept { observesAppearanceChanges_ = true; }
  void stopAppearanceObservers() noexcept { observesAppearanceChanges_ = false; }
  void emitAppearanceChanged() noexcept;
  void emitResizeForWindowId(uint64_t windowId) noexcept;
  void emitWindowFrameForWindowId(uint64_t windowId, bool open) noexcept;

  // --- Dock icon: takes the image (any thread through the main queue).
  void adoptDockIcon(standin::Image* image) noexcept;

  // --- windows
  [[nodiscard]] bool setWindowContentMinSize(uint64_t windowId, double width, double height) noexcept;
  [[nodiscard]] bool setWindowClosePolicy(uint64_t windowId, int32_t policy) noexcept;
  void orderWindowForImplicitShow(uint64_t windowId) noexcept;
  [[nodiscard]] bool isShowDeferred(uint64_t windowId) const noexcept {
    return windowId == kMainWindowId && mainShowDeferredAtNs_ != 0;
  }

  // --- declarations from the runtime
  void setBridgeCallback(vorlin_appkit_bridge_callback callback, void* context) noexcept;
  void setTrayCallback(vorlin_appkit_tray_callback callback, void* context) noexcept;
  void setAllowedNavigationOrigins(PolicyList origins, PolicyList externalUrls, int64_t action) noexcept;
  void setMenus(const char* const* titlePtrs, const uint64_t* titleLens, uint64_t menuCount,
                const uint32_t* itemMenuIndices, const char* const* labelPtrs, const uint64_t* labelLens,
                const char* const* commandPtrs, const uint64_t* commandLens, const char* const* keyPtrs,
                const uint64_t* keyLens, const uint32_t* modifiers, const uint32_t* separators,
                const uint32_t* enabled, const uint32_t* checked, uint64_t itemCount) noexcept;
  void setShortcuts(const char* const* idPtrs, const uint64_t* idLens, const char* const* keyPtrs,
                    const uint64_t* keyLens, const uint32_t* modifiers, uint64_t count) noexcept;
  void emitEventNamed(uint64_t windowId, std::string_view name, std::string_view detailJson) noexcept;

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
  [[nodiscard]] bool hasDeclaredMenus() const noexcept { return menuCount_ > 0; }
  [[nodiscard]] size_t menuCount() const noexcept { return menuCount_; }
  [[nodiscard]] std::string_view menuTitle(size_t i) const noexcept {
    return i < menuCount_ ? menuTitles_[i].view() : std::string_view{};
  }
  [[nodiscard]] size_t menuItemCount() const noexcept { return menuItemCount_; }
  [[nodiscard]] const MenuItemRecord* menuItem(size_t i) const noexcept {
    return i < menuItemCount_ ? &menuItems_[i] : nullptr;
  }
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
  [[nodiscard]] bool createMainWindow(const HostOptions& options) noexcept;
  void appTimerFired(const standin::TimerFiring& firing) noexcept;
  static void onWillTerminate(void* host) noexcept;
  [[nodiscard]] standin::Window* windowOrMain(uint64_t windowId) const noexcept;

  standin::Application* app_ = nullptr;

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
  bool willTerminateObserver_ = false;

  // frames and timers
  uint64_t timer_ = 0;  // token of the pending frame tick
  std::atomic<bool> crossThreadFramePending_{false};
  int64_t bridgeFrameKeepalive_ = 0;
  AppTimer appTimers_[kAppTimerCapacity]{};

  // windows
  standin::Window* window_ = nullptr;
  uint64_t mainShowDeferredAtNs_ = 0;  // creation time of a deferred main window
  bool mainPassiveShow_ = false;

  // page bridge, security policy, status item
  vorlin_appkit_bridge_callback bridgeCallback_ = nullptr;
  void* bridgeContext_ = nullptr;
  PolicyList allowedNavigationOrigins_;
  PolicyList allowedExternalUrls_;
  int64_t externalLinkAction_ = 0;
  vorlin_appkit_tray_callback trayCallback_ = nullptr;
  void* trayContext_ = nullptr;

  // menus and shortcuts
  std::unique_ptr<standin::OwnedBytes[]> menuTitles_;
  size_t menuCount_ = 0;
  std::unique_ptr<MenuItemRecord[]> menuItems_;
  size_t menuItemCount_ = 0;
  std::unique_ptr<ShortcutRecord[]> shortcuts_;
  size_t shortcutCount_ = 0;
};

}  // namespace vorlin::host
