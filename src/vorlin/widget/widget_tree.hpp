#pragma once
// Questions about the shape of a laid-out tree that hit testing, focus,
// semantics and painting share: parents, hidden subtrees, accordions that
// conceal their content, and the paint order of siblings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_tree {

// The node's parent, when it has one that comes before it in the array; a
// link that points forward or out of the array counts as no parent, so
// walks up the tree always end.
[[nodiscard]] std::optional<size_t> parentIndex(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept;
// The first index after the node's descendants (the following nodes of a
// greater depth); index + 1 for a leaf, the array's end for an index past it.
[[nodiscard]] size_t subtreeEnd(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept;
// The node or one of its ancestors is hidden; true for an index out of range.
[[nodiscard]] bool isHiddenOrInHiddenSubtree(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept;

// An accordion is collapsed when it is not selected and its value is below
// 0.5, and open otherwise (a NaN value included).
[[nodiscard]] bool isAccordionOpen(const Widget& widget) noexcept;
// Whether the accordion at `index` hides its content: it has descendants
// and is collapsed, or the lowest bottom edge of its descendants lies more
// than 0.5 below its own (content still sliding out of a closing
// accordion). Anchored surfaces and what they hold float free and are not
// measured. False for any other kind and for an index out of range.
[[nodiscard]] bool accordionConcealsContent(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept;
// Some ancestor accordion hides the node; false for an index out of range.
[[nodiscard]] bool isWidgetConcealedByDisclosure(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept;

// The stacking value among siblings: the widget's own z index, else the
// tokens' overlay value for popovers and menus, the tooltip value for
// tooltips and the default one for everything else.
// Inline: the paint walk asks it of every node.
[[nodiscard]] inline int32_t widgetPaintZ(const Widget& widget, const DesignTokens& tokens) noexcept {
  if (widget.zIndex) return *widget.zIndex;
  switch (widget.kind) {
    case WidgetKind::popover:
    case WidgetKind::menu:
    case WidgetKind::context_menu:
      return tokens.zIndexOverlay;
    case WidgetKind::tooltip:
      return tokens.zIndexTooltip;
    default:
      return tokens.zIndexDefault;
  }
}

// A position in the paint order of siblings, which is ascending (z, index).
struct PaintCursor {
  size_t index = 0;
  int32_t z = 0;
};

// The child of `parent` (of no parent: the nodes without one) that is
// painted last before the cursor, or the topmost child without a cursor;
// none when no child is left. Anchored children are included.
[[nodiscard]] std::optional<size_t> previousWidgetLayoutPaintChild(std::span<const WidgetLayoutNode> nodes,
                                                                   std::optional<size_t> parent,
                                                                   const DesignTokens& tokens,
                                                                   std::optional<PaintCursor> cursor) noexcept;

}  // namespace vorlin::widget_tree
