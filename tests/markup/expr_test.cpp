// The expression language at run time: every message and edge case as a
// table of expressions (compiled, then evaluated with bindings), the
// formatting helpers alone, allocation failures, and programs no compiler
// makes, which must give a message rather than read out of bounds.
#include "vorlin/markup/expr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/test_rng.hpp"
#include "vorlin/markup/expr_compile.hpp"

namespace vorlin::test::markup_expr_tests {

using namespace vorlin::markup_expr;

// Allocations from the heap, kept until the end of the test; the n-th one
// (1 the first) can be made to fail.
struct TestArena {
  // Owns every byte handed out. Strings in a result may point into these blocks, so the arena must
  // live until the result has been read or copied.
  std::vector<std::unique_ptr<char[]>> blocks;
  // Counts refused requests too, so a value of 0 proves that nothing was even asked for.
  size_t calls = 0;
  // Compared after calls has been raised, so the first request is number 1 and the default 0
  // matches none.
  size_t failAt = 0;
  bool failAll = false;

  // Gets its arena through the untyped self pointer. Refusal is a null return, which is the
  // failure path these tests exercise. The last size argument is ignored; blocks get the plain
  // alignment of a char array.
  static void* allocate(void* self, size_t bytes, size_t) noexcept {
    auto& a = *static_cast<TestArena*>(self);
    ++a.calls;
    if (a.failAll || a.calls == a.failAt) return nullptr;
    a.blocks.push_back(std::make_unique<char[]>(bytes));
    return a.blocks.back().get();
  }
  // The returned allocator holds a raw pointer to this arena. Flags changed later therefore apply
  // to allocators already taken, and the arena must not move or end before them.
  ExprAllocator allocator() { return {this, &allocate}; }
};

struct Bound {
  std::string_view name;
  Value value;
};

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Turns a result into one comparable string: a word for its kind, then its text, as in "int 14" or
// "message division by zero ...". The message flag is looked at first, then the error, so the
// value is read only when there is neither. The value is written through an arena of its own,
// which keeps the failure settings and call count of the evaluation's arena out of it.
std::string describe(const ExprResult& r) {
  if (r.isMessage) return "message " + std::string(r.message);
  if (!r.ok()) return "error " + std::string(errorNameText(r.error));
  TestArena arena;
  ExprTextBuffer text;
  EXPECT_TRUE(appendValue(text, arena.allocator(), r.value));
  // Indexed by the numeric value of the tag, so the order here has to follow the order of the tag
  // enumerators.
  static constexpr const char* kTags[] = {"string ", "int ", "float ", "bool "};
  return kTags[static_cast<int>(r.value.tag)] + std::string(text.view());
}

// Compiles the text, puts each binding's value in the slot with the same index as its node, then
// evaluates. The returned string can point into the arena or into the bindings' own storage, so
// both must outlive the result. A text that does not compile fails the test and gives a default
// result; the error is read only then, since the streamed part of EXPECT_TRUE runs only on
// failure.
ExprResult evaluate(std::string_view text, std::span<const Bound> bindings, TestArena& arena) {
  const auto program = compileExpr(text);
  EXPECT_TRUE(program.has_value()) << text << ": " << program.error().message;
  if (!program) return {};
  Value slots[kExprMaxNodes];
  for (size_t i = 0; i < program->count; ++i) {
    const ExprNode& node = program->nodes[i];
    if (node.kind != ExprNodeKind::binding) continue;
    bool found = false;
    // The search does not stop at the first match, so with duplicate names the last binding wins.
    for (const Bound& b : bindings) {
      if (b.name == node.string) {
        slots[i] = b.value;
        found = true;
      }
    }
    // A missing binding marks the test as failed but evaluation still goes ahead, with the default
    // value in that slot.
    EXPECT_TRUE(found) << text << ": no binding " << node.string;
  }
  return eval(*program, slots, arena.allocator());
}

// The arena lives through the whole return expression, so describe has copied the text into a
// std::string before the blocks are freed.
std::string run(std::string_view text, std::span<const Bound> bindings = {}) {
  TestArena arena;
  return describe(evaluate(text, bindings, arena));
}

// These constants include the "message " prefix that describe adds, so they compare directly with
// the output of run.
const char* const kOverflow = "message integer overflow in expression arithmetic";
const char* const kNonFinite =
    "message expression arithmetic produced a non-finite number - clean the value in the model";
const char* const kArithmetic =
    "message arithmetic takes numbers on both sides - strings never coerce (join text with ++, or fix the model "
    "type)";
const char* const kDivision = "message division by zero - guard with an if, or clamp the divisor in the model";
const char* const kBooleans = "message and/or/not take booleans - write the comparison out (count > 0)";
const char* const kOrdering = "message < <= > >= order numbers only - compare strings with ==, or order in a model fn";
const char* const kDigits = "message digits must be a whole number between 0 and 6";
const char* const kDateRange = "message timestamp is outside the formattable range (years 1-9999)";
const char* const kWhole = "message round/floor/ceil result does not fit in a whole number";

struct Case {
  const char* text;
  const char* want;
};

// Uses EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the expression
// itself is printed to identify the row.
void runTable(std::span<const Case> cases, std::span<const Bound> bindings) {
  for (const Case& c : cases) EXPECT_EQ(run(c.text, bindings), c.want) << c.text;
}

// The bindings the tables read: every kind of value a model gives.
const Bound kModel[] = {
    {"one", Value::ofInt(1)},
    {"min", Value::ofInt(kMin)},
    {"max", Value::ofInt(kMax)},
    {"nan", Value::ofFloat(std::numeric_limits<float>::quiet_NaN())},
    {"inf", Value::ofFloat(std::numeric_limits<float>::infinity())},
    {"big", Value::ofFloat(1e30f)},
    {"two63", Value::ofFloat(9.2233720e18f)},
    {"negZero", Value::ofFloat(-0.0f)},
    {"text", Value::ofString(" \t padded \r\n")},
    {"flag", Value::ofBool(true)},
};

// Several rows pin float limits. Floats hold whole numbers exactly only up to 2^24, so 16777217 +
// 0.0 gives 16777216. Equality of two integers is exact, yet ordering goes through float, so
// 16777216 < 16777217 is false. The float two63 is exactly 2^63, one more than the largest
// integer: round(two63) is refused while floor(-two63) fits. percent(3.0e37) fails because
// multiplying by 100 passes the float maximum of about 3.4e38.
TEST(MarkupExpr, EdgeCases) {
  // Decimal halves round away from zero, judged on the short decimal text and not on the stored
  // bits: 1.005 is stored as about 1.00499999, yet fixed(1.005, 2) gives 1.01. Times before 1970
  // round down to the earlier minute and day, so time(-1) is 23:59 and datetime(-86401) falls on
  // 1969-12-30. The accepted timestamps run from -62135596800 to 253402300799, both included, and
  // the rows test one second past each end.
  static const Case kCases[] = {
      // pad
      {"pad(7, 2)", "string 07"},
      {"pad(-7, 2)", "string -07"},
      {"pad(7, 7)", kDigits},
      {"pad(7.0, 2)",
       "message pad takes (whole number, width) with width 0-6 (round() a float first) and zero-pads on the left to "
       "width digits - a - sign does not count toward width"},
      {"pad(123, 2)", "string 123"},
      {"pad(-5, 3)", "string -005"},
      {"pad(0, 0)", "string 0"},
      {"pad(min, 6)", "string -9223372036854775808"},
      {"pad(5, -1)", kDigits},
      {"pad(5, 'two')", kDigits},
      // fixed
      {"fixed(2, 2)", "string 2.00"},
      {"fixed(1.005, 2)", "string 1.01"},
      {"fixed(1.5, 7)", kDigits},
      {"fixed(2, 0)", "string 2"},
      {"fixed(-2, 1)", "string -2.0"},
      {"fixed(min, 1)", "string -9223372036854775808.0"},
      {"fixed(0.125, 2)", "string 0.13"},
      {"fixed(-0.125, 2)", "string -0.13"},
      {"fixed(9.995, 2)", "string 10.00"},
      {"fixed(99.5, 0)", "string 100"},
      {"fixed(0.4, 0)", "string 0"},
      {"fixed(-0.001, 2)", "string -0.00"},
      {"fixed(negZero, 1)", "string -0.0"},
      {"fixed(0.1, 6)", "string 0.100000"},
      {"fixed(big, 1)", "string 1000000000000000000000000000000.0"},
      {"fixed(nan, 1)", kNonFinite},
      {"fixed(1.5, 2.0)", kDigits},
      {"fixed('1', 2)",
       "message fixed takes (number, digits) with digits 0-6 and returns a string with exactly that many decimals"},
      // percent
      {"percent(0.42)", "string 42%"},
      {"percent(1, 1)", "string 100.0%"},
      {"percent(0.12345, 2)", "string 12.35%"},
      {"percent(-0.5)", "string -50%"},
      {"percent(big)", "string 100000000000000000000000000000000%"},
      {"percent(3.0e37)", kNonFinite},
      {"percent(0.5, 9)", kDigits},
      {"percent(flag)", "message percent takes (fraction) or (fraction, digits) with digits 0-6 - 0.42 formats as 42%"},
      // thousands
      {"thousands(999)", "string 999"},
      {"thousands(1000)", "string 1,000"},
      {"thousands(-1000000)", "string -1,000,000"},
      {"thousands(0)", "string 0"},
      {"thousands(-100)", "string -100"},
      {"thousands(max)", "string 9,223,372,036,854,775,807"},
      {"thousands(min)", "string -9,223,372,036,854,775,808"},
      {"thousands(1000.0)",
       "message thousands takes one whole number (round() a float first) and returns it with , separators"},
      // dates
      {"date(0)", "string 1970-01-01"},
      {"time(-1)", "string 23:59"},
      {"datetime(86399)", "string 1970-01-01 23:59"},
      {"datetime(-86400)", "string 1969-12-31 00:00"},
      {"datetime(-86401)", "string 1969-12-30 23:59"},
      {"date(951782400)", "string 2000-02-29"},
      {"datetime(253402300799)", "string 9999-12-31 23:59"},
      {"date(253402300800)", kDateRange},
      {"datetime(-62135596800)", "string 0001-01-01 00:00"},
      {"date(-62135596801)", kDateRange},
      {"date(min)", kDateRange},
      {"time(max)", kDateRange},
      {"date(1.0)",
       "message date takes one unix timestamp in seconds (a model integer) and formats it as YYYY-MM-DD in UTC"},
      {"time('0')",
       "message time takes one unix timestamp in seconds (a model integer) and formats it as HH:MM in UTC"},
      {"datetime(flag)",
       "message datetime takes one unix timestamp in seconds (a model integer) and formats it as YYYY-MM-DD HH:MM in "
       "UTC"},
      // arithmetic
      {"1 / 0", kDivision},
      {"1.0 / 0", kDivision},
      {"1 / -0.0", kDivision},
      {"1 / negZero", kDivision},
      {"7 / 2", "float 3.5"},
      {"6 / 3", "float 2"},
      {"7 * 2", "int 14"},
      {"7 - 9", "int -2"},
      {"max + 1", kOverflow},
      {"min - 1", kOverflow},
      {"max * 2", kOverflow},
      {"min * -1", kOverflow},
      {"-min", kOverflow},
      {"-9223372036854775808", "int -9223372036854775808"},
      {"max + 1.0", "float 9223372000000000000"},
      {"0.1 + 0.2", "float 0.3"},
      {"16777217 + 0.0", "float 16777216"},
      {"big * big", kNonFinite},
      {"big / 0.000000001", kNonFinite},
      {"nan + 1", kNonFinite},
      {"inf - 1", kNonFinite},
      {"nan / 1", kNonFinite},
      {"'a' + 1", kArithmetic},
      {"1 - flag", kArithmetic},
      {"'a' * 'b'", kArithmetic},
      {"'a' / 1", kArithmetic},
      {"-'a'", "message unary minus takes a number"},
      {"-flag", "message unary minus takes a number"},
      {"-negZero", "float 0"},
      {"-0.0", "float -0"},
      {"-nan == nan", "bool false"},
      // joining and equality
      {"'a' ++ 1", "string a1"},
      {"1 ++ 2.5 ++ true ++ ''", "string 12.5true"},
      {"'' ++ ''", "string "},
      {"nan ++ ''", "string nan"},
      {"big ++ ''", "string 1000000000000000000000000000000"},
      {"0.0000001 ++ ''", "string 0.0000001"},
      {"2 == 2.0", "bool true"},
      {"'2' == 2", "bool false"},
      {"'a' == 'a'", "bool true"},
      {"'a' != 'b'", "bool true"},
      {"true == 1", "bool false"},
      {"flag == true", "bool true"},
      {"nan == nan", "bool false"},
      {"nan != nan", "bool true"},
      {"16777217 == 16777216", "bool false"},
      {"16777217 == 16777216.0", "bool true"},
      {"negZero == 0", "bool true"},
      // ordering and logic
      {"16777216 < 16777217", "bool false"},
      {"1 < 2.5", "bool true"},
      {"2 >= 2", "bool true"},
      {"3 <= 2", "bool false"},
      {"3 > 2", "bool true"},
      {"nan < 1", "bool false"},
      {"1 < 'a'", kOrdering},
      {"'a' < 'b'", kOrdering},
      {"flag > 0", kOrdering},
      {"not 1", kBooleans},
      {"not flag", "bool false"},
      {"flag and 1", kBooleans},
      {"'x' or flag", kBooleans},
      {"flag and not flag or flag", "bool true"},
      // no short-circuit: the failing right side is evaluated
      {"false and 1 / 0 > 0", kDivision},
      // plural
      {"plural(1, 'item', 'items')", "string item"},
      {"plural(0, 'item', 'items')", "string items"},
      {"plural(2, 'item', 'items')", "string items"},
      {"plural(1.0, 'item', 'items')",
       "message plural takes (count, singular, plural) - a count of exactly 1 picks the singular"},
      {"plural(1, 'item', 2)",
       "message plural takes (count, singular, plural) - a count of exactly 1 picks the singular"},
      // rounding
      {"round(2.5)", "int 3"},
      {"round(-2.5)", "int -3"},
      {"round(2.4)", "int 2"},
      {"floor(-0.5)", "int -1"},
      {"ceil(-0.5)", "int 0"},
      {"ceil(1.1)", "int 2"},
      {"floor(7)", "int 7"},
      {"round(big)", kWhole},
      {"round(two63)", kWhole},
      {"floor(-two63)", "int -9223372036854775808"},
      {"ceil(nan)", kNonFinite},
      {"round(inf)", kNonFinite},
      {"round('1')", "message round takes one number and returns the nearest whole number"},
      {"floor(flag)", "message floor takes one number and returns the nearest whole number at or below it"},
      {"ceil('1')", "message ceil takes one number and returns the nearest whole number at or above it"},
      // abs, min, max
      {"abs(-5)", "int 5"},
      {"abs(min)", "message abs overflows on the most negative integer"},
      {"abs(-2.5)", "float 2.5"},
      {"abs(nan)", kNonFinite},
      {"abs('x')", "message abs takes one number"},
      {"min(3, 2)", "int 2"},
      {"max(3, 2)", "int 3"},
      {"min(1, 2.5)", "float 1"},
      {"max(1, 2.5)", "float 2.5"},
      {"max(nan, 2)", "float 2"},
      {"min(1, '2')", "message min takes two numbers"},
      {"max(flag, 2)", "message max takes two numbers"},
      // texts
      {"upper('abc-Ä-xyz')", "string ABC-Ä-XYZ"},
      {"lower('ABC-é-XYZ')", "string abc-é-xyz"},
      {"upper('')", "string "},
      {"trim(text)", "string padded"},
      {"trim(' \t ')", "string "},
      {"upper(1)", "message upper takes one string (ASCII letters map; other characters pass through unchanged)"},
      {"lower(flag)", "message lower takes one string (ASCII letters map; other characters pass through unchanged)"},
      {"trim(2)", "message trim takes one string and removes leading/trailing whitespace"},
  };
  // The model names min and max are also builtin names. The tables rely on the two staying apart:
  // min(3, 2) is a call, while min - 1 reads the binding.
  runTable(kCases, kModel);
}

// A trimmed string is a view into the original characters, so it stays valid only as long as the
// binding's storage does.
TEST(MarkupExpr, TrimCopiesNothing) {
  TestArena arena;
  const ExprResult r = evaluate("trim(text)", kModel, arena);
  ASSERT_TRUE(r.ok());
  // Index 8 is the "text" entry of kModel, so adding an entry before it breaks this line. The
  // offset 3 skips the leading space, tab and space.
  EXPECT_EQ(r.value.string.data(), kModel[8].value.string.data() + 3);
  EXPECT_EQ(arena.calls, 0u);
}

// Checks that the table can be indexed by id and searched by name. Programs store a builtin as its
// number, so an entry out of place would make a call run under the wrong name or argument limits.
TEST(MarkupExpr, BuiltinTable) {
  // Has to be an ASSERT, because the loop below indexes the table up to kBuiltinCount.
  ASSERT_EQ(std::size(kBuiltins), kBuiltinCount);
  for (size_t i = 0; i < kBuiltinCount; ++i) {
    EXPECT_EQ(static_cast<size_t>(kBuiltins[i].id), i);
    EXPECT_EQ(findBuiltin(kBuiltins[i].name), &kBuiltins[i]);
    // The help text must open with the builtin's own name, as the wrong-type messages in EdgeCases
    // do.
    EXPECT_TRUE(kBuiltins[i].help.starts_with(kBuiltins[i].name)) << kBuiltins[i].name;
  }
  // Lookup is case-sensitive, and an unknown or empty name gives null rather than some default
  // entry.
  EXPECT_EQ(findBuiltin("Pad"), nullptr);
  EXPECT_EQ(findBuiltin(""), nullptr);
  // The second argument of percent is optional: percent(0.42) gives 42%, and percent(1, 1) gives
  // 100.0%.
  EXPECT_EQ(findBuiltin("percent")->minArguments, 1);
  EXPECT_EQ(findBuiltin("percent")->maxArguments, 2);
  EXPECT_EQ(findBuiltin("plural")->minArguments, 3);
}

// Two integers compare exactly, so kMax differs from kMax - 1. An integer against a float compares
// as float, where kMax rounds up to 2^63 and equals 9.2233720e18f. Otherwise values of different
// kinds are unequal, even false against 0 or "1" against 1.
TEST(MarkupExpr, Equality) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct EqCase {
    Value a, b;
    bool equal;
  };
  const EqCase cases[] = {
      {Value::ofString("ab"), Value::ofString("ab"), true}, {Value::ofString("ab"), Value::ofString("abc"), false},
      {Value::ofInt(kMax), Value::ofInt(kMax - 1), false},  {Value::ofInt(kMax), Value::ofFloat(9.2233720e18f), true},
      {Value::ofFloat(0.5f), Value::ofFloat(0.5f), true},   {Value::ofFloat(nan), Value::ofFloat(nan), false},
      {Value::ofFloat(-0.0f), Value::ofInt(0), true},       {Value::ofBool(true), Value::ofBool(true), true},
      {Value::ofBool(false), Value::ofInt(0), false},       {Value::ofString("1"), Value::ofInt(1), false},
      {Value::ofString(""), Value::ofBool(false), false},
  };
  for (const EqCase& c : cases) {
    EXPECT_EQ(Value::eql(c.a, c.b), c.equal);
    // The swapped call makes sure the answer does not depend on which side holds the integer and
    // which the float.
    EXPECT_EQ(Value::eql(c.b, c.a), c.equal);
  }
}

// Floats are written with the fewest digits that still identify the value, and without an exponent
// however large or small they are. So 0.1f is 0.1 and not 0.100000001, and the smallest positive
// float is zeros followed by a single 1. Negative zero keeps its sign.
TEST(MarkupExpr, ValueTexts) {
  struct TextCase {
    Value value;
    const char* text;
  };
  const TextCase cases[] = {
      {Value::ofString("as is {x}"), "as is {x}"},
      {Value::ofInt(kMin), "-9223372036854775808"},
      {Value::ofInt(0), "0"},
      {Value::ofBool(true), "true"},
      {Value::ofBool(false), "false"},
      {Value::ofFloat(0.1f), "0.1"},
      {Value::ofFloat(1e30f), "1000000000000000000000000000000"},
      {Value::ofFloat(1e-7f), "0.0000001"},
      {Value::ofFloat(-1.5e-5f), "-0.000015"},
      {Value::ofFloat(3.4028235e38f), "340282350000000000000000000000000000000"},
      {Value::ofFloat(1.4e-45f), "0.000000000000000000000000000000000000000000001"},
      {Value::ofFloat(16777216.0f), "16777216"},
      {Value::ofFloat(-0.0f), "-0"},
      {Value::ofFloat(std::numeric_limits<float>::infinity()), "inf"},
      {Value::ofFloat(-std::numeric_limits<float>::infinity()), "-inf"},
  };
  TestArena arena;
  // Collects every case in one buffer, so it has to grow several times, while the buffer inside
  // the loop starts empty for each case.
  ExprTextBuffer all;
  std::string expected;
  for (const TextCase& c : cases) {
    ExprTextBuffer one;
    ASSERT_TRUE(appendValue(one, arena.allocator(), c.value));
    EXPECT_EQ(one.view(), c.text);
    ASSERT_TRUE(appendValue(all, arena.allocator(), c.value));
    expected += c.text;
  }
  // Growing keeps what was there.
  EXPECT_EQ(all.view(), expected);
  EXPECT_GE(all.capacity, all.length);
}

TEST(MarkupExpr, TextBufferGrowsOrSaysNo) {
  TestArena arena;
  ExprTextBuffer text;
  // An empty append succeeds without asking for room, which is why joining two empty strings
  // cannot run out of memory.
  EXPECT_TRUE(text.append(arena.allocator(), ""));
  EXPECT_EQ(arena.calls, 0u);
  ASSERT_TRUE(text.append(arena.allocator(), "abc"));
  // Kept to detect a move: if the next append took a new block, the pointer would differ.
  const char* first = text.data;
  // The first room is more than asked, so small appends reuse it.
  ASSERT_TRUE(text.append(arena.allocator(), "def"));
  EXPECT_EQ(text.data, first);
  EXPECT_EQ(arena.calls, 1u);
  arena.failAll = true;
  // The 100 characters must exceed the free room, or no request would be made and the append would
  // succeed. A refused append leaves the earlier text and length untouched.
  EXPECT_FALSE(text.append(arena.allocator(), std::string(100, 'x')));
  EXPECT_EQ(text.view(), "abcdef");
  // When the doubled room is refused, the exact room is asked for.
  arena.failAll = false;
  // Refuses only the next request, so the second attempt within the same append succeeds. Six
  // characters held plus 30 new ones make the exact room of 36 checked below.
  arena.failAt = arena.calls + 1;
  ASSERT_TRUE(text.append(arena.allocator(), std::string(30, 'y')));
  EXPECT_EQ(text.length, 36u);
  EXPECT_EQ(text.capacity, 36u);
  EXPECT_EQ(text.view(), "abcdef" + std::string(30, 'y'));
  // A default-made allocator counts as one with nothing to give: the append returns false.
  EXPECT_FALSE(ExprTextBuffer{}.append(ExprAllocator{}, "x"));
}

TEST(MarkupExpr, FormatHelpers) {
  TestArena arena;
  // This copy still points at the arena, so setting failAll further down takes effect through it.
  const ExprAllocator a = arena.allocator();
  struct PadCase {
    int64_t value;
    uint8_t width;
    const char* text;
  };
  // Width is a minimum number of digits and leaves the sign out: -5 at width 3 gives -005, while
  // 123 at width 2 is not cut.
  const PadCase pads[] = {
      {5, 2, "05"}, {-5, 3, "-005"}, {123, 2, "123"}, {0, 6, "000000"}, {kMax, 0, "9223372036854775807"}};
  for (const PadCase& p : pads) {
    const PaddedText t = formatPadded(a, p.value, p.width);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.text, p.text);
  }
  // 2.675f is stored as about 2.67499995, yet gives 2.68, the same decimal rounding as in
  // EdgeCases. The suffix is joined to the number in the same result string.
  const ExprResult fixed = formatFixed(a, Value::ofFloat(2.675f), 2, " kg", "help");
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(fixed.value.string, "2.68 kg");
  // The limit of 0 to 6 digits belongs to the expression builtins, not to this helper, which
  // writes 9 or 12 decimals when asked.
  EXPECT_EQ(formatFixed(a, Value::ofInt(3), 9, "", "help").value.string, "3.000000000");
  EXPECT_EQ(formatFixed(a, Value::ofFloat(0.5f), 12, "", "help").value.string, "0.500000000000");
  // A value that is not a number comes back as a message holding the caller's help text,
  // unchanged.
  const ExprResult help = formatFixed(a, Value::ofBool(true), 2, "", "the help");
  EXPECT_TRUE(help.isMessage);
  EXPECT_EQ(help.message, "the help");
  arena.failAll = true;
  // The two helpers report refusal differently: formatPadded clears its ok flag, while formatFixed
  // returns an OutOfMemory error.
  EXPECT_FALSE(formatPadded(a, 5, 2).ok);
  EXPECT_EQ(formatFixed(a, Value::ofInt(3), 2, "", "help").error, ErrorName::OutOfMemory);
}

// Every builtin and operator that makes a text says OutOfMemory when the
// allocator has nothing; the rest never ask.
TEST(MarkupExpr, AllocationFailures) {
  const char* const allocating[] = {
      "'a' ++ 'b'",  "upper('a')",    "lower('A')",   "thousands(1)", "date(0)",   "time(0)",
      "datetime(0)", "fixed(1.5, 1)", "percent(0.5)", "pad(1, 2)",    "1 ++ true",
  };
  for (const char* text : allocating) {
    TestArena arena;
    arena.failAll = true;
    // describe can be used even though this arena refuses everything, because it writes values
    // through its own arena.
    EXPECT_EQ(describe(evaluate(text, {}, arena)), "error OutOfMemory") << text;
  }
  // None of these needs new characters: trim returns a view, plural hands back one of its
  // arguments, numbers and booleans are stored in the value itself, and joining two empty strings
  // appends nothing.
  const char* const quiet[] = {"trim(' a ')", "plural(1, 'a', 'b')", "1 + 2.5", "min(1, 2) == 1", "'' ++ ''"};
  for (const char* text : quiet) {
    TestArena arena;
    arena.failAll = true;
    EXPECT_TRUE(evaluate(text, {}, arena).ok()) << text;
    EXPECT_EQ(arena.calls, 0u) << text;
  }
}

// Programs the compiler never makes: a message, never a read outside the
// nodes or the slots.
TEST(MarkupExpr, MalformedPrograms) {
  const auto literal = [](int64_t v) {
    ExprNode n;
    n.kind = ExprNodeKind::integer_literal;
    n.integer = v;
    return n;
  };
  // Puts the nodes in slots 0, 1 and so on, and makes the last one the result. The list must not
  // be empty, since count - 1 would then wrap to 65535, and must not exceed the room in nodes.
  const auto program = [](std::initializer_list<ExprNode> nodes) {
    ExprProgram p;
    for (const ExprNode& n : nodes) p.nodes[p.count++] = n;
    p.result = static_cast<uint16_t>(p.count - 1);
    return p;
  };
  // An operand must come before the node that uses it. This node is placed at index 1, so left = 0
  // is valid but right = 1 is not, as slot 1 has no value yet.
  ExprNode forward;
  forward.kind = ExprNodeKind::add;
  forward.left = 0;
  forward.right = 1;
  ExprNode self;
  self.kind = ExprNodeKind::negate;
  self.left = 1;
  // Far beyond any node or slot, so using the index before checking it would read out of bounds.
  ExprNode far;
  far.kind = ExprNodeKind::logical_not;
  far.left = 60000;
  // Base for the malformed calls below, which copy it and change one or two fields each. Here abs,
  // which takes one number, is called with none.
  ExprNode noArguments;
  noArguments.kind = ExprNodeKind::call;
  noArguments.builtin = static_cast<uint8_t>(Builtin::abs);
  ExprNode fourArguments = noArguments;
  fourArguments.argumentCount = 4;
  ExprNode padOfOne = noArguments;
  padOfOne.builtin = static_cast<uint8_t>(Builtin::pad);
  padOfOne.argumentCount = 1;
  // Ids start at 0 and the tables above call 17 different builtins, so 17 is the first number past
  // the last id.
  ExprNode unknownBuiltin = noArguments;
  unknownBuiltin.builtin = 17;
  unknownBuiltin.argumentCount = 1;
  // The argument count is right for abs, but the argument names the call's own slot, so argument
  // indexes need the same order check as left and right.
  ExprNode laterArgument = noArguments;
  laterArgument.argumentCount = 1;
  laterArgument.arguments[0] = 1;
  ExprNode unknownKind;
  unknownKind.kind = static_cast<ExprNodeKind>(21);
  // Shows that the index checks depend on the node kind: fields a kind does not use may hold
  // anything, and the result is still int 4.
  ExprNode wildLiteral = literal(4);
  wildLiteral.left = 60000;  // a literal's operands are never looked at
  wildLiteral.right = 60000;

  struct Malformed {
    const char* what;
    ExprProgram program;
    const char* want;
  };
  // Only the count is raised, so the program must be refused on that number alone, before nodes
  // are walked by it.
  ExprProgram tooMany = program({literal(1)});
  tooMany.count = 65;
  // One node means index 0 is the only valid result, so 1 is the first index past it.
  ExprProgram resultPast = program({literal(1)});
  resultPast.result = 1;
  const Malformed cases[] = {
      {"a later operand", program({literal(1), forward}), "message malformed expression program"},
      {"its own slot", program({literal(1), self}), "message malformed expression program"},
      {"a far operand", program({literal(1), far}), "message malformed expression program"},
      {"no arguments", program({literal(1), noArguments}), "message malformed expression program"},
      {"four arguments", program({literal(1), fourArguments}), "message malformed expression program"},
      {"too few for the builtin", program({literal(1), padOfOne}), "message malformed expression program"},
      {"builtin 17", program({literal(1), unknownBuiltin}), "message malformed expression program"},
      {"a later argument", program({literal(1), laterArgument}), "message malformed expression program"},
      {"kind 21", program({literal(1), unknownKind}), "message malformed expression program"},
      {"65 nodes", tooMany, "message malformed expression program"},
      {"the result past the nodes", resultPast, "message malformed expression program"},
      {"a literal's stray operands", program({wildLiteral}), "int 4"},
  };
  for (const Malformed& c : cases) {
    TestArena arena;
    Value slots[kExprMaxNodes];
    EXPECT_EQ(describe(eval(c.program, slots, arena.allocator())), c.want) << c.what;
  }

  // Fewer slots than nodes.
  ExprProgram two = program({literal(1), literal(2)});
  // Two nodes need two slots; with one, evaluation must refuse instead of writing the second value
  // past the span.
  Value one[1];
  TestArena arena;
  EXPECT_EQ(describe(eval(two, std::span<Value>(one, 1), arena.allocator())), "message malformed expression program");
  // With no nodes, the result slot as the caller filled it, if there is one.
  ExprProgram empty;
  // Without nodes the result index is limited by the slots instead. With two slots, 1 returns the
  // second as filled and 2 is refused.
  empty.result = 1;
  Value filled[2] = {Value::ofInt(1), Value::ofString("kept")};
  EXPECT_EQ(describe(eval(empty, filled, arena.allocator())), "string kept");
  empty.result = 2;
  EXPECT_EQ(describe(eval(empty, filled, arena.allocator())), "message malformed expression program");
}

// Programs of random nodes over random slots, and random texts through the
// compiler: a result of some kind each time, never a crash (the sanitized
// suite sees any read outside the nodes or slots).
TEST(MarkupExpr, RandomProgramsAndTextsNeverCrash) {
  // A fixed seed gives the same sequence in each run, so a failure can be repeated. Adding or
  // reordering draws changes every later case.
  Rng rng{0x4e3};
  const Value kinds[] = {Value::ofInt(kMin),
                         Value::ofInt(7),
                         Value::ofFloat(-0.0f),
                         Value::ofFloat(1e30f),
                         Value::ofFloat(std::numeric_limits<float>::quiet_NaN()),
                         Value::ofString(" x "),
                         Value::ofBool(true)};
  for (int round = 0; round < 20000; ++round) {
    ExprProgram p;
    // Normally 0 to 11 nodes, so that a fair share of programs can be evaluated; every fiftieth
    // round allows up to 69, which reaches the refusal of oversized counts.
    p.count = static_cast<uint16_t>(rng.below(round % 50 == 0 ? 70 : 12));
    // Goes up to count + 1, so some results point just past the nodes.
    p.result = static_cast<uint16_t>(rng.below(p.count + 2));
    for (size_t i = 0; i < kExprMaxNodes; ++i) {
      ExprNode& n = p.nodes[i];
      // Yields 0 to 22, so it includes 21, which MalformedPrograms shows is refused as a kind.
      n.kind = static_cast<ExprNodeKind>(rng.below(23));
      n.integer = static_cast<int64_t>(rng.next());
      n.number = rng.chance(50) ? 1e30f : 0.5f;
      n.string = "s";
      // With a reach of i + 1, indexes run from 0 to i: mostly earlier nodes, sometimes the node
      // itself. The other reach covers the whole 16-bit range, values above 65535 wrapping in the
      // cast.
      const uint64_t reach = rng.chance(90) ? i + 1 : 70000;
      n.left = static_cast<uint16_t>(rng.below(reach));
      n.right = static_cast<uint16_t>(rng.below(reach));
      for (uint16_t& a : n.arguments) a = static_cast<uint16_t>(rng.below(reach));
      // Yields 0 to 18, so unknown builtins occur beside the real ones.
      n.builtin = static_cast<uint8_t>(rng.below(19));
      n.argumentCount = static_cast<uint8_t>(rng.below(5));
      n.boolean = static_cast<uint8_t>(rng.below(2));
    }
    // The extra 8 let the span be longer than the node limit as well as shorter, without the test
    // itself passing room it does not have.
    Value slots[kExprMaxNodes + 8];
    for (Value& v : slots) v = kinds[rng.below(std::size(kinds))];
    TestArena arena;
    // 0 leaves allocation working; 1 to 3 refuse that request, so failures also strike after
    // earlier ones succeeded.
    arena.failAt = rng.below(4);
    const size_t slotCount = rng.chance(95) ? kExprMaxNodes : rng.below(kExprMaxNodes + 8);
    const ExprResult r = eval(p, std::span<Value>(slots, slotCount), arena.allocator());
    EXPECT_TRUE(r.ok() || r.isMessage || r.error == ErrorName::OutOfMemory);
  }
  // Includes a lone quote for unclosed strings, braces, and 2^63, which fits an integer only with
  // a minus in front.
  static constexpr std::string_view kPieces[] = {
      "a",   "row.t", "1",      "-",   "2.5", "'s'", "\"q\"",
      "(",   ")",     ",",      "+",   "++",  "*",   "/",
      "==",  "<",     ">=",     "not", "and", "or",  "true",
      "pad", "fixed", "plural", "{",   "}",   " ",   "9223372036854775808",
      "'",
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Pieces are joined with no separator, so neighbours can fuse into new tokens: "+" and "+"
    // become "++", "1" and "2.5" become "12.5".
    for (uint64_t k = rng.below(24); k > 0; --k) text += kPieces[rng.below(std::size(kPieces))];
    // Flips the top bit of one byte, which turns an ASCII character into a stray non-ASCII byte.
    // The empty check must come first, as there would be no byte to pick.
    if (!text.empty() && rng.chance(10)) text[rng.below(text.size())] ^= static_cast<char>(0x80);
    const auto program = compileExpr(text);
    if (!program) {
      // The offset may equal the size, for errors found at the end of the text.
      EXPECT_LE(program.error().offset, text.size()) << text;
      continue;
    }
    Value slots[kExprMaxNodes];
    // Every slot gets a value, since binding nodes may sit at any index and read whatever their
    // slot holds.
    for (Value& v : slots) v = kinds[rng.below(std::size(kinds))];
    TestArena arena;
    const ExprResult r = eval(*program, slots, arena.allocator());
    // This arena never refuses, so unlike the random programs above, OutOfMemory is not an
    // accepted outcome here.
    EXPECT_TRUE(r.ok() || r.isMessage) << text;
    (void)splitValueForm(text);
  }
}

// A binding's slot is the caller's: evaluation leaves it as it was.
TEST(MarkupExpr, BindingSlotsAreTheCallers) {
  const auto program = compileExpr("count + 1");
  ASSERT_TRUE(program.has_value());
  Value slots[kExprMaxNodes];
  // Slot 0 is the one for count, because the left operand is compiled first and so becomes node 0.
  slots[0] = Value::ofInt(41);
  TestArena arena;
  EXPECT_EQ(describe(eval(*program, slots, arena.allocator())), "int 42");
  EXPECT_EQ(slots[0].integer, 41);
  // The same program and slots are used again, with results of the first run still in the other
  // slots. Getting the arithmetic message instead of 42 shows that the binding is read afresh and
  // old results are not reused.
  slots[0] = Value::ofString("x");
  EXPECT_EQ(describe(eval(*program, slots, arena.allocator())), kArithmetic);
}

}  // namespace vorlin::test::markup_expr_tests
