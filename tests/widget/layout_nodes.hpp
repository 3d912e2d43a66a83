#pragma once
// Node arrays written by hand, for the queries over a laid-out tree where
// exact frames, depths and parent links are clearer than a layout pass.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vorlin/widget/widget.hpp"

namespace vorlin::test {

struct LayoutNodes {
  std::vector<WidgetLayoutNode> nodes;

  // Appends a node in pre-order: a child must be added after its parent
  // and before the parent's following siblings. Answers its index.
  size_t add(WidgetKind kind, Rect frame, std::optional<size_t> parent = std::nullopt, uint64_t id = 0) {
    WidgetLayoutNode node;
    node.widget.kind = kind;
    node.widget.id = id;
    node.widget.frame = frame;
    node.frame = frame;
    if (parent) {
      node.hasParent = 1;
      node.parent = *parent;
      node.depth = nodes.at(*parent).depth + 1;
    }
    nodes.push_back(node);
    return nodes.size() - 1;
  }
  // A chain of `length` columns below `parent` (or as the root), each
  // inside the last; answers the deepest.
  size_t chain(size_t length, Rect frame, std::optional<size_t> parent = std::nullopt) {
    std::optional<size_t> last = parent;
    for (size_t i = 0; i < length; ++i) last = add(WidgetKind::column, frame, last);
    return *last;
  }
  Widget& widget(size_t i) { return nodes.at(i).widget; }
  WidgetLayoutNode& node(size_t i) { return nodes.at(i); }
  std::span<const WidgetLayoutNode> span() const { return nodes; }
};

}  // namespace vorlin::test
