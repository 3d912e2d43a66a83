#pragma once
// Display-list refreshes and accessibility publication of canvas views, and
// the refresh batch that gathers them until its end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
}
namespace vorlin::runtime::view {
struct RuntimeView;
}
namespace vorlin::tokens {
struct DesignTokens;
}
namespace vorlin::commands {
struct CanvasCommand;
struct DisplayListChange;
}

namespace vorlin::runtime::canvas_widget_display {

// Opens (nests) a refresh batch.
void beginCanvasWidgetDisplayListRefreshBatch(Runtime& runtime) noexcept;
// Closes one level; the outermost end refreshes and publishes the views
// marked during the batch, in index order. The first error is returned
// after every marked view was visited.
[[nodiscard]] Status endCanvasWidgetDisplayListRefreshBatch(Runtime& runtime) noexcept;
// Whether a batch is open.
[[nodiscard]] bool refreshBatchOpen(const Runtime& runtime) noexcept;
// Marks view `viewIndex` for a refresh and a publication at the batch's
// end; views 32 and up get no mark.
void markCanvasWidgetRefreshPending(Runtime& runtime, size_t viewIndex) noexcept;

// Repaints the view's widgets with the tokens and chrome split of its last
// emit (below) and stores the list when it changed, damaging what changed
// and asking the surface for a frame. Nothing before the first emit. An
// index past the views: ViewNotFound; a view that is no GPU surface:
// InvalidViewOptions.
[[nodiscard]] Status refreshCanvasWidgetDisplayList(Runtime& runtime, size_t viewIndex) noexcept;
// Publishes the view's accessibility nodes to the platform when their hash
// changed; with `defer` while a batch is open, only notes the publication.
[[nodiscard]] Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& runtime, size_t viewIndex,
                                                                   bool defer) noexcept;
// Publishes every deferred publication now, without deferring.
[[nodiscard]] Status publishDeferredCanvasWidgetAccessibility(Runtime& runtime) noexcept;

// Damages what a diff of the view's list changed (the whole view when a
// change cannot be bounded) and sets the redraw-pending flag; no changes,
// nothing.
void invalidateForCanvasChanges(Runtime& runtime, const view::RuntimeView& view,
                                std::span<const commands::DisplayListChange> changes) noexcept;

// How many commands of the view's current list are app-drawn chrome kept
// around the widgets: `under` at the start, `over` at the end.
struct CanvasChromeSplit {
  uint64_t under = 0;
  uint64_t over = 0;
};

// Paints the view's installed widget layout with `tokens` and its render
// state, places it between the kept chrome commands and stores the result
// as the view's display list; what changed is damaged and a frame of the
// surface is asked for. The tokens and the chrome split are kept in the
// view for refreshes. The label and view errors of setCanvasWidgetLayout; the display
// list's own errors (DisplayListFull, the per-view caps) leave the view
// showing its previous list.
[[nodiscard]] Status emitCanvasWidgetDisplayListWithChrome(Runtime& runtime, uint64_t windowId, std::string_view label,
                                                           const tokens::DesignTokens& tokens,
                                                           CanvasChromeSplit chrome) noexcept;

// The same emit with new chrome: the installed widget layout is painted
// with `tokens` and its render state between `under` and `over` (commands
// whose side data the caller keeps alive through the call, copied into the
// view when stored), and the split becomes their counts. A marked refresh
// of the view is dropped once the list is stored. An index past the views:
// ViewNotFound; a view that is no GPU surface: InvalidViewOptions.
[[nodiscard]] Status emitCanvasWidgetDisplayListAroundChrome(Runtime& runtime, size_t viewIndex,
                                                             const tokens::DesignTokens& tokens,
                                                             std::span<const commands::CanvasCommand> under,
                                                             std::span<const commands::CanvasCommand> over) noexcept;

}  // namespace vorlin::runtime::canvas_widget_display
