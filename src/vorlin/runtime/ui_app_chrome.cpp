/*
 * Joins an application's own drawing commands with a widget tree into one display list for a
 * canvas view, and answers questions about the context menu fallback target. chromeSplit first
 * decides how many commands go under the tree and how many over it. installChromeList then
 * assembles the list in per-thread scratch, compares it with the view's stored list, replaces
 * that, installs the widget layout and emits the list again with the same split. The fallback
 * functions share one target in the app state, valid only while it is set and its widget id is not
 * 0.
 */
#include "vorlin/runtime/ui_app_chrome.hpp"

#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_widget_state.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/ui_app_animations.hpp"
#include "vorlin/runtime/view.hpp"
#include "vorlin/runtime/view_canvas.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::runtime::ui_app {

namespace {

// The app's chrome commands, the assembled list with the painter's writer
// its tree commands point into, and the diff's entries: about 1.2 MiB, so
// per thread rather than on the stack.
struct ChromeInstallScratch {
  commands::CanvasCommand chrome[kMaxChromeCommands];
  commands::CanvasCommand assembled[commands::kMaxDisplayListCommands];
  WidgetCommandWriter writer{std::span<commands::CanvasCommand>{}};
  commands::DisplayListChange changes[commands::kMaxDisplayListChanges];
};

Status appendChromeCommands(std::span<commands::CanvasCommand> storage, uint64_t& count,
                            std::span<const commands::CanvasCommand> chrome) noexcept {
  for (const commands::CanvasCommand& c : chrome) VORLIN_TRY(commands::appendCommand(storage, count, c));
  return {};
}

}  // namespace

// Divides the produced commands into a leading part under the tree and a trailing part over it.
// With 10 produced and 3 declared after, 7 remain: an exact before count must be 7, while one that
// is a maximum may be 7 or more.
Result<canvas_widget_display::CanvasChromeSplit> chromeSplit(uint64_t produced, ChromeCounts counts) noexcept {
  // Compared without adding the declared counts, which may be any u64.
  if (produced < counts.after) return fail(ErrorName::InvalidChromeCommandCount);
  // Cannot wrap below zero, because the check above has already refused fewer commands than the
  // after count.
  const uint64_t under = produced - counts.after;
  const bool fits = counts.beforeIsMax ? under <= counts.before : under == counts.before;
  if (!fits) return fail(ErrorName::InvalidChromeCommandCount);
  return canvas_widget_display::CanvasChromeSplit{under, counts.after};
}

// The span belongs to the calling thread and is reused on each call. It is a separate array from
// the assembled list, so commands built here can be passed to installChromeList on the same thread
// without being overwritten during assembly.
std::span<commands::CanvasCommand> chromeCommandScratch() noexcept {
  return std::span(LazyTls<ChromeInstallScratch>::get()->chrome);
}

Status installChromeList(Runtime& rt, uint64_t windowId, std::string_view label,
                         std::span<const commands::CanvasCommand> chrome, ChromeCounts counts,
                         std::span<const WidgetLayoutNode> nodes, const tokens::DesignTokens& tokens,
                         bool& mainTreeInstalled) noexcept {
  // Counts that do not fit are refused here, before the view is touched.
  const canvas_widget_display::CanvasChromeSplit split = VORLIN_TRY(chromeSplit(chrome.size(), counts));

  // Chrome under, the tree as laid out (no hover, press or focus yet: the
  // emit below paints those), chrome over.
  ChromeInstallScratch* s = LazyTls<ChromeInstallScratch>::get();
  const std::span<commands::CanvasCommand> storage(s->assembled);
  uint64_t count = 0;
  VORLIN_TRY(appendChromeCommands(storage, count, chrome.first(split.under)));
  WidgetCommandWriter& writer = s->writer;
  // The writer is aimed right behind the commands already placed, with only the remaining room as
  // its capacity. The tree's commands thus land in the final list directly, and the shared count
  // moves past them before the upper part is appended.
  writer.buffer = s->assembled + count;
  writer.capacity = storage.size() - count;
  writer.clear();
  VORLIN_TRY(widget_render::emitWidgetLayoutWithState(writer, nodes, tokens, WidgetRenderState{}));
  count += writer.count;
  VORLIN_TRY(appendChromeCommands(storage, count, chrome.last(split.over)));

  const size_t index = VORLIN_TRY(resolveMainCanvasView(rt, windowId, label));
  view::RuntimeView& v = rt.views[index];
  const commands::DisplayList next{s->assembled, count};
  // The diff has to come before the copy below, which replaces the old list it compares against.
  const auto diff = VORLIN_TRY(
      commands::DisplayList::diff(v.displayList.commands, v.displayList.commandCount, next, std::span(s->changes)));
  VORLIN_TRY(view_canvas::copyCanvasDisplayList(v, next.commands, next.count));
  // The list just stored is the view's whole state: a refresh still marked
  // for it would only paint it again.
  if (index < kRefreshMarkedViews) rt.refreshBatch.refreshPending &= ~(uint32_t{1} << index);
  canvas_widget_display::invalidateForCanvasChanges(rt, v, diff.entries());
  if (diff.count != 0 && v.kind == platform::types::ViewKind::gpu_surface) {
    VORLIN_TRY(requestCanvasViewFrame(rt, v));
  }

  // Remembered so that a failed install can be told apart: if this value changed, a layout was
  // adopted despite the error and mainTreeInstalled is cleared; if not, the flag keeps its value.
  const void* adopted = canvasWidgetLayoutAdoptions(rt, windowId, label);
  if (auto installed = canvas_widget_state::setCanvasWidgetLayout(rt, windowId, label, nodes); !installed) {
    if (canvasWidgetLayoutAdoptions(rt, windowId, label) != adopted) mainTreeInstalled = false;
    return installed;
  }
  // Cleared before the emit, so the flag is false even when the emit fails.
  mainTreeInstalled = false;
  return canvas_widget_display::emitCanvasWidgetDisplayListWithChrome(rt, windowId, label, tokens, split);
}

std::optional<uint64_t> contextMenuFallbackTargetForLabel(const UiAppState& state, std::string_view label) noexcept {
  const ContextMenuFallbackTarget& t = state.fallbackTarget;
  if (!t.set || t.widgetId == 0 || t.label.view() != label) return std::nullopt;
  return t.widgetId;
}

std::optional<uint64_t> contextMenuFallbackAnchorForLabel(const UiAppState& state, std::string_view label) noexcept {
  if (!contextMenuFallbackTargetForLabel(state, label)) return std::nullopt;
  return state.fallbackTarget.anchor;
}

void forgetUnshownContextMenuFallback(UiAppState& state, std::string_view label, const ui::Tree& tree) noexcept {
  // Drops the whole target, anchor included, once the tree for its label no longer shows the
  // fallback menu. A target that belongs to another label is left alone.
  if (contextMenuFallbackTargetForLabel(state, label) && !tree.fallbackMenuShown) state.fallbackTarget = {};
}

std::optional<size_t> contextMenuFallbackItemIndex(const UiAppState& state, const ui::Tree& tree,
                                                   uint64_t widgetId) noexcept {
  const ContextMenuFallbackTarget& t = state.fallbackTarget;
  // Id 0 stands for no widget, so it is turned away before the search. Otherwise the answer is the
  // widget's position in the tree's fallback item list, the first one if an id appears twice.
  if (!t.set || t.widgetId == 0 || !tree.fallbackMenuShown || widgetId == 0) return std::nullopt;
  for (size_t i = 0; i < tree.fallbackItemIds.size(); ++i) {
    if (tree.fallbackItemIds[i] == widgetId) return i;
  }
  return std::nullopt;
}

}  // namespace vorlin::runtime::ui_app
