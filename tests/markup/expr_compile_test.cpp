// The expression compiler: node order and offsets, precedence through the
// shape of the program, every refusal with its offset, the limits, bare
// names and the split of a value into its literal and expression parts.
#include "vorlin/markup/expr_compile.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlin::test::markup_expr_compile_tests {

using namespace vorlin::markup_expr;

// The program from its result as nested lists: (op left right), (call
// args...), literals as written back.
std::string shape(const ExprProgram& p, uint16_t i) {
  const ExprNode& n = p.nodes[i];
  // Indexed by the numeric value of ExprNodeKind, so the order must follow that enum. The empty
  // entries belong to the kinds that have their own case below; a kind added in the middle of the
  // enum needs its entry here at the same place.
  static constexpr const char* kOps[] = {"",   "",   "",   "",  "",   "neg", "not", "+",   "-",  "*", "/",
                                         "++", "==", "!=", "<", "<=", ">",   ">=",  "and", "or", ""};
  switch (n.kind) {
    case ExprNodeKind::integer_literal:
      return std::to_string(n.integer);
    case ExprNodeKind::float_literal:
      // std::to_string writes six decimals, and the f keeps a float apart from an integer: 1.5
      // becomes 1.500000f.
      return std::to_string(n.number) + "f";
    case ExprNodeKind::string_literal:
      // Single quotes are put back whatever the source used, so "it's" in double quotes is shown
      // as 'it's'.
      return "'" + std::string(n.string) + "'";
    case ExprNodeKind::bool_literal:
      return n.boolean ? "true" : "false";
    case ExprNodeKind::binding:
      return std::string(n.string);
    case ExprNodeKind::negate:
    case ExprNodeKind::logical_not:
      return "(" + std::string(kOps[static_cast<int>(n.kind)]) + " " + shape(p, n.left) + ")";
    case ExprNodeKind::call: {
      std::string s = "(" + std::string(kBuiltins[n.builtin].name);
      for (size_t k = 0; k < n.argumentCount; ++k) s += " " + shape(p, n.arguments[k]);
      return s + ")";
    }
    // What remains are the binary operators, with both operands in left and right.
    default:
      return "(" + std::string(kOps[static_cast<int>(n.kind)]) + " " + shape(p, n.left) + " " + shape(p, n.right) + ")";
  }
}

// Compiles the text and returns its shape, or the offset and message as text when it is refused,
// so that one table can hold both outcomes. On the way it checks the rules that let a program be
// evaluated in one pass from the first node to the last: operands sit at lower indices than their
// users, and the result is the last node.
std::string shapeOf(std::string_view text) {
  const auto p = compileExpr(text);
  if (!p) return "error " + std::to_string(p.error().offset) + ": " + p.error().message;
  // Operands always come before their users.
  for (uint16_t i = 0; i < p->count; ++i) {
    const ExprNode& n = p->nodes[i];
    // This relies on the enum's order: negate to logical_or are the kinds with a left operand, and
    // add to logical_or, tested below, those that also have a right one.
    if (n.kind >= ExprNodeKind::negate && n.kind <= ExprNodeKind::logical_or) {
      EXPECT_LT(n.left, i) << text;
    }
    if (n.kind >= ExprNodeKind::add && n.kind <= ExprNodeKind::logical_or) {
      EXPECT_LT(n.right, i) << text;
    }
    // The kind is tested in the loop condition, so argumentCount and arguments are read for calls
    // alone.
    for (size_t k = 0; n.kind == ExprNodeKind::call && k < n.argumentCount; ++k) EXPECT_LT(n.arguments[k], i);
    EXPECT_EQ(n.reserved, 0);
  }
  EXPECT_EQ(p->result, p->count - 1) << text;
  return shape(*p, p->result);
}

TEST(MarkupExprCompile, NodesInEvaluationOrderWithOffsets) {
  // The nodes come in the order of evaluation: m, 2, the call, ':', the join. A call's offset is
  // that of its name, 0, and an operator's is that of its own sign, 10, not that of its left
  // operand.
  const auto p = compileExpr("pad(m, 2) ++ ':'");
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->count, 5);
  EXPECT_EQ(p->result, 4);
  const ExprNode* n = p->nodes;
  EXPECT_EQ(n[0].kind, ExprNodeKind::binding);
  EXPECT_EQ(n[0].string, "m");
  EXPECT_EQ(n[0].sourceOffset, 4);
  EXPECT_EQ(n[1].kind, ExprNodeKind::integer_literal);
  EXPECT_EQ(n[1].integer, 2);
  EXPECT_EQ(n[1].sourceOffset, 7);
  EXPECT_EQ(n[2].kind, ExprNodeKind::call);
  EXPECT_EQ(n[2].builtin, static_cast<uint8_t>(Builtin::pad));
  EXPECT_EQ(n[2].argumentCount, 2);
  // Arguments hold node indices, not values: 0 is the node for m and 1 the node for 2.
  EXPECT_EQ(n[2].arguments[0], 0);
  EXPECT_EQ(n[2].arguments[1], 1);
  EXPECT_EQ(n[2].sourceOffset, 0);
  EXPECT_EQ(n[3].kind, ExprNodeKind::string_literal);
  EXPECT_EQ(n[3].string, ":");
  EXPECT_EQ(n[3].sourceOffset, 13);
  EXPECT_EQ(n[4].kind, ExprNodeKind::join);
  EXPECT_EQ(n[4].left, 2);
  EXPECT_EQ(n[4].right, 3);
  EXPECT_EQ(n[4].sourceOffset, 10);
}

TEST(MarkupExprCompile, Shapes) {
  struct ShapeCase {
    const char* text;
    const char* shape;
  };
  // From loosest to tightest: or, and, not, comparisons, then +, - and ++ on one level, then * and
  // /, then the minus sign. Operators of one level group to the left, so a ++ b + c is (+ (++ a b)
  // c). A minus before digits where a value is expected belongs to the literal, which is how
  // -9223372036854775808 fits; before a bracket, as in -(5), it is a negate node. A doubled quote
  // is no escape: in 'it''s' the string ends and a second one starts at byte 4.
  static const ShapeCase kCases[] = {
      {"a or b and c", "(or a (and b c))"},
      {"a and b or c", "(or (and a b) c)"},
      {"not a and b", "(and (not a) b)"},
      {"not a == b", "(not (== a b))"},
      {"not not a", "(not (not a))"},
      {"a + b * c", "(+ a (* b c))"},
      {"a * b + c", "(+ (* a b) c)"},
      {"a - b - c", "(- (- a b) c)"},
      {"a / b * c", "(* (/ a b) c)"},
      {"a ++ b + c", "(+ (++ a b) c)"},
      {"a + b < c ++ d", "(< (+ a b) (++ c d))"},
      {"(a + b) * c", "(* (+ a b) c)"},
      {"-a * b", "(* (neg a) b)"},
      {"- -a", "(neg (neg a))"},
      {"-5", "-5"},
      {"- 5", "-5"},
      {"a-5", "(- a 5)"},
      {"a - -5", "(- a -5)"},
      {"-(5)", "(neg 5)"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"007", "7"},
      {"1.5", "1.500000f"},
      {"-2.5e1", "-25.000000f"},
      {"2.5E-1", "0.250000f"},
      {"0.0", "0.000000f"},
      {"'it''s'", "error 4: expected an operator or the end of the expression but found 's'"},
      {"\"it's\"", "'it's'"},
      {"''", "''"},
      {"true != false", "(!= true false)"},
      {"row.term", "row.term"},
      {"_x1 >= y_2", "(>= _x1 y_2)"},
      {"pad(m, 2)", "(pad m 2)"},
      {"percent(x)", "(percent x)"},
      {"plural(n, 'a', 'b')", "(plural n 'a' 'b')"},
      {"max(min(a, b), abs(-c))", "(max (min a b) (abs (neg c)))"},
      {" \t\r\na\n", "a"},
      {"((((a))))", "a"},
      {"trues", "trues"},
      {"nota", "nota"},
  };
  for (const ShapeCase& c : kCases) EXPECT_EQ(shapeOf(c.text), c.shape) << c.text;
}

TEST(MarkupExprCompile, Refusals) {
  // The message is compared word for word, so a change of wording in the compiler needs the same
  // change here.
  struct Refusal {
    const char* text;
    size_t offset;
    const char* message;
  };
  // The offset marks where the refused piece starts. For a number that includes its sign: in x *
  // -1.0e-50 it is 4, the minus. An unclosed string is reported at its opening quote, a second
  // comparison at its operator, and a wrong argument count at the function's name. Something
  // missing at the end is reported at the text's length, so "(a" gives 2 and the message names the
  // bracket at byte 0. In 1 + not a the refusal follows from precedence: not binds looser than +,
  // so it cannot start an operand.
  static const Refusal kCases[] = {
      {"", 0, "empty expression - write a name or a value between { and }"},
      {"  ", 0, "empty expression - write a name or a value between { and }"},
      {"9223372036854775808", 0,
       "integer literal out of range: whole numbers run from -9223372036854775808 to 9223372036854775807"},
      {"1 + -9223372036854775809", 4,
       "integer literal out of range: whole numbers run from -9223372036854775808 to 9223372036854775807"},
      {"99999999999999999999999", 0,
       "integer literal out of range: whole numbers run from -9223372036854775808 to 9223372036854775807"},
      {"1.0e39", 0, "float literal out of the 32-bit float range (about 1.2e-38 to 3.4e38, or 0.0)"},
      {"x * -1.0e-50", 4, "float literal out of the 32-bit float range (about 1.2e-38 to 3.4e38, or 0.0)"},
      {"1e30", 0, "malformed number 1e30 - write whole numbers as 12 and floats as 1.5 or 1.5e3"},
      {"a + 1.", 4, "malformed number 1. - write whole numbers as 12 and floats as 1.5 or 1.5e3"},
      {"1.5.2", 0, "malformed number 1.5.2 - write whole numbers as 12 and floats as 1.5 or 1.5e3"},
      {"12px", 0, "malformed number 12px - write whole numbers as 12 and floats as 1.5 or 1.5e3"},
      {"1.5e", 0, "malformed number 1.5e - write whole numbers as 12 and floats as 1.5 or 1.5e3"},
      {".5", 0, "unexpected . in an expression"},
      {"'open", 0, "a string is not closed - end it with the same quote"},
      {"a ++ \"open'", 5, "a string is not closed - end it with the same quote"},
      {"a = b", 2, "unexpected = - compare with =="},
      {"!a", 0, "unexpected ! - negate with not, compare with !="},
      {"a && b", 2, "unexpected & - combine conditions with and"},
      {"a || b", 2, "unexpected | - combine conditions with or"},
      {"a # b", 2, "unexpected # in an expression"},
      {"a \x01", 2, "unexpected byte 0x01 in an expression"},
      {"{a}", 0, "unexpected { in an expression"},
      {"a b", 2, "expected an operator or the end of the expression but found b"},
      {"(a", 2, "expected ) to close the ( at byte 0 but found the end of the expression"},
      {"a)", 1, "expected an operator or the end of the expression but found )"},
      {"a +", 3,
       "expected a value (a number, a 'string', true, false, a name, a call or ( ) but found the end of the "
       "expression"},
      {"1 + not a", 4, "expected a value (a number, a 'string', true, false, a name, a call or ( ) but found not"},
      {"and", 0, "expected a value (a number, a 'string', true, false, a name, a call or ( ) but found and"},
      {"a < b < c", 6, "comparisons do not chain - write (a < b) and (b < c)"},
      {"a == b != c", 7, "comparisons do not chain - write (a < b) and (b < c)"},
      {"row.", 3, "a field name must follow the . (row.term)"},
      {"a.b.c", 3, "a name takes one field at most (row.term)"},
      {"foo(1)", 0,
       "unknown function foo - the functions are fixed, thousands, percent, date, time, datetime, upper, lower, "
       "trim, min, max, abs, round, floor, ceil, plural, pad"},
      {"row.pad(1)", 0,
       "unknown function row.pad - the functions are fixed, thousands, percent, date, time, datetime, upper, lower, "
       "trim, min, max, abs, round, floor, ceil, plural, pad"},
      {"x + pad(1)", 4,
       "pad takes (whole number, width) with width 0-6 (round() a float first) and zero-pads on the left to width "
       "digits - a - sign does not count toward width"},
      {"abs()", 0, "abs takes one number"},
      {"min(1, 2, 3)", 0, "min takes two numbers"},
      {"percent(1, 2, 3)", 0, "percent takes (fraction) or (fraction, digits) with digits 0-6 - 0.42 formats as 42%"},
      {"plural(1, 2, 3, 4)", 0, "plural takes (count, singular, plural) - a count of exactly 1 picks the singular"},
      {"pad(1 2)", 6, "expected , or ) in the call of pad but found 2"},
      {"pad(1,)", 6, "expected a value (a number, a 'string', true, false, a name, a call or ( ) but found )"},
  };
  for (const Refusal& c : kCases) {
    const auto p = compileExpr(c.text);
    // A fatal check, because error() may be read only when the result holds no program.
    ASSERT_FALSE(p.has_value()) << c.text;
    EXPECT_EQ(p.error().offset, c.offset) << c.text;
    EXPECT_EQ(p.error().message, c.message) << c.text;
  }
}

TEST(MarkupExprCompile, Limits) {
  // 63 nots and a name are 64 nodes; one more is refused where it stands.
  std::string nots;
  // Written without brackets, so that the number of nodes is what is tested: 63 negations plus the
  // name make 64.
  for (int i = 0; i < 63; ++i) nots += "not ";
  ASSERT_TRUE(compileExpr(nots + "a").has_value());
  // 33 ones and 32 additions: the 32nd "+" (at byte 63) would be node 65.
  std::string sum = "1";
  for (int i = 0; i < 32; ++i) sum += "+1";
  const auto tooLarge = compileExpr(sum);
  ASSERT_FALSE(tooLarge.has_value());
  // In 1+1+1 the k-th plus stands at byte 2k - 1, which gives 63 for k = 32. The 33rd 1 is node 64
  // and still fits; the addition is made after its right operand and is the one refused.
  EXPECT_EQ(tooLarge.error().offset, 63u);
  EXPECT_EQ(tooLarge.error().message, "expression too large: at most 64 steps - compute part of it in a model fn");
  // Dropping the last "+1" leaves 32 ones and 31 additions, 63 nodes in all.
  sum.resize(sum.size() - 2);
  EXPECT_EQ(compileExpr(sum)->count, 63);

  // Brackets make no nodes, so this program is a single name and depth alone is tested. The 64
  // opening brackets take bytes 0 to 63; a 65th, at byte 64, is one level too many.
  const std::string deep64 = std::string(64, '(') + "a" + std::string(64, ')');
  EXPECT_TRUE(compileExpr(deep64).has_value());
  const auto deep65 = compileExpr(std::string(65, '(') + "a" + std::string(65, ')'));
  ASSERT_FALSE(deep65.has_value());
  EXPECT_EQ(deep65.error().offset, 64u);
  EXPECT_EQ(deep65.error().message, "expression nested too deep (at most 64 levels)");
  // A long chain of minus signs ends at the same limit, not in the stack.
  const auto minuses = compileExpr(std::string(60000, '-') + "a");
  ASSERT_FALSE(minuses.has_value());
  // The same offset as for the brackets: 64 signs at bytes 0 to 63 are accepted and the next one
  // is refused, long before the end of the text.
  EXPECT_EQ(minuses.error().offset, 64u);

  // 65533 letters and two quotes make 65535 bytes, the most allowed. A trailing space means
  // nothing to the expression but counts towards its length, and the offset reported is that of
  // the first byte too many.
  const std::string longest = "'" + std::string(65533, 'x') + "'";
  EXPECT_TRUE(compileExpr(longest).has_value());
  const auto tooLong = compileExpr(longest + " ");
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error().offset, 65535u);
  EXPECT_EQ(tooLong.error().message, "an expression is at most 65535 bytes long");
}

TEST(MarkupExprCompile, BareNames) {
  struct NameCase {
    const char* text;
    bool bare;
  };
  // A function's name without a call is a bare name, and so is row.true, since the reserved words
  // are refused as a whole name but not as a field. Spaces are not trimmed, so " a" and "a " are
  // not bare names.
  static const NameCase kCases[] = {
      {"count", true}, {"row.term", true}, {"_a9.b_2", true}, {"hasToken", true}, {"pad", true},
      {"", false},     {"9a", false},      {"row.", false},   {".x", false},      {"a.b.c", false},
      {" a", false},   {"a ", false},      {"a-b", false},    {"true", false},    {"false", false},
      {"not", false},  {"and", false},     {"or", false},     {"row.true", true}, {"a()", false},
  };
  for (const NameCase& c : kCases) EXPECT_EQ(isBareName(c.text), c.bare) << c.text;
}

TEST(MarkupExprCompile, ValueForms) {
  // Each expected part says whether it is an expression, gives its text without the outer braces,
  // and the offset of that text in the whole value.
  struct FormCase {
    const char* value;
    ValueFormKind kind;
    std::vector<ValuePart> parts;
  };
  // One expression that fills the value is a binding, even if it is more than a name, as in {not
  // onOnboarding}; several parts make an interpolation. In {pad(m, 2)}:{pad(s, 2)} the first text
  // starts at 1, the colon is at 11 and the second text at 13. Braces inside quotes do not count,
  // and nested ones are matched in pairs. The split does not compile what it finds: {} passes here
  // with an empty text, which compileExpr refuses.
  const FormCase cases[] = {
      {"", ValueFormKind::literal, {}},
      {"plain }", ValueFormKind::literal, {{false, "plain }", 0}}},
      {"{count}", ValueFormKind::binding, {{true, "count", 1}}},
      {"{not onOnboarding}", ValueFormKind::binding, {{true, "not onOnboarding", 1}}},
      {"{pad(m, 2)}:{pad(s, 2)}",
       ValueFormKind::interpolation,
       {{true, "pad(m, 2)", 1}, {false, ":", 11}, {true, "pad(s, 2)", 13}}},
      {"a {x} b", ValueFormKind::interpolation, {{false, "a ", 0}, {true, "x", 3}, {false, " b", 5}}},
      {"{'}' ++ \"{\"}!", ValueFormKind::interpolation, {{true, "'}' ++ \"{\"", 1}, {false, "!", 12}}},
      {"{}", ValueFormKind::binding, {{true, "", 1}}},
      {"{a}{b}", ValueFormKind::interpolation, {{true, "a", 1}, {true, "b", 4}}},
      {"{{a}}", ValueFormKind::binding, {{true, "{a}", 1}}},
  };
  for (const FormCase& c : cases) {
    const auto form = splitValueForm(c.value);
    ASSERT_TRUE(form.has_value()) << c.value;
    EXPECT_EQ(form->kind, c.kind) << c.value;
    // Fatal, because the loop below indexes the result by the expected number of parts.
    ASSERT_EQ(form->parts.size(), c.parts.size()) << c.value;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(form->parts[i].expression, c.parts[i].expression) << c.value << " part " << i;
      EXPECT_EQ(form->parts[i].text, c.parts[i].text) << c.value << " part " << i;
      EXPECT_EQ(form->parts[i].offset, c.parts[i].offset) << c.value << " part " << i;
    }
  }
  struct Bad {
    const char* value;
    size_t offset;
    const char* message;
  };
  // An unclosed brace is reported at the outermost one, so {{a} gives 0. In the second case the }
  // lies inside the open string, so the error is the string's, at its quote on byte 6, and not the
  // brace's.
  const Bad bad[] = {
      {"ab {count", 3, "a { opens an expression that no } closes"},
      {"{a ++ 'b}", 6, "a string is not closed - end it with the same quote"},
      {"{{a}", 0, "a { opens an expression that no } closes"},
  };
  for (const Bad& b : bad) {
    const auto form = splitValueForm(b.value);
    ASSERT_FALSE(form.has_value()) << b.value;
    EXPECT_EQ(form.error().offset, b.offset) << b.value;
    EXPECT_EQ(form.error().message, b.message) << b.value;
  }
}

}  // namespace vorlin::test::markup_expr_compile_tests
