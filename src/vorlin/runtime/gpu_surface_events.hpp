#pragma once
// Input on GPU surfaces and the view focus inside a window.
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
// display-list refresh batch (and an accessibility deferral that ends after
// it): the view's input clock takes a non-zero timestamp; a pointer down or
// key down focuses the view; a pointer input is routed to the widget under
// it (a press moves keyboard focus there); a key down on the focused view
// may close a surface, move focus or use a clipboard shortcut, and goes to
// the focused widget through its control and text editing; text and
// compositions go to a text input or to the application
// (gpu_surface_keyboard.hpp). Then the events, in this order:
// canvas_widget_dismiss, canvas_widget_pointer, the command of an
// activating key, canvas_widget_keyboard (the key, the text),
// the queued scroll, resize and change events, and gpu_surface_input last.
// A secondary-button pointer input takes the context-menu path
// (gpu_surface_secondary.hpp), outside a batch. A label over 64 bytes:
// ViewLabelTooLarge. Any failure (a delivery's included) closes the batch
// and returns it, both counters back where they were.
[[nodiscard]] Status dispatchGpuSurfaceInput(Runtime& runtime, const App& app,
                                             const platform::types::GpuSurfaceInput& input) noexcept;

// Delivers canvas_widget_scroll for each pending scroll id of the view (in
// order, with the container's current scroll state) and empties the list;
// ids whose node is gone are dropped.
[[nodiscard]] Status dispatchPendingCanvasWidgetScrollEvents(Runtime& runtime, const App& app,
                                                             size_t viewIndex) noexcept;
// The same for canvas_widget_resize and the pending resize ids of splits,
// each with the split's fraction, or the target of a tween moving it.
[[nodiscard]] Status dispatchPendingCanvasWidgetResizeEvents(Runtime& runtime, const App& app,
                                                             size_t viewIndex) noexcept;

}  // namespace vorlin::runtime::gpu_surface_events
