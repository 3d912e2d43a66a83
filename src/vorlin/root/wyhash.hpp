#pragma once
// wyhash, final version 4, with its default secret. Structural widget ids,
// checkpoint fingerprints and cache keys depend on the exact values.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vorlin {

[[nodiscard]] uint64_t wyhash(std::span<const uint8_t> bytes, uint64_t seed) noexcept;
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
