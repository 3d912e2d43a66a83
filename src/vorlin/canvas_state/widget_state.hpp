#pragma once
// The widget state a canvas view keeps between events: its copy of the laid
// out widget tree, the semantics collected from it, scroll states per node,
// the interaction ids painting reads, the native scroll-driver offsets
// (reported and last accepted), the running split tweens and layout
// transition, and the tooltip state.
// Every list is a fixed array inside the view record; nothing is allocated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/canvas_state/canvas_widget_id_index.hpp"
#include "vorlin/root/fixed.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_runtime.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin::runtime::canvas_widget_runtime {

// What the application declared for a control at the last install: its
// value (a slider's position) and whether it declared it on.
struct CanvasWidgetSourceControlEntry {
  uint64_t widgetId = 0;
  float value = 0;
  WidgetKind kind = WidgetKind::spacer;
  uint8_t on = 0;
};

// What the application declared for a text input at the last install: the
// length and hash (wyhash, seed 0) of its text and its selection. A text the
// application declares again unchanged leaves the user's edits in place.
struct CanvasWidgetSourceTextEntry {
  uint64_t widgetId = 0;
  uint64_t length = 0;
  uint64_t hash = 0;
  std::optional<TextSelection> selection;
  WidgetKind kind = WidgetKind::spacer;
};

}  // namespace vorlin::runtime::canvas_widget_runtime

namespace vorlin::runtime::view_widget_tree {

using widget_semantics::WidgetSemanticsNode;

using widget_runtime::kMaxLayoutNodes;
inline constexpr size_t kMaxPendingScrollIds = 8;
inline constexpr size_t kMaxPendingResizeIds = 4;
inline constexpr size_t kMaxPendingChangeIds = 4;
inline constexpr size_t kMaxToggledAccordionIds = 8;
inline constexpr size_t kMaxScrollDriverOffsets = 16;
inline constexpr size_t kMaxLayoutTweens = 8;
inline constexpr size_t kMaxTransitionAccordions = 8;
inline constexpr size_t kMaxTransitionEntries = 256;
// The text inputs whose declared texts an install remembers.
inline constexpr size_t kMaxSourceTexts = 256;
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

// A window-drag rectangle of a canvas view (view coordinates, width and
// height not negative), or with `exclude` a hole in one that stays
// interactive.
struct CanvasWidgetDragRegion {
  Rect rect{0, 0, 0, 0};
  uint8_t exclude = 0;
  friend bool operator==(const CanvasWidgetDragRegion&, const CanvasWidgetDragRegion&) = default;
};
inline constexpr size_t kMaxDragRegions = 32;
inline constexpr size_t kMaxAutofocusWidgets = 16;

// The offset a native scroll view last reported for the container it mirrors.
struct ScrollDriverOffset {
  uint64_t driverId = 0;
  float x = 0, y = 0;
};

// Easing of layout tweens and layout transitions (2 bits).
enum class LayoutTweenEasing : uint8_t { linear = 0, smoothstep = 1, ease_out_cubic = 2, spring = 3 };

// What starting a split's tween asks for: the split, the fraction to reach,
// how long the way takes (0: at once) and along which curve; the spring's
// parameters serve the spring curve only. The three spare bytes are kept as
// the request brings them.
struct CanvasWidgetLayoutTweenRequest {
  uint64_t widgetId = 0;  // a split widget; 0 is refused
  float target = 0;       // must be finite
  uint32_t durationMs = 0;
  float springMass = 1, springStiffness = 220, springDamping = 28;
  uint8_t easing = 1;  // LayoutTweenEasing in the low 2 bits
  uint8_t spare[3] = {};
};

// One running split tween: the request, when its first frame saw it (0:
// not yet) and the fraction it runs from.
struct CanvasWidgetLayoutTween : CanvasWidgetLayoutTweenRequest {
  uint64_t startNs = 0;
  float startFraction = 0;
};

// A node a layout transition moves vertically, by node index.
struct CanvasWidgetLayoutTransitionEntry {
  uint64_t nodeIndex = 0;
  float startY = 0, startHeight = 0;
  float targetY = 0, targetHeight = 0;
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

// The rows an accordion's opening or closing moves, animated together. The
// value a view starts with (and returns to when a transition ends or is
// cancelled) is this record's default: the tokens' spring (1, 220, 28) and
// smoothstep.
struct CanvasWidgetLayoutTransition {
  uint64_t startNs = 0;  // 0: no frame has seen it yet
  // The accordions whose opening or closing the transition shows; painting
  // draws their disclosure while it runs.
  FixedVector<uint64_t, kMaxTransitionAccordions> accordionIds{};
  FixedVector<CanvasWidgetLayoutTransitionEntry, kMaxTransitionEntries> entries{};
  uint32_t durationMs = 0;
  float springMass = 1, springStiffness = 220, springDamping = 28;
  float progress = 0;  // eased, 0 to 1
  bool active = false;
  uint8_t easing = 1;  // LayoutTweenEasing in the low 2 bits
};

// The horizontal position a caret keeps while it moves up and down through
// the lines of a text area (goal x from the painted rectangle's left edge),
// with what it is valid for: the widget, its text (length and wyhash, seed
// 0), the caret the last move left and the painted rectangle.
struct CanvasVerticalCaretMemory {
  uint64_t widgetId = 0;
  uint64_t textLength = 0, textHash = 0;
  uint64_t focus = 0;
  Rect rect{0, 0, 0, 0};
  float goalX = 0;
  bool affinity = false;
  bool present = false;
};

// A text unit remembered by a multiple press.
struct CanvasMultiClickUnit {
  uint64_t start = 0, end = 0;
};

// Who owns the hover and where the pointer rests, and the multi-click the
// last primary press belongs to (count 0 to 3, its key, pointer, time and
// point).
struct CanvasWidgetPointerTracking {
  bool hoverActive = false;
  uint64_t hoverPointerId = 0;
  commands::Point pointerPoint{0, 0};
  uint8_t clickCount = 0;
  uint64_t lastClickTargetId = 0;
  uint64_t lastClickPointerId = 0;
  uint64_t lastClickTimeNs = 0;
  commands::Point lastClickPoint{0, 0};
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
  // Focus last moved by the keyboard (a pointer press clears it).
  bool focusFromKeyboard = false;
  // A Tab moved focus into a widget that keeps Tab for itself: the Tab key's
  // repeats and its release are dropped until that release.
  bool swallowTabUntilRelease = false;
  // A paste into a terminal: the next "v" key input ends it, and when that
  // input is the key's release it is dropped.
  bool swallowPasteKeyRelease = false;
  // Space (1) or Enter (2) just activated a control: the text echo the host
  // sends next is consumed. Lives for exactly one following input.
  uint8_t activationKeyEcho = 0;
  // The text input receiving the input method's composition (0: none), and
  // what becomes of the text after a cancel: 1 inserted only while that
  // input exists, 2 dropped.
  uint64_t imeTargetWidgetId = 0;
  uint8_t imeGrace = 0;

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
  // Accessibility publication: a publication waits for the end of a refresh
  // batch; a list went to the platform at least once, with this hash (only
  // a list whose hash differs is sent again).
  bool a11yPublishDeferred = false;
  bool a11yPublished = false;
  uint64_t a11yPublishedHash = 0;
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
  // The word or line a double or triple press in a text input selected
  // (byte offsets, start and end): the drags after it extend by whole units
  // from it. Kept after the press ends; the next such press replaces it.
  CanvasMultiClickUnit multiClickUnit{};

  // Tooltips: the one waiting for its delay with its owner and deadline;
  // the one shown with its owner and whether the focus ring showed it;
  // until when a newly hovered owner shows its tooltip at once; while the
  // pointer travels towards the shown tooltip, when it hides unless the
  // pointer arrives (0: not travelling) and where the travel is measured
  // from; the last pointer point the tooltips were told of.
  uint64_t tooltipPendingId = 0;
  uint64_t tooltipPendingOwnerId = 0;
  uint64_t tooltipPendingDeadlineNs = 0;
  uint64_t tooltipShownId = 0;
  uint64_t tooltipShownOwnerId = 0;
  bool tooltipShownByFocus = false;
  uint64_t tooltipWarmUntilNs = 0;
  uint64_t tooltipTravelDeadlineNs = 0;
  commands::Point tooltipTravelOrigin{0, 0};
  std::optional<commands::Point> tooltipPoint;

  CanvasVerticalCaretMemory verticalCaretMemory{};

  // Where the pointer rests over the hovered widget (a chart's sample);
  // none without a hover.
  std::optional<commands::Point> hoverPoint;
  CanvasWidgetPointerTracking pointer{};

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
  // Split tweens, packed: removing one moves the last into its place.
  FixedVector<CanvasWidgetLayoutTween, kMaxLayoutTweens> layoutTweens{};
  CanvasWidgetLayoutTransition layoutTransition{};
  // The autofocus widgets of the last installed tree, in node order: a
  // widget takes focus when it appears, not again while it stays.
  FixedVector<uint64_t, kMaxAutofocusWidgets> autofocusWidgetIds{};
  // The window-drag regions and holes last sent to the platform.
  FixedVector<CanvasWidgetDragRegion, kMaxDragRegions> dragRegions{};
  bool dragRegionsSent = false;

  // Last: the large arrays.
  LazyList<WidgetLayoutNode, kMaxLayoutNodes> layoutNodes;
  LazyList<CanvasWidgetScrollState, kMaxLayoutNodes> scrollStates;  // one per node
  LazyList<WidgetSemanticsNode, kMaxLayoutNodes> semantics;
  // In node order, one entry per id (an installed tree repeats no id).
  LazyList<DeclaredScroll, kMaxLayoutNodes> declaredScrolls;
  // The control states and texts the application declared at the last
  // install (its tree as given, before the user's state was carried into
  // it): the next install tells the user's changes from the application's.
  LazyList<canvas_widget_runtime::CanvasWidgetSourceControlEntry, kMaxLayoutNodes> sourceControls;
  LazyList<canvas_widget_runtime::CanvasWidgetSourceTextEntry, kMaxSourceTexts> sourceTexts;
  CanvasWidgetTreeStore store;
  CanvasWidgetTextHistory textHistory;

  [[nodiscard]] bool hasLayout() const noexcept { return !layoutNodes.empty(); }
  // After nodes moved, showing or hiding nothing (those of `restated`, in
  // any order and sorted here, also changing their own state): the
  // semantics brought up to date in place and a new semantics generation,
  // when that gives the list a collection gives
  // (widget_semantics::refreshSemanticsAfterMoves). False when only a
  // collection gives it, the list then partly refreshed.
  [[nodiscard]] bool refreshSemanticsAfterMoves(std::span<widget_semantics::NodeRun> restated) noexcept;
  // Back to the state of a new view.
  void reset() noexcept;
  // Takes `other`'s state, the nodes and semantics pointing into this
  // state's own store.
  void copyFrom(const CanvasWidgetState& other) noexcept;
};

}  // namespace vorlin::runtime::view_widget_tree
