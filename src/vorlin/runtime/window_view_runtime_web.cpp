// Web views of windows: the main web view every window with a source has,
// and the child web views a window may carry, kept in a table of their own.
// Every navigation passes the URL rule; the walks below keep the platform's
// web view frames in step when a parent moves and close them when it goes.
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/security/root.hpp"

namespace vorlin::runtime::window_view_runtime {

using E = ErrorName;
using view::RuntimeView;
using view::RuntimeWebView;

namespace {

// Reported as the main web view's address when its source is neither a URL nor assets, since such
// content is no address to show.
constexpr std::string_view kInlineSourceUrl = "omber://inline";
constexpr std::string_view kAboutPrefix = "about:";
// An about: address names no host, so it is checked against the allowed origins under this fixed
// one.
constexpr std::string_view kAboutOrigin = "about://local";
constexpr size_t kMaxOriginBytes = 512;

// Zero or negative sizes fail, and so does NaN, because every comparison with it is false. The
// position is relative to the parent, so a web view cannot start left of it or above it.
bool validWebViewFrame(const Rect& r) noexcept { return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0; }

// Only frame, layer and url reach a web view.
bool onlyWebViewFields(const ViewUpdate& u) noexcept {
  return !(u.role || u.accessibilityLabel || u.text || u.command || u.visible || u.enabled);
}

// A parent is named by its label within the same window, not by a table index. hasParent is tested
// first, so an entry without a parent does not match an empty label.
bool childOf(const RuntimeView& v, uint64_t windowId, std::string_view label) noexcept {
  return v.windowId == windowId && v.hasParent && v.parent.view() == label;
}
bool childOf(const RuntimeWebView& w, uint64_t windowId, std::string_view label) noexcept {
  return w.windowId == windowId && w.hasParent && w.parent.view() == label;
}

// Which entries directly below the parent start a removal.
enum class RemovalRoots : uint8_t { views, webViews };

// Removes, for every entry of the chosen table directly below `parent`, the
// entry and everything below it, in both tables; nothing is asked of the
// platform. Marks instead of recursion: parent links can form a loop (a
// record removed alone leaves its children pointing at a label that a new
// entry may take), and marking ends on a loop where a depth-first walk would
// not. The parent itself is never marked, even inside such a loop.
void removeBelow(Runtime& rt, uint64_t windowId, std::string_view parent, RemovalRoots roots) noexcept {
  // The marks are indexed by table position. That holds because no record is added or removed
  // until the marking has ended.
  bool views[view::kMaxViews]{};
  bool webs[view::kMaxWebViews]{};
  // Comparing labels alone is enough here: below() lets an entry be marked only after its window
  // matched.
  const auto markedLabel = [&](std::string_view label) noexcept {
    for (size_t j = 0; j < rt.views.size(); ++j) {
      if (views[j] && rt.views[j].label.view() == label) return true;
    }
    for (size_t j = 0; j < rt.webViews.size(); ++j) {
      if (webs[j] && rt.webViews[j].label.view() == label) return true;
    }
    return false;
  };
  const auto below = [&](const auto& entry, bool root) noexcept {
    if (entry.windowId != windowId || !entry.hasParent || entry.label.view() == parent) return false;
    // A direct child counts only if its table was chosen. A direct child from the other table
    // stays unmarked, and so do entries reachable through it alone.
    if (entry.parent.view() == parent) return root;
    return markedLabel(entry.parent.view());
  };
  // Repeats until a pass marks nothing, since a child may stand in the table before its parent.
  // With A (parent B) at 0 and B (parent P) at 1, removing below P marks B in the first pass and A
  // in the second, and the third ends the loop. Each further pass needs a new mark, so the loop is
  // finite.
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t i = 0; i < rt.views.size(); ++i) {
      if (!views[i] && below(rt.views[i], roots == RemovalRoots::views)) views[i] = grew = true;
    }
    for (size_t i = 0; i < rt.webViews.size(); ++i) {
      if (!webs[i] && below(rt.webViews[i], roots == RemovalRoots::webViews)) webs[i] = grew = true;
    }
  }
  // Runs from the last index down, so closing the gap after one removal does not shift entries
  // whose marks are still to be read.
  for (size_t i = rt.webViews.size(); i-- > 0;) {
    if (webs[i]) removeWebViewAt(rt, i);
  }
  for (size_t i = rt.views.size(); i-- > 0;) {
    if (views[i]) removeViewAt(rt, i);
  }
}

// Closes a web view the platform has just created and the table cannot keep.
void closeOnPlatform(const platform::types::PlatformServices& s, uint64_t windowId, std::string_view label) noexcept {
  // Same preference as in createChildWebView, so the web view is closed through the general
  // service where that one created it. The result is dropped because the caller already returns an
  // error.
  if (s.closeView != nullptr) {
    (void)s.closeView(s.context, windowId, label);
  } else if (s.closeWebView != nullptr) {
    (void)s.closeWebView(s.context, windowId, label);
  }
}

}  // namespace

Status validateWebViewUrl(const Runtime& rt, std::string_view url) noexcept {
  if (url.empty()) return fail(E::MissingWebViewUrl);
  if (url.size() > view::kWebViewUrlBytes) return fail(E::WebViewUrlTooLarge);
  std::string_view origin = kAboutOrigin;
  // These addresses have no "://" and would be refused as malformed by the branch below.
  if (!(url.size() > 5 && url.starts_with(kAboutPrefix))) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme + 3 == url.size()) return fail(E::InvalidWebViewOptions);
    const size_t hostStart = scheme + 3;
    // The host ends at the first '/', '?' or '#', so a port stays part of the origin that is
    // compared.
    size_t end = url.find_first_of("/?#", hostStart);
    if (end == std::string_view::npos) end = url.size();
    if (end == hostStart || end > kMaxOriginBytes) return fail(E::InvalidWebViewOptions);
    origin = url.substr(0, end);
  }
  if (!security::root::allowsOrigin(rt.options.security.navigationOrigins, origin)) {
    return fail(E::NavigationDenied);
  }
  return {};
}

// Searches child web views only; the main one lives in the window's record and is not found here.
// The index holds until the table changes.
std::optional<size_t> findWebViewIndex(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  for (size_t i = 0; i < rt.webViews.size(); ++i) {
    const RuntimeWebView& w = rt.webViews[i];
    if (w.open && w.windowId == windowId && w.label.view() == label) return i;
  }
  return std::nullopt;
}

// Drops the record without telling the platform, so a web view that still exists there has to be
// closed separately. An index out of range is ignored.
void removeWebViewAt(Runtime& rt, size_t index) noexcept {
  if (index >= rt.webViews.size()) return;
  rt.webViews.removeAt(index);
}

// Assembles the info from the window's record, as the main web view has no table entry. A bad
// index gives a default ViewInfo rather than an error.
ViewInfo mainWebViewInfo(const Runtime& rt, size_t windowIndex) noexcept {
  ViewInfo i;
  if (windowIndex >= rt.windows.size()) return i;
  const auto& w = rt.windows[windowIndex];
  i.creationNumber = w.creationNumber;
  i.windowId = w.id;
  i.label = view::kMainWebViewLabel;
  if (w.hasMainWebViewParent) i.parent = w.mainWebViewParent.view();
  i.kind = platform::types::ViewKind::webview;
  i.role = "WebView";
  if (w.hasSource) {
    i.url = w.source.kind == platform::types::WindowSourceKind::url ||
                    w.source.kind == platform::types::WindowSourceKind::assets
                ? w.source.content.view()
                : kInlineSourceUrl;
  }
  i.zoom = w.mainWebViewZoom;
  // Until a frame has been set, the web view covers the window. The origin is then 0,0 and not the
  // window's screen position: a window at 100,50 sized 800x600 gives 0,0,800x600.
  i.frame = w.mainWebViewFrameSet ? w.mainWebViewFrame : Rect{0, 0, w.frame.width, w.frame.height};
  i.layer = w.mainWebViewLayer;
  // Constant, because updateMainWebView refuses changes to visible and enabled.
  i.visible = true;
  i.enabled = true;
  i.transparent = false;
  i.bridge = true;
  i.focused = w.mainWebViewFocused;
  i.open = w.open;
  return i;
}

// Runs after createView's common checks: the window is open, the label is
// free and the parent exists.
Result<ViewInfo> createChildWebView(Runtime& rt, const ViewSpec& request) noexcept {
  if (!rt.options.webLayerBuilt) return fail(E::WebViewLayerNotBuilt);
  // Every check that can be made beforehand comes before the platform call, so a refusal here
  // leaves nothing to undo.
  VORLIN_TRY(validateWebViewUrl(rt, request.url));
  if (!validWebViewFrame(request.frame)) return fail(E::InvalidWebViewOptions);
  if (rt.webViews.full()) return fail(E::WebViewLimitReached);
  const Rect frame = VORLIN_TRY(platformFrameForView(rt, request.windowId, request.parent, request.frame));

  // The general view service is preferred, and the web view service is used where the platform
  // lacks it.
  const auto& s = rt.options.platform.services;
  if (s.createView != nullptr) {
    VORLIN_TRY(s.createView(s.context, platformViewOptions(request, frame)));
  } else if (s.createWebView != nullptr) {
    platform::types::PlatformWebViewOptions o;
    o.windowId = request.windowId;
    o.label = request.label;
    o.url = request.url;
    o.frame = frame;
    o.layer = request.layer;
    o.transparent = request.transparent;
    o.bridgeEnabled = request.bridge;
    VORLIN_TRY(s.createWebView(s.context, o));
  } else {
    return fail(E::UnsupportedService);
  }

  // The slot can be dereferenced unchecked because full() was tested before the platform was
  // called.
  RuntimeWebView& w = *rt.webViews.appendSlot();
  w = RuntimeWebView{};
  if (!w.url.assign(request.url)) {
    // Unreachable while URLs are checked against the buffer's size; kept so
    // the platform never holds a web view the table lacks.
    rt.webViews.popBack();
    closeOnPlatform(s, request.windowId, request.label);
    return fail(E::NoSpaceLeft);
  }
  // Taken only once the record is certain to stay, so a failed creation uses up no number.
  w.creationNumber = rt.creationCounter++;
  w.windowId = request.windowId;
  (void)w.label.assign(request.label);
  if (request.parent) {
    (void)w.parent.assign(*request.parent);
    w.hasParent = true;
  }
  // Both frames are kept: the platform's own for reporting, and the one relative to the parent so
  // a later relayout can add the parent's new position to it.
  w.frame = frame;
  w.relativeFrame = request.frame;
  w.layer = request.layer;
  w.transparent = request.transparent;
  w.bridge = request.bridge;
  noteViewChange(rt, &frame);
  return RuntimeWebView::info(w);
}

Result<ViewInfo> updateMainWebView(Runtime& rt, size_t windowIndex, const ViewUpdate& u) noexcept {
  if (windowIndex >= rt.windows.size()) return fail(E::WindowNotFound);
  if (!onlyWebViewFields(u)) return fail(E::InvalidViewOptions);
  if (u.frame && !validWebViewFrame(*u.frame)) return fail(E::InvalidWebViewOptions);
  // The main web view's address comes from the window's source, so it cannot be changed as a view
  // property.
  if (u.url) return fail(E::InvalidViewOptions);
  const auto& s = rt.options.platform.services;
  const uint64_t id = rt.windows[windowIndex].id;
  if (u.frame) {
    // Without a source the platform is not called; the frame is just recorded.
    if (rt.windows[windowIndex].hasSource) {
      if (s.setWebViewFrame == nullptr) return fail(E::UnsupportedService);
      VORLIN_TRY(s.setWebViewFrame(s.context, id, view::kMainWebViewLabel, *u.frame));
    }
    rt.windows[windowIndex].mainWebViewFrame = *u.frame;
    rt.windows[windowIndex].mainWebViewFrameSet = true;
    // Runs after the frame is stored, because the walk looks up the parent's position in the
    // runtime instead of receiving it.
    VORLIN_TRY(relayoutDescendantWebViewBackendsDepth(rt, id, view::kMainWebViewLabel, 0));
  }
  // Fields are applied in turn, so a refused layer leaves a new frame in place. createShellViews
  // relies on restoreMainWebViewState to put it back.
  if (u.layer) {
    if (rt.windows[windowIndex].hasSource) {
      if (s.setWebViewLayer == nullptr) return fail(E::UnsupportedService);
      VORLIN_TRY(s.setWebViewLayer(s.context, id, view::kMainWebViewLabel, *u.layer));
    }
    rt.windows[windowIndex].mainWebViewLayer = *u.layer;
  }
  noteViewChange(rt, u.frame ? &*u.frame : nullptr);
  return mainWebViewInfo(rt, windowIndex);
}

Result<ViewInfo> updateChildWebView(Runtime& rt, size_t index, const ViewUpdate& u) noexcept {
  if (index >= rt.webViews.size()) return fail(E::WebViewNotFound);
  if (!onlyWebViewFields(u)) return fail(E::InvalidViewOptions);
  if (u.frame && !validWebViewFrame(*u.frame)) return fail(E::InvalidWebViewOptions);
  const auto& s = rt.options.platform.services;
  // The walks below neither add nor remove records, so the index and the
  // label's bytes stay where they are.
  const uint64_t windowId = rt.webViews[index].windowId;
  const std::string_view label = rt.webViews[index].label.view();
  // Receives the frame as the platform sees it, and is reported as changed only if the update
  // carried a frame.
  Rect damage{};
  if (u.frame) {
    damage = VORLIN_TRY(platformFrameForView(rt, windowId, rt.webViews[index].parentView(), *u.frame));
    if (s.setWebViewFrame == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.setWebViewFrame(s.context, windowId, label, damage));
    // Recorded only after the platform accepted it, and before the walk, which places the children
    // from this web view's position.
    rt.webViews[index].frame = damage;
    rt.webViews[index].relativeFrame = *u.frame;
    VORLIN_TRY(relayoutDescendantWebViewBackendsDepth(rt, windowId, label, 0));
  }
  if (u.layer) {
    if (s.setWebViewLayer == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.setWebViewLayer(s.context, windowId, label, *u.layer));
    rt.webViews[index].layer = *u.layer;
  }
  if (u.url) {
    // A later navigation passes the same rule as creation, and the stored URL changes only after
    // the platform has accepted the new one.
    VORLIN_TRY(validateWebViewUrl(rt, *u.url));
    if (s.navigateWebView == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.navigateWebView(s.context, windowId, label, *u.url));
    VORLIN_TRY(rt.webViews[index].url.assign(*u.url, E::NoSpaceLeft));
  }
  noteViewChange(rt, u.frame ? &damage : nullptr);
  return RuntimeWebView::info(rt.webViews[index]);
}

// Moves the web views below label, at any level up to the depth limit, to their parents' current
// positions. Reaching the limit ends the walk as a success, which also stops it on a loop of
// parent links.
Status relayoutDescendantWebViewBackendsDepth(Runtime& rt, uint64_t windowId, std::string_view label,
                                              size_t depth) noexcept {
  if (depth >= view::kMaxViewDepth) return {};
  for (size_t i = 0; i < rt.views.size(); ++i) {
    if (!childOf(rt.views[i], windowId, label)) continue;
    // Native views get no platform call here; they are walked through because web views may hang
    // below them.
    VORLIN_TRY(relayoutDescendantWebViewBackendsDepth(rt, windowId, rt.views[i].label.view(), depth + 1));
  }
  const auto& s = rt.options.platform.services;
  for (size_t i = 0; i < rt.webViews.size(); ++i) {
    if (!childOf(rt.webViews[i], windowId, label)) continue;
    const Rect parent = VORLIN_TRY(absoluteViewFrame(rt, windowId, label, 0));
    // Starts from the relative frame, so repeated relayouts do not add up. A parent at 100,40 and
    // a relative 10,5 give 110,45, with the size unchanged.
    Rect frame = rt.webViews[i].relativeFrame;
    frame.x += parent.x;
    frame.y += parent.y;
    if (s.setWebViewFrame == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.setWebViewFrame(s.context, windowId, rt.webViews[i].label.view(), frame));
    // Stored before descending, because the web views one level down are placed from this record.
    rt.webViews[i].frame = frame;
    VORLIN_TRY(relayoutDescendantWebViewBackendsDepth(rt, windowId, rt.webViews[i].label.view(), depth + 1));
  }
  return {};
}

// Closes platform web views from the deepest up, so none loses its parent before itself. The
// records stay; removing them is a separate step. The first failure stops the walk.
Status closeDescendantWebViewBackendsDepth(Runtime& rt, uint64_t windowId, std::string_view label,
                                           size_t depth) noexcept {
  if (depth >= view::kMaxViewDepth) return {};
  for (size_t i = 0; i < rt.views.size(); ++i) {
    if (!childOf(rt.views[i], windowId, label)) continue;
    VORLIN_TRY(closeDescendantWebViewBackendsDepth(rt, windowId, rt.views[i].label.view(), depth + 1));
  }
  const auto& s = rt.options.platform.services;
  for (size_t i = 0; i < rt.webViews.size(); ++i) {
    if (!childOf(rt.webViews[i], windowId, label)) continue;
    const std::string_view child = rt.webViews[i].label.view();
    VORLIN_TRY(closeDescendantWebViewBackendsDepth(rt, windowId, child, depth + 1));
    if (s.closeWebView == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.closeWebView(s.context, windowId, child));
  }
  return {};
}

// With a view V and a web view W directly below the parent, and a web view X below V, this removes
// W and leaves V and X. The function after it removes V and X and leaves W.
void removeDescendantWebViewsForParent(Runtime& rt, uint64_t windowId, std::string_view parent) noexcept {
  removeBelow(rt, windowId, parent, RemovalRoots::webViews);
}

void removeDescendantViewsForParent(Runtime& rt, uint64_t windowId, std::string_view parent) noexcept {
  removeBelow(rt, windowId, parent, RemovalRoots::views);
}

}  // namespace vorlin::runtime::window_view_runtime
