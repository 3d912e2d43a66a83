#pragma once
// Scroll arithmetic of a canvas view's nodes.
#include <cstddef>

#include "vorlin/runtime/view_widget_tree.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_scroll {

using view_widget_tree::CanvasWidgetScrollState;

// The node's scroll state: its offsets (from the node), its stored
// velocities (0 on an axis the node does not scroll), the viewport
// (`content`'s size) and the extent of its content.
[[nodiscard]] CanvasWidgetScrollState canvasWidgetScrollState(const view::RuntimeView& view, size_t index,
                                                              const WidgetLayoutNode& node, Rect content) noexcept;

}  // namespace vorlin::runtime::view_widget_scroll
