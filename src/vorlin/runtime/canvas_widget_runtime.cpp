#include "vorlin/runtime/canvas_widget_runtime.hpp"

#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

bool canvasWidgetLayoutNodeFrameVisible(std::span<const WidgetLayoutNode> nodes, size_t count, size_t index) noexcept {
  // The widget model owns the rule: its focus targets use the same test.
  return widget_routing::layoutNodeFrameVisible(nodes, count, index);
}

}  // namespace vorlin::runtime::canvas_widget_runtime
