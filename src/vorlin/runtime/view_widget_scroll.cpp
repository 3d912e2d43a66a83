#include "vorlin/runtime/view_widget_scroll.hpp"

#include "vorlin/runtime/view.hpp"

namespace vorlin::runtime::view_widget_scroll {

CanvasWidgetScrollState canvasWidgetScrollState(const view::RuntimeView&, size_t, const WidgetLayoutNode&,
                                                Rect) noexcept {
  return {};
}

}  // namespace vorlin::runtime::view_widget_scroll
