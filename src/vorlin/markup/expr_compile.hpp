#pragma once
// The markup expression language at build time: the value forms of an
// attribute or a run of text (a literal, one "{expression}", or literal text
// with expressions in it) and the compiler of one expression into a
// constant program. The markup compiler and `wrenly-view expr` share it, so
// the two never read an expression differently.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/markup/expr.hpp"

namespace vorlin::markup_expr {

// What is wrong and where: a byte offset into the text that was given.
struct CompileError {
  size_t offset = 0;
  std::string message;
};

enum class ValueFormKind : uint8_t { literal, binding, interpolation };

// One part of a value: literal bytes, or an expression's text (inside its
// braces). `offset` is where the part's first byte stands in the value.
struct ValuePart {
  bool expression = false;
  std::string_view text{};
  size_t offset = 0;
};

struct ValueForm {
  ValueFormKind kind = ValueFormKind::literal;
  std::vector<ValuePart> parts;  // a literal: one part (none when empty)
};

// Splits a value: "{" always opens an expression that runs to its matching
// "}" (quoted strings inside it are skipped); a "}" outside one is literal.
[[nodiscard]] std::expected<ValueForm, CompileError> splitValueForm(std::string_view value);

// A bare name: a binding, a template argument, or a loop variable, a dot
// and a field (`row.term`).
[[nodiscard]] bool isBareName(std::string_view expression) noexcept;

// Compiles an expression's text into a program whose string literals and
// binding names point into `text`. Binding nodes carry the name as written.
[[nodiscard]] std::expected<ExprProgram, CompileError> compileExpr(std::string_view text);

}  // namespace vorlin::markup_expr
