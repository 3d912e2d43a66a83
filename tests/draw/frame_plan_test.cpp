// Frame planning: the render walk (scopes folded into each drawing command,
// device bounds, overrides, skipped commands, the pass scissor, the stack
// limits), batches, pipelines, the unchanged frame, the commit and its
// checks; and the image resource fingerprint.
#include "vorlin/draw/frame_plan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "vorlin/draw/render_fingerprints.hpp"
#include "vorlin/root/fnv1a.hpp"
#include "vorlin/root/page_alloc.hpp"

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
CanvasCommand clipBy(uint64_t id, Rect r) {
  PushClip c{};
  c.objectId = id;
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

TEST(RenderWalk, TransformsAccumulatePastScopes) {
  // A transform inside a clip outlives the clip's pop: transforms are never
  // saved or restored.
  const std::vector<CanvasCommand> list = {clip({0, 0, 100, 100}), transform({1, 0, 0, 1, 10, 0}),
                                           CanvasCommand::popClip(), fill(1, {0, 0, 10, 10})};
  CanvasRenderCommand storage[4];
  const auto pass = frame::planListPass(list, storage);
  ASSERT_TRUE(pass);
  ASSERT_EQ(pass->commandCount, 1u);
  EXPECT_FALSE(pass->commands[0].clip.present);
  expectRect(pass->commands[0].bounds, {10, 0, 10, 10});
}

// --- The whole frame.

const commands::GradientStop kStops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};

CanvasCommand gradientFill(uint64_t id, Rect r) {
  FillRect f{};
  f.objectId = id;
  f.paint = Paint::ofGradient(commands::LinearGradient{kStops, 2, {0, 0}, {10, 0}});
  f.rect = r;
  return CanvasCommand::of(f);
}

CanvasCommand image(uint64_t id, uint64_t imageId, Rect dest) {
  commands::DrawImage d{};
  d.objectId = id;
  d.imageId = imageId;
  d.dest = dest;
  d.opacity = 1;
  return CanvasCommand::of(d);
}

// Lent storage at a view's capacities, and a plan state of its own.
struct Planning {
  struct Free {
    void operator()(frame::CanvasFramePlanArrays* p) const noexcept { pageDelete(p); }
    void operator()(frame::CanvasPlanState* p) const noexcept { pageDelete(p); }
  };
  std::unique_ptr<frame::CanvasFramePlanArrays, Free> arrays{pageNew<frame::CanvasFramePlanArrays>()};
  std::unique_ptr<frame::CanvasPlanState, Free> state{pageNew<frame::CanvasPlanState>()};
  std::vector<CanvasCommand> list;
  frame::CanvasPlanView view;

  frame::CanvasFramePlanStorage storage() { return arrays->storage(); }
  // The list as the view's, under a new generation.
  void show(std::vector<CanvasCommand> l) {
    list = std::move(l);
    view.displayList = commands::DisplayList{list.data(), list.size()};
    ++view.generation;
  }
  Result<frame::CanvasFrame> plan(const frame::CanvasFramePlanOptions& options = {}) {
    return frame::planCanvasFrame(view, *state, options, storage());
  }
  Result<frame::CanvasFrame> planAndCommit(const frame::CanvasFramePlanOptions& options = {}) {
    const frame::CanvasFrame f = VORLIN_TRY(plan(options));
    VORLIN_TRY(frame::commitCanvasFrame(f, *state));
    return f;
  }
};

std::vector<std::string_view> pipelineNames(const frame::CanvasFrame& f) {
  std::vector<std::string_view> out;
  for (const frame::CanvasRenderBatch& b : f.batches) out.push_back(frame::gpuCommandPipelineName(b.pipeline));
  return out;
}

TEST(FramePlan, BatchesSplitByPipelineOpacityAndClip) {
  Planning p;
  p.view.frameWidth = 200;
  p.view.frameHeight = 100;
  p.show({fill(1, {0, 0, 10, 10}), fill(2, {20, 0, 10, 10})});
  auto f = p.plan();
  ASSERT_TRUE(f);
  EXPECT_EQ(pipelineNames(*f), (std::vector<std::string_view>{"solid"}));
  ASSERT_EQ(f->batches.size(), 1u);
  EXPECT_EQ(f->batches[0].count, 2u);
  expectRect(f->batches[0].bounds, {0, 0, 30, 10});
  expectRect(f->scissor.rect, {0, 0, 30, 10});

  p.show({fill(1, {0, 0, 10, 10}), gradientFill(3, {20, 0, 10, 10}), fill(2, {40, 0, 10, 10})});
  f = p.plan();
  ASSERT_TRUE(f);
  EXPECT_EQ(pipelineNames(*f), (std::vector<std::string_view>{"solid", "linear_gradient", "solid"}));
  // Two pipelines of the frame, each uploaded once, in order of first use.
  ASSERT_EQ(f->pipelineActions.size(), 2u);
  EXPECT_EQ(f->pipelineActions[0].batchIndex, 0u);
  EXPECT_EQ(f->pipelineActions[1].batchIndex, 1u);

  // A new opacity or clip starts a new batch of the same pipeline.
  p.show({fill(1, {0, 0, 10, 10}), opacity(0.5f), fill(2, {0, 0, 10, 10}), CanvasCommand::popOpacity(),
          clip({0, 0, 5, 5}), fill(3, {0, 0, 10, 10}), CanvasCommand::popClip()});
  f = p.plan();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->batches.size(), 3u);
  EXPECT_EQ(f->surfaceWidth, 200);
  EXPECT_TRUE(f->fullRepaint);
}

TEST(FramePlan, PipelinesAreUploadedRetainedAndEvicted) {
  Planning p;
  p.show({fill(1, {0, 0, 10, 10}), image(2, 7, {0, 0, 10, 10})});
  auto f = p.planAndCommit();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->pipelineActions.size(), 2u);
  EXPECT_EQ(f->pipelineActions[0].action, frame::CanvasCacheActionKind::upload);
  EXPECT_EQ(f->pipelineActions[1].action, frame::CanvasCacheActionKind::upload);
  p.show({gradientFill(3, {0, 0, 10, 10}), image(2, 7, {0, 0, 10, 10})});
  frame::CanvasFramePlanOptions o;
  o.frameIndex = 5;
  f = p.planAndCommit(o);
  ASSERT_TRUE(f);
  // The gradient is new, the image pipeline kept at its place, solid gone.
  ASSERT_EQ(f->pipelineActions.size(), 3u);
  const frame::CanvasPipelineAction& gradient = f->pipelineActions[0];
  EXPECT_EQ(gradient.action, frame::CanvasCacheActionKind::upload);
  EXPECT_EQ(gradient.pipeline, frame::GpuCommandPipeline::linear_gradient);
  const frame::CanvasPipelineAction& kept = f->pipelineActions[1];
  EXPECT_EQ(kept.action, frame::CanvasCacheActionKind::retain);
  EXPECT_EQ(kept.cacheIndex, 1u);
  EXPECT_EQ(kept.batchIndex, 1u);
  const frame::CanvasPipelineAction& gone = f->pipelineActions[2];
  EXPECT_EQ(gone.action, frame::CanvasCacheActionKind::evict);
  EXPECT_EQ(gone.pipeline, frame::GpuCommandPipeline::solid);
  EXPECT_FALSE(gone.batchIndex);
  ASSERT_EQ(p.state->pipelineCount, 2u);
  EXPECT_EQ(p.state->pipelines[0].lastUsedFrame, 5u);
}

TEST(FramePlan, AnUnchangedViewPlansAnEmptyFrame) {
  Planning p;
  p.view.frameWidth = 100;
  p.view.frameHeight = 100;
  p.show({fill(1, {0, 0, 10, 10}), image(2, 7, {0, 0, 10, 10})});
  ASSERT_TRUE(p.planAndCommit());
  const auto plannedGeneration = p.state->plannedGeneration;
  frame::CanvasFramePlanOptions o;
  o.frameIndex = 9;
  auto f = p.planAndCommit(o);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->unchanged);
  EXPECT_FALSE(f->fullRepaint);
  EXPECT_TRUE(f->renderCommands.empty());
  EXPECT_TRUE(f->batches.empty());
  EXPECT_FALSE(f->dirtyBounds.present);
  EXPECT_EQ(f->frameIndex, 9u);
  EXPECT_EQ(f->displayList.count, 2u);
  EXPECT_EQ(p.state->plannedGeneration, plannedGeneration);
  EXPECT_EQ(p.state->pipelines[0].lastUsedFrame, 0u);  // nothing was stored

  // Anything that differs plans whole: a forced repaint, a new surface or
  // scale, an override now, or one the last frame was drawn with.
  frame::CanvasFramePlanOptions forced;
  forced.forceFullRepaint = true;
  frame::CanvasFramePlanOptions wider;
  wider.surfaceWidth = 120;
  wider.surfaceHeight = 100;
  frame::CanvasFramePlanOptions sharper;
  sharper.scale = 2;
  const frame::CanvasRenderOverride moved[] = {{1, {1, 0, 0, 1, 3, 0}, 1, false, true}};
  frame::CanvasFramePlanOptions overridden;
  overridden.overrides = moved;
  frame::CanvasFramePlanOptions before;
  before.previousOverrides = moved;
  for (const auto* o2 : {&forced, &wider, &sharper, &overridden, &before}) {
    f = p.plan(*o2);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->unchanged);
    EXPECT_EQ(f->renderCommands.size(), 2u);
  }
}

TEST(FramePlan, PlanningWithoutCommitChangesNothing) {
  Planning p;
  p.show({fill(1, {0, 0, 10, 10}), image(2, 7, {0, 0, 10, 10}), image(3, 7, {20, 0, 10, 10}),
          image(4, 7, {40, 0, 10, 10})});
  const auto a = p.plan();
  ASSERT_TRUE(a);
  const std::vector<CanvasRenderCommand> first(a->renderCommands.begin(), a->renderCommands.end());
  const auto b = p.plan();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->renderCommands.size(), first.size());
  // Field by field, bit for bit (a record's padding is not part of it).
  const auto bits = [](const auto& v) {
    std::array<uint8_t, sizeof v> out{};
    std::memcpy(out.data(), &v, sizeof v);
    return out;
  };
  for (size_t i = 0; i < first.size(); ++i) {
    const CanvasRenderCommand &x = first[i], &y = b->renderCommands[i];
    EXPECT_EQ(render_fingerprints::renderCommandFingerprint(x), render_fingerprints::renderCommandFingerprint(y)) << i;
    EXPECT_EQ(x.objectId, y.objectId) << i;
    EXPECT_EQ(bits(x.opacity), bits(y.opacity)) << i;
    EXPECT_EQ(x.clip.present, y.clip.present) << i;
    EXPECT_EQ(bits(x.clip.rect), bits(y.clip.rect)) << i;
    EXPECT_EQ(bits(x.transform), bits(y.transform)) << i;
    EXPECT_EQ(bits(x.bounds), bits(y.bounds)) << i;
  }
  EXPECT_FALSE(p.state->frameValid);
  EXPECT_EQ(p.state->caches.counts[1], 0u);
  // An image drawn three times is one entry, uploaded, then retained.
  ASSERT_EQ(b->resources.images.list.size(), 1u);
  EXPECT_EQ(b->resources.images.list[0].drawCount, 3u);
  EXPECT_EQ(frame::countCacheActions(b->resources.images.cache).upload, 1u);
  ASSERT_TRUE(frame::commitCanvasFrame(*b, *p.state));
  p.show(p.list);
  const auto c = p.plan();
  ASSERT_TRUE(c);
  EXPECT_EQ(frame::countCacheActions(c->resources.images.cache).retain, 1u);
}

TEST(FramePlan, OptionsFallBackToTheView) {
  Planning p;
  p.view.frameWidth = 300;
  p.view.frameHeight = 200;
  for (uint64_t i = 0; i < frame::kFrameBudgetCount; ++i) p.view.budgets[i] = 100 + i;
  p.show({fill(1, {0, 0, 10, 10})});
  frame::CanvasFramePlanOptions o;
  o.surfaceWidth = 0;
  o.surfaceHeight = 600;
  auto f = p.plan(o);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->surfaceWidth, 300);  // the view has no surface size: its frame
  EXPECT_EQ(f->surfaceHeight, 200);
  EXPECT_EQ(f->budgets[0], 100u);
  EXPECT_EQ(f->budgets[22], 122u);
  p.view.surfaceWidth = 640;
  p.view.surfaceHeight = 480;
  o.budgets[22] = 7;  // only the 23rd: the other 22 stay 0
  f = p.plan(o);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->surfaceWidth, 640);
  EXPECT_EQ(f->surfaceHeight, 480);
  EXPECT_EQ(f->budgets[0], 0u);
  EXPECT_EQ(f->budgets[22], 7u);
}

TEST(FramePlan, ExplicitOverridesReplaceAnimatedOnes) {
  const frame::CanvasRenderOverride animated[] = {{1, {1, 0, 0, 1, 5, 0}, 1, false, true},
                                                  {2, commands::kIdentity, 0.5f, true, false}};
  const frame::CanvasRenderOverride given[] = {{2, {1, 0, 0, 1, 0, 9}, 1, false, true},
                                               {3, commands::kIdentity, 0.25f, true, false}};
  std::vector<frame::CanvasRenderOverride> out(4);
  const auto merged = frame::buildFrameOverrides(animated, given, out);
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->size(), 3u);
  EXPECT_EQ((*merged)[0].objectId, 1u);
  EXPECT_EQ((*merged)[1].objectId, 2u);
  EXPECT_FALSE((*merged)[1].hasOpacity);  // replaced whole, not mixed
  EXPECT_EQ((*merged)[1].transform.ty, 9);
  EXPECT_EQ((*merged)[2].objectId, 3u);
  std::vector<frame::CanvasRenderOverride> small(2);
  const auto full = frame::buildFrameOverrides(animated, given, small);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), ErrorName::RenderOverrideListFull);

  // Planned: object 1 moved, object 2 at its given place and full opacity;
  // the stored list after the commit is the frame's.
  Planning p;
  p.view.animated = animated;
  p.show({fill(1, {0, 0, 10, 10}), fill(2, {0, 0, 10, 10})});
  frame::CanvasFramePlanOptions o;
  o.overrides = std::span(given).first(1);
  const auto f = p.planAndCommit(o);
  ASSERT_TRUE(f);
  expectRect(f->renderCommands[0].bounds, {5, 0, 10, 10});
  expectRect(f->renderCommands[1].bounds, {0, 9, 10, 10});
  EXPECT_EQ(f->renderCommands[1].opacity, 1.0f);
  EXPECT_EQ(p.state->overrideCount, 2u);
}

// A list over 2048 commands plans (its scopes draw nothing) but cannot be
// committed, and the refused commit leaves the view's caches and state as
// the last good frame left them.
TEST(FramePlan, ARefusedCommitStoresNothing) {
  Planning p;
  p.show({fill(1, {0, 0, 10, 10}), image(2, 7, {0, 0, 10, 10})});
  ASSERT_TRUE(p.planAndCommit());
  const uint64_t generation = p.state->plannedGeneration;
  std::vector<CanvasCommand> big = {image(3, 8, {0, 0, 10, 10})};
  while (big.size() < 2049) big.push_back(transform(commands::kIdentity));
  p.show(big);
  const auto f = p.plan();
  ASSERT_TRUE(f);
  EXPECT_EQ(frame::countCacheActions(f->resources.images.cache).evict, 1u);
  const Status committed = frame::commitCanvasFrame(*f, *p.state);
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), ErrorName::CanvasCommandLimitReached);
  EXPECT_EQ(p.state->plannedGeneration, generation);
  EXPECT_EQ(p.state->previousObjectCount, 2u);
  ASSERT_EQ(p.state->caches.counts[1], 1u);  // still image 7's entry
  EXPECT_EQ(p.state->pipelineCount, 2u);
}

TEST(FramePlan, CommitRecordsTheListsObjects) {
  Planning p;
  p.show({fill(1, {0, 0, 10, 10}), opacity(0.5f), fill(0, {5, 5, 5, 5}), CanvasCommand::popOpacity(),
          transform(commands::kIdentity)});
  ASSERT_TRUE(p.planAndCommit());
  const auto objects = p.state->previousObjectSpan();
  ASSERT_EQ(objects.size(), 5u);
  EXPECT_TRUE(objects[0].keyed);
  EXPECT_FALSE(objects[2].keyed);
  EXPECT_TRUE(p.state->unkeyedContent);  // the anonymous fill has bounds
  EXPECT_TRUE(p.state->frameValid);
}

// --- Damage through the planner.

struct DamageRow {
  const char* name;
  std::vector<CanvasCommand> before, after;
  bool full;
  Rect dirty;  // when not full
};

TEST(FramePlan, DamageIsWhatChangedBledToWholePixels) {
  const CanvasCommand blur = CanvasCommand::of(commands::Blur{9, {100, 100, 50, 50}, 10});
  const DamageRow rows[] = {
      {"a recoloured object: its bounds and a pixel round them",
       {fill(1, {10.2f, 10.2f, 5, 5})},
       {gradientFill(1, {10.2f, 10.2f, 5, 5})},
       false,
       {9, 9, 8, 8}},
      // Every keyed command of a changed list counts, moved or not.
      {"an added object",
       {fill(1, {0, 0, 10, 10})},
       {fill(1, {0, 0, 10, 10}), fill(2, {50, 50, 10, 10})},
       false,
       {0, 0, 61, 61}},
      {"a removed object",
       {fill(1, {40, 40, 10, 10}), fill(2, {80, 80, 10, 10})},
       {fill(1, {40, 40, 10, 10})},
       false,
       {39, 39, 52, 52}},
      {"an anonymous command repaints whole",
       {fill(1, {0, 0, 10, 10})},
       {fill(1, {0, 0, 10, 10}), fill(0, {5, 5, 5, 5})},
       true,
       {}},
      {"damage under a backdrop blur repaints whole",
       {blur, fill(1, {85, 85, 10, 10})},
       {blur, fill(1, {86, 86, 8, 8})},
       true,
       {}},
  };
  for (const DamageRow& r : rows) {
    SCOPED_TRACE(r.name);
    Planning p;
    p.show(r.before);
    frame::CanvasFramePlanOptions o;
    o.surfaceWidth = o.surfaceHeight = 200;
    ASSERT_TRUE(p.planAndCommit(o));
    p.show(r.after);
    const auto f = p.plan(o);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fullRepaint, r.full);
    ASSERT_TRUE(f->dirtyBounds.present);
    if (r.full) {
      expectRect(f->dirtyBounds.rect, {0, 0, 200, 200});
      EXPECT_EQ(f->objectChangeCount, 0u);
    } else {
      expectRect(f->dirtyBounds.rect, r.dirty);
      EXPECT_GT(f->objectChangeCount, 0u);
    }
  }
}

// A list change counts every keyed command, the blur too; the caller's
// damage beside a blur's reach leaves the frame partial.
TEST(FramePlan, OnlyDamageWithinABlursReachRepaintsWhole) {
  Planning p;
  frame::CanvasFramePlanOptions o;
  o.surfaceWidth = o.surfaceHeight = 200;
  p.show({CanvasCommand::of(commands::Blur{9, {100, 100, 50, 50}, 10})});
  ASSERT_TRUE(p.planAndCommit(o));
  const Rect beside[] = {{75, 75, 10, 10}}, within[] = {{85, 85, 10, 10}};
  o.damage = beside;
  auto f = p.plan(o);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->fullRepaint);
  o.damage = within;
  f = p.plan(o);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->fullRepaint);
}

TEST(FramePlan, DamageAtScaleTwoMeetsTheDevicePixels) {
  Planning p;
  frame::CanvasFramePlanOptions o;
  o.surfaceWidth = o.surfaceHeight = 100;
  o.scale = 2;
  p.show({fill(1, {0, 0, 1, 1})});
  ASSERT_TRUE(p.planAndCommit(o));
  const Rect damage[] = {{10.2f, 10.2f, 5, 5}};
  o.damage = damage;
  const auto f = p.plan(o);  // nothing changed but the caller's damage
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->fullRepaint);
  EXPECT_EQ(f->dirtyBounds.rect.x, 9.5f);
  EXPECT_EQ(f->dirtyBounds.rect.y, 9.5f);
  EXPECT_EQ(f->dirtyBounds.rect.width, 6.5f);
  EXPECT_EQ(f->dirtyBounds.rect.height, 6.5f);
}

// A committed list with an anonymous command keeps every later change
// whole until a committed list holds none.
TEST(FramePlan, AnonymousContentRepaintsWholeUntilACommittedListHasNone) {
  Planning p;
  frame::CanvasFramePlanOptions o;
  o.surfaceWidth = o.surfaceHeight = 100;
  p.show({fill(1, {0, 0, 10, 10})});
  ASSERT_TRUE(p.planAndCommit(o));
  p.show({fill(1, {0, 0, 10, 10}), fill(0, {20, 20, 5, 5})});
  auto f = p.planAndCommit(o);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->fullRepaint);
  p.show({fill(1, {0, 0, 10, 10})});  // keyed alone, but the committed list was not
  f = p.planAndCommit(o);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->fullRepaint);
  p.show({fill(1, {1, 1, 10, 10})});
  f = p.planAndCommit(o);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->fullRepaint);
}

// An object drawn elsewhere by an override it keeps: a change of the list
// repaints it where it is drawn, not where the list alone puts it.
TEST(FramePlan, AListChangeUnderAHeldOverrideRepaintsWhereTheObjectIsDrawn) {
  Planning p;
  frame::CanvasFramePlanOptions o;
  o.surfaceWidth = o.surfaceHeight = 200;
  const frame::CanvasRenderOverride held[] = {{1, {1, 0, 0, 1, 100, 50}, 1, false, true}};
  o.overrides = held;
  p.show({fill(1, {0, 0, 10, 10})});
  ASSERT_TRUE(p.planAndCommit(o));
  p.show({gradientFill(1, {0, 0, 10, 10})});
  const auto f = p.plan(o);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->fullRepaint);
  ASSERT_TRUE(f->dirtyBounds.present);
  const Rect d = f->dirtyBounds.rect;
  EXPECT_LE(d.x, 99);
  EXPECT_LE(d.y, 49);
  EXPECT_GE(d.x + d.width, 111);
  EXPECT_GE(d.y + d.height, 61);
}

TEST(FramePlan, AChangedOverrideRepaintsWhereItsObjectWasAndIs) {
  Planning p;
  frame::CanvasFramePlanOptions o;
  o.surfaceWidth = o.surfaceHeight = 100;
  p.show({fill(1, {10, 10, 10, 10}), fill(2, {60, 60, 10, 10})});
  ASSERT_TRUE(p.planAndCommit(o));
  const frame::CanvasRenderOverride moved[] = {{1, {1, 0, 0, 1, 20, 0}, 1, false, true}};
  o.overrides = moved;
  auto f = p.planAndCommit(o);  // the same list: only the override changed
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->fullRepaint);
  EXPECT_EQ(f->objectChangeCount, 0u);
  expectRect(f->dirtyBounds.rect, {9, 9, 32, 12});
  // Planned again with the same override: nothing changed since, nothing to
  // repaint (the stored overrides are the frame's).
  f = p.plan(o);
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->fullRepaint);
  EXPECT_FALSE(f->dirtyBounds.present);
  // The override gone: where it was drawn and where it stands.
  o.overrides = {};
  f = p.plan(o);
  ASSERT_TRUE(f);
  expectRect(f->dirtyBounds.rect, {9, 9, 32, 12});
}

// A changed list repaints where its objects are drawn: the object changes
// take the list's transforms, before and after, as the render walk does.
TEST(FramePlan, DamageFollowsTheListsTransforms) {
  const auto tinted = [](uint64_t id, Rect r) {
    CanvasCommand c = fill(id, r);
    c.fillRect.paint = Paint::ofColor(Color{1, 0, 0, 1});
    return c;
  };
  const Rect box{0, 0, 10, 10};
  const commands::Affine moved{1, 0, 0, 1, 100, 50}, back{1, 0, 0, 1, -100, -50};
  struct Row {
    const char* what;
    std::vector<CanvasCommand> before, after;
    Rect dirty;  // bled by a pixel, clamped to the 200 x 100 surface
  };
  const Row rows[] = {
      {"a colour under a translation",
       {transform(moved), fill(1, box), transform(back)},
       {transform(moved), tinted(1, box), transform(back)},
       {99, 49, 12, 12}},
      {"the translation moves on",
       {transform(moved), fill(1, box), transform(back)},
       {transform({1, 0, 0, 1, 120, 60}), fill(1, box), transform({1, 0, 0, 1, -120, -60})},
       {99, 49, 32, 22}},
      {"a scale and a translation",
       {transform({2, 0, 0, 2, 10, 10}), fill(1, box)},
       {transform({2, 0, 0, 2, 10, 10}), tinted(1, box)},
       {9, 9, 22, 22}},
      {"a transform inside a clip outlives the clip",
       {clipBy(7, {0, 0, 20, 20}), transform(moved), CanvasCommand::popClip(), fill(1, box)},
       {clipBy(7, {0, 0, 20, 20}), transform(moved), CanvasCommand::popClip(), tinted(1, box)},
       {0, 0, 111, 61}},
      {"an object added under a transform that the list undoes",
       {transform(moved), transform(back), fill(2, {20, 20, 10, 10})},
       {transform(moved), fill(1, box), transform(back), fill(2, {20, 20, 10, 10})},
       {19, 19, 92, 42}},
      {"an object removed from under a transform",
       {transform(moved), fill(1, box), transform(back), fill(2, {20, 20, 10, 10})},
       {transform(moved), transform(back), fill(2, {20, 20, 10, 10})},
       {19, 19, 92, 42}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Planning p;
    p.view.frameWidth = 200;
    p.view.frameHeight = 100;
    p.show(r.before);
    ASSERT_TRUE(p.planAndCommit());
    p.show(r.after);
    const auto f = p.plan();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->fullRepaint);
    ASSERT_TRUE(f->dirtyBounds.present);
    expectRect(f->dirtyBounds.rect, r.dirty);
  }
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
