// Command rendering: the dispatch, the rect, line, path and shadow kinds,
// and the tile memo of the expensive ones.
//
// Every loop runs over a PixelRect, which referencePixelRect has already
// clipped to the surface while still in floating point, so huge or NaN
// coordinates never reach an integer conversion. The other integer that
// comes from a float, the blur radius, is clamped in double first.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

#include "vorlin/raster/reference.hpp"
#include "vorlin/raster/reference_blur.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::reference {

using commands::CanvasCommandKind;

namespace {


// The tile memo's command tags: the first byte of a command hash.
enum class MemoTag : uint8_t { fillRect = 1, fillRoundedRect = 2, shadow = 3, blur = 4, strokeRect = 5 };

// Any fixed seed serves: keys never leave the process.
constexpr uint64_t kCommandHashSeed = 0x72656663'6d6d6e64ull;
constexpr uint64_t kBackdropHashSeed = 0x5c7211b8ull;

// What the path sweep's span callback needs to paint a covered pixel.
struct ReferenceRasterContext {
  const ReferenceRenderSurface* surface;
  const Paint* paint;
  Affine transform;
  float opacity;
  bool disableLinear;
};

// The path kinds' edge store, about 84 KB: too large for the stack of every
// thread that may render, so each thread keeps one, zeroed per path.
using PathRasterizer = vector::Rasterizer;

// Rounded-rect coverage of a pixel centre: a signed distance to the rect with
// the radius of the centre's quadrant, turned into coverage over a one-pixel
// ramp. The two shortcuts give the same values without the square root.
struct RoundedShape {
  float cx, cy, hx, hy;
  CornerRadii radii;

  static RoundedShape of(Rect device, CornerRadii radii) noexcept {
    return RoundedShape{device.x + device.width * 0.5f, device.y + device.height * 0.5f, device.width * 0.5f,
                        device.height * 0.5f, radii};
  }

  float radiusAt(float px, float py) const noexcept {
    const bool left = px < cx, above = py < cy;
    if (above) return left ? radii.topLeft : radii.topRight;
    return left ? radii.bottomLeft : radii.bottomRight;
  }

  // The offsets distance() works from: beyond the straight part of the
  // side, across and along.
  float qxAt(float px, float py) const noexcept { return std::fabs(px - cx) - hx + radiusAt(px, py); }
  float qyAt(float px, float py) const noexcept { return std::fabs(py - cy) - hy + radiusAt(px, py); }

  // Signed distance (negative inside); +∞ when the geometry is NaN, so that
  // a broken shape covers nothing. Where qx <= 0 < qy (above or below the
  // straight part of the top or bottom side) it is sqrt(qy²) − r: the same
  // along that stretch.
  float distance(float px, float py) const noexcept {
    const float r = radiusAt(px, py);
    const float qx = std::fabs(px - cx) - hx + r;
    const float qy = std::fabs(py - cy) - hy + r;
    if (std::isnan(qx) || std::isnan(qy)) return std::numeric_limits<float>::infinity();
    const float ox = qx > 0 ? qx : 0, oy = qy > 0 ? qy : 0;
    const float inner = qx > qy ? qx : qy;
    return std::sqrt(ox * ox + oy * oy) + (inner < 0 ? inner : 0) - r;
  }

  float coverage(float px, float py) const noexcept {
    const float r = radiusAt(px, py);
    const float qx = std::fabs(px - cx) - hx + r;
    const float qy = std::fabs(py - cy) - hy + r;
    if (qx <= -0.5f && qy <= -0.5f) return 1;
    if (qx - r >= 0.5f || qy - r >= 0.5f) return 0;
    return clamp01(0.5f - distance(px, py));  // NaN → 0
  }
};

// --- Runs. A row of a shape is mostly pixels it covers whole; the fast
// paths find them with a few evaluations of the plain rule's own test and
// blend them as one run, leaving every other pixel to the plain rule.

// The first pixel of x0..x1-1 whose centre is not left of cx (x1 when none;
// x0 when cx is NaN, which no shape test passes anyway).
uint64_t midColumn(uint64_t x0, uint64_t x1, float cx) noexcept {
  uint64_t lo = x0, hi = x1;
  while (lo < hi) {
    const uint64_t m = lo + (hi - lo) / 2;
    if (float(m) + 0.5f < cx) {
      lo = m + 1;
    } else {
      hi = m;
    }
  }
  return lo;
}

// A stretch of pixels, `to` exclusive.
struct Run {
  uint64_t from, to;
};

// The first of lo..hi-1 for which `holds` (rising: false, then true), hi
// when none, searched outward from `guess` in doubling steps and then by
// halving: a few evaluations when the guess is near.
template <class Holds>
uint64_t firstHolding(uint64_t lo, uint64_t hi, uint64_t guess, Holds&& holds) noexcept {
  guess = guess < lo ? lo : (guess > hi ? hi : guess);
  uint64_t l = lo, h = hi;  // the answer lies in l..h
  if (guess == hi || holds(guess)) {
    h = guess;
    for (uint64_t step = 1; h > l; step *= 2) {
      const uint64_t t = h - l > step ? h - step : l;
      if (!holds(t)) {
        l = t + 1;
        break;
      }
      h = t;
    }
  } else {
    l = guess + 1;
    for (uint64_t step = 1; l < h; step *= 2) {
      const uint64_t t = h - l > step ? l + step - 1 : h - 1;
      if (holds(t)) {
        h = t;
        break;
      }
      l = t + 1;
    }
  }
  while (l < h) {
    const uint64_t m = l + (h - l) / 2;
    if (holds(m)) {
      h = m;
    } else {
      l = m + 1;
    }
  }
  return l;
}

// Row after row of one shape, the pixels of x0..x1-1 for which `holds(x)`,
// when it holds on one stretch around `mid`: rising (false, then true) up to
// mid and falling from it. The shapes' tests grow with the distance from
// their centre column, which float subtraction keeps monotone, so they have
// this form. A stretch's ends move little from one row to the next, so each
// is searched for from the last row's (from mid on the first).
struct RowRuns {
  uint64_t x0, x1, mid;
  Run last{mid, mid};

  template <class Holds>
  Run next(Holds&& holds) noexcept {
    const uint64_t from = firstHolding(x0, mid, last.from, holds);
    const uint64_t to = firstHolding(mid, x1, last.to, [&](uint64_t x) { return !holds(x); });
    last = Run{from, to};
    return last;
  }
};

Rect grownRect(Rect r, float by) noexcept { return Rect{r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

CornerRadii radiiPlus(CornerRadii r, float by) noexcept {
  auto one = [by](float v) {
    const float s = v + by;
    return s > 0 ? s : 0.0f;
  };
  return CornerRadii{one(r.topLeft), one(r.topRight), one(r.bottomRight), one(r.bottomLeft)};
}

// --- Hashing helpers for the command hash.

void hashBytes(Wyhash& h, const void* p, size_t n) noexcept {
  h.update(std::span<const uint8_t>(static_cast<const uint8_t*>(p), n));
}
void hashF32(Wyhash& h, float v) noexcept { hashBytes(h, &v, 4); }
void hashU64(Wyhash& h, uint64_t v) noexcept { hashBytes(h, &v, 8); }
void hashRect(Wyhash& h, Rect r) noexcept {
  hashF32(h, r.x);
  hashF32(h, r.y);
  hashF32(h, r.width);
  hashF32(h, r.height);
}
void hashRadii(Wyhash& h, CornerRadii r) noexcept {
  hashF32(h, r.topLeft);
  hashF32(h, r.topRight);
  hashF32(h, r.bottomRight);
  hashF32(h, r.bottomLeft);
}

std::optional<MemoTag> memoTagOf(CanvasCommandKind kind) noexcept {
  switch (kind) {
    case CanvasCommandKind::fill_rect:
      return MemoTag::fillRect;
    case CanvasCommandKind::fill_rounded_rect:
      return MemoTag::fillRoundedRect;
    case CanvasCommandKind::shadow:
      return MemoTag::shadow;
    case CanvasCommandKind::blur:
      return MemoTag::blur;
    case CanvasCommandKind::stroke_rect:
      return MemoTag::strokeRect;
    default:
      return std::nullopt;
  }
}

uint64_t commandHash(MemoTag tag, const frame::CanvasRenderCommand& command) noexcept {
  Wyhash h(kCommandHashSeed);
  const uint8_t tagByte = uint8_t(tag);
  hashBytes(h, &tagByte, 1);
  hashF32(h, command.opacity);
  const Affine& m = command.transform;
  for (float v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) hashF32(h, v);
  const commands::CanvasCommand& c = command.command;
  hashU64(h, c.objectId());
  switch (tag) {
    case MemoTag::fillRect:
      hashRect(h, c.fillRect.rect);
      referenceMemoHashValue(h, c.fillRect.paint);
      break;
    case MemoTag::fillRoundedRect:
      hashRect(h, c.fillRoundedRect.rect);
      hashRadii(h, c.fillRoundedRect.radii);
      referenceMemoHashValue(h, c.fillRoundedRect.paint);
      break;
    case MemoTag::strokeRect:
      hashRect(h, c.strokeRect.rect);
      hashRadii(h, c.strokeRect.radii);
      hashF32(h, c.strokeRect.stroke.width);
      referenceMemoHashValue(h, c.strokeRect.stroke.paint);
      break;
    case MemoTag::shadow: {
      const commands::Shadow& s = c.shadow;
      hashRect(h, s.rect);
      hashRadii(h, s.radii);
      hashF32(h, s.offset.x);
      hashF32(h, s.offset.y);
      hashF32(h, s.blur);
      hashF32(h, s.spread);
      for (float v : {s.color.r, s.color.g, s.color.b, s.color.a}) hashF32(h, v);
      break;
    }
    case MemoTag::blur:
      hashRect(h, c.blur.rect);
      hashF32(h, c.blur.radius);
      break;
  }
  return h.final();
}

// --- The drawing kinds. Each paints only pixels of `pr`, sampling paint at
// pixel centres.

using Surface = ReferenceRenderSurface;
using Command = frame::CanvasRenderCommand;

// Whole pixels with ordinary source-over; the bounds already hold the
// rect's device extent.
void drawFillRect(const Surface& s, const Command& command, PixelRect pr) noexcept {
  const Paint& paint = command.command.fillRect.paint;
  const float opacity = clamp01(command.opacity);
  if (!s.plain && !paint.isGradient()) {
    // Solid paint is the same at every pixel: each row is one run.
    SolidRunBlend rows = SolidRunBlend::over(paint.solid, clamp01(paint.solid.a * opacity));
    for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) rows.blend(s.pixelAt(pr.x, y), pr.width);
    return;
  }
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    for (uint64_t x = pr.x; x < pr.x + pr.width; ++x) {
      const Color color = referenceSampleFill(paint, command.transform, float(x) + 0.5f, float(y) + 0.5f);
      sourceOver(s.pixelAt(x, y), color, clamp01(color.a * opacity));
    }
  }
}

// Anti-aliased coverage of one rounded rect, or of the band between two.
template <class Coverage>
void paintCoverage(const Surface& s, const Command& command, const Paint& paint, PixelRect pr,
                   Coverage&& coverageAt) noexcept {
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    const float py = float(y) + 0.5f;
    for (uint64_t x = pr.x; x < pr.x + pr.width; ++x) {
      const float px = float(x) + 0.5f;
      const float cov = coverageAt(px, py);
      if (!(cov > 0)) continue;
      const Color color = referenceSampleFill(paint, command.transform, px, py);
      Surface::blendPixelCoverage(s.width, s.pixels, x, y, color, false, cov, command.opacity);
    }
  }
}

// A reach that is not searched for: coverage falls outward from the
// centre column `mid`, so the pixels it reaches are walked to from the run.
struct FallingOutward {
  uint64_t mid;
};

// paintCoverage with each row's central runs handled apart: `reachOf(py)`
// names the pixels that may be covered at all (those beyond are skipped),
// `runOf(py)` a stretch inside it that `whole` says is covered whole
// (blended at coverage 1) or not at all (left alone); the pixels between
// take the plain rule.
template <class Coverage, class RunOf, class ReachOf>
void paintCoverageRuns(const Surface& s, const Command& command, const Paint& paint, PixelRect pr, bool whole,
                       Coverage&& coverageAt, RunOf&& runOf, ReachOf&& reachOf) noexcept {
  // Solid paint: one blend for every whole run, and edge pixels remembered
  // by backdrop and coverage.
  const bool solid = !paint.isGradient();
  SolidRunBlend wholeRuns(paint.solid, false, 1.0f, command.opacity);
  PixelBlendCache edges;
  // One pixel by the plain rule; false where the coverage is none.
  auto plainPixel = [&](uint64_t x, uint64_t y, float py) {
    const float px = float(x) + 0.5f;
    const float cov = coverageAt(px, py);
    if (!(cov > 0)) return false;
    if (solid) {
      edges.apply(s.pixelAt(x, y), cov,
                  [&](uint8_t* d) { Surface::blendCoverage(d, paint.solid, false, cov, command.opacity); });
    } else {
      const Color color = referenceSampleFill(paint, command.transform, px, py);
      Surface::blendPixelCoverage(s.width, s.pixels, x, y, color, false, cov, command.opacity);
    }
    return true;
  };
  auto plainPixels = [&](uint64_t x0, uint64_t x1, uint64_t y, float py) {
    for (uint64_t x = x0; x < x1; ++x) plainPixel(x, y, py);
  };
  auto wholeRun = [&](Run run, uint64_t y, float py) {
    if (!whole || !(run.from < run.to)) return;
    if (solid) return wholeRuns.blend(s.pixelAt(run.from, y), run.to - run.from);
    for (uint64_t x = run.from; x < run.to; ++x) {
      const Color color = referenceSampleFill(paint, command.transform, float(x) + 0.5f, py);
      Surface::blendPixelCoverage(s.width, s.pixels, x, y, color, false, 1.0f, command.opacity);
    }
  };
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    const float py = float(y) + 0.5f;
    if constexpr (std::is_same_v<std::remove_cvref_t<ReachOf>, FallingOutward>) {
      // The pixels around the whole run, out to the first with no coverage:
      // beyond it the coverage stays none.
      const Run run = runOf(py);
      const bool any = run.from < run.to;
      for (uint64_t x = any ? run.from : reachOf.mid; x > pr.x && plainPixel(x - 1, y, py); --x) {
      }
      wholeRun(run, y, py);
      for (uint64_t x = any ? run.to : reachOf.mid; x < pr.x + pr.width && plainPixel(x, y, py); ++x) {
      }
    } else {
      const Run reach = reachOf(py);
      Run run = runOf(py);
      // An empty run leaves the whole reach to the plain rule; a run is only
      // used inside the reach.
      if (!(run.from < run.to)) run = Run{reach.to, reach.to};
      run.from = run.from < reach.from ? reach.from : (run.from > reach.to ? reach.to : run.from);
      run.to = run.to < run.from ? run.from : (run.to > reach.to ? reach.to : run.to);
      plainPixels(reach.from, run.from, y, py);
      wholeRun(run, y, py);
      plainPixels(run.to, reach.to, y, py);
    }
  }
}

// The run of a row where a rounded shape covers pixels whole, and the one
// where it covers them at all. Coverage falls as the distance grows from
// the centre column, so both runs are central.
auto wholeRunOf(const RoundedShape& shape, PixelRect pr) noexcept {
  const uint64_t end = pr.x + pr.width;
  return [&shape, runs = RowRuns{pr.x, end, midColumn(pr.x, end, shape.cx)}](float py) mutable {
    return runs.next([&](uint64_t x) { return shape.coverage(float(x) + 0.5f, py) >= 1; });
  };
}
auto reachedRunOf(const RoundedShape& shape, PixelRect pr) noexcept {
  const uint64_t end = pr.x + pr.width;
  return [&shape, runs = RowRuns{pr.x, end, midColumn(pr.x, end, shape.cx)}](float py) mutable {
    return runs.next([&](uint64_t x) { return shape.coverage(float(x) + 0.5f, py) > 0; });
  };
}

void drawFillRoundedRect(const Surface& s, const Command& command, PixelRect pr) noexcept {
  const commands::FillRoundedRect& f = command.command.fillRoundedRect;
  const Rect device = deviceRect(f.rect, command.transform);
  const RoundedShape shape =
      RoundedShape::of(device, deviceRadii(f.radii, transformScaleFactor(command.transform), device));
  auto coverage = [&](float px, float py) { return shape.coverage(px, py); };
  if (s.plain) return paintCoverage(s, command, f.paint, pr, coverage);
  paintCoverageRuns(s, command, f.paint, pr, true, coverage, wholeRunOf(shape, pr),
                    FallingOutward{midColumn(pr.x, pr.x + pr.width, shape.cx)});
}

void drawStrokeRect(const Surface& s, const Command& command, PixelRect pr) noexcept {
  const commands::StrokeRect& st = command.command.strokeRect;
  const float scale = transformScaleFactor(command.transform);
  const float w = fmax(st.stroke.width * scale, 0.0f);
  if (!(w > 0)) return;
  const float hw = w / 2;
  const Rect device = deviceRect(st.rect, command.transform);
  const CornerRadii radii = deviceRadii(st.radii, scale, device);
  const Rect outer = grownRect(device, hw);
  const CornerRadii outerRadii = radiiPlus(radii, hw);
  const float shrink = fmin(hw, fmin(device.width, device.height) * 0.5f);
  const Rect inner = grownRect(device, -shrink);
  const CornerRadii innerRadii = radiiPlus(radii, -hw);
  const CornerRadii& given = st.radii;
  const bool rounded = given.topLeft > 0 || given.topRight > 0 || given.bottomRight > 0 || given.bottomLeft > 0;
  if (rounded) {
    const RoundedShape outerShape = RoundedShape::of(outer, outerRadii);
    const RoundedShape innerShape = RoundedShape::of(inner, innerRadii);
    const bool innerEmpty = !(inner.width > 0 && inner.height > 0);
    auto coverage = [&](float px, float py) {
      const float in = innerEmpty ? 0.0f : innerShape.coverage(px, py);
      return clamp01(outerShape.coverage(px, py) - in);
    };
    if (s.plain) return paintCoverage(s, command, st.stroke.paint, pr, coverage);
    // Where the inner shape covers a pixel whole, the band covers none of it.
    // And nothing reaches beyond the outer shape.
    if (innerEmpty) {
      paintCoverageRuns(s, command, st.stroke.paint, pr, false, coverage, [&](float) { return Run{pr.x, pr.x}; },
                        reachedRunOf(outerShape, pr));
    } else {
      paintCoverageRuns(s, command, st.stroke.paint, pr, false, coverage, wholeRunOf(innerShape, pr),
                        reachedRunOf(outerShape, pr));
    }
    return;
  }
  // Square corners: a hard band, no anti-aliasing. Each row's pixels
  // inside the inner rect, a stretch around its centre, are none of it.
  const float opacity = clamp01(command.opacity);
  const Rect innerBox = commands::normalized(inner);
  const uint64_t end = pr.x + pr.width;
  RowRuns holes{pr.x, end, midColumn(pr.x, end, innerBox.x + innerBox.width * 0.5f)};
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    const float py = float(y) + 0.5f;
    Run hole{pr.x, pr.x};
    if (!s.plain) {
      hole = holes.next([&](uint64_t x) {
        return referencePointInRoundedRect(inner, innerRadii, float(x) + 0.5f, py);
      });
    }
    for (uint64_t x = pr.x; x < end; ++x) {
      if (x == hole.from && hole.from < hole.to) x = hole.to;
      if (x >= end) break;
      const float px = float(x) + 0.5f;
      if (!referencePointInRoundedRect(outer, outerRadii, px, py)) continue;
      if (referencePointInRoundedRect(inner, innerRadii, px, py)) continue;
      const Color color = referenceSampleFill(st.stroke.paint, command.transform, px, py);
      sourceOver(s.pixelAt(x, y), color, clamp01(color.a * opacity));
    }
  }
}

// Pixels whose centre lies within half the width of the segment: no
// anti-aliasing, half-disc ends whatever the stroke's cap.
void drawLine(const Surface& s, const Command& command, PixelRect pr) noexcept {
  const commands::DrawLine& l = command.command.drawLine;
  const float width = fmax(l.stroke.width, 0.0f) * transformScaleFactor(command.transform);
  if (!(width > 0)) return;
  const float h = width / 2;
  const Point from = transformPoint(command.transform, l.from), to = transformPoint(command.transform, l.to);
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float len2 = dx * dx + dy * dy;
  const float opacity = clamp01(command.opacity);
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    const float py = float(y) + 0.5f;
    for (uint64_t x = pr.x; x < pr.x + pr.width; ++x) {
      const float px = float(x) + 0.5f;
      float ex = px - from.x, ey = py - from.y;
      if (!(len2 <= 1e-6f)) {
        const float t = clamp01((ex * dx + ey * dy) / len2);
        ex = px - (from.x + t * dx);
        ey = py - (from.y + t * dy);
      }
      if (!(std::sqrt(ex * ex + ey * ey) <= h)) continue;
      const Color color = referenceSampleFill(l.stroke.paint, command.transform, px, py);
      sourceOver(s.pixelAt(x, y), color, clamp01(color.a * opacity));
    }
  }
}

// fill_path (even-odd) and stroke_path (non-zero) through the scan
// converter; any failure of the edges or the sweep is an unsupported path.
Status drawPath(const Surface& s, const Command& command, PixelRect pr) noexcept {
  const commands::CanvasCommand& c = command.command;
  const bool fill = c.is(CanvasCommandKind::fill_path);
  vector::StrokeStyle style{};
  if (!fill) {
    const float width = fmax(c.strokePath.stroke.width, 0.0f) * transformScaleFactor(command.transform);
    if (!(width > 0)) return {};
    style = vector::StrokeStyle{width, 4.0f, c.strokePath.roundCap, true};
  }
  PathRasterizer& r = *LazyTls<PathRasterizer>::get();
  r.reset();
  const std::span<const commands::PathElement> path = fill ? c.fillPath.path() : c.strokePath.path();
  const Status edges = fill ? vector::accumulateFillEdges(r, path.data(), path.size(), command.transform)
                            : vector::accumulateStrokeEdges(r, path.data(), path.size(), command.transform, style);
  if (!edges) return fail(ErrorName::ReferenceRenderUnsupportedCommand);
  // The pixel rect lies inside the surface; a surface wider than i32 is cut
  // to what a window can name.
  auto i32 = [](uint64_t v) { return int32_t(v < uint64_t(INT32_MAX) ? v : uint64_t(INT32_MAX)); };
  const vector::RasterWindow window{i32(pr.x), i32(pr.y), i32(pr.x + pr.width), i32(pr.y + pr.height)};
  const ReferenceRasterContext ctx{&s, fill ? &c.fillPath.paint : &c.strokePath.stroke.paint, command.transform,
                                   command.opacity, false};
  auto pixel = [&ctx](int32_t x, int32_t y, float coverage) {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const Color color = referenceSampleFill(*ctx.paint, ctx.transform, px, py);
    Surface::blendPixelCoverage(ctx.surface->width, ctx.surface->pixels, uint64_t(x), uint64_t(y), color,
                                ctx.disableLinear, coverage, ctx.opacity);
  };
  // Solid paint: stretches of one coverage (a multiple of a quarter) blend as
  // runs, one blend per coverage for the whole path; single pixels are
  // remembered by backdrop and coverage.
  struct RunSink {
    decltype(pixel)& one;
    const ReferenceRasterContext& ctx;
    std::optional<SolidRunBlend> quarters[4];
    PixelBlendCache pixels;

    void operator()(int32_t x, int32_t y, float coverage) noexcept {
      if (ctx.paint->isGradient()) return one(x, y, coverage);
      pixels.apply(ctx.surface->pixelAt(uint64_t(x), uint64_t(y)), coverage, [&](uint8_t* d) {
        Surface::blendCoverage(d, ctx.paint->solid, ctx.disableLinear, coverage, ctx.opacity);
      });
    }
    void run(int32_t x0, int32_t x1, int32_t y, float coverage) noexcept {
      if (ctx.paint->isGradient()) {
        for (int32_t x = x0; x < x1; ++x) one(x, y, coverage);
        return;
      }
      uint8_t* first = ctx.surface->pixelAt(uint64_t(x0), uint64_t(y));
      const float q = coverage * 4;
      if (!(q == 1 || q == 2 || q == 3 || q == 4)) {
        Surface::blendRunCoverage(first, uint64_t(x1 - x0), ctx.paint->solid, ctx.disableLinear, coverage,
                                  ctx.opacity);
        return;
      }
      std::optional<SolidRunBlend>& blend = quarters[int(q) - 1];
      if (!blend) blend.emplace(ctx.paint->solid, ctx.disableLinear, coverage, ctx.opacity);
      blend->blend(first, uint64_t(x1 - x0));
    }
  };
  const vector::FillRule rule = fill ? vector::FillRule::evenOdd : vector::FillRule::nonZero;
  const Status swept = s.plain ? r.sweep(rule, window, pixel) : r.sweep(rule, window, RunSink{pixel, ctx, {}, {}});
  if (!swept) return fail(ErrorName::ReferenceRenderUnsupportedCommand);
  return {};
}

void drawShadow(const Surface& s, const Command& command, PixelRect pr) noexcept {
  const commands::Shadow& sh = command.command.shadow;
  Rect r = commands::normalized(sh.rect);
  r.x += sh.offset.x;
  r.y += sh.offset.y;
  // A NaN spread counts as none, as in the command's bounds.
  const float spread = std::isnan(sh.spread) ? 0.0f : sh.spread;
  if (spread >= 0) {
    r = grownRect(r, spread);
  } else {
    // Shrinking stops at nothing; the origin moves in by at most the side.
    const float k = -spread;
    r.x += fmin(r.width, k);
    r.y += fmin(r.height, k);
    r.width = fmax(r.width - 2 * k, 0.0f);
    r.height = fmax(r.height - 2 * k, 0.0f);
  }
  const float scale = transformScaleFactor(command.transform);
  const Rect device = deviceRect(r, command.transform);
  const RoundedShape shape = RoundedShape::of(device, deviceRadii(sh.radii, scale, device));
  const float blur = fmax(sh.blur, 0.0f) * scale;
  const Color color{clamp01(sh.color.r), clamp01(sh.color.g), clamp01(sh.color.b), clamp01(sh.color.a)};
  const float opacity = clamp01(command.opacity);
  // Pixels inside the shape have coverage 1 whatever the blur: each row's
  // stretch of them is one run.
  const uint64_t end = pr.x + pr.width;
  const uint64_t mid = midColumn(pr.x, end, shape.cx);
  RowRuns insides{pr.x, end, mid}, reaches{pr.x, end, mid}, flats{pr.x, end, mid};
  const float insideAlpha = clamp01(1.0f * color.a * opacity);
  // Along a straight side the blur's coverage repeats row after row (or
  // pixel after pixel) over the same backdrop.
  PixelBlendCache blends;
  SolidRunBlend insideRuns = SolidRunBlend::over(color, insideAlpha);
  auto coverageAt = [&](float px, float py) {
    const float sd = shape.distance(px, py);
    const float dist = sd > 0 ? sd : 0;
    if (blur > 0) {
      const float t = clamp01(1 - dist / blur);
      return t * t * (3 - 2 * t);
    }
    return dist <= 0 ? 1.0f : 0.0f;
  };
  for (uint64_t y = pr.y; y < pr.y + pr.height; ++y) {
    const float py = float(y) + 0.5f;
    // And only the stretch of pixels the shadow reaches is visited: the
    // coverage falls with the distance, so that stretch is central too.
    Run inside{pr.x, pr.x}, reached{pr.x, end};
    if (!s.plain) {
      inside = insides.next([&](uint64_t x) { return shape.distance(float(x) + 0.5f, py) <= 0; });
      insideRuns.blend(s.pixelAt(inside.from, y), inside.to - inside.from);
      reached = reaches.next([&](uint64_t x) { return coverageAt(float(x) + 0.5f, py) > 0; });
      if (!(inside.from < inside.to)) {
        // A row above or below the shape: along the straight part of the
        // side the coverage is one value per half, blended as a run; the
        // pixels left to the loop below are the corners'.
        const Run flat = flats.next([&](uint64_t x) { return shape.qxAt(float(x) + 0.5f, py) <= 0; });
        Run left{flat.from, flat.from < mid ? mid : flat.from}, right{flat.to > mid ? mid : flat.to, flat.to};
        for (Run* half : {&left, &right}) {
          if (!(half->from < half->to) || !(shape.qyAt(float(half->from) + 0.5f, py) > 0)) {
            *half = Run{half->from, half->from};
            continue;
          }
          const float cov = coverageAt(float(half->from) + 0.5f, py);
          if (cov > 0) {
            SolidRunBlend::over(color, clamp01(cov * color.a * opacity))
                .blend(s.pixelAt(half->from, y), half->to - half->from);
          }
        }
        // The loop below passes over them as over the inside run (both
        // halves meet at mid when both are there).
        if (left.from < left.to) {
          inside = right.from < right.to ? Run{left.from, right.to} : left;
        } else {
          inside = right;
        }
      }
    }
    for (uint64_t x = reached.from; x < reached.to; ++x) {
      if (x == inside.from && inside.from < inside.to) x = inside.to;
      if (x >= reached.to) break;
      const float cov = coverageAt(float(x) + 0.5f, py);
      if (!(cov > 0)) continue;
      const float sa = clamp01(cov * color.a * opacity);
      if (s.plain) {
        sourceOver(s.pixelAt(x, y), color, sa);
      } else {
        blends.apply(s.pixelAt(x, y), sa, [&](uint8_t* d) { sourceOver(d, color, sa); });
      }
    }
  }
}

}  // namespace

Status ReferenceRenderSurface::renderCommand(const frame::CanvasRenderCommand& command,
                                             OptionalRect scissor) const noexcept {
  if (!fitsPixels()) return fail(ErrorName::ReferenceRenderSurfaceTooSmall);
  Rect bounds = commands::normalized(command.bounds);
  if (scissor.present) {
    const Rect s = commands::normalized(scissor.rect);
    const float x0 = fmax(bounds.x, s.x), y0 = fmax(bounds.y, s.y);
    const float x1 = fmin(bounds.x + bounds.width, s.x + s.width);
    const float y1 = fmin(bounds.y + bounds.height, s.y + s.height);
    bounds = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  if (!(bounds.width > 0 && bounds.height > 0)) return {};
  const auto kind = command.command.kind();
  if (!kind) return fail(ErrorName::ReferenceRenderUnsupportedCommand);
  switch (*kind) {
    case CanvasCommandKind::push_clip:
    case CanvasCommandKind::pop_clip:
    case CanvasCommandKind::push_opacity:
    case CanvasCommandKind::pop_opacity:
    case CanvasCommandKind::transform:
      return fail(ErrorName::ReferenceRenderUnsupportedCommand);
    case CanvasCommandKind::draw_text:
      return drawText(command, command.command.drawText, bounds);
    case CanvasCommandKind::draw_image:
      return drawImage(command, command.command.drawImage, bounds);
    default:
      break;
  }
  // A scratch shorter than the pixels could not take their copy; it counts
  // as none.
  if (*kind == CanvasCommandKind::blur && (scratch.empty() || scratch.size() < pixels.size())) {
    return fail(ErrorName::ReferenceRenderUnsupportedCommand);
  }
  // A zero-size surface has no pixel rect.
  const std::optional<PixelRect> rect = referencePixelRect(bounds, width, height);
  if (!rect) return {};

  const std::optional<MemoTag> tag = memoTagOf(*kind);
  std::optional<ReferenceMemoKey> key;
  if (tag && memo != nullptr && rect->width * rect->height >= memo->minArea) {
    // The rows whose bytes the result depends on: blur reads r rows beyond
    // its rect.
    uint64_t rowStart = rect->y, rowEnd = rect->y + rect->height;
    if (*tag == MemoTag::blur) {
      const float rd = fmax(command.command.blur.radius, 0.0f) * transformScaleFactor(command.transform);
      const uint64_t r = blurTapRadius(rd);
      rowStart = rowStart > r ? rowStart - r : 0;
      rowEnd = height - rowEnd > r ? rowEnd + r : height;
    }
    const size_t rowBytes = size_t(width) * 4;
    const uint64_t backdrop =
        wyhash(std::span<const uint8_t>(pixels.data() + rowStart * rowBytes, (rowEnd - rowStart) * rowBytes),
               kBackdropHashSeed);
    key = ReferenceMemoKey{width,   height, rect->x, rect->y, rect->width, rect->height, commandHash(*tag, command),
                           backdrop};
    const uint64_t blockBytes = rect->width * rect->height * 4;
    for (reference_memo::ReferenceMemoTile& tile : memo->tiles) {
      if (!tile.used || tile.pixels == nullptr || tile.byteLength != blockBytes || !(tile.key == *key)) continue;
      tile.lastUse = ++memo->clock;
      ++memo->tileHits;
      const size_t blockRow = size_t(rect->width) * 4;
      for (uint64_t y = 0; y < rect->height; ++y) {
        std::memcpy(pixelAt(rect->x, rect->y + y), tile.pixels + y * blockRow, blockRow);
      }
      return {};
    }
    ++memo->tileMisses;
  }

  const PixelRect pr = *rect;
  Status status{};
  switch (*kind) {
    case CanvasCommandKind::fill_rect:
      drawFillRect(*this, command, pr);
      break;
    case CanvasCommandKind::fill_rounded_rect:
      drawFillRoundedRect(*this, command, pr);
      break;
    case CanvasCommandKind::stroke_rect:
      drawStrokeRect(*this, command, pr);
      break;
    case CanvasCommandKind::draw_line:
      drawLine(*this, command, pr);
      break;
    case CanvasCommandKind::fill_path:
    case CanvasCommandKind::stroke_path:
      status = drawPath(*this, command, pr);
      break;
    case CanvasCommandKind::shadow:
      drawShadow(*this, command, pr);
      break;
    case CanvasCommandKind::blur:
      drawBlur(*this, command, pr);
      break;
    default:
      break;
  }
  if (!status) return status;
  memoStore(key, pr);
  return {};
}

void ReferenceRenderSurface::memoStore(const std::optional<ReferenceMemoKey>& key, PixelRect rect) const noexcept {
  if (!key || memo == nullptr || rect.width == 0 || rect.height == 0) return;
  ReferenceRenderMemo& m = *memo;
  reference_memo::ReferenceMemoTile* slot = nullptr;
  for (reference_memo::ReferenceMemoTile& tile : m.tiles) {
    if (!tile.used) {
      slot = &tile;
      break;
    }
  }
  if (slot == nullptr) {
    slot = &m.tiles[0];
    for (reference_memo::ReferenceMemoTile& tile : m.tiles) {
      if (tile.lastUse < slot->lastUse) slot = &tile;
    }
  }
  const uint64_t bytes = rect.width * rect.height * 4;
  if (slot->pixels == nullptr || slot->byteLength != bytes) {
    if (slot->pixels != nullptr && m.allocator.free != nullptr) {
      m.allocator.free(m.allocator.context, slot->pixels, slot->byteLength);
    }
    slot->pixels = nullptr;
    slot->byteLength = 0;
    slot->used = false;
    void* buffer = m.allocator.allocate != nullptr ? m.allocator.allocate(m.allocator.context, bytes) : nullptr;
    if (buffer == nullptr) return;
    slot->pixels = static_cast<uint8_t*>(buffer);
    slot->byteLength = bytes;
  }
  slot->lastUse = ++m.clock;
  slot->key = *key;
  slot->used = true;
  const size_t blockRow = size_t(rect.width) * 4;
  for (uint64_t y = 0; y < rect.height; ++y) {
    std::memcpy(slot->pixels + y * blockRow, pixelAt(rect.x, rect.y + y), blockRow);
  }
}

}  // namespace vorlin::reference
