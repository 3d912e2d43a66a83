#pragma once
// Line layout of draw_text commands: where each line starts and ends, which
// bytes and glyphs it shows, whether it ends in an ellipsis, and the box it
// occupies. The frame planner, the renderer, caret geometry and text inputs
// all lay text out here, so they agree on every line break.
//
// The command's origin is the left end of the first line's baseline; line i
// has its baseline at origin.y + i × line height and its box runs from
// baseline − size to baseline − size + line height. Lines break only at line
// feeds (a carriage return stays in its line) and, when wrapping applies, where
// the width runs out. Layout allocates nothing: the iterator is a small value
// and lines go into the caller's array.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/text/run.hpp"

namespace vorlin::text_layout {

using commands::DrawText;
using commands::OptionalRect;
using commands::Point;
using commands::PositionedGlyph;
using commands::Rect;
using commands::TextAlign;
using commands::TextLayoutOptions;
using commands::TextOverflow;
using commands::TextWrap;

// A line's width may pass max_width by this much before it is ellided.
inline constexpr float kEllipsisTolerance = 0.125f;
// "…" (U+2026), drawn after the visible part of an ellided line.
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// The lines textBounds lays a command out into.
inline constexpr uint64_t kBoundsLineCapacity = 64;
// Starting states of the layout key's two FNV-1a 64 stages: the hashes of
// "glyph_run" and of "text_layout" from the standard offset basis.
inline constexpr uint64_t kGlyphRunKeySeed = 0xf344cfdbba168ac7ull;
inline constexpr uint64_t kTextLayoutKeySeed = 0x157cf5681e319699ull;

// A range [start, end) of bytes or glyphs.
struct Range {
  uint64_t start = 0;
  uint64_t end = 0;

  [[nodiscard]] uint64_t length() const noexcept { return end > start ? end - start : 0; }
};

struct TextLayoutLine {
  // The line's bytes; a line that ends at a line feed leaves the feed out.
  uint64_t textStart = 0;
  uint64_t textLen = 0;
  // The line's glyphs when the command has positioned glyphs, else the same
  // as the byte range.
  uint64_t sourceStart = 0;
  uint64_t sourceLen = 0;
  // When the line is cut for an ellipsis: how many of its bytes (glyphs) are
  // shown before it.
  std::optional<uint64_t> visibleTextLen;
  std::optional<uint64_t> visibleSourceLen;
  // x includes the alignment offset, width includes the ellipsis.
  Rect rect{};
  float baseline = 0;
  float ellipsisWidth = 0;  // 0 when the line has none
};

// All lines of one draw_text command. On TextLayoutLineListFull every
// other field is zero.
struct TextLayoutPlan {
  uint64_t fontId = 0;
  uint64_t textLen = 0;
  uint64_t glyphCount = 0;
  uint64_t layoutKey = 0;
  float size = 0;
  Point origin{};
  float maxWidth = 0;    // from the options, NaN or negative taken as 0
  float lineHeight = 0;  // likewise; 0 means 1.25 × size
  TextWrap wrap = TextWrap::none;
  TextAlign align = TextAlign::start;
  TextOverflow overflow = TextOverflow::ellipsis;
  TextLayoutLine* lines = nullptr;  // the caller's array
  uint64_t lineCount = 0;
  Rect bounds{};
  bool hasBounds = false;  // whenever there is at least one line
  int16_t error = 0;       // 0 or the code of TextLayoutLineListFull

  [[nodiscard]] std::span<const TextLayoutLine> lineSpan() const noexcept {
    return lines == nullptr ? std::span<const TextLayoutLine>{} : std::span(lines, lineCount);
  }
};

// What the ellipsis step found out about a line, handed to emit.
struct EllipsisFacts {
  // Set when the step ran: the line's width without the ellipsis (the full
  // width when it fits, else the visible part's).
  std::optional<float> width;
  std::optional<uint64_t> visibleTextLen;
  std::optional<uint64_t> visibleSourceLen;
  float ellipsisWidth = 0;
};

// 1.25 × size unless the options give a line height greater than 0.
[[nodiscard]] float effectiveLineHeight(float optionsLineHeight, float size) noexcept;

// The state of one layout run over a command's text (or its positioned
// glyphs): one line per call of next.
struct TextLineIterator {
  DrawText command{};           // the command's fields, its own layout options included
  TextLayoutOptions options{};  // the options in force
  uint64_t linesEmitted = 0;
  uint64_t position = 0;  // the next byte offset (text lines) or glyph index (glyph lines)
  float lineHeight = 0;   // the effective line height
  bool done = false;

  [[nodiscard]] static TextLineIterator start(const DrawText& command, const TextLayoutOptions& options) noexcept;

  // The next line, or nothing once the text is exhausted. Empty text gives
  // one empty line.
  [[nodiscard]] std::optional<TextLayoutLine> next() noexcept;

  // Places the line (baseline, box, alignment) and counts it.
  [[nodiscard]] TextLayoutLine emit(Range text, Range source, const EllipsisFacts& facts) noexcept;

 private:
  [[nodiscard]] std::optional<TextLayoutLine> nextTextLine() noexcept;
  [[nodiscard]] std::optional<TextLayoutLine> nextGlyphLine() noexcept;
};

// The byte offset where the line that starts at `start` ends: the next line
// feed, or with wrapping (word or character, and a positive finite
// max_width) the break where the running width first exceeds max_width.
[[nodiscard]] uint64_t nextTextLineEnd(std::string_view text, uint64_t start, uint64_t fontId,
                                       const TextLayoutOptions& options, float size) noexcept;

// Every line of the command laid out with `options` into the caller's array;
// the zero plan with TextLayoutLineListFull when more lines arrive than it
// holds.
[[nodiscard]] TextLayoutPlan layoutTextRunPlan(const DrawText& command, const TextLayoutOptions& options,
                                               std::span<TextLayoutLine> lines) noexcept;

// The plan's layout key: FNV-1a 64 over the command (stage 1, from
// kGlyphRunKeySeed) and then over the options in force (stage 2, from
// kTextLayoutKeySeed).
[[nodiscard]] uint64_t textLayoutKey(const DrawText& command, const TextLayoutOptions& options) noexcept;

// The conservative bounds of a draw_text: its laid-out lines (when it has
// layout options and at most 64 lines), else the glyph boxes or the measured
// single line, padded. Absent only without text and glyphs.
[[nodiscard]] OptionalRect textBounds(const DrawText& command) noexcept;

// The box of one line at baseline y with line height h. Text lines are as
// wide as their bytes measure: from the thread's cached advances when the
// command's own measurer has them and the cache already holds the whole text
// (only looked up, never filled here), else measureTextWidthForFont.
[[nodiscard]] Rect textLineBounds(const DrawText& command, Range text, Range glyphs, float baseline,
                                  float lineHeight) noexcept;

// The bytes that glyphs [first, first + count) draw: the span of their own
// ranges (clamped to the text, moved back to code point starts) when each of
// them has one, else the proportional range.
[[nodiscard]] Range textRangeForGlyphRangeWithGlyphs(std::string_view text, std::span<const PositionedGlyph> glyphs,
                                                     uint64_t first, uint64_t count) noexcept;

// The bytes of glyphs [first, first + count) of `total` glyphs taken as
// spread evenly over the text's code points; (0, 0) without glyphs or text.
[[nodiscard]] Range textRangeForGlyphRange(std::string_view text, uint64_t first, uint64_t count,
                                           uint64_t total) noexcept;

// Whether the glyph's text begins with a space or a tab (false past the
// last glyph).
[[nodiscard]] bool isGlyphTextBreak(const DrawText& command, uint64_t index) noexcept;

// --- Carets and selections, laid out with the same iterator that paints
// the text. Every offset handed in is clamped to the text and moved back
// to the start of its code point. Affinity picks, at an offset that ends
// one line and starts the next (a soft wrap without skipped bytes), the
// later line (true) or the earlier one (false).

// One piece of a selection: the bytes it covers and its box.
struct TextSelectionRect {
  uint64_t start = 0;
  uint64_t end = 0;
  Rect rect{};
};

// The caret position nearest a point.
struct TextCaretPosition {
  uint64_t offset = 0;
  bool affinity = false;
  bool present = false;
};

// The caret box at `offset`, at least 1 × 1; absent without a line.
[[nodiscard]] OptionalRect layoutTextCaretRectWithAffinity(const DrawText& command, const TextLayoutOptions& options,
                                                           uint64_t offset, bool affinity) noexcept;
// The same caret with the layout resumed at `lineStart`, taken as the start
// of line number `linesBefore`: the caller vouches that a run from the
// start reaches that line there (a paragraph start after a line feed, with
// the paragraph's lines before it counted) and that the caret lies at or
// after it.
[[nodiscard]] OptionalRect layoutTextCaretRectFromLine(const DrawText& command, const TextLayoutOptions& options,
                                                       uint64_t offset, bool affinity, uint64_t lineStart,
                                                       uint64_t linesBefore) noexcept;
// The caret's x in one laid-out line of the command.
[[nodiscard]] float textLineCaretX(const DrawText& command, const TextLayoutLine& line, uint64_t offset) noexcept;
// One rectangle per line the range [a, b) touches (either order), into
// `rects`; when they are full the last one absorbs the remaining lines.
// Answers how many were written.
[[nodiscard]] uint64_t layoutTextSelectionRects(const DrawText& command, const TextLayoutOptions& options, uint64_t a,
                                                uint64_t b, std::span<TextSelectionRect> rects) noexcept;
// The caret position under (x, y).
[[nodiscard]] TextCaretPosition layoutTextCaretPositionForPoint(const DrawText& command,
                                                                const TextLayoutOptions& options, float x,
                                                                float y) noexcept;

}  // namespace vorlin::text_layout
