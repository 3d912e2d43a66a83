// draw_text: lines, glyph outlines swept per thread, boxes for what cannot
// be drawn.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vorlin/raster/glyph_cache.hpp"
#include "vorlin/raster/glyph_outline.hpp"
#include "vorlin/raster/reference.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin::reference {

namespace {

using commands::PositionedGlyph;
using text_layout::Range;
using text_layout::TextLayoutLine;

constexpr char32_t kEllipsisCodePoint = 0x2026;
// Curves are cut into at most this many straight pieces: glyphs are small,
// and a finer cut costs edges without changing the coverage visibly.
constexpr float kMaxGlyphCurvePieces = 16;

// a + b without wrapping past the top of u64.
uint64_t addSaturated(uint64_t a, uint64_t b) noexcept {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool isContinuation(char c) noexcept { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// The built-in fallbacks: id 2 is the monospaced face, every other unbound id
// the sans face. A binding without a face is no binding.
const font_ttf::Face& faceFor(std::span<const ReferenceFontBinding> fonts, uint64_t fontId) noexcept {
  for (const ReferenceFontBinding& b : fonts) {
    if (b.fontId == fontId && b.face != nullptr) return *b.face;
  }
  return fontId == text_metrics::fontIdOf(BuiltInFontId::mono) ? font_ttf::geist_mono : font_ttf::geist_regular;
}

// The first code point of a positioned glyph's slice of the text, when the
// slice starts inside the text and holds it whole and well-formed (decode
// refuses a sequence cut short by the end of the text).
std::optional<char32_t> glyphCodePoint(std::string_view text, const PositionedGlyph& g) noexcept {
  if (g.textStart >= text.size() || g.textLen == 0) return std::nullopt;
  const uint64_t sliceLen = g.textLen < text.size() - g.textStart ? g.textLen : text.size() - g.textStart;
  const size_t n = utf8::stepLength(text, static_cast<size_t>(g.textStart));
  if (n > sliceLen) return std::nullopt;
  return utf8::decode(text.substr(static_cast<size_t>(g.textStart), n));
}

// Pieces for a curve with second difference dd (device pixels) at `factor`:
// ceil(√(dd × factor / 0.25)) when dd × factor exceeds a quarter pixel, at
// most 16; one for a flat (or NaN) curve. Clamped while still a float.
uint32_t curvePieces(float dd, float factor) noexcept {
  const float e = dd * factor;
  if (!(e > 0.25f)) return 1;
  const float n = std::ceil(std::sqrt(e / 0.25f));
  return n < kMaxGlyphCurvePieces ? static_cast<uint32_t>(n) : static_cast<uint32_t>(kMaxGlyphCurvePieces);
}

float secondDifference(Point a, Point b, Point c) noexcept {
  return fmax(std::fabs(a.x - 2 * b.x + c.x), std::fabs(a.y - 2 * b.y + c.y));
}

// The outline as straight edges handed to `edge(x0, y0, x1, y1)`, every
// contour closed back to its first point; the first error `edge` returns
// ends it.
template <class EdgeSink>
Status flattenOutline(const font_ttf::OutlineBuilder& outline, EdgeSink&& edge) noexcept {
  Point current{0, 0}, start{0, 0};
  bool open = false;
  auto closeContour = [&]() -> Status {
    if (open) VORLIN_TRY(edge(current.x, current.y, start.x, start.y));
    open = false;
    current = start;
    return {};
  };
  auto lineTo = [&](Point p) -> Status {
    VORLIN_TRY(edge(current.x, current.y, p.x, p.y));
    current = p;
    return {};
  };
  for (uint64_t i = 0; i < outline.count; ++i) {
    const commands::PathElement& e = outline.elements[i];
    switch (e.verb) {
      case commands::CanvasPathVerb::move_to:
        VORLIN_TRY(closeContour());
        current = start = e.p0;
        open = true;
        break;
      case commands::CanvasPathVerb::line_to:
        open = true;
        VORLIN_TRY(lineTo(e.p0));
        break;
      case commands::CanvasPathVerb::quad_to: {
        open = true;
        const Point p0 = current, c = e.p0, p1 = e.p1;
        const uint32_t n = curvePieces(secondDifference(p0, c, p1), 0.25f);
        for (uint32_t k = 1; k <= n; ++k) {
          const float t = float(k) / float(n), u = 1 - t;
          const Point p = k == n ? p1
                                 : Point{u * u * p0.x + 2 * u * t * c.x + t * t * p1.x,
                                         u * u * p0.y + 2 * u * t * c.y + t * t * p1.y};
          VORLIN_TRY(lineTo(p));
        }
        break;
      }
      case commands::CanvasPathVerb::cubic_to: {
        open = true;
        const Point p0 = current, c1 = e.p0, c2 = e.p1, p1 = e.p2;
        const float dd = fmax(secondDifference(p0, c1, c2), secondDifference(c1, c2, p1));
        const uint32_t n = curvePieces(dd, 0.75f);
        for (uint32_t k = 1; k <= n; ++k) {
          const float t = float(k) / float(n), u = 1 - t;
          const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
          const Point p = k == n ? p1
                                 : Point{w0 * p0.x + w1 * c1.x + w2 * c2.x + w3 * p1.x,
                                         w0 * p0.y + w1 * c1.y + w2 * c2.y + w3 * p1.y};
          VORLIN_TRY(lineTo(p));
        }
        break;
      }
      case commands::CanvasPathVerb::close:
        VORLIN_TRY(closeContour());
        break;
    }
  }
  return closeContour();
}

// A pixel rect as a sweep window; surfaces wider than i32 are cut to it (a
// sweep is at most 8192 pixels wide anyway).
vector::RasterWindow windowOf(const PixelRect& p) noexcept {
  constexpr uint64_t kMax = uint64_t(std::numeric_limits<int32_t>::max());
  auto cut = [](uint64_t v) { return int32_t(v < kMax ? v : kMax); };
  return vector::RasterWindow{cut(p.x), cut(p.y), cut(addSaturated(p.x, p.width)), cut(addSaturated(p.y, p.height))};
}

// The sweep scratch for a kept shape, which has at most
// kMaxGlyphShapeEdges edges: small enough to sort its edges by integer keys.
using GlyphShapeScratch =
    vector::RasterizerType<glyph_cache::kMaxGlyphShapeEdges, glyph_cache::kMaxGlyphShapeEdges>;

// Whether a sweep of edges within these bounds over `window` would touch no
// row or no column: the sweep's own first tests, in the same double
// arithmetic. Bounds that are not finite are never said to miss.
bool sweepMisses(float minX, float minY, float maxX, float maxY, vector::RasterWindow window) noexcept {
  if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY)) return false;
  const double rowLo = fmax(std::floor(double(minY)), double(window.y0));
  const double rowHi = fmin(std::ceil(double(maxY)), double(window.y1));
  const double colLo = fmax(std::floor(double(minX)), double(window.x0));
  const double colHi = fmin(std::ceil(double(maxX)), double(window.x1));
  return !(rowLo < rowHi) || !(colLo < colHi);
}

// Where a glyph's pixels lie: it is swept on a grid whose origin is the
// pen's whole pixels (x, y), its edges placed by what is left of the pen
// (fx, fy in [0, 1), exact), so that its coverage depends on where it lands
// only through that fraction. A pen too far out for the grid's pixels to be
// i32 (or not finite) keeps the surface's grid: origin 0, the whole pen as
// the fraction.
struct GlyphGrid {
  int32_t x, y;
  float fx, fy;
  bool split;
};

GlyphGrid gridOf(Point pen) noexcept {
  constexpr double kReach = double(1 << 30);
  const double px = pen.x, py = pen.y;
  if (!(std::fabs(px) < kReach && std::fabs(py) < kReach)) return GlyphGrid{0, 0, pen.x, pen.y, false};
  const double wx = std::floor(px), wy = std::floor(py);
  return GlyphGrid{int32_t(wx), int32_t(wy), float(px - wx), float(py - wy), true};
}

// A surface window in the grid's pixels; it still ends within i32.
vector::RasterWindow gridWindow(vector::RasterWindow w, const GlyphGrid& g) noexcept {
  auto cut = [](int64_t v) {
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    return int32_t(v < lo ? lo : (v > hi ? hi : v));
  };
  return vector::RasterWindow{cut(int64_t(w.x0) - g.x), cut(int64_t(w.y0) - g.y), cut(int64_t(w.x1) - g.x),
                              cut(int64_t(w.y1) - g.y)};
}

// Blends a glyph's coverage, pixel (x, y) of its grid landing on the
// surface's (x + dx, y + dy): a pixel at a time through the surface's blend,
// and a stretch of one coverage through the run blend (the same bytes).
struct GlyphBlendSink {
  uint64_t surfaceWidth;
  std::span<uint8_t> target;
  Color color;
  float opacity;
  int64_t dx, dy;

  [[nodiscard]] uint8_t* at(int32_t x, int32_t y) const noexcept {
    return target.data() + (uint64_t(y + dy) * surfaceWidth + uint64_t(x + dx)) * 4;
  }
  void operator()(int32_t x, int32_t y, float cov) const noexcept {
    ReferenceRenderSurface::blendCoverage(at(x, y), color, true, cov, opacity);
  }
  void run(int32_t x0, int32_t x1, int32_t y, float cov) const noexcept {
    ReferenceRenderSurface::blendRunCoverage(at(x0, y), uint64_t(x1 - x0), color, true, cov, opacity);
  }
};

// What a sweep hands its sink, kept in the coverage cache in order.
struct CoverageRecorder {
  glyph_cache::CoverageCache* cache;

  void operator()(int32_t x, int32_t y, float cov) const noexcept { (void)cache->add(x, x + 1, y, false, cov); }
  void run(int32_t x0, int32_t x1, int32_t y, float cov) const noexcept { (void)cache->add(x0, x1, y, true, cov); }
};

// Replays a kept coverage through the sink's blends, only what lies inside
// `window` (grid pixels), runs cut to it.
void replayCoverage(const glyph_cache::GlyphCoverage& coverage, std::span<const glyph_cache::CoverageSpan> spans,
                    vector::RasterWindow window, const GlyphBlendSink& sink,
                    const glyph_cache::CoverageCache::BlendMemo& memo) noexcept {
  const uint32_t paint[5] = {std::bit_cast<uint32_t>(sink.color.r), std::bit_cast<uint32_t>(sink.color.g),
                             std::bit_cast<uint32_t>(sink.color.b), std::bit_cast<uint32_t>(sink.color.a),
                             std::bit_cast<uint32_t>(sink.opacity)};
  if (coverage.x0 >= window.x0 && coverage.x1 <= window.x1 && coverage.y0 >= window.y0 && coverage.y1 <= window.y1) {
    // Every span is drawn. A single pixel over the bytes it met last time
    // in the same paint takes last time's result; one over the bytes of an
    // earlier pixel of the very same coverage copies that pixel's blend
    // (every pixel is handed over once, so that one still holds it).
    // Either way the blend's own inputs are the same, so are its bytes.
    const bool samePaint = *memo.valid && std::memcmp(memo.paint, paint, sizeof paint) == 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      const glyph_cache::CoverageSpan& s = spans[i];
      if (s.isRun()) {
        sink.run(s.x0, s.x1, s.y, s.coverage);
        continue;
      }
      uint8_t* d = sink.at(s.x0, s.y);
      uint32_t in;
      std::memcpy(&in, d, 4);
      if (samePaint && memo.before[i] == in) {
        std::memcpy(d, &memo.after[i], 4);
        continue;
      }
      memo.before[i] = in;
      if (s.same >= 0 && memo.before[s.same] == in) {
        std::memcpy(d, &memo.after[s.same], 4);
      } else {
        sink(s.x0, s.y, s.coverage);
      }
      std::memcpy(&memo.after[i], d, 4);
    }
    // Every single pixel's bytes now belong to this paint.
    std::memcpy(memo.paint, paint, sizeof paint);
    *memo.valid = true;
    return;
  }
  // Only part is drawn: what is remembered no longer holds for every pixel.
  *memo.valid = false;
  for (const glyph_cache::CoverageSpan& s : spans) {
    if (s.y < window.y0) continue;
    if (s.y >= window.y1) break;  // rows come in order
    const int32_t x0 = s.x0 > window.x0 ? s.x0 : window.x0;
    const int32_t x1 = s.x1 < window.x1 ? s.x1 : window.x1;
    if (x0 >= x1) continue;
    if (s.isRun()) {
      sink.run(x0, x1, s.y, s.coverage);
    } else {
      sink(x0, s.y, s.coverage);
    }
  }
}

// The ink bounds of every glyph of a face, in font units (y up), from all
// outline points: a curve stays inside its control points. Known for the
// built-in faces only, which live for the whole process; read once.
struct FaceInk {
  float xMin, yMin, xMax, yMax;
  bool known;
};

FaceInk scanFaceInk(const font_ttf::Face& face) noexcept {
  FaceInk ink{0, 0, 0, 0, true};
  font_ttf::OutlineBuilder outline;
  for (uint32_t g = 0; g < face.glyph_count; ++g) {
    outline.count = 0;
    outline.open = false;
    outline.current = outline.start = Point{0, 0};
    if (!font_ttf::glyphOutlineInner(face, uint16_t(g), Affine{1, 0, 0, 1, 0, 0}, outline, 0)) {
      return FaceInk{0, 0, 0, 0, false};
    }
    for (uint64_t i = 0; i < outline.count; ++i) {
      const commands::PathElement& e = outline.elements[i];
      const int points = e.verb == commands::CanvasPathVerb::quad_to    ? 2
                         : e.verb == commands::CanvasPathVerb::cubic_to ? 3
                         : e.verb == commands::CanvasPathVerb::close    ? 0
                                                                        : 1;
      for (const Point& p : {e.p0, e.p1, e.p2}) {
        if (&p - &e.p0 >= points) break;
        ink.xMin = fmin(ink.xMin, p.x);
        ink.yMin = fmin(ink.yMin, p.y);
        ink.xMax = fmax(ink.xMax, p.x);
        ink.yMax = fmax(ink.yMax, p.y);
      }
    }
  }
  return ink;
}

FaceInk faceInk(const font_ttf::Face& face) noexcept {
  if (&face == &font_ttf::geist_regular) {
    static const FaceInk ink = scanFaceInk(face);
    return ink;
  }
  if (&face == &font_ttf::geist_mono) {
    static const FaceInk ink = scanFaceInk(face);
    return ink;
  }
  return FaceInk{0, 0, 0, 0, false};
}

// Whether nothing drawn on baselines between `lo` and `hi` (command
// coordinates) can reach the clip window's rows: every glyph's ink and box
// lies within the face's ink above and below its baseline. Only said for a
// transform that keeps rows rows (device y not depending on x) and a face
// whose ink is known; a pixel of slack covers the rounding of the glyph's
// own arithmetic.
bool baselinesMiss(const font_ttf::Face& face, float size, const Affine& m, float lo, float hi,
                   vector::RasterWindow window) noexcept {
  if (m.b != 0) return false;
  const FaceInk ink = faceInk(face);
  if (!ink.known) return false;
  const float k = size / face.units_per_em;
  const double above = fmax(double(size), double(ink.yMax) * k);
  const double below = fmax(0.0, -double(ink.yMin) * k);
  const double y0 = double(lo) - above, y1 = double(hi) + below;
  const double d0 = double(m.d) * y0 + double(m.ty), d1 = double(m.d) * y1 + double(m.ty);
  const double top = d0 < d1 ? d0 : d1, bottom = d0 < d1 ? d1 : d0;
  if (!std::isfinite(top) || !std::isfinite(bottom)) return false;
  const double slack = 2 + 1e-3 * fmax(std::fabs(top), std::fabs(bottom));
  return bottom + slack <= double(window.y0) || top - slack >= double(window.y1);
}

}  // namespace

Status ReferenceRenderSurface::drawText(const frame::CanvasRenderCommand& command, const DrawText& text,
                                        Rect clipped) const noexcept {
  // NaN counts as no size too: there is nothing to scale a glyph by.
  if (!(text.size > 0)) return {};
  // Text whose clipped bounds miss the surface is not laid out.
  if (!plain && !referencePixelRect(clipped, width, height)) return {};
  if (text.hasLayout) {
    TextLayoutLine lines[kMaxTextLines];
    const text_layout::TextLayoutPlan plan = text_layout::layoutTextRunPlan(text, text.layout, lines);
    if (plan.error == 0) {
      for (const TextLayoutLine& line : plan.lineSpan()) drawTextLine(command, text, clipped, line);
      return {};
    }
    // Too many lines to lay out: the text still shows, unwrapped.
    if (plan.error != static_cast<int16_t>(ErrorName::TextLayoutLineListFull)) {
      return fail(static_cast<ErrorName>(plan.error));
    }
  }
  TextLayoutLine line;
  line.textStart = 0;
  line.textLen = text.textView().size();
  line.sourceStart = 0;
  line.sourceLen = text.glyphSpan().size();
  line.baseline = text.origin.y;
  line.rect = text_layout::textLineBounds(text, Range{0, line.textLen}, Range{0, line.sourceLen}, text.origin.y,
                                          1.25f * text.size);
  drawTextLine(command, text, clipped, line);
  return {};
}

void ReferenceRenderSurface::drawTextLine(const frame::CanvasRenderCommand& command, const DrawText& text, Rect clipped,
                                          const TextLayoutLine& line) const noexcept {
  const std::string_view bytes = text.textView();
  const std::span<const PositionedGlyph> glyphs = text.glyphSpan();
  const float size = text.size;
  const uint64_t visibleText = line.visibleTextLen.value_or(line.textLen);
  const uint64_t visibleSource = line.visibleSourceLen.value_or(line.sourceLen);
  const bool positioned = !glyphs.empty() && line.sourceStart < glyphs.size();

  // A line whose glyphs all fall above or below the clip is not laid out.
  if (!plain) {
    const std::optional<PixelRect> clip = referencePixelRect(clipped, width, height);
    if (!clip) return;
    float lo = line.baseline, hi = line.baseline;
    if (positioned) {
      const uint64_t end = addSaturated(line.sourceStart, visibleSource);
      const uint64_t last = end < glyphs.size() ? end : glyphs.size();
      for (uint64_t k = line.sourceStart; k < last; ++k) {
        const float b = glyphs[k].baseline + line.baseline;
        lo = fmin(lo, b);
        hi = fmax(hi, b);
        // A NaN baseline draws nothing; an infinite one is not culled.
        if (std::isinf(b)) lo = -INFINITY, hi = INFINITY;
      }
    }
    if (baselinesMiss(faceFor(fonts, text.fontId), size, command.transform, lo, hi, windowOf(*clip))) return;
  }

  if (positioned) {
    const Rect bounds = text_layout::textLineBounds(
        text, Range{line.textStart, addSaturated(line.textStart, visibleText)},
        Range{line.sourceStart, addSaturated(line.sourceStart, visibleSource)}, line.baseline, line.rect.height);
    const float penBase = line.rect.x - bounds.x;
    const float firstX = glyphs[line.sourceStart].x;
    const uint64_t end = addSaturated(line.sourceStart, visibleSource);
    const uint64_t last = end < glyphs.size() ? end : glyphs.size();
    for (uint64_t k = line.sourceStart; k < last; ++k) {
      const PositionedGlyph& g = glyphs[k];
      const float boxX = g.x - firstX + text.origin.x + penBase;
      const float baseline = g.baseline + line.baseline;
      const float boxWidth = fmax(g.advance, 0.25f * size);
      drawGlyphBox(command, text, clipped, glyphCodePoint(bytes, g), boxX, baseline,
                   Rect{boxX, baseline - size, boxWidth, size});
    }
  } else {
    const TextMeasurer* measurer = text.hasLayout ? text.layout.measurer : nullptr;
    const uint64_t start = line.textStart < bytes.size() ? line.textStart : bytes.size();
    const uint64_t wanted = addSaturated(start, visibleText);
    const uint64_t end = wanted < bytes.size() ? wanted : bytes.size();
    float penX = line.rect.x;
    for (uint64_t i = start; i < end;) {
      // A code point's bytes run to the next lead byte, so that a broken
      // sequence is one box rather than one per byte.
      uint64_t j = i + 1;
      while (j < end && isContinuation(bytes[j])) ++j;
      const std::string_view cp = bytes.substr(i, j - i);
      const float advance = text_metrics::measureTextAdvance(measurer, text.fontId, bytes, line.textStart, i, j, size);
      const bool blank = cp == "\t" || cp == "\n" || cp == "\r" || cp == " ";
      if (!blank) {
        drawGlyphBox(command, text, clipped, utf8::decode(cp), penX, line.baseline,
                     Rect{penX, line.baseline - size, advance, size});
      }
      penX += advance;
      i = j;
    }
  }

  if ((line.visibleTextLen || line.visibleSourceLen) && line.ellipsisWidth > 0) {
    const float x = line.rect.x + line.rect.width - line.ellipsisWidth;
    drawGlyphBox(command, text, clipped, kEllipsisCodePoint, x, line.baseline,
                 Rect{x, line.baseline - size, line.ellipsisWidth, size});
  }
}

void ReferenceRenderSurface::drawGlyphBox(const frame::CanvasRenderCommand& command, const DrawText& text, Rect clipped,
                                          std::optional<char32_t> codePoint, float boxX, float baseline,
                                          Rect glyphBox) const noexcept {
  if (width == 0 || height == 0) return;
  const Color color = text.color;
  const float opacity = command.opacity;

  auto drawBox = [&] {
    const Rect d = deviceRect(glyphBox, command.transform);
    // A box that cannot be placed is not drawn; an infinite one is still
    // cut down by the clipped bounds.
    if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.width) || std::isnan(d.height)) return;
    const Rect c = commands::normalized(clipped);
    const float x0 = fmax(d.x, c.x), y0 = fmax(d.y, c.y);
    const float x1 = fmin(d.x + d.width, c.x + c.width), y1 = fmin(d.y + d.height, c.y + c.height);
    if (!(x1 > x0 && y1 > y0)) return;
    const std::optional<PixelRect> p = referencePixelRect(Rect{x0, y0, x1 - x0, y1 - y0}, width, height);
    if (!p) return;
    const float alpha = clamp01(clamp01(opacity) * color.a);
    for (uint64_t y = p->y; y < p->y + p->height; ++y) {
      for (uint64_t x = p->x; x < p->x + p->width; ++x) sourceOver(pixels.data() + (y * width + x) * 4, color, alpha);
    }
  };

  if (!codePoint) return drawBox();
  const font_ttf::Face& face = faceFor(fonts, text.fontId);
  const uint16_t glyph = face.glyphIndex(static_cast<uint32_t>(*codePoint) & 0x1FFFFFu);
  if (glyph == 0) return drawBox();

  const float k = text.size / face.units_per_em;
  // Centred in a box wider than the glyph's own advance.
  const float advance = float(face.advanceUnits(glyph).value_or(0)) * k;
  const float penX = glyphBox.width > advance ? boxX + (glyphBox.width - advance) * 0.5f : boxX;
  const Affine& m = command.transform;
  const Point pen = transformPoint(m, Point{penX, baseline});
  // The outline is flattened relative to the pen, through the linear part
  // only; the pen's fraction is added as the edges go to the sweep on the
  // glyph's grid. The same arithmetic whether the edges come from the
  // cache or not.
  const Affine toDevice{m.a * k, m.b * k, -m.c * k, -m.d * k, 0, 0};

  const std::optional<PixelRect> clip = referencePixelRect(clipped, width, height);
  if (!clip) return;
  const vector::RasterWindow window = windowOf(*clip);
  // The outline read into this call's frame; only the elements written are
  // read, so the rest stays as it is.
  auto readOutline = [&](font_ttf::OutlineBuilder& outline) -> Status {
    outline.count = 0;
    outline.open = false;
    outline.current = outline.start = Point{0, 0};
    return font_ttf::glyphOutlineInner(face, glyph, toDevice, outline, 0);
  };

  const GlyphGrid grid = gridOf(pen);
  const vector::RasterWindow local = gridWindow(window, grid);
  const GlyphBlendSink sink{width, pixels, color, opacity, grid.x, grid.y};
  if (!plain) {
    glyph_cache::GlyphCache& cache = *LazyTls<glyph_cache::GlyphCache>::get();
    const Result<uint64_t> fingerprint = font_ttf::glyphFingerprint(face, glyph);
    if (fingerprint) {
      const glyph_cache::GlyphKey key{face.data.data(),
                                      *fingerprint,
                                      glyph,
                                      {std::bit_cast<uint32_t>(toDevice.a), std::bit_cast<uint32_t>(toDevice.b),
                                       std::bit_cast<uint32_t>(toDevice.c), std::bit_cast<uint32_t>(toDevice.d)}};
      // A glyph seen at this fraction before is drawn from its coverage.
      glyph_cache::CoverageCache& kept = *LazyTls<glyph_cache::CoverageCache>::get();
      const glyph_cache::CoverageKey coverageKey{key, std::bit_cast<uint32_t>(grid.fx),
                                                 std::bit_cast<uint32_t>(grid.fy)};
      const glyph_cache::GlyphCoverage* coverage = grid.split ? kept.find(coverageKey) : nullptr;
      if (coverage != nullptr && coverage->kept) {
        return replayCoverage(*coverage, kept.spansOf(*coverage), local, sink, kept.memoOf(*coverage));
      }

      const glyph_cache::GlyphShape* shape = cache.find(key);
      if (shape == nullptr) {
        font_ttf::OutlineBuilder outline;
        cache.begin(key);
        if (!readOutline(outline)) {
          shape = &cache.commit(glyph_cache::GlyphShapeKind::unreadable);
        } else {
          // Pieces that cannot survive the fraction's addition (horizontal
          // or not finite) are not kept; the rest go through addEdge as they
          // would uncached.
          const Status flat = flattenOutline(outline, [&cache](float x0, float y0, float x1, float y1) -> Status {
            if (y0 == y1 || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
              return {};
            }
            if (!cache.addEdge(x0, y0, x1, y1)) return fail(ErrorName::VectorPathTooComplex);
            return {};
          });
          if (flat) shape = &cache.commit(glyph_cache::GlyphShapeKind::edges);
        }
      }
      if (shape != nullptr) {
        if (shape->kind == glyph_cache::GlyphShapeKind::unreadable) return drawBox();
        if (shape->edgeCount == 0) return;
        // Ink that misses the clip is not swept.
        if (sweepMisses(shape->minX + grid.fx, shape->minY + grid.fy, shape->maxX + grid.fx, shape->maxY + grid.fy,
                        local)) {
          return;
        }
        // A kept shape fits the smaller scratch, whose edges sort faster.
        GlyphShapeScratch& small = *LazyTls<GlyphShapeScratch>::get();
        small.reset();
        for (const glyph_cache::GlyphEdge& e : cache.edgesOf(*shape)) {
          if (!small.addEdge(e.x0 + grid.fx, e.y0 + grid.fy, e.x1 + grid.fx, e.y1 + grid.fy)) return drawBox();
        }
        if (small.edgeCount == 0) return;
        if (grid.split && coverage == nullptr) {
          // The whole glyph on its grid, whatever the clip: the sweep gives
          // a pixel the same coverage in any window that holds it. A glyph
          // too wide to sweep, or reaching beyond what a kept span holds,
          // is swept in the clip alone, as below, from now on.
          constexpr int32_t kLo = std::numeric_limits<int32_t>::min(), kHi = std::numeric_limits<int32_t>::max();
          kept.begin(coverageKey);
          const bool swept = bool(small.sweep(vector::FillRule::nonZero, vector::RasterWindow{kLo, kLo, kHi, kHi},
                                              CoverageRecorder{&kept}));
          coverage = &kept.commit(swept);
          if (coverage->kept) {
            return replayCoverage(*coverage, kept.spansOf(*coverage), local, sink, kept.memoOf(*coverage));
          }
        }
        // Too wide a sweep; a crossing overflow cannot happen, as every edge
        // crosses a sub-scanline at most once and both lists hold as many.
        if (!small.sweep(vector::FillRule::nonZero, local, sink)) drawBox();
        return;
      }
      // Too many edges to keep: flattened as below, every time.
    }
  }

  font_ttf::OutlineBuilder outline;
  if (!readOutline(outline)) return drawBox();
  if (outline.count == 0) return;  // a blank glyph such as a space
  ReferenceGlyphRasterScratch& raster = *LazyTls<ReferenceGlyphRasterScratch>::get();
  raster.reset();
  if (!flattenOutline(outline, [&](float x0, float y0, float x1, float y1) {
        return raster.addEdge(x0 + grid.fx, y0 + grid.fy, x1 + grid.fx, y1 + grid.fy);
      })) {
    return drawBox();
  }
  if (raster.edgeCount == 0) return;
  Status swept;
  if (plain) {
    swept = raster.sweep(vector::FillRule::nonZero, local, [&sink](int32_t x, int32_t y, float cov) { sink(x, y, cov); });
  } else {
    swept = raster.sweep(vector::FillRule::nonZero, local, sink);
  }
  if (!swept) drawBox();
}

}  // namespace vorlin::reference
