#pragma once
// Runtime events: what the runtime hands the application, 27 kinds.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/platform/types.hpp"
#include "vorlin/text/interaction.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime {

enum class RuntimeEventKind : uint8_t {
  lifecycle = 0,
  appearance_changed,
  command,
  shortcut,
  timer,
  effects_wake,
  audio,
  video,
  files_dropped,
  gpu_surface_frame,
  gpu_surface_resized,
  gpu_surface_input,
  canvas_widget_pointer,
  canvas_widget_keyboard,
  canvas_widget_scroll,
  canvas_widget_file_drop,
  canvas_widget_drag,
  canvas_widget_context_menu,
  canvas_widget_context_menu_shown,
  canvas_widget_context_menu_dismissed,
  canvas_widget_context_menu_request,
  canvas_widget_dismiss,
  canvas_widget_context_press,
  canvas_widget_resize,
  canvas_widget_change,
  window_closed,
  automation_provenance,
};
inline constexpr int kRuntimeEventKindCount = 27;

enum class LifecyclePhase : uint8_t { start = 0, activate = 1, deactivate = 2, frame = 3, stop = 4 };

enum class CommandSource : uint8_t { runtime = 0, menu, shortcut, toolbar, tray, native_view, bridge };

[[nodiscard]] std::string_view runtimeEventKindName(RuntimeEventKind k) noexcept;
[[nodiscard]] std::string_view lifecyclePhaseName(LifecyclePhase p) noexcept;
// The redraw level a kind requests (2 or 3), 0 for kinds that leave it alone.
[[nodiscard]] uint8_t redrawLevelOf(RuntimeEventKind k) noexcept;

struct CommandPayload {
  std::string_view name{};
  uint64_t windowId = 0;
  std::string_view label{};
  uint32_t itemId = 0;
  CommandSource source = CommandSource::runtime;
};

// The common head of the canvas widget kinds; kind-specific fields follow.
struct CanvasWidgetPayload {
  uint64_t windowId = 0;
  std::string_view label{};
  uint64_t widgetId = 0;
  float value = 0;         // resize, change
  uint32_t itemIndex = 0;  // context menu
  uint64_t token = 0;      // context menu, context menu dismissed
  uint32_t itemCount = 0;  // context menu shown
  uint64_t anchor = 0;     // context menu request
  bool flag = false;       // context press: the press was long enough to count
};

// canvas_widget_pointer: what the widget runtime found under the pointer and
// what it holds pressed; the record's words are its own, passed on.
struct CanvasWidgetPointer {
  uint8_t phase = 0;  // 0 move, 1 down, 2 drag, 3 up, 4 exit, 5 wheel
  uint32_t clickCount = 0;
  uint64_t hitWidgetId = 0;
  bool hasHit = false;
  // The press as the application acts on it: on a down the widget that
  // now holds it, on an up the widget the release completes a click on
  // (none for a release outside it or one that ends a text selection), on
  // a drag or an exit the widget holding it.
  uint64_t pressedWidgetId = 0;
  bool hasPressed = false;
  uint64_t record[5]{};
  bool hasRecord = false;
  // The widget holding the press while a drag, up or exit is routed to it.
  uint64_t capturedWidgetId = 0;
  bool captured = false;
  uint64_t pointerId = 0;
  float x = 0, y = 0, dx = 0, dy = 0;
  uint32_t button = 0;
  bool shift = false, control = false, option = false, primaryOrCommand = false;
  // The widget under the point (the captured one while a press is held)
  // and the one the input is for; absent ones not found.
  widget_routing::WidgetHit hit{};
  widget_routing::WidgetHit target{};
  // The hit's event route, root first; borrowed for the call.
  std::span<const widget_routing::WidgetEventRouteEntry> route{};
  // The edit the input made to a text input (a clear, or the selection a
  // press or drag set); none otherwise.
  std::optional<text_interaction::TextEditEvent> textEdit{};
};

// canvas_widget_drag: the pressed widget dragged, with its route.
struct CanvasWidgetDrag {
  uint64_t capturedWidgetId = 0;
  float x = 0, y = 0, dx = 0, dy = 0;
  widget_routing::WidgetHit widget{};
  std::span<const widget_routing::WidgetEventRouteEntry> route{};
};

// The scroll state a canvas_widget_scroll event reports for its container.
struct CanvasWidgetScrollReport {
  float offsetX = 0, offsetY = 0;
  float velocityX = 0, velocityY = 0;
  float viewportWidth = 0, viewportHeight = 0;
  float contentWidth = 0, contentHeight = 0;
  uint64_t detail = 0;  // the widget runtime's word, passed on to the app
};

// The widget state flags a file drop reports of its target.
struct WidgetStateFlags {
  bool hovered = false, pressed = false, focused = false, disabled = false, selected = false;
  std::optional<bool> expanded{};
  bool required = false, readOnly = false, invalid = false;
};

// canvas_widget_file_drop: the platform event's paths and point, the target
// widget and the route the drop travels.
struct CanvasWidgetFileDrop {
  std::span<const platform::types::Text> paths{};
  float x = 0, y = 0;
  WidgetKind kind = WidgetKind::spacer;
  uint8_t role = 0;
  uint64_t depth = 0;
  uint64_t layoutIndex = 0;
  Rect frame{0, 0, 0, 0};
  WidgetStateFlags state{};
  std::span<const widget_routing::WidgetEventRouteEntry> route{};
};

// An edit that replaces the selection (or the composition) of a text input.
struct CanvasWidgetEdit {
  std::string_view text{};
  uint64_t rangeStart = 0, rangeEnd = 0;
  bool hasRange = false;
};

// canvas_widget_keyboard: one key, text or edit for a widget of a view.
struct CanvasWidgetKeyboardEvent {
  uint64_t windowId = 0;
  std::string_view label{};
  uint64_t widgetId = 0;
  bool hasWidgetId = false;
  std::string_view key{};
  std::string_view text{};
  CanvasWidgetEdit edit{};
  bool hasEdit = false;
  uint8_t phase = 0;  // 0 key down, 1 key up, 2 text
  bool truncated = false;
  platform::types::Modifiers modifiers{};
  widget_routing::WidgetFocusTarget focusTarget{};
  bool hasFocusTarget = false;
  uint64_t origin = 8;  // the edit's origin: 8 for an edit menu
  bool pasteNode = false;
  // Set on records that were applied to the text state before delivery;
  // the application settles its hover state after them.
  bool applied = false;
  // The widget runtime's two flags of the key itself, tested as they are.
  bool firstFlag = false, secondFlag = false;
  // Set when the widget runtime used the typed text itself: the app's text
  // hook does not see it.
  bool textConsumed = false;
  // The edit as the text engine takes it. In: an edit the sender chose
  // (composition, undo or redo step), which wins over `edit`. Out, after
  // text editing: the edit applied, none when the key made none.
  std::optional<text_interaction::TextEditEvent> textEdit{};
  // An undo or redo step: applied unrecorded; the sequence of the history
  // entry it belongs to and the way it goes.
  uint64_t historySequence = 0;
  bool historyReplay = false, historyRedo = false;
};

struct WindowClosedPayload {
  uint64_t windowId = 0;
  std::string_view label{};
};

// One runtime event: `kind` selects the meaningful member. Strings are
// borrowed for the duration of the call.
struct RuntimeEvent {
  RuntimeEventKind kind = RuntimeEventKind::lifecycle;
  LifecyclePhase phase = LifecyclePhase::start;
  platform::types::AppearancePayload appearance{};
  CommandPayload command{};
  platform::types::ShortcutPayload shortcut{};
  platform::types::TimerPayload timer{};
  platform::types::AudioPayload audio{};
  platform::types::VideoPayload video{};
  platform::types::FilesDroppedPayload filesDropped{};
  platform::types::GpuSurfaceFrame gpuFrame{};
  platform::types::GpuSurfaceResizedPayload gpuResized{};
  platform::types::GpuSurfaceInput gpuInput{};
  CanvasWidgetPayload canvas{};
  CanvasWidgetPointer pointer{};         // canvas_widget_pointer
  CanvasWidgetDrag drag{};               // canvas_widget_drag
  CanvasWidgetScrollReport scroll{};     // canvas_widget_scroll
  CanvasWidgetFileDrop fileDrop{};       // canvas_widget_file_drop
  CanvasWidgetKeyboardEvent keyboard{};  // canvas_widget_keyboard
  WindowClosedPayload windowClosed{};

  static RuntimeEvent lifecycleOf(LifecyclePhase p) noexcept {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::lifecycle;
    e.phase = p;
    return e;
  }
};

}  // namespace vorlin::runtime
