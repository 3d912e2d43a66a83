/*
 * Moves split fractions and the rows around accordions a step at a time. A tween or transition
 * keeps its start, its target and a start time, where 0 means that the clock has not begun and the
 * next advance sets it. An advance turns the time into an eased value, writes the interpolated
 * geometry into the view's layout nodes, invalidates what moved and requests another frame until
 * the end. Order matters around an installation: fractions and the transition plan are worked out
 * against the tree still shown, while the plan's execution and the installation tweens act on the
 * installed one.
 */
#include "vorlin/runtime/canvas_widget_tween.hpp"

#include <cmath>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::runtime::canvas_widget_state {

using view_widget_tree::CanvasWidgetLayoutTransition;
using view_widget_tree::CanvasWidgetLayoutTransitionEntry;
namespace events = canvas_widget_events;
namespace display = canvas_widget_display;
using widget_tree::subtreeEnd;

namespace {

// Keeps the low two bits, so a stored byte such as 7 gives 3 and the result stays within 0 to 3.
LayoutTweenEasing easingOf(uint8_t bits) noexcept { return static_cast<LayoutTweenEasing>(bits & 3); }

// The index holds only until the next removeTween, which may put another tween there.
std::optional<size_t> tweenOf(const view::RuntimeView& v, uint64_t widgetId) noexcept {
  const auto& tweens = v.widgets.layoutTweens;
  for (size_t i = 0; i < tweens.size(); ++i) {
    if (tweens[i].widgetId == widgetId) return i;
  }
  return std::nullopt;
}

// Packed: the last tween takes the place of the one removed.
void removeTween(view::RuntimeView& v, size_t i) noexcept {
  auto& tweens = v.widgets.layoutTweens;
  // Needs i below the size. Removing index 1 of [a, b, c] leaves [a, c], so a loop that removes
  // must look at the same index again.
  tweens[i] = tweens[tweens.size() - 1];
  tweens.popBack();
}

// Moves split `index` to `fraction` and invalidates what that changed;
// true when the split moved.
Result<bool> moveSplit(Runtime& rt, size_t viewIndex, size_t index, bool queueResize, float fraction) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  // An error is passed on, whereas an empty result means that the split stayed where it was and
  // there is nothing to invalidate.
  const auto dirty =
      VORLIN_TRY(view_widget_control::applyCanvasWidgetSplitFractionMoved(v, index, queueResize, fraction));
  if (!dirty) return false;
  VORLIN_TRY(events::invalidateForCanvasWidgetDirty(rt, viewIndex, *dirty));
  return true;
}

}  // namespace

// --- Split tweens.

Status startCanvasWidgetLayoutTweenForView(Runtime& rt, size_t viewIndex, const CanvasWidgetLayoutTweenRequest& request,
                                           bool queueResize) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidViewOptions);
  if (request.widgetId == 0 || !std::isfinite(request.target)) return fail(ErrorName::InvalidCommand);
  view::RuntimeView& v = rt.views[viewIndex];
  const auto index = view_widget_tree::findWidgetNode(v, request.widgetId);
  if (!index || v.widgets.layoutNodes[*index].widget.kind != WidgetKind::split) return fail(ErrorName::InvalidCommand);
  const bool immediate = request.durationMs == 0 || rt.appearance.reduceMotion;
  // Read before anything moves the split, since it becomes the start of a new or retargeted tween.
  const float current = v.widgets.layoutNodes[*index].widget.value;
  auto& tweens = v.widgets.layoutTweens;

  if (const auto running = tweenOf(v, request.widgetId)) {
    if (immediate) {
      // Goes on to the comparison and move below, so the split jumps from the fraction shown now
      // and no tween is left to pull it back.
      removeTween(v, *running);
    } else {
      CanvasWidgetLayoutTween& t = tweens[*running];
      // The running tween keeps its duration, easing and clock here. A tree rebuilt with the same
      // declaration therefore does not restart the motion.
      if (t.target == request.target) return {};
      // Assigns the request part of the tween alone, so the start fraction and the clock are set
      // separately below.
      static_cast<CanvasWidgetLayoutTweenRequest&>(t) = request;
      // A tween from 0.2 to 0.8 that shows 0.5 when 0.3 is asked for goes on from 0.5, without a
      // jump back to 0.2.
      t.startFraction = current;
      // Restarts the clock: the next advance takes its own time as the start, so the full duration
      // runs again.
      t.startNs = 0;
      if (queueResize) view_widget_control::noteCanvasWidgetResizeEvent(v, request.widgetId);
      return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
    }
  }
  if (current == request.target) return {};
  if (!immediate && !tweens.full()) {
    CanvasWidgetLayoutTween t;
    static_cast<CanvasWidgetLayoutTweenRequest&>(t) = request;
    t.startFraction = current;
    (void)tweens.push(t);
    if (queueResize) view_widget_control::noteCanvasWidgetResizeEvent(v, request.widgetId);
    return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
  }
  // Immediate, or eight tweens run already: the target shows at once.
  const auto r = moveSplit(rt, viewIndex, *index, queueResize, request.target);
  // Whether the split moved does not matter to the caller, so only an error is passed on.
  return r ? Status{} : fail(r.error());
}

Status advanceCanvasWidgetLayoutTweens(Runtime& rt, size_t viewIndex, uint64_t nowNs) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidViewOptions);
  view::RuntimeView& v = rt.views[viewIndex];
  auto& tweens = v.widgets.layoutTweens;
  Status status;
  size_t i = 0;
  // The first error ends the loop and leaves the tweens not yet visited in place for a later
  // frame.
  while (status && i < tweens.size()) {
    CanvasWidgetLayoutTween& t = tweens[i];
    const auto index = t.widgetId == 0 ? std::nullopt : view_widget_tree::findWidgetNode(v, t.widgetId);
    if (!index) {
      // The split left the tree: the last tween comes here and is visited next.
      removeTween(v, i);
      continue;
    }
    // A start later than now is pulled back to now, so the elapsed time is not negative; the tween
    // then runs its whole duration from here.
    if (t.startNs == 0 || t.startNs > nowNs) t.startNs = nowNs;
    const float p = layoutTweenProgress(t.durationMs, t.startNs, nowNs);
    const float e = canvasEasedValue(easingOf(t.easing), p, t.springMass, t.springStiffness, t.springDamping);
    // A spring rarely reaches exactly 1 by the end of its duration; the
    // tween ends with its duration all the same, on its target, so that it
    // cannot keep the surface ticking for ever.
    if (e < 1 && p < 1) {
      // From 0.2 to 0.6 an eased value of 0.5 gives 0.2 + 0.5 · 0.4 = 0.4. Steps on the way queue
      // no resize event; the last step does.
      const auto r = moveSplit(rt, viewIndex, *index, false, t.startFraction + e * (t.target - t.startFraction));
      if (!r) status = fail(r.error());
      ++i;
      continue;
    }
    const uint64_t widgetId = t.widgetId;
    const float target = t.target, from = t.startFraction;
    // Passes the target itself instead of an interpolated value, so rounding or a spring still
    // short of 1 leaves no remainder.
    const auto r = moveSplit(rt, viewIndex, *index, true, target);
    if (!r) {
      status = fail(r.error());
      // Leaves before the removal, so the tween stays and the next advance tries its end again.
      break;
    }
    // At rest the split reports its resize, also when the last step no
    // longer moved it: on its target, or held short of it by its panes'
    // minimum widths after the tween moved it.
    const float shown = v.widgets.layoutNodes[*index].widget.value;
    // Covers a last step that moved nothing. With start 0.5, target 0.1 and panes that hold the
    // split at 0.25, shown differs from the start and the resize is noted. A split held at 0.25
    // from the start has not changed, so nothing is noted.
    if (!*r && (shown == target || shown != from)) view_widget_control::noteCanvasWidgetResizeEvent(v, widgetId);
    // The index is not raised, because the last tween now stands here and has not been visited in
    // this pass.
    removeTween(v, i);
  }
  VORLIN_TRY(status);
  if (!tweens.empty()) return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
  return {};
}

namespace {

// Whether the view's pressed widget is the divider of split `splitId`.
uint64_t draggedSplitId(const view::RuntimeView& v) noexcept {
  // The result is the id of the split whose divider is pressed, or 0 when there is none. Callers
  // skip splits with id 0, so 0 matches none of them.
  const uint64_t pressed = v.widgets.pressedWidgetId;
  if (pressed == 0) return 0;
  const auto nodes = v.widgets.layoutNodes.span();
  const auto index = view_widget_tree::findWidgetNode(v, pressed);
  if (!index) return 0;
  const WidgetLayoutNode& divider = nodes[*index];
  // The parent index counts only when the node has a parent, and it is checked against the node
  // count before it is used below.
  if (divider.widget.kind != WidgetKind::split_divider || divider.hasParent == 0 || divider.parent >= nodes.size()) {
    return 0;
  }
  return nodes[divider.parent].widget.id;
}

// Null means that no declaration is recorded for this id, which the caller treats as nothing to
// compare with.
const view_widget_tree::DeclaredScroll* lastDeclared(const view::RuntimeView& v, uint64_t id) noexcept {
  for (const auto& d : v.widgets.declaredScrolls.span()) {
    if (d.widgetId == id) return &d;
  }
  return nullptr;
}

// Per thread: a split's subtree as it was before laying it out again.
struct SplitRelayoutScratch {
  WidgetLayoutNode saved[widget_runtime::kMaxLayoutNodes];
};

// Lays the children of split `index` out again at the split's fraction, in
// place: the same widgets give the same nodes. A layout that would give
// another number of nodes (a virtual grid whose columns follow the width)
// leaves the subtree as it was and slides the panes instead.
Status relayoutSplit(std::span<WidgetLayoutNode> nodes, size_t index, const DesignTokens& tokens) noexcept {
  // The split's descendants occupy index + 1 up to, but not including, this end.
  const size_t end = subtreeEnd(nodes, index);
  SplitRelayoutScratch* scratch = LazyTls<SplitRelayoutScratch>::get();
  std::copy(nodes.begin() + static_cast<ptrdiff_t>(index + 1), nodes.begin() + static_cast<ptrdiff_t>(end),
            scratch->saved);
  const WidgetLayoutNode& split = nodes[index];
  Rect box = widget_layout::widgetContentBox(split.widget, split.frame, tokens);
  // Panes are laid out in the content box, anchored children against the whole frame. Both are
  // narrowed when the split avoids the window controls.
  Rect holder = split.frame;
  if (split.widget.avoidWindowControls) {
    box = widget_layout::narrowForWindowControls(box, tokens);
    holder = widget_layout::narrowForWindowControls(holder, tokens);
  }
  // The sink is cut off at the subtree's end, so a longer layout runs out of room instead of
  // overwriting the nodes that follow the split.
  widget_layout::NodeSink sink{nodes.first(end), index + 1};
  Status laid = widget_layout::layoutSplitChildren(split.widget, box, index, split.depth, sink, tokens);
  if (laid)
    laid = widget_layout::layoutAnchoredChildren(split.widget.children, holder, index, split.depth, sink, tokens);
  // For a split at 4 whose subtree ends at 9, the sink starts at 5 and must stop at exactly 9. Any
  // other count would leave stale nodes or shift the indices of those behind.
  if (laid && sink.count == end) return {};
  // A layout that failed or came out shorter may have written some nodes already, so the saved
  // ones go back before anything else reads them.
  std::copy(scratch->saved, scratch->saved + (end - index - 1), nodes.begin() + static_cast<ptrdiff_t>(index + 1));
  // A full list is the sign of a layout with more nodes, which sliding handles; other errors go to
  // the caller with the subtree restored.
  if (!laid && laid.error() != ErrorName::WidgetLayoutListFull) return laid;
  (void)widget_layout::slideSplitChildren(nodes[index].frame, index, nodes, nodes.size(), nodes[index].widget.value);
  return {};
}

}  // namespace

Result<bool> applyCanvasWidgetWorkingCopySplitFractions(const view::RuntimeView& v,
                                                        std::span<const WidgetLayoutNode> incoming,
                                                        std::span<WidgetLayoutNode> working,
                                                        const DesignTokens& tokens) noexcept {
  // Taken from the tree still shown, where the press happened.
  const uint64_t dragged = draggedSplitId(v);
  const auto current = v.widgets.layoutNodes.span();
  bool changed = false;
  const size_t count = std::min(incoming.size(), working.size());
  for (size_t i = 0; i < count; ++i) {
    WidgetLayoutNode& node = working[i];
    const uint64_t id = node.widget.id;
    if (node.widget.kind != WidgetKind::split || id == 0) continue;
    const float declared = incoming[i].widget.value;
    const uint32_t duration = node.widget.splitTweenMs;
    const bool hasChildren = subtreeEnd(working, i) > i + 1;
    const auto old = view_widget_tree::findWidgetNode(v, id);
    if (!old || current[*old].widget.kind != WidgetKind::split) {
      // A new split opens from its opening fraction; its tween takes it on.
      const float opening = node.widget.splitOpeningFraction;
      // An opening fraction below 0, or one that is not a number, fails this test and leaves the
      // split as laid out.
      if (duration != 0 && opening >= 0 && hasChildren) {
        (void)widget_layout::slideSplitChildren(node.frame, i, working, working.size(), opening);
        changed = true;
      }
      continue;
    }
    const view_widget_tree::DeclaredScroll* last = lastDeclared(v, id);
    if (last == nullptr) continue;
    const float shown = current[*old].widget.value;
    const bool running = tweenOf(v, id).has_value();
    // A declaration that did not change is the same number, NaN included.
    const bool redeclared = !(declared == last->value || (std::isnan(declared) && std::isnan(last->value)));
    // Say 0.5 was declared last and the user moved the split to 0.3. Declaring 0.5 again keeps
    // 0.3. Declaring 0.7 without a duration takes 0.7 here, unless a tween runs. Declaring 0.7
    // with a duration keeps 0.3 for now, as the start of the tween to 0.7.
    if (duration == 0 && redeclared && !running) continue;  // a new declaration wins at once
    if (declared == shown) continue;
    // Set before the children are laid out, because relayoutSplit reads the fraction from this
    // node.
    node.widget.value = shown;
    changed = true;
    if (!hasChildren) continue;
    // Sliding is enough while a tween moves the panes. A split at rest or under the pointer gets a
    // real layout, so its content fits the shown width.
    if (id != dragged && (running || (duration != 0 && redeclared))) {
      (void)widget_layout::slideSplitChildren(node.frame, i, working, working.size(), shown);
    } else {
      VORLIN_TRY(relayoutSplit(working, i, tokens));
    }
  }
  return changed;
}

Status startCanvasWidgetInstallationTweens(Runtime& rt, size_t viewIndex,
                                           std::span<const WidgetLayoutNode> incoming) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidViewOptions);
  const uint64_t dragged = draggedSplitId(rt.views[viewIndex]);
  for (const WidgetLayoutNode& node : incoming) {
    const Widget& w = node.widget;
    // Skipping the dragged split keeps a tween from working against the pointer.
    if (w.kind != WidgetKind::split || w.id == 0 || w.splitTweenMs == 0 || w.value == 0 || w.id == dragged) continue;
    CanvasWidgetLayoutTweenRequest request;
    request.widgetId = w.id;
    request.target = w.value;
    request.durationMs = w.splitTweenMs;
    request.easing = w.splitEasing & 3;
    // InvalidCommand covers, for example, a declared fraction that is not finite; one such split
    // does not stop the tweens of those after it.
    if (auto r = startCanvasWidgetLayoutTweenForView(rt, viewIndex, request, false);
        !r && r.error() != ErrorName::InvalidCommand) {
      return r;
    }
  }
  return {};
}

// --- The accordion layout transition.

namespace {

// Either mark is enough: a value of 0.5 or more, or the selected flag.
bool accordionOpen(const Widget& w) noexcept { return w.value >= 0.5f || w.selected; }

bool toggledByUser(const view::RuntimeView& v, uint64_t id) noexcept {
  for (const uint64_t t : v.widgets.toggledAccordionIds) {
    if (t == id) return true;
  }
  return false;
}

// The node and its widget each hold a frame, and both must change together or readers of the two
// would disagree.
void setVertical(WidgetLayoutNode& node, float y, float height) noexcept {
  node.frame.y = y;
  node.frame.height = height;
  node.widget.frame.y = y;
  node.widget.frame.height = height;
}

}  // namespace

void planCanvasWidgetLayoutTransition(const view::RuntimeView& v, std::span<const WidgetLayoutNode> working,
                                      const DesignTokens& tokens, bool reduceMotion,
                                      CanvasWidgetLayoutTransitionPlan& plan) noexcept {
  const bool active = v.widgets.layoutTransition.active;
  plan.accordionIds.clear();
  plan.entries.clear();
  // The outcome if no accordion changed; the steps below replace it with a start or a cancel.
  plan.kind = active ? LayoutTransitionPlanKind::continue_ : LayoutTransitionPlanKind::nothing;
  const auto cancel = [&] {
    // There is something to cancel only while a transition runs; otherwise the new layout simply
    // shows.
    plan.kind = active ? LayoutTransitionPlanKind::cancel : LayoutTransitionPlanKind::nothing;
    plan.accordionIds.clear();
    plan.entries.clear();
  };
  const auto current = v.widgets.layoutNodes.span();
  // Entries refer to nodes by index, so the plan is valid only if index i means the same widget in
  // both trees.
  if (current.size() != working.size()) return cancel();
  for (size_t i = 0; i < current.size(); ++i) {
    if (current[i].widget.kind != working[i].widget.kind || current[i].widget.id != working[i].widget.id) {
      return cancel();
    }
  }
  for (size_t i = 0; i < current.size(); ++i) {
    const Widget& now = working[i].widget;
    if (now.kind != WidgetKind::accordion || now.id == 0) continue;
    // The toggled list catches an accordion whose shown state already matches the new tree, where
    // comparing the two would find no change.
    if (accordionOpen(current[i].widget) == accordionOpen(now) && !toggledByUser(v, now.id)) continue;
    if (!plan.accordionIds.push(now.id)) return cancel();
  }
  if (plan.accordionIds.empty()) return;  // continue, or nothing
  if (tokens.motionDurationMs() == 0 || reduceMotion) return cancel();
  for (size_t i = 0; i < current.size(); ++i) {
    const Rect& was = current[i].frame;
    const Rect& next = working[i].frame;
    // A number that is not one counts as changed.
    if (!(was.x == next.x) || !(was.width == next.width)) return cancel();
    if (was.y == next.y && was.height == next.height) continue;
    // The start is the place shown now, even in the middle of an earlier transition. A row shown
    // at y 70 that belongs at 100 gets start 70 and target 100.
    if (!plan.entries.push({i, was.y, was.height, next.y, next.height})) return cancel();
  }
  if (!plan.entries.empty()) {
    plan.kind = LayoutTransitionPlanKind::start;
  } else {
    // Accordions changed but no node moves, so the kind chosen at the top stands: a running
    // transition continues, otherwise nothing happens.
    plan.accordionIds.clear();
  }
}

Status executeCanvasWidgetLayoutTransitionPlan(Runtime& rt, size_t viewIndex,
                                               const CanvasWidgetLayoutTransitionPlan& plan,
                                               const DesignTokens& tokens) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidViewOptions);
  view::RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  // Emptied for each kind of plan, so a toggle counts for one installation only.
  w.toggledAccordionIds.clear();
  CanvasWidgetLayoutTransition& tr = w.layoutTransition;
  auto& nodes = w.layoutNodes;
  switch (plan.kind) {
    case LayoutTransitionPlanKind::nothing:
      return {};
    case LayoutTransitionPlanKind::cancel:
      tr = {};
      return {};
    case LayoutTransitionPlanKind::start: {
      tr = {};
      tr.active = true;
      tr.durationMs = tokens.motionDurationMs();
      tr.springMass = tokens.springMass;
      tr.springStiffness = tokens.springStiffness;
      tr.springDamping = tokens.springDamping;
      tr.easing = tokens.motionCurve & 3;
      tr.accordionIds = plan.accordionIds;
      tr.entries = plan.entries;
      // The installed nodes already stand at their targets. They go back to their starts before
      // the semantics are collected, so that these describe what is shown.
      for (const CanvasWidgetLayoutTransitionEntry& e : tr.entries) {
        if (e.nodeIndex < nodes.size()) setVertical(nodes[e.nodeIndex], e.startY, e.startHeight);
      }
      ++w.treeRevision;
      VORLIN_TRY(view_widget_scroll::recollectCanvasWidgetSemantics(v));
      return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
    }
    case LayoutTransitionPlanKind::continue_: {
      if (!tr.active) return {};
      bool changed = false;
      for (CanvasWidgetLayoutTransitionEntry& e : tr.entries) {
        if (e.nodeIndex >= nodes.size()) continue;
        WidgetLayoutNode& node = nodes[e.nodeIndex];
        // The installation has just written the new layout into the node, so its frame is the new
        // target. It must be read before setVertical overwrites it below.
        e.targetY = node.frame.y;
        e.targetHeight = node.frame.height;
        // With start 40 and progress 0.5, a target changed from 100 to 120 moves the row from 70
        // to 80; the start and the clock are kept.
        const float y = e.startY + tr.progress * (e.targetY - e.startY);
        const float height = e.startHeight + tr.progress * (e.targetHeight - e.startHeight);
        if (node.frame.y == y && node.frame.height == height) continue;
        setVertical(node, y, height);
        changed = true;
      }
      if (changed) {
        ++w.treeRevision;
        VORLIN_TRY(view_widget_scroll::recollectCanvasWidgetSemantics(v));
      }
      return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
    }
  }
  return {};
}

Status advanceCanvasWidgetLayoutTransition(Runtime& rt, size_t viewIndex, uint64_t nowNs) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidViewOptions);
  view::RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  CanvasWidgetLayoutTransition& tr = w.layoutTransition;
  if (!tr.active) return {};
  if (tr.startNs == 0 || tr.startNs > nowNs) tr.startNs = nowNs;
  const float p = layoutTweenProgress(tr.durationMs, tr.startNs, nowNs);
  const float e = canvasEasedValue(easingOf(tr.easing), p, tr.springMass, tr.springStiffness, tr.springDamping);
  const bool finished = e >= 1 || p >= 1;  // as for split tweens
  // Kept so that an installation during the transition can put its nodes at the same progress.
  tr.progress = finished ? 1 : e;

  commands::OptionalRect dirty{{0, 0, 0, 0}, false};
  auto& nodes = w.layoutNodes;
  for (const CanvasWidgetLayoutTransitionEntry& entry : tr.entries) {
    if (entry.nodeIndex >= nodes.size()) continue;
    WidgetLayoutNode& node = nodes[entry.nodeIndex];
    const float y = finished ? entry.targetY : entry.startY + e * (entry.targetY - entry.startY);
    const float height =
        finished ? entry.targetHeight : entry.startHeight + e * (entry.targetHeight - entry.startHeight);
    if (node.frame.y == y && node.frame.height == height) continue;
    // Joins the frame before and after the move, so both the place left and the place reached are
    // repainted.
    dirty = commands::unionOptionalBounds(dirty, {node.frame, true});
    setVertical(node, y, height);
    dirty = commands::unionOptionalBounds(dirty, {node.frame, true});
  }
  if (dirty.present) {
    ++w.treeRevision;
    // Full collection is the fallback for when the refresh after moves reports false.
    if (!w.refreshSemanticsAfterMoves({})) VORLIN_TRY(view_widget_scroll::recollectCanvasWidgetSemantics(v));
    VORLIN_TRY(events::invalidateForCanvasWidgetDirty(rt, viewIndex, dirty.rect));
  }
  if (!finished) return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
  // Reset before the display list is refreshed, so that the refresh no longer finds an active
  // transition.
  tr = {};
  // The disclosure painting ends with the transition.
  if (display::refreshBatchOpen(rt)) {
    // While a batch is open the view is only marked, and publishing and refreshing here are
    // skipped.
    display::markCanvasWidgetRefreshPending(rt, viewIndex);
    return {};
  }
  VORLIN_TRY(display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, true));
  if (rt.views[viewIndex].widgets.hasDisplayList) VORLIN_TRY(display::refreshCanvasWidgetDisplayList(rt, viewIndex));
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_state
