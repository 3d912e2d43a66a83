#pragma once
// The canvas widget runtime's questions about a laid-out tree.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

// Whether a node can be seen: false out of range and for a zero-width or
// zero-height frame; true at once for an anchored node; otherwise false as
// soon as a clipping ancestor (a scroll, or one that clips its content) does
// not overlap the node's own frame, true at the root or the first anchored
// ancestor.
[[nodiscard]] bool canvasWidgetLayoutNodeFrameVisible(std::span<const WidgetLayoutNode> nodes, size_t count,
                                                      size_t index) noexcept;

}  // namespace vorlin::runtime::canvas_widget_runtime
