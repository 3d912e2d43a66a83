#include "vorlin/runtime/gpu_surface_events.hpp"

#include <cmath>
#include <initializer_list>
#include <optional>

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/gpu_surface_input.hpp"
#include "vorlin/runtime/gpu_surface_keyboard.hpp"
#include "vorlin/runtime/gpu_surface_pointer.hpp"
#include "vorlin/runtime/gpu_surface_secondary.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/view/view_widget_focus.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::gpu_surface_events {

using namespace gpu_surface_input;
using gpu_surface_keyboard::KeyOutcome;
using gpu_surface_pointer::Routing;

namespace {

// Delivers the view's slider changes in the order they happened, the list
// emptied first; ids whose node is gone or no slider are dropped.
Status dispatchPendingCanvasWidgetChangeEvents(Runtime& rt, const App& app, size_t viewIndex) noexcept {
  if (!canvasView(rt, viewIndex) || rt.views[viewIndex].widgets.pendingChangeIds.empty()) return {};
  const auto taken = rt.views[viewIndex].widgets.pendingChangeIds;
  rt.views[viewIndex].widgets.pendingChangeIds.clear();
  for (const uint64_t id : taken) {
    if (!canvasView(rt, viewIndex)) return {};
    const view::RuntimeView& v = rt.views[viewIndex];
    const auto index = id != 0 ? view_widget_tree::findWidgetNode(v, id) : std::nullopt;
    if (!index || v.widgets.layoutNodes[*index].widget.kind != WidgetKind::slider) continue;
    RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_change, v, id);
    e.canvas.value = v.widgets.layoutNodes[*index].widget.value;
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  return {};
}

Status deliverInput(Runtime& rt, const App& app, const GpuSurfaceInput& input) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::gpu_surface_input;
  e.gpuInput = input;
  return flow::dispatchEvent(rt, app, e);
}

void endDeferral(Runtime& rt) noexcept {
  if (rt.refreshBatch.accessibilityDeferDepth > 0) --rt.refreshBatch.accessibilityDeferDepth;
}

// A failed step: the batch is closed (a failing close leaves the marks of
// the outermost batch behind), the deferral ends, and the step's error is
// returned. Both counters are back where the dispatch found them.
Status errorExit(Runtime& rt, ErrorName error) noexcept {
  if (!canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt))
    canvas_widget_display::dropRefreshMarksOfClosedBatch(rt);
  endDeferral(rt);
  return fail(error);
}

}  // namespace

Status dispatchGpuSurfaceInput(Runtime& rt, const App& app, const GpuSurfaceInput& input) noexcept {
  const auto& services = rt.options.platform.services;
  const size_t labelSize = input.label.size();
  if (services.noteGpuSurfaceInput != nullptr && labelSize >= 1 && labelSize <= view::kViewLabelBytes) {
    (void)services.noteGpuSurfaceInput(services.context, input.windowId, input.label);
  }
  // The secondary button's pointer inputs take the context-menu path, which
  // repaints on its own, outside a batch.
  if (input.button == 1 && pointerKind(input))
    return gpu_surface_secondary::dispatchSecondaryButtonInput(rt, app, input);

  // One refresh level and two deferral levels: the second deferral outlives
  // the refresh, so the publications of step 20 go out together.
  canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(rt);
  ++rt.refreshBatch.accessibilityDeferDepth;

  if (const auto v = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label); v && input.timestampNs != 0) {
    // The widget clock (tooltips, animations) reads the later of this and
    // the last frame's time.
    rt.views[*v].timing.inputTimestampNs = input.timestampNs;
  }
  const uint8_t kind = kindBits(input);
  if (kind == static_cast<uint8_t>(GpuSurfaceInputKind::pointer_down) ||
      kind == static_cast<uint8_t>(GpuSurfaceInputKind::key_down)) {
    if (auto s = setFocusedView(rt, input.windowId, input.label); !s) return errorExit(rt, s.error());
    rt.frameNeeded = true;
  }

  // The routes of this input's events stay put while they are delivered.
  const gpu_surface_pointer::ScratchLevel scratchLevel;
  Routing routing;
  if (auto r = gpu_surface_pointer::routeCanvasWidgetPointerInput(rt, input); !r) {
    return errorExit(rt, r.error());
  } else {
    routing = *r;
  }
  if (auto s = gpu_surface_pointer::runCanvasWidgetPointerSteps(rt, input, routing); !s) {
    return errorExit(rt, s.error());
  }
  std::optional<RuntimeEvent> drag;
  if (auto d = gpu_surface_pointer::prepareCanvasWidgetDrag(rt, input); !d) {
    return errorExit(rt, d.error());
  } else {
    drag = *d;
  }

  // On the stack: an event handler may dispatch another input meanwhile.
  KeyOutcome keys;
  if (auto r = gpu_surface_keyboard::runKeyboardSteps(rt, input, keys); !r) return errorExit(rt, r.error());

  // The events, in their fixed order; each step looks its view up again,
  // since the application may close views while it handles an event.
  const auto deliver = [&](const RuntimeEvent& e) noexcept { return flow::dispatchEvent(rt, app, e); };
  for (const uint64_t dismissed : {routing.dismissedId, keys.dismissedId}) {
    if (dismissed == 0) continue;
    if (const auto v = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label)) {
      if (auto s = deliver(canvasEvent(RuntimeEventKind::canvas_widget_dismiss, rt.views[*v], dismissed)); !s) {
        return errorExit(rt, s.error());
      }
    }
  }
  if (auto s = gpu_surface_pointer::deliverCanvasWidgetPointerEvent(rt, app, input, routing); !s) {
    return errorExit(rt, s.error());
  }
  if (drag && canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label)) {
    if (auto s = deliver(*drag); !s) return errorExit(rt, s.error());
  }
  if (auto s = gpu_surface_keyboard::deliverKeyboardEvents(rt, app, input, keys); !s) return errorExit(rt, s.error());
  if (const auto v = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label)) {
    if (auto s = dispatchPendingCanvasWidgetScrollEvents(rt, app, *v); !s) return errorExit(rt, s.error());
    if (auto s = dispatchPendingCanvasWidgetResizeEvents(rt, app, *v); !s) return errorExit(rt, s.error());
    if (auto s = dispatchPendingCanvasWidgetChangeEvents(rt, app, *v); !s) return errorExit(rt, s.error());
  }
  if (auto s = deliverInput(rt, app, input); !s) return errorExit(rt, s.error());

  if (auto closed = canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt); !closed) {
    // One more try over the views still marked, as an inner level of its
    // own so that no outer batch is closed by it; then the marks go.
    canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(rt);
    if (!canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt))
      canvas_widget_display::dropRefreshMarksOfClosedBatch(rt);
    endDeferral(rt);
    return closed;
  }
  // Views no frame is coming for publish now; a view with a frame
  // outstanding keeps its mark for that frame.
  for (size_t i = 0; i < rt.views.size(); ++i) {
    view::RuntimeView& v = rt.views[i];
    if (!v.widgets.a11yPublishDeferred || v.surface.frameRequested) continue;
    v.widgets.a11yPublishDeferred = false;
    if (auto s = canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, i, false); !s) {
      endDeferral(rt);
      return s;
    }
  }
  endDeferral(rt);
  return {};
}

Status dispatchPendingCanvasWidgetScrollEvents(Runtime& rt, const App& app, size_t viewIndex) noexcept {
  if (!canvasView(rt, viewIndex) || rt.views[viewIndex].widgets.pendingScrollIds.empty()) return {};
  // Taken before anything is delivered: the application may scroll again
  // while it handles an event, and those ids belong to the next delivery.
  const auto taken = rt.views[viewIndex].widgets.pendingScrollIds;
  rt.views[viewIndex].widgets.pendingScrollIds.clear();
  for (const uint64_t id : taken) {
    // The application may close views while it handles an event.
    if (!canvasView(rt, viewIndex)) return {};
    const view::RuntimeView& v = rt.views[viewIndex];
    const auto index = view_widget_tree::findWidgetNode(v, id);
    if (!index) continue;
    const WidgetLayoutNode& node = v.widgets.layoutNodes[*index];
    if (node.widget.kind != WidgetKind::scroll) continue;
    const Rect viewport = view_widget_scroll::canvasWidgetScrollViewport(node);
    if (!(viewport.width > 0) || !(viewport.height > 0)) continue;
    const auto s = view_widget_scroll::canvasWidgetScrollState(v, *index, node, viewport);
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_scroll;
    e.canvas.windowId = v.windowId;
    e.canvas.label = v.label.view();
    e.canvas.widgetId = id;
    e.scroll = {s.offsetX,       s.offsetY,        s.velocityX,    s.velocityY,
                s.viewportWidth, s.viewportHeight, s.contentWidth, s.contentHeight};
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  return {};
}

Status dispatchPendingCanvasWidgetResizeEvents(Runtime& rt, const App& app, size_t viewIndex) noexcept {
  if (!canvasView(rt, viewIndex) || rt.views[viewIndex].widgets.pendingResizeIds.empty()) return {};
  const auto taken = rt.views[viewIndex].widgets.pendingResizeIds;
  rt.views[viewIndex].widgets.pendingResizeIds.clear();
  for (const uint64_t id : taken) {
    if (!canvasView(rt, viewIndex)) return {};
    const view::RuntimeView& v = rt.views[viewIndex];
    const auto index = id != 0 ? view_widget_tree::findWidgetNode(v, id) : std::nullopt;
    if (!index || v.widgets.layoutNodes[*index].widget.kind != WidgetKind::split) continue;
    RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_resize, v, id);
    // The split's fraction; while a tween moves it, where the tween ends:
    // the application hears of the fraction it will settle at.
    e.canvas.value = v.widgets.layoutNodes[*index].widget.value;
    for (const auto& tween : v.widgets.layoutTweens) {
      if (tween.widgetId == id) e.canvas.value = tween.target;
    }
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  return {};
}

}  // namespace vorlin::runtime::gpu_surface_events
