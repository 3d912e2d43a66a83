#pragma once
// Scroll arithmetic of a canvas view's nodes.
#include <cstddef>

#include "vorlin/root/result.hpp"
#include "vorlin/runtime/view_widget_tree.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_scroll {

using view_widget_tree::CanvasWidgetScrollState;

// The viewport of a container: its frame inset by its padding, origin
// (x + min(width, left), y + min(height, top)), size (max(0, width - left -
// right), max(0, height - top - bottom)); a size that is not a number is 0.
[[nodiscard]] Rect canvasWidgetScrollViewport(const WidgetLayoutNode& node) noexcept;

// The node's scroll state: its offsets (from the node), its stored
// velocities (0 on an axis the node does not scroll), the viewport
// (`content`'s size) and the extent of its content. A multi-line input's
// content is measured with the text geometry, which canvas views do not
// keep yet: until then it is as large as its viewport.
[[nodiscard]] CanvasWidgetScrollState canvasWidgetScrollState(const view::RuntimeView& view, size_t index,
                                                              const WidgetLayoutNode& node, Rect content) noexcept;

// The content height of node `index` seen through `viewport`: every
// descendant counts (nested containers with their contents) except the
// container's own anchored surfaces with their subtrees, with the
// container's vertical offset added back; a virtual list's from its items.
// 0 out of range.
[[nodiscard]] float canvasWidgetScrollContentExtent(const view::RuntimeView& view, size_t index,
                                                    Rect viewport) noexcept;

// Collects the view's semantics from its layout nodes again; on success
// the view keeps the new list and its semantics generation grows by one.
// The list is gathered in the calling thread's scratch first, so a failure
// leaves the view's list as it was.
[[nodiscard]] Status recollectCanvasWidgetSemantics(view::RuntimeView& view) noexcept;

// Moves the subtree of container `index` by (dx, dy), the frames kept in
// the widget copies with them; a direct child anchored to the container (a
// popover) stays where it is with its whole subtree.
void translateCanvasWidgetScrollDescendants(view::RuntimeView& view, size_t index, float dx, float dy) noexcept;

// Queues a canvas_widget_scroll event for container `id` (at most 8 ids, no
// duplicates; a full list keeps what it has).
void noteCanvasWidgetScrollPending(view::RuntimeView& view, uint64_t id) noexcept;

}  // namespace vorlin::runtime::view_widget_scroll
