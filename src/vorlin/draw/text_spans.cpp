#include "vorlin/text/spans.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "vorlin/root/bytes.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/measure_cache.hpp"

namespace vorlin::text_spans {
namespace {

// Seed of the span hash of the layout cache ("spanwrap"); the cache lives
// only in memory, so any fixed value works.
constexpr uint64_t kSpanHashSeed = 0x7370616e77726170;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool endsWord(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset of `inner` in `outer` when `inner` lies wholly inside it.
std::optional<size_t> offsetInside(std::string_view outer, std::string_view inner) noexcept {
  const auto o = reinterpret_cast<uintptr_t>(outer.data());
  const auto i = reinterpret_cast<uintptr_t>(inner.data());
  if (i < o) return std::nullopt;
  const uintptr_t at = i - o;
  if (at > outer.size() || inner.size() > outer.size() - at) return std::nullopt;
  return static_cast<size_t>(at);
}

// The per-byte advances of one span's whole text, asked of the advance cache
// once for a run of measures on the same span rather than once per slice
// (each lookup hashes the whole text). The cache keeps the array until its
// next lookup, so the memo is dropped whenever anything else could make one:
// a lookup for another span or a call into the measurer.
class AdvanceSource {
 public:
  explicit AdvanceSource(const TextSpanLayoutOptions& options) noexcept : options_(options) {}

  [[nodiscard]] const TextSpanLayoutOptions& options() const noexcept { return options_; }

  [[nodiscard]] bool available() const noexcept {
    return options_.measurer != nullptr && options_.measurer->measureAdvances != nullptr;
  }

  // The advances of the span's text, or null when the measurer has none for it.
  [[nodiscard]] const float* of(const TextSpan& span) noexcept {
    if (&span != span_) {
      span_ = &span;
      advances_ = text_measure_cache::textRunAdvances(options_.measurer, spanFontId(span, options_), span.text,
                                                      spanFontSize(span, options_));
    }
    return advances_;
  }

  void forget() noexcept { span_ = nullptr; }

 private:
  const TextSpanLayoutOptions& options_;
  const TextSpan* span_ = nullptr;
  const float* advances_ = nullptr;
};

float measureExact(AdvanceSource& source, const TextSpan& span, std::string_view bytes) noexcept {
  if (bytes.empty()) return 0;
  const TextSpanLayoutOptions& o = source.options();
  if (source.available()) {
    if (const auto at = offsetInside(span.text, bytes)) {
      if (const float* advances = source.of(span)) {
        float width = 0;
        for (size_t i = 0; i < bytes.size(); ++i) width += advances[*at + i];
        return width;
      }
    }
  }
  source.forget();
  return text_metrics::measureTextWidthForFont(o.measurer, spanFontId(span, o), bytes, spanFontSize(span, o));
}

// CR bytes take no width: the pieces between them are measured and added.
float measureSlice(AdvanceSource& source, const TextSpan& span, std::string_view bytes) noexcept {
  float width = 0;
  while (!bytes.empty()) {
    const size_t cr = bytes.find('\r');
    width += measureExact(source, span, bytes.substr(0, cr));
    if (cr == std::string_view::npos) break;
    bytes.remove_prefix(cr + 1);
  }
  return width;
}

// ---- layout ----

struct Piece {
  size_t span;
  size_t start;
  size_t end;
  float width;
};

class Layout {
 public:
  Layout(LayoutState& state, const TextSpanLayoutOptions& options) noexcept
      : s_(state), source_(options), wrap_(static_cast<uint8_t>(options.wrap) & 3), align_(options.align & 3) {}

  void run() noexcept {
    const std::span<const TextSpan> spans = s_.spans;
    size_t si = 0;
    size_t pos = 0;
    while (si < spans.size()) {
      const std::string_view text = spans[si].text;
      if (pos >= text.size()) {
        ++si;
        pos = 0;
        continue;
      }
      const char c = text[pos];
      if (isBlank(c)) {
        size_t end = pos;
        while (end < text.size() && isBlank(text[end])) ++end;
        // Blanks that open a line are dropped, except in monospace text
        // where indentation means something.
        if (s_.hasContent || spans[si].mono) {
          const std::string_view run = text.substr(pos, end - pos);
          addPending(si, run, measureSlice(source_, spans[si], run));
        }
        pos = end;
      } else if (c == '\n') {
        dropPending();
        finishLine();
        ++pos;
      } else if (c == '\r') {
        ++pos;  // no width, never in a fragment; it ends the word before it
      } else {
        placeWord(si, pos);
      }
    }
    dropPending();
    alignLine();
  }

 private:
  [[nodiscard]] float limit() const noexcept { return s_.wrapWidth + kFitTolerance; }

  // Blank runs wait until the next word shows whether they end a line, in
  // which case they are dropped. Runs that follow one another across spans
  // (or around a CR) all wait together, so that none of them is left at the
  // end of a line; only past kMaxWordPieces is the oldest placed at once.
  // The state shows the latest run and the width of all of them.
  void addPending(size_t span, std::string_view run, float width) noexcept {
    if (pendingCount_ == kMaxWordPieces) {
      const Blanks oldest = pending_[0];
      std::copy(pending_ + 1, pending_ + pendingCount_, pending_);
      --pendingCount_;
      s_.place(oldest.span, oldest.text, oldest.width);
    }
    pending_[pendingCount_++] = {span, run, width};
    s_.pendingSpan = span;
    s_.pending = run;
    s_.pendingWidth = 0;
    for (size_t i = 0; i < pendingCount_; ++i) s_.pendingWidth += pending_[i].width;
  }

  void placePending() noexcept {
    const size_t count = pendingCount_;
    dropPending();
    for (size_t i = 0; i < count; ++i) s_.place(pending_[i].span, pending_[i].text, pending_[i].width);
  }

  void dropPending() noexcept {
    pendingCount_ = 0;
    s_.pending = {};
    s_.pendingWidth = 0;
  }

  void alignLine() noexcept {
    if ((align_ != 1 && align_ != 2) || !std::isfinite(s_.wrapWidth)) return;
    const float shift = (s_.wrapWidth - s_.x) * (align_ == 1 ? 0.5f : 1.0f);
    if (!(shift > 0)) return;
    for (size_t i = s_.lineStart; i < s_.count; ++i) s_.buffer[i].x += shift;
  }

  void finishLine() noexcept {
    alignLine();
    s_.lineStart = s_.count;
    ++s_.line;
    s_.x = 0;
    s_.hasContent = false;
  }

  // Collects the word at (si, pos), which may run on into the following
  // spans, places it and leaves (si, pos) just past it.
  void placeWord(size_t& si, size_t& pos) noexcept {
    const std::span<const TextSpan> spans = s_.spans;
    Piece pieces[kMaxWordPieces];
    size_t count = 0;
    float wordWidth = 0;
    size_t span = si;
    size_t start = pos;
    while (true) {
      const std::string_view text = spans[span].text;
      size_t end = start;
      while (end < text.size() && !endsWord(text[end])) ++end;
      const float width = measureSlice(source_, spans[span], text.substr(start, end - start));
      pieces[count++] = {span, start, end, width};
      wordWidth += width;
      if (end < text.size() || count == kMaxWordPieces) break;
      size_t next = span + 1;
      while (next < spans.size() && spans[next].text.empty()) ++next;
      if (next >= spans.size() || endsWord(spans[next].text[0])) break;
      span = next;
      start = 0;
    }
    si = pieces[count - 1].span;
    pos = pieces[count - 1].end;

    // A word that does not fit after the blanks before it starts a new line
    // and the blanks are dropped. Breaking at any code point, only its first
    // one has to fit, else the blanks would end the line.
    bool breakBefore = false;
    if (s_.hasContent) {
      if (wrap_ == static_cast<uint8_t>(commands::TextWrap::word)) {
        breakBefore = wordWidth + s_.pendingWidth + s_.x > limit();
      } else if (pendingCount_ > 0) {
        const Piece& p = pieces[0];
        const std::string_view text(spans[p.span].text.data(), p.end);
        const size_t first = utf8::stepLength(text, p.start);
        breakBefore =
            measureSlice(source_, spans[p.span], text.substr(p.start, first)) + s_.pendingWidth + s_.x > limit();
      }
    }
    if (breakBefore) {
      dropPending();
      finishLine();
    } else {
      placePending();
    }

    for (size_t i = 0; i < count; ++i) {
      const Piece& p = pieces[i];
      const std::string_view slice = spans[p.span].text.substr(p.start, p.end - p.start);
      if (p.width + s_.x <= limit()) {
        s_.place(p.span, slice, p.width);
      } else if (!slice.empty()) {
        breakPiece(p);
      }
    }
  }

  // Places a piece too wide for the rest of its line in segments that break
  // between code points, at least one code point per line.
  void breakPiece(const Piece& p) noexcept {
    const TextSpan& span = s_.spans[p.span];
    // Stepping stops at the piece's end: a sequence is cut there.
    const std::string_view text(span.text.data(), p.end);
    size_t s = p.start;
    while (s < p.end) {
      size_t e = s;
      float width = 0;
      while (e < p.end) {
        const size_t next = e + utf8::stepLength(text, e);
        const float w = measureSlice(source_, span, text.substr(s, next - s));
        if (!(w + s_.x <= limit())) break;
        e = next;
        width = w;
      }
      if (e == s) {
        if (s_.hasContent) {
          finishLine();
          continue;
        }
        e = s + utf8::stepLength(text, s);
        width = measureSlice(source_, span, text.substr(s, e - s));
      }
      s_.place(p.span, text.substr(s, e - s), width);
      if (e == p.end) return;
      finishLine();
      s = e;
    }
  }

  struct Blanks {
    size_t span;
    std::string_view text;
    float width;
  };

  LayoutState& s_;
  AdvanceSource source_;
  Blanks pending_[kMaxWordPieces];
  size_t pendingCount_ = 0;
  uint8_t wrap_;
  uint8_t align_;
};

// The largest valid scale of all spans, at least 1.
float paragraphSpanScale(std::span<const TextSpan> spans) noexcept {
  float scale = 1;
  for (const TextSpan& span : spans) scale = vorlin::fmax(scale, effectiveSpanScale(span));
  return scale;
}

// ---- cache ----

SpanWrapKey keyFor(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options) noexcept {
  Wyhash hash(kSpanHashSeed);
  for (const TextSpan& span : spans.first(std::min(spans.size(), kMaxSpans))) {
    uint8_t length[8];
    storeU64LE(length, span.text.size());
    hash.update(std::span<const uint8_t>(length));
    hash.update(span.text);
    const uint8_t style[3] = {static_cast<uint8_t>(span.weight & 3), static_cast<uint8_t>(span.italic ? 1 : 0),
                              static_cast<uint8_t>(span.mono ? 1 : 0)};
    hash.update(std::span<const uint8_t>(style));
    uint8_t scale[4];
    storeU32LE(scale, std::bit_cast<uint32_t>(span.scale));
    hash.update(std::span<const uint8_t>(scale));
  }
  // The paragraph's scale comes from every span, also those past the limit,
  // so it joins the key on its own.
  uint8_t paragraphScale[4];
  storeU32LE(paragraphScale, std::bit_cast<uint32_t>(paragraphSpanScale(spans)));
  hash.update(std::span<const uint8_t>(paragraphScale));
  SpanWrapKey key;
  key.spansHash = hash.final();
  key.spanCount = spans.size();
  key.font = options.font;
  key.monoFont = options.monoFont;
  key.userData = options.measurer->userData;
  key.measure = options.measurer->measure;
  key.measureAdvances = options.measurer->measureAdvances;
  key.generation = text_measure_cache::text_measure_generation.load(std::memory_order_acquire);
  key.sizeBits = std::bit_cast<uint32_t>(options.size);
  key.lineHeightBits = std::bit_cast<uint32_t>(options.lineHeight);
  key.maxWidthBits = std::bit_cast<uint32_t>(options.maxWidth);
  key.wrap = static_cast<uint8_t>(options.wrap) & 3;
  key.align = options.align & 3;
  key.valid = true;
  return key;
}

bool sameKey(const SpanWrapKey& entry, const SpanWrapKey& key) noexcept {
  return entry.valid && entry.spansHash == key.spansHash && entry.spanCount == key.spanCount &&
         entry.font == key.font && entry.monoFont == key.monoFont && entry.userData == key.userData &&
         entry.measure == key.measure && entry.measureAdvances == key.measureAdvances &&
         entry.generation == key.generation && entry.sizeBits == key.sizeBits &&
         entry.lineHeightBits == key.lineHeightBits && entry.maxWidthBits == key.maxWidthBits &&
         entry.wrap == key.wrap && entry.align == key.align;
}

// Rebuilds the entry's fragments into the buffer; false when one of them does
// not fit the spans (a hash collision with other text).
bool rebuild(const SpanWrapEntry& entry, std::span<const TextSpan> spans, const TextSpanLayoutOptions& options,
             FragmentBuffer buffer) noexcept {
  if (entry.fragmentCount > kMaxFragments) return false;
  for (size_t k = 0; k < entry.fragmentCount; ++k) {
    const StoredFragment& f = entry.fragments[k];
    if (f.span >= spans.size()) return false;
    const TextSpan& span = spans[f.span];
    if (f.start > span.text.size() || f.length > span.text.size() - f.start) return false;
    buffer[k] = TextSpanFragment{
        .span = f.span,
        .text = span.text.substr(f.start, f.length),
        .line = f.line,
        .fontId = spanFontId(span, options),
        .x = f.x,
        .width = f.width,
        .baseline = f.baseline,
        .size = spanFontSize(span, options),
    };
  }
  return true;
}

// Keeps a result in the entry when every fragment can be stored as offsets.
void store(SpanWrapCache& cache, SpanWrapEntry& entry, const SpanWrapKey& key, const TextSpanLayout& layout,
           std::span<const TextSpan> spans) noexcept {
  if (layout.fragments.size() > kMaxFragments) return;
  for (const TextSpanFragment& f : layout.fragments) {
    if (f.span >= spans.size() || f.line > UINT32_MAX) return;
    const auto at = offsetInside(spans[f.span].text, f.text);
    if (!at || *at > UINT32_MAX || f.text.size() > UINT32_MAX) return;
  }
  entry.key = SpanWrapKey{};  // invalid while it is rewritten
  for (size_t k = 0; k < layout.fragments.size(); ++k) {
    const TextSpanFragment& f = layout.fragments[k];
    entry.fragments[k] = StoredFragment{
        .span = static_cast<uint32_t>(f.span),
        .start = static_cast<uint32_t>(*offsetInside(spans[f.span].text, f.text)),
        .length = static_cast<uint32_t>(f.text.size()),
        .line = static_cast<uint32_t>(f.line),
        .x = f.x,
        .width = f.width,
        .baseline = f.baseline,
    };
  }
  entry.fragmentCount = layout.fragments.size();
  entry.lineCount = layout.lineCount;
  entry.lineHeight = layout.lineHeight;
  entry.widest = layout.widest;
  entry.height = layout.height;
  entry.truncated = layout.truncated;
  ++cache.clock;
  entry.key = key;
  entry.stamp = cache.clock;
}

// ---- fragment slices ----

// The last code-point boundary at or before `offset`, stepping from the
// boundary `from` (≤ offset): boundaries are only known by stepping forward.
size_t startAtOrBefore(std::string_view text, size_t from, size_t offset) noexcept {
  size_t at = from;
  while (at < text.size()) {
    const size_t next = at + utf8::stepLength(text, at);
    if (next > offset) break;
    at = next;
  }
  return at;
}

// The start of the code point that ends at the boundary `offset` (> 0).
size_t startBefore(std::string_view text, size_t offset) noexcept { return startAtOrBefore(text, 0, offset - 1); }

size_t boundaryAfter(std::string_view text, size_t at) noexcept { return at + utf8::stepLength(text, at); }

float prefixWidth(AdvanceSource& source, const TextSpan& span, std::string_view text, size_t end) noexcept {
  return measureSlice(source, span, text.substr(0, end));
}

size_t boundaryForX(AdvanceSource& source, const TextSpan& span, const TextSpanFragment& fragment, float x) noexcept {
  const std::string_view text = fragment.text;
  if (!(x > 0)) return 0;
  if (x >= fragment.width) return text.size();
  size_t lo = 0;
  size_t hi = text.size();
  while (lo < text.size() && boundaryAfter(text, lo) < hi) {
    size_t mid = startAtOrBefore(text, lo, lo + (hi - lo) / 2);
    if (mid <= lo) mid = boundaryAfter(text, lo);
    if (mid >= hi) {
      mid = startAtOrBefore(text, lo, hi - 1);
      if (mid <= lo) break;
    }
    if (x > prefixWidth(source, span, text, mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return hi;
}

float scalarAdvance(AdvanceSource& source, const TextSpan& span, const TextSpanFragment& fragment,
                    uint64_t offset) noexcept {
  const std::string_view text = fragment.text;
  if (offset >= text.size()) return 0;
  const size_t start = startAtOrBefore(text, 0, offset);
  // The code point's end, never before the byte after the offset; the
  // advance is measured from the offset itself, so an offset inside a code
  // point gets what is left of it.
  const size_t end = std::max<size_t>(boundaryAfter(text, start), offset + 1);
  return vorlin::fmax(0.0f, prefixWidth(source, span, text, end) - prefixWidth(source, span, text, offset));
}

std::optional<TextSpanVisibleSlice> whole(const TextSpanFragment& fragment) noexcept {
  return TextSpanVisibleSlice{fragment.text, 0};
}

std::optional<TextSpanVisibleSlice> visibleByAdvances(const TextSpanFragment& fragment, const float* advances, float x0,
                                                      float x1) noexcept {
  const std::string_view text = fragment.text;
  const float from = vorlin::fmax(x0, 0.0f);
  float x = 0;
  bool started = false;
  size_t start = 0;
  float startX = 0;
  bool hasPrevious = false;  // the last counting code point before the start
  size_t previous = 0;
  float previousX = 0;
  bool included = false;  // the code point at or past x1 that still shows
  // Visits a counting code point from the start on; true when the slice
  // ends before it.
  const auto endsBefore = [&](float left) {
    if (included) return true;
    if (left >= x1) included = true;
    return false;
  };
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8::stepLength(text, i);
    float sum = 0;
    for (size_t b = i; b < i + n; ++b) sum += advances[b];
    const float a = vorlin::fmax(0.0f, sum);
    const float left = x;
    x += a;
    if (std::isfinite(a) && a > 0) {
      if (!started) {
        if (left + a > from) {
          started = true;
          if (hasPrevious) {
            start = previous;
            startX = previousX;
            (void)endsBefore(previousX);
          } else {
            start = i;
            startX = left;
          }
          if (endsBefore(left)) return TextSpanVisibleSlice{text.substr(start, i - start), startX};
        } else {
          hasPrevious = true;
          previous = i;
          previousX = left;
        }
      } else if (endsBefore(left)) {
        return TextSpanVisibleSlice{text.substr(start, i - start), startX};
      }
    }
    i += n;
  }
  if (started) return TextSpanVisibleSlice{text.substr(start), startX};
  if (x == 0) return whole(fragment);
  return std::nullopt;
}

std::optional<TextSpanVisibleSlice> visibleByBoundaries(AdvanceSource& source, const TextSpan& span,
                                                        const TextSpanFragment& fragment, float x0, float x1) noexcept {
  const std::string_view text = fragment.text;
  const size_t length = text.size();
  const size_t p = boundaryForX(source, span, fragment, vorlin::fmax(x0, 0.0f));
  if (p == length && x0 >= fragment.width) return std::nullopt;
  // Start one visible code point before the one that straddles x0.
  const size_t c = p == 0 ? 0 : startBefore(text, p);
  size_t start = c;
  for (size_t b = c; b > 0;) {
    b = startBefore(text, b);
    if (scalarAdvance(source, span, fragment, b) > 0) {
      start = b;
      break;
    }
  }
  // End past the first visible code point at or beyond x1, at the next one.
  size_t end = boundaryForX(source, span, fragment, x1);
  bool passed = false;
  while (end < length) {
    if (scalarAdvance(source, span, fragment, end) > 0) {
      if (passed) break;
      passed = true;
    }
    end = boundaryAfter(text, end);
  }
  if (start >= end) return std::nullopt;
  return TextSpanVisibleSlice{text.substr(start, end - start), prefixWidth(source, span, text, start)};
}

}  // namespace

// ---- style ----

uint64_t spanFontId(const TextSpan& span, const TextSpanLayoutOptions& options) noexcept {
  if (span.mono) return options.monoFont;
  if (options.font != fontIdOf(BuiltInFontId::sansRegular)) return options.font;
  switch (span.weight & 3) {
    case static_cast<uint8_t>(TextSpanWeight::medium):
      // The built-in faces have no medium italic; the bold italic stands in.
      return fontIdOf(span.italic ? BuiltInFontId::sansBoldItalic : BuiltInFontId::sansMedium);
    case static_cast<uint8_t>(TextSpanWeight::bold):
      return fontIdOf(span.italic ? BuiltInFontId::sansBoldItalic : BuiltInFontId::sansBold);
    default:
      return fontIdOf(span.italic ? BuiltInFontId::sansItalic : BuiltInFontId::sansRegular);
  }
}

float effectiveSpanScale(const TextSpan& span) noexcept {
  return span.scale > 0 && std::isfinite(span.scale) ? span.scale : 1.0f;
}

float spanFontSize(const TextSpan& span, const TextSpanLayoutOptions& options) noexcept {
  return options.size * effectiveSpanScale(span);
}

// ---- measuring ----

float measureSpanSlice(const TextSpan& span, std::string_view bytes, const TextSpanLayoutOptions& options) noexcept {
  AdvanceSource source(options);
  return measureSlice(source, span, bytes);
}

float measureSpanSliceExact(const TextSpan& span, std::string_view bytes,
                            const TextSpanLayoutOptions& options) noexcept {
  AdvanceSource source(options);
  return measureExact(source, span, bytes);
}

// ---- layout ----

float LayoutState::place(uint64_t spanIndex, std::string_view slice, float width) noexcept {
  // A piece of no span cannot be styled or recorded: it is not placed.
  if (slice.empty() || spanIndex >= spans.size() || options == nullptr) return widest;
  if (line >= firstLine) {
    TextSpanFragment* last = count > lineStart ? &buffer[count - 1] : nullptr;
    if (last != nullptr && last->span == spanIndex && last->line == line &&
        last->text.data() + last->text.size() == slice.data()) {
      last->text = std::string_view(last->text.data(), last->text.size() + slice.size());
      last->width += width;
    } else if (line - firstLine < kMaxRecordedLines && count < buffer.size()) {
      const TextSpan& span = spans[spanIndex];
      // Line 0 keeps the first baseline even when the line pitch is not finite.
      const float baseline = line == 0 ? firstBaseline : static_cast<float>(line) * lineHeight + firstBaseline;
      buffer[count++] = TextSpanFragment{
          .span = spanIndex,
          .text = slice,
          .line = line,
          .fontId = spanFontId(span, *options),
          .x = x,
          .width = width,
          .baseline = baseline,
          .size = spanFontSize(span, *options),
      };
    } else {
      truncated = true;
    }
  }
  x += width;
  widest = vorlin::fmax(widest, x);
  hasContent = true;
  return widest;
}

TextSpanLayout layoutTextSpansUncached(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options,
                                       uint64_t firstLine, FragmentBuffer buffer) noexcept {
  // Spans past the limit are not laid out, but their scale still sets the
  // paragraph's line height and first baseline.
  LayoutState state{
      .spans = spans.first(std::min(spans.size(), kMaxSpans)),
      .options = &options,
      .buffer = buffer,
      .firstLine = firstLine,
  };
  state.truncated = spans.size() > kMaxSpans;

  const float scale = paragraphSpanScale(spans);
  state.firstBaseline = options.size * scale;
  state.lineHeight =
      options.lineHeight > 0 && std::isfinite(options.lineHeight) ? options.lineHeight : 1.25f * options.size * scale;
  const bool wraps = (static_cast<uint8_t>(options.wrap) & 3) != static_cast<uint8_t>(commands::TextWrap::none);
  state.wrapWidth = wraps && std::isfinite(options.maxWidth) && options.maxWidth > 0 ? options.maxWidth : kInfinity;

  Layout(state, options).run();

  const bool lastLineCounts = state.count > state.lineStart || state.hasContent || state.line == 0;
  TextSpanLayout layout;
  layout.fragments = std::span<const TextSpanFragment>(buffer.data(), state.count);
  layout.lineCount = state.line + (lastLineCounts ? 1 : 0);
  layout.lineHeight = state.lineHeight;
  layout.widest = state.widest;
  layout.height = state.lineHeight * static_cast<float>(layout.lineCount);
  layout.truncated = state.truncated;
  return layout;
}

TextSpanLayout layoutTextSpans(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options,
                               FragmentBuffer buffer) noexcept {
  if (options.measurer == nullptr) return layoutTextSpansUncached(spans, options, 0, buffer);
  const SpanWrapKey key = keyFor(spans, options);
  const std::span<const TextSpan> laid = spans.first(std::min(spans.size(), kMaxSpans));
  SpanWrapCache& cache = *LazyTls<SpanWrapCache>::get();

  size_t victim = 0;
  uint64_t victimStamp = UINT64_MAX;
  for (size_t i = 0; i < kCacheEntries; ++i) {
    SpanWrapEntry& entry = cache.entries[i];
    if (sameKey(entry.key, key)) {
      ++cache.clock;
      ++cache.hits;
      entry.stamp = cache.clock;
      if (!rebuild(entry, laid, options, buffer)) return layoutTextSpansUncached(spans, options, 0, buffer);
      TextSpanLayout layout;
      layout.fragments = std::span<const TextSpanFragment>(buffer.data(), entry.fragmentCount);
      layout.lineCount = entry.lineCount;
      layout.lineHeight = entry.lineHeight;
      layout.widest = entry.widest;
      layout.height = entry.height;
      layout.truncated = entry.truncated;
      return layout;
    }
    const uint64_t stamp = entry.key.valid ? entry.stamp : 0;
    if (stamp < victimStamp) {
      victim = i;
      victimStamp = stamp;
    }
  }

  ++cache.misses;
  const TextSpanLayout layout = layoutTextSpansUncached(spans, options, 0, buffer);
  store(cache, cache.entries[victim], key, layout, laid);
  return layout;
}

const SpanWrapCache& threadSpanWrapCache() noexcept { return *LazyTls<SpanWrapCache>::get(); }

// ---- fragment slices ----

std::optional<TextSpanVisibleSlice> textSpanRunVisibleSlice(const TextSpan& span, const TextSpanFragment& fragment,
                                                            const TextSpanLayoutOptions& options, float x0,
                                                            float x1) noexcept {
  if (fragment.text.empty()) return std::nullopt;
  if (!std::isfinite(x0) || !std::isfinite(x1) || (x0 <= 0 && x1 >= fragment.width)) return whole(fragment);
  AdvanceSource source(options);
  if (source.available()) {
    if (const auto at = offsetInside(span.text, fragment.text)) {
      if (const float* advances = source.of(span)) return visibleByAdvances(fragment, advances + *at, x0, x1);
    }
  }
  return visibleByBoundaries(source, span, fragment, x0, x1);
}

float textSpanRunScalarAdvance(const TextSpan& span, const TextSpanFragment& fragment,
                               const TextSpanLayoutOptions& options, uint64_t offset) noexcept {
  AdvanceSource source(options);
  return scalarAdvance(source, span, fragment, offset);
}

uint64_t textSpanRunBoundaryForX(const TextSpan& span, const TextSpanFragment& fragment,
                                 const TextSpanLayoutOptions& options, float x) noexcept {
  AdvanceSource source(options);
  return boundaryForX(source, span, fragment, x);
}

uint64_t textSpanLineSourceEnd(std::string_view text, uint64_t offset) noexcept {
  size_t at = offset < text.size() ? static_cast<size_t>(offset) : text.size();
  while (at < text.size() && isBlank(text[at])) ++at;
  if (at == text.size()) return at;
  if (text[at] == '\r') ++at;
  if (at < text.size() && text[at] == '\n') ++at;
  return at;
}

}  // namespace vorlin::text_spans
