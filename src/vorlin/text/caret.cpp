// Carets, selections and hit tests over the lines TextLineIterator lays out,
// so a caret sits exactly where the painted glyphs are. Nothing is kept
// between calls: each operation runs its own iterator.
#include <algorithm>
#include <cmath>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin::text_layout {

using text_metrics::TextMeasurer;

namespace {

using utf8::codePointEnd;
using utf8::isContinuation;

// An offset clamped to the text and moved back to the lead byte of the code
// point it falls in (the same rule layout uses for glyph ranges).
uint64_t snapOffset(std::string_view text, uint64_t k) noexcept { return utf8::codePointStartAt(text, k); }

// Steps from code point to code point starting at `from`, so the last one counts whole even when
// it runs past `to`; 0 when `from` is not before `to`.
uint64_t codePointsIn(std::string_view text, uint64_t from, uint64_t to) noexcept {
  uint64_t count = 0;
  for (uint64_t i = from; i < to; i = codePointEnd(text, i)) ++count;
  return count;
}

const TextMeasurer* layoutMeasurer(const DrawText& command) noexcept {
  return command.hasLayout ? command.layout.measurer : nullptr;
}

// The line's bytes [start, end), cut to the text.
Range lineBytes(const TextLayoutLine& line, uint64_t textLen) noexcept {
  const uint64_t s = std::min(line.textStart, textLen);
  // Compares against the room left instead of adding first, so a huge textLen cannot wrap around:
  // with 10 bytes of text, a start of 8 and a length of 5, 5 > 2 gives the end 10.
  const uint64_t e = line.textLen > textLen - s ? textLen : s + line.textLen;
  return {s, e};
}

bool isEllipsized(const TextLayoutLine& line) noexcept {
  return line.visibleTextLen.has_value() || line.visibleSourceLen.has_value();
}

// The line's glyph indices [first, last), cut to the command's glyphs; empty
// for a line drawn from its bytes.
Range lineGlyphs(const DrawText& command, const TextLayoutLine& line) noexcept {
  // The start is checked before `count - line.sourceStart` is formed, which would otherwise wrap
  // for a line starting beyond the glyphs.
  const uint64_t count = command.glyphSpan().size();
  if (line.sourceLen == 0 || line.sourceStart >= count) return {};
  return {line.sourceStart, line.sourceStart + std::min(line.sourceLen, count - line.sourceStart)};
}

// Places the line's glyphs: their left edges relative to the line box, which
// starts at the leftmost glyph (overhang) and carries the alignment.
struct GlyphPlacement {
  float lineX = 0;
  float firstGlyphX = 0;
  float overhang = 0;
  float size = 0;

  // `glyphs` must not be empty, since its first glyph is read right away; both callers reach this
  // only after lineGlyphs returned a range with some length.
  static GlyphPlacement of(const DrawText& command, const TextLayoutLine& line, Range glyphs, Range bytes) noexcept {
    GlyphPlacement p;
    p.lineX = line.rect.x;
    p.firstGlyphX = command.glyphSpan()[glyphs.start].x;
    // The box of what the line shows, as the renderer places the glyphs:
    // a line cut for an ellipsis starts at its first visible glyph's box.
    const Range shownBytes{bytes.start,
                           bytes.start + std::min(line.visibleTextLen.value_or(bytes.length()), bytes.length())};
    const Range shownGlyphs{glyphs.start,
                            glyphs.start + std::min(line.visibleSourceLen.value_or(glyphs.length()), glyphs.length())};
    p.overhang = textLineBounds(command, shownBytes, shownGlyphs, line.baseline, line.rect.height).x - command.origin.x;
    p.size = command.size;
    return p;
  }
  // With lineX 100, a first glyph at 20 and an overhang of -2, the first glyph's edge is 102 and a
  // glyph at 35 has its edge at 117.
  [[nodiscard]] float leftEdge(const PositionedGlyph& g) const noexcept {
    return lineX + (g.x - firstGlyphX) - overhang;
  }
  // The floor gives glyphs of no advance some width to hit and keeps the division by it in
  // hitInGlyphLine away from zero: at size 16 an advance of 0 becomes 4.
  [[nodiscard]] float advance(const PositionedGlyph& g) const noexcept {
    return fmax(fmax(g.advance, 0.25f * size), 1.0f);
  }
};

// A single glyph without text switches the whole line to the fallback mapping in both caretXInLine
// and hitInGlyphLine; the two ways are not mixed within a line.
bool everyGlyphHasText(std::span<const PositionedGlyph> glyphs, Range r) noexcept {
  for (uint64_t k = r.start; k < r.end; ++k) {
    if (glyphs[k].textLen == 0) return false;
  }
  return true;
}

// A glyph's bytes, snapped as layout snaps them.
Range glyphBytes(const DrawText& command, uint64_t k) noexcept {
  return textRangeForGlyphRangeWithGlyphs(command.textView(), command.glyphSpan(), k, 1);
}

// Both ranges are half-open, so glyph bytes [3, 5) do not overlap a line starting at 5.
bool overlaps(Range glyph, Range line) noexcept { return glyph.start < line.end && glyph.end > line.start; }

// Finds x in one of three ways: the measured width of the bytes before the caret for a line
// without glyphs, the glyph whose bytes hold the offset, or a proportional share when some glyph
// has no bytes. The offset is clamped to the line first, so one from another line lands on the
// nearer end.
float caretXInLine(const DrawText& command, const TextLayoutLine& line, uint64_t offset) noexcept {
  const std::string_view text = command.textView();
  const Range bytes = lineBytes(line, text.size());
  const uint64_t o = std::clamp<uint64_t>(snapOffset(text, offset), bytes.start, bytes.end);
  const float lineX = line.rect.x;
  const float lineRight = line.rect.x + line.rect.width;
  const Range glyphs = lineGlyphs(command, line);
  if (glyphs.length() == 0) {
    return lineX + text_metrics::measureTextWidthForFont(layoutMeasurer(command), command.fontId,
                                                         text.substr(bytes.start, o - bytes.start), command.size);
  }
  // The line's two ends take the edges of its box, whatever the glyphs there say.
  if (o <= bytes.start) return lineX;
  if (o >= bytes.end) return lineRight;
  const std::span<const PositionedGlyph> all = command.glyphSpan();
  const GlyphPlacement place = GlyphPlacement::of(command, line, glyphs, bytes);
  if (everyGlyphHasText(all, glyphs)) {
    for (uint64_t k = glyphs.start; k < glyphs.end; ++k) {
      const Range g = glyphBytes(command, k);
      // Glyphs ending at or before the offset are passed over, so the first one left either holds
      // the offset or starts at or after it; the latter puts the caret on its left edge.
      if (!overlaps(g, bytes) || o >= g.end) continue;
      const float gx = place.leftEdge(all[k]);
      if (o <= g.start) return gx;
      // A glyph covering several code points is divided evenly among them: with three code points
      // and an advance of 12, the caret before the third stands 12 * 2 / 3 = 8 right of the
      // glyph's edge.
      const uint64_t n = codePointsIn(text, g.start, g.end);
      const uint64_t before = codePointsIn(text, g.start, o);
      return gx + place.advance(all[k]) * static_cast<float>(before) / static_cast<float>(std::max<uint64_t>(n, 1));
    }
    return lineRight;
  }
  // Glyphs without their own bytes: the caret's share of the line's code
  // points picks the glyph.
  const uint64_t points = std::max<uint64_t>(codePointsIn(text, bytes.start, bytes.end), 1);
  const uint64_t k = codePointsIn(text, bytes.start, o);
  using Wide = unsigned __int128;
  // The product is formed in 128 bits so it cannot overflow. With 10 code points, 5 glyphs and 4
  // code points before the caret, 4 * 5 / 10 = 2 picks the third glyph's left edge.
  const uint64_t j = static_cast<uint64_t>(Wide(k) * glyphs.length() / points);
  if (j == 0) return lineX;
  if (j >= glyphs.length()) return lineRight;
  return place.leftEdge(all[glyphs.start + j]);
}

// The offset under x in a line drawn from its bytes: the nearer end of the
// code point under it.
uint64_t hitInTextLine(const DrawText& command, const TextLayoutLine& line, Range bytes, float x) noexcept {
  const std::string_view text = command.textView();
  float running = line.rect.x;
  for (uint64_t u = bytes.start; u < bytes.end;) {
    // The cut at the line's end keeps the walk from stepping past the line when its last code
    // point reaches beyond it.
    const uint64_t w = std::min(codePointEnd(text, u), bytes.end);
    const float adv = fmax(text_metrics::measureTextAdvance(layoutMeasurer(command), command.fontId, text, bytes.start,
                                                            u, w, command.size),
                           1.0f);
    // Past the middle of a code point the hit belongs to its far end: with two one-byte code
    // points 10 wide from x 0, 4 gives offset 0, 6 gives 1 and 15 gives 2.
    if (x < running + adv * 0.5f) return u;
    running += adv;
    u = w;
  }
  return bytes.end;
}

// When all glyphs have text, a hit can fall between the code points inside one glyph; otherwise it
// goes by glyph middles and lands on the start of a glyph's range.
uint64_t hitInGlyphLine(const DrawText& command, const TextLayoutLine& line, Range bytes, Range glyphs,
                        float x) noexcept {
  const std::string_view text = command.textView();
  const std::span<const PositionedGlyph> all = command.glyphSpan();
  const GlyphPlacement place = GlyphPlacement::of(command, line, glyphs, bytes);
  if (everyGlyphHasText(all, glyphs)) {
    for (uint64_t k = glyphs.start; k < glyphs.end; ++k) {
      const Range g = glyphBytes(command, k);
      if (!overlaps(g, bytes)) continue;
      const float gx = place.leftEdge(all[k]);
      const float a = place.advance(all[k]);
      // Earlier glyphs have already been ruled out, so this takes points before the first glyph
      // and in gaps between glyphs. A glyph whose bytes begin before the line yields the line's
      // start.
      if (x <= gx) return std::clamp(std::max(g.start, bytes.start), bytes.start, bytes.end);
      if (x < gx + a) {
        float f = (x - gx) / a;
        // A NaN must not reach the integer conversion below, where its result would be undefined.
        f = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
        const uint64_t n = codePointsIn(text, g.start, g.end);
        // Rounds to the nearest code point edge: 7 into a glyph 12 wide with three code points
        // gives 1.75, rounded to 2, so the offset is the third one's start.
        const auto take = std::min<uint64_t>(static_cast<uint64_t>(std::floor(f * static_cast<float>(n) + 0.5f)), n);
        uint64_t offset = g.start;
        for (uint64_t i = 0; i < take; ++i) offset = codePointEnd(text, offset);
        return std::clamp(offset, bytes.start, bytes.end);
      }
    }
    return bytes.end;
  }
  for (uint64_t k = glyphs.start; k < glyphs.end; ++k) {
    if (x < place.advance(all[k]) * 0.5f + place.leftEdge(all[k])) {
      return std::clamp(glyphBytes(command, k).start, bytes.start, bytes.end);
    }
  }
  return bytes.end;
}

}  // namespace

// Caret and selection rectangles both take their x from here, so a selection's edges meet the
// carets at its ends.
float textLineCaretX(const DrawText& command, const TextLayoutLine& line, uint64_t offset) noexcept {
  const float x = caretXInLine(command, line, offset);
  // The hidden bytes of an ellided line all sit at its right end.
  return isEllipsized(line) ? fmin(x, line.rect.x + line.rect.width) : x;
}

OptionalRect layoutTextCaretRectWithAffinity(const DrawText& command, const TextLayoutOptions& options, uint64_t offset,
                                             bool affinity) noexcept {
  return layoutTextCaretRectFromLine(command, options, offset, affinity, 0, 0);
}

// `lineStart` should be the byte where a laid-out line begins and `linesBefore` the number of
// lines above it, as they seed the iterator in place of a walk from the top. An offset before
// `lineStart` gets the start of the first line laid out.
OptionalRect layoutTextCaretRectFromLine(const DrawText& command, const TextLayoutOptions& options, uint64_t offset,
                                         bool affinity, uint64_t lineStart, uint64_t linesBefore) noexcept {
  const std::string_view text = command.textView();
  const uint64_t o = snapOffset(text, offset);
  TextLineIterator it = TextLineIterator::start(command, options);
  it.position = lineStart;
  it.linesEmitted = linesBefore;
  std::optional<TextLayoutLine> current = it.next();
  if (!current) return {};
  for (;;) {
    const Range bytes = lineBytes(*current, text.size());
    // The second test catches offsets in bytes skipped between lines: with lines [0, 5) and [7,
    // 9), offset 6 goes to the start of the second.
    if (o < bytes.end || o < bytes.start) break;
    // Fetched before the end test because the affinity needs the next line's start. With lines [0,
    // 5) and [5, 9), offset 5 is the first line's right end without affinity and the second line's
    // start with it.
    std::optional<TextLayoutLine> next = it.next();
    if (o == bytes.end) {
      // A soft wrap without skipped bytes: the affinity picks the line.
      if (affinity && next && lineBytes(*next, text.size()).start == o) current = next;
      break;
    }
    if (!next) break;
    current = next;
  }
  const float x = textLineCaretX(command, *current, o);
  return {{x, current->rect.y, 1.0f, fmax(current->rect.height, 1.0f)}, true};
}

uint64_t layoutTextSelectionRects(const DrawText& command, const TextLayoutOptions& options, uint64_t a, uint64_t b,
                                  std::span<TextSelectionRect> rects) noexcept {
  const std::string_view text = command.textView();
  const uint64_t sa = snapOffset(text, a);
  const uint64_t sb = snapOffset(text, b);
  const uint64_t lo = std::min(sa, sb);
  const uint64_t hi = std::max(sa, sb);
  // The check for empty `rects` also guarantees a last entry to widen once the span is full.
  if (lo == hi || rects.empty()) return 0;
  uint64_t written = 0;
  TextLineIterator it = TextLineIterator::start(command, options);
  while (const std::optional<TextLayoutLine> line = it.next()) {
    const Range bytes = lineBytes(*line, text.size());
    const uint64_t u = std::max(bytes.start, lo);
    const uint64_t v = std::min(bytes.end, hi);
    // Lines the selection does not touch, and lines without bytes, get no rectangle.
    if (u >= v) continue;
    const float x1 = textLineCaretX(command, *line, u);
    const float x2 = textLineCaretX(command, *line, v);
    // The two carets may come in either order, so the width is their distance and the box starts
    // at the smaller x.
    float width = std::fabs(x2 - x1);
    width = std::isnan(width) ? 1.0f : fmax(width, 1.0f);
    const float height = std::isnan(line->rect.height) ? 1.0f : fmax(line->rect.height, 1.0f);
    const Rect box{fmin(x1, x2), line->rect.y, width, height};
    if (written < rects.size()) {
      rects[written++] = {u, v, box};
      continue;
    }
    // Full: the last entry takes in the rest of the selection.
    TextSelectionRect& last = rects[written - 1];
    // Only the end moves: with room for 2 entries and 4 selected lines, the second entry runs from
    // the second line's start to the selection's end, and its box encloses lines two to four.
    last.end = v;
    if (last.rect.width > 0 && last.rect.height > 0) {
      const float x0 = fmin(last.rect.x, box.x);
      const float y0 = fmin(last.rect.y, box.y);
      const float x1u = fmax(last.rect.x + last.rect.width, box.x + box.width);
      const float y1u = fmax(last.rect.y + last.rect.height, box.y + box.height);
      last.rect = {x0, y0, x1u - x0, y1u - y0};
    } else {
      last.rect = box;
    }
  }
  return written;
}

TextCaretPosition layoutTextCaretPositionForPoint(const DrawText& command, const TextLayoutOptions& options, float x,
                                                  float y) noexcept {
  const std::string_view text = command.textView();
  TextLineIterator it = TextLineIterator::start(command, options);
  std::optional<TextLayoutLine> hit;
  std::optional<uint64_t> previousEnd;
  uint64_t index = 0;
  while (std::optional<TextLayoutLine> line = it.next()) {
    if (hit) {
      previousEnd = lineBytes(*hit, text.size()).end;
      ++index;
    }
    hit = line;
    // Takes the first line whose bottom lies below y, so a point above the text hits the first
    // line, and one below it keeps the last.
    if (line->rect.y + line->rect.height > y) break;
  }
  if (!hit) return {};
  const TextLayoutLine& line = *hit;
  const Range bytes = lineBytes(line, text.size());
  uint64_t offset = bytes.end;
  const float right = line.rect.x + line.rect.width;
  // The order matters for an ellipsized line: beyond its right edge the caret goes behind the
  // hidden bytes, while over the ellipsis it stays at the end of the shown ones.
  if (x <= line.rect.x) {
    offset = bytes.start;
  } else if (isEllipsized(line) && x >= right) {
    offset = bytes.end;
  } else if (isEllipsized(line) && x >= right - line.ellipsisWidth) {
    // Over the ellipsis: the end of what is shown.
    const uint64_t shown = bytes.start + line.visibleTextLen.value_or(line.textLen);
    offset = snapOffset(text, std::min(shown, bytes.end));
  } else if (const Range glyphs = lineGlyphs(command, line); glyphs.length() == 0) {
    offset = hitInTextLine(command, line, bytes, x);
  } else {
    offset = hitInGlyphLine(command, line, bytes, glyphs, x);
  }
  // Set only when the previous line ends on the very byte this one starts with; without it the
  // caret would be drawn at the end of the line above.
  const bool affinity = index > 0 && offset == bytes.start && previousEnd == offset;
  return {offset, affinity, true};
}

}  // namespace vorlin::text_layout
