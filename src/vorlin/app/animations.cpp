#include "vorlin/app/animations.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/view/view.hpp"

namespace vorlin::runtime::ui_app {

namespace {

// The commands an animation can name, by object id: (id, index) pairs
// sorted, so that the first of equal ids is the list's first such command.
struct AnimationIdEntry {
  uint64_t id;
  uint64_t index;
};

// `animationsFn`'s buffer and the id index of the display list: about
// 260 KiB, so per thread rather than on the stack.
struct AnimationScratch {
  RenderAnimation animations[kMaxRenderAnimations];
  AnimationIdEntry ids[commands::kMaxDisplayListCommands];
};

// Clip, opacity and transform commands set state around drawing; only the
// drawing kinds are what an animation moves.
bool drawsAnimatedObject(const commands::CanvasCommand& c) noexcept {
  return c.carriesObjectId() && !c.is(commands::CanvasCommandKind::push_clip);
}

class AnimationIdIndex {
 public:
  AnimationIdIndex(std::span<const commands::CanvasCommand> list, std::span<AnimationIdEntry> storage) noexcept
      : list_(list) {
    size_t n = 0;
    for (size_t i = 0; i < list.size() && n < storage.size(); ++i) {
      if (!drawsAnimatedObject(list[i])) continue;
      const uint64_t id = list[i].objectId();
      if (id == 0) continue;
      storage[n++] = {id, i};
    }
    entries_ = storage.first(n);
    std::sort(entries_.begin(), entries_.end(), [](const AnimationIdEntry& a, const AnimationIdEntry& b) {
      return a.id != b.id ? a.id < b.id : a.index < b.index;
    });
  }

  [[nodiscard]] const commands::CanvasCommand* find(uint64_t id) const noexcept {
    if (id == 0) return nullptr;
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const AnimationIdEntry& e, uint64_t v) { return e.id < v; });
    if (it == entries_.end() || it->id != id) return nullptr;
    return &list_[it->index];
  }

 private:
  std::span<const commands::CanvasCommand> list_;
  std::span<AnimationIdEntry> entries_{};
};

bool finiteAnimationRect(const commands::Rect& r) noexcept {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

void addAnimationDamage(AnimationDamage& d, commands::Rect r) noexcept {
  r = commands::normalized(r);
  if (!finiteAnimationRect(r) || !std::isfinite(r.x + r.width) || !std::isfinite(r.y + r.height)) {
    d.unbounded = true;
    return;
  }
  const float x1 = r.x + r.width, y1 = r.y + r.height;
  if (!d.any) {
    d.minX = r.x;
    d.minY = r.y;
    d.maxX = x1;
    d.maxY = y1;
    d.any = true;
    return;
  }
  d.minX = std::min(d.minX, r.x);
  d.minY = std::min(d.minY, r.y);
  d.maxX = std::max(d.maxX, x1);
  d.maxY = std::max(d.maxY, y1);
}

void pushAnimationDamage(Runtime& rt, platform::types::Rect r) noexcept {
  // The runtime keeps at most 8 rectangles; past that the full redraw
  // asked for covers the rest.
  if (!rt.damage.full()) (void)rt.damage.push({r.x, r.y, r.width, r.height});
}

}  // namespace

Result<size_t> resolveMainCanvasView(const Runtime& rt, uint64_t windowId, std::string_view label) noexcept {
  bool open = false;
  for (const auto& w : rt.windows) open = open || (w.id == windowId && w.open);
  if (!open) return fail(ErrorName::WindowNotFound);
  return canvas_frame::canvasViewIndex(rt, windowId, label);
}

commands::Rect transformedBounds(commands::Rect rect, const commands::Affine& m) noexcept {
  const commands::Rect r = commands::normalized(rect);
  const float xs[2] = {r.x, r.x + r.width};
  const float ys[2] = {r.y, r.y + r.height};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool first = true;
  bool finite = true;
  for (const float x : xs) {
    for (const float y : ys) {
      const float tx = m.a * x + m.c * y + m.tx;
      const float ty = m.b * x + m.d * y + m.ty;
      finite = finite && std::isfinite(tx) && std::isfinite(ty);
      if (first) {
        minX = maxX = tx;
        minY = maxY = ty;
        first = false;
        continue;
      }
      minX = std::min(minX, tx);
      maxX = std::max(maxX, tx);
      minY = std::min(minY, ty);
      maxY = std::max(maxY, ty);
    }
  }
  // A NaN corner is lost by min and max: keep it visible to the caller.
  if (!finite) return {NAN, NAN, NAN, NAN};
  return {minX, minY, maxX - minX, maxY - minY};
}

commands::Rect rotationSquare(commands::Rect rect, commands::Point center) noexcept {
  const commands::Rect r = commands::normalized(rect);
  const float xs[2] = {r.x, r.x + r.width};
  const float ys[2] = {r.y, r.y + r.height};
  float half = 0;
  bool finite = std::isfinite(center.x) && std::isfinite(center.y);
  for (const float x : xs) {
    for (const float y : ys) {
      const float distance = std::hypot(x - center.x, y - center.y);
      finite = finite && std::isfinite(distance);
      half = std::max(half, distance);
    }
  }
  if (!finite) return {NAN, NAN, NAN, NAN};
  return {center.x - half, center.y - half, 2 * half, 2 * half};
}

AnimationDamage animationDamage(std::span<const commands::CanvasCommand> list,
                                std::span<const SampledAnimationState> sampled,
                                std::span<const RenderAnimation> animations) noexcept {
  AnimationScratch* scratch = LazyTls<AnimationScratch>::get();
  const AnimationIdIndex index(list, scratch->ids);
  AnimationDamage d;
  for (const SampledAnimationState& s : sampled) {
    const commands::CanvasCommand* c = index.find(s.objectId);
    if (c == nullptr) continue;
    d.matched = true;
    const commands::OptionalRect b = c->bounds();
    if (!b.present) continue;
    addAnimationDamage(d, b.rect);
    if (s.hasTransform) addAnimationDamage(d, transformedBounds(b.rect, s.transform));
  }
  for (const RenderAnimation& a : animations) {
    const commands::CanvasCommand* c = index.find(a.objectId);
    if (c == nullptr) continue;
    d.matched = true;
    const commands::OptionalRect b = c->bounds();
    if (!b.present) continue;
    addAnimationDamage(d, b.rect);
    if (a.hasFrom) addAnimationDamage(d, transformedBounds(b.rect, a.from));
    if (a.hasTo) addAnimationDamage(d, transformedBounds(b.rect, a.to));
    if (a.rotates()) addAnimationDamage(d, rotationSquare(b.rect, a.rotationCenter));
  }
  return d;
}

namespace {

// The entries the view keeps itself at its display-list refreshes: its caret
// blink and its skeleton and spinner animations.
bool viewOwnEntry(const render_animation::ViewRenderAnimations& anim, uint64_t id) noexcept {
  if (id != 0 && id == anim.caretAnimationId) return true;
  return std::ranges::find(anim.ambientAnimationIds, id) != anim.ambientAnimationIds.end();
}

bool onlyViewOwnEntries(const render_animation::ViewRenderAnimations& anim) noexcept {
  return std::ranges::all_of(anim.list, [&](const RenderAnimation& a) { return viewOwnEntry(anim, a.objectId); }) &&
         std::ranges::all_of(anim.sampled,
                             [&](const SampledAnimationState& s) { return viewOwnEntry(anim, s.objectId); });
}

// The app's list replaces the app's entries; the view's own follow it, in
// their order, as far as room is left (the next refresh writes the others
// again where it can).
void replaceAppEntries(render_animation::ViewRenderAnimations& anim, std::span<const RenderAnimation> given) noexcept {
  RenderAnimation* slots = anim.list.slots();
  size_t own = 0;
  for (size_t i = 0; i < anim.list.size(); ++i) {
    if (viewOwnEntry(anim, slots[i].objectId)) slots[own++] = slots[i];
  }
  own = std::min(own, kMaxRenderAnimations - given.size());
  std::memmove(static_cast<void*>(slots + given.size()), slots, own * sizeof(RenderAnimation));
  std::ranges::copy(given, slots);
  (void)anim.list.resizeWritten(given.size() + own);
}

}  // namespace

std::span<RenderAnimation> renderAnimationScratch() noexcept {
  return std::span(LazyTls<AnimationScratch>::get()->animations);
}

Status applyRenderAnimations(Runtime& rt, uint64_t windowId, std::string_view label,
                             std::span<const RenderAnimation> animations, size_t count) noexcept {
  const size_t index = VORLIN_TRY(resolveMainCanvasView(rt, windowId, label));
  if (count > kMaxRenderAnimations || count > animations.size()) return fail(ErrorName::RenderAnimationListFull);
  const std::span<const RenderAnimation> given = animations.first(count);
  for (const RenderAnimation& a : given) {
    if (a.objectId == 0) return fail(ErrorName::InvalidViewOptions);
  }
  view::RuntimeView& v = rt.views[index];
  auto& anim = v.animations;
  if (given.empty() && onlyViewOwnEntries(anim)) return {};

  const std::span<const commands::CanvasCommand> list(v.displayList.commands, v.displayList.commandCount);
  const AnimationDamage d = animationDamage(list, anim.sampled.span(), given);
  const bool hadStates = !anim.sampled.empty();

  // The records' own buffer may be the per-thread scratch: copied here, it
  // is free for the next call.
  replaceAppEntries(anim, given);
  anim.planned = 0;

  rt.frameNeeded = true;
  rt.redrawLevel = 3;
  const platform::types::Rect f = v.frame;
  if (d.matched) {
    bool clipped = false;
    if (d.any && !d.unbounded) {
      const float x0 = std::max(f.x + d.minX, f.x), y0 = std::max(f.y + d.minY, f.y);
      const float x1 = std::min(f.x + d.maxX, f.x + f.width), y1 = std::min(f.y + d.maxY, f.y + f.height);
      if (x1 > x0 && y1 > y0) {
        pushAnimationDamage(rt, {x0, y0, x1 - x0, y1 - y0});
        clipped = true;
      }
    }
    if (!clipped) pushAnimationDamage(rt, f);
  } else if (!given.empty() || hadStates) {
    pushAnimationDamage(rt, f);
  }

  // The new list of animations changes what the view shows, as a new
  // display list does.
  return canvas_frame::requestCanvasFrameForView(rt, index, canvas_frame::UnsupportedFrameRequest::leaves_unmarked);
}

}  // namespace vorlin::runtime::ui_app
