// The icon widget: its icon name resolved (the missing-icon drawing when it
// does not resolve) and drawn into the widget's snapped frame in the
// widget's text colour, or the theme's text colour.
#include "vorlin/paint/icons.hpp"
#include "vorlin/paint/widget_render.hpp"

namespace vorlin::widget_render {

Status emitIconWidget(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens) noexcept {
  const icons::VectorIcon* icon = icons::resolve(copy.icon);
  const commands::Color colour = copy.textColor ? *copy.textColor : tokens::colorTokenValue(tokens.colors, 4);
  return widget_render_controls::emitVectorIcon(writer, copy.id, 0, copy.frame, colour,
                                                icon != nullptr ? *icon : icons::missing());
}

}  // namespace vorlin::widget_render
