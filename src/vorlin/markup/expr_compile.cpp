// The expression language's compiler: a tokenizer and a recursive descent
// parser that emits nodes as their operands are complete, which is the
// evaluation order. Grammar, loosest binding first:
//
//   expression  := or
//   or          := and ("or" and)*
//   and         := not ("and" not)*
//   not         := "not" not | comparison
//   comparison  := sum [("==" | "!=" | "<" | "<=" | ">" | ">=") sum]
//   sum         := product (("+" | "-" | "++") product)*
//   product     := unary (("*" | "/") unary)*
//   unary       := "-" unary | primary
//   primary     := integer | float | string | "true" | "false"
//                | name ["." name] | builtin "(" expression ("," expression)* ")"
//                | "(" expression ")"
//
// Integers are decimal digits and must fit in a signed 64-bit integer;
// floats have digits on both sides of a "." and an optional exponent
// ("1.5", "2.0e-3") and must be finite and not round to zero unless they
// are zero, as 32-bit floats. A "-" directly before a number literal is
// part of the literal, so the most negative integer can be written.
// Strings are in single or double quotes, with no escapes. Names are
// [A-Za-z_][A-Za-z0-9_]*, one ".field" allowed; true, false, not, and and
// or are words of the language. Comparisons do not chain. White space is
// space, tab, line feed and carriage return.
#include "vorlin/markup/expr_compile.hpp"

#include <charconv>
#include <optional>
#include <utility>

namespace vorlin::markup_expr {

namespace {

// Node offsets are stored in the uint16_t `sourceOffset`, so holding the text to 65535 bytes keeps
// the narrowing cast in `emit` lossless.
constexpr size_t kMaxExpressionBytes = UINT16_MAX;
// Parentheses, "not" and "-" nest at most this deep (64 nodes never need
// more, and the parser's recursion stays small).
constexpr size_t kMaxDepth = 64;

// `end` does double duty: it marks the real end of the text, and `fail` also puts it in place so
// that the parser runs out of input.
enum class Tok : uint8_t {
  end,
  integer,
  floating,
  string,
  name,
  kw_true,
  kw_false,
  kw_not,
  kw_and,
  kw_or,
  plus,
  minus,
  join,
  star,
  slash,
  equal,
  not_equal,
  less,
  less_equal,
  greater,
  greater_equal,
  open,
  close,
  comma,
};

// The text is a view into the expression source, and `offset` counts bytes from the start of that
// source.
struct Token {
  Tok kind = Tok::end;
  size_t offset = 0;
  std::string_view text{};  // as written (a string with its quotes)
};

// These tests compare plain ASCII ranges and so do not depend on the locale; a byte of 0x80 or
// above is neither space, digit nor name byte and ends up in the hex message of `advance`.
bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isNameStart(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isNameByte(char c) noexcept { return isNameStart(c) || isDigit(c); }

// The length of the name at the start of `s` (0 for none).
size_t nameLength(std::string_view s) noexcept {
  if (s.empty() || !isNameStart(s[0])) return 0;
  size_t n = 1;
  while (n < s.size() && isNameByte(s[n])) ++n;
  return n;
}

// Matching is case-sensitive and covers whole words only, so "True" and "order" stay ordinary
// names.
std::optional<Tok> keyword(std::string_view word) noexcept {
  if (word == "true") return Tok::kw_true;
  if (word == "false") return Tok::kw_false;
  if (word == "not") return Tok::kw_not;
  if (word == "and") return Tok::kw_and;
  if (word == "or") return Tok::kw_or;
  return std::nullopt;
}

// The quote that closes the string opened at `open`, or npos.
size_t closingQuote(std::string_view text, size_t open) noexcept { return text.find(text[open], open + 1); }

// Parses with one token of lookahead. `advance` keeps `token_` on the next unread token, each
// parse method consumes its own tokens and returns the index of the node that holds its result,
// and `emit` appends nodes to `program_`. For "1 + 2 * 3" the literals become nodes 0, 1 and 2,
// the product node 3 with operands 1 and 2, and the sum node 4 with operands 0 and 3, so operands
// have lower indexes than their user. After an error the returned indexes mean nothing; `run`
// checks `error_` before it hands out the program.
class Compiler {
 public:
  // The nodes of the finished program keep views into this text for strings and names, so the text
  // must outlive the program.
  explicit Compiler(std::string_view text) noexcept : text_(text) {}

  std::expected<ExprProgram, CompileError> run() {
    // The reported offset is that of the first byte past the limit; a text of exactly 65535 bytes
    // is accepted.
    if (text_.size() > kMaxExpressionBytes) {
      return std::unexpected(CompileError{kMaxExpressionBytes, "an expression is at most 65535 bytes long"});
    }
    // Blank text gets its own message here, which also means that a program returned without error
    // has at least one node.
    if (text_.find_first_not_of(" \t\n\r") == std::string_view::npos) {
      return std::unexpected(CompileError{0, "empty expression - write a name or a value between { and }"});
    }
    // The parse methods expect the current token to be loaded already, so the first one is read
    // before `parseOr`.
    advance();
    const uint16_t result = parseOr();
    // `parseOr` stops at the first token it cannot use. In "a b" it returns after a, and the
    // leftover b is reported at byte 2.
    if (!error_ && token_.kind != Tok::end) {
      fail(token_.offset, "expected an operator or the end of the expression but found " + found());
    }
    if (error_) return std::unexpected(*error_);
    program_.result = result;
    return program_;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;  // the byte after the current token
  Token token_;
  ExprProgram program_;
  // Shared by the callers of `enter`, so parentheses, calls, "not" and "-" nested in one another
  // count towards a single limit.
  size_t depth_ = 0;
  std::optional<CompileError> error_;

  // The first error wins; later ones are consequences of it and are dropped. Moving both the token
  // and `at_` to the end makes further calls of `advance` yield `end` again, so the operator loops
  // stop and the recursion unwinds without exceptions.
  void fail(size_t offset, std::string message) {
    if (!error_) error_ = CompileError{offset, std::move(message)};
    token_ = Token{Tok::end, text_.size(), {}};
    at_ = text_.size();
  }

  // Describes the current token, so it has to be evaluated before `fail` replaces that token; as
  // part of the message argument it is.
  std::string found() const {
    if (token_.kind == Tok::end) return "the end of the expression";
    return std::string(token_.text);
  }

  void lexNumber(size_t start) {
    size_t i = start;
    while (i < text_.size() && isDigit(text_[i])) ++i;
    Tok kind = Tok::integer;
    // A digit must follow the dot, otherwise the dot is left unread and the check below rejects
    // it, as in "12.".
    if (i + 1 < text_.size() && text_[i] == '.' && isDigit(text_[i + 1])) {
      kind = Tok::floating;
      i += 1;
      while (i < text_.size() && isDigit(text_[i])) ++i;
      if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
        size_t e = i + 1;
        if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
        // The exponent is taken only when it has a digit. In "1.5e3" `i` moves from the e at 3 to
        // 5; in "1.5e+" it stays at 3 and the e then makes the number malformed.
        if (e < text_.size() && isDigit(text_[e])) {
          while (e < text_.size() && isDigit(text_[e])) ++e;
          i = e;
        }
      }
    }
    // A number may not run into a name or another dot. Without this "12px" would split into 12 and
    // px; here the whole run is quoted in the message. It also catches "1e5", since an exponent
    // needs a fraction before it.
    if (i < text_.size() && (isNameByte(text_[i]) || text_[i] == '.')) {
      size_t end = i;
      while (end < text_.size() && (isNameByte(text_[end]) || text_[end] == '.')) ++end;
      return fail(start, "malformed number " + std::string(text_.substr(start, end - start)) +
                             " - write whole numbers as 12 and floats as 1.5 or 1.5e3");
    }
    token_ = {kind, start, text_.substr(start, i - start)};
    at_ = i;
  }

  void lexName(size_t start) {
    size_t i = start + nameLength(text_.substr(start));
    // Remembers where the first word ended, to tell below whether a field was read.
    const size_t word = i;
    if (i < text_.size() && text_[i] == '.') {
      // The field must touch the dot, so "row. term" fails. For "row.term" the word ends at 3, the
      // field is 4 long and `i` becomes 8.
      const size_t field = nameLength(text_.substr(i + 1));
      if (field == 0) return fail(i, "a field name must follow the . (row.term)");
      i += 1 + field;
      if (i < text_.size() && text_[i] == '.') return fail(i, "a name takes one field at most (row.term)");
    }
    const std::string_view name = text_.substr(start, i - start);
    // Only a word without a field can be a keyword, so "true.x" is a name while "true" is a
    // literal.
    const std::optional<Tok> k = i == word ? keyword(name) : std::nullopt;
    token_ = {k ? *k : Tok::name, start, name};
    at_ = i;
  }

  // Skips white space from `at_` and loads the next token. Both `token_` and `at_` change, so a
  // caller that still needs the old token or its offset must copy it first.
  void advance() {
    size_t i = at_;
    while (i < text_.size() && isSpace(text_[i])) ++i;
    if (i == text_.size()) {
      token_ = {Tok::end, i, {}};
      at_ = i;
      return;
    }
    const char c = text_[i];
    if (isDigit(c)) return lexNumber(i);
    if (isNameStart(c)) return lexName(i);
    if (c == '\'' || c == '"') {
      // Only the same kind of quote closes the string, so each kind can stand inside the other.
      // The token keeps both quotes and is therefore at least two bytes long.
      const size_t close = closingQuote(text_, i);
      if (close == std::string_view::npos) return fail(i, "a string is not closed - end it with the same quote");
      token_ = {Tok::string, i, text_.substr(i, close + 1 - i)};
      at_ = close + 1;
      return;
    }
    // The zero byte stands for no following byte and matches none of the second characters tested
    // below.
    const char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
    Tok kind = Tok::end;
    size_t length = 1;
    switch (c) {
      case '+':
        // The longer operator wins, so "1++2" is a join and not an addition followed by a sign;
        // there is no unary plus.
        kind = next == '+' ? Tok::join : Tok::plus;
        length = next == '+' ? 2 : 1;
        break;
      case '-':
        kind = Tok::minus;
        break;
      case '*':
        kind = Tok::star;
        break;
      case '/':
        kind = Tok::slash;
        break;
      case '(':
        kind = Tok::open;
        break;
      case ')':
        kind = Tok::close;
        break;
      case ',':
        kind = Tok::comma;
        break;
      case '<':
        kind = next == '=' ? Tok::less_equal : Tok::less;
        length = next == '=' ? 2 : 1;
        break;
      case '>':
        kind = next == '=' ? Tok::greater_equal : Tok::greater;
        length = next == '=' ? 2 : 1;
        break;
      case '=':
        if (next != '=') return fail(i, "unexpected = - compare with ==");
        kind = Tok::equal;
        length = 2;
        break;
      case '!':
        if (next != '=') return fail(i, "unexpected ! - negate with not, compare with !=");
        kind = Tok::not_equal;
        length = 2;
        break;
      case '&':
        return fail(i, "unexpected & - combine conditions with and");
      case '|':
        return fail(i, "unexpected | - combine conditions with or");
      default: {
        std::string shown;
        // Control and non-ASCII bytes are spelled in hex to keep the message printable: 0xC3 gives
        // high digit 12, C, and low digit 3. The casts matter because a signed char would give a
        // negative index.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
          constexpr char kHex[] = "0123456789ABCDEF";
          shown = std::string("byte 0x") + kHex[static_cast<unsigned char>(c) >> 4] +
                  kHex[static_cast<unsigned char>(c) & 15];
        } else {
          shown = std::string(1, c);
        }
        return fail(i, "unexpected " + shown + " in an expression");
      }
    }
    token_ = {kind, i, text_.substr(i, length)};
    at_ = i + length;
  }

  uint16_t emit(ExprNode node, size_t offset) {
    // Callers need not check for errors before emitting; after a failure nothing is added, and the
    // 0 returned is only a filler.
    if (error_) return 0;
    // Literals, names and operators each take a node, parentheses none. A sum of 32 literals needs
    // 32 + 31 = 63 nodes and fits; 33 literals need 65 and fail.
    if (program_.count == kExprMaxNodes) {
      fail(offset, "expression too large: at most 64 steps - compute part of it in a model fn");
      return 0;
    }
    node.sourceOffset = static_cast<uint16_t>(offset);
    program_.nodes[program_.count] = node;
    return program_.count++;
  }

  uint16_t binary(ExprNodeKind kind, uint16_t left, uint16_t right, size_t offset) {
    ExprNode node;
    node.kind = kind;
    node.left = left;
    node.right = right;
    return emit(node, offset);
  }

  // The single operand goes in `left`; `right` keeps its default of 0 and does not refer to node
  // 0.
  uint16_t unary(ExprNodeKind kind, uint16_t operand, size_t offset) {
    ExprNode node;
    node.kind = kind;
    node.left = operand;
    return emit(node, offset);
  }

  // Enters one level of nesting at `offset`; false (with the error) past
  // the limit.
  bool enter(size_t offset) {
    // Level 64 is still allowed and the 65th is refused. A caller that gets true must decrease
    // `depth_` once its operand is parsed; one that gets false must not.
    if (depth_ == kMaxDepth) {
      fail(offset, "expression nested too deep (at most 64 levels)");
      return false;
    }
    ++depth_;
    return true;
  }

  uint16_t parseOr() {
    uint16_t left = parseAnd();
    while (!error_ && token_.kind == Tok::kw_or) {
      // Saved before `advance` so that the node points at its operator and not at the right
      // operand.
      const size_t offset = token_.offset;
      advance();
      const uint16_t right = parseAnd();
      // The result becomes the left operand of the next round, which groups from the left: "a or b
      // or c" is (a or b) or c.
      left = binary(ExprNodeKind::logical_or, left, right, offset);
    }
    return left;
  }

  uint16_t parseAnd() {
    uint16_t left = parseNot();
    while (!error_ && token_.kind == Tok::kw_and) {
      const size_t offset = token_.offset;
      advance();
      const uint16_t right = parseNot();
      left = binary(ExprNodeKind::logical_and, left, right, offset);
    }
    return left;
  }

  // "not" is looser than comparisons, so "not a == b" negates the whole comparison. It is not
  // accepted as an operand of one: "a == not b" fails in `parsePrimary` unless the "not" is in
  // parentheses.
  uint16_t parseNot() {
    if (token_.kind != Tok::kw_not) return parseComparison();
    const size_t offset = token_.offset;
    if (!enter(offset)) return 0;
    advance();
    const uint16_t operand = parseNot();
    --depth_;
    return unary(ExprNodeKind::logical_not, operand, offset);
  }

  static std::optional<ExprNodeKind> comparison(Tok t) noexcept {
    switch (t) {
      case Tok::equal:
        return ExprNodeKind::equal;
      case Tok::not_equal:
        return ExprNodeKind::not_equal;
      case Tok::less:
        return ExprNodeKind::less;
      case Tok::less_equal:
        return ExprNodeKind::less_equal;
      case Tok::greater:
        return ExprNodeKind::greater;
      case Tok::greater_equal:
        return ExprNodeKind::greater_equal;
      default:
        return std::nullopt;
    }
  }

  uint16_t parseComparison() {
    const uint16_t left = parseSum();
    const std::optional<ExprNodeKind> kind = comparison(token_.kind);
    if (error_ || !kind) return left;
    const size_t offset = token_.offset;
    advance();
    const uint16_t right = parseSum();
    const uint16_t node = binary(*kind, left, right, offset);
    // A second comparison operator would otherwise reach `run` as an unexpected token; checking
    // here allows a message that shows how to write it.
    if (!error_ && comparison(token_.kind)) {
      fail(token_.offset, "comparisons do not chain - write (a < b) and (b < c)");
    }
    return node;
  }

  // "+", "-" and "++" share one level and group from the left: 10 - 4 - 3 is (10 - 4) - 3, and 'n'
  // ++ 1 + 2 is ('n' ++ 1) + 2, so a sum to be joined needs parentheses.
  uint16_t parseSum() {
    uint16_t left = parseProduct();
    while (!error_ && (token_.kind == Tok::plus || token_.kind == Tok::minus || token_.kind == Tok::join)) {
      const ExprNodeKind kind = token_.kind == Tok::plus    ? ExprNodeKind::add
                                : token_.kind == Tok::minus ? ExprNodeKind::subtract
                                                            : ExprNodeKind::join;
      const size_t offset = token_.offset;
      advance();
      const uint16_t right = parseProduct();
      left = binary(kind, left, right, offset);
    }
    return left;
  }

  uint16_t parseProduct() {
    uint16_t left = parseUnary();
    while (!error_ && (token_.kind == Tok::star || token_.kind == Tok::slash)) {
      const ExprNodeKind kind = token_.kind == Tok::star ? ExprNodeKind::multiply : ExprNodeKind::divide;
      const size_t offset = token_.offset;
      advance();
      const uint16_t right = parseUnary();
      left = binary(kind, left, right, offset);
    }
    return left;
  }

  uint16_t parseUnary() {
    if (token_.kind != Tok::minus) return parsePrimary();
    const size_t offset = token_.offset;
    advance();
    // The sign is folded into the literal, which costs neither a node nor a nesting level. In "a -
    // 1" the "-" is already consumed by `parseSum`, so it stays a subtraction; in "- -5" the inner
    // sign is folded and the outer one becomes a negate node.
    if (token_.kind == Tok::integer || token_.kind == Tok::floating) return number(true, offset);
    if (!enter(offset)) return 0;
    const uint16_t operand = parseUnary();
    --depth_;
    return unary(ExprNodeKind::negate, operand, offset);
  }

  // The current number token as a literal at `offset`, negated when a "-"
  // came before it.
  uint16_t number(bool negative, size_t offset) {
    const Token t = token_;
    ExprNode node;
    if (t.kind == Tok::integer) {
      uint64_t magnitude = 0;
      const auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), magnitude);
      // The negative side reaches one further: 9223372036854775808 is accepted after a "-" and
      // refused without one. Larger numbers that do not even fit in 64 unsigned bits are caught by
      // `r.ec`.
      const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
      if (r.ec != std::errc() || magnitude > limit) {
        fail(offset,
             "integer literal out of range: whole numbers run from -9223372036854775808 to "
             "9223372036854775807");
        return 0;
      }
      node.kind = ExprNodeKind::integer_literal;
      // Negating in unsigned arithmetic avoids signed overflow: for a magnitude of 2^63, 0 - 2^63
      // wraps to 2^63, which converts to the most negative integer.
      node.integer = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    } else {
      float value = 0;
      const auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), value);
      if (r.ec != std::errc()) {
        fail(offset, "float literal out of the 32-bit float range (about 1.2e-38 to 3.4e38, or 0.0)");
        return 0;
      }
      node.kind = ExprNodeKind::float_literal;
      node.number = negative ? -value : value;
    }
    advance();
    return emit(node, offset);
  }

  uint16_t parsePrimary() {
    // A copy, because `advance` overwrites `token_` while the kind, text and offset are still
    // needed.
    const Token t = token_;
    ExprNode node;
    switch (t.kind) {
      case Tok::integer:
      case Tok::floating:
        return number(false, t.offset);
      case Tok::string:
        node.kind = ExprNodeKind::string_literal;
        // Drops the quotes without copying; '' gives an empty string.
        node.string = t.text.substr(1, t.text.size() - 2);
        advance();
        return emit(node, t.offset);
      case Tok::kw_true:
      case Tok::kw_false:
        node.kind = ExprNodeKind::bool_literal;
        node.boolean = t.kind == Tok::kw_true ? 1 : 0;
        advance();
        return emit(node, t.offset);
      case Tok::name:
        advance();
        // What a name means depends on the token after it, and white space between does not
        // matter: "upper (x)" is a call too. Without the "(" it is a binding, even when a builtin
        // has the same name.
        if (token_.kind == Tok::open) return call(t);
        node.kind = ExprNodeKind::binding;
        node.string = t.text;
        return emit(node, t.offset);
      case Tok::open: {
        if (!enter(t.offset)) return 0;
        advance();
        // Parentheses restart at the loosest level and emit nothing; the inner node's index is
        // passed on as the result.
        const uint16_t inner = parseOr();
        --depth_;
        if (!error_ && token_.kind != Tok::close) {
          fail(token_.offset,
               "expected ) to close the ( at byte " + std::to_string(t.offset) + " but found " + found());
        }
        advance();
        return inner;
      }
      default:
        fail(t.offset,
             "expected a value (a number, a 'string', true, false, a name, a call or ( ) but found " + found());
        return 0;
    }
  }

  // A call of the builtin named by `name`, its "(" the current token.
  uint16_t call(const Token& name) {
    const BuiltinEntry* entry = findBuiltin(name.text);
    if (entry == nullptr) {
      // Lists the names from the table itself, so the message follows changes to it.
      std::string message = "unknown function " + std::string(name.text) + " - the functions are ";
      for (size_t i = 0; i < kBuiltinCount; ++i) {
        if (i != 0) message += ", ";
        message += kBuiltins[i].name;
      }
      fail(name.offset, std::move(message));
      return 0;
    }
    // The level covers the whole argument list, so arguments standing side by side do not add up;
    // only calls inside calls do.
    if (!enter(token_.offset)) return 0;
    advance();
    ExprNode node;
    node.kind = ExprNodeKind::call;
    node.builtin = static_cast<uint8_t>(entry->id);
    size_t count = 0;
    // Empty parentheses skip the loop and leave the count at 0 for the range check. A trailing
    // comma is an error, since `parseOr` then meets the ")" where it needs a value.
    if (token_.kind != Tok::close) {
      while (!error_) {
        const uint16_t argument = parseOr();
        // A node has room for three arguments. Extra ones are still parsed and counted, so that
        // the count check sees the real number and not a clipped one.
        if (count < 3) node.arguments[count] = argument;
        ++count;
        if (token_.kind != Tok::comma) break;
        advance();
      }
    }
    --depth_;
    if (!error_ && token_.kind != Tok::close) {
      fail(token_.offset, "expected , or ) in the call of " + std::string(name.text) + " but found " + found());
    }
    if (!error_ && (count < entry->minArguments || count > entry->maxArguments)) {
      fail(name.offset, std::string(entry->help));
    }
    // Steps over the ")"; after a failure the input is already at its end and this changes
    // nothing.
    advance();
    // The count was checked against `maxArguments`, itself a uint8_t, so the cast loses nothing
    // unless an error is set, and then `emit` drops the node.
    node.argumentCount = static_cast<uint8_t>(count);
    return emit(node, name.offset);
  }
};

}  // namespace

// Cuts a value into literal and expression parts without compiling them. "a {b} c" gives the
// literal "a " at 0, the expression "b" at 3 and the literal " c" at 5. Offsets count from the
// start of the value, so adding a part's offset to that of an error in its expression gives the
// place in the whole value. The parts are views into the value.
std::expected<ValueForm, CompileError> splitValueForm(std::string_view value) {
  ValueForm form;
  size_t literalStart = 0;
  size_t i = 0;
  while (i < value.size()) {
    // Outside an expression only "{" is special; quotes and a stray "}" are literal text.
    if (value[i] != '{') {
      ++i;
      continue;
    }
    if (i > literalStart) form.parts.push_back({false, value.substr(literalStart, i - literalStart), literalStart});
    size_t j = i + 1;
    size_t depth = 1;
    while (j < value.size()) {
      const char c = value[j];
      // Strings are skipped whole, so a brace inside quotes does not count: {'}'} is one
      // expression.
      if (c == '\'' || c == '"') {
        const size_t close = closingQuote(value, j);
        if (close == std::string_view::npos) {
          return std::unexpected(CompileError{j, "a string is not closed - end it with the same quote"});
        }
        j = close + 1;
        continue;
      }
      // Inner braces are balanced so that the part ends at the matching "}"; they stay in the
      // expression text, where the compiler reports them as unexpected.
      if (c == '{') ++depth;
      if (c == '}' && --depth == 0) break;
      ++j;
    }
    if (j >= value.size()) return std::unexpected(CompileError{i, "a { opens an expression that no } closes"});
    // The part excludes both braces. "{}" yields an empty part here, and `compileExpr` is what
    // rejects it.
    form.parts.push_back({true, value.substr(i + 1, j - i - 1), i + 1});
    i = j + 1;
    literalStart = i;
  }
  if (literalStart < value.size()) form.parts.push_back({false, value.substr(literalStart), literalStart});
  // Any text around the braces, even one space, adds a part: "{a}" is a binding, while "{a} " and
  // "{a}{b}" are interpolations.
  const bool oneExpression = form.parts.size() == 1 && form.parts[0].expression;
  // Literal text is cut only at a "{" or at the end, so more than one part implies an expression.
  // An empty value has no parts and counts as a literal.
  const bool anyExpression = !form.parts.empty() && (form.parts.size() > 1 || form.parts[0].expression);
  form.kind = oneExpression   ? ValueFormKind::binding
              : anyExpression ? ValueFormKind::interpolation
                              : ValueFormKind::literal;
  return form;
}

// Follows the name rules of `lexName` without building a token: "row.term" and "true.x" pass,
// while "true", "a.b.c" and a name with white space around it do not. Builtin names are not
// excluded.
bool isBareName(std::string_view expression) noexcept {
  const size_t word = nameLength(expression);
  if (word == 0) return false;
  if (word == expression.size()) return !keyword(expression);
  if (expression[word] != '.') return false;
  // The field must reach the end of the text: in "a.b.c" word and field are 1 each, and 1 + 1 + 1
  // = 3 falls short of 5.
  const size_t field = nameLength(expression.substr(word + 1));
  return field != 0 && word + 1 + field == expression.size();
}

std::expected<ExprProgram, CompileError> compileExpr(std::string_view text) { return Compiler(text).run(); }

}  // namespace vorlin::markup_expr
