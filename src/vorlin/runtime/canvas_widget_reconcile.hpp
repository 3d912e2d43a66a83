#pragma once
// How the user's state passes from the tree a canvas view shows to the tree
// that replaces it. The application rebuilds its tree from its model alone;
// meanwhile the user may have typed, toggled, dragged or scrolled, and the
// view holds that in its old nodes. The tree copy gathers what the old nodes
// hold (controls, scroll containers, text widgets), matches it by widget id
// and kind against each incoming node, and afterwards brings the view's
// interaction ids (focus, hover, press, cursor) in line with the new nodes.
//
// The per-node rules that carry text and control state are not built yet:
// for now each incoming node is installed as the application declared it,
// and the functions below that would carry state return their input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"
#include "vorlin/runtime/canvas_widget_id_index.hpp"
#include "vorlin/runtime/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

// The most entries of each kind an install gathers from the old tree; the
// ones past it carry no state (they install as new).
inline constexpr size_t kMaxReconcileEntries = 1024;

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

// What the application declared for a control at the last install.
struct CanvasWidgetSourceControlEntry {
  uint64_t widgetId = 0;
  float value = 0;
  WidgetKind kind = WidgetKind::spacer;
  uint8_t on = 0;
};

// A text widget of the old tree and the text the user left in it.
struct CanvasWidgetTextReconcileEntry {
  uint64_t widgetId = 0;
  std::string_view text;
  WidgetKind kind = WidgetKind::spacer;
};

// Controls whose state the user can change and a rebuild may carry.
[[nodiscard]] bool canvasWidgetReconciledControlKind(WidgetKind kind) noexcept;

// The old controls in node order (ids other than 0, at most `out.size()`),
// the view's pressed widget marked; returns how many.
[[nodiscard]] size_t collectCanvasWidgetOldControlEntries(std::span<const WidgetLayoutNode> nodes,
                                                          uint64_t pressedWidgetId,
                                                          std::span<CanvasWidgetOldControlEntry> out) noexcept;

// The old scroll containers with an id, in node order, with their states.
[[nodiscard]] size_t collectCanvasWidgetOldScrollEntries(
    std::span<const WidgetLayoutNode> nodes, std::span<const view_widget_tree::CanvasWidgetScrollState> states,
    std::span<CanvasWidgetOldScrollEntry> out) noexcept;

// The old text widgets whose text may carry, their texts copied into
// `text`; WidgetTextTooLarge when they do not fit. Gathers none yet.
[[nodiscard]] Result<size_t> collectCanvasWidgetTextReconcileEntries(std::span<const WidgetLayoutNode> nodes,
                                                                     std::span<CanvasWidgetTextReconcileEntry> out,
                                                                     std::span<char> text) noexcept;

// Node `index` of `incoming` as it is to be installed, with the user's text
// state carried from its entry in `texts`. Declared as is, for now.
[[nodiscard]] const WidgetLayoutNode& canvasWidgetLayoutNodeWithTextReconcileState(
    std::span<const WidgetLayoutNode> incoming, size_t index,
    const CanvasWidgetIdIndex<CanvasWidgetTextReconcileEntry>& texts) noexcept;

// `node` (node `index` of `incoming`) with the user's control state carried
// from its old entry against what was declared last. Declared as is, for now.
void canvasWidgetLayoutNodeWithControlReconcileState(
    WidgetLayoutNode& node, std::span<const WidgetLayoutNode> incoming, size_t index,
    const CanvasWidgetIdIndex<CanvasWidgetOldControlEntry>& oldControls,
    const CanvasWidgetIdIndex<CanvasWidgetSourceControlEntry>& sourceControls) noexcept;

// Clamps the scroll offsets of the installed scroll containers to their
// content, and the offsets of text widgets to their texts. Nothing to clamp
// yet: offsets are installed as declared.
void clampCanvasWidgetLayoutScrollOffsets(std::span<WidgetLayoutNode> nodes,
                                          std::span<view_widget_tree::CanvasWidgetScrollState> states) noexcept;
void clampCanvasWidgetLayoutTextOffsets(std::span<WidgetLayoutNode> nodes, const tokens::DesignTokens& tokens) noexcept;

// Whether tooltip `tooltipId` still has a node to show.
[[nodiscard]] bool canvasTooltipIntentBindingAlive(std::span<const WidgetLayoutNode> nodes,
                                                   uint64_t tooltipId) noexcept;

}  // namespace vorlin::runtime::canvas_widget_runtime
