// The painters that are still to come: each paints nothing and succeeds, so
// the traversal around them is complete. A painter's own file replaces its
// entry here.
#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/widget_render_controls.hpp"
#include "vorlin/paint/widget_render_simple.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render {

Status emitCodeEditorWidget(WidgetCommandWriter&, const Widget&, const DesignTokens&) noexcept { return {}; }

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
