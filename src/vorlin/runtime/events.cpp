/*
 * Maps runtime events to fixed names and redraw levels; the functions keep no state, and values
 * outside the known ranges get a fallback.
 */
#include "vorlin/runtime/events.hpp"

namespace vorlin::runtime {

std::string_view runtimeEventKindName(RuntimeEventKind k) noexcept {
  // The order must follow RuntimeEventKind, since the kind is the index. A name too many does not
  // compile, but a missing one leaves an empty name at the end.
  static constexpr std::string_view kNames[kRuntimeEventKindCount] = {
      "lifecycle",
      "appearance_changed",
      "command",
      "shortcut",
      "timer",
      "effects_wake",
      "audio",
      "video",
      "files_dropped",
      "gpu_surface_frame",
      "gpu_surface_resized",
      "gpu_surface_input",
      "canvas_widget_pointer",
      "canvas_widget_keyboard",
      "canvas_widget_scroll",
      "canvas_widget_file_drop",
      "canvas_widget_drag",
      "canvas_widget_context_menu",
      "canvas_widget_context_menu_shown",
      "canvas_widget_context_menu_dismissed",
      "canvas_widget_context_menu_request",
      "canvas_widget_dismiss",
      "canvas_widget_context_press",
      "canvas_widget_resize",
      "canvas_widget_change",
      "window_closed",
      "automation_provenance",
  };
  // The bound check keeps a value cast from outside the enum from reading past the table.
  const auto i = static_cast<size_t>(k);
  return i < kRuntimeEventKindCount ? kNames[i] : std::string_view{};
}

std::string_view lifecyclePhaseName(LifecyclePhase p) noexcept {
  // Only the low three bits count: 9 gives "activate", while 5 to 7 give the generic name.
  switch (static_cast<uint8_t>(p) & 7) {
    case 0: return "start";
    case 1: return "activate";
    case 2: return "deactivate";
    case 3: return "frame";
    case 4: return "stop";
    default: return "lifecycle";
  }
}

uint8_t redrawLevelOf(RuntimeEventKind k) noexcept {
  switch (k) {
    case RuntimeEventKind::appearance_changed:
    case RuntimeEventKind::window_closed: return 3;
    case RuntimeEventKind::command:
    case RuntimeEventKind::shortcut:
    case RuntimeEventKind::canvas_widget_context_menu:
    case RuntimeEventKind::canvas_widget_context_menu_request: return 2;
    // A newly added kind requests no redraw until it is listed above.
    default: return 0;
  }
}

}  // namespace vorlin::runtime
