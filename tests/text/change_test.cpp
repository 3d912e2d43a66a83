// The run an undo history records between two versions of a text: whole
// characters and whole CR LF pairs at both ends.
#include "vorlin/text/change.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using vorlin::text_change::compositionChangeRegion;
using vorlin::text_change::isOneUtf8Character;
using vorlin::text_change::recordableTextOffset;
using vorlin::text_change::recordableTextSelection;
using vorlin::text_change::TextChangeRegion;
using vorlin::text_change::textChangeRegion;

TEST(TextChange, TheRegionIsCutAtWholeCharactersAndPairs) {
  struct Case {
    std::string_view before, after;
    TextChangeRegion region;
  };
  const Case cases[] = {
      {"abc", "abc", {3, 0, 0}},
      {"", "x", {0, 0, 1}},
      {"hello world", "bye world", {0, 5, 3}},
      {"aaa", "aaaa", {3, 0, 1}},
      // "é" and "è" share their lead byte: the whole character changes.
      {"x\xC3\xA9y", "x\xC3\xA8y", {1, 2, 2}},
      // Both share a trailing continuation byte with the next character.
      {"\xE2\x82\xAC", "\xE2\x82\xAD", {0, 3, 3}},
      // An LF after a lone CR, a CR before a lone LF, a pair deleted.
      {"a\rb", "a\r\nb", {1, 1, 2}},
      {"a\nb", "a\r\nb", {1, 1, 2}},
      {"a\r\nb", "ab", {1, 2, 0}},
      // A stray continuation byte belongs to the byte before it: no cut
      // falls between them.
      {"a\xFF\x80", "a\x80", {0, 3, 2}},
      {"ab\xFF", "a\xFF", {1, 1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textChangeRegion(c.before, c.after), c.region) << c.before << " -> " << c.after;
  }
}

TEST(TextChange, ACompositionRunStartsAtTheSelectionItReplaced) {
  // "ab" selected in "xaby", marked text "n" typed over it.
  EXPECT_EQ(compositionChangeRegion("xaby", "xny", 1, 3, 2), (TextChangeRegion{1, 2, 1}));
  // A CR before the selection and an LF after both texts' runs join it.
  EXPECT_EQ(compositionChangeRegion("\r\n", "\rk\n", 1, 1, 2), (TextChangeRegion{0, 2, 3}));
  // Texts that disagree outside the run fall back to their difference.
  EXPECT_EQ(compositionChangeRegion("abc", "zbk", 2, 2, 3), textChangeRegion("abc", "zbk"));
}

TEST(TextChange, OffsetsAndSelectionsComeOffContinuationsAndPairs) {
  EXPECT_EQ(recordableTextOffset("a\xC3\xA9", 2), 1u);
  EXPECT_EQ(recordableTextOffset("a\r\nb", 2), 1u);
  EXPECT_EQ(recordableTextOffset("ab", 9), 2u);
  const auto s = recordableTextSelection("a\r\nb", {9, 2, true});
  EXPECT_EQ(s.anchor, 4u);
  EXPECT_EQ(s.focus, 1u);
  EXPECT_FALSE(s.affinity);
  EXPECT_TRUE(recordableTextSelection("ab", {0, 1, true}).affinity);
}

TEST(TextChange, OneCharacterIsALeadByteWithItsContinuations) {
  for (std::string_view one : {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF"}) {
    EXPECT_TRUE(isOneUtf8Character(one)) << one;
  }
  for (std::string_view not_one : {"", "ab", "\x80", "\xC3", "\xC3\xA9x", "\xE2\x82", "\xC3z"}) {
    EXPECT_FALSE(isOneUtf8Character(not_one)) << not_one;
  }
}

}  // namespace
