#pragma once
// FNV-1a, 64-bit: the layout key of a text run plan and image fingerprints.
// Callers may start from their own fixed state instead of the offset basis.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin {

inline constexpr uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnv1aPrime = 0x100000001b3ull;

class Fnv1a64 {
 public:
  constexpr Fnv1a64() noexcept = default;
  constexpr explicit Fnv1a64(uint64_t state) noexcept : state_(state) {}

  constexpr Fnv1a64& byte(uint8_t b) noexcept {
    state_ = (state_ ^ b) * kFnv1aPrime;
    return *this;
  }
  constexpr Fnv1a64& bytes(std::span<const uint8_t> data) noexcept {
    for (const uint8_t b : data) byte(b);
    return *this;
  }
  constexpr Fnv1a64& bytes(std::string_view text) noexcept {
    for (const char c : text) byte(static_cast<uint8_t>(c));
    return *this;
  }
  // The value's 8 bytes, least significant first.
  constexpr Fnv1a64& u64(uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // The value's 4 bytes, least significant first.
  constexpr Fnv1a64& u32(uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }

  [[nodiscard]] constexpr uint64_t value() const noexcept { return state_; }

 private:
  uint64_t state_ = kFnv1aOffsetBasis;
};

[[nodiscard]] constexpr uint64_t fnv1a64(std::string_view text, uint64_t state = kFnv1aOffsetBasis) noexcept {
  return Fnv1a64(state).bytes(text).value();
}
[[nodiscard]] constexpr uint64_t fnv1a64(std::span<const uint8_t> data, uint64_t state = kFnv1aOffsetBasis) noexcept {
  return Fnv1a64(state).bytes(data).value();
}

}  // namespace vorlin
