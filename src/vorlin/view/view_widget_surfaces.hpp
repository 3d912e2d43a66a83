#pragma once
// Anchored surfaces of a canvas view (dialogs, drawers, sheets, popovers,
// menus, tooltips) closed by the runtime itself: Escape, Tab leaving a menu,
// a press outside, an accessibility dismiss. A dismissal hides the surface
// in the view's copy of the tree, repairs the interaction ids that pointed
// into it, returns focus to the widget that opened it and reports what to
// repaint; the caller invalidates, pushes a changed cursor and tells the
// application. Also the lookups the arrow keys use to step into a menu.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vorlin/root/result.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_tree {

// What a dismissal did: nothing (present clear, all fields 0), or the
// dismissed surface's widget id and the rectangle to repaint (node frame
// coordinates).
struct CanvasWidgetSurfaceDismissal {
  uint64_t widgetId = 0;
  Rect dirty{0, 0, 0, 0};
  bool present = false;
};

// Surface kinds: dialog, drawer, sheet, popover, the two menus, tooltip.
[[nodiscard]] bool canvasWidgetSurfaceKind(WidgetKind kind) noexcept;
[[nodiscard]] bool canvasWidgetMenuSurfaceKind(WidgetKind kind) noexcept;

// Hides the node at `index` and repairs the view around it: a tooltip's
// shown or pending binding, focus inside it (back to its anchor trigger,
// else to nothing), a focus ring, hover (with the default cursor), press
// and hover-message chain entries inside it; then recollects the semantics
// and counts a tree revision. Nothing for an index out of range or a node
// already hidden. The dirty rectangle is what the node shows through its
// clips, or its whole frame when the clips show nothing of it. A semantics
// failure is returned after the node was hidden and the ids repaired.
[[nodiscard]] Result<CanvasWidgetSurfaceDismissal> dismissCanvasWidgetSurfaceAtIndex(view::RuntimeView& view,
                                                                                     size_t index) noexcept;

// Escape with `widgetId` focused (0 allowed): nothing while that widget is
// a text input with a composition (the key belongs to it); else the
// nearest open surface around it or attached to it or to an ancestor (the
// last attached one); else the last open anchored surface whose ancestors
// all show.
[[nodiscard]] Result<CanvasWidgetSurfaceDismissal> dismissCanvasWidgetSurfaceFromEscape(view::RuntimeView& view,
                                                                                        uint64_t widgetId) noexcept;

// Tab leaving `widgetId`: closes the menu around it, or the last menu
// attached to it or an ancestor on the way up; a dialog, drawer, sheet,
// popover or tooltip around it keeps it and nothing closes.
[[nodiscard]] Result<CanvasWidgetSurfaceDismissal> dismissCanvasWidgetMenuSurfaceForFocusDeparture(
    view::RuntimeView& view, uint64_t widgetId) noexcept;

// The open menu the trigger at `trigger` owns: the last menu attached to
// it, else the last attached to its parent (a menu declared as the
// trigger's sibling) unless that menu is the trigger itself.
[[nodiscard]] std::optional<size_t> canvasWidgetOwnedMenuSurfaceIndex(std::span<const WidgetLayoutNode> nodes,
                                                                      size_t trigger) noexcept;

// The entry (menu or list item inside the menu at `menu`, taking focus) to
// focus on entering it: the first selected one, else the last (`last`,
// the Up arrow) or the first.
[[nodiscard]] std::optional<uint64_t> canvasWidgetMenuSurfaceEntryId(std::span<const WidgetLayoutNode> nodes,
                                                                     size_t menu, bool last) noexcept;

}  // namespace vorlin::runtime::view_widget_tree
