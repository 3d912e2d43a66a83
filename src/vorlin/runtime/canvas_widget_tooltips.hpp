#pragma once
// Tooltips of canvas views: which tooltip belongs to which widget, the small
// machine that decides which one shows (after a delay on hover, at once
// while warm or for the focus ring, kept while the pointer travels towards
// it), its tick at every surface frame, and the commit that turns the
// decision into the hidden flags of the tooltip nodes.
//
// A tooltip is a widget of kind tooltip that is an anchored surface; its
// owner is its parent, or, when the owner has no tooltip of its own, the
// owner's parent's last such tooltip. Deadlines are compared with the view's
// clocks (the larger of its last frame time and its last input time), never
// with a timer.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vorlin/canvas_state/tooltip_geometry.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}
namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_tree {

// The node index of the tooltip that owner node `ownerIndex` shows: the
// last anchored tooltip whose parent is the owner, else the last one whose
// parent is the owner's parent; none for an index out of range.
[[nodiscard]] std::optional<size_t> canvasWidgetOwnedTooltipIndex(const view::RuntimeView& view,
                                                                  size_t ownerIndex) noexcept;

// The id of the tooltip widget `ownerId` shows; 0 for owner 0, an owner not
// in the tree, or no tooltip.
[[nodiscard]] uint64_t canvasWidgetOwnedTooltipIdForOwner(const view::RuntimeView& view, uint64_t ownerId) noexcept;

}  // namespace vorlin::runtime::view_widget_tree

namespace vorlin::runtime::canvas_widget_events {

// The phase of a pointer input as routing gives it.
enum class CanvasPointerPhase : uint8_t { move = 0, down = 1, drag = 2, up = 3, exit = 4, wheel = 5 };

enum class CanvasTooltipIntentTag : uint8_t {
  pointer = 0,                 // hovered id, point, phase
  press = 1,                   // point, pressed flag
  pointer_gone = 2,            // the pointer left the view
  content_moved_at_point = 3,  // a wheel scrolled something under the point
  content_moved = 4,           // keyboard, driver or kinetic scrolling
  content_replaced = 5,        // a rebuilt tree was installed; previous owners
  focus_ring_moved = 6,        // the newly focused id
  focus_ring_gone = 7,
  reset = 8,  // the view or its window lost focus
};

// Why the tooltip machine runs, with what the reason carries.
struct CanvasTooltipIntentReason {
  CanvasTooltipIntentTag tag = CanvasTooltipIntentTag::reset;
  uint64_t widgetId = 0;  // pointer: the hovered id; focus ring moved: the focused id
  commands::Point point{0, 0};
  CanvasPointerPhase phase = CanvasPointerPhase::move;
  bool pressed = false;
  // Content replaced: the hovered owner and the focus-ring owner before the
  // new tree, with the tooltips they owned then.
  uint64_t previousHoveredOwnerId = 0, previousHoveredTooltipId = 0;
  uint64_t previousFocusOwnerId = 0, previousFocusTooltipId = 0;

  [[nodiscard]] static CanvasTooltipIntentReason pointerAt(uint64_t hoveredId, commands::Point p,
                                                           CanvasPointerPhase phase) noexcept {
    return {.tag = CanvasTooltipIntentTag::pointer, .widgetId = hoveredId, .point = p, .phase = phase};
  }
  [[nodiscard]] static CanvasTooltipIntentReason pressAt(commands::Point p, bool pressed) noexcept {
    return {.tag = CanvasTooltipIntentTag::press, .point = p, .pressed = pressed};
  }
  [[nodiscard]] static CanvasTooltipIntentReason pointerGone() noexcept {
    return {.tag = CanvasTooltipIntentTag::pointer_gone};
  }
  [[nodiscard]] static CanvasTooltipIntentReason contentMovedAt(commands::Point p) noexcept {
    return {.tag = CanvasTooltipIntentTag::content_moved_at_point, .point = p};
  }
  [[nodiscard]] static CanvasTooltipIntentReason contentMoved() noexcept {
    return {.tag = CanvasTooltipIntentTag::content_moved};
  }
  [[nodiscard]] static CanvasTooltipIntentReason contentReplaced(uint64_t hoveredOwnerId, uint64_t hoveredTooltipId,
                                                                 uint64_t focusOwnerId,
                                                                 uint64_t focusTooltipId) noexcept {
    return {.tag = CanvasTooltipIntentTag::content_replaced,
            .previousHoveredOwnerId = hoveredOwnerId,
            .previousHoveredTooltipId = hoveredTooltipId,
            .previousFocusOwnerId = focusOwnerId,
            .previousFocusTooltipId = focusTooltipId};
  }
  [[nodiscard]] static CanvasTooltipIntentReason focusRingMoved(uint64_t focusedId) noexcept {
    return {.tag = CanvasTooltipIntentTag::focus_ring_moved, .widgetId = focusedId};
  }
  [[nodiscard]] static CanvasTooltipIntentReason focusRingGone() noexcept {
    return {.tag = CanvasTooltipIntentTag::focus_ring_gone};
  }
  [[nodiscard]] static CanvasTooltipIntentReason reset() noexcept { return {.tag = CanvasTooltipIntentTag::reset}; }
};

// One step of the view's tooltip machine. Views that are not canvas views,
// and indexes past the views, are left alone. Moved content re-tests hover
// at the pointer and may change the view's cursor kind; the caller tells the
// platform. While a tooltip waits for its delay or the pointer travels
// towards one, the view is damaged so that frames keep coming. Only the
// errors of a commit (semantics, invalidation) come back.
[[nodiscard]] Status reconcileCanvasTooltipIntent(Runtime& runtime, size_t viewIndex,
                                                  const CanvasTooltipIntentReason& reason) noexcept;

// The view's content moved under the pointer (`reason` is contentMoved or
// contentMovedAt): the tooltip step above, then a cursor kind that changed
// with the hover is sent to the platform, so the surface never keeps the
// cursor of what lay under the pointer before.
[[nodiscard]] Status reconcileCanvasContentMoved(Runtime& runtime, size_t viewIndex,
                                                 const CanvasTooltipIntentReason& reason) noexcept;

// Sets the hidden flag of every anchored tooltip node but the shown one,
// recollects the view's semantics, counts a new tree revision and
// invalidates what the changed tooltips cover (the whole view when none
// changed). Nothing for a view that is not a canvas view.
[[nodiscard]] Status commitCanvasTooltipVisibility(Runtime& runtime, size_t viewIndex) noexcept;

// The rules of the machine, each for one canvas view (nothing for another
// view or a bad index).
// The hovered widget became `hoveredId` (pointer at `point` when given).
[[nodiscard]] Status updateCanvasTooltipIntentForHoverChange(Runtime& runtime, size_t viewIndex, uint64_t hoveredId,
                                                             std::optional<commands::Point> point) noexcept;
// The pointer moved to `point` over `hoveredId`.
[[nodiscard]] Status updateCanvasTooltipIntentForPointerTravel(Runtime& runtime, size_t viewIndex, uint64_t hoveredId,
                                                               commands::Point point) noexcept;
// A press anywhere: nothing pending, nothing shown, not warm.
[[nodiscard]] Status updateCanvasTooltipIntentForPress(Runtime& runtime, size_t viewIndex) noexcept;
// The focus ring moved to `focusedId` (0: none).
[[nodiscard]] Status updateCanvasTooltipIntentForFocusVisibleChange(Runtime& runtime, size_t viewIndex,
                                                                    uint64_t focusedId) noexcept;
// Content moved under the pointer at `point` (or the last point the machine
// was told of, when none is given and `pointGiven` is false); `previous`
// carries the owners before a rebuild (a content-replaced reason).
[[nodiscard]] Status reconcileCanvasTooltipIntentForMovedContent(Runtime& runtime, size_t viewIndex,
                                                                 std::optional<commands::Point> point, bool pointGiven,
                                                                 const CanvasTooltipIntentReason* previous) noexcept;

// Resets the tooltip machine (nothing pending, shown or warm) of every
// canvas view of window `windowId`, or of every window when none is given.
// Every view is reset; the first error comes back.
[[nodiscard]] Status resetCanvasTooltipsOfWindow(Runtime& runtime, std::optional<uint64_t> windowId) noexcept;

// The tooltip deadlines at a surface frame: while the application is active
// and the view's window focused, a travel that ran out hides its tooltip
// (warm) and a pending tooltip whose delay is up shows; otherwise the
// pending tooltip and the travel are dropped. Asks for another frame while
// a deadline is still ahead, so that it is tested when due.
[[nodiscard]] Status tickCanvasTooltips(Runtime& runtime, size_t viewIndex) noexcept;

}  // namespace vorlin::runtime::canvas_widget_events
