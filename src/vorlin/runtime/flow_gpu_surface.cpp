// The flow's handling of GPU-surface resizes, surface input, native scroll
// drivers, accessibility actions on canvas widgets, and audio and video
// reports.
#include <cmath>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/flow_handlers.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::flow {

namespace {

using platform::types::ViewKind;

// Asks for a frame and keeps the rectangle while the damage list has room;
// a full list drops it (the frame is redrawn anyway).
void damage(Runtime& rt, float x, float y, float width, float height) noexcept {
  rt.frameNeeded = true;
  if (!rt.damage.full()) (void)rt.damage.push({x, y, width, height});
}

// A NaN differs from everything, itself included.
bool differs(float a, float b) noexcept { return !(a == b); }

// A negative extent moves the origin by it and becomes positive.
void normalise(float& origin, float& extent) noexcept {
  if (extent < 0) {
    origin += extent;
    extent = -extent;
  }
}

bool isCanvasView(const Runtime& rt, size_t index) noexcept {
  return index < rt.views.size() && rt.views[index].kind == ViewKind::gpu_surface;
}

void keepDriverOffset(view::RuntimeView& v, uint64_t driverId, float x, float y) noexcept {
  auto& offsets = v.widgets.scrollDriverOffsets;
  for (auto& o : offsets) {
    if (o.driverId == driverId) {
      o.x = x;
      o.y = y;
      return;
    }
  }
  // With the table full the offset is not kept; the node still moves.
  (void)offsets.push({driverId, x, y});
}

// Steps 13 to 18 of a driven scroll: semantics, tooltips and cursor,
// damage, display list and the queued scroll events. Every failure is
// returned to the caller, which records it.
Status finishDrivenScroll(Runtime& rt, const App& app, size_t viewIndex, size_t nodeIndex) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  VORLIN_TRY(view_widget_scroll::recollectCanvasWidgetSemantics(v));
  const auto dirty = view_widget_tree::canvasWidgetDirtyBounds(v, nodeIndex, v.widgets.layoutNodes[nodeIndex].frame);
  if (!dirty) return {};

  VORLIN_TRY(canvas_widget_events::reconcileCanvasContentMoved(
      rt, viewIndex, canvas_widget_events::CanvasTooltipIntentReason::contentMoved()));

  rt.redrawLevel = 3;
  const view::RuntimeView& dv = rt.views[viewIndex];
  float x = dirty->x, y = dirty->y, w = dirty->width, h = dirty->height;
  normalise(x, w);
  normalise(y, h);
  const float left = fmax(x, 0.0f), top = fmax(y, 0.0f);
  const float right = fmin(x + w, std::fabs(dv.frame.width)), bottom = fmin(y + h, std::fabs(dv.frame.height));
  if (right - left > 0 && bottom - top > 0) {
    float ox = dv.frame.x, ow = dv.frame.width, oy = dv.frame.y, oh = dv.frame.height;
    normalise(ox, ow);
    normalise(oy, oh);
    damage(rt, ox + left, oy + top, right - left, bottom - top);
  } else {
    damage(rt, dv.frame.x, dv.frame.y, dv.frame.width, dv.frame.height);
  }

  // The widgets moved: assistive technology hears of their new frames too.
  if (canvas_widget_display::refreshBatchOpen(rt)) {
    // The batch's end refreshes and publishes what is marked; views 32 and
    // up have no mark and wait for their next refresh.
    canvas_widget_display::markCanvasWidgetRefreshPending(rt, viewIndex, true);
  } else if (isCanvasView(rt, viewIndex)) {
    VORLIN_TRY(canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, true));
    if (rt.views[viewIndex].widgets.hasDisplayList) {
      VORLIN_TRY(canvas_widget_display::refreshCanvasWidgetDisplayList(rt, viewIndex));
    }
  }
  return gpu_surface_events::dispatchPendingCanvasWidgetScrollEvents(rt, app, viewIndex);
}

}  // namespace

Status handleGpuSurfaceResized(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const auto& p = ev.gpuResized;
  if (const auto index = canvas_frame::runtimeFindViewIndex(rt, p.windowId, p.label)) {
    view::RuntimeView& v = rt.views[*index];
    const bool frameChanged = differs(p.x, v.frame.x) || differs(p.y, v.frame.y) || differs(p.width, v.frame.width) ||
                              differs(p.height, v.frame.height);
    const bool surfaceChanged =
        differs(p.width, v.surfaceWidth) || differs(p.height, v.surfaceHeight) || differs(p.scale, v.timing.scale);
    v.frame = {p.x, p.y, p.width, p.height};
    v.surfaceWidth = p.width;
    v.surfaceHeight = p.height;
    v.timing.scale = p.scale;
    // A new surface size or scale invalidates what the surface kept of the
    // last packet; a move alone does not.
    if (surfaceChanged) v.present.retained.valid = false;
    // A surface that reports its size is there, changed or not.
    if (v.surfaceState == 0) v.surfaceState = 2;
    if (frameChanged || surfaceChanged) {
      rt.redrawLevel = 1;
      damage(rt, p.x, p.y, p.width, p.height);
    }
  }
  RuntimeEvent e;
  e.kind = RuntimeEventKind::gpu_surface_resized;
  e.gpuResized = p;
  if (auto r = dispatchEvent(rt, app, e); !r) {
    VORLIN_TRY(recordAndMaybeStop(rt, "gpu_surface_resized", r.error(), {}));
  }
  const TraceField fields[] = {{"label", TraceValue::ofString(p.label)},
                               {"width", TraceValue::ofF64(static_cast<double>(p.width))},
                               {"height", TraceValue::ofF64(static_cast<double>(p.height))},
                               {"scale", TraceValue::ofF64(static_cast<double>(p.scale))}};
  log(rt, "gpu_surface.resize", "gpu surface resized", fields);
  return {};
}

Status handleGpuSurfaceInput(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  // A copy: the routing may dispatch nested platform events.
  const platform::types::GpuSurfaceInput input = ev.gpuInput;
  if (auto r = gpu_surface_events::dispatchGpuSurfaceInput(rt, app, input); !r) {
    return recordAndMaybeStop(rt, "gpu_surface_input", r.error(), {});
  }
  return {};
}

Status handleGpuSurfaceScrollDriver(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const auto& p = ev.scrollDriver;
  if (rt.views.empty()) return {};
  const auto found = canvas_frame::runtimeFindViewIndex(rt, p.windowId, p.label);
  if (!found || !isCanvasView(rt, *found)) return {};
  const size_t viewIndex = *found;
  view::RuntimeView& v = rt.views[viewIndex];

  // The next surface frame measures the scroll's input latency.
  if (p.timestampNs != 0) {
    v.surface.pendingInputNs = p.timestampNs;
    v.timing.inputTimestampNs = p.timestampNs;
  }
  keepDriverOffset(v, p.driverId, p.offsetX, p.offsetY);
  if (p.driverId == 0) return {};

  const auto driven = view_widget_tree::findWidgetNode(v, p.driverId);
  if (!driven) return {};
  const size_t nodeIndex = *driven;
  WidgetLayoutNode& node = v.widgets.layoutNodes[nodeIndex];
  const bool virtualList = node.widget.virtualized != 0;
  if (node.widget.kind != WidgetKind::scroll || (virtualList && node.widget.itemCount == 0)) return {};

  const Rect content = view_widget_scroll::canvasWidgetScrollViewport(node);
  if (!(content.width > 0) || !(content.height > 0)) return {};
  const auto current = view_widget_scroll::canvasWidgetScrollState(v, nodeIndex, node, content);

  // A virtual list scrolls vertically whatever its axes say.
  const bool takeY = !(node.widget.scrollAxes == 1 && !virtualList);
  const bool takeX = !(node.widget.scrollAxes == 0 || virtualList);
  const float newX = takeX ? p.offsetX : current.offsetX;
  const float newY = takeY ? p.offsetY : current.offsetY;
  const float velocityX = takeX ? 0.0f : current.velocityX;
  const float velocityY = takeY ? 0.0f : current.velocityY;
  if (nodeIndex < v.widgets.scrollStates.size()) {
    v.widgets.scrollStates[nodeIndex] = {newX,
                                         newY,
                                         velocityX,
                                         velocityY,
                                         current.viewportWidth,
                                         current.viewportHeight,
                                         current.contentWidth,
                                         current.contentHeight};
  }
  if (newX == current.offsetX && newY == current.offsetY) return {};

  node.widget.scrollX = newX;
  node.widget.value = newY;
  view_widget_scroll::translateCanvasWidgetScrollDescendants(v, nodeIndex, current.offsetX - newX,
                                                             current.offsetY - newY);
  view_widget_scroll::noteCanvasWidgetScrollPending(v, node.widget.id);

  if (auto r = finishDrivenScroll(rt, app, viewIndex, nodeIndex); !r) {
    return recordAndMaybeStop(rt, "gpu_surface_scroll_driver", r.error(), {});
  }
  return {};
}

Status handleWidgetAccessibilityAction(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  const auto& p = ev.accessibilityAction;
  canvas_widget_state::CanvasWidgetAccessibilityRequest request;
  request.widgetId = p.widgetId;
  request.text = p.text;
  if (p.hasSelection) {
    request.selectionStart = p.selectionStart;
    request.selectionEnd = p.selectionEnd;
    request.hasSelection = true;
    request.selectionInUtf16 = true;
  }
  request.action = canvas_widget_state::accessibilityActionOfPlatformCode(p.action);
  if (auto r = canvas_widget_state::dispatchCanvasWidgetAccessibilityAction(rt, app, p.windowId, p.label, request);
      !r) {
    return recordAndMaybeStop(rt, "widget_accessibility_action", r.error(), {});
  }
  return {};
}

// The delivery records an application failure under "audio" or "video"
// itself; nothing more is recorded here.
Status handleAudio(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::audio;
  e.audio = ev.audio;
  return dispatchEvent(rt, app, e);
}

Status handleVideo(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::video;
  e.video = ev.video;
  return dispatchEvent(rt, app, e);
}

}  // namespace vorlin::runtime::flow
