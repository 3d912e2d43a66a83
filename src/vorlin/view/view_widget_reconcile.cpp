// What a canvas view keeps of its focus, hover and press across a new tree,
// and the cursor and hover message chain that follow from them.
#include <algorithm>

#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/paint/bounds.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_surfaces.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::view_widget_tree {

namespace {

using Nodes = std::span<const WidgetLayoutNode>;

// A parent always has a smaller index; the step cap only guards a tree that
// breaks that rule.
bool hiddenInTree(Nodes nodes, size_t index) noexcept {
  for (size_t i = index, steps = 0; steps <= nodes.size(); ++steps) {
    if (nodes[i].widget.hidden != 0) return true;
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) return false;
    i = nodes[i].parent;
  }
  return false;
}

// The widget still shows where the pointer can reach it and reacts to it.
bool stillHoverable(const view::RuntimeView& v, uint64_t id) noexcept {
  const auto index = findWidgetNode(v, id);
  if (!index) return false;
  const Nodes nodes = v.widgets.layoutNodes.span();
  return !hiddenInTree(nodes, *index) && widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *index) &&
         widget_routing::isHitCandidate(nodes[*index].widget, widget_routing::HitMode::hover);
}

// A widget that sends hover messages and can still receive them.
bool hoverMessageTarget(const Widget& w) noexcept { return w.id != 0 && w.disabled == 0 && w.hasHoverHandler != 0; }

// The cursor a hovered widget asks for: a hand over an enabled link, a text
// beam over text inputs and terminals, a resize cursor over resizable panels
// and split dividers, the arrow otherwise.
uint8_t cursorFor(const view::RuntimeView& v, uint64_t hovered) noexcept {
  const auto index = hovered != 0 ? findWidgetNode(v, hovered) : std::nullopt;
  if (!index) return 0;
  const Widget& w = v.widgets.layoutNodes[*index].widget;
  const WidgetRole role = w.role != 0 ? static_cast<WidgetRole>(w.role) : widget_kinds::defaultRole(w.kind);
  if (w.disabled != 0 || role == WidgetRole::link) return w.disabled == 0 ? 1 : 0;
  if (widget_kinds::isTextInputKind(w.kind) || w.kind == WidgetKind::terminal) return 2;
  if (w.kind == WidgetKind::resizable_panel || w.kind == WidgetKind::split_divider) return 3;
  return 0;
}

const tokens::DesignTokens& hitTokens(const view::RuntimeView& v) noexcept {
  // Hit tests read sizes only; before the first emit the defaults serve.
  static const tokens::DesignTokens kDefaults{};
  return v.widgets.emitTokens ? *v.widgets.emitTokens : kDefaults;
}

// Whether the widget with `id` takes focus where it is.
bool takesFocus(Nodes nodes, const view::RuntimeView& v, uint64_t id) noexcept {
  const auto index = id != 0 ? findWidgetNode(v, id) : std::nullopt;
  return index && widget_routing::focusTargetFromLayoutNode(nodes, *index).id != 0;
}

}  // namespace

std::optional<uint64_t> canvasWidgetAnchorTriggerFocusId(Nodes nodes, size_t index) noexcept {
  if (index >= nodes.size() || nodes[index].widget.anchoredSurface == 0 || nodes[index].hasParent == 0) {
    return std::nullopt;
  }
  const size_t anchor = nodes[index].parent;
  if (anchor >= nodes.size()) return std::nullopt;
  const auto focusable = [nodes](uint64_t id) {
    if (id == 0) return false;
    size_t at = 0;
    while (at < nodes.size() && nodes[at].widget.id != id) ++at;
    return at < nodes.size() && widget_routing::focusTargetFromLayoutNode(nodes, at).id != 0;
  };
  if (focusable(nodes[anchor].widget.id)) return nodes[anchor].widget.id;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i == index || nodes[i].hasParent == 0 || nodes[i].parent != anchor) continue;
    if (focusable(nodes[i].widget.id)) return nodes[i].widget.id;
  }
  return std::nullopt;
}

std::optional<uint64_t> canvasWidgetFocusFallback(const view::RuntimeView& v) noexcept {
  const auto& w = v.widgets;
  const auto focused = w.focusedWidgetId != 0 ? findWidgetNode(v, w.focusedWidgetId) : std::nullopt;
  if (!focused) return std::nullopt;
  const Nodes nodes = w.layoutNodes.span();
  for (size_t i = *focused, steps = 0; steps <= nodes.size(); ++steps) {
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    i = nodes[i].parent;
    const Widget& surface = nodes[i].widget;
    if (surface.anchoredSurface != 0 && canvasWidgetSurfaceKind(surface.kind)) {
      return canvasWidgetAnchorTriggerFocusId(nodes, i);
    }
  }
  return std::nullopt;
}

void setCanvasWidgetHoverMsgChainForHit(view::RuntimeView& v, size_t index, bool present) noexcept {
  auto& w = v.widgets;
  const Nodes nodes = w.layoutNodes.span();
  w.hoverChain.clear();
  if (!present) return;
  // Collected from the widget under the pointer up, then turned outermost first.
  for (size_t i = index, steps = 0; i < nodes.size() && steps <= nodes.size(); ++steps) {
    if (hoverMessageTarget(nodes[i].widget) && !w.hoverChain.full()) (void)w.hoverChain.push(nodes[i].widget.id);
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) break;
    i = nodes[i].parent;
  }
  std::reverse(w.hoverChain.begin(), w.hoverChain.end());
}

size_t pruneCanvasWidgetHoverMsgChain(view::RuntimeView& v) noexcept {
  auto& w = v.widgets;
  const Nodes nodes = w.layoutNodes.span();
  for (size_t k = w.hoverChain.size(); k-- > 0;) {
    const auto index = w.hoverChain[k] != 0 ? findWidgetNode(v, w.hoverChain[k]) : std::nullopt;
    const bool keep = index && !hiddenInTree(nodes, *index) &&
                      widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *index) &&
                      hoverMessageTarget(nodes[*index].widget);
    if (!keep) w.hoverChain.removeAt(k);
  }
  return w.hoverChain.size();
}

Status reconcileCanvasWidgetStateAfterCopy(
    view::RuntimeView& v, std::optional<uint64_t> triggerFocusId,
    const canvas_widget_runtime::CanvasWidgetIdIndex<WidgetSemanticsNode>& incomingSemantics) noexcept {
  auto& w = v.widgets;
  // Tooltip bindings: a tooltip shows only while it is its owner's and the
  // owner can still be pointed at (or holds the focus ring it follows).
  {
    const Nodes nodes = w.layoutNodes.span();
    if (w.tooltipPendingId != 0 && !canvas_widget_runtime::canvasTooltipIntentBindingAlive(
                                       nodes, w.tooltipPendingId, w.tooltipPendingOwnerId, false)) {
      w.tooltipPendingId = 0;
      w.tooltipPendingOwnerId = 0;
      w.tooltipPendingDeadlineNs = 0;
      w.tooltipWarmUntilNs = 0;
    }
    if (w.tooltipShownId != 0 && !canvas_widget_runtime::canvasTooltipIntentBindingAlive(
                                     nodes, w.tooltipShownId, w.tooltipShownOwnerId, w.tooltipShownByFocus)) {
      w.tooltipShownId = 0;
      w.tooltipShownOwnerId = 0;
      w.tooltipWarmUntilNs = 0;
      w.tooltipTravelDeadlineNs = 0;
      w.tooltipShownByFocus = false;
    }
  }
  for (WidgetLayoutNode& n : w.layoutNodes) {
    if (n.widget.kind == WidgetKind::tooltip && n.widget.anchoredSurface != 0) {
      n.widget.hidden = n.widget.id == 0 || n.widget.id != w.tooltipShownId ? 1 : 0;
    }
  }

  const Nodes nodes = w.layoutNodes.span();
  const auto collected =
      widget_runtime::WidgetLayoutTree{nodes}.collectSemantics(std::span(w.semantics.slots(), kMaxLayoutNodes));
  if (!collected) {
    w.semantics.clear();
    (void)pruneCanvasWidgetHoverMsgChain(v);
    return fail(collected.error());
  }
  (void)w.semantics.resizeWritten(collected->entries.size());
  // A scroll container reports the scroll semantics the incoming tree gave
  // it, unless the install moved its offset (then its own are current).
  for (WidgetSemanticsNode& e : w.semantics) {
    const auto from = e.id != 0 ? incomingSemantics.first(e.id) : std::nullopt;
    if (!from) continue;
    const WidgetSemanticsNode& in = incomingSemantics.entries()[*from];
    if (!in.scroll.valid || !(in.scroll.offset == e.scroll.offset)) continue;
    e.value = in.value;
    e.scroll = in.scroll;
    e.focusable = in.focusable;
    e.actions = in.actions;
  }
  ++w.semanticsGeneration;

  if (w.focusedWidgetId != 0 && !takesFocus(nodes, v, w.focusedWidgetId)) {
    // Focus inside a surface that closed goes back to what opened it, shown
    // with a ring so that the user sees where it went.
    const uint64_t trigger = triggerFocusId && takesFocus(nodes, v, *triggerFocusId) ? *triggerFocusId : 0;
    w.focusedWidgetId = trigger;
    w.focusVisibleWidgetId = trigger;
  }
  if (w.focusVisibleWidgetId != 0 &&
      (w.focusVisibleWidgetId != w.focusedWidgetId || !takesFocus(nodes, v, w.focusVisibleWidgetId))) {
    w.focusVisibleWidgetId = 0;
  }

  if (w.hoveredWidgetId != 0 && !stillHoverable(v, w.hoveredWidgetId)) w.hoveredWidgetId = 0;
  (void)pruneCanvasWidgetHoverMsgChain(v);
  if (w.hoveredWidgetId == 0) w.hoverPoint.reset();
  if (w.pressedWidgetId != 0 && !stillHoverable(v, w.pressedWidgetId)) w.pressedWidgetId = 0;

  view_widget_text::pruneCanvasWidgetTextHistory(v);

  const CanvasVerticalCaretMemory& memory = w.verticalCaretMemory;
  if (memory.widgetId != 0 || memory.present) {
    const auto index = memory.widgetId != 0 ? findWidgetNode(v, memory.widgetId) : std::nullopt;
    if (!index || nodes[*index].widget.kind != WidgetKind::text_area) w.verticalCaretMemory = {};
  }
  w.cursor = cursorFor(v, w.hoveredWidgetId);
  return {};
}

uint8_t reconcileCanvasWidgetRenderStateAfterScroll(view::RuntimeView& v,
                                                    std::optional<commands::Point> pointer) noexcept {
  auto& w = v.widgets;
  const Nodes nodes = w.layoutNodes.span();
  const widget_runtime::WidgetLayoutTree tree{nodes};
  const tokens::DesignTokens& tokens = hitTokens(v);

  // Focus moved out of sight is lost, not handed on.
  if (w.focusedWidgetId != 0) {
    const auto index = findWidgetNode(v, w.focusedWidgetId);
    if (!index || widget_routing::focusTargetFromLayoutNode(nodes, *index).id == 0) w.focusedWidgetId = 0;
  }
  if (w.focusVisibleWidgetId != w.focusedWidgetId) w.focusVisibleWidgetId = 0;

  if (pointer) {
    const widget_routing::WidgetHit hit = widget_routing::hitTestWidgetLayout(nodes, *pointer, tokens);
    w.hoveredWidgetId = hit.id != 0 ? tree.hoverTargetForHit(hit).id : 0;
    w.cursor = cursorFor(v, w.hoveredWidgetId);
  } else if (w.hoveredWidgetId != 0 && !stillHoverable(v, w.hoveredWidgetId)) {
    w.hoveredWidgetId = 0;
    w.cursor = 0;
  }

  if (pointer) {
    const widget_routing::WidgetHit hit = tree.hitTestHoverWithTokens(*pointer, tokens);
    setCanvasWidgetHoverMsgChainForHit(v, hit.index, hit.id != 0);
  } else {
    (void)pruneCanvasWidgetHoverMsgChain(v);
  }

  if (w.pressedWidgetId != 0 && !stillHoverable(v, w.pressedWidgetId)) w.pressedWidgetId = 0;
  return w.cursor;
}

}  // namespace vorlin::runtime::view_widget_tree
