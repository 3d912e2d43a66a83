#include "vorlin/text/layout.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vorlin/text/layout_cache.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/text/metrics.hpp"

namespace vorlin::test::text_layout_test {

using namespace vorlin;
using namespace vorlin::text_layout;
using commands::CanvasCommand;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A measurer of our own: every code point is `unit` wide (`space` for a
// space), at its lead byte; the width is the f32 sum of the advances in byte
// order. It counts its calls, and can leave out the advances or answer
// nothing usable.
struct GridMeasurer {
  // The advance cache knows a measurer by its address and callbacks: a new
  // one, perhaps at a reused address, starts a new generation.
  GridMeasurer() { text_measure_cache::text_measure_generation.fetch_add(1); }

  float unit = 10;
  float space = 10;
  bool withAdvances = true;
  bool unusable = false;
  int measureCalls = 0;
  int advanceCalls = 0;

  static uint64_t leadLength(uint8_t b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
  }
  void fill(std::string_view text, float* out) const {
    for (size_t i = 0; i < text.size();) {
      const size_t len = std::min<size_t>(leadLength(static_cast<uint8_t>(text[i])), text.size() - i);
      out[i] = text[i] == ' ' ? space : unit;
      for (size_t k = 1; k < len; ++k) out[i + k] = 0;
      i += len;
    }
  }
  static float measure(void* self, uint64_t, std::string_view text, float) {
    auto* m = static_cast<GridMeasurer*>(self);
    ++m->measureCalls;
    if (m->unusable) return -1;
    std::vector<float> adv(text.size());
    m->fill(text, adv.data());
    float w = 0;
    for (float a : adv) w += a;
    return w;
  }
  static bool measureAdvances(void* self, uint64_t, std::string_view text, std::span<float> out, float) {
    auto* m = static_cast<GridMeasurer*>(self);
    ++m->advanceCalls;
    if (m->unusable || out.size() < text.size()) return false;
    m->fill(text, out.data());
    return true;
  }
  TextMeasurer measurer() {
    return {this, &GridMeasurer::measure, withAdvances ? &GridMeasurer::measureAdvances : nullptr};
  }
};

DrawText textCommand(std::string_view text, float size = 10, commands::Point origin = {0, 0}) {
  DrawText c{};
  c.objectId = 1;
  c.fontId = 1;
  c.text = text.data();
  c.textLen = text.size();
  c.size = size;
  c.origin = origin;
  return c;
}

DrawText withLayout(DrawText c, const TextLayoutOptions& o) {
  c.hasLayout = true;
  c.layout = o;
  return c;
}

TextLayoutOptions optionsOf(const TextMeasurer* m, float maxWidth, TextWrap wrap = TextWrap::none,
                            TextAlign align = TextAlign::start, TextOverflow overflow = TextOverflow::ellipsis,
                            float lineHeight = 0) {
  return {m, maxWidth, lineHeight, wrap, align, overflow};
}

std::vector<TextLayoutLine> layOut(const DrawText& c, const TextLayoutOptions& o, TextLayoutPlan* planOut = nullptr) {
  std::vector<TextLayoutLine> lines(256);
  const TextLayoutPlan plan = layoutTextRunPlan(c, o, lines);
  EXPECT_EQ(plan.error, 0);
  lines.resize(plan.lineCount);
  if (planOut != nullptr) *planOut = plan;
  return lines;
}

std::vector<std::string> lineTexts(std::string_view text, const std::vector<TextLayoutLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.emplace_back(text.substr(l.textStart, l.textLen));
  return out;
}

using Texts = std::vector<std::string>;

// Line breaking over a measurer of 10 per code point (size 10): where lines
// end, which bytes they keep.
TEST(TextLayout, LineBreaks) {
  GridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  struct Case {
    const char* name;
    std::string text;
    TextLayoutOptions options;
    Texts want;
  };
  const Case cases[] = {
      {"empty text is one empty line", "", optionsOf(&m, 0), {""}},
      {"a final line feed makes an empty last line", "abc\n", optionsOf(&m, 0), {"abc", ""}},
      {"a carriage return stays in its line", "a\r\nb", optionsOf(&m, 0), {"a\r", "b"}},
      {"without a max width nothing wraps", "hello world", optionsOf(&m, 0, TextWrap::word), {"hello world"}},
      {"a NaN max width wraps nothing", "hello world", optionsOf(&m, kNaN, TextWrap::word), {"hello world"}},
      {"an infinite max width wraps nothing",
       "hello world",
       optionsOf(&m, std::numeric_limits<float>::infinity(), TextWrap::character),
       {"hello world"}},
      {"wrap none keeps a long line", "hello world", optionsOf(&m, 30, TextWrap::none), {"hello world"}},
      {"the space belongs to neither word", "hello world", optionsOf(&m, 80, TextWrap::word), {"hello", "world"}},
      {"overflow at the space itself", "hello world", optionsOf(&m, 55, TextWrap::word), {"hello", "world"}},
      {"runs of spaces are skipped", "aa   bb", optionsOf(&m, 45, TextWrap::word), {"aa", "bb"}},
      {"a word longer than the line breaks by character",
       "abcdefgh",
       optionsOf(&m, 35, TextWrap::word),
       {"abc", "def", "gh"}},
      {"one code point wider than the line stands alone", "WW", optionsOf(&m, 5, TextWrap::word), {"W", "W"}},
      {"character mode keeps the spaces", "ab cd", optionsOf(&m, 25, TextWrap::character), {"ab", " c", "d"}},
      {"line feeds still break when wrapping", "ab\ncd ef", optionsOf(&m, 45, TextWrap::word), {"ab", "cd", "ef"}},
      {"only whitespace since the start keeps it",
       "   abcdef",
       optionsOf(&m, 25, TextWrap::word),
       {"   ", "ab", "cd", "ef"}},
      {"trailing spaces leave an empty last line", "ab cd   ", optionsOf(&m, 45, TextWrap::word), {"ab", "cd", ""}},
      {"multi-byte code points are never split",
       "\xC3\xA9\xC3\xA9\xE2\x86\x92x",
       optionsOf(&m, 25, TextWrap::character),
       {"\xC3\xA9\xC3\xA9", "\xE2\x86\x92x"}},
  };
  for (const Case& c : cases) {
    const DrawText cmd = textCommand(c.text);
    EXPECT_EQ(lineTexts(c.text, layOut(cmd, c.options)), c.want) << c.name;
  }
}

// Without a measurer the estimates of the built-in faces: "hello" is 22.93
// wide at size 10 and "world" 26.61, so at max width 40 the words wrap.
TEST(TextLayout, HelloWorldWithTheEstimates) {
  const std::string text = "hello world";
  for (const bool own : {false, true}) {
    DrawText cmd = textCommand(text, 10);
    const TextLayoutOptions o = optionsOf(nullptr, 40, TextWrap::word);
    if (own) cmd = withLayout(cmd, o);
    const auto lines = layOut(cmd, o);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].textStart, 0u);
    EXPECT_EQ(lines[0].textLen, 5u);
    EXPECT_NEAR(lines[0].rect.width, 22.93f, 1e-4);
    EXPECT_EQ(lines[1].textStart, 6u);
    EXPECT_EQ(lines[1].textLen, 5u);
    EXPECT_NEAR(lines[1].rect.width, 26.61f, 1e-4);
    EXPECT_FLOAT_EQ(lines[1].baseline, 12.5f);
  }
}

// Wrapping without a measurer adds one estimate per code point instead of
// measuring every prefix again: the running sums are the prefix widths, bit
// for bit.
TEST(TextLayout, RunningEstimatesAreThePrefixWidths) {
  const std::string texts[] = {"hello world", "Wrenly \xC3\xA9\xE2\x86\x92\xE4\xB8\x80 \xF0\x9F\x98\x80!",
                               "\xE9\xFF\x80 bad \xE2\x86", "mono 0123456789"};
  for (const uint64_t font : {1, 2, 4, 70}) {
    for (const std::string& text : texts) {
      float running = 0;
      for (size_t u = 0; u < text.size();) {
        size_t e = u + 1;
        const auto lead = static_cast<uint8_t>(text[u]);
        const size_t len = lead < 0x80             ? 1
                           : (lead & 0xE0) == 0xC0 ? 2
                           : (lead & 0xF0) == 0xE0 ? 3
                           : (lead & 0xF8) == 0xF0 ? 4
                                                   : 1;
        e = std::min(text.size(), u + len);
        running += text_metrics::estimateTextAdvanceForBytes(font, std::string_view(text).substr(u, e - u), 13);
        ASSERT_EQ(std::bit_cast<uint32_t>(running),
                  std::bit_cast<uint32_t>(text_metrics::measureTextWidthForFont(nullptr, font, text.substr(0, e), 13)))
            << "font " << font << ", prefix of " << e << " bytes";
        u = e;
      }
    }
  }
}

// Every way of measuring breaks alike when the widths agree: per-byte
// advances, the measurer's width of each prefix, and a measurer whose
// answers are unusable (the estimates take over, checked against the
// estimates without a measurer).
TEST(TextLayout, TheMeasuringWaysAgree) {
  const std::string text = "The quick brown fox jumps over the lazy dog\nand again";
  for (const TextWrap wrap : {TextWrap::word, TextWrap::character, TextWrap::none}) {
    GridMeasurer withAdvances;
    GridMeasurer widthsOnly;
    widthsOnly.withAdvances = false;
    const TextMeasurer a = withAdvances.measurer();
    const TextMeasurer b = widthsOnly.measurer();
    const DrawText cmd = textCommand(text);
    const auto la = layOut(cmd, optionsOf(&a, 95, wrap));
    const auto lb = layOut(cmd, optionsOf(&b, 95, wrap));
    ASSERT_EQ(la.size(), lb.size());
    for (size_t i = 0; i < la.size(); ++i) {
      EXPECT_EQ(la[i].textStart, lb[i].textStart);
      EXPECT_EQ(la[i].textLen, lb[i].textLen);
      EXPECT_EQ(la[i].visibleTextLen, lb[i].visibleTextLen);
      EXPECT_FLOAT_EQ(la[i].rect.width, lb[i].rect.width);
    }
    EXPECT_EQ(widthsOnly.advanceCalls, 0);

    GridMeasurer broken;
    broken.unusable = true;
    const TextMeasurer c = broken.measurer();
    const auto lc = layOut(cmd, optionsOf(&c, 95, wrap));
    const auto ld = layOut(cmd, optionsOf(nullptr, 95, wrap));
    ASSERT_EQ(lc.size(), ld.size());
    for (size_t i = 0; i < lc.size(); ++i) {
      EXPECT_EQ(lc[i].textStart, ld[i].textStart);
      EXPECT_EQ(lc[i].textLen, ld[i].textLen);
      EXPECT_FLOAT_EQ(lc[i].rect.width, ld[i].rect.width);
    }
  }
}

// The ellipsis with wrap none: a line within max_width + 0.125 keeps all of
// itself; a longer one shows the longest prefix that leaves room for "…",
// less its trailing spaces.
TEST(TextLayout, Ellipsis) {
  struct Case {
    const char* name;
    std::string text;
    float unit;
    float maxWidth;
    TextOverflow overflow;
    std::optional<uint64_t> visible;  // nothing: no ellipsis
    float width;                      // the box, the ellipsis included
    float ellipsis;
  };
  // Ten code points of 10.01 are 100.1 wide, of 10.02 100.2.
  const Case cases[] = {
      {"100.1 wide at max width 100: within the tolerance", "abcdefghij", 10.01f, 100, TextOverflow::ellipsis,
       std::nullopt, 10 * 10.01f, 0},
      {"100.2 wide at max width 100: ellided", "abcdefghij", 10.02f, 100, TextOverflow::ellipsis, 8, 9 * 10.02f,
       10.02f},
      {"clip never ellides", "abcdefghij", 10.02f, 100, TextOverflow::clip, std::nullopt, 10 * 10.02f, 0},
      {"an ellipsis wider than the line shows nothing", "abcdef", 10, 8, TextOverflow::ellipsis, 0, 0, 0},
      {"trailing spaces before the ellipsis go", "ab   cdefgh", 10, 60, TextOverflow::ellipsis, 2, 30, 10},
  };
  for (const Case& c : cases) {
    for (const bool advances : {true, false}) {
      GridMeasurer grid;
      grid.unit = grid.space = c.unit;
      grid.withAdvances = advances;
      const TextMeasurer m = grid.measurer();
      const DrawText cmd =
          withLayout(textCommand(c.text), optionsOf(&m, c.maxWidth, TextWrap::none, TextAlign::start, c.overflow));
      const auto lines = layOut(cmd, cmd.layout);
      ASSERT_EQ(lines.size(), 1u) << c.name;
      const TextLayoutLine& l = lines[0];
      EXPECT_EQ(l.textLen, c.text.size()) << c.name << ": the line keeps all its bytes";
      EXPECT_EQ(l.visibleTextLen, c.visible) << c.name << (advances ? " (advances)" : " (widths)");
      EXPECT_EQ(l.visibleSourceLen, c.visible) << c.name;
      EXPECT_NEAR(l.rect.width, c.width, 1e-3) << c.name;
      EXPECT_NEAR(l.ellipsisWidth, c.ellipsis, 1e-4) << c.name;
    }
  }
}

// Alignment moves a line by the slack to max_width: all of it at the end,
// half of it in the centre; a line wider than max_width stays put.
TEST(TextLayout, Alignment) {
  GridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  struct Case {
    TextAlign align;
    const char* text;  // 10 per code point
    float maxWidth;
    float x;
  };
  const Case cases[] = {
      {TextAlign::center, "abcdefghijkl", 200, 40},
      {TextAlign::end, "abcdefghijkl", 200, 80},
      {TextAlign::start, "abcdefghijkl", 200, 0},
      {TextAlign::center, "abcdefghijkl", 100, 0},
      {TextAlign::end, "abcdefghijkl", kNaN, 0},
      {TextAlign::end, "abcdefghijkl", -50, 0},
      {TextAlign::center, "abcdefghijkl", std::numeric_limits<float>::infinity(), 0},
  };
  for (const Case& c : cases) {
    const DrawText cmd = withLayout(textCommand(c.text, 10, {5, 50}),
                                    optionsOf(&m, c.maxWidth, TextWrap::none, c.align, TextOverflow::clip));
    const auto lines = layOut(cmd, cmd.layout);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].rect.x, 5 + c.x) << commands::textAlignName(c.align) << " at " << c.maxWidth;
    EXPECT_FLOAT_EQ(lines[0].rect.width, 120);
  }
  // The ellipsis counts into the drawn width that is aligned.
  const DrawText cmd = textCommand("abcdefghijkl", 10, {0, 0});
  const auto lines = layOut(cmd, optionsOf(&m, 65, TextWrap::none, TextAlign::end));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].visibleTextLen, 5u);
  EXPECT_FLOAT_EQ(lines[0].rect.width, 60);
  EXPECT_FLOAT_EQ(lines[0].rect.x, 5);
}

// Baselines, boxes and the plan's fields and bounds.
TEST(TextLayout, PlanGeometry) {
  GridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  const std::string text = "ab\nabcd\n";
  const DrawText cmd = textCommand(text, 10, {3, 20});
  TextLayoutPlan plan;
  const auto lines = layOut(cmd, optionsOf(&m, kNaN, TextWrap::word, TextAlign::start, TextOverflow::clip, -4), &plan);
  ASSERT_EQ(lines.size(), 3u);
  // 1.25 × size when the options give no line height.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(lines[i].baseline, 20 + 12.5f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(lines[i].rect.y, lines[i].baseline - 10);
    EXPECT_FLOAT_EQ(lines[i].rect.height, 12.5f);
    EXPECT_FLOAT_EQ(lines[i].rect.x, 3);
    EXPECT_EQ(lines[i].sourceStart, lines[i].textStart);
    EXPECT_EQ(lines[i].sourceLen, lines[i].textLen);
    EXPECT_FALSE(lines[i].visibleTextLen.has_value());
  }
  // Without layout options on the command its boxes take the estimates.
  EXPECT_FLOAT_EQ(lines[1].rect.width, text_metrics::measureTextWidthForFont(nullptr, 1, "abcd", 10));
  EXPECT_EQ(plan.fontId, 1u);
  EXPECT_EQ(plan.textLen, text.size());
  EXPECT_EQ(plan.glyphCount, 0u);
  EXPECT_FLOAT_EQ(plan.size, 10);
  EXPECT_FLOAT_EQ(plan.origin.x, 3);
  EXPECT_FLOAT_EQ(plan.maxWidth, 0) << "NaN taken as 0";
  EXPECT_FLOAT_EQ(plan.lineHeight, 0) << "negative taken as 0";
  EXPECT_EQ(plan.wrap, TextWrap::word);
  EXPECT_EQ(plan.overflow, TextOverflow::clip);
  EXPECT_TRUE(plan.hasBounds);
  EXPECT_EQ(plan.layoutKey,
            textLayoutKey(cmd, optionsOf(&m, kNaN, TextWrap::word, TextAlign::start, TextOverflow::clip, -4)));

  // With the measurer on the command itself, the boxes measure the lines.
  DrawText own = cmd;
  own.hasLayout = true;
  own.layout = optionsOf(&m, 0, TextWrap::none, TextAlign::start, TextOverflow::clip, 16);
  const auto measured = layOut(own, own.layout, &plan);
  ASSERT_EQ(measured.size(), 3u);
  EXPECT_FLOAT_EQ(measured[1].baseline, 36);
  EXPECT_FLOAT_EQ(measured[1].rect.width, 40);
  EXPECT_FLOAT_EQ(measured[2].rect.width, 0);
  EXPECT_FLOAT_EQ(plan.lineHeight, 16);
  // The bounds hold every line: the first box, the widest, down to the last.
  EXPECT_FLOAT_EQ(plan.bounds.x, 3);
  EXPECT_FLOAT_EQ(plan.bounds.y, 10);
  EXPECT_FLOAT_EQ(plan.bounds.width, 40);
  EXPECT_FLOAT_EQ(plan.bounds.height, 16 * 2);
}

TEST(TextLayout, AFullLineListGivesTheZeroPlan) {
  GridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  const DrawText cmd = textCommand("a\nb\nc");
  TextLayoutLine lines[2];
  const TextLayoutPlan plan = layoutTextRunPlan(cmd, optionsOf(&m, 0), lines);
  EXPECT_EQ(plan.error, static_cast<int16_t>(ErrorName::TextLayoutLineListFull));
  // Every other field zero.
  EXPECT_EQ(plan.fontId, 0u);
  EXPECT_EQ(plan.textLen, 0u);
  EXPECT_EQ(plan.layoutKey, 0u);
  EXPECT_EQ(plan.size, 0);
  EXPECT_EQ(plan.lines, nullptr);
  EXPECT_EQ(plan.lineCount, 0u);
  EXPECT_FALSE(plan.hasBounds);
  EXPECT_EQ(plan.bounds.width, 0);
  EXPECT_EQ(plan.maxWidth, 0);
  TextLayoutLine three[3];
  EXPECT_EQ(layoutTextRunPlan(cmd, optionsOf(&m, 0), three).lineCount, 3u);
}

// 64 lines still lay out for textBounds; 65 fail the plan, and the bounds
// come from measuring the whole text as one line.
TEST(TextLayout, TextBoundsFallsBackPastSixtyFourLines) {
  GridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  for (const int lineCount : {64, 65}) {
    std::string text;
    for (int i = 0; i < lineCount; ++i) text += i == 0 ? "abcdef" : "\nab";
    DrawText cmd = textCommand(text, 10, {0, 100});
    cmd.hasLayout = true;
    cmd.layout = optionsOf(&m, 0, TextWrap::none, TextAlign::start, TextOverflow::clip);
    const auto bounds = textBounds(cmd);
    ASSERT_TRUE(bounds.present);
    if (lineCount == 64) {
      // The plan: 64 lines of 12.5 from the first box's top, the widest 60.
      EXPECT_FLOAT_EQ(bounds.rect.y, 90);
      EXPECT_FLOAT_EQ(bounds.rect.height, 64 * 12.5f + 1);
      EXPECT_FLOAT_EQ(bounds.rect.width, 60 + 4.5f);
    } else {
      // One measured line: the whole text (line feeds too) at 10 each.
      const float width = static_cast<float>(text.size()) * 10;
      EXPECT_FLOAT_EQ(bounds.rect.x, -1);
      EXPECT_FLOAT_EQ(bounds.rect.y, 90);
      EXPECT_FLOAT_EQ(bounds.rect.width, width + 4.5f);
      EXPECT_FLOAT_EQ(bounds.rect.height, 12.5f + 1);
    }
  }
}

TEST(TextLayout, TextBoundsOfGlyphsAndTinyText) {
  const commands::PositionedGlyph glyphs[] = {
      {0, 0, 1, 5, 0, 0, 8}, {0, 1, 1, 6, 8, 4, 1},  // below the 0.25 × size floor: counts as 2.5
  };
  DrawText cmd = textCommand("ab", 10, {100, 50});
  cmd.glyphs = glyphs;
  cmd.glyphCount = 2;
  auto b = textBounds(cmd);
  ASSERT_TRUE(b.present);
  // (100, 40) to (110.5, 56.5), padded.
  EXPECT_FLOAT_EQ(b.rect.x, 99);
  EXPECT_FLOAT_EQ(b.rect.y, 40);
  EXPECT_FLOAT_EQ(b.rect.width, 10.5f + 4.5f);
  EXPECT_FLOAT_EQ(b.rect.height, 16.5f + 1);

  // A measurer that answers 0 leaves the floor of 0.25 × size by 1.25 × size.
  GridMeasurer grid;
  grid.unit = 0;
  const TextMeasurer m = grid.measurer();
  DrawText thin = textCommand("abc", 20, {0, 0});
  thin.hasLayout = true;
  thin.layout = optionsOf(&m, 0);
  thin.glyphs = nullptr;
  // Laid out (one line): the box is the line's, 0 wide and 25 tall.
  b = textBounds(thin);
  EXPECT_FLOAT_EQ(b.rect.width, 9);
  EXPECT_FLOAT_EQ(b.rect.height, 27);
  EXPECT_FALSE(textBounds(textCommand("")).present);
}

// Positioned glyphs: lines by glyph advances; in word mode the space glyphs
// at a line's start are skipped and no empty line trails.
TEST(TextLayout, GlyphLines) {
  const std::string text = "ab cd  ";
  std::vector<commands::PositionedGlyph> glyphs;
  for (uint64_t i = 0; i < text.size(); ++i) {
    glyphs.push_back({0, i, 1, static_cast<uint16_t>(i + 1), 10.0f * static_cast<float>(i), 0, 10});
  }
  DrawText cmd = textCommand(text, 10, {0, 0});
  cmd.glyphs = glyphs.data();
  cmd.glyphCount = glyphs.size();
  const auto lines = layOut(cmd, optionsOf(nullptr, 35, TextWrap::word));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].sourceStart, 0u);
  EXPECT_EQ(lines[0].sourceLen, 2u);
  EXPECT_EQ(text.substr(lines[0].textStart, lines[0].textLen), "ab");
  EXPECT_EQ(lines[1].sourceStart, 3u);
  EXPECT_EQ(lines[1].sourceLen, 3u) << "it ends before the last break glyph; no empty line follows";
  EXPECT_EQ(text.substr(lines[1].textStart, lines[1].textLen), "cd ");
  EXPECT_FLOAT_EQ(lines[1].baseline, 12.5f);
  // The second line's box starts at its first glyph.
  EXPECT_FLOAT_EQ(lines[1].rect.x, 0);
  EXPECT_FLOAT_EQ(lines[1].rect.width, 30);
  EXPECT_FLOAT_EQ(lines[1].rect.y, 2.5f);
  EXPECT_FLOAT_EQ(lines[1].rect.height, 12.5f);

  // With wrap none and a short max width: ellided by glyph advances, the
  // trailing break glyph left out.
  const auto ellided = layOut(cmd, optionsOf(nullptr, 40, TextWrap::none));
  ASSERT_EQ(ellided.size(), 1u);
  // "…" estimates at 5.77: room 34.23 holds three glyphs, less the space.
  EXPECT_EQ(ellided[0].visibleSourceLen, 2u);
  EXPECT_EQ(ellided[0].visibleTextLen, 2u);
  EXPECT_NEAR(ellided[0].ellipsisWidth, 5.77f, 1e-4);
  EXPECT_NEAR(ellided[0].rect.width, 25.77f, 1e-4);

  // Only break glyphs: one empty line.
  const std::string spaces = "  ";
  DrawText blank = textCommand(spaces);
  blank.glyphCount = 2;
  const std::vector<commands::PositionedGlyph> own = {{0, 0, 1, 1, 0, 0, 10}, {0, 1, 1, 1, 10, 0, 10}};
  blank.glyphs = own.data();
  const auto blankLines = layOut(blank, optionsOf(nullptr, 100, TextWrap::word));
  ASSERT_EQ(blankLines.size(), 1u);
  EXPECT_EQ(blankLines[0].textLen, 0u);
}

TEST(TextLayout, GlyphTextRanges) {
  // "aé→b": code points at bytes 0, 1, 3, 6; 7 bytes.
  const std::string text =
      "a\xC3\xA9\xE2\x86\x92"
      "b";
  struct Case {
    uint64_t first, count, total;
    Range want;
  };
  // Four glyphs over four code points, then two glyphs over four.
  const Case proportional[] = {
      {0, 1, 4, {0, 1}}, {1, 2, 4, {1, 6}}, {3, 5, 4, {6, 7}}, {0, 1, 2, {0, 3}},
      {1, 1, 2, {3, 7}}, {9, 1, 4, {7, 7}}, {0, 0, 4, {0, 0}}, {0, 1, 0, {0, 0}},
  };
  for (const Case& c : proportional) {
    const Range r = textRangeForGlyphRange(text, c.first, c.count, c.total);
    EXPECT_EQ(r.start, c.want.start) << c.first << "+" << c.count << " of " << c.total;
    EXPECT_EQ(r.end, c.want.end) << c.first << "+" << c.count << " of " << c.total;
  }
  EXPECT_EQ(textRangeForGlyphRange("", 0, 1, 1).end, 0u);
  EXPECT_EQ(textRangeForGlyphRange(text, UINT64_MAX, UINT64_MAX, 3).start, 7u) << "no overflow";

  // Own ranges are clamped and moved back to code point starts.
  const std::vector<commands::PositionedGlyph> glyphs = {
      {0, 0, 1, 1, 0, 0, 5},
      {0, 2, 1, 2, 5, 0, 5},     // inside é: back to 1, its end 3 moved back to 3
      {0, 4, 100, 3, 10, 0, 5},  // inside →, past the end: 3 to 7
      {0, 6, 0, 4, 15, 0, 5},    // no range of its own
  };
  Range r = textRangeForGlyphRangeWithGlyphs(text, glyphs, 1, 1);
  EXPECT_EQ(r.start, 1u);
  EXPECT_EQ(r.end, 3u);
  r = textRangeForGlyphRangeWithGlyphs(text, glyphs, 0, 3);
  EXPECT_EQ(r.start, 0u);
  EXPECT_EQ(r.end, 7u);
  // One glyph without a range of its own: the proportional range of all.
  r = textRangeForGlyphRangeWithGlyphs(text, glyphs, 2, 2);
  EXPECT_EQ(r.start, 3u);
  EXPECT_EQ(r.end, 7u);

  DrawText cmd = textCommand("a b\tc");
  const std::vector<commands::PositionedGlyph> five = {{0, 0, 1, 1, 0, 0, 5},
                                                       {0, 1, 1, 1, 0, 0, 5},
                                                       {0, 2, 1, 1, 0, 0, 5},
                                                       {0, 3, 1, 1, 0, 0, 5},
                                                       {0, 4, 0, 1, 0, 0, 5}};
  cmd.glyphs = five.data();
  cmd.glyphCount = five.size();
  const bool breaks[] = {false, true, false, true, false};
  for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(isGlyphTextBreak(cmd, i), breaks[i]) << i;
  EXPECT_FALSE(isGlyphTextBreak(cmd, 5));
}

// Line boxes of text lines measure only from what the advance cache
// already holds: before the whole text is cached they take the measurer's
// width; they never fill the cache themselves.
TEST(TextLayout, LineBoundsOnlyLookTheCacheUp) {
  // A measurer whose width is not the sum of its advances shows which way
  // was taken.
  struct Skewed {
    static float measure(void*, uint64_t, std::string_view text, float) { return 7.0f * text.size(); }
    static bool advances(void* self, uint64_t, std::string_view text, std::span<float> out, float) {
      ++*static_cast<int*>(self);
      for (size_t i = 0; i < text.size(); ++i) out[i] = 3;
      return true;
    }
  };
  int advanceCalls = 0;
  const TextMeasurer m{&advanceCalls, &Skewed::measure, &Skewed::advances};
  const std::string text = "unique text for the cache test";
  DrawText cmd = textCommand(text);
  cmd.hasLayout = true;
  cmd.layout = optionsOf(&m, 0);
  const Range line{0, 6};
  EXPECT_FLOAT_EQ(textLineBounds(cmd, line, line, 10, 12.5f).width, 42);
  EXPECT_EQ(advanceCalls, 0) << "a lookup only";
  ASSERT_NE(text_measure_cache::textRunAdvances(&m, cmd.fontId, text, cmd.size), nullptr);
  EXPECT_EQ(advanceCalls, 1);
  EXPECT_FLOAT_EQ(textLineBounds(cmd, line, line, 10, 12.5f).width, 18);
  // Another size is another cache entry.
  cmd.size = 11;
  EXPECT_FLOAT_EQ(textLineBounds(cmd, line, line, 10, 12.5f).width, 42);
  // A new generation makes the cached advances stale.
  cmd.size = 10;
  text_measure_cache::text_measure_generation.fetch_add(1);
  EXPECT_FLOAT_EQ(textLineBounds(cmd, line, line, 10, 12.5f).width, 42);
  EXPECT_EQ(advanceCalls, 1);
}

// FNV-1a 64 from the standard offset basis.
uint64_t fnv(std::string_view s, uint64_t h = 0xcbf29ce484222325ull) {
  for (const char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

TEST(TextLayoutKey, SeedsAndWhatTheKeyCovers) {
  EXPECT_EQ(fnv("glyph_run"), kGlyphRunKeySeed);
  EXPECT_EQ(fnv("text_layout"), kTextLayoutKeySeed);
  EXPECT_EQ(kGlyphRunKeySeed, 0xf344cfdbba168ac7ull);
  EXPECT_EQ(kTextLayoutKeySeed, 0x157cf5681e319699ull);

  // Stage 1 of a plain command written out byte by byte.
  const DrawText cmd = textCommand("hi", 12, {1, 2});
  std::string stage1;
  const auto le = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) stage1.push_back(static_cast<char>(v >> (8 * i)));
  };
  le(1, 8);
  le(std::bit_cast<uint32_t>(12.0f), 4);
  le(std::bit_cast<uint32_t>(1.0f), 4);
  le(std::bit_cast<uint32_t>(2.0f), 4);
  stage1 += "hi";
  le(0, 8);
  le(0, 1);
  const uint64_t s1 = fnv(stage1, kGlyphRunKeySeed);
  std::string stage2;
  for (int i = 0; i < 8; ++i) stage2.push_back(static_cast<char>(s1 >> (8 * i)));
  const auto le2 = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) stage2.push_back(static_cast<char>(v >> (8 * i)));
  };
  le2(std::bit_cast<uint32_t>(50.0f), 4);
  le2(0, 4);  // a NaN line height hashes as 0
  le2(1, 8);  // word
  le2(2, 8);  // end
  stage2 += "text_overflow";
  le2(1, 8);
  EXPECT_EQ(textLayoutKey(cmd, optionsOf(nullptr, 50, TextWrap::word, TextAlign::end, TextOverflow::clip, kNaN)),
            fnv(stage2, kTextLayoutKeySeed));

  // Everything that changes the layout changes the key.
  const TextLayoutOptions base = optionsOf(nullptr, 50, TextWrap::word);
  const uint64_t k0 = textLayoutKey(cmd, base);
  DrawText other = cmd;
  other.origin.y = 3;
  EXPECT_NE(textLayoutKey(other, base), k0);
  other = cmd;
  other.hasLayout = true;
  other.layout = base;
  EXPECT_NE(textLayoutKey(other, base), k0) << "the command's own options count";
  TextLayoutOptions wider = base;
  wider.maxWidth = 51;
  EXPECT_NE(textLayoutKey(cmd, wider), k0);
  TextLayoutOptions clipped = base;
  clipped.overflow = TextOverflow::clip;
  EXPECT_NE(textLayoutKey(cmd, clipped), k0);
  // The measurer itself is not part of the key.
  GridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  TextLayoutOptions measured = base;
  measured.measurer = &m;
  EXPECT_EQ(textLayoutKey(cmd, measured), k0);
}

// The splitmix64 chain written out as the steps say, beside the library's.
uint64_t mixNoFold(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  return (z ^ (z >> 27)) * 0x94d049bb133111ebull;
}

TEST(TextLayoutKeyHash, FollowsTheSplitmixChain) {
  TextLayoutPlan plan{};
  plan.layoutKey = 0x0123456789abcdefull;
  plan.fontId = 4;
  plan.size = 13;
  plan.origin = {-0.0f, 7.5f};
  plan.maxWidth = 200;
  plan.lineHeight = 0;
  plan.align = TextAlign::center;
  plan.wrap = TextWrap::character;
  plan.glyphCount = 3;
  plan.textLen = 11;
  const auto bits = [](float v) -> uint64_t { return v == 0 ? 0 : std::bit_cast<uint32_t>(v); };
  uint64_t h = mixNoFold(plan.layoutKey ^ plan.fontId);
  for (const uint64_t v :
       {bits(13), bits(0), bits(7.5f), bits(200), bits(0), uint64_t{(1u << 8) | 2u}, uint64_t{(3ull << 20) ^ 11}}) {
    h = mixNoFold((h ^ (h >> 31)) ^ v);
  }
  h ^= h >> 31;
  EXPECT_EQ(text_layout_cache::textLayoutKeyHash(plan), h);

  // Both zeros hash alike; the slot is the low 13 bits.
  TextLayoutPlan plus = plan;
  plus.origin.x = 0.0f;
  EXPECT_EQ(text_layout_cache::textLayoutKeyHash(plus), h);
  EXPECT_EQ(text_layout_cache::textLayoutCacheSlot(h), h & 8191);
  plus.align = TextAlign::end;
  EXPECT_NE(text_layout_cache::textLayoutKeyHash(plus), h);
}

// Hostile bytes and options: layout never reads outside the text, every
// line lies within it in order, and the run ends.
TEST(TextLayout, RandomBytesAndOptionsStayInBounds) {
  std::mt19937 rng(1234);
  GridMeasurer grid;
  const TextMeasurer m = grid.measurer();
  const float widths[] = {0, -3, kNaN, 0.5f, 9, 25, 100, std::numeric_limits<float>::infinity()};
  const uint8_t alphabet[] = {'a', ' ', '\t', '\n', '\r', 0xC3, 0xA9, 0xE2, 0x86, 0x92, 0xF0, 0x9F, 0x80, 0xFF, 0x00};
  for (int trial = 0; trial < 3000; ++trial) {
    std::string text(rng() % 40, '\0');
    for (char& c : text) c = static_cast<char>(alphabet[rng() % std::size(alphabet)]);
    // A copy on the heap, exactly as long as the text, so AddressSanitizer
    // catches a read past its end.
    std::vector<char> heap(text.begin(), text.end());
    DrawText cmd = textCommand(std::string_view(heap.data(), heap.size()), trial % 7 == 0 ? kNaN : 10);
    const TextLayoutOptions o{trial % 3 == 0 ? nullptr : &m,     widths[rng() % std::size(widths)],
                              widths[rng() % std::size(widths)], static_cast<TextWrap>(rng() % 3),
                              static_cast<TextAlign>(rng() % 3), static_cast<TextOverflow>(rng() % 2)};
    if (trial % 2 == 0) {
      cmd.hasLayout = true;
      cmd.layout = o;
    }
    std::vector<TextLayoutLine> lines(128);
    const TextLayoutPlan plan = layoutTextRunPlan(cmd, o, lines);
    ASSERT_EQ(plan.error, 0);
    ASSERT_GE(plan.lineCount, 1u);
    uint64_t lastEnd = 0;
    for (uint64_t i = 0; i < plan.lineCount; ++i) {
      const TextLayoutLine& l = lines[i];
      ASSERT_GE(l.textStart, lastEnd) << "trial " << trial;
      ASSERT_LE(l.textStart + l.textLen, text.size()) << "trial " << trial;
      if (l.visibleTextLen) {
        ASSERT_LE(*l.visibleTextLen, l.textLen);
      }
      lastEnd = l.textStart + l.textLen;
    }
    (void)textBounds(cmd);
    (void)CanvasCommand::of(cmd).bounds();
  }
}

}  // namespace vorlin::test::text_layout_test
