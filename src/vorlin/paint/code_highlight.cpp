/*
 * Returns the whole text as one monospace span coloured `kCodeText`, or no span when the text is
 * empty.
 */
#include "vorlin/paint/code_highlight.hpp"

namespace vorlin::code {

std::span<TextSpan> highlightWithState(std::string_view text, CodeLanguage, HighlightSpans spans,
                                       CodeHighlightState&) noexcept {
  if (text.empty()) return spans.first(0);
  spans[0] = TextSpan{.text = text, .scale = 0, .mono = true, .color = kCodeText};
  return spans.first(1);
}

}  // namespace vorlin::code
