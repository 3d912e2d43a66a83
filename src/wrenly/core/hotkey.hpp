#pragma once
// The hold-to-talk key: its representation, its stable name (the settings
// file's) and its label for people, and the six presets the views offer.
#include <array>
#include <cstdint>
#include <string_view>

#include "wrenly/core/text.hpp"

namespace wrenly::core::hotkey {

// Modifier bits; only the low four are used.
inline constexpr uint32_t kShift = 1, kControl = 2, kOption = 4, kCommand = 8;

struct Hotkey {
  uint32_t code = 0;
  uint32_t modifiers = 0;
  bool operator==(const Hotkey&) const = default;
};

// Right Option alone.
inline constexpr Hotkey kInitialHotkey{212, 0};

// One of the 69 key codes (0 included).
[[nodiscard]] bool isKnownKeyCode(uint32_t code) noexcept;
// 210..217.
[[nodiscard]] constexpr bool isModifierKey(uint32_t code) noexcept { return code >= 210 && code <= 217; }
// A binding: a known code other than 0, and no modifier bits with a single
// modifier key.
[[nodiscard]] bool isValid(const Hotkey& k) noexcept;

// The stable name of a known code ("None", "F13", "A", "0", "Space",
// "RightAlt", "LeftSuper"...); empty for codes outside the table.
[[nodiscard]] std::string_view keyName(uint32_t code) noexcept;

// The label for people: "Not set" for code 0, else the set modifiers in the
// order Control, Option, Shift, Command, each followed by "+", then the key
// ("Right Option" for the modifier keys, else its name); cut to 64 bytes.
using Label = text::Text<64>;
[[nodiscard]] Label displayLabel(uint32_t code, uint32_t modifiers) noexcept;

struct Preset {
  Hotkey key;
  std::string_view label;
};
inline constexpr std::array<Preset, 6> kPresets = {{
    {{212, 0}, "Right Option"},
    {{211, 0}, "Right Control"},
    {{213, 0}, "Right Command"},
    {{13, 0}, "F13"},
    {{200, kControl | kOption}, "Control+Option+Space"},
    {{121, kShift | kControl | kOption}, "Control+Option+Shift+V"},
}};

}  // namespace wrenly::core::hotkey
