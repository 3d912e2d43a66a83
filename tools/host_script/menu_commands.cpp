// The menu family: the menu bar (standard or declared), shortcuts, key
// events, menu choices, the about panel and extra windows to send them to.
#include <cstdio>
#include <string>
#include <vector>

#include "host/appkit_host.hpp"
#include "host/vorlin_appkit.h"
#include "host_script.hpp"
#include "standin/application.hpp"
#include "standin/events.hpp"
#include "standin/menu.hpp"

namespace vorlin::tools::host_script {

const char* const kMenuUsage =
    "  menus [MENU…]                   declare menus (none: the standard bar), each MENU being\n"
    "                                  TITLE:ITEM,ITEM,… with ITEM '-' (a separator) or\n"
    "                                  LABEL/COMMAND/KEY/MODS[/FLAGS] (FLAGS: d disabled, c checked;\n"
    "                                  texts percent-decoded, fields may be empty)\n"
    "  menubar                         print the menu bar: 'menu TITLE item=… action=… key=… mask=…'\n"
    "                                  per item ('menu TITLE separator'), then 'windows-menu TITLE'\n"
    "  shortcut ID KEY MODS            add a shortcut to the list and declare the whole list (MODS\n"
    "                                  here and in menus: primary, command, control, option, shift\n"
    "                                  joined by '+', or '-')\n"
    "  shortcuts [clear|again]         print the host's shortcuts; clear: declare none; again: the\n"
    "                                  list once more (\"\" is an empty text word)\n"
    "  key CHARS IGNORING MODS [window=N] [repeat]\n"
    "                                  a key down (MODS: command, control, option, shift, capslock,\n"
    "                                  function joined by '+', or '-'; window=0: none; default: the\n"
    "                                  key window)\n"
    "  choose MENU/ITEM                choose a menu item by its titles as a click would\n"
    "  about                           choose the application menu's About item\n";

namespace {

namespace flag = standin::modifier_flag;

// Owns its texts, because the entries outlive the script line they came from and are sent again
// with each later shortcut.
struct ShortcutLine {
  std::string id, key;
  uint32_t modifiers = 0;
};

// The shortcuts the script declared so far, in order.
std::vector<ShortcutLine>& declaredShortcuts() {
  // One list for the whole process, not part of Session; it grows by "shortcut" and is emptied by
  // "shortcuts clear".
  static std::vector<ShortcutLine> list;
  return list;
}

// A text word; "" is the empty text.
std::optional<std::string> textWord(std::string_view word) {
  // Compared before decoding. The script is split at blanks, so an empty word could not be written
  // otherwise.
  if (word == "\"\"") return std::string();
  return decodeWord(word);
}

// Keeps empty parts, unlike the splitting at blanks: "Open//o/-" gives four parts with the second
// empty, and an empty text gives one empty part. The parts are views into the text.
std::vector<std::string_view> splitAt(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find(sep, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// The window system's flags of a key: names joined by '+', or '-'.
std::optional<uint64_t> parseKeyFlags(std::string_view word) {
  if (word == "-" || word == "0") return 0;
  uint64_t flags = 0;
  // An empty word or a trailing '+' yields an empty name, which matches nothing and is refused.
  for (const std::string_view name : splitAt(word, '+')) {
    if (name == "command") {
      flags |= flag::command;
    } else if (name == "control") {
      flags |= flag::control;
    } else if (name == "option") {
      flags |= flag::option;
    } else if (name == "shift") {
      flags |= flag::shift;
    } else if (name == "capslock") {
      flags |= flag::caps_lock;
    } else if (name == "function") {
      flags |= flag::function;
    } else {
      return std::nullopt;
    }
  }
  return flags;
}

// Names come in this fixed order, however the script wrote them, so output stays comparable. Caps
// lock and function bits are left out.
std::string maskText(uint64_t mask) {
  std::string s;
  const auto add = [&s](const char* name) {
    if (!s.empty()) s += '+';
    s += name;
  };
  if ((mask & flag::command) != 0) add("command");
  if ((mask & flag::control) != 0) add("control");
  if ((mask & flag::option) != 0) add("option");
  if ((mask & flag::shift) != 0) add("shift");
  return s.empty() ? "-" : s;
}

// A key equivalent: one character that is no printable ASCII as U+XXXX,
// anything else as a word.
std::string keyText(std::string_view key) {
  // An empty key leaves n at 0 and falls through to encodeWord, which gives an empty value.
  const auto b0 = key.empty() ? 0u : static_cast<unsigned char>(key[0]);
  uint32_t cp = 0;
  size_t n = 0;
  if (key.size() == 1) {
    cp = b0;
    n = 1;
  } else if (key.size() == 2 && (b0 & 0xE0) == 0xC0) {
    // Two bytes of UTF-8: C3 A9 gives 3 << 6 | 0x29 = 0xE9, printed as U+00E9.
    cp = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(key[1]) & 0x3Fu);
    n = 2;
  } else if (key.size() == 3 && (b0 & 0xF0) == 0xE0) {
    // Three bytes reach the private code points AppKit uses for function keys: EF 9C 80 gives F000
    // | 700 | 0, printed as U+F700, the up arrow.
    cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(key[1]) & 0x3Fu) << 6) |
         (static_cast<unsigned char>(key[2]) & 0x3Fu);
    n = 3;
  }
  // A blank counts as not printable here and prints as U+0020. Longer texts and four-byte
  // characters leave n at 0 and are percent-encoded instead.
  if (n != 0 && (cp <= 0x20 || cp >= 0x7F)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
  }
  return encodeWord(key);
}

// Element i of each array describes shortcut i. The pointers borrow from the kept list, which must
// not change until the call has returned; lengths go along, so no terminating zero is relied on.
void declareShortcuts(Session& session) {
  const std::vector<ShortcutLine>& list = declaredShortcuts();
  std::vector<const char*> ids, keys;
  std::vector<uint64_t> idLens, keyLens;
  std::vector<uint32_t> mods;
  for (const ShortcutLine& s : list) {
    ids.push_back(s.id.data());
    idLens.push_back(s.id.size());
    keys.push_back(s.key.data());
    keyLens.push_back(s.key.size());
    mods.push_back(s.modifiers);
  }
  vorlin_appkit_set_shortcuts(session.host, ids.data(), idLens.data(), keys.data(), keyLens.data(), mods.data(),
                              list.size());
}

// Parses the whole line before it calls the host, so a mistake in any word leaves the menus as
// they were. "File:Open/open/o/primary,-,Quit/quit/q/command/d" gives menu 0 with three items:
// Open, a separator and a disabled Quit.
void runMenus(Session& session, const Line& line) {
  struct Item {
    // The index of the item's menu in titles; the items of all menus share one flat list.
    uint32_t menu = 0;
    std::string label, command, key;
    uint32_t modifiers = 0;
    bool separator = false, enabled = true, checked = false;
  };
  std::vector<std::string> titles;
  std::vector<Item> items;
  for (size_t w = 1; w < line.words.size(); ++w) {
    const std::string_view decl = line.words[w];
    const size_t colon = decl.find(':');
    // Without a colon the whole word is the title. Splitting comes before decoding, so a colon
    // inside a title has to be written %3A, as %2C and %2F stand for a comma and a slash in an
    // item.
    const auto title = textWord(decl.substr(0, colon));
    if (!title) return fail(line, "bad menu title in " + std::string(decl));
    const auto menu = static_cast<uint32_t>(titles.size());
    titles.push_back(*title);
    // "File" and "File:" both declare a menu without items.
    if (colon == std::string_view::npos || colon + 1 == decl.size()) continue;
    for (const std::string_view itemDecl : splitAt(decl.substr(colon + 1), ',')) {
      Item item;
      item.menu = menu;
      if (itemDecl == "-") {
        // The other fields keep their defaults, so a separator goes over with empty texts and
        // counts as enabled.
        item.separator = true;
        items.push_back(item);
        continue;
      }
      const std::vector<std::string_view> f = splitAt(itemDecl, '/');
      // With fewer than four fields the four values stay empty and the one test below refuses the
      // item. Empty texts pass, but MODS needs '-' or '0' for none, as an empty one is refused.
      const auto label = f.size() >= 4 ? decodeWord(f[0]) : std::nullopt;
      const auto command = f.size() >= 4 ? decodeWord(f[1]) : std::nullopt;
      const auto key = f.size() >= 4 ? decodeWord(f[2]) : std::nullopt;
      const auto mods = f.size() >= 4 ? parseModifiers(f[3]) : std::nullopt;
      if (!label || !command || !key || !mods || f.size() > 5) {
        return fail(line, "menu item LABEL/COMMAND/KEY/MODS[/FLAGS], not " + std::string(itemDecl));
      }
      item.label = *label;
      item.command = *command;
      item.key = *key;
      item.modifiers = *mods;
      // Flags may come in either order, as in "dc"; without a fifth field the loop runs over
      // nothing.
      for (const char c : f.size() == 5 ? f[4] : std::string_view{}) {
        if (c == 'd') {
          item.enabled = false;
        } else if (c == 'c') {
          item.checked = true;
        } else {
          return fail(line, "menu item flags are d and c");
        }
      }
      items.push_back(std::move(item));
    }
  }
  std::vector<const char*> titlePtrs, labelPtrs, commandPtrs, keyPtrs;
  std::vector<uint64_t> titleLens, labelLens, commandLens, keyLens;
  // The yes and no values are 32-bit numbers because the call takes plain arrays, and a vector of
  // bool has no data() to pass.
  std::vector<uint32_t> menuIndices, modifiers, separators, enabled, checked;
  // Pointers are collected when both lists are complete. Taken earlier, they could dangle: a
  // growing vector moves its strings, and a short string keeps its characters inside the object.
  for (const std::string& t : titles) {
    titlePtrs.push_back(t.data());
    titleLens.push_back(t.size());
  }
  for (const Item& i : items) {
    menuIndices.push_back(i.menu);
    labelPtrs.push_back(i.label.data());
    labelLens.push_back(i.label.size());
    commandPtrs.push_back(i.command.data());
    commandLens.push_back(i.command.size());
    keyPtrs.push_back(i.key.data());
    keyLens.push_back(i.key.size());
    modifiers.push_back(i.modifiers);
    separators.push_back(i.separator ? 1 : 0);
    enabled.push_back(i.enabled ? 1 : 0);
    checked.push_back(i.checked ? 1 : 0);
  }
  // Without menu words the counts are 0, which the usage text gives as the way back to the
  // standard bar.
  vorlin_appkit_set_menus(session.host, titlePtrs.data(), titleLens.data(), titles.size(), menuIndices.data(),
                          labelPtrs.data(), labelLens.data(), commandPtrs.data(), commandLens.data(), keyPtrs.data(),
                          keyLens.data(), modifiers.data(), separators.data(), enabled.data(), checked.data(),
                          items.size());
}

void printMenuBar(Session& session) {
  const standin::Application& app = session.object().application();
  // Reads the application's own menu bar, so the output shows what the host built and not what the
  // script asked for.
  const standin::Menu* bar = app.mainMenu();
  if (bar == nullptr) return out("menubar none");
  for (size_t i = 0; i < bar->itemCount(); ++i) {
    const standin::MenuItem* top = bar->itemAt(i);
    // An empty title prints as two quotes, the same spelling textWord reads, so the line keeps a
    // visible word in that place.
    const std::string title = top->title.empty() ? "\"\"" : encodeWord(top->title.view());
    if (top->submenu() == nullptr) {
      out("menu " + title);
      continue;
    }
    // A submenu without items prints no line.
    for (size_t j = 0; j < top->submenu()->itemCount(); ++j) {
      const standin::MenuItem* item = top->submenu()->itemAt(j);
      if (item->separator()) {
        out("menu " + title + " separator");
        continue;
      }
      std::string s = "menu " + title + " item=" + encodeWord(item->title.view()) +
                      " action=" + encodeWord(item->action.view()) + " key=" + keyText(item->keyEquivalent().view()) +
                      " mask=" + maskText(item->keyEquivalentModifierMask());
      if (item->target != nullptr) s += " target=host";
      // Tests the presence and not the text, so an item with an empty command still shows
      // "command=".
      if (item->hasRepresentedObject) s += " command=" + encodeWord(item->representedObject.view());
      if (!item->enabled()) s += " disabled";
      if (item->checked) s += " checked";
      out(s);
    }
  }
  if (const standin::Menu* windows = app.windowsMenu()) out("windows-menu " + encodeWord(windows->title.view()));
}

void runShortcuts(Session& session, const Line& line) {
  if (line.words.size() == 2 && line.words[1] == "clear") {
    // The kept list is emptied first, so a later "shortcut" starts from nothing instead of
    // bringing the old ones back.
    declaredShortcuts().clear();
    return declareShortcuts(session);
  }
  // Sends the same list once more without a change to it.
  if (line.words.size() == 2 && line.words[1] == "again") return declareShortcuts(session);
  if (line.words.size() != 1) return fail(line, "shortcuts [clear|again]");
  const host::VorlinAppKitHost& h = session.object();
  // Prints the host's records and not the kept list. The modifiers come out as a decimal mask of
  // the host's bits, unlike the names "menubar" prints.
  out("shortcuts count=" + std::to_string(h.shortcutCount()));
  for (size_t i = 0; i < h.shortcutCount(); ++i) {
    const host::ShortcutRecord* s = h.shortcut(i);
    out("shortcut id=" + encodeWord(s->id.view()) + " key=" + encodeWord(s->key.view()) +
        " modifiers=" + std::to_string(s->modifiers));
  }
}

void runKey(Session& session, const Line& line) {
  standin::Application& app = session.object().application();
  const auto chars = line.words.size() >= 4 ? textWord(line.words[1]) : std::nullopt;
  const auto ignoring = line.words.size() >= 4 ? textWord(line.words[2]) : std::nullopt;
  const auto flags = line.words.size() >= 4 ? parseKeyFlags(line.words[3]) : std::nullopt;
  if (!chars || !ignoring || !flags) return fail(line, "key CHARS IGNORING MODS [window=N] [repeat]");
  standin::InputEvent e;
  e.type = standin::InputEventType::key_down;
  // The event's texts have a fixed capacity, so assign can refuse; the line then fails before
  // anything is sent.
  if (!e.characters.assign(*chars) || !e.charactersIgnoringModifiers.assign(*ignoring)) {
    return fail(line, "a key's characters take at most 32 bytes");
  }
  e.modifierFlags = *flags;
  e.isRepeat = line.flag("repeat");
  // The default, which a window option below replaces.
  e.window = app.keyWindow();
  if (const auto w = line.option("window")) {
    const auto id = parseUnsigned(*w);
    if (!id) return fail(line, "window=N");
    // 0 sends the event without a window on purpose. An unknown number also gives null, so the
    // next line tells the two apart and reports it rather than sending a key to no window.
    e.window = *id == 0 ? nullptr : session.object().windowWithId(*id);
    if (*id != 0 && e.window == nullptr) return fail(line, "no window " + *w);
  }
  // Prints no result of its own; what the key sets off shows as event and call lines.
  app.sendEvent(e);
}

void runAbout(Session& session, const Line& line) {
  standin::Application& app = session.object().application();
  const standin::Menu* bar = app.mainMenu();
  // Goes by position, the first item of the first menu, so it does not depend on the titles. With
  // declared menus that is whatever item stands there.
  const standin::MenuItem* top = bar != nullptr ? bar->itemAt(0) : nullptr;
  standin::MenuItem* about = top != nullptr && top->submenu() != nullptr ? top->submenu()->itemAt(0) : nullptr;
  if (about == nullptr) return fail(line, "the menu bar has no application menu");
  out("result " + std::to_string(app.performMenuItem(*about) ? 1 : 0));
}

}  // namespace

// Answers true for its own words even when the arguments were bad, so step does not go on to
// report an unknown command. A "key" line gets here when the surface family, asked first, has
// declined it.
bool runMenuCommand(Session& session, const Line& line) {
  const std::string_view command = line.words[0];
  if (command == "menus") {
    runMenus(session, line);
  } else if (command == "menubar") {
    printMenuBar(session);
  } else if (command == "shortcut") {
    const auto id = line.words.size() == 4 ? textWord(line.words[1]) : std::nullopt;
    const auto key = line.words.size() == 4 ? textWord(line.words[2]) : std::nullopt;
    const auto mods = line.words.size() == 4 ? parseModifiers(line.words[3]) : std::nullopt;
    if (!id || !key || !mods) {
      fail(line, "shortcut ID KEY MODS");
    } else {
      // Added after the three values are known to be good, so a refused line leaves the list
      // alone. Nothing looks for an equal entry, so the same shortcut given twice is sent twice.
      declaredShortcuts().push_back({*id, *key, *mods});
      declareShortcuts(session);
    }
  } else if (command == "shortcuts") {
    runShortcuts(session, line);
  } else if (command == "key") {
    runKey(session, line);
  } else if (command == "choose") {
    const auto path = line.words.size() == 2 ? decodeWord(line.words[1]) : std::nullopt;
    if (!path) {
      fail(line, "choose MENU/ITEM");
    } else {
      // Prints 1 when the application reports the item as chosen and 0 when not; a 0 is an answer,
      // not a script error.
      out("result " + std::to_string(session.object().application().chooseMenuItem(*path) ? 1 : 0));
    }
  } else if (command == "about") {
    runAbout(session, line);
  } else {
    return false;
  }
  return true;
}

}  // namespace vorlin::tools::host_script
