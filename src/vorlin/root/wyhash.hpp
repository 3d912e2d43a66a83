#pragma once
// wyhash, final version 4, with its default secret. Structural widget ids,
// checkpoint fingerprints and cache keys depend on the exact values.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin {

namespace wyhash_detail {
inline constexpr uint64_t kSecret[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull, 0x8ebc6af09c88c6e3ull,
                                        0x589965cc75374cc3ull};
constexpr uint64_t mix(uint64_t a, uint64_t b) noexcept {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}
}  // namespace wyhash_detail

[[nodiscard]] uint64_t wyhash(std::span<const uint8_t> bytes, uint64_t seed) noexcept;

// The seed as wyhash prepares it before reading any byte; a caller hashing
// many short inputs under one seed prepares it once (at compile time for a
// constant seed).
[[nodiscard]] constexpr uint64_t wyhashPreparedSeed(uint64_t seed) noexcept {
  return seed ^ wyhash_detail::mix(seed ^ wyhash_detail::kSecret[0], wyhash_detail::kSecret[1]);
}
// wyhash of exactly 24 bytes, given as three little-endian words, under a
// prepared seed: the one-shot value of those bytes, with the general steps
// unrolled (one 16-byte round over the first two words, then the last 16
// bytes into the finish).
[[nodiscard, gnu::always_inline]] inline uint64_t wyhashThreeWords(uint64_t preparedSeed, uint64_t w0, uint64_t w1,
                                                                   uint64_t w2) noexcept {
  using wyhash_detail::kSecret;
  const uint64_t seed = wyhash_detail::mix(w0 ^ kSecret[1], w1 ^ preparedSeed);
  const unsigned __int128 r = static_cast<unsigned __int128>(w1 ^ kSecret[1]) * (w2 ^ seed);
  return wyhash_detail::mix(static_cast<uint64_t>(r) ^ kSecret[0] ^ 24, static_cast<uint64_t>(r >> 64) ^ kSecret[1]);
}
[[nodiscard]] inline uint64_t wyhash(std::string_view text, uint64_t seed) noexcept {
  return wyhash(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), seed);
}

// Streaming form: any split of the input gives the one-shot value.
class Wyhash {
 public:
  explicit Wyhash(uint64_t seed) noexcept;
  void update(std::span<const uint8_t> bytes) noexcept;
  void update(std::string_view text) noexcept {
    update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  [[nodiscard]] uint64_t final() const noexcept;

 private:
  uint64_t state_[3];
  uint64_t total_ = 0;
  // Bytes not yet mixed (< 48 after every update) and, for the final read of
  // the last 16 bytes, the tail of the block mixed last.
  uint8_t buf_[48];
  size_t bufLen_ = 0;
  uint8_t lastBlockTail_[16];
};

}  // namespace vorlin
