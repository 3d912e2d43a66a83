#include "vorlin/runtime/automation_commands.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

namespace vorlin::runtime::automation_commands {
namespace {

struct KindRow {
  std::string_view name;
  AutomationArguments arguments;
};

// Indexed by the kind's value.
constexpr std::array<KindRow, kAutomationCommandKindCount> kKinds{{
    {"reload", AutomationArguments::ignored},
    {"wait", AutomationArguments::ignored},
    {"resize", AutomationArguments::required},
    {"screenshot", AutomationArguments::required},
    {"bridge", AutomationArguments::required},
    {"native-command", AutomationArguments::required},
    {"widget-action", AutomationArguments::required},
    {"widget-click", AutomationArguments::required},
    {"widget-hold", AutomationArguments::required},
    {"widget-context-press", AutomationArguments::required},
    {"widget-context-menu", AutomationArguments::required},
    {"widget-drag", AutomationArguments::required},
    {"widget-wheel", AutomationArguments::required},
    {"widget-key", AutomationArguments::required},
    {"widget-pinch", AutomationArguments::required},
    {"menu-command", AutomationArguments::required},
    {"shortcut", AutomationArguments::required},
    {"tray-action", AutomationArguments::required},
    {"focus", AutomationArguments::required},
    {"focus-next", AutomationArguments::ignored},
    {"focus-previous", AutomationArguments::ignored},
    {"profile", AutomationArguments::on_off},
    {"provenance", AutomationArguments::any},
}};

Result<std::string_view> requireText(std::string_view text) noexcept {
  if (text.empty()) return fail(ErrorName::InvalidCommand);
  return text;
}

}  // namespace

std::string_view automationCommandKindName(AutomationCommandKind kind) noexcept {
  const auto i = static_cast<size_t>(kind);
  return i < kKinds.size() ? kKinds[i].name : std::string_view{};
}

AutomationArguments automationCommandArguments(AutomationCommandKind kind) noexcept {
  const auto i = static_cast<size_t>(kind);
  return i < kKinds.size() ? kKinds[i].arguments : AutomationArguments::required;
}

std::optional<AutomationCommandKind> automationCommandKindFromName(std::string_view word) noexcept {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i].name == word) return static_cast<AutomationCommandKind>(i);
  }
  return std::nullopt;
}

bool isAutomationSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimAutomationText(std::string_view text) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isAutomationSpace(text[begin])) ++begin;
  while (end > begin && isAutomationSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::optional<AutomationToken> takeAutomationToken(std::string_view text) noexcept {
  const std::string_view t = trimAutomationText(text);
  if (t.empty()) return std::nullopt;
  size_t n = 0;
  while (n < t.size() && !isAutomationSpace(t[n])) ++n;
  return AutomationToken{t.substr(0, n), trimAutomationText(t.substr(n))};
}

std::optional<uint64_t> parseAutomationUnsigned(std::string_view token, uint64_t max) noexcept {
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty() || token.front() == '_' || token.back() == '_') return std::nullopt;
  uint64_t value = 0;
  for (const char c : token) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<float> parseAutomationFloat(std::string_view token) noexcept {
  // from_chars takes a minus but no plus; a plus may not be followed by
  // another sign.
  if (token.starts_with('+')) {
    token.remove_prefix(1);
    if (token.starts_with('-') || token.starts_with('+')) return std::nullopt;
  }
  if (token.empty()) return std::nullopt;
  float value = 0;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

Result<AutomationResizeCommand> parseAutomationResizeCommand(std::string_view args) noexcept {
  float numbers[3]{};
  size_t count = 0;
  std::string_view rest = args;
  while (const auto t = takeAutomationToken(rest)) {
    if (count == 3) return fail(ErrorName::InvalidCommand);
    const auto v = parseAutomationFloat(t->token);
    if (!v || !(*v > 0.0f)) return fail(ErrorName::InvalidCommand);
    numbers[count++] = *v;
    rest = t->rest;
  }
  if (count < 2) return fail(ErrorName::InvalidCommand);
  return AutomationResizeCommand{numbers[0], numbers[1], count == 3 ? numbers[2] : 1.0f};
}

Result<AutomationNativeCommand> parseAutomationNativeCommand(std::string_view args) noexcept {
  const auto t = takeAutomationToken(args);
  if (!t) return fail(ErrorName::InvalidCommand);
  return AutomationNativeCommand{t->token, t->rest};
}

Result<std::string_view> parseAutomationCommandName(std::string_view args) noexcept {
  const auto t = takeAutomationToken(args);
  if (!t) return fail(ErrorName::InvalidCommand);
  return t->token;
}

Result<uint32_t> parseAutomationTrayItemId(std::string_view args) noexcept {
  const auto t = takeAutomationToken(args);
  if (!t || !t->rest.empty()) return fail(ErrorName::InvalidCommand);
  const auto v = parseAutomationUnsigned(t->token, UINT32_MAX);
  if (!v || *v == 0) return fail(ErrorName::InvalidCommand);
  return static_cast<uint32_t>(*v);
}

std::optional<AutomationWidgetActionKind> automationWidgetActionKindFromName(std::string_view name) noexcept {
  static constexpr std::string_view kNames[] = {
      "focus",
      "press",
      "toggle",
      "increment",
      "decrement",
      "set_text",
      "set_selection",
      "set_composition",
      "commit_composition",
      "cancel_composition",
      "select",
      "drag",
      "drop_files",
      "dismiss",
  };
  for (size_t i = 0; i < std::size(kNames); ++i) {
    const std::string_view want = kNames[i];
    if (want.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < want.size() && same; ++k) {
      char c = name[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '-' && want[k] == '_') c = '_';
      same = c == want[k];
    }
    if (same) return static_cast<AutomationWidgetActionKind>(i);
  }
  return std::nullopt;
}

Result<AutomationWidgetAction> parseAutomationWidgetAction(std::string_view args) noexcept {
  using K = AutomationWidgetActionKind;
  const auto label = takeAutomationToken(args);
  if (!label) return fail(ErrorName::InvalidCommand);
  const auto id = takeAutomationToken(label->rest);
  if (!id) return fail(ErrorName::InvalidCommand);
  const auto widgetId = parseAutomationUnsigned(id->token, UINT64_MAX);
  if (!widgetId || *widgetId == 0) return fail(ErrorName::InvalidCommand);
  const auto action = takeAutomationToken(id->rest);
  if (!action) return fail(ErrorName::InvalidCommand);
  const auto kind = automationWidgetActionKindFromName(action->token);
  if (!kind) return fail(ErrorName::InvalidCommand);
  const std::string_view argument = action->rest;
  const bool takes = *kind == K::set_text || *kind == K::set_selection || *kind == K::set_composition ||
                     *kind == K::drag || *kind == K::drop_files;
  const bool needs = *kind == K::set_selection || *kind == K::drop_files;
  if ((!takes && !argument.empty()) || (needs && argument.empty())) return fail(ErrorName::InvalidCommand);
  return AutomationWidgetAction{label->token, *widgetId, argument, *kind};
}

Result<std::string_view> parseAutomationViewLabel(std::string_view args) noexcept {
  return requireText(trimAutomationText(args));
}

}  // namespace vorlin::runtime::automation_commands

namespace vorlin::runtime::automation_commands {

Result<AutomationWidgetTarget> parseAutomationWidgetTarget(std::string_view) noexcept {
  return fail(ErrorName::Unimplemented);
}
Result<AutomationWidgetContextMenuItem> parseAutomationWidgetContextMenuItem(std::string_view) noexcept {
  return fail(ErrorName::Unimplemented);
}
Result<AutomationWidgetPointerDrag> parseAutomationWidgetPointerDrag(std::string_view) noexcept {
  return fail(ErrorName::Unimplemented);
}
Result<AutomationWidgetWheel> parseAutomationWidgetWheel(std::string_view) noexcept {
  return fail(ErrorName::Unimplemented);
}
Result<AutomationWidgetKey> parseAutomationWidgetKey(std::string_view) noexcept {
  return fail(ErrorName::Unimplemented);
}
Result<AutomationWidgetPinch> parseAutomationWidgetPinch(std::string_view) noexcept {
  return fail(ErrorName::Unimplemented);
}
Result<AutomationProvenanceTarget> parseAutomationProvenanceTarget(std::string_view) noexcept {
  return fail(ErrorName::Unimplemented);
}

}  // namespace vorlin::runtime::automation_commands
