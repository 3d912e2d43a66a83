#include "vorlin/widget/widget_text_input.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::widget_text_input {

using commands::TextAlign;
using commands::TextOverflow;
using commands::TextWrap;
using text_metrics::TextMeasurer;

namespace {

constexpr float kLineHeightFactor = widget_metrics::kLineHeightFactor;

struct PresentationScratch {
  char bytes[kPresentationScratchBytes];
};

// Every query of a field rebuilds the same context, so the painter, the
// scroll keeper and the hit test measure the same text (and the same caret
// prefix) again and again: the thread's width memo answers the repeats.
float measuredWidth(const TextMeasurer* measurer, uint64_t fontId, std::string_view text, float size) noexcept {
  return text_measure_cache::rememberedTextWidth(measurer, fontId, text, size);
}

bool isSingleLineKind(WidgetKind kind) noexcept {
  return kind == WidgetKind::text_input || kind == WidgetKind::text_field || kind == WidgetKind::search_field ||
         kind == WidgetKind::combo_box;
}

bool hasLineBreak(std::string_view text) noexcept {
  if (text.empty()) return false;
  return std::memchr(text.data(), '\n', text.size()) != nullptr ||
         std::memchr(text.data(), '\r', text.size()) != nullptr;
}

bool wraps(const TextLayoutOptions& options) noexcept {
  return options.wrap != TextWrap::none && std::isfinite(options.maxWidth) && options.maxWidth > 0;
}

bool isSpaceOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

// NaN counts 0.
float sizeOrZero(float v) noexcept { return std::isnan(v) ? 0.0f : v; }

// clamp(v, 0, m), with m for a NaN v.
float clampOffset(float v, float m) noexcept {
  if (std::isnan(v)) return m;
  return fmax(fmin(v, m), 0.0f);
}

float densityStepSpacing(const Widget& widget, const DesignTokens& tokens, tokens::SpacingStep step) noexcept {
  return widget_metrics::spacingForStep(tokens, tokens.spacing[step], widget.size) *
         widget_metrics::densityScale(tokens);
}

// Room kept free at the right: the inset again, and beside it the combo
// box's chevron or the search field's clear button.
float trailingReserve(const Widget& widget, float textSize, float inset) noexcept {
  if (isCodeEditor(widget)) return 0;
  const bool clearButton = widget.kind == WidgetKind::search_field && !widget.text.empty() && widget.disabled == 0;
  if (widget.kind == WidgetKind::combo_box || clearButton) return inset + fmax(textSize - 4.0f, 8.0f);
  return inset;
}

bool isMultiLine(const Widget& widget, Rect frame, float textSize) noexcept {
  if (isCodeEditor(widget)) return widget.noWrap == 0;
  if (widget.kind == WidgetKind::text_area) return true;
  if (widget.kind == WidgetKind::text_field) return frame.height >= 2.25f * kLineHeightFactor * textSize;
  return false;
}

uint64_t fontFor(const Widget& widget, const DesignTokens& tokens) noexcept {
  return isCodeEditor(widget) ? tokens.monoFont : tokens.font;
}

std::string_view presentedTextOf(const Widget& widget) noexcept {
  const std::string_view text = widget.text;
  if (!isSingleLineKind(widget.kind) || text.size() > kPresentationScratchBytes || !hasLineBreak(text)) return text;
  char* out = LazyTls<PresentationScratch>::get()->bytes;
  for (size_t i = 0; i < text.size(); ++i) out[i] = text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  return {out, text.size()};
}

// The word-wrapped lines from `pos` on, counted until one ends at or past
// `stop`; answers the count and where that line ends.
struct WordLines {
  uint64_t count = 0;
  uint64_t end = 0;
};

WordLines wordLinesFrom(std::string_view text, uint64_t pos, uint64_t stop, uint64_t fontId,
                        const TextLayoutOptions& options, float textSize) noexcept {
  const uint64_t n = text.size();
  WordLines out;
  for (;;) {
    const uint64_t e = text_layout::nextTextLineEnd(text, pos, fontId, options, textSize);
    ++out.count;
    if (e >= stop || e >= n) {
      out.end = e;
      return out;
    }
    uint64_t next = e + 1;
    if (text[e] != '\n') {
      next = e;
      while (next < n && isSpaceOrTab(text[next])) ++next;
    }
    // A break that does not move (never expected) still moves on.
    pos = next > pos ? next : pos + 1;
  }
}

// What a paragraph's line count depends on besides its bytes.
struct ParagraphLinesKey {
  uint64_t fontId = 0;
  const TextMeasurer* measurer = nullptr;
  void* userData = nullptr;
  decltype(TextMeasurer::measure) measure = nullptr;
  decltype(TextMeasurer::measureAdvances) measureAdvances = nullptr;
  uint64_t generation = 0;
  uint32_t sizeBits = 0;
  uint32_t maxWidthBits = 0;
  // Whether the text is short enough for per-byte advances: a longer one
  // measures each line's prefixes, whose sums may round apart.
  bool perByteAdvances = false;

  bool operator==(const ParagraphLinesKey&) const noexcept = default;
};

// Paragraph i starts at starts[i] and ends at the line feed before
// starts[i + 1] (the last one at the text's end); it lays out into
// lines[i] lines. The copy of the text keeps its bytes before `gap` at the
// start of `text` and the rest at its end, so that an edit near the last
// one moves few bytes.
struct ParagraphLines {
  // Only the key and counters get their initial values: the arrays are
  // written before they are read.
  ParagraphLines() noexcept {}

  bool valid = false;
  ParagraphLinesKey key{};
  uint64_t length = 0;
  uint64_t gap = 0;
  uint64_t count = 0;
  uint64_t totalLines = 0;
  uint32_t starts[kParagraphLinesCapacity];
  uint32_t lines[kParagraphLinesCapacity];
  char text[kParagraphLinesTextBytes];
};

// Bytes compared at a time before the first difference is looked for.
constexpr uint64_t kCompareBlock = 4096;
constexpr uint64_t kCompareStep = 64;

uint64_t commonPrefix(const char* a, const char* b, uint64_t n) noexcept {
  uint64_t i = 0;
  while (i + kCompareBlock <= n && std::memcmp(a + i, b + i, kCompareBlock) == 0) i += kCompareBlock;
  while (i + kCompareStep <= n && std::memcmp(a + i, b + i, kCompareStep) == 0) i += kCompareStep;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The common suffix of a[0, an) and b[0, bn), at most `limit` bytes.
uint64_t commonSuffix(const char* a, uint64_t an, const char* b, uint64_t bn, uint64_t limit) noexcept {
  uint64_t k = 0;
  while (k + kCompareBlock <= limit &&
         std::memcmp(a + an - k - kCompareBlock, b + bn - k - kCompareBlock, kCompareBlock) == 0) {
    k += kCompareBlock;
  }
  while (k + kCompareStep <= limit &&
         std::memcmp(a + an - k - kCompareStep, b + bn - k - kCompareStep, kCompareStep) == 0) {
    k += kCompareStep;
  }
  while (k < limit && a[an - k - 1] == b[bn - k - 1]) ++k;
  return k;
}

// The copy's bytes from `gap` on.
char* keptTail(ParagraphLines& c) noexcept { return c.text + kParagraphLinesTextBytes - (c.length - c.gap); }

// The common prefix of the copy and b, at most n bytes.
uint64_t keptPrefix(ParagraphLines& c, const char* b, uint64_t n) noexcept {
  const uint64_t head = std::min(c.gap, n);
  const uint64_t i = commonPrefix(c.text, b, head);
  if (i < head || head == n) return i;
  return head + commonPrefix(keptTail(c), b + head, n - head);
}

// The common suffix of the copy and b[0, bn), at most `limit` bytes.
uint64_t keptSuffix(ParagraphLines& c, const char* b, uint64_t bn, uint64_t limit) noexcept {
  const uint64_t tail = std::min(c.length - c.gap, limit);
  const uint64_t k = commonSuffix(keptTail(c), c.length - c.gap, b, bn, tail);
  if (k < tail || tail == limit) return k;
  return k + commonSuffix(c.text, c.gap, b, bn - k, limit - k);
}

// Lays out the paragraphs of text[from, to] (from a paragraph's start to a
// paragraph's end) as entries [first, first + replaced) did before, moving
// the later entries. False when they do not fit, or when a paragraph holds
// a malformed sequence: layout steps over such a sequence by its lead
// byte's length, through a line feed or onto offsets the caret's layout
// snaps elsewhere, so those paragraphs do not lay out apart.
bool relayParagraphs(ParagraphLines& c, std::string_view text, uint64_t first, uint64_t replaced, uint64_t from,
                     uint64_t to, uint64_t fontId, const TextLayoutOptions& options, float textSize) noexcept {
  uint64_t fresh = 1;
  for (const char *at = text.data() + from, *end = text.data() + to;
       (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)))) != nullptr; ++at) {
    ++fresh;
  }
  if (c.count - replaced + fresh > kParagraphLinesCapacity) return false;
  for (uint64_t i = first; i < first + replaced; ++i) c.totalLines -= c.lines[i];
  const uint64_t tail = c.count - first - replaced;
  if (fresh != replaced && tail != 0) {
    std::memmove(c.starts + first + fresh, c.starts + first + replaced, tail * sizeof(uint32_t));
    std::memmove(c.lines + first + fresh, c.lines + first + replaced, tail * sizeof(uint32_t));
  }
  c.count = c.count - replaced + fresh;
  uint64_t s = from;
  for (uint64_t k = 0; k < fresh; ++k) {
    uint64_t e = to;
    if (k + 1 < fresh) {
      e = static_cast<uint64_t>(static_cast<const char*>(std::memchr(text.data() + s, '\n', to - s)) - text.data());
    }
    if (!utf8::isValid(text.substr(s, e - s))) return false;
    const WordLines l = wordLinesFrom(text, s, e, fontId, options, textSize);
    if (l.end > e) return false;
    c.starts[first + k] = static_cast<uint32_t>(s);
    c.lines[first + k] = static_cast<uint32_t>(l.count);
    c.totalLines += l.count;
    s = e + 1;
  }
  return true;
}

// The paragraph containing byte offset o.
uint64_t paragraphAt(const ParagraphLines& c, uint64_t o) noexcept {
  const uint32_t* after = std::upper_bound(c.starts, c.starts + c.count, o);
  return after == c.starts ? 0 : static_cast<uint64_t>(after - c.starts) - 1;
}

// The thread's paragraph lines brought up to `text` (laying out again only
// the paragraphs an edit touched), or null when the text is not kept.
const ParagraphLines* paragraphLinesOf(std::string_view text, uint64_t fontId, const TextLayoutOptions& options,
                                       float textSize) noexcept {
  const uint64_t n = text.size();
  if (!wraps(options) || options.wrap != TextWrap::word || n < kParagraphLinesMinBytes ||
      n > kParagraphLinesTextBytes) {
    return nullptr;
  }
  ParagraphLinesKey key;
  key.fontId = fontId;
  key.measurer = options.measurer;
  if (options.measurer != nullptr) {
    key.userData = options.measurer->userData;
    key.measure = options.measurer->measure;
    key.measureAdvances = options.measurer->measureAdvances;
  }
  key.generation = text_measure_cache::text_measure_generation.load(std::memory_order_acquire);
  key.sizeBits = std::bit_cast<uint32_t>(textSize);
  key.maxWidthBits = std::bit_cast<uint32_t>(options.maxWidth);
  key.perByteAdvances = n <= text_measure_cache::kLargeSlotBytes;
  ParagraphLines& c = *LazyTls<ParagraphLines>::get();
  if (c.valid && c.key == key) {
    const uint64_t old = c.length;
    const uint64_t shorter = std::min(old, n);
    const uint64_t prefix = keptPrefix(c, text.data(), shorter);
    if (prefix == old && old == n) return &c;
    const uint64_t suffix = keptSuffix(c, text.data(), n, shorter - prefix);
    const uint64_t oldEnd = old - suffix;
    const uint64_t newEnd = n - suffix;
    const uint64_t first = paragraphAt(c, prefix);
    const uint64_t last = paragraphAt(c, oldEnd);
    const uint64_t lastEnd = last + 1 < c.count ? c.starts[last + 1] - 1 : old;
    const int64_t delta = static_cast<int64_t>(n) - static_cast<int64_t>(old);
    // Modulo 2^32, which the starts fit in either way.
    const auto shift = static_cast<uint32_t>(delta);
    for (uint64_t i = last + 1; i < c.count; ++i) c.starts[i] += shift;
    // The gap moves to the change, whose old bytes then lead the tail: the
    // tail keeps only the unchanged end and the new bytes join the head.
    if (c.gap < prefix) {
      std::memcpy(c.text + c.gap, keptTail(c), prefix - c.gap);
    } else if (c.gap > prefix) {
      std::memmove(keptTail(c) - (c.gap - prefix), c.text + prefix, c.gap - prefix);
    }
    std::memcpy(c.text + prefix, text.data() + prefix, newEnd - prefix);
    c.gap = newEnd;
    c.length = n;
    const uint64_t to = static_cast<uint64_t>(static_cast<int64_t>(lastEnd) + delta);
    c.valid = relayParagraphs(c, text, first, last - first + 1, c.starts[first], to, fontId, options, textSize);
    return c.valid ? &c : nullptr;
  }
  c.key = key;
  c.length = n;
  c.gap = n;
  c.count = 0;
  c.totalLines = 0;
  std::memcpy(c.text, text.data(), n);
  c.valid = relayParagraphs(c, text, 0, 0, 0, n, fontId, options, textSize);
  return c.valid ? &c : nullptr;
}

uint64_t lineCountOf(std::string_view text, uint64_t fontId, const TextLayoutOptions& options,
                     float textSize) noexcept {
  const uint64_t n = text.size();
  if (n == 0) return 1;
  if (options.wrap == TextWrap::word) {
    if (const ParagraphLines* c = paragraphLinesOf(text, fontId, options, textSize)) return c->totalLines;
    return wordLinesFrom(text, 0, n, fontId, options, textSize).count;
  }
  uint64_t count = 1;
  for (uint64_t pos = 0;;) {
    const uint64_t e = text_layout::nextTextLineEnd(text, pos, fontId, options, textSize);
    if (e >= n) break;
    ++count;
    const uint64_t next = text[e] == '\n' ? e + 1 : e;
    pos = next > pos ? next : pos + 1;
  }
  return count;
}

float widestLineOf(const TextMeasurer* measurer, uint64_t fontId, std::string_view text, float size) noexcept {
  float widest = 0;
  for (size_t pos = 0; pos <= text.size();) {
    const size_t feed = text.find('\n', pos);
    const size_t end = feed == std::string_view::npos ? text.size() : feed;
    widest = fmax(widest, measuredWidth(measurer, fontId, text.substr(pos, end - pos), size));
    if (feed == std::string_view::npos) break;
    pos = feed + 1;
  }
  return widest;
}

// Per-byte advances in chunks cut after their last line feed; nothing when
// some chunk's advances cannot be had.
std::optional<float> widestLineByAdvances(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                                          float size) noexcept {
  float widest = 0;
  const size_t n = text.size();
  for (size_t pos = 0; pos < n;) {
    const size_t limit = std::min<size_t>(n, pos + kWidestLineChunkBytes);
    size_t cut = limit;
    if (limit < n) {
      const size_t feed = text.substr(pos, limit - pos).rfind('\n');
      if (feed == std::string_view::npos) {
        // One line longer than a chunk: measured whole.
        const size_t lineFeed = text.find('\n', pos);
        const size_t end = lineFeed == std::string_view::npos ? n : lineFeed;
        widest = fmax(widest, measuredWidth(measurer, fontId, text.substr(pos, end - pos), size));
        pos = lineFeed == std::string_view::npos ? n : lineFeed + 1;
        continue;
      }
      cut = pos + feed + 1;
    }
    const std::string_view chunk = text.substr(pos, cut - pos);
    const float* advances = text_measure_cache::textRunAdvances(measurer, fontId, chunk, size);
    if (advances == nullptr) return std::nullopt;
    float line = 0;
    for (size_t i = 0; i < chunk.size(); ++i) {
      if (chunk[i] == '\n') {
        widest = fmax(widest, line);
        line = 0;
        continue;
      }
      line += advances[i];
    }
    widest = fmax(widest, line);
    pos = cut;
  }
  return widest;
}

// The text's content width for the horizontal limit.
float contentWidthOf(const Widget& widget, const DesignTokens& tokens, std::string_view text,
                     const TextLayoutOptions& options, float textSize) noexcept {
  if (!isCodeEditor(widget)) return measuredWidth(options.measurer, tokens.font, text, textSize);
  const WidestLineCache& cache = widget.widestLineCache;
  const bool consult = (widget.lineNumberDigits & 0x80u) == 0;
  if (consult && cache.fontId == tokens.monoFont &&
      cache.generation == text_measure_cache::text_measure_generation.load(std::memory_order_acquire) &&
      std::bit_cast<uint32_t>(cache.textSize) == std::bit_cast<uint32_t>(textSize) && std::isfinite(cache.width) &&
      cache.width >= 0) {
    return cache.width;
  }
  return widestLogicalLineWidth(options.measurer, tokens.monoFont, text, textSize);
}

Rect clipRectOf(const Widget& widget, Rect frame, const DesignTokens& tokens, const TextLayoutOptions& options,
                float textSize, float inset) noexcept {
  const Rect f = commands::normalized(frame);
  const float w = sizeOrZero(f.width);
  const float h = sizeOrZero(f.height);
  const float reserve = trailingReserve(widget, textSize, inset);
  float v = 0;
  if (!isCodeEditor(widget)) {
    v = wraps(options) ? densityStepSpacing(widget, tokens, tokens::kSpaceSm)
                       : fmax((h - kLineHeightFactor * textSize) * 0.5f, 0.0f);
  }
  return {f.x + fmin(w, inset), f.y + fmin(h, v), fmax(w - inset - reserve, 0.0f), fmax(h - 2 * v, 0.0f)};
}

float horizontalLimitOf(const Widget& widget, const DesignTokens& tokens, std::string_view text,
                        const TextLayoutOptions& options, float textSize, float clipWidth) noexcept {
  if (wraps(options) || text.empty() || !(clipWidth > 0)) return 0;
  const float content = contentWidthOf(widget, tokens, text, options, textSize);
  return fmax(content + 1.0f - clipWidth, 0.0f);
}

// The clip decision when the text's width does not enter it: a text area
// always clips, a single-line field holding a line break clips, wrapping
// text does not.
std::optional<bool> clipsWhateverTheWidth(const Widget& widget, const TextLayoutOptions& options) noexcept {
  if (widget.kind == WidgetKind::text_area) return true;
  if (isSingleLineKind(widget.kind) && hasLineBreak(widget.text)) return true;
  if (wraps(options)) return false;
  return std::nullopt;
}

// Otherwise: a text wider than the clip clips; an empty one clips when its
// placeholder (or the label standing in for it) is wider.
bool clipsByWidth(const Widget& widget, const DesignTokens& tokens, const TextLayoutOptions& options, float textSize,
                  float clipWidth, float limit) noexcept {
  if (!widget.text.empty() || limit > 0) return limit > 0;
  std::string_view shown = widget.placeholder;
  const bool labelStandsIn = widget.kind == WidgetKind::select || widget.kind == WidgetKind::search_field ||
                             widget.kind == WidgetKind::combo_box;
  if (shown.empty() && labelStandsIn) shown = widget.accessibilityLabel;
  if (shown.empty()) return false;
  return clipWidth < measuredWidth(options.measurer, tokens.font, shown, textSize);
}

// Everything a query derives from the widget once: the context, the shown
// text, the clip and the horizontal limit.
struct Prepared {
  TextInputLayoutContext context;
  std::string_view text;
  Rect clip;
  float horizontalLimit;
  // The paragraph lines, looked up once for every use of this query.
  mutable const ParagraphLines* paragraphs = nullptr;
  mutable bool paragraphsLooked = false;
};

const ParagraphLines* paragraphLinesOf(const Prepared& p) noexcept {
  if (!p.paragraphsLooked) {
    p.paragraphs = paragraphLinesOf(p.text, p.context.fontId, p.context.options, p.context.textSize);
    p.paragraphsLooked = true;
  }
  return p.paragraphs;
}

uint64_t lineCountOf(const Prepared& p) noexcept {
  if (const ParagraphLines* c = paragraphLinesOf(p)) return c->totalLines;
  return lineCountOf(p.text, p.context.fontId, p.context.options, p.context.textSize);
}

Prepared prepare(const Widget& widget, const DesignTokens& tokens) noexcept {
  Prepared p;
  p.context = textInputLayoutContext(widget, widget.frame, tokens);
  p.text = presentedTextOf(widget);
  p.clip = clipRectOf(widget, widget.frame, tokens, p.context.options, p.context.textSize, p.context.inset);
  p.horizontalLimit = horizontalLimitOf(widget, tokens, p.text, p.context.options, p.context.textSize, p.clip.width);
  return p;
}

float verticalOffsetOf(const Widget& widget, const Prepared& p) noexcept {
  if (widget.kind != WidgetKind::text_area) return 0;
  const float lines = static_cast<float>(lineCountOf(p));
  return clampOffset(widget.value, fmax(kLineHeightFactor * p.context.textSize * lines - p.clip.height, 0.0f));
}

Point originOf(const Widget& widget, Rect frame, const DesignTokens& tokens, const Prepared& p) noexcept {
  const Rect f = commands::normalized(frame);
  const TextInputLayoutContext& c = p.context;
  const float z = c.textSize;
  if (isCodeEditor(widget)) {
    const float sx = wraps(c.options) ? 0.0f : clampOffset(widget.scrollX, p.horizontalLimit);
    const float sy = verticalOffsetOf(widget, p);
    return {f.x + c.inset - sx, f.y + z - sy};
  }
  if (c.multiLine) {
    const float top = densityStepSpacing(widget, tokens, tokens::kSpaceSm);
    const float sy = verticalOffsetOf(widget, p);
    return {f.x + c.inset, f.y + top + z - sy};
  }
  const float sx = clampOffset(widget.value, p.horizontalLimit);
  return {f.x + c.inset - sx, f.y + fmax(z, (sizeOrZero(f.height) - kLineHeightFactor * z) * 0.5f + z)};
}

DrawText drawTextOf(const DesignTokens& tokens, std::string_view text, uint64_t fontId, Point origin, Color color,
                    const TextLayoutOptions& options, float textSize) noexcept {
  DrawText d{};
  d.objectId = 0;
  d.fontId = fontId;
  d.text = text.data();
  d.textLen = text.size();
  d.glyphs = nullptr;
  d.glyphCount = 0;
  d.layout = options;
  d.hasLayout = true;
  d.size = textSize;
  d.color = color;
  // Whatever the scale's valid flag, as every text painter snaps.
  const float scale = tokens.backingScale;
  if (tokens.snapTextOrigin != 0 && std::isfinite(scale) && scale > 0) {
    origin = {roundHalfAway(origin.x * scale) / scale, roundHalfAway(origin.y * scale) / scale};
  }
  d.origin = origin;
  return d;
}

// A range clamped to the text, put in order and moved back to code point
// starts.
struct NormalisedRange {
  uint64_t start;
  uint64_t end;
  [[nodiscard]] bool empty() const noexcept { return start == end; }
};

NormalisedRange normaliseRange(std::string_view text, uint64_t a, uint64_t b) noexcept {
  const uint64_t lo = std::min(a, b);
  const uint64_t hi = std::max(a, b);
  return {utf8::boundaryAtOrBefore(text, lo), utf8::boundaryAtOrBefore(text, hi)};
}

// A single line without a line feed lays out as one line at the origin, as
// wide as its bytes measure: its caret needs only the prefix's width, not a
// layout that measures the whole text again.
bool isPlainSingleLine(const Prepared& p) noexcept {
  return !wraps(p.context.options) && p.context.options.align == TextAlign::start &&
         (p.text.empty() || std::memchr(p.text.data(), '\n', p.text.size()) == nullptr);
}

OptionalRect caretRectOf(const Prepared& p, const DrawText& d, uint64_t offset, bool affinity) noexcept {
  if (!isPlainSingleLine(p) || p.text.empty()) {
    // Paragraphs lay out apart: the caret's own one is laid out, after the
    // lines of those before it.
    if (const ParagraphLines* c = paragraphLinesOf(p)) {
      const uint64_t o = utf8::codePointStartAt(p.text, offset);
      const uint64_t at = paragraphAt(*c, o);
      uint64_t before = 0;
      for (uint64_t i = 0; i < at; ++i) before += c->lines[i];
      return text_layout::layoutTextCaretRectFromLine(d, p.context.options, o, affinity, c->starts[at], before);
    }
    return text_layout::layoutTextCaretRectWithAffinity(d, p.context.options, offset, affinity);
  }
  const float z = p.context.textSize;
  const float width = measuredWidth(p.context.options.measurer, d.fontId, p.text.substr(0, offset), z);
  const float lineHeight = text_layout::effectiveLineHeight(p.context.options.lineHeight, z);
  return {{d.origin.x + width, d.origin.y - z, 1.0f, fmax(lineHeight, 1.0f)}, true};
}

}  // namespace

bool isCodeEditor(const Widget& widget) noexcept { return widget.lineNumbers != 0; }

bool isTextInput(const Widget& widget) noexcept {
  return widget_kinds::isTextInputKind(widget.kind) || isCodeEditor(widget);
}

TextInputLayoutContext textInputLayoutContext(const Widget& widget, Rect frame, const DesignTokens& tokens) noexcept {
  TextInputLayoutContext c;
  c.textSize = widget_metrics::widgetBodyTextSize(widget, tokens);
  c.inset = widgetTextInputInset(widget, tokens);
  c.trailingReserve = trailingReserve(widget, c.textSize, c.inset);
  c.multiLine = isMultiLine(widget, frame, c.textSize);
  c.options.measurer = tokens.measurer;
  c.options.maxWidth = fmax(frame.width - c.inset - c.trailingReserve, 1.0f);
  c.options.lineHeight = kLineHeightFactor * c.textSize;
  c.options.wrap = c.multiLine ? TextWrap::word : TextWrap::none;
  c.options.align = TextAlign::start;
  c.options.overflow = TextOverflow::clip;
  c.fontId = fontFor(widget, tokens);
  return c;
}

std::string_view presentedText(const Widget& widget) noexcept { return presentedTextOf(widget); }

float widgetTextInputInset(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (isCodeEditor(widget)) return widget_metrics::lineNumberGutterWidth(widget, tokens);
  const float padding = densityStepSpacing(widget, tokens, tokens::kSpaceMd);
  if (widget.kind != WidgetKind::search_field && widget.kind != WidgetKind::combo_box) return padding;
  // The leading icon and its gap.
  const float z = widget_metrics::widgetBodyTextSize(widget, tokens);
  const float density = widget_metrics::densityScale(tokens);
  const float icon = fmax(z - 2.0f, 8.0f * density * widget_metrics::sizeStepScale(widget.size));
  return padding + icon + densityStepSpacing(widget, tokens, tokens::kSpaceSm);
}

Rect widgetTextInputClipRect(const Widget& widget, Rect frame, const DesignTokens& tokens,
                             const TextLayoutOptions& options, float textSize, float inset) noexcept {
  return clipRectOf(widget, frame, tokens, options, textSize, inset);
}

Point widgetTextInputOrigin(const Widget& widget, Rect frame, const DesignTokens& tokens,
                            const TextLayoutOptions& options, float textSize, float inset) noexcept {
  Prepared p;
  p.context = textInputLayoutContext(widget, frame, tokens);
  p.context.options = options;
  p.context.textSize = textSize;
  p.context.inset = inset;
  p.context.multiLine = wraps(options);
  p.text = presentedTextOf(widget);
  p.clip = clipRectOf(widget, frame, tokens, options, textSize, inset);
  // The origin reads the limit only to clamp the scroll offset into
  // [0, limit]: an offset of zero or less clamps to 0 whatever the limit,
  // and the text need not be measured for it.
  const float offset = isCodeEditor(widget) ? widget.scrollX : widget.value;
  p.horizontalLimit = offset <= 0 ? 0.0f : horizontalLimitOf(widget, tokens, p.text, options, textSize, p.clip.width);
  return originOf(widget, frame, tokens, p);
}

DrawText widgetTextInputDrawText(const Widget& widget, const DesignTokens& tokens, Point origin, Color color,
                                 const TextLayoutOptions& options, float textSize) noexcept {
  return drawTextOf(tokens, presentedTextOf(widget), fontFor(widget, tokens), origin, color, options, textSize);
}

DrawText widgetTextInputDrawTextOf(const TextInputPaintGeometry& geometry, const DesignTokens& tokens,
                                   Color color) noexcept {
  const TextInputLayoutContext& c = geometry.context;
  return drawTextOf(tokens, geometry.text, c.fontId, geometry.origin, color, c.options, c.textSize);
}

uint64_t widgetTextInputLineCount(const Widget& widget, uint64_t fontId, const TextLayoutOptions& options,
                                  float textSize) noexcept {
  return lineCountOf(presentedTextOf(widget), fontId, options, textSize);
}

float widgetTextInputMaxHorizontalScrollOffset(const Widget& widget, Rect frame, const DesignTokens& tokens,
                                               const TextLayoutOptions& options, float textSize, float inset) noexcept {
  const Rect clip = clipRectOf(widget, frame, tokens, options, textSize, inset);
  return horizontalLimitOf(widget, tokens, presentedTextOf(widget), options, textSize, clip.width);
}

bool widgetTextInputClipsText(const Widget& widget, Rect frame, const DesignTokens& tokens,
                              const TextLayoutOptions& options, float textSize, float inset) noexcept {
  if (const std::optional<bool> decided = clipsWhateverTheWidth(widget, options)) return *decided;
  const Rect clip = clipRectOf(widget, frame, tokens, options, textSize, inset);
  const float limit = horizontalLimitOf(widget, tokens, presentedTextOf(widget), options, textSize, clip.width);
  return clipsByWidth(widget, tokens, options, textSize, clip.width, limit);
}

TextInputPaintGeometry widgetTextInputPaintGeometry(const Widget& widget, Rect frame,
                                                    const DesignTokens& tokens) noexcept {
  TextInputPaintGeometry g;
  g.context = textInputLayoutContext(widget, frame, tokens);
  const TextLayoutOptions& options = g.context.options;
  const float z = g.context.textSize;
  Prepared p;
  p.context = g.context;
  p.context.multiLine = wraps(options);
  p.text = presentedTextOf(widget);
  p.clip = clipRectOf(widget, frame, tokens, options, z, g.context.inset);
  // One measuring serves both the clip decision and the scroll clamp; the
  // clamp reads it only for a positive offset.
  const std::optional<bool> decided = clipsWhateverTheWidth(widget, options);
  const float offset = isCodeEditor(widget) ? widget.scrollX : widget.value;
  const float limit =
      !decided || offset > 0 ? horizontalLimitOf(widget, tokens, p.text, options, z, p.clip.width) : 0.0f;
  p.horizontalLimit = offset <= 0 ? 0.0f : limit;
  g.text = p.text;
  g.clip = p.clip;
  g.origin = originOf(widget, frame, tokens, p);
  g.clipsText = decided ? *decided : clipsByWidth(widget, tokens, options, z, p.clip.width, limit);
  return g;
}

float widestLogicalLineWidth(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                             float textSize) noexcept {
  if (measurer != nullptr && measurer->measureAdvances != nullptr) {
    if (const std::optional<float> w = widestLineByAdvances(measurer, fontId, text, textSize)) return *w;
  }
  return widestLineOf(measurer, fontId, text, textSize);
}

TextRangeBounds textRangeBounds(const DrawText& text, const TextLayoutOptions& options, uint64_t start,
                                uint64_t end) noexcept {
  const std::string_view bytes = text.textView();
  const NormalisedRange range = normaliseRange(bytes, start, end);
  if (range.empty()) return {};
  TextRangeBounds out;
  text_layout::TextLineIterator it = text_layout::TextLineIterator::start(text, options);
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  while (const std::optional<text_layout::TextLayoutLine> line = it.next()) {
    const uint64_t s = std::min<uint64_t>(line->textStart, bytes.size());
    const uint64_t e = std::min<uint64_t>(s + line->textLen, bytes.size());
    const uint64_t a = std::max(range.start, s);
    const uint64_t b = std::min(range.end, e);
    if (a >= b) continue;
    const float xa = text_layout::textLineCaretX(text, *line, a);
    const float xb = text_layout::textLineCaretX(text, *line, b);
    Rect piece{fmin(xa, xb), line->rect.y, fmax(std::fabs(xb - xa), 1.0f), fmax(line->rect.height, 1.0f)};
    if (piece.height < 0) {
      piece.y += piece.height;
      piece.height = -piece.height;
    }
    if (out.count == 0) {
      x0 = piece.x;
      y0 = piece.y;
      x1 = piece.x + piece.width;
      y1 = piece.y + piece.height;
    } else {
      x0 = fmin(x0, piece.x);
      y0 = fmin(y0, piece.y);
      x1 = fmax(x1, piece.x + piece.width);
      y1 = fmax(y1, piece.y + piece.height);
    }
    ++out.count;
  }
  if (out.count == 0) return {};
  out.rect = {x0, y0, x1 - x0, y1 - y0};
  out.present = true;
  return out;
}

TextInputGeometry textGeometryForWidget(const Widget& widget, const DesignTokens& tokens) noexcept {
  TextInputGeometry g;
  if (!isTextInput(widget) || widget.disabled != 0) return g;
  const Prepared p = prepare(widget, tokens);
  const Point origin = originOf(widget, widget.frame, tokens, p);
  const DrawText d =
      drawTextOf(tokens, p.text, p.context.fontId, origin, {0, 0, 0, 1}, p.context.options, p.context.textSize);
  if (widget.selection) {
    const NormalisedRange r = normaliseRange(p.text, widget.selection->anchor, widget.selection->focus);
    if (r.empty()) {
      g.caret = caretRectOf(p, d, r.start, widget.selection->affinity != 0);
    } else {
      const TextRangeBounds b = textRangeBounds(d, p.context.options, r.start, r.end);
      g.selectionPieceCount = b.count;
      g.selectionBounds = {b.rect, b.present};
    }
  }
  if (widget.composition) {
    const NormalisedRange r = normaliseRange(p.text, widget.composition->start, widget.composition->end);
    if (!r.empty()) {
      const TextRangeBounds b = textRangeBounds(d, p.context.options, r.start, r.end);
      g.compositionPieceCount = b.count;
      g.compositionBounds = {b.rect, b.present};
    }
  }
  return g;
}

std::optional<Rect> textInputViewportForWidget(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (!isTextInput(widget) || widget.disabled != 0) return std::nullopt;
  const TextInputLayoutContext c = textInputLayoutContext(widget, widget.frame, tokens);
  return clipRectOf(widget, widget.frame, tokens, c.options, c.textSize, c.inset);
}

float textInputMaxScrollOffsetForWidget(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (!isTextInput(widget)) return 0;
  const TextInputLayoutContext c = textInputLayoutContext(widget, widget.frame, tokens);
  const Rect clip = clipRectOf(widget, widget.frame, tokens, c.options, c.textSize, c.inset);
  const auto lines = static_cast<float>(lineCountOf(presentedTextOf(widget), c.fontId, c.options, c.textSize));
  return fmax(kLineHeightFactor * c.textSize * lines - clip.height, 0.0f);
}

float textInputMaxHorizontalScrollOffsetForWidget(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (!isTextInput(widget)) return 0;
  return prepare(widget, tokens).horizontalLimit;
}

float textInputCaretVisibleScrollOffsetForWidget(const Widget& widget, const DesignTokens& tokens,
                                                 float currentOffset) noexcept {
  if (!isTextInput(widget)) return 0;
  const Prepared p = prepare(widget, tokens);
  const float m = p.horizontalLimit;
  const float s = clampOffset(currentOffset, m);
  const float c = p.clip.width;
  if (!widget.selection || p.context.multiLine || !(c > 0)) return s;
  const uint64_t focus = utf8::boundaryAtOrBefore(p.text, widget.selection->focus);
  uint64_t lineStart = 0;
  if (isCodeEditor(widget) && focus > 0) {
    const size_t feed = p.text.substr(0, focus).rfind('\n');
    if (feed != std::string_view::npos) lineStart = feed + 1;
  }
  const float caret = measuredWidth(p.context.options.measurer, p.context.fontId,
                                    p.text.substr(lineStart, focus - lineStart), p.context.textSize);
  const float margin = fmin(0.25f * c, 8.0f);
  return fmax(fmin(fmin(caret - margin, fmax(caret + margin + 1.0f - c, s)), m), 0.0f);
}

TextInputCaretScrollGeometry textInputCaretScrollGeometryForWidget(const Widget& widget,
                                                                   const DesignTokens& tokens) noexcept {
  TextInputCaretScrollGeometry g;
  if (!isTextInput(widget) || widget.disabled != 0 || !widget.selection) return g;
  const Prepared p = prepare(widget, tokens);
  const NormalisedRange r = normaliseRange(p.text, widget.selection->anchor, widget.selection->focus);
  if (!r.empty()) return g;
  g.viewport = p.clip;
  const Point origin = originOf(widget, widget.frame, tokens, p);
  const DrawText d =
      drawTextOf(tokens, p.text, p.context.fontId, origin, {0, 0, 0, 1}, p.context.options, p.context.textSize);
  g.caret = caretRectOf(p, d, r.start, widget.selection->affinity != 0);
  const auto lines = static_cast<float>(lineCountOf(p));
  g.maxScrollOffset = fmax(kLineHeightFactor * p.context.textSize * lines - p.clip.height, 0.0f);
  return g;
}

float textInputContentExtentForWidget(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (!isTextInput(widget)) return 0;
  const TextInputLayoutContext c = textInputLayoutContext(widget, widget.frame, tokens);
  const auto lines = static_cast<float>(lineCountOf(presentedTextOf(widget), c.fontId, c.options, c.textSize));
  return kLineHeightFactor * c.textSize * lines;
}

float textInputContentWidthForWidget(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (!isTextInput(widget)) return 0;
  const Prepared p = prepare(widget, tokens);
  return p.clip.width + p.horizontalLimit;
}

TextCaretHit textCaretPositionForWidgetPoint(const Widget& widget, Point point, const DesignTokens& tokens) noexcept {
  if (!isTextInput(widget) || widget.disabled != 0) return {};
  const Prepared p = prepare(widget, tokens);
  const Point origin = originOf(widget, widget.frame, tokens, p);
  const DrawText d =
      drawTextOf(tokens, p.text, p.context.fontId, origin, {0, 0, 0, 1}, p.context.options, p.context.textSize);
  const text_layout::TextCaretPosition hit =
      text_layout::layoutTextCaretPositionForPoint(d, p.context.options, point.x, point.y);
  if (!hit.present) return {};
  const std::string_view text = widget.text;
  uint64_t offset = utf8::boundaryAtOrBefore(text, hit.offset);
  bool affinity = hit.affinity;
  // A caret never rests inside a CR LF pair.
  if (offset > 0 && offset < text.size() && text[offset] == '\n' && text[offset - 1] == '\r') {
    --offset;
    affinity = false;
  }
  return {offset, affinity};
}

}  // namespace vorlin::widget_text_input
