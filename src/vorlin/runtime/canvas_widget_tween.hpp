#pragma once
// Layout tweens of a canvas view: a split widget's fraction moving to a
// target over a duration, and the layout transition that moves the rows
// below accordions that opened or closed. Both are started while a rebuilt
// tree is installed, both jump at once under reduced motion or a duration
// of 0, and both are advanced at every surface frame of the view along the
// same easing curves until they end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vorlin/canvas_state/motion.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_runtime.hpp"

namespace vorlin::runtime {
struct Runtime;
}
namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::canvas_widget_state {

using view_widget_tree::CanvasWidgetLayoutTween;
using view_widget_tree::CanvasWidgetLayoutTweenRequest;
using view_widget_tree::LayoutTweenEasing;

inline constexpr size_t kMaxLayoutTweensPerView = view_widget_tree::kMaxLayoutTweens;  // 8

// --- Split tweens.

// Starts, retargets or replaces the tween of split `request.widgetId` of
// view `viewIndex`. The change is immediate under the runtime's reduced
// motion or for a duration of 0: a running tween of the split goes and the
// target is applied at once. A running tween with the same target is left
// alone; another target retargets it from the fraction shown now. A
// fraction already at the target starts nothing; a ninth tween applies its
// target at once. With `queueResize` a started tween queues a resize event
// of the split at once (else only its end does). Asks for a frame of the
// view whenever a tween starts or is retargeted. InvalidCommand for id 0, a
// non-finite target, or a widget that is no split of the view;
// InvalidViewOptions for a view index out of range; the errors of the
// split move, its invalidation and the frame request.
[[nodiscard]] Status startCanvasWidgetLayoutTweenForView(Runtime& runtime, size_t viewIndex,
                                                         const CanvasWidgetLayoutTweenRequest& request,
                                                         bool queueResize) noexcept;

// The working copy's split fractions, before `working` (the incoming tree,
// copied) is installed in the view, which still shows its current tree.
// For each split with an id, in node order, against its fraction as
// declared (`incoming`, the same nodes as the application declared them),
// as the view shows it and as declared at the last installation:
// - a new split with a tween duration and an opening fraction (0 or more)
//   slides its panes to the opening fraction, whence the installation's
//   tween opens it;
// - a split whose declaration the application changed, without a tween
//   duration and with no tween running, takes the declaration as laid out;
// - otherwise a split shown at another fraction than declared keeps the
//   shown one: panes slid to it when a tween runs or will run, else its
//   children laid out again at it (also while its divider is dragged).
// `tokens` lay children out. True when any node of `working` changed. The
// layout's errors end it.
[[nodiscard]] Result<bool> applyCanvasWidgetWorkingCopySplitFractions(const view::RuntimeView& view,
                                                                      std::span<const WidgetLayoutNode> incoming,
                                                                      std::span<WidgetLayoutNode> working,
                                                                      const DesignTokens& tokens) noexcept;

// The tweens an installed tree asks for: each split of `incoming` (as the
// application declared it) with an id, a tween duration and a declared
// fraction other than 0 tweens toward that fraction along its tween easing
// (spring 1, 220, 28), unless its divider is being dragged. Started with
// queue-resize clear, so a tween reports its resize when it ends.
// InvalidCommand of a start is ignored; any other error ends it.
[[nodiscard]] Status startCanvasWidgetInstallationTweens(Runtime& runtime, size_t viewIndex,
                                                         std::span<const WidgetLayoutNode> incoming) noexcept;

// Advances the view's split tweens to `nowNs` (its first frame starts a
// tween's clock): each split moves to start + e·(target − start), a tween
// whose eased value or duration is up ends exactly on its target with a
// resize event and goes, as does one whose split left the tree. Asks for
// another frame while tweens remain. The first error of a move, its
// invalidation or the frame request ends it (the tween stays).
[[nodiscard]] Status advanceCanvasWidgetLayoutTweens(Runtime& runtime, size_t viewIndex, uint64_t nowNs) noexcept;

// --- The accordion layout transition.

enum class LayoutTransitionPlanKind : uint8_t { nothing, start, continue_, cancel };

// What an installation does with the view's layout transition, worked out
// before the copy: the accordions that opened or closed and the nodes
// whose vertical place or height changes.
struct CanvasWidgetLayoutTransitionPlan {
  LayoutTransitionPlanKind kind = LayoutTransitionPlanKind::nothing;
  FixedVector<uint64_t, view_widget_tree::kMaxTransitionAccordions> accordionIds{};
  FixedVector<view_widget_tree::CanvasWidgetLayoutTransitionEntry, view_widget_tree::kMaxTransitionEntries> entries{};
};

// Plans the transition from the view's current tree to `working`, the tree
// about to be installed: another structure (node count, a kind or id at an
// index), a ninth changed accordion, reduced motion or a tokens' duration
// of 0, a node whose x or width changes, or a 257th moving node cancels a
// running transition; no changed accordion (open state differs, or toggled
// by the user since the last installation) continues it; else the nodes
// whose y or height changes start a new one from where they are shown now.
void planCanvasWidgetLayoutTransition(const view::RuntimeView& view, std::span<const WidgetLayoutNode> working,
                                      const DesignTokens& tokens, bool reduceMotion,
                                      CanvasWidgetLayoutTransitionPlan& plan) noexcept;

// Carries out `plan` after the working copy was installed: empties the
// toggled accordions, then a start puts every moving node back where it
// was shown and starts the transition with the tokens' motion; a continue
// retargets the entries to the installed layout and puts each node at the
// progress reached; a cancel ends the transition, the new layout showing.
// A start or continue asks for a frame. The errors of the semantics
// collection and the frame request.
[[nodiscard]] Status executeCanvasWidgetLayoutTransitionPlan(Runtime& runtime, size_t viewIndex,
                                                             const CanvasWidgetLayoutTransitionPlan& plan,
                                                             const DesignTokens& tokens) noexcept;

// Advances the view's transition to `nowNs`: each entry's node gets
// y and height start + e·(target − start), exactly the targets once e
// reaches 1 or the duration is up; moved nodes are invalidated. An ended
// transition takes its reset value and brings accessibility and the
// display list up to date; a running one asks for another frame.
[[nodiscard]] Status advanceCanvasWidgetLayoutTransition(Runtime& runtime, size_t viewIndex, uint64_t nowNs) noexcept;

}  // namespace vorlin::runtime::canvas_widget_state
