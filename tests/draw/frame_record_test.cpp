// Frame records: the diagnostics of a hand-built frame, the GPU packet
// summary against the dirty rect, the profile's work units and risk at
// their thresholds, the 23 budgets, the record and its idle reset, and the
// input-latency step.
#include "vorlin/draw/frame_record.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <vector>

namespace vorlin::test::frame_record_test {

using namespace vorlin::frame;
using namespace vorlin::commands;

// One shared quiet NaN stands in for a layer opacity, a surface side and a dirty height, so the
// tests cover values for which ordinary comparisons come out false.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
using RK = CanvasResourceKind;

// The bounds passed here, not the rect inside the command, decide whether a command overlaps the
// dirty rect. farCommand relies on this: its fill has the rect (0, 0, 1, 1) but bounds at (90,
// 90), and it stays out of the packet. With an identity transform, local and final bounds are the
// same.
CanvasRenderCommand render(const CanvasCommand& c, Rect bounds) {
  CanvasRenderCommand rc{};
  rc.command = c;
  rc.opacity = 1;
  rc.transform = kIdentity;
  rc.localBounds = bounds;
  rc.bounds = bounds;
  return rc;
}

// A null pointer and a zero count are enough, because the tests depend on the paint being a
// gradient and not on its contents.
LinearGradient gradient() { return LinearGradient{nullptr, 0, Point{0, 0}, Point{1, 0}}; }

// The paint kind matters to the packet summary: a gradient fill counts as a command that uses a
// cached resource, a solid one does not.
CanvasCommand fillRect(bool gradientPaint) {
  FillRect f{};
  f.paint = gradientPaint ? Paint::ofGradient(gradient()) : Paint::ofColor(Color{1, 1, 1, 1});
  f.rect = {0, 0, 1, 1};
  return CanvasCommand::of(f);
}
CanvasCommand image() {
  DrawImage d{};
  d.dest = {0, 0, 1, 1};
  return CanvasCommand::of(d);
}
CanvasCommand shadow() { return CanvasCommand::of(Shadow{}); }

// A frame's lists held in vectors; frame() lends them out as spans.
struct Parts {
  std::vector<CanvasRenderCommand> commands;
  std::vector<CanvasRenderBatch> batches;
  std::vector<CanvasPipelineCacheEntry> pipelines;
  std::vector<CanvasPipelineAction> pipelineActions;
  std::vector<CanvasPathGeometry> paths;
  std::vector<CanvasFrameImage> images;
  std::vector<CanvasRenderLayer> layers;
  std::vector<CanvasRenderResource> resources;
  std::vector<CanvasVisualEffect> effects;
  std::vector<GlyphAtlasEntry> glyphs;
  std::vector<text_layout::TextLayoutPlan> texts;
  // Indexed by the numeric value of CanvasResourceKind. Pipeline actions have a different element
  // type and are kept apart in pipelineActions.
  std::vector<CanvasCacheAction> actions[kCanvasResourceKindCount];
  // Zero means no limit, so a default Parts can exceed no budget.
  uint64_t budgets[kFrameBudgetCount] = {};
  OptionalRect dirty{};
  bool fullRepaint = false;
  // The default area of 10000 makes dirty ratios easy to read: a 50 by 50 dirty rect gives 2500 /
  // 10000 = 0.25.
  float surfaceWidth = 100, surfaceHeight = 100;
  uint64_t changeCount = 0;

  // Replaces the list of one resource kind. The integers are cast straight to the action enum: 0
  // counts as upload, 1 as retain and 2 as evict, while 3 falls in none of these and still counts
  // as an action to encode.
  void setActions(RK k, std::initializer_list<int> kinds) {
    auto& list = actions[static_cast<size_t>(k)];
    list.clear();
    for (const int kind : kinds) {
      CanvasCacheAction a{};
      a.action = static_cast<CanvasCacheActionKind>(kind);
      list.push_back(a);
    }
  }
  void setPipelineActions(std::initializer_list<int> kinds) {
    pipelineActions.clear();
    for (const int kind : kinds) {
      CanvasPipelineAction a{};
      a.action = static_cast<CanvasCacheActionKind>(kind);
      pipelineActions.push_back(a);
    }
  }
  // Marks the rect as present even when its size is zero, negative or NaN, so a frame with an
  // empty dirty rect still requires rendering, unlike one with no dirty rect.
  void setDirty(Rect r) { dirty = OptionalRect{r, true}; }

  // The returned frame borrows the vectors, so this Parts must outlive it and its lists must not
  // be resized while the frame is in use. The tests change a Parts first and then call frame()
  // again. Budgets, dirty rect and surface size are copied, so later changes to them do not reach
  // a frame already built.
  [[nodiscard]] CanvasFrame frame() const {
    CanvasFrame f{};
    f.frameIndex = 41;
    f.timestampNs = 123456;
    f.surfaceWidth = surfaceWidth;
    f.surfaceHeight = surfaceHeight;
    f.scale = 2;
    f.renderCommands = commands;
    f.batches = batches;
    f.pipelines = pipelines;
    f.pipelineActions = pipelineActions;
    CanvasFrameResources& r = f.resources;
    // The span points into the member array, not into a local of the lambda, so it stays valid
    // after frame() returns.
    const auto acts = [&](RK k) { return std::span<const CanvasCacheAction>(actions[static_cast<size_t>(k)]); };
    // The first part of each cache plan is left empty and just its actions are filled, so the
    // counts under test must come from the resource list and the action list.
    r.pathGeometry = {paths, {{}, acts(RK::path_geometry)}};
    r.images = {images, {{}, acts(RK::image)}};
    r.layers = {layers, {{}, acts(RK::layer)}};
    r.renderResources = {resources, {{}, acts(RK::render_resource)}};
    r.visualEffects = {effects, {{}, acts(RK::visual_effect)}};
    r.glyphAtlas = {glyphs, {{}, acts(RK::glyph_atlas)}};
    r.textLayouts.plans = texts;
    r.textLayouts.cache.actions = acts(RK::text_layout);
    for (uint64_t i = 0; i < kFrameBudgetCount; ++i) f.budgets[i] = budgets[i];
    f.dirtyBounds = dirty;
    f.fullRepaint = fullRepaint;
    f.objectChangeCount = changeCount;
    return f;
  }
};

CanvasRenderBatch batch(GpuCommandPipeline p) {
  CanvasRenderBatch b{};
  b.pipeline = p;
  return b;
}
CanvasRenderLayer layer(float opacity, bool clip, Affine transform) {
  CanvasRenderLayer l{};
  l.opacity = opacity;
  // The rect is filled in either case and the flag alone decides whether the clip is present, so a
  // count that looked at the rect instead of the flag would be wrong.
  l.clip = OptionalRect{{0, 0, 1, 1}, clip};
  l.transform = transform;
  return l;
}
CanvasVisualEffect effect(CanvasVisualEffectKind k) {
  CanvasVisualEffect e{};
  e.kind = k;
  return e;
}
// Carries counts without any vertex or index data, since the diagnostics add up the counts:
// path(10, 30) and path(20, 40) give 30 vertices and 70 indices.
CanvasPathGeometry path(uint64_t vertices, uint64_t indices) {
  CanvasPathGeometry g{};
  g.vertexCount = vertices;
  g.indexCount = indices;
  return g;
}
text_layout::TextLayoutPlan textPlan(uint64_t lines) {
  text_layout::TextLayoutPlan p{};
  p.lineCount = lines;
  return p;
}

// Something of every list, with action kind 3 among the actions, a NaN
// layer opacity and a transform written with -0.0.
Parts richParts() {
  Parts p;
  // Against the dirty rect (0, 0, 10, 10) set below, the two fills and the shadow overlap and the
  // image at (50, 50) does not. The gradient fill and the shadow are the two that use cached
  // resources.
  p.commands = {render(fillRect(false), {0, 0, 10, 10}), render(fillRect(true), {2, 2, 4, 4}),
                render(image(), {50, 50, 5, 5}), render(shadow(), {1, 1, 2, 2})};
  using P = GpuCommandPipeline;
  // Equal pipelines are adjacent in places and solid returns after image, so binds follow changes
  // between neighbours and not distinct pipelines: six batches, three distinct pipelines, four
  // binds.
  p.batches = {batch(P::solid), batch(P::solid),           batch(P::image),
               batch(P::solid), batch(P::linear_gradient), batch(P::linear_gradient)};
  p.pipelines.resize(3);
  // Two uploads, one retain and one evict. Together with the lists below this makes 4 + 2 + 2 + 1
  // + 2 + 5 + 1 = 17 actions, with no layer actions at all.
  p.setPipelineActions({0, 1, 2, 0});
  p.paths = {path(10, 30), path(20, 40)};
  p.setActions(RK::path_geometry, {0, 3});
  p.images.resize(1);
  p.setActions(RK::image, {1, 1});
  // The NaN opacity must count as not opaque, because NaN differs from 1. The negative zeros must
  // still count as identity, because -0.0 compares equal to 0. The third layer has a real opacity,
  // clip and translation.
  p.layers = {layer(1, false, kIdentity), layer(kNaN, false, Affine{1, -0.0f, -0.0f, 1, -0.0f, 0}),
              layer(0.5f, true, Affine{1, 0, 0, 1, 1, 0}), layer(1, false, kIdentity)};
  p.resources.resize(2);
  p.setActions(RK::render_resource, {2});
  p.effects = {effect(CanvasVisualEffectKind::shadow), effect(CanvasVisualEffectKind::blur),
               effect(CanvasVisualEffectKind::shadow)};
  p.setActions(RK::visual_effect, {0, 0});
  p.glyphs.resize(5);
  p.setActions(RK::glyph_atlas, {0, 0, 0, 2, 3});
  p.texts = {textPlan(3), textPlan(4)};
  p.setActions(RK::text_layout, {1});
  p.changeCount = 9;
  // Budget 4 limits pipeline uploads. This frame has two, far below 77, so the value shows that
  // budgets are carried through without one being exceeded.
  p.budgets[4] = 77;
  p.setDirty({0, 0, 10, 10});
  return p;
}

TEST(CanvasFrameDiagnostics, CountsEveryListOfAFrame) {
  const Parts parts = richParts();
  const CanvasFrameDiagnostics d = diagnosticsWithoutBudgetStatus(parts.frame());
  EXPECT_EQ(d.frameIndex, 41u);
  EXPECT_EQ(d.renderCommandCount, 4u);
  EXPECT_EQ(d.batchCount, 6u);
  EXPECT_EQ(d.encoderCacheActionCount, 17u);  // kind 3 entries are still actions to encode
  EXPECT_EQ(d.encoderBindPipelineCount, 4u);  // solid, image, solid, linear_gradient
  EXPECT_EQ(d.encoderDrawBatchCount, 6u);
  // Cache actions, one command for the dirty bounds, the draws, the binds and two fixed commands:
  // 30 in total.
  EXPECT_EQ(d.encoderCommandCount, 17u + 1 + 6 + 4 + 2);
  EXPECT_EQ(d.pipelineCount, 3u);
  EXPECT_EQ(d.pipelineUploadCount, 2u);
  EXPECT_EQ(d.pipelineRetainCount, 1u);
  EXPECT_EQ(d.pipelineEvictCount, 1u);
  EXPECT_EQ(d.pathGeometryCount, 2u);
  EXPECT_EQ(d.pathGeometryVertexCount, 30u);
  EXPECT_EQ(d.pathGeometryIndexCount, 70u);
  EXPECT_EQ(d.pathGeometryUploadCount, 1u);
  EXPECT_EQ(d.pathGeometryRetainCount, 0u);
  EXPECT_EQ(d.pathGeometryEvictCount, 0u);
  EXPECT_EQ(d.imageCount, 1u);
  EXPECT_EQ(d.imageUploadCount, 0u);
  EXPECT_EQ(d.imageRetainCount, 2u);
  EXPECT_EQ(d.imageEvictCount, 0u);
  EXPECT_EQ(d.layerCount, 4u);
  EXPECT_EQ(d.layerOpacityCount, 2u);    // NaN and 0.5
  EXPECT_EQ(d.layerClipCount, 1u);       //
  EXPECT_EQ(d.layerTransformCount, 1u);  // -0.0 equals 0
  EXPECT_EQ(d.layerUploadCount + d.layerRetainCount + d.layerEvictCount, 0u);
  EXPECT_EQ(d.resourceCount, 2u);
  EXPECT_EQ(d.resourceUploadCount, 0u);
  EXPECT_EQ(d.resourceRetainCount, 0u);
  EXPECT_EQ(d.resourceEvictCount, 1u);
  EXPECT_EQ(d.visualEffectCount, 3u);
  EXPECT_EQ(d.visualEffectShadowCount, 2u);
  EXPECT_EQ(d.visualEffectBlurCount, 1u);
  EXPECT_EQ(d.visualEffectUploadCount, 2u);
  EXPECT_EQ(d.visualEffectRetainCount + d.visualEffectEvictCount, 0u);
  EXPECT_EQ(d.glyphAtlasEntryCount, 5u);
  EXPECT_EQ(d.glyphAtlasUploadCount, 3u);
  EXPECT_EQ(d.glyphAtlasRetainCount, 0u);
  EXPECT_EQ(d.glyphAtlasEvictCount, 1u);
  EXPECT_EQ(d.textLayoutCount, 2u);
  EXPECT_EQ(d.textLayoutLineCount, 7u);
  EXPECT_EQ(d.textLayoutUploadCount, 0u);
  EXPECT_EQ(d.textLayoutRetainCount, 1u);
  EXPECT_EQ(d.textLayoutEvictCount, 0u);
  // Inside the dirty rect: the two fill_rects and the shadow.
  EXPECT_EQ(d.gpuPacket, (CanvasGpuPacketCounts{3, 17, 2, 0}));
  EXPECT_TRUE(d.gpuPacketRepresentable);
  EXPECT_EQ(d.changeCount, 9u);
  EXPECT_EQ(d.budgets[4], 77u);
  ASSERT_TRUE(d.dirtyBounds.present);
  EXPECT_EQ(d.dirtyBounds.rect, (Rect{0, 0, 10, 10}));
  EXPECT_FALSE(d.fullRepaint);
  EXPECT_TRUE(d.requiresRender);
  // This variant copies the budgets but leaves the exceeded flags false; budgetStatus fills in
  // that answer separately.
  for (const bool exceeded : d.budgetExceeded) EXPECT_FALSE(exceeded);

  const CanvasFrameProfile p = profile(parts.frame());
  EXPECT_EQ(p.uploadCount, 8u);
  EXPECT_EQ(p.retainCount, 4u);
  EXPECT_EQ(p.evictCount, 3u);
  // Uploads, retains and evicts add up to 8 + 4 + 3 = 15. The two kind 3 actions, in the path and
  // glyph lists, are missing here although the encoder count of 17 includes them.
  EXPECT_EQ(p.cacheActionCount, 15u);
  EXPECT_EQ(p.encoderCommandCount, 30u);
  EXPECT_EQ(p.textLayoutLineCount, 7u);
  // 4 commands + 30 encoder + 4·1 image + 2·(6 + 5 + 7) + 12·8 uploads + 30/8 + 70/12
  // + 20·2 shadows + 24·1 blur + 4 retains + 3·(3 evicts + 4 layers).
  EXPECT_EQ(p.workUnits, 4u + 30 + 4 + 36 + 96 + 3 + 5 + 40 + 24 + 4 + 21);
  EXPECT_EQ(p.risk, CanvasFrameRisk::high);
}

// Without a dirty rect or full repaint the encoder, packet and work figures drop to zero, while
// the list sizes and the upload, retain and evict counts keep describing the frame. A reader of
// the profile must therefore not take a nonzero uploadCount as a sign that the frame draws.
TEST(CanvasFrameDiagnostics, FrameWithoutDamageStillReportsItsCacheActions) {
  Parts parts = richParts();
  parts.dirty = {};
  const CanvasFrame f = parts.frame();
  const CanvasFrameDiagnostics d = diagnosticsWithoutBudgetStatus(f);
  EXPECT_FALSE(d.requiresRender);
  EXPECT_EQ(d.encoderCommandCount, 0u);
  EXPECT_EQ(d.encoderCacheActionCount, 0u);
  EXPECT_EQ(d.encoderBindPipelineCount, 0u);
  EXPECT_EQ(d.encoderDrawBatchCount, 0u);
  EXPECT_EQ(d.gpuPacket, CanvasGpuPacketCounts{});
  EXPECT_EQ(gpuPacketSummary(f), CanvasGpuPacketSummary{});
  EXPECT_EQ(d.batchCount, 6u);
  EXPECT_EQ(d.pipelineUploadCount, 2u);
  EXPECT_EQ(d.imageRetainCount, 2u);
  EXPECT_EQ(d.glyphAtlasUploadCount, 3u);
  const CanvasFrameProfile p = profile(f);
  EXPECT_EQ(p.workUnits, 0u);
  EXPECT_EQ(p.risk, CanvasFrameRisk::idle);
  EXPECT_EQ(p.uploadCount, 8u);
}

TEST(CanvasFrameRisk, Names) {
  EXPECT_EQ(canvasFrameRiskName(CanvasFrameRisk::idle), "idle");
  EXPECT_EQ(canvasFrameRiskName(CanvasFrameRisk::low), "low");
  EXPECT_EQ(canvasFrameRiskName(CanvasFrameRisk::moderate), "moderate");
  EXPECT_EQ(canvasFrameRiskName(CanvasFrameRisk::high), "high");
  // A value past the last enumerator yields an empty name instead of an out-of-range lookup.
  EXPECT_EQ(canvasFrameRiskName(static_cast<CanvasFrameRisk>(4)), "");
}

// For rects, stroked rects, lines and rounded rects the paint decides: the gradient cases are
// cached and the solid ones are not. Paths, images, text, shadows and blurs are cached even when
// default-built, and pushing an opacity is not.
TEST(CanvasGpuPacket, CachedResourceCommands) {
  StrokeRect sr{};
  sr.stroke.paint = Paint::ofGradient(gradient());
  DrawLine line{};
  line.stroke.paint = Paint::ofColor(Color{0, 0, 0, 1});
  FillRoundedRect rounded{};
  rounded.paint = Paint::ofGradient(gradient());
  const struct {
    CanvasCommand command;
    bool cached;
  } cases[] = {
      {fillRect(false), false},
      {fillRect(true), true},
      {CanvasCommand::of(sr), true},
      {CanvasCommand::of(line), false},
      {CanvasCommand::of(rounded), true},
      {CanvasCommand::of(FillPath{}), true},
      {CanvasCommand::of(StrokePath{}), true},
      {image(), true},
      {CanvasCommand::of(DrawText{}), true},
      {shadow(), true},
      {CanvasCommand::of(Blur{}), true},
      {CanvasCommand::of(PushOpacity{0.5f}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usesCachedResource(c.command), c.cached) << canvasCommandKindName(*c.command.kind());
  }
}

// Five commands around the rect (0, 0, 10, 10): an image inside, a solid
// fill outside, a gradient fill touching the right edge, a solid fill
// overlapping the corner and a shadow with negative width.
void scatter(Parts& p) {
  // Against (0, 0, 10, 10) the image and the corner fill count. The shadow's bounds are not
  // folded: its width of -3 would reach from -1 to 2 and overlap if they were, yet the expected
  // packets leave it out. The dirty rect, in contrast, is folded.
  p.commands = {render(image(), {5, 5, 10, 10}), render(fillRect(false), {20, 20, 5, 5}),
                render(fillRect(true), {10, 0, 5, 5}), render(fillRect(false), {-5, -5, 10, 10}),
                render(shadow(), {2, 2, -3, 3})};
}
// Each glyph entry weighs two work units on top of the three base encoder commands, so 38 entries
// give 3 + 76 = 79 and 78 give 159. The 1 by 1 dirty rect keeps the ratio at 0.0001, so area adds
// nothing.
void glyphs(Parts& p, size_t n) {
  p.setDirty({0, 0, 1, 1});
  p.glyphs.resize(n);
}
// Adds exactly one work unit. The command lies outside the dirty rect, so the packet is unchanged,
// but the profile still counts it as a render command; this steps 79 to 80 and 159 to 160.
void farCommand(Parts& p) { p.commands.push_back(render(fillRect(false), {90, 90, 1, 1})); }
void uploads(Parts& p, std::initializer_list<int> kinds) {
  p.setDirty({0, 0, 1, 1});
  p.setActions(RK::image, kinds);
}

// The last number in packet is 0 without damage, 1 with a dirty rect alone and 2 whenever
// fullRepaint is set. It is not part of counts(), which is why the record is compared through that
// call.
struct PacketCase {
  const char* name;
  void (*setup)(Parts&);
  CanvasGpuPacketSummary packet;
  bool requiresRender;
  uint64_t encoderCommandCount;
  uint64_t workUnits;
  CanvasFrameRisk risk;
  float dirtyRatio;
};

TEST(CanvasGpuPacket, SummaryAndProfileAgainstTheDirtyRect) {
  using R = CanvasFrameRisk;
  const PacketCase cases[] = {
      {"no damage",
       [](Parts& p) {
         // The two image uploads set below are left out of the packet, since a frame without
         // damage encodes nothing.
         scatter(p);
         p.setActions(RK::image, {0, 0});
       },
       {},
       false,
       0,
       0,
       R::idle,
       0},
      {"full repaint counts every command",
       [](Parts& p) {
         // With no dirty rect there is no dirty-bounds command, so the encoder count is 2 and not
         // 3. The repaint itself adds 25 work units and makes the risk high although the dirty
         // ratio is 0.
         scatter(p);
         p.fullRepaint = true;
       },
       {5, 0, 3, 0, 2},
       true,
       2,
       5 + 2 + 25,
       R::high,
       0},
      {"dirty and full count only what overlaps",
       [](Parts& p) {
         // A present dirty rect still filters the packet, even under a full repaint: two commands
         // are left of five. The work units keep counting five, and the repaint adds its 25.
         scatter(p);
         p.fullRepaint = true;
         p.setDirty({0, 0, 10, 10});
       },
       {2, 0, 1, 0, 2},
       true,
       3,
       5 + 3 + 25,
       R::high,
       0.01f},
      {"negative dirty size is folded",
       [](Parts& p) {
         scatter(p);
         // Folded, this is the same area as (0, 0, 10, 10), hence a ratio of 100 / 10000. The one
         // retained path adds an encoder command and a work unit: 5 + 4 + 1 = 10.
         p.setDirty({10, 10, -10, -10});
         p.setActions(RK::path_geometry, {1});
       },
       {2, 1, 1, 0, 1},
       true,
       4,
       5 + 4 + 1,
       R::low,
       0.01f},
      {"zero-width dirty rect counts nothing",
       [](Parts& p) {
         scatter(p);
         // The rect is present, so the frame still renders and encodes its three base commands,
         // but an empty area overlaps nothing, even the image around it.
         p.setDirty({5, 5, 0, 10});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       8,
       R::low,
       0},
      {"touching edges are not overlaps",
       [](Parts& p) {
         // One command on each side of the dirty rect, sharing an edge with it. The overlap test
         // must be strict on all four sides; letting equality through on one would raise the
         // packet count.
         p.commands = {render(fillRect(false), {10, 0, 5, 5}), render(fillRect(false), {0, 10, 5, 5}),
                       render(fillRect(false), {-5, 0, 5, 5}), render(fillRect(false), {0, -5, 5, 5})};
         p.setDirty({0, 0, 10, 10});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       4 + 3,
       R::low,
       0.01f},
      {"surface of area 0",
       [](Parts& p) {
         // Dividing 25 by a zero surface area would give infinity. The ratio is taken as 1
         // instead, which adds 25 work units and sets the risk to high.
         p.surfaceWidth = 0;
         p.setDirty({0, 0, 5, 5});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3 + 25,
       R::high,
       1},
      {"surface with a NaN side",
       [](Parts& p) {
         // A NaN side makes the surface area 0, so this gives the same results as the case above
         // and no NaN reaches the ratio.
         p.surfaceHeight = kNaN;
         p.setDirty({0, 0, 5, 5});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3 + 25,
       R::high,
       1},
      {"empty dirty rect on an empty surface",
       [](Parts& p) {
         p.surfaceWidth = 0;
         // When both areas are 0 the ratio is 0, not 1: the empty dirty rect takes priority over
         // the empty surface.
         p.setDirty({0, 0, 0, 5});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3,
       R::low,
       0},
      {"ratio just under a quarter",
       [](Parts& p) {
         // 2450 / 10000 = 0.245 stays below the first area step, so nothing is added to the three
         // encoder commands.
         p.setDirty({0, 0, 49, 50});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3,
       R::low,
       0.245f},
      {"ratio a quarter",
       [](Parts& p) {
         // The step at 0.25 is inclusive: it adds 10 work units and makes the risk moderate,
         // although 13 units alone would be low.
         p.setDirty({0, 0, 50, 50});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3 + 10,
       R::moderate,
       0.25f},
      {"ratio three quarters",
       [](Parts& p) {
         // 7500 / 10000 = 0.75 is the second step, also inclusive: it adds 25 units in place of 10
         // and makes the risk high.
         p.setDirty({0, 0, 75, 100});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3 + 25,
       R::high,
       0.75f},
      {"dirty larger than the surface",
       [](Parts& p) {
         // The folded area is 200 × 100 = 20000, twice the surface, and the ratio is capped at 1.
         // The rect is not clipped to the surface first; that would leave an area of 0 here, since
         // it lies above the top edge.
         p.setDirty({-50, 0, 200, -100});
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3 + 25,
       R::high,
       1},
      {"4 uploads",
       [](Parts& p) {
         // Each upload costs 12 units plus its own encoder command: 3 + 4 encoder commands and 48
         // make 55, which is low.
         uploads(p, {0, 0, 0, 0});
       },
       {0, 4, 0, 0, 1},
       true,
       7,
       7 + 48,
       R::low,
       1e-4f},
      {"5 uploads",
       [](Parts& p) {
         // The total of 68 is still under 80, so the moderate risk comes from the upload count
         // itself: four are low, five are not.
         uploads(p, {0, 0, 0, 0, 0});
       },
       {0, 5, 0, 0, 1},
       true,
       8,
       8 + 60,
       R::moderate,
       1e-4f},
      {"17 uploads",
       [](Parts& p) {
         // 20 + 17 · 12 = 224 is already past the limit of 160, so the work units alone are enough
         // for high risk here.
         uploads(p, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
       },
       {0, 17, 0, 0, 1},
       true,
       20,
       20 + 204,
       R::high,
       1e-4f},
      {"79 work units", [](Parts& p) { glyphs(p, 38); }, {0, 0, 0, 0, 1}, true, 3, 79, R::low, 1e-4f},
      {"80 work units",
       [](Parts& p) {
         // The limit of 80 is inclusive; one unit less, in the case above, is still low.
         glyphs(p, 38);
         farCommand(p);
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       80,
       R::moderate,
       1e-4f},
      {"159 work units", [](Parts& p) { glyphs(p, 78); }, {0, 0, 0, 0, 1}, true, 3, 159, R::moderate, 1e-4f},
      {"160 work units",
       [](Parts& p) {
         // The limit of 160 is inclusive too, and 159 is still moderate.
         glyphs(p, 78);
         farCommand(p);
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       160,
       R::high,
       1e-4f},
      {"a shadow effect",
       [](Parts& p) {
         glyphs(p, 0);
         // A single shadow makes the frame moderate at just 23 units, so this does not depend on
         // the work limits.
         p.effects = {effect(CanvasVisualEffectKind::shadow)};
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3 + 20,
       R::moderate,
       1e-4f},
      {"a blur on a small rect",
       [](Parts& p) {
         glyphs(p, 0);
         // A blur weighs 24 units and on its own makes a frame moderate, as a shadow does.
         p.effects = {effect(CanvasVisualEffectKind::blur)};
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3 + 24,
       R::moderate,
       1e-4f},
      {"a blur on a quarter",
       [](Parts& p) {
         // A blur and a quarter of the surface are each moderate alone, but together they are
         // high, at only 37 units.
         p.setDirty({0, 0, 50, 50});
         p.effects = {effect(CanvasVisualEffectKind::blur)};
       },
       {0, 0, 0, 0, 1},
       true,
       3,
       3 + 24 + 10,
       R::high,
       0.25f},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts;
    c.setup(parts);
    const CanvasFrame f = parts.frame();
    EXPECT_EQ(gpuPacketSummary(f), c.packet);
    const CanvasFrameProfile p = profile(f);
    EXPECT_EQ(p.requiresRender, c.requiresRender);
    EXPECT_EQ(p.encoderCommandCount, c.encoderCommandCount);
    EXPECT_EQ(p.workUnits, c.workUnits);
    // Compared by name so that a failure prints the risk as text.
    EXPECT_EQ(canvasFrameRiskName(p.risk), canvasFrameRiskName(c.risk));
    EXPECT_FLOAT_EQ(p.dirtyRatio, c.dirtyRatio);
    // The record must agree with the packet summary and the profile for the same frame, so each
    // case checks all three paths.
    const CanvasFrameRecord r = recordOfFrame(f);
    EXPECT_EQ(r.gpuPacket, c.packet.counts());
    EXPECT_EQ(r.workUnits, c.workUnits);
    EXPECT_EQ(r.risk, c.risk);
  }
}

TEST(CanvasFrameProfile, Areas) {
  Parts parts;
  parts.surfaceWidth = 200;
  parts.surfaceHeight = -5;  // a negative side counts as 0
  // The width folds to 4, but the NaN height makes the area 0. With the surface area also 0, the
  // ratio must come out as 0 and not NaN.
  parts.setDirty({3, 3, -4, kNaN});
  CanvasFrameProfile p = profile(parts.frame());
  EXPECT_FLOAT_EQ(p.surfaceArea, 0);
  EXPECT_FLOAT_EQ(p.dirtyArea, 0);
  EXPECT_FLOAT_EQ(p.dirtyRatio, 0);
  parts.surfaceHeight = 50;
  // Both negative sides are folded: 4 × 5 = 20, and 20 / 10000 = 0.002.
  parts.setDirty({3, 3, -4, -5});
  p = profile(parts.frame());
  EXPECT_FLOAT_EQ(p.surfaceArea, 10000);
  EXPECT_FLOAT_EQ(p.dirtyArea, 20);
  EXPECT_FLOAT_EQ(p.dirtyRatio, 0.002f);
}

// The count each budget is held against, listed independently of the code.
using Diag = CanvasFrameDiagnostics;
// The position in this table is the budget index, so the order must match the order of the
// budgets. An entry dropped from the end would still compile and leave a null member pointer.
constexpr uint64_t Diag::*kBudgetFields[kFrameBudgetCount] = {
    &Diag::renderCommandCount,
    &Diag::batchCount,
    &Diag::encoderCommandCount,
    &Diag::pipelineCount,
    &Diag::pipelineUploadCount,
    &Diag::pathGeometryCount,
    &Diag::pathGeometryUploadCount,
    &Diag::imageCount,
    &Diag::imageUploadCount,
    &Diag::layerCount,
    &Diag::layerUploadCount,
    &Diag::resourceCount,
    &Diag::resourceUploadCount,
    &Diag::visualEffectCount,
    &Diag::visualEffectUploadCount,
    &Diag::glyphAtlasEntryCount,
    &Diag::glyphAtlasUploadCount,
    &Diag::glyphAtlasEvictCount,
    &Diag::textLayoutCount,
    &Diag::textLayoutLineCount,
    &Diag::textLayoutUploadCount,
    &Diag::textLayoutEvictCount,
    &Diag::changeCount,
};

// Distinct counts expose a budget that reads a neighbour's field. For budget 5, a limit of 105
// would be wrongly exceeded by the count 106, and a limit of 104 would fail to be exceeded by the
// count 104. One budget is changed per copy, so no other flag may be set.
TEST(CanvasFrameBudgetStatus, EachBudgetReadsItsOwnCount) {
  // Every count distinct: 100 + its budget index.
  Diag d;
  for (uint64_t i = 0; i < kFrameBudgetCount; ++i) d.*kBudgetFields[i] = 100 + i;
  for (uint64_t i = 0; i < kFrameBudgetCount; ++i) {
    SCOPED_TRACE(i);
    for (const uint64_t budget : {uint64_t{0}, 100 + i, 99 + i}) {
      Diag withBudget = d;
      withBudget.budgets[i] = budget;
      const CanvasFrameBudgetStatus s = budgetStatus(withBudget);
      for (uint64_t j = 0; j < kFrameBudgetCount; ++j) EXPECT_EQ(s.exceeded[j], j == i && budget == 99 + i) << j;
    }
  }
}

struct BudgetCase {
  uint64_t index;
  void (*setCount)(Parts&, uint64_t);
};

// Runs the rule through whole frames: a budget of 0 is never exceeded, a count equal to the budget
// passes, and one more fails.
TEST(CanvasFrameBudgetStatus, ZeroNeverEqualNotOneMoreExceeded) {
  const BudgetCase cases[] = {
      {0,
       [](Parts& p, uint64_t n) {
         p.commands.assign(n, render(fillRect(false), {0, 0, 1, 1}));
       }},
      // One pipeline: n − 4 batches, 1 bind, 1 for the dirty bounds and 2.
      {2, [](Parts& p, uint64_t n) { p.batches.assign(n - 4, batch(GpuCommandPipeline::solid)); }},
      {5, [](Parts& p, uint64_t n) { p.paths.assign(n, path(1, 1)); }},
      {8, [](Parts& p, uint64_t n) { p.actions[static_cast<size_t>(RK::image)].assign(n, CanvasCacheAction{}); }},
      {17,
       [](Parts& p, uint64_t n) {
         CanvasCacheAction evict{};
         evict.action = CanvasCacheActionKind::evict;
         p.actions[static_cast<size_t>(RK::glyph_atlas)].assign(n, evict);
       }},
      {19, [](Parts& p, uint64_t n) { p.texts = {textPlan(n)}; }},
      {22, [](Parts& p, uint64_t n) { p.changeCount = n; }},
  };
  for (const BudgetCase& c : cases) {
    for (const uint64_t count : {uint64_t{7}, uint64_t{8}}) {
      SCOPED_TRACE(testing::Message() << "budget " << c.index << " count " << count);
      for (const uint64_t budget : {uint64_t{0}, uint64_t{7}}) {
        Parts parts;
        // Needed for the encoder case: without damage its count would be 0 whatever the batches
        // are.
        parts.setDirty({0, 0, 1, 1});
        c.setCount(parts, count);
        parts.budgets[c.index] = budget;
        const CanvasFrame f = parts.frame();
        const bool want = budget != 0 && count > budget;
        const Diag d = diagnosticsWithoutBudgetStatus(f);
        // Confirms first that the setter produced the intended count, so a mistake in the setup is
        // not mistaken for a wrong budget result.
        ASSERT_EQ(d.*kBudgetFields[c.index], count);
        EXPECT_EQ(budgetStatus(f).exceeded[c.index], want);
        const CanvasFrameRecord r = recordOfFrame(f);
        EXPECT_EQ(r.budgetExceeded[c.index], want);
        EXPECT_EQ(budgetExceededCount(r), want ? 1u : 0u);
        EXPECT_EQ(budgetOk(r), !want);
      }
    }
  }
}

// The record's fields that it takes from the diagnostics by the same name.
#define RECORD_COUNTS(X)      \
  X(batchCount)               \
  X(encoderCommandCount)      \
  X(encoderCacheActionCount)  \
  X(encoderBindPipelineCount) \
  X(encoderDrawBatchCount)    \
  X(pipelineCount)            \
  X(pipelineUploadCount)      \
  X(pipelineRetainCount)      \
  X(pipelineEvictCount)       \
  X(pathGeometryCount)        \
  X(pathGeometryVertexCount)  \
  X(pathGeometryIndexCount)   \
  X(pathGeometryUploadCount)  \
  X(pathGeometryRetainCount)  \
  X(pathGeometryEvictCount)   \
  X(imageCount)               \
  X(imageUploadCount)         \
  X(imageRetainCount)         \
  X(imageEvictCount)          \
  X(layerCount)               \
  X(layerOpacityCount)        \
  X(layerClipCount)           \
  X(layerTransformCount)      \
  X(layerUploadCount)         \
  X(layerRetainCount)         \
  X(layerEvictCount)          \
  X(resourceCount)            \
  X(resourceUploadCount)      \
  X(resourceRetainCount)      \
  X(resourceEvictCount)       \
  X(visualEffectCount)        \
  X(visualEffectShadowCount)  \
  X(visualEffectBlurCount)    \
  X(visualEffectUploadCount)  \
  X(visualEffectRetainCount)  \
  X(visualEffectEvictCount)   \
  X(glyphAtlasEntryCount)     \
  X(glyphAtlasUploadCount)    \
  X(glyphAtlasRetainCount)    \
  X(glyphAtlasEvictCount)     \
  X(textLayoutCount)          \
  X(textLayoutLineCount)      \
  X(textLayoutUploadCount)    \
  X(textLayoutRetainCount)    \
  X(textLayoutEvictCount)     \
  X(changeCount)              \
  /* end */

struct CountField {
  // Pairs a record field with the diagnostics field of the same name, so one loop can compare or
  // zero-check them and name the one that fails.
  const char* name;
  uint64_t CanvasFrameRecord::*record;
  uint64_t Diag::*diagnostics;
};
// The one field name gives the label and both member pointers, so they cannot drift apart. The
// trailing comma separates the array entries.
#define COUNT_FIELD(f) CountField{#f, &CanvasFrameRecord::f, &Diag::f},
constexpr CountField kCountFields[] = {RECORD_COUNTS(COUNT_FIELD)};
#undef COUNT_FIELD

// Budgets 0, 4 and 22 are set, but just the first is exceeded, which shows that the record applies
// the budget status that the plain diagnostics leave out.
TEST(CanvasFrameRecord, TakesDiagnosticsBudgetsAndProfile) {
  Parts parts = richParts();
  parts.budgets[0] = 3;   // 4 render commands: exceeded
  parts.budgets[22] = 9;  // 9 changes: not
  const CanvasFrame f = parts.frame();
  const Diag d = diagnosticsWithoutBudgetStatus(f);
  const CanvasFrameProfile p = profile(f);
  const CanvasFrameRecord r = recordOfFrame(f);
  for (const CountField& c : kCountFields) EXPECT_EQ(r.*c.record, d.*c.diagnostics) << c.name;
  EXPECT_EQ(r.gpuPacket, gpuPacketSummary(f).counts());
  EXPECT_EQ(r.gpuPacket, d.gpuPacket);
  for (uint64_t i = 0; i < kFrameBudgetCount; ++i) {
    EXPECT_EQ(r.budgets[i], parts.budgets[i]) << i;
    EXPECT_EQ(r.budgetExceeded[i], i == 0) << i;
  }
  EXPECT_EQ(budgetExceededCount(r), 1u);
  EXPECT_FALSE(budgetOk(r));
  ASSERT_TRUE(r.dirtyBounds.present);
  EXPECT_EQ(r.dirtyBounds.rect, d.dirtyBounds.rect);
  EXPECT_TRUE(r.requiresRender);
  EXPECT_FALSE(r.fullRepaint);
  EXPECT_TRUE(r.gpuPacketRepresentable);
  EXPECT_EQ(r.workUnits, p.workUnits);
  EXPECT_EQ(r.risk, p.risk);
  EXPECT_FLOAT_EQ(r.surfaceArea, 10000);
  EXPECT_FLOAT_EQ(r.dirtyArea, 100);
  EXPECT_FLOAT_EQ(r.dirtyRatio, 0.01f);
}

TEST(CanvasFrameRecord, IdleAfterPresentationKeepsBudgetsAndSurfaceOnly) {
  Parts parts = richParts();
  // Set along with the dirty rect so that both sources of damage have to be cleared by the idle
  // reset.
  parts.fullRepaint = true;
  parts.budgets[0] = 1;
  parts.budgets[22] = 1;
  const CanvasFrameRecord planned = recordOfFrame(parts.frame());
  // The planned record must have something to clear: 4 commands and 9 changes each exceed a budget
  // of 1.
  ASSERT_EQ(budgetExceededCount(planned), 2u);
  const CanvasFrameRecord r = idleRecordOf(parts.frame());
  for (const CountField& c : kCountFields) EXPECT_EQ(r.*c.record, 0u) << c.name;
  EXPECT_EQ(r.gpuPacket, CanvasGpuPacketCounts{});
  for (uint64_t i = 0; i < kFrameBudgetCount; ++i) {
    EXPECT_EQ(r.budgets[i], parts.budgets[i]) << i;
    EXPECT_FALSE(r.budgetExceeded[i]) << i;
  }
  EXPECT_TRUE(budgetOk(r));
  EXPECT_FALSE(r.dirtyBounds.present);
  EXPECT_FALSE(r.requiresRender);
  EXPECT_FALSE(r.fullRepaint);
  // This stays true in an idle record, whereas a default-built record has it false, so the two are
  // not interchangeable even with zero budgets and no surface.
  EXPECT_TRUE(r.gpuPacketRepresentable);
  EXPECT_EQ(r.workUnits, 0u);
  EXPECT_EQ(r.risk, CanvasFrameRisk::idle);
  EXPECT_FLOAT_EQ(r.surfaceArea, 10000);  // the surface is kept
  EXPECT_FLOAT_EQ(r.dirtyArea, 0);
  EXPECT_FLOAT_EQ(r.dirtyRatio, 0);
}

TEST(CanvasFrameRecord, DefaultIsZeroAndIdle) {
  const CanvasFrameRecord r{};
  for (const CountField& c : kCountFields) EXPECT_EQ(r.*c.record, 0u) << c.name;
  EXPECT_EQ(r.gpuPacket, CanvasGpuPacketCounts{});
  EXPECT_EQ(r.risk, CanvasFrameRisk::idle);
  EXPECT_FALSE(r.requiresRender || r.fullRepaint || r.gpuPacketRepresentable || r.dirtyBounds.present);
  EXPECT_EQ(budgetExceededCount(r), 0u);
}

// Each case starts from lastInputNs 7 and latencyNs 9, so seeing these again proves that nothing
// was measured. A measurement moves the pending time to lastInputNs, clears pendingNs and sets the
// latency to the difference.
TEST(CanvasInputLatency, PresentStep) {
  constexpr uint64_t kNow = 1'000'000;
  const struct {
    const char* name;
    uint64_t pending, budget, now;
    CanvasInputLatency want;  // from {0, 7, 9, budget, 0, true}
  } cases[] = {
      {"nothing pending", 0, 0, kNow, {0, 7, 9, 0, 0, true}},
      {"clock failed", kNow - 5, 0, 0, {kNow - 5, 7, 9, 0, 0, true}},
      {"input 1 ns in the future stays pending", kNow + 1, 0, kNow, {kNow + 1, 7, 9, 0, 0, true}},
      {"input at now", kNow, 10, kNow, {0, kNow, 0, 10, 0, true}},
      {"latency equal to the budget", kNow - 10, 10, kNow, {0, kNow - 10, 10, 10, 0, true}},
      {"latency over the budget", kNow - 11, 10, kNow, {0, kNow - 11, 11, 10, 1, false}},
      {"no budget", 1, 0, kNow, {0, 1, kNow - 1, 0, 0, true}},
      {"clock at the top",
       1,
       5,
       std::numeric_limits<uint64_t>::max(),
       {0, 1, std::numeric_limits<uint64_t>::max() - 1, 5, 1, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CanvasInputLatency l{c.pending, 7, 9, c.budget, 0, true};
    recordPresentInputLatency(l, c.now);
    EXPECT_EQ(l.pendingNs, c.want.pendingNs);
    EXPECT_EQ(l.lastInputNs, c.want.lastInputNs);
    EXPECT_EQ(l.latencyNs, c.want.latencyNs);
    EXPECT_EQ(l.budgetNs, c.want.budgetNs);
    EXPECT_EQ(l.exceeded, c.want.exceeded);
    EXPECT_EQ(l.ok, c.want.ok);
  }
  // A measurement within budget clears an earlier exceeded one.
  CanvasInputLatency l{kNow - 2, 7, 99, 10, 1, false};
  recordPresentInputLatency(l, kNow);
  EXPECT_EQ(l.exceeded, 0u);
  EXPECT_TRUE(l.ok);
}

}  // namespace vorlin::test::frame_record_test
