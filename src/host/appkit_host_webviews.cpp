// The host's web views: a window's main web view made on demand, loading a
// window's source, child web views at fixed frames, their frames, navigation,
// zoom and layer, closing, the stable stacking of web views with native
// views by layer, and the covered rects that let the mouse through to the
// view below.
#include <algorithm>
#include <cmath>

#include "host/appkit_host.hpp"
#include "host/bridge_scripts.hpp"
#include "host/host_internal.hpp"
#include "host/page_script.hpp"
#include "host/url_parts.hpp"

namespace vorlin::host {
namespace {

// Both limits are inclusive and a zoom outside them is refused, not clamped: setWebViewZoom takes
// 0.25 and 5 as they are, and answers false for 0.2, leaving the page's zoom alone.
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 5;

// A position value: finite, 0 or more.
bool validPosition(double v) noexcept { return std::isfinite(v) && v >= 0; }
// A size value: finite and above 0.
bool validSize(double v) noexcept { return std::isfinite(v) && v > 0; }
// The origin may be 0 but the size may not: (0, 0, 100, 50) passes, while a width of 0 or a
// negative x fails. NaN and infinity fail the finite test in both helpers.
bool validWebViewFrame(double x, double y, double width, double height) noexcept {
  return validPosition(x) && validPosition(y) && validSize(width) && validSize(height);
}

// Text that a web view can load as a URL: non-empty and a URL reference.
std::optional<UrlParts> loadableUrl(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  return parseUrl(text);
}

std::string_view trimmedRight(std::string_view s, char c) noexcept {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}
std::string_view trimmedLeft(std::string_view s, char c) noexcept {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  return s;
}

// The intersection of two rects, empty (width or height 0) when they do not
// overlap.
standin::Rect intersection(const standin::Rect& a, const standin::Rect& b) noexcept {
  // {0, 0, 100, 100} and {60, 80, 100, 100} give the corners (60, 80) and (100, 100), so the
  // result is {60, 80, 40, 20}. Rects that only share an edge have x1 == x0 or y1 == y0 and count
  // as not overlapping.
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The views a window stacks: at most its main web view, every child web
// view and every native view.
constexpr size_t kStackCapacity = 1 + VorlinAppKitHost::kChildWebViewCapacity + standin::Application::kViewCapacity;

}  // namespace

// ---------------------------------------------------------------------------
// Records

void VorlinBridgeScriptHandler::didReceiveScriptMessage(const standin::ScriptMessage& message) noexcept {
  // The window and label come from the handler itself, which makeWebView creates for one page, so
  // the host knows the sender without reading it out of the message.
  host_.receiveBridgeMessage(message, windowId_, label_.view());
}

// The answer's bytes are a span into last_, not a copy. The next request on this handler replaces
// last_, so the caller must be done with one answer before it asks for another.
standin::SchemeAnswer VorlinAssetSchemeHandler::answerRequest(std::string_view url) noexcept {
  const std::optional<UrlParts> parts = parseUrl(url);
  // A URL that does not parse still goes to serve, as null, so that the failure code comes from
  // the same place as for a file that cannot be served.
  last_ = assets.serve(parts ? &*parts : nullptr);
  if (!last_.ok()) return {.failureCode = last_.error};
  standin::SchemeAnswer answer;
  answer.response.mimeType = last_.mimeType;
  answer.response.expectedLength = static_cast<int64_t>(last_.expectedLength());
  answer.response.bytes = std::span<const uint8_t>(last_.bytes.get(), last_.byteCount);
  return answer;
}

// makeWebView gives every web view the same delegate, so the web view passed along is what tells
// the host which page wants to navigate.
standin::NavigationPolicy HostNavigationDelegate::decidePolicy(standin::WebView& webView,
                                                               const standin::NavigationAction& action) noexcept {
  return host_.decideWebViewNavigation(webView, action);
}

void HostNavigationDelegate::didFinishNavigation(standin::WebView& webView, std::string_view) noexcept {
  host_.webViewDidFinishNavigation(webView);
}

// ---------------------------------------------------------------------------
// Lookup

VorlinWebView* VorlinAppKitHost::mainWebView(uint64_t windowId) const noexcept {
  // Only looks and never creates: null means either an unknown window or one whose page has not
  // been made yet. ensureMainWebViewForWindowId is the call that makes it.
  const HostWindow* hw = hostWindow(windowId);
  return hw != nullptr ? hw->mainWebView.get() : nullptr;
}

VorlinWebView* VorlinAppKitHost::webViewForWindowId(uint64_t windowId) const noexcept {
  // Only window 1 may stand for the main window: a response or event for a
  // window without a page must not reach another window's page, whose calls
  // count their ids from "1" too.
  if (VorlinWebView* own = mainWebView(windowId)) return own;
  // If the main window's own id is 7, a request for window 1 ends at window 7's page, while a
  // request for window 9 without a page gets null.
  return windowId == kMainWindowId && window_ != nullptr ? mainWebView(window_->id) : nullptr;
}

// Unlike webViewForWindowId, this falls back to the main window's handler for any window id, so a
// child web view in a window without a page of its own can still load the main window's assets.
// The shared pointer keeps the handler alive for the caller.
std::shared_ptr<VorlinAssetSchemeHandler> VorlinAppKitHost::assetHandlerForWindowId(uint64_t windowId) const noexcept {
  const HostWindow* hw = hostWindow(windowId);
  if (hw != nullptr && hw->assetHandler != nullptr) return hw->assetHandler;
  const HostWindow* main = window_ != nullptr ? hostWindow(window_->id) : nullptr;
  return main != nullptr ? main->assetHandler : nullptr;
}

// Stops at the first empty slot, which is right only while childWebViews_ is packed from the
// front. closeWebView and closeWebViewsInWindow close the gaps they make to keep it so.
VorlinWebView* VorlinAppKitHost::childWebView(uint64_t windowId, std::string_view label) const noexcept {
  for (const std::unique_ptr<VorlinWebView>& c : childWebViews_) {
    if (c == nullptr) break;
    if (c->windowId() == windowId && c->label() == label) return c.get();
  }
  return nullptr;
}

// With the array packed, the count is also the index of the first free slot; createWebView stores
// the new record there.
size_t VorlinAppKitHost::childWebViewCount() const noexcept {
  size_t n = 0;
  while (n < kChildWebViewCapacity && childWebViews_[n] != nullptr) ++n;
  return n;
}

// Finds the record by the address of its web view. Empty slots are skipped rather than ending the
// search, so records behind a slot just emptied by a close are still found before the gap is
// filled.
VorlinWebView* VorlinAppKitHost::webViewRecord(const standin::WebView* web) const noexcept {
  if (web == nullptr) return nullptr;
  for (const HostWindow& hw : windows_) {
    if (hw.mainWebView != nullptr && hw.mainWebView->web.get() == web) return hw.mainWebView.get();
  }
  for (const std::unique_ptr<VorlinWebView>& c : childWebViews_) {
    if (c != nullptr && c->web.get() == web) return c.get();
  }
  return nullptr;
}

// Matches only the web view's own view, not one nested in it, so handleViewFocusClick climbs the
// superviews itself. Null is an ordinary answer here: updateCoveredMouseRectsInWindow uses it to
// tell native views from pages.
VorlinWebView* VorlinAppKitHost::webViewRecord(const standin::View* v) const noexcept {
  if (v == nullptr) return nullptr;
  for (const HostWindow& hw : windows_) {
    if (hw.mainWebView != nullptr && &hw.mainWebView->view == v) return hw.mainWebView.get();
  }
  for (const std::unique_ptr<VorlinWebView>& c : childWebViews_) {
    if (c != nullptr && &c->view == v) return c.get();
  }
  return nullptr;
}

// Asking for "main" may create the page, so setting its frame, zoom, layer or URL works before
// anything was loaded. A child label is only looked up.
VorlinWebView* VorlinAppKitHost::webViewForLabel(uint64_t windowId, std::string_view label) noexcept {
  if (label == kMainWebViewLabel) return ensureMainWebViewForWindowId(windowId);
  return childWebView(windowId, label);
}

// With a content height of 600, a view at y 20 and height 100 gets 600 - 20 - 100 = 480 as its
// bottom edge; x and the size stay as given.
standin::Rect VorlinAppKitHost::webViewFrameForWindow(const standin::Window& w, double x, double y, double width,
                                                      double height) const noexcept {
  // Frames arrive from the content view's top left; the content view counts
  // from its bottom left.
  return standin::Rect{x, w.contentRect().height - y - height, width, height};
}

// ---------------------------------------------------------------------------
// Making web views

std::unique_ptr<VorlinWebView> VorlinAppKitHost::makeWebView(uint64_t windowId, std::string_view label,
                                                             std::shared_ptr<VorlinAssetSchemeHandler> assets,
                                                             bool bridge) noexcept {
  // Builds a complete record that is not yet attached to a window. Any failed step returns null
  // and the unique_ptr frees what was built so far; allocations use nothrow so that running out of
  // memory ends the same way inside a noexcept method.
  std::unique_ptr<VorlinWebView> record(new (std::nothrow) VorlinWebView());
  if (record == nullptr || !record->view.label.assign(label)) return nullptr;
  standin::WebViewConfiguration configuration;
  // The configuration gets a bare pointer, so the record takes a share of the handler below to
  // keep it alive as long as the page. The registration must come first, because the move empties
  // assets.
  if (assets != nullptr && !configuration.setUrlSchemeHandler(assets.get(), kAppUrlScheme)) return nullptr;
  record->assets = std::move(assets);
  // The message handler and the page script go into the configuration before the web view is
  // constructed from it. With bridge false the page gets neither.
  if (bridge) {
    record->bridge.reset(new (std::nothrow) VorlinBridgeScriptHandler(*this, windowId));
    if (record->bridge == nullptr || !record->bridge->setLabel(label) ||
        !configuration.addScriptMessageHandler(record->bridge.get(), kBridgeHandlerName) ||
        !configuration.addUserScript(pageScriptText(), true)) {
      return nullptr;
    }
  }
  configuration.developerExtrasEnabled = true;
  record->web.reset(new (std::nothrow) standin::WebView(std::move(configuration)));
  if (record->web == nullptr) return nullptr;
  // Older systems have no such setter, and sending an unknown selector would raise an exception,
  // so support is tested first.
  if (standin::WebView::respondsTo("setInspectable:")) record->web->setInspectable(true);
  record->web->setNavigationDelegate(&navigationDelegate_);
  standin::View& v = record->view;
  v.windowId = windowId;
  v.flipped = true;  // a page's y counts from its top
  v.mouseThroughCovered = true;
  v.acceptsFirstResponder = true;
  if (!v.accessibilityRole.assign("AXWebArea")) return nullptr;
  return record;
}

VorlinWebView* VorlinAppKitHost::ensureMainWebViewForWindowId(uint64_t windowId) noexcept {
  const standin::Window* w = windowForViews(windowId);
  if (w == nullptr) return nullptr;
  HostWindow* hw = hostWindow(w->id);
  if (hw == nullptr) return nullptr;
  // An existing page is returned untouched, so callers can use this freely without losing a loaded
  // document or a frame that was set explicitly.
  if (hw->mainWebView != nullptr) return hw->mainWebView.get();

  // Each main page starts with a handler of its own, which has no asset root until loadSource
  // configures it. The record and the window both hold it.
  std::shared_ptr<VorlinAssetSchemeHandler> assets = std::make_shared<VorlinAssetSchemeHandler>();
  std::unique_ptr<VorlinWebView> record = makeWebView(w->id, kMainWebViewLabel, assets, true);
  if (record == nullptr) return nullptr;
  standin::View& v = record->view;
  v.frame = standin::Rect{0, 0, w->contentRect().width, w->contentRect().height};
  v.zPosition = 0;
  record->web->setDrawsBackground(false);
  record->followsWindowSize = true;
  // Below every other view of the content view.
  if (!app_->attachToContentView(&v, w->id, true)) return nullptr;
  // The window takes the page only once it is attached, so a failure above leaves no half-made
  // page and a later call can try again. It must be stored before the reorder, since collectStack
  // finds the page through mainWebView.
  hw->assetHandler = std::move(assets);
  hw->mainWebView = std::move(record);
  reorderWebViewsInWindow(w->id);
  launchLap(launchTimingOn(), "main_webview_ready");
  return hw->mainWebView.get();
}

void VorlinAppKitHost::loadSource(uint64_t windowId, std::string_view source, int32_t kind, std::string_view assetRoot,
                                  std::string_view entry, std::string_view origin, bool spaFallback) noexcept {
  // Any kind other than assets or URL is loaded as inline HTML, with source as the markup itself.
  VorlinWebView* main = ensureMainWebViewForWindowId(windowId);
  if (main == nullptr) return;
  // The page's own window id is used, not the argument, because window 1 may have been resolved to
  // a main window with a different id.
  const std::shared_ptr<VorlinAssetSchemeHandler> assets = assetHandlerForWindowId(main->windowId());
  if (kind == VorlinAppKitSourceKindAssets) {
    // Configured before the load below, whose requests are answered from these settings. The entry
    // is passed as it came, without the default name or the trimming used for the URL.
    if (assets != nullptr) assets->assets.configure(assetRoot, entry, spaFallback);
    const std::string_view base = trimmedRight(origin.empty() ? std::string_view("omber://app") : origin, '/');
    const std::string_view path = trimmedLeft(entry.empty() ? std::string_view("index.html") : entry, '/');
    std::string url;
    url.reserve(base.size() + 1 + path.size());
    url.append(base).append("/").append(path);
    if (loadableUrl(url)) (void)main->web->loadRequest(url);
  } else if (kind == VorlinAppKitSourceKindUrl) {
    if (loadableUrl(source)) (void)main->web->loadRequest(source);
  } else {
    // Without a base URL the page's origin counts as "omber://inline".
    (void)main->web->loadHtml(source, {});
  }
}

bool VorlinAppKitHost::createWebView(uint64_t windowId, std::string_view label, std::string_view url, double x,
                                     double y, double width, double height, int32_t layer, bool transparent,
                                     bool bridgeEnabled) noexcept {
  // "main" names the window's main web view in every other call, so a child
  // under that label could never be moved, navigated or closed.
  if (label.empty() || label == kMainWebViewLabel || url.empty()) return false;
  if (!validWebViewFrame(x, y, width, height)) return false;
  const standin::Window* w = windowForViews(windowId);
  if (w == nullptr) return false;
  const std::optional<UrlParts> parts = loadableUrl(url);
  // The same rule navigateWebView applies, so a child cannot be opened on a URL it would not be
  // allowed to move to later.
  if (!parts || !allowsNavigationURL(&*parts)) return false;
  // Taken once, as both the capacity check and the slot for the new record. A label has to be
  // unique among its window's children only; another window may use it too.
  const size_t count = childWebViewCount();
  if (count >= kChildWebViewCapacity || childWebView(windowId, label) != nullptr) return false;

  std::unique_ptr<VorlinWebView> record =
      makeWebView(windowId, label, assetHandlerForWindowId(windowId), bridgeEnabled);
  if (record == nullptr) return false;
  standin::View& v = record->view;
  v.frame = webViewFrameForWindow(*w, x, y, width, height);
  v.zPosition = static_cast<double>(layer);
  if (transparent) record->web->setDrawsBackground(false);
  if (!app_->attachToContentView(&v, w->id, false)) return false;
  // The attach was given the resolved window's id. The caller's id is put back because
  // collectStack compares against it: a child created for window 1 must be found under 1 even when
  // the main window has another id.
  v.windowId = windowId;
  (void)record->web->loadRequest(url);
  // Moving the unique_ptr does not move the record, so the view address given to the application
  // stays valid. The record must be in the array before the reorder, which collects children from
  // there.
  childWebViews_[count] = std::move(record);
  reorderWebViewsInWindow(windowId);
  scheduleBridgeFrames();
  return true;
}

// ---------------------------------------------------------------------------
// Operations

bool VorlinAppKitHost::setWebViewFrame(uint64_t windowId, std::string_view label, double x, double y, double width,
                                       double height) noexcept {
  if (label.empty() || !validWebViewFrame(x, y, width, height)) return false;
  const standin::Window* w = windowForViews(windowId);
  if (w == nullptr) return false;
  VorlinWebView* web = webViewForLabel(windowId, label);
  if (web == nullptr) return false;
  // A main web view given a frame keeps it from then on.
  web->followsWindowSize = false;
  web->view.frame = webViewFrameForWindow(*w, x, y, width, height);
  // The layers have not changed, but the reorder ends by recomputing the covered rects, which
  // depend on every frame in the window.
  reorderWebViewsInWindow(windowId);
  scheduleBridgeFrames();
  return true;
}

bool VorlinAppKitHost::navigateWebView(uint64_t windowId, std::string_view label, std::string_view url) noexcept {
  if (label.empty() || url.empty()) return false;
  VorlinWebView* web = webViewForLabel(windowId, label);
  if (web == nullptr) return false;
  const std::optional<UrlParts> parts = loadableUrl(url);
  if (!parts || !allowsNavigationURL(&*parts)) return false;
  (void)web->web->loadRequest(url);
  scheduleBridgeFrames();
  return true;
}

bool VorlinAppKitHost::setWebViewZoom(uint64_t windowId, std::string_view label, double zoom) noexcept {
  // Written as a negated range so that NaN is refused: it fails both comparisons, whereas a test
  // for below the minimum or above the maximum would let it pass.
  if (!(zoom >= kMinZoom && zoom <= kMaxZoom) || label.empty()) return false;
  VorlinWebView* web = webViewForLabel(windowId, label);
  if (web == nullptr) return false;
  return web->web->setPageZoom(zoom);
}

bool VorlinAppKitHost::setWebViewLayer(uint64_t windowId, std::string_view label, int32_t layer) noexcept {
  if (label.empty()) return false;
  VorlinWebView* web = webViewForLabel(windowId, label);
  if (web == nullptr) return false;
  // Every int32 value fits a double exactly, so different layers never become equal here.
  web->view.zPosition = static_cast<double>(layer);
  reorderWebViewsInWindow(windowId);
  return true;
}

void VorlinAppKitHost::destroyWebView(std::unique_ptr<VorlinWebView>& webView) noexcept {
  if (webView == nullptr) return;
  // The application holds the address of a view that lives inside the record, so the view must be
  // detached before the record is freed.
  app_->detachView(&webView->view);
  webView.reset();
}

bool VorlinAppKitHost::closeWebView(uint64_t windowId, std::string_view label) noexcept {
  if (label.empty() || label == kMainWebViewLabel) return false;
  const size_t count = childWebViewCount();
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<VorlinWebView>& c = childWebViews_[i];
    if (c->windowId() != windowId || c->label() != label) continue;
    // Needs the live record, so it runs before destroyWebView.
    removeBridgeHandlerForChildWebView(*c);
    destroyWebView(c);
    // Closes the gap: with 4 children and i = 1, slots 2 and 3 move to 1 and 2, and slot 3 is left
    // null, so the count becomes 3. From here c refers to the next child, not the closed one.
    std::move(childWebViews_ + i + 1, childWebViews_ + count, childWebViews_ + i);
    reorderWebViewsInWindow(windowId);
    scheduleBridgeFrames();
    return true;
  }
  return false;
}

void VorlinAppKitHost::closeWebViewsInWindow(uint64_t windowId) noexcept {
  size_t kept = 0;
  const size_t count = childWebViewCount();
  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<VorlinWebView>& c = childWebViews_[i];
    if (c->windowId() == windowId) {
      removeBridgeHandlerForChildWebView(*c);
      destroyWebView(c);
    } else {
      // Packs the survivors in order: of A, B, C with B closed, A stays in slot 0 and C moves to
      // 1, leaving 2 empty. Before the first removal kept equals i and the slot is moved onto
      // itself, which unique_ptr handles by releasing and taking back the same pointer.
      childWebViews_[kept++] = std::move(c);
    }
  }
  reorderWebViewsInWindow(windowId);
}

void VorlinAppKitHost::resizeFollowingWebViews(uint64_t windowId) noexcept {
  VorlinWebView* main = mainWebView(windowId);
  const standin::Window* w = windowWithId(windowId);
  // setWebViewFrame clears followsWindowSize, so a main page that was given a frame is left out of
  // later window resizes.
  if (main == nullptr || w == nullptr || !main->followsWindowSize) return;
  main->view.frame = standin::Rect{0, 0, w->contentRect().width, w->contentRect().height};
}

// Joins the paths with a NUL between them, a byte no file path can contain. "/a", "" and "/bc"
// give "/a", NUL, "/bc": 7 bytes are reserved and 6 used, as no NUL follows the last path. If all
// are empty, no event is sent.
bool VorlinAppKitHost::emitDroppedFileURLs(std::span<const std::string_view> paths, uint64_t windowId) noexcept {
  size_t total = 0;
  for (const std::string_view p : paths) total += p.empty() ? 0 : p.size() + 1;
  if (total == 0) return false;
  std::unique_ptr<char[]> joined(new (std::nothrow) char[total]);
  if (joined == nullptr) return false;
  size_t at = 0;
  for (const std::string_view p : paths) {
    if (p.empty()) continue;
    if (at != 0) joined[at++] = '\0';
    std::copy(p.begin(), p.end(), joined.get() + at);
    at += p.size();
  }
  VorlinAppKitEvent e{.kind = VorlinAppKitEventKindFilesDropped, .windowId = windowId};
  // Points into joined, which is freed when this method returns, so a receiver that keeps the
  // paths must copy them during emitEvent.
  e.paths = VorlinAppKitText{joined.get(), at};
  emitEvent(e);
  return true;
}

// ---------------------------------------------------------------------------
// Stacking and covered rects

namespace {

// The window's stacked views, sorted by layer, equal layers in their
// present order: the main web view and the child web views when they lie
// in the content view, and the native views at the top level.
struct Stack {
  // Borrowed pointers, valid only while no view is added or removed; only the first count entries
  // are set.
  standin::View* views[kStackCapacity];
  size_t count = 0;
};

// Hidden views are collected too, so they keep their place in the order for when they are shown.
// Views inside another view are left out, as they move with their container.
void collectStack(const VorlinAppKitHost& host, standin::Application& app, uint64_t windowId, Stack& stack) noexcept {
  const auto inContentView = [&](const standin::View& v) {
    return v.superview == nullptr && v.windowId == windowId && app.isAttached(&v);
  };
  if (VorlinWebView* main = host.mainWebView(windowId); main != nullptr && inContentView(main->view)) {
    stack.views[stack.count++] = &main->view;
  }
  for (size_t i = 0; i < VorlinAppKitHost::kChildWebViewCapacity; ++i) {
    VorlinWebView* c = host.childWebViewAt(i);
    if (c == nullptr) break;
    if (inContentView(c->view)) stack.views[stack.count++] = &c->view;
  }
  for (size_t i = 0; i < app.viewCount() && stack.count < kStackCapacity; ++i) {
    standin::View* v = app.viewAt(i);
    if (v != nullptr && v->windowId == windowId && v->superview == nullptr) stack.views[stack.count++] = v;
  }
  // Layers 0, 5 and 0 come out as the two 0s in their present order, then the 5. A full tie keeps
  // the order of collection: main page, children, native views.
  std::stable_sort(stack.views, stack.views + stack.count, [](const standin::View* a, const standin::View* b) {
    if (a->zPosition != b->zPosition) return a->zPosition < b->zPosition;
    return a->stackOrder < b->stackOrder;
  });
}

}  // namespace

void VorlinAppKitHost::reorderWebViewsInWindow(uint64_t windowId) noexcept {
  if (windowForViews(windowId) == nullptr) return;
  Stack stack;
  collectStack(*this, *app_, windowId, stack);
  // Each call puts its view on top of the ones before it, so going from the lowest to the highest
  // ends with the last entry in front.
  for (size_t i = 0; i < stack.count; ++i) app_->orderFront(stack.views[i]);
  updateCoveredMouseRectsInWindow(windowId);
}

void VorlinAppKitHost::updateCoveredMouseRectsInWindow(uint64_t windowId) noexcept {
  if (windowForViews(windowId) == nullptr) return;
  Stack stack;
  collectStack(*this, *app_, windowId, stack);
  for (size_t i = 0; i < stack.count; ++i) {
    standin::View& e = *stack.views[i];
    VorlinWebView* web = webViewRecord(&e);
    // Only pages and GPU surfaces keep covered rects; other native views still take part as views
    // that cover them.
    if (web == nullptr && e.kind != VorlinAppKitViewKindGpuSurface) continue;
    e.coveredMouseRects.clear();
    // The stack is sorted from bottom to top, so just the entries after i can lie over this view.
    for (size_t j = i + 1; j < stack.count; ++j) {
      const standin::View& f = *stack.views[j];
      if (f.hidden) continue;
      // Both frames are in the content view's coordinates, since only top-level views are
      // collected. For a flipped page {0, 0, 800, 600} under a panel {100, 500, 200, 50}, y
      // becomes 600 - 500 - 50 = 50, the panel's distance from the page's top.
      const standin::Rect r = intersection(e.frame, f.frame);
      if (r.width <= 0 || r.height <= 0) continue;
      // Into E's own coordinates; a flipped view counts y from its top.
      const double y = e.flipped ? e.frame.height - (r.y - e.frame.y) - r.height : r.y - e.frame.y;
      (void)e.coveredMouseRects.push(standin::Rect{r.x - e.frame.x, y, r.width, r.height});
    }
    // A surface keeps its cursor out of its covered rects: the window
    // rebuilds its cursor rects from them. A page gets them as blocks over
    // its content.
    if (web != nullptr) applyCoveredMouseRects(*web);
    if (VorlinMetalSurfaceView* surface = VorlinMetalSurfaceView::of(&e)) surface->resetCursorRects();
  }
}

void VorlinAppKitHost::applyCoveredMouseRects(VorlinWebView& webView) noexcept {
  const standin::View& v = webView.view;
  // As large as the view's own list of covered rects, so n stays within the array.
  CoveredRect rects[standin::View::kCoveredRectCapacity];
  size_t n = 0;
  for (const standin::Rect& r : v.coveredMouseRects) {
    // From the page's top: unchanged for a flipped web view.
    const double y = v.flipped ? r.y : v.frame.height - r.y - r.height;
    rects[n++] = CoveredRect{r.x, y, r.width, r.height};
  }
  const std::span<const CoveredRect> list(rects, n);
  // Runs for an empty list too, so that a page is also told when nothing covers it any more.
  evaluateWrittenScript(*webView.web, [&](auto& w) { return writeCoveredRectsScript(w, list); });
}

void VorlinAppKitHost::webViewDidFinishNavigation(standin::WebView& webView) noexcept {
  // A new document gets its covers again.
  if (const VorlinWebView* record = webViewRecord(&webView)) updateCoveredMouseRectsInWindow(record->windowId());
}

// ---------------------------------------------------------------------------
// The view-focus monitor

void VorlinAppKitHost::installViewFocusMonitor() noexcept {
  // 0 stands for no monitor, so a second install does not add another one, which would report each
  // click twice.
  if (viewFocusEventMonitor_ != 0) return;
  viewFocusEventMonitor_ = app_->addLocalMonitor(
      standin::event_mask::left_mouse_down | standin::event_mask::right_mouse_down |
          standin::event_mask::other_mouse_down,
      [](void* host, const standin::InputEvent& e) {
        if (e.window != nullptr) static_cast<VorlinAppKitHost*>(host)->handleViewFocusClick(*e.window, e.x, e.y);
        // The event always goes on to its view; the monitor only observes the click.
        return true;
      },
      this);
}

void VorlinAppKitHost::removeViewFocusMonitor() noexcept {
  if (viewFocusEventMonitor_ == 0) return;
  app_->removeMonitor(viewFocusEventMonitor_);
  // Set back to 0 so that a second removal does nothing and a later install works again.
  viewFocusEventMonitor_ = 0;
}

void VorlinAppKitHost::handleViewFocusClick(standin::Window& w, double x, double y) noexcept {
  // Climbs from the deepest view hit, so a click on something nested in a page still counts for
  // that page. The first page found ends the walk, giving at most one event per click; a click
  // outside any page sends none.
  for (const standin::View* at = app_->hitTest(w, x, y); at != nullptr; at = at->superview) {
    const VorlinWebView* web = webViewRecord(at);
    if (web == nullptr) continue;
    const std::string_view label = web->label();
    // The id is the one the page is registered under, which can differ from w's own id when window
    // 1 stands for the main window.
    VorlinAppKitEvent e{.kind = VorlinAppKitEventKindWebViewFocusedByClick, .windowId = web->windowId()};
    e.viewLabel = VorlinAppKitText{label.data(), label.size()};
    emitEvent(e);
    return;
  }
}

}  // namespace vorlin::host
