#pragma once
// GPU packets and their commands as the surface and its painters read them:
// a tree of values (null, booleans, numbers, strings, arrays, dictionaries)
// kept in one block of fixed room that its owner makes once, the intake of
// JSON text into it (the floor's JSON reader into an arena made once, then
// the tree built from its values), and the lenient value readers the
// painters call.
//
// The tree keeps apart what the painters tell apart: a key that is absent
// (an empty `PacketValue`), a key whose value has another type (present,
// of its own kind: a JSON null is a value too) and the value. A number
// written as a whole decimal within 0..2^64 - 1 keeps its exact unsigned
// 64-bit value beside the double it reads as, so that ids survive above
// 2^53. The binary packet decoder builds the same tree through
// `PacketValues`' building calls.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vorlin::host {

enum class PacketKind : uint8_t { null, boolean, number, string, array, dictionary };

// One value of a tree, laid out in pre-order: a container's entries follow
// it, and `span` counts the nodes of its subtree, itself included, so that
// a reader steps over an entry without walking it. A dictionary's member is
// its value's node, which names its key (bytes in the values' bytes); an
// array of 32-bit numbers may be one node whose entries stand in the bytes.
struct PacketNode {
  static constexpr uint8_t kExactUnsigned = 1;  // `bits` holds a u64, not a double
  static constexpr uint8_t kFlat = 2;           // an array of leaves: entry i is node + 1 + i
  static constexpr uint8_t kPackedF32 = 4;      // an array of f32 numbers at byte `bits`
  // No initialisers: room for a large packet is made without writing it.
  PacketKind kind;
  uint8_t flags;
  uint16_t keyLength;  // a dictionary member's key
  uint32_t count;      // entries, members or string bytes
  uint32_t span;
  uint32_t keyOffset;
  uint64_t bits;  // the number, the boolean or a string's first byte in the bytes
};
static_assert(sizeof(PacketNode) == 24 && std::is_trivially_default_constructible_v<PacketNode>);

class PacketValues;

// A value in a `PacketValues`, or none (an absent key, an entry past the
// end). Valid until the values are cleared or the value being built is
// abandoned. Reading the wrong kind answers the neutral value (0, "",
// false, no entries); the lenient readers below decide what that means.
class PacketValue {
 public:
  constexpr PacketValue() noexcept = default;
  // Node `node` itself, or (`entry` k > 0) entry k - 1 of the packed array
  // at `node`.
  PacketValue(const PacketValues* values, uint32_t node, uint32_t entry = 0) noexcept
      : values_(values), node_(node), entry_(entry) {}

  [[nodiscard]] bool present() const noexcept { return values_ != nullptr; }
  explicit operator bool() const noexcept { return present(); }
  // null for an absent value as well: test `present()` first where it matters.
  [[nodiscard]] PacketKind kind() const noexcept;
  [[nodiscard]] bool is(PacketKind k) const noexcept { return present() && kind() == k; }

  // A number as a double (an exact unsigned one rounded to the nearest).
  [[nodiscard]] double number() const noexcept;
  // The exact value of a number written as a whole decimal in u64 range.
  [[nodiscard]] std::optional<uint64_t> exactUnsigned() const noexcept;
  [[nodiscard]] bool boolean() const noexcept;
  [[nodiscard]] std::string_view string() const noexcept;

  // Entries of an array, members of a dictionary; 0 for anything else.
  [[nodiscard]] size_t count() const noexcept;
  // Entry i of an array; none past the end or for anything else.
  [[nodiscard]] PacketValue at(size_t i) const noexcept;
  // The member of a dictionary under `key` (bytes compared; of equal keys
  // the last, as a dictionary filled in reading order keeps it); none when
  // it has no such key or is no dictionary.
  [[nodiscard]] PacketValue operator[](std::string_view key) const noexcept;
  // A dictionary's member i: its key (empty for anything else) and value.
  [[nodiscard]] std::string_view keyAt(size_t i) const noexcept;
  [[nodiscard]] PacketValue valueAt(size_t i) const noexcept;

  // The next value after this one's subtree inside the same container:
  // walking an array's entries (or a dictionary's member values) one step
  // at a time costs nothing per step.
  [[nodiscard]] PacketValue first() const noexcept;  // entry 0 (member 0's value)
  [[nodiscard]] PacketValue after() const noexcept;  // caller keeps within the count
  // The key of a dictionary's member value (empty for anything else).
  [[nodiscard]] std::string_view key() const noexcept;

  // The same value of the same values (both none counts as the same).
  [[nodiscard]] bool sameNode(const PacketValue& other) const noexcept {
    return values_ == other.values_ && node_ == other.node_ && entry_ == other.entry_;
  }

 private:
  [[nodiscard]] const PacketNode& node() const noexcept;

  const PacketValues* values_ = nullptr;
  uint32_t node_ = 0;
  uint32_t entry_ = 0;
};

// The nodes and string bytes of any number of trees, in room made once.
// Reading and building never allocate: a value that does not fit is
// refused and leaves the values as they were.
class PacketValues {
 public:
  // Deeper nesting is refused, so that building cannot run past the stack
  // of open containers (JSON text stops at kPacketJsonMaxDepth before).
  static constexpr size_t kMaxDepth = 256;
  static constexpr size_t kMaxNodes = UINT32_MAX - 1;
  static constexpr size_t kMaxBytes = UINT32_MAX;
  // A longer key is refused (no packet's key comes near it).
  static constexpr size_t kMaxKeyBytes = UINT16_MAX;

  PacketValues() noexcept = default;
  PacketValues(const PacketValues&) = delete;
  PacketValues& operator=(const PacketValues&) = delete;

  // Makes room for `nodes` values (a member and its key take one) and
  // `bytes` bytes of strings, keys and packed numbers, dropping every
  // value; false (no room at all) when memory runs out or past the limits.
  [[nodiscard]] bool reserve(size_t nodes, size_t bytes) noexcept;
  // Drops every value, keeps the room.
  void clear() noexcept;
  // Becomes a copy of `other`'s values in room of exactly their size (its
  // last top-level value stays the last), so that values read into large
  // room once can be kept at the size they take; false (these values as
  // they were) when `other` is building a value or memory runs out.
  [[nodiscard]] bool assignCompact(const PacketValues& other) noexcept;

  [[nodiscard]] size_t nodeCount() const noexcept { return nodeCount_; }
  [[nodiscard]] size_t byteCount() const noexcept { return byteCount_; }
  [[nodiscard]] size_t nodeRoom() const noexcept { return nodeRoom_; }
  [[nodiscard]] size_t byteRoom() const noexcept { return byteRoom_; }

  // --- Building one top-level value at a time. Each call answers false
  // when room or depth runs out, or when it does not fit where it stands (a
  // dictionary's value without its key, a key outside a dictionary, an end
  // with nothing open or after a key); from then on every call answers
  // false until `abandon`. A top-level value is done when its last
  // container ends (a leaf at once); `last` then answers it.
  [[nodiscard]] bool beginArray() noexcept;
  [[nodiscard]] bool beginDictionary() noexcept;
  [[nodiscard]] bool key(std::string_view name) noexcept;
  [[nodiscard]] bool end() noexcept;
  [[nodiscard]] bool null() noexcept;
  [[nodiscard]] bool boolean(bool v) noexcept;
  [[nodiscard]] bool number(double v) noexcept;
  [[nodiscard]] bool unsignedNumber(uint64_t v) noexcept;
  [[nodiscard]] bool string(std::string_view bytes) noexcept;
  // An array of numbers kept as the 32-bit floats they are, in one node and
  // 4 bytes each; its entries read as any number does.
  [[nodiscard]] bool numbers(std::span<const float> entries) noexcept;
  // Drops the top-level value being built (or the one just failed), back
  // to the values before it.
  void abandon() noexcept;
  // The top-level value completed last; none while one is being built.
  [[nodiscard]] PacketValue last() const noexcept;
  [[nodiscard]] size_t depth() const noexcept { return depth_; }
  // Whether the innermost open container is a dictionary.
  [[nodiscard]] bool inDictionary() const noexcept;
  // Whether a call failed since the last `abandon` (or `clear`).
  [[nodiscard]] bool failed() const noexcept { return failed_; }
  // Sets node `node` (counted in building order from 0), a number already
  // built, to the exact unsigned `v`: for a list whose values arrive after
  // values that follow it. false, changing nothing, for any other node.
  [[nodiscard]] bool setUnsignedAt(size_t node, uint64_t v) noexcept;

 private:
  friend class PacketValue;
  friend class PacketJsonReader;

  struct Open {
    uint32_t node;
    uint32_t entries;
    uint32_t keyOffset;  // the key awaiting its value
    uint16_t keyLength;
    bool keyed;  // a dictionary whose key awaits its value
    bool flat;
  };

  [[nodiscard]] PacketNode* add(PacketKind kind) noexcept;
  [[nodiscard]] bool begin(PacketKind kind) noexcept;
  // Room for `n` string bytes at the end of the bytes, or null.
  [[nodiscard]] char* bytesFor(size_t n) noexcept;
  [[nodiscard]] bool fail() noexcept {
    failed_ = true;
    return false;
  }

  std::unique_ptr<PacketNode[]> nodes_;
  std::unique_ptr<char[]> bytes_;
  size_t nodeRoom_ = 0, byteRoom_ = 0;
  size_t nodeCount_ = 0, byteCount_ = 0;
  // Where the top-level value being built started.
  size_t markNodes_ = 0, markBytes_ = 0;
  Open open_[kMaxDepth];
  size_t depth_ = 0;
  bool failed_ = false;
  bool hasLast_ = false;
  uint32_t last_ = 0;
};

// --- The building calls, inline: a packet decoded makes tens of thousands
// of them.

inline bool PacketValues::inDictionary() const noexcept {
  return depth_ > 0 && nodes_[open_[depth_ - 1].node].kind == PacketKind::dictionary;
}
inline PacketNode* PacketValues::add(PacketKind kind) noexcept {
  if (failed_ || nodeCount_ >= nodeRoom_) return nullptr;
  uint32_t keyOffset = 0;
  uint16_t keyLength = 0;
  if (depth_ == 0) {
    markNodes_ = nodeCount_;
    markBytes_ = byteCount_;
    hasLast_ = false;
  } else {
    Open& o = open_[depth_ - 1];
    if (nodes_[o.node].kind == PacketKind::dictionary) {
      if (!o.keyed) return nullptr;
      o.keyed = false;
      keyOffset = o.keyOffset;
      keyLength = o.keyLength;
    }
    ++o.entries;
    if (kind == PacketKind::array || kind == PacketKind::dictionary) o.flat = false;
  }
  PacketNode& n = nodes_[nodeCount_];
  n = PacketNode{kind, 0, keyLength, 0, 1, keyOffset, 0};
  if (depth_ == 0) {
    last_ = static_cast<uint32_t>(nodeCount_);
    hasLast_ = kind != PacketKind::array && kind != PacketKind::dictionary;
  }
  ++nodeCount_;
  return &n;
}
inline bool PacketValues::begin(PacketKind kind) noexcept {
  if (depth_ >= kMaxDepth) return fail();
  const uint32_t at = static_cast<uint32_t>(nodeCount_);
  if (add(kind) == nullptr) return fail();
  open_[depth_++] = Open{at, 0, 0, 0, false, true};
  return true;
}
inline bool PacketValues::beginArray() noexcept { return begin(PacketKind::array); }
inline bool PacketValues::beginDictionary() noexcept { return begin(PacketKind::dictionary); }
inline char* PacketValues::bytesFor(size_t n) noexcept {
  if (n > byteRoom_ - byteCount_ || n > UINT32_MAX) return nullptr;
  return bytes_.get() + byteCount_;
}
inline bool PacketValues::key(std::string_view name) noexcept {
  if (failed_ || !inDictionary() || open_[depth_ - 1].keyed || name.size() > kMaxKeyBytes) return fail();
  char* to = bytesFor(name.size());
  if (to == nullptr) return fail();
  // memmove: a caller may hand over bytes already in the free room.
  if (!name.empty()) std::memmove(to, name.data(), name.size());
  // The key waits in the open dictionary for the value that carries it.
  Open& o = open_[depth_ - 1];
  o.keyOffset = static_cast<uint32_t>(byteCount_);
  o.keyLength = static_cast<uint16_t>(name.size());
  o.keyed = true;
  byteCount_ += name.size();
  return true;
}
inline bool PacketValues::end() noexcept {
  if (failed_ || depth_ == 0 || open_[depth_ - 1].keyed) return fail();
  const Open o = open_[--depth_];
  PacketNode& n = nodes_[o.node];
  n.count = o.entries;
  n.span = static_cast<uint32_t>(nodeCount_ - o.node);
  if (n.kind == PacketKind::array && o.flat) n.flags |= PacketNode::kFlat;
  if (depth_ == 0) hasLast_ = true;
  return true;
}
inline bool PacketValues::number(double v) noexcept {
  PacketNode* n = add(PacketKind::number);
  if (n == nullptr) return fail();
  n->bits = std::bit_cast<uint64_t>(v);
  return true;
}
inline bool PacketValues::unsignedNumber(uint64_t v) noexcept {
  PacketNode* n = add(PacketKind::number);
  if (n == nullptr) return fail();
  n->flags = PacketNode::kExactUnsigned;
  n->bits = v;
  return true;
}
inline bool PacketValues::string(std::string_view bytes) noexcept {
  if (failed_) return false;
  char* to = bytesFor(bytes.size());
  if (to == nullptr) return fail();
  PacketNode* n = add(PacketKind::string);
  if (n == nullptr) return fail();
  if (!bytes.empty()) std::memmove(to, bytes.data(), bytes.size());
  n->count = static_cast<uint32_t>(bytes.size());
  n->bits = byteCount_;
  byteCount_ += bytes.size();
  return true;
}
inline bool PacketValues::numbers(std::span<const float> entries) noexcept {
  if (failed_ || entries.size() > UINT32_MAX / 4) return fail();
  const size_t n = entries.size() * sizeof(float);
  char* to = bytesFor(n);
  if (to == nullptr) return fail();
  PacketNode* a = add(PacketKind::array);
  if (a == nullptr) return fail();
  if (n != 0) std::memcpy(to, entries.data(), n);
  a->flags = PacketNode::kPackedF32;
  a->count = static_cast<uint32_t>(entries.size());
  a->bits = byteCount_;
  byteCount_ += n;
  if (depth_ == 0) hasLast_ = true;
  return true;
}

// A command kept beyond the packet it came in (retained between packets,
// held by a raster cache entry): the block of values it lives in stays
// alive as long as any reference to it does, so two references name the
// same command exactly when they name the same node of the same block; an
// address cannot be reused while a reference holds it.
class PacketCommandRef {
 public:
  PacketCommandRef() noexcept = default;
  // `value` must lie in `values`.
  PacketCommandRef(std::shared_ptr<const PacketValues> values, PacketValue value) noexcept
      : values_(std::move(values)), value_(value) {}

  [[nodiscard]] explicit operator bool() const noexcept { return values_ != nullptr && value_.present(); }
  [[nodiscard]] PacketValue value() const noexcept { return value_; }
  [[nodiscard]] const std::shared_ptr<const PacketValues>& values() const noexcept { return values_; }
  // The same command object, not merely equal contents.
  [[nodiscard]] bool sameCommand(const PacketCommandRef& other) const noexcept {
    return values_ == other.values_ && value_.sameNode(other.value_);
  }

 private:
  std::shared_ptr<const PacketValues> values_;
  PacketValue value_;
};

// Why JSON text was refused, and at which byte.
enum class PacketJsonFault : uint8_t {
  syntax,     // not JSON: a stray byte, a missing value, text after the value,
              // bytes that are not UTF-8, a number beyond the largest double
  depth,      // nested deeper than kPacketJsonMaxDepth
  encoding,   // a string whose escapes decode to no UTF-8 (a lone low surrogate)
  room,       // longer than the arena or the limit takes, or more values or
              // bytes than the values' room holds (offset 0)
  notObject,  // a command or packet that is not one JSON object (offset 0)
};
struct PacketJsonError {
  PacketJsonFault fault;
  size_t offset;
};
[[nodiscard]] std::string_view packetJsonFaultName(PacketJsonFault f) noexcept;

// Arrays and objects nested deeper than this are refused. The deepest the
// packet writers go is 8 levels in a JSON packet (packet, commands, command,
// shape, path, element, points, point) and 9 in a binary patch's tree (an
// upsert between the list and its command); twice that leaves room to grow,
// and keeps the reader's stack and the tree's building walk small.
inline constexpr size_t kPacketJsonMaxDepth = 16;

// The longest JSON packet a surface takes: the runtime writes its JSON
// packets into a buffer of this size (the draw layer's kMaxJsonPacketBytes)
// and sends none longer.
inline constexpr size_t kMaxJsonPacketBytes = 131072;

// The parsed values of one JSON text at a time, in room made once for texts
// up to a length: a text within it always parses without running out.
class PacketJsonArena {
 public:
  // The arena's bytes for texts up to `textBytes`: the reader's stack (about
  // the text's size) and 16 bytes for each of at most textBytes values, each
  // string's bytes and alignment included.
  static constexpr size_t bytesFor(size_t textBytes) noexcept { return 17 * textBytes + 8 * kPacketJsonMaxDepth + 256; }

  PacketJsonArena() noexcept = default;
  PacketJsonArena(const PacketJsonArena&) = delete;
  PacketJsonArena& operator=(const PacketJsonArena&) = delete;

  // Makes room for texts up to `textBytes`; false (no room at all) when
  // memory runs out.
  [[nodiscard]] bool reserve(size_t textBytes) noexcept;
  [[nodiscard]] size_t textRoom() const noexcept { return textRoom_; }

 private:
  friend class PacketJsonReader;
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  size_t textRoom_ = 0;
};

// Reads `text`, exactly one JSON value with optional white space around it
// (RFC 8259: no NaN or infinity literals, no comments, no trailing commas,
// strings of UTF-8 without raw control bytes), through `arena` into `into`
// as one top-level value, members in the text's order (duplicates kept; by
// key the last wins). A whole decimal within 0..2^64 - 1 keeps its exact
// value. Refused text leaves `into` as it was. Every value takes a byte of
// text at least and no decoded string is longer than its text, so free room
// of text.size() nodes and bytes always holds the text's tree; a text longer
// than the arena's text room is refused (room, at that length).
[[nodiscard]] std::expected<PacketValue, PacketJsonError> readPacketJson(std::string_view text, PacketJsonArena& arena,
                                                                         PacketValues& into) noexcept;
// One command read from its JSON object: as readPacketJson, and refused
// (notObject, offset 0) unless the value is a dictionary.
[[nodiscard]] std::expected<PacketValue, PacketJsonError> readPacketCommandJson(std::string_view text,
                                                                                PacketJsonArena& arena,
                                                                                PacketValues& into) noexcept;
// The surface's JSON packet intake: the packet dictionary of a JSON packet,
// as readPacketCommandJson (the top level must be an object), and refused
// (room, at the limit) when longer than kMaxJsonPacketBytes. Keys,
// generation, image ids and fingerprints, whole decimals all, come exact
// (`packetU64`). An arena for kMaxJsonPacketBytes and values of as many
// nodes and bytes take any packet.
[[nodiscard]] std::expected<PacketValue, PacketJsonError> readGpuPacketJson(std::string_view text,
                                                                            PacketJsonArena& arena,
                                                                            PacketValues& into) noexcept;

// --- Accessors of the packet dictionary.

// The value when it is a dictionary, else none.
[[nodiscard]] PacketValue VorlinPacketDictionary(PacketValue v) noexcept;
// The value when it is an array of at least `minimum` entries, else none.
[[nodiscard]] PacketValue VorlinPacketArray(PacketValue v, size_t minimum) noexcept;

// --- Lenient value readers. Geometry in surface points, y downward; every
// reader tolerates every type, an absent value included.

struct PacketPoint {
  double x = 0, y = 0;
};
// Width or height may be negative until standardised.
struct PacketRect {
  double x = 0, y = 0, width = 0, height = 0;
};
// Device-RGB fractions, alpha straight.
struct PacketColor {
  double r = 0, g = 0, b = 0, a = 0;
};
// (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
struct PacketAffine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// The number, or `fallback` for anything that is not a number.
[[nodiscard]] double packetNumber(PacketValue v, double fallback) noexcept;
// An unsigned 64-bit number: the exact value of a whole decimal, or a
// double that is whole and within 0..2^64 (so NaN, a negative or fractional
// number and 1e300 give none, as does anything that is not a number).
[[nodiscard]] std::optional<uint64_t> packetU64(PacketValue v) noexcept;
// The string's bytes, or `fallback` for anything that is not a string.
[[nodiscard]] std::string_view packetString(PacketValue v, std::string_view fallback) noexcept;
// true or false, or `fallback` for anything else (a number is not one).
[[nodiscard]] bool packetBool(PacketValue v, bool fallback) noexcept;

// A negative width moves x left by it and turns positive, likewise height.
[[nodiscard]] PacketRect packetStandardized(PacketRect r) noexcept;
// The overlap of two rectangles once standardised; the zero rectangle when
// they do not overlap in an area (or a value is not a number).
[[nodiscard]] PacketRect packetIntersection(PacketRect a, PacketRect b) noexcept;

// An array of at least 4 entries as (x, y, w, h), a non-number entry 0;
// anything else the zero rectangle. Not standardised.
[[nodiscard]] PacketRect VorlinPacketRect(PacketValue v) noexcept;
// An array of at least 2 entries as (x, y), a non-number entry 0; anything
// else (0, 0).
[[nodiscard]] PacketPoint VorlinPacketPoint(PacketValue v) noexcept;
// As VorlinPacketPoint, but false (the point untouched) for anything that
// is not an array of at least 2 entries.
[[nodiscard]] bool VorlinPacketReadPoint(PacketValue v, PacketPoint& out) noexcept;
// An array of at least 4 entries [r, g, b, a] (a non-number entry reads as
// 0, 0, 0, 1 by position) as (r, g, b, opacity × a), each limited to 0..1
// with NaN as 0; none for anything else.
[[nodiscard]] std::optional<PacketColor> VorlinPacketColor(PacketValue v, double opacity) noexcept;
// Corner `index` of a non-empty radii array (entry 0 past its end), a
// non-number or NaN entry 0, limited to at most `limit` and at least 0;
// 0 for anything else.
[[nodiscard]] double VorlinPacketRadiusAt(PacketValue radii, size_t index, double limit) noexcept;
// An array of at least 6 entries as an affine transform (a non-number
// entry reads as 1, 0, 0, 1, 0, 0 by position); none for anything else.
[[nodiscard]] std::optional<PacketAffine> packetTransform(PacketValue v) noexcept;
// The point mapped by the transform array, unchanged without one.
[[nodiscard]] PacketPoint VorlinPacketTransformPoint(PacketValue transform, double x, double y) noexcept;
// The bounding box of the standardised rectangle's mapped corners; the
// rectangle unchanged (not standardised) without a transform array. A box
// that comes out NaN (infinite corners of opposite signs) is the zero
// rectangle, which draws nothing.
[[nodiscard]] PacketRect VorlinPacketTransformRect(PacketValue transform, PacketRect r) noexcept;
// max(√(a² + b²), √(c² + d²)), at least 0.0001 (also for NaN); 1 without a
// transform array.
[[nodiscard]] double VorlinPacketTransformScale(PacketValue transform) noexcept;

// A value as compact JSON text: members in their order, a number with an
// exact u64 as that integer, any other finite one with 17 significant
// digits (NaN and infinities as null). Writes what fits of it into `out`
// and answers the whole text's length.
[[nodiscard]] size_t writePacketValueJson(PacketValue v, std::span<char> out) noexcept;

}  // namespace vorlin::host
