#include "vorlin/paint/code_words.hpp"

namespace vorlin::code {

std::string_view codeColorName(ColorToken id) noexcept {
  switch (id) {
    case kCodeText:
      return "code_text";
    case kCodeComment:
      return "code_comment";
    case kCodeKeyword:
      return "code_keyword";
    case kCodeLiteral:
      return "code_literal";
    case kCodeFunction:
      return "code_function";
    case kCodeProperty:
      return "code_property";
    case kCodeDirective:
      return "code_directive";
    default:
      return {};
  }
}

}  // namespace vorlin::code
