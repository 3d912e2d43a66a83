#include "vorlin/runtime/gpu_surface_events.hpp"

#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_scroll.hpp"

namespace vorlin::runtime::gpu_surface_events {

// The least form: the routing to the view's widgets (hover, press, focus,
// wheel and kinetic scrolling, keys, text, edit shortcuts) arrives with the
// canvas widget runtime; until then the input is delivered as the
// gpu_surface_input runtime event alone, inside a refresh batch like the
// full routing, so the batch's end still refreshes what the delivery marked.
Status dispatchGpuSurfaceInput(Runtime& rt, const App& app, const platform::types::GpuSurfaceInput& input) noexcept {
  canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(rt);
  RuntimeEvent e;
  e.kind = RuntimeEventKind::gpu_surface_input;
  e.gpuInput = input;
  const Status delivered = flow::dispatchEvent(rt, app, e);
  const Status ended = canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt);
  if (!delivered) return delivered;
  return ended;
}

namespace {

bool canvasView(const Runtime& rt, size_t viewIndex) noexcept {
  return viewIndex < rt.views.size() && rt.views[viewIndex].kind == platform::types::ViewKind::gpu_surface;
}

}  // namespace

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
    const auto index = view_widget_tree::findWidgetNode(v, id);
    if (!index) continue;
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_resize;
    e.canvas.windowId = v.windowId;
    e.canvas.label = v.label.view();
    e.canvas.widgetId = id;
    // The split's fraction.
    e.canvas.value = v.widgets.layoutNodes[*index].widget.value;
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  return {};
}

}  // namespace vorlin::runtime::gpu_surface_events
