// Code painting: a deep scroll in a long editor costs one prefix highlight
// and a walk over the lines around the clip; a block comment opened far
// above colours the visible lines; the runs of every painted line spell
// it; the byte budget cuts at a character boundary; the gutter's bands,
// markers and numbers, and their budget; the editor's command order, its
// selected text painted again only inside the selection, its own gutter;
// ids that never repeat; hostile values that paint less, never crash.
#include "vorlin/paint/code/code.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/fixed_width_measurer.hpp"
#include "support/paint_canvas.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/widget/code_language.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_code_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using CK = CanvasCommandKind;
using code::CodeLanguage;
using widget_render_code::codePrefixHighlightCount;

// Clearing the backing scale leaves coordinates unsnapped, so rows at multiples of 17.5 points can
// be compared exactly. The selected-text repaint test sets the scale again for its snapped rows.
DesignTokens codeTokens(bool dark = false) {
  DesignTokens t;
  tokens::ThemeOptions options;
  options.dark = dark ? 1 : 0;
  DesignTokens::theme(t, options);
  t.backingScaleValid = 0;
  return t;
}

// A code editor over its own text: a text area with the code flag.
struct CodeEditor {
  // The painted runs point into this string, and codeLineOf turns those pointers back into line
  // numbers. It therefore has to outlive the canvas checks and must not be changed after
  // construction.
  std::string text;
  Widget widget;

  // The argument is moved into the member first, and the widget then takes its text from the
  // member. Taking it from the parameter would leave the widget on a moved-from string.
  CodeEditor(std::string t, CodeLanguage language, Rect frame) : text(std::move(t)) {
    widget = ofKind(WidgetKind::text_area);
    // Command ids derive from this number: the tests look up 9 * 16 for the outer clip, 9 * 16 + 3
    // for the first selection rectangle and 9 * 16 + 6 for the caret. Changing it means changing
    // those lookups too.
    widget.id = 9;
    widget.lineNumbers = 1;
    widget.noWrap = 1;
    widget.codeLanguage = static_cast<uint8_t>(language);
    widget.text = text;
    widget.frame = frame;
  }
  // A copied editor would hold its own string while its widget still pointed at the text of the
  // one it was copied from. Declaring this also leaves the type without an implicit move.
  CodeEditor(const CodeEditor&) = delete;
};

// The source line a run's bytes start on, when they lie in the text.
std::optional<uint64_t> codeLineOf(const std::string& text, const commands::DrawText& d) {
  const char* base = text.data();
  // The end pointer itself is accepted, so an empty run at the end of the text still gets a line.
  // Gutter numbers and markers have their bytes elsewhere and come back as nullopt, which is how
  // the callers drop them.
  if (d.text < base || d.text > base + text.size()) return std::nullopt;
  const auto at = static_cast<size_t>(d.text - base);
  return static_cast<uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// The editor's code runs per source line, in x order.
std::map<uint64_t, std::vector<commands::DrawText>> codeRunsByLine(const PaintCanvas& canvas, const std::string& text) {
  std::map<uint64_t, std::vector<commands::DrawText>> out;
  for (const CanvasCommand& c : canvas.commands()) {
    if (!c.is(CK::draw_text)) continue;
    // This looks at where the bytes live, not at the colour, so a repaint of the selected text
    // lands in the same list as the first paint of that line.
    if (const std::optional<uint64_t> line = codeLineOf(text, c.drawText)) out[*line].push_back(c.drawText);
  }
  for (auto& [line, runs] : out) {
    // Joining the runs in x order spells the line whatever order they were painted in. That holds
    // while the line takes a single row; the pieces of a wrapped line have overlapping x positions
    // and would mix.
    std::sort(runs.begin(), runs.end(),
              [](const commands::DrawText& a, const commands::DrawText& b) { return a.origin.x < b.origin.x; });
  }
  return out;
}

// Byte offset of a line counted from 0. The line must exist: once the line feeds run out, find
// returns npos, and adding 1 wraps the position to 0, so the count would start over at the top.
size_t codeLineStart(const std::string& text, uint64_t line) {
  size_t pos = 0;
  for (uint64_t i = 0; i < line; ++i) pos = text.find('\n', pos) + 1;
  return pos;
}

// The text comes back without its line feed, and a last line without one runs to the end. For the
// empty line after a final line feed the start equals the size, which substr accepts and answers
// with an empty string.
std::string codeLineText(const std::string& text, uint64_t line) {
  const size_t start = codeLineStart(text, line);
  const size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One step of an 8-bit channel is about 0.0039, so a tolerance of 0.0001 absorbs float rounding
// and still tells neighbouring colours apart. A NaN channel compares unequal even to itself.
bool sameColour(Color a, Color b) {
  return std::fabs(a.r - b.r) < 1e-4f && std::fabs(a.g - b.g) < 1e-4f && std::fabs(a.b - b.b) < 1e-4f &&
         std::fabs(a.a - b.a) < 1e-4f;
}

// Takes 0xRRGGBB and gives an opaque colour: 0xDAF6DA becomes 218/255, 246/255 and 218/255, about
// 0.855, 0.965 and 0.855.
Color hexColour(uint32_t rgb) {
  return Color{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
               static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

::testing::AssertionResult idsUnique(const PaintCanvas& canvas) {
  std::set<uint64_t> seen;
  for (const CanvasCommand& c : canvas.commands()) {
    // An id of 0 stands for no id and may occur any number of times, so it is skipped along with
    // the kinds of command that carry none.
    if (!c.carriesObjectId() || c.objectId() == 0) continue;
    if (!seen.insert(c.objectId()).second) {
      return ::testing::AssertionFailure() << "id " << c.objectId() << " repeats";
    }
  }
  return ::testing::AssertionSuccess();
}

// Each line ends in a line feed, so the text has one more line than the count, and that last one
// is empty: a count of 2 with the body "x" gives "x0;\nx1;\n" and three lines. Tests that add up
// rows or scroll range depend on this extra line.
std::string numberedLines(uint64_t count, const std::string& body) {
  std::string text;
  for (uint64_t i = 0; i < count; ++i) text += body + std::to_string(i) + ";\n";
  return text;
}

TEST(CodeText, DeepScrollHighlightsThePrefixOnceAndWalksTheLinesAroundTheClip) {
  const DesignTokens t = codeTokens();
  CodeEditor e(numberedLines(10000, "int value = "), CodeLanguage::c_family, Rect{0, 0, 400, 200});
  const float lineHeight = 14 * widget_metrics::kLineHeightFactor;  // 17.5
  e.widget.value = 500 * lineHeight;
  PaintCanvas canvas;
  // The counters are shared and keep their values between paints, so they are cleared right before
  // the call being measured.
  codePrefixHighlightCount() = {};
  ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(
      *canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t, e.widget.frame, {}));

  // Lines 0..498 in one call; then 499 to one past the last visible (511).
  EXPECT_EQ(codePrefixHighlightCount().calls, 1u);
  EXPECT_EQ(codePrefixHighlightCount().lastBytes, codeLineStart(e.text, 499));
  EXPECT_EQ(codePrefixHighlightCount().firstLine, 499u);
  // The last line is an exclusive bound: the walk covers 499 to 511.
  EXPECT_EQ(codePrefixHighlightCount().lastLine, 512u);
  const auto runs = codeRunsByLine(canvas, e.text);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.begin()->first, 500u);
  EXPECT_EQ(runs.rbegin()->first, 511u);
  EXPECT_EQ(runs.size(), 12u);

  // At the top: no prefix call at all.
  e.widget.value = 0;
  PaintCanvas top;
  codePrefixHighlightCount() = {};
  ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(*top.writer, e.widget, vorlin::test::paintStateOf(e.widget),
                                                            t, e.widget.frame, {}));
  EXPECT_EQ(codePrefixHighlightCount().calls, 0u);
  EXPECT_EQ(codeRunsByLine(top, e.text).begin()->first, 0u);
}

TEST(CodeText, ABlockCommentOpenedFarAboveColoursTheVisibleLines) {
  const DesignTokens t = codeTokens();
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    if (i == 10) {
      text += "/* a comment opens here\n";
    } else if (i == 600) {
      text += "and closes here */ int after = 1;\n";
    } else {
      text += "int x" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    }
  }
  CodeEditor e(text, CodeLanguage::c_family, Rect{0, 0, 400, 200});
  e.widget.value = 500 * 17.5f;
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(
      *canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t, e.widget.frame, {}));
  const Color comment = tokens::colorTokenValue(t.colors, 7);
  const auto runs = codeRunsByLine(canvas, e.text);
  // The count is checked first because the colour loop below would pass without testing anything
  // if no runs had been painted.
  ASSERT_EQ(runs.size(), 12u);
  for (const auto& [line, list] : runs) {
    for (const commands::DrawText& d : list) {
      EXPECT_TRUE(sameColour(d.color, comment)) << "line " << line << " \"" << d.textView() << "\"";
    }
  }
}

// The samples cover blank lines, indentation, tabs, characters of several bytes and a last line
// without a line feed. Since the joined runs must equal the source exactly, white space has to be
// part of some run too, and a byte painted twice fails as surely as one left out.
TEST(CodeText, TheRunsOfEveryPaintedLineSpellTheLine) {
  const DesignTokens t = codeTokens();
  struct Sample {
    CodeLanguage language;
    const char* text;
  };
  const Sample samples[] = {
      {CodeLanguage::typescript,
       "import { x } from \"y\";\nconst a: number = 1; // note\nfunction f(b) {\n  return `t${b}` + 'q';\n}\n"},
      {CodeLanguage::python, "def f(x):\n    # comment\n    return x + 1.5e3\n\nprint(f(2), None)\n"},
      {CodeLanguage::rust, "fn main() {\n    let c = 'x';\n    println!(\"{}\", c);\n}"},
      {CodeLanguage::html, "<div class=\"a\">\n  <!-- note -->\n  <p>text</p>\n</div>\n"},
      {CodeLanguage::markdown, "# Title\n\nSome *text* and `code`.\n```js\nlet a = 1;\n```\n- item\n"},
      {CodeLanguage::yaml, "key: value\nlist:\n  - one\n  - &anchor two\n"},
      {CodeLanguage::sql, "SELECT a, b FROM t WHERE a = 'x';\n-- done\n"},
      {CodeLanguage::plain, "just words\n\tand a tab\n"},
      {CodeLanguage::c_family, "#include <stdio.h>\nint main(void) { return 0; }\n/* é ü */\n"},
  };
  for (const Sample& s : samples) {
    for (const uint8_t noWrap : {1, 0}) {
      // At 2000 points wide the samples stay on one row even when wrapping is on. The helper sorts
      // by x alone, so a line broken over several rows could not be put back together here.
      CodeEditor e(s.text, s.language, Rect{0, 0, 2000, 400});
      e.widget.noWrap = noWrap;
      PaintCanvas canvas;
      ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(
          *canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t, e.widget.frame, {}));
      const auto runs = codeRunsByLine(canvas, e.text);
      const auto lines = static_cast<uint64_t>(std::count(e.text.begin(), e.text.end(), '\n'));
      // The upper bound is inclusive: n line feeds separate n + 1 lines, and the last may be empty
      // or, as in the Rust sample, hold text.
      for (uint64_t line = 0; line <= lines; ++line) {
        const std::string want = codeLineText(e.text, line);
        std::string got;
        // A blank line has no runs and no entry in the map, so the text found stays empty and
        // matches the empty line wanted.
        if (const auto it = runs.find(line); it != runs.end()) {
          for (const commands::DrawText& d : it->second) got += d.textView();
        }
        EXPECT_EQ(got, want) << code::codeLanguageName(s.language) << " line " << line << " no-wrap " << int{noWrap};
      }
    }
  }
}

TEST(CodeText, TheByteBudgetCutsAtACharacterBoundary) {
  const DesignTokens t = codeTokens();
  // The filler is as long as the whole text budget of a list. It is static, so its address stays
  // fixed and tells its own draw apart from the painter's further down.
  static const std::string filler(24576, 'a');
  struct Row {
    uint64_t used;      // text bytes already in the list
    const char* first;  // the painted run, or "" for none
  };
  // Four euro signs of three bytes each: 5 bytes left cut back to 3, and
  // the next line takes the 2 left.
  const Row rows[] = {{24576 - 5,
                       "\xE2\x82\xAC"
                       "ne"},
                      {24576 - 3, "\xE2\x82\xAC"},
                      {24576 - 2, ""},
                      {24576, ""}};
  // The two smallest remainders differ from the first row in one respect: with 5 bytes left a
  // character fits and the next line goes on with the rest, but with 2 left no euro sign fits and
  // painting ends there. The "ne" of the next line would fit in those 2 bytes and is still not
  // expected.
  for (const Row& r : rows) {
    CodeEditor e("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\nnext\n", CodeLanguage::plain, Rect{0, 0, 400, 100});
    PaintCanvas canvas;
    // This draw stands for text that other widgets have already put in the list. The painter gets
    // no budget from the caller here, so it has to count the bytes in the list itself.
    commands::DrawText pre{};
    pre.text = filler.data();
    pre.textLen = r.used;
    ASSERT_TRUE(canvas.writer->append(CanvasCommand::of(pre)));
    ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(
        *canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t, e.widget.frame, {}));
    std::string painted;
    uint64_t total = 0;
    for (const CanvasCommand& c : canvas.commands()) {
      if (!c.is(CK::draw_text)) continue;
      total += c.drawText.textLen;
      // The pointer is compared, not the characters, which keeps the filler out of the painted
      // text while its length still counts towards the total.
      if (c.drawText.text != filler.data()) painted += c.drawText.textView();
    }
    EXPECT_EQ(painted, r.first) << r.used;
    EXPECT_TRUE(utf8::isValid(painted));
    EXPECT_LE(total, 24576u);
  }
}

TEST(CodeText, ACommandLimitLeavesTheReserveFree) {
  const DesignTokens t = codeTokens();
  // A frame of 3000 points has room for about 171 rows of 17.5, so at least one run for each
  // visible line already exceeds the largest capacity tried below. The limit, not the end of the
  // text, is what stops the painter.
  CodeEditor e(numberedLines(200, "x = "), CodeLanguage::python, Rect{0, 0, 400, 3000});
  for (const size_t capacity : {size_t{40}, size_t{64}, size_t{8}, size_t{1}}) {
    PaintCanvas canvas(capacity);
    ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(
        *canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t, e.widget.frame, {}));
    // The reserve is an eighth of the capacity, held between 1 and 256. A capacity of 40 keeps 5
    // free and allows 35 commands, 64 allows 56 and 8 allows 7. A capacity of 1 has a reserve of
    // 1, so nothing may be painted, and the call must still succeed.
    const size_t reserve = std::max<size_t>(1, std::min<size_t>(256, capacity / 8));
    EXPECT_LE(canvas.commands().size(), capacity - reserve) << capacity;
  }
}

TEST(CodeText, ASaltedSecondPaintGetsOtherIdsAndTheOverrideColour) {
  const DesignTokens t = codeTokens();
  CodeEditor e("let a = 1;\nlet b = 2;\n", CodeLanguage::javascript, Rect{0, 0, 400, 100});
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(
      *canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t, e.widget.frame, {}));
  // Both paints go into the same canvas, so this count marks where the second one begins.
  const size_t firstCount = canvas.commands().size();
  widget_render::CodeTextOverride again;
  // The salt is 0 on purpose of the check: the separate flag, not a nonzero value, is what turns
  // salting on and must already give other ids.
  again.salt = 0;
  again.hasSalt = true;
  again.colour = Color{1, 0, 0, 1};
  again.hasColour = true;
  ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(
      *canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t, e.widget.frame, again));
  // The override changes colours and ids but not how the text is split, so the second paint has
  // the same number of commands. Their drawText can be read directly below because this editor has
  // no gutter, selection or caret.
  ASSERT_EQ(canvas.commands().size(), 2 * firstCount);
  for (size_t i = firstCount; i < canvas.commands().size(); ++i) {
    EXPECT_TRUE(sameColour(canvas.at(i).drawText.color, again.colour));
  }
  // The check spans both paints together, since repeated ids within one list are what the salt
  // prevents.
  EXPECT_TRUE(idsUnique(canvas));
}

TEST(CodeText, SyntaxParagraphsAreRecognisedByTheirSpans) {
  struct Row {
    const char* name;
    bool mono;
    std::optional<ColorToken> colour;
    bool want;
  };
  // The first span is always monospaced in code_text and would pass by itself; each row varies the
  // second span. A single span that has no colour, a colour outside the code tokens or a
  // proportional font is enough to turn the paragraph down.
  const Row rows[] = {{"mono without colour", true, std::nullopt, false},
                      {"mono in text_muted", true, ColorToken{5}, false},
                      {"mono in code_keyword", true, ColorToken{8}, true},
                      {"mono in code_directive", true, ColorToken{12}, true},
                      {"proportional in code_text", false, ColorToken{6}, false}};
  for (const Row& r : rows) {
    std::array<TextSpan, 2> spans{};
    spans[0].text = "a";
    spans[0].mono = true;
    spans[0].color = ColorToken{6};
    spans[1].text = "b";
    spans[1].mono = r.mono;
    spans[1].color = r.colour;
    Widget w = ofKind(WidgetKind::text);
    w.spans = spans;
    EXPECT_EQ(widget_render::isSyntaxCodeParagraph(w), r.want) << r.name;
  }
}

// --- The gutter.

struct GutterCase {
  // The span and the widget both refer to this string, and the widget refers to the span array
  // beside it. The three must live together, which is also why copying is deleted.
  std::string text;
  std::array<TextSpan, 1> spans;
  Widget widget;

  // The line byte packs two requests: the high bit, 0x80, asks for change markers, and the low
  // bits ask for the number column, 3 or 4 in these tests. So 0x83 gives both, 0x80 markers alone
  // and 0 neither.
  GutterCase(std::string t, uint8_t lineByte) : text(std::move(t)) {
    spans[0].text = text;
    spans[0].mono = true;
    spans[0].color = ColorToken{6};
    widget = ofKind(WidgetKind::text);
    widget.id = 21;
    widget.text = text;
    widget.spans = spans;
    widget.lineNumberDigits = lineByte;
    widget.frame = Rect{0, 0, 300, 200};
  }
  GutterCase(const GutterCase&) = delete;
};

// Paints the decorations alone, without the code text, so the tests can count commands without
// sorting out text runs. The maximum width is where lines wrap: 270 keeps the short samples on one
// row each, and 40 breaks them. The budget may be null.
Status paintGutter(PaintCanvas& canvas, const GutterCase& g, const DesignTokens& t, float maxWidth,
                   widget_render::CodePaintBudget* budget, bool numbers = true) {
  // The origin comes from the same metrics as the widget's text, so the rows line up with the text
  // even though none is painted here.
  const Rect content = widget_metrics::widgetTextSpanContentFrame(g.widget, g.widget.frame, t);
  TextSpanLayoutOptions options = widget_metrics::spanLayoutOptions(g.widget, t, 14, maxWidth);
  return widget_render::emitCodeLineDecorations(*canvas.writer, g.widget, vorlin::test::paintStateOf(g.widget), g.spans,
                                                t, g.widget.frame, content.x, content.y, options, budget, numbers);
}

TEST(CodeGutter, NothingWithoutNumbersOrMarkers) {
  const DesignTokens t = codeTokens();
  GutterCase g("a\nb\nc\n", 0);
  PaintCanvas canvas;
  ASSERT_TRUE(paintGutter(canvas, g, t, 270, nullptr));
  EXPECT_TRUE(canvas.commands().empty());
}

TEST(CodeGutter, AnAddedLineGetsItsBandMarkerAndNumberInBothThemes) {
  for (const bool dark : {false, true}) {
    const DesignTokens t = codeTokens(dark);
    GutterCase g("one\ntwo\nthree\nfour\n", 0x83);
    // The sets count lines from 1, so adding 3 marks the third line, whose band starts two rows
    // down at 35 points.
    g.widget.addedLines.add(3);
    g.widget.removedLines.add(3);  // both: added
    g.widget.removedLines.add(4);
    PaintCanvas canvas;
    ASSERT_TRUE(paintGutter(canvas, g, t, 270, nullptr));
    const CanvasCommand* band = canvas.first(CK::fill_rect);
    ASSERT_NE(band, nullptr);
    EXPECT_TRUE(sameColour(band->fillRect.paint.solid, hexColour(dark ? 0x12361B : 0xDAF6DA)));
    EXPECT_FLOAT_EQ(band->fillRect.rect.x, 0);
    // The band covers the full width of the frame, gutter included, and not just the text column
    // that begins at the content's x.
    EXPECT_FLOAT_EQ(band->fillRect.rect.width, 300);
    EXPECT_FLOAT_EQ(band->fillRect.rect.y, 2 * 17.5f);
    EXPECT_EQ(canvas.countOf(CK::fill_rect), 2u);  // lines 3 and 4
    bool plus = false, minus = false, three = false;
    for (const CanvasCommand& c : canvas.commands()) {
      // Comparing floats for equality works here because multiples of 17.5, such as 52.5, are
      // exact in binary and nothing has been snapped.
      if (c.is(CK::fill_rect) && c.fillRect.rect.y == 3 * 17.5f) {
        EXPECT_TRUE(sameColour(c.fillRect.paint.solid, hexColour(dark ? 0x561A1E : 0xFFE6E6)));
      }
      if (!c.is(CK::draw_text)) continue;
      const commands::DrawText& d = c.drawText;
      if (d.textView() == "+") {
        plus = true;
        EXPECT_TRUE(sameColour(d.color, tokens::colorTokenValue(t.colors, 9)));
        // The marker is aligned to its start, while the number below is aligned to its end, so
        // numbers with different digit counts share their right edge.
        EXPECT_EQ(d.layout.align, commands::TextAlign::start);
      }
      if (d.textView() == "-") {
        minus = true;
        EXPECT_TRUE(sameColour(d.color, tokens::colorTokenValue(t.colors, 11)));
      }
      if (d.textView() == "3") {
        three = true;
        EXPECT_TRUE(sameColour(d.color, tokens::colorTokenValue(t.colors, 5)));
        EXPECT_EQ(d.layout.align, commands::TextAlign::end);
      }
    }
    // The colour checks above run only for texts that were found, so the three flags make sure
    // that each of them was painted.
    EXPECT_TRUE(plus && minus && three);
    EXPECT_TRUE(idsUnique(canvas));
  }
}

TEST(CodeGutter, LinesPastTheSetsAreNeverMarked) {
  const DesignTokens t = codeTokens();
  GutterCase g(numberedLines(140, "x"), 0x80);
  g.widget.frame = Rect{0, 0, 300, 3000};
  g.widget.addedLines.add(130);  // out of range: nothing set
  g.widget.addedLines.add(128);
  PaintCanvas canvas;
  ASSERT_TRUE(paintGutter(canvas, g, t, 270, nullptr));
  ASSERT_EQ(canvas.countOf(CK::fill_rect), 1u);
  EXPECT_FLOAT_EQ(canvas.first(CK::fill_rect)->fillRect.rect.y, 127 * 17.5f);
}

TEST(CodeGutter, AWrappedLineTakesOneBandOverItsLinesAndOneNumber) {
  const DesignTokens t = codeTokens();
  // A width of 40 points fits four characters, 33.6 points, and not five, 42. The first line
  // breaks at its spaces into "aaaa", "bbbb" and "cccc", while "z" stays on one row.
  GutterCase g("aaaa bbbb cccc\nz\n", 0x83);
  g.widget.addedLines.add(1);
  PaintCanvas canvas;
  // Four characters of 8.4 points a line: three visual lines.
  ASSERT_TRUE(paintGutter(canvas, g, t, 40, nullptr));
  const CanvasCommand* band = canvas.first(CK::fill_rect);
  ASSERT_NE(band, nullptr);
  EXPECT_FLOAT_EQ(band->fillRect.rect.height, 3 * 17.5f);
  std::vector<std::pair<std::string, float>> numbers;
  for (const CanvasCommand& c : canvas.commands()) {
    if (c.is(CK::draw_text) && c.drawText.textView() != "+") {
      numbers.emplace_back(std::string(c.drawText.textView()), c.drawText.origin.y);
    }
  }
  // Rows that continue a wrapped line get no number, so two source lines give two numbers although
  // they take four rows.
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0].first, "1");
  EXPECT_EQ(numbers[1].first, "2");
  // The second number moves down by the full height of the wrapped line, three rows or 52.5
  // points, and not by one row.
  EXPECT_FLOAT_EQ(numbers[1].second - numbers[0].second, 3 * 17.5f);
}

TEST(CodeGutter, OnlyAnEditorWalksTheEmptyLineAfterAFinalLineFeed) {
  // The caret can stand on an editor's last, empty line; a text widget
  // with the code flag has no such line to number or band.
  struct Row {
    const char* name;
    WidgetKind kind;
    uint8_t codeFlag;
    std::vector<std::string> numbers;
    size_t bands;
  };
  const Row rows[] = {{"text", WidgetKind::text, 0, {"1", "2"}, 1},
                      {"text with the code flag", WidgetKind::text, 1, {"1", "2"}, 1},
                      {"code editor", WidgetKind::text_area, 1, {"1", "2", "3"}, 2}};
  const DesignTokens t = codeTokens();
  for (const Row& r : rows) {
    GutterCase g("a\nb\n", 0x83);
    // The text and spans stay as built; the kind and the code flag are what decide whether the
    // text ends at its final line feed or has one more line after it.
    g.widget.kind = r.kind;
    g.widget.lineNumbers = r.codeFlag;
    g.widget.addedLines.add(1);
    g.widget.addedLines.add(3);
    PaintCanvas canvas;
    ASSERT_TRUE(paintGutter(canvas, g, t, 270, nullptr));
    std::vector<std::string> numbers;
    for (const CanvasCommand& c : canvas.commands()) {
      if (c.is(CK::draw_text) && c.drawText.textView() != "+") numbers.emplace_back(c.drawText.textView());
    }
    EXPECT_EQ(numbers, r.numbers) << r.name;
    EXPECT_EQ(canvas.countOf(CK::fill_rect), r.bands) << r.name;
  }
}

TEST(CodeGutter, ASpentBudgetStopsGlyphsAndNumbersQuietly) {
  const DesignTokens t = codeTokens();
  GutterCase g("a\nb\n", 0x83);
  g.widget.addedLines.add(1);
  PaintCanvas canvas;
  widget_render::CodePaintBudget budget;
  // Leaving 100 commands free makes sure that the text bytes, set as spent on the next line, are
  // the only limit in play.
  budget.commandLimit = 100;
  budget.textBytesUsed = budget.textByteLimit;
  // Running out of budget is not an error: the call succeeds and leaves out what no longer fits.
  ASSERT_TRUE(paintGutter(canvas, g, t, 270, &budget));
  EXPECT_EQ(canvas.countOf(CK::draw_text), 0u);
  // A band is a plain rectangle that uses no text bytes, so it remains when the marker and the
  // numbers are dropped.
  EXPECT_EQ(canvas.countOf(CK::fill_rect), 1u);  // the band came first
}

// --- The editor.

TEST(CodeEditorPaint, CommandsInOrderWithTheSelectedTextOnlyInsideTheSelection) {
  const DesignTokens t = codeTokens();
  CodeEditor e("let alpha = 1;\nlet beta = 2;\nlet gamma = 3;\n", CodeLanguage::javascript, Rect{0, 0, 400, 120});
  e.widget.lineNumberDigits = 0x83;
  e.widget.addedLines.add(2);
  e.widget.removedLines.add(3);
  e.widget.selection = TextSelection{4, 20, 0};
  e.widget.focused = 1;
  e.widget.selectedTextColor = Color{1, 0, 0, 1};
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
  const auto cmds = canvas.commands();
  ASSERT_GE(cmds.size(), 3u);
  // One outer clip encloses the whole editor. The loop below leaves out this pair, so its depth
  // counts inner clips alone.
  EXPECT_TRUE(cmds.front().is(CK::push_clip));
  EXPECT_EQ(cmds.front().objectId(), 9u * 16);
  EXPECT_TRUE(cmds.back().is(CK::pop_clip));
  EXPECT_EQ(canvas.withId(widget_render_code::codeObjectId(9, widget_render_code::CodeIdRole::currentLine, 0)),
            nullptr);  // a selection: no current-line band

  // Red text only between a selection clip and its pop, and there only.
  int depth = 0;
  uint64_t redRuns = 0;
  const Rect first = canvas.withId(9 * 16 + 3)->fillRect.rect;
  for (size_t i = 1; i + 1 < cmds.size(); ++i) {
    const CanvasCommand& c = cmds[i];
    if (c.is(CK::push_clip)) {
      ++depth;
      // Until the first red run appears, a clip that opens must be the one for the first selection
      // rectangle. Its x and width are compared but not its vertical extent, which may be cut to
      // the line.
      if (redRuns == 0) {
        EXPECT_FLOAT_EQ(c.pushClip.rect.x, first.x);
        EXPECT_FLOAT_EQ(c.pushClip.rect.width, first.width);
      }
    }
    if (c.is(CK::pop_clip)) --depth;
    if (c.is(CK::draw_text) && sameColour(c.drawText.color, Color{1, 0, 0, 1})) {
      // A depth of exactly 1 means that the run is inside a selection clip and that these clips
      // are closed before the next one opens, never nested.
      EXPECT_EQ(depth, 1);
      ++redRuns;
    }
  }
  // Without this the test would pass for an editor that never repaints the selected text, since
  // the checks in the loop would have nothing to look at.
  EXPECT_GT(redRuns, 0u);
  EXPECT_TRUE(idsUnique(canvas));

  // The gutter comes after the text: background, band pieces, markers, numbers.
  const uint64_t gutterId = widget_render_code::codeObjectId(9, widget_render_code::CodeIdRole::gutter, 0);
  const CanvasCommand* gutter = canvas.withId(gutterId);
  ASSERT_NE(gutter, nullptr);
  EXPECT_FLOAT_EQ(gutter->fillRect.rect.x, 0);
  // The background runs down the full 120 points of the frame, past the last line of text.
  EXPECT_FLOAT_EQ(gutter->fillRect.rect.height, 120);
}

// Layouts of span text this thread made or found in its cache so far.
uint64_t spanLayoutLookups() {
  const text_spans::SpanWrapCache& cache = text_spans::threadSpanWrapCache();
  // A repeated layout that the cache answers is still a repeated walk, so hits count as much as
  // misses. The cache belongs to the thread and carries totals over from earlier tests, so callers
  // use the difference between two readings.
  return cache.hits + cache.misses;
}

TEST(CodeEditorPaint, ASelectedDeepScrollWalksTheLinesAboveTheFrameOnce) {
  // The selection's three rectangles each paint the selected text again;
  // they, the decorations and the gutter all start where the text's own
  // walk found the first line, so the lines above the frame are
  // highlighted (and, wrapping, laid out) once per paint. Layouts are
  // counted through the span layout cache, which needs a measurer.
  FixedWidthMeasurer mono(8.4f);
  DesignTokens t = codeTokens();
  // The tokens keep a pointer to the measurer, so it is declared before them and must stay alive
  // through the paint.
  t.measurer = &mono.measurer;
  const float lineHeight = 14 * widget_metrics::kLineHeightFactor;  // 17.5
  struct Case {
    const char* name;
    bool wrap;
    uint64_t linesAbove;
  };
  // The wrapping case has more lines above because its cost grows with them: a second walk from
  // the top would add another 2000 layouts, far over the margin of 200. The 500 of the other case
  // also exceed 200, so laying those lines out at all would be noticed.
  const Case cases[] = {{"not wrapping", false, 500}, {"wrapping", true, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeEditor e(numberedLines(c.linesAbove + 1000, "int value = "), CodeLanguage::c_family, Rect{0, 0, 400, 200});
    e.widget.noWrap = c.wrap ? 0 : 1;
    e.widget.lineNumberDigits = 0x84;
    e.widget.addedLines.add(3);
    e.widget.value = static_cast<float>(c.linesAbove) * lineHeight;
    // From the third character of one line to the fourth of another four lines down, so five lines
    // are touched: a partial first line, full ones between and a partial last line.
    e.widget.selection =
        TextSelection{codeLineStart(e.text, c.linesAbove + 2) + 2, codeLineStart(e.text, c.linesAbove + 6) + 3, 0};
    e.widget.focused = 1;
    e.widget.selectedTextColor = Color{1, 0, 0, 1};
    PaintCanvas canvas;
    codePrefixHighlightCount() = {};
    const uint64_t before = spanLayoutLookups();
    ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
    const uint64_t layouts = spanLayoutLookups() - before;

    if (c.wrap) {
      // Each line above once, and a few per line on screen.
      EXPECT_GE(layouts, c.linesAbove);
      EXPECT_LT(layouts, c.linesAbove + 200);
      // A wrapping editor must know how many rows each line above takes, so it lays them out one
      // by one and makes no separate prefix call.
      EXPECT_EQ(codePrefixHighlightCount().calls, 0u);
    } else {
      // One pass over the bytes above line 499, for the text and its repaints.
      EXPECT_EQ(codePrefixHighlightCount().calls, 1u);
      EXPECT_EQ(codePrefixHighlightCount().lastBytes, codeLineStart(e.text, c.linesAbove - 1));
      EXPECT_LT(layouts, 200u);
    }

    // What the walks painted: the visible lines' runs, their numbers on
    // the same rows, and the selected text in red on the selected lines.
    const auto runs = codeRunsByLine(canvas, e.text);
    ASSERT_FALSE(runs.empty());
    // No run from a line above the frame may be painted, although those lines were walked or
    // highlighted.
    EXPECT_EQ(runs.begin()->first, c.linesAbove);
    std::set<uint64_t> redLines;
    for (const auto& [line, lineRuns] : runs) {
      for (const commands::DrawText& d : lineRuns) {
        if (sameColour(d.color, Color{1, 0, 0, 1})) redLines.insert(line);
      }
    }
    // The set must match exactly: a selected line without red text fails, and so does red text
    // that spills onto the line before or after.
    EXPECT_EQ(redLines, (std::set<uint64_t>{c.linesAbove + 2, c.linesAbove + 3, c.linesAbove + 4, c.linesAbove + 5,
                                            c.linesAbove + 6}));
    // One line outside the selection and one inside it. On the second, the leftmost run may be the
    // first paint or the red repaint, and both have to sit on the row of the number.
    for (const uint64_t line : {c.linesAbove, c.linesAbove + 5}) {
      // The id of a number is built from the line counted from 1, the same value it shows, hence
      // the + 1 on an index that starts at 0.
      const CanvasCommand* number =
          canvas.withId(widget_render_code::codeObjectId(9, widget_render_code::CodeIdRole::lineNumber, line + 1));
      ASSERT_NE(number, nullptr) << line;
      EXPECT_EQ(number->drawText.textView(), std::to_string(line + 1));
      EXPECT_NEAR(number->drawText.origin.y, runs.at(line).front().origin.y, 0.01f) << line;
    }
    EXPECT_TRUE(idsUnique(canvas));
  }
}

TEST(CodeEditorPaint, AWrappingEditorLaysEachVisibleLineOutOnce) {
  // Eight short lines and the empty one after the last line feed, all on
  // screen, without numbers or markers: one layout each, and one more of
  // the first line to find where the walk starts.
  FixedWidthMeasurer mono(8.4f);
  DesignTokens t = codeTokens();
  t.measurer = &mono.measurer;
  // Each line is about 84 points wide in a frame of 400, so it stays on one row, and nine rows of
  // 17.5 come to 157.5 of the 200 points. No line is left out for being off screen.
  CodeEditor e(numberedLines(8, "let v = "), CodeLanguage::javascript, Rect{0, 0, 400, 200});
  e.widget.noWrap = 0;
  PaintCanvas canvas;
  const uint64_t before = spanLayoutLookups();
  ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
  // The sum is written as the nine lines plus the one search layout. A change that lays lines out
  // again for the caret, the numbers or the selection raises it.
  EXPECT_EQ(spanLayoutLookups() - before, 9u + 1u);
  // The empty last line is laid out but has no characters, so eight of the nine lines have runs.
  EXPECT_EQ(codeRunsByLine(canvas, e.text).size(), 8u);
}

TEST(CodeEditorPaint, AFocusedCaretGetsItsBandAndAnUnfocusedEditorNone) {
  const DesignTokens t = codeTokens();
  for (const uint8_t focused : {1, 0}) {
    CodeEditor e("a\nb\nc\n", CodeLanguage::plain, Rect{0, 0, 200, 100});
    e.widget.lineNumberDigits = 3;
    // An empty selection is a caret. Offset 2 is the start of "b", the second line, so its band
    // belongs one row down at 17.5 points.
    e.widget.selection = TextSelection{2, 2, 0};
    e.widget.focused = focused;
    PaintCanvas canvas;
    ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
    const CanvasCommand* band =
        canvas.withId(widget_render_code::codeObjectId(9, widget_render_code::CodeIdRole::currentLine, 0));
    const CanvasCommand* caret = canvas.withId(9 * 16 + 6);
    if (focused != 0) {
      ASSERT_NE(band, nullptr);
      ASSERT_NE(caret, nullptr);
      EXPECT_FLOAT_EQ(band->fillRect.rect.width, 200);
      // The tolerance allows for an edge rounded to a whole point, which moves it by at most half
      // a point.
      EXPECT_NEAR(band->fillRect.rect.y, 17.5f, 0.51f);
      // Index 0 of the gutter role is its background; index 1 is the piece of the current line's
      // band that lies over it. Without that piece the background, painted later, would hide the
      // band at the left.
      EXPECT_NE(canvas.withId(widget_render_code::codeObjectId(9, widget_render_code::CodeIdRole::gutter, 1)), nullptr);
    } else {
      EXPECT_EQ(band, nullptr);
      EXPECT_EQ(caret, nullptr);
      // Three letters and at least three numbers make more than 3, so losing focus removes the
      // band and the caret but neither the text nor its numbers.
      EXPECT_GT(canvas.countOf(CK::draw_text), 3u);  // text and numbers
    }
  }
}

TEST(CodeEditorPaint, AnOffsetPastTheEndScrollsTextAndCaretAlike) {
  const DesignTokens t = codeTokens();
  CodeEditor e(numberedLines(20, "line "), CodeLanguage::plain, Rect{0, 0, 200, 100});
  e.widget.value = 1e6f;  // the text can scroll 21 × 17.5 − 100 = 267.5 (its last line is empty)
  const size_t last = codeLineStart(e.text, 19);
  e.widget.selection = TextSelection{last, last, 0};
  e.widget.focused = 1;
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
  const auto runs = codeRunsByLine(canvas, e.text);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.rbegin()->first, 19u);
  EXPECT_EQ(runs.begin()->first, 15u);
  const CanvasCommand* band =
      canvas.withId(widget_render_code::codeObjectId(9, widget_render_code::CodeIdRole::currentLine, 0));
  ASSERT_NE(band, nullptr);
  // The baseline lies 14 points below the top of a row. If the caret used the raw offset and the
  // text the limited one, the band would be far from this run.
  EXPECT_NEAR(band->fillRect.rect.y + 14, runs.rbegin()->second.front().origin.y, 0.01f);
}

TEST(CodeEditorPaint, MarkersOnlyWrappingAndIdZero) {
  const DesignTokens t = codeTokens();
  {
    CodeEditor e("a\nb\n", CodeLanguage::plain, Rect{0, 0, 200, 100});
    e.widget.lineNumberDigits = 0x80;
    e.widget.addedLines.add(1);
    PaintCanvas canvas;
    ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
    std::vector<std::string> texts;
    for (const CanvasCommand& c : canvas.commands()) {
      if (c.is(CK::draw_text)) texts.emplace_back(c.drawText.textView());
    }
    // The order matters too: both lines of text come first and then the marker, and no numbers
    // appear because the low bits of the line byte are 0.
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "+"}));
    EXPECT_TRUE(idsUnique(canvas));
  }
  {
    // Wrapping: the numbers come from the decorations before the text, and
    // no gutter background of the editor's own.
    CodeEditor e("a\nb\n", CodeLanguage::plain, Rect{0, 0, 200, 100});
    e.widget.noWrap = 0;
    e.widget.lineNumberDigits = 3;
    PaintCanvas canvas;
    ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
    EXPECT_EQ(canvas.withId(widget_render_code::codeObjectId(9, widget_render_code::CodeIdRole::gutter, 0)), nullptr);
    // Command 0 opens the clip, so the number stands directly behind it, with no background
    // between them and before the first text run.
    EXPECT_EQ(canvas.at(1).drawText.textView(), "1");
  }
  {
    // Without an id: no ids at all, so that two such editors in one list
    // never repeat each other's.
    CodeEditor e("a\nb\n", CodeLanguage::plain, Rect{0, 0, 200, 100});
    e.widget.id = 0;
    e.widget.lineNumberDigits = 0x83;
    e.widget.addedLines.add(1);
    e.widget.selection = TextSelection{0, 3, 0};
    e.widget.focused = 1;
    PaintCanvas canvas;
    ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
    ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
    // Two paints, each with text, bands, markers, numbers, a selection and a caret line's parts,
    // should give well over 20 commands. The check keeps the loop below from passing on a nearly
    // empty list.
    EXPECT_GT(canvas.commands().size(), 20u);
    for (const CanvasCommand& c : canvas.commands()) EXPECT_EQ(c.objectId(), 0u);
  }
}

TEST(CodeEditorPaint, ASyntaxParagraphWithABandAndASelectionKeepsItsIdsApart) {
  const DesignTokens t = codeTokens();
  // The spans split this text without gaps: "fn", then " main() " up to the brace at offset 10,
  // then the rest across two line feeds. A span may therefore cover several lines, and the painter
  // has to split it at them.
  const std::string text = "fn main() {\n    let x = 1;\n}\n";
  std::array<TextSpan, 3> spans{};
  const size_t brace = text.find('{');
  spans[0].text = std::string_view(text).substr(0, 2);
  spans[0].color = ColorToken{8};
  spans[1].text = std::string_view(text).substr(2, brace - 2);
  spans[1].color = ColorToken{10};
  spans[2].text = std::string_view(text).substr(brace);
  spans[2].color = ColorToken{6};
  for (TextSpan& s : spans) s.mono = true;
  Widget w = ofKind(WidgetKind::text);
  w.id = 1;
  w.text = text;
  w.spans = spans;
  w.lineNumberDigits = 0x83;
  w.addedLines.add(1);
  w.removedLines.add(2);
  w.selection = TextSelection{1, 20, 0};
  w.frame = Rect{0, 0, 300, 100};
  ASSERT_TRUE(widget_render::isSyntaxCodeParagraph(w));
  PaintCanvas canvas;
  ASSERT_TRUE(
      widget_render::emitVisibleCodeTextSpansWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t, w.frame, {}));
  EXPECT_EQ(canvas.countOf(CK::fill_rounded_rect), 2u);  // the selection, two lines
  EXPECT_EQ(canvas.countOf(CK::fill_rect), 2u);          // the bands
  EXPECT_TRUE(idsUnique(canvas));
  std::vector<commands::DisplayListChange> changes(commands::kMaxDisplayListChanges);
  // The painted list must also be accepted by the display list's own diff, taken here between the
  // list and itself.
  EXPECT_TRUE(
      commands::DisplayList::diff(canvas.commands().data(), canvas.commands().size(), canvas.writer->list(), changes));
}

// The salted repaints of the selected text: per source line, the texts in
// the selected-text colour in x order, and where the first of them sits
// and starts in the text.
struct RedLine {
  std::string text;
  // This is an offset into the whole text and not into the line, so it can be compared directly
  // with the offsets of a selection.
  size_t start = 0;
  float x = 0;
  float baseline = 0;
};
std::map<uint64_t, RedLine> selectedRunsByLine(const PaintCanvas& canvas, const std::string& text, Color colour) {
  std::map<uint64_t, std::vector<commands::DrawText>> runs;
  for (const CanvasCommand& c : canvas.commands()) {
    // The colour filter comes first, because the same bytes are also painted in the ordinary
    // colours and would otherwise double the line's text.
    if (!c.is(CK::draw_text) || !sameColour(c.drawText.color, colour)) continue;
    if (const std::optional<uint64_t> line = codeLineOf(text, c.drawText)) runs[*line].push_back(c.drawText);
  }
  std::map<uint64_t, RedLine> out;
  for (auto& [line, list] : runs) {
    std::sort(list.begin(), list.end(),
              [](const commands::DrawText& a, const commands::DrawText& b) { return a.origin.x < b.origin.x; });
    RedLine& r = out[line];
    // A line enters the map only when a run is added to it, so the list is never empty here and
    // its front exists.
    r.x = list.front().origin.x;
    r.baseline = list.front().origin.y;
    r.start = static_cast<size_t>(list.front().text - text.data());
    for (const commands::DrawText& d : list) r.text += d.textView();
  }
  return out;
}

TEST(CodeEditorPaint, TheSelectedTextRepaintCoversExactlyTheSelectedCharacters) {
  // The selection rectangles come from the text-input geometry; the text
  // must stand where that geometry puts it, whatever the padding, and the
  // repaint must not reach into a neighbouring line when the rectangle's
  // snapped edges round past the line's 17.5-point height.
  struct Row {
    const char* name;
    std::array<float, 4> padding;
    bool snapped;
  };
  const Row rows[] = {{"plain", {0, 0, 0, 0}, false},
                      {"padding", {10, 0, 0, 10}, false},
                      {"snapped at scale 1", {0, 0, 0, 0}, true},
                      {"padding, snapped", {10, 0, 0, 10}, true}};
  const Color red{1, 0, 0, 1};
  struct Selection {
    uint64_t start, end, line;
  };
  // "alpha" on line 0 (the snapped rectangle 0..18 would reach line 1) and
  // "mma d" inside line 1.
  const Selection selections[] = {{6, 11, 0}, {19, 24, 1}};
  // The snapped rows turn backing scale on at 1, which rounds edges to whole points. The same
  // geometry must hold there, within half a point, as in the unsnapped rows.
  for (const Row& r : rows) {
    DesignTokens t = codeTokens();
    if (r.snapped) {
      t.backingScaleValid = 1;
      t.backingScale = 1;
    }
    for (const uint8_t noWrap : {1, 0}) {
      for (const Selection& s : selections) {
        CodeEditor e("plain alpha beta\ngamma delta\nepsilon\n", CodeLanguage::plain, Rect{0, 0, 300, 100});
        e.widget.noWrap = noWrap;
        e.widget.lineNumberDigits = 3;
        std::copy(r.padding.begin(), r.padding.end(), e.widget.padding);
        e.widget.focused = 1;
        e.widget.selectedTextColor = red;
        e.widget.selection = TextSelection{s.start, s.end, 0};
        PaintCanvas canvas;
        ASSERT_TRUE(
            widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
        const std::string where =
            std::string(r.name) + (noWrap != 0 ? " no-wrap" : " wrapping") + " line " + std::to_string(s.line);
        const CanvasCommand* background = canvas.withId(9 * 16 + 3);
        EXPECT_NE(background, nullptr) << where;
        // The loop goes on to the next combination instead of ending the test, so one run reports
        // each padding, snapping and wrapping case that fails.
        if (background == nullptr) continue;
        // The repaint is a slice a little wider than its clip (which crops
        // it), all on the selected line; the selected characters in it stand
        // at the selection's left edge (8.4 points a character).
        const auto repainted = selectedRunsByLine(canvas, e.text, red);
        EXPECT_EQ(repainted.size(), 1u) << where;
        if (repainted.empty()) continue;
        EXPECT_EQ(repainted.begin()->first, s.line) << where;
        const RedLine& got = repainted.begin()->second;
        EXPECT_LE(got.start, s.start) << where;
        // The failed check above does not stop the test, and the offsets are unsigned: s.start -
        // got.start would wrap to a huge number in the position check below.
        if (got.start > s.start) continue;
        // Comparing the joined runs with one stretch of the source shows that the repaint has no
        // gaps, repeats or runs out of order.
        EXPECT_EQ(e.text.substr(got.start, got.text.size()), got.text) << where;
        EXPECT_GE(got.start + got.text.size(), s.end) << where;
        // The repaint may begin before the selection, so its x is moved forward by the characters
        // in between. If the slice began at offset 5 for the selection at 6, one character or 8.4
        // points would be added before comparing with the rectangle's left edge.
        EXPECT_NEAR(got.x + static_cast<float>(s.start - got.start) * 8.4f, background->fillRect.rect.x, 0.51f)
            << where;
        EXPECT_NEAR(got.baseline, background->fillRect.rect.y + 14, 0.51f) << where;
      }
    }
  }
}

TEST(CodeEditorPaint, WithPaddingTheCaretAndItsBandSitOnTheirCharacter) {
  const DesignTokens t = codeTokens();
  for (const uint8_t noWrap : {1, 0}) {
    float caretX[2] = {0, 0};
    float runX[2] = {0, 0};
    // The unpadded editor and the padded one fill slots 0 and 1 of the arrays, which are then
    // compared as differences. This leaves out the gutter and inset widths, which are the same in
    // both.
    for (const int padded : {0, 1}) {
      CodeEditor e("abc\ndefgh\n", CodeLanguage::plain, Rect{0, 0, 200, 100});
      e.widget.noWrap = noWrap;
      e.widget.lineNumberDigits = 3;
      if (padded != 0) {
        e.widget.padding[0] = 10;
        e.widget.padding[3] = 10;
      }
      e.widget.selection = TextSelection{6, 6, 0};  // after "de"
      e.widget.focused = 1;
      PaintCanvas canvas;
      ASSERT_TRUE(
          widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t));
      const CanvasCommand* caret = canvas.withId(9 * 16 + 6);
      const CanvasCommand* band =
          canvas.withId(widget_render_code::codeObjectId(9, widget_render_code::CodeIdRole::currentLine, 0));
      ASSERT_NE(caret, nullptr);
      ASSERT_NE(band, nullptr);
      const auto runs = codeRunsByLine(canvas, e.text);
      ASSERT_EQ(runs.count(1), 1u);
      const commands::DrawText& line = runs.at(1).front();
      // The band comes from the caret's geometry and the run from the text walk, so this ties the
      // two together vertically. The difference taken after the loop does the same horizontally.
      EXPECT_NEAR(band->fillRect.rect.y + 14, line.origin.y, 0.01f) << int{noWrap} << " padded " << padded;
      caretX[padded] = caret->fillRect.rect.x;
      runX[padded] = line.origin.x;
    }
    // Padding moves the text exactly as far as it moves the caret.
    EXPECT_NEAR(runX[1] - runX[0], caretX[1] - caretX[0], 0.01f) << int{noWrap};
  }
}

TEST(CodeEditorPaint, TheLinePitchFollowsTheLargestSpanScale) {
  // Line height = size × the largest span scale (at least 1, as the span
  // layout places its lines) × 1.25, for the editor's text, its own gutter
  // and the decorations alike.
  struct Row {
    const char* name;
    WidgetKind kind;
    uint8_t noWrap;
    float scale;
    float pitch;
  };
  // With a text size of 14 a scale of 2 gives 14 * 2 * 1.25 = 35. A scale of 0.5 counts as 1 and
  // gives 17.5, the same as an editor without spans. A scale of 0 in this table means that no
  // spans are attached.
  const Row rows[] = {{"no-wrap editor, scale 2", WidgetKind::text_area, 1, 2, 35},
                      {"wrapping editor, scale 2", WidgetKind::text_area, 0, 2, 35},
                      {"no-wrap editor, no spans", WidgetKind::text_area, 1, 0, 17.5f},
                      {"paragraph, scale 2", WidgetKind::text, 0, 2, 35},
                      {"paragraph, scale 0.5", WidgetKind::text, 0, 0.5f, 17.5f}};
  const DesignTokens t = codeTokens();
  for (const Row& r : rows) {
    // There is no final line feed, so editors and paragraphs alike have exactly three lines, and
    // the same expectations fit both.
    const std::string text = "one\ntwo\nthree";
    std::array<TextSpan, 2> spans{};
    spans[0].text = std::string_view(text).substr(0, 4);
    spans[1].text = std::string_view(text).substr(4);
    for (TextSpan& s : spans) {
      s.mono = true;
      s.color = ColorToken{6};
      s.scale = r.scale;
    }
    // For a scale of 2 the first line keeps scale 1 and only the later span is larger, so a pitch
    // taken from the first span or from each line by itself would fail. A scale of 0.5 stays on
    // both spans.
    spans[0].scale = r.scale > 1 ? 1 : r.scale;  // the largest counts, not the first
    Widget w = ofKind(r.kind);
    w.id = 5;
    w.text = text;
    if (r.scale > 0) w.spans = spans;
    w.noWrap = r.noWrap;
    w.lineNumberDigits = 3;
    w.frame = Rect{0, 0, 300, 200};
    if (r.kind == WidgetKind::text_area) w.lineNumbers = 1;
    PaintCanvas canvas;
    if (r.kind == WidgetKind::text_area) {
      ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t)) << r.name;
    } else {
      ASSERT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t,
                                                                w.frame, {}))
          << r.name;
    }
    std::map<std::string, float> baselines;
    for (const CanvasCommand& c : canvas.commands()) {
      // Runs and numbers share this map, which works because none of the source lines reads "1",
      // "2" or "3". Where a text occurs twice, emplace keeps the first position.
      if (c.is(CK::draw_text)) baselines.emplace(std::string(c.drawText.textView()), c.drawText.origin.y);
    }
    for (const char* key : {"1", "2", "3"}) ASSERT_EQ(baselines.count(key), 1u) << r.name << " number " << key;
    // The numbers are checked here and the text runs below against the same pitch, so a gutter
    // that kept 17.5 beside text at 35 would drift by a row for every two lines and fail.
    EXPECT_FLOAT_EQ(baselines["2"] - baselines["1"], r.pitch) << r.name;
    EXPECT_FLOAT_EQ(baselines["3"] - baselines["2"], r.pitch) << r.name;
    const auto runs = codeRunsByLine(canvas, text);
    ASSERT_EQ(runs.size(), 3u) << r.name;
    EXPECT_FLOAT_EQ(runs.at(1).front().origin.y - runs.at(0).front().origin.y, r.pitch) << r.name;
    EXPECT_FLOAT_EQ(runs.at(2).front().origin.y - runs.at(1).front().origin.y, r.pitch) << r.name;
  }

  // The visual lines of a wrapped line keep that pitch too: four
  // characters of 8.4 points fit a line, so the first source line takes
  // three rows and the second starts on the fourth.
  const std::string text = "aaaa bbbb cccc\nz";
  std::array<TextSpan, 1> spans{};
  spans[0].text = text;
  spans[0].mono = true;
  spans[0].color = ColorToken{6};
  spans[0].scale = 2;
  Widget w = ofKind(WidgetKind::text_area);
  w.id = 5;
  w.text = text;
  w.spans = spans;
  w.noWrap = 0;
  w.lineNumbers = 1;
  w.frame = Rect{0, 0, 40, 300};
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitCodeEditorWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), t));
  std::vector<std::pair<float, std::string>> visual;
  for (const CanvasCommand& c : canvas.commands()) {
    if (c.is(CK::draw_text)) visual.emplace_back(c.drawText.origin.y, std::string(c.drawText.textView()));
  }
  std::sort(visual.begin(), visual.end());
  // No number column is requested, so the four draws are the three rows of the wrapped line and
  // "z". Sorting the pairs by y puts them in row order whatever order they were painted in.
  ASSERT_EQ(visual.size(), 4u);
  EXPECT_EQ(visual.back().second, "z");
  for (size_t i = 1; i < visual.size(); ++i) EXPECT_FLOAT_EQ(visual[i].first - visual[i - 1].first, 35) << i;
}

TEST(CodeEditorPaint, HostileValuesPaintLessAndNeverFail) {
  const DesignTokens t = codeTokens();
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Row {
    const char* name;
    std::string text;
    Rect frame;
    float scroll;
  };
  // The scroll of 1e30 points would be about 5.7e28 lines of 17.5, far beyond a 64-bit line index,
  // so the offset has to be limited before it is turned into a line. Comparisons with NaN are
  // false, so a plain range check can let it through.
  const Row rows[] = {{"empty", "", Rect{0, 0, 200, 100}, 0},
                      {"invalid utf-8", "\xFF\xFE\xC3\n\xF4\x90\x80\x80 x\n", Rect{0, 0, 200, 100}, 0},
                      {"nan frame", "a\nb\n", Rect{nan, nan, nan, nan}, 0},
                      {"infinite frame", "a\nb\n", Rect{0, 0, inf, inf}, 0},
                      {"nan scroll", "a\nb\n", Rect{0, 0, 200, 100}, nan},
                      {"huge scroll", "a\nb\n", Rect{0, 0, 200, 100}, 1e30f},
                      {"negative frame", "a\nb\n", Rect{200, 100, -200, -100}, -50}};
  for (const Row& r : rows) {
    for (const uint8_t noWrap : {1, 0}) {
      CodeEditor e(r.text, CodeLanguage::markdown, r.frame);
      e.widget.noWrap = noWrap;
      e.widget.lineNumberDigits = 0x84;
      e.widget.addedLines.add(1);
      e.widget.value = r.scroll;
      e.widget.scrollX = r.scroll;
      // The end lies past each of these texts, including the empty one, so it has to be limited
      // before any bytes are read. The composition on the next line has a second value lower than
      // its first.
      e.widget.selection = TextSelection{0, 1000, 0};
      e.widget.composition = TextComposition{2, 1};
      e.widget.focused = 1;
      PaintCanvas canvas;
      EXPECT_TRUE(
          widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), t))
          << r.name;
      // Ids are checked even where little is painted, since clamped values could make several
      // lines fall on the same row or index.
      EXPECT_TRUE(idsUnique(canvas)) << r.name;
    }
  }
  // A text size that is not a number: nothing to measure lines by.
  DesignTokens broken = codeTokens();
  // The line height is derived from the text size, so it becomes NaN as well, and so does any row
  // position or line count computed from it.
  broken.textSize = nan;
  for (const uint8_t noWrap : {1, 0}) {
    CodeEditor e("a\nb\n", CodeLanguage::rust, Rect{0, 0, 200, 100});
    e.widget.noWrap = noWrap;
    e.widget.lineNumberDigits = 3;
    PaintCanvas canvas;
    EXPECT_TRUE(
        widget_render::emitCodeEditorWidget(*canvas.writer, e.widget, vorlin::test::paintStateOf(e.widget), broken));
  }
  std::array<TextSpan, 1> spans{};
  spans[0].text = "fn x() {}\n\xFF\xF8 end";
  spans[0].mono = true;
  spans[0].color = ColorToken{8};
  Widget paragraph = ofKind(WidgetKind::text);
  paragraph.id = 3;
  paragraph.text = spans[0].text;
  paragraph.spans = spans;
  paragraph.lineNumberDigits = 0x83;
  // The paragraph goes through the same frames with good and with broken tokens, so a missing line
  // height also meets a frame with NaN or no size.
  for (const Rect frame : {Rect{0, 0, 200, 100}, Rect{nan, 0, 200, nan}, Rect{0, 0, 0, 0}}) {
    paragraph.frame = frame;
    for (const DesignTokens* tokens : std::array<const DesignTokens*, 2>{&t, &broken}) {
      PaintCanvas canvas;
      EXPECT_TRUE(widget_render::emitVisibleCodeTextSpansWidget(
          *canvas.writer, paragraph, vorlin::test::paintStateOf(paragraph), *tokens, frame, {}));
      EXPECT_TRUE(idsUnique(canvas));
    }
  }

  // A list too small answers DisplayListFull, never more.
  CodeEditor e("a\nb\n", CodeLanguage::plain, Rect{0, 0, 200, 100});
  e.widget.lineNumberDigits = 3;
  // Two slots cannot hold the opening clip, its pop and any text between them. Here the editor
  // must report an error, unlike the text painter alone, which succeeds with a capacity of 1 by
  // painting nothing.
  PaintCanvas tiny(2);
  const Status s = widget_render::emitCodeEditorWidget(*tiny.writer, e.widget, vorlin::test::paintStateOf(e.widget), t);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
}

}  // namespace vorlin::test::widget_render_code_tests
