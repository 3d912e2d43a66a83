#include "vorlin/runtime/view_widget_control.hpp"

#include "vorlin/runtime/view.hpp"

namespace vorlin::runtime::view_widget_control {

Result<bool> applyCanvasWidgetSplitFractionMoved(view::RuntimeView&, uint64_t, float) noexcept { return false; }

}  // namespace vorlin::runtime::view_widget_control
