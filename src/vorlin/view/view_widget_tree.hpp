#pragma once
// A canvas view's copy of its widget tree: installing a tree, finding its
// nodes, the render state painting reads, the area a node shows through its
// clips, and the interaction ids kept in line with what the view shows.
// The state itself (canvas_state/widget_state.hpp) lives in the view record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/canvas_state/widget_state.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_tree {

// What installing a tree will take: its lists and the bytes of the texts
// the view keeps of it (command names, texts, accessibility labels, span
// links and span texts outside their widget's text, menu item labels,
// series names and chart labels; placeholders and icons name literals).
struct WidgetTreeCopyTotals {
  uint64_t anchoredSurfaces = 0;
  uint64_t spans = 0;
  uint64_t contextMenuItems = 0;
  uint64_t chartSeries = 0;
  uint64_t chartValues = 0;
  uint64_t chartLabels = 0;
  uint64_t textBytes = 0;
};

// Adds up what `nodes` take; changes nothing.
[[nodiscard]] WidgetTreeCopyTotals widgetTreeCopyTotals(std::span<const WidgetLayoutNode> nodes) noexcept;

// Installs `nodes` as the view's widget tree, carrying the user's state of
// the old nodes into it by widget id and kind (typed texts, control states,
// scroll motion; canvas_widget_reconcile), with a scroll state per node
// (offsets taken from the nodes), offsets clamped to the content. The texts and lists go into the
// view's store (a span cut from its widget's text points into the copied
// text); placeholders and icon names, which name literals, children and
// terminals stay borrowed. The nodes may come from the view itself, but
// what points into the store holds only until the next install. All or
// nothing: every reason to refuse the tree is found before the view
// changes, and a refused tree leaves the view as it was. Checked in this
// order: WidgetNodeLimitReached above 1024 nodes,
// WidgetAnchoredSurfaceLimitReached above 16 anchored surfaces, the errors
// of collecting the tree's semantics (WidgetDepthExceeded), then the totals
// (WidgetSpanLimitReached, WidgetContextMenuLimitReached,
// WidgetChartSeriesLimitReached, WidgetChartPointsLimitReached,
// WidgetChartLabelsLimitReached, WidgetTextTooLarge), then each command
// name in node order (the error of validateCommandName). A node that the
// tree's semantics place in a list keeps that place (set index and size).
// The view's own node array again copies nothing and only counts a new
// revision.
[[nodiscard]] Status copyWidgetLayoutTree(view::RuntimeView& view, std::span<const WidgetLayoutNode> nodes) noexcept;

using CanvasWidgetNodeIndex = canvas_widget_runtime::CanvasWidgetIdIndex<WidgetLayoutNode>;

// The index of the first of the view's nodes with widget id `id`, if any.
// With `index` built over the view's current nodes the lookup hashes; an
// index over any other list is not used.
[[nodiscard]] std::optional<size_t> findWidgetNode(const view::RuntimeView& view, uint64_t id,
                                                   const CanvasWidgetNodeIndex* index = nullptr) noexcept;

// The runtime measures a widget from its widget's frame (a slider's track,
// a text input's caret and scroll limits), which the layout leaves as it
// was requested: a view's copy holds the laid-out frame, as painting's
// does. A resizable panel keeps its requested height, which is its minimum
// width.
void useCanvasWidgetLaidOutFrame(WidgetLayoutNode& node) noexcept;

// Kinds a press lands on by themselves (and that stay interactive inside a
// window-drag region).
[[nodiscard]] bool canvasWidgetPressableKind(WidgetKind kind) noexcept;

// The render state of the view's widgets: its focus, window activity and
// the ids it tracks. Changes nothing.
[[nodiscard]] WidgetRenderState canvasWidgetRenderState(const view::RuntimeView& view) noexcept;

// The smallest rectangle holding both areas to repaint; either may be
// absent.
[[nodiscard]] std::optional<Rect> uniteCanvasDirtyBounds(std::optional<Rect> a, std::optional<Rect> b) noexcept;

// `rect` (normalised) as far as node `index` can show it: cut by every
// scroll container or clipping ancestor up to the nearest anchored surface,
// which paints above its anchor's clip. None out of range, for a hidden node
// or ancestor, for a rectangle without area, or when a clip cuts it away.
[[nodiscard]] std::optional<Rect> canvasWidgetDirtyBounds(const view::RuntimeView& view, size_t index,
                                                          Rect rect) noexcept;

// After content moved under the pointer (a scroll), brings the view's
// interaction ids back in line with what it shows: a focus whose widget can
// no longer take it is dropped with its ring; the hovered widget becomes
// the one under `pointer` (when given), or is kept only while it can still
// be hovered; the hover-message chain is rebuilt from the widget under the
// pointer, or pruned to the widgets still showing; a pressed widget is kept
// only while it could be hovered. The new cursor kind is stored and
// returned.
uint8_t reconcileCanvasWidgetRenderStateAfterScroll(view::RuntimeView& view,
                                                    std::optional<commands::Point> pointer) noexcept;

// The widget focus goes back to when the anchored surface at node `index`
// closes: its anchor (the parent) when that takes focus, else the first
// sibling of the surface under the same anchor that does. None for an
// index out of range, a node that is no anchored surface or has no parent,
// and when nothing there takes focus.
[[nodiscard]] std::optional<uint64_t> canvasWidgetAnchorTriggerFocusId(std::span<const WidgetLayoutNode> nodes,
                                                                       size_t index) noexcept;

// Where focus goes when the focused widget lies inside an open surface
// (dialog, drawer, sheet, popover, menu, tooltip) that a new tree drops:
// the nearest such surface's trigger. Read from the view's current nodes
// before a tree replaces them.
[[nodiscard]] std::optional<uint64_t> canvasWidgetFocusFallback(const view::RuntimeView& view) noexcept;

// The hover-message chain from the widget under the pointer (node `index`,
// when `present`) up: the enabled widgets with an id that send hover
// messages, outermost first. At most 32: the outermost ones are lost. An
// absent node or one out of range empties the chain.
void setCanvasWidgetHoverMsgChainForHit(view::RuntimeView& view, size_t index, bool present) noexcept;

// Keeps the hover-message chain's ids whose widget still shows, is enabled
// and sends hover messages, in order; returns the new length.
size_t pruneCanvasWidgetHoverMsgChain(view::RuntimeView& view) noexcept;

// After new nodes are installed, in this order: tooltip bindings whose
// tooltip or owner no longer holds are dropped, and every tooltip but the
// shown one is hidden; the view's semantics are collected (a scroll
// container keeps the scroll semantics `incomingSemantics` gave it where the
// install did not move it); focus stays on a widget that still takes it,
// else goes to `triggerFocusId` when that takes focus (with a focus ring),
// else to nothing; the focus ring follows; hover and press stay only on
// widgets that still show, are enabled and react to the pointer (the hover
// point goes with the hover); the hover-message chain is pruned; the
// vertical caret memory goes unless its text area is still there; the
// cursor follows the hover. A semantics failure prunes the hover-message
// chain and is returned, the view without semantics.
[[nodiscard]] Status reconcileCanvasWidgetStateAfterCopy(
    view::RuntimeView& view, std::optional<uint64_t> triggerFocusId,
    const canvas_widget_runtime::CanvasWidgetIdIndex<WidgetSemanticsNode>& incomingSemantics) noexcept;

}  // namespace vorlin::runtime::view_widget_tree

namespace vorlin::runtime::canvas_widget_events {

// Whether two render states are equal field by field: the ids with their
// presence, the focus-visible id, the view-focused flag and the hover point.
// The accordions that are closing are animation state and are left out.
[[nodiscard]] bool canvasWidgetRenderStatesEqual(const WidgetRenderState& a, const WidgetRenderState& b) noexcept;

}  // namespace vorlin::runtime::canvas_widget_events
