#pragma once
// `vorlin-canvas scroll`: one scroll axis's wheel and momentum steps, read
// line by line.
#include <span>

namespace vorlin::canvas_scroll {

// Runs the scroll subcommand on standard input; the process's exit code.
[[nodiscard]] int runScroll(std::span<char*> args);

}  // namespace vorlin::canvas_scroll
