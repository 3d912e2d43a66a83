// The key steps of a key down on a focused canvas view, performed by the
// parts that own them: surface closing (anchored surfaces), focus moves
// (focus navigation) and the clipboard shortcuts (context menus).
#include "vorlin/runtime/gpu_surface_keyboard_steps.hpp"

#include "vorlin/runtime/canvas_widget_context_menu.hpp"
#include "vorlin/runtime/canvas_widget_focus.hpp"
#include "vorlin/runtime/events.hpp"

namespace vorlin::runtime::gpu_surface_keyboard_steps {

Result<uint64_t> closeSurfaceFromKey(Runtime& rt, size_t viewIndex,
                                     const platform::types::GpuSurfaceInput& input) noexcept {
  const auto closed =
      VORLIN_TRY(canvas_widget_events::applyCanvasWidgetSurfaceCloseKey(rt, viewIndex, input.key, input.modifiers));
  return closed.present ? closed.widgetId : uint64_t{0};
}

Result<bool> moveFocusFromKey(Runtime& rt, size_t viewIndex, const platform::types::GpuSurfaceInput& input) noexcept {
  const auto moved =
      VORLIN_TRY(canvas_widget_events::applyCanvasWidgetKeyboardTraversal(rt, viewIndex, input.key, input.modifiers));
  return moved.focusMoved;
}

Result<bool> applyClipboardShortcut(Runtime& rt, size_t viewIndex, const platform::types::GpuSurfaceInput&,
                                    CanvasWidgetKeyboardEvent* event) noexcept {
  // Nothing focused: nothing to copy, cut or paste into.
  if (event == nullptr) return false;
  return canvas_widget_context_menu::applyCanvasWidgetClipboardShortcut(rt, viewIndex, *event);
}

}  // namespace vorlin::runtime::gpu_surface_keyboard_steps
