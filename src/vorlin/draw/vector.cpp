#include "vorlin/raster/vector.hpp"

#include <cmath>

namespace vorlin::vector {

namespace {

constexpr float kPathTolerance = 0.25f;

Point transformPoint(const Affine& m, Point p) noexcept {
  return Point{m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty};
}

float absf(float v) noexcept { return std::fabs(v); }

float secondDifference(Point p0, Point p1, Point p2) noexcept {
  return fmax(absf(p0.x - 2 * p1.x + p2.x), absf(p0.y - 2 * p1.y + p2.y));
}

Point quadAt(Point p0, Point c, Point p1, float t) noexcept {
  const float u = 1 - t;
  return Point{u * u * p0.x + 2 * u * t * c.x + t * t * p1.x, u * u * p0.y + 2 * u * t * c.y + t * t * p1.y};
}

Point cubicAt(Point p0, Point c1, Point c2, Point p1, float t) noexcept {
  const float u = 1 - t;
  const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return Point{a * p0.x + b * c1.x + c * c2.x + d * p1.x, a * p0.y + b * c1.y + c * c2.y + d * p1.y};
}

float length(float x, float y) noexcept { return std::sqrt(x * x + y * y); }

}  // namespace

uint32_t flattenPieceCount(float e, float tol) noexcept {
  if (!(e > tol)) return 1;
  const double n = std::ceil(std::sqrt(double(e) / double(tol)));
  // NaN or huge estimates: the cap, never an out-of-range conversion.
  if (!(n < double(kMaxCurvePieces))) return kMaxCurvePieces;
  return n < 1 ? 1 : uint32_t(n);
}

uint32_t quadPieceCount(Point p0, Point c, Point p1, float tol) noexcept {
  return flattenPieceCount(0.25f * secondDifference(p0, c, p1), tol);
}

uint32_t cubicPieceCount(Point p0, Point c1, Point c2, Point p1, float tol) noexcept {
  const float dd = fmax(secondDifference(p0, c1, c2), secondDifference(c1, c2, p1));
  return flattenPieceCount(0.75f * dd, tol);
}

uint32_t flattenQuad(Point p0, Point c, Point p1, float tol, Point* out) noexcept {
  const uint32_t n = quadPieceCount(p0, c, p1, tol);
  for (uint32_t i = 1; i <= n; ++i) out[i - 1] = quadAt(p0, c, p1, float(i) / float(n));
  return n;
}

uint32_t flattenCubic(Point p0, Point c1, Point c2, Point p1, float tol, Point* out) noexcept {
  const uint32_t n = cubicPieceCount(p0, c1, c2, p1, tol);
  for (uint32_t i = 1; i <= n; ++i) out[i - 1] = cubicAt(p0, c1, c2, p1, float(i) / float(n));
  return n;
}

namespace {

// Walks a path under a transform with its curves flattened, for the fill
// and the stroke alike. The visitor gets `segment(from, points, n)` for the
// straight pieces that continue the current point, and `subpathEnd(closed,
// current, start)` when a sub-path ends (a move_to, a close, or the end of
// the path). A line_to without a current point starts a sub-path there;
// a curve without one is skipped, as is an unknown verb.
template <class Visitor>
Status walkFlattenedPath(const PathElement* elements, uint64_t count, const Affine& transform,
                         Visitor& visitor) noexcept {
  bool hasCurrent = false;
  Point current{}, start{};
  Point pieces[kMaxCurvePieces];
  for (uint64_t i = 0; i < count; ++i) {
    const PathElement& el = elements[i];
    switch (el.verb) {
      case CanvasPathVerb::move_to: {
        VORLIN_TRY(visitor.subpathEnd(false, current, start));
        current = start = transformPoint(transform, el.p0);
        hasCurrent = true;
        break;
      }
      case CanvasPathVerb::line_to: {
        const Point p = transformPoint(transform, el.p0);
        if (!hasCurrent) {
          current = start = p;
          hasCurrent = true;
          break;
        }
        VORLIN_TRY(visitor.segment(current, &p, 1));
        current = p;
        break;
      }
      case CanvasPathVerb::quad_to:
      case CanvasPathVerb::cubic_to: {
        if (!hasCurrent) break;
        const Point a = transformPoint(transform, el.p0);
        const Point b = transformPoint(transform, el.p1);
        uint32_t n;
        if (el.verb == CanvasPathVerb::quad_to) {
          n = flattenQuad(current, a, b, kPathTolerance, pieces);
        } else {
          n = flattenCubic(current, a, b, transformPoint(transform, el.p2), kPathTolerance, pieces);
        }
        VORLIN_TRY(visitor.segment(current, pieces, n));
        current = pieces[n - 1];
        break;
      }
      case CanvasPathVerb::close: {
        VORLIN_TRY(visitor.subpathEnd(true, current, start));
        current = start;
        break;
      }
      default:
        break;  // an unknown verb draws nothing
    }
  }
  return visitor.subpathEnd(false, current, start);
}

}  // namespace

Status accumulateFillEdges(Rasterizer& r, const PathElement* elements, uint64_t count,
                           const Affine& transform) noexcept {
  // Every sub-path is filled closed: its end joins its start.
  struct FillEdges {
    Rasterizer& r;
    bool segmentSinceStart = false;
    Status segment(Point from, const Point* points, uint32_t n) noexcept {
      for (uint32_t k = 0; k < n; ++k) {
        VORLIN_TRY(r.addEdge(from.x, from.y, points[k].x, points[k].y));
        from = points[k];
      }
      segmentSinceStart = true;
      return {};
    }
    Status subpathEnd(bool, Point current, Point start) noexcept {
      if (segmentSinceStart) VORLIN_TRY(r.addEdge(current.x, current.y, start.x, start.y));
      segmentSinceStart = false;
      return {};
    }
  } edges{r};
  return walkFlattenedPath(elements, count, transform, edges);
}

Status StrokeSink::addPoint(Point p) noexcept {
  if (pointCount > 0) {
    const Point& q = points[pointCount - 1];
    const float dx = p.x - q.x, dy = p.y - q.y;
    if (dx * dx + dy * dy <= 1e-12f) return {};
  }
  if (pointCount >= kMaxStrokePoints) return fail(ErrorName::VectorPathTooComplex);
  points[pointCount++] = p;
  return {};
}

Status StrokeSink::subpathEnd(bool closed) noexcept {
  uint64_t k = pointCount;
  pointCount = 0;
  Rasterizer& r = *rasterizer;
  const Point* q = points;
  if (closed && k > 1) {
    const float dx = q[k - 1].x - q[0].x, dy = q[k - 1].y - q[0].y;
    if (length(dx, dy) <= 1e-6f) --k;
  }
  if (k == 0) return {};
  if (k == 1) {
    if (roundCap) return emitDisc(r, q[0], halfWidth, tolerance);
    return {};
  }
  // Neighbours around a closed sub-path, without a division per point.
  auto after = [k](uint64_t i) { return i + 1 == k ? 0 : i + 1; };
  auto before = [k](uint64_t i) { return i == 0 ? k - 1 : i - 1; };
  const uint64_t segments = closed ? k : k - 1;
  for (uint64_t i = 0; i < segments; ++i) {
    const Point a = q[i], b = q[after(i)];
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = length(dx, dy);
    if (!(len > 1e-6f)) continue;
    const float nx = dy / len * halfWidth, ny = -dx / len * halfWidth;
    const Point quad[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    VORLIN_TRY(r.addPolygon(quad, 4));
  }
  if (closed) {
    for (uint64_t j = 0; j < k; ++j) {
      VORLIN_TRY(emitJoin(r, q[j], roundJoin, q[before(j)], q[after(j)], halfWidth, miterLimit, tolerance));
    }
  } else {
    for (uint64_t j = 1; j + 1 < k; ++j) {
      VORLIN_TRY(emitJoin(r, q[j], roundJoin, q[j - 1], q[j + 1], halfWidth, miterLimit, tolerance));
    }
    if (roundCap) {
      VORLIN_TRY(emitDisc(r, q[0], halfWidth, tolerance));
      VORLIN_TRY(emitDisc(r, q[k - 1], halfWidth, tolerance));
    }
  }
  return {};
}

Status accumulateStrokeEdges(Rasterizer& r, const PathElement* elements, uint64_t count, const Affine& transform,
                             const StrokeStyle& style) noexcept {
  if (!(style.width > 0)) return {};
  // The point list is 4 KiB; a static-free local keeps the stroker reentrant.
  StrokeSink sink{};
  sink.rasterizer = &r;
  sink.width = style.width;
  sink.halfWidth = style.width / 2;
  sink.miterLimit = style.miterLimit;
  sink.roundCap = style.roundCap;
  sink.roundJoin = style.roundJoin;
  sink.tolerance = kPathTolerance;
  // The sub-path's first point is collected with its first segment, so a
  // bare move_to, or a close followed by a move_to, leaves no stray dot.
  struct StrokePoints {
    StrokeSink& sink;
    Status segment(Point from, const Point* points, uint32_t n) noexcept {
      if (sink.pointCount == 0) VORLIN_TRY(sink.addPoint(from));
      for (uint32_t k = 0; k < n; ++k) VORLIN_TRY(sink.addPoint(points[k]));
      return {};
    }
    Status subpathEnd(bool closed, Point, Point) noexcept { return sink.subpathEnd(closed); }
  } points{sink};
  return walkFlattenedPath(elements, count, transform, points);
}

Status emitJoin(Rasterizer& r, Point p, bool roundJoin, Point a, Point b, float w, float m, float tol) noexcept {
  float ux = p.x - a.x, uy = p.y - a.y, vx = b.x - p.x, vy = b.y - p.y;
  const float lu = length(ux, uy), lv = length(vx, vy);
  if (!(lu > 1e-6f) || !(lv > 1e-6f)) return {};
  ux /= lu, uy /= lu, vx /= lv, vy /= lv;
  const float c = ux * vx + uy * vy;
  const float cross = vy * ux - uy * vx;
  const float s = cross > 0 ? 1.0f : -1.0f;
  const float nax = s * w * uy, nay = s * w * -ux;
  const float nbx = s * w * vy, nby = s * w * -vx;
  // A turn this shallow puts the miter tip, or the round part, less than the
  // flattening tolerance beyond the bevel: that part would not show. The
  // bevel itself would: it fills the wedge the two segments' quads leave open
  // on the outer side, as wide as w times the turn at the outline, which on a
  // flattened curve would otherwise be a crack at every point. Only a wedge
  // of less than 1/256 pixel is left out.
  if (c > 0 && 0.25f * tol > (1 - c) * w) {
    if (!(0.5f * w * w * std::fabs(cross) >= 1.0f / 256)) return {};
    const Point bevel[3] = {p, {p.x + nax, p.y + nay}, {p.x + nbx, p.y + nby}};
    return r.addPolygon(bevel, 3);
  }
  if (roundJoin) return emitDisc(r, p, w, tol);
  if (!(std::fabs(cross) > 1e-6f)) return {};
  float ex = nax + nbx, ey = nay + nby;
  const float le = length(ex, ey);
  if (!(le > 1e-6f)) return {};
  ex /= le, ey /= le;
  const float g = (nax * ex + nay * ey) / w;
  if (!(g > 1e-6f)) return {};
  if (fmax(m, 1.0f) >= 1 / g) {
    const float reach = w / g;
    const Point quad[4] = {p, {p.x + nax, p.y + nay}, {p.x + ex * reach, p.y + ey * reach}, {p.x + nbx, p.y + nby}};
    return r.addPolygon(quad, 4);
  }
  const Point tri[3] = {p, {p.x + nax, p.y + nay}, {p.x + nbx, p.y + nby}};
  return r.addPolygon(tri, 3);
}

Status emitDisc(Rasterizer& r, Point center, float radius, float tol) noexcept {
  if (!(radius > 0)) return {};
  const float t = fmax(tol, 0.01f);
  const float k = radius * 0.5522848f;
  const float cx = center.x, cy = center.y;
  // Quarter arcs in the positive direction, starting at angle 0.
  const Point ends[5] = {{cx + radius, cy}, {cx, cy + radius}, {cx - radius, cy}, {cx, cy - radius}, {cx + radius, cy}};
  const Point tangents[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  Point polygon[kMaxDiscPoints + kMaxCurvePieces];
  uint64_t n = 0;
  polygon[n++] = ends[0];
  Point pieces[kMaxCurvePieces];
  for (int q = 0; q < 4; ++q) {
    const Point p0 = ends[q], p1 = ends[q + 1];
    const Point t0 = tangents[q], t1 = tangents[(q + 1) % 4];
    const Point c1{p0.x + t0.x * k, p0.y + t0.y * k};
    const Point c2{p1.x - t1.x * k, p1.y - t1.y * k};
    const uint32_t count = flattenCubic(p0, c1, c2, p1, t, pieces);
    // The last quarter ends where the first began: not repeated.
    const uint32_t keep = q == 3 ? count - 1 : count;
    for (uint32_t i = 0; i < keep; ++i) {
      if (n >= kMaxDiscPoints) return fail(ErrorName::VectorPathTooComplex);
      polygon[n++] = pieces[i];
    }
  }
  return r.addPolygon(polygon, n);
}

}  // namespace vorlin::vector
