// Until surface closing, focus moves and the clipboard shortcuts are wired
// in, these steps use no key.
#include "vorlin/runtime/gpu_surface_keyboard_steps.hpp"

namespace vorlin::runtime::gpu_surface_keyboard_steps {

Result<uint64_t> closeSurfaceFromKey(Runtime&, size_t, const platform::types::GpuSurfaceInput&) noexcept {
  return uint64_t{0};
}

Result<bool> moveFocusFromKey(Runtime&, size_t, const platform::types::GpuSurfaceInput&) noexcept { return false; }

Result<bool> applyClipboardShortcut(Runtime&, size_t, const platform::types::GpuSurfaceInput&,
                                    CanvasWidgetKeyboardEvent*) noexcept {
  return false;
}

}  // namespace vorlin::runtime::gpu_surface_keyboard_steps
