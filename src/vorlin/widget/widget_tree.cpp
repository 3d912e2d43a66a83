#include "vorlin/widget/widget_tree.hpp"

#include <limits>

#include "vorlin/root/fminmax.hpp"

namespace vorlin::widget_tree {

namespace {

// The lower edge of a frame whatever the sign of its height; a NaN height
// leaves the top edge.
float bottomEdge(Rect frame) noexcept { return vorlin::fmax(frame.y, frame.y + frame.height); }

// (z, index) ordering of siblings.
bool paintsBefore(int32_t za, size_t ia, int32_t zb, size_t ib) noexcept { return za < zb || (za == zb && ia < ib); }

}  // namespace

std::optional<size_t> parentIndex(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  if (index >= nodes.size() || nodes[index].hasParent == 0) return std::nullopt;
  const uint64_t parent = nodes[index].parent;
  if (parent >= index) return std::nullopt;
  return static_cast<size_t>(parent);
}

size_t subtreeEnd(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  if (index >= nodes.size()) return nodes.size();
  const uint64_t depth = nodes[index].depth;
  size_t end = index + 1;
  while (end < nodes.size() && nodes[end].depth > depth) ++end;
  return end;
}

bool isHiddenOrInHiddenSubtree(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  if (index >= nodes.size()) return true;
  std::optional<size_t> current = index;
  while (current) {
    if (nodes[*current].widget.hidden != 0) return true;
    current = parentIndex(nodes, *current);
  }
  return false;
}

// Collapsed means not selected with a progress below one half, so a NaN
// progress leaves the accordion open (its content then shows unless it
// overflows the frame, as while the accordion animates).
bool isAccordionOpen(const Widget& widget) noexcept { return widget.selected != 0 || !(widget.value < 0.5f); }

bool accordionConcealsContent(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  if (index >= nodes.size() || nodes[index].widget.kind != WidgetKind::accordion) return false;
  const size_t end = subtreeEnd(nodes, index);
  if (end == index + 1) return false;  // nothing to conceal
  if (!isAccordionOpen(nodes[index].widget)) return true;

  // While an accordion animates closed its frame shrinks ahead of the
  // content below the header; content reaching past the frame is cut off.
  float lowest = -std::numeric_limits<float>::infinity();
  for (size_t i = index + 1; i < end;) {
    if (nodes[i].widget.anchored != 0) {
      i = subtreeEnd(nodes, i);
      continue;
    }
    lowest = vorlin::fmax(lowest, bottomEdge(nodes[i].frame));
    ++i;
  }
  return lowest > bottomEdge(nodes[index].frame) + 0.5f;
}

bool isWidgetConcealedByDisclosure(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  if (index >= nodes.size()) return false;
  for (std::optional<size_t> a = parentIndex(nodes, index); a; a = parentIndex(nodes, *a)) {
    if (nodes[*a].widget.kind == WidgetKind::accordion && accordionConcealsContent(nodes, *a)) return true;
  }
  return false;
}

std::optional<size_t> previousWidgetLayoutPaintChild(std::span<const WidgetLayoutNode> nodes,
                                                     std::optional<size_t> parent, const DesignTokens& tokens,
                                                     std::optional<PaintCursor> cursor) noexcept {
  std::optional<size_t> best;
  int32_t bestZ = 0;
  // Children come after their parent.
  const size_t first = parent ? *parent + 1 : 0;
  for (size_t i = first; i < nodes.size(); ++i) {
    const WidgetLayoutNode& node = nodes[i];
    const bool child = parent ? (node.hasParent != 0 && node.parent == *parent) : node.hasParent == 0;
    if (!child) continue;
    const int32_t z = widgetPaintZ(node.widget, tokens);
    if (cursor && !paintsBefore(z, i, cursor->z, cursor->index)) continue;
    if (!best || paintsBefore(bestZ, *best, z, i)) {
      best = i;
      bestZ = z;
    }
  }
  return best;
}

}  // namespace vorlin::widget_tree
