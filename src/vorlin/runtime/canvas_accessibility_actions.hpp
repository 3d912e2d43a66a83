#pragma once
// Accessibility actions on canvas widgets.
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/automation/view_info.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime {
struct Runtime;
struct App;
}  // namespace vorlin::runtime

namespace vorlin::runtime::canvas_widget_state {

// The canvas widget runtime's actions, numbered as they are received.
enum class CanvasWidgetAccessibilityAction : uint8_t {
  focus = 0,
  press = 1,
  toggle = 2,
  increment = 3,
  decrement = 4,
  set_text = 5,
  set_selection = 6,
  composition_update = 7,
  composition_commit = 8,
  composition_cancel = 9,
  select = 10,
  drag = 11,
  file_drop = 12,
  dismiss = 13,
};

struct CanvasWidgetAccessibilityRequest {
  uint64_t widgetId = 0;
  std::string_view text{};
  uint64_t selectionStart = 0, selectionEnd = 0;
  bool hasSelection = false;
  // The selection counts the platform's UTF-16 units of the widget's text
  // (an action from the platform or the journal), not its bytes.
  bool selectionInUtf16 = false;
  CanvasWidgetAccessibilityAction action = CanvasWidgetAccessibilityAction::focus;
};

// The runtime action of a platform accessibility code (its low four bits):
// the platform and the journal number the actions 0 focus, 1 press,
// 2 toggle, 3 increment, 4 decrement, 5 set_text, 6 set_selection,
// 7 select, 8 drag, 9 drop_files, 10 dismiss, 11 to 13 the composition's
// update, commit and cancel; 14 and 15 mean focus.
[[nodiscard]] CanvasWidgetAccessibilityAction accessibilityActionOfPlatformCode(uint32_t code) noexcept;
// The platform's (and the journal's) code of a runtime action.
[[nodiscard]] uint32_t platformCodeOfAccessibilityAction(CanvasWidgetAccessibilityAction action) noexcept;

// Performs an assistive technology's action on a widget of a canvas view,
// as the view's semantics offer it, and answers the view's information
// record. Checked in order: WindowNotFound for a missing or closed window;
// the label (InvalidViewOptions empty, ViewLabelTooLarge above 64 bytes);
// InvalidCommand for widget id 0; ViewNotFound; InvalidViewOptions for a
// view that is no canvas; InvalidCommand when no semantics entry has the id
// or the entry does not offer the action (the composition actions need
// set_text). While a session is recorded the action is journaled as a
// widget_accessibility_action event, staged before it is performed and
// committed after, failed or not. Focus, select, set_text (replacing the
// whole text), set_selection (which needs a range, else InvalidCommand) and
// the compositions act on the view; press, increment and decrement send
// their keys (enter, the step keys) to the widget; toggle flips a boolean
// control in place (other widgets get the key space); drag, drop_files and
// dismiss are InvalidCommand until synthetic drags, drops and dismissals
// exist. Success publishes the accessibility deferred meanwhile.
[[nodiscard]] Result<automation::view_info::ViewInfo> dispatchCanvasWidgetAccessibilityAction(
    Runtime& runtime, const App& app, uint64_t windowId, std::string_view label,
    const CanvasWidgetAccessibilityRequest& request) noexcept;

// Installs a laid-out tree as the widget layout of the canvas view `label`
// of window `windowId` and answers the view's information. The nodes are
// copied (their texts stay borrowed from the caller until the next
// install); the user's state (scroll offsets, split fractions, typed
// texts, control states) is carried over by widget id while the
// application keeps declaring what it declared at the last install.
// Refused before the view changes: no open window with the id
// WindowNotFound; an empty label InvalidViewOptions, one over 64 bytes
// ViewLabelTooLarge; no such view ViewNotFound; a view that is no GPU
// surface InvalidViewOptions; more than 1024 nodes WidgetNodeLimitReached;
// a node at depth 32 or more WidgetDepthExceeded; a widget id other than 0
// twice DuplicateWidgetId; what the tree copy refuses. A platform service
// failing after the copy leaves the new tree installed.
[[nodiscard]] Result<view::ViewInfo> setCanvasWidgetLayout(Runtime& runtime, uint64_t windowId, std::string_view label,
                                                           std::span<const WidgetLayoutNode> nodes) noexcept;

// The layout the canvas view currently holds; the same errors as above for
// the window, the label and the view.
[[nodiscard]] Result<std::span<const WidgetLayoutNode>> canvasWidgetLayout(const Runtime& runtime, uint64_t windowId,
                                                                           std::string_view label) noexcept;

}  // namespace vorlin::runtime::canvas_widget_state
