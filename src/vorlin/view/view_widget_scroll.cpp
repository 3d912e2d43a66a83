/*
 * Moves the scroll offsets of scroll containers and text inputs in a canvas view: by a wheel or
 * plain delta, by a jump to either end, or to bring the caret into sight. The offsets live in the
 * node (widget.value, and scrollX for sideways moves), the velocities in scrollStates at the same
 * index; one snapshot joins them with the measured extents. A container that moves stores its
 * state, writes its node, shifts the frames of its descendants the other way and queues its id.
 * Containers and multi-line inputs then share one tail: semantics are collected again, the tree
 * revision rises and the area to repaint comes back.
 */
#include "vorlin/view/view_widget_scroll.hpp"

#include <algorithm>
#include <cmath>

#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_semantics.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::runtime::view_widget_scroll {

namespace {

// Only NaN becomes 0; an infinity passes through, so infinite content still gives an infinite
// limit.
float numberOrZero(float v) noexcept { return std::isnan(v) ? 0.0f : v; }

bool isContainer(const WidgetLayoutNode& n) noexcept { return n.widget.kind == WidgetKind::scroll; }
bool isVirtual(const WidgetLayoutNode& n) noexcept { return n.widget.virtualized != 0; }
bool isMultiLineInput(const WidgetLayoutNode& n) noexcept { return n.widget.kind == WidgetKind::text_area; }
// These kinds keep their text offset in widget.value; the caret code below does not touch their
// scrollX.
bool isSingleLineInput(const WidgetLayoutNode& n) noexcept {
  const WidgetKind k = n.widget.kind;
  return k == WidgetKind::text_input || k == WidgetKind::text_field || k == WidgetKind::search_field ||
         k == WidgetKind::combo_box;
}
// A code editor that does not wrap: its text scrolls sideways too.
bool scrollsTextSideways(const WidgetLayoutNode& n) noexcept {
  return isMultiLineInput(n) && n.widget.lineNumbers != 0 && n.widget.noWrap != 0;
}

// scrollAxes 0 means vertical only, 1 horizontal only, any other value both. A virtual list is
// vertical whatever its scrollAxes says.
bool verticalEnabled(const WidgetLayoutNode& n) noexcept {
  return !(isContainer(n) && n.widget.scrollAxes == 1 && !isVirtual(n));
}
bool horizontalEnabled(const WidgetLayoutNode& n) noexcept {
  if (isContainer(n)) return n.widget.scrollAxes != 0 && !isVirtual(n);
  return scrollsTextSideways(n);
}

// Whether a container moves on `axis`: a virtual list only vertically and
// only with items.
bool containerScrolls(const WidgetLayoutNode& n, ScrollAxis axis) noexcept {
  if (axis == ScrollAxis::vertical) return isVirtual(n) ? n.widget.itemCount != 0 : n.widget.scrollAxes != 1;
  return !isVirtual(n) && n.widget.scrollAxes != 0;
}

// A side that is NaN fails the comparison too, so such a viewport counts as empty.
bool positive(Rect r) noexcept { return r.width > 0 && r.height > 0; }

// NaN fails both comparisons and comes back unchanged; callers test the result with isfinite
// before they store it.
float clampTo(float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// The tail of every change to a container's or input's offset: semantics
// again, a new tree revision and the area to repaint.
Result<std::optional<Rect>> finishScrollChange(view::RuntimeView& v, size_t index, Rect rect) noexcept {
  // Runs after the offset is written, so an error from here does not undo the move.
  VORLIN_TRY(noteCanvasWidgetNodesChanged(v));
  return view_widget_tree::canvasWidgetDirtyBounds(v, index, rect);
}

// Moves one axis in one of three ways: a plain delta is added and clamped, a wheel on an inner or
// natively scrolled container is scaled and clamped, and a wheel on the outermost one goes through
// the scroll physics. An empty result means that the offset stayed, though the velocity may have
// changed.
Result<std::optional<Rect>> applyContainerAxis(ScrollAxis axis, view::RuntimeView& v, size_t index, float delta,
                                               bool fromWheel, bool outermost) noexcept {
  WidgetLayoutNode& node = v.widgets.layoutNodes[index];
  if (!containerScrolls(node, axis)) return std::nullopt;
  const Rect viewport = canvasWidgetScrollViewport(node);
  if (!positive(viewport)) return std::nullopt;
  const CanvasWidgetScrollState state = canvasWidgetScrollState(v, index, node, viewport);
  const bool vertical = axis == ScrollAxis::vertical;
  const float o = vertical ? state.offsetY : state.offsetX;
  const float velocity = vertical ? state.velocityY : state.velocityX;
  const float extent = vertical ? state.viewportHeight : state.viewportWidth;
  const float content = vertical ? state.contentHeight : state.contentWidth;
  // The furthest offset: content 500 in a viewport of 200 gives 300, and content shorter than the
  // viewport gives 0. Infinite content in an infinite viewport would be NaN, hence the outer
  // guard.
  const float max = numberOrZero(fmax(fmax(content, 0.0f) - fmax(extent, 0.0f), 0.0f));

  float n = 0, nextVelocity = 0;
  if (!fromWheel) {
    n = clampTo(o + delta, 0.0f, max);
  } else if (!outermost || node.widget.nativeScroll != 0) {
    const tokens::ScrollPhysicsTokens& p = canvasWidgetViewTokens(v).scroll;
    const float d = delta * p.wheelMultiplier;
    n = clampTo(o + d, 0.0f, max);
    // Velocity survives only when the clamp did not cut the move. With a limit of 300, going from
    // 100 by 20 gives 120 and keeps a velocity; going from 290 by 20 stops at 300, not 310, and
    // the velocity is 0.
    nextVelocity = n == o + d ? d * p.velocityGain : 0.0f;
  } else {
    // The offset is taken as the physics returns it, without a clamp here.
    const auto next =
        tokens::ScrollAxisState::applyWheel({o, velocity, extent, content}, canvasWidgetScrollPhysics(v, node), delta);
    n = next.offset;
    nextVelocity = next.velocity;
  }
  // A product that is no number (an infinite multiplier times 0) moves nothing.
  if (!std::isfinite(n)) return std::nullopt;
  // A bad velocity is dropped alone; the move itself still counts.
  if (!std::isfinite(nextVelocity)) nextVelocity = 0;

  // Starts from the full snapshot so that the other axis keeps its offset and velocity.
  CanvasWidgetScrollState written = state;
  (vertical ? written.offsetY : written.offsetX) = n;
  (vertical ? written.velocityY : written.velocityX) = nextVelocity;
  // Stored before the test for an unchanged offset: a push against an edge moves nothing but must
  // still replace the old velocity.
  if (index < v.widgets.scrollStates.size()) v.widgets.scrollStates[index] = written;
  if (n == o) return std::nullopt;

  (vertical ? node.widget.value : node.widget.scrollX) = n;
  const uint64_t id = node.widget.id;
  // Descendant frames are stored scrolled, so going from 100 to 120 moves them by -20.
  const float shift = -(n - o);
  translateCanvasWidgetScrollDescendants(v, index, vertical ? 0.0f : shift, vertical ? shift : 0.0f);
  noteCanvasWidgetScrollPending(v, id);
  return finishScrollChange(v, index, v.widgets.layoutNodes[index].frame);
}

// A multi-line input moves its text alone: no physics, no velocity, no
// descendants and no scroll event.
Result<std::optional<Rect>> applyTextAxis(ScrollAxis axis, view::RuntimeView& v, size_t index, float delta,
                                          bool fromWheel) noexcept {
  WidgetLayoutNode& node = v.widgets.layoutNodes[index];
  const bool vertical = axis == ScrollAxis::vertical;
  if (!vertical && !scrollsTextSideways(node)) return std::nullopt;
  const DesignTokens& t = canvasWidgetViewTokens(v);
  const auto viewport = widget_text_input::textInputViewportForWidget(node.widget, t);
  if (!viewport) return std::nullopt;
  const float limit = vertical ? widget_text_input::textInputMaxScrollOffsetForWidget(node.widget, t)
                               : widget_text_input::textInputMaxHorizontalScrollOffsetForWidget(node.widget, t);
  float& field = vertical ? node.widget.value : node.widget.scrollX;
  // The stored offset may lie past the end of the text, so the move starts from the clamped one:
  // at 500 with a limit of 300, a delta of -20 gives 280, where adding to the raw value would
  // leave it at 300. NaN counts as the end.
  const float o = std::isnan(field) ? fmax(limit, 0.0f) : fmax(fmin(field, limit), 0.0f);
  const float content = vertical ? widget_text_input::textInputContentExtentForWidget(node.widget, t)
                                 : widget_text_input::textInputContentWidthForWidget(node.widget, t);
  // A wheel delta is scaled by the theme's multiplier; other deltas are used as they come.
  const float d = fromWheel ? delta * t.scroll.wheelMultiplier : delta;
  const float n = clampTo(o + d, 0.0f, fmax(content - (vertical ? viewport->height : viewport->width), 0.0f));
  if (!std::isfinite(n) || n == o) return std::nullopt;
  field = n;
  return finishScrollChange(v, index, node.widget.frame);
}

// The semantics gathered before they replace the view's list.
struct SemanticsScratch {
  widget_semantics::WidgetSemanticsNode nodes[view_widget_tree::kMaxLayoutNodes];
};

}  // namespace

// Gives a reference, not a copy, so it must not be held across a change of emitTokens.
const DesignTokens& canvasWidgetViewTokens(const view::RuntimeView& view) noexcept {
  // Building the theme is costly: once, for views that have not painted.
  static const DesignTokens standard = tokens::standardTheme();
  const auto& painted = view.widgets.emitTokens;
  return painted ? *painted : standard;
}

// Works on a copy, so the container's own choice of elasticity does not reach the shared tokens.
tokens::ScrollPhysicsTokens canvasWidgetScrollPhysics(const view::RuntimeView& view,
                                                      const WidgetLayoutNode& node) noexcept {
  tokens::ScrollPhysicsTokens p = canvasWidgetViewTokens(view).scroll;
  // Only the low two bits count: 0 keeps the theme's setting, 2 turns elasticity on, 1 and 3 turn
  // it off. A value of 6 acts as 2.
  switch (node.widget.scrollPhysics & 3) {
    case 0:
      break;
    case 2:
      p.elastic = 1;
      break;
    default:
      p.elastic = 0;
      break;
  }
  return p;
}

// Measures the content height as if nothing were scrolled. Inputs measure their text, virtual
// lists ask the layout and report at least the viewport's height, and other containers take the
// lowest edge among their descendants. An index past the tree gives 0.
float canvasWidgetScrollContentExtent(const view::RuntimeView& view, size_t index, Rect viewport) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (index >= nodes.size()) return 0;
  const WidgetLayoutNode& c = nodes[index];
  if (isMultiLineInput(c)) {
    return widget_text_input::textInputContentExtentForWidget(c.widget, canvasWidgetViewTokens(view));
  }
  if (isVirtual(c)) {
    return fmax(
        widget_layout::virtualWidgetScrollContentExtentWithTokens(c, canvasWidgetViewTokens(view), viewport.height),
        viewport.height);
  }
  // Starting at the viewport's bottom keeps the result from falling below the viewport's height.
  float bottom = viewport.y + viewport.height;
  const uint64_t depth = c.depth;
  // Relies on depth-first node order: the descendants are the run of deeper nodes right after the
  // container, and the first node that is not deeper ends it.
  for (size_t i = index + 1; i < nodes.size() && nodes[i].depth > depth;) {
    const WidgetLayoutNode& n = nodes[i];
    if (n.widget.anchored != 0 && n.hasParent != 0 && n.parent == index) {
      // The container's own popovers stay where they are: not content.
      size_t j = i + 1;
      while (j < nodes.size() && nodes[j].depth > n.depth) ++j;
      // Jumps over the popover's whole subtree, since its children would otherwise be measured as
      // content.
      i = j;
      continue;
    }
    // Descendant frames are stored scrolled: add the offset back.
    bottom = fmax(bottom, n.frame.y + n.frame.height + c.widget.value);
    ++i;
  }
  const float extent = bottom - viewport.y;
  return extent > 0 ? extent : 0.0f;
}

// Joins the node's offsets, the stored velocities and fresh measurements; `content` is the
// viewport rectangle. An axis that does not scroll reports offset and velocity 0 and content as
// large as the viewport, so its limit is 0.
CanvasWidgetScrollState canvasWidgetScrollState(const view::RuntimeView& view, size_t index,
                                                const WidgetLayoutNode& node, Rect content) noexcept {
  CanvasWidgetScrollState s;
  const bool vertical = verticalEnabled(node), horizontal = horizontalEnabled(node);
  const auto& states = view.widgets.scrollStates;
  // The state list may be shorter than the node list; a node without an entry starts at rest.
  const CanvasWidgetScrollState* stored = index < states.size() ? &states[index] : nullptr;
  if (vertical) {
    s.offsetY = node.widget.value;
    s.velocityY = stored != nullptr ? stored->velocityY : 0.0f;
  }
  if (horizontal) {
    s.offsetX = node.widget.scrollX;
    s.velocityX = stored != nullptr ? stored->velocityX : 0.0f;
  }
  s.viewportWidth = content.width;
  s.viewportHeight = content.height;
  s.contentHeight = vertical ? canvasWidgetScrollContentExtent(view, index, content) : content.height;
  if (!horizontal) {
    s.contentWidth = content.width;
  } else if (isMultiLineInput(node)) {
    // A viewport width that is no number yields the text's width.
    s.contentWidth = fmax(widget_text_input::textInputContentWidthForWidget(node.widget, canvasWidgetViewTokens(view)),
                          content.width);
  } else {
    const auto nodes = view.widgets.layoutNodes.span();
    s.contentWidth = canvasWidgetLayoutScrollContentExtentX(nodes, nodes.size(), index, content);
  }
  return s;
}

// Picks the handling by node kind. Single-line inputs and other widgets do not move here, and
// `outermost` matters to containers only.
Result<std::optional<Rect>> applyCanvasWidgetScrollAxis(ScrollAxis axis, view::RuntimeView& view, size_t index,
                                                        float delta, bool fromWheel, bool outermost) noexcept {
  if (index >= view.widgets.layoutNodes.size() || !std::isfinite(delta)) return std::nullopt;
  const WidgetLayoutNode& node = view.widgets.layoutNodes[index];
  if (isContainer(node)) return applyContainerAxis(axis, view, index, delta, fromWheel, outermost);
  if (isMultiLineInput(node)) return applyTextAxis(axis, view, index, delta, fromWheel);
  return std::nullopt;
}

// Jumps a container to its start or end on every axis it scrolls, in one step and without physics.
// Text areas and virtual lists without items are refused.
Result<std::optional<Rect>> applyCanvasWidgetScrollKeyboardTarget(view::RuntimeView& view, size_t index,
                                                                  bool toEnd) noexcept {
  if (index >= view.widgets.layoutNodes.size()) return std::nullopt;
  WidgetLayoutNode& node = view.widgets.layoutNodes[index];
  if (!isContainer(node) || (isVirtual(node) && node.widget.itemCount == 0)) return std::nullopt;
  const Rect viewport = canvasWidgetScrollViewport(node);
  if (!positive(viewport)) return std::nullopt;
  const CanvasWidgetScrollState state = canvasWidgetScrollState(view, index, node, viewport);
  CanvasWidgetScrollState next = state;
  // A horizontal-only container is refused by the vertical axis but
  // still jumps sideways here.
  if (node.widget.scrollAxes != 1 || isVirtual(node)) {
    // Content of 900 in a viewport of 300 jumps to 600; the velocity is cleared so that no earlier
    // motion carries on after the jump.
    next.offsetY = toEnd ? numberOrZero(fmax(state.contentHeight - state.viewportHeight, 0.0f)) : 0.0f;
    next.velocityY = 0;
  }
  if (containerScrolls(node, ScrollAxis::horizontal)) {
    next.offsetX = toEnd ? numberOrZero(fmax(state.contentWidth - state.viewportWidth, 0.0f)) : 0.0f;
    next.velocityX = 0;
  }
  // Stored even when the container already stands at the target, because the jump must still stop
  // its motion.
  if (index < view.widgets.scrollStates.size()) view.widgets.scrollStates[index] = next;
  if (next.offsetX == state.offsetX && next.offsetY == state.offsetY) return std::nullopt;
  node.widget.scrollX = next.offsetX;
  node.widget.value = next.offsetY;
  const uint64_t id = node.widget.id;
  // Old minus new: a jump from 100 to 600 shifts the descendants by -500.
  translateCanvasWidgetScrollDescendants(view, index, state.offsetX - next.offsetX, state.offsetY - next.offsetY);
  noteCanvasWidgetScrollPending(view, id);
  return finishScrollChange(view, index, view.widgets.layoutNodes[index].frame);
}

// Finds the deepest node on the route that can scroll along the axis; of equally deep ones the
// first stays. The limit is exclusive, so passing the depth of an earlier result searches further
// out.
std::optional<size_t> deepestCanvasWidgetScrollIndexForAxis(ScrollAxis axis, const view::RuntimeView& view,
                                                            std::span<const WidgetEventRouteEntry> route, size_t count,
                                                            uint64_t depthLimit, bool limited) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  std::optional<size_t> best;
  uint64_t bestDepth = 0;
  for (const WidgetEventRouteEntry& e : route.first(std::min(count, route.size()))) {
    // The route's kind is only a first filter: the index is checked against the current tree and
    // the node's own kind decides.
    if (e.kind != WidgetKind::scroll && e.kind != WidgetKind::text_area) continue;
    if (e.index >= nodes.size()) continue;
    const WidgetLayoutNode& n = nodes[e.index];
    // Item counts are the caller's to check: a virtual list qualifies here.
    bool scrolls = false;
    if (isContainer(n)) {
      scrolls = axis == ScrollAxis::vertical ? (isVirtual(n) || n.widget.scrollAxes != 1)
                                             : containerScrolls(n, ScrollAxis::horizontal);
    } else if (isMultiLineInput(n)) {
      scrolls = axis == ScrollAxis::vertical || scrollsTextSideways(n);
    }
    if (!scrolls || (limited && n.depth >= depthLimit)) continue;
    if (!best || n.depth > bestDepth) {
      best = static_cast<size_t>(e.index);
      bestDepth = n.depth;
    }
  }
  return best;
}

// Changes the offset fields alone: it collects no semantics, raises no revision and returns no
// area, so the caller has to see to those.
void scrollCanvasTextInputCaretIntoView(view::RuntimeView& view, size_t index) noexcept {
  if (index >= view.widgets.layoutNodes.size()) return;
  WidgetLayoutNode& node = view.widgets.layoutNodes[index];
  Widget& w = node.widget;
  const DesignTokens& t = canvasWidgetViewTokens(view);
  if (isSingleLineInput(node)) {
    const float offset = widget_text_input::textInputCaretVisibleScrollOffsetForWidget(w, t, w.value);
    // Written as a negated equality so that a stored NaN, which equals nothing, is replaced too.
    if (!(offset == w.value)) w.value = offset;
    return;
  }
  if (!isMultiLineInput(node)) return;
  // The sideways offset is settled first, so the geometry measured below already includes it.
  if (scrollsTextSideways(node)) {
    const float offset = widget_text_input::textInputCaretVisibleScrollOffsetForWidget(w, t, w.scrollX);
    if (!(offset == w.scrollX)) w.scrollX = offset;
  }
  const widget_text_input::TextInputCaretScrollGeometry g =
      widget_text_input::textInputCaretScrollGeometryForWidget(w, t);
  const auto& viewport = g.viewport;
  const auto& caret = g.caret;
  if (!viewport || !caret.present) return;
  const float limit = fmax(g.maxScrollOffset, 0.0f);
  float y = std::isnan(w.value) ? limit : clampTo(w.value, 0.0f, limit);
  // The caret keeps this much room to the viewport's edge.
  constexpr float kMargin = 2.0f;
  const Rect& c = caret.rect;
  // A caret of negative height is turned round: y 50 with height -10 spans 40 to 50.
  const float caretTop = fmin(c.y, c.y + c.height), caretBottom = fmax(c.y, c.y + c.height);
  const float top = viewport->y, bottom = viewport->y + viewport->height;
  // With the viewport's top at 100 and the caret's at 90, an offset of 40 becomes 28: 10 to reach
  // the edge and 2 of margin. When the caret sticks out at both ends, its top wins.
  if (caretTop < top) {
    y -= (top - caretTop) + kMargin;
  } else if (caretBottom > bottom) {
    y += (caretBottom - bottom) + kMargin;
  }
  // At either end of the text the clamp may use up the margin.
  y = clampTo(y, 0.0f, limit);
  if (!(y == w.value)) w.value = y;
}

// The revision rises only once the semantics are collected, so a failure leaves it as it was.
Status noteCanvasWidgetNodesChanged(view::RuntimeView& view) noexcept {
  VORLIN_TRY(recollectCanvasWidgetSemantics(view));
  ++view.widgets.treeRevision;
  return {};
}

// Collects into scratch storage first: on an error the view keeps its former list and generation.
Status recollectCanvasWidgetSemantics(view::RuntimeView& view) noexcept {
  auto& w = view.widgets;
  SemanticsScratch* scratch = LazyTls<SemanticsScratch>::get();
  const widget_runtime::WidgetLayoutTree tree{w.layoutNodes.span()};
  auto r = tree.collectSemantics(scratch->nodes);
  if (!r) return fail(r.error());
  (void)w.semantics.assign(r->entries);
  ++w.semanticsGeneration;
  return {};
}

// dx and dy are added to the frames, so they carry the opposite sign of the change in offset.
void translateCanvasWidgetScrollDescendants(view::RuntimeView& v, size_t container, float dx, float dy) noexcept {
  canvas_widget_runtime::translateCanvasWidgetLayoutScrollDescendants(v.widgets.layoutNodes.span(), container, dx, dy);
}

// Queues an id once however often the container moves meanwhile; a widget with id 0 is not queued.
void noteCanvasWidgetScrollPending(view::RuntimeView& v, uint64_t id) noexcept {
  if (id == 0) return;
  auto& ids = v.widgets.pendingScrollIds;
  for (const uint64_t held : ids) {
    if (held == id) return;
  }
  (void)ids.push(id);
}

}  // namespace vorlin::runtime::view_widget_scroll
