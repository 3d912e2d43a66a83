#pragma once
// The key steps of a surface input that other parts of the canvas runtime
// perform: closing a surface with Escape or Tab, moving keyboard focus, and
// the clipboard shortcuts. The surface input dispatch calls them for a key
// down on its focused view, in this order; each answers whether it used the
// key.
#include <cstddef>
#include <cstdint>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
struct CanvasWidgetKeyboardEvent;
}  // namespace vorlin::runtime

namespace vorlin::runtime::gpu_surface_keyboard_steps {

// Escape (or Tab leaving a menu) closes the surface on top: the id of the
// dismissed surface widget, 0 when nothing was closed. A closing key goes
// no further.
[[nodiscard]] Result<uint64_t> closeSurfaceFromKey(Runtime& runtime, size_t viewIndex,
                                                   const platform::types::GpuSurfaceInput& input) noexcept;

// Tab, Shift+Tab, the arrows, Home and End: whether focus moved to another
// widget. The key still goes to the widget focused afterwards.
[[nodiscard]] Result<bool> moveFocusFromKey(Runtime& runtime, size_t viewIndex,
                                            const platform::types::GpuSurfaceInput& input) noexcept;

// Command (or Control) with c, x or v: whether the shortcut was used. A cut
// or a paste gives `event` (the focused widget's key event, when there is
// one) the edit that text editing then applies.
[[nodiscard]] Result<bool> applyClipboardShortcut(Runtime& runtime, size_t viewIndex,
                                                  const platform::types::GpuSurfaceInput& input,
                                                  CanvasWidgetKeyboardEvent* event) noexcept;

}  // namespace vorlin::runtime::gpu_surface_keyboard_steps
