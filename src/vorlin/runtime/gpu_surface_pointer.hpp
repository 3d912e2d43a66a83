#pragma once
// The pointer side of a surface input: which view and widget it lands on,
// keyboard focus from a press, and the pointer event the application hears.
#include <cstddef>
#include <cstdint>

#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/runtime/events.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime {
struct Runtime;
}  // namespace vorlin::runtime

namespace vorlin::runtime::gpu_surface_pointer {

// Where a pointer or wheel input lands: the view and the widget hit (a
// press candidate), or unrouted.
struct Routing {
  bool routed = false;
  size_t viewIndex = 0;
  uint8_t phase = 0;
  widget_routing::WidgetHit hit{};
};

// Inputs of other kinds, an empty label, a window that is not open and a
// view that is no canvas are not routed; a label too long to name a view
// is an error.
[[nodiscard]] Result<Routing> routeCanvasWidgetPointerInput(const Runtime& rt,
                                                            const platform::types::GpuSurfaceInput& input) noexcept;

// A press moves keyboard focus to the widget it hit when that widget takes
// focus, and away from every widget otherwise; text inputs and terminals
// show their focus ring.
[[nodiscard]] Status updateCanvasWidgetFocusFromPointer(Runtime& rt, const Routing& r) noexcept;

// The canvas_widget_pointer event of a routed input.
RuntimeEvent pointerEvent(const Runtime& rt, const Routing& r) noexcept;

}  // namespace vorlin::runtime::gpu_surface_pointer
