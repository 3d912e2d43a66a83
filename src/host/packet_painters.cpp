#include "host/packet_painters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "host/host_fonts.hpp"
#include "standin/glyph_outline.hpp"
#include "standin/text.hpp"

namespace vorlin::host {

namespace d2 = standin::draw2d;

// What the 2D layer refuses to draw (geometry that lands beyond its range
// or stops being finite after the transform, a shadow offset past any
// surface) is drawn as nothing, as the platform clips it away: such a
// command still answers YES. Only what the command says (a missing or
// malformed part) answers NO.

namespace {

// Limits to 0..1; NaN draws nothing, so it counts as 0.
double unit(double v) noexcept { return v > 0 ? (v < 1 ? v : 1) : 0; }

// A component as the byte the app's own pictures give it. The app keeps a
// colour as 32-bit floats and turns a component into round(c · 255) worked
// out in float; a binary packet carries the float itself, a JSON packet its
// shortest decimal, which reads back as a double a hair away from it. Both
// narrowed to the float and rounded there give the app's byte on either
// route: 0.9 is 230 both ways, where the double of 0.9f would round to 229.
double appByteLevel(double v) noexcept {
  const double u = unit(v);  // in 0..1: the narrowing cannot overflow
  return static_cast<double>(std::round(static_cast<float>(u) * 255.0f)) / 255.0;
}

d2::Color toColor(const PacketColor& c) noexcept {
  return {appByteLevel(c.r), appByteLevel(c.g), appByteLevel(c.b), appByteLevel(c.a)};
}

d2::Rect toRect(const PacketRect& r) noexcept { return {r.x, r.y, r.width, r.height}; }

// Not `w > 0` also catches NaN.
bool emptyRect(const PacketRect& r) noexcept { return !(r.width > 0) || !(r.height > 0); }

// A double as a pixel edge within 0..limit: NaN and negatives give 0,
// anything at or past the limit (1e300 included) the limit, so no
// conversion ever sees a value out of range.
int64_t edge(double v, uint32_t limit) noexcept {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(limit)) return limit;
  return static_cast<int64_t>(v);
}

// A font id from a number: a whole value within u64 as it is, a fraction
// cut to its whole part; NaN, negatives and 2^64 or more give the default.
uint64_t fontId(PacketValue v) noexcept {
  if (const auto exact = v.exactUnsigned()) return *exact;
  if (!v.is(PacketKind::number)) return 1;
  const double d = v.number();
  if (!(d >= 0) || d >= 18446744073709551616.0) return 1;
  return static_cast<uint64_t>(d);
}

bool strokeWith(d2::Context& context, const d2::Path& path, double width, d2::LineCap cap, d2::LineJoin join,
                PacketValue paint, double opacity) noexcept {
  if (!context.setLineWidth(width)) return true;
  context.setLineCap(cap);
  context.setLineJoin(join);
  return VorlinPacketDrawPaintedPath(context, path, paint, true, opacity);
}

// "strokeWidth" when a number, else the shape's own width; at least 1
// (NaN too).
double strokeWidth(PacketValue command, const PacketShape& shape) noexcept {
  const PacketValue w = command["strokeWidth"];
  const double width = w.is(PacketKind::number) ? w.number() : shape.lineWidth;
  return width > 1 ? width : 1;
}

// --- Text.

// Outlines go straight into a path.
struct PathSink {
  d2::Path* path;
  bool ok = true;
};
void sinkMove(void* c, double x, double y) {
  auto* s = static_cast<PathSink*>(c);
  s->ok = s->path->moveTo({x, y}) && s->ok;
}
void sinkLine(void* c, double x, double y) {
  auto* s = static_cast<PathSink*>(c);
  s->ok = s->path->lineTo({x, y}) && s->ok;
}
void sinkQuad(void* c, double cx, double cy, double x, double y) {
  auto* s = static_cast<PathSink*>(c);
  d2::Point cur;
  if (!s->path->currentPoint(cur)) {
    s->ok = false;
    return;
  }
  s->ok = s->path->curveTo({cur.x + 2.0 / 3.0 * (cx - cur.x), cur.y + 2.0 / 3.0 * (cy - cur.y)},
                           {x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y)}, {x, y}) &&
          s->ok;
}
void sinkCubic(void* c, double c1x, double c1y, double c2x, double c2y, double x, double y) {
  auto* s = static_cast<PathSink*>(c);
  s->ok = s->path->curveTo({c1x, c1y}, {c2x, c2y}, {x, y}) && s->ok;
}
void sinkClose(void* c) {
  auto* s = static_cast<PathSink*>(c);
  s->ok = s->path->close() && s->ok;
}

// Code points drawn per fill: their outlines stay far below a path's
// element limit, and a glyph is never split between fills (its holes would
// fill).
constexpr size_t kGlyphsPerFill = 128;

// The byte length of the UTF-8 sequence led by `b` (1 for a stray byte).
size_t sequenceLength(unsigned char b) noexcept {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// One line with its top at `top` and its baseline at top + the font's
// ascent, as the platform's single-line drawing places it; each glyph at the
// measured pen. The fill colour is set by the caller.
bool drawLine(d2::Context& context, const standin::TextFont& font, std::string_view text, double x,
              double baseline) noexcept {
  standin::GlyphOutliner& outliner = standin::threadGlyphOutliner();
  double pen = x;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i, glyphs = 0;
    while (end < text.size() && glyphs < kGlyphsPerFill) {
      end = std::min(text.size(), end + sequenceLength(static_cast<unsigned char>(text[end])));
      ++glyphs;
    }
    const std::string_view chunk = text.substr(i, end - i);
    d2::Path path;
    PathSink sink{&path};
    const standin::OutlineSink out{&sink, sinkMove, sinkLine, sinkQuad, sinkCubic, sinkClose};
    (void)outliner.line(font, chunk, pen, baseline, out);
    // Past the 2D layer's range the rest of the line is out of sight too.
    if (!path.empty() && !context.fill(path)) return true;
    pen += standin::lineWidth(font, chunk);
    i = end;
  }
  return true;
}

// A line of a paragraph: bytes [begin, end) of the text.
struct TextLine {
  size_t begin = 0, end = 0;
};
constexpr size_t kMaxParagraphLines = 1024;

enum class Wrap : uint8_t { none, word, character };

// Breaks the text into lines no wider than `width`: at line feeds always;
// with word wrapping after the last space that fits (a word wider than
// the line is broken between characters), with character wrapping
// between any characters, without wrapping nowhere else. Spaces at a
// break stay with the line before it (they hang past its end). Answers the
// number of lines (at most the room of `out`).
size_t breakLines(const standin::TextFont& font, std::string_view text, double width, Wrap wrap,
                  std::span<TextLine> out) noexcept {
  size_t n = 0;
  size_t paragraph = 0;
  while (n < out.size()) {
    const size_t feed = text.find('\n', paragraph);
    const size_t stop = feed == std::string_view::npos ? text.size() : feed;
    size_t start = paragraph;
    // Lay out [start, stop).
    while (n < out.size()) {
      if (wrap == Wrap::none || start >= stop) {
        out[n++] = {start, stop};
        break;
      }
      double pen = 0;
      size_t i = start, lastSpaceEnd = 0, fitEnd = start;
      bool overflow = false;
      while (i < stop) {
        const size_t len = std::min(stop - i, sequenceLength(static_cast<unsigned char>(text[i])));
        const bool space = text[i] == ' ';
        const double advance = standin::lineWidth(font, text.substr(i, len));
        if (!space && pen + advance > width && i > start) {
          overflow = true;
          break;
        }
        pen += advance;
        i += len;
        if (space) lastSpaceEnd = i;
        fitEnd = i;
      }
      if (!overflow) {
        out[n++] = {start, stop};
        break;
      }
      size_t breakAt = fitEnd;
      if (wrap == Wrap::word && lastSpaceEnd > start) breakAt = lastSpaceEnd;
      out[n++] = {start, breakAt};
      start = breakAt;
    }
    if (feed == std::string_view::npos) break;
    paragraph = feed + 1;
  }
  return n;
}

// The width of a line without the spaces that hang at its end.
double visibleWidth(const standin::TextFont& font, std::string_view line) noexcept {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return standin::lineWidth(font, line);
}

bool drawParagraph(d2::Context& context, const standin::TextFont& font, std::string_view text, PacketValue layout,
                   PacketPoint origin, double size) noexcept {
  const std::string_view wrapName = packetString(layout["wrap"], "word");
  const Wrap wrap = wrapName == "none" ? Wrap::none : wrapName == "character" ? Wrap::character : Wrap::word;
  const std::string_view align = packetString(layout["align"], "start");
  const double lineHeight = packetNumber(layout["lineHeight"], 0);
  const bool fixedHeight = lineHeight > 0;
  const double maxWidth = packetNumber(layout["maxWidth"], 0);
  double width = maxWidth;
  if (!(maxWidth > 0)) {
    width = std::max(std::ceil(standin::lineWidth(font, text) + size), size);
  }
  const double lineBox = std::max(1.25 * size, fixedHeight ? lineHeight : 0.0);

  const double ascent = standin::fontAscent(font), descent = standin::fontDescent(font);
  const double natural = ascent - descent;
  const double step = fixedHeight ? lineHeight : natural;
  TextLine lines[kMaxParagraphLines];
  const size_t count = breakLines(font, text, width, wrap, lines);
  const double height = std::max(std::ceil(static_cast<double>(count) * step + 1), lineBox);
  const double top = origin.y - size;
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(top) || !std::isfinite(origin.x)) {
    return true;
  }

  if (!context.save()) return false;
  bool ok = true;
  // Unwrapped lines are clipped at the paragraph's edges.
  if (wrap == Wrap::none) ok = context.clipToRect({origin.x, top, width, height});
  for (size_t i = 0; ok && i < count; ++i) {
    const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (line.empty()) continue;
    double x = origin.x;
    if (align == "center") {
      x += (width - visibleWidth(font, line)) / 2;
    } else if (align == "end") {
      x += width - visibleWidth(font, line);
    }
    // A taller line than the face's puts the extra room above the text.
    const double baseline = top + static_cast<double>(i) * step + step + descent;
    ok = drawLine(context, font, line, x, baseline);
  }
  return context.restore() && ok;
}

// --- Blur.

// The four byte channels of one pixel side by side: as bytes, and widened
// for their sums.
using BlurBytes = uint8_t __attribute__((vector_size(4)));
using BlurLanes = uint32_t __attribute__((vector_size(16)));

BlurLanes blurLoad(const uint8_t* p) noexcept {
  BlurBytes b;
  std::memcpy(&b, p, 4);
  return __builtin_convertvector(b, BlurLanes);
}

void blurStore(uint8_t* p, BlurLanes v) noexcept {
  const BlurBytes b = __builtin_convertvector(v, BlurBytes);
  std::memcpy(p, &b, 4);
}

// ⌊sum / n⌋ without a division, as (sum · M) >> 23 with M = ⌊2^23 / n⌋ + 1,
// exact for every box sum the blur takes (at most 255 · n, n at most
// 2 · 64 + 1): M = 2^23 / n + e with 0 < e ≤ 1, so the product over 2^23
// exceeds sum / n by sum · e / 2^23 ≤ 255 · n / 2^23, which stays below
// 1 / n, while sum / n lies at least 1 / n below the next whole number. The
// product, at most 255 · 2^23 + 255 · n, fits 32 bits.
constexpr uint32_t kBlurShift = 23;
constexpr uint32_t kMaxBlurBox = 2 * kMaxBlurRadius + 1;
static_assert(255u * kMaxBlurBox * kMaxBlurBox < (uint32_t{1} << kBlurShift));
static_assert(255ull * (uint64_t{1} << kBlurShift) + 255ull * kMaxBlurBox <= UINT32_MAX);

constexpr std::array<uint32_t, kMaxBlurBox + 1> kBlurReciprocals = [] {
  std::array<uint32_t, kMaxBlurBox + 1> r{};
  for (uint32_t n = 1; n <= kMaxBlurBox; ++n) r[n] = (uint32_t{1} << kBlurShift) / n + 1;
  return r;
}();

BlurLanes blurAverage(BlurLanes sum, uint32_t reciprocal) noexcept { return (sum * reciprocal) >> kBlurShift; }

// The box of reach k around x within 0..W − 1: how many pixels it holds.
uint32_t blurBox(int64_t x, int64_t k, int64_t W) noexcept {
  return static_cast<uint32_t>(std::min(W - 1, x + k) - std::max<int64_t>(x - k, 0) + 1);
}

// The horizontal pass over one bitmap row `src` of W pixels: columns
// [x0, xe) get the floored average over [x − k, x + k] within the row, 4
// bytes each into `out` from x0. A sliding sum; where the box lies whole
// inside the row its size is fixed and no edge is tested.
void blurRow(const uint8_t* src, int64_t W, int64_t x0, int64_t xe, int64_t k, uint8_t* out) noexcept {
  BlurLanes sum{};
  for (int64_t x = std::max<int64_t>(x0 - k, 0), hi = std::min(W - 1, x0 + k); x <= hi; ++x) {
    sum += blurLoad(src + x * 4);
  }
  const auto edgeStep = [&](int64_t x) noexcept {
    blurStore(out + (x - x0) * 4, blurAverage(sum, kBlurReciprocals[blurBox(x, k, W)]));
    if (x + 1 + k <= W - 1) sum += blurLoad(src + (x + 1 + k) * 4);
    if (x - k >= 0) sum -= blurLoad(src + (x - k) * 4);
  };
  int64_t x = x0;
  for (; x < xe && x < k; ++x) edgeStep(x);
  const uint32_t whole = kBlurReciprocals[2 * k + 1];
  for (const int64_t end = std::min(xe, W - 1 - k); x < end; ++x) {
    blurStore(out + (x - x0) * 4, blurAverage(sum, whole));
    sum += blurLoad(src + (x + 1 + k) * 4) - blurLoad(src + (x - k) * 4);
  }
  for (; x < xe; ++x) edgeStep(x);
}

}  // namespace

bool VorlinPacketRoundedRectPath(PacketValue radii, PacketRect rect, d2::Path& out) noexcept {
  const PacketRect r = packetStandardized(rect);
  const double minX = r.x, minY = r.y, maxX = r.x + r.width, maxY = r.y + r.height;
  const double limit = std::max(std::min(r.width, r.height) / 2, 0.0);
  const double r0 = VorlinPacketRadiusAt(radii, 0, limit), r1 = VorlinPacketRadiusAt(radii, 1, limit);
  const double r2 = VorlinPacketRadiusAt(radii, 2, limit), r3 = VorlinPacketRadiusAt(radii, 3, limit);
  constexpr double k = 0.5522847498307936;
  bool ok = out.moveTo({minX + r0, minY}) && out.lineTo({maxX - r1, minY});
  if (r1 > 0) {
    ok = ok && out.curveTo({maxX - r1 + k * r1, minY}, {maxX, minY + r1 - k * r1}, {maxX, minY + r1});
  } else {
    ok = ok && out.lineTo({maxX, minY});
  }
  ok = ok && out.lineTo({maxX, maxY - r2});
  if (r2 > 0) {
    ok = ok && out.curveTo({maxX, maxY - r2 + k * r2}, {maxX - r2 + k * r2, maxY}, {maxX - r2, maxY});
  } else {
    ok = ok && out.lineTo({maxX, maxY});
  }
  ok = ok && out.lineTo({minX + r3, maxY});
  if (r3 > 0) {
    ok = ok && out.curveTo({minX + r3 - k * r3, maxY}, {minX, maxY - r3 + k * r3}, {minX, maxY - r3});
  } else {
    ok = ok && out.lineTo({minX, maxY});
  }
  ok = ok && out.lineTo({minX, minY + r0});
  if (r0 > 0) {
    ok = ok && out.curveTo({minX, minY + r0 - k * r0}, {minX + r0 - k * r0, minY}, {minX + r0, minY});
  } else {
    ok = ok && out.lineTo({minX, minY});
  }
  return ok && out.close();
}

bool VorlinPacketShapePath(PacketValue shape, PacketShape& out) noexcept {
  if (!shape.is(PacketKind::dictionary)) return false;
  out.path.clear();
  out.lineWidth = 1;
  const std::string_view kind = packetString(shape["kind"], "");
  if (kind == "path") {
    const PacketValue elements = shape["path"];
    if (!elements.is(PacketKind::array)) return false;
    const size_t n = elements.count();
    if (n > d2::kMaxPathElements) return false;
    PacketValue e = n > 0 ? elements.first() : PacketValue{};
    for (size_t i = 0; i < n; ++i, e = i < n ? e.after() : PacketValue{}) {
      const PacketValue points = e["points"];
      if (!e.is(PacketKind::dictionary) || !points.is(PacketKind::array)) return false;
      const std::string_view verb = packetString(e["verb"], "");
      PacketPoint p[3];
      size_t need = 0;
      if (verb == "move_to" || verb == "line_to") {
        need = 1;
      } else if (verb == "quad_to") {
        need = 2;
      } else if (verb == "cubic_to") {
        need = 3;
      } else if (verb != "close") {
        return false;
      }
      if (points.count() < need) return false;
      for (size_t j = 0; j < need; ++j) {
        if (!VorlinPacketReadPoint(points.at(j), p[j])) return false;
      }
      d2::Point cur;
      const bool hasCurrent = out.path.currentPoint(cur);
      if (verb != "move_to" && !hasCurrent) return false;
      bool ok = true;
      if (verb == "move_to") {
        ok = out.path.moveTo({p[0].x, p[0].y});
      } else if (verb == "line_to") {
        ok = out.path.lineTo({p[0].x, p[0].y});
      } else if (verb == "quad_to") {
        ok = out.path.curveTo({cur.x + 2.0 / 3.0 * (p[0].x - cur.x), cur.y + 2.0 / 3.0 * (p[0].y - cur.y)},
                              {p[1].x + 2.0 / 3.0 * (p[0].x - p[1].x), p[1].y + 2.0 / 3.0 * (p[0].y - p[1].y)},
                              {p[1].x, p[1].y});
      } else if (verb == "cubic_to") {
        ok = out.path.curveTo({p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y});
      } else {
        ok = out.path.close();
      }
      if (!ok) return false;
    }
    return true;
  }
  if (kind == "rect") return out.path.addRect(toRect(VorlinPacketRect(shape["rect"])));
  if (kind == "rounded_rect" || kind == "stroke_rect") {
    return VorlinPacketRoundedRectPath(shape["radius"], VorlinPacketRect(shape["rect"]), out.path);
  }
  if (kind == "line") {
    const PacketPoint from = VorlinPacketPoint(shape["from"]), to = VorlinPacketPoint(shape["to"]);
    const double width = packetNumber(shape["width"], 1);
    out.lineWidth = width > 1 ? width : 1;
    return out.path.moveTo({from.x, from.y}) && out.path.lineTo({to.x, to.y});
  }
  return false;
}

bool VorlinPacketDrawPaintedPath(d2::Context& context, const d2::Path& path, PacketValue paint, bool stroke,
                                 double opacity) noexcept {
  if (!paint.is(PacketKind::dictionary)) return false;
  const std::string_view kind = packetString(paint["kind"], "");
  if (kind == "color") {
    const auto color = VorlinPacketColor(paint["color"], opacity);
    if (!color) return false;
    if (stroke) {
      (void)(context.setStrokeColor(toColor(*color)) && context.stroke(path));
    } else {
      (void)(context.setFillColor(toColor(*color)) && context.fill(path));
    }
    return true;
  }
  if (kind != "linear_gradient") return false;
  const PacketValue stops = paint["stops"];
  if (!stops.is(PacketKind::array) || stops.count() == 0) return false;
  d2::Gradient g;
  g.count = static_cast<uint32_t>(std::min<size_t>(stops.count(), d2::kMaxGradientStops));
  PacketValue s = stops.first();
  for (uint32_t i = 0; i < g.count; ++i, s = i < g.count ? s.after() : PacketValue{}) {
    if (!s.is(PacketKind::dictionary)) return false;
    const auto color = VorlinPacketColor(s["color"], opacity);
    if (!color) return false;
    const double spread = static_cast<double>(i) / static_cast<double>(std::max<uint32_t>(g.count - 1, 1));
    g.stops[i] = {unit(packetNumber(s["offset"], spread)), toColor(*color)};
  }
  // No gradient stroke: the first stop's colour strokes.
  if (stroke) {
    (void)(context.setStrokeColor(g.stops[0].color) && context.stroke(path));
    return true;
  }
  const PacketPoint start = VorlinPacketPoint(paint["start"]), end = VorlinPacketPoint(paint["end"]);
  g.start = {start.x, start.y};
  g.end = {end.x, end.y};
  if (!context.save()) return false;
  (void)(context.clipToPath(path) && context.drawLinearGradient(g));
  return context.restore();
}

bool VorlinPacketDrawText(d2::Context& context, PacketValue text, double opacity) noexcept {
  if (!text.is(PacketKind::dictionary)) return false;
  const std::string_view string = packetString(text["text"], "");
  const auto color = VorlinPacketColor(text["color"], opacity);
  if (!color) return false;
  double size = packetNumber(text["size"], 12);
  if (!(size >= 1)) size = 1;
  // Beyond any surface a text's glyphs land out of range: nothing to draw.
  if (size > d2::kMaxDeviceCoordinate) return true;
  const uint64_t id = fontId(text["font"]);
  uint64_t token = 0;
  standin::TextFont font = VorlinRegisteredFontSnapshot(id, &token, size);
  if (font.face == nullptr) font = VorlinBuiltInFontForFontId(id, size);
  const PacketPoint origin = VorlinPacketPoint(text["origin"]);
  if (!context.save()) return false;
  bool ok = context.setFillColor(toColor(*color));
  const double ascent = standin::fontAscent(font);
  const PacketValue layout = text["layout"];
  const PacketValue lines = text["lines"];
  if (ok && !layout.is(PacketKind::dictionary)) {
    ok = drawLine(context, font, string, origin.x, origin.y - size + ascent);
  } else if (ok && lines.is(PacketKind::array)) {
    const size_t n = lines.count();
    PacketValue e = n > 0 ? lines.first() : PacketValue{};
    for (size_t i = 0; ok && i < n; ++i, e = i < n ? e.after() : PacketValue{}) {
      if (!e.is(PacketKind::dictionary)) {
        ok = false;
        break;
      }
      const std::string_view line = packetString(e["text"], "");
      if (line.empty()) continue;
      const double x = packetNumber(e["x"], origin.x), baseline = packetNumber(e["baseline"], origin.y);
      ok = drawLine(context, font, line, x, baseline - size + ascent);
    }
  } else if (ok) {
    ok = drawParagraph(context, font, string, layout, origin, size);
  }
  return context.restore() && ok;
}

bool VorlinPacketApplyBlur(PacketValue effect, PacketBitmap bitmap, PacketValue transform, bool hasClip, double opacity,
                           double scale, PacketRect clip) noexcept {
  if (!effect.present() || bitmap.pixels == nullptr || bitmap.width == 0 || bitmap.height == 0 ||
      bitmap.rowBytes / 4 < bitmap.width) {
    return false;
  }
  PacketRect region = packetStandardized(VorlinPacketTransformRect(transform, VorlinPacketRect(effect["rect"])));
  if (hasClip) region = packetIntersection(region, clip);
  if (emptyRect(region)) return true;
  const double s = scale > 0 ? scale : 1;
  const uint32_t W = bitmap.width, H = bitmap.height;
  // Every edge goes through `edge`, which keeps NaN and 1e300 out of the
  // conversion: clamping to 0..W before converting gives the same pixels.
  const int64_t x0 = edge(std::floor(s * region.x), W), y0 = edge(std::floor(s * region.y), H);
  const int64_t xe = std::max(x0, edge(std::ceil(s * (region.x + region.width)), W));
  const int64_t ye = std::max(y0, edge(std::ceil(s * (region.y + region.height)), H));
  if (xe <= x0 || ye <= y0) return true;
  const double reach = s * packetNumber(effect["radius"], 0) * VorlinPacketTransformScale(transform);
  if (!(reach > 0)) return true;
  const int64_t k = reach >= static_cast<double>(kMaxBlurRadius) ? kMaxBlurRadius : std::llround(reach);
  if (k <= 0) return true;
  const double o = unit(opacity);
  if (o <= 0) return true;

  // The first pass's rows are made as the second pass reaches them and
  // dropped once it has passed them, into a ring of 2k + 1 rows (or the
  // window's, when fewer): row r is made before row r is written, and the
  // second pass writes row y after reading row y, so the bitmap itself
  // serves as the unblurred source and is never copied. The second pass
  // slides a sum per column and channel down the rows.
  const int64_t wy0 = std::max<int64_t>(y0 - k, 0), wy1 = std::min<int64_t>(H, ye + k);
  const auto ringRows = static_cast<size_t>(std::min<int64_t>(wy1 - wy0, 2 * k + 1));
  const auto w = static_cast<size_t>(xe - x0);
  const std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[ringRows * w * 4]);
  const std::unique_ptr<BlurLanes[]> sums(new (std::nothrow) BlurLanes[w]());
  if (!ring || !sums) return false;
  const auto row = [&](int64_t y) noexcept { return bitmap.pixels + static_cast<size_t>(y) * bitmap.rowBytes; };
  const auto slot = [&](int64_t y) noexcept { return ring.get() + static_cast<size_t>(y - wy0) % ringRows * w * 4; };
  const auto take = [&](int64_t y) noexcept {
    uint8_t* t = slot(y);
    blurRow(row(y), W, x0, xe, k, t);
    for (size_t i = 0; i < w; ++i) sums[i] += blurLoad(t + i * 4);
  };
  for (int64_t y = wy0, hi = std::min<int64_t>(H - 1, y0 + k); y <= hi; ++y) take(y);
  for (int64_t y = y0; y < ye; ++y) {
    const uint32_t reciprocal = kBlurReciprocals[blurBox(y, k, H)];
    uint8_t* out = row(y) + x0 * 4;
    if (o >= 1) {
      for (size_t i = 0; i < w; ++i) blurStore(out + i * 4, blurAverage(sums[i], reciprocal));
    } else {
      for (size_t i = 0; i < w; ++i) {
        const BlurLanes a = blurAverage(sums[i], reciprocal);
        for (int c = 0; c < 4; ++c) {
          const double src = out[i * 4 + c];
          out[i * 4 + c] = static_cast<uint8_t>(std::llround(src + (static_cast<double>(a[c]) - src) * o));
        }
      }
    }
    if (y + 1 == ye) break;
    if (y - k >= 0) {
      const uint8_t* t = slot(y - k);
      for (size_t i = 0; i < w; ++i) sums[i] -= blurLoad(t + i * 4);
    }
    if (y + 1 + k <= H - 1) take(y + 1 + k);
  }
  return true;
}

bool VorlinPacketDrawEffect(PacketValue effect, d2::Context& context, PacketValue transform, bool hasClip,
                            double opacity, double scale, PacketRect clip) noexcept {
  if (!effect.is(PacketKind::dictionary)) return false;
  const std::string_view kind = packetString(effect["kind"], "");
  if (kind == "blur") {
    const std::span<uint8_t> pixels = context.pixels();
    const PacketBitmap bitmap{pixels.data(), context.width(), context.height(), context.rowBytes()};
    const bool ok = VorlinPacketApplyBlur(effect, bitmap, transform, hasClip, opacity, scale, clip);
    context.pixelsChanged();
    return ok;
  }
  if (kind != "shadow") return false;
  const auto color = VorlinPacketColor(effect["color"], opacity);
  if (!color) return false;
  d2::Shadow shadow;
  shadow.color = toColor(*color);
  const PacketValue offset = effect["offset"];
  if (offset.is(PacketKind::array) && offset.count() >= 2) {
    const PacketPoint p = VorlinPacketPoint(offset);
    shadow.offset = {p.x, p.y};
  }
  const double blur = packetNumber(effect["blur"], 0);
  shadow.blur = blur > 0 ? blur : 0;
  d2::Path path;
  if (!VorlinPacketRoundedRectPath(effect["radius"], VorlinPacketRect(effect["rect"]), path)) return false;
  if (!context.save()) return false;
  // The body is all but invisible: it is there to cast the shadow.
  d2::Color body = shadow.color;
  body.a = 0.01;
  (void)(context.setShadow(shadow) && context.setFillColor(body) && context.fill(path));
  return context.restore();
}

PacketRect packetFitRect(std::string_view fit, PacketRect source, PacketRect dst) noexcept {
  if (fit != "contain" && fit != "cover") return dst;
  const double dstAspect = dst.width / dst.height, srcAspect = source.width / source.height;
  const bool fullHeight = fit == "contain" ? dstAspect > srcAspect : !(dstAspect > srcAspect);
  const double w = fullHeight ? srcAspect * dst.height : dst.width;
  const double h = fullHeight ? dst.height : dst.width / srcAspect;
  return {dst.x + (dst.width - w) * 0.5, dst.y + (dst.height - h) * 0.5, w, h};
}

bool VorlinPacketDrawImage(d2::Context& context, PacketValue image, const PacketImageCache* images,
                           double opacity) noexcept {
  if (!image.is(PacketKind::dictionary) || images == nullptr || images->find == nullptr) return false;
  const auto id = packetU64(image["image"]);
  if (!id) return false;
  d2::ImageSource source;
  if (!images->find(images->context, *id, source)) return true;
  const PacketRect bounds{0, 0, static_cast<double>(source.width), static_cast<double>(source.height)};
  PacketRect src = bounds;
  const PacketValue srcValue = image["src"];
  if (srcValue.is(PacketKind::array) && srcValue.count() >= 4)
    src = packetIntersection(VorlinPacketRect(srcValue), bounds);
  if (emptyRect(src)) return false;
  PacketRect dst = VorlinPacketRect(image["dst"]);
  if (!(std::fabs(dst.width) > 0) || !(std::fabs(dst.height) > 0)) return false;
  dst = packetStandardized(dst);
  const PacketRect draw = packetFitRect(packetString(image["fit"], "stretch"), src, dst);
  if (emptyRect(draw)) return false;
  const double fraction = unit(packetNumber(image["opacity"], 1));
  const bool nearest = packetString(image["sampling"], "linear") == "nearest";
  if (!context.save()) return false;
  bool visible = true;
  const PacketValue radii = image["radius"];
  if (radii.is(PacketKind::array) && radii.count() >= 4) {
    double largest = std::max(packetNumber(radii.at(0), 0), 0.0);
    for (size_t i = 1; i < 4; ++i) largest = std::max(largest, packetNumber(radii.at(i), 0));
    if (largest > 0) {
      d2::Path clipPath;
      visible = VorlinPacketRoundedRectPath(radii, dst, clipPath) && context.clipToPath(clipPath);
    }
  }
  // A covering image is larger than its destination on one axis: what
  // lies beyond the destination is cut off, as "cover" means, not drawn
  // over the neighbours.
  if (visible && packetString(image["fit"], "stretch") == "cover") visible = context.clipToRect(toRect(dst));
  context.setInterpolation(nearest ? d2::Interpolation::nearest : d2::Interpolation::high);
  if (visible) (void)context.drawImage(source, toRect(src), toRect(draw), opacity * fraction);
  return context.restore();
}

bool VorlinPacketDrawCommandBody(PacketValue command, std::string_view kind, d2::Context& context, bool hasClip,
                                 const PacketImageCache* images, double opacity, double scale,
                                 PacketRect clip) noexcept {
  const PacketValue paint = command["paint"];
  const auto painted = [&](bool stroke, d2::LineCap cap, d2::LineJoin join, bool ownWidth) noexcept {
    PacketShape shape;
    if (!VorlinPacketShapePath(command["shape"], shape)) return false;
    if (!paint.is(PacketKind::dictionary)) return false;
    if (!stroke) return VorlinPacketDrawPaintedPath(context, shape.path, paint, false, opacity);
    const double width = ownWidth ? shape.lineWidth : strokeWidth(command, shape);
    return strokeWith(context, shape.path, width, cap, join, paint, opacity);
  };
  using d2::LineCap;
  using d2::LineJoin;
  if (kind.starts_with("fill_rect") || kind.starts_with("fill_rounded_rect")) {
    return painted(false, LineCap::butt, LineJoin::miter, false);
  }
  if (kind.starts_with("stroke_rect")) return painted(true, LineCap::butt, LineJoin::miter, false);
  if (kind.starts_with("draw_line")) return painted(true, LineCap::butt, LineJoin::miter, true);
  if (kind == "fill_path") return painted(false, LineCap::butt, LineJoin::miter, false);
  if (kind == "stroke_path") {
    const LineCap cap = packetString(command["cap"], "butt") == "round" ? LineCap::round : LineCap::butt;
    return painted(true, cap, LineJoin::round, false);
  }
  if (kind == "draw_text") return VorlinPacketDrawText(context, command["text"], opacity);
  if (kind == "shadow" || kind == "blur") {
    return VorlinPacketDrawEffect(command["effect"], context, command["transform"], hasClip, opacity, scale, clip);
  }
  if (kind == "draw_image") return VorlinPacketDrawImage(context, command["image"], images, opacity);
  return false;
}

bool VorlinPacketDrawCommand(PacketValue command, d2::Context& context, bool hasClip, const PacketImageCache* images,
                             double scale, PacketRect clip) noexcept {
  if (!command.is(PacketKind::dictionary)) return false;
  if (hasClip) {
    const PacketValue bounds = command["bounds"];
    if (bounds.is(PacketKind::array) && bounds.count() >= 4) {
      const PacketRect b = packetStandardized(VorlinPacketRect(bounds)), c = packetStandardized(clip);
      if (emptyRect(b) || emptyRect(c) || emptyRect(packetIntersection(b, c))) return true;
    }
  }
  const std::string_view kind = packetString(command["kind"], "");
  const double opacityValue = packetNumber(command["opacity"], 1);
  // NaN draws nothing.
  const double opacity = std::isnan(opacityValue) ? 0 : std::clamp(opacityValue, 0.0, 1.0);
  if (!context.save()) return false;
  bool ok = true;
  if (hasClip) ok = context.clipToRect(toRect(clip));
  const PacketValue clipValue = command["clip"];
  if (clipValue.is(PacketKind::array)) {
    const PacketRect own = VorlinPacketRect(clipValue);
    ok = context.clipToRect(toRect(own)) && ok;
    clip = hasClip ? packetIntersection(clip, own) : own;
    hasClip = true;
  }
  // A clip that cannot be honoured leaves the clip empty: the command draws
  // nothing (a blur's region is empty too) and answers as the body does.
  if (!ok) clip = {};
  if (const auto m = packetTransform(command["transform"])) {
    if (!context.concat({m->a, m->b, m->c, m->d, m->tx, m->ty})) {
      (void)context.restore();
      return false;
    }
  }
  const bool drawn = VorlinPacketDrawCommandBody(command, kind, context, hasClip, images, opacity, scale, clip);
  return context.restore() && drawn;
}

}  // namespace vorlin::host
