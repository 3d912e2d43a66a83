#pragma once
// Cairo drawing the same path our rasteriser draws, for the outside-reader
// comparisons and the benchmark anchor: the elements as cairo path
// operations (a quadratic piece as the cubic with the same curve), then a
// fill under the rule or a stroke with the style's width, caps, joins and
// miter limit.
#include <cairo.h>

#include <span>

#include "vorlin/raster/vector.hpp"

namespace vorlin::test {

inline void cairoDrawPath(cairo_t* cr, std::span<const commands::PathElement> path, bool stroke,
                          vector::FillRule rule, const vector::StrokeStyle& style) {
  using V = commands::CanvasPathVerb;
  for (const commands::PathElement& e : path) {
    switch (e.verb) {
      case V::move_to:
        cairo_move_to(cr, e.p0.x, e.p0.y);
        break;
      case V::line_to:
        cairo_line_to(cr, e.p0.x, e.p0.y);
        break;
      case V::quad_to: {
        double x = 0, y = 0;
        cairo_get_current_point(cr, &x, &y);
        const double c1x = x + 2.0 / 3.0 * (e.p0.x - x), c1y = y + 2.0 / 3.0 * (e.p0.y - y);
        const double c2x = e.p1.x + 2.0 / 3.0 * (e.p0.x - e.p1.x), c2y = e.p1.y + 2.0 / 3.0 * (e.p0.y - e.p1.y);
        cairo_curve_to(cr, c1x, c1y, c2x, c2y, e.p1.x, e.p1.y);
        break;
      }
      case V::cubic_to:
        cairo_curve_to(cr, e.p0.x, e.p0.y, e.p1.x, e.p1.y, e.p2.x, e.p2.y);
        break;
      case V::close:
        cairo_close_path(cr);
        break;
      default:
        break;
    }
  }
  if (stroke) {
    cairo_set_line_width(cr, style.width);
    cairo_set_line_cap(cr, style.roundCap ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, style.roundJoin ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, style.miterLimit);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, rule == vector::FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
}

}  // namespace vorlin::test
