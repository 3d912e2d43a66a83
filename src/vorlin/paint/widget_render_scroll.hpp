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

}  // namespace vorlin::widget_render_scroll
