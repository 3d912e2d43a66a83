#include "vorlin/text/layout_cache.hpp"

#include <bit>

#include "vorlin/root/splitmix64.hpp"

namespace vorlin::text_layout_cache {

namespace {

// The f32 bit pattern, −0.0 taken as +0.0.
uint64_t floatBits(float v) noexcept { return v == 0.0f ? 0u : std::bit_cast<uint32_t>(v); }

}  // namespace

// Each link runs the finaliser's rounds over the previous hash, folded by
// the finaliser's closing shift (h ⊕ h >> 31), mixed with the next value;
// the result is folded once more.
uint64_t textLayoutKeyHash(const text_layout::TextLayoutPlan& plan) noexcept {
  uint64_t h = splitmix64Rounds(plan.layoutKey ^ plan.fontId);
  const uint64_t values[] = {
      floatBits(plan.size),
      floatBits(plan.origin.x),
      floatBits(plan.origin.y),
      floatBits(plan.maxWidth),
      floatBits(plan.lineHeight),
      ((static_cast<uint64_t>(plan.align) & 3u) << 8) | (static_cast<uint64_t>(plan.wrap) & 3u),
      (plan.glyphCount << 20) ^ plan.textLen,
  };
  for (const uint64_t v : values) h = splitmix64Rounds((h ^ (h >> 31)) ^ v);
  return h ^ (h >> 31);
}

}  // namespace vorlin::text_layout_cache
