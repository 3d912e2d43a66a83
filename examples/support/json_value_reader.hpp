#pragma once
// What the widget file's readers (the tree's and a terminal's) share: the
// walk over one document's values, the refusal of the first thing wrong
// with the key and byte it concerns, and the readers of the scalar kinds.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/json_values.hpp"

namespace vorlin::json_values {

// What is wrong, the key it concerns (empty when none) and the byte.
struct KeyedRefusal {
  std::string reason;
  std::string key;
  size_t offset = 0;
};

class ValueReader {
 public:
  // `text` is the document's text the values point into.
  ValueReader(std::string_view text, const Values& values) : text_(text), values_(values) {}

  [[nodiscard]] const KeyedRefusal& refusal() const { return refusal_; }

  // --- Refusals: each answers false, for the caller to pass on.

  bool fail(std::string reason, std::string_view key, size_t offset) {
    refusal_ = KeyedRefusal{std::move(reason), std::string(key), offset};
    return false;
  }
  bool expected(std::string_view what, std::string_view key, const Value& v) {
    return fail("expected " + std::string(what), key, v.offset);
  }

  // --- Values.

  [[nodiscard]] std::string_view textOf(const Value& v) const { return text_.substr(v.first, v.count); }
  [[nodiscard]] const Value& entry(const Value& container, size_t i) const {
    return values_.values[values_.entries[container.first + i]];
  }
  [[nodiscard]] const Value& memberKey(const Value& object, size_t i) const { return entry(object, 2 * i); }
  [[nodiscard]] const Value& memberValue(const Value& object, size_t i) const { return entry(object, 2 * i + 1); }

  // Every key of the object is one of `known`, none twice.
  template <size_t N>
  bool checkKeys(const Value& object, const std::string_view (&known)[N]) {
    bool seen[N] = {};
    for (size_t i = 0; i < object.count; ++i) {
      const Value& k = memberKey(object, i);
      const std::string_view name = textOf(k);
      size_t at = N;
      for (size_t j = 0; j < N; ++j) {
        if (known[j] == name) at = j;
      }
      if (at == N) return fail("unknown key", name, k.offset);
      if (seen[at]) return fail("duplicate key", name, k.offset);
      seen[at] = true;
    }
    return true;
  }

  // --- Scalars.

  bool readFloat(const Value& v, std::string_view key, float& out) {
    const auto refused = floatRefusal(json_values::readFloat(v, textOf(v), out));
    if (!refused) return true;
    if (!refused->expected.empty()) return expected(refused->expected, key, v);
    return fail(std::string(refused->reason), key, v.offset);
  }
  // An integer written without fraction or exponent, from `min` to `max`.
  bool readInteger(const Value& v, std::string_view key, int64_t min, uint64_t max, uint64_t& magnitude,
                   bool& negative) {
    if (v.type != ValueType::number) return expected("an integer", key, v);
    std::string_view s = textOf(v);
    negative = s.starts_with('-');
    if (negative) s.remove_prefix(1);
    if (s.find_first_not_of("0123456789") != std::string_view::npos) return expected("an integer", key, v);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (magnitude == 0) negative = false;
    const uint64_t lowest = min < 0 ? uint64_t{0} - static_cast<uint64_t>(min) : 0;
    if (r.ec != std::errc() || (negative ? magnitude > lowest : magnitude > max)) {
      return fail("out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")", key, v.offset);
    }
    return true;
  }
  bool readUnsigned(const Value& v, std::string_view key, uint64_t max, uint64_t& out) {
    bool negative = false;
    return readInteger(v, key, 0, max, out, negative);
  }
  bool readFlag(const Value& v, std::string_view key, bool& out) {
    if (v.type != ValueType::boolean) return expected("true or false", key, v);
    out = v.boolean;
    return true;
  }
  bool readString(const Value& v, std::string_view key, std::string_view& out) {
    if (v.type != ValueType::string) return expected("a string", key, v);
    out = textOf(v);
    return true;
  }
  // An array of exactly out.size() floats.
  bool readFloats(const Value& v, std::string_view key, std::span<float> out) {
    if (v.type != ValueType::array || v.count != out.size()) {
      return expected("an array of " + std::to_string(out.size()) + " numbers", key, v);
    }
    for (size_t i = 0; i < out.size(); ++i) {
      if (!readFloat(entry(v, i), key, out[i])) return false;
    }
    return true;
  }

 protected:
  std::string_view text_;
  const Values& values_;

 private:
  KeyedRefusal refusal_;
};

}  // namespace vorlin::json_values
