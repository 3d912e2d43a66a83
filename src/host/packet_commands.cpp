// The packet command tree, its JSON reader and the painters' lenient value
// readers.
#include "host/packet_commands.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/normalized_rect.hpp"
#include "vorlin/root/utf8.hpp"

namespace vorlin::host {

// ---------------------------------------------------------------------------
// Values

const PacketNode& PacketValue::node() const noexcept { return values_->nodes_[node_]; }

PacketKind PacketValue::kind() const noexcept { return present() ? node().kind : PacketKind::null; }

double PacketValue::number() const noexcept {
  if (!is(PacketKind::number)) return 0;
  const PacketNode& n = node();
  if ((n.flags & PacketNode::kExactUnsigned) != 0) return static_cast<double>(n.bits);
  return std::bit_cast<double>(n.bits);
}

std::optional<uint64_t> PacketValue::exactUnsigned() const noexcept {
  if (!is(PacketKind::number) || (node().flags & PacketNode::kExactUnsigned) == 0) return std::nullopt;
  return node().bits;
}

bool PacketValue::boolean() const noexcept { return is(PacketKind::boolean) && node().bits != 0; }

std::string_view PacketValue::string() const noexcept {
  if (!is(PacketKind::string)) return {};
  const PacketNode& n = node();
  return {values_->bytes_.get() + n.bits, n.count};
}

size_t PacketValue::count() const noexcept {
  return is(PacketKind::array) || is(PacketKind::dictionary) ? node().count : 0;
}

PacketValue PacketValue::first() const noexcept {
  if (count() == 0) return {};
  return {values_, node_ + 1};
}

PacketValue PacketValue::after() const noexcept {
  if (!present()) return {};
  return {values_, node_ + node().span};
}

PacketValue PacketValue::at(size_t i) const noexcept {
  if (!is(PacketKind::array) || i >= node().count) return {};
  if ((node().flags & PacketNode::kFlat) != 0) return {values_, node_ + 1 + static_cast<uint32_t>(i)};
  PacketValue e = first();
  for (; i > 0; --i) e = e.after();
  return e;
}

PacketValue PacketValue::operator[](std::string_view key) const noexcept {
  if (!is(PacketKind::dictionary)) return {};
  PacketValue found;
  PacketValue k = first();
  for (uint32_t m = node().count; m > 0; --m) {
    const PacketValue v{values_, k.node_ + 1};
    if (k.string() == key) found = v;
    k = v.after();
  }
  return found;
}

std::string_view PacketValue::keyAt(size_t i) const noexcept {
  if (!is(PacketKind::dictionary) || i >= node().count) return {};
  PacketValue k = first();
  for (; i > 0; --i) k = k.after().after();
  return k.string();
}

PacketValue PacketValue::valueAt(size_t i) const noexcept {
  if (!is(PacketKind::dictionary) || i >= node().count) return {};
  PacketValue k = first();
  for (; i > 0; --i) k = k.after().after();
  return k.after();
}

// ---------------------------------------------------------------------------
// Building

bool PacketValues::reserve(size_t nodes, size_t bytes) noexcept {
  nodes_.reset();
  bytes_.reset();
  nodeRoom_ = byteRoom_ = 0;
  clear();
  if (nodes > kMaxNodes) return false;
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

void PacketValues::clear() noexcept {
  nodeCount_ = byteCount_ = 0;
  markNodes_ = markBytes_ = 0;
  depth_ = 0;
  failed_ = false;
  hasLast_ = false;
}

void PacketValues::abandon() noexcept {
  nodeCount_ = markNodes_;
  byteCount_ = markBytes_;
  depth_ = 0;
  failed_ = false;
  hasLast_ = false;
}

PacketValue PacketValues::last() const noexcept {
  if (!hasLast_ || depth_ != 0 || failed_) return {};
  return {this, last_};
}

bool PacketValues::inDictionary() const noexcept {
  return depth_ > 0 && nodes_[open_[depth_ - 1].node].kind == PacketKind::dictionary;
}

PacketNode* PacketValues::add(PacketKind kind) noexcept {
  if (failed_ || nodeCount_ >= nodeRoom_) return nullptr;
  if (depth_ == 0) {
    markNodes_ = nodeCount_;
    markBytes_ = byteCount_;
    hasLast_ = false;
  } else {
    Open& o = open_[depth_ - 1];
    if (nodes_[o.node].kind == PacketKind::dictionary) {
      if (!o.keyed) return nullptr;
      o.keyed = false;
    }
    ++o.entries;
    if (kind == PacketKind::array || kind == PacketKind::dictionary) o.flat = false;
  }
  PacketNode& n = nodes_[nodeCount_];
  n = PacketNode{};
  n.kind = kind;
  if (depth_ == 0) {
    last_ = static_cast<uint32_t>(nodeCount_);
    hasLast_ = kind != PacketKind::array && kind != PacketKind::dictionary;
  }
  ++nodeCount_;
  return &n;
}

bool PacketValues::begin(PacketKind kind) noexcept {
  if (depth_ >= kMaxDepth) return fail();
  const uint32_t at = static_cast<uint32_t>(nodeCount_);
  if (add(kind) == nullptr) return fail();
  open_[depth_++] = Open{at, 0, false, true};
  return true;
}

bool PacketValues::beginArray() noexcept { return begin(PacketKind::array); }
bool PacketValues::beginDictionary() noexcept { return begin(PacketKind::dictionary); }

char* PacketValues::bytesFor(size_t n) noexcept {
  if (n > byteRoom_ - byteCount_ || n > UINT32_MAX) return nullptr;
  return bytes_.get() + byteCount_;
}

bool PacketValues::key(std::string_view name) noexcept {
  if (failed_ || !inDictionary() || open_[depth_ - 1].keyed || nodeCount_ >= nodeRoom_) return fail();
  char* to = bytesFor(name.size());
  if (to == nullptr) return fail();
  // memmove: the JSON reader decodes a key where it is to go.
  if (!name.empty()) std::memmove(to, name.data(), name.size());
  // A key is a string node among the dictionary's nodes, not an entry.
  PacketNode& n = nodes_[nodeCount_++];
  n = PacketNode{};
  n.kind = PacketKind::string;
  n.count = static_cast<uint32_t>(name.size());
  n.bits = byteCount_;
  byteCount_ += name.size();
  open_[depth_ - 1].keyed = true;
  return true;
}

bool PacketValues::end() noexcept {
  if (failed_ || depth_ == 0 || open_[depth_ - 1].keyed) return fail();
  const Open o = open_[--depth_];
  PacketNode& n = nodes_[o.node];
  n.count = o.entries;
  n.span = static_cast<uint32_t>(nodeCount_ - o.node);
  if (n.kind == PacketKind::array && o.flat) n.flags |= PacketNode::kFlat;
  if (depth_ == 0) hasLast_ = true;
  return true;
}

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

bool PacketValues::number(double v) noexcept {
  PacketNode* n = add(PacketKind::number);
  if (n == nullptr) return fail();
  n->bits = std::bit_cast<uint64_t>(v);
  return true;
}

bool PacketValues::unsignedNumber(uint64_t v) noexcept {
  PacketNode* n = add(PacketKind::number);
  if (n == nullptr) return fail();
  n->flags = PacketNode::kExactUnsigned;
  n->bits = v;
  return true;
}

bool PacketValues::string(std::string_view bytes) noexcept {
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

// ---------------------------------------------------------------------------
// JSON

std::string_view packetJsonFaultName(PacketJsonFault f) noexcept {
  switch (f) {
    case PacketJsonFault::syntax:
      return "syntax";
    case PacketJsonFault::depth:
      return "depth";
    case PacketJsonFault::range:
      return "range";
    case PacketJsonFault::encoding:
      return "encoding";
    case PacketJsonFault::room:
      return "room";
    case PacketJsonFault::notObject:
      return "notObject";
  }
  return "syntax";
}

// One pass over the text without recursion: the open containers are the
// values' own stack, so nesting costs no machine stack whatever the text.
class PacketJsonReader {
 public:
  PacketJsonReader(std::string_view text, PacketValues& into) noexcept : t_(text), v_(into) {}

  std::expected<PacketValue, PacketJsonError> read() noexcept {
    if (v_.depth_ != 0 || v_.failed_) v_.abandon();
    const std::expected<PacketValue, PacketJsonError> r = readAll();
    if (!r) v_.abandon();
    return r;
  }

 private:
  using Fail = std::unexpected<PacketJsonError>;

  Fail fault(PacketJsonFault f) const noexcept { return Fail(PacketJsonError{f, i_}); }
  // A refusal of the values: the depth, else the room.
  Fail refused() const noexcept {
    return fault(v_.depth() >= PacketValues::kMaxDepth ? PacketJsonFault::depth : PacketJsonFault::room);
  }

  void space() noexcept {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  [[nodiscard]] bool at(char c) const noexcept { return i_ < t_.size() && t_[i_] == c; }

  std::expected<PacketValue, PacketJsonError> readAll() noexcept {
    space();
    for (;;) {
      // A value starts here.
      if (i_ >= t_.size()) return fault(PacketJsonFault::syntax);
      const char c = t_[i_];
      if (c == '{' || c == '[') {
        ++i_;
        if (!(c == '{' ? v_.beginDictionary() : v_.beginArray())) {
          --i_;
          return refused();
        }
        space();
        if (at(c == '{' ? '}' : ']')) {
          ++i_;
          if (!v_.end()) return refused();
        } else {
          if (c == '{') {
            if (auto k = memberKey(); !k) return std::unexpected(k.error());
          }
          continue;
        }
      } else if (auto leaf = this->leaf(); !leaf) {
        return std::unexpected(leaf.error());
      }
      // After a value: a separator, the end of containers, or the end.
      for (;;) {
        if (v_.depth() == 0) {
          space();
          if (i_ != t_.size()) return fault(PacketJsonFault::syntax);
          return v_.last();
        }
        space();
        const bool dictionary = v_.inDictionary();
        if (at(',')) {
          ++i_;
          space();
          if (dictionary) {
            if (auto k = memberKey(); !k) return std::unexpected(k.error());
          }
          break;
        }
        if (at(dictionary ? '}' : ']')) {
          ++i_;
          if (!v_.end()) return refused();
          continue;
        }
        return fault(PacketJsonFault::syntax);
      }
    }
  }

  // `"key" :` and the white space after it.
  std::expected<void, PacketJsonError> memberKey() noexcept {
    if (!at('"')) return fault(PacketJsonFault::syntax);
    const size_t start = i_;
    auto s = stringBytes();
    if (!s) return std::unexpected(s.error());
    // Keys go through the values' own call; the decoded bytes sit just past
    // the used bytes, where key() copies them onto themselves.
    if (!v_.key(std::string_view(v_.bytes_.get() + v_.byteCount_, *s))) {
      i_ = start;
      return refused();
    }
    space();
    if (!at(':')) return fault(PacketJsonFault::syntax);
    ++i_;
    space();
    return {};
  }

  std::expected<void, PacketJsonError> leaf() noexcept {
    const size_t start = i_;
    const char c = t_[i_];
    bool ok = false;
    if (c == '"') {
      auto s = stringBytes();
      if (!s) return std::unexpected(s.error());
      ok = v_.string(std::string_view(v_.bytes_.get() + v_.byteCount_, *s));
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      auto n = numberValue();
      if (!n) return std::unexpected(n.error());
      ok = *n;
    } else if (t_.substr(i_, 4) == "true") {
      i_ += 4;
      ok = v_.boolean(true);
    } else if (t_.substr(i_, 5) == "false") {
      i_ += 5;
      ok = v_.boolean(false);
    } else if (t_.substr(i_, 4) == "null") {
      i_ += 4;
      ok = v_.null();
    } else {
      return fault(PacketJsonFault::syntax);
    }
    if (!ok) {
      i_ = start;
      return refused();
    }
    return {};
  }

  static int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Four hex digits at i_ (past "\u").
  std::optional<uint32_t> hex4() noexcept {
    if (t_.size() - i_ < 4) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = hexDigit(t_[i_ + static_cast<size_t>(k)]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    i_ += 4;
    return v;
  }

  // Decodes the string at i_ (its opening quote) into the free bytes just
  // past the values' used ones, without taking them; answers its length.
  // The decoded form is never longer than the text, but the room may be.
  std::expected<size_t, PacketJsonError> stringBytes() noexcept {
    char* out = v_.bytes_.get() + v_.byteCount_;
    const size_t room = v_.byteRoom_ - v_.byteCount_;
    size_t n = 0;
    const auto put = [&](const char* p, size_t len) {
      if (len > room - n) return false;
      std::memcpy(out + n, p, len);
      n += len;
      return true;
    };
    ++i_;
    for (;;) {
      if (i_ >= t_.size()) return fault(PacketJsonFault::syntax);
      const auto b = static_cast<uint8_t>(t_[i_]);
      if (b == '"') {
        ++i_;
        return n;
      }
      if (b < 0x20) return fault(PacketJsonFault::syntax);
      if (b == '\\') {
        if (i_ + 1 >= t_.size()) return fault(PacketJsonFault::syntax);
        const char e = t_[i_ + 1];
        char one = 0;
        switch (e) {
          case '"':
          case '\\':
          case '/':
            one = e;
            break;
          case 'b':
            one = '\b';
            break;
          case 'f':
            one = '\f';
            break;
          case 'n':
            one = '\n';
            break;
          case 'r':
            one = '\r';
            break;
          case 't':
            one = '\t';
            break;
          case 'u':
            break;
          default:
            return fault(PacketJsonFault::syntax);
        }
        if (e != 'u') {
          i_ += 2;
          if (!put(&one, 1)) return fault(PacketJsonFault::room);
          continue;
        }
        const size_t escape = i_;
        i_ += 2;
        std::optional<uint32_t> cp = hex4();
        if (!cp) return fault(PacketJsonFault::syntax);
        if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
          i_ = escape;
          return fault(PacketJsonFault::encoding);
        }
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          // A high surrogate must be followed by the escape of a low one.
          if (t_.substr(i_, 2) != "\\u") {
            i_ = escape;
            return fault(PacketJsonFault::encoding);
          }
          i_ += 2;
          const std::optional<uint32_t> lo = hex4();
          if (!lo) return fault(PacketJsonFault::syntax);
          if (*lo < 0xDC00 || *lo > 0xDFFF) {
            i_ = escape;
            return fault(PacketJsonFault::encoding);
          }
          *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*lo - 0xDC00);
        }
        char u[4];
        size_t len = 0;
        if (*cp < 0x80) {
          u[len++] = static_cast<char>(*cp);
        } else if (*cp < 0x800) {
          u[len++] = static_cast<char>(0xC0 | (*cp >> 6));
          u[len++] = static_cast<char>(0x80 | (*cp & 0x3F));
        } else if (*cp < 0x10000) {
          u[len++] = static_cast<char>(0xE0 | (*cp >> 12));
          u[len++] = static_cast<char>(0x80 | ((*cp >> 6) & 0x3F));
          u[len++] = static_cast<char>(0x80 | (*cp & 0x3F));
        } else {
          u[len++] = static_cast<char>(0xF0 | (*cp >> 18));
          u[len++] = static_cast<char>(0x80 | ((*cp >> 12) & 0x3F));
          u[len++] = static_cast<char>(0x80 | ((*cp >> 6) & 0x3F));
          u[len++] = static_cast<char>(0x80 | (*cp & 0x3F));
        }
        if (!put(u, len)) return fault(PacketJsonFault::room);
        continue;
      }
      if (b < 0x80) {
        // A run of plain ASCII bytes in one copy.
        size_t end = i_ + 1;
        while (end < t_.size()) {
          const auto x = static_cast<uint8_t>(t_[end]);
          if (x < 0x20 || x >= 0x80 || x == '"' || x == '\\') break;
          ++end;
        }
        if (!put(t_.data() + i_, end - i_)) return fault(PacketJsonFault::room);
        i_ = end;
        continue;
      }
      // A multi-byte sequence, whole and well-formed.
      const size_t len = utf8::stepLength(t_, i_);
      if (!utf8::decode(t_.substr(i_, len))) return fault(PacketJsonFault::encoding);
      if (!put(t_.data() + i_, len)) return fault(PacketJsonFault::room);
      i_ += len;
    }
  }

  // A number as RFC 8259 spells it; a whole decimal without sign, point or
  // exponent that fits 64 bits is kept exact. Answers whether the values
  // took it.
  std::expected<bool, PacketJsonError> numberValue() noexcept {
    const size_t start = i_;
    const auto digit = [&](size_t k) { return k < t_.size() && t_[k] >= '0' && t_[k] <= '9'; };
    size_t k = i_;
    const bool negative = t_[k] == '-';
    if (negative) ++k;
    if (!digit(k)) return fault(PacketJsonFault::syntax);
    const size_t intStart = k;
    if (t_[k] == '0') {
      ++k;
    } else {
      while (digit(k)) ++k;
    }
    const size_t intEnd = k;
    size_t fracStart = k, fracEnd = k;
    if (k < t_.size() && t_[k] == '.') {
      ++k;
      if (!digit(k)) {
        i_ = k;
        return fault(PacketJsonFault::syntax);
      }
      fracStart = k;
      while (digit(k)) ++k;
      fracEnd = k;
    }
    bool hasExponent = false;
    int64_t exponent = 0;
    if (k < t_.size() && (t_[k] == 'e' || t_[k] == 'E')) {
      hasExponent = true;
      ++k;
      bool minus = false;
      if (k < t_.size() && (t_[k] == '+' || t_[k] == '-')) minus = t_[k++] == '-';
      if (!digit(k)) {
        i_ = k;
        return fault(PacketJsonFault::syntax);
      }
      while (digit(k)) {
        if (exponent < 1000000000) exponent = exponent * 10 + (t_[k] - '0');
        ++k;
      }
      if (minus) exponent = -exponent;
    }
    i_ = k;
    const std::string_view text = t_.substr(start, k - start);
    if (!negative && fracStart == fracEnd && !hasExponent) {
      uint64_t u = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), u);
      if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return v_.unsignedNumber(u);
    }
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the doubles either way: its order of magnitude tells which.
      // Too small reads as a zero of its sign; too large is refused, as no
      // double holds it.
      int64_t order = 0;
      size_t lead = intStart;
      while (lead < intEnd && t_[lead] == '0') ++lead;
      if (lead < intEnd) {
        order = static_cast<int64_t>(intEnd - lead);
      } else {
        size_t z = fracStart;
        while (z < fracEnd && t_[z] == '0') ++z;
        order = -static_cast<int64_t>(z - fracStart);
      }
      if (order + exponent > 0) {
        i_ = start;
        return fault(PacketJsonFault::range);
      }
      d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
      i_ = start;
      return fault(PacketJsonFault::syntax);
    }
    return v_.number(d);
  }

  std::string_view t_;
  PacketValues& v_;
  size_t i_ = 0;
};

std::expected<PacketValue, PacketJsonError> readPacketJson(std::string_view text, PacketValues& into) noexcept {
  return PacketJsonReader(text, into).read();
}

std::expected<PacketValue, PacketJsonError> readPacketCommandJson(std::string_view text, PacketValues& into) noexcept {
  const std::expected<PacketValue, PacketJsonError> v = readPacketJson(text, into);
  if (v && !v->is(PacketKind::dictionary)) {
    into.abandon();
    return std::unexpected(PacketJsonError{PacketJsonFault::notObject, 0});
  }
  return v;
}

// ---------------------------------------------------------------------------
// Readers

PacketValue VorlinPacketDictionary(PacketValue v) noexcept { return v.is(PacketKind::dictionary) ? v : PacketValue{}; }

PacketValue VorlinPacketArray(PacketValue v, size_t minimum) noexcept {
  return v.is(PacketKind::array) && v.count() >= minimum ? v : PacketValue{};
}

double packetNumber(PacketValue v, double fallback) noexcept {
  return v.is(PacketKind::number) ? v.number() : fallback;
}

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

namespace {

// Entries 0..n-1 of an array that has them, each its default when not a
// number. Walks the entries once, flat or not.
template <size_t N>
void entries(PacketValue a, double (&out)[N]) noexcept {
  PacketValue e = a.first();
  for (size_t k = 0; k < N; ++k, e = e.after()) out[k] = packetNumber(e, out[k]);
}

}  // namespace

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
  double e[4] = {0, 0, 0, 1};
  entries(a, e);
  return PacketColor{clamp01(e[0]), clamp01(e[1]), clamp01(e[2]), clamp01(opacity * e[3])};
}

double VorlinPacketRadiusAt(PacketValue radii, size_t index, double limit) noexcept {
  const PacketValue a = VorlinPacketArray(radii, 1);
  if (!a) return 0;
  double r = packetNumber(a.at(index < a.count() ? index : 0), 0);
  if (r > limit) r = limit;
  // NaN fails the test as well: a radius that is no number is none.
  return r > 0 ? r : 0;
}

std::optional<PacketAffine> packetTransform(PacketValue v) noexcept {
  const PacketValue a = VorlinPacketArray(v, 6);
  if (!a) return std::nullopt;
  double e[6] = {1, 0, 0, 1, 0, 0};
  entries(a, e);
  return PacketAffine{e[0], e[1], e[2], e[3], e[4], e[5]};
}

PacketPoint VorlinPacketTransformPoint(PacketValue transform, double x, double y) noexcept {
  const std::optional<PacketAffine> t = packetTransform(transform);
  if (!t) return {x, y};
  return {t->a * x + t->c * y + t->tx, t->b * x + t->d * y + t->ty};
}

PacketRect VorlinPacketTransformRect(PacketValue transform, PacketRect r) noexcept {
  const std::optional<PacketAffine> t = packetTransform(transform);
  if (!t) return r;
  const PacketRect s = packetStandardized(r);
  const double xs[2] = {s.x, s.x + s.width}, ys[2] = {s.y, s.y + s.height};
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool nan = false;
  for (int k = 0; k < 4; ++k) {
    const double x = xs[k & 1], y = ys[k >> 1];
    const double mx = t->a * x + t->c * y + t->tx, my = t->b * x + t->d * y + t->ty;
    nan = nan || std::isnan(mx) || std::isnan(my);
    if (k == 0 || mx < minX) minX = mx;
    if (k == 0 || mx > maxX) maxX = mx;
    if (k == 0 || my < minY) minY = my;
    if (k == 0 || my > maxY) maxY = my;
  }
  const PacketRect box{minX, minY, maxX - minX, maxY - minY};
  if (nan || std::isnan(box.width) || std::isnan(box.height)) return {};
  return box;
}

double VorlinPacketTransformScale(PacketValue transform) noexcept {
  const std::optional<PacketAffine> t = packetTransform(transform);
  if (!t) return 1;
  const double s = vorlin::fmax(std::sqrt(t->a * t->a + t->b * t->b), std::sqrt(t->c * t->c + t->d * t->d));
  return s >= 0.0001 ? s : 0.0001;
}

}  // namespace vorlin::host
