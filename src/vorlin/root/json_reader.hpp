#pragma once
// The JSON reader of the framework and the app: parses a text into values
// that live in a caller-supplied fixed arena, so a parse never allocates;
// running out of arena is a parse failure. Objects answer the first of
// duplicate keys by name and keep them all in order; nesting deeper than a
// limit is refused.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace vorlin::json {

enum class Kind : uint8_t { null = 0, boolean = 1, number = 2, string = 3, array = 4, object = 5 };

// Why a parse failed.
enum class ParseError : uint8_t {
  syntax = 1,     // not one JSON value (trailing bytes included), or a number too big for a double
  tooDeep = 2,    // arrays/objects nested deeper than the limit
  arenaFull = 3,  // the values (or the reader's own stack) do not fit in the arena
  badText = 4,    // a string that is not valid UTF-8 once its escapes are decoded
};

namespace detail {
struct Node;
}

// A handle to one parsed value inside the arena: valid until the arena's
// next parse. A default handle is a null value. Asking a value of one kind
// for another kind's content answers a neutral value (false, 0, empty).
class Value {
 public:
  Value() noexcept;
  [[nodiscard]] Kind kind() const noexcept;
  [[nodiscard]] bool isNull() const noexcept { return kind() == Kind::null; }

  [[nodiscard]] bool asBool() const noexcept;

  // Numbers: written without fraction or exponent and within int64 or
  // uint64 ("600" is one, "600.0" and "6e2" are not).
  [[nodiscard]] bool isInteger() const noexcept;
  [[nodiscard]] bool isInt64() const noexcept;
  [[nodiscard]] bool isUint64() const noexcept;
  [[nodiscard]] int64_t asInt64() const noexcept;    // 0 unless isInt64
  [[nodiscard]] uint64_t asUint64() const noexcept;  // 0 unless isUint64
  // Any number: the double nearest to its text (one too small to be told
  // from 0 a zero of its sign), integers converted (large ones rounded).
  [[nodiscard]] double asDouble() const noexcept;

  // The decoded bytes (valid UTF-8; "\u0000" gives a zero byte).
  [[nodiscard]] std::string_view asString() const noexcept;

  // Elements of an array or members of an object; 0 for the other kinds.
  [[nodiscard]] size_t size() const noexcept;
  // Element `i` of an array; none when out of range or not an array.
  [[nodiscard]] std::optional<Value> at(size_t i) const noexcept;
  // The value of the first member named `name` (the first of duplicates);
  // none when missing or not an object.
  [[nodiscard]] std::optional<Value> member(std::string_view name) const noexcept;
  // Member `i` of an object in the text's order.
  struct Member;
  [[nodiscard]] std::optional<Member> memberAt(size_t i) const noexcept;

 private:
  explicit Value(const detail::Node* n) noexcept : node_(n) {}
  const detail::Node* node_;
  friend struct Access;
};

struct Value::Member {
  std::string_view name;
  Value value;
};

inline constexpr size_t kDefaultMaxDepth = 64;

// Parses the whole of `text` (standard JSON, one value, surrounding
// whitespace allowed, nothing else after it) into `arena`, which starts
// empty: every value of the previous parse into it is gone. The reader
// keeps its own working stack in the arena too, about the text's size, so
// the arena must exceed the text by that much besides the values. The
// nesting of arrays and objects may reach `maxDepth` levels.
[[nodiscard]] std::expected<Value, ParseError> parse(std::string_view text, std::span<uint8_t> arena,
                                                     size_t maxDepth = kDefaultMaxDepth) noexcept;

// A failed parse with the byte where reading stopped: where the text stops
// being JSON, at the bracket beyond the nesting limit, or just past
// the string that is not UTF-8; for a full arena, where the reader was (0
// when the arena cannot take the text at all).
struct ParseFailure {
  ParseError error = ParseError::syntax;
  size_t offset = 0;
};
// `parse`, saying where a failure shows, for readers that point their user
// at the byte.
[[nodiscard]] std::expected<Value, ParseFailure> parseLocated(std::string_view text, std::span<uint8_t> arena,
                                                              size_t maxDepth = kDefaultMaxDepth) noexcept;

// One member of the root object as `readRootMembers` hands it over; it is
// valid during the call only. The name comes whole up to kMemberNameBytes,
// a string value up to what the arena leaves for one string; a longer one
// comes cut to its first bytes, with `nameCut` or `valueCut` set. An array
// or an object comes as its kind alone (size 0, nothing inside).
inline constexpr size_t kMemberNameBytes = 256;
struct RootMember {
  std::string_view name;
  Value value;
  bool nameCut = false;
  bool valueCut = false;
};
using RootMemberVisitor = void (*)(void* context, const RootMember& member);

// Reads `text` by the same rules as `parse` (one standard JSON value, strict
// UTF-8, nothing after it but whitespace) but keeps none of it: when the
// root is an object, `visit` gets each of its members as it is read, in the
// text's order, duplicates included. Strings of any length are checked and
// passed through one buffer, and nothing is laid out, so a text of any
// length reads in a small arena. The reader's stack takes 8 bytes per level
// of nesting, so the depth is limited only by the arena (arenaFull past
// it); the rest of the arena is the string buffer, at least 64 bytes. The
// answer is the root's kind.
[[nodiscard]] std::expected<Kind, ParseError> readRootMembers(std::string_view text, std::span<uint8_t> arena,
                                                              RootMemberVisitor visit, void* context) noexcept;

}  // namespace vorlin::json
