/*
 * Turns key codes into stable names and into labels for people, and decides which pairs of code
 * and modifiers can be bound. The codes come in runs with gaps between them, and a run's table is
 * indexed by the code minus the run's first number, so the order inside a table carries meaning.
 * displayLabel falls back on keyName for keys that are not modifier keys.
 */
#include "wrenly/core/hotkey.hpp"

#include "wrenly/glue/wrenly_glue.h"

namespace wrenly::core::hotkey {

namespace {

constexpr std::array<std::string_view, 20> kFunctionNames = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10",
    "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
};
constexpr std::array<std::string_view, 26> kLetterNames = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
};
constexpr std::array<std::string_view, 10> kDigitNames = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// 200..203.
constexpr std::array<std::string_view, 4> kOtherNames = {"Space", "Escape", "Tab", "Grave"};
// 210..217: the settings file's names and the labels people read.
constexpr std::array<std::string_view, 8> kModifierKeyNames = {
    "RightShift", "RightCtrl", "RightAlt", "RightSuper", "LeftShift", "LeftCtrl", "LeftAlt", "LeftSuper",
};
constexpr std::array<std::string_view, 8> kModifierKeyLabels = {
    "Right Shift", "Right Control", "Right Option", "Right Command",
    "Left Shift",  "Left Control",  "Left Option",  "Left Command",
};

}  // namespace

bool isKnownKeyCode(uint32_t code) noexcept { return wrenly_key_code_known(code) != 0; }

bool isValid(const Hotkey& k) noexcept {
  // Code 0 needs its own test because it counts as a known code, yet it binds nothing.
  if (k.code == 0 || !isKnownKeyCode(k.code)) return false;
  return !isModifierKey(k.code) || k.modifiers == 0;
}

// hotkeyText writes these names and keyCodeOfName reads them back, ignoring case, so a renamed key
// needs the same word there. Code 212 gives index 2, RightAlt.
std::string_view keyName(uint32_t code) noexcept {
  if (code == 0) return "None";
  if (code >= 1 && code <= 20) return kFunctionNames[code - 1];
  if (code >= 100 && code <= 125) return kLetterNames[code - 100];
  if (code >= 130 && code <= 139) return kDigitNames[code - 130];
  if (code >= 200 && code <= 203) return kOtherNames[code - 200];
  if (isModifierKey(code)) return kModifierKeyNames[code - 210];
  return {};
}

Label displayLabel(uint32_t code, uint32_t modifiers) noexcept {
  Label label{};
  if (code == 0) {
    label.set("Not set");
    return label;
  }
  // People read the modifiers in the order the system's menus show them.
  if ((modifiers & kControl) != 0) label.append("Control+");
  if ((modifiers & kOption) != 0) label.append("Option+");
  if ((modifiers & kShift) != 0) label.append("Shift+");
  if ((modifiers & kCommand) != 0) label.append("Command+");
  // Modifier keys have separate wording here: 212 reads Right Option, while keyName gives
  // RightAlt.
  label.append(isModifierKey(code) ? kModifierKeyLabels[code - 210] : keyName(code));
  return label;
}

}  // namespace wrenly::core::hotkey
