#include "vorlin/app/chrome.hpp"

#include "vorlin/app/animations.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::runtime::ui_app {

namespace {

// The list the app's chrome hook writes into: 2048 commands, about 200 KiB,
// so per thread rather than on the stack.
struct ChromeScratch {
  commands::CanvasCommand chrome[kMaxChromeCommands];
};

}  // namespace

Result<canvas_widget_display::CanvasChromeSplit> chromeSplit(uint64_t produced, ChromeCounts counts) noexcept {
  // Compared without adding the declared counts, which may be any u64.
  if (produced < counts.after) return fail(ErrorName::InvalidChromeCommandCount);
  const uint64_t under = produced - counts.after;
  const bool fits = counts.beforeIsMax ? under <= counts.before : under == counts.before;
  if (!fits) return fail(ErrorName::InvalidChromeCommandCount);
  return canvas_widget_display::CanvasChromeSplit{under, counts.after};
}

std::span<commands::CanvasCommand> chromeCommandScratch() noexcept {
  return std::span(LazyTls<ChromeScratch>::get()->chrome);
}

Status installChromeList(Runtime& rt, uint64_t windowId, std::string_view label,
                         std::span<const commands::CanvasCommand> chrome, ChromeCounts counts,
                         std::span<const WidgetLayoutNode> nodes, const tokens::DesignTokens& tokens,
                         bool& mainTreeInstalled) noexcept {
  const canvas_widget_display::CanvasChromeSplit split = VORLIN_TRY(chromeSplit(chrome.size(), counts));
  if (chrome.size() > commands::kMaxDisplayListCommands) return fail(ErrorName::DisplayListFull);
  const size_t index = VORLIN_TRY(resolveMainCanvasView(rt, windowId, label));
  const auto under = chrome.first(split.under);
  const auto over = chrome.last(split.over);
  // Painted before the layout goes in, so that a list that does not fit
  // leaves the view's layout and list as they were. The emit below stores
  // this very painting when the install kept the tree and the render state
  // (hover, press, focus) as painted, and paints again only when it did not.
  VORLIN_TRY(canvas_widget_display::paintCanvasWidgetListAhead(rt, index, tokens, nodes, under, over));
  const void* adopted = canvasWidgetLayoutAdoptions(rt, windowId, label);
  if (auto installed = canvas_widget_state::setCanvasWidgetLayout(rt, windowId, label, nodes); !installed) {
    if (canvasWidgetLayoutAdoptions(rt, windowId, label) != adopted) mainTreeInstalled = false;
    return fail(installed.error());
  }
  mainTreeInstalled = false;
  return canvas_widget_display::emitCanvasWidgetDisplayListAroundChrome(rt, index, tokens, under, over);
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
  if (contextMenuFallbackTargetForLabel(state, label) && !tree.fallbackMenuShown) state.fallbackTarget = {};
}

std::optional<size_t> contextMenuFallbackItemIndex(const UiAppState& state, const ui::Tree& tree,
                                                   uint64_t widgetId) noexcept {
  const ContextMenuFallbackTarget& t = state.fallbackTarget;
  if (!t.set || t.widgetId == 0 || !tree.fallbackMenuShown || widgetId == 0) return std::nullopt;
  for (size_t i = 0; i < tree.fallbackItemIds.size(); ++i) {
    if (tree.fallbackItemIds[i] == widgetId) return i;
  }
  return std::nullopt;
}

}  // namespace vorlin::runtime::ui_app
