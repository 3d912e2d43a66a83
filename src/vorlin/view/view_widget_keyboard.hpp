#pragma once
// Keys in the text inputs of a canvas view: which edit one key, text or
// composition record makes (undo and redo, the keys only a text input
// understands, the widget model's key map for the rest, single-line
// safety), the later steps of an undo or redo that needs several, and the
// word or line a double or triple click selects. Applying the edit is
// view_widget_text's; invalidation is the runtime's.
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/text/interaction.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_keyboard {

using text_interaction::TextEditEvent;

// What a keyboard record says, as text editing reads it. `command` is
// Command or the platform's primary modifier.
struct CanvasKeyboardInput {
  uint64_t widgetId = 0;
  std::string_view key{};
  std::string_view text{};
  std::optional<TextEditEvent> edit{};  // an edit the sender chose
  uint8_t phase = 0;                    // 0 key down, 1 key up, 2 text
  bool shift = false, control = false, option = false, command = false;
};

// The edit a record makes and, for an undo or redo step, the history entry
// it belongs to. No edit: the key is not the text input's.
struct CanvasKeyboardEdit {
  std::optional<TextEditEvent> edit{};
  uint64_t sequence = 0;
  bool replay = false;  // an undo or redo step, applied unrecorded
  bool redo = false;
};

// Chooses the edit of a record that is not itself an undo or redo step.
// Command+Z (Shift for redo; Option and Control clear) on an enabled text
// input without a composition takes the first step of undoing or redoing
// its entry; a history that no longer matches the text is cleared and the
// key counts as an ordinary one. Ordinary keys go through the text input's
// own rules (Escape, code-editor Tab, Enter in a text area, visual line
// ends, soft-wrap affinity, line moves with the goal column, single-line
// up and down) and then the widget model's key map. Edits for single-line
// inputs lose their line breaks; one left with nothing is no edit. Every
// key but a text area's plain up and down forgets the goal column.
[[nodiscard]] CanvasKeyboardEdit canvasWidgetKeyboardTextEdit(view::RuntimeView& view,
                                                              const CanvasKeyboardInput& input) noexcept;

// After an undo or redo step with `sequence` was applied: when the widget
// now holds the entry's target text and selection, the entry counts as
// undone (or redone).
void markCanvasWidgetTextHistoryReplay(view::RuntimeView& view, uint64_t widgetId, uint64_t sequence,
                                       bool redo) noexcept;

// The next step of an undo or redo command with `sequence` on the widget,
// which the command found with `kind`. The widget must still be the
// view's focused widget (otherwise its history goes), of that kind,
// visible, an enabled text input without a composition, and the entry must
// still wait for the command. Once the text and the selection reached the
// target the entry is marked and there is no step; a text on neither side
// of the entry loses the widget's history.
[[nodiscard]] std::optional<TextEditEvent> canvasWidgetTextHistoryNextStep(view::RuntimeView& view, uint64_t widgetId,
                                                                           WidgetKind kind, uint64_t sequence,
                                                                           bool redo) noexcept;

}  // namespace vorlin::runtime::view_widget_keyboard

namespace vorlin::runtime::view_widget_text {

// What a press with `clickCount` at byte `position` of the node's text
// selects: for 2 or less the run of word, space or other characters around
// the position; for 3 or more the whole text of a single-line input, else
// the line around the position without its CR LF. Affinity false.
[[nodiscard]] CanvasWidgetTextHistorySelection canvasWidgetMultiClickUnitSelection(const WidgetLayoutNode& node,
                                                                                   uint64_t position,
                                                                                   uint32_t clickCount) noexcept;

}  // namespace vorlin::runtime::view_widget_text
