// Widget trees from JSON in two steps. RapidJSON's event reader runs over a
// copy of the text in place (strings are decoded where they stand, so every
// text of the tree points into that copy), iteratively (hostile nesting
// cannot exhaust the stack) and with numbers kept as their text (integers
// are read exactly and floats rounded once, straight to f32). Its events
// build a small value tree that remembers where each key and value starts;
// the widgets are then read from that tree, so a refusal can name the byte
// where the offending key or value is.
//
// Trees go back to JSON through the same field tables: each field's codec
// reads it and writes it, so the two cannot drift apart.
#include "support/widget_json.hpp"

#include <algorithm>
#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "support/json_value_reader.hpp"
#include "support/json_values.hpp"
#include "support/widget_json_code.hpp"
#include "support/widget_json_terminal.hpp"
#include "vorlin/root/json.hpp"

namespace vorlin::widget_json {

// Owns what a parsed tree points at: the widgets' string views lead into `text`, their spans into
// the arrays below. Each array has its own allocation, so growing one of the outer vectors moves
// only the owning pointers and never the elements. `text` must not change once the tree is built.
struct TreeStorage {
  std::string text;  // the input, its strings decoded in place
  Widget root;
  // Raised by TreeReader::widget before a widget is read, the root included, so it serves both as
  // the running check against kMaxWidgets and as the final count.
  size_t widgetCount = 0;
  std::vector<std::unique_ptr<Widget[]>> childArrays;
  std::vector<std::unique_ptr<TextSpan[]>> spanArrays;
  std::vector<std::unique_ptr<ChartSeries[]>> seriesArrays;
  std::vector<std::unique_ptr<float[]>> floatArrays;
  std::vector<std::unique_ptr<std::string_view[]>> labelArrays;
  std::vector<std::shared_ptr<const void>> kept;  // terminal contents
};

// A tree without storage counts as having no widgets.
size_t WidgetTree::widgetCount() const noexcept { return storage_ ? storage_->widgetCount : 0; }

std::string describe(const ParseError& error) {
  std::string s = error.reason;
  s += " at byte ";
  s += std::to_string(error.offset);
  if (!error.key.empty()) {
    s += " (key \"";
    s += error.key;
    s += "\")";
  }
  return s;
}

namespace {

// Containers may nest this deep: a widget at the deepest allowed depth
// still has room for its series' value arrays.
constexpr size_t kMaxNesting = 2 * kMaxTreeDepth + 4;

using json_values::Value;
using json_values::Values;
using json_values::ValueType;

// Declared ahead because the two sides need each other: a Codec takes the reader and the writer by
// reference, and both classes have methods that walk tables of codecs.
class TreeReader;
class TreeWriter;

// How one field is read, and written back when it differs from the record
// the reader lays the keys over.
template <class T>
struct Codec {
  // Returns false once a refusal is recorded in the reader; `out` is the whole record, of which a
  // codec sets its own field.
  bool (*read)(TreeReader& r, const Value& v, std::string_view key, T& out);
  // Appends the key and the value together, or nothing at all. TreeWriter::record relies on this
  // to find out whether a record differs.
  void (*write)(TreeWriter& w, std::string_view key, const T& value, const T& base);
};

// One row of a record's table. The reader finds the row by name and the writer walks the rows in
// order, so a single row serves both directions.
template <class T>
struct Field {
  std::string_view name;
  Codec<T> codec;
};

// Splits the type of a pointer to member into its record and its field, so that a codec template
// needs only the pointer: &TextSpan::scale gives the record TextSpan and the type float.
template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Record = C;
  using Type = M;
};
template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::Record;
template <auto M>
using TypeOf = typename MemberOf<decltype(M)>::Type;

// Reads widgets from the value tree by mutual recursion: widget() calls members(), which calls the
// codec of each key, and the codec for "children" comes back through children() to widget(). The
// codec signature has no room for a depth, so the depth travels in depth_. The first false ends
// the whole read.
class TreeReader : public json_values::ValueReader {
 public:
  TreeReader(TreeStorage& storage, const Values& values) : ValueReader(storage.text, values), storage_(storage) {}

  // Meaningful only after a read has returned false. It copies the refusal, so the result outlives
  // the reader.
  [[nodiscard]] ParseError error() const { return ParseError{refusal().reason, refusal().key, refusal().offset}; }

  // --- Values beyond the shared scalars.

  bool readSigned32(const Value& v, std::string_view key, int32_t& out) {
    uint64_t magnitude = 0;
    bool negative = false;
    if (!readInteger(v, key, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), magnitude,
                     negative)) {
      return false;
    }
    // The sign is applied in 64 bits because the lowest value needs it: -2147483648 arrives as the
    // magnitude 2147483648, which does not fit in int32_t before it is negated.
    const auto m = static_cast<int64_t>(magnitude);
    out = static_cast<int32_t>(negative ? -m : m);
    return true;
  }
  // An array of any number of floats, kept in the storage.
  bool readFloatList(const Value& v, std::string_view key, std::span<const float>& out) {
    // Reads into a fresh array and points `out` at it only when every element was read; on a
    // refusal the array is freed and `out` is unchanged. An empty list needs no allocation.
    if (v.type != ValueType::array) return expected("an array of numbers", key, v);
    if (v.count == 0) {
      out = {};
      return true;
    }
    auto list = std::make_unique<float[]>(v.count);
    for (size_t i = 0; i < v.count; ++i) {
      if (!readFloat(entry(v, i), key, list[i])) return false;
    }
    out = std::span<const float>(list.get(), v.count);
    // Moving the unique_ptr leaves the floats where they are, so the span set just above stays
    // valid.
    storage_.floatArrays.push_back(std::move(list));
    return true;
  }
  // Works like readFloatList, with two lifetimes behind the result: the array of views lives in
  // labelArrays, and the characters they show live in the storage's text.
  bool readLabels(const Value& v, std::string_view key, std::span<const std::string_view>& out) {
    if (v.type != ValueType::array) return expected("an array of strings", key, v);
    if (v.count == 0) {
      out = {};
      return true;
    }
    auto list = std::make_unique<std::string_view[]>(v.count);
    for (size_t i = 0; i < v.count; ++i) {
      if (!readString(entry(v, i), key, list[i])) return false;
    }
    out = std::span<const std::string_view>(list.get(), v.count);
    storage_.labelArrays.push_back(std::move(list));
    return true;
  }

  // Every member of an object through its record's field table: unknown
  // and repeated keys are refused. `seen` answers which fields were given.
  template <class T, size_t N>
  bool members(const Value& object, std::string_view key, const Field<T> (&table)[N], T& out,
               std::bitset<N>* seen = nullptr) {
    if (object.type != ValueType::object) return expected("an object", key, object);
    // Bit f stands for row f of the table. It catches a repeated key, and widget() later asks it
    // which keys were present.
    std::bitset<N> given;
    for (size_t i = 0; i < object.count; ++i) {
      const Value& k = memberKey(object, i);
      const std::string_view name = textOf(k);
      // N means not found, since the valid rows are 0 to N - 1.
      size_t field = N;
      for (size_t f = 0; f < N; ++f) {
        if (table[f].name == name) {
          field = f;
          break;
        }
      }
      if (field == N) return fail("unknown key", name, k.offset);
      if (given[field]) return fail("duplicate key", name, k.offset);
      given[field] = true;
      // Fields are stored as they are met, so `out` may be half filled after a refusal. Callers
      // either read into a local record or give up the whole tree.
      if (!table[field].codec.read(*this, memberValue(object, i), table[field].name, out)) return false;
    }
    // Handed over only on success; after a refusal the caller's bitset is untouched.
    if (seen != nullptr) *seen = given;
    return true;
  }

  // --- Widgets.

  bool widget(const Value& object, std::string_view key, uint64_t depth, Widget& out);
  // Reads an array of widgets and sets `out.children` last, when every child is complete. The
  // recursion cannot run away, because widget() refuses a child at kMaxTreeDepth before it reads
  // any of its keys.
  bool children(const Value& v, std::string_view key, Widget& out) {
    if (v.type != ValueType::array) return expected("an array of widgets", key, v);
    if (v.count == 0) {
      out.children = {};
      return true;
    }
    auto list = std::make_unique<Widget[]>(v.count);
    Widget* const kids = list.get();
    // The storage takes the array before the children are read. Their own children push into the
    // same vector, which may reallocate, but `kids` points at the elements and so stays good.
    storage_.childArrays.push_back(std::move(list));
    // Saved because each call of widget() sets depth_ to the child's depth. Without the copy, the
    // second child would be placed one level below the first, or deeper still if the first had
    // children.
    const uint64_t depth = depth_;
    for (size_t i = 0; i < v.count; ++i) {
      if (!widget(entry(v, i), key, depth + 1, kids[i])) return false;
    }
    // Puts back the depth of the widget that owns this array before its remaining keys are read.
    depth_ = depth;
    out.children = std::span<const Widget>(kids, v.count);
    return true;
  }
  // Defined further down, after the span and series tables. Those tables are built from codecs
  // that call methods of this class, so they cannot come before it.
  bool spans(const Value& v, std::string_view key, Widget& out);
  bool chartSeries(const Value& v, std::string_view key, Widget& out);
  // A field read by a reader of its own (another file's), over the whole
  // document; its refusal becomes this reader's.
  using ExternalRead = std::optional<json_values::Refusal> (*)(const Values&, const Value&, std::string_view, Widget&);
  // The outside reader gets the value tree and the decoded text and reports only a reason and an
  // offset; the key is added here, where it is known.
  bool external(ExternalRead read, const Value& v, std::string_view key, Widget& out) {
    if (std::optional<json_values::Refusal> refused = read(values_, v, storage_.text, out)) {
      return fail(std::move(refused->reason), key, static_cast<uint32_t>(refused->offset));
    }
    return true;
  }

  // The terminal reader gets storage_.kept for what has to live as long as the tree. When its
  // refusal names a key inside the terminal value, that key is reported; otherwise the key of the
  // field itself is.
  bool terminal(const Value& v, std::string_view key, Widget& out) {
    const std::optional<widget_json_terminal::Refusal> refused =
        widget_json_terminal::readTerminal(storage_.text, values_, v, storage_.kept, out.terminal);
    if (!refused) return true;
    return fail(refused->reason, refused->key.empty() ? key : std::string_view(refused->key), refused->offset);
  }

 private:
  // The caller's storage, which must outlive this reader and also the widgets it fills.
  TreeStorage& storage_;
  // Set by widget() before it reads the keys, and used by children() to work out the depth of the
  // next level.
  uint64_t depth_ = 0;  // of the widget being read
};

// Writes widgets as the reader reads them: each widget's kind, then the
// fields that differ from its kind's builder record, in the table's order.
class TreeWriter {
 public:
  // Public because the field writers append brackets, null and ready-made JSON to it directly.
  std::string out;
  // Holds the first reason only. Writing may go on after it is set, but writeWidgetTree then drops
  // the text, so `out` need not be valid JSON any more.
  std::optional<std::string> refusal;  // why the tree cannot be written

  // A comma before every member or element but the first of its container.
  void separate() {
    // The last character tells whether something came before: after `{` or `[` no comma is due,
    // after `{"id":1` one is. A string ending in a brace does not mislead it, as its closing quote
    // comes last. After a key the last character is ':', so a member's value must be written
    // without calling this.
    if (!out.empty() && out.back() != '{' && out.back() != '[') out += ',';
  }
  void key(std::string_view name) {
    separate();
    string(name);
    out += ':';
  }
  void number(float v) {
    // JSON has no spelling for NaN and the infinities, so they go out as the strings that the
    // float reader accepts.
    if (std::isnan(v)) {
      out += "\"nan\"";
    } else if (std::isinf(v)) {
      out += v < 0 ? "\"-inf\"" : "\"inf\"";
    } else {
      char digits[root::kMaxF32TextBytes];
      out += root::finiteF32Text(v, digits);
    }
  }
  void number(uint64_t v) { out += std::to_string(v); }
  void number(int64_t v) { out += std::to_string(v); }
  void flag(bool b) { out += b ? "true" : "false"; }
  // Escapes what JSON needs escaped; other bytes, valid UTF-8 or not, go
  // as they are, as the reader keeps them.
  void string(std::string_view s) {
    out += '"';
    for (const char c : s) {
      // Made unsigned before the comparison below: where char is signed, a byte from 0x80 up would
      // be negative and be escaped as a control character.
      const auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (u < 0x20) {
        constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 15];
      } else {
        out += c;
      }
    }
    out += '"';
  }
  void floats(std::span<const float> values) {
    out += '[';
    for (const float v : values) {
      separate();
      number(v);
    }
    out += ']';
  }

  // Every field of `value` that differs from `base`.
  template <class T, size_t N>
  void members(const Field<T> (&table)[N], const T& value, const T& base) {
    // No codec stops the loop: one that cannot write its value sets `refusal`, and the following
    // rows still run.
    for (const Field<T>& f : table) f.codec.write(*this, f.name, value, base);
  }
  // `value` under `key` when it differs from `base`. The reader starts such
  // a record afresh, so then every member that differs from a default
  // record is written.
  template <class T, size_t N>
  void record(std::string_view key, const Field<T> (&table)[N], const T& value, const T& base) {
    // Writes the members against `base` as a trial, notes whether any text came out, and cuts it
    // off again. With a base of {start 3, end 5} and a value of {start 3, end 7} the trial yields
    // only `end`, but the reader would fill `start` from a default record, so the whole record is
    // written instead.
    const size_t start = out.size();
    members(table, value, base);
    const bool differs = out.size() != start;
    out.resize(start);
    if (differs) wholeRecord(key, table, value);
  }
  template <class T, size_t N>
  void optionalRecord(std::string_view key, const Field<T> (&table)[N], const std::optional<T>& value,
                      const std::optional<T>& base) {
    // Four cases: both present, written when they differ; only the value present, written whole;
    // neither present, nothing written; only the base present, written as null, because leaving
    // the key out would let the reader keep the base's record.
    if (value && base) return record(key, table, *value, *base);
    if (value) return wholeRecord(key, table, *value);
    if (!base) return;
    this->key(key);
    out += "null";
  }
  template <class T, size_t N>
  void wholeRecord(std::string_view key, const Field<T> (&table)[N], const T& value) {
    // The parameter `key` hides the method of that name, hence `this->`.
    this->key(key);
    out += '{';
    // Compared with T{} because the reader fills a fresh T. A record with nothing but defaults
    // therefore becomes `{}`, which still tells the reader that it is present.
    members(table, value, T{});
    out += '}';
  }
  // Objects of a list, each over a default record.
  template <class T, size_t N>
  void list(std::string_view key, const Field<T> (&table)[N], std::span<const T> values) {
    // An empty list is left out altogether, key included, without looking at any base.
    if (values.empty()) return;
    this->key(key);
    out += '[';
    for (const T& value : values) {
      separate();
      out += '{';
      members(table, value, T{});
      out += '}';
    }
    out += ']';
  }

  // Defined after kWidgetFields, whose rows it walks.
  void widget(const Widget& w);

 private:
  // Raised only while a widget's members are written, so it equals the number of widgets that
  // enclose the current one.
  uint64_t depth_ = 0;  // of the widget being written
  size_t widgetCount_ = 0;
};

// Same value, bit for bit (so that NaN equals itself and -0 differs from 0).
bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
// Lists of different lengths are unequal. Fixed arrays of floats also come here, converted to
// spans.
bool same(std::span<const float> a, std::span<const float> b) {
  return std::ranges::equal(a, b, [](float x, float y) { return same(x, y); });
}
// Two empty optionals are the same; the values are compared only when both are there.
bool same(const std::optional<float>& a, const std::optional<float>& b) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
bool same(const Color& a, const Color& b) {
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

// --- Field readers and writers, one per kind of field.

template <auto M>
bool readFloatField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  // The field is chosen at compile time by the pointer to member M, so each instance is a plain
  // function whose address fits a Codec. The codecs below follow this pattern.
  return r.readFloat(v, key, out.*M);
}
template <auto M>
void writeFloatField(TreeWriter& w, std::string_view key, const RecordOf<M>& v, const RecordOf<M>& base) {
  // Left out when equal to the base, since the reader starts from that very record and would find
  // the value already in place.
  if (same(v.*M, base.*M)) return;
  w.key(key);
  w.number(v.*M);
}
template <auto M>
constexpr Codec<RecordOf<M>> floatField{&readFloatField<M>, &writeFloatField<M>};

template <auto M>
bool readOptionalFloatField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  // Null empties the field even if the builder record gave it a value; a missing key keeps the
  // builder's value.
  if (v.type == ValueType::null) {
    out.*M = std::nullopt;
    return true;
  }
  float x = 0;
  if (!r.readFloat(v, key, x)) return false;
  out.*M = x;
  return true;
}
template <auto M>
void writeOptionalFloatField(TreeWriter& w, std::string_view key, const RecordOf<M>& v, const RecordOf<M>& base) {
  if (same(v.*M, base.*M)) return;
  w.key(key);
  if (v.*M) {
    w.number(*(v.*M));
  } else {
    // Reached only when the base has a value and this record has none, because two empty optionals
    // were found the same above.
    w.out += "null";
  }
}
template <auto M>
constexpr Codec<RecordOf<M>> optionalFloatField{&readOptionalFloatField<M>, &writeOptionalFloatField<M>};

template <auto M>
bool readFlagField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  bool b = false;
  if (!r.readFlag(v, key, b)) return false;
  // The cast lets one codec serve flag fields of any type that a bool converts to.
  out.*M = static_cast<TypeOf<M>>(b);
  return true;
}
template <auto M>
void writeFlagField(TreeWriter& w, std::string_view key, const RecordOf<M>& v, const RecordOf<M>& base) {
  // Compares truth and not the stored number, so 1 and 2 count as the same flag and are both
  // written as true.
  if ((v.*M != 0) == (base.*M != 0)) return;
  w.key(key);
  w.flag(v.*M != 0);
}
template <auto M>
constexpr Codec<RecordOf<M>> flagField{&readFlagField<M>, &writeFlagField<M>};

// An integer field of `Bits` bits (64 for a whole u64).
template <auto M, unsigned Bits>
bool readBitsField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  // The largest value the width holds: 2 bits give (1 << 2) - 1 = 3 and 5 bits give 31. 64 bits
  // need their own branch, since shifting a 64-bit number by 64 is undefined.
  constexpr uint64_t kMax = Bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << Bits) - 1;
  uint64_t x = 0;
  if (!r.readUnsigned(v, key, kMax, x)) return false;
  // Also turns the number into an enum where the field is one. The only check is the width, so
  // each value that fits in `Bits` is stored.
  out.*M = static_cast<TypeOf<M>>(x);
  return true;
}
template <auto M, unsigned Bits>
void writeBitsField(TreeWriter& w, std::string_view key, const RecordOf<M>& v, const RecordOf<M>& base) {
  if (v.*M == base.*M) return;
  w.key(key);
  w.number(static_cast<uint64_t>(v.*M));
}
template <auto M, unsigned Bits>
constexpr Codec<RecordOf<M>> bitsField{&readBitsField<M, Bits>, &writeBitsField<M, Bits>};

template <auto M>
bool readU64Field(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  return readBitsField<M, 64>(r, v, key, out);
}
template <auto M>
constexpr Codec<RecordOf<M>> u64Field{&readU64Field<M>, &writeBitsField<M, 64>};

template <auto M, unsigned Bits>
bool readOptionalBitsField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  if (v.type == ValueType::null) {
    out.*M = std::nullopt;
    return true;
  }
  // No branch for 64 here, so `Bits` must stay below 64; the rows in this file use 2 and 5.
  constexpr uint64_t kMax = (uint64_t{1} << Bits) - 1;
  uint64_t x = 0;
  if (!r.readUnsigned(v, key, kMax, x)) return false;
  // TypeOf is the optional itself, so the cast goes to the type it holds.
  out.*M = static_cast<typename TypeOf<M>::value_type>(x);
  return true;
}
template <auto M, unsigned Bits>
void writeOptionalBitsField(TreeWriter& w, std::string_view key, const RecordOf<M>& v, const RecordOf<M>& base) {
  // The comparison of optionals covers three cases at once: both empty, one empty, or both set
  // with equal values.
  if (v.*M == base.*M) return;
  w.key(key);
  if (v.*M) {
    w.number(static_cast<uint64_t>(*(v.*M)));
  } else {
    w.out += "null";
  }
}
template <auto M, unsigned Bits>
constexpr Codec<RecordOf<M>> optionalBitsField{&readOptionalBitsField<M, Bits>, &writeOptionalBitsField<M, Bits>};

template <auto M>
bool readStringField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  // The field becomes a view of the string's decoded bytes, so it lives only as long as the
  // storage's text.
  return r.readString(v, key, out.*M);
}
template <auto M>
void writeStringField(TreeWriter& w, std::string_view key, const RecordOf<M>& v, const RecordOf<M>& base) {
  // Compares the characters and not where they are, so a text equal to the builder's is left out
  // wherever it is stored.
  if (v.*M == base.*M) return;
  w.key(key);
  w.string(v.*M);
}
template <auto M>
constexpr Codec<RecordOf<M>> stringField{&readStringField<M>, &writeStringField<M>};

template <auto M>
bool readColorField(TreeReader& r, const Value& v, std::string_view key, RecordOf<M>& out) {
  if (v.type == ValueType::null) {
    out.*M = std::nullopt;
    return true;
  }
  float c[4];
  // All four components are read into a local first, so a bad one leaves the field unchanged.
  if (!r.readFloats(v, key, c)) return false;
  out.*M = Color{c[0], c[1], c[2], c[3]};
  return true;
}
template <auto M>
void writeColorField(TreeWriter& w, std::string_view key, const RecordOf<M>& v, const RecordOf<M>& base) {
  const std::optional<Color>& c = v.*M;
  const std::optional<Color>& b = base.*M;
  // Equal when both are empty or when all four components match bit for bit. When the base has no
  // colour, `!c` or the first test settles it before `*b` is reached.
  if (c.has_value() == b.has_value() && (!c || same(*c, *b))) return;
  w.key(key);
  if (c) {
    const float rgba[] = {c->r, c->g, c->b, c->a};
    w.floats(rgba);
  } else {
    w.out += "null";
  }
}
template <auto M>
constexpr Codec<RecordOf<M>> colorField{&readColorField<M>, &writeColorField<M>};

// --- Widget fields with a shape of their own.

bool readKindField(TreeReader&, const Value&, std::string_view, Widget&) { return true; }  // read first
void writeKindField(TreeWriter&, std::string_view, const Widget&, const Widget&) {}        // written first
// Does nothing in either direction, yet it needs its row: without it members() would refuse "kind"
// as unknown, and with it a second "kind" is refused as a duplicate.
constexpr Codec<Widget> kindField{&readKindField, &writeKindField};

bool readChildrenField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.children(v, key, out);
}
void writeChildrenField(TreeWriter& w, std::string_view key, const Widget& v, const Widget&) {
  if (v.children.empty()) return;
  w.key(key);
  w.out += '[';
  // No separate() here, because TreeWriter::widget calls it for itself.
  for (const Widget& child : v.children) w.widget(child);
  w.out += ']';
}
constexpr Codec<Widget> childrenField{&readChildrenField, &writeChildrenField};

bool readSpansField(TreeReader& r, const Value& v, std::string_view key, Widget& out) { return r.spans(v, key, out); }
// Only declared here, since the codec needs its address now and the body needs kSpanFields, which
// comes later.
void writeSpansField(TreeWriter& w, std::string_view key, const Widget& v, const Widget&);
constexpr Codec<Widget> spansField{&readSpansField, &writeSpansField};

bool readChartSeriesField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.chartSeries(v, key, out);
}
void writeChartSeriesField(TreeWriter& w, std::string_view key, const Widget& v, const Widget&);
constexpr Codec<Widget> chartSeriesField{&readChartSeriesField, &writeChartSeriesField};

// The outside function is a template argument, so each one gets a wrapper of its own that fits the
// plain function pointer in Codec.
template <TreeReader::ExternalRead Read>
bool readExternalField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.external(Read, v, key, out);
}
// A field written by the file that reads it: the value's JSON text.
using ExternalWrite = std::optional<std::string> (*)(const Widget& value, const Widget& base);
template <ExternalWrite Write>
void writeExternalField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  // An empty result means that there is nothing to write. Otherwise the text goes in unescaped, so
  // it has to be one complete JSON value.
  if (const std::optional<std::string> text = Write(v, base)) {
    w.key(key);
    w.out += *text;
  }
}
template <TreeReader::ExternalRead Read, ExternalWrite Write>
constexpr Codec<Widget> externalField{&readExternalField<Read>, &writeExternalField<Write>};

bool readTerminalField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.terminal(v, key, out);
}
// A terminal's content is only read: a tree that holds one is refused.
void writeTerminalField(TreeWriter& w, std::string_view, const Widget& v, const Widget&) {
  // Refused as soon as the widget holds a terminal, whatever the base has. An earlier reason is
  // kept, so the message names the first obstacle met.
  if (v.terminal != nullptr && !w.refusal) w.refusal = "a terminal's content is not written";
}
constexpr Codec<Widget> terminalField{&readTerminalField, &writeTerminalField};

bool readChartLabelsField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  return r.readLabels(v, key, out.chartLabels);
}
void writeChartLabelsField(TreeWriter& w, std::string_view key, const Widget& v, const Widget&) {
  if (v.chartLabels.empty()) return;
  w.key(key);
  w.out += '[';
  for (const std::string_view label : v.chartLabels) {
    w.separate();
    w.string(label);
  }
  w.out += ']';
}
constexpr Codec<Widget> chartLabelsField{&readChartLabelsField, &writeChartLabelsField};

// A field of a fixed number of floats, read and written as an array.
template <size_t N, void (*Get)(const Widget&, float (&)[N]), void (*Set)(Widget&, const float (&)[N])>
bool readFloatsField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  float f[N];
  // Set runs only after all N numbers were read, so the record never gets part of an array. Get
  // plays no role in reading; it is a parameter so that the reader and the writer share one list.
  if (!r.readFloats(v, key, f)) return false;
  Set(out, f);
  return true;
}
template <size_t N, void (*Get)(const Widget&, float (&)[N]), void (*Set)(Widget&, const float (&)[N])>
void writeFloatsField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  float a[N], b[N];
  Get(v, a);
  Get(base, b);
  // The arrays are compared as a whole: if a single number differs from the base, all N are
  // written, because the reader takes no shorter array.
  if (same(a, b)) return;
  w.key(key);
  w.floats(a);
}
template <size_t N, void (*Get)(const Widget&, float (&)[N]), void (*Set)(Widget&, const float (&)[N])>
constexpr Codec<Widget> floatsField{&readFloatsField<N, Get, Set>, &writeFloatsField<N, Get, Set>};

// The same for an optional record: absent is null.
template <size_t N, bool (*Get)(const Widget&, float (&)[N]), void (*Set)(Widget&, const float (&)[N]),
          void (*Clear)(Widget&)>
bool readOptionalFloatsField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    Clear(out);
    return true;
  }
  float f[N];
  if (!r.readFloats(v, key, f)) return false;
  Set(out, f);
  return true;
}
template <size_t N, bool (*Get)(const Widget&, float (&)[N]), void (*Set)(Widget&, const float (&)[N]),
          void (*Clear)(Widget&)>
void writeOptionalFloatsField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  // Zeroed because Get leaves the array untouched when the record is absent.
  float a[N] = {}, b[N] = {};
  const bool has = Get(v, a), baseHas = Get(base, b);
  // Skipped when both are absent, or when both are present with the same numbers. A record present
  // on one side only is always written, as its numbers or as null.
  if (has == baseHas && (!has || same(a, b))) return;
  w.key(key);
  if (has) {
    w.floats(a);
  } else {
    w.out += "null";
  }
}
template <size_t N, bool (*Get)(const Widget&, float (&)[N]), void (*Set)(Widget&, const float (&)[N]),
          void (*Clear)(Widget&)>
constexpr Codec<Widget> optionalFloatsField{&readOptionalFloatsField<N, Get, Set, Clear>,
                                            &writeOptionalFloatsField<N, Get, Set, Clear>};

void getPadding(const Widget& w, float (&f)[4]) { std::ranges::copy(w.padding, f); }
void setPadding(Widget& w, const float (&f)[4]) { std::ranges::copy(f, w.padding); }
constexpr Codec<Widget> paddingField = floatsField<4, &getPadding, &setPadding>;

// The array order x, y, width, height is the JSON form of a frame; setFrame must keep to the same
// order or a written tree would read back changed.
void getFrame(const Widget& w, float (&f)[4]) {
  const Rect& r = w.frame;
  f[0] = r.x, f[1] = r.y, f[2] = r.width, f[3] = r.height;
}
void setFrame(Widget& w, const float (&f)[4]) { w.frame = {f[0], f[1], f[2], f[3]}; }
constexpr Codec<Widget> frameField = floatsField<4, &getFrame, &setFrame>;

// These six positions are the JSON form of the transform, and setTransform lists them in the same
// order.
void getTransform(const Widget& w, float (&f)[6]) {
  const Affine& t = w.transform;
  f[0] = t.a, f[1] = t.b, f[2] = t.c, f[3] = t.d, f[4] = t.tx, f[5] = t.ty;
}
void setTransform(Widget& w, const float (&f)[6]) { w.transform = {f[0], f[1], f[2], f[3], f[4], f[5]}; }
constexpr Codec<Widget> transformField = floatsField<6, &getTransform, &setTransform>;

// False means absent, and then `f` is not filled; writeOptionalFloatsField turns that into null or
// into nothing. The image source and the media aspect use the same contract.
bool getAnchorPoint(const Widget& w, float (&f)[2]) {
  if (!w.anchorPoint) return false;
  f[0] = w.anchorPoint->x, f[1] = w.anchorPoint->y;
  return true;
}
void setAnchorPoint(Widget& w, const float (&f)[2]) { w.anchorPoint = Point{f[0], f[1]}; }
void clearAnchorPoint(Widget& w) { w.anchorPoint = std::nullopt; }
constexpr Codec<Widget> anchorPointField = optionalFloatsField<2, &getAnchorPoint, &setAnchorPoint, &clearAnchorPoint>;

bool getImageSource(const Widget& w, float (&f)[4]) {
  if (!w.imageSource) return false;
  const Rect& r = *w.imageSource;
  f[0] = r.x, f[1] = r.y, f[2] = r.width, f[3] = r.height;
  return true;
}
void setImageSource(Widget& w, const float (&f)[4]) { w.imageSource = Rect{f[0], f[1], f[2], f[3]}; }
void clearImageSource(Widget& w) { w.imageSource = std::nullopt; }
constexpr Codec<Widget> imageSourceField = optionalFloatsField<4, &getImageSource, &setImageSource, &clearImageSource>;

bool getMediaAspect(const Widget& w, float (&f)[2]) {
  if (!w.mediaAspect) return false;
  f[0] = w.mediaAspect->width, f[1] = w.mediaAspect->height;
  return true;
}
void setMediaAspect(Widget& w, const float (&f)[2]) { w.mediaAspect = MediaAspect{f[0], f[1]}; }
void clearMediaAspect(Widget& w) { w.mediaAspect = std::nullopt; }
constexpr Codec<Widget> mediaAspectField = optionalFloatsField<2, &getMediaAspect, &setMediaAspect, &clearMediaAspect>;

// Three states: null for no value, false for 0 and true for 1. A missing key is none of these and
// keeps the builder's state.
bool readExpandedField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.expanded = std::nullopt;
    return true;
  }
  bool b = false;
  if (!r.readFlag(v, key, b)) return false;
  out.expanded = static_cast<uint8_t>(b);
  return true;
}
void writeExpandedField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  // Reduces the stored byte to a truth value but keeps empty apart from 0, so 1 and 2 compare
  // equal while empty and 0 do not.
  const auto flag = [](const std::optional<uint8_t>& e) { return e ? std::optional<bool>(*e != 0) : std::nullopt; };
  if (flag(v.expanded) == flag(base.expanded)) return;
  w.key(key);
  if (v.expanded) {
    w.flag(*v.expanded != 0);
  } else {
    w.out += "null";
  }
}
constexpr Codec<Widget> expandedField{&readExpandedField, &writeExpandedField};

template <auto M>
bool readOptionalU32Field(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.*M = std::nullopt;
    return true;
  }
  uint64_t x = 0;
  if (!r.readUnsigned(v, key, std::numeric_limits<uint32_t>::max(), x)) return false;
  out.*M = static_cast<uint32_t>(x);
  return true;
}
template <auto M>
void writeOptionalU32Field(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  if (v.*M == base.*M) return;
  w.key(key);
  if (v.*M) {
    // Widened by name because number() is overloaded for float, uint64_t and int64_t, and a
    // uint32_t would convert to each of them equally well.
    w.number(uint64_t{*(v.*M)});
  } else {
    w.out += "null";
  }
}
template <auto M>
constexpr Codec<Widget> optionalU32Field{&readOptionalU32Field<M>, &writeOptionalU32Field<M>};

bool readZIndexField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.zIndex = std::nullopt;
    return true;
  }
  int32_t z = 0;
  // Read as a signed number, since a z index may lie below zero; a value outside int32_t is
  // refused, not wrapped.
  if (!r.readSigned32(v, key, z)) return false;
  out.zIndex = z;
  return true;
}
void writeZIndexField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  if (v.zIndex == base.zIndex) return;
  w.key(key);
  if (v.zIndex) {
    w.number(int64_t{*v.zIndex});
  } else {
    w.out += "null";
  }
}
constexpr Codec<Widget> zIndexField{&readZIndexField, &writeZIndexField};

// The codecs are the same templates the widget fields use; only the record that their pointers to
// member name is different.
constexpr Field<TextSelection> kSelectionFields[] = {
    {"anchor", u64Field<&TextSelection::anchor>},
    {"focus", u64Field<&TextSelection::focus>},
    {"affinity", bitsField<&TextSelection::affinity, 8>},
};
bool readSelectionField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  if (v.type == ValueType::null) {
    out.selection = std::nullopt;
    return true;
  }
  // Starts from a default record and not from the builder's selection, so members left out of the
  // object take the defaults of TextSelection. The writer's record() counts on that.
  TextSelection s;
  if (!r.members(v, key, kSelectionFields, s)) return false;
  out.selection = s;
  return true;
}
void writeSelectionField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  w.optionalRecord(key, kSelectionFields, v.selection, base.selection);
}
constexpr Codec<Widget> selectionField{&readSelectionField, &writeSelectionField};

constexpr Field<TextComposition> kCompositionFields[] = {
    {"start", u64Field<&TextComposition::start>},
    {"end", u64Field<&TextComposition::end>},
};
bool readCompositionField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  // Null removes the composition; an object replaces it as a whole, with absent members taken from
  // a default record.
  if (v.type == ValueType::null) {
    out.composition = std::nullopt;
    return true;
  }
  TextComposition c;
  if (!r.members(v, key, kCompositionFields, c)) return false;
  out.composition = c;
  return true;
}
void writeCompositionField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  w.optionalRecord(key, kCompositionFields, v.composition, base.composition);
}
constexpr Codec<Widget> compositionField{&readCompositionField, &writeCompositionField};

constexpr Field<WidestLineCache> kWidestLineFields[] = {
    {"font_id", u64Field<&WidestLineCache::fontId>},
    {"generation", u64Field<&WidestLineCache::generation>},
    {"text_size", floatField<&WidestLineCache::textSize>},
    {"width", floatField<&WidestLineCache::width>},
};
bool readWidestLineField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  // This field is not optional, so null is refused by members() as not an object. The local record
  // keeps a partly read cache out of the widget.
  WidestLineCache c;
  if (!r.members(v, key, kWidestLineFields, c)) return false;
  out.widestLineCache = c;
  return true;
}
void writeWidestLineField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  w.record(key, kWidestLineFields, v.widestLineCache, base.widestLineCache);
}
constexpr Codec<Widget> widestLineField{&readWidestLineField, &writeWidestLineField};

using Actions = WidgetSemanticActionFlags;
// One row for each action flag. The names are matched exactly as spelled, without the conversion
// from snake_case that the token reader makes.
constexpr Field<Actions> kActionFields[] = {
    {"focus", flagField<&Actions::focus>},
    {"press", flagField<&Actions::press>},
    {"toggle", flagField<&Actions::toggle>},
    {"increment", flagField<&Actions::increment>},
    {"decrement", flagField<&Actions::decrement>},
    {"set_text", flagField<&Actions::setText>},
    {"set_selection", flagField<&Actions::setSelection>},
    {"select", flagField<&Actions::select>},
    {"drag", flagField<&Actions::drag>},
    {"drop_files", flagField<&Actions::dropFiles>},
    {"dismiss", flagField<&Actions::dismiss>},
};
bool readActionsField(TreeReader& r, const Value& v, std::string_view key, Widget& out) {
  // The object replaces the whole set: {"press":true} leaves every other action at its default,
  // even one that the kind's builder record had switched on.
  Actions a;
  if (!r.members(v, key, kActionFields, a)) return false;
  out.actions = a;
  return true;
}
void writeActionsField(TreeWriter& w, std::string_view key, const Widget& v, const Widget& base) {
  w.record(key, kActionFields, v.actions, base.actions);
}
constexpr Codec<Widget> actionsField{&readActionsField, &writeActionsField};

// The number after a member is the width its value is checked against: weight takes 0 to 3, color
// and background take 0 to 31 or null.
constexpr Field<TextSpan> kSpanFields[] = {
    {"text", stringField<&TextSpan::text>},
    {"link", stringField<&TextSpan::link>},
    {"scale", floatField<&TextSpan::scale>},
    {"weight", bitsField<&TextSpan::weight, 2>},
    {"italic", flagField<&TextSpan::italic>},
    {"mono", flagField<&TextSpan::mono>},
    {"color", optionalBitsField<&TextSpan::color, 5>},
    {"background", optionalBitsField<&TextSpan::background, 5>},
    {"underline", flagField<&TextSpan::underline>},
    {"strikethrough", flagField<&TextSpan::strikethrough>},
};

bool TreeReader::spans(const Value& v, std::string_view key, Widget& out) {
  if (v.type != ValueType::array) return expected("an array of spans", key, v);
  if (v.count == 0) {
    out.spans = {};
    return true;
  }
  auto list = std::make_unique<TextSpan[]>(v.count);
  // Each entry is laid over a default TextSpan, so `{}` is a valid span. The key in a refusal is
  // the member's own, or "spans" when the entry is not an object.
  for (size_t i = 0; i < v.count; ++i) {
    if (!members(entry(v, i), key, kSpanFields, list[i])) return false;
  }
  out.spans = std::span<const TextSpan>(list.get(), v.count);
  // The storage takes over the array only after the loop, which is fine here because reading a
  // span's members adds nothing to spanArrays.
  storage_.spanArrays.push_back(std::move(list));
  return true;
}
void writeSpansField(TreeWriter& w, std::string_view key, const Widget& v, const Widget&) {
  w.list(key, kSpanFields, v.spans);
}

bool readSeriesValuesField(TreeReader& r, const Value& v, std::string_view key, ChartSeries& out) {
  return r.readFloatList(v, key, out.values);
}
bool readSeriesLowerValuesField(TreeReader& r, const Value& v, std::string_view key, ChartSeries& out) {
  return r.readFloatList(v, key, out.lowerValues);
}
// The base here is a default series, passed in by TreeWriter::list, so a list is written when it
// differs from the default one.
template <auto M>
void writeFloatListField(TreeWriter& w, std::string_view key, const ChartSeries& v, const ChartSeries& base) {
  if (same(v.*M, base.*M)) return;
  w.key(key);
  w.floats(v.*M);
}
constexpr Codec<ChartSeries> seriesValuesField{&readSeriesValuesField, &writeFloatListField<&ChartSeries::values>};
constexpr Codec<ChartSeries> seriesLowerValuesField{&readSeriesLowerValuesField,
                                                    &writeFloatListField<&ChartSeries::lowerValues>};
constexpr Field<ChartSeries> kSeriesFields[] = {
    {"values", seriesValuesField},
    {"lower_values", seriesLowerValuesField},
    {"label", stringField<&ChartSeries::label>},
    {"kind", bitsField<&ChartSeries::kind, 2>},
    {"color", bitsField<&ChartSeries::color, 5>},
    {"fill", flagField<&ChartSeries::fill>},
};

bool TreeReader::chartSeries(const Value& v, std::string_view key, Widget& out) {
  if (v.type != ValueType::array) return expected("an array of series", key, v);
  if (v.count == 0) {
    out.chartSeries = {};
    return true;
  }
  // The series own nothing themselves: their value lists go to floatArrays while the loop runs,
  // and this array follows them into seriesArrays once all series were read.
  auto list = std::make_unique<ChartSeries[]>(v.count);
  for (size_t i = 0; i < v.count; ++i) {
    if (!members(entry(v, i), key, kSeriesFields, list[i])) return false;
  }
  out.chartSeries = std::span<const ChartSeries>(list.get(), v.count);
  storage_.seriesArrays.push_back(std::move(list));
  return true;
}
void writeChartSeriesField(TreeWriter& w, std::string_view key, const Widget& v, const Widget&) {
  w.list(key, kSeriesFields, v.chartSeries);
}

// The single list of what a widget has in JSON. The row order is the order of the output, so
// moving a row changes the text but not what it means to the reader. A widget member without a row
// is refused on reading and silently absent on writing. The widths given to bitsField are the only
// limit on those values, so a wider enum needs a wider row.
constexpr Field<Widget> kWidgetFields[] = {
    // Identity and tree.
    {"kind", kindField},
    {"id", u64Field<&Widget::id>},
    {"children", childrenField},
    {"image_id", u64Field<&Widget::imageId>},
    // Text.
    {"text", stringField<&Widget::text>},
    {"selection", selectionField},
    {"composition", compositionField},
    {"placeholder", stringField<&Widget::placeholder>},
    {"accessibility_label", stringField<&Widget::accessibilityLabel>},
    {"icon", stringField<&Widget::icon>},
    {"spans", spansField},
    {"action", stringField<&Widget::action>},
    {"line_number_digits", bitsField<&Widget::lineNumberDigits, 8>},
    {"line_numbers", flagField<&Widget::lineNumbers>},
    {"text_align", bitsField<&Widget::textAlign, 2>},
    {"no_wrap", flagField<&Widget::noWrap>},
    {"code_language", externalField<&widget_json_code::readCodeLanguage, &widget_json_code::writeCodeLanguage>},
    {"added_lines", externalField<&widget_json_code::readAddedLines, &widget_json_code::writeAddedLines>},
    {"removed_lines", externalField<&widget_json_code::readRemovedLines, &widget_json_code::writeRemovedLines>},
    {"widest_line_cache", widestLineField},
    {"text_overflow", bitsField<&Widget::textOverflow, 8>},
    {"icon_trailing", flagField<&Widget::iconTrailing>},
    // Layout.
    {"padding", paddingField},
    {"padding_defaulted", flagField<&Widget::paddingDefaulted>},
    {"gap", floatField<&Widget::gap>},
    {"grow", floatField<&Widget::grow>},
    {"min_width", floatField<&Widget::minWidth>},
    {"min_height", floatField<&Widget::minHeight>},
    {"max_width", floatField<&Widget::maxWidth>},
    {"max_height", floatField<&Widget::maxHeight>},
    {"main_align", bitsField<&Widget::mainAlign, 2>},
    {"cross_align", bitsField<&Widget::crossAlign, 2>},
    {"frame", frameField},
    {"columns", u64Field<&Widget::columns>},
    {"virtualized", flagField<&Widget::virtualized>},
    {"overscan", u64Field<&Widget::overscan>},
    {"item_count", u64Field<&Widget::itemCount>},
    {"window_start", u64Field<&Widget::windowStart>},
    {"anchor_index", u64Field<&Widget::anchorIndex>},
    {"item_extent", floatField<&Widget::itemExtent>},
    {"anchor_item_offset", floatField<&Widget::anchorItemOffset>},
    {"content_extent", floatField<&Widget::contentExtent>},
    {"scroll_axes", bitsField<&Widget::scrollAxes, 2>},
    {"scroll_physics", bitsField<&Widget::scrollPhysics, 2>},
    {"scroll_x", floatField<&Widget::scrollX>},
    {"value", floatField<&Widget::value>},
    {"anchored", flagField<&Widget::anchored>},
    {"anchored_surface", flagField<&Widget::anchoredSurface>},
    {"anchor_offset", floatField<&Widget::anchorOffset>},
    {"anchor_point", anchorPointField},
    {"anchor_above", flagField<&Widget::anchorAbove>},
    {"anchor_align", bitsField<&Widget::anchorAlign, 2>},
    {"avoid_window_controls", flagField<&Widget::avoidWindowControls>},
    {"clips_content", flagField<&Widget::clipsContent>},
    {"intrinsic_zero", flagField<&Widget::intrinsicZero>},
    {"set_index", optionalU32Field<&Widget::setIndex>},
    {"set_size", optionalU32Field<&Widget::setSize>},
    // Semantics and interaction.
    {"role", bitsField<&Widget::role, 5>},
    {"actions", actionsField},
    {"hidden", flagField<&Widget::hidden>},
    {"focusable", flagField<&Widget::focusable>},
    {"hoverable", flagField<&Widget::hoverable>},
    {"disabled", flagField<&Widget::disabled>},
    {"read_only", flagField<&Widget::readOnly>},
    {"required", flagField<&Widget::required>},
    {"invalid", flagField<&Widget::invalid>},
    {"selected", flagField<&Widget::selected>},
    {"expanded", expandedField},
    {"accessibility_value", optionalFloatField<&Widget::accessibilityValue>},
    {"hovered", flagField<&Widget::hovered>},
    {"pressed", flagField<&Widget::pressed>},
    {"focused", flagField<&Widget::focused>},
    // Visual.
    {"opacity", floatField<&Widget::opacity>},
    {"transform", transformField},
    {"backdrop_blur", floatField<&Widget::backdropBlur>},
    {"backdrop_blur_token", optionalBitsField<&Widget::backdropBlurToken, 2>},
    {"background", colorField<&Widget::background>},
    {"text_color", colorField<&Widget::textColor>},
    {"accent_color", colorField<&Widget::accentColor>},
    {"accent_text_color", colorField<&Widget::accentTextColor>},
    {"border_color", colorField<&Widget::borderColor>},
    {"focus_ring_color", colorField<&Widget::focusRingColor>},
    {"gutter_background", colorField<&Widget::gutterBackground>},
    {"selected_text_color", colorField<&Widget::selectedTextColor>},
    {"corner_radius", optionalFloatField<&Widget::cornerRadius>},
    {"stroke_width", optionalFloatField<&Widget::strokeWidth>},
    {"z_index", zIndexField},
    {"hover_suppressed", flagField<&Widget::hoverSuppressed>},
    {"scrollbars_hidden", flagField<&Widget::scrollbarsHidden>},
    {"modal", flagField<&Widget::modal>},
    {"variant", bitsField<&Widget::variant, 3>},
    {"size", bitsField<&Widget::size, 3>},
    {"group_position", bitsField<&Widget::groupPosition, 2>},
    {"image_opacity", floatField<&Widget::imageOpacity>},
    {"image_fit", bitsField<&Widget::imageFit, 2>},
    {"image_sampling", bitsField<&Widget::imageSampling, 1>},
    {"image_source", imageSourceField},
    {"media_aspect", mediaAspectField},
    // Chart data.
    {"chart_series", chartSeriesField},
    {"chart_labels", chartLabelsField},
    {"chart_y_min", optionalFloatField<&Widget::chartYMin>},
    {"chart_y_max", optionalFloatField<&Widget::chartYMax>},
    {"chart_ticks", bitsField<&Widget::chartTicks, 8>},
    {"chart_baseline", flagField<&Widget::chartBaseline>},
    {"chart_y_axis", flagField<&Widget::chartYAxis>},
    {"chart_hover_detail", flagField<&Widget::chartHoverDetail>},
    // Terminal content.
    {"terminal", terminalField},
};
constexpr size_t kWidgetFieldCount = std::size(kWidgetFields);

// Runs at compile time, so the row numbers below follow the table when rows are added or moved. An
// unknown name gives the row count, one past the last row.
constexpr size_t fieldIndex(std::string_view name) {
  for (size_t i = 0; i < kWidgetFieldCount; ++i) {
    if (kWidgetFields[i].name == name) return i;
  }
  return kWidgetFieldCount;
}
constexpr size_t kPaddingField = fieldIndex("padding");
constexpr size_t kPaddingDefaultedField = fieldIndex("padding_defaulted");
// Stops the build if either name disappears from the table; without it a renamed row would leave
// an index outside the bitset in widget().
static_assert(kPaddingField < kWidgetFieldCount && kPaddingDefaultedField < kWidgetFieldCount);

// Reads one widget and everything under it. The limits are checked before any key is read, then
// `kind` is looked up wherever it stands, `out` is filled from that kind's builder record, and
// members() lays the document's keys over it.
bool TreeReader::widget(const Value& object, std::string_view key, uint64_t depth, Widget& out) {
  if (object.type != ValueType::object) return expected("an object", key, object);
  // The root has depth 0, so the deepest widget accepted has depth kMaxTreeDepth - 1.
  if (depth >= kMaxTreeDepth) {
    return fail("tree deeper than " + std::to_string(kMaxTreeDepth) + " levels", key, object.offset);
  }
  // Counted over the whole tree and before the widget is read, so an oversized tree is refused at
  // the first widget too many.
  if (++storage_.widgetCount > kMaxWidgets) {
    return fail("more than " + std::to_string(kMaxWidgets) + " widgets", key, object.offset);
  }
  // The kind first: the other keys are laid over its builder record.
  const Value* kindValue = nullptr;
  // Stops at the first "kind". A second one is not noticed here but is refused as a duplicate once
  // members() goes through the keys.
  for (size_t i = 0; i < object.count && kindValue == nullptr; ++i) {
    if (textOf(memberKey(object, i)) == "kind") kindValue = &memberValue(object, i);
  }
  if (kindValue == nullptr) return fail("missing kind", "kind", object.offset);
  std::string_view name;
  if (!readString(*kindValue, "kind", name)) return false;
  const std::optional<WidgetKind> kind = widgetKindFromName(name);
  if (!kind) return fail("unknown kind", "kind", kindValue->offset);
  // Overwrites the whole record, so it must come before members(), or the keys already read would
  // be lost.
  out = widgetFromBuilderOptions(*kind, {});

  // Set after the checks and before the keys, because the codec for "children" reads it.
  depth_ = depth;
  std::bitset<kWidgetFieldCount> seen;
  if (!members(object, key, kWidgetFields, out, &seen)) return false;
  // A padding that the document gives is no longer a defaulted one. If the document also has
  // "padding_defaulted", its own word stands, in whichever order the two keys come.
  if (seen[kPaddingField] && !seen[kPaddingDefaultedField]) out.paddingDefaulted = 0;
  return true;
}

// Mirrors TreeReader::widget: the same two limits, `kind` first, then only what differs from the
// record the reader will start with.
void TreeWriter::widget(const Widget& w) {
  if (depth_ >= kMaxTreeDepth) {
    // Returning here leaves the text of the enclosing widgets without this child. That does no
    // harm, as the refusal keeps the text from being handed out.
    if (!refusal) refusal = "tree deeper than " + std::to_string(kMaxTreeDepth) + " levels";
    return;
  }
  if (++widgetCount_ > kMaxWidgets) {
    if (!refusal) refusal = "more than " + std::to_string(kMaxWidgets) + " widgets";
    return;
  }
  separate();
  out += '{';
  key("kind");
  string(widgetKindName(w.kind));
  // The reader lays the keys over the kind's builder record, and a padding
  // given without the defaulted flag clears that flag.
  Widget base = widgetFromBuilderOptions(w.kind, {});
  // If the builder's flag is 1 and the padding was changed, the reader will end up with 0. A
  // widget still holding 1 then differs from this base and gets "padding_defaulted":true written,
  // while one holding 0 needs no key.
  if (!same(std::span<const float>(w.padding), base.padding)) base.paddingDefaulted = 0;
  // Raised around members() alone, because the children are written from in there and have to see
  // a depth one greater.
  ++depth_;
  members(kWidgetFields, w, base);
  --depth_;
  out += '}';
}

}  // namespace

std::expected<std::string, std::string> writeWidgetTree(const Widget& root) {
  TreeWriter writer;
  writer.widget(root);
  // Looked at before anything else, since a refused tree leaves incomplete text behind.
  if (writer.refusal) return std::unexpected(std::move(*writer.refusal));
  // The same limit that parseWidgetTree puts on its input, so text returned from here is not
  // turned away there for its size.
  if (writer.out.size() > kMaxInputBytes) {
    return std::unexpected("more than " + std::to_string(kMaxInputBytes) + " bytes");
  }
  // The move is spelled out because `out` is a member of a local and would otherwise be copied
  // into the result.
  return std::move(writer.out);
}

std::expected<WidgetTree, ParseError> parseWidgetTree(std::string_view json) {
  if (json.size() > kMaxInputBytes) {
    return std::unexpected(
        ParseError{"input larger than " + std::to_string(kMaxInputBytes) + " bytes", "", kMaxInputBytes});
  }
  // Allocated once and shared, so the text and the root keep their addresses while the tree is
  // passed around. A copy of TreeStorage would leave the views pointing at the old one.
  auto storage = std::make_shared<TreeStorage>();
  storage->text.assign(json);
  // Lives only until this function returns, so nothing kept in the widgets may point into it; they
  // point into the storage instead.
  Values values;
  // Must run before the reader is built, because it decodes the strings in the storage's text and
  // produces the values that the reader walks.
  if (auto refused = json_values::readValues(storage->text, kMaxNesting, values)) {
    return std::unexpected(ParseError{std::move(refused->reason), "", refused->offset});
  }
  TreeReader reader(*storage, values);
  // The root value comes first in the array, and a successful parse has one. The empty key means
  // that a refusal about the root itself names no key.
  if (!reader.widget(values.values.front(), "", 0, storage->root)) return std::unexpected(reader.error());
  // Taken before the move below: once `storage` has been moved from, it no longer leads to the
  // root.
  const Widget* root = &storage->root;
  return WidgetTree(std::move(storage), root);
}

}  // namespace vorlin::widget_json
