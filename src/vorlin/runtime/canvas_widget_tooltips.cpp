/*
 * Chooses the anchored tooltip a canvas view shows and writes that choice into the hidden flags of
 * its layout nodes. Reasons enter through reconcileCanvasTooltipIntent, which hands them to the
 * rules for hover, travel, press, focus and moved content. The rules share the tooltip fields of
 * the view's CanvasWidgetState: a shown and a pending tooltip with their owners, the pending, warm
 * and travel times, and the travel origin. A rule that changes the shown id then commits it, which
 * sets the flags and invalidates. No timer runs, so tickCanvasTooltips has to be called at frames
 * for the pending and travel deadlines to take effect.
 */
#include "vorlin/runtime/canvas_widget_tooltips.hpp"

#include <cmath>

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::view_widget_tree {

namespace {

// A tooltip widget that is not an anchored surface has no owner here, and the commit leaves its
// hidden flag as it is.
bool isAnchoredTooltip(const WidgetLayoutNode& n) noexcept {
  return n.widget.kind == WidgetKind::tooltip && n.widget.anchoredSurface != 0;
}

// Walks backwards, so the first hit is the last in node order: with tooltips at nodes 3 and 5
// under parent 2, the result is 5. hasParent is tested first because a parent value of 0 is also a
// node index.
std::optional<size_t> lastAnchoredTooltipUnder(std::span<const WidgetLayoutNode> nodes, uint64_t parent) noexcept {
  for (size_t i = nodes.size(); i-- > 0;) {
    if (nodes[i].hasParent != 0 && nodes[i].parent == parent && isAnchoredTooltip(nodes[i])) return i;
  }
  return std::nullopt;
}

}  // namespace

// Siblings without a tooltip of their own share their parent's last one. The same fallback makes
// that tooltip, itself a child of the parent, resolve to itself when it is the hovered node, so
// hovering it does not count as reaching another tooltip.
std::optional<size_t> canvasWidgetOwnedTooltipIndex(const view::RuntimeView& view, size_t ownerIndex) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (ownerIndex >= nodes.size()) return std::nullopt;
  if (const auto own = lastAnchoredTooltipUnder(nodes, ownerIndex)) return own;
  if (nodes[ownerIndex].hasParent == 0) return std::nullopt;
  return lastAnchoredTooltipUnder(nodes, nodes[ownerIndex].parent);
}

// A tooltip node whose own id is 0 comes out the same as no tooltip, as 0 means none throughout
// the tooltip state.
uint64_t canvasWidgetOwnedTooltipIdForOwner(const view::RuntimeView& view, uint64_t ownerId) noexcept {
  if (ownerId == 0) return 0;
  const auto owner = findWidgetNode(view, ownerId);
  if (!owner) return 0;
  const auto tooltip = canvasWidgetOwnedTooltipIndex(view, *owner);
  return tooltip ? view.widgets.layoutNodes[*tooltip].widget.id : 0;
}

}  // namespace vorlin::runtime::view_widget_tree

namespace vorlin::runtime::canvas_widget_events {

namespace {

using commands::Point;
using view::RuntimeView;
using view_widget_tree::CanvasWidgetState;

// How long the pointer may stay in the travel fan without reaching the
// tooltip or its owner.
constexpr uint64_t kTravelWindowNs = 400'000'000;

bool isCanvasView(const Runtime& rt, size_t viewIndex) noexcept {
  return viewIndex < rt.views.size() && rt.views[viewIndex].kind == platform::types::ViewKind::gpu_surface;
}

// The larger of the view's two clocks: its last frame and its last input.
uint64_t nowNs(const RuntimeView& v) noexcept {
  return v.timing.timestampNs > v.timing.inputTimestampNs ? v.timing.timestampNs : v.timing.inputTimestampNs;
}

// Saturates, since a sum that wrapped would give a deadline in the past that falls due at once: 10
// added to UINT64_MAX - 5 gives UINT64_MAX.
uint64_t laterBy(uint64_t now, uint64_t ns) noexcept { return now > UINT64_MAX - ns ? UINT64_MAX : now + ns; }

// The application is active and the view's window is the focused one.
bool showsTooltips(const Runtime& rt, const RuntimeView& v) noexcept {
  if (!rt.appActive) return false;
  for (const auto& w : rt.windows) {
    if (w.id == v.windowId) return w.open && w.focused;
  }
  // A view whose window is not in the list shows no new tooltips.
  return false;
}

const tokens::DesignTokens& viewTokens(const RuntimeView& v) noexcept {
  return view_widget_scroll::canvasWidgetViewTokens(v);
}

// The frame of the node with widget id `id`, if there is one.
std::optional<Rect> nodeFrame(const RuntimeView& v, uint64_t id) noexcept {
  if (id == 0) return std::nullopt;
  const auto index = view_widget_tree::findWidgetNode(v, id);
  if (!index) return std::nullopt;
  return v.widgets.layoutNodes[*index].frame;
}

bool insideNode(const RuntimeView& v, uint64_t id, Point p) noexcept {
  const auto frame = nodeFrame(v, id);
  return frame && canvasTooltipRectContains(*frame, p);
}

// `p` lies in the fan from the travel origin to the shown tooltip or to
// its owner.
bool inTravelFan(const RuntimeView& v, Point p) noexcept {
  // The owner's frame counts as well as the tooltip's, so a pointer turning back to the owner is
  // still travelling. An id no longer in the tree adds no fan.
  const CanvasWidgetState& w = v.widgets;
  for (const uint64_t id : {w.tooltipShownId, w.tooltipShownOwnerId}) {
    const auto frame = nodeFrame(v, id);
    if (frame && canvasTooltipTravelFanContains(*frame, p, w.tooltipTravelOrigin)) return true;
  }
  return false;
}

// Rules driven by the pointer test this before hiding, so that moving the pointer away does not
// take down a tooltip that the focus ring brought up.
bool shownByPointer(const CanvasWidgetState& w) noexcept { return w.tooltipShownId != 0 && !w.tooltipShownByFocus; }

void clearPending(CanvasWidgetState& w) noexcept {
  w.tooltipPendingId = 0;
  w.tooltipPendingOwnerId = 0;
  w.tooltipPendingDeadlineNs = 0;
}

// Leaves the warm and travel times alone; a caller that ends a travel must zero its deadline
// itself.
void clearShown(CanvasWidgetState& w) noexcept {
  w.tooltipShownId = 0;
  w.tooltipShownOwnerId = 0;
  w.tooltipShownByFocus = false;
}

// The shown id is cleared before the commit, because the commit derives each hidden flag from it.
Status hide(Runtime& rt, size_t viewIndex) noexcept {
  clearShown(rt.views[viewIndex].widgets);
  return commitCanvasTooltipVisibility(rt, viewIndex);
}

// Hides the shown tooltip and keeps the view warm: the next owner the
// pointer reaches shows its tooltip at once.
Status hideWithWarmUp(Runtime& rt, size_t viewIndex) noexcept {
  RuntimeView& v = rt.views[viewIndex];
  // Widened to 64 bits before milliseconds become nanoseconds. A window of 300 ms at 2'000'000'000
  // gives 2'300'000'000.
  v.widgets.tooltipWarmUntilNs = laterBy(nowNs(v), uint64_t{viewTokens(v).tooltipWarmWindowMs()} * 1'000'000);
  v.widgets.tooltipTravelDeadlineNs = 0;
  return hide(rt, viewIndex);
}

// Drops whatever was pending, be it this tooltip or one it supersedes. The ids are taken by value,
// so the tick can pass the pending fields that are cleared here.
Status show(Runtime& rt, size_t viewIndex, uint64_t tooltipId, uint64_t ownerId, bool byFocus) noexcept {
  CanvasWidgetState& w = rt.views[viewIndex].widgets;
  w.tooltipShownId = tooltipId;
  w.tooltipShownOwnerId = ownerId;
  w.tooltipShownByFocus = byFocus;
  clearPending(w);
  return commitCanvasTooltipVisibility(rt, viewIndex);
}

// The tooltip's own delay, else the tokens'.
uint64_t tooltipDelayMs(const RuntimeView& v, uint64_t tooltipId) noexcept {
  if (const auto index = view_widget_tree::findWidgetNode(v, tooltipId)) {
    const int32_t own = v.widgets.layoutNodes[*index].widget.tooltipDelayMs;
    // Zero is a delay of its own and shows the tooltip at once; a negative value means unset and
    // falls through to the tokens.
    if (own >= 0) return static_cast<uint64_t>(own);
  }
  return viewTokens(v).tooltipDelayMs();
}

Rect viewRect(const RuntimeView& v) noexcept { return {0, 0, v.frame.width, v.frame.height}; }

}  // namespace

// Works in two passes: the first unites the bounds of the tooltips whose flag is about to flip,
// the second writes the flags. Going from tooltip 7 to 9 flips both, so the damage covers the
// place one leaves and the place the other takes.
Status commitCanvasTooltipVisibility(Runtime& rt, size_t viewIndex) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  RuntimeView& v = rt.views[viewIndex];
  CanvasWidgetState& w = v.widgets;
  auto nodes = w.layoutNodes.span();
  commands::OptionalRect changed{{0, 0, 0, 0}, false};
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!view_widget_tree::isAnchoredTooltip(nodes[i])) continue;
    const uint64_t id = nodes[i].widget.id;
    // Without the test for 0, a tooltip with id 0 would match a shown id of 0, which means none,
    // and become visible.
    const bool hidden = id == 0 || id != w.tooltipShownId;
    if (hidden == (nodes[i].widget.hidden != 0)) continue;
    const Rect bounds = view_widget_tree::canvasWidgetDirtyBounds(v, i, nodes[i].frame).value_or(nodes[i].frame);
    changed = commands::unionOptionalBounds(changed, {bounds, true});
  }
  for (WidgetLayoutNode& n : nodes) {
    if (!view_widget_tree::isAnchoredTooltip(n)) continue;
    n.widget.hidden = n.widget.id == 0 || n.widget.id != w.tooltipShownId ? 1 : 0;
  }
  // Has to follow the flag writes, so that the semantics are collected from the new visibility.
  VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(v));
  return invalidateForCanvasWidgetDirty(rt, viewIndex, changed.present ? changed.rect : viewRect(v));
}

// First hides a pointer tooltip that no longer fits, then drops a pending one that belongs
// elsewhere, then starts the delay or shows at once. Going from one owner straight to another
// passes through all of it: the hide makes the view warm, and the warm view skips the second
// owner's delay.
Status updateCanvasTooltipIntentForHoverChange(Runtime& rt, size_t viewIndex, uint64_t hoveredId,
                                               std::optional<Point> point) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  const RuntimeView& v = rt.views[viewIndex];
  const CanvasWidgetState& w = v.widgets;
  const uint64_t tooltip = view_widget_tree::canvasWidgetOwnedTooltipIdForOwner(v, hoveredId);
  const uint64_t shown = w.tooltipShownId;
  // A pointer inside the shown tooltip keeps it up, and further down also stops a widget lying
  // beneath it from starting its own.
  const bool inside = point && shownByPointer(w) && insideNode(v, shown, *point);
  if (shownByPointer(w) && tooltip != shown) {
    // Travel excuses a hovered widget without a tooltip; one that owns another tooltip ends the
    // travel. With no point, neither excuse applies.
    const bool travelling = tooltip == 0 && point && inTravelFan(v, *point);
    if (!inside && !travelling) VORLIN_TRY(hideWithWarmUp(rt, viewIndex));
  }
  CanvasWidgetState& ws = rt.views[viewIndex].widgets;
  if (ws.tooltipPendingId != 0 && tooltip != ws.tooltipPendingId) clearPending(ws);
  if (tooltip == 0 || tooltip == ws.tooltipShownId || inside || !showsTooltips(rt, v)) return {};
  const uint64_t now = nowNs(v);
  const uint64_t delayMs = tooltipDelayMs(v, tooltip);
  // With a delay of 500 ms, now at 1'000'000'000 and no warmth, the deadline is 1'500'000'000. The
  // view is already cold when now equals the warm time.
  if (delayMs != 0 && now >= ws.tooltipWarmUntilNs) {
    // A tooltip already pending keeps its first deadline and owner, so moving between siblings
    // that share it does not restart the delay.
    if (ws.tooltipPendingId != tooltip) {
      ws.tooltipPendingId = tooltip;
      ws.tooltipPendingOwnerId = hoveredId;
      ws.tooltipPendingDeadlineNs = laterBy(now, delayMs * 1'000'000);
      // Recorded now because the tick that later shows the tooltip has no pointer position to
      // start the fan from.
      if (point) ws.tooltipTravelOrigin = *point;
    }
    return {};
  }
  // A travel deadline left from the tooltip before would make the tick hide this one.
  ws.tooltipTravelDeadlineNs = 0;
  if (point) ws.tooltipTravelOrigin = *point;
  return show(rt, viewIndex, tooltip, hoveredId, false);
}

Status updateCanvasTooltipIntentForPointerTravel(Runtime& rt, size_t viewIndex, uint64_t hoveredId,
                                                 Point point) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  RuntimeView& v = rt.views[viewIndex];
  CanvasWidgetState& w = v.widgets;
  if (!shownByPointer(w)) return {};
  // Over the owner or inside the tooltip the pointer has arrived: the fan will start from the last
  // such point, and no deadline runs.
  if (hoveredId == w.tooltipShownOwnerId || insideNode(v, w.tooltipShownId, point)) {
    w.tooltipTravelOrigin = point;
    w.tooltipTravelDeadlineNs = 0;
    return {};
  }
  if (inTravelFan(v, point)) {
    // Each move within the fan renews the time: a move at 1'000'000'000 allows until
    // 1'400'000'000, another at 1'300'000'000 until 1'700'000'000. The tooltip thus goes when the
    // pointer rests on the way.
    w.tooltipTravelDeadlineNs = laterBy(nowNs(v), kTravelWindowNs);
    return {};
  }
  return hideWithWarmUp(rt, viewIndex);
}

Status updateCanvasTooltipIntentForPress(Runtime& rt, size_t viewIndex) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  CanvasWidgetState& w = rt.views[viewIndex].widgets;
  clearPending(w);
  w.tooltipWarmUntilNs = 0;
  w.tooltipTravelDeadlineNs = 0;
  // Hides a focus tooltip too. The commit is skipped when none is shown, as a commit that changes
  // no flag invalidates the whole view.
  if (w.tooltipShownId != 0) return hide(rt, viewIndex);
  return {};
}

// Shows without delay and commits once at the end, so replacing one focus tooltip with another
// takes a single commit. A pending tooltip other than the focused widget's keeps waiting and may
// still replace it.
Status updateCanvasTooltipIntentForFocusVisibleChange(Runtime& rt, size_t viewIndex, uint64_t focusedId) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  RuntimeView& v = rt.views[viewIndex];
  CanvasWidgetState& w = v.widgets;
  const uint64_t tooltip = view_widget_tree::canvasWidgetOwnedTooltipIdForOwner(v, focusedId);
  bool changed = false;
  if (w.tooltipShownId != 0 && w.tooltipShownByFocus && w.tooltipShownId != tooltip) {
    clearShown(w);
    changed = true;
  }
  if (tooltip != 0 && showsTooltips(rt, v)) {
    // When the pointer already shows this tooltip, it stays marked as the pointer's and leaves
    // with the pointer, not with the ring.
    if (w.tooltipShownId != tooltip) {
      w.tooltipShownId = tooltip;
      w.tooltipShownOwnerId = focusedId;
      w.tooltipShownByFocus = true;
      changed = true;
    }
    if (w.tooltipTravelDeadlineNs != 0) changed = true;
    w.tooltipTravelDeadlineNs = 0;
    if (w.tooltipPendingId == tooltip) {
      clearPending(w);
      changed = true;
    }
  }
  if (changed) return commitCanvasTooltipVisibility(rt, viewIndex);
  return {};
}

Status reconcileCanvasTooltipIntentForMovedContent(Runtime& rt, size_t viewIndex, std::optional<Point> point,
                                                   bool pointGiven,
                                                   const CanvasTooltipIntentReason* previous) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  RuntimeView& v = rt.views[viewIndex];
  CanvasWidgetState& w = v.widgets;
  if (!pointGiven) point.reset();
  // The focus-ring owner from before still has the ring (from the keyboard,
  // in the focused view) but owns another tooltip now.
  const auto focusOwnerTooltipChanged = [&]() {
    if (previous == nullptr || previous->previousFocusOwnerId == 0) return false;
    if (!v.focused || w.focusVisibleWidgetId != previous->previousFocusOwnerId) return false;
    return view_widget_tree::canvasWidgetOwnedTooltipIdForOwner(v, previous->previousFocusOwnerId) !=
           previous->previousFocusTooltipId;
  };

  // No pointer position is known, so this acts as if the pointer had left: hover state goes, and a
  // focus tooltip stays unless its owner now has another.
  if (!point && !w.tooltipPoint) {
    (void)view_widget_tree::reconcileCanvasWidgetRenderStateAfterScroll(v, std::nullopt);
    clearPending(w);
    w.tooltipWarmUntilNs = 0;
    w.tooltipTravelDeadlineNs = 0;
    if (shownByPointer(w)) VORLIN_TRY(hide(rt, viewIndex));
    if (focusOwnerTooltipChanged()) {
      VORLIN_TRY(updateCanvasTooltipIntentForFocusVisibleChange(rt, viewIndex, previous->previousFocusOwnerId));
    }
    return {};
  }

  const Point p = point ? *point : *w.tooltipPoint;
  // Read before the re-test below, which may replace the hovered id in place.
  const uint64_t hoveredBefore = w.hoveredWidgetId;
  (void)view_widget_tree::reconcileCanvasWidgetRenderStateAfterScroll(v, p);
  const uint64_t hovered = w.hoveredWidgetId;

  bool hid = false;
  if (shownByPointer(w)) {
    if (hovered == w.tooltipShownOwnerId || insideNode(v, w.tooltipShownId, p)) {
      w.tooltipTravelOrigin = p;
      w.tooltipTravelDeadlineNs = 0;
    } else {
      // The content moved, not the pointer: the owner that came under it
      // waits for its own delay rather than showing at once as it would
      // after the pointer crossed from one owner to the next.
      w.tooltipWarmUntilNs = 0;
      w.tooltipTravelDeadlineNs = 0;
      VORLIN_TRY(hide(rt, viewIndex));
      // Makes the hover rule run even if the hovered id stayed the same, so that a widget already
      // under the travelling pointer gets its turn.
      hid = true;
    }
  }
  // For a scroll the hover rule gets no point, so its inside and fan tests cannot hold a tooltip;
  // a rebuild passes the point along.
  const std::optional<Point> passed = previous != nullptr ? std::optional<Point>(p) : std::nullopt;
  if (hovered != hoveredBefore || hid) {
    VORLIN_TRY(updateCanvasTooltipIntentForHoverChange(rt, viewIndex, hovered, passed));
  }
  if (previous != nullptr) {
    // A rebuild can keep the hovered id and change its tooltip, say owner 12 going from tooltip 30
    // to 31. The comparison of hovered ids above does not notice that.
    if (hovered == previous->previousHoveredOwnerId && hovered != 0 &&
        view_widget_tree::canvasWidgetOwnedTooltipIdForOwner(v, hovered) != previous->previousHoveredTooltipId) {
      VORLIN_TRY(updateCanvasTooltipIntentForHoverChange(rt, viewIndex, hovered, passed));
    }
    if (focusOwnerTooltipChanged()) {
      VORLIN_TRY(updateCanvasTooltipIntentForFocusVisibleChange(rt, viewIndex, previous->previousFocusOwnerId));
    }
  }
  // Makes up for the hover rule having had no point after a scroll: the fan of a pending or shown
  // tooltip starts where the pointer is now.
  if (hovered != 0 && (hovered == w.tooltipPendingOwnerId || (shownByPointer(w) && hovered == w.tooltipShownOwnerId))) {
    w.tooltipTravelOrigin = p;
  }
  return {};
}

Status reconcileCanvasContentMoved(Runtime& rt, size_t viewIndex, const CanvasTooltipIntentReason& reason) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  // Saved first because the step overwrites the cursor in the view's state.
  const uint8_t cursorBefore = rt.views[viewIndex].widgets.cursor;
  VORLIN_TRY(reconcileCanvasTooltipIntent(rt, viewIndex, reason));
  const auto& s = rt.options.platform.services;
  if (!isCanvasView(rt, viewIndex) || rt.views[viewIndex].widgets.cursor == cursorBefore ||
      s.setViewCursor == nullptr) {
    return {};
  }
  const RuntimeView& v = rt.views[viewIndex];
  return s.setViewCursor(s.context, v.windowId, v.label.view(), v.widgets.cursor);
}

Status reconcileCanvasTooltipIntent(Runtime& rt, size_t viewIndex, const CanvasTooltipIntentReason& reason) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  CanvasWidgetState& w = rt.views[viewIndex].widgets;
  using Tag = CanvasTooltipIntentTag;
  // Kept for later content_moved and content_replaced reasons, which carry no point. A release is
  // recorded too, though it triggers no rule.
  if (reason.tag == Tag::pointer || reason.tag == Tag::press) w.tooltipPoint = reason.point;
  if (reason.tag == Tag::pointer_gone) w.tooltipPoint.reset();
  switch (reason.tag) {
    case Tag::pointer: {
      const uint64_t hovered = reason.widgetId;
      // Compares with the hovered id stored in the view, which this step does not update for
      // pointer input. The caller must store the new id afterwards, or the hover rule is skipped.
      if (hovered != w.hoveredWidgetId) {
        VORLIN_TRY(updateCanvasTooltipIntentForHoverChange(rt, viewIndex, hovered, reason.point));
      }
      if (reason.phase == CanvasPointerPhase::move || reason.phase == CanvasPointerPhase::drag) {
        const bool shownBefore = shownByPointer(w);
        VORLIN_TRY(updateCanvasTooltipIntentForPointerTravel(rt, viewIndex, hovered, reason.point));
        // The travel rule has just hidden the tooltip and left the view warm. Running the hover
        // rule again lets the widget under the pointer show its own at once, even when the hovered
        // id did not change.
        if (shownBefore && w.tooltipShownId == 0 && hovered != 0) {
          VORLIN_TRY(updateCanvasTooltipIntentForHoverChange(rt, viewIndex, hovered, reason.point));
        }
      }
      // Comes last, so a press also takes down a tooltip that the hover rule showed in this same
      // step.
      if (reason.phase == CanvasPointerPhase::down) VORLIN_TRY(updateCanvasTooltipIntentForPress(rt, viewIndex));
      break;
    }
    case Tag::press:
      if (reason.pressed) VORLIN_TRY(updateCanvasTooltipIntentForPress(rt, viewIndex));
      break;
    case Tag::pointer_gone:
      // Clears the warmth as well, so a pointer that comes back waits the full delay. A focus
      // tooltip stays.
      clearPending(w);
      w.tooltipWarmUntilNs = 0;
      w.tooltipTravelDeadlineNs = 0;
      if (shownByPointer(w)) VORLIN_TRY(hide(rt, viewIndex));
      break;
    case Tag::content_moved_at_point:
      VORLIN_TRY(reconcileCanvasTooltipIntentForMovedContent(rt, viewIndex, reason.point, true, nullptr));
      break;
    case Tag::content_moved:
      VORLIN_TRY(reconcileCanvasTooltipIntentForMovedContent(rt, viewIndex, std::nullopt, false, nullptr));
      break;
    case Tag::content_replaced:
      VORLIN_TRY(reconcileCanvasTooltipIntentForMovedContent(rt, viewIndex, std::nullopt, false, &reason));
      break;
    case Tag::focus_ring_moved:
      VORLIN_TRY(updateCanvasTooltipIntentForFocusVisibleChange(rt, viewIndex, reason.widgetId));
      break;
    case Tag::focus_ring_gone:
      if (w.tooltipShownId != 0 && w.tooltipShownByFocus) VORLIN_TRY(hide(rt, viewIndex));
      break;
    case Tag::reset: {
      // Read before the clearing below, so the commit, and the damage it brings, is spent when a
      // tooltip was really up.
      const bool wasShown = w.tooltipShownId != 0;
      clearPending(w);
      clearShown(w);
      w.tooltipWarmUntilNs = 0;
      w.tooltipTravelDeadlineNs = 0;
      if (wasShown) VORLIN_TRY(commitCanvasTooltipVisibility(rt, viewIndex));
      break;
    }
  }
  const RuntimeView& v = rt.views[viewIndex];
  // The warm time asks for no frames, as it is just compared when a hover might show a tooltip.
  if (v.widgets.tooltipPendingId != 0 || v.widgets.tooltipTravelDeadlineNs != 0) {
    invalidateForCanvasWidgetRenderStateDirty(rt, viewIndex, viewRect(v));
  }
  return {};
}

Status resetCanvasTooltipsOfWindow(Runtime& rt, std::optional<uint64_t> windowId) noexcept {
  Status result = {};
  for (size_t i = 0; i < rt.views.size(); ++i) {
    if (windowId && rt.views[i].windowId != *windowId) continue;
    // Needs no check of the view's kind, because the step returns success for views that are not
    // canvas views.
    auto r = reconcileCanvasTooltipIntent(rt, i, CanvasTooltipIntentReason::reset());
    if (!r && result) result = r;
  }
  return result;
}

Status tickCanvasTooltips(Runtime& rt, size_t viewIndex) noexcept {
  if (!isCanvasView(rt, viewIndex)) return {};
  RuntimeView& v = rt.views[viewIndex];
  CanvasWidgetState& w = v.widgets;
  // Drops what is waiting but leaves a shown tooltip up; hiding it on loss of focus is the work of
  // the reset reason.
  if (!showsTooltips(rt, v)) {
    clearPending(w);
    w.tooltipTravelDeadlineNs = 0;
    return {};
  }
  const uint64_t now = nowNs(v);
  // Tested before the pending deadline, so when both are due in one frame the old tooltip is
  // hidden first and the pending one then shows.
  if (shownByPointer(w) && w.tooltipTravelDeadlineNs != 0 && now >= w.tooltipTravelDeadlineNs) {
    VORLIN_TRY(hideWithWarmUp(rt, viewIndex));
  }
  if (w.tooltipPendingId != 0 && now >= w.tooltipPendingDeadlineNs) {
    w.tooltipTravelDeadlineNs = 0;
    VORLIN_TRY(show(rt, viewIndex, w.tooltipPendingId, w.tooltipPendingOwnerId, false));
  }
  // A deadline still ahead is tested at a later frame: ask for one.
  if (w.tooltipPendingId != 0 || w.tooltipTravelDeadlineNs != 0) {
    // A tooltip due at 1'500'000'000 and tested at 1'200'000'000 gets another frame here; the
    // first frame at or past its deadline shows it.
    return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
  }
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_events
