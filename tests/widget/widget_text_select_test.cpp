// Static text selection over the standard theme (body text 14) with a
// measurer of 10 per byte, so every fragment and code point edge is a round
// number: the middle of byte k of a line starting at x 0 is 10k + 5.
#include "vorlin/widget/widget_text_select.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/fixed_width_measurer.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_metrics.hpp"

namespace vorlin::test::widget_text_select_tests {

using widget_text_select::StaticTextSelection;
using widget_text_select::staticTextSelectionForWidgetPoint;

// Checks the byte offsets that staticTextSelectionForWidgetPoint returns for a point over a text
// widget, with no anchor (a press, which gives a collapsed range) and with one (a drag, which
// keeps the anchor and moves the focus). SelectTokens supplies the fixed-width measurer, while
// plainText and SpanParagraph build widgets without and with spans. Tests over several lines aim
// at a line through the pitch that linePitch takes from the layout itself, so no line height is
// hard-coded. The result then goes through selects, which compares the offsets and reports a
// mismatch.
constexpr float kSelectNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSelectInf = std::numeric_limits<float>::infinity();

// The tokens point at the measurer inside this same object, so it must outlive any copy of its
// tokens, and a copy of the whole struct would still measure through the original.
struct SelectTokens {
  FixedWidthMeasurer fixed{10};
  DesignTokens tokens = tokens::standardTheme();
  SelectTokens() { tokens.measurer = &fixed.measurer; }
};

Widget plainText(std::string_view text, Rect frame) {
  Widget w;
  w.kind = WidgetKind::text;
  // Any nonzero id will do; a text with id 0 is not selectable, as the first test checks.
  w.id = 7;
  w.text = text;
  w.frame = frame;
  return w;
}

// A span paragraph whose spans are the text's pieces split at `cuts`.
struct SpanParagraph {
  std::string text;
  std::vector<TextSpan> spans;
  Widget widget;

  // Cuts must ascend and stay within the text, because end - from is unsigned. Cuts {6, 14} over
  // 26 bytes give the spans [0, 6), [6, 14) and [14, 26); no cuts give one span over the whole
  // text.
  SpanParagraph(std::string t, std::initializer_list<size_t> cuts, Rect frame) : text(std::move(t)) {
    size_t from = 0;
    std::vector<size_t> ends(cuts);
    ends.push_back(text.size());
    for (size_t end : ends) {
      TextSpan span;
      // The piece is taken from the member, not from t, which has been moved from. Selection turns
      // span bytes back into text offsets, so spans and widget must refer to the same storage.
      span.text = std::string_view(text).substr(from, end - from);
      spans.push_back(span);
      from = end;
    }
    widget = plainText(text, frame);
    widget.spans = spans;
  }
  // A copy's spans would still refer to the bytes of the source object's text, so copying is ruled
  // out.
  SpanParagraph(const SpanParagraph&) = delete;
  SpanParagraph& operator=(const SpanParagraph&) = delete;
};

// The paragraph's line pitch, as the selection lays it out.
float linePitch(const Widget& w, const DesignTokens& tokens) {
  const Rect content = widget_metrics::widgetTextSpanContentFrame(w, tokens);
  const float size = widget_metrics::widgetBodyTextSize(w, tokens);
  const auto options = widget_metrics::spanLayoutOptions(w, tokens, size, content.width);
  std::array<TextSpanFragment, text_spans::kMaxFragments> buffer;
  // Only the pitch is returned; the fragments go to the local buffer and must not outlive this
  // call.
  return text_spans::layoutTextSpans(w.spans, options, buffer).lineHeight;
}

::testing::AssertionResult selects(const StaticTextSelection& s, uint64_t anchor, uint64_t focus) {
  // Affinity must be 0 as well, although the failure message prints only the offsets.
  if (s.present == 1 && s.anchor == anchor && s.focus == focus && s.affinity == 0) {
    return ::testing::AssertionSuccess();
  }
  if (s.present == 0) return ::testing::AssertionFailure() << "absent, want " << anchor << ".." << focus;
  return ::testing::AssertionFailure() << "got " << s.anchor << ".." << s.focus << ", want " << anchor << ".." << focus;
}

TEST(StaticTextSelection, OnlyAVisibleEnabledAddressableTextWithTextSelects) {
  SelectTokens t;
  const Widget base = plainText("hello world", {0, 0, 400, 40});
  Widget disabled = base, hidden = base, idless = base, empty = base, button = base;
  disabled.disabled = 1;
  hidden.hidden = 1;
  idless.id = 0;
  empty.text = "";
  button.kind = WidgetKind::button;
  // Each widget differs from base in one property. The anchor is tried too, so that an ongoing
  // drag cannot select where a press may not.
  for (const Widget& w : {disabled, hidden, idless, empty, button}) {
    EXPECT_EQ(staticTextSelectionForWidgetPoint(w, std::nullopt, t.tokens, 30, 20).present, 0);
    EXPECT_EQ(staticTextSelectionForWidgetPoint(w, 3, t.tokens, 30, 20).present, 0);
  }
  // The unchanged widget selects at the same point, which shows that the absences above come from
  // the changed property and not from a missed hit.
  EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(base, std::nullopt, t.tokens, 30, 20), 3, 3));
}

TEST(StaticTextSelection, PlainTextPressAndDrag) {
  SelectTokens t;
  // The line is 110 wide and an offset changes at a byte's middle: x 31 lies before 35, the middle
  // of byte 3, and gives 3, while x 91 gives 9. Points beyond either end clamp to 0 or 11, y does
  // not matter on the single line, and an anchor of 500 clamps to 11.
  const Widget w = plainText("hello world", {0, 0, 400, 40});
  Widget centred = w;
  centred.textAlign = 1;  // the 110-wide line starts at (400 - 110) / 2
  // Without snapping, byte 3's middle would be at 35.3 and x 35.4 would give 4, so the case
  // expecting 3 there is the one that proves the origin is rounded.
  Widget snapped = plainText("hello world", {0.3f, 0, 400, 40});
  snapped.frame.x = 0.3f;
  DesignTokens snapping = t.tokens;
  snapping.snapTextOrigin = 1;
  snapping.backingScale = 2;
  const struct {
    const char* name;
    const Widget& widget;
    const DesignTokens& tokens;
    std::optional<uint64_t> anchor;
    float x, y;
    uint64_t wantAnchor, wantFocus;
  } cases[] = {
      {"press", w, t.tokens, std::nullopt, 31, 20, 3, 3},
      {"drag from 3 to 9", w, t.tokens, 3, 91, 20, 3, 9},
      {"drag backwards", w, t.tokens, 9, 11, 20, 9, 1},
      {"left of the line", w, t.tokens, std::nullopt, -50, 20, 0, 0},
      {"right of the line", w, t.tokens, 2, 1000, 20, 2, 11},
      {"above the line", w, t.tokens, std::nullopt, 31, -500, 3, 3},
      {"below the line", w, t.tokens, std::nullopt, 31, 500, 3, 3},
      {"centred", centred, t.tokens, std::nullopt, 145 + 31, 20, 3, 3},
      {"anchor past the end", w, t.tokens, 500, 31, 20, 11, 3},
      // The origin 0.3 rounds to 0.5 at scale 2: x 35.4 lies left of byte
      // 3's middle (35.5), x 35.6 right of it.
      {"snapped origin, left of the middle", snapped, snapping, std::nullopt, 35.4f, 20, 3, 3},
      {"snapped origin, right of the middle", snapped, snapping, std::nullopt, 36.1f, 20, 4, 4},
      {"NaN point", w, t.tokens, std::nullopt, kSelectNaN, kSelectNaN, 11, 11},
      {"huge point", w, t.tokens, std::nullopt, 3e38f, 3e38f, 11, 11},
      {"minus infinity", w, t.tokens, std::nullopt, -kSelectInf, -kSelectInf, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(
        selects(staticTextSelectionForWidgetPoint(c.widget, c.anchor, c.tokens, c.x, c.y), c.wantAnchor, c.wantFocus));
  }
}

TEST(StaticTextSelection, OffsetsInsideACharacterSnapBack) {
  SelectTokens t;
  // a (0), é (1..2), € (3..5), b (6): 10 per byte, so é is 20 wide, € 30.
  const std::string text =
      "a\xC3\xA9\xE2\x82\xAC"
      "b";
  const Widget plain = plainText(text, {0, 0, 400, 40});
  // The cut at 3 falls between é and €, so the spans are "aé" and "€b" and no character is split.
  // € covers x 30 to 60 with its middle at 45, hence 44 gives 3 and 46 gives 6.
  const SpanParagraph spans(text, {3}, {0, 0, 400, 40});
  const struct {
    const char* name;
    const Widget& widget;
    std::optional<uint64_t> anchor;
    float x;
    uint64_t wantAnchor, wantFocus;
  } cases[] = {
      {"anchor inside é", plain, 2, 0, 1, 0},
      {"anchor inside €", plain, 5, 0, 3, 0},
      {"anchor inside € over spans", spans.widget, 4, 0, 3, 0},
      // Over spans "a" ends at 10 and "é" at 30: past é's middle (20) the
      // hit is after it.
      {"span hit before é's middle", spans.widget, std::nullopt, 19, 1, 1},
      {"span hit after é's middle", spans.widget, std::nullopt, 21, 3, 3},
      {"span hit on €", spans.widget, std::nullopt, 44, 3, 3},
      {"span hit after €'s middle", spans.widget, std::nullopt, 46, 6, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(
        selects(staticTextSelectionForWidgetPoint(c.widget, c.anchor, t.tokens, c.x, 5), c.wantAnchor, c.wantFocus));
  }
}

TEST(StaticTextSelection, SpanLinesFragmentsAndEnds) {
  SelectTokens t;
  // Line 0 "alpha beta" (0..10), LF; line 1 "  gamma  " (11..20), LF;
  // line 2 "delta" (21..26).
  const SpanParagraph p("alpha beta\n  gamma  \ndelta", {6, 14}, {0, 0, 400, 300});
  const float lh = linePitch(p.widget, t.tokens);
  ASSERT_GT(lh, 0);
  // Aims at the vertical middle of a line, so rounding in the pitch cannot move the hit to a
  // neighbour.
  auto lineY = [&](float line) { return (line + 0.5f) * lh; };
  // The cuts make the second and third spans each run across an LF, so a line's fragments and a
  // span's bytes do not coincide. A hit right of a line lands after its LF, at the next line's
  // start (11 or 21); the last line has no LF and ends at 26. A NaN point gives 0 here, whereas
  // plain text gives its end.
  const struct {
    const char* name;
    std::optional<uint64_t> anchor;
    float x, y;
    uint64_t wantAnchor, wantFocus;
  } cases[] = {
      {"press inside a fragment", std::nullopt, 23, lineY(0), 2, 2},
      {"drag across the span edge", 2, 71, lineY(0), 2, 7},
      {"right of a line ending in blanks and an LF", std::nullopt, 390, lineY(1), 21, 21},
      {"right of the first line takes its LF", std::nullopt, 390, lineY(0), 11, 11},
      {"left of every fragment", std::nullopt, -5, lineY(2), 21, 21},
      {"above the paragraph", std::nullopt, 23, -1000, 2, 2},
      {"below the paragraph", std::nullopt, 23, 1e6f, 23, 23},
      {"end of the last line", std::nullopt, 1000, 1e6f, 26, 26},
      {"NaN point: line 0, its start", std::nullopt, kSelectNaN, kSelectNaN, 0, 0},
      {"huge point: the end", std::nullopt, 3e38f, 3e38f, 26, 26},
      {"infinite point: line 0, its start", std::nullopt, -kSelectInf, -kSelectInf, 0, 0},
      {"anchor past the end", 999, 23, lineY(0), 26, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(
        selects(staticTextSelectionForWidgetPoint(p.widget, c.anchor, t.tokens, c.x, c.y), c.wantAnchor, c.wantFocus));
  }
}

TEST(StaticTextSelection, LinesWithoutFragments) {
  SelectTokens t;
  // Line 1 of "ab\n\ncd" is empty: a hit there takes the next line's start.
  const SpanParagraph gap("ab\n\ncd", {}, {0, 0, 400, 300});
  // "ab\n\n" ends in an empty line: a hit there takes the end of what came
  // before it.
  const SpanParagraph trailing("ab\n\n", {}, {0, 0, 400, 300});
  const float lh = linePitch(gap.widget, t.tokens);
  ASSERT_GT(lh, 0);
  EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(gap.widget, std::nullopt, t.tokens, 5, 1.5f * lh), 4, 4));
  EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(gap.widget, std::nullopt, t.tokens, 500, 1.5f * lh), 4, 4));
  // The pitch measured on the other paragraph serves here too, since both have the same text size
  // and frame.
  EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(trailing.widget, std::nullopt, t.tokens, 5, 1.5f * lh), 2, 2));
  EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(trailing.widget, std::nullopt, t.tokens, 5, 1e6f), 2, 2));
}

TEST(StaticTextSelection, LateLineIsLaidOutAgain) {
  SelectTokens t;
  // 200 lines "line000".."line199", 8 bytes each with the LF, one span.
  std::string text;
  for (int i = 0; i < 200; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line%03d\n", i);
    text += line;
  }
  // Dropping the last LF keeps the count at 200 lines and leaves 1599 bytes.
  text.pop_back();
  const SpanParagraph p(text, {}, {0, 0, 400, 10000});
  const float lh = linePitch(p.widget, t.tokens);
  ASSERT_GT(lh, 0);
  // The cached layout records fragments of the first lines only.
  {
    const Rect content = widget_metrics::widgetTextSpanContentFrame(p.widget, t.tokens);
    const auto options = widget_metrics::spanLayoutOptions(p.widget, t.tokens, 14, content.width);
    std::array<TextSpanFragment, text_spans::kMaxFragments> buffer;
    const auto layout = text_spans::layoutTextSpans(p.widget.spans, options, buffer);
    // All lines are counted even though fragments are recorded for only some, so a hit on a late
    // line cannot be answered from this layout alone.
    EXPECT_EQ(layout.lineCount, 200u);
    for (const auto& f : layout.fragments) EXPECT_LT(f.line, text_spans::kMaxRecordedLines);
  }
  for (const uint64_t line : {0u, 127u, 128u, 150u, 199u}) {
    SCOPED_TRACE(line);
    const float y = (static_cast<float>(line) + 0.5f) * lh;
    EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(p.widget, std::nullopt, t.tokens, 23, y), line * 8 + 2,
                        line * 8 + 2));
    EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(p.widget, std::nullopt, t.tokens, 500, y),
                        std::min<uint64_t>(line * 8 + 8, text.size()), std::min<uint64_t>(line * 8 + 8, text.size())));
  }
  EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(p.widget, std::nullopt, t.tokens, 23, 1e30f), 199 * 8 + 2,
                      199 * 8 + 2));
}

TEST(StaticTextSelection, BlankOnlyTextsSplitTheirLines) {
  SelectTokens t;
  // Line 0 "  " (0..2), line 1 "    " (3..7), a final LF (not a line).
  const SpanParagraph covered("  \n    \n", {4}, {0, 0, 400, 300});
  // The only span leaves line 1 uncovered: the content width splits it.
  SpanParagraph partial("  \n    \n", {}, {0, 0, 400, 300});
  // The shortened span still refers to the paragraph's own bytes, so it can be mapped; only
  // offsets 0 and 1 stay covered.
  partial.spans[0].text = std::string_view(partial.text).substr(0, 2);
  partial.widget.spans = partial.spans;
  const SpanParagraph emptyLine("\n\n ", {}, {0, 0, 400, 300});
  const SpanParagraph noFeed("   ", {}, {0, 0, 400, 300});
  const float lh = linePitch(covered.widget, t.tokens);
  ASSERT_GT(lh, 0);
  const float line1 = 1.5f * lh;
  const struct {
    const char* name;
    const Widget& widget;
    float x, y;
    uint64_t want;
  } cases[] = {
      {"line 0 left half", covered.widget, 9, 5, 0},
      {"line 0 right half", covered.widget, 11, 5, 3},
      {"line 1 left half", covered.widget, 19, line1, 3},
      {"line 1 right half", covered.widget, 21, line1, 8},
      {"below: the last line, not the final LF", covered.widget, 21, 1e6f, 8},
      {"above: line 0", covered.widget, 9, -1e6f, 0},
      {"NaN: line 0's far half", covered.widget, kSelectNaN, kSelectNaN, 3},
      {"uncovered line split by half the content", partial.widget, 199, line1, 3},
      {"uncovered line past half the content", partial.widget, 201, line1, 8},
      {"covered line of the same text", partial.widget, 11, 5, 3},
      {"empty line split by half the content", emptyLine.widget, 199, 5, 0},
      {"empty line past half the content", emptyLine.widget, 201, 5, 1},
      {"no LF: the end of the text", noFeed.widget, 16, 5, 3},
      {"no LF: left half", noFeed.widget, 14, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(c.widget, std::nullopt, t.tokens, c.x, c.y), c.want, c.want));
  }
}

TEST(StaticTextSelection, SpansOutsideTheTextOrLayingOutNothing) {
  SelectTokens t;
  // Spans that lay out nothing over a text that is not blank: its end.
  SpanParagraph nothing("abc", {}, {0, 0, 400, 40});
  // An empty view at the start of the text still lies inside it, so this is a paragraph with no
  // fragments rather than a foreign span.
  nothing.spans[0].text = std::string_view(nothing.text).substr(0, 0);
  nothing.widget.spans = nothing.spans;
  EXPECT_TRUE(selects(staticTextSelectionForWidgetPoint(nothing.widget, std::nullopt, t.tokens, 5, 5), 3, 3));
  // A span whose bytes live elsewhere cannot be mapped into the text.
  static const std::string elsewhere = "abc";
  SpanParagraph foreign("abc", {}, {0, 0, 400, 40});
  // The content equals the widget's text but the storage differs, so the absent result shows that
  // spans are matched by where their bytes lie, not by comparing characters.
  foreign.spans[0].text = elsewhere;
  foreign.widget.spans = foreign.spans;
  EXPECT_EQ(staticTextSelectionForWidgetPoint(foreign.widget, std::nullopt, t.tokens, 5, 5).present, 0);
  // No lines at all: a zero-width content box still lays the text out, a
  // NaN frame must not crash.
  SpanParagraph nan("abc def", {}, {kSelectNaN, kSelectNaN, kSelectNaN, kSelectNaN});
  (void)staticTextSelectionForWidgetPoint(nan.widget, std::nullopt, t.tokens, 5, 5);
}

}  // namespace vorlin::test::widget_text_select_tests
