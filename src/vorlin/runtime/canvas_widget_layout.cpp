// Installing a laid-out widget tree into a canvas view, and reading back the
// tree a view holds.
//
// The application lays its tree out from its model alone; the view shows
// the user's state on top of it. An install therefore carries over, by
// widget id, what the user changed since the last install: a scroll
// container's offsets as long as the application keeps declaring the
// offsets it declared last time (a newly declared offset wins), here, into
// a working copy of the tree; typed texts, control states and scroll
// motion in the tree copy (canvas_widget_reconcile). The declarations of
// each installed tree are kept for the next install to compare against.
// The copy brings the interaction ids in line with the new nodes; pending
// scroll and resize events of widgets that are gone are dropped here. A
// tree is refused whole, the view unchanged, when it repeats a widget id or
// when the view cannot take it (view_widget_tree::copyWidgetLayoutTree).
// Split fractions the user moved carry and declared split tweens start
// (canvas_widget_tween), and rows an opened or closed accordion moves slide
// from where they showed.
#include <cmath>
#include <memory>
#include <optional>

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"
#include "vorlin/runtime/canvas_widget_tween.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::runtime::canvas_widget_state {

namespace {

using canvas_widget_runtime::CanvasWidgetSourceControlEntry;
using canvas_widget_runtime::CanvasWidgetSourceTextEntry;
using view_widget_tree::DeclaredScroll;
using view_widget_tree::kMaxLayoutNodes;
using view_widget_tree::kMaxSourceTexts;

// What the view showed of one widget with an id before the install, in
// node order.
struct PreviousWidget {
  uint64_t widgetId = 0;
  float value = 0, scrollX = 0;
  WidgetKind kind = WidgetKind::spacer;
};

using canvas_widget_runtime::CanvasWidgetIdIndex;

// Per thread: the previous widgets, the declarations of the incoming tree,
// and the working copy the user's scroll offsets are carried into.
struct InstallScratch {
  InstallScratch() noexcept {}
  PreviousWidget previous[kMaxLayoutNodes];
  DeclaredScroll declared[kMaxLayoutNodes];
  CanvasWidgetSourceControlEntry controls[kMaxLayoutNodes];
  CanvasWidgetSourceTextEntry texts[kMaxSourceTexts];
  // What the install does with the view's accordion transition.
  canvas_widget_state::CanvasWidgetLayoutTransitionPlan transition;
  // Written before it is read: its pages are touched only as far as a tree
  // reaches.
  union {
    WidgetLayoutNode working[kMaxLayoutNodes];
  };
};

// Per thread, beside it: the id indexes an install matches widgets with
// (the incoming nodes, the previous widgets, the offsets declared at the
// last install, the installed nodes). Rebuilt by every install.
struct InstallIdIndexes {
  CanvasWidgetIdIndex<WidgetLayoutNode> incoming;
  CanvasWidgetIdIndex<PreviousWidget> previous;
  CanvasWidgetIdIndex<DeclaredScroll> declared;
  view_widget_tree::CanvasWidgetNodeIndex installed;
};

template <class Entry>
const Entry* firstWithId(const CanvasWidgetIdIndex<Entry>& index, uint64_t id) noexcept {
  const auto i = index.first(id);
  return i ? index.entries() + *i : nullptr;
}

// Bit-exact equality, NaN equal to itself: a declared offset that did not
// change is the same number, whatever number it is.
bool sameDeclared(float a, float b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }

size_t gatherPrevious(const view::RuntimeView& v, std::span<PreviousWidget> out) noexcept {
  size_t n = 0;
  for (const WidgetLayoutNode& node : v.widgets.layoutNodes) {
    const Widget& w = node.widget;
    if (w.id == 0 || n == out.size()) continue;
    out[n++] = {w.id, w.value, w.scrollX, w.kind};
  }
  return n;
}

// The offsets of scroll container `node` that the user moved and the
// application still declares as before: the ones the user left it at.
struct CarriedOffsets {
  float y = 0, x = 0;
  bool keptY = false, keptX = false;
};

CarriedOffsets carriedOffsets(const Widget& w, const CanvasWidgetIdIndex<PreviousWidget>& previous,
                              const CanvasWidgetIdIndex<DeclaredScroll>& declared) noexcept {
  CarriedOffsets c{w.value, w.scrollX};
  if (w.id == 0 || w.kind != WidgetKind::scroll) return c;
  const PreviousWidget* was = firstWithId(previous, w.id);
  const DeclaredScroll* last = firstWithId(declared, w.id);
  // A widget that changed kind under the same id starts fresh.
  if (was == nullptr || last == nullptr || was->kind != w.kind) return c;
  const bool virtualList = w.virtualized != 0;
  if (!(w.scrollAxes == 1 && !virtualList) && sameDeclared(w.value, last->value) && !(was->value == w.value)) {
    c.y = was->value;
    c.keptY = true;
  }
  if (w.scrollAxes != 0 && !virtualList && sameDeclared(w.scrollX, last->scrollX) && !(was->scrollX == w.scrollX)) {
    c.x = was->scrollX;
    c.keptX = true;
  }
  return c;
}

// The tree to install: `nodes` itself, or, when the user's offsets carry
// into some container, a working copy of it with those containers and
// their subtrees where the user left them.
std::span<const WidgetLayoutNode> withCarriedScrollOffsets(std::span<const WidgetLayoutNode> nodes,
                                                           InstallScratch& scratch,
                                                           const InstallIdIndexes& indexes) noexcept {
  size_t first = nodes.size();
  for (size_t i = 0; i < nodes.size() && first == nodes.size(); ++i) {
    const CarriedOffsets c = carriedOffsets(nodes[i].widget, indexes.previous, indexes.declared);
    if (c.keptX || c.keptY) first = i;
  }
  if (first == nodes.size()) return nodes;
  const std::span<WidgetLayoutNode> working(scratch.working, nodes.size());
  std::uninitialized_copy(nodes.begin(), nodes.end(), working.begin());
  for (size_t i = first; i < working.size(); ++i) {
    Widget& w = working[i].widget;
    const CarriedOffsets c = carriedOffsets(w, indexes.previous, indexes.declared);
    if (!c.keptX && !c.keptY) continue;
    const float dy = c.keptY ? w.value - c.y : 0.0f;
    const float dx = c.keptX ? w.scrollX - c.x : 0.0f;
    w.value = c.y;
    w.scrollX = c.x;
    canvas_widget_runtime::translateCanvasWidgetLayoutScrollDescendants(working, i, std::isfinite(dx) ? dx : 0.0f,
                                                                        std::isfinite(dy) ? dy : 0.0f);
  }
  return working;
}

// The offsets the incoming tree declares, in node order.
size_t gatherDeclared(std::span<const WidgetLayoutNode> nodes, std::span<DeclaredScroll> out) noexcept {
  size_t n = 0;
  for (const WidgetLayoutNode& node : nodes) {
    const Widget& w = node.widget;
    if (w.id == 0 || (w.kind != WidgetKind::scroll && w.kind != WidgetKind::split) || n == out.size()) continue;
    out[n++] = {w.id, w.value, w.scrollX};
  }
  return n;
}

// Whether a widget id other than 0 occurs twice: the view finds its
// widgets by id, and a repeated one would make that ambiguous.
// `incoming` indexes the nodes: an id whose first node is another one
// occurs twice.
bool repeatsAnId(std::span<const WidgetLayoutNode> nodes,
                 const CanvasWidgetIdIndex<WidgetLayoutNode>& incoming) noexcept {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const uint64_t id = nodes[i].widget.id;
    if (id != 0 && incoming.first(id) != i) return true;
  }
  return false;
}

template <class List>
void dropVanished(const view::RuntimeView& v, const view_widget_tree::CanvasWidgetNodeIndex& installed,
                  List& ids) noexcept {
  for (size_t i = ids.size(); i-- > 0;) {
    if (!view_widget_tree::findWidgetNode(v, ids[i], &installed)) ids.removeAt(i);
  }
}

}  // namespace

Status setCanvasWidgetLayout(Runtime& rt, uint64_t windowId, std::string_view label,
                             std::span<const WidgetLayoutNode> nodes) noexcept {
  const size_t viewIndex = VORLIN_TRY(canvas_frame::canvasViewIndex(rt, windowId, label));
  if (nodes.size() > kMaxLayoutNodes) return fail(ErrorName::WidgetNodeLimitReached);
  view::RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  InstallScratch* scratch = LazyTls<InstallScratch>::get();
  InstallIdIndexes* indexes = LazyTls<InstallIdIndexes>::get();

  indexes->incoming.build(nodes);
  if (repeatsAnId(nodes, indexes->incoming)) return fail(ErrorName::DuplicateWidgetId);

  // The declarations are read before the copy: the caller may hand back
  // nodes that read from the view's own storage, which the copy rewrites.
  const size_t declaredCount = gatherDeclared(nodes, scratch->declared);
  const size_t controlCount = canvas_widget_runtime::collectCanvasWidgetSourceControls(nodes, scratch->controls);
  const size_t textCount = canvas_widget_runtime::collectCanvasWidgetSourceTexts(nodes, scratch->texts);

  // The view's own tree again is installed as it stands.
  const bool own = !nodes.empty() && nodes.data() == w.layoutNodes.begin() && nodes.size() == w.layoutNodes.size();
  std::span<const WidgetLayoutNode> install = nodes;
  if (!own) {
    const size_t previousCount = gatherPrevious(v, scratch->previous);
    indexes->previous.build(std::span<const PreviousWidget>(scratch->previous, previousCount));
    indexes->declared.build(w.declaredScrolls.span());
    install = withCarriedScrollOffsets(nodes, *scratch, *indexes);
  }
  // Rows an opened or closed accordion moves slide from where they show
  // now: planned against the nodes as they will be installed.
  const DesignTokens& tokens = view_widget_scroll::canvasWidgetViewTokens(v);
  canvas_widget_state::planCanvasWidgetLayoutTransition(v, install, tokens, rt.appearance.reduceMotion,
                                                        scratch->transition);
  // Split fractions the user moved carry, and the tweens the tree asks
  // for start.
  VORLIN_TRY(canvas_widget_state::copyCanvasWidgetLayoutTreeWithTweens(rt, viewIndex, install));
  VORLIN_TRY(canvas_widget_state::executeCanvasWidgetLayoutTransitionPlan(rt, viewIndex, scratch->transition, tokens));

  // The view's own nodes handed back are the application's declaration
  // this time, the user's state in them included.
  (void)w.declaredScrolls.assign(std::span<const DeclaredScroll>(scratch->declared, declaredCount));
  (void)w.sourceControls.assign(std::span<const CanvasWidgetSourceControlEntry>(scratch->controls, controlCount));
  (void)w.sourceTexts.assign(std::span<const CanvasWidgetSourceTextEntry>(scratch->texts, textCount));
  indexes->installed.build(w.layoutNodes.span());
  dropVanished(v, indexes->installed, w.pendingScrollIds);
  dropVanished(v, indexes->installed, w.pendingResizeIds);
  w.adoptedLayout = nodes.data();
  // A platform that scrolls natively takes the new tree's containers over.
  canvas_widget_scroll_drivers::syncCanvasWidgetScrollDriversForView(rt, viewIndex);
  return {};
}

Result<std::span<const WidgetLayoutNode>> canvasWidgetLayout(const Runtime& rt, uint64_t windowId,
                                                             std::string_view label) noexcept {
  const size_t viewIndex = VORLIN_TRY(canvas_frame::canvasViewIndex(rt, windowId, label));
  return rt.views[viewIndex].widgets.layoutNodes.span();
}

}  // namespace vorlin::runtime::canvas_widget_state
