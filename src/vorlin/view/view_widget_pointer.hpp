#pragma once
// What a primary pointer input does to one canvas view, apart from the
// runtime's services: which widget it lands on and which one it is for,
// the press held by the pressed widget, multi-click counting, the open
// surface a press elsewhere closes, window-drag handles, the slider,
// divider, panel, toggle and selection gestures, hover with its cursor,
// chart sample and hover-message chain, focus from a press, the widget a
// drag reports and whether a release completes a click. Repainting,
// platform calls and events are the caller's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/root/result.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_pointer {

using widget_routing::WidgetHit;

// The pointer phases, numbered unlike the input kinds.
inline constexpr uint8_t kPhaseMove = 0, kPhaseDown = 1, kPhaseDrag = 2, kPhaseUp = 3, kPhaseExit = 4, kPhaseWheel = 5;

// A node an input can be for: it has an id, is enabled, and presses,
// toggles or is of an interactive kind.
[[nodiscard]] bool canvasWidgetQualifiesAsTarget(const Widget& w) noexcept;
// A node that can hold a press: it presses, toggles or drags the window,
// is of a capturable kind, or asks for hover while being of another kind
// than a chart or the last kind.
[[nodiscard]] bool canvasWidgetQualifiesForCapture(const Widget& w) noexcept;
// Kinds whose click sends their declared command.
[[nodiscard]] bool canvasWidgetCommandKind(WidgetKind kind) noexcept;
// Kinds that act when pressed, not when released: the select and the combo field.
[[nodiscard]] bool canvasWidgetActivatesOnPress(WidgetKind kind) noexcept;

// The widget an input lands on and the one it is for (the hit or its
// nearest ancestor that qualifies as a target); absent ones not found.
struct CanvasPointerRoute {
  WidgetHit hit{};
  WidgetHit target{};
};

// Routes an input of `phase` at `point`. A non-zero `capturedId` (a drag,
// up or exit while a press is held) lands on the pressed widget as long as
// it exists, is enabled, can hold a press and shows; otherwise on nothing.
// Without a capture the press hit test decides; a point that is not finite
// hits nothing. A release over text that holds a selection made by the
// pointer (a static text's or a terminal's) is for nothing: ending a
// selection activates nothing.
[[nodiscard]] CanvasPointerRoute canvasWidgetPointerRoute(const view::RuntimeView& view, uint8_t phase, Point point,
                                                          uint64_t capturedId) noexcept;

// One input as multi-click counting sees it.
struct CanvasPointerClick {
  uint8_t phase = 0;
  uint32_t button = 0;
  uint64_t key = 0;  // the target's id, else the hit's, else 0
  uint64_t pointerId = 0;
  uint64_t nowNs = 0;  // 0: no time, never continues a click
  Point point{0, 0};
};

// The click count the input reports (1 to 3). A primary press continues
// the view's multi-click on the same key and pointer within 500 ms and 4
// points on each axis (both inclusive): 1, 2, 3, 3...; a press of button 2
// or above ends it; drags and releases report the count of their press.
[[nodiscard]] uint8_t countCanvasWidgetClick(view::RuntimeView& view, const CanvasPointerClick& click) noexcept;

// The open surface a press on `hit` closes: the surface holding the focus
// (around the focused widget, or attached to it or to an ancestor), unless
// the focus lies in a tooltip, the press is inside the surface or on the
// anchor that opened it. None while the view is not focused or nothing is
// focused.
[[nodiscard]] std::optional<size_t> canvasWidgetLightDismissIndex(const view::RuntimeView& view,
                                                                  const WidgetHit& hit) noexcept;

// Whether a press on `hit` starts a window drag: walking up from it past
// nodes without an id and disabled ones, a window-drag handle comes before
// any widget that presses, toggles or is interactive.
[[nodiscard]] bool canvasWidgetWindowDragHandle(std::span<const WidgetLayoutNode> nodes, const WidgetHit& hit) noexcept;

// The control gesture of one input: a press sets a slider at x; a drag
// moves the pressed slider, else the split divider it holds (a pending
// tween of that split dropped), else widens the pressed resizable panel by
// dx; a release inside the pressed target gives the slider its final value,
// else flips a boolean control (a switch's thumb sliding from `nowNs`),
// else selects it. The area to repaint, none when nothing changed.
[[nodiscard]] Result<std::optional<Rect>> applyCanvasWidgetPointerGesture(view::RuntimeView& view, uint8_t phase,
                                                                          Point point, float dx,
                                                                          const WidgetHit& target,
                                                                          uint64_t nowNs) noexcept;

// Where hover, press, cursor and chart sample go after an input, not yet
// stored (the caller tells the tooltips, then commits).
struct CanvasHoverUpdate {
  uint64_t hoveredId = 0;
  uint64_t pressedId = 0;
  uint8_t cursor = 0;
  std::optional<Point> hoverPoint;
  bool sampleChanged = false;
};

// Works out the update of an input of `phase` at `point` by `pointerId`
// routed to `target`, and settles the hover's owner, resting point and
// hover-message chain at once: a move takes the hover (not for a pointer
// id with its top bit set), the owner's drags, presses and wheels refresh
// it, its release outside the view (x = width is outside) or exit ends it.
// A press holds the target, unless `holdsPress` is clear (the press
// started a window drag: the window, not the widget, follows the pointer).
[[nodiscard]] CanvasHoverUpdate trackCanvasWidgetHover(view::RuntimeView& view, uint8_t phase, Point point,
                                                       uint64_t pointerId, const WidgetHit& target,
                                                       bool holdsPress = true) noexcept;
// Whether committing `u` changes the view (the cursor counted).
[[nodiscard]] bool canvasWidgetHoverUpdateChanges(const view::RuntimeView& view, const CanvasHoverUpdate& u) noexcept;
void storeCanvasWidgetHover(view::RuntimeView& view, const CanvasHoverUpdate& u) noexcept;

// The cursor a hover target asks for: 0 arrow, 1 pointing hand over a
// link, 2 text beam over text inputs and terminals, 3 resize over split
// dividers and resizable panels.
[[nodiscard]] uint8_t canvasWidgetCursorForHoverTarget(const WidgetHit& target) noexcept;

// The sample of hoverable chart `id` under x: bars own equal slots
// (floor(t × n)), line points sit on slot edges (t × (n - 1) rounded, halves
// up). None for another widget, an empty chart or a plot without area.
[[nodiscard]] std::optional<uint64_t> canvasChartHoverIndexForId(const view::RuntimeView& view, uint64_t id,
                                                                 float x) noexcept;

// Whether a release at (x, y) lies in the target (left and top edges
// inclusive); a target without area is judged by the hit's frame, unless
// it is the hit.
[[nodiscard]] bool canvasWidgetPressReleaseInBounds(const WidgetHit& target, const WidgetHit& hit, float x,
                                                    float y) noexcept;

// Focus after a press routed to `target`: the target when it takes focus
// (with its ring for text inputs and terminals), else none.
struct CanvasPointerFocus {
  uint64_t focusedId = 0;
  uint64_t focusVisibleId = 0;
};
[[nodiscard]] CanvasPointerFocus canvasWidgetFocusFromPointer(std::span<const WidgetLayoutNode> nodes,
                                                              const WidgetHit& target) noexcept;

// The node of the pressed widget when a drag of it is reported: it shows,
// is enabled and drags (by its flag or its kind's default actions).
[[nodiscard]] std::optional<size_t> canvasWidgetDragNode(const view::RuntimeView& view) noexcept;

}  // namespace vorlin::runtime::view_widget_pointer
