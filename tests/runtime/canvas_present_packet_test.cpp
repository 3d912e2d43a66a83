// The packet routes of a canvas frame on the headless platform with its
// binary slot on: a full packet, then patches while the host keeps the
// commands, a full packet of the next generation when everything changed or
// a patch was refused, and the fall-through to software pixels, each
// fallback recorded in the view. Packets are read back with the strict
// reader the host uses. Without the binary slot: the JSON packet, its
// overflow and its refusal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/windows_harness.hpp"
#include "vorlin/gpu/packet.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_present.hpp"
#include "vorlin/view/view_canvas.hpp"

using namespace vorlin;
using namespace vorlin::test::windows_harness;
namespace cp = vorlin::runtime::canvas_present;
using frame::CanvasPacketFallbackReason;
using frame::CanvasPresentMode;
using frame::CanvasPresentPath;

namespace canvas_present_packet_test {

constexpr commands::Color kClear{1, 1, 1, 1};

NullPlatform::Config binaryHost() {
  NullPlatform::Config c;
  c.binaryGpuPackets = true;
  return c;
}

commands::CanvasCommand box(uint64_t id, float x, float blue = 1) {
  return commands::CanvasCommand::of(commands::FillRect{id, commands::Paint::ofColor({0, 0, blue, 1}), {x, 10, 8, 8}});
}

struct PacketRoutes : ::testing::Test {
  explicit PacketRoutes(NullPlatform::Config c = binaryHost()) : h(c) {}
  Headless h;
  std::unique_ptr<cp::CanvasPresentBuffers> buffers = std::make_unique<cp::CanvasPresentBuffers>();
  std::vector<commands::CanvasCommand> list;

  void SetUp() override {
    h.reserveMain();
    ASSERT_TRUE(h.view(1, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 100}));
    for (uint64_t i = 1; i <= 6; ++i) list.push_back(box(i, float(i) * 20));
    store();
  }
  runtime::view::RuntimeView& canvas() { return h.rt->views[0]; }
  frame::CanvasViewPresentState& state() { return canvas().present; }
  void store() { ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(canvas(), list.data(), list.size())); }

  platform::types::GpuSurfaceFrame frameOf(float width = 200, float height = 100, float scale = 1) const {
    return canvasSurfaceFrame(width, height, scale);
  }
  Status present(bool forceFull = false, commands::Color clear = kClear) {
    return cp::presentFrame(*h.rt, *buffers, frameOf(), "canvas", forceFull, clear);
  }
  // The last binary packet, read as the host reads it.
  gpu::GpuPacket lastPacket() {
    const std::string_view bytes = h.np->binaryPacket.view();
    const auto read =
        gpu::readCanvasGpuPacketBinary(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(read) << (read ? "" : errorNameText(read.error()));
    return read ? *read : gpu::GpuPacket{};
  }
  uint64_t calls() const {
    const auto& c = h.np->counters;
    return c.pixelPresents + c.packetPresents + c.binaryPacketPresents + c.patchPresents;
  }
};

TEST_F(PacketRoutes, FullThenPatchesThenTheNextGeneration) {
  ASSERT_TRUE(present(true));
  EXPECT_EQ(h.np->counters.binaryPacketPresents, 1u);
  gpu::GpuPacket p = lastPacket();
  EXPECT_EQ(p.header.loadAction, gpu::CanvasPacketLoadAction::clear);
  EXPECT_EQ(p.header.generation, 1u);
  EXPECT_EQ(p.commands.count, 6u);
  EXPECT_EQ(h.np->lastBinaryPacket.commandCount, 6u);
  EXPECT_EQ(state().path, CanvasPresentPath::packet);
  EXPECT_EQ(state().mode, CanvasPresentMode::full);
  EXPECT_TRUE(state().retained.valid);
  EXPECT_EQ(state().retained.count, 6u);

  // Nothing changed: no call at all.
  const uint64_t before = calls();
  ASSERT_TRUE(present());
  EXPECT_EQ(calls(), before);

  // One box recoloured: a patch of one upsert, the generation kept.
  list[2] = box(3, 60, 0.5f);
  store();
  ASSERT_TRUE(present());
  EXPECT_EQ(h.np->counters.patchPresents, 1u);
  p = lastPacket();
  EXPECT_EQ(p.header.loadAction, gpu::CanvasPacketLoadAction::patch);
  EXPECT_EQ(p.header.generation, 1u);
  EXPECT_EQ(p.upserts.count, 1u);
  EXPECT_EQ(p.evicts.count, 0u);
  EXPECT_EQ(p.order.count, 6u);
  // Against the commands the host holds, only the recoloured box repaints:
  // its bounds grown to whole pixels and by one more.
  EXPECT_EQ((std::vector<float>{p.scissor.x, p.scissor.y, p.scissor.width, p.scissor.height}),
            (std::vector<float>{59, 9, 10, 10}));
  EXPECT_EQ(p.dirtyRects.count, 0u);
  EXPECT_EQ(state().mode, CanvasPresentMode::patch);
  EXPECT_EQ(state().patchUpserts, 1u);
  EXPECT_EQ(state().patchEvicts, 0u);
  EXPECT_EQ(state().patchBytes, h.np->binaryPacket.view().size());
  EXPECT_EQ(state().retained.generation, 1u);
  // What the automation snapshot prints of the view.
  const auto figures = runtime::view::RuntimeView::info(canvas()).canvas;
  EXPECT_EQ(figures.presentPath, 1);
  EXPECT_EQ(figures.packetMode, 2);
  EXPECT_EQ(figures.patchUpserts, 1u);
  EXPECT_EQ(figures.patchBytes, state().patchBytes);
  EXPECT_EQ(figures.retainedCommands, 6u);
  EXPECT_EQ(figures.fallbackFrames, 0u);

  // One box gone and another recoloured far from it: a patch of one evict
  // and one upsert, the two areas as its dirty rectangles.
  list.pop_back();
  list[0] = box(1, 20, 0.5f);
  store();
  ASSERT_TRUE(present());
  p = lastPacket();
  EXPECT_EQ(p.header.loadAction, gpu::CanvasPacketLoadAction::patch);
  EXPECT_EQ(p.evicts.count, 1u);
  EXPECT_EQ(p.upserts.count, 1u);
  std::vector<float> rects;
  gpu::forEachItem(p.dirtyRects, [&](const gpu::GpuRect& r) { rects.insert(rects.end(), {r.x, r.width}); });
  EXPECT_EQ(rects, (std::vector<float>{19, 10, 119, 10}));

  // Every box recoloured: upserts equal the entries, so a full packet of
  // generation 2.
  for (size_t i = 0; i < list.size(); ++i) list[i] = box(i + 1, float(i + 1) * 20, 0.25f);
  store();
  ASSERT_TRUE(present());
  p = lastPacket();
  EXPECT_EQ(p.header.loadAction, gpu::CanvasPacketLoadAction::clear);
  EXPECT_EQ(p.header.generation, 2u);
  EXPECT_EQ(state().mode, CanvasPresentMode::full);
  EXPECT_EQ(state().patchBytes, 0u);

  // An empty frame over a valid retained state: a full packet, not a patch.
  list.clear();
  store();
  ASSERT_TRUE(present());
  p = lastPacket();
  EXPECT_EQ(p.header.loadAction, gpu::CanvasPacketLoadAction::clear);
  EXPECT_EQ(p.header.generation, 3u);
  EXPECT_EQ(p.commands.count, 0u);
  EXPECT_EQ(state().fallbackFrames, 0u);
}

TEST_F(PacketRoutes, AWrappedGenerationStartsAgainAtOne) {
  state().retained.generation = UINT64_MAX;
  ASSERT_TRUE(present(true));
  EXPECT_EQ(lastPacket().header.generation, 1u);
  EXPECT_EQ(state().retained.generation, 1u);
}

TEST_F(PacketRoutes, ClearColourBytesAreClampedAndRounded) {
  ASSERT_TRUE(present(true, {1.2f, -0.1f, 0.5f, 1}));
  const uint8_t* c = h.np->lastBinaryPacket.clear;
  EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), (std::vector<int>{255, 0, 128, 255}));
  EXPECT_TRUE(h.np->lastBinaryPacket.requiresRender);
  EXPECT_TRUE(h.np->lastBinaryPacket.representable);
  EXPECT_EQ(state().clear.r, 1.2f);
}

TEST_F(PacketRoutes, TwoThousandFortyEightCommandsGoOutWhole) {
  list.clear();
  for (uint64_t i = 0; i < 2048; ++i) list.push_back(box(i + 1, float(i % 20) * 10));
  store();
  ASSERT_TRUE(present(true));
  EXPECT_EQ(lastPacket().commands.count, 2048u);
  EXPECT_EQ(state().retained.count, 2048u);
}

// With the profile on, a packet frame samples the patch, encode and present
// stages once each.
TEST_F(PacketRoutes, PacketStagesAreSampled) {
  using runtime::FrameProfileStage;
  h.rt->frameProfile.setEnabled(true);
  ASSERT_TRUE(present(true));
  for (const auto stage : {FrameProfileStage::patch, FrameProfileStage::encode, FrameProfileStage::present}) {
    EXPECT_EQ(h.rt->frameProfile.stats(stage).totalCount, 1u) << int(stage);
  }
}

// A host that refuses patches gets the full packet in the same call: one
// fallback more, and its reason cleared once the full packet went out.
struct RefusedPatches : PacketRoutes {
  static NullPlatform::Config config() {
    NullPlatform::Config c = binaryHost();
    c.binaryPatchPackets = false;
    return c;
  }
  RefusedPatches() : PacketRoutes(config()) {}
};

TEST_F(RefusedPatches, AFullPacketFollowsInTheSameCall) {
  ASSERT_TRUE(present(true));
  list[0] = box(1, 20, 0.5f);
  store();
  ASSERT_TRUE(present());
  EXPECT_EQ(h.np->counters.patchPresents, 0u);
  EXPECT_EQ(h.np->counters.binaryPacketPresents, 2u);
  const gpu::GpuPacket p = lastPacket();
  EXPECT_EQ(p.header.loadAction, gpu::CanvasPacketLoadAction::clear);
  EXPECT_EQ(p.header.generation, 2u);
  EXPECT_EQ(state().fallbackFrames, 1u);
  EXPECT_EQ(state().fallbackReason, CanvasPacketFallbackReason::none);
  EXPECT_EQ(state().path, CanvasPresentPath::packet);
}

// A host that refuses binary packets, with no JSON route behind it: the
// frame is drawn in software, a missing_service fallback recorded, and the
// retained state dropped.
struct RefusedBinary : PacketRoutes {
  static NullPlatform::Config config() {
    NullPlatform::Config c;
    c.binaryGpuPackets = false;
    return c;
  }
  RefusedBinary() : PacketRoutes(config()) {}
};

TEST_F(RefusedBinary, TheFrameFallsThroughToPixels) {
  ASSERT_TRUE(present(true));
  EXPECT_EQ(h.np->counters.binaryPacketPresents, 0u);
  EXPECT_EQ(h.np->counters.pixelPresents, 1u);
  EXPECT_EQ(state().fallbackReason, CanvasPacketFallbackReason::missing_service);
  EXPECT_EQ(state().fallbackFrames, 1u);
  EXPECT_EQ(state().path, CanvasPresentPath::pixels);
  EXPECT_EQ(state().mode, CanvasPresentMode::none);
  EXPECT_FALSE(state().retained.valid);
  // The software frame after a fall-back is full even though this window
  // drew the last software frame.
  list[0] = box(1, 20, 0.5f);
  store();
  ASSERT_TRUE(present());
  EXPECT_EQ(h.np->counters.pixelPresents, 2u);
  EXPECT_TRUE(h.np->lastPixels.hasDirty);
  EXPECT_EQ(h.np->lastPixels.dirty.width, 200);
  EXPECT_EQ(h.np->lastPixels.dirty.height, 100);
  EXPECT_EQ(state().fallbackFrames, 2u);
}

// The software route's own rules, on a platform of pixels alone or with a
// view whose backend is software.
TEST_F(PacketRoutes, ASoftwareViewGetsPixelsWhateverThePlatformOffers) {
  canvas().gpuSurface.backend = 3;
  ASSERT_TRUE(present(true));
  EXPECT_EQ(h.np->counters.pixelPresents, 1u);
  EXPECT_EQ(h.np->counters.binaryPacketPresents, 0u);
  EXPECT_EQ(state().path, CanvasPresentPath::pixels);
  EXPECT_EQ(state().fallbackFrames, 0u);
  // Without a pixel service nothing reaches the host, and that is no error.
  h.services().presentGpuSurfacePixels = nullptr;
  list[0] = box(1, 20, 0.5f);
  store();
  ASSERT_TRUE(present());
  EXPECT_EQ(h.np->counters.pixelPresents, 1u);
  EXPECT_EQ(h.np->counters.binaryPacketPresents, 0u);
}

TEST_F(PacketRoutes, SoftwareSidesUpTo16384PixelsAreDrawn) {
  canvas().gpuSurface.backend = 3;
  const struct {
    float width;
    uint64_t presents;
  } rows[] = {{8192, 1}, {8192.5f, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.width);
    const uint64_t before = h.np->counters.pixelPresents;
    ASSERT_TRUE(cp::presentFrame(*h.rt, *buffers, frameOf(r.width, 1, 2), "canvas", true, kClear));
    EXPECT_EQ(h.np->counters.pixelPresents - before, r.presents);
    if (r.presents == 1) {
      EXPECT_EQ(h.np->lastPixels.width, 16384u);
    }
  }
  // A scale that is no usable number counts as 1.
  for (const float scale : {0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    ASSERT_TRUE(cp::presentFrame(*h.rt, *buffers, frameOf(30, 20, scale), "canvas", true, kClear));
    EXPECT_EQ(h.np->lastPixels.width, 30u);
    EXPECT_EQ(h.np->lastPixels.height, 20u);
  }
}

// Software frames of two windows alternating: neither window's pixels are
// in the buffer when its turn comes, so every frame is full.
TEST_F(PacketRoutes, TwoWindowsTakingTurnsRepaintWhole) {
  canvas().gpuSurface.backend = 3;
  ASSERT_TRUE(h.create("second", 2));
  ASSERT_TRUE(h.view(2, "canvas", ViewKind::gpu_surface, std::nullopt, {0, 0, 200, 100}));
  const auto second = runtime::canvas_frame::runtimeFindViewIndex(*h.rt, 2, "canvas");
  ASSERT_TRUE(second);
  h.rt->views[*second].gpuSurface.backend = 3;
  ASSERT_TRUE(runtime::view_canvas::copyCanvasDisplayList(h.rt->views[*second], list.data(), list.size()));
  for (int turn = 0; turn < 4; ++turn) {
    auto f = frameOf();
    f.windowId = turn % 2 == 0 ? 1 : 2;
    const uint64_t before = h.np->counters.pixelPresents;
    ASSERT_TRUE(cp::presentFrame(*h.rt, *buffers, f, "canvas", false, kClear));
    EXPECT_EQ(h.np->counters.pixelPresents, before + 1) << turn;
    EXPECT_EQ(h.np->lastPixels.dirty.width, 200) << turn;
  }
  // The same window again, unchanged: nothing to draw.
  auto f = frameOf();
  f.windowId = 2;
  const uint64_t before = h.np->counters.pixelPresents;
  ASSERT_TRUE(cp::presentFrame(*h.rt, *buffers, f, "canvas", false, kClear));
  EXPECT_EQ(h.np->counters.pixelPresents, before);
}

// A software buffer that cannot grow loses no frame silently: the present
// answers OutOfMemory.
TEST_F(PacketRoutes, SoftwareBuffersThatCannotGrowAnswerOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit stops the sanitizers' own mappings";
#else
  canvas().gpuSurface.backend = 3;
  const auto grow = [&] {
    const rlimit limit{uint64_t{512} << 20, uint64_t{512} << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    const Status r = cp::presentFrame(*h.rt, *buffers, frameOf(8192, 8192, 2), "canvas", true, kClear);
    std::_Exit(!r && r.error() == ErrorName::OutOfMemory ? 0 : 1);
  };
  EXPECT_EXIT(grow(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(CanvasImageUpload, TheSurfaceTakesWholeImagesOfBoundedSize) {
  const uint64_t media = uint64_t{1} << 63;
  struct Row {
    const char* what;
    uint64_t id, width, height, bytes;
    std::optional<bool> upload;  // none: InvalidGpuSurfaceImage
  };
  const Row rows[] = {
      {"an image", 7, 2, 3, 24, true},
      {"width 0 is skipped", 7, 0, 3, 0, false},
      {"no bytes is skipped", 7, 2, 3, 0, false},
      {"id 0", 0, 2, 3, 24, std::nullopt},
      {"a length that is not w × h × 4", 7, 2, 3, 23, std::nullopt},
      {"1,048,576 bytes", 7, 512, 512, 1048576, true},
      {"1,048,577 bytes", 7, 1048577, 1, 1048577 * 4, std::nullopt},
      {"a media frame of 8,388,608 bytes", media | 4, 2048, 1024, 8388608, true},
      {"a media frame over 8,388,608 bytes", media | 4, 2049, 1024, 2049 * 1024 * 4, std::nullopt},
      {"a pixel count that overflows", 7, uint64_t{1} << 33, uint64_t{1} << 32, 4, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto got = cp::canvasImageUploadable(r.id, r.width, r.height, r.bytes);
    if (r.upload) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *r.upload);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), ErrorName::InvalidGpuSurfaceImage);
    }
  }
}

// --- The JSON route, for a host without the binary slot. The packets the
// host took are kept as they were sent.
struct JsonRoute : PacketRoutes {
  static NullPlatform::Config config(bool takesJson) {
    NullPlatform::Config c;
    c.jsonGpuPackets = takesJson;
    return c;
  }
  explicit JsonRoute(bool takesJson = true) : PacketRoutes(config(takesJson)) {}
  static inline std::string sent;
  static inline platform::types::PlatformServices original;
  static Status tap(void* context, const platform::types::GpuSurfacePacketPresent& p) noexcept {
    const Status r = original.presentGpuSurfacePacket(context, p);
    if (r) sent.assign(reinterpret_cast<const char*>(p.packet.data()), p.packet.size());
    return r;
  }
  void SetUp() override {
    PacketRoutes::SetUp();
    platform::types::PlatformServices& s = h.rt->options.platform.services;
    s.presentGpuSurfacePacketBinary = nullptr;
    original = s;
    s.presentGpuSurfacePacket = &tap;
    sent.clear();
  }
  // The size of the JSON packet of the view's next full frame, planned
  // without commit as the presenter plans it.
  uint64_t nextFullJsonSize() {
    frame::CanvasFramePlanOptions o;
    o.surfaceWidth = 200;
    o.surfaceHeight = 100;
    o.scale = 1;
    o.forceFullRepaint = true;
    const auto planned = runtime::canvas_frame::planCanvasFrameForView(
        *h.rt, 0, o, runtime::canvas_frame::canvasFramePlanScratch().storage(), false);
    EXPECT_TRUE(planned);
    frame::CanvasPacketScratch& scratch = frame::threadPacketScratch();
    const auto n = frame::convertCanvasFrameCommands(*planned, scratch.converted, scratch.gather.arrays);
    EXPECT_TRUE(n);
    ByteCounter counter;
    EXPECT_TRUE(frame::writeCanvasPacketJson(*planned, frame::canvasPacketImageTables(*planned, scratch),
                                             std::span(scratch.converted, *n), scratch.gather.arrays, counter));
    return counter.size();
  }
};

TEST_F(JsonRoute, AHostWithoutTheBinarySlotGetsJson) {
  ASSERT_TRUE(present(true));
  EXPECT_EQ(h.np->counters.packetPresents, 1u);
  EXPECT_EQ(h.np->counters.pixelPresents, 0u);
  EXPECT_EQ(state().path, CanvasPresentPath::packet);
  EXPECT_EQ(state().mode, CanvasPresentMode::full);
  EXPECT_FALSE(state().retained.valid);
  EXPECT_EQ(state().fallbackReason, CanvasPacketFallbackReason::none);
  EXPECT_TRUE(sent.starts_with(R"({"frameIndex":0,"timestampNs":0,"surfaceWidth":200,"surfaceHeight":100,"scale":1,)"
                               R"("loadAction":"clear","requiresRender":true,"scissorBounds":[0,0,200,100],)"
                               R"("commandCount":6,)"))
      << sent;
  // One box changed: the commands its damage touches, over what the
  // surface shows.
  list[2] = box(3, 60, 0.5f);
  store();
  ASSERT_TRUE(present());
  EXPECT_EQ(h.np->counters.packetPresents, 2u);
  EXPECT_NE(sent.find(R"("loadAction":"load","requiresRender":true,"scissorBounds":[)"), std::string::npos) << sent;
  EXPECT_EQ(state().mode, CanvasPresentMode::full);
  EXPECT_FALSE(state().retained.valid);
}

// Boxes and one text whose length makes the frame's JSON packet exactly
// `bytes` long: at the limit it is presented, one byte over it is measured
// and the frame drawn as pixels.
TEST_F(JsonRoute, APacketAtItsLimitIsPresentedAndOneByteMoreFallsToPixels) {
  list.clear();
  for (uint64_t i = 1; i <= 250; ++i) list.push_back(box(i, float(i % 190)));
  std::string text;
  const auto fill = [&](uint64_t bytes) {
    // The text's bounds grow with it, and their digits with them: a few
    // rounds settle the length.
    for (int round = 0; round < 8; ++round) {
      commands::DrawText t{};
      t.objectId = 999;
      t.fontId = 1;
      t.text = text.data();
      t.textLen = text.size();
      t.size = 13;
      t.origin = {4, 20};
      t.color = {0, 0, 0, 1};
      list.back() = commands::CanvasCommand::of(t);
      store();
      const uint64_t size = nextFullJsonSize();
      if (size == bytes) return true;
      text.resize(text.size() + bytes - size, 'a');
    }
    return false;
  };
  list.push_back(box(1000, 0));
  struct Case {
    uint64_t bytes;
    bool presented;
  } cases[] = {{frame::kMaxJsonPacketBytes, true}, {frame::kMaxJsonPacketBytes + 1, false}};
  uint64_t packets = 0, pixels = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    text.assign(100, 'a');
    ASSERT_TRUE(fill(c.bytes));
    ASSERT_TRUE(present(true));
    packets += c.presented ? 1 : 0;
    pixels += c.presented ? 0 : 1;
    EXPECT_EQ(h.np->counters.packetPresents, packets);
    EXPECT_EQ(h.np->counters.pixelPresents, pixels);
    if (c.presented) {
      EXPECT_EQ(sent.size(), c.bytes);
      EXPECT_EQ(state().fallbackReason, CanvasPacketFallbackReason::none);
      EXPECT_EQ(state().path, CanvasPresentPath::packet);
    } else {
      EXPECT_EQ(state().fallbackReason, CanvasPacketFallbackReason::json_overflow);
      EXPECT_EQ(state().fallbackNeeded, c.bytes);
      EXPECT_EQ(state().fallbackLimit, frame::kMaxJsonPacketBytes);
      EXPECT_EQ(state().path, CanvasPresentPath::pixels);
    }
  }
}

// A host that refuses the JSON packet: the fallback prepared for it (the
// planner leaves no command a packet cannot carry, so missing_service), and
// the frame drawn in software.
struct RefusedJson : JsonRoute {
  RefusedJson() : JsonRoute(false) {}
};

TEST_F(RefusedJson, TheFrameIsDrawnAsPixels) {
  ASSERT_TRUE(present(true));
  EXPECT_EQ(h.np->counters.pixelPresents, 1u);
  EXPECT_EQ(state().fallbackReason, CanvasPacketFallbackReason::missing_service);
  EXPECT_EQ(state().fallbackCommand.view(), "");
  EXPECT_EQ(state().fallbackFrames, 1u);
  EXPECT_EQ(state().path, CanvasPresentPath::pixels);
  EXPECT_TRUE(sent.empty());
}

}  // namespace canvas_present_packet_test
