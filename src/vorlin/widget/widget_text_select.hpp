#pragma once
// Selecting the text of a `text` widget with the pointer: the byte offset
// under a point, and the selection from an anchor to it. Plain text is one
// line placed as its painter places it; span text is hit against the
// fragments of its span layout, one line at a time.
#include <cstdint>
#include <optional>

#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_text_select {

struct StaticTextSelection {
  uint64_t anchor = 0;
  uint64_t focus = 0;
  uint8_t affinity = 0;  // always 0: static text has no wrapped caret to keep
  uint8_t present = 0;
};

// The selection a press (no anchor) or a drag from `anchor` makes at (x, y)
// over a laid-out text widget (`widget.frame` is its layout frame): focus is
// the offset under the point, anchor the given one or the focus, both
// clamped to the text and moved back to their character's first byte.
// Absent for a hidden, disabled, id-less or empty widget, any other kind,
// or when the layout hits nothing.
[[nodiscard]] StaticTextSelection staticTextSelectionForWidgetPoint(const Widget& widget,
                                                                    std::optional<uint64_t> anchor,
                                                                    const DesignTokens& tokens, float x,
                                                                    float y) noexcept;

}  // namespace vorlin::widget_text_select
