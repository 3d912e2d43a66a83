#pragma once
// `vorlin-canvas select`: the selection a press, or a press and a drag, makes
// in each static text of a laid-out tree.
#include <span>

namespace vorlin::canvas_select {

// Runs the select subcommand; the process's exit code.
[[nodiscard]] int runSelect(std::span<char*> args);

}  // namespace vorlin::canvas_select
