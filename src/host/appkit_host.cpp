#include "host/appkit_host.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "host/host_internal.hpp"
#include "vorlin/root/thread.hpp"

namespace vorlin::host {
namespace {

// ---------------------------------------------------------------------------
// The registry of live hosts

constexpr size_t kRegistryCapacity = 16;
std::mutex gRegistryLock;
VorlinAppKitHost* gRegistry[kRegistryCapacity]{};

bool registerHost(VorlinAppKitHost* host) noexcept {
  std::lock_guard<std::mutex> g(gRegistryLock);
  for (VorlinAppKitHost*& slot : gRegistry) {
    if (slot == nullptr) {
      slot = host;
      return true;
    }
  }
  return false;
}

void unregisterHost(VorlinAppKitHost* host) noexcept {
  std::lock_guard<std::mutex> g(gRegistryLock);
  for (VorlinAppKitHost*& slot : gRegistry) {
    if (slot == host) slot = nullptr;
  }
}

const PolicyList& defaultNavigationOrigins() noexcept {
  static const PolicyList list = PolicyList::borrowed("omber://app\nomber://inline");
  return list;
}

}  // namespace

std::unique_lock<std::mutex> VorlinAppKitHost::lockRegistry() noexcept {
  return std::unique_lock<std::mutex>(gRegistryLock);
}

VorlinAppKitHost* VorlinAppKitHost::liveHost(void* handle) noexcept {
  if (handle == nullptr) return nullptr;
  for (VorlinAppKitHost* h : gRegistry) {
    if (h == handle) return h;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Construction and teardown

VorlinAppKitHost* VorlinAppKitHost::create(const HostOptions& options) noexcept {
  static std::atomic<uint64_t> nextSerial{1};
  // A process run's record, when it names one, opens with the first host:
  // what any program does on the host is written from its start.
  standin::session_script::openRecordFromEnvironment();
  auto* host = new (std::nothrow) VorlinAppKitHost();
  if (host == nullptr) return nullptr;
  host->serial_ = nextSerial.fetch_add(1);
  // Registered before it is set up: the Dock icon's load, started while it
  // is, finds the host live when it comes back.
  if (!registerHost(host)) {
    delete host;
    return nullptr;
  }
  if (!host->initialise(options)) {
    unregisterHost(host);
    delete host;
    return nullptr;
  }
  return host;
}

void VorlinAppKitHost::destroy(VorlinAppKitHost* host) noexcept {
  if (host == nullptr) return;
  unregisterHost(host);
  delete host;
}

VorlinAppKitHost::~VorlinAppKitHost() {
  if (app_ != nullptr) {
    stopAppearanceObservers();
    stopApplicationActivationObservers();
    if (reopenDelegate_) app_->setDelegate(nullptr);
    invalidateAppTimers();
    // The player's timers live in the application.
    (void)videoStop();
    (void)audioStop();
    audioSpectrumFft_.reset();
    removeShortcutEventMonitor();
    removeViewFocusMonitor();
    // The pages' handlers go before their web views do.
    removeAllChildBridgeHandlers();
    for (HostWindow& hw : windows_) {
      if (hw.mainWebView != nullptr) {
        (void)hw.mainWebView->web->configuration().removeScriptMessageHandler(kBridgeHandlerName);
      }
    }
    standin::Application::destroy(app_);
  }
}

bool VorlinAppKitHost::initialise(const HostOptions& o) noexcept {
  const bool timing = launchTimingOn();

  launchLap(timing, "host_init");
  app_ = standin::Application::create();
  if (app_ == nullptr) return false;
  app_->setRegularActivationPolicy();
  launchLap(timing, "nsapp_ready");

  registerBundledFontsOnce();
  launchLap(timing, "fonts_registered");

  const std::string_view appName = o.appName.empty() ? std::string_view("vorlin") : o.appName;
  bool ok = appName_.assign(appName);
  ok = displayName_.assign(o.displayName.empty() ? appName : o.displayName) && ok;
  ok = appVersion_.assign(o.version) && ok;
  ok = aboutDescription_.assign(o.aboutDescription) && ok;
  hasWebContent_ = o.hasWebContent;
  ok = bundleIdentifier_.assign(o.bundleIdentifier.empty() ? kDefaultBundleIdentifier : o.bundleIdentifier) && ok;
  ok = iconPath_.assign(o.iconPath) && ok;
  ok = windowLabel_.assign(o.windowLabel.empty() ? std::string_view("main") : o.windowLabel) && ok;
  if (!ok) return false;

  allowedNavigationOrigins_ = PolicyList::viewOf(defaultNavigationOrigins());
  allowedExternalUrls_ = PolicyList{};
  externalLinkAction_ = 0;

  configureApplication();
  launchLap(timing, "menu_built");
  loadDockIconFromFile(iconPath_.view());
  packetMode_ = packetModeFromEnvironment();
  launchLap(timing, "app_configured");

  const std::string_view title = o.windowTitle.empty() ? appName_.view() : o.windowTitle;
  if (!createWindow(kMainWindowId, title, windowLabel_.view(), o.x, o.y, o.width, o.height, o.restoreFrame, o.resizable,
                    o.titlebarStyle, o.showPolicy, o.windowFlags, true)) {
    return false;
  }

  didShutdown_.store(false);
  pendingPreRunStop_.store(false);
  observesApplicationActivation_ = false;
  return true;
}

void VorlinAppKitHost::configureApplication() noexcept {
  app_->setProcessName(displayName_.view());
  // The Dock's display name has no counterpart on Linux.
  buildMenuBar();
}

namespace {

// One load of the Dock icon's file on its own thread. The host is named by
// its handle only: the thread finds it again in the registry, so that a host
// destroyed meanwhile is never touched.
struct DockIconLoad {
  void* handle = nullptr;
  uint64_t serial = 0;  // a later host at the same address is another one
  char path[4097];
};

}  // namespace

void VorlinAppKitHost::loadDockIconFromFile(std::string_view path) noexcept {
  if (path.empty()) return;
  // A path no file can have loads nothing: the icon stays as it is.
  if (path.size() >= sizeof DockIconLoad::path || path.find('\0') != std::string_view::npos) return;
  auto* load = new (std::nothrow) DockIconLoad();
  if (load == nullptr) return;
  load->handle = this;
  load->serial = serial_;
  path.copy(load->path, path.size());
  load->path[path.size()] = '\0';
  // The virtual clock waits for the load rather than running past it, so
  // the icon arrives at the same point of every run.
  app_->beginBackgroundWork();
  // Decoding a PNG needs little stack: libpng works on the heap.
  constexpr size_t kStackBytes = 256u << 10, kGuardBytes = 64u << 10;
  auto thread = spawnThread(kStackBytes, kGuardBytes, [load] { loadDockIconOffMainThread(load); });
  if (!thread) {
    // Without a thread there is no icon; nothing is reported.
    app_->endBackgroundWork();
    delete load;
    return;
  }
  thread->detach();
}

void VorlinAppKitHost::loadDockIconOffMainThread(void* context) noexcept {
  auto* load = static_cast<DockIconLoad*>(context);
  standin::Image* image = standin::loadImageFromFile(load->path);
  auto* delivery = new (std::nothrow) std::pair<VorlinAppKitHost*, standin::Image*>(nullptr, image);
  {
    std::unique_lock<std::mutex> lock = lockRegistry();
    VorlinAppKitHost* host = liveHost(load->handle);
    if (host != nullptr && host->serial_ == load->serial) {
      if (image != nullptr && delivery != nullptr) {
        delivery->first = host;
        const standin::Block adopt{[](void* c) {
                                     auto* d = static_cast<std::pair<VorlinAppKitHost*, standin::Image*>*>(c);
                                     d->first->adoptDockIcon(d->second);
                                     delete d;
                                   },
                                   delivery,
                                   [](void* c) {
                                     auto* d = static_cast<std::pair<VorlinAppKitHost*, standin::Image*>*>(c);
                                     delete d->second;
                                     delete d;
                                   }};
        if (host->app_->post(adopt)) {
          image = nullptr;
          delivery = nullptr;
        }
      }
      host->app_->endBackgroundWork();
    }
  }
  delete image;
  delete delivery;
  delete load;
}

// ---------------------------------------------------------------------------
// Run loop

void VorlinAppKitHost::runWithCallback(vorlin_appkit_event_callback callback, void* context) noexcept {
  callback_ = callback;
  context_ = context;
  // The application delegate answers the Dock icon's clicks, unless the
  // application has a delegate already.
  if (!app_->hasDelegate()) {
    const standin::ApplicationDelegate delegate{
        this,
        [](void* host, bool visible) { return static_cast<VorlinAppKitHost*>(host)->shouldHandleReopen(visible); }};
    app_->setDelegate(&delegate);
    reopenDelegate_ = true;
  }
  if (!isShowDeferred(kMainWindowId)) orderWindowForImplicitShow(kMainWindowId);
  installShortcutEventMonitor();
  installViewFocusMonitor();
  startApplicationActivationObservers();
  startAppearanceObservers();

  emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindStarted});
  (void)drainPendingPreRunStop();
  if (didShutdown_.load()) return;

  emitAppearanceChanged();
  emitResizeForWindowId(kMainWindowId);
  emitWindowFrameForWindowId(kMainWindowId, true);
  // A surface's first-frame request made before the loop ran goes out now
  // rather than waiting for its turn of the main queue. Found again by
  // serial: the runtime may close surfaces while it hears of them.
  {
    uint64_t serials[kNativeViewCapacity];
    size_t count = 0;
    for (size_t i = 0; i < app_->viewCount() && count < kNativeViewCapacity; ++i) {
      if (const VorlinMetalSurfaceView* v = VorlinMetalSurfaceView::of(app_->viewAt(i))) serials[count++] = v->serial();
    }
    for (size_t i = 0; i < count && !didShutdown_.load(); ++i) {
      if (VorlinMetalSurfaceView* v = surfaceViewWithSerial(serials[i])) v->flushQueuedFirstCanvasFrameRequestNow();
    }
  }

  // A stop that came while the initial state was reported (a failing
  // handler stops at once before the loop runs) ends the run here too.
  if (drainPendingPreRunStop() || didShutdown_.load()) return;

  app_->setWillTerminateObserver(&VorlinAppKitHost::onWillTerminate, this);
  willTerminateObserver_ = true;
  (void)app_->watchTerminateSignal();
  scheduleFrame();
  // A stop requested from another thread after the last drain but before
  // the loop counts as running only sets the pending mark: the loop's first
  // turn looks at it once more.
  (void)app_->post(standin::Block{
      [](void* self) { (void)static_cast<VorlinAppKitHost*>(self)->drainPendingPreRunStop(); }, this, nullptr});
  loadInputRoadFromEnvironment();
  app_->run();
}

bool VorlinAppKitHost::drainPendingPreRunStop() noexcept {
  if (!pendingPreRunStop_.exchange(false)) return false;
  if (didShutdown_.load()) return false;
  emitShutdown();
  stop();
  return true;
}

void VorlinAppKitHost::stop() noexcept {
  if (willTerminateObserver_) {
    app_->setWillTerminateObserver(nullptr, nullptr);
    willTerminateObserver_ = false;
  }
  app_->unwatchTerminateSignal();
  if (timer_ != 0) {
    app_->invalidateTimer(timer_);
    timer_ = 0;
  }
  invalidateAppTimers();
  (void)audioStop();
  cancelGpuSurfaceFrames();
  stopInputRoad();
  removeShortcutEventMonitor();
  removeViewFocusMonitor();
  stopAppearanceObservers();
  stopApplicationActivationObservers();
  app_->stop();
}

void VorlinAppKitHost::onWillTerminate(void* context) noexcept {
  auto* host = static_cast<VorlinAppKitHost*>(context);
  host->emitShutdown();
  // On the Mac the process ends right after this notification. Here the
  // application hands control back instead, so the host tears down as a stop
  // does and lets run return; the runner then shuts down in order.
  host->stop();
}

void VorlinAppKitHost::emitEvent(const VorlinAppKitEvent& event) noexcept {
  if (callback_ == nullptr) return;
  callback_(context_, &event);
}

void VorlinAppKitHost::emitShutdown() noexcept {
  if (didShutdown_.exchange(true)) return;
  emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindShutdown});
}

void VorlinAppKitHost::scheduleFrame(bool animation) noexcept {
  if (timer_ != 0) {
    if (timerAnimation_ && !animation) {
      app_->setTimerAnimation(timer_, false);
      timerAnimation_ = false;
    }
    return;
  }
  timer_ = app_->scheduleTimer(
      kFrameTickNs, false,
      [](void* host, const standin::TimerFiring&) { static_cast<VorlinAppKitHost*>(host)->emitFrame(); }, this, 0,
      animation);
  timerAnimation_ = animation;
}

void VorlinAppKitHost::emitFrame() noexcept {
  timer_ = 0;
  emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindFrame});
  if (bridgeFrameKeepalive_ > 0) {
    --bridgeFrameKeepalive_;
    scheduleFrame();
  }
}

void VorlinAppKitHost::scheduleBridgeFrames() noexcept {
  bridgeFrameKeepalive_ = kBridgeFrameKeepalive;
  scheduleFrame();
}

void VorlinAppKitHost::requestFrameFromAnyThread() noexcept {
  if (crossThreadFramePending_.exchange(true)) return;
  const standin::Block block{[](void* context) {
                               auto* host = static_cast<VorlinAppKitHost*>(context);
                               // Cleared before the event: a request racing with this
                               // costs one more frame at most and is never lost.
                               host->crossThreadFramePending_.store(false);
                               if (!host->didShutdown_.load()) {
                                 host->emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindFrame});
                               }
                             },
                             this, nullptr};
  if (!app_->post(block)) crossThreadFramePending_.store(false);
}

void VorlinAppKitHost::wakeFromAnyThread() noexcept {
  (void)app_->post(standin::Block{[](void* context) {
                                    auto* host = static_cast<VorlinAppKitHost*>(context);
                                    if (host->didShutdown_.load()) return;
                                    host->emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindWake,
                                                                      .timestampNs = host->app_->wallClockNs()});
                                  },
                                  this, nullptr});
}

void VorlinAppKitHost::stopFromAnyThread(void* handle) noexcept {
  std::unique_lock<std::mutex> lock = lockRegistry();
  VorlinAppKitHost* host = liveHost(handle);
  if (host == nullptr) return;
  if (host->app_->isRunning()) {
    (void)host->app_->post(standin::Block{[](void* context) {
                                            auto* h = static_cast<VorlinAppKitHost*>(context);
                                            h->emitShutdown();
                                            h->stop();
                                          },
                                          host, nullptr});
    return;
  }
  // Not running: both at once on this thread, outside the registry lock
  // because the callback may call back into the interface.
  lock.unlock();
  host->emitShutdown();
  host->stop();
}

void VorlinAppKitHost::requestStopFromAnyThread(void* handle) noexcept {
  {
    std::unique_lock<std::mutex> lock = lockRegistry();
    VorlinAppKitHost* host = liveHost(handle);
    if (host == nullptr) return;
    if (!host->app_->isRunning()) {
      host->setPendingPreRunStop(true);
      return;
    }
  }
  stopFromAnyThread(handle);
}

// ---------------------------------------------------------------------------
// App timers

void VorlinAppKitHost::startAppTimer(uint64_t timerId, uint64_t intervalNs, bool repeats) noexcept {
  AppTimer* slot = nullptr;
  for (AppTimer& t : appTimers_) {
    if (t.token != 0 && t.timerId == timerId) {
      app_->invalidateTimer(t.token);
      t = AppTimer{};
      slot = &t;
      break;
    }
  }
  if (slot == nullptr) {
    for (AppTimer& t : appTimers_) {
      if (t.token == 0) {
        slot = &t;
        break;
      }
    }
  }
  if (slot == nullptr) return;  // every slot holds a live timer
  const uint64_t token = app_->scheduleTimer(
      intervalNs, repeats,
      [](void* host, const standin::TimerFiring& f) { static_cast<VorlinAppKitHost*>(host)->appTimerFired(f); }, this,
      timerId);
  if (token != 0) *slot = AppTimer{timerId, token};
}

void VorlinAppKitHost::appTimerFired(const standin::TimerFiring& firing) noexcept {
  const uint64_t timerId = firing.userData;
  if (!firing.repeats) {
    // Only while the entry is this very timer: a restart under the same id
    // has replaced it already.
    for (AppTimer& t : appTimers_) {
      if (t.token == firing.token) t = AppTimer{};
    }
  }
  emitEvent(
      VorlinAppKitEvent{.kind = VorlinAppKitEventKindTimer, .timestampNs = app_->wallClockNs(), .timerId = timerId});
}

void VorlinAppKitHost::cancelAppTimer(uint64_t timerId) noexcept {
  for (AppTimer& t : appTimers_) {
    if (t.token != 0 && t.timerId == timerId) {
      app_->invalidateTimer(t.token);
      t = AppTimer{};
    }
  }
}

void VorlinAppKitHost::invalidateAppTimers() noexcept {
  for (AppTimer& t : appTimers_) {
    if (t.token != 0) app_->invalidateTimer(t.token);
    t = AppTimer{};
  }
}

size_t VorlinAppKitHost::appTimerCount() const noexcept {
  size_t n = 0;
  for (const AppTimer& t : appTimers_) n += t.token != 0 ? 1 : 0;
  return n;
}

// ---------------------------------------------------------------------------
// Observers and the Dock

void VorlinAppKitHost::onNotification(void* context, standin::Notification notification) noexcept {
  auto* host = static_cast<VorlinAppKitHost*>(context);
  switch (notification) {
    case standin::Notification::did_become_active:
      host->emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindAppActivated});
      break;
    case standin::Notification::did_resign_active:
      host->emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindAppDeactivated});
      break;
    case standin::Notification::effective_appearance:
    case standin::Notification::accessibility_display_options:
      host->emitAppearanceChanged();
      break;
  }
}

void VorlinAppKitHost::startApplicationActivationObservers() noexcept {
  if (observesApplicationActivation_) return;
  activationObservers_[0] = app_->addObserver(standin::Notification::did_become_active, &onNotification, this);
  activationObservers_[1] = app_->addObserver(standin::Notification::did_resign_active, &onNotification, this);
  observesApplicationActivation_ = true;
}

void VorlinAppKitHost::stopApplicationActivationObservers() noexcept {
  if (!observesApplicationActivation_) return;
  for (uint64_t& token : activationObservers_) {
    app_->removeObserver(token);
    token = 0;
  }
  observesApplicationActivation_ = false;
}

void VorlinAppKitHost::startAppearanceObservers() noexcept {
  if (observesAppearanceChanges_) return;
  appearanceObservers_[0] = app_->addObserver(standin::Notification::effective_appearance, &onNotification, this);
  appearanceObservers_[1] =
      app_->addObserver(standin::Notification::accessibility_display_options, &onNotification, this);
  observesAppearanceChanges_ = true;
}

void VorlinAppKitHost::stopAppearanceObservers() noexcept {
  if (!observesAppearanceChanges_) return;
  for (uint64_t& token : appearanceObservers_) {
    app_->removeObserver(token);
    token = 0;
  }
  observesAppearanceChanges_ = false;
}

bool VorlinAppKitHost::shouldHandleReopen(bool hasVisibleWindows) noexcept {
  if (hasVisibleWindows) return true;
  return !reopenPolicyHiddenWindows();
}

// ---------------------------------------------------------------------------
// Initial state and window reports

void VorlinAppKitHost::emitAppearanceChanged() noexcept {
  const standin::Appearance& a = app_->appearance;
  emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindAppearance,
                              .dark = a.dark ? 1u : 0u,
                              .reduceMotion = a.reduceMotion ? 1u : 0u,
                              .increaseContrast = a.increaseContrast ? 1u : 0u});
}

void VorlinAppKitHost::adoptDockIcon(standin::Image* image) noexcept {
  if (image == nullptr) return;
  app_->setApplicationIconImage(image);
}

// ---------------------------------------------------------------------------
// Declarations

void VorlinAppKitHost::setBridgeCallback(vorlin_appkit_bridge_callback callback, void* context) noexcept {
  bridgeCallback_ = callback;
  bridgeContext_ = context;
}

void VorlinAppKitHost::setTrayCallback(vorlin_appkit_tray_callback callback, void* context) noexcept {
  trayCallback_ = callback;
  trayContext_ = context;
}

void VorlinAppKitHost::setAllowedNavigationOrigins(PolicyList origins, PolicyList externalUrls,
                                                   int64_t action) noexcept {
  allowedNavigationOrigins_ = std::move(origins);
  allowedExternalUrls_ = std::move(externalUrls);
  externalLinkAction_ = action;
}

}  // namespace vorlin::host
