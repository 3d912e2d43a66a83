#include "vorlin/runtime/view_widget_control.hpp"

#include <cmath>

#include "vorlin/root/fminmax.hpp"
#include "vorlin/runtime/view.hpp"
#include "vorlin/widget/widget_layout.hpp"

namespace vorlin::runtime::view_widget_control {

Result<bool> applyCanvasWidgetSplitFractionMoved(view::RuntimeView& view, uint64_t widgetId, float fraction) noexcept {
  auto& nodes = view.widgets.layoutNodes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    WidgetLayoutNode& node = nodes[i];
    if (node.widget.kind != WidgetKind::split || node.widget.id != widgetId) continue;
    // A NaN fraction keeps the split where it is.
    if (std::isnan(fraction)) return false;
    const float before = node.widget.value;
    node.widget.value = vorlin::fmin(vorlin::fmax(fraction, 0.0f), 1.0f);
    // The panes follow the divider; a split without both panes and its
    // divider keeps only the new fraction. The slide may narrow the
    // fraction further to the panes' minimum widths.
    (void)widget_layout::slideSplitChildren(node.frame, i, nodes.span(), nodes.size(), node.widget.value);
    return node.widget.value != before;
  }
  return fail(ErrorName::InvalidOperand);
}

}  // namespace vorlin::runtime::view_widget_control
