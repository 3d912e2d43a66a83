/*
 * Finds canvas views, asks the platform for their frames, and plans and commits what they draw. A
 * plan gathers the view's display list, sizes, budgets, sampled animations and retained packet
 * state into one input and writes its arrays into the storage the caller passes. A commit then
 * stores the result in the view's plan state and prunes the animations, damaging the view again
 * while one still runs. The plan state belongs to the view and is made by its first plan, while
 * the sampled overrides live in the calling thread's scratch.
 */
#include "vorlin/runtime/canvas_frame.hpp"

#include <algorithm>

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_images.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow_gpu_frame.hpp"
#include "vorlin/runtime/launch_timing.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view_canvas.hpp"

namespace vorlin::runtime::canvas_frame {

std::optional<size_t> runtimeFindViewIndex(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  // Labels are unique within a window, so the registry's lookup finds the
  // only candidate; a record emptied by a removal is never open.
  const auto i = window_view_runtime::findViewIndex(rt, windowId, label);
  if (i && rt.views[*i].open) return i;
  return std::nullopt;
}

Result<size_t> canvasViewIndex(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  if (label.empty()) return fail(ErrorName::InvalidViewOptions);
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  const auto found = runtimeFindViewIndex(rt, windowId, label);
  if (!found) return fail(ErrorName::ViewNotFound);
  // The same error as for an empty label, so a caller cannot tell the two cases apart by the error
  // alone.
  if (rt.views[*found].kind != platform::types::ViewKind::gpu_surface) return fail(ErrorName::InvalidViewOptions);
  return *found;
}

Status requestCanvasFrameForView(Runtime& rt, size_t viewIndex, UnsupportedFrameRequest unsupported) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  view::RuntimeView& v = rt.views[viewIndex];
  if (v.kind != platform::types::ViewKind::gpu_surface) return {};
  const std::string_view label = v.label.view();
  if (label.empty() || label.size() > view::kViewLabelBytes) return fail(ErrorName::InvalidViewOptions);
  const auto& s = rt.options.platform.services;
  if (s.requestGpuSurfaceFrame != nullptr) {
    if (auto r = s.requestGpuSurfaceFrame(s.context, v.windowId, label); !r) {
      if (r.error() != ErrorName::UnsupportedService) return r;
      if (unsupported == UnsupportedFrameRequest::leaves_unmarked) return {};
    }
  }
  // Reached when the slot is empty, when the platform accepted, or when it answered
  // UnsupportedService under counts_as_asked; the other answers have returned above.
  v.surface.frameRequested = true;
  return {};
}

}  // namespace vorlin::runtime::canvas_frame

namespace vorlin::runtime::canvas_frame {

namespace {

namespace lt = launch_timing;
using frame::CanvasRenderOverride;

// The states of the view's animations at `nowNs`, one override per
// animation that sets something, in the list's order.
std::span<const CanvasRenderOverride> sampleAnimations(const view::RuntimeView& v, uint64_t nowNs,
                                                       std::span<CanvasRenderOverride> out) noexcept {
  size_t n = 0;
  for (const render_animation::RenderAnimation& a : v.animations.list) {
    // Without an object id there is nothing to override. Once `out` is full, further animations
    // are skipped, not written past its end.
    if (a.objectId == 0 || n == out.size()) continue;
    const render_animation::SampledAnimationState s = flow::sampleRenderAnimation(a, nowNs).state;
    if (!s.hasTransform && !s.hasOpacity) continue;
    // The part that is not set gets its neutral value and a false flag: an opacity of 0.5 alone
    // becomes the identity transform, 0.5, true, false.
    out[n++] = CanvasRenderOverride{s.objectId, s.hasTransform ? s.transform : commands::kIdentity,
                                    s.hasOpacity ? s.opacity : 1.0f, s.hasOpacity, s.hasTransform};
  }
  return out.first(n);
}

// The comparison is exact: opacity 1 with the identity transform draws as if there were no
// override, while 0.999 still counts as a change.
bool changesSomething(const CanvasRenderOverride& o) noexcept {
  const commands::Affine& m = o.transform;
  return (o.hasOpacity && o.opacity != 1) ||
         (o.hasTransform && !(m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0));
}

// After a commit: the animations that are spent go (with their regions, and
// the stored overrides that no longer change anything when one went); the
// sampled states become what this frame drew; while one still runs, or a
// tooltip waits, the view is damaged and a frame wanted.
void keepAnimations(Runtime& rt, view::RuntimeView& v, uint64_t nowNs) noexcept {
  auto& anim = v.animations;
  bool running = false, dropped = false;
  size_t i = 0;
  anim.sampled.clear();
  while (i < anim.list.size()) {
    // Sampled at the timestamp the frame was planned with, so the states kept here match what it
    // drew.
    const flow::RenderAnimationSample s = flow::sampleRenderAnimation(anim.list[i], nowNs);
    if (anim.list[i].objectId == 0 || flow::renderAnimationSpent(s)) {
      // Taken before the removal, since position `i` no longer holds this animation afterwards and
      // the regions are matched by its id.
      const uint64_t id = anim.list[i].objectId;
      anim.list.removeAt(i);
      // Runs from the end so that a removal cannot make the loop skip a region it has not looked
      // at yet.
      for (size_t r = anim.regions.size(); r-- > 0;) {
        if (anim.regions[r].objectId == id) anim.regions.removeAt(r);
      }
      dropped = true;
      // `i` stays where it is, because another animation may now stand at this position.
      continue;
    }
    running = running || s.running;
    (void)anim.sampled.push(s.state);
    ++i;
  }
  // Compacts in place: with opacity 1 for one object and 0.5 for the next, the first goes, the
  // second moves to index 0 and the count becomes 1.
  if (dropped && v.plan != nullptr) {
    frame::CanvasPlanState& p = *v.plan;
    uint64_t kept = 0;
    for (uint64_t k = 0; k < p.overrideCount; ++k) {
      if (changesSomething(p.overrides[k])) p.overrides[kept++] = p.overrides[k];
    }
    p.overrideCount = kept;
  }
  const auto& w = v.widgets;
  const bool tooltipWaits = w.tooltipPendingId != 0 || w.tooltipTravelDeadlineNs != 0;
  // Both conditions may hold at once; the second call then finds the same rectangle in the damage
  // list and adds no other.
  if (running) damageCanvasView(rt, v);
  if (tooltipWaits) damageCanvasView(rt, v);
}

Result<frame::CanvasFrame> planAndCommit(Runtime& rt, size_t viewIndex, const frame::CanvasFramePlanOptions& options,
                                         const frame::CanvasFramePlanStorage& storage, bool commit) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  // Made by the view's first plan, committed or not, because the budgets below are read from it.
  if (v.plan == nullptr) {
    v.plan = pageNew<frame::CanvasPlanState>();
    if (v.plan == nullptr) return fail(ErrorName::OutOfMemory);
  }
  frame::CanvasPlanView in;
  in.displayList = v.displayList.list();
  in.generation = v.displayList.revision;
  in.surfaceWidth = v.surfaceWidth;
  in.surfaceHeight = v.surfaceHeight;
  in.frameWidth = v.frame.width;
  in.frameHeight = v.frame.height;
  std::copy(std::begin(v.plan->budgets), std::end(v.plan->budgets), in.budgets);
  // These overrides lie in the thread's scratch, so another plan on this thread overwrites them.
  in.animated = sampleAnimations(v, options.timestampNs, canvasFramePlanScratch().animated);
  // The areas the app gave its animations: repainted when their overrides change.
  frame::CanvasAnimatedObject regions[render_animation::kMaxAnimationRegions];
  // The loop has no bound check of its own: the view's list must never hold more than
  // kMaxAnimationRegions regions.
  size_t regionCount = 0;
  for (const render_animation::AnimationRegion& r : v.animations.regions) {
    regions[regionCount++] = {r.objectId, commands::OptionalRect{r.rect, true}};
  }
  // The array is on this function's stack, so the span must not be used after the return.
  in.animatedObjects = std::span<const frame::CanvasAnimatedObject>(regions, regionCount);
  if (const frame::CanvasPacketRetainedState& r = v.present.retained; r.valid) {
    // One length for all three spans, so that an index names the same entry in each, capped at
    // what a plan can gather.
    const size_t n = std::min<uint64_t>(r.count, frame::kMaxGatheredCommands);
    in.hasRetained = true;
    in.retained = {std::span(r.keys, n), std::span(r.fingerprints, n), std::span(r.bounds, n)};
    in.retainedWidth = r.surfaceWidth;
    in.retainedHeight = r.surfaceHeight;
    in.retainedScale = r.scale;
  }
  const frame::CanvasFrame f = VORLIN_TRY(frame::planCanvasFrame(in, *v.plan, options, storage));
  // Stored for every plan that succeeds, before it is known whether a commit follows or passes its
  // checks.
  v.frameRecord = frame::recordOfFrame(f);
  // An unchanged frame skips the commit too: the stored caches and overrides stay, no animation is
  // dropped and no damage is added.
  if (!commit || f.unchanged) return f;
  // Both checks of the list before anything is stored.
  VORLIN_TRY(view_canvas::CanvasResourceCounts::fromDisplayList(in.displayList.commands, in.displayList.count));
  VORLIN_TRY(frame::commitCanvasFrame(f, *v.plan));
  // Has to follow the commit, because it thins out the overrides that the commit has just stored.
  keepAnimations(rt, v, options.timestampNs);
  return f;
}

}  // namespace

void recordCanvasFramePresentationComplete(view::RuntimeView& v, const frame::CanvasFrame& presented) noexcept {
  // A list at revision 8 with a plan made for 7 still has work to show, so the planned record must
  // stay.
  if (v.plan == nullptr || !v.plan->frameValid || v.displayList.revision != v.plan->plannedGeneration) return;
  v.frameRecord = frame::idleRecordOf(presented);
}

// The flag and the level are set before the list is searched, so a frame is wanted even when the
// rectangle is already there or the list has no room.
void damageCanvasView(Runtime& rt, const view::RuntimeView& v) noexcept {
  rt.frameNeeded = true;
  rt.redrawLevel = 3;
  const DamageRect whole{v.frame.x, v.frame.y, v.frame.width, v.frame.height};
  // The frame's step and the plan's commit may both ask for the same frame.
  for (const DamageRect& d : rt.damage) {
    if (d.x == whole.x && d.y == whole.y && d.width == whole.width && d.height == whole.height) return;
  }
  if (!rt.damage.full()) (void)rt.damage.push(whole);
}

CanvasFrameScratch& canvasFramePlanScratch() noexcept { return *LazyTls<CanvasFrameScratch>::get(); }

Result<frame::CanvasFrame> planCanvasFrameForView(Runtime& rt, size_t viewIndex,
                                                  const frame::CanvasFramePlanOptions& options,
                                                  const frame::CanvasFramePlanStorage& storage, bool commit) noexcept {
  // The 0 is never used as a time, since the stage is recorded only under the same `commit` test.
  const uint64_t started = commit ? rt.frameProfile.startNs() : 0;
  if (lt::launchTimingEnabled()) lt::lapOnce(lt::LaunchStage::first_plan_begin);
  // Without images of its own, a frame may draw every image the runtime holds.
  frame::CanvasFramePlanOptions withDefaults;
  // The caller's options are const, so the default table goes into a local copy, which has to live
  // until the plan below returns.
  const frame::CanvasFramePlanOptions* used = &options;
  if (options.images.empty()) {
    withDefaults = options;
    withDefaults.images = canvas_images::defaultCanvasImageTable(rt);
    used = &withDefaults;
  }
  const Result<frame::CanvasFrame> planned = planAndCommit(rt, viewIndex, *used, storage, commit);
  if (lt::launchTimingEnabled()) lt::lapOnce(lt::LaunchStage::first_plan_done);
  // The result is not looked at, so a committing plan that failed is timed as well.
  if (commit) rt.frameProfile.recordSince(FrameProfileStage::plan, started);
  return planned;
}

}  // namespace vorlin::runtime::canvas_frame
