/*
 * Reduces a planned frame to the numbers reported about it. The frame's lists are first walked
 * into diagnostics; budget status and profile are then derived from those diagnostics, so building
 * a record does not walk the lists again for each. The packet summary is a separate pass over the
 * render commands that keeps those touching the dirty rectangle. No state is shared between calls;
 * the latency step at the end is the one function here that writes to its argument.
 */
#include "vorlin/draw/frame_record.hpp"

#include <cmath>
#include <iterator>

namespace vorlin::frame {

// Adds the raw list sizes, so an action whose kind bits are 3 is counted here although it falls in
// none of the upload, retain and evict counts.
uint64_t frameCacheActionTotal(const CanvasFrame& f) noexcept {
  const CanvasFrameResources& r = f.resources;
  return f.pipelineActions.size() + r.pathGeometry.cache.actions.size() + r.images.cache.actions.size() +
         r.layers.cache.actions.size() + r.renderResources.cache.actions.size() + r.visualEffects.cache.actions.size() +
         r.glyphAtlas.cache.actions.size() + r.textLayouts.cache.actions.size();
}

namespace {

using commands::CanvasCommandKind;
using commands::normalized;
using commands::PaintKind;
using RecordDiagnostics = CanvasFrameDiagnostics;

// The field order is relied on: actionKinds fills it by position from buckets 0, 1 and 2.
struct ActionKinds {
  uint64_t upload = 0, retain = 0, evict = 0;
};

// Only the low two bits of the action byte name the kind; the fourth value
// belongs to no bucket.
template <class Action>
ActionKinds actionKinds(std::span<const Action> actions) noexcept {
  // Four buckets make the masked index valid for every byte value, so the loop needs no range
  // check; bucket 3 is dropped when the result is built.
  uint64_t n[4] = {};
  for (const Action& a : actions) ++n[static_cast<uint8_t>(a.action) & 3u];
  return {n[0], n[1], n[2]};
}

// One bind per run of batches drawn by the same pipeline (its 3-bit kind).
uint64_t pipelineBindRuns(std::span<const CanvasRenderBatch> batches) noexcept {
  uint64_t runs = 0;
  uint8_t previous = 0;
  for (size_t i = 0; i < batches.size(); ++i) {
    const uint8_t kind = static_cast<uint8_t>(batches[i].pipeline) & 7u;
    // The test for the first batch is needed because `previous` starts at 0, which is also a
    // possible kind. Kinds 2, 2, 5, 2 give 3 runs, since going back to an earlier pipeline binds
    // it again; no batches give 0.
    if (i == 0 || kind != previous) ++runs;
    previous = kind;
  }
  return runs;
}

// Compares exactly, so a transform that is off by a rounding error, or holds a NaN, is not the
// identity.
bool isIdentityTransform(const Affine& m) noexcept {
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0;
}

// Positive extent on both axes; false for anything NaN.
bool scissorOverlaps(const Rect& a, const Rect& b) noexcept {
  // The comparisons are strict, so rectangles that only share an edge do not overlap: x 0 with
  // width 10 against x 10 fails at 10 < 10.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// A side as an area factor: NaN and negative sizes give 0.
float areaSide(float v) noexcept { return v > 0 ? v : 0; }
// Unlike areaSide, a negative size counts by its magnitude: a dirty rectangle of -20 by 10 still
// covers 200.
float dirtySide(float v) noexcept { return std::isnan(v) ? 0 : std::fabs(v); }

// The count each budget is held against, in budget order.
constexpr uint64_t RecordDiagnostics::*kBudgetCounts[kFrameBudgetCount] = {
    &RecordDiagnostics::renderCommandCount,
    &RecordDiagnostics::batchCount,
    &RecordDiagnostics::encoderCommandCount,
    &RecordDiagnostics::pipelineCount,
    &RecordDiagnostics::pipelineUploadCount,
    &RecordDiagnostics::pathGeometryCount,
    &RecordDiagnostics::pathGeometryUploadCount,
    &RecordDiagnostics::imageCount,
    &RecordDiagnostics::imageUploadCount,
    &RecordDiagnostics::layerCount,
    &RecordDiagnostics::layerUploadCount,
    &RecordDiagnostics::resourceCount,
    &RecordDiagnostics::resourceUploadCount,
    &RecordDiagnostics::visualEffectCount,
    &RecordDiagnostics::visualEffectUploadCount,
    &RecordDiagnostics::glyphAtlasEntryCount,
    &RecordDiagnostics::glyphAtlasUploadCount,
    &RecordDiagnostics::glyphAtlasEvictCount,
    &RecordDiagnostics::textLayoutCount,
    &RecordDiagnostics::textLayoutLineCount,
    &RecordDiagnostics::textLayoutUploadCount,
    &RecordDiagnostics::textLayoutEvictCount,
    &RecordDiagnostics::changeCount,
};

}  // namespace

std::string_view canvasFrameRiskName(CanvasFrameRisk r) noexcept {
// The names are made from the same list as the enum, so a risk added to that list gets its name at
// the matching index.
#define VORLIN_RISK_NAME(name) #name,
  static constexpr std::string_view kNames[] = {VORLIN_CANVAS_FRAME_RISKS(VORLIN_RISK_NAME)};
#undef VORLIN_RISK_NAME
  const auto i = static_cast<size_t>(r);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

bool usesCachedResource(const CanvasCommand& c) noexcept {
  const auto kind = c.kind();
  // A command without a recognised kind has no payload to look into, so it counts as using nothing
  // cached.
  if (!kind) return false;
  switch (*kind) {
    case CanvasCommandKind::fill_path:
    case CanvasCommandKind::stroke_path:
    case CanvasCommandKind::draw_image:
    case CanvasCommandKind::draw_text:
    case CanvasCommandKind::shadow:
    case CanvasCommandKind::blur:
      return true;
    case CanvasCommandKind::fill_rect:
      // For the plain shapes the paint decides, and it is read from the payload that belongs to
      // the kind just tested.
      return c.fillRect.paint.kind == PaintKind::linear_gradient;
    case CanvasCommandKind::stroke_rect:
      return c.strokeRect.stroke.paint.kind == PaintKind::linear_gradient;
    case CanvasCommandKind::fill_rounded_rect:
      return c.fillRoundedRect.paint.kind == PaintKind::linear_gradient;
    case CanvasCommandKind::draw_line:
      return c.drawLine.stroke.paint.kind == PaintKind::linear_gradient;
    default:
      return false;
  }
}

CanvasGpuPacketSummary gpuPacketSummary(const CanvasFrame& f) noexcept {
  CanvasGpuPacketSummary s;
  // The summary returned here is still all zeros, which also leaves the load action at 0, the
  // value of skip.
  if (!f.dirtyBounds.present && !f.fullRepaint) return s;
  s.cacheActionCount = frameCacheActionTotal(f);
  // A full repaint clears the surface even when dirty bounds are present as well; those bounds
  // still filter the commands below.
  s.loadAction = static_cast<uint64_t>(f.fullRepaint ? CanvasLoadAction::clear : CanvasLoadAction::load);
  const Rect scissor = normalized(f.dirtyBounds.rect);
  // Dirty bounds with no area, or a NaN size, can show no command. The cache actions and load
  // action set above are kept, while the command counts stay 0.
  if (f.dirtyBounds.present && !(scissor.width > 0 && scissor.height > 0)) return s;
  for (const CanvasRenderCommand& rc : f.renderCommands) {
    if (f.dirtyBounds.present) {
      const Rect& b = rc.bounds;
      // The size is tested before normalizing, so a command whose bounds have a negative width or
      // height is skipped, not flipped into a positive rectangle.
      if (!(b.width > 0 && b.height > 0) || !scissorOverlaps(normalized(b), scissor)) continue;
    }
    ++s.commandCount;
    if (usesCachedResource(rc.command)) ++s.cachedResourceCommandCount;
  }
  return s;
}

// Fills each count straight from the frame's lists and leaves the budget flags for recordOfFrame
// to add. The budgets are copied along, so budgetStatus can work from this result alone.
CanvasFrameDiagnostics diagnosticsWithoutBudgetStatus(const CanvasFrame& f) noexcept {
  const CanvasFrameResources& r = f.resources;
  RecordDiagnostics d;
  d.frameIndex = f.frameIndex;
  d.renderCommandCount = f.renderCommands.size();
  d.batchCount = f.batches.size();
  d.requiresRender = f.dirtyBounds.present || f.fullRepaint;
  if (d.requiresRender) {
    d.encoderCacheActionCount = frameCacheActionTotal(f);
    d.encoderBindPipelineCount = pipelineBindRuns(f.batches);
    d.encoderDrawBatchCount = d.batchCount;
    // For example, 5 cache actions, dirty bounds, 3 batches and 2 bind runs give 5 + 1 + 3 + 2 + 2
    // = 13.
    d.encoderCommandCount =
        d.encoderCacheActionCount + (f.dirtyBounds.present ? 1 : 0) + d.batchCount + d.encoderBindPipelineCount + 2;
  }

  d.pipelineCount = f.pipelines.size();
  const ActionKinds pipelines = actionKinds(f.pipelineActions);
  d.pipelineUploadCount = pipelines.upload, d.pipelineRetainCount = pipelines.retain,
  d.pipelineEvictCount = pipelines.evict;

  d.pathGeometryCount = r.pathGeometry.list.size();
  for (const CanvasPathGeometry& g : r.pathGeometry.list) {
    d.pathGeometryVertexCount += g.vertexCount;
    d.pathGeometryIndexCount += g.indexCount;
  }
  const ActionKinds paths = actionKinds(r.pathGeometry.cache.actions);
  d.pathGeometryUploadCount = paths.upload, d.pathGeometryRetainCount = paths.retain,
  d.pathGeometryEvictCount = paths.evict;

  d.imageCount = r.images.list.size();
  const ActionKinds images = actionKinds(r.images.cache.actions);
  d.imageUploadCount = images.upload, d.imageRetainCount = images.retain, d.imageEvictCount = images.evict;

  d.layerCount = r.layers.list.size();
  for (const CanvasRenderLayer& l : r.layers.list) {
    // Written as a negated equality so that the test is also true for NaN.
    if (!(l.opacity == 1.0f)) ++d.layerOpacityCount;
    if (l.clip.present) ++d.layerClipCount;
    if (!isIdentityTransform(l.transform)) ++d.layerTransformCount;
  }
  const ActionKinds layers = actionKinds(r.layers.cache.actions);
  d.layerUploadCount = layers.upload, d.layerRetainCount = layers.retain, d.layerEvictCount = layers.evict;

  d.resourceCount = r.renderResources.list.size();
  const ActionKinds resources = actionKinds(r.renderResources.cache.actions);
  d.resourceUploadCount = resources.upload, d.resourceRetainCount = resources.retain,
  d.resourceEvictCount = resources.evict;

  d.visualEffectCount = r.visualEffects.list.size();
  for (const CanvasVisualEffect& e : r.visualEffects.list) {
    // The low bit alone separates the two effects, so every listed effect lands in exactly one of
    // the two counts and they add up to visualEffectCount.
    if ((static_cast<uint8_t>(e.kind) & 1u) != 0) {
      ++d.visualEffectBlurCount;
    } else {
      ++d.visualEffectShadowCount;
    }
  }
  const ActionKinds effects = actionKinds(r.visualEffects.cache.actions);
  d.visualEffectUploadCount = effects.upload, d.visualEffectRetainCount = effects.retain,
  d.visualEffectEvictCount = effects.evict;

  d.glyphAtlasEntryCount = r.glyphAtlas.list.size();
  const ActionKinds glyphs = actionKinds(r.glyphAtlas.cache.actions);
  d.glyphAtlasUploadCount = glyphs.upload, d.glyphAtlasRetainCount = glyphs.retain,
  d.glyphAtlasEvictCount = glyphs.evict;

  d.textLayoutCount = r.textLayouts.plans.size();
  for (const text_layout::TextLayoutPlan& p : r.textLayouts.plans) d.textLayoutLineCount += p.lineCount;
  const ActionKinds texts = actionKinds(r.textLayouts.cache.actions);
  d.textLayoutUploadCount = texts.upload, d.textLayoutRetainCount = texts.retain, d.textLayoutEvictCount = texts.evict;

  d.gpuPacket = gpuPacketSummary(f).counts();
  d.changeCount = f.objectChangeCount;
  // The budgets keep the index order of kBudgetCounts; budgetStatus pairs the two arrays by
  // position.
  for (uint64_t i = 0; i < kFrameBudgetCount; ++i) d.budgets[i] = f.budgets[i];
  d.dirtyBounds = f.dirtyBounds;
  d.gpuPacketRepresentable = d.gpuPacket.unsupportedCommandCount == 0;
  d.fullRepaint = f.fullRepaint;
  return d;
}

CanvasFrameBudgetStatus budgetStatus(const CanvasFrameDiagnostics& d) noexcept {
  CanvasFrameBudgetStatus s;
  for (uint64_t i = 0; i < kFrameBudgetCount; ++i) {
    // A budget of 0 means no limit, and reaching a budget is not exceeding it: with a budget of 4,
    // a count of 4 passes and 5 sets the flag. The member pointer table picks the count for each
    // index, so its order must follow the frame's budget order.
    s.exceeded[i] = d.budgets[i] != 0 && d.*kBudgetCounts[i] > d.budgets[i];
  }
  return s;
}

// Computes the full diagnostics just for the flags; a caller that already has them should use the
// other overload.
CanvasFrameBudgetStatus budgetStatus(const CanvasFrame& frame) noexcept {
  return budgetStatus(diagnosticsWithoutBudgetStatus(frame));
}

CanvasFrameProfile profile(const CanvasFrame& f, const CanvasFrameDiagnostics& d) noexcept {
  CanvasFrameProfile p;
  p.frameIndex = d.frameIndex;
  p.renderCommandCount = d.renderCommandCount;
  p.batchCount = d.batchCount;
  p.encoderCommandCount = d.encoderCommandCount;
  // The three sums below run over the same eight lists, so a new cached kind has to be added to
  // each of them and to frameCacheActionTotal.
  p.uploadCount = d.pipelineUploadCount + d.pathGeometryUploadCount + d.imageUploadCount + d.layerUploadCount +
                  d.resourceUploadCount + d.visualEffectUploadCount + d.glyphAtlasUploadCount + d.textLayoutUploadCount;
  p.retainCount = d.pipelineRetainCount + d.pathGeometryRetainCount + d.imageRetainCount + d.layerRetainCount +
                  d.resourceRetainCount + d.visualEffectRetainCount + d.glyphAtlasRetainCount + d.textLayoutRetainCount;
  p.evictCount = d.pipelineEvictCount + d.pathGeometryEvictCount + d.imageEvictCount + d.layerEvictCount +
                 d.resourceEvictCount + d.visualEffectEvictCount + d.glyphAtlasEvictCount + d.textLayoutEvictCount;
  p.cacheActionCount = p.uploadCount + p.retainCount + p.evictCount;
  p.pathGeometryVertexCount = d.pathGeometryVertexCount;
  p.pathGeometryIndexCount = d.pathGeometryIndexCount;
  p.imageCount = d.imageCount;
  p.layerCount = d.layerCount;
  p.visualEffectCount = d.visualEffectCount;
  p.glyphAtlasEntryCount = d.glyphAtlasEntryCount;
  p.textLayoutLineCount = d.textLayoutLineCount;
  p.dirtyBounds = d.dirtyBounds;
  p.requiresRender = d.requiresRender;
  p.fullRepaint = d.fullRepaint;

  // A surface side that is negative or NaN becomes 0, which leads to the branch for a surface
  // without area below.
  p.surfaceArea = areaSide(f.surfaceWidth) * areaSide(f.surfaceHeight);
  if (d.dirtyBounds.present) {
    p.dirtyArea = dirtySide(d.dirtyBounds.rect.width) * dirtySide(d.dirtyBounds.rect.height);
  }
  if (!(p.surfaceArea > 0)) {
    // Without a surface area there is nothing to divide by, so damage of any size counts as all of
    // it and no damage as none.
    p.dirtyRatio = p.dirtyArea > 0 ? 1.0f : 0.0f;
  } else {
    const float ratio = p.dirtyArea / p.surfaceArea;
    // Damage may reach past the surface, so the ratio is capped at 1. A NaN, as from infinity over
    // infinity, fails both tests and becomes 0.
    p.dirtyRatio = ratio > 1 ? 1.0f : (ratio > 0 ? ratio : 0.0f);
  }

  // Leaves the work units at 0 and the risk at its idle default, whatever the lists contain.
  if (!d.requiresRender) return p;  // idle, no work
  // A weighted sum in whole units. With 10 render commands, 13 encoder commands, 1 image, 3
  // batches, 2 uploads and 3 retains it is 10 + 13 + 4 + 6 + 24 + 3 = 60. The geometry divisions
  // round down, so fewer than 8 vertices or 12 indices add nothing.
  uint64_t w = d.renderCommandCount + d.encoderCommandCount + 4 * d.imageCount +
               2 * (d.batchCount + d.glyphAtlasEntryCount + d.textLayoutLineCount) + 12 * p.uploadCount +
               d.pathGeometryVertexCount / 8 + d.pathGeometryIndexCount / 12 + 20 * d.visualEffectShadowCount +
               24 * d.visualEffectBlurCount + p.retainCount + 3 * (p.evictCount + d.layerCount);
  const bool quarter = p.dirtyRatio >= 0.25f;
  // Repainting at least three quarters of the surface is high risk by itself, so this case adds
  // its own surcharge and bypasses the thresholds below.
  if (d.fullRepaint || p.dirtyRatio >= 0.75f) {
    p.workUnits = w + 25;
    p.risk = CanvasFrameRisk::high;
    return p;
  }
  // Added before the thresholds are tested, so it can lift a frame over one: 150 units with a
  // quarter of the surface dirty become 160 and rate high.
  if (quarter) w += 10;
  p.workUnits = w;
  // The tests run from the worst level down and the first that holds wins. A blur rates high
  // together with a quarter of the surface dirty; on a smaller area it makes the frame at least
  // moderate.
  if (p.uploadCount > 16 || w >= 160 || (d.visualEffectBlurCount != 0 && quarter)) {
    p.risk = CanvasFrameRisk::high;
  } else if (quarter || p.uploadCount > 4 || w >= 80 || d.visualEffectCount != 0) {
    p.risk = CanvasFrameRisk::moderate;
  } else {
    p.risk = CanvasFrameRisk::low;
  }
  return p;
}

CanvasFrameProfile profile(const CanvasFrame& frame) noexcept {
  return profile(frame, diagnosticsWithoutBudgetStatus(frame));
}

CanvasFrameRecord recordOfFrame(const CanvasFrame& f) noexcept {
  const RecordDiagnostics d = diagnosticsWithoutBudgetStatus(f);
  const CanvasFrameBudgetStatus status = budgetStatus(d);
  const CanvasFrameProfile p = profile(f, d);
  CanvasFrameRecord r;
  // Copies the whole diagnostics base, including its budget flags, which are all false at this
  // point. The loop that stores the real flags must therefore come after it.
  static_cast<CanvasFrameDiagnostics&>(r) = d;
  for (uint64_t i = 0; i < kFrameBudgetCount; ++i) r.budgetExceeded[i] = status.exceeded[i];
  r.workUnits = p.workUnits;
  r.risk = p.risk;
  r.surfaceArea = p.surfaceArea;
  r.dirtyArea = p.dirtyArea;
  r.dirtyRatio = p.dirtyRatio;
  return r;
}

CanvasFrameRecord idleRecordOf(const CanvasFrame& presented) noexcept {
  // Starts from an empty frame and copies over what identifies the presented one. The record takes
  // its index, surface size and budgets from these fields; with all counts at 0 no budget can be
  // exceeded.
  CanvasFrame idle{};
  idle.frameIndex = presented.frameIndex;
  idle.timestampNs = presented.timestampNs;
  idle.surfaceWidth = presented.surfaceWidth;
  idle.surfaceHeight = presented.surfaceHeight;
  idle.scale = presented.scale;
  idle.displayList = presented.displayList;
  idle.generation = presented.generation;
  for (uint64_t i = 0; i < kFrameBudgetCount; ++i) idle.budgets[i] = presented.budgets[i];
  return recordOfFrame(idle);
}

uint64_t budgetExceededCount(const CanvasFrameRecord& r) noexcept {
  uint64_t n = 0;
  for (const bool exceeded : r.budgetExceeded) n += exceeded ? 1 : 0;
  return n;
}

bool budgetOk(const CanvasFrameRecord& r) noexcept { return budgetExceededCount(r) == 0; }

void recordPresentInputLatency(CanvasInputLatency& l, uint64_t nowNs) noexcept {
  // Zero doubles as "no input" and "no clock", so neither may enter the subtraction below.
  if (l.pendingNs == 0 || nowNs == 0) return;
  if (l.pendingNs > nowNs) return;  // stamped after this presentation: still waiting
  // The stamp is saved and measured before it is cleared. Clearing it means a later presentation
  // does not measure the same input again.
  l.lastInputNs = l.pendingNs;
  l.latencyNs = nowNs - l.pendingNs;
  l.pendingNs = 0;
  // Only a latency above a budget that is set counts: 16 against a budget of 16 is fine, 17 is
  // not, and a budget of 0 accepts everything.
  l.exceeded = l.budgetNs != 0 && l.latencyNs > l.budgetNs ? 1 : 0;
  l.ok = l.exceeded == 0;
}

}  // namespace vorlin::frame
