// Display lists from JSON in two steps, as widget trees are read. RapidJSON's
// event reader runs over a copy of the text in place (strings are decoded
// where they stand, so every draw_text points into that copy), iteratively
// (hostile nesting cannot exhaust the stack) and with numbers kept as their
// text (integers are read exactly and floats rounded once, straight to f32).
// Its events build a small value tree that remembers where each value
// starts; the list is then read from that tree, so a refusal can name the
// JSON path and the byte of the offending value.
#include "support/display_list_json.hpp"

#include <bitset>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "support/json_values.hpp"

namespace vorlin::display_list_json {

using commands::CanvasCommand;
using commands::CanvasCommandKind;
using commands::CanvasPathVerb;
using commands::Color;
using commands::CornerRadii;
using commands::GradientStop;
using commands::Paint;
using commands::PathElement;
using commands::Point;
using commands::PositionedGlyph;
using commands::Rect;

// Holds what the finished list points into: draw_text bytes lie in text, and gradients, paths and
// glyph runs are pointer and count pairs into the side arrays. parseDisplayList puts it on the
// heap before reading starts and hands that same object to the document. Moving the struct instead
// could relocate a short string's characters and strand the pointers.
struct ListStorage {
  std::string text;  // the input, its strings decoded in place
  std::vector<CanvasCommand> commands;
  // The side arrays are reserved to their caps before the first command, so
  // the pointers the commands hold never move.
  std::vector<PathElement> pathElements;
  std::vector<GradientStop> stops;
  std::vector<PositionedGlyph> glyphs;
  // Running total over the draw_text strings alone; keys and names such as kinds or verbs are not
  // counted. ListReader::text() holds it to kMaxTextBytes.
  uint64_t textBytes = 0;
  std::vector<Image> images;
  // Filled in step with images, so buffer i belongs to image i.
  std::vector<std::vector<uint8_t>> pixels;
};

// A document without storage gives an empty span. Otherwise the span borrows from the storage and
// is valid only while that lives.
std::span<const CanvasCommand> DisplayListDocument::commands() const noexcept {
  return storage_ ? std::span<const CanvasCommand>(storage_->commands) : std::span<const CanvasCommand>{};
}

std::span<const Image> DisplayListDocument::images() const noexcept {
  return storage_ ? std::span<const Image>(storage_->images) : std::span<const Image>{};
}

// Gives, for example, missing key "rect" at $.commands[2] (byte 118).
std::string describe(const ParseError& error) {
  return error.reason + " at " + error.path + " (byte " + std::to_string(error.offset) + ")";
}

namespace {

// The deepest a valid list nests is six (document, commands, command,
// paint, stops, stop); a little room beyond lets the reader, not the
// builder, say what is wrong with a value nested too deep.
constexpr size_t kMaxNesting = 16;

using json_values::Value;
using json_values::Values;
using json_values::ValueType;

// Where a value sits, as a chain up to the document on the reader's stack:
// spelled out only when a refusal names it.
struct Path {
  // Null only for the document itself. Otherwise it is the address of a caller's Path, which has
  // to outlive this one, so a path that is used across several statements is kept in a named
  // local.
  const Path* parent = nullptr;
  std::string_view key;  // a member's key, or empty for an array element
  size_t index = 0;

  // The key is viewed, not copied. Callers pass string literals or names from the field tables,
  // and these are never empty, so an empty key can stand for an array element.
  [[nodiscard]] Path member(std::string_view k) const { return Path{this, k, 0}; }
  [[nodiscard]] Path element(size_t i) const { return Path{this, {}, i}; }

  // Recurses up to the document and appends on the way back: commands, then element 2, then paint
  // comes out as $.commands[2].paint.
  [[nodiscard]] std::string text() const {
    if (parent == nullptr) return "$";
    std::string s = parent->text();
    if (key.empty()) return s + "[" + std::to_string(index) + "]";
    return s + "." + std::string(key);
  }
};

// Declared ahead because a Field row's reader takes a ListReader, while ListReader::members()
// takes a table of Field rows.
class ListReader;

// One row of a record's key table. The reader decodes v into its part of out and returns false
// once it has recorded a refusal in r. A key that is not required and is left out leaves out as it
// was, so the caller's starting values act as the defaults.
template <class T>
struct Field {
  std::string_view name;
  bool (*read)(ListReader& r, const Value& v, const Path& path, T& out);
  bool required;
};

// Splits a pointer-to-member type into its record and its member type. The primary template has no
// definition, so anything but a member pointer fails to compile.
template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Record = C;
  using Type = M;
};
// Lets a field reader be named by the member alone: RecordOf<&PushClip::rect> is PushClip, which
// gives the reader the signature that Field<PushClip> wants.
template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::Record;

// The value of an enumeration whose names the list module keeps; nothing for
// a word it does not know.
template <class E>
std::optional<E> enumFromName(std::string_view name, std::string_view (*nameOf)(E) noexcept) {
  // Asks for the name of 0, 1, 2 and so on until an empty name comes back. The enumerators
  // therefore have to run from 0 without a gap, since one past a gap would never be found, and
  // nameOf has to answer an empty name just past the last one.
  for (unsigned i = 0; i < 256; ++i) {
    const std::string_view n = nameOf(static_cast<E>(i));
    if (n.empty()) break;
    if (n == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Walks the value tree and fills the storage. A read returns true with its result set, or false
// with error_ recorded, and callers return at once on false, so the first refusal is the one
// reported. A failed read can leave entries behind in the side arrays; parseDisplayList then drops
// the whole storage.
class ListReader {
 public:
  // Both are kept by reference and have to outlive the reader.
  ListReader(ListStorage& storage, const Values& values) : storage_(storage), values_(values) {}

  // Means something only after a read has returned false.
  [[nodiscard]] const ParseError& error() const { return error_; }

  // --- Refusals.

  bool fail(std::string reason, const Path& path, uint32_t offset) {
    // The path is spelled out here, while the Path objects it chains through are still on the
    // stack. The result is false in every case, so a caller can refuse and return in one
    // statement.
    error_ = ParseError{std::move(reason), path.text(), offset};
    return false;
  }
  bool expected(std::string_view what, const Path& path, const Value& v) {
    return fail("expected " + std::string(what), path, v.offset);
  }

  // --- Values.

  [[nodiscard]] std::string_view textOf(const Value& v) const {
    // For strings and numbers, first and count are a byte range of the text. For arrays and
    // objects the same two fields address the entries table instead, so this must not be called on
    // a container.
    return std::string_view(storage_.text).substr(v.first, v.count);
  }
  // Looks up in two steps, because entries holds indexes into values. The index i is not checked;
  // callers keep it below the container's count.
  [[nodiscard]] const Value& entry(const Value& container, size_t i) const {
    return values_.values[values_.entries[container.first + i]];
  }
  // An object's count is its number of members, and each member takes two entries, key then value.
  // With first at 10, member 1 has its key at entry 12 and its value at entry 13.
  [[nodiscard]] const Value& memberKey(const Value& object, size_t i) const { return entry(object, 2 * i); }
  [[nodiscard]] const Value& memberValue(const Value& object, size_t i) const { return entry(object, 2 * i + 1); }

  bool readFloat(const Value& v, const Path& path, float& out) {
    // The conversion's outcome becomes nothing when the number is fine, a phrase to follow
    // "expected", or a complete reason. Only the phrase goes through expected().
    const auto refused = json_values::floatRefusal(json_values::readFloat(v, textOf(v), out));
    if (!refused) return true;
    if (!refused->expected.empty()) return expected(refused->expected, path, v);
    return fail(std::string(refused->reason), path, v.offset);
  }

  // An integer written without sign, fraction or exponent, up to `max`.
  bool readUnsigned(const Value& v, const Path& path, uint64_t max, uint64_t& out) {
    if (v.type != ValueType::number) return expected("an integer", path, v);
    const std::string_view s = textOf(v);
    // JSON allows -0, but std::from_chars takes no minus sign for an unsigned type, so it is
    // answered here. -0.0 does not match, because of its point, and is refused below as no
    // integer.
    if (s.starts_with('-') && s.find_first_not_of("-0") == std::string_view::npos) {
      out = 0;  // -0
      return true;
    }
    // Tells two refusals apart: -5 is an integer that is out of range, while -5.5, 1.0 and 1e3 are
    // not written as integers at all, even where their value is whole.
    if (s.find_first_not_of("0123456789") != std::string_view::npos) {
      if (s.starts_with('-') && s.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        return fail("out of range (0 to " + std::to_string(max) + ")", path, v.offset);
      }
      return expected("an integer", path, v);
    }
    uint64_t x = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    // Both tests are needed. from_chars reports a number past 64 bits, such as
    // 18446744073709551616, and leaves x at 0, which would pass the comparison; smaller numbers
    // above max are caught by the comparison alone.
    if (r.ec != std::errc() || x > max) {
      return fail("out of range (0 to " + std::to_string(max) + ")", path, v.offset);
    }
    out = x;
    return true;
  }
  bool readFlag(const Value& v, const Path& path, bool& out) {
    if (v.type != ValueType::boolean) return expected("true or false", path, v);
    out = v.boolean;
    return true;
  }
  bool readString(const Value& v, const Path& path, std::string_view& out) {
    if (v.type != ValueType::string) return expected("a string", path, v);
    // The result is a view into the storage's text, so it stays good for as long as the finished
    // list does.
    out = textOf(v);
    return true;
  }
  // An array of exactly out.size() floats.
  bool readFloats(const Value& v, const Path& path, std::span<float> out) {
    // The type is tested first because count also has a meaning for strings, where it is a length
    // in bytes. A refusal partway leaves out partly written, so callers read into a local array
    // and build their record only on success.
    if (v.type != ValueType::array || v.count != out.size()) {
      return expected("an array of " + std::to_string(out.size()) + " numbers", path, v);
    }
    for (size_t i = 0; i < out.size(); ++i) {
      if (!readFloat(entry(v, i), path.element(i), out[i])) return false;
    }
    return true;
  }
  bool readPoint(const Value& v, const Path& path, Point& out) {
    float p[2];
    if (!readFloats(v, path, p)) return false;
    out = Point{p[0], p[1]};
    return true;
  }
  bool readRect(const Value& v, const Path& path, Rect& out) {
    float r[4];
    if (!readFloats(v, path, r)) return false;
    out = Rect{r[0], r[1], r[2], r[3]};
    return true;
  }
  bool readColor(const Value& v, const Path& path, Color& out) {
    float c[4];
    if (!readFloats(v, path, c)) return false;
    out = Color{c[0], c[1], c[2], c[3]};
    return true;
  }
  bool readRadii(const Value& v, const Path& path, CornerRadii& out) {
    float r[4];
    if (!readFloats(v, path, r)) return false;
    out = CornerRadii{r[0], r[1], r[2], r[3]};
    return true;
  }
  // E follows from nameOf and out together, so an enumeration cannot be paired with another one's
  // names. The refusal quotes the unknown word.
  template <class E>
  bool readName(const Value& v, const Path& path, std::string_view (*nameOf)(E) noexcept, std::string_view what,
                E& out) {
    std::string_view name;
    if (!readString(v, path, name)) return false;
    const std::optional<E> e = enumFromName(name, nameOf);
    if (!e) return fail("unknown " + std::string(what) + " \"" + std::string(name) + "\"", path, v.offset);
    out = *e;
    return true;
  }

  // Every member of an object through its record's field table: unknown
  // and repeated keys are refused, and so is a required key left out.
  template <class T, size_t N>
  bool members(const Value& object, const Path& path, const Field<T> (&table)[N], T& out) {
    if (object.type != ValueType::object) return expected("an object", path, object);
    // One bit for each table row: it catches a repeated key while reading and a missing one
    // afterwards.
    std::bitset<N> given;
    // Members are read in the order of the input, not of the table, so a row's reader must not
    // count on another row having run. Values that depend on each other are kept as pointers and
    // read once this returns.
    for (size_t i = 0; i < object.count; ++i) {
      const Value& k = memberKey(object, i);
      const std::string_view name = textOf(k);
      size_t field = N;
      for (size_t f = 0; f < N; ++f) {
        if (table[f].name == name) {
          field = f;
          break;
        }
      }
      // The path names the object, since the key has no place in the format, but the byte offset
      // is that of the key itself.
      if (field == N) return fail("unknown key \"" + std::string(name) + "\"", path, k.offset);
      if (given[field]) return fail("duplicate key \"" + std::string(name) + "\"", path, k.offset);
      given[field] = true;
      if (!table[field].read(*this, memberValue(object, i), path.member(table[field].name), out)) return false;
    }
    // Comes after all the values have been read, so a bad value is reported ahead of a missing
    // key.
    for (size_t f = 0; f < N; ++f) {
      if (table[f].required && !given[f]) {
        return fail("missing key \"" + std::string(table[f].name) + "\"", path, object.offset);
      }
    }
    return true;
  }

  // --- Side arrays.

  bool paint(const Value& v, const Path& path, Paint& out);
  bool pathElements(const Value& v, const Path& path, const PathElement*& elements, uint64_t& count);
  bool text(const Value& v, const Path& path, const char*& bytes, uint64_t& length);
  bool glyphs(const Value& v, const Path& path, const PositionedGlyph*& glyphs, uint64_t& count);

  // --- The document.

  bool document(const Value& root);

 private:
  bool image(const Value& v, const Path& path);
  bool command(const Value& v, const Path& path);

  ListStorage& storage_;
  const Values& values_;
  ParseError error_;
};

// --- Field readers, one per shape of field.

template <auto M>
bool floatField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  return r.readFloat(v, path, out.*M);
}
template <auto M>
bool u64Field(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  // The largest 64-bit value as the limit means that only a number too long for uint64_t is
  // refused as too large.
  return r.readUnsigned(v, path, ~uint64_t{0}, out.*M);
}
template <auto M>
bool flagField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  return r.readFlag(v, path, out.*M);
}
template <auto M>
bool pointField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  return r.readPoint(v, path, out.*M);
}
template <auto M>
bool rectField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  return r.readRect(v, path, out.*M);
}
template <auto M>
bool radiiField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  return r.readRadii(v, path, out.*M);
}
template <auto M>
bool colorField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  return r.readColor(v, path, out.*M);
}
template <auto M>
bool paintField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  return r.paint(v, path, out.*M);
}
// The paint and width of a stroke, which sit beside the other keys.
template <auto M>
bool strokePaintField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  // M names the stroke, not the paint. The "paint" and "width" rows each fill one half of the same
  // stroke, in whichever order the input gives them.
  return r.paint(v, path, (out.*M).paint);
}
template <auto M>
bool strokeWidthField(ListReader& r, const Value& v, const Path& path, RecordOf<M>& out) {
  return r.readFloat(v, path, (out.*M).width);
}
// Serves each record that has elements and elementCount, which here are FillPath and StrokePath.
template <class T>
bool pathField(ListReader& r, const Value& v, const Path& path, T& out) {
  return r.pathElements(v, path, out.elements, out.elementCount);
}
template <class T>
bool kindField(ListReader&, const Value&, const Path&, T&) {
  // The row still has to stand in every command table: without it members() would refuse "kind" as
  // an unknown key, and a second "kind" is caught through it too.
  return true;  // read before the fields
}

// --- Paints, paths, texts and glyphs.

struct GradientFields {
  Point start{}, end{};
  // Points into the value tree, its elements still unread. paint() may follow it without a null
  // check because "stops" is a required row, so members() succeeds only once it is set.
  const Value* stops = nullptr;
};
template <auto M>
bool gradientPointField(ListReader& r, const Value& v, const Path& path, GradientFields& out) {
  return r.readPoint(v, path, out.*M);
}
bool gradientStopsField(ListReader& r, const Value& v, const Path& path, GradientFields& out) {
  if (v.type != ValueType::array) return r.expected("an array of stops", path, v);
  out.stops = &v;
  return true;
}
constexpr Field<GradientFields> kGradientFields[] = {
    {"start", &gradientPointField<&GradientFields::start>, true},
    {"end", &gradientPointField<&GradientFields::end>, true},
    {"stops", &gradientStopsField, true},
};

// An array is a solid colour of exactly four numbers; an object is a gradient whose stops are
// appended to the list's shared stop array.
bool ListReader::paint(const Value& v, const Path& path, Paint& out) {
  if (v.type == ValueType::array) {
    Color c{};
    if (!readColor(v, path, c)) return false;
    out = Paint::ofColor(c);
    return true;
  }
  if (v.type != ValueType::object) return expected("a colour [r,g,b,a] or a gradient object", path, v);
  GradientFields g;
  if (!members(v, path, kGradientFields, g)) return false;
  const Path stopsPath = path.member("stops");
  // The cap counts the stops of every gradient so far and is tested before any is added. It also
  // keeps the array within its reserved capacity; growing past that would move it and strand the
  // pointers held by earlier paints.
  if (storage_.stops.size() + g.stops->count > kMaxGradientStops) {
    return fail("more than " + std::to_string(kMaxGradientStops) + " gradient stops in the list", stopsPath,
                g.stops->offset);
  }
  // This gradient's stops follow those already stored: with 3 in the array, a gradient of 2 takes
  // slots 3 and 4.
  const size_t first = storage_.stops.size();
  for (size_t i = 0; i < g.stops->count; ++i) {
    const Value& s = entry(*g.stops, i);
    const Path stopPath = stopsPath.element(i);
    float f[5];
    // readFloats() would check the length as well, but this refusal spells out what the five
    // numbers are.
    if (s.type != ValueType::array || s.count != 5) return expected("a stop [offset, r,g,b,a]", stopPath, s);
    if (!readFloats(s, stopPath, f)) return false;
    storage_.stops.push_back(GradientStop{f[0], Color{f[1], f[2], f[3], f[4]}});
  }
  out = Paint::ofGradient({storage_.stops.data() + first, g.stops->count, g.start, g.end});
  return true;
}

// Points each verb takes after its name.
size_t pointsOf(CanvasPathVerb verb) {
  switch (verb) {
    case CanvasPathVerb::move_to:
    case CanvasPathVerb::line_to:
      return 1;
    case CanvasPathVerb::quad_to:
      return 2;
    case CanvasPathVerb::cubic_to:
      return 3;
    case CanvasPathVerb::close:
      return 0;
  }
  return 0;
}

bool ListReader::pathElements(const Value& v, const Path& path, const PathElement*& elements, uint64_t& count) {
  if (v.type != ValueType::array) return expected("an array of path elements", path, v);
  // Tested before anything is added, so the push_back calls below stay within the capacity that
  // document() reserved and earlier paths keep their pointers.
  if (storage_.pathElements.size() + v.count > kMaxPathElements) {
    return fail("more than " + std::to_string(kMaxPathElements) + " path elements in the list", path, v.offset);
  }
  const size_t first = storage_.pathElements.size();
  for (size_t i = 0; i < v.count; ++i) {
    const Value& e = entry(v, i);
    const Path elementPath = path.element(i);
    // The empty array has to be refused here, since the verb is read from entry 0 next.
    if (e.type != ValueType::array || e.count == 0) {
      return expected("an element [\"verb\", coordinates...]", elementPath, e);
    }
    CanvasPathVerb verb{};
    if (!readName(entry(e, 0), elementPath.element(0), &commands::canvasPathVerbName, "path verb", verb)) {
      return false;
    }
    const size_t points = pointsOf(verb);
    // One entry for the verb and two for each point: cubic_to has 3 points and needs 7 entries,
    // close has none and needs 1.
    if (e.count != 1 + 2 * points) {
      return fail("expected " + std::to_string(2 * points) + " coordinates after \"" +
                      std::string(commands::canvasPathVerbName(verb)) + "\"",
                  elementPath, e.offset);
    }
    // Six floats fit the longest verb, three points. The zeros fill what shorter ones leave out: a
    // line_to 10, 20 is stored as (10, 20), (0, 0), (0, 0).
    float c[6] = {};
    for (size_t k = 0; k < 2 * points; ++k) {
      if (!readFloat(entry(e, 1 + k), elementPath.element(1 + k), c[k])) return false;
    }
    storage_.pathElements.push_back(PathElement{{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, verb});
  }
  // An empty array is accepted and gives a count of 0; the pointer then marks the next free slot
  // and must not be read.
  elements = storage_.pathElements.data() + first;
  count = v.count;
  return true;
}

bool ListReader::text(const Value& v, const Path& path, const char*& bytes, uint64_t& length) {
  std::string_view s;
  if (!readString(v, path, s)) return false;
  // The limit is on the sum over the whole list, so a short text can be refused after many others.
  if (storage_.textBytes + s.size() > kMaxTextBytes) {
    return fail("more than " + std::to_string(kMaxTextBytes) + " text bytes in the list", path, v.offset);
  }
  storage_.textBytes += s.size();
  bytes = s.data();
  length = s.size();
  return true;
}

bool glyphIdField(ListReader& r, const Value& v, const Path& path, PositionedGlyph& out) {
  uint64_t id = 0;
  // Read at 64 bits and held to 65535 before narrowing, so 65536 is refused and does not wrap
  // round to 0.
  if (!r.readUnsigned(v, path, std::numeric_limits<uint16_t>::max(), id)) return false;
  out.glyphId = static_cast<uint16_t>(id);
  return true;
}
constexpr Field<PositionedGlyph> kGlyphFields[] = {
    {"font", &u64Field<&PositionedGlyph::fontId>, false},
    {"text_start", &u64Field<&PositionedGlyph::textStart>, true},
    {"text_len", &u64Field<&PositionedGlyph::textLen>, true},
    {"glyph", &glyphIdField, true},
    {"x", &floatField<&PositionedGlyph::x>, true},
    {"baseline", &floatField<&PositionedGlyph::baseline>, true},
    {"advance", &floatField<&PositionedGlyph::advance>, true},
};

bool ListReader::glyphs(const Value& v, const Path& path, const PositionedGlyph*& glyphs, uint64_t& count) {
  // null means no glyphs and gives the same result as an empty array: a null pointer and a count
  // of 0.
  if (v.type == ValueType::null) {
    glyphs = nullptr;
    count = 0;
    return true;
  }
  if (v.type != ValueType::array) return expected("an array of glyphs", path, v);
  if (storage_.glyphs.size() + v.count > kMaxGlyphs) {
    return fail("more than " + std::to_string(kMaxGlyphs) + " glyphs in the list", path, v.offset);
  }
  const size_t first = storage_.glyphs.size();
  for (size_t i = 0; i < v.count; ++i) {
    // Started afresh for each glyph, so a "font" left out keeps the initial value and not the one
    // of the glyph before.
    PositionedGlyph g{};
    if (!members(entry(v, i), path.element(i), kGlyphFields, g)) return false;
    storage_.glyphs.push_back(g);
  }
  glyphs = v.count == 0 ? nullptr : storage_.glyphs.data() + first;
  count = v.count;
  return true;
}

// --- The kinds' field tables.

using commands::Blur;
using commands::DrawImage;
using commands::DrawLine;
using commands::DrawText;
using commands::FillPath;
using commands::FillRect;
using commands::FillRoundedRect;
using commands::PushClip;
using commands::PushOpacity;
using commands::Shadow;
using commands::StrokePath;
using commands::StrokeRect;
using commands::TextLayoutOptions;
using commands::Transform;

// pop_clip and pop_opacity carry nothing.
struct NoPayload {};
// With "kind" as the only row, any other key on a pop is refused, "id" included.
constexpr Field<NoPayload> kPopFields[] = {{"kind", &kindField<NoPayload>, true}};

constexpr Field<PushClip> kPushClipFields[] = {
    {"kind", &kindField<PushClip>, true},
    {"id", &u64Field<&PushClip::objectId>, false},
    {"rect", &rectField<&PushClip::rect>, true},
    {"radii", &radiiField<&PushClip::radii>, false},
};

// This record has no "id" row, nor has the transform below, so an "id" on either is refused as an
// unknown key.
constexpr Field<PushOpacity> kPushOpacityFields[] = {
    {"kind", &kindField<PushOpacity>, true},
    {"opacity", &floatField<&PushOpacity::opacity>, true},
};

bool matrixField(ListReader& r, const Value& v, const Path& path, Transform& out) {
  float m[6];
  if (!r.readFloats(v, path, m)) return false;
  // The six numbers go in by position, so their order in the JSON is tied to the order of Affine's
  // members.
  out.matrix = commands::Affine{m[0], m[1], m[2], m[3], m[4], m[5]};
  return true;
}
constexpr Field<Transform> kTransformFields[] = {
    {"kind", &kindField<Transform>, true},
    {"matrix", &matrixField, true},
};

constexpr Field<FillRect> kFillRectFields[] = {
    {"kind", &kindField<FillRect>, true},
    {"id", &u64Field<&FillRect::objectId>, false},
    {"paint", &paintField<&FillRect::paint>, true},
    {"rect", &rectField<&FillRect::rect>, true},
};

constexpr Field<StrokeRect> kStrokeRectFields[] = {
    {"kind", &kindField<StrokeRect>, true},
    {"id", &u64Field<&StrokeRect::objectId>, false},
    {"paint", &strokePaintField<&StrokeRect::stroke>, true},
    {"width", &strokeWidthField<&StrokeRect::stroke>, true},
    {"rect", &rectField<&StrokeRect::rect>, true},
    {"radii", &radiiField<&StrokeRect::radii>, false},
};

constexpr Field<FillRoundedRect> kFillRoundedRectFields[] = {
    {"kind", &kindField<FillRoundedRect>, true},
    {"id", &u64Field<&FillRoundedRect::objectId>, false},
    {"paint", &paintField<&FillRoundedRect::paint>, true},
    {"rect", &rectField<&FillRoundedRect::rect>, true},
    {"radii", &radiiField<&FillRoundedRect::radii>, false},
};

constexpr Field<DrawLine> kDrawLineFields[] = {
    {"kind", &kindField<DrawLine>, true},
    {"id", &u64Field<&DrawLine::objectId>, false},
    {"paint", &strokePaintField<&DrawLine::stroke>, true},
    {"width", &strokeWidthField<&DrawLine::stroke>, true},
    {"from", &pointField<&DrawLine::from>, true},
    {"to", &pointField<&DrawLine::to>, true},
};

constexpr Field<FillPath> kFillPathFields[] = {
    {"kind", &kindField<FillPath>, true},
    {"id", &u64Field<&FillPath::objectId>, false},
    {"path", &pathField<FillPath>, true},
    {"paint", &paintField<&FillPath::paint>, true},
};

constexpr Field<StrokePath> kStrokePathFields[] = {
    {"kind", &kindField<StrokePath>, true},
    {"id", &u64Field<&StrokePath::objectId>, false},
    {"path", &pathField<StrokePath>, true},
    {"paint", &strokePaintField<&StrokePath::stroke>, true},
    {"width", &strokeWidthField<&StrokePath::stroke>, true},
    {"round_cap", &flagField<&StrokePath::roundCap>, false},
};

bool sourceField(ListReader& r, const Value& v, const Path& path, DrawImage& out) {
  // null clears the source. The present flag is set only after the rectangle has been read, and it
  // tells no source apart from a rectangle of zeros.
  if (v.type == ValueType::null) {
    out.source = {};
    return true;
  }
  if (!r.readRect(v, path, out.source.rect)) return false;
  out.source.present = true;
  return true;
}
bool fitField(ListReader& r, const Value& v, const Path& path, DrawImage& out) {
  return r.readName(v, path, &commands::imageFitName, "fit", out.fit);
}
bool samplingField(ListReader& r, const Value& v, const Path& path, DrawImage& out) {
  return r.readName(v, path, &commands::imageSamplingName, "sampling", out.sampling);
}
constexpr Field<DrawImage> kDrawImageFields[] = {
    {"kind", &kindField<DrawImage>, true},
    {"id", &u64Field<&DrawImage::objectId>, false},
    {"image", &u64Field<&DrawImage::imageId>, true},
    {"source", &sourceField, false},
    {"dest", &rectField<&DrawImage::dest>, true},
    {"opacity", &floatField<&DrawImage::opacity>, false},
    {"radii", &radiiField<&DrawImage::radii>, false},
    {"fit", &fitField, false},
    {"sampling", &samplingField, false},
};

bool wrapField(ListReader& r, const Value& v, const Path& path, TextLayoutOptions& out) {
  return r.readName(v, path, &commands::textWrapName, "wrap", out.wrap);
}
bool alignField(ListReader& r, const Value& v, const Path& path, TextLayoutOptions& out) {
  return r.readName(v, path, &commands::textAlignName, "align", out.align);
}
bool overflowField(ListReader& r, const Value& v, const Path& path, TextLayoutOptions& out) {
  return r.readName(v, path, &commands::textOverflowName, "overflow", out.overflow);
}
// Every row is optional, so an empty object is a valid layout made of the starting values in
// layoutField().
constexpr Field<TextLayoutOptions> kLayoutFields[] = {
    {"max_width", &floatField<&TextLayoutOptions::maxWidth>, false},
    {"line_height", &floatField<&TextLayoutOptions::lineHeight>, false},
    {"wrap", &wrapField, false},
    {"align", &alignField, false},
    {"overflow", &overflowField, false},
};

bool textField(ListReader& r, const Value& v, const Path& path, DrawText& out) {
  return r.text(v, path, out.text, out.textLen);
}
bool layoutField(ListReader& r, const Value& v, const Path& path, DrawText& out) {
  // An explicit null drops the layout, while an empty object turns one on with its defaults.
  if (v.type == ValueType::null) {
    out.hasLayout = false;
    out.layout = {};
    return true;
  }
  // These are the values that left-out keys keep: no wrapping, start alignment, an ellipsis on
  // overflow. The list is positional and follows the order of TextLayoutOptions' members.
  TextLayoutOptions layout{
      nullptr, 0, 0, commands::TextWrap::none, commands::TextAlign::start, commands::TextOverflow::ellipsis};
  // Read into a local first, so the draw_text gets its layout and the flag only when all of it was
  // accepted.
  if (!r.members(v, path, kLayoutFields, layout)) return false;
  out.layout = layout;
  out.hasLayout = true;
  return true;
}
bool glyphsField(ListReader& r, const Value& v, const Path& path, DrawText& out) {
  return r.glyphs(v, path, out.glyphs, out.glyphCount);
}
constexpr Field<DrawText> kDrawTextFields[] = {
    {"kind", &kindField<DrawText>, true},
    {"id", &u64Field<&DrawText::objectId>, false},
    {"font", &u64Field<&DrawText::fontId>, false},
    {"text", &textField, true},
    {"size", &floatField<&DrawText::size>, false},
    {"origin", &pointField<&DrawText::origin>, true},
    {"color", &colorField<&DrawText::color>, true},
    {"layout", &layoutField, false},
    {"glyphs", &glyphsField, false},
};

constexpr Field<Shadow> kShadowFields[] = {
    {"kind", &kindField<Shadow>, true},
    {"id", &u64Field<&Shadow::objectId>, false},
    {"rect", &rectField<&Shadow::rect>, true},
    {"radii", &radiiField<&Shadow::radii>, false},
    {"offset", &pointField<&Shadow::offset>, false},
    {"blur", &floatField<&Shadow::blur>, true},
    {"spread", &floatField<&Shadow::spread>, false},
    {"color", &colorField<&Shadow::color>, true},
};

constexpr Field<Blur> kBlurFields[] = {
    {"kind", &kindField<Blur>, true},
    {"id", &u64Field<&Blur::objectId>, false},
    {"rect", &rectField<&Blur::rect>, true},
    {"radius", &floatField<&Blur::radius>, true},
};

// Reads one kind's payload over its defaults and makes the command.
template <class P, size_t N>
bool readPayload(ListReader& r, const Value& v, const Path& path, const Field<P> (&table)[N], P payload,
                 CanvasCommand& out) {
  // The payload arrives by value holding the kind's defaults, and members() overwrites just the
  // keys given. P is deduced from the table and the payload alike, so a table paired with another
  // kind's payload does not compile.
  if (!r.members(v, path, table, payload)) return false;
  out = CanvasCommand::of(payload);
  return true;
}

bool ListReader::command(const Value& v, const Path& path) {
  if (v.type != ValueType::object) return expected("a command object", path, v);
  const Value* kindValue = nullptr;
  // "kind" may stand anywhere among the keys, yet it decides which table applies, so it is looked
  // up before the rest is read. The search stops at the first one; members() later refuses a
  // second.
  for (size_t i = 0; i < v.count && kindValue == nullptr; ++i) {
    if (textOf(memberKey(v, i)) == "kind") kindValue = &memberValue(v, i);
  }
  if (kindValue == nullptr) return fail("missing key \"kind\"", path, v.offset);
  CanvasCommandKind kind{};
  if (!readName(*kindValue, path.member("kind"), &commands::canvasCommandKindName, "kind", kind)) return false;

  CanvasCommand c{};
  bool ok = false;
  switch (kind) {
    case CanvasCommandKind::pop_clip:
    case CanvasCommandKind::pop_opacity: {
      NoPayload none;
      // Run only to refuse extra or repeated keys. The command itself needs nothing from the
      // object.
      ok = members(v, path, kPopFields, none);
      c = kind == CanvasCommandKind::pop_clip ? CanvasCommand::popClip() : CanvasCommand::popOpacity();
      break;
    }
    case CanvasCommandKind::push_clip:
      ok = readPayload(*this, v, path, kPushClipFields, PushClip{}, c);
      break;
    case CanvasCommandKind::push_opacity:
      ok = readPayload(*this, v, path, kPushOpacityFields, PushOpacity{}, c);
      break;
    case CanvasCommandKind::transform:
      ok = readPayload(*this, v, path, kTransformFields, Transform{}, c);
      break;
    case CanvasCommandKind::fill_rect:
      ok = readPayload(*this, v, path, kFillRectFields, FillRect{}, c);
      break;
    case CanvasCommandKind::stroke_rect:
      ok = readPayload(*this, v, path, kStrokeRectFields, StrokeRect{}, c);
      break;
    case CanvasCommandKind::fill_rounded_rect:
      ok = readPayload(*this, v, path, kFillRoundedRectFields, FillRoundedRect{}, c);
      break;
    case CanvasCommandKind::draw_line:
      ok = readPayload(*this, v, path, kDrawLineFields, DrawLine{}, c);
      break;
    case CanvasCommandKind::fill_path:
      ok = readPayload(*this, v, path, kFillPathFields, FillPath{}, c);
      break;
    case CanvasCommandKind::stroke_path:
      ok = readPayload(*this, v, path, kStrokePathFields, StrokePath{}, c);
      break;
    case CanvasCommandKind::draw_image: {
      DrawImage image{};
      // Defaults have to be set before the members are read over them. A draw_image without these
      // keys is fully opaque, stretched and sampled linearly.
      image.opacity = 1;
      image.fit = commands::ImageFit::stretch;
      image.sampling = commands::ImageSampling::linear;
      ok = readPayload(*this, v, path, kDrawImageFields, image, c);
      break;
    }
    case CanvasCommandKind::draw_text: {
      DrawText text{};
      // A text that names neither font nor size gets font 1 at size 13.
      text.fontId = 1;
      text.size = 13;
      ok = readPayload(*this, v, path, kDrawTextFields, text, c);
      break;
    }
    case CanvasCommandKind::shadow:
      ok = readPayload(*this, v, path, kShadowFields, Shadow{}, c);
      break;
    case CanvasCommandKind::blur:
      ok = readPayload(*this, v, path, kBlurFields, Blur{}, c);
      break;
  }
  // The refusal has been recorded by whichever read failed, so nothing is added here. Only
  // complete commands reach the list, in the order of the input.
  if (!ok) return false;
  storage_.commands.push_back(c);
  return true;
}

// --- Images and the document.

struct ImageFields {
  uint64_t id = 0, width = 0, height = 0, contentFingerprint = 0;
  // Left unread by the field table, because the number of bytes to expect is known only once both
  // width and height are.
  const Value* pixels = nullptr;
};
template <auto M>
bool imageNumberField(ListReader& r, const Value& v, const Path& path, ImageFields& out) {
  // The id and the fingerprint may take any 64-bit value; width and height stop at kMaxImageSide,
  // which the size calculation in image() depends on.
  const bool any = M == &ImageFields::id || M == &ImageFields::contentFingerprint;
  return r.readUnsigned(v, path, any ? ~uint64_t{0} : kMaxImageSide, out.*M);
}
bool pixelsField(ListReader& r, const Value& v, const Path& path, ImageFields& out) {
  if (v.type != ValueType::array) return r.expected("an array of pixel bytes", path, v);
  out.pixels = &v;
  return true;
}
constexpr Field<ImageFields> kImageFields[] = {
    {"id", &imageNumberField<&ImageFields::id>, true},
    {"width", &imageNumberField<&ImageFields::width>, true},
    {"height", &imageNumberField<&ImageFields::height>, true},
    {"pixels", &pixelsField, true},
    {"content_fingerprint", &imageNumberField<&ImageFields::contentFingerprint>, false},
};

bool ListReader::image(const Value& v, const Path& path) {
  ImageFields f;
  if (!members(v, path, kImageFields, f)) return false;
  // Compares with every image accepted so far. The path names the id, while the byte offset is
  // that of the image object.
  for (const Image& other : storage_.images) {
    if (other.id == f.id) return fail("duplicate image id " + std::to_string(f.id), path.member("id"), v.offset);
  }
  // Both sides are at most 4096: the product cannot overflow.
  const uint64_t bytes = f.width * f.height * 4;
  const Path pixelsPath = path.member("pixels");
  // A 2 by 3 image needs 24 entries. If either side is 0, the pixels have to be an empty array.
  if (f.pixels->count != bytes) {
    return fail("expected " + std::to_string(bytes) + " pixel bytes (width × height × 4), not " +
                    std::to_string(f.pixels->count),
                pixelsPath, f.pixels->offset);
  }
  // Allocated only after the count has matched, so the buffer is never larger than the number of
  // entries the input really holds.
  std::vector<uint8_t> pixels(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    uint64_t b = 0;
    // Each entry is one byte from 0 to 255; 256 is refused before the cast below could turn it
    // into 0.
    if (!readUnsigned(entry(*f.pixels, i), pixelsPath.element(i), 255, b)) return false;
    pixels[i] = static_cast<uint8_t>(b);
  }
  // The buffer goes into the storage first, because the image record is then built from the stored
  // one and not from the local, which has been moved from.
  storage_.pixels.push_back(std::move(pixels));
  storage_.images.push_back(Image{f.id, f.width, f.height, storage_.pixels.back(), f.contentFingerprint});
  return true;
}

// images stays null when the key is left out. commands is set whenever members() succeeds, since
// its row is required.
struct DocumentFields {
  const Value* images = nullptr;
  const Value* commands = nullptr;
};
template <auto M>
bool documentArrayField(ListReader& r, const Value& v, const Path& path, DocumentFields& out) {
  if (v.type != ValueType::array) {
    return r.expected(M == &DocumentFields::images ? "an array of images" : "an array of commands", path, v);
  }
  out.*M = &v;
  return true;
}
constexpr Field<DocumentFields> kDocumentFields[] = {
    {"images", &documentArrayField<&DocumentFields::images>, false},
    {"commands", &documentArrayField<&DocumentFields::commands>, true},
};

bool ListReader::document(const Value& root) {
  // The root of every path in the document. The paths below point back to it, so it has to live
  // until the last value is read.
  const Path top;
  DocumentFields d;
  // Only finds the two arrays. Reading them afterwards means that images are read, and refused,
  // before commands whichever key comes first in the input.
  if (!members(root, top, kDocumentFields, d)) return false;
  if (d.images != nullptr) {
    const Path imagesPath = top.member("images");
    if (d.images->count > kMaxImages) {
      return fail("more than " + std::to_string(kMaxImages) + " images", imagesPath, d.images->offset);
    }
    storage_.images.reserve(d.images->count);
    storage_.pixels.reserve(d.images->count);
    for (size_t i = 0; i < d.images->count; ++i) {
      if (!image(entry(*d.images, i), imagesPath.element(i))) return false;
    }
  }
  const Path commandsPath = top.member("commands");
  if (d.commands->count > kMaxCommands) {
    return fail("more than " + std::to_string(kMaxCommands) + " commands", commandsPath, d.commands->offset);
  }
  storage_.commands.reserve(d.commands->count);
  // The three side arrays are reserved in full because their final sizes are not known yet. The
  // cap tests in pathElements(), paint() and glyphs() are what hold them to these capacities, so a
  // cap and its reservation have to change together.
  storage_.pathElements.reserve(kMaxPathElements);
  storage_.stops.reserve(kMaxGradientStops);
  storage_.glyphs.reserve(kMaxGlyphs);
  for (size_t i = 0; i < d.commands->count; ++i) {
    if (!command(entry(*d.commands, i), commandsPath.element(i))) return false;
  }
  return true;
}

}  // namespace

std::expected<DisplayListDocument, ParseError> parseDisplayList(std::string_view json) {
  // Tested before the copy is made, so an oversized input costs no memory.
  if (json.size() > kMaxInputBytes) {
    return std::unexpected(
        ParseError{"input larger than " + std::to_string(kMaxInputBytes) + " bytes", "$", kMaxInputBytes});
  }
  auto storage = std::make_shared<ListStorage>();
  // Strings are decoded in place, which overwrites the text, so this works on a copy and the
  // caller's stays as it was. From here on the copy must not be reassigned or resized: the values
  // hold offsets into it and the draw_text commands hold pointers.
  storage->text.assign(json);
  Values values;
  if (auto refused = json_values::readValues(storage->text, kMaxNesting, values)) {
    // At this stage there is no finished tree to name a place in, so the path is the document and
    // the byte offset alone tells where the trouble is.
    return std::unexpected(ParseError{std::move(refused->reason), "$", refused->offset});
  }
  ListReader reader(*storage, values);
  // The document is the first value in the table. The table is local and goes away on return, so
  // nothing in the storage may point into it; the pointers to values are held only in the
  // short-lived field records.
  if (!reader.document(values.values.front())) return std::unexpected(reader.error());
  return DisplayListDocument(std::move(storage));
}

}  // namespace vorlin::display_list_json
