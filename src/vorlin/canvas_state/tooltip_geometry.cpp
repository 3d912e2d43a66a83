/*
 * Decides whether a point lies in a rectangle, in a triangle, or in the fan that joins a point to
 * a rectangle's sides. The fan test tries the rectangle first, then one triangle per side until
 * one accepts. Nothing here keeps state.
 */
#include "vorlin/canvas_state/tooltip_geometry.hpp"

#include <cmath>

namespace vorlin::runtime::canvas_widget_events {

using commands::Point;
using commands::Rect;

bool canvasTooltipRectContains(Rect r, Point p) noexcept {
  return r.width > 0 && r.height > 0 && p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

bool canvasTooltipPointInTriangle(Point p, Point a, Point b, Point c) noexcept {
  for (const Point q : {p, a, b, c}) {
    // A NaN in `p` would make both sign tests at the end false and so count as inside.
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
  }
  // In double: every f32 coordinate and its products are exact enough that
  // the sign tests below do not flip on rounding.
  const auto cross = [](Point o, Point u, Point w) {
    return (double(u.x) - o.x) * (double(w.y) - o.y) - (double(u.y) - o.y) * (double(w.x) - o.x);
  };
  const auto length2 = [](Point u, Point w) {
    const double dx = double(w.x) - u.x, dy = double(w.y) - u.y;
    return dx * dx + dy * dy;
  };
  const double area2 = cross(a, b, c);
  const double longest = std::fmax(length2(a, b), std::fmax(length2(b, c), length2(c, a)));
  // `area2` is base times height, so this compares the height over the longest side with 0.5
  // without a root: corners (0,0), (10,0), (5,0.4) give 16 <= 25, flat.
  if (area2 * area2 <= 0.25 * longest) {
    // Too flat to hold anything: the points near its edges count instead.
    const auto nearEdge = [&](Point u, Point w) {
      const double l2 = length2(u, w);
      double t = 0;
      if (l2 > 0) {
        t = ((double(p.x) - u.x) * (double(w.x) - u.x) + (double(p.y) - u.y) * (double(w.y) - u.y)) / l2;
        // Clamping keeps the nearest point on the edge itself; an edge of length 0 leaves t at 0
        // and measures to its corner.
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
      }
      const double dx = double(p.x) - (u.x + t * (double(w.x) - u.x));
      const double dy = double(p.y) - (u.y + t * (double(w.y) - u.y));
      return dx * dx + dy * dy <= 0.25;
    };
    return nearEdge(a, b) || nearEdge(b, c) || nearEdge(c, a);
  }
  const double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  // Works for either winding; a 0, on an edge's line, counts for neither sign.
  return !(negative && positive);
}

bool canvasTooltipTravelFanContains(Rect r, Point p, Point o) noexcept {
  if (canvasTooltipRectContains(r, p)) return true;
  const Point tl{r.x, r.y}, tr{r.x + r.width, r.y}, br{r.x + r.width, r.y + r.height}, bl{r.x, r.y + r.height};
  // Triangles include their edges: (10,5) counts for a 10 by 10 rectangle at (0,0), though the
  // rectangle test refuses it.
  return canvasTooltipPointInTriangle(p, o, tl, tr) || canvasTooltipPointInTriangle(p, o, tr, br) ||
         canvasTooltipPointInTriangle(p, o, br, bl) || canvasTooltipPointInTriangle(p, o, bl, tl);
}

}  // namespace vorlin::runtime::canvas_widget_events
