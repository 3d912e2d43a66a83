// Web views of windows: the main web view every window with a source has,
// and the child web views a window may carry. Child web views are not kept
// yet: their list is empty, so every walk over them ends at once, and
// creating one is refused with a named error.
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::window_view_runtime {

using E = ErrorName;

namespace {

constexpr std::string_view kInlineSourceUrl = "omber://inline";

bool validWebViewFrame(const Rect& r) noexcept { return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0; }

}  // namespace

std::optional<size_t> findWebViewIndex(const Runtime&, uint64_t, std::string_view) noexcept { return std::nullopt; }

void removeWebViewAt(Runtime&, size_t) noexcept {}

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
  i.frame = w.mainWebViewFrameSet ? w.mainWebViewFrame : Rect{0, 0, w.frame.width, w.frame.height};
  i.layer = w.mainWebViewLayer;
  i.visible = true;
  i.enabled = true;
  i.transparent = false;
  i.bridge = true;
  i.focused = w.mainWebViewFocused;
  i.open = w.open;
  return i;
}

Result<ViewInfo> createChildWebView(Runtime& rt, const ViewSpec&) noexcept {
  if (!rt.options.webLayerBuilt) return fail(E::WebViewLayerNotBuilt);
  return fail(E::UnsupportedChildWebViews);
}

Result<ViewInfo> updateMainWebView(Runtime& rt, size_t windowIndex, const ViewUpdate& u) noexcept {
  if (windowIndex >= rt.windows.size()) return fail(E::WindowNotFound);
  if (u.role || u.accessibilityLabel || u.text || u.command || u.visible || u.enabled || u.url) {
    return fail(E::InvalidViewOptions);
  }
  if (u.frame && !validWebViewFrame(*u.frame)) return fail(E::InvalidWebViewOptions);
  const auto& s = rt.options.platform.services;
  const uint64_t id = rt.windows[windowIndex].id;
  if (u.frame) {
    if (rt.windows[windowIndex].hasSource) {
      if (s.setWebViewFrame == nullptr) return fail(E::UnsupportedService);
      VORLIN_TRY(s.setWebViewFrame(s.context, id, view::kMainWebViewLabel, *u.frame));
    }
    rt.windows[windowIndex].mainWebViewFrame = *u.frame;
    rt.windows[windowIndex].mainWebViewFrameSet = true;
    VORLIN_TRY(relayoutDescendantWebViewBackendsDepth(rt, id, view::kMainWebViewLabel, 0));
  }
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

Result<ViewInfo> updateChildWebView(Runtime&, size_t, const ViewUpdate&) noexcept { return fail(E::WebViewNotFound); }

Status relayoutDescendantWebViewBackendsDepth(Runtime&, uint64_t, std::string_view, size_t) noexcept { return {}; }

Status closeDescendantWebViewBackendsDepth(Runtime&, uint64_t, std::string_view, size_t) noexcept { return {}; }

void removeDescendantWebViewsForParent(Runtime&, uint64_t, std::string_view) noexcept {}

}  // namespace vorlin::runtime::window_view_runtime
