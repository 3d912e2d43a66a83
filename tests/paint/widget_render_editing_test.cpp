// The editing marks and the focus ring, called directly with a painter's
// copy and a draw_text laid out over several lines: the caret, selection
// and underline rectangles follow the text layout's caret and selection
// geometry, snapped; ranges beyond the rectangle budget fold into one
// bounding rectangle; slots follow the first/continuation rule; the
// selected text's clip and text carry stable hashed ids even without a
// widget id; and the ring grows by the offset token.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "support/paint_canvas.hpp"
#include "vorlin/draw/equality.hpp"
#include "vorlin/paint/controls/controls.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "widget/widget_test_support.hpp"

namespace vorlin::test::widget_render_editing_tests {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::CornerRadii;
using commands::DrawText;
using commands::Rect;
using commands::TextLayoutOptions;
using EK = CanvasCommandKind;
namespace controls = widget_render_controls;

using MarkCanvas = vorlin::test::PaintCanvas;

// Compares all four channels exactly, without tolerance, so a painter that blends, dims or
// converts a colour on its way to the command fails the check.
bool markSameColour(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Six lines of two letters ("ab\ncd\n…"), laid out without wrapping.
constexpr std::string_view kSixLines = "ab\ncd\nef\ngh\nij\nkl";

// Every helper and nearly every test goes through these options, so the painter and the expected
// geometry are laid out alike. The fold test reads the line height back from here rather than
// repeating the number.
TextLayoutOptions markOptions() {
  return TextLayoutOptions{
      nullptr, 400, 20, commands::TextWrap::none, commands::TextAlign::start, commands::TextOverflow::clip};
}

// Stores a pointer into the caller's bytes, not a copy, so they must outlive the returned command.
// The callers pass string literals or a constant built from one, which live for the whole program.
DrawText markText(std::string_view bytes) {
  DrawText d{};
  d.objectId = 99;
  d.fontId = 1;
  d.text = bytes.data();
  d.textLen = bytes.size();
  d.layout = markOptions();
  d.hasLayout = true;
  d.size = 14;
  // The origin lies off the pixel grid on both axes, so a mark that skipped snapping would differ
  // from the snapped rectangle the tests expect.
  d.origin = {10.3f, 30.2f};
  d.color = Color{0.1f, 0.1f, 0.1f, 1};
  return d;
}

// The id is the part the tests vary: a mark's object id is expected to be id * 16 + slot, and zero
// stands for a widget without an id.
Widget markWidget(uint64_t id) {
  Widget w = ofKind(WidgetKind::text_area);
  w.id = id;
  w.frame = Rect{0, 0, 300, 200};
  return w;
}

DesignTokens markTokens(float scale) {
  DesignTokens t = tokens::standardTheme();
  t.backingScale = scale;
  // The scale counts only while this flag is set. The ring growth test clears it again to see
  // fractional offsets unrounded.
  t.backingScaleValid = 1;
  return t;
}

// Asks the layout directly for the rectangles a painter should draw for the range, with max as the
// same budget the painter gets. The buffer starts at full size because the layout fills it in
// place, then shrinks to the count returned. The results are not snapped; callers do that
// themselves.
std::vector<text_layout::TextSelectionRect> geometryOf(const DrawText& d, uint64_t a, uint64_t b, size_t max) {
  std::vector<text_layout::TextSelectionRect> rects(max);
  rects.resize(text_layout::layoutTextSelectionRects(d, markOptions(), a, b, rects));
  return rects;
}

// --- Caret.

TEST(EditingMarks, CaretIsTheLayoutsCaretBoxSnappedInTheInkColour) {
  const DrawText d = markText(kSixLines);
  for (const float scale : {1.0f, 2.0f, 3.0f}) {
    const DesignTokens t = markTokens(scale);
    // In the 17-byte text, 2 is the end of the first line before its newline, 4 lies between c and
    // d, 9 starts the fourth line, 17 is the end of the text and 500 is far past it. Each must
    // still give exactly one rectangle.
    for (const uint64_t offset : {0u, 1u, 2u, 4u, 9u, 17u, 500u}) {
      const Widget w = markWidget(6);
      MarkCanvas canvas;
      ASSERT_TRUE(controls::emitWidgetTextCaret(*canvas.writer, w, d, markOptions(), offset, 11, t).has_value());
      ASSERT_EQ(canvas.kinds(), std::vector<EK>{EK::fill_rect}) << offset;
      const commands::OptionalRect caret =
          text_layout::layoutTextCaretRectWithAffinity(d, markOptions(), offset, false);
      ASSERT_TRUE(caret.present);
      const commands::FillRect& f = canvas.at(0).fillRect;
      // Each widget id owns a block of 16 slots, so widget 6 with slot 11 gives 6 * 16 + 11 = 107.
      EXPECT_EQ(f.objectId, 6u * 16 + 11);
      EXPECT_TRUE(rectNear(f.rect, widget_render::snapRectToPixels(caret.rect, t), 0)) << offset << " " << scale;
      EXPECT_TRUE(markSameColour(f.paint.solid, widget_render_style::textEditingInkColor(w, t)));
    }
  }
}

// The é takes bytes 1 and 2, so offset 2 falls in the middle of it and must draw the same
// rectangle as offset 1.
TEST(EditingMarks, CaretInsideAMultiByteCharacterSitsAtItsStart) {
  const DrawText d = markText("a\xc3\xa9z");  // a é z
  const DesignTokens t = markTokens(1);
  MarkCanvas inside, start;
  ASSERT_TRUE(controls::emitWidgetTextCaret(*inside.writer, markWidget(1), d, markOptions(), 2, 11, t).has_value());
  ASSERT_TRUE(controls::emitWidgetTextCaret(*start.writer, markWidget(1), d, markOptions(), 1, 11, t).has_value());
  ASSERT_EQ(inside.commands().size(), 1u);
  EXPECT_TRUE(rectNear(inside.at(0).fillRect.rect, start.at(0).fillRect.rect, 0));
}

TEST(EditingMarks, CaretIsWrittenExactlyWhenTheLayoutGivesACaretBox) {
  // The layout answers a box for every offset of every text it lays out,
  // even an empty one without a usable width; the painter writes one
  // command when there is a box and none when there is not.
  const DrawText d = markText("");
  TextLayoutOptions options = markOptions();
  // Only the separately passed options get the NaN width; the command's own layout keeps its
  // usable one. The layout query and the painter both receive these options, so their answers can
  // be compared.
  options.maxWidth = std::numeric_limits<float>::quiet_NaN();
  for (const uint64_t offset : {0u, 7u}) {
    const bool present = text_layout::layoutTextCaretRectWithAffinity(d, options, offset, false).present;
    MarkCanvas canvas;
    ASSERT_TRUE(controls::emitWidgetTextCaret(*canvas.writer, markWidget(1), d, options, offset, 11, markTokens(1)));
    EXPECT_EQ(canvas.commands().size(), present ? 1u : 0u);
  }
}

// --- Ranges.

TEST(EditingMarks, EmptyRangeWritesNoHighlightSelectedTextOrUnderline) {
  const DrawText d = markText(kSixLines);
  const DesignTokens t = markTokens(2);
  // Start equals end in each case, at the text's start, inside it, at its end and past it. The
  // three painters share one canvas, so a single stray command from any of them fails the check,
  // and each must still report success.
  for (const uint64_t at : {0u, 3u, 17u, 99u}) {
    MarkCanvas canvas;
    ASSERT_TRUE(
        controls::emitWidgetTextSelectionRects(*canvas.writer, markWidget(2), d, markOptions(), at, at, 8, 0, 4, t));
    ASSERT_TRUE(controls::emitWidgetTextSelectedGlyphs(*canvas.writer, markWidget(2), d, markOptions(), at, at, 4, t));
    ASSERT_TRUE(
        controls::emitWidgetTextCompositionLines(*canvas.writer, markWidget(2), d, markOptions(), at, at, 10, 0, 4, t));
    EXPECT_TRUE(canvas.commands().empty()) << at;
  }
}

struct RangeCase {
  // Byte offsets in either order, and the rectangle budget handed to the painter.
  uint64_t start, end, maxRects;
  size_t wantRects;
  uint64_t foldedFromLine;  // first line the last rectangle bounds
  uint64_t foldedToLine;    // last line it bounds
};

TEST(EditingMarks, HighlightFoldsTheLinesPastTheBudgetIntoOneBoundingRectangle) {
  const DrawText d = markText(kSixLines);
  const DesignTokens t = markTokens(1);
  const float lineHeight = markOptions().lineHeight;
  const RangeCase cases[] = {
      {1, 4, 1, 1, 0, 1},   // two lines, one rectangle: both
      {0, 17, 4, 4, 3, 5},  // six lines, four: three lines and the bounds of lines 4 to 6
      {17, 0, 4, 4, 3, 5},  // either order
      {1, 4, 4, 2, 1, 1},   // under budget: one per line
      {0, 17, 6, 6, 5, 5},
  };
  for (const RangeCase& c : cases) {
    Widget w = markWidget(3);
    // The half-transparent alpha makes any change to the accent's opacity show up.
    w.accentColor = Color{0.2f, 0.4f, 0.9f, 0.5f};
    MarkCanvas canvas;
    ASSERT_TRUE(controls::emitWidgetTextSelectionRects(*canvas.writer, w, d, markOptions(), c.start, c.end, 8, 0,
                                                       c.maxRects, t));
    ASSERT_EQ(canvas.commands().size(), c.wantRects) << c.start << "-" << c.end << " max " << c.maxRects;
    const auto geometry = geometryOf(d, c.start, c.end, c.maxRects);
    ASSERT_EQ(geometry.size(), c.wantRects);
    for (size_t i = 0; i < c.wantRects; ++i) {
      const commands::FillRect& f = canvas.at(i).fillRect;
      EXPECT_EQ(f.objectId, 3u * 16 + 8 + i);
      EXPECT_TRUE(markSameColour(f.paint.solid, *w.accentColor)) << "used unchanged";
      EXPECT_TRUE(rectNear(f.rect, widget_render::snapRectToPixels(geometry[i].rect, t), 0));
    }
    // The last rectangle spans its lines top to bottom.
    const Rect last = canvas.at(c.wantRects - 1).fillRect.rect;
    const Rect firstLine = geometryOf(d, c.start, c.end, 6)[c.foldedFromLine].rect;
    EXPECT_NEAR(last.y, std::round(firstLine.y), 1e-3);
    // Snapping to whole pixels can change the height by up to one, and the rest of the tolerance
    // covers float error.
    EXPECT_NEAR(last.height, (c.foldedToLine - c.foldedFromLine + 1) * lineHeight, 1.01) << c.start << "-" << c.end;
  }
}

TEST(EditingMarks, SlotsRunFromTheFirstOrJumpToTheContinuation) {
  const DrawText d = markText(kSixLines);
  const DesignTokens t = markTokens(1);
  struct SlotCase {
    uint64_t first, continuation;
    std::vector<uint64_t> want;
  };
  // A continuation of 0 means the slots simply count up from the first. Otherwise only the first
  // rectangle takes the first slot and the rest count up from the continuation: {3, 13} gives 3,
  // 13, 14, 15, which for widget 4 are ids 67, 77, 78 and 79.
  const SlotCase cases[] = {{8, 0, {8, 9, 10, 11}}, {3, 13, {3, 13, 14, 15}}, {5, 10, {5, 10, 11, 12}}};
  for (const SlotCase& c : cases) {
    MarkCanvas highlight, underline;
    ASSERT_TRUE(controls::emitWidgetTextSelectionRects(*highlight.writer, markWidget(4), d, markOptions(), 0, 17,
                                                       c.first, c.continuation, 4, t));
    ASSERT_TRUE(controls::emitWidgetTextCompositionLines(*underline.writer, markWidget(4), d, markOptions(), 0, 17,
                                                         c.first, c.continuation, 4, t));
    ASSERT_EQ(highlight.commands().size(), 4u);
    ASSERT_EQ(underline.commands().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(highlight.at(i).fillRect.objectId, 4 * 16 + c.want[i]);
      EXPECT_EQ(underline.at(i).fillRect.objectId, 4 * 16 + c.want[i]);
    }
  }
}

TEST(EditingMarks, HighlightWithoutAccentTakesColourSlotFourteen) {
  const DesignTokens t = markTokens(1);
  MarkCanvas canvas;
  ASSERT_TRUE(controls::emitWidgetTextSelectionRects(*canvas.writer, markWidget(4), markText(kSixLines), markOptions(),
                                                     0, 2, 8, 0, 1, t));
  ASSERT_EQ(canvas.commands().size(), 1u);
  EXPECT_TRUE(markSameColour(canvas.at(0).fillRect.paint.solid, t.colors.slots[14]));
}

TEST(EditingMarks, UnderlineIsTheSnappedStripAlongEachRectanglesBottom) {
  const DrawText d = markText(kSixLines);
  // At scale 2 a thickness of 2.5 is five device pixels, while -1 gives the strip a negative
  // height before snapping, which must not reach the command.
  for (const float thickness : {1.0f, 2.5f, -1.0f}) {
    DesignTokens t = markTokens(2);
    t.controlBorderWidth = thickness;
    MarkCanvas canvas;
    ASSERT_TRUE(
        controls::emitWidgetTextCompositionLines(*canvas.writer, markWidget(5), d, markOptions(), 1, 7, 10, 0, 4, t));
    const auto geometry = geometryOf(d, 1, 7, 4);
    ASSERT_EQ(canvas.commands().size(), geometry.size());
    for (size_t i = 0; i < geometry.size(); ++i) {
      const Rect r = widget_render::snapRectToPixels(geometry[i].rect, t);
      // The order matters: the line's rectangle is snapped first, the strip is measured up from
      // that snapped bottom, and the strip is then snapped itself.
      const Rect want = widget_render::snapRectToPixels(Rect{r.x, r.y + r.height - thickness, r.width, thickness}, t);
      const commands::FillRect& f = canvas.at(i).fillRect;
      EXPECT_TRUE(rectNear(f.rect, want, 0)) << thickness;
      EXPECT_GE(f.rect.height, 0.0f);
      EXPECT_TRUE(markSameColour(f.paint.solid, widget_render_style::textEditingInkColor(markWidget(5), t)));
    }
  }
}

TEST(EditingMarks, SelectedTextIsTheWholeTextRedrawnInsideEachClip) {
  const DrawText d = markText(kSixLines);
  const DesignTokens t = markTokens(2);
  for (const bool accentText : {false, true}) {
    Widget w = markWidget(7);
    if (accentText) w.accentTextColor = Color{1, 0.5f, 0, 1};
    MarkCanvas canvas;
    ASSERT_TRUE(controls::emitWidgetTextSelectedGlyphs(*canvas.writer, w, d, markOptions(), 1, 10, 4, t));
    const auto geometry = geometryOf(d, 1, 10, 4);
    ASSERT_EQ(geometry.size(), 4u);
    // Offsets 1 to 10 touch the first four lines, and each rectangle costs three commands: push
    // the clip, draw the text, pop the clip.
    ASSERT_EQ(canvas.commands().size(), 12u);
    for (size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(*canvas.at(3 * i).kind(), EK::push_clip);
      ASSERT_EQ(*canvas.at(3 * i + 1).kind(), EK::draw_text);
      ASSERT_EQ(*canvas.at(3 * i + 2).kind(), EK::pop_clip);
      const commands::PushClip& clip = canvas.at(3 * i).pushClip;
      EXPECT_TRUE(rectNear(clip.rect, widget_render::snapRectToPixels(geometry[i].rect, t), 0));
      EXPECT_EQ(clip.radii.topLeft + clip.radii.topRight + clip.radii.bottomRight + clip.radii.bottomLeft, 0.0f);
      DrawText text = canvas.at(3 * i + 1).drawText;
      EXPECT_TRUE(markSameColour(text.color, accentText ? *w.accentTextColor : t.colors.slots[15]));
      // Everything else is the caller's command.
      text.color = d.color;
      // Colour and object id are the two fields the painter may replace, so they are put back
      // before the whole command is compared.
      text.objectId = d.objectId;
      EXPECT_TRUE(equality::commandsEqual(CanvasCommand::of(text), CanvasCommand::of(d)));
    }
  }
}

TEST(EditingMarks, SelectedTextIdsAreHashedStableAndDistinctEvenWithoutAWidgetId) {
  const DrawText d = markText(kSixLines);
  const DesignTokens t = markTokens(1);
  std::set<uint64_t> seen;
  for (const uint64_t id : {0u, 1u, 2u}) {
    // Two separate canvases with the same input show that the ids depend on the input and not on
    // earlier calls.
    MarkCanvas first, again;
    ASSERT_TRUE(controls::emitWidgetTextSelectedGlyphs(*first.writer, markWidget(id), d, markOptions(), 0, 17, 4, t));
    ASSERT_TRUE(controls::emitWidgetTextSelectedGlyphs(*again.writer, markWidget(id), d, markOptions(), 0, 17, 4, t));
    ASSERT_EQ(first.commands().size(), 12u);
    for (size_t i = 0; i < 4; ++i) {
      const uint64_t clip = first.at(3 * i).pushClip.objectId;
      const uint64_t text = first.at(3 * i + 1).drawText.objectId;
      EXPECT_NE(clip, 0u);
      EXPECT_NE(text, 0u);
      EXPECT_EQ(clip, again.at(3 * i).pushClip.objectId);
      EXPECT_EQ(text, again.at(3 * i + 1).drawText.objectId);
      seen.insert(clip);
      seen.insert(text);
    }
  }
  // Three widgets, four rectangles each and two roles, clip and text, make 24 ids; a collision
  // would shrink the set.
  EXPECT_EQ(seen.size(), 3u * 4 * 2) << "every widget, line and role its own id";
}

// Without a widget id the slot must not leak through: the caret's id is 0, not 0 * 16 + 11.
TEST(EditingMarks, WidgetIdZeroGivesIdZeroToEveryMarkButTheSelectedText) {
  const DrawText d = markText(kSixLines);
  DesignTokens t = markTokens(1);
  const Widget w = markWidget(0);
  MarkCanvas canvas;
  ASSERT_TRUE(controls::emitWidgetTextCaret(*canvas.writer, w, d, markOptions(), 3, 11, t));
  ASSERT_TRUE(controls::emitWidgetTextSelectionRects(*canvas.writer, w, d, markOptions(), 0, 5, 3, 13, 4, t));
  ASSERT_TRUE(controls::emitWidgetTextCompositionLines(*canvas.writer, w, d, markOptions(), 0, 5, 5, 10, 4, t));
  ASSERT_TRUE(controls::emitWidgetFocusRingForRect(*canvas.writer, w, t, 14, w.frame, CornerRadii{}));
  const size_t plain = canvas.commands().size();
  ASSERT_TRUE(controls::emitWidgetTextSelectedGlyphs(*canvas.writer, w, d, markOptions(), 0, 5, 4, t));
  // One caret, two highlight rectangles and two underlines, since offsets 0 to 5 cover two lines,
  // and one ring.
  ASSERT_EQ(plain, 1u + 2 + 2 + 1);
  for (size_t i = 0; i < plain; ++i) EXPECT_EQ(canvas.at(i).objectId(), 0u) << i;
  for (size_t i = plain; i < canvas.commands().size(); ++i) {
    if (*canvas.at(i).kind() == EK::pop_clip) continue;
    EXPECT_NE(canvas.at(i).objectId(), 0u) << i;
  }
}

TEST(EditingMarks, FullWriterStopsAtTheFirstCommandThatDoesNotFit) {
  const DrawText d = markText(kSixLines);
  const DesignTokens t = markTokens(1);
  // A budget of two rectangles needs six commands, so each capacity from 0 to 5 is too small. What
  // already fitted stays written: with room for four, the first triple and the second clip push
  // remain.
  for (size_t capacity = 0; capacity < 6; ++capacity) {
    MarkCanvas canvas(capacity);
    const Status s =
        controls::emitWidgetTextSelectedGlyphs(*canvas.writer, markWidget(1), d, markOptions(), 0, 17, 2, t);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), ErrorName::DisplayListFull);
    EXPECT_EQ(canvas.commands().size(), capacity);
  }
}

// --- Focus ring.

struct RingCase {
  float offset;
  float wantOffset;
};

TEST(FocusRing, GrowsByTheOffsetWhichNeverGoesBelowZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RingCase cases[] = {{2, 2}, {0, 0}, {-3, 0}, {nan, 0}, {1.5f, 1.5f}};
  // Four different radii reveal a swapped corner.
  const CornerRadii radii{4, 0, 6, 2};
  for (const RingCase& c : cases) {
    DesignTokens t = markTokens(1);
    // With snapping off, an offset of 1.5 must appear exactly, moving the left edge from 10 to
    // 8.5.
    t.backingScaleValid = 0;
    t.focusRingOffset = c.offset;
    t.focusRingWidth = 3;
    const float o = c.wantOffset;
    MarkCanvas canvas;
    // A rectangle given with negative extents is normalised first.
    ASSERT_TRUE(
        controls::emitWidgetFocusRingForRect(*canvas.writer, markWidget(8), t, 4, Rect{110, 60, -100, -40}, radii));
    ASSERT_EQ(canvas.kinds(), std::vector<EK>{EK::stroke_rect});
    const commands::StrokeRect& ring = canvas.at(0).strokeRect;
    EXPECT_EQ(ring.objectId, 8u * 16 + 4);
    EXPECT_EQ(ring.stroke.width, 3.0f);
    EXPECT_TRUE(rectNear(ring.rect, Rect{10 - o, 20 - o, 100 + 2 * o, 40 + 2 * o})) << c.offset;
    EXPECT_EQ(ring.radii.topLeft, 4 + o);
    EXPECT_EQ(ring.radii.topRight, 0 + o);
    EXPECT_EQ(ring.radii.bottomRight, 6 + o);
    EXPECT_EQ(ring.radii.bottomLeft, 2 + o);
    EXPECT_TRUE(markSameColour(ring.stroke.paint.solid, t.colors.slots[24]));
  }
}

TEST(FocusRing, TakesTheWidgetsColourAndSnapsLikeAHairline) {
  DesignTokens t = markTokens(2);
  Widget w = markWidget(9);
  w.focusRingColor = Color{0, 1, 0, 1};
  MarkCanvas canvas;
  const Rect r{10.2f, 10.2f, 50, 20};
  ASSERT_TRUE(controls::emitWidgetFocusRingForRect(*canvas.writer, w, t, 3, r, CornerRadii{}));
  commands::StrokeRect unsnapped{};
  unsnapped.objectId = 9 * 16 + 3;
  unsnapped.stroke = commands::Stroke{commands::Paint::ofColor(*w.focusRingColor), t.focusRingWidth};
  // When one argument is NaN, fmax returns the other, so NaN and negative offsets both become 0.
  const float o = std::fmax(t.focusRingOffset, 0.0f);
  unsnapped.rect = Rect{r.x - o, r.y - o, r.width + 2 * o, r.height + 2 * o};
  unsnapped.radii = CornerRadii{o, o, o, o};
  // The scale passed here must match the one in the tokens above, or the expected ring lands on a
  // different pixel grid.
  const commands::StrokeRect want = widget_render_style::snapHairlineStrokeRect(unsnapped, true, 2);
  ASSERT_EQ(canvas.commands().size(), 1u);
  EXPECT_TRUE(equality::commandsEqual(canvas.at(0), CanvasCommand::of(want)));
}

}  // namespace vorlin::test::widget_render_editing_tests
