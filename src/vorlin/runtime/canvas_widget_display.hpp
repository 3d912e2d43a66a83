#pragma once
// Display-list refreshes and accessibility publication of canvas views, and
// the refresh batch that gathers them until its end.
#include <cstddef>

#include "vorlin/root/result.hpp"

namespace vorlin::runtime {
struct Runtime;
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

// Rebuilds the view's display list from its widgets.
[[nodiscard]] Status refreshCanvasWidgetDisplayList(Runtime& runtime, size_t viewIndex) noexcept;
// Publishes the view's accessibility nodes to the platform when their hash
// changed; with `defer` while a batch is open, only notes the publication.
[[nodiscard]] Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& runtime, size_t viewIndex,
                                                                   bool defer) noexcept;
// Publishes every deferred publication now, without deferring.
[[nodiscard]] Status publishDeferredCanvasWidgetAccessibility(Runtime& runtime) noexcept;

}  // namespace vorlin::runtime::canvas_widget_display
