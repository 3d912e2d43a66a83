// The painters that are still to come: each paints nothing and succeeds, so
// the traversal around them is complete. A painter's own file replaces its
// entry here.
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/widget_render_controls.hpp"
#include "vorlin/paint/widget_render_scroll.hpp"
#include "vorlin/paint/widget_render_simple.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render {

// Text with spans is painted as spans; plain text is still to come.
Status emitTextWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  if (!copy.spans.empty()) return emitTextSpansWidget(writer, copy, tokens);
  return {};
}
Status emitImageWidget(WidgetCommandWriter&, const Widget&) noexcept { return {}; }
Status emitAvatarWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitBadgeWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitMediaSurfaceWidget(WidgetCommandWriter&, const Widget&) noexcept { return {}; }
Status emitCodeEditorWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitDataRowWidgetWash(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitTerminalWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&, bool) noexcept { return {}; }

Status emitStaticTextSelectionBounded(WidgetCommandWriter&, const Widget&, const DesignTokens&, uint64_t) noexcept {
  return {};
}
Status emitVisibleCodeTextSpansWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&, commands::Rect,
                                      const CodeTextOverride&) noexcept {
  return {};
}
Status emitCodeLineDecorations(WidgetCommandWriter&, const Widget&, std::span<const TextSpan>, const DesignTokens&,
                               const text_spans::TextSpanLayout&, float, float,
                               const text_spans::TextSpanLayoutOptions&, CodePaintBudget*, bool) noexcept {
  return {};
}

}  // namespace vorlin::widget_render

namespace vorlin::widget_render_controls {

Status emitIconButtonWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitSelectWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitTextFieldWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitTooltipWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitMenuItemWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
Status emitListItemWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }
// Until the chrome is written the cell's content still takes the cell's colours.
Result<ControlVisualTokens> emitDataCellWidgetChrome(WidgetCommandWriter&, const Widget& copy,
                                                     const DesignTokens& tokens) noexcept {
  return widget_render_style::listItemControlVisualTokens(copy.kind, tokens);
}

}  // namespace vorlin::widget_render_controls

namespace vorlin::widget_render_scroll {

Status emitScrollViewScrollbars(WidgetCommandWriter&, commands::Rect, const widget_semantics::WidgetScrollMetrics&,
                                const widget_semantics::WidgetScrollMetrics&, const DesignTokens&, uint64_t) noexcept {
  return {};
}

}  // namespace vorlin::widget_render_scroll
