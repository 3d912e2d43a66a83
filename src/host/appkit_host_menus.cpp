// The host's menu bar (standard or declared by the runtime), its shortcuts
// with the key-down monitor they are matched in, and the about panel.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "host/appkit_host.hpp"
#include "host/shortcut_keys.hpp"
#include "standin/view.hpp"

namespace vorlin::host {
namespace {

namespace flag = standin::modifier_flag;

// Builds the application's menu bar, either a fixed standard one or one declared through parallel
// arrays, and turns chosen items and key downs into work for the host. Items the host handles
// point back to it, and their selector name picks the method; declared items share one selector
// and carry their command text, which a click reports as an event. Declared shortcuts are copied
// into records chained by hash bucket, and the key-down monitor looks each event up there by the
// same key word and match word. Reports name a window of the host, or the main window when none
// fits. Replacing the shortcuts in the middle of a report is allowed for: the old list is kept
// until the report ends.
constexpr std::string_view kMenuCommandAction = "menuCommandItemClicked:";

// A null pointer array, or text that does not decode, reads as empty text, so callers have one
// case to test for. A null length array passes 0 as the length.
std::string_view menuArrayText(const char* const* ptrs, const uint64_t* lens, size_t i) noexcept {
  if (ptrs == nullptr) return {};
  return decodeText(ptrs[i], lens != nullptr ? lens[i] : 0).value_or(std::string_view{});
}

// Because a missing array reads as zeros, leaving out the menu indices puts all items in menu 0,
// and leaving out the enabled words makes each command item disabled.
uint32_t menuArrayWord(const uint32_t* words, size_t i) noexcept { return words != nullptr ? words[i] : 0; }

// "About NAME" and the like; the text stays empty when memory runs out.
void assignJoined(standin::OwnedBytes& into, std::string_view head, std::string_view tail) noexcept {
  const size_t n = head.size() + tail.size();
  auto* joined = new (std::nothrow) char[n == 0 ? 1 : n];
  if (joined == nullptr) return;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!head.empty()) std::memcpy(joined, head.data(), head.size());
  if (!tail.empty()) std::memcpy(joined + head.size(), tail.data(), tail.size());
  (void)into.assign(std::string_view(joined, n));
  delete[] joined;
}

// The first eight bytes of a key name as one word (zeros past its end).
uint64_t keyWordOf(std::string_view key) noexcept {
  // Starting from zero pads short names, so two names of at most eight bytes are equal when their
  // word and length are equal. handleShortcutEvent relies on this to skip the text comparison for
  // them.
  uint64_t w = 0;
  std::memcpy(&w, key.data(), key.size() < 8 ? key.size() : 8);
  return w;
}

// The key bucket of a key name, by its first word and length.
size_t shortcutBucketOf(uint64_t word, size_t len) noexcept {
  // The multiplication mixes the word and length into the high bits, and the shift by 58 keeps the
  // top six of 64. The result is 0 to 63, so the bucket arrays need at least 64 entries.
  return static_cast<size_t>(((word ^ len) * 0x9E3779B97F4A7C15ull) >> 58);
}

// The window system's flags a declaration asks for, Shift left out.
uint64_t neededFlags(uint32_t modifiers) noexcept {
  uint64_t need = 0;
  // Primary and Command ask for the same flag, so declaring either one or both gives the same
  // shortcut.
  if ((modifiers & (VorlinAppKitModifierPrimary | VorlinAppKitModifierCommand)) != 0) need |= flag::command;
  if ((modifiers & VorlinAppKitModifierControl) != 0) need |= flag::control;
  if ((modifiers & VorlinAppKitModifierOption) != 0) need |= flag::option;
  return need;
}

// A key's length, Command, Control and Option, and Shift as one word: the
// same for a declaration (what it asks for) and a key down (what is held).
constexpr uint32_t kMatchShift = 1u << 16;
uint32_t shortcutMatchWord(size_t keyLen, uint64_t flags, bool shift) noexcept {
  // The length takes bits 0 to 7 and Shift bit 16; the three flags, moved down by 10, have to land
  // between them or the fields would mix. Other held flags are masked out and so cannot prevent a
  // match.
  return static_cast<uint32_t>(keyLen & 0xFF) |
         static_cast<uint32_t>((flags & (flag::command | flag::control | flag::option)) >> 10) |
         (shift ? kMatchShift : 0u);
}

// The actions the host carries out itself, by the item's selector name.
void performHostMenuAction(void* target, standin::MenuItem& item) noexcept {
  // The cast is right only because both places that set this function as an item's perform also
  // set its target to the host.
  auto* host = static_cast<VorlinAppKitHost*>(target);
  const std::string_view action = item.action.view();
  if (action == kMenuCommandAction) {
    host->menuCommandItemClicked(item);
  } else if (action == "showAboutPanel:") {
    host->showAboutPanel();
  } else if (action == "reload:") {
    host->reload();
  } else if (action == "toggleWebInspector:") {
    host->toggleWebInspector();
  }
}

// These names must stay in step with the branches of performHostMenuAction: a name found only
// there gets no target from menuItem, and one found only here gets a target but does nothing. The
// menu command selector is absent because commandMenuItem connects its items itself.
bool hostCarriesOut(std::string_view action) noexcept {
  return action == "showAboutPanel:" || action == "reload:" || action == "toggleWebInspector:";
}

// An item with a submenu of the same title at the end of the bar; null
// when the bar is full or memory runs out.
standin::Menu* addTopLevelMenu(standin::Menu& bar, std::string_view title) noexcept {
  standin::MenuItem* item = bar.addItem();
  if (item == nullptr) return nullptr;
  auto* menu = new (std::nothrow) standin::Menu();
  if (menu == nullptr) return nullptr;
  (void)item->title.assign(title);
  (void)menu->title.assign(title);
  item->setSubmenu(menu);
  return menu;
}

void addSeparator(standin::Menu& menu) noexcept {
  if (standin::MenuItem* item = menu.addItem()) item->setSeparator(true);
}

// The answer says whether the key goes on: true when an adopted surface has the focus or no
// shortcut matched, false once a shortcut has taken it.
bool shortcutMonitor(void* context, const standin::InputEvent& event) noexcept {
  auto* host = static_cast<VorlinAppKitHost*>(context);
  // A surface adopted by the page takes its keys itself.
  const standin::Window* w = event.window;
  if (w != nullptr && w->firstResponder != nullptr && host->viewIsAdoptedSurfaceDescendant(w->firstResponder)) {
    return true;
  }
  return !host->handleShortcutEvent(event);
}

}  // namespace

// ---------------------------------------------------------------------------
// The menu bar

standin::MenuItem* VorlinAppKitHost::menuItem(standin::Menu& menu, std::string_view title, std::string_view action,
                                              std::string_view key, uint64_t modifierMask) noexcept {
  standin::MenuItem* item = menu.addItem();
  if (item == nullptr) return nullptr;
  (void)item->title.assign(title);
  (void)item->action.assign(action);
  (void)item->setKeyEquivalent(key);
  item->setKeyEquivalentModifierMask(modifierMask);
  // Other selectors, such as "copy:" or "terminate:", get no target or perform function here; only
  // the host's own actions are bound to it.
  if (hostCarriesOut(action)) {
    item->target = this;
    item->perform = &performHostMenuAction;
  }
  return item;
}

void VorlinAppKitHost::addApplicationMenuToMenu(standin::Menu& bar) noexcept {
  const std::string_view name = displayName_.view();
  standin::Menu* menu = addTopLevelMenu(bar, name);
  if (menu == nullptr) return;
  // The item is added with an empty title that is joined afterwards, so running out of memory
  // costs the text but not the item or its action.
  if (standin::MenuItem* about = menuItem(*menu, "", "showAboutPanel:", "", 0))
    assignJoined(about->title, "About ", name);
  addSeparator(*menu);
  if (standin::MenuItem* hide = menuItem(*menu, "", "hide:", "h", flag::command)) {
    assignJoined(hide->title, "Hide ", name);
  }
  (void)menuItem(*menu, "Hide Others", "hideOtherApplications:", "h", flag::command | flag::option);
  (void)menuItem(*menu, "Show All", "unhideAllApplications:", "", 0);
  addSeparator(*menu);
  if (standin::MenuItem* quit = menuItem(*menu, "", "terminate:", "q", flag::command)) {
    assignJoined(quit->title, "Quit ", name);
  }
}

void VorlinAppKitHost::buildMenuBar() noexcept {
  auto* bar = new (std::nothrow) standin::Menu();
  if (bar == nullptr) return;
  // The bar is installed before it is filled. A failed allocation above therefore leaves the
  // previous bar in place, while a later failure leaves a shorter new one.
  app_->setMainMenu(bar);
  declaredMenus_ = false;
  addApplicationMenuToMenu(*bar);

  if (standin::Menu* file = addTopLevelMenu(*bar, "File")) {
    (void)menuItem(*file, "Close Window", "performClose:", "w", flag::command);
  }
  if (standin::Menu* edit = addTopLevelMenu(*bar, "Edit")) {
    constexpr std::string_view kUndoKey = "z";
    (void)menuItem(*edit, "Undo", "undo:", kUndoKey, flag::command);
    // The Undo key in upper case: Shift is part of Redo's key.
    const char redoKey = static_cast<char>(kUndoKey[0] - 'a' + 'A');
    (void)menuItem(*edit, "Redo", "redo:", std::string_view(&redoKey, 1), flag::command);
    addSeparator(*edit);
    (void)menuItem(*edit, "Cut", "cut:", "x", flag::command);
    (void)menuItem(*edit, "Copy", "copy:", "c", flag::command);
    (void)menuItem(*edit, "Paste", "paste:", "v", flag::command);
    (void)menuItem(*edit, "Select All", "selectAll:", "a", flag::command);
  }
  if (standin::Menu* view = addTopLevelMenu(*bar, "View")) {
    // Reload and the inspector act on a web view, so they appear only when there is web content.
    // The separator is inside the same condition, or the View menu would otherwise open with one.
    if (hasWebContent_) {
      (void)menuItem(*view, "Reload", "reload:", "r", flag::command);
      (void)menuItem(*view, "Toggle Web Inspector", "toggleWebInspector:", "i", flag::command | flag::option);
      addSeparator(*view);
    }
    (void)menuItem(*view, "Enter Full Screen", "toggleFullScreen:", "f", flag::command | flag::control);
  }
  if (standin::Menu* window = addTopLevelMenu(*bar, "Window")) {
    (void)menuItem(*window, "Minimize", "performMiniaturize:", "m", flag::command);
    (void)menuItem(*window, "Zoom", "performZoom:", "", 0);
    addSeparator(*window);
    (void)menuItem(*window, "Bring All to Front", "arrangeInFront:", "", 0);
    app_->setWindowsMenu(window);
  }
}

standin::MenuItem* VorlinAppKitHost::commandMenuItem(standin::Menu& menu, std::string_view label,
                                                     std::string_view command, std::string_view key, uint32_t modifiers,
                                                     bool enabled, bool checked) noexcept {
  standin::MenuItem* item = menu.addItem();
  if (item == nullptr) return nullptr;
  (void)item->title.assign(label);
  (void)item->action.assign(kMenuCommandAction);
  item->target = this;
  item->perform = &performHostMenuAction;
  item->setEnabled(enabled);
  item->checked = checked;
  // If the command text cannot be copied the flag stays false, and menuCommandItemClicked then
  // reports nothing for this item.
  item->hasRepresentedObject = item->representedObject.assign(command);

  // One character lower-cased; a longer key is a name, lower-cased and
  // looked up. A name longer than any in the table cannot be one.
  char lowered[16];
  // The lower-casing works in place, so it needs a copy of the caller's text. An empty key, or one
  // over 16 bytes, leaves the item without a key equivalent. Code points are counted rather than
  // bytes: a single two-byte letter is used as it is, while "escape", with six, is looked up as a
  // name.
  if (!key.empty() && key.size() <= sizeof lowered) {
    std::memcpy(lowered, key.data(), key.size());
    lowerKeyText(lowered, key.size());
    const std::string_view k(lowered, key.size());
    (void)item->setKeyEquivalent(codePointCount(key) == 1 ? k : VorlinMenuKeyEquivalent(k));
  }
  const uint32_t m = modifiers & 0xFFu;
  // neededFlags leaves Shift out, so it is added here for the menu's mask.
  uint64_t mask = neededFlags(m);
  if ((m & VorlinAppKitModifierShift) != 0) mask |= flag::shift;
  item->setKeyEquivalentModifierMask(mask);
  return item;
}

void VorlinAppKitHost::setMenus(const char* const* titlePtrs, const uint64_t* titleLens, uint64_t menuCount,
                                const uint32_t* itemMenuIndices, const char* const* labelPtrs,
                                const uint64_t* labelLens, const char* const* commandPtrs, const uint64_t* commandLens,
                                const char* const* keyPtrs, const uint64_t* keyLens, const uint32_t* modifiers,
                                const uint32_t* separators, const uint32_t* enabled, const uint32_t* checked,
                                uint64_t itemCount) noexcept {
  // Declaring no menus brings back the standard bar, whatever items were passed.
  if (menuCount == 0) {
    buildMenuBar();
    return;
  }
  auto* bar = new (std::nothrow) standin::Menu();
  if (bar == nullptr) return;
  app_->setMainMenu(bar);
  declaredMenus_ = true;
  addApplicationMenuToMenu(*bar);
  // Every menu scans the whole item list, so items of different menus may be interleaved and still
  // keep their declared order. With two menus and indices 1, 0, 1, menu 0 gets item 1 and menu 1
  // gets items 0 and 2.
  for (uint64_t m = 0; m < menuCount; ++m) {
    standin::Menu* menu = addTopLevelMenu(*bar, menuArrayText(titlePtrs, titleLens, m));
    if (menu == nullptr) break;  // the bar is full
    // Items whose menu index names no menu never match one and are dropped.
    for (uint64_t i = 0; i < itemCount; ++i) {
      if (menuArrayWord(itemMenuIndices, i) != m) continue;
      // A separator ignores the label, command, key and state given at its index.
      if (menuArrayWord(separators, i) != 0) {
        addSeparator(*menu);
        continue;
      }
      (void)commandMenuItem(*menu, menuArrayText(labelPtrs, labelLens, i), menuArrayText(commandPtrs, commandLens, i),
                            menuArrayText(keyPtrs, keyLens, i), menuArrayWord(modifiers, i),
                            menuArrayWord(enabled, i) != 0, menuArrayWord(checked, i) != 0);
    }
  }
}

void VorlinAppKitHost::menuCommandItemClicked(const standin::MenuItem& item) noexcept {
  const std::string_view command = item.hasRepresentedObject ? item.representedObject.view() : std::string_view{};
  if (command.empty()) return;
  emitEvent(VorlinAppKitEvent{.kind = VorlinAppKitEventKindMenuCommand,
                              .windowId = activeCommandWindowId(),
                              .command = {command.data(), command.size()}});
}

std::optional<uint64_t> VorlinAppKitHost::idOfWindow(const standin::Window* w) const noexcept {
  if (w == nullptr) return std::nullopt;
  // Only the pointer is compared until a window of the host matches, so the id of a window the
  // host does not own is never reported.
  for (const HostWindow& hw : windows_) {
    if (hw.window == w) return w->id;
  }
  return std::nullopt;
}

uint64_t VorlinAppKitHost::activeCommandWindowId() const noexcept {
  // window_ stands in only when there is no key window. A key window that is not one of the host's
  // gives the main window's id.
  const standin::Window* w = app_->keyWindow() != nullptr ? app_->keyWindow() : window_;
  return idOfWindow(w).value_or(kMainWindowId);
}

// ---------------------------------------------------------------------------
// Shortcuts

void VorlinAppKitHost::setShortcuts(const char* const* idPtrs, const uint64_t* idLens, const char* const* keyPtrs,
                                    const uint64_t* keyLens, const uint32_t* modifiers, uint64_t count) noexcept {
  // The first pass counts the usable entries to size the list and the second fills it. Both must
  // apply the same test for empty text, or the second would write past the end.
  size_t kept = 0;
  for (uint64_t i = 0; i < count; ++i) {
    kept += !menuArrayText(idPtrs, idLens, i).empty() && !menuArrayText(keyPtrs, keyLens, i).empty() ? 1 : 0;
  }
  std::unique_ptr<ShortcutRecord[]> list;
  if (kept > 0) {
    list.reset(new (std::nothrow) ShortcutRecord[kept]);
    // Returning here, or on a failed copy below, happens before any member changes, so the earlier
    // shortcuts stay in force. A count of zero does go on and clears them.
    if (list == nullptr) return;
  }
  size_t k = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const std::string_view id = menuArrayText(idPtrs, idLens, i);
    const std::string_view key = menuArrayText(keyPtrs, keyLens, i);
    if (id.empty() || key.empty()) continue;
    ShortcutRecord& r = list[k++];
    if (!r.id.assign(id) || !r.key.assign(key)) return;
    // Lower-casing has to come before keyWordOf, since the word must describe the text that is
    // stored and compared.
    lowerKeyText(r.key.data(), r.key.size());
    r.modifiers = menuArrayWord(modifiers, i);
    r.keyWord = keyWordOf(r.key.view());
    r.match = shortcutMatchWord(r.key.size(), neededFlags(r.modifiers), (r.modifiers & VorlinAppKitModifierShift) != 0);
  }
  // Each bucket chains its shortcuts in declaration order, so the first
  // match in a bucket is the first in the list.
  uint32_t heads[kShortcutBuckets]{}, tails[kShortcutBuckets]{};
  for (size_t i = 0; i < kept; ++i) {
    const size_t b = shortcutBucketOf(list[i].keyWord, list[i].key.size());
    // Links are index plus one, so that zero can mean an empty bucket or the end of a chain. If
    // records 0 and 2 share a bucket, its head is 1, record 0 links to 3, and the tail ends as 3.
    const auto link = static_cast<uint32_t>(i + 1);
    if (heads[b] == 0) {
      heads[b] = link;
    } else {
      list[tails[b] - 1].nextInBucket = link;
    }
    tails[b] = link;
  }
  // A list replaced while one of its shortcuts is being reported stays
  // until the report returns.
  if (shortcutEmitDepth_ > 0 && retiredShortcuts_ == nullptr) retiredShortcuts_ = std::move(shortcuts_);
  // The list, count and buckets change together, because the bucket heads are positions in this
  // very list.
  shortcuts_ = std::move(list);
  shortcutCount_ = kept;
  std::copy(std::begin(heads), std::end(heads), shortcutBuckets_);
}

bool VorlinAppKitHost::handleShortcutEvent(const standin::InputEvent& event) noexcept {
  if (event.type != standin::InputEventType::key_down) return false;
  const ShortcutKeyName name = VorlinShortcutKeyForEvent(event);
  // An event that yields no key name cannot match and is left for others.
  if (name.len == 0) return false;
  const std::string_view key = name.view();
  const uint64_t word = name.firstWord();
  const bool shiftHeld = (event.modifierFlags & flag::shift) != 0;
  // Pass 1 wants the declaration to equal what is held, Shift included.
  // Pass 2, for a shifted symbol key, lets a declaration without Shift fire
  // once no declaration with Shift has taken the key.
  const uint32_t held = shortcutMatchWord(name.len, event.modifierFlags, shiftHeld);
  // A shifted letter gets one pass only, so a declaration of Command and K does not fire while
  // Shift is also held.
  const int passes = shiftHeld && name.len == 1 && isShiftedSymbolKey(key[0]) ? 2 : 1;
  // With no shortcuts set every head is zero, so the loop below never touches the null list.
  const uint32_t head = shortcutBuckets_[shortcutBucketOf(word, name.len)];
  for (int pass = 0; pass < passes; ++pass) {
    const uint32_t want = pass == 0 ? held : held & ~kMatchShift;
    for (uint32_t link = head; link != 0; link = shortcuts_[link - 1].nextInBucket) {
      const ShortcutRecord& s = shortcuts_[link - 1];
      if (s.keyWord != word || s.match != want) continue;
      // The word covers just the first eight bytes, so longer names need their full text compared.
      if (name.len > 8 && s.key.view() != key) continue;
      // The report may replace shortcuts_, so the search must end here and not follow the chain
      // any further.
      emitShortcut(s, event);
      return true;
    }
  }
  return false;
}

void VorlinAppKitHost::emitShortcut(const ShortcutRecord& shortcut, const standin::InputEvent& event) noexcept {
  const standin::Window* w = event.window != nullptr ? event.window : app_->keyWindow();
  const std::string_view id = shortcut.id.view();
  const std::string_view key = shortcut.key.view();
  // The id and key in the event are views into the record, which must therefore outlive emitEvent.
  // The modifiers are those declared, not those held.
  VorlinAppKitEvent e{};
  e.kind = VorlinAppKitEventKindShortcut;
  e.windowId = idOfWindow(w).value_or(kMainWindowId);
  e.shortcutId = {id.data(), id.size()};
  e.shortcutKey = {key.data(), key.size()};
  e.modifiers = shortcut.modifiers;
  // The depth counts reports nested inside one another. Only the outermost frees the retired list,
  // since an outer report may still be using a record in it.
  ++shortcutEmitDepth_;
  emitEvent(e);
  if (--shortcutEmitDepth_ == 0) retiredShortcuts_.reset();
}

void VorlinAppKitHost::installShortcutEventMonitor() noexcept {
  // Zero means no monitor is installed. Without this check a second call would add another monitor
  // and lose the id needed to remove the first. The monitor keeps this host as its context, so it
  // has to be removed before the host goes away.
  if (shortcutEventMonitor_ != 0) return;
  shortcutEventMonitor_ = app_->addLocalMonitor(standin::event_mask::key_down, &shortcutMonitor, this);
}

void VorlinAppKitHost::removeShortcutEventMonitor() noexcept {
  app_->removeMonitor(shortcutEventMonitor_);
  // Clearing the id lets the monitor be installed again later.
  shortcutEventMonitor_ = 0;
}

// ---------------------------------------------------------------------------
// The about panel and the web entries

void VorlinAppKitHost::showAboutPanel() noexcept {
  standin::AboutPanelOptions o;
  o.applicationName = displayName_.view();
  o.applicationIcon = app_->applicationIconImage();
  if (!appVersion_.empty()) {
    o.hasApplicationVersion = true;
    o.applicationVersion = appVersion_.view();
    // An empty build number keeps the panel from adding one in parentheses.
    o.hasVersion = true;
  }
  // Without a description the credits flag stays unset, and the font size and colour are not set
  // either.
  if (!aboutDescription_.empty()) {
    o.hasCredits = true;
    o.credits = aboutDescription_.view();
    o.creditsFontSize = 11;
    o.creditsColor = "secondaryLabelColor";
  }
  app_->orderFrontStandardAboutPanel(o);
}

VorlinWebView* VorlinAppKitHost::mainWebViewForWindow(const standin::Window* w) const noexcept {
  const std::optional<uint64_t> id = idOfWindow(w);
  // A key window with no main web view of its own, one the host does not own, or no key window at
  // all falls back to the web view of window_. The result is null when that is missing too.
  if (id) {
    if (VorlinWebView* own = mainWebView(*id)) return own;
  }
  return window_ != nullptr ? mainWebView(window_->id) : nullptr;
}

void VorlinAppKitHost::reload() noexcept {
  VorlinWebView* web = mainWebViewForWindow(app_->keyWindow());
  // With no web view to reload, no frame is scheduled either.
  if (web == nullptr) return;
  (void)web->web->reload();
  scheduleFrame();
}

void VorlinAppKitHost::toggleWebInspector() noexcept {
  // Shows the inspector; an open one stays.
  VorlinWebView* web = mainWebViewForWindow(app_->keyWindow());
  // The selector is looked up first, so where the web view does not offer it the menu item does
  // nothing.
  if (web != nullptr && standin::WebView::respondsTo("_showInspector")) web->web->showInspector();
}

}  // namespace vorlin::host
