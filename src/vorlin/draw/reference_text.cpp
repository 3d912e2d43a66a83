// draw_text: lines, glyph outlines swept per thread, boxes for what cannot
// be drawn.
#include <cmath>
#include <cstdint>
#include <limits>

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

// The outline as straight edges in the scratch, every contour closed back to
// its first point. VectorPathTooComplex when the edges do not fit.
Status flattenOutline(const font_ttf::OutlineBuilder& outline, ReferenceGlyphRasterScratch& r) noexcept {
  Point current{0, 0}, start{0, 0};
  bool open = false;
  auto closeContour = [&]() -> Status {
    if (open) VORLIN_TRY(r.addEdge(current.x, current.y, start.x, start.y));
    open = false;
    current = start;
    return {};
  };
  auto lineTo = [&](Point p) -> Status {
    VORLIN_TRY(r.addEdge(current.x, current.y, p.x, p.y));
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

}  // namespace

Status ReferenceRenderSurface::drawText(const frame::CanvasRenderCommand& command, const DrawText& text,
                                        Rect clipped) const noexcept {
  // NaN counts as no size too: there is nothing to scale a glyph by.
  if (!(text.size > 0)) return {};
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

  if (!glyphs.empty() && line.sourceStart < glyphs.size()) {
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
  const Affine toDevice{m.a * k, m.b * k, -m.c * k, -m.d * k, pen.x, pen.y};

  // The outline lives in this call's frame; only the elements written are
  // read, so the rest stays as it is.
  font_ttf::OutlineBuilder outline;
  outline.count = 0;
  outline.open = false;
  outline.current = outline.start = Point{0, 0};
  if (!font_ttf::glyphOutlineInner(face, glyph, toDevice, outline, 0)) return drawBox();
  if (outline.count == 0) return;  // a blank glyph such as a space

  ReferenceGlyphRasterScratch& raster = *LazyTls<ReferenceGlyphRasterScratch>::get();
  raster.reset();
  if (!flattenOutline(outline, raster)) return drawBox();
  if (raster.edgeCount == 0) return;

  const std::optional<PixelRect> clip = referencePixelRect(clipped, width, height);
  if (!clip) return;
  const uint64_t surfaceWidth = width;
  const std::span<uint8_t> target = pixels;
  const Status swept = raster.sweep(vector::FillRule::nonZero, windowOf(*clip), [&](int32_t x, int32_t y, float cov) {
    blendPixelCoverage(surfaceWidth, target, uint64_t(x), uint64_t(y), color, true, cov, opacity);
  });
  // Too wide a sweep; a crossing overflow cannot happen, as every edge
  // crosses a sub-scanline at most once and both lists hold as many.
  if (!swept) drawBox();
}

}  // namespace vorlin::reference
