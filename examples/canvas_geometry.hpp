#pragma once
// `vorlin-canvas geometry`: the text inputs of a laid-out tree, their
// insets, clips, scroll limits, carets and ranges, one line each.
#include <span>

namespace vorlin::canvas_geometry {

// Runs the geometry subcommand on argv after its name; the process's exit
// code.
[[nodiscard]] int runGeometry(std::span<char*> args);

}  // namespace vorlin::canvas_geometry
