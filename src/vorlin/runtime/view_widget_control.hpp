#pragma once
// Control values of a canvas view's widgets changed by the runtime itself.
#include <cstdint>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_control {

// Sets the fraction of the split widget `widgetId` (clamped to 0..1) and
// slides its children; true when the fraction moved. InvalidOperand when
// the view has no split of that id.
[[nodiscard]] Result<bool> applyCanvasWidgetSplitFractionMoved(view::RuntimeView& view, uint64_t widgetId,
                                                               float fraction) noexcept;

}  // namespace vorlin::runtime::view_widget_control
