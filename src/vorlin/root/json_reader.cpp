#include "vorlin/root/json_reader.hpp"

#include <rapidjson/encodings.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

// RapidJSON reads (tokens, escapes, numbers, encoding checks) and calls our
// builder for each value; the builder lays the values out in the arena
// itself. RapidJSON's own document is not used: when its allocator runs out
// it copies through the null pointer it got back, so a fixed arena behind it
// could not end in a clean failure. The builder instead answers "stop", and
// the reader's working stack gets a fixed block of the arena sized so that
// it never has to grow past it. Numbers come to the builder as their text
// (RapidJSON has checked the grammar), converted here: RapidJSON's own
// quick conversion is often a unit in the last place off, and its precise
// one answers a tiny number of the wrong sign for some texts just past the
// largest double.

namespace vorlin::json {

namespace detail {

inline constexpr uint8_t kFitsInt64 = 1, kFitsUint64 = 2;

struct Node {
  Kind kind = Kind::null;
  uint8_t flags = 0;
  uint32_t count = 0;  // string bytes, array elements, object members
  union {
    bool b;
    int64_t i;
    uint64_t u;
    double d;
    const char* s;
    const Node* items;  // objects: name and value nodes in turn
  };
  constexpr Node() noexcept : u(0) {}
};
static_assert(sizeof(Node) == 16 && alignof(Node) == 8);

}  // namespace detail

using detail::Node;

namespace {

constexpr Node kNullNode{};

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// RapidJSON's own check lets a lone "\uDC00" escape through as surrogate
// bytes, so decoded strings are checked again here, a byte at a time (the
// member reader sees a string only as it is decoded).
class Utf8Check {
 public:
  void add(uint8_t c) noexcept {
    if (need_ == 0) {
      if (c < 0x80) return;
      lo_ = 0x80;
      hi_ = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        need_ = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        need_ = 2;
        if (c == 0xE0) lo_ = 0xA0;
        if (c == 0xED) hi_ = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        need_ = 3;
        if (c == 0xF0) lo_ = 0x90;
        if (c == 0xF4) hi_ = 0x8F;
      } else {
        bad_ = true;
      }
      return;
    }
    // The first continuation byte has the lead byte's bounds, the others
    // the plain ones.
    if (c < lo_ || c > hi_) bad_ = true;
    lo_ = 0x80;
    hi_ = 0xBF;
    --need_;
  }
  // Every byte so far valid, and no character left open.
  [[nodiscard]] bool complete() const noexcept { return !bad_ && need_ == 0; }

 private:
  uint8_t need_ = 0;
  uint8_t lo_ = 0x80;
  uint8_t hi_ = 0xBF;
  bool bad_ = false;
};

bool validUtf8(const char* p, size_t n) noexcept {
  Utf8Check check;
  for (size_t i = 0; i < n; ++i) check.add(static_cast<uint8_t>(p[i]));
  return check.complete();
}

// The value nodes, as both readers make them.
Node boolNode(bool b) noexcept {
  Node n;
  n.kind = Kind::boolean;
  n.b = b;
  return n;
}
Node int64Node(int64_t v) noexcept {
  Node n;
  n.kind = Kind::number;
  n.flags = v >= 0 ? detail::kFitsInt64 | detail::kFitsUint64 : detail::kFitsInt64;
  n.i = v;
  return n;
}
Node uint64Node(uint64_t v) noexcept {
  Node n;
  n.kind = Kind::number;
  n.flags = v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? detail::kFitsInt64 | detail::kFitsUint64
                                                                            : detail::kFitsUint64;
  n.u = v;
  return n;
}
Node doubleNode(double v) noexcept {
  Node n;
  n.kind = Kind::number;
  n.d = v;
  return n;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether a number's text, beyond the doubles, lies below 1 in magnitude (so
// reads as a zero) rather than above the largest double: its order of
// magnitude from the digits before the point (leading zeros not counted) or
// the zeros after it, and the exponent.
bool belowOne(std::string_view t) noexcept {
  size_t i = t[0] == '-' ? 1 : 0;
  const size_t whole = i;
  while (i < t.size() && isDigit(t[i])) ++i;
  size_t lead = whole;
  while (lead < i && t[lead] == '0') ++lead;
  int64_t order = static_cast<int64_t>(i - lead);
  if (i < t.size() && t[i] == '.') {
    const size_t fraction = ++i;
    while (i < t.size() && t[i] == '0') ++i;
    if (order == 0) order = -static_cast<int64_t>(i - fraction);
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool minus = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    for (; i < t.size() && isDigit(t[i]); ++i) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (minus) exponent = -exponent;
  }
  return order + exponent <= 0;
}

// A number from its text, which RapidJSON has found to be JSON's grammar:
// one written without fraction or exponent that fits 64 bits as an
// integer, any other as the nearest double; none when it is beyond the
// largest double (one too small to be told from 0 reads as a zero of its
// sign).
std::optional<Node> numberNode(std::string_view t) noexcept {
  if (t.empty()) return std::nullopt;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (t.find_first_of(".eE") == std::string_view::npos) {
    if (t[0] == '-') {
      int64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) return int64Node(v);
    } else {
      uint64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) return uint64Node(v);
    }
  }
  double d = 0;
  const auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc() && r.ptr == last) return doubleNode(d);
  if (r.ec == std::errc::result_out_of_range && belowOne(t)) return doubleNode(t[0] == '-' ? -0.0 : 0.0);
  return std::nullopt;
}

uintptr_t alignUp(uintptr_t p) noexcept { return (p + 7) & ~uintptr_t{7}; }
uintptr_t alignDown(uintptr_t p) noexcept { return p & ~uintptr_t{7}; }

// The reader's working stack: one fixed block that is handed out whole.
// RapidJSON writes through what Realloc returns without a check, so the
// block is sized in advance to what the reader can need (see parse) and a
// request past it cannot happen.
class FixedStack {
 public:
  static const bool kNeedFree = false;
  // RapidJSON's stack makes its own allocator (on the heap) only when it
  // was given none, which parse never does; this form only lets that path
  // compile, and such an allocator would refuse every request.
  FixedStack() noexcept = default;
  FixedStack(void* base, size_t size) noexcept : base_(base), size_(size) {}
  void* Malloc(size_t size) noexcept { return size <= size_ ? base_ : nullptr; }
  void* Realloc(void* /*original*/, size_t /*oldSize*/, size_t newSize) noexcept {
    return newSize <= size_ ? base_ : nullptr;
  }
  static void Free(void* /*p*/) noexcept {}

 private:
  void* base_ = nullptr;
  size_t size_ = 0;
};

// Builds the values between two ends of the arena: finished values wait on a
// stack growing up from `low` until their array or object closes; then they
// move, in order, to the permanent part growing down from `high`, which
// also holds the string bytes.
class Builder {
 public:
  Builder(uintptr_t low, uintptr_t high, size_t maxDepth) noexcept : pend_(low), high_(high), maxDepth_(maxDepth) {}

  bool Null() noexcept { return push(Node{}); }
  bool Bool(bool b) noexcept { return push(boolNode(b)); }
  bool Int(int v) noexcept { return Int64(v); }
  bool Uint(unsigned v) noexcept { return Uint64(v); }
  bool Int64(int64_t v) noexcept { return push(int64Node(v)); }
  bool Uint64(uint64_t v) noexcept { return push(uint64Node(v)); }
  bool Double(double v) noexcept { return push(doubleNode(v)); }
  // Numbers come as their text: a number beyond the doubles is refused.
  bool RawNumber(const char* str, rapidjson::SizeType length, bool /*copy*/) noexcept {
    const std::optional<Node> n = numberNode(std::string_view(str, length));
    return n ? push(*n) : false;
  }
  bool String(const char* str, rapidjson::SizeType length, bool /*copy*/) noexcept {
    if (!validUtf8(str, length)) {
      error_ = ParseError::badText;
      return false;
    }
    if (high_ - pend_ < length) return full();
    high_ -= length;
    if (length > 0) std::memcpy(reinterpret_cast<char*>(high_), str, length);
    Node n;
    n.kind = Kind::string;
    n.count = length;
    n.s = reinterpret_cast<const char*>(high_);
    high_ = alignDown(high_);
    return push(n);
  }
  bool Key(const char* str, rapidjson::SizeType length, bool copy) noexcept { return String(str, length, copy); }
  bool StartObject() noexcept { return enter(); }
  bool StartArray() noexcept { return enter(); }
  bool EndObject(rapidjson::SizeType members) noexcept { return close(Kind::object, members, 2 * size_t{members}); }
  bool EndArray(rapidjson::SizeType elements) noexcept { return close(Kind::array, elements, elements); }

  // After a whole value: the one waiting node, moved to the permanent part.
  const Node* finish() noexcept {
    pend_ -= sizeof(Node);
    high_ -= sizeof(Node);
    std::memmove(reinterpret_cast<void*>(high_), reinterpret_cast<const void*>(pend_), sizeof(Node));
    return reinterpret_cast<const Node*>(high_);
  }

  [[nodiscard]] std::optional<ParseError> error() const noexcept { return error_; }

 private:
  bool push(const Node& n) noexcept {
    if (high_ - pend_ < sizeof(Node)) return full();
    std::memcpy(reinterpret_cast<void*>(pend_), &n, sizeof(Node));
    pend_ += sizeof(Node);
    return true;
  }
  bool full() noexcept {
    error_ = ParseError::arenaFull;
    return false;
  }
  bool enter() noexcept {
    if (++depth_ > maxDepth_) {
      error_ = ParseError::tooDeep;
      return false;
    }
    return true;
  }
  bool close(Kind kind, uint32_t count, size_t nodes) noexcept {
    --depth_;
    const size_t bytes = nodes * sizeof(Node);
    // The destination may overlap the nodes' current place (when the arena
    // is nearly full); it never starts before them, so memmove keeps them.
    const uintptr_t from = pend_ - bytes;
    high_ -= bytes;
    if (bytes > 0) std::memmove(reinterpret_cast<void*>(high_), reinterpret_cast<const void*>(from), bytes);
    pend_ = from;
    Node n;
    n.kind = kind;
    n.count = count;
    n.items = bytes > 0 ? reinterpret_cast<const Node*>(high_) : nullptr;
    return push(n);
  }

  uintptr_t pend_;
  uintptr_t high_;
  size_t depth_ = 0;
  size_t maxDepth_;
  std::optional<ParseError> error_;
};

bool isJsonSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

struct Access {
  static Value make(const Node* n) noexcept { return Value(n); }
};

namespace {

// The member reader's input. With in-place decoding RapidJSON writes each
// string through its input stream (PutBegin, Put, PutEnd) instead of onto
// its stack; this stream sends those bytes to a buffer of its own, not over
// the text, keeps what fits of each string and checks every decoded byte as
// UTF-8 on the way, so a string of any length costs no room of its length.
class MemberStream {
 public:
  using Ch = char;
  MemberStream(std::string_view text, char* buffer, size_t capacity) noexcept
      : text_(text), buffer_(buffer), capacity_(capacity) {}

  // Like RapidJSON's memory stream: a zero byte at the end.
  [[nodiscard]] Ch Peek() const noexcept { return at_ < text_.size() ? text_[at_] : '\0'; }
  Ch Take() noexcept { return at_ < text_.size() ? text_[at_++] : '\0'; }
  [[nodiscard]] size_t Tell() const noexcept { return at_; }
  // The last `n` bytes taken: a number's text, which in-place reading hands
  // over only as its length.
  [[nodiscard]] std::string_view taken(size_t n) const noexcept {
    return n <= at_ ? text_.substr(at_ - n, n) : std::string_view{};
  }

  Ch* PutBegin() noexcept {
    put_ = 0;
    check_ = {};
    return buffer_;
  }
  void Put(Ch c) noexcept {
    if (put_ < capacity_) buffer_[put_] = c;
    ++put_;
    check_.add(static_cast<uint8_t>(c));
  }
  size_t PutEnd(Ch* /*begin*/) noexcept { return put_; }
  void Flush() noexcept {}

  // The last string's bytes that were kept of `length`, and whether all of
  // it (its closing zero included) was valid UTF-8.
  [[nodiscard]] size_t kept(size_t length) const noexcept { return std::min(length, capacity_); }
  [[nodiscard]] bool lastStringValid() const noexcept { return check_.complete(); }

 private:
  std::string_view text_;
  size_t at_ = 0;
  char* buffer_;
  size_t capacity_;
  size_t put_ = 0;
  Utf8Check check_;
};

// Follows the nesting and hands the root object's members to the visitor;
// everything deeper is read and let go.
class MemberReader {
 public:
  MemberReader(const MemberStream& stream, size_t levels, ParseError tooDeep, RootMemberVisitor visit,
               void* context) noexcept
      : stream_(stream), levels_(levels), tooDeep_(tooDeep), visit_(visit), context_(context) {}

  bool Null() noexcept { return value(Node{}, false); }
  bool Bool(bool b) noexcept { return value(boolNode(b), false); }
  bool Int(int v) noexcept { return value(int64Node(v), false); }
  bool Uint(unsigned v) noexcept { return value(uint64Node(v), false); }
  bool Int64(int64_t v) noexcept { return value(int64Node(v), false); }
  bool Uint64(uint64_t v) noexcept { return value(uint64Node(v), false); }
  bool Double(double v) noexcept { return value(doubleNode(v), false); }
  // In place, RapidJSON points a number's text at the stream's output, where
  // nothing was written: the text is the one just taken from the input.
  bool RawNumber(const char* /*str*/, rapidjson::SizeType length, bool /*copy*/) noexcept {
    const std::optional<Node> n = numberNode(stream_.taken(length));
    return n ? value(*n, false) : false;
  }
  bool String(const char* str, rapidjson::SizeType length, bool /*copy*/) noexcept {
    if (!validString()) return false;
    const size_t kept = stream_.kept(length);
    Node n;
    n.kind = Kind::string;
    n.count = static_cast<uint32_t>(kept);
    n.s = str;
    return value(n, kept < length);
  }
  bool Key(const char* str, rapidjson::SizeType length, bool /*copy*/) noexcept {
    if (!validString()) return false;
    if (depth_ == 1) {
      // The value's string goes through the same buffer: the name is copied.
      nameLength_ = std::min(stream_.kept(length), kMemberNameBytes);
      if (nameLength_ > 0) std::memcpy(name_, str, nameLength_);
      nameCut_ = nameLength_ < length;
    }
    return true;
  }
  bool StartObject() noexcept { return enter(Kind::object); }
  bool StartArray() noexcept { return enter(Kind::array); }
  bool EndObject(rapidjson::SizeType /*members*/) noexcept { return leave(); }
  bool EndArray(rapidjson::SizeType /*elements*/) noexcept { return leave(); }

  [[nodiscard]] Kind rootKind() const noexcept { return rootKind_; }
  [[nodiscard]] std::optional<ParseError> error() const noexcept { return error_; }

 private:
  bool validString() noexcept {
    if (stream_.lastStringValid()) return true;
    error_ = ParseError::badText;
    return false;
  }
  // A value at the current depth: the root itself, a member of the root
  // object, or something deeper.
  bool value(const Node& n, bool cut) noexcept {
    if (depth_ == 0) {
      rootKind_ = n.kind;
    } else if (depth_ == 1 && rootKind_ == Kind::object) {
      visit_(context_, RootMember{std::string_view(name_, nameLength_), Access::make(&n), nameCut_, cut});
    }
    return true;
  }
  bool enter(Kind kind) noexcept {
    // RapidJSON has pushed this level already: the stack holds one level
    // more than `levels_`.
    if (depth_ == levels_) {
      error_ = tooDeep_;
      return false;
    }
    Node n;
    n.kind = kind;
    (void)value(n, false);
    ++depth_;
    return true;
  }
  bool leave() noexcept {
    --depth_;
    return true;
  }

  const MemberStream& stream_;
  size_t levels_;
  ParseError tooDeep_;
  RootMemberVisitor visit_;
  void* context_;
  size_t depth_ = 0;
  Kind rootKind_ = Kind::null;
  char name_[kMemberNameBytes];
  size_t nameLength_ = 0;
  bool nameCut_ = false;
  std::optional<ParseError> error_;
};

// Room the member reader's stack keeps beyond its levels, and the least
// room it leaves for strings.
constexpr size_t kStackSlack = 64;
constexpr size_t kLeastStringRoom = 64;

}  // namespace

Value::Value() noexcept : node_(&kNullNode) {}

Kind Value::kind() const noexcept { return node_->kind; }

bool Value::asBool() const noexcept { return node_->kind == Kind::boolean && node_->b; }

bool Value::isInteger() const noexcept { return node_->kind == Kind::number && node_->flags != 0; }
bool Value::isInt64() const noexcept { return node_->kind == Kind::number && (node_->flags & detail::kFitsInt64); }
bool Value::isUint64() const noexcept { return node_->kind == Kind::number && (node_->flags & detail::kFitsUint64); }
int64_t Value::asInt64() const noexcept { return isInt64() ? node_->i : 0; }
uint64_t Value::asUint64() const noexcept { return isUint64() ? node_->u : 0; }
double Value::asDouble() const noexcept {
  if (node_->kind != Kind::number) return 0.0;
  if (node_->flags & detail::kFitsInt64) return static_cast<double>(node_->i);
  if (node_->flags & detail::kFitsUint64) return static_cast<double>(node_->u);
  return node_->d;
}

std::string_view Value::asString() const noexcept {
  if (node_->kind != Kind::string || node_->count == 0) return {};
  return {node_->s, node_->count};
}

size_t Value::size() const noexcept {
  return node_->kind == Kind::array || node_->kind == Kind::object ? node_->count : 0;
}

std::optional<Value> Value::at(size_t i) const noexcept {
  if (node_->kind != Kind::array || i >= node_->count) return std::nullopt;
  return Value(node_->items + i);
}

std::optional<Value> Value::member(std::string_view name) const noexcept {
  if (node_->kind != Kind::object) return std::nullopt;
  for (size_t k = 0; k < node_->count; ++k) {
    const Node* key = node_->items + 2 * k;
    if (std::string_view(key->count == 0 ? "" : key->s, key->count) == name) return Value(key + 1);
  }
  return std::nullopt;
}

std::optional<Value::Member> Value::memberAt(size_t i) const noexcept {
  if (node_->kind != Kind::object || i >= node_->count) return std::nullopt;
  const Node* key = node_->items + 2 * i;
  return Member{Value(key).asString(), Value(key + 1)};
}

std::expected<Value, ParseFailure> parseLocated(std::string_view text, std::span<uint8_t> arena,
                                                size_t maxDepth) noexcept {
  const auto refuse = [](ParseError e, size_t at) noexcept { return std::unexpected(ParseFailure{e, at}); };
  const auto start = reinterpret_cast<uintptr_t>(arena.data());
  const uintptr_t begin = alignUp(start);
  const uintptr_t end = alignDown(start + arena.size());
  if (arena.size() < 16 || begin >= end) return refuse(ParseError::arenaFull, 0);
  const size_t room = end - begin;
  // The reader's stack holds, at most, two 4-byte words per open array or
  // object (one level past the limit: it pushes before asking us), never
  // more than the text has opening brackets, and one decoded string or
  // number's text with its terminator, never longer than the text.
  if (text.size() >= room) return refuse(ParseError::arenaFull, 0);
  size_t opens = 0;
  for (const char c : text) opens += (c == '[' || c == '{') ? 1 : 0;
  const size_t levels = std::min(maxDepth, opens) + 3;
  if (levels > room / 8) return refuse(ParseError::arenaFull, 0);
  const size_t stackBytes = alignUp(text.size() + 1 + 8 * levels + 64);
  if (stackBytes >= room) return refuse(ParseError::arenaFull, 0);

  FixedStack stack(reinterpret_cast<void*>(begin), stackBytes);
  Builder builder(begin + stackBytes, end, maxDepth);
  rapidjson::MemoryStream in(text.data(), text.size());
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, FixedStack> reader(&stack, stackBytes);
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                              rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult r = reader.Parse<kFlags>(in, builder);
  if (r.IsError()) return refuse(builder.error().value_or(ParseError::syntax), r.Offset());
  // The memory stream answers a zero byte at its end, so one inside the text
  // would read as the end: check that only whitespace follows, to the end.
  size_t at = in.Tell();
  while (at < text.size() && isJsonSpace(text[at])) ++at;
  if (at != text.size()) return refuse(ParseError::syntax, at);
  return Access::make(builder.finish());
}

std::expected<Value, ParseError> parse(std::string_view text, std::span<uint8_t> arena, size_t maxDepth) noexcept {
  auto parsed = parseLocated(text, arena, maxDepth);
  if (!parsed) return std::unexpected(parsed.error().error);
  return *parsed;
}

std::expected<Kind, ParseError> readRootMembers(std::string_view text, std::span<uint8_t> arena,
                                                RootMemberVisitor visit, void* context) noexcept {
  const auto start = reinterpret_cast<uintptr_t>(arena.data());
  const uintptr_t begin = alignUp(start);
  const uintptr_t end = alignDown(start + arena.size());
  if (arena.size() < 16 || begin >= end) return std::unexpected(ParseError::arenaFull);
  const size_t room = end - begin;
  if (room < kStackSlack + kLeastStringRoom + 16) return std::unexpected(ParseError::arenaFull);
  // A valid text never has more levels open at once than it has opening
  // brackets, nor than closing ones: past that the text is refused as
  // syntax, and past what the arena holds beside the string room as a full
  // arena. The stack then holds two 4-byte words per level, one level past
  // the refusal (RapidJSON pushes before it asks), and nothing else.
  size_t opens = 0;
  size_t closes = 0;
  for (const char c : text) {
    opens += (c == '[' || c == '{') ? 1 : 0;
    closes += (c == ']' || c == '}') ? 1 : 0;
  }
  const size_t textLevels = std::min(opens, closes);
  const size_t roomLevels = (room - kStackSlack - kLeastStringRoom - 8) / 8 - 1;
  const size_t levels = std::min(textLevels, roomLevels);
  const size_t stackBytes = alignUp(8 * (levels + 1) + kStackSlack);

  FixedStack stack(reinterpret_cast<void*>(begin), stackBytes);
  MemberStream in(text, reinterpret_cast<char*>(begin + stackBytes), room - stackBytes);
  MemberReader reader(in, levels, levels < textLevels ? ParseError::arenaFull : ParseError::syntax, visit, context);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, FixedStack> parser(&stack, stackBytes);
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                              rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult r = parser.Parse<kFlags>(in, reader);
  if (r.IsError()) return std::unexpected(reader.error().value_or(ParseError::syntax));
  size_t at = in.Tell();
  while (at < text.size() && isJsonSpace(text[at])) ++at;
  if (at != text.size()) return std::unexpected(ParseError::syntax);
  return reader.rootKind();
}

}  // namespace vorlin::json
