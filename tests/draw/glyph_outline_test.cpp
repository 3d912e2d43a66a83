/*
 * Builds TrueType glyphs byte by byte, wraps them in a minimal in-memory font and checks the path
 * elements that glyphOutlineInner appends to an OutlineBuilder. Most tests run the same way:
 * simpleGlyph or compositeGlyph encodes the glyph data, TinyFont lays out 'loca' and 'glyf' around
 * it, and the result is compared as a list of verbs and points or as an expected error. The last
 * two tests use the built-in faces instead, one checking every glyph against FreeType and one
 * feeding damaged copies. Reads append to the builder, so a builder used again for a checked count
 * has to go through reset first.
 */
#include "vorlin/raster/glyph_outline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "support/freetype_face.hpp"
#include "support/test_rng.hpp"
#include FT_OUTLINE_H

namespace font_ttf = vorlin::font_ttf;
using vorlin::ErrorName;
using vorlin::commands::Affine;
using vorlin::commands::CanvasPathVerb;
using vorlin::commands::kIdentity;
using vorlin::commands::Point;

namespace {

// Coordinates are absolute font units; simpleGlyph turns them into the deltas the format stores. A
// point with `on` false is the control point of a quadratic curve.
struct OutlinePoint {
  int16_t x, y;
  bool on;
};
using Contour = std::vector<OutlinePoint>;

// Font data is big-endian, so the high byte goes first. Signed values arrive already cast to
// uint16_t and keep their two's complement bits: -5 is written as FF FB.
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// A simple glyph with every flag plain: one flag byte per point and 16-bit
// coordinate deltas.
std::vector<uint8_t> simpleGlyph(const std::vector<Contour>& contours) {
  std::vector<uint8_t> b;
  put16(b, static_cast<uint16_t>(contours.size()));
  // Four zeros stand in the place of the bounding box. With the contour count before them, the
  // endPts array starts at byte 10, which the refusal tests rely on when they patch bytes 10 to
  // 13.
  for (int i = 0; i < 4; ++i) put16(b, 0);
  uint16_t end = 0;
  std::vector<OutlinePoint> all;
  for (const auto& c : contours) {
    end = static_cast<uint16_t>(end + c.size());
    // endPts holds the index of each contour's last point, counted over the whole glyph. Two
    // contours of two points each give 1 and 3.
    put16(b, static_cast<uint16_t>(end - 1));
    all.insert(all.end(), c.begin(), c.end());
  }
  // An instruction length of zero, so the flags follow directly.
  put16(b, 0);
  // Bit 0 marks an on-curve point. The short, same and repeat bits stay clear, which is what makes
  // each coordinate a full 16-bit delta.
  for (const auto& p : all) b.push_back(p.on ? 1 : 0);
  int16_t prev = 0;
  // The previous value carries over from one contour to the next, as the format has a single
  // running position for the glyph. All x deltas come before the first y delta.
  for (const auto& p : all) put16(b, static_cast<uint16_t>(p.x - prev)), prev = p.x;
  prev = 0;
  for (const auto& p : all) put16(b, static_cast<uint16_t>(p.y - prev)), prev = p.y;
  return b;
}

// One reference to another glyph. The flags decide how dx and dy are encoded and how many matrix
// values must be present: none, one for 0x08, two for 0x40 and four for 0x80. Nothing here checks
// that the two agree.
struct Component {
  uint16_t flags;  // ARGS_ARE_XY_VALUES and the offset and matrix bits
  uint16_t glyph;
  int16_t dx, dy;
  std::vector<float> matrix;  // as many values as the flags ask for
};

std::vector<uint8_t> compositeGlyph(const std::vector<Component>& components) {
  std::vector<uint8_t> b;
  // A contour count of -1 marks the glyph as composite.
  put16(b, 0xFFFF);
  for (int i = 0; i < 4; ++i) put16(b, 0);
  for (size_t i = 0; i < components.size(); ++i) {
    const auto& c = components[i];
    // Bit 0x20 says that another component follows. It is set on all but the last one, so callers
    // leave it out of their flags.
    put16(b, static_cast<uint16_t>(c.flags | (i + 1 < components.size() ? 0x20 : 0)));
    put16(b, c.glyph);
    // Bit 0 selects 16-bit arguments; without it each argument is one signed byte, so dx and dy
    // must then lie in -128 to 127.
    if ((c.flags & 1) != 0) {
      put16(b, static_cast<uint16_t>(c.dx));
      put16(b, static_cast<uint16_t>(c.dy));
    } else {
      b.push_back(static_cast<uint8_t>(static_cast<int8_t>(c.dx)));
      b.push_back(static_cast<uint8_t>(static_cast<int8_t>(c.dy)));
    }
    // Matrix values are 2.14 fixed point: 0.5 becomes 8192 and -1.0 becomes -16384. The range is
    // -2 up to just below 2.
    for (const float m : c.matrix) put16(b, static_cast<uint16_t>(static_cast<int16_t>(m * 16384.0f)));
  }
  return b;
}

// 'loca' (long or short) at offset 0 followed by 'glyf'; the face points
// into `bytes`.
struct TinyFont {
  std::vector<uint8_t> bytes;
  font_ttf::Face face;

  explicit TinyFont(const std::vector<std::vector<uint8_t>>& glyphs, bool longLoca = true) {
    std::vector<uint8_t> glyf;
    // There is one more entry than there are glyphs, since glyph i spans offsets i to i + 1. Two
    // equal neighbours mean an empty glyph.
    std::vector<uint32_t> offsets{0};
    for (const auto& g : glyphs) {
      glyf.insert(glyf.end(), g.begin(), g.end());
      // Short 'loca' entries hold half the offset, so every glyph must start at an even one. The
      // padding byte also counts towards the glyph's length, which matters when a test cuts a
      // glyph to an odd size.
      if (glyf.size() % 2 != 0) glyf.push_back(0);
      offsets.push_back(static_cast<uint32_t>(glyf.size()));
    }
    for (const uint32_t o : offsets) {
      if (longLoca) {
        put16(bytes, static_cast<uint16_t>(o >> 16));
        put16(bytes, static_cast<uint16_t>(o));
      } else {
        put16(bytes, static_cast<uint16_t>(o / 2));
      }
    }
    face.loca_offset = 0;
    // At this point `bytes` holds only 'loca', so its size is both the length of that table and
    // the offset where 'glyf' will start.
    face.loca_length = bytes.size();
    face.glyf_offset = bytes.size();
    face.glyf_length = glyf.size();
    bytes.insert(bytes.end(), glyf.begin(), glyf.end());
    // Set only after the last insert, because growing the vector can move its storage. Tests may
    // later overwrite bytes in place and the face sees the change, but they must not resize the
    // vector.
    face.data = bytes;
    face.glyph_count = static_cast<uint16_t>(glyphs.size());
    face.long_loca = longLoca;
    face.units_per_em = 1000;
  }
};

std::unique_ptr<font_ttf::OutlineBuilder> newBuilder() { return std::make_unique<font_ttf::OutlineBuilder>(); }

// Makes a builder ready for another read. Old elements stay in the array, which is harmless to the
// checks here because they stop at `count`.
void reset(font_ttf::OutlineBuilder& b) {
  b.count = 0;
  b.open = false;
}

struct Element {
  CanvasPathVerb verb;
  std::vector<Point> points;
};

// Copies the elements in use into a form that holds just the points each verb has. Verbs other
// than move, line and quad are listed without points, so an unexpected one fails on the verb or on
// the number of points.
std::vector<Element> elementsOf(const font_ttf::OutlineBuilder& b) {
  std::vector<Element> out;
  for (uint64_t i = 0; i < b.count; ++i) {
    const auto& e = b.elements[i];
    switch (e.verb) {
      case CanvasPathVerb::move_to:
      case CanvasPathVerb::line_to:
        out.push_back({e.verb, {e.p0}});
        break;
      case CanvasPathVerb::quad_to:
        out.push_back({e.verb, {e.p0, e.p1}});
        break;
      default:
        out.push_back({e.verb, {}});
        break;
    }
  }
  return out;
}

void expectElements(const font_ttf::OutlineBuilder& b, const std::vector<Element>& want) {
  const auto got = elementsOf(b);
  // The ASSERT checks guard the indexing below. They leave only this helper, so the calling test
  // carries on after a mismatch.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].verb, want[i].verb);
    ASSERT_EQ(got[i].points.size(), want[i].points.size());
    for (size_t k = 0; k < got[i].points.size(); ++k) {
      EXPECT_FLOAT_EQ(got[i].points[k].x, want[i].points[k].x);
      EXPECT_FLOAT_EQ(got[i].points[k].y, want[i].points[k].y);
    }
  }
}

// Applies the transform independently of the code under test. With a = 2, d = -2, b = c = 0, tx =
// 5 and ty = 7, the point (10, 0) becomes (25, 7).
Point map(const Affine& t, Point p) { return Point{t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty}; }

constexpr auto M = CanvasPathVerb::move_to;
constexpr auto L = CanvasPathVerb::line_to;
constexpr auto Q = CanvasPathVerb::quad_to;
constexpr auto Z = CanvasPathVerb::close;

TEST(GlyphOutline, SpaceGlyphAppendsNothing) {
  // The empty glyph gives 'loca' entries 0, 0 and 24: glyph 0 has no bytes at all, not even a
  // header, and must still succeed. Glyph 1 only keeps 'glyf' from being empty.
  const TinyFont font({{}, simpleGlyph({{{0, 0, true}, {1, 1, true}}})});
  auto b = newBuilder();
  ASSERT_TRUE(font_ttf::glyphOutlineInner(font.face, 0, kIdentity, *b, 0).has_value());
  EXPECT_EQ(b->count, 0u);
}

TEST(GlyphOutline, FourOnCurvePointsMakeASquare) {
  const TinyFont font({simpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}, {0, 10, true}}})});
  auto b = newBuilder();
  ASSERT_TRUE(font_ttf::glyphOutlineInner(font.face, 0, kIdentity, *b, 0).has_value());
  // Four points give six elements, because the edge back to the start is written as a line of its
  // own before the close.
  expectElements(*b, {{M, {{0, 0}}}, {L, {{10, 0}}}, {L, {{10, 10}}}, {L, {{0, 10}}}, {L, {{0, 0}}}, {Z, {}}});
}

TEST(GlyphOutline, FourOffCurvePointsStartAtAMidpoint) {
  const TinyFont font({simpleGlyph({{{0, 0, false}, {10, 0, false}, {10, 10, false}, {0, 10, false}}})});
  auto b = newBuilder();
  ASSERT_TRUE(font_ttf::glyphOutlineInner(font.face, 0, kIdentity, *b, 0).has_value());
  // With no on-curve point to start from, the path begins halfway between the last point (0, 10)
  // and the first (0, 0), at (0, 5). Each curve then ends halfway to the next control point, and
  // the last one returns to (0, 5).
  expectElements(*b, {{M, {{0, 5}}},
                      {Q, {{0, 0}, {5, 0}}},
                      {Q, {{10, 0}, {10, 5}}},
                      {Q, {{10, 10}, {5, 10}}},
                      {Q, {{0, 10}, {0, 5}}},
                      {Z, {}}});
}

TEST(GlyphOutline, MixedContourUnderATransform) {
  // Starts at the first on-curve point (index 1); midpoints are taken before
  // the transform.
  const TinyFont font({simpleGlyph({{{0, 0, false}, {10, 0, true}, {20, 10, false}, {20, 20, true}},
                                    {{100, 100, true}, {110, 100, true}, {110, 110, false}}})});
  const Affine t{2, 0, 0, -2, 5, 7};
  auto b = newBuilder();
  ASSERT_TRUE(font_ttf::glyphOutlineInner(font.face, 0, t, *b, 0).has_value());
  // The skipped point at index 0 comes last, as the control point of the curve back to (10, 0).
  // Both contours end in a curve that already reaches the start, so no closing line is expected
  // before the close.
  expectElements(*b, {{M, {map(t, {10, 0})}},
                      {Q, {map(t, {20, 10}), map(t, {20, 20})}},
                      {Q, {map(t, {0, 0}), map(t, {10, 0})}},
                      {Z, {}},
                      {M, {map(t, {100, 100})}},
                      {L, {map(t, {110, 100})}},
                      {Q, {map(t, {110, 110}), map(t, {100, 100})}},
                      {Z, {}}});
}

TEST(GlyphOutline, RepeatedFlagsAndShortCoordinates) {
  std::vector<uint8_t> g;
  put16(g, 1);
  for (int i = 0; i < 4; ++i) put16(g, 0);
  put16(g, 2);  // endPts
  put16(g, 0);  // no instructions
  // Points 0 and 1: on, both coordinates short and positive, one repeat.
  // Point 2: x short and negative, y unchanged.
  for (const uint8_t v : {0x3F, 1, 0x23}) g.push_back(v);
  // The x deltas 5, 5 and -3 give 5, 10 and 7.
  for (const uint8_t v : {5, 5, 3}) g.push_back(v);
  // Only two y bytes, as point 2 stores none: y runs 6, 12, 12.
  for (const uint8_t v : {6, 6}) g.push_back(v);
  for (const bool longLoca : {true, false}) {
    const TinyFont font({g}, longLoca);
    auto b = newBuilder();
    ASSERT_TRUE(font_ttf::glyphOutlineInner(font.face, 0, kIdentity, *b, 0).has_value());
    expectElements(*b, {{M, {{5, 6}}}, {L, {{10, 12}}}, {L, {{7, 12}}}, {L, {{5, 6}}}, {Z, {}}});
  }
}

TEST(GlyphOutline, CompositeMatrixLeavesOffsetsToTheParent) {
  const auto triangle = simpleGlyph({{{0, 0, true}, {100, 0, true}, {0, 50, false}}});
  struct Case {
    uint16_t flags;
    std::vector<float> matrix;
    float m00, m01, m10, m11;  // x' = m00·x + m10·y, y' = m01·x + m11·y
  };
  // The cases cover no matrix, one scale, separate x and y scales, a quarter turn and a general
  // matrix. All the values are exact in 2.14, so encoding them loses nothing.
  const std::vector<Case> cases{
      {0x0003, {}, 1, 0, 0, 1},
      {0x000B, {0.5f}, 0.5f, 0, 0, 0.5f},
      {0x0043, {0.5f, -1.0f}, 0.5f, 0, 0, -1.0f},
      {0x0083, {0.0f, 1.0f, -1.0f, 0.0f}, 0, 1, -1, 0},
      {0x0083, {0.25f, 0.5f, -0.75f, 1.5f}, 0.25f, 0.5f, -0.75f, 1.5f},
  };
  const Affine t{2, 0.5f, -1, 3, 1, -4};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // The second component has byte-sized offsets and no matrix. It shows that neither the matrix
    // nor the offset of the first one carries over to it.
    const TinyFont font({triangle, compositeGlyph({{c.flags, 0, 10, 20, c.matrix}, {0x0002, 0, -5, 3, {}}})});
    auto b = newBuilder();
    ASSERT_TRUE(font_ttf::glyphOutlineInner(font.face, 1, t, *b, 0).has_value());
    // The component's matrix applies to the points but not to its offset, which goes through the
    // parent's transform alone. For a scale of 0.5, (100, 0) lands at (60, 20) in the parent's
    // space; scaling the offset as well would give (55, 10).
    const auto first = [&](Point p) {
      const Point local{c.m00 * p.x + c.m10 * p.y, c.m01 * p.x + c.m11 * p.y};
      const Point off = map(t, {10, 20});
      const Point lin = map(t, local);
      // Both mapped points include the parent's translation, so it is taken off once.
      return Point{lin.x - t.tx + off.x, lin.y - t.ty + off.y};
    };
    const auto second = [&](Point p) { return map(t, {p.x - 5, p.y + 3}); };
    expectElements(*b, {{M, {first({0, 0})}},
                        {L, {first({100, 0})}},
                        {Q, {first({0, 50}), first({0, 0})}},
                        {Z, {}},
                        {M, {second({0, 0})}},
                        {L, {second({100, 0})}},
                        {Q, {second({0, 50}), second({0, 0})}},
                        {Z, {}}});
  }
}

TEST(GlyphOutline, OverflowKeepsWhatWasAppended) {
  Contour ring;
  for (int16_t i = 0; i < 200; ++i) ring.push_back({i, static_cast<int16_t>(i % 2), true});
  // Seven copies of the ring would need 7 × 202 = 1414 elements, so the test depends on
  // kOutlineCapacity being smaller than that.
  std::vector<Component> components(7, Component{0x0002, 0, 0, 0, {}});
  const TinyFont font({simpleGlyph({ring}), compositeGlyph(components)});
  auto b = newBuilder();
  ASSERT_TRUE(font_ttf::glyphOutlineInner(font.face, 0, kIdentity, *b, 0).has_value());
  // One move, 199 lines, the closing line and the close.
  EXPECT_EQ(b->count, 202u);
  reset(*b);
  const auto s = font_ttf::glyphOutlineInner(font.face, 1, kIdentity, *b, 0);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), ErrorName::VectorPathTooComplex);
  // The builder is filled to the last slot before the error is returned, and nothing is rolled
  // back. A caller that sees the error has to discard the partial path itself.
  EXPECT_EQ(b->count, font_ttf::kOutlineCapacity);
  EXPECT_EQ(b->elements[0].verb, CanvasPathVerb::move_to);
}

// Drops bytes from the end. `bytes` must not exceed the glyph's size, or the unsigned subtraction
// wraps round.
std::vector<uint8_t> cutShort(std::vector<uint8_t> g, size_t bytes) {
  g.resize(g.size() - bytes);
  return g;
}

TEST(GlyphOutline, RefusalsOfHandBuiltGlyphs) {
  const auto square = simpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}, {0, 10, true}}});
  // endPts 3 then 3: a contour without points.
  const auto twoContours = simpleGlyph({{{0, 0, true}, {1, 0, true}}, {{2, 2, true}, {3, 3, true}}});
  auto repeatedEnd = twoContours;
  repeatedEnd[12] = 0;
  repeatedEnd[13] = 1;  // endPts 1, 1
  auto lastTooHigh = square;
  // Bytes 10 and 11 are the only endPts entry. The glyph has just 34 bytes, too few for that many
  // points, yet the expected error is the one for complexity and not the one for short data.
  lastTooHigh[10] = 0x04;
  lastTooHigh[11] = 0x00;  // endPts 1024
  std::vector<uint8_t> manyContours;
  put16(manyContours, 129);
  for (int i = 0; i < 4; ++i) put16(manyContours, 0);
  // Each contour has a single point, so the ends 0 to 128 do increase and only the number of
  // contours is at fault.
  for (uint16_t i = 0; i < 129; ++i) put16(manyContours, i);
  put16(manyContours, 0);
  std::vector<uint8_t> repeatPast;  // 3 points, flag repeated 3 more times
  put16(repeatPast, 1);
  for (int i = 0; i < 4; ++i) put16(repeatPast, 0);
  put16(repeatPast, 2);
  put16(repeatPast, 0);
  // 0x39 sets on-curve, repeat, and both the x and y unchanged bits, so no coordinate bytes are
  // needed. The zeros after the repeat count keep the data from running out, which leaves the
  // repeat as the only reason to fail.
  for (const uint8_t v : {0x39, 3, 0, 0, 0, 0, 0, 0}) repeatPast.push_back(v);
  // Three bytes and not one: TinyFont pads the 31 bytes to 32, which still leaves the y deltas two
  // bytes short of the 34 needed. The padding would hide a cut of one byte.
  const auto truncated = cutShort(square, 3);
  const Component plain{0x0002, 0, 0, 0, {}};
  // Without bit 0x02 the two arguments are point numbers to line up, not offsets.
  const Component pointMatched{0x0000, 0, 0, 0, {}};

  // `glyphs` become the font's glyphs in order, `glyph` is the index to read and `want` the exact
  // error expected.
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> glyphs;
    uint16_t glyph;
    ErrorName want;
  };
  const std::vector<Case> cases{
      {"glyph past the face", {square}, 1, ErrorName::FontParseFailed},
      {"endPts not increasing", {repeatedEnd}, 0, ErrorName::FontParseFailed},
      {"1024 points", {lastTooHigh}, 0, ErrorName::FontGlyphTooComplex},
      {"129 contours", {manyContours}, 0, ErrorName::FontGlyphTooComplex},
      {"composite cut short", {square, cutShort(compositeGlyph({plain}), 2)}, 1, ErrorName::FontParseFailed},
      {"flag repeat past the points", {repeatPast}, 0, ErrorName::FontParseFailed},
      {"coordinates cut short", {truncated}, 0, ErrorName::FontParseFailed},
      {"point-matched component", {square, compositeGlyph({pointMatched})}, 1, ErrorName::FontGlyphTooComplex},
      {"nine components",
       {square, compositeGlyph(std::vector<Component>(9, plain))},
       1,
       ErrorName::FontGlyphTooComplex},
      {"component past the face", {square, compositeGlyph({{0x0002, 7, 0, 0, {}}})}, 1, ErrorName::FontParseFailed},
      {"component of itself", {square, compositeGlyph({{0x0002, 1, 0, 0, {}}})}, 1, ErrorName::FontGlyphTooComplex},
      {"nesting five levels below",
       {square, compositeGlyph({{0x0002, 0, 0, 0, {}}}), compositeGlyph({{0x0002, 1, 0, 0, {}}}),
        compositeGlyph({{0x0002, 2, 0, 0, {}}}), compositeGlyph({{0x0002, 3, 0, 0, {}}}),
        compositeGlyph({{0x0002, 4, 0, 0, {}}})},
       5,
       ErrorName::FontGlyphTooComplex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TinyFont font(c.glyphs);
    auto b = newBuilder();
    const auto s = font_ttf::glyphOutlineInner(font.face, c.glyph, kIdentity, *b, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), c.want);
  }
  // The list of contours is checked before anything is appended.
  {
    // The first contour, ending at point 1, is fine by itself. A reader that appended contours as
    // it checked them would leave elements behind here.
    const TinyFont font({repeatedEnd});
    auto b = newBuilder();
    EXPECT_FALSE(font_ttf::glyphOutlineInner(font.face, 0, kIdentity, *b, 0).has_value());
    EXPECT_EQ(b->count, 0u);
  }
  // A glyph four levels below still reads, as do eight components.
  {
    // Glyphs 1 to 5 each refer to the one before, so glyph 4 reaches the square at glyph 0 after
    // four steps. Glyph 6 is the square eight times over. Both sit right at the limits that the
    // cases above exceed.
    const TinyFont font({square, compositeGlyph({plain}), compositeGlyph({{0x0002, 1, 0, 0, {}}}),
                         compositeGlyph({{0x0002, 2, 0, 0, {}}}), compositeGlyph({{0x0002, 3, 0, 0, {}}}),
                         compositeGlyph({{0x0002, 4, 0, 0, {}}}), compositeGlyph(std::vector<Component>(8, plain))});
    auto b = newBuilder();
    EXPECT_TRUE(font_ttf::glyphOutlineInner(font.face, 4, kIdentity, *b, 0).has_value());
    EXPECT_EQ(b->count, 6u);
    reset(*b);
    EXPECT_TRUE(font_ttf::glyphOutlineInner(font.face, 6, kIdentity, *b, 0).has_value());
    // Eight squares of six elements each.
    EXPECT_EQ(b->count, 48u);
  }
}

TEST(GlyphOutline, LocaEntriesOutOfOrderOrPastGlyf) {
  const auto square = simpleGlyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}, {0, 10, true}}});
  for (const bool longLoca : {true, false}) {
    TinyFont backwards({square, square}, longLoca);
    // Glyph 1 ends before it starts once its end entry points at 0.
    const size_t width = longLoca ? 4 : 2;
    // Entry 2 is where glyph 1 ends. Zeroing it turns the range 34 to 68 into 34 to 0, in place,
    // so the face still points at valid storage.
    std::fill(backwards.bytes.begin() + static_cast<ptrdiff_t>(2 * width),
              backwards.bytes.begin() + static_cast<ptrdiff_t>(3 * width), uint8_t{0});
    auto b = newBuilder();
    auto s = font_ttf::glyphOutlineInner(backwards.face, 1, kIdentity, *b, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), ErrorName::FontParseFailed);

    TinyFont shortGlyf({square}, longLoca);
    // The bytes are still in the buffer; only the table's stated length shrinks, to 32, while
    // 'loca' says the glyph ends at 34. The end must therefore be checked against the 'glyf'
    // length and not just the size of the data.
    shortGlyf.face.glyf_length -= 2;
    s = font_ttf::glyphOutlineInner(shortGlyf.face, 0, kIdentity, *b, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), ErrorName::FontParseFailed);

    TinyFont noLoca({square}, longLoca);
    // One byte is left at this offset, too few for an entry of either width.
    noLoca.face.loca_offset = noLoca.bytes.size() - 1;
    s = font_ttf::glyphOutlineInner(noLoca.face, 0, kIdentity, *b, 0);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), ErrorName::FontParseFailed);
  }
}

// Every glyph of the built-in faces, against FreeType's control box of the
// unscaled outline.
TEST(GlyphOutline, BuiltInFacesMatchFreeTypeControlBoxes) {
  const std::pair<const font_ttf::Face*, std::span<const uint8_t>> faces[] = {
      {&font_ttf::geist_regular, font_ttf::geistRegularBytes()},
      {&font_ttf::geist_mono, font_ttf::geistMonoBytes()},
  };
  auto b = newBuilder();
  for (const auto& [face, bytes] : faces) {
    vorlin::test::FreeTypeFace ft(bytes);
    ASSERT_NE(ft.face(), nullptr);
    // Both sides must agree on the number of glyphs, as the loop uses the same index for each.
    ASSERT_EQ(ft.face()->num_glyphs, face->glyph_count);
    for (uint16_t g = 0; g < face->glyph_count; ++g) {
      SCOPED_TRACE(g);
      reset(*b);
      ASSERT_TRUE(font_ttf::glyphOutlineInner(*face, g, kIdentity, *b, 0).has_value());
      // FT_LOAD_NO_SCALE keeps the outline in font units, matching the identity transform on our
      // side.
      ASSERT_EQ(FT_Load_Glyph(ft.face(), g, FT_LOAD_NO_SCALE), 0);
      const FT_Outline& outline = ft.face()->glyph->outline;
      int contours = 0;
      float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
      // A control box covers control points as well as points on the curve, so both points of a
      // quad are taken. Midpoints added between two control points lie between them and cannot
      // widen the box.
      const auto take = [&](Point p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      };
      for (uint64_t i = 0; i < b->count; ++i) {
        const auto& e = b->elements[i];
        if (e.verb == CanvasPathVerb::move_to) ++contours;
        if (e.verb == CanvasPathVerb::move_to || e.verb == CanvasPathVerb::line_to) take(e.p0);
        if (e.verb == CanvasPathVerb::quad_to) take(e.p0), take(e.p1);
      }
      EXPECT_EQ(contours, outline.n_contours);
      if (outline.n_points == 0) {
        EXPECT_EQ(b->count, 0u);
        // With no points, the bounds still hold their starting values and must not be compared.
        continue;
      }
      FT_BBox box;
      FT_Outline_Get_CBox(&outline, &box);
      // Exact comparison works because the extremes are whole font units, which a float of this
      // size holds without rounding.
      EXPECT_EQ(x0, static_cast<float>(box.xMin));
      EXPECT_EQ(y0, static_cast<float>(box.yMin));
      EXPECT_EQ(x1, static_cast<float>(box.xMax));
      EXPECT_EQ(y1, static_cast<float>(box.yMax));
    }
  }
}

// Truncated and byte-flipped copies of a built-in face, each in an allocation
// of exactly its size so that AddressSanitizer sees any read past the end.
TEST(GlyphOutline, HostileGlyphDataStaysInBounds) {
  const font_ttf::Face& base = font_ttf::geist_regular;
  const auto original = font_ttf::geistRegularBytes();
  auto b = newBuilder();
  vorlin::test::Rng rng{0x67c9f1u};
  // Reads every glyph from the given bytes while the table offsets, lengths and glyph count stay
  // those of the intact font, so they may point past the end. Success is allowed; a failure must
  // be one of the three listed errors.
  const auto readAll = [&](std::span<const uint8_t> bytes) {
    font_ttf::Face face = base;
    face.data = bytes;
    for (uint32_t g = 0; g < base.glyph_count; g += 1) {
      reset(*b);
      const auto s = font_ttf::glyphOutlineInner(face, static_cast<uint16_t>(g), kIdentity, *b, 0);
      if (!s) {
        EXPECT_TRUE(s.error() == ErrorName::FontParseFailed || s.error() == ErrorName::FontGlyphTooComplex ||
                    s.error() == ErrorName::VectorPathTooComplex);
      }
      EXPECT_LE(b->count, font_ttf::kOutlineCapacity);
    }
  };
  // The two tables may come in either order, so the span runs from the earlier start to the later
  // end. Cuts are drawn from this span to land where glyph data is read.
  const uint64_t lo = std::min(base.loca_offset, base.glyf_offset);
  const uint64_t hi = std::max(base.loca_offset + base.loca_length, base.glyf_offset + base.glyf_length);
  for (int round = 0; round < 64; ++round) {
    const size_t n = static_cast<size_t>(lo + rng.below(hi - lo));
    auto copy = std::make_unique<uint8_t[]>(n);
    std::memcpy(copy.get(), original.data(), n);
    readAll({copy.get(), n});
  }
  for (int round = 0; round < 64; ++round) {
    const size_t n = original.size();
    auto copy = std::make_unique<uint8_t[]>(n);
    std::memcpy(copy.get(), original.data(), n);
    for (int flips = 0; flips < 64; ++flips) {
      const bool inLoca = rng.chance(30);
      // Only 'loca' and 'glyf' bytes are overwritten, and the length stays whole. These rounds
      // therefore test bad contents, where the earlier ones test missing data.
      const uint64_t at =
          inLoca ? base.loca_offset + rng.below(base.loca_length) : base.glyf_offset + rng.below(base.glyf_length);
      copy[at] = static_cast<uint8_t>(rng.next());
    }
    readAll({copy.get(), n});
  }
}

}  // namespace
