/*
 * Hides anchored surfaces in the view's node list and repairs the interaction state that pointed
 * into them. The Escape and focus-departure functions only choose a node index;
 * dismissCanvasWidgetSurfaceAtIndex is the one place here that changes the view. The lookups rely
 * on the list's order: a parent comes before its children, and a subtree is the run of deeper
 * nodes that follows its root. Widgets are found by id and the first match counts, while the tree
 * walks use indices.
 */
#include "vorlin/view/view_widget_surfaces.hpp"

#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::view_widget_tree {

namespace {

using Nodes = std::span<const WidgetLayoutNode>;
using Dismissal = Result<CanvasWidgetSurfaceDismissal>;

bool isEntryKind(WidgetKind kind) noexcept { return kind == WidgetKind::menu_item || kind == WidgetKind::list_item; }

// The first node carrying `id`; none for 0.
std::optional<size_t> locate(Nodes nodes, uint64_t id) noexcept {
  if (id == 0) return std::nullopt;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].widget.id == id) return i;
  }
  return std::nullopt;
}

std::optional<size_t> parentOf(Nodes nodes, size_t i) noexcept {
  // A parent always comes before its child; anything else ends a walk.
  if (nodes[i].hasParent == 0 || nodes[i].parent >= i) return std::nullopt;
  return static_cast<size_t>(nodes[i].parent);
}

// A node counts as inside itself, so focus or hover on the surface's own node is repaired as well.
bool nodeInside(Nodes nodes, size_t node, size_t surface) noexcept {
  for (std::optional<size_t> at = node; at; at = parentOf(nodes, *at)) {
    if (*at == surface) return true;
  }
  return false;
}

// Id 0 and an id with no node are inside nothing, so callers can pass interaction ids without
// checking them first.
bool idInside(Nodes nodes, uint64_t id, size_t surface) noexcept {
  const auto at = locate(nodes, id);
  return at && nodeInside(nodes, *at, surface);
}

bool openSurface(const WidgetLayoutNode& n) noexcept {
  return canvasWidgetSurfaceKind(n.widget.kind) && n.widget.hidden == 0;
}

// The last surface (a menu with `menusOnly`) attached to node `anchor`.
// Its children follow it with a greater depth.
std::optional<size_t> lastAttached(Nodes nodes, size_t anchor, bool menusOnly) noexcept {
  std::optional<size_t> last;
  // The subtree ends at the first node no deeper than the anchor. With depths 1, 2, 3, 1 and the
  // anchor first, nodes two and three are scanned and the fourth stops the loop.
  for (size_t i = anchor + 1; i < nodes.size() && nodes[i].depth > nodes[anchor].depth; ++i) {
    const WidgetLayoutNode& n = nodes[i];
    // Only direct children qualify; a surface further down belongs to the node it hangs from.
    if (n.hasParent == 0 || n.parent != anchor || n.widget.anchoredSurface == 0 || !openSurface(n)) continue;
    if (menusOnly && !canvasWidgetMenuSurfaceKind(n.widget.kind)) continue;
    last = i;
  }
  return last;
}

// Looks at ancestors only, since openSurface already tests the node's own flag.
bool ancestorHidden(Nodes nodes, size_t i) noexcept {
  for (auto at = parentOf(nodes, i); at; at = parentOf(nodes, *at)) {
    if (nodes[*at].widget.hidden != 0) return true;
  }
  return false;
}

}  // namespace

bool canvasWidgetSurfaceKind(WidgetKind kind) noexcept {
  switch (kind) {
    case WidgetKind::dialog:
    case WidgetKind::drawer:
    case WidgetKind::sheet:
    case WidgetKind::popover:
    case WidgetKind::menu:
    case WidgetKind::context_menu:
    case WidgetKind::tooltip:
      return true;
    default:
      return false;
  }
}

bool canvasWidgetMenuSurfaceKind(WidgetKind kind) noexcept {
  return kind == WidgetKind::menu || kind == WidgetKind::context_menu;
}

Dismissal dismissCanvasWidgetSurfaceAtIndex(view::RuntimeView& v, size_t index) noexcept {
  auto& w = v.widgets;
  if (index >= w.layoutNodes.size() || w.layoutNodes[index].widget.hidden != 0) return CanvasWidgetSurfaceDismissal{};
  const Rect frame = w.layoutNodes[index].frame;
  const uint64_t id = w.layoutNodes[index].widget.id;
  const Rect dirty = canvasWidgetDirtyBounds(v, index, frame).value_or(frame);
  WidgetLayoutNode& node = w.layoutNodes[index];
  node.widget.hidden = 1;

  if (node.widget.kind == WidgetKind::tooltip) {
    if (w.tooltipShownId == id) {
      // The owner id must be compared before it is cleared below. The owner keeps its place as the
      // focus-visible widget and loses only the keyboard flag.
      if (w.focusVisibleWidgetId != 0 && w.focusVisibleWidgetId == w.tooltipShownOwnerId) w.focusFromKeyboard = false;
      w.tooltipShownId = 0;
      w.tooltipShownOwnerId = 0;
      w.tooltipTravelDeadlineNs = 0;
      w.tooltipShownByFocus = false;
    }
    if (w.tooltipPendingId == id) {
      w.tooltipPendingId = 0;
      w.tooltipPendingOwnerId = 0;
      w.tooltipPendingDeadlineNs = 0;
    }
  }

  const Nodes nodes = w.layoutNodes.span();
  // When focus is inside, it moves to the trigger together with the focus-visible id, or both
  // become 0 if no trigger is found.
  if (idInside(nodes, w.focusedWidgetId, index)) {
    const uint64_t trigger = canvasWidgetAnchorTriggerFocusId(nodes, index).value_or(0);
    w.focusedWidgetId = trigger;
    w.focusVisibleWidgetId = trigger;
    w.focusFromKeyboard = false;
  }
  // Covers a focus-visible id that still lies inside the surface, for instance when focus itself
  // was elsewhere.
  if (idInside(nodes, w.focusVisibleWidgetId, index)) {
    w.focusVisibleWidgetId = 0;
    w.focusFromKeyboard = false;
  }
  if (idInside(nodes, w.hoveredWidgetId, index)) {
    w.hoveredWidgetId = 0;
    w.cursor = 0;
  }
  if (idInside(nodes, w.pressedWidgetId, index)) w.pressedWidgetId = 0;
  // Compacts the chain in place. `kept` never passes `k`, so no unread id is overwritten and the
  // order stays: A, B, C with B inside the surface becomes A, C.
  size_t kept = 0;
  for (size_t k = 0; k < w.hoverChain.size(); ++k) {
    const uint64_t chained = w.hoverChain[k];
    if (!idInside(nodes, chained, index)) w.hoverChain[kept++] = chained;
  }
  while (w.hoverChain.size() > kept) w.hoverChain.popBack();

  VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(v));
  return CanvasWidgetSurfaceDismissal{.widgetId = id, .dirty = dirty, .present = true};
}

Dismissal dismissCanvasWidgetSurfaceFromEscape(view::RuntimeView& v, uint64_t widgetId) noexcept {
  const Nodes nodes = v.widgets.layoutNodes.span();
  if (const auto focused = locate(nodes, widgetId)) {
    const Widget& fw = nodes[*focused].widget;
    if (widget_kinds::isTextInputKind(fw.kind) && fw.composition) return CanvasWidgetSurfaceDismissal{};
    for (std::optional<size_t> m = focused; m; m = parentOf(nodes, *m)) {
      std::optional<size_t> target;
      // On each level an open surface around the focused node wins over one merely attached to it.
      if (openSurface(nodes[*m])) {
        target = *m;
      } else {
        target = lastAttached(nodes, *m, false);
      }
      if (!target) continue;
      auto r = dismissCanvasWidgetSurfaceAtIndex(v, *target);
      // An error ends the walk too; only a dismissal that hid nothing lets it climb further.
      if (!r || r->present) return r;
    }
  }
  // Reached with id 0, an unknown id or a walk that closed nothing. The last match in node order
  // is taken.
  std::optional<size_t> last;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const WidgetLayoutNode& n = nodes[i];
    if (n.widget.anchoredSurface != 0 && openSurface(n) && !ancestorHidden(nodes, i)) last = i;
  }
  if (!last) return CanvasWidgetSurfaceDismissal{};
  return dismissCanvasWidgetSurfaceAtIndex(v, *last);
}

Dismissal dismissCanvasWidgetMenuSurfaceForFocusDeparture(view::RuntimeView& v, uint64_t widgetId) noexcept {
  const Nodes nodes = v.widgets.layoutNodes.span();
  for (std::optional<size_t> m = locate(nodes, widgetId); m; m = parentOf(nodes, *m)) {
    if (openSurface(nodes[*m])) {
      // The innermost surface decides: inside a dialog that was opened from a menu, the walk stops
      // at the dialog and the menu stays open.
      if (!canvasWidgetMenuSurfaceKind(nodes[*m].widget.kind)) return CanvasWidgetSurfaceDismissal{};
      return dismissCanvasWidgetSurfaceAtIndex(v, *m);
    }
    if (const auto menu = lastAttached(nodes, *m, true)) return dismissCanvasWidgetSurfaceAtIndex(v, *menu);
  }
  return CanvasWidgetSurfaceDismissal{};
}

std::optional<size_t> canvasWidgetOwnedMenuSurfaceIndex(Nodes nodes, size_t trigger) noexcept {
  if (trigger >= nodes.size()) return std::nullopt;
  if (const auto own = lastAttached(nodes, trigger, true)) return own;
  const auto parent = parentOf(nodes, trigger);
  if (!parent) return std::nullopt;
  const auto sibling = lastAttached(nodes, *parent, true);
  // A trigger that is itself the last menu under its parent gets none, even when an earlier
  // sibling is a menu.
  if (!sibling || *sibling == trigger) return std::nullopt;
  return sibling;
}

// With unselected focusable entries 5, 6 and 7 the result is 7 for `last` and 5 otherwise; if 6 is
// selected, it is 6 both times.
std::optional<uint64_t> canvasWidgetMenuSurfaceEntryId(Nodes nodes, size_t menu, bool last) noexcept {
  if (menu >= nodes.size()) return std::nullopt;
  std::optional<uint64_t> first, latest;
  // The menu's entries are among its descendants, which follow it.
  for (size_t e = menu; e < nodes.size() && (e == menu || nodes[e].depth > nodes[menu].depth); ++e) {
    const Widget& entry = nodes[e].widget;
    if (!isEntryKind(entry.kind) || entry.id == 0) continue;
    // Focusability is judged on the first node carrying the id, so a duplicated id answers for
    // that node.
    const auto located = locate(nodes, entry.id);
    if (!located || !widget_routing::focusTargetFromLayoutNode(nodes, *located).present) continue;
    if (entry.selected != 0) return entry.id;
    if (!first) first = entry.id;
    latest = entry.id;
  }
  return last ? latest : first;
}

}  // namespace vorlin::runtime::view_widget_tree
