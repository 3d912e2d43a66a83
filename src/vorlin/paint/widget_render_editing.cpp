// The marks editing and keyboard focus add over a widget: the caret, the
// selection highlight, the selected text redrawn in its own colour, the
// underline under composed text, and the focus ring every focusable control
// draws around itself. Geometry comes from the text layout's caret and
// selection queries, so the marks sit exactly where the text is painted.
#include <cmath>
#include <cstdint>

#include "vorlin/paint/widget_render.hpp"
#include "vorlin/paint/widget_render_controls.hpp"
#include "vorlin/root/fminmax.hpp"
#include "vorlin/widget/widget_render_style.hpp"

namespace vorlin::widget_render_controls {

using commands::CanvasCommand;
using commands::Color;
using commands::CornerRadii;
using commands::Paint;
using commands::Rect;

Status emitWidgetFocusRingForRect(WidgetCommandWriter& writer, const Widget& copy, const DesignTokens& tokens,
                                  uint64_t slot, Rect rect, CornerRadii radii) noexcept {
  const float offset = fmax(tokens.focusRingOffset, 0.0f);
  const Rect n = commands::normalized(rect);
  commands::StrokeRect ring{};
  // Or rather than plus: a slot past 15 must not reach into the next widget's ids.
  ring.objectId = copy.id == 0 ? 0 : (copy.id * 16) | slot;
  const Color colour = copy.focusRingColor ? *copy.focusRingColor : tokens.colors.slots[24];
  ring.stroke = commands::Stroke{Paint::ofColor(colour), tokens.focusRingWidth};
  ring.rect = Rect{n.x - offset, n.y - offset, n.width + 2 * offset, n.height + 2 * offset};
  // Grown with the rectangle, so the ring stays concentric with the control's corners.
  ring.radii = CornerRadii{radii.topLeft + offset, radii.topRight + offset, radii.bottomRight + offset,
                           radii.bottomLeft + offset};
  return writer.append(CanvasCommand::of(
      widget_render_style::snapHairlineStrokeRect(ring, tokens.backingScaleValid != 0, tokens.backingScale)));
}

}  // namespace vorlin::widget_render_controls
