#pragma once
// A top-level window as the stand-in keeps it: no pixels and no decoration,
// only the state the host reads back and the tests look at.
#include <cstdint>

#include "standin/owned_bytes.hpp"

namespace vorlin::standin {

// Screen coordinates: points, origin at the bottom left, as the window system
// reports frames.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The one screen of the stand-in.
struct Screen {
  Rect visibleFrame{0, 0, 1440, 875};
  double backingScale = 1.0;
};

struct Window {
  uint64_t id = 0;
  OwnedBytes title;
  OwnedBytes label;
  // Stand-in windows have no title bar, so the frame is the content rectangle.
  Rect frame{};
  double minContentWidth = 0, minContentHeight = 0;
  int32_t closePolicy = 0;  // 1: the user's close hides the window
  uint32_t titlebarStyle = 0;
  uint32_t flags = 0;  // 0x1 transparent, 0x2 always on top, 0x4 click-through, 0x8 passive show
  bool resizable = true;
  bool shown = false;

  [[nodiscard]] Rect contentRect() const noexcept { return frame; }
};

}  // namespace vorlin::standin
