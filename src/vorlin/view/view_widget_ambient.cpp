#include "vorlin/view/view_widget_ambient.hpp"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <span>

#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::runtime::view_widget_ambient {

namespace {

using render_animation::AnimationRegion;
using render_animation::RenderAnimation;
using render_animation::ViewRenderAnimations;

constexpr uint64_t kCaretSlot = 6;
constexpr uint64_t kSearchCaretSlot = 11;
constexpr uint64_t kSkeletonSlot = 1;
constexpr uint64_t kSpinnerTurnSlot = 2;
constexpr uint64_t kSpinnerFirstDotSlot = 1;
constexpr int32_t kMinSpinnerDots = 3;
constexpr int32_t kMaxSpinnerDots = 15;
constexpr uint64_t kNsPerMs = 1'000'000;
// Every animation written here carries the tokens' default spring, though
// none of them eases along it.
constexpr float kSpringMass = 1.0f;
constexpr float kSpringStiffness = 220.0f;
constexpr float kSpringDamping = 28.0f;
// Repeat modes and curves of the frame planner.
constexpr uint8_t kBackAndForth = 1;
constexpr uint8_t kLoop = 2;
constexpr uint8_t kLinear = 0;
constexpr uint8_t kSmoothstep = 1;

uint64_t laterBy(uint64_t now, uint64_t ns) noexcept { return now > UINT64_MAX - ns ? UINT64_MAX : now + ns; }

// The later of the view's two clocks: its last frame and its last input.
uint64_t nowNs(const view::RuntimeView& v) noexcept {
  return std::max(v.timing.timestampNs, v.timing.inputTimestampNs);
}

RenderAnimation baseAnimation(uint64_t objectId, uint64_t startNs, uint32_t durationMs, uint8_t easing,
                              uint8_t repeat) noexcept {
  RenderAnimation a;
  a.objectId = objectId;
  a.startNs = startNs;
  a.durationMs = durationMs;
  a.springMass = kSpringMass;
  a.springStiffness = kSpringStiffness;
  a.springDamping = kSpringDamping;
  a.easing = easing;
  a.repeat = repeat;
  return a;
}

RenderAnimation fading(RenderAnimation a, float from, float to) noexcept {
  a.opacityFrom = from;
  a.opacityTo = to;
  a.hasOpacityFrom = true;
  a.hasOpacityTo = true;
  return a;
}

RenderAnimation* entryOf(ViewRenderAnimations& anim, uint64_t id) noexcept {
  for (RenderAnimation& a : anim.list) {
    if (a.objectId == id) return &a;
  }
  return nullptr;
}

// Overwrites the entry of the animation's id, or appends one; false when
// there is none and the list is full.
bool writeAnimation(ViewRenderAnimations& anim, const RenderAnimation& a) noexcept {
  if (RenderAnimation* entry = entryOf(anim, a.objectId)) {
    *entry = a;
    return true;
  }
  return anim.list.push(a);
}

// A full region list is no failure: the animation runs, the frame planner
// repaints what its object covers.
void writeRegion(ViewRenderAnimations& anim, uint64_t id, const Rect& rect) noexcept {
  for (AnimationRegion& r : anim.regions) {
    if (r.objectId == id) {
      r.rect = rect;
      return;
    }
  }
  (void)anim.regions.push(AnimationRegion{id, rect});
}

// Removes every entry of `id` from both lists, the others keeping their order.
void purge(ViewRenderAnimations& anim, uint64_t id) noexcept {
  for (size_t i = anim.list.size(); i-- > 0;) {
    if (anim.list[i].objectId == id) anim.list.removeAt(i);
  }
  for (size_t i = anim.regions.size(); i-- > 0;) {
    if (anim.regions[i].objectId == id) anim.regions.removeAt(i);
  }
}

bool hiddenOrUnderHidden(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  // A parent comes before its child; the step cap guards a tree that breaks
  // that rule.
  for (size_t i = index, steps = 0; steps <= nodes.size(); ++steps) {
    if (nodes[i].widget.hidden != 0) return true;
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) return false;
    i = nodes[i].parent;
  }
  return false;
}

// Whether anchor and focus lie in the same character of `text`.
bool collapsed(std::string_view text, const TextSelection& s) noexcept {
  return utf8::boundaryAtOrBefore(text, std::min(s.anchor, s.focus)) ==
         utf8::boundaryAtOrBefore(text, std::max(s.anchor, s.focus));
}

// --- The caret.

void refreshCaret(view::RuntimeView& v) noexcept {
  ViewRenderAnimations& anim = v.animations;
  const std::optional<CanvasCaretCandidate> candidate = canvasWidgetCaretCandidate(v);
  if (anim.caretAnimationId != 0 && (!candidate || candidate->objectId != anim.caretAnimationId)) {
    purge(anim, anim.caretAnimationId);
    anim.caretAnimationId = 0;
  }
  if (!candidate) return;
  const RenderAnimation blink = fading(baseAnimation(candidate->objectId, laterBy(nowNs(v), kCaretBlinkDelayNs),
                                                     kCaretBlinkPassMs, kSmoothstep, kBackAndForth),
                                       1.0f, 0.0f);
  if (!writeAnimation(anim, blink)) return;
  writeRegion(anim, candidate->objectId, v.widgets.layoutNodes[candidate->nodeIndex].frame);
  anim.caretAnimationId = candidate->objectId;
}

// --- Skeletons and spinners.

// The centre a spinner turns about: its frame's, with the edges on whole
// device pixels as the painter snaps them when the backing scale is usable.
commands::Point spinnerPivot(const Rect& frame, const DesignTokens& tokens) noexcept {
  const Rect f = commands::normalized(frame);
  float left = f.x, top = f.y, right = f.x + f.width, bottom = f.y + f.height;
  const float scale = tokens.backingScale;
  if (tokens.backingScaleValid != 0 && std::isfinite(scale) && scale > 0) {
    const auto snap = [scale](float edge) { return std::round(edge * scale) / scale; };
    left = snap(left);
    top = snap(top);
    right = snap(right);
    bottom = snap(bottom);
  }
  const float width = std::fmax(right - left, 0.0f), height = std::fmax(bottom - top, 0.0f);
  return {left + width / 2, top + height / 2};
}

// Whether the node takes an ambient animation: a skeleton or spinner with
// an id, shown, not transparent, with a frame of some area.
bool ambientCandidate(const WidgetLayoutNode& node, bool underHidden) noexcept {
  const Widget& w = node.widget;
  if (w.id == 0 || (w.kind != WidgetKind::skeleton && w.kind != WidgetKind::spinner)) return false;
  if (underHidden || !(w.opacity > 0)) return false;
  // NaN sizes are refused with the empty ones.
  return std::fabs(node.frame.width) > 0 && std::fabs(node.frame.height) > 0;
}

// What one scan writes: the ids it keeps, and whether it ended at a full
// animation list.
struct AmbientScan {
  view::RuntimeView& v;
  const DesignTokens& tokens;
  uint64_t now;
  FixedVector<uint64_t, render_animation::kMaxAmbientAnimations>& ids;

  uint64_t startOf(uint64_t id, uint64_t otherwise) noexcept {
    const RenderAnimation* entry = entryOf(v.animations, id);
    return entry != nullptr ? entry->startNs : otherwise;
  }

  // False when the list was full.
  bool keep(const RenderAnimation& a, const Rect& frame) noexcept {
    if (!writeAnimation(v.animations, a)) return false;
    writeRegion(v.animations, a.objectId, frame);
    (void)ids.push(a.objectId);
    return true;
  }

  bool skeleton(const WidgetLayoutNode& node) noexcept {
    const uint64_t id = widget_render::widgetObjectId(node.widget.id, kSkeletonSlot);
    const RenderAnimation pulse = fading(baseAnimation(id, startOf(id, now), kSkeletonPulsePassMs,
                                                       static_cast<uint8_t>(tokens.motionCurve & 3), kBackAndForth),
                                         1.0f, kSkeletonPulseLowOpacity);
    return keep(pulse, node.frame);
  }

  // False when the scan stops here.
  bool dots(const WidgetLayoutNode& node, uint32_t periodMs) noexcept {
    const auto n = static_cast<uint64_t>(std::clamp(tokens.spinnerSegments, kMinSpinnerDots, kMaxSpinnerDots));
    if (ids.size() + n > ids.capacity()) return false;
    const uint64_t periodNs = uint64_t{periodMs} * kNsPerMs;
    const uint64_t stagger = periodNs / n;
    const uint64_t first = widget_render::widgetObjectId(node.widget.id, kSpinnerFirstDotSlot);
    const uint64_t base = startOf(first, now > periodNs ? now - periodNs : 0);
    const float low = clamp01(tokens.spinnerMinAlpha);
    for (uint64_t k = 0; k < n; ++k) {
      const RenderAnimation dim =
          fading(baseAnimation(first + k, laterBy(base, k * stagger), periodMs, kLinear, kLoop), 1.0f, low);
      if (!keep(dim, node.frame)) return false;
    }
    return true;
  }

  bool turn(const WidgetLayoutNode& node, uint32_t periodMs) noexcept {
    const uint64_t id = widget_render::widgetObjectId(node.widget.id, kSpinnerTurnSlot);
    RenderAnimation spin = baseAnimation(id, startOf(id, now), periodMs, kLinear, kLoop);
    spin.rotateClockwise = true;
    spin.rotationCenter = spinnerPivot(node.frame, tokens);
    return keep(spin, node.frame);
  }
};

void refreshAmbient(view::RuntimeView& v) noexcept {
  const DesignTokens& tokens = view_widget_scroll::canvasWidgetViewTokens(v);
  FixedVector<uint64_t, render_animation::kMaxAmbientAnimations> ids{};
  if (tokens.motionDurationMs() != 0) {
    AmbientScan scan{v, tokens, nowNs(v), ids};
    const std::span<const WidgetLayoutNode> nodes = v.widgets.layoutNodes.span();
    const uint32_t periodMs = tokens.spinnerPeriodMs != 0 ? tokens.spinnerPeriodMs : 1;
    // Whether each node is hidden or under a hidden node, worked out in node
    // order, where parents come first.
    std::bitset<widget_runtime::kMaxLayoutNodes> hidden;
    for (size_t i = 0; i < nodes.size() && i < widget_runtime::kMaxLayoutNodes; ++i) {
      const WidgetLayoutNode& node = nodes[i];
      const bool parentHidden = node.hasParent != 0 && node.parent < i && hidden[node.parent];
      hidden[i] = parentHidden || node.widget.hidden != 0;
      if (!ambientCandidate(node, hidden[i])) continue;
      if (ids.full()) break;
      bool going = true;
      if (node.widget.kind == WidgetKind::skeleton) {
        going = scan.skeleton(node);
      } else if (tokens.spinnerSegmented != 0) {
        going = scan.dots(node, periodMs);
      } else {
        going = scan.turn(node, periodMs);
      }
      if (!going) break;
    }
  }
  ViewRenderAnimations& anim = v.animations;
  for (const uint64_t old : anim.ambientAnimationIds) {
    if (std::find(ids.begin(), ids.end(), old) == ids.end()) purge(anim, old);
  }
  anim.ambientAnimationIds = ids;
}

}  // namespace

uint64_t canvasWidgetCaretObjectId(uint64_t widgetId, WidgetKind kind) noexcept {
  const bool search = kind == WidgetKind::search_field || kind == WidgetKind::combo_box;
  return widget_render::widgetObjectId(widgetId, search ? kSearchCaretSlot : kCaretSlot);
}

std::optional<CanvasCaretCandidate> canvasWidgetCaretCandidate(const view::RuntimeView& view) noexcept {
  const auto& w = view.widgets;
  const uint64_t focused = w.focusedWidgetId;
  if (!view.focused || focused == 0 || w.focusVisibleWidgetId != focused) return std::nullopt;
  const std::span<const WidgetLayoutNode> nodes = w.layoutNodes.span();
  const auto at = std::ranges::find_if(nodes, [focused](const WidgetLayoutNode& n) { return n.widget.id == focused; });
  if (at == nodes.end()) return std::nullopt;
  const auto index = static_cast<size_t>(at - nodes.begin());
  if (hiddenOrUnderHidden(nodes, index) || !widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), index)) {
    return std::nullopt;
  }
  const Widget& input = at->widget;
  if (!widget_kinds::isTextInputKind(input.kind) || input.disabled != 0) return std::nullopt;
  if (!input.selection || !collapsed(input.text, *input.selection)) return std::nullopt;
  return CanvasCaretCandidate{index, canvasWidgetCaretObjectId(focused, input.kind)};
}

void refreshCanvasWidgetAmbientAnimations(view::RuntimeView& view) noexcept {
  refreshCaret(view);
  refreshAmbient(view);
}

}  // namespace vorlin::runtime::view_widget_ambient
