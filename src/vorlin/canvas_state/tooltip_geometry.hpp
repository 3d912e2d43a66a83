#pragma once
// The area a pointer may cross on its way from a tooltip's owner to the
// tooltip without the tooltip hiding: the tooltip itself and the fan of
// triangles from where the pointer left.
#include "vorlin/draw/commands.hpp"

namespace vorlin::runtime::canvas_widget_events {

// Whether `point` lies in `rect`: a positive size, the right and bottom
// edges excluded.
[[nodiscard]] bool canvasTooltipRectContains(commands::Rect rect, commands::Point point) noexcept;

// Whether `point` lies in `rect` (positive size, right and bottom edges
// excluded) or in one of the four triangles from `origin` to the
// rectangle's sides: the fan the pointer may cross on its way from the
// owner to its tooltip.
[[nodiscard]] bool canvasTooltipTravelFanContains(commands::Rect rect, commands::Point point,
                                                  commands::Point origin) noexcept;

// Whether `p` lies in the triangle a, b, c, edges and corners included. A
// triangle no higher than 0.5 (three corners on a line, say) holds the
// points within 0.5 of one of its edges. A coordinate that is not finite
// lies nowhere.
[[nodiscard]] bool canvasTooltipPointInTriangle(commands::Point p, commands::Point a, commands::Point b,
                                                commands::Point c) noexcept;

}  // namespace vorlin::runtime::canvas_widget_events
