/*
 * Keeps the runtime's window table: it owns each window's source text, creates and removes
 * windows, and carries focus and app activity down to the views. A creation first settles the
 * source and refuses bad options, then frees closed windows that hold the label or id, reserves a
 * slot, asks the platform for the window, applies focus and loads the source. A failure after
 * reservation is undone by rollBackCreation, which relies on the new slot being the last one.
 * Focus changes go through setWindowFocused so that the window-active flag of the views stays in
 * step.
 */
#include "vorlin/runtime/window_storage.hpp"

#include <cmath>
#include <limits>

#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/runtime/window_views.hpp"

namespace vorlin::runtime::window_storage {

using E = ErrorName;

// ---------------------------------------------------------------------------
// Owned sources

Status OwnedWindowSource::checkFits(const WindowSource& s) noexcept {
  if (s.text.size() > kSourceContentBytes) return fail(E::WindowSourceTooLarge);
  // The three paths count only with `assetOptions`, because assign stores them in that case alone.
  if (s.assetOptions && (s.assetRoot.size() > kSourcePathBytes || s.entry.size() > kSourcePathBytes ||
                         s.origin.size() > kSourcePathBytes)) {
    return fail(E::WindowSourceTooLarge);
  }
  return {};
}

Status OwnedWindowSource::assign(const WindowSource& s) noexcept {
  // Checked before anything is written, so a source that is too large leaves the stored one whole.
  VORLIN_TRY(checkFits(s));
  (void)content.assign(s.text);
  if (s.assetOptions) {
    (void)assetRoot.assign(s.assetRoot);
    (void)entry.assign(s.entry);
    (void)origin.assign(s.origin);
  } else {
    // Clears what an earlier source with asset options may have left, so view() does not hand out
    // its paths.
    assetRoot.clear();
    entry.clear();
    origin.clear();
  }
  spaFallback = s.spaFallback;
  assetOptions = s.assetOptions;
  kind = s.kind;
  return {};
}

void OwnedWindowSource::clear() noexcept {
  content.clear();
  assetRoot.clear();
  entry.clear();
  origin.clear();
  spaFallback = false;
  assetOptions = false;
  kind = platform::types::WindowSourceKind::html;
}

WindowSource OwnedWindowSource::view() const noexcept {
  // The texts point into this object's buffers, so the result holds only until the next assign or
  // clear.
  WindowSource s;
  s.text = content.view();
  s.assetRoot = assetRoot.view();
  s.entry = entry.view();
  s.origin = origin.view();
  s.spaFallback = spaFallback;
  s.assetOptions = assetOptions;
  s.kind = kind;
  return s;
}

// ---------------------------------------------------------------------------
// Slots

void RuntimeWindow::reset() noexcept {
  id = 0;
  label.clear();
  title.clear();
  frame = kDefaultWindowFrame;
  scale = 1.0f;
  // A blank slot counts as open. The flag matters because createWindowWithSourceMode removes a
  // window that is not open when its label or id is asked for again.
  open = true;
  focused = false;
  hidden = false;
  creationNumber = 0;
  source.clear();
  hasSource = false;
  mainWebViewParent.clear();
  hasMainWebViewParent = false;
  mainWebViewZoom = 1.0;
  mainWebViewFrame = kDefaultWindowFrame;
  mainWebViewLayer = 0;
  followsAppSource = false;
  sourceMode = WindowSourceMode::optional;
  activateOnShow = true;
  mainWebViewFrameSet = false;
  mainWebViewFocused = false;
}

void RuntimeWindow::copyFrom(const RuntimeWindow& o) noexcept {
  id = o.id;
  (void)label.assign(o.label.view());
  (void)title.assign(o.title.view());
  frame = o.frame;
  scale = o.scale;
  open = o.open;
  focused = o.focused;
  hidden = o.hidden;
  creationNumber = o.creationNumber;
  // The source needs no new size check here, since the other slot's copy passed checkFits when it
  // was stored.
  if (o.hasSource) {
    (void)source.assign(o.source.view());
  } else {
    source.clear();
  }
  hasSource = o.hasSource;
  (void)mainWebViewParent.assign(o.mainWebViewParent.view());
  hasMainWebViewParent = o.hasMainWebViewParent;
  mainWebViewZoom = o.mainWebViewZoom;
  mainWebViewFrame = o.mainWebViewFrame;
  mainWebViewLayer = o.mainWebViewLayer;
  followsAppSource = o.followsAppSource;
  sourceMode = o.sourceMode;
  activateOnShow = o.activateOnShow;
  mainWebViewFrameSet = o.mainWebViewFrameSet;
  mainWebViewFocused = o.mainWebViewFocused;
}

WindowInfo windowInfo(const RuntimeWindow& w) noexcept {
  WindowInfo info;
  info.windowId = w.id;
  info.label = w.label.view();
  info.title = w.title.view();
  info.frame = w.frame;
  info.scale = w.scale;
  info.open = w.open;
  info.focused = w.focused;
  info.hidden = w.hidden;
  return info;
}

namespace {

bool finite(const Rect& r) noexcept {
  // Refuses NaN and both infinities in any of the four values; the sign of the size is left to the
  // caller.
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Stays at the largest value instead of wrapping to 0, which in the window options means that an
// id is to be chosen.
uint64_t nextAfter(uint64_t id) noexcept { return id == std::numeric_limits<uint64_t>::max() ? id : id + 1; }

bool idInUse(const Runtime& rt, uint64_t id) noexcept { return findWindowIndexById(rt, id).has_value(); }

// A view's window-active flag follows its window's focus and the app's
// activity. Canvas widgets paint focus in its window-focused form only
// while it is set, so a canvas view whose render state changes with it is
// invalidated.
Status setViewWindowActive(Runtime& rt, size_t viewIndex, bool active) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  if (v.windowActive == active) return {};
  // Other view kinds paint no canvas widgets, so storing the flag is enough.
  if (v.kind != platform::types::ViewKind::gpu_surface) {
    v.windowActive = active;
    return {};
  }
  // The render state reads the flag, so it has to be taken once before and once after the change.
  // The flag keeps its new value even when the invalidation fails.
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
  v.windowActive = active;
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(v);
  if (canvas_widget_events::canvasWidgetRenderStatesEqual(before, after)) return {};
  return canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, viewIndex, before, after);
}

// Undoes a creation that got past reservation: the platform's window goes
// (when it was made), the slot goes, and the focus the new window took from
// the others is given back.
void rollBackCreation(Runtime& rt, uint64_t id, bool platformCreated, const bool (&focusBefore)[kMaxWindows],
                      size_t countBefore) noexcept {
  const auto& s = rt.options.platform.services;
  if (platformCreated && s.closeWindow != nullptr) (void)s.closeWindow(s.context, id);
  // Looked up by id, and harmless when the slot is already gone.
  if (auto i = findWindowIndexById(rt, id)) removeWindowAt(rt, *i);
  // The new window was appended last, so removing it leaves the earlier windows at their indices
  // and `focusBefore[i]` still belongs to window `i`.
  for (size_t i = 0; i < countBefore && i < rt.windows.size(); ++i) {
    // Windows whose focus did not change are skipped, and a failure here is dropped because the
    // caller reports the error that led to the rollback.
    if (rt.windows[i].focused != focusBefore[i]) {
      (void)setWindowFocused(rt, i, focusBefore[i]);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

Result<size_t> reserveWindow(Runtime& rt, uint64_t id, std::string_view label, std::string_view title,
                             const WindowSource* source, bool followsAppSource, WindowSourceMode mode) noexcept {
  // Every refusal comes before the slot is appended, so a failure leaves no half-filled window.
  // Duplicate ids and labels are not looked for here; the caller has to rule them out first.
  if (rt.windows.full()) return fail(E::WindowLimitReached);
  if (label.empty()) return fail(E::InvalidWindowOptions);
  if (label.size() > kWindowLabelBytes || title.size() > kWindowTitleBytes) return fail(E::NoSpaceLeft);
  if (source != nullptr) VORLIN_TRY(OwnedWindowSource::checkFits(*source));

  // The size before the append is the index the new slot gets.
  const size_t index = rt.windows.size();
  RuntimeWindow& w = *VORLIN_TRY(rt.windows.appendSlot(E::WindowLimitReached));
  w.id = id;
  (void)w.label.assign(label);
  (void)w.title.assign(title);
  // The first window of an empty table starts focused. The platform's answer may take that back in
  // createWindowWithSourceMode.
  w.focused = index == 0;
  w.mainWebViewFocused = w.focused;
  w.creationNumber = rt.creationCounter++;
  w.followsAppSource = followsAppSource;
  w.sourceMode = mode;
  if (source != nullptr) {
    (void)w.source.assign(*source);
    w.hasSource = true;
  }
  // Keeps automatic ids above those given explicitly: with the next id at 4, a window with id 9
  // moves it to 10, while id 2 leaves it at 4. A rollback does not lower it again.
  if (nextAfter(id) > rt.nextWindowId) rt.nextWindowId = nextAfter(id);
  return index;
}

Result<WindowInfo> createWindowWithSourceMode(Runtime& rt, const WindowOptions& o, bool followsAppSource,
                                              WindowSourceMode mode) noexcept {
  // The source by mode. The default source lives in the runtime's own
  // buffers, which nothing below changes.
  std::optional<WindowSource> source;
  // With `none`, even a source given in the options is ignored. Otherwise the window's own source
  // goes before the default one, and `optional` accepts having neither.
  if (mode != WindowSourceMode::none) {
    if (o.source) {
      source = o.source;
    } else if (rt.hasDefaultWindowSource) {
      source = rt.defaultWindowSource.view();
    }
    if (mode == WindowSourceMode::required && !source) return fail(E::MissingWindowSource);
  }
  if (o.label.empty()) return fail(E::InvalidWindowOptions);
  // The checks that need no table come before the table changes, so a
  // refused request drops no closed window and takes no id.
  if (!finite(o.frame) || !(o.frame.width > 0) || !(o.frame.height > 0)) return fail(E::InvalidWindowOptions);
  if (o.hideOnClose && !rt.options.platform.claims(PlatformFeature::window_hide_on_close)) {
    return fail(E::UnsupportedWindowClosePolicy);
  }
  if (o.label.empty()) return fail(E::InvalidWindowOptions);
  if (o.label.size() > kWindowLabelBytes || o.title.size() > kWindowTitleBytes) return fail(E::NoSpaceLeft);
  if (source) VORLIN_TRY(OwnedWindowSource::checkFits(*source));

  // A closed window gives up its label and its id to a new one.
  if (auto i = findWindowIndexByLabel(rt, o.label); i && !rt.windows[*i].open) removeWindowAt(rt, *i);
  uint64_t id = o.id;
  if (id != 0) {
    // Needed besides the removal by label, because the id may belong to a different closed window.
    if (auto i = findWindowIndexById(rt, id); i && !rt.windows[*i].open) removeWindowAt(rt, *i);
  } else {
    // Searches upwards from the next id: if that is 3 and windows 3 and 4 exist, the new window
    // gets 5. The search stops at the largest value, and if that is taken too, the check below
    // reports a duplicate.
    id = rt.nextWindowId;
    while (idInUse(rt, id) && id != std::numeric_limits<uint64_t>::max()) ++id;
  }
  if (idInUse(rt, id)) return fail(E::DuplicateWindowId);
  if (findWindowIndexByLabel(rt, o.label)) return fail(E::DuplicateWindowLabel);

  bool focusBefore[kMaxWindows]{};
  // Counted after the closed windows are gone and before the new slot is added, so the remembered
  // flags match the indices a rollback will see.
  const size_t countBefore = rt.windows.size();
  for (size_t i = 0; i < countBefore; ++i) focusBefore[i] = rt.windows[i].focused;

  const WindowSource* chosen = source ? &*source : nullptr;
  const size_t index = VORLIN_TRY(reserveWindow(rt, id, o.label, o.title, chosen, followsAppSource, mode));
  rt.windows[index].activateOnShow = o.activateOnShow;

  // The platform has not made a window yet, so the rollback is told `false` and does not ask it to
  // close one.
  if (rt.windows[index].hasSource && !rt.options.webLayerBuilt) {
    rollBackCreation(rt, id, false, focusBefore, countBefore);
    return fail(E::WebViewLayerNotBuilt);
  }

  const auto& s = rt.options.platform.services;
  if (s.createWindow == nullptr) {
    rollBackCreation(rt, id, false, focusBefore, countBefore);
    return fail(E::UnsupportedService);
  }
  platform::types::PlatformWindowOptions po;
  po.windowId = id;
  po.label = o.label;
  po.title = o.title;
  po.frame = o.frame;
  po.minWidth = o.minWidth;
  po.minHeight = o.minHeight;
  po.resizable = o.resizable;
  po.restoreFrame = o.restoreFrame;
  // Keeps the two lowest bits, so the value passed on lies between 0 and 3; 5 would become 1.
  po.titlebarStyle = static_cast<uint8_t>(o.titlebarStyle & 3u);
  po.deferShowUntilFirstPresent = o.deferShow;
  po.transparent = o.transparent;
  po.alwaysOnTop = o.alwaysOnTop;
  po.clickThrough = o.clickThrough;
  po.activateOnShow = o.activateOnShow;
  po.hideOnClose = o.hideOnClose;
  auto answer = s.createWindow(s.context, po);
  if (!answer) {
    rollBackCreation(rt, id, false, focusBefore, countBefore);
    return fail(answer.error());
  }

  {
    RuntimeWindow& w = rt.windows[index];
    // The platform's answer replaces the requested frame, since the window may have been placed or
    // sized differently.
    w.frame = answer->frame;
    w.scale = answer->scale;
    w.open = answer->open;
    // The main web view fills the window in the window's own coordinates: a window at (100, 50) of
    // 800 by 600 gives (0, 0, 800, 600). A frame that was set explicitly is kept.
    if (!w.mainWebViewFrameSet) w.mainWebViewFrame = {0, 0, w.frame.width, w.frame.height};
  }

  Status focused = {};
  // When the platform focused the new window, the others lose their focus in the same pass. The
  // pass goes on after a failure and keeps the first error, so the flags of the whole table are
  // updated before any rollback.
  if (answer->focused) {
    for (size_t i = 0; i < rt.windows.size(); ++i) {
      auto r = setWindowFocused(rt, i, i == index);
      if (!r && focused) focused = r;
    }
  } else {
    // Clears the focus that reserveWindow gives to the first window of the table.
    focused = setWindowFocused(rt, index, false);
  }
  if (!focused) {
    rollBackCreation(rt, id, true, focusBefore, countBefore);
    return fail(focused.error());
  }

  if (rt.windows[index].hasSource) {
    // Loads from the slot's own copy, not from the texts the caller passed in.
    const WindowSource loaded = rt.windows[index].source.view();
    // Starts as a failure, so a platform with no usable loader is reported as unsupported. The
    // loader without a window id can serve only window 1.
    Status r = fail(E::UnsupportedService);
    if (s.loadWindowWebView != nullptr) {
      r = s.loadWindowWebView(s.context, id, loaded);
    } else if (s.loadWebView != nullptr && id == 1) {
      r = s.loadWebView(s.context, loaded);
    }
    if (!r) {
      rollBackCreation(rt, id, true, focusBefore, countBefore);
      return fail(r.error());
    }
  }

  // Reached only when every step succeeded; a rolled back creation asks for no frame here.
  rt.frameNeeded = true;
  return windowInfo(rt.windows[index]);
}

std::optional<size_t> findWindowIndexByLabel(const Runtime& rt, std::string_view label) noexcept {
  // Closed windows are found as well, so a caller that cares has to look at `open` itself.
  for (size_t i = 0; i < rt.windows.size(); ++i) {
    if (rt.windows[i].label == label) return i;
  }
  return std::nullopt;
}

std::optional<size_t> findWindowIndexById(const Runtime& rt, uint64_t id) noexcept {
  for (size_t i = 0; i < rt.windows.size(); ++i) {
    if (rt.windows[i].id == id) return i;
  }
  return std::nullopt;
}

void removeWindowAt(Runtime& rt, size_t index) noexcept {
  if (index >= rt.windows.size()) return;
  // The layout is dropped first because the window's id is read from the slot that the next step
  // removes.
  window_views::dropShellLayout(rt, rt.windows[index].id);
  rt.windows.removeAt(index);
}

Status setWindowFocused(Runtime& rt, size_t index, bool focused) noexcept {
  if (index >= rt.windows.size()) return fail(E::WindowNotFound);
  RuntimeWindow& w = rt.windows[index];
  // Compared before the flag is overwritten. Only this window changes; taking the focus from the
  // others is the caller's part.
  const bool changed = w.focused != focused;
  w.focused = focused;
  Status result = {};
  for (size_t v = 0; v < rt.views.size(); ++v) {
    if (rt.views[v].windowId != w.id) continue;
    // Runs even when the window's flag stays the same, because setViewWindowActive returns early
    // for views already in step. A focused window in an inactive app still gives its views
    // `false`.
    auto r = setViewWindowActive(rt, v, focused && rt.appActive);
    // The first error is kept and the loop goes on, so one failing view does not leave the later
    // ones with an old flag.
    if (!r && result) result = r;
  }
  // A window gaining or losing the focus also ends the tooltips of its views.
  if (changed) {
    auto r = canvas_widget_events::resetCanvasTooltipsOfWindow(rt, w.id);
    if (!r && result) result = r;
  }
  return result;
}

Status setAppActive(Runtime& rt, bool active) noexcept {
  // The windows keep their own focus flags while the app is inactive, so activating it again
  // brings back the views of the focused window.
  rt.appActive = active;
  Status result = {};
  for (size_t v = 0; v < rt.views.size(); ++v) {
    const auto w = findWindowIndexById(rt, rt.views[v].windowId);
    // A view whose window is not in the table counts as inactive.
    auto r = setViewWindowActive(rt, v, w.has_value() && rt.windows[*w].focused && active);
    if (!r && result) result = r;
  }
  return result;
}

}  // namespace vorlin::runtime::window_storage
