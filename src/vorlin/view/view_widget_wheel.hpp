#pragma once
// The wheel's scroll chaining over one canvas view: which scroll container
// or multi-line input on the route under the pointer takes each axis of a
// wheel step. The innermost one that can still move in the wheel's
// direction takes it; the outermost one always does, even at its end, so
// that it can rubber-band.
#include <cstddef>
#include <optional>
#include <span>

#include "vorlin/root/result.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_wheel {

using view_widget_scroll::ScrollAxis;
using widget_routing::WidgetEventRouteEntry;

// Whether node `index` can still move by `delta` on `axis` (only the sign
// counts): a scroll container or a multi-line input that scrolls on the
// axis, has room to show (a container) and is not already at the end the
// delta moves towards. A container pulled past one end can move back
// towards its range only. False for a zero delta, other kinds and indexes
// past the nodes.
[[nodiscard]] bool canvasWidgetScrollCanMoveForWheel(ScrollAxis axis, const view::RuntimeView& view, size_t index,
                                                     float delta) noexcept;

// One axis of a wheel step over `route` (an event route, root first):
// from the deepest candidate outwards, the first that can move takes
// `delta`, the outermost always. A virtual list without items on the way
// stops the axis: nothing behind it moves. Returns the area to repaint
// (view coordinates), none when nothing moved; a scroll failure is
// returned.
[[nodiscard]] Result<std::optional<Rect>> applyCanvasWidgetWheelAxis(ScrollAxis axis, view::RuntimeView& view,
                                                                     std::span<const WidgetEventRouteEntry> route,
                                                                     float delta) noexcept;

// A wheel step over an event route (root first): the vertical axis with
// `dy` first, then the horizontal one with `dx`, each chaining on its own.
// Returns the union of what both axes repaint, none when nothing moved; a
// scroll failure is returned.
[[nodiscard]] Result<std::optional<Rect>> applyCanvasWidgetWheelOverRoute(view::RuntimeView& view,
                                                                          std::span<const WidgetEventRouteEntry> route,
                                                                          float dx, float dy) noexcept;

// A wheel step over node `hitIndex` (the widget the wheel's point hit):
// the vertical axis with `dy` first, then the horizontal one with `dx`,
// over the node's event route, built here (applyCanvasWidgetWheelOverRoute).
// Errors: the route's (a tree too deep for a route) and the scroll's; an
// index past the nodes moves nothing.
[[nodiscard]] Result<std::optional<Rect>> applyCanvasWidgetWheel(view::RuntimeView& view, size_t hitIndex, float dx,
                                                                 float dy) noexcept;

}  // namespace vorlin::runtime::view_widget_wheel
