#pragma once
// Little-endian fields, written and read one by one; structs are never copied
// to or from bytes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin {

// Spelled out byte by byte rather than as loops: the compiler merges these
// into single loads and stores, which it does not do for the loop forms.
inline void storeU16LE(uint8_t* p, uint16_t v) noexcept {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeU32LE(uint8_t* p, uint32_t v) noexcept {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void storeU64LE(uint8_t* p, uint64_t v) noexcept {
  storeU32LE(p, static_cast<uint32_t>(v));
  storeU32LE(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint16_t loadU16LE(const uint8_t* p) noexcept {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t loadU32LE(const uint8_t* p) noexcept {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t loadU64LE(const uint8_t* p) noexcept {
  return static_cast<uint64_t>(loadU32LE(p)) | (static_cast<uint64_t>(loadU32LE(p + 4)) << 32);
}

// Reads fields from a byte span; every read checks the remaining length and
// answers `short_error` (default EndOfStream) instead of reading past the end.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes, ErrorName shortError = ErrorName::EndOfStream) noexcept
      : bytes_(bytes), short_(shortError) {}

  [[nodiscard]] size_t remaining() const noexcept { return bytes_.size() - pos_; }
  [[nodiscard]] size_t position() const noexcept { return pos_; }
  [[nodiscard]] bool atEnd() const noexcept { return pos_ == bytes_.size(); }

  [[nodiscard]] Result<uint8_t> u8() noexcept {
    if (remaining() < 1) return fail(short_);
    return bytes_[pos_++];
  }
  [[nodiscard]] Result<uint16_t> u16() noexcept {
    if (remaining() < 2) return fail(short_);
    const auto v = loadU16LE(bytes_.data() + pos_);
    pos_ += 2;
    return v;
  }
  [[nodiscard]] Result<uint32_t> u32() noexcept {
    if (remaining() < 4) return fail(short_);
    const auto v = loadU32LE(bytes_.data() + pos_);
    pos_ += 4;
    return v;
  }
  [[nodiscard]] Result<uint64_t> u64() noexcept {
    if (remaining() < 8) return fail(short_);
    const auto v = loadU64LE(bytes_.data() + pos_);
    pos_ += 8;
    return v;
  }
  [[nodiscard]] Result<float> f32() noexcept {
    auto v = u32();
    if (!v) return fail(v.error());
    return std::bit_cast<float>(*v);
  }
  [[nodiscard]] Result<double> f64() noexcept {
    auto v = u64();
    if (!v) return fail(v.error());
    return std::bit_cast<double>(*v);
  }
  // The next `n` bytes, borrowed.
  [[nodiscard]] Result<std::span<const uint8_t>> take(size_t n) noexcept {
    if (remaining() < n) return fail(short_);
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  [[nodiscard]] Result<std::string_view> text(size_t n) noexcept {
    auto s = take(n);
    if (!s) return fail(s.error());
    return std::string_view(reinterpret_cast<const char*>(s->data()), s->size());
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  ErrorName short_;
};

inline std::span<const uint8_t> asBytes(std::string_view s) noexcept {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
inline std::string_view asText(std::span<const uint8_t> b) noexcept {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Byte-wise equality with ASCII letters folded to lower case; other bytes
// (UTF-8 included) must match exactly.
[[nodiscard]] constexpr char lowerAscii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace vorlin
