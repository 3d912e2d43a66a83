#pragma once
// The markup compiler: a source of the app's markup becomes C++ that builds
// its element tree through the view builder. Every element, attribute,
// enumerated word, colour token, template and message case is checked
// here; model names are left to the C++ compiler, which refuses a binding
// the model lacks or of the wrong type in the generated code.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "wrenly/markup/document.hpp"

namespace wrenly::markup {

struct CompileOptions {
  std::string_view fileName;    // for the generated file's first line
  std::string_view nameSpace;   // where the generated struct lives; `Msg`, `MsgTag`, `textInputMsg` are found there
  std::string_view structName;  // the struct with the `build` entry
};

// A message case the markup may name, with what it carries. The generated
// code names the app's case (`MsgTag::<name>`), never its number.
enum class CasePayload : uint8_t { none, index, edit };
struct MessageCase {
  std::string_view name;
  CasePayload payload;
};
[[nodiscard]] std::span<const MessageCase> messageCases() noexcept;

// The generated header, or the first fault with its offset in the source.
[[nodiscard]] std::expected<std::string, SourceError> compileMarkup(std::string_view source,
                                                                    const CompileOptions& options);

}  // namespace wrenly::markup
