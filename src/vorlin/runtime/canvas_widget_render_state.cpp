// Whether the interaction state a canvas view paints with changed, and what
// a change asks of the next frame.
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::canvas_widget_events {

namespace {

bool samePoint(const std::optional<commands::Point>& a, const std::optional<commands::Point>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->x == b->x && a->y == b->y);
}

}  // namespace

bool canvasWidgetRenderStatesEqual(const WidgetRenderState& a, const WidgetRenderState& b) noexcept {
  // std::optional compares presence first: two absent ids are equal, a
  // present and an absent one differ. The accordions that are closing are
  // animation state, not interaction state, and are left out.
  return a.viewFocused == b.viewFocused && a.focused == b.focused && a.focusVisible == b.focusVisible &&
         a.hovered == b.hovered && a.pressed == b.pressed && samePoint(a.hoverPoint, b.hoverPoint);
}

Status invalidateForCanvasWidgetRenderStateChange(Runtime& rt, size_t viewIndex, const WidgetRenderState&,
                                                  const WidgetRenderState&) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  const view::RuntimeView& v = rt.views[viewIndex];
  // Only canvas views paint widgets with a render state.
  if (v.kind != platform::types::ViewKind::gpu_surface) return {};
  // The whole view is damaged for now: the bounds of just the widgets whose
  // look depends on the changed ids (focus rings, hover and press fills)
  // come with the canvas widget runtime, which measures them from its
  // painters' invalidation rules.
  // Damage is kept in window coordinates; a parent chain that cannot be
  // followed leaves the frame as stored rather than losing the damage.
  const auto absolute = window_view_runtime::absoluteViewFrame(rt, v.windowId, v.label.view(), 0);
  const platform::types::Rect f = absolute ? *absolute : v.frame;
  if (rt.damage.size() < kMaxDamage) (void)rt.damage.push({f.x, f.y, f.width, f.height});
  rt.frameNeeded = true;
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_events
