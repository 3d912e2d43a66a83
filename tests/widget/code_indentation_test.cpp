// What Tab inserts in a code editor: a tab or 2 to 8 spaces, matching the
// indentation the text already uses, with the caret's line breaking a tie.
#include "vorlin/widget/code_indentation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlin::test::code_indentation_test {

struct IndentCase {
  const char* name;
  std::string_view text;
  std::optional<uint64_t> caret;  // none: the widget holds no edit state
  std::string_view want;
};

// The caret offsets point into the line named in the case.
const IndentCase kCases[] = {
    {"empty text", "", std::nullopt, "  "},
    {"no indented line", "a\nb\nc", 3, "  "},
    {"4, 8 and 4 spaces: width 4 beats 2 on the tie", "a\n    b\n        c\n    d\n", 0, "    "},
    {"3 and 5 spaces: the tie goes to 5", "x\n   y\n     z\n", 0, "     "},
    {"tab and 4 spaces, caret on the tab line", "\ta\n    b\n", 1, "\t"},
    {"tab and 4 spaces, caret on the space line", "\ta\n    b\n", 5, "    "},
    {"tab and 4 spaces, caret on an unindented line", "\ta\n    b\nc", 10, "    "},
    {"tab and 4 spaces, no edit state: caret at the end (tab line)", "    b\n\ta", std::nullopt, "\t"},
    {"a single line of 10 spaces", "f\n          g\n", 0, "  "},
    {"a single line of 8 spaces", "f\n        g\n", 0, "        "},
    {"blank-only lines are ignored", "a\n    \n\t\t\n      \nb\n   c\n", 0, "   "},
    {"more tab lines than space lines", "\ta\n\t\tb\n  c\n", 0, "\t"},
    {"tab among the spaces makes a tab line", " \tx\n  y\n\tz\n", 0, "\t"},
    {"carriage return is another byte", "  \r\n    x\n", 0, "  "},
    {"the last line counts without its line feed", "a\n      b", 0, "      "},
    {"no width fits half the lines: 2 spaces", "a\n   b\n     c\n       d\n", 0, "  "},
    {"6, 12, 6 spaces", " \n      a\n            b\n      c\n", 0, "      "},
    {"caret past the end is clamped", "\ta\n  b\n\tc", 999, "\t"},
};

TEST(CodeIndentation, InsertsWhatTheTextUses) {
  for (const IndentCase& c : kCases) {
    EXPECT_EQ(events::codeIndentationInsertion(c.text, c.caret), c.want) << c.name;
  }
}

TEST(CodeIndentation, ReadsTheWidgetsTextAndFocus) {
  Widget w;
  w.kind = WidgetKind::text_area;
  w.text = "\ta\n    b\n";
  EXPECT_EQ(events::codeIndentationInsertion(w), "    ") << "no edit state: the caret at the end, on an empty line";
  w.selection = TextSelection{.anchor = 8, .focus = 1};
  EXPECT_EQ(events::codeIndentationInsertion(w), "\t") << "the focus, not the anchor, picks the caret's line";
  w.selection = TextSelection{.anchor = 1, .focus = 6};
  EXPECT_EQ(events::codeIndentationInsertion(w), "    ");
}

TEST(CodeIndentation, AnswersAreStaticTexts) {
  // The answers outlive the text they were read from.
  std::string_view answer;
  {
    std::string text = "x\n     y\n";
    answer = events::codeIndentationInsertion(text, std::nullopt);
  }
  EXPECT_EQ(answer, "     ");
}

}  // namespace vorlin::test::code_indentation_test
