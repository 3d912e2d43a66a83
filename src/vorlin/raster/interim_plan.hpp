#pragma once
// A stand-in for the canvas frame planner, just enough to hand a stored
// display list to the software renderer: one pass, the clip, opacity and
// transform scopes folded into each drawing command, the transforms of
// animated objects laid over theirs, device bounds computed. Batches,
// resources and damage belong to the real planner.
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
// A drawing command whose object id has an entry in `overrides` (sorted by
// object id; the first of equal ids counts) draws under the current
// transform times the override's. The pass scissor is the union of the
// commands' bounds, absent without commands; scale 1, no full clear.
// RenderStackUnderflow for a pop without its push, RenderStackOverflow for
// a 33rd clip or opacity level, RenderListFull when storage runs out.
[[nodiscard]] Result<frame::CanvasRenderPass> planPass(
    std::span<const commands::CanvasCommand> list, std::span<frame::CanvasRenderCommand> storage,
    std::span<const frame::CanvasRenderOverride> overrides = {}) noexcept;

// A whole frame of `list` for the software renderer: planned as above, at
// `scale` device pixels per point, the surface cleared whole first. What
// presents a canvas view and what renders a tree from the command line both
// draw this pass.
[[nodiscard]] Result<frame::CanvasRenderPass> planFullFrame(
    std::span<const commands::CanvasCommand> list, std::span<frame::CanvasRenderCommand> storage, float scale,
    std::span<const frame::CanvasRenderOverride> overrides = {}) noexcept;

}  // namespace vorlin::interim_plan
