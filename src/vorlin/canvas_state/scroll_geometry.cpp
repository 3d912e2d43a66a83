/*
 * Measures a scroll container from its laid-out node alone: the padded viewport comes first, and
 * the content width is then taken against it.
 */
#include "vorlin/canvas_state/scroll_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::runtime::view_widget_scroll {

namespace {

// Replaces only NaN; infinities pass through.
float numberOrZero(float v) noexcept { return std::isnan(v) ? 0.0f : v; }

}  // namespace

Rect canvasWidgetScrollViewport(const WidgetLayoutNode& node) noexcept {
  const Rect& f = node.frame;
  const float top = node.widget.padding[0], right = node.widget.padding[1];
  const float bottom = node.widget.padding[2], left = node.widget.padding[3];
  // Padding may exceed the frame: with width 10, left 8 and right 6 the origin moves by 8 and the
  // width is 0; a left of 20 moves it by only 10, to the far edge.
  return Rect{f.x + fmin(f.width, left), f.y + fmin(f.height, top), numberOrZero(fmax(0.0f, f.width - left - right)),
              numberOrZero(fmax(0.0f, f.height - top - bottom))};
}

float canvasWidgetLayoutScrollContentExtentX(std::span<const WidgetLayoutNode> nodes, size_t count, size_t index,
                                             Rect viewport) noexcept {
  // The smaller bound keeps a count beyond the span from letting the index read past it.
  if (index >= std::min(count, nodes.size())) return 0;
  if (nodes[index].widget.virtualized != 0) return viewport.width;
  return widget_semantics::widgetScrollContentExtentX(nodes, count, index, viewport);
}

}  // namespace vorlin::runtime::view_widget_scroll
