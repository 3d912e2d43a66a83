#pragma once
// The automation command words and the parsers of their argument texts.
// Parsed texts are slices of the command line; nothing is copied.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime::automation_commands {

enum class AutomationCommandKind : uint8_t {
  reload = 0,
  wait = 1,
  resize = 2,
  screenshot = 3,
  bridge = 4,
  native_command = 5,
  widget_action = 6,
  widget_click = 7,
  widget_hold = 8,
  widget_context_press = 9,
  widget_context_menu = 10,
  widget_drag = 11,
  widget_wheel = 12,
  widget_key = 13,
  widget_pinch = 14,
  menu_command = 15,
  shortcut = 16,
  tray_action = 17,
  focus = 18,
  focus_next = 19,
  focus_previous = 20,
  profile = 21,
  provenance = 22,
};
inline constexpr size_t kAutomationCommandKindCount = 23;

// What a word does with the text after it.
enum class AutomationArguments : uint8_t {
  ignored,   // dropped: the command runs with empty arguments
  required,  // the word is only recognised with a non-empty argument text
  on_off,    // exactly "on" or "off"
};

// The command word as a driver writes it ("native-command", "focus-next").
[[nodiscard]] std::string_view automationCommandKindName(AutomationCommandKind kind) noexcept;
[[nodiscard]] AutomationArguments automationCommandArguments(AutomationCommandKind kind) noexcept;
// Byte-for-byte, case-sensitive lookup of a command word.
[[nodiscard]] std::optional<AutomationCommandKind> automationCommandKindFromName(std::string_view word) noexcept;

// Space, tab, line feed and carriage return (not vertical tab or form feed).
[[nodiscard]] bool isAutomationSpace(char c) noexcept;
[[nodiscard]] std::string_view trimAutomationText(std::string_view text) noexcept;

struct AutomationToken {
  std::string_view token{};
  std::string_view rest{};  // trimmed at both ends; empty when the token was all
};
// The first token of the trimmed text and the remainder, or nothing when the
// text is only whitespace.
[[nodiscard]] std::optional<AutomationToken> takeAutomationToken(std::string_view text) noexcept;

struct AutomationResizeCommand {
  float width = 0, height = 0, scale = 1.0f;
};
// "width height [scale]": each a finite float above 0; scale 1 by default.
[[nodiscard]] Result<AutomationResizeCommand> parseAutomationResizeCommand(std::string_view args) noexcept;

struct AutomationNativeCommand {
  std::string_view command{};
  std::string_view argument{};  // may be empty
};
// "name [argument]": the first token, then the trimmed rest.
[[nodiscard]] Result<AutomationNativeCommand> parseAutomationNativeCommand(std::string_view args) noexcept;

// The first token; later tokens are ignored.
[[nodiscard]] Result<std::string_view> parseAutomationCommandName(std::string_view args) noexcept;

// One token holding an unsigned 32-bit integer above 0.
[[nodiscard]] Result<uint32_t> parseAutomationTrayItemId(std::string_view args) noexcept;

// The whole trimmed text, inner whitespace kept, so labels may hold spaces.
[[nodiscard]] Result<std::string_view> parseAutomationViewLabel(std::string_view args) noexcept;

// The actions of widget-action, numbered as the canvas widget runtime
// receives them.
enum class AutomationWidgetActionKind : uint8_t {
  focus = 0,
  press = 1,
  toggle = 2,
  increment = 3,
  decrement = 4,
  set_text = 5,
  set_selection = 6,
  set_composition = 7,
  commit_composition = 8,
  cancel_composition = 9,
  select = 10,
  drag = 11,
  drop_files = 12,
  dismiss = 13,
};
// An action name, ignoring ASCII case; "set-text" stands for "set_text".
[[nodiscard]] std::optional<AutomationWidgetActionKind> automationWidgetActionKindFromName(
    std::string_view name) noexcept;

struct AutomationWidgetAction {
  std::string_view label{};
  uint64_t widgetId = 0;
  std::string_view argument{};  // the trimmed rest; may be empty
  AutomationWidgetActionKind kind = AutomationWidgetActionKind::focus;
};
// "label id action [argument]": a widget id other than 0; only set_text,
// set_selection, set_composition, drag and drop_files take an argument,
// which set_selection and drop_files require.
[[nodiscard]] Result<AutomationWidgetAction> parseAutomationWidgetAction(std::string_view args) noexcept;

// "label id": exactly two tokens, the widget id an unsigned 64-bit number
// other than 0 (widget-click, widget-hold, widget-context-press).
struct AutomationWidgetTarget {
  std::string_view label{};
  uint64_t widgetId = 0;
};
[[nodiscard]] Result<AutomationWidgetTarget> parseAutomationWidgetTarget(std::string_view args) noexcept;

// "label id index": the item index counts from 0.
struct AutomationWidgetContextMenuItem {
  std::string_view label{};
  uint64_t widgetId = 0;
  size_t index = 0;
};
[[nodiscard]] Result<AutomationWidgetContextMenuItem> parseAutomationWidgetContextMenuItem(
    std::string_view args) noexcept;

// "label id fromX toX [fromY toY]": fractions of the widget's frame; the
// vertical middle when the y pair is left out.
struct AutomationWidgetPointerDrag {
  std::string_view label{};
  uint64_t widgetId = 0;
  float fromX = 0, toX = 0, fromY = 0.5f, toY = 0.5f;
};
[[nodiscard]] Result<AutomationWidgetPointerDrag> parseAutomationWidgetPointerDrag(std::string_view args) noexcept;

// "label id first [second]": the vertical, then the horizontal wheel delta.
struct AutomationWidgetWheel {
  std::string_view label{};
  uint64_t widgetId = 0;
  float first = 0, second = 0;
};
[[nodiscard]] Result<AutomationWidgetWheel> parseAutomationWidgetWheel(std::string_view args) noexcept;

// "label chord [text]": the chord split at "+" into modifier words and the
// key name.
struct AutomationWidgetKey {
  std::string_view label{};
  std::string_view key{};
  std::string_view text{};  // the trimmed rest; may be empty
  bool shift = false, control = false, option = false, primary = false, command = false;
};
[[nodiscard]] Result<AutomationWidgetKey> parseAutomationWidgetKey(std::string_view args) noexcept;

// "label scale [x y]": the scale finite and above 0, the point in
// view-local points.
struct AutomationWidgetPinch {
  std::string_view label{};
  float scale = 1.0f, x = 0, y = 0;
  bool hasPoint = false;
};
[[nodiscard]] Result<AutomationWidgetPinch> parseAutomationWidgetPinch(std::string_view args) noexcept;

// "label id" or "label at x y" (the word in lower case).
struct AutomationProvenanceTarget {
  std::string_view label{};
  uint64_t widgetId = 0;
  float x = 0, y = 0;
  bool byPoint = false;
};
[[nodiscard]] Result<AutomationProvenanceTarget> parseAutomationProvenanceTarget(std::string_view args) noexcept;

// Shared number rules of the argument grammars (exposed for their edge cases).
// Unsigned: decimal digits, an optional leading "+", "_" allowed between
// digits; the value must not exceed `max`.
[[nodiscard]] std::optional<uint64_t> parseAutomationUnsigned(std::string_view token, uint64_t max) noexcept;
// A 32-bit float with an optional sign; values that are not finite are refused.
[[nodiscard]] std::optional<float> parseAutomationFloat(std::string_view token) noexcept;

}  // namespace vorlin::runtime::automation_commands
