// The terminal painter called directly: command order and ids, the grid
// from the monospace font, runs and what splits them, wide cells, the
// cursor, marked cell and thumb, the budgets that end row painting (and the
// rows that are taken back whole), ids that stay unique in tall and wide
// terminals, and degenerate input that paints less but never fails.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "support/paint_canvas.hpp"
#include "support/test_rng.hpp"
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/text/metrics.hpp"
#include "vorlin/widget/terminal_content.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::test::widget_render_terminal_test {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::Color;
using commands::Rect;
using K = CanvasCommandKind;

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr uint64_t kId = 5;
// Base of the ids a terminal with content gives its commands. The low 24 bits belong to the
// widget: rows are added as row << 16, and the frame, clip, cursor, marked cell, thumb and ring
// sit at 0x610000 and up. With id 5 the base is 0x5000000, so the background run starting at row
// 5, column 3 has id 0x5000000 + 0x50000 + 1 + 3 = 0x5050004.
constexpr uint64_t kW = kId << 24;

// The expected column width, measured with the same measurer, font and size that the tokens give
// the painter. The divisor 16 is the number of letters in the sample, so the two must change
// together. Tests compare positions built from it with EXPECT_FLOAT_EQ, which allows a few units
// of rounding.
float cellWidth(const DesignTokens& tokens) {
  return text_metrics::measureTextWidthForFont(tokens.measurer, tokens.monoFont, "MMMMMMMMMMMMMMMM",
                                               tokens.smallTextSize) /
         16;
}

// Lines and cells that keep their storage for a whole test.
struct Screen {
  // Tests edit rows, selections and content first and call finish() last, because lines is built
  // from rows there and content.lines is set from lines. A widget keeps the address of content, so
  // the Screen has to outlive every widget made from it.
  std::vector<std::vector<TerminalCell>> rows;
  std::vector<TerminalLine> lines;
  TerminalContent content;

  // No bounds check: row and column must exist in the texts given to of(), or in the row after a
  // test has resized it.
  TerminalCell& cell(size_t row, size_t column) { return rows[row][column]; }
  // One cell per code point of each text, in `ink`.
  static Screen of(const std::vector<std::u32string>& texts, Color ink = kWhite) {
    // The screen returned here has rows but no lines yet. Until finish() runs, content.lines does
    // not show them.
    Screen s;
    for (const std::u32string& t : texts) {
      std::vector<TerminalCell> row;
      for (const char32_t cp : t) row.push_back(cellOf(cp, ink));
      s.rows.push_back(std::move(row));
    }
    // Opaque black, so the frame fill has red 0. Tests that look for a red cell background can
    // tell it from the frame by its red component.
    s.content.background = Color{0, 0, 0, 1};
    return s;
  }
  // Sets codePoint and text to agree. Tests that need them to differ overwrite one of the two
  // afterwards, which is how they show which field the painter reads for a decision.
  static TerminalCell cellOf(char32_t cp, Color ink) {
    TerminalCell c;
    c.codePoint = static_cast<uint32_t>(cp);
    c.text = utf8Of(cp);
    c.foreground = ink;
    return c;
  }
  // Interned UTF-8 bytes of one code point.
  static std::string_view utf8Of(char32_t cp) {
    // Each string has its own heap allocation, so the returned views stay valid when the vector
    // grows. With strings stored directly, a short one keeps its bytes inside the object and would
    // move with it. Nothing is removed, and a repeated code point gets a new entry on each call.
    static std::vector<std::unique_ptr<std::string>> texts;
    // Four bytes hold the longest UTF-8 sequence. encode() fills the buffer and its result is used
    // as the length, so no terminator is needed.
    char bytes[4];
    const std::string s(bytes, vorlin::utf8::encode(cp, bytes));
    texts.push_back(std::make_unique<std::string>(s));
    return *texts.back();
  }
  // May be called repeatedly: every call rebuilds the same lines from rows. Many tests call it
  // twice in one statement, once for the widget to paint and once for its paint state. The second
  // call finds the capacity left by the first, as clear() keeps it, so the lines stay at the same
  // address.
  const TerminalContent& finish() {
    lines.clear();
    for (const auto& r : rows) {
      TerminalLine l;
      l.cells = r;
      lines.push_back(l);
    }
    // Keep any selection set before on the lines already built.
    for (size_t i = 0; i < selections.size() && i < lines.size(); ++i) {
      // Selections are kept apart from lines because lines are rebuilt from nothing. The vector
      // may be shorter or longer than the rows: with two rows and one selection entry, the loop
      // stops after row 0 and row 1 stays unselected.
      if (selections[i].hasSelection) {
        lines[i].hasSelection = 1;
        lines[i].selectionStart = selections[i].selectionStart;
        lines[i].selectionEnd = selections[i].selectionEnd;
      }
    }
    content.lines = lines;
    return content;
  }
  // One entry per row from the top, used by finish() where hasSelection is set. Tests resize it
  // before filling it in.
  std::vector<TerminalLine> selections;
};

// The default frame of 400 × 200 with no padding set leaves a content rectangle of 384 × 184 at
// (8, 8), which is where the 8, 184 and 384 in the expected values come from. The content pointer
// may be null, and is stored as it is.
Widget terminalWidget(const TerminalContent* content, Rect frame = Rect{0, 0, 400, 200}, uint64_t id = kId) {
  Widget w = widgetFromBuilderOptions(WidgetKind::terminal, {});
  w.id = id;
  w.frame = frame;
  w.terminal = content;
  return w;
}

// Collects the commands of one kind in paint order. The pointers lead into the canvas's own list,
// so the canvas must stay alive and unchanged while they are used.
std::vector<const CanvasCommand*> ofKind(const PaintCanvas& canvas, K kind) {
  std::vector<const CanvasCommand*> out;
  for (const CanvasCommand& c : canvas.commands()) {
    if (c.is(kind)) out.push_back(&c);
  }
  return out;
}

// A zero width with a height of 50 is enough to count as empty, and the call still succeeds. A
// negative width turns the rectangle round: x 100 and width -60 become x 40 and width 60, the same
// area with its left edge first.
TEST(TerminalPainter, AnEmptyFramePaintsNothingAndANegativeOneIsNormalised) {
  const DesignTokens tokens = tokens::standardTheme();
  Screen s = Screen::of({U"ab"});
  PaintCanvas empty;
  ASSERT_TRUE(widget_render::emitTerminalWidget(
      *empty.writer, terminalWidget(&s.finish(), Rect{0, 0, 0, 50}),
      vorlin::test::paintStateOf(terminalWidget(&s.finish(), Rect{0, 0, 0, 50})), tokens, false));
  EXPECT_TRUE(empty.commands().empty());
  PaintCanvas negative;
  ASSERT_TRUE(widget_render::emitTerminalWidget(
      *negative.writer, terminalWidget(&s.finish(), Rect{100, 0, -60, 50}),
      vorlin::test::paintStateOf(terminalWidget(&s.finish(), Rect{100, 0, -60, 50})), tokens, false));
  ASSERT_FALSE(negative.commands().empty());
  EXPECT_TRUE(negative.at(0).is(K::fill_rect));
  EXPECT_EQ(negative.at(0).fillRect.rect.x, 40);
  EXPECT_EQ(negative.at(0).fillRect.rect.width, 60);
}

// Without content there is no clip and no row, just the background and the ring, and the ids
// follow id × 16 + n: 81 and 82 for widget 5. This scheme is separate from the kW ids used once
// there is content.
TEST(TerminalPainter, WithoutContentTheOrdinaryIds) {
  const DesignTokens tokens = tokens::standardTheme();
  Widget w = terminalWidget(nullptr);
  w.focused = 1;
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens, true));
  ASSERT_EQ(canvas.kinds(), (std::vector<K>{K::fill_rect, K::stroke_rect}));
  EXPECT_EQ(canvas.at(0).objectId(), kId * 16 + 1);
  // With no background of its own, the widget is filled from slot 1 of the theme's colours.
  EXPECT_EQ(canvas.at(0).fillRect.paint.solid.r, tokens.colors.slots[1].r);
  EXPECT_EQ(canvas.at(1).objectId(), kId * 16 + 2);
  // The widget's own background; no ring without focus; id 0 without an id.
  w.background = kRed;
  w.focused = 0;
  // An id of 0 has to give command id 0, not 0 × 16 + 1 = 1, which would look like a real id.
  w.id = 0;
  PaintCanvas plain;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*plain.writer, w, vorlin::test::paintStateOf(w), tokens, false));
  ASSERT_EQ(plain.kinds(), (std::vector<K>{K::fill_rect}));
  EXPECT_EQ(plain.at(0).objectId(), 0u);
  EXPECT_EQ(plain.at(0).fillRect.paint.solid.r, 1);
}

TEST(TerminalPainter, ContentRectangleFromThePadding) {
  const DesignTokens tokens = tokens::standardTheme();
  Screen s = Screen::of({U"a"});
  struct Case {
    float padding[4];
    Rect clip;
  };
  // Padding is in the order top, right, bottom, left, as the last case shows: from the frame (10,
  // 20, 400, 200), {1, 2, 3, 4} gives x 10 + 4, y 20 + 1, width 400 - 2 - 4 = 394 and height 200 -
  // 1 - 3 = 196. All zeros, or the set with a negative entry, give 8 on each side. One positive
  // entry is enough to switch the 8 off, so {2, 0, 0, 0} moves just the top.
  const Case cases[] = {
      {{0, 0, 0, 0}, {18, 28, 384, 184}},
      {{-3, 1, 1, 0}, {18, 28, 384, 184}},
      {{2, 0, 0, 0}, {10, 22, 400, 198}},
      {{1, 2, 3, 4}, {14, 21, 394, 196}},
  };
  for (const Case& c : cases) {
    Widget w = terminalWidget(&s.finish(), Rect{10, 20, 400, 200});
    std::copy(std::begin(c.padding), std::end(c.padding), w.padding);
    PaintCanvas canvas;
    ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens, false));
    // The clip is the second command, straight after the frame fill, and its rectangle is the
    // content rectangle itself.
    ASSERT_TRUE(canvas.at(1).is(K::push_clip));
    const Rect r = canvas.at(1).pushClip.rect;
    EXPECT_EQ(r.x, c.clip.x);
    EXPECT_EQ(r.y, c.clip.y);
    EXPECT_EQ(r.width, c.clip.width);
    EXPECT_EQ(r.height, c.clip.height);
  }
}

// One screen that brings out every part of the painter at once, so the full list of kinds and ids
// can be compared in order. A change to the order of painting, to what merges into a run or to the
// id scheme shows up here first.
TEST(TerminalPainter, CommandOrderIdsAndGeometry) {
  DesignTokens tokens = tokens::standardTheme();
  const float cw = cellWidth(tokens);
  // The row height is rounded to a whole number, so row tops at 8 + row × lh stay on whole units
  // while column positions may not.
  const float lh = std::roundf(tokens.smallTextSize * 1.4f);
  Screen s = Screen::of({U"ab\u2500\u2500c", U"xy"});
  s.cell(0, 0).hasBackground = 1;
  s.cell(0, 0).background = kBlue;
  s.cell(0, 1).hasBackground = 1;
  s.cell(0, 1).background = kBlue;
  // The underline on "c" adds a fill after its text. Its id is 0xC000 plus the column, while the
  // text has 0x8000 plus the column.
  s.cell(0, 4).attributes = kTerminalAttributeUnderline;
  s.selections.resize(1);
  s.selections[0].hasSelection = 1;
  // Both ends are included: 1 to 3 covers three cells, as the expected width of 3 × cw confirms.
  // The selection also crosses from "ab" into the line characters without splitting "ab".
  s.selections[0].selectionStart = 1;
  s.selections[0].selectionEnd = 3;
  s.content.cursorVisible = 1;
  s.content.cursorActive = 1;
  s.content.cursorRow = 1;
  s.content.cursorColumn = 1;
  s.content.cursorColor = kRed;
  s.content.markedVisible = 1;
  s.content.markedRow = 0;
  s.content.markedColumn = 2;
  // 100 rows with 10 in view allow offsets from 0 to 90, so 45 puts the thumb exactly half way
  // down its free track.
  s.content.totalRows = 100;
  s.content.viewportRows = 10;
  s.content.scrollOffset = 45;
  Widget w = terminalWidget(&s.finish());
  w.focused = 1;
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens, true));
  // Order matters because later commands cover earlier ones: backgrounds and selection lie under
  // the text, the cursor and marked cell over it. The ring comes after the pop, so the content
  // clip does not cut it.
  ASSERT_EQ(canvas.kinds(),
            (std::vector<K>{K::fill_rect, K::push_clip,
                            // row 0: one background run, the selection, "ab", the merged line, "c"
                            K::fill_rect, K::fill_rect, K::draw_text, K::fill_rect, K::draw_text, K::fill_rect,
                            // row 1
                            K::draw_text,
                            // cursor, marked cell, thumb, pop, ring
                            K::fill_rect, K::stroke_rect, K::fill_rect, K::pop_clip, K::stroke_rect}));
  // Inside a row, a background run has 1 + its first column, the selection 0x4000, box geometry
  // 0x6000 and up, text 0x8000 + column and underlines 0xC000 + column. The 1 keeps row 0, column
  // 0 apart from the bare base. The pop carries id 0, as it draws nothing that could be matched.
  const std::vector<uint64_t> want = {kW + 0x610000,
                                      kW + 0x610001,
                                      kW + 1,
                                      kW + 0x4000,
                                      kW + 0x8000,
                                      kW + 0x6000 + 16,
                                      kW + 0x8000 + 4,
                                      kW + 0xC000 + 4,
                                      kW + 0x10000 + 0x8000,
                                      kW + 0x610002,
                                      kW + 0x610003,
                                      kW + 0x610004,
                                      0,
                                      kW + 0x620000};
  EXPECT_EQ(canvas.ids(), want);
  // Geometry: content at (8, 8); the run of two blue cells, the selection
  // over columns 1..3, the merged line two cells wide, the underline.
  const Rect bg = canvas.at(2).fillRect.rect;
  EXPECT_FLOAT_EQ(bg.x, 8);
  EXPECT_FLOAT_EQ(bg.width, 2 * cw);
  EXPECT_FLOAT_EQ(bg.height, lh);
  const auto& selection = canvas.at(3).fillRect;
  EXPECT_FLOAT_EQ(selection.rect.x, 8 + cw);
  EXPECT_FLOAT_EQ(selection.rect.width, 3 * cw);
  // The selection is translucent, so the blue background painted just before it still shows
  // through at column 1.
  EXPECT_FLOAT_EQ(selection.paint.solid.a, 0.3f);
  const auto& text = canvas.at(4).drawText;
  EXPECT_EQ(text.textView(), "ab");
  EXPECT_EQ(text.fontId, tokens.monoFont);
  EXPECT_EQ(text.size, tokens.smallTextSize);
  EXPECT_TRUE(text.hasLayout);
  EXPECT_EQ(text.layout.lineHeight, lh);
  // A maximum width of 0 together with no wrapping keeps a run on one line, whatever its length.
  EXPECT_EQ(text.layout.maxWidth, 0);
  EXPECT_EQ(text.layout.wrap, commands::TextWrap::none);
  // The text box is taken as 1.25 times the text size and centred in the row height; the baseline
  // then lies one text size below the top of that box. The leading 8 is the content's top edge.
  EXPECT_FLOAT_EQ(text.origin.y, 8 + (lh - 1.25f * tokens.smallTextSize) / 2 + tokens.smallTextSize);
  EXPECT_FLOAT_EQ(canvas.at(5).fillRect.rect.x, 8 + 2 * cw);
  EXPECT_FLOAT_EQ(canvas.at(5).fillRect.rect.width, 2 * cw);
  // "c" is placed by its column, 4, and not by where the text before it ended, so rounding in one
  // run cannot push later ones off the grid.
  EXPECT_FLOAT_EQ(canvas.at(6).drawText.origin.x, 8 + 4 * cw);
  const Rect underline = canvas.at(7).fillRect.rect;
  EXPECT_FLOAT_EQ(underline.y, 8 + lh - 2);
  EXPECT_FLOAT_EQ(underline.height, 1);
  // The cursor: active and focused, filled, alpha 0.45, its cell on whole
  // device pixels.
  const auto& cursor = canvas.at(9).fillRect;
  EXPECT_FLOAT_EQ(cursor.rect.x, std::round(8 + cw));
  EXPECT_FLOAT_EQ(cursor.rect.y, 8 + lh);
  EXPECT_FLOAT_EQ(cursor.paint.solid.a, 0.45f);
  EXPECT_EQ(cursor.paint.solid.r, 1);
  // The thumb: height max(10/100 × 184, 24), at 45/90 of the free track.
  const auto& thumb = canvas.at(11).fillRect;
  // 10/100 of 184 is 18.4, below the minimum, so the height is 24. That leaves 184 - 24 = 160 of
  // free track, and half of it puts the top at 8 + 80 = 88.
  EXPECT_FLOAT_EQ(thumb.rect.height, 24);
  EXPECT_FLOAT_EQ(thumb.rect.x, 8 + 384 - 5);
  EXPECT_FLOAT_EQ(thumb.rect.y, 8 + (184 - 24) * 0.5f);
  EXPECT_FLOAT_EQ(thumb.paint.solid.a, 0.6f);
}

// Each block changes one property of a short row and counts the resulting commands. Ink,
// underline, a combining mark, a wide cell and box geometry all end a text run; a new run starts
// at its own column.
TEST(TerminalPainter, WhatSplitsATextRun) {
  const DesignTokens tokens = tokens::standardTheme();
  const float cw = cellWidth(tokens);
  // Equal ink, one underlined: two texts and one underline.
  Screen underline = Screen::of({U"ab"});
  underline.cell(0, 1).attributes = kTerminalAttributeUnderline;
  PaintCanvas a;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*a.writer, terminalWidget(&underline.finish()),
                                                vorlin::test::paintStateOf(terminalWidget(&underline.finish())), tokens,
                                                false));
  EXPECT_EQ(ofKind(a, K::draw_text).size(), 2u);
  EXPECT_EQ(ofKind(a, K::fill_rect).size(), 2u);  // the frame and the underline
  // A cell with a combining mark is a run of its own.
  Screen marks = Screen::of({U"abc"});
  // Only text changes here; codePoint stays 'b'. The drawn string is the cell's text, so the mark
  // is kept, and "a" and "c" are not joined across it.
  marks.cell(0, 1).text = "e\xCC\x81";
  PaintCanvas b;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*b.writer, terminalWidget(&marks.finish()),
                                                vorlin::test::paintStateOf(terminalWidget(&marks.finish())), tokens,
                                                false));
  const auto texts = ofKind(b, K::draw_text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1]->drawText.textView(), "e\xCC\x81");
  EXPECT_FLOAT_EQ(texts[2]->drawText.origin.x, 8 + 2 * cw);
  // A wide cell ends its run; its continuation paints only its background.
  Screen wide = Screen::of({U"a\u6F22_b"});
  // The row has four columns: "a", the wide character, its right half and "b". The underscore is a
  // placeholder that fills the right half's cell, and the expected texts show it is not drawn.
  wide.cell(0, 1).widthClass = kTerminalCellWide;
  wide.cell(0, 2).widthClass = kTerminalCellContinuation;
  wide.cell(0, 2).hasBackground = 1;
  wide.cell(0, 2).background = kRed;
  PaintCanvas c;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*c.writer, terminalWidget(&wide.finish()),
                                                vorlin::test::paintStateOf(terminalWidget(&wide.finish())), tokens,
                                                false));
  const auto runs = ofKind(c, K::draw_text);
  ASSERT_EQ(runs.size(), 2u);
  // The wide character still joins the "a" before it; the run ends after it. "b" then starts at
  // column 3, because the right half takes a column of its own.
  EXPECT_EQ(runs[0]->drawText.textView(), "a\xE6\xBC\xA2");
  EXPECT_EQ(runs[1]->drawText.textView(), "b");
  EXPECT_FLOAT_EQ(runs[1]->drawText.origin.x, 8 + 3 * cw);
  const auto fills = ofKind(c, K::fill_rect);
  ASSERT_EQ(fills.size(), 2u);
  // The second fill is the right half's background at column 2. The wide cell has none, so nothing
  // is filled at column 1.
  EXPECT_FLOAT_EQ(fills[1]->fillRect.rect.x, 8 + 2 * cw);
  EXPECT_EQ(fills[1]->fillRect.paint.solid.r, 1);
  // A box character with combining marks is still geometry.
  Screen boxed = Screen::of({U"\u2588"});
  // codePoint still names the block character while text has a mark added. The result is one fill
  // besides the frame and no text, so codePoint is checked for geometry before the text decides
  // anything.
  boxed.cell(0, 0).text = "\xE2\x96\x88\xCC\x81";
  PaintCanvas d;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*d.writer, terminalWidget(&boxed.finish()),
                                                vorlin::test::paintStateOf(terminalWidget(&boxed.finish())), tokens,
                                                false));
  EXPECT_TRUE(ofKind(d, K::draw_text).empty());
  EXPECT_EQ(ofKind(d, K::fill_rect).size(), 2u);
}

// The cursor is a filled shape when it is both active and focused, and otherwise an outline of the
// whole cell. Focus here is the painter's last argument; the widget's own focused field is left
// alone. The outline's alpha depends on activity: 0.22 when inactive, 0.45 when merely unfocused.
TEST(TerminalPainter, CursorShapesAndStates) {
  const DesignTokens tokens = tokens::standardTheme();
  const float cw = cellWidth(tokens);
  const float lh = std::roundf(tokens.smallTextSize * 1.4f);
  struct Case {
    uint8_t shape;
    bool active, focus;
    K kind;
    Rect rect;
    float alpha;
  };
  // Shape 0 fills the cell, 1 and 3 give a bar 2 wide at the left edge, and 2 gives one 2 high at
  // the bottom. Shape 6 paints the same as 2, so a value above 3 still gives a usable cursor.
  const Case cases[] = {
      {0, true, true, K::fill_rect, {8 + cw, 8, cw, lh}, 0.45f},
      {1, true, true, K::fill_rect, {8 + cw, 8, 2, lh}, 0.45f},
      {3, true, true, K::fill_rect, {8 + cw, 8, 2, lh}, 0.45f},
      {2, true, true, K::fill_rect, {8 + cw, 8 + lh - 2, cw, 2}, 0.45f},
      {0, false, true, K::stroke_rect, {8 + cw, 8, cw, lh}, 0.22f},
      {0, true, false, K::stroke_rect, {8 + cw, 8, cw, lh}, 0.45f},
      {6, true, true, K::fill_rect, {8 + cw, 8 + lh - 2, cw, 2}, 0.45f},
  };
  for (const Case& c : cases) {
    Screen s = Screen::of({U"abc"});
    s.content.cursorVisible = 1;
    s.content.cursorColumn = 1;
    s.content.cursorShape = c.shape;
    s.content.cursorActive = c.active ? 1 : 0;
    PaintCanvas canvas;
    ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, terminalWidget(&s.finish()),
                                                  vorlin::test::paintStateOf(terminalWidget(&s.finish())), tokens,
                                                  c.focus));
    // The id is the same for the filled and the outlined form, so the lookup works before the kind
    // is known.
    const CanvasCommand* cursor = canvas.withId(kW + 0x610002);
    ASSERT_NE(cursor, nullptr);
    ASSERT_TRUE(cursor->is(c.kind)) << int(c.shape);
    // Filled, the cursor lies on whole device pixels, as the block elements
    // it may cover do; outlined, it is the cell itself.
    const Rect r = c.kind == K::fill_rect ? cursor->fillRect.rect : cursor->strokeRect.rect;
    // The painter's own rounding helper supplies the expected value, so this checks that the
    // filled form is rounded and the outline is not. The rounding itself is compared with
    // std::round in the test of command order.
    const Rect want = c.kind == K::fill_rect ? widget_render::snapRectToPixels(c.rect, tokens) : c.rect;
    EXPECT_FLOAT_EQ(r.x, want.x);
    EXPECT_FLOAT_EQ(r.y, want.y);
    EXPECT_FLOAT_EQ(r.width, want.width);
    EXPECT_FLOAT_EQ(r.height, want.height);
    const Color colour = c.kind == K::fill_rect ? cursor->fillRect.paint.solid : cursor->strokeRect.stroke.paint.solid;
    EXPECT_FLOAT_EQ(colour.a, c.alpha);
    if (c.kind == K::stroke_rect) {
      EXPECT_EQ(cursor->strokeRect.stroke.width, 1);
    }
  }
}

// The thumb disappears once the offset reaches total - viewport: 90 of 100 rows with 10 in view
// has none, 89 has one. Fewer rows than the viewport also gives none, so the difference must not
// wrap below zero.
TEST(TerminalPainter, NoThumbAtTheNewestRows) {
  const DesignTokens tokens = tokens::standardTheme();
  struct Case {
    uint32_t total, viewport, offset;
    bool thumb;
  };
  // The last two cases sit at the edge of 32 bits. In the final one offset + viewport is
  // 0x1FFFFFFE0, which wraps to 0xFFFFFFE0 in 32 bits; that is less than the total and would
  // wrongly show a thumb. In the one before it the view ends 13 rows short of the end, so the
  // thumb belongs there.
  const Case cases[] = {{100, 10, 90, false},
                        {10, 10, 0, false},
                        {5, 10, 0, false},
                        {100, 10, 89, true},
                        {0xFFFFFFFF, 2, 0xFFFFFFF0, true},
                        {0xFFFFFFFF, 0xFFFFFFF0, 0xFFFFFFF0, false}};
  for (const Case& c : cases) {
    Screen s = Screen::of({U"a"});
    s.content.totalRows = c.total;
    s.content.viewportRows = c.viewport;
    s.content.scrollOffset = c.offset;
    PaintCanvas canvas;
    ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, terminalWidget(&s.finish()),
                                                  vorlin::test::paintStateOf(terminalWidget(&s.finish())), tokens,
                                                  false));
    const CanvasCommand* thumb = canvas.withId(kW + 0x610004);
    EXPECT_EQ(thumb != nullptr, c.thumb) << c.total << " " << c.viewport << " " << c.offset;
    if (thumb != nullptr) {
      EXPECT_TRUE(std::isfinite(thumb->fillRect.rect.y));
      // The thumb's lower edge may not pass the content's, at 8 + 184 = 192. The small allowance
      // is for float rounding with such large row counts.
      EXPECT_LE(thumb->fillRect.rect.y + thumb->fillRect.rect.height, 8 + 184 + 1e-3f);
    }
  }
}

// Rows stop at the content's bottom edge: the last partly visible row is
// painted (and clipped), the cursor below it is not.
TEST(TerminalPainter, RowsBelowTheContentAreLeftOut) {
  const DesignTokens tokens = tokens::standardTheme();
  Screen s = Screen::of({U"r0", U"r1", U"r2", U"r3", U"r4"});
  s.content.cursorVisible = 1;
  s.content.cursorRow = 3;
  PaintCanvas canvas;
  // Content 40 high, rows 18 high: tops 0, 18, 36 are inside.
  ASSERT_TRUE(widget_render::emitTerminalWidget(
      *canvas.writer, terminalWidget(&s.finish(), Rect{0, 0, 200, 56}),
      vorlin::test::paintStateOf(terminalWidget(&s.finish(), Rect{0, 0, 200, 56})), tokens, true));
  const auto texts = ofKind(canvas, K::draw_text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2]->drawText.textView(), "r2");
  EXPECT_EQ(canvas.withId(kW + 0x610002), nullptr);
  EXPECT_TRUE(canvas.commands().back().is(K::pop_clip));
}

TEST(TerminalPainter, FewerThanEightFreeCommandsLeaveOnlyTheRing) {
  const DesignTokens tokens = tokens::standardTheme();
  Screen s = Screen::of({U"abc"});
  Widget w = terminalWidget(&s.finish());
  w.focused = 1;
  // The painter is told it has focus in both rounds, so the ring's presence follows the widget's
  // focused field and not the last argument.
  for (const bool focus : {true, false}) {
    w.focused = focus ? 1 : 0;
    // Capacity 300: budget 44; 37 commands already there leave 7.
    PaintCanvas canvas(300);
    // The opacity commands are mere filler that uses up the list before the painter starts. The
    // budget is capacity less 256, here 300 - 256 = 44, and it counts what is already in the list.
    for (int i = 0; i < 37; ++i) ASSERT_TRUE(canvas.writer->append(CanvasCommand::of(commands::PushOpacity{1})));
    ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens, true));
    ASSERT_EQ(canvas.commands().size(), focus ? 38u : 37u);
    if (focus) {
      // The ring is added although the budget has no room for the content, so a focused terminal
      // still shows its focus in a crowded list.
      EXPECT_EQ(canvas.commands().back().objectId(), kW + 0x620000);
    }
  }
  // 36 already there: the frame and clip are painted, and the row "abc"
  // (estimate 2: one text run and the selection's 1) is left out since
  // 38 + 2 + 8 > 44.
  w.focused = 1;
  PaintCanvas room(300);
  for (int i = 0; i < 36; ++i) ASSERT_TRUE(room.writer->append(CanvasCommand::of(commands::PushOpacity{1})));
  ASSERT_TRUE(widget_render::emitTerminalWidget(*room.writer, w, vorlin::test::paintStateOf(w), tokens, true));
  // The clip is there and so are the closing commands: leaving out a row does not end the call
  // early.
  EXPECT_NE(room.withId(kW + 0x610001), nullptr);
  EXPECT_TRUE(ofKind(room, K::draw_text).empty());
  EXPECT_EQ(room.commands().back().objectId(), kW + 0x620000);
}

TEST(TerminalPainter, TheCommandEstimateEndsRowPainting) {
  const DesignTokens tokens = tokens::standardTheme();
  // Each row: 1 + 1 per text run; "ab" gives 2 (one run drawn: 1 command).
  std::vector<std::u32string> rows(10, U"ab");
  Screen s = Screen::of(rows);
  // Capacity 40 (at most 256: the budget is the capacity): frame and clip
  // take 2, each row adds 1; a row fits while count + 2 + 8 <= 40.
  PaintCanvas canvas(40);
  ASSERT_TRUE(widget_render::emitTerminalWidget(
      *canvas.writer, terminalWidget(&s.finish(), Rect{0, 0, 300, 400}),
      vorlin::test::paintStateOf(terminalWidget(&s.finish(), Rect{0, 0, 300, 400})), tokens, false));
  // The last of the ten rows is checked with 2 + 9 commands written: 11 + 2 + 8 = 21, well under
  // 40. At 18 high the rows also fit the frame, so neither limit applies.
  EXPECT_EQ(ofKind(canvas, K::draw_text).size(), 10u);
  std::vector<std::u32string> many(40, U"ab");
  Screen t = Screen::of(many);
  // The frame is 1000 high and holds all 40 rows, so the command budget alone stops the painting.
  // The check uses the estimate of 2 per row, but the count grows by the 1 command really written.
  PaintCanvas small(40);
  ASSERT_TRUE(widget_render::emitTerminalWidget(
      *small.writer, terminalWidget(&t.finish(), Rect{0, 0, 300, 1000}),
      vorlin::test::paintStateOf(terminalWidget(&t.finish(), Rect{0, 0, 300, 1000})), tokens, false));
  // Rows go on while 2 + n + 2 + 8 <= 40: n = 0..28, so 29 rows.
  EXPECT_EQ(ofKind(small, K::draw_text).size(), 29u);
  EXPECT_TRUE(small.commands().back().is(K::pop_clip));
}

// The right half of a wide cell costs nothing in the estimate while its
// background continues the wide cell's, and one command where it starts a
// background run of its own.
TEST(TerminalPainter, AContinuationCountsOnlyWhenItStartsABackgroundRun) {
  const DesignTokens tokens = tokens::standardTheme();
  // Finds the smallest list in which the row's text appears, by trying capacities upwards with a
  // new canvas each time. A failed call and a row left out both count as not enough. The result 0
  // means no capacity below 64 worked, and matches neither expectation.
  const auto leastCapacity = [&](Color left, Color right) -> size_t {
    Screen s = Screen::of({U"\u6F22_"});
    s.cell(0, 0).widthClass = kTerminalCellWide;
    s.cell(0, 1).widthClass = kTerminalCellContinuation;
    s.cell(0, 0).hasBackground = s.cell(0, 1).hasBackground = 1;
    s.cell(0, 0).background = left;
    s.cell(0, 1).background = right;
    const TerminalContent& content = s.finish();
    for (size_t capacity = 1; capacity < 64; ++capacity) {
      PaintCanvas canvas(capacity);
      if (widget_render::emitTerminalWidget(*canvas.writer, terminalWidget(&content),
                                            vorlin::test::paintStateOf(terminalWidget(&content)), tokens, false) &&
          !ofKind(canvas, K::draw_text).empty()) {
        return capacity;
      }
    }
    return 0;
  };
  // frame and clip 2, then 1 + 1 background + 1 text run + the margin of 8.
  EXPECT_EQ(leastCapacity(kRed, kRed), 13u);
  EXPECT_EQ(leastCapacity(kRed, kBlue), 14u);
}

// The estimate that decides whether a row is painted counts runs, as the
// painter writes them: the selection's 1, one fill per background run, one
// draw_text per text run and one more for its underline. The least
// capacity that paints the row's text is the frame and clip (2), the
// estimate and the margin (8); the row then writes no more commands than
// the estimate. A row of 1,000 like cells is a handful of commands.
TEST(TerminalPainter, TheRowEstimateCountsRunsNotCells) {
  const DesignTokens tokens = tokens::standardTheme();
  struct Case {
    const char* what;
    void (*make)(Screen&);
    size_t estimate;
  };
  const auto plain = [](size_t n) { return std::u32string(n, U'a'); };
  // Each estimate starts with the 1 for the selection, counted even when the row has none. The
  // background changing every 100 cells gives 1 + 10 fills + 1 text = 12; ten alternating inks
  // give 1 + 10 texts = 11. The wide cell ends its run, so it and the plain cell make 1 + 2 = 3.
  const Case cases[] = {
      {"1,000 plain cells", [](Screen&) {}, 2},
      {"1,000 underlined cells",
       [](Screen& s) {
         for (TerminalCell& c : s.rows[0]) c.attributes = kTerminalAttributeUnderline;
       },
       3},
      {"1,000 cells on one background",
       [](Screen& s) {
         for (TerminalCell& c : s.rows[0]) {
           c.hasBackground = 1;
           c.background = kBlue;
         }
       },
       3},
      {"1,000 cells, the background changing every 100",
       [](Screen& s) {
         for (size_t i = 0; i < s.rows[0].size(); ++i) {
           s.rows[0][i].hasBackground = 1;
           s.rows[0][i].background = (i / 100) % 2 ? kBlue : kRed;
         }
       },
       12},
      {"ink changing every cell for 10 cells",
       [](Screen& s) {
         s.rows[0].resize(10);
         for (size_t i = 0; i < 10; ++i) s.rows[0][i].foreground = i % 2 ? kBlue : kRed;
       },
       11},
      {"a wide cell, its right half and a plain one",
       [](Screen& s) {
         // The row shrinks before finish() builds the lines, so the painter sees just these three
         // cells.
         s.rows[0].resize(3);
         s.rows[0][0] = Screen::cellOf(U'\u6F22', kWhite);
         s.rows[0][0].widthClass = kTerminalCellWide;
         s.rows[0][1].widthClass = kTerminalCellContinuation;
         // A right half with empty text and code point 0, unlike the underscore placeholder used
         // elsewhere. It adds nothing to the estimate here, as it has no background.
         s.rows[0][1].text = "";
         s.rows[0][1].codePoint = 0;
       },
       3},
      {"a cell with a combining mark between plain ones",
       [](Screen& s) {
         s.rows[0].resize(3);
         s.rows[0][1].text = "e\xCC\x81";
         s.rows[0][1].codePoint = U'e';
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s = Screen::of({plain(1000)});
    c.make(s);
    const TerminalContent& content = s.finish();
    const Widget w = terminalWidget(&content);
    size_t least = 0;
    // Staying below 256 keeps the budget equal to the capacity, which the formula checked after
    // the loop relies on. The largest value looked for is 2 + 12 + 8 = 22.
    for (size_t capacity = 1; capacity < 256 && least == 0; ++capacity) {
      PaintCanvas canvas(capacity);
      if (widget_render::emitTerminalWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens, false) &&
          !ofKind(canvas, K::draw_text).empty()) {
        least = capacity;
      }
    }
    EXPECT_EQ(least, 2 + c.estimate + 8);
    PaintCanvas roomy;
    ASSERT_TRUE(widget_render::emitTerminalWidget(*roomy.writer, w, vorlin::test::paintStateOf(w), tokens, false));
    ASSERT_FALSE(ofKind(roomy, K::draw_text).empty());
    // Less the frame, the clip and the pop.
    EXPECT_LE(roomy.commands().size() - 3, c.estimate);
  }
}

// A row whose text or path storage runs out is taken back whole: the list,
// the path elements and the text bytes return to their values before it,
// and the closing commands follow.
TEST(TerminalPainter, ARowThatCannotFinishIsTakenBack) {
  const DesignTokens tokens = tokens::standardTheme();
  {
    Screen s = Screen::of({U"abcd", U"efgh"});
    s.cell(0, 0).hasBackground = 1;
    s.cell(0, 0).background = kBlue;
    s.content.cursorVisible = 1;
    PaintCanvas canvas;
    // Three bytes are left and "abcd" needs four. The blue background comes before the text in a
    // row, so it is already in the list when the text fails, and the expected kinds show it
    // removed again. The cursor is left out too, because its row was not painted.
    canvas.writer->textBytesUsed = WidgetCommandWriter::kTextStoreCapacity - 3;
    ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, terminalWidget(&s.finish()),
                                                  vorlin::test::paintStateOf(terminalWidget(&s.finish())), tokens,
                                                  true));
    EXPECT_EQ(canvas.kinds(), (std::vector<K>{K::fill_rect, K::push_clip, K::pop_clip}));
    EXPECT_EQ(canvas.writer->textBytesUsed, WidgetCommandWriter::kTextStoreCapacity - 3);
  }
  {
    Screen s = Screen::of({U"ab", U"\u256D\u2500", U"cd"});
    s.content.cursorVisible = 1;
    s.content.cursorRow = 1;
    s.content.markedVisible = 1;
    s.content.markedRow = 0;
    PaintCanvas canvas;
    // Two path elements are left and an arc takes three. Row 0 keeps its text and its marked cell,
    // while row 1 and the cursor on it are missing. Row 2 needs no path at all but is absent as
    // well: painting ends at the first row that cannot finish.
    canvas.writer->pathElementsUsed = WidgetCommandWriter::kPathElementCapacity - 2;
    ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, terminalWidget(&s.finish()),
                                                  vorlin::test::paintStateOf(terminalWidget(&s.finish())), tokens,
                                                  true));
    EXPECT_EQ(canvas.kinds(), (std::vector<K>{K::fill_rect, K::push_clip, K::draw_text, K::stroke_rect, K::pop_clip}));
    EXPECT_EQ(canvas.writer->pathElementsUsed, WidgetCommandWriter::kPathElementCapacity - 2);
    // Just the two bytes of "ab" remain counted, so nothing of the later rows stays in the text
    // store.
    EXPECT_EQ(canvas.writer->textBytesUsed, 2u);
  }
}

TEST(TerminalPainter, TextPathAndCodePointBudgets) {
  const DesignTokens tokens = tokens::standardTheme();
  // Text bytes: rows of one 8001-byte cell; three fit under 24,576.
  std::string heavy = "a";
  // Each mark is two bytes, so a cell holds 1 + 4000 × 2 = 8001. Three rows take 24,003 bytes and
  // a fourth would make 32,004. The command estimate stays tiny, which isolates the text budget.
  for (int i = 0; i < 4000; ++i) heavy += "\xCC\x81";
  Screen text = Screen::of({U"a", U"a", U"a", U"a", U"a"});
  for (auto& row : text.rows) row[0].text = heavy;
  PaintCanvas a(8192);
  ASSERT_TRUE(widget_render::emitTerminalWidget(*a.writer, terminalWidget(&text.finish()),
                                                vorlin::test::paintStateOf(terminalWidget(&text.finish())), tokens,
                                                false));
  EXPECT_EQ(ofKind(a, K::draw_text).size(), 3u);
  // Path elements: rows of 100 arcs (300 elements); five fit under 1,520.
  std::vector<std::u32string> arcs(8, std::u32string(100, U'\u256D'));
  Screen paths = Screen::of(arcs);
  PaintCanvas b(8192);
  ASSERT_TRUE(widget_render::emitTerminalWidget(
      *b.writer, terminalWidget(&paths.finish(), Rect{0, 0, 900, 400}),
      vorlin::test::paintStateOf(terminalWidget(&paths.finish(), Rect{0, 0, 900, 400})), tokens, false));
  EXPECT_EQ(ofKind(b, K::stroke_path).size(), 500u);
  // Code points: 4 per new one up to 7,680, so 1,920 distinct fit: rows of
  // 1,000 new ones each, the second does not fit.
  std::vector<std::u32string> cjk(3);
  for (size_t r = 0; r < cjk.size(); ++r) {
    // The rows use consecutive blocks of code points without overlap, so each row brings 1,000 new
    // ones. The first costs 4,000; the second would bring the total to 8,000, over 7,680, and the
    // row is left out whole.
    for (char32_t i = 0; i < 1000; ++i) cjk[r] += static_cast<char32_t>(0x4E00 + r * 1000 + i);
  }
  Screen glyphs = Screen::of(cjk);
  PaintCanvas c(8192);
  ASSERT_TRUE(widget_render::emitTerminalWidget(*c.writer, terminalWidget(&glyphs.finish()),
                                                vorlin::test::paintStateOf(terminalWidget(&glyphs.finish())), tokens,
                                                false));
  EXPECT_EQ(ofKind(c, K::draw_text).size(), 1u);
  // Repeated code points cost nothing more.
  std::vector<std::u32string> same(3, cjk[0]);
  // The same 1,000 characters on three rows cost 4,000 once, so the budget counts distinct code
  // points across the whole terminal and not cells.
  Screen repeat = Screen::of(same);
  PaintCanvas d(8192);
  ASSERT_TRUE(widget_render::emitTerminalWidget(*d.writer, terminalWidget(&repeat.finish()),
                                                vorlin::test::paintStateOf(terminalWidget(&repeat.finish())), tokens,
                                                false));
  EXPECT_EQ(ofKind(d, K::draw_text).size(), 3u);
}

// Checks a painted list in two ways: directly with a set, and through the display list's own diff,
// which is what the ids are for.
void expectUniqueIds(const PaintCanvas& canvas) {
  std::set<uint64_t> seen;
  for (const CanvasCommand& c : canvas.commands()) {
    const uint64_t id = c.objectId();
    // Id 0 marks a command without identity, such as the pop, and may occur more than once.
    if (id == 0) continue;
    EXPECT_TRUE(seen.insert(id).second) << "repeated id " << std::hex << id;
  }
  // The diff pairs by id and refuses a list that repeats one.
  std::vector<commands::DisplayListChange> changes(commands::kMaxDisplayListChanges);
  const commands::DisplayList list{canvas.commands().data(), canvas.commands().size()};
  // The list is compared with itself, so a refusal comes from the list's own content and not from
  // a difference between two lists.
  const auto diff = commands::DisplayList::diff(list.commands, list.count, list, changes);
  EXPECT_TRUE(diff) << errorNameText(diff.error());
}

// Row 97, rows from 256, columns from 1024 and widget ids from 2^40 would
// meet other ids under the plain scheme; every id stays unique.
TEST(TerminalPainter, IdsStayUniqueInTallAndWideTerminals) {
  const DesignTokens tokens = tokens::standardTheme();
  // Each limit has a plain reason. Row 97 is 0x61, and 0x61 << 16 is where the frame's id starts;
  // row 256 << 16 is the next widget's base; an id of 2^40 shifted by 24 leaves 64 bits. Box ids
  // at column 2 are 0x6000 + 16, so at eight per column, column 1024 would reach 0x8000, the text
  // ids. The second id is far above 2^40.
  for (const uint64_t id : {kId, uint64_t{0xC0FFEE1234567890}}) {
    std::vector<std::u32string> rows(300, U"a\u2502bc");
    Screen tall = Screen::of(rows);
    for (auto& row : tall.rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        row[i].hasBackground = 1;
        // Alternating colours prevent background runs from merging, so each cell of the row has an
        // id to contribute.
        row[i].background = i % 2 ? kRed : kBlue;
        row[i].attributes = kTerminalAttributeUnderline;
      }
    }
    tall.content.cursorVisible = tall.content.markedVisible = 1;
    // Cursor and marked cell are put on row 97, the row whose plain ids would coincide with
    // theirs.
    tall.content.cursorRow = tall.content.markedRow = 97;
    tall.content.totalRows = 1000;
    tall.content.viewportRows = 300;
    // 300 rows of 18 plus 8 of padding above and below, so every row is inside the frame.
    Widget w = terminalWidget(&tall.finish(), Rect{0, 0, 200, 300 * 18 + 16}, id);
    w.focused = 1;
    PaintCanvas canvas(8192);
    ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens, true));
    // The line character at column 1 is geometry and splits the text, leaving "a" and "bc": two
    // runs on each of 300 rows. The exact count also proves that no budget cut the rows short,
    // which would make the id check weaker.
    EXPECT_EQ(ofKind(canvas, K::draw_text).size(), 600u);
    expectUniqueIds(canvas);

    std::u32string line;
    // Neighbouring columns differ in kind, so neither text nor lines merge, and the 1,100 columns
    // go beyond 1024.
    for (int i = 0; i < 1100; ++i) line += i % 3 == 0 ? U'\u2502' : i % 3 == 1 ? U'x' : U'\u2500';
    Screen wide = Screen::of({line});
    for (size_t i = 0; i < wide.rows[0].size(); ++i) {
      wide.rows[0][i].hasBackground = 1;
      wide.rows[0][i].background = i % 2 ? kRed : kBlue;
      wide.rows[0][i].attributes = i % 5 == 0 ? kTerminalAttributeUnderline : 0;
    }
    PaintCanvas wideCanvas(8192);
    ASSERT_TRUE(widget_render::emitTerminalWidget(
        *wideCanvas.writer, terminalWidget(&wide.finish(), Rect{0, 0, 12000, 100}, id),
        vorlin::test::paintStateOf(terminalWidget(&wide.finish(), Rect{0, 0, 12000, 100}, id)), tokens, false));
    // Makes sure the long row was painted and not left out by a budget; otherwise the uniqueness
    // check would pass on an almost empty list.
    EXPECT_GT(wideCanvas.commands().size(), 2000u);
    expectUniqueIds(wideCanvas);
  }
  // Within the limits the plain scheme holds.
  Screen s = Screen::of({U"a", U"b", U"c", U"d", U"e", U"fghi"});
  s.cell(5, 3).hasBackground = 1;
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, terminalWidget(&s.finish()),
                                                vorlin::test::paintStateOf(terminalWidget(&s.finish())), tokens,
                                                false));
  // Background of column 3 in row 5, with the 1 that row ids start from; the next line is the text
  // run that starts at column 0 of the same row.
  EXPECT_NE(canvas.withId(kW + (5 << 16) + 1 + 3), nullptr);
  EXPECT_NE(canvas.withId(kW + (5 << 16) + 0x8000), nullptr);
}

TEST(TerminalPainter, DegenerateInputPaintsLessButNeverFails) {
  DesignTokens tokens = tokens::standardTheme();
  Screen s = Screen::of({U"ab\u2500\u256D", U"cd"});
  // Bytes that are not valid UTF-8, a code point above the Unicode range and an unknown width
  // class, each in a different cell, so one bad cell does not hide another.
  s.cell(0, 0).text = "\xFF\xC3";
  s.cell(0, 1).codePoint = 0xFFFFFFFF;
  s.cell(1, 0).widthClass = 0xFF;
  s.content.cursorVisible = 1;
  s.content.cursorColumn = 0xFFFF;
  s.content.markedVisible = 1;
  s.content.totalRows = 3;
  s.content.viewportRows = 1;
  // An offset far beyond the 3 rows, and below it a selection whose start lies after its end and
  // outside the row. Both are accepted as they come and must not make the call fail.
  s.content.scrollOffset = 0xFFFFFFFF;
  s.selections.resize(1);
  s.selections[0].hasSelection = 1;
  s.selections[0].selectionStart = 0xFFFF;
  s.selections[0].selectionEnd = 0;
  const TerminalContent& content = s.finish();
  PaintCanvas canvas;
  ASSERT_TRUE(widget_render::emitTerminalWidget(*canvas.writer, terminalWidget(&content),
                                                vorlin::test::paintStateOf(terminalWidget(&content)), tokens, true));
  // Some text is still painted, so bad cells do not cost the whole screen.
  EXPECT_FALSE(ofKind(canvas, K::draw_text).empty());
  // The text size decides row height and cell width, so these values make the grid itself
  // unusable. The call must still succeed and close its clip. No ring follows the pop, since the
  // widget's focused field is not set.
  for (const float size : {std::numeric_limits<float>::quiet_NaN(), 0.0f, -5.0f, 1e30f}) {
    tokens.smallTextSize = size;
    PaintCanvas odd;
    ASSERT_TRUE(widget_render::emitTerminalWidget(*odd.writer, terminalWidget(&content),
                                                  vorlin::test::paintStateOf(terminalWidget(&content)), tokens, true));
    EXPECT_TRUE(odd.commands().back().is(K::pop_clip));
  }
  // A list without room fails as every painter does.
  tokens = tokens::standardTheme();
  PaintCanvas none(0);
  const Status full = widget_render::emitTerminalWidget(
      *none.writer, terminalWidget(&content), vorlin::test::paintStateOf(terminalWidget(&content)), tokens, true);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::DisplayListFull);
}

// Random screens (box and block characters, wide and continuation cells,
// marks, invalid bytes, odd code points, selections, backgrounds) painted
// into lists of random capacity: the call either succeeds with the closing
// commands in place or reports a full list; the list never grows past its
// capacity, the stores past theirs, and no id repeats.
TEST(TerminalPainter, RandomScreensKeepEveryPromise) {
  const DesignTokens tokens = tokens::standardTheme();
  // A fixed seed gives the same screens on each run, and the messages print the round, so a
  // failure can be repeated.
  Rng rng{20261215};
  static const char* kTexts[] = {
      "a", "\xE2\x94\x80", "\xE2\x95\xAD", "\xE2\x96\x88", "\xE6\xBC\xA2", "e\xCC\x81", "\xFF",
      "",  "\xE2\x95\x94", "\xE2\x96\x9A", "\xE2\x95\xB3"};
  // Matches kTexts entry by entry, as one index picks from both; a new entry must be added to both
  // arrays at the same place.
  static const uint32_t kCodePoints[] = {'a', 0x2500, 0x256D, 0x2588, 0x6F22, 'e', 0xFFFD, 0, 0x2554, 0x259A, 0x2573};
  for (int round = 0; round < 300; ++round) {
    Screen s;
    const size_t rows = rng.below(40);
    for (size_t r = 0; r < rows; ++r) {
      // Now and then a row may have up to 1,199 cells, past the 1,024 columns that the plain ids
      // can hold. Rows and whole screens may also be empty.
      std::vector<TerminalCell> row(rng.below(rng.chance(5) ? 1200 : 60));
      for (TerminalCell& c : row) {
        const size_t k = rng.below(std::size(kTexts));
        c.text = kTexts[k];
        // Sometimes the code point is random and no longer agrees with the text, which covers
        // values outside Unicode.
        c.codePoint = rng.chance(3) ? static_cast<uint32_t>(rng.next()) : kCodePoints[k];
        c.widthClass = static_cast<uint8_t>(rng.below(4));
        c.attributes = static_cast<uint8_t>(rng.below(4));
        c.foreground = rng.chance(50) ? kWhite : kRed;
        c.hasBackground = rng.chance(40) ? 1 : 0;
        c.background = rng.chance(50) ? kBlue : kRed;
      }
      s.rows.push_back(std::move(row));
    }
    s.selections.resize(rows);
    for (TerminalLine& l : s.selections) {
      l.hasSelection = rng.chance(20) ? 1 : 0;
      // The two ends are drawn independently, so a selection may run backwards or lie outside its
      // row.
      l.selectionStart = static_cast<uint16_t>(rng.below(80));
      l.selectionEnd = static_cast<uint16_t>(rng.below(80));
    }
    s.content.cursorVisible = s.content.markedVisible = 1;
    // There are at most 39 rows, so the cursor and the marked cell may point below the last one.
    s.content.cursorRow = static_cast<uint16_t>(rng.below(50));
    s.content.markedRow = static_cast<uint16_t>(rng.below(50));
    s.content.cursorShape = static_cast<uint8_t>(rng.next());
    s.content.cursorActive = static_cast<uint8_t>(rng.below(2));
    s.content.totalRows = static_cast<uint32_t>(rng.below(500));
    s.content.viewportRows = static_cast<uint32_t>(rng.below(100));
    s.content.scrollOffset = static_cast<uint32_t>(rng.below(500));
    // Covers a widget without an id, ids from the full 64 bits and small ordinary ones from 1 to
    // 1,000.
    const uint64_t id = rng.chance(20) ? 0 : rng.chance(50) ? rng.next() : rng.below(1000) + 1;
    Widget w = terminalWidget(&s.finish(), Rect{0, 0, rng.range(-50, 9000), rng.range(-50, 900)}, id);
    w.focused = static_cast<uint8_t>(rng.below(2));
    const uint64_t capacity = rng.chance(30) ? rng.below(300) : 300 + rng.below(8000);
    PaintCanvas canvas(capacity);
    // Starting a store almost full makes rows fail part way through, which exercises taking them
    // back with random content.
    canvas.writer->textBytesUsed = rng.chance(10) ? WidgetCommandWriter::kTextStoreCapacity - rng.below(64) : 0;
    canvas.writer->pathElementsUsed = rng.chance(10) ? WidgetCommandWriter::kPathElementCapacity - rng.below(8) : 0;
    const Status painted =
        widget_render::emitTerminalWidget(*canvas.writer, w, vorlin::test::paintStateOf(w), tokens, rng.chance(50));
    // The limits are asserted before the result is looked at, so they hold for calls that fail
    // too.
    ASSERT_LE(canvas.commands().size(), capacity);
    ASSERT_LE(canvas.writer->textBytesUsed, WidgetCommandWriter::kTextStoreCapacity);
    ASSERT_LE(canvas.writer->pathElementsUsed, WidgetCommandWriter::kPathElementCapacity);
    if (!painted) {
      EXPECT_EQ(painted.error(), ErrorName::DisplayListFull) << round;
      // The closing commands are promised for a successful call, so a failed one is not checked
      // for them.
      continue;
    }
    size_t pushes = 0, pops = 0;
    for (const CanvasCommand& c : canvas.commands()) {
      pushes += c.is(K::push_clip) ? 1 : 0;
      pops += c.is(K::pop_clip) ? 1 : 0;
    }
    // Equal counts also hold for an empty frame, where both are 0.
    EXPECT_EQ(pushes, pops) << round;
    if (id != 0) expectUniqueIds(canvas);
  }
}

}  // namespace vorlin::test::widget_render_terminal_test
