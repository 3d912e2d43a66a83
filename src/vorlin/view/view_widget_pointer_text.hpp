#pragma once
// Text selected with the pointer in a canvas view: what a primary press or
// drag does to text after hover and press are settled and before focus
// moves. A press elsewhere ends the static-text selection; a press on the
// clear button of a search field that holds text empties it through the
// text history; a press or drag in a text input places the caret or
// selects characters, words or lines (the unit of a double or triple press
// is remembered for the drags after it); a press or drag on selectable
// static text selects it, across every text of its text group. Nothing is
// invalidated here: the caller repaints the rectangle that comes back and
// hands the edit to the application in the input's pointer event.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/text/interaction.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_pointer_text {

using commands::Rect;
using text_interaction::TextEditEvent;

enum class PointerTextPhase : uint8_t { down, drag };

// One primary-button press or drag as the pointer routing saw it.
struct CanvasWidgetPointerTextInput {
  PointerTextPhase phase = PointerTextPhase::down;
  float x = 0, y = 0;  // view coordinates
  // The press's count of the multi-click (1 single, 2 double, 3 and more
  // triple); a drag carries the count of the press it continues.
  uint32_t clickCount = 1;
  bool shift = false;
  // The node the routing hit (read by a press only); none: the press hit
  // nothing.
  std::optional<size_t> hitIndex{};
};

// What the step did: the edit the input's pointer event carries (a clear
// of a search field, or the selection of the text input the pointer acts
// on), the area to repaint (view coordinates), and the error that stopped
// it. Changes made before an error stay, and their area is still in
// `dirty`.
struct CanvasWidgetPointerTextOutcome {
  std::optional<TextEditEvent> edit{};
  std::optional<Rect> dirty{};
  Status status{};
};

// Runs the pointer's text selection for one press or drag, in order:
// 1. a press that does not hit the widget owning the static selection ends
//    it (every text of its group loses its selection);
// 2. a press in the clear strip at the right end of an enabled search field
//    with text clears it, recorded for undo, and stops here;
// 3. the caret's remembered column of vertical moves is forgotten;
// 4. in an enabled text input (the press's hit, the drag's pressed widget)
//    the selection follows the pointer: a single press collapses it, shift
//    or a drag moves its focus, a double or triple press selects words or
//    lines and drags extend by them, always ending on character starts and
//    never between CR and LF; the edit reports the input's selection even
//    when nothing changed;
// 5. on selectable static text the selection follows the pointer; in a text
//    group the nearest text of the group answers (the first of equally near
//    ones) and every text of the group selects its part of the range.
// A drag acts on the pressed widget, and when that is no text (a press on
// static text presses nothing) on the widget owning the static selection.
// Points that are not finite select nothing.
[[nodiscard]] CanvasWidgetPointerTextOutcome applyCanvasWidgetPointerTextSelection(
    view::RuntimeView& view, const CanvasWidgetPointerTextInput& input) noexcept;

// Where the clear strip of a search field starts, measured from its right
// edge: the text-input padding for its size step and the control size, the
// clear icon's side and the icon gap.
[[nodiscard]] float canvasSearchFieldClearWidth(const Widget& widget, const DesignTokens& tokens) noexcept;

}  // namespace vorlin::runtime::view_widget_pointer_text
