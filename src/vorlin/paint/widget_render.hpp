#pragma once
// The paint traversal: a laid-out widget tree becomes display-list commands.
// It orders siblings by z-index, resolves each node's interaction flags from
// the render state, wraps every node in its opacity, transform and backdrop
// blur, snaps its frame to device pixels, hands the node to the painter of
// its kind and paints the children inside the clips the container asks for.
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
// when it is a hairline (widget_render_style::snapHairlineStroke under the
// tokens' scale), written straight into the list; DisplayListFull with
// nothing written when full. The borders and rings of most painters.
// Inline: out of line, the rectangle, radii and colour travel through
// registers in pairs that the callee takes apart again.
[[nodiscard, gnu::always_inline]] inline Status appendHairlineStroke(WidgetCommandWriter& writer,
                                                                     const DesignTokens& tokens, uint64_t objectId,
                                                                     commands::Color colour, float width,
                                                                     commands::Rect rect,
                                                                     commands::CornerRadii radii) noexcept {
  widget_render_style::snapHairlineStroke(width, rect, radii, tokens.backingScaleValid != 0, tokens.backingScale);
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

// Paints the whole tree: the roots in z-order, then the anchored surfaces in
// document order, then the hovered chart's detail at top level. A node array
// longer than a layout tree's 1024 nodes is refused (WidgetLayoutListFull);
// a node with a singular transform stops the paint (InvalidTransform), and so
// does a full writer (DisplayListFull). After an error the writer's contents
// are unspecified.
[[nodiscard]] Status emitWidgetLayoutWithState(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                               const DesignTokens& tokens, const WidgetRenderState& state) noexcept;

// Paints one node and its subtree. `groupPosition` is the node's place in an
// attached group: 0 alone, 1 first, 2 middle, 3 last. Nothing for an index
// out of range.
[[nodiscard]] Status emitWidgetLayoutNode(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                          uint64_t index, const DesignTokens& tokens, const WidgetRenderState& state,
                                          uint8_t groupPosition) noexcept;

// What a node's painter copy changes in its widget: the frame snapped to
// device pixels, the hovered, pressed and focused flags as resolved from the
// render state, and the group position. The painters of kinds that read
// nothing else of their copy (containers, icons, spinners, skeletons,
// separators, and charts the memo holds) take the node's own widget and
// this, and the traversal makes no copy for them.
struct NodePaintState {
  commands::Rect frame{};
  uint8_t hovered = 0;
  uint8_t pressed = 0;
  uint8_t focused = 0;
  uint8_t groupPosition = 0;
};
// The state a painter's copy carries.
[[nodiscard]] NodePaintState nodePaintStateOf(const Widget& copy) noexcept;
// `out` made the painter's copy of `own` under `paint`.
void makePainterCopy(Widget& out, const Widget& own, const NodePaintState& paint) noexcept;
// Room for a copy of a widget, left uninitialised: the record is large, and
// every byte is copied in before it is read.
union WidgetSlot {
  WidgetSlot() noexcept {}
  Widget widget;
};
static_assert(std::is_trivially_destructible_v<Widget>);
// `w` with `frame` as its frame: `w` itself when its frame is that already,
// bit for bit (a painter's copy whose frame is normalised), else a copy of
// it made in `slot` with the frame set.
[[nodiscard]] const Widget& widgetWithFrame(const Widget& w, const commands::Rect& frame, WidgetSlot& slot) noexcept;

// The copy of a node that its painter receives: the widget with its frame
// snapped to device pixels, its hovered, pressed and focused flags resolved
// from the render state where the state carries them (focus shows only
// through the focus-visible id), and its group position.
[[nodiscard]] Widget widgetPainterCopy(std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                       const DesignTokens& tokens, const WidgetRenderState& state,
                                       uint8_t groupPosition) noexcept;

// The place of a child in an attached button group (a group whose gap is not
// positive, or any group when the tokens attach groups) among the group's
// visible members: 1 first, 2 middle, 3 last; 0 with fewer than two members,
// for a hidden child, and outside attached groups.
[[nodiscard]] uint8_t widgetGroupPosition(std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                          const DesignTokens& tokens) noexcept;

// With `childrenMode` clear every root, else the direct children of
// `parent`, in ascending (z-index, node index); anchored nodes keep their
// place in the order but are left to the anchored pass. The nodes are a
// layout tree's pre-order array: children are looked for only inside the
// parent's subtree (the following nodes of greater depth).
[[nodiscard]] Status emitWidgetLayoutChildren(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                              uint64_t parent, bool childrenMode, const DesignTokens& tokens,
                                              const WidgetRenderState& state) noexcept;

// The children of `index`, inside the node's content clip when it clips.
[[nodiscard]] Status emitWidgetLayoutClippedChildren(WidgetCommandWriter& writer,
                                                     std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                                     const DesignTokens& tokens, const WidgetRenderState& state,
                                                     const Widget& copy) noexcept;

// A virtualized container's children inside its clip, then its vertical bar.
[[nodiscard]] Status emitWidgetLayoutScrollableChildren(WidgetCommandWriter& writer,
                                                        std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                                        const DesignTokens& tokens, const WidgetRenderState& state,
                                                        const Widget& copy) noexcept;

// One hairline under every visible data row of a table but the last.
[[nodiscard]] Status emitTableRowSeparatorsLayout(WidgetCommandWriter& writer, std::span<const WidgetLayoutNode> nodes,
                                                  uint64_t tableIndex, const DesignTokens& tokens, const Widget& copy,
                                                  bool clipped) noexcept;

// The background of a spacer, row or column, when it has one.
[[nodiscard]] Status emitLayoutContainerBackground(WidgetCommandWriter& writer, const Widget& copy) noexcept;
// The same for the node's widget `own` in its snapped frame.
[[nodiscard]] Status emitLayoutContainerBackgroundIn(WidgetCommandWriter& writer, const Widget& own,
                                                     const commands::Rect& frame) noexcept;

// The push_clip payload of a node's content clip (slot 9, snapped frame,
// one radius by kind when the node clips its content).
[[nodiscard]] commands::PushClip widgetContentClip(const Widget& copy, const DesignTokens& tokens) noexcept;
[[nodiscard]] commands::PushClip widgetContentClipIn(const Widget& own, const commands::Rect& frame,
                                                     const DesignTokens& tokens) noexcept;

// Whether a node other than `index` below it has its baked focus flag set.
[[nodiscard]] bool layoutSubtreeHasBakedFocus(std::span<const WidgetLayoutNode> nodes, uint64_t index) noexcept;
// Whether the first node with id `focusVisible` is `index` or lies below it.
[[nodiscard]] bool layoutSubtreeHasFocusVisible(std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                                std::optional<uint64_t> focusVisible) noexcept;

// How an accordion paints its children.
enum class AccordionDisclosure : uint8_t { conceal = 0, clipped = 1, plain = 2 };
[[nodiscard]] AccordionDisclosure accordionLayoutDisclosure(std::span<const WidgetLayoutNode> nodes, uint64_t index,
                                                            const Widget& copy,
                                                            const WidgetRenderState& state) noexcept;

// The scrim behind a modal dialog, drawer or sheet: a blur (slot 13) and a
// fill (slot 14) over the paint's scrim viewport, or the node's own frame.
// Nothing for other kinds or without the modal flag.
[[nodiscard]] Status emitModalSurfaceScrim(WidgetCommandWriter& writer, const Widget& copy,
                                           const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitModalSurfaceScrimIn(WidgetCommandWriter& writer, const Widget& own,
                                             const commands::Rect& snapped, const DesignTokens& tokens) noexcept;

// The area the current paint's modal scrims cover on this thread: the union
// of the root frames, set at the start of every paint; absent after a paint
// of an empty tree. Outside a paint it holds the last paint's value.
[[nodiscard]] std::optional<commands::Rect> scrimViewport() noexcept;

// Whether a node is a syntax-coloured code paragraph: a text widget whose
// spans are all monospace, coloured with a code colour (6 to 12) and plain
// otherwise (no background, underline, strike-through or link).
[[nodiscard]] bool isSyntaxCodeParagraph(const Widget& copy) noexcept;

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
// Each takes the writer, the painter's copy of the node (snapped frame,
// resolved flags, group position) and the design tokens unless noted, and
// answers DisplayListFull when the writer is full.

[[nodiscard]] Status emitTextWidget(WidgetCommandWriter& writer, const Widget& copy,
                                    const DesignTokens& tokens) noexcept;
// The "In" forms below paint from `w` in the snapped `frame`, where `w` has
// the painter's copy's interaction flags (the node's own widget when they
// agree, which saves the copy). A text without spans; `w` may hold a
// selection only when it is the painter's copy (the selection reads its
// frame).
[[nodiscard]] Status emitTextWidgetIn(WidgetCommandWriter& writer, const Widget& w, const commands::Rect& frame,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitIconWidget(WidgetCommandWriter& writer, const Widget& copy,
                                    const DesignTokens& tokens) noexcept;
// The same for the node's widget `own` in its snapped frame (the icon reads
// no interaction flag); likewise the separator, skeleton and spinner below.
[[nodiscard]] Status emitIconWidgetIn(WidgetCommandWriter& writer, const Widget& own, const commands::Rect& frame,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitImageWidget(WidgetCommandWriter& writer, const Widget& copy) noexcept;
[[nodiscard]] Status emitImageWidgetIn(WidgetCommandWriter& writer, const Widget& w,
                                       const commands::Rect& frame) noexcept;
[[nodiscard]] Status emitAvatarWidget(WidgetCommandWriter& writer, const Widget& copy,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitAvatarWidgetIn(WidgetCommandWriter& writer, const Widget& w, const commands::Rect& frame,
                                        const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitBadgeWidget(WidgetCommandWriter& writer, const Widget& copy,
                                     const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitBadgeWidgetIn(WidgetCommandWriter& writer, const Widget& w, const commands::Rect& frame,
                                       const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitMediaSurfaceWidget(WidgetCommandWriter& writer, const Widget& copy) noexcept;
[[nodiscard]] Status emitMediaSurfaceWidgetIn(WidgetCommandWriter& writer, const Widget& w,
                                              const commands::Rect& frame) noexcept;
// A media surface's frames are images whose id is the surface's handle with
// this bit set, apart from the image registry's ids.
inline constexpr uint64_t kMediaSurfaceImageBit = uint64_t{1} << 63;
// The colour a media surface shows until its first frame: from K, the low
// 32 bits of wyhash (seed 0) of the handle's eight little-endian bytes,
// each channel (byte i of K & 63) | 64 out of 255, opaque.
[[nodiscard]] commands::Color mediaSurfacePlaceholderColor(uint64_t handle) noexcept;
// A text area with line numbers.
[[nodiscard]] Status emitCodeEditorWidget(WidgetCommandWriter& writer, const Widget& copy,
                                          const DesignTokens& tokens) noexcept;
// The state wash of a data row.
[[nodiscard]] Status emitDataRowWidgetWash(WidgetCommandWriter& writer, const Widget& copy,
                                           const DesignTokens& tokens) noexcept;
// A data cell: its chrome, then its text or spans.
[[nodiscard]] Status emitDataCellContent(WidgetCommandWriter& writer, const Widget& copy,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitStatusBarWidget(WidgetCommandWriter& writer, const Widget& copy,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitStatusBarWidgetIn(WidgetCommandWriter& writer, const Widget& w, const commands::Rect& snapped,
                                           const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSeparatorWidget(WidgetCommandWriter& writer, const Widget& copy,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSeparatorWidgetIn(WidgetCommandWriter& writer, const Widget& own, const commands::Rect& frame,
                                           const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSkeletonWidget(WidgetCommandWriter& writer, const Widget& copy,
                                        const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSkeletonWidgetIn(WidgetCommandWriter& writer, const Widget& own, const commands::Rect& frame,
                                          const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSpinnerWidget(WidgetCommandWriter& writer, const Widget& copy,
                                       const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSpinnerWidgetIn(WidgetCommandWriter& writer, const Widget& own, const commands::Rect& frame,
                                         const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSplitDividerWidget(WidgetCommandWriter& writer, const Widget& copy,
                                            const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSplitDividerWidgetIn(WidgetCommandWriter& writer, const Widget& w,
                                              const commands::Rect& snapped, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitChartWidget(WidgetCommandWriter& writer, const Widget& copy,
                                     const DesignTokens& tokens) noexcept;
// The same for the node's widget `own` under `paint`: a chart the memo holds
// is appended without the painter's copy, which only a fresh paint makes.
[[nodiscard]] Status emitChartWidgetForNode(WidgetCommandWriter& writer, const Widget& own, const NodePaintState& paint,
                                            const DesignTokens& tokens) noexcept;
// `focused`: the terminal draws its focused cursor.
[[nodiscard]] Status emitTerminalWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                        bool focused) noexcept;

// The highlight of a static text selection; nothing once the writer holds
// `commandLimit` commands.
[[nodiscard]] Status emitStaticTextSelectionBounded(WidgetCommandWriter& writer, const Widget& copy,
                                                    const DesignTokens& tokens, uint64_t commandLimit) noexcept;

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
[[nodiscard]] Status emitVisibleCodeTextSpansWidget(WidgetCommandWriter& writer, const Widget& copy,
                                                    const DesignTokens& tokens, commands::Rect visible,
                                                    const CodeTextOverride& override) noexcept;
// The per-line decorations of span text (diff washes and markers, line
// numbers), painted before the text for the lines inside `clip`; the text's
// first line starts at (textLeft, textTop). With a budget (may be null),
// the paint stops quietly where the budget ends; `paintNumbers` clear
// leaves only the diff washes.
[[nodiscard]] Status emitCodeLineDecorations(WidgetCommandWriter& writer, const Widget& copy,
                                             std::span<const TextSpan> spans, const DesignTokens& tokens,
                                             commands::Rect clip, float textLeft, float textTop,
                                             const text_spans::TextSpanLayoutOptions& options, CodePaintBudget* budget,
                                             bool paintNumbers) noexcept;
// The object id of one run of an editor's code text: wyhash over the
// widget id, the source line index and the run's byte offset in the
// widget's text (the run's bytes when they lie elsewhere); 0 becomes 1.
[[nodiscard]] uint64_t editableCodeRunCommandId(const Widget& copy, uint64_t lineIndex, std::string_view run) noexcept;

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
[[nodiscard]] ChartHoverDetail chartWidgetHoverDetail(const Widget& copy, const DesignTokens& tokens,
                                                      commands::Rect viewport, commands::Point pointer) noexcept;
// The crosshair, the markers and the detail box of a present detail.
[[nodiscard]] Status emitChartHoverDetail(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                          const ChartHoverDetail& detail) noexcept;
// The area the hovered chart's detail covers under `state`; absent unless a
// visible chart with a hover detail is hovered at a point.
[[nodiscard]] std::optional<commands::Rect> chartHoverDetailDirtyBounds(std::span<const WidgetLayoutNode> nodes,
                                                                        const WidgetRenderState& state,
                                                                        const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_render
