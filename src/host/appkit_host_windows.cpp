// The host's windows: creation with placement and the deferred show, the
// operations the runtime calls, the delegate's reports (kinds 3 and 4), the
// close policy and the end of the application with its last window.
#include <algorithm>
#include <cstdio>
#include <new>

#include "host/appkit_host.hpp"
#include "host/host_internal.hpp"
#include "standin/session_script.hpp"

namespace vorlin::host {
namespace {

// Keeps a fixed table that pairs application windows with host state, and turns window changes
// into events for the runtime. Creation claims a free slot, places the window, then installs a
// delegate whose callbacks come back here as frame, resize and close reports. Operations look the
// window up by id at entry, so an id that has no window does nothing or returns false. A nonzero
// deferral time marks a window still waiting to be shown, and the first show request clears it.
// Closing empties the slot, and an empty table shuts the application down.
VorlinAppKitHost* hostOf(void* context) noexcept { return static_cast<VorlinAppKitHost*>(context); }

// A restored frame: no larger than the visible frame on the axis, and inside
// it.
void fitRestored(double& origin, double& size, double visibleOrigin, double visibleSize) noexcept {
  // The size must shrink first, or the last step could push the origin back out of view. With a
  // visible span of 0 to 1000, origin 900 and size 300 give 700; size 1200 becomes 1000 at origin
  // 0.
  size = std::min(size, visibleSize);
  origin = std::max(origin, visibleOrigin);
  if (origin + size > visibleOrigin + visibleSize) origin = visibleOrigin + visibleSize - size;
}

// A cascaded origin: pushed inside the visible frame, but never left of (or
// below) its origin when the window is larger than the screen.
double fitCascaded(double origin, double size, double visibleOrigin, double visibleSize) noexcept {
  // The upper limit is itself held at the visible origin. In a span of 0 to 1000, origin 900 with
  // size 300 gives 700, while size 1200 would give a limit of -200 and so ends at 0.
  return std::min(std::max(origin, visibleOrigin), std::max(visibleOrigin + visibleSize - size, visibleOrigin));
}

// Heap record carried by a posted block. It holds the id instead of a window pointer because the
// window may be closed before the block runs.
struct DeferredResize {
  VorlinAppKitHost* host;
  uint64_t windowId;
};

// The delegate's callbacks. Each reads the id first: the runtime may close
// the window while it hears of it, and every later step goes by id.
void onDidResize(void* context, standin::Window& w) noexcept {
  VorlinAppKitHost* host = hostOf(context);
  const uint64_t id = w.id;
  // Web views take their new size before the reports go out, so a runtime reacting to the events
  // finds them already laid out.
  host->resizeFollowingWebViews(id);
  host->emitWindowFrameForWindowId(id, true);
  host->emitResizeForWindowId(id);
  // The content layout changed: every surface in the window reports its size.
  host->emitGpuSurfaceResizes(id);
  // Sends the frame and size once more from a posted block, after the immediate reports above.
  host->emitDeferredResizeForWindowId(id);
  host->scheduleFrame();
}

void onDidMove(void* context, standin::Window& w) noexcept {
  VorlinAppKitHost* host = hostOf(context);
  host->emitWindowFrameForWindowId(w.id, true);
  host->scheduleFrame();
}

bool onShouldClose(void* context, standin::Window& w) noexcept {
  // Policy 1 turns a close request into a hide: returning false keeps the window and its slot, so
  // it can be shown again under the same id.
  if (w.closePolicy != 1) return true;
  hostOf(context)->hideWindowWithId(w.id);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table

VorlinAppKitHost::HostWindow* VorlinAppKitHost::hostWindow(uint64_t windowId) noexcept {
  // A null window marks a free slot and must be skipped before the id is read. The returned
  // pointer is into the table itself, and closing the window resets what it points at.
  for (HostWindow& hw : windows_) {
    if (hw.window != nullptr && hw.window->id == windowId) return &hw;
  }
  return nullptr;
}

const VorlinAppKitHost::HostWindow* VorlinAppKitHost::hostWindow(uint64_t windowId) const noexcept {
  for (const HostWindow& hw : windows_) {
    if (hw.window != nullptr && hw.window->id == windowId) return &hw;
  }
  return nullptr;
}

standin::Window* VorlinAppKitHost::windowWithId(uint64_t windowId) const noexcept {
  const HostWindow* hw = hostWindow(windowId);
  return hw != nullptr ? hw->window : nullptr;
}

size_t VorlinAppKitHost::windowCount() const noexcept {
  size_t n = 0;
  for (const HostWindow& hw : windows_) n += hw.window != nullptr ? 1 : 0;
  return n;
}

bool VorlinAppKitHost::isShowDeferred(uint64_t windowId) const noexcept {
  // Zero can stand for "not deferred" because createWindow never stores a time below 1.
  return deferredShowCreatedAtNs(windowId) != 0;
}

uint64_t VorlinAppKitHost::deferredShowCreatedAtNs(uint64_t windowId) const noexcept {
  const HostWindow* hw = hostWindow(windowId);
  return hw != nullptr ? hw->deferredShowAtNs : 0;
}

bool VorlinAppKitHost::isPolicyHidden(uint64_t windowId) const noexcept {
  const HostWindow* hw = hostWindow(windowId);
  return hw != nullptr && hw->policyHidden;
}

bool VorlinAppKitHost::isPassiveShow(uint64_t windowId) const noexcept {
  const HostWindow* hw = hostWindow(windowId);
  return hw != nullptr && hw->passiveShow;
}

standin::Window* VorlinAppKitHost::windowOrMain(uint64_t windowId) const noexcept {
  standin::Window* w = windowWithId(windowId);
  // An unknown id falls back to the main window, which may itself be null once closed, so callers
  // still have to check.
  return w != nullptr ? w : window_;
}

// ---------------------------------------------------------------------------
// Creation

bool VorlinAppKitHost::createWindow(uint64_t windowId, std::string_view title, std::string_view label, double x,
                                    double y, double width, double height, bool restoreFrame, bool resizable,
                                    uint32_t titlebarStyle, uint32_t showPolicy, uint32_t windowFlags,
                                    bool makeMain) noexcept {
  // An id must be new both to this table and to the application, since every later step finds its
  // window by id alone.
  if (hostWindow(windowId) != nullptr || app_->window(windowId) != nullptr) return false;
  HostWindow* slot = nullptr;
  // The slot is found before the window is created, so a full table fails with nothing to undo.
  for (HostWindow& hw : windows_) {
    if (hw.window == nullptr) {
      slot = &hw;
      break;
    }
  }
  if (slot == nullptr) return false;

  const standin::Rect visible = app_->mainScreen().visibleFrame;
  standin::Rect r{0, 0, width, height};
  if (restoreFrame) {
    r = standin::Rect{x, y, width, height};
    fitRestored(r.x, r.width, visible.x, visible.width);
    fitRestored(r.y, r.height, visible.y, visible.height);
  }

  standin::Window* w = app_->createWindow(windowId);
  if (w == nullptr) return false;
  w->resizable = resizable;
  // Styles above 3 are treated as 0.
  w->titlebarStyle = titlebarStyle <= 3 ? titlebarStyle : 0;
  w->flags = windowFlags;
  w->level = (windowFlags & 0x2) != 0 ? 3 : 0;  // always on top: the floating level
  w->ignoresMouseEvents = (windowFlags & 0x4) != 0;
  if (!w->title.assign(title.empty() ? appName_.view() : title) ||
      !w->label.assign(label.empty() ? std::string_view("main") : label)) {
    app_->close(w);  // no delegate yet: the record just goes
    return false;
  }

  if (!restoreFrame) {
    // Centres on both axes: a width of 400 in a visible span of 0 to 1000 gives x = 300. This
    // stands for the main window and for a window with no other to cascade from.
    r.x = visible.x + (visible.width - r.width) / 2;
    r.y = visible.y + (visible.height - r.height) / 2;
    if (!makeMain) {
      // New windows cascade from the key window (else the main window): top
      // left corner 24 points right of and below the reference's.
      const standin::Window* ref = app_->keyWindow() != nullptr ? app_->keyWindow() : window_;
      if (ref != nullptr && ref != w) {
        r.x = fitCascaded(ref->frame.x + kCascadeOffset, r.width, visible.x, visible.width);
        // The origin is the bottom edge, so the top edges are compared and the new height is taken
        // off. A reference at y 200 with height 400 has its top at 600; a new height of 300 gives
        // 600 - 24 - 300 = 276.
        r.y = fitCascaded(ref->frame.y + ref->frame.height - kCascadeOffset - r.height, r.height, visible.y,
                          visible.height);
      }
    }
  }
  w->frame = r;  // no delegate yet, so no report
  if (makeMain) launchLap(launchTimingOn(), "window_chrome_ready");

  // Installed only once the window can no longer fail to be created, so windowWillClose does not
  // run for a window that was given up above.
  w->delegate = standin::WindowDelegate{
      this,
      &onDidResize,
      &onDidMove,
      &onDidResize,  // becoming key reports as a resize does
      &onShouldClose,
      [](void* host, standin::Window& closing) { hostOf(host)->windowWillClose(closing); },
  };
  *slot = HostWindow{w, 0, (windowFlags & VorlinAppKitWindowFlagPassiveShow) != 0, false};

  if (showPolicy == 1) {
    // At least 1, because a stored 0 would read as no pending show.
    slot->deferredShowAtNs = std::max<uint64_t>(app_->wallClockNs(), 1);
    launchLap(launchTimingOn(), "window_created");
    // Without a free timer slot the window waits for its first present.
    (void)app_->scheduleTimer(
        kDeferredShowFallbackNs, false,
        [](void* host, const standin::TimerFiring& f) {
          // The timer carries the id, so a window that has since been shown or closed is left
          // alone by the pending check.
          hostOf(host)->showDeferredWindowIfPending(f.userData, "fallback-deadline");
        },
        this, windowId);
  }
  if (makeMain) {
    // The run loop shows the main window unless its show is deferred.
    window_ = w;
  } else if (showPolicy != 1) {
    // Further windows appear at once unless deferred; window_ keeps pointing at the main one.
    orderWindowForImplicitShow(windowId);
  }
  noteWindowToRecord(*w, false);
  return true;
}

void VorlinAppKitHost::noteWindowToRecord(const standin::Window& w, bool closed) noexcept {
  standin::session_script::WindowNote note;
  note.closed = closed;
  // Label and title are views into the window's own storage, so the window must outlive this call.
  note.label = w.label.view();
  note.title = w.title.view();
  note.frame[0] = w.frame.x;
  note.frame[1] = w.frame.y;
  note.frame[2] = w.frame.width;
  note.frame[3] = w.frame.height;
  note.floating = w.level == 3;
  note.clickThrough = w.ignoresMouseEvents;
  note.activated = (w.flags & VorlinAppKitWindowFlagPassiveShow) == 0;
  note.transparent = (w.flags & VorlinAppKitWindowFlagTransparent) != 0;
  standin::session_script::noteWindow(note);
}

bool VorlinAppKitHost::setWindowContentMinSize(uint64_t windowId, double width, double height) noexcept {
  standin::Window* w = windowWithId(windowId);
  if (w == nullptr) return false;
  // Zero or a negative value leaves that axis at its present minimum, so one axis can be changed
  // alone.
  if (width > 0) w->minContentWidth = width;
  if (height > 0) w->minContentHeight = height;
  return true;
}

bool VorlinAppKitHost::setWindowClosePolicy(uint64_t windowId, int32_t policy) noexcept {
  standin::Window* w = windowWithId(windowId);
  if (w == nullptr) return false;
  // Stored as given; in this code only the value 1 changes how a close behaves.
  w->closePolicy = policy;
  return true;
}

// ---------------------------------------------------------------------------
// Showing

void VorlinAppKitHost::orderWindowForImplicitShow(uint64_t windowId) noexcept {
  HostWindow* hw = hostWindow(windowId);
  if (hw == nullptr) return;
  // A passive window comes to the front without activating the application or asking for key
  // status.
  if (hw->passiveShow) {
    app_->orderFront(hw->window);
    return;
  }
  app_->activate();
  app_->makeKeyAndOrderFront(hw->window);
}

void VorlinAppKitHost::emitDeferredWindowShownLine(uint64_t windowId, const char* reason,
                                                   uint64_t createdAtNs) noexcept {
  const uint64_t now = app_->wallClockNs();
  // The comparison guards the unsigned subtraction against a wall clock that was set back, which
  // reads as 0.0. A gap of 2500000 ns prints as 2.5 ms.
  const double ms = now > createdAtNs ? static_cast<double>(now - createdAtNs) / 1e6 : 0.0;
  char line[192];
  const int n = std::snprintf(line, sizeof line, "vorlin: window %llu shown (%s) %.1f ms after create wall_ns=%llu\n",
                              static_cast<unsigned long long>(windowId), reason, ms,
                              static_cast<unsigned long long>(now));
  if (n > 0) {
    // snprintf returns the length the full text would have had, so the count is cut to the 191
    // characters that the buffer can hold.
    writeStderrLine(std::string_view(line, static_cast<size_t>(std::min(n, static_cast<int>(sizeof line) - 1))));
  }
}

void VorlinAppKitHost::showDeferredWindowIfPending(uint64_t windowId, const char* reason) noexcept {
  HostWindow* hw = hostWindow(windowId);
  // Several triggers may ask for the same show; the first one wins and the others return here.
  if (hw == nullptr || hw->deferredShowAtNs == 0) return;
  const uint64_t createdAt = hw->deferredShowAtNs;
  // Cleared before anything is shown or reported, so a nested call finds nothing pending. The
  // creation time was saved above for the log line.
  hw->deferredShowAtNs = 0;
  if (launchTimingOn()) emitDeferredWindowShownLine(windowId, reason != nullptr ? reason : "", createdAt);
  orderWindowForImplicitShow(windowId);
  emitWindowFrameForWindowId(windowId, true);
  scheduleFrame();
}

void VorlinAppKitHost::focusWindowWithId(uint64_t windowId) noexcept {
  HostWindow* hw = hostWindow(windowId);
  if (hw == nullptr) return;
  // Focusing counts as the show, so the fallback timer later finds nothing to do. Unlike an
  // implicit show, this activates the application even for a passive window.
  hw->deferredShowAtNs = 0;
  app_->activate();
  app_->makeKeyAndOrderFront(hw->window);
  emitWindowFrameForWindowId(windowId, true);
  scheduleFrame();
}

void VorlinAppKitHost::hideWindowWithId(uint64_t windowId) noexcept {
  HostWindow* hw = hostWindow(windowId);
  if (hw == nullptr) return;
  // Set before the report below, which reads it to fill in the hidden field.
  hw->policyHidden = true;
  app_->orderOut(hw->window);
  emitWindowFrameForWindowId(windowId, true);
}

void VorlinAppKitHost::showWindowWithId(uint64_t windowId) noexcept {
  HostWindow* hw = hostWindow(windowId);
  if (hw == nullptr) return;
  hw->policyHidden = false;
  hw->deferredShowAtNs = 0;
  if (hw->window->miniaturized) app_->deminiaturize(hw->window);
  orderWindowForImplicitShow(windowId);
  emitWindowFrameForWindowId(windowId, true);
  scheduleFrame();
}

bool VorlinAppKitHost::reopenPolicyHiddenWindows() noexcept {
  // A copy: showing changes the set.
  uint64_t ids[standin::Application::kWindowCapacity];
  size_t n = 0;
  for (const HostWindow& hw : windows_) {
    if (hw.window != nullptr && hw.policyHidden) ids[n++] = hw.window->id;
  }
  // Each id is looked up afresh, so a window that closes while an earlier one is being shown is
  // passed over.
  for (size_t i = 0; i < n; ++i) showWindowWithId(ids[i]);
  return n > 0;
}

void VorlinAppKitHost::miniaturizeWindowWithId(uint64_t windowId) noexcept {
  if (standin::Window* w = windowWithId(windowId)) app_->miniaturize(w);
}

// ---------------------------------------------------------------------------
// Closing

void VorlinAppKitHost::closeWindowWithId(uint64_t windowId) noexcept {
  standin::Window* w = windowWithId(windowId);
  if (w == nullptr) return;
  // The unconditional close matters here: a close that asked the delegate would reach
  // onShouldClose, which hides the window and refuses.
  if (w->closePolicy == 1) {
    // A programmatic close really closes even a window that hides on close.
    app_->close(w);
  } else if (w->titlebarStyle != 3) {
    app_->performClose(w);
  } else {
    app_->close(w);  // an untitled window has no standard close
  }
}

void VorlinAppKitHost::windowWillClose(standin::Window& w) noexcept {
  const uint64_t id = w.id;
  // Cleared first so that the final frame report says the window is closed, not hidden.
  if (HostWindow* hw = hostWindow(id)) hw->policyHidden = false;
  // Still registered: the report carries its last geometry and label.
  emitWindowFrameForWindowId(id, false);
  noteWindowToRecord(w, true);
  closeWebViewsInWindow(id);
  closeNativeViewsInWindow(id);
  // Looked up again because the reports and view teardown above ran in between. Resetting the slot
  // frees it for createWindow and drops the window from the count.
  if (HostWindow* hw = hostWindow(id)) {
    // The main web view goes with its window, its page's handler first.
    if (hw->mainWebView != nullptr) {
      (void)hw->mainWebView->web->configuration().removeScriptMessageHandler(kBridgeHandlerName);
    }
    destroyWebView(hw->mainWebView);
    *hw = HostWindow{};
  }
  // Must be cleared while the address can still be compared, or windowOrMain would go on handing
  // out a closed window.
  if (window_ == &w) window_ = nullptr;
  // Closing the last window ends the application; a window hidden by its
  // close policy still counts.
  if (windowCount() == 0) {
    // The slot is already empty here, so the closing window is not counted. The runtime hears of
    // the shutdown before the loop is told to stop.
    emitShutdown();
    stop();
  }
}

// ---------------------------------------------------------------------------
// Drag and chrome

bool VorlinAppKitHost::startWindowDragWithId(uint64_t windowId) noexcept {
  standin::Window* w = windowWithId(windowId);
  if (w == nullptr) return false;
  using EventType = standin::Application::EventType;
  const standin::Application::Event* e = app_->currentEvent();
  if (e == nullptr || (e->type != EventType::left_mouse_down && e->type != EventType::left_mouse_dragged)) {
    // True means that the window exists, not that a drag began: without a left press or drag as
    // the current event there is nothing to follow.
    return true;
  }
  if (e->type == EventType::left_mouse_down && e->clickCount >= 2) {
    // The user's title-bar double-click action.
    const std::string_view action = app_->hasDoubleClickAction() ? app_->doubleClickAction() : "Maximize";
    if (action == "Minimize") {
      app_->miniaturize(w);
    } else if (action != "None") {
      // Any action other than "Minimize" or "None" zooms, including names not known here.
      app_->zoom(w);
    }
    return true;
  }
  app_->performWindowDrag(w);
  return true;
}

bool VorlinAppKitHost::chromeInsetsForWindowId(uint64_t windowId, ChromeInsets& out) const noexcept {
  const standin::Window* w = windowWithId(windowId);
  if (w == nullptr) return false;
  // Reset before the early returns, so true with all zeros means that nothing needs to be kept
  // clear. For an unknown id, out is left untouched.
  out = ChromeInsets{};
  // Only a title bar that lies over the content takes room from it.
  if (!w->fullSizeContentView()) return true;
  const standin::Rect b{0, 0, w->frame.width, w->frame.height};
  const standin::Rect l = w->contentLayoutRect();
  // The gap between the window's top and the layout area's top. A height of 600 with a layout area
  // from 0 to 572 gives 28; gaps up to half a point count as none.
  const double top = (b.y + b.height) - (l.y + l.height);
  if (top <= 0.5) return true;
  out.top = top;

  bool any = false;
  standin::Rect u{};
  for (standin::StandardButton which :
       {standin::StandardButton::close, standin::StandardButton::miniaturize, standin::StandardButton::zoom}) {
    const std::optional<standin::Rect> f = w->standardButtonFrame(which);
    if (!f) continue;
    // The first button found starts the box and later ones widen it. Starting from the empty
    // rectangle would wrongly pull the box to the origin.
    if (!any) {
      u = *f;
      any = true;
      continue;
    }
    const double x0 = std::min(u.x, f->x), y0 = std::min(u.y, f->y);
    const double x1 = std::max(u.x + u.width, f->x + f->width), y1 = std::max(u.y + u.height, f->y + f->height);
    u = standin::Rect{x0, y0, x1 - x0, y1 - y0};
  }
  if (!any) return true;
  out.buttonsX = u.x;
  // Turned into a distance from the top edge: in a window 600 high, buttons at y 579 with height
  // 14 give 600 - 593 = 7.
  out.buttonsY = (b.y + b.height) - (u.y + u.height);
  out.buttonsWidth = u.width;
  out.buttonsHeight = u.height;
  // Reserve the buttons' width plus their margin from the near edge.
  if (u.x < b.x + b.width / 2) {
    // The margin is counted on both sides of the buttons: x 20 and width 54 reserve 20 + 74 = 94.
    // The other branch mirrors this from the right edge.
    out.left = (u.x - b.x) + (u.x + u.width);
  } else {
    out.right = (b.x + b.width - (u.x + u.width)) + (b.x + b.width - u.x);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reports

void VorlinAppKitHost::emitResizeForWindowId(uint64_t windowId) noexcept {
  VorlinAppKitEvent e{.kind = VorlinAppKitEventKindWindowResized, .windowId = windowId};
  if (const standin::Window* w = windowOrMain(windowId)) {
    // Resize events carry the content size, while frame events carry the outer frame.
    const standin::Rect content = w->contentRect();
    e.width = content.width;
    e.height = content.height;
  }
  e.scale = app_->mainScreen().backingScale;
  emitEvent(e);
}

void VorlinAppKitHost::emitWindowFrameForWindowId(uint64_t windowId, bool open) noexcept {
  VorlinAppKitEvent e{.kind = VorlinAppKitEventKindWindowFrame, .windowId = windowId};
  // Geometry may come from the main window when the id has none, yet the event keeps the id it was
  // asked about.
  if (const standin::Window* w = windowOrMain(windowId)) {
    e.x = w->frame.x;
    e.y = w->frame.y;
    e.width = w->frame.width;
    e.height = w->frame.height;
    e.focused = w == app_->keyWindow() ? 1u : 0u;
  }
  e.scale = app_->mainScreen().backingScale;
  e.open = open ? 1u : 0u;
  e.hidden = isPolicyHidden(windowId) ? 1u : 0u;
  std::string_view label;
  // The label never falls back to another window's: without its own window, only the main id gets
  // the stored label, and other ids send an empty one.
  if (const standin::Window* own = windowWithId(windowId)) {
    label = own->label.view();
  } else if (windowId == kMainWindowId) {
    label = windowLabel_.view();
  }
  // A pointer and length into storage held by the window or the host; no copy is made here.
  e.windowLabel = VorlinAppKitText{label.data(), label.size()};
  emitEvent(e);
}

void VorlinAppKitHost::emitDeferredResizeForWindowId(uint64_t windowId) noexcept {
  auto* pending = new (std::nothrow) DeferredResize{this, windowId};
  if (pending == nullptr) return;  // the immediate report went out already
  const standin::Block block{[](void* context) {
                               auto* d = static_cast<DeferredResize*>(context);
                               VorlinAppKitHost* host = d->host;
                               const uint64_t id = d->windowId;
                               // Both fields are copied out first, so the record is freed on every
                               // path, including the early return for a window closed meanwhile.
                               delete d;
                               if (host->windowWithId(id) == nullptr) return;
                               host->emitWindowFrameForWindowId(id, true);
                               host->emitResizeForWindowId(id);
                               host->scheduleFrame();
                             },
                             pending, [](void* context) { delete static_cast<DeferredResize*>(context); }};
  // A refused block stays with this function, which must free the record itself; once accepted,
  // the block's own callbacks do so.
  if (!app_->post(block)) delete pending;
}

}  // namespace vorlin::host
