/*
 * Exercises a JSON reader that works inside memory handed in by the caller: parse gives a tree of
 * Value objects, and readRootMembers passes the root's members one by one to a callback. Tables of
 * numbers and of refused texts run through both, which must agree. The replaced operator new and
 * delete count heap requests for the whole binary, and the last test uses that count to see that
 * parsing makes none. Tests parse repeatedly into one Arena, so a result is read before the next
 * parse into the same memory.
 */
#include "vorlin/root/json_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Counts the program's heap requests through operator new, so that a test
// can see that a parse made none (RapidJSON creates its own allocators with
// new when it is given none). Every plain, array and nothrow form is
// replaced, so that the binary's other tests allocate and free in pairs.
namespace vorlin::test::json_reader_tests {
// Initialized at compile time, so it is ready even when another global's constructor calls new.
std::atomic<size_t> gNews{0};
void* counted(size_t n) noexcept {
  // Relaxed order is enough, as only the total matters and no other data is published through it.
  gNews.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the callers would take for a failure, so a request for 0
  // bytes asks for 1.
  return std::malloc(n == 0 ? 1 : n);
}
}  // namespace vorlin::test::json_reader_tests

void* operator new(size_t n) {
  // Plain new must not return null, and this one does not throw, so a failed malloc ends the
  // program.
  if (void* p = vorlin::test::json_reader_tests::counted(n)) return p;
  std::abort();
}
void* operator new[](size_t n) {
  if (void* p = vorlin::test::json_reader_tests::counted(n)) return p;
  std::abort();
}
// The nothrow forms are allowed to return null, so malloc's result is passed on as it is.
void* operator new(size_t n, const std::nothrow_t&) noexcept { return vorlin::test::json_reader_tests::counted(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return vorlin::test::json_reader_tests::counted(n); }
// Memory from the forms above came from malloc, so every delete form has to use free, which needs
// no size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vorlin::test::json_reader_tests {

using vorlin::json::Kind;
using vorlin::json::parse;
using vorlin::json::ParseError;
using vorlin::json::readRootMembers;
using vorlin::json::RootMember;
using vorlin::json::Value;

// The model's scratch area's size.
constexpr size_t kArenaBytes = 786432;

// For calls where only the result counts: the members are handed over and dropped.
void ignoreMember(void* /*context*/, const RootMember& /*member*/) {}

// A member as the member reader handed it over, its value written out.
struct SeenMember {
  // The strings are owned copies, because the reader reuses its string room between members. A
  // 4096-byte arena could not hold a value of 4016 bytes and the 256-byte name after it together.
  std::string name;
  Kind kind;
  std::string value;
  bool nameCut;
  bool valueCut;
  bool operator==(const SeenMember&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. Texts are
// cut to 40 characters, since a value here can be 700000 bytes long; the full size is printed
// beside it.
void PrintTo(const SeenMember& m, std::ostream* os) {
  *os << testing::PrintToString(m.name.substr(0, 40)) << " (" << m.name.size() << " bytes) kind "
      << static_cast<int>(m.kind) << " " << testing::PrintToString(m.value.substr(0, 40)) << " (" << m.value.size()
      << " bytes)" << (m.nameCut ? " name cut" : "") << (m.valueCut ? " value cut" : "");
}

// The context must be a std::vector<SeenMember>, which the cast cannot check. Each member is
// appended, so the vector shows the order of the calls and any duplicates.
void collectMember(void* context, const RootMember& m) {
  std::string value;
  const Value& v = m.value;
  switch (v.kind()) {
    case Kind::boolean:
      value = v.asBool() ? "true" : "false";
      break;
    case Kind::number:
      // isInt64 is asked first, so -42 prints as signed, 18446744073709551615 falls to the
      // unsigned branch, and 2.5 prints as 2.500000.
      value = v.isInt64()    ? std::to_string(v.asInt64())
              : v.isUint64() ? std::to_string(v.asUint64())
                             : std::to_string(v.asDouble());
      break;
    case Kind::string:
      value = v.asString();
      break;
    case Kind::array:
    case Kind::object:
      // The member reader keeps nothing from inside a container, so this count is 0 even for [1,
      // [2]].
      value = std::to_string(v.size());
      break;
    case Kind::null:
      break;
  }
  static_cast<std::vector<SeenMember>*>(context)->push_back(
      {std::string(m.name), v.kind(), value, m.nameCut, m.valueCut});
}

// The context must point to a double. With several members the last one's number would remain.
void takeNumber(void* context, const RootMember& m) { *static_cast<double*>(context) = m.value.asDouble(); }

// Brackets alternate from the outside in, and the closing loop runs backwards over the same
// indices so that each pair matches. Three levels around 0 give [{"k":[0]}].
std::string nested(size_t levels, std::string_view inner) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += i % 2 == 0 ? "[" : "{\"k\":";
  s += inner;
  for (size_t i = levels; i > 0; --i) s += (i - 1) % 2 == 0 ? "]" : "}";
  return s;
}

struct Arena {
  // The vector keeps these 768 KiB off the stack. A span of it holds only as long as the Arena
  // lives.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kArenaBytes);
  std::span<uint8_t> span() { return bytes; }
};

TEST(JsonReader, ReadsScalarsArraysAndObjects) {
  Arena a;
  const std::string text =
      " {\"n\": null, \"t\": true, \"f\": false, \"i\": -42, \"u\": 18446744073709551615,"
      " \"d\": 2.5, \"s\": \"h\\u00e9\\\"\\n\\ud83d\\ude00\", \"a\": [1, [], {}, \"x\"], \"o\": {\"k\": [true]}} \n";
  auto r = parse(text, a.span());
  ASSERT_TRUE(r.has_value());
  const Value root = *r;
  ASSERT_EQ(root.kind(), Kind::object);
  EXPECT_EQ(root.size(), 9u);
  EXPECT_EQ(root.member("n")->kind(), Kind::null);
  EXPECT_TRUE(root.member("t")->asBool());
  EXPECT_EQ(root.member("f")->kind(), Kind::boolean);
  EXPECT_FALSE(root.member("f")->asBool());
  // -42 fits int64 but not uint64, and the largest uint64 does not fit int64, so each number
  // answers yes to just one of the two questions.
  EXPECT_TRUE(root.member("i")->isInt64());
  EXPECT_FALSE(root.member("i")->isUint64());
  EXPECT_EQ(root.member("i")->asInt64(), -42);
  EXPECT_EQ(root.member("i")->asDouble(), -42.0);
  EXPECT_TRUE(root.member("u")->isUint64());
  EXPECT_FALSE(root.member("u")->isInt64());
  EXPECT_EQ(root.member("u")->asUint64(), UINT64_MAX);
  EXPECT_FALSE(root.member("d")->isInteger());
  EXPECT_EQ(root.member("d")->asDouble(), 2.5);
  // The escape for U+00E9 becomes the bytes C3 A9, and the surrogate pair d83d de00 becomes one
  // character of four bytes, U+1F600.
  EXPECT_EQ(root.member("s")->asString(), "h\xc3\xa9\"\n\xf0\x9f\x98\x80");
  const Value arr = *root.member("a");
  ASSERT_EQ(arr.kind(), Kind::array);
  ASSERT_EQ(arr.size(), 4u);
  EXPECT_EQ(arr.at(0)->asInt64(), 1);
  EXPECT_EQ(arr.at(1)->kind(), Kind::array);
  EXPECT_EQ(arr.at(1)->size(), 0u);
  EXPECT_EQ(arr.at(2)->kind(), Kind::object);
  EXPECT_EQ(arr.at(3)->asString(), "x");
  // Index 4 is one past the end. It gives no value, just like a key that is missing or a key asked
  // of an array.
  EXPECT_FALSE(arr.at(4).has_value());
  EXPECT_TRUE(root.member("o")->member("k")->at(0)->asBool());
  EXPECT_FALSE(root.member("missing").has_value());
  EXPECT_FALSE(arr.member("a").has_value());
  // Members keep the order of the text, so index 0 is n and index 1 is t.
  auto m = root.memberAt(1);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->name, "t");
  EXPECT_FALSE(root.memberAt(9).has_value());
  // Other kinds' contents read as neutral values.
  EXPECT_EQ(root.member("s")->asInt64(), 0);
  EXPECT_EQ(root.member("i")->asString(), "");
  EXPECT_FALSE(root.member("i")->asBool());
  EXPECT_EQ(Value{}.kind(), Kind::null);
}

TEST(JsonReader, NumbersWithFractionOrExponentAreNoIntegers) {
  Arena a;
  struct Row {
    const char* text;
    bool integer;
    double value;
  };
  // Spelling and range decide what is an integer: 600.0 is none, nor is a number of 30 digits,
  // while the least int64 still is. EXPECT_DOUBLE_EQ takes -0.0 and 0 as equal, so this table says
  // nothing about the sign of -0.
  const Row rows[] = {
      {"600", true, 600},
      {"600.0", false, 600},
      {"6e2", false, 600},
      {"-0", true, 0},
      {"1e308", false, 1e308},
      {"123456789012345678901234567890", false, 1.2345678901234568e29},
      {"-9223372036854775808", true, -9223372036854775808.0},
  };
  for (const Row& row : rows) {
    auto r = parse(row.text, a.span());
    ASSERT_TRUE(r.has_value()) << row.text;
    EXPECT_EQ(r->kind(), Kind::number) << row.text;
    EXPECT_EQ(r->isInteger(), row.integer) << row.text;
    EXPECT_DOUBLE_EQ(r->asDouble(), row.value) << row.text;
  }
}

// Every number is the double nearest to its text, as the C library's
// strtod reads it: the shortest texts of floats and doubles, floats written
// out in full, long digit strings; one too small for a double is a zero of
// its sign. The member reader hands over the same numbers.
TEST(JsonReader, NumbersAreTheNearestDoubles) {
  Arena a;
  // Half of the smallest subnormal lies just between the two texts that start with 2.47: the one
  // ending in 28 rounds up to 5e-324, the one ending in 27 rounds down to 0.
  std::vector<std::string> texts = {"1e-400",
                                    "-1e-400",
                                    "0.0000e-99999999999",
                                    "5e-324",
                                    "2.4703282292062328e-324",
                                    "2.4703282292062327e-324",
                                    "1.7976931348623157e308",
                                    "-0.0",
                                    "179769313486231580793728971405303415079934132710037826936173778980444968292764"
                                    "750946649017977587207096330286416692887910946555547851940402630657488671505820"
                                    "681908902000708383676273854845817711531764475730270069855571366959622842914819"
                                    "86007552"};
  // The fixed start gives the same texts on each run, so a failure can be repeated. The shift
  // mixes high bits into the low ones, which on their own repeat quickly in a generator of this
  // kind.
  uint64_t state = 0x5EED'0001ull;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state ^ (state >> 29);
  };
  // Ample room: the longest text is a large float in %.60f, with a sign, 39 digits, a point and 60
  // decimals.
  char buf[1100];
  for (int i = 0; i < 60000; ++i) {
    const uint64_t bits = next();
    float f = 0;
    double d = 0;
    // The float is made from the upper half of the same bits that make the double.
    const auto b32 = static_cast<uint32_t>(bits >> 32);
    std::memcpy(&f, &b32, sizeof f);
    std::memcpy(&d, &bits, sizeof d);
    // JSON has no text for infinity or NaN, so these bit patterns are passed over.
    if (!std::isfinite(f) || !std::isfinite(d)) continue;
    // 9 significant digits tell any two floats apart, and 17 any two doubles. The last two forms
    // write more than that, so the reader also has to round long texts correctly.
    switch (i % 4) {
      case 0:
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
        break;
      case 1:
        std::snprintf(buf, sizeof buf, "%.17g", d);
        break;
      case 2:
        std::snprintf(buf, sizeof buf, "%.60f", static_cast<double>(f));
        break;
      default:
        std::snprintf(buf, sizeof buf, "%.25e", d);
        break;
    }
    texts.emplace_back(buf);
  }
  for (const std::string& t : texts) {
    // errno is not looked at, since for a text like 1e-400 a zero is the wanted answer and not a
    // failure.
    const double want = std::strtod(t.c_str(), nullptr);
    auto r = parse(t, a.span());
    ASSERT_TRUE(r.has_value()) << t;
    const double got = r->asDouble();
    // 0 == -0.0 is true, so the sign bit has to be compared as well.
    ASSERT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << t << ": " << got << ", want " << want;
    double member = 1;
    const std::string object = "{\"n\": " + t + "}";
    ASSERT_TRUE(readRootMembers(object, a.span(), takeNumber, &member).has_value()) << t;
    ASSERT_TRUE(member == want && std::signbit(member) == std::signbit(want)) << t;
  }
}

TEST(JsonReader, TheFirstOfDuplicateKeysWins) {
  Arena a;
  auto r = parse(R"({"k": 1, "x": {"k": 5, "k": 6}, "k": 2, "k": "three"})", a.span());
  ASSERT_TRUE(r.has_value());
  // size counts duplicates too, and memberAt can reach by position the ones that member passes
  // over.
  EXPECT_EQ(r->size(), 4u);
  EXPECT_EQ(r->member("k")->asInt64(), 1);
  EXPECT_EQ(r->member("x")->member("k")->asInt64(), 5);
  EXPECT_EQ(r->memberAt(3)->value.asString(), "three");
}

TEST(JsonReader, NulBytesInStringsAreDataAndTheTextEndsAtItsLength) {
  Arena a;
  auto r = parse(std::string_view("[\"a\\u0000b\", \"\\u0000\"]"), a.span());
  ASSERT_TRUE(r.has_value());
  // The length is spelled out because a view made from the bare literal would end at the NUL.
  EXPECT_EQ(r->at(0)->asString(), std::string_view("a\0b", 3));
  EXPECT_EQ(r->at(1)->asString(), std::string_view("\0", 1));
  auto k = parse(std::string_view(R"({"a\u0000": 1, "a": 2})"), a.span());
  ASSERT_TRUE(k.has_value());
  // The first key is a followed by a NUL, a different key from plain a, so it must not be found in
  // its place.
  EXPECT_EQ(k->member("a")->asInt64(), 2);
  EXPECT_EQ(k->member(std::string_view("a\0", 2))->asInt64(), 1);
  // Views into a longer buffer: what follows the view is not read.
  const std::string buf = "[1,2]]]]123456";
  auto v = parse(std::string_view(buf).substr(0, 5), a.span());
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->size(), 2u);
  // The view holds 123. A reader that ran on to the next non-digit would return 123456.
  auto n = parse(std::string_view(buf).substr(8, 3), a.span());
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->asInt64(), 123);
  // The closing quote is the byte right after the view, so within it the string is never closed.
  auto s = parse(std::string_view("\"abc\"def").substr(0, 4), a.span());
  EXPECT_FALSE(s.has_value());
}

TEST(JsonReader, RefusesWhatIsNotOneJsonValue) {
  Arena a;
  struct Row {
    std::string text;
    ParseError error;
  };
  // Texts with a NUL inside pass their length, or std::string would stop at it. Among the raw
  // bytes, C0 AF is an overlong form, ED A0 80 encodes a surrogate, and F4 90 80 80 lies past
  // U+10FFFF. A lone low surrogate written as an escape gives badText instead: the escape is well
  // formed, but no valid UTF-8 exists for it.
  const std::vector<Row> rows = {
      {"", ParseError::syntax},
      {" \n\t", ParseError::syntax},
      {"{", ParseError::syntax},
      {"[1,", ParseError::syntax},
      {"\"abc", ParseError::syntax},
      {"{\"a\":", ParseError::syntax},
      {"{\"a\"}", ParseError::syntax},
      {"[1,]", ParseError::syntax},
      {"01", ParseError::syntax},
      {"tru", ParseError::syntax},
      {"nul", ParseError::syntax},
      {"-", ParseError::syntax},
      {"1.", ParseError::syntax},
      {"1e400", ParseError::syntax},
      {"-1e400", ParseError::syntax},
      // Past the largest double with an exponent RapidJSON lets through.
      {"10e308", ParseError::syntax},
      {"-1000e306", ParseError::syntax},
      {"17976931348623159e292", ParseError::syntax},
      {"0.00000000000000000000000000000000000000001e350", ParseError::syntax},
      {"[1] x", ParseError::syntax},
      {"[1][2]", ParseError::syntax},
      {std::string("[1]\0", 4), ParseError::syntax},
      {std::string("{\"a\":1}\0{}", 10), ParseError::syntax},
      {std::string("\"a\0b\"", 5), ParseError::syntax},
      {"\"a\tb\"", ParseError::syntax},
      {"\"\\x\"", ParseError::syntax},
      {"\"\\u12\"", ParseError::syntax},
      {"\"\\ud800\"", ParseError::syntax},
      {"\"\\ud800\\u0041\"", ParseError::syntax},
      {"{'a': 1}", ParseError::syntax},
      {"[1] // note", ParseError::syntax},
      {"\xef\xbb\xbf[1]", ParseError::syntax},
      // Invalid UTF-8, raw or made by an escape.
      {"\"\xff\"", ParseError::syntax},
      {"\"\xc3\"", ParseError::syntax},
      {"\"\xc0\xaf\"", ParseError::syntax},
      {"\"\xed\xa0\x80\"", ParseError::syntax},
      {"\"\xf4\x90\x80\x80\"", ParseError::syntax},
      {"\"\\udc00\"", ParseError::badText},
      {"{\"\\udfff\": 1}", ParseError::badText},
  };
  for (const Row& row : rows) {
    auto r = parse(row.text, a.span());
    ASSERT_FALSE(r.has_value()) << testing::PrintToString(row.text);
    EXPECT_EQ(r.error(), row.error) << testing::PrintToString(row.text);
    // The member reader keeps nothing but refuses the same texts, also
    // inside a member's value (where nothing but blanks is an empty list).
    auto m = readRootMembers(row.text, a.span(), ignoreMember, nullptr);
    ASSERT_FALSE(m.has_value()) << testing::PrintToString(row.text);
    EXPECT_EQ(m.error(), row.error) << testing::PrintToString(row.text);
    // Empty and blank texts are skipped, because brackets around them make a valid empty array.
    if (row.text.find_first_not_of(" \n\t") == std::string::npos) continue;
    const std::string inside = "{\"x\": [" + row.text + "]}";
    // Only the refusal is required here, not a particular error.
    EXPECT_FALSE(readRootMembers(inside, a.span(), ignoreMember, nullptr).has_value())
        << testing::PrintToString(inside);
  }
}

TEST(JsonReader, AFailedParseSaysTheByteItStoppedAt) {
  Arena a;
  struct Row {
    std::string text;
    ParseError error;
    size_t offset;
  };
  // Offsets count from 0. In {"a": 1,} byte 8 is the brace after the comma. A number out of range
  // is reported at its first digit, here byte 4, and nesting at the bracket that passes the limit
  // of 2, which is byte 2. For badText the offset is 14, just past the closing quote of the
  // string.
  const std::vector<Row> rows = {
      {"", ParseError::syntax, 0},
      {"{\"a\": 1,}", ParseError::syntax, 8},
      {"[1, 2 3]", ParseError::syntax, 6},
      {"[1] x", ParseError::syntax, 4},
      {std::string("{\"a\":1}\0{}", 10), ParseError::syntax, 7},
      {"{\"a\": \"\\udc00\"}", ParseError::badText, 14},
      {"[[[[1]]]]", ParseError::tooDeep, 2},
      {"[1, 10e308]", ParseError::syntax, 4},
  };
  for (const Row& row : rows) {
    const auto r = vorlin::json::parseLocated(row.text, a.span(), 2);
    ASSERT_FALSE(r.has_value()) << testing::PrintToString(row.text);
    EXPECT_EQ(r.error().error, row.error) << testing::PrintToString(row.text);
    EXPECT_EQ(r.error().offset, row.offset) << testing::PrintToString(row.text);
    // parse has to report the same error as parseLocated for the same text and limit.
    EXPECT_EQ(parse(row.text, a.span(), 2).error(), row.error) << testing::PrintToString(row.text);
  }
  const auto fine = vorlin::json::parseLocated("[[1]]", a.span(), 2);
  ASSERT_TRUE(fine.has_value());
  EXPECT_EQ(fine->size(), 1u);
}

TEST(JsonReader, TheMemberReaderHandsOverTheRootsMembersOfAnyTextKeepingNone) {
  Arena a;
  std::vector<uint8_t> small(4096);
  const std::string name300(300, 'n');
  const std::string long1m(1000000, 'x');
  struct Row {
    const char* what;
    std::string text;
    std::span<uint8_t> arena;
    Kind root;
    std::vector<SeenMember> members;
  };
  // In the small arena a string is cut at 4096 - 64 - 16 = 4016 bytes and a name at 256, each
  // marked by its own flag. A cut is no error: the members after it still arrive.
  const std::vector<Row> rows = {
      {"every kind, in text order, duplicates included",
       R"( {"n": null, "t": true, "i": -42, "u": 18446744073709551615, "d": 2.5, "s": "h\u00e9\n",)"
       R"( "a": [1, [2]], "o": {"k": {"k": 1}}, "t": false} )",
       a.span(),
       Kind::object,
       {{"n", Kind::null, "", false, false},
        {"t", Kind::boolean, "true", false, false},
        {"i", Kind::number, "-42", false, false},
        {"u", Kind::number, "18446744073709551615", false, false},
        {"d", Kind::number, "2.500000", false, false},
        {"s", Kind::string, "h\xc3\xa9\n", false, false},
        {"a", Kind::array, "0", false, false},
        {"o", Kind::object, "0", false, false},
        {"t", Kind::boolean, "false", false, false}}},
      {"no object at the root", R"([1, {"a": 2}])", a.span(), Kind::array, {}},
      {"a string at the root", R"("text")", a.span(), Kind::string, {}},
      {"a megabyte string and a long name, in a small arena",
       "{\"big\": \"" + long1m + "\", \"" + name300 + "\": 1, \"after\": true}",
       small,
       Kind::object,
       {{"big", Kind::string, long1m.substr(0, 4096 - 64 - 8 * 2), false, true},
        {name300.substr(0, 256), Kind::number, "1", true, false},
        {"after", Kind::boolean, "true", false, false}}},
      {"a string whole while the arena holds it",
       "{\"big\": \"" + long1m.substr(0, 700000) + "\"}",
       a.span(),
       Kind::object,
       {{"big", Kind::string, long1m.substr(0, 700000), false, false}}},
      {"deep members",
       "{\"deep\": " + nested(90000, "0") + ", \"after\": 1}",
       a.span(),
       Kind::object,
       {{"deep", Kind::array, "0", false, false}, {"after", Kind::number, "1", false, false}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<SeenMember> seen;
    auto r = readRootMembers(row.text, row.arena, collectMember, &seen);
    ASSERT_TRUE(r.has_value()) << static_cast<int>(r.error());
    // The result is the kind of the root. A root that is not an object succeeds as well, with no
    // member handed over.
    EXPECT_EQ(*r, row.root);
    EXPECT_EQ(seen, row.members);
  }
  // The depth is what the arena's room holds: 8 bytes per level beside the
  // string room.
  for (const auto& [levels, arena, fits] :
       {std::tuple{100000, a.span(), false}, std::tuple{493, std::span(small), true},
        std::tuple{495, std::span(small), false}}) {
    // 100000 levels at 8 bytes each would take 800000 bytes, more than the 786432 of the big
    // arena. In the small one the edge lies between 493 and 495 levels.
    SCOPED_TRACE(levels);
    auto r =
        readRootMembers("{\"deep\": " + nested(static_cast<size_t>(levels), "0") + "}", arena, ignoreMember, nullptr);
    EXPECT_EQ(r.has_value(), fits);
    if (!fits) {
      EXPECT_EQ(r.error(), ParseError::arenaFull);
    }
  }
  // Nesting a text cannot close is refused as syntax, whatever the room.
  auto open = readRootMembers("{\"deep\": " + std::string(100000, '[') + "}", a.span(), ignoreMember, nullptr);
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error(), ParseError::syntax);
  // Even an empty object needs more than 64 bytes of arena.
  EXPECT_EQ(readRootMembers("{}", std::span(small).first(64), ignoreMember, nullptr).error(), ParseError::arenaFull);
}

TEST(JsonReader, RefusesNestingDeeperThanTheLimit) {
  Arena a;
  // This hides the function of the same name. It repeats one kind of bracket, so that arrays and
  // objects each meet the limit on their own.
  auto nested = [](size_t levels, char open, char close) {
    std::string s;
    for (size_t i = 0; i < levels; ++i) s += open == '{' ? "{\"k\":" : "[";
    s += "0";
    s += std::string(levels, close);
    return s;
  };
  for (char open : {'[', '{'}) {
    const char close = open == '[' ? ']' : '}';
    // With no limit given, 64 levels pass and 65 fail. The same 65 pass once 65 is given as the
    // limit, so it is the argument that decides, not the arena.
    auto ok = parse(nested(64, open, close), a.span());
    ASSERT_TRUE(ok.has_value()) << open;
    auto deep = parse(nested(65, open, close), a.span());
    ASSERT_FALSE(deep.has_value()) << open;
    EXPECT_EQ(deep.error(), ParseError::tooDeep);
    EXPECT_TRUE(parse(nested(65, open, close), a.span(), 65).has_value());
    EXPECT_FALSE(parse(nested(3, open, close), a.span(), 2).has_value());
  }
  // A scalar is at depth 0, while an array counts as one level even when it is empty.
  EXPECT_TRUE(parse("1", a.span(), 0).has_value());
  EXPECT_FALSE(parse("[]", a.span(), 0).has_value());
  // Hostile depth: refused at the limit, without recursion.
  auto hostile = parse(std::string(100000, '['), a.span());
  ASSERT_FALSE(hostile.has_value());
  EXPECT_EQ(hostile.error(), ParseError::tooDeep);
  // With the limit raised out of the way, 20000 closed levels still fit in the arena.
  auto closed = parse(std::string(20000, '[') + std::string(20000, ']'), a.span(), 1000000);
  EXPECT_TRUE(closed.has_value());
}

TEST(JsonReader, RunningOutOfArenaFailsAtEverySizeAndEveryAlignment) {
  const std::string text =
      R"({"name": "a string longer than a few bytes", "list": [1, 2.5, [true, null]], "o": {"k": "v"}})";
  std::vector<uint8_t> buf(4096 + 8);
  size_t smallestFit = 0;
  // Offsets 0 to 7 start the arena at each possible address modulo 8, so the reader has to align
  // its own data and pay for the padding out of size.
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t size = 0; size <= 4096; ++size) {
      // Only the arena's own bytes exist for the reader (a sanitizer build
      // would see a write past them).
      std::vector<uint8_t> exact(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(offset + size));
      auto r = parse(text, std::span<uint8_t>(exact).subspan(offset), 64);
      if (!r.has_value()) {
        // Running out of room must be told apart from bad text: whatever the size, the error has
        // to be arenaFull.
        ASSERT_EQ(r.error(), ParseError::arenaFull) << size;
        continue;
      }
      if (smallestFit == 0 || size < smallestFit) smallestFit = size;
      // A size that succeeds must give the whole tree, so values from the string, the inner list
      // and the inner object are read back.
      ASSERT_EQ(r->member("name")->asString(), "a string longer than a few bytes") << size;
      ASSERT_EQ(r->member("list")->at(2)->at(0)->asBool(), true) << size;
      ASSERT_EQ(r->member("o")->member("k")->asString(), "v") << size;
    }
  }
  // At least one size fitted, and one below the largest tried, so the value checks in the loop did
  // run.
  EXPECT_GT(smallestFit, 0u);
  EXPECT_LT(smallestFit, 4096u);
  // One long string: the reader's copy and ours both take its size.
  Arena a;
  // Two copies of 380000 bytes take 760000 of the 786432, while two of 400000 would need 800000.
  const std::string fits = "\"" + std::string(380000, 's') + "\"";
  auto one = parse(fits, a.span());
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->asString().size(), 380000u);
  auto tooLong = parse("\"" + std::string(400000, 's') + "\"", a.span());
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error(), ParseError::arenaFull);
  // A big text of many small values.
  std::string many = "[";
  // The text is only 400001 bytes long, but 200000 values leave less than 4 bytes of arena for
  // each.
  for (int i = 0; i < 200000; ++i) many += i == 0 ? "0" : ",0";
  many += "]";
  auto r = parse(many, a.span());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ParseError::arenaFull);
}

TEST(JsonReader, ParsesWithoutTheHeap) {
  Arena a;
  std::string big = "{\"list\": [";
  for (int i = 0; i < 1000; ++i) big += (i == 0 ? "\"" : ", \"") + std::string(40, 'x') + "\"";
  big += "], \"tail\": 7}";
  // Two of these texts parse and two fail, one on depth and one on trailing text, so the error
  // paths are covered too.
  const std::string texts[] = {big, std::string(100000, '['), "[1] x", R"({"a": [1, {"b": "c"}]})"};
  // Taken after the arena and the texts are built, since those do use the heap.
  const size_t before = gNews.load();
  for (const std::string& t : texts) {
    (void)parse(t, a.span());
    (void)readRootMembers(t, a.span(), ignoreMember, nullptr);
  }
  auto first = parse(R"({"a": "first"})", a.span());
  auto second = parse(R"(["second"])", a.span());
  // Taken before the assertions, which may allocate for themselves and would spoil the count.
  const size_t after = gNews.load();
  EXPECT_EQ(after, before);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // Only the second result's contents are read. Both parses were given the same arena, so the
  // second may have overwritten what the first one left there.
  EXPECT_EQ(second->at(0)->asString(), "second");
  // The count does see the heap.
  std::string onHeap(100, 'x');
  // Without this, the equality above would also hold if the replaced operators were not in use.
  // 100 characters are more than a std::string stores inside itself, so it has to call new.
  EXPECT_GT(gNews.load(), after);
}

}  // namespace vorlin::test::json_reader_tests
