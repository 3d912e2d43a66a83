#include "standin/menu.hpp"

#include <new>

#include "standin/application.hpp"
#include "standin/call_log.hpp"

namespace vorlin::standin {

MenuItem::~MenuItem() { delete submenu; }

void MenuItem::setSubmenu(Menu* menu) noexcept {
  if (menu == submenu) return;
  delete submenu;
  submenu = menu;
}

Menu::~Menu() {
  for (size_t i = 0; i < count_; ++i) delete items_[i];
}

MenuItem* Menu::addItem() noexcept {
  if (count_ == kItemCapacity) return nullptr;
  auto* item = new (std::nothrow) MenuItem();
  if (item == nullptr) return nullptr;
  items_[count_++] = item;
  return item;
}

MenuItem* Menu::itemWithTitle(std::string_view wanted) const noexcept {
  for (size_t i = 0; i < count_; ++i) {
    if (items_[i]->title.view() == wanted) return items_[i];
  }
  return nullptr;
}

}  // namespace vorlin::standin

// ---------------------------------------------------------------------------
// The application's menus

namespace vorlin::standin {
namespace {

char lowerKeyLetter(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isUpperKeyLetter(char c) noexcept { return c >= 'A' && c <= 'Z'; }

// A key equivalent compared as the window system compares it: the text
// equals the event's characters ignoring modifiers (an upper-case letter on
// either side is its lower-case letter, and on the item it also asks for
// Shift), and the item's mask equals the event's Command, Control, Option
// and Shift.
bool keyEquivalentMatches(const MenuItem& item, const InputEvent& e) noexcept {
  const std::string_view key = item.keyEquivalent.view();
  const std::string_view typed = e.charactersIgnoringModifiers.view();
  if (key.empty() || key.size() != typed.size()) return false;
  uint64_t need = item.keyEquivalentModifierMask & modifier_flag::key_equivalent;
  if (key.size() == 1) {
    if (isUpperKeyLetter(key[0])) need |= modifier_flag::shift;
    if (lowerKeyLetter(key[0]) != lowerKeyLetter(typed[0])) return false;
  } else if (key != typed) {
    return false;
  }
  return (e.modifierFlags & modifier_flag::key_equivalent) == need;
}

MenuItem* findKeyEquivalent(const Menu& menu, const InputEvent& e) noexcept {
  for (size_t i = 0; i < menu.itemCount(); ++i) {
    MenuItem* item = menu.itemAt(i);
    if (item->separator || !item->enabled) continue;
    if (item->submenu != nullptr) {
      if (MenuItem* found = findKeyEquivalent(*item->submenu, e)) return found;
      continue;
    }
    if (keyEquivalentMatches(*item, e)) return item;
  }
  return nullptr;
}

}  // namespace

void Application::setMainMenu(Menu* menu) noexcept {
  if (menu == mainMenu_) return;
  Menu* old = mainMenu_;
  mainMenu_ = menu;
  windowsMenu_ = nullptr;
  // The item being carried out may belong to the old bar: it lives on until
  // the action returns. Bars set in between were never carried out from.
  if (menuDispatchDepth_ > 0 && retiredMainMenu_ == nullptr) {
    retiredMainMenu_ = old;
  } else {
    delete old;
  }
}

bool Application::performMenuItem(MenuItem& item) noexcept {
  if (item.separator || !item.enabled) return false;
  if (item.target != nullptr && item.perform != nullptr) {
    ++menuDispatchDepth_;
    item.perform(item.target, item);
    if (--menuDispatchDepth_ == 0) {
      delete retiredMainMenu_;
      retiredMainMenu_ = nullptr;
    }
    return true;
  }
  if (item.action.empty()) return false;
  ++menuDispatchDepth_;
  sendAction(item.action.view());
  if (--menuDispatchDepth_ == 0) {
    delete retiredMainMenu_;
    retiredMainMenu_ = nullptr;
  }
  return true;
}

void Application::sendAction(std::string_view selector) noexcept {
  call_log::Line().word("action").word(selector).word("to=first-responder").note();
  Window* key = keyWindow();
  if (selector == "performClose:") {
    if (key != nullptr) performClose(key);
  } else if (selector == "performMiniaturize:") {
    if (key != nullptr) miniaturize(key);
  } else if (selector == "performZoom:") {
    if (key != nullptr) zoom(key);
  } else if (selector == "terminate:") {
    terminate();
  }
}

bool Application::chooseMenuItem(std::string_view path) noexcept {
  const Menu* menu = mainMenu_;
  MenuItem* item = nullptr;
  while (menu != nullptr) {
    const size_t slash = path.find('/');
    item = menu->itemWithTitle(path.substr(0, slash));
    if (item == nullptr) return false;
    if (slash == std::string_view::npos) break;
    // Only an enabled item opens its submenu.
    if (!item->enabled) return false;
    path.remove_prefix(slash + 1);
    menu = item->submenu;
    item = nullptr;
  }
  if (item == nullptr || item->submenu != nullptr) return false;
  return performMenuItem(*item);
}

MenuItem* Application::keyEquivalentItem(const InputEvent& event) const noexcept {
  if (event.type != InputEventType::key_down || mainMenu_ == nullptr) return nullptr;
  return findKeyEquivalent(*mainMenu_, event);
}

void Application::orderFrontStandardAboutPanel(const AboutPanelOptions& o) noexcept {
  ++aboutPanelsShown_;
  call_log::Line line;
  line.word("about-panel").text("name", o.applicationName);
  if (o.hasApplicationVersion) line.text("version", o.applicationVersion);
  if (o.hasVersion) line.text("build", o.version);
  if (o.hasCredits) {
    line.text("credits", o.credits)
        .number("credits-size", static_cast<uint64_t>(o.creditsFontSize))
        .text("credits-color", o.creditsColor);
  }
  line.number("icon", o.applicationIcon != nullptr ? 1 : 0).note();
}

}  // namespace vorlin::standin
