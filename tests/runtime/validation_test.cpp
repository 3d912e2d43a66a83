/*
 * Pins down which inputs the validators accept, which error each refused input gets, and how
 * feature support follows from the service slots that are filled. The validator tests run tables
 * through one call per row and compare the exact error, so a changed error fails even if the input
 * is still refused. The platform tests build their own Platform or PlatformServices and fill slots
 * with stub lambdas in steps, so the order of their assertions matters: each one depends on the
 * slots filled before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlin/platform/types.hpp"
#include "vorlin/view/validation.hpp"

using namespace vorlin;
using namespace vorlin::platform::types;
using vorlin::runtime::validation::validateCommandName;
using vorlin::runtime::validation::validateTrayMenuItems;

// Length is accepted up to 128 bytes. The dot rule applies to the whole name: "." and ".." are
// refused while "..." and "a.b" pass. A space is allowed, but a tab is not.
TEST(Validation, CommandNames) {
  // The row with a zero byte passes its length, 3, because a std::string built from the bare
  // literal would stop at that byte and the row would no longer test it.
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {{std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {"", false},   {".", false},
               {"..", false},               {"...", true},                  {"a.b", true}, {"a/b", false},
               {"a\\b", false},             {"a\tb", false},                {"a b", true}, {std::string("a\0b", 3), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(validateCommandName(c.name)), c.ok ? ErrorName::Success : ErrorName::InvalidCommand)
        << c.name;
  }
}

TEST(Validation, ShortcutKeysAndModifiers) {
  const Modifiers none{}, shift{.shift = true};
  // A printable key such as "K" needs a modifier, while F5, Escape and arrowUp stand alone. Space,
  // Tab and Backspace are named keys that still do not. "F5" and "f5" both pass, and "\xc3\xa9" is
  // refused although it is a single character, being two bytes in UTF-8.
  struct Case {
    std::string key;
    Modifiers mods;
    bool ok;
  } cases[] = {{"K", none, false},         {"K", shift, true},          {"F5", none, true},
               {"f5", none, true},         {"Escape", none, true},      {"Space", none, false},
               {"TAB", none, false},       {"Enter", shift, true},      {"Backspace", none, false},
               {"ab", shift, false},       {std::string(33, 'a'), shift, false},
               {"\xc3\xa9", shift, false}, {"`", shift, true},          {"[", shift, true},
               {"", shift, false},         {"arrowUp", none, true}};
  for (const auto& c : cases) {
    const ShortcutDeclaration s{.id = "open", .key = c.key, .modifiers = c.mods};
    EXPECT_EQ(errorOf(validateShortcut(s)), c.ok ? ErrorName::Success : ErrorName::InvalidShortcut) << c.key;
  }
  // A bad id is reported as InvalidShortcut, not InvalidCommand, though the same shapes are
  // refused as command names above.
  const ShortcutDeclaration badIds[] = {{.id = "", .key = "F1"},
                                        {.id = "..", .key = "F1"},
                                        {.id = "a/b", .key = "F1"},
                                        {.id = std::string_view("x\ny"), .key = "F1"}};
  for (const auto& s : badIds) EXPECT_EQ(errorOf(validateShortcut(s)), ErrorName::InvalidShortcut) << s.id;
}

TEST(Validation, MenusCountItemsAcrossMenus) {
  const MenuItem item{.label = "Open", .command = "open"};
  // The menus hold spans, so all sixteen refer to this one array, which has to outlive them.
  std::vector<MenuItem> eight(8, item);
  std::vector<MenuDeclaration> menus(16, MenuDeclaration{.title = "File", .items = eight});
  EXPECT_TRUE(validateMenus(menus));  // 16 menus × 8 items = 128
  std::vector<MenuItem> nine(9, item);
  // One menu grows by one item: 15 × 8 + 9 = 129, one over the total, with the number of menus
  // unchanged.
  menus[3].items = nine;
  EXPECT_EQ(errorOf(validateMenus(menus)), ErrorName::InvalidMenuOptions);
  // These menus have no items, so only the number of menus can be the reason for refusal.
  std::vector<MenuDeclaration> seventeen(17, MenuDeclaration{.title = "File"});
  EXPECT_EQ(errorOf(validateMenus(seventeen)), ErrorName::InvalidMenuOptions);
  EXPECT_TRUE(validateMenus({}));

  // The error tells which field failed. The key "o" passes once the command modifier is set, and a
  // separator may leave label and command empty.
  struct Case {
    MenuItem item;
    ErrorName error;
  } cases[] = {{{.label = "", .command = "open"}, ErrorName::InvalidMenuOptions},
               {{.label = "Open", .command = ""}, ErrorName::InvalidCommand},
               {{.label = "Open", .command = "open", .key = "o"}, ErrorName::InvalidShortcut},
               {{.label = "Open", .command = "open", .key = "o", .modifiers = {.command = true}}, ErrorName::Success},
               {{.label = "", .command = "", .separator = true}, ErrorName::Success}};
  for (const auto& c : cases) {
    const MenuDeclaration one{.title = "File", .items = std::span<const MenuItem>(&c.item, 1)};
    EXPECT_EQ(errorOf(validateMenus(std::span<const MenuDeclaration>(&one, 1))), c.error) << c.item.label;
  }
}

TEST(Validation, StatusItemMenus) {
  const std::string longLabel(257, 'l');
  // Id 0 may repeat among items without a command, but an item with a command cannot use it, and a
  // nonzero id must be unique in the list.
  struct Case {
    std::vector<TrayMenuItem> items;
    ErrorName error;
  } cases[] = {
      {{{.label = "Quit", .command = "quit", .itemId = 0}}, ErrorName::InvalidTrayOptions},
      {{{.label = "A", .itemId = 0}, {.label = "B", .itemId = 0}}, ErrorName::Success},
      {{{.label = "A", .itemId = 5}, {.label = "B", .itemId = 5}}, ErrorName::InvalidTrayOptions},
      {{{.label = "", .command = "x", .itemId = 3, .separator = true}}, ErrorName::InvalidTrayOptions},
      {{{.label = "-", .separator = true}}, ErrorName::Success},
      {{{.label = ""}}, ErrorName::InvalidTrayOptions},
      {{{.label = longLabel}}, ErrorName::TrayFieldTooLarge},
      {{{.label = "Go", .command = "a/b", .itemId = 1}}, ErrorName::InvalidCommand},
      {{{.label = "Go", .command = "go", .itemId = 1}}, ErrorName::Success},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(validateTrayMenuItems(c.items)), c.error);
  std::vector<TrayMenuItem> many(33, TrayMenuItem{.label = "x"});
  EXPECT_EQ(errorOf(validateTrayMenuItems(many)), ErrorName::InvalidTrayOptions);
}

TEST(PlatformSupports, DerivedFromFilledSlotsWithoutAFeatureQuery) {
  Platform p;
  EXPECT_FALSE(p.supports(PlatformFeature::clipboard_text));
  p.services.readClipboard = [](void*, std::span<char>) noexcept -> Result<Text> { return Text{}; };
  EXPECT_FALSE(p.supports(PlatformFeature::clipboard_text));  // both directions are needed
  p.services.writeClipboard = [](void*, Text) noexcept -> Status { return {}; };
  EXPECT_TRUE(p.supports(PlatformFeature::clipboard_text));
  p.services.loadWindowWebView = [](void*, uint64_t, const WindowSource&) noexcept -> Status { return {}; };
  EXPECT_TRUE(p.supports(PlatformFeature::main_webview));
  EXPECT_FALSE(p.supports(PlatformFeature::gpu_surfaces));  // only a feature query can claim it
  // Filling slots makes supports() true but leaves claims() false.
  EXPECT_FALSE(p.claims(PlatformFeature::clipboard_text));
  EXPECT_TRUE(p.services.filled(0));
  EXPECT_FALSE(p.services.filled(87));
  // Slot numbers are pinned to names at the start, in the middle and at the last slot, so
  // inserting or reordering a slot fails here. Index 88 is past the end and gives an empty name.
  EXPECT_EQ(PlatformServices::slotName(0), "readClipboard");
  EXPECT_EQ(PlatformServices::slotName(74), "requestFrame");
  EXPECT_EQ(PlatformServices::slotName(87), "decodeImage");
  EXPECT_EQ(PlatformServices::slotName(88), "");
}

TEST(PlatformSupports, VideoUrlIsCheckedBeforeTheSlot) {
  PlatformServices s;
  const MediaSurfaceBinding binding{};
  struct Case {
    std::string url;
    ErrorName error;
  } cases[] = {{"", ErrorName::InvalidVideoOptions},
               {"https://" + std::string(1017, 'x'), ErrorName::VideoPathTooLarge},
               {"ftp://host/v.mp4", ErrorName::InvalidVideoOptions},
               {"file:///tmp/v.mp4", ErrorName::InvalidVideoOptions},
               {"not a uri", ErrorName::InvalidVideoOptions},
               {"HTTP://host/v.mp4", ErrorName::UnsupportedService},
               {"https://" + std::string(1016, 'x'), ErrorName::UnsupportedService}};
  for (const auto& c : cases) EXPECT_EQ(errorOf(s.videoLoadUrlChecked(c.url, 1, binding)), c.error) << c.url;
  s.videoLoadUrl = [](void*, Text, uint64_t, const MediaSurfaceBinding&) noexcept -> Status { return {}; };
  EXPECT_TRUE(s.videoLoadUrlChecked("https://host/v.mp4", 1, binding));
}
