#pragma once
// The painters of surfaces: tab lists, accordions, bubbles, panels, alerts,
// cards, dialogs, drawers, sheets, popovers and menus. Each appends its
// widget's chrome (shadow, body, border, caption) before the traversal paints
// the children, and answers DisplayListFull when the writer is full.
#include <optional>

#include "vorlin/draw/commands.hpp"
#include "vorlin/paint/parts/writer.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_render_surfaces {

// Each painter takes the writer, the node's widget, its paint state (the
// snapped frame and the resolved flags are read there) and the tokens.
[[nodiscard]] Status emitTabsListWidgetChrome(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                              const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitAccordionWidgetChrome(WidgetCommandWriter& writer, const Widget& w,
                                               const NodePaintState& paint, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitBubbleWidgetChrome(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                            const DesignTokens& tokens) noexcept;
// The reactions pill under a bubble, painted after its children; when the
// children failed (`children` holds an error) it paints nothing and returns
// that error.
[[nodiscard]] Status emitBubbleWidgetReactions(WidgetCommandWriter& writer, const Widget& w,
                                               const NodePaintState& paint, const DesignTokens& tokens,
                                               Status children) noexcept;
// The tokens a bubble's children are painted with: text colours chosen by
// the bubble's variant.
[[nodiscard]] DesignTokens bubbleContentTokens(const Widget& w, const DesignTokens& tokens) noexcept;
// The text colour a bubble's content takes (its muted text: the same at
// alpha 0.7); none when the content keeps the tokens' own, so that the
// traversal can skip the copy.
[[nodiscard]] std::optional<commands::Color> bubbleContentTextColor(const Widget& w,
                                                                    const DesignTokens& tokens) noexcept;
// The two token colours a bubble's content changes: its text and muted text.
struct BubbleTextColors {
  commands::Color text;
  commands::Color muted;
};
[[nodiscard]] BubbleTextColors bubbleTextColorsFor(commands::Color text) noexcept;
// Puts `colors` into `tokens` and returns the ones they replaced, so that a
// painter can recolour one token record in place and undo it afterwards.
BubbleTextColors exchangeBubbleTextColors(DesignTokens& tokens, BubbleTextColors colors) noexcept;
// The pill that shows a bubble's reactions in the frame `frame`; absent
// unless the widget is a bubble with text and a frame of non-zero width and
// height.
[[nodiscard]] std::optional<commands::Rect> bubbleWidgetReactionsPillRect(const Widget& w, const commands::Rect& frame,
                                                                          const DesignTokens& tokens) noexcept;
// Resizable panels and panels.
[[nodiscard]] Status emitPanelWidgetChrome(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitAlertWidgetChrome(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                           const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitCardWidgetChrome(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                          const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitDialogSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& w,
                                                   const NodePaintState& paint, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitDrawerSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& w,
                                                   const NodePaintState& paint, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSheetSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& w,
                                                  const NodePaintState& paint, const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitPopoverWidgetChrome(WidgetCommandWriter& writer, const Widget& w, const NodePaintState& paint,
                                             const DesignTokens& tokens) noexcept;
// The body and caption the dialog, drawer and sheet share, with the
// family's record and default radius.
[[nodiscard]] Status emitModalSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& w,
                                                  const NodePaintState& paint, const DesignTokens& tokens,
                                                  const ControlVisualTokens& record, float defaultRadius) noexcept;
// Menus and context menus.
[[nodiscard]] Status emitMenuSurfaceWidgetChrome(WidgetCommandWriter& writer, const Widget& w,
                                                 const NodePaintState& paint, const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_render_surfaces
