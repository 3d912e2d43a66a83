#pragma once
// The one record of the canvas widget toolkit, its 63 kinds with their
// per-kind tables, and the laid-out node that every later stage reads.
// A Widget owns no memory: its slices point into the builder's storage for
// the lifetime of one build, and it is copied freely.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/draw/commands.hpp"
#include "vorlin/text/spans.hpp"

namespace vorlin {

using commands::Affine;
using commands::Color;
using commands::Point;
using commands::Rect;

struct TerminalContent;

// X(name) in value order from 0.
#define VORLIN_WIDGET_KINDS(X) \
  X(spacer)                    \
  X(row)                       \
  X(column)                    \
  X(grid)                      \
  X(table)                     \
  X(data_grid)                 \
  X(scroll)                    \
  X(virtual_list)              \
  X(plain_row_8)               \
  X(button_group)              \
  X(plain_row_10)              \
  X(plain_row_11)              \
  X(tabs)                      \
  X(plain_row_13)              \
  X(accordion)                 \
  X(bubble)                    \
  X(resizable_panel)           \
  X(alert)                     \
  X(card)                      \
  X(dialog)                    \
  X(drawer)                    \
  X(sheet)                     \
  X(panel)                     \
  X(popover)                   \
  X(menu)                      \
  X(context_menu)              \
  X(text)                      \
  X(icon)                      \
  X(image)                     \
  X(avatar)                    \
  X(badge)                     \
  X(button)                    \
  X(toggle_button)             \
  X(icon_button)               \
  X(select)                    \
  X(text_input)                \
  X(text_field)                \
  X(search_field)              \
  X(combo_box)                 \
  X(text_area)                 \
  X(tooltip)                   \
  X(menu_item)                 \
  X(list_item)                 \
  X(data_row)                  \
  X(data_cell)                 \
  X(status_bar)                \
  X(segmented_control)         \
  X(checkbox)                  \
  X(radio)                     \
  X(switch_)                   \
  X(toggle_icon_button)        \
  X(slider)                    \
  X(progress)                  \
  X(separator)                 \
  X(skeleton)                  \
  X(spinner)                   \
  X(chart)                     \
  X(split)                     \
  X(split_divider)             \
  X(tree)                      \
  X(input_group)               \
  X(media_surface)             \
  X(terminal)                  \
  /* end */

#define VORLIN_WIDGET_ENUMERATOR(name) name,
// Held in the low 6 bits of a byte; the value 63 never occurs.
enum class WidgetKind : uint8_t { VORLIN_WIDGET_KINDS(VORLIN_WIDGET_ENUMERATOR) };
inline constexpr size_t kWidgetKindCount = 63;

// The kind's name as trees and tools spell it ("switch" for switch_).
[[nodiscard]] std::string_view widgetKindName(WidgetKind kind) noexcept;
[[nodiscard]] std::optional<WidgetKind> widgetKindFromName(std::string_view name) noexcept;
// The kind in the low 6 bits of a byte (the high bits ignored); none for 63.
[[nodiscard]] std::optional<WidgetKind> widgetKindFromByte(uint8_t byte) noexcept;

[[nodiscard]] constexpr uint64_t kindBit(WidgetKind kind) noexcept { return uint64_t{1} << static_cast<uint8_t>(kind); }

// X(name) in value order from 0: the texts the automation listing prints.
#define VORLIN_WIDGET_ROLES(X) \
  X(none)                      \
  X(group)                     \
  X(text)                      \
  X(link)                      \
  X(image)                     \
  X(button)                    \
  X(textbox)                   \
  X(tooltip)                   \
  X(dialog)                    \
  X(menu)                      \
  X(menuitem)                  \
  X(list)                      \
  X(listitem)                  \
  X(row)                       \
  X(grid)                      \
  X(gridcell)                  \
  X(tab)                       \
  X(checkbox)                  \
  X(radio)                     \
  X(switch_)                   \
  X(slider)                    \
  X(progressbar)               \
  X(chart)                     \
  X(tree)                      \
  X(treeitem)                  \
  X(separator)                 \
  /* end */
// 5 bits; 0 in a widget's `role` means that the kind decides.
enum class WidgetRole : uint8_t { VORLIN_WIDGET_ROLES(VORLIN_WIDGET_ENUMERATOR) };
inline constexpr size_t kWidgetRoleCount = 26;
[[nodiscard]] std::string_view widgetRoleName(WidgetRole role) noexcept;

// How a kind arranges its children in the layout pass.
enum class WidgetArrangement : uint8_t {
  none,          // no children of its own (anchored ones are still placed)
  stack,         // every child in the content box
  horizontal,    // along a horizontal axis
  vertical,      // along a vertical axis
  grid,          // uniform grid; a virtual grid when virtualized
  verticalList,  // vertical axis; a virtual list when virtualized
  scroll,        // scroll content; a virtual list when virtualized
  buttonGroup,   // horizontal axis with the button-group gap
  tabs,          // tab list
  accordion,     // stack below the header
  alert,         // stack beside the icon and below the title
  spanLinks,     // over the link spans of its text
  split,         // two panes and a divider
};

namespace widget_kinds {
[[nodiscard]] WidgetArrangement arrangement(WidgetKind kind) noexcept;
// Kinds that are focus targets and hover targets by kind.
extern const uint64_t kFocusMask;
extern const uint64_t kHoverMask;
// The text-input kinds, text_input to text_area.
extern const uint64_t kTextInputMask;
[[nodiscard]] bool isFocusKind(WidgetKind kind) noexcept;
[[nodiscard]] bool isHoverKind(WidgetKind kind) noexcept;
[[nodiscard]] bool isTextInputKind(WidgetKind kind) noexcept;
// The semantics role of a kind when the record's role is 0.
[[nodiscard]] WidgetRole defaultRole(WidgetKind kind) noexcept;
}  // namespace widget_kinds

// 0 regular, 1 small, 2 large, 3 compact, 4 heading, 5 display (text only).
enum class SizeStep : uint8_t { regular = 0, small = 1, large = 2, compact = 3, heading = 4, display = 5 };

enum class ChartSeriesKind : uint8_t { line = 0, bar = 1, band = 2 };

struct ChartSeries {
  std::span<const float> values;
  std::span<const float> lowerValues;  // the lower edge of a band
  std::string_view label;
  uint8_t kind = 0;   // ChartSeriesKind in 2 bits
  uint8_t color = 0;  // colour token id
  uint8_t fill = 0;   // a line series fills its area down to the zero line
};

struct TextSelection {
  uint64_t anchor = 0;
  uint64_t focus = 0;
  uint8_t affinity = 0;
};

struct TextComposition {
  uint64_t start = 0;
  uint64_t end = 0;
};

// Source lines 1 to 128 as bits: bit n - 1 marks line n; later lines are
// never marked.
struct CodeLineSet {
  uint64_t words[2] = {0, 0};

  [[nodiscard]] constexpr bool has(uint64_t line) const noexcept {
    return line >= 1 && line <= 128 && ((words[(line - 1) / 64] >> ((line - 1) % 64)) & 1) != 0;
  }
  constexpr void add(uint64_t line) noexcept {
    if (line >= 1 && line <= 128) words[(line - 1) / 64] |= uint64_t{1} << ((line - 1) % 64);
  }
};

// The width of a text's widest line with the key it was measured under.
struct WidestLineCache {
  uint64_t fontId = 0;
  uint64_t generation = 0;
  float textSize = 0;
  float width = 0;
};

// The explicit semantic actions, in order.
struct WidgetSemanticActionFlags {
  uint8_t focus = 0, press = 0, toggle = 0, increment = 0, decrement = 0, setText = 0, setSelection = 0, select = 0,
          drag = 0, dropFiles = 0, dismiss = 0;
};

// One entry of a widget's context menu as the widget shows it; the
// messages stay in the tree's handler table.
struct WidgetMenuEntry {
  std::string_view label;
  uint8_t enabled = 1;
  uint8_t separator = 0;
};

// The width and height of a media surface's frames, for letterboxing.
struct MediaAspect {
  float width = 0;
  float height = 0;
};

struct Widget {
  // What the widget shows and holds: the image, the children, a text
  // field's edit state, its identity and command, the terminal, the texts.
  uint64_t imageId = 0;  // the image, or the media surface a media surface shows
  std::span<const Widget> children;
  std::optional<TextComposition> composition;
  std::optional<TextSelection> selection;
  uint64_t id = 0;  // 0: not addressable
  std::string_view action;
  uint64_t terminalId = 0;
  // What a terminal shows (the terminal kind only); null: nothing attached.
  const TerminalContent* terminal = nullptr;
  std::string_view text;
  std::span<const TextSpan> spans;
  std::string_view placeholder;
  std::string_view icon;

  // Chart data.
  std::span<const ChartSeries> chartSeries;
  std::span<const std::string_view> chartLabels;
  std::optional<float> chartYMin;
  std::optional<float> chartYMax;
  uint8_t chartTicks = 0;
  uint8_t chartBaseline = 0;
  uint8_t chartYAxis = 0;
  // Hover targets beyond the kinds': a widget that asks to be one, and a
  // chart that details the point under the pointer.
  uint8_t hoverable = 0;
  uint8_t chartHoverDetail = 0;

  // Layout.
  uint64_t itemCount = 0;           // a virtual list's items
  float padding[4] = {0, 0, 0, 0};  // top, right, bottom, left
  float gap = 0;
  float grow = 0;
  float anchorOffset = 4;
  std::optional<Point> anchorPoint;
  // An anchored surface's placement flag, kept only on anchored widgets.
  uint8_t anchoredSurface = 0;
  uint8_t anchorAbove = 0;
  uint8_t anchored = 0;
  float minWidth = 0;
  float minHeight = 0;
  float maxWidth = 0;
  float maxHeight = 0;
  uint8_t paddingDefaulted = 0;
  uint8_t mainAlign = 0;   // 0 start, 1 centre, 2 end, 3 space between
  uint8_t crossAlign = 0;  // 0 stretch, 1 start, 2 centre, 3 end
  uint8_t splitPane = 0;   // one of the two panes of a split
  uint8_t virtualized = 0;

  // Semantics and interaction.
  std::string_view accessibilityLabel;
  std::optional<float> accessibilityValue;
  std::optional<uint32_t> setIndex;
  std::optional<uint32_t> setSize;
  uint8_t role = 0;  // WidgetRole; 0: by kind
  WidgetSemanticActionFlags actions;
  uint8_t hidden = 0;
  uint8_t focusable = 0;
  // Static texts of one group (`textGroupId`) select as one text: where this
  // widget's text starts in the group's joined text.
  uint64_t textGroupOffset = 0;
  std::span<const WidgetMenuEntry> contextMenuEntries;
  uint64_t textGroupId = 0;  // the static-text group this text selects with; 0 none

  // Style, effects and geometry, with the values splits, sliders, scrolls
  // and tree items carry.
  uint32_t splitTweenMs = 0;  // a split's tween: its duration
  std::optional<Color> background;
  std::optional<Color> textColor;
  std::optional<Color> accentColor;
  std::optional<Color> accentTextColor;
  std::optional<Color> borderColor;
  std::optional<Color> focusRingColor;
  std::optional<float> cornerRadius;
  // The fraction a new split opens at before its tween runs to `value`
  // (below 0: none).
  float splitOpeningFraction = -1;
  // A word of the widget model, passed on unchanged from the element.
  uint32_t passThrough14 = 0xFFFFFFFF;
  float backdropBlur = 0;
  float scrollX = 0;
  float imageOpacity = 1;
  Affine transform = commands::kIdentity;
  std::optional<MediaAspect> mediaAspect;  // of a media surface's frames; absent: unknown
  float opacity = 1;
  Rect frame{0, 0, 0, 0};
  float value = 0;
  uint16_t treeLevel = 0;     // a tree item's level; 0 none
  uint8_t scrollAxes = 0;     // 0 vertical, 1 horizontal, 2 both
  uint8_t imageSampling = 1;  // 0 nearest, 1 linear
  // Dialogs, drawers and sheets: the surface washes and blurs what lies behind it.
  uint8_t modal = 0;

  // The ten control-state bytes, together: the interaction flags the paint
  // fills on its copy, then the states the element gives.
  uint8_t hovered = 0;
  uint8_t pressed = 0;
  uint8_t focused = 0;
  uint8_t disabled = 0;
  uint8_t selected = 0;
  std::optional<uint8_t> expanded;
  uint8_t required = 0;
  uint8_t readOnly = 0;
  uint8_t invalid = 0;

  // Options and flags of a byte each, then the kind.
  uint8_t autofocus = 0;      // takes focus when first installed
  uint8_t variant = 0;        // 3 bits
  uint8_t size = 0;           // SizeStep in 3 bits
  uint8_t textOverflow = 0;   // 0 ellipsis, 1 clip
  uint8_t imageFit = 0;       // 0 stretch, 1 contain, 2 cover
  uint8_t nativeScroll = 0;   // a native scroll driver moves the container
  uint8_t scrollPhysics = 0;  // 0 the tokens decide, 2 elastic, 1 and 3 not
  uint8_t lineNumbers = 0;
  uint8_t splitEasing = 1;  // a split tween's easing (2 bits, 1 smoothstep)
  uint8_t noWrap = 0;
  uint8_t textAlign = 0;        // 0 start, 1 centre, 2 end
  uint8_t windowDrag = 0;       // a handle for dragging its window
  uint8_t hasHoverHandler = 0;  // a hover enter or leave message is bound
  WidgetKind kind = WidgetKind::spacer;

  // The rest belongs to the layout, the painters and the runtime (of it the
  // builder gives only an anchored widget's alignment). Bytes first, then
  // four-byte and then eight-byte fields, so that it packs tightly after the
  // byte fields above.

  // Text and code.
  // 0: no gutter; else the low 7 bits give the digits (0 → 1, else clamped
  // to 3..20); bit 7 turns a code widget's diff markers on, and tells the
  // text-input geometry not to use the widest-line cache.
  uint8_t lineNumberDigits = 0;
  // Code editors and code paragraphs: the highlighting language (a
  // code::CodeLanguage value, 5 bits); the lines a diff view marks follow
  // with the eight-byte fields.
  uint8_t codeLanguage = 0;
  uint8_t iconTrailing = 0;
  // Placement.
  uint8_t anchorAlign = 0;
  uint8_t avoidWindowControls = 0;
  uint8_t clipsContent = 0;
  uint8_t intrinsicZero = 0;
  // Painting.
  uint8_t hoverSuppressed = 0;
  uint8_t scrollbarsHidden = 0;
  // 0 alone, 1 first, 2 middle, 3 last, as a widget built by hand states it
  // (a tree's nodes keep theirs in WidgetLayoutNode::paintGroupPosition).
  uint8_t groupPosition = 0;
  std::optional<uint8_t> backdropBlurToken;

  // A virtual list's extents.
  float itemExtent = 0;
  float anchorItemOffset = 0;
  float contentExtent = 0;
  // A tooltip's own delay before it shows, in milliseconds; negative: the
  // design tokens' tooltip delay.
  int32_t tooltipDelayMs = -1;
  // A code editor's gutter and the colour of its selected text.
  std::optional<Color> gutterBackground;
  std::optional<Color> selectedTextColor;
  // Painting.
  std::optional<float> strokeWidth;
  std::optional<int32_t> zIndex;
  std::optional<Rect> imageSource;  // in image pixels; absent: the whole image

  // A grid's columns and a virtual list's window.
  uint64_t columns = 0;
  uint64_t overscan = 0;
  uint64_t windowStart = 0;
  uint64_t anchorIndex = 0;
  // Code: the lines a diff view marks as added and removed (a line in both
  // counts as added), and the text's widest line with its measuring key.
  CodeLineSet addedLines;
  CodeLineSet removedLines;
  WidestLineCache widestLineCache;
};

static_assert(offsetof(Widget, expanded) == offsetof(Widget, hovered) + 5 &&
                  offsetof(Widget, invalid) == offsetof(Widget, hovered) + 9,
              "the ten control-state bytes stay together");

// Width and height in points.
struct Size {
  float width = 0;
  float height = 0;
};

// Copies a widget's interaction and validation flags (hovered, pressed,
// focused, disabled, selected, expanded, required, read-only, invalid) into
// one of the records that describe it to readers outside the tree.
template <class Description>
void copyWidgetStateFlags(const Widget& w, Description& out) noexcept {
  out.hovered = w.hovered != 0;
  out.pressed = w.pressed != 0;
  out.focused = w.focused != 0;
  out.disabled = w.disabled != 0;
  out.selected = w.selected != 0;
  if (w.expanded) out.expanded = *w.expanded != 0;
  out.required = w.required != 0;
  out.readOnly = w.readOnly != 0;
  out.invalid = w.invalid != 0;
}

// An on/off control is on, and an item selected, when its flag is set or its
// value is at least one half (a value between the two states counts by its
// nearer end).
[[nodiscard]] inline bool widgetIsOn(const Widget& w) noexcept { return w.selected != 0 || w.value >= 0.5f; }

// No node, in a paint-order link.
inline constexpr uint16_t kNoPaintNode = 0xFFFF;

// A widget copy followed by its layout results.
struct WidgetLayoutNode {
  Widget widget;
  uint64_t depth = 0;
  uint64_t parent = 0;  // meaningful when hasParent
  uint8_t hasParent = 0;
  // The paint order, a product of layout (widget_layout::fillWidgetPaintOrder,
  // which the layout pass calls): siblings in ascending (paint z, node
  // index), anchored ones included (the paint leaves them to its anchored
  // pass); the node's place in an attached button group (0 alone, 1 first,
  // 2 middle, 3 last); its first child and its next sibling in that order;
  // and on the first node of the array the first root. kNoPaintNode where
  // there is none. Kept where the layout's padding was: the record's size
  // is unchanged.
  uint8_t paintGroupPosition = 0;
  uint16_t paintFirstChild = kNoPaintNode;
  uint16_t paintNextSibling = kNoPaintNode;
  uint16_t paintFirstRoot = kNoPaintNode;
  Rect frame{0, 0, 0, 0};  // view coordinates
};
static_assert(sizeof(WidgetLayoutNode) == sizeof(Widget) + 40);

// What a view builder's element options say about size and placement; the
// rest of the record is filled from the element directly.
struct WidgetBuilderOptions {
  float padding = 0;  // all four sides; 0: the kind's default, if any
  float gap = 0;
  float width = 0;  // sets both minimum and maximum width
  float minWidth = 0;
  float height = 0;  // sets both minimum and maximum height
  uint8_t size = 0;
  uint8_t crossAlign = 0;
  uint8_t anchored = 0;
  uint8_t anchorAbove = 0;
  uint8_t anchorAlign = 0;
};

// A record of the kind with the builder's defaults: identity transform,
// opacity 1, image opacity 1, linear sampling, anchor offset 4; the kinds'
// default paddings (tabs 3 and centred across, bubble 10/12, alert 16, card
// 24 or 16 when small) and gaps (alert and card 12); size options as minimum
// and maximum (a resizable panel keeps only the minimums); anchor options
// only for anchored widgets.
[[nodiscard]] Widget widgetFromBuilderOptions(WidgetKind kind, const WidgetBuilderOptions& options) noexcept;

}  // namespace vorlin
