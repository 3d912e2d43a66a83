#pragma once
// Planning one frame of a canvas view: the stored display list resolved
// into render commands (clip, opacity and transform folded in, per-object
// overrides laid over), grouped into batches by GPU pipeline, with the
// pipelines and every resource the host needs and what it must upload,
// keep and drop. A frame is plain data pointing into storage the caller
// lends and into the display list; nothing here allocates.
//
// The view's side of planning is `CanvasPlanState`: what the last committed
// frame left (its caches, objects, overrides, surface). Planning only reads
// it; `commitCanvasFrame` stores a frame's results in it once every check
// has passed, so a failed commit leaves it as it was.
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/draw/frame.hpp"
#include "vorlin/draw/frame_resources.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::frame {

inline constexpr uint64_t kFrameBudgetCount = 23;
inline constexpr uint64_t kMaxRenderScopeDepth = 32;
inline constexpr uint64_t kMaxRenderOverrides = 2048;
inline constexpr uint64_t kMaxFramePipelines = 8;
inline constexpr uint64_t kMaxPipelineActions = 16;
inline constexpr uint64_t kMaxPreviousObjects = 2048;
inline constexpr uint64_t kMaxDirtyRects = 8;
// One more than a list's commands: every keyed command and the one removal
// a full list of changes can still hold.
inline constexpr uint64_t kMaxObjectChanges = 4097;

#define VORLIN_GPU_COMMAND_PIPELINES(X) \
  X(solid)                              \
  X(linear_gradient)                    \
  X(image)                              \
  X(glyph_run)                          \
  X(path)                               \
  X(shadow)                             \
  X(blur)                               \
  /* end */
enum class GpuCommandPipeline : uint8_t { VORLIN_GPU_COMMAND_PIPELINES(VORLIN_DRAW_ENUMERATOR) };
// "solid", "linear_gradient", ...; empty outside the list.
[[nodiscard]] std::string_view gpuCommandPipelineName(GpuCommandPipeline p) noexcept;
// The pipeline that draws a render command of this kind; none for the
// scope and transform kinds.
[[nodiscard]] std::optional<GpuCommandPipeline> pipelineOf(const CanvasCommand& c) noexcept;

// A run of consecutive render commands drawn by one pipeline under one
// opacity and clip.
struct CanvasRenderBatch {
  uint64_t firstCommand = 0;
  uint64_t count = 0;
  float opacity = 1;
  OptionalRect clip{};
  Rect bounds{};  // the union of its commands' bounds
  GpuCommandPipeline pipeline = GpuCommandPipeline::solid;
};

// A pipeline the host holds, with the frame that last used it.
struct CanvasPipelineCacheEntry {
  uint64_t lastUsedFrame = 0;
  GpuCommandPipeline pipeline = GpuCommandPipeline::solid;

  [[nodiscard]] bool operator==(const CanvasPipelineCacheEntry&) const noexcept = default;
};

struct CanvasPipelineAction {
  std::optional<uint64_t> batchIndex;  // its first batch, when this frame uses it
  std::optional<uint64_t> cacheIndex;  // its place in the view's cache, when cached
  CanvasCacheActionKind action = CanvasCacheActionKind::upload;
  GpuCommandPipeline pipeline = GpuCommandPipeline::solid;

  [[nodiscard]] bool operator==(const CanvasPipelineAction&) const noexcept = default;
};

// One command of the last committed display list, as damage compares them.
struct CanvasPreviousObject {
  uint64_t objectId = 0;
  bool keyed = false;     // an object id on a kind that draws or clips
  OptionalRect bounds{};  // through the list's transforms before it
};

// What a view keeps between committed frames. Large (its caches): the
// runtime allocates it on a view's first plan.
struct CanvasPlanState {
  bool frameValid = false;      // a committed frame exists
  bool unkeyedContent = false;  // the last list had a command with bounds but no id
  uint64_t plannedGeneration = 0;
  float surfaceWidth = 0, surfaceHeight = 0, scale = 0;
  uint64_t budgets[kFrameBudgetCount] = {};
  uint64_t pipelineCount = 0;
  CanvasPipelineCacheEntry pipelines[kMaxFramePipelines] = {};
  uint64_t previousObjectCount = 0;
  CanvasPreviousObject previousObjects[kMaxPreviousObjects];
  uint64_t overrideCount = 0;
  CanvasRenderOverride overrides[kMaxRenderOverrides];
  CanvasResourceCaches caches;

  [[nodiscard]] std::span<const CanvasRenderOverride> overrideSpan() const noexcept {
    return {overrides, overrideCount};
  }
  [[nodiscard]] std::span<const CanvasPipelineCacheEntry> pipelineSpan() const noexcept {
    return {pipelines, pipelineCount};
  }
  [[nodiscard]] std::span<const CanvasPreviousObject> previousObjectSpan() const noexcept {
    return {previousObjects, previousObjectCount};
  }
};

// What the caller asks of one frame. Empty lists and sizes not above 0 take
// the view's (see planCanvasFrame).
struct CanvasFramePlanOptions {
  uint64_t frameIndex = 0;
  uint64_t timestampNs = 0;
  uint64_t budgets[kFrameBudgetCount] = {};  // all 0: the view's
  std::span<const CanvasImageTableEntry> images;
  uint64_t glyphRetention = 0;
  uint64_t textLayoutRetention = 0;
  commands::TextLayoutOptions defaultTextLayout{};
  std::span<const CanvasRenderOverride> previousOverrides;  // empty: the view's stored list
  std::span<const CanvasRenderOverride> overrides;          // the caller's own, over the animations'
  // Areas the caller knows changed (surface points), repainted with what
  // the object changes and overrides give.
  std::span<const Rect> damage;
  float surfaceWidth = 0, surfaceHeight = 0;
  float scale = 1;
  bool forceFullRepaint = false;
};

// An object whose animation the view plays, with the area it may cover.
struct CanvasAnimatedObject {
  uint64_t objectId = 0;
  OptionalRect bounds{};
};

// The view as planning reads it.
struct CanvasPlanView {
  DisplayList displayList{};
  uint64_t generation = 0;  // changes with every store of the list
  float surfaceWidth = 0, surfaceHeight = 0;
  float frameWidth = 0, frameHeight = 0;
  uint64_t budgets[kFrameBudgetCount] = {};
  // The states the view's animations are in at this frame, one per
  // animation that sets something, in the list's order.
  std::span<const CanvasRenderOverride> animated;
  // The animated objects' areas: repainted when an override of theirs
  // changes.
  std::span<const CanvasAnimatedObject> animatedObjects;
  // The keyed packet the host holds for the view and the surface it was
  // drawn for; with one for the frame's surface and scale, a changed list
  // repaints only what a patch over it changes.
  bool hasRetained = false;
  CanvasRetainedPacket retained{};
  float retainedWidth = 0, retainedHeight = 0, retainedScale = 0;
};

// The arrays a frame's lists live in, lent by the caller.
struct CanvasFramePlanStorage {
  std::span<CanvasRenderCommand> renderCommands;
  std::span<CanvasRenderBatch> batches;
  std::span<CanvasPipelineCacheEntry> pipelines;
  std::span<CanvasPipelineAction> pipelineActions;
  std::span<CanvasRenderOverride> overrides;
  std::span<uint32_t> overrideOrder;          // as many as overrides: the lookup by object id
  std::span<uint32_t> previousOverrideOrder;  // the same for the previous frame's overrides
  std::span<CanvasObjectChange> objectChanges;
  CanvasFrameResourceStorage resources;
};

struct CanvasFrame {
  uint64_t frameIndex = 0;
  uint64_t timestampNs = 0;
  float surfaceWidth = 0, surfaceHeight = 0;
  float scale = 1;
  DisplayList displayList{};
  uint64_t generation = 0;
  std::span<const CanvasRenderCommand> renderCommands;
  std::span<const CanvasRenderBatch> batches;
  OptionalRect scissor{};  // the union of the batches' bounds
  std::span<const CanvasPipelineCacheEntry> pipelines;
  std::span<const CanvasPipelineAction> pipelineActions;
  CanvasFrameResources resources{};
  std::span<const CanvasImageTableEntry> images;
  std::span<const CanvasRenderOverride> overrides;
  uint64_t budgets[kFrameBudgetCount] = {};
  // Damage: the area to repaint, aligned to whole device pixels with a
  // one-pixel bleed (the surface on a full repaint), the rectangles of a
  // patch (0, or 2 to 8) and the keyed objects that changed.
  OptionalRect dirtyBounds{};
  Rect dirtyRects[kMaxDirtyRects] = {};
  uint64_t dirtyRectCount = 0;
  std::span<const CanvasObjectChange> objectChanges;
  uint64_t objectChangeCount = 0;
  bool fullRepaint = false;
  bool unchanged = false;  // the view showed exactly this already: nothing was planned
  // The commands a packet carries, gathered while the damage was refined
  // against the host's retained packet (in the thread's gather scratch,
  // valid until it gathers again); none when no refinement gathered them.
  std::optional<std::span<const CanvasPacketCommandEntry>> gathered;
  OptionalRect overrideDamage{};  // what the change of overrides since the last frame repaints

  // The pass as the renderer takes it; the surface is cleared first on a
  // full repaint.
  [[nodiscard]] CanvasRenderPass pass() const noexcept;
};

// The arrays one planned frame lives in, at the capacities a view's frame
// may need (plus room for the view's sampled animation states), with the
// storage spans over them. Large: callers keep one in page-allocated or
// per-thread memory.
struct CanvasFramePlanArrays {
  // Planning writes every entry it reads: the per-thread scratch begins as
  // its zero pages, and only the pages a frame uses are ever touched.
  static constexpr bool kStartsAsZeroPages = true;
  CanvasRenderCommand renderCommands[commands::kMaxDisplayListCommands];
  CanvasRenderBatch batches[commands::kMaxDisplayListCommands];
  CanvasPipelineCacheEntry pipelines[kMaxFramePipelines];
  CanvasPipelineAction pipelineActions[kMaxPipelineActions];
  CanvasRenderOverride animated[kMaxRenderOverrides];
  CanvasRenderOverride overrides[kMaxRenderOverrides];
  uint32_t overrideOrder[kMaxRenderOverrides];
  uint32_t previousOverrideOrder[kMaxRenderOverrides];
  CanvasObjectChange objectChanges[kMaxObjectChanges];
  CanvasPathGeometry pathGeometry[2048];
  CanvasFrameImage images[2048];
  CanvasRenderLayer layers[2048];
  CanvasRenderResource renderResources[2048];
  CanvasVisualEffect visualEffects[2048];
  GlyphAtlasEntry glyphAtlas[8192];
  text_layout::TextLayoutPlan textLayoutPlans[2048];
  text_layout::TextLayoutLine textLayoutLines[8192];
  CanvasCacheEntry nextCaches[6 * 2048 + 8192];
  CanvasCacheAction cacheActions[2 * (6 * 2048 + 8192)];

  [[nodiscard]] CanvasFramePlanStorage storage() noexcept;
};

// Resolves the frame's surface: the options' when both sides are above 0,
// else the view's surface when both of its sides are, else the view frame's.
struct PlanSurfaceSize {
  float width = 0, height = 0;
};
[[nodiscard]] PlanSurfaceSize resolvePlanSurface(const CanvasFramePlanOptions& options,
                                                 const CanvasPlanView& view) noexcept;

// The frame's override list: the animated states, then each of the caller's
// overrides replacing the entry of its object id or appended.
// RenderOverrideListFull past the storage (at most kMaxRenderOverrides).
[[nodiscard]] Result<std::span<const CanvasRenderOverride>> buildFrameOverrides(
    std::span<const CanvasRenderOverride> animated, std::span<const CanvasRenderOverride> explicitOverrides,
    std::span<CanvasRenderOverride> out) noexcept;

// The render walk: one render command per drawing command that can show
// (opacity above 0, bounds present and not empty after the clip), with the
// open clips, opacities and the accumulated transform (never saved or
// restored) folded in; then each command of an object with an override
// takes its opacity and transform, its bounds recomputed (all zero when
// nothing remains). `order` (as long as `overrides`) is scratch for the
// lookup. RenderStackOverflow for a 33rd clip or opacity level,
// RenderStackUnderflow for a pop without its push, RenderListFull when `out`
// is full.
[[nodiscard]] Result<std::span<const CanvasRenderCommand>> walkRenderCommands(
    DisplayList list, std::span<const CanvasRenderOverride> overrides, std::span<uint32_t> order,
    std::span<CanvasRenderCommand> out) noexcept;

// A pass of `list` with no view behind it, for tools and tests that render
// a list once: the render walk alone (no batches, caches or resources), at
// scale 1 and drawn over what the surface holds, or at `scale` over a
// cleared surface. At most kMaxRenderOverrides overrides are looked up.
[[nodiscard]] Result<CanvasRenderPass> planListPass(std::span<const CanvasCommand> list,
                                                    std::span<CanvasRenderCommand> out,
                                                    std::span<const CanvasRenderOverride> overrides = {}) noexcept;
[[nodiscard]] Result<CanvasRenderPass> planFullListPass(std::span<const CanvasCommand> list,
                                                        std::span<CanvasRenderCommand> out, float scale,
                                                        std::span<const CanvasRenderOverride> overrides = {}) noexcept;

// Lays `overrides` over the walked `commands` (each command of an object
// with an override takes its opacity and transform, its bounds recomputed,
// all zero when nothing remains) and gives the area the change from
// `previous` to `overrides` repaints: for each command of an object whose
// override differs between the two (present in one only, or a different
// opacity or transform), where it is drawn under each; and the area of each
// animated object named by either list; with `listChanged`, also where each
// object with an override in either list is drawn under both, since the
// list's own damage places it where the list alone would. None when both
// lists are empty. `order` and `previousOrder` (as long as their lists) are
// lookup scratch.
[[nodiscard]] OptionalRect applyRenderOverrides(std::span<CanvasRenderCommand> commands,
                                                std::span<const CanvasRenderOverride> overrides,
                                                std::span<const CanvasRenderOverride> previous,
                                                std::span<const CanvasAnimatedObject> animated,
                                                std::span<uint32_t> order, std::span<uint32_t> previousOrder,
                                                bool listChanged) noexcept;

// Batches of `commands` by pipeline, opacity and clip, in order.
// RenderBatchListFull when `out` is full.
[[nodiscard]] Result<std::span<const CanvasRenderBatch>> batchRenderCommands(
    std::span<const CanvasRenderCommand> commands, std::span<CanvasRenderBatch> out) noexcept;

// Plans a frame of `view` against `state` without changing either. An
// unchanged view (same list generation, surface and scale as the committed
// frame, no overrides now or then, no damage from the caller, no forced
// repaint) gets an empty frame. A frame repaints whole when forced, without a committed frame, on a new
// surface size or scale, when a changed list or the committed one holds
// content without an object id, or when its damage meets a backdrop blur;
// otherwise it repaints the bled union of its object changes, override
// damage and the options' damage.
// The first error ends planning (the list's stack and list errors, the
// resource kinds' errors, a text layout limit after its warning line).
[[nodiscard]] Result<CanvasFrame> planCanvasFrame(const CanvasPlanView& view, const CanvasPlanState& state,
                                                  const CanvasFramePlanOptions& options,
                                                  const CanvasFramePlanStorage& storage) noexcept;

// Stores `frame` (planned from `view` against `state`) as the view's last
// committed frame: its pipelines and caches, the list's objects, the
// surface, the generation and the overrides. Every limit is checked first
// (more than 8 pipelines RenderPipelineCacheListFull, a cache the view
// cannot hold its kind's list error, a list of more than 2048 commands
// CanvasCommandLimitReached, more than 2048 overrides
// RenderOverrideListFull); on an error nothing is stored. An unchanged
// frame stores nothing.
[[nodiscard]] Status commitCanvasFrame(const CanvasFrame& frame, CanvasPlanState& state) noexcept;

}  // namespace vorlin::frame
