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
using vorlin::glyph_cache::CoverageCache;
using vorlin::glyph_cache::CoverageKey;
using vorlin::glyph_cache::GlyphCache;
using vorlin::glyph_cache::GlyphKey;
using vorlin::glyph_cache::GlyphShapeKind;
using vorlin::glyph_cache::kGlyphCacheEdges;
using vorlin::glyph_cache::kCoverageEntries;
using vorlin::glyph_cache::kCoverageReach;
using vorlin::glyph_cache::kCoverageSpans;
using vorlin::glyph_cache::kGlyphCacheShapes;
using vorlin::glyph_cache::kMaxCoverageSpans;
using vorlin::glyph_cache::kMaxGlyphShapeEdges;
using vorlin::glyph_cache::kNoSameSpan;

// Drives two caches through the same cycle of begin, add, commit and find, and checks what they
// keep, what they refuse and how they empty themselves when full; a last test checks the
// fingerprint taken from font bytes. Keys are built from a glyph number, with the scale given as
// float bits, 0x3f800000 being 1.0, and coverage keys add two fraction words to that. The face
// pointer is the address of one static, so equal arguments give equal keys. Each test makes its
// own cache on the heap and shares no state with the others.
GlyphKey keyOf(uint32_t glyph, uint32_t scaleBits = 0x3f800000u) {
  static const int kFace = 0;
  return GlyphKey{&kFace, 0x1234u + glyph, glyph, {scaleBits, 0, 0, scaleBits}};
}

TEST(GlyphCache, KeepsShapesWithTheirEdgesAndBounds) {
  auto cache = std::make_unique<GlyphCache>();
  EXPECT_EQ(cache->find(keyOf(1)), nullptr);
  cache->begin(keyOf(1));
  ASSERT_TRUE(cache->addEdge(1, 2, 3, -4));
  // With this edge x takes the values 1, 3, -5 and 2, and y takes 2, -4, 0.5 and 6, so the bounds
  // expected below are -5 to 3 and -4 to 6. Both ends of an edge count.
  ASSERT_TRUE(cache->addEdge(-5, 0.5f, 2, 6));
  cache->commit(GlyphShapeKind::edges);
  cache->begin(keyOf(2));
  // A shape committed as unreadable has no edges but is an entry like the others, so find returns
  // it rather than null.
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
  // 0x7fc00000 is a NaN, which as a float is not equal even to itself. The key holds the bits, and
  // they have to be compared as bits for the find below to succeed.
  cache->begin(keyOf(3, 0x7fc00000u));
  cache->commit(GlyphShapeKind::edges);
  EXPECT_NE(cache->find(keyOf(3, 0x7fc00000u)), nullptr);
  // Keys 1, 2 and 3 were committed; the finds that failed must not have added entries.
  EXPECT_EQ(cache->shapeCount(), 3u);
}

TEST(GlyphCache, AShapeWithTooManyEdgesIsRefused) {
  auto cache = std::make_unique<GlyphCache>();
  cache->begin(keyOf(7));
  for (uint32_t i = 0; i < kMaxGlyphShapeEdges; ++i) ASSERT_TRUE(cache->addEdge(0, 0, 1, float(i) + 1));
  // The limit is inclusive: kMaxGlyphShapeEdges edges fit, and the next one is refused.
  EXPECT_FALSE(cache->addEdge(0, 0, 1, 1));
  // Never committed: not found, and nothing kept.
  EXPECT_EQ(cache->find(keyOf(7)), nullptr);
  EXPECT_EQ(cache->shapeCount(), 0u);
}

// Full by shapes or by edges, the cache empties itself before the next
// shape and keeps working.
TEST(GlyphCache, EmptiesItselfWhenFull) {
  auto cache = std::make_unique<GlyphCache>();
  // Filling up to exactly the limit must not empty the cache yet, so all these keys are still
  // found afterwards.
  for (uint32_t g = 0; g < kGlyphCacheShapes; ++g) {
    cache->begin(keyOf(g));
    ASSERT_TRUE(cache->addEdge(0, 0, float(g), 1));
    cache->commit(GlyphShapeKind::edges);
  }
  EXPECT_EQ(cache->clearCount(), 0u);
  for (uint32_t g = 0; g < kGlyphCacheShapes; ++g) ASSERT_NE(cache->find(keyOf(g)), nullptr) << g;
  // This shape has no edges, so it is the number of shapes alone that forces the emptying.
  cache->begin(keyOf(kGlyphCacheShapes));
  cache->commit(GlyphShapeKind::edges);
  EXPECT_EQ(cache->clearCount(), 1u);
  EXPECT_EQ(cache->shapeCount(), 1u);
  EXPECT_EQ(cache->find(keyOf(0)), nullptr);
  EXPECT_NE(cache->find(keyOf(kGlyphCacheShapes)), nullptr);

  // Shapes of the largest size until the edges run out.
  cache->clear();
  // fit is the number of largest shapes the edge store can hold. The loop includes g == fit and so
  // commits one more than that.
  const uint32_t fit = kGlyphCacheEdges / kMaxGlyphShapeEdges;
  for (uint32_t g = 0; g <= fit; ++g) {
    cache->begin(keyOf(g));
    for (uint32_t i = 0; i < kMaxGlyphShapeEdges; ++i) ASSERT_TRUE(cache->addEdge(0, 0, 1, float(g + 1)));
    const auto& shape = cache->commit(GlyphShapeKind::edges);
    // The edges of each shape end at a height of their own, g + 1, so edges read from another
    // shape's place would show. In the last round this is checked just after the emptying.
    ASSERT_EQ(cache->edgesOf(shape).back().y1, float(g + 1));
  }
  // One emptying came from the shapes and one from the edges; the clear() called above by hand is
  // not counted.
  EXPECT_EQ(cache->clearCount(), 2u);
  EXPECT_EQ(cache->shapeCount(), 1u);
  EXPECT_NE(cache->find(keyOf(fit)), nullptr);
}

CoverageKey coverageOf(uint32_t glyph, uint32_t fx, uint32_t fy = 0) { return CoverageKey{keyOf(glyph), fx, fy}; }

TEST(CoverageCache, KeepsSpansInOrderWithTheirBoundsAndLinksEqualCoverages) {
  auto cache = std::make_unique<CoverageCache>();
  const CoverageKey key = coverageOf(1, 0x3e800000u);  // fx 0.25
  EXPECT_EQ(cache->find(key), nullptr);
  cache->begin(key);
  struct Span {
    int32_t x0, x1, y;
    bool run;
    float coverage;
    int16_t same;  // the link expected
  };
  // A link is the index of the first earlier span of the same coverage that is not a run. Span 5
  // (0.3) therefore links to 0 and not to 2. Span 3 (0.5) has no link, because span 1 has that
  // coverage but is a run, and span 6 then links to 3.
  const Span spans[] = {
      {-2, -1, -3, false, 0.3f, kNoSameSpan}, {-1, 4, -3, true, 0.5f, vorlin::glyph_cache::kRunSpan},
      {4, 5, -3, false, 0.3f, 0},            {-2, -1, -2, false, 0.5f, kNoSameSpan},
      {0, 6, -2, true, 0.3f, vorlin::glyph_cache::kRunSpan},
      {6, 7, -2, false, 0.3f, 0},            {7, 8, 1, false, 0.5f, 3},
  };
  for (const Span& sp : spans) ASSERT_TRUE(cache->add(sp.x0, sp.x1, sp.y, sp.run, sp.coverage));
  const auto& kept = cache->commit();
  EXPECT_TRUE(kept.kept);
  // find has to return the very entry that commit returned, not an equal copy.
  EXPECT_EQ(cache->find(key), &kept);
  EXPECT_EQ(kept.x0, -2);
  EXPECT_EQ(kept.x1, 8);
  EXPECT_EQ(kept.y0, -3);
  // The upper bounds are exclusive: the last span lies on row 1, so y1 is 2.
  EXPECT_EQ(kept.y1, 2);
  const auto got = cache->spansOf(kept);
  ASSERT_EQ(got.size(), std::size(spans));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].x0, spans[i].x0);
    EXPECT_EQ(got[i].y, spans[i].y);
    EXPECT_EQ(got[i].isRun(), spans[i].run);
    // x1 is compared for runs only; the other spans in the table are one pixel wide.
    if (spans[i].run) {
      EXPECT_EQ(got[i].x1, spans[i].x1);
    }
    EXPECT_EQ(got[i].coverage, spans[i].coverage);
    EXPECT_EQ(got[i].same, spans[i].same);
  }
  // Another fraction, shape or fingerprint is another coverage.
  EXPECT_EQ(cache->find(coverageOf(1, 0x3e800000u, 1)), nullptr);
  EXPECT_EQ(cache->find(coverageOf(1, 0)), nullptr);
  EXPECT_EQ(cache->find(coverageOf(2, 0x3e800000u)), nullptr);
  CoverageKey otherPrint = key;
  otherPrint.glyph.fingerprint ^= 1;
  EXPECT_EQ(cache->find(otherPrint), nullptr);
}

// A coverage with too many spans, or reaching too far from the pen, or
// said not to be kept, is remembered as such, without spans.
TEST(CoverageCache, RefusedCoveragesAreRememberedAsNotKept) {
  // fill makes the add calls between begin and commit, and kept is what commit should then report.
  // The lambdas capture nothing, so they convert to a plain function pointer.
  struct Case {
    const char* name;
    void (*fill)(CoverageCache&);
    bool kept;
  };
  const Case cases[] = {
      {"largest kept",
       [](CoverageCache& c) {
         // The rows repeat from 0 to 99, so the number of spans grows to its limit while the spans
         // stay within reach.
         for (uint32_t i = 0; i < kMaxCoverageSpans; ++i) ASSERT_TRUE(c.add(0, 1, int32_t(i % 100), false, 0.5f));
       },
       true},
      {"one span too many",
       [](CoverageCache& c) {
         for (uint32_t i = 0; i < kMaxCoverageSpans; ++i) ASSERT_TRUE(c.add(0, 1, 0, false, 0.5f));
         EXPECT_FALSE(c.add(0, 1, 0, false, 0.5f));
       },
       false},
      {"at the reach", [](CoverageCache& c) { ASSERT_TRUE(c.add(-kCoverageReach, kCoverageReach, kCoverageReach, true, 1)); },
       true},
      {"past the reach on x",
       [](CoverageCache& c) {
         ASSERT_TRUE(c.add(0, 1, 0, false, 0.5f));
         // x0 lies on the reach, but x1 is one past it, and that is enough. The good span added
         // before is lost as well, since the entry must end with no spans.
         EXPECT_FALSE(c.add(kCoverageReach, kCoverageReach + 1, 0, false, 0.5f));
         // Nothing is taken after a refusal.
         EXPECT_FALSE(c.add(0, 1, 1, false, 0.5f));
       },
       false},
      {"past the reach on y", [](CoverageCache& c) { EXPECT_FALSE(c.add(0, 1, -kCoverageReach - 1, false, 0.5f)); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cache = std::make_unique<CoverageCache>();
    cache->begin(coverageOf(3, 0));
    c.fill(*cache);
    const auto& kept = cache->commit();
    EXPECT_EQ(kept.kept, c.kept);
    // The entry exists whether or not its spans were kept, so a null from find means only that the
    // key is not in the cache.
    EXPECT_EQ(cache->find(coverageOf(3, 0)), &kept);
    if (!c.kept) {
      EXPECT_EQ(kept.spanCount, 0u);
    }
  }
  auto cache = std::make_unique<CoverageCache>();
  cache->begin(coverageOf(4, 0));
  ASSERT_TRUE(cache->add(0, 1, 0, false, 0.5f));
  // The span itself fits, so only the false passed to commit makes this coverage one that is not
  // kept.
  EXPECT_FALSE(cache->commit(false).kept);
}

// Full by coverages or by spans, the cache empties itself before the next
// coverage and keeps working.
TEST(CoverageCache, EmptiesItselfWhenFull) {
  auto cache = std::make_unique<CoverageCache>();
  // The glyph stays the same and the x fraction alone tells the keys apart.
  for (uint32_t i = 0; i < kCoverageEntries; ++i) {
    cache->begin(coverageOf(1, i));
    ASSERT_TRUE(cache->add(0, 1, 0, false, float(i)));
    cache->commit();
  }
  EXPECT_EQ(cache->clearCount(), 0u);
  for (uint32_t i = 0; i < kCoverageEntries; ++i) ASSERT_NE(cache->find(coverageOf(1, i)), nullptr) << i;
  // Committed without spans, so the limit on entries is what empties the cache here.
  cache->begin(coverageOf(2, 0));
  cache->commit();
  EXPECT_EQ(cache->clearCount(), 1u);
  EXPECT_EQ(cache->coverageCount(), 1u);
  EXPECT_EQ(cache->find(coverageOf(1, 0)), nullptr);
  EXPECT_NE(cache->find(coverageOf(2, 0)), nullptr);

  // Coverages of the largest size until the spans run out.
  cache->clear();
  const uint32_t fit = kCoverageSpans / kMaxCoverageSpans;
  for (uint32_t g = 0; g <= fit; ++g) {
    cache->begin(coverageOf(g, 0));
    // Row g marks whose spans these are. After the last round, which does not fit beside the
    // others, the row read back must still be its own.
    for (uint32_t i = 0; i < kMaxCoverageSpans; ++i) ASSERT_TRUE(cache->add(0, 1, int32_t(g), false, 0.5f));
    const auto& kept = cache->commit();
    ASSERT_TRUE(kept.kept);
    ASSERT_EQ(cache->spansOf(kept).back().y, int16_t(g));
  }
  EXPECT_EQ(cache->clearCount(), 2u);
  EXPECT_EQ(cache->coverageCount(), 1u);
  EXPECT_NE(cache->find(coverageOf(fit, 0)), nullptr);
}

TEST(GlyphFingerprint, FollowsTheBytesAnOutlineIsReadFrom) {
  const auto original = font_ttf::geistRegularBytes();
  std::vector<uint8_t> bytes(original.begin(), original.end());
  font_ttf::Face face = font_ttf::geist_regular;
  // data is a view of the local copy, so a byte changed in bytes is seen by the next fingerprint
  // without setting up the face again.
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
  // The fallback is 1 because printOf falls back to 0: two missing fingerprints would otherwise
  // compare equal.
  EXPECT_EQ(font_ttf::glyphFingerprint(moved, eAcute).value_or(1), eAcuteBefore);

  // A byte of 'e' changed: 'e' and the composite built on it change, 'o'
  // does not.
  auto sliceStart = [&](uint16_t g) {
    // loca holds one big-endian entry for each glyph: four bytes with the offset into glyf, or two
    // bytes with half of it. In the short form the bytes 0x01 0x20 are 288, so the glyph starts
    // 576 bytes into glyf.
    const uint64_t at = face.loca_offset + (face.long_loca ? 4 : 2) * uint64_t{g};
    const uint64_t v = face.long_loca ? (uint64_t(bytes[at]) << 24 | uint64_t(bytes[at + 1]) << 16 |
                                         uint64_t(bytes[at + 2]) << 8 | bytes[at + 3])
                                      : 2 * (uint64_t(bytes[at]) << 8 | bytes[at + 1]);
    return face.glyf_offset + v;
  };
  // Byte 3 is the low byte of xMin in the glyph's header. Flipping a bit there changes the data
  // but not the contour count before it, so 'e' is still read as the same kind of glyph.
  bytes[sliceStart(e) + 3] ^= 1;
  EXPECT_NE(printOf(e), eBefore);
  EXPECT_NE(printOf(eAcute), eAcuteBefore);
  EXPECT_EQ(printOf(o), oBefore);

  // Glyphs that cannot be found have none.
  EXPECT_FALSE(font_ttf::glyphFingerprint(face, face.glyph_count).has_value());
  font_ttf::Face cut = face;
  // The view ends four bytes into glyf, which is less than one glyph header of ten bytes, so the
  // outline of 'o' cannot lie inside it.
  cut.data = std::span<const uint8_t>(bytes.data(), face.glyf_offset + 4);
  EXPECT_FALSE(font_ttf::glyphFingerprint(cut, o).has_value());
}

}  // namespace
