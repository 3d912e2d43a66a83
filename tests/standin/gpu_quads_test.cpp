// The stand-in GPU's placed quads, as the compositor draws them: solid and
// textured quads placed by their record, through the scissor, texels read
// one to one and clamped at the texture's edges; blending that rounds as
// cairo's OVER does (checked against cairo itself); command buffers of many
// draws, drawn in bands of rows side by side as a whole pass would be, run
// in commit order by whichever thread runs them; a scissor outside the target failing the buffer; and the devices
// without unified memory a test can ask for.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "standin/gpu.hpp"
#include "standin/parallel_for.hpp"

namespace vorlin::test::gpu_quads_tests {

namespace gpu = vorlin::standin::gpu;
using gpu::Ref;

constexpr std::string_view kSource =
    "vertex Out quad_vertex(uint v [[vertex_id]]) {}\n"
    "fragment float4 quad_fragment(Out in [[stage_in]]) {}\n";

using Px = std::array<uint8_t, 4>;

struct Rig {
  Ref<gpu::Device> device = gpu::createSystemDefaultDevice();
  Ref<gpu::CommandQueue> queue = device ? device->makeCommandQueue() : Ref<gpu::CommandQueue>{};
  Ref<gpu::RenderPipeline> copy, over;
  Ref<gpu::Texture> flat;

  Rig() {
    EXPECT_TRUE(device && queue);
    if (!device) return;
    Ref<gpu::Library> lib = device->makeLibrary(kSource);
    Ref<gpu::Function> v = lib->makeFunction("quad_vertex"), f = lib->makeFunction("quad_fragment");
    copy = device->makeRenderPipeline("copy", v.get(), f.get(), gpu::PixelFormat::rgba8Unorm);
    over = device->makeRenderPipeline("over", v.get(), f.get(), gpu::PixelFormat::rgba8Unorm,
                                      {true, gpu::BlendFactor::one, gpu::BlendFactor::oneMinusSourceAlpha});
    flat = texture(1, 1, std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(copy && over && flat);
  }
  Ref<gpu::Texture> texture(uint64_t w, uint64_t h, const std::vector<uint8_t>& px,
                            uint32_t usage = gpu::kUsageShaderRead) {
    Ref<gpu::Texture> t = device->makeTexture({gpu::PixelFormat::rgba8Unorm, w, h, usage});
    EXPECT_TRUE(t && t->replaceRegion({0, 0, w, h}, 0, px, w * 4));
    return t;
  }
  static std::vector<uint8_t> read(const gpu::Texture& t) {
    std::vector<uint8_t> px(t.width() * t.height() * 4);
    EXPECT_TRUE(t.getBytes(px, t.width() * 4, {0, 0, t.width(), t.height()}, 0));
    return px;
  }
};

// A placed quad's record.
gpu::PlacedQuadRecord record(const gpu::Texture& target, std::array<float, 4> rect, std::array<float, 4> color = {},
                             bool textured = false) {
  gpu::PlacedQuadRecord r;
  r.viewport[0] = static_cast<float>(target.width());
  r.viewport[1] = static_cast<float>(target.height());
  r.rectOrigin[0] = rect[0];
  r.rectOrigin[1] = rect[1];
  r.rectSize[0] = rect[2];
  r.rectSize[1] = rect[3];
  std::memcpy(r.color, color.data(), sizeof r.color);
  r.textured = textured ? 1 : 0;
  return r;
}

void draw(gpu::RenderEncoder& e, const gpu::PlacedQuadRecord& r, gpu::Texture* texture) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(&r), sizeof r);
  e.setVertexBytes(bytes, 0);
  e.setFragmentBytes(bytes, 0);
  e.setFragmentTexture(texture, 0);
  e.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
}

Px pixel(const std::vector<uint8_t>& px, uint64_t width, uint64_t x, uint64_t y) {
  const size_t i = (y * width + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

TEST(GpuPlacedQuad, SolidAndTexturedQuadsLandWhereTheRecordPutsThemThroughTheScissor) {
  Rig rig;
  ASSERT_TRUE(rig.queue);
  constexpr Px kBack{10, 20, 30, 255};
  Ref<gpu::Texture> target = rig.texture(
      8, 6,
      [&] {
        std::vector<uint8_t> px;
        for (int i = 0; i < 48; ++i) px.insert(px.end(), kBack.begin(), kBack.end());
        return px;
      }(),
      gpu::kUsageShaderRead | gpu::kUsageRenderTarget);
  // A 2 × 2 texture: texels (0,0) A, (1,0) B, (0,1) C, (1,1) D.
  constexpr Px kA{1, 2, 3, 255}, kB{4, 5, 6, 255}, kC{7, 8, 9, 255}, kD{11, 12, 13, 255};
  std::vector<uint8_t> tex;
  for (const Px& p : {kA, kB, kC, kD}) tex.insert(tex.end(), p.begin(), p.end());
  Ref<gpu::Texture> small = rig.texture(2, 2, tex);

  Ref<gpu::CommandBuffer> cb = rig.queue->makeCommandBuffer();
  gpu::RenderEncoder e = cb->renderEncoder({target.get(), gpu::LoadAction::load, {}});
  ASSERT_TRUE(e.valid());
  e.setRenderPipeline(rig.copy.get());
  // A solid quad from a half-pixel origin: the pixels whose centres lie in
  // [0.5, 2.5) × [0, 1) are columns 0 and 1 of row 0.
  draw(e, record(*target, {0.5f, 0, 2, 1}, {1, 0, 0, 1}), rig.flat.get());
  // A textured quad of 4 × 3 from (3, 2): texels past the texture's edge
  // repeat its last row and column.
  draw(e, record(*target, {3, 2, 4, 3}, {}, true), small.get());
  // A solid quad over the whole target, cut by the scissor to (6, 0, 2, 2).
  e.setScissorRect({6, 0, 2, 2});
  draw(e, record(*target, {0, 0, 8, 6}, {0, 1, 0, 1}), rig.flat.get());
  e.endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  ASSERT_EQ(cb->status(), gpu::CommandBufferStatus::completed);

  const std::vector<uint8_t> px = Rig::read(*target);
  constexpr Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255};
  for (uint64_t y = 0; y < 6; ++y) {
    for (uint64_t x = 0; x < 8; ++x) {
      Px want = kBack;
      if (y == 0 && x < 2) want = kRed;
      if (x >= 3 && x < 7 && y >= 2 && y < 5) {
        const bool right = x > 3, down = y > 2;
        want = down ? (right ? kD : kC) : (right ? kB : kA);
      }
      if (x >= 6 && y < 2) want = kGreen;
      EXPECT_EQ(pixel(px, 8, x, y), want) << x << "," << y;
    }
  }
}

TEST(GpuPlacedQuad, BlendingRoundsAsCairosOverDoes) {
  Rig rig;
  ASSERT_TRUE(rig.queue);
  // Every alpha with colours at or below it, over varied backdrops: one
  // 256 × 64 picture each.
  constexpr uint64_t W = 256, H = 64;
  std::mt19937 random(7);
  std::vector<uint8_t> src(W * H * 4), dst(W * H * 4);
  for (uint64_t y = 0; y < H; ++y) {
    for (uint64_t x = 0; x < W; ++x) {
      uint8_t* s = &src[(y * W + x) * 4];
      uint8_t* d = &dst[(y * W + x) * 4];
      const auto a = static_cast<uint8_t>(x);
      const auto da = static_cast<uint8_t>(random() % 256);
      for (int c = 0; c < 3; ++c) {
        s[c] = static_cast<uint8_t>(random() % (a + 1u));
        d[c] = static_cast<uint8_t>(random() % (da + 1u));
      }
      s[3] = a;
      d[3] = da;
    }
  }
  Ref<gpu::Texture> target = rig.texture(W, H, dst, gpu::kUsageShaderRead | gpu::kUsageRenderTarget);
  Ref<gpu::Texture> source = rig.texture(W, H, src);
  Ref<gpu::CommandBuffer> cb = rig.queue->makeCommandBuffer();
  gpu::RenderEncoder e = cb->renderEncoder({target.get(), gpu::LoadAction::load, {}});
  e.setRenderPipeline(rig.over.get());
  draw(e, record(*target, {0, 0, W, H}, {}, true), source.get());
  e.endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  const std::vector<uint8_t> ours = Rig::read(*target);

  // cairo's OVER on the same bytes: ARGB32 keeps alpha in the same byte on
  // this machine, and the colour bytes are composited alike, whatever name
  // each has.
  std::vector<uint8_t> theirs = dst, srcCopy = src;
  cairo_surface_t* out = cairo_image_surface_create_for_data(theirs.data(), CAIRO_FORMAT_ARGB32, W, H, W * 4);
  cairo_surface_t* in = cairo_image_surface_create_for_data(srcCopy.data(), CAIRO_FORMAT_ARGB32, W, H, W * 4);
  cairo_t* cr = cairo_create(out);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, in, 0, 0);
  cairo_paint(cr);
  cairo_surface_flush(out);
  cairo_destroy(cr);
  cairo_surface_destroy(in);
  cairo_surface_destroy(out);
  size_t differing = 0;
  for (size_t i = 0; i < ours.size(); ++i) differing += ours[i] != theirs[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u);
}

TEST(GpuPlacedQuad, ABufferTakesManyDrawsAndAScissorOutsideTheTargetFailsIt) {
  Rig rig;
  ASSERT_TRUE(rig.queue);
  Ref<gpu::Texture> target =
      rig.texture(64, 4, std::vector<uint8_t>(64 * 4 * 4, 0), gpu::kUsageShaderRead | gpu::kUsageRenderTarget);
  Ref<gpu::CommandBuffer> cb = rig.queue->makeCommandBuffer();
  gpu::RenderEncoder e = cb->renderEncoder({target.get(), gpu::LoadAction::clear, {0, 0, 0, 1}});
  e.setRenderPipeline(rig.copy.get());
  // A column a draw, shade by column: 64 draws.
  for (int x = 0; x < 64; ++x) {
    draw(e, record(*target, {static_cast<float>(x), 0, 1, 4}, {x / 255.0f, 0, 0, 1}), rig.flat.get());
  }
  e.endEncoding();
  cb->commit();
  cb->waitUntilCompleted();
  ASSERT_EQ(cb->status(), gpu::CommandBufferStatus::completed);
  const std::vector<uint8_t> px = Rig::read(*target);
  for (uint64_t x = 0; x < 64; ++x) EXPECT_EQ(pixel(px, 64, x, 3), (Px{static_cast<uint8_t>(x), 0, 0, 255})) << x;

  Ref<gpu::CommandBuffer> bad = rig.queue->makeCommandBuffer();
  gpu::RenderEncoder b = bad->renderEncoder({target.get(), gpu::LoadAction::load, {}});
  b.setRenderPipeline(rig.copy.get());
  b.setScissorRect({60, 0, 5, 1});
  draw(b, record(*target, {0, 0, 64, 4}, {1, 1, 1, 1}), rig.flat.get());
  b.endEncoding();
  bad->commit();
  bad->waitUntilCompleted();
  EXPECT_EQ(bad->status(), gpu::CommandBufferStatus::error);
  EXPECT_EQ(Rig::read(*target), px);
}

// Waiting for a buffer the worker has not started may run it on the
// waiting thread, with the buffers committed before it: whoever runs them,
// they run in commit order, each once, and their handlers run.
TEST(GpuCommandBuffer, BuffersRunInCommitOrderWhicheverThreadRunsThem) {
  Rig rig;
  ASSERT_TRUE(rig.queue);
  Ref<gpu::Texture> target =
      rig.texture(64, 64, std::vector<uint8_t>(64 * 64 * 4, 0), gpu::kUsageShaderRead | gpu::kUsageRenderTarget);
  for (int round = 0; round < 50; ++round) {
    struct Order {
      std::atomic<int> next{0};
      int seen[6] = {-1, -1, -1, -1, -1, -1};
    } order;
    struct Tag {
      Order* order;
      int index;
    } tags[6];
    Ref<gpu::CommandBuffer> buffers[6];
    for (int i = 0; i < 6; ++i) {
      buffers[i] = rig.queue->makeCommandBuffer();
      ASSERT_TRUE(buffers[i]);
      gpu::RenderEncoder e = buffers[i]->renderEncoder({target.get(), gpu::LoadAction::load, {}});
      e.setRenderPipeline(rig.copy.get());
      // Each buffer paints the whole target its own shade over the last.
      draw(e, record(*target, {0, 0, 64, 64}, {static_cast<float>(i + 1) / 255.0f, 0, 0, 1}), rig.flat.get());
      e.endEncoding();
      tags[i] = {&order, i};
      buffers[i]->addCompletedHandler(
          [](void* c, gpu::CommandBuffer&) {
            auto* t = static_cast<Tag*>(c);
            t->order->seen[t->order->next.fetch_add(1)] = t->index;
          },
          &tags[i]);
      buffers[i]->commit();
    }
    buffers[3]->waitUntilCompleted();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buffers[i]->status(), gpu::CommandBufferStatus::completed) << round;
    buffers[5]->waitUntilCompleted();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(order.seen[i], i) << round;
    EXPECT_EQ(pixel(Rig::read(*target), 64, 63, 63), (Px{6, 0, 0, 255})) << round;
  }
}

// A pass large enough is drawn in bands of rows side by side: the pixels are
// those of the same pass drawn in one piece.
TEST(GpuPlacedQuad, APassDrawnInBandsEqualsTheSamePassDrawnWhole) {
  Rig rig;
  ASSERT_TRUE(rig.queue);
  constexpr uint64_t W = 1024, H = 600;
  std::mt19937 random(11);
  std::vector<uint8_t> texels(96 * 80 * 4);
  for (size_t i = 0; i < texels.size(); i += 4) {
    const auto a = static_cast<uint8_t>(random() % 256);
    for (size_t c = 0; c < 3; ++c) texels[i + c] = static_cast<uint8_t>(random() % (a + 1u));
    texels[i + 3] = a;
  }
  Ref<gpu::Texture> source = rig.texture(96, 80, texels);
  const auto drawPass = [&]() {
    Ref<gpu::Texture> target =
        rig.device->makeTexture({gpu::PixelFormat::rgba8Unorm, W, H, gpu::kUsageShaderRead | gpu::kUsageRenderTarget});
    Ref<gpu::CommandBuffer> cb = rig.queue->makeCommandBuffer();
    gpu::RenderEncoder e = cb->renderEncoder({target.get(), gpu::LoadAction::clear, {0.2, 0.4, 0.6, 1}});
    std::mt19937 layout(5);
    for (int i = 0; i < 400; ++i) {
      const auto x = static_cast<float>(layout() % W), y = static_cast<float>(layout() % H);
      const bool textured = i % 3 != 0;
      e.setRenderPipeline(textured ? rig.over.get() : rig.copy.get());
      if (i % 7 == 0) e.setScissorRect({0, layout() % (H / 2), W, H / 3});
      draw(e, record(*target, {x, y, 96, 80}, {0.5f, 0.25f, 0.125f, 1}, textured),
           textured ? source.get() : rig.flat.get());
    }
    e.endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(cb->status(), gpu::CommandBufferStatus::completed);
    return Rig::read(*target);
  };
  standin::dispatch::test::setSerial(true);
  const std::vector<uint8_t> whole = drawPass();
  standin::dispatch::test::setSerial(false);
  const std::vector<uint8_t> banded = drawPass();
  standin::dispatch::test::setSerial(std::nullopt);
  EXPECT_TRUE(whole == banded);
}

TEST(GpuDevice, UnifiedMemoryIsWhatTheTestSwitchSaysForNewDevices) {
  gpu::test::setUnifiedMemory(false);
  Ref<gpu::Device> discrete = gpu::createSystemDefaultDevice();
  gpu::test::setUnifiedMemory(true);
  Ref<gpu::Device> unified = gpu::createSystemDefaultDevice();
  ASSERT_TRUE(discrete && unified);
  EXPECT_FALSE(discrete->hasUnifiedMemory());
  EXPECT_TRUE(unified->hasUnifiedMemory());
}

}  // namespace vorlin::test::gpu_quads_tests
