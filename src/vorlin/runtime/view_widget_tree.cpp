/*
 * Installs a laid out widget tree into a view's fixed arrays and answers lookups, painting state
 * and dirty rectangles from that copy. The install writes the nodes and one scroll state per node
 * in the same order, so an index from findWidgetNode serves both lists. The questions about
 * ancestors climb by parent index and rely on a parent lying before its child. The lookups and
 * painting answers change nothing in the view, so they can be asked in any order once a tree is
 * installed.
 */
#include "vorlin/runtime/view_widget_tree.hpp"

#include "vorlin/root/fminmax.hpp"
#include "vorlin/runtime/view.hpp"

namespace vorlin::runtime::view_widget_tree {

void CanvasWidgetState::reset() noexcept {
  hoveredWidgetId = 0;
  pressedWidgetId = 0;
  focusedWidgetId = 0;
  focusVisibleWidgetId = 0;
  treeRevision = 0;
  semanticsGeneration = 0;
  scrollContainerCount = 0;
  cursor = 0;
  hasDisplayList = false;
  a11yPublishDeferred = false;
  // The limit goes back to its starting value, not to 0, so inputs of a reset view can still hold
  // text.
  textLimit = 65'536;
  tooltipPendingId = 0;
  tooltipPendingDeadlineNs = 0;
  tooltipShownId = 0;
  tooltipWarmUntilNs = 0;
  hoverChain.clear();
  pendingScrollIds.clear();
  pendingResizeIds.clear();
  scrollDriverOffsets.clear();
  acceptedScrollDrivers.clear();
  splitAnimations.clear();
  layoutTransition = {};
  layoutNodes.clear();
  scrollStates.clear();
  semantics.clear();
  declaredScrolls.clear();
  adoptedLayout = nullptr;
  emitTokens.reset();
  chromeUnder = chromeOver = chromeReserved = 0;
}

// Source and destination lists have the same capacities, so the results of the list assignments
// below are dropped: whatever fits in one state fits in the other.
void CanvasWidgetState::copyFrom(const CanvasWidgetState& o) noexcept {
  hoveredWidgetId = o.hoveredWidgetId;
  pressedWidgetId = o.pressedWidgetId;
  focusedWidgetId = o.focusedWidgetId;
  focusVisibleWidgetId = o.focusVisibleWidgetId;
  treeRevision = o.treeRevision;
  semanticsGeneration = o.semanticsGeneration;
  scrollContainerCount = o.scrollContainerCount;
  cursor = o.cursor;
  hasDisplayList = o.hasDisplayList;
  a11yPublishDeferred = o.a11yPublishDeferred;
  textLimit = o.textLimit;
  tooltipPendingId = o.tooltipPendingId;
  tooltipPendingDeadlineNs = o.tooltipPendingDeadlineNs;
  tooltipShownId = o.tooltipShownId;
  tooltipWarmUntilNs = o.tooltipWarmUntilNs;
  hoverChain = o.hoverChain;
  pendingScrollIds = o.pendingScrollIds;
  pendingResizeIds = o.pendingResizeIds;
  scrollDriverOffsets = o.scrollDriverOffsets;
  acceptedScrollDrivers = o.acceptedScrollDrivers;
  splitAnimations = o.splitAnimations;
  layoutTransition = o.layoutTransition;
  (void)layoutNodes.assign(o.layoutNodes.span());
  (void)scrollStates.assign(o.scrollStates.span());
  (void)semantics.assign(o.semantics.span());
  (void)declaredScrolls.assign(o.declaredScrolls.span());
  adoptedLayout = o.adoptedLayout;
  emitTokens = o.emitTokens;
  chromeUnder = o.chromeUnder;
  chromeOver = o.chromeOver;
  chromeReserved = o.chromeReserved;
}

Status copyWidgetLayoutTree(view::RuntimeView& view, std::span<const WidgetLayoutNode> nodes) noexcept {
  auto& w = view.widgets;
  // The size is checked before the first write, so a tree that is too large leaves the old nodes,
  // scroll states and revision in place.
  if (nodes.size() > kMaxLayoutNodes) return fail(ErrorName::WidgetNodeLimitReached);
  (void)w.layoutNodes.assign(nodes);
  w.scrollStates.clear();
  w.scrollContainerCount = 0;
  for (const WidgetLayoutNode& n : nodes) {
    if (n.widget.kind == WidgetKind::scroll) ++w.scrollContainerCount;
    CanvasWidgetScrollState s;
    // The horizontal offset comes from `scrollX` and the vertical one from `value`. Nodes of other
    // kinds get an entry too, which keeps the list parallel to the nodes; velocities and extents
    // start at 0.
    s.offsetX = n.widget.scrollX;
    s.offsetY = n.widget.value;
    (void)w.scrollStates.push(s);
  }
  ++w.treeRevision;
  return {};
}

std::optional<size_t> findWidgetNode(const view::RuntimeView& view, uint64_t id) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  // The first match wins. An id of 0 is searched like any other and finds the first node that
  // carries 0.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].widget.id == id) return i;
  }
  return std::nullopt;
}

namespace {

// Kinds a press lands on by themselves.
bool pressableKind(WidgetKind kind) noexcept {
  const auto k = static_cast<uint8_t>(kind);
  return k == 6 || k == 14 || k == 16 || (k >= 19 && k <= 21) || (k >= 23 && k <= 25) || (k >= 31 && k <= 39) ||
         k == 41 || k == 42 || k == 44 || (k >= 46 && k <= 51) || k == 58 || k == 62;
}

// The pressed widget as painting shows it: from the first node with the id
// up through its parents, the first enabled widget with an id that presses,
// toggles or is of a pressable kind; the id itself when there is none.
uint64_t resolvedPressedId(std::span<const WidgetLayoutNode> nodes, uint64_t pressed) noexcept {
  // An id that no node carries leaves `i` at the end, the climb is skipped and the id comes back
  // unchanged. For a pressed text with id 7 that cannot be pressed, inside an enabled button with
  // id 4, the result is 4.
  size_t i = 0;
  while (i < nodes.size() && nodes[i].widget.id != pressed) ++i;
  for (size_t steps = 0; i < nodes.size() && steps <= kMaxLayoutNodes; ++steps) {
    const Widget& w = nodes[i].widget;
    // A disabled widget or one without an id is passed over and does not end the climb, so an
    // enabled ancestor can still show the press.
    if (w.id != 0 && w.disabled == 0 && (w.actions.press != 0 || w.actions.toggle != 0 || pressableKind(w.kind))) {
      return w.id;
    }
    // A parent index that is not smaller than the node's own is treated like a missing parent,
    // which keeps the climb moving towards index 0.
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    i = nodes[i].parent;
  }
  return pressed;
}

}  // namespace

WidgetRenderState canvasWidgetRenderState(const view::RuntimeView& view) noexcept {
  const auto& w = view.widgets;
  WidgetRenderState s;
  // The stored focus id survives while the view is unfocused; it is just left out of the painted
  // state.
  if (view.focused && w.focusedWidgetId != 0) {
    s.focused = w.focusedWidgetId;
    // The ring shows when both ids name the same widget, so a ring id left from an earlier focus
    // has no effect.
    if (w.focusVisibleWidgetId == w.focusedWidgetId) s.focusVisible = w.focusedWidgetId;
  }
  if (w.hoveredWidgetId != 0) s.hovered = w.hoveredWidgetId;
  if (w.pressedWidgetId != 0) s.pressed = resolvedPressedId(w.layoutNodes.span(), w.pressedWidgetId);
  // Painting shows focus rings in their focused form only while the
  // view's window is the focused one.
  s.viewFocused = view.windowActive ? 1 : 0;
  return s;
}

std::optional<Rect> canvasWidgetDirtyBounds(const view::RuntimeView& view, size_t index, Rect rect) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (index >= nodes.size()) return std::nullopt;
  // A parent always has a smaller index, so the walks below end; the step
  // cap only guards a tree that breaks that rule.
  for (size_t i = index, steps = 0; steps <= kMaxLayoutNodes; ++steps) {
    // Starts with the node itself, so its own hidden flag counts as well as its ancestors'.
    if (nodes[i].widget.hidden != 0) return std::nullopt;
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    i = nodes[i].parent;
  }
  // A negative size is turned round: x 10 with width -4 becomes left 6 and right 10.
  float left = fmin(rect.x, rect.x + rect.width), right = fmax(rect.x, rect.x + rect.width);
  float top = fmin(rect.y, rect.y + rect.height), bottom = fmax(rect.y, rect.y + rect.height);
  // Also refuses NaN: no comparison with it holds.
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  // A surface escapes the clips of its ancestors, so its rectangle is returned uncut.
  if (nodes[index].widget.anchoredSurface != 0) return Rect{left, top, right - left, bottom - top};
  for (size_t i = index, steps = 0; steps <= kMaxLayoutNodes; ++steps) {
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    // The step to the parent comes before the clip test, so a node's own frame does not cut its
    // rectangle.
    i = nodes[i].parent;
    const Widget& w = nodes[i].widget;
    if (w.kind == WidgetKind::scroll || w.clipsContent != 0) {
      const Rect& f = nodes[i].frame;
      // Each clip can only shrink the rectangle: 0 to 100 against a frame at x 20 with width 50
      // leaves 20 to 70.
      left = fmax(left, f.x);
      top = fmax(top, f.y);
      right = fmin(right, f.x + f.width);
      bottom = fmin(bottom, f.y + f.height);
      if (!(right > left) || !(bottom > top)) return std::nullopt;
    }
    // Tested after the clip above, so a surface that clips its content still cuts its descendants
    // before the climb ends.
    if (w.anchoredSurface != 0) break;
  }
  return Rect{left, top, right - left, bottom - top};
}

}  // namespace vorlin::runtime::view_widget_tree
