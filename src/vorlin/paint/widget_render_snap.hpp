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

// snapRectToPixels of `rect` with the usable backing scale `s`: normalised
// as commands::normalized does, then each edge rounded and divided as
// alone (lane by lane the same operations as roundHalfAway and the
// division).
[[gnu::always_inline]] inline commands::Rect snapRectEdges(const commands::Rect& rect, float s) noexcept {
  float x = rect.x, y = rect.y, width = rect.width, height = rect.height;
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  using Lanes = float __attribute__((vector_size(16)));
  using LaneInts = int32_t __attribute__((vector_size(16)));
  const Lanes scaled = Lanes{x, y, x + width, y + height} * s;
  const LaneInts bits = std::bit_cast<LaneInts>(scaled);
  const LaneInts magnitude = bits & 0x7fffffff;
  constexpr int32_t kTwo23 = 0x4b000000;  // the bits of 2^23
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (magnitude[0] < kTwo23 && magnitude[1] < kTwo23 && magnitude[2] < kTwo23 && magnitude[3] < kTwo23) {
    const Lanes t = __builtin_convertvector(__builtin_convertvector(scaled, LaneInts), Lanes);
    const Lanes d = scaled - t;
    const Lanes zero = {0, 0, 0, 0}, one = {1, 1, 1, 1};
    const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f};
    const Lanes rounded = (t + (d >= half ? one : zero)) - (d <= -half ? one : zero);
    const LaneInts signedBits =
        (std::bit_cast<LaneInts>(rounded) & 0x7fffffff) | (bits & static_cast<int32_t>(0x80000000u));
    const Lanes back = std::bit_cast<Lanes>(signedBits);
    // Dividing by a power of two is the product with its reciprocal, bit
    // for bit (both are the exact quotient, rounded once): the common scales
    // 1 and 2 take a multiply instead of the much slower divide.
    const float inverse = exactReciprocal(s);
    const Lanes edges = inverse != 0 ? back * inverse : back / s;
    x0 = edges[0], y0 = edges[1], x1 = edges[2], y1 = edges[3];
  } else {
    x0 = snapToScale(x, s);
    y0 = snapToScale(y, s);
    x1 = snapToScale(x + width, s);
    y1 = snapToScale(y + height, s);
  }
  return commands::Rect{x0, y0, fmax(0.0f, x1 - x0), fmax(0.0f, y1 - y0)};
}

}  // namespace vorlin::widget_render_snap
