#pragma once
// SHA-256 through libcrypto's EVP interface.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256() noexcept;
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when libcrypto could not set up the context.
  [[nodiscard]] bool ok() const noexcept { return ctx_ != nullptr; }
  void update(std::span<const uint8_t> bytes) noexcept;
  [[nodiscard]] Result<Sha256Digest> final() noexcept;

 private:
  void* ctx_ = nullptr;
  bool failed_ = false;
};

[[nodiscard]] Result<Sha256Digest> sha256(std::span<const uint8_t> bytes) noexcept;

// Lower-case hexadecimal of `bytes` into `out` (2 × size bytes).
void hexLower(std::span<const uint8_t> bytes, char* out) noexcept;

}  // namespace vorlin
