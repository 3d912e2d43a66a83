/*
 * Walks a display list once, in order, holding the current clip, opacity and transform, and writes
 * a render command with those folded in for each drawing command that would show. Clip and opacity
 * are saved on fixed stacks by a push and restored by its pop, while the transform just
 * accumulates. A drawing command is then tested for opacity, given its override, bounded in device
 * space, clipped and stored. The full-frame planner wraps this walk and sets the scale and the
 * clear on its result.
 */
#include "vorlin/raster/interim_plan.hpp"

#include <algorithm>

#include "vorlin/raster/reference.hpp"
#include "vorlin/root/fminmax.hpp"

namespace vorlin::interim_plan {

using commands::Affine;
using commands::CanvasCommandKind;
using commands::OptionalRect;
using commands::Rect;

namespace {

// current × m: m applies first.
Affine compose(const Affine& cur, const Affine& m) noexcept {
  // The translation of `m` goes through the linear part of `cur`: under a scale of 2, a move by 10
  // adds 20 to cur.tx.
  return Affine{cur.a * m.a + cur.c * m.b,
                cur.b * m.a + cur.d * m.b,
                cur.a * m.c + cur.c * m.d,
                cur.b * m.c + cur.d * m.d,
                cur.a * m.tx + cur.c * m.ty + cur.tx,
                cur.b * m.tx + cur.d * m.ty + cur.ty};
}

// The overlap of two normalised rects; no overlap leaves a zero size.
Rect intersect(Rect a, Rect b) noexcept {
  const float x0 = fmax(a.x, b.x), y0 = fmax(a.y, b.y);
  const float x1 = fmin(a.x + a.width, b.x + b.width), y1 = fmin(a.y + a.height, b.y + b.height);
  return Rect{x0, y0, fmax(x1 - x0, 0.0f), fmax(y1 - y0, 0.0f)};
}

// The override of object `id`: the first entry with it, or none.
const frame::CanvasRenderOverride* overrideOf(std::span<const frame::CanvasRenderOverride> overrides,
                                              uint64_t id) noexcept {
  // Id 0 means the command belongs to no object. The search relies on the overrides being sorted
  // by id.
  if (id == 0 || overrides.empty()) return nullptr;
  const auto it = std::lower_bound(overrides.begin(), overrides.end(), id,
                                   [](const frame::CanvasRenderOverride& o, uint64_t v) { return o.objectId < v; });
  return it != overrides.end() && it->objectId == id ? &*it : nullptr;
}

}  // namespace

Result<frame::CanvasRenderPass> planPass(std::span<const commands::CanvasCommand> list,
                                         std::span<frame::CanvasRenderCommand> storage,
                                         std::span<const frame::CanvasRenderOverride> overrides) noexcept {
  OptionalRect clip{};
  float opacity = 1;
  Affine transform = commands::kIdentity;
  OptionalRect clipStack[kMaxScopeDepth];
  float opacityStack[kMaxScopeDepth];
  uint64_t clipDepth = 0, opacityDepth = 0, count = 0;
  OptionalRect scissor{};

  for (const commands::CanvasCommand& c : list) {
    const auto kind = c.kind();
    if (!kind) continue;
    switch (*kind) {
      case CanvasCommandKind::push_clip: {
        if (clipDepth == kMaxScopeDepth) return fail(ErrorName::RenderStackOverflow);
        clipStack[clipDepth++] = clip;
        // The clip is fixed in device space under the transform of this moment; later transform
        // commands do not move it. Cutting it with the outer clip means nesting can only narrow
        // it.
        Rect r = reference::deviceRect(c.pushClip.rect, transform);
        if (clip.present) r = intersect(r, clip.rect);
        clip = OptionalRect{r, true};
        continue;
      }
      case CanvasCommandKind::pop_clip:
        if (clipDepth == 0) return fail(ErrorName::RenderStackUnderflow);
        // Restores the saved value, as an intersection cannot be undone from its result; the same
        // goes for an opacity multiplied by 0.
        clip = clipStack[--clipDepth];
        continue;
      case CanvasCommandKind::push_opacity: {
        if (opacityDepth == kMaxScopeDepth) return fail(ErrorName::RenderStackOverflow);
        opacityStack[opacityDepth++] = opacity;
        const float o = c.pushOpacity.opacity;
        // Cut to 0..1, with NaN falling to 0 because it fails `o > 0`. Nested levels multiply: 0.5
        // inside 0.5 draws at 0.25.
        opacity *= o > 0 ? (o < 1 ? o : 1) : 0;
        continue;
      }
      case CanvasCommandKind::pop_opacity:
        if (opacityDepth == 0) return fail(ErrorName::RenderStackUnderflow);
        opacity = opacityStack[--opacityDepth];
        continue;
      case CanvasCommandKind::transform:
        transform = compose(transform, c.transform.matrix);
        continue;
      default:
        break;
    }
    if (!(opacity > 0)) continue;
    const OptionalRect local = c.bounds();
    if (!local.present) continue;
    const uint64_t id = c.objectId();
    const frame::CanvasRenderOverride* moved = overrideOf(overrides, id);
    // An override's opacity outside 0..1 (or NaN) is cut to it.
    const float faded = moved != nullptr && moved->hasOpacity ? opacity * clamp01(moved->opacity) : opacity;
    if (!(faded > 0)) continue;
    // The override applies first, in the object's own coordinates, and the list's transform after
    // it.
    const Affine drawn = moved != nullptr && moved->hasTransform ? compose(transform, moved->transform) : transform;
    Rect bounds = reference::deviceRect(local.rect, drawn);
    if (clip.present) bounds = intersect(bounds, clip.rect);
    // Phrased as a negated test so that NaN sizes are dropped too.
    if (!(bounds.width > 0 && bounds.height > 0)) continue;
    // Checked only once a command is known to show, so hidden commands take no storage and a list
    // longer than `storage` can still fit.
    if (count == storage.size()) return fail(ErrorName::RenderListFull);
    frame::CanvasRenderCommand& out = storage[count++];
    out.command = c;
    out.objectId = id != 0 ? std::optional<uint64_t>(id) : std::nullopt;
    out.opacity = faded;
    out.clip = clip;
    out.transform = drawn;
    out.localBounds = local.rect;
    out.bounds = bounds;
    scissor = commands::unionOptionalBounds(scissor, OptionalRect{bounds, true});
  }
  frame::CanvasRenderPass pass;
  // The pass points into the caller's storage, which must outlive it and stay unchanged while it
  // is in use.
  pass.commands = storage.data();
  pass.commandCount = count;
  pass.scissor = scissor;
  return pass;
}

Result<frame::CanvasRenderPass> planFullFrame(std::span<const commands::CanvasCommand> list,
                                              std::span<frame::CanvasRenderCommand> storage, float scale,
                                              std::span<const frame::CanvasRenderOverride> overrides) noexcept {
  frame::CanvasRenderPass pass = VORLIN_TRY(planPass(list, storage, overrides));
  // Only recorded on the pass: the bounds and scissor were computed without it.
  pass.scale = scale;
  pass.fullClear = true;
  return pass;
}

}  // namespace vorlin::interim_plan
