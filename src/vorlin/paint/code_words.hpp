#pragma once
// Which colour class a word of code takes: by the word itself (literal words,
// keywords and type names of the language, words starting with '@') and,
// failing that, by what follows it (a call parenthesis, a CSS property colon
// or block brace). The word lists are constant strings of words separated by
// single spaces; nothing is allocated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/text/spans.hpp"
#include "vorlin/widget/code_language.hpp"

namespace vorlin::code {

// The seven code colour slots of the colour tokens, by id.
inline constexpr ColorToken kCodeText = 6;
inline constexpr ColorToken kCodeComment = 7;
inline constexpr ColorToken kCodeKeyword = 8;
inline constexpr ColorToken kCodeLiteral = 9;
inline constexpr ColorToken kCodeFunction = 10;
inline constexpr ColorToken kCodeProperty = 11;
inline constexpr ColorToken kCodeDirective = 12;

// "code_text" … "code_directive" for the seven code slots, "" for any other id.
[[nodiscard]] std::string_view codeColorName(ColorToken id) noexcept;

// One entry of the built-in keyword table of `keyword_map`.
struct KeywordMapEntry {
  std::string_view word;
  ColorToken color = kCodeKeyword;
};

// The built-in table, 77 entries sorted by word length.
[[nodiscard]] std::span<const KeywordMapEntry> keywordMapEntries() noexcept;
// The table's class for a word; none for a miss and for any word shorter
// than 2 or longer than 14 bytes (only entries of the word's length are read).
[[nodiscard]] std::optional<ColorToken> keywordMapLookup(std::string_view word) noexcept;

// True when `word` equals one of the list's space-separated words (an empty
// word never matches); with `caseInsensitive`, ASCII letters compare without
// case.
[[nodiscard]] bool wordInList(std::string_view word, std::string_view list, bool caseInsensitive) noexcept;

// The class the word takes by itself, first match wins: '@' words, the
// keyword table (`keyword_map` only, no fall-through), Python and YAML
// literals, the common literals, the language's keywords, its type names.
[[nodiscard]] std::optional<ColorToken> wordColor(CodeLanguage language, std::string_view word) noexcept;

// The class a word takes by what follows it in `text` from `position` (just
// after the word), spaces and tabs skipped: '(' a call (not in `json`); in
// `css` ':' a property and '{' a selector literal.
[[nodiscard]] std::optional<ColorToken> identifierStructuralColor(CodeLanguage language, std::string_view text,
                                                                  size_t position) noexcept;

}  // namespace vorlin::code
