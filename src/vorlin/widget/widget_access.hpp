#pragma once
// What readers outside the widget layer ask of a widget's state in plain
// terms: its current text selection as an ordered byte range.
#include <cstdint>

#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_access {

struct TextSelectionRange {
  uint64_t start = 0;
  uint64_t end = 0;
  uint8_t present = 0;
};

// The selection of a text widget or a text input as start ≤ end, both
// inside the text and at the first byte of their character; absent (0, 0)
// for other kinds and for widgets without a selection.
[[nodiscard]] TextSelectionRange widgetTextSelectionRange(const Widget& widget) noexcept;

}  // namespace vorlin::widget_access
