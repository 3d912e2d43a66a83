/*
 * Decides where keyboard focus goes next among a canvas view's widgets, held as a flat array of
 * layout nodes in which a parent comes before its children and a subtree is one contiguous run.
 * Key names become a direction or a first/last edge; tree rows and groups of like widgets each
 * have their own walk to a target. Tab first looks for an open surface to stay within, then falls
 * back to the order of the whole layout. Nothing is stored here: the functions read the nodes and
 * return a target, and an empty target tells the caller that no move was found.
 */
#include "vorlin/view/view_widget_focus.hpp"

#include <algorithm>

#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

namespace {

using widget_routing::focusTargetFromLayoutNode;

// The kind numbers the navigation tables are written in.
static_assert(static_cast<int>(WidgetKind::virtual_list) == 7 && static_cast<int>(WidgetKind::plain_row_13) == 13);
// A change to a number pinned here stops the build instead of silently shifting what the kinds
// mean.
static_assert(static_cast<int>(WidgetKind::dialog) == 19 && static_cast<int>(WidgetKind::context_menu) == 25);
static_assert(static_cast<int>(WidgetKind::button) == 31 && static_cast<int>(WidgetKind::icon_button) == 33);
static_assert(static_cast<int>(WidgetKind::text_area) == 39 && static_cast<int>(WidgetKind::tooltip) == 40);
static_assert(static_cast<int>(WidgetKind::data_cell) == 44 && static_cast<int>(WidgetKind::radio) == 48);
static_assert(static_cast<int>(WidgetKind::tree) == 59 && static_cast<int>(WidgetKind::terminal) == 62);

std::optional<size_t> parentOf(FocusNodes nodes, size_t i) noexcept {
  // A parent comes before its child; anything else is no parent.
  if (i >= nodes.size() || nodes[i].hasParent == 0 || nodes[i].parent >= i) return std::nullopt;
  // The result is strictly below `i`, so a climb from parent to parent ends even over malformed
  // links.
  return static_cast<size_t>(nodes[i].parent);
}

// One past the last descendant of node `i` (descendants follow it, deeper).
size_t subtreeEnd(FocusNodes nodes, size_t i) noexcept {
  // Depth alone marks the end: with depths 1, 2, 3, 1 the subtree of node 0 ends at 3. A node
  // without descendants gives i + 1, an empty range for the loops that start there.
  size_t e = i + 1;
  while (e < nodes.size() && nodes[e].depth > nodes[i].depth) ++e;
  return e;
}

// The effective role decides, not the kind, so a widget of another kind can still be a tree row.
bool isTreeItem(const Widget& w) noexcept { return widget_semantics::effectiveRole(w) == WidgetRole::treeitem; }

bool siblings(FocusNodes nodes, size_t a, size_t b) noexcept {
  // Two nodes without a parent compare equal here, so top-level nodes count as siblings of each
  // other.
  const auto pa = parentOf(nodes, a), pb = parentOf(nodes, b);
  return pa == pb;
}

bool parentKindIn(FocusNodes nodes, size_t i, std::initializer_list<WidgetKind> kinds) noexcept {
  const auto p = parentOf(nodes, i);
  if (!p) return false;
  for (const WidgetKind k : kinds) {
    if (nodes[*p].widget.kind == k) return true;
  }
  return false;
}

bool horizontal(WidgetFocusDirection d) noexcept {
  return d == WidgetFocusDirection::left || d == WidgetFocusDirection::right;
}
bool vertical(WidgetFocusDirection d) noexcept {
  return d == WidgetFocusDirection::up || d == WidgetFocusDirection::down;
}

// The kinds that can confine Tab to their own subtree. A tooltip is not one of them;
// canvasWidgetTabScope treats it separately.
bool scopeKind(WidgetKind kind) noexcept {
  switch (kind) {
    case WidgetKind::dialog:
    case WidgetKind::drawer:
    case WidgetKind::sheet:
    case WidgetKind::popover:
    case WidgetKind::menu:
    case WidgetKind::context_menu:
      return true;
    default:
      return false;
  }
}

// A row with no expanded state at all counts as not open, the same as a closed one.
bool expanded(const Widget& w) noexcept { return w.expanded && *w.expanded != 0; }

// The rows of `tree` in node order: its tree-item descendants that take
// focus. `visit` returns true to stop.
template <class Visit>
void forEachRow(FocusNodes nodes, size_t tree, Visit visit) noexcept {
  const size_t end = subtreeEnd(nodes, tree);
  // The run covers descendants at any depth, so the rows of a tree nested inside this one are
  // visited as well.
  for (size_t i = tree + 1; i < end; ++i) {
    if (!isTreeItem(nodes[i].widget)) continue;
    const WidgetFocusTarget t = canvasWidgetFocusTargetById(nodes, i);
    if (t.present && visit(i, t)) return;
  }
}

}  // namespace

// Only `key` is folded to lower case, and only its ASCII letters, so `name` must be passed in
// lower case: "ArrowLeft" matches "arrowleft", but nothing matches a name written "Home".
bool canvasWidgetKeyNameIs(std::string_view key, std::string_view name) noexcept {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

std::optional<WidgetFocusDirection> canvasWidgetSpatialFocusDirection(std::string_view key,
                                                                      const platform::types::Modifiers& m) noexcept {
  // Just these four modifiers cancel an arrow key; any other one held down still gives a
  // direction.
  if (m.primary || m.command || m.control || m.option) return std::nullopt;
  if (canvasWidgetKeyNameIs(key, "arrowleft")) return WidgetFocusDirection::left;
  if (canvasWidgetKeyNameIs(key, "arrowright")) return WidgetFocusDirection::right;
  if (canvasWidgetKeyNameIs(key, "arrowup")) return WidgetFocusDirection::up;
  if (canvasWidgetKeyNameIs(key, "arrowdown")) return WidgetFocusDirection::down;
  return std::nullopt;
}

std::optional<FocusEdge> canvasWidgetGroupFocusEdgeFromInput(std::string_view key,
                                                             const platform::types::Modifiers& m) noexcept {
  if (m.any()) return std::nullopt;
  if (canvasWidgetKeyNameIs(key, "home")) return FocusEdge::first;
  if (canvasWidgetKeyNameIs(key, "end")) return FocusEdge::last;
  return std::nullopt;
}

// Goes through the id rather than the position: if nodes 3 and 7 share an id, asking for node 7
// gives the target of node 3. An id of 0 names no widget and gives an empty target. The returned
// index can therefore lie before `node`.
WidgetFocusTarget canvasWidgetFocusTargetById(FocusNodes nodes, size_t node, const FocusNodeIndex* index) noexcept {
  if (node >= nodes.size()) return {};
  const uint64_t id = nodes[node].widget.id;
  if (id == 0) return {};
  std::optional<size_t> first;
  if (index != nullptr) {
    // The index must describe this same node array, since its answer is used directly as a
    // position in it. It replaces the linear scan below, which matters when a Tab search tries
    // many nodes.
    first = index->first(id);
  } else {
    // The first node with the id is this one or an earlier one.
    for (size_t i = 0; i <= node; ++i) {
      if (nodes[i].widget.id == id) {
        first = i;
        break;
      }
    }
  }
  if (!first) return {};
  return focusTargetFromLayoutNode(nodes, *first);
}

std::optional<size_t> canvasWidgetTreeOfRow(FocusNodes nodes, size_t row) noexcept {
  if (row >= nodes.size() || !isTreeItem(nodes[row].widget)) return std::nullopt;
  // The climb starts at the parent and stops at the first tree, so a row in a nested tree belongs
  // to the inner one.
  for (auto at = parentOf(nodes, row); at; at = parentOf(nodes, *at)) {
    const Widget& w = nodes[*at].widget;
    if (w.kind == WidgetKind::tree || widget_semantics::effectiveRole(w) == WidgetRole::tree) return at;
  }
  return std::nullopt;
}

WidgetFocusTarget canvasWidgetTreeFocusEdgeTarget(FocusNodes nodes, size_t current, bool toLast) noexcept {
  const auto tree = canvasWidgetTreeOfRow(nodes, current);
  if (!tree) return {};
  WidgetFocusTarget found{};
  forEachRow(nodes, *tree, [&](size_t, const WidgetFocusTarget& t) {
    found = t;
    // For the first row the visit stops at once; for the last it runs on, and each row overwrites
    // the one before.
    return !toLast;
  });
  return found;
}

WidgetFocusTarget canvasWidgetGroupFocusEdgeTarget(FocusNodes nodes, size_t current, WidgetKind kind,
                                                   bool toLast) noexcept {
  if (current >= nodes.size()) return {};
  switch (kind) {
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_control:
    case WidgetKind::radio:
      break;
    case WidgetKind::button:
    case WidgetKind::icon_button:
      // Buttons form a group only inside these containers; elsewhere Home and End find no target
      // for them.
      if (!parentKindIn(nodes, current,
                        {WidgetKind::plain_row_8, WidgetKind::button_group, WidgetKind::plain_row_10})) {
        return {};
      }
      break;
    case WidgetKind::toggle_button:
      if (!parentKindIn(nodes, current, {WidgetKind::button_group, WidgetKind::plain_row_13})) return {};
      break;
    default:
      return {};
  }
  const auto parent = parentOf(nodes, current);
  // Without a parent the group is the set of top-level nodes, so the whole array is scanned and
  // the parent comparison below drops everything nested.
  const size_t begin = parent ? *parent + 1 : 0;
  const size_t end = parent ? subtreeEnd(nodes, *parent) : nodes.size();
  WidgetFocusTarget found{};
  for (size_t i = begin; i < end; ++i) {
    if (nodes[i].widget.kind != kind || parentOf(nodes, i) != parent) continue;
    const WidgetFocusTarget t = canvasWidgetFocusTargetById(nodes, i);
    if (!t.present) continue;
    found = t;
    if (!toLast) break;
  }
  return found;
}

// The two kinds of no-move differ: an empty target means this parent, kind and direction do not go
// together, while `current` means they do but no further item takes focus that way, so focus stays
// without wrapping around.
WidgetFocusTarget canvasWidgetGroupDirectionalFocusTarget(FocusNodes nodes, const WidgetFocusTarget& current,
                                                          WidgetFocusDirection direction) noexcept {
  const size_t c = static_cast<size_t>(current.index);
  const auto parent = parentOf(nodes, c);
  if (!parent) return {};
  const WidgetKind parentKind = nodes[*parent].widget.kind;
  const WidgetKind kind = nodes[c].widget.kind;
  // +1 next, -1 previous, 0 not handled.
  int step = 0;
  const bool back = direction == WidgetFocusDirection::left || direction == WidgetFocusDirection::up;
  const int sideways = horizontal(direction) ? (back ? -1 : 1) : 0;
  const int upDown = vertical(direction) ? (back ? -1 : 1) : 0;
  switch (parentKind) {
    case WidgetKind::virtual_list:
      if (kind == WidgetKind::list_item) step = upDown;
      break;
    case WidgetKind::plain_row_8:
    case WidgetKind::button_group:
    case WidgetKind::plain_row_10:
      if (kind == WidgetKind::button || kind == WidgetKind::icon_button) step = sideways;
      break;
    case WidgetKind::plain_row_11:
      // A direction is sideways or up-down, never both, so one term is 0 and the sum stays within
      // -1 to 1. Radios thus answer to all four arrows.
      if (kind == WidgetKind::radio) step = sideways + upDown;
      break;
    case WidgetKind::tabs:
      if (kind == WidgetKind::segmented_control) step = sideways;
      break;
    case WidgetKind::plain_row_13:
      if (kind == WidgetKind::toggle_button) step = sideways;
      break;
    case WidgetKind::menu:
    case WidgetKind::context_menu:
      if (kind == WidgetKind::menu_item) step = upDown;
      break;
    default:
      break;
  }
  if (step == 0) return {};
  const size_t end = subtreeEnd(nodes, *parent);
  const auto item = [&](size_t i) {
    if (nodes[i].widget.kind != kind || parentOf(nodes, i) != parent) return WidgetFocusTarget{};
    return canvasWidgetFocusTargetById(nodes, i);
  };
  if (step > 0) {
    for (size_t i = c + 1; i < end; ++i) {
      if (const WidgetFocusTarget t = item(i); t.present) return t;
    }
  } else {
    // The test comes before the decrement: with the parent at 4 and the current item at 7 this
    // visits 6 and 5, and never the parent itself.
    for (size_t i = c; i-- > *parent + 1;) {
      if (const WidgetFocusTarget t = item(i); t.present) return t;
    }
  }
  return current;
}

WidgetFocusTarget canvasWidgetTreeAdjacentRow(FocusNodes nodes, size_t tree, size_t row, bool forward) noexcept {
  WidgetFocusTarget found{};
  forEachRow(nodes, tree, [&](size_t i, const WidgetFocusTarget& t) {
    if (forward) {
      if (i <= row) return false;
      found = t;
      return true;
    }
    // Going back, each earlier row replaces the last until the walk reaches `row`. With rows at 3,
    // 5 and 9 and `row` at 5, back gives 3 and forward gives 9.
    if (i >= row) return true;
    found = t;
    return false;
  });
  return found;
}

WidgetFocusTarget canvasWidgetTreeFirstChildRow(FocusNodes nodes, size_t tree, size_t row) noexcept {
  if (row >= nodes.size() || tree >= nodes.size()) return {};
  const uint16_t level = nodes[row].widget.treeLevel;
  // A non-zero level means the hierarchy is read from the levels, with rows that need not be
  // nested as nodes. The child can then lie outside the row's own subtree, so the search runs to
  // the end of the tree.
  if (level != 0) {
    const size_t end = subtreeEnd(nodes, tree);
    for (size_t i = row + 1; i < end; ++i) {
      if (!isTreeItem(nodes[i].widget)) continue;
      // Only the very next tree item can be the first child: after a row of level 2, a level 3
      // item is its child, while level 2 or 1 means it has none.
      if (nodes[i].widget.treeLevel != level + 1) return {};
      return canvasWidgetFocusTargetById(nodes, i);
    }
    return {};
  }
  // Without levels the nesting of the nodes decides. Items that take no focus are passed over, so
  // a deeper descendant may be returned.
  const size_t end = subtreeEnd(nodes, row);
  for (size_t i = row + 1; i < end; ++i) {
    if (!isTreeItem(nodes[i].widget)) continue;
    if (const WidgetFocusTarget t = canvasWidgetFocusTargetById(nodes, i); t.present) return t;
  }
  return {};
}

WidgetFocusTarget canvasWidgetTreeParentRow(FocusNodes nodes, size_t tree, size_t row) noexcept {
  if (row >= nodes.size() || tree >= row) return {};
  const uint16_t level = nodes[row].widget.treeLevel;
  if (level > 1) {
    // Walks back over rows of the same or a deeper level. For a level 3 row preceded by levels 1,
    // 2, 3, 4, it skips 4 and 3 and returns the level 2 row.
    for (size_t i = row; i-- > tree + 1;) {
      const Widget& w = nodes[i].widget;
      if (!isTreeItem(w)) continue;
      if (w.treeLevel == level - 1) return canvasWidgetFocusTargetById(nodes, i);
      // A shallower row met before any of level - 1 means the parent level was left out, so the
      // search ends rather than taking a row from another branch. For level 2 this range is empty.
      if (w.treeLevel >= 1 && w.treeLevel <= level - 2) return {};
    }
    return {};
  }
  // Levels 0 and 1 climb the node links instead, staying below the tree node.
  for (auto at = parentOf(nodes, row); at && *at > tree; at = parentOf(nodes, *at)) {
    if (!isTreeItem(nodes[*at].widget)) continue;
    if (const WidgetFocusTarget t = canvasWidgetFocusTargetById(nodes, *at); t.present) return t;
  }
  return {};
}

WidgetFocusTarget canvasWidgetTreeDirectionalFocusTarget(FocusNodes nodes, const WidgetFocusTarget& current,
                                                         WidgetFocusDirection direction) noexcept {
  const size_t row = static_cast<size_t>(current.index);
  const auto tree = canvasWidgetTreeOfRow(nodes, row);
  if (!tree) return {};
  const bool open = expanded(nodes[row].widget);
  const auto orCurrent = [&](const WidgetFocusTarget& t) { return t.present ? t : current; };
  switch (direction) {
    case WidgetFocusDirection::left:
      // Left on an open row and right on a row that is not open give an empty target, not
      // `current`, so the caller can tell that the key moved no focus. The other cases keep the
      // current row when there is nowhere to go.
      return open ? WidgetFocusTarget{} : orCurrent(canvasWidgetTreeParentRow(nodes, *tree, row));
    case WidgetFocusDirection::right:
      return open ? orCurrent(canvasWidgetTreeFirstChildRow(nodes, *tree, row)) : WidgetFocusTarget{};
    case WidgetFocusDirection::up:
      return orCurrent(canvasWidgetTreeAdjacentRow(nodes, *tree, row, false));
    case WidgetFocusDirection::down:
      return orCurrent(canvasWidgetTreeAdjacentRow(nodes, *tree, row, true));
    default:
      return {};
  }
}

bool canvasWidgetSpatialFocusAllowed(FocusNodes nodes, size_t current, WidgetKind currentKind, size_t candidate,
                                     WidgetKind candidateKind, WidgetFocusDirection direction) noexcept {
  if (current >= nodes.size() || candidate >= nodes.size() || candidateKind != currentKind) return false;
  // As the two share a parent when this holds, the checks below test the container of the current
  // node alone.
  const bool together = siblings(nodes, current, candidate);
  switch (currentKind) {
    case WidgetKind::button:
    case WidgetKind::icon_button:
      return horizontal(direction) && together &&
             parentKindIn(nodes, current,
                          {WidgetKind::plain_row_8, WidgetKind::button_group, WidgetKind::plain_row_10});
    case WidgetKind::toggle_button:
      return horizontal(direction) && together &&
             parentKindIn(nodes, current, {WidgetKind::button_group, WidgetKind::plain_row_13});
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
      return vertical(direction) && together;
    // Cells may move in any direction and between different parents, so a move up or down can
    // leave the row.
    case WidgetKind::data_cell:
      return true;
    case WidgetKind::segmented_control:
      return horizontal(direction) && together;
    case WidgetKind::radio:
      return together;
    default:
      return false;
  }
}

bool canvasWidgetKeepsTab(FocusNodes nodes, size_t index, bool modifiersClear) noexcept {
  if (index >= nodes.size()) return false;
  const Widget& w = nodes[index].widget;
  // A terminal takes typed input while it has content attached and is not
  // read-only; what makes it accept input belongs to the terminal widget.
  if (w.kind == WidgetKind::terminal) return w.terminal != nullptr && w.readOnly == 0;
  // Without line numbers, or with a modifier held, Tab leaves the text area as a focus move. The
  // modifiers play no part in the terminal case above.
  return w.kind == WidgetKind::text_area && w.disabled == 0 && w.lineNumbers != 0 && modifiersClear;
}

// Climbs from the focused node. At each step the node itself is tried first, then open surfaces
// anchored to it as direct children, so focus on a button can lead into the popover attached to
// that button or to one of its ancestors.
std::optional<size_t> canvasWidgetTabScope(FocusNodes nodes, size_t focused) noexcept {
  for (std::optional<size_t> m = focused < nodes.size() ? std::optional<size_t>(focused) : std::nullopt; m;
       m = parentOf(nodes, *m)) {
    const Widget& w = nodes[*m].widget;
    if (scopeKind(w.kind) && w.hidden == 0) return m;
    // A visible tooltip ends the climb with no scope, even when it sits inside a dialog.
    if (w.kind == WidgetKind::tooltip && w.hidden == 0) return std::nullopt;
    std::optional<size_t> attached;
    const size_t end = subtreeEnd(nodes, *m);
    for (size_t i = *m + 1; i < end; ++i) {
      const WidgetLayoutNode& n = nodes[i];
      if (n.hasParent != 0 && n.parent == *m && n.widget.anchoredSurface != 0 && scopeKind(n.widget.kind) &&
          n.widget.hidden == 0) {
        // No break here: when several open surfaces are attached to one node, the last in node
        // order wins.
        attached = i;
      }
    }
    if (attached) return attached;
  }
  return std::nullopt;
}

// Tries the nodes after the focused one, then wraps around to the rest of the scope. The focused
// node is tried last, so it is returned when it is the only one taking focus. `focused` may lie
// outside the scope, as it does when the scope is an attached surface.
WidgetFocusTarget canvasWidgetScopedTabTarget(FocusNodes nodes, size_t scope, size_t focused, bool backwards,
                                              const FocusNodeIndex* index) noexcept {
  if (scope >= nodes.size() || focused >= nodes.size()) return {};
  // Inside the scope is its own subtree, a contiguous run of nodes.
  const size_t begin = scope, end = subtreeEnd(nodes, scope);
  const auto at = [&](size_t i) { return canvasWidgetFocusTargetById(nodes, i, index); };
  if (!backwards) {
    // For a scope of 10 to 14 with focus at 12, the order is 13, 14, then 10, 11, 12. With focus
    // at 4 the max starts this loop at 10, and the wrapping loop below has nothing left to do.
    for (size_t i = std::max(focused + 1, begin); i < end; ++i) {
      if (const WidgetFocusTarget t = at(i); t.present) return t;
    }
    for (size_t i = begin; i < end && i <= focused; ++i) {
      if (const WidgetFocusTarget t = at(i); t.present) return t;
    }
    return {};
  }
  // The same scope backwards from 12 gives 11, 10, then 14, 13, 12. Focus beyond the scope is cut
  // to `end`, so this loop covers all of it from the back.
  for (size_t i = std::min(focused, end); i-- > begin;) {
    if (const WidgetFocusTarget t = at(i); t.present) return t;
  }
  for (size_t i = end; i-- > std::max(focused, begin);) {
    if (const WidgetFocusTarget t = at(i); t.present) return t;
  }
  return {};
}

WidgetFocusTarget canvasWidgetTabTarget(FocusNodes nodes, uint64_t focusedId, bool backwards,
                                        const FocusNodeIndex* index) noexcept {
  std::optional<size_t> focused;
  if (focusedId != 0) {
    if (index != nullptr) {
      focused = index->first(focusedId);
    } else {
      for (size_t i = 0; i < nodes.size() && !focused; ++i) {
        if (nodes[i].widget.id == focusedId) focused = i;
      }
    }
  }
  if (focused) {
    if (const auto scope = canvasWidgetTabScope(nodes, *focused)) {
      const WidgetFocusTarget t = canvasWidgetScopedTabTarget(nodes, *scope, *focused, backwards, index);
      // A scope in which nothing takes focus does not hold Tab: the search goes on over the whole
      // layout.
      if (t.present) return t;
    }
  }
  const auto direction = backwards ? WidgetFocusDirection::previous : WidgetFocusDirection::next;
  // The id is passed on even when no node carries it, so what an unknown id leads to is settled by
  // focusTarget; only 0 becomes no focus at all.
  return widget_runtime::WidgetLayoutTree{nodes}.focusTarget(
      focusedId != 0 ? std::optional<uint64_t>(focusedId) : std::nullopt, direction);
}

}  // namespace vorlin::runtime::canvas_widget_runtime
