#pragma once
// The interaction state that painting and invalidation read: which widget is
// focused, hovered or pressed, which accordions are closing, and where the
// pointer is.
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/draw/commands.hpp"

namespace vorlin {

struct WidgetRenderState {
  // The view's focused widget, when the view has focus and the id is not 0.
  std::optional<uint64_t> focused;
  // The focused id when it is also the keyboard-focus-visible id.
  std::optional<uint64_t> focusVisible;
  std::optional<uint64_t> hovered;
  // Resolved to the nearest ancestor that is enabled and can be pressed.
  std::optional<uint64_t> pressed;
  // Ids of accordions that are animating closed.
  std::span<const uint64_t> disclosing;
  std::optional<commands::Point> hoverPoint;
  uint8_t viewFocused = 0;
};

// What the paint works out for one node and its painter reads in place of
// the widget's own: the frame snapped to device pixels, the hovered,
// pressed and focused flags as the render state resolves them, and the
// node's place in an attached button group (0 alone, 1 first, 2 middle,
// 3 last).
struct NodePaintState {
  commands::Rect frame{};
  uint8_t hovered = 0;
  uint8_t pressed = 0;
  uint8_t focused = 0;
  uint8_t groupPosition = 0;
};

}  // namespace vorlin
