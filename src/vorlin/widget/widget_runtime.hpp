#pragma once
// The laid-out tree of one view: the pre-order node array every query after
// layout reads and never changes, with the questions asked of the whole
// tree: its accessibility entries, hover hits and targets, and focus moves.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::widget_runtime {

inline constexpr size_t kMaxLayoutNodes = 1024;
inline constexpr uint64_t kMaxLayoutDepth = 31;

using widget_routing::WidgetFocusDirection;
using widget_routing::WidgetFocusTarget;
using widget_routing::WidgetHit;
using widget_semantics::WidgetScrollSemantics;
using widget_semantics::WidgetSemanticsList;
using widget_semantics::WidgetSemanticsNode;

// Node 0 is the root; a node's parent has a smaller index, and its
// descendants are exactly the following nodes with a greater depth.
struct WidgetLayoutTree {
  std::span<const WidgetLayoutNode> nodes;

  // The accessibility entries of the tree in node order, written into
  // `buffer` (at most 1024 entries, fewer when the buffer is smaller).
  // Hidden subtrees and the content of closed accordions are left out;
  // widgets without an id or with the role none make no entry, and their
  // children take the nearest described ancestor as parent. Fails with
  // WidgetDepthExceeded for any node at depth 32 or more and with
  // WidgetSemanticsListFull when the entries do not fit.
  [[nodiscard]] Result<WidgetSemanticsList> collectSemantics(std::span<WidgetSemanticsNode> buffer) const noexcept;

  // The hover hit test: the press test that also takes hoverable widgets.
  [[nodiscard]] WidgetHit hitTestHoverWithTokens(Point point, const DesignTokens& tokens) const noexcept;
  // The widget that shows hover for a hit: an enabled link itself, else the
  // nearest enabled ancestor-or-self with an id that presses, toggles or is
  // of a hover-target kind (the hit itself when none is), a data cell's row
  // in place of the cell.
  [[nodiscard]] WidgetHit hoverTargetForHit(const WidgetHit& hit) const noexcept;
  // The target of the first node carrying the id; none for no id, 0, or an
  // id not found.
  [[nodiscard]] WidgetFocusTarget focusTargetById(std::optional<uint64_t> id) const noexcept;
  // Where focus moves from the focused widget: in node order with wrapping
  // for next and previous, else the nearest target in the direction.
  [[nodiscard]] WidgetFocusTarget focusTarget(std::optional<uint64_t> focusedId,
                                              WidgetFocusDirection direction) const noexcept;
};

// The scroll axis a node reports, with its value and whether it scrolls:
// only scroll containers and virtualized grids, tables, data grids and
// virtual lists have one.
[[nodiscard]] WidgetScrollSemantics widgetScrollSemantics(std::span<const WidgetLayoutNode> nodes,
                                                          size_t index) noexcept;

}  // namespace vorlin::widget_runtime
