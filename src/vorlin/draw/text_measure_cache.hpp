#pragma once
// The per-thread cache of per-byte advances and the process-wide generation
// that makes every cached measurement stale when fonts or appearance change.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorlin/text/metrics.hpp"

namespace vorlin::text_measure_cache {

// Bumped (atomically) when the runtime installs its measurer, when the
// application's fonts are registered and when the appearance changes; read
// whenever a cache key is formed, so a bump on one thread invalidates the
// entries of every thread.
extern std::atomic<uint64_t> text_measure_generation;

inline constexpr size_t kSmallSlots = 256;
inline constexpr size_t kSmallSlotBytes = 2048;
inline constexpr size_t kLargeSlotBytes = 65536;
// Seed of the run hash (wyhash of the run's bytes): "textad".
inline constexpr uint64_t kRunHashSeed = 0x746578746164;

struct AdvanceKey {
  uint64_t runHash = 0;
  uint64_t length = 0;
  uint64_t fontId = 0;
  void* userData = nullptr;
  // The identity of the measurer's advances callback.
  decltype(TextMeasurer::measureAdvances) measureAdvances = nullptr;
  uint64_t generation = 0;
  uint32_t sizeBits = 0;  // the size's f32 bit pattern: compared bit for bit
  bool valid = false;
  uint64_t stamp = 0;  // last use; small slots only
};

// One per thread, through LazyTls: 256 small slots for runs of 1 to 2048
// bytes (least recently used evicted) and one large slot for runs of 2049 to
// 65536 bytes. The small slots' keys lie together, so a lookup scans 16 KiB
// of keys rather than touching every slot's pages.
struct AdvanceCache {
  // Only the keys and counters get their initial values: the advance arrays
  // are written before they are read, and the scratch's fresh pages are
  // zero-filled anyway, so first use touches no more than the key pages.
  AdvanceCache() noexcept {}

  AdvanceKey smallKeys[kSmallSlots];
  AdvanceKey largeKey;
  uint64_t lookups = 0;  // the source of stamps
  uint64_t misses = 0;
  uint64_t hits = 0;
  float smallAdvances[kSmallSlots][kSmallSlotBytes];
  float largeAdvances[kLargeSlotBytes];
};

// One advance per byte of the text (a code point's advance at its first
// byte, 0 at the others), or null when per-byte advances are not available:
// no measurer or no advances callback, text longer than 65536 bytes, or a
// measurer that fails or answers a negative, NaN or infinite advance. Empty
// text gives a non-null empty array. The array stays valid until the next
// call on the same thread.
[[nodiscard]] const float* textRunAdvances(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                                           float size) noexcept;

// The thread's cached advances of `text` when the cache already holds them
// for this measurer, font, size and generation; a lookup only: nothing is
// measured, no stamp or counter changes. Null otherwise (and for empty text).
[[nodiscard]] const float* cachedTextRunAdvances(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                                                 float size) noexcept;

// Widths measured lately on this thread. The painters measure the same
// labels on every frame (a field's text to know whether it must be clipped,
// a pill's text to size the pill) and the text geometry measures a field's
// text again for every query; one platform measuring costs far more than
// finding its answer again. Short texts are kept with their bytes and
// compared whole; long ones by a hash of their bytes.
inline constexpr size_t kWidthTextBytes = 48;  // the longest text kept whole
inline constexpr size_t kWidthSets = 128;
inline constexpr size_t kWidthWays = 4;
inline constexpr uint64_t kLongWidthMinBytes = 4096;
inline constexpr size_t kLongWidthSlots = 8;

// What a width depends on besides the text.
struct WidthKey {
  uint64_t fontId = 0;
  const TextMeasurer* measurer = nullptr;
  void* userData = nullptr;
  decltype(TextMeasurer::measure) measure = nullptr;
  uint64_t generation = 0;
  uint32_t sizeBits = 0;  // the size's f32 bit pattern: compared bit for bit
};

struct ShortWidthEntry {
  WidthKey key;
  float width = 0;
  uint8_t length = 0;
  char bytes[kWidthTextBytes] = {};
};

struct LongWidthEntry {
  WidthKey key;
  uint64_t hash = 0;
  uint64_t length = 0;  // 0: empty slot
  float width = 0;
};

// One per thread, through LazyTls: sets of four short entries chosen by a
// hash of the bytes, with the hash's tag of each entry (0: empty) kept
// together so that a lookup reads one line of tags before any entry; each
// set filled round. Eight long entries, filled round.
struct WidthMemo {
  uint32_t tags[kWidthSets][kWidthWays];
  uint8_t nextWay[kWidthSets];
  ShortWidthEntry shortEntries[kWidthSets][kWidthWays];
  LongWidthEntry longEntries[kLongWidthSlots];
  size_t nextLong;
  uint64_t misses;
};

// measureTextWidthForFont's answer, remembered on this thread for texts of
// 1 to 48 bytes and of 4096 bytes or more, per measurer (its address, data
// and callback), font, size and generation. Other texts are measured.
[[nodiscard]] float rememberedTextWidth(const TextMeasurer* measurer, uint64_t fontId, std::string_view text,
                                        float size) noexcept;

// The calling thread's width memo (created on first use), for its counter.
[[nodiscard]] const WidthMemo& threadWidthMemo() noexcept;

// The calling thread's cache (created on first use), for its counters.
[[nodiscard]] const AdvanceCache& threadAdvanceCache() noexcept;

}  // namespace vorlin::text_measure_cache
