#pragma once
// Sizing and layout of widget trees. Intrinsic sizing answers how large a
// widget wants to be; the layout pass turns a finalised tree into the flat
// pre-order node array of a view, each node with its frame in view
// coordinates, arranging children by kind (stack, axis, grid, split, tabs,
// accordion, alert, scroll content, span links) and placing anchored
// surfaces last. Everything is a pure function of the tree and the tokens
// apart from the node array it fills; nothing is allocated.
//
// The arrangement functions take the container's node index and depth; they
// lay each child out as a subtree at depth + 1 under that node and stop at
// the first error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_layout {

enum class Axis : uint8_t { horizontal = 0, vertical = 1 };

// The output array and its running count. At most 1024 nodes are written,
// whatever the span's size.
struct NodeSink {
  std::span<WidgetLayoutNode> nodes;
  size_t count = 0;
};

// --- The layout pass.

// Appends the widget's node at `frame` and then its children's subtrees;
// answers the node's index. Fails with WidgetDepthExceeded past depth 31 and
// WidgetLayoutListFull at the 1025th node, both checked before anything is
// written; nodes appended before a failure stay counted. A whole pass (a
// root without a parent) ends by filling the paint order of the sink's
// nodes (fillWidgetPaintOrder), failed or not.
[[nodiscard]] Result<uint64_t> layoutWidgetDepth(const Widget& widget, Rect frame, std::optional<uint64_t> parent,
                                                 uint64_t depth, NodeSink& sink, const DesignTokens& tokens) noexcept;
// The paint order of a node array, as fillWidgetPaintOrder writes it into
// the records, written into arrays of the nodes' size instead: the paint
// works it out this way for an array whose records do not hold it.
// Children are the nodes whose parent link points back to the parent (a
// link forward makes an orphan, in no order); roots are the nodes without
// a parent. Nothing for more than widget_runtime::kMaxLayoutNodes nodes.
// What a node's place in the paint order hangs from: its parent's index,
// the roots, or nothing (a parent link that points forward makes an orphan).
inline constexpr uint16_t kPaintRootOwner = 0xFFFE;
inline constexpr uint16_t kPaintOrphan = 0xFFFF;
[[nodiscard]] inline uint16_t paintOwnerOf(const WidgetLayoutNode& n, size_t index) noexcept {
  if (n.hasParent == 0) return kPaintRootOwner;
  return n.parent < index ? static_cast<uint16_t>(n.parent) : kPaintOrphan;
}
// Whether a button group joins its members: its gap is not positive, or the
// tokens attach every group.
[[nodiscard]] inline bool isAttachedButtonGroup(const Widget& w, const DesignTokens& tokens) noexcept {
  return w.kind == WidgetKind::button_group && (tokens.attachedGroups != 0 || !(w.gap > 0));
}
// The place (0 alone, 1 first, 2 middle, 3 last) of the visible member that
// comes after `before` others among an attached group's `members`; an
// anchored member is painted outside the group, alone.
[[nodiscard]] constexpr uint8_t attachedGroupPlace(uint16_t before, uint16_t members, bool anchored) noexcept {
  if (members < 2 || anchored) return 0;
  return before == 0 ? 1 : before + 1 == members ? 3 : 2;
}

struct WidgetPaintOrderOut {
  uint16_t firstRoot = kNoPaintNode;
  uint16_t* firstChild = nullptr;
  uint16_t* nextSibling = nullptr;
  uint8_t* groupPosition = nullptr;
};
void computeWidgetPaintOrder(std::span<const WidgetLayoutNode> nodes, const DesignTokens& tokens,
                             WidgetPaintOrderOut& out) noexcept;
// Writes the paint order into the records (see WidgetLayoutNode) under
// `tokens`, whose z values it sorts by: the layout pass calls it on every
// array it finishes, and whoever builds or changes an array by hand, or
// paints it with tokens of other z values, calls it again.
void fillWidgetPaintOrder(std::span<WidgetLayoutNode> nodes, const DesignTokens& tokens) noexcept;

// The frame inset by the padding (or, for a tab list with defaulted padding
// under the tab style, by the tab padding), never beyond the frame's far edge.
[[nodiscard]] Rect widgetContentBox(const Widget& widget, Rect frame, const DesignTokens& tokens) noexcept;
// The box narrowed to keep clear of the window-controls rectangle.
[[nodiscard]] Rect narrowForWindowControls(Rect box, const DesignTokens& tokens) noexcept;
// The widget or a descendant down to depth 31 is a text or data cell with spans.
[[nodiscard]] bool widgetSubtreeHasTextSpans(const Widget& widget, uint64_t depth) noexcept;

// --- Axis, stack and grid.

struct AxisParams {
  float gap = 0;
  uint8_t mainAlign = 0;
  uint8_t crossAlign = 0;
};

// A tabs child with variant 0 or 1 under the tab style with tab fill.
[[nodiscard]] bool isTabFillChild(const Widget& child, const DesignTokens& tokens) noexcept;
// The frame of one non-anchored child stacked in an area.
[[nodiscard]] Rect stackChildFrame(const Widget& child, Rect area, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status layoutStackChildren(std::span<const Widget> children, Rect area, uint64_t parentIndex,
                                         uint64_t depth, NodeSink& sink, const DesignTokens& tokens) noexcept;
// A horizontal axis takes the fill variant under the tab style with tab fill.
[[nodiscard]] Status layoutAxisChildren(std::span<const Widget> children, Rect area, Axis axis, uint64_t parentIndex,
                                        uint64_t depth, NodeSink& sink, const AxisParams& params,
                                        const DesignTokens& tokens) noexcept;
// The general axis algorithm.
[[nodiscard]] Status layoutAxisChildrenMode(std::span<const Widget> children, Rect area, Axis axis,
                                            uint64_t parentIndex, uint64_t depth, NodeSink& sink,
                                            const AxisParams& params, const DesignTokens& tokens) noexcept;
[[nodiscard]] float preferredMainExtentInCross(const Widget& child, Axis axis, uint8_t crossAlign,
                                               const DesignTokens& tokens, float crossSize) noexcept;
[[nodiscard]] float preferredCrossExtent(const Widget& child, Axis axis, uint8_t crossAlign, const DesignTokens& tokens,
                                         float crossSize) noexcept;
// The gap of a button group: its own when positive, else the tokens' when
// groups are attached, else 0.
[[nodiscard]] float buttonGroupGap(const Widget& group, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status layoutGridChildren(std::span<const Widget> children, Rect area, uint64_t parentIndex,
                                        uint64_t depth, NodeSink& sink, float gap, uint64_t columns,
                                        const DesignTokens& tokens) noexcept;

// --- Containers.

[[nodiscard]] Status layoutSplitChildren(const Widget& split, Rect contentBox, uint64_t splitIndex, uint64_t depth,
                                         NodeSink& sink, const DesignTokens& tokens) noexcept;
struct SplitSlide {
  float shift = 0;          // horizontal shift of the trailing pane
  float trailingWidth = 0;  // its new width
};
// Moves the divider of a laid-out split to a new fraction without a relayout.
[[nodiscard]] SplitSlide slideSplitChildren(Rect splitFrame, uint64_t splitIndex, std::span<WidgetLayoutNode> nodes,
                                            size_t count, float fraction) noexcept;
[[nodiscard]] Status layoutTabsChildren(const Widget& tabs, Rect contentBox, uint64_t index, uint64_t depth,
                                        NodeSink& sink, const DesignTokens& tokens) noexcept;
// The area below an accordion's header; the box unchanged for other kinds.
[[nodiscard]] Rect accordionContentFrame(const Widget& widget, Rect contentBox, const DesignTokens& tokens,
                                         uint64_t depth) noexcept;
// The area beside a titled alert's icon and below its title; the box
// unchanged otherwise.
[[nodiscard]] Rect alertContentFrame(const Widget& widget, Rect contentBox, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status layoutAnchoredChildren(std::span<const Widget> children, Rect holderArea, uint64_t holderIndex,
                                            uint64_t depth, NodeSink& sink, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status layoutScrollChildren(std::span<const Widget> children, Rect contentBox, uint64_t index,
                                          uint64_t depth, NodeSink& sink, float scrollX, float scrollY,
                                          uint8_t scrollAxes, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status layoutTextSpanLinkChildren(const Widget& widget, Rect contentBox, uint64_t index, uint64_t depth,
                                                NodeSink& sink, const DesignTokens& tokens) noexcept;

// --- Virtual lists: only the items in view, plus the overscan, get nodes.

// The list fields the virtual layouts read.
struct VirtualListParams {
  uint64_t overscan = 0;
  uint64_t itemCount = 0;    // 0: as many as the children
  uint64_t windowStart = 0;  // list index of the first child
  uint64_t anchorIndex = 0;
  float itemExtent = 0;  // not positive: measured from the first child
  float anchorItemOffset = 0;
  float contentExtent = 0;  // positive (with an item count): variable-height items
  float gap = 0;
};
[[nodiscard]] VirtualListParams virtualListParams(const Widget& list) noexcept;

// The grid fields the virtual grid reads.
struct VirtualGridParams {
  uint64_t overscan = 0;
  uint64_t columns = 0;  // 0: one row of all children
  float itemExtent = 0;  // the row height; not positive: measured from the first row
  float gap = 0;
};
[[nodiscard]] VirtualGridParams virtualGridParams(const Widget& grid) noexcept;

// A virtualized vertical list (table, data grid, scroll, virtual list):
// fixed-height items in the visible range, or every child it holds when the
// list gives a content extent (variable-height items). Writes the item
// height (fixed items only) and the item count into the list node, and each
// item's set index and set size.
[[nodiscard]] Status layoutVirtualVerticalChildren(std::span<const Widget> children, Rect area, uint64_t listIndex,
                                                   uint64_t depth, NodeSink& sink, float scrollOffset,
                                                   const VirtualListParams& params,
                                                   const DesignTokens& tokens) noexcept;
// A virtualized grid: the rows in the visible range. Writes the row height
// and the row count into the grid node, and each cell's set index and size.
[[nodiscard]] Status layoutVirtualGridChildren(std::span<const Widget> children, Rect area, uint64_t gridIndex,
                                               uint64_t depth, NodeSink& sink, float scrollOffset,
                                               const VirtualGridParams& params, const DesignTokens& tokens) noexcept;
// The height of one item of a variable-height list at a width; `depth` is
// the list's.
[[nodiscard]] float variableVirtualChildExtent(const Widget& item, const DesignTokens& tokens, uint64_t depth,
                                               float width) noexcept;
// The scrollable content height of a virtual list (or grid) seen through a
// viewport of the given height; 0 when there is nothing to show.
[[nodiscard]] float virtualWidgetScrollContentExtentWithTokens(const Widget& list, const DesignTokens& tokens,
                                                               float viewport) noexcept;
[[nodiscard]] inline float virtualWidgetScrollContentExtentWithTokens(const WidgetLayoutNode& list,
                                                                      const DesignTokens& tokens,
                                                                      float viewport) noexcept {
  return virtualWidgetScrollContentExtentWithTokens(list.widget, tokens, viewport);
}

// --- Intrinsic sizing.

[[nodiscard]] Size intrinsicWidgetSizeDepth(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept;
// The frame size on the axis, else the intrinsic one (the height for a
// separator on either axis), limited by the max and raised to the min.
[[nodiscard]] float preferredMainExtent(const Widget& widget, Axis axis, const DesignTokens& tokens) noexcept;
// The width of child `childIndex` of a horizontal container given an
// available width; `tabFill` selects the tab-fill form.
[[nodiscard]] float rowChildWidthMode(const Widget& parent, uint64_t childIndex, const DesignTokens& tokens,
                                      float available, bool tabFill) noexcept;
[[nodiscard]] Size intrinsicAxisChildrenSize(const Widget& widget, const DesignTokens& tokens, Axis axis,
                                             uint64_t depth) noexcept;
[[nodiscard]] Size intrinsicGridChildrenSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept;
[[nodiscard]] Size intrinsicHorizontalScrollSize(const Widget& widget, const DesignTokens& tokens,
                                                 uint64_t depth) noexcept;
[[nodiscard]] Size intrinsicAccordionWidgetSize(const Widget& widget, const DesignTokens& tokens,
                                                uint64_t depth) noexcept;
[[nodiscard]] float accordionHeaderHeight(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] Size intrinsicCardWidgetSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept;
[[nodiscard]] Size intrinsicAlertWidgetSize(const Widget& widget, const DesignTokens& tokens, uint64_t depth) noexcept;
[[nodiscard]] Size intrinsicToggleWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] Size intrinsicCheckboxWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] Size intrinsicSegmentedControlSize(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] Size intrinsicStatusBarWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] Size intrinsicRowTextWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] Size intrinsicBadgeWidgetSize(const Widget& widget, const DesignTokens& tokens) noexcept;
[[nodiscard]] Size intrinsicPaddedTextWidgetSize(const Widget& widget, const DesignTokens& tokens, float textSize,
                                                 float padding) noexcept;

// --- Text widgets.

// The unwrapped size of a widget's text at a text size: plain text on one
// line, or the widest line of the first 32 spans (plus the gutter) at the
// height of one line of the largest span scale.
[[nodiscard]] Size intrinsicTextWidgetSize(const Widget& widget, const DesignTokens& tokens, float textSize) noexcept;
// The height of the widget's spans wrapped at a width.
[[nodiscard]] float spanParagraphHeight(const Widget& widget, const DesignTokens& tokens, float width) noexcept;
// The height of the widget laid out at a width, clamped by its min and max height.
[[nodiscard]] float wrappedVerticalExtentForWidth(const Widget& widget, const DesignTokens& tokens, uint64_t depth,
                                                  float width) noexcept;

}  // namespace vorlin::widget_layout
