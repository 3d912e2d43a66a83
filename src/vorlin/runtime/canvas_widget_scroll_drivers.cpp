#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_scroll_drivers {

// Native scroll views mirror the containers that the canvas widget runtime
// lays out and scrolls; until it arrives no container has a driver to
// send, so there is nothing to synchronise and nothing can fail.
void syncCanvasWidgetScrollDriversForView(Runtime&, size_t) noexcept {}

}  // namespace vorlin::runtime::canvas_widget_scroll_drivers
