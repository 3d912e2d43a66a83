#pragma once
// The pointer side of a surface input: which view and widget it lands on
// with the press it holds, the pointer steps in their order (click count,
// light dismiss, window drag, control gestures, hover, focus), the drag
// record, the click with its command and the pointer event the
// application hears. The rules over one view are view_widget_pointer's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/events.hpp"
#include "vorlin/text/interaction.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime {
struct Runtime;
struct App;
}  // namespace vorlin::runtime

namespace vorlin::runtime::gpu_surface_pointer {

// Where a pointer or wheel input lands, and what its steps settled.
struct Routing {
  bool routed = false;
  size_t viewIndex = 0;
  uint8_t phase = 0;
  // The press a drag, up or exit is routed to.
  uint64_t capturedId = 0;
  bool captured = false;
  widget_routing::WidgetHit hit{};
  widget_routing::WidgetHit target{};
  std::span<const widget_routing::WidgetEventRouteEntry> route{};
  uint8_t clickCount = 1;
  // The press started a window drag: it activates nothing.
  bool windowDrag = false;
  // The surface a press elsewhere closed (0: none).
  uint64_t dismissedId = 0;
  // The edit text selection by pointer made, carried in the pointer event.
  std::optional<text_interaction::TextEditEvent> textEdit{};
};

// While alive, routes and drag records of this thread's input use a scratch
// level of their own, so that an input an event handler dispatches does
// not overwrite the routes of the events still being delivered.
class ScratchLevel {
 public:
  ScratchLevel() noexcept;
  ~ScratchLevel();
  ScratchLevel(const ScratchLevel&) = delete;
  ScratchLevel& operator=(const ScratchLevel&) = delete;
};

// Inputs of other kinds, an empty label, a window that is not open and a
// view that is no canvas are not routed; a label too long to name a view,
// or a route too long for its list, is an error.
[[nodiscard]] Result<Routing> routeCanvasWidgetPointerInput(const Runtime& rt,
                                                            const platform::types::GpuSurfaceInput& input) noexcept;

// The pointer steps of a routed input, in order: click count, light
// dismiss, window drag, control gestures, hover with cursor, chart sample
// and tooltip, the text selection's and the wheel's places, focus.
[[nodiscard]] Status runCanvasWidgetPointerSteps(Runtime& rt, const platform::types::GpuSurfaceInput& input,
                                                 Routing& r) noexcept;

// A press moves keyboard focus to the widget it is for when that widget
// takes focus, and away from every widget otherwise; text inputs and
// terminals show their focus ring.
[[nodiscard]] Status updateCanvasWidgetFocusFromPointer(Runtime& rt, const Routing& r) noexcept;

// The canvas_widget_drag event of a pointer drag: present only while the
// view's pressed widget shows, is enabled and drags.
[[nodiscard]] Result<std::optional<RuntimeEvent>> prepareCanvasWidgetDrag(
    const Runtime& rt, const platform::types::GpuSurfaceInput& input) noexcept;

// The click of a routed input (a select or combo field on its press, other
// widgets on a release inside them, never after a window drag), whose
// command goes first, then the canvas_widget_pointer event.
[[nodiscard]] Status deliverCanvasWidgetPointerEvent(Runtime& rt, const App& app,
                                                     const platform::types::GpuSurfaceInput& input,
                                                     const Routing& r) noexcept;

// Tells the platform the view's cursor kind; nothing for another view or
// a platform without cursors.
[[nodiscard]] Status syncCanvasWidgetCursorForView(Runtime& rt, size_t viewIndex) noexcept;

}  // namespace vorlin::runtime::gpu_surface_pointer
