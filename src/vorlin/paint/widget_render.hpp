#pragma once
// The paint traversal: a laid-out widget tree becomes display-list commands.
// It paints siblings in the layout's paint order, resolves each node's
// paint state (snapped frame, interaction flags from the render state,
// group place), wraps every node in its opacity, transform and backdrop
// blur, hands the node's widget and paint state to the painter of its kind
// and paints the children inside the clips the container asks for.
// Every command carries a stable object id (widget id × 16 + slot), so that
// two paints of one tree can be diffed command by command.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "vorlin/draw/command_zero.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/widget_render_snap.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/text/spans.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"
#include "vorlin/widget/widget_render_state.hpp"
#include "vorlin/widget/widget_render_style.hpp"
#include "vorlin/widget/widget_semantics.hpp"

namespace vorlin {

// The display list being painted: the caller's command array and the side
// stores its commands point into. Painters append in place; a command that
// does not fit is not written and the painter answers DisplayListFull. The
// commands point into the writer's own stores, so the writer must outlive
// every use of the list (callers copy list and side arrays into a view's
// storage). The writer is large (about 90 KiB): keep one, don't copy it.
struct WidgetCommandWriter {
  static constexpr uint64_t kDefaultCommandCapacity = 2048;
  static constexpr size_t kPathElementCapacity = 2048;
  static constexpr size_t kLabelByteCapacity = 2048;
  static constexpr size_t kTextStoreCapacity = 32768;

  commands::CanvasCommand* buffer = nullptr;
  uint64_t capacity = 0;
  uint64_t count = 0;
  uint64_t pathElementsUsed = 0;
  uint64_t labelBytesUsed = 0;
  uint64_t textBytesUsed = 0;
  // Chart series and spinner paths.
  commands::PathElement pathElements[kPathElementCapacity];
  // Chart axis labels and chart detail texts.
  char labelBytes[kLabelByteCapacity];
  // Texts composed while painting (fields, code, terminals).
  char textStore[kTextStoreCapacity];

  // Over the caller's command array; nothing written yet. The stores are
  // left uninitialised: only their used prefixes are ever read.
  explicit WidgetCommandWriter(std::span<commands::CanvasCommand> commandBuffer) noexcept
      : buffer(commandBuffer.data()), capacity(commandBuffer.size()) {}
  WidgetCommandWriter(const WidgetCommandWriter&) = delete;
  WidgetCommandWriter& operator=(const WidgetCommandWriter&) = delete;

  // Appends one command; DisplayListFull with nothing written when full.
  [[nodiscard]] Status append(const commands::CanvasCommand& command) noexcept {
    if (buffer == nullptr || count >= capacity) return fail(ErrorName::DisplayListFull);
    buffer[count++] = command;
    return {};
  }
  // Appends the command CanvasCommand::of(payload) would make, written in
  // place; DisplayListFull with nothing written when full.
  template <commands::CommandPayloadRecord Payload>
  [[nodiscard]] Status append(const Payload& payload) noexcept {
    if (buffer == nullptr || count >= capacity) return fail(ErrorName::DisplayListFull);
    commands::writeCommand(buffer[count++], payload);
    return {};
  }
  // Appends a pop_clip or a pop_opacity, written in place.
  [[nodiscard]] Status appendPopClip() noexcept { return appendPop(commands::CanvasCommandKind::pop_clip); }
  [[nodiscard]] Status appendPopOpacity() noexcept { return appendPop(commands::CanvasCommandKind::pop_opacity); }
  [[nodiscard]] Status appendPop(commands::CanvasCommandKind kind) noexcept {
    if (buffer == nullptr || count >= capacity) return fail(ErrorName::DisplayListFull);
    commands::writePopCommand(buffer[count++], kind);
    return {};
  }
  // Empties the list and the stores; the command array stays.
  void clear() noexcept { count = pathElementsUsed = labelBytesUsed = textBytesUsed = 0; }

  [[nodiscard]] std::span<const commands::CanvasCommand> written() const noexcept {
    return buffer == nullptr ? std::span<const commands::CanvasCommand>{} : std::span(buffer, count);
  }
  [[nodiscard]] commands::DisplayList list() const noexcept { return {buffer, count}; }

  // Room for `n` more path elements (marked used), or `full` with nothing taken.
  [[nodiscard]] Result<std::span<commands::PathElement>> takePathElements(uint64_t n, ErrorName full) noexcept;
  // A copy of `bytes` in the label store, or `full` with nothing stored.
  [[nodiscard]] Result<std::string_view> storeLabel(std::string_view bytes, ErrorName full) noexcept;
  // A copy of `bytes` in the text store, or `full` with nothing stored.
  [[nodiscard]] Result<std::string_view> storeText(std::string_view bytes, ErrorName full) noexcept;
};

}  // namespace vorlin

namespace vorlin::widget_render {

// Object id of a widget's command: id × 16 + slot, 0 for a widget without id.
[[nodiscard]] constexpr uint64_t widgetObjectId(uint64_t widgetId, uint64_t slot) noexcept {
  return widgetId == 0 ? 0 : widgetId * 16 + slot;
}

// The slots the traversal writes.
inline constexpr uint64_t kSlotContainer = 1;  // scroll clip, container background
inline constexpr uint64_t kSlotRowSeparator = 2;
inline constexpr uint64_t kSlotContentClip = 9;
inline constexpr uint64_t kSlotBackdropBlur = 12;
inline constexpr uint64_t kSlotScrimBlur = 13;
inline constexpr uint64_t kSlotScrimFill = 14;

// The pixel snapping every painter applies to its rectangles: with a valid,
// finite and positive backing scale the normalised rectangle's two corners
// are rounded to device pixels separately (half away from zero) and a
// negative or NaN extent becomes 0; otherwise the rectangle as given.
[[nodiscard]] commands::Rect snapRectToPixels(commands::Rect rect, const DesignTokens& tokens) noexcept;
// One coordinate rounded to device pixels under the same rule.
[[nodiscard]] float snapCoordinateToPixels(float v, const DesignTokens& tokens) noexcept;
// A stroked rounded rectangle of one colour, moved onto whole device pixels
// when it is a hairline (widget_render_snap::snapHairlineStroke under the
// tokens' scale), written straight into the list; DisplayListFull with
// nothing written when full. The borders and rings of most painters.
// Inline: out of line, the rectangle, radii and colour travel through
// registers in pairs that the callee takes apart again.
[[nodiscard, gnu::always_inline]] inline Status appendHairlineStroke(WidgetCommandWriter& writer,
                                                                     const DesignTokens& tokens, uint64_t objectId,
                                                                     commands::Color colour, float width,
                                                                     commands::Rect rect,
                                                                     commands::CornerRadii radii) noexcept {
  widget_render_snap::snapHairlineStroke(width, rect, radii, tokens.backingScaleValid != 0, tokens.backingScale);
  if (writer.buffer == nullptr || writer.count >= writer.capacity) return fail(ErrorName::DisplayListFull);
  commands::CanvasCommand& c = writer.buffer[writer.count++];
  commands::zeroCommand(c);
  commands::StrokeRect& out = c.strokeRect;
  out.objectId = objectId;
  out.stroke.paint.solid = colour;
  out.stroke.paint.kind = commands::PaintKind::solid;
  out.stroke.width = width;
  out.rect = rect;
  out.radii = radii;
  c.kindByte = static_cast<uint8_t>(commands::CanvasCommandKind::stroke_rect);
  return {};
}

// Paints the whole tree: the roots and each node's children in the paint
// order the layout pass keeps in the records (worked out afresh when the
// records hold none, or one that does not match the nodes under `tokens`),
// then the anchored surfaces in document order, then the hovered chart's
// detail at top level. A node array
// longer than a layout tree's 1024 nodes is refused (WidgetLayoutListFull);
// a node with a singular transform stops the paint (InvalidTransform), and so
// does a full writer (DisplayListFull). After an error the writer's contents
// are unspecified.
[[nodiscard]] Status emitWidgetLayoutWithState(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                               const DesignTokens& tokens, const WidgetRenderState& state) noexcept;

// Paints one node and its subtree, the node in its place in an attached
// group. Nothing for an index out of range.
[[nodiscard]] Status emitWidgetLayoutNode(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                          uint64_t index, const DesignTokens& tokens,
                                          const WidgetRenderState& state) noexcept;

// The paint state the traversal gives the painter of `node` under `tokens`
// and `state`: its frame snapped to device pixels, its hovered, pressed and
// focused flags taken from the render state where the state carries them
// (focus shows only through the focus-visible id), else the node's own, and
// its place in an attached group as the layout's paint order keeps it.
// Whoever calls a painter outside the traversal (tests, tools, the
// dirty-area code) makes the painter's state with this.
[[nodiscard]] NodePaintState nodePaintState(const WidgetLayoutNode& node, const DesignTokens& tokens,
                                            const WidgetRenderState& state) noexcept;

// One hairline under every visible data row of a table but the last.
// Inside the table's content clip when `clipped`.
[[nodiscard]] Status emitTableRowSeparatorsLayout(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                                  uint64_t tableIndex, const Widget& table, const NodePaintState& paint,
                                                  const DesignTokens& tokens, bool clipped) noexcept;

// The background of a spacer, row or column, when it has one.
[[nodiscard]] Status emitLayoutContainerBackground(WidgetCommandWriter& writer, const Widget& w,
                                                   const NodePaintState& paint, const DesignTokens& tokens) noexcept;

// The push_clip payload of a node's content clip (slot 9, snapped frame,
// one radius by kind when the node clips its content).
[[nodiscard]] commands::PushClip widgetContentClip(const Widget& w, const NodePaintState& paint,
                                                   const DesignTokens& tokens) noexcept;

// Whether a node other than `index` below it has its baked focus flag set.
[[nodiscard]] bool layoutSubtreeHasBakedFocus(std::span<const WidgetLayoutNode> nodes, uint64_t index) noexcept;
// Whether the first node with id `focusVisible` is `index` or lies below it.
[[nodiscard]] bool layoutSubtreeHasFocusVisible(std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                                std::optional<uint64_t> focusVisible) noexcept;

// How an accordion paints its children.
enum class AccordionDisclosure : uint8_t { conceal = 0, clipped = 1, plain = 2 };
[[nodiscard]] AccordionDisclosure accordionLayoutDisclosure(std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                                            const WidgetRenderState& state) noexcept;

// The scrim behind a modal dialog, drawer or sheet: a blur (slot 13) and a
// fill (slot 14) over the paint's scrim viewport, or the node's own frame.
// Nothing for other kinds or without the modal flag.
[[nodiscard]] Status emitModalSurfaceScrim(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept;

// The area the current paint's modal scrims cover on this thread: the union
// of the root frames, set at the start of every paint; absent after a paint
// of an empty tree. Outside a paint it holds the last paint's value.
[[nodiscard]] std::optional<commands::Rect> scrimViewport() noexcept;

// Whether a node is a syntax-coloured code paragraph: a text widget whose
// spans are all monospace, coloured with a code colour (6 to 12) and plain
// otherwise (no background, underline, strike-through or link).
[[nodiscard]] bool isSyntaxCodeParagraph(const Widget& w) noexcept;

// The part of a node's snapped frame that its ancestors' clips leave
// visible; absent when nothing is.
[[nodiscard]] std::optional<commands::Rect> widgetLayoutNodeVisibleBounds(std::span<const WidgetLayoutNode> nodes,
                                                                          uint64_t index,
                                                                          commands::Rect snappedFrame) noexcept;

// The scroll metrics the scroll bars of a container show, per axis, over
// the content box (frame minus padding; zero metrics when the box has no
// extent on that axis). The horizontal axis covers only non-virtualized
// scroll containers that scroll horizontally, with the horizontal offset
// clamped to the content. Zero metrics for an index out of range.
enum class ScrollAxis : uint8_t { vertical, horizontal };
[[nodiscard]] widget_semantics::WidgetScrollMetrics widgetScrollAxisMetrics(std::span<const WidgetLayoutNode> nodes,
                                                                            uint64_t index, ScrollAxis axis) noexcept;

// --- The painters of the simple, content, code, chart and terminal kinds.
// Like every painter, each takes the writer, the node's widget, the node's
// paint state (snapped frame, resolved flags, group position: the painter
// reads them there, never in the widget) and the design tokens, more only
// where noted, and answers DisplayListFull when the writer is full.

// A text; with spans, or a static selection, through their painters.
[[nodiscard]] Status emitTextWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                    const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitIconWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                    const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitImageWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                     const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitAvatarWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitBadgeWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                     const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitMediaSurfaceWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                            const DesignTokens& tokens) noexcept;
// A media surface's frames are images whose id is the surface's handle with
// this bit set, apart from the image registry's ids.
inline constexpr uint64_t kMediaSurfaceImageBit = uint64_t{1} << 63;
// The colour a media surface shows until its first frame: from K, the low
// 32 bits of wyhash (seed 0) of the handle's eight little-endian bytes,
// each channel (byte i of K & 63) | 64 out of 255, opaque.
[[nodiscard]] commands::Color mediaSurfacePlaceholderColor(uint64_t handle) noexcept;
// A text area with line numbers.
[[nodiscard]] Status emitCodeEditorWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                          const DesignTokens& tokens) noexcept;
// The state wash of a data row.
[[nodiscard]] Status emitDataRowWidgetWash(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept;
// A data cell: its chrome, then its text or spans.
[[nodiscard]] Status emitDataCellContent(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitStatusBarWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSeparatorWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSkeletonWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                        const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSpinnerWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                       const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSplitDividerWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                            const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitChartWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                     const DesignTokens& tokens) noexcept;
// `focused`: the terminal draws its focused cursor (which also asks for the
// view's focus, so the paint state's flag does not say it).
[[nodiscard]] Status emitTerminalWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                        const DesignTokens& tokens, bool focused) noexcept;

// The highlight of a static text selection; nothing once the writer holds
// `commandLimit` commands.
[[nodiscard]] Status emitStaticTextSelectionBounded(WidgetCommandWriter& writer, const Widget& w,
                                                    const NodePaintState& paint, const DesignTokens& tokens,
                                                    uint64_t commandLimit) noexcept;

// How a second painting of the same code runs differs from the first: a
// salt that re-hashes every object id, and a colour that replaces the runs'
// own. The all-zero record changes nothing.
struct CodeTextOverride {
  uint64_t salt = 0;
  bool hasSalt = false;
  commands::Color colour{0, 0, 0, 0};
  bool hasColour = false;
};

// What one paint of code text may still use of the writer.
struct CodePaintBudget {
  uint64_t commandLimit = 0;
  uint64_t textByteLimit = 24576;
  uint64_t textBytesUsed = 0;
};

// The lines of a syntax-coloured code paragraph (or code editor) that lie
// inside `visible`.
[[nodiscard]] Status emitVisibleCodeTextSpansWidget(WidgetCommandWriter& writer, const Widget& w,
                                                    const NodePaintState& paint, const DesignTokens& tokens,
                                                    commands::Rect visible, const CodeTextOverride& override) noexcept;
// The per-line decorations of span text (diff washes and markers, line
// numbers), painted before the text for the lines inside `clip`; the text's
// first line starts at (textLeft, textTop). With a budget (may be null),
// the paint stops quietly where the budget ends; `paintNumbers` clear
// leaves only the diff washes.
[[nodiscard]] Status emitCodeLineDecorations(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                             std::span<const TextSpan> spans, const DesignTokens& tokens,
                                             commands::Rect clip, float textLeft, float textTop,
                                             const text_spans::TextSpanLayoutOptions& options, CodePaintBudget* budget,
                                             bool paintNumbers) noexcept;
// The object id of one run of an editor's code text: wyhash over the
// widget id, the source line index and the run's byte offset in the
// widget's text (the run's bytes when they lie elsewhere); 0 becomes 1.
[[nodiscard]] uint64_t editableCodeRunCommandId(const Widget& w, uint64_t lineIndex, std::string_view run) noexcept;

// The detail a hovered chart shows at the pointer: the sample, the plot, the
// crosshair and the detail box.
struct ChartHoverDetail {
  uint64_t sampleIndex = 0;
  commands::Rect plot{0, 0, 0, 0};
  float crosshairX = 0;
  commands::Rect box{0, 0, 0, 0};
  bool present = false;
};
// The detail of a chart at `pointer`, its box kept inside `viewport`.
[[nodiscard]] ChartHoverDetail chartWidgetHoverDetail(const Widget& w, const NodePaintState& paint,
                                                      const DesignTokens& tokens, commands::Rect viewport,
                                                      commands::Point pointer) noexcept;
// The crosshair, the markers and the detail box of a present detail.
[[nodiscard]] Status emitChartHoverDetail(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                          const DesignTokens& tokens, const ChartHoverDetail& detail) noexcept;
// The area the hovered chart's detail covers under `state`; absent unless a
// visible chart with a hover detail is hovered at a point.
[[nodiscard]] std::optional<commands::Rect> chartHoverDetailDirtyBounds(std::span<const WidgetLayoutNode> nodes,
                                                                        const WidgetRenderState& state,
                                                                        const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_render
