// Frame planning: the render walk (scopes folded into each drawing command,
// device bounds, overrides, skipped commands, the pass scissor, the stack
// limits), batches, pipelines, the unchanged frame, the commit and its
// checks; and the image resource fingerprint.
#include "vorlin/draw/frame_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vorlin/draw/render_fingerprints.hpp"
#include "vorlin/root/fnv1a.hpp"

namespace vorlin {
namespace {

using commands::CanvasCommand;
using commands::Color;
using commands::FillRect;
using commands::Paint;
using commands::PushClip;
using commands::PushOpacity;
using commands::Rect;
using commands::Transform;
using frame::CanvasRenderCommand;

CanvasCommand fill(uint64_t id, Rect r) {
  FillRect f{};
  f.objectId = id;
  f.paint = Paint::ofColor(Color{1, 1, 1, 1});
  f.rect = r;
  return CanvasCommand::of(f);
}
CanvasCommand clip(Rect r) {
  PushClip c{};
  c.rect = r;
  return CanvasCommand::of(c);
}
CanvasCommand opacity(float o) { return CanvasCommand::of(PushOpacity{o}); }
CanvasCommand transform(commands::Affine m) { return CanvasCommand::of(Transform{m}); }

void expectRect(Rect got, Rect want) {
  EXPECT_FLOAT_EQ(got.x, want.x);
  EXPECT_FLOAT_EQ(got.y, want.y);
  EXPECT_FLOAT_EQ(got.width, want.width);
  EXPECT_FLOAT_EQ(got.height, want.height);
}

TEST(RenderWalk, FoldsTransformClipAndOpacityIntoEachCommand) {
  const std::vector<CanvasCommand> list = {
      opacity(0.5f),
      transform({2, 0, 0, 2, 10, 0}),  // scale 2, then move right by 10
      clip({0, 0, 20, 20}),            // device (10, 0, 40, 40)
      opacity(0.5f),
      fill(7, {5, 5, 30, 30}),  // device (20, 10, 60, 60), clipped to (20, 10, 30, 30)
      CanvasCommand::popOpacity(),
      CanvasCommand::popClip(),
      fill(0, {-5, 0, 5, 5}),  // device (0, 0, 10, 10), no clip, opacity 0.5
      CanvasCommand::popOpacity(),
  };
  CanvasRenderCommand storage[8];
  const auto pass = frame::planListPass(list, storage);
  ASSERT_TRUE(pass);
  ASSERT_EQ(pass->commandCount, 2u);
  const CanvasRenderCommand& a = pass->commands[0];
  EXPECT_EQ(a.objectId, std::optional<uint64_t>(7));
  EXPECT_FLOAT_EQ(a.opacity, 0.25f);
  ASSERT_TRUE(a.clip.present);
  expectRect(a.clip.rect, {10, 0, 40, 40});
  expectRect(a.localBounds, {5, 5, 30, 30});
  expectRect(a.bounds, {20, 10, 30, 30});
  EXPECT_FLOAT_EQ(a.transform.a, 2);
  EXPECT_FLOAT_EQ(a.transform.tx, 10);
  const CanvasRenderCommand& b = pass->commands[1];
  EXPECT_EQ(b.objectId, std::nullopt);
  EXPECT_FLOAT_EQ(b.opacity, 0.5f);
  EXPECT_FALSE(b.clip.present);
  expectRect(b.bounds, {0, 0, 10, 10});
  // The scissor holds both; the pass asks for no clear and scale 1.
  ASSERT_TRUE(pass->scissor.present);
  expectRect(pass->scissor.rect, {0, 0, 50, 40});
  EXPECT_FALSE(pass->fullClear);
  EXPECT_FLOAT_EQ(pass->scale, 1);
}

TEST(RenderWalk, AnimatedObjectsDrawUnderTheirOverride) {
  const std::vector<CanvasCommand> list = {
      transform({2, 0, 0, 2, 10, 0}), fill(7, {0, 0, 10, 10}),  // moved: its own space shifted by 5 before the scale
      fill(8, {0, 0, 10, 10}),                                  // no override of its id
      fill(7, {20, 0, 10, 10}),                                 // every command of the object moves
      fill(0, {0, 0, 10, 10}),                                  // no object
      fill(9, {0, 0, 10, 10}),                                  // the first of two overrides of an id counts
  };
  const frame::CanvasRenderOverride overrides[] = {
      {3, {1, 0, 0, 1, 100, 100}}, {7, {1, 0, 0, 1, 5, 0}}, {9, {1, 0, 0, 1, 0, 1}}, {9, {1, 0, 0, 1, 0, 50}}};
  CanvasRenderCommand storage[8];
  const auto pass = frame::planListPass(list, storage, overrides);
  ASSERT_TRUE(pass);
  ASSERT_EQ(pass->commandCount, 5u);
  const Rect want[] = {{20, 0, 20, 20}, {10, 0, 20, 20}, {60, 0, 20, 20}, {10, 0, 20, 20}, {10, 2, 20, 20}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    expectRect(pass->commands[i].bounds, want[i]);
    expectRect(pass->commands[i].localBounds, list[i + 1].bounds().rect);
  }
  EXPECT_FLOAT_EQ(pass->commands[0].transform.tx, 20);
  EXPECT_FLOAT_EQ(pass->commands[0].transform.a, 2);
  expectRect(pass->scissor.rect, {10, 0, 70, 22});
}

TEST(RenderWalk, OverrideOpacityFadesItsObject) {
  const std::vector<CanvasCommand> list = {
      opacity(0.5f),           fill(7, {0, 0, 10, 10}), CanvasCommand::popOpacity(), fill(7, {20, 0, 10, 10}),
      fill(8, {0, 0, 10, 10}), fill(9, {0, 0, 10, 10}), fill(6, {0, 0, 10, 10}),
  };
  // 7 at half, 8 faded out, 9 over 1 (cut to 1), 6 NaN (as 0). A faded
  // command stays in the pass: its object is still there, drawn at 0.
  const frame::CanvasRenderOverride overrides[] = {{6, commands::kIdentity, std::nanf("")},
                                                   {7, commands::kIdentity, 0.5f},
                                                   {8, commands::kIdentity, 0},
                                                   {9, commands::kIdentity, 4}};
  CanvasRenderCommand storage[8];
  const auto pass = frame::planListPass(list, storage, overrides);
  ASSERT_TRUE(pass);
  ASSERT_EQ(pass->commandCount, 5u);
  const float want[] = {0.25f, 0.5f, 0, 1, 0};
  const uint64_t ids[] = {7, 7, 8, 9, 6};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(pass->commands[i].opacity, want[i]) << i;
    EXPECT_EQ(pass->commands[i].objectId, ids[i]) << i;
  }
}

// An override carries only what it sets: without its opacity the object
// keeps its own, without its transform it stays where it is.
TEST(RenderWalk, OverrideFieldsApplyOnlyWhenSet) {
  const std::vector<CanvasCommand> list = {fill(7, {0, 0, 10, 10}), fill(8, {0, 0, 10, 10})};
  frame::CanvasRenderOverride overrides[] = {{7, {1, 0, 0, 1, 5, 0}, 0}, {8, {1, 0, 0, 1, 5, 0}, 0.5f}};
  overrides[0].hasOpacity = false;
  overrides[1].hasTransform = false;
  CanvasRenderCommand storage[4];
  const auto pass = frame::planListPass(list, storage, overrides);
  ASSERT_TRUE(pass);
  ASSERT_EQ(pass->commandCount, 2u);
  EXPECT_EQ(pass->commands[0].opacity, 1.0f);
  expectRect(pass->commands[0].bounds, {5, 0, 10, 10});
  EXPECT_EQ(pass->commands[1].opacity, 0.5f);
  expectRect(pass->commands[1].bounds, {0, 0, 10, 10});
}

TEST(RenderWalk, SkipsWhatCannotShow) {
  const std::vector<CanvasCommand> list = {
      opacity(0),
      fill(1, {0, 0, 10, 10}),
      CanvasCommand::popOpacity(),  // opacity 0
      clip({100, 100, 5, 5}),
      fill(2, {0, 0, 10, 10}),
      CanvasCommand::popClip(),  // clipped away
      fill(3, {0, 0, 0, 10}),    // empty
  };
  CanvasRenderCommand storage[4];
  const auto pass = frame::planListPass(list, storage);
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->commandCount, 0u);
  EXPECT_FALSE(pass->scissor.present);
}

TEST(RenderWalk, StackLimitsAndStorage) {
  CanvasRenderCommand storage[2];
  for (const bool isClip : {true, false}) {
    std::vector<CanvasCommand> list;
    for (int i = 0; i < 32; ++i) list.push_back(isClip ? clip({0, 0, 10, 10}) : opacity(1));
    EXPECT_TRUE(frame::planListPass(list, storage));
    list.push_back(isClip ? clip({0, 0, 10, 10}) : opacity(1));
    const auto over = frame::planListPass(list, storage);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), ErrorName::RenderStackOverflow);
    const std::vector<CanvasCommand> under = {isClip ? CanvasCommand::popClip() : CanvasCommand::popOpacity()};
    const auto u = frame::planListPass(under, storage);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error(), ErrorName::RenderStackUnderflow);
  }
  const std::vector<CanvasCommand> three = {fill(1, {0, 0, 1, 1}), fill(2, {0, 0, 1, 1}), fill(3, {0, 0, 1, 1})};
  const auto full = frame::planListPass(three, storage);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::RenderListFull);
}

// FNV-1a from the fixed start over the id, then width and height, then the
// content fingerprint when there is one, else every pixel byte.
TEST(RenderFingerprints, ImageResource) {
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  frame::CanvasImageTableEntry r;
  r.imageId = 9;
  r.width = 2;
  r.height = 1;
  r.pixels = pixels;
  r.pixelLength = 8;
  using render_fingerprints::renderImageFingerprintForResource;
  Fnv1a64 idOnly(0x63110ce26216af5eull);
  idOnly.u64(9);
  EXPECT_EQ(renderImageFingerprintForResource(9, nullptr), idOnly.value());
  Fnv1a64 withPixels = idOnly;
  withPixels.u64(2).u64(1).bytes(std::span<const uint8_t>(pixels, 8));
  EXPECT_EQ(renderImageFingerprintForResource(9, &r), withPixels.value());
  r.contentFingerprint = 0xABCD;
  Fnv1a64 withContent = idOnly;
  withContent.u64(2).u64(1).u64(0xABCD);
  EXPECT_EQ(renderImageFingerprintForResource(9, &r), withContent.value());
  EXPECT_NE(renderImageFingerprintForResource(9, &r), renderImageFingerprintForResource(10, &r));
}

}  // namespace
}  // namespace vorlin
