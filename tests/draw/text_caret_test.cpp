/*
 * Checks caret rectangles, selection rectangles and point hits of the text layout against
 * hand-worked geometry. A fake measurer with fixed widths, or positioned glyphs, make the expected
 * numbers round; the last tests use the built-in width estimates instead and compare them with
 * measured prefixes and with FreeType. Most tests walk a table: each row becomes a draw command,
 * goes through one layout call and is compared field by field. Commands and options only point at
 * text, glyphs and measurer, so those locals must outlive the calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/freetype_face.hpp"
#include "vorlin/font/font_ttf.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/text/layout.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin::test::caret_geometry_tests {

using namespace vorlin::text_layout;

// Every code point is `unit` wide (a space `space`), at its lead byte, so
// carets land on round numbers.
struct CaretGridMeasurer {
  // Widths cached for an earlier measurer could be found again if this one reuses its address.
  // Starting a new generation makes those entries stale.
  CaretGridMeasurer() { text_measure_cache::text_measure_generation.fetch_add(1); }

  float unit = 10;
  float space = 10;

  // Writes one advance per byte, so `out` must hold `text.size()` floats. Continuation bytes get
  // 0, which makes a prefix sum at a boundary the caret position: "a\xC3\xA9z" gives 10, 10, 0,
  // 10.
  void fill(std::string_view text, float* out) const {
    for (size_t i = 0; i < text.size();) {
      // The length is at least 1, so the loop moves on at every byte, stray or malformed ones
      // included.
      const size_t len = std::max<size_t>(utf8LeadLength(static_cast<uint8_t>(text[i]), text.size() - i), 1);
      out[i] = text[i] == ' ' ? space : unit;
      for (size_t k = 1; k < len; ++k) out[i + k] = 0;
      i += len;
    }
  }
  // The three masks exclude each other, so one at most changes `n`: 0xE2 matches only the second
  // and gives 3. ASCII and stray continuation bytes stay at 1, and `left` caps a sequence cut off
  // by the end of the text.
  static size_t utf8LeadLength(uint8_t b, size_t left) {
    size_t n = 1;
    if ((b & 0xE0) == 0xC0) n = 2;
    if ((b & 0xF0) == 0xE0) n = 3;
    if ((b & 0xF8) == 0xF0) n = 4;
    return std::min(n, left);
  }
  // Sums the same advances that `fill` hands out, so measuring by width and by advances agree. The
  // unnamed arguments are ignored: widths do not scale with the text size.
  static float measure(void* self, uint64_t, std::string_view text, float) {
    std::vector<float> adv(text.size());
    static_cast<CaretGridMeasurer*>(self)->fill(text, adv.data());
    float w = 0;
    for (float a : adv) w += a;
    return w;
  }
  // A span that is too short is refused before anything is written.
  static bool measureAdvances(void* self, uint64_t, std::string_view text, std::span<float> out, float) {
    if (out.size() < text.size()) return false;
    static_cast<CaretGridMeasurer*>(self)->fill(text, out.data());
    return true;
  }
  // The returned struct carries `this`, so the grid must stay alive and in place while the
  // measurer is in use. Changes to `unit` or `space` show through it, except where widths are
  // already cached.
  TextMeasurer measurer() { return {this, &CaretGridMeasurer::measure, &CaretGridMeasurer::measureAdvances}; }
};

// Size 10 at origin (0, 10): line i has its box at y = 12.5 × i, 12.5 high.
DrawText caretCommand(std::string_view text, const TextLayoutOptions& options) {
  DrawText c{};
  c.fontId = 1;
  // Pointer and length only, no copy: the string behind `text` has to outlive the command.
  c.text = text.data();
  c.textLen = text.size();
  c.size = 10;
  // The y is the first baseline. With size 10 the box top is 10 - 10 = 0, which keeps the expected
  // rectangles free of offsets.
  c.origin = {0, 10};
  // The command carries the options as well, because line boxes take the measurer from the
  // command; without it they would fall back to the estimates.
  c.hasLayout = true;
  c.layout = options;
  return c;
}

// A `maxWidth` of 0 sets no limit, and a `lineHeight` of 0 gives 1.25 × size, so 12.5 here.
TextLayoutOptions caretOptions(const TextMeasurer* m, float maxWidth, TextWrap wrap,
                               TextOverflow overflow = TextOverflow::clip, float lineHeight = 0) {
  // Positional initialisation: the line height comes third in the struct although it is the last
  // parameter here. Swapping it with `maxWidth` would still compile.
  return {m, maxWidth, lineHeight, wrap, TextAlign::start, overflow};
}

TEST(CaretGeometry, CaretRects) {
  CaretGridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  struct Case {
    const char* name;
    std::string text;
    TextLayoutOptions options;
    uint64_t offset;
    bool affinity;
    Rect want;
  };
  // Two rows worth tracing: "abc   def" at width 40 breaks after byte 3 and resumes at byte 6, so
  // offset 4 lies in the skipped spaces and goes to x 0 of the second line. At width 55 the
  // ellipsis takes 10 and leaves 45, room for four letters; the box ends at 40 + 10 = 50, where
  // hidden offset 8 lands.
  const Case cases[] = {
      {"start of the text", "abc", caretOptions(&m, 0, TextWrap::none), 0, false, {0, 0, 1, 12.5f}},
      {"inside the text", "abc", caretOptions(&m, 0, TextWrap::none), 2, false, {20, 0, 1, 12.5f}},
      {"past the end is the end", "abc", caretOptions(&m, 0, TextWrap::none), 99, false, {30, 0, 1, 12.5f}},
      {"inside a two-byte code point is its start",
       "a\xC3\xA9z",
       caretOptions(&m, 0, TextWrap::none),
       2,
       false,
       {10, 0, 1, 12.5f}},
      {"inside a three-byte code point is its start",
       "\xE2\x82\xAC"
       "b",
       caretOptions(&m, 0, TextWrap::none),
       2,
       false,
       {0, 0, 1, 12.5f}},
      {"character wrap point, earlier line",
       "abcdef",
       caretOptions(&m, 30, TextWrap::character),
       3,
       false,
       {30, 0, 1, 12.5f}},
      {"character wrap point, later line",
       "abcdef",
       caretOptions(&m, 30, TextWrap::character),
       3,
       true,
       {0, 12.5f, 1, 12.5f}},
      {"a line feed makes no shared offset",
       "abc\ndef",
       caretOptions(&m, 0, TextWrap::none),
       3,
       true,
       {30, 0, 1, 12.5f}},
      {"after the line feed", "abc\ndef", caretOptions(&m, 0, TextWrap::none), 4, false, {0, 12.5f, 1, 12.5f}},
      {"inside skipped spaces: left end of the later line",
       "abc   def",
       caretOptions(&m, 40, TextWrap::word),
       4,
       false,
       {0, 12.5f, 1, 12.5f}},
      {"a tiny line height still gives 1 x 1",
       "abc",
       caretOptions(&m, 0, TextWrap::none, TextOverflow::clip, 0.25f),
       1,
       false,
       {10, 0, 1, 1}},
      {"empty text", "", caretOptions(&m, 0, TextWrap::none), 5, true, {0, 0, 1, 12.5f}},
      {"hidden bytes of an ellided line sit at its right end",
       "abcdefghij",
       caretOptions(&m, 55, TextWrap::none, TextOverflow::ellipsis),
       8,
       false,
       {50, 0, 1, 12.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawText cmd = caretCommand(c.text, c.options);
    const OptionalRect r = layoutTextCaretRectWithAffinity(cmd, c.options, c.offset, c.affinity);
    // Stops the whole test at the first row without a caret, since the rectangle below means
    // nothing then. The trace names the row.
    ASSERT_TRUE(r.present);
    EXPECT_FLOAT_EQ(r.rect.x, c.want.x);
    EXPECT_FLOAT_EQ(r.rect.y, c.want.y);
    EXPECT_FLOAT_EQ(r.rect.width, c.want.width);
    EXPECT_FLOAT_EQ(r.rect.height, c.want.height);
  }
}

TEST(CaretGeometry, SelectionRects) {
  CaretGridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  // A second grid whose spaces have no width, for the row that expects a selected piece to be
  // widened to 1.
  CaretGridMeasurer zeroSpace;
  zeroSpace.space = 0;
  const TextMeasurer mz = zeroSpace.measurer();
  struct Want {
    uint64_t start, end;
    Rect rect;
  };
  struct Case {
    const char* name;
    std::string text;
    TextLayoutOptions options;
    // Either order is allowed: the row with 4 and 1 expects the range 1 to 4.
    uint64_t a, b;
    size_t capacity;
    std::vector<Want> want;
  };
  // Five lines of three letters and four line feeds make 19 bytes, and line i starts at byte 4 ×
  // i.
  const std::string five = "aaa\nbbb\nccc\nddd\neee";
  // A line feed belongs to no rectangle, so 1 to 6 of "abc\ndef" splits into 1 to 3 and 4 to 6.
  // When the entries run out, the last one takes in all remaining lines: with three entries the
  // third covers bytes 8 to 19, from y 25 and 3 × 12.5 = 37.5 high.
  const Case cases[] = {
      {"empty range", "abc", caretOptions(&m, 0, TextWrap::none), 2, 2, 4, {}},
      {"empty once snapped", "\xC3\xA9", caretOptions(&m, 0, TextWrap::none), 0, 1, 4, {}},
      {"capacity 0", "abc", caretOptions(&m, 0, TextWrap::none), 0, 3, 0, {}},
      {"one line, either order", "abcdef", caretOptions(&m, 0, TextWrap::none), 4, 1, 4, {{1, 4, {10, 0, 30, 12.5f}}}},
      {"an end inside a code point",
       "a\xC3\xA9z",
       caretOptions(&m, 0, TextWrap::none),
       0,
       2,
       4,
       {{0, 1, {0, 0, 10, 12.5f}}}},
      {"a zero-wide piece is 1 wide",
       "a b",
       caretOptions(&mz, 0, TextWrap::none),
       1,
       2,
       4,
       {{1, 2, {10, 0, 1, 12.5f}}}},
      {"across a hard break",
       "abc\ndef",
       caretOptions(&m, 0, TextWrap::none),
       1,
       6,
       4,
       {{1, 3, {10, 0, 20, 12.5f}}, {4, 6, {0, 12.5f, 20, 12.5f}}}},
      {"five lines into three entries",
       five,
       caretOptions(&m, 0, TextWrap::none),
       0,
       five.size(),
       3,
       {{0, 3, {0, 0, 30, 12.5f}}, {4, 7, {0, 12.5f, 30, 12.5f}}, {8, 19, {0, 25, 30, 37.5f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawText cmd = caretCommand(c.text, c.options);
    // The length of the vector is the capacity the layout sees, and it may be 0.
    std::vector<TextSelectionRect> rects(c.capacity);
    const uint64_t n = layoutTextSelectionRects(cmd, c.options, c.a, c.b, rects);
    // Has to be fatal: the loop indexes both `rects` and `c.want` up to `n`.
    ASSERT_EQ(n, c.want.size());
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(rects[i].start, c.want[i].start) << i;
      EXPECT_EQ(rects[i].end, c.want[i].end) << i;
      EXPECT_FLOAT_EQ(rects[i].rect.x, c.want[i].rect.x) << i;
      EXPECT_FLOAT_EQ(rects[i].rect.y, c.want[i].rect.y) << i;
      EXPECT_FLOAT_EQ(rects[i].rect.width, c.want[i].rect.width) << i;
      EXPECT_FLOAT_EQ(rects[i].rect.height, c.want[i].rect.height) << i;
    }
  }
}

TEST(CaretGeometry, HitTests) {
  CaretGridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  struct Case {
    const char* name;
    std::string text;
    TextLayoutOptions options;
    float x, y;
    uint64_t offset;
    bool affinity;
  };
  const TextLayoutOptions plain = caretOptions(&m, 0, TextWrap::none);
  // Three letters fit a line, so "abcdef" wraps at offset 3, which both lines share. Affinity
  // tells the two places apart.
  const TextLayoutOptions chars = caretOptions(&m, 30, TextWrap::character);
  const TextLayoutOptions ellipsis = caretOptions(&m, 55, TextWrap::none, TextOverflow::ellipsis);
  // Hits go to the nearer side of a code point: the middle of the second letter is 15, so 14 gives
  // offset 1 and 16 gives 2. With the two-byte letter in that place, 16 gives 3, the next
  // boundary. In the ellided rows the visible text ends at 40 and the ellipsis at 50, so 45
  // answers 4 but 55 answers the full length, 10.
  const Case cases[] = {
      {"left of the line", "abc", plain, -5, 5, 0, false},
      {"left half of a code point", "abc", plain, 14, 5, 1, false},
      {"right half of a code point", "abc", plain, 16, 5, 2, false},
      {"right of the line", "abc", plain, 500, 5, 3, false},
      {"above the first line", "abc\ndef", plain, 16, -40, 2, false},
      {"below the last line", "abc\ndef", plain, 500, 900, 7, false},
      {"a multi-byte code point is never split", "a\xC3\xA9z", plain, 16, 5, 3, false},
      {"left of a wrapped line: the wrap point, later line", "abcdef", chars, 0, 15, 3, true},
      {"inside a wrapped line", "abcdef", chars, 12, 15, 4, false},
      {"end of the earlier line", "abcdef", chars, 500, 5, 3, false},
      {"start after a hard break has no affinity", "abc\ndef", plain, -1, 15, 4, false},
      {"over the visible text of an ellided line", "abcdefghij", ellipsis, 14, 5, 1, false},
      {"over the ellipsis: end of the visible text", "abcdefghij", ellipsis, 45, 5, 4, false},
      {"beyond the ellipsis: end of the full line", "abcdefghij", ellipsis, 55, 5, 10, false},
      {"empty text", "", plain, 40, 5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DrawText cmd = caretCommand(c.text, c.options);
    const TextCaretPosition p = layoutTextCaretPositionForPoint(cmd, c.options, c.x, c.y);
    // Empty text must answer a position too, offset 0.
    ASSERT_TRUE(p.present);
    EXPECT_EQ(p.offset, c.offset);
    EXPECT_EQ(p.affinity, c.affinity);
  }
}

// Positioned glyphs: a ligature's caret is shared out over its code points;
// glyphs without their own bytes take a proportional share of the line.
TEST(CaretGeometry, GlyphLines) {
  const std::string text = "fix";
  // "fi" as one glyph of advance 12, then "x" of advance 8, placed from -5:
  // the line box starts at its first glyph.
  const PositionedGlyph own[] = {{.textStart = 0, .textLen = 2, .glyphId = 1, .x = -5, .advance = 12},
                                 {.textStart = 2, .textLen = 1, .glyphId = 2, .x = 7, .advance = 8}};
  // These glyphs name no bytes. Three glyphs over three code points get one each, so the carets
  // fall on the glyph edges.
  const PositionedGlyph bare[] = {{.glyphId = 1, .x = 0, .advance = 10},
                                  {.glyphId = 2, .x = 10, .advance = 10},
                                  {.glyphId = 3, .x = 20, .advance = 10}};
  // No measurer is needed here, as the widths come from the glyph advances.
  const TextLayoutOptions options = caretOptions(nullptr, 0, TextWrap::none);
  DrawText withOwn = caretCommand(text, options);
  // The first glyph's x of -5 is taken out again, so the line starts at 100 rather than 95, and
  // "x" stands at 100 + 7 + 5 = 112.
  withOwn.origin = {100, 10};
  withOwn.glyphs = own;
  withOwn.glyphCount = 2;
  DrawText withBare = caretCommand(text, options);
  withBare.glyphs = bare;
  withBare.glyphCount = 3;

  // Serves both tables: `x` is the expected result for the carets and the input for the hits.
  struct Case {
    const char* name;
    const DrawText* command;
    uint64_t offset;
    float x;
  };
  // The ligature's advance of 12 is split evenly over its two code points, 6 each, which puts
  // offset 1 at 106. The end is 100 + 12 + 8 = 120.
  const Case carets[] = {
      {"start", &withOwn, 0, 100},
      {"inside the ligature", &withOwn, 1, 106},
      {"after the ligature", &withOwn, 2, 112},
      {"end", &withOwn, 3, 120},
      {"bare glyphs: start", &withBare, 0, 0},
      {"bare glyphs: second", &withBare, 1, 10},
      {"bare glyphs: third", &withBare, 2, 20},
      {"bare glyphs: end", &withBare, 3, 30},
  };
  for (const Case& c : carets) {
    SCOPED_TRACE(c.name);
    const OptionalRect r = layoutTextCaretRectWithAffinity(*c.command, options, c.offset, false);
    ASSERT_TRUE(r.present);
    EXPECT_FLOAT_EQ(r.rect.x, c.x);
  }
  // Inside the ligature the halves count per code point: 102 is nearer to 100 than to 106, and 108
  // lies before 109, the middle between 106 and 112.
  const Case hits[] = {
      {"left of the line", &withOwn, 0, 96},
      {"near the ligature's start", &withOwn, 0, 102},
      {"inside the ligature", &withOwn, 1, 108},
      {"past the ligature", &withOwn, 2, 113},
      {"right end", &withOwn, 3, 200},
      {"bare glyphs: left half", &withBare, 1, 14},
      {"bare glyphs: right half", &withBare, 2, 16},
  };
  for (const Case& c : hits) {
    SCOPED_TRACE(c.name);
    const TextCaretPosition p = layoutTextCaretPositionForPoint(*c.command, options, c.x, 5);
    ASSERT_TRUE(p.present);
    EXPECT_EQ(p.offset, c.offset);
  }
}

// A line cut for an ellipsis places its glyphs from the box of what it
// shows: a hidden glyph left of the others must not move the carets and
// hits off the painted glyphs.
TEST(CaretGeometry, AnEllipsizedLineKeepsCaretsOnItsVisibleGlyphs) {
  const std::string text = "abcd";
  const PositionedGlyph glyphs[] = {{.textStart = 0, .textLen = 1, .glyphId = 1, .x = 0, .advance = 10},
                                    {.textStart = 1, .textLen = 1, .glyphId = 2, .x = 10, .advance = 10},
                                    {.textStart = 2, .textLen = 1, .glyphId = 2, .x = 20, .advance = 10},
                                    {.textStart = 3, .textLen = 1, .glyphId = 2, .x = -50, .advance = 10}};
  // The advances add up to 40, over the limit of 35. The estimated ellipsis is 5.77 wide and
  // leaves 29.23, enough for two glyphs, so the one at x -50 is hidden.
  const TextLayoutOptions options = caretOptions(nullptr, 35, TextWrap::none, TextOverflow::ellipsis);
  DrawText cmd = caretCommand(text, options);
  cmd.origin = {100, 10};
  cmd.glyphs = glyphs;
  cmd.glyphCount = 4;
  const OptionalRect caret = layoutTextCaretRectWithAffinity(cmd, options, 1, false);
  ASSERT_TRUE(caret.present);
  // The origin plus the second glyph's x. Had the hidden glyph counted into the box, the line
  // would start from -50 and this caret would be at 160.
  EXPECT_FLOAT_EQ(caret.rect.x, 110);
  const TextCaretPosition hit = layoutTextCaretPositionForPoint(cmd, options, 111, 5);
  ASSERT_TRUE(hit.present);
  EXPECT_EQ(hit.offset, 1u);
}

// Without a measurer the caret stands where the estimated prefix ends, the
// same width the painters and the layout measure.
TEST(CaretGeometry, EstimatesMatchMeasuredPrefixes) {
  const std::string text = "Wide \xC3\xA9t\xC3\xA9 caf\xC3\xA9";
  const TextLayoutOptions options = caretOptions(nullptr, 0, TextWrap::none);
  const DrawText cmd = caretCommand(text, options);
  // Goes byte by byte, through the second bytes of the accented letters and up to the end of the
  // text.
  for (uint64_t o = 0; o <= text.size(); ++o) {
    const uint64_t start = utf8::boundaryAtOrBefore(text, o);
    // Font 1 and size 10 repeat what `caretCommand` sets and must change with it.
    const float want = text_metrics::measureTextWidthForFont(nullptr, 1, std::string_view(text).substr(0, start), 10);
    const OptionalRect r = layoutTextCaretRectWithAffinity(cmd, options, o, false);
    ASSERT_TRUE(r.present);
    EXPECT_FLOAT_EQ(r.rect.x, want) << o;
    // Hitting just right of that caret answers it back.
    if (start == o && o < text.size()) {
      // Offsets inside a code point are left out because a hit answers only boundaries. The 0.01
      // keeps the point in the left half of the next code point.
      EXPECT_EQ(layoutTextCaretPositionForPoint(cmd, options, want + 0.01f, 5).offset, o) << o;
    }
  }
}

// FreeType reads the built-in sans face on its own: with the estimates,
// every caret of a wrapped text stands at the sum of FreeType's advances of
// the code points before it in its line, and a point a quarter into a glyph
// hits before it, three quarters in after it.
TEST(CaretGeometry, CaretsStandWhereFreeTypeAdvancesPutThem) {
  FreeTypeFace ft(font_ttf::geistRegularBytes());
  ASSERT_TRUE(ft.ready());
  const float upem = static_cast<float>(ft.face()->units_per_EM);
  // Glyphs past the last entry of the horizontal metrics table share that entry's advance, hence
  // the clamp to this index below.
  const FT_UInt lastMetric = font_ttf::geist_regular.hmetric_count - 1u;
  // Takes a single byte as the code point, so it works for ASCII text only. `FT_LOAD_NO_SCALE`
  // gives font units, which are scaled to size 13 by hand.
  const auto advance = [&](char c) {
    FT_Fixed units = 0;
    const FT_UInt g = FT_Get_Char_Index(ft.face(), static_cast<FT_ULong>(static_cast<uint8_t>(c)));
    EXPECT_EQ(FT_Get_Advance(ft.face(), std::min(g, lastMetric), FT_LOAD_NO_SCALE, &units), 0);
    return 13.0f * (static_cast<float>(units) / upem);
  };
  const std::string text = "Wavy fields keep their carets in view";
  const TextLayoutOptions options = caretOptions(nullptr, 90, TextWrap::word);
  DrawText cmd = caretCommand(text, options);
  // Must match the 13 in `advance`. The origin stays at y 10, so the first box starts at -3; the
  // checks read y from the line instead of assuming 0.
  cmd.size = 13;
  std::vector<TextLayoutLine> lines(16);
  const TextLayoutPlan plan = layoutTextRunPlan(cmd, options, lines);
  ASSERT_EQ(plan.error, 0);
  // At least three lines, so that wrap points are really covered.
  ASSERT_GT(plan.lineCount, 2u);
  for (uint64_t li = 0; li < plan.lineCount; ++li) {
    const TextLayoutLine& line = lines[li];
    float x = line.rect.x;
    for (uint64_t o = line.textStart; o <= line.textStart + line.textLen; ++o) {
      SCOPED_TRACE(o);
      // Affinity true: a wrap point's caret belongs to the later line.
      const OptionalRect caret = layoutTextCaretRectWithAffinity(cmd, options, o, o == line.textStart);
      ASSERT_TRUE(caret.present);
      // `x` is a running float sum, and rounding can build up along the line, hence a tolerance.
      EXPECT_NEAR(caret.rect.x, x, 1e-3f);
      EXPECT_FLOAT_EQ(caret.rect.y, line.rect.y);
      // The end of the line has a caret but no glyph after it: the next byte is a skipped space or
      // the end of the text.
      if (o == line.textStart + line.textLen) break;
      const float a = advance(text[o]);
      const float midY = line.rect.y + line.rect.height * 0.5f;
      EXPECT_EQ(layoutTextCaretPositionForPoint(cmd, options, x + 0.25f * a, midY).offset, o);
      EXPECT_EQ(layoutTextCaretPositionForPoint(cmd, options, x + 0.75f * a, midY).offset, o + 1);
      x += a;
    }
  }
}

}  // namespace vorlin::test::caret_geometry_tests
