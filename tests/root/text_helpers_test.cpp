// The floor's small helpers for text and keys: FNV-1a 64, the splitmix64
// finaliser, UTF-8 stepping and decoding, NaN-aware minimum and maximum, and
// the device-pixel rounding side by side.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/fnv1a.hpp"
#include "vorlin/root/splitmix64.hpp"
#include "vorlin/root/utf8.hpp"

using namespace vorlin;

TEST(Fnv1a64, MatchesPublishedValuesAndTheTextLayoutSeeds) {
  struct Case {
    std::string_view text;
    uint64_t value;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
      // The two stage seeds of the text layout key.
      {"glyph_run", 0xf344cfdbba168ac7ull},
      {"text_layout", 0x157cf5681e319699ull},
  };
  for (const Case& c : cases) EXPECT_EQ(fnv1a64(c.text), c.value) << c.text;
  static_assert(fnv1a64(std::string_view("a")) == 0xaf63dc4c8601ec8cull);
}

TEST(Fnv1a64, ContinuesFromAGivenStateAndHashesIntegersLeastSignificantByteFirst) {
  const uint64_t stage = fnv1a64(std::string_view("glyph"));
  EXPECT_EQ(fnv1a64(std::string_view("_run"), stage), fnv1a64(std::string_view("glyph_run")));
  const char le[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(Fnv1a64().u64(0x0102030405060708ull).value(), fnv1a64(std::string_view(le, 8)));
  EXPECT_EQ(Fnv1a64().u32(0x05060708u).value(), fnv1a64(std::string_view(le, 4)));
}

TEST(Splitmix64, MatchesTheReferenceGenerator) {
  // The reference generator seeded with 0 adds the golden gamma before each
  // finalisation; its first outputs are published.
  uint64_t state = 0;
  const uint64_t expected[] = {0xe220a8397b1dcdafull, 0x6e789e6aa1b965f4ull, 0x06c45d188009454full};
  for (const uint64_t e : expected) {
    state += 0x9e3779b97f4a7c15ull;
    EXPECT_EQ(splitmix64Mix(state), e);
  }
  const uint64_t r = splitmix64Rounds(12345);
  EXPECT_EQ(splitmix64Mix(12345), r ^ (r >> 31));
  EXPECT_EQ(splitmix64Mix(0), 0u);
}

TEST(Utf8, StepsByTheLeadByteAndCutsAtTheEnd) {
  struct Case {
    std::string text;
    std::vector<size_t> steps;  // the length of each code point in order
  };
  const Case cases[] = {
      {"", {}},
      {"ab", {1, 1}},
      {"\xC3\xA9x", {2, 1}},
      {"\xE2\x86\x92", {3}},
      {"\xF0\x9F\x98\x80", {4}},
      {"\xE2\x86", {2}},            // a three-byte lead cut at the end
      {"\xF0\x9F", {2}},            // a four-byte lead cut at the end
      {"\x80\xBF", {1, 1}},         // stray continuation bytes stand alone
      {"\xF8\xFF\xFE", {1, 1, 1}},  // 11111xxx announces nothing
      {"\xC3"
       "a",
       {2}},          // a bad continuation still belongs to its lead
      {"\xE9", {1}},  // a lone Latin-1 byte: announces 3, cut to 1
  };
  for (const Case& c : cases) {
    std::vector<size_t> got;
    for (size_t i = 0; i < c.text.size();) {
      const size_t n = utf8::stepLength(c.text, i);
      ASSERT_GT(n, 0u);
      got.push_back(n);
      i += n;
    }
    EXPECT_EQ(got, c.steps) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(utf8::stepLength("a", 1), 0u);
  EXPECT_EQ(utf8::stepLength("a", 9), 0u);
}

TEST(Utf8, DecodesWellFormedSequencesAndRefusesTheRest) {
  struct Case {
    std::string bytes;
    std::optional<char32_t> cp;
  };
  const Case cases[] = {
      {"A", U'A'},
      {std::string(1, '\0'), U'\0'},
      {"\xC3\xA9", U'\u00E9'},
      {"\xE2\x86\x92", U'\u2192'},
      {"\xE4\xB8\x80", U'\u4E00'},
      {"\xF0\x9F\x98\x80", U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
      {"", std::nullopt},
      {"\xE9", std::nullopt},                  // lone lead
      {"\x80", std::nullopt},                  // lone continuation
      {"Ab", std::nullopt},                    // ASCII lead, two bytes
      {"\xC3\x28", std::nullopt},              // bad continuation
      {"\xE2\x86", std::nullopt},              // cut
      {"\xC3\xA9\xA9", std::nullopt},          // longer than announced
      {"\xC0\xAF", std::nullopt},              // overlong '/'
      {"\xC1\xBF", std::nullopt},              // overlong
      {"\xE0\x9F\xBF", std::nullopt},          // overlong three-byte
      {"\xF0\x8F\xBF\xBF", std::nullopt},      // overlong four-byte
      {"\xED\xA0\x80", std::nullopt},          // U+D800, a surrogate
      {"\xED\xBF\xBF", std::nullopt},          // U+DFFF
      {"\xF4\x90\x80\x80", std::nullopt},      // U+110000
      {"\xF7\xBF\xBF\xBF", std::nullopt},      // far above U+10FFFF
      {"\xF8\x88\x80\x80\x80", std::nullopt},  // five-byte forms do not exist
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::decode(c.bytes), c.cp) << testing::PrintToString(c.bytes);
}

// python3's strict UTF-8 decoder is the outside reader: for random byte
// strings made mostly of lead and continuation bytes, both agree on which
// are valid.
TEST(Utf8, ValidityAgreesWithPython) {
  test::TempDir dir;
  std::mt19937 rng(2024);
  const uint8_t pool[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                          0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x00, 0x0A};
  std::vector<std::string> texts;
  std::ostringstream hexes;
  for (int i = 0; i < 3000; ++i) {
    std::string t;
    const size_t len = rng() % 6;
    for (size_t k = 0; k < len; ++k) {
      t.push_back(static_cast<char>(rng() % 3 == 0 ? rng() % 256 : pool[rng() % sizeof pool]));
    }
    texts.push_back(t);
    for (const char c : t) hexes << "0123456789abcdef"[(c >> 4) & 15] << "0123456789abcdef"[c & 15];
    hexes << "\n";
  }
  test::writeFile(dir.file("texts"), hexes.str());
  const auto r = test::runPython(dir, R"(import sys
for line in open(sys.argv[1]).read().split("\n")[:-1]:
    try:
        bytes.fromhex(line).decode("utf-8", "strict")
        print(1)
    except UnicodeDecodeError:
        print(0)
)",
                                 dir.file("texts"));
  ASSERT_EQ(r.status, 0);
  std::istringstream answers(r.out);
  for (const std::string& t : texts) {
    int valid = -1;
    answers >> valid;
    ASSERT_EQ(utf8::isValid(t), valid == 1) << testing::PrintToString(t);
  }
}

TEST(NanAwareMinMax, ANanNeverWins) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float a, b, min, max;
  };
  const Case cases[] = {
      {1, 2, 1, 2}, {2, 1, 1, 2}, {nan, 3, 3, 3}, {3, nan, 3, 3}, {-inf, nan, -inf, -inf}, {-1, inf, -1, inf},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vorlin::fmin(c.a, c.b), c.min) << c.a << " " << c.b;
    EXPECT_EQ(vorlin::fmax(c.a, c.b), c.max) << c.a << " " << c.b;
  }
  EXPECT_TRUE(std::isnan(vorlin::fmin(nan, nan)));
  EXPECT_TRUE(std::isnan(vorlin::fmax(nan, nan)));
  EXPECT_EQ(vorlin::fmax(std::nan(""), 2.5), 2.5);
  static_assert(vorlin::fmin(nan, 1.0f) == 1.0f);
}

