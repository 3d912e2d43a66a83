#pragma once
// Input on GPU surfaces and the view focus inside a window. The canvas
// widget routing of surface input (hover, press, focus, scrolling, text)
// arrives with the canvas widget runtime; until then an input is delivered
// to the application as the gpu_surface_input runtime event alone.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
struct App;
}  // namespace vorlin::runtime

namespace vorlin::runtime::gpu_surface_events {

// Records a new focus inside a window: the window's main web view is
// focused when the label is "main"; every view of the window is focused
// exactly when its label is the label (a view whose render state changed is
// invalidated; one that lost the focus drops its tooltip intent and IME
// grace); child web views likewise. The first error is returned after every
// view was visited.
[[nodiscard]] Status setFocusedView(Runtime& runtime, uint64_t windowId, std::string_view label) noexcept;

// Routes one surface input to its view and delivers what results, inside a
// display-list refresh batch.
[[nodiscard]] Status dispatchGpuSurfaceInput(Runtime& runtime, const App& app,
                                             const platform::types::GpuSurfaceInput& input) noexcept;

// Delivers canvas_widget_scroll for each pending scroll id of the view (in
// order, with the container's current scroll state) and empties the list;
// ids whose node is gone are dropped.
[[nodiscard]] Status dispatchPendingCanvasWidgetScrollEvents(Runtime& runtime, const App& app,
                                                             size_t viewIndex) noexcept;
// The same for canvas_widget_resize and the pending resize ids.
[[nodiscard]] Status dispatchPendingCanvasWidgetResizeEvents(Runtime& runtime, const App& app,
                                                             size_t viewIndex) noexcept;

}  // namespace vorlin::runtime::gpu_surface_events
