#include "vorlin/runtime/canvas_widget_events.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_events {

Status invalidateForCanvasWidgetDirty(Runtime&, size_t, Rect) noexcept { return {}; }
Status reconcileCanvasTooltipIntent(Runtime&, size_t, CanvasTooltipIntentReason) noexcept { return {}; }
Status commitCanvasTooltipVisibility(Runtime&, size_t) noexcept { return {}; }
Status updateCanvasWidgetTextFromKeyboard(Runtime&, const CanvasWidgetKeyboardEvent&) noexcept { return {}; }

}  // namespace vorlin::runtime::canvas_widget_events
