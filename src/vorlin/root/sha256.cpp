/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes bytes as hex. The constructor
 * prepares a context, update feeds it and final, called once, takes the digest out. A failure on
 * the way leaves ctx_ null or sets failed_, and final reports it, so updates need no checks of
 * their own.
 */
#include "vorlin/root/sha256.hpp"

#include <openssl/evp.h>

namespace vorlin {

Sha256::Sha256() noexcept {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  if (c != nullptr && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(c);
    c = nullptr;
  }
  ctx_ = c;
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::span<const uint8_t> bytes) noexcept {
  if (ctx_ == nullptr || bytes.empty()) return;
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size()) != 1) failed_ = true;
}

Result<Sha256Digest> Sha256::final() noexcept {
  if (ctx_ == nullptr || failed_) return fail(ErrorName::Unexpected);
  Sha256Digest d{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), d.data(), &n) != 1 || n != d.size()) {
    return fail(ErrorName::Unexpected);
  }
  return d;
}

Result<Sha256Digest> sha256(std::span<const uint8_t> bytes) noexcept {
  Sha256 h;
  if (!h.ok()) return fail(ErrorName::OutOfMemory);
  h.update(bytes);
  return h.final();
}

// Writes two characters per byte, high half first, and no terminator, so out needs room for 2 *
// bytes.size().
void hexLower(std::span<const uint8_t> bytes, char* out) noexcept {
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
}

}  // namespace vorlin
