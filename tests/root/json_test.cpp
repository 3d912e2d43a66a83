/*
 * Checks how JSON strings are written and JSON values are scanned. writeStringParts joins pieces
 * into one quoted, escaped string, skipValueSpan moves an index past one value, and fieldValue
 * returns the raw text of a named top-level member. Tables fix the exact results, while the
 * nesting and mutation tests check that scanning stops within its input.
 */
#include "vorlin/root/json.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace vorlin;
using vorlin::root::fieldValue;
using vorlin::root::skipValueSpan;
using vorlin::root::writeStringParts;

TEST(JsonString, EscapesExactlyTheBytesItMust) {
  struct Case {
    std::vector<std::string_view> parts;
    std::string_view out;
  } cases[] = {
      {{}, R"("")"},
      {{"plain"}, R"("plain")"},
      {{"a\"b", "\\c"}, R"("a\"b\\c")"},
      {{"\n\r\t"}, R"("\n\r\t")"},
      {{std::string_view("\x01\x1f\x00", 3)}, R"("\u0001\u001f\u0000")"},
      {{"\x7f\b\f"}, "\"\x7f\\u0008\\u000c\""},
      {{"caf\xc3\xa9", " \xff"}, "\"caf\xc3\xa9 \xff\""},
      {{"", "x", ""}, R"("x")"},
  };
  for (const auto& c : cases) {
    char buf[128];
    ByteWriter w(buf, sizeof buf);
    ASSERT_TRUE(writeStringParts(w, c.parts));
    EXPECT_EQ(w.view(), c.out);
  }
}

// The output for ab"c needs 7 bytes: two quotes, three letters and a two-byte escape. Capacities 0
// to 6 must fail and 7 must do, leaving no room for a terminator.
TEST(JsonString, FailsOnlyWhenTheWriterIsFull) {
  const std::string_view part = "ab\"c";
  for (size_t cap = 0; cap < 7; ++cap) {
    char buf[8];
    ByteWriter w(buf, cap);
    EXPECT_EQ(writeStringParts(w, std::span<const std::string_view>(&part, 1)).error(), ErrorName::WriteFailed) << cap;
  }
  char buf[7];
  ByteWriter w(buf, sizeof buf);
  EXPECT_TRUE(writeStringParts(w, std::span<const std::string_view>(&part, 1)));
}

TEST(SkipValueSpan, TrickyValues) {
  struct Case {
    std::string_view text;
    bool ok;
    size_t end;  // index after the call
  } cases[] = {
      {"null", true, 4},
      {"  true,", true, 6},
      {"\x0b\x0c false]", true, 8},
      {"-12.5e3}", true, 7},
      {"1", true, 1},
      {"01", true, 2},     // the float reader accepts it
      {"1e999", true, 5},  // beyond a double's range, still a number
      {"-1e-400]", true, 7},
      {"nan", false, 3},
      {"-inf", false, 4},
      {"-", false, 1},
      {"+1", false, 2},
      {"tru", false, 3},
      {"nul l", false, 3},
      {"", false, 0},
      {"   ", false, 3},
      {R"("a\"b")", true, 6},
      {R"("\q")", false, 1},  // only JSON's escapes
      {R"("\/\b\f\n\r\t\u00e9")", true, 20},
      {R"("\u00g9")", false, 1},
      {R"("\u00")", false, 1},
      {"\"a\x01\"", false, 2},
      {R"("unterminated)", false, 13},
      {R"("ends in backslash\)", false, 20},
      {"{}", true, 2},
      {"[ ]", true, 3},
      {R"({"a":[1,{"b":null}],"c":"}"} tail)", true, 28},
      {R"({"a":1,})", false, 7},
      {R"([1,2,])", false, 5},
      {R"({a:1})", false, 1},
      {R"({"a" 1})", false, 5},
      {R"([1 2])", false, 3},
      {R"([[[[1]]]])", true, 9},
      {R"([[[[1]]])", false, 8},
      {"[1]garbage", true, 3},  // trailing text is the caller's business
  };
  for (const auto& c : cases) {
    size_t i = 0;
    EXPECT_EQ(skipValueSpan(c.text, i), c.ok) << c.text;
    // The index is compared just for accepted values; `end` in a refused row is not asserted.
    if (c.ok) {
      EXPECT_EQ(i, c.end) << c.text;
    }
  }
}

TEST(SkipValueSpan, DeepNestingIsRefusedNotACrash) {
  // A million unclosed brackets would exhaust the stack if every level recursed without a limit.
  // The 200 levels below must still pass, so a depth limit cannot go lower than that.
  std::string deep(1 << 20, '[');
  size_t i = 0;
  EXPECT_FALSE(skipValueSpan(deep, i));
  std::string ok(200, '[');
  ok += std::string(200, ']');
  i = 0;
  EXPECT_TRUE(skipValueSpan(ok, i));
  EXPECT_EQ(i, ok.size());
}

TEST(SkipValueSpan, RandomMutationsNeverReadOutOfBounds) {
  const std::string seed = R"({"id":"7","payload":[1,-2.5e3,true,null,{"k":"v\"\\"}],"x":{}})";
  // The fixed seed repeats the same edits on every run, so a failing round can be reproduced.
  std::mt19937 rng(11);
  for (int n = 0; n < 20000; ++n) {
    std::string s = seed;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = rng() % s.size();
      switch (rng() % 3) {
        case 0: s[at] = static_cast<char>(rng()); break;
        case 1: s.erase(at, 1 + rng() % 4); break;
        default: s.insert(at, 1, "{}[]\",:\\"[rng() % 8]); break;
      }
    }
    // Copy into an exact-size heap buffer so that AddressSanitizer sees any overread.
    std::vector<char> exact(s.begin(), s.end());
    size_t i = 0;
    const bool ok = skipValueSpan(std::string_view(exact.data(), exact.size()), i);
    // Damaged text may still be valid, so either result is accepted; just the bounds matter.
    ASSERT_LE(i, exact.size());
    (void)ok;
    (void)fieldValue(std::string_view(exact.data(), exact.size()), "payload");
  }
}

// The first of duplicate keys wins, and names are compared with the key's raw text, escapes
// included. Scanning ends at the match: garbage after it goes unnoticed, but a bad value before it
// yields nullopt.
TEST(FieldValue, TopLevelMembersOnly) {
  struct Case {
    std::string_view text;
    std::string_view name;
    std::optional<std::string_view> value;
  } cases[] = {
      {R"({"a":{"b":1},"b":2})", "b", "2"},
      {R"({"a":1,})", "b", std::nullopt},
      {R"( { "a" : "x" , "b" : [1, 2] } )", "b", "[1, 2]"},
      {R"({"b":1,"b":2})", "b", "1"},
      {R"({"a":tru,"b":1})", "b", std::nullopt},
      {R"({"a":1,"b":2 garbage)", "b", "2"},
      {R"([{"b":1}])", "b", std::nullopt},
      {R"({"a\"b":1})", "a\\\"b", "1"},
      {"{}", "a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldValue(c.text, c.name), c.value) << c.text;
}
