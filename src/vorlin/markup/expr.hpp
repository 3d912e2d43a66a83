#pragma once
// The markup expression language at run time: a compiled expression is a
// constant program of at most 64 nodes, operands before their users. The
// view code writes the model's value of every binding node into that node's
// slot and `eval` computes every other node in order; the result is a value,
// a message for the author of the markup, or OutOfMemory. Texts that an
// expression makes come from the caller's allocator (the build's arena).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/error_name.hpp"

namespace vorlin::markup_expr {

enum class ValueTag : uint8_t { string = 0, integer = 1, floating = 2, boolean = 3 };

// A tagged value; a string is borrowed (the source, the model or the arena).
struct Value {
  ValueTag tag = ValueTag::boolean;
  union {
    std::string_view string;
    int64_t integer;
    float number;
    bool boolean;
  };

  constexpr Value() noexcept : boolean(false) {}
  [[nodiscard]] static constexpr Value ofString(std::string_view s) noexcept {
    Value v;
    v.tag = ValueTag::string;
    v.string = s;
    return v;
  }
  [[nodiscard]] static constexpr Value ofInt(int64_t i) noexcept {
    Value v;
    v.tag = ValueTag::integer;
    v.integer = i;
    return v;
  }
  [[nodiscard]] static constexpr Value ofFloat(float f) noexcept {
    Value v;
    v.tag = ValueTag::floating;
    v.number = f;
    return v;
  }
  [[nodiscard]] static constexpr Value ofBool(bool b) noexcept {
    Value v;
    v.tag = ValueTag::boolean;
    v.boolean = b;
    return v;
  }

  // Strings by bytes, integers by value, a float with a number as 32-bit
  // floats (NaN equals nothing), bools by value; other pairs never.
  [[nodiscard]] static bool eql(const Value& a, const Value& b) noexcept;
};

enum class ExprNodeKind : uint8_t {
  integer_literal = 0,
  float_literal = 1,
  string_literal = 2,
  bool_literal = 3,
  binding = 4,
  negate = 5,
  logical_not = 6,
  add = 7,
  subtract = 8,
  multiply = 9,
  divide = 10,
  join = 11,  // ++
  equal = 12,
  not_equal = 13,
  less = 14,
  less_equal = 15,
  greater = 16,
  greater_equal = 17,
  logical_and = 18,
  logical_or = 19,
  call = 20,
};

inline constexpr size_t kExprMaxNodes = 64;

// One node. `string` is a string literal or a binding's name.
struct ExprNode {
  std::string_view string{};
  int64_t integer = 0;
  float number = 0;
  uint16_t left = 0, right = 0;
  uint16_t arguments[3]{};
  uint16_t reserved = 0;
  uint16_t sourceOffset = 0;
  ExprNodeKind kind = ExprNodeKind::integer_literal;
  uint8_t boolean = 0;
  uint8_t builtin = 0;
  uint8_t argumentCount = 0;
};

struct ExprProgram {
  ExprNode nodes[kExprMaxNodes]{};
  uint16_t count = 0;
  uint16_t result = 0;
};

// The builtins by id.
enum class Builtin : uint8_t {
  fixed = 0,
  thousands = 1,
  percent = 2,
  date = 3,
  time = 4,
  datetime = 5,
  upper = 6,
  lower = 7,
  trim = 8,
  min = 9,
  max = 10,
  abs = 11,
  round = 12,
  floor = 13,
  ceil = 14,
  plural = 15,
  pad = 16,
};
struct BuiltinEntry {
  std::string_view name;
  std::string_view help;
  Builtin id;
  uint8_t minArguments;
  uint8_t maxArguments;
};
inline constexpr size_t kBuiltinCount = 17;
// Indexed by id.
extern const BuiltinEntry kBuiltins[kBuiltinCount];
// The entry of a name; null for none.
[[nodiscard]] const BuiltinEntry* findBuiltin(std::string_view name) noexcept;

// Where texts come from: `allocate` answers null when it cannot.
struct ExprAllocator {
  void* context = nullptr;
  void* (*allocate)(void* context, size_t bytes, size_t align) noexcept = nullptr;
};

// A value, a message (`isMessage`), or an error code (OutOfMemory).
struct ExprResult {
  Value value{};
  std::string_view message{};
  bool isMessage = false;
  ErrorName error{};

  [[nodiscard]] bool ok() const noexcept { return !isMessage && error == ErrorName{}; }
};

// Runs every node in order (no short-circuit); the first failure ends it.
// `slots` holds one value per node, the binding nodes' filled by the caller.
// With no nodes the result is the result slot as the caller filled it.
[[nodiscard]] ExprResult eval(const ExprProgram& program, std::span<Value> slots, ExprAllocator allocator) noexcept;

// A text that grows in the allocator (the old bytes stay where they were,
// as an arena keeps them).
struct ExprTextBuffer {
  char* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;

  [[nodiscard]] std::string_view view() const noexcept { return {data, length}; }
  // False when the allocator cannot give the room.
  [[nodiscard]] bool append(ExprAllocator allocator, std::string_view bytes) noexcept;
};

// Appends a value's text: a string as it is, an integer in decimal, a float
// in plain notation with its shortest round-trip digits, "true" or "false".
// False when out of memory.
[[nodiscard]] bool appendValue(ExprTextBuffer& buffer, ExprAllocator allocator, const Value& value) noexcept;

// A number with exactly `digits` decimals and the suffix; other values give
// `help` as the message.
[[nodiscard]] ExprResult formatFixed(ExprAllocator allocator, const Value& value, uint8_t digits,
                                     std::string_view suffix, std::string_view help) noexcept;

// The integer's digits zero-padded to `width` ("-" does not count); empty
// and `ok` false when out of memory.
struct PaddedText {
  std::string_view text{};
  bool ok = false;
};
[[nodiscard]] PaddedText formatPadded(ExprAllocator allocator, int64_t value, uint8_t width) noexcept;

}  // namespace vorlin::markup_expr
