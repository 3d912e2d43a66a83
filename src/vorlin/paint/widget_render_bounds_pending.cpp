// Stand-ins for the selection controls' geometry until their painters land:
// the whole frame covers the track and the knob, and no underline is drawn.
#include <optional>

#include "vorlin/draw/commands.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget.hpp"

namespace vorlin::widget_render_controls {

commands::Rect toggleWidgetTrackRect(const Widget& widget, const DesignTokens&) noexcept { return widget.frame; }
commands::Rect sliderWidgetKnobRect(const Widget& widget, const DesignTokens&) noexcept { return widget.frame; }
std::optional<commands::Rect> segmentedControlUnderlineRect(const Widget&, const DesignTokens&) noexcept {
  return std::nullopt;
}

}  // namespace vorlin::widget_render_controls
