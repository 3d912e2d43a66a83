/*
 * Measures the scrollable content of a canvas view's widgets, moves their descendants and
 * refreshes the semantics list. It relies on the order of the layout nodes: a container's
 * descendants are the run of deeper nodes right after it. Offsets live on the widgets, velocities
 * in a separate list under the same index. Descendant frames are stored already scrolled, so
 * measuring adds the offset back while moving shifts the frames themselves.
 */
#include "vorlin/runtime/view_widget_scroll.hpp"

#include <cmath>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/view.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::runtime::view_widget_scroll {

namespace {

float numberOrZero(float v) noexcept { return std::isnan(v) ? 0.0f : v; }

bool isContainer(const WidgetLayoutNode& n) noexcept { return n.widget.kind == WidgetKind::scroll; }
bool isVirtual(const WidgetLayoutNode& n) noexcept { return n.widget.virtualized != 0; }

// Vertical scrolling is off only for a scroll container with scrollAxes 1 that is not virtualized.
bool verticalEnabled(const WidgetLayoutNode& n) noexcept {
  return !(isContainer(n) && n.widget.scrollAxes == 1 && !isVirtual(n));
}
// A virtualized container does not scroll sideways; a text area does only with both line numbers
// and no wrapping.
bool horizontalEnabled(const WidgetLayoutNode& n) noexcept {
  if (isContainer(n)) return n.widget.scrollAxes != 0 && !isVirtual(n);
  return n.widget.kind == WidgetKind::text_area && n.widget.lineNumbers != 0 && n.widget.noWrap != 0;
}

// The semantics gathered before they replace the view's list.
struct SemanticsScratch {
  widget_semantics::WidgetSemanticsNode nodes[view_widget_tree::kMaxLayoutNodes];
};

}  // namespace

// The frame less its padding. A frame 100 wide with 10 left and 20 right gives a width of 70;
// padding beyond the frame gives size 0, with the origin held at the frame's far edge.
Rect canvasWidgetScrollViewport(const WidgetLayoutNode& node) noexcept {
  const Rect& f = node.frame;
  const float top = node.widget.padding[0], right = node.widget.padding[1];
  const float bottom = node.widget.padding[2], left = node.widget.padding[3];
  return Rect{f.x + fmin(f.width, left), f.y + fmin(f.height, top), numberOrZero(fmax(0.0f, f.width - left - right)),
              numberOrZero(fmax(0.0f, f.height - top - bottom))};
}

float canvasWidgetScrollContentExtent(const view::RuntimeView& view, size_t index, Rect viewport) noexcept {
  const auto nodes = view.widgets.layoutNodes.span();
  if (index >= nodes.size()) return 0;
  const WidgetLayoutNode& c = nodes[index];
  // A text area's text is not measured here, so its extent is just the viewport height.
  if (c.widget.kind == WidgetKind::text_area) return viewport.height;
  if (isVirtual(c)) {
    static const DesignTokens theme = tokens::standardTheme();
    return fmax(widget_layout::virtualWidgetScrollContentExtentWithTokens(c, theme, viewport.height), viewport.height);
  }
  // Starting at the viewport's lower edge keeps short content from measuring less than the
  // viewport.
  float bottom = viewport.y + viewport.height;
  const uint64_t depth = c.depth;
  for (size_t i = index + 1; i < nodes.size() && nodes[i].depth > depth;) {
    const WidgetLayoutNode& n = nodes[i];
    if (n.widget.anchored != 0 && n.hasParent != 0 && n.parent == index) {
      // The container's own popovers stay where they are: not content.
      size_t j = i + 1;
      while (j < nodes.size() && nodes[j].depth > n.depth) ++j;
      i = j;
      continue;
    }
    // Descendant frames are stored scrolled: add the offset back.
    bottom = fmax(bottom, n.frame.y + n.frame.height + c.widget.value);
    ++i;
  }
  // With a viewport at y 0 and height 100, an offset of 50 and a child whose stored lower edge is
  // 200, bottom is 250 and so is the extent.
  const float extent = bottom - viewport.y;
  return extent > 0 ? extent : 0.0f;
}

CanvasWidgetScrollState canvasWidgetScrollState(const view::RuntimeView& view, size_t index,
                                                const WidgetLayoutNode& node, Rect content) noexcept {
  CanvasWidgetScrollState s;
  const bool vertical = verticalEnabled(node), horizontal = horizontalEnabled(node);
  const auto& states = view.widgets.scrollStates;
  // The list of states may be shorter than the node list; a node without an entry has velocity 0.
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
  // An axis that does not scroll reports content as large as the viewport, which leaves no
  // distance to scroll.
  s.contentHeight = vertical ? canvasWidgetScrollContentExtent(view, index, content) : content.height;
  if (!horizontal) {
    s.contentWidth = content.width;
  } else if (node.widget.kind == WidgetKind::text_area || isVirtual(node)) {
    // A multi-line input's text width arrives with the text geometry.
    s.contentWidth = content.width;
  } else {
    const auto nodes = view.widgets.layoutNodes.span();
    s.contentWidth = widget_semantics::widgetScrollContentExtentX(nodes, nodes.size(), index, content);
  }
  return s;
}

Status recollectCanvasWidgetSemantics(view::RuntimeView& view) noexcept {
  auto& w = view.widgets;
  SemanticsScratch* scratch = LazyTls<SemanticsScratch>::get();
  const widget_runtime::WidgetLayoutTree tree{w.layoutNodes.span()};
  auto r = tree.collectSemantics(scratch->nodes);
  // On failure the view keeps its previous semantics and generation, because the nodes were
  // gathered in scratch space.
  if (!r) return fail(r.error());
  (void)w.semantics.assign(r->entries);
  // The generation rises only after the list has been replaced, so a new number means new entries.
  ++w.semanticsGeneration;
  return {};
}

// Shifts the frames but not the container's offset. Raising the offset by 30 goes with a dy of
// -30; otherwise the extent measured from these frames would change.
void translateCanvasWidgetScrollDescendants(view::RuntimeView& v, size_t container, float dx, float dy) noexcept {
  auto nodes = v.widgets.layoutNodes.span();
  if (container >= nodes.size()) return;
  const uint64_t depth = nodes[container].depth;
  size_t i = container + 1;
  while (i < nodes.size() && nodes[i].depth > depth) {
    WidgetLayoutNode& n = nodes[i];
    // Popovers anchored directly to the container stay put together with their whole subtree, just
    // as the extent leaves them out.
    if (n.hasParent != 0 && n.parent == container && n.widget.anchored != 0) {
      ++i;
      while (i < nodes.size() && nodes[i].depth > n.depth) ++i;
      continue;
    }
    n.frame.x += dx;
    n.frame.y += dy;
    // The widget carries its own copy of the frame, which must match the node's.
    n.widget.frame = n.frame;
    ++i;
  }
}

// An id already waiting is not added again, so repeated scrolls of one widget take a single entry.
void noteCanvasWidgetScrollPending(view::RuntimeView& v, uint64_t id) noexcept {
  auto& ids = v.widgets.pendingScrollIds;
  for (const uint64_t held : ids) {
    if (held == id) return;
  }
  (void)ids.push(id);
}

}  // namespace vorlin::runtime::view_widget_scroll
