#pragma once
// Render animations of the main view: after every main rebuild the app's
// `animationsFn` says which drawn objects animate now; the list goes to the
// main canvas view (whose frame planner plays it), the area those objects
// can reach is damaged and a frame is asked for. The damage is the union of
// what the objects can cover: their commands' bounds, those bounds under the
// from and to transforms, and the square a rotation sweeps; the whole view
// only when none of them is found in the display list.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/render_animation.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::ui_app {

using render_animation::kMaxRenderAnimations;
using render_animation::RenderAnimation;
using render_animation::SampledAnimationState;

// The main canvas view of the window, as the loop's reconciliations resolve
// it: WindowNotFound when the window is not open in the runtime's table; an
// empty label InvalidViewOptions, one over 64 bytes ViewLabelTooLarge; no
// such view ViewNotFound; a view that is no canvas InvalidViewOptions.
[[nodiscard]] Result<size_t> resolveMainCanvasView(const Runtime& runtime, uint64_t windowId,
                                                   std::string_view label) noexcept;

// The bounding box of `rect`'s four corners under `m`.
[[nodiscard]] commands::Rect transformedBounds(commands::Rect rect, const commands::Affine& m) noexcept;
// The square centred on `center` whose half side is the farthest corner of
// `rect` from it: everything the rectangle covers while it turns about it.
[[nodiscard]] commands::Rect rotationSquare(commands::Rect rect, commands::Point center) noexcept;

// Where an animation's damage goes, in view coordinates: the union of the
// matched objects' reach, with whether anything matched and whether some
// reach could not be bounded (a non-finite transform, say).
struct AnimationDamage {
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool any = false;        // some rectangle went into the union
  bool matched = false;    // some state or animation found its command
  bool unbounded = false;  // some reach was not finite: the whole view
};

// The damage of replacing `sampled` (the states the last frame drew) by
// `animations`, over the display list `list`: each finds the first command
// with its object id among the drawing kinds.
[[nodiscard]] AnimationDamage animationDamage(std::span<const commands::CanvasCommand> list,
                                              std::span<const SampledAnimationState> sampled,
                                              std::span<const RenderAnimation> animations) noexcept;

// The per-thread buffer `animationsFn` writes into (2048 records).
[[nodiscard]] std::span<RenderAnimation> renderAnimationScratch() noexcept;

// Hands the first `count` records of `animations` to the main canvas view
// `label` of the window: the view is resolved first (its errors), then a
// count over 2048 is RenderAnimationListFull and an object id 0
// InvalidViewOptions, and on any error the view keeps its list. Without new
// animations, or a list or sampled states of the app's, nothing happens.
// Otherwise the damage goes into the runtime's list (at most 8 rectangles),
// a full redraw is asked for, the app's entries of the view's list are
// replaced and a frame requested. The entries the view keeps itself (its
// caret blink, skeletons and spinners) stay after the app's, as far as the
// 2048 leave room.
[[nodiscard]] Status applyRenderAnimations(Runtime& runtime, uint64_t windowId, std::string_view label,
                                           std::span<const RenderAnimation> animations, size_t count) noexcept;

// After a main rebuild: the app's animations for its current tree.
template <class App>
[[nodiscard]] Status scheduleAnimations(App& app, Runtime& rt, uint64_t windowId) noexcept {
  if (app.options.animationsFn == nullptr || !app.state.treeValid) return {};
  const std::span<RenderAnimation> buffer = renderAnimationScratch();
  const size_t count =
      app.options.animationsFn(app.model, app.state.tree, app.state.mainCanvasViewId, buffer.data(), buffer.size());
  return applyRenderAnimations(rt, windowId, app.options.canvasLabel, buffer, count);
}

}  // namespace vorlin::runtime::ui_app
