#include "vorlin/widget/code_indentation.hpp"

namespace vorlin::events {

std::string_view codeIndentationInsertion(std::string_view text, std::optional<uint64_t> caret) noexcept {
  (void)text;
  (void)caret;
  return "  ";
}

std::string_view codeIndentationInsertion(const Widget& widget) noexcept {
  return codeIndentationInsertion(widget.text,
                                  widget.selection ? std::optional<uint64_t>(widget.selection->focus) : std::nullopt);
}

}  // namespace vorlin::events
