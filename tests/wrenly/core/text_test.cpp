// Fixed-capacity texts: what is kept when a text does not fit, and that a
// cut never ends inside a UTF-8 character.
#include "wrenly/core/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace wrenly::test::text_tests {

using core::text::fitLength;
using core::text::Text;
using namespace std::string_literals;

// A 23-byte run and a two-byte character at bytes 23 and 24.
const std::string kTwentyFiveWithTail = std::string(23, 'a') + "\xC3\xA9";

static_assert(fitLength("abc", 3) == 3);
static_assert(fitLength("abc", 0) == 0);
static_assert(fitLength("a\xC3\xA9", 2) == 1);

TEST(CoreText, FitLengthCutsAtCharacterStarts) {
  struct Case {
    std::string bytes;
    size_t capacity;
    size_t kept;
  };
  const std::string euro = "\xE2\x82\xAC";       // three bytes
  const std::string clef = "\xF0\x9D\x84\x9E";   // four bytes
  const std::string stray = "\x80\x80\x80\x80";  // continuation bytes only
  const Case cases[] = {
      {kTwentyFiveWithTail, 24, 23},
      {kTwentyFiveWithTail, 25, 25},
      {kTwentyFiveWithTail, 23, 23},
      {std::string(24, 'a'), 24, 24},
      {std::string(22, 'a') + "\xC3\xA9", 24, 24},  // ends exactly on a two-byte character
      {"ab" + euro, 3, 2},
      {"ab" + euro, 4, 2},
      {"ab" + euro, 5, 5},
      {"a" + clef + "b", 2, 1},
      {"a" + clef + "b", 4, 1},
      {"a" + clef + "b", 5, 5},
      {clef, 3, 0},
      {stray, 2, 0},
      {"", 0, 0},
      {"abc", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitLength(c.bytes, c.capacity), c.kept) << c.bytes.size() << " bytes into " << c.capacity;
  }
}

TEST(CoreText, SetKeepsTheLongestWholePrefix) {
  Text<24> t{};
  EXPECT_TRUE(t.empty());
  t.set(kTwentyFiveWithTail);
  EXPECT_EQ(t.view(), std::string(23, 'a'));

  const std::string exact = std::string(21, 'b') + "\xE2\x82\xAC";
  t.set(exact);
  EXPECT_EQ(t.view(), exact);

  t.set("short");
  EXPECT_EQ(t.view(), "short");
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.view(), "");

  // A text of bytes that start no character keeps nothing.
  t.set(std::string(30, '\x80'));
  EXPECT_TRUE(t.empty());
}

TEST(CoreText, AppendAddsWhatFits) {
  Text<8> t{};
  t.append("abc");
  t.append("");
  t.append("de");
  EXPECT_EQ(t.view(), "abcde");
  // Three bytes left, and the next character takes four: nothing of it goes in.
  t.append(
      "\xF0\x9D\x84\x9E"
      "x");
  EXPECT_EQ(t.view(), "abcde");
  // A two-byte character fits before the cut, the second one does not.
  t.append("\xC3\xA9\xC3\xA9");
  EXPECT_EQ(t.view(), "abcde\xC3\xA9");
  t.append("f");
  EXPECT_EQ(t.view(),
            "abcde\xC3\xA9"
            "f");
  // Full: further appends change nothing.
  t.append("g");
  EXPECT_EQ(t.view(),
            "abcde\xC3\xA9"
            "f");
  EXPECT_EQ(t.length, 8u);

  // Appending after a set continues from the set text.
  t.set("0123");
  t.append("456789");
  EXPECT_EQ(t.view(), "01234567");
}

TEST(CoreText, EmbeddedNulBytesAreOrdinaryBytes) {
  Text<4> t{};
  t.set("a\0b\0c"s);
  EXPECT_EQ(t.view(), "a\0b\0"s);
}

}  // namespace wrenly::test::text_tests
