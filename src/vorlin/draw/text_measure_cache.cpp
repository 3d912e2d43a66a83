#include "vorlin/draw/text_measure_cache.hpp"

#include <bit>
#include <cmath>
#include <cstring>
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

// "txtwid"
constexpr uint64_t kWidthHashSeed = 0x747874776964;

WidthKey widthKeyFor(const TextMeasurer* measurer, uint64_t fontId, float size) noexcept {
  WidthKey key;
  key.fontId = fontId;
  key.measurer = measurer;
  if (measurer != nullptr) {
    key.userData = measurer->userData;
    key.measure = measurer->measure;
  }
  key.generation = text_measure_generation.load(std::memory_order_acquire);
  key.sizeBits = std::bit_cast<uint32_t>(size);
  return key;
}

bool sameWidthKey(const WidthKey& a, const WidthKey& b) noexcept {
  return a.fontId == b.fontId && a.measurer == b.measurer && a.userData == b.userData && a.measure == b.measure &&
         a.generation == b.generation && a.sizeBits == b.sizeBits;
}

float measureShort(WidthMemo& memo, const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                   float size) noexcept {
  const WidthKey key = widthKeyFor(measurer, fontId, size);
  const size_t set = wyhash(text, kWidthHashSeed) % kWidthSets;
  ShortWidthEntry* ways = memo.shortEntries[set];
  for (size_t i = 0; i < kWidthWays; ++i) {
    const ShortWidthEntry& e = ways[i];
    if (e.length == text.size() && std::memcmp(e.bytes, text.data(), text.size()) == 0 && sameWidthKey(e.key, key)) {
      return e.width;
    }
  }
  ++memo.misses;
  const float width = text_metrics::measureTextWidthForFont(measurer, fontId, text, size);
  ShortWidthEntry& slot = ways[memo.nextWay[set]];
  memo.nextWay[set] = static_cast<uint8_t>((memo.nextWay[set] + 1) % kWidthWays);
  slot.key = key;
  slot.width = width;
  slot.length = static_cast<uint8_t>(text.size());
  std::memcpy(slot.bytes, text.data(), text.size());
  return width;
}

float measureLong(WidthMemo& memo, const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                  float size) noexcept {
  const WidthKey key = widthKeyFor(measurer, fontId, size);
  const uint64_t hash = wyhash(text, kWidthHashSeed);
  for (const LongWidthEntry& e : memo.longEntries) {
    if (e.length == text.size() && e.hash == hash && sameWidthKey(e.key, key)) return e.width;
  }
  ++memo.misses;
  const float width = text_metrics::measureTextWidthForFont(measurer, fontId, text, size);
  memo.longEntries[memo.nextLong] = {key, hash, text.size(), width};
  memo.nextLong = (memo.nextLong + 1) % kLongWidthSlots;
  return width;
}

}  // namespace

float rememberedTextWidth(const TextMeasurer* measurer, uint64_t fontId, std::string_view text, float size) noexcept {
  if (!text.empty() && text.size() <= kWidthTextBytes) {
    return measureShort(*LazyTls<WidthMemo>::get(), measurer, fontId, text, size);
  }
  if (text.size() >= kLongWidthMinBytes) return measureLong(*LazyTls<WidthMemo>::get(), measurer, fontId, text, size);
  return text_metrics::measureTextWidthForFont(measurer, fontId, text, size);
}

const WidthMemo& threadWidthMemo() noexcept { return *LazyTls<WidthMemo>::get(); }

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
