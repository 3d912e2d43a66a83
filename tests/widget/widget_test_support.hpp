#pragma once
// Helpers for the sizing and layout tests: widgets of a kind, size step,
// padding and children, leaf widgets of fixed size, a node array with its
// sink, and rectangle comparisons with readable failures.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <vector>

#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::test {

inline std::string describe(Rect r) {
  std::ostringstream s;
  s << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
  return s.str();
}

// Equal within a small tolerance on every field (NaN never equals).
inline ::testing::AssertionResult rectNear(Rect actual, Rect expected, float tolerance = 1e-3f) {
  const float a[4] = {actual.x, actual.y, actual.width, actual.height};
  const float e[4] = {expected.x, expected.y, expected.width, expected.height};
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(a[i] - e[i]) <= tolerance)) {
      return ::testing::AssertionFailure() << "got " << describe(actual) << ", want " << describe(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

// A spacer of a fixed size: its frame fixes both sizes, so arrangements
// never need its intrinsic size.
inline Widget fixedLeaf(float width, float height) {
  Widget w;
  w.kind = WidgetKind::spacer;
  w.frame = Rect{0, 0, width, height};
  return w;
}

inline Widget ofKind(WidgetKind kind, uint8_t sizeStep = 0) {
  Widget w;
  w.kind = kind;
  w.size = sizeStep;
  return w;
}

inline void setPadding(Widget& w, float top, float right, float bottom, float left) {
  w.padding[0] = top;
  w.padding[1] = right;
  w.padding[2] = bottom;
  w.padding[3] = left;
}

// The widget points into `children`, which must outlive it.
inline Widget withChildren(WidgetKind kind, const std::vector<Widget>& children) {
  Widget w = ofKind(kind);
  w.children = children;
  return w;
}
Widget withChildren(WidgetKind kind, std::vector<Widget>&& children) = delete;

// A layout pass into a full-size node array.
struct LayoutRun {
  std::vector<WidgetLayoutNode> nodes = std::vector<WidgetLayoutNode>(widget_runtime::kMaxLayoutNodes);
  widget_layout::NodeSink sink{nodes, 0};
  DesignTokens tokens = tokens::standardTheme();

  Result<uint64_t> run(const Widget& root, Rect frame) {
    sink.count = 0;
    return widget_layout::layoutWidgetDepth(root, frame, std::nullopt, 0, sink, tokens);
  }
  size_t count() const { return sink.count; }
  const WidgetLayoutNode& node(size_t i) const { return nodes.at(i); }
  Rect frame(size_t i) const { return nodes.at(i).frame; }
  // The frames of the direct children of node `parent`, in node order.
  std::vector<Rect> childFrames(size_t parent) const {
    std::vector<Rect> out;
    for (size_t i = parent + 1; i < sink.count && nodes[i].depth > nodes[parent].depth; ++i) {
      if (nodes[i].hasParent && nodes[i].parent == parent) out.push_back(nodes[i].frame);
    }
    return out;
  }
};

}  // namespace vorlin::test
