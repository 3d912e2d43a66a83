#pragma once
// The laid-out tree of one view: the pre-order node array every query after
// layout reads and never changes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_runtime {

inline constexpr size_t kMaxLayoutNodes = 1024;
inline constexpr uint64_t kMaxLayoutDepth = 31;

// Node 0 is the root; a node's parent has a smaller index, and its
// descendants are exactly the following nodes with a greater depth.
struct WidgetLayoutTree {
  std::span<const WidgetLayoutNode> nodes;
};

}  // namespace vorlin::widget_runtime
