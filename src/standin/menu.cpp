#include "standin/menu.hpp"

#include <cstring>
#include <new>

#include "standin/application.hpp"
#include "standin/call_log.hpp"
#include "standin/responder.hpp"

namespace vorlin::standin {

namespace {

uint64_t wordOf(std::string_view text) noexcept {
  uint64_t w = 0;
  if (!text.empty()) std::memcpy(&w, text.data(), text.size() < 8 ? text.size() : 8);
  return w;
}

bool isUpperKeyLetter(char c) noexcept { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool KeyEquivalent::assign(std::string_view text) noexcept {
  clear();
  if (text.size() > kCapacity) return false;
  if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
  len_ = static_cast<uint8_t>(text.size());
  impliesShift_ = len_ == 1 && isUpperKeyLetter(bytes_[0]);
  matchWord_ = wordOf(text);
  if (impliesShift_) matchWord_ += 'a' - 'A';
  return true;
}

MenuItem::~MenuItem() { delete submenu_; }

bool MenuItem::setKeyEquivalent(std::string_view key) noexcept { return keyEquivalent_.assign(key); }

void MenuItem::setSubmenu(Menu* menu) noexcept {
  if (menu == submenu_) return;
  delete submenu_;
  submenu_ = menu;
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

// A key down is matched as the window system matches key equivalents: its
// characters ignoring modifiers equal the key equivalent (a single
// upper-case letter on either side read as its lower-case letter, which on
// the item also asks for Shift), and the item's flags equal the event's
// Command, Control, Option and Shift. Enabled items only, submenus walked
// in order.
MenuItem* Menu::itemForKey(const EventText& typed, uint64_t flags) const noexcept {
  // An empty key equivalent never matches, and none is longer than its room.
  if (typed.len == 0 || typed.len > KeyEquivalent::kCapacity) return nullptr;
  uint64_t word = typed.firstWord();
  if (typed.len == 1 && isUpperKeyLetter(typed.bytes[0])) word += 'a' - 'A';
  const uint64_t held = flags & modifier_flag::key_equivalent;
  for (size_t i = 0; i < count_; ++i) {
    MenuItem& item = *items_[i];
    if (item.separator_ || !item.enabled_) continue;
    if (item.submenu_ != nullptr) {
      if (MenuItem* found = item.submenu_->itemForKey(typed, flags)) return found;
      continue;
    }
    const KeyEquivalent& key = item.keyEquivalent_;
    if (key.empty() || key.size() != typed.len || key.matchWord() != word) continue;
    const uint64_t asks =
        (item.mask_ & modifier_flag::key_equivalent) | (key.impliesShift() ? modifier_flag::shift : 0);
    if (asks == held) return &item;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The application's menus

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
  if (!validateMenuItem(item)) return false;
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

namespace {

// The responder of the key window's first responder, when it takes the action.
Responder* actionResponder(const Window* key, std::string_view selector) noexcept {
  if (key == nullptr || key->firstResponder == nullptr) return nullptr;
  Responder* r = key->firstResponder->responder;
  return r != nullptr && r->respondsToAction(selector) ? r : nullptr;
}

}  // namespace

void Application::sendAction(std::string_view selector) noexcept {
  if (call_log::hasSink()) call_log::LineBuilder().word("action").word(selector).word("to=first-responder").note();
  Window* key = keyWindow();
  if (Responder* r = actionResponder(key, selector)) {
    r->performAction(selector);
  } else if (selector == "performClose:") {
    if (key != nullptr) performClose(key);
  } else if (selector == "performMiniaturize:") {
    if (key != nullptr) miniaturize(key);
  } else if (selector == "performZoom:") {
    if (key != nullptr) zoom(key);
  } else if (selector == "terminate:") {
    terminate();
  }
}

bool Application::validateMenuItem(const MenuItem& item) const noexcept {
  if (!item.enabled() || item.separator()) return false;
  if (item.target != nullptr) return true;
  const Responder* r = actionResponder(keyWindow(), item.action.view());
  return r == nullptr || r->validateMenuAction(item.action.view());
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
    if (!item->enabled()) return false;
    path.remove_prefix(slash + 1);
    menu = item->submenu();
    item = nullptr;
  }
  if (item == nullptr || item->submenu() != nullptr) return false;
  return performMenuItem(*item);
}

MenuItem* Application::keyEquivalentItem(const InputEvent& event) const noexcept {
  if (event.type != InputEventType::key_down || mainMenu_ == nullptr) return nullptr;
  return mainMenu_->itemForKey(event.charactersIgnoringModifiers, event.modifierFlags);
}

void Application::orderFrontStandardAboutPanel(const AboutPanelOptions& o) noexcept {
  ++aboutPanelsShown_;
  call_log::LineBuilder line;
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
