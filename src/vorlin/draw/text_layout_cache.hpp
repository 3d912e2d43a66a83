#pragma once
// The key of the frame planner's text layout cache: a splitmix64 chain over
// the fields that identify a text run plan. The planner indexes its 8192
// slots with the low 13 bits.
#include <cstdint>

#include "vorlin/text/layout.hpp"

namespace vorlin::text_layout_cache {

inline constexpr uint64_t kTextLayoutCacheSlots = 8192;

// The plan's layout key and font, then its size, origin, max width and line
// height (f32 bits, both zeros alike), align and wrap, and its glyph count
// and text length.
[[nodiscard]] uint64_t textLayoutKeyHash(const text_layout::TextLayoutPlan& plan) noexcept;

// The slot of a key hash in the planner's cache.
[[nodiscard]] constexpr uint64_t textLayoutCacheSlot(uint64_t keyHash) noexcept {
  return keyHash & (kTextLayoutCacheSlots - 1);
}

}  // namespace vorlin::text_layout_cache
