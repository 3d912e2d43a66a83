#pragma once
// Where a scroll container shows its content and how wide that content is,
// read from laid-out nodes alone: an install's clamps and the view's
// scrolling measure with the same rules.
#include <cstddef>
#include <span>

#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view_widget_scroll {

// The viewport of a container: its frame inset by its padding, origin
// (x + min(width, left), y + min(height, top)), size (max(0, width - left -
// right), max(0, height - top - bottom)); a size that is not a number is 0.
[[nodiscard]] Rect canvasWidgetScrollViewport(const WidgetLayoutNode& node) noexcept;

// The content width of node `index` of the first `count` of `nodes` seen
// through `viewport`: unlike the height it stops at nested containers,
// clipping nodes, virtual lists and accordions that hide or cut off their
// content (their own boxes count), and ignores every anchored surface. A
// virtual list's is its viewport's; 0 out of range.
[[nodiscard]] float canvasWidgetLayoutScrollContentExtentX(std::span<const WidgetLayoutNode> nodes, size_t count,
                                                           size_t index, Rect viewport) noexcept;

}  // namespace vorlin::runtime::view_widget_scroll
