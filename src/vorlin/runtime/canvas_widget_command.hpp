#pragma once
// The command a canvas widget declares, sent when the widget is activated
// (a click, or Enter or Space on the focused widget).
#include <cstddef>
#include <cstdint>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
struct App;
}  // namespace vorlin::runtime

namespace vorlin::runtime::canvas_widget_events {

// Sends the command of widget `id` of canvas view `viewIndex` as a runtime
// `command` event (source native_view, with the view's window and label,
// item id 0). Nothing for id 0, an unknown widget, a kind that runs no
// command (`view_widget_pointer::canvasWidgetCommandKind`) or an empty command name; a name the runtime refuses is
// InvalidCommand; an index past the views is ViewNotFound. The delivery's
// error is returned.
[[nodiscard]] Status dispatchCanvasWidgetCommandForId(Runtime& runtime, const App& app, size_t viewIndex,
                                                      uint64_t id) noexcept;

}  // namespace vorlin::runtime::canvas_widget_events
