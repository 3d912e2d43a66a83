#pragma once
// The widget state a canvas view keeps between events: its copy of the laid
// out widget tree, the semantics collected from it, scroll states per node,
// the interaction ids painting reads, the native scroll-driver offsets
// (reported and last accepted), the running split animations and layout
// transition, and the tooltip times.
// Every list is a fixed array inside the view record; nothing is allocated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/canvas_widget_id_index.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_tree {

using widget_semantics::WidgetSemanticsNode;

using widget_runtime::kMaxLayoutNodes;
inline constexpr size_t kMaxPendingScrollIds = 8;
inline constexpr size_t kMaxPendingResizeIds = 4;
inline constexpr size_t kMaxPendingChangeIds = 4;
inline constexpr size_t kMaxToggledAccordionIds = 8;
inline constexpr size_t kMaxScrollDriverOffsets = 16;
inline constexpr size_t kMaxSplitAnimations = 8;
inline constexpr size_t kMaxTransitionNodes = 64;
// The widgets under the pointer that a hover reaches, outermost first.
inline constexpr size_t kMaxHoverChain = 32;
// How far a scroll container may lie from its target and still count as
// settled; a view's own distance is never below it.
inline constexpr float kMinimumSettleDistance = 0.01f;

// What a view's copy of a tree holds beyond its nodes, and the most of it.
inline constexpr size_t kMaxAnchoredSurfaces = 16;
inline constexpr size_t kMaxTextSpans = 1024;
inline constexpr size_t kMaxContextMenuItems = 512;
inline constexpr size_t kMaxChartSeries = 64;
inline constexpr size_t kMaxChartValues = 16'384;
inline constexpr size_t kMaxChartLabels = 512;
// The texts of one tree, in bytes: the view's large text storage.
inline constexpr uint64_t kMaxTreeTextBytes = 524'288;

// The texts and lists a view's copy of its tree points into: the nodes'
// command names, texts and accessibility labels, their spans, menu items,
// chart series with their values, and chart labels. A tree's own storage
// may go as soon as it is installed. Pages are touched only as far as the
// texts reach.
struct CanvasWidgetTreeStore {
  CanvasWidgetTreeStore() noexcept {}

  LazyList<TextSpan, kMaxTextSpans> spans;
  LazyList<WidgetMenuEntry, kMaxContextMenuItems> menuItems;
  LazyList<ChartSeries, kMaxChartSeries> chartSeries;
  LazyList<std::string_view, kMaxChartLabels> chartLabels;
  LazyList<float, kMaxChartValues> chartValues;
  LazyList<char, kMaxTreeTextBytes> text;

  void clear() noexcept;
};

// Scroll offsets, velocities and extents of one node, indexed like the nodes.
struct CanvasWidgetScrollState {
  float offsetX = 0, offsetY = 0;
  float velocityX = 0, velocityY = 0;
  float viewportWidth = 0, viewportHeight = 0;
  float contentWidth = 0, contentHeight = 0;
};

// The offsets the application declared for a scroll container (vertical
// `value`, horizontal `scrollX`) or the fraction of a split, by widget id, at
// the last install: a user's scroll position survives a rebuild as long as
// the application keeps declaring what it declared then.
struct DeclaredScroll {
  uint64_t widgetId = 0;
  float value = 0, scrollX = 0;
};

// The offset a native scroll view last reported for the container it mirrors.
struct ScrollDriverOffset {
  uint64_t driverId = 0;
  float x = 0, y = 0;
};

// Easing of split animations and layout transitions.
enum class CanvasEasing : uint8_t { linear = 0, smoothstep = 1, ease_out_cubic = 2, spring = 3 };

// The motion shared by split animations and layout transitions.
struct CanvasMotion {
  uint64_t startNs = 0;  // 0: not started; set by the first frame that sees it
  uint32_t durationMs = 0;
  CanvasEasing easing = CanvasEasing::linear;
  float springA = 0, springB = 0, springC = 0;
};

// One running split animation: the split widget's fraction moves from
// `start` to `target`.
struct SplitAnimation {
  uint64_t widgetId = 0;
  float start = 0, target = 0;
  CanvasMotion motion{};
};

// One node moved by a layout transition, from `from` to `to`.
struct TransitionNode {
  uint64_t index = 0;  // node index
  Rect from{0, 0, 0, 0};
  Rect to{0, 0, 0, 0};
};

// The undo history of a view's text inputs: at most 128 changes, oldest
// first, each keeping the bytes it replaced and the bytes it put in their
// place as one run of the pool. Runs lie in entry order without gaps.
inline constexpr size_t kMaxTextHistoryEntries = 128;
inline constexpr uint64_t kTextHistoryPoolBytes = 65'536;
inline constexpr uint64_t kLargeTextHistoryPoolBytes = 524'288;

struct CanvasWidgetTextHistorySelection {
  uint64_t anchor = 0, focus = 0;
  bool affinity = false;
  friend bool operator==(const CanvasWidgetTextHistorySelection&, const CanvasWidgetTextHistorySelection&) = default;
};

// One recorded change of one widget's text: at `position`, `removedLen`
// bytes of the old text (stored first at `poolOffset`) became
// `insertedLen` bytes (stored right after them). The lengths and hashes
// of the whole texts tell whether the widget still holds the text the
// entry expects.
struct CanvasWidgetTextHistoryEntry {
  uint64_t sequence = 0;
  uint64_t widgetId = 0;
  uint64_t poolOffset = 0;
  uint64_t removedLen = 0;
  uint64_t insertedLen = 0;
  uint64_t position = 0;
  uint64_t oldLen = 0, newLen = 0;
  uint64_t oldHash = 0, newHash = 0;
  CanvasWidgetTextHistorySelection oldSelection{}, newSelection{};
  WidgetKind widgetKind = WidgetKind::text_input;
  bool applied = false;          // in effect (undo target); clear: undone (redo target)
  bool compositionOpen = false;  // its composition is still in progress
};

struct CanvasWidgetTextHistory {
  CanvasWidgetTextHistory() noexcept {}
  // The next entry's sequence number; never 0.
  uint64_t sequence = 1;
  // Untouched until the view's first recorded edit.
  LazyList<CanvasWidgetTextHistoryEntry, kMaxTextHistoryEntries> entries;
  // The entries' bytes; its size is the bytes in use. It holds as much as
  // the large storage allows, but takes only canvasWidgetTextHistoryCapacity.
  LazyList<char, kLargeTextHistoryPoolBytes> pool;
};

struct CanvasWidgetLayoutTransition {
  bool active = false;
  CanvasMotion motion{};
  float progress = 0;
  // The accordions whose opening or closing the transition shows; painting
  // draws their disclosure while it runs.
  FixedVector<uint64_t, kMaxToggledAccordionIds> accordionIds{};
  FixedVector<TransitionNode, kMaxTransitionNodes> nodes{};
};

// The widget state of one canvas view. Building it sets the counts alone:
// the node, semantics and scroll arrays keep their pages untouched until a
// tree is installed.
struct CanvasWidgetState {
  CanvasWidgetState() noexcept {}

  // Interaction ids, 0 meaning none.
  uint64_t hoveredWidgetId = 0;
  uint64_t pressedWidgetId = 0;
  uint64_t focusedWidgetId = 0;
  uint64_t focusVisibleWidgetId = 0;

  uint64_t treeRevision = 0;
  // Installs, counted also when the tree installed is the view's own.
  uint64_t layoutAdoptionCount = 0;
  uint64_t semanticsGeneration = 0;
  // Scroll containers among the layout nodes, counted when a tree is
  // installed (kinds change only then), so that a frame of a tree without
  // any skips the walk that looks for moving ones.
  uint64_t scrollContainerCount = 0;
  uint8_t cursor = 0;  // 0 default, 1 pointing hand, 2 text beam, 3 resize
  bool hasDisplayList = false;
  bool a11yPublishDeferred = false;
  // The layout the view adopted at its last successful install (the
  // installer's node array; none before).
  const void* adoptedLayout = nullptr;
  // What the last display-list emit painted with: its tokens, how many
  // commands of the app's chrome it kept before and after the widgets, and
  // how many commands it holds free for other content. A refresh (hover,
  // focus, scrolling) paints the same way; none before the first emit.
  // Building the view leaves the tokens' bytes untouched.
  std::optional<tokens::DesignTokens> emitTokens;
  uint64_t chromeUnder = 0, chromeOver = 0, chromeReserved = 0;
  // Text limit of the view's inputs, in bytes.
  uint64_t textLimit = 65'536;
  // Set once the view's texts needed more than the small storage: the text
  // history then takes up to kLargeTextHistoryPoolBytes.
  bool largeTextStorage = false;

  // The selection a pointer made in static text (or a text input): its
  // widget, and for a group of static texts the group with anchor and focus
  // in the group's joined text. 0: none.
  uint64_t textSelectionOwnerId = 0;
  uint64_t textSelectionGroupId = 0;
  uint64_t textSelectionAnchor = 0;
  uint64_t textSelectionFocus = 0;

  // Tooltip times: a pending tooltip shows at its deadline; a shown one
  // keeps the view warm until `warmUntilNs`.
  uint64_t tooltipPendingId = 0;
  uint64_t tooltipPendingDeadlineNs = 0;
  uint64_t tooltipShownId = 0;
  uint64_t tooltipWarmUntilNs = 0;

  // Where the pointer rests over the hovered widget (a chart's sample);
  // none without a hover.
  std::optional<commands::Point> hoverPoint;

  // The ids of the widget under the pointer and of its hoverable, enabled
  // ancestors that carry an id, outermost first; empty while the pointer is
  // outside the view. The application loop turns its changes into hover
  // messages.
  FixedVector<uint64_t, kMaxHoverChain> hoverChain{};
  FixedVector<uint64_t, kMaxPendingScrollIds> pendingScrollIds{};
  FixedVector<uint64_t, kMaxPendingResizeIds> pendingResizeIds{};
  // Sliders whose value a pointer changed, reported as changes.
  FixedVector<uint64_t, kMaxPendingChangeIds> pendingChangeIds{};
  // Accordions toggled since the last install; the next install plans
  // their disclosure from it.
  FixedVector<uint64_t, kMaxToggledAccordionIds> toggledAccordionIds{};
  FixedVector<ScrollDriverOffset, kMaxScrollDriverOffsets> scrollDriverOffsets{};
  // The drivers of the list the platform last accepted, in the order sent,
  // with the offsets sent: the next list flags what moved since. Kept for
  // the view's life, across tree installs.
  FixedVector<ScrollDriverOffset, kMaxScrollDriverOffsets> acceptedScrollDrivers{};
  FixedVector<SplitAnimation, kMaxSplitAnimations> splitAnimations{};
  CanvasWidgetLayoutTransition layoutTransition{};

  // Last: the large arrays.
  LazyList<WidgetLayoutNode, kMaxLayoutNodes> layoutNodes;
  LazyList<CanvasWidgetScrollState, kMaxLayoutNodes> scrollStates;  // one per node
  LazyList<WidgetSemanticsNode, kMaxLayoutNodes> semantics;
  // In node order, one entry per id (an installed tree repeats no id).
  LazyList<DeclaredScroll, kMaxLayoutNodes> declaredScrolls;
  CanvasWidgetTreeStore store;
  CanvasWidgetTextHistory textHistory;

  [[nodiscard]] bool hasLayout() const noexcept { return !layoutNodes.empty(); }
  // Back to the state of a new view.
  void reset() noexcept;
  // Takes `other`'s state, the nodes and semantics pointing into this
  // state's own store.
  void copyFrom(const CanvasWidgetState& other) noexcept;
};

// What installing a tree will take: its lists and the bytes of the texts
// the view keeps of it (command names, texts, accessibility labels, span
// links and span texts outside their widget's text, menu item labels,
// series names and chart labels; placeholders and icons name literals).
struct WidgetTreeCopyTotals {
  uint64_t anchoredSurfaces = 0;
  uint64_t spans = 0;
  uint64_t contextMenuItems = 0;
  uint64_t chartSeries = 0;
  uint64_t chartValues = 0;
  uint64_t chartLabels = 0;
  uint64_t textBytes = 0;
};

// Adds up what `nodes` take; changes nothing.
[[nodiscard]] WidgetTreeCopyTotals widgetTreeCopyTotals(std::span<const WidgetLayoutNode> nodes) noexcept;

// Installs `nodes` as the view's widget tree, with a zeroed scroll state
// per node (offsets taken from the nodes). The texts and lists go into the
// view's store (a span cut from its widget's text points into the copied
// text); placeholders and icon names, which name literals, children and
// terminals stay borrowed. The nodes may come from the view itself, but
// what points into the store holds only until the next install. All or
// nothing: every reason to refuse the tree is found before the view
// changes, and a refused tree leaves the view as it was. Checked in this
// order: WidgetNodeLimitReached above 1024 nodes,
// WidgetAnchoredSurfaceLimitReached above 16 anchored surfaces, the errors
// of collecting the tree's semantics (WidgetDepthExceeded), then the totals
// (WidgetSpanLimitReached, WidgetContextMenuLimitReached,
// WidgetChartSeriesLimitReached, WidgetChartPointsLimitReached,
// WidgetChartLabelsLimitReached, WidgetTextTooLarge), then each command
// name in node order (the error of validateCommandName). A node that the
// tree's semantics place in a list keeps that place (set index and size).
// The view's own node array again copies nothing and only counts a new
// revision.
[[nodiscard]] Status copyWidgetLayoutTree(view::RuntimeView& view, std::span<const WidgetLayoutNode> nodes) noexcept;

using CanvasWidgetNodeIndex = canvas_widget_runtime::CanvasWidgetIdIndex<WidgetLayoutNode>;

// The index of the first of the view's nodes with widget id `id`, if any.
// With `index` built over the view's current nodes the lookup hashes; an
// index over any other list is not used.
[[nodiscard]] std::optional<size_t> findWidgetNode(const view::RuntimeView& view, uint64_t id,
                                                   const CanvasWidgetNodeIndex* index = nullptr) noexcept;

// The render state of the view's widgets: its focus, window activity and
// the ids it tracks. Changes nothing.
[[nodiscard]] WidgetRenderState canvasWidgetRenderState(const view::RuntimeView& view) noexcept;

// `rect` (normalised) as far as node `index` can show it: cut by every
// scroll container or clipping ancestor up to the nearest anchored surface,
// which paints above its anchor's clip. None out of range, for a hidden node
// or ancestor, for a rectangle without area, or when a clip cuts it away.
[[nodiscard]] std::optional<Rect> canvasWidgetDirtyBounds(const view::RuntimeView& view, size_t index,
                                                          Rect rect) noexcept;

// After content moved under the pointer (a scroll), brings the view's
// interaction ids back in line with what it shows: a focus whose widget can
// no longer take it is dropped with its ring; the hovered widget becomes
// the one under `pointer` (when given), or is kept only while it can still
// be hovered; the hover-message chain is rebuilt from the widget under the
// pointer, or pruned to the widgets still showing; a pressed widget is kept
// only while it could be hovered. The new cursor kind is stored and
// returned.
uint8_t reconcileCanvasWidgetRenderStateAfterScroll(view::RuntimeView& view,
                                                    std::optional<commands::Point> pointer) noexcept;

// The widget focus goes back to when the anchored surface at node `index`
// closes: its anchor (the parent) when that takes focus, else the first
// sibling of the surface under the same anchor that does. None for an
// index out of range, a node that is no anchored surface or has no parent,
// and when nothing there takes focus.
[[nodiscard]] std::optional<uint64_t> canvasWidgetAnchorTriggerFocusId(std::span<const WidgetLayoutNode> nodes,
                                                                       size_t index) noexcept;

// Where focus goes when the focused widget lies inside an open surface
// (dialog, drawer, sheet, popover, menu, tooltip) that a new tree drops:
// the nearest such surface's trigger. Read from the view's current nodes
// before a tree replaces them.
[[nodiscard]] std::optional<uint64_t> canvasWidgetFocusFallback(const view::RuntimeView& view) noexcept;

// Keeps the hover-message chain's ids whose widget still shows, is enabled
// and sends hover messages, in order; returns the new length.
size_t pruneCanvasWidgetHoverMsgChain(view::RuntimeView& view) noexcept;

// After new nodes are installed: focus stays on a widget that still takes
// it, else goes to `triggerFocusId` when that takes focus (with a focus
// ring), else to nothing; the focus ring follows; hover and press stay only
// on widgets that still show, are enabled and react to the pointer (the
// hover point goes with the hover); the hover-message chain is pruned;
// tooltips whose node is gone are dropped; the cursor follows the hover.
void reconcileCanvasWidgetStateAfterCopy(view::RuntimeView& view, std::optional<uint64_t> triggerFocusId) noexcept;

}  // namespace vorlin::runtime::view_widget_tree
