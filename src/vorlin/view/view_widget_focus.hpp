#pragma once
// Keyboard focus moves inside a canvas view, as questions over its laid-out
// nodes: Tab inside an open dialog, sheet, drawer, popover or menu; the
// arrow keys between the items of a group, the rows of a tree, or
// spatially between like widgets; Home and End to a group's or a tree's
// ends; and the widgets that keep Tab for themselves. They build on the
// widget model's own moves (WidgetLayoutTree::focusTarget, which runs in
// node order with wrap-around and spatially by the nearest scored target)
// and filter them; nothing here changes a node. A candidate counts when the
// first node carrying its id takes focus (focusTargetFromLayoutNode).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/canvas_state/canvas_widget_id_index.hpp"
#include "vorlin/platform/types.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

using widget_routing::WidgetFocusDirection;
using widget_routing::WidgetFocusTarget;
using FocusNodes = std::span<const WidgetLayoutNode>;
using FocusNodeIndex = CanvasWidgetIdIndex<WidgetLayoutNode>;

enum class FocusEdge : uint8_t { first = 0, last = 1 };

// Key names compare after ASCII lower-casing, at their exact length.
[[nodiscard]] bool canvasWidgetKeyNameIs(std::string_view key, std::string_view name) noexcept;

// "arrowleft", "arrowright", "arrowup", "arrowdown" as left, right, up and
// down, with primary, command, control and option clear (Shift allowed).
[[nodiscard]] std::optional<WidgetFocusDirection> canvasWidgetSpatialFocusDirection(
    std::string_view key, const platform::types::Modifiers& modifiers) noexcept;
// "home" and "end" as the first and last edge, with no modifier at all.
[[nodiscard]] std::optional<FocusEdge> canvasWidgetGroupFocusEdgeFromInput(
    std::string_view key, const platform::types::Modifiers& modifiers) noexcept;

// The focus target of node `index` looked up by its id: that of the first
// node carrying the id, none for id 0. With `index` built over `nodes` the
// lookup hashes.
[[nodiscard]] WidgetFocusTarget canvasWidgetFocusTargetById(FocusNodes nodes, size_t node,
                                                            const FocusNodeIndex* index = nullptr) noexcept;

// A tree item's tree: the nearest ancestor of kind tree or with the tree
// role. None for a node that is no tree item or has no parent.
[[nodiscard]] std::optional<size_t> canvasWidgetTreeOfRow(FocusNodes nodes, size_t row) noexcept;

// Home and End in a tree: its first or last row (the tree items inside it
// that take focus). None when the current node is no tree item in a tree.
[[nodiscard]] WidgetFocusTarget canvasWidgetTreeFocusEdgeTarget(FocusNodes nodes, size_t current, bool toLast) noexcept;
// Home and End among like siblings: menu, list and segmented items, data
// cells and radios always; buttons and icon buttons under a row group of
// kind 8, 9 or 10; toggle buttons under one of kind 9 or 13.
[[nodiscard]] WidgetFocusTarget canvasWidgetGroupFocusEdgeTarget(FocusNodes nodes, size_t current,
                                                                 WidgetKind currentKind, bool toLast) noexcept;

// The arrow keys among the items of a group (the current node's siblings
// of its kind), by the parent's kind and the current kind; no wrap-around:
// past an end the current target itself. None where the group does not
// handle the direction.
[[nodiscard]] WidgetFocusTarget canvasWidgetGroupDirectionalFocusTarget(FocusNodes nodes,
                                                                        const WidgetFocusTarget& current,
                                                                        WidgetFocusDirection direction) noexcept;

// The arrow keys among the rows of a tree: up and down to the adjacent
// rows; right into an expanded row's first child; left from a collapsed
// row to its parent row. None where the row's control intent takes the
// key instead (collapsing or expanding it).
[[nodiscard]] WidgetFocusTarget canvasWidgetTreeDirectionalFocusTarget(FocusNodes nodes,
                                                                       const WidgetFocusTarget& current,
                                                                       WidgetFocusDirection direction) noexcept;
[[nodiscard]] WidgetFocusTarget canvasWidgetTreeAdjacentRow(FocusNodes nodes, size_t tree, size_t row,
                                                            bool forward) noexcept;
[[nodiscard]] WidgetFocusTarget canvasWidgetTreeFirstChildRow(FocusNodes nodes, size_t tree, size_t row) noexcept;
[[nodiscard]] WidgetFocusTarget canvasWidgetTreeParentRow(FocusNodes nodes, size_t tree, size_t row) noexcept;

// Whether the widget model's spatial answer `candidate` may be taken from
// `current`: like kinds only, and per kind the directions and parents a
// user expects (buttons only sideways within their row group, data cells
// anywhere, radios within their group, ...).
[[nodiscard]] bool canvasWidgetSpatialFocusAllowed(FocusNodes nodes, size_t current, WidgetKind currentKind,
                                                   size_t candidate, WidgetKind candidateKind,
                                                   WidgetFocusDirection direction) noexcept;

// Whether node `index` keeps Tab for itself: a terminal accepting input, or
// an enabled code editor (a multi-line text with line numbers); the editor
// only when `modifiersClear` (callers asking whether a Tab that arrived
// must be swallowed pass true).
[[nodiscard]] bool canvasWidgetKeepsTab(FocusNodes nodes, size_t index, bool modifiersClear) noexcept;

// The surface that keeps Tab inside itself for focus at node `focused`:
// the nearest open dialog, drawer, sheet, popover or menu around it, or
// the last such surface open on the way up attached to one of its
// ancestors; none past an open tooltip or the root.
[[nodiscard]] std::optional<size_t> canvasWidgetTabScope(FocusNodes nodes, size_t focused) noexcept;

// Tab inside `scope` from `focused`: the next (or previous, `backwards`)
// candidate inside the scope, wrapping within it. None when the scope holds
// no candidate.
[[nodiscard]] WidgetFocusTarget canvasWidgetScopedTabTarget(FocusNodes nodes, size_t scope, size_t focused,
                                                            bool backwards,
                                                            const FocusNodeIndex* index = nullptr) noexcept;

// Where Tab (Shift+Tab with `backwards`) moves focus from `focusedId`
// (0: none): inside its scope, else through the whole tree with
// wrap-around. None when nothing takes focus.
[[nodiscard]] WidgetFocusTarget canvasWidgetTabTarget(FocusNodes nodes, uint64_t focusedId, bool backwards,
                                                      const FocusNodeIndex* index = nullptr) noexcept;

}  // namespace vorlin::runtime::canvas_widget_runtime
