// Filled in by its owner.
#include "vorlin/widget/widget_layout.hpp"
#include "vorlin/widget/widget_render_state.hpp"
