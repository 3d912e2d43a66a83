#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_scroll_drivers {

void syncCanvasWidgetScrollDriversForView(Runtime&, size_t) noexcept {}

}  // namespace vorlin::runtime::canvas_widget_scroll_drivers
