#pragma once
// Overlay scroll bars: a track and a thumb per scrollable axis, painted over
// a scroll container after its children.
#include <cstdint>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::widget_render_scroll {

// The vertical bar (slots 2 and 3), then the horizontal one (slots 4 and
// 5), each leaving room for the other when both axes scroll.
[[nodiscard]] Status emitScrollViewScrollbars(WidgetCommandWriter& writer, commands::Rect frame,
                                              const widget_semantics::WidgetScrollMetrics& vertical,
                                              const widget_semantics::WidgetScrollMetrics& horizontal,
                                              const DesignTokens& tokens, uint64_t widgetId) noexcept;

// One axis's bar over `frame`: nothing unless the axis has more content than
// viewport. The track runs along the frame's far edge, inset, leaving
// `reserved` points free at its far end; the thumb's length is the visible
// share of the content (at least the control size's minimum) and its place
// the offset's share of the range. The track takes `firstSlot`, the thumb
// the next slot.
[[nodiscard]] Status emitScrollViewScrollbarAxis(WidgetCommandWriter& writer, commands::Rect frame,
                                                 const widget_semantics::WidgetScrollMetrics& metrics,
                                                 const DesignTokens& tokens, uint64_t widgetId,
                                                 widget_render::ScrollAxis axis, float reserved,
                                                 uint64_t firstSlot) noexcept;

}  // namespace vorlin::widget_render_scroll
