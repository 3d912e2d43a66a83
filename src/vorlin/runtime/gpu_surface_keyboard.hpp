#pragma once
// The keyboard side of a surface input: what a key down, key up or text
// insert does on the focused canvas view before the dispatch delivers the
// events it yields.
#include <cstdint>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/events.hpp"

namespace vorlin::runtime {
struct Runtime;
}  // namespace vorlin::runtime

namespace vorlin::runtime::gpu_surface_keyboard {

// What the keyboard branch hands on to delivery.
struct KeyOutcome {
  uint64_t dismissedId = 0;
  CanvasWidgetKeyboardEvent keyEvent{};
  bool hasKeyEvent = false;
  CanvasWidgetKeyboardEvent textEvent{};
  bool hasTextEvent = false;
};

// The keyboard branch as far as it is built: for a key down on a focused
// view the surface close, focus traversal and clipboard shortcuts (each
// performed elsewhere), the key event of the focused widget through text
// editing, and typed or inserted text as a text event. The composition
// guard, dropped Tab and paste releases, the tooltip and control intents of
// Enter and Space, input-method rules, the activation echo, commands from
// keys and the view-level key event come with the full keyboard dispatch.
[[nodiscard]] Status runKeyboardBranch(Runtime& rt, const platform::types::GpuSurfaceInput& input,
                                       KeyOutcome& out) noexcept;

}  // namespace vorlin::runtime::gpu_surface_keyboard
