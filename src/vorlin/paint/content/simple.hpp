#pragma once
// The rich-text span painter shared by text widgets and data cells that
// carry spans, and the object ids of what it draws.
#include <cstdint>

#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_render {

// The roles of span commands; each hashes (widget id, index) with its own seed.
enum class SpanIdRole : uint8_t { background, text, decoration };

// wyhash over the little-endian words (widget id, index) seeded by the role;
// 0 becomes 1, since 0 means "no id" to the diff.
[[nodiscard]] uint64_t textSpanObjectId(uint64_t widgetId, SpanIdRole role, uint64_t index) noexcept;

// Lays the spans out in the widget's span content frame (wrapped one device
// pixel wider than the frame, so that a line measured to fit the laid-out
// width does not wrap again after snapping) and paints the line
// decorations, the span backgrounds, the static selection, the texts and
// their underlines and strike-throughs, in that order.
[[nodiscard]] Status emitTextSpansWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                         const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_render
