/*
 * Turns key presses on a canvas view into focus changes and surface closes. The traversal function
 * picks a target widget from the view's installed nodes and hands its id to the focus setter,
 * which writes the new ids, tells the tooltip step and repaints from the render state before and
 * after. The close function works from the same focused id, but lets the view's tree rules choose
 * the surface and then queues the area it covered. All three act on the view's widget state in
 * place and leave a view that is not a canvas untouched.
 */
#include "vorlin/runtime/canvas_widget_focus.hpp"

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_tree_queries.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_focus.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::runtime::canvas_widget_events {

namespace {

namespace cwr = canvas_widget_runtime;
using widget_routing::WidgetFocusDirection;
using widget_routing::WidgetFocusTarget;

// The range test must come first: it keeps the second operand from indexing past the views. The
// functions below rely on this check before they use `viewIndex`.
bool canvasView(const Runtime& rt, size_t viewIndex) noexcept {
  return viewIndex < rt.views.size() && rt.views[viewIndex].kind == platform::types::ViewKind::gpu_surface;
}

// The view's nodes by id for one key: a Tab step visits up to every node.
struct FocusIndexScratch {
  cwr::FocusNodeIndex index;
};

// Walks from node `i` up its parents; `i` must be a valid index. Parents are expected before their
// children, so a parent index that is not smaller ends the walk as if at a root. For node 5 with
// parent 2, whose parent is 0, it tests 5, 2 and 0.
bool hiddenOrUnder(std::span<const WidgetLayoutNode> nodes, size_t i) noexcept {
  for (size_t at = i, steps = 0; steps <= nodes.size(); ++steps) {
    if (nodes[at].widget.hidden != 0) return true;
    if (nodes[at].hasParent == 0 || nodes[at].parent >= at) return false;
    at = nodes[at].parent;
  }
  return false;
}

}  // namespace

Result<bool> setCanvasWidgetFocusFromKeyboardMoved(Runtime& rt, size_t viewIndex, std::optional<uint64_t> previousId,
                                                   uint64_t newId) noexcept {
  if (!canvasView(rt, viewIndex)) return false;
  // Judged against the caller's `previousId`, not the view's own ids. With previous 7, a new id of
  // 7 gives false and 9 gives true; no previous id counts as 0, and clearing the focus (new id 0)
  // is never a move.
  const bool moved = newId != 0 && newId != previousId.value_or(0);
  {
    const auto& w = rt.views[viewIndex].widgets;
    // Both ids must match: a widget focused without its ring still goes through, so that the ring
    // gets painted.
    if (newId == w.focusedWidgetId && newId == w.focusVisibleWidgetId) return moved;
  }
  // Must be taken before the ids change, since the repaint below is worked out from this state and
  // the later one.
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(rt.views[viewIndex]);
  {
    auto& w = rt.views[viewIndex].widgets;
    w.focusedWidgetId = newId;
    w.focusVisibleWidgetId = newId;
    w.focusFromKeyboard = newId != 0;
  }
  VORLIN_TRY(reconcileCanvasTooltipIntent(rt, viewIndex, CanvasTooltipIntentReason::focusRingMoved(newId)));

  view::RuntimeView& v = rt.views[viewIndex];
  // An id the tree does not hold keeps the focus set above and only skips the caret step.
  if (const auto at = newId != 0 ? view_widget_tree::findWidgetNode(v, newId) : std::nullopt) {
    const auto nodes = v.widgets.layoutNodes.span();
    Widget& widget = v.widgets.layoutNodes[*at].widget;
    // Disabled, hidden or out-of-sight inputs keep their selection unset, so a later keyboard
    // entry can still place the caret. A text of size 5 gets anchor and focus 5.
    if (widget_kinds::isTextInputKind(widget.kind) && widget.disabled == 0 && !widget.selection &&
        !hiddenOrUnder(nodes, *at) &&
        canvas_widget_runtime::canvasWidgetLayoutNodeFrameVisible(nodes, nodes.size(), *at)) {
      // The first keyboard entry puts the caret after the last character;
      // later entries keep the selection the user left.
      widget.selection = TextSelection{.anchor = widget.text.size(), .focus = widget.text.size(), .affinity = 0};
      VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(v));
    }
  }
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(rt.views[viewIndex]);
  VORLIN_TRY(invalidateForCanvasWidgetRenderStateChange(rt, viewIndex, before, after));
  return moved;
}

Result<CanvasWidgetTraversal> applyCanvasWidgetKeyboardTraversal(Runtime& rt, size_t viewIndex, std::string_view key,
                                                                 const platform::types::Modifiers& m) noexcept {
  if (!canvasView(rt, viewIndex)) return CanvasWidgetTraversal{};
  // Typed characters and every other key leave before the index is built.
  const bool tab = cwr::canvasWidgetKeyNameIs(key, "tab");
  const auto edge = cwr::canvasWidgetGroupFocusEdgeFromInput(key, m);
  const auto direction = cwr::canvasWidgetSpatialFocusDirection(key, m);
  if (!tab && !edge && !direction) return CanvasWidgetTraversal{};
  const auto& w = rt.views[viewIndex].widgets;
  const auto nodes = w.layoutNodes.span();
  const uint64_t previous = w.focusedWidgetId;
  FocusIndexScratch* scratch = LazyTls<FocusIndexScratch>::get();
  // The scratch is shared by all views of the thread, so the index is rebuilt from this view's
  // nodes for each navigation key.
  scratch->index.build(nodes);
  const cwr::FocusNodeIndex* index = &scratch->index;
  // A focused id missing from the tree leaves `current` not present: Tab still looks for a target,
  // while the other keys stop further down.
  const auto focusedAt = previous != 0 ? index->first(previous) : std::nullopt;
  const WidgetFocusTarget current =
      focusedAt ? widget_routing::focusTargetFromLayoutNode(nodes, *focusedAt) : WidgetFocusTarget{};

  const auto apply = [&](const WidgetFocusTarget& target) -> Result<CanvasWidgetTraversal> {
    const bool moved = VORLIN_TRY(setCanvasWidgetFocusFromKeyboardMoved(rt, viewIndex, previous, target.id));
    return CanvasWidgetTraversal{.consumed = true, .focusMoved = moved};
  };

  if (tab) {
    if (current.present && cwr::canvasWidgetKeepsTab(nodes, *focusedAt, !m.any())) return CanvasWidgetTraversal{};
    const WidgetFocusTarget target = cwr::canvasWidgetTabTarget(nodes, previous, m.shift, index);
    if (!target.present) return CanvasWidgetTraversal{};
    const size_t landed = static_cast<size_t>(target.index);
    // Asks about a plain Tab even when Shift was held, because the answer concerns the key's
    // repeats at the new widget, not this step.
    const bool keeps = cwr::canvasWidgetKeepsTab(nodes, landed, true);
    const CanvasWidgetTraversal done = VORLIN_TRY(apply(target));
    if (done.focusMoved && keeps) rt.views[viewIndex].widgets.swallowTabUntilRelease = true;
    return done;
  }

  if (!current.present) return CanvasWidgetTraversal{};
  // `current` is present only when `focusedAt` holds an index, so it can be dereferenced here.
  const size_t at = *focusedAt;
  const Widget& focused = nodes[at].widget;
  // Focus without the ring marks the pointer's doing; tree items are exempt and navigate anyway.
  if (previous != w.focusVisibleWidgetId && focused.kind == WidgetKind::list_item &&
      widget_semantics::effectiveRole(focused) != WidgetRole::treeitem) {
    return CanvasWidgetTraversal{};  // a list item the pointer focused does not navigate
  }

  if (edge) {
    const bool toLast = *edge == cwr::FocusEdge::last;
    WidgetFocusTarget target = cwr::canvasWidgetTreeFocusEdgeTarget(nodes, at, toLast);
    if (!target.present) target = cwr::canvasWidgetGroupFocusEdgeTarget(nodes, at, focused.kind, toLast);
    if (!target.present) return CanvasWidgetTraversal{};
    return apply(target);
  }

  // Tab and edge keys have returned by now, so `direction` holds a value.
  const bool upDown = *direction == WidgetFocusDirection::up || *direction == WidgetFocusDirection::down;
  WidgetFocusTarget target{};
  if (upDown && (focused.kind == WidgetKind::select || focused.kind == WidgetKind::combo_box)) {
    if (const auto menu = view_widget_tree::canvasWidgetOwnedMenuSurfaceIndex(nodes, at)) {
      const auto entry =
          view_widget_tree::canvasWidgetMenuSurfaceEntryId(nodes, *menu, *direction == WidgetFocusDirection::up);
      if (entry) target = widget_runtime::WidgetLayoutTree{nodes}.focusTargetById(*entry);
    }
  }
  // The rules run from most to least specific, each only when the earlier ones found nothing. The
  // spatial search comes last, and its find counts only if the allowed check accepts the pair of
  // widgets.
  if (!target.present) target = cwr::canvasWidgetTreeDirectionalFocusTarget(nodes, current, *direction);
  if (!target.present) target = cwr::canvasWidgetGroupDirectionalFocusTarget(nodes, current, *direction);
  if (!target.present) {
    const WidgetFocusTarget spatial = widget_runtime::WidgetLayoutTree{nodes}.focusTarget(previous, *direction);
    if (spatial.present && cwr::canvasWidgetSpatialFocusAllowed(
                               nodes, at, focused.kind, static_cast<size_t>(spatial.index), spatial.kind, *direction)) {
      target = spatial;
    }
  }
  if (!target.present) return CanvasWidgetTraversal{};
  return apply(target);
}

Result<view_widget_tree::CanvasWidgetSurfaceDismissal> applyCanvasWidgetSurfaceCloseKey(
    Runtime& rt, size_t viewIndex, std::string_view key, const platform::types::Modifiers& m) noexcept {
  using view_widget_tree::CanvasWidgetSurfaceDismissal;
  if (!canvasView(rt, viewIndex) || !rt.views[viewIndex].focused) return CanvasWidgetSurfaceDismissal{};
  if (m.control || m.option || m.primary || m.command) return CanvasWidgetSurfaceDismissal{};
  const bool escape = cwr::canvasWidgetKeyNameIs(key, "escape") || cwr::canvasWidgetKeyNameIs(key, "esc");
  const bool tab = cwr::canvasWidgetKeyNameIs(key, "tab");
  // Shift blocks Escape but not Tab, so Shift+Tab can also close a menu.
  if ((escape && m.shift) || (!escape && !tab)) return CanvasWidgetSurfaceDismissal{};

  view::RuntimeView& v = rt.views[viewIndex];
  const uint64_t focused = v.widgets.focusedWidgetId;
  // Without a focused widget no focus can leave a menu; Escape goes on with id 0.
  if (tab && focused == 0) return CanvasWidgetSurfaceDismissal{};
  // Saved first because the dismissal works on the view itself and may change its cursor.
  const uint8_t cursorBefore = v.widgets.cursor;
  const CanvasWidgetSurfaceDismissal dismissed =
      VORLIN_TRY(escape ? view_widget_tree::dismissCanvasWidgetSurfaceFromEscape(v, focused)
                        : view_widget_tree::dismissCanvasWidgetMenuSurfaceForFocusDeparture(v, focused));
  if (!dismissed.present) return dismissed;
  const auto& s = rt.options.platform.services;
  if (rt.views[viewIndex].widgets.cursor != cursorBefore && s.setViewCursor != nullptr) {
    const view::RuntimeView& cv = rt.views[viewIndex];
    VORLIN_TRY(s.setViewCursor(s.context, cv.windowId, cv.label.view(), cv.widgets.cursor));
  }
  // The rectangle is relative to the view: one at x 20 in a view at x 100 is queued at x 120.
  // Inside a refresh batch the repaint of the widgets waits for the batch's end.
  VORLIN_TRY(invalidateForCanvasWidgetDirty(rt, viewIndex, dismissed.dirty));
  return dismissed;
}

}  // namespace vorlin::runtime::canvas_widget_events
