/*
 * Copies control and scroll state out of a laid-out node list into buffers the caller sizes, and
 * answers whether a tooltip id still names a tooltip node. Both collectors walk the nodes in
 * order, skip id 0 and return the number of entries written. Nothing is kept between calls.
 */
#include "vorlin/runtime/canvas_widget_reconcile.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

// A kind missing from this list falls to the default, so a new WidgetKind is not gathered until it
// is added here.
bool canvasWidgetReconciledControlKind(WidgetKind kind) noexcept {
  switch (kind) {
    case WidgetKind::accordion:
    case WidgetKind::resizable_panel:
    case WidgetKind::toggle_button:
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_control:
    case WidgetKind::checkbox:
    case WidgetKind::radio:
    case WidgetKind::switch_:
    case WidgetKind::toggle_icon_button:
    case WidgetKind::slider:
      return true;
    default:
      return false;
  }
}

size_t collectCanvasWidgetOldControlEntries(std::span<const WidgetLayoutNode> nodes, uint64_t pressedWidgetId,
                                            std::span<CanvasWidgetOldControlEntry> out) noexcept {
  size_t n = 0;
  for (const WidgetLayoutNode& node : nodes) {
    const Widget& w = node.widget;
    if (w.id == 0 || !canvasWidgetReconciledControlKind(w.kind)) continue;
    // Tested after the filter, so skipped nodes use no slot. When the buffer is full, later
    // controls are left out without an error.
    if (n == out.size()) break;
    CanvasWidgetOldControlEntry& e = out[n++];
    e.widgetId = w.id;
    // A panel 240 wide gives 240 here, whatever its `value` holds.
    e.value = w.kind == WidgetKind::resizable_panel ? w.frame.width : w.value;
    e.kind = w.kind;
    e.on = w.selected != 0 ? 1 : 0;
    e.pressed = 0;
  }
  // Only the first entry of the pressed id is marked, as a lookup finds.
  for (size_t i = 0; pressedWidgetId != 0 && i < n; ++i) {
    // With ids 7, 9, 7 and 7 pressed, only entry 0 is marked. A pressed widget that was not
    // gathered marks nothing.
    if (out[i].widgetId == pressedWidgetId) {
      out[i].pressed = 1;
      break;
    }
  }
  return n;
}

size_t collectCanvasWidgetOldScrollEntries(std::span<const WidgetLayoutNode> nodes,
                                           std::span<const view_widget_tree::CanvasWidgetScrollState> states,
                                           std::span<CanvasWidgetOldScrollEntry> out) noexcept {
  size_t n = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Widget& w = nodes[i].widget;
    if (w.id == 0 || w.kind != WidgetKind::scroll) continue;
    if (n == out.size()) break;
    // `states` runs parallel to `nodes`, not to the scroll containers: if node 5 is the first
    // container, out[0] takes states[5]. Past the end of `states` a default state is used.
    out[n++] = {w.id, i < states.size() ? states[i] : view_widget_tree::CanvasWidgetScrollState{}, w.kind};
  }
  return n;
}

Result<size_t> collectCanvasWidgetTextReconcileEntries(std::span<const WidgetLayoutNode>,
                                                       std::span<CanvasWidgetTextReconcileEntry>,
                                                       std::span<char>) noexcept {
  return size_t{0};
}

const WidgetLayoutNode& canvasWidgetLayoutNodeWithTextReconcileState(
    std::span<const WidgetLayoutNode> incoming, size_t index,
    const CanvasWidgetIdIndex<CanvasWidgetTextReconcileEntry>&) noexcept {
  // The reference points into `incoming`, and `index` must be in range, since the span does not
  // check it.
  return incoming[index];
}

void canvasWidgetLayoutNodeWithControlReconcileState(
    WidgetLayoutNode&, std::span<const WidgetLayoutNode>, size_t,
    const CanvasWidgetIdIndex<CanvasWidgetOldControlEntry>&,
    const CanvasWidgetIdIndex<CanvasWidgetSourceControlEntry>&) noexcept {}

void clampCanvasWidgetLayoutScrollOffsets(std::span<WidgetLayoutNode>,
                                          std::span<view_widget_tree::CanvasWidgetScrollState>) noexcept {}

void clampCanvasWidgetLayoutTextOffsets(std::span<WidgetLayoutNode>, const tokens::DesignTokens&) noexcept {}

bool canvasTooltipIntentBindingAlive(std::span<const WidgetLayoutNode> nodes, uint64_t tooltipId) noexcept {
  // Without this test, id 0 would match a tooltip node that has no id.
  if (tooltipId == 0) return false;
  for (const WidgetLayoutNode& n : nodes) {
    // The first node with the id decides, so an id now used by another kind gives false.
    if (n.widget.id == tooltipId) return n.widget.kind == WidgetKind::tooltip;
  }
  return false;
}

}  // namespace vorlin::runtime::canvas_widget_runtime
