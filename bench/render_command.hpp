#pragma once
// A planned render command as the planner would leave a display-list
// command drawn at `bounds` with no transform, clip or opacity of its own:
// for benchmarks that write packets of hand-made frames.
#include "vorlin/draw/frame.hpp"

namespace vorlin::bench {

inline frame::CanvasRenderCommand renderOf(const commands::CanvasCommand& c, commands::Rect bounds) {
  frame::CanvasRenderCommand r{};
  r.command = c;
  r.objectId = c.objectId();
  r.opacity = 1;
  r.transform = commands::kIdentity;
  r.localBounds = bounds;
  r.bounds = bounds;
  return r;
}

}  // namespace vorlin::bench
