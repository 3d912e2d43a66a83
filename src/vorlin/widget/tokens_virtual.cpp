// The visible range of a virtual list: which items to lay out for a scroll
// offset, and how far the items before and after them reach.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/tokens.hpp"

namespace vorlin::tokens {

namespace {

// floor or ceil of a quotient as an index no larger than `limit`; 0 when the
// quotient is not finite or not positive. `zero` tells the caller which.
struct Index {
  uint64_t value;
  bool zero;
};

Index quotientIndex(float rounded, uint64_t limit) noexcept {
  if (!(std::isfinite(rounded) && rounded > 0)) return {0, true};
  // Compared in double before converting: a quotient beyond any u64 must not
  // reach the conversion.
  if (static_cast<double>(rounded) >= static_cast<double>(limit)) return {limit, false};
  const auto value = static_cast<uint64_t>(rounded);
  return {value < limit ? value : limit, false};
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) noexcept {
  const uint64_t sum = a + b;
  return sum < a ? UINT64_MAX : sum;
}

// No items take no room, even when one item is infinitely tall.
float spacer(uint64_t items, float stride) noexcept { return items == 0 ? 0.0f : static_cast<float>(items) * stride; }

}  // namespace

VirtualListRange virtualListRange(const VirtualListRequest& request) noexcept {
  if (request.count == 0 || request.extent <= 0 || request.viewport <= 0) return {};

  // A NaN extent or viewport is not empty: it counts 0 from here on.
  const uint64_t count = request.count;
  const float e = vorlin::fmax(request.extent, 0.0f);
  const float g = vorlin::fmax(request.gap, 0.0f);
  const float stride = e + g;
  const float countF = static_cast<float>(count);
  const float content = e * countF + g * static_cast<float>(count - 1);
  const float v = vorlin::fmax(request.viewport, 0.0f);
  const float scrollable = vorlin::fmax(content - v, 0.0f);

  const float o = std::isfinite(request.offset) ? request.offset : 0.0f;
  const float clamped = vorlin::fmin(vorlin::fmax(o, 0.0f), scrollable);
  const float elastic = vorlin::fmax(vorlin::fmin(o, scrollable + v), -v);

  const uint64_t first = quotientIndex(std::floor(clamped / stride), count - 1).value;
  const Index visibleEnd = quotientIndex(std::ceil((clamped + v + g) / stride), count);

  VirtualListRange range;
  range.first = first;
  range.start = first > request.overscan ? first - request.overscan : 0;
  range.end = std::min(count, saturatingAdd(visibleEnd.value, request.overscan));
  // Past the float precision of huge offsets the visible end can fall on
  // `first`; the last visible item is never before the first.
  range.last = visibleEnd.zero ? first : std::max(visibleEnd.value - 1, first);
  range.itemExtent = e;
  range.gap = g;
  range.clampedOffset = clamped;
  range.elasticOffset = elastic;
  range.contentExtent = content;
  range.leadingSpacer = spacer(range.start, stride);
  range.trailingSpacer = spacer(count - range.end, stride);
  return range;
}

}  // namespace vorlin::tokens
