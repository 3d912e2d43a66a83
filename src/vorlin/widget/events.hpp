#pragma once
// The accessibility actions a widget answers: what its kind offers by
// default, laid together with the flags the widget declares itself. And what
// a key means to a focused widget before anything changes: a text edit for
// the text inputs, a control intent (press, toggle, select, a new value, a
// scroll) for the other controls; the caller applies either itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/text/interaction.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::events {

// The eleven actions, in the order of the widget's explicit flags.
struct WidgetSemanticActions {
  bool focus = false;
  bool press = false;
  bool toggle = false;
  bool increment = false;
  bool decrement = false;
  bool setText = false;
  bool setSelection = false;
  bool select = false;
  bool drag = false;
  bool dropFiles = false;
  bool dismiss = false;

  friend bool operator==(const WidgetSemanticActions&, const WidgetSemanticActions&) = default;
};

// What the widget's kind (or the explicit tree-item role) offers, and focus
// for focusable widgets; nothing at all for a disabled widget. Files are
// never dropped by default.
[[nodiscard]] WidgetSemanticActions defaultSemanticActions(const Widget& widget) noexcept;
// The explicit flags or the defaults, flag by flag; nothing for a disabled
// widget and no text setting for a read-only one.
[[nodiscard]] WidgetSemanticActions semanticActions(const Widget& widget) noexcept;

using text_interaction::TextEditEvent;

// One key, typed text or ready edit for a focused widget. `command` also
// stands for the platform's primary modifier.
struct WidgetKeyboardEvent {
  std::string_view key{};               // "arrowleft", "home", "space", "enter", "a"...
  std::string_view text{};              // typed text of a text event
  std::optional<TextEditEvent> edit{};  // decided by the sender (edit menu, input method)
  uint8_t phase = 0;                    // 0 key down, 1 key up, 2 and 3 text
  bool focusMoved = false;              // the runtime already moved focus with this key
  bool shift = false, control = false, option = false, command = false;

  // The edit the key or text makes in a text input; none for keys that edit
  // nothing (arrow up and down move by layout lines, which only the runtime
  // knows).
  [[nodiscard]] std::optional<TextEditEvent> textEditEvent() const noexcept;
};

// X(name) in value order from 0.
#define VORLIN_WIDGET_CONTROL_INTENT_KINDS(X) \
  X(press)                                    \
  X(toggle)                                   \
  X(select)                                   \
  X(set_value)                                \
  X(scroll_by)                                \
  X(scroll_to_start)                          \
  X(scroll_to_end)                            \
  /* end */
#define VORLIN_WIDGET_CONTROL_INTENT_ENUMERATOR(name) name,
enum class WidgetControlIntentKind : uint8_t {
  VORLIN_WIDGET_CONTROL_INTENT_KINDS(VORLIN_WIDGET_CONTROL_INTENT_ENUMERATOR)
};
#undef VORLIN_WIDGET_CONTROL_INTENT_ENUMERATOR
[[nodiscard]] std::string_view widgetControlIntentKindName(WidgetControlIntentKind kind) noexcept;

struct WidgetControlIntent {
  std::optional<float> value{};      // set_value: the new value, 0..1
  float scrollDx = 0, scrollDy = 0;  // scroll_by: deltas in points
  WidgetControlIntentKind kind = WidgetControlIntentKind::press;
  WidgetSemanticActions actions{};
  bool present = false;
};

// The per-thread copy a single-line input's edit is cleaned into.
inline constexpr size_t kSanitizedTextEditBytes = 524288;
struct SanitizedTextEditScratch {
  char bytes[kSanitizedTextEditBytes];
};

// The edit made safe for the input kind: single-line inputs (kinds 35 to 38)
// lose the CR and LF bytes of an insert or a composition; an insert left
// empty is dropped. The result points into this thread's scratch until the
// next call; a text over the scratch's size passes unchanged, never cut.
[[nodiscard]] std::optional<TextEditEvent> sanitizedSingleLineTextInputEvent(WidgetKind kind,
                                                                             const TextEditEvent& event) noexcept;

// Key names compare without regard to ASCII case.
[[nodiscard]] bool keyNameIs(std::string_view key, std::string_view name) noexcept;
// "space" or "enter".
[[nodiscard]] bool isWidgetActivationKey(std::string_view key) noexcept;
// "arrowup" or "arrowdown".
[[nodiscard]] bool isWidgetMenuOpenArrowKey(std::string_view key) noexcept;

// The intent of a key down (Shift allowed; Control, Option and Command
// not) for an enabled widget: tree items first, then by kind.
[[nodiscard]] WidgetControlIntent widgetKeyboardControlIntent(const Widget& widget,
                                                              const WidgetKeyboardEvent& event) noexcept;
// Arrows, pages, Home and End in a scroll container: deltas of a step (35 %
// of the viewport, at least 24 points) or a page (85 %, at least a step),
// or a jump to an edge. Clamping to the content is the caller's.
[[nodiscard]] WidgetControlIntent widgetScrollKeyboardIntent(const Widget& widget,
                                                             const WidgetKeyboardEvent& event) noexcept;
// The new unclamped value of a slider or split divider for the key: a step
// of 0.05 (0.1 with Shift), 0 on Home, 1 on End.
[[nodiscard]] std::optional<float> widgetSliderKeyboardValue(const WidgetKeyboardEvent& event, float value) noexcept;
[[nodiscard]] std::optional<float> widgetSplitDividerKeyboardValue(const WidgetKeyboardEvent& event,
                                                                   float value) noexcept;
// The accessibility increment or decrement: a page of a scroll container or
// a step of a slider, when the widget offers that action.
[[nodiscard]] WidgetControlIntent widgetSemanticStepControlIntent(const Widget& widget, bool decrement,
                                                                  bool hasIncrement, bool hasDecrement) noexcept;

}  // namespace vorlin::events
