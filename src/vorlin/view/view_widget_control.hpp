#pragma once
// Control state of a canvas view's widgets changed in place when the user
// acts on a control: selection, on/off controls and the slide of a switch's
// thumb, slider values, split fractions, resizable panels, and the keys an
// accessibility increment stands for. The operations change the node
// records (and the event queues) only; repainting, events and accessibility
// publication are the caller's. Every changing operation collects the
// view's semantics again and returns the area to repaint: none when nothing
// changed, an error only when the semantics cannot be collected (the node
// change stays, the tree revision does not grow).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/root/result.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_control {

using DirtyResult = Result<std::optional<Rect>>;

// Selects widget `id` among its like items: list items, data cells,
// segmented controls and radios deselect their selected siblings of the
// same kind; menu items do the same only where a sibling menu item already
// carries a selection; tree items (by role) deselect every selected item of
// the same tree. Nothing for an unknown, disabled or other node, or for a
// node already selected with nothing else to deselect.
[[nodiscard]] DirtyResult setCanvasWidgetSelected(view::RuntimeView& view, uint64_t id) noexcept;

// Flips an enabled accordion, toggle button, checkbox or switch; a toggled
// accordion is remembered (once, at most 8) for the next tree install.
[[nodiscard]] DirtyResult toggleCanvasWidgetBooleanControl(view::RuntimeView& view, uint64_t id) noexcept;

// The slide of a switch's thumb that a toggle is about to cause, taken
// before the toggle: the distance between the thumb's two ends as the
// painter places them, the switch's dirty area and whether it is on now.
struct CanvasToggleAnimation {
  uint64_t widgetId = 0;
  float travel = 0;
  std::optional<Rect> dirty;
  bool on = false;
};
// None for an unknown, disabled or non-switch node, or a track without travel.
[[nodiscard]] std::optional<CanvasToggleAnimation> canvasWidgetToggleAnimation(const view::RuntimeView& view,
                                                                               uint64_t id) noexcept;

// The object id a switch's thumb is drawn (and animated) under.
[[nodiscard]] constexpr uint64_t canvasWidgetThumbObjectId(uint64_t widgetId) noexcept { return widgetId * 16 + 3; }

// Writes the thumb's animation into the view's object animations, starting
// at `startNs`: the thumb is drawn at its new end and slides there from its
// old one, over the tokens' motion duration along their motion curve (with
// their spring). With motion off the switch's animation and region are
// removed instead. A full animation list drops the animation (the switch shows its
// new state at once); a full region list drops only the region.
void scheduleCanvasWidgetToggleAnimation(view::RuntimeView& view, uint64_t startNs,
                                         const CanvasToggleAnimation& animation) noexcept;

// Sets slider `id` to the value under pointer x (view coordinates), clamped
// to 0..1, and queues the slider for a change event (at most 4, once).
[[nodiscard]] DirtyResult applyCanvasWidgetSliderValue(view::RuntimeView& view, uint64_t id, float pointerX) noexcept;

// Moves the divider of the split at node `splitIndex` to `fraction`, kept
// between 0.0001 and 1 and within the bounds the panes' minimum widths set
// (in proportion to them when both do not fit). Only the panes, the divider
// and the second pane's subtree move: nothing is laid out again. With
// `queueResize` the split is queued for a resize event. The dirty area is
// the split's.
[[nodiscard]] DirtyResult applyCanvasWidgetSplitFractionMoved(view::RuntimeView& view, size_t splitIndex,
                                                              bool queueResize, float fraction) noexcept;

// Queues a resize event for widget `id`: 0 is ignored, an id is held once,
// a fifth one is dropped.
void noteCanvasWidgetResizeEvent(view::RuntimeView& view, uint64_t id) noexcept;

// Widens resizable panel `id` by dx, never below its minimum: 48, or the
// height of its widget frame when that is larger.
[[nodiscard]] DirtyResult applyCanvasWidgetResizableDelta(view::RuntimeView& view, uint64_t id, float dx) noexcept;

// Whether the scroll container at `index` steps sideways: it scrolls both
// axes (and is not a virtual list) and its content overflows the viewport
// horizontally only.
[[nodiscard]] bool canvasWidgetStepAxisHorizontal(const view::RuntimeView& view, size_t index) noexcept;

// The key an accessibility increment (or decrement) of widget `id` stands
// for: page keys for grids, tables and scroll containers that step
// vertically, arrow keys otherwise.
[[nodiscard]] std::string_view canvasWidgetStepKey(const view::RuntimeView& view, uint64_t id, bool decrement) noexcept;

}  // namespace vorlin::runtime::view_widget_control
