/*
 * Turns a window's declared list of views into real ones and keeps them placed. A list is checked,
 * laid out parents first, and each view is created as soon as its frame is known; the list is then
 * stored so that relayoutShellViews can run the same placement over a changed content area. If
 * creation fails midway, the views made so far are closed and the main web view gets back its
 * earlier frame, layer and parent. Closing a window drops its views and stored list once the
 * platform has agreed.
 */
#include "vorlin/runtime/window_views.hpp"

#include <algorithm>

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/shell_layout.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::window_views {

using E = ErrorName;
using shell_layout::PlacedView;
using shell_layout::ShellLayout;
using view::kMainWebViewLabel;

namespace {

// Child web views are not kept yet; a window can take up to this many.
constexpr size_t kMaxChildWebViews = 16;

// The name a refused first-frame request is recorded under: the surface
// frame's own.
constexpr std::string_view kFirstFrameFailureName = "gpu_surface_frame";

// Both conditions count: a web view under another label is a child web view, and another kind
// under the main label is refused by createShellViews.
bool isMainWebView(const ShellView& v) noexcept {
  return v.kind == ViewKind::webview && v.label == kMainWebViewLabel;
}

float childDefaultHeight(ViewKind kind, float parentHeight) noexcept {
  // A spacer takes its parent's full height, but at least 1, so it keeps a positive height even in
  // a parent of height 0.
  if (kind == ViewKind::spacer) return std::max(1.0f, parentHeight);
  return shell_layout::defaultSize(kind).childHeight;
}

// The frame of a view relative to its parent (or the window), per the
// docking, filling and flowing rules.
Rect placeView(const ShellView& v, const PlacedView* parent, ShellLayout& layout, const Rect& content,
               Rect& dockArea) noexcept {
  const shell_layout::DefaultSize d = shell_layout::defaultSize(v.kind);
  if (parent == nullptr) {
    // Tested before docking, so a view that is both filling and docked fills. Given coordinates
    // and sizes override the content area one by one.
    if (v.fill) {
      const float w = shell_layout::clampSize(v.width.value_or(content.width), v.minWidth, v.maxWidth);
      const float h = shell_layout::clampSize(v.height.value_or(content.height), v.minHeight, v.maxHeight);
      return {v.x.value_or(content.x), v.y.value_or(content.y), w, h};
    }
    if (v.docked) {
      // Docked views take their edges in list order: each is cut from what the earlier ones left,
      // and dockArea carries the remainder to the next call.
      const Rect f = shell_layout::dockedShellFrame(dockArea, v, v.dock);
      shell_layout::shrinkBehindDock(dockArea, f, v.dock);
      return f;
    }
    const float w = shell_layout::clampSize(v.width.value_or(d.width), v.minWidth, v.maxWidth);
    const float h = shell_layout::clampSize(v.height.value_or(d.dockHeight), v.minHeight, v.maxHeight);
    return {v.x.value_or(0), v.y.value_or(0), w, h};
  }

  const float pw = parent->frame.width;
  const float ph = parent->frame.height;
  const bool horizontal = !parent->vertical;
  shell_layout::ParentCursor fallback{};
  // The cursor belongs to the parent and is shared by its children, so each child continues where
  // the one before ended. With no cursor to be had, the local fallback places the child as if it
  // were the first.
  shell_layout::ParentCursor* cursor = layout.parentCursor(*parent);
  if (cursor == nullptr) cursor = &fallback;

  if (parent->kind == ViewKind::split) {
    const float x = v.x.value_or(horizontal ? cursor->x : 0);
    const float y = v.y.value_or(horizontal ? 0 : cursor->y);
    // Across the split's axis a child gets the rest of the parent whether it fills or not; along
    // the axis only a filling child does. With the cursor at 100 in a horizontal split 300 wide, a
    // filling child gets x 100 and width 200, and the cursor moves to 300.
    float w = v.width.value_or(horizontal && !v.fill ? d.width : std::max(0.0f, pw - x));
    float h = v.height.value_or(!horizontal && !v.fill ? childDefaultHeight(v.kind, ph) : std::max(0.0f, ph - y));
    w = shell_layout::clampSize(w, v.minWidth, v.maxWidth);
    h = shell_layout::clampSize(h, v.minHeight, v.maxHeight);
    if (horizontal) {
      // Taking the larger value keeps a child with an explicit position further back from pulling
      // the cursor over its siblings.
      cursor->x = std::max(cursor->x, x + w);
    } else {
      cursor->y = std::max(cursor->y, y + h);
    }
    return {x, y, w, h};
  }

  // Parents other than splits let children flow with spacing between them. The fill flag has no
  // effect here.
  const float w = shell_layout::clampSize(v.width.value_or(d.width), v.minWidth, v.maxWidth);
  const float h = shell_layout::clampSize(v.height.value_or(childDefaultHeight(v.kind, ph)), v.minHeight, v.maxHeight);
  float x = 0;
  float y = 0;
  if (horizontal) {
    // An explicit position takes the child out of the flow: the cursor stays, and the next child
    // goes where this one would have gone.
    if (v.x) {
      x = *v.x;
    } else {
      x = cursor->x;
      cursor->x = x + w + shell_layout::kChildSpacing;
    }
    // Centres the child across the row: height 24 in a parent of 40 gives y 8. A child as tall as
    // the parent or taller starts at 0.
    y = v.y.value_or(h < ph ? (ph - h) / 2 : 0);
  } else {
    x = v.x.value_or(shell_layout::kChildSpacing);
    if (v.y) {
      y = *v.y;
    } else {
      y = cursor->y;
      cursor->y = y + h + shell_layout::kChildSpacing;
    }
  }
  return {x, y, w, h};
}

// A view may have been closed since the list was stored. Relayout then passes over it, though its
// place is still computed and its siblings do not close up.
bool ignoredOnRelayout(ErrorName e) noexcept { return e == E::ViewNotFound || e == E::WebViewNotFound; }

// Docks the main web view into its declared parent and moves it.
Status applyMainWebView(Runtime& rt, uint64_t windowId, const ShellView& v, const PlacedView& placed,
                        ShellViewsMode mode) noexcept {
  // The main web view is updated, not created, so its window must already exist.
  const auto wi = window_storage::findWindowIndexById(rt, windowId);
  if (!wi) return fail(E::WindowNotFound);
  auto& w = rt.windows[*wi];
  // The stored parent follows the declaration both ways: a list that declares none clears an
  // earlier one.
  if (v.parent) {
    VORLIN_TRY(w.mainWebViewParent.assign(*v.parent, E::NoSpaceLeft));
    w.hasMainWebViewParent = true;
  } else {
    w.mainWebViewParent.clear();
    w.hasMainWebViewParent = false;
  }
  view::ViewUpdate u;
  // The placed frame is relative to the parent, while the main web view's frame goes to the
  // platform without any offset added, so the summed origin is used. A parent at 200,0 and a frame
  // at 10,20 give 210,20.
  u.frame = v.parent ? Rect{placed.originX, placed.originY, placed.frame.width, placed.frame.height} : placed.frame;
  u.layer = v.layer;
  auto r = window_view_runtime::updateView(rt, windowId, kMainWebViewLabel, u);
  // Missing views are excused during relayout only; on creation every error goes back to the
  // caller and leads to the rollback.
  if (!r && !(mode == ShellViewsMode::relayout && ignoredOnRelayout(r.error()))) return fail(r.error());
  return {};
}

Status makeReal(Runtime& rt, uint64_t windowId, const ShellView& v, const PlacedView& placed, ShellViewsMode mode,
                size_t index, CreatedViews& created) noexcept {
  // Comes before the choice of mode, so the main web view is not entered in `created` and a
  // rollback does not close it.
  if (isMainWebView(v)) return applyMainWebView(rt, windowId, v, placed, mode);
  if (mode == ShellViewsMode::relayout) {
    view::ViewUpdate u;
    // Relayout sends frame and layer alone, so text, visibility and the like stay as they were
    // last set.
    u.frame = placed.frame;
    u.layer = v.layer;
    auto r = window_view_runtime::updateView(rt, windowId, v.label, u);
    if (!r && !ignoredOnRelayout(r.error())) return fail(r.error());
    return {};
  }
  view::ViewSpec viewSpec;
  viewSpec.windowId = windowId;
  viewSpec.label = v.label;
  viewSpec.parent = v.parent;
  viewSpec.role = v.role.value_or(std::string_view{});
  viewSpec.accessibilityLabel = v.accessibilityLabel.value_or(std::string_view{});
  // A missing text falls back to the role; a text declared as empty stays empty.
  viewSpec.text = v.text ? *v.text : viewSpec.role;
  viewSpec.command = v.command.value_or(std::string_view{});
  viewSpec.url = v.url.value_or(std::string_view{});
  viewSpec.frame = placed.frame;
  viewSpec.layer = v.layer;
  viewSpec.kind = v.kind;
  viewSpec.visible = v.visible;
  viewSpec.enabled = v.enabled;
  viewSpec.transparent = false;
  viewSpec.bridge = v.kind == ViewKind::webview;
  if (v.kind == ViewKind::gpu_surface) viewSpec.gpuSurface = v.gpuSurface.resolve();
  VORLIN_TRY(window_view_runtime::createView(rt, viewSpec));
  // Recorded after the view exists, and as its index in the declared list, which the rollback and
  // the first-frame requests use to get back to the declaration.
  return created.push(static_cast<uint16_t>(index), E::ViewLimitReached);
}

// Asks once for the first frame of every GPU surface just made: nothing else
// would, since a surface's frames come only on request and the application
// presents only inside one. An empty slot or UnsupportedService counts as
// asked (such a platform paces its surfaces by itself). Another refusal is
// recorded under the frame's name with the view's label and the views stay:
// the surface exists, only its first frame waits for the next request.
void requestFirstFrames(Runtime& rt, uint64_t windowId, std::span<const ShellView> views,
                        const CreatedViews& created) noexcept {
  for (uint16_t k : created) {
    const ShellView& declared = views[k];
    if (declared.kind != ViewKind::gpu_surface) continue;
    // `created` holds positions in the declared list, not in the runtime's table, so the view is
    // looked up by label.
    const auto vi = window_view_runtime::findViewIndex(rt, windowId, declared.label);
    if (!vi) continue;
    view::RuntimeView& v = rt.views[*vi];
    const std::string_view label = v.label.view();
    if (v.kind != ViewKind::gpu_surface || label.empty() || v.surface.frameRequested) continue;
    if (auto r = canvas_frame::requestCanvasFrameForView(rt, *vi); !r) {
      flow::recordDispatchErrorDetail(rt, kFirstFrameFailureName, r.error(), label);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void closeWindow(Runtime& rt, uint64_t windowId) noexcept {
  const auto i = window_storage::findWindowIndexById(rt, windowId);
  if (!i) return;
  auto& w = rt.windows[*i];
  // Kept so the window can return to its exact state if the platform has no close service or
  // refuses.
  const bool open = w.open, focused = w.focused, hidden = w.hidden;
  w.open = false;
  w.focused = false;
  w.hidden = false;
  const auto& s = rt.options.platform.services;
  if (s.closeWindow == nullptr || !s.closeWindow(s.context, windowId)) {
    w.open = open;
    w.focused = focused;
    w.hidden = hidden;
    return;
  }
  // Waits for the platform's consent: after a refusal the window goes on with all its views and
  // its stored list.
  removeWindowRuntimeViews(rt, windowId);
  rt.frameNeeded = true;
}

// Drops everything the runtime holds on the window's views but leaves the window's own record, and
// asks nothing of the platform here.
void removeWindowRuntimeViews(Runtime& rt, uint64_t windowId) noexcept {
  if (const auto i = window_storage::findWindowIndexById(rt, windowId)) {
    // The parent named here is among the views about to be removed, so the link must not outlive
    // them.
    rt.windows[*i].mainWebViewParent.clear();
    rt.windows[*i].hasMainWebViewParent = false;
  }
  dropShellLayout(rt, windowId);
  // Counts down because removals change the table during the walk; entries at lower indices keep
  // their places.
  for (size_t v = rt.views.size(); v-- > 0;) {
    if (rt.views[v].windowId == windowId) window_view_runtime::removeViewAt(rt, v);
  }
  for (size_t w = rt.webViews.size(); w-- > 0;) {
    if (rt.webViews[w].windowId == windowId) window_view_runtime::removeWebViewAt(rt, w);
  }
}

// A declared main web view settles it at once, even if the application has no source. Otherwise
// the application needs one, and the first web view or GPU surface in the list decides: a surface
// before a child web view gives false, the reverse order true. With neither, the window gets the
// source.
bool windowGetsDefaultSource(std::span<const ShellView> views, bool appHasSource) noexcept {
  for (const ShellView& v : views) {
    if (isMainWebView(v)) return true;
  }
  if (!appHasSource) return false;
  for (const ShellView& v : views) {
    if (v.kind == ViewKind::webview) return true;
    if (v.kind == ViewKind::gpu_surface) return false;
  }
  return true;
}

Result<WindowInfo> createShellWindowWithSourcePolicy(Runtime& rt, const ShellWindow& win,
                                                     std::optional<WindowSource> source, bool followsAppSource,
                                                     WindowSourceMode mode) noexcept {
  window_storage::WindowOptions o;
  o.id = 0;
  o.label = win.label;
  o.title = win.title.value_or(std::string_view{});
  o.source = source;
  o.frame = {win.x.value_or(0), win.y.value_or(0), win.width, win.height};
  o.minWidth = win.minWidth;
  o.minHeight = win.minHeight;
  o.resizable = win.resizable;
  o.restoreFrame = win.restoreFrame;
  o.titlebarStyle = win.titlebarStyle;
  o.transparent = win.transparent;
  o.alwaysOnTop = win.alwaysOnTop;
  o.clickThrough = win.clickThrough;
  o.activateOnShow = win.activateOnShow;
  o.hideOnClose = win.hideOnClose;
  // A canvas window appears with its first painted frame, not blank before it.
  o.deferShow = std::any_of(win.views.begin(), win.views.end(),
                            [](const ShellView& v) { return v.kind == ViewKind::gpu_surface; });
  const WindowInfo created = VORLIN_TRY(window_storage::createWindowWithSourceMode(rt, o, followsAppSource, mode));
  const uint64_t id = created.windowId;
  // A window whose views cannot be made is closed again, so the caller gets either the complete
  // window or the error of the views.
  if (auto r = createShellViews(rt, id, win.views, shellContentRect(rt, id)); !r) {
    closeWindow(rt, id);
    return fail(r.error());
  }
  // Looked up afresh because `created` was filled in before the views were applied and may no
  // longer match the record.
  const auto i = window_storage::findWindowIndexById(rt, id);
  if (!i) return fail(E::WindowNotFound);
  return window_storage::windowInfo(rt.windows[*i]);
}

void restoreMainWebViewState(Runtime& rt, uint64_t windowId, const MainWebViewState& state) noexcept {
  const auto i = window_storage::findWindowIndexById(rt, windowId);
  if (!i) return;
  auto& w = rt.windows[*i];
  const auto& s = rt.options.platform.services;
  if (w.hasSource) {
    const Rect& f = w.mainWebViewFrame;
    // Written as negated equality so that a NaN coordinate counts as a difference. The platform is
    // called only for values that differ.
    const bool frameDiffers = state.frameSet != w.mainWebViewFrameSet || !(state.frame.x == f.x) ||
                              !(state.frame.y == f.y) || !(state.frame.width == f.width) ||
                              !(state.frame.height == f.height);
    if (frameDiffers && s.setWebViewFrame != nullptr) {
      (void)s.setWebViewFrame(s.context, windowId, kMainWebViewLabel, state.frame);
    }
    if (state.layer != w.mainWebViewLayer && s.setWebViewLayer != nullptr) {
      (void)s.setWebViewLayer(s.context, windowId, kMainWebViewLabel, state.layer);
    }
  }
  // The record takes the saved values whatever the platform answered; the rollback that calls this
  // already has its error to return.
  w.mainWebViewFrame = state.frame;
  w.mainWebViewFrameSet = state.frameSet;
  w.mainWebViewLayer = state.layer;
  if (!state.parent) {
    w.mainWebViewParent.clear();
    w.hasMainWebViewParent = false;
  } else if (w.mainWebViewParent.assign(*state.parent)) {
    w.hasMainWebViewParent = true;
  }
}

// The part of the window that views may use. An unknown window gives an empty rectangle.
Rect shellContentRect(const Runtime& rt, uint64_t windowId) noexcept {
  const auto i = window_storage::findWindowIndexById(rt, windowId);
  if (!i) return {0, 0, 0, 0};
  const float width = rt.windows[*i].frame.width;
  const float height = rt.windows[*i].frame.height;
  const auto& surface = rt.lastSurface;
  // Insets are known for the last reported surface only, so any other window gets its full size.
  if (surface.windowId != windowId) return {0, 0, width, height};
  // Insets are top, right, bottom, left; the larger of the safe area and
  // the keyboard wins on each side.
  const float top = std::max(surface.safeAreaInsets[0], surface.keyboardInsets[0]);
  const float right = std::max(surface.safeAreaInsets[1], surface.keyboardInsets[1]);
  // With a safe area of 34 and a keyboard of 300 at the bottom, 300 counts, not 334: a window 800
  // high with no top inset keeps 500.
  const float bottom = std::max(surface.safeAreaInsets[2], surface.keyboardInsets[2]);
  const float left = std::max(surface.safeAreaInsets[3], surface.keyboardInsets[3]);
  // Insets larger than the window leave the origin on its edge and a size of 0, not a negative
  // one.
  return {std::min(left, width), std::min(top, height), std::max(0.0f, width - left - right),
          std::max(0.0f, height - top - bottom)};
}

// Creates the whole list or nothing. The checks up to the limits change nothing; everything after
// them goes through rollBack on failure.
Status createShellViews(Runtime& rt, uint64_t windowId, std::span<const ShellView> views, Rect area) noexcept {
  if (views.size() > kMaxShellViews) return fail(E::ViewLimitReached);
  const auto wi = window_storage::findWindowIndexById(rt, windowId);
  if (!wi || !rt.windows[*wi].open) return fail(E::WindowNotFound);

  size_t nativeViews = 0;
  size_t webViews = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    const ShellView& v = views[i];
    // Labels must be unique within the list, since parents and later updates refer to views by
    // label.
    for (size_t j = 0; j < i; ++j) {
      if (views[j].label == v.label) return fail(E::DuplicateViewLabel);
    }
    if (v.label == kMainWebViewLabel && v.kind != ViewKind::webview) return fail(E::DuplicateViewLabel);
    if (window_view_runtime::findViewIndex(rt, windowId, v.label) ||
        window_view_runtime::findWebViewIndex(rt, windowId, v.label)) {
      return fail(E::DuplicateViewLabel);
    }
    if (v.kind != ViewKind::webview) {
      ++nativeViews;
    } else if (v.label != kMainWebViewLabel) {
      ++webViews;
    }
  }
  // The table is shared by all windows, so the list has to fit into what the others left free.
  if (nativeViews > view::kMaxViews - rt.views.size()) return fail(E::ViewLimitReached);
  // Bounds this list alone; whether the web view table has a free slot is tested as each one is
  // created.
  if (webViews > kMaxChildWebViews) return fail(E::WebViewLimitReached);

  // The saved parent is copied: applying the views may overwrite the
  // window's own buffer.
  const auto& w = rt.windows[*wi];
  FixedBytes<window_storage::kWindowLabelBytes> savedParent;
  (void)savedParent.assign(w.mainWebViewParent.view());
  MainWebViewState saved;
  // Points into savedParent, which therefore has to live as long as rollBack may run.
  if (w.hasMainWebViewParent) saved.parent = savedParent.view();
  saved.frame = w.mainWebViewFrame;
  saved.frameSet = w.mainWebViewFrameSet;
  saved.layer = w.mainWebViewLayer;

  // Filled while the views are being made, so after a failure it tells rollBack which ones already
  // exist.
  CreatedViews created;
  const auto rollBack = [&](ErrorName error) -> Status {
    // Newest first: children go before their parents, so every close still
    // finds its view.
    for (size_t k = created.size(); k-- > 0;) {
      (void)window_view_runtime::closeView(rt, windowId, views[created[k]].label);
    }
    // The main web view was moved, not created, so closing the list does not undo it and its state
    // is put back here.
    restoreMainWebViewState(rt, windowId, saved);
    return fail(error);
  };

  if (auto r = applyShellViews(rt, windowId, views, area, ShellViewsMode::create, created); !r) {
    return rollBack(r.error());
  }
  // A window has one stored list, so a second call replaces it and later relayouts follow the
  // newer one.
  if (const auto existing = findShellLayout(rt, windowId)) {
    if (auto r = rt.shellLayouts[*existing].store(windowId, views); !r) return rollBack(r.error());
  } else {
    auto* entry = rt.shellLayouts.appendSlot();
    if (entry == nullptr) return rollBack(E::WindowLimitReached);
    if (auto r = entry->store(windowId, views); !r) {
      // Takes back the slot that could not be filled, so findShellLayout does not come upon a
      // partial entry.
      rt.shellLayouts.popBack();
      return rollBack(r.error());
    }
  }
  // Comes last, when nothing can roll back any more, so no frame is requested for a surface about
  // to be closed.
  requestFirstFrames(rt, windowId, views, created);
  return {};
}

Status applyShellViews(Runtime& rt, uint64_t windowId, std::span<const ShellView> views, Rect area, ShellViewsMode mode,
                       CreatedViews& created) noexcept {
  if (views.size() > kMaxShellViews) return fail(E::ViewLimitReached);

  // The content area: what is left of the area once the docked views
  // without a parent took their edges.
  Rect content = area;
  for (const ShellView& v : views) {
    // The same conditions that lead placeView to its docking branch; if the two differed, filling
    // views would overlap the docked ones or leave gaps. Computing this ahead lets a filling view
    // be declared before the docks it has to leave room for.
    if (v.parent || !v.docked || v.fill) continue;
    shell_layout::shrinkBehindDock(content, shell_layout::dockedShellFrame(content, v, v.dock), v.dock);
  }

  ShellLayout layout;
  // Starts again from the full area and shrinks as docked views are placed, separately from
  // content, which is already final.
  Rect dockArea = area;
  bool placed[kMaxShellViews]{};
  size_t remaining = views.size();
  // Each round places the views whose parent is already placed. For a list of a child of A
  // followed by A, the first round passes over the child and places A, and the second places the
  // child. A round without progress is an error, so there are at most as many rounds as views.
  while (remaining > 0) {
    bool progress = false;
    for (size_t i = 0; i < views.size(); ++i) {
      if (placed[i]) continue;
      const ShellView& v = views[i];
      const PlacedView* parent = nullptr;
      if (v.parent) {
        parent = layout.findView(*v.parent);
        if (parent == nullptr) continue;  // waits for a later round
      }
      const Rect frame = placeView(v, parent, layout, content, dockArea);
      PlacedView entry;
      entry.label = v.label;
      entry.frame = frame;
      // Sums the offsets up to the window: a parent at 200,40 and a child at 10,5 give 210,45. The
      // parent's own origin is already complete because it was placed earlier.
      entry.originX = (parent != nullptr ? parent->originX : 0) + frame.x;
      entry.originY = (parent != nullptr ? parent->originY : 0) + frame.y;
      entry.kind = v.kind;
      entry.vertical = v.axis == ShellAxis::vertical;
      if (!layout.placed.push(entry)) return fail(E::ViewLimitReached);
      placed[i] = true;
      --remaining;
      progress = true;
      // The view is made real straight after placement, so a parent exists before its children are
      // created, and `created` lists parents first, which the rollback's reverse order depends on.
      VORLIN_TRY(makeReal(rt, windowId, v, layout.placed.back(), mode, i, created));
    }
    // Unknown parents and parent loops never become placeable.
    if (!progress) return fail(E::InvalidViewOptions);
  }
  return {};
}

Status relayoutShellViews(Runtime& rt, uint64_t windowId) noexcept {
  // A window without a stored list has nothing to move, which counts as success.
  const auto entry = findShellLayout(rt, windowId);
  if (!entry) return {};
  // Relayout creates no views, so this stays empty; applyShellViews just needs somewhere to record
  // them.
  CreatedViews unused;
  return applyShellViews(rt, windowId, rt.shellLayouts[*entry].list(), shellContentRect(rt, windowId),
                         ShellViewsMode::relayout, unused);
}

std::optional<size_t> findShellLayout(const Runtime& rt, uint64_t windowId) noexcept {
  for (size_t i = 0; i < rt.shellLayouts.size(); ++i) {
    if (rt.shellLayouts[i].windowId == windowId) return i;
  }
  return std::nullopt;
}

// Having no entry is fine, so this can be called for a window that never stored a list.
void dropShellLayout(Runtime& rt, uint64_t windowId) noexcept {
  if (const auto i = findShellLayout(rt, windowId)) rt.shellLayouts.removeAt(*i);
}

}  // namespace vorlin::runtime::window_views
