#pragma once
// What the code painters share: the object ids of their commands, the diff
// colours, the line pitch of code text and the budget one paint of code
// text works under. The colour tokens they name are the code colours
// (code_words) and the surfaces' slots. Every role a code widget paints
// more than once (per line, per rectangle) hashes (widget id, index) under
// a seed of its own, so that no two roles of one widget can ever give the
// same id: a paragraph with diff bands, numbers and a selection, or an
// editor that paints its gutter over the text painter's bands, stays
// diffable.
#include <cmath>
#include <cstdint>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/code/highlight.hpp"
#include "vorlin/paint/code/words.hpp"
#include "vorlin/paint/parts/surface_parts.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_render_code {

// The roles that hash (widget id, index).
enum class CodeIdRole : uint8_t {
  diffBand,       // the band behind a marked line (index: line number)
  diffMarker,     // "+" or "-" in the gutter (index: line number)
  lineNumber,     // the number in the gutter (index: line number)
  currentLine,    // the editor's current-line band (index 0)
  gutter,         // the editor's gutter background (0) and its current-line piece (1)
  gutterBand,     // the editor's own diff band over its gutter (index: line number)
  selectionClip,  // the editor's clip around one selection rectangle (index: rectangle)
};

// A widget without an id (0) gets no ids at all: two such widgets in one
// list would otherwise repeat each other's hashes, and the display-list
// diff refuses a list that repeats an id (0 is never paired).
[[nodiscard]] uint64_t codeObjectId(uint64_t widgetId, CodeIdRole role, uint64_t index) noexcept;
// An id painted a second time under a salt: wyhash of (id, salt), 0 → 1;
// 0 stays 0.
[[nodiscard]] uint64_t saltedCodeObjectId(uint64_t id, uint64_t salt) noexcept;

// Whether the theme is dark: 0.2126 R + 0.7152 G + 0.0722 B of the
// background below 0.5.
[[nodiscard]] bool codeThemeIsDark(const DesignTokens& tokens) noexcept;
// The band colour of an added (else removed) line for the theme.
[[nodiscard]] commands::Color codeDiffBandColour(const DesignTokens& tokens, bool added) noexcept;
// Whether diff markers are on: bit 7 of the line-number byte.
[[nodiscard]] constexpr bool codeDiffMarkersOn(const Widget& copy) noexcept {
  return (copy.lineNumberDigits & 0x80u) != 0;
}
// 1 added, 2 removed, 0 neither (also with markers off or past line 128).
[[nodiscard]] uint8_t codeLineMark(const Widget& copy, uint64_t lineNumber) noexcept;

// size × the largest span scale (not finite or not above 0 counts as 1; at
// least 1, as the span layout places its lines) × 1.25, or the options'
// fixed line height when above 0.
[[nodiscard]] float codeLineHeight(std::span<const TextSpan> spans, const TextSpanLayoutOptions& options) noexcept;

// The budget of one paint: the list's capacity less a reserve of
// min(256, capacity / 8) commands (at least 1), and the text bytes the
// list's draw_text commands already hold.
[[nodiscard]] widget_render::CodePaintBudget codePaintBudget(const WidgetCommandWriter& writer) noexcept;

// Whether a rectangle has positive width and height.
[[nodiscard]] bool codeRectHasArea(commands::Rect r) noexcept;
// The overlap of two rectangles (normalised), or an empty rectangle.
[[nodiscard]] commands::Rect codeRectIntersection(commands::Rect a, commands::Rect b) noexcept;

// A one-line draw_text in the monospace font inside a cell of `width`,
// aligned to its start or end, for the gutter's markers and numbers.
[[nodiscard]] commands::DrawText codeGutterText(uint64_t objectId, std::string_view text, float left, float top,
                                                float width, float lineHeight, float size, commands::TextAlign align,
                                                commands::Color colour, const DesignTokens& tokens) noexcept;

// The decimal digits of a line number, in the caller's buffer.
[[nodiscard]] std::string_view codeLineNumberText(uint64_t number, std::span<char, 20> buffer) noexcept;

// What the non-wrapping editor path highlighted, on this thread: the
// prefix calls made over the bytes above its first line (and the bytes of
// the last such call), and the first and last source line of the last
// paint's line walk. Tests read it to see that a deep scroll costs one
// prefix pass and a walk over the lines around the clip.
struct CodePrefixHighlightCount {
  uint64_t calls = 0;
  uint64_t lastBytes = 0;
  uint64_t firstLine = 0;
  uint64_t lastLine = 0;
};
[[nodiscard]] CodePrefixHighlightCount& codePrefixHighlightCount() noexcept;

// Where an editor's line walk starts and what the lines above it leave:
// the source line, its first byte, its first visual line (a wrapping
// editor's lines above may take several each) and the highlighter's state
// before it, found for a clip whose top is `clipTop`. An editor's first
// text paint finds it; the gutter and the selected text's second paints
// start from it instead of walking, highlighting and laying out the lines
// above the clip again.
struct CodeEditorResume {
  uint64_t line = 0;
  uint64_t pos = 0;
  uint64_t visual = 0;
  float clipTop = 0;
  code::CodeHighlightState state{};
  bool present = false;
};

// emitVisibleCodeTextSpansWidget with an editor's resume point: an absent
// one is filled by the first unsalted paint that finds its start, a
// present one is where the walk of a clip no higher than its own starts.
[[nodiscard]] Status emitCodeTextSpansResuming(WidgetCommandWriter& writer, const Widget& copy,
                                               const DesignTokens& tokens, commands::Rect visible,
                                               const widget_render::CodeTextOverride& override,
                                               CodeEditorResume& resume) noexcept;

// The first source line a decoration walk looks at: its number (from 1),
// its first byte and its first visual line. Lines above it must show
// nothing inside the clip.
struct CodeLineStart {
  uint64_t number = 1;
  uint64_t pos = 0;
  uint64_t visual = 0;
};

// emitCodeLineDecorations from a line other than the first.
[[nodiscard]] Status emitCodeLineDecorationsFrom(WidgetCommandWriter& writer, const Widget& copy,
                                                 std::span<const TextSpan> spans, const DesignTokens& tokens,
                                                 commands::Rect clip, float textLeft, float textTop,
                                                 const TextSpanLayoutOptions& options,
                                                 widget_render::CodePaintBudget* budget, bool paintNumbers,
                                                 CodeLineStart from) noexcept;

// Between the gutter's numbers and the code text.
inline constexpr float kCodeGutterMargin = 12;

// The visual line `distance` below a text's top lies on: floor(d / h); 0
// at or above the top, and a large but finite index past what can count.
[[nodiscard]] inline uint64_t codeLineIndexAt(float distance, float lineHeight) noexcept {
  if (!(distance > 0)) return 0;
  const double v = std::floor(static_cast<double>(distance) / static_cast<double>(lineHeight));
  if (!(v < 9.0e15)) return uint64_t{9000000000000000};
  return static_cast<uint64_t>(v);
}

}  // namespace vorlin::widget_render_code
