#pragma once
// `vorlin-canvas view W H`: one canvas view of a headless runtime, driven
// line by line from standard input.
#include <span>

namespace vorlin::canvas_view {

// Runs the view subcommand (its arguments after "view"); the process's exit
// code.
[[nodiscard]] int runView(std::span<char*> args);

}  // namespace vorlin::canvas_view
