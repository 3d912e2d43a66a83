// The hotkey's text in the settings file: written with fixed words, read
// with the looser grammar people type by hand.
#include <array>
#include <span>

#include "wrenly/core/config.hpp"

namespace wrenly::core::config {

namespace {

using hotkey::Hotkey;

[[nodiscard]] constexpr char asciiLower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letter case aside, the same bytes; `lower` is written in lower case.
[[nodiscard]] constexpr bool sameWord(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (asciiLower(text[i]) != lower[i]) return false;
  }
  return true;
}

[[nodiscard]] constexpr bool isOneOf(char c, std::string_view set) noexcept {
  return set.find(c) != std::string_view::npos;
}

[[nodiscard]] constexpr std::string_view trim(std::string_view s, std::string_view set) noexcept {
  while (!s.empty() && isOneOf(s.front(), set)) s.remove_prefix(1);
  while (!s.empty() && isOneOf(s.back(), set)) s.remove_suffix(1);
  return s;
}

struct Word {
  std::string_view lower;
  uint32_t value;
};

constexpr std::array<Word, 11> kModifierWords = {{
    {"shift", hotkey::kShift},
    {"ctrl", hotkey::kControl},
    {"control", hotkey::kControl},
    {"alt", hotkey::kOption},
    {"opt", hotkey::kOption},
    {"option", hotkey::kOption},
    {"cmd", hotkey::kCommand},
    {"command", hotkey::kCommand},
    {"super", hotkey::kCommand},
    {"meta", hotkey::kCommand},
    {"win", hotkey::kCommand},
}};

// The modifier keys' names as written, and the names other systems give them.
constexpr std::array<Word, 14> kModifierKeyWords = {{
    {"rightshift", 210},
    {"rightctrl", 211},
    {"rightcontrol", 211},
    {"rightalt", 212},
    {"rightoption", 212},
    {"rightsuper", 213},
    {"rightcommand", 213},
    {"leftshift", 214},
    {"leftctrl", 215},
    {"leftcontrol", 215},
    {"leftalt", 216},
    {"leftoption", 216},
    {"leftsuper", 217},
    {"leftcommand", 217},
}};

constexpr std::array<Word, 4> kOtherKeyWords = {{{"space", 200}, {"escape", 201}, {"tab", 202}, {"grave", 203}}};

[[nodiscard]] constexpr uint32_t lookUp(std::string_view text, std::span<const Word> words) noexcept {
  for (const Word& w : words) {
    if (sameWord(text, w.lower)) return w.value;
  }
  return 0;
}

// The key code of a key name, 0 for a name the grammar does not know
// ("none" included).
[[nodiscard]] constexpr uint32_t keyCodeOfName(std::string_view name) noexcept {
  if (name.size() == 1) {
    const char c = asciiLower(name[0]);
    if (c >= 'a' && c <= 'z') return 100 + static_cast<uint32_t>(c - 'a');
    if (c >= '0' && c <= '9') return 130 + static_cast<uint32_t>(c - '0');
    return 0;
  }
  // F1..F20, written without leading zeros as the writer does.
  if ((name.size() == 2 || name.size() == 3) && asciiLower(name[0]) == 'f' && name[1] >= '1' && name[1] <= '9') {
    uint32_t n = static_cast<uint32_t>(name[1] - '0');
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return 0;
      n = n * 10 + static_cast<uint32_t>(name[2] - '0');
    }
    return n <= 20 ? n : 0;
  }
  if (const uint32_t code = lookUp(name, kOtherKeyWords); code != 0) return code;
  return lookUp(name, kModifierKeyWords);
}

}  // namespace

HotkeyText hotkeyText(const Hotkey& k) noexcept {
  HotkeyText out{};
  if (k.code == 0) {
    out.set("None");
    return out;
  }
  if ((k.modifiers & hotkey::kControl) != 0) out.append("Ctrl+");
  if ((k.modifiers & hotkey::kOption) != 0) out.append("Alt+");
  if ((k.modifiers & hotkey::kShift) != 0) out.append("Shift+");
  if ((k.modifiers & hotkey::kCommand) != 0) out.append("Super+");
  out.append(hotkey::keyName(k.code));
  return out;
}

std::optional<Hotkey> parseHotkeyText(std::string_view text) noexcept {
  text = trim(text, " \t\n\r");
  if (text.empty()) return std::nullopt;
  uint32_t modifiers = 0;
  bool anyModifierWord = false;
  for (;;) {
    const size_t plus = text.find('+');
    const std::string_view part = trim(text.substr(0, plus), " \t");
    if (part.empty()) return std::nullopt;
    if (plus == std::string_view::npos) {
      const uint32_t code = keyCodeOfName(part);
      if (code == 0) return std::nullopt;
      // A modifier key is bound alone: the hold is the key itself.
      if (hotkey::isModifierKey(code) && anyModifierWord) return std::nullopt;
      return Hotkey{code, modifiers};
    }
    const uint32_t bit = lookUp(part, kModifierWords);
    if (bit == 0) return std::nullopt;
    modifiers |= bit;
    anyModifierWord = true;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace wrenly::core::config
