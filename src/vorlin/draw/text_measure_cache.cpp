#include "vorlin/draw/text_measure_cache.hpp"

#include <bit>
#include <cmath>
#include <span>

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::text_measure_cache {

std::atomic<uint64_t> text_measure_generation{0};

namespace {

bool sameKey(const AdvanceKey& a, const AdvanceKey& b) noexcept {
  return a.valid && a.runHash == b.runHash && a.length == b.length && a.fontId == b.fontId &&
         a.userData == b.userData && a.measureAdvances == b.measureAdvances && a.generation == b.generation &&
         a.sizeBits == b.sizeBits;
}

// Measures into `advances` after invalidating `slot`; on success the slot
// takes `key` and the array is the answer. A partly filled array never is.
const float* fill(AdvanceCache& cache, AdvanceKey& slot, float* advances, const AdvanceKey& key,
                  const TextMeasurer& measurer, std::string_view text, float size) noexcept {
  slot = AdvanceKey{};
  ++cache.misses;
  const std::span<float> out(advances, text.size());
  if (!measurer.measureAdvances(measurer.userData, key.fontId, text, out, size)) return nullptr;
  for (const float a : out) {
    if (!(a >= 0) || !std::isfinite(a)) return nullptr;
  }
  slot = key;
  slot.valid = true;
  return advances;
}

AdvanceKey keyFor(const TextMeasurer& measurer, uint64_t fontId, std::string_view text, float size) noexcept {
  AdvanceKey key;
  key.runHash = wyhash(text, kRunHashSeed);
  key.length = text.size();
  key.fontId = fontId;
  key.userData = measurer.userData;
  key.measureAdvances = measurer.measureAdvances;
  key.generation = text_measure_generation.load(std::memory_order_acquire);
  key.sizeBits = std::bit_cast<uint32_t>(size);
  return key;
}

}  // namespace

const float* textRunAdvances(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                             float size) noexcept {
  if (measurer == nullptr || measurer->measureAdvances == nullptr) return nullptr;
  if (text.empty()) {
    static constexpr float kNone[1] = {0};
    return kNone;
  }
  if (text.size() > kLargeSlotBytes) return nullptr;

  AdvanceCache& cache = *LazyTls<AdvanceCache>::get();
  AdvanceKey key = keyFor(*measurer, fontId, text, size);
  key.stamp = ++cache.lookups;

  if (text.size() > kSmallSlotBytes) {
    if (sameKey(cache.largeKey, key)) {
      ++cache.hits;
      return cache.largeAdvances;
    }
    return fill(cache, cache.largeKey, cache.largeAdvances, key, *measurer, text, size);
  }

  size_t victim = 0;
  uint64_t victimStamp = UINT64_MAX;
  for (size_t i = 0; i < kSmallSlots; ++i) {
    AdvanceKey& slot = cache.smallKeys[i];
    if (sameKey(slot, key)) {
      slot.stamp = key.stamp;
      ++cache.hits;
      return cache.smallAdvances[i];
    }
    const uint64_t stamp = slot.valid ? slot.stamp : 0;
    if (stamp < victimStamp) {
      victim = i;
      victimStamp = stamp;
    }
  }
  return fill(cache, cache.smallKeys[victim], cache.smallAdvances[victim], key, *measurer, text, size);
}

const float* cachedTextRunAdvances(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                                   float size) noexcept {
  if (measurer == nullptr || measurer->measureAdvances == nullptr) return nullptr;
  if (text.empty() || text.size() > kLargeSlotBytes) return nullptr;
  const AdvanceCache& cache = *LazyTls<AdvanceCache>::get();
  const AdvanceKey key = keyFor(*measurer, fontId, text, size);
  if (text.size() > kSmallSlotBytes) return sameKey(cache.largeKey, key) ? cache.largeAdvances : nullptr;
  for (size_t i = 0; i < kSmallSlots; ++i) {
    if (sameKey(cache.smallKeys[i], key)) return cache.smallAdvances[i];
  }
  return nullptr;
}

const AdvanceCache& threadAdvanceCache() noexcept { return *LazyTls<AdvanceCache>::get(); }

}  // namespace vorlin::text_measure_cache
