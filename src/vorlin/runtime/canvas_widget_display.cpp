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

// Asks the surface for a frame of the view's new list. A platform without
// the service still shows the list at its next frame; one that answers
// UnsupportedService asked for nothing, so the view is not marked.
Status requestSurfaceFrame(Runtime& rt, view::RuntimeView& v) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.requestGpuSurfaceFrame != nullptr) {
    if (auto r = s.requestGpuSurfaceFrame(s.context, v.windowId, v.label.view()); !r) {
      if (r.error() == ErrorName::UnsupportedService) return {};
      return r;
    }
  }
  v.surface.frameRequested = true;
  return {};
}

// Paints the view's widgets between the kept chrome commands into the
// scratch list: its command count, or the first error (the view unchanged).
Result<uint64_t> buildList(EmitScratch& s, const view::RuntimeView& v, const tokens::DesignTokens& tokens,
                           CanvasChromeSplit chrome) noexcept {
  const auto& current = v.displayList;
  if (chrome.under > current.commandCount || chrome.over > current.commandCount - chrome.under) {
    return fail(ErrorName::InvalidCommand);
  }
  const std::span<commands::CanvasCommand> storage(s.commands);
  s.side.clear();
  uint64_t count = 0;
  for (uint64_t i = 0; i < chrome.under; ++i) {
    VORLIN_TRY(s.side.appendCopiedCommand(storage, count, current.commands[i]));
  }
  WidgetCommandWriter& writer = s.writer;
  writer.buffer = s.commands + count;
  writer.capacity = storage.size() - count;
  writer.clear();
  VORLIN_TRY(widget_render::emitWidgetLayoutWithState(writer, v.widgets.layoutNodes.span(), tokens,
                                                      view_widget_tree::canvasWidgetRenderState(v)));
  count += writer.count;
  for (uint64_t i = current.commandCount - chrome.over; i < current.commandCount; ++i) {
    VORLIN_TRY(s.side.appendCopiedCommand(storage, count, current.commands[i]));
  }
  return count;
}

// Builds, diffs and stores the view's list; whether it changed.
Result<bool> repaintWidgets(Runtime& rt, view::RuntimeView& v, const tokens::DesignTokens& tokens,
                            CanvasChromeSplit chrome) noexcept {
  EmitScratch* s = LazyTls<EmitScratch>::get();
  const uint64_t count = VORLIN_TRY(buildList(*s, v, tokens, chrome));
  const commands::DisplayList next{s->commands, count};
  const auto diff = VORLIN_TRY(
      commands::DisplayList::diff(v.displayList.commands, v.displayList.commandCount, next, std::span(s->changes)));
  if (diff.count == 0) return false;
  VORLIN_TRY(view_canvas::copyCanvasDisplayList(v, next.commands, next.count));
  damageChanges(rt, v, diff.entries());
  return true;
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
  view::RuntimeView& v = rt.views[found];
  const bool changed = VORLIN_TRY(repaintWidgets(rt, v, tokens, chrome));
  auto& w = v.widgets;
  w.hasDisplayList = true;
  w.emitTokens = tokens;
  w.chromeUnder = chrome.under;
  w.chromeOver = chrome.over;
  if (changed) VORLIN_TRY(requestSurfaceFrame(rt, v));
  // The widgets the list shows are the ones readers of the view see.
  return publishCanvasWidgetAccessibilityMaybeDeferred(rt, found, true);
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
  const bool changed = VORLIN_TRY(repaintWidgets(rt, v, *w.emitTokens, {w.chromeUnder, w.chromeOver}));
  if (changed) VORLIN_TRY(requestSurfaceFrame(rt, v));
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_display
