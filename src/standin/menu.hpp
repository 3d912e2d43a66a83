#pragma once
// Menus as the window system keeps them: a menu holds items, an item has a
// title, an action (a selector name such as "undo:"), a key equivalent with
// its modifier mask, an optional target, an enabled state, a check mark, a
// represented object and an optional submenu it owns. Nothing is drawn; the
// application's main menu answers key equivalents and a test or script picks
// items by their titles (Application::chooseMenuItem).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "standin/events.hpp"
#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

struct Menu;
class MenuItem;

// A key equivalent: one character as a rule (an upper-case letter asks for
// Shift too), held inline with the word it is matched by.
class KeyEquivalent {
 public:
  static constexpr size_t kCapacity = 8;

  // False, leaving it empty, for a text longer than kCapacity bytes.
  bool assign(std::string_view text) noexcept;
  void clear() noexcept { *this = KeyEquivalent{}; }
  [[nodiscard]] std::string_view view() const noexcept { return {bytes_, len_}; }
  [[nodiscard]] size_t size() const noexcept { return len_; }
  [[nodiscard]] bool empty() const noexcept { return len_ == 0; }
  // The bytes as one word (zeros past the end), an upper-case letter
  // lower-cased; and whether it was one.
  [[nodiscard]] uint64_t matchWord() const noexcept { return matchWord_; }
  [[nodiscard]] bool impliesShift() const noexcept { return impliesShift_; }

 private:
  uint64_t matchWord_ = 0;
  char bytes_[kCapacity]{};
  uint8_t len_ = 0;
  bool impliesShift_ = false;
};

class MenuItem {
 public:
  OwnedBytes title;
  // The selector name of the action; empty: none.
  OwnedBytes action;
  // Target-action: `perform` carries the action out on `target`. Without a
  // target the action travels the responder chain.
  void* target = nullptr;
  void (*perform)(void* target, MenuItem& sender) = nullptr;
  bool checked = false;
  // A text the item carries for its target.
  OwnedBytes representedObject;
  bool hasRepresentedObject = false;

  MenuItem() = default;
  ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  [[nodiscard]] const KeyEquivalent& keyEquivalent() const noexcept { return keyEquivalent_; }
  // False, leaving none, for a text longer than KeyEquivalent::kCapacity.
  bool setKeyEquivalent(std::string_view key) noexcept;
  // The modifier flags of the key equivalent (modifier_flag bits).
  [[nodiscard]] uint64_t keyEquivalentModifierMask() const noexcept { return mask_; }
  void setKeyEquivalentModifierMask(uint64_t mask) noexcept { mask_ = mask; }
  [[nodiscard]] bool enabled() const noexcept { return enabled_; }
  void setEnabled(bool enabled) noexcept { enabled_ = enabled; }
  [[nodiscard]] bool separator() const noexcept { return separator_; }
  void setSeparator(bool separator) noexcept { separator_ = separator; }
  // Owned; null: none.
  [[nodiscard]] Menu* submenu() const noexcept { return submenu_; }
  // Takes the menu (null removes the one it had).
  void setSubmenu(Menu* menu) noexcept;

 private:
  friend struct Menu;

  KeyEquivalent keyEquivalent_;
  uint64_t mask_ = 0;
  Menu* submenu_ = nullptr;
  bool enabled_ = true;
  bool separator_ = false;
};

struct Menu {
  // Items past it are not taken (addItem answers null).
  static constexpr size_t kItemCapacity = 256;

  OwnedBytes title;

  Menu() = default;
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  // A new item at the end, owned by the menu; null when the menu is full or
  // memory runs out.
  [[nodiscard]] MenuItem* addItem() noexcept;
  [[nodiscard]] size_t itemCount() const noexcept { return count_; }
  [[nodiscard]] MenuItem* itemAt(size_t index) const noexcept { return index < count_ ? items_[index] : nullptr; }
  // The first item with that title, or null.
  [[nodiscard]] MenuItem* itemWithTitle(std::string_view title) const noexcept;
  // The item whose key equivalent a key down of these characters (ignoring
  // modifiers) and flags takes, submenus walked in order; null when none.
  [[nodiscard]] MenuItem* itemForKey(const EventText& typed, uint64_t flags) const noexcept;

 private:
  MenuItem* items_[kItemCapacity]{};
  size_t count_ = 0;
};

}  // namespace vorlin::standin
