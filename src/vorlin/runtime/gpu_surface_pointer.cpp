#include "vorlin/runtime/gpu_surface_pointer.hpp"

#include <cmath>

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/gpu_surface_input.hpp"
#include "vorlin/view/view_widget_focus.hpp"

namespace vorlin::runtime::gpu_surface_pointer {

using namespace gpu_surface_input;

// Inputs of other kinds, an empty label, a window that is not open and a
// view that is no canvas are not routed; a label too long to name a view
// is an error.
Result<Routing> routeCanvasWidgetPointerInput(const Runtime& rt, const GpuSurfaceInput& input) noexcept {
  Routing r;
  const uint8_t kind = kindBits(input);
  if (kind > 5) return r;
  const std::string_view label = input.label;
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  if (label.empty() || !windowOpen(rt, input.windowId)) return r;
  const auto index = canvas_frame::runtimeFindViewIndex(rt, input.windowId, label);
  if (!index || !canvasView(rt, *index)) return r;
  r.routed = true;
  r.viewIndex = *index;
  r.phase = pointerPhase(kind);
  const view::RuntimeView& v = rt.views[*index];
  // Before the first emit the view has no tokens of its own: the defaults
  // place the same frames.
  static const tokens::DesignTokens kDefaultTokens{};
  const tokens::DesignTokens& tokens = v.widgets.emitTokens ? *v.widgets.emitTokens : kDefaultTokens;
  if (std::isfinite(input.x) && std::isfinite(input.y)) {
    r.hit = widget_routing::hitTestWidgetLayout(v.widgets.layoutNodes.span(), {input.x, input.y}, tokens);
  }
  return r;
}

// A press moves keyboard focus to the widget it hit when that widget takes
// focus, and away from every widget otherwise; text inputs and terminals
// show their focus ring.
Status updateCanvasWidgetFocusFromPointer(Runtime& rt, const Routing& r) noexcept {
  if (!r.routed || r.phase != 1 || !canvasView(rt, r.viewIndex)) return {};
  view::RuntimeView& v = rt.views[r.viewIndex];
  uint64_t focus = 0, visible = 0;
  if (r.hit.found) {
    const auto target = widget_routing::focusTargetFromLayoutNode(v.widgets.layoutNodes.span(), r.hit.index);
    focus = target.present ? r.hit.id : 0;
    const bool ring = r.hit.kind == WidgetKind::terminal || widget_kinds::isTextInputKind(r.hit.kind);
    visible = focus != 0 && ring ? focus : 0;
  }
  auto& w = v.widgets;
  if (w.focusedWidgetId == focus && w.focusVisibleWidgetId == visible) return {};
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
  w.focusedWidgetId = focus;
  w.focusVisibleWidgetId = visible;
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(v);
  return canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, r.viewIndex, before, after);
}

RuntimeEvent pointerEvent(const Runtime& rt, const Routing& r) noexcept {
  const view::RuntimeView& v = rt.views[r.viewIndex];
  RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_pointer, v, r.hit.found ? r.hit.id : 0);
  e.pointer.phase = r.phase;
  // Counting double and triple presses comes with the pointer steps.
  e.pointer.clickCount = 1;
  e.pointer.hitWidgetId = r.hit.id;
  e.pointer.hasHit = r.hit.found;
  e.pointer.pressedWidgetId = v.widgets.pressedWidgetId;
  e.pointer.hasPressed = v.widgets.pressedWidgetId != 0;
  return e;
}

}  // namespace vorlin::runtime::gpu_surface_pointer
