// View focus within a window: at most one entry of the window's list (the
// main web view, a view, a child web view) holds the keyboard focus. It moves on request,
// cycles over the entries that can take it, is repaired after the focused
// entry goes away, and is cleared without asking the platform.
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::window_view_runtime {

namespace {

bool windowOpen(const Runtime& rt, uint64_t windowId) noexcept {
  const auto w = window_storage::findWindowIndexById(rt, windowId);
  return w && rt.windows[*w].open;
}

// An entry that can take the focus when cycling or repairing.
bool eligible(const ViewInfo& v) noexcept { return v.open && v.visible && v.enabled; }

struct List {
  ViewInfo entries[view::kMaxViewListEntries];
  size_t count = 0;
};

}  // namespace

void clearImeGraceOnViewBlur(Runtime& rt, view::RuntimeView& v) noexcept {
  // The grace lets a composition survive a short loss of the input method,
  // never a move of the focus away from its view.
  if (rt.pendingImeGrace && rt.pendingImeGrace->windowId == v.windowId &&
      rt.pendingImeGrace->label.view() == v.label.view()) {
    rt.pendingImeGrace.reset();
  }
  // The keyboard's memory of the view ends with its focus, and so does a
  // composition the runtime kept for it.
  auto& w = v.widgets;
  w.imeGrace = 0;
  w.imeTargetWidgetId = 0;
  w.activationKeyEcho = 0;
  w.swallowTabUntilRelease = false;
  w.swallowPasteKeyRelease = false;
  auto& c = rt.composition;
  if ((!c.text.empty() || c.cancelled) && c.windowId == v.windowId && c.label.view() == v.label.view()) c.clear();
}

Status focusView(Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  if (!windowOpen(rt, windowId)) return fail(ErrorName::WindowNotFound);
  if (label.empty()) return fail(ErrorName::InvalidViewOptions);
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  if (label != view::kMainWebViewLabel && !findViewIndex(rt, windowId, label) &&
      !findWebViewIndex(rt, windowId, label)) {
    return fail(ErrorName::ViewNotFound);
  }
  const auto& services = rt.options.platform.services;
  if (services.focusView == nullptr) return fail(ErrorName::UnsupportedViewFocus);
  // A platform that refuses leaves every flag as it was.
  VORLIN_TRY(services.focusView(services.context, windowId, label));
  VORLIN_TRY(gpu_surface_events::setFocusedView(rt, windowId, label));
  rt.frameNeeded = true;
  rt.redrawLevel = 2;
  return {};
}

Result<ViewInfo> focusAdjacentView(Runtime& rt, uint64_t windowId, bool backwards) noexcept {
  if (!windowOpen(rt, windowId)) return fail(ErrorName::WindowNotFound);
  List list;
  list.count = listViews(rt, windowId, list.entries);
  size_t candidates[view::kMaxViewListEntries];
  size_t n = 0;
  std::optional<size_t> current;
  for (size_t i = 0; i < list.count; ++i) {
    if (!eligible(list.entries[i])) continue;
    if (list.entries[i].focused) current = n;
    candidates[n++] = i;
  }
  if (n == 0) return fail(ErrorName::UnsupportedViewFocus);
  size_t chosen = 0;
  if (backwards) {
    chosen = !current || *current == 0 ? n - 1 : *current - 1;
  } else {
    chosen = !current ? 0 : (*current + 1) % n;
  }
  ViewInfo info = list.entries[candidates[chosen]];
  VORLIN_TRY(focusView(rt, windowId, info.label));
  info.focused = true;
  return info;
}

Status clearFocusedView(Runtime& rt, uint64_t windowId) noexcept {
  if (const auto w = window_storage::findWindowIndexById(rt, windowId)) rt.windows[*w].mainWebViewFocused = false;
  for (size_t i = 0; i < rt.views.size(); ++i) {
    view::RuntimeView& v = rt.views[i];
    if (v.windowId != windowId) continue;
    const bool wasFocused = v.focused;
    const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
    v.focused = false;
    const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(v);
    if (!canvas_widget_events::canvasWidgetRenderStatesEqual(before, after)) {
      VORLIN_TRY(canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, i, before, after));
    }
    if (wasFocused) {
      VORLIN_TRY(canvas_widget_events::reconcileCanvasTooltipIntent(
          rt, i, canvas_widget_events::CanvasTooltipIntentReason::reset()));
      clearImeGraceOnViewBlur(rt, v);
    }
  }
  for (view::RuntimeWebView& w : rt.webViews) {
    if (w.windowId == windowId) w.focused = false;
  }
  return {};
}

Status ensureFocusableViewFocused(Runtime& rt, uint64_t windowId) noexcept {
  List list;
  list.count = listViews(rt, windowId, list.entries);
  const ViewInfo* first = nullptr;
  for (size_t i = 0; i < list.count; ++i) {
    const ViewInfo& v = list.entries[i];
    if (!eligible(v)) continue;
    if (v.focused) return {};
    if (first == nullptr) first = &v;
  }
  if (first != nullptr && focusView(rt, windowId, first->label)) return {};
  return clearFocusedView(rt, windowId);
}

bool viewTreeHasFocusedDepth(const Runtime& rt, uint64_t windowId, std::string_view label, size_t depth) noexcept {
  if (depth >= view::kMaxViewDepth) return false;
  if (const auto i = findViewIndex(rt, windowId, label); i && rt.views[*i].focused) return true;
  if (const auto i = findWebViewIndex(rt, windowId, label); i && rt.webViews[*i].focused) return true;
  for (const view::RuntimeView& v : rt.views) {
    if (v.windowId != windowId || !v.hasParent || v.parent != label) continue;
    if (viewTreeHasFocusedDepth(rt, windowId, v.label.view(), depth + 1)) return true;
  }
  for (const view::RuntimeWebView& w : rt.webViews) {
    if (w.windowId != windowId || !w.hasParent || w.parent != label) continue;
    if (viewTreeHasFocusedDepth(rt, windowId, w.label.view(), depth + 1)) return true;
  }
  return false;
}

}  // namespace vorlin::runtime::window_view_runtime
