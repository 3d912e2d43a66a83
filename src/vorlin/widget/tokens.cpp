// Filled in by its owner.
#include "vorlin/widget/tokens.hpp"

#include "vorlin/widget/widget_render_state.hpp"
