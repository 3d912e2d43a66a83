#pragma once
// The object animations the frame planner plays, sampled by the surface
// frame (their curves are the layout tweens' easings).
#include <cstdint>

#include "vorlin/view/render_animation.hpp"

namespace vorlin::runtime::flow {

// What an object animation shows at `nowNs`, and whether it still moves.
struct RenderAnimationSample {
  render_animation::SampledAnimationState state;
  bool running = false;
};

// The frame planner's reading of `animation` at `nowNs`. Progress is 0
// until the start (`startNs` plus the delay) and 1 for a duration of 0;
// a once-animation then runs over its duration and stays at 1, a
// back-and-forth one goes forwards for one duration and backwards for the
// next, a looping one starts again at 0 after every duration. The progress
// is eased by the record's curve (its spring for curve 3); the transform is
// the from-to interpolation when both ends are set, times a turn by the
// eased share of a full circle about the rotation centre when it rotates
// (clockwise on screen), and absent when neither applies; the opacity is
// the from-to interpolation, cut to 0..1, when both ends are set. It runs
// while it repeats or has not reached its end.
[[nodiscard]] RenderAnimationSample sampleRenderAnimation(const render_animation::RenderAnimation& animation,
                                                          uint64_t nowNs) noexcept;

// A sample of an animation that stopped and leaves its object as drawn
// without it (opacity 1 or unset, transform identity or unset): the
// animation can go.
[[nodiscard]] bool renderAnimationSpent(const RenderAnimationSample& sample) noexcept;

}  // namespace vorlin::runtime::flow
