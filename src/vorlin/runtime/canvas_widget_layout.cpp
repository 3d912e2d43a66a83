// Installing a laid-out widget tree into a canvas view, and reading back the
// tree a view holds.
//
// The application lays its tree out from its model alone; the view shows
// the user's state on top of it. An install therefore carries over, by
// widget id, what the user changed since the last install: each scroll
// container's scroll state (velocities and extents), and its offsets as
// long as the application keeps declaring the offsets it declared last
// time (a newly declared offset wins). The copy itself brings the
// interaction ids in line with the new nodes; pending scroll and resize
// events of widgets that are gone are dropped here. A tree
// is refused whole, the view unchanged, when it repeats a widget id or when
// the view cannot take it (view_widget_tree::copyWidgetLayoutTree).
//
// Not carried yet: split fractions, text edits and control values, which
// the tree carries as the application declared them.
#include <cmath>

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"
#include "vorlin/runtime/canvas_widget_tween.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/view.hpp"
#include "vorlin/runtime/view_widget_scroll.hpp"
#include "vorlin/runtime/view_widget_tree.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::runtime::canvas_widget_state {

namespace {

using view_widget_tree::CanvasWidgetScrollState;
using view_widget_tree::DeclaredScroll;
using view_widget_tree::kMaxLayoutNodes;

// What the view showed of one widget with an id before the install, in
// node order.
struct PreviousWidget {
  uint64_t widgetId = 0;
  CanvasWidgetScrollState state{};
  float value = 0, scrollX = 0;
  WidgetKind kind = WidgetKind::spacer;
  bool hasState = false;
};

using canvas_widget_runtime::CanvasWidgetIdIndex;

// Per thread: the previous widgets and the declared scroll offsets of the
// incoming tree.
struct InstallScratch {
  PreviousWidget previous[kMaxLayoutNodes];
  DeclaredScroll declared[kMaxLayoutNodes];
};

// Per thread, beside it: the four id indexes an install matches widgets
// with (the incoming nodes, the previous widgets, the offsets declared at
// the last install, the installed nodes). Rebuilt by every install.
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
  const auto nodes = v.widgets.layoutNodes.span();
  const auto states = v.widgets.scrollStates.span();
  size_t n = 0;
  for (size_t i = 0; i < nodes.size() && n < out.size(); ++i) {
    const Widget& w = nodes[i].widget;
    if (w.id == 0) continue;
    PreviousWidget& p = out[n++];
    p.widgetId = w.id;
    p.hasState = i < states.size();
    p.state = p.hasState ? states[i] : CanvasWidgetScrollState{};
    p.value = w.value;
    p.scrollX = w.scrollX;
    p.kind = w.kind;
  }
  return n;
}

// The offsets of scroll container `i` that the user moved and the
// application still declares as before go back to where the user left
// them, the container's subtree with them; true when that moved anything.
bool carryScrollOffsets(view::RuntimeView& v, size_t i, const PreviousWidget& was,
                        const CanvasWidgetIdIndex<DeclaredScroll>& declared) noexcept {
  WidgetLayoutNode& node = v.widgets.layoutNodes[i];
  Widget& w = node.widget;
  const DeclaredScroll* last = firstWithId(declared, w.id);
  CanvasWidgetScrollState& state = v.widgets.scrollStates[i];
  const bool virtualList = w.virtualized != 0;
  const float declaredY = w.value, declaredX = w.scrollX;
  bool keptY = false, keptX = false;
  if (last != nullptr) {
    if (!(w.scrollAxes == 1 && !virtualList) && sameDeclared(declaredY, last->value) && !(was.value == declaredY)) {
      w.value = was.value;
      keptY = true;
    }
    if (w.scrollAxes != 0 && !virtualList && sameDeclared(declaredX, last->scrollX) && !(was.scrollX == declaredX)) {
      w.scrollX = was.scrollX;
      keptX = true;
    }
  }
  // A declared offset that moved the container ends the motion on that axis.
  if (!keptY && !sameDeclared(declaredY, was.value)) state.velocityY = 0;
  if (!keptX && !sameDeclared(declaredX, was.scrollX)) state.velocityX = 0;
  state.offsetX = w.scrollX;
  state.offsetY = w.value;
  if (!keptX && !keptY) return false;
  const float dx = keptX ? declaredX - w.scrollX : 0.0f;
  const float dy = keptY ? declaredY - w.value : 0.0f;
  view_widget_scroll::translateCanvasWidgetScrollDescendants(v, i, dx, dy);
  return true;
}

// The offsets the incoming tree declares, in node order. Taken before the
// install: the caller may hand back the view's own nodes, which carrying
// the user's offsets changes.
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
  InstallScratch* scratch = LazyTls<InstallScratch>::get();
  InstallIdIndexes* indexes = LazyTls<InstallIdIndexes>::get();

  indexes->incoming.build(nodes);
  if (repeatsAnId(nodes, indexes->incoming)) return fail(ErrorName::DuplicateWidgetId);

  const size_t previousCount = gatherPrevious(v, scratch->previous);
  indexes->previous.build(std::span<const PreviousWidget>(scratch->previous, previousCount));
  const size_t declaredCount = gatherDeclared(nodes, scratch->declared);
  VORLIN_TRY(copyCanvasWidgetLayoutTreeWithTweens(rt, viewIndex, nodes));

  auto& w = v.widgets;
  indexes->declared.build(w.declaredScrolls.span());
  bool moved = false;
  for (size_t i = 0; i < w.layoutNodes.size(); ++i) {
    const Widget& now = w.layoutNodes[i].widget;
    if (now.id == 0) continue;
    const PreviousWidget* was = firstWithId(indexes->previous, now.id);
    // A widget that changed kind under the same id starts fresh.
    if (was == nullptr || !was->hasState || was->kind != now.kind) continue;
    if (i >= w.scrollStates.size()) continue;
    w.scrollStates[i] = was->state;
    if (now.kind == WidgetKind::scroll) {
      moved = carryScrollOffsets(v, i, *was, indexes->declared) || moved;
    } else {
      w.scrollStates[i].offsetX = now.scrollX;
      w.scrollStates[i].offsetY = now.value;
    }
  }
  (void)w.declaredScrolls.assign(std::span<const DeclaredScroll>(scratch->declared, declaredCount));
  indexes->installed.build(w.layoutNodes.span());
  dropVanished(v, indexes->installed, w.pendingScrollIds);
  dropVanished(v, indexes->installed, w.pendingResizeIds);
  // The copy collected the semantics of the nodes as declared; offsets
  // carried since moved some. The structure is the same, so this succeeds.
  if (moved) VORLIN_TRY(view_widget_scroll::recollectCanvasWidgetSemantics(v));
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
