#pragma once
// The painters' pixel snap of a rectangle, the four edges rounded side by
// side: the per-node copy and the many rectangles of a chart both go
// through it, so that it stays one piece with snapRectToPixels' steps.
#include <bit>
#include <cstdint>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_snap {

// Four floats side by side, in a rectangle's member order.
using RectLanes = FloatLanes;

// snapRectToPixels of `rect` with the usable backing scale `s`, as the four
// lanes x, y, width, height: normalised as commands::normalized does, then
// each edge rounded and divided as alone (lane by lane the same operations
// as roundHalfAway and the division). Kept in one register so that a caller
// can store the rectangle whole: written member by member, a later 16-byte
// read of it (copying the rectangle into a command) waits for the four
// stores instead of taking the value from one.
// `inverse` is exactReciprocal(s), which a caller snapping many rectangles
// works out once. The rectangle comes as its four members: a caller holding
// it in registers then never stores it to read it back as one vector.
[[gnu::always_inline]] inline RectLanes snapRectEdgeLanes(float x, float y, float width, float height, float s,
                                                          float inverse) noexcept {
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  const RectLanes scaled = RectLanes{x, y, x + width, y + height} * s;
  // Dividing by a power of two is the product with its reciprocal, bit for
  // bit (both are the exact quotient, rounded once): the common scales 1 and
  // 2 take a multiply instead of the much slower divide.
  const RectLanes edges = dividedByScaleLanes(roundHalfAwayLanes(scaled), s, inverse);
  // x, y, then fmax(0, x1 - x0) and fmax(0, y1 - y0): a NaN or negative
  // extent is 0.
  const RectLanes origin = __builtin_shufflevector(edges, edges, 0, 1, 0, 1);
  const RectLanes far = __builtin_shufflevector(edges, edges, 0, 1, 2, 3) - origin;
  const RectLanes zero = {0, 0, 0, 0};
  const RectLanes extent = far > zero ? far : zero;
  return __builtin_shufflevector(edges, extent, 0, 1, 6, 7);
}

[[gnu::always_inline]] inline RectLanes snapRectEdgeLanes(const commands::Rect& rect, float s, float inverse) noexcept {
  return snapRectEdgeLanes(rect.x, rect.y, rect.width, rect.height, s, inverse);
}

// snapRectEdgeLanes as a rectangle, taken by its four members.
[[gnu::always_inline]] inline commands::Rect snapRectEdges(const commands::Rect& rect, float s) noexcept {
  return std::bit_cast<commands::Rect>(
      snapRectEdgeLanes(rect.x, rect.y, rect.width, rect.height, s, exactReciprocal(s)));
}

}  // namespace vorlin::widget_render_snap
