#pragma once
// What on screen an installation of a rebuilt tree repaints, worked out
// before the copy from the tree the view shows (the current tree) and the
// prepared working copy: one entry per widget with an id that was removed,
// added or changed, and the change of the view's render state (focus, hover,
// press) the installation causes. Widgets without an id record nothing; the
// display-list refresh after the install diffs the drawn commands and finds
// whatever else changed, such as the glyphs of a changed text.
//
// Pure over the caller's records: the damage list and its scratch are a
// CanvasWidgetInstallDamage the caller owns (the installer keeps one per
// thread); nothing is allocated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/canvas_state/canvas_widget_id_index.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::canvas_widget_state {

// Room for every current node and every added node of two 1024-node trees,
// and one more.
inline constexpr size_t kMaxCanvasWidgetDamageEntries = 2049;

struct CanvasWidgetDamageEntry {
  uint64_t widgetId = 0;
  uint64_t currentIndex = 0;  // the node in the current tree, when hasCurrent
  bool hasCurrent = false;
  uint64_t workingIndex = 0;  // the node in the working copy, when hasWorking
  bool hasWorking = false;
  Rect rect{0, 0, 0, 0};  // view coordinates, when hasRect
  bool hasRect = false;
};

using CanvasWidgetNodeIndex = canvas_widget_runtime::CanvasWidgetIdIndex<WidgetLayoutNode>;

// The result of one installation's damage. About 130 KB: keep it out of
// the stack.
struct CanvasWidgetInstallDamage {
  CanvasWidgetDamageEntry entries[kMaxCanvasWidgetDamageEntries];
  size_t count = 0;
  // The render state the view is predicted to have after the copy, and
  // whether it equals the one it has; when it does not, what the change
  // repaints (none when nothing visible changes).
  WidgetRenderState predicted;
  bool renderStateUnchanged = true;
  std::optional<Rect> renderStateDirty;

  [[nodiscard]] std::span<const CanvasWidgetDamageEntry> list() const noexcept { return {entries, count}; }
};

// The render state the view will have once `working` replaces its tree,
// from the one it has: the focused widget stays when a working node with
// its id is a focus target, the focus-visible one only when it is that kept
// focused widget; the hovered widget (with the hover point) and the pressed
// one stay when a working node with the id shows (neither it nor an
// ancestor hidden, its frame visible), is enabled and reacts to hover; the
// window's activity is copied; no accordion is animating. `workingIndex`,
// when built over `working`, makes the lookups hash; any other index is not
// used.
[[nodiscard]] WidgetRenderState predictCanvasWidgetRenderStateAfterInstall(
    const WidgetRenderState& current, std::span<const WidgetLayoutNode> working,
    const CanvasWidgetNodeIndex* workingIndex = nullptr) noexcept;

// The damage list of replacing `current` (painted under `currentState`) by
// `working` (to be painted under `workingState`), into `out` (emptied
// first; the render-state fields are left alone). In node order: every
// current node with an id, paired with the first working node of that id,
// records an entry when removed (its old area, with the scrim of a modal
// surface, clipped by its old ancestors) or changed; then every working
// node with an id no current node has (its new area, clipped by its new
// ancestors). A change of layout, or of hidden, repaints both full areas;
// any other change only the decorations a widget draws outside what the
// display list shows of it (focus ring, frame stroke when its width or
// colour setting changed, backdrop blur) and may leave no rectangle at all.
// A change of hidden, opacity, transform or content clipping repaints the
// whole visible subtree as shown in both trees. Fails with
// WidgetInvalidationListFull on an entry past 2049 (with `out` holding the
// first 2049).
[[nodiscard]] Status buildCanvasWidgetDamageList(std::span<const WidgetLayoutNode> current,
                                                 const WidgetRenderState& currentState,
                                                 std::span<const WidgetLayoutNode> working,
                                                 const WidgetRenderState& workingState, const DesignTokens& tokens,
                                                 const CanvasWidgetNodeIndex* workingIndex,
                                                 CanvasWidgetInstallDamage& out) noexcept;

// The damage of installing `working` into `view`: its render state
// (view_widget_tree::canvasWidgetRenderState), the predicted one and, when
// they differ (canvasWidgetRenderStatesEqual), the dirty bounds of the
// change over the current tree; then the damage list. `tokens` are the
// view's design tokens as the installation measures with them. Nothing of
// the view changes.
[[nodiscard]] Status computeCanvasWidgetInstallDamage(const view::RuntimeView& view,
                                                      std::span<const WidgetLayoutNode> working,
                                                      const DesignTokens& tokens,
                                                      const CanvasWidgetNodeIndex* workingIndex,
                                                      CanvasWidgetInstallDamage& out) noexcept;

}  // namespace vorlin::runtime::canvas_widget_state
