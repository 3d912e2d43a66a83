#include "vorlin/widget/widget_text_select.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::widget_text_select {
namespace {

using text_spans::TextSpanFragment;
using text_spans::TextSpanLayout;
using text_spans::TextSpanLayoutOptions;

// Where `part` starts inside `whole`, or nothing when it does not lie inside
// it. Compared as addresses: span texts are slices of the widget's text as a
// rule, but nothing guarantees it.
std::optional<uint64_t> offsetInside(std::string_view whole, std::string_view part) noexcept {
  const auto base = reinterpret_cast<uintptr_t>(whole.data());
  const auto at = reinterpret_cast<uintptr_t>(part.data());
  if (whole.data() == nullptr || part.data() == nullptr || at < base) return std::nullopt;
  const uintptr_t offset = at - base;
  if (offset > whole.size() || part.size() > whole.size() - offset) return std::nullopt;
  return static_cast<uint64_t>(offset);
}

// A text origin rounded to device pixels, as the text painters place it.
float snapTextCoordinate(float v, const DesignTokens& tokens) noexcept {
  const float s = tokens.backingScale;
  if (tokens.snapTextOrigin == 0 || !std::isfinite(s) || !(s > 0)) return v;
  return std::round(v * s) / s;
}

commands::TextAlign alignOf(uint8_t align) noexcept {
  if (align == 1) return commands::TextAlign::center;
  if (align == 2) return commands::TextAlign::end;
  return commands::TextAlign::start;
}

// The line index under a vertical distance from the paragraph's top: 0 above
// it (and for NaN), the last line below it.
uint64_t lineUnder(float dy, float lineHeight, uint64_t lastLine) noexcept {
  const float q = dy / lineHeight;
  if (!(q >= 0)) return 0;
  if (!(q < static_cast<float>(lastLine))) return lastLine;
  return std::min(static_cast<uint64_t>(std::floor(q)), lastLine);
}

std::optional<uint64_t> plainTextHit(const Widget& w, const DesignTokens& tokens, float x, float y) noexcept {
  const float z = widget_metrics::widgetBodyTextSize(w, tokens);
  const float lineHeight = widget_metrics::kLineHeightFactor * z;
  const Rect f = w.frame;
  const Point origin{snapTextCoordinate(f.x, tokens),
                     snapTextCoordinate(f.y + vorlin::fmax(z, (f.height - lineHeight) * 0.5f + z), tokens)};
  commands::DrawText d{};
  d.fontId = tokens.font;
  d.text = w.text.data();
  d.textLen = w.text.size();
  d.layout = commands::TextLayoutOptions{
      tokens.measurer,      f.width,
      lineHeight,           commands::TextWrap::none,
      alignOf(w.textAlign), w.textOverflow == 1 ? commands::TextOverflow::clip : commands::TextOverflow::ellipsis};
  d.hasLayout = true;
  d.size = z;
  d.origin = origin;
  const text_layout::TextCaretPosition hit = text_layout::layoutTextCaretPositionForPoint(d, d.layout, x, y);
  if (!hit.present) return std::nullopt;
  return hit.offset;
}

bool isBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A text of blanks only lays out no fragment: its line t is split in two by
// half its measured width (or half the content width), the left half
// selecting the line's start and the right half what follows its LF.
uint64_t blankTextHit(const Widget& w, const TextSpanLayoutOptions& options, float contentWidth, float lineHeight,
                      float dy, float lx) noexcept {
  const std::string_view text = w.text;
  uint64_t feeds = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  if (text.ends_with('\n')) --feeds;
  const uint64_t t = lineUnder(dy, lineHeight, feeds);

  uint64_t start = 0;
  for (uint64_t seen = 0; seen < t; ++seen) start = text.find('\n', start) + 1;
  const size_t feed = text.find('\n', start);
  const uint64_t end = feed == std::string_view::npos ? text.size() : feed;
  const uint64_t after = feed == std::string_view::npos ? text.size() : feed + 1;

  // The spans must cover [start, end) in order without a gap for their
  // widths to stand for the line's.
  float width = 0;
  bool covered = start < end;
  uint64_t at = start;
  for (const TextSpan& span : w.spans) {
    if (!covered) break;
    const std::optional<uint64_t> s = offsetInside(text, span.text);
    if (!s) {
      covered = false;
      break;
    }
    const uint64_t from = std::max(*s, start);
    const uint64_t to = std::min(*s + span.text.size(), end);
    if (from >= to) continue;
    if (from != at) {
      covered = false;
      break;
    }
    width += text_spans::measureSpanSlice(span, text.substr(from, to - from), options);
    at = to;
  }
  covered = covered && at == end;

  float split = 0;
  if (covered && width != 0) {
    split = width * 0.5f;
  } else if (std::isfinite(contentWidth) && contentWidth > 0) {
    split = contentWidth * 0.5f;
  }
  return lx < split ? start : after;
}

// The offset inside one fragment under lx (from the fragment's x): the
// start of the first code point whose middle lies beyond it.
uint64_t hitInsideFragment(const TextSpan& span, const TextSpanFragment& fr, uint64_t fragmentStart,
                           const TextSpanLayoutOptions& options, float local) noexcept {
  const std::string_view t = fr.text;
  float w0 = 0;
  for (uint64_t at = 0; at < t.size();) {
    const uint64_t end = utf8::codePointEnd(t, at);
    const float w1 = vorlin::fmax(text_spans::measureSpanSlice(span, t.substr(0, end), options), w0 + 1);
    if ((w0 + w1) * 0.5f > local) return fragmentStart + at;
    w0 = w1;
    at = end;
  }
  return fragmentStart + t.size();
}

std::optional<uint64_t> spanTextHit(const Widget& w, const DesignTokens& tokens, float x, float y) noexcept {
  const Rect content = widget_metrics::widgetTextSpanContentFrame(w, tokens);
  const float z = widget_metrics::widgetBodyTextSize(w, tokens);
  const TextSpanLayoutOptions options = widget_metrics::spanLayoutOptions(w, tokens, z, content.width);
  text_spans::FragmentStorage bufferStorage;
  const text_spans::FragmentBuffer buffer = bufferStorage.buffer();
  TextSpanLayout layout = text_spans::layoutTextSpans(w.spans, options, buffer);
  if (layout.lineCount == 0 || !(layout.lineHeight > 0)) return std::nullopt;
  const float dy = y - content.y;
  const uint64_t target = lineUnder(dy, layout.lineHeight, layout.lineCount - 1);
  // The cached layout records only the first lines; a later one is laid
  // out again from that line on.
  if (target >= text_spans::kMaxRecordedLines) {
    layout = text_spans::layoutTextSpansUncached(w.spans, options, target, buffer);
  }
  const float lx = x - content.x;
  const std::string_view text = w.text;

  if (layout.fragments.empty()) {
    const bool blankOnly = std::all_of(text.begin(), text.end(), isBlank);
    if (!blankOnly) return text.size();
    return blankTextHit(w, options, content.width, layout.lineHeight, dy, lx);
  }

  bool onLine = false;
  uint64_t lineStart = 0;
  float endX = 0;
  uint64_t lastEnd = 0;  // of the line's last fragment
  for (const TextSpanFragment& fr : layout.fragments) {
    if (fr.line != target) continue;
    const std::optional<uint64_t> at = offsetInside(text, fr.text);
    if (!at || fr.text.empty() || fr.span >= w.spans.size()) return std::nullopt;
    if (!onLine) {
      onLine = true;
      lineStart = *at;
    }
    endX = fr.x + fr.width;
    lastEnd = *at + fr.text.size();
  }
  for (const TextSpanFragment& fr : layout.fragments) {
    if (fr.line != target || !(lx >= fr.x && lx < fr.x + fr.width)) continue;
    return hitInsideFragment(w.spans[fr.span], fr, *offsetInside(text, fr.text), options, lx - fr.x);
  }
  if (onLine) {
    if (lx >= endX) return text_spans::textSpanLineSourceEnd(text, lastEnd);
    return lineStart;
  }

  // Nothing on the target line: the next line's start, else the end of what
  // came before.
  for (const TextSpanFragment& fr : layout.fragments) {
    if (fr.line <= target) continue;
    const std::optional<uint64_t> at = offsetInside(text, fr.text);
    if (!at) return std::nullopt;
    return *at;
  }
  const TextSpanFragment& last = layout.fragments.back();
  const std::optional<uint64_t> at = offsetInside(text, last.text);
  if (!at) return std::nullopt;
  return *at + last.text.size();
}

uint64_t clampToCharacter(std::string_view text, uint64_t offset) noexcept {
  return utf8::boundaryAtOrBefore(text, offset);
}

}  // namespace

StaticTextSelection staticTextSelectionForWidgetPoint(const Widget& widget, std::optional<uint64_t> anchor,
                                                      const DesignTokens& tokens, float x, float y) noexcept {
  if (widget.kind != WidgetKind::text || widget.hidden != 0 || widget.disabled != 0 || widget.id == 0 ||
      widget.text.empty()) {
    return {};
  }
  const std::optional<uint64_t> hit =
      widget.spans.empty() ? plainTextHit(widget, tokens, x, y) : spanTextHit(widget, tokens, x, y);
  if (!hit) return {};
  const uint64_t focus = clampToCharacter(widget.text, *hit);
  return {clampToCharacter(widget.text, anchor.value_or(*hit)), focus, 0, 1};
}

}  // namespace vorlin::widget_text_select
