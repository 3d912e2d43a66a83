#pragma once
// The keyboard side of a surface input: what a key down, a key up, a text
// insertion and an input method's composition do on the canvas view they
// address, and the keyboard events the dispatch delivers for them.
#include <cstdint>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/events.hpp"

namespace vorlin::runtime {
struct Runtime;
struct App;
}  // namespace vorlin::runtime

namespace vorlin::runtime::gpu_surface_keyboard {

// What the keyboard steps hand on to delivery, in delivery order after the
// dismissal: the command of an activating key, the focused widget's key
// event, a key event of the view when no widget took the key, the text
// event of a text input, and text the application receives for itself
// (typed or composed while no text input has focus).
struct KeyOutcome {
  uint64_t dismissedId = 0;
  uint64_t commandWidgetId = 0;
  CanvasWidgetKeyboardEvent keyEvent{};
  bool hasKeyEvent = false;
  CanvasWidgetKeyboardEvent viewEvent{};
  bool hasViewEvent = false;
  CanvasWidgetKeyboardEvent textEvent{};
  bool hasTextEvent = false;
  CanvasWidgetKeyboardEvent appTextEvent{};
  bool hasAppTextEvent = false;
};

// The keyboard steps of one input on the canvas view it addresses, in this
// order: keys of a composition the runtime keeps are kept from the widgets
// (shortcuts excepted); the repeats and release of a Tab that entered a
// widget keeping Tab, and the release of a terminal's paste key, are
// dropped; Escape (not with Shift) or Tab closes an open surface, and such
// a key goes no further; Tab, arrows, Home and End move focus; the focused
// widget's key event is built (none for a list item the pointer focused);
// Command or Control with c, x or v copies, cuts or pastes; Enter or Space
// cuts the widget's tooltip and, like the other control keys, acts on the
// control (toggle, tree row, selection, value, scrolling); text editing
// takes the key; typed, inserted and composed text goes to the text input
// that receives it, under the input method's rules; the text the host
// echoes after an activating Space or Enter is consumed. Pointer and wheel
// inputs only age the input method's grace and the activation echo. A label
// over 64 bytes on a key, text or composition input is ViewLabelTooLarge;
// errors of the steps end the dispatch.
[[nodiscard]] Status runKeyboardSteps(Runtime& rt, const platform::types::GpuSurfaceInput& input,
                                      KeyOutcome& out) noexcept;

// Delivers what the keyboard steps decided, after the dismissal and the
// pointer event: the widget's command, its key event (with the later steps
// of an undo or redo), the view's key event, the text input's text event,
// and the application's text.
[[nodiscard]] Status deliverKeyboardEvents(Runtime& rt, const App& app, const platform::types::GpuSurfaceInput& input,
                                           KeyOutcome& keys) noexcept;

}  // namespace vorlin::runtime::gpu_surface_keyboard
