#pragma once
// The lines of `vorlin-canvas geometry`: the text inputs of a laid-out tree,
// their insets, clips, scroll limits, carets and ranges, one line each.
#include <optional>
#include <span>

#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::canvas_geometry {

// Prints one line on standard output per text input among `nodes` (kinds
// text_input to text_area, or any widget with line numbers), in their order:
//
//   <id> <kind> inset <n> clip <x> <y> <w> <h> origin <x> <y> multi <0|1>
//   lines <n> hlimit <h> vlimit <v> caret <x> <y> <w> <h>|-
//   selection <x> <y> <w> <h> <count>|- composition <x> <y> <w> <h> <count>|-
//   clips <0|1> visible <offset> extent <height> width <width> [hit <offset> <0|1>|-]
//
// (all on one line). `visible` is the horizontal scroll offset that keeps
// the caret in view, starting from the widget's `value`; `hit` (only with a
// `point`) is the caret offset and affinity under the point, or `-`.
// Numbers print in the shortest fixed form that reads back as the same f32.
void printTextInputs(std::span<const WidgetLayoutNode> nodes, const DesignTokens& theme, std::optional<Point> point);

}  // namespace vorlin::canvas_geometry
