// The packet command tree, its JSON intake and the painters' lenient value
// readers.
#include "host/packet_commands.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/json_reader.hpp"
#include "vorlin/root/normalized_rect.hpp"

namespace vorlin::host {

// ---------------------------------------------------------------------------
// Values

const PacketNode& PacketValue::node() const noexcept { return values_->nodes_[node_]; }

// A non-zero entry_ means an element of a packed float array. Such an element has no node of its
// own (node_ is the array's), so its kind is answered here and not read from the node.
PacketKind PacketValue::kind() const noexcept {
  if (!present()) return PacketKind::null;
  return entry_ != 0 ? PacketKind::number : node().kind;
}

double PacketValue::number() const noexcept {
  if (!is(PacketKind::number)) return 0;
  const PacketNode& n = node();
  if (entry_ != 0) {
    float f = 0;
    // entry_ counts from 1 and bits is the byte offset of the floats, so entry 3 is read 8 bytes
    // after it. The copy avoids a float access at an offset that may not be aligned.
    std::memcpy(&f, values_->bytes_.get() + n.bits + 4 * size_t{entry_ - 1}, sizeof f);
    return static_cast<double>(f);
  }
  // With this flag bits holds the integer itself, otherwise the bit pattern of a double. The
  // conversion rounds integers a double cannot hold; exactUnsigned() gives them unrounded.
  if ((n.flags & PacketNode::kExactUnsigned) != 0) return static_cast<double>(n.bits);
  return std::bit_cast<double>(n.bits);
}

std::optional<uint64_t> PacketValue::exactUnsigned() const noexcept {
  if (!is(PacketKind::number) || entry_ != 0 || (node().flags & PacketNode::kExactUnsigned) == 0) return std::nullopt;
  return node().bits;
}

bool PacketValue::boolean() const noexcept { return is(PacketKind::boolean) && node().bits != 0; }

std::string_view PacketValue::string() const noexcept {
  if (!is(PacketKind::string)) return {};
  const PacketNode& n = node();
  return {values_->bytes_.get() + n.bits, n.count};
}

std::string_view PacketValue::key() const noexcept {
  if (!present() || entry_ != 0) return {};
  const PacketNode& n = node();
  return {values_->bytes_.get() + n.keyOffset, n.keyLength};
}

size_t PacketValue::count() const noexcept {
  return is(PacketKind::array) || is(PacketKind::dictionary) ? node().count : 0;
}

// Children follow their parent directly in the node array. A packed array has no child nodes, so
// its first element is the same node with entry 1.
PacketValue PacketValue::first() const noexcept {
  if (count() == 0) return {};
  if ((node().flags & PacketNode::kPackedF32) != 0) return {values_, node_, 1};
  return {values_, node_ + 1};
}

// Steps over the whole subtree: span counts the value's own node and all nodes below it. Nothing
// here knows where the parent ends, so a caller must stop after count() steps.
PacketValue PacketValue::after() const noexcept {
  if (!present()) return {};
  if (entry_ != 0) return {values_, node_, entry_ + 1};
  return {values_, node_ + node().span};
}

// Packed and flat arrays are indexed directly; in a flat one each element takes one node, so
// element 2 of an array at node 10 is node 13. Other arrays are walked from the start, because the
// elements differ in span.
PacketValue PacketValue::at(size_t i) const noexcept {
  if (!is(PacketKind::array) || i >= node().count) return {};
  const uint8_t flags = node().flags;
  if ((flags & PacketNode::kPackedF32) != 0) return {values_, node_, static_cast<uint32_t>(i) + 1};
  if ((flags & PacketNode::kFlat) != 0) return {values_, node_ + 1 + static_cast<uint32_t>(i)};
  PacketValue e = first();
  for (; i > 0; --i) e = e.after();
  return e;
}

// The scan runs to the end on purpose: of members with the same key the last one wins, and a
// missing key gives an absent value.
PacketValue PacketValue::operator[](std::string_view key) const noexcept {
  if (!is(PacketKind::dictionary)) return {};
  PacketValue found;
  PacketValue m = first();
  for (uint32_t left = node().count; left > 0; --left, m = m.after()) {
    if (m.key() == key) found = m;
  }
  return found;
}

std::string_view PacketValue::keyAt(size_t i) const noexcept { return valueAt(i).key(); }

// Walks from the first member on each call, so going through a large dictionary is cheaper with
// first() and after(). Members with equal keys are counted separately here, unlike in the lookup
// by key.
PacketValue PacketValue::valueAt(size_t i) const noexcept {
  if (!is(PacketKind::dictionary) || i >= node().count) return {};
  PacketValue m = first();
  for (; i > 0; --i) m = m.after();
  return m;
}

// ---------------------------------------------------------------------------
// Building

bool PacketValues::reserve(size_t nodes, size_t bytes) noexcept {
  // The old storage goes before the new is asked for, so a failed reserve leaves no nodes, no
  // bytes and zero room. Values handed out earlier must not be read after this call.
  nodes_.reset();
  bytes_.reset();
  nodeRoom_ = byteRoom_ = 0;
  clear();
  if (nodes > kMaxNodes || bytes > kMaxBytes) return false;
  nodes_.reset(new (std::nothrow) PacketNode[nodes == 0 ? 1 : nodes]);
  bytes_.reset(new (std::nothrow) char[bytes == 0 ? 1 : bytes]);
  if (nodes_ == nullptr || bytes_ == nullptr) {
    nodes_.reset();
    bytes_.reset();
    return false;
  }
  nodeRoom_ = nodes;
  byteRoom_ = bytes;
  return true;
}

// Takes over a finished tree in buffers of exactly its size. A source with an open container or a
// failed build is refused. Both buffers are allocated before any member changes, so on false this
// object still holds what it held.
bool PacketValues::assignCompact(const PacketValues& other) noexcept {
  if (&other == this) return true;
  if (other.depth_ != 0 || other.failed_) return false;
  // Strings are offsets into the bytes, so both copy as they are.
  std::unique_ptr<PacketNode[]> nodes(new (std::nothrow) PacketNode[other.nodeCount_ == 0 ? 1 : other.nodeCount_]);
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[other.byteCount_ == 0 ? 1 : other.byteCount_]);
  if (nodes == nullptr || bytes == nullptr) return false;
  if (other.nodeCount_ != 0) std::memcpy(nodes.get(), other.nodes_.get(), other.nodeCount_ * sizeof(PacketNode));
  if (other.byteCount_ != 0) std::memcpy(bytes.get(), other.bytes_.get(), other.byteCount_);
  nodes_ = std::move(nodes);
  bytes_ = std::move(bytes);
  // Room equals content, so nothing can be appended without a new reserve or a clear. The marks
  // stand at the end of the copy, so abandon() keeps it whole.
  nodeRoom_ = nodeCount_ = markNodes_ = other.nodeCount_;
  byteRoom_ = byteCount_ = markBytes_ = other.byteCount_;
  depth_ = 0;
  failed_ = false;
  hasLast_ = other.hasLast_;
  last_ = other.last_;
  return true;
}

void PacketValues::clear() noexcept {
  nodeCount_ = byteCount_ = 0;
  markNodes_ = markBytes_ = 0;
  depth_ = 0;
  failed_ = false;
  hasLast_ = false;
}

// Goes back to the marks: nodes and bytes before them stay, those added since are dropped. last()
// gives nothing afterwards, even if earlier values remain.
void PacketValues::abandon() noexcept {
  nodeCount_ = markNodes_;
  byteCount_ = markBytes_;
  depth_ = 0;
  failed_ = false;
  hasLast_ = false;
}

// Absent while a container is still open or after a failure, so a half-built tree cannot be picked
// up.
PacketValue PacketValues::last() const noexcept {
  if (!hasLast_ || depth_ != 0 || failed_) return {};
  return {this, last_};
}

// Rewrites a number in place. The node keeps its position and span, so the tree around it stays
// intact; a node that does not exist or is no number is refused.
bool PacketValues::setUnsignedAt(size_t node, uint64_t v) noexcept {
  if (node >= nodeCount_ || nodes_[node].kind != PacketKind::number) return false;
  nodes_[node].flags = PacketNode::kExactUnsigned;
  nodes_[node].bits = v;
  return true;
}

bool PacketValues::null() noexcept { return add(PacketKind::null) != nullptr || fail(); }

bool PacketValues::boolean(bool v) noexcept {
  PacketNode* n = add(PacketKind::boolean);
  if (n == nullptr) return fail();
  n->bits = v ? 1 : 0;
  return true;
}

// ---------------------------------------------------------------------------
// JSON

std::string_view packetJsonFaultName(PacketJsonFault f) noexcept {
  switch (f) {
    case PacketJsonFault::syntax:
      return "syntax";
    case PacketJsonFault::depth:
      return "depth";
    case PacketJsonFault::encoding:
      return "encoding";
    case PacketJsonFault::room:
      return "room";
    case PacketJsonFault::notObject:
      return "notObject";
  }
  return "syntax";
}

bool PacketJsonArena::reserve(size_t textBytes) noexcept {
  bytes_.reset();
  size_ = textRoom_ = 0;
  // Dividing instead of multiplying keeps the check itself from overflowing; it covers a need of
  // up to 17 arena bytes for each byte of text.
  if (textBytes > (SIZE_MAX - bytesFor(0)) / 17) return false;
  const size_t n = bytesFor(textBytes);
  bytes_.reset(new (std::nothrow) uint8_t[n]);
  if (bytes_ == nullptr) return false;
  size_ = n;
  textRoom_ = textBytes;
  return true;
}

// The text is parsed whole into the arena first, so the tree is built only
// from a text known to be JSON and never has to be taken back half-way for
// a fault further on; building then fails only for room.
class PacketJsonReader {
 public:
  static std::expected<PacketValue, PacketJsonError> read(std::string_view text, PacketJsonArena& arena,
                                                          PacketValues& into) noexcept {
    // An unfinished or failed build left by an earlier caller is dropped first, since last() below
    // gives nothing in either state.
    if (into.depth_ != 0 || into.failed_) into.abandon();
    // The offset reported is the count of bytes that would have fitted, not a place of bad syntax.
    if (text.size() > arena.textRoom_) return fail(PacketJsonFault::room, arena.textRoom_);
    const auto parsed =
        json::parseLocated(text, std::span<uint8_t>(arena.bytes_.get(), arena.size_), kPacketJsonMaxDepth);
    if (!parsed) return fail(faultOf(parsed.error().error), parsed.error().offset);
    if (!put(*parsed, into)) {
      // Takes back the nodes already written, so `into` can be used for the next read. The offset
      // is 0 because the text was valid and only the tree lacked room.
      into.abandon();
      return fail(PacketJsonFault::room, 0);
    }
    return into.last();
  }

 private:
  static std::unexpected<PacketJsonError> fail(PacketJsonFault f, size_t offset) noexcept {
    return std::unexpected(PacketJsonError{f, offset});
  }

  static PacketJsonFault faultOf(json::ParseError e) noexcept {
    switch (e) {
      case json::ParseError::syntax:
        return PacketJsonFault::syntax;
      case json::ParseError::tooDeep:
        return PacketJsonFault::depth;
      case json::ParseError::arenaFull:
        return PacketJsonFault::room;
      case json::ParseError::badText:
        return PacketJsonFault::encoding;
    }
    return PacketJsonFault::syntax;
  }

  // One value and what it holds, in pre-order; the parse's depth limit
  // bounds the recursion.
  static bool put(const json::Value& v, PacketValues& into) noexcept {
    switch (v.kind()) {
      case json::Kind::null:
        return into.null();
      case json::Kind::boolean:
        return into.boolean(v.asBool());
      case json::Kind::number:
        // Unsigned integers keep all 64 bits: 9007199254740993 would turn into 9007199254740992 as
        // a double.
        return v.isUint64() ? into.unsignedNumber(v.asUint64()) : into.number(v.asDouble());
      case json::Kind::string:
        return into.string(v.asString());
      case json::Kind::array: {
        if (!into.beginArray()) return false;
        for (size_t i = 0, n = v.size(); i < n; ++i) {
          if (!put(*v.at(i), into)) return false;
        }
        return into.end();
      }
      case json::Kind::object: {
        if (!into.beginDictionary()) return false;
        for (size_t i = 0, n = v.size(); i < n; ++i) {
          const json::Value::Member m = *v.memberAt(i);
          // The key has to be given before its value, and either one failing stops the whole
          // build; read() then abandons it.
          if (!into.key(m.name) || !put(m.value, into)) return false;
        }
        return into.end();
      }
    }
    return false;
  }
};

std::expected<PacketValue, PacketJsonError> readPacketJson(std::string_view text, PacketJsonArena& arena,
                                                           PacketValues& into) noexcept {
  return PacketJsonReader::read(text, arena, into);
}

std::expected<PacketValue, PacketJsonError> readPacketCommandJson(std::string_view text, PacketJsonArena& arena,
                                                                  PacketValues& into) noexcept {
  const std::expected<PacketValue, PacketJsonError> v = readPacketJson(text, arena, into);
  // An array or a scalar is valid JSON but no command. The tree built for it is abandoned, and
  // offset 0 stands for the text as a whole.
  if (v && !v->is(PacketKind::dictionary)) {
    into.abandon();
    return std::unexpected(PacketJsonError{PacketJsonFault::notObject, 0});
  }
  return v;
}

std::expected<PacketValue, PacketJsonError> readGpuPacketJson(std::string_view text, PacketJsonArena& arena,
                                                              PacketValues& into) noexcept {
  // Checked before the arena or `into` is touched, so an oversized packet leaves both as they
  // were.
  if (text.size() > kMaxJsonPacketBytes) {
    return std::unexpected(PacketJsonError{PacketJsonFault::room, kMaxJsonPacketBytes});
  }
  return readPacketCommandJson(text, arena, into);
}

// ---------------------------------------------------------------------------
// Readers

PacketValue VorlinPacketDictionary(PacketValue v) noexcept { return v.is(PacketKind::dictionary) ? v : PacketValue{}; }

// Checks only the kind and the count. Longer arrays pass, and the elements may be of any kind; the
// readers below replace those that are not numbers.
PacketValue VorlinPacketArray(PacketValue v, size_t minimum) noexcept {
  return v.is(PacketKind::array) && v.count() >= minimum ? v : PacketValue{};
}

double packetNumber(PacketValue v, double fallback) noexcept {
  return v.is(PacketKind::number) ? v.number() : fallback;
}

// Accepts whole numbers however they are stored: 3.0 gives 3, while 2.5, -1 and NaN give nothing.
// The exact form is tried first, because going through a double could round it.
std::optional<uint64_t> packetU64(PacketValue v) noexcept {
  if (!v.is(PacketKind::number)) return std::nullopt;
  if (const std::optional<uint64_t> exact = v.exactUnsigned()) return exact;
  const double d = v.number();
  // 2^64 itself is out: the conversion is defined only below it.
  if (!(d >= 0 && d < 18446744073709551616.0) || d != std::floor(d)) return std::nullopt;
  return static_cast<uint64_t>(d);
}

std::string_view packetString(PacketValue v, std::string_view fallback) noexcept {
  return v.is(PacketKind::string) ? v.string() : fallback;
}

bool packetBool(PacketValue v, bool fallback) noexcept { return v.is(PacketKind::boolean) ? v.boolean() : fallback; }

PacketRect packetStandardized(PacketRect r) noexcept { return normalizedRect(r); }

// Both rects are standardized first, so the edges can be compared directly. {0,0,10,10} and
// {5,5,10,10} give {5,5,5,5}; rects that only touch give the empty rect.
PacketRect packetIntersection(PacketRect a, PacketRect b) noexcept {
  a = packetStandardized(a);
  b = packetStandardized(b);
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Entries 0..n-1 of an array that has them, each its default when not a
// number. Walks the entries once, flat or not.
template <size_t N>
void entries(PacketValue a, double (&out)[N]) noexcept {
  PacketValue e = a.first();
  for (size_t k = 0; k < N; ++k, e = e.after()) out[k] = packetNumber(e, out[k]);
}

}  // namespace

// An array of fewer than four entries gives the zero rect, and an entry that is not a number
// counts as 0: [10, "x", 30, 40] becomes {10, 0, 30, 40}. The result is not standardized, so a
// negative width stays negative.
PacketRect VorlinPacketRect(PacketValue v) noexcept {
  const PacketValue a = VorlinPacketArray(v, 4);
  if (!a) return {};
  double e[4] = {0, 0, 0, 0};
  entries(a, e);
  return {e[0], e[1], e[2], e[3]};
}

PacketPoint VorlinPacketPoint(PacketValue v) noexcept {
  PacketPoint p;
  (void)VorlinPacketReadPoint(v, p);
  return p;
}

// Tells a missing point from one at the origin, which VorlinPacketPoint cannot. On false `out` is
// left unchanged.
bool VorlinPacketReadPoint(PacketValue v, PacketPoint& out) noexcept {
  const PacketValue a = VorlinPacketArray(v, 2);
  if (!a) return false;
  double e[2] = {0, 0};
  entries(a, e);
  out = {e[0], e[1]};
  return true;
}

std::optional<PacketColor> VorlinPacketColor(PacketValue v, double opacity) noexcept {
  const PacketValue a = VorlinPacketArray(v, 4);
  if (!a) return std::nullopt;
  // Alpha falls back to 1, so a color whose fourth entry is not a number is opaque before
  // `opacity` is applied.
  double e[4] = {0, 0, 0, 1};
  entries(a, e);
  // Alpha is clamped after the multiplication: alpha 3 with opacity 0.5 gives 1, not 0.5.
  return PacketColor{clamp01(e[0]), clamp01(e[1]), clamp01(e[2]), clamp01(opacity * e[3])};
}

double VorlinPacketRadiusAt(PacketValue radii, size_t index, double limit) noexcept {
  const PacketValue a = VorlinPacketArray(radii, 1);
  if (!a) return 0;
  // An index past the end takes the first radius, so [8] serves every corner and [8, 4] gives 8
  // for index 3.
  double r = packetNumber(a.at(index < a.count() ? index : 0), 0);
  if (r > limit) r = limit;
  // NaN fails the test as well: a radius that is no number is none.
  return r > 0 ? r : 0;
}

std::optional<PacketAffine> packetTransform(PacketValue v) noexcept {
  const PacketValue a = VorlinPacketArray(v, 6);
  if (!a) return std::nullopt;
  // The fallbacks form the identity, so an entry that is not a number leaves its part of the
  // transform neutral. Fewer than six entries give no transform at all, which the callers below
  // treat as no change.
  double e[6] = {1, 0, 0, 1, 0, 0};
  entries(a, e);
  return PacketAffine{e[0], e[1], e[2], e[3], e[4], e[5]};
}

PacketPoint VorlinPacketTransformPoint(PacketValue transform, double x, double y) noexcept {
  const std::optional<PacketAffine> t = packetTransform(transform);
  if (!t) return {x, y};
  // Points are columns: x' = a*x + c*y + tx and y' = b*x + d*y + ty. [2,0,0,2,10,0] takes (3, 4)
  // to (16, 8).
  return {t->a * x + t->c * y + t->tx, t->b * x + t->d * y + t->ty};
}

// Gives the upright box around the four mapped corners. The quarter turn [0,1,-1,0,0,0] takes
// {0,0,4,2} to {-2,0,2,4}. Without a transform the rect comes back as given, not standardized.
PacketRect VorlinPacketTransformRect(PacketValue transform, PacketRect r) noexcept {
  const std::optional<PacketAffine> t = packetTransform(transform);
  if (!t) return r;
  const PacketRect s = packetStandardized(r);
  const double xs[2] = {s.x, s.x + s.width}, ys[2] = {s.y, s.y + s.height};
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool nan = false;
  for (int k = 0; k < 4; ++k) {
    // The low bit of k picks the left or right edge, the high bit the top or bottom one.
    const double x = xs[k & 1], y = ys[k >> 1];
    const double mx = t->a * x + t->c * y + t->tx, my = t->b * x + t->d * y + t->ty;
    // Noted separately, because comparisons with NaN are false and a bad corner would otherwise
    // just drop out of the box.
    nan = nan || std::isnan(mx) || std::isnan(my);
    if (k == 0 || mx < minX) minX = mx;
    if (k == 0 || mx > maxX) maxX = mx;
    if (k == 0 || my < minY) minY = my;
    if (k == 0 || my > maxY) maxY = my;
  }
  const PacketRect box{minX, minY, maxX - minX, maxY - minY};
  // Infinite corners can pass the first test, yet infinity minus infinity makes a NaN size, so the
  // sizes are tested too.
  if (nan || std::isnan(box.width) || std::isnan(box.height)) return {};
  return box;
}

double VorlinPacketTransformScale(PacketValue transform) noexcept {
  const std::optional<PacketAffine> t = packetTransform(transform);
  if (!t) return 1;
  // The lengths of the mapped unit x and y vectors; the larger one counts. [3,4,0,2,0,0] has
  // lengths 5 and 2 and gives 5.
  const double s = vorlin::fmax(std::sqrt(t->a * t->a + t->b * t->b), std::sqrt(t->c * t->c + t->d * t->d));
  // The floor keeps the scale above zero for a transform that collapses everything, and NaN fails
  // the test and lands there too.
  return s >= 0.0001 ? s : 0.0001;
}

// ---------------------------------------------------------------------------
// Values as text

namespace {

// Writes what fits and goes on counting past the end of `out`, so n is the full length needed even
// when the text was cut. No terminating zero is added.
struct TextOut {
  std::span<char> out;
  size_t n = 0;
  void put(std::string_view s) noexcept {
    for (const char c : s) {
      if (n < out.size()) out[n] = c;
      ++n;
    }
  }
  void string(std::string_view s) noexcept {
    put("\"");
    for (const char c : s) {
      // Where char is signed, bytes from 0x80 up are negative and would pass for control
      // characters; as unsigned they are copied unchanged, which keeps UTF-8 text whole.
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        const char e[2] = {'\\', c};
        put({e, 2});
      } else if (u < 0x20) {
        char e[8];
        std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(u));
        put(e);
      } else {
        put({&c, 1});
      }
    }
    put("\"");
  }
  // Depth is bounded by the values' own limit on nesting.
  void value(PacketValue v) noexcept {
    switch (v.kind()) {
      case PacketKind::null:
        put("null");
        return;
      case PacketKind::boolean:
        put(v.boolean() ? "true" : "false");
        return;
      case PacketKind::number: {
        char b[40];
        // Asked before number(), so that large integers are written with all their digits.
        if (const auto u = v.exactUnsigned()) {
          std::snprintf(b, sizeof b, "%llu", static_cast<unsigned long long>(*u));
        } else if (std::isfinite(v.number())) {
          // 17 significant digits are enough to read back the same double. A packed float is
          // widened first, so 0.1 stored as a float appears as 0.10000000149011612.
          std::snprintf(b, sizeof b, "%.17g", v.number());
        } else {
          // JSON has no form for NaN or infinity, so they are written as null and do not read back
          // as numbers.
          std::snprintf(b, sizeof b, "null");
        }
        put(b);
        return;
      }
      case PacketKind::string:
        string(v.string());
        return;
      case PacketKind::array: {
        put("[");
        PacketValue e = v.count() != 0 ? v.first() : PacketValue{};
        for (size_t i = 0; i < v.count(); ++i, e = e.after()) {
          if (i != 0) put(",");
          value(e);
        }
        put("]");
        return;
      }
      case PacketKind::dictionary:
        put("{");
        for (size_t i = 0; i < v.count(); ++i) {
          if (i != 0) put(",");
          string(v.keyAt(i));
          put(":");
          value(v.valueAt(i));
        }
        put("}");
        return;
    }
  }
};

}  // namespace

// The result may exceed out.size(); the text is complete only when it does not. An empty span can
// be passed to measure the length first.
size_t writePacketValueJson(PacketValue v, std::span<char> out) noexcept {
  TextOut t{out};
  t.value(v);
  return t.n;
}

}  // namespace vorlin::host
