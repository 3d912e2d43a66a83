/*
 * Turns the text of an automation command into typed values. A table gives each command word its
 * kind and its rule for arguments, and the parsers build the structs that the command intake
 * passes on. The intake finds the kind by its word, checks the arguments against that rule, then
 * runs the parser for the kind. The parsers peel tokens off the front with takeAutomationToken,
 * directly or through splitTokens, and read numbers with parseAutomationUnsigned and
 * parseAutomationFloat. The only lasting state is constant tables. Token views point into the
 * caller's text, which must outlive the result.
 */
#include "vorlin/runtime/automation_commands.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

#include "vorlin/root/bytes.hpp"

namespace vorlin::runtime::automation_commands {
namespace {

// A row does not name its kind, so a row and its enumerator must be added or moved together. Too
// few rows would still compile: the rest would be empty words marked `ignored`.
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
    {"provenance", AutomationArguments::required},
}};

// Whitespace counts as text here, so the caller trims first.
Result<std::string_view> requireText(std::string_view text) noexcept {
  if (text.empty()) return fail(ErrorName::InvalidCommand);
  return text;
}

// Splits the text into at most `N` tokens. The count is `N + 1` when more
// follow, so a caller refuses an over-long line without walking all of it.
template <size_t N>
struct Tokens {
  // Slots that were not filled stay empty views, so every index below N can be read whatever the
  // count.
  std::string_view items[N]{};
  // A loop up to `count` must first rule out N + 1, which would run past `items`.
  size_t count = 0;
};

template <size_t N>
Tokens<N> splitTokens(std::string_view text) noexcept {
  Tokens<N> out;
  while (const auto t = takeAutomationToken(text)) {
    // With N = 2, "main 7 x" fills both slots and the "x" sets the count to 3, so a caller that
    // wants exactly 2 refuses the line.
    if (out.count == N) {
      ++out.count;
      break;
    }
    out.items[out.count++] = t->token;
    text = t->rest;
  }
  return out;
}

// Zero reads as a number but is refused, so the id 0 in the point form of
// AutomationProvenanceTarget cannot come from a parsed id.
std::optional<uint64_t> parseWidgetId(std::string_view token) noexcept {
  const auto id = parseAutomationUnsigned(token, UINT64_MAX);
  if (!id || *id == 0) return std::nullopt;
  return id;
}

// Sets the flag a modifier word stands for; false for any other word.
bool applyModifier(std::string_view word, AutomationWidgetKey& key) noexcept {
  // These words set two flags at once, while "ctrl" sets `control` alone and leaves `primary`
  // false.
  if (equalsIgnoringAsciiCase(word, "cmd") || equalsIgnoringAsciiCase(word, "meta") ||
      equalsIgnoringAsciiCase(word, "super")) {
    key.primary = true;
    key.command = true;
  } else if (equalsIgnoringAsciiCase(word, "ctrl") || equalsIgnoringAsciiCase(word, "control")) {
    key.control = true;
  } else if (equalsIgnoringAsciiCase(word, "alt") || equalsIgnoringAsciiCase(word, "option")) {
    key.option = true;
  } else if (equalsIgnoringAsciiCase(word, "shift")) {
    key.shift = true;
  } else {
    return false;
  }
  return true;
}

// "Cmd+Shift+A": modifier words joined by "+", the key name last. A trailing
// "++" names the plus key itself ("cmd++"), and a "+" that opens the chord
// belongs to the key name ("+a"). Anything that does not read as modifiers
// plus a key is taken whole as the key name, without modifiers, so an
// unknown word such as "opt+x" reaches the app as written.
void parseChord(std::string_view chord, AutomationWidgetKey& out) noexcept {
  // The whole chord is the fallback: every early return below leaves it as the key and the flags
  // untouched.
  out.key = chord;
  std::string_view modifiers{};
  std::string_view key{};
  // For "cmd++" the modifiers are "cmd" and the key is "+". The size test sends a bare "++" to the
  // other branch, where the key comes out empty and the chord stays whole.
  if (chord.size() > 2 && chord.ends_with("++")) {
    modifiers = chord.substr(0, chord.size() - 2);
    key = chord.substr(chord.size() - 1);
  } else {
    // The last "+" splits off the key, so "cmd+shift+a" gives "cmd+shift" and "a".
    const size_t plus = chord.rfind('+');
    if (plus == std::string_view::npos || plus == 0) return;
    modifiers = chord.substr(0, plus);
    key = chord.substr(plus + 1);
  }
  // A chord that ends in a single "+", such as "cmd+", has no key name and stays whole.
  if (key.empty()) return;
  // The flags gather in a scratch value, so an unknown word after a known one, as in "cmd+foo+a",
  // leaves no flag set in `out`.
  AutomationWidgetKey flags;
  while (true) {
    const size_t plus = modifiers.find('+');
    // On the last word `plus` is npos and substr takes all that is left. An empty word, as in
    // "cmd++a", is no modifier and also keeps the chord whole.
    if (!applyModifier(modifiers.substr(0, plus), flags)) return;
    if (plus == std::string_view::npos) break;
    modifiers.remove_prefix(plus + 1);
  }
  // Reached only when every word was a modifier. The fields are copied one by one because `flags`
  // has an empty label and text, which would wipe those already in `out`.
  out.key = key;
  out.shift = flags.shift;
  out.control = flags.control;
  out.option = flags.option;
  out.primary = flags.primary;
  out.command = flags.command;
}

}  // namespace

// A value past the table, which a cast can produce, gives an empty name instead of a read out of
// bounds.
std::string_view automationCommandKindName(AutomationCommandKind kind) noexcept {
  const auto i = static_cast<size_t>(kind);
  return i < kKinds.size() ? kKinds[i].name : std::string_view{};
}

AutomationArguments automationCommandArguments(AutomationCommandKind kind) noexcept {
  const auto i = static_cast<size_t>(kind);
  return i < kKinds.size() ? kKinds[i].arguments : AutomationArguments::required;
}

// Casts the row index back to the kind. A word must match whole, so "focus" does not find
// "focus-next".
std::optional<AutomationCommandKind> automationCommandKindFromName(std::string_view word) noexcept {
  for (size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i].name == word) return static_cast<AutomationCommandKind>(i);
  }
  return std::nullopt;
}

bool isAutomationSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The second loop stops at `begin`, so a text of whitespace only gives an empty view.
std::string_view trimAutomationText(std::string_view text) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isAutomationSpace(text[begin])) ++begin;
  while (end > begin && isAutomationSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The text "a b  c" gives the token "a" and the rest "b  c": whitespace inside the rest is kept,
// so free text after the leading tokens arrives as written.
std::optional<AutomationToken> takeAutomationToken(std::string_view text) noexcept {
  const std::string_view t = trimAutomationText(text);
  if (t.empty()) return std::nullopt;
  size_t n = 0;
  while (n < t.size() && !isAutomationSpace(t[n])) ++n;
  return AutomationToken{t.substr(0, n), trimAutomationText(t.substr(n))};
}

// `max` must be at least 9, because the overflow test subtracts a digit from it.
std::optional<uint64_t> parseAutomationUnsigned(std::string_view token, uint64_t max) noexcept {
  if (token.starts_with('+')) token.remove_prefix(1);
  // Only the ends are tested, after the plus is gone: "+_1" and "1_" are refused, while "1_000"
  // and "1__000" both give 1000.
  if (token.empty() || token.front() == '_' || token.back() == '_') return std::nullopt;
  uint64_t value = 0;
  for (const char c : token) {
    if (c == '_') continue;
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, so the next line cannot wrap. With max 4294967295 and
    // value 429496729, digit 5 gives a limit of 429496729 and passes; digit 6 gives 429496728 and
    // is refused.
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
    // Without this, "+-1" would lose its plus and be read as -1.
    if (token.starts_with('-') || token.starts_with('+')) return std::nullopt;
  }
  if (token.empty()) return std::nullopt;
  float value = 0;
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
  // The whole token must be used up, so "1.5x" is refused. from_chars accepts the words "inf" and
  // "nan", which isfinite turns away.
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

Result<AutomationResizeCommand> parseAutomationResizeCommand(std::string_view args) noexcept {
  float numbers[3]{};
  size_t count = 0;
  std::string_view rest = args;
  while (const auto t = takeAutomationToken(rest)) {
    // Refuses a fourth token before it could be written past the end of `numbers`.
    if (count == 3) return fail(ErrorName::InvalidCommand);
    const auto v = parseAutomationFloat(t->token);
    if (!v || !(*v > 0.0f)) return fail(ErrorName::InvalidCommand);
    numbers[count++] = *v;
    rest = t->rest;
  }
  if (count < 2) return fail(ErrorName::InvalidCommand);
  // An omitted scale leaves numbers[2] at 0, so the default is chosen by count: "800 600" gets
  // scale 1, "800 600 2" gets 2.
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
  // Unlike parseAutomationCommandName, this refuses text after the first token, so "3 4" is not
  // taken as item 3.
  if (!t || !t->rest.empty()) return fail(ErrorName::InvalidCommand);
  const auto v = parseAutomationUnsigned(t->token, UINT32_MAX);
  if (!v || *v == 0) return fail(ErrorName::InvalidCommand);
  // The cast loses nothing, since the parse was bounded by UINT32_MAX.
  return static_cast<uint32_t>(*v);
}

Result<std::string_view> parseAutomationViewLabel(std::string_view args) noexcept {
  // Trimming first lets requireText refuse a text of spaces only.
  return requireText(trimAutomationText(args));
}

std::optional<AutomationWidgetActionKind> automationWidgetActionKindFromName(std::string_view name) noexcept {
  // The order must follow AutomationWidgetActionKind, because the index found is cast to the kind.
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
    // Equal lengths keep name[k] in range in the loop below.
    if (want.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < want.size() && same; ++k) {
      char c = lowerAscii(name[k]);
      // A "-" is folded only where the wanted name has "_", so "Set-Text" matches "set_text".
      if (c == '-' && want[k] == '_') c = '_';
      same = c == want[k];
    }
    if (same) return static_cast<AutomationWidgetActionKind>(i);
  }
  return std::nullopt;
}

// Takes its tokens one at a time instead of through splitTokens, because the argument must keep
// its inner whitespace.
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
  // "main 7 press now" and "main 7 set_selection" are both refused, while "main 7 set_text" passes
  // with an empty argument.
  if ((!takes && !argument.empty()) || (needs && argument.empty())) return fail(ErrorName::InvalidCommand);
  return AutomationWidgetAction{label->token, *widgetId, argument, *kind};
}

Result<AutomationWidgetTarget> parseAutomationWidgetTarget(std::string_view args) noexcept {
  const auto t = splitTokens<2>(args);
  // A longer line counts as 3, so this one test refuses both missing and extra tokens.
  if (t.count != 2) return fail(ErrorName::InvalidCommand);
  const auto id = parseWidgetId(t.items[1]);
  if (!id) return fail(ErrorName::InvalidCommand);
  return AutomationWidgetTarget{t.items[0], *id};
}

Result<AutomationWidgetContextMenuItem> parseAutomationWidgetContextMenuItem(std::string_view args) noexcept {
  const auto t = splitTokens<3>(args);
  if (t.count != 3) return fail(ErrorName::InvalidCommand);
  const auto id = parseWidgetId(t.items[1]);
  // Index 0 is valid, so parseWidgetId does not fit here. The SIZE_MAX bound keeps the cast below
  // lossless.
  const auto index = parseAutomationUnsigned(t.items[2], SIZE_MAX);
  if (!id || !index) return fail(ErrorName::InvalidCommand);
  return AutomationWidgetContextMenuItem{t.items[0], *id, static_cast<size_t>(*index)};
}

Result<AutomationWidgetPointerDrag> parseAutomationWidgetPointerDrag(std::string_view args) noexcept {
  // Four tokens, or six with the y pair: the pair comes whole or not at all.
  const auto t = splitTokens<6>(args);
  if (t.count != 4 && t.count != 6) return fail(ErrorName::InvalidCommand);
  const auto id = parseWidgetId(t.items[1]);
  if (!id) return fail(ErrorName::InvalidCommand);
  // Holds fromX, toX, fromY and toY in token order. "main 7 0.1 0.9" replaces the first two and
  // leaves both y values at 0.5; finite numbers outside 0 to 1 pass as well.
  float numbers[4] = {0, 0, 0.5f, 0.5f};
  for (size_t i = 2; i < t.count; ++i) {
    const auto v = parseAutomationFloat(t.items[i]);
    if (!v) return fail(ErrorName::InvalidCommand);
    numbers[i - 2] = *v;
  }
  return AutomationWidgetPointerDrag{t.items[0], *id, numbers[0], numbers[1], numbers[2], numbers[3]};
}

Result<AutomationWidgetWheel> parseAutomationWidgetWheel(std::string_view args) noexcept {
  // The vertical delta, then optionally the horizontal one.
  const auto t = splitTokens<4>(args);
  if (t.count != 3 && t.count != 4) return fail(ErrorName::InvalidCommand);
  const auto id = parseWidgetId(t.items[1]);
  const auto first = parseAutomationFloat(t.items[2]);
  // A horizontal delta left out becomes a present 0, so an empty `second` means only that its
  // token failed to parse.
  const auto second = t.count == 4 ? parseAutomationFloat(t.items[3]) : std::optional<float>(0.0f);
  if (!id || !first || !second) return fail(ErrorName::InvalidCommand);
  return AutomationWidgetWheel{t.items[0], *id, *first, *second};
}

Result<AutomationWidgetKey> parseAutomationWidgetKey(std::string_view args) noexcept {
  const auto label = takeAutomationToken(args);
  if (!label) return fail(ErrorName::InvalidCommand);
  const auto chord = takeAutomationToken(label->rest);
  if (!chord) return fail(ErrorName::InvalidCommand);
  AutomationWidgetKey out;
  out.label = label->token;
  out.text = chord->rest;
  // parseChord writes only the key and the flags, so the label and text set above survive. It has
  // no failure result: an odd chord becomes the key name as it stands.
  parseChord(chord->token, out);
  return out;
}

Result<AutomationWidgetPinch> parseAutomationWidgetPinch(std::string_view args) noexcept {
  const auto t = splitTokens<4>(args);
  // Three tokens would give an x without a y, so they are refused.
  if (t.count != 2 && t.count != 4) return fail(ErrorName::InvalidCommand);
  const auto scale = parseAutomationFloat(t.items[1]);
  if (!scale || !(*scale > 0.0f)) return fail(ErrorName::InvalidCommand);
  AutomationWidgetPinch out{t.items[0], *scale, 0, 0, false};
  if (t.count == 4) {
    const auto x = parseAutomationFloat(t.items[2]);
    const auto y = parseAutomationFloat(t.items[3]);
    if (!x || !y) return fail(ErrorName::InvalidCommand);
    out.x = *x;
    out.y = *y;
    // Tells a given point of 0 0 from no point, as x and y are 0 in both cases.
    out.hasPoint = true;
  }
  return out;
}

Result<AutomationProvenanceTarget> parseAutomationProvenanceTarget(std::string_view args) noexcept {
  const auto t = splitTokens<4>(args);
  // The token count picks the form before the marker word is looked at, so "main at" is read as an
  // id and refused, while "main at 10 20" goes on to the point form.
  if (t.count == 2) {
    const auto id = parseWidgetId(t.items[1]);
    if (!id) return fail(ErrorName::InvalidCommand);
    return AutomationProvenanceTarget{t.items[0], *id, 0, 0, false};
  }
  // The point form's marker word is matched exactly: "AT" is refused.
  if (t.count != 4 || t.items[1] != "at") return fail(ErrorName::InvalidCommand);
  const auto x = parseAutomationFloat(t.items[2]);
  const auto y = parseAutomationFloat(t.items[3]);
  if (!x || !y) return fail(ErrorName::InvalidCommand);
  // The id stays 0 in this form, so a reader must check `byPoint` before using either the id or
  // the point.
  return AutomationProvenanceTarget{t.items[0], 0, *x, *y, true};
}

}  // namespace vorlin::runtime::automation_commands
