#pragma once
// Scroll arithmetic of a canvas view's nodes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/canvas_state/scroll_geometry.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_scroll {

using view_widget_tree::CanvasWidgetScrollState;
using widget_routing::WidgetEventRouteEntry;

enum class ScrollAxis : uint8_t { vertical, horizontal };

// The tokens the view last painted with, else the standard theme: text
// geometry and scroll physics read the same ones the painters drew with.
[[nodiscard]] const DesignTokens& canvasWidgetViewTokens(const view::RuntimeView& view) noexcept;

// The scroll physics of `node`: the view's tokens, with the node's own
// setting deciding whether it is elastic (0 the tokens decide, 2 elastic,
// 1 and 3 not).
[[nodiscard]] tokens::ScrollPhysicsTokens canvasWidgetScrollPhysics(const view::RuntimeView& view,
                                                                    const WidgetLayoutNode& node) noexcept;

// The node's scroll state: its offsets (from the node), its stored
// velocities (0 on an axis the node does not scroll), the viewport
// (`content`'s size) and the extent of its content. A multi-line input's
// content is measured with its text geometry, never narrower than the
// viewport.
[[nodiscard]] CanvasWidgetScrollState canvasWidgetScrollState(const view::RuntimeView& view, size_t index,
                                                              const WidgetLayoutNode& node, Rect content) noexcept;

// The content height of node `index` seen through `viewport`: every
// descendant counts (nested containers with their contents) except the
// container's own anchored surfaces with their subtrees, with the
// container's vertical offset added back; a virtual list's from its items,
// a multi-line input's from its lines. 0 out of range.
[[nodiscard]] float canvasWidgetScrollContentExtent(const view::RuntimeView& view, size_t index,
                                                    Rect viewport) noexcept;

// Moves node `index` by `delta` on `axis`, a wheel's delta when `fromWheel`
// (scaled by the physics' wheel multiplier) and a keyboard amount
// otherwise. Only the outermost container of a wheel chain that the
// platform does not scroll natively runs the axis physics and may
// rubber-band past its ends; every other move stays inside the range. A
// container moves its descendants and queues its scroll event; a
// multi-line input only moves its text. Returns the area to repaint, none
// when nothing moved (wrong kind or axis, empty viewport, at the limit, a
// delta that is not finite). A semantics failure is returned after the
// move.
[[nodiscard]] Result<std::optional<Rect>> applyCanvasWidgetScrollAxis(ScrollAxis axis, view::RuntimeView& view,
                                                                      size_t index, float delta, bool fromWheel,
                                                                      bool outermost) noexcept;

// Jumps container `index` to the start or the end of its content on every
// axis it scrolls, stopping its motion. Returns the area to repaint, none
// when nothing moved.
[[nodiscard]] Result<std::optional<Rect>> applyCanvasWidgetScrollKeyboardTarget(view::RuntimeView& view, size_t index,
                                                                                bool toEnd) noexcept;

// The deepest node on `route` (its first `count` entries) that scrolls on
// `axis`: a container or a multi-line input, shallower than `depthLimit`
// when `limited`. Of equally deep ones the earlier wins.
[[nodiscard]] std::optional<size_t> deepestCanvasWidgetScrollIndexForAxis(ScrollAxis axis,
                                                                          const view::RuntimeView& view,
                                                                          std::span<const WidgetEventRouteEntry> route,
                                                                          size_t count, uint64_t depthLimit,
                                                                          bool limited) noexcept;

// Adjusts the offsets of text input `index` so that its caret is visible,
// a multi-line input's with 2 points to spare above or below. Stores the
// offsets only: the caller recollects semantics and repaints.
void scrollCanvasTextInputCaretIntoView(view::RuntimeView& view, size_t index) noexcept;

// Collects the view's semantics from its layout nodes again; on success
// the view keeps the new list and its semantics generation grows by one.
// The list is gathered in the calling thread's scratch first, so a failure
// leaves the view's list as it was.
[[nodiscard]] Status recollectCanvasWidgetSemantics(view::RuntimeView& view) noexcept;

// After the runtime changed nodes of the view itself (offsets, values,
// selections): the semantics collected again and a new tree revision.
[[nodiscard]] Status noteCanvasWidgetNodesChanged(view::RuntimeView& view) noexcept;

// Moves the subtree of container `index` by (dx, dy), the frames kept in
// the widget copies with them; a direct child anchored to the container (a
// popover) stays where it is with its whole subtree.
void translateCanvasWidgetScrollDescendants(view::RuntimeView& view, size_t index, float dx, float dy) noexcept;

// Queues a canvas_widget_scroll event for container `id` (at most 8 ids, no
// duplicates, id 0 ignored; a full list keeps what it has until delivery).
void noteCanvasWidgetScrollPending(view::RuntimeView& view, uint64_t id) noexcept;

}  // namespace vorlin::runtime::view_widget_scroll
