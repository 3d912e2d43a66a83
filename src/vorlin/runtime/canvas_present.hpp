#pragma once
// Presenting one frame of a canvas view: its stored display list planned
// and drawn by the software renderer at the surface's device size, and the
// pixels handed to the platform's present-pixels service.
#include <cstdint>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_present {

// Presents the canvas view `label` of the frame's window, cleared with
// `clear` first, its animated objects drawn in the states the frame's step
// sampled. The label and view errors of setCanvasWidgetLayout; a
// platform without present-pixels: UnsupportedService. A surface whose
// device size is not a finite positive number of pixels (or is too large to
// draw) presents nothing and succeeds: there is nothing to show.
[[nodiscard]] Status presentCanvasFrame(Runtime& runtime, const platform::types::GpuSurfaceFrame& frame,
                                        std::string_view label, bool firstFrame, commands::Color clear) noexcept;

}  // namespace vorlin::runtime::canvas_present
