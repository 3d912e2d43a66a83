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

#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

struct Menu;

struct MenuItem {
  OwnedBytes title;
  // The selector name of the action; empty: none.
  OwnedBytes action;
  // A text of one character as a rule (an upper-case letter implies Shift).
  OwnedBytes keyEquivalent;
  // The modifier flags of the key equivalent (modifier_flag bits).
  uint64_t keyEquivalentModifierMask = 0;
  // Target-action: `perform` carries the action out on `target`. Without a
  // target the action travels the responder chain.
  void* target = nullptr;
  void (*perform)(void* target, MenuItem& sender) = nullptr;
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  // A text the item carries for its target.
  OwnedBytes representedObject;
  bool hasRepresentedObject = false;
  // Owned; null: none.
  Menu* submenu = nullptr;

  MenuItem() = default;
  ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  // Takes the menu (null removes the one it had).
  void setSubmenu(Menu* menu) noexcept;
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

 private:
  MenuItem* items_[kItemCapacity]{};
  size_t count_ = 0;
};

}  // namespace vorlin::standin
