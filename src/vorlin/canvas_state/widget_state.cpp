/*
 * Empties, copies and refreshes the widget state of a canvas view. The nodes and semantics hold
 * views into the state's own store, and some of the store's lists hold views into its other lists,
 * so a plain copy would still point into the source. Copying therefore fills the lists first and
 * then shifts each such view to the same place in the new store. Resetting and copying go member
 * by member, so a member added to the state has to be added to both by hand.
 */
#include "vorlin/canvas_state/widget_state.hpp"

#include <algorithm>

namespace vorlin::runtime::view_widget_tree {

// Views into these lists mean nothing afterwards, so the nodes and semantics holding them have to
// be emptied or replaced along with the store; `reset` empties both before it calls this.
void CanvasWidgetTreeStore::clear() noexcept {
  spans.clear();
  menuItems.clear();
  chartSeries.clear();
  chartLabels.clear();
  chartValues.clear();
  text.clear();
}

namespace {

// Moves a slice that points into `from`'s entries to the same place among
// `to`'s; anything else is left alone.
template <class T, size_t N>
const T* moved(const T* p, size_t count, const LazyList<T, N>& from, LazyList<T, N>& to) noexcept {
  // Compared as integers, because `p` may belong to an unrelated array and ordering pointers of
  // different arrays has no specified result.
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto base = reinterpret_cast<uintptr_t>(from.begin());
  const uintptr_t bytes = from.size() * sizeof(T);
  // The order of the tests keeps both subtractions from wrapping below zero. With floats at base
  // 1000 and 40 bytes in use, a slice of 3 at 1008 has offset 8, needs 12 of the 32 bytes left,
  // and lands on element 2 of `to`. A slice that only partly fits is not moved.
  if (p == nullptr || at < base || at - base > bytes || count * sizeof(T) > bytes - (at - base)) return p;
  return to.begin() + (at - base) / sizeof(T);
}

template <size_t N>
void rebase(std::string_view& s, const LazyList<char, N>& from, LazyList<char, N>& to) noexcept {
  // An empty view keeps its old pointer, which may still lie in the source; only its length of 0
  // counts.
  if (!s.empty()) s = {moved(s.data(), s.size(), from, to), s.size()};
}

template <class T, size_t N>
void rebase(std::span<const T>& s, const LazyList<T, N>& from, LazyList<T, N>& to) noexcept {
  if (!s.empty()) s = {moved(s.data(), s.size(), from, to), s.size()};
}

// Points what points into `from` at the same places of `to`, which holds
// a copy of it.
void rebaseStore(const CanvasWidgetTreeStore& from, CanvasWidgetTreeStore& to, std::span<WidgetLayoutNode> nodes,
                 std::span<WidgetSemanticsNode> semantics) noexcept {
  // The copied store's own elements come first to be mended: spans, menu entries, series and chart
  // labels each carry views of the source's text or values. The nodes' slices below lead to these
  // same elements, so both levels have to be moved.
  for (TextSpan& s : to.spans) {
    rebase(s.text, from.text, to.text);
    rebase(s.link, from.text, to.text);
  }
  for (WidgetMenuEntry& e : to.menuItems) rebase(e.label, from.text, to.text);
  for (ChartSeries& c : to.chartSeries) {
    rebase(c.values, from.chartValues, to.chartValues);
    rebase(c.lowerValues, from.chartValues, to.chartValues);
    rebase(c.label, from.text, to.text);
  }
  for (std::string_view& l : to.chartLabels) rebase(l, from.text, to.text);
  for (WidgetLayoutNode& n : nodes) {
    Widget& w = n.widget;
    rebase(w.action, from.text, to.text);
    rebase(w.text, from.text, to.text);
    rebase(w.accessibilityLabel, from.text, to.text);
    rebase(w.spans, from.spans, to.spans);
    rebase(w.contextMenuEntries, from.menuItems, to.menuItems);
    rebase(w.chartSeries, from.chartSeries, to.chartSeries);
    rebase(w.chartLabels, from.chartLabels, to.chartLabels);
  }
  // Semantics nodes hold their own views of the text, so mending the layout nodes does not mend
  // these.
  for (WidgetSemanticsNode& n : semantics) {
    rebase(n.label, from.text, to.text);
    rebase(n.text, from.text, to.text);
    rebase(n.placeholder, from.text, to.text);
  }
}

}  // namespace

bool CanvasWidgetState::refreshSemanticsAfterMoves(std::span<widget_semantics::NodeRun> restated) noexcept {
  // Sorts the caller's array itself, so the caller finds its runs reordered by first node even
  // when the refresh fails.
  std::sort(restated.begin(), restated.end(), [](auto a, auto b) { return a.first < b.first; });
  if (!widget_semantics::refreshSemanticsAfterMoves(layoutNodes.span(), semantics.span(), restated)) return false;
  // Counted only on success; after a failure the generation still names the list as it was before
  // the partial refresh.
  ++semanticsGeneration;
  return true;
}

void CanvasWidgetState::reset() noexcept {
  hoveredWidgetId = 0;
  pressedWidgetId = 0;
  focusedWidgetId = 0;
  focusVisibleWidgetId = 0;
  focusFromKeyboard = false;
  swallowTabUntilRelease = false;
  swallowPasteKeyRelease = false;
  activationKeyEcho = 0;
  imeTargetWidgetId = 0;
  imeGrace = 0;
  treeRevision = 0;
  semanticsGeneration = 0;
  scrollContainerCount = 0;
  cursor = 0;
  hasDisplayList = false;
  a11yPublishDeferred = false;
  a11yPublished = false;
  a11yPublishedHash = 0;
  // Repeats the default in the member's declaration, as do the other values here; the two have to
  // change together.
  textLimit = 65'536;
  largeTextStorage = false;
  textSelectionOwnerId = textSelectionGroupId = textSelectionAnchor = textSelectionFocus = 0;
  multiClickUnit = {};
  // Restarts at 1, since 0 is never a valid number; the entries go at the same time, so no old
  // entry can share a number with a new one.
  textHistory.sequence = 1;
  textHistory.entries.clear();
  textHistory.pool.clear();
  tooltipPendingId = 0;
  tooltipPendingOwnerId = 0;
  tooltipPendingDeadlineNs = 0;
  tooltipShownId = 0;
  tooltipShownOwnerId = 0;
  tooltipShownByFocus = false;
  tooltipWarmUntilNs = 0;
  tooltipTravelDeadlineNs = 0;
  tooltipTravelOrigin = {0, 0};
  tooltipPoint.reset();
  verticalCaretMemory = {};
  hoverPoint.reset();
  pointer = {};
  layoutAdoptionCount = 0;
  hoverChain.clear();
  pendingScrollIds.clear();
  pendingResizeIds.clear();
  pendingChangeIds.clear();
  toggledAccordionIds.clear();
  scrollDriverOffsets.clear();
  acceptedScrollDrivers.clear();
  layoutTweens.clear();
  // Assigning `{}` brings back the declared defaults, not zeros: spring 1, 220, 28 and easing 1.
  layoutTransition = {};
  autofocusWidgetIds.clear();
  dragRegions.clear();
  dragRegionsSent = false;
  layoutNodes.clear();
  scrollStates.clear();
  semantics.clear();
  declaredScrolls.clear();
  sourceControls.clear();
  sourceTexts.clear();
  store.clear();
  adoptedLayout = nullptr;
  emitTokens.reset();
  chromeUnder = chromeOver = chromeReserved = 0;
}

// Overwrites whatever this state held. Each list has the same capacity on both sides, so whatever
// `o` holds fits and the results of `assign` are dropped.
void CanvasWidgetState::copyFrom(const CanvasWidgetState& o) noexcept {
  hoveredWidgetId = o.hoveredWidgetId;
  pressedWidgetId = o.pressedWidgetId;
  focusedWidgetId = o.focusedWidgetId;
  focusVisibleWidgetId = o.focusVisibleWidgetId;
  focusFromKeyboard = o.focusFromKeyboard;
  swallowTabUntilRelease = o.swallowTabUntilRelease;
  swallowPasteKeyRelease = o.swallowPasteKeyRelease;
  activationKeyEcho = o.activationKeyEcho;
  imeTargetWidgetId = o.imeTargetWidgetId;
  imeGrace = o.imeGrace;
  treeRevision = o.treeRevision;
  semanticsGeneration = o.semanticsGeneration;
  scrollContainerCount = o.scrollContainerCount;
  cursor = o.cursor;
  hasDisplayList = o.hasDisplayList;
  a11yPublishDeferred = o.a11yPublishDeferred;
  a11yPublished = o.a11yPublished;
  a11yPublishedHash = o.a11yPublishedHash;
  textLimit = o.textLimit;
  largeTextStorage = o.largeTextStorage;
  textSelectionOwnerId = o.textSelectionOwnerId;
  textSelectionGroupId = o.textSelectionGroupId;
  textSelectionAnchor = o.textSelectionAnchor;
  textSelectionFocus = o.textSelectionFocus;
  multiClickUnit = o.multiClickUnit;
  // History entries find their bytes by offset into the pool, not by pointer, so copying entries
  // and pool together is enough and nothing has to be shifted.
  textHistory.sequence = o.textHistory.sequence;
  (void)textHistory.entries.assign(o.textHistory.entries.span());
  (void)textHistory.pool.assign(o.textHistory.pool.span());
  tooltipPendingId = o.tooltipPendingId;
  tooltipPendingOwnerId = o.tooltipPendingOwnerId;
  tooltipPendingDeadlineNs = o.tooltipPendingDeadlineNs;
  tooltipShownId = o.tooltipShownId;
  tooltipShownOwnerId = o.tooltipShownOwnerId;
  tooltipShownByFocus = o.tooltipShownByFocus;
  tooltipWarmUntilNs = o.tooltipWarmUntilNs;
  tooltipTravelDeadlineNs = o.tooltipTravelDeadlineNs;
  tooltipTravelOrigin = o.tooltipTravelOrigin;
  tooltipPoint = o.tooltipPoint;
  verticalCaretMemory = o.verticalCaretMemory;
  hoverPoint = o.hoverPoint;
  pointer = o.pointer;
  layoutAdoptionCount = o.layoutAdoptionCount;
  hoverChain = o.hoverChain;
  pendingScrollIds = o.pendingScrollIds;
  pendingResizeIds = o.pendingResizeIds;
  pendingChangeIds = o.pendingChangeIds;
  toggledAccordionIds = o.toggledAccordionIds;
  scrollDriverOffsets = o.scrollDriverOffsets;
  acceptedScrollDrivers = o.acceptedScrollDrivers;
  layoutTweens = o.layoutTweens;
  layoutTransition = o.layoutTransition;
  autofocusWidgetIds = o.autofocusWidgetIds;
  dragRegions = o.dragRegions;
  dragRegionsSent = o.dragRegionsSent;
  (void)layoutNodes.assign(o.layoutNodes.span());
  (void)scrollStates.assign(o.scrollStates.span());
  (void)semantics.assign(o.semantics.span());
  (void)declaredScrolls.assign(o.declaredScrolls.span());
  (void)sourceControls.assign(o.sourceControls.span());
  (void)sourceTexts.assign(o.sourceTexts.span());
  (void)store.spans.assign(o.store.spans.span());
  (void)store.menuItems.assign(o.store.menuItems.span());
  (void)store.chartSeries.assign(o.store.chartSeries.span());
  (void)store.chartLabels.assign(o.store.chartLabels.span());
  (void)store.chartValues.assign(o.store.chartValues.span());
  (void)store.text.assign(o.store.text.span());
  // Has to follow all the assignments above, as it walks the copied elements and needs the store's
  // copy in place. Until it runs, the copied views still point into `o`. A label at byte 40 of
  // `o.store.text` ends up at byte 40 of this store's text; a view of memory outside `o.store`
  // stays as it is, so that memory has to outlive this state too.
  rebaseStore(o.store, store, layoutNodes.span(), semantics.span());
  // Only the address is copied: the array belongs to the installer, so both states name the same
  // one.
  adoptedLayout = o.adoptedLayout;
  emitTokens = o.emitTokens;
  chromeUnder = o.chromeUnder;
  chromeOver = o.chromeOver;
  chromeReserved = o.chromeReserved;
}

}  // namespace vorlin::runtime::view_widget_tree
