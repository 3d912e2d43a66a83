#pragma once
// What an automation client does to one widget of a canvas view, by view
// index and widget id, as a user's input would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/root/result.hpp"
#include "vorlin/runtime/automation_commands.hpp"
#include "vorlin/text/interaction.hpp"

namespace vorlin::automation::server {
struct Server;
}

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::platform::types {
struct GpuSurfaceInput;
}

namespace vorlin::runtime {
struct Runtime;
struct App;
}  // namespace vorlin::runtime

namespace vorlin::runtime::automation_widget_dispatch {

// The first canvas view labelled `label` in an open window: an empty label
// is InvalidViewOptions, one over 64 bytes ViewLabelTooLarge, none
// ViewNotFound.
[[nodiscard]] Result<size_t> automationGpuSurfaceViewIndexByLabel(const Runtime& runtime,
                                                                  std::string_view label) noexcept;

// A view's label copied out of the record, for events that borrow it while
// the application may change the view table.
struct LabelCopy {
  char bytes[64];
  size_t size = 0;
  explicit LabelCopy(std::string_view label) noexcept
      : size(label.size() < sizeof bytes ? label.size() : sizeof bytes) {
    for (size_t i = 0; i < size; ++i) bytes[i] = label[i];
  }
  LabelCopy(const LabelCopy&) = delete;
  LabelCopy& operator=(const LabelCopy&) = delete;
  [[nodiscard]] std::string_view view() const noexcept { return {bytes, size}; }
};

// Whether a user's pointer could act on layout node `nodeIndex` of the
// canvas view: it and its ancestors shown, its frame visible, enabled, and
// a kind (or declared press or toggle action) that takes the pointer.
[[nodiscard]] bool automationWidgetPointerInteractive(const view::RuntimeView& view, size_t nodeIndex) noexcept;

// The point a user would press on widget `widgetId` of canvas view
// `viewIndex`, in view-local points: a checkbox's or radio's indicator
// square, a switch's track (both snapped to device pixels), else the
// frame's centre. InvalidCommand for a missing, hidden, invisible,
// disabled, non-interactive or zero-size widget.
struct AutomationPoint {
  float x = 0, y = 0;
};
[[nodiscard]] Result<AutomationPoint> automationWidgetAimPoint(const Runtime& runtime, size_t viewIndex,
                                                               uint64_t widgetId) noexcept;

// The layout node of the pointer-interactive widget `widgetId` (not 0)
// whose frame has some width and height, every number of it finite (a
// non-finite frame would aim the input nowhere); InvalidCommand otherwise.
[[nodiscard]] Result<size_t> automationPointerTargetNode(const view::RuntimeView& view, uint64_t widgetId) noexcept;

// The wall clock in nanoseconds, read once per command so that all of its
// inputs carry the same time; 0 when it cannot be read.
[[nodiscard]] uint64_t automationInputTimestamp() noexcept;

// One surface input through the platform-event dispatch (so traced and
// journaled), as the host would report it.
[[nodiscard]] Status dispatchAutomationSurfaceInput(Runtime& runtime, const App& app,
                                                    const platform::types::GpuSurfaceInput& input) noexcept;

// The widget commands that act as a user's pointer, keys and gestures
// would, through the platform-event dispatch (so traced and journaled).
// Each finds its canvas view by label first and returns the first error;
// inputs already dispatched stay dispatched.
[[nodiscard]] Status dispatchAutomationWidgetClick(Runtime& runtime, const App& app,
                                                   const automation_commands::AutomationWidgetTarget& target) noexcept;
[[nodiscard]] Status dispatchAutomationWidgetHold(Runtime& runtime, const App& app,
                                                  const automation_commands::AutomationWidgetTarget& target) noexcept;
[[nodiscard]] Status dispatchAutomationWidgetContextPress(
    Runtime& runtime, const App& app, const automation_commands::AutomationWidgetTarget& target) noexcept;
[[nodiscard]] Status dispatchAutomationWidgetContextMenuItem(
    Runtime& runtime, const App& app, const automation_commands::AutomationWidgetContextMenuItem& item) noexcept;
[[nodiscard]] Status dispatchAutomationWidgetPointerDrag(
    Runtime& runtime, const App& app, const automation_commands::AutomationWidgetPointerDrag& drag) noexcept;
[[nodiscard]] Status dispatchAutomationWidgetWheel(Runtime& runtime, const App& app,
                                                   const automation_commands::AutomationWidgetWheel& wheel) noexcept;
[[nodiscard]] Status dispatchAutomationWidgetKeyInput(Runtime& runtime, const App& app,
                                                      const automation_commands::AutomationWidgetKey& key) noexcept;
[[nodiscard]] Status dispatchAutomationWidgetPinch(Runtime& runtime, const App& app,
                                                   const automation_commands::AutomationWidgetPinch& pinch) noexcept;

// The provenance query: counts a handled command, asks the application
// (straight through its event entry point) who made the widget, and writes
// "provenance.txt" when no answer comes: the view, the id (0 for a point
// that hits nothing) and why. Nothing without an automation server.
[[nodiscard]] Status dispatchAutomationProvenance(
    Runtime& runtime, const App& app, const automation_commands::AutomationProvenanceTarget& target) noexcept;
// Writes that line; NameTooLong (and no file) when the path does not fit.
[[nodiscard]] Status publishAutomationProvenanceError(const automation::server::Server& server, std::string_view label,
                                                      uint64_t widgetId, std::string_view message) noexcept;

// The widget-action command: the action goes to the view's accessibility
// action dispatch (canvas_accessibility_actions), which checks, journals
// and performs it. set_selection takes exactly two unsigned byte offsets,
// start and end, else InvalidCommand. The view lookup's errors and the
// dispatch's are returned.
[[nodiscard]] Status dispatchAutomationWidgetAction(Runtime& runtime, const App& app,
                                                    const automation_commands::AutomationWidgetAction& action) noexcept;

// Gives the widget `widgetId` of view `viewIndex` the keyboard focus: the
// view is focused in its window, and when the widget was not focused yet it
// becomes the focused widget, with its focus ring shown for text inputs and
// terminals (which show where typing goes) and hidden for the rest; the
// view is invalidated for its new render state. ViewNotFound for an index
// past the views; InvalidCommand when no node has the id or the node cannot
// take focus (hidden, disabled, out of sight, not focusable); the error of
// focusing the view.
[[nodiscard]] Status focusAutomationCanvasWidget(Runtime& runtime, size_t viewIndex, uint64_t widgetId) noexcept;

// Selects a menu item, list item, data cell, segmented control or radio as a
// click would. InvalidCommand when no node has the id, it or an ancestor is
// hidden, it is disabled, it is of another kind or it cannot be seen. The
// item takes the focus when it can hold it; the selection's bounds are
// invalidated.
[[nodiscard]] Status selectAutomationCanvasWidget(Runtime& runtime, size_t viewIndex, uint64_t widgetId) noexcept;

// Focuses the widget as above and sends a key down named `key` to the view
// as a GPU-surface input through the platform-event dispatch (which routes
// it to the focused widget); its error is returned. A key reaches only the
// focused widget, so one that cannot take focus gets InvalidCommand.
[[nodiscard]] Status dispatchAutomationWidgetKey(Runtime& runtime, const App& app, size_t viewIndex, uint64_t widgetId,
                                                 std::string_view key) noexcept;

// Focuses the text input and replaces its whole text with `text`, as
// select-all and typing would: the edit goes into the view's undo history,
// the input is repainted and the application hears the edit as a
// canvas_widget_keyboard event. ViewNotFound for an index past the views;
// InvalidCommand unless the widget is a visible, enabled text input none of
// whose ancestors is hidden; the edit's errors.
[[nodiscard]] Status setAutomationCanvasWidgetText(Runtime& runtime, const App& app, size_t viewIndex,
                                                   uint64_t widgetId, std::string_view text) noexcept;

// Focuses the text input and applies `edit` as a keyboard edit would, with
// undo history; a changed text reaches the application as above. The same
// errors as setAutomationCanvasWidgetText.
[[nodiscard]] Status editAutomationCanvasWidgetText(Runtime& runtime, const App& app, size_t viewIndex,
                                                    uint64_t widgetId,
                                                    const text_interaction::TextEditEvent& edit) noexcept;

// A composition on the text input: `kind` is set_composition (with `text`),
// commit_composition or cancel_composition; any other kind is
// InvalidCommand. Otherwise as editAutomationCanvasWidgetText.
[[nodiscard]] Status composeAutomationCanvasWidgetText(Runtime& runtime, const App& app, size_t viewIndex,
                                                       uint64_t widgetId, text_interaction::TextEditEventKind kind,
                                                       std::string_view text) noexcept;

// A drag on the widget: `text` is empty (a move of 16, 16) or two finite
// numbers dx dy. The widget becomes the view's pressed widget, one pointer
// drag goes to its frame's centre moved by the delta, and then no view of
// that window and label is left pressed on it (a failed drag puts the
// earlier pressed widget back). A drop of the files listed in `text` (1 to
// 4097 paths, split at white space) at the widget's centre, as the host
// reports files dropped. An index past the views: ViewNotFound; a bad
// argument, or a widget a pointer could not reach (missing, hidden, out of
// sight, disabled, of a kind that takes no pointer, of no size):
// InvalidCommand; the dispatch's errors.
[[nodiscard]] Status dispatchAutomationCanvasWidgetDrag(Runtime& runtime, const App& app, size_t viewIndex,
                                                        uint64_t widgetId, std::string_view text) noexcept;
[[nodiscard]] Status dispatchAutomationCanvasWidgetFileDrop(Runtime& runtime, const App& app, size_t viewIndex,
                                                            uint64_t widgetId, std::string_view paths) noexcept;

// Dismisses the open surface (dialog, drawer, sheet, popover, menu,
// tooltip) at or around the widget: from the widget towards the root, the
// first shown surface itself, or else the last shown anchored surface
// hanging from the node. Its repaint is queued and the app hears
// canvas_widget_dismiss. An index past the views: ViewNotFound; no such
// widget, no surface to dismiss: InvalidCommand; the errors of the
// dismissal, its invalidation and the app's handler.
[[nodiscard]] Status dismissAutomationCanvasWidget(Runtime& runtime, const App& app, size_t viewIndex,
                                                   uint64_t widgetId) noexcept;

}  // namespace vorlin::runtime::automation_widget_dispatch
