#pragma once
// What a secondary press (the right mouse button) on a canvas view asks
// for, read from the view alone: the widget whose declared context menu
// applies, the items of that menu and of the built-in edit, terminal and
// copy menus, the widget a context press is for, and the hover a secondary
// release or exit leaves. Presenting the menu is the runtime's.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/platform/types.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_context_menu {

using platform::types::ContextMenuItem;

// The most items a menu hands the platform; a widget declaring more shows
// its first 32.
inline constexpr size_t kMaxCanvasWidgetMenuItems = 32;

// The items of one menu, their labels borrowed from the view's tree (or
// static for the built-in menus).
struct CanvasWidgetMenuItems {
  std::array<ContextMenuItem, kMaxCanvasWidgetMenuItems> items{};
  size_t count = 0;
  [[nodiscard]] std::span<const ContextMenuItem> list() const noexcept { return {items.data(), count}; }
};

// The node whose declared menu a press on node `hitIndex` shows: from the
// hit up through its ancestors, the nearest that declares context-menu
// items and is not disabled (a disabled one is passed over for the next
// one up). None for an index out of range or when no node on the way
// declares a menu.
[[nodiscard]] std::optional<size_t> canvasWidgetDeclaredMenuOwner(std::span<const WidgetLayoutNode> nodes,
                                                                  size_t hitIndex) noexcept;

// The first 32 declared items of `widget`, numbered 1 to n in declaration
// order (a separator carries 0, as no choice can name it), with their
// labels, enabled and separator flags.
void canvasWidgetDeclaredMenuItems(const Widget& widget, CanvasWidgetMenuItems& out) noexcept;

// The built-in menus a press on a widget without a declared menu may show.
enum class CanvasWidgetBuiltInMenu : uint8_t { none = 0, text_edit = 1, terminal = 2, copy = 3 };

// Which built-in menu a press on node `hitIndex` shows: an enabled text
// input its edit menu, an enabled terminal its copy and paste menu, and a
// static text that holds the view's pointer selection (itself, or a text of
// the selection's group) the lone Copy; none for any other widget (the
// press goes to the application as a context press).
[[nodiscard]] CanvasWidgetBuiltInMenu canvasWidgetBuiltInMenuFor(const view::RuntimeView& view,
                                                                 size_t hitIndex) noexcept;

// The edit menu of a text input: 1 Cut and 2 Copy (enabled with a
// selection: anchor and focus, each clamped to the text, differ), 3 Paste
// (always), a separator, 4 Select All (enabled when there is text).
void canvasWidgetTextEditMenuItems(const Widget& widget, CanvasWidgetMenuItems& out) noexcept;
// The menu of a terminal: 2 Copy and 3 Paste, each enabled as allowed.
void canvasWidgetTerminalMenuItems(bool copyAllowed, bool pasteAllowed, CanvasWidgetMenuItems& out) noexcept;
// The menu of selected static text: 2 Copy, enabled.
void canvasWidgetCopyMenuItems(CanvasWidgetMenuItems& out) noexcept;

// The widget a press on node `hitIndex` is for: the hit itself or its
// nearest ancestor that has an id, is enabled and presses, toggles or is of
// an interactive kind. None for an index out of range or when no node
// qualifies.
[[nodiscard]] std::optional<size_t> canvasWidgetPressTargetIndex(std::span<const WidgetLayoutNode> nodes,
                                                                 size_t hitIndex) noexcept;

// The hover a secondary release or exit of pointer `pointerId` leaves:
// only the pointer that owns the hover counts. Its release inside the view
// keeps the hover; outside it (x = width is outside), and its exit, empty
// the hover chain and stop tracking. Moves, drags and presses leave hover
// alone. True when the hover ended.
bool endCanvasWidgetHoverForSecondaryInput(view::RuntimeView& view, platform::types::GpuSurfaceInputKind kind,
                                           uint64_t pointerId, float x, float y) noexcept;

}  // namespace vorlin::runtime::view_widget_context_menu
