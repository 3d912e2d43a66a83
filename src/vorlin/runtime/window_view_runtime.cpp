/*
 * Keeps the runtime's view records and the platform's native views in step. The create, update and
 * close operations check their arguments, ask the platform, and then change the records, so a call
 * refused by the platform for the view itself leaves that view's record as it was. Main and child
 * web views share the label lookup here but are handed to their own functions. A record's frame is
 * relative to its parent, and absoluteViewFrame climbs the parent links to get window coordinates.
 * Removing a record shifts the later ones down, so an index must be looked up again after any
 * removal. Changes end in noteViewChange, which asks for a new frame.
 */
#include "vorlin/runtime/window_view_runtime.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "vorlin/root/clock.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/validation.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin::runtime::window_view_runtime {

using E = ErrorName;
using platform::types::ViewKind;
using view::kMainWebViewLabel;
using view::RuntimeView;

namespace {

// Zero is accepted for position and size, negative values are not: {0, 0, 0, 0} passes, {-1, 0,
// 10, 10} fails. The isfinite tests are needed because an infinity would pass the comparisons with
// 0.
bool validFrame(const Rect& r) noexcept {
  // A NaN or an infinity would travel into every frame computed from this
  // one, so only finite values pass.
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.x >= 0 &&
         r.y >= 0 && r.width >= 0 && r.height >= 0;
}

// Null both for an unknown id and for a window whose slot is still held but closed. The pointer
// goes into the window table, so it must not be kept across a change of that table.
const window_storage::RuntimeWindow* openWindow(const Runtime& rt, uint64_t windowId) noexcept {
  const auto i = window_storage::findWindowIndexById(rt, windowId);
  if (!i || !rt.windows[*i].open) return nullptr;
  return &rt.windows[*i];
}

// The clock value is 128 bits wide and the record stores 64, so it is clamped at both ends instead
// of wrapping: zero or less gives 0, anything above the int64_t maximum gives that maximum.
int64_t wallNowNs() noexcept {
  const __int128 now = clock::nowNanoseconds();
  if (now <= 0) return 0;
  if (now > static_cast<__int128>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(now);
}

// Strings of an update go to the platform as pointer and length; absent
// ones as a null pointer.
void setUpdateText(const std::optional<std::string_view>& from, const char*& data, size_t& length) noexcept {
  if (!from) return;
  // A present but empty string must stay distinct from an absent one, so a null data pointer is
  // replaced by "" with length 0. That is how an update can clear a text rather than leave it
  // alone.
  data = from->data() != nullptr ? from->data() : "";
  length = from->size();
}

}  // namespace

// A change the next frame must show. The redraw level is stored like every
// other producer stores it (the last one wins), so all of them stay comparable.
void noteViewChange(Runtime& rt, const Rect* damage) noexcept {
  rt.frameNeeded = true;
  rt.redrawLevel = 2;
  // Damage past the list's capacity is dropped: the frame redraws at the
  // stored level anyway.
  if (damage != nullptr) (void)rt.damage.push({damage->x, damage->y, damage->width, damage->height});
}

// The frame is a parameter of its own and viewSpec.frame is not read, so the caller decides on the
// coordinates. A view without a parent gets an empty parentLabel, which is unambiguous for
// createView because it rejects an empty parent name.
platform::types::PlatformViewOptions platformViewOptions(const ViewSpec& viewSpec, Rect frame) noexcept {
  platform::types::PlatformViewOptions po;
  po.windowId = viewSpec.windowId;
  po.label = viewSpec.label;
  po.parentLabel = viewSpec.parent.value_or(std::string_view{});
  po.role = viewSpec.role;
  po.accessibilityLabel = viewSpec.accessibilityLabel;
  po.text = viewSpec.text;
  po.command = viewSpec.command;
  po.url = viewSpec.url;
  po.frame = frame;
  po.layer = viewSpec.layer;
  po.kind = viewSpec.kind;
  po.visible = viewSpec.visible;
  po.enabled = viewSpec.enabled;
  po.transparent = viewSpec.transparent;
  po.bridgeEnabled = viewSpec.bridge;
  po.gpuSurface = viewSpec.gpuSurface;
  return po;
}

void invalidateAllCanvasViews(Runtime& rt) noexcept {
  const platform::types::PlatformServices& services = rt.options.platform.services;
  for (size_t i = 0; i < rt.views.size(); ++i) {
    view::RuntimeView& v = rt.views[i];
    if (!v.open || v.kind != platform::types::ViewKind::gpu_surface) continue;
    // What the view's caches hold may show the old resources: the next plan
    // starts over.
    if (v.plan != nullptr) v.plan->frameValid = false;
    rt.frameNeeded = true;
    rt.redrawLevel = 3;
    // Past the list's capacity the rectangle is dropped; the marks alone
    // still bring the frame.
    if (!rt.damage.full()) {
      // Damage is wanted in window coordinates: a surface at (10, 20) in a parent at (100, 50)
      // marks (110, 70). When the climb fails, for instance because the parent has no record, the
      // view's own frame stands in so that some damage is still recorded.
      const auto frame = absoluteViewFrame(rt, v.windowId, v.label.view(), 0);
      const platform::types::Rect r = frame ? *frame : v.frame;
      (void)rt.damage.push({r.x, r.y, r.width, r.height});
    }
    const size_t labelBytes = v.label.view().size();
    if (labelBytes < 1 || labelBytes > view::kViewLabelBytes) continue;
    // A platform without the service paces its surfaces itself: the frame
    // counts as asked. A refusal leaves the mark as it was, so a later
    // change asks again.
    if (services.requestGpuSurfaceFrame == nullptr ||
        services.requestGpuSurfaceFrame(services.context, v.windowId, v.label.view())) {
      v.surface.frameRequested = true;
    }
  }
}

// All checks, including the one for a free slot, come before the platform call, so a rejected
// request changes nothing on either side. Only after the platform accepts the view is a record
// appended and filled.
Result<ViewInfo> createView(Runtime& rt, const ViewSpec& viewSpec) noexcept {
  const auto* window = openWindow(rt, viewSpec.windowId);
  if (window == nullptr) return fail(E::WindowNotFound);
  if (viewSpec.label.empty()) return fail(E::InvalidViewOptions);
  if (viewSpec.label.size() > view::kViewLabelBytes) return fail(E::ViewLabelTooLarge);
  if (!validFrame(viewSpec.frame)) return fail(E::InvalidViewOptions);
  // No parent is allowed, but a parent that is given must have a name; an empty one is an error
  // rather than a top-level view.
  if (viewSpec.parent && (viewSpec.parent->empty() || viewSpec.parent->size() > view::kViewLabelBytes)) {
    return fail(E::InvalidViewOptions);
  }
  if (viewSpec.role.size() > view::kViewRoleBytes) return fail(E::ViewRoleTooLarge);
  if (viewSpec.accessibilityLabel.size() > view::kViewAccessibilityLabelBytes) {
    return fail(E::ViewAccessibilityLabelTooLarge);
  }
  if (viewSpec.text.size() > view::kViewTextBytes) return fail(E::ViewTextTooLarge);
  if (!viewSpec.command.empty()) VORLIN_TRY(validation::validateCommandName(viewSpec.command));
  if (!viewSpec.url.empty() && viewSpec.kind != ViewKind::webview) return fail(E::InvalidViewOptions);
  if (viewSpec.kind == ViewKind::gpu_surface && !view::servableGpuSurface(viewSpec.gpuSurface)) {
    return fail(E::UnsupportedViewKind);
  }
  // Labels share one namespace per window across the main web view, views and child web views.
  // Lookups go by label alone within a window, so a duplicate would hide one of the two entries.
  if (viewSpec.label == kMainWebViewLabel || findViewIndex(rt, viewSpec.windowId, viewSpec.label) ||
      findWebViewIndex(rt, viewSpec.windowId, viewSpec.label)) {
    return fail(E::DuplicateViewLabel);
  }
  if (viewSpec.parent) {
    if (*viewSpec.parent == viewSpec.label) return fail(E::InvalidViewOptions);
    // The main web view is accepted as a parent without a lookup, since it lives in the window's
    // slot and not in either table.
    if (*viewSpec.parent != kMainWebViewLabel && !findViewIndex(rt, viewSpec.windowId, *viewSpec.parent) &&
        !findWebViewIndex(rt, viewSpec.windowId, *viewSpec.parent)) {
      return fail(E::ViewNotFound);
    }
  }
  // Child web views leave before the capacity test because they have a table of their own; a full
  // view table must not block them.
  if (viewSpec.kind == ViewKind::webview) return createChildWebView(rt, viewSpec);
  // Tested before the platform is asked, otherwise a full table would be noticed only when a
  // native view already exists without a record.
  if (rt.views.full()) return fail(E::ViewLimitReached);

  const auto& s = rt.options.platform.services;
  if (s.createView == nullptr) return fail(E::UnsupportedViewKind);
  VORLIN_TRY(s.createView(s.context, platformViewOptions(viewSpec, viewSpec.frame)));

  RuntimeView& v = *VORLIN_TRY(rt.views.appendSlot(E::ViewLimitReached));
  // The command goes first because its failure is the one handled here: the new slot and the
  // native view are both taken back. The other strings had their lengths checked above, so their
  // results are dropped.
  if (!v.command.assign(viewSpec.command)) {
    rt.views.popBack();
    // Unreachable while command names are limited to the buffer's size; kept
    // so the platform never holds a view the registry lacks.
    if (s.closeView != nullptr) {
      (void)s.closeView(s.context, viewSpec.windowId, viewSpec.label);
    } else if (s.closeWebView != nullptr) {
      (void)s.closeWebView(s.context, viewSpec.windowId, viewSpec.label);
    }
    return fail(E::NoSpaceLeft);
  }
  const bool surface = viewSpec.kind == ViewKind::gpu_surface;
  v.creationNumber = rt.creationCounter++;
  v.windowId = viewSpec.windowId;
  v.kind = viewSpec.kind;
  (void)v.label.assign(viewSpec.label);
  if (viewSpec.parent) {
    (void)v.parent.assign(*viewSpec.parent);
    v.hasParent = true;
  }
  (void)v.role.assign(viewSpec.role);
  (void)v.accessibilityLabel.assign(viewSpec.accessibilityLabel);
  (void)v.text.assign(viewSpec.text);
  v.frame = viewSpec.frame;
  v.layer = viewSpec.layer;
  v.visible = viewSpec.visible;
  v.enabled = viewSpec.enabled;
  v.transparent = viewSpec.transparent;
  v.bridge = viewSpec.bridge;
  // For kinds other than a GPU surface the surface fields are set to defaults and zeros. A 300 by
  // 200 surface starts with a surface size of 300 by 200, any other view with 0 by 0.
  v.gpuSurface = surface ? viewSpec.gpuSurface : platform::types::GpuSurfaceOptions{};
  v.surfaceState = surface ? 2 : 0;
  v.surfaceWidth = surface ? viewSpec.frame.width : 0;
  v.surfaceHeight = surface ? viewSpec.frame.height : 0;
  v.open = true;
  v.focused = false;
  // Both conditions are needed: a view in the focused window still counts as inactive while the
  // application is in the background.
  v.windowActive = rt.appActive && window->focused;
  v.createdAtNs = wallNowNs();
  noteViewChange(rt, &viewSpec.frame);
  return RuntimeView::info(v);
}

// The argument checks are shared by all three kinds of entry; the label then decides the path,
// first the main web view, then child web views, then plain views. Fields absent from the update
// keep their stored values.
Result<ViewInfo> updateView(Runtime& rt, uint64_t windowId, std::string_view label, const ViewUpdate& u) noexcept {
  const auto windowIndex = window_storage::findWindowIndexById(rt, windowId);
  if (!windowIndex || !rt.windows[*windowIndex].open) return fail(E::WindowNotFound);
  if (label.empty()) return fail(E::InvalidViewOptions);
  if (label.size() > view::kViewLabelBytes) return fail(E::ViewLabelTooLarge);
  if (u.frame && !validFrame(*u.frame)) return fail(E::InvalidViewOptions);
  if (u.role && u.role->size() > view::kViewRoleBytes) return fail(E::ViewRoleTooLarge);
  if (u.accessibilityLabel && u.accessibilityLabel->size() > view::kViewAccessibilityLabelBytes) {
    return fail(E::ViewAccessibilityLabelTooLarge);
  }
  if (u.text && u.text->size() > view::kViewTextBytes) return fail(E::ViewTextTooLarge);
  if (u.command && !u.command->empty()) VORLIN_TRY(validation::validateCommandName(*u.command));

  if (label == kMainWebViewLabel) return updateMainWebView(rt, *windowIndex, u);
  if (const auto web = findWebViewIndex(rt, windowId, label)) return updateChildWebView(rt, *web, u);
  // Both kinds of web view have returned by now, and a plain view has no URL to change, so even an
  // empty one is refused.
  if (u.url) return fail(E::InvalidViewOptions);

  const auto index = findViewIndex(rt, windowId, label);
  if (!index) return fail(E::ViewNotFound);
  const auto& s = rt.options.platform.services;
  if (s.updateView == nullptr) return fail(E::UnsupportedViewKind);
  platform::types::PlatformViewUpdate pu;
  setUpdateText(u.role, pu.role, pu.roleLen);
  setUpdateText(u.accessibilityLabel, pu.accessibilityLabel, pu.accessibilityLabelLen);
  setUpdateText(u.text, pu.text, pu.textLen);
  setUpdateText(u.command, pu.command, pu.commandLen);
  // The has flags tell the platform which values were given; without them, moving to layer 0 or
  // setting visible to false would look the same as no change.
  if (u.frame) {
    pu.frame = *u.frame;
    pu.hasFrame = true;
  }
  if (u.layer) {
    pu.layer = *u.layer;
    pu.hasLayer = true;
  }
  if (u.visible) {
    pu.visible = *u.visible;
    pu.hasVisible = true;
  }
  if (u.enabled) {
    pu.enabled = *u.enabled;
    pu.hasEnabled = true;
  }
  // The record is written after the platform agrees. On a refusal the function returns here with
  // the stored view untouched.
  VORLIN_TRY(s.updateView(s.context, windowId, label, pu));

  RuntimeView& v = rt.views[*index];
  if (u.frame) v.frame = *u.frame;
  if (u.layer) v.layer = *u.layer;
  if (u.visible) v.visible = *u.visible;
  if (u.enabled) v.enabled = *u.enabled;
  if (u.role) (void)v.role.assign(*u.role);
  if (u.accessibilityLabel) (void)v.accessibilityLabel.assign(*u.accessibilityLabel);
  if (u.text) (void)v.text.assign(*u.text);
  if (u.command) VORLIN_TRY(v.command.assign(*u.command, E::NoSpaceLeft));

  // This must follow the store of v.frame, because absoluteViewFrame reads the record and would
  // otherwise still give the old position for anything below this view.
  if (u.frame) VORLIN_TRY(relayoutDescendantWebViewBackendsDepth(rt, windowId, label, 0));
  noteViewChange(rt, u.frame ? &*u.frame : nullptr);
  const RuntimeView& after = rt.views[*index];
  // Focus is repaired only if this view holds it and can no longer do so. Disabling an unfocused
  // view, or moving a focused one, leaves the focus alone.
  if (after.focused && !(after.open && after.visible && after.enabled)) {
    VORLIN_TRY(ensureFocusableViewFocused(rt, windowId));
  }
  return RuntimeView::info(rt.views[*index]);
}

Status closeView(Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  if (openWindow(rt, windowId) == nullptr) return fail(E::WindowNotFound);
  if (label.empty() || label == kMainWebViewLabel) return fail(E::InvalidViewOptions);
  if (label.size() > view::kViewLabelBytes) return fail(E::ViewLabelTooLarge);
  const auto& s = rt.options.platform.services;

  if (const auto web = findWebViewIndex(rt, windowId, label)) {
    if (s.closeWebView == nullptr) return fail(E::UnsupportedService);
    // Read before the removal, since afterwards the same index may name the next web view or lie
    // past the end.
    const bool heldFocus = rt.webViews[*web].focused;
    VORLIN_TRY(s.closeWebView(s.context, windowId, label));
    removeWebViewAt(rt, *web);
    if (heldFocus) (void)ensureFocusableViewFocused(rt, windowId);
    noteViewChange(rt, nullptr);
    return {};
  }

  if (!findViewIndex(rt, windowId, label)) return fail(E::ViewNotFound);
  // The whole subtree is asked, as closing a parent also takes away a focused child. It has to
  // happen while the records still exist, and so does the closing of the web views below, which is
  // found through them.
  const bool heldFocus = viewTreeHasFocusedDepth(rt, windowId, label, 0);
  VORLIN_TRY(closeDescendantWebViewBackendsDepth(rt, windowId, label, 0));
  if (s.closeView != nullptr) {
    VORLIN_TRY(s.closeView(s.context, windowId, label));
  } else if (s.closeWebView != nullptr) {
    VORLIN_TRY(s.closeWebView(s.context, windowId, label));
  } else {
    return fail(E::UnsupportedService);
  }
  removeDescendantViewsForParent(rt, windowId, label);
  removeDescendantWebViewsForParent(rt, windowId, label);
  // The index is looked up anew because dropping descendants may have moved this view: if it was
  // in slot 5 and a child in slot 3 went, it is now in slot 4.
  if (const auto index = findViewIndex(rt, windowId, label)) removeViewAt(rt, *index);
  // The view is gone on both sides by now; a failed focus repair leaves the
  // focus where it was rather than reporting a close that happened as failed.
  if (heldFocus) (void)ensureFocusableViewFocused(rt, windowId);
  noteViewChange(rt, nullptr);
  return {};
}

// Closes the gap by copying each later record down one slot, which keeps the table order. An index
// past the end is ignored.
void removeViewAt(Runtime& rt, size_t index) noexcept {
  auto& views = rt.views;
  if (index >= views.size()) return;
  // A composition grace must not outlive its view, nor move to the view
  // that takes its slot.
  clearImeGraceOnViewBlur(rt, views[index]);
  // Every later view moves down one slot. Its stored display list is stored
  // again in the new slot, so that the moved commands point into that slot's
  // own arrays rather than into the one the next move overwrites.
  for (size_t i = index; i + 1 < views.size(); ++i) {
    RuntimeView& to = views[i];
    RuntimeView& from = views[i + 1];
    to.copyFrom(from);
    // Plans are swapped, not copied, so each stays in exactly one slot. Removing A from A, B, C
    // gives plans B, A, C and then B, C, A: the removed view's plan ends in the last slot, the one
    // popBack drops.
    std::swap(to.plan, from.plan);
    to.displayList.revision = from.displayList.revision;
    // The list was accepted under the same caps when it was stored, so the
    // store cannot fail; were it to, the moved view would show an empty list.
    (void)view_canvas::copyCanvasDisplayList(to, from.displayList.commands, from.displayList.commandCount);
  }
  views.popBack();
}

// Stops without an error when `out` is full, so a result equal to out.size() may mean that more
// entries exist.
size_t listViews(const Runtime& rt, uint64_t windowId, std::span<ViewInfo> out) noexcept {
  const auto windowIndex = window_storage::findWindowIndexById(rt, windowId);
  if (!windowIndex || !rt.windows[*windowIndex].open) return 0;
  size_t n = 0;
  // The main web view is listed first, and only for a window that has a source.
  if (rt.windows[*windowIndex].hasSource && n < out.size()) out[n++] = mainWebViewInfo(rt, *windowIndex);
  for (size_t i = 0; i < rt.views.size() && n < out.size(); ++i) {
    const RuntimeView& v = rt.views[i];
    if (v.windowId == windowId && v.open) out[n++] = RuntimeView::info(v);
  }
  for (size_t i = 0; i < rt.webViews.size() && n < out.size(); ++i) {
    const view::RuntimeWebView& w = rt.webViews[i];
    if (w.windowId == windowId && w.open) out[n++] = view::RuntimeWebView::info(w);
  }
  return n;
}

Result<Rect> absoluteViewFrame(const Runtime& rt, uint64_t windowId, std::string_view label, size_t depth) noexcept {
  // Bounds the recursion: if parent links ever formed a loop, the climb would end in an error
  // instead of exhausting the stack. Callers start at depth 0.
  if (depth > view::kMaxViewDepth) return fail(E::InvalidViewOptions);
  if (label == kMainWebViewLabel) {
    const auto w = window_storage::findWindowIndexById(rt, windowId);
    if (!w) return fail(E::WindowNotFound);
    const auto& window = rt.windows[*w];
    if (window.mainWebViewFrameSet) return window.mainWebViewFrame;
    // Without a frame of its own the main web view fills the window. The origin is 0, 0 and not
    // the window's position, because the result is in window coordinates.
    return Rect{0, 0, window.frame.width, window.frame.height};
  }
  if (const auto i = findViewIndex(rt, windowId, label)) {
    const RuntimeView& v = rt.views[*i];
    Rect r = v.frame;
    // Only the position accumulates; the size stays the view's own. A view at (10, 20) in a parent
    // at (100, 50), itself without a parent, gives (110, 70). An error from any ancestor is passed
    // on.
    if (v.hasParent) {
      const Rect p = VORLIN_TRY(absoluteViewFrame(rt, windowId, v.parent.view(), depth + 1));
      r.x += p.x;
      r.y += p.y;
    }
    return r;
  }
  // A child web view's stored frame is returned as it is, with no parent added, so the climb ends
  // here.
  if (const auto i = findWebViewIndex(rt, windowId, label)) return rt.webViews[*i].frame;
  return fail(E::ViewNotFound);
}

// Without a parent the frame already is in window coordinates and comes back unchanged. With a
// parent located at (110, 70), a frame at (5, 5) becomes (115, 75).
Result<Rect> platformFrameForView(const Runtime& rt, uint64_t windowId, std::optional<std::string_view> parent,
                                  Rect frame) noexcept {
  if (!parent) return frame;
  const Rect p = VORLIN_TRY(absoluteViewFrame(rt, windowId, *parent, 0));
  frame.x += p.x;
  frame.y += p.y;
  return frame;
}

// A linear search that does not look at the open flag, so callers that care must test it. The
// index holds until a record is removed.
std::optional<size_t> findViewIndex(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  for (size_t i = 0; i < rt.views.size(); ++i) {
    if (rt.views[i].windowId == windowId && rt.views[i].label == label) return i;
  }
  return std::nullopt;
}

}  // namespace vorlin::runtime::window_view_runtime
