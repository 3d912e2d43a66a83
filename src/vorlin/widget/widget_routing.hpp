#pragma once
// Pointer and keyboard queries over a laid-out tree: which widget lies
// under a point (for presses and for hover), whether a node can take focus,
// and the capture, target and bubble route of an event. The tree-level
// questions (hover targets, focus moves) are methods of WidgetLayoutTree.
// Pure functions of the node array; nothing is allocated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_routing {

// A widget found under a point. Absent: `found` clear and everything else zero.
struct WidgetHit {
  uint64_t id = 0;
  uint64_t depth = 0;
  uint64_t index = 0;      // node index
  Rect frame{0, 0, 0, 0};  // the laid-out frame, untransformed
  WidgetKind kind = WidgetKind::spacer;
  bool hovered = false;
  bool pressed = false;
  bool focused = false;
  bool disabled = false;
  bool selected = false;
  std::optional<bool> expanded;
  bool required = false;
  bool readOnly = false;
  bool invalid = false;
  WidgetRole role = WidgetRole::none;  // the explicit role only
  bool found = false;
};

// A widget that can take keyboard focus. Absent: `present` clear and
// everything else zero; `disabled` is always false in a present target.
struct WidgetFocusTarget {
  uint64_t id = 0;
  uint64_t index = 0;
  Rect frame{0, 0, 0, 0};
  WidgetKind kind = WidgetKind::spacer;
  bool hovered = false;
  bool pressed = false;
  bool focused = false;
  bool disabled = false;
  bool selected = false;
  std::optional<bool> expanded;
  bool required = false;
  bool readOnly = false;
  bool invalid = false;
  bool present = false;
};

enum class WidgetFocusDirection : uint8_t { next = 0, previous = 1, left = 2, right = 3, up = 4, down = 5 };

enum class WidgetEventPhase : uint8_t { capture = 0, target = 1, bubble = 2 };

struct WidgetEventRouteEntry {
  uint64_t index = 0;  // node index
  uint64_t id = 0;
  Rect frame{0, 0, 0, 0};
  WidgetEventPhase phase = WidgetEventPhase::capture;
  WidgetKind kind = WidgetKind::spacer;
};

// A route holds at most this many entries; 31 ancestors make 63.
inline constexpr size_t kMaxEventRouteEntries = 64;

// Kinds a press lands on; kinds nothing lands on unless it declares a
// press, a toggle or a title-bar region (the chart is in neither set); the
// kinds that take focus; the kinds that show hover.
extern const uint64_t kPressHitKinds;
extern const uint64_t kNeverHitKinds;
extern const uint64_t kFocusableKinds;
extern const uint64_t kHoverTargetKinds;

// The two hit tests differ only in which widgets are candidates: hover also
// takes widgets marked hoverable.
enum class HitMode : uint8_t { press = 0, hover = 1 };

// The press hit test: anchored surfaces first (last node first), then the
// tree from its roots in reverse paint order.
[[nodiscard]] WidgetHit hitTestWidgetLayout(std::span<const WidgetLayoutNode> nodes, Point point,
                                            const DesignTokens& tokens) noexcept;
// The same over a mode: the hover test with HitMode::hover.
[[nodiscard]] WidgetHit hitTestWidgetLayoutWithMode(std::span<const WidgetLayoutNode> nodes, Point point,
                                                    const DesignTokens& tokens, HitMode mode) noexcept;
// The non-anchored children of `parent` (of no parent: the roots), topmost
// first; the first hit.
[[nodiscard]] WidgetHit hitTestWidgetLayoutChildren(std::span<const WidgetLayoutNode> nodes,
                                                    std::optional<size_t> parent, Point point,
                                                    const DesignTokens& tokens, HitMode mode) noexcept;
// One node and its subtree, with the point in the coordinates of its parent.
[[nodiscard]] WidgetHit hitTestWidgetLayoutNode(std::span<const WidgetLayoutNode> nodes, size_t index, Point point,
                                                const DesignTokens& tokens, HitMode mode) noexcept;
// Whether the widget is a hit candidate in the mode (has an id, is enabled
// and can be pressed, or hovered).
[[nodiscard]] bool isHitCandidate(const Widget& widget, HitMode mode) noexcept;
// The hit record of a node, found.
[[nodiscard]] WidgetHit hitForNode(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept;

// Whether a node can be seen: false out of range and for a zero-width or
// zero-height frame; true at once for an anchored node; otherwise false as
// soon as a clipping ancestor (a scroll, or one that clips its content) does
// not overlap the node's own frame, true at the root or the first anchored
// ancestor. Only the first `count` nodes are read.
[[nodiscard]] bool layoutNodeFrameVisible(std::span<const WidgetLayoutNode> nodes, size_t count, size_t index) noexcept;

// The node as a focus target: present when it is in range, outside hidden
// subtrees and closed accordions, visible, has an id, is enabled and is
// focusable (explicitly, by kind, as a tree item, or as a scrollable
// container).
[[nodiscard]] WidgetFocusTarget focusTargetFromLayoutNode(std::span<const WidgetLayoutNode> nodes,
                                                          size_t index) noexcept;

// The route of an event to the node at `target`: a capture entry for each
// ancestor from the root down, the target, then a bubble entry for each
// ancestor back up, written into `route`. WidgetDepthExceeded past 31
// ancestors, WidgetEventRouteListFull when the route does not fit (at most 64
// entries, fewer when the buffer is smaller), InvalidOperand for a target out
// of range; nothing is returned on failure.
[[nodiscard]] Result<std::span<const WidgetEventRouteEntry>> routeWidgetEventPath(
    std::span<const WidgetLayoutNode> nodes, size_t target, std::span<WidgetEventRouteEntry> route) noexcept;

}  // namespace vorlin::widget_routing
