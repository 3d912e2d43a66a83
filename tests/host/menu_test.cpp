// What scripts cannot reach of the host's menus and shortcuts: the key name
// of an event and the named-key table row by row, lower-casing, null and
// malformed arrays at the interface, texts of a report that stay readable
// while the runtime replaces their list from inside the report, the
// key-down monitor's lifetime and the about panel's icon.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_support.hpp"
#include "host/shortcut_keys.hpp"
#include "standin/call_log.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::test::host_menu_test {

using namespace vorlin::host;
namespace st = vorlin::standin;

// Builds a key-down event from one text, put both in the characters as typed and in those without
// modifiers, so the host finds the same key whichever it reads. The assign results are checked
// here because a refused text would otherwise send an event without the intended characters.
st::InputEvent keyDown(std::string_view ignoring, uint64_t flags) {
  st::InputEvent e;
  e.type = st::InputEventType::key_down;
  EXPECT_TRUE(e.characters.assign(ignoring));
  EXPECT_TRUE(e.charactersIgnoringModifiers.assign(ignoring));
  e.modifierFlags = flags;
  return e;
}

// encode writes at most four bytes and returns how many. That count becomes the string's length,
// as the buffer has no terminator. 0xF700, for one, gives the three bytes EF 9C 80.
std::string utf8(uint32_t cp) {
  char bytes[4];
  return std::string(bytes, vorlin::utf8::encode(cp, bytes));
}

// Characters with an entry in the table are named by the first one alone, so "?x" gives "/". Text
// without such an entry comes back whole and lower-cased, as "AB" gives "ab".
TEST(ShortcutKeys, AnEventNamesTheKeyItsCharactersStartWith) {
  struct Row {
    std::string ignoring, want;
  };
  // Shifted symbols name the unshifted key of a US layout, so "!" is "1" and "{" is "[". A byte
  // that is no UTF-8 and the empty text come back unchanged, so an event the host cannot name
  // still yields a harmless text to compare with.
  std::vector<Row> rows = {
      {"\t", "tab"},
      {"\x19", "tab"},
      {"\r", "enter"},
      {"\x1B", "escape"},
      {" ", "space"},
      {"\x7F", "backspace"},
      {"!", "1"},
      {"@", "2"},
      {"#", "3"},
      {"$", "4"},
      {"%", "5"},
      {"^", "6"},
      {"&", "7"},
      {"*", "8"},
      {"(", "9"},
      {")", "0"},
      {"_", "-"},
      {"+", "="},
      {"{", "["},
      {"}", "]"},
      {"|", "\\"},
      {":", ";"},
      {"\"", "'"},
      {"<", ","},
      {">", "."},
      {"?", "/"},
      {"~", "`"},
      {"?x", "/"},
      {"k", "k"},
      {"K", "k"},
      {"AB", "ab"},
      {"/", "/"},
      {"1", "1"},
      {"\xC3\x84", "\xC3\xA4"},  // Ä
      {"\xCE\xA9", "\xCF\x89"},  // Ω
      {"\xD0\xAF", "\xD1\x8F"},  // Я
      {"\xFF", "\xFF"},
      {"", ""},
  };
  // The code points AppKit reserves for function keys. F1 to F12 are consecutive from 0xF704, so
  // f5 is 0xF704 + 4 = 0xF708 and f12 is 0xF704 + 11 = 0xF70F.
  const std::pair<uint32_t, const char*> functionKeys[] =
      {
          {0xF700, "arrowup"}, {0xF701, "arrowdown"}, {0xF702, "arrowleft"}, {0xF703, "arrowright"},
          {0xF727, "insert"},  {0xF728, "delete"},    {0xF729, "home"},      {0xF72B, "end"},
          {0xF72C, "pageup"},  {0xF72D, "pagedown"},  {0xF704, "f1"},        {0xF708, "f5"},
          {0xF70F, "f12"},     {0xF72A, nullptr},  // a function key without a name keeps its character
      };
  // A null name stands for a code point expected back as its own UTF-8 bytes.
  for (const auto& [cp, name] : functionKeys) rows.push_back({utf8(cp), name != nullptr ? name : utf8(cp)});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ignoring);
    EXPECT_EQ(VorlinShortcutKeyForEvent(keyDown(r.ignoring, 0)).view(), r.want);
  }
}

// Checks the table in both directions: each name gives its code point, and the host lists exactly
// these names.
TEST(ShortcutKeys, TheNamedKeyTableHoldsTwentySevenKeys) {
  const std::pair<const char*, uint32_t> want[] = {
      {"escape", 0x1B},    {"enter", 0x0D},       {"tab", 0x09},         {"space", 0x20},        {"backspace", 0x7F},
      {"arrowup", 0xF700}, {"arrowdown", 0xF701}, {"arrowleft", 0xF702}, {"arrowright", 0xF703}, {"delete", 0xF728},
      {"home", 0xF729},    {"end", 0xF72B},       {"pageup", 0xF72C},    {"pagedown", 0xF72D},   {"insert", 0xF727},
      {"f1", 0xF704},      {"f2", 0xF705},        {"f3", 0xF706},        {"f4", 0xF707},         {"f5", 0xF708},
      {"f6", 0xF709},      {"f7", 0xF70A},        {"f8", 0xF70B},        {"f9", 0xF70C},         {"f10", 0xF70D},
      {"f11", 0xF70E},     {"f12", 0xF70F},
  };
  // Ties this list to the host's count, so a key added there without a row here stops the build.
  static_assert(std::size(want) == kMenuKeyEquivalentCount);
  // A set drops duplicates, so a size equal to the count proves the listed names distinct. With
  // each wanted name found below, the two lists are then the same.
  std::set<std::string> listed;
  for (size_t i = 0; i < kMenuKeyEquivalentCount; ++i) listed.insert(std::string(menuKeyEquivalentName(i)));
  EXPECT_EQ(listed.size(), kMenuKeyEquivalentCount);
  for (const auto& [name, cp] : want) {
    SCOPED_TRACE(name);
    EXPECT_EQ(VorlinMenuKeyEquivalent(name), utf8(cp));
    EXPECT_EQ(listed.count(name), 1u);
  }
  // Names come lower-cased; others have no key equivalent.
  for (const char* name : {"F5", "Enter", "f13", "", "pagedownx", "notakey"}) {
    // "F5" and "Enter" fail by their capitals alone, and "pagedownx" would pass if the lookup
    // compared only a prefix.
    EXPECT_EQ(VorlinMenuKeyEquivalent(name), "") << name;
  }
}

// lowerKeyText works in place on a pointer and a size, so it has no way to report a changed
// length. The rows use letters whose two cases take equally many bytes.
TEST(ShortcutKeys, LowerCasingKeepsEveryTextsLength) {
  // Some letters change their lead byte as well: Π is CE A0 and π is CF 80, while Α to α changes
  // only the second byte, CE 91 to CE B1. Adding a fixed offset to the last byte would break the
  // first kind.
  const std::pair<std::string, std::string> rows[] = {
      {"PageDown", "pagedown"},
      {"\xC3\x80\xC3\x9E\xC3\x97", "\xC3\xA0\xC3\xBE\xC3\x97"},  // À Þ ×: the sign stays
      {"\xCE\x91\xCE\xA0\xCE\xA3", "\xCE\xB1\xCF\x80\xCF\x83"},  // Α Π Σ
      {"\xD0\x81\xD0\x90\xD0\xA0", "\xD1\x91\xD0\xB0\xD1\x80"},  // Ё А Р
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                          // € stays
      {"A\xC3", "a\xC3"},                                        // a cut sequence stays
  };
  for (const auto& [in, want] : rows) {
    // The function writes into the text it is given, so it gets a copy of the row.
    std::string s = in;
    lowerKeyText(s.data(), s.size());
    EXPECT_EQ(s, want);
  }
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
  }
  // The sink goes first: in the about panel test it points at a vector local to the test body,
  // which no longer exists here. A line logged while the host is destroyed would otherwise be
  // written into it.
  void TearDown() override {
    st::call_log::setSink(nullptr, nullptr);
    vorlin_appkit_destroy(log.host);
  }

  VorlinAppKitHost& host() { return *hostObject(log.host); }
  st::Application& app() { return host().application(); }
  // The first item of the menu bar is the application's own menu, so declared menu 0 sits at item
  // 1. Nothing is checked before the dereferences; assert the item count first where it is in
  // doubt.
  const st::Menu& declared(size_t i) { return *app().mainMenu()->itemAt(i + 1)->submenu(); }

  EventLog log;
};

TEST_F(MenuTest, NullArraysReadAsEmptyTextsZerosAndMenuZero) {
  // Counts of two menus and three items with no arrays behind them. A missing menu index reads as
  // 0, which puts all three items into the first menu.
  vorlin_appkit_set_menus(log.host, nullptr, nullptr, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, 3);
  // The application's menu plus the two declared ones.
  ASSERT_EQ(app().mainMenu()->itemCount(), 3u);
  EXPECT_EQ(app().mainMenu()->itemAt(1)->title.view(), "");
  ASSERT_EQ(declared(0).itemCount(), 3u);
  EXPECT_EQ(declared(1).itemCount(), 0u);
  for (size_t i = 0; i < 3; ++i) {
    const st::MenuItem& item = *declared(0).itemAt(i);
    EXPECT_EQ(item.title.view(), "");
    EXPECT_EQ(item.keyEquivalent().view(), "");
    EXPECT_EQ(item.keyEquivalentModifierMask(), 0u);
    EXPECT_FALSE(item.enabled());
    EXPECT_FALSE(item.checked);
  }

  // Null pointers inside the arrays are empty texts: those shortcuts drop.
  const char* ids[] = {nullptr, "b", "c"};
  // The lengths 4 and 3 stand beside null pointers and must not lead to a read.
  const uint64_t idLens[] = {4, 1, 1};
  const char* keys[] = {"a", nullptr, "c"};
  const uint64_t keyLens[] = {1, 3, 1};
  vorlin_appkit_set_shortcuts(log.host, ids, idLens, keys, keyLens, nullptr, 3);
  // The first entry has no id and the second no key, so just "c" is left, with modifiers 0 from
  // the null array.
  ASSERT_EQ(host().shortcutCount(), 1u);
  EXPECT_EQ(host().shortcut(0)->id.view(), "c");
  EXPECT_EQ(host().shortcut(0)->modifiers, 0u);
  // Each call replaces the whole list. Without ids no entry is usable, so "c" from the call before
  // goes too.
  vorlin_appkit_set_shortcuts(log.host, nullptr, nullptr, keys, keyLens, nullptr, 3);
  EXPECT_EQ(host().shortcutCount(), 0u);
}

TEST_F(MenuTest, TextsThatAreNotUtf8BecomeEmpty) {
  const char* titles[] = {"\xFF\xFE"};
  const uint64_t titleLens[] = {2};
  const uint32_t menuIndex[] = {0, 0};
  // The bad byte comes after two good ones: the label must become empty as a whole, not be cut to
  // "Op".
  const char* labels[] = {"Op\xC0", "Umlaut"};
  const uint64_t labelLens[] = {3, 6};
  // E2 82 is the start of a three-byte sequence without its last byte.
  const char* commands[] = {"\xE2\x82", "umlaut"};
  const uint64_t commandLens[] = {2, 6};
  const char* keys[] = {"\xFF", "\xC3\x84"};  // a stray byte; Ä
  const uint64_t keyLens[] = {1, 2};
  const uint32_t mods[] = {0x1FF, 0x01};  // bits above the low eight are not read
  const uint32_t on[] = {1, 1}, off[] = {0, 0};
  vorlin_appkit_set_menus(log.host, titles, titleLens, 1, menuIndex, labels, labelLens, commands, commandLens, keys,
                          keyLens, mods, off, on, off, 2);
  // Texts that do not decode empty the title or item but do not remove it, so the positions of the
  // others stay as declared.
  EXPECT_EQ(app().mainMenu()->itemAt(1)->title.view(), "");
  const st::MenuItem& bad = *declared(0).itemAt(0);
  EXPECT_EQ(bad.title.view(), "");
  EXPECT_EQ(bad.representedObject.view(), "");
  EXPECT_EQ(bad.keyEquivalent().view(), "");
  namespace flag = st::modifier_flag;
  // All low eight bits of 0x1FF are set, and these four flags are what comes out of them.
  EXPECT_EQ(bad.keyEquivalentModifierMask(), flag::command | flag::control | flag::option | flag::shift);
  EXPECT_EQ(declared(0).itemAt(1)->keyEquivalent().view(), "\xC3\xA4");  // one character, lower-cased

  const char* ids[] = {"\xFF", "ok", "fine"};
  const uint64_t idLens[] = {1, 2, 4};
  const char* skeys[] = {"k", "\xC0", "K"};
  const uint64_t skeyLens[] = {1, 1, 1};
  vorlin_appkit_set_shortcuts(log.host, ids, idLens, skeys, skeyLens, mods, 3);
  // Unlike menu items, shortcuts with a text that does not decode are dropped, one here for its id
  // and one for its key.
  ASSERT_EQ(host().shortcutCount(), 1u);
  EXPECT_EQ(host().shortcut(0)->key.view(), "k");

  // Choosing the item whose command did not decode emits nothing.
  log.at(1, [&] {
    // Both choices return true, so the return value does not tell whether an event went out. The
    // log is what decides, after the run.
    EXPECT_TRUE(app().performMenuItem(*declared(0).itemAt(0)));
    EXPECT_TRUE(app().performMenuItem(*declared(0).itemAt(1)));
    vorlin_appkit_stop(log.host);
  });
  log.run();
  const std::vector<SeenEvent> commandEvents = log.ofKind(VorlinAppKitEventKindMenuCommand);
  ASSERT_EQ(commandEvents.size(), 1u);
  EXPECT_EQ(commandEvents[0].command, "umlaut");
}

// The handler swaps out the list its own event came from and reads the event's texts only
// afterwards. Pointers into the list would by then show replaced or freed storage.
TEST_F(MenuTest, AReportStaysReadableWhileItsListIsReplacedFromInsideIt) {
  const char* ids[] = {"first"};
  const uint64_t idLens[] = {5};
  const char* keys[] = {"k"};
  const uint64_t keyLens[] = {1};
  const uint32_t mods[] = {VorlinAppKitModifierPrimary};
  vorlin_appkit_set_shortcuts(log.host, ids, idLens, keys, keyLens, mods, 1);
  const char* titles[] = {"File"};
  const uint64_t titleLens[] = {4};
  const uint32_t menuIndex[] = {0};
  const char* labels[] = {"One"};
  const uint64_t labelLens[] = {3};
  const char* commands[] = {"cmd.one"};
  const uint64_t commandLens[] = {7};
  const uint32_t on[] = {1}, off[] = {0};
  vorlin_appkit_set_menus(log.host, titles, titleLens, 1, menuIndex, labels, labelLens, commands, commandLens, keys,
                          keyLens, mods, off, on, off, 1);

  std::vector<std::string> read;
  // The handler captures the arrays by reference; they live in the test body and so outlast the
  // run.
  log.onEvent = [&](EventLog& l, const VorlinAppKitEvent& e) {
    if (e.kind == VorlinAppKitEventKindShortcut) {
      const char* other[] = {"second"};
      const uint64_t otherLens[] = {6};
      vorlin_appkit_set_shortcuts(l.host, other, otherLens, keys, keyLens, mods, 1);
      // Besides being a second replacement before the read, this removes the shortcut. With
      // "second" still bound to Command-K, the next key press would not reach the menu.
      vorlin_appkit_set_shortcuts(l.host, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
      read.push_back(std::string(e.shortcutId.ptr, e.shortcutId.len) + " " +
                     std::string(e.shortcutKey.ptr, e.shortcutKey.len));
    }
    if (e.kind == VorlinAppKitEventKindMenuCommand) {
      vorlin_appkit_set_menus(l.host, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, 0);
      // Leaves one menu without items, which the check of declared(0) at the end needs in order to
      // find a submenu.
      vorlin_appkit_set_menus(l.host, titles, titleLens, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, 0);
      read.push_back(std::string(e.command.ptr, e.command.len));
    }
  };
  log.at(1, [&] {
    // The press must be handled before sendEvent returns, since the next one relies on the list
    // the handler has emptied.
    app().sendEvent(keyDown("k", st::modifier_flag::command));
    // The shortcut is gone now: Command-K goes to the menu's key equivalent.
    app().sendEvent(keyDown("k", st::modifier_flag::command));
    vorlin_appkit_stop(log.host);
  });
  log.run();
  EXPECT_EQ(read, (std::vector<std::string>{"first k", "cmd.one"}));
  EXPECT_EQ(host().shortcutCount(), 0u);
  EXPECT_EQ(declared(0).itemCount(), 0u);
}

TEST_F(MenuTest, ManyShortcutsEachFireForTheirKeyAndTheFirstDeclaredWins) {
  // More than the runtime ever sends (the host takes any count): keys of
  // every length up to past eight bytes, each declared twice, the second
  // time under another id that must never fire.
  constexpr int kKeys = 150;
  std::vector<std::string> ids, keyTexts;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kKeys; ++i) {
      ids.push_back((pass == 0 ? "first." : "second.") + std::to_string(i));
      // The number at the end keeps the keys of one pass apart, and the run of k varies their
      // length: i = 13 gives "kQ13", i = 11 gives eleven k and "Q11", 14 bytes. The capital Q
      // makes the host lower-case the declared key too.
      keyTexts.push_back(std::string(static_cast<size_t>(i % 12), 'k') + "Q" + std::to_string(i));
    }
  }
  // Pointers are taken only once both string vectors are complete. Growing a vector moves its
  // strings, and a short string may keep its characters inside itself, so earlier pointers could
  // dangle.
  std::vector<const char*> idPtrs, keyPtrs;
  std::vector<uint64_t> idLens, keyLens;
  std::vector<uint32_t> mods(ids.size(), VorlinAppKitModifierPrimary);
  for (size_t i = 0; i < ids.size(); ++i) {
    idPtrs.push_back(ids[i].data());
    idLens.push_back(ids[i].size());
    keyPtrs.push_back(keyTexts[i].data());
    keyLens.push_back(keyTexts[i].size());
  }
  vorlin_appkit_set_shortcuts(log.host, idPtrs.data(), idLens.data(), keyPtrs.data(), keyLens.data(), mods.data(),
                              ids.size());
  // All 300 entries are kept, duplicates included; that the first one wins shows only when a key
  // is looked up.
  ASSERT_EQ(host().shortcutCount(), ids.size());
  std::vector<std::string> fired;
  log.onEvent = [&](EventLog&, const VorlinAppKitEvent& e) {
    if (e.kind == VorlinAppKitEventKindShortcut) fired.emplace_back(e.shortcutId.ptr, e.shortcutId.len);
  };
  log.at(1, [&] {
    for (int i = 0; i < kKeys; ++i) {
      // The event's characters as typed, upper case; the names are lower case.
      std::string typed = keyTexts[static_cast<size_t>(i)];
      // Raises ASCII letters only: "kQ13" is typed as "KQ13", and both sides meet at "kq13" after
      // lower-casing.
      for (char& c : typed) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      app().sendEvent(keyDown(typed, st::modifier_flag::command));
      app().sendEvent(keyDown(typed, st::modifier_flag::control));  // no match
    }
    vorlin_appkit_stop(log.host);
  });
  log.run();
  // 300 events were sent but 150 reports are right: the Control presses match nothing, and no key
  // reports its second id as well.
  ASSERT_EQ(fired.size(), static_cast<size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) EXPECT_EQ(fired[static_cast<size_t>(i)], "first." + std::to_string(i));
}

TEST_F(MenuTest, TheKeyDownAndViewFocusMonitorsLiveFromRunToStop) {
  EXPECT_EQ(app().monitorCount(), 0u);
  bool seen = false;
  log.at(1, [&] {
    // Sampled during the run, because the monitors are gone again once it has ended. The count of
    // 2 shows that no further monitor was added.
    seen = host().hasShortcutEventMonitor() && host().viewFocusMonitorInstalled() && app().monitorCount() == 2;
    vorlin_appkit_stop(log.host);
  });
  log.run();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(host().hasShortcutEventMonitor());
  EXPECT_FALSE(host().viewFocusMonitorInstalled());
  EXPECT_EQ(app().monitorCount(), 0u);
}

TEST_F(MenuTest, TheAboutPanelCarriesTheAdoptedDockIcon) {
  std::vector<std::string> calls;
  // The sink is a plain function pointer, so the lambda captures nothing and gets the vector
  // through its context argument.
  st::call_log::setSink(
      [](void* c, std::string_view line) { static_cast<std::vector<std::string>*>(c)->emplace_back(line); }, &calls);
  // One RGBA pixel, four bytes for a width and height of 1.
  const uint8_t pixels[4] = {1, 2, 3, 4};
  vorlin_appkit_set_dock_icon_rgba(log.host, pixels, 1, 1);
  log.at(1, [&] {
    EXPECT_TRUE(app().chooseMenuItem("Demo/About Demo"));
    vorlin_appkit_stop(log.host);
  });
  log.run();
  // Comparing the whole vector also shows that the panel's line was the only one logged, with
  // icon=1 for the adopted icon and the space in the credits written as %20.
  EXPECT_EQ(calls, (std::vector<std::string>{"about-panel name=Demo version=1.0 build= credits=A%20demo. "
                                             "credits-size=11 credits-color=secondaryLabelColor icon=1"}));
}

}  // namespace vorlin::test::host_menu_test
