/*
 * Computes a 64-bit wyhash in one call or over a stream, with the same result for the same bytes
 * and seed. Both forms mix 48-byte blocks into three lanes, fold the lanes into one seed, take
 * 16-byte steps while more than 16 bytes remain, and finish on the input's last 16 bytes. Inputs
 * of at most 16 bytes skip those rounds. The streaming class keeps the tail of its last block to
 * rebuild the final bytes when its buffer holds too few.
 */
#include "vorlin/root/wyhash.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/root/bytes.hpp"

namespace vorlin {
namespace {

using wyhash_detail::kSecret;

inline void mum(uint64_t& a, uint64_t& b) noexcept {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  a = static_cast<uint64_t>(r);
  b = static_cast<uint64_t>(r >> 64);
}
using wyhash_detail::mix;
inline uint64_t r8(const uint8_t* p) noexcept { return loadU64LE(p); }
inline uint64_t r4(const uint8_t* p) noexcept { return loadU32LE(p); }
inline uint64_t seedInit(uint64_t seed) noexcept { return wyhashPreparedSeed(seed); }

inline void round48(uint64_t s[3], const uint8_t* p) noexcept {
  s[0] = mix(r8(p) ^ kSecret[1], r8(p + 8) ^ s[0]);
  s[1] = mix(r8(p + 16) ^ kSecret[2], r8(p + 24) ^ s[1]);
  s[2] = mix(r8(p + 32) ^ kSecret[3], r8(p + 40) ^ s[2]);
}

inline uint64_t finish(uint64_t a, uint64_t b, uint64_t seed, uint64_t len) noexcept {
  a ^= kSecret[1];
  b ^= seed;
  mum(a, b);
  return mix(a ^ kSecret[0] ^ len, b ^ kSecret[1]);
}

inline void smallAB(const uint8_t* p, size_t len, uint64_t& a, uint64_t& b) noexcept {
  if (len >= 4) {
    // q is 0 below 8 bytes, 4 from 8 to 15 and 8 at 16. At length 12 the reads start at 0, 4, 8
    // and 4: they overlap, yet cover every byte.
    const size_t q = (len >> 3) << 2;
    a = (r4(p) << 32) | r4(p + q);
    b = (r4(p + len - 4) << 32) | r4(p + len - 4 - q);
  } else if (len > 0) {
    // At length 1 all three picks are the same byte; at length 2 the middle and last coincide.
    a = (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[len >> 1]) << 8) | p[len - 1];
    b = 0;
  } else {
    a = b = 0;
  }
}

}  // namespace

uint64_t wyhash(std::span<const uint8_t> bytes, uint64_t seed) noexcept {
  const uint8_t* p = bytes.data();
  const size_t len = bytes.size();
  seed = seedInit(seed);
  uint64_t a = 0, b = 0;
  if (len <= 16) {
    smallAB(p, len, a, b);
  } else {
    size_t i = len;
    if (i >= 48) {
      uint64_t s[3] = {seed, seed, seed};
      do {
        round48(s, p);
        p += 48;
        i -= 48;
      } while (i >= 48);
      seed = s[0] ^ s[1] ^ s[2];
    }
    while (i > 16) {
      seed = mix(r8(p) ^ kSecret[1], r8(p + 8) ^ seed);
      i -= 16;
      p += 16;
    }
    // May reach back into bytes already mixed: for 50 bytes, i is 2 and this read starts 14 bytes
    // before p.
    a = r8(p + i - 16);
    b = r8(p + i - 8);
  }
  return finish(a, b, seed, len);
}

Wyhash::Wyhash(uint64_t seed) noexcept {
  const uint64_t s = seedInit(seed);
  state_[0] = state_[1] = state_[2] = s;
  std::memset(buf_, 0, sizeof buf_);
  std::memset(lastBlockTail_, 0, sizeof lastBlockTail_);
}

void Wyhash::update(std::span<const uint8_t> bytes) noexcept {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  total_ += n;
  while (n > 0) {
    const size_t take = std::min(n, sizeof buf_ - bufLen_);
    std::memcpy(buf_ + bufLen_, p, take);
    bufLen_ += take;
    p += take;
    n -= take;
    if (bufLen_ == sizeof buf_) {
      round48(state_, buf_);
      std::memcpy(lastBlockTail_, buf_ + 32, 16);
      bufLen_ = 0;
    }
  }
}

uint64_t Wyhash::final() const noexcept {
  uint64_t a = 0, b = 0;
  // No block has been mixed yet, so buf_ still holds the whole input.
  if (total_ <= 16) {
    smallAB(buf_, static_cast<size_t>(total_), a, b);
    return finish(a, b, state_[0], total_);
  }
  uint64_t seed = state_[0];
  if (total_ >= 48) seed = state_[0] ^ state_[1] ^ state_[2];
  size_t i = bufLen_;
  const uint8_t* p = buf_;
  while (i > 16) {
    seed = mix(r8(p) ^ kSecret[1], r8(p + 8) ^ seed);
    i -= 16;
    p += 16;
  }
  // The last 16 bytes of the input: from the buffer when it holds them, else
  // the tail of the block mixed last followed by the buffered rest.
  uint8_t last[16];
  if (bufLen_ >= 16) {
    std::memcpy(last, buf_ + bufLen_ - 16, 16);
  } else {
    // For 50 bytes, 2 are buffered, so 14 come from the tail (input bytes 34 to 47), then bytes 48
    // and 49.
    const size_t fromTail = 16 - bufLen_;
    std::memcpy(last, lastBlockTail_ + (16 - fromTail), fromTail);
    std::memcpy(last + fromTail, buf_, bufLen_);
  }
  a = r8(last);
  b = r8(last + 8);
  return finish(a, b, seed, total_);
}

}  // namespace vorlin
