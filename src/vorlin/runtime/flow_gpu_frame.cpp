// The surface frame of a canvas view: frame timing and latency budgets,
// scroll and split motion, layout transitions, tooltip timing, queued
// widget events, the surface's reported state, the frame summary, and the
// gpu_surface_frame runtime event that makes the application present.
#include "vorlin/runtime/flow_gpu_frame.hpp"

#include <cmath>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame_record.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/canvas_widget_scroll_drivers.hpp"
#include "vorlin/runtime/canvas_widget_tween.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_handlers.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/runtime/launch_timing.hpp"
#include "vorlin/runtime/media_surface.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::runtime::flow {

using platform::types::GpuSurfaceFrame;
using platform::types::ViewKind;
using view::RuntimeView;
using view::SurfaceFrameState;
using view::SurfaceTiming;
using view_widget_tree::LayoutTweenEasing;

namespace {

// The progress of one pass at `elapsedNs` after the start, by repeat mode.
float renderAnimationProgress(uint64_t elapsedNs, uint64_t durationNs, uint8_t repeat) noexcept {
  switch (repeat & 3) {
    case 0:
      return elapsedNs >= durationNs ? 1.0f : static_cast<float>(double(elapsedNs) / double(durationNs));
    case 1: {
      const uint64_t q = elapsedNs % (2 * durationNs);
      const double d = double(durationNs);
      return static_cast<float>(q < durationNs ? double(q) / d : 1.0 - double(q - durationNs) / d);
    }
    default:
      return static_cast<float>(double(elapsedNs % durationNs) / double(durationNs));
  }
}

// The clockwise turn by `degrees` about `c` (y grows downwards).
commands::Affine turnAbout(float degrees, commands::Point c) noexcept {
  const double r = double(degrees) * (3.14159265358979323846 / 180.0);
  const auto cs = static_cast<float>(std::cos(r)), sn = static_cast<float>(std::sin(r));
  return {cs, sn, -sn, cs, c.x - cs * c.x + sn * c.y, c.y - sn * c.x - cs * c.y};
}

}  // namespace

RenderAnimationSample sampleRenderAnimation(const render_animation::RenderAnimation& a, uint64_t nowNs) noexcept {
  RenderAnimationSample out;
  out.state.objectId = a.objectId;
  // A start at the far end of the clock stays there rather than wrapping.
  const uint64_t delayNs = uint64_t{a.delayMs} * 1'000'000;
  const uint64_t start = a.startNs > UINT64_MAX - delayNs ? UINT64_MAX : a.startNs + delayNs;
  const uint64_t durationNs = uint64_t{a.durationMs} * 1'000'000;
  float p = 1;
  if (durationNs != 0) {
    p = nowNs <= start ? 0 : renderAnimationProgress(nowNs - start, durationNs, a.repeat);
    out.running = (a.repeat & 3) != 0 || nowNs <= start || nowNs - start < durationNs;
  }
  const float e = canvas_widget_state::canvasEasedValue(static_cast<LayoutTweenEasing>(a.easing & 3), clamp01(p),
                                                        a.springMass, a.springStiffness, a.springDamping);
  commands::Affine m = commands::kIdentity;
  bool moved = false;
  if (a.hasFrom && a.hasTo) {
    // std::lerp lands exactly on either end.
    m = {std::lerp(a.from.a, a.to.a, e), std::lerp(a.from.b, a.to.b, e),   std::lerp(a.from.c, a.to.c, e),
         std::lerp(a.from.d, a.to.d, e), std::lerp(a.from.tx, a.to.tx, e), std::lerp(a.from.ty, a.to.ty, e)};
    moved = true;
  }
  if (a.rotates()) {
    // A whole turn is no turn: exactly, so that a finished spin draws its
    // object as it stands.
    const float degrees = std::fmod(360 * e, 360.0f) * (a.rotateCounterClockwise && !a.rotateClockwise ? -1 : 1);
    if (degrees != 0) m = commands::compose(m, turnAbout(degrees, a.rotationCenter));
    moved = true;
  }
  out.state.transform = m;
  out.state.hasTransform = moved;
  if (a.hasOpacityFrom && a.hasOpacityTo) {
    out.state.opacity = clamp01(std::lerp(a.opacityFrom, a.opacityTo, e));
    out.state.hasOpacity = true;
  }
  return out;
}

bool renderAnimationSpent(const RenderAnimationSample& sample) noexcept {
  const render_animation::SampledAnimationState& s = sample.state;
  const commands::Affine& m = s.transform;
  return !sample.running &&
         (!s.hasTransform || (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0)) &&
         (!s.hasOpacity || s.opacity == 1);
}

namespace {

namespace lt = launch_timing;
namespace display = canvas_widget_display;
namespace events = canvas_widget_events;
using runtime::FrameProfileStage;

constexpr std::string_view kFailureName = "gpu_surface_frame";

// Every failing step ends the frame: the failure is recorded under the
// event's name with an empty detail, and comes back only when the runtime
// stops on dispatch errors. The application gets no frame event then.
Status frameFailure(Runtime& rt, ErrorName error) noexcept { return recordAndMaybeStop(rt, kFailureName, error, {}); }

void profileSample(Runtime& rt, FrameProfileStage stage, uint64_t ns) noexcept { rt.frameProfile.recordNs(stage, ns); }

void damageView(Runtime& rt, const RuntimeView& v) noexcept { canvas_frame::damageCanvasView(rt, v); }

bool finiteNonNegative(float x) noexcept { return std::isfinite(x) && x >= 0; }

// Step 3: the reported size, scale and frame index.
void recordSurface(RuntimeView& v, const GpuSurfaceFrame& f) noexcept {
  v.surface.frameRequested = false;
  if (f.width != v.surfaceWidth || f.height != v.surfaceHeight || f.scale != v.timing.scale) {
    v.present.retained.valid = false;
  }
  // A size or scale that is not a finite, non-negative number is not kept:
  // the next frame with a sound report replaces the packet in full anyway.
  if (finiteNonNegative(f.width)) v.surfaceWidth = f.width;
  if (finiteNonNegative(f.height)) v.surfaceHeight = f.height;
  if (finiteNonNegative(f.scale)) v.timing.scale = f.scale;
  v.timing.frame = f.frameIndex;
}

// Step 4: frame interval and the input budget that follows it.
void recordTiming(Runtime& rt, RuntimeView& v, const GpuSurfaceFrame& f) noexcept {
  SurfaceTiming& t = v.timing;
  if (t.timestampNs != 0 && t.timestampNs < f.timestampNs) {
    profileSample(rt, FrameProfileStage::interval, f.timestampNs - t.timestampNs);
  }
  t.timestampNs = f.timestampNs;
  t.frameIntervalNs = f.frameIntervalNs != 0 ? f.frameIntervalNs : view::kDefaultFrameIntervalNs;
  if (v.surface.pendingInputNs == 0) {
    t.inputLatencyBudgetNs = t.frameIntervalNs;
    const bool exceeded = t.inputLatencyNs > t.frameIntervalNs;
    t.inputLatencyCount = exceeded ? 1 : 0;
    t.inputLatencyBudgetOk = !exceeded;
  }
}

// Step 5: the first frame after the view's creation. True when recorded now.
bool recordFirstFrame(RuntimeView& v, const GpuSurfaceFrame& f) noexcept {
  if (v.surface.firstFrameRecorded || v.createdAtNs <= 0) return false;
  const auto created = static_cast<uint64_t>(v.createdAtNs);
  if (created > f.timestampNs) return false;
  SurfaceTiming& t = v.timing;
  v.surface.firstFrameRecorded = true;
  t.firstFrameLatencyNs = f.timestampNs - created;
  lt::lapOnce(lt::LaunchStage::first_present_recorded);
  const bool exceeded = t.firstFrameLatencyBudgetNs != 0 && t.firstFrameLatencyNs > t.firstFrameLatencyBudgetNs;
  t.firstFrameLatencyCount = exceeded ? 1 : 0;
  t.firstFrameLatencyBudgetOk = !exceeded;
  return true;
}

// --- Step 7a: scroll motion.
//
// Each scroll container's state comes from the canvas widget runtime's
// scroll state: the offsets the node shows, the velocities its scrolling
// left behind and the viewport and content extents. An axis is away from
// its target while it lies outside its range by more than the settle
// distance or still moves faster than the physics' rest velocity. Stepping
// runs the axis physics over this frame's interval on every container and
// applies the new offsets the way any scroll does: the content moves with
// them and a canvas_widget_scroll event is queued for the container.

using view_widget_tree::CanvasWidgetScrollState;

struct ContainerAxes {
  bool vertical = false;
  bool horizontal = false;
};

// A virtual list scrolls vertically whatever its axes say; an empty one
// does not scroll.
ContainerAxes containerAxes(const WidgetLayoutNode& node) noexcept {
  const bool virtualList = node.widget.virtualized != 0;
  if (virtualList && node.widget.itemCount == 0) return {};
  const uint8_t axes = node.widget.scrollAxes;
  return {!(axes == 1 && !virtualList), !(axes == 0 || virtualList)};
}

bool isScrollContainer(const WidgetLayoutNode& node) noexcept { return node.widget.kind == WidgetKind::scroll; }

bool axisAway(float offset, float velocity, float viewport, float content, const tokens::ScrollPhysicsTokens& p,
              float settle) noexcept {
  if (std::fabs(velocity) > vorlin::fmax(p.minVelocity, 0.0f)) return true;
  const tokens::ScrollAxisState s{offset, velocity, viewport, content};
  const float inRange = vorlin::fmin(vorlin::fmax(offset, 0.0f), s.range());
  return std::fabs(offset - inRange) > settle;
}

// The container's scroll state, or none when it has no viewport to scroll in.
std::optional<CanvasWidgetScrollState> containerState(const RuntimeView& v, size_t index) noexcept {
  const WidgetLayoutNode& node = v.widgets.layoutNodes[index];
  const Rect viewport = view_widget_scroll::canvasWidgetScrollViewport(node);
  if (!(viewport.width > 0) || !(viewport.height > 0)) return std::nullopt;
  return view_widget_scroll::canvasWidgetScrollState(v, index, node, viewport);
}

bool containerAway(const CanvasWidgetScrollState& s, ContainerAxes axes, const tokens::ScrollPhysicsTokens& p,
                   float settle) noexcept {
  return (axes.vertical && axisAway(s.offsetY, s.velocityY, s.viewportHeight, s.contentHeight, p, settle)) ||
         (axes.horizontal && axisAway(s.offsetX, s.velocityX, s.viewportWidth, s.contentWidth, p, settle));
}

Status stepScrollContainers(Runtime& rt, size_t viewIndex) noexcept {
  RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  if (w.scrollContainerCount == 0) return {};
  // The physics the wheel used: the view's tokens, each container's own
  // setting deciding whether it springs back from past its ends.
  const float settle = vorlin::fmax(view_widget_scroll::canvasWidgetViewTokens(v).scroll.settleThreshold,
                                    view_widget_tree::kMinimumSettleDistance);
  const size_t count = w.layoutNodes.size();

  bool anyAway = false;
  for (size_t i = 0; i < count && !anyAway; ++i) {
    if (!isScrollContainer(w.layoutNodes[i])) continue;
    const ContainerAxes axes = containerAxes(w.layoutNodes[i]);
    const auto state = containerState(v, i);
    anyAway = state &&
              containerAway(*state, axes, view_widget_scroll::canvasWidgetScrollPhysics(v, w.layoutNodes[i]), settle);
  }
  if (!anyAway) return {};
  // While input is pending, the input dispatcher moves the containers; the
  // frame only keeps the surface ticking.
  if (v.surface.pendingInputNs != 0) return canvas_frame::requestCanvasFrameForView(rt, viewIndex);

  const float elapsedMs = static_cast<float>(static_cast<double>(v.timing.frameIntervalNs) / 1'000'000.0);
  bool moving = false;
  bool moved = false;
  for (size_t i = 0; i < count; ++i) {
    WidgetLayoutNode& node = w.layoutNodes[i];
    if (!isScrollContainer(node)) continue;
    const ContainerAxes axes = containerAxes(node);
    const auto state = containerState(v, i);
    if (!state) continue;
    const tokens::ScrollPhysicsTokens physics = view_widget_scroll::canvasWidgetScrollPhysics(v, node);
    CanvasWidgetScrollState next = *state;
    if (axes.vertical) {
      const auto y = tokens::ScrollAxisState::stepKinetic(
          {state->offsetY, state->velocityY, state->viewportHeight, state->contentHeight}, physics, elapsedMs);
      next.offsetY = y.offset;
      next.velocityY = y.velocity;
    }
    if (axes.horizontal) {
      const auto x = tokens::ScrollAxisState::stepKinetic(
          {state->offsetX, state->velocityX, state->viewportWidth, state->contentWidth}, physics, elapsedMs);
      next.offsetX = x.offset;
      next.velocityX = x.velocity;
    }
    if (i < w.scrollStates.size()) w.scrollStates[i] = next;
    moving = moving || containerAway(next, axes, physics, settle);
    if (next.offsetX == state->offsetX && next.offsetY == state->offsetY) continue;
    node.widget.scrollX = next.offsetX;
    node.widget.value = next.offsetY;
    moved = true;
    view_widget_scroll::translateCanvasWidgetScrollDescendants(v, i, state->offsetX - next.offsetX,
                                                               state->offsetY - next.offsetY);
    view_widget_scroll::noteCanvasWidgetScrollPending(v, node.widget.id);
    VORLIN_TRY(events::invalidateForCanvasWidgetDirty(rt, viewIndex, node.frame));
  }
  if (moved) {
    // The semantics follow the moved content, as after a wheel step: the
    // accessibility list and hit tests by label read them.
    VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(v));
    // What lies under a resting pointer may have changed with the content.
    VORLIN_TRY(events::reconcileCanvasContentMoved(rt, viewIndex, events::CanvasTooltipIntentReason::contentMoved()));
  }
  if (moving) return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
  return {};
}

// --- Step 7b: object animations.

bool sameSample(const render_animation::SampledAnimationState& a,
                const render_animation::SampledAnimationState& b) noexcept {
  const commands::Affine &m = a.transform, &n = b.transform;
  return a.objectId == b.objectId && a.hasTransform == b.hasTransform &&
         (!a.hasTransform || (m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.tx == n.tx && m.ty == n.ty)) &&
         a.hasOpacity == b.hasOpacity && (!a.hasOpacity || a.opacity == b.opacity);
}

// What the view's object animations show at this frame becomes the view's
// sampled states, which the presenter draws. A finished animation that
// leaves its object as it is drawn anyway goes, with its region. While one
// runs, or when what they show changed since the last frame, the view is
// damaged; while one runs, another frame is asked for.
Status stepObjectAnimations(Runtime& rt, size_t viewIndex, uint64_t nowNs) noexcept {
  RuntimeView& v = rt.views[viewIndex];
  auto& anim = v.animations;
  if (anim.list.empty() && anim.sampled.empty()) return {};
  bool running = false;
  bool changed = false;
  size_t i = 0;
  while (i < anim.list.size()) {
    const RenderAnimationSample s = sampleRenderAnimation(anim.list[i], nowNs);
    if (renderAnimationSpent(s)) {
      const uint64_t id = anim.list[i].objectId;
      anim.list.removeAt(i);
      for (size_t r = anim.regions.size(); r-- > 0;) {
        if (anim.regions[r].objectId == id) anim.regions.removeAt(r);
      }
      continue;
    }
    running = running || s.running;
    if (i < anim.sampled.size()) {
      changed = changed || !sameSample(anim.sampled[i], s.state);
      anim.sampled[i] = s.state;
    } else {
      changed = true;
      (void)anim.sampled.push(s.state);
    }
    ++i;
  }
  changed = changed || anim.sampled.size() != i;
  while (anim.sampled.size() > i) anim.sampled.removeAt(anim.sampled.size() - 1);
  if (running || changed) damageView(rt, v);
  if (running) return canvas_frame::requestCanvasFrameForView(rt, viewIndex);
  return {};
}

// --- Step 8: tooltips.

// The tooltip deadlines of a canvas view: a pending tooltip shows at the
// first frame at or after its deadline, a travel that ran out hides its
// tooltip.
Status stepTooltips(Runtime& rt, size_t viewIndex) noexcept {
  if (rt.views[viewIndex].kind != ViewKind::gpu_surface) return {};
  return events::tickCanvasTooltips(rt, viewIndex);
}

// --- Steps 10 and 12: the surface state and the frame summary.

void recordSurfaceState(Runtime& rt, RuntimeView& v, const GpuSurfaceFrame& f, bool firstFrameNow) noexcept {
  if (f.nonblank != v.surface.nonblank || f.backend != v.surface.backend || firstFrameNow) damageView(rt, v);
  v.surface.nonblank = f.nonblank;
  v.surface.sampleColor = f.sampleColor;
  v.surface.backend = f.backend;
  v.surface.pixelFormat = f.pixelFormat;
  v.surface.presentMode = f.presentMode;
  v.surface.colorSpace = f.colorSpace;
  // Two bits in the view record: a status this build does not know reads
  // as unavailable.
  v.surfaceState = f.status <= 3 ? f.status : 0;
}

// The outgoing record's summary and its sixteen state and flag bytes. The
// state bytes (status, backend, present mode, pixel format, colour space,
// nonblank) are the surface state the view now holds, `occluded` and
// `fullFrame` stay as reported, and the eight flag bytes carry, in order:
// requires render, full repaint, budget ok, packet representable, input
// latency budget ok, first-frame latency budget ok, retained packet valid,
// first frame recorded. A platform's own values in them are not kept.
void fillSummary(const RuntimeView& v, GpuSurfaceFrame& f) noexcept {
  // The figures of the view's description, that is of the last frame the
  // application planned; where the flow plans itself, planSummary then
  // puts its own frame's in.
  const view::ViewInfo info = RuntimeView::info(v);
  const auto& c = info.canvas;
  auto& s = f.summary;
  s.requiresRender = c.requiresRender;
  s.fullRepaint = c.fullRepaint;
  s.displayListRevision = c.revision;
  s.commandCount = c.commandCount;
  s.changes = c.changes;
  s.resources = c.resources;
  s.budgetsExceeded = c.budgetsExceeded;
  s.budgetOk = c.budgetOk;
  s.packetMode = c.packetMode;
  s.packetCommands = c.packetCommands;
  s.packetRepresentable = c.packetRepresentable;
  const SurfaceTiming& t = v.timing;
  s.frameIntervalNs = t.frameIntervalNs;
  s.inputTimestampNs = t.inputTimestampNs;
  s.inputLatencyNs = t.inputLatencyNs;
  s.inputLatencyBudgetNs = t.inputLatencyBudgetNs;
  s.inputLatencyBudgetExceededCount = t.inputLatencyCount;
  s.inputLatencyBudgetOk = t.inputLatencyBudgetOk;
  s.firstFrameLatencyNs = t.firstFrameLatencyNs;
  s.firstFrameLatencyBudgetNs = t.firstFrameLatencyBudgetNs;
  s.firstFrameLatencyBudgetExceededCount = t.firstFrameLatencyCount;
  s.firstFrameLatencyBudgetOk = t.firstFrameLatencyBudgetOk;
  if (f.fullFrame) {
    s.requiresRender = true;
    s.fullRepaint = true;
  }

  f.status = v.surfaceState;
  f.backend = v.surface.backend;
  f.presentMode = v.surface.presentMode;
  f.pixelFormat = v.surface.pixelFormat;
  f.colorSpace = v.surface.colorSpace;
  f.nonblank = v.surface.nonblank;
  f.flags[0] = s.requiresRender ? 1 : 0;
  f.flags[1] = s.fullRepaint ? 1 : 0;
  f.flags[2] = s.budgetOk ? 1 : 0;
  f.flags[3] = s.packetRepresentable ? 1 : 0;
  f.flags[4] = s.inputLatencyBudgetOk ? 1 : 0;
  f.flags[5] = s.firstFrameLatencyBudgetOk ? 1 : 0;
  f.flags[6] = v.present.retained.valid ? 1 : 0;
  f.flags[7] = v.surface.firstFrameRecorded ? 1 : 0;
}

// Where no application plans (the replay road), the flow plans the frame
// itself, without commit: the view keeps what the recorded frames left, and
// the summary takes this frame's figures.
Status planSummary(Runtime& rt, size_t vi, GpuSurfaceFrame& f) noexcept {
  vorlin::frame::CanvasFramePlanOptions options;
  options.frameIndex = f.frameIndex;
  options.timestampNs = f.timestampNs;
  options.surfaceWidth = f.width;
  options.surfaceHeight = f.height;
  options.scale = std::isfinite(f.scale) && f.scale > 0 ? f.scale : 1.0f;
  const auto planned =
      canvas_frame::planCanvasFrameForView(rt, vi, options, canvas_frame::canvasFramePlanScratch().storage(), false);
  if (!planned) return frameFailure(rt, planned.error());
  const vorlin::frame::CanvasFrameResources& r = planned->resources;
  auto& s = f.summary;
  s.requiresRender = f.fullFrame || !planned->unchanged;
  s.fullRepaint = f.fullFrame || planned->fullRepaint;
  s.changes = planned->objectChangeCount;
  s.resources = r.pathGeometry.list.size() + r.images.list.size() + r.layers.list.size() +
                r.renderResources.list.size() + r.visualEffects.list.size() + r.glyphAtlas.list.size() +
                r.textLayouts.plans.size();
  f.flags[0] = s.requiresRender ? 1 : 0;
  f.flags[1] = s.fullRepaint ? 1 : 0;
  return {};
}

// Steps 3 to 12 for the view that owns the surface; fills the outgoing
// record. `hadPendingInput` tells step 15 whether input was pending.
Status advanceView(Runtime& rt, const App& app, size_t vi, GpuSurfaceFrame& out, bool& hadPendingInput) noexcept {
  RuntimeView& v = rt.views[vi];
  const GpuSurfaceFrame& f = out;
  recordSurface(v, f);
  hadPendingInput = v.surface.pendingInputNs != 0;
  recordTiming(rt, v, f);
  const bool firstFrameNow = recordFirstFrame(v, f);
  if (f.packetDecodeNs != 0) profileSample(rt, FrameProfileStage::host_decode, f.packetDecodeNs);
  if (f.packetDrawNs != 0) profileSample(rt, FrameProfileStage::host_draw, f.packetDrawNs);

  if (v.kind == ViewKind::gpu_surface && v.widgets.hasLayout()) {
    VORLIN_TRY(stepScrollContainers(rt, vi));
    // Steps 7c and 7d: split tweens, then the layout transition.
    VORLIN_TRY(canvas_widget_state::advanceCanvasWidgetLayoutTweens(rt, vi, f.timestampNs));
    VORLIN_TRY(canvas_widget_state::advanceCanvasWidgetLayoutTransition(rt, vi, f.timestampNs));
  }
  if (v.kind == ViewKind::gpu_surface) VORLIN_TRY(stepObjectAnimations(rt, vi, f.timestampNs));
  VORLIN_TRY(stepTooltips(rt, vi));
  VORLIN_TRY(gpu_surface_events::dispatchPendingCanvasWidgetScrollEvents(rt, app, vi));
  VORLIN_TRY(gpu_surface_events::dispatchPendingCanvasWidgetResizeEvents(rt, app, vi));

  // The queued widget events may have changed the registry: look again.
  const auto again = canvas_frame::runtimeFindViewIndex(rt, f.windowId, f.label);
  if (!again) return {};
  RuntimeView& now = rt.views[*again];
  recordSurfaceState(rt, now, f, firstFrameNow);
  fillSummary(now, out);
  if (rt.options.planCanvasFrames && now.kind == ViewKind::gpu_surface) VORLIN_TRY(planSummary(rt, *again, out));
  canvas_widget_scroll_drivers::syncCanvasWidgetScrollDriversForView(rt, *again);
  return {};
}

// Step 14: the input that made this frame due, measured against it.
void measureInput(RuntimeView& v, const GpuSurfaceFrame& f) noexcept {
  SurfaceFrameState& s = v.surface;
  if (f.occluded) {
    s.pendingInputNs = 0;
    return;
  }
  SurfaceTiming& t = v.timing;
  vorlin::frame::CanvasInputLatency l{s.pendingInputNs,       t.inputTimestampNs,  t.inputLatencyNs,
                                      t.inputLatencyBudgetNs, t.inputLatencyCount, t.inputLatencyBudgetOk};
  vorlin::frame::recordPresentInputLatency(l, f.timestampNs);
  s.pendingInputNs = l.pendingNs;
  t.inputTimestampNs = l.lastInputNs;
  t.inputLatencyNs = l.latencyNs;
  t.inputLatencyCount = l.exceeded;
  t.inputLatencyBudgetOk = l.ok;
}

}  // namespace

Status handleGpuSurfaceFrame(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  media_surface::adoptMediaSurfaceFrames(rt);

  RuntimeEvent e;
  e.kind = RuntimeEventKind::gpu_surface_frame;
  e.gpuFrame = ev.gpuFrame;
  bool hadPendingInput = false;
  if (const auto vi = canvas_frame::runtimeFindViewIndex(rt, ev.gpuFrame.windowId, ev.gpuFrame.label)) {
    if (auto r = advanceView(rt, app, *vi, e.gpuFrame, hadPendingInput); !r) return frameFailure(rt, r.error());
  }

  // dispatchEvent records an application failure under this same name, so
  // it is not recorded a second time here.
  VORLIN_TRY(dispatchEvent(rt, app, e));

  const GpuSurfaceFrame& f = ev.gpuFrame;
  if (const auto vi = canvas_frame::runtimeFindViewIndex(rt, f.windowId, f.label)) {
    RuntimeView& v = rt.views[*vi];
    measureInput(v, f);
    if (hadPendingInput && v.surface.pendingInputNs == 0) damageView(rt, v);
  }

  if (auto r = display::publishDeferredCanvasWidgetAccessibility(rt); !r) return frameFailure(rt, r.error());
  return {};
}

}  // namespace vorlin::runtime::flow
