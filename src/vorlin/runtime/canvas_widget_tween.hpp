#pragma once
// Layout tweens of a canvas view: a split widget's fraction moving to a
// target over a duration, as a running split animation of the view.
#include <cstddef>
#include <cstdint>

#include "vorlin/root/result.hpp"
#include "vorlin/runtime/view_widget_tree.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_widget_state {

struct CanvasWidgetLayoutTweenRequest {
  uint64_t widgetId = 0;  // a split widget; 0 is refused
  float target = 0;       // the split fraction to reach; must be finite
  uint32_t durationMs = 0;
  view_widget_tree::CanvasEasing easing = view_widget_tree::CanvasEasing::ease_out_cubic;
  float springA = 0, springB = 0, springC = 0;
};

inline constexpr size_t kMaxLayoutTweensPerView = view_widget_tree::kMaxSplitAnimations;  // 8

// Starts (or retargets) the tween of a split widget of view `viewIndex`.
// A running tween of the widget with the same target is left alone; a
// duration of 0 or `motion` false applies the target at once. InvalidCommand
// for id 0, a non-finite target or a widget that is no split of the view;
// ResourceLimitReached when 8 tweens already run; InvalidViewOptions for a
// view index out of range.
[[nodiscard]] Status startCanvasWidgetLayoutTweenForView(Runtime& runtime, size_t viewIndex,
                                                         const CanvasWidgetLayoutTweenRequest& request,
                                                         bool motion) noexcept;

}  // namespace vorlin::runtime::canvas_widget_state
