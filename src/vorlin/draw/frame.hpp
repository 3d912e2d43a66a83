#pragma once
// A planned render pass as the software renderer takes it: display-list
// commands with their clip, opacity and transform already resolved into
// device space. The frame planner produces passes; the renderer only reads
// them.
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/draw/commands.hpp"

namespace vorlin::frame {

using commands::Affine;
using commands::CanvasCommand;
using commands::OptionalRect;
using commands::Rect;

// One drawing command resolved against the display list's state.
struct CanvasRenderCommand {
  CanvasCommand command;             // copied whole: kind, payload, object id
  std::optional<uint64_t> objectId;  // present when the command's id is not 0
  float opacity;                     // product of the open opacity scopes
  OptionalRect clip;                 // intersection of the open clips, pass units
  Affine transform;                  // payload coordinates to pass units
  Rect localBounds;                  // the command's bounds in its own space
  Rect bounds;                       // local bounds through the transform (axis-aligned box), clipped
};

// A change of one drawn object at draw time: every drawing command that
// carries `objectId` draws under `transform`, applied in the command's own
// space before the accumulated transform, and with its opacity multiplied
// by `opacity` (an animated object's sample).
struct CanvasRenderOverride {
  uint64_t objectId = 0;
  Affine transform{1, 0, 0, 1, 0, 0};
  float opacity = 1;
};

struct CanvasRenderPass {
  const CanvasRenderCommand* commands = nullptr;
  uint64_t commandCount = 0;
  float scale = 1;         // used only when finite and > 0
  OptionalRect scissor{};  // pass units; the union of the commands' bounds
  bool fullClear = false;  // clear the whole surface before drawing

  [[nodiscard]] std::span<const CanvasRenderCommand> commandSpan() const noexcept {
    return commands == nullptr ? std::span<const CanvasRenderCommand>{} : std::span(commands, commandCount);
  }
};

}  // namespace vorlin::frame
