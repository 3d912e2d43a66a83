#pragma once
// The steps that make an incoming tree ready to replace the tree a canvas
// view shows, on a working copy of it: the application laid the tree out
// from its model alone, while the view shows the user's scrolled lists,
// typed text and moved controls. Each step works on the working copy and the
// view's current nodes only; the installer (runtime/canvas_widget_layout.cpp)
// runs them in order with the steps that need the runtime.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlin/canvas_state/canvas_widget_id_index.hpp"
#include "vorlin/canvas_state/widget_state.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::canvas_widget_state {

using canvas_widget_runtime::CanvasWidgetIdIndex;
using view_widget_tree::DeclaredScroll;

// The scroll containers and splits of `nodes` with an id, in node order,
// with their vertical offset or fraction and their horizontal offset: what
// the view shows (its current nodes) or what an application declared.
// Returns how many, at most `out.size()`.
[[nodiscard]] size_t collectCanvasWidgetPositionEntries(std::span<const WidgetLayoutNode> nodes,
                                                        std::span<DeclaredScroll> out) noexcept;

// Carries the user's scroll offsets into the working copy: a container the
// view shows at other offsets than the application declares keeps the
// shown ones on each axis it scrolls, as long as the application declares
// what it declared last time (`declaredLast`); a newly declared offset
// wins. A vertical-only container carries only its vertical offset, a
// horizontal-only one only its horizontal offset, a virtual list only its
// vertical one. The container's subtree moves with it, except an anchored
// direct child (a popover) with its own subtree.
void carryCanvasWidgetScrollOffsets(std::span<WidgetLayoutNode> working,
                                    const CanvasWidgetIdIndex<DeclaredScroll>& shown,
                                    const CanvasWidgetIdIndex<DeclaredScroll>& declaredLast) noexcept;

// Scrolls the tab strip of every newly selected tab (one not selected in
// `current` under the same id) so that the tab shows: its left edge to the
// strip's left content edge when it lies left of the visible part, its
// right edge to the right content edge when it lies right of it; never
// below offset 0. The offset is clamped into the content later.
void scrollCanvasWidgetSelectedTabsIntoView(std::span<WidgetLayoutNode> working,
                                            std::span<const WidgetLayoutNode> current,
                                            const CanvasWidgetIdIndex<WidgetLayoutNode>& currentIndex) noexcept;

// Hides every anchored tooltip of the working copy except the one the view
// shows, while its owner still binds it.
void hideUnboundCanvasWidgetTooltips(std::span<WidgetLayoutNode> working, const view::RuntimeView& view) noexcept;

// Whether a widget id other than 0 occurs twice in `nodes`, which `index`
// indexes (an id whose first node is another one occurs twice).
[[nodiscard]] bool canvasWidgetIdsRepeat(std::span<const WidgetLayoutNode> nodes,
                                         const CanvasWidgetIdIndex<WidgetLayoutNode>& index) noexcept;

// Whether installing `working` needs the view's large text storage: a code
// editor with line numbers, or texts beyond the small storage, counted as
// the copy stores them (`storedTextBytes`).
[[nodiscard]] bool canvasWidgetTreeNeedsLargeTextStorage(std::span<const WidgetLayoutNode> working,
                                                         uint64_t storedTextBytes) noexcept;

}  // namespace vorlin::runtime::canvas_widget_state
