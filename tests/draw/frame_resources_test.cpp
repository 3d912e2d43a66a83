// Frame resources and caches: each kind's list, the upload/retain/evict
// actions against the view's cache, glyph retention, subpixel buckets,
// layers, the list-full errors, and the index tables agreeing with linear
// scans.
#include "vorlin/draw/frame_resources.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vorlin/root/fnv1a.hpp"
#include "vorlin/root/splitmix64.hpp"

namespace vorlin::test::frame_resources_test {

using namespace vorlin;
using namespace vorlin::frame;
using namespace vorlin::commands;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The comparison tests index their results by position in this array. Slot 1, the linear scan, is
// the reference that slots 0 and 2 are compared with, so reordering the modes changes what those
// tests prove.
constexpr ResourceSearch kModes[] = {ResourceSearch::automatic, ResourceSearch::linear, ResourceSearch::table};

// Stand-in hashes: simple, deterministic mixes of the fields that matter.
Status testConsumePath(const CanvasRenderCommand& c, uint64_t, CanvasPathGeometry& out) noexcept {
  // Any command that is not a fill is read as a stroke, so this hash may be handed path commands
  // only.
  const bool fill = c.command.is(CanvasCommandKind::fill_path);
  const std::span<const PathElement> path = fill ? c.command.fillPath.path() : c.command.strokePath.path();
  // The counts are plain multiples of the element count: the three elements of kPath give 6
  // vertices and 9 indices.
  out.elementCount = path.size();
  out.vertexCount = path.size() * 2;
  out.indexCount = path.size() * 3;
  // The key covers the first point of each element and leaves out stroke width and paint. Two
  // strokes of the same path with widths 1 and 2 therefore get the same key, which the "paths
  // merged" row further down depends on.
  Fnv1a64 h;
  for (const PathElement& e : path) h.u32(std::bit_cast<uint32_t>(e.p0.x)).u32(std::bit_cast<uint32_t>(e.p0.y));
  out.geometryKey = h.value();
  return {};
}
// An image without a table entry is hashed from its id alone, so a drawn id that is not in the
// table still has a stable fingerprint. With an entry, a new content fingerprint changes the
// result.
uint64_t testImage(uint64_t id, const CanvasImageTableEntry* e) noexcept {
  Fnv1a64 h;
  h.u64(id);
  if (e != nullptr) h.u64(e->contentFingerprint);
  return h.value();
}
// Of the clip only its presence is mixed in, and of the transform only tx. Layers that differ in
// the clip's rectangle or in ty start from the same hash here.
uint64_t testLayerStart(float opacity, const OptionalRect& clip, const Affine& t) noexcept {
  return Fnv1a64().u32(std::bit_cast<uint32_t>(opacity)).byte(clip.present).u32(std::bit_cast<uint32_t>(t.tx)).value();
}
// The running state seeds the next hash, so a layer's fingerprint depends on the order of its
// commands as well as on their x positions.
uint64_t testLayerAppend(uint64_t state, const CanvasRenderCommand& c) noexcept {
  return Fnv1a64(state).u32(std::bit_cast<uint32_t>(c.localBounds.x)).value();
}
uint64_t testGradient(const LinearGradient& g, const Rect& b) noexcept {
  return Fnv1a64().u64(g.stopCount).u32(std::bit_cast<uint32_t>(b.x)).value();
}
uint64_t testDrawImage(const DrawImage& d) noexcept { return Fnv1a64().u64(d.imageId).value(); }
uint64_t testDrawText(const DrawText& d) noexcept { return Fnv1a64().bytes(d.textView()).value(); }
uint64_t testShadow(const Shadow& s) noexcept { return Fnv1a64().u32(std::bit_cast<uint32_t>(s.blur)).value(); }

// The entries are matched by position, so they must follow the field order of the struct. The
// object has static lifetime because inputs() stores its address.
const CanvasResourceHashes kHashes{testConsumePath, testImage,     testLayerStart, testLayerAppend,
                                   testGradient,    testDrawImage, testDrawText,   testShadow};

// Wraps a display command the way the render list holds it. The transform and clip are stored but
// not applied: both bounds are the command's own, so a test that passes a translation still sees
// untranslated bounds.
CanvasRenderCommand render(const CanvasCommand& c, float opacity = 1, OptionalRect clip = {},
                           Affine transform = kIdentity) {
  CanvasRenderCommand r{};
  r.command = c;
  // Id 0 stands for an anonymous command and becomes an empty optional, which is what makes the
  // planners key it without an object.
  r.objectId = c.objectId() != 0 ? std::optional<uint64_t>(c.objectId()) : std::nullopt;
  r.opacity = opacity;
  r.clip = clip;
  r.transform = transform;
  r.localBounds = c.bounds().rect;
  r.bounds = r.localBounds;
  return r;
}

CanvasCommand image(uint64_t id, uint64_t imageId, float x) {
  DrawImage d{};
  d.objectId = id;
  d.imageId = imageId;
  d.dest = {x, 0, 10, 10};
  d.opacity = 1;
  return CanvasCommand::of(d);
}

CanvasCommand rect(uint64_t id, float x) {
  return CanvasCommand::of(FillRect{id, Paint::ofColor({1, 0, 0, 1}), {x, 0, 10, 10}});
}

// The command keeps the pointer, not a copy, so the bytes must outlive it. The length comes from
// strlen and so ends at the first zero byte. The object id stays 0, and the default y of 20 is a
// whole number, which leaves the y bucket at 0.
CanvasCommand text(const char* bytes, float x, float size = 10, float y = 20) {
  DrawText d{};
  d.fontId = 1;
  d.text = bytes;
  d.textLen = std::strlen(bytes);
  d.size = size;
  d.origin = {x, y};
  d.color = {0, 0, 0, 1};
  return CanvasCommand::of(d);
}

// Commands point at these elements without copying them, so the array has to live at namespace
// scope.
const PathElement kPath[] = {{{0, 0}, {}, {}, CanvasPathVerb::move_to},
                             {{10, 0}, {}, {}, CanvasPathVerb::line_to},
                             {{10, 10}, {}, {}, CanvasPathVerb::line_to}};

// The width is passed through unchecked, so that tests can hand the planner zero, negative and NaN
// widths. The default id makes the path keyed rather than anonymous.
CanvasCommand strokePath(float width, uint64_t id = 7) {
  StrokePath s{};
  s.objectId = id;
  s.elements = kPath;
  s.elementCount = 3;
  s.stroke = Stroke{Paint::ofColor({0, 0, 0, 1}), width};
  return CanvasCommand::of(s);
}

// Caller-lent storage of one kind, sized like the planner's.
template <class T>
struct Kind {
  std::vector<T> list;
  std::vector<CanvasCacheEntry> next;
  std::vector<CanvasCacheAction> actions;
  // The default action capacity is twice the cache capacity, since one frame may upload a full
  // cache of new entries and evict a full cache of old ones. Tests pass small numbers to provoke
  // the full errors.
  explicit Kind(size_t listCap = 2048, size_t cacheCap = 2048, size_t actionCap = 4096)
      : list(listCap), next(cacheCap), actions(actionCap) {}
  // The spans point into this object's vectors, and so do the plans made from them. The Kind must
  // outlive each plan that is still read, and reusing it overwrites the earlier plan.
  CanvasCacheStorage storage() { return {next, actions}; }
};

// Fields not set here keep their defaults, among them the image table, the retentions and the
// search mode. The spans are borrowed, so the command vectors must stay alive until planning is
// done.
CanvasResourceInputs inputs(std::span<const CanvasRenderCommand> rc, std::span<const CanvasCommand> dl = {},
                            uint64_t frame = 1) {
  CanvasResourceInputs in{};
  in.renderCommands = rc;
  in.displayList = DisplayList{dl.data(), dl.size()};
  in.frameIndex = frame;
  in.hashes = &kHashes;
  return in;
}

// Reduces a plan to its action kinds in order, so that a test can compare the whole sequence at
// once and notice an extra action as well as a missing one.
std::vector<CanvasCacheActionKind> kindsOf(const CanvasCachePlan& p) {
  std::vector<CanvasCacheActionKind> k;
  for (const CanvasCacheAction& a : p.actions) k.push_back(a.action);
  return k;
}

using A = CanvasCacheActionKind;

// Follows one image through three frames. The view is carried by hand, by copying the planned next
// cache into a vector, because commit has a test of its own.
TEST(FrameResources, ImageDrawnThreeTimesIsOneEntryUploadedThenRetainedThenEvicted) {
  const std::vector<CanvasRenderCommand> rc = {render(image(1, 42, 0)), render(rect(2, 5)), render(image(3, 42, 20)),
                                               render(image(4, 42, 40))};
  Kind<CanvasFrameImage> k1;
  const auto first = planImages(inputs(rc), {}, k1.list, k1.storage());
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->list.size(), 1u);
  const CanvasFrameImage& img = first->list[0];
  EXPECT_EQ(img.drawCount, 3u);
  EXPECT_EQ(img.commandIndex, 0u);
  EXPECT_FALSE(img.objectId.has_value());  // the draws carry different ids
  // The union of the three draws: x runs from 0 to 40 + 10, so the width is 50, and the gaps
  // between the draws are included.
  EXPECT_EQ(img.bounds, (Rect{0, 0, 50, 10}));
  EXPECT_EQ(kindsOf(first->cache), std::vector<A>{A::upload});
  EXPECT_EQ(first->cache.actions[0].listIndex, 0u);
  EXPECT_FALSE(first->cache.actions[0].cacheIndex.has_value());

  // The copy is needed because next is a view of k1's storage, while the later calls take it as
  // the cache of the previous frame.
  const std::vector<CanvasCacheEntry> view(first->cache.next.begin(), first->cache.next.end());
  Kind<CanvasFrameImage> k2;
  const auto second = planImages(inputs(rc, {}, 2), view, k2.list, k2.storage());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(kindsOf(second->cache), std::vector<A>{A::retain});
  EXPECT_EQ(second->cache.actions[0].cacheIndex, 0u);
  EXPECT_EQ(second->cache.next[0].lastUsedFrame, 2u);

  const std::vector<CanvasRenderCommand> without = {render(rect(2, 5))};
  Kind<CanvasFrameImage> k3;
  // This plans against the cache of frame 1 again, not against the second plan's result. Planning
  // leaves the view alone, so index 0 still names the one image.
  const auto third = planImages(inputs(without, {}, 3), view, k3.list, k3.storage());
  // A list of capacity 0 lists nothing, so the cache is evicted as well.
  Kind<CanvasFrameImage> none(0);
  const auto unlisted = planImages(inputs(rc, {}, 3), view, none.list, none.storage());
  ASSERT_TRUE(unlisted.has_value());
  EXPECT_EQ(kindsOf(unlisted->cache), std::vector<A>{A::evict});
  ASSERT_TRUE(third.has_value());
  EXPECT_TRUE(third->list.empty());
  EXPECT_TRUE(third->cache.next.empty());
  EXPECT_EQ(kindsOf(third->cache), std::vector<A>{A::evict});
  EXPECT_EQ(third->cache.actions[0].cacheIndex, 0u);
  EXPECT_FALSE(third->cache.actions[0].listIndex.has_value());
}

// Id 42 has a table row and id 9 has none. Both are listed: the missing one gets zero size, null
// pixels and a fingerprint made from its id alone, so a draw of an unknown image is neither
// dropped nor an error.
TEST(FrameResources, ImageTableEntryAndMissingIdDecideTheEntry) {
  const uint8_t pixels[4] = {1, 2, 3, 4};
  const std::vector<CanvasImageTableEntry> table = {{42, 1, 1, pixels, 4, 0, false}};
  const std::vector<CanvasRenderCommand> rc = {render(image(0, 42, 0)), render(image(0, 9, 0))};
  CanvasResourceInputs in = inputs(rc);
  in.images = table;
  Kind<CanvasFrameImage> k;
  const auto plan = planImages(in, {}, k.list, k.storage());
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->list.size(), 2u);
  EXPECT_EQ(plan->list[0].width, 1u);
  EXPECT_EQ(plan->list[0].pixels, pixels);
  EXPECT_EQ(plan->list[0].fingerprint, testImage(42, table.data()));
  EXPECT_EQ(plan->list[1].width, 0u);
  EXPECT_EQ(plan->list[1].pixels, nullptr);
  EXPECT_EQ(plan->list[1].fingerprint, testImage(9, nullptr));
}

// A glyph used at frame 0 and then left unused.
TEST(FrameResources, GlyphRetentionKeepsAnEntryWhileUsedAtOrAfterFrameMinusRetention) {
  struct Row {
    uint64_t retention;
    uint64_t laterFrame;
    bool kept;
  };
  // Each row asks whether the stamp 0 is still within reach. With retention 120, frame 120 gives
  // the limit 0 and keeps the entry, while frame 121 gives 1 and evicts it. In the last row the
  // frame is smaller than the retention: an unsigned 3 - 5 would wrap to a huge limit, yet the
  // entry has to be kept.
  const Row rows[] = {{120, 120, true}, {120, 121, false}, {0, 1, false}, {1, 1, true}, {5, 3, true}};
  const std::vector<CanvasCommand> a = {text("a", 0)};
  const std::vector<CanvasCommand> b = {text("b", 0)};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "retention " << row.retention << " frame " << row.laterFrame);
    CanvasResourceInputs in = inputs({}, a, 0);
    in.glyphRetention = row.retention;
    Kind<GlyphAtlasEntry> k0(8192, 8192, 16384);
    const auto first = planGlyphAtlas(in, {}, k0.list, k0.storage());
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->cache.next.size(), 1u);
    // The view has to be copied before the later plan, which receives it as the cache of the
    // earlier frame.
    const std::vector<CanvasCacheEntry> view(first->cache.next.begin(), first->cache.next.end());

    in = inputs({}, b, row.laterFrame);
    // The assignment above replaced the whole struct, so the retention has to be set again or the
    // default would be tested.
    in.glyphRetention = row.retention;
    Kind<GlyphAtlasEntry> k1(8192, 8192, 16384);
    const auto later = planGlyphAtlas(in, view, k1.list, k1.storage());
    ASSERT_TRUE(later.has_value());
    if (row.kept) {
      EXPECT_EQ(kindsOf(later->cache), std::vector<A>{A::upload});
      // The glyphs of the current frame come first and the retained ones follow, which is why the
      // old entry is expected at index 1.
      ASSERT_EQ(later->cache.next.size(), 2u);
      EXPECT_EQ(later->cache.next[1], view[0]);  // its old stamp, no action
    } else {
      EXPECT_EQ(kindsOf(later->cache), (std::vector<A>{A::upload, A::evict}));
      EXPECT_EQ(later->cache.next.size(), 1u);
    }
  }
}

// Retention is a best effort. The new "b" takes the single slot of the next cache, and "a", though
// only one frame old under a retention of 10, is evicted instead of failing the plan. Too little
// room for the frame's own glyphs is an error, as the full-list test shows.
TEST(FrameResources, RetainedGlyphNeedsRoomInTheNextCache) {
  const std::vector<CanvasCommand> a = {text("a", 0)};
  const std::vector<CanvasCommand> b = {text("b", 0)};
  CanvasResourceInputs in = inputs({}, a, 0);
  in.glyphRetention = 10;
  Kind<GlyphAtlasEntry> k0;
  const auto first = planGlyphAtlas(in, {}, k0.list, k0.storage());
  ASSERT_TRUE(first.has_value());
  const std::vector<CanvasCacheEntry> view(first->cache.next.begin(), first->cache.next.end());
  in = inputs({}, b, 1);
  in.glyphRetention = 10;
  Kind<GlyphAtlasEntry> k1(16, 1, 16);
  const auto later = planGlyphAtlas(in, view, k1.list, k1.storage());
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(kindsOf(later->cache), (std::vector<A>{A::upload, A::evict}));
}

// The bucket is the fraction above the floor, in quarters and rounded down. For -0.25 the floor is
// -1 and the fraction 0.75, so the bucket is 3 and not 1; 1.25 leaves 0.25 and gives 1. NaN and
// infinity have no usable fraction and take bucket 0.
TEST(FrameResources, SubpixelBucketsAreQuarterPoints) {
  const std::pair<float, uint8_t> rows[] = {
      {0.0f, 0},  {0.24f, 0},  {0.25f, 1}, {0.5f, 2},  {0.75f, 3}, {0.999f, 3},
      {1.25f, 1}, {-0.25f, 3}, {-1.0f, 0}, {-0.0f, 0}, {kNaN, 0},  {std::numeric_limits<float>::infinity(), 0}};
  for (const auto& [v, bucket] : rows) EXPECT_EQ(subpixelBucket(v), bucket) << v;
}

// Each row gives a display list and the buckets of the entries it should produce, in order. The
// number of entries matters as much as the buckets, because it shows which glyphs were merged or
// skipped.
TEST(FrameResources, GlyphEntriesTakeBucketsOfTheirPlace) {
  struct Row {
    std::vector<CanvasCommand> list;
    std::vector<std::pair<uint8_t, uint8_t>> buckets;  // x, y per entry
  };
  const Row rows[] = {
      // A quarter point apart: different x buckets.
      {{text("a", 0), text("a", 0.25f)}, {{0, 0}, {1, 0}}},
      // "aa" at size 10: the second at x 5, the same bucket, one entry.
      {{text("aa", 0)}, {{0, 0}}},
      // Spaces, tabs and line breaks are counted but listed never.
      {{text("a \t\r\nb", 0.5f)}, {{2, 0}, {2, 0}}},
      {{text("a", 0, 10, 20.75f)}, {{0, 3}}},
      // An invalid byte is one code point of its own value.
      {{text("\xff", 0)}, {{0, 0}}},
  };
  for (const Row& row : rows) {
    Kind<GlyphAtlasEntry> k;
    const auto plan = planGlyphAtlas(inputs({}, row.list), {}, k.list, k.storage());
    ASSERT_TRUE(plan.has_value());
    // This must be an assertion that stops the test, since the loop below indexes the plan by the
    // row's length.
    ASSERT_EQ(plan->list.size(), row.buckets.size());
    for (size_t i = 0; i < row.buckets.size(); ++i) {
      EXPECT_EQ(plan->list[i].xBucket, row.buckets[i].first) << i;
      EXPECT_EQ(plan->list[i].yBucket, row.buckets[i].second) << i;
    }
  }
  // One Kind serves both plans below. That works because each result is read before the next call
  // overwrites the storage.
  Kind<GlyphAtlasEntry> k;
  const std::vector<CanvasCommand> invalid = {text("\xff", 0)};
  EXPECT_EQ(planGlyphAtlas(inputs({}, invalid), {}, k.list, k.storage())->list[0].glyph, 0xFFu);
  // Three bytes make one code point: 0xE2 gives 0x2000, 0x82 gives 0x80 and 0xAC gives 0x2C,
  // together 0x20AC. A decoder working byte by byte would yield 0xE2 as the first glyph.
  const std::vector<CanvasCommand> euro = {text("\xE2\x82\xAC", 0)};
  EXPECT_EQ(planGlyphAtlas(inputs({}, euro), {}, k.list, k.storage())->list[0].glyph, 0x20ACu);
}

// The two zeros compare equal but differ in their bits, so anything that hashes the bits could
// list the same glyph twice. The sign is tested with signbit because an equality check would
// accept -0.0 as well.
TEST(FrameResources, NegativeZeroSizeIsStoredAsPositiveZero) {
  const std::vector<CanvasCommand> list = {text("a", 0, -0.0f), text("a", 0, 0.0f)};
  Kind<GlyphAtlasEntry> k;
  const auto plan = planGlyphAtlas(inputs({}, list), {}, k.list, k.storage());
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->list.size(), 1u);
  EXPECT_FALSE(std::signbit(plan->list[0].fontSize));
}

// A draw with positioned glyphs takes its glyph ids from them and not from the text: entry 0 is
// glyph 5, not the code of 'a'. Font 0 in a glyph falls back to the draw's font, here 1, while
// font 9 is used as given.
TEST(FrameResources, PositionedGlyphsUseTheirOwnFontAndPlace) {
  const PositionedGlyph glyphs[] = {{0, 0, 1, 5, 0.5f, 0, 6}, {9, 1, 1, 5, 0.5f, 0, 6}};
  CanvasCommand c = text("ab", 0.25f);
  c.drawText.glyphs = glyphs;
  c.drawText.glyphCount = 2;
  Kind<GlyphAtlasEntry> k;
  const std::vector<CanvasCommand> list = {c};
  const auto plan = planGlyphAtlas(inputs({}, list), {}, k.list, k.storage());
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->list.size(), 2u);
  EXPECT_EQ(plan->list[0].fontId, 1u);
  EXPECT_EQ(plan->list[1].fontId, 9u);
  EXPECT_EQ(plan->list[0].glyph, 5u);
  // The glyph's offset is added to the draw's origin before the bucket is taken: 0.75 lies in the
  // fourth quarter.
  EXPECT_EQ(plan->list[0].xBucket, 3u);  // 0.5 + 0.25
  EXPECT_EQ(plan->list[1].glyphOrdinal, 1u);
}

// A stroke needs a width above zero to get geometry, and NaN fails that comparison too. The row
// with the all-zero transform still yields an entry, so the width is judged before any scaling. A
// fill has no width and is listed regardless.
TEST(FrameResources, StrokeWidthDecidesPathGeometry) {
  struct Row {
    CanvasRenderCommand command;
    size_t entries;
  };
  FillPath fill{};
  fill.objectId = 3;
  fill.elements = kPath;
  fill.elementCount = 3;
  fill.paint = Paint::ofColor({0, 0, 0, 1});
  const Row rows[] = {
      {render(strokePath(0)), 0},
      {render(strokePath(-1)), 0},
      {render(strokePath(kNaN)), 0},
      {render(strokePath(2)), 1},
      {render(strokePath(2), 1, {}, Affine{0, 0, 0, 0, 0, 0}), 1},
      {render(CanvasCommand::of(fill)), 1},
  };
  for (const Row& row : rows) {
    Kind<CanvasPathGeometry> k;
    const std::vector<CanvasRenderCommand> rc = {row.command};
    const auto plan = planPathGeometry(inputs(rc), {}, k.list, k.storage());
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->list.size(), row.entries);
  }
}

// A solid colour needs nothing prepared ahead of drawing, so it is left out of the list, while the
// same rectangle with a gradient gets an entry whose fingerprint comes from the gradient and the
// command's bounds.
TEST(FrameResources, SolidPaintHasNoRenderResourceAndGradientOneOfKindGradient) {
  const GradientStop stops[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
  const LinearGradient g{stops, 2, {0, 0}, {10, 0}};
  const std::vector<CanvasCommand> solid = {rect(1, 0)};
  const std::vector<CanvasCommand> gradient = {CanvasCommand::of(FillRect{1, Paint::ofGradient(g), {0, 0, 10, 10}})};
  Kind<CanvasRenderResource> k;
  EXPECT_TRUE(planRenderResources(inputs({}, solid), {}, k.list, k.storage())->list.empty());
  const auto plan = planRenderResources(inputs({}, gradient), {}, k.list, k.storage());
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->list.size(), 1u);
  EXPECT_EQ(plan->list[0].kind, CanvasRenderResourceKind::gradient);
  EXPECT_EQ(plan->list[0].fingerprint, testGradient(g, {0, 0, 10, 10}));
}

// One command of each kind shows how bounds, keys and fingerprints are derived. The shadow has a
// negative width, a negative blur and a NaN spread on purpose, to prove that odd input still gives
// finite bounds.
TEST(FrameResources, RenderResourcesAndEffectsOfEachKind) {
  Shadow s{};
  s.objectId = 5;
  s.rect = {10, 10, -4, 4};  // normalised to x 6
  s.offset = {1, 2};
  s.blur = -3;
  s.spread = kNaN;
  const Blur b{6, {0, 0, 10, 10}, 2};
  const std::vector<CanvasCommand> dl = {image(4, 42, 3), text("hi", 0), CanvasCommand::of(s), CanvasCommand::of(b)};
  Kind<CanvasRenderResource> k;
  const auto plan = planRenderResources(inputs({}, dl), {}, k.list, k.storage());
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->list.size(), 4u);
  EXPECT_EQ(plan->list[0].kind, CanvasRenderResourceKind::image);
  EXPECT_EQ(plan->list[0].keyWords, 42u);
  EXPECT_EQ(plan->list[0].bounds, (Rect{3, 0, 10, 10}));
  EXPECT_EQ(plan->list[1].kind, CanvasRenderResourceKind::text);
  EXPECT_EQ(plan->list[1].keyWords, 1u);
  EXPECT_EQ(plan->list[2].kind, CanvasRenderResourceKind::shadow);
  // The rectangle normalises to x 6, y 10, size 4 by 4, and the offset moves it to 7, 12. The blur
  // counts by its magnitude 3 and the NaN spread as 0, so each side grows by 3: x 4, y 9, size 10
  // by 10.
  EXPECT_EQ(plan->list[2].bounds, (Rect{4, 9, 10, 10}));
  EXPECT_EQ(plan->list[3].kind, CanvasRenderResourceKind::blur);
  // The radius 2 widens the rectangle on every side, so the origin moves by -2 and each length
  // grows by 4.
  EXPECT_EQ(plan->list[3].bounds, (Rect{-2, -2, 14, 14}));
  // The blur's fingerprint: "blur", then x, y, width, height and radius.
  Fnv1a64 h;
  h.bytes("blur");
  // The floats are hashed by their bits in this exact order. A change to the order or to the tag
  // changes the fingerprints of blurs between frames, and cached ones would no longer match.
  for (const float f : {0.0f, 0.0f, 10.0f, 10.0f, 2.0f}) h.u32(std::bit_cast<uint32_t>(f));
  EXPECT_EQ(plan->list[3].fingerprint, h.value());

  Kind<CanvasVisualEffect> e;
  const auto effects = planVisualEffects(inputs({}, dl), {}, e.list, e.storage());
  ASSERT_TRUE(effects.has_value());
  ASSERT_EQ(effects->list.size(), 2u);
  EXPECT_EQ(effects->list[0].kind, CanvasVisualEffectKind::shadow);
  // Shadows and blurs appear both as render resources and as visual effects. The two planners must
  // agree on the fingerprint, though each fills a cache of its own.
  EXPECT_EQ(effects->list[0].fingerprint, plan->list[2].fingerprint);
  EXPECT_EQ(effects->list[1].kind, CanvasVisualEffectKind::blur);
  EXPECT_EQ(effects->list[1].bounds, plan->list[3].bounds);
  // The index counts in the display list, not in the effects list, where the blur is entry 1.
  EXPECT_EQ(effects->list[1].displayListIndex, 3u);
}

// A command belongs to a layer when it has an opacity below 1, a clip or a transform other than
// the identity. Neighbours share a layer while that state is equal. A plain command ends the layer
// and belongs to none, so equal states on both sides of it make two layers.
TEST(FrameResources, LayersSplitOnAClipChangeAndAtPlainCommands) {
  const OptionalRect clip{{0, 0, 5, 5}, true};
  struct Row {
    std::vector<CanvasRenderCommand> commands;
    std::vector<std::pair<uint64_t, uint64_t>> layers;  // first, count
  };
  const Row rows[] = {
      {{render(rect(1, 0), 0.5f), render(rect(2, 0), 0.5f), render(rect(3, 0), 0.5f)}, {{0, 3}}},
      {{render(rect(1, 0), 0.5f), render(rect(2, 0), 0.5f, clip), render(rect(3, 0), 0.5f)}, {{0, 1}, {1, 1}, {2, 1}}},
      {{render(rect(1, 0), 0.5f), render(rect(2, 0)), render(rect(3, 0), 0.5f)}, {{0, 1}, {2, 1}}},
      {{render(rect(1, 0), 1, {}, Affine{1, 0, 0, 1, 2, 0}), render(rect(2, 0), 1, {}, Affine{1, 0, 0, 1, 3, 0})},
       {{0, 1}, {1, 1}}},
      {{render(rect(1, 0), 1, clip), render(rect(2, 0), 1, clip)}, {{0, 2}}},
      {{render(rect(1, 0)), render(rect(2, 0))}, {}},
  };
  for (const Row& row : rows) {
    Kind<CanvasRenderLayer> k;
    const auto plan = planLayers(inputs(row.commands), {}, k.list, k.storage());
    ASSERT_TRUE(plan.has_value());
    std::vector<std::pair<uint64_t, uint64_t>> got;
    for (const CanvasRenderLayer& l : plan->list) got.emplace_back(l.firstCommand, l.count);
    EXPECT_EQ(got, row.layers);
  }
}

// The plain rectangle put in front moves the layer from command 0 to command 1. A layer without an
// object id is known by its position, so it looks new and the old one is evicted. With id 8 the
// key follows the object, and the layer is retained although its place changed.
TEST(FrameResources, AnonymousLayerThatMovesIsUploadedAgainKeyedOneRetained) {
  for (const uint64_t id : {uint64_t{0}, uint64_t{8}}) {
    const std::vector<CanvasRenderCommand> before = {render(rect(id, 0), 0.5f)};
    const std::vector<CanvasRenderCommand> after = {render(rect(1, 0)), render(rect(id, 0), 0.5f)};
    Kind<CanvasRenderLayer> k0;
    const auto first = planLayers(inputs(before), {}, k0.list, k0.storage());
    ASSERT_TRUE(first.has_value());
    const std::vector<CanvasCacheEntry> view(first->cache.next.begin(), first->cache.next.end());
    Kind<CanvasRenderLayer> k1;
    const auto moved = planLayers(inputs(after, {}, 2), view, k1.list, k1.storage());
    ASSERT_TRUE(moved.has_value());
    if (id == 0)
      EXPECT_EQ(kindsOf(moved->cache), (std::vector<A>{A::upload, A::evict}));
    else
      EXPECT_EQ(kindsOf(moved->cache), std::vector<A>{A::retain});
  }
}

// Text layouts are lent two arrays, plans and lines, instead of one list. The Kind is used for its
// cache storage alone, so its element type means nothing and its list has capacity 0.
TEST(FrameResources, TextLayoutsArePlannedPerDrawTextAndCached) {
  const std::vector<CanvasCommand> dl = {text("one", 0), rect(1, 0), text("two", 0)};
  std::vector<text_layout::TextLayoutPlan> plans(2048);
  std::vector<text_layout::TextLayoutLine> lines(8192);
  Kind<int> k(0);
  const auto first = planTextLayouts(inputs({}, dl), {}, plans, lines, k.storage());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->plans.size(), 2u);
  // Each of the two short texts fits on one line, and the rectangle between them adds neither a
  // plan nor a line.
  EXPECT_EQ(first->lineCount, 2u);
  EXPECT_EQ(kindsOf(first->cache), (std::vector<A>{A::upload, A::upload}));
  const std::vector<CanvasCacheEntry> view(first->cache.next.begin(), first->cache.next.end());
  Kind<int> k2(0);
  const auto second = planTextLayouts(inputs({}, dl, 2), view, plans, lines, k2.storage());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(kindsOf(second->cache), (std::vector<A>{A::retain, A::retain}));
  // No plan or line capacity: nothing is laid out, the cache is left alone.
  const auto none = planTextLayouts(inputs({}, dl), view, {}, {}, k2.storage());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->plans.empty());
  EXPECT_TRUE(none->cache.actions.empty());
}

// Each kind reports its own error for a full list and for a full cache, where too few next entries
// and too few actions count as the same cache error. Every input makes two entries, except the
// merged path, so a capacity of 1 is just too small.
TEST(FrameResources, FullListsAndCachesFailWithTheirKindsError) {
  const std::vector<CanvasRenderCommand> images = {render(image(0, 1, 0)), render(image(0, 2, 0))};
  // The opacities differ so that the two neighbours form two layers; equal ones would be joined
  // and would fit a capacity of 1.
  const std::vector<CanvasRenderCommand> layers = {render(rect(1, 0), 0.5f), render(rect(2, 0), 0.25f)};
  const std::vector<CanvasRenderCommand> paths = {render(strokePath(1, 7)), render(strokePath(2, 8))};
  // The same id and geometry twice: one entry.
  const std::vector<CanvasRenderCommand> samePath = {render(strokePath(1, 7)), render(strokePath(2, 7))};
  const std::vector<CanvasCommand> texts = {text("a", 0), text("b", 0)};
  // The widths differ so that the two anonymous blurs have different fingerprints and bounds.
  const std::vector<CanvasCommand> effects = {CanvasCommand::of(Blur{0, {0, 0, 1, 1}, 1}),
                                              CanvasCommand::of(Blur{0, {0, 0, 2, 1}, 1})};
  // The three numbers are the capacities of the list, the next cache and the actions. The storage
  // dies with the lambda, so it returns just the error name and no part of the plan. The lambdas
  // below follow the same pattern.
  const auto pathsPlan = [&](size_t l, size_t c, size_t a) {
    Kind<CanvasPathGeometry> k(l, c, a);
    return errorOf(planPathGeometry(inputs(paths), {}, k.list, k.storage()));
  };
  const auto samePathPlan = [&](size_t l, size_t c, size_t a) {
    Kind<CanvasPathGeometry> k(l, c, a);
    return errorOf(planPathGeometry(inputs(samePath), {}, k.list, k.storage()));
  };
  const auto imagesPlan = [&](size_t l, size_t c, size_t a) {
    Kind<CanvasFrameImage> k(l, c, a);
    return errorOf(planImages(inputs(images), {}, k.list, k.storage()));
  };
  const auto layersPlan = [&](size_t l, size_t c, size_t a) {
    Kind<CanvasRenderLayer> k(l, c, a);
    return errorOf(planLayers(inputs(layers), {}, k.list, k.storage()));
  };
  const auto resourcesPlan = [&](size_t l, size_t c, size_t a) {
    Kind<CanvasRenderResource> k(l, c, a);
    return errorOf(planRenderResources(inputs({}, texts), {}, k.list, k.storage()));
  };
  const auto effectsPlan = [&](size_t l, size_t c, size_t a) {
    Kind<CanvasVisualEffect> k(l, c, a);
    return errorOf(planVisualEffects(inputs({}, effects), {}, k.list, k.storage()));
  };
  const auto glyphsPlan = [&](size_t l, size_t c, size_t a) {
    Kind<GlyphAtlasEntry> k(l, c, a);
    return errorOf(planGlyphAtlas(inputs({}, texts), {}, k.list, k.storage()));
  };
  const auto textPlan = [&](size_t l, size_t c, size_t a) {
    std::vector<text_layout::TextLayoutPlan> plans(l);
    // The line capacity follows the plan capacity only in being zero or not. Otherwise 8 lines are
    // plenty for two texts, so that a failure here comes from the plans or the cache.
    std::vector<text_layout::TextLayoutLine> lines(l == 0 ? 0 : 8);
    Kind<int> k(0, c, a);
    return errorOf(planTextLayouts(inputs({}, texts), {}, plans, lines, k.storage()));
  };
  // Varies the line capacity alone. Two texts of one line each need 2 lines, so a capacity of 1
  // fails although there is room for 4 plans.
  const auto textLines = [&](size_t lineCap) {
    std::vector<text_layout::TextLayoutPlan> plans(4);
    std::vector<text_layout::TextLayoutLine> lines(lineCap);
    Kind<int> k(0);
    return errorOf(planTextLayouts(inputs({}, texts), {}, plans, lines, k.storage()));
  };
  using E = ErrorName;
  struct Row {
    const char* what;
    ErrorName got;
    ErrorName want;
  };
  // Having no cache room at all, with 0 entries and 0 actions, means that caching is skipped for
  // paths, images, effects and text. Glyphs fail in that case, just as render resources do. A
  // missing list, in contrast, succeeds for glyphs and images, since nothing is listed that would
  // need caching.
  const Row rows[] = {
      {"images without a list", imagesPlan(0, 8, 8), E::Success},
      {"glyphs without a list", glyphsPlan(0, 8, 8), E::Success},
      {"paths list", pathsPlan(1, 8, 8), E::PathGeometryListFull},
      {"paths cache", pathsPlan(8, 1, 8), E::PathGeometryCacheListFull},
      {"paths actions", pathsPlan(8, 8, 1), E::PathGeometryCacheListFull},
      {"paths skipped", pathsPlan(8, 0, 0), E::Success},
      {"paths merged", samePathPlan(1, 1, 1), E::Success},
      {"images list", imagesPlan(1, 8, 8), E::ImageListFull},
      {"images cache", imagesPlan(8, 1, 8), E::ImageCacheListFull},
      {"images skipped", imagesPlan(8, 0, 0), E::Success},
      {"layers list", layersPlan(1, 8, 8), E::LayerListFull},
      {"layers actions", layersPlan(8, 8, 1), E::LayerCacheListFull},
      {"resources list", resourcesPlan(1, 8, 8), E::RenderResourceListFull},
      {"resources cache", resourcesPlan(8, 1, 8), E::RenderResourceCacheListFull},
      // Render resources have no skip rule.
      {"resources no room", resourcesPlan(8, 0, 0), E::RenderResourceCacheListFull},
      {"effects list", effectsPlan(1, 8, 8), E::VisualEffectListFull},
      {"effects cache", effectsPlan(8, 1, 8), E::VisualEffectCacheListFull},
      {"effects skipped", effectsPlan(8, 0, 0), E::Success},
      {"glyphs list", glyphsPlan(1, 8, 8), E::GlyphAtlasListFull},
      {"glyphs cache", glyphsPlan(8, 1, 8), E::GlyphAtlasCacheListFull},
      {"glyphs no room", glyphsPlan(8, 0, 0), E::GlyphAtlasCacheListFull},
      {"text plans", textPlan(1, 8, 8), E::TextLayoutPlanListFull},
      {"text cache", textPlan(4, 1, 8), E::TextLayoutCacheListFull},
      {"text skipped", textPlan(4, 0, 0), E::Success},
      {"text lines", textLines(1), E::TextLayoutLineListFull},
  };
  // The names are compared as text so that a failed row prints readable errors next to its label.
  for (const Row& row : rows) EXPECT_EQ(errorNameText(row.got), errorNameText(row.want)) << row.what;
}

// Every kind planned twice from the same view caches: equal results, and
// the caches as they were.
TEST(FrameResources, PlanningTwiceFromTheSameCachesGivesEqualResults) {
  const std::vector<CanvasCommand> dl = {image(1, 42, 0), text("hello", 0), rect(2, 0),
                                         CanvasCommand::of(Blur{3, {0, 0, 10, 10}, 1}), strokePath(2)};
  std::vector<CanvasRenderCommand> rc;
  // The opacity of 0.5 puts every command into a layer, so the layer planner has something to
  // plan.
  for (const CanvasCommand& c : dl) rc.push_back(render(c, 0.5f));
  const CanvasResourceInputs in = inputs(rc, dl, 5);
  // A view cache that holds one of the glyphs and one stale entry.
  Kind<GlyphAtlasEntry> seed;
  // The temporary display list lives until the end of this statement. After that only the cache
  // entries are read, and those lie in seed's storage.
  const auto seeded =
      planGlyphAtlas(inputs({}, std::vector<CanvasCommand>{text("hx", 0)}, 4), {}, seed.list, seed.storage());
  ASSERT_TRUE(seeded.has_value());
  const std::vector<CanvasCacheEntry> view(seeded->cache.next.begin(), seeded->cache.next.end());
  const std::vector<CanvasCacheEntry> before = view;

  // The tag is there to name the entry type, and its value is not used. Text layouts are left out
  // because their planner takes plans and lines instead of a single list. A failed assertion
  // inside leaves this lambda only, so the remaining kinds are still checked.
  const auto twice = [&](auto planner, auto tag) {
    using T = decltype(tag);
    Kind<T> a;
    Kind<T> b;
    const auto x = planner(in, view, std::span<T>(a.list), a.storage());
    // The second run gets separate storage. Sharing it would make both results views of the same
    // memory, and they would be equal whatever the planner did.
    const auto y = planner(in, view, std::span<T>(b.list), b.storage());
    ASSERT_TRUE(x.has_value());
    ASSERT_TRUE(y.has_value());
    EXPECT_EQ(x->list.size(), y->list.size());
    EXPECT_EQ(std::vector<CanvasCacheEntry>(x->cache.next.begin(), x->cache.next.end()),
              std::vector<CanvasCacheEntry>(y->cache.next.begin(), y->cache.next.end()));
    EXPECT_EQ(std::vector<CanvasCacheAction>(x->cache.actions.begin(), x->cache.actions.end()),
              std::vector<CanvasCacheAction>(y->cache.actions.begin(), y->cache.actions.end()));
    // Types with an equality operator are compared in full; the others are compared by
    // fingerprint.
    if constexpr (std::equality_comparable<T>) {
      EXPECT_EQ(std::vector<T>(x->list.begin(), x->list.end()), std::vector<T>(y->list.begin(), y->list.end()));
    } else {
      for (size_t i = 0; i < x->list.size(); ++i) EXPECT_EQ(x->list[i].fingerprint, y->list[i].fingerprint);
    }
  };
  twice(planPathGeometry, CanvasPathGeometry{});
  twice(planImages, CanvasFrameImage{});
  twice(planLayers, CanvasRenderLayer{});
  twice(planRenderResources, CanvasRenderResource{});
  twice(planVisualEffects, CanvasVisualEffect{});
  twice(planGlyphAtlas, GlyphAtlasEntry{});
  EXPECT_EQ(view, before);
}

// The storage one frame's resources are planned into, sized like the
// planner lends it.
struct FrameStorage {
  // The vectors are built with a parenthesised size on the right of the equals sign, because a
  // default member initializer cannot be written with parentheses directly.
  std::vector<CanvasPathGeometry> paths = std::vector<CanvasPathGeometry>(2048);
  std::vector<CanvasFrameImage> images = std::vector<CanvasFrameImage>(2048);
  std::vector<CanvasRenderLayer> layers = std::vector<CanvasRenderLayer>(2048);
  std::vector<CanvasRenderResource> resources = std::vector<CanvasRenderResource>(2048);
  std::vector<CanvasVisualEffect> effects = std::vector<CanvasVisualEffect>(2048);
  std::vector<GlyphAtlasEntry> glyphs = std::vector<GlyphAtlasEntry>(8192);
  std::vector<text_layout::TextLayoutPlan> plans = std::vector<text_layout::TextLayoutPlan>(2048);
  std::vector<text_layout::TextLayoutLine> lines = std::vector<text_layout::TextLayoutLine>(8192);
  // Indexed by CanvasResourceKind, and empty until lend() sizes them.
  std::vector<CanvasCacheEntry> next[kCanvasResourceKindCount];
  std::vector<CanvasCacheAction> actions[kCanvasResourceKindCount];

  // Lends spans into this object, so it must outlive each plan made from them, up to and including
  // the commit. A FrameStorage holds one plan at a time, and tests that compare two plans use two
  // of them.
  CanvasFrameResourceStorage lend() {
    CanvasFrameResourceStorage s{paths, images, layers, resources, effects, glyphs, plans, lines, {}};
    for (int k = 0; k < kCanvasResourceKindCount; ++k) {
      // The resizing has to come before the spans are taken below, since a growing vector moves
      // its elements.
      next[k].resize(CanvasResourceCaches::kCapacity[k]);
      // Two actions per entry cover the worst case, where each old entry is evicted and each new
      // one uploaded.
      actions[k].resize(2 * CanvasResourceCaches::kCapacity[k]);
      s.caches[k] = {next[k], actions[k]};
    }
    return s;
  }
};

// Copies the caches out of the view in kind order, so that a snapshot stays unchanged when the
// view is committed to again. Index 1 is the image cache.
std::vector<std::vector<CanvasCacheEntry>> cachesOf(const CanvasResourceCaches& view) {
  std::vector<std::vector<CanvasCacheEntry>> all;
  for (int k = 0; k < kCanvasResourceKindCount; ++k) {
    const auto c = view.cache(static_cast<CanvasResourceKind>(k));
    all.emplace_back(c.begin(), c.end());
  }
  return all;
}

TEST(FrameResources, KindNames) {
  // The names stand in enum order, the same order by which the storage and the expected counts are
  // indexed. A value just past the last kind must give an empty name rather than read beyond a
  // table.
  const char* names[] = {"path_geometry", "image",       "layer",      "render_resource",
                         "visual_effect", "glyph_atlas", "text_layout"};
  for (int k = 0; k < kCanvasResourceKindCount; ++k)
    EXPECT_EQ(canvasResourceKindName(static_cast<CanvasResourceKind>(k)), names[k]);
  EXPECT_EQ(canvasResourceKindName(static_cast<CanvasResourceKind>(kCanvasResourceKindCount)), "");
}

TEST(FrameResources, AWholeFrameIsUploadedThenRetainedOnceCommitted) {
  const GradientStop stops[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
  const LinearGradient g{stops, 2, {0, 0}, {10, 0}};
  const std::vector<CanvasCommand> dl = {image(1, 42, 0), text("hello", 0),
                                         CanvasCommand::of(FillRect{2, Paint::ofGradient(g), {0, 0, 10, 10}}),
                                         CanvasCommand::of(Blur{3, {0, 0, 10, 10}, 1}), strokePath(2)};
  std::vector<CanvasRenderCommand> rc;
  for (const CanvasCommand& c : dl) rc.push_back(render(c, 0.5f));
  const auto view = std::make_unique<CanvasResourceCaches>();

  FrameStorage s1;
  const auto first = planFrameResources(inputs(rc, dl, 1), *view, s1.lend());
  ASSERT_TRUE(first.has_value());
  // In kind order: one path, one image, one layer since all commands share an opacity, four render
  // resources (image, text, gradient and blur, while the solid stroke has none), one effect, four
  // glyphs and one text layout. The two l's fall into the same bucket and share an entry.
  const uint64_t listed[] = {1, 1, 1, 4, 1, 4, 1};  // "hello": h, e, l, o
  for (int k = 0; k < kCanvasResourceKindCount; ++k) {
    const CanvasCacheActionCounts n = countCacheActions(first->cache(static_cast<CanvasResourceKind>(k)));
    EXPECT_EQ(n.upload, listed[k]) << k;
    EXPECT_EQ(n.retain + n.evict, 0u) << k;
  }
  // The plan still points into s1 at this moment, and commit reads the entries from there, so the
  // storage must not be reused before this call.
  ASSERT_TRUE(commitFrameResourceCaches(*first, *view).has_value());
  // Taken after the commit and compared at the end, so that a planner writing to the view would be
  // noticed.
  const auto committed = cachesOf(*view);

  // Twice without commit: equal plans, the view's caches untouched.
  FrameStorage s2;
  FrameStorage s3;
  const auto second = planFrameResources(inputs(rc, dl, 2), *view, s2.lend());
  const auto again = planFrameResources(inputs(rc, dl, 2), *view, s3.lend());
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(again.has_value());
  for (int k = 0; k < kCanvasResourceKindCount; ++k) {
    const auto kind = static_cast<CanvasResourceKind>(k);
    const CanvasCacheActionCounts n = countCacheActions(second->cache(kind));
    EXPECT_EQ(n.retain, listed[k]) << k;
    EXPECT_EQ(n.upload + n.evict, 0u) << k;
    EXPECT_TRUE(std::ranges::equal(second->cache(kind).actions, again->cache(kind).actions)) << k;
    EXPECT_TRUE(std::ranges::equal(second->cache(kind).next, again->cache(kind).next)) << k;
  }
  EXPECT_EQ(cachesOf(*view), committed);
}

// Commit is all or nothing: the sizes are checked for every kind before the first cache is
// written. Otherwise a late failure would leave some kinds on the new frame and others on the old
// one.
TEST(FrameResources, CommitChecksEveryLimitBeforeStoring) {
  const auto view = std::make_unique<CanvasResourceCaches>();
  // One more entry than the image and text layout caches hold.
  std::vector<CanvasCacheEntry> entries(2049);
  // Distinct positions make it visible which entries were kept and in what order.
  for (size_t i = 0; i < entries.size(); ++i) entries[i].key.position = i;
  CanvasFrameResources ok{};
  ok.images.cache.next = std::span<const CanvasCacheEntry>(entries).first(3);
  ASSERT_TRUE(commitFrameResourceCaches(ok, *view).has_value());
  const auto before = cachesOf(*view);
  ASSERT_EQ(before[1].size(), 3u);

  // Path geometry is stored before images, but the over-full image cache
  // is found first: nothing changes.
  CanvasFrameResources over{};
  over.pathGeometry.cache.next = std::span<const CanvasCacheEntry>(entries).first(5);
  over.images.cache.next = entries;
  EXPECT_EQ(errorOf(commitFrameResourceCaches(over, *view)), ErrorName::ImageListFull);
  EXPECT_EQ(cachesOf(*view), before);

  // The text layout cache keeps its first 2048 entries.
  CanvasFrameResources text{};
  text.textLayouts.cache.next = entries;
  ASSERT_TRUE(commitFrameResourceCaches(text, *view).has_value());
  // The text layout cache is the exception to the size error: the surplus entry is dropped and the
  // commit succeeds. Entry 2047 still has position 2047, so the tail was cut and not the head.
  ASSERT_EQ(view->cache(CanvasResourceKind::text_layout).size(), 2048u);
  EXPECT_EQ(view->cache(CanvasResourceKind::text_layout)[2047].key.position, 2047u);
  // A commit replaces each cache and does not merge into it. This plan had no images, so the three
  // stored before are gone.
  EXPECT_TRUE(view->cache(CanvasResourceKind::image).empty());
}

// Plans are made per draw, not per distinct text, so 2049 equal draws need 2049 plans. Exactly
// 2048 still fit, which pins the limit from both sides.
TEST(FrameResources, The2049thDrawTextOverfillsTheTextLayoutPlans) {
  std::vector<CanvasCommand> dl(2049, text("a", 0));
  FrameStorage s;
  const CanvasFrameResourceStorage lent = s.lend();
  Kind<int> k(0);
  const auto at2048 = planTextLayouts(inputs({}, std::span(dl).first(2048)), {}, lent.textLayoutPlans,
                                      lent.textLayoutLines, k.storage());
  ASSERT_TRUE(at2048.has_value());
  EXPECT_EQ(at2048->plans.size(), 2048u);
  EXPECT_EQ(errorOf(planTextLayouts(inputs({}, dl), {}, lent.textLayoutPlans, lent.textLayoutLines, k.storage())),
            ErrorName::TextLayoutPlanListFull);
}

// A seeded random display list of every kind that draws, with ids from a
// small pool (so ids repeat, keyed and anonymous mixed) and states that
// make layers.
std::vector<CanvasCommand> randomList(std::mt19937_64& rng, size_t n, std::vector<std::string>& texts) {
  // Static because the gradients keep a pointer to the stops, and the commands are used after this
  // function has returned.
  static const GradientStop stops[] = {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};
  std::vector<CanvasCommand> dl;
  for (size_t i = 0; i < n; ++i) {
    // About a quarter of the commands are anonymous, and the rest draw their ids from 1 to 300.
    const uint64_t id = rng() % 4 == 0 ? 0 : 1 + rng() % 300;
    // Positions are multiples of a quarter from 0 to 15.75, so text lands in all four x buckets.
    const float x = static_cast<float>(rng() % 64) / 4.0f;
    switch (rng() % 8) {
      case 0:
        dl.push_back(rect(id, x));
        break;
      case 1:
        dl.push_back(CanvasCommand::of(
            FillRect{id, Paint::ofGradient(LinearGradient{stops, 2, {0, 0}, {x, 0}}), {x, 0, 10, 10}}));
        break;
      case 2:
        dl.push_back(image(id, rng() % 20, x));
        break;
      case 3:
        texts.push_back(std::string(1 + rng() % 6, static_cast<char>('a' + rng() % 26)));
        // The command points into the string just added. The caller must have reserved enough room
        // in texts, because a reallocation would move short strings, whose bytes may lie inside
        // the string object, and leave earlier commands with dangling pointers.
        dl.push_back(text(texts.back().c_str(), x));
        dl.back().drawText.objectId = id;
        break;
      case 4:
        // Widths are 0, 1 or 2, so about a third of the strokes have no geometry.
        dl.push_back(strokePath(static_cast<float>(rng() % 3), id));
        break;
      case 5:
        dl.push_back(CanvasCommand::of(Blur{id, {x, 0, 10, 10}, 1}));
        break;
      case 6: {
        Shadow sh{};
        sh.objectId = id;
        sh.rect = {x, 0, 10, 10};
        sh.blur = 2;
        dl.push_back(CanvasCommand::of(sh));
        break;
      }
      default:
        dl.push_back(rect(id, x));
        break;
    }
  }
  return dl;
}

std::vector<CanvasRenderCommand> randomRender(std::mt19937_64& rng, const std::vector<CanvasCommand>& dl) {
  std::vector<CanvasRenderCommand> rc;
  for (const CanvasCommand& c : dl) {
    // A third of the commands are translucent and a fifth are clipped, always to the same
    // rectangle. Neighbours therefore often share a state, and layers of several commands occur
    // next to plain commands.
    const float opacity = rng() % 3 == 0 ? 0.5f : 1.0f;
    const OptionalRect clip{{0, 0, 50, 50}, rng() % 5 == 0};
    rc.push_back(render(c, opacity, clip));
  }
  return rc;
}

TEST(FrameResources, EveryKindGivesTheSameFrameWithTablesAsWithLinearScans) {
  // The fixed seed makes every run draw the same sequence, so a failure can be repeated.
  std::mt19937_64 rng(0xfeed);
  for (const size_t n : {size_t{40}, size_t{300}, size_t{1200}}) {
    std::vector<std::string> texts;
    // Each of the two lists adds at most n strings, so 2 * n guarantees that texts never
    // reallocates while commands point into it.
    texts.reserve(2 * n);
    const std::vector<CanvasCommand> before = randomList(rng, n, texts);
    const std::vector<CanvasCommand> after = randomList(rng, n, texts);
    const std::vector<CanvasRenderCommand> rcBefore = randomRender(rng, before);
    const std::vector<CanvasRenderCommand> rcAfter = randomRender(rng, after);
    std::vector<std::vector<std::vector<CanvasCacheAction>>> actions;
    std::vector<std::vector<std::vector<CanvasCacheEntry>>> caches;
    for (const ResourceSearch search : kModes) {
      // Every mode starts from an empty view of its own and goes through two frames with a commit
      // after each. Both the planned actions and the stored caches can then be compared, and no
      // mode sees what another one left behind.
      const auto view = std::make_unique<CanvasResourceCaches>();
      CanvasResourceInputs in = inputs(rcBefore, before, 1);
      in.search = search;
      in.glyphRetention = 2;
      in.textLayoutRetention = 2;
      FrameStorage s1;
      const auto first = planFrameResources(in, *view, s1.lend());
      ASSERT_TRUE(first.has_value());
      ASSERT_TRUE(commitFrameResourceCaches(*first, *view).has_value());
      in = inputs(rcAfter, after, 2);
      // The search mode and both retentions are set again because the assignment above replaced
      // the struct; without this the second frame would run in the default mode for each pass.
      in.search = search;
      in.glyphRetention = 2;
      in.textLayoutRetention = 2;
      FrameStorage s2;
      const auto second = planFrameResources(in, *view, s2.lend());
      ASSERT_TRUE(second.has_value());
      std::vector<std::vector<CanvasCacheAction>> a;
      for (int k = 0; k < kCanvasResourceKindCount; ++k) {
        // The actions are copied out because they lie in s2, which is gone at the end of this
        // pass.
        const CanvasCachePlan& p = second->cache(static_cast<CanvasResourceKind>(k));
        a.emplace_back(p.actions.begin(), p.actions.end());
      }
      ASSERT_TRUE(commitFrameResourceCaches(*second, *view).has_value());
      actions.push_back(std::move(a));
      caches.push_back(cachesOf(*view));
    }
    SCOPED_TRACE(testing::Message() << n << " commands");
    // The lists share enough for every action kind to occur.
    uint64_t seen[3] = {};
    for (const auto& kind : actions[1])
      for (const CanvasCacheAction& a : kind) ++seen[static_cast<int>(a.action)];
    EXPECT_GT(seen[0], 0u);
    EXPECT_GT(seen[1], 0u);
    EXPECT_GT(seen[2], 0u);
    EXPECT_EQ(actions[0], actions[1]);
    EXPECT_EQ(actions[2], actions[1]);
    EXPECT_EQ(caches[0], caches[1]);
    EXPECT_EQ(caches[2], caches[1]);
  }
}

// Seeded random keys drawn from a small pool, so lists repeat keys and
// share many with the view's cache.
std::vector<CanvasResourceKey> randomKeys(std::mt19937_64& rng, size_t n) {
  std::vector<CanvasResourceKey> keys(n);
  for (size_t i = 0; i < n; ++i) {
    CanvasResourceKey& k = keys[i];
    // A third of the keys carry no object id. The pools are small on purpose: 40 ids, 50 positions
    // and 21 combinations of words give many repeated and many nearly equal keys.
    if (rng() % 3 != 0) k.objectId = rng() % 40;
    k.position = rng() % 50;
    k.words[0] = rng() % 7;
    k.words[2] = rng() % 3;
  }
  return keys;
}

// Tests planResourceCache directly, without a display list, over every pair of frame size and
// cache size and both ways of matching. Size 0 on either side covers the empty list and the empty
// cache.
TEST(FrameResources, IndexTablesGiveTheLinearScansResults) {
  std::mt19937_64 rng(0x5eed);
  const size_t sizes[] = {0, 1, 30, 63, 64, 65, 200, 1500};
  for (const size_t frameSize : sizes) {
    for (const size_t viewSize : sizes) {
      for (const CanvasCacheMatch match : {CanvasCacheMatch::identity, CanvasCacheMatch::content}) {
        const std::vector<CanvasResourceKey> keys = randomKeys(rng, frameSize);
        std::vector<CanvasCacheEntry> view;
        // Stamps run from 0 to 9 while the frame is 9. With a retention of 4 the limit is 5, so
        // unmatched entries stamped 5 or later stay and older ones are evicted.
        for (const CanvasResourceKey& k : randomKeys(rng, viewSize)) view.push_back({k, rng() % 10});
        const uint64_t retention = rng() % 2 == 0 ? 0 : 4;
        std::vector<std::vector<CanvasCacheEntry>> nexts;
        std::vector<std::vector<CanvasCacheAction>> actions;
        for (const ResourceSearch search : kModes) {
          // The largest case has 1500 frame entries and 1500 cached ones. Even if every one were
          // kept, 3000 fit into 4096, so no case fails for want of room.
          std::vector<CanvasCacheEntry> next(4096);
          std::vector<CanvasCacheAction> act(8192);
          const CanvasCacheRules rules{match, 9, retention, ErrorName::ImageCacheListFull, search};
          const auto plan = planResourceCache(keys, view, rules, {next, act});
          ASSERT_TRUE(plan.has_value());
          nexts.emplace_back(plan->next.begin(), plan->next.end());
          actions.emplace_back(plan->actions.begin(), plan->actions.end());
        }
        SCOPED_TRACE(testing::Message() << frameSize << " frame entries, " << viewSize << " cached");
        // The order of entries and actions is part of the result. A table may speed up the search,
        // but it must find the same match as a scan from the front, also among repeated keys.
        EXPECT_EQ(nexts[0], nexts[1]);
        EXPECT_EQ(nexts[2], nexts[1]);
        EXPECT_EQ(actions[0], actions[1]);
        EXPECT_EQ(actions[2], actions[1]);
      }
    }
  }
}

TEST(FrameResources, GlyphListTablesGiveTheLinearScansResults) {
  std::mt19937_64 rng(0x91);
  std::string bytes;
  // The bytes run from 0x21 to 0x7A, which leaves out spaces and line breaks, so each byte is a
  // glyph that can be listed.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(0x21 + rng() % 90));
  std::vector<CanvasCommand> dl;
  // Each command starts 500 bytes after the previous one. Since text() measures up to the end of
  // the whole string, the loop below cuts every command to its own 500 bytes. Without the cut the
  // first command would cover all 3000.
  for (int i = 0; i < 6; ++i) dl.push_back(text(bytes.c_str() + i * 500, float(rng() % 100) / 8.0f));
  for (CanvasCommand& c : dl) c.drawText.textLen = 500;
  std::vector<std::vector<GlyphAtlasEntry>> lists;
  std::vector<std::vector<CanvasCacheAction>> actions;
  for (const ResourceSearch search : kModes) {
    CanvasResourceInputs in = inputs({}, dl);
    in.search = search;
    Kind<GlyphAtlasEntry> k(8192, 8192, 16384);
    const auto plan = planGlyphAtlas(in, {}, k.list, k.storage());
    ASSERT_TRUE(plan.has_value());
    lists.emplace_back(plan->list.begin(), plan->list.end());
    actions.emplace_back(plan->cache.actions.begin(), plan->cache.actions.end());
  }
  // Makes sure that the list is long enough for the comparison to mean something; a handful of
  // glyphs would hardly exercise a table.
  ASSERT_GT(lists[1].size(), 64u);
  // Visits modes 0 and 2 and skips 1, the linear reference they are compared with.
  for (size_t m = 0; m < 3; m += 2) {
    EXPECT_EQ(lists[m], lists[1]);
    EXPECT_EQ(actions[m], actions[1]);
  }
}

}  // namespace vorlin::test::frame_resources_test
