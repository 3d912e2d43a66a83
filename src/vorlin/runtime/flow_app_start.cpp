// Application start: the main window, the scene road, the startup-window
// road, and reloading the application's source into the windows.
#include <span>

#include "vorlin/runtime/canvas_widget_tooltips.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/scene.hpp"
#include "vorlin/view/validation.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_views.hpp"

namespace vorlin::runtime::flow {

namespace {

using E = ErrorName;
using platform::types::PlatformWindowOptions;
using platform::types::WindowSource;
using platform::types::WindowSourceKind;
using window_storage::OwnedWindowSource;
using window_storage::WindowSourceMode;

// Stands in for a declared id of 0, and is the id for which loadWebView, which takes no window id,
// may serve.
constexpr uint64_t kMainWindowId = 1;

// The first entry of the window list stands in for the main window
// declaration when the list is not empty.
const PlatformWindowOptions& mainDeclaration(const Runtime& rt) noexcept {
  const auto& app = rt.options.app;
  return app.windows.empty() ? app.mainWindow : app.windows.front();
}

// The first non-empty candidate wins: with nothing declared, no display name and a main window
// titled "Notes", the answer is "Notes". All four empty gives an empty title.
std::string_view titleFallback(const Runtime& rt, std::string_view declared) noexcept {
  const auto& app = rt.options.app;
  for (std::string_view t : {declared, app.runDisplayName, app.mainWindow.title, app.appId}) {
    if (!t.empty()) return t;
  }
  return {};
}

// An html source with empty text and no asset options counts as no source; any other kind counts
// even with empty text. source_fn is not called here, so its failure shows up only in appSource.
bool appHasSource(const App& app) noexcept {
  return app.source_fn != nullptr || app.source.kind != WindowSourceKind::html || !app.source.text.empty() ||
         app.source.assetOptions;
}

Result<WindowSource> appSource(const App& app) noexcept {
  // source_fn wins over the static source and is asked on each call, so a reload can bring new
  // content.
  if (app.source_fn != nullptr) return app.source_fn(app.context);
  return app.source;
}

// Copies the app's source into the runtime's buffers as the default source.
Status takeDefaultSource(Runtime& rt, const WindowSource& source) noexcept {
  VORLIN_TRY(rt.defaultWindowSource.assign(source));
  rt.hasDefaultWindowSource = true;
  return {};
}

Status loadSource(Runtime& rt, uint64_t id, const WindowSource& source, bool loadWebViewServes) noexcept {
  const auto& s = rt.options.platform.services;
  // loadWebView names no window, so it serves only where the caller says it reaches the right one.
  // With that service alone, window 2 gets UnsupportedService instead of loading into another
  // window.
  if (s.loadWindowWebView != nullptr) return s.loadWindowWebView(s.context, id, source);
  if (s.loadWebView != nullptr && loadWebViewServes) return s.loadWebView(s.context, source);
  return fail(E::UnsupportedService);
}

// Loads a window's source and pushes the state of its main web view, for a
// window that has a source; one without has no web view to load or move.
Status loadWindowSource(Runtime& rt, uint64_t id, bool loadWebViewServes) noexcept {
  const auto& s = rt.options.platform.services;
  // A service call may lead to a change of the window list, so the index is looked up again by id
  // after it; an old index could point past the end or at another window. A window that is gone
  // ends the load with WindowNotFound.
  auto find = [&]() -> Result<size_t> {
    const auto i = window_storage::findWindowIndexById(rt, id);
    if (!i) return fail(E::WindowNotFound);
    return *i;
  };
  size_t i = VORLIN_TRY(find());
  if (!rt.windows[i].hasSource) return {};
  VORLIN_TRY(loadSource(rt, id, rt.windows[i].source.view(), loadWebViewServes));
  i = VORLIN_TRY(find());
  // Only state that differs from the defaults is pushed. With no frame set, layer 0 and zoom 1.0
  // the load is the sole service call, and a platform lacking the three setters still succeeds.
  if (rt.windows[i].mainWebViewFrameSet) {
    if (s.setWebViewFrame == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.setWebViewFrame(s.context, id, view::kMainWebViewLabel, rt.windows[i].mainWebViewFrame));
    i = VORLIN_TRY(find());
  }
  if (rt.windows[i].mainWebViewLayer != 0) {
    if (s.setWebViewLayer == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.setWebViewLayer(s.context, id, view::kMainWebViewLabel, rt.windows[i].mainWebViewLayer));
    i = VORLIN_TRY(find());
  }
  if (rt.windows[i].mainWebViewZoom != 1.0) {
    if (s.setWebViewZoom == nullptr) return fail(E::UnsupportedService);
    VORLIN_TRY(s.setWebViewZoom(s.context, id, view::kMainWebViewLabel, rt.windows[i].mainWebViewZoom));
  }
  return {};
}

bool sameFrame(const platform::types::Rect& a, const platform::types::Rect& b) noexcept {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Takes the first declared window as the main window.
Status loadMainShellWindow(Runtime& rt, const ShellWindow& first, bool hasSource) noexcept {
  const PlatformWindowOptions& decl = mainDeclaration(rt);
  const uint64_t id = decl.windowId == 0 ? kMainWindowId : decl.windowId;
  // A frame the host or the window-state file chose wins; the stock frame
  // means nobody chose one, and the scene's size is used.
  const platform::types::Rect frame =
      sameFrame(decl.frame, window_storage::kDefaultWindowFrame)
          ? platform::types::Rect{first.x.value_or(0), first.y.value_or(0), first.width, first.height}
          : decl.frame;
  const std::string_view title = titleFallback(rt, first.title.value_or(std::string_view{}));
  // handleAppStart has normally registered this window already; reserving covers one that has gone
  // from the list since then.
  if (!window_storage::findWindowIndexById(rt, id)) {
    VORLIN_TRY(window_storage::reserveWindow(rt, id, first.label, title, nullptr, false, WindowSourceMode::none));
  }
  const size_t index = *window_storage::findWindowIndexById(rt, id);
  for (size_t i = 0; i < rt.windows.size(); ++i) {
    if (i != index && rt.windows[i].label == first.label) return fail(E::DuplicateWindowLabel);
  }
  // Both checked before either changes, so a refusal leaves the window as it was.
  if (first.label.size() > window_storage::kWindowLabelBytes || title.size() > window_storage::kWindowTitleBytes) {
    return fail(E::NoSpaceLeft);
  }
  auto& w = rt.windows[index];
  (void)w.label.assign(first.label);
  (void)w.title.assign(title);
  w.frame = frame;

  const bool getsDefault = window_views::windowGetsDefaultSource(first.views, hasSource);
  // The else branch clears a source left from before, so a window whose views take no default, or
  // that has none to take, loads nothing below.
  if (getsDefault && rt.hasDefaultWindowSource) {
    VORLIN_TRY(w.source.assign(rt.defaultWindowSource.view()));
    w.hasSource = true;
    w.followsAppSource = true;
  } else {
    w.source.clear();
    w.hasSource = false;
    w.followsAppSource = false;
  }
  // The mode follows what the views ask for, not whether a source was there: an optional window
  // without one is still filled by reloadWindows, which skips mode none.
  w.sourceMode = getsDefault ? WindowSourceMode::optional : WindowSourceMode::none;
  w.activateOnShow = decl.activateOnShow;
  w.focused = decl.activateOnShow && !decl.deferShowUntilFirstPresent;
  w.mainWebViewFocused = w.focused;
  // A frame set explicitly stays. Otherwise the web view fills the window from its own origin: a
  // window of 800 by 600 at (50, 40) gives {0, 0, 800, 600}.
  if (!w.mainWebViewFrameSet) w.mainWebViewFrame = {0, 0, w.frame.width, w.frame.height};

  // Declared ids 0 and 1 both mean window 1 here, so loadWebView may serve as the fallback. The
  // entry is addressed by id from here on and w is no longer used.
  VORLIN_TRY(loadWindowSource(rt, id, decl.windowId == 0 || decl.windowId == 1));
  return window_views::createShellViews(rt, id, first.views, window_views::shellContentRect(rt, id));
}

// Creates one declared window of the startup road beyond the first on the
// platform. A failure takes back what this window got, so no half-made
// window stays behind.
Status createStartupWindow(Runtime& rt, size_t index, const PlatformWindowOptions& d, uint64_t id,
                           std::string_view label, std::string_view title, bool reservedHere) noexcept {
  const auto& s = rt.options.platform.services;
  bool created = false;
  // Every failure leaves through here. The platform window is closed only once it was created, and
  // the entry goes only if the startup loop reserved it, so a window registered earlier keeps its
  // entry. The result of the close is dropped so that the first error is the one returned.
  const auto undo = [&](ErrorName error) -> Status {
    if (created && s.closeWindow != nullptr) (void)s.closeWindow(s.context, id);
    if (reservedHere) {
      if (const auto i = window_storage::findWindowIndexById(rt, id)) {
        window_storage::removeWindowAt(rt, *i);
      }
    }
    return fail(error);
  };
  if (d.hideOnClose && !rt.options.platform.claims(PlatformFeature::window_hide_on_close)) {
    return undo(E::UnsupportedWindowClosePolicy);
  }
  if (s.createWindow == nullptr) return undo(E::UnsupportedService);
  // The platform gets the resolved values, not the declared ones: a second window declared with id
  // 0 and no label is created with id 2 and label "window".
  PlatformWindowOptions po = d;
  po.windowId = id;
  po.label = label;
  po.title = title;
  auto answer = s.createWindow(s.context, po);
  if (!answer) return undo(answer.error());
  created = true;
  auto& w = rt.windows[index];
  w.frame = answer->frame;
  w.scale = answer->scale;
  w.open = answer->open;
  if (!w.mainWebViewFrameSet) w.mainWebViewFrame = {0, 0, w.frame.width, w.frame.height};
  Status focused = {};
  if (answer->focused) {
    // Focus belongs to one window, so all the others are cleared. The loop goes on after a failure
    // to update each entry and keeps the first error.
    for (size_t i = 0; i < rt.windows.size(); ++i) {
      auto r = window_storage::setWindowFocused(rt, i, i == index);
      if (!r && focused) focused = r;
    }
  } else {
    focused = window_storage::setWindowFocused(rt, index, false);
  }
  if (!focused) return undo(focused.error());
  if (auto r = loadWindowSource(rt, id, id == kMainWindowId); !r) return undo(r.error());
  return {};
}

}  // namespace

Status registerMainWindow(Runtime& rt, const App&) noexcept {
  const PlatformWindowOptions& decl = mainDeclaration(rt);
  const uint64_t id = decl.windowId == 0 ? kMainWindowId : decl.windowId;
  if (window_storage::findWindowIndexById(rt, id)) return {};
  const std::string_view label = decl.label.empty() ? std::string_view("main") : decl.label;
  const size_t index = VORLIN_TRY(window_storage::reserveWindow(rt, id, label, titleFallback(rt, decl.title), nullptr,
                                                                true, WindowSourceMode::optional));
  auto& w = rt.windows[index];
  w.frame = decl.frame;
  w.mainWebViewFrame = {0, 0, decl.frame.width, decl.frame.height};
  w.activateOnShow = decl.activateOnShow;
  w.focused = decl.activateOnShow && !decl.deferShowUntilFirstPresent;
  w.mainWebViewFocused = w.focused;
  return {};
}

Status loadScene(Runtime& rt, const App& app) noexcept {
  AppScene scene;
  VORLIN_TRY(app.scene_fn(&scene, app.context));
  VORLIN_TRY(validation::validateAppScene(scene));
  // An empty scene is a success: the main window stays as registered and no source is loaded.
  if (scene.windows.empty()) {
    const TraceField fields[] = {{"app", TraceValue::ofString(app.name)}};
    log(rt, "scene.load", "loaded empty app scene", fields);
    return {};
  }

  const bool hasSource = appHasSource(app);
  bool declaresMainWebView = false;
  for (const ShellWindow& w : scene.windows) {
    for (const ShellView& v : w.views) {
      declaresMainWebView = declaresMainWebView || (v.kind == ViewKind::webview && v.label == view::kMainWebViewLabel);
    }
  }
  // With neither a source nor a main web view, this step does not ask for the web layer, and a
  // default set earlier is switched off.
  if (!declaresMainWebView && !hasSource) {
    rt.hasDefaultWindowSource = false;
  } else {
    const WindowSource source = VORLIN_TRY(appSource(app));
    VORLIN_TRY(OwnedWindowSource::checkFits(source));
    if (!rt.options.webLayerBuilt) return fail(E::WebViewLayerNotBuilt);
    VORLIN_TRY(takeDefaultSource(rt, source));
  }

  VORLIN_TRY(loadMainShellWindow(rt, scene.windows.front(), hasSource));
  for (size_t k = 1; k < scene.windows.size(); ++k) {
    const ShellWindow& w = scene.windows[k];
    const bool getsDefault = window_views::windowGetsDefaultSource(w.views, hasSource);
    std::optional<WindowSource> source;
    // Stays empty when the views take no default or none was set; the mode passed below still
    // tells the two cases apart.
    if (getsDefault && rt.hasDefaultWindowSource) source = rt.defaultWindowSource.view();
    VORLIN_TRY(window_views::createShellWindowWithSourcePolicy(
        rt, w, source, source.has_value(), getsDefault ? WindowSourceMode::optional : WindowSourceMode::none));
  }

  const TraceField fields[] = {{"app", TraceValue::ofString(app.name)},
                               {"windows", TraceValue::ofU64(scene.windows.size())}};
  log(rt, "scene.load", "loaded app scene", fields);
  return {};
}

Status loadStartupWindows(Runtime& rt, const App& app) noexcept {
  if (!rt.options.webLayerBuilt) return fail(E::WebViewLayerNotBuilt);
  const WindowSource appSrc = VORLIN_TRY(appSource(app));
  VORLIN_TRY(takeDefaultSource(rt, appSrc));
  const WindowSource source = rt.defaultWindowSource.view();

  const auto& desc = rt.options.app;
  // An empty list becomes a span of one over mainWindow, so there is at least one window to start.
  const std::span<const PlatformWindowOptions> declared =
      desc.windows.empty() ? std::span<const PlatformWindowOptions>(&desc.mainWindow, 1) : desc.windows;
  for (size_t k = 0; k < declared.size(); ++k) {
    const PlatformWindowOptions& d = declared[k];
    uint64_t id = d.windowId;
    // Id 0 takes the position plus one, and so does a later window claiming id 1, which is kept
    // for the first: position 2 with id 1 becomes 3, while the first with id 7 keeps 7. For the
    // first entry this agrees with registerMainWindow, so the lookup below finds the registered
    // window.
    if (id == 0 || (id == kMainWindowId && k > 0)) id = k + 1;
    const std::string_view label = !d.label.empty() ? d.label : k == 0 ? std::string_view("main") : "window";
    const std::string_view title = titleFallback(rt, d.title);

    size_t index = 0;
    bool reservedHere = false;
    // Usual for the first window, which registerMainWindow added. It keeps its label, title and
    // frame, gets the source and moves from mode optional to required.
    if (const auto found = window_storage::findWindowIndexById(rt, id)) {
      index = *found;
      VORLIN_TRY(rt.windows[index].source.assign(source));
      rt.windows[index].hasSource = true;
      rt.windows[index].followsAppSource = true;
      rt.windows[index].sourceMode = WindowSourceMode::required;
    } else {
      index =
          VORLIN_TRY(window_storage::reserveWindow(rt, id, label, title, &source, true, WindowSourceMode::required));
      reservedHere = true;
      rt.windows[index].frame = d.frame;
      rt.windows[index].mainWebViewFrame = {0, 0, d.frame.width, d.frame.height};
    }
    auto& w = rt.windows[index];
    w.activateOnShow = d.activateOnShow;
    // Only the first window starts focused here; a later one gets focus in createStartupWindow if
    // the platform says so.
    w.focused = d.activateOnShow && k == 0 && !d.deferShowUntilFirstPresent;
    w.mainWebViewFocused = w.focused;
    if (k > 0) {
      VORLIN_TRY(createStartupWindow(rt, index, d, id, label, title, reservedHere));
    } else {
      VORLIN_TRY(loadWindowSource(rt, id, id == kMainWindowId));
    }
  }
  // The windows' focus was set above without the focus change's own steps:
  // no tooltip survives it.
  VORLIN_TRY(canvas_widget_events::resetCanvasTooltipsOfWindow(rt, std::nullopt));

  const TraceField fields[] = {{"kind", TraceValue::ofString(platform::types::windowSourceKindName(source.kind))},
                               {"bytes", TraceValue::ofU64(source.text.size())}};
  log(rt, "webview.load", "loaded webview source", fields);
  return {};
}

Status reloadWindows(Runtime& rt, const App& app) noexcept {
  if (!rt.options.webLayerBuilt) return fail(E::WebViewLayerNotBuilt);
  const WindowSource appSrc = VORLIN_TRY(appSource(app));
  VORLIN_TRY(takeDefaultSource(rt, appSrc));
  const WindowSource source = rt.defaultWindowSource.view();
  if (rt.windows.size() == 0) return loadSource(rt, kMainWindowId, source, true);
  for (size_t i = 0; i < rt.windows.size(); ++i) {
    auto& w = rt.windows[i];
    if (w.sourceMode == WindowSourceMode::none) continue;
    // A window with its own source keeps it and just loads it again; one that follows the
    // application, or has none, takes the new source first.
    if (!w.hasSource || w.followsAppSource) {
      VORLIN_TRY(w.source.assign(source));
      w.hasSource = true;
    }
    VORLIN_TRY(loadSource(rt, w.id, w.source.view(), w.id == kMainWindowId));
  }
  return {};
}

}  // namespace vorlin::runtime::flow
