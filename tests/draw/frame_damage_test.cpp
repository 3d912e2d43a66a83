// Damage: the bleed to whole device pixels and back to points, the patch
// set's merge rules, the patch rectangles of a packet against the last one,
// the backdrop blur test, the object changes (tables against scans) and
// the lists that repaint whole.
#include "vorlin/draw/frame_damage.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vorlin::frame_damage_test {
namespace {

using commands::Affine;
using commands::Blur;
using commands::CanvasCommand;
using commands::Color;
using commands::FillRect;
using commands::OptionalRect;
using commands::Paint;
using commands::PushClip;
using commands::PushOpacity;
using commands::Rect;
using commands::Transform;
using frame::CanvasDirtyAxis;
using frame::CanvasObjectChange;
using frame::CanvasObjectChangeKind;
using frame::CanvasPacketCommandEntry;
using frame::CanvasPacketPatchDirty;
using frame::CanvasPreviousObject;
using frame::CanvasRenderCommand;
using frame::CanvasRetainedPacket;
using frame::ResourceSearch;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr OptionalRect kNone{};

// Wraps a rectangle as a present one, the counterpart of kNone.
OptionalRect some(Rect r) { return OptionalRect{r, true}; }

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Bit for bit, so that -0 and +0 differ and NaN equals itself.
void expectSameRect(const OptionalRect& got, const OptionalRect& want) {
  // A fatal assertion in a helper leaves only the helper, so the calling test carries on with its
  // next row. It also keeps coordinates from being compared when one side is absent.
  ASSERT_EQ(got.present, want.present);
  // Two absent rectangles match whatever coordinates they hold.
  if (!want.present) return;
  EXPECT_EQ(bits(got.rect.x), bits(want.rect.x)) << got.rect.x << " vs " << want.rect.x;
  EXPECT_EQ(bits(got.rect.y), bits(want.rect.y)) << got.rect.y << " vs " << want.rect.y;
  EXPECT_EQ(bits(got.rect.width), bits(want.rect.width)) << got.rect.width << " vs " << want.rect.width;
  EXPECT_EQ(bits(got.rect.height), bits(want.rect.height)) << got.rect.height << " vs " << want.rect.height;
}

// An id of 0 stands for a command without an id, which the object change and unkeyed content tests
// use to build drawings that cannot be tracked.
CanvasCommand fill(uint64_t id, Rect r) {
  FillRect f{};
  f.objectId = id;
  f.paint = Paint::ofColor(Color{1, 1, 1, 1});
  f.rect = r;
  return CanvasCommand::of(f);
}
CanvasCommand clip(uint64_t id, Rect r) {
  PushClip c{};
  c.objectId = id;
  c.rect = r;
  return CanvasCommand::of(c);
}
CanvasCommand blur(uint64_t id, Rect r, float radius) {
  Blur b{};
  b.objectId = id;
  b.rect = r;
  b.radius = radius;
  return CanvasCommand::of(b);
}

// --- Bleed and alignment.

TEST(BleedAlignedDirtyBounds, ExactRows) {
  struct Row {
    const char* what;
    OptionalRect in;
    float scale, surfaceWidth, surfaceHeight;
    OptionalRect want;
  };
  // In the first row the left edge 10.2 is pixel 20.4 at scale 2, rounded down to 20 and bled to
  // 19. The right edge 15.2 is pixel 30.4, rounded up to 31 and bled to 32. Divided by 2 again,
  // that is 9.5 to 16, a width of 6.5. In the row with the infinite span, the far edge is -inf
  // plus inf, a NaN, and the result still has to cover the full width of the surface.
  const Row rows[] = {
      {"pixels 19 to 32 at scale 2", some({10.2f, 10.2f, 5, 5}), 2, 100, 100, some({9.5f, 9.5f, 6.5f, 6.5f})},
      {"negative sizes normalised", some({15.2f, 15.2f, -5, -5}), 2, 100, 100, some({9.5f, 9.5f, 6.5f, 6.5f})},
      {"clamped at the surface's edge", some({-5, 0, 10, 10}), 1, 100, 100, some({0, 0, 6, 11})},
      {"far edge", some({95.5f, 98, 10, 10}), 1, 100, 100, some({94, 97, 6, 3})},
      {"whole surface", some({0, 0, 100, 100}), 1, 100, 100, some({0, 0, 100, 100})},
      {"wholly outside", some({200, 10, 5, 5}), 1, 100, 100, kNone},
      {"wholly above", some({10, -50, 5, 5}), 1, 100, 100, kNone},
      {"absent", kNone, 2, 100, 100, kNone},
      {"zero size still bleeds", some({10, 10, 0, 0}), 1, 100, 100, some({9, 9, 2, 2})},
      {"NaN scale is 1", some({10.2f, 10.2f, 5, 5}), kNaN, 100, 100, some({9, 9, 8, 8})},
      {"scale 0 is 1", some({10.2f, 10.2f, 5, 5}), 0, 100, 100, some({9, 9, 8, 8})},
      {"negative scale is 1", some({10.2f, 10.2f, 5, 5}), -2, 100, 100, some({9, 9, 8, 8})},
      {"no surface: no clamp", some({-5, 0, 10, 10}), 1, 0, 0, some({-6, -1, 12, 12})},
      {"NaN surface: no clamp", some({-5, 0, 10, 10}), 1, kNaN, kInf, some({-6, -1, 12, 12})},
      {"fractional surface pixels round up", some({0, 0, 100, 100}), 1, 50.5f, 50.25f, some({0, 0, 51, 51})},
      {"scale 1.5", some({1, 1, 2, 2}), 1.5f, 100, 100, some({0, 0, 4, 4})},
      {"scale 3", some({1, 0.5f, 1, 1}), 3, 100, 100,
       some({std::bit_cast<float>(0x3F2AAAABu), 0, std::bit_cast<float>(0x3FD55554u), 2})},
      {"NaN origin clamps to nothing", some({kNaN, 0, 10, 10}), 1, 100, 100, kNone},
      {"infinite origin", some({kInf, 0, 10, 10}), 1, 100, 100, kNone},
      {"infinite span clamps to the surface", some({-kInf, 0, kInf, 10}), 1, 100, 100, some({0, 0, 100, 11})},
      {"huge span clamps", some({-1e30f, -1e30f, 2e30f, 2e30f}), 2, 100, 100, some({0, 0, 100, 100})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    expectSameRect(frame::bleedAlignedCanvasDirtyBounds(r.in, r.scale, r.surfaceWidth, r.surfaceHeight), r.want);
  }
}

// The point edges are the tightest floats inside the pixel edges.
TEST(BleedAlignedDirtyBounds, PointEdgesAreTightOnRandomEdges) {
  // The fixed seed repeats the same edges from run to run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937_64 rng(103);
  const float scales[] = {0.75f, 1, 1.25f, 1.5f, 2, 3, 0.3f, 7.1f};
  // Edges within about 5000 pixels stay far below 2^24, where the edges start to be widened and
  // would no longer be tight.
  std::uniform_int_distribution<int> edge(-5000, 5000);
  for (int n = 0; n < 20000; ++n) {
    const float s = scales[n % std::size(scales)];
    const float low = static_cast<float>(edge(rng));
    // The mask turns the second random number into 0 to 255 even when it is negative, so high is
    // never below low and empty spans occur too.
    const float high = low + static_cast<float>(edge(rng) & 0xff);
    const CanvasDirtyAxis a = frame::canvasDirtyAxisEdges(low, high, s);
    // A product of two floats fits exactly in a double, so the checks on the start compare true
    // values and not rounded ones.
    const double ds = s;
    ASSERT_GE(a.start * ds, low) << low << " at " << s;
    // The next float below the start must already lie outside the low edge, which makes the start
    // the smallest one allowed.
    ASSERT_LT(std::nextafter(a.start, -kInf) * ds, low) << low << " at " << s;
    // An empty span has no end to test, and the start checks above have already covered it.
    if (a.length == 0) continue;
    const double end = static_cast<double>(a.start) + a.length;
    ASSERT_LE(end * ds, high) << high << " at " << s;
    // One ulp more would reach past the high edge.
    const float longer = std::nextafter(a.length, kInf);
    const float endMore = std::nextafter(static_cast<float>(end), kInf);
    // The length passes if one step more would carry the end beyond its rounded float value, or if
    // the next float after that end would cross the high edge. Either one shows that there was no
    // room left to grow.
    ASSERT_TRUE(static_cast<double>(a.start) + longer > static_cast<float>(end) || endMore * ds > high)
        << high << " at " << s;
  }
}

TEST(CanvasDirtyAxisEdges, Rows) {
  struct Row {
    const char* what;
    float low, high, scale;
    CanvasDirtyAxis want;
  };
  // The smallest positive float. The row with NaN edges expects a start of 0 and a length of two
  // such steps.
  const float tiny = std::numeric_limits<float>::denorm_min();
  // For thirds, pixels 2 to 7 at scale 3 are 2/3 to 7/3 points. The start is rounded up to the
  // next float and the length of 5/3 down, so the result stays inside the pixel edges. Where high
  // is below low, the start stays at low and the length is 0.
  const Row rows[] = {
      {"scale 2", 19, 32, 2, {9.5f, 6.5f}},
      {"scale 1", -1, 1, 1, {-1, 2}},
      {"scale 0 is 1", 19, 32, 0, {19, 13}},
      {"empty", 5, 3, 1, {5, 0}},
      {"a -0 start becomes +0", -0.0f, 4, 2, {0.0f, 2}},
      {"thirds", 2, 7, 3, {std::bit_cast<float>(0x3F2AAAABu), std::bit_cast<float>(0x3FD55554u)}},
      {"NaN edges", kNaN, kNaN, 1, {0, 2 * tiny}},
      {"below the finite range", -kInf, 5, 1, {-kInf, 0}},
      {"at 2^24 still exact", 16777216.0f, 16777216.0f, 1, {16777216.0f, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const CanvasDirtyAxis got = frame::canvasDirtyAxisEdges(r.low, r.high, r.scale);
    // Compares bits because +0 and -0 are equal as floats, and the row with the -0 start would
    // pass without the sign being cleared.
    EXPECT_EQ(bits(got.start), bits(r.want.start)) << got.start;
    EXPECT_EQ(bits(got.length), bits(r.want.length)) << got.length;
  }
}

// Past 2^24 the edges widen by two ulps and the end stays finite.
TEST(CanvasDirtyAxisEdges, LargeEdgesWidenAndStayFinite) {
  struct Row {
    float low, high, scale;
  };
  // Mixes edges past 2^24 with infinite, NaN and largest finite ones. Some also leave the float
  // range when divided by the scale, such as 1e38 at scale 0.001.
  const Row rows[] = {{3e7f, 4e7f, 1},          {-4e7f, 3e7f, 3},    {kInf, kInf, 1},  {1e38f, kInf, 1},
                      {kMax, kMax, 0.75f},      {-kMax, kMax, 1.5f}, {-kInf, kInf, 2}, {3e38f, kInf, 3},
                      {1e38f, 3.4e38f, 0.001f}, {kNaN, 5e7f, 1},     {-5e7f, kNaN, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.low << " " << r.high << " " << r.scale);
    const CanvasDirtyAxis a = frame::canvasDirtyAxisEdges(r.low, r.high, r.scale);
    EXPECT_GE(a.length, 0);
    EXPECT_TRUE(std::isfinite(a.length));
    // A length of 0 makes no claim about the end, since the start itself may then be infinite, as
    // the row from -inf to 5 above shows.
    if (a.length > 0) {
      EXPECT_TRUE(std::isfinite(a.start + a.length));
    }
    const float lowPoints = r.low / r.scale;
    // The two-step rule is checked only where the low edge in points is an ordinary number. At or
    // beyond the largest float, and for NaN, the start does not follow this formula.
    if (!std::isnan(lowPoints) && std::fabs(lowPoints) < kMax) {
      // At 3e7 neighbouring floats are 2 apart, so with scale 1 the start is expected at 29999996.
      EXPECT_EQ(a.start, std::nextafter(std::nextafter(lowPoints, -kInf), -kInf));
    }
  }
  // At the top of the range the length is only what still fits.
  const CanvasDirtyAxis top = frame::canvasDirtyAxisEdges(kInf, kInf, 1);
  // An infinite edge is brought down to the largest finite float before the two steps are taken.
  EXPECT_EQ(top.start, std::nextafter(std::nextafter(kMax, 0.0f), 0.0f));
  EXPECT_TRUE(std::isfinite(top.start + top.length));
  // One step more in the length would make the sum overflow to infinity, so the length is the
  // longest that still fits.
  EXPECT_FALSE(std::isfinite(top.start + std::nextafter(top.length, kInf)));
}

TEST(BleedAlignedDirtyBounds, HostileRectsGiveNoneOrFinite) {
  // Includes 1e-40, a subnormal, next to NaN, both infinities and both zeros. Every pair of
  // position and width is tried, while y and height stay at 1 and 2.
  const float values[] = {kNaN, kInf, -kInf, kMax, -kMax, 1e30f, -1e30f, 0, -0.0f, 3.5f, -7.25f, 1e-40f};
  const float surfaces[] = {100, 0, kNaN, kInf, 1e38f};
  const float scales[] = {1, 3, kNaN, 1e-30f, 1e30f};
  uint64_t present = 0;
  for (const float x : values) {
    for (const float w : values) {
      for (const float surface : surfaces) {
        for (const float s : scales) {
          const OptionalRect r = frame::bleedAlignedCanvasDirtyBounds(some({x, 1, w, 2}), s, surface, surface);
          // Giving no rectangle is an accepted answer for such input. The checks below hold for
          // what is returned.
          if (!r.present) continue;
          ++present;
          ASSERT_TRUE(std::isfinite(r.rect.x) && std::isfinite(r.rect.width) && r.rect.width > 0)
              << x << " " << w << " " << surface << " " << s;
          ASSERT_TRUE(std::isfinite(r.rect.x + r.rect.width));
          // At scales 1 and 3 the surface is a whole 100 or 300 pixels, so its edge comes back as
          // exactly 100 points. At 1e-30 it would be a fraction of a pixel rounded up to one,
          // which is far more than 100 points.
          if (surface == 100 && (s == 1 || s == 3)) {
            ASSERT_GE(r.rect.x, 0);
            ASSERT_LE(r.rect.x + r.rect.width, 100);
          }
        }
      }
    }
  }
  // Without this, a function that always returned nothing would pass the whole loop.
  EXPECT_GT(present, 0u);
}

// --- The patch set.

TEST(PatchDirtySet, MergeRules) {
  // adds go into an empty set in the order given, want lists the rectangles it must then hold, in
  // order, and bounds is the box around them.
  struct Row {
    const char* what;
    std::vector<Rect> adds;
    std::vector<Rect> want;
    OptionalRect bounds;
  };
  // Eight rectangles 10 wide and 100 apart, spanning x from 0 to 710. They fill the set, so one
  // more rectangle has to be merged into an existing one.
  std::vector<Rect> eight;
  for (int i = 0; i < 8; ++i) eight.push_back(Rect{i * 100.0f, 0, 10, 10});
  auto with = [&eight](Rect extra) {
    std::vector<Rect> v = eight;
    v.push_back(extra);
    return v;
  };
  auto replaced = [&eight](size_t i, Rect r) {
    std::vector<Rect> v = eight;
    v[i] = r;
    return v;
  };
  // The third and sixth entries share the same x range with a gap from y 10 to 20 between them, so
  // that one rectangle can overlap both.
  const std::vector<Rect> stacked = {{0, 0, 10, 10},  {20, 0, 10, 10}, {40, 0, 10, 10},
                                     {60, 0, 10, 10}, {80, 0, 10, 10}, {40, 20, 10, 10}};
  std::vector<Rect> stackedPlus = stacked;
  // Spans y from 5 to 25, so it overlaps entry 2 at y 0 to 10 and entry 5 at y 20 to 30.
  stackedPlus.push_back(Rect{42, 5, 5, 20});
  std::vector<Rect> stackedWant = stacked;
  // Entry 2 grows down to y 25 and now overlaps entry 5 itself, yet the two stay separate: an add
  // merges into the first overlap and does not go on merging.
  stackedWant[2] = Rect{40, 0, 10, 25};
  // The ninth rectangle, at x 512 to 522, would widen entry 5 from 10 to 22, but entry 6 from 10
  // to 98, so entry 5 takes it. For equal growth, x 50 to 60 makes either entry 0 or entry 1 60
  // wide, and the earlier entry wins.
  const Row rows[] = {
      {"nothing", {}, {}, kNone},
      {"empty and NaN sizes ignored", {{0, 0, 0, 5}, {0, 0, 5, -0.0f}, {0, 0, kNaN, 5}}, {}, kNone},
      {"normalised", {{10, 10, -5, -5}}, {{5, 5, 5, 5}}, some({5, 5, 5, 5})},
      {"overlap merges", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 15, 15}}, some({0, 0, 15, 15})},
      {"a shared edge is no overlap",
       {{0, 0, 10, 10}, {10, 0, 10, 10}},
       {{0, 0, 10, 10}, {10, 0, 10, 10}},
       some({0, 0, 20, 10})},
      {"eight disjoint held", eight, eight, some({0, 0, 710, 10})},
      {"the ninth grows the nearest least", with({512, 0, 10, 10}), replaced(5, {500, 0, 22, 10}),
       some({0, 0, 710, 10})},
      {"equal growth: the first", with({50, 0, 10, 10}), replaced(0, {0, 0, 60, 10}), some({0, 0, 710, 10})},
      {"overlapping 2 and 5: into 2 only", stackedPlus, stackedWant, some({0, 0, 90, 30})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CanvasPacketPatchDirty set;
    for (const Rect& a : r.adds) set.add(a);
    // Fatal, because the loop below indexes the set by the expected size.
    ASSERT_EQ(set.count, r.want.size());
    for (size_t i = 0; i < r.want.size(); ++i) expectSameRect(some(set.rects[i]), some(r.want[i]));
    expectSameRect(set.bounds, r.bounds);
  }
}

TEST(PatchDirtySet, HostileRectsNeverCrash) {
  const float values[] = {kNaN, kInf, -kInf, kMax, -kMax, 0, 1, -1, 1e30f};
  // One set receives all 729 rectangles, so later ones are merged into whatever the earlier ones
  // left behind. Only the limit on the count is checked, not the contents.
  CanvasPacketPatchDirty set;
  for (const float a : values)
    for (const float b : values)
      for (const float c : values) set.add(Rect{a, b, c, 5});
  EXPECT_LE(set.count, frame::kMaxPatchDirtyRects);
}

// --- Patch rectangles against the retained packet.

struct Packet {
  // Index i in the three vectors describes one command, so they must keep the same length and
  // order. patchByScans finds a position in keys and uses it in the other two.
  std::vector<uint64_t> keys, fingerprints;
  std::vector<Rect> bounds;
  [[nodiscard]] CanvasRetainedPacket view() const { return {keys, fingerprints, bounds}; }
};

Packet packetOf(const std::vector<CanvasPacketCommandEntry>& commands) {
  Packet p;
  for (const CanvasPacketCommandEntry& c : commands) {
    p.keys.push_back(c.key);
    p.fingerprints.push_back(c.fingerprint);
    p.bounds.push_back(c.bounds);
  }
  return p;
}

TEST(PatchDirtyBounds, Rows) {
  // The five rectangles do not overlap, so the set keeps them apart and the rows can name them one
  // by one. b2 is b moved down by 50, the new place of a changed command.
  const Rect a{0, 0, 10, 10}, b{100, 0, 10, 10}, c{200, 0, 10, 10}, b2{100, 50, 10, 10}, d{300, 0, 10, 10};
  const std::vector<CanvasPacketCommandEntry> before = {{1, 11, a}, {2, 12, b}, {3, 13, c}};
  struct Row {
    const char* what;
    std::vector<CanvasPacketCommandEntry> current;
    bool present;
    std::vector<Rect> want;
  };
  // Commands that stay unchanged must keep their relative order, or there is no patch at all. An
  // empty want with present true means something else: a patch that repaints nothing.
  const Row rows[] = {
      {"unchanged", before, true, {}},
      {"two unchanged swapped", {{1, 11, a}, {3, 13, c}, {2, 12, b}}, false, {}},
      {"a changed fingerprint: old and new bounds", {{1, 11, a}, {2, 99, b2}, {3, 13, c}}, true, {b, b2}},
      {"a changed one may move", {{2, 99, b2}, {1, 11, a}, {3, 13, c}}, true, {b, b2}},
      {"removed: its old bounds", {{1, 11, a}, {3, 13, c}}, true, {b}},
      {"added: its new bounds", {{1, 11, a}, {2, 12, b}, {4, 14, d}, {3, 13, c}}, true, {d}},
      {"a repeated key cannot stay twice", {{1, 11, a}, {1, 11, a}, {2, 12, b}, {3, 13, c}}, false, {}},
      {"nothing now", {}, true, {a, b, c}},
  };
  const Packet previous = packetOf(before);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<CanvasPacketPatchDirty> got = frame::canvasPacketPatchDirtyBounds(previous.view(), r.current);
    ASSERT_EQ(got.has_value(), r.present);
    if (!got) continue;
    ASSERT_EQ(got->count, r.want.size());
    OptionalRect bounds{};
    for (size_t i = 0; i < r.want.size(); ++i) {
      expectSameRect(some(got->rects[i]), some(r.want[i]));
      // Builds the expected bounds from the wanted rectangles, so the rows need not state them.
      bounds = commands::unionOptionalBounds(bounds, some(r.want[i]));
    }
    expectSameRect(got->bounds, bounds);
  }
  // Nothing before: every command is new.
  const std::optional<CanvasPacketPatchDirty> fresh = frame::canvasPacketPatchDirtyBounds({}, before);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->count, 3u);
  // A key the previous packet repeats is found at its first entry.
  const Packet repeated = packetOf({{1, 11, a}, {2, 12, b}, {1, 99, c}});
  const std::vector<CanvasPacketCommandEntry> firstTwo = {{1, 11, a}, {2, 12, b}};
  const std::optional<CanvasPacketPatchDirty> once = frame::canvasPacketPatchDirtyBounds(repeated.view(), firstTwo);
  ASSERT_TRUE(once.has_value());
  ASSERT_EQ(once->count, 1u);
  expectSameRect(some(once->rects[0]), some(c));
  // Past the packet limit there is no patch.
  const std::vector<CanvasPacketCommandEntry> tooMany(frame::kMaxPacketCommands + 1, CanvasPacketCommandEntry{1, 1, a});
  EXPECT_FALSE(frame::canvasPacketPatchDirtyBounds(previous.view(), tooMany).has_value());
}

// A full packet of unchanged commands with one changed in the middle: the
// sorted lookup finds every key.
TEST(PatchDirtyBounds, FullPacketOneChange) {
  std::vector<CanvasPacketCommandEntry> before;
  std::mt19937_64 rng(7);
  for (uint64_t i = 0; i < frame::kMaxPacketCommands; ++i)
    before.push_back({rng() | 1, i, Rect{static_cast<float>(i), 0, 1, 1}});
  std::vector<CanvasPacketCommandEntry> now = before;
  // Flips the lowest bit, so the fingerprint goes from 1000 to 1001 while key and bounds stay as
  // they were.
  now[1000].fingerprint ^= 1;
  const Packet previous = packetOf(before);
  const std::optional<CanvasPacketPatchDirty> got = frame::canvasPacketPatchDirtyBounds(previous.view(), now);
  ASSERT_TRUE(got.has_value());
  // The old and the new bounds are the same rectangle, so adding both leaves a single entry.
  ASSERT_EQ(got->count, 1u);
  expectSameRect(some(got->rects[0]), some({1000, 0, 1, 1}));
}

// The sorted lookup against the rules walked with plain scans, on random
// packets with repeated keys, keys alike in their low bytes, dropped, added
// and changed commands and moves.
std::optional<CanvasPacketPatchDirty> patchByScans(const Packet& previous,
                                                   const std::vector<CanvasPacketCommandEntry>& current) {
  const size_t n = previous.keys.size();
  // seen marks previous entries whose key is still present, and unchanged those whose fingerprint
  // also matches. changed is per current command and starts true, so added commands need no extra
  // step.
  std::vector<bool> seen(n), unchanged(n), changed(current.size(), true);
  CanvasPacketPatchDirty dirty;
  for (size_t j = 0; j < current.size(); ++j) {
    // Stops at the first entry with the key, which sets the rule for repeated keys that the sorted
    // lookup has to follow.
    size_t p = 0;
    while (p < n && previous.keys[p] != current[j].key) ++p;
    if (p == n) {
      dirty.add(current[j].bounds);
      continue;
    }
    seen[p] = true;
    if (previous.fingerprints[p] == current[j].fingerprint) {
      unchanged[p] = true;
      changed[j] = false;
      continue;
    }
    // Old bounds go in before new ones, and removed commands follow after the loop. This order
    // matters because a full set merges according to what it already holds.
    dirty.add(previous.bounds[p]);
    dirty.add(current[j].bounds);
  }
  for (size_t p = 0; p < n; ++p)
    if (!seen[p]) dirty.add(previous.bounds[p]);
  // Walks the unchanged entries of both lists in step. If keys 1, 2, 3 become 1, 3, 2, the second
  // step meets 3 where the previous packet has 2, and there is no patch. A repeated key fails the
  // same way, because its one previous entry has already been passed.
  size_t at = 0;
  for (size_t j = 0; j < current.size(); ++j) {
    // Changed and added commands are repainted at their bounds, so they may stand anywhere.
    if (changed[j]) continue;
    while (at < n && !unchanged[at]) ++at;
    // Tests for the end first, so that keys is not read past its last entry.
    if (at == n || previous.keys[at] != current[j].key) return std::nullopt;
    ++at;
  }
  return dirty;
}

TEST(PatchDirtyBounds, SortedLookupEqualsScans) {
  std::mt19937_64 rng(105);
  uint64_t absent = 0, present = 0;
  for (int round = 0; round < 400; ++round) {
    // Every fiftieth round starts from a full packet. The others have fewer than 300 commands,
    // which keeps the quadratic scans quick.
    const uint64_t n = round % 50 == 0 ? frame::kMaxPacketCommands : rng() % 300;
    // Small pools repeat keys; a fixed high part makes the low bytes decide.
    const uint64_t pool = round % 3 == 0 ? 40 : 1u << 20;
    const uint64_t high = round % 2 == 0 ? 0 : 0xABCD000000000000ull;
    std::vector<CanvasPacketCommandEntry> before;
    for (uint64_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(rng() % 1000), y = static_cast<float>(rng() % 1000);
      before.push_back({high | (rng() % pool), rng() % 4, Rect{x, y, 1 + static_cast<float>(rng() % 30), 7}});
    }
    std::vector<CanvasPacketCommandEntry> now;
    for (const CanvasPacketCommandEntry& c : before) {
      // Out of 100 rolls, 0 to 2 drop the command, 3 to 7 change its fingerprint, and 98 and 99
      // add another command after it.
      const uint64_t roll = rng() % 100;
      if (roll < 3) continue;  // dropped
      CanvasPacketCommandEntry next = c;
      if (roll < 8) next.fingerprint ^= 1;
      now.push_back(next);
      // Fingerprint 9 lies outside the 0 to 3 used by the others, so if the random key already
      // exists, the command counts as changed and not as unchanged.
      if (roll >= 98) now.push_back({high | (rng() % pool), 9, Rect{5, 5, 5, 5}});  // added
    }
    // Swapping two positions in every fourth round breaks the order of unchanged commands in many
    // of them and so produces absent results.
    if (round % 4 == 1 && now.size() > 2) std::swap(now[rng() % now.size()], now[rng() % now.size()]);
    const Packet previous = packetOf(before);
    const auto got = frame::canvasPacketPatchDirtyBounds(previous.view(), now);
    const auto want = patchByScans(previous, now);
    ASSERT_EQ(got.has_value(), want.has_value()) << round;
    if (!got) {
      ++absent;
      continue;
    }
    ++present;
    ASSERT_EQ(got->count, want->count) << round;
    for (uint64_t i = 0; i < got->count; ++i) expectSameRect(some(got->rects[i]), some(want->rects[i]));
    expectSameRect(got->bounds, want->bounds);
  }
  // Both outcomes must have occurred, or the comparison would have covered only one side of the
  // rule.
  EXPECT_GT(absent, 0u);
  EXPECT_GT(present, 0u);
}

// --- Backdrop blur.

CanvasRenderCommand blurCommand(Rect r, float radius, float opacity = 1, OptionalRect clipRect = kNone,
                                Affine m = commands::kIdentity) {
  // Keeps the derived fields in line with the command: localBounds is the untransformed box and
  // bounds the same box through the transform. The clip is stored but not applied to bounds.
  CanvasRenderCommand c{};
  c.command = blur(9, r, radius);
  c.objectId = 9;
  c.opacity = opacity;
  c.clip = clipRect;
  c.transform = m;
  c.localBounds = r;
  c.bounds = commands::transformedBox(r, m);
  return c;
}

TEST(BackdropBlurDamage, Rows) {
  const Rect at{100, 100, 50, 50};
  CanvasRenderCommand notBlur = blurCommand(at, 10);
  // Only the command is replaced, and the remaining fields still describe a blur, so the test must
  // go by the kind of the command.
  notBlur.command = fill(9, at);
  struct Row {
    const char* what;
    CanvasRenderCommand command;
    OptionalRect damage;
    bool hit;
  };
  // A radius of 10 moves the left edge of the box from 100 to 90. Damage from 85 to 95 reaches
  // past it, damage from 80 to 90 only touches it, and damage from 75 to 85 falls short. Under the
  // doubling transform the box starts at 200 and the reach is 20, so the edge is at 180: damage up
  // to 185 hits and up to 175 does not.
  const Row rows[] = {
      {"inside the radius", blurCommand(at, 10), some({85, 85, 10, 10}), true},
      {"short of the grown box", blurCommand(at, 10), some({75, 75, 10, 10}), false},
      {"touching the grown box", blurCommand(at, 10), some({80, 80, 10, 10}), false},
      {"negative size normalised", blurCommand(at, 10), some({95, 95, -10, -10}), true},
      {"opacity 0", blurCommand(at, 10, 0), some({85, 85, 10, 10}), false},
      {"radius 0", blurCommand(at, 0), some({110, 110, 10, 10}), false},
      {"NaN radius", blurCommand(at, kNaN), some({110, 110, 10, 10}), false},
      {"no damage", blurCommand(at, 10), kNone, false},
      {"not a blur", notBlur, some({110, 110, 10, 10}), false},
      {"its box misses the clip", blurCommand(at, 10, 1, some({0, 0, 10, 10})), some({110, 110, 10, 10}), false},
      {"the clip does not shrink the grown box", blurCommand(at, 10, 1, some({120, 120, 5, 5})), some({85, 85, 10, 10}),
       true},
      {"through a transform", blurCommand(at, 10, 1, kNone, Affine{2, 0, 0, 2, 0, 0}), some({175, 175, 10, 10}), true},
      {"short of the transformed box", blurCommand(at, 10, 1, kNone, Affine{2, 0, 0, 2, 0, 0}),
       some({165, 165, 10, 10}), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A command that is not a blur comes first, so the search has to go on past it to find the
    // blur.
    const CanvasRenderCommand list[] = {notBlur, r.command};
    EXPECT_EQ(frame::incrementalDamageIntersectsBackdropBlur(list, r.damage), r.hit);
  }
  EXPECT_FALSE(frame::incrementalDamageIntersectsBackdropBlur({}, some({0, 0, 1000, 1000})));
}

// --- Object changes.

std::vector<CanvasPreviousObject> committed(const std::vector<CanvasCommand>& list) {
  // Keeps an entry for commands that are not keyed as well, so positions in the result equal
  // positions in the list.
  std::vector<CanvasPreviousObject> out;
  for (const CanvasCommand& c : list)
    out.push_back(CanvasPreviousObject{c.objectId(), frame::keyedCommand(c), c.bounds()});
  return out;
}

// Refers to the vector's own storage, so the vector must stay alive and unchanged while the list
// is in use.
commands::DisplayList listOf(const std::vector<CanvasCommand>& v) { return {v.data(), v.size()}; }

TEST(ObjectChanges, RemovedFirstThenEveryKeyedCommand) {
  const Rect a{0, 0, 10, 10}, b{20, 0, 10, 10}, c{40, 0, 10, 10}, c2{40, 30, 10, 10}, d{60, 0, 10, 10};
  const std::vector<CanvasCommand> before = {fill(1, a), fill(2, b), fill(0, d), fill(3, c)};
  const std::vector<CanvasCommand> now = {fill(3, c2),
                                          fill(4, d),
                                          CanvasCommand::of(PushOpacity{0.5f}),
                                          fill(1, a),
                                          CanvasCommand::popOpacity(),
                                          clip(5, b),
                                          CanvasCommand::of(Transform{commands::kIdentity}),
                                          CanvasCommand::popClip(),
                                          fill(0, a)};
  // The two indices are positions in the full lists, counting scopes and commands with id 0, which
  // is why object 3 has the previous index 3. Its bounds join the old box at y 0 to 10 with the
  // new one at y 30 to 40. Object 1 did not move and is still reported as kept.
  const std::vector<CanvasObjectChange> want = {
      {2, 1, std::nullopt, some(b), CanvasObjectChangeKind::removed},
      {3, 3, 0, some({40, 0, 10, 40}), CanvasObjectChangeKind::kept},
      {4, std::nullopt, 1, some(d), CanvasObjectChangeKind::added},
      {1, 0, 3, some(a), CanvasObjectChangeKind::kept},
      {5, std::nullopt, 5, some(b), CanvasObjectChangeKind::added},
  };
  const std::vector<CanvasPreviousObject> previous = committed(before);
  for (const ResourceSearch search : {ResourceSearch::automatic, ResourceSearch::linear, ResourceSearch::table}) {
    std::vector<CanvasObjectChange> out(8);
    const auto got = frame::planObjectChanges(previous, listOf(now), out, search);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*got)[i], want[i]) << i;
    // Five changes do not fit into four slots, so planning must fail with an error and not return
    // a shortened list.
    std::vector<CanvasObjectChange> short4(4);
    const auto full = frame::planObjectChanges(previous, listOf(now), short4, search);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), ErrorName::DiffListFull);
  }
  // With no commands on either side, an output without any room is enough.
  std::vector<CanvasObjectChange> none(0);
  EXPECT_TRUE(frame::planObjectChanges({}, listOf({}), none).has_value());
}

// Tables and scans agree on random lists with repeated ids, id 0 and the
// kinds that are never keyed, at every size up to the table limit.
TEST(ObjectChanges, TablesEqualScans) {
  std::mt19937_64 rng(10103);
  // Pairs of previous and current list sizes. They include empty sides, both sides of 64 and the
  // largest size, also with very uneven lists.
  const uint64_t sizes[][2] = {{0, 0},     {0, 5},      {5, 0},       {1, 1},    {63, 63},  {63, 64},  {64, 10},
                               {100, 100}, {700, 1500}, {2048, 2048}, {2048, 3}, {3, 2048}, {2048, 0}, {1024, 2048}};
  auto randomList = [&rng](uint64_t n, uint64_t idPool) {
    std::vector<CanvasCommand> v;
    for (uint64_t i = 0; i < n; ++i) {
      // Four of the ten picks give a scope command or a clip and the other six a fill, so unkeyed
      // commands are spread between the keyed ones.
      const uint64_t pick = rng() % 10;
      const uint64_t id = rng() % idPool;  // repeats and 0
      const Rect r{static_cast<float>(rng() % 500), static_cast<float>(rng() % 500), 5, 5};
      if (pick == 0)
        v.push_back(CanvasCommand::of(PushOpacity{0.5f}));
      else if (pick == 1)
        v.push_back(CanvasCommand::popClip());
      else if (pick == 2)
        v.push_back(CanvasCommand::of(Transform{commands::kIdentity}));
      else if (pick == 3)
        v.push_back(clip(id, r));
      else
        v.push_back(fill(id, r));
    }
    return v;
  };
  for (const auto& size : sizes) {
    // Ids below 3 repeat heavily and are often 0, while ids below 5000 are mostly distinct, so the
    // tables meet both many repeats and many different keys.
    for (const uint64_t pool : {uint64_t{3}, uint64_t{64}, uint64_t{5000}}) {
      SCOPED_TRACE(testing::Message() << size[0] << " vs " << size[1] << " ids below " << pool);
      const std::vector<CanvasPreviousObject> previous = committed(randomList(size[0], pool));
      const std::vector<CanvasCommand> now = randomList(size[1], pool);
      // A previous entry yields at most one removal and a current command at most one other
      // change, so the sum of both sizes is always enough room.
      std::vector<CanvasObjectChange> linear(size[0] + size[1]), table(size[0] + size[1]), automatic(size[0] + size[1]);
      const auto l = frame::planObjectChanges(previous, listOf(now), linear, ResourceSearch::linear);
      const auto t = frame::planObjectChanges(previous, listOf(now), table, ResourceSearch::table);
      const auto a = frame::planObjectChanges(previous, listOf(now), automatic, ResourceSearch::automatic);
      ASSERT_TRUE(l && t && a);
      ASSERT_EQ(l->size(), t->size());
      ASSERT_EQ(l->size(), a->size());
      for (size_t i = 0; i < l->size(); ++i) {
        ASSERT_EQ((*l)[i], (*t)[i]) << i;
        ASSERT_EQ((*l)[i], (*a)[i]) << i;
      }
      // A check that does not rest on comparing the searches with each other: each keyed current
      // command, repeated ids included, must give exactly one change that is not a removal.
      uint64_t keyed = 0;
      for (const CanvasCommand& c : now) keyed += frame::keyedCommand(c) ? 1 : 0;
      uint64_t notRemoved = 0;
      for (const CanvasObjectChange& c : *l) notRemoved += c.kind != CanvasObjectChangeKind::removed ? 1 : 0;
      EXPECT_EQ(notRemoved, keyed);
    }
  }
}

TEST(ObjectChanges, KindNames) {
  EXPECT_EQ(frame::canvasObjectChangeKindName(CanvasObjectChangeKind::added), "added");
  EXPECT_EQ(frame::canvasObjectChangeKindName(CanvasObjectChangeKind::removed), "removed");
  EXPECT_EQ(frame::canvasObjectChangeKindName(CanvasObjectChangeKind::kept), "kept");
  // The value 3 lies outside the three named kinds and gives an empty name.
  EXPECT_EQ(frame::canvasObjectChangeKindName(static_cast<CanvasObjectChangeKind>(3)), "");
}

TEST(UnkeyedContent, Rows) {
  struct Row {
    const char* what;
    std::vector<CanvasCommand> list;
    bool want;
  };
  const Rect r{0, 0, 5, 5};
  // Opacity, transform and pop commands have no id either, but they cover no area of their own and
  // so must not count. A drawing, clip or blur with id 0 does count, even next to keyed commands.
  const Row rows[] = {
      {"empty", {}, false},
      {"keyed only", {fill(1, r), clip(2, r), CanvasCommand::popClip()}, false},
      {"scopes have no bounds",
       {CanvasCommand::of(PushOpacity{0.5f}), fill(1, r), CanvasCommand::popOpacity(),
        CanvasCommand::of(Transform{commands::kIdentity})},
       false},
      {"a drawing without id", {fill(1, r), fill(0, r)}, true},
      {"a clip without id", {clip(0, r), fill(1, r), CanvasCommand::popClip()}, true},
      {"a blur without id", {blur(0, r, 4)}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(frame::displayListHasUnkeyedContent(listOf(row.list)), row.want);
  }
}

}  // namespace
}  // namespace vorlin::frame_damage_test
