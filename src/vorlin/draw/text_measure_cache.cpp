/*
 * Remembers text measurements per thread, so that repeated layout of the same run need not call
 * the measurer again. One cache holds arrays of advances, the other single widths, with separate
 * stores for short and long texts. Both build a key from font, size, measurer and the shared
 * generation, look for a match, and on a miss measure and replace an entry. The entries are
 * thread-local and need no lock; only the generation is shared between threads.
 */
#include "vorlin/text/measure_cache.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::text_measure_cache {

// Part of each key, so changing it makes the entries of all threads stop matching without touching
// their caches.
std::atomic<uint64_t> text_measure_generation{0};

namespace {

// The stored key goes first, since only its `valid` is tested and keyFor leaves that unset. The
// stamp is not compared, as it differs on each lookup.
bool sameKey(const AdvanceKey& a, const AdvanceKey& b) noexcept {
  return a.valid && a.runHash == b.runHash && a.length == b.length && a.fontId == b.fontId &&
         a.userData == b.userData && a.measureAdvances == b.measureAdvances && a.generation == b.generation &&
         a.sizeBits == b.sizeBits;
}

// Measures into `advances` after invalidating `slot`; on success the slot
// takes `key` and the array is the answer. A partly filled array never is.
const float* fill(AdvanceCache& cache, AdvanceKey& slot, float* advances, const AdvanceKey& key,
                  const TextMeasurer& measurer, std::string_view text, float size) noexcept {
  // The measurer writes straight into the slot's array, so the old key must go first; otherwise a
  // failure would leave it describing overwritten advances. A failed run is not remembered and is
  // tried again next time.
  slot = AdvanceKey{};
  ++cache.misses;
  const std::span<float> out(advances, text.size());
  if (!measurer.measureAdvances(measurer.userData, key.fontId, text, out, size)) return nullptr;
  for (const float a : out) {
    // `!(a >= 0)` also catches NaN, which `a < 0` would let through.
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
  // Compared as bits so that a NaN size can still match itself.
  key.sizeBits = std::bit_cast<uint32_t>(size);
  return key;
}

// "txtwid"
constexpr uint64_t kWidthHashSeed = 0x747874776964;

// A null measurer is a valid key too, so estimated widths are remembered as well. The callback and
// user data are stored beside the pointer, so a measurer changed in place no longer matches.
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

// A hash of a short text from a few overlapping word loads that together
// cover its bytes up to 24 of them (the head, middle and tail words beyond):
// enough to spread labels over the sets. Entries are compared whole, so a
// collision costs a miss, never a wrong width.
uint64_t shortTextHash(std::string_view text) noexcept {
  // The text must not be empty, as p[n - 1] is read below; rememberedTextWidth sees to that.
  const char* p = text.data();
  const size_t n = text.size();
  const auto load = [p]<class W>(W, size_t at) {
    W w;
    std::memcpy(&w, p + at, sizeof w);
    return uint64_t{w};
  };
  uint64_t a = 0, b = 0, c = 0;
  if (n >= 8) {
    a = load(uint64_t{}, 0);
    b = load(uint64_t{}, n - 8);
    // For 24 bytes the loads start at 0, 16 and 8 and cover them all; for 10 they start at 0, 2
    // and 1 and overlap.
    c = load(uint64_t{}, n / 2 - 4);
  } else if (n >= 4) {
    a = load(uint32_t{}, 0);
    b = load(uint32_t{}, n - 4);
  } else {
    // One byte is read three times, two bytes as 0, 1, 1 and three as 0, 1, 2; the length mixed in
    // below tells such cases apart.
    a = static_cast<uint8_t>(p[0]) | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
        uint64_t{static_cast<uint8_t>(p[n - 1])} << 16;
  }
  uint64_t h = (a * 0x9e3779b97f4a7c15ull) ^ (b * 0xc2b2ae3d27d4eb4full) ^ (c * 0x165667b19e3779f9ull) ^ n;
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 29);
}

float measureShort(WidthMemo& memo, const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                   float size) noexcept {
  const uint64_t hash = shortTextHash(text);
  const size_t set = hash % kWidthSets;
  // Never 0, which marks an empty entry.
  const uint32_t tag = static_cast<uint32_t>(hash >> 32) | 1u;
  const WidthKey key = widthKeyFor(measurer, fontId, size);
  uint32_t* tags = memo.tags[set];
  ShortWidthEntry* ways = memo.shortEntries[set];
  for (size_t i = 0; i < kWidthWays; ++i) {
    // The tag takes the hash's upper half and rejects most other texts before the costlier
    // comparison of bytes and key.
    if (tags[i] != tag) continue;
    const ShortWidthEntry& e = ways[i];
    if (e.length == text.size() && std::memcmp(e.bytes, text.data(), text.size()) == 0 && sameWidthKey(e.key, key)) {
      return e.width;
    }
  }
  ++memo.misses;
  const float width = text_metrics::measureTextWidthForFont(measurer, fontId, text, size);
  const size_t way = memo.nextWay[set];
  // Ways are replaced in turn, regardless of how recently they were used.
  memo.nextWay[set] = static_cast<uint8_t>((way + 1) % kWidthWays);
  ShortWidthEntry& slot = ways[way];
  tags[way] = tag;
  slot.key = key;
  slot.width = width;
  // The length is kept in one byte, so kWidthTextBytes must not exceed 255.
  slot.length = static_cast<uint8_t>(text.size());
  std::memcpy(slot.bytes, text.data(), text.size());
  return width;
}

float measureLong(WidthMemo& memo, const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                  float size) noexcept {
  const WidthKey key = widthKeyFor(measurer, fontId, size);
  const uint64_t hash = wyhash(text, kWidthHashSeed);
  // Long texts are matched by length and hash, without keeping their bytes.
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

// Empty text, and any length between the two stores, is measured on each call.
float rememberedTextWidth(const TextMeasurer* measurer, uint64_t fontId, std::string_view text, float size) noexcept {
  if (!text.empty() && text.size() <= kWidthTextBytes) {
    return measureShort(*LazyTls<WidthMemo>::get(), measurer, fontId, text, size);
  }
  if (text.size() >= kLongWidthMinBytes) return measureLong(*LazyTls<WidthMemo>::get(), measurer, fontId, text, size);
  return text_metrics::measureTextWidthForFont(measurer, fontId, text, size);
}

const WidthMemo& threadWidthMemo() noexcept { return *LazyTls<WidthMemo>::get(); }

// Returns one advance per byte, or null when the caller must measure another way. The array stays
// in this thread's cache and holds only until a later miss reuses its slot, so don't keep it or
// hand it to another thread.
const float* textRunAdvances(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                             float size) noexcept {
  if (measurer == nullptr || measurer->measureAdvances == nullptr) return nullptr;
  if (text.empty()) {
    // A non-null answer keeps empty text apart from failure, so Widths stays additive.
    static constexpr float kNone[1] = {0};
    return kNone;
  }
  if (text.size() > kLargeSlotBytes) return nullptr;

  AdvanceCache& cache = *LazyTls<AdvanceCache>::get();
  AdvanceKey key = keyFor(*measurer, fontId, text, size);
  key.stamp = ++cache.lookups;

  // There is a single large slot, so two long runs used in turn evict each other.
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
    // Unused slots count as 0, below any real stamp since those start at 1, so they are filled
    // first; after that the least recently used slot goes. Stamps 5, unused, 3 choose the middle
    // one.
    const uint64_t stamp = slot.valid ? slot.stamp : 0;
    if (stamp < victimStamp) {
      victim = i;
      victimStamp = stamp;
    }
  }
  return fill(cache, cache.smallKeys[victim], cache.smallAdvances[victim], key, *measurer, text, size);
}

// Only looks: it never calls the measurer, counts no hit or miss and does not refresh a slot's
// stamp. Null means not cached, also for empty text, unlike textRunAdvances.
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
