#pragma once
// The paint traversal: a laid-out widget tree becomes display-list commands.
// It paints siblings in the layout's paint order, resolves each node's
// paint state (snapped frame, interaction flags from the render state,
// group place), wraps every node in its opacity, transform and backdrop
// blur, hands the node's widget and paint state to the painter of its kind
// and paints the children inside the clips the container asks for.
// Every command carries a stable object id (widget id × 16 + slot), so that
// two paints of one tree can be diffed command by command. The painters'
// families (parts/, controls/, surfaces/, content/, charts/, code/) come in
// with this header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/charts/chart.hpp"
#include "vorlin/paint/code/code.hpp"
#include "vorlin/paint/content/content.hpp"
#include "vorlin/paint/content/simple.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/parts/selection.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/paint/surfaces/surfaces.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::widget_render {

// Paints the whole tree: the roots and each node's children in the paint
// order the layout pass keeps in the records (worked out afresh when the
// records hold none, or one that does not match the nodes under `tokens`),
// then the anchored surfaces in document order, then the hovered chart's
// detail at top level. A node array
// longer than a layout tree's 1024 nodes is refused (WidgetLayoutListFull);
// a node with a singular transform stops the paint (InvalidTransform), and so
// does a full writer (DisplayListFull). After an error the writer's contents
// are unspecified.
[[nodiscard]] Status emitWidgetLayoutWithState(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                               const DesignTokens& tokens, const WidgetRenderState& state) noexcept;

// Paints one node and its subtree, the node in its place in an attached
// group. Nothing for an index out of range.
[[nodiscard]] Status emitWidgetLayoutNode(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                          uint64_t index, const DesignTokens& tokens,
                                          const WidgetRenderState& state) noexcept;

// The paint state the traversal gives the painter of `node` under `tokens`
// and `state`: its frame snapped to device pixels, its hovered, pressed and
// focused flags taken from the render state where the state carries them
// (focus shows only through the focus-visible id), else the node's own, and
// its place in an attached group as the layout's paint order keeps it.
// Whoever calls a painter outside the traversal (tests, tools, the
// dirty-area code) makes the painter's state with this.
[[nodiscard]] NodePaintState nodePaintState(const WidgetLayoutNode& node, const DesignTokens& tokens,
                                            const WidgetRenderState& state) noexcept;

// One hairline under every visible data row of a table but the last.
// Inside the table's content clip when `clipped`.
[[nodiscard]] Status emitTableRowSeparatorsLayout(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                                  uint64_t tableIndex, const Widget& table, const NodePaintState& paint,
                                                  const DesignTokens& tokens, bool clipped) noexcept;

// The background of a spacer, row or column, when it has one.
[[nodiscard]] Status emitLayoutContainerBackground(WidgetCommandWriter& writer, const Widget& w,
                                                   const NodePaintState& paint, const DesignTokens& tokens) noexcept;

// The push_clip payload of a node's content clip (slot 9, snapped frame,
// one radius by kind when the node clips its content).
[[nodiscard]] commands::PushClip widgetContentClip(const Widget& w, const NodePaintState& paint,
                                                   const DesignTokens& tokens) noexcept;

// Whether a node other than `index` below it has its baked focus flag set.
[[nodiscard]] bool layoutSubtreeHasBakedFocus(std::span<const WidgetLayoutNode> nodes, uint64_t index) noexcept;
// Whether the first node with id `focusVisible` is `index` or lies below it.
[[nodiscard]] bool layoutSubtreeHasFocusVisible(std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                                std::optional<uint64_t> focusVisible) noexcept;

// How an accordion paints its children.
enum class AccordionDisclosure : uint8_t { conceal = 0, clipped = 1, plain = 2 };
[[nodiscard]] AccordionDisclosure accordionLayoutDisclosure(std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                                            const WidgetRenderState& state) noexcept;

// The scrim behind a modal dialog, drawer or sheet: a blur (slot 13) and a
// fill (slot 14) over the paint's scrim viewport, or the node's own frame.
// Nothing for other kinds or without the modal flag.
[[nodiscard]] Status emitModalSurfaceScrim(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept;

// The area the current paint's modal scrims cover on this thread: the union
// of the root frames, set at the start of every paint; absent after a paint
// of an empty tree. Outside a paint it holds the last paint's value.
[[nodiscard]] std::optional<commands::Rect> scrimViewport() noexcept;

// Whether a node is a syntax-coloured code paragraph: a text widget whose
// spans are all monospace, coloured with a code colour (6 to 12) and plain
// otherwise (no background, underline, strike-through or link).
[[nodiscard]] bool isSyntaxCodeParagraph(const Widget& w) noexcept;

// The part of a node's snapped frame that its ancestors' clips leave
// visible; absent when nothing is.
[[nodiscard]] std::optional<commands::Rect> widgetLayoutNodeVisibleBounds(std::span<const WidgetLayoutNode> nodes,
                                                                          uint64_t index,
                                                                          commands::Rect snappedFrame) noexcept;

// The scroll metrics the scroll bars of a container show, per axis, over
// the content box (frame minus padding; zero metrics when the box has no
// extent on that axis). The horizontal axis covers only non-virtualized
// scroll containers that scroll horizontally, with the horizontal offset
// clamped to the content. Zero metrics for an index out of range.
enum class ScrollAxis : uint8_t { vertical, horizontal };
[[nodiscard]] widget_semantics::WidgetScrollMetrics widgetScrollAxisMetrics(std::span<const WidgetLayoutNode> nodes,
                                                                            uint64_t index, ScrollAxis axis) noexcept;

}  // namespace vorlin::widget_render
