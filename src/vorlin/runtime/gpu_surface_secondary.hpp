#pragma once
// The secondary button's pointer inputs on a canvas view (the right mouse
// button): hover upkeep, the tooltip press, and on a press the context menu
// that applies, or a context press for the application.
#include "vorlin/platform/types.hpp"
#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
struct App;
}  // namespace vorlin::runtime

namespace vorlin::runtime::gpu_surface_secondary {

// One pointer input with button 1 (down, up, exit, move or drag), outside
// any refresh batch: it captures nothing, counts no click and selects no
// text. A non-zero timestamp sets the view's input clock. A release outside
// the view, or an exit, of the pointer that owns the hover ends it; the
// tooltips hear of the press (an exit clears them). A down then focuses the
// view and routes the press: the nearest enabled widget on its way up that
// declares a menu shows its first 32 items (ids 1 to n) through showMenu,
// reported as canvas_widget_context_menu_shown, or as
// canvas_widget_context_menu_request (with the press point) when the
// platform has no context menus or refused this one; else an enabled text
// input shows its edit menu and an enabled terminal its copy and paste menu,
// each after taking keyboard focus, and static text holding the view's
// selection the lone Copy (without the platform's menus these show
// nothing); any other press is a canvas_widget_context_press for its
// target. Every input ends with one gpu_surface_input, after any menu
// event. Errors of view focus, keyboard focus, showMenu, the tooltips and
// the deliveries are returned.
[[nodiscard]] Status dispatchSecondaryButtonInput(Runtime& runtime, const App& app,
                                                  const platform::types::GpuSurfaceInput& input) noexcept;

}  // namespace vorlin::runtime::gpu_surface_secondary
