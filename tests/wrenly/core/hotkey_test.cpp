// The hotkey: its key table, names and labels, validity, and its text in the
// settings file written and read back.
#include "wrenly/core/hotkey.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wrenly/core/config.hpp"

namespace wrenly::test::hotkey_tests {

using core::config::hotkeyText;
using core::config::parseHotkeyText;
using core::hotkey::displayLabel;
using core::hotkey::Hotkey;
using core::hotkey::isKnownKeyCode;
using core::hotkey::isValid;
using core::hotkey::kCommand;
using core::hotkey::kControl;
using core::hotkey::keyName;
using core::hotkey::kOption;
using core::hotkey::kShift;
using namespace std::string_literals;

constexpr uint32_t kAllModifiers = kShift | kControl | kOption | kCommand;

// Parses a copy of `text` on the heap with nothing after its last byte, so
// a read past the end shows under AddressSanitizer.
std::optional<Hotkey> parseExact(std::string_view text) {
  const std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  return parseHotkeyText(std::string_view(copy.get(), text.size()));
}

// Returns the codes in rising order, including 0, which has the name None but is no usable key.
// Callers that need real keys must skip it.
std::vector<uint32_t> knownCodes() {
  std::vector<uint32_t> codes;
  for (uint32_t code = 0; code < 1000; ++code) {
    if (isKnownKeyCode(code)) codes.push_back(code);
  }
  return codes;
}

TEST(CoreHotkey, EveryKnownCodeHasANameAndNoOtherDoes) {
  const std::vector<uint32_t> codes = knownCodes();
  // None, 20 function keys, 26 letters, 10 digits, 4 named keys and 8 modifier keys make 69.
  // Adding a key to the table changes this count and the one at the end of the round-trip test.
  EXPECT_EQ(codes.size(), 69u);
  for (uint32_t code = 0; code < 1000; ++code) {
    EXPECT_EQ(!keyName(code).empty(), isKnownKeyCode(code)) << code;
  }
  // 0x10000 + 100 would turn into 100, the letter A, if the code were cut to 16 bits on its way to
  // the lookup.
  for (const uint32_t code : {1000u, 0x10000u + 100u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_FALSE(isKnownKeyCode(code)) << code;
    EXPECT_EQ(keyName(code), "") << code;
  }
  struct Case {
    uint32_t code;
    std::string_view name;
  };
  // The nameless codes lie right beside the blocks of known ones, such as 21 after F20 and 126
  // after Z, where a range check off by one would show.
  const Case cases[] = {
      {0, "None"},
      {1, "F1"},
      {13, "F13"},
      {20, "F20"},
      {100, "A"},
      {121, "V"},
      {125, "Z"},
      {130, "0"},
      {139, "9"},
      {200, "Space"},
      {201, "Escape"},
      {202, "Tab"},
      {203, "Grave"},
      {210, "RightShift"},
      {211, "RightCtrl"},
      {212, "RightAlt"},
      {213, "RightSuper"},
      {214, "LeftShift"},
      {215, "LeftCtrl"},
      {216, "LeftAlt"},
      {217, "LeftSuper"},
      {21, ""},
      {99, ""},
      {126, ""},
      {129, ""},
      {140, ""},
      {204, ""},
      {209, ""},
      {218, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(keyName(c.code), c.name) << c.code;
}

TEST(CoreHotkey, DisplayLabels) {
  struct Case {
    uint32_t code;
    uint32_t modifiers;
    std::string_view label;
  };
  // The order of the words is fixed as Control, Option, Shift, Command, whatever the order of the
  // flags. Code 0 reads "Not set" even with modifier bits present.
  const Case cases[] = {
      {200, kControl | kOption, "Control+Option+Space"},
      {121, kAllModifiers, "Control+Option+Shift+Command+V"},
      {121, kShift | kControl | kOption, "Control+Option+Shift+V"},
      {100, kCommand | kShift, "Shift+Command+A"},
      {13, 0, "F13"},
      {139, kOption, "Option+9"},
      {203, kControl, "Control+Grave"},
      {210, 0, "Right Shift"},
      {211, 0, "Right Control"},
      {212, 0, "Right Option"},
      {213, 0, "Right Command"},
      {214, 0, "Left Shift"},
      {215, 0, "Left Control"},
      {216, 0, "Left Option"},
      {217, 0, "Left Command"},
      {0, 0, "Not set"},
      {0, kAllModifiers, "Not set"},
      {0, 0xFFFFFFFFu, "Not set"},
      // Bits past the four are no modifiers.
      {100, 0xF0u | kShift, "Shift+A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayLabel(c.code, c.modifiers).view(), c.label) << c.code << "/" << c.modifiers;
  }
}

TEST(CoreHotkey, PresetsAreValidAndLabelledAsTheirKeys) {
  EXPECT_TRUE(isValid(core::hotkey::kInitialHotkey));
  // The first preset has to be the initial hotkey, so reordering the presets breaks this check.
  EXPECT_EQ(core::hotkey::kPresets[0].key, core::hotkey::kInitialHotkey);
  for (const core::hotkey::Preset& p : core::hotkey::kPresets) {
    EXPECT_TRUE(isValid(p.key)) << p.label;
    // The label stored with a preset must match the one computed from its key, so the two cannot
    // drift apart.
    EXPECT_EQ(displayLabel(p.key.code, p.key.modifiers).view(), p.label);
  }
}

TEST(CoreHotkey, Validity) {
  struct Case {
    Hotkey key;
    bool valid;
  };
  // A valid hotkey has a known code other than 0, and a modifier key may only stand alone: 212 is
  // valid bare but not with Shift. An ordinary key needs no modifier, so a bare A passes.
  const Case cases[] = {
      {{0, 0}, false},
      {{0, kControl}, false},
      {{21, 0}, false},
      {{99, kShift}, false},
      {{218, 0}, false},
      {{0xFFFFFFFFu, 0}, false},
      {{212, kShift}, false},
      {{217, kCommand}, false},
      {{210, kAllModifiers}, false},
      {{212, 0}, true},
      {{217, 0}, true},
      {{13, 0}, true},
      {{200, kControl | kOption}, true},
      {{121, kAllModifiers}, true},
      {{100, 0}, true},
      {{139, kCommand}, true},
      {{203, kShift}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValid(c.key), c.valid) << c.key.code << "/" << c.key.modifiers;
  }
}

TEST(CoreHotkeyText, WrittenWithFixedWords) {
  struct Case {
    Hotkey key;
    std::string_view text;
  };
  // These words differ from the display labels: Option is written Alt and Command is written
  // Super. Their order is Ctrl, Alt, Shift, Super, and for code 0 the modifiers are dropped and
  // only None is written.
  const Case cases[] = {
      {{200, kControl | kOption}, "Ctrl+Alt+Space"},
      {{121, kShift | kControl | kOption}, "Ctrl+Alt+Shift+V"},
      {{121, kAllModifiers}, "Ctrl+Alt+Shift+Super+V"},
      {{100, kCommand}, "Super+A"},
      {{1, kShift}, "Shift+F1"},
      {{212, 0}, "RightAlt"},
      {{215, 0}, "LeftCtrl"},
      {{130, 0}, "0"},
      {{0, 0}, "None"},
      {{0, kAllModifiers}, "None"},
  };
  for (const Case& c : cases) EXPECT_EQ(hotkeyText(c.key).view(), c.text) << c.key.code << "/" << c.key.modifiers;
}

TEST(CoreHotkeyText, ReadsTheLooseGrammar) {
  struct Case {
    std::string_view text;
    Hotkey key;
  };
  // Synonyms set the same bit, so opt+alt+Option is one modifier and repeats do no harm. Line
  // breaks are trimmed at the ends of the text, spaces and tabs also around each plus. A lone f is
  // the letter, 100 + 5 = 105, while F1 is the function key with code 1.
  const Case cases[] = {
      {" ctrl + shift + space ", {200, kControl | kShift}},
      {"\r\n\tCtrl+Alt+Space\n", {200, kControl | kOption}},
      {"control+OPTION+v", {121, kControl | kOption}},
      {"opt+alt+Option+Shift+a", {100, kOption | kShift}},
      {"win+f13", {13, kCommand}},
      {"Cmd+F20", {20, kCommand}},
      {"command+super+meta+1", {131, kCommand}},
      {"\tShift\t+\tescape", {201, kShift}},
      {"tab", {202, 0}},
      {"GRAVE", {203, 0}},
      {"z", {125, 0}},
      {"f", {105, 0}},
      {"9", {139, 0}},
      {"F1", {1, 0}},
      {"RightOption", {212, 0}},
      {"rightalt", {212, 0}},
      {"RightShift", {210, 0}},
      {"RightControl", {211, 0}},
      {"RIGHTCTRL", {211, 0}},
      {"RightCommand", {213, 0}},
      {"RightSuper", {213, 0}},
      {"LeftShift", {214, 0}},
      {"leftcontrol", {215, 0}},
      {"LeftCtrl", {215, 0}},
      {"LeftOption", {216, 0}},
      {"LeftAlt", {216, 0}},
      {"LeftCommand", {217, 0}},
      {"leftsuper", {217, 0}},
  };
  for (const Case& c : cases) {
    const std::optional<Hotkey> k = parseExact(c.text);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(k.has_value()) << c.text;
    EXPECT_EQ(*k, c.key) << c.text;
  }
}

TEST(CoreHotkeyText, RefusesWhatTheGrammarDoesNot) {
  // The key comes last and there is exactly one, so a+ctrl and a bare ctrl both fail. Function
  // numbers run from 1 to 20 without leading zeros, and 10 is two digits, not a key. A newline
  // inside the text is refused, though it is trimmed at the ends. The literal with the zero-width
  // space is split so that the a is not read as part of the hex escape.
  const std::string_view refused[] = {
      "",
      " \t\r\n",
      "none",
      "None",
      "ctrl+none",
      "Cmd+RightAlt",
      "shift+LeftShift",
      "ctrl+RightControl",
      "F0",
      "F21",
      "F01",
      "F100",
      "Fx",
      "f1x",
      "+",
      "++",
      "ctrl+",
      "+a",
      "ctrl++a",
      "ctrl+ +a",
      "ctrl",
      "shift",
      "hyper+a",
      "ctrl+shift",
      "a+ctrl",
      "ab",
      "10",
      "Spacebar",
      "ctr+a",
      "controls+a",
      "Right Alt",
      "ctrl\n+a",
      "ctrl+a b",
      "\xC3\xA9",
      "ctrl+\xC3\xA9",
      "\xE2\x80\x8B"
      "a",
      "\xFF",
      "Space\x80",
  };
  for (const std::string_view text : refused) EXPECT_FALSE(parseExact(text).has_value()) << text;

  // NUL bytes are no spaces and no letters.
  for (const std::string& text : {"\0"s, "a\0"s, "\0a"s, "ctrl\0+a"s, "ctrl+\0"s, "F1\0"s}) {
    // The size is printed instead of the text, whose NUL bytes would not show in a message.
    EXPECT_FALSE(parseExact(text).has_value()) << text.size();
  }

  // Long texts are refused in one pass.
  EXPECT_FALSE(parseExact(std::string(1 << 20, 'a')).has_value());
  EXPECT_FALSE(parseExact(std::string(1 << 20, '+')).has_value());
  EXPECT_FALSE(parseExact(std::string(1 << 20, ' ')).has_value());
  std::string manyWords;
  for (int i = 0; i < 100000; ++i) manyWords += "ctrl+";
  // Ends with a plus, so the part where the key belongs is empty.
  EXPECT_FALSE(parseExact(manyWords).has_value());
  // Each word is good by itself here; the text fails because RightAlt takes no modifiers, which is
  // known only at its last part.
  EXPECT_FALSE(parseExact(manyWords + "RightAlt").has_value());
}

TEST(CoreHotkeyText, EveryBindingReadsBackAsWritten) {
  const uint32_t modifierSets[] = {0,
                                   kShift,
                                   kControl,
                                   kOption,
                                   kCommand,
                                   kControl | kOption,
                                   kShift | kCommand,
                                   kShift | kControl | kOption,
                                   kAllModifiers};
  int checked = 0;
  for (const uint32_t code : knownCodes()) {
    // Code 0 is written as None, a word the parser refuses, so it is the one known code that does
    // not survive the round trip.
    if (code == 0) {
      EXPECT_FALSE(parseExact(hotkeyText({0, 0}).view()).has_value());
      continue;
    }
    for (const uint32_t modifiers : modifierSets) {
      // Modifier keys are valid only bare, so the other eight sets would fail the isValid check
      // below and end the test.
      if (core::hotkey::isModifierKey(code) && modifiers != 0) continue;
      const Hotkey key{code, modifiers};
      ASSERT_TRUE(isValid(key));
      // Kept in a named variable so that the object outlives the views taken from it, including
      // the one the loop below walks over.
      const core::config::HotkeyText text = hotkeyText(key);
      const std::optional<Hotkey> back = parseExact(text.view());
      ASSERT_TRUE(back.has_value()) << text.view();
      EXPECT_EQ(*back, key) << text.view();
      // Letter case and spaces around the parts do not matter.
      std::string loose;
      for (const char c : text.view()) {
        if (c == '+') {
          loose += " + ";
        } else {
          // Ctrl+Alt+V becomes "ctrl + alt + v". The arithmetic yields an int, hence the cast back
          // to char.
          loose += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
      }
      // An empty optional compares unequal to a Hotkey, so a refused text fails here without a
      // separate check.
      EXPECT_EQ(parseExact(loose), key) << loose;
      ++checked;
    }
  }
  // 60 ordinary keys with each set, 8 modifier keys bare.
  EXPECT_EQ(checked, 60 * 9 + 8);
}

}  // namespace wrenly::test::hotkey_tests
