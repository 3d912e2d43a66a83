#pragma once
// Native scroll drivers of canvas scroll containers.
#include <cstddef>

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_widget_scroll_drivers {

// Sends the view's scroll containers to the platform's
// setGpuSurfaceScrollDrivers; UnsupportedService is ignored and other
// failures are printed, never returned.
void syncCanvasWidgetScrollDriversForView(Runtime& runtime, size_t viewIndex) noexcept;

}  // namespace vorlin::runtime::canvas_widget_scroll_drivers
