// Render fingerprints and resource hashes: the start states, the byte
// streams fed, the normalisations of text layout values, the path geometry
// step's counts and keys, and device bounds under an override.
#include "vorlin/draw/render_fingerprints.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string_view>
#include <vector>

#include "vorlin/root/fnv1a.hpp"

namespace vorlin::test::render_fingerprints_test {

using namespace vorlin::commands;
using namespace vorlin::render_fingerprints;
using frame::CanvasPathGeometry;
using frame::CanvasRenderCommand;
using frame::CanvasRenderOverride;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A render command of `c` as the planner makes one, with identity transform.
CanvasRenderCommand renderOf(const CanvasCommand& c) {
  CanvasRenderCommand r{};
  r.command = c;
  const uint64_t id = c.objectId();
  // An id of 0 means no id: objectId stays unset, and the fingerprint then takes presence byte 0
  // instead of byte 1 and the number.
  if (id != 0) r.objectId = id;
  r.opacity = 1;
  r.transform = kIdentity;
  // Both bounds get the same rect because the transform is the identity. The present flag is not
  // carried over, only the rect.
  const OptionalRect b = c.bounds();
  r.localBounds = b.rect;
  r.bounds = b.rect;
  return r;
}

CanvasCommand fillRect(uint64_t id, Rect rect, Color color = {1, 0, 0, 1}) {
  return CanvasCommand::of(FillRect{id, Paint::ofColor(color), rect});
}

// Returning h lets calls nest, and the innermost runs first: f32(f32(h, 1), 2) feeds 1 and then 2.
// The cast feeds the float's 32 bits with no numeric conversion.
Fnv1a64& f32(Fnv1a64& h, float v) { return h.u32(std::bit_cast<uint32_t>(v)); }

TEST(RenderFingerprints, StartStatesAreTheirWords) {
  const struct {
    uint64_t start;
    std::string_view word;
  } rows[] = {{kImageStart, "image"},
              {kShadowStart, "shadow"},
              {kLinearGradientStart, "linear_gradient"},
              {kBlurStart, "blur"},
              {kLayerStart, "layer"}};
  for (const auto& r : rows) EXPECT_EQ(r.start, fnv1a64(r.word)) << r.word;
  // The render-layer command state after its object id's presence byte.
  EXPECT_EQ(Fnv1a64(kRenderLayerCommandStart).byte(1).value(), 0x28fea9b273ec9b62ull);
  // Byte 0 stands for a command without an object id, so both ways out of the start state are
  // pinned.
  EXPECT_EQ(Fnv1a64(kRenderLayerCommandStart).byte(0).value(), 0x28feaab273ec9d15ull);
}

// The whole stream of one fill_rect, fed by hand.
TEST(RenderFingerprints, FillRectStream) {
  const CanvasRenderCommand rc = renderOf(fillRect(7, {1, 2, 3, 4}, {0.5f, 0.25f, 0, 1}));
  // This is the state after presence byte 1, as pinned in the test above, so the stream goes
  // straight on with the id.
  Fnv1a64 c(0x28fea9b273ec9b62ull);
  c.u64(7);
  // The two rounds are localBounds and bounds, equal here because renderOf copies one rect into
  // both. The render command's opacity, clip and transform have no place in this stream; a layer's
  // own enter through layerFingerprintStart.
  for (int k = 0; k < 2; ++k) f32(f32(f32(f32(c, 1), 2), 3), 4);
  c.bytes(std::string_view("fill_rect")).byte(1).u64(7);
  f32(f32(f32(f32(c, 1), 2), 3), 4);
  c.bytes(std::string_view("color"));
  f32(f32(f32(f32(c, 0.5f), 0.25f), 0), 1);
  EXPECT_EQ(renderCommandFingerprint(rc), c.value());
  // Appending feeds the finished 64-bit command hash into the running layer state, not the
  // command's fields a second time.
  EXPECT_EQ(renderLayerFingerprintAppend(42, rc), Fnv1a64(42).u64(c.value()).value());
}

TEST(RenderFingerprints, ObjectIdsCount) {
  const uint64_t none = renderCommandFingerprint(renderOf(fillRect(0, {0, 0, 5, 5})));
  const uint64_t one = renderCommandFingerprint(renderOf(fillRect(1, {0, 0, 5, 5})));
  const uint64_t two = renderCommandFingerprint(renderOf(fillRect(2, {0, 0, 5, 5})));
  EXPECT_NE(none, one);
  EXPECT_NE(one, two);
}

// Floats enter by their bit patterns: signed zeros and NaN patterns differ.
TEST(RenderFingerprints, FloatsByBitPattern) {
  // 0.0f and -0.0f compare equal but differ in the sign bit, 0x00000000 against 0x80000000, so two
  // commands that draw alike can still have different fingerprints.
  const uint64_t plus = renderCommandFingerprint(renderOf(fillRect(1, {0, 0, 5, 5})));
  const uint64_t minus = renderCommandFingerprint(renderOf(fillRect(1, {-0.0f, 0, 5, 5})));
  EXPECT_NE(plus, minus);
  const float quiet = std::bit_cast<float>(0x7fc00000u), other = std::bit_cast<float>(0x7fc00001u);
  EXPECT_NE(resourceHashAffine(1, {quiet, 0, 0, 1, 0, 0}), resourceHashAffine(1, {other, 0, 0, 1, 0, 0}));
  EXPECT_EQ(resourceHashAffine(1, {quiet, 0, 0, 1, 0, 0}), resourceHashAffine(1, {quiet, 0, 0, 1, 0, 0}));
  // An absent rect adds the single byte 0 and no coordinates, whatever its rect member holds.
  EXPECT_EQ(resourceHashOptionalRect(1, OptionalRect{}), Fnv1a64(1).byte(0).value());
}

TEST(RenderFingerprints, LayerOrderCounts) {
  const CanvasRenderCommand a = renderOf(fillRect(1, {0, 0, 5, 5}));
  const CanvasRenderCommand b = renderOf(fillRect(2, {5, 0, 5, 5}));
  const uint64_t start = layerFingerprintStart(1, OptionalRect{}, kIdentity);
  // A layer starts with its opacity, then the clip's presence byte, here 0, then the six transform
  // values.
  Fnv1a64 expected(kLayerStart);
  f32(expected, 1).byte(0);
  for (const float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) f32(expected, v);
  EXPECT_EQ(start, expected.value());
  // Each append starts from the state the previous one left, so the same two commands in the other
  // order end in another value.
  const uint64_t ab = renderLayerFingerprintAppend(renderLayerFingerprintAppend(start, a), b);
  const uint64_t ba = renderLayerFingerprintAppend(renderLayerFingerprintAppend(start, b), a);
  EXPECT_NE(ab, ba);
  EXPECT_NE(start, layerFingerprintStart(1, OptionalRect{{0, 0, 1, 1}, true}, kIdentity));
  EXPECT_NE(start, layerFingerprintStart(0.5f, OptionalRect{}, kIdentity));
}

TEST(RenderFingerprints, PathStream) {
  EXPECT_EQ(resourceHashPath(5, {}), Fnv1a64(5).bytes(std::string_view("path")).u64(0).value());
  // Both paths are a move_to to (1, 2) and differ only in the second and third points, which a
  // move has no use for.
  const PathElement plain[] = {{{1, 2}, {0, 0}, {0, 0}, CanvasPathVerb::move_to}};
  const PathElement loaded[] = {{{1, 2}, {3, 0}, {0, 4}, CanvasPathVerb::move_to}};
  Fnv1a64 h(5);
  // The element count 1 comes first, then the verb as 0, then all three points. Unused points
  // therefore count, and code that builds equal paths must fill them alike to get equal hashes.
  h.bytes(std::string_view("path")).u64(1).u64(0);
  for (const float v : {1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f}) f32(h, v);
  EXPECT_EQ(resourceHashPath(5, plain), h.value());
  EXPECT_NE(resourceHashPath(5, plain), resourceHashPath(5, loaded));
  // Only the verb's low three bits are fed.
  PathElement high = plain[0];
  // 8 is binary 1000, so its low three bits are 0, the same as move_to.
  high.verb = static_cast<CanvasPathVerb>(8);
  EXPECT_EQ(resourceHashPath(5, plain), resourceHashPath(5, std::span(&high, 1)));
}

TEST(RenderFingerprints, FillsNeverCollideInForm) {
  const GradientStop stop{0, {1, 0, 0, 1}};
  const LinearGradient g{&stop, 1, {0, 0}, {1, 0}};
  const Paint solid = Paint::ofColor({1, 0, 0, 1});
  const Paint gradient = Paint::ofGradient(g);
  EXPECT_NE(resourceHashFill(9, solid), resourceHashFill(9, gradient));
  Fnv1a64 gh(kLinearGradientStart);
  // The gradient's stream is start point, end point, stop count, then each stop's offset and four
  // colour channels. The count keeps the stops apart from what might follow.
  for (const float v : {0.0f, 0.0f, 1.0f, 0.0f}) f32(gh, v);
  gh.u64(1);
  for (const float v : {0.0f, 1.0f, 0.0f, 0.0f, 1.0f}) f32(gh, v);
  EXPECT_EQ(linearGradientFingerprint(g), gh.value());
  // A gradient fill feeds its word and then the gradient's own 64-bit hash, while a solid fill
  // feeds the word "color" and the channels.
  EXPECT_EQ(resourceHashFill(9, gradient),
            Fnv1a64(9).bytes(std::string_view("linear_gradient")).u64(gh.value()).value());
}

// Only hasLayout decides whether the layout options count; the values are filled in either way, so
// a test can switch them off without clearing them.
DrawText textWith(bool hasLayout, float maxWidth, float lineHeight = 0,
                  TextOverflow overflow = TextOverflow::ellipsis) {
  DrawText t{};
  t.fontId = 1;
  t.text = "Hello";
  t.textLen = 5;
  t.size = 13;
  t.origin = {2, 3};
  t.color = {0, 0, 0, 1};
  t.hasLayout = hasLayout;
  t.layout.maxWidth = maxWidth;
  t.layout.lineHeight = lineHeight;
  t.layout.overflow = overflow;
  return t;
}

TEST(RenderFingerprints, TextLayoutValuesNotAboveZeroAreZero) {
  const uint64_t zero = drawTextFingerprint(textWith(true, 0.0f));
  // NaN fails every ordered comparison, so it has to land with the values not above zero. Without
  // this, layouts that differ only in such a width would get different fingerprints.
  for (const float w : {-0.0f, -5.0f, kNaN, -kInf}) EXPECT_EQ(drawTextFingerprint(textWith(true, w)), zero) << w;
  for (const float h : {-0.0f, -1.0f, kNaN}) EXPECT_EQ(drawTextFingerprint(textWith(true, 0, h)), zero) << h;
  EXPECT_NE(drawTextFingerprint(textWith(true, 40)), zero);
  // Options that are present but zero still differ from no options, so the presence byte matters
  // by itself.
  EXPECT_NE(drawTextFingerprint(textWith(false, 0)), zero);
  EXPECT_NE(drawTextFingerprint(textWith(true, 0, 0, TextOverflow::clip)), zero);
  // Without options the stream ends with byte 0.
  Fnv1a64 h(kDrawTextStart);
  // Font id, size and origin come before the text bytes. The colour is missing from this stream,
  // which is what the next test relies on.
  h.u64(1);
  for (const float v : {13.0f, 2.0f, 3.0f}) f32(h, v);
  h.bytes(std::string_view("Hello")).u64(0).byte(0);
  EXPECT_EQ(drawTextFingerprint(textWith(false, 0)), h.value());
}

TEST(RenderFingerprints, TextColourIsOutsideTheShapeButInTheCommand) {
  DrawText red = textWith(false, 0);
  red.color = {1, 0, 0, 1};
  const DrawText black = textWith(false, 0);
  EXPECT_EQ(drawTextFingerprint(red), drawTextFingerprint(black));
  EXPECT_NE(renderCommandFingerprint(renderOf(CanvasCommand::of(red))),
            renderCommandFingerprint(renderOf(CanvasCommand::of(black))));
}

TEST(RenderFingerprints, GlyphFontZeroIsTheCommands) {
  DrawText t = textWith(false, 0);
  // The command keeps a pointer to g, so each later change to g.fontId reaches the next hash
  // without touching t. The command's own font is 1, hence font 1 on the glyph changes nothing and
  // font 2 does.
  PositionedGlyph g{0, 0, 1, 36, 0, 0, 7};
  t.glyphs = &g;
  t.glyphCount = 1;
  const uint64_t own = drawTextFingerprint(t);
  g.fontId = 1;
  EXPECT_EQ(drawTextFingerprint(t), own);
  g.fontId = 2;
  EXPECT_NE(drawTextFingerprint(t), own);
}

TEST(RenderFingerprints, ImageContentFingerprintStandsForPixels) {
  uint8_t pixels[4] = {1, 2, 3, 4};
  frame::CanvasImageTableEntry e;
  e.imageId = 3;
  e.width = 1;
  e.height = 1;
  e.pixels = pixels;
  e.pixelLength = 4;
  // With no content fingerprint set, the pixel bytes themselves are hashed, so the edit in place
  // below must show.
  const uint64_t hashedPixels = renderImageFingerprintForResource(3, &e);
  pixels[0] = 9;
  EXPECT_NE(renderImageFingerprintForResource(3, &e), hashedPixels);
  // Once a content fingerprint is set, the pixels are no longer looked at. Whoever changes the
  // pixels must then also change this number, or the image counts as unchanged.
  e.contentFingerprint = 77;
  const uint64_t content = renderImageFingerprintForResource(3, &e);
  pixels[0] = 1;
  EXPECT_EQ(renderImageFingerprintForResource(3, &e), content);
  EXPECT_EQ(content, Fnv1a64(kImageResourceStart).u64(3).u64(1).u64(1).u64(77).value());
  // The media flag is not part of the stream.
  e.media = true;
  EXPECT_EQ(renderImageFingerprintForResource(3, &e), content);
}

TEST(RenderFingerprints, EveryKindHasItsOwnStream) {
  const GradientStop stop{0, {1, 0, 0, 1}};
  const PathElement path[] = {{{0, 0}, {0, 0}, {0, 0}, CanvasPathVerb::move_to},
                              {{9, 9}, {0, 0}, {0, 0}, CanvasPathVerb::line_to}};
  const Stroke stroke{Paint::ofColor({0, 0, 1, 1}), 2};
  // Some entries share a kind and differ in one field, such as the two StrokePath rows with their
  // last flag and the DrawImage rows with fit or source rect, so those fields must be fed too.
  const std::vector<CanvasCommand> list = {
      fillRect(1, {0, 0, 9, 9}),
      CanvasCommand::of(StrokeRect{1, stroke, {0, 0, 9, 9}, uniformRadii(1)}),
      CanvasCommand::of(
          FillRoundedRect{1, Paint::ofGradient({&stop, 1, {0, 0}, {9, 0}}), {0, 0, 9, 9}, uniformRadii(1)}),
      CanvasCommand::of(DrawLine{1, stroke, {0, 0}, {9, 9}}),
      CanvasCommand::of(FillPath{1, path, 2, Paint::ofColor({1, 0, 0, 1})}),
      CanvasCommand::of(StrokePath{1, path, 2, stroke, false}),
      CanvasCommand::of(StrokePath{1, path, 2, stroke, true}),
      CanvasCommand::of(DrawImage{1, 4, {}, {0, 0, 9, 9}, 1, {}, ImageFit::stretch, ImageSampling::linear}),
      CanvasCommand::of(DrawImage{1, 4, {}, {0, 0, 9, 9}, 1, {}, ImageFit::cover, ImageSampling::linear}),
      CanvasCommand::of(
          DrawImage{1, 4, {{0, 0, 1, 1}, true}, {0, 0, 9, 9}, 1, {}, ImageFit::stretch, ImageSampling::linear}),
      CanvasCommand::of(textWith(true, 30)),
      CanvasCommand::of(Shadow{1, {0, 0, 9, 9}, {}, {1, 1}, 4, 0, {0, 0, 0, 0.5f}}),
      CanvasCommand::of(Blur{1, {0, 0, 9, 9}, 3}),
  };
  std::vector<uint64_t> seen;
  for (const CanvasCommand& c : list) {
    // Equal bounds are forced on each entry, so a difference between two fingerprints has to come
    // from the command and not from its size.
    CanvasRenderCommand rc = renderOf(c);
    // The bounds are fed, not the kind alone.
    rc.localBounds = rc.bounds = Rect{0, 0, 9, 9};
    const uint64_t fp = renderCommandFingerprint(rc);
    for (const uint64_t other : seen) EXPECT_NE(fp, other) << seen.size();
    seen.push_back(fp);
    // Moving bounds while localBounds stays put shows that the two are fed separately.
    rc.bounds.x = 1;
    EXPECT_NE(renderCommandFingerprint(rc), fp);
  }
}

// Expected result of one path. When appended is false, the loop stops after checking the list is
// empty, so the counts in such a row are not compared.
struct PathRow {
  const char* name;
  std::vector<PathElement> elements;
  bool stroke;
  bool appended;
  uint64_t subpaths, lines, quads, cubics, segments, vertices, indices;
};

// The second and third points are fixed, since the counts in the table depend on the verbs.
PathElement el(CanvasPathVerb v, Point p0 = {0, 0}) { return PathElement{p0, {1, 1}, {2, 2}, v}; }

TEST(RenderPathGeometry, Counts) {
  using V = CanvasPathVerb;
  // A close counts as a line. A fill has three indices for each vertex beyond the second: the
  // curves give 12 + 12 = 24 segments, 25 vertices and 23 * 3 = 69 indices. A stroke has 4
  // vertices and 6 indices per segment, so two segments give 8 and 12. After a close the same
  // subpath goes on, which is why that row still has one.
  const PathRow rows[] = {
      {"empty", {}, false, false, 0, 0, 0, 0, 0, 0, 0},
      {"empty stroke", {}, true, false, 0, 0, 0, 0, 0, 0, 0},
      {"fill of two points", {el(V::move_to), el(V::line_to, {5, 5})}, false, false, 1, 1, 0, 0, 1, 2, 0},
      {"triangle",
       {el(V::move_to), el(V::line_to, {5, 0}), el(V::line_to, {5, 5}), el(V::close)},
       false,
       true,
       1,
       3,
       0,
       0,
       3,
       3,
       3},
      {"stroked line", {el(V::move_to), el(V::line_to, {5, 5})}, true, true, 1, 1, 0, 0, 1, 4, 6},
      {"leading quad skipped", {el(V::quad_to), el(V::move_to), el(V::line_to)}, true, true, 1, 1, 0, 0, 1, 4, 6},
      {"leading line is a move", {el(V::line_to), el(V::line_to), el(V::line_to)}, false, true, 1, 2, 0, 0, 2, 3, 3},
      {"curves flatten into 12",
       {el(V::move_to), el(V::quad_to), el(V::cubic_to)},
       false,
       true,
       1,
       0,
       1,
       1,
       24,
       25,
       69},
      {"close keeps it open", {el(V::move_to), el(V::close), el(V::line_to)}, true, true, 1, 2, 0, 0, 2, 8, 12},
      {"verb past close is a line", {el(V::move_to), el(static_cast<V>(6))}, true, true, 1, 1, 0, 0, 1, 4, 6},
      {"move alone strokes nothing", {el(V::move_to)}, true, false, 1, 0, 0, 0, 0, 0, 0},
  };
  for (const PathRow& r : rows) {
    CanvasPathGeometry out[1];
    // The planner writes into the caller's array: here with room for one entry and a count of 0.
    RenderPathGeometryPlanner planner{out, 1, 0};
    CanvasRenderCommand rc = renderOf(fillRect(5, {0, 0, 5, 5}));
    // Success does not mean an entry was added. Paths with nothing to draw also succeed, so count
    // has to be read before out[0].
    ASSERT_TRUE(planner.consumePath(r.stroke, rc, 3, r.elements, 2)) << r.name;
    ASSERT_EQ(planner.count, r.appended ? 1u : 0u) << r.name;
    if (!r.appended) continue;
    const CanvasPathGeometry& g = out[0];
    EXPECT_EQ(g.commandIndex, 3u) << r.name;
    EXPECT_EQ(g.objectId, std::optional<uint64_t>(5)) << r.name;
    EXPECT_EQ(g.elementCount, r.elements.size()) << r.name;
    EXPECT_EQ(g.subpathCount, r.subpaths) << r.name;
    EXPECT_EQ(g.lineCount, r.lines) << r.name;
    EXPECT_EQ(g.quadCount, r.quads) << r.name;
    EXPECT_EQ(g.cubicCount, r.cubics) << r.name;
    EXPECT_EQ(g.segmentCount, r.segments) << r.name;
    EXPECT_EQ(g.vertexCount, r.vertices) << r.name;
    EXPECT_EQ(g.indexCount, r.indices) << r.name;
    EXPECT_EQ(g.stroke, r.stroke) << r.name;
    // The width is stored as passed, for fills as well as strokes.
    EXPECT_EQ(g.strokeWidth, 2.0f) << r.name;
  }
}

TEST(RenderPathGeometry, KeyAndFullList) {
  const PathElement path[] = {el(CanvasPathVerb::move_to), el(CanvasPathVerb::line_to, {4, 0}),
                              el(CanvasPathVerb::line_to, {4, 4})};
  CanvasPathGeometry out[2];
  RenderPathGeometryPlanner planner{out, 2, 0};
  CanvasRenderCommand rc = renderOf(fillRect(0, {0, 0, 4, 4}));
  ASSERT_TRUE(planner.consumePath(false, rc, 0, path, 0));
  Fnv1a64 key(kPathGeometryFillStart);
  // Byte 0 because the command has no object id. The transform and the path follow, then a 32-bit
  // zero.
  key.byte(0);
  for (const float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) f32(key, v);
  const uint64_t expected = resourceHashPath(key.value(), path);
  EXPECT_EQ(out[0].geometryKey, Fnv1a64(expected).u32(0).value());
  // Translation alone must give a new key, although the path and its counts are the same.
  rc.transform.tx = 1;
  ASSERT_TRUE(planner.consumePath(false, rc, 1, path, 0));
  EXPECT_NE(out[1].geometryKey, out[0].geometryKey);
  // With both slots taken, a path that needs an entry fails and leaves count as it was.
  const auto full = planner.consumePath(true, rc, 2, path, 1);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::PathGeometryListFull);
  EXPECT_EQ(planner.count, 2u);
  // Degenerate paths are no error even on a full list.
  EXPECT_TRUE(planner.consumePath(false, rc, 2, std::span(path, 2), 0));
}

struct BoundsRow {
  const char* name;
  Rect local;
  Affine transform;
  OptionalRect clip;
  std::optional<CanvasRenderOverride> override;
  OptionalRect expected;
};

TEST(RenderCommandBounds, WithOverride) {
  CanvasRenderOverride move{};
  move.transform = {1, 0, 0, 1, 10, 0};
  // The copy keeps the translation by 10 but switches it off, so a result moved by 10 would show
  // that hasTransform was ignored.
  CanvasRenderOverride fadeOnly = move;
  fadeOnly.hasTransform = false;
  fadeOnly.opacity = 0.5f;
  CanvasRenderOverride scale{};
  scale.transform = {2, 0, 0, 2, 0, 0};
  const Affine shift{1, 0, 0, 1, 5, 5};
  // The override applies before the command's transform. Moving 0..10 by 10 gives 10..20, and
  // doubling gives 20..40; the other order would give 10..30. Likewise scaling first gives 0..20
  // and then 5..25, where the other order gives 10..30.
  const BoundsRow rows[] = {
      {"plain", {0, 0, 10, 10}, shift, {}, {}, {{5, 5, 10, 10}, true}},
      {"negative size normalised", {10, 10, -10, -10}, shift, {}, {}, {{5, 5, 10, 10}, true}},
      {"zero area", {0, 0, 0, 10}, shift, {}, {}, {}},
      {"clip not met", {0, 0, 10, 10}, kIdentity, {{20, 20, 5, 5}, true}, {}, {}},
      {"clip cuts", {0, 0, 10, 10}, kIdentity, {{5, 0, 20, 20}, true}, {}, {{5, 0, 5, 10}, true}},
      {"NaN bounds", {kNaN, 0, 10, 10}, kIdentity, {}, {}, {}},
      {"override moves first", {0, 0, 10, 10}, {2, 0, 0, 2, 0, 0}, {}, move, {{20, 0, 20, 20}, true}},
      {"override scales in local space", {0, 0, 10, 10}, shift, {}, scale, {{5, 5, 20, 20}, true}},
      {"no transform in the override", {0, 0, 10, 10}, shift, {}, fadeOnly, {{5, 5, 10, 10}, true}},
  };
  for (const BoundsRow& r : rows) {
    CanvasRenderCommand rc = renderOf(fillRect(1, r.local));
    // Set directly so that negative, zero and NaN sizes reach the function as written in the row,
    // whatever the command's own bounds made of them.
    rc.localBounds = r.local;
    rc.transform = r.transform;
    rc.clip = r.clip;
    const OptionalRect got = renderCommandBoundsWithOverride(rc, r.override ? &*r.override : nullptr);
    ASSERT_EQ(got.present, r.expected.present) << r.name;
    // The rect has a meaning only when present is set, so it is not compared for absent results.
    if (got.present) {
      EXPECT_EQ(got.rect, r.expected.rect) << r.name;
    }
  }
}

// A corner that is not a number on one axis is passed over there: an
// infinitely wide rect puts 0·inf into y' at its right corners.
TEST(RenderCommandBounds, NaNCornerPassedOver) {
  CanvasRenderCommand rc = renderOf(fillRect(1, {0, 0, 10, 10}));
  // The left corners still give y' of 0 and 10, and x' runs from 0 to infinity. The clip then cuts
  // x to 20, leaving a finite rect of 20 by 10.
  rc.localBounds = {0, 0, kInf, 10};
  rc.clip = OptionalRect{{0, 0, 20, 20}, true};
  const OptionalRect got = renderCommandBoundsWithOverride(rc, nullptr);
  ASSERT_TRUE(got.present);
  EXPECT_EQ(got.rect, (Rect{0, 0, 20, 10}));
}

}  // namespace vorlin::test::render_fingerprints_test
