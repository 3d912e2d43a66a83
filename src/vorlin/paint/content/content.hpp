#pragma once
// The content painters: texts, icons, images, avatars, badges, media
// surfaces, data rows and cells, status bars, separators, skeletons,
// spinners and split dividers.
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::widget_render {

// Like every painter, each takes the writer, the node's widget, the node's
// paint state (snapped frame, resolved flags, group position: the painter
// reads them there, never in the widget) and the design tokens, more only
// where noted, and answers DisplayListFull when the writer is full.

// A text; with spans, or a static selection, through their painters.
[[nodiscard]] Status emitTextWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                    const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitIconWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                    const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitImageWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                     const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitAvatarWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitBadgeWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                     const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitMediaSurfaceWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                            const DesignTokens& tokens) noexcept;
// A media surface's frames are images whose id is the surface's handle with
// this bit set, apart from the image registry's ids.
inline constexpr uint64_t kMediaSurfaceImageBit = uint64_t{1} << 63;
// The colour a media surface shows until its first frame: from K, the low
// 32 bits of wyhash (seed 0) of the handle's eight little-endian bytes,
// each channel (byte i of K & 63) | 64 out of 255, opaque.
[[nodiscard]] commands::Color mediaSurfacePlaceholderColor(uint64_t handle) noexcept;
// The state wash of a data row.
[[nodiscard]] Status emitDataRowWidgetWash(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept;
// A data cell: its chrome, then its text or spans.
[[nodiscard]] Status emitDataCellContent(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitStatusBarWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSeparatorWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSkeletonWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                        const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSpinnerWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                       const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSplitDividerWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                            const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_render
