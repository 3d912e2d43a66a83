// The stand-in GPU as a surface uses it: texture uploads and read-backs with
// row strides, the layer's drawables and the switch that withholds them,
// program compiles and their failure switch, command buffers finishing on
// the queue's own thread, the shown drawable written as a PNG that outside
// readers (pngcheck, python3's zlib) accept, and the window, screen and
// process-activity facts beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "standin/application.hpp"
#include "standin/gpu.hpp"
#include "standin/process_activity.hpp"
#include "standin/window.hpp"
#include "support/standin_support.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::gpu_layer_tests {

namespace gpu = vorlin::standin::gpu;
using gpu::Ref;

// Both function names are looked up by exact spelling in Presenter and in the compile test, so
// renaming one means changing those too. The vertex body sets nothing, so the exact pixels that
// the quad tests expect cannot come from running this text. The include line also matters: its
// name serves as a lookup that must fail.
constexpr std::string_view kPresenterSource = R"(
#include <metal_stdlib>
struct Out { float4 position [[position]]; float2 uv; };
vertex Out vorlin_canvas_vertex(uint id [[vertex_id]]) { Out o; return o; }
fragment float4 vorlin_canvas_fragment(Out in [[stage_in]], texture2d<float> t [[texture(0)]],
                                       sampler s [[sampler(0)]]) { return t.sample(s, in.uv); }
)";

// Switches back off whatever a test left on.
struct SwitchesOff {
  // The switches belong to the whole process, not to one device. An ASSERT_ returns from the
  // middle of a test, so the reset sits in a destructor; otherwise one failure would spread to the
  // tests that follow. Tests declare this object first, so it is destroyed last.
  ~SwitchesOff() {
    gpu::test::setNoDevice(false);
    gpu::test::setShaderCompileFails(false);
    gpu::test::setDrawablesWithheld(false);
    gpu::test::setCommandBuffersFail(false);
    gpu::test::holdWorkers(false);
    gpu::screen_dump::setFolderForTests("");
  }
};

// Expects `px` tightly packed as w × h × 4 bytes in R, G, B, A order. A failure is recorded with
// EXPECT_ because ASSERT_ cannot be used in a function that returns a value; the caller then gets
// a null Ref.
Ref<gpu::Texture> rgbaTexture(gpu::Device& d, uint64_t w, uint64_t h, const std::vector<uint8_t>& px) {
  Ref<gpu::Texture> t = d.makeTexture({gpu::PixelFormat::rgba8Unorm, w, h, gpu::kUsageShaderRead});
  EXPECT_TRUE(t);
  if (t) {
    EXPECT_TRUE(t->replaceRegion({0, 0, w, h}, 0, px, w * 4));
  }
  return t;
}

// What a quad draw needs besides the canvas: a pipeline and a sampler, built once per device. If
// the library does not compile, both stay null and the test is already marked as failed.
struct Presenter {
  Ref<gpu::RenderPipeline> pipeline;
  Ref<gpu::Sampler> sampler;
  explicit Presenter(gpu::Device& d) {
    Ref<gpu::Library> lib = d.makeLibrary(kPresenterSource);
    EXPECT_TRUE(lib);
    if (!lib) return;
    Ref<gpu::Function> v = lib->makeFunction("vorlin_canvas_vertex");
    Ref<gpu::Function> f = lib->makeFunction("vorlin_canvas_fragment");
    // The target format has to be that of the layer's drawables, bgra8Unorm, although the canvases
    // sampled here are rgba8Unorm.
    pipeline = d.makeRenderPipeline("presenter", v.get(), f.get(), gpu::PixelFormat::bgra8Unorm);
    sampler = d.makeSampler();
    EXPECT_TRUE(pipeline && sampler);
  }
};

// Draws `canvas` into the layer's next drawable and presents it; the
// buffer, committed, for the caller to wait on.
Ref<gpu::CommandBuffer> presentQuad(gpu::CommandQueue& q, gpu::Layer& layer, const Presenter& p, gpu::Texture& canvas) {
  Ref<gpu::Drawable> d = layer.nextDrawable();
  EXPECT_TRUE(d);
  Ref<gpu::CommandBuffer> cb = q.makeCommandBuffer();
  EXPECT_TRUE(cb);
  if (!d || !cb) return cb;
  // The quad covers the whole target, so this clear colour must not show up in pixels that are
  // read back later. If it does, the quad missed part of the drawable.
  gpu::RenderEncoder e = cb->renderEncoder({&d->texture(), gpu::LoadAction::clear, {0.965, 0.973, 0.988, 1}});
  e.setRenderPipeline(p.pipeline.get());
  e.setFragmentTexture(&canvas, 0);
  e.setFragmentSampler(p.sampler.get(), 0);
  e.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
  // As in Metal, an encoder has to be ended before its buffer is committed.
  e.endEncoding();
  cb->presentDrawable(d.get());
  cb->commit();
  return cb;
}

TEST(GpuTexture, RoundTripsARegionThroughWideStridesAndRefusesWhatDoesNotFit) {
  Ref<gpu::Device> dev = gpu::createSystemDefaultDevice();
  ASSERT_TRUE(dev);
  EXPECT_TRUE(dev->hasUnifiedMemory());
  Ref<gpu::Texture> t = dev->makeTexture({gpu::PixelFormat::rgba8Unorm, 7, 5, gpu::kUsageShaderRead});
  ASSERT_TRUE(t);
  // A 3 × 2 region from rows 64 bytes apart (12 used); the bytes between
  // the rows must not land anywhere.
  const gpu::Region region{2, 1, 3, 2};
  // The last row needs just its used bytes, not a full stride: one stride of 64 plus 3 pixels × 4
  // = 76 bytes. The 0xEE filler would appear in the texture if the stride were misapplied.
  std::vector<uint8_t> src(64 + 12, 0xEE);
  // Row one holds 1 to 12 and row two 101 to 112. No value is zero, which the count of nonzero
  // bytes below relies on, and no value repeats, so a shifted row cannot pass.
  for (size_t i = 0; i < 12; ++i) src[i] = static_cast<uint8_t>(i + 1), src[64 + i] = static_cast<uint8_t>(i + 101);
  ASSERT_TRUE(t->replaceRegion(region, 0, src, 64));

  // The stride differs from the upload's 64 on purpose, so the read must place its rows by its own
  // argument. The 0x55 marks bytes that the read must not touch.
  std::vector<uint8_t> back(40 * 2, 0x55);  // read back 40 bytes apart
  ASSERT_TRUE(t->getBytes(back, 40, region, 0));
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(back[i], src[i]);
    EXPECT_EQ(back[40 + i], src[64 + i]);
  }
  EXPECT_EQ(back[12], 0x55);  // the gap between read rows is left alone

  std::vector<uint8_t> whole(7 * 5 * 4);
  ASSERT_TRUE(t->getBytes(whole, 28, {0, 0, 7, 5}, 0));
  // Counting works because the texels outside the region are expected to be zero in a new texture:
  // 6 pixels × 4 bytes gives 24.
  size_t nonzero = 0;
  for (uint8_t b : whole) nonzero += b != 0 ? 1 : 0;
  EXPECT_EQ(nonzero, 24u);  // only the region's 6 pixels changed
  // The region's first pixel is (2, 1), at byte (1 × 7 + 2) × 4 = 36, and holds the first source
  // byte. Its last pixel is (4, 2), whose alpha at byte 75 holds the last one, 112.
  EXPECT_EQ(whole[(1 * 7 + 2) * 4], 1);
  EXPECT_EQ(whole[(2 * 7 + 4) * 4 + 3], 112);

  // Each case breaks one rule of a 7 × 5 texture with a single level. Three pixels need a stride
  // of 12, so 11 fails; two rows at stride 64 need 76 bytes, so 75 fails. With the huge origin, x
  // + width wraps round to 0, so a bounds check that simply adds the two would let it through.
  struct Case {
    const char* name;
    gpu::Region region;
    uint32_t level;
    size_t bytes;
    uint64_t stride;
  } cases[] = {
      {"stride below the row", {0, 0, 3, 2}, 0, 64, 11},
      {"bytes short of the last row", {0, 0, 3, 2}, 0, 64 + 11, 64},
      {"past the right edge", {5, 0, 3, 1}, 0, 64, 12},
      {"past the bottom", {0, 4, 1, 2}, 0, 64, 4},
      {"empty region", {0, 0, 0, 1}, 0, 64, 4},
      {"huge origin", {UINT64_MAX, 0, 1, 1}, 0, 64, 4},
      {"level 1", {0, 0, 1, 1}, 1, 64, 4},
  };
  for (const Case& c : cases) {
    // The fill value 9 is not zero, so a refused upload that still wrote something would show in
    // the comparison with `whole` after the loop.
    std::vector<uint8_t> bytes(c.bytes, 9);
    EXPECT_FALSE(t->replaceRegion(c.region, c.level, bytes, c.stride)) << c.name;
    EXPECT_FALSE(t->getBytes(bytes, c.stride, c.region, c.level)) << c.name;
  }
  std::vector<uint8_t> after(7 * 5 * 4);
  ASSERT_TRUE(t->getBytes(after, 28, {0, 0, 7, 5}, 0));
  EXPECT_EQ(after, whole);

  EXPECT_FALSE(dev->makeTexture({gpu::PixelFormat::rgba8Unorm, 0, 5, 0}));
  EXPECT_FALSE(dev->makeTexture({gpu::PixelFormat::rgba8Unorm, gpu::kMaxTextureSide + 1, 1, 0}));
  EXPECT_FALSE(dev->makeTexture({gpu::PixelFormat::invalid, 1, 1, 0}));
}

TEST(GpuDevice, CompilesProgramsByFunctionNameAndFailsWhileSwitched) {
  SwitchesOff off;
  Ref<gpu::Device> dev = gpu::createSystemDefaultDevice();
  ASSERT_TRUE(dev);
  Ref<gpu::Library> lib = dev->makeLibrary(kPresenterSource);
  ASSERT_TRUE(lib);
  Ref<gpu::Function> v = lib->makeFunction("vorlin_canvas_vertex");
  Ref<gpu::Function> f = lib->makeFunction("vorlin_canvas_fragment");
  ASSERT_TRUE(v && f);
  EXPECT_EQ(v->stage(), gpu::FunctionStage::vertex);
  EXPECT_EQ(f->stage(), gpu::FunctionStage::fragment);
  EXPECT_FALSE(lib->makeFunction("vorlin_canvas"));  // a prefix of a name
  EXPECT_FALSE(lib->makeFunction("metal_stdlib"));   // a name not called as a function
  EXPECT_FALSE(lib->makeFunction("missing"));
  EXPECT_TRUE(dev->makeRenderPipeline("p", v.get(), f.get(), gpu::PixelFormat::bgra8Unorm));
  // The stages are swapped here: a pipeline is refused when a function does not have the stage of
  // its slot, not just when one is null.
  EXPECT_FALSE(dev->makeRenderPipeline("p", f.get(), v.get(), gpu::PixelFormat::bgra8Unorm));
  EXPECT_FALSE(dev->makeRenderPipeline("p", v.get(), nullptr, gpu::PixelFormat::bgra8Unorm));

  standin::OwnedBytes error;
  // The switch acts on a device that already exists, and the failure does not stick: once it is
  // off, the same device compiles the same source again.
  gpu::test::setShaderCompileFails(true);
  EXPECT_FALSE(dev->makeLibrary(kPresenterSource, &error));
  EXPECT_FALSE(error.empty());
  gpu::test::setShaderCompileFails(false);
  EXPECT_TRUE(dev->makeLibrary(kPresenterSource));
  EXPECT_FALSE(dev->makeLibrary(""));

  // Left on at the end of the test; `off` resets it, or later tests would find no device.
  gpu::test::setNoDevice(true);
  EXPECT_FALSE(gpu::createSystemDefaultDevice());
}

TEST(GpuLayer, VendsDrawablesOfItsSizeUntilWithheldOrAllAreOut) {
  SwitchesOff off;
  Ref<gpu::Device> dev = gpu::createSystemDefaultDevice();
  ASSERT_TRUE(dev);
  Ref<gpu::Layer> layer = gpu::Layer::create(dev);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->pixelFormat(), gpu::PixelFormat::bgra8Unorm);
  // The layer answers false to another format instead of converting, so the canvas's R, G, B, A
  // order has to be turned round on the way to the drawable.
  EXPECT_FALSE(layer->setPixelFormat(gpu::PixelFormat::rgba8Unorm));
  EXPECT_FALSE(layer->nextDrawable());  // no size yet
  // Fractional sizes go to the nearest whole pixel: 9.4 becomes 9 and 3.6 becomes 4.
  layer->setDrawableSize(9.4, 3.6);
  {
    // The inner scope matters: its Refs die at the closing brace, and that alone hands the
    // drawables back to the layer. None of them is presented.
    Ref<gpu::Drawable> d = layer->nextDrawable();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->texture().width(), 9u);
    EXPECT_EQ(d->texture().height(), 4u);
    EXPECT_EQ(d->texture().pixelFormat(), gpu::PixelFormat::bgra8Unorm);
    // One drawable is out and two could still be had, so the null below comes from the switch and
    // not from the limit of three.
    gpu::test::setDrawablesWithheld(true);
    EXPECT_FALSE(layer->nextDrawable());
    gpu::test::setDrawablesWithheld(false);
    Ref<gpu::Drawable> d2 = layer->nextDrawable(), d3 = layer->nextDrawable();
    EXPECT_TRUE(d2 && d3);
    EXPECT_FALSE(layer->nextDrawable());  // three are out
    EXPECT_EQ(layer->drawablesOut(), 3u);
  }
  EXPECT_EQ(layer->drawablesOut(), 0u);
  EXPECT_TRUE(layer->nextDrawable());
}

TEST(GpuCommandBuffer, CompletesOnTheQueueThreadWithTheCentrePixelReadBack) {
  SwitchesOff off;
  Ref<gpu::Device> dev = gpu::createSystemDefaultDevice();
  ASSERT_TRUE(dev);
  Ref<gpu::CommandQueue> q = dev->makeCommandQueue();
  Ref<gpu::Layer> layer = gpu::Layer::create(dev);
  ASSERT_TRUE(q && layer);
  layer->setDrawableSize(5, 3);
  Ref<gpu::Drawable> d = layer->nextDrawable();
  Ref<gpu::Buffer> sample = dev->makeBuffer(256);
  Ref<gpu::CommandBuffer> cb = q->makeCommandBuffer();
  ASSERT_TRUE(d && sample && cb);

  // A pass with no draws still performs its clear. That gives the drawable one known colour for
  // the blit to pick up.
  cb->renderEncoder({&d->texture(), gpu::LoadAction::clear, {1.0, 0.5, 0.0, 0.25}}).endEncoding();
  gpu::BlitEncoder blit = cb->blitEncoder();
  // Integer division picks the centre pixel of the 5 × 3 drawable, (2, 1). The row stride of 256
  // is far more than the 4 bytes copied.
  blit.copyFromTexture(&d->texture(), 0, 0, {5 / 2, 3 / 2, 1, 1}, sample.get(), 0, 256, 256);
  blit.endEncoding();
  cb->presentDrawable(d.get());
  // The handler fills the plain fields on another thread and stores `called` last. The test reads
  // them after it has seen `called` true, and that order is what makes the reads free of a data
  // race.
  struct Seen {
    std::atomic<bool> called{false};
    std::thread::id thread;
    gpu::CommandBufferStatus status{};
    uint8_t bgra[4]{};
    gpu::Buffer* buffer = nullptr;
  } seen;
  seen.buffer = sample.get();
  // The handler is a plain function pointer with a context, so the lambda captures nothing. `seen`
  // lives on this stack frame and has to outlast the buffer's completion.
  cb->addCompletedHandler(
      [](void* ctx, gpu::CommandBuffer& b) {
        auto* s = static_cast<Seen*>(ctx);
        s->thread = std::this_thread::get_id();
        s->status = b.status();
        // Handlers run after the buffer's commands have finished, so the blitted pixel can already
        // be read here.
        EXPECT_TRUE(s->buffer->read(0, s->bgra));
        s->called.store(true);
      },
      &seen);
  EXPECT_EQ(cb->status(), gpu::CommandBufferStatus::notEnqueued);
  // Holding the workers before the commit keeps the buffer in the committed state. Without it the
  // worker could finish first and the next two checks would depend on timing.
  gpu::test::holdWorkers(true);
  cb->commit();
  EXPECT_EQ(cb->status(), gpu::CommandBufferStatus::committed);
  EXPECT_FALSE(seen.called.load());
  // Has to come before any waiting, as the polling loop below needs the worker to take the buffer.
  gpu::test::holdWorkers(false);
  // Not waited for, the buffer runs on the worker (a thread waiting for a
  // buffer the worker has not taken yet may run it itself).
  for (int i = 0; i < 5000 && !seen.called.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  cb->waitUntilCompleted();
  ASSERT_TRUE(seen.called.load());
  EXPECT_NE(seen.thread, std::this_thread::get_id());
  EXPECT_EQ(seen.status, gpu::CommandBufferStatus::completed);
  EXPECT_EQ(cb->status(), gpu::CommandBufferStatus::completed);
  // B, G, R, A of the cleared drawable.
  EXPECT_EQ(seen.bgra[0], 0);
  // Colour values round to the nearest byte: 0.5 × 255 = 127.5 gives 128, and the alpha 0.25 × 255
  // = 63.75 gives 64.
  EXPECT_EQ(seen.bgra[1], 128);
  EXPECT_EQ(seen.bgra[2], 255);
  EXPECT_EQ(seen.bgra[3], 64);
  EXPECT_EQ(layer->shownCount(), 1u);

  // Buffers that cannot run end with the error status, and their handlers
  // still run: a draw that is not the quad, and the failure switch.
  for (int round = 0; round < 2; ++round) {
    Ref<gpu::CommandBuffer> bad = q->makeCommandBuffer();
    ASSERT_TRUE(bad);
    // Atomic because the handler may run on the worker or on the waiting thread. The check for
    // exactly 1 also catches a handler called twice.
    std::atomic<int> calls{0};
    bad->addCompletedHandler([](void* c, gpu::CommandBuffer&) { static_cast<std::atomic<int>*>(c)->fetch_add(1); },
                             &calls);
    if (round == 0) {
      gpu::RenderEncoder e = bad->renderEncoder({&d->texture(), gpu::LoadAction::load, {}});
      e.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
      e.endEncoding();
    } else {
      // Here the commands themselves are fine and the switch alone causes the error. It stays on
      // until the wait is over, so it covers the buffer's whole run.
      gpu::test::setCommandBuffersFail(true);
      bad->presentDrawable(d.get());
    }
    bad->commit();
    bad->waitUntilCompleted();
    gpu::test::setCommandBuffersFail(false);
    EXPECT_EQ(bad->status(), gpu::CommandBufferStatus::error) << round;
    EXPECT_EQ(calls.load(), 1) << round;
  }
  // The failed round did ask for a present, yet the count stays at 1: a buffer that ends in error
  // shows nothing.
  EXPECT_EQ(layer->shownCount(), 1u);
}

// The quad samples the nearest texel at each target pixel's centre (a
// source of another size stretches over the whole target), and a blit
// copies a region between textures of one format.
TEST(GpuCommandBuffer, DrawsTheQuadOverTheWholeTargetAndBlitsRegions) {
  Ref<gpu::Device> dev = gpu::createSystemDefaultDevice();
  ASSERT_TRUE(dev);
  Ref<gpu::CommandQueue> q = dev->makeCommandQueue();
  Ref<gpu::Layer> layer = gpu::Layer::create(dev);
  ASSERT_TRUE(q && layer);
  layer->setDrawableSize(4, 2);
  const std::vector<uint8_t> px = {10, 20, 30, 255, 40, 50, 60, 128};  // 2 × 1
  Ref<gpu::Texture> canvas = rgbaTexture(*dev, 2, 1, px);
  const Presenter p(*dev);
  Ref<gpu::CommandBuffer> cb = presentQuad(*q, *layer, p, *canvas);
  ASSERT_TRUE(cb);
  cb->waitUntilCompleted();
  standin::OwnedBytes shown;
  uint64_t w = 0, h = 0;
  ASSERT_TRUE(layer->copyShownPixels(shown, w, h));
  // Target column c has its centre at (c + 0.5) × 2 / 4 in source texels: column 1 gives 0.75,
  // texel 0, and column 2 gives 1.25, texel 1. Hence col / 2, the same for both rows. The bytes
  // are compared as R, G, B, A although the drawable is bgra8Unorm.
  std::vector<uint8_t> want;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 4; ++col)
      want.insert(want.end(), px.begin() + (col / 2) * 4, px.begin() + (col / 2) * 4 + 4);
  }
  EXPECT_EQ(std::vector<uint8_t>(shown.bytes().begin(), shown.bytes().end()), want);

  Ref<gpu::Texture> copy = dev->makeTexture({gpu::PixelFormat::rgba8Unorm, 3, 3, gpu::kUsageShaderRead});
  Ref<gpu::CommandBuffer> blit = q->makeCommandBuffer();
  ASSERT_TRUE(copy && blit);
  gpu::BlitEncoder e = blit->blitEncoder();
  // Moves the second source pixel to the far corner of a 3 × 3 texture, so that mixing up the
  // source and destination origins cannot pass.
  e.copyFromTexture(canvas.get(), {1, 0, 1, 1}, copy.get(), {2, 2});
  e.endEncoding();
  blit->commit();
  blit->waitUntilCompleted();
  EXPECT_EQ(blit->status(), gpu::CommandBufferStatus::completed);
  uint8_t corner[4] = {};
  ASSERT_TRUE(copy->getBytes(corner, 4, {2, 2, 1, 1}, 0));
  EXPECT_EQ(std::vector<uint8_t>(corner, corner + 4), std::vector<uint8_t>(px.begin() + 4, px.end()));

  // Formats that differ cannot be blitted: the buffer fails.
  Ref<gpu::Drawable> d = layer->nextDrawable();
  Ref<gpu::CommandBuffer> bad = q->makeCommandBuffer();
  ASSERT_TRUE(d && bad);
  gpu::BlitEncoder b2 = bad->blitEncoder();
  // The canvas is rgba8Unorm and the drawable bgra8Unorm. Encoding the copy reports nothing; the
  // failure appears in the status once the buffer has run.
  b2.copyFromTexture(canvas.get(), {0, 0, 1, 1}, &d->texture(), {0, 0});
  b2.endEncoding();
  bad->commit();
  bad->waitUntilCompleted();
  EXPECT_EQ(bad->status(), gpu::CommandBufferStatus::error);
}

// A virtual-clock run waits for an outstanding buffer: the block its
// handler posts runs before the loop ends for lack of work.
TEST(GpuCommandBuffer, AVirtualClockRunWaitsForTheHandlersBlock) {
  AppGuard g(standin::ClockMode::virtual_time);
  ASSERT_NE(g.app, nullptr);
  Ref<gpu::Device> dev = gpu::createSystemDefaultDevice();
  Ref<gpu::CommandQueue> q = dev->makeCommandQueue();
  Ref<gpu::CommandBuffer> cb = q->makeCommandBuffer();
  ASSERT_TRUE(cb);
  // `ranOnMain` can be a plain int: the posted block runs inside run(), and the test reads it
  // after run() has returned.
  struct Hop {
    standin::Application* app;
    int ranOnMain = 0;
  } hop{g.app};
  cb->addCompletedHandler(
      [](void* ctx, gpu::CommandBuffer&) {
        // A real delay, long enough for a loop with nothing queued to end first if it did not
        // count the outstanding buffer as work.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto* h = static_cast<Hop*>(ctx);
        EXPECT_TRUE(h->app->post({[](void* c) { ++static_cast<Hop*>(c)->ranOnMain; }, h, nullptr}));
      },
      &hop);
  // Committed before run(), so the buffer is already outstanding when the loop starts looking for
  // work.
  cb->commit();
  g.app->run();
  EXPECT_EQ(hop.ranOnMain, 1);
  EXPECT_EQ(g.app->backgroundWork(), 0u);
}

TEST(GpuScreenDump, TheShownDrawableIsAPngInRgbaOrderThatOutsideReadersAccept) {
  SwitchesOff off;
  TempDir dir;
  // Set before the first present, because presenting is what writes the file.
  gpu::screen_dump::setFolderForTests(dir.path());
  Ref<gpu::Device> dev = gpu::createSystemDefaultDevice();
  Ref<gpu::CommandQueue> q = dev->makeCommandQueue();
  Ref<gpu::Layer> layer = gpu::Layer::create(dev);
  ASSERT_TRUE(dev && q && layer);
  // The label tests the file name too: the space, the slash and each of the two UTF-8 bytes become
  // one dash, which gives the "42-main-view---.png" looked for below.
  layer->setScreenName(42, "main view/\xC3\xBC");
  layer->setDrawableSize(4, 3);
  std::vector<uint8_t> px(4 * 3 * 4);
  // 37 is odd, so the 48 bytes all differ modulo 256. Swapped channels, rows or pixels therefore
  // cannot go unnoticed.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + 11);
  Ref<gpu::Texture> canvas = rgbaTexture(*dev, 4, 3, px);
  const Presenter p(*dev);
  Ref<gpu::CommandBuffer> cb = presentQuad(*q, *layer, p, *canvas);
  ASSERT_TRUE(cb);
  cb->waitUntilCompleted();
  ASSERT_EQ(cb->status(), gpu::CommandBufferStatus::completed);

  standin::OwnedBytes shown;
  uint64_t w = 0, h = 0;
  ASSERT_TRUE(layer->copyShownPixels(shown, w, h));
  EXPECT_EQ(w, 4u);
  EXPECT_EQ(h, 3u);
  EXPECT_EQ(std::vector<uint8_t>(shown.bytes().begin(), shown.bytes().end()), px);

  const std::string file = dir.file("42-main-view---.png");
  ASSERT_TRUE(fileExists(file));
  const CommandResult check = runCommand("pngcheck -q '" + file + "'");
  EXPECT_EQ(check.status, 0) << check.out;
  // Decodes the file without an image library: it checks each chunk's CRC, undoes the row filters
  // and prints the size and the pixels as hex. The writer may thus choose its filters freely, and
  // the comparison still sees the pixels alone.
  const CommandResult read = runPython(dir, R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0]
    if kind == b'IHDR':
        w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and ctype == 6
    if kind == b'IDAT':
        idat += body
    pos += 12 + n
raw, stride, out, prev = zlib.decompress(idat), w * 4, [], bytearray(w * 4)
for y in range(h):
    f, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = row[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        if f == 1: row[i] = (row[i] + a) & 255
        elif f == 2: row[i] = (row[i] + b) & 255
        elif f == 3: row[i] = (row[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += row
    prev = row
print(w, h, bytes(out).hex())
)",
                                       file);
  ASSERT_EQ(read.status, 0) << read.out;
  std::string hex;
  for (uint8_t b : px) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  EXPECT_EQ(read.out, "4 3 " + hex + "\n");
  // Only the file itself: the temporary name is gone.
  size_t files = 0;
  // The comparison adds 1 for a .png entry and 0 for another, so other files in the folder do not
  // disturb the count.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path().extension() == ".png";
  EXPECT_EQ(files, 1u);
}

TEST(GpuScreenDump, NamesFilesByWindowAndLabel) {
  // Letters, digits, dots, underscores and dashes are kept, and other bytes turn into dashes. The
  // window number in front keeps a label of ".." from being a path of its own. The case with a NUL
  // gives its length, as the view would otherwise stop after "a".
  struct Case {
    uint64_t window;
    std::string_view label;
    const char* want;  // null: no file
  } cases[] = {
      {7, "canvas", "7-canvas.png"},
      {0, "a.b_c-D9", "0-a.b_c-D9.png"},
      {18446744073709551615ull, "x y/z", "18446744073709551615-x-y-z.png"},
      {3, "..", "3-...png"},
      {3, "", nullptr},
      {3, std::string_view("a\0b", 3), "3-a-b.png"},
  };
  for (const Case& c : cases) {
    standin::OwnedBytes name;
    const bool ok = gpu::screen_dump::fileName(c.window, c.label, name);
    EXPECT_EQ(ok, c.want != nullptr) << c.label;
    if (c.want != nullptr) {
      EXPECT_EQ(name.view(), c.want);
    }
  }
  standin::OwnedBytes name;
  // An overlong label is refused rather than cut short.
  EXPECT_FALSE(gpu::screen_dump::fileName(1, std::string(201, 'a'), name));
}

TEST(StandinWindow, OcclusionFollowsShowingAndCoveringAndTellsObservers) {
  AppGuard g;
  standin::Window* w = g.app->createWindow(5);
  ASSERT_NE(w, nullptr);
  int told = 0;
  // The address of `told` is both the context handed to the callback and the key by which the
  // observer is removed later.
  ASSERT_TRUE(w->addOcclusionObserver({&told, [](void* c, standin::Window&) { ++*static_cast<int*>(c); }}));
  EXPECT_EQ(w->occlusionState(), 0u);
  g.app->orderFront(w);
  EXPECT_EQ(w->occlusionState(), standin::kOcclusionStateVisible);
  g.app->orderFront(w);  // no change, no notice
  w->setCoveredByOtherWindows(true);
  EXPECT_EQ(w->occlusionState(), 0u);
  w->setCoveredByOtherWindows(false);
  g.app->miniaturize(w);
  g.app->deminiaturize(w);
  g.app->orderOut(w);
  // The six notices are: shown, covered, uncovered, miniaturized, deminiaturized, ordered out. The
  // repeated orderFront adds none.
  EXPECT_EQ(told, 6);
  w->removeOcclusionObserver(&told);
  g.app->orderFront(w);
  EXPECT_EQ(told, 6);

  EXPECT_TRUE(w->opaque);
  EXPECT_EQ(w->backingScaleFactor(g.app->mainScreen()), 1.0);
  // The window has no scale of its own yet, so it follows the screen's change from 1 to 2. Once
  // its own is set to 3, that wins over the screen's.
  g.app->mainScreenForChange().backingScale = 2;
  EXPECT_EQ(w->backingScaleFactor(g.app->mainScreen()), 2.0);
  w->backingScale = 3;
  EXPECT_EQ(w->backingScaleFactor(g.app->mainScreen()), 3.0);
  EXPECT_EQ(g.app->mainScreen().maximumFramesPerSecond, 60);
  EXPECT_TRUE(g.app->mainScreen().connected);
}

TEST(ProcessActivity, CountsWhatIsHeldUntilItEnds) {
  namespace pa = standin::process_activity;
  // The counts belong to the process, so the checks compare with these starting values rather than
  // with zero.
  const size_t held = pa::heldCount();
  const uint64_t begun = pa::begunCount();
  const uint64_t options = pa::kUserInitiatedAllowingIdleSystemSleep | pa::kLatencyCritical;
  // The values match Foundation's activity options: 0x00EFFFFF is user-initiated without the
  // idle-sleep bit 0x00100000, and latency-critical adds 0xFF00000000.
  EXPECT_EQ(options, 0xFF00EFFFFFull);
  const uint64_t a = pa::begin(options, "armed frame channel");
  const uint64_t b = pa::begin(pa::kUserInitiated, "other");
  // Zero is no valid token, which is why ending 0 further down must change nothing.
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, a);
  EXPECT_EQ(pa::heldCount(), held + 2);
  EXPECT_EQ(pa::optionsOf(a), options);
  EXPECT_TRUE(pa::heldWithReason("armed frame channel"));
  pa::end(a);
  pa::end(a);  // twice: ignored
  pa::end(0);
  EXPECT_FALSE(pa::heldWithReason("armed frame channel"));
  EXPECT_EQ(pa::optionsOf(a), 0u);
  // One and not zero: the second end of `a` must not take away the hold that `b` still has.
  EXPECT_EQ(pa::heldCount(), held + 1);
  pa::end(b);
  EXPECT_EQ(pa::heldCount(), held);
  // The begun count keeps growing and is not lowered by an end, unlike the held count.
  EXPECT_EQ(pa::begunCount(), begun + 2);
}

}  // namespace vorlin::test::gpu_layer_tests
