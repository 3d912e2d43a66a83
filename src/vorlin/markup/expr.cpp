// The expression language's run time: one pass over the nodes, each into its
// own slot, with every check an author can trip named in its message.
//
// Numbers: integers are signed 64-bit and every overflow is a message, never
// a wrapped value; as soon as a float takes part, both sides are 32-bit
// floats (the model's fractions are), and a result that is not finite is a
// message. Texts are written with the shortest decimal digits that read
// back as the same float, always in positional notation.
//
// Negative zero: the sign of a float is printed whenever its sign bit is
// set, as its shortest form prints it: -0.0 is "-0", and `fixed` keeps the
// "-" of a negative number whose magnitude rounds to zero ("-0.00"), as
// printf does. Only floats carry it; integers have no negative zero.
#include "vorlin/markup/expr.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/json.hpp"

namespace vorlin::markup_expr {

namespace {

// These texts are literals and a result only views them, so a message costs no allocation and
// stays readable after the evaluation is over.
constexpr std::string_view kIntegerOverflow = "integer overflow in expression arithmetic";
constexpr std::string_view kUnaryMinus = "unary minus takes a number";
constexpr std::string_view kBooleans = "and/or/not take booleans - write the comparison out (count > 0)";
constexpr std::string_view kNonFinite =
    "expression arithmetic produced a non-finite number - clean the value in the model";
constexpr std::string_view kArithmetic =
    "arithmetic takes numbers on both sides - strings never coerce (join text with ++, or fix the model type)";
constexpr std::string_view kDivision = "division by zero - guard with an if, or clamp the divisor in the model";
constexpr std::string_view kOrdering = "< <= > >= order numbers only - compare strings with ==, or order in a model fn";
constexpr std::string_view kDigits = "digits must be a whole number between 0 and 6";
constexpr std::string_view kDateRange = "timestamp is outside the formattable range (years 1-9999)";
constexpr std::string_view kAbsOverflow = "abs overflows on the most negative integer";
constexpr std::string_view kWholeRange = "round/floor/ceil result does not fit in a whole number";
// Answers a program that is broken in its structure, such as an operand slot not before its own
// node or a result out of range. The messages above depend on the values instead.
constexpr std::string_view kMalformed = "malformed expression program";

// The longest text of a value that is not a string: a float's (see
// finiteF32Text), more than an integer's 20 bytes or "false".
constexpr size_t kScalarTextBytes = root::kMaxF32TextBytes;

// A result is one of three things: a value, a message or an error. These three makers set only the
// fields of their own case, and eval passes on the first result that is not ok() without running
// later nodes.
ExprResult valueResult(Value v) noexcept {
  ExprResult r;
  r.value = v;
  return r;
}

// Keeps a view, not a copy, so `text` has to outlive the result. The callers here pass the
// constants above or a help text from kBuiltins.
ExprResult messageResult(std::string_view text) noexcept {
  ExprResult r;
  r.message = text;
  r.isMessage = true;
  return r;
}

ExprResult outOfMemory() noexcept {
  ExprResult r;
  r.error = ErrorName::OutOfMemory;
  return r;
}

// Without an allocate function the answer is null, which callers report as OutOfMemory. A program
// that builds no text, such as plain arithmetic, therefore runs with an empty allocator.
char* allocateText(ExprAllocator allocator, size_t bytes) noexcept {
  if (allocator.allocate == nullptr) return nullptr;
  return static_cast<char*>(allocator.allocate(allocator.context, bytes, 1));
}

// `text` copied into the allocator: a string value, or OutOfMemory.
ExprResult stringResult(ExprAllocator allocator, std::string_view text) noexcept {
  // Empty text needs no storage, so it succeeds even when the allocator has nothing left.
  if (text.empty()) return valueResult(Value::ofString({}));
  char* out = allocateText(allocator, text.size());
  if (out == nullptr) return outOfMemory();
  std::memcpy(out, text.data(), text.size());
  return valueResult(Value::ofString({out, text.size()}));
}

bool isNumber(const Value& v) noexcept { return v.tag == ValueTag::integer || v.tag == ValueTag::floating; }

// Call it only after isNumber: any tag but integer reads `number`. Integers beyond 2^24 may round,
// so 16777217 becomes 16777216.
float asF32(const Value& v) noexcept { return v.tag == ValueTag::integer ? static_cast<float>(v.integer) : v.number; }

// The digits of an integer's magnitude, right-aligned to the end of `out`
// (20 bytes hold any): where they start.
char* magnitudeDigits(int64_t value, char* end) noexcept {
  // The negation is done in unsigned arithmetic because the magnitude of INT64_MIN,
  // 9223372036854775808, does not fit in int64_t and negating it there would be undefined.
  uint64_t m = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char* p = end;
  // The body runs before the test so that 0 still writes one digit.
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  return p;
}

// The text of any value without allocating: a string is itself, the rest
// are written into `scratch`.
std::string_view valueText(const Value& value, char (&scratch)[kScalarTextBytes]) noexcept {
  // The view may point into `scratch` or at the value's own string, so it must not outlive either
  // of them.
  switch (value.tag) {
    case ValueTag::string:
      return value.string;
    case ValueTag::integer: {
      // The error code needs no check: the longest integer, -9223372036854775808, takes 20 bytes
      // and the array holds more.
      const auto r = std::to_chars(scratch, scratch + kScalarTextBytes, value.integer);
      return {scratch, static_cast<size_t>(r.ptr - scratch)};
    }
    case ValueTag::floating:
      // No operation makes these; a model's value may be one.
      if (std::isnan(value.number)) return "nan";
      if (std::isinf(value.number)) return value.number < 0 ? "-inf" : "inf";
      return root::finiteF32Text(value.number, scratch);
    case ValueTag::boolean:
      return value.boolean ? "true" : "false";
  }
  return {};
}

// Takes values of any type, so 3 joined with " items" is "3 items". Each side has its own scratch
// array because both views are needed until the copy is done.
ExprResult join(ExprAllocator allocator, const Value& a, const Value& b) noexcept {
  char scratchA[kScalarTextBytes], scratchB[kScalarTextBytes];
  const std::string_view ta = valueText(a, scratchA), tb = valueText(b, scratchB);
  const size_t n = ta.size() + tb.size();
  if (n == 0) return valueResult(Value::ofString({}));
  char* out = allocateText(allocator, n);
  if (out == nullptr) return outOfMemory();
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!ta.empty()) std::memcpy(out, ta.data(), ta.size());
  if (!tb.empty()) std::memcpy(out + ta.size(), tb.data(), tb.size());
  return valueResult(Value::ofString({out, n}));
}

// The last step of float arithmetic and of every division: 3e38 + 3e38 overflows to infinity in 32
// bits and becomes a message here.
ExprResult finiteFloat(float f) noexcept {
  return std::isfinite(f) ? valueResult(Value::ofFloat(f)) : messageResult(kNonFinite);
}

// `kind` must be add, subtract, multiply or divide: both chains below take their last branch as
// multiply without testing for it.
ExprResult arithmetic(ExprNodeKind kind, const Value& a, const Value& b) noexcept {
  if (!isNumber(a) || !isNumber(b)) return messageResult(kArithmetic);
  // Division comes before the integer case because it works in floats even for two integers: 7 / 2
  // is 3.5, and 6 / 2 is a float 3, which pad or thousands refuse until it is rounded.
  if (kind == ExprNodeKind::divide) {
    const float divisor = asF32(b);
    // Negative zero compares equal to 0 and is caught as well. A NaN divisor gets past this test
    // and is stopped by finiteFloat.
    if (divisor == 0.0f) return messageResult(kDivision);
    return finiteFloat(asF32(a) / divisor);
  }
  if (a.tag == ValueTag::integer && b.tag == ValueTag::integer) {
    // Plain signed overflow would be undefined. The builtins compute the result and report whether
    // it fitted, so `r` is used only when it is exact.
    int64_t r = 0;
    bool overflow = false;
    if (kind == ExprNodeKind::add) {
      overflow = __builtin_add_overflow(a.integer, b.integer, &r);
    } else if (kind == ExprNodeKind::subtract) {
      overflow = __builtin_sub_overflow(a.integer, b.integer, &r);
    } else {
      overflow = __builtin_mul_overflow(a.integer, b.integer, &r);
    }
    return overflow ? messageResult(kIntegerOverflow) : valueResult(Value::ofInt(r));
  }
  const float x = asF32(a), y = asF32(b);
  const float r = kind == ExprNodeKind::add ? x + y : kind == ExprNodeKind::subtract ? x - y : x * y;
  return finiteFloat(r);
}

// A NaN on either side makes all four comparisons false.
ExprResult order(ExprNodeKind kind, const Value& a, const Value& b) noexcept {
  if (!isNumber(a) || !isNumber(b)) return messageResult(kOrdering);
  const float x = asF32(a), y = asF32(b);
  bool r = false;
  switch (kind) {
    case ExprNodeKind::less:
      r = x < y;
      break;
    case ExprNodeKind::less_equal:
      r = x <= y;
      break;
    case ExprNodeKind::greater:
      r = x > y;
      break;
    // Stands for greater_equal, the only other kind evalNode sends here.
    default:
      r = x >= y;
      break;
  }
  return valueResult(Value::ofBool(r));
}

// A digits or width argument: an integer 0 to 6.
bool digitsOf(const Value& v, uint8_t& digits) noexcept {
  // The range is tested before the value is narrowed to 8 bits, otherwise 258 would pass as 2. A
  // float is refused even when it is whole, and `digits` is left as it was on refusal.
  if (v.tag != ValueTag::integer || v.integer < 0 || v.integer > 6) return false;
  digits = static_cast<uint8_t>(v.integer);
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// era-based civil calendar algorithms: 400-year eras of 146097 days, the
// year counted from March so that the leap day ends it).
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) noexcept {
  // January and February count as the last months of the year before, so 1970-01-01 is worked out
  // in year 1969.
  y -= m <= 2;
  // Integer division drops toward zero, so negative years are shifted by 399 to round down. Year
  // -1 then falls in era -1 and the year of the era stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Five months from March on hold 153 days, and the rounded division gives each month's first
  // day: March starts at 0 and January at 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For that date era is 4 and doe is
  // 135080, and 4 * 146097 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

// The inverse of daysFromCivil. It peels off the era, the year of the era and the day of the year
// in turn, with the same shift to round negative days down.
constexpr Civil civilFromDays(int64_t z) noexcept {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing by 365. On the last day of an era,
  // 146096, they leave 145999 and so year 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month formula with March as 0: day 306 gives 10, which the next lines turn into
  // January, day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so their calendar year is one higher.
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr int64_t kFirstDay = daysFromCivil(1, 1, 1);
constexpr int64_t kLastDay = daysFromCivil(9999, 12, 31);
// Checked when compiling, so a change to the day formulas that moves either end of the range stops
// the build.
static_assert(kFirstDay == -719162 && kLastDay == 2932896);
static_assert(civilFromDays(kFirstDay).year == 1 && civilFromDays(kLastDay).day == 31);

// `v` must be below 100, since a larger value would write a character past '9'. The year is
// therefore passed in two halves.
void twoDigits(char* out, unsigned v) noexcept {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

// date, time and datetime share this: the whole 16-character text is built first and the part
// asked for is then copied out. `help` is the message for a value that is not an integer.
ExprResult timestamp(ExprAllocator allocator, Builtin which, const Value& v, std::string_view help) noexcept {
  if (v.tag != ValueTag::integer) return messageResult(help);
  constexpr int64_t kDay = 86400;
  int64_t days = v.integer / kDay, second = v.integer % kDay;
  // Division drops toward zero, so times before 1970 come out with a negative second. Timestamp -1
  // gives day 0 and second -1, corrected here to day -1 and second 86399, which is 1969-12-31
  // 23:59.
  if (second < 0) {
    second += kDay;
    days -= 1;
  }
  // Has to come before the conversion: the layout has room for four year digits, and the year is
  // cast to unsigned below.
  if (days < kFirstDay || days > kLastDay) return messageResult(kDateRange);
  const Civil c = civilFromDays(days);
  char text[16];  // "YYYY-MM-DD HH:MM"
  const auto y = static_cast<unsigned>(c.year);
  twoDigits(text, y / 100);
  twoDigits(text + 2, y % 100);
  text[4] = '-';
  twoDigits(text + 5, c.month);
  text[7] = '-';
  twoDigits(text + 8, c.day);
  text[10] = ' ';
  twoDigits(text + 11, static_cast<unsigned>(second / 3600));
  text[13] = ':';
  // Seconds are dropped, not rounded, so 23:59:59 shows as 23:59.
  twoDigits(text + 14, static_cast<unsigned>(second / 60 % 60));
  const std::string_view all(text, sizeof text);
  // Bytes 0 to 9 are the date, byte 10 is the space and bytes 11 to 15 are the time.
  if (which == Builtin::date) return stringResult(allocator, all.substr(0, 10));
  if (which == Builtin::time) return stringResult(allocator, all.substr(11));
  return stringResult(allocator, all);
}

ExprResult thousands(ExprAllocator allocator, const Value& v, std::string_view help) noexcept {
  if (v.tag != ValueTag::integer) return messageResult(help);
  char digits[20];
  // The sign is kept apart from the digits so that it does not disturb the grouping: -123 stays
  // "-123".
  const char* first = magnitudeDigits(v.integer, digits + sizeof digits);
  const auto n = static_cast<size_t>(digits + sizeof digits - first);
  char text[27];  // "-" and 19 digits with 6 commas
  size_t len = 0;
  if (v.integer < 0) text[len++] = '-';
  for (size_t i = 0; i < n; ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three. 1234567 has 7
    // digits, so commas fall before index 1 and index 4, giving 1,234,567. The test on `i` keeps
    // 123 from starting with one.
    if (i != 0 && (n - i) % 3 == 0) text[len++] = ',';
    text[len++] = first[i];
  }
  return stringResult(allocator, {text, len});
}

// Works byte by byte and changes ASCII letters only, so the length stays the same and UTF-8
// sequences come through intact.
ExprResult mapCase(ExprAllocator allocator, const Value& v, bool upper, std::string_view help) noexcept {
  if (v.tag != ValueTag::string) return messageResult(help);
  if (v.string.empty()) return valueResult(v);
  char* out = allocateText(allocator, v.string.size());
  if (out == nullptr) return outOfMemory();
  for (size_t i = 0; i < v.string.size(); ++i) {
    const char c = v.string[i];
    if (upper) {
      out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    } else {
      out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return valueResult(Value::ofString({out, v.string.size()}));
}

// Allocates nothing: the result is a view into the argument's own bytes and lives only as long as
// they do. Whitespace between words stays.
ExprResult trim(const Value& v, std::string_view help) noexcept {
  if (v.tag != ValueTag::string) return messageResult(help);
  constexpr std::string_view kSpace = " \t\n\r";
  std::string_view s = v.string;
  const size_t first = s.find_first_not_of(kSpace);
  // With nothing but whitespace there is no first character to start from, so the answer is the
  // empty view at the end of the string.
  if (first == std::string_view::npos) return valueResult(Value::ofString(s.substr(s.size())));
  s = s.substr(first);
  // The search cannot fail here, because `s` now starts with a character that is not whitespace.
  return valueResult(Value::ofString(s.substr(0, s.find_last_not_of(kSpace) + 1)));
}

ExprResult minMax(const Value& a, const Value& b, bool isMax, std::string_view help) noexcept {
  if (!isNumber(a) || !isNumber(b)) return messageResult(help);
  // Two integers are compared exactly and stay an integer. With a float on either side the result
  // is a float even when the integer wins, so max(3, 2.5) is a float 3.
  if (a.tag == ValueTag::integer && b.tag == ValueTag::integer) {
    return valueResult(Value::ofInt(isMax ? (a.integer < b.integer ? b.integer : a.integer)
                                          : (b.integer < a.integer ? b.integer : a.integer)));
  }
  // A NaN from the model never wins over a number.
  const float x = asF32(a), y = asF32(b);
  return valueResult(Value::ofFloat(isMax ? vorlin::fmax(x, y) : vorlin::fmin(x, y)));
}

ExprResult absolute(const Value& v, std::string_view help) noexcept {
  if (v.tag == ValueTag::integer) {
    // The magnitude of INT64_MIN is one more than the largest int64_t, so negating it would
    // overflow.
    if (v.integer == INT64_MIN) return messageResult(kAbsOverflow);
    return valueResult(Value::ofInt(v.integer < 0 ? -v.integer : v.integer));
  }
  if (v.tag != ValueTag::floating) return messageResult(help);
  if (std::isnan(v.number)) return messageResult(kNonFinite);
  return valueResult(Value::ofFloat(std::fabs(v.number)));
}

ExprResult whole(Builtin which, const Value& v, std::string_view help) noexcept {
  if (v.tag == ValueTag::integer) return valueResult(v);
  if (v.tag != ValueTag::floating) return messageResult(help);
  if (!std::isfinite(v.number)) return messageResult(kNonFinite);
  const float r = which == Builtin::round   ? std::round(v.number)
                  : which == Builtin::floor ? std::floor(v.number)
                                            : std::ceil(v.number);
  // The range is checked on the float: 2^63 itself is a float and does not
  // fit, -2^63 does.
  constexpr float kTwo63 = 9223372036854775808.0f;
  // Casting a float outside the range of int64_t is undefined, so this test must come before the
  // cast.
  if (!(r >= -kTwo63 && r < kTwo63)) return messageResult(kWholeRange);
  return valueResult(Value::ofInt(static_cast<int64_t>(r)));
}

// Runs only on a node that wellFormed accepted. That check bounds the table index and the argument
// count, which lets the cases below use `b` and `c` without testing them for null.
ExprResult call(const ExprNode& node, std::span<const Value> slots, ExprAllocator allocator) noexcept {
  const BuiltinEntry& entry = kBuiltins[node.builtin];
  const Value& a = slots[node.arguments[0]];
  // Null only for a call with one argument. percent is the one builtin whose second argument is
  // optional, so it alone tests `b`.
  const Value* b = node.argumentCount > 1 ? &slots[node.arguments[1]] : nullptr;
  const Value* c = node.argumentCount > 2 ? &slots[node.arguments[2]] : nullptr;
  uint8_t digits = 0;
  switch (entry.id) {
    case Builtin::fixed:
      if (!isNumber(a)) return messageResult(entry.help);
      if (!digitsOf(*b, digits)) return messageResult(kDigits);
      return formatFixed(allocator, a, digits, {}, entry.help);
    case Builtin::percent: {
      if (!isNumber(a)) return messageResult(entry.help);
      if (b != nullptr && !digitsOf(*b, digits)) return messageResult(kDigits);
      // The scaling can overflow although the fraction is finite: 4e36 * 100 is beyond the largest
      // 32-bit float. Without a second argument `digits` stays 0, so 0.42 gives "42%".
      const float product = asF32(a) * 100.0f;
      if (!std::isfinite(product)) return messageResult(kNonFinite);
      return formatFixed(allocator, Value::ofFloat(product), digits, "%", entry.help);
    }
    case Builtin::thousands:
      return thousands(allocator, a, entry.help);
    case Builtin::date:
    case Builtin::time:
    case Builtin::datetime:
      return timestamp(allocator, entry.id, a, entry.help);
    case Builtin::upper:
    case Builtin::lower:
      return mapCase(allocator, a, entry.id == Builtin::upper, entry.help);
    case Builtin::trim:
      return trim(a, entry.help);
    case Builtin::min:
    case Builtin::max:
      return minMax(a, *b, entry.id == Builtin::max, entry.help);
    case Builtin::abs:
      return absolute(a, entry.help);
    case Builtin::round:
    case Builtin::floor:
    case Builtin::ceil:
      return whole(entry.id, a, entry.help);
    case Builtin::plural:
      if (a.tag != ValueTag::integer || b->tag != ValueTag::string || c->tag != ValueTag::string) {
        return messageResult(entry.help);
      }
      // Only exactly 1 picks the singular; 0 and -1 take the plural. The chosen string is shared,
      // not copied.
      return valueResult(a.integer == 1 ? *b : *c);
    case Builtin::pad: {
      if (a.tag != ValueTag::integer) return messageResult(entry.help);
      if (!digitsOf(*b, digits)) return messageResult(kDigits);
      const PaddedText padded = formatPadded(allocator, a.integer, digits);
      // Running out of memory is the only way formatPadded fails.
      if (!padded.ok) return outOfMemory();
      return valueResult(Value::ofString(padded.text));
    }
  }
  return messageResult(kMalformed);
}

// Whether a node only names slots before its own, and a call names a
// builtin with a count its entry allows.
bool wellFormed(const ExprNode& node, size_t index) noexcept {
  switch (node.kind) {
    case ExprNodeKind::integer_literal:
    case ExprNodeKind::float_literal:
    case ExprNodeKind::string_literal:
    case ExprNodeKind::bool_literal:
    case ExprNodeKind::binding:
      return true;
    case ExprNodeKind::negate:
    case ExprNodeKind::logical_not:
      // A unary node uses only `left`, so `right` is not looked at.
      return node.left < index;
    case ExprNodeKind::call: {
      // Must come before the table lookup below, which would otherwise read past the end of
      // kBuiltins.
      if (node.builtin >= kBuiltinCount) return false;
      const BuiltinEntry& entry = kBuiltins[node.builtin];
      if (node.argumentCount < entry.minArguments || node.argumentCount > entry.maxArguments) return false;
      // Only the arguments counted are checked; the rest of the array is not read by call either.
      for (size_t i = 0; i < node.argumentCount; ++i) {
        if (node.arguments[i] >= index) return false;
      }
      return true;
    }
    default:
      // Takes in the two-operand kinds and refuses any kind value above call, which may come from
      // a damaged program.
      return node.kind <= ExprNodeKind::call && node.left < index && node.right < index;
  }
}

ExprResult evalNode(const ExprNode& node, std::span<const Value> slots, ExprAllocator allocator) noexcept {
  // Operands are looked at only by the kinds that have them (a literal's
  // `left` is not checked and may be anything).
  const bool binary = node.kind >= ExprNodeKind::add && node.kind <= ExprNodeKind::logical_or;
  const bool unary = node.kind == ExprNodeKind::negate || node.kind == ExprNodeKind::logical_not;
  // Stands in for operands a node does not have, so `l` and `r` can be bound without reading a
  // slot whose index was not checked.
  const Value none;
  const Value& l = binary || unary ? slots[node.left] : none;
  const Value& r = binary ? slots[node.right] : none;
  switch (node.kind) {
    case ExprNodeKind::integer_literal:
      return valueResult(Value::ofInt(node.integer));
    case ExprNodeKind::float_literal:
      return valueResult(Value::ofFloat(node.number));
    case ExprNodeKind::string_literal:
      return valueResult(Value::ofString(node.string));
    case ExprNodeKind::bool_literal:
      return valueResult(Value::ofBool(node.boolean != 0));
    case ExprNodeKind::binding:
      return {};  // not reached: the caller's value stays
    case ExprNodeKind::negate:
      if (l.tag == ValueTag::integer) {
        // Positive 2^63 does not fit in int64_t, so this one negation is refused.
        if (l.integer == INT64_MIN) return messageResult(kIntegerOverflow);
        return valueResult(Value::ofInt(-l.integer));
      }
      if (l.tag == ValueTag::floating) return valueResult(Value::ofFloat(-l.number));
      return messageResult(kUnaryMinus);
    case ExprNodeKind::logical_not:
      // There is no truth value for numbers or strings; they are refused, not converted.
      if (l.tag != ValueTag::boolean) return messageResult(kBooleans);
      return valueResult(Value::ofBool(!l.boolean));
    case ExprNodeKind::add:
    case ExprNodeKind::subtract:
    case ExprNodeKind::multiply:
    case ExprNodeKind::divide:
      return arithmetic(node.kind, l, r);
    case ExprNodeKind::join:
      return join(allocator, l, r);
    case ExprNodeKind::equal:
      return valueResult(Value::ofBool(Value::eql(l, r)));
    case ExprNodeKind::not_equal:
      return valueResult(Value::ofBool(!Value::eql(l, r)));
    case ExprNodeKind::less:
    case ExprNodeKind::less_equal:
    case ExprNodeKind::greater:
    case ExprNodeKind::greater_equal:
      return order(node.kind, l, r);
    // Both sides have run by now, so neither operator skips its right side. With n at 0, n > 0 and
    // 10 / n > 1 ends with the division message.
    case ExprNodeKind::logical_and:
    case ExprNodeKind::logical_or:
      if (l.tag != ValueTag::boolean || r.tag != ValueTag::boolean) return messageResult(kBooleans);
      return valueResult(
          Value::ofBool(node.kind == ExprNodeKind::logical_and ? l.boolean && r.boolean : l.boolean || r.boolean));
    case ExprNodeKind::call:
      return call(node, slots, allocator);
  }
  return messageResult(kMalformed);
}

}  // namespace

// A call node holds an index into this table, so moving a row changes which builtin an existing
// index means. Each row gives the name, the message for wrong arguments, the id that call switches
// on, and the least and most arguments. The least must stay at 1 or more, since call reads the
// first argument before looking at the id.
const BuiltinEntry kBuiltins[kBuiltinCount] = {
    {"fixed", "fixed takes (number, digits) with digits 0-6 and returns a string with exactly that many decimals",
     Builtin::fixed, 2, 2},
    {"thousands", "thousands takes one whole number (round() a float first) and returns it with , separators",
     Builtin::thousands, 1, 1},
    {"percent", "percent takes (fraction) or (fraction, digits) with digits 0-6 - 0.42 formats as 42%",
     Builtin::percent, 1, 2},
    {"date", "date takes one unix timestamp in seconds (a model integer) and formats it as YYYY-MM-DD in UTC",
     Builtin::date, 1, 1},
    {"time", "time takes one unix timestamp in seconds (a model integer) and formats it as HH:MM in UTC", Builtin::time,
     1, 1},
    {"datetime",
     "datetime takes one unix timestamp in seconds (a model integer) and formats it as YYYY-MM-DD HH:MM in UTC",
     Builtin::datetime, 1, 1},
    {"upper", "upper takes one string (ASCII letters map; other characters pass through unchanged)", Builtin::upper, 1,
     1},
    {"lower", "lower takes one string (ASCII letters map; other characters pass through unchanged)", Builtin::lower, 1,
     1},
    {"trim", "trim takes one string and removes leading/trailing whitespace", Builtin::trim, 1, 1},
    {"min", "min takes two numbers", Builtin::min, 2, 2},
    {"max", "max takes two numbers", Builtin::max, 2, 2},
    {"abs", "abs takes one number", Builtin::abs, 1, 1},
    {"round", "round takes one number and returns the nearest whole number", Builtin::round, 1, 1},
    {"floor", "floor takes one number and returns the nearest whole number at or below it", Builtin::floor, 1, 1},
    {"ceil", "ceil takes one number and returns the nearest whole number at or above it", Builtin::ceil, 1, 1},
    {"plural", "plural takes (count, singular, plural) - a count of exactly 1 picks the singular", Builtin::plural, 3,
     3},
    {"pad",
     "pad takes (whole number, width) with width 0-6 (round() a float first) and zero-pads on the left to width "
     "digits - a - sign does not count toward width",
     Builtin::pad, 2, 2},
};

// The name must match exactly, case included; an unknown one gives null. The pointer leads into
// the static table and stays valid.
const BuiltinEntry* findBuiltin(std::string_view name) noexcept {
  for (const BuiltinEntry& e : kBuiltins) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Values of different types are unequal rather than an error, so 1 == "1" is false. A NaN equals
// nothing, itself included.
bool Value::eql(const Value& a, const Value& b) noexcept {
  if (a.tag == ValueTag::string && b.tag == ValueTag::string) return a.string == b.string;
  // The integer pair must be tested before the mixed case below: compared as floats, 16777217 and
  // 16777216 would be equal.
  if (a.tag == ValueTag::integer && b.tag == ValueTag::integer) return a.integer == b.integer;
  if (isNumber(a) && isNumber(b)) return asF32(a) == asF32(b);
  if (a.tag == ValueTag::boolean && b.tag == ValueTag::boolean) return a.boolean == b.boolean;
  return false;
}

// The caller fills the slots of binding nodes first; every other node's slot is overwritten as it
// runs. On a message or an error the later slots keep what they held. String results may view the
// program's literals, the caller's values or allocated text, so all of these must outlive the
// result.
ExprResult eval(const ExprProgram& program, std::span<Value> slots, ExprAllocator allocator) noexcept {
  if (program.count > kExprMaxNodes || slots.size() < program.count) return messageResult(kMalformed);
  // With no nodes, `result` names one of the caller's slots directly, so it is checked against the
  // number of slots and not against `count`.
  if (program.count == 0) {
    if (program.result >= slots.size()) return messageResult(kMalformed);
    return valueResult(slots[program.result]);
  }
  if (program.result >= program.count) return messageResult(kMalformed);
  // Operands lie before their node, so one forward pass finds them ready. For 2 + 3 * x with x at
  // 4, slots 0 to 2 hold 2, 3 and 4, slot 3 becomes 12 and slot 4 becomes 14.
  for (size_t i = 0; i < program.count; ++i) {
    const ExprNode& node = program.nodes[i];
    // Each node is checked just before it runs, so a message from an earlier node is answered
    // before a malformed later one is noticed.
    if (!wellFormed(node, i)) return messageResult(kMalformed);
    if (node.kind == ExprNodeKind::binding) continue;
    const ExprResult r = evalNode(node, slots, allocator);
    if (!r.ok()) return r;
    slots[i] = r.value;
  }
  return valueResult(slots[program.result]);
}

// On failure the buffer is unchanged and its text still usable. When it grows, the old block is
// not given back here; it is left to the allocator.
bool ExprTextBuffer::append(ExprAllocator allocator, std::string_view bytes) noexcept {
  if (bytes.empty()) return true;
  // Written as a subtraction because the sum itself could wrap around and look small.
  if (bytes.size() > SIZE_MAX - length) return false;
  const size_t need = length + bytes.size();
  if (need > capacity) {
    // Doubling keeps a run of appends linear; when the allocator cannot
    // give that much, the exact room may still be there.
    const size_t grown = capacity > SIZE_MAX / 2 ? need : (capacity * 2 > need ? capacity * 2 : need);
    // Small buffers start at 32 bytes. A first append of 5 takes 32, and adding 10 to 30 bytes
    // then needs 40 and takes 64.
    const size_t room = grown < 32 ? 32 : grown;
    char* fresh = allocateText(allocator, room);
    size_t freshCapacity = room;
    // When the room asked for was already the exact need, a second try would only repeat the same
    // request.
    if (fresh == nullptr && room != need) {
      fresh = allocateText(allocator, need);
      freshCapacity = need;
    }
    if (fresh == nullptr) return false;
    // The fields change only once the old text is in the new block, and an empty buffer has
    // nothing to copy.
    if (length != 0) std::memcpy(fresh, data, length);
    data = fresh;
    capacity = freshCapacity;
  }
  std::memcpy(data + length, bytes.data(), bytes.size());
  length = need;
  return true;
}

// Appends the same text that join would give for the value. The scratch array can end with this
// call because append copies the bytes.
bool appendValue(ExprTextBuffer& buffer, ExprAllocator allocator, const Value& value) noexcept {
  char scratch[kScalarTextBytes];
  return buffer.append(allocator, valueText(value, scratch));
}

// Splits the value into a sign, whole digits and kept decimals, then writes them into one block of
// exact size with zeros and `suffix` behind. 1.5 at three digits gives "1.500".
ExprResult formatFixed(ExprAllocator allocator, const Value& value, uint8_t digits, std::string_view suffix,
                       std::string_view help) noexcept {
  // A carry digit, then the whole digits and the decimals kept (at most a
  // float's text in all).
  char body[1 + root::kMaxF32TextBytes];
  std::string_view whole, decimals;
  bool negative = false;
  // Integers never pass through a float, so large ones keep every digit. Their decimals are all
  // filled zeros: 5 at two places is "5.00".
  if (value.tag == ValueTag::integer) {
    const char* first = magnitudeDigits(value.integer, body + sizeof body);
    whole = {first, static_cast<size_t>(body + sizeof body - first)};
    negative = value.integer < 0;
  } else if (value.tag == ValueTag::floating) {
    if (!std::isfinite(value.number)) return messageResult(kNonFinite);
    // The shortest digits, in positional notation, rounded at the place by
    // the digit after it: the value the author sees is the one rounded,
    // not the binary value beneath it (1.005 gives 1.01 at two places). A
    // negative number rounds its magnitude.
    char shortest[root::kMaxF32TextBytes];
    std::string_view text = root::finiteF32Text(value.number, shortest);
    negative = std::signbit(value.number);
    if (negative) text.remove_prefix(1);
    // Without a point the search gives npos, and the whole text is the integral part.
    const size_t point = text.find('.');
    const std::string_view integral = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const size_t kept = fraction.size() < digits ? fraction.size() : digits;
    // Room for a carry out of the top digit. 9.99 at one place is held as 099; the dropped 9
    // rounds it up to 100, which is read as "10" and "0" and printed as 10.0.
    body[0] = '0';
    std::memcpy(body + 1, integral.data(), integral.size());
    if (kept != 0) std::memcpy(body + 1 + integral.size(), fraction.data(), kept);
    if (fraction.size() > digits && fraction[digits] >= '5') {
      // Walks left, turning each 9 into 0 until a digit can take the carry. The leading 0
      // guarantees that one is found.
      for (size_t i = 1 + integral.size() + kept; i-- > 0;) {
        if (body[i] != '9') {
          ++body[i];
          break;
        }
        body[i] = '0';
      }
    }
    // Drops the carry digit when it was not used. Only that one zero goes, so 0.5 keeps the 0
    // before its point.
    const size_t skip = body[0] == '0' ? 1 : 0;
    whole = {body + skip, 1 + integral.size() - skip};
    decimals = {body + 1 + integral.size(), kept};
  } else {
    return messageResult(help);
  }
  const size_t sign = negative ? 1 : 0;
  const size_t total = sign + whole.size() + (digits > 0 ? 1 + size_t{digits} : 0) + suffix.size();
  char* out = allocateText(allocator, total);
  if (out == nullptr) return outOfMemory();
  if (negative) out[0] = '-';
  std::memcpy(out + sign, whole.data(), whole.size());
  size_t at = sign + whole.size();
  if (digits > 0) {
    out[at++] = '.';
    if (!decimals.empty()) std::memcpy(out + at, decimals.data(), decimals.size());
    // At most `digits` decimals were kept, so the subtraction cannot wrap. 2.5 at three places
    // keeps "5" and gets two zeros.
    std::memset(out + at + decimals.size(), '0', digits - decimals.size());
    at += digits;
  }
  if (!suffix.empty()) std::memcpy(out + at, suffix.data(), suffix.size());
  return valueResult(Value::ofString({out, total}));
}

// The sign comes before the zeros and is not counted: -5 at width 3 is "-005". A number longer
// than the width is never cut, so 1234 at width 3 stays "1234".
PaddedText formatPadded(ExprAllocator allocator, int64_t value, uint8_t width) noexcept {
  char digits[20];
  const char* first = magnitudeDigits(value, digits + sizeof digits);
  const auto n = static_cast<size_t>(digits + sizeof digits - first);
  // The comparison keeps the unsigned subtraction from wrapping when the number is already wide
  // enough.
  const size_t zeros = width > n ? width - n : 0;
  const size_t sign = value < 0 ? 1 : 0;
  const size_t total = sign + zeros + n;
  char* out = allocateText(allocator, total);
  if (out == nullptr) return {};
  if (sign != 0) out[0] = '-';
  std::memset(out + sign, '0', zeros);
  std::memcpy(out + sign + zeros, first, n);
  return {{out, total}, true};
}

}  // namespace vorlin::markup_expr
