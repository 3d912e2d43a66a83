#pragma once
// The canvas widget runtime's questions about a laid-out tree.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

// Whether a node can be seen: false out of range and for a zero-width or
// zero-height frame; true at once for an anchored node; otherwise false as
// soon as a clipping ancestor (a scroll, or one that clips its content) does
// not overlap the node's own frame, true at the root or the first anchored
// ancestor.
[[nodiscard]] bool canvasWidgetLayoutNodeFrameVisible(std::span<const WidgetLayoutNode> nodes, size_t count,
                                                      size_t index) noexcept;

// Bytes every string of one view may take together.
inline constexpr uint64_t kCanvasTextArenaBytes = 524'288;

// Moves `at` back to the first byte of the UTF-8 sequence it lies in
// (clamped to the text's length first).
[[nodiscard]] size_t utf8SequenceStartAtOrBefore(std::string_view text, uint64_t at) noexcept;

struct PasteText {
  std::string_view text{};
  bool clamped = false;  // cut to the room the view's strings leave
};

// The part of a paste that the input `node` takes. Single-line inputs
// (kinds text_input to combo_box) lose the text's CR and LF bytes; that
// sanitised copy is written into `scratch`, so the result may point into
// `scratch` or into `text`. A sanitised text longer than `scratch` is cut at
// a character start and flagged clamped (callers pass a scratch as large as
// their clipboard buffer, so this does not happen on their roads).
// The room is the view's text arena (524,288 bytes) less what it already
// uses (`arenaUsed`), counting the composition range, else a selection of a
// text input or static text, as freed; a longer text is cut at the last
// character start within the room and flagged clamped. Nothing left: an
// empty text, not clamped.
[[nodiscard]] PasteText clampCanvasWidgetPasteText(const WidgetLayoutNode& node, uint64_t arenaUsed,
                                                   std::string_view text, std::span<char> scratch) noexcept;

}  // namespace vorlin::runtime::canvas_widget_runtime
