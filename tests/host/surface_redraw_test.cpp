// The surface's CPU redraw over a backing buffer: clearing and clipping of
// full and incremental passes, culling, the raster cache's hits and fills
// (one missing raster filled in the loop, several built in parallel first),
// a frame stopped by an entry that is no command, the scissor's snapping,
// the incremental check against a full redraw (a backdrop blur included)
// with its lines, and the per-command trace lines of a real process.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "host/host_support.hpp"
#include "host/packet_commands.hpp"
#include "host/packet_frame.hpp"
#include "host/raster_cache.hpp"
#include "host/surface_view.hpp"
#include "standin/parallel_for.hpp"
#include "support/child_process.hpp"

namespace vorlin::test::surface_redraw_test {

using namespace vorlin::host;
using namespace packet_frame;
namespace d2 = standin::draw2d;

using Pixels = std::vector<uint8_t>;
using Px = std::array<uint8_t, 4>;

Px at(const Pixels& px, uint64_t width, uint64_t x, uint64_t y) {
  const size_t i = static_cast<size_t>((y * width + x) * 4);
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}
constexpr Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kGrey{0x55, 0x55, 0x55, 0x55};
constexpr Px kClear{0, 0, 0, 0};
const d2::Color kClearColour{0, 0, 0, 0};

class SurfaceRedraw : public ::testing::Test {
 protected:
  void SetUp() override {
    log.host = createHost();
    ASSERT_NE(log.host, nullptr);
    ASSERT_EQ(vorlin_appkit_create_view(log.host, 1, "canvas", 6, VorlinAppKitViewKindGpuSurface, nullptr, 0, 0, 0, 64,
                                        64, 0, 1, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              1u);
  }
  void TearDown() override {
    standin::dispatch::test::setSerial(std::nullopt);
    vorlin_appkit_destroy(log.host);
  }
  VorlinMetalSurfaceView& view() { return *hostObject(log.host)->surfaceView(1, "canvas"); }

  int64_t draw(const Frame& f, Pixels& px, uint64_t width, uint64_t height, const Pass& p = {},
               const d2::Color& clear = kClearColour) {
    return view().drawPacketCommands(f.commands, f.keys, px, width, height, p.scale, width / p.scale, height / p.scale,
                                     clear, p.full, p.hasScissor, p.scissor, p.dirty);
  }
  // The last redraw's counts: drawn, hits, fills, direct.
  std::array<uint64_t, 4> counts() {
    const VorlinMetalSurfaceView& v = view();
    return {v.canvasTraceDrawnCount, v.canvasTraceCacheHitCount, v.canvasTraceCacheFillCount, v.canvasTraceDirectCount};
  }
  using Counts = std::array<uint64_t, 4>;

  EventLog log;
};

TEST(SurfaceAlign, ScissorsSnapOutwardToWholePixelsInsideTheSurface) {
  struct Row {
    uint64_t w, h;
    double scale;
    PacketRect in, out;
  };
  const double nan = std::nan("");
  const Row rows[] = {
      {1000, 1000, 2, {0.3, 0.3, 10, 10}, {0, 0, 10.5, 10.5}},
      {100, 100, 2, {45, 45, 20, 20}, {45, 45, 5, 5}},
      {100, 100, 1, {20, 30, -10, -10}, {10, 20, 10, 10}},  // standardised first
      {100, 100, 1, {200, 10, 5, 5}, {100, 10, 0, 5}},      // outside: empty on the nearest edge
      {100, 100, 1, {-50, -50, 10, 10}, {0, 0, 0, 0}},
      {100, 100, 0, {1.5, 1.5, 2, 2}, {1, 1, 3, 3}},    // a scale of 0 counts as 1
      {100, 100, 1, {nan, 5, 1e300, 5}, {0, 5, 0, 5}},  // a NaN edge reads as 0
  };
  for (const Row& r : rows) {
    const PacketRect got = VorlinPacketAlignRectToPixels(r.w, r.h, r.scale, r.in);
    EXPECT_DOUBLE_EQ(got.x, r.out.x) << r.in.x;
    EXPECT_DOUBLE_EQ(got.y, r.out.y) << r.in.x;
    EXPECT_DOUBLE_EQ(got.width, r.out.width) << r.in.x;
    EXPECT_DOUBLE_EQ(got.height, r.out.height) << r.in.x;
  }
}

TEST_F(SurfaceRedraw, OneMissingRasterIsFilledInTheLoopAndSeveralAreBuiltInParallelFirst) {
  view().rasterCacheEnsureScale(1, 64, 64);
  Pixels px(64 * 64 * 4);
  Frame one;
  one.add(fillRect(0, 0, 8, 8, colour(1, 0, 0)), 1);
  ASSERT_EQ(draw(one, px, 64, 64), 1);
  EXPECT_EQ(counts(), (Counts{1, 0, 1, 0}));  // drawn, hits, fills, direct
  EXPECT_EQ(view().canvasCommandRasterCache.count(), 1u);

  Frame three;
  three.keep(one, 0)
      .add(fillRect(8, 0, 8, 8, colour(0, 1, 0)), 2)
      .add(fillRect(16, 0, 8, 8, colour(0, 0, 1)), 3)
      .add(fillRect(24, 0, 8, 8, colour(1, 1, 1)), 4);
  ASSERT_EQ(draw(three, px, 64, 64), 1);
  // Three built side by side and stored, then found by the loop.
  EXPECT_EQ(counts(), (Counts{4, 4, 3, 0}));
  EXPECT_EQ(at(px, 64, 4, 4), kRed);
  EXPECT_EQ(at(px, 64, 12, 4), kGreen);
  EXPECT_EQ(at(px, 64, 20, 4), kBlue);
  EXPECT_EQ(at(px, 64, 40, 4), kClear);
  ASSERT_EQ(draw(three, px, 64, 64), 1);
  EXPECT_EQ(counts(), (Counts{4, 4, 0, 0}));

  // Serially or on the workers, the cache sees the same entries and the
  // frame the same pixels.
  const Pixels parallel = px;
  standin::dispatch::test::setSerial(true);
  view().rasterCacheWipe();
  ASSERT_EQ(draw(three, px, 64, 64), 1);
  EXPECT_EQ(counts(), (Counts{4, 4, 4, 0}));
  EXPECT_EQ(px, parallel);
}

TEST_F(SurfaceRedraw, CachedDrawsMatchDirectOnesAndFreshnessIsIdentity) {
  view().rasterCacheEnsureScale(2, 128, 128);
  Frame keyed, unkeyed;
  for (Frame* f : {&keyed, &unkeyed}) {
    const bool k = f == &keyed;
    f->add(fillRect(0, 0, 64, 64, colour(0.2, 0.4, 0.6)), k ? std::optional<uint64_t>(1) : std::nullopt);
    f->add(
        R"({"kind":"fill_rounded_rect_solid","bounds":[5.25,5.5,30,20],"opacity":0.7,"shape":{"kind":"rounded_rect",)"
        R"("rect":[5.25,5.5,30,20],"radius":[6]},"paint":{"kind":"color","color":[1,0.5,0,0.8]}})",
        k ? std::optional<uint64_t>(2) : std::nullopt);
    f->add(R"({"kind":"stroke_path","bounds":[8,28,44,34],"strokeWidth":3,"shape":{"kind":"path","path":[)"
           R"({"verb":"move_to","points":[[10,30]]},{"verb":"line_to","points":[[50,60]]}]},)"
           R"("paint":{"kind":"color","color":[0,0,0,1]}})",
           k ? std::optional<uint64_t>(3) : std::nullopt);
    // Text too: its faces are looked up on the workers.
    f->add(R"({"kind":"draw_text","bounds":[0,30,64,30],"text":{"text":"Raster 42","color":[0.1,0.1,0.1,1],)"
           R"("size":14,"origin":[4,50]}})",
           k ? std::optional<uint64_t>(4) : std::nullopt);
  }
  Pixels cached(128 * 128 * 4), direct(128 * 128 * 4);
  const Pass atTwo{.scale = 2};
  ASSERT_EQ(draw(keyed, cached, 128, 128, atTwo), 1);
  EXPECT_EQ(counts(), (Counts{4, 4, 4, 0}));
  ASSERT_EQ(draw(unkeyed, direct, 128, 128, atTwo), 1);
  EXPECT_EQ(counts(), (Counts{4, 0, 0, 4}));
  // An anti-aliased edge is rounded once more on its way through a raster.
  int worst = 0;
  size_t where = 0;
  for (size_t i = 0; i < cached.size(); ++i) {
    if (std::abs(cached[i] - direct[i]) > worst) worst = std::abs(cached[i] - direct[i]), where = i;
  }
  EXPECT_LE(worst, 1) << where / 4 % 128 << "," << where / 4 / 128 << " " << int(cached[where]) << " "
                      << int(direct[where]);
  EXPECT_LE(worst, 1);

  // Another command under the same key: drawn anew.
  Frame changed;
  changed.add(fillRect(0, 0, 64, 64, colour(0.2, 0.4, 0.7)), 1).keep(keyed, 1).keep(keyed, 2).keep(keyed, 3);
  ASSERT_EQ(draw(changed, cached, 128, 128, atTwo), 1);
  EXPECT_EQ(counts(), (Counts{4, 3, 1, 0}));
  ASSERT_EQ(draw(changed, cached, 128, 128, atTwo), 1);
  EXPECT_EQ(counts(), (Counts{4, 4, 0, 0}));
  // An equal copy of a command, another object in other values, under the
  // same key: drawn anew, and the entry holds the copy from then on.
  Frame copy;
  copy.add(fillRect(0, 0, 64, 64, colour(0.2, 0.4, 0.7)), 1).keep(keyed, 1).keep(keyed, 2).keep(keyed, 3);
  ASSERT_EQ(draw(copy, cached, 128, 128, atTwo), 1);
  EXPECT_EQ(counts(), (Counts{4, 3, 1, 0}));
  EXPECT_TRUE(view().canvasCommandRasterCache.find(1)->command.sameCommand(copy.commands[0]));
}

TEST_F(SurfaceRedraw, WhatIsNeverCachedIsDrawnDirectly) {
  view().rasterCacheEnsureScale(1, 64, 64);
  struct Row {
    std::string command;
    std::optional<uint64_t> key;
  };
  const Row rows[] = {
      {fillRect(0, 0, 8, 8, colour(1, 0, 0), R"(,"transform":[1,0,0,1,2,2])"), 1},
      {fillRect(0, 0, 8, 8, colour(1, 0, 0), R"(,"clip":[0,0,4])"), 1},
      {fillRect(0, 0, 8, 8, colour(1, 0, 0), R"(,"clip":null)"), 1},
      {blur(0, 0, 8, 8, 2), 1},
      {fillRect(0, 0, 8, 8, colour(1, 0, 0)), std::nullopt},  // no key
      {R"({"kind":"fill_rect_solid","shape":{"kind":"rect","rect":[0,0,8,8]},)"
       R"("paint":{"kind":"color","color":[1,0,0,1]}})",
       1},  // no bounds
  };
  for (const Row& r : rows) {
    Frame f;
    f.add(r.command, r.key);
    Pixels px(64 * 64 * 4);
    ASSERT_EQ(draw(f, px, 64, 64), 1) << r.command;
    EXPECT_EQ(counts(), (Counts{1, 0, 0, 1})) << r.command;
    EXPECT_EQ(view().canvasCommandRasterCache.count(), 0u) << r.command;
  }
  // A clip of four entries is cached, and the raster holds only the clip.
  Frame clipped;
  clipped.add(fillRect(0, 0, 8, 8, colour(1, 0, 0), R"(,"clip":[2,2,4,4])"), 7);
  Pixels px(64 * 64 * 4);
  ASSERT_EQ(draw(clipped, px, 64, 64), 1);
  EXPECT_EQ(counts(), (Counts{1, 0, 1, 0}));
  EXPECT_EQ(at(px, 64, 1, 1), kClear);
  EXPECT_EQ(at(px, 64, 3, 3), kRed);

  struct Kind {
    const char* kind;
    bool cacheable;
  };
  const Kind kinds[] = {{"fill_rect_solid", true},
                        {"fill_rect_gradient", true},
                        {"fill_rounded_rect_solid", true},
                        {"stroke_rect_gradient", true},
                        {"draw_line_solid", true},
                        {"fill_path", true},
                        {"stroke_path", true},
                        {"draw_text", true},
                        {"shadow", true},
                        {"draw_image", true},
                        {"blur", false},
                        {"draw_images", false},
                        {"unsupported", false},
                        {"", false}};
  Frame none;
  none.add("{}");
  for (const Kind& k : kinds) {
    EXPECT_EQ(VorlinPacketCommandRasterCacheable(none.commands[0].value(), k.kind), k.cacheable) << k.kind;
  }
}

TEST_F(SurfaceRedraw, AThirdEntryThatIsNoCommandStopsTheFrameAfterTheFirstTwo) {
  Frame f;
  f.add(fillRect(0, 0, 8, 8, colour(1, 0, 0)))
      .add(fillRect(8, 0, 8, 8, colour(0, 1, 0)))
      .addValue("[1,2,3,4]")
      .add(fillRect(16, 0, 8, 8, colour(0, 0, 1)));
  Pixels px(64 * 64 * 4);
  EXPECT_EQ(draw(f, px, 64, 64), 0);
  EXPECT_EQ(at(px, 64, 4, 4), kRed);
  EXPECT_EQ(at(px, 64, 12, 4), kGreen);
  EXPECT_EQ(at(px, 64, 20, 4), kClear);
  EXPECT_EQ(counts(), (Counts{2, 0, 0, 2}));
  // A painter's refusal stops it the same way.
  Frame refused;
  refused.add(fillRect(0, 0, 8, 8, colour(1, 0, 0))).add(R"({"kind":"unsupported"})");
  EXPECT_EQ(draw(refused, px, 64, 64), 0);
  // No bitmap over a buffer too short for the surface.
  Pixels shortBuffer(64 * 63 * 4);
  EXPECT_EQ(draw(f, shortBuffer, 64, 64), -1);
}

TEST_F(SurfaceRedraw, ScissorsAndDirtyRectsBoundWhatIsClearedAndDrawn) {
  // The surface starts grey; one red command covers it all.
  Frame f;
  f.add(fillRect(0, 0, 64, 64, colour(1, 0, 0)));
  struct Row {
    const char* what;
    Pass pass;
    Px inDirty, inScissor, outside;
  };
  const std::vector<PacketRect> dirty{{0, 0, 8, 8}, {16, 16, 4, 4}};
  const Row rows[] = {
      {"a full pass with a scissor clears everything, draws inside",
       {true, true, {0, 0, 32, 32}, {}},
       kRed,
       kRed,
       kClear},
      {"dirty rects are ignored in a full pass", {true, true, {0, 0, 32, 32}, dirty}, kRed, kRed, kClear},
      {"dirty rects are ignored without a scissor", {false, false, {}, dirty}, kRed, kRed, kRed},
      {"an incremental pass redraws its scissor", {false, true, {0, 0, 32, 32}, {}}, kRed, kRed, kGrey},
      {"with dirty rects, only those", {false, true, {0, 0, 32, 32}, dirty}, kRed, kGrey, kGrey},
  };
  for (const Row& r : rows) {
    Pixels px(64 * 64 * 4, 0x55);
    ASSERT_EQ(draw(f, px, 64, 64, r.pass), 1) << r.what;
    EXPECT_EQ(at(px, 64, 4, 4), r.inDirty) << r.what;
    EXPECT_EQ(at(px, 64, 17, 17), r.inDirty) << r.what;
    EXPECT_EQ(at(px, 64, 12, 12), r.inScissor) << r.what;
    EXPECT_EQ(at(px, 64, 40, 40), r.outside) << r.what;
  }
  // Commands outside the scissor or every dirty rect are not counted;
  // one without bounds is never culled.
  Frame culled;
  culled.add(fillRect(40, 40, 8, 8, colour(1, 0, 0)))
      .add(fillRect(10, 10, 4, 4, colour(1, 0, 0)))
      .add(R"({"kind":"fill_rect_solid","shape":{"kind":"rect","rect":[0,0,1,1]},)"
           R"("paint":{"kind":"color","color":[1,0,0,1]}})");
  Pixels px(64 * 64 * 4);
  ASSERT_EQ(draw(culled, px, 64, 64, {false, true, {0, 0, 32, 32}, {}}), 1);
  EXPECT_EQ(counts()[0], 2u);
  ASSERT_EQ(draw(culled, px, 64, 64, {false, true, {0, 0, 32, 32}, dirty}), 1);
  EXPECT_EQ(counts()[0], 1u);
}

TEST_F(SurfaceRedraw, TheRasterRegionKeepsAOnePixelMarginAndFourMebibytesAtMost) {
  struct Row {
    PacketRect bounds;
    double scale;
    uint64_t surface;
    bool built;
    uint64_t x, y, w, h;
  };
  const Row rows[] = {
      {{10, 10, 1025, 1024}, 1, 1100, false, 0, 0, 0, 0},  // 1027 × 1026 pixels: 4,214,808 bytes
      {{10, 10, 1000, 1000}, 1, 1100, true, 9, 9, 1002, 1002},
      {{0, 0, 10, 10}, 2, 100, true, 0, 0, 21, 21},      // clamped at the surface's edge
      {{95, 95, 10.2, 10}, 1, 100, true, 94, 94, 6, 6},  // and at its far edge
      {{200, 200, 10, 10}, 1, 100, false, 0, 0, 0, 0},   // nothing of it on the surface
  };
  for (const Row& r : rows) {
    Frame f;
    f.add(fillRect(r.bounds.x, r.bounds.y, r.bounds.width, r.bounds.height, colour(0, 0, 1)));
    const auto e =
        VorlinPacketBuildCommandRaster(f.commands[0], "fill_rect_solid", r.scale, r.surface, r.surface, nullptr);
    ASSERT_EQ(e != nullptr, r.built) << r.bounds.width;
    if (!e) continue;
    EXPECT_EQ((std::array<uint64_t, 4>{e->pixelX, e->pixelY, e->pixelWidth, e->pixelHeight}),
              (std::array<uint64_t, 4>{r.x, r.y, r.w, r.h}));
    EXPECT_EQ(e->byteCount, r.w * 4 * r.h);
    EXPECT_DOUBLE_EQ(e->destination.x, static_cast<double>(r.x) / r.scale);
    EXPECT_DOUBLE_EQ(e->destination.width, static_cast<double>(r.w) / r.scale);
    EXPECT_TRUE(e->command.sameCommand(f.commands[0]));
  }
  // An empty clip intersection, or a body that draws nothing, gives no entry.
  Frame bad;
  bad.add(fillRect(0, 0, 8, 8, colour(1, 0, 0), R"(,"clip":[20,20,4,4])"))
      .add(R"({"kind":"fill_path","bounds":[0,0,8,8]})");
  EXPECT_EQ(VorlinPacketBuildCommandRaster(bad.commands[0], "fill_rect_solid", 1, 64, 64, nullptr), nullptr);
  EXPECT_EQ(VorlinPacketBuildCommandRaster(bad.commands[1], "fill_path", 1, 64, 64, nullptr), nullptr);
}

TEST_F(SurfaceRedraw, AScaleOrSizeChangeEmptiesTheCache) {
  Frame f;
  f.add(fillRect(0, 0, 8, 8, colour(1, 0, 0)), 1).add(fillRect(8, 8, 8, 8, colour(0, 1, 0)), 2);
  Pixels px(128 * 128 * 4);
  VorlinMetalSurfaceView& v = view();
  v.rasterCacheEnsureScale(2, 128, 128);
  ASSERT_EQ(draw(f, px, 128, 128, {.scale = 2}), 1);
  ASSERT_EQ(v.canvasCommandRasterCache.count(), 2u);
  v.rasterCacheEnsureScale(2, 128, 128);
  EXPECT_EQ(v.canvasCommandRasterCache.count(), 2u);
  v.rasterCacheEnsureScale(1, 128, 128);
  EXPECT_EQ(v.canvasCommandRasterCache.count(), 0u);
  EXPECT_EQ(v.canvasCommandRasterCache.bytes(), 0u);
  ASSERT_EQ(draw(f, px, 128, 128), 1);
  EXPECT_EQ(v.canvasCommandRasterCache.count(), 2u);
  v.rasterCacheEnsureScale(1, 128, 64);
  EXPECT_EQ(v.canvasCommandRasterCache.count(), 0u);
  ASSERT_EQ(draw(f, px, 128, 128), 1);
  v.rasterCacheEnsureScale(std::nan(""), 128, 64);
  EXPECT_EQ(v.canvasCommandRasterCache.count(), 0u);
  // Removing a key drops its bytes; an absent key changes nothing.
  v.rasterCacheEnsureScale(1, 128, 128);
  ASSERT_EQ(draw(f, px, 128, 128), 1);
  const uint64_t both = v.canvasCommandRasterCache.bytes();
  const uint64_t first = v.canvasCommandRasterCache.find(1)->byteCount;
  v.rasterCacheRemoveKey(1);
  v.rasterCacheRemoveKey(99);
  v.rasterCacheRemoveKey(std::nullopt);
  EXPECT_EQ(v.canvasCommandRasterCache.bytes(), both - first);
  EXPECT_EQ(v.canvasCommandRasterCache.find(1), nullptr);
  EXPECT_NE(v.canvasCommandRasterCache.find(2), nullptr);
  // Entries by kind: only the images' go.
  Frame images;
  for (uint64_t k = 10; k < 16; ++k) {
    if (k % 2 == 0) {
      images.add(R"({"kind":"draw_image","bounds":[0,0,4,4],"image":{"image":7,"dst":[0,0,4,4]}})", k);
    } else {
      images.add(fillRect(0, 0, 4, 4, colour(1, 0, 0)), k);
    }
  }
  ASSERT_EQ(draw(images, px, 128, 128), 1);
  ASSERT_EQ(v.canvasCommandRasterCache.count(), 7u);
  v.canvasCommandRasterCache.removeKind("draw_image");
  for (uint64_t k = 10; k < 16; ++k) EXPECT_EQ(v.canvasCommandRasterCache.find(k) != nullptr, k % 2 == 1) << k;
  EXPECT_NE(v.canvasCommandRasterCache.find(2), nullptr);
}

// Geometry no frame should carry, through the cache, the culling, the
// dirty-rect clip and the blur's fence: nothing may crash or convert a
// double out of range (the sanitized suite checks), and the answer stays 1.
TEST_F(SurfaceRedraw, HostileGeometryDrawsWhatItCanAndNeverCrashes) {
  view().rasterCacheEnsureScale(2, 64, 64);
  Frame f;
  uint64_t key = 1;
  for (const char* n : kHostileNumbers) {
    const std::string v(n);
    const std::string rect = "[" + v + ",2," + v + ",8]";
    f.add(R"({"kind":"fill_rect_solid","bounds":)" + rect + R"(,"clip":[0,)" + v +
              R"(,10,10],"shape":{"kind":"rect",)"
              R"("rect":)" +
              rect + R"(},"paint":{"kind":"color","color":[1,0,0,1]}})",
          key++);
    f.add(R"({"kind":"blur","bounds":)" + rect + R"(,"effect":{"kind":"blur","rect":)" + rect + R"(,"radius":)" + v +
              "}}",
          key++);
  }
  for (const Pass& p : hostilePasses()) {
    Pixels px(64 * 64 * 4, 0x40);
    EXPECT_EQ(draw(f, px, 64, 64, p), 1);
  }
}

std::unique_ptr<VorlinPacketCommandRaster> entryOf(uint64_t bytes) {
  auto e = std::make_unique<VorlinPacketCommandRaster>();
  e->byteCount = bytes;
  return e;
}

TEST(RasterCache, EvictionTakesNeverUsedEntriesFirstThenTheLeastRecentlyUsed) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  PacketRasterCache cache;
  EXPECT_EQ(cache.store(entryOf(kMiB), 1), nullptr);  // no cache yet
  cache.ensureScale(1, 100, 100);
  for (uint64_t k = 1; k <= 16; ++k) ASSERT_NE(cache.store(entryOf(4 * kMiB), k), nullptr);
  EXPECT_EQ(cache.bytes(), 64 * kMiB);  // exactly the budget: nothing evicted
  // Used in this order; 9 and 12 never.
  for (uint64_t k : {5, 1, 3, 16, 2, 4, 6, 7, 8, 10, 11, 13, 14, 15}) cache.touch(*cache.find(k));
  // 12 MiB more: the never-used 9 and 12 (stored in that order), then the
  // least recently used, 5.
  ASSERT_NE(cache.store(entryOf(12 * kMiB), 100), nullptr);
  for (uint64_t k : {9, 12, 5}) EXPECT_EQ(cache.find(k), nullptr) << k;
  for (uint64_t k : {1, 3, 16, 2, 100}) EXPECT_NE(cache.find(k), nullptr) << k;
  EXPECT_EQ(cache.count(), 14u);
  EXPECT_EQ(cache.bytes(), 64 * kMiB);
  // The new entry is never used yet, so it goes next.
  ASSERT_NE(cache.store(entryOf(kMiB), 101), nullptr);
  EXPECT_EQ(cache.find(100), nullptr);
  // Storing under a held key replaces it and counts the difference.
  const uint64_t before = cache.bytes();
  ASSERT_NE(cache.store(entryOf(kMiB), 1), nullptr);
  EXPECT_EQ(cache.bytes(), before - 3 * kMiB);
  EXPECT_EQ(cache.find(1)->byteCount, kMiB);
  EXPECT_EQ(cache.store(nullptr, 7), nullptr);
  EXPECT_EQ(cache.store(entryOf(kMiB), std::nullopt), nullptr);
}

TEST(RasterCache, ManyKeysStayFindableThroughRemovalsAndTheEntryCap) {
  PacketRasterCache cache;
  cache.ensureScale(1, 100, 100);
  // Keys that crowd the index: every removal must keep the others findable.
  for (uint64_t k = 0; k < kRasterCacheMaxEntries; ++k) ASSERT_NE(cache.store(entryOf(16), k * 7919), nullptr);
  for (uint64_t k = 0; k < kRasterCacheMaxEntries; k += 3) cache.remove(k * 7919);
  for (uint64_t k = 0; k < kRasterCacheMaxEntries; ++k) {
    EXPECT_EQ(cache.find(k * 7919) != nullptr, k % 3 != 0) << k;
  }
  for (uint64_t k = 0; k < kRasterCacheMaxEntries; ++k) (void)cache.store(entryOf(16), 1'000'000 + k);
  // Full: the oldest never-used entries made room, in store order.
  EXPECT_EQ(cache.count(), kRasterCacheMaxEntries);
  EXPECT_EQ(cache.find(1 * 7919), nullptr);
  EXPECT_NE(cache.find(1'000'000 + kRasterCacheMaxEntries - 1), nullptr);
  cache.wipe();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.find(1'000'000), nullptr);
}

// The frame the incremental tests build on: a background, two squares that
// stay, one (entry 2) that changes colour, and a backdrop blur over
// everything.
Frame firstFrame() {
  Frame f;
  f.add(fillRect(0, 0, 64, 64, colour(0.9, 0.9, 0.8)), 1)
      .add(fillRect(4, 4, 8, 8, colour(0.1, 0.2, 0.7)), 2)
      .add(fillRect(40, 40, 4, 4, colour(1, 0, 0)), 3)
      .add(fillRect(56, 36, 4, 4, colour(0.3, 0.1, 0.1)), 5)
      .add(blur(0, 0, 64, 64, 2), 4);
  return f;
}
// The same frame with entry 2 in another colour.
Frame changed(const Frame& last, const std::string& c) {
  Frame f;
  f.keep(last, 0).keep(last, 1).add(fillRect(40, 40, 4, 4, c), 3).keep(last, 3).keep(last, 4);
  return f;
}

TEST_F(SurfaceRedraw, AnIncrementalRedrawWithABlurLeavesWhatAFullOneDraws) {
  VorlinMetalSurfaceView& v = view();
  v.rasterCacheEnsureScale(1, 64, 64);
  ASSERT_TRUE(v.canvasPacketPixels.reset(64 * 64 * 4));
  const Frame one = firstFrame();
  ASSERT_EQ(v.drawPacketCommands(one.commands, one.keys, v.canvasPacketPixels.span(), 64, 64, 1, 64, 64, kClearColour,
                                 true, false, {}, {}),
            1);
  const Frame two = changed(one, colour(0, 0.6, 0));
  const Pixels before(v.canvasPacketPixels.span().begin(), v.canvasPacketPixels.span().end());
  const std::vector<PacketRect> dirty{{32, 32, 32, 32}};
  ASSERT_EQ(v.drawPacketCommands(two.commands, two.keys, v.canvasPacketPixels.span(), 64, 64, 1, 64, 64, kClearColour,
                                 false, true, {0, 0, 64, 64}, dirty),
            1);
  // Outside the dirty rect nothing moved: the blur stayed inside it.
  const Pixels after(v.canvasPacketPixels.span().begin(), v.canvasPacketPixels.span().end());
  for (uint64_t y = 0; y < 64; ++y) {
    for (uint64_t x = 0; x < 64; ++x) {
      if (x >= 32 && y >= 32) continue;
      ASSERT_EQ(at(after, 64, x, y), at(before, 64, x, y)) << x << "," << y;
    }
  }
  EXPECT_NE(at(after, 64, 42, 42), at(before, 64, 42, 42));
  testing::internal::CaptureStderr();
  v.verifyIncrementalBackingWithCommands(two.commands, two.keys, 64, 64, 1, 64, 64, kClearColour, {0, 0, 64, 64});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "vorlin: gpu incremental verify view=canvas checks=1 mismatches=0\n");
  EXPECT_EQ(v.canvasVerifyMismatchCount, 0u);

  struct Row {
    const char* what;
    std::vector<PacketRect> dirty;
  };
  const Row rows[] = {
      // Side by side, they blur as one region: the seam matches too.
      {"two halves", {{32, 32, 12, 32}, {44, 32, 20, 32}}},
      // Apart, what lies between them (the square at 56, 36) keeps last
      // frame's blur.
      {"two corners", {{32, 32, 16, 16}, {48, 48, 16, 16}}},
  };
  Frame last = two;
  uint64_t checks = 1;
  for (const Row& r : rows) {
    const Frame next = changed(last, colour(0, 0, 0.2 * static_cast<double>(checks)));
    ASSERT_EQ(v.drawPacketCommands(next.commands, next.keys, v.canvasPacketPixels.span(), 64, 64, 1, 64, 64,
                                   kClearColour, false, true, {0, 0, 64, 64}, r.dirty),
              1)
        << r.what;
    testing::internal::CaptureStderr();
    v.verifyIncrementalBackingWithCommands(next.commands, next.keys, 64, 64, 1, 64, 64, kClearColour, {0, 0, 64, 64});
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.canvasVerifyCheckCount, ++checks) << r.what;
    EXPECT_EQ(v.canvasVerifyMismatchCount, 0u) << r.what;
    last = next;
  }
}

TEST_F(SurfaceRedraw, TheCheckSumsUpEveryThirtiethCheckAndEveryCheckAfterAMismatch) {
  VorlinMetalSurfaceView& v = view();
  ASSERT_TRUE(v.canvasPacketPixels.reset(16 * 16 * 4));
  Frame red, green;
  red.add(fillRect(0, 0, 16, 16, colour(1, 0, 0)));
  green.add(fillRect(0, 0, 16, 16, colour(0, 1, 0)));
  ASSERT_EQ(v.drawPacketCommands(red.commands, red.keys, v.canvasPacketPixels.span(), 16, 16, 1, 16, 16, kClearColour,
                                 true, false, {}, {}),
            1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 30; ++i) {
    v.verifyIncrementalBackingWithCommands(red.commands, red.keys, 16, 16, 1, 16, 16, kClearColour, {0, 0, 8, 8});
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorlin: gpu incremental verify view=canvas checks=1 mismatches=0\n"
            "vorlin: gpu incremental verify view=canvas checks=30 mismatches=0\n");
  // Green redrawn only inside a scissor that misses the rest of the change.
  ASSERT_EQ(v.drawPacketCommands(green.commands, green.keys, v.canvasPacketPixels.span(), 16, 16, 1, 16, 16,
                                 kClearColour, false, true, {0, 0, 8, 8}, {}),
            1);
  testing::internal::CaptureStderr();
  v.verifyIncrementalBackingWithCommands(green.commands, green.keys, 16, 16, 1, 16, 16, kClearColour, {0, 0, 8, 8});
  v.verifyIncrementalBackingWithCommands(red.commands, red.keys, 16, 16, 1, 16, 16, kClearColour, {0, 0, 8, 8});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vorlin: gpu incremental verify MISMATCH view=canvas check=31 pixel=(8,0) scissor=(0.00,0.00 8.00x8.00)\n"
            "vorlin: gpu incremental verify view=canvas checks=31 mismatches=1\n"
            "vorlin: gpu incremental verify MISMATCH view=canvas check=32 pixel=(0,0) scissor=(0.00,0.00 8.00x8.00)\n"
            "vorlin: gpu incremental verify view=canvas checks=32 mismatches=2\n");
  // The backing is only read; a backing of another size is not checked.
  EXPECT_EQ(at(Pixels(v.canvasPacketPixels.span().begin(), v.canvasPacketPixels.span().end()), 16, 12, 12), kRed);
  v.verifyIncrementalBackingWithCommands(red.commands, red.keys, 8, 8, 1, 8, 8, kClearColour, {0, 0, 8, 8});
  EXPECT_EQ(v.canvasVerifyCheckCount, 32u);
}

// Run as its own process by the test below, with the trace switches on.
TEST_F(SurfaceRedraw, TraceChild) {
  if (std::getenv("VORLIN_REDRAW_TRACE_CHILD") == nullptr) GTEST_SKIP() << "run by SlowCommandsLeaveTraceLines";
  VorlinMetalSurfaceView& v = view();
  v.rasterCacheEnsureScale(1, 1200, 1200);
  Frame f;
  f.add(R"({"kind":"fill_rect_gradient","bounds":[0,0,1000,1000],"shape":{"kind":"rect","rect":[0,0,1000,1000]},)"
        R"("paint":{"kind":"linear_gradient","start":[0,0],"end":[1000,1000],"stops":[)"
        R"({"offset":0,"color":[1,0,0,1]},{"offset":0.5,"color":[0,1,0,0.5]},{"offset":1,"color":[0,0,1,1]}]}})",
        1)
      .add(blur(0, 0, 1200, 1200, 40), 2);
  Pixels px(1200 * 1200 * 4);
  ASSERT_EQ(draw(f, px, 1200, 1200), 1);
  EXPECT_EQ(counts(), (Counts{2, 0, 1, 1}));
  EXPECT_GT(v.canvasTraceCacheFillNs, 0u);
  EXPECT_GT(v.canvasTraceDirectNs, 0u);
  ASSERT_EQ(draw(f, px, 1200, 1200), 1);
  EXPECT_GT(v.canvasTraceCacheHitNs, 0u);
}

TEST(SurfaceRedrawTrace, SlowCommandsLeaveTraceLines) {
  ChildProcess child({"/proc/self/exe", "--gtest_filter=SurfaceRedraw.TraceChild"},
                     {"VORLIN_REDRAW_TRACE_CHILD=1", "VORLIN_GPU_DRAW_TRACE=1", "VORLIN_GPU_DRAW_TRACE_KINDS=1",
                      "-GTEST_SHARD_INDEX", "-GTEST_TOTAL_SHARDS", "-GTEST_FILTER"});
  ASSERT_EQ(child.wait(120), 0) << child.out() << child.err();
  const std::string& err = child.err();
  EXPECT_NE(child.out().find("[  PASSED  ] 1 test"), std::string::npos) << child.out();
  // The fill is slow enough on any machine; the line's fields are exact.
  const std::regex fill(R"(vorlin: gpu cmd-trace mode=fill kind=fill_rect_gradient us=\d+ bounds=0,0 1000x1000\n)");
  const std::regex direct(
      R"(vorlin: gpu cmd-trace mode=direct kind=blur us=\d+ key=1 transform=0 clip=0 cacheable=0 bounds=0,0 1200x1200\n)");
  EXPECT_TRUE(std::regex_search(err, fill)) << err;
  EXPECT_TRUE(std::regex_search(err, direct)) << err;
}

}  // namespace vorlin::test::surface_redraw_test
