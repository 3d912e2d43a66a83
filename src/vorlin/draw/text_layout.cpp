/*
 * Breaks one draw command into lines with placed rectangles, and derives from them a layout plan,
 * its key and padded bounds. The command's positioned glyphs are laid out if it has some,
 * otherwise its text. TextLineIterator does the stepping: next() chooses the path, each path finds
 * a line's end and its ellipsis, and both finish in emit(), which places the box and counts the
 * line. Its position only moves forward, so another pass needs a new start(). layoutTextRunPlan
 * drains the iterator into the caller's array, and textBounds does the same over a fixed one.
 */
#include "vorlin/text/layout.hpp"

#include <bit>
#include <cmath>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/fnv1a.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin::text_layout {

using text_metrics::TextMeasurer;

namespace {

// A float's f32 bit pattern into the key.
void hashFloat(Fnv1a64& f, float v) noexcept { f.u32(std::bit_cast<uint32_t>(v)); }

// --- UTF-8 stepping: a code point's byte count comes from its lead byte
// (any byte that leads nothing counts as one) and is cut at the end.

uint8_t byteAt(std::string_view text, uint64_t i) noexcept { return static_cast<uint8_t>(text[i]); }

using utf8::codePointEnd;
using utf8::codePointStartAt;

uint64_t codePointCount(std::string_view text) noexcept {
  uint64_t count = 0;
  for (uint64_t i = 0; i < text.size(); i = codePointEnd(text, i)) ++count;
  return count;
}

// The byte offset of code point `index` (the text's length past the last).
uint64_t codePointOffset(std::string_view text, uint64_t index) noexcept {
  uint64_t i = 0;
  for (uint64_t k = 0; k < index && i < text.size(); ++k) i = codePointEnd(text, i);
  return i;
}

bool isSpaceOrTab(uint8_t b) noexcept { return b == ' ' || b == '\t'; }

float widthOf(const TextMeasurer* measurer, uint64_t fontId, std::string_view text, float size) noexcept {
  return text_metrics::measureTextWidthForFont(measurer, fontId, text, size);
}

float estimateOf(uint64_t fontId, std::string_view codePoint, float size) noexcept {
  return text_metrics::estimateTextAdvanceForBytes(fontId, codePoint, size);
}

// NaN or negative taken as 0.
float nonNegativeOrZero(float v) noexcept { return std::isnan(v) || v < 0 ? 0.0f : v; }

bool isPositiveFinite(float v) noexcept { return std::isfinite(v) && v > 0; }

// Zero, negative, NaN and infinite widths all switch wrapping off, so lineEndFrom can compare
// against maxWidth without checking it again. ellipsisApplies demands TextWrap::none, so a line is
// never both wrapped and shortened.
bool wrapApplies(const TextLayoutOptions& o) noexcept {
  return (o.wrap == TextWrap::word || o.wrap == TextWrap::character) && isPositiveFinite(o.maxWidth);
}

bool ellipsisApplies(const TextLayoutOptions& o) noexcept {
  return o.wrap == TextWrap::none && o.overflow == TextOverflow::ellipsis && isPositiveFinite(o.maxWidth);
}

// The estimate of "…": a mono em fraction, else the sans one with the
// weight factor of the bolder faces.
float ellipsisEstimate(uint64_t fontId, float size) noexcept {
  if (fontId == 2) return 0.6f * size;
  float factor = 1.0f;
  if (fontId == 3) factor = 1.02f;
  if (fontId == 4 || fontId == 6) factor = 1.04f;
  return 0.577f * size * factor;
}

// "…" by the measurer itself when its answer is usable, else the estimate.
float ellipsisWidthFor(const TextMeasurer* measurer, uint64_t fontId, float size) noexcept {
  if (measurer != nullptr && measurer->measure != nullptr) {
    // A NaN, infinite or negative answer falls through to the estimate, since it would spoil the
    // room computed as maxWidth minus this width.
    const float w = measurer->measure(measurer->userData, fontId, kEllipsis, size);
    if (std::isfinite(w) && w >= 0) return w;
  }
  return ellipsisEstimate(fontId, size);
}

// How a layout step gets widths: per-byte advances, estimates (no
// measurer), or the measurer's width of each prefix.
struct Widths {
  const TextMeasurer* measurer = nullptr;
  // Indexed by byte offset into `text` and read at a code point's first byte. The array belongs to
  // this thread's measure cache, where a later miss can overwrite it, so a Widths should not
  // outlive the layout step that made it.
  const float* advances = nullptr;
  uint64_t fontId = 0;
  float size = 0;
  std::string_view text{};

  static Widths of(const TextMeasurer* measurer, uint64_t fontId, std::string_view text, float size) noexcept {
    Widths w{measurer, nullptr, fontId, size, text};
    if (measurer != nullptr) w.advances = text_measure_cache::textRunAdvances(measurer, fontId, text, size);
    return w;
  }
  // Additive means a prefix is as wide as the sum of its code points, so a scan can keep a running
  // total. A measurer that gave no advances has each prefix measured whole, because that width
  // need not equal the sum of its parts.
  [[nodiscard]] bool additive() const noexcept { return advances != nullptr || measurer == nullptr; }
  // The advance of the code point [u, e), for the additive ways.
  [[nodiscard]] float advance(uint64_t u, uint64_t e) const noexcept {
    return advances != nullptr ? advances[u] : estimateOf(fontId, text.substr(u, e - u), size);
  }
  // The width of [from, to), for the measuring way.
  [[nodiscard]] float measured(uint64_t from, uint64_t to) const noexcept {
    return widthOf(measurer, fontId, text.substr(from, to - from), size);
  }
  // The width of [from, to) either way.
  [[nodiscard]] float width(uint64_t from, uint64_t to) const noexcept {
    if (!additive()) return measured(from, to);
    float w = 0;
    for (uint64_t u = from; u < to;) {
      const uint64_t e = std::min(codePointEnd(text, u), to);
      w += advance(u, e);
      u = e;
    }
    return w;
  }
};

// Returns the byte offset where the line starting at `i` ends, leaving out the line feed or the
// spaces it broke at; stepping over those is the caller's job. With word wrap, advances of 10 and
// a limit of 35, "ab cd" overflows at 'c' (40), the last break lies after the space at 3, and
// trimming gives 2.
uint64_t lineEndFrom(std::string_view text, uint64_t i, uint64_t fontId, const TextLayoutOptions& options,
                     float size) noexcept {
  const uint64_t n = text.size();
  if (!wrapApplies(options)) {
    // Without wrapping only a line feed ends a line, so nothing is measured here.
    const size_t feed = text.find('\n', i);
    return feed == std::string_view::npos ? n : feed;
  }
  const Widths widths = Widths::of(options.measurer, fontId, text, size);
  float running = 0;
  uint64_t breakAfter = 0;
  bool sawBreak = false;
  uint64_t u = i;
  uint64_t e = i;
  for (;; u = e) {
    if (u >= n) return n;
    if (byteAt(text, u) == '\n') return u;
    e = codePointEnd(text, u);
    // The measuring way takes the whole line so far again for each code point, which makes long
    // lines much dearer than with advances.
    running = widths.additive() ? running + widths.advance(u, e) : widths.measured(i, e);
    // The break is noted before the width test so that a space which itself overflows still
    // counts. With advances of 10 and a limit of 30, "abc d" overflows at the space (40) and the
    // line ends at 3, keeping the word whole.
    if (isSpaceOrTab(byteAt(text, u))) {
      breakAfter = e;
      sawBreak = true;
    }
    if (running > options.maxWidth) break;
  }
  // Not even the first code point fits: it forms the line alone.
  if (u == i) return e;
  if (options.wrap == TextWrap::word && sawBreak && breakAfter > i) {
    // The spaces before the break are left out of the line, so they add nothing to its width or
    // alignment.
    uint64_t r = breakAfter;
    while (r > i && isSpaceOrTab(byteAt(text, r - 1))) --r;
    // Only whitespace since the start: the line keeps it.
    return r == i ? breakAfter : r;
  }
  // Character wrap, or a word with no break before it: the line is cut ahead of the code point
  // that overflowed, which then opens the next line.
  return u;
}

// Swapping comes before clamping, so a reversed range keeps its extent: {9, 4} within 6 becomes
// {4, 6}. Callers can then subtract start from end without wrapping below zero.
Range orderedWithin(Range r, uint64_t n) noexcept {
  if (r.start > r.end) std::swap(r.start, r.end);
  r.start = std::min(r.start, n);
  r.end = std::min(r.end, n);
  return r;
}

// A glyph's advance as layout counts it.
float glyphAdvance(const PositionedGlyph& g, float size) noexcept { return fmax(g.advance, 0.25f * size); }

// Carries nothing of the layout but the error code, so callers must look at `error` before using
// the lines or bounds.
TextLayoutPlan errorPlan() noexcept {
  TextLayoutPlan plan{};
  plan.error = static_cast<int16_t>(ErrorName::TextLayoutLineListFull);
  return plan;
}

}  // namespace

// Zero, negative and NaN heights fail the comparison and take the default, so a size of 16 gives
// 20.
float effectiveLineHeight(float optionsLineHeight, float size) noexcept {
  return optionsLineHeight > 0 ? optionsLineHeight : 1.25f * size;
}

// `start` is first aligned by codePointStartAt, since a caller may pass any byte offset. The
// result may sit on a line feed; calling again from there returns the same offset, so the caller
// has to step past it to make progress.
uint64_t nextTextLineEnd(std::string_view text, uint64_t start, uint64_t fontId, const TextLayoutOptions& options,
                         float size) noexcept {
  return lineEndFrom(text, codePointStartAt(text, start), fontId, options, size);
}

TextLineIterator TextLineIterator::start(const DrawText& command, const TextLayoutOptions& options) noexcept {
  TextLineIterator it;
  it.command = command;
  it.options = options;
  it.lineHeight = effectiveLineHeight(options.lineHeight, command.size);
  return it;
}

namespace {

// What of an over-wide line stays visible before its ellipsis.
struct VisiblePrefix {
  float width;
  uint64_t textLen;
  // Counted in the units of the line's source range: bytes for text lines, glyphs for glyph lines.
  uint64_t sourceLen;
};

// The ellipsis step: the full width when the line fits (within the
// tolerance), nothing when not even the ellipsis fits, else the longest
// visible prefix within the room the ellipsis leaves, as `prefix(room)` finds it.
template <class Prefix>
EllipsisFacts ellipsisFactsFor(float full, float ellipsis, float maxWidth, Prefix prefix) noexcept {
  // With maxWidth 50, an ellipsis of 10 and five glyphs of 12, the full width is 60 and the room
  // 40, so three glyphs (36) stay and the line draws 46 wide. The visible lengths stay unset when
  // the line fits, which means all of it shows.
  EllipsisFacts facts;
  if (full <= maxWidth + kEllipsisTolerance) {
    facts.width = full;
  } else if (ellipsis > maxWidth) {
    facts.width = 0.0f;
    facts.visibleTextLen = 0;
    facts.visibleSourceLen = 0;
  } else {
    const VisiblePrefix shown = prefix(maxWidth - ellipsis);
    facts.width = fmax(shown.width, 0.0f);
    facts.visibleTextLen = shown.textLen;
    facts.visibleSourceLen = shown.sourceLen;
    facts.ellipsisWidth = ellipsis;
  }
  return facts;
}

}  // namespace

std::optional<TextLayoutLine> TextLineIterator::next() noexcept {
  // `done` is set along with the last text line, but for glyphs only by the call that finds none
  // left.
  if (done) return std::nullopt;
  return command.glyphSpan().empty() ? nextTextLine() : nextGlyphLine();
}

std::optional<TextLayoutLine> TextLineIterator::nextTextLine() noexcept {
  const std::string_view text = command.textView();
  const uint64_t n = text.size();
  // Empty text still yields one empty line, so a plan for it has a line and bounds.
  if (n == 0) {
    done = true;
    return emit({}, {}, {});
  }
  const uint64_t lineStart = std::min(position, n);
  const uint64_t end = lineEndFrom(text, lineStart, command.fontId, options, command.size);
  if (end < n) {
    if (byteAt(text, end) == '\n') {
      // Only the feed is skipped, so spaces that open the next line are kept. A feed at the very
      // end leaves position at n without setting `done`, so "a\n" gives a second, empty line.
      position = end + 1;
    } else if (options.wrap == TextWrap::word) {
      // A soft break swallows the spaces that lineEndFrom trimmed; without this the next line
      // would begin with them.
      uint64_t p = end;
      while (p < n && isSpaceOrTab(byteAt(text, p))) ++p;
      position = p;
    } else {
      position = end;
    }
  } else {
    done = true;
  }

  EllipsisFacts facts;
  if (ellipsisApplies(options) && end > lineStart) {
    const float maxWidth = options.maxWidth;
    const Widths widths = Widths::of(options.measurer, command.fontId, text, command.size);
    const float full = widths.width(lineStart, end);
    const float ellipsis = ellipsisWidthFor(options.measurer, command.fontId, command.size);
    facts = ellipsisFactsFor(full, ellipsis, maxWidth, [&](float room) {
      // The longest prefix of whole code points within the room the
      // ellipsis leaves (widths only grow as code points are added).
      uint64_t visibleEnd = lineStart;
      float visible = 0;
      float running = 0;
      for (uint64_t u = lineStart; u < end;) {
        // A line that ends at a line feed inside a malformed sequence cuts
        // that sequence.
        const uint64_t e = std::min(codePointEnd(text, u), end);
        // Additive widths extend the running total, while measured ones restart from lineStart, so
        // both hold the width of the same prefix when compared with the room.
        running = widths.additive() ? running + widths.advance(u, e) : widths.measured(lineStart, e);
        if (running > room) break;
        visibleEnd = e;
        visible = running;
        u = e;
      }
      while (visibleEnd > lineStart && isSpaceOrTab(byteAt(text, visibleEnd - 1))) {
        // Spaces just before the ellipsis are dropped. In well-formed UTF-8 a space or tab is a
        // single byte, so its advance sits at that byte's own index.
        if (widths.additive()) visible -= widths.advance(visibleEnd - 1, visibleEnd);
        --visibleEnd;
      }
      // A measured width cannot be reduced by subtraction, so the trimmed prefix is measured
      // afresh.
      if (!widths.additive()) visible = visibleEnd > lineStart ? widths.measured(lineStart, visibleEnd) : 0.0f;
      return VisiblePrefix{visible, visibleEnd - lineStart, visibleEnd - lineStart};
    });
  }
  return emit({lineStart, end}, {lineStart, end}, facts);
}

std::optional<TextLayoutLine> TextLineIterator::nextGlyphLine() noexcept {
  const std::span<const PositionedGlyph> glyphs = command.glyphSpan();
  const uint64_t count = glyphs.size();
  const std::string_view text = command.textView();
  const float size = command.size;
  const bool word = options.wrap == TextWrap::word;
  // Break glyphs are passed over at the start of a line, including the one the previous line ended
  // before. The wrap loop below can therefore take `first` as a non-break.
  if (word) {
    while (position < count && isGlyphTextBreak(command, position)) ++position;
  }
  // A run with nothing but break glyphs under word wrap still gives one empty line. Its source
  // range starts at `count`, which sends textLineBounds to its text path instead of indexing past
  // the glyphs.
  if (position >= count) {
    done = true;
    if (linesEmitted > 0) return std::nullopt;
    return emit({}, {count, count}, {});
  }

  const uint64_t first = position;
  uint64_t end = count;
  if (wrapApplies(options)) {
    float sum = 0;
    std::optional<uint64_t> lastBreak;
    for (uint64_t k = first; k < count; ++k) {
      // As with text, the break is recorded ahead of the width test. With advances of 10, a limit
      // of 35 and a space at glyph 2, glyph 3 brings the sum to 40 and the line ends at 2.
      if (word && k > first && isGlyphTextBreak(command, k)) lastBreak = k;
      sum += glyphAdvance(glyphs[k], size);
      if (sum > options.maxWidth) {
        // A first glyph that is too wide forms a line alone; ending at `first` would leave
        // position where it was and never finish.
        if (k == first) {
          end = first + 1;
        } else if (lastBreak) {
          end = *lastBreak;
        } else {
          end = k;
        }
        break;
      }
    }
  }
  // The range is derived from the glyphs' own text data, which may reach past the text, so it is
  // ordered and clamped before its length is taken.
  const Range textRange =
      orderedWithin(textRangeForGlyphRangeWithGlyphs(text, glyphs, first, end - first), text.size());
  position = end;

  EllipsisFacts facts;
  if (ellipsisApplies(options) && end > first) {
    const float maxWidth = options.maxWidth;
    float full = 0;
    for (uint64_t k = first; k < end; ++k) full += glyphAdvance(glyphs[k], size);
    const float ellipsis = ellipsisWidthFor(options.measurer, command.fontId, size);
    facts = ellipsisFactsFor(full, ellipsis, maxWidth, [&](float room) {
      uint64_t visibleEnd = first;
      float visible = 0;
      for (uint64_t k = first; k < end; ++k) {
        const float next = visible + glyphAdvance(glyphs[k], size);
        if (next > room) break;
        visible = next;
        visibleEnd = k + 1;
      }
      while (visibleEnd > first && isGlyphTextBreak(command, visibleEnd - 1)) {
        visible -= glyphAdvance(glyphs[visibleEnd - 1], size);
        --visibleEnd;
      }
      uint64_t visibleText = 0;
      if (visibleEnd > first) {
        const Range shown =
            orderedWithin(textRangeForGlyphRangeWithGlyphs(text, glyphs, first, visibleEnd - first), text.size());
        // Counted from the start of the whole line's text, not of the visible glyphs' text,
        // because emit() applies this length to the line's start.
        visibleText = shown.end > textRange.start ? shown.end - textRange.start : 0;
      }
      return VisiblePrefix{visible, visibleText, visibleEnd - first};
    });
  }
  return emit(textRange, {first, end}, facts);
}

TextLayoutLine TextLineIterator::emit(Range text, Range source, const EllipsisFacts& facts) noexcept {
  const float size = command.size;
  // Computed from the line index instead of adding up heights, so rounding does not build up over
  // many lines. The count must therefore rise only after this.
  const float baseline = command.origin.y + static_cast<float>(linesEmitted) * lineHeight;
  Rect box{};
  // The ellipsis step has already measured what stays visible, so that width is used as it is;
  // other lines are measured by textLineBounds.
  if (facts.width) {
    box = {command.origin.x, baseline - size, *facts.width, lineHeight};
  } else {
    const Range visibleText{text.start, text.start + facts.visibleTextLen.value_or(text.length())};
    const Range visibleSource{source.start, source.start + facts.visibleSourceLen.value_or(source.length())};
    box = textLineBounds(command, visibleText, visibleSource, baseline, lineHeight);
  }
  const float drawn = box.width + facts.ellipsisWidth;
  // An infinite max_width aligns nothing: the slack would throw the box to
  // infinity.
  const float maxWidth = nonNegativeOrZero(options.maxWidth);
  // Slack exists only for a line narrower than maxWidth, so a wider one stays at the origin under
  // each alignment. With maxWidth 100 and a drawn width of 60, end moves the box by 40 and center
  // by 20.
  if (maxWidth > drawn && std::isfinite(maxWidth)) {
    const float slack = maxWidth - drawn;
    if (options.align == TextAlign::end) box.x += slack;
    if (options.align == TextAlign::center) box.x += slack * 0.5f;
  }
  box.width = drawn;

  TextLayoutLine line;
  line.textStart = text.start;
  line.textLen = text.length();
  line.sourceStart = source.start;
  line.sourceLen = source.length();
  line.visibleTextLen = facts.visibleTextLen;
  line.visibleSourceLen = facts.visibleSourceLen;
  line.rect = box;
  line.baseline = baseline;
  line.ellipsisWidth = facts.ellipsisWidth;
  ++linesEmitted;
  return line;
}

// Bounds of one unaligned line: from glyph positions if the glyph range starts inside the run,
// else from the width of the text range.
Rect textLineBounds(const DrawText& command, Range text, Range glyphs, float baseline, float lineHeight) noexcept {
  const float size = command.size;
  const float y = baseline;
  const float h = lineHeight;
  const std::span<const PositionedGlyph> all = command.glyphSpan();
  if (!all.empty() && glyphs.start < all.size()) {
    const uint64_t last = std::min<uint64_t>(glyphs.end, all.size());
    // Positions are taken relative to the line's first glyph, so a wrapped line starts at the
    // origin however far along the run it lies. Glyphs at 100 and 110 with advances of 10 give
    // left 0 and right 20.
    const float x0 = all[glyphs.start].x;
    float left = 0;
    // The box starts as the plain line box and only grows, so glyphs shifted off the baseline can
    // enlarge it but never shrink it.
    float top = y - size;
    float right = glyphAdvance(all[glyphs.start], size);
    float bottom = y - size + h;
    for (uint64_t k = glyphs.start; k < last; ++k) {
      const PositionedGlyph& g = all[k];
      const float a = glyphAdvance(g, size);
      left = fmin(left, g.x - x0);
      top = fmin(top, g.baseline + y - size);
      right = fmax(right, g.x - x0 + a);
      bottom = fmax(bottom, g.baseline + y + 0.25f * size);
    }
    return {command.origin.x + left, top, fmax(right - left, 0.0f), fmax(bottom - top, 0.0f)};
  }

  const std::string_view whole = command.textView();
  const Range r = orderedWithin(text, whole.size());
  // This measurer is the one in the command's own layout, not one from options passed to
  // layoutTextRunPlan.
  const TextMeasurer* measurer = command.hasLayout ? command.layout.measurer : nullptr;
  float width = 0;
  if (const float* cached = text_measure_cache::cachedTextRunAdvances(measurer, command.fontId, whole, size);
      cached != nullptr) {
    // Adds the entry of each byte, where Widths::width reads only first bytes; the two sums agree
    // when the remaining bytes of a code point hold 0.
    for (uint64_t k = r.start; k < r.end; ++k) width += cached[k];
  } else {
    width = widthOf(measurer, command.fontId, whole.substr(r.start, r.length()), size);
  }
  return {command.origin.x, y - size, width, h};
}

// The plan points into `lines`, so the caller's array must outlive it. Running out of room gives
// an error plan, though the lines written so far stay in the array; a run that exactly fills it
// succeeds.
TextLayoutPlan layoutTextRunPlan(const DrawText& command, const TextLayoutOptions& options,
                                 std::span<TextLayoutLine> lines) noexcept {
  TextLineIterator it = TextLineIterator::start(command, options);
  uint64_t count = 0;
  Rect bounds{};
  while (const std::optional<TextLayoutLine> line = it.next()) {
    if (count >= lines.size()) return errorPlan();
    lines[count] = *line;
    if (count == 0) {
      // The first rectangle is taken as it is, since a union with the initial zero rectangle would
      // stretch the bounds to (0, 0).
      bounds = line->rect;
    } else {
      bounds = commands::unionOptionalBounds({bounds, true}, {line->rect, true}).rect;
    }
    ++count;
  }

  TextLayoutPlan plan;
  plan.fontId = command.fontId;
  plan.textLen = command.textView().size();
  plan.glyphCount = command.glyphSpan().size();
  plan.layoutKey = textLayoutKey(command, options);
  plan.size = command.size;
  plan.origin = command.origin;
  plan.maxWidth = nonNegativeOrZero(options.maxWidth);
  // This is the requested height, 0 when the default applies; the line rectangles were built with
  // the effective one.
  plan.lineHeight = nonNegativeOrZero(options.lineHeight);
  plan.wrap = options.wrap;
  plan.align = options.align;
  plan.overflow = options.overflow;
  plan.lines = lines.data();
  plan.lineCount = count;
  plan.bounds = bounds;
  plan.hasBounds = count > 0;
  plan.error = 0;
  return plan;
}

// Hashes in two stages: the command with its glyphs and own layout, then that value with the
// options used. Field order is part of the key, so reordering or adding a field changes the keys.
// Neither stage takes in the measurer.
uint64_t textLayoutKey(const DrawText& command, const TextLayoutOptions& options) noexcept {
  const auto positiveBits = [](float v) noexcept { return v > 0 ? std::bit_cast<uint32_t>(v) : 0u; };
  const auto hashOverflowClip = [](Fnv1a64& f, TextOverflow overflow) noexcept {
    // Only clip leaves a mark, so any other overflow hashes as though the field did not exist.
    if (overflow != TextOverflow::clip) return;
    f.bytes("text_overflow");
    f.u64(1);
  };

  Fnv1a64 stage1(kGlyphRunKeySeed);
  stage1.u64(command.fontId);
  hashFloat(stage1, command.size);
  hashFloat(stage1, command.origin.x);
  hashFloat(stage1, command.origin.y);
  stage1.bytes(command.textView());
  const std::span<const PositionedGlyph> glyphs = command.glyphSpan();
  stage1.u64(glyphs.size());
  for (const PositionedGlyph& g : glyphs) {
    stage1.u32(g.glyphId);
    // A glyph font of 0 stands for the command's font, so a run that names that font explicitly
    // gets the same key.
    stage1.u64(g.fontId != 0 ? g.fontId : command.fontId);
    hashFloat(stage1, g.x);
    hashFloat(stage1, g.baseline);
    hashFloat(stage1, g.advance);
    stage1.u64(g.textStart);
    stage1.u64(g.textLen);
  }
  if (!command.hasLayout) {
    // The marker byte tells a command without a layout from one whose layout fields are all zero.
    stage1.byte(0);
  } else {
    stage1.byte(1);
    stage1.u32(positiveBits(command.layout.maxWidth));
    stage1.u32(positiveBits(command.layout.lineHeight));
    stage1.u64(static_cast<uint64_t>(command.layout.wrap));
    stage1.u64(static_cast<uint64_t>(command.layout.align));
    hashOverflowClip(stage1, command.layout.overflow);
  }

  Fnv1a64 stage2(kTextLayoutKeySeed);
  stage2.u64(stage1.value());
  hashFloat(stage2, nonNegativeOrZero(options.maxWidth));
  hashFloat(stage2, nonNegativeOrZero(options.lineHeight));
  stage2.u64(static_cast<uint64_t>(options.wrap));
  stage2.u64(static_cast<uint64_t>(options.align));
  hashOverflowClip(stage2, options.overflow);
  return stage2.value();
}

OptionalRect textBounds(const DrawText& command) noexcept {
  const std::string_view text = command.textView();
  const std::span<const PositionedGlyph> glyphs = command.glyphSpan();
  if (text.empty() && glyphs.empty()) return {};
  const float size = command.size;
  Rect box{};
  bool laidOut = false;
  if (command.hasLayout) {
    // A fixed array avoids allocation; a layout with more lines than it holds returns an error and
    // takes the fallback below.
    TextLayoutLine lines[kBoundsLineCapacity];
    const TextLayoutPlan plan = layoutTextRunPlan(command, command.layout, lines);
    if (plan.error == 0 && plan.hasBounds) {
      box = plan.bounds;
      laidOut = true;
    }
  }
  if (!laidOut) {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!glyphs.empty()) {
      bool any = false;
      for (const PositionedGlyph& g : glyphs) {
        // The fallback uses glyph positions as given, without wrapping, aligning or shifting them
        // to the first glyph.
        const float px = command.origin.x + g.x;
        const float py = command.origin.y + g.baseline;
        const float a = glyphAdvance(g, size);
        if (!any) {
          x0 = px;
          y0 = py - size;
          x1 = px + a;
          y1 = py + 0.25f * size;
          any = true;
          continue;
        }
        x0 = fmin(x0, px);
        y0 = fmin(y0, py - size);
        x1 = fmax(x1, px + a);
        y1 = fmax(y1, py + 0.25f * size);
      }
    } else {
      const TextMeasurer* measurer = command.hasLayout ? command.layout.measurer : nullptr;
      const float width = widthOf(measurer, command.fontId, text, size);
      x0 = command.origin.x;
      y0 = command.origin.y - size;
      x1 = command.origin.x + width;
      y1 = command.origin.y + 0.25f * size;
    }
    box = {x0, y0, fmax(x1 - x0, 0.25f * size), fmax(y1 - y0, 1.25f * size)};
  }
  const float s = fmax(size, 0.0f);
  // The padding is 0.1 of the size on the left, 0.35 on the right and 0.1 below. At size 20, a box
  // at x 10 and 100 wide becomes x 8 and 109 wide, ending at 117. A negative size pads nothing.
  return {{box.x - 0.1f * s, box.y, box.width + 0.45f * s, box.height + 0.1f * s}, true};
}

Range textRangeForGlyphRangeWithGlyphs(std::string_view text, std::span<const PositionedGlyph> glyphs, uint64_t first,
                                       uint64_t count) noexcept {
  const uint64_t total = glyphs.size();
  if (first < total && count > 0) {
    const uint64_t last = first + std::min(count, total - first);
    // One glyph without a text length sends the whole range to the proportional mapping, so the
    // two methods are never mixed in one result.
    bool allOwn = true;
    for (uint64_t k = first; k < last && allOwn; ++k) allOwn = glyphs[k].textLen > 0;
    if (allOwn) {
      const uint64_t n = text.size();
      // Starting from {n, 0} lets min and max find the extent in whatever order the glyphs refer
      // to the text, as in right-to-left runs.
      Range r{n, 0};
      for (uint64_t k = first; k < last; ++k) {
        const PositionedGlyph& g = glyphs[k];
        const uint64_t s = std::min(g.textStart, n);
        // Comparing with n - s avoids s + textLen, which could overflow for a huge length.
        const uint64_t e = g.textLen > n - s ? n : s + g.textLen;
        r.start = std::min(r.start, codePointStartAt(text, s));
        r.end = std::max(r.end, codePointStartAt(text, e));
      }
      return r;
    }
  }
  return textRangeForGlyphRange(text, first, count, total);
}

// Spreads code points evenly over the glyphs, rounding the start down and the end up so that no
// text falls between neighbours. With 5 code points and 3 glyphs, glyph 1 covers points 1 to 4 and
// shares point 1 with glyph 0.
Range textRangeForGlyphRange(std::string_view text, uint64_t first, uint64_t count, uint64_t total) noexcept {
  if (total == 0 || text.empty()) return {};
  const uint64_t points = codePointCount(text);
  // Tested by subtraction because first + count may overflow.
  const uint64_t last = count > total || first > total - count ? total : first + count;
  using Wide = unsigned __int128;
  // The product is 128 bits wide, as two 64-bit counts can exceed 64 bits. A `first` at or past
  // `total` is capped to an empty range at the text's end.
  const uint64_t startPoint = static_cast<uint64_t>(std::min<Wide>(points, Wide(first) * points / total));
  const uint64_t endPoint = static_cast<uint64_t>(std::min<Wide>(points, (Wide(last) * points + total - 1) / total));
  return {codePointOffset(text, startPoint), codePointOffset(text, endPoint)};
}

// Judged by the first byte of the glyph's text alone; a glyph with an empty range is no break.
// Without own text lengths each call walks the text to count code points.
bool isGlyphTextBreak(const DrawText& command, uint64_t index) noexcept {
  const std::span<const PositionedGlyph> glyphs = command.glyphSpan();
  if (index >= glyphs.size()) return false;
  const std::string_view text = command.textView();
  const Range r = textRangeForGlyphRangeWithGlyphs(text, glyphs, index, 1);
  return r.end > r.start && r.start < text.size() && isSpaceOrTab(byteAt(text, r.start));
}

}  // namespace vorlin::text_layout
