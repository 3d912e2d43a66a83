#pragma once
// Key names of key events and menu key equivalents of key names: what the
// host's shortcuts and declared menus are matched and built with. Names are
// lower-case ("enter", "arrowup", "f5", or the key's characters); a name
// lives inside its record, so naming a key allocates nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "standin/events.hpp"

namespace vorlin::host {

// A key name, at most as long as the characters an event carries.
struct ShortcutKeyName {
  static constexpr size_t kCapacity = standin::EventText::kCapacity;
  char bytes[kCapacity]{};
  uint8_t len = 0;
  [[nodiscard]] std::string_view view() const noexcept { return {bytes, len}; }
  // The first eight bytes as one word (a name is zeros past its end).
  [[nodiscard]] uint64_t firstWord() const noexcept {
    uint64_t w = 0;
    std::memcpy(&w, bytes, sizeof w);
    return w;
  }
};

// The name of the key an event's characters ignoring modifiers start with:
// tab and back-tab "tab", carriage return "enter", escape "escape", space
// "space", delete (U+007F) "backspace"; a shifted symbol of the US layout
// names its unshifted key ("?" is "/", "!" is "1"); the function-key
// characters name their keys ("arrowup", "f1" … "f12", "insert", "delete",
// "home", "end", "pageup", "pagedown"); any other character gives the
// characters lower-cased. Empty for an event without characters.
[[nodiscard]] ShortcutKeyName VorlinShortcutKeyForEvent(const standin::InputEvent& event) noexcept;

// The menu key-equivalent character (UTF-8) of a key name, which must be
// lower-case already: the 27 named keys (escape, enter, tab, space,
// backspace, the four arrows, delete, home, end, pageup, pagedown, insert,
// f1 … f12). Empty for any other name.
[[nodiscard]] std::string_view VorlinMenuKeyEquivalent(std::string_view name) noexcept;
// The table's rows, in order (tests read them all).
inline constexpr size_t kMenuKeyEquivalentCount = 27;
[[nodiscard]] std::string_view menuKeyEquivalentName(size_t index) noexcept;

// Lower-cases UTF-8 text in place where lower-casing keeps the length:
// ASCII, Latin-1, Greek and Cyrillic capitals. Other bytes stay.
void lowerKeyText(char* bytes, size_t len) noexcept;

// Whether a key name of this one character is a digit or a symbol key whose
// shifted character the US layout maps back to it (' , - . / ; = [ \ ] `).
[[nodiscard]] bool isShiftedSymbolKey(char c) noexcept;

// The number of code points of UTF-8 text (a malformed byte counts as one).
[[nodiscard]] size_t codePointCount(std::string_view text) noexcept;

}  // namespace vorlin::host
