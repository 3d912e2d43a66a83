#pragma once
// Keyboard focus moves and the surfaces keys close, on a canvas view of the
// runtime: the keyboard dispatch calls these for a key down on the focused
// view, first the surface close (Escape, Tab leaving a menu), then, when
// nothing closed, the traversal (Tab, arrows, Home, End). The rules over
// nodes are view/view_widget_focus.hpp and view/view_widget_surfaces.hpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/view_widget_surfaces.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_widget_events {

// Moves the view's keyboard focus to `newId` (0: none) as the keyboard
// does: focus and its ring on the widget, focus marked as keyboard focus,
// the tooltip machine told, and the first keyboard entry into a text input
// whose selection was never set puts the caret after its last character;
// what the change touches is repainted. A move to the widget that already
// has focus but no ring shows the ring. Returns whether focus went to a
// different, non-zero widget than `previousId`. Errors of the tooltip
// machine, the semantics and the repaint are returned; the ids set before
// stay set. Nothing for a view that is not a canvas view.
[[nodiscard]] Result<bool> setCanvasWidgetFocusFromKeyboardMoved(Runtime& runtime, size_t viewIndex,
                                                                 std::optional<uint64_t> previousId,
                                                                 uint64_t newId) noexcept;

struct CanvasWidgetTraversal {
  // A navigation rule answered the key (focus may have stayed where it
  // was, e.g. at the end of a group): the key was used for navigation.
  bool consumed = false;
  // Focus went to a different, non-zero widget.
  bool focusMoved = false;
};

// The traversal step of a key down on canvas view `viewIndex`, with the
// key's name (compared case-blind) and modifiers. "tab" (backwards with
// Shift) moves within the open dialog, sheet, drawer, popover or menu
// around the focus, else through the whole tree with wrap-around, unless
// the focused code editor or terminal keeps it; a Tab that lands on such
// a widget sets the view's swallowTabUntilRelease, so that the key's
// repeats and release are dropped by the caller until that release. The
// arrows (Shift allowed, no other modifier) step into a select's open menu,
// along tree rows, within a group without wrap-around, or spatially between
// like widgets; Home and End (no modifier) go to a tree's or group's ends.
// Other keys, a list item the pointer focused and a view that is not a
// canvas view: nothing. Errors are those of the focus move.
[[nodiscard]] Result<CanvasWidgetTraversal> applyCanvasWidgetKeyboardTraversal(
    Runtime& runtime, size_t viewIndex, std::string_view key, const platform::types::Modifiers& modifiers) noexcept;

// The surface close of a key down on canvas view `viewIndex` while the
// view has the window's focus: Escape ("escape" or "esc", without Shift)
// closes what is on top for the focused widget (or the last open anchored
// surface without one), Tab (Shift allowed) closes a menu the focus leaves;
// control, option, primary and command keep the key from closing anything.
// A dismissal is repainted (and a changed cursor pushed to the platform);
// the result names the surface, which the caller reports as
// canvas_widget_dismiss, and the key then takes no further part.
[[nodiscard]] Result<view_widget_tree::CanvasWidgetSurfaceDismissal> applyCanvasWidgetSurfaceCloseKey(
    Runtime& runtime, size_t viewIndex, std::string_view key, const platform::types::Modifiers& modifiers) noexcept;

}  // namespace vorlin::runtime::canvas_widget_events
