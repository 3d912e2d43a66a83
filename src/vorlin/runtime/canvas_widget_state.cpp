#include "vorlin/runtime/canvas_widget_state.hpp"

#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::canvas_widget_state {

CanvasWidgetAccessibilityAction accessibilityActionOfPlatformCode(uint32_t) noexcept {
  return CanvasWidgetAccessibilityAction::focus;
}
Status dispatchCanvasWidgetAccessibilityAction(Runtime&, const App&, uint64_t, std::string_view,
                                               const CanvasWidgetAccessibilityRequest&) noexcept {
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_state
