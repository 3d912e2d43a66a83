// Text-input geometry over the standard theme (body text 14, spacing sm 8
// and md 12) with a measurer of 10 per byte, so every inset, limit and caret
// is a round number.
#include "vorlin/widget/widget_text_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/fixed_width_measurer.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::text_input_geometry_tests {

using namespace vorlin::widget_text_input;

// Tests below spell sizes through these two: a line is 1.25 × 14 = 17.5 high, which is why
// single-line clips are 17.5 high.
constexpr float kBodySize = 14;
constexpr float kLine = 1.25f * kBodySize;

// Standard theme tokens whose measurer is the fixed one held beside them. The pointer leads into
// this same object, so a copy would go on using the original's measurer; keep it as a local and
// pass its tokens by reference.
struct TenPerByte {
  FixedWidthMeasurer fixed{10};
  DesignTokens tokens = tokens::standardTheme();
  TenPerByte() { tokens.measurer = &fixed.measurer; }
};

// The widget only borrows the text, so the string must live as long as the widget. Literals do; a
// temporary std::string does not.
Widget inputOf(WidgetKind kind, std::string_view text, Rect frame) {
  Widget w = ofKind(kind);
  w.text = text;
  w.frame = frame;
  return w;
}

// Works on its own copy, so one field can serve several cases. Both ends of the selection sit at
// the same offset, which makes it a caret.
Widget withCaret(Widget w, uint64_t offset) {
  w.selection = TextSelection{offset, offset, 0};
  return w;
}

// Whether an input is multi-line follows from its kind, its height and its editor flags. A text
// field turns multi-line at 2.8125 × 14 = 39.375 high and is single-line at 38.375, whereas a text
// input stays single-line even at 400. Line numbers make a text input multi-line, and noWrap takes
// that back.
TEST(TextInputGeometry, MultiLineFromKindAndHeight) {
  TenPerByte t;
  const std::string longText(40, 'x');
  struct Case {
    const char* name;
    Widget widget;
    bool multiLine;
  };
  Widget editor = inputOf(WidgetKind::text_input, "a", {0, 0, 200, 20});
  editor.lineNumbers = 1;
  Widget editorNoWrap = editor;
  editorNoWrap.noWrap = 1;
  const Case cases[] = {
      {"text field 2.8125 z high", inputOf(WidgetKind::text_field, longText, {0, 0, 124, 2.8125f * kBodySize}), true},
      {"text field a pixel lower", inputOf(WidgetKind::text_field, longText, {0, 0, 124, 2.8125f * kBodySize - 1}),
       false},
      {"text area", inputOf(WidgetKind::text_area, longText, {0, 0, 124, 20}), true},
      {"tall text input", inputOf(WidgetKind::text_input, longText, {0, 0, 124, 400}), false},
      {"code editor", editor, true},
      {"code editor without wrapping", editorNoWrap, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextInputLayoutContext ctx = textInputLayoutContext(c.widget, c.widget.frame, t.tokens);
    EXPECT_EQ(ctx.multiLine, c.multiLine);
    // Wrapping goes with the multi-line answer in each case, so a single-line input is laid out
    // without a width limit on its line.
    EXPECT_EQ(ctx.options.wrap, c.multiLine ? commands::TextWrap::word : commands::TextWrap::none);
    // Multi-line inputs never scroll sideways.
    if (c.multiLine) {
      EXPECT_EQ(textInputMaxHorizontalScrollOffsetForWidget(c.widget, t.tokens), 0.0f);
    }
  }
  // The single-line field of the pair does scroll: 400 wide text in a
  // 100-point clip.
  EXPECT_EQ(textInputMaxHorizontalScrollOffsetForWidget(cases[1].widget, t.tokens), 301.0f);
}

// The inset is the distance from the frame's left edge to the text, and the clip is what the frame
// leaves for it. A single line is centred: the first case has y = 20 + (30 − 17.5) / 2 = 26.25 and
// width 200 − 2 × 12 = 176.
TEST(TextInputGeometry, InsetsAndClips) {
  TenPerByte t;
  Widget editor = inputOf(WidgetKind::text_area, "a\nb", {10, 20, 300, 100});
  editor.lineNumbers = 1;
  editor.lineNumberDigits = 4;  // "0000" in mono at 14 is 40, + 12
  struct Case {
    const char* name;
    Widget widget;
    float inset;
    Rect clip;
  };
  // An empty search field gives up 32 on both sides, leaving 136; text in it raises the right side
  // to 42, leaving 126. The editor starts at 10 + 52 = 62 and keeps 300 − 52 = 248. A frame only 5
  // wide stops the clip at its right edge with width 0, not a negative one.
  const Case cases[] = {
      {"text input", inputOf(WidgetKind::text_input, "a", {10, 20, 200, 30}), 12, {22, 26.25f, 176, 17.5f}},
      {"empty search field: icon and gap, no clear button",
       inputOf(WidgetKind::search_field, "", {0, 0, 200, 30}),
       32,
       {32, 6.25f, 136, 17.5f}},
      {"search field with text keeps room for the clear button",
       inputOf(WidgetKind::search_field, "a", {0, 0, 200, 30}),
       32,
       {32, 6.25f, 126, 17.5f}},
      {"combo box keeps room for its chevron",
       inputOf(WidgetKind::combo_box, "", {0, 0, 200, 30}),
       32,
       {32, 6.25f, 126, 17.5f}},
      {"text area insets by spacing sm", inputOf(WidgetKind::text_area, "a", {0, 0, 200, 100}), 12, {12, 8, 176, 84}},
      {"code editor: the gutter, no right or vertical inset", editor, 52, {62, 20, 248, 100}},
      {"negative size turned around",
       inputOf(WidgetKind::text_input, "a", {210, 50, -200, -30}),
       12,
       {22, 26.25f, 176, 17.5f}},
      {"narrower than its insets", inputOf(WidgetKind::text_input, "a", {0, 0, 5, 30}), 12, {5, 6.25f, 0, 17.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(widgetTextInputInset(c.widget, t.tokens), c.inset);
    const std::optional<Rect> viewport = textInputViewportForWidget(c.widget, t.tokens);
    // An ASSERT, because the next check dereferences the optional.
    ASSERT_TRUE(viewport.has_value());
    EXPECT_TRUE(rectNear(*viewport, c.clip));
  }
  // A disabled input and a kind that is no text input have no viewport at all, which callers must
  // tell apart from an empty rectangle.
  Widget disabled = cases[0].widget;
  disabled.disabled = 1;
  EXPECT_FALSE(textInputViewportForWidget(disabled, t.tokens).has_value());
  EXPECT_FALSE(textInputViewportForWidget(ofKind(WidgetKind::button), t.tokens).has_value());
}

// The line break is replaced for presentation only; the widget's own text keeps it. One byte
// becomes one byte, so offsets into the shown text are offsets into the real one.
TEST(TextInputGeometry, SingleLinePresentsLineBreaksAsSpaces) {
  TenPerByte t;
  const Widget field = inputOf(WidgetKind::text_field, "a\nb", {0, 0, 200, 30});
  const TextInputLayoutContext c = textInputLayoutContext(field, field.frame, t.tokens);
  // Neither the origin nor the colour matters here, as only the text of the command is looked at.
  const DrawText d = widgetTextInputDrawText(field, t.tokens, {0, 0}, {0, 0, 0, 1}, c.options, c.textSize);
  EXPECT_EQ(d.textView(), "a b");
  EXPECT_EQ(widgetTextInputLineCount(field, c.fontId, c.options, c.textSize), 1u);
  // The shown text is 30 wide and would fit the clip of 176, yet a field holding a line break is
  // expected to clip.
  EXPECT_TRUE(widgetTextInputClipsText(field, field.frame, t.tokens, c.options, c.textSize, c.inset));
  // The text area shows its break: two lines.
  const Widget area = inputOf(WidgetKind::text_area, "a\nb", {0, 0, 200, 100});
  const TextInputLayoutContext ac = textInputLayoutContext(area, area.frame, t.tokens);
  EXPECT_EQ(presentedText(area), "a\nb");
  EXPECT_EQ(widgetTextInputLineCount(area, ac.fontId, ac.options, ac.textSize), 2u);
  // Beyond the scratch the breaks stay as they are.
  std::string huge(kPresentationScratchBytes + 1, 'x');
  huge[5] = '\n';
  const Widget big = inputOf(WidgetKind::text_input, huge, {0, 0, 200, 30});
  // Comparing the data pointers shows more than equal contents would: the result is the widget's
  // own buffer and no copy was made.
  EXPECT_EQ(presentedText(big).data(), huge.data());
}

// The scroll limit is text width plus 1 for the caret, less the clip, and not below 0: 300 + 1 −
// 100 = 201. Clipping is a separate answer, since a wide placeholder or label clips but leaves
// nothing to scroll.
TEST(TextInputGeometry, ClippingAndLimits) {
  static const std::string kTenX(10, 'x');  // the widgets borrow their texts
  TenPerByte t;
  const std::string thirty(30, 'x');
  Widget placeholder = inputOf(WidgetKind::search_field, "", {0, 0, 100, 30});  // clip 36
  placeholder.placeholder = "Search everything";
  Widget label = inputOf(WidgetKind::search_field, "", {0, 0, 100, 30});
  label.accessibilityLabel = "Find";
  // The search field's clip is 36 wide, so the label Find at 40 overflows it and Go at 20 fits.
  Widget shortLabel = label;
  shortLabel.accessibilityLabel = "Go";
  // Find would overflow this clip of 16 too, so the expected false shows that the label is ignored
  // for this kind and not merely short enough.
  Widget labelOnInput = inputOf(WidgetKind::text_input, "", {0, 0, 40, 30});  // clip 16
  labelOnInput.accessibilityLabel = "Find";
  struct Case {
    const char* name;
    Widget widget;
    float limit;
    bool clips;
  };
  const Case cases[] = {
      {"text 300 in a clip of 100", inputOf(WidgetKind::text_input, thirty, {0, 0, 124, 30}), 201, true},
      {"text that fits", inputOf(WidgetKind::text_input, "xx", {0, 0, 124, 30}), 0, false},
      {"text one point short of the clip still scrolls by 1", inputOf(WidgetKind::text_input, kTenX, {0, 0, 124, 30}),
       1, true},
      {"empty search field, placeholder wider than the clip", placeholder, 0, true},
      {"empty search field falls back to its label", label, 0, true},
      {"a label that fits", shortLabel, 0, false},
      {"a text input's label does not stand in", labelOnInput, 0, false},
      {"text area always clips", inputOf(WidgetKind::text_area, "", {0, 0, 124, 100}), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextInputLayoutContext ctx = textInputLayoutContext(c.widget, c.widget.frame, t.tokens);
    EXPECT_FLOAT_EQ(textInputMaxHorizontalScrollOffsetForWidget(c.widget, t.tokens), c.limit);
    EXPECT_EQ(widgetTextInputClipsText(c.widget, c.widget.frame, t.tokens, ctx.options, ctx.textSize, ctx.inset),
              c.clips);
    const std::optional<Rect> viewport = textInputViewportForWidget(c.widget, t.tokens);
    ASSERT_TRUE(viewport.has_value());
    // The content is never narrower than the viewport. For the 300-wide text it is 100 + 201 =
    // 301, the text and its caret.
    EXPECT_FLOAT_EQ(textInputContentWidthForWidget(c.widget, t.tokens), viewport->width + c.limit);
  }
}

// Gives the scroll offset that brings the caret into view, moving no further than needed. With the
// caret at 200 and the clip 100 wide the answer is 109, which puts the caret 91 in and leaves 9 to
// its right. For a caret at 300 the same rule gives 209, which the limit cuts to 201.
TEST(TextInputGeometry, CaretVisibleOffsets) {
  TenPerByte t;
  const std::string thirty(30, 'x');  // clip 100, limit 201
  struct Case {
    const char* name;
    Widget widget;
    float current;
    float want;
  };
  const Widget field = inputOf(WidgetKind::text_input, thirty, {0, 0, 124, 30});
  Widget area = inputOf(WidgetKind::text_area, thirty, {0, 0, 124, 100});
  area.selection = TextSelection{29, 29, 0};
  // The field without a selection has no caret to follow, so 500 is only cut to the limit of 201.
  // The button reports 0 even though it has a selection and a current offset of 50.
  const Case cases[] = {
      {"caret 50 in at offset 0 stays", withCaret(field, 5), 0, 0},
      {"caret 200 in moves to 109", withCaret(field, 20), 0, 109},
      {"caret at the start from 150 goes back to 0", withCaret(field, 0), 150, 0},
      {"caret at the end shows the end", withCaret(field, 30), 0, 201},
      {"a NaN offset is the limit", withCaret(field, 30), std::nanf(""), 201},
      {"without a selection the offset is only clamped", field, 500, 201},
      {"multi-line inputs keep the offset", area, 0, 0},
      {"not a text input", withCaret(inputOf(WidgetKind::button, thirty, {0, 0, 124, 30}), 20), 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(textInputCaretVisibleScrollOffsetForWidget(c.widget, t.tokens, c.current), c.want);
  }
}

// Compares rectangles for carets, selections and compositions in one wrapped text. The lines start
// at offsets 0, 5 and 10, so offset 7 is two bytes into the second line, at x = 12 + 20 = 32.
TEST(TextInputGeometry, CaretsSelectionsAndCompositions) {
  TenPerByte t;
  // Text area 84 wide: 60 for text, one word per line.
  Widget area = inputOf(WidgetKind::text_area, "aaaa bbbb cccc", {0, 0, 84, 200});
  // The origin is the baseline of the first line, one text size below the padding of 8. The
  // expected rectangles need the top of the line, so the size is taken off again.
  const Point origin{12, 8 + kBodySize};
  const float top = origin.y - kBodySize;
  struct Case {
    const char* name;
    std::optional<TextSelection> selection;
    std::optional<TextComposition> composition;
    OptionalRect caret;
    uint64_t selectionCount;
    OptionalRect selection_;
    uint64_t compositionCount;
    OptionalRect composition_;
  };
  // The selection from 12 to 1 runs backwards and must come out like 1 to 12. Its pieces span x 22
  // to 52, 12 to 52 and 12 to 32, so their union is 40 wide and three lines high; the blank at a
  // line's end adds nothing.
  const Case cases[] = {
      {"collapsed selection: a caret only",
       TextSelection{2, 2, 0},
       std::nullopt,
       {{32, top, 1, kLine}, true},
       0,
       {},
       0,
       {}},
      {"caret in the second line",
       TextSelection{7, 7, 0},
       std::nullopt,
       {{32, top + kLine, 1, kLine}, true},
       0,
       {},
       0,
       {}},
      {"three wrapped lines: count 3, one union",
       TextSelection{12, 1, 0},
       std::nullopt,
       {},
       3,
       {{12, top, 40, 3 * kLine}, true},
       0,
       {}},
      {"composition inside a line",
       std::nullopt,
       TextComposition{6, 8},
       {},
       0,
       {},
       1,
       {{22, top + kLine, 20, kLine}, true}},
      {"empty composition", std::nullopt, TextComposition{3, 3}, {}, 0, {}, 0, {}},
      {"nothing", std::nullopt, std::nullopt, {}, 0, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both fields are overwritten on each pass, including with nullopt, so one widget serves all
    // cases and nothing carries over from the case before.
    area.selection = c.selection;
    area.composition = c.composition;
    const TextInputGeometry g = textGeometryForWidget(area, t.tokens);
    EXPECT_EQ(g.caret.present, c.caret.present);
    // The rectangle is compared only when one is expected, as its contents mean nothing while
    // present is false.
    if (c.caret.present) {
      EXPECT_TRUE(rectNear(g.caret.rect, c.caret.rect));
    }
    EXPECT_EQ(g.selectionPieceCount, c.selectionCount);
    EXPECT_EQ(g.selectionBounds.present, c.selection_.present);
    if (c.selection_.present) {
      EXPECT_TRUE(rectNear(g.selectionBounds.rect, c.selection_.rect));
    }
    EXPECT_EQ(g.compositionPieceCount, c.compositionCount);
    EXPECT_EQ(g.compositionBounds.present, c.composition_.present);
    if (c.composition_.present) {
      EXPECT_TRUE(rectNear(g.compositionBounds.rect, c.composition_.rect));
    }
  }
  // Gives the area a valid caret first, so that the empty result can come only from the disabled
  // flag.
  area.selection = TextSelection{2, 2, 0};
  area.disabled = 1;
  const TextInputGeometry none = textGeometryForWidget(area, t.tokens);
  EXPECT_FALSE(none.caret.present);
  // A long single line: the caret moves left with the scroll offset.
  static const std::string thirtyX(30, 'x');  // the widget borrows its text
  Widget field = withCaret(inputOf(WidgetKind::text_input, thirtyX, {0, 0, 124, 30}), 20);
  // For a single-line input value holds the horizontal scroll offset. The caret at 200 then
  // appears at 12 + 200 − 109 = 103, inside the clip that ends at 112.
  field.value = 109;
  const TextInputGeometry g = textGeometryForWidget(field, t.tokens);
  ASSERT_TRUE(g.caret.present);
  EXPECT_TRUE(rectNear(g.caret.rect, {12 - 109 + 200, 6.25f, 1, kLine}));
}

// Turns points into text offsets. CR LF counts as one break: the point 31 into the field is
// nearest to offset 3, between the two bytes, and is moved back to 2.
TEST(TextInputGeometry, CaretHits) {
  TenPerByte t;
  const Widget field = inputOf(WidgetKind::text_input, "ab\r\ncd", {0, 0, 200, 30});
  const Widget area = inputOf(WidgetKind::text_area, "ab\r\ncd", {0, 0, 200, 100});
  const Widget wrapped = inputOf(WidgetKind::text_area, "aaaa bbbb", {0, 0, 84, 200});
  struct Case {
    const char* name;
    const Widget* widget;
    Point point;
    std::optional<uint64_t> offset;
    bool affinity;
  };
  // Points outside the text still give an offset: the row is picked by y and x is held to that
  // row. With the first line from 8 to 25.5, y = 30 is in the second, and y = 900 falls to the
  // last. Inside a word the nearer edge wins, so 16 in gives offset 2, at 20.
  const Case cases[] = {
      {"between CR and LF of a single line lands before the CR", &field, {12 + 31, 15}, 2, false},
      {"right of a text area's first line lands before the CR", &area, {150, 20}, 2, false},
      {"start of the second line", &area, {0, 30}, 4, false},
      {"below everything: the last line", &area, {150, 900}, 6, false},
      {"left of a wrapped line", &wrapped, {0, 30}, 5, false},
      {"inside a word", &wrapped, {12 + 16, 10}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextCaretHit hit = textCaretPositionForWidgetPoint(*c.widget, c.point, t.tokens);
    EXPECT_EQ(hit.offset, c.offset);
    EXPECT_EQ(hit.affinity, c.affinity);
  }
  Widget disabled = field;
  disabled.disabled = 1;
  // A disabled input gives no offset, which is different from a hit at offset 0.
  EXPECT_FALSE(textCaretPositionForWidgetPoint(disabled, {20, 15}, t.tokens).offset.has_value());
}

// The content extent is the line count times 17.5, without padding. Six lines are 105 high in a
// clip of 100 − 16 = 84, so the text scrolls by 21; three lines at 52.5 fit and the limit is 0.
TEST(TextInputGeometry, LineCountsAndExtents) {
  TenPerByte t;
  struct Case {
    const char* name;
    Widget widget;
    uint64_t lines;
    float maxScroll;
  };
  const Case cases[] = {
      {"empty text is one line", inputOf(WidgetKind::text_area, "", {0, 0, 84, 100}), 1, 0},
      {"a trailing line feed adds a line", inputOf(WidgetKind::text_area, "ab\n", {0, 0, 84, 100}), 2, 0},
      {"wrapped words", inputOf(WidgetKind::text_area, "aaaa bbbb cccc", {0, 0, 84, 100}), 3, 0},
      {"more lines than the clip holds", inputOf(WidgetKind::text_area, "a\nb\nc\nd\ne\nf", {0, 0, 84, 100}), 6,
       6 * kLine - 84},
      {"single line", inputOf(WidgetKind::text_input, "a\nb", {0, 0, 84, 30}), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextInputLayoutContext ctx = textInputLayoutContext(c.widget, c.widget.frame, t.tokens);
    EXPECT_EQ(widgetTextInputLineCount(c.widget, ctx.fontId, ctx.options, ctx.textSize), c.lines);
    // The count and the extent come from separate queries, so this also shows that they agree on
    // the number of lines.
    EXPECT_FLOAT_EQ(textInputContentExtentForWidget(c.widget, t.tokens), kLine * static_cast<float>(c.lines));
    EXPECT_FLOAT_EQ(textInputMaxScrollOffsetForWidget(c.widget, t.tokens), c.maxScroll);
  }
  EXPECT_EQ(textInputContentExtentForWidget(ofKind(WidgetKind::button), t.tokens), 0.0f);
}

// A measurer with per-byte advances, to see the chunked widest line agree
// with measuring each line whole.
struct AdvancingMeasurer {
  // Moves the measuring generation on. The widest-line cache records this number beside the font
  // and size, so entries made before this measurer existed no longer match.
  AdvancingMeasurer() { text_measure_cache::text_measure_generation.fetch_add(1); }
  // A w is 3 wide and any other byte 1, so the widest line need not be the one with the most
  // bytes. Font and size are ignored.
  static float width(std::string_view text) {
    float w = 0;
    for (char ch : text) w += ch == 'w' ? 3.0f : 1.0f;
    return w;
  }
  static float measure(void*, uint64_t, std::string_view text, float) { return width(text); }
  // Writes one advance per byte, so the span must have room for text.size() values. Returning true
  // tells the caller that the advances were filled in.
  static bool advances(void*, uint64_t, std::string_view text, std::span<float> out, float) {
    for (size_t i = 0; i < text.size(); ++i) out[i] = width(text.substr(i, 1));
    return true;
  }
  // Holds the address of this object, though both callbacks leave their context unused. They are
  // static so that they fit plain function pointers.
  TextMeasurer measurer{this, &measure, &advances};
};

// A logical line runs from one line feed to the next, whatever the wrapping. The result must not
// depend on whether the measurer offers advances, nor on where a long text is cut for measuring.
TEST(TextInputGeometry, WidestLogicalLine) {
  AdvancingMeasurer advancing;
  FixedWidthMeasurer fixed{2};
  std::string manyLines;
  // The 40 w's make 120 against 3 for each other line. They start 17000 × 4 = 68000 bytes in, well
  // away from both ends of the text.
  for (int i = 0; i < 30000; ++i) manyLines += (i == 17000 ? std::string(40, 'w') : "abc") + "\n";
  // 70000 × 3 = 210000. The sum is a whole number small enough for a float to hold exactly, so
  // adding byte by byte loses nothing.
  std::string oneLongLine(70000, 'w');
  oneLongLine += "\nshort";
  struct Case {
    const char* name;
    const TextMeasurer* measurer;
    std::string text;
    float want;
  };
  const Case cases[] = {
      {"advances over several chunks", &advancing.measurer, manyLines, 120},
      {"a line longer than a chunk measured whole", &advancing.measurer, oneLongLine, 210000},
      {"without advances every line is measured", &fixed.measurer, "ab\nabcd\n", 8},
      {"empty text", &advancing.measurer, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(widestLogicalLineWidth(c.measurer, 2, c.text, kBodySize), c.want);
  }
  // Without a measurer: the estimates of each line.
  const float wide = text_metrics::measureTextWidthForFont(nullptr, 2, "wider line", kBodySize);
  EXPECT_FLOAT_EQ(widestLogicalLineWidth(nullptr, 2, "a\nwider line\nb", kBodySize), wide);
}

// The cached width of 500 is deliberately untrue: the longest line is 10 bytes, or 100. An answer
// of 500 + 1 − 300 = 201 therefore shows that the cache was used, and 0 that the text was
// measured.
TEST(TextInputGeometry, CodeEditorWidestLineCache) {
  TenPerByte t;
  Widget editor = inputOf(WidgetKind::text_area, "abc\nabcdefghij", {0, 0, 300, 100});
  editor.lineNumbers = 1;
  editor.noWrap = 1;
  editor.lineNumberDigits = 0;  // no gutter: clip 300
  // The entry must match the font, the current measuring generation and the text size. The
  // generation is read here, so a measurer that moves it on later would make the entry stale.
  editor.widestLineCache = {t.tokens.monoFont, text_measure_cache::text_measure_generation.load(), kBodySize, 500};
  struct Case {
    const char* name;
    uint8_t digits;
    float cachedSize;
    float limit;
  };
  // In 0x80 the low seven bits are still 0, so the gutter stays absent and the clip stays 300.
  // Only the use of the cache differs from the first case.
  const Case cases[] = {
      {"the cache answers", 0, kBodySize, 201},
      {"bit 7 keeps it out", 0x80, kBodySize, 0},
      {"another size is stale", 0, kBodySize + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.lineNumberDigits = c.digits;
    editor.widestLineCache.textSize = c.cachedSize;
    EXPECT_FLOAT_EQ(textInputMaxHorizontalScrollOffsetForWidget(editor, t.tokens), c.limit);
  }
}

}  // namespace vorlin::test::text_input_geometry_tests

namespace vorlin::test::text_input_geometry_tests {

// The painter's one-pass geometry gives what the separate queries give, for
// every way the clip decision and the scroll clamp can go.
TEST(TextInputGeometry, PaintGeometryAgreesWithTheSeparateQueries) {
  TenPerByte t;
  // Takes the widget by value, so the returned copy is the only one that carries the scroll value.
  const auto scrolled = [](Widget w, float value) {
    w.value = value;
    return w;
  };
  Widget placeholderWide = inputOf(WidgetKind::text_field, "", {0, 0, 60, 30});
  placeholderWide.placeholder = "a placeholder wider than the field";
  Widget labelStandsIn = inputOf(WidgetKind::search_field, "", {0, 0, 80, 30});
  labelStandsIn.accessibilityLabel = "a label wider than the field";
  Widget editor = inputOf(WidgetKind::text_area, "abc\nabcdefghijklmnopqrstuvwxyz", {0, 0, 120, 60});
  editor.lineNumbers = 1;
  editor.noWrap = 1;
  editor.scrollX = 40;
  struct Case {
    const char* name;
    Widget widget;
  };
  // The offset of 1000000 meets a limit of 100 + 1 − 36 = 65, so both routes have to clamp. The
  // wrapping field is 90 high, above the 39.375 at which a text field turns multi-line.
  const Case cases[] = {
      {"fits", inputOf(WidgetKind::text_field, "ab", {0, 0, 200, 30})},
      {"wider, at rest", inputOf(WidgetKind::text_field, "abcdefghijklmnopqrstuvwxyz", {0, 0, 100, 30})},
      {"wider, scrolled", scrolled(inputOf(WidgetKind::text_input, "abcdefghijklmnopqrstuvwxyz", {0, 0, 100, 30}), 35)},
      {"scrolled past the end", scrolled(inputOf(WidgetKind::text_input, "abcdefghij", {0, 0, 60, 30}), 1e6f)},
      {"scrolled, fits", scrolled(inputOf(WidgetKind::text_field, "ab", {0, 0, 200, 30}), 20)},
      {"line break in a single line", scrolled(inputOf(WidgetKind::text_field, "ab\ncd", {0, 0, 30, 30}), 5)},
      {"text area", scrolled(inputOf(WidgetKind::text_area, "one\ntwo\nthree", {0, 0, 100, 20}), 10)},
      {"wrapping field", inputOf(WidgetKind::text_field, "abcdefghijklmnopqrstuvwxyz", {0, 0, 100, 90})},
      {"placeholder wider", placeholderWide},
      {"label stands in", labelStandsIn},
      {"code editor", editor},
      {"negative frame", scrolled(inputOf(WidgetKind::text_field, "abcdef", {100, 0, -80, 30}), 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One call yields the context, shown text, clip, origin and clip decision together. Below,
    // each is asked for again through its own function with the same context.
    const widget_text_input::TextInputPaintGeometry g =
        widget_text_input::widgetTextInputPaintGeometry(c.widget, c.widget.frame, t.tokens);
    const TextInputLayoutContext context = textInputLayoutContext(c.widget, c.widget.frame, t.tokens);
    const float z = context.textSize, inset = context.inset;
    const Rect clip = widgetTextInputClipRect(c.widget, c.widget.frame, t.tokens, context.options, z, inset);
    const Point origin = widgetTextInputOrigin(c.widget, c.widget.frame, t.tokens, context.options, z, inset);
    const bool clips = widgetTextInputClipsText(c.widget, c.widget.frame, t.tokens, context.options, z, inset);
    EXPECT_EQ(g.text, presentedText(c.widget));
    // Compares the bytes, which is stricter than comparing floats: 0 and −0 would count as
    // different. Both routes have to arrive at the same bits.
    EXPECT_EQ(std::memcmp(&g.clip, &clip, sizeof clip), 0);
    EXPECT_EQ(std::memcmp(&g.origin, &origin, sizeof origin), 0) << g.origin.x << " " << origin.x;
    EXPECT_EQ(g.clipsText, clips);
    EXPECT_EQ(g.context.textSize, z);
    EXPECT_EQ(g.context.inset, inset);
    // Goes one step further, to the draw commands built from each route, so the text, font and
    // final origin are compared as the painter would receive them.
    const DrawText separate = widgetTextInputDrawText(c.widget, t.tokens, origin, {1, 0, 0, 1}, context.options, z);
    const DrawText together = widgetTextInputDrawTextOf(g, t.tokens, {1, 0, 0, 1});
    EXPECT_EQ(separate.textView(), together.textView());
    EXPECT_EQ(separate.fontId, together.fontId);
    EXPECT_EQ(std::memcmp(&separate.origin, &together.origin, sizeof separate.origin), 0);
  }
}

// Long texts' widths are remembered between queries: an edit in place (same
// buffer, same length) must still be measured again.
TEST(TextInputGeometry, LongTextEditedInPlaceIsMeasuredAgain) {
  // The variable does not hide the namespace of the same name, because a name in front of :: is
  // looked up among namespaces and types only.
  const DesignTokens tokens = tokens::standardTheme();  // estimates
  std::string text(6000, 'i');
  const Widget field = inputOf(WidgetKind::text_input, text, {0, 0, 124, 30});
  // The first i leaves the text unchanged, W and m change the width, and the last i returns to the
  // first contents. An answer kept by address and length alone would be wrong from the second pass
  // on.
  for (const char letter : {'i', 'W', 'm', 'i'}) {
    SCOPED_TRACE(letter);
    // Written into the same buffer the field already points to. The length stays 6000, so nothing
    // is reallocated and the widget's view remains valid.
    text[3000] = letter;
    const float width = text_metrics::measureTextWidthForFont(nullptr, tokens.font, text, kBodySize);
    // The clip is 124 − 24 = 100 and the caret adds 1. The content width is that clip plus this
    // limit, hence width + 1 in the next check.
    EXPECT_FLOAT_EQ(textInputMaxHorizontalScrollOffsetForWidget(field, tokens), width + 1 - 100);
    EXPECT_FLOAT_EQ(textInputContentWidthForWidget(field, tokens), width + 1);
  }
}

// Degenerate frames, offsets past the text, offsets inside code points and
// NaN scroll offsets: every query answers, nothing reads past the text.
// The text origin snaps to device pixels whenever the scale is finite and
// positive, whatever its valid flag, as every text painter snaps; and the
// layout's width comes from the frame as laid out, a negative one giving 1.
TEST(TextInputGeometry, SnappedOriginsAndRawFrameWidths) {
  // Scale 2 snaps to half points: the origin's x is 10.3 + 12 = 22.3, which is 44.6 device pixels,
  // rounds to 45 and becomes 22.5.
  TenPerByte t;
  t.tokens.snapTextOrigin = 1;
  t.tokens.backingScale = 2;
  t.tokens.backingScaleValid = 0;
  const Widget w = inputOf(WidgetKind::text_input, "ab", {10.3f, 20.3f, 200, 30});
  const TextInputLayoutContext c = textInputLayoutContext(w, w.frame, t.tokens);
  const Point origin = widgetTextInputOrigin(w, w.frame, t.tokens, c.options, c.textSize, c.inset);
  // Snapping happens when the draw command is made. The origin returned by widgetTextInputOrigin
  // stays unsnapped, so it can serve as the input for the expected values.
  const DrawText d = widgetTextInputDrawText(w, t.tokens, origin, {0, 0, 0, 1}, c.options, c.textSize);
  EXPECT_FLOAT_EQ(d.origin.x, std::round(origin.x * 2) / 2);
  EXPECT_FLOAT_EQ(d.origin.y, std::round(origin.y * 2) / 2);
  // Makes sure that the chosen frame really needs snapping, as otherwise the two checks above
  // would pass without any.
  EXPECT_NE(d.origin.x, origin.x);

  const Widget backwards = inputOf(WidgetKind::text_area, "ab", {300, 0, -200, 100});
  // The clip turns a negative frame around, but the wrapping width does not: −200 less the insets
  // is below the floor, so it becomes 1.
  EXPECT_FLOAT_EQ(textInputLayoutContext(backwards, backwards.frame, t.tokens).options.maxWidth, 1.0f);
}

TEST(TextInputGeometry, DegenerateInputsAnswer) {
  TenPerByte t;
  const float nan = std::nanf("");
  const float inf = INFINITY;
  // Ten bytes: a, a two-byte code point at 1, CR LF at 3 and 4, a three-byte code point at 5, a
  // blank and z. Offsets 2 and 7 fall inside the two code points, and 999 and UINT64_MAX lie past
  // the end.
  const std::string text = "a\xC3\xA9\r\n\xE2\x82\xAC z";
  const Rect frames[] = {{0, 0, 0, 0}, {nan, nan, nan, nan}, {0, 0, inf, inf}, {0, 0, -inf, 30}, {5, 5, 1e30f, 1}};
  const WidgetKind kinds[] = {WidgetKind::text_input, WidgetKind::text_field, WidgetKind::search_field,
                              WidgetKind::combo_box, WidgetKind::text_area};
  for (const WidgetKind kind : kinds) {
    for (const Rect& frame : frames) {
      for (const uint64_t offset : {uint64_t{2}, uint64_t{7}, uint64_t{999}, UINT64_MAX}) {
        Widget w = inputOf(kind, text, frame);
        // Offset 999 makes a selection with one end past the text, and the composition below runs
        // backwards from the largest offset. Each must be brought into the text before it is used
        // as an index.
        w.selection = TextSelection{offset, 2, 1};
        w.composition = TextComposition{UINT64_MAX, 1};
        w.value = nan;
        w.scrollX = -inf;
        w.lineNumbers = offset == 7 ? 1 : 0;
        // 200 has bit 7 set, so in the passes with line numbers the widest-line cache is kept out
        // as well.
        w.lineNumberDigits = 200;
        const TextInputGeometry g = textGeometryForWidget(w, t.tokens);
        if (g.caret.present) {
          EXPECT_GE(g.caret.rect.width, 1.0f);
          EXPECT_GE(g.caret.rect.height, 1.0f);
        }
        const TextCaretHit hit = textCaretPositionForWidgetPoint(w, {nan, inf}, t.tokens);
        if (hit.offset) {
          // The size itself is allowed, as it is the caret position after the last byte.
          EXPECT_LE(*hit.offset, text.size());
        }
        const float visible = textInputCaretVisibleScrollOffsetForWidget(w, t.tokens, nan);
        EXPECT_FALSE(std::isnan(visible));
        EXPECT_FALSE(std::isnan(textInputMaxHorizontalScrollOffsetForWidget(w, t.tokens)));
        // A NaN compares false with everything, so this check and the next also fail on NaN.
        EXPECT_GE(textInputContentExtentForWidget(w, t.tokens), 0.0f);
        EXPECT_GE(textInputMaxScrollOffsetForWidget(w, t.tokens), 0.0f);
      }
    }
  }
}

// Long wrapping texts keep their paragraphs' line counts between queries
// and lay out only the caret's paragraph: over random texts, edits, widths
// and carets, every line count, extent and caret equals the whole text laid
// out from its start.
TEST(TextInputGeometry, KeptParagraphLinesMatchTheWholeLayout) {
  AdvancingMeasurer advancing;
  FixedWidthMeasurer fixed{7};
  // The null entry measures by estimates. The three take turns by round, so each way of measuring
  // gets ten rounds.
  const TextMeasurer* measurers[] = {&advancing.measurer, &fixed.measurer, nullptr};
  // CR LF, empty paragraphs, trailing blanks, multi-byte code points, long
  // unbroken words and malformed sequences (a lead byte just before a line
  // feed swallows the feed, so its paragraph runs into the next).
  const std::string_view pieces[] = {
      "ab ",   "the ", "quick ", "wwwwww ", "\n", "\r\n",    "\n\n",
      "\t",    "   ",  "é",      "漢字 ",   "😀 ", "done.\n", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
      "w\r\n", "  \n"};
  // The second string is written as two literals because a hex escape takes in all hex digits that
  // follow, and the letter a is one.
  const std::string_view malformed[] = {"\xE2\n",
                                        "\xF0"
                                        "a\xE2\x80\x80",
                                        "\x80"};
  // The fixed seed repeats the same sequence on each run, so a failing round can be run again. The
  // standard leaves the distribution's mapping open, so another standard library may produce other
  // texts.
  std::mt19937 rng(5);
  // Gives a number from 0 to n − 1. Zero is answered directly, since n − 1 would wrap to the
  // largest value.
  const auto below = [&](uint64_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  // Adds whole pieces until the length is reached, so the result may run over by part of a piece.
  // For 0 bytes it is empty, which turns a replacement into a plain deletion.
  const auto piecesOf = [&](uint64_t bytes, bool allowMalformed) {
    std::string out;
    while (out.size() < bytes)
      out +=
          allowMalformed && below(400) == 0 ? malformed[below(std::size(malformed))] : pieces[below(std::size(pieces))];
    return out;
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const TextMeasurer* measurer = measurers[round % std::size(measurers)];
    DesignTokens tokens = tokens::standardTheme();
    tokens.measurer = measurer;
    // Starts at or above the length from which line counts are kept. Malformed pieces are allowed
    // in every fourth round, and as 4 and 3 share no factor, each measurer meets them.
    std::string text = piecesOf(kParagraphLinesMinBytes + below(3000), round % 4 == 3);
    float width = 60.0f + static_cast<float>(below(340));
    for (int edit = 0; edit < 6; ++edit) {
      SCOPED_TRACE(edit);
      // The first pass checks the text as built; the five after it each edit the same string and
      // so compare against counts kept from the state before.
      if (edit > 0) {
        // A random replacement, or one that joins or splits paragraphs:
        // a line feed removed (with what runs up to it) or typed.
        uint64_t at = below(text.size() + 1);
        const size_t feed = text.find('\n', at);
        const int kind = static_cast<int>(below(3));
        // Erases from the chosen byte through the next line feed, joining two paragraphs. When no
        // feed follows, the edit falls through to the plain replacement.
        if (kind == 1 && feed != std::string::npos) {
          text.erase(at, feed + 1 - at);
        } else if (kind == 2) {
          text.insert(at, below(2) == 0 ? "\n" : "\r\n");
        } else {
          // Usually removes up to 11 bytes and in about a third of cases up to 599, held to what
          // is left after the position. Positions are bytes, so an edit can cut a code point in
          // two in any round.
          const uint64_t removed = std::min<uint64_t>(below(below(3) == 0 ? 600 : 12), text.size() - at);
          text.replace(at, removed, piecesOf(below(3) == 0 ? below(500) : below(8), round % 4 == 3));
        }
        // The width changes in about one edit of four. Otherwise it stays, and then only the
        // edited paragraphs need new line counts.
        if (below(4) == 0) width = 60.0f + static_cast<float>(below(340));
      }
      // Made anew after each edit, because the edit may have moved the string's buffer and an
      // older widget would point to the old one.
      Widget w = inputOf(WidgetKind::text_area, text, {3, 5, width, 120});
      w.value = 0;  // the origin does not depend on the line count
      const TextInputLayoutContext c = textInputLayoutContext(w, w.frame, tokens);
      const Point origin = widgetTextInputOrigin(w, w.frame, tokens, c.options, c.textSize, c.inset);
      const DrawText d = widgetTextInputDrawText(w, tokens, origin, {0, 0, 0, 1}, c.options, c.textSize);
      // The lines counted over the whole text from its start: a soft break
      // skips the blanks after it, a line feed is passed.
      uint64_t lines = 0;
      // Ends only at a line that reaches the end of the text, so a trailing feed adds an empty
      // line: for "ab\n" the first line ends at 2, the next starts at 3 and ends there, which
      // makes two.
      for (uint64_t pos = 0;;) {
        const uint64_t e = text_layout::nextTextLineEnd(text, pos, c.fontId, c.options, c.textSize);
        ++lines;
        if (e >= text.size()) break;
        uint64_t next = e + 1;
        if (text[e] != '\n') {
          for (next = e; next < text.size() && (text[next] == ' ' || text[next] == '\t');) ++next;
        }
        // Moves on by at least one byte, so a line end equal to its start cannot keep the loop in
        // place.
        pos = std::max(next, pos + 1);
      }
      // The query may answer from kept paragraph counts, while the loop above used none.
      EXPECT_EQ(widgetTextInputLineCount(w, c.fontId, c.options, c.textSize), lines);
      EXPECT_EQ(textInputContentExtentForWidget(w, tokens),
                widget_metrics::kLineHeightFactor * c.textSize * static_cast<float>(lines));
      // The first caret is always at the end of the text, so the last paragraph is covered in each
      // pass; the others are random and may fall inside a code point.
      for (int k = 0; k < 4; ++k) {
        const uint64_t offset = k == 0 ? text.size() : below(text.size() + 1);
        const bool affinity = below(2) == 1;
        w.selection = TextSelection{offset, offset, static_cast<uint8_t>(affinity ? 1 : 0)};
        // The whole-layout function is given an offset already moved back to a code point
        // boundary, while the widget queries get the raw one and must do the same themselves.
        const OptionalRect whole = text_layout::layoutTextCaretRectWithAffinity(
            d, c.options, utf8::boundaryAtOrBefore(text, offset), affinity);
        const OptionalRect kept = textGeometryForWidget(w, tokens).caret;
        const TextInputCaretScrollGeometry scroll = textInputCaretScrollGeometryForWidget(w, tokens);
        // Two queries report the caret, and both must equal the whole layout exactly, without a
        // tolerance, although they lay out less text.
        for (const OptionalRect& caret : {kept, scroll.caret}) {
          ASSERT_EQ(caret.present, whole.present) << offset;
          EXPECT_EQ(caret.rect.x, whole.rect.x) << offset;
          EXPECT_EQ(caret.rect.y, whole.rect.y) << offset;
          EXPECT_EQ(caret.rect.width, whole.rect.width) << offset;
          EXPECT_EQ(caret.rect.height, whole.rect.height) << offset;
        }
        // The combined scroll query must also agree with the separate ones for the limit and the
        // viewport, so a caller may use either.
        EXPECT_EQ(scroll.maxScrollOffset, textInputMaxScrollOffsetForWidget(w, tokens));
        EXPECT_EQ(scroll.viewport, textInputViewportForWidget(w, tokens));
      }
    }
  }
}

}  // namespace vorlin::test::text_input_geometry_tests
