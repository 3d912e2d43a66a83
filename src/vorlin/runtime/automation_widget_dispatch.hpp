#pragma once
// What an automation client does to one widget of a canvas view, by view
// index and widget id, as a user's input would.
#include <cstddef>
#include <cstdint>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::automation_widget_dispatch {

// Gives the widget `widgetId` of view `viewIndex` the keyboard focus: the
// view is focused in its window, and when the widget was not focused yet it
// becomes the focused widget, with its focus ring shown for text inputs and
// terminals (which show where typing goes) and hidden for the rest; the
// view is invalidated for its new render state. ViewNotFound for an index
// past the views; InvalidCommand when no node has the id or the node cannot
// take focus (hidden, disabled, out of sight, not focusable); the error of
// focusing the view.
[[nodiscard]] Status focusAutomationCanvasWidget(Runtime& runtime, size_t viewIndex, uint64_t widgetId) noexcept;

// Selects a menu item, list item, data cell, segmented control or radio as a
// click would. InvalidCommand when no node has the id, it or an ancestor is
// hidden, it is disabled, it is of another kind or it cannot be seen; the
// selection itself is answered InvalidCommand too until the controls can
// select.
[[nodiscard]] Status selectAutomationCanvasWidget(Runtime& runtime, size_t viewIndex, uint64_t widgetId) noexcept;

}  // namespace vorlin::runtime::automation_widget_dispatch
