// The per-thread cache of flattened glyph shapes, and the glyph fingerprint
// it keys on.
#include "vorlin/raster/glyph_cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "vorlin/font/font_ttf.hpp"
#include "vorlin/raster/glyph_outline.hpp"

namespace {

namespace font_ttf = vorlin::font_ttf;
using vorlin::glyph_cache::GlyphCache;
using vorlin::glyph_cache::GlyphKey;
using vorlin::glyph_cache::GlyphShapeKind;
using vorlin::glyph_cache::kGlyphCacheEdges;
using vorlin::glyph_cache::kGlyphCacheShapes;
using vorlin::glyph_cache::kMaxGlyphShapeEdges;

GlyphKey keyOf(uint32_t glyph, uint32_t scaleBits = 0x3f800000u) {
  static const int kFace = 0;
  return GlyphKey{&kFace, 0x1234u + glyph, glyph, {scaleBits, 0, 0, scaleBits}};
}

TEST(GlyphCache, KeepsShapesWithTheirEdgesAndBounds) {
  auto cache = std::make_unique<GlyphCache>();
  EXPECT_EQ(cache->find(keyOf(1)), nullptr);
  cache->begin(keyOf(1));
  ASSERT_TRUE(cache->addEdge(1, 2, 3, -4));
  ASSERT_TRUE(cache->addEdge(-5, 0.5f, 2, 6));
  cache->commit(GlyphShapeKind::edges);
  cache->begin(keyOf(2));
  cache->commit(GlyphShapeKind::unreadable);

  const auto* one = cache->find(keyOf(1));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->kind, GlyphShapeKind::edges);
  ASSERT_EQ(cache->edgesOf(*one).size(), 2u);
  EXPECT_EQ(cache->edgesOf(*one)[1].x0, -5);
  EXPECT_EQ(one->minX, -5);
  EXPECT_EQ(one->minY, -4);
  EXPECT_EQ(one->maxX, 3);
  EXPECT_EQ(one->maxY, 6);
  const auto* two = cache->find(keyOf(2));
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->kind, GlyphShapeKind::unreadable);
  EXPECT_EQ(two->edgeCount, 0u);
  // Another scale, face or fingerprint is another shape; a NaN scale is a
  // key like any other.
  EXPECT_EQ(cache->find(keyOf(1, 0x40000000u)), nullptr);
  GlyphKey otherPrint = keyOf(1);
  otherPrint.fingerprint ^= 1;
  EXPECT_EQ(cache->find(otherPrint), nullptr);
  cache->begin(keyOf(3, 0x7fc00000u));
  cache->commit(GlyphShapeKind::edges);
  EXPECT_NE(cache->find(keyOf(3, 0x7fc00000u)), nullptr);
  EXPECT_EQ(cache->shapeCount(), 3u);
}

TEST(GlyphCache, AShapeWithTooManyEdgesIsRefused) {
  auto cache = std::make_unique<GlyphCache>();
  cache->begin(keyOf(7));
  for (uint32_t i = 0; i < kMaxGlyphShapeEdges; ++i) ASSERT_TRUE(cache->addEdge(0, 0, 1, float(i) + 1));
  EXPECT_FALSE(cache->addEdge(0, 0, 1, 1));
  // Never committed: not found, and nothing kept.
  EXPECT_EQ(cache->find(keyOf(7)), nullptr);
  EXPECT_EQ(cache->shapeCount(), 0u);
}

// Full by shapes or by edges, the cache empties itself before the next
// shape and keeps working.
TEST(GlyphCache, EmptiesItselfWhenFull) {
  auto cache = std::make_unique<GlyphCache>();
  for (uint32_t g = 0; g < kGlyphCacheShapes; ++g) {
    cache->begin(keyOf(g));
    ASSERT_TRUE(cache->addEdge(0, 0, float(g), 1));
    cache->commit(GlyphShapeKind::edges);
  }
  EXPECT_EQ(cache->clearCount(), 0u);
  for (uint32_t g = 0; g < kGlyphCacheShapes; ++g) ASSERT_NE(cache->find(keyOf(g)), nullptr) << g;
  cache->begin(keyOf(kGlyphCacheShapes));
  cache->commit(GlyphShapeKind::edges);
  EXPECT_EQ(cache->clearCount(), 1u);
  EXPECT_EQ(cache->shapeCount(), 1u);
  EXPECT_EQ(cache->find(keyOf(0)), nullptr);
  EXPECT_NE(cache->find(keyOf(kGlyphCacheShapes)), nullptr);

  // Shapes of the largest size until the edges run out.
  cache->clear();
  const uint32_t fit = kGlyphCacheEdges / kMaxGlyphShapeEdges;
  for (uint32_t g = 0; g <= fit; ++g) {
    cache->begin(keyOf(g));
    for (uint32_t i = 0; i < kMaxGlyphShapeEdges; ++i) ASSERT_TRUE(cache->addEdge(0, 0, 1, float(g + 1)));
    const auto& shape = cache->commit(GlyphShapeKind::edges);
    ASSERT_EQ(cache->edgesOf(shape).back().y1, float(g + 1));
  }
  EXPECT_EQ(cache->clearCount(), 2u);
  EXPECT_EQ(cache->shapeCount(), 1u);
  EXPECT_NE(cache->find(keyOf(fit)), nullptr);
}

TEST(GlyphFingerprint, FollowsTheBytesAnOutlineIsReadFrom) {
  const auto original = font_ttf::geistRegularBytes();
  std::vector<uint8_t> bytes(original.begin(), original.end());
  font_ttf::Face face = font_ttf::geist_regular;
  face.data = bytes;
  const uint16_t o = face.glyphIndex('o');
  const uint16_t eAcute = face.glyphIndex(0xE9);  // a composite: 'e' and an accent
  const uint16_t e = face.glyphIndex('e');
  const auto printOf = [&](uint16_t g) {
    const auto p = font_ttf::glyphFingerprint(face, g);
    EXPECT_TRUE(p.has_value());
    return p.value_or(0);
  };
  const uint64_t oBefore = printOf(o), eAcuteBefore = printOf(eAcute), eBefore = printOf(e);
  EXPECT_NE(oBefore, eBefore);
  EXPECT_NE(eAcuteBefore, eBefore);
  // The same bytes elsewhere give the same fingerprint.
  std::vector<uint8_t> copy = bytes;
  font_ttf::Face moved = face;
  moved.data = copy;
  EXPECT_EQ(font_ttf::glyphFingerprint(moved, eAcute).value_or(1), eAcuteBefore);

  // A byte of 'e' changed: 'e' and the composite built on it change, 'o'
  // does not.
  auto sliceStart = [&](uint16_t g) {
    const uint64_t at = face.loca_offset + (face.long_loca ? 4 : 2) * uint64_t{g};
    const uint64_t v = face.long_loca ? (uint64_t(bytes[at]) << 24 | uint64_t(bytes[at + 1]) << 16 |
                                         uint64_t(bytes[at + 2]) << 8 | bytes[at + 3])
                                      : 2 * (uint64_t(bytes[at]) << 8 | bytes[at + 1]);
    return face.glyf_offset + v;
  };
  bytes[sliceStart(e) + 3] ^= 1;
  EXPECT_NE(printOf(e), eBefore);
  EXPECT_NE(printOf(eAcute), eAcuteBefore);
  EXPECT_EQ(printOf(o), oBefore);

  // Glyphs that cannot be found have none.
  EXPECT_FALSE(font_ttf::glyphFingerprint(face, face.glyph_count).has_value());
  font_ttf::Face cut = face;
  cut.data = std::span<const uint8_t>(bytes.data(), face.glyf_offset + 4);
  EXPECT_FALSE(font_ttf::glyphFingerprint(cut, o).has_value());
}

}  // namespace
