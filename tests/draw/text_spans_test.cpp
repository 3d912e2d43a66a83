// Rich-text span layout: words across spans, wrapping, alignment, limits,
// the per-thread layout cache and the fragment slice helpers. Widths come
// from a measurer with fixed per-code-point widths (with and without per-byte
// advances, which must agree), so every position can be worked out by hand.
// Tests of the cache's counters run on a thread of their own, so they start
// from an empty cache whatever ran before.
#include "vorlin/text/spans.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vorlin/root/utf8.hpp"
#include "vorlin/text/measure_cache.hpp"

namespace vorlin::test::text_spans_test {

using namespace vorlin;
using namespace vorlin::text_spans;
using commands::TextWrap;

// Both values are fed in as scales, widths, sizes and x positions. NaN compares unequal to itself,
// so results that may contain it have to be compared through same() and not with EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Ems of a code point: 'i' half an em, 'W' two, the combining acute accent
// (U+0301) nothing, anything else (invalid sequences and CR included) one.
float emOf(std::string_view cp) {
  // The argument has to be exactly one step as cut by utf8::stepLength, because each comparison is
  // against a whole sequence. At size 10 the results are 5, 20, 0 and 10, which float holds
  // exactly, so sums of them can be checked with EXPECT_EQ.
  if (cp == "i") return 0.5f;
  if (cp == "W") return 2.0f;
  if (cp == "\xCC\x81") return 0.0f;
  return 1.0f;
}

// The two measurers store this as their callback data, so a copied FixedMeasurer would still count
// its calls in the original. The tests therefore keep one local object and hand out pointers to
// its members, and the object must outlive every layout that uses them.
struct FixedMeasurer {
  int widthCalls = 0;
  int advanceCalls = 0;
  TextMeasurer withAdvances{this, &width, &advances};
  TextMeasurer widthOnly{this, &width, nullptr};

  // The font id is ignored, so bold, mono and regular text are equally wide here, and a change of
  // font can show up in fontId but not in a position. The loop ends because each step moves
  // forward by at least one byte.
  static float width(void* self, uint64_t, std::string_view text, float size) {
    ++static_cast<FixedMeasurer*>(self)->widthCalls;
    float w = 0;
    for (size_t i = 0; i < text.size();) {
      const size_t n = utf8::stepLength(text, i);
      w += emOf(text.substr(i, n)) * size;
      i += n;
    }
    return w;
  }
  // The whole advance goes on the first byte of a sequence and zero on its other bytes, so summing
  // any byte range gives the same total as width() when the range starts and ends on code point
  // boundaries. out needs one element for each byte of text.
  static bool advances(void* self, uint64_t, std::string_view text, std::span<float> out, float size) {
    ++static_cast<FixedMeasurer*>(self)->advanceCalls;
    for (size_t i = 0; i < text.size();) {
      const size_t n = utf8::stepLength(text, i);
      out[i] = emOf(text.substr(i, n)) * size;
      for (size_t k = 1; k < n; ++k) out[i + k] = 0;
      i += n;
    }
    return true;
  }
};

// Same answers as FixedMeasurer::width, but another callback.
float otherWidth(void* self, uint64_t fontId, std::string_view text, float size) {
  // It forwards to the same code, so only the function pointer differs. That lets the cache test
  // show that the callback's address is part of the key even when the widths would be equal.
  return FixedMeasurer::width(self, fontId, text, size);
}

// The span views the text and does not own it, so a std::string passed here must outlive the span
// and any fragment made from it.
TextSpan plain(std::string_view text) {
  TextSpan s;
  s.text = text;
  return s;
}
TextSpan mono(std::string_view text) {
  TextSpan s = plain(text);
  s.mono = true;
  return s;
}
TextSpan bold(std::string_view text) {
  TextSpan s = plain(text);
  s.weight = static_cast<uint8_t>(TextSpanWeight::bold);
  return s;
}
TextSpan scaled(std::string_view text, float scale) {
  TextSpan s = plain(text);
  s.scale = scale;
  return s;
}

// Size 10 makes one em ten units, which is the scale behind the expected numbers below. The
// options keep the measurer's pointer, and the fonts stay at their defaults, under which a plain
// span is laid out in font 1 and a mono one in font 2.
TextSpanLayoutOptions optionsWith(const TextMeasurer* measurer, float maxWidth = 1000, TextWrap wrap = TextWrap::word,
                                  uint8_t align = 0) {
  TextSpanLayoutOptions o;
  o.measurer = measurer;
  o.size = 10;
  o.maxWidth = maxWidth;
  o.wrap = wrap;
  o.align = align;
  return o;
}

// %g keeps six significant digits and drops trailing zeros, so 110 prints as "110" and 12.5 as
// "12.5". Differences beyond the sixth digit vanish here, which is why the exact values are
// compared separately.
std::string number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// "span:'text'@line xX wW", with control bytes as escapes.
std::string describe(const TextSpanFragment& f) {
  std::string text;
  for (const char c : f.text) {
    if (c == '\t') {
      text += "\\t";
    } else if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x80) {
      // The cast to uint8_t matters: where char is signed, 0xC3 would be widened to a negative int
      // and printed with eight hex digits, which does not fit the buffer. With the cast the result
      // is four characters, such as \xC3, and the terminator.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<uint8_t>(c));
      text += buf;
    } else {
      text += c;
    }
  }
  return std::to_string(f.span) + ":'" + text + "'@" + std::to_string(f.line) + " x" + number(f.x) + " w" +
         number(f.width);
}

// Checks what must hold for every layout: fragments lie inside the text of a
// laid-out span, hold no line break, and keep the line order.
void expectWellFormed(std::span<const TextSpan> spans, const TextSpanLayout& l) {
  // A failing ASSERT leaves just this helper, not the test that called it, so collect() goes on to
  // copy the fragments after a failure here.
  ASSERT_LE(l.fragments.size(), kMaxFragments);
  uint64_t line = 0;
  for (const TextSpanFragment& f : l.fragments) {
    // This has to be a fatal check that comes before the next line, since f.span is used there as
    // an index into spans.
    ASSERT_LT(f.span, std::min(spans.size(), kMaxSpans));
    const std::string_view text = spans[f.span].text;
    // The addresses are subtracted as integers because subtracting pointers into different strings
    // is undefined. If the fragment started before the text, the result would wrap to a huge
    // number, so the check below compares the start pointers first.
    const auto at = reinterpret_cast<uintptr_t>(f.text.data()) - reinterpret_cast<uintptr_t>(text.data());
    EXPECT_FALSE(f.text.empty());
    EXPECT_TRUE(f.text.data() >= text.data() && at + f.text.size() <= text.size()) << describe(f);
    EXPECT_EQ(f.text.find_first_of("\r\n"), std::string_view::npos) << describe(f);
    // Lines may repeat, since a line can hold several fragments, and may be skipped, since an
    // empty line has none, but they must not go backwards.
    EXPECT_GE(f.line, line);
    line = f.line;
  }
  // Even a paragraph with no spans, or with nothing but empty ones, counts as one line.
  EXPECT_GE(l.lineCount, 1u);
}

// A copy of a layout that stays usable after the fragment buffer is gone. The views in raw still
// point into the texts of the spans, so those strings have to live as long as raw is read.
struct Laid {
  std::vector<std::string> fragments;
  std::vector<TextSpanFragment> raw;
  uint64_t lineCount = 0;
  float lineHeight = 0;
  float widest = 0;
  float height = 0;
  bool truncated = false;
};

// The layout is checked before it is copied, so each test that goes through layOut() or
// layOutCached() also checks the general rules without asking for them.
Laid collect(std::span<const TextSpan> spans, const TextSpanLayout& l) {
  expectWellFormed(spans, l);
  Laid out;
  for (const TextSpanFragment& f : l.fragments) {
    out.fragments.push_back(describe(f));
    out.raw.push_back(f);
  }
  out.lineCount = l.lineCount;
  out.lineHeight = l.lineHeight;
  out.widest = l.widest;
  out.height = l.height;
  out.truncated = l.truncated;
  return out;
}

// The buffer lives on this function's stack, so the fragments are copied out by collect() before
// it returns. It has room for kMaxFragments, which means a truncated result comes from the
// layout's own limits and not from a short buffer.
Laid layOut(std::span<const TextSpan> spans, const TextSpanLayoutOptions& o, uint64_t firstLine = 0) {
  std::array<TextSpanFragment, kMaxFragments> buffer{};
  return collect(spans, layoutTextSpansUncached(spans, o, firstLine, buffer));
}

// This goes through the cache of the calling thread, so whether it hits depends on what ran
// earlier on that thread. Tests that look at the counters call it inside onFreshThread().
Laid layOutCached(std::span<const TextSpan> spans, const TextSpanLayoutOptions& o) {
  std::array<TextSpanFragment, kMaxFragments> buffer{};
  return collect(spans, layoutTextSpans(spans, o, buffer));
}

// Equal, or both NaN: odd input may leave NaN widths on both sides.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Texts are compared by address and length, not by content, so both layouts must come from spans
// over the same strings. The size check is fatal because the loop indexes b.raw with a's
// positions. Floats must be equal to the last bit of their value, as no tolerance is applied.
void expectSameFragments(const Laid& a, const Laid& b) {
  ASSERT_EQ(a.raw.size(), b.raw.size());
  for (size_t i = 0; i < a.raw.size(); ++i) {
    const TextSpanFragment& x = a.raw[i];
    const TextSpanFragment& y = b.raw[i];
    EXPECT_EQ(x.span, y.span) << i;
    EXPECT_EQ(x.text.data(), y.text.data()) << i;
    EXPECT_EQ(x.text.size(), y.text.size()) << i;
    EXPECT_EQ(x.line, y.line) << i;
    EXPECT_EQ(x.fontId, y.fontId) << i;
    EXPECT_TRUE(same(x.x, y.x)) << i << " x " << x.x << " " << y.x;
    EXPECT_TRUE(same(x.width, y.width)) << i << " width " << x.width << " " << y.width;
    EXPECT_TRUE(same(x.baseline, y.baseline)) << i << " baseline " << x.baseline << " " << y.baseline;
    EXPECT_TRUE(same(x.size, y.size)) << i << " size " << x.size << " " << y.size;
  }
  EXPECT_EQ(a.lineCount, b.lineCount);
  EXPECT_TRUE(same(a.lineHeight, b.lineHeight)) << "lineHeight " << a.lineHeight << " " << b.lineHeight;
  EXPECT_TRUE(same(a.widest, b.widest)) << "widest " << a.widest << " " << b.widest;
  EXPECT_TRUE(same(a.height, b.height)) << "height " << a.height << " " << b.height;
  EXPECT_EQ(a.truncated, b.truncated);
}

// The thread is joined before returning, so the body may capture locals of the test by reference.
// A failing ASSERT inside the body ends the body alone.
void onFreshThread(const std::function<void()>& body) {
  std::thread t(body);
  t.join();
}

// ---- style ----

TEST(TextSpanStyle, FontFollowsWeightSlantAndMonoOnTheBuiltInSansOnly) {
  struct Case {
    uint64_t font;
    uint8_t weight;
    bool italic;
    bool mono;
    uint64_t expected;
  };
  // Columns are font, weight, italic, mono and the expected id. Font 1 has variants: weight 1
  // gives 3 and weight 2 gives 4, but both give 6 once italic is set. Weight 3 counts as regular,
  // giving 1 or 5. Mono overrides weight and slant, so {1, 2, true, true} gives 2. Font 70 ignores
  // weight and slant but still yields to mono, and font 3 chosen directly stays 3.
  const Case cases[] = {
      {1, 0, false, false, 1}, {1, 0, true, false, 5},   {1, 1, false, false, 3}, {1, 1, true, false, 6},
      {1, 2, false, false, 4}, {1, 2, true, false, 6},   {1, 3, false, false, 1}, {1, 3, true, false, 5},
      {1, 2, true, true, 2},   {70, 2, true, false, 70}, {70, 0, false, true, 2}, {3, 0, false, false, 3},
  };
  for (const Case& c : cases) {
    TextSpan s = plain("x");
    s.weight = c.weight;
    s.italic = c.italic;
    s.mono = c.mono;
    TextSpanLayoutOptions o;
    o.font = c.font;
    o.monoFont = 2;
    EXPECT_EQ(spanFontId(s, o), c.expected) << c.font << " " << int(c.weight) << " " << c.italic << " " << c.mono;
  }
}

TEST(TextSpanStyle, UnusableScalesCountAsOne) {
  TextSpanLayoutOptions o;
  o.size = 10;
  // Each value is checked through both functions, so the font size cannot drift from the scale it
  // is derived from: a factor of one leaves size 10 at 10.
  for (const float scale : {0.0f, -2.0f, kNaN, kInf, -kInf}) {
    EXPECT_EQ(effectiveSpanScale(scaled("x", scale)), 1.0f) << scale;
    EXPECT_EQ(spanFontSize(scaled("x", scale), o), 10.0f) << scale;
  }
  EXPECT_EQ(spanFontSize(scaled("x", 1.5f), o), 15.0f);
}

// ---- measuring ----

TEST(MeasureSpanSlice, CrTakesNoWidthExceptInTheExactMeasure) {
  FixedMeasurer m;
  for (const TextMeasurer* measurer : {&m.withAdvances, &m.widthOnly}) {
    const TextSpanLayoutOptions o = optionsWith(measurer);
    // Four CRs sit in the text: one inside, two in a row and one at the end. emOf() gives a CR one
    // em, so a slice measure that passed them on to the measurer would return 95 instead of 55.
    const std::string_view text = "ab\rc\r\rWi\r";
    const TextSpan s = plain(text);
    // a, b and c add 10 each, W adds 20 and i adds 5, which makes 55. The exact measure below adds
    // 10 for each of the four CRs and reaches 95.
    EXPECT_EQ(measureSpanSlice(s, text, o), 10 + 10 + 10 + 20 + 5);
    EXPECT_EQ(measureSpanSliceExact(s, text, o), 55 + 4 * 10);
    // The slice is the first CR alone, so nothing is left to measure once it is skipped.
    EXPECT_EQ(measureSpanSlice(s, text.substr(2, 1), o), 0);
    EXPECT_EQ(measureSpanSlice(s, text.substr(0, 0), o), 0);
    EXPECT_EQ(measureSpanSliceExact(s, {}, o), 0);
    // Bytes from elsewhere are measured by width.
    EXPECT_EQ(measureSpanSlice(s, "iii", o), 15);
    // The span's scale applies.
    EXPECT_EQ(measureSpanSlice(scaled(text, 2), text.substr(0, 2), o), 40);
  }
}

TEST(MeasureSpanSlice, SlicesOfTheSpanTextSumItsAdvancesWhenTheMeasurerHasThem) {
  FixedMeasurer m;
  const TextSpanLayoutOptions o = optionsWith(&m.withAdvances);
  // Byte offsets are a at 0, W at 1, the accent at 2 and 3, and i at 4. From offset 1 the advances
  // are 20, 0, 0 and 5, which gives the 25 below.
  const std::string text = "aW\xCC\x81i";  // a, W, combining acute, i
  const TextSpan s = plain(text);
  m.widthCalls = 0;
  EXPECT_EQ(measureSpanSlice(s, std::string_view(text).substr(1), o), 25);
  EXPECT_EQ(measureSpanSlice(s, std::string_view(text).substr(2, 2), o), 0);  // the accent alone
  // No width call means the two slices were answered from advances alone. The advance calls get
  // only a lower bound, so the test does not fix how often the advances are fetched.
  EXPECT_EQ(m.widthCalls, 0);
  EXPECT_GE(m.advanceCalls, 1);
  // A slice that starts inside a sequence takes the advances of its bytes.
  EXPECT_EQ(measureSpanSlice(s, std::string_view(text).substr(3), o), 5);
}

TEST(MeasureSpanSlice, WithoutAMeasurerTheEstimatesOfTheSpansFontAnswer) {
  TextSpanLayoutOptions o = optionsWith(nullptr);
  TextSpan s = bold("Hello");
  // With no measurer, the span's style still picks the font: bold on the default font is 4, and
  // the estimate for that font is expected unchanged.
  EXPECT_EQ(measureSpanSlice(s, s.text, o), text_metrics::measureTextWidthForFont(nullptr, 4, "Hello", 10));
  s.mono = true;
  // Mono wins over the bold weight set above and takes 0.6 em per character, so five characters at
  // size 10 give 30. The comparison allows rounding because 0.6 has no exact float value.
  EXPECT_FLOAT_EQ(measureSpanSlice(s, s.text, o), 5 * 0.6f * 10);
}

// ---- layout ----

struct LayoutCase {
  const char* name;
  std::vector<TextSpan> spans;
  float maxWidth;
  TextWrap wrap;
  uint8_t align;
  // Fragments are written in the form that describe() produces, so a mismatch reads as text, span,
  // line, x and width together.
  std::vector<std::string> fragments;
  // Lines without a fragment count as well: "ab\n\ncd" has two fragments but three lines.
  uint64_t lineCount;
  // Blanks that are dropped at the end of a line do not count, so "ab " gives 20. Blanks between
  // words do, so "ab cd" gives 50.
  float widest;
};

// The spans view string literals, so the returned cases stay valid after this function ends. A
// std::string built in here would leave them dangling.
std::vector<LayoutCase> layoutCases() {
  constexpr TextWrap word = TextWrap::word;
  // This has to equal the slack that the layout itself allows. 1/64 is a power of two, so 30 -
  // 1/64 is exact in float: 30 units still fit into 29.984375 but not into 29.96875.
  constexpr float kTolerance = 1.0f / 64;
  return {
      {"no spans", {}, 100, word, 0, {}, 1, 0},
      {"only empty spans", {plain(""), plain("")}, 100, word, 0, {}, 1, 0},
      {"one line", {plain("hello world")}, 1000, word, 0, {"0:'hello world'@0 x0 w110"}, 1, 110},
      {"ends with LF", {plain("ab\ncd\n")}, 100, word, 0, {"0:'ab'@0 x0 w20", "0:'cd'@1 x0 w20"}, 2, 20},
      {"two LFs leave an empty line", {plain("ab\n\ncd")}, 100, word, 0, {"0:'ab'@0 x0 w20", "0:'cd'@2 x0 w20"}, 3, 20},
      {"a lone LF", {plain("\n")}, 100, word, 0, {}, 1, 0},
      {"two lone LFs", {plain("\n\n")}, 100, word, 0, {}, 2, 0},
      {"CR LF is one break", {plain("ab\r\ncd")}, 100, word, 0, {"0:'ab'@0 x0 w20", "0:'cd'@1 x0 w20"}, 2, 20},
      {"CR inside a word takes no width",
       {plain("ab\rcd")},
       40,
       word,
       0,
       {"0:'ab'@0 x0 w20", "0:'cd'@0 x20 w20"},
       1,
       40},
      {"CR lets the rest of a word wrap",
       {plain("ab\rcd")},
       30,
       word,
       0,
       {"0:'ab'@0 x0 w20", "0:'cd'@1 x0 w20"},
       2,
       20},
      {"only CRs", {plain("\r\r"), plain("\r")}, 100, word, 0, {}, 1, 0},
      {"CR LF pairs only", {plain("\r\n\r\n")}, 100, word, 0, {}, 2, 0},
      {"leading blanks dropped", {plain(" \t ab")}, 100, word, 0, {"0:'ab'@0 x0 w20"}, 1, 20},
      {"leading blanks kept in mono", {mono("  ab")}, 100, word, 0, {"0:'  ab'@0 x0 w40"}, 1, 40},
      {"indentation after LF kept in mono",
       {mono("ab  \n  cd")},
       100,
       word,
       0,
       {"0:'ab'@0 x0 w20", "0:'  cd'@1 x0 w40"},
       2,
       40},
      {"blanks at a wrap dropped", {plain("aa bb")}, 25, word, 0, {"0:'aa'@0 x0 w20", "0:'bb'@1 x0 w20"}, 2, 20},
      {"trailing blanks never placed", {plain("ab  \t")}, 100, word, 0, {"0:'ab'@0 x0 w20"}, 1, 20},
      {"blanks before LF never placed",
       {plain("ab  \ncd")},
       100,
       word,
       0,
       {"0:'ab'@0 x0 w20", "0:'cd'@1 x0 w20"},
       2,
       20},
      {"blanks across spans",
       {plain("ab "), plain(" cd")},
       100,
       word,
       0,
       {"0:'ab '@0 x0 w30", "1:' cd'@0 x30 w30"},
       1,
       60},
      {"blanks across spans at a wrap are all dropped",
       {plain("ab "), plain(" cd")},
       45,
       word,
       0,
       {"0:'ab'@0 x0 w20", "1:'cd'@1 x0 w20"},
       2,
       20},
      {"blanks around a CR", {plain("ab \r cd")}, 100, word, 0, {"0:'ab '@0 x0 w30", "0:' cd'@0 x30 w30"}, 1, 60},
      {"blanks around a CR at a wrap are all dropped",
       {plain("ab \r cd")},
       45,
       word,
       1,
       {"0:'ab'@0 x12.5 w20", "0:'cd'@1 x12.5 w20"},
       2,
       20},
      {"adjacent spans wrap as one word",
       {plain("aaa "), bold("bb"), plain(",c")},
       55,
       word,
       0,
       {"0:'aaa'@0 x0 w30", "1:'bb'@1 x0 w20", "2:',c'@1 x20 w20"},
       2,
       40},
      {"a word runs on over an empty span",
       {plain("x "), plain("ab"), plain(""), plain("cd")},
       45,
       word,
       0,
       {"0:'x'@0 x0 w10", "1:'ab'@1 x0 w20", "3:'cd'@1 x20 w20"},
       2,
       40},
      {"a span opening with a blank ends the word",
       {plain("ab"), plain(" cd")},
       35,
       word,
       0,
       {"0:'ab'@0 x0 w20", "1:'cd'@1 x0 w20"},
       2,
       20},
      {"long word on an empty line breaks",
       {plain("abcdefg")},
       25,
       word,
       0,
       {"0:'ab'@0 x0 w20", "0:'cd'@1 x0 w20", "0:'ef'@2 x0 w20", "0:'g'@3 x0 w10"},
       4,
       20},
      {"long word after content starts a line",
       {plain("x abcdefg")},
       35,
       word,
       0,
       {"0:'x'@0 x0 w10", "0:'abc'@1 x0 w30", "0:'def'@2 x0 w30", "0:'g'@3 x0 w10"},
       4,
       30},
      {"one code point per line at least",
       {plain("aWc")},
       5,
       word,
       0,
       {"0:'a'@0 x0 w10", "0:'W'@1 x0 w20", "0:'c'@2 x0 w10"},
       3,
       20},
      {"breaks between code points",
       {plain("\xC3\xA9\xC3\xA9\xC3\xA9")},
       25,
       word,
       0,
       {"0:'\\xC3\\xA9\\xC3\\xA9'@0 x0 w20", "0:'\\xC3\\xA9'@1 x0 w10"},
       2,
       20},
      {"a zero-width mark stays with its letter",
       {plain("ae\xCC\x81"
              "b")},
       20,
       word,
       0,
       {"0:'ae\\xCC\\x81'@0 x0 w20", "0:'b'@1 x0 w10"},
       2,
       20},
      {"fits within 1/64", {plain("abc")}, 30 - kTolerance, word, 0, {"0:'abc'@0 x0 w30"}, 1, 30},
      {"beyond 1/64 breaks",
       {plain("abc")},
       30 - 2 * kTolerance,
       word,
       0,
       {"0:'ab'@0 x0 w20", "0:'c'@1 x0 w10"},
       2,
       20},
      {"word and blank fit within 1/64", {plain("ab cd")}, 50 - kTolerance, word, 0, {"0:'ab cd'@0 x0 w50"}, 1, 50},
      {"center", {plain("ab\nabcd")}, 100, word, 1, {"0:'ab'@0 x40 w20", "0:'abcd'@1 x30 w40"}, 2, 40},
      {"end ignores the trailing blank", {plain("ab ")}, 100, word, 2, {"0:'ab'@0 x80 w20"}, 1, 20},
      {"align 3 acts as start", {plain("ab")}, 100, word, 3, {"0:'ab'@0 x0 w20"}, 1, 20},
      {"center with wrap none stays", {plain("ab")}, 100, TextWrap::none, 1, {"0:'ab'@0 x0 w20"}, 1, 20},
      {"an overfull line is not shifted", {plain("W")}, 15, word, 2, {"0:'W'@0 x0 w20"}, 1, 20},
      {"center shifts every span of the line",
       {plain("ab "), bold("cd")},
       100,
       word,
       1,
       {"0:'ab '@0 x25 w30", "1:'cd'@0 x55 w20"},
       1,
       50},
      {"wrap none ignores the width",
       {plain("abcdefg hij")},
       20,
       TextWrap::none,
       0,
       {"0:'abcdefg hij'@0 x0 w105"},
       1,
       105},
      {"character wrap breaks words",
       {plain("abcdef")},
       35,
       TextWrap::character,
       0,
       {"0:'abc'@0 x0 w30", "0:'def'@1 x0 w30"},
       2,
       30},
      {"character wrap drops a blank that would end the line",
       {plain("ab cd")},
       35,
       TextWrap::character,
       0,
       {"0:'ab'@0 x0 w20", "0:'cd'@1 x0 w20"},
       2,
       20},
      {"character wrap keeps a blank when a code point follows it",
       {plain("ab cd")},
       45,
       TextWrap::character,
       0,
       {"0:'ab c'@0 x0 w40", "0:'d'@1 x0 w10"},
       2,
       40},
      {"zero width does not wrap", {plain("abc def")}, 0, word, 0, {"0:'abc def'@0 x0 w70"}, 1, 70},
      {"negative width does not wrap", {plain("abc def")}, -5, word, 0, {"0:'abc def'@0 x0 w70"}, 1, 70},
      {"NaN width does not wrap", {plain("abc def")}, kNaN, word, 1, {"0:'abc def'@0 x0 w70"}, 1, 70},
      {"infinite width does not wrap", {plain("abc def")}, kInf, word, 2, {"0:'abc def'@0 x0 w70"}, 1, 70},
      {"tabs are blanks", {plain("a\tb")}, 100, word, 0, {"0:'a\\tb'@0 x0 w30"}, 1, 30},
      {"invalid bytes are laid out", {plain("a\xFF\xE9")}, 100, word, 0, {"0:'a\\xFF\\xE9'@0 x0 w30"}, 1, 30},
  };
}

TEST(LayoutTextSpans, CasesAgreeWithAndWithoutAdvancesAndThroughTheCache) {
  FixedMeasurer m;
  for (const LayoutCase& c : layoutCases()) {
    // The same expectations serve both measurers, so a case fails if summing advances and
    // measuring widths ever lead to different breaks.
    for (const TextMeasurer* measurer : {&m.withAdvances, &m.widthOnly}) {
      SCOPED_TRACE(std::string(c.name) + (measurer->measureAdvances ? " (advances)" : " (widths)"));
      const TextSpanLayoutOptions o = optionsWith(measurer, c.maxWidth, c.wrap, c.align);
      const Laid laid = layOut(c.spans, o);
      EXPECT_EQ(laid.fragments, c.fragments);
      EXPECT_EQ(laid.lineCount, c.lineCount);
      EXPECT_EQ(laid.widest, c.widest);
      // The automatic line height is 1.25 times the size. No case here sets a scale, so 12.5 holds
      // for the whole table, and the height is that times the line count, empty lines included.
      EXPECT_EQ(laid.lineHeight, 12.5f);
      EXPECT_EQ(laid.height, 12.5f * static_cast<float>(c.lineCount));
      EXPECT_FALSE(laid.truncated);
      // The first call may have to fill the entry and the second can then be answered from it, so
      // both the storing and the reading path are compared with the uncached layout. The counters
      // are left alone because this runs on the shared test thread.
      for (const Laid& cached : {layOutCached(c.spans, o), layOutCached(c.spans, o)}) {
        expectSameFragments(cached, laid);
      }
    }
  }
}

TEST(LayoutTextSpans, FragmentsCarryFontSizeAndBaseline) {
  FixedMeasurer m;
  TextSpan italicMedium = plain("cc");
  italicMedium.weight = static_cast<uint8_t>(TextSpanWeight::medium);
  italicMedium.italic = true;
  const TextSpan spans[] = {plain("aa "), bold("bb\n"), italicMedium, mono(" dd")};
  const Laid laid = layOut(spans, optionsWith(&m.withAdvances));
  ASSERT_EQ(laid.raw.size(), 4u);
  const uint64_t fonts[] = {1, 4, 6, 2};
  // The first baseline lies one font size down, at 10, and the next one line height further, at
  // 12.5 + 10 = 22.5.
  const float baselines[] = {10, 10, 22.5f, 22.5f};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(laid.raw[i].span, i);
    EXPECT_EQ(laid.raw[i].fontId, fonts[i]);
    EXPECT_EQ(laid.raw[i].size, 10);
    EXPECT_EQ(laid.raw[i].baseline, baselines[i]);
  }
}

TEST(LayoutTextSpans, ScaleRaisesTheWholeParagraphsLineHeightAndFirstBaseline) {
  FixedMeasurer m;
  // An unusable scale has to fall back to one everywhere at once: in the widths, the fragment's
  // size, the line height and the baseline. A NaN that slipped into one of them would spread to
  // all later positions.
  for (const float badScale : {0.0f, kNaN, -1.0f, kInf}) {
    const TextSpan spans[] = {scaled("ab", badScale)};
    const Laid laid = layOut(spans, optionsWith(&m.withAdvances));
    EXPECT_EQ(laid.fragments, std::vector<std::string>{"0:'ab'@0 x0 w20"}) << badScale;
    EXPECT_EQ(laid.raw[0].size, 10) << badScale;
    EXPECT_EQ(laid.lineHeight, 12.5f) << badScale;
    EXPECT_EQ(laid.raw[0].baseline, 10) << badScale;
  }

  // The larger span stands on the second line, yet it sets the pitch of the first as well. Its
  // size is 20, so the line height is 20 * 1.25 = 25 and the first baseline is 20. The second
  // baseline follows at 25 + 20 = 45.
  const TextSpan spans[] = {plain("ab\n"), scaled("cd", 2)};
  const Laid laid = layOut(spans, optionsWith(&m.withAdvances));
  EXPECT_EQ(laid.fragments, (std::vector<std::string>{"0:'ab'@0 x0 w20", "1:'cd'@1 x0 w40"}));
  EXPECT_EQ(laid.lineHeight, 25);
  EXPECT_EQ(laid.height, 50);
  EXPECT_EQ(laid.raw[0].baseline, 20);
  EXPECT_EQ(laid.raw[1].baseline, 45);
  EXPECT_EQ(laid.raw[1].size, 20);

  // A line height of its own replaces the automatic one; NaN or a value not
  // above 0 (or not finite) does not.
  struct Pitch {
    float option;
    float expected;
  };
  // An explicit pitch moves the lines apart but leaves the first baseline where the largest font
  // size puts it. With 30 the baselines are 20 and 50, and with the rejected values they stay at
  // 20 and 45.
  for (const Pitch p : {Pitch{30, 30}, Pitch{0, 25}, Pitch{-4, 25}, Pitch{kNaN, 25}, Pitch{kInf, 25}}) {
    TextSpanLayoutOptions o = optionsWith(&m.withAdvances);
    o.lineHeight = p.option;
    const Laid pitched = layOut(spans, o);
    EXPECT_EQ(pitched.lineHeight, p.expected) << p.option;
    EXPECT_EQ(pitched.raw[0].baseline, 20) << p.option;
    EXPECT_EQ(pitched.raw[1].baseline, p.expected + 20) << p.option;
  }
}

TEST(LayoutTextSpans, WithoutAMeasurerTheEstimatesAnswer) {
  const TextSpan spans[] = {plain("Hello world"), bold(" Again")};
  const Laid laid = layOut(spans, optionsWith(nullptr));
  ASSERT_EQ(laid.raw.size(), 2u);
  const float regular = text_metrics::measureTextWidthForFont(nullptr, 1, "Hello world", 10);
  const float boldWidth = text_metrics::measureTextWidthForFont(nullptr, 4, " Again", 10);
  // The layout may add up a text from parts where the reference measures it in one go, so the two
  // sums can round differently and are compared with a tolerance.
  EXPECT_NEAR(laid.raw[0].width, regular, 1e-4);
  EXPECT_NEAR(laid.raw[1].x, regular, 1e-4);
  EXPECT_NEAR(laid.raw[1].width, boldWidth, 1e-4);
  EXPECT_NEAR(laid.widest, regular + boldWidth, 1e-4);
  // Wrapping to the widest word's width puts each word on a line of its own.
  const float widestWord = std::max({text_metrics::measureTextWidthForFont(nullptr, 1, "Hello", 10),
                                     text_metrics::measureTextWidthForFont(nullptr, 1, "world", 10),
                                     text_metrics::measureTextWidthForFont(nullptr, 4, "Again", 10)});
  // The limit is exactly the widest word, so no two words fit together, and no word needs to be
  // cut. The blank at the start of " Again" falls at a wrap and is dropped, which leaves one
  // fragment on each of the three lines.
  const Laid wrapped = layOut(spans, optionsWith(nullptr, widestWord));
  EXPECT_EQ(wrapped.lineCount, 3u);
  EXPECT_EQ(wrapped.fragments.size(), 3u);
}

// ---- limits ----

TEST(LayoutTextSpans, ThirtyThreeSpansLayOutTheFirst32AndTruncate) {
  FixedMeasurer m;
  std::vector<TextSpan> spans;
  // Each span ends its own line, and the LF after the last one does not open another, so 32 spans
  // make 32 lines and not 33.
  for (int i = 0; i < 32; ++i) spans.push_back(plain("a\n"));
  const Laid full = layOut(spans, optionsWith(&m.withAdvances));
  EXPECT_FALSE(full.truncated);
  EXPECT_EQ(full.lineCount, 32u);

  // Its text would be 30 wide on a line of its own. That the line count stays at 32 and the widest
  // line at 10 shows that it takes no part in the layout.
  spans.push_back(plain("ccc"));
  const Laid laid = layOut(spans, optionsWith(&m.withAdvances));
  EXPECT_TRUE(laid.truncated);
  EXPECT_EQ(laid.raw.size(), 32u);
  EXPECT_EQ(laid.raw.back().span, 31u);
  EXPECT_EQ(laid.lineCount, 32u);
  EXPECT_EQ(laid.lineHeight, 12.5f);
  EXPECT_EQ(laid.widest, 10);
  expectSameFragments(layOutCached(spans, optionsWith(&m.withAdvances)), laid);

  // The ignored span's scale still sets the paragraph's line pitch, and a
  // change of it is not answered from the cache.
  spans.back().scale = 3;
  const Laid scaledUp = layOut(spans, optionsWith(&m.withAdvances));
  // Size 10 times scale 3 times 1.25 gives 37.5, and the first baseline moves to 10 * 3 = 30.
  EXPECT_EQ(scaledUp.lineHeight, 37.5f);
  EXPECT_EQ(scaledUp.raw.front().baseline, 30);
  expectSameFragments(layOutCached(spans, optionsWith(&m.withAdvances)), scaledUp);
}

TEST(LayoutTextSpans, A161stFragmentIsDroppedButStillMeasured) {
  FixedMeasurer m;
  // CRs keep the pieces apart as fragments on one line.
  std::string text;
  // Each piece takes two bytes, so the prefix of 2 * pieces bytes below holds exactly that many
  // pieces. Without the CRs the letters would be contiguous and merge into one fragment, and the
  // limit would not be reached.
  for (int i = 0; i < 161; ++i) text += "a\r";
  for (const size_t pieces : {160u, 161u}) {
    const std::string_view t(text.data(), 2 * pieces);
    const TextSpan spans[] = {plain(t)};
    // The width is raised from the default because 161 pieces need 1610 units. At 1000 they would
    // wrap and spread over two lines.
    const Laid laid = layOut(spans, optionsWith(&m.withAdvances, 10000));
    EXPECT_EQ(laid.raw.size(), 160u) << pieces;
    EXPECT_EQ(laid.truncated, pieces == 161) << pieces;
    EXPECT_EQ(laid.widest, 10.0f * static_cast<float>(pieces)) << pieces;
    // In both rounds the last recorded fragment is the 160th, which starts at 159 * 10 = 1590. The
    // widest line still grows to 1610 in the second round, so the dropped piece moved the pen.
    EXPECT_EQ(laid.raw.back().x, 1590) << pieces;
    expectSameFragments(layOutCached(spans, optionsWith(&m.withAdvances, 10000)), laid);
  }
}

TEST(LayoutTextSpans, FragmentsAreRecordedFor128LinesFromTheFirstLine) {
  FixedMeasurer m;
  std::string text;
  for (int i = 0; i < 200; ++i) text += std::string(i == 150 ? 5 : 1, 'a') + "\n";
  const TextSpan spans[] = {plain(text)};
  const TextSpanLayoutOptions o = optionsWith(&m.withAdvances);

  const Laid first = layOut(spans, o);
  EXPECT_TRUE(first.truncated);
  ASSERT_EQ(first.raw.size(), 128u);
  EXPECT_EQ(first.raw.back().line, 127u);
  EXPECT_EQ(first.lineCount, 200u);
  EXPECT_EQ(first.height, 2500);
  EXPECT_EQ(first.widest, 50);  // line 150 counts though it is not recorded

  const Laid window = layOut(spans, o, 100);
  EXPECT_FALSE(window.truncated) << "lines 100 to 199 fit the window";
  ASSERT_EQ(window.raw.size(), 100u);
  EXPECT_EQ(window.raw.front().line, 100u);
  EXPECT_EQ(window.raw.front().baseline, 100 * 12.5f + 10);
  EXPECT_EQ(window.raw[50].text, "aaaaa");
  EXPECT_EQ(window.lineCount, 200u);
  EXPECT_EQ(window.widest, 50);

  // A first line past the end gives an empty result that is not truncated. The line count is still
  // that of the whole text, so a caller can tell that the window was too far down.
  const Laid past = layOut(spans, o, 500);
  EXPECT_TRUE(past.raw.empty());
  EXPECT_FALSE(past.truncated);
  EXPECT_EQ(past.lineCount, 200u);
}

TEST(LayoutTextSpans, AWordAcrossAll32SpansStaysOneWord) {
  FixedMeasurer m;
  std::vector<TextSpan> spans{plain("x ")};
  for (int i = 0; i < 31; ++i) spans.push_back(i % 2 ? bold("a") : plain("a"));
  const Laid laid = layOut(spans, optionsWith(&m.withAdvances, 320));
  ASSERT_EQ(laid.raw.size(), 32u);
  EXPECT_EQ(laid.raw[0].line, 0u);
  for (size_t i = 1; i < laid.raw.size(); ++i) {
    EXPECT_EQ(laid.raw[i].line, 1u) << i;
    EXPECT_EQ(laid.raw[i].x, 10.0f * static_cast<float>(i - 1)) << i;
  }
}

// ---- place ----

TEST(LayoutStatePlace, MergesPiecesThatContinueTheLinesLastFragment) {
  const std::string text = "abcdef";
  const std::string_view t = text;
  // Both spans view the same string, so pieces of different spans can be adjacent in memory. That
  // is needed below to show that adjacency alone does not merge them.
  const TextSpan spans[] = {plain(t), bold(t)};
  TextSpanLayoutOptions o;
  o.size = 10;
  std::array<TextSpanFragment, kMaxFragments> buffer{};
  // place() is driven directly, without the layout loop around it, so the test has to set up what
  // that loop would: the line height, the first baseline and, further down, the start of a new
  // line.
  LayoutState s{.spans = spans, .options = &o, .buffer = buffer};
  s.lineHeight = 12;
  s.firstBaseline = 10;

  // place() returns the pen's x after the piece, which is also where the next piece will start.
  EXPECT_EQ(s.place(0, t.substr(0, 2), 20), 20);
  EXPECT_EQ(s.place(0, t.substr(2, 1), 10), 30);  // continues: merged
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(buffer[0].text, "abc");
  EXPECT_EQ(buffer[0].width, 30);
  s.place(0, t.substr(4, 1), 10);  // a gap: a new fragment
  // This byte directly follows the one placed before it, so only the different span index keeps
  // the two apart.
  s.place(1, t.substr(5, 1), 10);  // another span: a new fragment
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(buffer[1].x, 30);
  EXPECT_EQ(buffer[2].fontId, 4u);
  // The width of 99 is passed to show that it is ignored: neither an empty piece nor a bad span
  // index may move the pen from 50.
  EXPECT_EQ(s.place(0, t.substr(5, 0), 99), 50);  // empty: nothing changes
  EXPECT_EQ(s.place(7, t.substr(0, 1), 99), 50);  // no such span: nothing changes
  EXPECT_EQ(s.x, 50);

  // A new line never extends the previous line's fragment.
  s.lineStart = s.count;
  s.line = 1;
  s.x = 0;
  s.place(1, t.substr(0, 1), 10);
  s.place(1, t.substr(1, 1), 10);
  EXPECT_EQ(s.count, 4u);
  EXPECT_EQ(buffer[3].text, "ab");
  // The first baseline of 10 plus one line height of 12.
  EXPECT_EQ(buffer[3].baseline, 22);
  // The second line reaches just 20, so the first line's 50 remains the maximum.
  EXPECT_EQ(s.widest, 50);
  EXPECT_FALSE(s.truncated);
}

TEST(LayoutStatePlace, LinesOutsideTheWindowAdvanceButRecordNothing) {
  const std::string_view t = "abc";
  const TextSpan spans[] = {plain(t)};
  TextSpanLayoutOptions o;
  std::array<TextSpanFragment, kMaxFragments> buffer{};
  LayoutState s{.spans = spans, .options = &o, .buffer = buffer, .firstLine = 10};
  // One line before the window. The piece is measured and counts as content, but is not reported
  // as truncated, as the caller chose to start later.
  s.line = 9;
  s.place(0, t, 30);
  EXPECT_EQ(s.count, 0u);
  EXPECT_FALSE(s.truncated);
  EXPECT_EQ(s.widest, 30);
  EXPECT_TRUE(s.hasContent);
  // The first line after the window, since it spans kMaxRecordedLines lines starting at 10. Here
  // something the caller might have wanted is lost, so truncated is set.
  s.line = 10 + kMaxRecordedLines;
  s.x = 0;
  s.place(0, t, 40);
  EXPECT_EQ(s.count, 0u);
  EXPECT_TRUE(s.truncated);
  EXPECT_EQ(s.widest, 40);
}

// ---- cache ----

TEST(SpanWrapCache, ColourAndLinkHitTheSameEntryTheRestOfTheKeyMisses) {
  onFreshThread([] {
    FixedMeasurer m;
    FixedMeasurer other;
    TextMeasurer otherCallback = m.withAdvances;
    // The copy keeps the callback data and the advances callback of the original, so the width
    // callback is the single difference.
    otherCallback.measure = &otherWidth;
    // This is a reference and not a snapshot, so the counters read below follow each layout made
    // on this thread.
    const SpanWrapCache& cache = threadSpanWrapCache();
    const std::string text = "hello wide world";
    TextSpan spans[] = {plain(text), bold(" tail")};
    const TextSpanLayoutOptions o = optionsWith(&m.withAdvances, 100);

    const Laid first = layOutCached(spans, o);
    EXPECT_EQ(cache.misses, 1u);
    EXPECT_EQ(cache.hits, 0u);
    EXPECT_EQ(cache.clock, 1u);

    // These fields affect how the text is painted and not where it goes. Were they part of the
    // key, a change of colour alone would force a new layout.
    spans[0].color = 5;
    spans[1].background = 3;
    spans[1].link = "https://example.com/";
    spans[0].underline = true;
    spans[1].strikethrough = true;
    expectSameFragments(layOutCached(spans, o), first);
    EXPECT_EQ(cache.hits, 1u);
    EXPECT_EQ(cache.misses, 1u);
    // The clock moves on a hit as well as on a miss, which is what lets a hit renew an entry's
    // age.
    EXPECT_EQ(cache.clock, 2u);

    struct Variant {
      const char* what;
      std::function<void(TextSpan*, TextSpanLayoutOptions&)> change;
    };
    // Each variant changes one part of the key. The generation is a process-wide counter that is
    // raised and not put back, so entries stored before that variant no longer match. It is raised
    // once per variant, before the first lookup, so the second lookup still sees the same value.
    const Variant variants[] = {
        {"other measurer data", [&](TextSpan*, TextSpanLayoutOptions& v) { v.measurer = &other.withAdvances; }},
        {"other width callback", [&](TextSpan*, TextSpanLayoutOptions& v) { v.measurer = &otherCallback; }},
        {"no advances callback", [&](TextSpan*, TextSpanLayoutOptions& v) { v.measurer = &m.widthOnly; }},
        {"size", [](TextSpan*, TextSpanLayoutOptions& v) { v.size = 11; }},
        {"line height", [](TextSpan*, TextSpanLayoutOptions& v) { v.lineHeight = 20; }},
        {"max width", [](TextSpan*, TextSpanLayoutOptions& v) { v.maxWidth = 101; }},
        {"wrap", [](TextSpan*, TextSpanLayoutOptions& v) { v.wrap = TextWrap::character; }},
        {"align", [](TextSpan*, TextSpanLayoutOptions& v) { v.align = 1; }},
        {"font", [](TextSpan*, TextSpanLayoutOptions& v) { v.font = 64; }},
        {"mono font", [](TextSpan*, TextSpanLayoutOptions& v) { v.monoFont = 65; }},
        {"text", [](TextSpan* s, TextSpanLayoutOptions&) { s[0].text = "hello wide World"; }},
        {"weight", [](TextSpan* s, TextSpanLayoutOptions&) { s[1].weight = 1; }},
        {"italic", [](TextSpan* s, TextSpanLayoutOptions&) { s[0].italic = true; }},
        {"mono", [](TextSpan* s, TextSpanLayoutOptions&) { s[0].mono = true; }},
        {"scale", [](TextSpan* s, TextSpanLayoutOptions&) { s[0].scale = 1.5f; }},
        {"span count", [](TextSpan* s, TextSpanLayoutOptions&) { s[1].text = ""; }},
        {"generation",
         [](TextSpan*, TextSpanLayoutOptions&) { text_measure_cache::text_measure_generation.fetch_add(1); }},
    };
    for (const Variant& v : variants) {
      // Spans and options are copied anew for each variant, so a change does not carry over and
      // every miss can be put down to the one change made.
      TextSpan changed[] = {spans[0], spans[1]};
      TextSpanLayoutOptions vo = o;
      v.change(changed, vo);
      // The span count variant passes a list of one span instead of two, so it is the length of
      // the list that differs.
      const std::span<const TextSpan> list(changed, std::string_view(v.what) == "span count" ? 1 : 2);
      const uint64_t misses = cache.misses;
      const uint64_t hits = cache.hits;
      const Laid miss = layOutCached(list, vo);
      EXPECT_EQ(cache.misses, misses + 1) << v.what;
      EXPECT_EQ(cache.hits, hits) << v.what;
      // The uncached layout in between leaves the counters alone, otherwise the hit count checked
      // below would be off.
      expectSameFragments(miss, layOut(list, vo));
      // Now stored: the same again hits.
      expectSameFragments(layOutCached(list, vo), miss);
      EXPECT_EQ(cache.hits, hits + 1) << v.what;
    }
  });
}

TEST(SpanWrapCache, StoredFragmentsAreOffsetsIntoTheCurrentTexts) {
  onFreshThread([] {
    FixedMeasurer m;
    // At 35 units the text wraps several times, so the entry holds fragments that start in the
    // middle of a span and not just at offset 0.
    const TextSpanLayoutOptions o = optionsWith(&m.withAdvances, 35);
    std::string a = "x abcdefg";
    std::string b = "tail";
    const TextSpan spans[] = {plain(a), plain(b)};
    const Laid first = layOutCached(spans, o);

    // Equal texts at other addresses: a hit whose fragments point into them.
    const std::string a2 = a;
    // The copies have equal contents but their own buffers. The key must therefore go by content,
    // and the stored fragments must be turned back into views of whatever texts the caller passes.
    const std::string b2 = b;
    const TextSpan copies[] = {plain(a2), plain(b2)};
    const Laid again = layOutCached(copies, o);
    EXPECT_EQ(threadSpanWrapCache().hits, 1u);
    EXPECT_EQ(again.fragments, first.fragments);
    // This compares addresses against an uncached layout of the copies, so it would fail if the
    // hit had returned views into the first strings.
    expectSameFragments(again, layOut(copies, o));
  });
}

TEST(SpanWrapCache, AHitWhoseFragmentsDoNotFitIsLaidOutAfreshWithoutAMiss) {
  onFreshThread([] {
    FixedMeasurer m;
    const TextSpanLayoutOptions o = optionsWith(&m.withAdvances);
    const TextSpan spans[] = {plain("ab"), plain(" cd")};
    const Laid first = layOutCached(spans, o);
    // The const is cast away so that the test can damage a stored entry. In a fresh cache the
    // first layout lands in entry 0, which the two checks below confirm before the entry is
    // changed.
    auto& cache = const_cast<SpanWrapCache&>(threadSpanWrapCache());
    ASSERT_TRUE(cache.entries[0].key.valid);
    ASSERT_EQ(cache.entries[0].fragmentCount, 2u);

    // What a colliding hash would leave: fragments that do not fit the spans.
    struct Damage {
      const char* what;
      std::function<void(StoredFragment&)> apply;
    };
    // The list has two spans, so span index 2 is the first one past it. The second text, " cd",
    // has three bytes, so a start of 4 lies beyond its end.
    const Damage damages[] = {
        {"span past the list", [](StoredFragment& f) { f.span = 2; }},
        {"start past the text", [](StoredFragment& f) { f.start = 4; }},
        {"length past the text", [](StoredFragment& f) { f.length = 3; }},
        {"huge offsets", [](StoredFragment& f) { f.start = UINT32_MAX, f.length = UINT32_MAX; }},
    };
    const StoredFragment saved = cache.entries[0].fragments[1];
    for (const Damage& d : damages) {
      // The saved fragment is put back first, so each round carries one kind of damage and not the
      // remains of the last.
      cache.entries[0].fragments[1] = saved;
      d.apply(cache.entries[0].fragments[1]);
      const uint64_t hits = cache.hits;
      const uint64_t misses = cache.misses;
      expectSameFragments(layOutCached(spans, o), first);
      // The key still matches, so the lookup counts as a hit even when its fragments are rejected.
      // The caller sees a correct layout either way.
      EXPECT_EQ(cache.hits, hits + 1) << d.what;
      EXPECT_EQ(cache.misses, misses) << d.what;
    }
  });
}

TEST(SpanWrapCache, TheLeastRecentlyUsedEntryMakesRoom) {
  onFreshThread([] {
    FixedMeasurer m;
    const TextSpanLayoutOptions o = optionsWith(&m.withAdvances);
    std::vector<std::string> texts;
    // One text more than the cache has entries, all different, so storing the last one must push
    // another out.
    for (size_t i = 0; i <= kCacheEntries; ++i) texts.push_back("text " + std::to_string(i));
    const auto lay = [&](size_t i) {
      const TextSpan spans[] = {plain(texts[i])};
      return layOutCached(spans, o);
    };
    for (size_t i = 0; i < kCacheEntries; ++i) lay(i);
    const SpanWrapCache& cache = threadSpanWrapCache();
    EXPECT_EQ(cache.misses, kCacheEntries);
    // All entries are in use after the first round, so the next new text cannot go into a free
    // one.
    for (const SpanWrapEntry& e : cache.entries) EXPECT_TRUE(e.key.valid);

    lay(0);  // now the most recent: text 1 is the oldest
    EXPECT_EQ(cache.hits, 1u);
    lay(kCacheEntries);
    EXPECT_EQ(cache.misses, kCacheEntries + 1);
    lay(0);
    EXPECT_EQ(cache.hits, 2u);
    // This miss pushes out text 2, the oldest by then, and not the newest text, so the final
    // lookup still hits. That needs a cache of at least three entries: with two, this step would
    // evict the text looked up last.
    lay(1);
    EXPECT_EQ(cache.misses, kCacheEntries + 2) << "text 1 was evicted";
    lay(kCacheEntries);
    EXPECT_EQ(cache.hits, 3u);
  });
}

TEST(SpanWrapCache, WithoutAMeasurerNothingIsCached) {
  onFreshThread([] {
    const TextSpan spans[] = {plain("hello")};
    const Laid laid = layOutCached(spans, optionsWith(nullptr));
    EXPECT_EQ(laid.raw.size(), 1u);
    const SpanWrapCache& cache = threadSpanWrapCache();
    // The clock is included in the sum, so this also shows that the cache was not even looked up.
    EXPECT_EQ(cache.hits + cache.misses + cache.clock, 0u);
  });
}

// ---- fragment slices ----

// A fragment over the whole text of a span, measured as layout would.
TextSpanFragment wholeFragment(const TextSpan& span, const TextSpanLayoutOptions& o) {
  // Just the text and the width are filled in. The slice helpers work in the fragment's own
  // coordinates, so its x and its line play no part in what they return.
  TextSpanFragment f;
  f.text = span.text;
  f.width = measureSpanSlice(span, span.text, o);
  return f;
}

std::string sliceOf(const std::optional<TextSpanVisibleSlice>& s, const TextSpanFragment& f) {
  // The result is a half-open byte range counted from the start of the fragment, followed by the x
  // at which the slice begins. The subtraction needs both views to lie in the same string.
  if (!s) return "none";
  return "[" + std::to_string(s->text.data() - f.text.data()) + "," +
         std::to_string(s->text.data() - f.text.data() + s->text.size()) + ") x" + number(s->xOffset);
}

TEST(TextSpanRunBoundaryForX, FindsTheFirstBoundaryWhosePrefixIsAtLeastX) {
  FixedMeasurer m;
  struct Case {
    const char* text;
    float x;
    uint64_t expected;
  };
  // The boundaries of "abcd" have prefixes 0, 10, 20, 30 and 40. An x of 10 is met by the first
  // letter, while 10.5 needs the second. Negative values and NaN give 0, and values beyond the
  // total give the text's length. For the two arrows after a, the prefixes are 10, 20 and 30 at
  // bytes 1, 4 and 7, so 25 gives 7.
  const Case cases[] = {
      {"abcd", -1, 0},
      {"abcd", 0, 0},
      {"abcd", kNaN, 0},
      {"abcd", 0.5f, 1},
      {"abcd", 10, 1},
      {"abcd", 10.5f, 2},
      {"abcd", 39.9f, 4},
      {"abcd", 40, 4},
      {"abcd", 1e30f, 4},
      {"abcd", kInf, 4},
      {"a\xC3\xA9"
       "b",
       10.5f, 3},  // never inside the two-byte code point
      {"a\xC3\xA9"
       "b",
       20.5f, 4},
      {"a\xE2\x86\x92\xE2\x86\x92", 25, 7},
      {"a\xE9"
       "bcd",
       10.5f, 4},  // the lead byte 0xE9 announces three bytes
      {"\xFF\xFF\xFF", 15, 2},
      {"\xF0\x9F\x98", 5, 3},  // cut at the end: one code point
      {"W\xCC\x81i", 20, 1},   // the accent adds nothing: the first boundary at 20 wins
      {"W\xCC\x81i", 20.5f, 4},
      {"", 5, 0},
  };
  for (const TextMeasurer* measurer : {&m.withAdvances, &m.widthOnly}) {
    const TextSpanLayoutOptions o = optionsWith(measurer);
    for (const Case& c : cases) {
      const TextSpan span = plain(c.text);
      const TextSpanFragment f = wholeFragment(span, o);
      EXPECT_EQ(textSpanRunBoundaryForX(span, f, o, c.x), c.expected)
          << c.text << " at " << c.x << (measurer->measureAdvances ? " (advances)" : " (widths)");
    }
  }
}

TEST(TextSpanRunScalarAdvance, TheAdvanceOfTheCodePointAtAnOffset) {
  FixedMeasurer m;
  // The sequences start at bytes 0, 1, 2, 4 and 6, and the text is eight bytes long, so offsets 8
  // and 999 lie at and past the end and must give 0.
  const std::string_view text = "aW\xC3\xA9\xCC\x81\xE9z";  // a, W, é, accent, invalid 0xE9 over "z"
  struct Case {
    uint64_t offset;
    float expected;
  };
  // An offset inside a code point (3 inside é; 7 inside the invalid lead
  // 0xE9, which takes "z" along as its truncated sequence) measures from
  // itself: what is left of the code point after that byte.
  const Case cases[] = {{0, 10}, {1, 20}, {2, 10}, {3, 0}, {4, 0}, {5, 0}, {6, 10}, {7, 0}, {8, 0}, {999, 0}};
  for (const TextMeasurer* measurer : std::array<const TextMeasurer*, 3>{&m.withAdvances, &m.widthOnly, nullptr}) {
    const TextSpanLayoutOptions o = optionsWith(measurer);
    const TextSpan span = plain(text);
    const TextSpanFragment f = wholeFragment(span, o);
    for (const Case& c : cases) {
      const float got = textSpanRunScalarAdvance(span, f, o, c.offset);
      // The estimates have no widths that could be worked out by hand, so this branch checks just
      // that no advance is negative and that nothing follows the end.
      if (measurer == nullptr) {
        EXPECT_GE(got, 0) << c.offset;
        if (c.offset >= text.size()) {
          EXPECT_EQ(got, 0) << c.offset;
        }
      } else {
        EXPECT_EQ(got, c.expected) << c.offset << (measurer->measureAdvances ? " (advances)" : " (widths)");
      }
    }
  }
  // A fragment in the middle of its span: offsets are the fragment's own.
  const TextSpanLayoutOptions o = optionsWith(&m.withAdvances);
  const TextSpan span = plain(text);
  TextSpanFragment f;
  f.text = text.substr(1, 3);  // W and é
  f.width = 30;
  // Offset 0 is W, which is byte 1 of the span. Reading the span's advances without adding the
  // fragment's start would return the 10 of the a instead of 20.
  EXPECT_EQ(textSpanRunScalarAdvance(span, f, o, 0), 20);
  EXPECT_EQ(textSpanRunScalarAdvance(span, f, o, 1), 10);
  EXPECT_EQ(textSpanRunScalarAdvance(span, f, o, 2), 0);
  EXPECT_EQ(textSpanRunScalarAdvance(span, f, o, 3), 0);
}

TEST(TextSpanRunVisibleSlice, ThePartBetweenTwoXsWithOneCodePointOfMarginEachSide) {
  FixedMeasurer m;
  struct Case {
    const char* text;
    float x0;
    float x1;
    const char* withAdvances;
    const char* withoutAdvances;
  };
  // In the first case x 25 falls in c (20 to 30), and one code point of margin moves the start to
  // b, at byte 1 and x 10. x 45 falls in e, which ends at byte 5, and the margin adds the next
  // letter for an end of 6. A bound that is not finite selects the whole fragment, while a window
  // that starts at the fragment's right edge gives none.
  const Case cases[] = {
      {"abcdefghjk", 25, 45, "[1,6) x10", "[1,6) x10"},
      {"abcdefghjk", 0, 15, "[0,3) x0", "[0,3) x0"},
      {"abcdefghjk", -5, 100, "[0,10) x0", "[0,10) x0"},  // all of it
      {"abcdefghjk", kNaN, 30, "[0,10) x0", "[0,10) x0"},
      {"abcdefghjk", 10, kInf, "[0,10) x0", "[0,10) x0"},
      {"abcdefghjk", 100, 200, "none", "none"},
      {"abcdefghjk", 95, 200, "[8,10) x80", "[8,10) x80"},
      // x1 at or before x0 still shows the code points around x0. The ways
      // differ at an exact boundary: the advances start at the code point
      // that ends there, the boundaries one before it.
      {"abcdefghjk", 30, 20, "[2,3) x20", "[1,3) x10"},
      // The accent weighs nothing: it travels with its letter.
      {"ae\xCC\x81"
       "bc",
       15, 15, "[0,5) x0", "[0,5) x0"},
      {"ae\xCC\x81"
       "bc",
       25, 35, "[1,6) x10", "[1,6) x10"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 15, 25, "[0,8) x0", "[0,8) x0"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 25, 25, "[2,8) x10", "[2,8) x10"},
      // Only zero-width marks: all of it with advances, nothing without.
      {"\xCC\x81\xCC\x81", 5, 10, "[0,4) x0", "none"},
      {"a\xFF"
       "b\xE9",
       15, 25, "[0,4) x0", "[0,4) x0"},
  };
  for (const Case& c : cases) {
    const TextSpan span = plain(c.text);
    for (const TextMeasurer* measurer : {&m.withAdvances, &m.widthOnly}) {
      const TextSpanLayoutOptions o = optionsWith(measurer);
      const TextSpanFragment f = wholeFragment(span, o);
      // The two ways of measuring may differ at exact boundaries and for text without width, so
      // each has its own expected column.
      const char* expected = measurer->measureAdvances ? c.withAdvances : c.withoutAdvances;
      EXPECT_EQ(sliceOf(textSpanRunVisibleSlice(span, f, o, c.x0, c.x1), f), expected)
          << c.text << " " << c.x0 << ".." << c.x1 << (measurer->measureAdvances ? " (advances)" : " (widths)");
    }
  }
}

TEST(TextSpanRunVisibleSlice, EmptyFragmentsAndFragmentsFromElsewhere) {
  FixedMeasurer m;
  const TextSpanLayoutOptions o = optionsWith(&m.withAdvances);
  const std::string text = "abcdefghij";
  const TextSpan span = plain(text);
  TextSpanFragment empty;
  empty.text = std::string_view(text).substr(3, 0);
  EXPECT_FALSE(textSpanRunVisibleSlice(span, empty, o, 0, 10));
  // NaN bounds select all of a fragment that has text, but an empty one still gives no slice, so a
  // caller never gets an empty view to draw.
  EXPECT_FALSE(textSpanRunVisibleSlice(span, empty, o, kNaN, kNaN));

  // A fragment inside the span: advances at its own offset.
  TextSpanFragment inner;
  inner.text = std::string_view(text).substr(4, 4);  // efgh
  inner.width = 40;
  // The bounds count from the fragment's left edge. 15 falls in f and the margin takes in e, while
  // 25 falls in g and the margin takes in h, so the whole fragment results.
  EXPECT_EQ(sliceOf(textSpanRunVisibleSlice(span, inner, o, 15, 25), inner), "[0,4) x0");
  EXPECT_EQ(sliceOf(textSpanRunVisibleSlice(span, inner, o, 25, 30), inner), "[1,4) x10");

  // Text that is not the span's: measured by width, same answer.
  const std::string elsewhere = "efgh";
  // The width of 40 and the contents are the same as before, so the address of the text is the one
  // difference. It makes the lookup by offset into the span's advances impossible.
  TextSpanFragment other = inner;
  other.text = elsewhere;
  EXPECT_EQ(sliceOf(textSpanRunVisibleSlice(span, other, o, 25, 30), other), "[1,4) x10");
}

TEST(TextSpanRunVisibleSlice, SlicesStayInsideTheFragmentAndOnBoundariesForAnyWindow) {
  FixedMeasurer m;
  const char* texts[] = {"abcdefghij", "aW\xC3\xA9\xCC\x81z\xE2\x86\x92i", "\xFF\xE9z\xF0\x9F", "i\xCC\x81\xCC\x81W"};
  // The values include a negative one, exact boundaries such as 10 and 20, points inside code
  // points and one far past the end. All pairs are tried, so windows with x1 before x0 are covered
  // too.
  const float xs[] = {-10, 0, 3, 5, 9.5f, 10, 12, 20, 25, 33, 40, 55, 80, 1e9f};
  for (const char* t : texts) {
    const TextSpan span = plain(t);
    for (const TextMeasurer* measurer : std::array<const TextMeasurer*, 3>{&m.withAdvances, &m.widthOnly, nullptr}) {
      const TextSpanLayoutOptions o = optionsWith(measurer);
      const TextSpanFragment f = wholeFragment(span, o);
      std::vector<size_t> boundaries;
      // The end of the text is recorded as a boundary too. There is nothing left to step over at
      // that point, so the minimum step of one makes sure that the loop ends.
      for (size_t i = 0; i <= f.text.size(); i += std::max<size_t>(1, utf8::stepLength(f.text, i))) {
        boundaries.push_back(i);
      }
      const auto onBoundary = [&](size_t at) {
        return std::find(boundaries.begin(), boundaries.end(), at) != boundaries.end();
      };
      for (const float x0 : xs) {
        EXPECT_TRUE(onBoundary(textSpanRunBoundaryForX(span, f, o, x0))) << t << " " << x0;
        for (const float x1 : xs) {
          const auto s = textSpanRunVisibleSlice(span, f, o, x0, x1);
          if (!s) continue;
          // A slice starting before the fragment would turn into a huge unsigned number here,
          // which is on no boundary and so fails the checks below.
          const size_t start = static_cast<size_t>(s->text.data() - f.text.data());
          ASSERT_LE(start + s->text.size(), f.text.size()) << t << " " << x0 << ".." << x1;
          EXPECT_FALSE(s->text.empty());
          EXPECT_TRUE(onBoundary(start)) << t << " " << x0 << ".." << x1;
          EXPECT_TRUE(onBoundary(start + s->text.size())) << t << " " << x0 << ".." << x1;
          EXPECT_GE(s->xOffset, 0);
          EXPECT_LE(s->xOffset, f.width);
        }
      }
    }
  }
}

TEST(TextSpanLineSourceEnd, StepsOverTrailingBlanksOneCrAndOneLf) {
  struct Case {
    const char* text;
    uint64_t offset;
    uint64_t expected;
  };
  // In the first case the two blanks lead from 2 to 4, the CR to 5 and the LF to 6. "ab\r\r\n"
  // stops at 3 because a second CR follows where an LF could stand, and "ab\n\n" stops after its
  // first LF so that the empty line keeps its own. An offset on a letter stays put, and 99 is cut
  // back to the length.
  const Case cases[] = {
      {"ab  \r\ncd", 2, 6}, {"ab\ncd", 2, 3},   {"ab \t", 2, 4}, {"ab", 99, 2},    {"ab\r", 2, 3},
      {"ab\n\n", 2, 3},     {"ab\r\r\n", 2, 3}, {"ab x", 2, 3},  {"", 5, 0},       {"\n", 0, 1},
      {"ab\ncd", 0, 0},     {" \r", 0, 2},      {"\r\n", 1, 2},  {"ab\ncd", 5, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textSpanLineSourceEnd(c.text, c.offset), c.expected) << c.text << " @" << c.offset;
  }
}

// ---- odd input ----

TEST(LayoutTextSpans, OddOptionsAndSpansStayInBounds) {
  FixedMeasurer m;
  struct Odd {
    const char* what;
    std::vector<TextSpan> spans;
    float size;
    float maxWidth;
    TextWrap wrap;
  };
  // It is declared ahead of the table because a span in there views it, and the table must not
  // outlive it.
  const std::string longText(70000, 'a');  // past the advance cache's reach
  // The scale of 1e38 is finite, but times size 10 it exceeds what a float can hold. Such cases
  // have no expected positions. What is checked is that the cached and uncached layouts agree and
  // that all views stay within their texts.
  const Odd odds[] = {
      {"no spans", {}, 10, 50, TextWrap::word},
      {"only CR and LF", {plain("\r\n\r"), plain("\n"), plain("\r")}, 10, 50, TextWrap::word},
      {"huge scale", {scaled("abc def", 1e38f), plain("gh")}, 10, 50, TextWrap::word},
      {"huge scale, character wrap", {scaled("abc", 1e38f)}, 10, 50, TextWrap::character},
      {"NaN size", {plain("abc def")}, kNaN, 50, TextWrap::word},
      {"infinite size", {plain("abc def")}, kInf, 50, TextWrap::word},
      {"negative size", {plain("abc def")}, -10, 50, TextWrap::word},
      {"NaN width", {plain("abc def")}, 10, kNaN, TextWrap::character},
      {"tiny width", {plain("abc def")}, 10, 1e-30f, TextWrap::word},
      {"wrap value 3", {plain("abc def")}, 10, 15, static_cast<TextWrap>(3)},
      {"long span", {plain(longText)}, 10, 1e9f, TextWrap::word},
      {"blanks only", {mono(" \t "), plain("   ")}, 10, 5, TextWrap::word},
      {"cut sequences", {plain("\xF0\x9F"), plain("\x98\x80 \xE2")}, 10, 5, TextWrap::word},
  };
  for (const Odd& odd : odds) {
    for (const TextMeasurer* measurer : std::array<const TextMeasurer*, 3>{&m.withAdvances, &m.widthOnly, nullptr}) {
      SCOPED_TRACE(odd.what);
      TextSpanLayoutOptions o = optionsWith(measurer, odd.maxWidth, odd.wrap);
      o.size = odd.size;
      const Laid laid = layOut(odd.spans, o);
      // Sizes and widths may be NaN or infinite in this test, which is why the comparison has to
      // treat two NaNs as equal.
      expectSameFragments(layOutCached(odd.spans, o), laid);
      for (const TextSpanFragment& f : laid.raw) {
        const TextSpan& span = odd.spans[f.span];
        // NaN and infinity stay as they are when 10 is added, so the window below has two unusable
        // bounds in those rounds.
        for (const float x : {-1.0f, 0.0f, 5.0f, kNaN, kInf}) {
          EXPECT_LE(textSpanRunBoundaryForX(span, f, o, x), f.text.size());
          const auto s = textSpanRunVisibleSlice(span, f, o, x, x + 10);
          if (s) {
            EXPECT_GE(s->text.data(), f.text.data());
            EXPECT_LE(s->text.data() + s->text.size(), f.text.data() + f.text.size());
          }
        }
        (void)textSpanRunScalarAdvance(span, f, o, 0);
      }
    }
  }
}

TEST(LayoutTextSpans, RandomParagraphsKeepTheirInvariants) {
  FixedMeasurer m;
  // The fixed seed makes a failure repeatable with the same standard library. The distributions
  // may give other values in another one, so no expectation may rest on a particular paragraph.
  std::mt19937 rng(1234);
  // The last two entries are an invalid byte and a lead byte without its continuation, so pieces
  // drawn next to each other can form cut sequences that take in the letter or blank after them.
  const std::string_view alphabet[] = {"a", "i", "W", " ", "\t", "\n", "\r", "\xC3\xA9", "\xCC\x81", "\xFF", "\xE9"};
  for (int round = 0; round < 400; ++round) {
    // Up to 36 texts are drawn, so that some paragraphs go over the limit of 32 spans. Each text
    // is completed before the first span is made, because appending later could move the bytes
    // that a span views.
    std::vector<std::string> texts(std::uniform_int_distribution<int>(0, 36)(rng));
    for (std::string& t : texts) {
      const int n = std::uniform_int_distribution<int>(0, 12)(rng);
      for (int k = 0; k < n; ++k) t += alphabet[std::uniform_int_distribution<size_t>(0, 10)(rng)];
    }
    std::vector<TextSpan> spans;
    for (const std::string& t : texts) {
      TextSpan s = plain(t);
      s.mono = rng() % 5 == 0;
      s.weight = static_cast<uint8_t>(rng() % 4);
      s.scale = rng() % 7 == 0 ? 2.0f : 1.0f;
      spans.push_back(s);
    }
    const TextMeasurer* measurers[] = {&m.withAdvances, &m.widthOnly, nullptr};
    const TextMeasurer* measurer = measurers[rng() % 3];
    const TextWrap wrap = static_cast<TextWrap>(rng() % 3);
    // A width of 0 can come up and means no wrapping, so the checks below that depend on wrapping
    // test for width > 0.
    const float width = static_cast<float>(rng() % 80);
    const TextSpanLayoutOptions o = optionsWith(measurer, width, wrap, static_cast<uint8_t>(rng() % 4));
    SCOPED_TRACE(round);
    const Laid laid = layOut(spans, o);
    expectSameFragments(layOutCached(spans, o), laid);
    if (spans.size() > kMaxSpans) {
      EXPECT_TRUE(laid.truncated);
    }
    // Truncation has three causes: too many spans, too many lines and too many fragments. The
    // first two are ruled out here, and the strict comparison below rules out the third, since a
    // buffer that is exactly full may or may not have dropped something.
    const bool allRecorded = spans.size() <= kMaxSpans && laid.lineCount <= kMaxRecordedLines;
    if (allRecorded && laid.raw.size() < kMaxFragments) {
      EXPECT_FALSE(laid.truncated);
    }
    float widest = 0;
    for (const TextSpanFragment& f : laid.raw) {
      EXPECT_LT(f.line, laid.lineCount);
      widest = std::max(widest, f.x + f.width);
      // A fragment at x 0 is left out because it may consist of one code point wider than the
      // line, which has to be placed all the same. The bound below is the layout's own slack of
      // 1/64 plus a little for rounding in the sums.
      if (wrap != TextWrap::none && width > 0 && f.x > 0) {
        // Only a line's first code point may overshoot the width.
        EXPECT_LE(f.x + f.width, width + 1.0f / 64 + 1e-3f) << describe(f);
      }
      // Blanks never end a line that wraps after a word; a line of nothing
      // but monospace indentation is the exception, as the indentation is
      // kept and the word after it did not fit.
      const char last = f.text.back();
      // The next element is read only if this one is not the last. Taking the address works
      // because the loop refers to the vector's own elements, which lie next to each other.
      const bool lastOfLine = &f == &laid.raw.back() || (&f)[1].line != f.line;
      if (wrap != TextWrap::none && width > 0 && (last == ' ' || last == '\t') && lastOfLine &&
          f.line + 1 < laid.lineCount) {
        // The whole line is searched and not just this fragment, because the blanks may be a
        // fragment of their own behind a word from another span.
        bool words = false;
        for (const TextSpanFragment& g : laid.raw) {
          if (g.line == f.line) words = words || g.text.find_first_not_of(" \t") != std::string_view::npos;
        }
        EXPECT_FALSE(words) << describe(f);
      }
    }
    // Alignment shifts x, so the right edge of a fragment equals the line's width only where lines
    // start at 0. Lines that were not recorded would also be missing from the maximum worked out
    // here, while laid.widest includes them.
    if (allRecorded && (o.align == 0 || o.align == 3 || wrap == TextWrap::none)) {
      EXPECT_NEAR(laid.widest, widest, 1e-3);
    }
  }
}

}  // namespace vorlin::test::text_spans_test
