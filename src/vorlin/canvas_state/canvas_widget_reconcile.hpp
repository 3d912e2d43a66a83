#pragma once
// How the user's state passes from the tree a canvas view shows to the tree
// that replaces it. The application rebuilds its tree from its model alone;
// meanwhile the user may have typed, toggled, dragged or scrolled, and the
// view holds that in its old nodes. The tree copy gathers what the old nodes
// hold (controls, scroll containers, text widgets), matches it by widget id
// and kind against each incoming node, and afterwards brings the view's
// interaction ids (focus, hover, press, tooltips, cursor) in line with the
// new nodes.
//
// The rule throughout: the user's state wins while the application keeps
// declaring what it declared at the last install; a changed declaration
// wins over the user's state. A disabled or hidden widget shows what the
// application declares.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/canvas_state/canvas_widget_id_index.hpp"
#include "vorlin/canvas_state/widget_state.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

// The most entries of each kind an install gathers from the old tree; the
// ones past it carry no state (they install as new).
inline constexpr size_t kMaxReconcileEntries = 1024;
// A resizable panel is never narrower than this, whatever its minimum.
inline constexpr float kMinResizablePanelWidth = 48;

// A control of the old tree whose state the user may have changed.
struct CanvasWidgetOldControlEntry {
  uint64_t widgetId = 0;
  float value = 0;  // a resizable panel's frame width; otherwise its value
  WidgetKind kind = WidgetKind::spacer;
  uint8_t on = 0;       // its boolean state (selected)
  uint8_t pressed = 0;  // the view's pressed widget
};

// A scroll container of the old tree and its scroll state.
struct CanvasWidgetOldScrollEntry {
  uint64_t widgetId = 0;
  view_widget_tree::CanvasWidgetScrollState state{};
  WidgetKind kind = WidgetKind::scroll;
};

// A text widget of the old tree: the text the user left in it (copied, the
// old nodes' storage is rewritten by the copy), what the application had
// declared for it, and the user's selection, composition, scroll offsets
// and widest-line measure.
struct CanvasWidgetTextReconcileEntry {
  uint64_t widgetId = 0;
  std::string_view text;
  uint64_t measurerKey = 0;
  uint64_t sourceLength = 0;
  uint64_t sourceHash = 0;
  std::optional<TextSelection> sourceSelection;
  std::optional<TextSelection> selection;
  std::optional<TextComposition> composition;
  WidestLineCache measureCache{};
  float scrollY = 0;  // the value field: a text area's vertical offset, a field's horizontal one
  float scrollX = 0;  // a code editor's horizontal offset
  WidgetKind kind = WidgetKind::spacer;
};

// Controls whose state the user can change and a rebuild may carry.
[[nodiscard]] bool canvasWidgetReconciledControlKind(WidgetKind kind) noexcept;
// Controls whose declaration an install remembers (the kinds whose rule
// compares against it).
[[nodiscard]] bool canvasWidgetSourceControlKind(WidgetKind kind) noexcept;

// What decides how a text widget's text measures beside the view's tokens:
// its size step and whether it shows code (a monospaced face).
[[nodiscard]] uint64_t canvasWidgetTextMeasurerKey(const Widget& widget) noexcept;

// Whether node `index` or one of its ancestors is hidden.
[[nodiscard]] bool canvasWidgetHiddenInTree(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept;

// The old controls in node order (ids other than 0, at most `out.size()`),
// the view's pressed widget marked; returns how many.
[[nodiscard]] size_t collectCanvasWidgetOldControlEntries(std::span<const WidgetLayoutNode> nodes,
                                                          uint64_t pressedWidgetId,
                                                          std::span<CanvasWidgetOldControlEntry> out) noexcept;

// The old scroll containers with an id, in node order, with their states.
[[nodiscard]] size_t collectCanvasWidgetOldScrollEntries(
    std::span<const WidgetLayoutNode> nodes, std::span<const view_widget_tree::CanvasWidgetScrollState> states,
    std::span<CanvasWidgetOldScrollEntry> out) noexcept;

// The declarations of `nodes` an install remembers, in node order, at most
// `out.size()`: every control of a source kind with an id, and every text
// input with an id. Return how many.
[[nodiscard]] size_t collectCanvasWidgetSourceControls(std::span<const WidgetLayoutNode> nodes,
                                                       std::span<CanvasWidgetSourceControlEntry> out) noexcept;
[[nodiscard]] size_t collectCanvasWidgetSourceTexts(std::span<const WidgetLayoutNode> nodes,
                                                    std::span<CanvasWidgetSourceTextEntry> out) noexcept;

// The old text widgets whose state may carry, in node order: text inputs
// with an id, and static texts with an id and a selection that covers
// something. Their texts are copied into `text`; WidgetTextTooLarge when
// they do not fit (nothing else changes). Past `out.size()` entries the
// rest carry nothing.
[[nodiscard]] Result<size_t> collectCanvasWidgetTextReconcileEntries(
    std::span<const WidgetLayoutNode> nodes, std::span<const CanvasWidgetSourceTextEntry> sources,
    std::span<CanvasWidgetTextReconcileEntry> out, std::span<char> text) noexcept;

// Node `index` of `incoming` as it is to be installed, with the user's text
// state carried from its entry in `texts`: the typed text while the
// application declares what it declared last (or the typed text itself),
// with the selection, composition, scroll offsets and measure cache; the
// declaration otherwise. The text may point into the entries' text buffer.
[[nodiscard]] WidgetLayoutNode canvasWidgetLayoutNodeWithTextReconcileState(
    std::span<const WidgetLayoutNode> incoming, size_t index,
    const CanvasWidgetIdIndex<CanvasWidgetTextReconcileEntry>& texts) noexcept;

// Whether canvasWidgetLayoutNodeWithTextReconcileState may change node
// `index` of `incoming` at all: a node without a selection or composition
// and without an old text entry is installed as declared.
[[nodiscard]] bool canvasWidgetTextReconcileMayChange(
    std::span<const WidgetLayoutNode> incoming, size_t index,
    const CanvasWidgetIdIndex<CanvasWidgetTextReconcileEntry>& texts) noexcept;
// A text input's selection with both ends on character starts within its
// text, never between a CR and its LF; other nodes as they are.
void canvasWidgetLayoutNodeWithCaretSafeSelection(WidgetLayoutNode& node) noexcept;

// `node` (node `index` of `incoming`) with the user's control state carried
// from its old entry against what was declared last.
void canvasWidgetLayoutNodeWithControlReconcileState(
    WidgetLayoutNode& node, std::span<const WidgetLayoutNode> incoming, size_t index,
    const CanvasWidgetIdIndex<CanvasWidgetOldControlEntry>& oldControls,
    const CanvasWidgetIdIndex<CanvasWidgetSourceControlEntry>& sourceControls) noexcept;

// The scroll state node `node` starts with: its own offsets, no extents, and
// for a scroll container that was there before the velocity of each axis it
// scrolls whose offset did not change.
[[nodiscard]] view_widget_tree::CanvasWidgetScrollState canvasWidgetInitialScrollState(
    const WidgetLayoutNode& node, const CanvasWidgetIdIndex<CanvasWidgetOldScrollEntry>& oldScrolls) noexcept;

// Moves the subtree of container `index` by (dx, dy), the frames kept in the
// widget copies with them; a direct child anchored to the container (a
// popover) stays where it is with its whole subtree.
void translateCanvasWidgetLayoutScrollDescendants(std::span<WidgetLayoutNode> nodes, size_t index, float dx,
                                                  float dy) noexcept;

// Clamps the offsets of the scroll containers to their content, moving
// their subtrees along; a container that moved loses its velocity and gets
// its viewport and content extents (every measured container gets them). A
// container a native scroll view drives is not clamped, only kept off the
// axes it does not scroll.
void clampCanvasWidgetLayoutScrollOffsets(std::span<WidgetLayoutNode> nodes,
                                          std::span<view_widget_tree::CanvasWidgetScrollState> states,
                                          const tokens::DesignTokens& tokens) noexcept;
// Clamps the offsets of text widgets to their texts (a field with a caret
// scrolls it into view), refreshing a stale widest-line measure of a code
// editor that scrolls sideways.
void clampCanvasWidgetLayoutTextOffsets(std::span<WidgetLayoutNode> nodes, const tokens::DesignTokens& tokens) noexcept;

// Whether a tooltip binding still holds in `nodes`: the tooltip is an
// anchored tooltip of its owner (or, when the owner has none, of the
// owner's parent), and the owner still takes focus (`byFocus`) or can
// still be hovered.
[[nodiscard]] bool canvasTooltipIntentBindingAlive(std::span<const WidgetLayoutNode> nodes, uint64_t tooltipId,
                                                   uint64_t ownerId, bool byFocus) noexcept;

}  // namespace vorlin::runtime::canvas_widget_runtime
