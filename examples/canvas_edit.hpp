#pragma once
// `vorlin-canvas edit`: the text editing model driven line by line.
#include <span>

namespace vorlin::canvas_edit {

// Runs the edit subcommand on standard input; the process's exit code.
[[nodiscard]] int runEdit(std::span<char*> args);

}  // namespace vorlin::canvas_edit
