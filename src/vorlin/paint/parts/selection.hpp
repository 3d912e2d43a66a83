#pragma once
// The highlight of a static text selection, shared by the text painters of
// the content and code families.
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

// The highlight of a static text selection; nothing once the writer holds
// `commandLimit` commands.
[[nodiscard]] Status emitStaticTextSelectionBounded(WidgetCommandWriter& writer, const Widget& w,
                                                    const NodePaintState& paint, const DesignTokens& tokens,
                                                    uint64_t commandLimit) noexcept;

}  // namespace vorlin::widget_render
