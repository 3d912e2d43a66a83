/*
 * Answers questions about a secondary press from the view's flat array of layout nodes. The
 * declared-menu lookup and the press-target lookup share one upward walk and differ in the test
 * they hand it. The built-in choice does not look at declared entries, so a caller that wants
 * declared menus to win has to ask for their owner first. The item builders refill a buffer the
 * caller owns, and the hover function is the one that changes the view.
 */
#include "vorlin/view/view_widget_context_menu.hpp"

#include <algorithm>

#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::view_widget_context_menu {

namespace {

using platform::types::GpuSurfaceInputKind;

// Walks from node `index` up through its parents, at most one step per
// node so that a malformed parent link cannot loop.
template <class Visit>
std::optional<size_t> firstOnWayUp(std::span<const WidgetLayoutNode> nodes, size_t index, Visit&& visit) noexcept {
  // An index past the end, or an empty array, skips the loop and gives nullopt.
  for (size_t steps = 0; index < nodes.size() && steps < nodes.size(); ++steps) {
    if (visit(nodes[index].widget)) return index;
    // Parents sit before their children, so the index must fall at each step: from node 7 with
    // parent 3 and grandparent 0 the walk visits 7, 3, 0. A parent at or after its child ends it.
    if (nodes[index].hasParent == 0 || nodes[index].parent >= index) break;
    index = nodes[index].parent;
  }
  return std::nullopt;
}

void push(CanvasWidgetMenuItems& out, std::string_view label, uint32_t id, bool enabled, bool separator) noexcept {
  // A full buffer drops the item and keeps those already there.
  if (out.count >= out.items.size()) return;
  out.items[out.count++] = ContextMenuItem{label, id, enabled, separator};
}

}  // namespace

std::optional<size_t> canvasWidgetDeclaredMenuOwner(std::span<const WidgetLayoutNode> nodes, size_t hitIndex) noexcept {
  return firstOnWayUp(nodes, hitIndex,
                      [](const Widget& w) { return !w.contextMenuEntries.empty() && w.disabled == 0; });
}

void canvasWidgetDeclaredMenuItems(const Widget& widget, CanvasWidgetMenuItems& out) noexcept {
  out.count = 0;
  const size_t n = std::min(widget.contextMenuEntries.size(), kMaxCanvasWidgetMenuItems);
  // A separator uses up a number without carrying it: an item, a separator and an item get ids 1,
  // 0 and 3, and 3 less one is the last entry's index.
  for (size_t i = 0; i < n; ++i) {
    const WidgetMenuEntry& e = widget.contextMenuEntries[i];
    // The platform reports a choice by id; ids follow the declaration so
    // that the application's item is the id less one.
    push(out, e.label, e.separator != 0 ? 0 : static_cast<uint32_t>(i + 1), e.enabled != 0, e.separator != 0);
  }
}

CanvasWidgetBuiltInMenu canvasWidgetBuiltInMenuFor(const view::RuntimeView& view, size_t hitIndex) noexcept {
  const auto& w = view.widgets;
  if (hitIndex >= w.layoutNodes.size()) return CanvasWidgetBuiltInMenu::none;
  const Widget& hit = w.layoutNodes[hitIndex].widget;
  // A disabled input or terminal falls through to the selection check, so it can still get the
  // copy menu.
  if (hit.disabled == 0) {
    if (widget_kinds::isTextInputKind(hit.kind)) return CanvasWidgetBuiltInMenu::text_edit;
    if (hit.kind == WidgetKind::terminal) return CanvasWidgetBuiltInMenu::terminal;
  }
  const uint64_t owner = w.textSelectionOwnerId;
  // Tested before the id comparison, since a hit without an id would otherwise equal an absent
  // owner.
  if (owner == 0) return CanvasWidgetBuiltInMenu::none;
  if (hit.id == owner) return CanvasWidgetBuiltInMenu::copy;
  // A text of the selection's group counts as the owner.
  const auto ownerIndex = view_widget_tree::findWidgetNode(view, owner);
  if (!ownerIndex) return CanvasWidgetBuiltInMenu::none;
  const uint64_t group = w.layoutNodes[*ownerIndex].widget.textGroupId;
  // Without the nonzero test, two ungrouped widgets would match as 0 == 0.
  return group != 0 && group == hit.textGroupId ? CanvasWidgetBuiltInMenu::copy : CanvasWidgetBuiltInMenu::none;
}

void canvasWidgetTextEditMenuItems(const Widget& widget, CanvasWidgetMenuItems& out) noexcept {
  out.count = 0;
  const uint64_t length = widget.text.size();
  bool selected = false;
  if (widget.selection) {
    // With 5 bytes of text, anchor 5 and focus 9 both clamp to 5, which counts as no selection.
    selected = std::min(widget.selection->anchor, length) != std::min(widget.selection->focus, length);
  }
  push(out, "Cut", 1, selected, false);
  push(out, "Copy", 2, selected, false);
  push(out, "Paste", 3, true, false);
  push(out, "", 0, true, true);
  push(out, "Select All", 4, length != 0, false);
}

void canvasWidgetTerminalMenuItems(bool copyAllowed, bool pasteAllowed, CanvasWidgetMenuItems& out) noexcept {
  out.count = 0;
  // Copy and Paste keep the edit menu's ids. Declared items may carry 2 and 3 too, so an id alone
  // does not tell which menu was shown.
  push(out, "Copy", 2, copyAllowed, false);
  push(out, "Paste", 3, pasteAllowed, false);
}

void canvasWidgetCopyMenuItems(CanvasWidgetMenuItems& out) noexcept {
  out.count = 0;
  push(out, "Copy", 2, true, false);
}

std::optional<size_t> canvasWidgetPressTargetIndex(std::span<const WidgetLayoutNode> nodes, size_t hitIndex) noexcept {
  return firstOnWayUp(nodes, hitIndex, [](const Widget& w) {
    return w.id != 0 && w.disabled == 0 &&
           (w.actions.press != 0 || w.actions.toggle != 0 || view_widget_tree::canvasWidgetPressableKind(w.kind));
  });
}

bool endCanvasWidgetHoverForSecondaryInput(view::RuntimeView& view, GpuSurfaceInputKind kind, uint64_t pointerId,
                                           float x, float y) noexcept {
  auto& w = view.widgets;
  if (!w.pointer.hoverActive || w.pointer.hoverPointerId != pointerId) return false;
  if (kind == GpuSurfaceInputKind::pointer_up) {
    const float width = view.frame.width, height = view.frame.height;
    // Written so that NaN, at either end, counts as outside.
    const bool inside = width > 0 && height > 0 && x >= 0 && x < width && y >= 0 && y < height;
    if (inside) return false;
  } else if (kind != GpuSurfaceInputKind::pointer_exit) {
    return false;
  }
  // The pointer id stays behind, but hoverActive is tested before it above, so a repeated call
  // returns false.
  w.hoverChain.clear();
  w.pointer.hoverActive = false;
  return true;
}

}  // namespace vorlin::runtime::view_widget_context_menu
