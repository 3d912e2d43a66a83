#include "vorlin/view/view_widget_wheel.hpp"

#include <cmath>

#include "vorlin/canvas_state/scroll_geometry.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/text/run.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::runtime::view_widget_wheel {

namespace {

// The route of the node under the wheel; kept per thread, as a route holds
// 64 entries.
struct RouteScratch {
  WidgetEventRouteEntry entries[widget_routing::kMaxEventRouteEntries];
};

bool isVirtual(const WidgetLayoutNode& n) noexcept { return n.widget.virtualized != 0; }

// From `offset` within [0, max], whether the delta's direction has room.
bool roomTowards(float offset, float max, float delta) noexcept { return delta > 0 ? offset < max : offset > 0; }

bool textCanMove(ScrollAxis axis, const view::RuntimeView& v, const Widget& w, float delta) noexcept {
  const bool vertical = axis == ScrollAxis::vertical;
  // Only a code editor that keeps its lines unwrapped scrolls sideways.
  if (!vertical && !(w.lineNumbers != 0 && w.noWrap != 0)) return false;
  const DesignTokens& t = view_widget_scroll::canvasWidgetViewTokens(v);
  const float max = vertical ? widget_text_input::textInputMaxScrollOffsetForWidget(w, t)
                             : widget_text_input::textInputMaxHorizontalScrollOffsetForWidget(w, t);
  if (!(max > 0)) return false;
  const float stored = vertical ? w.value : w.scrollX;
  // An offset that is no number reads as the end, as the text draws it.
  const float offset = std::isnan(stored) ? max : fmin(fmax(stored, 0.0f), max);
  return roomTowards(offset, max, delta);
}

bool containerCanMove(ScrollAxis axis, const view::RuntimeView& v, size_t index, float delta) noexcept {
  const WidgetLayoutNode& node = v.widgets.layoutNodes[index];
  const Widget& w = node.widget;
  const bool vertical = axis == ScrollAxis::vertical;
  if (isVirtual(node) && w.itemCount == 0) return false;
  // A virtual list scrolls vertically only.
  if (vertical && !isVirtual(node) && w.scrollAxes == 1) return false;
  if (!vertical && (w.scrollAxes == 0 || isVirtual(node))) return false;
  const Rect viewport = view_widget_scroll::canvasWidgetScrollViewport(node);
  if (!(viewport.width > 0) || !(viewport.height > 0)) return false;
  const auto s = view_widget_scroll::canvasWidgetScrollState(v, index, node, viewport);
  const float offset = vertical ? s.offsetY : s.offsetX;
  const float content = vertical ? s.contentHeight : s.contentWidth;
  const float extent = vertical ? s.viewportHeight : s.viewportWidth;
  const float max = fmax(content - extent, 0.0f);
  // Pulled past an end, it can only come back.
  if (offset < 0) return delta > 0;
  if (offset > max) return delta < 0;
  return roomTowards(offset, max, delta);
}

}  // namespace

bool canvasWidgetScrollCanMoveForWheel(ScrollAxis axis, const view::RuntimeView& view, size_t index,
                                       float delta) noexcept {
  if (index >= view.widgets.layoutNodes.size() || delta == 0 || std::isnan(delta)) return false;
  const Widget& w = view.widgets.layoutNodes[index].widget;
  if (w.kind == WidgetKind::text_area) return textCanMove(axis, view, w, delta);
  if (w.kind == WidgetKind::scroll) return containerCanMove(axis, view, index, delta);
  return false;
}

Result<std::optional<Rect>> applyCanvasWidgetWheelAxis(ScrollAxis axis, view::RuntimeView& view,
                                                       std::span<const WidgetEventRouteEntry> route,
                                                       float delta) noexcept {
  namespace s = view_widget_scroll;
  const auto nodes = view.widgets.layoutNodes.span();
  std::optional<size_t> c = s::deepestCanvasWidgetScrollIndexForAxis(axis, view, route, route.size(), 0, false);
  // Each pass goes to a strictly shallower candidate, so the walk ends.
  while (c) {
    const WidgetLayoutNode& node = nodes[*c];
    // An empty virtual list swallows the axis: the page behind it does not
    // move under a list that merely has nothing to show.
    if (isVirtual(node) && (node.widget.kind != WidgetKind::scroll || node.widget.itemCount == 0)) {
      return std::nullopt;
    }
    const auto outer = s::deepestCanvasWidgetScrollIndexForAxis(axis, view, route, route.size(), node.depth, true);
    if (!outer) return s::applyCanvasWidgetScrollAxis(axis, view, *c, delta, true, true);
    if (canvasWidgetScrollCanMoveForWheel(axis, view, *c, delta)) {
      return s::applyCanvasWidgetScrollAxis(axis, view, *c, delta, true, false);
    }
    c = outer;
  }
  return std::nullopt;
}

Result<std::optional<Rect>> applyCanvasWidgetWheelOverRoute(view::RuntimeView& view,
                                                            std::span<const WidgetEventRouteEntry> route, float dx,
                                                            float dy) noexcept {
  const auto down = VORLIN_TRY(applyCanvasWidgetWheelAxis(ScrollAxis::vertical, view, route, dy));
  // The vertical move leaves the nodes' indexes and kinds as they were, so
  // the route still names the same nodes.
  const auto across = VORLIN_TRY(applyCanvasWidgetWheelAxis(ScrollAxis::horizontal, view, route, dx));
  if (!down) return across;
  if (!across) return down;
  return commands::unionOptionalBounds({*down, true}, {*across, true}).rect;
}

Result<std::optional<Rect>> applyCanvasWidgetWheel(view::RuntimeView& view, size_t hitIndex, float dx,
                                                   float dy) noexcept {
  if (hitIndex >= view.widgets.layoutNodes.size()) return std::nullopt;
  RouteScratch* scratch = LazyTls<RouteScratch>::get();
  const auto route =
      VORLIN_TRY(widget_routing::routeWidgetEventPath(view.widgets.layoutNodes.span(), hitIndex, scratch->entries));
  return applyCanvasWidgetWheelOverRoute(view, route, dx, dy);
}

}  // namespace vorlin::runtime::view_widget_wheel
