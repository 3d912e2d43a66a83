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

}  // namespace vorlin::glyph_cache
