/*
 * Turns a display list into a planned frame and, once that frame is committed, stores what the
 * next plan compares against. Planning walks the list into flat render commands, applies
 * overrides, groups the result into batches, plans pipelines and resources against the view's
 * caches, and finally works out which part of the surface must be repainted. The planner reads the
 * view's state but leaves it alone; only the commit writes it, so a frame has to be committed
 * before the next plan can treat it as the previous one. Results are spans into storage the caller
 * lends, and they stay valid only as long as that storage is untouched.
 */
#include "vorlin/draw/frame_plan.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/draw/frame_damage.hpp"
#include "vorlin/draw/gpu_commands.hpp"
#include "vorlin/draw/render_fingerprints.hpp"
#include "vorlin/root/fminmax.hpp"

namespace vorlin::frame {

namespace {

using commands::CanvasCommandKind;

// The overlap of two normalised rectangles; none leaves a zero size.
Rect intersect(Rect a, Rect b) noexcept {
  // The corners are the larger of the near edges and the smaller of the far ones. For {0,0,10,10}
  // and {20,0,5,5}, x runs from 20 to 10, so the width of -10 is raised to 0 and `nonEmpty`
  // rejects the result.
  const float x0 = fmax(a.x, b.x), y0 = fmax(a.y, b.y);
  const float x1 = fmin(a.x + a.width, b.x + b.width), y1 = fmin(a.y + a.height, b.y + b.height);
  return Rect{x0, y0, fmax(x1 - x0, 0.0f), fmax(y1 - y0, 0.0f)};
}

// A NaN side fails the comparison too, so such a rectangle counts as empty.
bool nonEmpty(const Rect& r) noexcept { return r.width > 0 && r.height > 0; }

// The union of two bounds where an empty side counts for nothing.
OptionalRect unite(OptionalRect acc, const Rect& r) noexcept {
  // Without this return, a zero-size rectangle at some distant position would still stretch the
  // union out to its corner.
  if (!nonEmpty(r)) return acc;
  return commands::unionOptionalBounds(acc, OptionalRect{r, true});
}

// The first override of each object id, found through `order`: the
// overrides' indices sorted by (object id, index).
class OverrideIndex {
 public:
  // Both spans are borrowed and `order` is overwritten, so they must outlive the index, and two
  // indexes alive together need separate order arrays.
  OverrideIndex(std::span<const CanvasRenderOverride> overrides, std::span<uint32_t> order) noexcept
      : overrides_(overrides), order_(order.first(std::min(order.size(), overrides.size()))) {
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    // Ties are broken by index so that the lower bound in `find` lands on the earliest override of
    // an id. Ids 7, 3, 7 sort to the indices 1, 0, 2, and looking up 7 gives override 0.
    std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
      const uint64_t ia = overrides_[a].objectId, ib = overrides_[b].objectId;
      return ia != ib ? ia < ib : a < b;
    });
  }

  [[nodiscard]] const CanvasRenderOverride* find(uint64_t id) const noexcept {
    // Zero stands for a command without an object id, so an override carrying id 0 matches
    // nothing.
    if (id == 0) return nullptr;
    if (order_.size() < overrides_.size()) {
      // No room to sort: the first in list order, by a scan.
      for (const CanvasRenderOverride& o : overrides_) {
        if (o.objectId == id) return &o;
      }
      return nullptr;
    }
    const auto it = std::lower_bound(order_.begin(), order_.end(), id,
                                     [this](uint32_t i, uint64_t v) { return overrides_[i].objectId < v; });
    return it != order_.end() && overrides_[*it].objectId == id ? &overrides_[*it] : nullptr;
  }

 private:
  std::span<const CanvasRenderOverride> overrides_;
  std::span<uint32_t> order_;
};

bool allZero(const uint64_t (&budgets)[kFrameBudgetCount]) noexcept {
  return std::all_of(std::begin(budgets), std::end(budgets), [](uint64_t b) { return b == 0; });
}

// Step 9: the pipelines of the batches in order of first use against the
// view's cache, then the cache's unused entries evicted.
struct PipelinePlan {
  std::span<const CanvasPipelineCacheEntry> pipelines;
  std::span<const CanvasPipelineAction> actions;
};
Result<PipelinePlan> planPipelines(std::span<const CanvasRenderBatch> batches,
                                   std::span<const CanvasPipelineCacheEntry> cache, uint64_t frameIndex,
                                   std::span<CanvasPipelineCacheEntry> pipelines,
                                   std::span<CanvasPipelineAction> actions) noexcept {
  // The fixed limit applies even when the caller lends more room, because the next plan tracks
  // cache use in an array of kMaxFramePipelines flags.
  const uint64_t pipelineRoom = std::min<uint64_t>(pipelines.size(), kMaxFramePipelines);
  const uint64_t actionRoom = std::min<uint64_t>(actions.size(), kMaxPipelineActions);
  uint64_t used = 0, acted = 0;
  // One flag per cache entry, set when a batch still uses it; the entries left unset are evicted
  // at the end.
  bool cacheUsed[kMaxFramePipelines] = {};
  for (uint64_t b = 0; b < batches.size(); ++b) {
    const GpuCommandPipeline p = batches[b].pipeline;
    bool seen = false;
    for (uint64_t i = 0; i < used && !seen; ++i) seen = pipelines[i].pipeline == p;
    if (seen) continue;
    // Checked before either array is written, since a new pipeline takes one slot in each.
    if (used == pipelineRoom || acted == actionRoom) return fail(ErrorName::RenderPipelineCacheListFull);
    CanvasPipelineAction& a = actions[acted++];
    // Starts as an upload with no cache index and becomes a retain if the cache already has the
    // pipeline. With solid and image cached and batches solid, path, solid, the actions are:
    // retain solid (batch 0, cache 0), upload path (batch 1), evict image (cache 1).
    a = CanvasPipelineAction{b, std::nullopt, CanvasCacheActionKind::upload, p};
    for (uint64_t c = 0; c < cache.size() && c < kMaxFramePipelines; ++c) {
      if (cache[c].pipeline == p) {
        a.cacheIndex = c;
        a.action = CanvasCacheActionKind::retain;
        cacheUsed[c] = true;
        break;
      }
    }
    pipelines[used++] = CanvasPipelineCacheEntry{frameIndex, p};
  }
  // Evictions follow all uploads and retains and carry only a cache index, as no batch refers to
  // them. They share the same action room, so a long eviction list can also fail the plan.
  for (uint64_t c = 0; c < cache.size() && c < kMaxFramePipelines; ++c) {
    if (cacheUsed[c]) continue;
    if (acted == actionRoom) return fail(ErrorName::RenderPipelineCacheListFull);
    actions[acted++] = CanvasPipelineAction{std::nullopt, c, CanvasCacheActionKind::evict, cache[c].pipeline};
  }
  return PipelinePlan{pipelines.first(used), actions.first(acted)};
}

}  // namespace

// The names come from the same macro list as the enumerators, which keeps index and name in step;
// a value past the list gives an empty view.
std::string_view gpuCommandPipelineName(GpuCommandPipeline p) noexcept {
#define VORLIN_PIPELINE_NAME(name) #name,
  static constexpr std::string_view kNames[] = {VORLIN_GPU_COMMAND_PIPELINES(VORLIN_PIPELINE_NAME)};
#undef VORLIN_PIPELINE_NAME
  const auto i = static_cast<size_t>(p);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

// Empty for a command whose kind cannot be read and for kinds that draw nothing themselves, such
// as clips and transforms. Only rectangles and lines choose by paint: a path filled with a
// gradient still takes the path pipeline.
std::optional<GpuCommandPipeline> pipelineOf(const CanvasCommand& c) noexcept {
  const auto kind = c.kind();
  if (!kind) return std::nullopt;
  const auto paintPipeline = [](const commands::Paint& p) noexcept {
    return p.kind == commands::PaintKind::linear_gradient ? GpuCommandPipeline::linear_gradient
                                                          : GpuCommandPipeline::solid;
  };
  switch (*kind) {
    case CanvasCommandKind::fill_rect:
      return paintPipeline(c.fillRect.paint);
    case CanvasCommandKind::stroke_rect:
      return paintPipeline(c.strokeRect.stroke.paint);
    case CanvasCommandKind::fill_rounded_rect:
      return paintPipeline(c.fillRoundedRect.paint);
    case CanvasCommandKind::draw_line:
      return paintPipeline(c.drawLine.stroke.paint);
    case CanvasCommandKind::fill_path:
    case CanvasCommandKind::stroke_path:
      return GpuCommandPipeline::path;
    case CanvasCommandKind::draw_image:
      return GpuCommandPipeline::image;
    case CanvasCommandKind::draw_text:
      return GpuCommandPipeline::glyph_run;
    case CanvasCommandKind::shadow:
      return GpuCommandPipeline::shadow;
    case CanvasCommandKind::blur:
      return GpuCommandPipeline::blur;
    default:
      return std::nullopt;
  }
}

// The pass points into the frame's render commands rather than copying them, so it must not
// outlive the storage the frame was planned into.
CanvasRenderPass CanvasFrame::pass() const noexcept {
  CanvasRenderPass p;
  p.commands = renderCommands.data();
  p.commandCount = renderCommands.size();
  p.scale = scale;
  p.scissor = scissor;
  p.fullClear = fullRepaint;
  return p;
}

// Hands out views of this object's own arrays; the object must stay in place and alive while a
// frame planned into them is in use.
CanvasFramePlanStorage CanvasFramePlanArrays::storage() noexcept {
  CanvasFramePlanStorage s;
  s.renderCommands = renderCommands;
  s.batches = batches;
  s.pipelines = pipelines;
  s.pipelineActions = pipelineActions;
  s.overrides = overrides;
  s.overrideOrder = overrideOrder;
  s.previousOverrideOrder = previousOverrideOrder;
  s.objectChanges = objectChanges;
  CanvasFrameResourceStorage& r = s.resources;
  r.pathGeometry = pathGeometry;
  r.images = images;
  r.layers = layers;
  r.renderResources = renderResources;
  r.visualEffects = visualEffects;
  r.glyphAtlas = glyphAtlas;
  r.textLayoutPlans = textLayoutPlans;
  r.textLayoutLines = textLayoutLines;
  // All resource kinds share two flat arrays, cut into consecutive slices with two actions for
  // each cache entry. With capacities 4 and 8 for the first two kinds, the second kind would get
  // entries 4 to 11 and actions 8 to 23. Both offsets must advance together with the capacities,
  // or slices would overlap.
  size_t next = 0, actions = 0;
  for (int k = 0; k < kCanvasResourceKindCount; ++k) {
    const size_t n = CanvasResourceCaches::kCapacity[k];
    r.caches[k] = {std::span(nextCaches + next, n), std::span(cacheActions + actions, 2 * n)};
    next += n;
    actions += 2 * n;
  }
  return s;
}

// A size is taken as a pair: options of 800 by 0 are passed over entirely, not combined with the
// view's height. The last fallback is returned unchecked and may be zero, a case the full repaint
// in `planCanvasFrame` handles separately.
PlanSurfaceSize resolvePlanSurface(const CanvasFramePlanOptions& o, const CanvasPlanView& v) noexcept {
  if (o.surfaceWidth > 0 && o.surfaceHeight > 0) return {o.surfaceWidth, o.surfaceHeight};
  if (v.surfaceWidth > 0 && v.surfaceHeight > 0) return {v.surfaceWidth, v.surfaceHeight};
  return {v.frameWidth, v.frameHeight};
}

// Animated overrides come first, then each explicit one replaces the entry with its object id or
// is appended. Replacement is whole: an explicit override that sets only opacity also drops the
// animated transform of that object.
Result<std::span<const CanvasRenderOverride>> buildFrameOverrides(
    std::span<const CanvasRenderOverride> animated, std::span<const CanvasRenderOverride> explicitOverrides,
    std::span<CanvasRenderOverride> out) noexcept {
  const uint64_t room = std::min<uint64_t>(out.size(), kMaxRenderOverrides);
  uint64_t n = 0;
  for (const CanvasRenderOverride& o : animated) {
    if (n == room) return fail(ErrorName::RenderOverrideListFull);
    out[n++] = o;
  }
  for (const CanvasRenderOverride& o : explicitOverrides) {
    // The search covers everything written so far, so a later explicit override of the same id
    // replaces an earlier one. It replaces the first match, which is also the one `OverrideIndex`
    // finds, so the explicit override wins even over repeated animated entries.
    const auto same = std::find_if(out.begin(), out.begin() + static_cast<ptrdiff_t>(n),
                                   [&](const CanvasRenderOverride& e) { return e.objectId == o.objectId; });
    if (same != out.begin() + static_cast<ptrdiff_t>(n)) {
      *same = o;
      continue;
    }
    // Only a new object id needs room; replacing an entry works even when the list is full.
    if (n == room) return fail(ErrorName::RenderOverrideListFull);
    out[n++] = o;
  }
  return std::span<const CanvasRenderOverride>(out.first(n));
}

namespace {

// The render walk alone: scopes folded in, nothing overridden yet.
Result<uint64_t> walkList(DisplayList list, std::span<CanvasRenderCommand> out) noexcept {
  // Running state for the commands that follow. Clip and opacity each have a stack of their own,
  // while the transform has none: it keeps accumulating to the end of the list, and no pop
  // restores it. Scopes still open at the end are accepted.
  OptionalRect clip{};
  float opacity = 1;
  Affine transform = commands::kIdentity;
  OptionalRect clipStack[kMaxRenderScopeDepth];
  float opacityStack[kMaxRenderScopeDepth];
  uint64_t clipDepth = 0, opacityDepth = 0, count = 0;

  for (const CanvasCommand& c : list.span()) {
    const auto kind = c.kind();
    if (!kind) continue;
    switch (*kind) {
      case CanvasCommandKind::push_clip: {
        if (clipDepth == kMaxRenderScopeDepth) return fail(ErrorName::RenderStackOverflow);
        // The outer clip is saved even when absent, so that the matching pop brings back "no clip"
        // and not an empty one.
        clipStack[clipDepth++] = clip;
        // The clip is transformed once, when it is pushed, so a transform command inside the scope
        // moves the drawing but not the clip. Intersecting with the outer clip means a nested
        // scope can only narrow the area.
        Rect r = commands::transformedBox(c.pushClip.rect, transform);
        if (clip.present) r = intersect(r, clip.rect);
        clip = OptionalRect{r, true};
        continue;
      }
      case CanvasCommandKind::pop_clip:
        if (clipDepth == 0) return fail(ErrorName::RenderStackUnderflow);
        clip = clipStack[--clipDepth];
        continue;
      case CanvasCommandKind::push_opacity:
        if (opacityDepth == kMaxRenderScopeDepth) return fail(ErrorName::RenderStackOverflow);
        // The outer value is saved rather than divided back out on pop, since a scope of opacity 0
        // could not be undone that way. Nested scopes of 0.5 and 0.5 draw at 0.25.
        opacityStack[opacityDepth++] = opacity;
        opacity *= clamp01(c.pushOpacity.opacity);
        continue;
      case CanvasCommandKind::pop_opacity:
        if (opacityDepth == 0) return fail(ErrorName::RenderStackUnderflow);
        opacity = opacityStack[--opacityDepth];
        continue;
      case CanvasCommandKind::transform:
        transform = commands::compose(transform, c.transform.matrix);
        continue;
      default:
        break;
    }
    // Tested only after the scope commands are handled, so pushes and pops inside an invisible
    // scope still balance. The negated form also drops a NaN opacity.
    if (!(opacity > 0)) continue;
    const OptionalRect local = c.bounds();
    if (!local.present) continue;
    Rect bounds = commands::transformedBox(local.rect, transform);
    if (clip.present) bounds = intersect(bounds, clip.rect);
    // Commands that are invisible, unbounded or fully clipped get no entry, so an override applied
    // later cannot bring them back into the frame. They also take no room in `out`.
    if (!nonEmpty(bounds)) continue;
    if (count == out.size()) return fail(ErrorName::RenderListFull);
    CanvasRenderCommand& r = out[count++];
    const uint64_t id = c.objectId();
    r.command = c;
    // Id 0 becomes an empty optional, which is what makes the override step pass over the command.
    r.objectId = id != 0 ? std::optional<uint64_t>(id) : std::nullopt;
    r.opacity = opacity;
    r.clip = clip;
    r.transform = transform;
    r.localBounds = local.rect;
    r.bounds = bounds;
  }

  return count;
}

bool sameOverride(const CanvasRenderOverride* a, const CanvasRenderOverride* b) noexcept {
  // Two missing overrides are equal, but a missing one differs from one that is present, even if
  // that one changes nothing.
  if (a == nullptr || b == nullptr) return a == b;
  // The opacity values are compared only when both sides set them, so a leftover value in an
  // unused field does not count as a change.
  if (a->hasOpacity != b->hasOpacity || (a->hasOpacity && a->opacity != b->opacity)) return false;
  if (a->hasTransform != b->hasTransform) return false;
  if (!a->hasTransform) return true;
  const Affine &m = a->transform, &n = b->transform;
  return m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.tx == n.tx && m.ty == n.ty;
}

}  // namespace

// Edits the walked commands in place and returns the area touched by override changes. The
// commands must come fresh from the walk: opacity and transform are folded into what is already
// there, so a second run over the same commands would apply them twice.
OptionalRect applyRenderOverrides(std::span<CanvasRenderCommand> commands,
                                  std::span<const CanvasRenderOverride> overrides,
                                  std::span<const CanvasRenderOverride> previous,
                                  std::span<const CanvasAnimatedObject> animated, std::span<uint32_t> order,
                                  std::span<uint32_t> previousOrder, bool listChanged) noexcept {
  OptionalRect damage{};
  // With no overrides now or before, neither loop below could add damage, so both sorts are
  // skipped.
  if (overrides.empty() && previous.empty()) return damage;
  const OverrideIndex now(overrides, order);
  const OverrideIndex before(previous, previousOrder);
  for (CanvasRenderCommand& r : commands) {
    if (!r.objectId) continue;
    const CanvasRenderOverride* o = now.find(*r.objectId);
    const CanvasRenderOverride* p = before.find(*r.objectId);
    // Where the object was drawn and where it is drawn now, when its
    // override changed, or when the list changed under an override: the
    // list's own damage knows the object only where the list puts it.
    if (!sameOverride(o, p) || (listChanged && (o != nullptr || p != nullptr))) {
      // Both calls run before the command is changed, so the old and new positions are each worked
      // out from the walked state. An object moved by an override from x 0 to x 100 damages both
      // places, which clears the old image as well as drawing the new one.
      damage = commands::unionOptionalBounds(damage, render_fingerprints::renderCommandBoundsWithOverride(r, p));
      damage = commands::unionOptionalBounds(damage, render_fingerprints::renderCommandBoundsWithOverride(r, o));
    }
    if (o == nullptr) continue;
    // The opacity may reach 0 here, but the command stays in the list, so positions in it do not
    // shift.
    if (o->hasOpacity) r.opacity *= clamp01(o->opacity);
    if (o->hasTransform) {
      // Taken while the command still holds its walked transform, as in the damage calls above;
      // the composition must come after it.
      const OptionalRect moved = render_fingerprints::renderCommandBoundsWithOverride(r, o);
      r.transform = commands::compose(r.transform, o->transform);
      // An object moved out of sight keeps its entry with zero bounds, which the batch and scissor
      // unions ignore.
      r.bounds = moved.present ? moved.rect : Rect{0, 0, 0, 0};
    }
  }
  // The bounds of an animated object count as damage only while an override names it, now or in
  // the previous frame; including the previous one covers the frame in which its override goes
  // away.
  for (const CanvasAnimatedObject& a : animated) {
    if (now.find(a.objectId) != nullptr || before.find(a.objectId) != nullptr) {
      damage = commands::unionOptionalBounds(damage, a.bounds);
    }
  }
  return damage;
}

Result<std::span<const CanvasRenderCommand>> walkRenderCommands(DisplayList list,
                                                                std::span<const CanvasRenderOverride> overrides,
                                                                std::span<uint32_t> order,
                                                                std::span<CanvasRenderCommand> out) noexcept {
  // There is no previous frame here, so the damage is discarded and no second order array is
  // needed.
  const uint64_t count = VORLIN_TRY(walkList(list, out));
  (void)applyRenderOverrides(out.first(count), overrides, {}, {}, order, {}, false);
  return std::span<const CanvasRenderCommand>(out.first(count));
}

Result<CanvasRenderPass> planListPass(std::span<const CanvasCommand> list, std::span<CanvasRenderCommand> out,
                                      std::span<const CanvasRenderOverride> overrides) noexcept {
  // The override list is cut to this array's size in the call below, so the sorted lookup always
  // has room and overrides past the limit are ignored.
  uint32_t order[kMaxRenderOverrides];
  const std::span<const CanvasRenderCommand> commands = VORLIN_TRY(
      walkRenderCommands(DisplayList{list.data(), list.size()},
                         overrides.first(std::min<size_t>(overrides.size(), kMaxRenderOverrides)), order, out));
  CanvasRenderPass pass;
  pass.commands = commands.data();
  pass.commandCount = commands.size();
  // The scissor is the union of the non-empty command bounds and stays absent when nothing is
  // drawn.
  for (const CanvasRenderCommand& c : commands) pass.scissor = unite(pass.scissor, c.bounds);
  return pass;
}

Result<CanvasRenderPass> planFullListPass(std::span<const CanvasCommand> list, std::span<CanvasRenderCommand> out,
                                          float scale, std::span<const CanvasRenderOverride> overrides) noexcept {
  // The scale is only recorded in the pass; the commands and the scissor keep the units of the
  // list.
  CanvasRenderPass pass = VORLIN_TRY(planListPass(list, out, overrides));
  pass.scale = scale;
  pass.fullClear = true;
  return pass;
}

// Joins a command to the batch before it when pipeline, opacity and clip all match. Only
// neighbours are joined, because reordering would change what is painted over what: solid, solid,
// image, solid gives three batches, of 2, 1 and 1 commands.
Result<std::span<const CanvasRenderBatch>> batchRenderCommands(std::span<const CanvasRenderCommand> commands,
                                                               std::span<CanvasRenderBatch> out) noexcept {
  uint64_t n = 0;
  for (uint64_t i = 0; i < commands.size(); ++i) {
    const CanvasRenderCommand& c = commands[i];
    // A command with no pipeline of its own is batched as solid, so every render command belongs
    // to exactly one batch.
    const GpuCommandPipeline p = pipelineOf(c.command).value_or(GpuCommandPipeline::solid);
    if (n > 0) {
      CanvasRenderBatch& last = out[n - 1];
      if (last.pipeline == p && last.firstCommand + last.count == i && last.opacity == c.opacity &&
          sameClip(last.clip, c.clip)) {
        ++last.count;
        // Zero bounds stand for "nothing yet" in a batch, so they are turned back into an absent
        // rectangle before the union.
        const OptionalRect u = unite(OptionalRect{last.bounds, nonEmpty(last.bounds)}, c.bounds);
        last.bounds = u.present ? u.rect : Rect{0, 0, 0, 0};
        continue;
      }
    }
    if (n == out.size()) return fail(ErrorName::RenderBatchListFull);
    out[n++] = CanvasRenderBatch{i, 1, c.opacity, c.clip, nonEmpty(c.bounds) ? c.bounds : Rect{0, 0, 0, 0}, p};
  }
  return std::span<const CanvasRenderBatch>(out.first(n));
}

// Plans one frame without changing `state`, so a frame that fails or is never sent leaves the
// comparison base as it was. The returned frame borrows from `storage`, the view and the options.
Result<CanvasFrame> planCanvasFrame(const CanvasPlanView& view, const CanvasPlanState& state,
                                    const CanvasFramePlanOptions& options,
                                    const CanvasFramePlanStorage& storage) noexcept {
  CanvasFrame f;
  f.frameIndex = options.frameIndex;
  f.timestampNs = options.timestampNs;
  const PlanSurfaceSize surface = resolvePlanSurface(options, view);
  f.surfaceWidth = surface.width;
  f.surfaceHeight = surface.height;
  f.scale = options.scale;
  f.displayList = view.displayList;
  f.generation = view.generation;
  f.images = options.images;
  // The budgets are taken as a set: the view's apply only when every option budget is 0. If just
  // one is set, the zeros beside it are used as they are.
  std::memcpy(f.budgets, allZero(options.budgets) ? view.budgets : options.budgets, sizeof f.budgets);

  f.overrides = VORLIN_TRY(buildFrameOverrides(view.animated, options.overrides, storage.overrides));
  // Overrides passed in the options take the place of the committed ones; an empty list means the
  // committed ones are used.
  const std::span<const CanvasRenderOverride> previous =
      options.previousOverrides.empty() ? state.overrideSpan() : options.previousOverrides;

  // Nothing changed since the committed frame: the surface keeps showing it.
  if (!options.forceFullRepaint && state.frameValid && view.generation == state.plannedGeneration &&
      surface.width == state.surfaceWidth && surface.height == state.surfaceHeight && options.scale == state.scale &&
      f.overrides.empty() && previous.empty() && options.damage.empty()) {
    // Returned before the walk, so the frame has no commands, batches or resources;
    // `commitCanvasFrame` recognises the flag and keeps the state as it is.
    f.unchanged = true;
    return f;
  }

  // The walk and the overrides run separately here, not through `walkRenderCommands`, because the
  // damage between the previous and current overrides is needed.
  const uint64_t walked = VORLIN_TRY(walkList(view.displayList, storage.renderCommands));
  const OptionalRect overrideDamage = applyRenderOverrides(
      storage.renderCommands.first(walked), f.overrides, previous, view.animatedObjects, storage.overrideOrder,
      storage.previousOverrideOrder, view.generation != state.plannedGeneration);
  f.renderCommands = storage.renderCommands.first(walked);
  f.overrideDamage = overrideDamage;
  f.batches = VORLIN_TRY(batchRenderCommands(f.renderCommands, storage.batches));
  // Each command lies in one batch, so the union of the batch bounds covers what the whole pass
  // draws.
  for (const CanvasRenderBatch& b : f.batches) f.scissor = unite(f.scissor, b.bounds);
  const PipelinePlan pipelines = VORLIN_TRY(
      planPipelines(f.batches, state.pipelineSpan(), f.frameIndex, storage.pipelines, storage.pipelineActions));
  f.pipelines = pipelines.pipelines;
  f.pipelineActions = pipelines.actions;

  CanvasResourceInputs in;
  in.renderCommands = f.renderCommands;
  in.displayList = view.displayList;
  in.images = options.images;
  in.frameIndex = options.frameIndex;
  in.glyphRetention = options.glyphRetention;
  in.textLayoutRetention = options.textLayoutRetention;
  in.defaultTextLayout = options.defaultTextLayout;
  f.resources = VORLIN_TRY(planFrameResources(in, state.caches, storage.resources));

  // Damage.
  const bool listChanged = view.generation != state.plannedGeneration;
  // A partial repaint needs a committed frame of the same surface and scale. Content without a key
  // cannot be matched between two lists, so if either the old or the new list has some, a changed
  // list repaints everything.
  bool full = options.forceFullRepaint || !state.frameValid || surface.width != state.surfaceWidth ||
              surface.height != state.surfaceHeight || options.scale != state.scale ||
              (listChanged && (state.unkeyedContent || displayListHasUnkeyedContent(view.displayList)));
  if (!full) {
    if (listChanged) {
      f.objectChanges =
          VORLIN_TRY(planObjectChanges(state.previousObjectSpan(), view.displayList, storage.objectChanges));
    }
    // Every keyed command of a changed list is a change; against the packet
    // the host holds, only what a patch changes repaints.
    std::optional<CanvasPacketPatchDirty> refined;
    if (listChanged && view.hasRetained && view.retainedWidth == f.surfaceWidth &&
        view.retainedHeight == f.surfaceHeight && view.retainedScale == f.scale) {
      // The gathered entries live in the thread's scratch, so another gather on this thread
      // overwrites them. If the gather gives nothing, the object changes decide the damage
      // instead.
      f.gathered = gatherCanvasPacketCurrentCommandsFromPlan(f.renderCommands, f.scissor, f.surfaceWidth,
                                                             f.surfaceHeight, threadPacketGatherScratch());
      if (f.gathered) refined = canvasPacketPatchDirtyBounds(view.retained, *f.gathered);
    }
    if (refined) {
      // The comparison with the retained packet is widened by the override damage and the caller's
      // own rectangles, so that neither is lost when this path is taken.
      if (overrideDamage.present) refined->add(overrideDamage.rect);
      for (const Rect& r : options.damage) refined->add(r);
      f.dirtyBounds = bleedAlignedCanvasDirtyBounds(refined->bounds, f.scale, f.surfaceWidth, f.surfaceHeight);
      uint64_t n = 0;
      // Separate rectangles are worth listing only from two upwards; a single one is already
      // described by the dirty bounds.
      if (f.dirtyBounds.present && refined->count >= 2) {
        for (const Rect& r : refined->rectSpan()) {
          const OptionalRect b =
              bleedAlignedCanvasDirtyBounds(OptionalRect{r, true}, f.scale, f.surfaceWidth, f.surfaceHeight);
          if (b.present) f.dirtyRects[n++] = b.rect;
        }
      }
      // Alignment can drop rectangles, so the count is checked again. If three go in and one
      // remains, the count becomes 0 and the dirty bounds alone describe the damage.
      f.dirtyRectCount = n >= 2 ? n : 0;
    } else {
      OptionalRect changed = overrideDamage;
      for (const CanvasObjectChange& c : f.objectChanges) changed = commands::unionOptionalBounds(changed, c.bounds);
      for (const Rect& r : options.damage) changed = commands::unionOptionalBounds(changed, OptionalRect{r, true});
      f.dirtyBounds = bleedAlignedCanvasDirtyBounds(changed, f.scale, f.surfaceWidth, f.surfaceHeight);
    }
    // A blur samples pixels beyond its own bounds: damage under it repaints all.
    if (f.dirtyRectCount == 0) {
      full = incrementalDamageIntersectsBackdropBlur(f.renderCommands, f.dirtyBounds);
    } else {
      // Testing each rectangle rather than their union lets a blur lying in the gap between two of
      // them pass without forcing a full repaint.
      for (uint64_t i = 0; i < f.dirtyRectCount && !full; ++i) {
        full = incrementalDamageIntersectsBackdropBlur(f.renderCommands, OptionalRect{f.dirtyRects[i], true});
      }
    }
  }
  if (full) {
    f.fullRepaint = true;
    // The partial results are dropped, as the whole surface is drawn anyway. This has to come
    // before the change count is taken below, which is then 0.
    f.objectChanges = {};
    f.dirtyRectCount = 0;
    // A whole repaint covers the surface; without one, what the pass draws.
    if (f.surfaceWidth != 0 && f.surfaceHeight != 0) {
      // Only zero sizes are excluded above, so a negative one is normalised here into a rectangle
      // with positive sides.
      f.dirtyBounds = OptionalRect{commands::normalized({0, 0, f.surfaceWidth, f.surfaceHeight}), true};
    } else {
      f.dirtyBounds = f.scissor;
    }
  }
  // Set last, because the full repaint above may have emptied the list.
  f.objectChangeCount = f.objectChanges.size();
  return f;
}

Status commitCanvasFrame(const CanvasFrame& frame, CanvasPlanState& state) noexcept {
  if (frame.unchanged) return {};
  // Every check before anything is stored: a refused frame leaves the view
  // describing what the host last received.
  if (frame.pipelines.size() > kMaxFramePipelines) return fail(ErrorName::RenderPipelineCacheListFull);
  VORLIN_TRY(checkFrameResourceCaches(frame.resources));
  // Every command of the list takes a slot in the previous objects, drawn or not, so the limit
  // applies to the command count and not to the number of objects.
  if (frame.displayList.count > kMaxPreviousObjects) return fail(ErrorName::CanvasCommandLimitReached);
  if (frame.overrides.size() > kMaxRenderOverrides) return fail(ErrorName::RenderOverrideListFull);

  std::copy(frame.pipelines.begin(), frame.pipelines.end(), state.pipelines);
  state.pipelineCount = frame.pipelines.size();
  storeFrameResourceCaches(frame.resources, state.caches);
  state.frameValid = true;
  // Cleared first, then set again by the loop if the new list has any unkeyed command with bounds;
  // the next plan reads it to choose a full repaint.
  state.unkeyedContent = false;
  state.surfaceWidth = frame.surfaceWidth;
  state.surfaceHeight = frame.surfaceHeight;
  state.scale = frame.scale;
  uint64_t n = 0;
  CanvasListTransform transform;
  for (const CanvasCommand& c : frame.displayList.span()) {
    // Each command, transforms included, must pass through `follow` in list order before its
    // bounds are asked for, so that the stored bounds reflect the transforms up to that point.
    transform.follow(c);
    const uint64_t id = c.objectId();
    const OptionalRect bounds = transform.bounds(c);
    const bool keyed = keyedCommand(c);
    if (!keyed && bounds.present) state.unkeyedContent = true;
    state.previousObjects[n++] = CanvasPreviousObject{id, keyed, bounds};
  }
  state.previousObjectCount = n;
  // The next plan compares this with the view's generation; equal values mean the list has not
  // changed.
  state.plannedGeneration = frame.generation;
  // These become the previous overrides of the next plan, which is how an override that has since
  // been removed still damages the place where it drew its object.
  std::copy(frame.overrides.begin(), frame.overrides.end(), state.overrides);
  state.overrideCount = frame.overrides.size();
  return {};
}

}  // namespace vorlin::frame
