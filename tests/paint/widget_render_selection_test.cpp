// The static text selection highlight: who takes part, one rectangle per
// visual line (the middle of three spanning its whole line), a selection
// deep in a long paragraph, the 64-line cap, ranges moved back to character
// starts, plain text against its own layout, ids that never repeat among a
// span widget's commands, colour and radius, the command limit and a full
// writer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/paint/content/simple.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_selection_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Rect;
using SK = CanvasCommandKind;

using SelectionCanvas = vorlin::test::PaintCanvas;

// Snapping is off so that painted rectangles can be compared with the layout's own fractional
// numbers, such as the line height 17.5.
DesignTokens selectionTokens() {
  DesignTokens t = tokens::standardTheme();
  t.backingScaleValid = 0;
  return t;
}

// A text widget whose one span is its whole text, so that the fragments'
// bytes lie inside the widget's text.
struct SpanText {
  // The widget and its span view this string's bytes rather than holding their own, so the string
  // must not be changed or moved while the widget is in use.
  std::string text;
  std::array<TextSpan, 1> spans;
  Widget widget;

  SpanText(std::string t, Rect frame) : text(std::move(t)) {
    // Viewed from the member and not from the parameter, which has been moved from and dies with
    // the constructor.
    spans[0].text = text;
    widget = ofKind(WidgetKind::text);
    widget.id = 11;
    widget.text = text;
    widget.spans = spans;
    widget.frame = frame;
  }
  // A copy's views would still point into the source object. Deleting the copy constructor also
  // keeps the compiler from adding a move constructor, which would have the same problem with
  // short strings stored inside the object.
  SpanText(const SpanText&) = delete;
};

// The default limit is too large to matter, so other bounds decide unless a test passes its own.
Status paintSelection(SelectionCanvas& canvas, const Widget& w, const DesignTokens& t, uint64_t limit = UINT64_MAX) {
  return widget_render::emitStaticTextSelectionBounded(*canvas.writer, w, t, limit);
}

TEST(StaticSelection, OnlyTextWidgetsWithTextAndARangeTakePart) {
  const DesignTokens t = selectionTokens();
  struct Row {
    const char* name;
    WidgetKind kind;
    std::string text;
    bool edit;
    uint64_t anchor, focus;
  };
  // Each row breaks one condition and keeps the rest. In the last one the euro sign takes bytes 0
  // to 2, so offsets 1 and 2 both move back to 0 and the range becomes empty.
  const Row rows[] = {{"no edit state", WidgetKind::text, "hello", false, 0, 3},
                      {"anchor at focus", WidgetKind::text, "hello", true, 2, 2},
                      {"empty text", WidgetKind::text, "", true, 0, 3},
                      {"text input", WidgetKind::text_input, "hello", true, 0, 3},
                      {"text field", WidgetKind::text_field, "hello", true, 0, 3},
                      {"inside one character", WidgetKind::text, "\xE2\x82\xAC", true, 1, 2}};
  for (const Row& r : rows) {
    Widget w = ofKind(r.kind);
    w.id = 4;
    w.text = r.text;
    w.frame = Rect{0, 0, 200, 30};
    // Without edit state the widget has no selection at all, which differs from a selection whose
    // two ends are equal.
    if (r.edit) w.selection = TextSelection{r.anchor, r.focus, 0};
    SelectionCanvas canvas;
    ASSERT_TRUE(paintSelection(canvas, w, t).has_value()) << r.name;
    EXPECT_TRUE(canvas.commands().empty()) << r.name;
  }
}

// Plain text: the rectangles of its own layout, snapped, in the accent at
// the selection opacity with radius_xs corners, under hashed ids.
TEST(StaticSelection, PlainTextFollowsItsLayout) {
  DesignTokens t = selectionTokens();
  Widget w = ofKind(WidgetKind::text);
  w.id = 4;
  w.text = "hello world";
  w.frame = Rect{10, 20, 200, 30};
  // Anchor after focus, a selection made backwards; it must cover bytes 2 to 8 just as a forward
  // one does, which is the range asked of the layout below.
  w.selection = TextSelection{8, 2, 0};
  SelectionCanvas canvas;
  ASSERT_TRUE(paintSelection(canvas, w, t).has_value());
  ASSERT_EQ(canvas.commands().size(), 1u);
  const commands::FillRoundedRect& r = canvas.at(0).fillRoundedRect;
  ASSERT_EQ(*canvas.at(0).kind(), SK::fill_rounded_rect);
  const commands::Color accent = t.colors.slots[14];
  EXPECT_EQ(r.paint.solid.r, accent.r);
  // The accent gives the hue, while the alpha comes from the theme's selection opacity.
  EXPECT_EQ(r.paint.solid.a, t.selectionAlpha);
  EXPECT_EQ(r.radii.topLeft, t.focusRingRadius);
  EXPECT_NE(r.objectId, 0u);
  // 65 is the id that the plain form, widget id times 16 plus 1, would give; the highlight must
  // stay clear of it.
  EXPECT_NE(r.objectId, 4u * 16 + 1);

  commands::DrawText d{};
  d.fontId = t.font;
  d.text = w.text.data();
  d.textLen = w.text.size();
  // The expected rectangle comes from the text layout itself, set up by hand as the paint should
  // do it: full frame width, no wrapping, line height 1.25 * 14 = 17.5.
  d.layout = commands::TextLayoutOptions{
      t.measurer, 200, 17.5f, commands::TextWrap::none, commands::TextAlign::start, commands::TextOverflow::ellipsis};
  d.hasLayout = true;
  d.size = 14;
  // The origin is the baseline: the line is centred in the frame, (30 - 17.5) / 2 = 6.25, and the
  // size 14 is added, which gives y = 20 + 6.25 + 14 = 40.25.
  d.origin = commands::Point{10, 20 + (30 - 17.5f) / 2 + 14};
  std::array<text_layout::TextSelectionRect, 4> want;
  ASSERT_EQ(text_layout::layoutTextSelectionRects(d, d.layout, 2, 8, want), 1u);
  EXPECT_FLOAT_EQ(r.rect.x, want[0].rect.x);
  EXPECT_FLOAT_EQ(r.rect.width, want[0].rect.width);
  EXPECT_FLOAT_EQ(r.rect.y, want[0].rect.y);

  // Its own colour is used, with the theme's selection opacity; a NaN
  // opacity counts 0 and a negative radius 0.
  w.accentColor = commands::Color{0.2f, 0.4f, 0.6f, 1};
  t.selectionAlpha = std::nanf("");
  t.focusRingRadius = -3;
  SelectionCanvas own;
  ASSERT_TRUE(paintSelection(own, w, t).has_value());
  ASSERT_EQ(own.commands().size(), 1u);
  EXPECT_EQ(own.at(0).fillRoundedRect.paint.solid.b, 0.6f);
  // The widget's own colour has alpha 1, so a 0 here shows that its alpha is replaced and not kept
  // when the theme's opacity is NaN.
  EXPECT_EQ(own.at(0).fillRoundedRect.paint.solid.a, 0.0f);
  EXPECT_EQ(own.at(0).fillRoundedRect.radii.topLeft, 0.0f);
}

TEST(StaticSelection, ThreeWrappedLinesGiveThreeRectanglesTheMiddleWhole) {
  const DesignTokens t = selectionTokens();
  SpanText s("alpha beta gamma delta epsilon zeta eta theta iota kappa", Rect{0, 0, 90, 200});
  // Size, content frame and options come from the same metrics helpers for spans, so the expected
  // lines break at this widget's own width.
  const float size = widget_metrics::widgetBodyTextSize(s.widget, t);
  const Rect content = widget_metrics::widgetTextSpanContentFrame(s.widget, t);
  const TextSpanLayoutOptions options = widget_metrics::spanLayoutOptions(s.widget, t, size, content.width);
  std::array<TextSpanFragment, text_spans::kMaxFragments> fragments;
  const TextSpanLayout layout = text_spans::layoutTextSpans(s.widget.spans, options, fragments);
  ASSERT_GE(layout.lineCount, 4u);
  // From inside line 0 to inside line 2.
  const auto offsetOf = [&](const TextSpanFragment& f) { return uint64_t(f.text.data() - s.text.data()); };
  const TextSpanFragment* line1 = nullptr;
  uint64_t startAt = 0, endAt = 0;
  // Picks the ends from the finished layout, so the test does not depend on which word the
  // measurer wraps at.
  for (const TextSpanFragment& f : layout.fragments) {
    if (f.line == 0) startAt = offsetOf(f) + 2;
    if (f.line == 1) line1 = &f;
    if (f.line == 2) endAt = offsetOf(f) + 2;
  }
  ASSERT_NE(line1, nullptr);
  s.widget.selection = TextSelection{startAt, endAt, 0};
  SelectionCanvas canvas;
  ASSERT_TRUE(paintSelection(canvas, s.widget, t).has_value());
  ASSERT_EQ(canvas.commands().size(), 3u);
  for (size_t j = 0; j < 3; ++j) {
    // Rows are placed by line number times line height, with no gap, so neighbouring highlights
    // touch.
    EXPECT_FLOAT_EQ(canvas.at(j).fillRoundedRect.rect.y, content.y + j * layout.lineHeight) << j;
    EXPECT_FLOAT_EQ(canvas.at(j).fillRoundedRect.rect.height, layout.lineHeight);
  }
  const Rect middle = canvas.at(1).fillRoundedRect.rect;
  // The middle line is selected whole, so its rectangle must match the fragment's own position and
  // width, not the frame's.
  EXPECT_FLOAT_EQ(middle.x, content.x + line1->x);
  EXPECT_NEAR(middle.width, line1->width, 1e-3);
  // The first starts two characters in, the last ends two characters in.
  EXPECT_GT(canvas.at(0).fillRoundedRect.rect.x, content.x);
  EXPECT_GT(canvas.at(2).fillRoundedRect.rect.width, 1.0f);
}

// Line i holds "line i", so its number in the text equals its visual line. The final newline also
// leaves an empty last line.
std::string numberedLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(StaticSelection, ASelectionDeepInALongParagraphLandsOnItsLine) {
  const DesignTokens t = selectionTokens();
  SpanText s(numberedLines(1000), Rect{0, 0, 400, 20000});
  // The newline in the search string pins the whole number, so a longer number with the same first
  // digits cannot match.
  const size_t at = s.text.find("line 700\n");
  ASSERT_NE(at, std::string::npos);
  s.widget.selection = TextSelection{at, at + 8, 0};
  SelectionCanvas canvas;
  ASSERT_TRUE(paintSelection(canvas, s.widget, t).has_value());
  ASSERT_EQ(canvas.commands().size(), 1u);
  const Rect content = widget_metrics::widgetTextSpanContentFrame(s.widget, t);
  const float lineHeight = 1.25f * 14;
  EXPECT_FLOAT_EQ(canvas.at(0).fillRoundedRect.rect.y, content.y + 700 * lineHeight);
  EXPECT_GT(canvas.at(0).fillRoundedRect.rect.width, 20);

  // Across a window's edge (lines 127 and 128) and at the very end.
  for (const int first : {127, 255, 998}) {
    const size_t a = s.text.find("line " + std::to_string(first) + "\n");
    // Adding 4 stops after the word "line" on the second row, so exactly two lines are touched.
    const size_t b = s.text.find("line " + std::to_string(first + 1) + "\n") + 4;
    // The later offset goes in as the anchor, so the search must order the ends before it looks
    // for a window.
    s.widget.selection = TextSelection{b, a, 0};
    SelectionCanvas two;
    ASSERT_TRUE(paintSelection(two, s.widget, t).has_value());
    ASSERT_EQ(two.commands().size(), 2u) << first;
    EXPECT_FLOAT_EQ(two.at(0).fillRoundedRect.rect.y, content.y + first * lineHeight);
    EXPECT_FLOAT_EQ(two.at(1).fillRoundedRect.rect.y, content.y + (first + 1) * lineHeight);
  }
}

// Windows of blank lines only hold no fragments; they must not send the
// search past the window that holds the selection's start.
TEST(StaticSelection, BlankLinesAfterTheSelectionDoNotHideIt) {
  const DesignTokens t = selectionTokens();
  for (const size_t blanks : {100u, 300u, 1000u}) {
    // With n line breaks "xyz" sits on line n. At 100 that is before the edge at 128; at 300 and
    // 1000 whole windows of blank lines lie between the two words.
    SpanText s("abc" + std::string(blanks, '\n') + "xyz", Rect{0, 0, 400, 40000});
    s.widget.selection = TextSelection{0, 3, 0};
    SelectionCanvas canvas;
    ASSERT_TRUE(paintSelection(canvas, s.widget, t).has_value());
    EXPECT_EQ(canvas.commands().size(), 1u) << blanks;
    // The same text from the other end: the search must now get past the blank windows instead of
    // stopping at the first one without fragments.
    s.widget.selection = TextSelection{s.text.size() - 3, s.text.size(), 0};
    SelectionCanvas last;
    ASSERT_TRUE(paintSelection(last, s.widget, t).has_value());
    EXPECT_EQ(last.commands().size(), 1u) << blanks;
  }
}

TEST(StaticSelection, AtMostSixtyFourLines) {
  const DesignTokens t = selectionTokens();
  SpanText s(numberedLines(300), Rect{0, 0, 400, 6000});
  s.widget.selection = TextSelection{3, s.text.size(), 0};
  SelectionCanvas canvas;
  ASSERT_TRUE(paintSelection(canvas, s.widget, t).has_value());
  ASSERT_EQ(canvas.commands().size(), 64u);
  std::set<uint64_t> ids;
  for (const CanvasCommand& c : canvas.commands()) ids.insert(c.objectId());
  // The set merges equal ids, so 64 entries mean that no two lines share one.
  EXPECT_EQ(ids.size(), 64u);
  EXPECT_EQ(ids.count(0), 0u);
}

TEST(StaticSelection, AnchorInsideACharacterStartsAtItsFirstByte) {
  const DesignTokens t = selectionTokens();
  // The literal is split because a hex escape takes every hex digit that follows: "b" and "c"
  // would otherwise be read as part of \xAC.
  SpanText s(
      "a\xE2\x82\xAC"
      "bc def",
      Rect{0, 0, 300, 30});  // € is 3 bytes at 1..4
  // Offset 2 is the euro sign's second byte and must move back to 1, so it gives the same
  // rectangle as the selection below. Offset 6 ends after "c".
  s.widget.selection = TextSelection{2, 6, 0};
  SelectionCanvas inside;
  ASSERT_TRUE(paintSelection(inside, s.widget, t).has_value());
  s.widget.selection = TextSelection{1, 6, 0};
  SelectionCanvas start;
  ASSERT_TRUE(paintSelection(start, s.widget, t).has_value());
  ASSERT_EQ(inside.commands().size(), 1u);
  ASSERT_EQ(start.commands().size(), 1u);
  EXPECT_EQ(inside.at(0).fillRoundedRect.rect.x, start.at(0).fillRoundedRect.rect.x);
  EXPECT_EQ(inside.at(0).fillRoundedRect.rect.width, start.at(0).fillRoundedRect.rect.width);
}

// Painted through the span painter, the highlight's ids differ from the
// texts', backgrounds' and decorations' of the same widget and indices.
TEST(StaticSelection, IdsNeverRepeatAmongASpanWidgetsCommands) {
  const DesignTokens t = selectionTokens();
  std::string text = "first second third fourth fifth sixth";
  std::array<TextSpan, 3> spans;
  // The pieces at 0, 13 and 25 join without a gap, so span offsets match offsets in the whole
  // text. A background, both decorations and a link make the painter give out ids in its other
  // roles too.
  spans[0].text = std::string_view(text).substr(0, 13);
  spans[0].background = 14;
  spans[1].text = std::string_view(text).substr(13, 12);
  spans[1].underline = true;
  spans[1].strikethrough = true;
  spans[2].text = std::string_view(text).substr(25);
  spans[2].link = "l";
  Widget w = ofKind(WidgetKind::text);
  w.id = 21;
  w.text = text;
  w.spans = spans;
  w.frame = Rect{0, 0, 80, 200};
  w.selection = TextSelection{0, text.size(), 0};
  SelectionCanvas canvas;
  ASSERT_TRUE(widget_render::emitTextSpansWidget(*canvas.writer, w, t).has_value());
  std::set<uint64_t> ids;
  size_t highlights = 0;
  for (const CanvasCommand& c : canvas.commands()) {
    // insert reports false for an id already present, so any repeat fails here whatever kinds of
    // command share it.
    EXPECT_TRUE(ids.insert(c.objectId()).second) << c.objectId();
    // Adds 1 for each rounded rectangle, the kind the highlight uses; the comparison's result
    // counts as 0 or 1.
    highlights += *c.kind() == SK::fill_rounded_rect;
  }
  EXPECT_GE(highlights, 3u);
  // Compares with the ids of the other roles at the first four indices even where this text paints
  // no such command, so a clash that would need a different text still shows up.
  for (uint64_t j = 0; j < 4; ++j) {
    for (const auto role : {widget_render::SpanIdRole::background, widget_render::SpanIdRole::text,
                            widget_render::SpanIdRole::decoration}) {
      const uint64_t other = widget_render::textSpanObjectId(21, role, j);
      for (const CanvasCommand& c : canvas.commands()) {
        if (*c.kind() == SK::fill_rounded_rect) {
          EXPECT_NE(c.objectId(), other);
        }
      }
    }
  }
}

TEST(StaticSelection, CommandLimitAndAFullWriter) {
  const DesignTokens t = selectionTokens();
  SpanText s(numberedLines(10), Rect{0, 0, 400, 400});
  s.widget.selection = TextSelection{0, s.text.size(), 0};
  {
    SelectionCanvas canvas;
    // Reaching the limit is a normal stop: success with the first 4 of the 10 lines.
    ASSERT_TRUE(paintSelection(canvas, s.widget, t, 4).has_value());
    EXPECT_EQ(canvas.commands().size(), 4u);
  }
  {
    // Running out of room is an error, unlike the limit, but the 3 rectangles that fit stay in the
    // list.
    SelectionCanvas canvas(3);
    const Status r = paintSelection(canvas, s.widget, t);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ErrorName::DisplayListFull);
    EXPECT_EQ(canvas.commands().size(), 3u);
  }
  {
    SelectionCanvas canvas;
    // Limit 0 leaves no room for even one rectangle and still counts as success.
    ASSERT_TRUE(paintSelection(canvas, s.widget, t, 0).has_value());
    EXPECT_TRUE(canvas.commands().empty());
  }
}

TEST(StaticSelection, HostileFramesAndScalesPaintNothingOrFiniteRectangles) {
  const float odd[] = {std::nanf(""), INFINITY, -INFINITY, -50, 0};
  for (const float scale : {std::nanf(""), -1.0f, 0.0f, 3.0f}) {
    DesignTokens t = selectionTokens();
    // Snapping is switched on again, so the odd scales really reach the rounding; 3 is the one
    // ordinary scale among them.
    t.backingScaleValid = 1;
    t.backingScale = scale;
    t.snapTextOrigin = 1;
    for (const float a : odd) {
      for (const bool spans : {false, true}) {
        // The odd value serves as both x and width, so position and size go wrong together.
        SpanText s("some words to select here", Rect{a, 0, a, 30});
        // Without spans the widget takes the plain text path, so both ways of laying out see each
        // frame.
        if (!spans) s.widget.spans = {};
        s.widget.selection = TextSelection{2, 12, 0};
        SelectionCanvas canvas;
        ASSERT_TRUE(paintSelection(canvas, s.widget, t).has_value());
        // No rectangle at all is a valid outcome; the check is that NaN or infinity does not get
        // into a command.
        for (const CanvasCommand& c : canvas.commands()) {
          const Rect r = c.fillRoundedRect.rect;
          EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height))
              << a << " " << scale;
        }
      }
    }
  }
}

}  // namespace vorlin::test::widget_render_selection_tests
