#pragma once
// Invalidation of canvas views after changes of their widgets, and text
// edits from keyboard records. The tooltip machine (canvas_widget_tooltips)
// comes with it: its callers reach both through this header.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vorlin/root/result.hpp"
#include "vorlin/runtime/canvas_widget_tooltips.hpp"
#include "vorlin/runtime/events.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_render_state.hpp"

namespace vorlin::runtime {
struct Runtime;
}

namespace vorlin::runtime::canvas_widget_events {

// For a canvas view: damages what painting the widgets under `after`
// rather than `before` changes (the painters' bounds of the affected
// widgets), and asks for the view's refresh and, when its focus changed (the
// focused id, or the window's activity under the same id), its
// accessibility publication: at once, or marked while a batch is open.
// Other views and indexes past the views: nothing.
[[nodiscard]] Status invalidateForCanvasWidgetRenderStateChange(Runtime& runtime, size_t viewIndex,
                                                                const WidgetRenderState& before,
                                                                const WidgetRenderState& after) noexcept;

// Queues `dirty` (view coordinates) as damage of a canvas view, as
// invalidateForCanvasWidgetDirty does, without refreshing or publishing;
// nothing for an absent rectangle or another view.
void invalidateForCanvasWidgetRenderStateDirty(Runtime& runtime, size_t viewIndex, std::optional<Rect> dirty) noexcept;

// Queues `dirty` (view coordinates, normalised, cut to the view; the whole
// view when nothing of it is left) as damage in window coordinates. While a
// refresh batch is open, marks the view (indexes below 32) for a refresh and
// a publication at the batch's end; otherwise a canvas view publishes its
// accessibility and refreshes its display list when the runtime paints it.
// An index past the views: nothing.
[[nodiscard]] Status invalidateForCanvasWidgetDirty(Runtime& runtime, size_t viewIndex, Rect dirty) noexcept;

// Applies a keyboard record to the focused text input of its view; needs
// the record's focus target. Text editing of canvas inputs arrives with
// the canvas widget runtime: until then a record succeeds and changes no
// text.
[[nodiscard]] Status updateCanvasWidgetTextFromKeyboard(Runtime& runtime,
                                                        const CanvasWidgetKeyboardEvent& event) noexcept;

}  // namespace vorlin::runtime::canvas_widget_events
