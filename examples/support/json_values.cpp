/*
 * Turns a JSON text, edited in place, into one flat array of values plus a shared array of child
 * indices, and reads single values as floats. readValues runs the RapidJSON reader, whose events
 * reach ValueBuilder; scalars and keys are appended as they come, while a container's child list
 * is copied to `entries` when it closes. The builder takes offsets from the very stream the reader
 * advances. Offsets are held in 32 bits, so the text must be shorter than 4 GiB.
 */
#include "support/json_values.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <limits>

namespace vorlin::json_values {

namespace {

// Builds the value tree from the reader's events. The stream stands at the
// first byte of a container, string or number when its event comes, and
// just past a literal.
class ValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
 public:
  ValueBuilder(rapidjson::InsituStringStream& stream, const char* base, size_t maxNesting, Values& out)
      : stream_(stream), base_(base), maxNesting_(maxNesting), out_(out) {}

  bool Null() { return add({ValueType::null, false, here() - 4, 0, 0}); }
  // true is four bytes and false five, so in `[false]` the stream stands at 6 after the literal
  // and the value starts at 6 - 5 = 1.
  bool Bool(bool b) { return add({ValueType::boolean, b, here() - (b ? 4u : 5u), 0, 0}); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    return add({ValueType::number, false, here(), position(s), n});
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return add({ValueType::string, false, here(), position(s), n});
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return String(s, n, copy); }
  bool StartObject() { return open(ValueType::object); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(ValueType::array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  std::optional<Refusal> refusal;

 private:
  // One open container. It holds an index, not a pointer, because `values` may reallocate while
  // the children are added.
  struct Frame {
    uint32_t value = 0;
    std::vector<uint32_t> pending;
  };

  uint32_t here() const { return static_cast<uint32_t>(stream_.Tell()); }
  uint32_t position(const char* s) const { return static_cast<uint32_t>(s - base_); }

  bool add(const Value& v) {
    const auto index = static_cast<uint32_t>(out_.values.size());
    out_.values.push_back(v);
    if (depth_ > 0) frames_[depth_ - 1].pending.push_back(index);
    return true;
  }
  bool open(ValueType type) {
    if (depth_ >= maxNesting_) {
      refusal = Refusal{"nested deeper than " + std::to_string(maxNesting_) + " arrays and objects", here()};
      return false;
    }
    const auto index = static_cast<uint32_t>(out_.values.size());
    // Added before depth_ grows, so the container is listed among its parent's children and not
    // its own.
    if (!add({type, false, here(), 0, 0})) return false;
    if (frames_.size() <= depth_) frames_.emplace_back();
    frames_[depth_].value = index;
    frames_[depth_].pending.clear();
    ++depth_;
    return true;
  }
  // Children stay in the frame until now so that each container's entries are contiguous, inner
  // ones first. For {"a":[1,2]} the array closes with first 0 and count 2 (entries 3, 4); the
  // object then appends 1, 2 and gets first 2 and, for one pair, count 1.
  bool close() {
    Frame& f = frames_[--depth_];
    Value& v = out_.values[f.value];
    v.first = static_cast<uint32_t>(out_.entries.size());
    const size_t n = f.pending.size();
    v.count = static_cast<uint32_t>(v.type == ValueType::object ? n / 2 : n);
    out_.entries.insert(out_.entries.end(), f.pending.begin(), f.pending.end());
    return true;
  }

  rapidjson::InsituStringStream& stream_;
  const char* base_;
  size_t maxNesting_;
  Values& out_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;
};

}  // namespace

std::optional<FloatRefusal> floatRefusal(FloatRead read) {
  switch (read) {
    case FloatRead::ok:
      return std::nullopt;
    case FloatRead::notAFloatString:
      return FloatRefusal{"a number, \"nan\", \"inf\" or \"-inf\"", {}};
    case FloatRead::notANumber:
      return FloatRefusal{"a number", {}};
    case FloatRead::outOfRange:
      break;
  }
  return FloatRefusal{{}, "number out of range for a float"};
}

FloatRead readFloat(const Value& v, std::string_view s, float& out) {
  if (v.type == ValueType::string) {
    if (s == "nan") {
      out = std::numeric_limits<float>::quiet_NaN();
    } else if (s == "inf") {
      out = std::numeric_limits<float>::infinity();
    } else if (s == "-inf") {
      out = -std::numeric_limits<float>::infinity();
    } else {
      return FloatRead::notAFloatString;
    }
    return FloatRead::ok;
  }
  if (v.type != ValueType::number) return FloatRead::notANumber;
  float x = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), x, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) return FloatRead::outOfRange;
  // from_chars stops at the first character it cannot use, so the whole text must be consumed;
  // `out` is left alone unless the value was read.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return FloatRead::notANumber;
  out = x;
  return FloatRead::ok;
}

std::optional<Refusal> readValues(std::string& text, size_t maxNesting, Values& out) {
  const size_t size = text.size();
  rapidjson::InsituStringStream stream(text.data());
  ValueBuilder builder(stream, text.data(), maxNesting, out);
  rapidjson::Reader reader;
  constexpr unsigned kFlags =
      rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  // Checked first: when the builder returns false the reader reports only a general termination
  // error, without the nesting reason.
  if (builder.refusal) return builder.refusal;
  if (result.IsError()) {
    return Refusal{std::string("malformed JSON: ") + rapidjson::GetParseError_En(result.Code()), result.Offset()};
  }
  // The reader takes a NUL byte for the end of the text.
  if (stream.Tell() != size) return Refusal{"malformed JSON: a NUL byte", stream.Tell()};
  return std::nullopt;
}

}  // namespace vorlin::json_values
