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
// Shift too), held inline with the word it is matched by, so that looking
// a key up in the menus reads nothing but the items.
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

  // What key lookups read goes through setters, so that the menu's table
  // of key equivalents follows each change.
  [[nodiscard]] const KeyEquivalent& keyEquivalent() const noexcept { return keyEquivalent_; }
  // False, leaving none, for a text longer than KeyEquivalent::kCapacity.
  bool setKeyEquivalent(std::string_view key) noexcept;
  // The modifier flags of the key equivalent (modifier_flag bits).
  [[nodiscard]] uint64_t keyEquivalentModifierMask() const noexcept { return mask_; }
  void setKeyEquivalentModifierMask(uint64_t mask) noexcept;
  [[nodiscard]] bool enabled() const noexcept { return enabled_; }
  void setEnabled(bool enabled) noexcept;
  [[nodiscard]] bool separator() const noexcept { return separator_; }
  void setSeparator(bool separator) noexcept;
  // Owned; null: none.
  [[nodiscard]] Menu* submenu() const noexcept { return submenu_; }
  // Takes the menu (null removes the one it had).
  void setSubmenu(Menu* menu) noexcept;

 private:
  friend struct Menu;
  void changed() noexcept;

  KeyEquivalent keyEquivalent_;
  uint64_t mask_ = 0;
  Menu* submenu_ = nullptr;
  bool enabled_ = true;
  bool separator_ = false;
  // The menu holding the item, and where.
  Menu* menu_ = nullptr;
  size_t index_ = 0;
};

// What a key lookup compares an item by, kept by its menu side by side for
// all its items: the key equivalent's word, and one word of its length,
// the flags it asks for (with Shift for an upper-case letter) and whether
// the item takes keys itself or through its submenu (then the word is the
// submenu).
struct MenuKeySlot {
  static constexpr uint64_t kTakesKeys = 1ull << 62;
  static constexpr uint64_t kOpensSubmenu = 1ull << 63;
  uint64_t word = 0;
  uint64_t meta = 0;

  // One of 64 bits for a key that takes an item: a menu keeps the bits of
  // all the keys it and its submenus take, so that a key none of them takes
  // (most typing) is turned away at the menu bar.
  [[nodiscard]] uint64_t bit() const noexcept {
    return 1ull << (((word ^ (meta * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull) >> 58);
  }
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
  friend class MenuItem;
  [[nodiscard]] MenuItem* itemForSlotKey(const MenuKeySlot& key, uint64_t bit) const noexcept;
  // Slot `index` from its item, then the key bits here and up the menus
  // that hold this one.
  void refresh(size_t index) noexcept;

  MenuItem* items_[kItemCapacity]{};
  MenuKeySlot keys_[kItemCapacity]{};
  size_t count_ = 0;
  uint64_t keyBits_ = 0;
  // The item this menu is the submenu of; null: none.
  MenuItem* owner_ = nullptr;
};

}  // namespace vorlin::standin
