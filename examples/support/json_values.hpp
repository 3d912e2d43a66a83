#pragma once
// The JSON files the tools read (widget trees, display lists) go through one
// reader: RapidJSON's event reader, iterative, builds a flat tree of values
// over the text, which is edited in place (strings decoded where they
// stand, numbers kept as their text so each reader rounds them itself).
// The tools' own readers then walk the values and name what is wrong.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlin::json_values {

enum class ValueType : uint8_t { null, boolean, number, string, array, object };

struct Value {
  ValueType type = ValueType::null;
  bool boolean = false;
  uint32_t offset = 0;  // the value's first byte (a string's opening quote)
  // A string: its decoded bytes in the text; a number: its text. An array:
  // its elements in `entries`; an object: its members there, two entries
  // (key, value) each.
  uint32_t first = 0;
  uint32_t count = 0;
};

struct Values {
  std::vector<Value> values;  // the document's root first
  std::vector<uint32_t> entries;
};

// Why a text is not JSON the readers take, and the byte where that shows.
struct Refusal {
  std::string reason;
  size_t offset = 0;
};

// What a float value is: a number rounded straight to f32, or one of the
// strings "nan", "inf" and "-inf". `text` is the value's own text.
enum class FloatRead : uint8_t { ok, notAFloatString, notANumber, outOfRange };
[[nodiscard]] FloatRead readFloat(const Value& v, std::string_view text, float& out);

// Why a float value was refused, in the words every reader uses: what was
// expected (said at the value), or else the reason (out of range); none when
// it was read.
struct FloatRefusal {
  std::string_view expected;
  std::string_view reason;
};
[[nodiscard]] std::optional<FloatRefusal> floatRefusal(FloatRead read);

// Reads `text` into `out`, editing the text in place (the values point into
// it, so it must outlive them and stay where it is). Refused: malformed
// JSON, a NUL byte, or arrays and objects nested deeper than `maxNesting`.
[[nodiscard]] std::optional<Refusal> readValues(std::string& text, size_t maxNesting, Values& out);

}  // namespace vorlin::json_values
