/*
 * Emulates a desktop host in memory: service calls check their arguments, store the request in a
 * NullPlatform instance and mostly bump a counter, with no real window, dialog or player behind
 * them. platform() builds a table of function pointers whose context is the instance, and the
 * service functions turn that context back into the instance. run() plays a fixed script of events
 * to a handler on the calling thread; the handler calls back into the services, and surface frames
 * it asks for are sent by scripted frames of the same run. Config decides which slots are filled,
 * which features are reported and which calls fail. The instance comes from create(), must outlive
 * every table taken from it, and goes back through destroy().
 */
#include "vorlin/platform/null_platform.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/platform/font_services.hpp"
#include "vorlin/platform/image_services.hpp"
#include "vorlin/platform/text_services.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/root/stderr_lock.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::platform::null_platform {

namespace {

using namespace types;
using E = ErrorName;

// The cast is unchecked: context must be the NullPlatform pointer that platform() put in the
// table.
NullPlatform& self(void* context) noexcept { return *static_cast<NullPlatform*>(context); }

// A view of the same bytes, not a copy, so it is valid only as long as they are. It lets binary
// data such as secrets and packets go into the text buffers.
std::string_view asText(std::span<const uint8_t> bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Font slots of a host that refuses every face with the configured error.
Result<uint64_t> failFontRegistration(void* context, const FontRegistration&) noexcept {
  // The error is read at call time, so changing the config later changes it, while the choice of
  // this slot was fixed when platform() built the table.
  return fail(self(context).config.fontFailure);
}
Status failFontUnregistration(void* context, uint64_t, uint64_t) noexcept {
  return fail(self(context).config.fontFailure);
}

// Zero sizes pass: a frame of 0, 0, 0, 0 is accepted for a native view and refused by the stricter
// web view test below.
bool negativeFrame(const Rect& r) noexcept { return r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0; }

// Web views need a visible area: the origin may not be negative and the size must be above zero.
bool badWebViewFrame(const Rect& r) noexcept { return r.x < 0 || r.y < 0 || !(r.width > 0) || !(r.height > 0); }

// Copies into the caller's buffer, refusing rather than truncating.
Result<size_t> copyOut(std::string_view from, char* to, size_t capacity) noexcept {
  // An exact fit is accepted, since no terminator is written. The test comes before the copy, so a
  // refused call leaves the buffer untouched.
  if (from.size() > capacity) return fail(E::NoSpaceLeft);
  // An empty view may carry a null pointer, which memcpy does not allow even for zero bytes.
  if (!from.empty()) std::memcpy(to, from.data(), from.size());
  return from.size();
}

// w × h × 4 without overflow; false when it does not fit in 64 bits.
bool rgbaLength(uint64_t width, uint64_t height, uint64_t& out) noexcept {
  // 640 × 360 gives 230400 pixels and 921600 bytes. 2^31 × 2^31 passes the first multiply as 2^62
  // and fails the second, because four times that is 2^64. The value in out counts only when the
  // result is true.
  uint64_t pixels = 0;
  return !__builtin_mul_overflow(width, height, &pixels) && !__builtin_mul_overflow(pixels, uint64_t{4}, &out);
}

// ---------------------------------------------------------------------------
// Windows

WindowEntry* findWindow(NullPlatform& p, uint64_t windowId) noexcept {
  // Closed windows match too, because closeWindow keeps their entry; callers that need a live
  // window also test open. The pointer leads into p.windows, so do not hold it across a removal.
  for (WindowEntry& w : p.windows) {
    if (w.windowId == windowId) return &w;
  }
  return nullptr;
}

// Views and web views may address window 1 before any window 1 was created:
// applications load their main page before they open windows of their own.
bool windowUsable(NullPlatform& p, uint64_t windowId) noexcept {
  // An existing entry decides by its open flag, so window 1 is usable while it has no entry but
  // not after it was closed. Any other id without an entry is refused.
  const WindowEntry* w = findWindow(p, windowId);
  return w != nullptr ? w->open : windowId == 1;
}

// Comparing addresses leaves at most one window focused, whatever the state before.
void focusOnly(NullPlatform& p, const WindowEntry* target) noexcept {
  for (WindowEntry& w : p.windows) w.focused = &w == target;
}

// Numbers grow with each showing, so a higher showOrder means shown later. Callers come here only
// for a window that is not shown yet, which keeps the order of a visible window when it is shown
// or focused again.
void showNow(NullPlatform& p, WindowEntry& w) noexcept {
  w.shown = true;
  w.showOrder = ++p.lastShowOrder;
}

// Entries with loaded false are free slots whose windowId is left over from an earlier window, so
// they must not match.
SourceEntry* findSource(NullPlatform& p, uint64_t windowId) noexcept {
  for (SourceEntry& s : p.windowSources) {
    if (s.loaded && s.windowId == windowId) return &s;
  }
  return nullptr;
}

void dropWindowAt(NullPlatform& p, size_t index) noexcept {
  // The source is released first, because the id is read from the entry that the next line
  // removes. The freed slot is reused by loadWindowWebView.
  if (SourceEntry* s = findSource(p, p.windows[index].windowId)) s->loaded = false;
  p.windows.removeAt(index);
}

// A window whose show waits for its first present is shown by that present.
void noteFirstPresent(NullPlatform& p, uint64_t windowId) noexcept {
  WindowEntry* w = findWindow(p, windowId);
  // A present may address window 1 while it has no entry, so an unknown window is simply ignored.
  // The shown test makes this work once per window, and keeps it from undoing an earlier
  // showWindow or focusWindow.
  if (w == nullptr || !w->deferShow || w->shown) return;
  showNow(p, *w);
  // This is the focus that createWindow held back for a deferred window.
  if (w->activateOnShow) focusOnly(p, w);
}

// All refusals come before the push, so a failed call leaves no half-filled window. It may still
// have removed closed entries with the same id or label.
Result<WindowInfo> createWindow(void* context, const PlatformWindowOptions& o) noexcept {
  NullPlatform& p = self(context);
  // Dropping closed entries lets an id or label be used again after a close. Closed windows that
  // share neither stay and keep taking up a place. The walk runs from the back so a removal does
  // not disturb the indices still to be visited, and i-- > 0 ends it without wrapping below zero.
  for (size_t i = p.windows.size(); i-- > 0;) {
    const WindowEntry& w = p.windows[i];
    if (!w.open && (w.windowId == o.windowId || w.label == o.label)) dropWindowAt(p, i);
  }
  // Tested before the duplicates, so a full list reports the limit even for an id that is already
  // in use.
  if (p.windows.full()) return fail(E::WindowLimitReached);
  if (findWindow(p, o.windowId) != nullptr) return fail(E::DuplicateWindowId);
  for (const WindowEntry& w : p.windows) {
    if (w.label == o.label) return fail(E::DuplicateWindowLabel);
  }
  // The length test below applies to the title chosen here, so a configured default that is too
  // long is refused as well.
  const Text title = o.title.empty() ? p.config.defaultWindowTitle.view() : o.title;
  if (o.label.size() > kLabelBytes || title.size() > kTitleBytes) return fail(E::NoSpaceLeft);

  (void)p.windows.push(WindowEntry{});
  // The push before this cannot fail, since full() was ruled out above, which is why its result is
  // dropped.
  WindowEntry& w = p.windows.back();
  w.windowId = o.windowId;
  w.label.assignTruncated(o.label);
  w.title.assignTruncated(title);
  w.frame = o.frame;
  w.scale = p.config.surface.scale;
  w.open = true;
  w.resizable = o.resizable;
  w.titlebarStyle = o.titlebarStyle;
  w.restoreFrame = o.restoreFrame;
  w.deferShow = o.deferShowUntilFirstPresent;
  w.transparent = o.transparent;
  w.alwaysOnTop = o.alwaysOnTop;
  w.clickThrough = o.clickThrough;
  w.activateOnShow = o.activateOnShow;
  w.hideOnClose = o.hideOnClose;
  // A deferred window is neither focused nor shown here; noteFirstPresent does both at its first
  // present. The info returned below therefore reports it as not focused.
  if (o.activateOnShow && !o.deferShowUntilFirstPresent) focusOnly(p, &w);
  if (!o.deferShowUntilFirstPresent) showNow(p, w);
  WindowInfo info{};
  info.windowId = w.windowId;
  // Label and title are read from the entry rather than from the options, so the caller sees the
  // default title where it was filled in.
  info.label = w.label.view();
  info.title = w.title.view();
  info.frame = w.frame;
  info.scale = w.scale;
  info.open = true;
  info.focused = w.focused;
  return info;
}

Status focusWindow(void* context, uint64_t windowId) noexcept {
  NullPlatform& p = self(context);
  WindowEntry* w = findWindow(p, windowId);
  if (w == nullptr) return fail(E::WindowNotFound);
  // Focusing brings the window up whatever its activateOnShow says: a hidden or deferred one is
  // shown and a minimized one restored. Neither showCount nor windowsShown moves, as they count
  // showWindow calls.
  focusOnly(p, w);
  if (!w->shown) showNow(p, *w);
  w->minimized = false;
  return {};
}

Status showWindow(void* context, uint64_t windowId) noexcept {
  NullPlatform& p = self(context);
  // A one-shot failure: the flag is cleared as it is used, so only the next call fails. It is
  // tested before the lookup, so a call with an unknown id uses it up too.
  if (p.config.nextShowFails) {
    p.config.nextShowFails = false;
    return fail(E::ShowFailed);
  }
  WindowEntry* w = findWindow(p, windowId);
  if (w == nullptr) return fail(E::WindowNotFound);
  w->minimized = false;
  // Unlike focusWindow, showing takes the focus only for windows that ask for it. A repeated show
  // raises showCount but keeps the first showOrder.
  if (w->activateOnShow) focusOnly(p, w);
  if (!w->shown) showNow(p, *w);
  ++w->showCount;
  ++p.counters.windowsShown;
  return {};
}

Status minimizeWindow(void* context, uint64_t windowId) noexcept {
  NullPlatform& p = self(context);
  WindowEntry* w = findWindow(p, windowId);
  if (w == nullptr) return fail(E::WindowNotFound);
  // The focus is not passed on, so after minimizing the focused window no window has it. The shown
  // flag stays set, and showWindow or focusWindow lifts the minimized state.
  w->focused = false;
  w->minimized = true;
  ++w->minimizeCount;
  ++p.counters.windowsMinimized;
  return {};
}

Status closeWindow(void* context, uint64_t windowId) noexcept {
  NullPlatform& p = self(context);
  // Works once, like nextShowFails, and is used up before the window is looked up.
  if (p.config.nextCloseFails) {
    p.config.nextCloseFails = false;
    return fail(E::CloseFailed);
  }
  WindowEntry* w = findWindow(p, windowId);
  if (w == nullptr) return fail(E::WindowNotFound);
  // The entry stays in the list marked as closed, so its last state can still be read until
  // createWindow reuses its id or label. Its source stays loaded until then as well.
  w->open = false;
  w->focused = false;
  // Views and web views of the window go at once. Surface frames still owed to them stay queued
  // and are discarded when their view is no longer found.
  for (size_t i = p.views.size(); i-- > 0;) {
    if (p.views[i].windowId == windowId) p.views.removeAt(i);
  }
  for (size_t i = p.webViews.size(); i-- > 0;) {
    if (p.webViews[i].windowId == windowId) p.webViews.removeAt(i);
  }
  return {};
}

Status quitApp(void* context) noexcept {
  NullPlatform& p = self(context);
  // Only a note of the request: run() does not read this flag, so the script goes on to its
  // shutdown event.
  p.quitRequested = true;
  ++p.counters.quits;
  return {};
}

Status startWindowDrag(void* context, uint64_t windowId) noexcept {
  NullPlatform& p = self(context);
  // A press in the main page's canvas may come before window 1 exists.
  if (!windowUsable(p, windowId)) return fail(E::WindowNotFound);
  // A full list of drags is reported with the window limit error.
  return p.drags.push(windowId, E::WindowLimitReached);
}

// The same configured chrome is returned whatever the window id.
Result<WindowChrome> windowChrome(void* context, uint64_t) noexcept { return self(context).config.chrome; }

Status setWindowDragRegions(void* context, uint64_t windowId, std::span<const DragRegion> regions) noexcept {
  NullPlatform& p = self(context);
  // Tested before the old regions are cleared, so an overlong list leaves them in place, and the
  // pushes below have room.
  if (regions.size() > kMaxDragRegions) return fail(E::WindowLimitReached);
  // One set of regions is held for the whole platform: a call for another window replaces it, and
  // an empty list clears it.
  p.dragRegionsWindowId = windowId;
  p.dragRegions.clear();
  for (const DragRegion& r : regions) (void)p.dragRegions.push(r);
  ++p.counters.dragRegionUpdates;
  return {};
}

// ---------------------------------------------------------------------------
// Views and web views

ViewEntry* findView(NullPlatform& p, uint64_t windowId, Text label) noexcept {
  // Labels are unique only within a window, so both parts of the key must match. Web views are
  // kept in a list of their own and are not found here.
  for (ViewEntry& v : p.views) {
    if (v.windowId == windowId && v.label == label) return &v;
  }
  return nullptr;
}

WebViewEntry* findWebView(NullPlatform& p, uint64_t windowId, Text label) noexcept {
  for (WebViewEntry& v : p.webViews) {
    if (v.windowId == windowId && v.label == label) return &v;
  }
  return nullptr;
}

// The surface this platform emulates: a backend, a pixel format and a
// present mode chosen, opaque or premultiplied alpha, sRGB, vsync on.
bool emulatedSurface(const GpuSurfaceOptions& s) noexcept {
  // Zero means not chosen in the first three fields; any other value there passes without a closer
  // look.
  return s.backend != 0 && s.pixelFormat != 0 && s.presentMode != 0 && (s.alphaMode == 1 || s.alphaMode == 2) &&
         s.colorSpace == 1 && s.vsync;
}

// Also serves createView for views of kind webview. The order of the checks decides which error is
// reported: an empty label in an unknown window gives WindowNotFound. Nothing is stored until all
// of them have passed.
Status createWebView(void* context, const PlatformWebViewOptions& o) noexcept {
  NullPlatform& p = self(context);
  if (!windowUsable(p, o.windowId)) return fail(E::WindowNotFound);
  if (o.label.empty()) return fail(E::InvalidWebViewOptions);
  if (o.url.empty()) return fail(E::MissingWebViewUrl);
  if (o.label.size() > kLabelBytes) return fail(E::WebViewLabelTooLarge);
  if (o.url.size() > kPathBytes) return fail(E::WebViewUrlTooLarge);
  if (badWebViewFrame(o.frame)) return fail(E::InvalidWebViewOptions);
  if (findWebView(p, o.windowId, o.label) != nullptr) return fail(E::DuplicateWebViewLabel);
  if (p.webViews.full()) return fail(E::WebViewLimitReached);
  (void)p.webViews.push(WebViewEntry{});
  WebViewEntry& v = p.webViews.back();
  v.windowId = o.windowId;
  v.label.assignTruncated(o.label);
  v.url.assignTruncated(o.url);
  v.frame = o.frame;
  v.layer = o.layer;
  // The neutral zoom lies within the 0.25 to 5.0 that setWebViewZoom accepts.
  v.zoom = 1.0;
  v.transparent = o.transparent;
  v.bridgeEnabled = o.bridgeEnabled;
  v.present = true;
  return {};
}

Status createView(void* context, const PlatformViewOptions& o) noexcept {
  // Such a view is stored with the web views and reports their errors. Role, text, command, parent
  // and the visible and enabled flags are not carried over, so updateView and closeView will not
  // find it.
  if (o.kind == ViewKind::webview) {
    PlatformWebViewOptions w{};
    w.windowId = o.windowId;
    w.label = o.label;
    w.url = o.url;
    w.frame = o.frame;
    w.layer = o.layer;
    w.transparent = o.transparent;
    w.bridgeEnabled = o.bridgeEnabled;
    return createWebView(context, w);
  }
  NullPlatform& p = self(context);
  const bool surface = o.kind == ViewKind::gpu_surface;
  // Missing surface support is reported before anything else is looked at, while the surface's own
  // options are tested only after label, texts and frame.
  if (surface && !p.config.gpuSurfaces) return fail(E::UnsupportedViewKind);
  if (!windowUsable(p, o.windowId)) return fail(E::WindowNotFound);
  if (o.label.empty()) return fail(E::InvalidViewOptions);
  if (o.label.size() > kLabelBytes) return fail(E::ViewLabelTooLarge);
  if (o.role.size() > kRoleBytes) return fail(E::ViewRoleTooLarge);
  if (o.accessibilityLabel.size() > kAccessibilityLabelBytes) return fail(E::ViewAccessibilityLabelTooLarge);
  if (o.text.size() > kViewTextBytes) return fail(E::ViewTextTooLarge);
  if (o.command.size() > kCommandBytes) return fail(E::InvalidCommand);
  if (negativeFrame(o.frame)) return fail(E::InvalidViewOptions);
  if (surface && !emulatedSurface(o.gpuSurface)) return fail(E::UnsupportedViewKind);
  // An empty parent means none. The label "main" is accepted without a lookup because the page has
  // no entry; any other parent must already exist in the same window, so parents are created
  // before their children.
  if (!o.parentLabel.empty()) {
    if (o.parentLabel.size() > kLabelBytes || o.parentLabel == o.label) return fail(E::InvalidViewOptions);
    if (o.parentLabel != "main" && findView(p, o.windowId, o.parentLabel) == nullptr &&
        findWebView(p, o.windowId, o.parentLabel) == nullptr) {
      return fail(E::ViewNotFound);
    }
  }
  // A new view shares one set of names with the window's page, its views and its web views,
  // because parents and focus are looked up by label alone.
  if (o.label == "main" || findView(p, o.windowId, o.label) != nullptr ||
      findWebView(p, o.windowId, o.label) != nullptr) {
    return fail(E::DuplicateViewLabel);
  }
  if (p.views.full()) return fail(E::ViewLimitReached);
  (void)p.views.push(ViewEntry{});
  ViewEntry& v = p.views.back();
  v.windowId = o.windowId;
  v.label.assignTruncated(o.label);
  v.parentLabel.assignTruncated(o.parentLabel);
  v.kind = o.kind;
  v.frame = o.frame;
  v.layer = o.layer;
  v.visible = o.visible;
  v.enabled = o.enabled;
  v.role.assignTruncated(o.role);
  v.accessibilityLabel.assignTruncated(o.accessibilityLabel);
  v.text.assignTruncated(o.text);
  v.command.assignTruncated(o.command);
  // Kept for later: the presentMode, pixelFormat and colorSpace given here are reported back in
  // each frame delivered to this surface.
  v.gpuSurface = o.gpuSurface;
  return {};
}

// Flags mark which plain fields change, and a null pointer leaves a text alone, while a non-null
// pointer with length zero empties it. Fields are applied in turn, so a failure keeps the earlier
// changes: with a text that is too long, a new frame and role are already stored.
Status updateView(void* context, uint64_t windowId, Text label, const PlatformViewUpdate& u) noexcept {
  NullPlatform& p = self(context);
  ViewEntry* v = findView(p, windowId, label);
  if (v == nullptr) return fail(E::ViewNotFound);
  if (u.hasFrame) {
    if (negativeFrame(u.frame)) return fail(E::InvalidViewOptions);
    v->frame = u.frame;
  }
  if (u.hasLayer) v->layer = u.layer;
  if (u.hasVisible) v->visible = u.visible;
  if (u.hasEnabled) v->enabled = u.enabled;
  if (u.role != nullptr) VORLIN_TRY(v->role.assign(Text(u.role, u.roleLen), E::ViewRoleTooLarge));
  if (u.accessibilityLabel != nullptr) {
    VORLIN_TRY(v->accessibilityLabel.assign(Text(u.accessibilityLabel, u.accessibilityLabelLen),
                                            E::ViewAccessibilityLabelTooLarge));
  }
  if (u.text != nullptr) VORLIN_TRY(v->text.assign(Text(u.text, u.textLen), E::ViewTextTooLarge));
  if (u.command != nullptr) VORLIN_TRY(v->command.assign(Text(u.command, u.commandLen), E::InvalidCommand));
  // Tested last, when the other fields have already been stored.
  if (u.ninthWord != 0) return fail(E::InvalidViewOptions);
  return {};
}

Status setViewFrame(void* context, uint64_t windowId, Text label, Rect frame) noexcept {
  // The frame is judged before the lookup, so a bad frame for an unknown view reports
  // InvalidViewOptions.
  if (negativeFrame(frame)) return fail(E::InvalidViewOptions);
  ViewEntry* v = findView(self(context), windowId, label);
  if (v == nullptr) return fail(E::ViewNotFound);
  v->frame = frame;
  return {};
}

Status setViewVisible(void* context, uint64_t windowId, Text label, bool visible) noexcept {
  ViewEntry* v = findView(self(context), windowId, label);
  if (v == nullptr) return fail(E::ViewNotFound);
  v->visible = visible;
  return {};
}

Status setViewCursor(void* context, uint64_t windowId, Text label, uint8_t cursor) noexcept {
  NullPlatform& p = self(context);
  ViewEntry* v = findView(p, windowId, label);
  if (v == nullptr) return fail(E::ViewNotFound);
  // Only surface views take a cursor; other kinds are refused, and the last recorded cursor stays.
  if (v->kind != ViewKind::gpu_surface) return fail(E::UnsupportedViewKind);
  v->cursor = cursor;
  // Besides the view's own value, the platform keeps the latest cursor set anywhere, with its
  // window and label.
  p.cursorWindowId = windowId;
  p.cursorLabel = v->label;
  p.cursor = cursor;
  ++p.counters.cursorSets;
  return {};
}

// Only answers whether the focus could go there; nothing is recorded in the view or its window.
// The page of window 1 is accepted before that window exists, a web view whenever it is present,
// and a native view only while enabled and visible.
Status focusView(void* context, uint64_t windowId, Text label) noexcept {
  NullPlatform& p = self(context);
  if (label == "main") {
    if (findWindow(p, windowId) == nullptr && windowId != 1) return fail(E::WindowNotFound);
    return {};
  }
  if (findWebView(p, windowId, label) != nullptr) return {};
  const ViewEntry* v = findView(p, windowId, label);
  if (v == nullptr) return fail(E::ViewNotFound);
  if (!v->enabled || !v->visible) return fail(E::UnsupportedViewFocus);
  return {};
}

Status closeView(void* context, uint64_t windowId, Text label) noexcept {
  NullPlatform& p = self(context);
  // Closing a view also closes its descendants. Marks are kept by index, so nothing may be removed
  // until the marking is finished.
  const ViewEntry* target = findView(p, windowId, label);
  if (target == nullptr) return fail(E::ViewNotFound);
  // Mark the view, then every view whose parent is marked, until nothing
  // new is marked; labels are unique in a window, so all marks share it.
  bool marked[kMaxViews]{};
  marked[static_cast<size_t>(target - p.views.begin())] = true;
  // Repeated because a child can stand before its parent in the list. With c under b under a,
  // stored as c, b, a, closing a marks b in the first pass and c in the second; the third finds
  // nothing and ends the loop. Each pass but the last marks at least one more view, so it must
  // end.
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < p.views.size(); ++i) {
      const ViewEntry& v = p.views[i];
      // Views of other windows are skipped here, which is why the label test below does not
      // compare window ids.
      if (marked[i] || v.windowId != windowId || v.parentLabel.empty()) continue;
      for (size_t j = 0; j < p.views.size(); ++j) {
        if (marked[j] && p.views[j].label == v.parentLabel.view()) {
          marked[i] = true;
          grew = true;
          break;
        }
      }
    }
  }
  // Removed from the back, so the marks of lower indices still match their views.
  for (size_t i = p.views.size(); i-- > 0;) {
    if (marked[i]) p.views.removeAt(i);
  }
  return {};
}

// The label "main" names the window's own page, which has no entry here:
// only the window is checked and nothing is stored.
Result<WebViewEntry*> webViewTarget(NullPlatform& p, uint64_t windowId, Text label) noexcept {
  // A null pointer inside a successful result stands for the page, so callers must test it before
  // storing anything. Here window 1 needs an entry, unlike in focusView.
  if (label == "main") {
    if (findWindow(p, windowId) == nullptr) return fail(E::WindowNotFound);
    return nullptr;
  }
  WebViewEntry* v = findWebView(p, windowId, label);
  if (v == nullptr) return fail(E::WebViewNotFound);
  return v;
}

Status setWebViewFrame(void* context, uint64_t windowId, Text label, Rect frame) noexcept {
  // Tested before the target is looked up, so the page's frame is held to the same rule although
  // it is not stored.
  if (badWebViewFrame(frame)) return fail(E::InvalidWebViewOptions);
  WebViewEntry* v = VORLIN_TRY(webViewTarget(self(context), windowId, label));
  if (v != nullptr) v->frame = frame;
  return {};
}

Status navigateWebView(void* context, uint64_t windowId, Text label, Text url) noexcept {
  NullPlatform& p = self(context);
  if (url.empty()) return fail(E::MissingWebViewUrl);
  if (url.size() > kPathBytes) return fail(E::WebViewUrlTooLarge);
  // Looks in the web view list directly, so the window's own page gets no special treatment here.
  // The address is only recorded and nothing is fetched.
  WebViewEntry* v = findWebView(p, windowId, label);
  if (v == nullptr) return fail(E::WebViewNotFound);
  v->url.assignTruncated(url);
  ++p.counters.webViewNavigations;
  return {};
}

Status setWebViewZoom(void* context, uint64_t windowId, Text label, double zoom) noexcept {
  // Both ends, 0.25 and 5.0, are accepted. Written as a negated range so that NaN, which fails
  // both comparisons, is refused too.
  if (!(zoom >= 0.25 && zoom <= 5.0)) return fail(E::InvalidWebViewOptions);
  WebViewEntry* v = VORLIN_TRY(webViewTarget(self(context), windowId, label));
  if (v != nullptr) v->zoom = zoom;
  return {};
}

Status setWebViewLayer(void* context, uint64_t windowId, Text label, int32_t layer) noexcept {
  WebViewEntry* v = VORLIN_TRY(webViewTarget(self(context), windowId, label));
  if (v != nullptr) v->layer = layer;
  return {};
}

Status closeWebView(void* context, uint64_t windowId, Text label) noexcept {
  NullPlatform& p = self(context);
  const WebViewEntry* v = findWebView(p, windowId, label);
  if (v == nullptr) return fail(E::WebViewNotFound);
  // removeAt takes an index, which is the pointer's distance from the start of the list. After the
  // call v no longer points at this web view.
  p.webViews.removeAt(static_cast<size_t>(v - p.webViews.begin()));
  return {};
}

// Both loaders ask this before storeSource, so an oversized source is refused and the previous one
// stays complete.
bool sourceFits(const WindowSource& s) noexcept {
  return s.text.size() <= kSourceTextBytes && s.assetRoot.size() <= kPathBytes && s.entry.size() <= kPathBytes &&
         s.origin.size() <= kPathBytes;
}

void storeSource(SourceEntry& e, uint64_t windowId, const WindowSource& s) noexcept {
  // Replaces all that a slot held before, which is what allows a released slot to be taken over by
  // another window.
  e.windowId = windowId;
  e.loaded = true;
  e.kind = s.kind;
  e.text.assignTruncated(s.text);
  e.assetRoot.assignTruncated(s.assetRoot);
  e.entry.assignTruncated(s.entry);
  e.origin.assignTruncated(s.origin);
  e.spaFallback = s.spaFallback;
  e.assetOptions = s.assetOptions;
}

Status loadWebView(void* context, const WindowSource& source) noexcept {
  if (!sourceFits(source)) return fail(E::NoSpaceLeft);
  // Kept apart from the per-window sources and filed under window 1. No window is opened or looked
  // up, and a source loaded through loadWindowWebView for window 1 does not replace this one.
  storeSource(self(context).mainSource, 1, source);
  return {};
}

Status loadWindowWebView(void* context, uint64_t windowId, const WindowSource& source) noexcept {
  NullPlatform& p = self(context);
  if (!sourceFits(source)) return fail(E::NoSpaceLeft);
  // This applies only while the list is empty, so the push below has room. If other windows exist
  // but window 1 does not, the call ends in WindowNotFound.
  if (windowId == 1 && p.windows.empty()) {
    // The main page arrives before any window was created: open window 1 for it.
    (void)p.windows.push(WindowEntry{});
    WindowEntry& w = p.windows.back();
    w.windowId = 1;
    w.label.assignTruncated("main");
    w.title = p.config.defaultWindowTitle;
    w.frame = p.config.mainWindow.frame;
    w.scale = p.config.surface.scale;
    w.open = true;
    // Window 1 comes up focused and shown at once, as createWindow does for a window that
    // activates and is not deferred.
    focusOnly(p, &w);
    showNow(p, w);
  }
  if (findWindow(p, windowId) == nullptr) return fail(E::WindowNotFound);
  // Three places are tried in turn: the window's own loaded slot, the first released slot, then a
  // new one. Taking released slots first keeps the list from growing as windows come and go.
  SourceEntry* e = findSource(p, windowId);
  for (size_t i = 0; e == nullptr && i < p.windowSources.size(); ++i) {
    if (!p.windowSources[i].loaded) e = &p.windowSources[i];
  }
  // A failed push leaves e null, which the next line reports as NoSpaceLeft.
  if (e == nullptr && p.windowSources.push(SourceEntry{})) e = &p.windowSources.back();
  if (e == nullptr) return fail(E::NoSpaceLeft);
  storeSource(*e, windowId, source);
  return {};
}

// There is one record for all three completion calls, so it holds the latest response only. Calls
// that name no web view are filed under "main", and the one without a window under window 1.
void recordBridge(NullPlatform& p, uint64_t windowId, Text label, Text response) noexcept {
  p.bridgeResponse.assignTruncated(response);
  p.bridgeWindowId = windowId;
  p.bridgeLabel.assignTruncated(label);
}

Status completeBridge(void* context, Text response) noexcept {
  recordBridge(self(context), 1, "main", response);
  return {};
}

Status completeWindowBridge(void* context, uint64_t windowId, Text response) noexcept {
  recordBridge(self(context), windowId, "main", response);
  return {};
}

Status completeWebViewBridge(void* context, uint64_t windowId, Text label, Text response) noexcept {
  if (label.size() > kLabelBytes) return fail(E::NoSpaceLeft);
  recordBridge(self(context), windowId, label, response);
  return {};
}

// ---------------------------------------------------------------------------
// Clipboard, dialogs, notifications, credentials, shell

constexpr std::string_view kPlainText = "text/plain";

Result<Text> readClipboard(void* context, std::span<char> buffer) noexcept {
  const NullPlatform& p = self(context);
  // Succeeds only if the last write was plain text. With nothing written the type is not plain
  // text either, so the same error is returned.
  if (p.clipboardType.view() != kPlainText) return fail(E::UnsupportedService);
  const size_t n = VORLIN_TRY(copyOut(p.clipboardData.view(), buffer.data(), buffer.size()));
  // The text lies in the caller's buffer, so later clipboard writes do not change it.
  return Text(buffer.data(), n);
}

Status writeClipboard(void* context, Text text) noexcept {
  NullPlatform& p = self(context);
  // Tested before either field changes, so type and data belong to the same write.
  if (text.size() > kClipboardBytes) return fail(E::NoSpaceLeft);
  p.clipboardType.assignTruncated(kPlainText);
  p.clipboardData.assignTruncated(text);
  ++p.counters.clipboardWrites;
  return {};
}

Result<std::span<const uint8_t>> readClipboardData(void* context, Text mimeType, std::span<uint8_t> buffer) noexcept {
  const NullPlatform& p = self(context);
  // An empty type counts as an empty clipboard. Without that test, a request with an empty type
  // would match it.
  if (p.clipboardType.empty() || p.clipboardType.view() != mimeType) return fail(E::UnsupportedService);
  const size_t n =
      VORLIN_TRY(copyOut(p.clipboardData.view(), reinterpret_cast<char*>(buffer.data()), buffer.size()));
  return std::span<const uint8_t>(buffer.data(), n);
}

Status writeClipboardData(void* context, const ClipboardData& data) noexcept {
  NullPlatform& p = self(context);
  // Both limits are tested together first, so a refused write leaves the old type and data as a
  // pair.
  if (data.mimeType.size() > kClipboardTypeBytes || data.bytes.size() > kClipboardBytes) return fail(E::NoSpaceLeft);
  p.clipboardType.assignTruncated(data.mimeType);
  p.clipboardData.assignTruncated(asText(data.bytes));
  ++p.counters.clipboardWrites;
  return {};
}

Result<OpenDialogResult> showOpenDialog(void* context, const OpenDialogOptions&, std::span<char> buffer) noexcept {
  NullPlatform& p = self(context);
  // The options are ignored and one fixed path is returned. It is 20 bytes long, so a buffer of 19
  // fails, and a failed call is not counted as a dialog.
  const size_t n = VORLIN_TRY(copyOut("/tmp/vorlin-open.txt", buffer.data(), buffer.size()));
  ++p.counters.dialogs;
  return OpenDialogResult{1, Text(buffer.data(), n)};
}

Result<Text> showSaveDialog(void* context, const SaveDialogOptions& options, std::span<char> buffer) noexcept {
  NullPlatform& p = self(context);
  // A default name is returned as it stands, with no folder put in front of it.
  const Text path = options.defaultName.empty() ? Text("/tmp/vorlin-save.txt") : options.defaultName;
  const size_t n = VORLIN_TRY(copyOut(path, buffer.data(), buffer.size()));
  ++p.counters.dialogs;
  return Text(buffer.data(), n);
}

Result<uint32_t> showMessageDialog(void* context, const MessageDialogOptions&) noexcept {
  NullPlatform& p = self(context);
  ++p.counters.dialogs;
  // The answer comes from the config, so a run can be steered to any button beforehand.
  return p.config.messageDialogAnswer;
}

Status showNotification(void* context, const NotificationContent& c) noexcept {
  NullPlatform& p = self(context);
  // The subtitle is held to the title's limit. All three texts are tested before the first is
  // stored, so a refusal keeps the previous notification whole.
  if (c.title.size() > kNotificationTitleBytes || c.subtitle.size() > kNotificationTitleBytes ||
      c.body.size() > kNotificationBodyBytes) {
    return fail(E::NoSpaceLeft);
  }
  p.notificationTitle.assignTruncated(c.title);
  p.notificationSubtitle.assignTruncated(c.subtitle);
  p.notificationBody.assignTruncated(c.body);
  ++p.counters.notifications;
  return {};
}

// Fields are stored one after the other: a field that does not fit stops the
// call and leaves the fields before it replaced.
Status setCredential(void* context, const Credential& c) noexcept {
  NullPlatform& p = self(context);
  // There is room for one credential: storing a second replaces the first, even for another
  // service or account.
  VORLIN_TRY(p.credentialService.assign(c.service, E::NoSpaceLeft));
  VORLIN_TRY(p.credentialAccount.assign(c.account, E::NoSpaceLeft));
  VORLIN_TRY(p.credentialSecret.assign(asText(c.secret), E::NoSpaceLeft));
  ++p.counters.credentialsSet;
  return {};
}

bool credentialMatches(const NullPlatform& p, const CredentialKey& key) noexcept {
  // An empty secret means that nothing is stored. That is why deleteCredential clears just the
  // secret, and why service and account left behind by it no longer match.
  return !p.credentialSecret.empty() && p.credentialService == key.service && p.credentialAccount == key.account;
}

Result<std::span<const uint8_t>> getCredential(void* context, const CredentialKey& key,
                                               std::span<uint8_t> buffer) noexcept {
  const NullPlatform& p = self(context);
  if (!credentialMatches(p, key)) return fail(E::CredentialNotFound);
  const size_t n =
      VORLIN_TRY(copyOut(p.credentialSecret.view(), reinterpret_cast<char*>(buffer.data()), buffer.size()));
  return std::span<const uint8_t>(buffer.data(), n);
}

Status deleteCredential(void* context, const CredentialKey& key) noexcept {
  NullPlatform& p = self(context);
  if (!credentialMatches(p, key)) return fail(E::CredentialNotFound);
  p.credentialSecret.clear();
  ++p.counters.credentialsDeleted;
  return {};
}

Status openExternalUrl(void* context, Text url) noexcept {
  // Nothing is opened; the latest address is kept, and one that does not fit returns NoSpaceLeft.
  return self(context).openedUrl.assign(url, E::NoSpaceLeft);
}

Status revealPath(void* context, Text path) noexcept {
  return self(context).revealedPath.assign(path, E::NoSpaceLeft);
}

Status addRecentDocument(void* context, Text path) noexcept {
  // Holds a single document, so each call replaces the one before.
  return self(context).recentDocument.assign(path, E::NoSpaceLeft);
}

Status clearRecentDocuments(void* context) noexcept {
  NullPlatform& p = self(context);
  p.recentDocument.clear();
  ++p.counters.recentDocumentClears;
  return {};
}

// ---------------------------------------------------------------------------
// Status item, menus, shortcuts, policy, window events

void storeTrayItems(NullPlatform& p, std::span<const TrayMenuItem> items) noexcept {
  // Replaces the whole list. Both callers have tested the item count, so the pushes have room.
  p.trayItems.clear();
  for (const TrayMenuItem& item : items) (void)p.trayItems.push(item);
}

Status createTray(void* context, const TrayOptions& o) noexcept {
  NullPlatform& p = self(context);
  // All limits, with the item count below, are tested before the first assignment, so a refused
  // call leaves the earlier tray as it was.
  if (o.iconPath.size() > kPathBytes || o.title.size() > kTrayTitleBytes || o.tooltip.size() > kTrayTooltipBytes) {
    return fail(E::NoSpaceLeft);
  }
  if (o.items.size() > kMaxTrayItems) return fail(E::InvalidTrayOptions);
  p.trayIconPath.assignTruncated(o.iconPath);
  p.trayTitle.assignTruncated(o.title);
  p.trayTooltip.assignTruncated(o.tooltip);
  storeTrayItems(p, o.items);
  ++p.counters.statusItemCreations;
  return {};
}

Status updateTrayMenu(void* context, std::span<const TrayMenuItem> items) noexcept {
  NullPlatform& p = self(context);
  if (items.size() > kMaxTrayItems) return fail(E::InvalidTrayOptions);
  storeTrayItems(p, items);
  ++p.counters.statusItemMenuUpdates;
  return {};
}

Status updateTrayTitle(void* context, Text title) noexcept {
  NullPlatform& p = self(context);
  // A title that does not fit ends the call here, so the counter shows only updates that were
  // stored.
  VORLIN_TRY(p.trayTitle.assign(title, E::NoSpaceLeft));
  ++p.counters.statusItemTitleUpdates;
  return {};
}

Status removeTray(void* context) noexcept {
  NullPlatform& p = self(context);
  // Only the items are cleared; icon, title and tooltip keep their last values.
  p.trayItems.clear();
  ++p.counters.statusItemRemovals;
  return {};
}

Status configureSecurityPolicy(void* context, const PlatformSecurityPolicy& policy) noexcept {
  self(context).securityPolicy = policy;
  return {};
}

Status configureMenus(void* context, std::span<const MenuDeclaration> menus) noexcept {
  NullPlatform& p = self(context);
  // Validation comes before the lists are cleared, so refused menus leave the current ones in
  // place.
  VORLIN_TRY(validateMenus(menus));
  // Accepted declarations hold at most 16 menus and 128 items in all.
  p.menus.clear();
  p.menuItems.clear();
  for (const MenuDeclaration& m : menus) {
    // Items of all menus share one flat list, and each menu keeps a span over its part. Two menus
    // with 2 and 3 items start at 0 and 2 and cover items 0 to 1 and 2 to 4. The span is taken
    // before the next menu's items are added, so it ends with this menu. Since the spans point
    // into p.menuItems, both lists must be replaced together.
    const size_t first = p.menuItems.size();
    for (const MenuItem& item : m.items) (void)p.menuItems.push(item);
    (void)p.menus.push(MenuDeclaration{m.title, p.menuItems.span().subspan(first)});
  }
  return {};
}

Status configureShortcuts(void* context, std::span<const ShortcutDeclaration> shortcuts) noexcept {
  NullPlatform& p = self(context);
  if (shortcuts.size() > kMaxShortcuts) return fail(E::InvalidShortcut);
  // All shortcuts are validated in a first pass, so one bad entry does not leave a half-replaced
  // list.
  for (const ShortcutDeclaration& s : shortcuts) VORLIN_TRY(validateShortcut(s));
  p.shortcuts.clear();
  for (const ShortcutDeclaration& s : shortcuts) (void)p.shortcuts.push(s);
  return {};
}

Status emitWindowEvent(void* context, uint64_t windowId, Text name, Text detailJson) noexcept {
  NullPlatform& p = self(context);
  if (name.size() > kLabelBytes || detailJson.size() > kWindowEventJsonBytes) return fail(E::NoSpaceLeft);
  // Holds the latest event only. The window id is recorded without being looked up.
  p.windowEventWindowId = windowId;
  p.windowEventName.assignTruncated(name);
  p.windowEventJson.assignTruncated(detailJson);
  ++p.counters.windowEvents;
  return {};
}

// ---------------------------------------------------------------------------
// GPU surfaces

// The gpu_surface view addressed by a present or frame request.
Result<ViewEntry*> surfaceView(NullPlatform& p, uint64_t windowId, Text label, ErrorName notASurface) noexcept {
  // The caller names the error for a view of another kind, so frame requests, pixel presents and
  // packet presents each report their own; a missing view is ViewNotFound for all of them.
  ViewEntry* v = findView(p, windowId, label);
  if (v == nullptr) return fail(E::ViewNotFound);
  if (v->kind != ViewKind::gpu_surface) return fail(notASurface);
  return v;
}

// Requests before the frame comes ride on it: one entry per surface.
void noteOwedSurfaceFrame(NullPlatform& p, uint64_t windowId, Text label) noexcept {
  // Two requests for one surface before its frame arrives therefore yield one frame, while the
  // request counter still shows two.
  for (const OwedSurfaceFrame& o : p.owedSurfaceFrames) {
    if (o.windowId == windowId && o.label == label) return;
  }
  OwedSurfaceFrame owed{};
  owed.windowId = windowId;
  owed.label.assignTruncated(label);
  if (p.owedSurfaceFrames.full()) {
    // Entries of surfaces closed since their request would go without a
    // frame anyway; there are never more live surfaces than entries.
    for (size_t i = p.owedSurfaceFrames.size(); i-- > 0;) {
      const OwedSurfaceFrame& o = p.owedSurfaceFrames[i];
      if (findView(p, o.windowId, o.label.view()) == nullptr) p.owedSurfaceFrames.removeAt(i);
    }
  }
  (void)p.owedSurfaceFrames.push(owed);
}

Status requestGpuSurfaceFrame(void* context, uint64_t windowId, Text label) noexcept {
  NullPlatform& p = self(context);
  if (!p.config.gpuSurfaces) return fail(E::UnsupportedService);
  const ViewEntry* v = VORLIN_TRY(surfaceView(p, windowId, label, E::InvalidViewOptions));
  // Window and label record the latest request only, whichever surface it names.
  p.surfaceFrameWindowId = windowId;
  p.surfaceFrameLabel = v->label;
  ++p.counters.surfaceFrameRequests;
  // Requests are queued only under the same setting that makes run() deliver them; otherwise the
  // list would fill with nothing to empty it.
  if (p.config.deliverSurfaceFrames) noteOwedSurfaceFrame(p, windowId, v->label.view());
  return {};
}

Status presentGpuSurfacePixels(void* context, const GpuSurfacePixels& px) noexcept {
  NullPlatform& p = self(context);
  if (!p.config.gpuSurfaces) return fail(E::UnsupportedService);
  const ViewEntry* v = VORLIN_TRY(surfaceView(p, px.windowId, px.label, E::InvalidGpuSurfacePixels));
  uint64_t length = 0;
  // The length must match exactly: 2 × 2 pixels need 16 bytes. With both sides above zero there
  // are at least 4 bytes, which the copy of the first pixel below relies on.
  if (px.width == 0 || px.height == 0 || !rgbaLength(px.width, px.height, length) || px.rgba.size() != length) {
    return fail(E::InvalidGpuSurfacePixels);
  }
  PixelsPresent& r = p.lastPixels;
  r.windowId = px.windowId;
  r.label = v->label;
  r.width = px.width;
  r.height = px.height;
  r.scale = px.scale;
  r.dirty = px.dirty;
  r.hasDirty = px.hasDirty;
  std::memcpy(r.firstPixel, px.rgba.data(), 4);
  ++p.counters.pixelPresents;
  // Reached only by a present that was accepted, so a refused one does not bring up a deferred
  // window.
  noteFirstPresent(p, px.windowId);
  return {};
}

void recordPacket(PacketPresent& r, const ViewEntry& v, const GpuSurfacePacketPresent& pr) noexcept {
  r.windowId = pr.windowId;
  r.label = v.label;
  r.commandCount = pr.commandCount;
  r.unsupportedCommandCount = pr.unsupportedCommandCount;
  r.surfaceWidth = pr.surfaceWidth;
  r.surfaceHeight = pr.surfaceHeight;
  r.scale = pr.scale;
  std::memcpy(r.clear, pr.clear, 4);
  r.requiresRender = pr.requiresRender;
  r.representable = pr.representable;
  // The full length is kept although only the first bytes are stored below.
  r.packetLength = pr.packet.size();
  // Cleared first so a short packet does not leave bytes of the previous one behind: after a
  // 3-byte packet only the first 3 can be other than zero.
  std::memset(r.firstBytes, 0, sizeof r.firstBytes);
  std::memcpy(r.firstBytes, pr.packet.data(), std::min(pr.packet.size(), sizeof r.firstBytes));
}

Status presentGpuSurfacePacket(void* context, const GpuSurfacePacketPresent& pr) noexcept {
  NullPlatform& p = self(context);
  // All three settings are needed. The binary form below has its own switch in place of the JSON
  // one, so either can be offered alone.
  if (!p.config.gpuSurfaces || !p.config.gpuPackets || !p.config.jsonGpuPackets) return fail(E::UnsupportedService);
  const ViewEntry* v = VORLIN_TRY(surfaceView(p, pr.windowId, pr.label, E::InvalidGpuSurfacePacket));
  if (pr.packet.empty() || pr.packet.size() > kPacketJsonBytes) return fail(E::InvalidGpuSurfacePacket);
  recordPacket(p.lastPacket, *v, pr);
  ++p.counters.packetPresents;
  noteFirstPresent(p, pr.windowId);
  return {};
}

// Byte 5 of a binary packet is its load action; 3 marks a patch of the previous frame.
constexpr size_t kLoadActionOffset = 5;
constexpr uint8_t kPatchLoadAction = 3;

Status presentGpuSurfacePacketBinary(void* context, const GpuSurfacePacketPresent& pr) noexcept {
  NullPlatform& p = self(context);
  if (!p.config.gpuSurfaces || !p.config.gpuPackets || !p.config.binaryGpuPackets) return fail(E::UnsupportedService);
  const ViewEntry* v = VORLIN_TRY(surfaceView(p, pr.windowId, pr.label, E::InvalidGpuSurfacePacket));
  if (pr.packet.empty() || pr.packet.size() > kPacketBinaryBytes) return fail(E::InvalidGpuSurfacePacket);
  // The size is tested before the byte is read. A packet of 5 bytes ends at index 4 and so counts
  // as no patch; 6 bytes is the shortest that can be one.
  const bool patch = pr.packet.size() > kLoadActionOffset && pr.packet[kLoadActionOffset] == kPatchLoadAction;
  if (patch && !p.config.binaryPatchPackets) return fail(E::UnsupportedService);
  recordPacket(p.lastBinaryPacket, *v, pr);
  // Unlike the JSON form, the packet's bytes are kept in addition to the short record.
  p.binaryPacket.assignTruncated(asText(pr.packet));
  // Each present raises just one of the two counters, so patches are not included in
  // binaryPacketPresents.
  ++(patch ? p.counters.patchPresents : p.counters.binaryPacketPresents);
  noteFirstPresent(p, pr.windowId);
  return {};
}

Status uploadGpuSurfaceImage(void* context, const GpuSurfaceImage& image) noexcept {
  NullPlatform& p = self(context);
  if (!p.config.gpuSurfaces || !p.config.gpuSurfaceImages) return fail(E::UnsupportedService);
  uint64_t length = 0;
  // An accepted image has at least one pixel, so the 4-byte copy below stays within its data.
  if (image.width == 0 || image.height == 0 || image.rgba.empty() || !rgbaLength(image.width, image.height, length) ||
      image.rgba.size() != length) {
    return fail(E::InvalidGpuSurfaceImage);
  }
  ImageEntry entry{};
  entry.imageId = image.imageId;
  entry.width = image.width;
  entry.height = image.height;
  entry.byteLength = length;
  std::memcpy(entry.firstPixel, image.rgba.data(), 4);
  // Uploading a known id replaces its entry and needs no room. Only a new id can fail on a full
  // list, and then neither the list nor the counter has changed.
  ImageEntry* existing = nullptr;
  for (ImageEntry& e : p.images) {
    if (e.imageId == image.imageId) existing = &e;
  }
  if (existing != nullptr) {
    *existing = entry;
  } else {
    VORLIN_TRY(p.images.push(entry, E::InvalidGpuSurfaceImage));
  }
  ++p.counters.imageUploads;
  return {};
}

Status removeGpuSurfaceImage(void* context, uint64_t imageId) noexcept {
  NullPlatform& p = self(context);
  if (!p.config.gpuSurfaces || !p.config.gpuSurfaceImages) return fail(E::UnsupportedService);
  for (size_t i = 0; i < p.images.size(); ++i) {
    if (p.images[i].imageId == imageId) {
      // The last entry fills the gap, so the order of images is not kept. This also works when the
      // match is itself the last one. Ids are unique in the list, so the search can stop.
      p.images[i] = p.images.back();
      p.images.popBack();
      break;
    }
  }
  // An unknown id is not an error and is counted like a real removal.
  ++p.counters.imageRemovals;
  return {};
}

Status setGpuSurfaceScrollDrivers(void* context, uint64_t windowId, Text label, const GpuSurfaceScrollDriver* drivers,
                                  size_t driverCount, std::span<const Rect> occluders) noexcept {
  NullPlatform& p = self(context);
  if (!p.config.gpuSurfaces || !p.config.scrollDrivers) return fail(E::UnsupportedService);
  // Unlike the one-shot window failures, this one stays until the config is changed.
  if (p.config.scrollDriverFailure != E::Success) return fail(p.config.scrollDriverFailure);
  // Assigned first because it is the last step that can fail; the id and both lists are still
  // untouched if it does.
  VORLIN_TRY(p.scrollDriversLabel.assign(label, E::NoSpaceLeft));
  p.scrollDriversWindowId = windowId;
  p.scrollDrivers.clear();
  // Drivers beyond the limit are dropped without an error, as are surplus rectangles below. With a
  // count of zero the pointer is not read.
  for (size_t i = 0; i < driverCount && i < kMaxScrollDrivers; ++i) (void)p.scrollDrivers.push(drivers[i]);
  p.scrollRects.clear();
  for (size_t i = 0; i < occluders.size() && i < kMaxScrollRects; ++i) (void)p.scrollRects.push(occluders[i]);
  ++p.counters.scrollDriverSets;
  return {};
}

Status showContextMenu(void* context, const ContextMenuRequest& request) noexcept {
  NullPlatform& p = self(context);
  if (!p.config.gpuSurfaces) return fail(E::UnsupportedService);
  if (request.label.size() > kLabelBytes) return fail(E::NoSpaceLeft);
  // first() must not be asked for more than there is, hence the smaller of the two counts. Items
  // past the limit are dropped, and their labels do not count towards the sum below.
  const auto items = request.items.first(std::min(request.items.size(), kMaxContextItems));
  size_t labelBytes = 0;
  for (const ContextMenuItem& item : items) labelBytes += item.label.size();
  // This bound is what keeps the copies below inside the joined buffer, so it must use the same
  // items.
  if (labelBytes > kContextLabelBytes) return fail(E::NoSpaceLeft);

  ContextMenuRecord& r = p.contextMenu;
  r.windowId = request.windowId;
  r.label.assignTruncated(request.label);
  r.token = request.token;
  r.x = request.x;
  r.y = request.y;
  r.items.clear();
  // Labels are joined without separators, and each entry keeps its offset and length. "Cut" and
  // "Copy" become "CutCopy" with 0, 3 and 3, 4. Bytes past the final offset are never set or read.
  char joined[kContextLabelBytes];
  size_t offset = 0;
  for (const ContextMenuItem& item : items) {
    if (!item.label.empty()) std::memcpy(joined + offset, item.label.data(), item.label.size());
    (void)r.items.push(ContextMenuEntry{static_cast<uint32_t>(offset), static_cast<uint32_t>(item.label.size()),
                                        item.itemId, item.enabled, item.separator});
    offset += item.label.size();
  }
  // The offsets stored in the entries refer to this text, so items and labels must be replaced
  // together.
  r.labels.assignTruncated(Text(joined, offset));
  ++p.counters.contextMenus;
  return {};
}

// ---------------------------------------------------------------------------
// Timers, media, frames and wakes

Status startTimer(void* context, uint64_t timerId, uint64_t intervalNs, bool repeats) noexcept {
  NullPlatform& p = self(context);
  // Starting a known id again changes its slot in place. Cancelled timers keep their slots, so the
  // list fills with the number of different ids, not of starts.
  TimerEntry* timer = nullptr;
  for (TimerEntry& t : p.timers) {
    if (t.key == timerId) timer = &t;
  }
  if (timer == nullptr) {
    if (!p.timers.push(TimerEntry{timerId, 0, false, false})) return fail(E::UnsupportedService);
    timer = &p.timers.back();
  }
  timer->intervalNs = intervalNs;
  timer->repeats = repeats;
  // Only the state is kept; the script in run() sends no timer events.
  timer->armed = true;
  ++p.counters.timerStarts;
  return {};
}

Status cancelTimer(void* context, uint64_t timerId) noexcept {
  NullPlatform& p = self(context);
  for (TimerEntry& t : p.timers) {
    // The entry stays disarmed in its slot for a later start. An unknown id succeeds and is
    // counted too.
    if (t.key == timerId) t.armed = false;
  }
  ++p.counters.timerCancels;
  return {};
}

void loadAudio(NullPlatform& p, Text source, bool streaming) noexcept {
  AudioState& a = p.audio;
  a.loaded = true;
  // A new source replaces the old one and waits for audioPlay; the volume carries over.
  a.playing = false;
  a.streaming = streaming;
  a.source.assignTruncated(source);
  a.positionMs = 0;
  // Two minutes unless a fixture says otherwise. The first fixture whose suffix ends the source
  // wins, so a longer suffix must be listed before a shorter one that it ends with.
  a.durationMs = 120000;
  for (const AudioFixture& f : p.config.audioFixtures) {
    if (source.ends_with(f.pathSuffix.view())) {
      a.durationMs = f.durationMs;
      break;
    }
  }
  ++p.counters.audioCalls;
}

Status audioLoad(void* context, Text path) noexcept {
  NullPlatform& p = self(context);
  if (path.size() > kMediaPathBytes) return fail(E::AudioPathTooLarge);
  // A length error takes precedence, and neither refusal touches the source already loaded.
  if (!p.config.localAudioFiles) return fail(E::AudioSourceNotFound);
  loadAudio(p, path, false);
  return {};
}

// Every URL load asks to stream; a URL loaded before is taken to play from
// its completed cache file.
Result<bool> audioLoadUrl(void* context, Text url, Text, uint64_t) noexcept {
  NullPlatform& p = self(context);
  if (url.size() > kMediaPathBytes) return fail(E::AudioPathTooLarge);
  // Only the hash of each URL is kept. The first load of a URL returns true and streams, and the
  // second returns false.
  const uint64_t hash = wyhash(url, 0);
  bool fresh = true;
  for (uint64_t h : p.streamedUrlHashes) {
    if (h == hash) fresh = false;
  }
  // If the list is full the URL is not remembered, so its next load counts as fresh again.
  if (fresh) (void)p.streamedUrlHashes.push(hash);
  loadAudio(p, url, fresh);
  return fresh;
}

Status audioPlay(void* context) noexcept {
  NullPlatform& p = self(context);
  // Playing and seeking need a loaded source, while pausing, stopping and setting the volume also
  // succeed without one.
  if (!p.audio.loaded) return fail(E::InvalidAudioOptions);
  p.audio.playing = true;
  ++p.counters.audioCalls;
  return {};
}

Status audioPause(void* context) noexcept {
  NullPlatform& p = self(context);
  p.audio.playing = false;
  ++p.counters.audioCalls;
  return {};
}

Status audioStop(void* context) noexcept {
  NullPlatform& p = self(context);
  AudioState& a = p.audio;
  // Everything about the source is reset, but the volume is kept for the next one.
  a.loaded = a.playing = a.streaming = false;
  a.source.clear();
  a.positionMs = a.durationMs = 0;
  ++p.counters.audioCalls;
  return {};
}

Status audioSeek(void* context, uint64_t positionMs) noexcept {
  NullPlatform& p = self(context);
  if (!p.audio.loaded) return fail(E::InvalidAudioOptions);
  // Seeking past the end stops at the end: 150000 in a source of 120000 gives 120000.
  p.audio.positionMs = std::min(positionMs, p.audio.durationMs);
  ++p.counters.audioCalls;
  return {};
}

Status audioSetVolume(void* context, float volume) noexcept {
  NullPlatform& p = self(context);
  p.audio.volume = volume;
  ++p.counters.audioCalls;
  return {};
}

void unloadVideo(VideoState& v) noexcept {
  // Volume, muted and loop are left alone, so they hold across loads and stops.
  v.loaded = v.playing = false;
  v.source.clear();
  v.token = 0;
  v.binding = {};
  v.positionMs = v.durationMs = v.width = v.height = 0;
}

// A load counts and drops the previous video whether or not it succeeds.
Status loadVideo(NullPlatform& p, Text source, uint64_t token, const MediaSurfaceBinding& binding,
                 bool localFile) noexcept {
  ++p.counters.videoCalls;
  VideoState& v = p.video;
  unloadVideo(v);
  if (source.size() > kMediaPathBytes) return fail(E::VideoPathTooLarge);
  // Loads by URL skip this test, which is the only difference between the two load calls.
  if (localFile && !p.config.localVideoFiles) return fail(E::VideoSourceNotFound);
  v.loaded = true;
  v.source.assignTruncated(source);
  v.token = token;
  v.binding = binding;
  // One minute at 640 × 360 unless a fixture's suffix ends the source; as with audio, the first
  // match wins.
  v.durationMs = 60000;
  v.width = 640;
  v.height = 360;
  for (const VideoFixture& f : p.config.videoFixtures) {
    if (source.ends_with(f.pathSuffix.view())) {
      v.durationMs = f.durationMs;
      v.width = f.width;
      v.height = f.height;
      break;
    }
  }
  return {};
}

Status videoLoad(void* context, Text path, uint64_t token, const MediaSurfaceBinding& binding) noexcept {
  return loadVideo(self(context), path, token, binding, true);
}

Status videoLoadUrl(void* context, Text url, uint64_t token, const MediaSurfaceBinding& binding) noexcept {
  return loadVideo(self(context), url, token, binding, false);
}

Status videoPlay(void* context) noexcept {
  NullPlatform& p = self(context);
  if (!p.video.loaded) return fail(E::InvalidVideoOptions);
  p.video.playing = true;
  ++p.counters.videoCalls;
  return {};
}

Status videoPause(void* context) noexcept {
  NullPlatform& p = self(context);
  p.video.playing = false;
  ++p.counters.videoCalls;
  return {};
}

Status videoStop(void* context) noexcept {
  NullPlatform& p = self(context);
  unloadVideo(p.video);
  ++p.counters.videoCalls;
  return {};
}

Status videoSeek(void* context, uint64_t positionMs) noexcept {
  NullPlatform& p = self(context);
  if (!p.video.loaded) return fail(E::InvalidVideoOptions);
  // Limited to the duration, so the end is the furthest position that can be reached.
  p.video.positionMs = std::min(positionMs, p.video.durationMs);
  ++p.counters.videoCalls;
  return {};
}

Status videoSetVolume(void* context, float volume) noexcept {
  NullPlatform& p = self(context);
  p.video.volume = volume;
  ++p.counters.videoCalls;
  return {};
}

Status videoSetMuted(void* context, bool muted) noexcept {
  NullPlatform& p = self(context);
  p.video.muted = muted;
  ++p.counters.videoCalls;
  return {};
}

Status videoSetLoop(void* context, bool loop) noexcept {
  NullPlatform& p = self(context);
  p.video.loop = loop;
  ++p.counters.videoCalls;
  return {};
}

Status wake(void* context) noexcept {
  // An atomic add, so calls from several threads lose no count. Relaxed order is enough because
  // the counter announces no other data.
  self(context).counters.wakes.fetch_add(1, std::memory_order_relaxed);
  return {};
}

Status requestFrame(void* context) noexcept {
  self(context).counters.frameRequests.fetch_add(1, std::memory_order_relaxed);
  return {};
}

bool noteChannelWakeAbandoned(void* context) noexcept {
  // Returns the value from before, so the first call gives false and later ones true. destroy()
  // reads the flag with acquire order, matching the release here.
  return self(context).channelWakeAbandoned.exchange(true, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// Run script

using Config = NullPlatform::Config;

Text scriptTitle(const Config& c, const WindowDeclaration& source) noexcept {
  // The first name that is not empty wins: the window's own title, the display name, the main
  // window's title, then the app id.
  for (Text t : {source.title.view(), c.displayName.view(), c.mainWindow.title.view(), c.appId.view()}) {
    if (!t.empty()) return t;
  }
  return {};
}

PlatformEvent frameChange(const Config& c, const WindowDeclaration& source, uint64_t windowId, Text label,
                          bool focused) noexcept {
  PlatformEvent ev{};
  ev.kind = PlatformEventKind::window_frame_changed;
  WindowFramePayload& f = ev.windowFrame;
  f.windowId = windowId;
  f.label = label;
  // Title and frame come from the declaration and config, not from p.windows, so the event does
  // not reflect what the handler has done to a window.
  f.title = scriptTitle(c, source);
  f.x = source.frame.x;
  f.y = source.frame.y;
  f.width = source.frame.width;
  f.height = source.frame.height;
  f.scale = c.surface.scale;
  f.open = true;
  f.focused = focused;
  return ev;
}

PlatformEvent bare(PlatformEventKind kind) noexcept {
  PlatformEvent ev{};
  ev.kind = kind;
  return ev;
}

// The one display interval of the emulated screen, 60 Hz.
constexpr uint64_t kSurfaceFrameIntervalNs = 16'666'667;

// Sends the oldest owed surface frame whose surface still exists; the
// entries of closed surfaces go without a frame. `delivered` numbers the
// frames of this run from 1.
Status deliverOwedSurfaceFrame(NullPlatform& p, PlatformEventHandler handler, void* handlerContext,
                               uint64_t& delivered) noexcept {
  // Passes over entries until one frame has been sent, so a call delivers at most one. Closed
  // surfaces use up neither the call nor a frame number.
  while (!p.owedSurfaceFrames.empty()) {
    // Taken out before the handler runs: a request the handler makes is
    // owed anew, for a later scripted frame.
    const OwedSurfaceFrame owed = p.owedSurfaceFrames[0];
    p.owedSurfaceFrames.removeAt(0);
    const ViewEntry* v = findView(p, owed.windowId, owed.label.view());
    // The label may since have been given to a view of another kind, so the kind is tested again.
    if (v == nullptr || v->kind != ViewKind::gpu_surface) continue;
    // If either side is zero, both are taken from the configured surface, so the two are never
    // mixed.
    const bool sized = v->frame.width > 0 && v->frame.height > 0;
    PlatformEvent ev = bare(PlatformEventKind::gpu_surface_frame);
    GpuSurfaceFrame& f = ev.gpuFrame;
    f.windowId = owed.windowId;
    // The label comes from the local copy, so it holds while the handler runs, even if the handler
    // closes the view.
    f.label = owed.label.view();
    f.frameIndex = ++delivered;
    // Time follows the frame number instead of a clock, so runs repeat exactly: frame 1 is at
    // 16666667 and frame 3 at 50000001.
    f.timestampNs = f.frameIndex * kSurfaceFrameIntervalNs;
    f.frameIntervalNs = kSurfaceFrameIntervalNs;
    f.width = sized ? v->frame.width : p.config.surface.width;
    f.height = sized ? v->frame.height : p.config.surface.height;
    f.scale = p.config.surface.scale;
    f.status = 2;   // ready
    f.backend = 3;  // software
    f.presentMode = v->gpuSurface.presentMode;
    f.pixelFormat = v->gpuSurface.pixelFormat;
    f.colorSpace = v->gpuSurface.colorSpace;
    // Counted before the handler runs, so a frame whose handler fails is included.
    ++p.counters.surfaceFramesDelivered;
    return handler(handlerContext, &ev);
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------

NullPlatform* NullPlatform::create(const Config& config) noexcept {
  NullPlatform* p = pageNew<NullPlatform>();
  // A failed allocation gives null, which the caller must test. The config is copied, so later
  // changes to the caller's own do not reach the instance.
  if (p != nullptr) p->config = config;
  return p;
}

void NullPlatform::destroy(NullPlatform* platform) noexcept {
  if (platform == nullptr) return;
  // After an abandoned channel wake the instance is kept allocated and a line goes to stderr, so a
  // late call through the context pointer still finds it.
  if (platform->channelWakeAbandoned.load(std::memory_order_acquire)) {
    writeStderrLine(kTeardownLeakLine);
    return;
  }
  platform->destroyed = true;
  pageDelete(platform);
}

Status NullPlatform::run(void* context, PlatformEventHandler handler, void* handlerContext) noexcept {
  NullPlatform& p = self(context);
  const Config& c = p.config;
  const auto send = [&](const PlatformEvent& ev) { return handler(handlerContext, &ev); };

  // Every send goes through VORLIN_TRY: the first error from the handler ends the script and is
  // returned, and the shutdown event is then not sent.
  VORLIN_TRY(send(bare(PlatformEventKind::app_start)));
  VORLIN_TRY(send(bare(PlatformEventKind::appearance_changed)));
  PlatformEvent resized = bare(PlatformEventKind::surface_resized);
  resized.surface = c.surface;
  VORLIN_TRY(send(resized));

  // With no declared windows the main window takes the first place. These events only announce
  // windows: run() adds no entries to p.windows.
  const WindowDeclaration& first = c.declaredWindows.empty() ? c.mainWindow : c.declaredWindows[0];
  // The first window falls back to id 1 and label "main". It is reported as focused only if it
  // activates and does not wait for its first present.
  VORLIN_TRY(send(frameChange(c, first, first.windowId == 0 ? 1 : first.windowId,
                              first.label.empty() ? Text("main") : first.label.view(),
                              first.activateOnShow && !first.deferShow)));
  for (size_t i = 1; i < c.declaredWindows.size(); ++i) {
    const WindowDeclaration& w = c.declaredWindows[i];
    // Ids 0 and 1 are replaced by the position, as 1 stands for the first window: the second
    // declaration becomes 2 and the third 3, while a declared 7 stays 7.
    const uint64_t id = w.windowId <= 1 ? i + 1 : w.windowId;
    VORLIN_TRY(send(frameChange(c, w, id, w.label.empty() ? Text("window") : w.label.view(), false)));
  }
  // Lives in this call, so surface frames are numbered from 1 again in each run.
  uint64_t surfaceFrames = 0;
  for (uint32_t i = 0; i < c.frameCount; ++i) {
    VORLIN_TRY(send(bare(PlatformEventKind::frame_requested)));
    // Runs after the handler has seen the frame request, so a surface frame asked for there can
    // follow in the same step. One is sent per step, so two waiting surfaces need two.
    if (c.deliverSurfaceFrames) VORLIN_TRY(deliverOwedSurfaceFrame(p, handler, handlerContext, surfaceFrames));
  }
  VORLIN_TRY(send(bare(PlatformEventKind::app_shutdown)));
  return {};
}

bool NullPlatform::supportsFeature(void* context, PlatformFeature feature) noexcept {
  const Config& c = self(context).config;
  using F = PlatformFeature;
  // There is no default label, so a compiler that warns about unhandled enumerators will point out
  // a new feature. A value outside the enum falls through to false.
  switch (feature) {
    case F::main_webview:
    case F::child_webviews:
    case F::native_views:
    case F::native_control_commands:
    case F::menus:
    case F::shortcuts:
    case F::dialogs:
    case F::clipboard_text:
    case F::clipboard_rich_data:
    case F::open_url:
    case F::reveal_path:
    case F::notifications:
    case F::recent_documents:
    case F::credentials:
    case F::file_drops:
    case F::app_activation_events: return true;
    // The one setting here that works in reverse: set, it takes the feature away, although the
    // tray slots stay filled.
    case F::tray: return !c.noStatusItem;
    case F::gpu_surfaces: return c.gpuSurfaces;
    case F::gpu_surface_scroll_drivers: return c.scrollDrivers;
    case F::context_menus: return c.contextMenus;
    case F::view_surface_adoption: return false;
    case F::audio_playback: return c.audioPlayback;
    // Streaming and spectrum count only together with playback, so switching playback off
    // withdraws all three.
    case F::audio_streaming: return c.audioPlayback && c.audioStreaming;
    case F::audio_spectrum: return c.audioPlayback && c.audioSpectrum;
    case F::window_hide_on_close: return c.hideOnCloseWindows;
    case F::video_playback: return c.videoPlayback;
  }
  return false;
}

Platform NullPlatform::platform() noexcept {
  Platform out{};
  // The table holds a bare pointer to this instance. Slots are chosen from the config as it stands
  // now: settings that decide a slot must be made before this call, while those read inside the
  // services still take effect later.
  out.context = this;
  out.name = "null";
  setPrimarySurfaceDefaults(out.primarySurfaceDefaults, 640, 360, 1.0f);
  out.run = &NullPlatform::run;
  out.supportsFeature = &NullPlatform::supportsFeature;

  PlatformServices& s = out.services;
  s.context = this;
// The name must be both a field of the table and a function of this namespace. The expansion is
// one complete statement with its semicolon, so uses carry none and may follow an if without
// braces.
#define VORLIN_NULL_SLOT(name) s.name = &null_platform::name;
  // The slots up to the scroll drivers are filled whatever the config says. Surface calls among
  // them test their settings when called and answer UnsupportedService.
  VORLIN_NULL_SLOT(readClipboard)
  VORLIN_NULL_SLOT(writeClipboard)
  VORLIN_NULL_SLOT(readClipboardData)
  VORLIN_NULL_SLOT(writeClipboardData)
  VORLIN_NULL_SLOT(loadWebView)
  VORLIN_NULL_SLOT(loadWindowWebView)
  VORLIN_NULL_SLOT(completeBridge)
  VORLIN_NULL_SLOT(completeWindowBridge)
  VORLIN_NULL_SLOT(completeWebViewBridge)
  VORLIN_NULL_SLOT(createWindow)
  VORLIN_NULL_SLOT(focusWindow)
  VORLIN_NULL_SLOT(closeWindow)
  VORLIN_NULL_SLOT(minimizeWindow)
  VORLIN_NULL_SLOT(showWindow)
  VORLIN_NULL_SLOT(quitApp)
  VORLIN_NULL_SLOT(startWindowDrag)
  VORLIN_NULL_SLOT(windowChrome)
  VORLIN_NULL_SLOT(setWindowDragRegions)
  VORLIN_NULL_SLOT(createView)
  VORLIN_NULL_SLOT(updateView)
  VORLIN_NULL_SLOT(setViewFrame)
  VORLIN_NULL_SLOT(setViewVisible)
  VORLIN_NULL_SLOT(setViewCursor)
  VORLIN_NULL_SLOT(focusView)
  VORLIN_NULL_SLOT(closeView)
  VORLIN_NULL_SLOT(createWebView)
  VORLIN_NULL_SLOT(setWebViewFrame)
  VORLIN_NULL_SLOT(navigateWebView)
  VORLIN_NULL_SLOT(setWebViewZoom)
  VORLIN_NULL_SLOT(setWebViewLayer)
  VORLIN_NULL_SLOT(closeWebView)
  VORLIN_NULL_SLOT(showOpenDialog)
  VORLIN_NULL_SLOT(showSaveDialog)
  VORLIN_NULL_SLOT(showMessageDialog)
  VORLIN_NULL_SLOT(showNotification)
  VORLIN_NULL_SLOT(setCredential)
  VORLIN_NULL_SLOT(getCredential)
  VORLIN_NULL_SLOT(deleteCredential)
  VORLIN_NULL_SLOT(openExternalUrl)
  VORLIN_NULL_SLOT(revealPath)
  VORLIN_NULL_SLOT(addRecentDocument)
  VORLIN_NULL_SLOT(clearRecentDocuments)
  VORLIN_NULL_SLOT(createTray)
  VORLIN_NULL_SLOT(updateTrayMenu)
  VORLIN_NULL_SLOT(updateTrayTitle)
  VORLIN_NULL_SLOT(removeTray)
  VORLIN_NULL_SLOT(configureSecurityPolicy)
  VORLIN_NULL_SLOT(configureMenus)
  VORLIN_NULL_SLOT(configureShortcuts)
  VORLIN_NULL_SLOT(emitWindowEvent)
  VORLIN_NULL_SLOT(requestGpuSurfaceFrame)
  VORLIN_NULL_SLOT(startTimer)
  VORLIN_NULL_SLOT(cancelTimer)
  VORLIN_NULL_SLOT(wake)
  VORLIN_NULL_SLOT(noteChannelWakeAbandoned)
  VORLIN_NULL_SLOT(requestFrame)
  VORLIN_NULL_SLOT(presentGpuSurfacePixels)
  VORLIN_NULL_SLOT(presentGpuSurfacePacket)
  VORLIN_NULL_SLOT(presentGpuSurfacePacketBinary)
  VORLIN_NULL_SLOT(uploadGpuSurfaceImage)
  VORLIN_NULL_SLOT(removeGpuSurfaceImage)
  VORLIN_NULL_SLOT(setGpuSurfaceScrollDrivers)
  if (config.audioPlayback) {
    // Streaming adds only the URL loader. Without audioPlayback no audio slot is set, even with
    // audioStreaming on, which agrees with supportsFeature.
    VORLIN_NULL_SLOT(audioLoad)
    if (config.audioStreaming) VORLIN_NULL_SLOT(audioLoadUrl)
    VORLIN_NULL_SLOT(audioPlay)
    VORLIN_NULL_SLOT(audioPause)
    VORLIN_NULL_SLOT(audioStop)
    VORLIN_NULL_SLOT(audioSeek)
    VORLIN_NULL_SLOT(audioSetVolume)
  }
  // Whether local files may be loaded does not matter here; videoLoad tests that on each call.
  if (config.videoPlayback) {
    VORLIN_NULL_SLOT(videoLoad)
    VORLIN_NULL_SLOT(videoLoadUrl)
    VORLIN_NULL_SLOT(videoPlay)
    VORLIN_NULL_SLOT(videoPause)
    VORLIN_NULL_SLOT(videoStop)
    VORLIN_NULL_SLOT(videoSeek)
    VORLIN_NULL_SLOT(videoSetVolume)
    VORLIN_NULL_SLOT(videoSetMuted)
    VORLIN_NULL_SLOT(videoSetLoop)
  }
  // Without this setting the slot keeps its initial value; when it is filled, showContextMenu
  // still requires gpuSurfaces.
  if (config.contextMenus) VORLIN_NULL_SLOT(showContextMenu)
#undef VORLIN_NULL_SLOT
  // The macOS platform's own fonts and measuring, which need no host instance.
  if (config.measuresText) {
    s.measureText = &text_services::measureText;
    s.measureTextAdvances = &text_services::measureTextAdvances;
  }
  // Images decode as the macOS platform decodes them, so a replay registers
  // the same pixels.
  s.decodeImage = &image_services::decodeImage;
  // Both font slots are set as a pair, either to the real services or to the ones that fail. Any
  // other setting leaves both as they were.
  if (config.fontSlots == FontSlots::macos) {
    s.registerGpuSurfaceFont = &font_services::registerGpuSurfaceFont;
    s.unregisterGpuSurfaceFont = &font_services::unregisterGpuSurfaceFont;
  } else if (config.fontSlots == FontSlots::failing) {
    s.registerGpuSurfaceFont = &failFontRegistration;
    s.unregisterGpuSurfaceFont = &failFontUnregistration;
  }
  return out;
}

}  // namespace vorlin::platform::null_platform
