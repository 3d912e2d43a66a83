#pragma once
// What a planned frame amounts to, summed up for the automation snapshots
// and the bridge's view description: the work it carries (lists and cache
// actions per resource kind, encoder commands), how it would travel as a GPU
// packet, which of its 23 budgets it overruns, and a cost profile with a
// risk level. Reading a frame changes nothing in rendering. Every function
// here is pure and allocates nothing; the input-latency step takes the
// clock's reading from its caller.
#include <cstdint>
#include <string_view>

#include "vorlin/draw/frame_plan.hpp"

namespace vorlin::frame {

// A GPU packet's load action: what the surface holds before the commands.
enum class CanvasLoadAction : uint8_t { skip = 0, load = 1, clear = 2 };

// The command and cache-action counts of a frame as one GPU packet.
struct CanvasGpuPacketCounts {
  uint64_t commandCount = 0;
  uint64_t cacheActionCount = 0;
  uint64_t cachedResourceCommandCount = 0;
  uint64_t unsupportedCommandCount = 0;

  [[nodiscard]] bool operator==(const CanvasGpuPacketCounts&) const noexcept = default;
};

// The frame's cache actions of every kind: pipelines, path geometry,
// images, layers, resources, visual effects, glyphs and text layouts.
[[nodiscard]] uint64_t frameCacheActionTotal(const CanvasFrame& frame) noexcept;

struct CanvasGpuPacketSummary {
  uint64_t commandCount = 0;
  uint64_t cacheActionCount = 0;
  uint64_t cachedResourceCommandCount = 0;
  uint64_t unsupportedCommandCount = 0;
  uint64_t loadAction = 0;  // CanvasLoadAction

  [[nodiscard]] CanvasGpuPacketCounts counts() const noexcept {
    return {commandCount, cacheActionCount, cachedResourceCommandCount, unsupportedCommandCount};
  }
  [[nodiscard]] bool operator==(const CanvasGpuPacketSummary&) const noexcept = default;
};

// Upload, retain and evict counts of one cache-action list are the entries
// whose action byte has 0, 1 and 2 in its low two bits; 3 counts nowhere.
struct CanvasFrameDiagnostics {
  uint64_t frameIndex = 0;
  uint64_t renderCommandCount = 0;
  uint64_t batchCount = 0;
  // The encoder fields are 0 when the frame needs no rendering.
  uint64_t encoderCommandCount = 0;  // cache actions + 1 with dirty bounds + batches + binds + 2
  uint64_t encoderCacheActionCount = 0;
  uint64_t encoderBindPipelineCount = 0;  // runs of one pipeline over the batches
  uint64_t encoderDrawBatchCount = 0;
  uint64_t pipelineCount = 0, pipelineUploadCount = 0, pipelineRetainCount = 0, pipelineEvictCount = 0;
  uint64_t pathGeometryCount = 0, pathGeometryVertexCount = 0, pathGeometryIndexCount = 0;
  uint64_t pathGeometryUploadCount = 0, pathGeometryRetainCount = 0, pathGeometryEvictCount = 0;
  uint64_t imageCount = 0, imageUploadCount = 0, imageRetainCount = 0, imageEvictCount = 0;
  // Opacity: not exactly 1 (NaN counts); transform: not exactly the identity.
  uint64_t layerCount = 0, layerOpacityCount = 0, layerClipCount = 0, layerTransformCount = 0;
  uint64_t layerUploadCount = 0, layerRetainCount = 0, layerEvictCount = 0;
  uint64_t resourceCount = 0, resourceUploadCount = 0, resourceRetainCount = 0, resourceEvictCount = 0;
  uint64_t visualEffectCount = 0, visualEffectShadowCount = 0, visualEffectBlurCount = 0;
  uint64_t visualEffectUploadCount = 0, visualEffectRetainCount = 0, visualEffectEvictCount = 0;
  uint64_t glyphAtlasEntryCount = 0, glyphAtlasUploadCount = 0, glyphAtlasRetainCount = 0, glyphAtlasEvictCount = 0;
  uint64_t textLayoutCount = 0, textLayoutLineCount = 0;
  uint64_t textLayoutUploadCount = 0, textLayoutRetainCount = 0, textLayoutEvictCount = 0;
  CanvasGpuPacketCounts gpuPacket{};
  uint64_t changeCount = 0;  // the frame's object changes
  uint64_t budgets[kFrameBudgetCount] = {};
  OptionalRect dirtyBounds{};
  bool gpuPacketRepresentable = false;  // no unsupported command
  bool fullRepaint = false;
  bool requiresRender = false;  // dirty bounds present or full repaint
  bool budgetExceeded[kFrameBudgetCount] = {};
};

// One flag per budget, in budget order: set when the budget is not 0 and
// its count is above it.
struct CanvasFrameBudgetStatus {
  bool exceeded[kFrameBudgetCount] = {};
};

#define VORLIN_CANVAS_FRAME_RISKS(X) \
  X(idle)                            \
  X(low)                             \
  X(moderate)                        \
  X(high)                            \
  /* end */
enum class CanvasFrameRisk : uint8_t { VORLIN_CANVAS_FRAME_RISKS(VORLIN_DRAW_ENUMERATOR) };
// "idle", "low", "moderate", "high"; empty outside the list.
[[nodiscard]] std::string_view canvasFrameRiskName(CanvasFrameRisk r) noexcept;

struct CanvasFrameProfile {
  uint64_t frameIndex = 0;
  uint64_t renderCommandCount = 0, batchCount = 0, encoderCommandCount = 0;
  uint64_t cacheActionCount = 0;                              // uploads + retains + evicts
  uint64_t uploadCount = 0, retainCount = 0, evictCount = 0;  // over the eight cache-action lists
  uint64_t pathGeometryVertexCount = 0, pathGeometryIndexCount = 0;
  uint64_t imageCount = 0, layerCount = 0, visualEffectCount = 0, glyphAtlasEntryCount = 0, textLayoutLineCount = 0;
  uint64_t workUnits = 0;
  OptionalRect dirtyBounds{};
  float surfaceArea = 0, dirtyArea = 0, dirtyRatio = 0;
  bool requiresRender = false, fullRepaint = false;
  CanvasFrameRisk risk = CanvasFrameRisk::idle;
};

// The summary a canvas view keeps of its last planned (or presented) frame.
// Its diagnostics with the budget flags filled in, and the profile's figures.
struct CanvasFrameRecord : CanvasFrameDiagnostics {
  uint64_t workUnits = 0;
  CanvasFrameRisk risk = CanvasFrameRisk::idle;
  float surfaceArea = 0, dirtyArea = 0, dirtyRatio = 0;
};

// Stands in for the GPU command conversion until GPU commands exist: a
// command uses a cached resource when it draws a path, an image, text, a
// shadow or a blur, or fills or strokes with a linear gradient.
[[nodiscard]] bool usesCachedResource(const CanvasCommand& c) noexcept;

// The frame's lists and counts; budgetExceeded all false.
[[nodiscard]] CanvasFrameDiagnostics diagnosticsWithoutBudgetStatus(const CanvasFrame& frame) noexcept;

// The frame as one GPU packet: the render commands that fall inside the
// dirty bounds (all of them on a full repaint without dirty bounds), the
// cache actions of the eight lists and the load action. All 0 when the frame
// needs no rendering.
[[nodiscard]] CanvasGpuPacketSummary gpuPacketSummary(const CanvasFrame& frame) noexcept;

[[nodiscard]] CanvasFrameBudgetStatus budgetStatus(const CanvasFrame& frame) noexcept;
// The same from diagnostics already computed.
[[nodiscard]] CanvasFrameBudgetStatus budgetStatus(const CanvasFrameDiagnostics& d) noexcept;

[[nodiscard]] CanvasFrameProfile profile(const CanvasFrame& frame) noexcept;
// The same from the frame's diagnostics already computed (only the surface
// size is read from the frame).
[[nodiscard]] CanvasFrameProfile profile(const CanvasFrame& frame, const CanvasFrameDiagnostics& d) noexcept;

// The record of a frame: diagnostics, packet counts, budget status and
// profile, walking each of the frame's lists once.
[[nodiscard]] CanvasFrameRecord recordOfFrame(const CanvasFrame& frame) noexcept;

// The record after `presented` reached the screen: that of an empty frame
// with its budgets, index, timestamp, scale and surface, no damage and no
// lists. Every count is 0, the risk idle.
[[nodiscard]] CanvasFrameRecord idleRecordOf(const CanvasFrame& presented) noexcept;

[[nodiscard]] uint64_t budgetExceededCount(const CanvasFrameRecord& r) noexcept;
// No budget exceeded.
[[nodiscard]] bool budgetOk(const CanvasFrameRecord& r) noexcept;

// How long a view's input took to reach the screen. `pendingNs` is the
// wall-clock stamp of an input not yet presented (0: none).
struct CanvasInputLatency {
  uint64_t pendingNs = 0;
  uint64_t lastInputNs = 0;
  uint64_t latencyNs = 0;
  uint64_t budgetNs = 0;  // 0: none
  uint64_t exceeded = 0;  // 0 or 1
  bool ok = true;         // nothing measured has exceeded the budget
};

// After a presentation at wall-clock `nowNs` (0: the clock failed): the
// pending input, when there is one not later than now, is measured and
// cleared. Otherwise nothing changes.
void recordPresentInputLatency(CanvasInputLatency& latency, uint64_t nowNs) noexcept;

}  // namespace vorlin::frame
