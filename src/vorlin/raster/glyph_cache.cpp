/*
 * Caches glyph outlines as edge lists, and the coverage spans for a glyph at a given fx and fy, in
 * fixed arrays. Both caches work alike: find probes a slot table, and on a miss the caller runs
 * begin, adds edges or spans, then calls commit, which publishes the pending entry. Entries are
 * never removed singly; when room runs short, begin empties the whole cache, so references
 * obtained earlier must not be used after it.
 */
#include "vorlin/raster/glyph_cache.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::glyph_cache {

uint64_t hashOf(const GlyphKey& key) noexcept {
  using wyhash_detail::kSecret;
  using wyhash_detail::mix;
  const uint64_t face = reinterpret_cast<uintptr_t>(key.faceData);
  const uint64_t a = mix(face ^ kSecret[0], key.fingerprint ^ (uint64_t{key.glyph} << 32) ^ kSecret[1]);
  const uint64_t b = mix((uint64_t{key.linear[0]} << 32 | key.linear[1]) ^ kSecret[2],
                         (uint64_t{key.linear[2]} << 32 | key.linear[3]) ^ kSecret[3]);
  // Hashes the face by its address, so equal keys hash alike only within one process.
  return mix(a, b);
}

uint32_t GlyphCache::slotOf(const GlyphKey& key) noexcept { return uint32_t(hashOf(key)) & (kSlots - 1); }

const GlyphShape* GlyphCache::find(const GlyphKey& key) const noexcept {
  // Linear probing that stops only at a match or an empty slot, so the table must always keep a
  // free slot.
  for (uint32_t s = slotOf(key);; s = (s + 1) & (kSlots - 1)) {
    const uint16_t at = slots_[s];
    if (at == 0) return nullptr;
    const GlyphShape& shape = shapes_[at - 1];
    if (shape.key == key) return &shape;
  }
}

void GlyphCache::clear() noexcept {
  // Slots hold the index plus one, so zeroed memory means empty; old shapes and edges stay until
  // overwritten.
  std::memset(slots_, 0, sizeof slots_);
  shapeCount_ = 0;
  edgeCount_ = 0;
}

void GlyphCache::begin(const GlyphKey& key) noexcept {
  // Reserves the worst case up front, so addEdge need only check the limit for a single shape.
  if (shapeCount_ >= kGlyphCacheShapes || kGlyphCacheEdges - edgeCount_ < kMaxGlyphShapeEdges) {
    clear();
    ++clears_;
  }
  pending_ = GlyphShape{};
  pending_.key = key;
  pending_.edgeStart = edgeCount_;
}

bool GlyphCache::addEdge(float x0, float y0, float x1, float y1) noexcept {
  if (pending_.edgeCount >= kMaxGlyphShapeEdges) return false;
  // Written beyond edgeCount_, which moves only in commit; a shape abandoned before that is
  // overwritten by the next one.
  edges_[pending_.edgeStart + pending_.edgeCount] = GlyphEdge{x0, y0, x1, y1};
  // The first edge seeds the bounds, otherwise the zeroed box would pull in the origin.
  if (pending_.edgeCount == 0) {
    pending_.minX = pending_.maxX = x0;
    pending_.minY = pending_.maxY = y0;
  }
  ++pending_.edgeCount;
  pending_.minX = fmin(fmin(pending_.minX, x0), x1);
  pending_.maxX = fmax(fmax(pending_.maxX, x0), x1);
  pending_.minY = fmin(fmin(pending_.minY, y0), y1);
  pending_.maxY = fmax(fmax(pending_.maxY, y0), y1);
  return true;
}

const GlyphShape& GlyphCache::commit(GlyphShapeKind kind) noexcept {
  pending_.kind = kind;
  // Other kinds give their edges back: with a count of zero, edgeCount_ stays put and the next
  // shape reuses the space.
  if (kind != GlyphShapeKind::edges) pending_.edgeCount = 0;
  const uint32_t index = shapeCount_++;
  shapes_[index] = pending_;
  edgeCount_ += pending_.edgeCount;
  // Duplicates are not checked for; a key committed twice takes two entries, and find returns the
  // first.
  uint32_t s = slotOf(pending_.key);
  while (slots_[s] != 0) s = (s + 1) & (kSlots - 1);
  slots_[s] = uint16_t(index + 1);
  return shapes_[index];
}

uint32_t CoverageCache::slotOf(const CoverageKey& key) noexcept {
  using wyhash_detail::kSecret;
  using wyhash_detail::mix;
  return uint32_t(mix(hashOf(key.glyph) ^ kSecret[0], (uint64_t{key.fx} << 32 | key.fy) ^ kSecret[1])) & (kSlots - 1);
}

const GlyphCoverage* CoverageCache::find(const CoverageKey& key) const noexcept {
  for (uint32_t s = slotOf(key);; s = (s + 1) & (kSlots - 1)) {
    const uint16_t at = slots_[s];
    if (at == 0) return nullptr;
    const GlyphCoverage& c = entries_[at - 1];
    if (c.key == key) return &c;
  }
}

void CoverageCache::clear() noexcept {
  std::memset(slots_, 0, sizeof slots_);
  count_ = 0;
  spanCount_ = 0;
}

void CoverageCache::begin(const CoverageKey& key) noexcept {
  if (count_ >= kCoverageEntries || kCoverageSpans - spanCount_ < kMaxCoverageSpans) {
    clear();
    ++clears_;
  }
  pending_ = GlyphCoverage{};
  pending_.key = key;
  pending_.spanStart = spanCount_;
  pendingFull_ = false;
}

bool CoverageCache::add(int32_t x0, int32_t x1, int32_t y, bool run, float coverage) noexcept {
  auto near = [](int32_t v) { return v >= -kCoverageReach && v <= kCoverageReach; };
  // Failure is sticky: one refused span spoils the whole coverage, since a partial one would draw
  // wrongly. The range test also comes before the narrowing to int16_t below.
  if (pendingFull_ || pending_.spanCount >= kMaxCoverageSpans || !near(x0) || !near(x1) || !near(y)) {
    pendingFull_ = true;
    return false;
  }
  if (pending_.spanCount == 0) {
    pending_.x0 = x0, pending_.x1 = x1, pending_.y0 = y, pending_.y1 = y + 1;
  } else {
    pending_.x0 = x0 < pending_.x0 ? x0 : pending_.x0;
    pending_.x1 = x1 > pending_.x1 ? x1 : pending_.x1;
    // Needs y never to decrease: y0 stays at the first row, and y1 is one past the latest.
    pending_.y1 = y + 1;  // rows come in order
  }
  spans_[pending_.spanStart + pending_.spanCount++] =
      CoverageSpan{int16_t(x0), int16_t(x1), int16_t(y), run ? kRunSpan : kNoSameSpan, coverage};
  return true;
}

const GlyphCoverage& CoverageCache::commit(bool kept) noexcept {
  // A refused coverage is still stored, without spans, so later lookups find the key with kept
  // false instead of a miss.
  if (pendingFull_ || !kept) {
    pending_.kept = false;
    pending_.spanCount = 0;
  }
  // Single pixels of a coverage met before, found through a small table of
  // the first pixel of each coverage (a coverage whose slot is taken by
  // another is simply not linked).
  constexpr uint32_t kFirstSlots = 512;
  struct First {
    uint32_t bits;
    int16_t index;
  };
  First first[kFirstSlots];
  for (First& f : first) f.index = kNoSameSpan;
  CoverageSpan* spans = spans_ + pending_.spanStart;
  for (uint32_t i = 0; i < pending_.spanCount; ++i) {
    CoverageSpan& span = spans[i];
    if (span.isRun()) continue;
    const uint32_t bits = std::bit_cast<uint32_t>(span.coverage);
    // The shift leaves the top 9 bits of the 32-bit product, giving 0 to 511, which fits
    // kFirstSlots.
    First& f = first[(bits * 0x9E3779B1u) >> 23];
    if (f.index == kNoSameSpan) {
      f = First{bits, int16_t(i)};
    } else if (f.bits == bits) {
      // Links by index relative to spanStart: if spans 0 and 3 are both single pixels of coverage
      // 0.5, span 3 gets same = 0. Bits are compared, so only exactly equal values link.
      span.same = f.index;
    }
  }
  const uint32_t index = count_++;
  entries_[index] = pending_;
  // Entry indices are reused after a clear, so a memo left by the previous occupant must be
  // dropped.
  memoValid_[index] = false;
  spanCount_ += pending_.spanCount;
  uint32_t s = slotOf(pending_.key);
  while (slots_[s] != 0) s = (s + 1) & (kSlots - 1);
  slots_[s] = uint16_t(index + 1);
  return entries_[index];
}

}  // namespace vorlin::glyph_cache
