#pragma once
// Glyph outlines flattened once per size. What a glyph looks like does not
// depend on where it lands: its outline through the linear part of the map
// to device pixels, cut into straight edges relative to the pen, is kept here
// so that a line of text reads and flattens each outline once. A text draw
// adds the pen to the kept edges and sweeps them.
//
// The cache is per thread (LazyTls) and of fixed size: a budget of shapes
// and of stored edges, all emptied at once when the next shape would not
// fit. Nothing is allocated after a thread's first use.
#include <cstdint>
#include <span>

namespace vorlin::glyph_cache {

// What a flattened outline depends on: the face's bytes (where they lie, and
// the fingerprint of the glyph's own bytes, so that bytes changed in place
// never meet an old shape), the glyph, and the linear part of the map from
// font units to device pixels, as bits (a NaN key still equals itself).
struct GlyphKey {
  const void* faceData = nullptr;
  uint64_t fingerprint = 0;
  uint32_t glyph = 0;
  uint32_t linear[4] = {0, 0, 0, 0};

  [[nodiscard]] bool operator==(const GlyphKey&) const noexcept = default;
};

// A straight piece of an outline, pen-relative device pixels. Only pieces
// that can cross a sub-scanline are kept: finite and not horizontal.
struct GlyphEdge {
  float x0, y0, x1, y1;
};

enum class GlyphShapeKind : uint8_t {
  edges,       // the outline's edges (none for a blank glyph such as a space)
  unreadable,  // the outline could not be read or flattened: drawn as a box
};

struct GlyphShape {
  GlyphKey key;
  GlyphShapeKind kind = GlyphShapeKind::edges;
  uint32_t edgeStart = 0;
  uint32_t edgeCount = 0;
  // The edges' bounds, pen-relative; meaningful when edgeCount > 0.
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

inline constexpr uint32_t kGlyphCacheShapes = 1024;
inline constexpr uint32_t kGlyphCacheEdges = 32768;
// A glyph with more edges than this is not kept (it is flattened each time).
inline constexpr uint32_t kMaxGlyphShapeEdges = 4096;

// The hash of a key, shared by the stores below.
[[nodiscard]] uint64_t hashOf(const GlyphKey& key) noexcept;

class GlyphCache {
 public:
  // The kept shape of `key`, or null.
  [[nodiscard]] const GlyphShape* find(const GlyphKey& key) const noexcept;

  // Starts the shape of `key` (not yet findable), emptying the cache first
  // when another shape of up to kMaxGlyphShapeEdges edges would not fit.
  void begin(const GlyphKey& key) noexcept;
  // One edge of the started shape; false once the shape has more than
  // kMaxGlyphShapeEdges, after which the shape cannot be kept.
  [[nodiscard]] bool addEdge(float x0, float y0, float x1, float y1) noexcept;
  // Keeps the started shape as `kind` and returns it.
  const GlyphShape& commit(GlyphShapeKind kind) noexcept;

  [[nodiscard]] std::span<const GlyphEdge> edgesOf(const GlyphShape& shape) const noexcept {
    return {edges_ + shape.edgeStart, shape.edgeCount};
  }

  void clear() noexcept;
  [[nodiscard]] uint32_t shapeCount() const noexcept { return shapeCount_; }
  // How often the cache was emptied to make room.
  [[nodiscard]] uint64_t clearCount() const noexcept { return clears_; }

 private:
  static constexpr uint32_t kSlots = 2 * kGlyphCacheShapes;

  [[nodiscard]] static uint32_t slotOf(const GlyphKey& key) noexcept;

  uint32_t shapeCount_ = 0;
  uint32_t edgeCount_ = 0;
  uint64_t clears_ = 0;
  GlyphShape pending_{};
  // Open addressing: a shape's index + 1, 0 for an empty slot.
  uint16_t slots_[kSlots] = {};
  GlyphShape shapes_[kGlyphCacheShapes] = {};
  GlyphEdge edges_[kGlyphCacheEdges] = {};
};

// A glyph's finished coverage. Swept on a grid whose origin is the pen's
// whole pixels, a glyph's coverage depends on where it lands only through
// the pen's fraction of a pixel, so a shape seen at the same fraction again
// is not swept again: what the sweep handed its sink is kept, in order, and
// replayed through the same blends.
struct CoverageKey {
  GlyphKey glyph;
  uint32_t fx = 0, fy = 0;  // the pen's fraction, as bits

  [[nodiscard]] bool operator==(const CoverageKey&) const noexcept = default;
};

// Pixels x0..x1-1 of row y on the glyph's grid at one coverage: a run of
// the sweep's, or one pixel it handed over alone.
struct CoverageSpan {
  int16_t x0, x1, y;
  // For a single pixel, the index in its coverage of the first single pixel
  // before it of the very same coverage (kNoSameSpan when none): over the
  // same backdrop bytes their blends are the same bytes. kRunSpan marks a
  // run.
  int16_t same;
  float coverage;

  [[nodiscard]] bool isRun() const noexcept;
};

inline constexpr int16_t kNoSameSpan = -1, kRunSpan = -2;
inline bool CoverageSpan::isRun() const noexcept { return same == kRunSpan; }

struct GlyphCoverage {
  CoverageKey key;
  uint32_t spanStart = 0;
  uint32_t spanCount = 0;
  // The pixels the spans cover, x1 and y1 exclusive; meaningful when
  // spanCount > 0.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // False for a glyph whose coverage could not be kept (too many spans,
  // too far from the pen, too wide to sweep whole): it is swept each time,
  // without trying to keep it again.
  bool kept = true;
};

inline constexpr uint32_t kCoverageEntries = 8192;
inline constexpr uint32_t kCoverageSpans = 1u << 18;
// A coverage with more spans than this is not kept (it is swept each time).
inline constexpr uint32_t kMaxCoverageSpans = 8192;
// Kept coverages lie within this many pixels of the pen on either axis,
// which a span's coordinates hold.
inline constexpr int32_t kCoverageReach = 8192;

// Per thread (LazyTls), of fixed size like GlyphCache, emptied at once when
// the next coverage might not fit.
class CoverageCache {
 public:
  // An empty cache is all zeros but for entries it writes before it reads
  // them: the per-thread cache begins as its zero pages.
  static constexpr bool kStartsAsZeroPages = true;
  [[nodiscard]] const GlyphCoverage* find(const CoverageKey& key) const noexcept;

  // Starts the coverage of `key` (not yet findable), emptying the cache
  // first when another coverage of up to kMaxCoverageSpans would not fit.
  void begin(const CoverageKey& key) noexcept;
  // One span of the started coverage; false once it has more than
  // kMaxCoverageSpans or a coordinate beyond kCoverageReach, after which it
  // cannot be kept.
  [[nodiscard]] bool add(int32_t x0, int32_t x1, int32_t y, bool run, float coverage) noexcept;
  // Keeps the started coverage and returns it, as not kept when `add`
  // refused a span of it or `kept` is false.
  const GlyphCoverage& commit(bool kept = true) noexcept;

  [[nodiscard]] std::span<const CoverageSpan> spansOf(const GlyphCoverage& c) const noexcept {
    return {spans_ + c.spanStart, c.spanCount};
  }

  // What the last replay of a kept coverage blended: its colour and opacity
  // (as bits), and per span the destination's bytes before and after. A
  // blend is a function of those, so a pixel over the same bytes in the
  // same paint takes the remembered result.
  struct BlendMemo {
    uint32_t* before;
    uint32_t* after;
    uint32_t* paint;  // 5 words: colour r, g, b, a and opacity; valid[0]
    bool* valid;
  };
  [[nodiscard]] BlendMemo memoOf(const GlyphCoverage& c) noexcept {
    const size_t index = size_t(&c - entries_);
    return BlendMemo{before_ + c.spanStart, after_ + c.spanStart, memoPaint_[index], &memoValid_[index]};
  }

  void clear() noexcept;
  [[nodiscard]] uint32_t coverageCount() const noexcept { return count_; }
  [[nodiscard]] uint64_t clearCount() const noexcept { return clears_; }

 private:
  static constexpr uint32_t kSlots = 2 * kCoverageEntries;

  [[nodiscard]] static uint32_t slotOf(const CoverageKey& key) noexcept;

  uint32_t count_ = 0;
  uint32_t spanCount_ = 0;
  uint64_t clears_ = 0;
  GlyphCoverage pending_{};
  bool pendingFull_ = false;
  uint16_t slots_[kSlots] = {};
  GlyphCoverage entries_[kCoverageEntries] = {};
  CoverageSpan spans_[kCoverageSpans] = {};
  uint32_t memoPaint_[kCoverageEntries][5] = {};
  bool memoValid_[kCoverageEntries] = {};
  uint32_t before_[kCoverageSpans] = {};
  uint32_t after_[kCoverageSpans] = {};
};

}  // namespace vorlin::glyph_cache
