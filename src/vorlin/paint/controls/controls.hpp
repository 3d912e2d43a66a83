#pragma once
// The painters of controls: buttons, fields, selects, rows, tooltips and
// the selection controls. Each appends its widget's commands to the writer
// and answers DisplayListFull when the writer is full.
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_render_controls {

// Each painter takes the writer, the node's widget, its paint state (the
// snapped frame and the resolved flags are read there) and the tokens.

// Buttons, toggle buttons and toggle icon buttons.
[[nodiscard]] Status emitButtonWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                      const DesignTokens& tokens) noexcept;
// A button's border round `frame`, drawn after its fill (the icon button
// draws it too).
[[nodiscard]] Status emitButtonBorder(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                      const commands::Rect& frame, const DesignTokens& tokens,
                                      commands::CornerRadii radii) noexcept;
[[nodiscard]] Status emitIconButtonWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                          const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSelectWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                      const DesignTokens& tokens) noexcept;
// Text inputs, text fields and text areas without line numbers.
[[nodiscard]] Status emitTextFieldWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                         const DesignTokens& tokens) noexcept;
// Search fields and combo boxes.
[[nodiscard]] Status emitSearchFieldWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept;
// An input group; the paint state's focused flag means "focus within".
[[nodiscard]] Status emitInputGroupWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                          const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitTooltipWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                       const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitMenuItemWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                        const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitListItemWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                        const DesignTokens& tokens) noexcept;
// A data cell's background, border and focus ring; answers the cell's
// visual record, so that its content is painted in the same colours.
[[nodiscard]] Result<ControlVisualTokens> emitDataCellWidgetChrome(WidgetCommandWriter& writer, const Widget& w,
                                                                   const NodePaintState& paint,
                                                                   const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSegmentedControlWidget(WidgetCommandWriter& writer, const Widget& w,
                                                const NodePaintState& paint, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitCheckboxWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                        const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitRadioWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                     const DesignTokens& tokens) noexcept;
// Switches.
[[nodiscard]] Status emitToggleWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSliderWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitProgressWidget(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                        const DesignTokens& tokens) noexcept;

// --- The marks editing and focus add over a widget. The text marks take
// the draw_text the caller built for the widget's text and its layout
// options. The rectangles of a range take their object ids from the first
// slot on (continuation 0), or the first slot and then the continuation
// slot − 1 + i for rectangle i ≥ 1.

// The caret at `offset`; nothing when the text gives no caret box.
[[nodiscard]] Status emitWidgetTextCaret(WidgetCommandWriter& writer, const Widget& w, const commands::DrawText& text,
                                         const commands::TextLayoutOptions& options, uint64_t offset, uint64_t slot,
                                         const DesignTokens& tokens) noexcept;
// The selection highlight, at most `maxRects` rectangles.
[[nodiscard]] Status emitWidgetTextSelectionRects(WidgetCommandWriter& writer, const Widget& w,
                                                  const commands::DrawText& text,
                                                  const commands::TextLayoutOptions& options, uint64_t start,
                                                  uint64_t end, uint64_t firstSlot, uint64_t continuationSlot,
                                                  uint64_t maxRects, const DesignTokens& tokens) noexcept;
// The selected text redrawn in its own colour, clipped to each rectangle.
[[nodiscard]] Status emitWidgetTextSelectedGlyphs(WidgetCommandWriter& writer, const Widget& w,
                                                  const commands::DrawText& text,
                                                  const commands::TextLayoutOptions& options, uint64_t start,
                                                  uint64_t end, uint64_t maxRects, const DesignTokens& tokens) noexcept;
// The underline under composed text.
[[nodiscard]] Status emitWidgetTextCompositionLines(WidgetCommandWriter& writer, const Widget& w,
                                                    const commands::DrawText& text,
                                                    const commands::TextLayoutOptions& options, uint64_t start,
                                                    uint64_t end, uint64_t firstSlot, uint64_t continuationSlot,
                                                    uint64_t maxRects, const DesignTokens& tokens) noexcept;
// The focus ring around `rect`, concentric with `radii`, in the widget's
// `slot` (0 to 15).
[[nodiscard]] Status emitWidgetFocusRingForRect(WidgetCommandWriter& writer, const Widget& w,
                                                const DesignTokens& tokens, uint64_t slot, commands::Rect rect,
                                                commands::CornerRadii radii) noexcept;

// --- The two-state and value controls' geometry, which the painters and
// the dirty-area computation share. Each takes the widget and the frame it
// is painted in, and is pure.

// A switch's track: at the frame's left edge, vertically centred, 1.75 ×
// the frame's height wide when that beats the base width; snapped.
[[nodiscard]] commands::Rect toggleWidgetTrackRect(const Widget& widget, const commands::Rect& frame,
                                                   const DesignTokens& tokens) noexcept;
// The thumb of a switch with track `track`, at its off or on end, snapped as
// it is drawn; the runtime slides it between the two.
[[nodiscard]] commands::Rect toggleWidgetKnobRect(const Widget& widget, const commands::Rect& track, bool on,
                                                  const DesignTokens& tokens) noexcept;
// A slider's knob: centred on the value's place but kept inside the frame; snapped.
[[nodiscard]] commands::Rect sliderWidgetKnobRect(const Widget& widget, const commands::Rect& frame,
                                                  const DesignTokens& tokens) noexcept;
// The underline of a selected segmented-control item under the tab style,
// centred under its content and flush with its bottom edge; none with the
// tab style off or an empty frame. Measures the label.
[[nodiscard]] std::optional<commands::Rect> segmentedControlUnderlineRect(const Widget& widget,
                                                                          const commands::Rect& frame,
                                                                          const DesignTokens& tokens) noexcept;

// The label beside a switch, checkbox or radio, from `labelX` to the frame's
// right edge; nothing for an empty text.
[[nodiscard]] Status emitControlLabelWithColor(WidgetCommandWriter& writer, const Widget& w,
                                               const NodePaintState& paint, const DesignTokens& tokens, uint64_t slot,
                                               commands::Color colour, float labelX) noexcept;

}  // namespace vorlin::widget_render_controls
