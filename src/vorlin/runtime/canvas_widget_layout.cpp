// Installing a rebuilt widget tree into a canvas view, and reading back the
// tree a view holds.
//
// The application lays its tree out from its model alone; the view shows
// the user's state on top of it. An install first prepares a working copy
// of the incoming tree in which that state is already carried over (split
// fractions, scroll offsets, a newly selected tab scrolled into view, typed
// texts and control states), works out what of the view must be repainted
// against it, installs it (view_widget_tree::copyWidgetLayoutTree), keeps
// what the application declared for the next install to compare against,
// and brings tweens, the window's drag regions, the cursor, tooltips,
// accessibility, the display list and the platform's frame up to date.
// A tree is refused before the view changes when the view cannot take it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_tree_queries.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"
#include "vorlin/runtime/canvas_widget_tween.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/launch_timing.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/canvas_install_damage.hpp"
#include "vorlin/view/canvas_install_prepare.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::runtime::canvas_widget_state {

namespace {

using canvas_widget_runtime::CanvasWidgetOldControlEntry;
using canvas_widget_runtime::CanvasWidgetSourceControlEntry;
using canvas_widget_runtime::CanvasWidgetSourceTextEntry;
using canvas_widget_runtime::CanvasWidgetTextReconcileEntry;
using canvas_widget_runtime::kMaxReconcileEntries;
using view_widget_tree::CanvasWidgetDragRegion;
using view_widget_tree::kMaxLayoutNodes;
using view_widget_tree::kMaxSourceTexts;
using view_widget_tree::kMaxTreeTextBytes;
using widget_semantics::WidgetSemanticsNode;

// Per thread: what one installation works with. Lists are written before
// they are read, so their pages are touched only as far as a tree reaches.
struct InstallScratch {
  InstallScratch() noexcept {}
  LazyList<WidgetLayoutNode, kMaxLayoutNodes> working;
  LazyList<WidgetSemanticsNode, kMaxLayoutNodes> semantics;
  LazyList<CanvasWidgetOldControlEntry, kMaxReconcileEntries> oldControls;
  LazyList<DeclaredScroll, kMaxReconcileEntries> shownPositions;
  LazyList<CanvasWidgetTextReconcileEntry, kMaxReconcileEntries> texts;
  // The old texts the reconcile entries keep: the working copy may point
  // into them until it is installed.
  LazyList<char, kMaxTreeTextBytes> oldText;
  // What the incoming tree declares, kept as the view's source records.
  LazyList<DeclaredScroll, kMaxLayoutNodes> declared;
  LazyList<CanvasWidgetSourceControlEntry, kMaxLayoutNodes> controls;
  LazyList<CanvasWidgetSourceTextEntry, kMaxSourceTexts> sourceTexts;
  CanvasWidgetLayoutTransitionPlan transition;
  FixedVector<CanvasWidgetDragRegion, view_widget_tree::kMaxDragRegions> regions{};
};

// Per thread: what an installation repaints, worked out before the copy.
struct InstallDamage {
  InstallDamage() noexcept {}
  CanvasWidgetInstallDamage damage;
};

// Per thread, beside it: the id indexes of one installation.
struct InstallIndexes {
  CanvasWidgetIdIndex<CanvasWidgetOldControlEntry> oldControls;
  CanvasWidgetIdIndex<CanvasWidgetSourceControlEntry> sourceControls;
  CanvasWidgetIdIndex<CanvasWidgetTextReconcileEntry> texts;
  CanvasWidgetIdIndex<WidgetSemanticsNode> semantics;
  CanvasWidgetIdIndex<DeclaredScroll> shown, declaredLast;
  view_widget_tree::CanvasWidgetNodeIndex current, working, installed;
};

template <class T, size_t N>
std::span<T> filled(LazyList<T, N>& list, size_t n) noexcept {
  (void)list.resizeWritten(n);
  return list.span();
}

Status checkWindow(const Runtime& rt, uint64_t windowId) noexcept {
  const auto w = window_storage::findWindowIndexById(rt, windowId);
  if (!w || !rt.windows[*w].open) return fail(ErrorName::WindowNotFound);
  return {};
}

// The view's index after the checks every caller of an install or a read
// of the tree goes through.
Result<size_t> installTarget(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  VORLIN_TRY(checkWindow(rt, windowId));
  const auto found = canvas_frame::canvasViewIndex(rt, windowId, label);
  // A web view of the window is a view too, only not a canvas.
  if (!found && found.error() == ErrorName::ViewNotFound &&
      window_view_runtime::findWebViewIndex(rt, windowId, label)) {
    return fail(ErrorName::InvalidViewOptions);
  }
  return found;
}

// The first autofocus widget of `nodes` that was not among the view's,
// whose ids then replace the view's (the first 16, in node order).
uint64_t takeAutofocusIds(view_widget_tree::CanvasWidgetState& w, std::span<const WidgetLayoutNode> nodes) noexcept {
  uint64_t appeared = 0;
  FixedVector<uint64_t, view_widget_tree::kMaxAutofocusWidgets> ids{};
  for (const WidgetLayoutNode& n : nodes) {
    if (n.widget.id == 0 || n.widget.autofocus == 0) continue;
    const bool known =
        std::find(w.autofocusWidgetIds.begin(), w.autofocusWidgetIds.end(), n.widget.id) != w.autofocusWidgetIds.end();
    if (appeared == 0 && !known) appeared = n.widget.id;
    if (!ids.full()) (void)ids.push(n.widget.id);
  }
  w.autofocusWidgetIds = ids;
  return appeared;
}

// Marks every scroll container with an id for a native scroll driver,
// except a virtual list without items, when the platform scrolls natively.
void markNativeScroll(const Runtime& rt, std::span<WidgetLayoutNode> working) noexcept {
  if (!canvas_widget_scroll_drivers::canvasWidgetNativeScrollDriversOffered(rt.options.platform)) return;
  for (WidgetLayoutNode& n : working) {
    Widget& w = n.widget;
    if (w.id == 0 || w.kind != WidgetKind::scroll || (w.virtualized != 0 && w.itemCount == 0)) continue;
    w.nativeScroll = 1;
  }
}

// The preparation of the working copy, up to and including the id checks.
Status prepareWorkingCopy(Runtime& rt, size_t viewIndex, std::span<const WidgetLayoutNode> nodes, InstallScratch& s,
                          InstallIndexes& ix, std::span<WidgetLayoutNode>& working) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  const auto incoming = VORLIN_TRY(widget_runtime::WidgetLayoutTree{nodes}.collectSemantics(
      std::span<WidgetSemanticsNode>(s.semantics.slots(), kMaxLayoutNodes)));
  const std::span<const WidgetSemanticsNode> semantics = filled(s.semantics, incoming.entries.size());
  const DesignTokens& tokens = view_widget_scroll::canvasWidgetViewTokens(v);

  // What the view shows now, by id.
  const auto current = w.layoutNodes.span();
  const size_t controls = canvas_widget_runtime::collectCanvasWidgetOldControlEntries(
      current, 0, std::span<CanvasWidgetOldControlEntry>(s.oldControls.slots(), kMaxReconcileEntries));
  const size_t positions = collectCanvasWidgetPositionEntries(
      current, std::span<DeclaredScroll>(s.shownPositions.slots(), kMaxReconcileEntries));
  const size_t texts = VORLIN_TRY(canvas_widget_runtime::collectCanvasWidgetTextReconcileEntries(
      current, w.sourceTexts.span(), std::span<CanvasWidgetTextReconcileEntry>(s.texts.slots(), kMaxReconcileEntries),
      std::span<char>(s.oldText.slots(), kMaxTreeTextBytes)));

  std::uninitialized_copy(nodes.begin(), nodes.end(), s.working.slots());
  working = filled(s.working, nodes.size());
  (void)VORLIN_TRY(applyCanvasWidgetWorkingCopySplitFractions(v, nodes, working, tokens));
  // From here on the frames are as the view will hold them (the split
  // panes were laid out from the requested ones), so that the damage
  // compares like with like.
  for (WidgetLayoutNode& n : working) view_widget_tree::useCanvasWidgetLaidOutFrame(n);

  ix.shown.build(filled(s.shownPositions, positions));
  ix.declaredLast.build(w.declaredScrolls.span());
  carryCanvasWidgetScrollOffsets(working, ix.shown, ix.declaredLast);
  ix.current.build(current);
  scrollCanvasWidgetSelectedTabsIntoView(working, current, ix.current);

  ix.oldControls.build(filled(s.oldControls, controls));
  ix.sourceControls.build(w.sourceControls.span());
  ix.texts.build(filled(s.texts, texts));
  ix.semantics.build(semantics);
  for (size_t i = 0; i < working.size(); ++i) {
    if (canvas_widget_runtime::canvasWidgetTextReconcileMayChange(working, i, ix.texts)) {
      working[i] = canvas_widget_runtime::canvasWidgetLayoutNodeWithTextReconcileState(working, i, ix.texts);
    }
    // In place: the control rule reads only the node and its ancestors.
    WidgetLayoutNode& node = working[i];
    canvas_widget_runtime::canvasWidgetLayoutNodeWithControlReconcileState(node, working, i, ix.oldControls,
                                                                           ix.sourceControls);
    const auto described = node.widget.id != 0 ? ix.semantics.first(node.widget.id) : std::nullopt;
    if (described && semantics[*described].list) {
      node.widget.setIndex = semantics[*described].list->index;
      node.widget.setSize = semantics[*described].list->count;
    }
  }
  canvas_widget_runtime::clampCanvasWidgetLayoutTextOffsets(working, tokens);

  // Texts as the copy will store them, the user's carried over.
  if (canvasWidgetTreeNeedsLargeTextStorage(working, view_widget_tree::widgetTreeCopyTotals(working).textBytes) &&
      !w.largeTextStorage) {
    canvas_widget_events::enlargeCanvasWidgetTextStorage(rt, viewIndex);
  }
  markNativeScroll(rt, working);
  canvas_widget_runtime::clampCanvasWidgetLayoutScrollOffsets(working, {}, tokens);
  hideUnboundCanvasWidgetTooltips(working, v);

  ix.working.build(working);
  if (canvasWidgetIdsRepeat(current, ix.current) || canvasWidgetIdsRepeat(working, ix.working)) {
    return fail(ErrorName::DuplicateWidgetId);
  }
  return {};
}

// The source records of the incoming tree, exactly as declared.
void keepSourceRecords(view_widget_tree::CanvasWidgetState& w, std::span<const WidgetLayoutNode> nodes,
                       InstallScratch& s) noexcept {
  const size_t texts = canvas_widget_runtime::collectCanvasWidgetSourceTexts(
      nodes, std::span<CanvasWidgetSourceTextEntry>(s.sourceTexts.slots(), kMaxSourceTexts));
  const size_t scrolls =
      collectCanvasWidgetPositionEntries(nodes, std::span<DeclaredScroll>(s.declared.slots(), kMaxLayoutNodes));
  const size_t controls = canvas_widget_runtime::collectCanvasWidgetSourceControls(
      nodes, std::span<CanvasWidgetSourceControlEntry>(s.controls.slots(), kMaxLayoutNodes));
  (void)w.sourceTexts.assign(filled(s.sourceTexts, texts));
  (void)w.declaredScrolls.assign(filled(s.declared, scrolls));
  (void)w.sourceControls.assign(filled(s.controls, controls));
}

Rect folded(Rect r) noexcept {
  return {std::fmin(r.x, r.x + r.width), std::fmin(r.y, r.y + r.height), std::fabs(r.width), std::fabs(r.height)};
}

bool shownInTree(std::span<const WidgetLayoutNode> nodes, size_t i) noexcept {
  return !canvas_widget_runtime::canvasWidgetHiddenInTree(nodes, i) &&
         canvas_widget_runtime::canvasWidgetLayoutNodeFrameVisible(nodes, nodes.size(), i);
}

bool hasAncestor(std::span<const WidgetLayoutNode> nodes, size_t i, size_t ancestor) noexcept {
  for (size_t steps = 0; steps <= nodes.size() && nodes[i].hasParent != 0 && nodes[i].parent < i; ++steps) {
    i = nodes[i].parent;
    if (i == ancestor) return true;
  }
  return false;
}

// The window-drag regions of the installed nodes, each followed by its
// holes (the interactive widgets inside it), at most 32 in all.
void collectDragRegions(std::span<const WidgetLayoutNode> nodes,
                        FixedVector<CanvasWidgetDragRegion, view_widget_tree::kMaxDragRegions>& out) noexcept {
  out.clear();
  for (size_t r = 0; r < nodes.size(); ++r) {
    const Widget& region = nodes[r].widget;
    if (region.id == 0 || region.disabled != 0 || region.windowDrag == 0 || !shownInTree(nodes, r)) continue;
    if (!out.push({folded(nodes[r].frame), 0})) return;
    for (size_t h = 0; h < nodes.size(); ++h) {
      const Widget& hole = nodes[h].widget;
      if (h == r || hole.id == 0 || hole.disabled != 0) continue;
      const bool interactive =
          hole.actions.press != 0 || hole.actions.toggle != 0 || view_widget_tree::canvasWidgetPressableKind(hole.kind);
      if (!interactive || !hasAncestor(nodes, h, r) || !shownInTree(nodes, h)) continue;
      if (!out.push({folded(nodes[h].frame), 1})) return;
    }
  }
}

// Sends the regions when they differ from those last sent; an empty list
// only to clear regions sent before.
Status sendDragRegions(Runtime& rt, view::RuntimeView& v,
                       const FixedVector<CanvasWidgetDragRegion, view_widget_tree::kMaxDragRegions>& regions) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.setWindowDragRegions == nullptr) return {};
  auto& w = v.widgets;
  const bool same =
      regions.size() == w.dragRegions.size() && std::equal(regions.begin(), regions.end(), w.dragRegions.begin());
  if (w.dragRegionsSent ? same : regions.empty()) return {};
  platform::types::DragRegion sent[view_widget_tree::kMaxDragRegions];
  for (size_t i = 0; i < regions.size(); ++i) {
    const Rect& r = regions[i].rect;
    sent[i] = {{r.x, r.y, r.width, r.height}, regions[i].exclude};
  }
  VORLIN_TRY(s.setWindowDragRegions(s.context, v.windowId,
                                    std::span<const platform::types::DragRegion>(sent, regions.size())));
  w.dragRegions = regions;
  w.dragRegionsSent = true;
  return {};
}

Status sendCursorIfChanged(Runtime& rt, view::RuntimeView& v, uint8_t before) noexcept {
  const auto& s = rt.options.platform.services;
  if (((v.widgets.cursor ^ before) & 0x3) == 0 || s.setViewCursor == nullptr) return {};
  return s.setViewCursor(s.context, v.windowId, v.label.view(), v.widgets.cursor);
}

// Queues the installation's damage: each rectangle cut to the view and
// moved into window coordinates (one wholly outside the view is dropped),
// at most as many as the runtime's list holds. Any entry at all, with a
// rectangle or not, marks the frame as needed: what an entry without one
// changed is found by the display list's diff.
void queueInstallDamage(Runtime& rt, const view::RuntimeView& v, const CanvasWidgetInstallDamage& d) noexcept {
  if (d.count == 0) return;
  const Rect view = folded({v.frame.x, v.frame.y, v.frame.width, v.frame.height});
  for (const CanvasWidgetDamageEntry& e : d.list()) {
    if (!e.hasRect) continue;
    const Rect r = folded(e.rect);
    const float left = std::fmax(r.x, 0.0f), top = std::fmax(r.y, 0.0f);
    const float right = std::fmin(r.x + r.width, view.width), bottom = std::fmin(r.y + r.height, view.height);
    if (!(right > left && bottom > top) || rt.damage.full()) continue;
    (void)rt.damage.push({view.x + left, view.y + top, right - left, bottom - top});
  }
  rt.frameNeeded = true;
  rt.redrawLevel = 3;
}

// Drops the ids of widgets the installed tree no longer has.
template <class List>
void dropVanished(const view::RuntimeView& v, const view_widget_tree::CanvasWidgetNodeIndex& installed,
                  List& ids) noexcept {
  for (size_t i = ids.size(); i-- > 0;) {
    if (!view_widget_tree::findWidgetNode(v, ids[i], &installed)) ids.removeAt(i);
  }
}

// Focuses the autofocus widget that appeared, when it can take focus.
Status focusAppeared(Runtime& rt, size_t viewIndex, uint64_t appeared) noexcept {
  if (appeared == 0) return {};
  const auto nodes = rt.views[viewIndex].widgets.layoutNodes.span();
  const auto at = view_widget_tree::findWidgetNode(rt.views[viewIndex], appeared);
  if (!at || widget_routing::focusTargetFromLayoutNode(nodes, *at).id == 0) return {};
  return automation_widget_dispatch::focusAutomationCanvasWidget(rt, viewIndex, appeared);
}

}  // namespace

Result<view::ViewInfo> setCanvasWidgetLayout(Runtime& rt, uint64_t windowId, std::string_view label,
                                             std::span<const WidgetLayoutNode> nodes) noexcept {
  const size_t viewIndex = VORLIN_TRY(installTarget(rt, windowId, label));
  if (nodes.size() > kMaxLayoutNodes) return fail(ErrorName::WidgetNodeLimitReached);
  const uint64_t started = rt.frameProfile.startNs();
  launch_timing::lapOnce(launch_timing::LaunchStage::first_reconcile_begin);
  view::RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  InstallScratch* scratch = LazyTls<InstallScratch>::get();
  InstallIndexes* ix = LazyTls<InstallIndexes>::get();

  const uint64_t appeared = takeAutofocusIds(w, nodes);
  std::span<WidgetLayoutNode> working;
  VORLIN_TRY(prepareWorkingCopy(rt, viewIndex, nodes, *scratch, *ix, working));
  // What the tooltip step compares against: the owners before the install.
  const uint64_t hoveredBefore = w.hoveredWidgetId;
  // The focus ring shows only for a focus the keyboard moved.
  const uint64_t focusVisibleBefore = v.focused ? w.focusVisibleWidgetId : 0;
  const uint64_t hoveredTooltipBefore = view_widget_tree::canvasWidgetOwnedTooltipIdForOwner(v, hoveredBefore);
  const uint64_t focusTooltipBefore = view_widget_tree::canvasWidgetOwnedTooltipIdForOwner(v, focusVisibleBefore);

  const DesignTokens& tokens = view_widget_scroll::canvasWidgetViewTokens(v);
  CanvasWidgetInstallDamage& damage = LazyTls<InstallDamage>::get()->damage;
  VORLIN_TRY(computeCanvasWidgetInstallDamage(v, working, tokens, &ix->working, damage));
  planCanvasWidgetLayoutTransition(v, working, tokens, rt.appearance.reduceMotion, scratch->transition);

  const uint8_t cursorBefore = w.cursor;
  const uint64_t revisionBefore = w.treeRevision;
  VORLIN_TRY(view_widget_tree::copyWidgetLayoutTree(v, working));

  keepSourceRecords(w, nodes, *scratch);
  w.toggledAccordionIds.clear();
  ix->installed.build(w.layoutNodes.span());
  dropVanished(v, ix->installed, w.pendingScrollIds);
  dropVanished(v, ix->installed, w.pendingResizeIds);
  w.adoptedLayout = nodes.data();
  canvas_widget_scroll_drivers::syncCanvasWidgetScrollDriversForView(rt, viewIndex);

  collectDragRegions(w.layoutNodes.span(), scratch->regions);
  VORLIN_TRY(sendDragRegions(rt, v, scratch->regions));
  VORLIN_TRY(sendCursorIfChanged(rt, v, cursorBefore));
  queueInstallDamage(rt, v, damage);
  if (!damage.renderStateUnchanged) {
    canvas_widget_events::invalidateForCanvasWidgetRenderStateDirty(rt, viewIndex, damage.renderStateDirty);
  }

  VORLIN_TRY(focusAppeared(rt, viewIndex, appeared));
  rt.frameProfile.recordSince(FrameProfileStage::reconcile, started);
  VORLIN_TRY(startCanvasWidgetInstallationTweens(rt, viewIndex, nodes));
  VORLIN_TRY(executeCanvasWidgetLayoutTransitionPlan(rt, viewIndex, scratch->transition, tokens));

  const WidgetRenderState stateBefore = view_widget_tree::canvasWidgetRenderState(v);
  const uint8_t cursorBeforeTooltips = w.cursor;
  VORLIN_TRY(canvas_widget_events::reconcileCanvasTooltipIntent(
      rt, viewIndex,
      canvas_widget_events::CanvasTooltipIntentReason::contentReplaced(hoveredBefore, hoveredTooltipBefore,
                                                                       focusVisibleBefore, focusTooltipBefore)));
  VORLIN_TRY(sendCursorIfChanged(rt, v, cursorBeforeTooltips));
  const WidgetRenderState stateAfter = view_widget_tree::canvasWidgetRenderState(v);
  if (!canvas_widget_events::canvasWidgetRenderStatesEqual(stateBefore, stateAfter)) {
    VORLIN_TRY(
        canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, viewIndex, stateBefore, stateAfter));
  }

  bool refreshAsked = false;
  if (rt.refreshBatch.depth != 0) {
    canvas_widget_display::markCanvasWidgetRefreshPending(rt, viewIndex, true);
  } else {
    VORLIN_TRY(canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, true));
    if (w.hasDisplayList)
      refreshAsked = VORLIN_TRY(canvas_widget_display::refreshCanvasWidgetDisplayList(rt, viewIndex));
  }
  if (w.treeRevision != revisionBefore && !refreshAsked) {
    VORLIN_TRY(
        canvas_frame::requestCanvasFrameForView(rt, viewIndex, canvas_frame::UnsupportedFrameRequest::leaves_unmarked));
  }
  return view::RuntimeView::info(v);
}

Result<std::span<const WidgetLayoutNode>> canvasWidgetLayout(const Runtime& rt, uint64_t windowId,
                                                             std::string_view label) noexcept {
  const size_t viewIndex = VORLIN_TRY(installTarget(rt, windowId, label));
  return rt.views[viewIndex].widgets.layoutNodes.span();
}

}  // namespace vorlin::runtime::canvas_widget_state
