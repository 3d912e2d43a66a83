#pragma once
// A stand-in for the canvas frame planner, just enough to hand a stored
// display list to the software renderer: one pass, the clip, opacity and
// transform scopes folded into each drawing command, device bounds computed.
// Batches, resources, overrides and damage belong to the real planner.
#include <cstdint>
#include <span>

#include "vorlin/draw/commands.hpp"
#include "vorlin/draw/frame.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::interim_plan {

// Clip and opacity scopes nest at most this deep.
inline constexpr uint64_t kMaxScopeDepth = 32;

// Plans `list` into `storage` (one render command per drawing command that
// can show: opacity above 0, bounds present and not empty after clipping).
// The pass scissor is the union of the commands' bounds, absent without
// commands; scale 1, no full clear. RenderStackUnderflow for a pop without
// its push, RenderStackOverflow for a 33rd clip or opacity level,
// RenderListFull when storage runs out.
[[nodiscard]] Result<frame::CanvasRenderPass> planPass(std::span<const commands::CanvasCommand> list,
                                                       std::span<frame::CanvasRenderCommand> storage) noexcept;

// A whole frame of `list` for the software renderer: planned as above, at
// `scale` device pixels per point, the surface cleared whole first. What
// presents a canvas view and what renders a tree from the command line both
// draw this pass.
[[nodiscard]] Result<frame::CanvasRenderPass> planFullFrame(std::span<const commands::CanvasCommand> list,
                                                            std::span<frame::CanvasRenderCommand> storage,
                                                            float scale) noexcept;

}  // namespace vorlin::interim_plan
