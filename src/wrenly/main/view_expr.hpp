#pragma once
// The `expr` command of wrenly-view (view_expr.cpp): a run of markup text
// with its expressions evaluated against bindings from the command line.
#include <span>

namespace wrenly::main::view_expr {

// Runs the command over its arguments (after "expr"): 0 with the text
// printed, 1 when an expression does not compile, fails with a message or
// runs out of memory, 2 for refused arguments or a binding not given.
int exprCommand(std::span<char* const> args) noexcept;

}  // namespace wrenly::main::view_expr
