// Code text: the runs of a code editor's highlighted lines, or of a
// syntax-coloured paragraph's own spans, that fall inside a clip. A long
// text costs what is on screen: the non-wrapping editor finds its first
// line by counting line feeds and brings the highlighter's state there with
// one pass over the bytes above; the wrapping editor must lay out every
// line above the clip to know where its visual lines fall, but emits
// nothing for them; a paragraph is laid out in windows of 128 visual lines
// from the first one it shows. Text bytes are held to a budget so that one
// widget cannot fill the list's text storage.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/paint/code/code.hpp"
#include "vorlin/paint/code/highlight.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::widget_render {

using commands::CanvasCommand;
using commands::Color;
using commands::Point;
using commands::Rect;
using text_spans::TextSpanFragment;
using text_spans::TextSpanLayout;
using text_spans::TextSpanLayoutOptions;
using namespace widget_render_code;

namespace {

constexpr uint64_t kCodeRunSeed = 0x436f646552756e73ULL;
constexpr uint64_t kCodeParagraphLineSeed = 0x436f6465506c6e65ULL;
constexpr uint64_t kCodeParagraphSpanSeed = 0x436f646550737061ULL;
constexpr uint64_t kCodeWindowLines = text_spans::kMaxRecordedLines;

// Where `part` starts inside `whole`, when its bytes lie there.
std::optional<uint64_t> codeOffsetInside(std::string_view whole, std::string_view part) noexcept {
  const auto base = reinterpret_cast<uintptr_t>(whole.data());
  const auto at = reinterpret_cast<uintptr_t>(part.data());
  if (whole.data() == nullptr || part.data() == nullptr || at < base) return std::nullopt;
  const uintptr_t offset = at - base;
  if (offset > whole.size() || part.size() > whole.size() - offset) return std::nullopt;
  return static_cast<uint64_t>(offset);
}

void codeWord(Wyhash& h, uint64_t v) noexcept {
  std::array<uint8_t, 8> bytes{};
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
  h.update(std::span<const uint8_t>(bytes));
}

uint64_t codeNonZero(uint64_t h) noexcept { return h == 0 ? 1 : h; }

// The id of a paragraph's run (see emitVisibleCodeTextSpansWidget).
uint64_t codeParagraphRunId(const Widget& copy, const TextSpanFragment& fr) noexcept {
  if (const std::optional<uint64_t> at = codeOffsetInside(copy.text, fr.text)) {
    Wyhash h(kCodeParagraphLineSeed);
    codeWord(h, copy.id);
    codeWord(h, fr.line);
    codeWord(h, *at);
    return codeNonZero(h.final());
  }
  Wyhash h(kCodeParagraphSpanSeed);
  codeWord(h, copy.id);
  codeWord(h, fr.line);
  codeWord(h, fr.span);
  const std::string_view spanText = fr.span < copy.spans.size() ? copy.spans[fr.span].text : std::string_view{};
  if (const std::optional<uint64_t> at = codeOffsetInside(spanText, fr.text)) {
    codeWord(h, *at);
    return codeNonZero(h.final());
  }
  std::array<uint8_t, 4> x{};
  const uint32_t xBits = std::bit_cast<uint32_t>(fr.x);
  for (size_t i = 0; i < 4; ++i) x[i] = static_cast<uint8_t>(xBits >> (8 * i));
  h.update(std::span<const uint8_t>(x));
  codeWord(h, fr.text.size());
  h.update(fr.text);
  return codeNonZero(h.final());
}

bool codeScaleUsable(const DesignTokens& tokens) noexcept {
  return tokens.backingScaleValid != 0 && std::isfinite(tokens.backingScale) && tokens.backingScale > 0;
}

// A non-negative, finite scroll offset (anything else scrolls nothing).
float codeScrollOffset(float v) noexcept { return std::isfinite(v) && v > 0 ? v : 0.0f; }

// What one paint of code text works with.
struct CodeTextPaint {
  WidgetCommandWriter& writer;
  const Widget& copy;
  const DesignTokens& tokens;
  const CodeTextOverride& override;
  CodePaintBudget budget;
  TextSpanLayoutOptions options;
  Rect clip;
  float textLeft = 0;
  float textTop = 0;
  float lineHeight = 0;
  bool editor = false;
  // Set once the budget ends: no further run is emitted in this paint.
  bool stopped = false;

  // The colour of a run: the override's, else the span's token.
  [[nodiscard]] Color runColour(const TextSpan& span) const noexcept {
    if (override.hasColour) return override.colour;
    return tokens::colorTokenValue(tokens.colors, span.color.value_or(code::kCodeText));
  }

  // Emits every run of `layout` that the clip shows. `lineTop` is where
  // the layout's visual line 0 starts; `lineIndex` the source line (editor
  // ids); `spans` the spans the layout was made of.
  Status emitRuns(const TextSpanLayout& layout, std::span<const TextSpan> spans, float lineTop,
                  uint64_t lineIndex) noexcept {
    const float clipRight = clip.x + clip.width;
    const float clipBottom = clip.y + clip.height;
    for (const TextSpanFragment& fr : layout.fragments) {
      if (stopped) return {};
      if (fr.text.empty() || fr.span >= spans.size()) continue;
      const float runLeft = textLeft + fr.x;
      const float runTop = lineTop + static_cast<float>(fr.line) * lineHeight;
      // The run's box must overlap the clip with positive width and height.
      if (!(fmin(runLeft + fr.width, clipRight) > fmax(runLeft, clip.x))) continue;
      if (!(fmin(runTop + lineHeight, clipBottom) > fmax(runTop, clip.y))) continue;
      const TextSpan& span = spans[fr.span];
      const std::optional<text_spans::TextSpanVisibleSlice> slice =
          text_spans::textSpanRunVisibleSlice(span, fr, options, clip.x - runLeft, clipRight - runLeft);
      if (!slice || slice->text.empty()) continue;
      if (writer.count >= budget.commandLimit) {
        stopped = true;
        return {};
      }
      std::string_view bytes = slice->text;
      const uint64_t room =
          budget.textBytesUsed < budget.textByteLimit ? budget.textByteLimit - budget.textBytesUsed : 0;
      if (bytes.size() > room) bytes = bytes.substr(0, utf8::boundaryAtOrBefore(bytes, room));
      if (bytes.empty()) {
        stopped = true;
        return {};
      }
      // A widget without an id gives its runs none either (see codeObjectId).
      uint64_t id = 0;
      if (copy.id != 0) id = editor ? editableCodeRunCommandId(copy, lineIndex, fr.text) : codeParagraphRunId(copy, fr);
      if (override.hasSalt) id = saltedCodeObjectId(id, override.salt);

      commands::DrawText d{};
      d.objectId = id;
      d.fontId = fr.fontId;
      d.text = bytes.data();
      d.textLen = bytes.size();
      d.glyphs = nullptr;
      d.glyphCount = 0;
      d.layout = commands::TextLayoutOptions{tokens.measurer,
                                             0,
                                             lineHeight,
                                             commands::TextWrap::none,
                                             commands::TextAlign::start,
                                             commands::TextOverflow::clip};
      d.hasLayout = true;
      d.size = fr.size;
      d.origin = Point{snapCoordinateToPixels(runLeft + slice->xOffset, tokens),
                       snapCoordinateToPixels(lineTop + fr.baseline, tokens)};
      d.color = runColour(span);
      VORLIN_TRY(writer.append(d));
      budget.textBytesUsed += bytes.size();
    }
    return {};
  }
};

// The highlighter's view of one editor paint: the language and the state
// carried from line to line.
struct CodeLineHighlighter {
  code::CodeLanguage language;
  code::CodeHighlightState state{};
  std::array<TextSpan, code::kHighlightSpanCapacity> spans{};

  // The spans of one line (its bytes with their line feed); an empty line
  // is one empty plain span.
  std::span<const TextSpan> line(std::string_view bytes) noexcept {
    if (bytes.empty()) {
      spans[0] = TextSpan{};
      spans[0].mono = true;
      spans[0].color = code::kCodeText;
      return std::span<const TextSpan>(spans.data(), 1);
    }
    return code::highlightWithState(bytes, language, spans, state);
  }
};

// The end of the line starting at `pos`: its line feed's index, or the
// text's length.
size_t codeLineEnd(std::string_view text, size_t pos) noexcept {
  if (pos >= text.size()) return text.size();
  const void* feed = std::memchr(text.data() + pos, '\n', text.size() - pos);
  return feed == nullptr ? text.size() : static_cast<size_t>(static_cast<const char*>(feed) - text.data());
}

// Where an editor's line walk starts: the source line, its first byte and
// its first visual line; the highlighter holds the state before it.
struct CodeWalkStart {
  uint64_t line = 0;
  size_t pos = 0;
  uint64_t visual = 0;
};

// What a seek found: nothing to paint (the text ends, or the clip's
// bottom comes, before the clip's first line), the walk's start, or a
// start that is not a line's (the empty text scrolled down, which paints
// nothing either way).
enum class CodeSeek : uint8_t { none, found, loose };

// The first clip line's, less one, start in a non-wrapping editor, and the
// state the lines above leave: from a resume point at or above it only the
// lines between are highlighted, else one pass over the bytes above.
CodeSeek seekCodeEditorNoWrap(const CodeTextPaint& p, CodeLineHighlighter& hl, const CodeEditorResume& resume,
                              CodeWalkStart& at) noexcept {
  const std::string_view text = p.copy.text;
  const uint64_t first = p.clip.y > p.textTop ? codeLineIndexAt(p.clip.y - p.textTop, p.lineHeight) : 0;
  const uint64_t start = first > 0 ? first - 1 : 0;
  at = CodeWalkStart{};
  if (resume.present && resume.line <= start) {
    at.line = resume.line;
    at.pos = resume.pos;
    hl.state = resume.state;
    for (; at.line < start; ++at.line) {
      const size_t end = codeLineEnd(text, at.pos);
      if (end >= text.size()) return CodeSeek::none;  // the text ends above the clip
      (void)hl.line(text.substr(at.pos, end + 1 - at.pos));
      at.pos = end + 1;
    }
    at.visual = at.line;
    return CodeSeek::found;
  }
  if (first > 1) {
    at.line = start;
    at.visual = start;
    if (text.empty()) return CodeSeek::loose;
    for (uint64_t line = 0; line < start; ++line) {
      const size_t end = codeLineEnd(text, at.pos);
      if (end >= text.size()) return CodeSeek::none;  // the text ends above the clip
      at.pos = end + 1;
    }
    CodePrefixHighlightCount& count = codePrefixHighlightCount();
    ++count.calls;
    count.lastBytes = at.pos;
    if (at.pos > 0) {
      std::array<TextSpan, code::kHighlightSpanCapacity> discarded{};
      (void)code::highlightWithState(text.substr(0, at.pos), hl.language, discarded, hl.state);
    }
  }
  return CodeSeek::found;
}

Status emitCodeEditorNoWrap(CodeTextPaint& p, CodeLineHighlighter& hl, const CodeWalkStart& at) noexcept {
  const std::string_view text = p.copy.text;
  const uint64_t first = p.clip.y > p.textTop ? codeLineIndexAt(p.clip.y - p.textTop, p.lineHeight) : 0;
  const float clipBottom = p.clip.y + p.clip.height;
  const uint64_t last = clipBottom > p.textTop ? codeLineIndexAt(clipBottom - p.textTop, p.lineHeight) : first;

  text_spans::FragmentStorage fragmentsStorage;
  const text_spans::FragmentBuffer fragments = fragmentsStorage.buffer();
  CodePrefixHighlightCount& walked = codePrefixHighlightCount();
  walked.firstLine = at.line;
  size_t pos = at.pos;
  for (uint64_t line = at.line; line <= last + 1; ++line) {
    walked.lastLine = line;
    const size_t end = codeLineEnd(text, pos);
    const bool hasFeed = end < text.size();
    const std::string_view bytes = text.substr(pos, (hasFeed ? end + 1 : end) - pos);
    const std::span<const TextSpan> spans = hl.line(bytes);
    const TextSpanLayout layout = text_spans::layoutTextSpans(spans, p.options, fragments);
    VORLIN_TRY(p.emitRuns(layout, spans, p.textTop + static_cast<float>(line) * p.lineHeight, line));
    if (!hasFeed || p.stopped) break;
    pos = end + 1;
  }
  return {};
}

// The first line of a wrapping editor whose visual lines reach below the
// clip's top, with the state before it. Each line above is highlighted and
// laid out (only its layout tells how many visual lines it takes), from a
// resume point found for a clip no lower than this one when there is one.
CodeSeek seekCodeEditorWrapping(const CodeTextPaint& p, CodeLineHighlighter& hl, const CodeEditorResume& resume,
                                CodeWalkStart& at) noexcept {
  const std::string_view text = p.copy.text;
  const float clipBottom = p.clip.y + p.clip.height;
  at = CodeWalkStart{};
  if (resume.present && resume.clipTop <= p.clip.y) {
    at.line = resume.line;
    at.pos = resume.pos;
    at.visual = resume.visual;
    hl.state = resume.state;
  }
  text_spans::FragmentStorage fragmentsStorage;
  const text_spans::FragmentBuffer fragments = fragmentsStorage.buffer();
  for (;; ++at.line) {
    const size_t end = codeLineEnd(text, at.pos);
    const bool hasFeed = end < text.size();
    const float top = p.textTop + static_cast<float>(at.visual) * p.lineHeight;
    if (!(top < clipBottom)) return CodeSeek::none;
    const std::string_view bytes = text.substr(at.pos, (hasFeed ? end + 1 : end) - at.pos);
    const code::CodeHighlightState before = hl.state;
    const std::span<const TextSpan> spans = hl.line(bytes);
    const TextSpanLayout whole = text_spans::layoutTextSpans(spans, p.options, fragments);
    const uint64_t count = whole.lineCount > 0 ? whole.lineCount : 1;
    if (top + static_cast<float>(count) * p.lineHeight > p.clip.y) {
      hl.state = before;
      return CodeSeek::found;
    }
    at.visual += count;
    if (!hasFeed) return CodeSeek::none;
    at.pos = end + 1;
  }
}

Status emitCodeEditorWrapping(CodeTextPaint& p, CodeLineHighlighter& hl, const CodeWalkStart& at) noexcept {
  const std::string_view text = p.copy.text;
  const float clipBottom = p.clip.y + p.clip.height;
  text_spans::FragmentStorage fragmentsStorage;
  const text_spans::FragmentBuffer fragments = fragmentsStorage.buffer();
  uint64_t visual = at.visual;
  size_t pos = at.pos;
  for (uint64_t line = at.line;; ++line) {
    const size_t end = codeLineEnd(text, pos);
    const bool hasFeed = end < text.size();
    const float top = p.textTop + static_cast<float>(visual) * p.lineHeight;
    if (!(top < clipBottom)) break;
    const std::string_view bytes = text.substr(pos, (hasFeed ? end + 1 : end) - pos);
    const std::span<const TextSpan> spans = hl.line(bytes);
    const TextSpanLayout whole = text_spans::layoutTextSpans(spans, p.options, fragments);
    const uint64_t count = whole.lineCount > 0 ? whole.lineCount : 1;
    const float bottom = top + static_cast<float>(count) * p.lineHeight;
    if (bottom > p.clip.y) {
      const uint64_t firstVisible = p.clip.y > top ? codeLineIndexAt(p.clip.y - top, p.lineHeight) : 0;
      const uint64_t lastVisible = clipBottom > top ? codeLineIndexAt(clipBottom - top, p.lineHeight) : firstVisible;
      for (uint64_t window = firstVisible > 0 ? firstVisible - 1 : 0; window <= lastVisible && window < count;
           window += kCodeWindowLines) {
        // The first window is the layout just made.
        const TextSpanLayout layout =
            window == 0 ? whole : text_spans::layoutTextSpansUncached(spans, p.options, window, fragments);
        VORLIN_TRY(p.emitRuns(layout, spans, top, line));
        if (p.stopped) return {};
      }
    }
    visual += count;
    if (!hasFeed) break;
    pos = end + 1;
  }
  return {};
}

Status emitCodeParagraph(CodeTextPaint& p, bool lineHeightUsable) noexcept {
  const std::span<const TextSpan> spans = p.copy.spans;
  uint64_t first = 0;
  uint64_t last = 0;
  if (lineHeightUsable) {
    const float clipBottom = p.clip.y + p.clip.height;
    first = p.clip.y > p.textTop ? codeLineIndexAt(p.clip.y - p.textTop, p.lineHeight) : 0;
    last = clipBottom > p.textTop ? codeLineIndexAt(clipBottom - p.textTop, p.lineHeight) : first;
  }
  text_spans::FragmentStorage fragmentsStorage;
  const text_spans::FragmentBuffer fragments = fragmentsStorage.buffer();
  for (uint64_t window = first > 0 ? first - 1 : 0;; window += kCodeWindowLines) {
    const TextSpanLayout layout = window == 0
                                      ? text_spans::layoutTextSpans(spans, p.options, fragments)
                                      : text_spans::layoutTextSpansUncached(spans, p.options, window, fragments);
    VORLIN_TRY(p.emitRuns(layout, spans, p.textTop, 0));
    if (p.stopped || window + kCodeWindowLines > last || window + kCodeWindowLines >= layout.lineCount) break;
  }
  return {};
}

}  // namespace

uint64_t editableCodeRunCommandId(const Widget& copy, uint64_t lineIndex, std::string_view run) noexcept {
  Wyhash h(kCodeRunSeed);
  codeWord(h, copy.id);
  codeWord(h, lineIndex);
  if (const std::optional<uint64_t> at = codeOffsetInside(copy.text, run)) {
    codeWord(h, *at);
  } else {
    h.update(run);
  }
  return codeNonZero(h.final());
}

Status emitVisibleCodeTextSpansWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                      Rect visible, const CodeTextOverride& override) noexcept {
  CodeEditorResume resume;
  return emitCodeTextSpansResuming(writer, copy, tokens, visible, override, resume);
}

}  // namespace vorlin::widget_render

namespace vorlin::widget_render_code {

Status emitCodeTextSpansResuming(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                 Rect visible, const widget_render::CodeTextOverride& override,
                                 CodeEditorResume& resume) noexcept {
  using namespace widget_render;
  const bool editor = copy.lineNumbers != 0 && copy.kind == WidgetKind::text_area;
  const float size = widget_metrics::widgetBodyTextSize(copy, tokens);

  CodeTextPaint p{writer, copy, tokens, override, codePaintBudget(writer)};
  p.editor = editor;
  p.clip = commands::normalized(visible);
  p.options.font = tokens.font;
  p.options.monoFont = tokens.monoFont;
  p.options.measurer = tokens.measurer;
  p.options.size = size;
  p.options.lineHeight = 0;
  p.options.wrap = copy.noWrap != 0 ? commands::TextWrap::none : commands::TextWrap::word;
  p.options.align = copy.textAlign & 3;
  if (editor) {
    // The editor's text stands where the text-input geometry puts it (the
    // frame's corner moved right by the gutter; padding does not count
    // there) and wraps at its width, so that caret, selection and hit
    // testing find the characters they name.
    const widget_text_input::TextInputLayoutContext context = widget_text_input::textInputLayoutContext(copy, tokens);
    const Rect frame = commands::normalized(copy.frame);
    p.options.maxWidth = copy.noWrap != 0 ? 0.0f : context.options.maxWidth;
    // A wrapping editor never scrolls sideways.
    p.textLeft = frame.x + context.inset - (copy.noWrap != 0 ? codeScrollOffset(copy.scrollX) : 0.0f);
    p.textTop = frame.y - codeScrollOffset(copy.value);
  } else {
    const Rect content = widget_metrics::widgetTextSpanContentFrame(copy, tokens);
    p.options.maxWidth = content.width + (codeScaleUsable(tokens) ? 1.0f / tokens.backingScale : 0.0f);
    p.textLeft = content.x;
    p.textTop = content.y;
  }
  // The pitch follows the widget's own spans, also in an editor, whose
  // lines are laid out from the highlighter's spans of scale 1.
  p.lineHeight = codeLineHeight(copy.spans, p.options);
  const bool lineHeightUsable = std::isfinite(p.lineHeight) && p.lineHeight > 0;
  if (editor && !lineHeightUsable) return {};
  // The editor lays its lines out at that pitch, so that the visual lines
  // of a wrapped line keep to the same rows as its source lines and gutter.
  if (editor) p.options.lineHeight = p.lineHeight;

  if (writer.count >= p.budget.commandLimit) return {};
  if (!editor) {
    if (!override.hasSalt) {
      VORLIN_TRY(emitCodeLineDecorations(writer, copy, copy.spans, tokens, p.clip, p.textLeft, p.textTop, p.options,
                                         &p.budget, true));
      VORLIN_TRY(emitStaticTextSelectionBounded(writer, copy, tokens, p.budget.commandLimit));
    }
    return emitCodeParagraph(p, lineHeightUsable);
  }

  // The lines above the clip are walked once, for the decorations and the
  // text alike, and the walk's start is kept for the editor's later paints.
  CodeLineHighlighter hl{code::codeLanguageFromValue(copy.codeLanguage)};
  CodeWalkStart at;
  const CodeSeek seek =
      copy.noWrap != 0 ? seekCodeEditorNoWrap(p, hl, resume, at) : seekCodeEditorWrapping(p, hl, resume, at);
  if (seek == CodeSeek::found && !override.hasSalt && !resume.present) {
    resume.line = at.line;
    resume.pos = at.pos;
    resume.visual = at.visual;
    resume.clipTop = p.clip.y;
    resume.state = hl.state;
    resume.present = true;
  }
  if (!override.hasSalt && seek != CodeSeek::none) {
    // A non-wrapping editor paints its own numbers over the text.
    const CodeLineStart from =
        seek == CodeSeek::found ? CodeLineStart{at.line + 1, at.pos, at.visual} : CodeLineStart{};
    VORLIN_TRY(emitCodeLineDecorationsFrom(writer, copy, copy.spans, tokens, p.clip, p.textLeft, p.textTop, p.options,
                                           &p.budget, copy.noWrap == 0, from));
  }
  if (seek == CodeSeek::none) return {};
  return copy.noWrap != 0 ? emitCodeEditorNoWrap(p, hl, at) : emitCodeEditorWrapping(p, hl, at);
}

}  // namespace vorlin::widget_render_code
