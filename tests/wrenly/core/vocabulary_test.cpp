/*
 * Checks the user's word lists: terms, snippets and pinned applications, each kept in a list with
 * a fixed limit. The add functions trim their input, look for an entry that matches without regard
 * to ASCII case, and then either update that entry or append a new one. A false result means blank
 * input, a full list or, for pins, a key already present. Text that is too long is cut and still
 * accepted.
 */
#include "wrenly/core/vocabulary.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wrenly::test::vocabulary_tests {

using namespace core::vocabulary;

TEST(Vocabulary, TermsMatchInAsciiCaseAndKeepTheStoredWord) {
  Terms terms;
  EXPECT_TRUE(addTerm(terms, " \teReader\r\n", "e reader "));
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].term.view(), "eReader");
  EXPECT_EQ(terms[0].soundsLike.view(), "e reader");
  // Another spelling in other capitals replaces the heard-as form only.
  EXPECT_TRUE(addTerm(terms, "EREADER", "ee reader"));
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].term.view(), "eReader");
  EXPECT_EQ(terms[0].soundsLike.view(), "ee reader");
  // An empty heard-as form is a real update: it clears the stored one instead of leaving it.
  EXPECT_TRUE(addTerm(terms, "ereader", ""));
  EXPECT_EQ(terms[0].soundsLike.view(), "");
  // Only ASCII capitals fold.
  EXPECT_TRUE(addTerm(terms, "\xc3\x89t\xc3\xa9", ""));
  // The two words differ only in an accented capital, which does not fold, so they become two
  // entries and the list grows from one to three.
  EXPECT_TRUE(addTerm(terms, "\xc3\xa9t\xc3\xa9", ""));
  EXPECT_EQ(terms.size(), 3u);
  // Blank input changes nothing.
  EXPECT_FALSE(addTerm(terms, " \t\n", "x"));
  EXPECT_EQ(terms.size(), 3u);
  // A word longer than the field is kept cut at a character boundary.
  EXPECT_TRUE(addTerm(terms, std::string(47, 'w') + "\xc3\xa9", ""));
  EXPECT_EQ(terms.back().term.view(), std::string(47, 'w'));
}

TEST(Vocabulary, ListsHaveTheirLimits) {
  Terms terms;
  for (size_t i = 0; i < kMaxTerms; ++i) ASSERT_TRUE(addTerm(terms, "t" + std::to_string(i), ""));
  EXPECT_FALSE(addTerm(terms, "one more", ""));
  EXPECT_EQ(terms.size(), 60u);
  terms.removeAt(0);
  EXPECT_TRUE(addTerm(terms, "one more", ""));
  EXPECT_EQ(terms.back().term.view(), "one more");

  Snippets snippets;
  EXPECT_FALSE(addSnippet(snippets, "sig", "  "));
  EXPECT_FALSE(addSnippet(snippets, " ", "text"));
  EXPECT_TRUE(addSnippet(snippets, "  my sig ", " Best, Ana "));
  EXPECT_EQ(snippets[0].trigger.view(), "my sig");
  EXPECT_EQ(snippets[0].expansion.view(), "Best, Ana");
  // The trigger matches in other capitals, so the expansion is replaced and the trigger keeps its
  // first spelling. The 500 bytes are cut to 400, yet the call returns true.
  EXPECT_TRUE(addSnippet(snippets, "MY SIG", std::string(500, 'e')));
  ASSERT_EQ(snippets.size(), 1u);
  EXPECT_EQ(snippets[0].trigger.view(), "my sig");
  EXPECT_EQ(snippets[0].expansion.view(), std::string(400, 'e'));
  // Starts at 1 because "my sig" already takes one place.
  for (size_t i = 1; i < kMaxSnippets; ++i) ASSERT_TRUE(addSnippet(snippets, "s" + std::to_string(i), "x"));
  EXPECT_FALSE(addSnippet(snippets, "last", "x"));
}

TEST(Vocabulary, ApplicationKeys) {
  struct Case {
    std::string name, key;
  };
  // A key is lower-case ASCII letters and digits, with each run of other bytes turned into one
  // hyphen and none left at either end. One application suffix is dropped, so "v2.0 App.app" keeps
  // its inner "app", and a name that is nothing but the suffix word stays. Cutting to 48 bytes can
  // expose a hyphen at the end: 47 letters and "-bcd" leave just the letters.
  for (const Case& c :
       {Case{"Quill Notes", "quill-notes"}, Case{"Quill Browser", "quill-browser"}, Case{"Ledger.app", "ledger"},
        Case{"Setup.EXE", "setup"}, Case{"App", "app"}, Case{"My App", "my"}, Case{"-app", "app"},
        Case{"  Two  Spaces!! ", "two-spaces"}, Case{"\xe6\x97\xa5\xe6\x9c\xac", ""},
        Case{"Caf\xc3\xa9 Bar", "caf-bar"}, Case{"v2.0 App.app", "v2-0-app"},
        Case{std::string(60, 'A'), std::string(48, 'a')}, Case{std::string(47, 'a') + "-bcd", std::string(47, 'a')}}) {
    EXPECT_EQ(appKey(c.name).view(), c.key) << c.name;
  }
}

TEST(Vocabulary, PinningAndStyles) {
  Profiles profiles;
  EXPECT_FALSE(canPin(profiles, ""));
  // A name without ASCII letters or digits has an empty key, so there is nothing to pin it under.
  EXPECT_FALSE(canPin(profiles, "\xe6\x97\xa5\xe6\x9c\xac"));
  EXPECT_TRUE(pin(profiles, "Quill Notes"));
  EXPECT_EQ(profiles[0].appKey.view(), "quill-notes");
  EXPECT_EQ(profiles[0].name.view(), "Quill Notes");
  EXPECT_EQ(profiles[0].style, ProfileStyle::prose);
  EXPECT_FALSE(pin(profiles, "quill notes"));  // the same key
  for (size_t i = 1; i < kMaxProfiles; ++i) ASSERT_TRUE(pin(profiles, "app " + std::to_string(i)));
  EXPECT_FALSE(canPin(profiles, "Another"));

  ProfileStyle s = ProfileStyle::automatic;
  std::string names;
  // Seven steps visit each style once and come back to the first.
  for (size_t i = 0; i < 7; ++i) {
    names += std::string(styleName(s)) + " ";
    s = nextStyle(s);
  }
  EXPECT_EQ(names, "auto message email notes code prose verbatim ");
  EXPECT_EQ(s, ProfileStyle::automatic);
}

}  // namespace wrenly::test::vocabulary_tests
