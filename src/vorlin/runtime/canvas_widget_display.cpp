#include "vorlin/runtime/canvas_widget_display.hpp"

#include <cmath>
#include <optional>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/view.hpp"
#include "vorlin/runtime/view_canvas.hpp"
#include "vorlin/runtime/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"

namespace vorlin::runtime::canvas_widget_display {

void beginCanvasWidgetDisplayListRefreshBatch(Runtime& rt) noexcept { ++rt.refreshBatch.depth; }

Status endCanvasWidgetDisplayListRefreshBatch(Runtime& rt) noexcept {
  if (rt.refreshBatch.depth == 0) return {};  // an end without a begin closes nothing
  if (--rt.refreshBatch.depth != 0) return {};
  // Taken before the visits: a refresh may mark views again, and those
  // marks belong to the next batch.
  const uint32_t refresh = rt.refreshBatch.refreshPending;
  const uint32_t publish = rt.refreshBatch.publicationPending;
  rt.refreshBatch.refreshPending = 0;
  rt.refreshBatch.publicationPending = 0;
  Status first{};
  for (size_t i = 0; i < kRefreshMarkedViews && i < rt.views.size(); ++i) {
    const uint32_t bit = uint32_t{1} << i;
    // Only canvas views paint widgets; a mark on another view is only
    // its publication's.
    if ((refresh & bit) != 0 && rt.views[i].kind == platform::types::ViewKind::gpu_surface) {
      if (auto r = refreshCanvasWidgetDisplayList(rt, i); !r && first) first = r;
    }
    if ((publish & bit) != 0) {
      if (auto r = publishCanvasWidgetAccessibilityMaybeDeferred(rt, i, false); !r && first) first = r;
    }
  }
  return first;
}

bool refreshBatchOpen(const Runtime& rt) noexcept { return rt.refreshBatch.depth != 0; }

void markCanvasWidgetRefreshPending(Runtime& rt, size_t viewIndex) noexcept {
  if (viewIndex >= kRefreshMarkedViews) return;
  const uint32_t bit = uint32_t{1} << viewIndex;
  rt.refreshBatch.refreshPending |= bit;
  rt.refreshBatch.publicationPending |= bit;
}

// Publication itself (the semantics hash and the platform's
// updateWidgetAccessibility) arrives with the canvas widget runtime; what
// is kept here is the deferral, so that a batch still gathers publications
// and the surface frame still flushes them.
Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& rt, size_t viewIndex, bool defer) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  auto& widgets = rt.views[viewIndex].widgets;
  if (defer && refreshBatchOpen(rt)) {
    widgets.a11yPublishDeferred = true;
    return {};
  }
  widgets.a11yPublishDeferred = false;
  return {};
}

Status publishDeferredCanvasWidgetAccessibility(Runtime& rt) noexcept {
  for (size_t i = 0; i < rt.views.size(); ++i) {
    if (!rt.views[i].widgets.a11yPublishDeferred) continue;
    VORLIN_TRY(publishCanvasWidgetAccessibilityMaybeDeferred(rt, i, false));
  }
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_display

namespace vorlin::runtime::canvas_widget_display {

namespace {

// The list being built (chrome under, widgets, chrome over), the side
// arrays the carried chrome commands point into, the painter's writer whose
// stores the widget commands point into, and the diff's entries: about
// 1.2 MiB, so per thread rather than on the stack.
struct EmitScratch {
  commands::CanvasCommand commands[commands::kMaxDisplayListCommands];
  view_canvas::CanvasDisplayListScratch side;
  WidgetCommandWriter writer{std::span<commands::CanvasCommand>{}};
  commands::DisplayListChange changes[commands::kMaxDisplayListChanges];
};

// The union of what the changes repaint, or none when one of them cannot
// be bounded (a full change over lists with text, say).
std::optional<commands::Rect> changedBounds(std::span<const commands::DisplayListChange> changes) noexcept {
  commands::OptionalRect all{{0, 0, 0, 0}, false};
  for (const auto& c : changes) {
    if (!c.bounds.present) return std::nullopt;
    all = commands::unionOptionalBounds(all, c.bounds);
  }
  if (!all.present) return std::nullopt;
  const commands::Rect r = all.rect;
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height)) {
    return std::nullopt;
  }
  return r;
}

// Damage of a new list against the one it replaced, in window coordinates.
void damageChanges(Runtime& rt, const view::RuntimeView& v,
                   std::span<const commands::DisplayListChange> changes) noexcept {
  rt.frameNeeded = true;
  const auto bounds = changedBounds(changes);
  if (!bounds) {
    rt.redrawLevel = 3;
    if (!rt.damage.full()) (void)rt.damage.push({v.frame.x, v.frame.y, v.frame.width, v.frame.height});
    return;
  }
  if (!(bounds->width > 0) || !(bounds->height > 0)) return;
  if (!rt.damage.full()) {
    (void)rt.damage.push({v.frame.x + bounds->x, v.frame.y + bounds->y, bounds->width, bounds->height});
  }
}

// The chrome commands a list keeps around the widgets. Commands taken from
// the view's own list have their side data copied into the scratch, since
// storing the new list overwrites the arrays they point into; an app's
// commands point into the app's memory, which outlives the store.
struct ChromeAround {
  std::span<const commands::CanvasCommand> under;
  std::span<const commands::CanvasCommand> over;
  bool fromStoredList = false;
};

Status appendChrome(EmitScratch& s, std::span<commands::CanvasCommand> storage, uint64_t& count,
                    std::span<const commands::CanvasCommand> chrome, bool copySide) noexcept {
  for (const commands::CanvasCommand& c : chrome) {
    if (copySide) {
      VORLIN_TRY(s.side.appendCopiedCommand(storage, count, c));
    } else {
      VORLIN_TRY(commands::appendCommand(storage, count, c));
    }
  }
  return {};
}

// Paints the view's widgets between the chrome commands into the scratch
// list: its command count, or the first error (the view unchanged).
Result<uint64_t> buildList(EmitScratch& s, const view::RuntimeView& v, const tokens::DesignTokens& tokens,
                           const ChromeAround& chrome) noexcept {
  const std::span<commands::CanvasCommand> storage(s.commands);
  s.side.clear();
  uint64_t count = 0;
  VORLIN_TRY(appendChrome(s, storage, count, chrome.under, chrome.fromStoredList));
  WidgetCommandWriter& writer = s.writer;
  writer.buffer = s.commands + count;
  writer.capacity = storage.size() - count;
  writer.clear();
  VORLIN_TRY(widget_render::emitWidgetLayoutWithState(writer, v.widgets.layoutNodes.span(), tokens,
                                                      view_widget_tree::canvasWidgetRenderState(v)));
  count += writer.count;
  VORLIN_TRY(appendChrome(s, storage, count, chrome.over, chrome.fromStoredList));
  return count;
}

// The chrome the view's stored list keeps around its widgets, by the split
// of its last emit; InvalidCommand when the split does not fit the list.
Result<ChromeAround> storedChrome(const view::RuntimeView& v, CanvasChromeSplit chrome) noexcept {
  const auto& current = v.displayList;
  if (chrome.under > current.commandCount || chrome.over > current.commandCount - chrome.under) {
    return fail(ErrorName::InvalidCommand);
  }
  const std::span<const commands::CanvasCommand> list(current.commands, current.commandCount);
  return ChromeAround{list.first(chrome.under), list.last(chrome.over), true};
}

// Builds, diffs and stores the view's list; whether it changed.
Result<bool> repaintWidgets(Runtime& rt, view::RuntimeView& v, const tokens::DesignTokens& tokens,
                            const ChromeAround& chrome) noexcept {
  EmitScratch* s = LazyTls<EmitScratch>::get();
  const uint64_t count = VORLIN_TRY(buildList(*s, v, tokens, chrome));
  const commands::DisplayList next{s->commands, count};
  const auto diff = VORLIN_TRY(
      commands::DisplayList::diff(v.displayList.commands, v.displayList.commandCount, next, std::span(s->changes)));
  if (diff.count == 0) return false;
  VORLIN_TRY(view_canvas::copyCanvasDisplayList(v, next.commands, next.count));
  invalidateForCanvasChanges(rt, v, diff.entries());
  return true;
}

// A new list asks the surface for a frame. A platform without the service
// still shows it at its next frame; one that answers UnsupportedService
// asked for nothing, so the view is not marked.
Status requestNewListFrame(Runtime& rt, view::RuntimeView& v) noexcept {
  return canvas_frame::requestSurfaceFrame(rt, v, canvas_frame::UnsupportedFrameRequest::leaves_unmarked);
}

// Paints, stores and shows the view's list with `chrome` around the widgets
// and keeps what refreshes paint with.
Status emitAround(Runtime& rt, size_t viewIndex, const tokens::DesignTokens& tokens,
                  const ChromeAround& chrome) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  const bool changed = VORLIN_TRY(repaintWidgets(rt, v, tokens, chrome));
  if (!chrome.fromStoredList && viewIndex < kRefreshMarkedViews) {
    // The list now stored is the view's whole state, painted with its own
    // chrome: a refresh still marked for it would only paint it again.
    rt.refreshBatch.refreshPending &= ~(uint32_t{1} << viewIndex);
  }
  auto& w = v.widgets;
  w.hasDisplayList = true;
  w.emitTokens = tokens;
  w.chromeUnder = chrome.under.size();
  w.chromeOver = chrome.over.size();
  if (changed) VORLIN_TRY(requestNewListFrame(rt, v));
  // The widgets the list shows are the ones readers of the view see.
  return publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, true);
}

}  // namespace

void invalidateForCanvasChanges(Runtime& rt, const view::RuntimeView& v,
                                std::span<const commands::DisplayListChange> changes) noexcept {
  if (changes.empty()) return;
  damageChanges(rt, v, changes);
}

Status emitCanvasWidgetDisplayListWithChrome(Runtime& rt, uint64_t windowId, std::string_view label,
                                             const tokens::DesignTokens& tokens, CanvasChromeSplit chrome) noexcept {
  const size_t found = VORLIN_TRY(canvas_frame::canvasViewIndex(rt, windowId, label));
  const ChromeAround around = VORLIN_TRY(storedChrome(rt.views[found], chrome));
  return emitAround(rt, found, tokens, around);
}

Status emitCanvasWidgetDisplayListAroundChrome(Runtime& rt, size_t viewIndex, const tokens::DesignTokens& tokens,
                                               std::span<const commands::CanvasCommand> under,
                                               std::span<const commands::CanvasCommand> over) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  if (rt.views[viewIndex].kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  return emitAround(rt, viewIndex, tokens, ChromeAround{under, over, false});
}

// Repaints the widgets as the last emit did, for a change of the view's own
// state (hover, press, focus, scrolling). Before the first emit there is
// nothing to paint with and the stored list stays as the app drew it.
Status refreshCanvasWidgetDisplayList(Runtime& rt, size_t viewIndex) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  view::RuntimeView& v = rt.views[viewIndex];
  if (v.kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  const auto& w = v.widgets;
  if (!w.emitTokens) return {};
  const ChromeAround around = VORLIN_TRY(storedChrome(v, {w.chromeUnder, w.chromeOver}));
  const bool changed = VORLIN_TRY(repaintWidgets(rt, v, *w.emitTokens, around));
  if (changed) VORLIN_TRY(requestNewListFrame(rt, v));
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_display
