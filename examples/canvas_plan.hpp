#pragma once
// The canvas tool's plan command after planning: the frame line, a line per
// resource kind with its cache actions, a line per render command with its
// content fingerprint, a line per image of the
// table with its resource fingerprint, and on request every field those
// fingerprints read, written as JSON for an outside reader to hash again.
#include <span>
#include <string_view>

#include "vorlin/draw/frame_plan.hpp"

namespace vorlin::canvas_plan {

// Prints the lines; with a non-empty `dumpPath` also writes the render
// commands and the image table there. 0, or 1 after saying why not.
[[nodiscard]] int printPlan(const frame::CanvasFrame& planned, std::span<const frame::CanvasImageTableEntry> images,
                            std::string_view dumpPath);

}  // namespace vorlin::canvas_plan
