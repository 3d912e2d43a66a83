#pragma once
// Two small mechanisms around the main rebuild.
//
// The chrome display list: an app that sets `chromeDisplayList` draws canvas
// commands of its own under and over the painted widget tree of its main
// view (a window background, a frame, decorations on top). Its `chromeFn`
// writes them, under-commands first, and says how many of each it writes;
// the rebuild then installs chrome, tree and chrome as one display list, and
// later refreshes of the widgets keep the chrome around them.
//
// The context-menu fallback: where no native context menu is shown, the
// widget it was asked for becomes the fallback target, the next builds of
// the view that owns it draw the menu into the tree, and activating one of
// the menu's items runs that item's message and closes the menu.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/app/builder.hpp"
#include "vorlin/app/support.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

inline constexpr uint64_t kMaxChromeCommands = commands::kMaxDisplayListCommands;

// The list `chromeFn` appends to: room for 2048 commands. The commands'
// side data (paths, texts, gradient stops) stays the app's and must outlive
// the call; the install copies it into the view.
struct ChromeCommandList {
  std::span<commands::CanvasCommand> storage{};
  uint64_t count = 0;

  // DisplayListFull, with nothing written, once the list is full.
  [[nodiscard]] Status append(const commands::CanvasCommand& command) noexcept {
    return commands::appendCommand(storage, count, command);
  }
  [[nodiscard]] std::span<const commands::CanvasCommand> written() const noexcept { return storage.first(count); }
};

struct SurfaceSize {
  float width = 0, height = 0;
};

// Chrome the app draws under and over its main tree. `beforeCount` is the
// number of under-commands, or their upper bound with `beforeCountIsMax`;
// `afterCount` the number of over-commands, always exact.
template <class Model>
struct ChromeOptionsOf {
  uint64_t beforeCount = 0;
  uint64_t afterCount = 0;
  Status (*chromeFn)(const Model& model, ChromeCommandList& list, SurfaceSize surface,
                     const tokens::DesignTokens& tokens, std::span<const WidgetLayoutNode> layout) = nullptr;
  uint8_t beforeCountIsMax = 0;
};

struct ChromeCounts {
  uint64_t before = 0;
  uint64_t after = 0;
  bool beforeIsMax = false;
};

// How `produced` chrome commands split around the tree: exact counting
// wants before + after of them; with `beforeIsMax`, at least `after` and no
// more than `before` in front of those. InvalidChromeCommandCount otherwise.
[[nodiscard]] Result<canvas_widget_display::CanvasChromeSplit> chromeSplit(uint64_t produced,
                                                                           ChromeCounts counts) noexcept;

// The per-thread list `chromeFn` writes into (2048 commands).
[[nodiscard]] std::span<commands::CanvasCommand> chromeCommandScratch() noexcept;

// Installs the chrome commands and the laid-out `nodes` into the main
// canvas view `label` of the window: the count checked, the view resolved,
// the layout installed, then in one pass the display list painted (chrome
// under, the tree with the view's render state, chrome over;
// DisplayListFull past 2048 commands), diffed and stored with its changes
// damaged and, when it changed, a frame asked for; the chrome split is kept
// for refreshes. `mainTreeInstalled` is cleared as the rebuild's install
// does. A list that cannot be stored leaves the view showing its previous
// one.
[[nodiscard]] Status installChromeList(Runtime& runtime, uint64_t windowId, std::string_view label,
                                       std::span<const commands::CanvasCommand> chrome, ChromeCounts counts,
                                       std::span<const WidgetLayoutNode> nodes, const tokens::DesignTokens& tokens,
                                       bool& mainTreeInstalled) noexcept;

// The rebuild's install with chrome: `chromeFn` (model, list, the main
// surface's size, tokens, layout), then `installChromeList`. The hook's
// error is answered as it is.
template <class App, class Model>
[[nodiscard]] Status installChromeDisplayList(App& app, Runtime& rt, uint64_t windowId,
                                              const ChromeOptionsOf<Model>& chrome,
                                              std::span<const WidgetLayoutNode> nodes,
                                              const tokens::DesignTokens& tokens) noexcept {
  ChromeCommandList list{chromeCommandScratch()};
  if (chrome.chromeFn != nullptr) {
    VORLIN_TRY(chrome.chromeFn(app.model, list, {app.state.width, app.state.height}, tokens, nodes));
  }
  // A hook that moved its own count past the list still only wrote it.
  if (list.count > list.storage.size()) list.count = list.storage.size();
  return installChromeList(rt, windowId, app.options.canvasLabel, list.written(),
                           {chrome.beforeCount, chrome.afterCount, chrome.beforeCountIsMax != 0}, nodes, tokens,
                           app.state.mainTreeInstalled);
}

// --- The context-menu fallback.

// The stored target's widget when one is stored for the view `label` (byte
// for byte; an empty label matches an empty stored one), else none.
[[nodiscard]] std::optional<uint64_t> contextMenuFallbackTargetForLabel(const UiAppState& state,
                                                                        std::string_view label) noexcept;
// The anchor a build of the view `label` draws the fallback menu at, when
// the stored target belongs to that view.
[[nodiscard]] std::optional<uint64_t> contextMenuFallbackAnchorForLabel(const UiAppState& state,
                                                                        std::string_view label) noexcept;
// After a build of the view `label` is committed: a target of that view
// whose menu the new tree does not show is given up.
void forgetUnshownContextMenuFallback(UiAppState& state, std::string_view label, const ui::Tree& tree) noexcept;

// The position of `widgetId` among the items of the fallback menu `tree`
// shows, when a target is stored; none when the widget is no such item.
[[nodiscard]] std::optional<size_t> contextMenuFallbackItemIndex(const UiAppState& state, const ui::Tree& tree,
                                                                 uint64_t widgetId) noexcept;

// A press or a keyboard activation of `widgetId` in `tree`: true when it was
// an item of the fallback menu shown there. The target is given up first;
// the item's message (from the menu widget's context-menu binding, or its
// owner's) is dispatched, or, without one, the views are rebuilt so that the menu goes.
template <class App>
[[nodiscard]] Result<bool> dispatchContextMenuFallbackItem(App& app, Runtime& rt, const ui::Tree& tree,
                                                           uint64_t widgetId) noexcept {
  using Msg = typename App::OptMsg::value_type;
  UiAppState& s = app.state;
  const std::optional<size_t> index = contextMenuFallbackItemIndex(s, tree, widgetId);
  if (!index) return false;
  // A disabled item chooses nothing and leaves the menu open.
  if (const Widget* item = ui::findWidgetIn(tree, widgetId); item != nullptr && item->disabled != 0) return true;
  s.fallbackTarget = {};
  // Read before anything runs: the dispatch rebuilds over the tree's arena.
  std::optional<Msg> chosen;
  // A menu the view drew binds its items on itself; the one the
  // finalisation built for an element keeps them on its owner.
  const ui::HandlerEntry* entry = tree.find(tree.fallbackMenuId, ui::HandlerKind::context_menu, ui::kSubMenu);
  if (entry == nullptr) entry = tree.find(tree.fallbackTargetId, ui::HandlerKind::context_menu, ui::kSubMenu);
  if (entry != nullptr) {
    const auto items = ui::contextMenuItems<Msg>(*entry);
    if (*index < items.size()) chosen = items[*index];
  }
  if (chosen) {
    VORLIN_TRY(app.dispatch(rt, *chosen));
    return true;
  }
  if (s.firstFrameDone) {
    // A failed main build still lets every window drop the closed menu.
    const Status main = app.rebuild(rt, s.mainWindowId);
    const Status windows = app.rebuildWindowSlots(rt);
    if (!main) return fail(main.error());
    if (!windows) return fail(windows.error());
  }
  return true;
}

}  // namespace vorlin::runtime::ui_app
