/*
 * Reads the text once, line by line, counting lines indented with tabs, lines indented with spaces
 * and, for each width from 2 to 8, the space lines it divides evenly. Those counts then choose the
 * answer, with the caret's line breaking a tie. The result views constants of this file, so it
 * outlives the text.
 */
#include "vorlin/widget/code_indentation.hpp"

#include <algorithm>

namespace vorlin::events {

namespace {

// One tab and the runs of 2 to 8 spaces, as constant texts.
constexpr std::string_view kTab = "\t";
constexpr std::string_view kSpaces = "        ";
constexpr size_t kNarrowest = 2;
constexpr size_t kWidest = 8;

std::string_view spaces(size_t n) noexcept { return kSpaces.substr(0, n); }

}  // namespace

std::string_view codeIndentationInsertion(std::string_view text, std::optional<uint64_t> caret) noexcept {
  size_t tabLines = 0;
  size_t spaceLines = 0;
  size_t lastSpaces = 0;
  size_t fits[kWidest + 1] = {};
  const size_t n = text.size();
  size_t lineStart = 0;
  while (lineStart <= n) {
    size_t tabs = 0;
    size_t blanks = 0;
    size_t i = lineStart;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) {
      (text[i] == '\t' ? tabs : blanks) += 1;
      ++i;
    }
    // A line that is empty or blank only, or starts with no indentation,
    // tells nothing; a line feed ends the line's indentation as well.
    const bool other = i < n && text[i] != '\n';
    if (other && i > lineStart) {
      // A single tab makes it a tab line, even behind spaces.
      if (tabs > 0) {
        ++tabLines;
      } else {
        ++spaceLines;
        lastSpaces = blanks;
        for (size_t w = kNarrowest; w <= kWidest; ++w) {
          if (blanks % w == 0) ++fits[w];
        }
      }
    }
    const size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) break;
    lineStart = nl + 1;
  }

  const size_t at = caret ? static_cast<size_t>(std::min<uint64_t>(*caret, n)) : n;
  // At offset 0, `at - 1` would wrap around and find the last line feed of the text.
  const size_t caretLine = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
  const bool caretLineTab = caretLine < n && text[caretLine] == '\t';

  if (tabLines > spaceLines || (tabLines == spaceLines && tabLines > 0 && caretLineTab)) return kTab;
  if (spaceLines == 0) return spaces(2);
  if (spaceLines == 1) return lastSpaces >= kNarrowest && lastSpaces <= kWidest ? spaces(lastSpaces) : spaces(2);
  size_t best = kNarrowest;
  for (size_t w = kNarrowest; w <= kWidest; ++w) {
    // On a tie the wider run wins: indents of 4 and 8 give two fits for both 2 and 4, so 4 is
    // chosen.
    if (fits[w] >= fits[best]) best = w;
  }
  // Indents of 3, 5 and 7 fit no width more than once; 2 * 1 < 3 falls back to two spaces.
  return 2 * fits[best] < spaceLines ? spaces(2) : spaces(best);
}

std::string_view codeIndentationInsertion(const Widget& widget) noexcept {
  return codeIndentationInsertion(widget.text,
                                  widget.selection ? std::optional<uint64_t>(widget.selection->focus) : std::nullopt);
}

}  // namespace vorlin::events
