// The layout pass: one node per widget in pre-order, the content box, the
// window-controls narrowing, the arrangement by kind and the anchored
// surfaces last.
#include "vorlin/widget/widget_layout.hpp"

#include <algorithm>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_arrange.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::widget_layout {

namespace arrange {

namespace {

// One axis of the inset: (origin, size).
struct Span1 {
  float origin;
  float size;
};

// Insets one axis. The origin moves by no more than the size, while the remaining size is taken
// from the unclamped lead and trail. Origin 10, size 100, lead 8 and trail 12 give origin 18 and
// size 80; with size 20, lead 30 and trail 0 the origin stops at 30 and the size is 0.
Span1 insetAxis(float origin, float size, float lead, float trail) noexcept {
  // fmin takes the size when the inset is NaN: a NaN inset moves to the far edge.
  const float move = vorlin::fmin(lead, size);
  const float rest = size - lead - trail;
  // A NaN rest (NaN size or inset) counts 0.
  return {origin + move, rest > 0 ? rest : 0.0f};
}

}  // namespace

Rect insetBy(Rect frame, float top, float right, float bottom, float left) noexcept {
  const Span1 h = insetAxis(frame.x, frame.width, left, right);
  const Span1 v = insetAxis(frame.y, frame.height, top, bottom);
  return Rect{h.origin, v.origin, h.size, v.size};
}

}  // namespace arrange

// Padding is stored as top, right, bottom, left, the order insetBy takes. Tabs whose padding was
// left at its default use the token value scaled by density instead, with a negative token counted
// as 0.
Rect widgetContentBox(const Widget& widget, Rect frame, const DesignTokens& tokens) noexcept {
  if (widget.kind == WidgetKind::tabs && widget.paddingDefaulted && tokens.tabStyle) {
    const float p = vorlin::fmax(tokens.tabPadding, 0.0f) * widget_metrics::densityScale(tokens);
    return arrange::insetBy(frame, p, p, p, p);
  }
  return arrange::insetBy(frame, widget.padding[0], widget.padding[1], widget.padding[2], widget.padding[3]);
}

// Cuts the box from one side so that it clears the window controls. The y and height stay as they
// are, so controls that cover just a strip at the top still take their width from the full height.
// For a box from 0 to 800 and controls from 700 to 800, the result is 0 to 700.
Rect narrowForWindowControls(Rect box, const DesignTokens& tokens) noexcept {
  if (!tokens.windowControls) return box;
  const Rect controls = arrange::normalized(*tokens.windowControls);
  // The negated test also catches NaN, which fails every comparison, so unusable controls leave
  // the box whole.
  if (!(controls.width > 0 && controls.height > 0)) return box;
  const float controlsRight = controls.x + controls.width;
  const float boxRight = box.x + box.width;
  const float overlapWidth = std::min(controlsRight, boxRight) - std::max(controls.x, box.x);
  const float overlapHeight = std::min(controls.y + controls.height, box.y + box.height) - std::max(controls.y, box.y);
  // Edges that merely touch give an overlap of 0 and do not narrow the box.
  if (!(overlapWidth > 0 && overlapHeight > 0)) return box;
  float left = box.x;
  float right = boxRight;
  // The centres decide which side gives way, and equal centres cut the right side.
  if (controls.x + controls.width / 2 >= box.x + box.width / 2) {
    right = vorlin::fmin(controls.x, boxRight);
  } else {
    left = vorlin::fmin(vorlin::fmax(controlsRight, box.x), boxRight);
  }
  box.x = left;
  // The controls may start left of the box and still have their centre to the right. With controls
  // from -10 to 190 and a box from 0 to 100, right becomes -10, and the clamp turns that into
  // width 0.
  box.width = vorlin::fmax(right - left, 0.0f);
  return box;
}

// Depth-first search that stops at the first hit. Spans below the depth limit are not reported,
// and spans on kinds other than text and data_cell are ignored.
bool widgetSubtreeHasTextSpans(const Widget& widget, uint64_t depth) noexcept {
  if (depth > widget_runtime::kMaxLayoutDepth) return false;
  if ((widget.kind == WidgetKind::text || widget.kind == WidgetKind::data_cell) && !widget.spans.empty()) return true;
  for (const Widget& child : widget.children) {
    if (widgetSubtreeHasTextSpans(child, depth + 1)) return true;
  }
  return false;
}

namespace {

// Passes on the index and depth of the node already written for this widget, so it must run after
// layoutWidgetDepth has claimed that slot.
Status arrangeChildren(const Widget& widget, Rect box, uint64_t index, uint64_t depth, NodeSink& sink,
                       const DesignTokens& tokens) noexcept {
  const std::span<const Widget> children = widget.children;
  const AxisParams params{widget.gap, widget.mainAlign, widget.crossAlign};
  // A virtualized list or grid lays out only the items in view.
  const bool virtualized = widget.virtualized != 0;
  switch (widget_kinds::arrangement(widget.kind)) {
    case WidgetArrangement::none:
      return {};
    case WidgetArrangement::stack:
      return layoutStackChildren(children, box, index, depth, sink, tokens);
    case WidgetArrangement::accordion:
      return layoutStackChildren(children, accordionContentFrame(widget, box, tokens, depth), index, depth, sink,
                                 tokens);
    case WidgetArrangement::alert:
      return layoutStackChildren(children, alertContentFrame(widget, box, tokens), index, depth, sink, tokens);
    case WidgetArrangement::horizontal:
      return layoutAxisChildren(children, box, Axis::horizontal, index, depth, sink, params, tokens);
    case WidgetArrangement::buttonGroup: {
      const AxisParams group{buttonGroupGap(widget, tokens), widget.mainAlign, widget.crossAlign};
      return layoutAxisChildren(children, box, Axis::horizontal, index, depth, sink, group, tokens);
    }
    case WidgetArrangement::verticalList:
      if (virtualized) {
        return layoutVirtualVerticalChildren(children, box, index, depth, sink, widget.value, virtualListParams(widget),
                                             tokens);
      }
      return layoutAxisChildren(children, box, Axis::vertical, index, depth, sink, params, tokens);
    case WidgetArrangement::vertical:
      return layoutAxisChildren(children, box, Axis::vertical, index, depth, sink, params, tokens);
    case WidgetArrangement::grid:
      if (virtualized) {
        return layoutVirtualGridChildren(children, box, index, depth, sink, widget.value, virtualGridParams(widget),
                                         tokens);
      }
      return layoutGridChildren(children, box, index, depth, sink, widget.gap, widget.columns, tokens);
    case WidgetArrangement::scroll: {
      if (virtualized) {
        return layoutVirtualVerticalChildren(children, box, index, depth, sink, widget.value, virtualListParams(widget),
                                             tokens);
      }
      // The low two bits choose the axes: 0 scrolls vertically, 1 horizontally, 2 and 3 both ways.
      // The offset of an axis that does not scroll is passed as 0, so a leftover value cannot
      // shift the children.
      const uint8_t axes = widget.scrollAxes & 3;
      const float scrollX = axes != 0 ? widget.scrollX : 0.0f;
      const float scrollY = axes != 1 ? widget.value : 0.0f;
      return layoutScrollChildren(children, box, index, depth, sink, scrollX, scrollY, axes, tokens);
    }
    case WidgetArrangement::tabs:
      return layoutTabsChildren(widget, box, index, depth, sink, tokens);
    case WidgetArrangement::spanLinks:
      return layoutTextSpanLinkChildren(widget, box, index, depth, sink, tokens);
    case WidgetArrangement::split:
      return layoutSplitChildren(widget, box, index, depth, sink, tokens);
  }
  return {};
}

}  // namespace

// Writes the widget's own node, then its children, then the anchored ones, and returns the node's
// index. On failure the nodes already written stay in the sink and the count is not rolled back.
Result<uint64_t> layoutWidgetDepth(const Widget& widget, Rect frame, std::optional<uint64_t> parent, uint64_t depth,
                                   NodeSink& sink, const DesignTokens& tokens) noexcept {
  if (depth > widget_runtime::kMaxLayoutDepth) return fail(ErrorName::WidgetDepthExceeded);
  // The constant caps even a larger sink, because the paint order works on arrays of that size.
  const size_t capacity = std::min(sink.nodes.size(), widget_runtime::kMaxLayoutNodes);
  if (sink.count >= capacity) return fail(ErrorName::WidgetLayoutListFull);

  // A whole pass (a root without a parent) remembers the widths of the
  // labels it measures.
  std::optional<widget_metrics::LabelWidthScope> labelWidths;
  // The scope lives until this call returns, so it covers the whole subtree; calls with a parent
  // leave the optional empty.
  if (!parent.has_value()) labelWidths.emplace();

  const uint64_t index = sink.count;
  WidgetLayoutNode& node = sink.nodes[index];
  node.widget = widget;
  node.depth = depth;
  // A root stores 0 here, the same as a child of node 0, so hasParent must be read first.
  node.parent = parent.value_or(0);
  node.hasParent = parent.has_value() ? 1 : 0;
  node.frame = frame;
  // The slot is claimed before any child is laid out, which puts a parent ahead of its
  // descendants.
  sink.count = index + 1;

  Rect box = widgetContentBox(widget, frame, tokens);
  // Anchored children are placed against the unpadded frame, so it is narrowed separately from the
  // content box.
  Rect holder = frame;
  if (widget.avoidWindowControls) {
    box = narrowForWindowControls(box, tokens);
    holder = narrowForWindowControls(holder, tokens);
  }
  Status laid = arrangeChildren(widget, box, index, depth, sink, tokens);
  if (laid) laid = layoutAnchoredChildren(widget.children, holder, index, depth, sink, tokens);
  // The links need the finished list, so the root fills them once. This comes before the error
  // check, so a failed pass still has links for the nodes it wrote.
  if (!parent.has_value()) fillWidgetPaintOrder(sink.nodes.first(sink.count), tokens);
  if (!laid) return fail(laid.error());
  return index;
}

// Builds one linked chain per paint owner, sorted by ascending z, then numbers the members of
// attached groups. The arrays in out need an entry for each node; above the node limit they are
// left untouched and firstRoot says there is none.
void computeWidgetPaintOrder(std::span<const WidgetLayoutNode> nodes, const DesignTokens& tokens,
                             WidgetPaintOrderOut& out) noexcept {
  out.firstRoot = kNoPaintNode;
  const size_t count = nodes.size();
  if (count > widget_runtime::kMaxLayoutNodes) return;
  // What the order needs of each record, read in one pass: the records are
  // large, and every later step works on these small arrays.
  int32_t z[widget_runtime::kMaxLayoutNodes];
  uint16_t owner[widget_runtime::kMaxLayoutNodes];
  // Whether a node is an attached button group, and whether it is a visible
  // member of one.
  uint8_t attachedGroup[widget_runtime::kMaxLayoutNodes];
  uint8_t member[widget_runtime::kMaxLayoutNodes];
  uint8_t anchored[widget_runtime::kMaxLayoutNodes];
  // Left unset on purpose: an entry is read once its chain has a head, and the step that sets the
  // head sets the tail too.
  uint16_t tail[widget_runtime::kMaxLayoutNodes];
  uint16_t members[widget_runtime::kMaxLayoutNodes];
  bool anyGroup = false;
  for (size_t i = 0; i < count; ++i) {
    const WidgetLayoutNode& n = nodes[i];
    const Widget& w = n.widget;
    z[i] = widget_tree::widgetPaintZ(w, tokens);
    owner[i] = paintOwnerOf(n, i);
    attachedGroup[i] = isAttachedButtonGroup(w, tokens);
    anyGroup = anyGroup || attachedGroup[i] != 0;
    member[i] = w.hidden == 0;
    anchored[i] = w.anchored;
    // Clears every entry, since the caller may hand over uninitialized arrays.
    out.firstChild[i] = out.nextSibling[i] = kNoPaintNode;
    out.groupPosition[i] = 0;
    members[i] = 0;
  }
  // Each node joins its siblings' chain in node order: after the last when
  // its z is no lower (the common case), else before the first of higher z,
  // so that equal z keep node order.
  uint16_t rootTail = kNoPaintNode;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t parent = owner[i];
    if (parent == kPaintOrphan) continue;
    uint16_t& head = parent != kPaintRootOwner ? out.firstChild[parent] : out.firstRoot;
    uint16_t& last = parent != kPaintRootOwner ? tail[parent] : rootTail;
    const auto at = static_cast<uint16_t>(i);
    if (head == kNoPaintNode) {
      head = last = at;
    } else if (z[last] <= z[i]) {
      out.nextSibling[last] = at;
      last = at;
    } else if (z[head] > z[i]) {
      out.nextSibling[i] = head;
      head = at;
    } else {
      // The head is no higher than this node and the last is higher, so the walk stops before the
      // chain ends and the tail stays valid. Siblings a, b, c with z 0, 5, 0 end up as a, c, b.
      uint16_t before = head;
      while (z[out.nextSibling[before]] <= z[i]) before = out.nextSibling[before];
      out.nextSibling[i] = out.nextSibling[before];
      out.nextSibling[before] = at;
    }
  }
  if (!anyGroup) return;
  // The visible members of each attached group, counted, then placed in
  // node order.
  for (size_t i = 0; i < count; ++i) {
    // Until here member meant visible; now it also requires an attached group as owner. The bounds
    // test must precede the lookup, because owner can hold a marker instead of an index.
    member[i] = member[i] != 0 && owner[i] < count && attachedGroup[owner[i]] != 0;
    if (member[i] != 0) ++members[owner[i]];
  }
  uint16_t placed[widget_runtime::kMaxLayoutNodes];
  for (size_t i = 0; i < count; ++i) placed[i] = 0;
  for (size_t i = 0; i < count; ++i) {
    if (member[i] == 0) continue;
    const uint16_t group = owner[i];
    // Each place needs the group's total, hence the separate counting loop. Three buttons with the
    // middle one hidden get places 0 and 1 of 2, and the hidden one keeps position 0.
    out.groupPosition[i] = attachedGroupPlace(placed[group]++, members[group], anchored[i] != 0);
  }
}

void fillWidgetPaintOrder(std::span<WidgetLayoutNode> nodes, const DesignTokens& tokens) noexcept {
  // Without this check the copy loop below would read past the local arrays.
  if (nodes.size() > widget_runtime::kMaxLayoutNodes) return;
  uint16_t firstChild[widget_runtime::kMaxLayoutNodes];
  uint16_t nextSibling[widget_runtime::kMaxLayoutNodes];
  uint8_t groupPosition[widget_runtime::kMaxLayoutNodes];
  WidgetPaintOrderOut out{kNoPaintNode, firstChild, nextSibling, groupPosition};
  computeWidgetPaintOrder(nodes, tokens, out);
  for (size_t i = 0; i < nodes.size(); ++i) {
    WidgetLayoutNode& n = nodes[i];
    n.paintFirstChild = firstChild[i];
    n.paintNextSibling = nextSibling[i];
    n.paintGroupPosition = groupPosition[i];
    // The entry point to the root chain is kept on node 0, and the other nodes hold the empty
    // marker.
    n.paintFirstRoot = i == 0 ? out.firstRoot : kNoPaintNode;
  }
}

}  // namespace vorlin::widget_layout
