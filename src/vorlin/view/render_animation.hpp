#pragma once
// Render animations of a canvas view: drawn objects that move between two
// transforms (or spin about a centre) frame by frame without a rebuild of the
// widget tree. The app hands a list to its main canvas view after every
// rebuild; the frame planner plays it and records what it sampled.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vorlin/draw/commands.hpp"
#include "vorlin/root/fixed.hpp"

namespace vorlin::runtime::render_animation {

inline constexpr size_t kMaxRenderAnimations = 2048;
inline constexpr size_t kMaxAnimationRegions = 72;
// The skeleton and spinner animations a view keeps at most.
inline constexpr size_t kMaxAmbientAnimations = 64;

// One animated object: the display-list command whose object id it names
// (never 0) moves from `from` to `to` (each optional), may turn about
// `rotationCenter` and may fade from `opacityFrom` to `opacityTo` (when both
// are set). Timing and easing are the frame planner's
// (`flow::sampleRenderAnimation`); the app runtime passes them on untouched.
struct RenderAnimation {
  uint64_t objectId = 0;
  commands::Affine from{1, 0, 0, 1, 0, 0};
  commands::Affine to{1, 0, 0, 1, 0, 0};
  bool hasFrom = false;
  bool hasTo = false;
  bool hasOpacityFrom = false;
  bool hasOpacityTo = false;
  float opacityFrom = 1;
  float opacityTo = 1;
  bool rotateClockwise = false;
  bool rotateCounterClockwise = false;
  commands::Point rotationCenter{0, 0};
  uint64_t startNs = 0;
  uint32_t durationMs = 0;  // one pass; 0 is at its end at once
  uint32_t delayMs = 0;     // the pass starts this long after `startNs`
  // The spring of curve 3: mass, stiffness and damping.
  float springMass = 1;
  float springStiffness = 220;
  float springDamping = 28;
  uint8_t easing = 0;  // 0 linear, 1 smoothstep, 2 ease-out cubic, 3 spring (low 2 bits)
  uint8_t repeat = 0;  // 0 once, 1 back and forth, 2 and 3 loop (low 2 bits)
  [[nodiscard]] bool rotates() const noexcept { return rotateClockwise || rotateCounterClockwise; }
};
static_assert(std::is_trivially_copyable_v<RenderAnimation>);

// The area to repaint while the animation of object `objectId` runs.
struct AnimationRegion {
  uint64_t objectId = 0;
  commands::Rect rect{0, 0, 0, 0};
};
static_assert(std::is_trivially_copyable_v<AnimationRegion>);

// What the last planned frame drew of one animated object.
struct SampledAnimationState {
  uint64_t objectId = 0;
  commands::Affine transform{1, 0, 0, 1, 0, 0};
  bool hasTransform = false;
  bool hasOpacity = false;
  float opacity = 1;
};
static_assert(std::is_trivially_copyable_v<SampledAnimationState>);

// A canvas view's animations: the list to play, the planner's counter over
// it (a new list starts it over) and the states the last frame sampled;
// of the list, the entries the view keeps itself for its caret blink and for
// its skeletons and spinners (view/view_widget_ambient.hpp).
// The lists' slots are never initialised, so a view without animations
// touches none of their pages.
struct ViewRenderAnimations {
  ViewRenderAnimations() noexcept {}

  LazyList<RenderAnimation, kMaxRenderAnimations> list;
  uint64_t planned = 0;
  LazyList<SampledAnimationState, kMaxRenderAnimations> sampled;
  FixedVector<AnimationRegion, kMaxAnimationRegions> regions{};
  // The caret blink's object id, 0 without one; the skeleton and spinner
  // animations' object ids, in the order of their widgets.
  uint64_t caretAnimationId = 0;
  FixedVector<uint64_t, kMaxAmbientAnimations> ambientAnimationIds{};

  void reset() noexcept {
    list.clear();
    regions.clear();
    planned = 0;
    sampled.clear();
    caretAnimationId = 0;
    ambientAnimationIds.clear();
  }
  void copyFrom(const ViewRenderAnimations& other) noexcept {
    (void)list.assign(other.list.span());
    planned = other.planned;
    regions = other.regions;
    (void)sampled.assign(other.sampled.span());
    caretAnimationId = other.caretAnimationId;
    ambientAnimationIds = other.ambientAnimationIds;
  }
};

}  // namespace vorlin::runtime::render_animation
