#pragma once
// `vorlin-canvas dirty`: the area a change of interaction state repaints.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::canvas_dirty {

// A render state written as paint's state flags in one argument, split on
// blanks: --hover ID, --hover-point X,Y, --press ID, --focus ID,
// --focus-visible (the focused id is the focus-visible one too) and
// --view-focused; empty means no state. A refused text answers why.
[[nodiscard]] std::optional<std::string> parseRenderStateFlags(std::string_view text, WidgetRenderState& out);

// The lines of a --batch file: each `FIRST<TAB>SECOND` (render: a state and
// its output file; dirty: states A and B), the last line's newline
// optional, at most kMaxBatchLines. A refused text answers why, naming the
// line (from 1).
inline constexpr size_t kMaxBatchLines = 65536;
struct BatchLine {
  std::string_view first;
  std::string_view second;
};
[[nodiscard]] std::optional<std::string> parseBatchLines(std::string_view text, std::vector<BatchLine>& out);

// Prints `dirty X Y W H` for what differs between painting `nodes` under
// `a` and under `b`, or `dirty none`; numbers in the shortest fixed form
// that reads back as the same f32.
void printDirty(std::span<const WidgetLayoutNode> nodes, const WidgetRenderState& a, const WidgetRenderState& b,
                const DesignTokens& theme);

}  // namespace vorlin::canvas_dirty
