// The word classes of code and the highlighter's span records: the keyword
// table's length index, list membership, language names, and spans that are
// slices of the caller's text.
#include "vorlin/paint/code/words.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlin/paint/code/highlight.hpp"

namespace vorlin::test::code_words_test {

using code::CodeLanguage;

// Walks the whole table and looks up each word again, so the sort order and the length index are
// checked against each other. The order required here is by length alone; words of equal length
// may stand in any order.
TEST(CodeWords, KeywordTableIsSortedAndFoundThroughItsIndex) {
  const auto entries = code::keywordMapEntries();
  // A hard stop, since the totals below mean nothing for a table of another size. Adding or
  // removing a keyword means changing 77 here and, for a keyword-coloured entry, 49 below.
  ASSERT_EQ(entries.size(), 77u);
  size_t keywords = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // The first entry has no predecessor, and i - 1 would wrap around at zero.
    if (i > 0) {
      EXPECT_LE(entries[i - 1].word.size(), e.word.size()) << e.word;
    }
    EXPECT_GE(e.word.size(), 2u);
    EXPECT_LE(e.word.size(), 14u);
    // A word listed twice with two colours would fail here for one of its entries, because a
    // lookup can return just one of them.
    EXPECT_EQ(code::keywordMapLookup(e.word), e.color) << e.word;
    EXPECT_EQ(code::wordColor(CodeLanguage::keyword_map, e.word), e.color) << e.word;
    keywords += e.color == code::kCodeKeyword ? 1 : 0;
    EXPECT_TRUE(e.color == code::kCodeKeyword || e.color == code::kCodeLiteral) << e.word;
  }
  // With 77 entries and two permitted colours, 49 keywords leave 28 literals.
  EXPECT_EQ(keywords, 49u);
  // Near misses of every length and beyond the index.
  for (std::string_view miss : {"o", "orr", "Fn", "U8", "comptime_floaT", "usingnamespaces", "comptime_float_", ""}) {
    // "o" and "" are shorter than the shortest entry; "usingnamespaces" and "comptime_float_" have
    // 15 bytes, one more than the longest. Such lengths have no slot in the index and must end as
    // a plain miss. "comptime_floaT" has a valid length of 14 and differs in the case of its last
    // letter.
    EXPECT_EQ(code::keywordMapLookup(miss), std::nullopt) << miss;
  }
}

TEST(CodeWords, WordInListComparesWholeWords) {
  struct Case {
    std::string_view word, list;
    bool folded, want;
  };
  // The list is one string with blanks between its words. "a b" occurs in it as a substring but is
  // not a word of it, and the empty word matches nothing, not even an empty list. Folding covers
  // ASCII letters alone: the last row holds the UTF-8 bytes of an accented letter in its two
  // cases, which stay different.
  const Case cases[] = {
      {"", "a b", false, false},
      {"", "", false, false},
      {"a", "a b", false, true},
      {"b", "a b", false, true},
      {"B", "a b", false, false},
      {"B", "a b", true, true},
      {"ab", "a b", false, false},
      {"a b", "a b", false, false},
      {"SeLeCt", "from select", true, true},
      {"selec", "select", true, false},
      {"selects", "select", true, false},
      {"\xC3\xA9", "\xC3\x89", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code::wordInList(c.word, c.list, c.folded), c.want) << c.word << " in " << c.list;
  }
}

TEST(CodeWords, WordColorByLanguage) {
  struct Case {
    CodeLanguage language;
    std::string_view word;
    // No value means the word is unclassified, which is a different result from code_text.
    std::optional<ColorToken> want;
  };
  // Case matters in most rows: TypeScript tells "string" from "String" and knows no "STRING". SQL
  // folds, so "ReFeReNcEs" and "NIL" are found. An "@" word takes the function colour in Python
  // and in the keyword map, without being a listed word, and the empty word must come back
  // unclassified.
  const Case cases[] = {
      {CodeLanguage::typescript, "string", code::kCodeKeyword},
      {CodeLanguage::typescript, "String", code::kCodeLiteral},
      {CodeLanguage::typescript, "STRING", std::nullopt},
      {CodeLanguage::javascript, "string", std::nullopt},
      {CodeLanguage::rust, "Self", code::kCodeKeyword},
      {CodeLanguage::rust, "self", code::kCodeLiteral},
      {CodeLanguage::rust, "i128", code::kCodeLiteral},
      {CodeLanguage::c_family, "reinterpret_cast", code::kCodeKeyword},
      {CodeLanguage::c_family, "Reinterpret_cast", std::nullopt},
      {CodeLanguage::go, "complex128", code::kCodeLiteral},
      {CodeLanguage::sql, "ReFeReNcEs", code::kCodeKeyword},
      {CodeLanguage::sql, "NIL", code::kCodeLiteral},
      {CodeLanguage::shell, "esac", code::kCodeKeyword},
      {CodeLanguage::css, "!important", std::nullopt},
      {CodeLanguage::json, "true", code::kCodeLiteral},
      {CodeLanguage::json, "if", std::nullopt},
      {CodeLanguage::html, "div", std::nullopt},
      {CodeLanguage::markdown, "undefined", code::kCodeLiteral},
      {CodeLanguage::yaml, "YES", code::kCodeLiteral},
      {CodeLanguage::python, "Nonlocal", std::nullopt},
      {CodeLanguage::python, "@", code::kCodeFunction},
      {CodeLanguage::keyword_map, "@x", code::kCodeFunction},
      {CodeLanguage::plain, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code::wordColor(c.language, c.word), c.want) << code::codeLanguageName(c.language) << " " << c.word;
  }
}

TEST(CodeWords, LanguagesByName) {
  // The cast from a running index relies on the enumerators being contiguous from 0 up to the
  // count. The name and the number must both lead back to the same language.
  for (size_t i = 0; i < code::kCodeLanguageCount; ++i) {
    const auto language = static_cast<CodeLanguage>(i);
    const auto name = code::codeLanguageName(language);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(code::codeLanguageByName(name), language) << name;
    EXPECT_EQ(code::codeLanguageFromValue(static_cast<uint8_t>(i)), language);
  }
  EXPECT_EQ(code::codeLanguageName(CodeLanguage::c_family), "c_family");
  // Names match byte for byte, so a capital letter is enough to miss.
  EXPECT_EQ(code::codeLanguageByName("Rust"), std::nullopt);
  EXPECT_EQ(code::codeLanguageByName(""), std::nullopt);
  // The two reverse lookups fail differently: an unknown name gives no value, while a number out
  // of range becomes the plain language.
  EXPECT_EQ(code::codeLanguageFromValue(31), CodeLanguage::plain) << "a damaged value highlights nothing";
  EXPECT_EQ(code::codeColorName(code::kCodeText), "code_text");
  EXPECT_EQ(code::codeColorName(code::kCodeDirective), "code_directive");
  // Token 5 is not one of the code colours, and the answer is an empty name rather than a failure.
  EXPECT_EQ(code::codeColorName(5), "");
}

// The spans point into the text and live in the buffer, so both must outlive any use of the
// result.
TEST(CodeHighlight, SpansAreStyledSlicesOfTheCallersText) {
  const std::string text = "fn main() { let s = \"x\"; } // done\n";
  TextSpan buffer[code::kHighlightSpanCapacity];
  code::CodeHighlightState state;
  const auto spans = code::highlightWithState(text, CodeLanguage::rust, buffer, state);
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans.data(), buffer);
  // Running offset of the next expected byte. Comparing each span's pointer with it rules out
  // gaps, overlaps and copies at once; the sum after the loop proves that the last byte is covered
  // too.
  size_t at = 0;
  for (const TextSpan& s : spans) {
    EXPECT_EQ(s.text.data(), text.data() + at) << "a slice, never a copy";
    at += s.text.size();
    EXPECT_TRUE(s.link.empty());
    // A zero scale and weight and the cleared flags show that the highlighter sets just the text,
    // the colour and the mono flag. They also catch leftovers in a reused buffer.
    EXPECT_EQ(s.scale, 0.f);
    EXPECT_EQ(s.weight, 0);
    EXPECT_FALSE(s.italic);
    EXPECT_TRUE(s.mono);
    EXPECT_FALSE(s.background);
    EXPECT_FALSE(s.underline);
    EXPECT_FALSE(s.strikethrough);
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(spans.front().text, "fn");
  EXPECT_EQ(spans.front().color, code::kCodeKeyword);
  // The line comment ends before the line break, which gets a span of its own.
  EXPECT_EQ(spans.back().text, "\n");
  EXPECT_TRUE(code::highlightWithState("", CodeLanguage::rust, buffer, state).empty());
}

TEST(CodeHighlight, AppendSpanMergesAndOverflowsIntoTheRest) {
  // One repeated letter, so nothing but offsets and colours can decide whether pieces merge.
  const std::string text(64, 'x');
  TextSpan buffer[code::kHighlightSpanCapacity];
  size_t count = 0;
  EXPECT_TRUE(code::appendSpan(buffer, count, text, 0, 0, code::kCodeText)) << "an empty piece is dropped";
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(code::appendSpan(buffer, count, text, 0, 1, std::nullopt));
  EXPECT_TRUE(code::appendSpan(buffer, count, text, 1, 2, std::nullopt));
  EXPECT_EQ(count, 1u) << "uncoloured pieces merge with each other";
  EXPECT_TRUE(code::appendSpan(buffer, count, text, 2, 3, code::kCodeText));
  EXPECT_EQ(count, 2u) << "but not with code_text";
  // Byte 3 is skipped. The colour equals that of the previous span, so the gap alone forces a new
  // one.
  EXPECT_TRUE(code::appendSpan(buffer, count, text, 4, 5, code::kCodeText));
  EXPECT_EQ(count, 3u) << "a piece that does not touch the previous span starts its own";
  // Neighbouring bytes alternate between two colours, since equal ones would merge and the count
  // would stand still. The loop takes bytes 5 to 32 and raises the count from 3 to 31.
  for (size_t i = 5; count < 31; ++i) {
    ASSERT_TRUE(code::appendSpan(buffer, count, text, i, i + 1, i % 2 ? code::kCodeLiteral : code::kCodeKeyword));
  }
  // The byte after the 31st span. Here span 30 is byte 32, so the rest starts at 33 and runs for
  // 31 bytes.
  const size_t restStart = static_cast<size_t>(buffer[30].text.data() - text.data()) + 1;
  // With 31 spans in place the next piece loses its own colour: the last slot takes everything
  // from its start to the end of the text, and false reports that the output is full.
  EXPECT_FALSE(code::appendSpan(buffer, count, text, restStart, restStart + 1, code::kCodeComment));
  ASSERT_EQ(count, 32u);
  EXPECT_EQ(buffer[31].text, std::string_view(text).substr(restStart));
  EXPECT_EQ(buffer[31].color, code::kCodeText);
  // Once full, further pieces change nothing, because the last span already covers them.
  EXPECT_FALSE(code::appendSpan(buffer, count, text, 60, 61, code::kCodeText));
  EXPECT_EQ(count, 32u);
}

TEST(CodeHighlight, TheScannerWritesItsSpansByTheAppendRule) {
  // The highlighter's own output: neighbouring pieces of one colour merge
  // (the punctuation and blanks of ") + " are one span), an unclassified
  // word and code_text stay apart, no span is empty, and past 31 spans the
  // 32nd covers the rest as code_text while the scan still reads to the
  // end (a comment opened after the overflow is open afterwards).
  struct Case {
    CodeLanguage language;
    std::string text;
    std::vector<std::pair<std::string, std::optional<ColorToken>>> want;  // empty: checked by the rules alone
  };
  std::string many;
  // Each round yields four spans: the unclassified word, a blank, the literal 1 and another blank.
  // Twenty rounds make 80, far beyond the 32 slots.
  for (int i = 0; i < 20; ++i) many += "a" + std::to_string(i) + " 1 ";
  const std::vector<Case> cases = {
      {CodeLanguage::typescript,
       "foo bar(x) + 1",
       {{"foo", std::nullopt},
        {" ", code::kCodeText},
        {"bar", code::kCodeFunction},
        {"(", code::kCodeText},
        {"x", std::nullopt},
        {") + ", code::kCodeText},
        {"1", code::kCodeLiteral}}},
      {CodeLanguage::typescript, many + "/* opened late\n", {}},
      {CodeLanguage::rust, "fn main() { let s = \"x\"; } // done\n", {}},
      {CodeLanguage::tsx, "const el = <div className=\"a\">{v}</div>;\n", {}},
      {CodeLanguage::markdown, "# Title\nsome `code` and *em*\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextSpan buffer[code::kHighlightSpanCapacity];
    code::CodeHighlightState state;
    const auto spans = code::highlightWithState(c.text, c.language, buffer, state);
    ASSERT_FALSE(spans.empty());
    size_t at = 0;
    // A full buffer is proof of overflow, since the append rule gives the 32nd slot to the rest of
    // the text and never to an ordinary piece.
    const bool overflowed = spans.size() == code::kHighlightSpanCapacity;
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_FALSE(spans[i].text.empty()) << i;
      EXPECT_EQ(spans[i].text.data(), c.text.data() + at) << i;
      at += spans[i].text.size();
      const bool rest = overflowed && i + 1 == spans.size();
      // The rest span is exempt: it is code_text by force and may follow a span of that same
      // colour.
      if (i > 0 && !rest) {
        EXPECT_NE(spans[i - 1].color, spans[i].color) << "spans " << i - 1 << " and " << i;
      }
    }
    EXPECT_EQ(at, c.text.size());
    if (!c.want.empty()) {
      ASSERT_EQ(spans.size(), c.want.size());
      for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].text, c.want[i].first) << i;
        EXPECT_EQ(spans[i].color, c.want[i].second) << i;
      }
    }
    if (overflowed) {
      EXPECT_EQ(spans.back().color, code::kCodeText);
      EXPECT_TRUE(state.inBlockComment) << "the scan reads on after the output is full";
    }
  }
  // The long line does overflow.
  TextSpan buffer[code::kHighlightSpanCapacity];
  code::CodeHighlightState state;
  const std::string text = many + "/* opened late\n";
  // The overflow checks in the loop run only if a case overflows. This repeats the long line
  // outside the loop, so that they cannot be skipped unnoticed.
  EXPECT_EQ(code::highlightWithState(text, CodeLanguage::typescript, buffer, state).size(),
            code::kHighlightSpanCapacity);
}

TEST(CodeHighlight, ScannerRules) {
  EXPECT_TRUE(code::stringQuote(CodeLanguage::go, '`'));
  // In Rust an apostrophe also begins a lifetime, so it does not open a string; character literals
  // are measured by rustCharLiteralLength below.
  EXPECT_FALSE(code::stringQuote(CodeLanguage::rust, '\''));
  EXPECT_FALSE(code::stringQuote(CodeLanguage::html, '"'));
  EXPECT_TRUE(code::stringQuote(CodeLanguage::css, '\''));
  code::CodeHighlightState s;
  EXPECT_FALSE(code::backslashEscapesQuote(CodeLanguage::yaml, s, '\''));
  EXPECT_TRUE(code::backslashEscapesQuote(CodeLanguage::yaml, s, '"'));
  EXPECT_FALSE(code::backslashEscapesQuote(CodeLanguage::shell, s, '\''));
  EXPECT_FALSE(code::backslashEscapesQuote(CodeLanguage::html, s, '"'));
  EXPECT_FALSE(code::backslashEscapesQuote(CodeLanguage::sql, s, '"'));
  // Inside a tag a quoted attribute value takes a backslash literally. An open brace puts the
  // scanner back into an expression, where the backslash escapes again, for html as well as tsx.
  s.inTag = true;
  EXPECT_FALSE(code::backslashEscapesQuote(CodeLanguage::tsx, s, '"'));
  s.braceDepth = 1;
  EXPECT_TRUE(code::backslashEscapesQuote(CodeLanguage::tsx, s, '"'));
  EXPECT_TRUE(code::backslashEscapesQuote(CodeLanguage::html, s, '"'));

  // The result is an offset into the whole line, one past the key and before the colon. "a, b: c"
  // from 3 therefore gives 4, not the key's length of 1. The start must itself be a place where a
  // key can begin.
  EXPECT_EQ(code::yamlMappingKeyEnd("key: v", 0), 3u);
  EXPECT_EQ(code::yamlMappingKeyEnd("key  :", 0), 3u) << "a colon as the last byte; blanks trimmed";
  EXPECT_EQ(code::yamlMappingKeyEnd("key", 0), std::nullopt);
  EXPECT_EQ(code::yamlMappingKeyEnd("a, b: c", 3), 4u);
  EXPECT_EQ(code::yamlMappingKeyEnd("x b: c", 2), std::nullopt) << "a word before is no key start";
  EXPECT_EQ(code::yamlMappingKeyEnd(" : c", 1), std::nullopt) << "an empty key";
  EXPECT_EQ(code::yamlDocumentMarkerLength("---"), 3u);
  EXPECT_EQ(code::yamlDocumentMarkerLength("...#"), 3u);
  // A marker counts only when nothing but a permitted byte follows: "#" passes, a letter does not.
  EXPECT_EQ(code::yamlDocumentMarkerLength("---x"), 0u);
  EXPECT_EQ(code::yamlDocumentMarkerLength("--"), 0u);
  EXPECT_EQ(code::yamlSymbolEnd("&a,b", 0), 2u);

  EXPECT_EQ(code::rustCharLiteralLength("'a'"), 3u);
  // Lengths are in bytes and include both quotes: three for the opening quote, backslash and u,
  // nine for the braces with "1_0FFFF", one for the closing quote, 13 in all. Underscores are
  // allowed between digits, but an escape of underscores alone has no value.
  EXPECT_EQ(code::rustCharLiteralLength("'\\u{1_0FFFF}' x"), 13u);
  EXPECT_EQ(code::rustCharLiteralLength("'\\u{_}'"), std::nullopt);
  EXPECT_EQ(code::rustCharLiteralLength("'\\x7f'"), 6u);
  EXPECT_EQ(code::rustCharLiteralLength("'\\xg0'"), std::nullopt);
  // One scalar of four UTF-8 bytes plus two quotes.
  EXPECT_EQ(code::rustCharLiteralLength("'\xF0\x9F\x98\x80'"), 6u);
  EXPECT_EQ(code::rustCharLiteralLength("'\xED\xA0\x80'"), std::nullopt) << "a surrogate is no scalar";
  EXPECT_EQ(code::rustCharLiteralLength("'ab'"), std::nullopt);
  EXPECT_EQ(code::rustCharLiteralLength("'a"), std::nullopt);

  code::CodeHighlightState t;
  EXPECT_FALSE(code::htmlLessThanStartsTag("a<", 1, CodeLanguage::tsx, t));
  EXPECT_FALSE(code::htmlLessThanStartsTag("a < b", 2, CodeLanguage::tsx, t));
  EXPECT_TRUE(code::htmlLessThanStartsTag("(<b", 1, CodeLanguage::tsx, t));
  EXPECT_TRUE(code::htmlLessThanStartsTag("  <b", 2, CodeLanguage::tsx, t)) << "line start: lastSignificant 0";
  // Carried over from earlier lines, this decides when only blanks stand before the "<". After ")"
  // the sign is a comparison.
  t.lastSignificant = ')';
  EXPECT_FALSE(code::htmlLessThanStartsTag("  <b", 2, CodeLanguage::tsx, t));
  // A word right before the "<" outranks the carried byte: after "yield" an expression may start,
  // so a tag may too. "yields" is an ordinary name, which shows that the whole word is compared.
  EXPECT_TRUE(code::htmlLessThanStartsTag("yield <b", 6, CodeLanguage::jsx, t));
  EXPECT_FALSE(code::htmlLessThanStartsTag("yields <b", 7, CodeLanguage::jsx, t));
  EXPECT_TRUE(code::htmlLessThanStartsTag("x<b", 1, CodeLanguage::html, t)) << "html outside braces";
  EXPECT_TRUE(code::htmlPreviousAllowsTag(0));
  EXPECT_FALSE(code::htmlPreviousAllowsTag(')'));
}

}  // namespace vorlin::test::code_words_test
