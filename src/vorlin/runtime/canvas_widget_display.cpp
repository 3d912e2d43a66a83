#include "vorlin/runtime/canvas_widget_display.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_display {

void beginCanvasWidgetDisplayListRefreshBatch(Runtime& rt) noexcept { ++rt.refreshBatch.depth; }
Status endCanvasWidgetDisplayListRefreshBatch(Runtime& rt) noexcept {
  if (rt.refreshBatch.depth > 0) --rt.refreshBatch.depth;
  return {};
}
bool refreshBatchOpen(const Runtime& rt) noexcept { return rt.refreshBatch.depth != 0; }
void markCanvasWidgetRefreshPending(Runtime&, size_t) noexcept {}
Status refreshCanvasWidgetDisplayList(Runtime&, size_t) noexcept { return {}; }
Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime&, size_t, bool) noexcept { return {}; }
Status publishDeferredCanvasWidgetAccessibility(Runtime&) noexcept { return {}; }

}  // namespace vorlin::runtime::canvas_widget_display
