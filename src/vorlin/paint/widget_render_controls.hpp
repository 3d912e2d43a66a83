#pragma once
// The painters of controls: buttons, fields, selects, rows, tooltips and
// the selection controls. Each appends its widget's commands to the writer
// and answers DisplayListFull when the writer is full.
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_render_controls {

// Buttons, toggle buttons and toggle icon buttons.
[[nodiscard]] Status emitButtonWidget(WidgetCommandWriter& writer, const Widget& copy,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitIconButtonWidget(WidgetCommandWriter& writer, const Widget& copy,
                                          const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSelectWidget(WidgetCommandWriter& writer, const Widget& copy,
                                      const DesignTokens& tokens) noexcept;
// Text inputs, text fields and text areas without line numbers.
[[nodiscard]] Status emitTextFieldWidget(WidgetCommandWriter& writer, const Widget& copy,
                                         const DesignTokens& tokens) noexcept;
// Search fields and combo boxes.
[[nodiscard]] Status emitSearchFieldWidget(WidgetCommandWriter& writer, const Widget& copy,
                                           const DesignTokens& tokens) noexcept;
// An input group; the copy's focused flag means "focus within".
[[nodiscard]] Status emitInputGroupWidget(WidgetCommandWriter& writer, const Widget& copy,
                                          const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitTooltipWidget(WidgetCommandWriter& writer, const Widget& copy,
                                       const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitMenuItemWidget(WidgetCommandWriter& writer, const Widget& copy,
                                        const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitListItemWidget(WidgetCommandWriter& writer, const Widget& copy,
                                        const DesignTokens& tokens) noexcept;
// A data cell's background, border and focus ring; answers the cell's
// visual record, so that its content is painted in the same colours.
[[nodiscard]] Result<ControlVisualTokens> emitDataCellWidgetChrome(WidgetCommandWriter& writer, const Widget& copy,
                                                                   const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSegmentedControlWidget(WidgetCommandWriter& writer, const Widget& copy,
                                                const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitCheckboxWidget(WidgetCommandWriter& writer, const Widget& copy,
                                        const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitRadioWidget(WidgetCommandWriter& writer, const Widget& copy,
                                     const DesignTokens& tokens) noexcept;
// Switches.
[[nodiscard]] Status emitToggleWidget(WidgetCommandWriter& writer, const Widget& copy,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitSliderWidget(WidgetCommandWriter& writer, const Widget& copy,
                                      const DesignTokens& tokens) noexcept;
[[nodiscard]] Status emitProgressWidget(WidgetCommandWriter& writer, const Widget& copy,
                                        const DesignTokens& tokens) noexcept;

}  // namespace vorlin::widget_render_controls
