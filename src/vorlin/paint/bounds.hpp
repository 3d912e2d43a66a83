#pragma once
// What a widget may paint, as rectangles: its focus ring, the part that
// hover and press repaint, its frame stroke, everything including shadows,
// blur and its transform, and the clipping of such a rectangle by the
// widget's clipping ancestors. A change of interaction state repaints only
// the union of these for the widgets it touches, so each must cover what the
// painters draw; they read the same tokens and the same control geometry.
// Everything here is pure and allocates nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::widget_invalidation {

// Transforms composed from a node up through its ancestors, at most.
inline constexpr uint64_t kMaxTransformLinks = 32;

// Checkboxes, radios, switches, sliders, the buttons, selects, text inputs,
// input groups, menu and list items, data cells, segmented controls and
// terminals: the kinds that draw a focus ring.
[[nodiscard]] bool isFocusRingKind(WidgetKind kind) noexcept;

// Each takes a widget and the paint state it is painted in
// (widget_render::nodePaintState for a node under a render state): the
// flags and the frame are read there.

// The square a checkbox or radio draws its mark in, at the left of its frame
// and centred vertically; snapped to device pixels when the scale is usable.
[[nodiscard]] commands::Rect widgetIndicatorBox(const Widget& w, const NodePaintState& paint,
                                                const DesignTokens& tokens) noexcept;

// The outer edge of the focus ring; none unless the state shows focus, the
// kind draws a ring and the ring has a positive width.
[[nodiscard]] std::optional<commands::Rect> widgetFocusPaintBounds(const Widget& w, const NodePaintState& paint,
                                                                   const DesignTokens& tokens) noexcept;
// The area hover and press repaint: the indicator box of a checkbox or
// radio, a switch's track, a slider's knob, else the frame.
[[nodiscard]] commands::Rect widgetInteractiveStatePaintBounds(const Widget& w, const NodePaintState& paint,
                                                               const DesignTokens& tokens) noexcept;
// The width of the frame's stroke by kind; a focused control strokes at
// the focus ring's width.
[[nodiscard]] float widgetFrameStrokeWidth(const Widget& w, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept;
// The interactive-state area grown by half the stroke width; none for a
// stroke that is not positive.
[[nodiscard]] std::optional<commands::Rect> widgetFrameStrokeBounds(const Widget& w, const NodePaintState& paint,
                                                                    const DesignTokens& tokens) noexcept;

// Everything a node may paint with its baked flags (frame, stroke, shadow,
// backdrop blur, a bubble's reaction pill, a segmented control's underline),
// mapped through `transform`: the bounding box of the four mapped corners.
// `groupPosition` is the node's place in a button group, as the paint
// traversal gives it (the node's paintGroupPosition).
[[nodiscard]] commands::Rect widgetFullPaintBoundsWithTransform(const WidgetLayoutNode& node,
                                                                const commands::Affine& transform,
                                                                const DesignTokens& tokens,
                                                                uint8_t groupPosition = 0) noexcept;

// As widgetFullPaintBoundsWithTransform, with the frame and flags of
// `paint` (a node under a render state, widget_render::nodePaintState) in
// place of the node's baked ones, and the focus ring that state shows, which
// a control draws outside its frame.
[[nodiscard]] commands::Rect widgetFullPaintBoundsInState(const WidgetLayoutNode& node,
                                                          const commands::Affine& transform, const DesignTokens& tokens,
                                                          const NodePaintState& paint) noexcept;

// What a backdrop blur reaches: the frame (normalised) grown by the radius
// painting applies (the widget's own when positive, else its blur level's
// token radius); none without a positive radius.
[[nodiscard]] std::optional<commands::Rect> widgetBackdropBlurBounds(const Widget& w, commands::Rect frame,
                                                                     const DesignTokens& tokens) noexcept;

// `rect` cut by the scroll containers and content-clipping ancestors of node
// `index`, up to and including the first anchored one; an anchored node is
// never cut. None for an index out of range, a hidden node or ancestor, an
// absent rectangle, or one clipped away.
[[nodiscard]] std::optional<commands::Rect> widgetClippedDirtyBounds(std::span<const WidgetLayoutNode> nodes,
                                                                     size_t index,
                                                                     std::optional<commands::Rect> rect) noexcept;

// The bounding box of `rect`'s four corners mapped through `transform`;
// an empty rectangle when every corner maps to NaN.
[[nodiscard]] commands::Rect widgetTransformedBounds(commands::Rect rect, const commands::Affine& transform) noexcept;

// The node's transform composed with its ancestors' (its own first), over
// at most kMaxTransformLinks nodes; identity for an index out of range.
[[nodiscard]] commands::Affine widgetComposedTransform(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept;

// The union of the transformed, clipped full paint bounds of node `first`
// and its visible subtree; none for an index out of range.
[[nodiscard]] std::optional<commands::Rect> widgetVisibleSubtreeFullPaintBounds(std::span<const WidgetLayoutNode> nodes,
                                                                                size_t first,
                                                                                const DesignTokens& tokens) noexcept;

// The focus rings of the input groups around the widget `id` (they show
// focus within); none unless `flag` is set and a node carries the id.
[[nodiscard]] std::optional<commands::Rect> inputGroupFocusWithinBounds(std::span<const WidgetLayoutNode> nodes,
                                                                        std::optional<uint64_t> id, bool flag,
                                                                        const DesignTokens& tokens) noexcept;

// Whether a terminal draws its cursor in the focused form under `state`.
[[nodiscard]] bool terminalFocusedAppearance(const Widget& widget, const WidgetRenderState& state) noexcept;

}  // namespace vorlin::widget_invalidation

namespace vorlin::widget_runtime {

// Everything that differs between painting the tree under state `a` and
// under state `b` (symmetric): the rings, strokes and state areas of at most
// eight affected widgets, terminals whose cursor changes form, the focus
// within of input groups and the hovered chart's detail. None when nothing
// does. Kept beside the painters rather than on the tree, since it calls
// their geometry.
[[nodiscard]] std::optional<commands::Rect> renderStateDirtyBoundsWithTokens(const WidgetLayoutTree& tree,
                                                                             const WidgetRenderState& a,
                                                                             const WidgetRenderState& b,
                                                                             const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_runtime
