// A terminal's content read from a widget tree's JSON: every field of the
// record, cells given one by one and the text shorthand, the code point
// taken from the text or given, the terminal's foreground as the cells'
// default, and the refusals with their key and byte offset.
#include "support/widget_json_terminal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/widget_json.hpp"
#include "vorlin/widget/terminal_content.hpp"

namespace vorlin::test::widget_json_terminal_test {

using widget_json::parseWidgetTree;

// The argument is pasted in unchecked, so a test can pass a malformed record as easily as a good
// one. Error offsets count from the start of the whole string, prefix included, so a test that
// checks them must keep the returned text and not just its own fragment.
std::string treeOf(std::string_view terminal) {
  return std::string(R"({"kind": "terminal", "id": 4, "terminal": )") + std::string(terminal) + "}";
}

TEST(WidgetJsonTerminal, EveryFieldOfTheRecord) {
  std::string json = treeOf(R"({
    "colors": [[0.1, 0, 0, 1], [0.2, 0, 0, 1]], "background": [0, 0, 0.5, 1], "foreground": [0, 1, 0, 1],
    "cursor_color": [1, 1, 0, 1], "selection_color": [0, 1, 1, 1], "scroll_offset": 4000000000,
    "viewport_rows": 24, "total_rows": 4000000100, "cursor_column": 65535, "cursor_row": 2, "cursor_shape": 255,
    "cursor_visible": true, "marked_column": 3, "marked_row": 1, "marked_visible": true, "cursor_active": true,
    "lines": [
      {"cells": [{"text": "a"}, {"text": "\u6F22", "width": 1, "bg": [1, 0, 0, 1], "underline": true},
                 {"width": 2}, {"text": "x", "code_point": 4294967295, "fg": [0, 0, 1, 1]}],
       "selection": [3, 1]},
      {"text": "h\u00e9\u2500@", "fg": [1, 0, 0, 1], "bg": [0, 0, 0, 1], "underline": true},
      {}
    ]})");
  // A byte that is not UTF-8 where the @ stands.
  json[json.find('@')] = '\xFF';
  const auto tree = parseWidgetTree(json);
  ASSERT_TRUE(tree) << widget_json::describe(tree.error());
  const TerminalContent* t = tree->root().terminal;
  // A fatal check, because the lines after it dereference the pointer.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->colors[1].r, 0.2f);
  EXPECT_EQ(t->background.b, 0.5f);
  EXPECT_EQ(t->defaultForeground.g, 1);
  EXPECT_EQ(t->cursorColor.g, 1);
  EXPECT_EQ(t->selectionColor.b, 1);
  // Four thousand million does not fit a signed 32-bit integer, so a reader that went through one
  // would fail here.
  EXPECT_EQ(t->scrollOffset, 4000000000u);
  EXPECT_EQ(t->viewportRows, 24u);
  EXPECT_EQ(t->totalRows, 4000000100u);
  EXPECT_EQ(t->cursorColumn, 65535);
  EXPECT_EQ(t->cursorRow, 2);
  EXPECT_EQ(t->cursorShape, 255);
  EXPECT_EQ(t->markedColumn, 3);
  EXPECT_EQ(t->markedRow, 1);
  EXPECT_TRUE(t->cursorVisible && t->markedVisible && t->cursorActive);
  // The empty object at the end still makes a line, one without cells. The count has to hold
  // before the indexing below.
  ASSERT_EQ(t->lines.size(), 3u);

  const TerminalLine& cells = t->lines[0];
  ASSERT_EQ(cells.cells.size(), 4u);
  EXPECT_TRUE(cells.hasSelection);
  // The selection runs backwards, from 3 to 1, and is kept as given; the parser does not sort its
  // ends.
  EXPECT_EQ(cells.selectionStart, 3);
  EXPECT_EQ(cells.selectionEnd, 1);
  EXPECT_EQ(cells.cells[0].codePoint, uint32_t{'a'});
  EXPECT_EQ(cells.cells[0].foreground.g, 1);  // the terminal's foreground
  EXPECT_FALSE(cells.cells[0].hasBackground);
  EXPECT_EQ(cells.cells[1].codePoint, 0x6F22u);
  EXPECT_EQ(cells.cells[1].widthClass, kTerminalCellWide);
  EXPECT_TRUE(cells.cells[1].hasBackground);
  EXPECT_EQ(cells.cells[1].attributes, kTerminalAttributeUnderline);
  // A cell without text gets code point 0.
  EXPECT_EQ(cells.cells[2].codePoint, 0u);
  EXPECT_EQ(cells.cells[2].widthClass, kTerminalCellContinuation);
  // A given code point wins over the one in the text "x", and values beyond the Unicode range are
  // accepted.
  EXPECT_EQ(cells.cells[3].codePoint, 0xFFFFFFFFu);
  EXPECT_EQ(cells.cells[3].foreground.b, 1);

  const TerminalLine& text = t->lines[1];
  // The shorthand makes one cell per code point, not per byte: 1 + 2 + 3 + 1 = 7 bytes become four
  // cells.
  ASSERT_EQ(text.cells.size(), 4u);
  EXPECT_FALSE(text.hasSelection);
  EXPECT_EQ(text.cells[1].text, "\xC3\xA9");
  EXPECT_EQ(text.cells[1].codePoint, 0xE9u);
  EXPECT_EQ(text.cells[2].codePoint, 0x2500u);
  // A byte that is not part of a valid sequence is a cell of its own.
  EXPECT_EQ(text.cells[3].text, "\xFF");
  // The cell keeps the raw byte as its text while its code point becomes U+FFFD, the replacement
  // character.
  EXPECT_EQ(text.cells[3].codePoint, 0xFFFDu);
  // Colours and underline given on a text line are applied to each cell it produces, the one with
  // the invalid byte included.
  for (const TerminalCell& c : text.cells) {
    EXPECT_EQ(c.foreground.r, 1);
    EXPECT_TRUE(c.hasBackground);
    EXPECT_EQ(c.attributes, kTerminalAttributeUnderline);
  }
  EXPECT_TRUE(t->lines[2].cells.empty());
}

TEST(WidgetJsonTerminal, NullAndAbsentMeanNoContent) {
  for (const char* json : {R"({"kind": "terminal"})", R"({"kind": "terminal", "terminal": null})"}) {
    const auto tree = parseWidgetTree(json);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->root().terminal, nullptr);
  }
}

TEST(WidgetJsonTerminal, RefusalsNameTheKeyAndTheByte) {
  struct Case {
    std::string_view terminal;
    std::string_view reason;
    std::string_view key;
    std::string_view at;  // the text the offset points at
  };
  const Case cases[] = {
      {R"({"lines": [{"cells": [{"text": "a", "width": 4}]}]})", "out of range (0 to 3)", "width", "4"},
      {R"({"lines": [{"text": "a", "cells": []}]})", "a line takes \"cells\" or \"text\", not both", "text", "\"a\""},
      {R"({"cursor_row": 1.5})", "expected an integer from 0", "cursor_row", "1.5"},
      {R"({"colors": [[1, 0, 0, 1]]})", "expected an array of 2 colours", "colors", "[[1"},
      {R"({"lines": [{"cells": [{"fg": [1, "x", 0, 1]}]}]})", "expected a number, \"nan\", \"inf\" or \"-inf\"", "fg",
       "\"x\""},
      {R"({"bogus": 1})", "unknown key", "bogus", "\"bogus\""},
      {R"({"lines": [{"selection": [1, 70000]}]})", "out of range (0 to 65535)", "selection", "70000"},
      {R"({"lines": [7]})", "expected an object", "lines", "7"},
  };
  for (const Case& c : cases) {
    const std::string json = treeOf(c.terminal);
    const auto tree = parseWidgetTree(json);
    ASSERT_FALSE(tree) << c.terminal;
    EXPECT_EQ(tree.error().reason, c.reason) << c.terminal;
    EXPECT_EQ(tree.error().key, c.key) << c.terminal;
    // The offset marks the offending value itself, even inside an array, as with 70000 in the
    // selection. For an unknown key it marks the key with its opening quote.
    EXPECT_EQ(json.substr(tree.error().offset, c.at.size()), c.at) << c.terminal;
  }
}

TEST(WidgetJsonTerminal, TooManyCellsAreRefused) {
  // Each line holds just over half the limit, so neither is too long alone; the refusal depends on
  // cells being counted across the lines of the terminal.
  std::string text(widget_json_terminal::kMaxTerminalCells / 2 + 1, 'x');
  const std::string json = treeOf(R"({"lines": [{"text": ")" + text + R"("}, {"text": ")" + text + R"("}]})");
  const auto tree = parseWidgetTree(json);
  ASSERT_FALSE(tree);
  // Just a part of the reason is compared, so its exact wording and the limit it may quote can
  // change without breaking the test.
  EXPECT_NE(tree.error().reason.find("terminal cells"), std::string::npos);
}

}  // namespace vorlin::test::widget_json_terminal_test
