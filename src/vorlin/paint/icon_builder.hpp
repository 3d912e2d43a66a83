#pragma once
// Writing icons as constant data: a builder evaluated at compile time turns
// a short description (move, line, cubic, close, quarter corners, circles,
// arcs) into an icon's element and run arrays, packed to their exact sizes.
// Nothing of it runs when the program does.
//
//   constexpr auto kPlusData = icons::build::pack([] {
//     icons::build::Builder b;
//     b.run().m(5, 12).l(19, 12);
//     b.run().m(12, 5).l(12, 19);
//     return b;
//   });
//   constexpr icons::VectorIcon kPlus = kPlusData.icon({0, 0, 24, 24});
#include <cstddef>
#include <initializer_list>

#include "vorlin/paint/parts/icons.hpp"

namespace vorlin::icons::build {

using commands::CanvasPathVerb;
using commands::Point;

// Control points of a quarter circle lie this fraction of the radius from
// the arc's ends.
inline constexpr double kQuarterArc = 0.5523;

constexpr double kPi = 3.14159265358979323846;

// Rounded to three decimals: the tables read like hand-written geometry and
// two builds of one icon agree exactly.
[[nodiscard]] constexpr double round3(double v) noexcept {
  const double s = v * 1000.0;
  const double r = s < 0 ? -static_cast<double>(static_cast<long long>(-s + 0.5))
                         : static_cast<double>(static_cast<long long>(s + 0.5));
  return r / 1000.0;
}

// Taylor series, exact enough for geometry at compile time (the library's
// sine is not usable in constant expressions everywhere).
[[nodiscard]] constexpr double sinRad(double x) noexcept {
  while (x > kPi) x -= 2 * kPi;
  while (x < -kPi) x += 2 * kPi;
  double term = x, sum = x;
  for (int n = 1; n < 14; ++n) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}
[[nodiscard]] constexpr double cosRad(double x) noexcept { return sinRad(x + kPi / 2); }
[[nodiscard]] constexpr double degrees(double d) noexcept { return d * kPi / 180.0; }

// The description of one icon, in capacity-bounded arrays. A description
// that outgrows them fails to compile.
struct Builder {
  static constexpr size_t kMaxElements = 128;
  static constexpr size_t kMaxRuns = 12;

  PathElement elements[kMaxElements]{};
  VectorIconRun runs[kMaxRuns]{};
  size_t elementCount = 0;
  size_t runCount = 0;
  // The style new runs take: outlines by default (stroked in the painter's
  // colour, width 2, round caps).
  VectorIconRun style{0, 0, {0, 0, 0, 0}, IconPaintMode::none, {0, 0, 0, 0}, IconPaintMode::current, 2, 1};
  Point current{0, 0};
  Point subpathStart{0, 0};

  // New runs are filled in the painter's colour and not stroked.
  constexpr Builder& filled() noexcept {
    style = VectorIconRun{0, 0, {0, 0, 0, 0}, IconPaintMode::current, {0, 0, 0, 0}, IconPaintMode::none, 0, 0};
    return *this;
  }
  // Starts the next run in the current style.
  constexpr Builder& run() noexcept {
    VectorIconRun r = style;
    r.first = elementCount;
    r.count = 0;
    runs[runCount++] = r;
    return *this;
  }
  constexpr Builder& m(double x, double y) noexcept {
    push({pt(x, y), {0, 0}, {0, 0}, CanvasPathVerb::move_to});
    current = subpathStart = pt(x, y);
    return *this;
  }
  constexpr Builder& l(double x, double y) noexcept {
    push({pt(x, y), {0, 0}, {0, 0}, CanvasPathVerb::line_to});
    current = pt(x, y);
    return *this;
  }
  // Lines through each point in turn.
  constexpr Builder& l(std::initializer_list<Point> points) noexcept {
    for (const Point p : points) l(p.x, p.y);
    return *this;
  }
  constexpr Builder& c(double x1, double y1, double x2, double y2, double x, double y) noexcept {
    push({pt(x1, y1), pt(x2, y2), pt(x, y), CanvasPathVerb::cubic_to});
    current = pt(x, y);
    return *this;
  }
  constexpr Builder& z() noexcept {
    push({{0, 0}, {0, 0}, {0, 0}, CanvasPathVerb::close});
    current = subpathStart;
    return *this;
  }
  // A quarter circle from the current point to (x, y) around the corner
  // (vx, vy): both ends lie one radius from the corner along its edges.
  constexpr Builder& q(double vx, double vy, double x, double y) noexcept {
    const double x0 = current.x, y0 = current.y;
    return c(x0 + round3((vx - x0) * kQuarterArc), y0 + round3((vy - y0) * kQuarterArc),
             x + round3((vx - x) * kQuarterArc), y + round3((vy - y) * kQuarterArc), x, y);
  }
  // A closed circle: four quarter arcs from its rightmost point, clockwise
  // on screen (y down), or the other way round.
  constexpr Builder& circle(double cx, double cy, double r) noexcept {
    m(cx + r, cy);
    q(cx + r, cy + r, cx, cy + r).q(cx - r, cy + r, cx - r, cy);
    q(cx - r, cy - r, cx, cy - r).q(cx + r, cy - r, cx + r, cy);
    return z();
  }
  constexpr Builder& circleReversed(double cx, double cy, double r) noexcept {
    m(cx + r, cy);
    q(cx + r, cy - r, cx, cy - r).q(cx - r, cy - r, cx - r, cy);
    q(cx - r, cy + r, cx, cy + r).q(cx + r, cy + r, cx + r, cy);
    return z();
  }
  // A rectangle with quarter-circle corners of radius r, closed.
  constexpr Builder& roundRect(double x, double y, double w, double h, double r) noexcept {
    m(x + r, y).l(x + w - r, y).q(x + w, y, x + w, y + r);
    l(x + w, y + h - r).q(x + w, y + h, x + w - r, y + h);
    l(x + r, y + h).q(x, y + h, x, y + h - r);
    l(x, y + r).q(x, y, x + r, y);
    return z();
  }
  // A circular arc about (cx, cy) from angle a0 to a1 (degrees, y down, so
  // growing angles turn clockwise on screen) in cubics of at most 90°. The
  // current point is taken to be the arc's start; `moveFirst` moves there.
  constexpr Builder& arc(double cx, double cy, double r, double a0, double a1, bool moveFirst = false) noexcept {
    if (moveFirst) m(round3(cx + r * cosRad(degrees(a0))), round3(cy + r * sinRad(degrees(a0))));
    const double span = a1 - a0;
    const double turns = (span < 0 ? -span : span) / 90.0;
    int n = static_cast<int>(turns);
    if (n < turns - 1e-9 || n == 0) ++n;
    const double step = span / n;
    const double k = 4.0 / 3.0 * sinRad(degrees(step / 4)) / cosRad(degrees(step / 4));
    for (int i = 0; i < n; ++i) {
      const double a = degrees(a0 + step * i), b = degrees(a0 + step * (i + 1));
      const double x0 = cx + r * cosRad(a), y0 = cy + r * sinRad(a);
      const double x3 = cx + r * cosRad(b), y3 = cy + r * sinRad(b);
      c(round3(x0 - k * r * sinRad(a)), round3(y0 + k * r * cosRad(a)), round3(x3 + k * r * sinRad(b)),
        round3(y3 - k * r * cosRad(b)), round3(x3), round3(y3));
    }
    return *this;
  }

 private:
  static constexpr Point pt(double x, double y) noexcept { return {static_cast<float>(x), static_cast<float>(y)}; }
  constexpr void push(const PathElement& e) noexcept {
    elements[elementCount++] = e;
    ++runs[runCount - 1].count;
  }
};

// An icon's arrays at their exact sizes.
template <size_t NE, size_t NR>
struct PackedIcon {
  PathElement elements[NE];
  VectorIconRun runs[NR];

  [[nodiscard]] constexpr VectorIcon icon(Rect viewBox) const noexcept { return {elements, runs, viewBox}; }
};

// Packs the builder that `Describe` (a lambda without captures) returns.
template <class Describe>
consteval auto pack(Describe) {
  constexpr Builder b = Describe{}();
  PackedIcon<b.elementCount, b.runCount> p{};
  for (size_t i = 0; i < b.elementCount; ++i) p.elements[i] = b.elements[i];
  for (size_t i = 0; i < b.runCount; ++i) p.runs[i] = b.runs[i];
  return p;
}

}  // namespace vorlin::icons::build
