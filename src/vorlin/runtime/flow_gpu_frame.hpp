#pragma once
// The motion arithmetic of the surface frame, shared by split animations
// and layout transitions.
#include <cstdint>

#include "vorlin/runtime/view_widget_tree.hpp"

namespace vorlin::runtime::flow {

// Progress of a started motion at `nowNs`: the elapsed share of its
// duration, 0..1; a duration of 0 is done at once.
[[nodiscard]] float canvasMotionProgress(const view_widget_tree::CanvasMotion& motion, uint64_t nowNs) noexcept;

// The eased value of progress `p`: linear, smoothstep, ease-out cubic, or a
// damped spring with parameters a, b and c (clamped to 0..1, 0 for p <= 0).
[[nodiscard]] float canvasEasedValue(view_widget_tree::CanvasEasing easing, float p, float a, float b,
                                     float c) noexcept;

}  // namespace vorlin::runtime::flow
