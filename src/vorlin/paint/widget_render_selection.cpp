// The highlight of a selection in static text: one translucent rounded
// rectangle per visual line the selection touches, under the text. Plain
// text asks the text layout for the rectangles; span text is laid out in
// windows of 128 visual lines, so that a selection deep inside a long
// paragraph lays out only the windows around it (found by binary search)
// rather than every line before it.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/paint/parts/control_rules.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::widget_render {

using commands::CanvasCommand;
using commands::Color;
using commands::Paint;
using commands::Rect;
using text_spans::TextSpanFragment;
using text_spans::TextSpanLayout;
using text_spans::TextSpanLayoutOptions;

namespace {

// At most this many lines are highlighted by one call.
constexpr uint64_t kSelectionMaxRects = 64;
constexpr uint64_t kSelectionWindowLines = text_spans::kMaxRecordedLines;
// The seed of the highlight's ids, its own: the span texts, backgrounds and
// decorations and the selected glyphs of inputs hash (widget id, index)
// too, under seeds of theirs.
constexpr uint64_t kSelectionIdSeed = 0x53656c6563745263ULL;

struct SelectionRects {
  std::array<Rect, kSelectionMaxRects> rects{};
  uint64_t count = 0;
};

// Where `part` starts inside `whole`, when its bytes lie there.
std::optional<uint64_t> selectionOffsetInside(std::string_view whole, std::string_view part) noexcept {
  const auto base = reinterpret_cast<uintptr_t>(whole.data());
  const auto at = reinterpret_cast<uintptr_t>(part.data());
  if (whole.data() == nullptr || part.data() == nullptr || at < base) return std::nullopt;
  const uintptr_t offset = at - base;
  if (offset > whole.size() || part.size() > whole.size() - offset) return std::nullopt;
  return static_cast<uint64_t>(offset);
}

bool selectionScaleUsable(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

// What one window of span lines says about where it lies in the text.
struct SelectionWindow {
  std::optional<uint64_t> lastEnd;  // the largest end offset of its fragments in the text
  uint64_t lastLine = 0;            // the last line it recorded a fragment on
  bool truncated = false;
};

// The span layout seen from visual line `firstLine` on (the cached layout
// for the first window).
TextSpanLayout selectionWindowLayout(const Widget& copy, const TextSpanLayoutOptions& options, uint64_t firstLine,
                                     text_spans::FragmentBuffer buffer) noexcept {
  if (firstLine == 0) return text_spans::layoutTextSpans(copy.spans, options, buffer);
  return text_spans::layoutTextSpansUncached(copy.spans, options, firstLine, buffer);
}

SelectionWindow selectionWindowOf(const Widget& copy, const TextSpanLayout& layout) noexcept {
  SelectionWindow w;
  w.truncated = layout.truncated;
  for (const TextSpanFragment& fr : layout.fragments) {
    const std::optional<uint64_t> at = selectionOffsetInside(copy.text, fr.text);
    if (!at || fr.span >= copy.spans.size()) continue;
    const uint64_t end = *at + fr.text.size();
    if (!w.lastEnd || end > *w.lastEnd) w.lastEnd = end;
    if (fr.line > w.lastLine) w.lastLine = fr.line;
  }
  return w;
}

// Gathers one rectangle per visual line, merging the pieces of a line.
struct SelectionLineMerger {
  SelectionRects& out;
  float originX = 0;
  float originY = 0;
  float lineHeight = 0;
  std::optional<uint64_t> line;
  float x0 = 0;
  float x1 = 0;

  [[nodiscard]] bool full() const noexcept { return out.count >= kSelectionMaxRects; }

  void flush() noexcept {
    if (!line || full()) return;
    out.rects[out.count++] = Rect{originX + x0, originY + static_cast<float>(*line) * lineHeight, fmax(1.0f, x1 - x0),
                                  fmax(1.0f, lineHeight)};
    line.reset();
  }

  // A piece of line `l`; the same line seen again (a window laid out anew
  // from a line it already showed) merges as well, since merging is a union.
  void add(uint64_t l, float a, float b) noexcept {
    if (line && *line == l) {
      x0 = fmin(x0, a);
      x1 = fmax(x1, b);
      return;
    }
    flush();
    line = l;
    x0 = a;
    x1 = b;
  }
};

void selectionSpanRects(const Widget& copy, const DesignTokens& tokens, uint64_t start, uint64_t end,
                        SelectionRects& out) noexcept {
  const Rect content = widget_metrics::widgetTextSpanContentFrame(copy, tokens);
  // Laid out exactly as the span painters lay the text out: one device
  // pixel wider than the content.
  const float wrapWidth = content.width + (selectionScaleUsable(tokens) ? 1.0f / tokens.backingScale : 0.0f);
  const float size = widget_metrics::widgetBodyTextSize(copy, tokens);
  const TextSpanLayoutOptions options = widget_metrics::spanLayoutOptions(copy, tokens, size, wrapWidth);
  text_spans::FragmentStorage bufferStorage;
  const text_spans::FragmentBuffer buffer = bufferStorage.buffer();

  const TextSpanLayout whole = selectionWindowLayout(copy, options, 0, buffer);
  const uint64_t lines = whole.lineCount;
  const float lineHeight = whole.lineHeight;
  if (lines == 0 || !(lineHeight > 0) || !std::isfinite(lineHeight)) return;
  if (!std::isfinite(content.x) || !std::isfinite(content.y)) return;

  // The first window that does not end at or before the selection's start.
  const uint64_t windows = (lines + kSelectionWindowLines - 1) / kSelectionWindowLines;
  uint64_t lo = 0, hi = windows;
  SelectionWindow before;
  bool haveBefore = false;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    const SelectionWindow w =
        selectionWindowOf(copy, selectionWindowLayout(copy, options, mid * kSelectionWindowLines, buffer));
    // A window without fragments (blank lines only) says nothing of where
    // the selection starts: it counts as not before it, so the search never
    // skips the window that holds the start.
    if (w.lastEnd && *w.lastEnd <= start) {
      lo = mid + 1;
      before = w;
      haveBefore = true;
    } else {
      hi = mid;
    }
  }
  // A window that ran out of fragment room may hold more lines than it
  // recorded, the selection's start among them: the walk then begins again
  // at the last line it recorded.
  uint64_t first = lo * kSelectionWindowLines;
  if (lo > 0 && haveBefore && before.truncated && before.lastEnd) first = before.lastLine;

  SelectionLineMerger merger{out, content.x, content.y, lineHeight, std::nullopt, 0, 0};
  for (uint64_t skip = first; skip < lines && !merger.full();) {
    const TextSpanLayout layout = selectionWindowLayout(copy, options, skip, buffer);
    bool past = false;
    uint64_t lastLine = skip;
    for (const TextSpanFragment& fr : layout.fragments) {
      const std::optional<uint64_t> at = selectionOffsetInside(copy.text, fr.text);
      if (!at || fr.span >= copy.spans.size()) continue;
      if (fr.line > lastLine) lastLine = fr.line;
      const uint64_t a = *at;
      const uint64_t b = a + fr.text.size();
      // Fragments follow the text: from here on nothing is selected.
      if (a >= end) {
        past = true;
        break;
      }
      if (b <= start) continue;
      const TextSpan& span = copy.spans[fr.span];
      const uint64_t from = (start > a ? start : a) - a;
      const uint64_t to = (end < b ? end : b) - a;
      const float left = fr.x + text_spans::measureSpanSlice(span, fr.text.substr(0, from), options);
      const float right = fr.x + text_spans::measureSpanSlice(span, fr.text.substr(0, to), options);
      const float lo0 = fmin(fr.x, fr.x + fr.width), hi0 = fmax(fr.x, fr.x + fr.width);
      merger.add(fr.line, fmin(fmax(left, lo0), hi0), fmin(fmax(right, lo0), hi0));
      if (merger.full()) break;
    }
    if (past) break;
    // After a window short of room, go on from the last line it recorded
    // (its pieces merge with the ones already seen); else by a window.
    skip = layout.truncated && lastLine > skip ? lastLine : skip + kSelectionWindowLines;
  }
  merger.flush();
}

void selectionPlainRects(const Widget& copy, const DesignTokens& tokens, uint64_t start, uint64_t end,
                         SelectionRects& out) noexcept {
  const std::optional<Rect> frame = widget_render_control_rules::paintableFrame(copy.frame);
  if (!frame) return;
  const Rect f = *frame;
  // Placed as the text painter places the text: one line at the frame's
  // left, centred by its line box, one device pixel wider than the frame.
  const float size = widget_metrics::widgetBodyTextSize(copy, tokens);
  const float lineHeight = widget_metrics::kLineHeightFactor * size;
  const float width = f.width + (selectionScaleUsable(tokens) ? 1.0f / tokens.backingScale : 0.0f);
  commands::DrawText d{};
  d.fontId = tokens.font;
  d.text = copy.text.data();
  d.textLen = copy.text.size();
  const commands::TextAlign align = copy.textAlign == 1   ? commands::TextAlign::center
                                    : copy.textAlign == 2 ? commands::TextAlign::end
                                                          : commands::TextAlign::start;
  d.layout = commands::TextLayoutOptions{
      tokens.measurer, width,
      lineHeight,      commands::TextWrap::none,
      align,           copy.textOverflow == 1 ? commands::TextOverflow::clip : commands::TextOverflow::ellipsis};
  d.hasLayout = true;
  d.size = size;
  d.origin = widget_render_control_rules::snapTextPoint(
      commands::Point{f.x, f.y + fmax((f.height - lineHeight) * 0.5f + size, size)}, tokens);
  std::array<text_layout::TextSelectionRect, kSelectionMaxRects> rects;
  const uint64_t n = text_layout::layoutTextSelectionRects(d, d.layout, start, end, std::span(rects));
  for (uint64_t i = 0; i < n && i < kSelectionMaxRects; ++i) out.rects[out.count++] = rects[i].rect;
}

uint64_t selectionRectId(uint64_t widgetId, uint64_t index) noexcept {
  uint8_t bytes[16];
  for (int k = 0; k < 8; ++k) {
    bytes[k] = static_cast<uint8_t>(widgetId >> (8 * k));
    bytes[8 + k] = static_cast<uint8_t>(index >> (8 * k));
  }
  const uint64_t h = wyhash(std::span<const uint8_t>(bytes), kSelectionIdSeed);
  return h == 0 ? 1 : h;
}

}  // namespace

Status emitStaticTextSelectionBounded(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                      uint64_t commandLimit) noexcept {
  if (copy.kind != WidgetKind::text || copy.text.empty() || !copy.selection) return {};
  const std::string_view text = copy.text;
  const uint64_t a = copy.selection->anchor, b = copy.selection->focus;
  const uint64_t start = utf8::boundaryAtOrBefore(text, a < b ? a : b);
  const uint64_t end = utf8::boundaryAtOrBefore(text, a < b ? b : a);
  if (start >= end) return {};

  SelectionRects rects;
  if (!copy.spans.empty()) {
    selectionSpanRects(copy, tokens, start, end, rects);
  } else {
    selectionPlainRects(copy, tokens, start, end, rects);
  }

  Color colour = copy.accentColor ? *copy.accentColor : tokens.colors.slots[14];
  colour.a = clamp01(tokens.selectionAlpha);
  const float radius = fmax(tokens.focusRingRadius, 0.0f);
  for (uint64_t j = 0; j < rects.count; ++j) {
    if (writer.count >= commandLimit) return {};
    VORLIN_TRY(writer.append(commands::FillRoundedRect{selectionRectId(copy.id, j), Paint::ofColor(colour),
                                                       snapRectToPixels(rects.rects[j], tokens),
                                                       commands::uniformRadii(radius)}));
  }
  return {};
}

}  // namespace vorlin::widget_render
