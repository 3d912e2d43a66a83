#include "vorlin/runtime/canvas_widget_tween.hpp"

#include <cmath>

#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/view_widget_control.hpp"

namespace vorlin::runtime::canvas_widget_state {

Status startCanvasWidgetLayoutTweenForView(Runtime& rt, size_t viewIndex, const CanvasWidgetLayoutTweenRequest& request,
                                           bool motion) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidViewOptions);
  if (request.widgetId == 0 || !std::isfinite(request.target)) return fail(ErrorName::InvalidCommand);
  view::RuntimeView& v = rt.views[viewIndex];
  const auto index = view_widget_tree::findWidgetNode(v, request.widgetId);
  if (!index || v.widgets.layoutNodes[*index].widget.kind != WidgetKind::split) return fail(ErrorName::InvalidCommand);
  const float current = v.widgets.layoutNodes[*index].widget.value;
  auto& animations = v.widgets.splitAnimations;
  for (size_t i = 0; i < animations.size(); ++i) {
    if (animations[i].widgetId != request.widgetId) continue;
    if (animations[i].target == request.target) return {};
    animations.removeAt(i);
    break;
  }
  if (request.durationMs == 0 || !motion) {
    (void)VORLIN_TRY(view_widget_control::applyCanvasWidgetSplitFractionMoved(v, *index, true, request.target));
    rt.frameNeeded = true;
    return {};
  }
  if (animations.full()) return fail(ErrorName::ResourceLimitReached);
  view_widget_tree::SplitAnimation a;
  a.widgetId = request.widgetId;
  a.start = current;
  a.target = request.target;
  a.motion.durationMs = request.durationMs;
  a.motion.easing = request.easing;
  a.motion.springA = request.springA;
  a.motion.springB = request.springB;
  a.motion.springC = request.springC;
  (void)animations.push(a);
  rt.frameNeeded = true;
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_state
