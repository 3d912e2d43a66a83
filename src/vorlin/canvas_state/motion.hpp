#pragma once
// How far a timed motion (a split tween, a layout transition, an object
// animation) has come, and its eased value along one of the four curves.
#include <cstdint>

#include "vorlin/canvas_state/widget_state.hpp"

namespace vorlin::runtime::canvas_widget_state {

using view_widget_tree::LayoutTweenEasing;

// How far a motion of `durationMs` started at `startNs` is at `nowNs`, 0
// to 1, in f32: 1 for a duration of 0, 0 while `nowNs` is not after the
// start, 1 once the duration is up.
[[nodiscard]] float layoutTweenProgress(uint32_t durationMs, uint64_t startNs, uint64_t nowNs) noexcept;

// The eased value of progress `t` along curve `easing`, in
// f32: t, t·t·(3 − 2t), 1 − (1 − t)³, or the spring 1 − cos(ωt)·exp(−ct/24m)
// with ω = √(k/m) — the spring's time is the progress itself, it is 0 up to
// t = 0 and 1 from t = 1, and it is limited to 0..1. Mass below 0.001 (or
// not a number) counts as 0.001, stiffness below 1 as 1, damping below
// 0.001 as 0.001.
[[nodiscard]] float canvasEasedValue(LayoutTweenEasing easing, float t, float mass, float stiffness,
                                     float damping) noexcept;

}  // namespace vorlin::runtime::canvas_widget_state
