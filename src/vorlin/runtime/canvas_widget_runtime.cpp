#include "vorlin/runtime/canvas_widget_runtime.hpp"

#include <algorithm>
#include <cmath>

#include "vorlin/draw/commands.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

namespace {

bool hasNaN(Rect r) noexcept {
  return std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height);
}

// Whether two rectangles share an area: their intersection, after negative
// sizes are made positive, has positive width and height. Touching edges do
// not overlap, and a NaN coordinate never does.
bool overlaps(Rect a, Rect b) noexcept {
  if (hasNaN(a) || hasNaN(b)) return false;
  a = commands::normalized(a);
  b = commands::normalized(b);
  const float left = std::max(a.x, b.x);
  const float right = std::min(a.x + a.width, b.x + b.width);
  const float top = std::max(a.y, b.y);
  const float bottom = std::min(a.y + a.height, b.y + b.height);
  return right - left > 0 && bottom - top > 0;
}

bool clipsChildren(const Widget& widget) noexcept {
  return widget.kind == WidgetKind::scroll || widget.clipsContent != 0;
}

}  // namespace

bool canvasWidgetLayoutNodeFrameVisible(std::span<const WidgetLayoutNode> nodes, size_t count, size_t index) noexcept {
  const size_t live = std::min(count, nodes.size());
  if (index >= live) return false;
  const WidgetLayoutNode& node = nodes[index];
  if (node.frame.width == 0 || node.frame.height == 0) return false;
  // An anchored surface floats above its holder and escapes its clips.
  if (node.widget.anchored != 0) return true;

  // Every clipping ancestor is compared with the node's own frame: a node
  // that shows through each clip on its own counts as visible, even where
  // the clips together would leave nothing.
  size_t current = index;
  while (nodes[current].hasParent != 0) {
    const auto parent = nodes[current].parent;
    // Parents come before their children; a link that does not is no
    // ancestor, and the walk ends there as at a root.
    if (parent >= current) break;
    const WidgetLayoutNode& ancestor = nodes[static_cast<size_t>(parent)];
    if (clipsChildren(ancestor.widget) && !overlaps(ancestor.frame, node.frame)) return false;
    if (ancestor.widget.anchored != 0) return true;
    current = static_cast<size_t>(parent);
  }
  return true;
}

}  // namespace vorlin::runtime::canvas_widget_runtime
