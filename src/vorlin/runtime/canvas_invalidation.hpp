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
struct App;
}  // namespace vorlin::runtime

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

// Moves every view up to `viewIndex` that still uses the small text
// storage to the large one: installing a tree or typing text that needs
// it. The view record holds both sizes, so nothing can fail here.
void enlargeCanvasWidgetTextStorage(Runtime& runtime, size_t viewIndex) noexcept;

// Applies a keyboard record to the text input it names (a canvas view
// found by window id and label, the record's widget): the edit the record
// makes (view_widget_keyboard) goes into its `textEdit`, none when the key
// is not the input's; the view (and every view before it) moves to its
// large text storage when an insertion needs it; the edit is applied,
// recorded unless it is an undo or redo step, whose entry is marked once
// reached; what changed is invalidated. A record without an `edit` of its
// own whose key changed the text then carries the new text as a
// replacement of the whole old text (and `applied`), for the application. Unknown views, other views and
// records without a widget are ignored. Errors are text editing's, with
// `textEdit` holding the edit that failed.
[[nodiscard]] Status updateCanvasWidgetTextFromKeyboard(Runtime& runtime, CanvasWidgetKeyboardEvent& event) noexcept;

// The rest of an undo or redo command whose first step `first` was applied
// and delivered: at most two more steps, each applied and delivered as a
// record built from the first (no key name or text, the step as its edit),
// each only while the widget keeps focus, kind, visibility and its entry.
[[nodiscard]] Status continueCanvasWidgetTextHistoryCommand(Runtime& runtime, const App& app,
                                                            const CanvasWidgetKeyboardEvent& first) noexcept;

}  // namespace vorlin::runtime::canvas_widget_events
