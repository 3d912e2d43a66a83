// Filled in by its owner.
#include "vorlin/runtime/canvas_widget_runtime.hpp"

#include "vorlin/widget/widget_render_state.hpp"
