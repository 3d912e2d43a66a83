#pragma once
// The tail of the canvas tool's drawing commands: a display list stored in a
// canvas view, planned into one pass, drawn by the software renderer and
// written as a PNG (render, draw and view's render).
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/raster/reference.hpp"

namespace vorlin::canvas_draw {

// How a list is drawn into a PNG.
struct DrawTarget {
  uint64_t width = 0, height = 0;  // in pixels
  float scale = 1;
  commands::Color clear{0, 0, 0, 1};
  std::string_view output;
  std::span<const reference::ReferenceImageResource> images;
  reference::ReferenceRenderMemo* memo = nullptr;
  uint64_t repeat = 1;
  // Print each planned command's bounds on the surface.
  bool list = false;
  // Every pixel by the renderer's plain rule.
  bool plain = false;
};

// Stores `list` in a canvas view (which checks it against a view's caps),
// plans the stored copy into one pass, draws that pass `repeat` times (each
// time over the full clear) and writes the last drawing to the output. 0,
// or the exit code after saying on standard error why not.
[[nodiscard]] int storePlanDraw(std::span<const commands::CanvasCommand> list, const DrawTarget& t);

}  // namespace vorlin::canvas_draw
