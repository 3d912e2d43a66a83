#include "vorlin/runtime/canvas_widget_display.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/launch_timing.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/view/canvas_widget_accessibility.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_canvas.hpp"
#include "vorlin/view/view_widget_ambient.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"

namespace vorlin::runtime::canvas_widget_display {

void beginCanvasWidgetDisplayListRefreshBatch(Runtime& rt) noexcept {
  ++rt.refreshBatch.depth;
  ++rt.refreshBatch.accessibilityDeferDepth;
}

namespace {

bool isCanvas(const Runtime& rt, size_t viewIndex) noexcept {
  return rt.views[viewIndex].kind == platform::types::ViewKind::gpu_surface;
}

// The outermost close: each marked view is refreshed and published once, in
// index order, then the publications deferred meanwhile go out for the views
// no frame is coming for (a requested frame publishes its view itself).
Status closeOutermostBatch(Runtime& rt) noexcept {
  auto& b = rt.refreshBatch;
  for (size_t i = 0; i < kRefreshMarkedViews && i < rt.views.size(); ++i) {
    const uint32_t bit = uint32_t{1} << i;
    if ((b.refreshPending & bit) == 0) continue;
    const bool publish = (b.publicationPending & bit) != 0;
    b.refreshPending &= ~bit;
    b.publicationPending &= ~bit;
    // Only canvas views paint widgets.
    if (!isCanvas(rt, i)) continue;
    if (publish) VORLIN_TRY(publishCanvasWidgetAccessibilityMaybeDeferred(rt, i, true));
    if (rt.views[i].widgets.hasDisplayList) VORLIN_TRY(refreshCanvasWidgetDisplayList(rt, i));
  }
  for (size_t i = 0; i < rt.views.size(); ++i) {
    auto& v = rt.views[i];
    if (!v.widgets.a11yPublishDeferred || v.surface.frameRequested) continue;
    v.widgets.a11yPublishDeferred = false;
    VORLIN_TRY(publishCanvasWidgetAccessibilityMaybeDeferred(rt, i, false));
  }
  return {};
}

}  // namespace

Status endCanvasWidgetDisplayListRefreshBatch(Runtime& rt) noexcept {
  auto& b = rt.refreshBatch;
  if (b.depth == 0) return {};  // an end without a begin closes nothing
  const Status closed = --b.depth == 0 ? closeOutermostBatch(rt) : Status{};
  // The deferral this batch held ends with it, failure or not.
  if (b.accessibilityDeferDepth > 0) --b.accessibilityDeferDepth;
  return closed;
}

void dropRefreshMarksOfClosedBatch(Runtime& rt) noexcept {
  auto& b = rt.refreshBatch;
  if (b.depth != 0) return;
  b.refreshPending = 0;
  b.publicationPending = 0;
}

bool refreshBatchOpen(const Runtime& rt) noexcept { return rt.refreshBatch.depth != 0; }

void markCanvasWidgetRefreshPending(Runtime& rt, size_t viewIndex, bool publication) noexcept {
  if (viewIndex >= kRefreshMarkedViews) return;
  const uint32_t bit = uint32_t{1} << viewIndex;
  rt.refreshBatch.refreshPending |= bit;
  if (publication) rt.refreshBatch.publicationPending |= bit;
}

namespace {

// The records of the publication under way: per thread, since 64 records
// are too large for the stack, and the platform reads them only during its
// call.
struct AccessibilityScratch {
  platform::types::WidgetAccessibilityNode nodes[platform::types::kMaxWidgetAccessibilityNodes];
};

// Builds the view's records, and sends them unless the platform already has
// that list; `defer` inside a refresh batch only notes the publication.
Status publishAccessibility(Runtime& rt, size_t viewIndex, bool defer) noexcept {
  AccessibilityScratch* s = LazyTls<AccessibilityScratch>::get();
  view::RuntimeView& v = rt.views[viewIndex];
  auto& widgets = v.widgets;
  const size_t count = canvas_widget_accessibility::buildCanvasWidgetAccessibilityNodes(v, s->nodes);
  const std::span<const platform::types::WidgetAccessibilityNode> nodes(s->nodes, count);
  const uint64_t hash = canvas_widget_accessibility::hashCanvasWidgetAccessibilityNodes(nodes);
  if (widgets.a11yPublished && hash == widgets.a11yPublishedHash) {
    widgets.a11yPublishDeferred = false;
    return {};
  }
  if (defer && rt.refreshBatch.accessibilityDeferDepth > 0) {
    widgets.a11yPublishDeferred = true;
    return {};
  }
  widgets.a11yPublishDeferred = false;
  const std::string_view label = v.label.view();
  if (label.empty() || label.size() > view::kViewLabelBytes) return fail(ErrorName::InvalidViewOptions);
  const auto& services = rt.options.platform.services;
  // A platform without the service has nothing to tell: the list counts as
  // published, so that an unchanged tree is not built for it again and again.
  if (services.updateWidgetAccessibility != nullptr) {
    const platform::types::WidgetAccessibilityUpdate update{v.windowId, label, s->nodes, count};
    VORLIN_TRY(services.updateWidgetAccessibility(services.context, update));
  }
  widgets.a11yPublished = true;
  widgets.a11yPublishedHash = hash;
  return {};
}

}  // namespace

// Nothing for an index past the views or a view that is no canvas. The
// platform hears of a list only when its hash differs from the last one it
// accepted; a refused list (a bad label, a platform error) leaves the
// publication state as it was, so the next publication tries again.
Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& rt, size_t viewIndex, bool defer) noexcept {
  if (viewIndex >= rt.views.size() || !isCanvas(rt, viewIndex)) return {};
  const uint64_t started = rt.frameProfile.startNs();
  const Status published = publishAccessibility(rt, viewIndex, defer);
  rt.frameProfile.recordSince(FrameProfileStage::a11y, started);
  return published;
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
  // What paintCanvasWidgetListAhead left in `commands`: the inputs it was
  // painted from, so that the emit after the install can take it as it is.
  // Any other painting into the scratch drops it.
  struct Ahead {
    bool valid = false;
    size_t viewIndex = 0;
    const tokens::DesignTokens* tokens = nullptr;
    std::span<const WidgetLayoutNode> nodes;
    std::span<const commands::CanvasCommand> under, over;
    WidgetRenderState state{};
    uint64_t count = 0;
  } ahead;
};

// Damage of a new list against the one it replaced, in window coordinates:
// each change's rectangle cut to the view, since what its commands draw past
// its edges shows nowhere (and the window there may be another view's), in
// the runtime's list while it has room; a frame is wanted either way. When no
// change leaves a rectangle, the whole view.
void damageChanges(Runtime& rt, const view::RuntimeView& v,
                   std::span<const commands::DisplayListChange> changes) noexcept {
  const float x0 = std::fmin(v.frame.x, v.frame.x + v.frame.width);
  const float y0 = std::fmin(v.frame.y, v.frame.y + v.frame.height);
  const float width = std::fabs(v.frame.width), height = std::fabs(v.frame.height);
  bool any = false;
  for (const commands::DisplayListChange& c : changes) {
    if (!c.bounds.present) continue;
    const commands::Rect r = commands::normalized(c.bounds.rect);
    // fmax and fmin take the number over a NaN.
    const float left = std::fmax(r.x, 0.0f), top = std::fmax(r.y, 0.0f);
    const float right = std::fmin(r.x + r.width, width), bottom = std::fmin(r.y + r.height, height);
    if (!(right - left > 0 && bottom - top > 0)) continue;
    any = true;
    rt.frameNeeded = true;
    rt.redrawLevel = 3;
    if (!rt.damage.full()) (void)rt.damage.push({x0 + left, y0 + top, right - left, bottom - top});
  }
  if (any) return;
  rt.frameNeeded = true;
  rt.redrawLevel = 3;
  if (!rt.damage.full()) (void)rt.damage.push({v.frame.x, v.frame.y, v.frame.width, v.frame.height});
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
Result<uint64_t> buildList(EmitScratch& s, std::span<const WidgetLayoutNode> nodes, const WidgetRenderState& state,
                           const tokens::DesignTokens& tokens, const ChromeAround& chrome) noexcept {
  const std::span<commands::CanvasCommand> storage(s.commands);
  s.ahead.valid = false;
  s.side.clear();
  uint64_t count = 0;
  VORLIN_TRY(appendChrome(s, storage, count, chrome.under, chrome.fromStoredList));
  WidgetCommandWriter& writer = s.writer;
  writer.buffer = s.commands + count;
  writer.capacity = storage.size() - count;
  writer.clear();
  VORLIN_TRY(widget_render::emitWidgetLayoutWithState(writer, nodes, tokens, state));
  count += writer.count;
  VORLIN_TRY(appendChrome(s, storage, count, chrome.over, chrome.fromStoredList));
  return count;
}

// The chrome the view's stored list keeps around its widgets, by the split
// of its last emit; InvalidCommand when the split does not fit the list.
Result<ChromeAround> storedChrome(const view::RuntimeView& v, uint64_t under, uint64_t over) noexcept {
  const auto& current = v.displayList;
  // Compared without adding the counts, which may be any u64.
  if (under > current.commandCount || over > current.commandCount - under) {
    return fail(ErrorName::InvalidCommand);
  }
  const std::span<const commands::CanvasCommand> list(current.commands, current.commandCount);
  return ChromeAround{list.first(under), list.last(over), true};
}

// Builds the list, checks it leaves the reserved commands free, diffs it
// against the stored one, stores it and damages what changed; whether it
// changed. Any failure leaves the stored list as it was.
// Whether the scratch holds the list the view would paint now: painted
// ahead for this view from the same tokens and app chrome, with the same
// render state, from nodes byte for byte those the view installed.
bool paintedAhead(const EmitScratch& s, size_t viewIndex, const view::RuntimeView& v,
                  const tokens::DesignTokens& tokens, const ChromeAround& chrome) noexcept {
  const EmitScratch::Ahead& a = s.ahead;
  if (!a.valid || chrome.fromStoredList || a.viewIndex != viewIndex || a.tokens != &tokens) return false;
  if (a.under.data() != chrome.under.data() || a.under.size() != chrome.under.size() ||
      a.over.data() != chrome.over.data() || a.over.size() != chrome.over.size()) {
    return false;
  }
  // Only right after the install of the painted nodes.
  if (v.widgets.adoptedLayout != static_cast<const void*>(a.nodes.data())) return false;
  const auto installed = v.widgets.layoutNodes.span();
  if (installed.size() != a.nodes.size()) return false;
  const WidgetRenderState now = view_widget_tree::canvasWidgetRenderState(v);
  // The closing accordions paint too, though equal states may differ in them.
  if (!canvas_widget_events::canvasWidgetRenderStatesEqual(a.state, now) ||
      !std::ranges::equal(a.state.disclosing, now.disclosing)) {
    return false;
  }
  // Bytes, not values: a difference only in padding or in the sign of a zero
  // costs a repaint, never a wrong list.
  return installed.empty() || std::memcmp(installed.data(), a.nodes.data(), installed.size_bytes()) == 0;
}

Result<bool> repaintWidgets(Runtime& rt, size_t viewIndex, const tokens::DesignTokens& tokens,
                            const ChromeAround& chrome, uint64_t reserved) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  EmitScratch* s = LazyTls<EmitScratch>::get();
  const uint64_t count = paintedAhead(*s, viewIndex, v, tokens, chrome)
                             ? s->ahead.count
                             : VORLIN_TRY(buildList(*s, v.widgets.layoutNodes.span(),
                                                    view_widget_tree::canvasWidgetRenderState(v), tokens, chrome));
  s->ahead.valid = false;
  if (reserved > commands::kMaxDisplayListCommands - count) return fail(ErrorName::CanvasCommandLimitReached);
  const commands::DisplayList next{s->commands, count};
  const auto diff = VORLIN_TRY(
      commands::DisplayList::diff(v.displayList.commands, v.displayList.commandCount, next, std::span(s->changes)));
  if (diff.count == 0) return false;
  VORLIN_TRY(view_canvas::copyCanvasDisplayList(v, next.commands, next.count));
  invalidateForCanvasChanges(rt, v, diff.entries());
  return true;
}

// A new list asks the surface for a frame, unless one asked for already is
// still to come (it shows the newest list). A platform without the service
// still shows it at its next frame; one that answers UnsupportedService
// asked for nothing, so the view is not marked.
Status requestNewListFrame(Runtime& rt, size_t viewIndex) noexcept {
  if (rt.views[viewIndex].surface.frameRequested) return {};
  return canvas_frame::requestCanvasFrameForView(rt, viewIndex, canvas_frame::UnsupportedFrameRequest::leaves_unmarked);
}

// Repaints with `chrome` around the widgets; a changed list asks for a frame.
Result<bool> repaintAndShow(Runtime& rt, size_t viewIndex, const tokens::DesignTokens& tokens,
                            const ChromeAround& chrome, uint64_t reserved) noexcept {
  const bool changed = VORLIN_TRY(repaintWidgets(rt, viewIndex, tokens, chrome, reserved));
  if (changed) VORLIN_TRY(requestNewListFrame(rt, viewIndex));
  return changed;
}

// New tokens are a new look of the same tree: what was measured with the
// old ones is stale, so the tree's revision moves. The same tokens again
// change nothing.
void adoptTokens(view_widget_tree::CanvasWidgetState& w, const tokens::DesignTokens& tokens) noexcept {
  if (w.emitTokens && *w.emitTokens == tokens) return;
  w.emitTokens = tokens;
  ++w.treeRevision;
}

// Paints, stores and shows the view's list with the app's chrome commands
// around the widgets and keeps what refreshes paint with.
Status emitAround(Runtime& rt, size_t viewIndex, const tokens::DesignTokens& tokens,
                  const ChromeAround& chrome) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  adoptTokens(w, tokens);
  const bool changed = VORLIN_TRY(repaintWidgets(rt, viewIndex, tokens, chrome, w.chromeReserved));
  view_widget_ambient::refreshCanvasWidgetAmbientAnimations(v);
  if (viewIndex < kRefreshMarkedViews) {
    // The list now stored is the view's whole state, painted with its own
    // chrome: a refresh still marked for it would only paint it again.
    rt.refreshBatch.refreshPending &= ~(uint32_t{1} << viewIndex);
  }
  w.hasDisplayList = true;
  w.chromeUnder = chrome.under.size();
  w.chromeOver = chrome.over.size();
  if (changed) VORLIN_TRY(requestNewListFrame(rt, viewIndex));
  // The widgets the list shows are the ones readers of the view see.
  return publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, true);
}

// The painting of a refresh; its caller times it.
Result<bool> refreshStoredList(Runtime& rt, size_t viewIndex) noexcept {
  const view::RuntimeView& v = rt.views[viewIndex];
  const auto& w = v.widgets;
  // Before the first emit there is nothing to paint with: the stored list
  // stays as the app drew it.
  if (!w.emitTokens) return false;
  const ChromeAround around = VORLIN_TRY(storedChrome(v, w.chromeUnder, w.chromeOver));
  return repaintAndShow(rt, viewIndex, *w.emitTokens, around, w.chromeReserved);
}

}  // namespace

void invalidateForCanvasChanges(Runtime& rt, const view::RuntimeView& v,
                                std::span<const commands::DisplayListChange> changes) noexcept {
  if (changes.empty()) return;
  damageChanges(rt, v, changes);
}

Status emitCanvasWidgetDisplayListWithChrome(Runtime& rt, uint64_t windowId, std::string_view label,
                                             const tokens::DesignTokens& tokens, CanvasChromeSplit chrome) noexcept {
  const auto window = window_storage::findWindowIndexById(rt, windowId);
  if (!window || !rt.windows[*window].open) return fail(ErrorName::WindowNotFound);
  const size_t found = VORLIN_TRY(canvas_frame::canvasViewIndex(rt, windowId, label));
  view::RuntimeView& v = rt.views[found];
  auto& w = v.widgets;
  adoptTokens(w, tokens);
  (void)VORLIN_TRY(storedChrome(v, chrome.under, chrome.over));
  if (chrome.reserved > commands::kMaxDisplayListCommands) return fail(ErrorName::CanvasCommandLimitReached);

  const uint64_t under = w.chromeUnder, over = w.chromeOver, reserved = w.chromeReserved;
  const bool active = w.hasDisplayList;
  w.chromeUnder = chrome.under;
  w.chromeOver = chrome.over;
  w.chromeReserved = chrome.reserved;
  const Result<bool> refreshed = refreshCanvasWidgetDisplayList(rt, found);
  Status shown = refreshed ? Status{} : Status{fail(refreshed.error())};
  if (shown) {
    w.hasDisplayList = true;
    shown = publishCanvasWidgetAccessibilityMaybeDeferred(rt, found, true);
  }
  if (!shown) {
    w.chromeUnder = under;
    w.chromeOver = over;
    w.chromeReserved = reserved;
    w.hasDisplayList = active;
  }
  return shown;
}

Status paintCanvasWidgetListAhead(Runtime& rt, size_t viewIndex, const tokens::DesignTokens& tokens,
                                  std::span<const WidgetLayoutNode> nodes,
                                  std::span<const commands::CanvasCommand> under,
                                  std::span<const commands::CanvasCommand> over) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  const view::RuntimeView& v = rt.views[viewIndex];
  if (v.kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  EmitScratch* s = LazyTls<EmitScratch>::get();
  const WidgetRenderState state = view_widget_tree::canvasWidgetRenderState(v);
  const uint64_t count = VORLIN_TRY(buildList(*s, nodes, state, tokens, ChromeAround{under, over, false}));
  // Nodes the view holds itself change as they are installed: those are
  // painted again after it.
  const auto own = v.widgets.layoutNodes.span();
  const auto at = reinterpret_cast<uintptr_t>(nodes.data());
  const auto ownStart = reinterpret_cast<uintptr_t>(own.data());
  const bool ownNodes = !nodes.empty() && at >= ownStart && at < ownStart + own.size_bytes();
  s->ahead = {!ownNodes, viewIndex, &tokens, nodes, under, over, state, count};
  return {};
}

Status emitCanvasWidgetDisplayListAroundChrome(Runtime& rt, size_t viewIndex, const tokens::DesignTokens& tokens,
                                               std::span<const commands::CanvasCommand> under,
                                               std::span<const commands::CanvasCommand> over) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  if (rt.views[viewIndex].kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  return emitAround(rt, viewIndex, tokens, ChromeAround{under, over, false});
}

// Repaints the widgets as the last emit did, for a change of the view's own
// state (hover, press, focus, scrolling).
Result<bool> refreshCanvasWidgetDisplayList(Runtime& rt, size_t viewIndex) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  view::RuntimeView& v = rt.views[viewIndex];
  if (v.kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  const uint64_t started = rt.frameProfile.startNs();
  const Result<bool> refreshed = refreshStoredList(rt, viewIndex);
  if (refreshed && v.widgets.emitTokens) view_widget_ambient::refreshCanvasWidgetAmbientAnimations(v);
  launch_timing::lapOnce(launch_timing::LaunchStage::first_display_list_emitted);
  rt.frameProfile.recordSince(FrameProfileStage::emit, started);
  return refreshed;
}

}  // namespace vorlin::runtime::canvas_widget_display
