// The surface's widget accessibility elements (to be filled in).
#include "host/surface_accessibility.hpp"

#include "host/surface_view.hpp"

namespace vorlin::host {

void VorlinMetalSurfaceView::updateWidgetAccessibilityWithNodes(
    std::span<const VorlinAppKitWidgetAccessibilityNode> nodes) noexcept {
  (void)nodes;
}

bool VorlinMetalSurfaceView::emitWidgetAccessibilityActionWithId(uint64_t widgetId, int64_t action) noexcept {
  return emitWidgetAccessibilityActionWithId(widgetId, action, {}, standin::TextRange{}, false);
}

bool VorlinMetalSurfaceView::emitWidgetAccessibilityActionWithId(uint64_t widgetId, int64_t action,
                                                                 std::string_view text,
                                                                 standin::TextRange selectedRange,
                                                                 bool hasSelectedRange) noexcept {
  (void)widgetId;
  (void)action;
  (void)text;
  (void)selectedRange;
  (void)hasSelectedRange;
  return false;
}

std::span<VorlinWidgetAccessibilityElement* const> VorlinMetalSurfaceView::widgetAccessibilityElements()
    const noexcept {
  if (accessibilityState == nullptr) return {};
  return {accessibilityState->order.get(), accessibilityState->count};
}

const VorlinWidgetAccessibilityElement* VorlinMetalSurfaceView::focusedTextAccessibilityElement() const noexcept {
  for (const VorlinWidgetAccessibilityElement* e : widgetAccessibilityElements()) {
    if (e->focused && e->role.view() == kTextFieldRole) return e;
  }
  return nullptr;
}

}  // namespace vorlin::host
