// The unwrapped size of span text, the height of a wrapped span paragraph
// and the height of a widget subtree at a width. Every byte is 7 points wide
// (no per-byte advances), so "aaaa bbbb cccc" is 98 wide and wraps into two
// lines of 17.5 at any width from 63 to 97.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/fixed_width_measurer.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_layout.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_text_sizing_test {

using namespace vorlin;
using namespace vorlin::widget_layout;
using test::FixedWidthMeasurer;
using test::setPadding;
using test::withChildren;
using K = WidgetKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLine = 1.25f * 14;

// 14 bytes of 7 make 98. Two words with their space take 63 and one word takes 28, so 70 gives two
// lines and 30 or 50 gives three.
const TextSpan kThreeWords[] = {{.text = "aaaa bbbb cccc"}};

// gtest builds a fresh fixture for each test, so token changes such as tabStyle and the measurer's
// recorded font and size do not reach another test.
class TextSizingTest : public ::testing::Test {
 protected:
  FixedWidthMeasurer m{7};
  DesignTokens t = tokens::standardTheme();

  void SetUp() override { t.measurer = &m.measurer; }

  // Width comes first here, unlike in the sizing call, so that depth can default to 0.
  float heightAt(const Widget& w, float width, uint64_t depth = 0) const {
    return wrappedVerticalExtentForWidth(w, t, depth, width);
  }
};

Widget spanText(std::span<const TextSpan> spans) {
  Widget w = test::ofKind(K::text);
  w.spans = spans;
  return w;
}

// --- Unwrapped size.

TEST_F(TextSizingTest, SpanLinesRunOnAcrossSpansAndEndAtLineFeeds) {
  const struct {
    std::vector<std::string> texts;
    float width;
  } cases[] = {
      {{"ab\ncdef", "gh"}, 6 * 7},     // the widest line is cdefgh
      {{"abcdefgh\ncd", "e"}, 8 * 7},  // the first line is wider
      {{"ab\rcd"}, 4 * 7},             // a CR takes no width
      {{"ab\r\ncd\n"}, 2 * 7},
      {{"", "abc", ""}, 3 * 7},
  };
  for (const auto& c : cases) {
    std::vector<TextSpan> spans;
    for (const std::string& text : c.texts) spans.push_back(TextSpan{.text = text});
    const Size s = intrinsicTextWidgetSize(spanText(spans), t, 14);
    EXPECT_FLOAT_EQ(s.width, c.width) << c.texts[0];
    EXPECT_FLOAT_EQ(s.height, kLine) << "line breaks add no height";
  }
}

// Span "a" keeps the default scale, so the height cannot fall below one plain line: 0.5 loses to
// it, and 0, negative, NaN and infinite scales are passed over. Only 2 wins, giving 35.
TEST_F(TextSizingTest, SpanHeightTakesTheLargestValidScale) {
  const struct {
    float scale;
    float height;
  } cases[] = {{2, 2 * kLine}, {0.5f, kLine}, {0, kLine}, {-3, kLine}, {kNaN, kLine}, {kInf, kLine}};
  for (const auto& c : cases) {
    const TextSpan spans[] = {{.text = "a"}, {.text = "b", .scale = c.scale}};
    EXPECT_FLOAT_EQ(intrinsicTextWidgetSize(spanText(spans), t, 14).height, c.height) << c.scale;
  }
}

// The measurer gives 7 points per byte at whatever size it is asked, so the width of 21 cannot
// show the size used. The recorded last call does: 14, while the height follows the given 20 and
// becomes 25.
TEST_F(TextSizingTest, SpansMeasureAtTheBodySizeAndStandOneLineOfTheGivenSize) {
  const TextSpan spans[] = {{.text = "abc", .mono = true}};
  const Size s = intrinsicTextWidgetSize(spanText(spans), t, 20);
  EXPECT_FLOAT_EQ(s.width, 21);
  EXPECT_FLOAT_EQ(s.height, 1.25f * 20);
  EXPECT_EQ(m.lastSize, 14);
  EXPECT_EQ(m.lastFont, t.monoFont);
}

// 40 one-byte spans would be 280 wide; the width stops after 32 of them at 224. The scale of 3
// sits at index 35, past that limit, and still raises the height to 52.5.
TEST_F(TextSizingTest, OnlyTheFirst32SpansCountForWidthButEveryScaleCounts) {
  std::vector<TextSpan> spans(40, TextSpan{.text = "a"});
  spans[35].scale = 3;
  const Size s = intrinsicTextWidgetSize(spanText(spans), t, 14);
  EXPECT_FLOAT_EQ(s.width, 32 * 7);
  EXPECT_FLOAT_EQ(s.height, 3 * kLine);
}

// The spans and the digit count stay on the widget when it becomes a button, yet the 35 of "plain"
// (5 × 7) shows that both are ignored there.
TEST_F(TextSizingTest, GutterWidensSpanTextOnly) {
  Widget w = spanText(kThreeWords);
  w.lineNumberDigits = 2;  // three digits: 21 + 12
  EXPECT_FLOAT_EQ(intrinsicTextWidgetSize(w, t, 14).width, 98 + 33);
  w.kind = K::data_cell;
  EXPECT_FLOAT_EQ(intrinsicTextWidgetSize(w, t, 14).width, 98 + 33);
  // Other kinds, and text widgets without spans, measure their plain text.
  w.kind = K::button;
  w.text = "plain";
  EXPECT_FLOAT_EQ(intrinsicTextWidgetSize(w, t, 14).width, 35);
  w.kind = K::text;
  w.spans = {};
  EXPECT_FLOAT_EQ(intrinsicTextWidgetSize(w, t, 16).width, 35);
  EXPECT_FLOAT_EQ(intrinsicTextWidgetSize(w, t, 16).height, 20);
  EXPECT_EQ(m.lastSize, 16);
}

// --- Wrapped paragraph.

TEST_F(TextSizingTest, SpanParagraphWrapsAtTheWidthLessTheGutter) {
  Widget w = spanText(kThreeWords);
  EXPECT_FLOAT_EQ(spanParagraphHeight(w, t, 1000), kLine);
  EXPECT_FLOAT_EQ(spanParagraphHeight(w, t, 70), 2 * kLine);
  EXPECT_FLOAT_EQ(spanParagraphHeight(w, t, 30), 3 * kLine);
  EXPECT_FLOAT_EQ(spanParagraphHeight(w, t, 0), kLine) << "no width: unlimited";
  w.lineNumberDigits = 2;
  EXPECT_FLOAT_EQ(spanParagraphHeight(w, t, 98 + 33), kLine);
  EXPECT_FLOAT_EQ(spanParagraphHeight(w, t, 70 + 33), 2 * kLine);
  w.lineNumberDigits = 0;
  w.noWrap = 1;
  EXPECT_FLOAT_EQ(spanParagraphHeight(w, t, 30), kLine);
}

// --- Height at a width.

TEST_F(TextSizingTest, FrameHeightIsTheAnswerClampedByMinAndMax) {
  const struct {
    float maxHeight;
    float minHeight;
    float height;
  } cases[] = {{0, 0, 30}, {20, 0, 20}, {0, 40, 40}, {20, 40, 40}, {kNaN, kNaN, 30}, {-1, -1, 30}};
  for (const auto& c : cases) {
    Widget w = spanText(kThreeWords);
    w.frame.height = 30;
    w.maxHeight = c.maxHeight;
    w.minHeight = c.minHeight;
    for (float width : {0.0f, 50.0f, 1000.0f, kNaN}) {
      EXPECT_FLOAT_EQ(heightAt(w, width), c.height) << c.maxHeight << " " << c.minHeight << " at " << width;
    }
  }
}

// 10 + 20 + 30, two gaps of 5 and padding of 8 make 78. The anchored child adds neither its 500
// nor a gap.
TEST_F(TextSizingTest, ColumnSumsChildrenWithGapsAndPadding) {
  Widget anchored = test::fixedLeaf(0, 500);
  anchored.anchored = 1;
  const std::vector<Widget> kids = {test::fixedLeaf(0, 10), anchored, test::fixedLeaf(0, 20), test::fixedLeaf(0, 30)};
  Widget column = withChildren(K::column, kids);
  column.gap = 5;
  setPadding(column, 4, 0, 4, 0);
  EXPECT_FLOAT_EQ(heightAt(column, 200), 78);
  column.maxHeight = 50;
  EXPECT_FLOAT_EQ(heightAt(column, 200), 50);
  const std::vector<Widget> one = {test::fixedLeaf(0, 10)};
  Widget single = withChildren(K::menu, one);
  single.gap = 5;
  EXPECT_FLOAT_EQ(heightAt(single, 200), 10) << "no gap for a single child";
}

TEST_F(TextSizingTest, ColumnChildrenWrapAtTheContentWidth) {
  const std::vector<Widget> kids = {spanText(kThreeWords), spanText(kThreeWords)};
  Widget column = withChildren(K::column, kids);
  setPadding(column, 1, 10, 2, 10);
  EXPECT_FLOAT_EQ(heightAt(column, 118), 3 + 2 * kLine);
  EXPECT_FLOAT_EQ(heightAt(column, 90), 3 + 4 * kLine);
  // Virtualized, it answers its intrinsic height: unwrapped for a column,
  // nothing for a virtual list.
  column.virtualized = 1;
  column.minHeight = 25;
  EXPECT_FLOAT_EQ(heightAt(column, 90), 3 + 2 * kLine);
  column.kind = K::virtual_list;
  EXPECT_FLOAT_EQ(heightAt(column, 90), 25);
  column.virtualized = 0;
  EXPECT_FLOAT_EQ(heightAt(column, 90), 3 + 4 * kLine);
}

// The cap of 280 is 0.8 of 350. It holds eight words (273 wide), so the last two go to a second
// line.
TEST_F(TextSizingTest, BubbleInAColumnIsCappedToAShareOfIt) {
  // Ten words: 343 wide on one line.
  const TextSpan words[] = {{.text = "aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa"}};
  const std::vector<Widget> inner = {spanText(words)};
  Widget bubble = withChildren(K::bubble, inner);
  // Not const: the column refers to this vector instead of copying it, so the changes to kids[0]
  // below show in the next height.
  std::vector<Widget> kids = {bubble};
  const Widget column = withChildren(K::column, kids);
  EXPECT_FLOAT_EQ(heightAt(column, 350), 2 * kLine) << "capped at 280";
  kids[0].variant = 4;
  EXPECT_FLOAT_EQ(heightAt(column, 350), kLine) << "the column's whole 350";
  kids[0].variant = 0;
  kids[0].minWidth = 343;
  EXPECT_FLOAT_EQ(heightAt(column, 350), kLine) << "the min width raises the cap";
}

TEST_F(TextSizingTest, PlainTextIsOneLineAtAnyWidth) {
  Widget w = test::ofKind(K::text);
  w.text = "aaaa bbbb cccc dddd eeee";
  for (float width : {0.0f, 10.0f, 1000.0f}) EXPECT_FLOAT_EQ(heightAt(w, width), kLine);
  w.minHeight = 30;
  EXPECT_FLOAT_EQ(heightAt(w, 10), 30);
}

// Vertical padding of 5 is added to the paragraph, which wraps at the width less 20. The maximum
// limits the sum, not the paragraph: 40 becomes 30.
TEST_F(TextSizingTest, SpanTextAddsPaddingAroundItsParagraph) {
  Widget w = spanText(kThreeWords);
  setPadding(w, 2, 10, 3, 10);
  EXPECT_FLOAT_EQ(heightAt(w, 118), 5 + kLine);
  EXPECT_FLOAT_EQ(heightAt(w, 90), 5 + 2 * kLine);
  w.kind = K::data_cell;
  EXPECT_FLOAT_EQ(heightAt(w, 90), 5 + 2 * kLine);
  w.maxHeight = 30;
  EXPECT_FLOAT_EQ(heightAt(w, 90), 30);
}

// A child with a frame width of 70 wraps there although 1000 is on offer. Without one it wraps at
// the parent's content width.
TEST_F(TextSizingTest, StackChildrenTakeTheirOwnWidthOrTheContentWidth) {
  Widget own = spanText(kThreeWords);
  own.frame.width = 70;
  const std::vector<Widget> kids = {own};
  for (K kind : {K::spacer, K::bubble, K::resizable_panel, K::card, K::panel, K::popover}) {
    Widget w = withChildren(kind, kids);
    setPadding(w, 1, 0, 1, 0);
    EXPECT_FLOAT_EQ(heightAt(w, 1000), 2 + 2 * kLine) << widgetKindName(kind);
  }
  const std::vector<Widget> free = {spanText(kThreeWords)};
  EXPECT_FLOAT_EQ(heightAt(withChildren(K::panel, free), 70), 2 * kLine);
  EXPECT_FLOAT_EQ(heightAt(test::ofKind(K::spacer), 70), 0);
}

// The fixed leaf takes 10 and the two growing children halve the rest: 206 gives each 98, 150
// gives each 70. The row is as high as its tallest child.
TEST_F(TextSizingTest, RowChildrenTakeTheirShareOfTheRow) {
  Widget grow = spanText(kThreeWords);
  grow.grow = 1;
  const std::vector<Widget> kids = {grow, grow, test::fixedLeaf(10, 5)};
  for (K kind : {K::row, K::plain_row_8, K::button_group, K::plain_row_10, K::plain_row_11, K::tabs, K::plain_row_13,
                 K::data_row}) {
    const Widget row = withChildren(kind, kids);
    EXPECT_FLOAT_EQ(heightAt(row, 10 + 2 * 98), kLine) << widgetKindName(kind);
    EXPECT_FLOAT_EQ(heightAt(row, 10 + 2 * 70), 2 * kLine) << widgetKindName(kind);
  }
}

// With 90 the text holds two words per line, with 50 only one. Setting tabStyle alone changes
// nothing; the fill form appears once tabFill is set as well.
TEST_F(TextSizingTest, RowsUseTheTabFillFormUnderTabStyleAndTabFill) {
  Widget tabs = test::ofKind(K::tabs);
  tabs.minWidth = 40;
  Widget grow = spanText(kThreeWords);
  grow.grow = 1;
  grow.minWidth = 50;
  const std::vector<Widget> kids = {tabs, grow};
  const Widget row = withChildren(K::row, kids);
  // The plain form leaves the text 130 − 40 = 90 (two lines); in the fill
  // form the tab list takes the whole rest and the text its min width 50
  // (three lines).
  EXPECT_FLOAT_EQ(heightAt(row, 130), 2 * kLine);
  t.tabStyle = 1;
  EXPECT_FLOAT_EQ(heightAt(row, 130), 2 * kLine);
  t.tabFill = 1;
  EXPECT_FLOAT_EQ(heightAt(row, 130), 3 * kLine);
}

// The header's 49.5 counts whether open or closed. The body and the gap before it count from a
// value of 0.5 upward, or when selected is set, even at 0.49.
TEST_F(TextSizingTest, AccordionAddsItsOpenBody) {
  const std::vector<Widget> kids = {spanText(kThreeWords)};
  Widget acc = withChildren(K::accordion, kids);
  acc.gap = 6;
  setPadding(acc, 1, 0, 2, 0);
  EXPECT_FLOAT_EQ(heightAt(acc, 70), 3 + 49.5f);
  acc.value = 0.5f;
  EXPECT_FLOAT_EQ(heightAt(acc, 70), 3 + 49.5f + 6 + 2 * kLine);
  acc.value = 0.49f;
  acc.selected = 1;
  EXPECT_FLOAT_EQ(heightAt(acc, 1000), 3 + 49.5f + 6 + kLine);
}

// At 130 the padding leaves 98, and 32 + 17.5 = 49.5 is raised to 52. With the title and the child
// the sum is 88.5, above the floor.
TEST_F(TextSizingTest, AlertKeepsItsFloorAndPutsChildrenBesideTheIcon) {
  const std::vector<Widget> kids = {spanText(kThreeWords)};
  Widget alert = withChildren(K::alert, kids);
  setPadding(alert, 16, 16, 16, 16);
  // Untitled: the child at 98 is one line, below the 52 floor.
  EXPECT_FLOAT_EQ(heightAt(alert, 130), 52);
  // Titled: the child at 98 − 16 − 12 = 70 wraps under a title line and the 4 gap.
  alert.text = "Title";
  EXPECT_FLOAT_EQ(heightAt(alert, 130), 32 + kLine + 4 + 2 * kLine);
  alert.children = {};
  EXPECT_FLOAT_EQ(heightAt(alert, 130), 52);
}

TEST_F(TextSizingTest, OtherKindsAnswerTheirPreferredHeight) {
  const struct {
    K kind;
    float height;
  } cases[] = {{K::button, 32}, {K::slider, 28}, {K::dialog, 220},   {K::grid, 0},
               {K::scroll, 0},  {K::icon, 18},   {K::list_item, 28}, {K::chart, 48}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(heightAt(test::ofKind(c.kind), 10), c.height) << widgetKindName(c.kind);
  // Their children are not measured at the width.
  const std::vector<Widget> kids = {spanText(kThreeWords)};
  Widget grid = withChildren(K::grid, kids);
  EXPECT_FLOAT_EQ(heightAt(grid, 70), kLine);
}

// Depth 31 is the last one measured at the width. A column at 31 is itself still measured, but its
// child at 32 answers unwrapped; at 30 both wrap.
TEST_F(TextSizingTest, AtDepth32TheAnswerIsTheIntrinsicHeight) {
  const Widget text = spanText(kThreeWords);
  EXPECT_FLOAT_EQ(heightAt(text, 70, 31), 2 * kLine);
  EXPECT_FLOAT_EQ(heightAt(text, 70, 32), kLine) << "unwrapped, as intrinsic sizing has it";
  const std::vector<Widget> kids = {text};
  const Widget column = withChildren(K::column, kids);
  EXPECT_FLOAT_EQ(heightAt(column, 70, 30), 2 * kLine);
  EXPECT_FLOAT_EQ(heightAt(column, 70, 31), kLine) << "its child is at depth 32";
  // The intrinsic height is measured from depth 0, children included.
  EXPECT_FLOAT_EQ(heightAt(column, 70, 1000), kLine);
  // A set frame height wins past the depth limit too.
  Widget framed = column;
  framed.frame.height = 12;
  EXPECT_FLOAT_EQ(heightAt(framed, 70, 40), 12);
}

}  // namespace vorlin::test::widget_text_sizing_test
