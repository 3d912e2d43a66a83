#pragma once
// The syntax highlighter: one forward pass over the bytes of a piece of code
// in one of the 17 languages, writing at most 32 coloured spans that point
// into the caller's text. A `CodeHighlightState` carries every construct that
// can outlive one call (open comments and strings, tags and elements, a
// Markdown fence or inline code span), so a text is highlighted line by line,
// each call getting one line with its newline; a call over the lines above
// the first painted one brings the state up to date. The scan always runs to
// the end of the input, also after the span output is full. Nothing is
// allocated or copied.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/paint/code/words.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/code_language.hpp"

namespace vorlin::code {

inline constexpr size_t kHighlightSpanCapacity = 32;
inline constexpr size_t kSavedTagCapacity = 32;
inline constexpr size_t kElementCapacity = 32;

// What a highlight call carries to the next one. The initial state is the
// value-initialised record: all zero except `atLineStart`.
struct CodeHighlightState {
  uint64_t braceDepth = 0;     // open '{' (html, jsx, tsx)
  uint64_t tagBraceDepth = 0;  // `braceDepth` when the current tag opened
  uint64_t savedTagBraceDepth[kSavedTagCapacity] = {};
  uint64_t savedTagCount = 0;  // 0..32, entries in use in the saved-tag arrays
  uint64_t elementBraceDepth[kElementCapacity] = {};
  uint64_t elementCount = 0;  // 0..32
  bool inTag = false;
  bool tagNamePending = false;
  bool savedTagNamePending[kSavedTagCapacity] = {};
  bool savedTagOpensElement[kSavedTagCapacity] = {};
  bool tagOpensElement = false;
  uint8_t lastSignificant = 0;  // last non-blank byte of the previous token (markup)
  bool inMarkupComment = false;
  bool inBlockComment = false;
  bool inLineComment = false;
  bool inDirectiveLine = false;
  uint8_t stringQuote = 0;
  bool inString = false;
  bool atLineStart = true;      // markdown
  uint8_t fenceChar = 0;        // markdown: '`' or '~' inside a fence, else 0
  uint8_t fenceLength = 0;      // markdown: the opening run, at most 255
  uint8_t inlineCodeTicks = 0;  // markdown: an open inline code span's ticks
};

using HighlightSpans = std::span<TextSpan, kHighlightSpanCapacity>;

// Highlights `text` into `spans`, reading and updating `state`. The answer is
// the written prefix of `spans`: 1 to 32 spans tiling the text (none for an
// empty text), written by `appendSpan`'s rule (no two neighbours share a
// colour); after 31 spans the 32nd covers the rest as `code_text`. Each
// span: text a slice of the input, monospace, colour the class or absent
// (an unclassified word), every other field at its default except scale 0.
[[nodiscard]] std::span<TextSpan> highlightWithState(std::string_view text, CodeLanguage language, HighlightSpans spans,
                                                     CodeHighlightState& state) noexcept;

// Appends the piece [start, end) of `text` by the highlighter's own output
// rule: dropped when empty, merged into the previous span when that ends
// at `start` with the same colour (or both none), else a new span; with 31
// spans written the 32nd takes [start, end of text) as `code_text`. False
// once the output has overflowed. A merged span is written again whole, as
// the highlighter writes its spans.
bool appendSpan(HighlightSpans spans, size_t& count, std::string_view text, size_t start, size_t end,
                std::optional<ColorToken> color) noexcept;

// The scanner's rules, exposed for the tests and the tool.
[[nodiscard]] bool stringQuote(CodeLanguage language, uint8_t byte) noexcept;
[[nodiscard]] bool backslashEscapesQuote(CodeLanguage language, const CodeHighlightState& state,
                                         uint8_t quote) noexcept;
[[nodiscard]] std::optional<size_t> yamlMappingKeyEnd(std::string_view text, size_t position) noexcept;
// 3 when `text` begins with "---" or "..." followed by the end, a blank or '#'.
[[nodiscard]] size_t yamlDocumentMarkerLength(std::string_view text) noexcept;
[[nodiscard]] size_t yamlSymbolEnd(std::string_view text, size_t position) noexcept;
// The length of a Rust character literal at the start of `text`, if one is.
[[nodiscard]] std::optional<size_t> rustCharLiteralLength(std::string_view text) noexcept;
[[nodiscard]] bool htmlLessThanStartsTag(std::string_view text, size_t position, CodeLanguage language,
                                         const CodeHighlightState& state) noexcept;
[[nodiscard]] bool htmlPreviousAllowsTag(uint8_t byte) noexcept;

}  // namespace vorlin::code
