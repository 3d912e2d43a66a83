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
namespace vorlin {
struct WidgetLayoutNode;
}
namespace vorlin::commands {
struct CanvasCommand;
struct DisplayListChange;
}

namespace vorlin::runtime::canvas_widget_display {

// Opens (nests) a refresh batch; while one is open, publications that may
// wait are deferred.
void beginCanvasWidgetDisplayListRefreshBatch(Runtime& runtime) noexcept;
// Closes one level. The outermost close visits the views marked for a
// refresh in index order: a canvas view is published when that was marked
// too, then refreshed when the runtime paints its widgets. Then the
// publications deferred meanwhile go out for every view no frame was asked
// for (a frame publishes its view itself). The first error ends the close;
// the views not yet visited stay marked.
[[nodiscard]] Status endCanvasWidgetDisplayListRefreshBatch(Runtime& runtime) noexcept;
// After a close that failed: once no batch is open, the marks the failed
// outermost close left behind go, so that no later batch refreshes for it.
void dropRefreshMarksOfClosedBatch(Runtime& runtime) noexcept;
// Whether a batch is open.
[[nodiscard]] bool refreshBatchOpen(const Runtime& runtime) noexcept;
// Marks view `viewIndex` for a refresh at the batch's end, and for a
// publication when `publication`; views 32 and up get no mark.
void markCanvasWidgetRefreshPending(Runtime& runtime, size_t viewIndex, bool publication = true) noexcept;

// Repaints the view's widgets with the tokens and chrome split of its last
// emit (below) into a new list: the first `under` commands of the stored
// list, the widgets, its last `over` commands. The new list is diffed
// against the stored one and stored, what changed is damaged, and when
// something changed a frame of the surface is asked for (a platform that
// answers UnsupportedService leaves the view unmarked). Whether the list
// changed; nothing before the first emit. An index past the views:
// ViewNotFound; a view that is no GPU surface, or whose label cannot name
// it to the platform: InvalidViewOptions; a split larger than the stored
// list: InvalidCommand; a list that leaves fewer than the reserved commands
// free: CanvasCommandLimitReached. A failure keeps the stored list.
[[nodiscard]] Result<bool> refreshCanvasWidgetDisplayList(Runtime& runtime, size_t viewIndex) noexcept;
// Publishes the view's accessibility records (at most 64, built from its
// semantics) to the platform's updateWidgetAccessibility, only when their
// hash differs from the list the platform last accepted; an equal list
// clears a deferred publication. With `defer` while a batch is open, only
// notes the publication. Nothing for an index past the views or a view that
// is no canvas; a label outside 1 to 64 bytes: InvalidViewOptions; a
// platform error is returned. Either failure leaves the publication state
// as it was, so the next publication tries again. A platform without the
// service counts the list as published. Timed as the frame profile's a11y
// stage.
[[nodiscard]] Status publishCanvasWidgetAccessibilityMaybeDeferred(Runtime& runtime, size_t viewIndex,
                                                                   bool defer) noexcept;
// Publishes every deferred publication now, without deferring.
[[nodiscard]] Status publishDeferredCanvasWidgetAccessibility(Runtime& runtime) noexcept;

// Queues what each change of a diff of the view's list repaints, cut to the
// view, while the runtime's damage list has room (the whole view when no
// change leaves a rectangle), and wants a frame; no changes, nothing.
void invalidateForCanvasChanges(Runtime& runtime, const view::RuntimeView& view,
                                std::span<const commands::DisplayListChange> changes) noexcept;

// How many commands of the view's current list are app-drawn chrome kept
// around the widgets: `under` at the start, `over` at the end; and how many
// commands the list keeps free for other content.
struct CanvasChromeSplit {
  uint64_t under = 0;
  uint64_t over = 0;
  uint64_t reserved = 0;
};

// Makes the runtime paint the widgets of canvas view `label` of the window
// between the chrome the view's current list holds, with `tokens`: new
// tokens (compared field by field) are kept and move the tree's revision;
// the split is stored and the list refreshed (above), then accessibility
// published (deferred inside a batch). Errors, in order: WindowNotFound for
// a window that is not open; the label errors (InvalidViewOptions empty,
// ViewLabelTooLarge above 64 bytes); ViewNotFound; InvalidViewOptions for a
// view that is no GPU surface; InvalidCommand for a split larger than the
// current list; CanvasCommandLimitReached for more than 2048 reserved. A
// failed refresh or publication restores the view's previous split.
[[nodiscard]] Status emitCanvasWidgetDisplayListWithChrome(Runtime& runtime, uint64_t windowId, std::string_view label,
                                                           const tokens::DesignTokens& tokens,
                                                           CanvasChromeSplit chrome) noexcept;

// Paints `nodes`, the tree about to be installed in the view, with the
// view's render state between `under` and `over` into the emit's scratch:
// whether the list fits is known before anything of the view changes (the
// painter's DisplayListFull). The emit after the install takes this list as
// it is when the install left the nodes and the render state as painted,
// and paints again otherwise. An index past the views: ViewNotFound; a view
// that is no GPU surface: InvalidViewOptions.
[[nodiscard]] Status paintCanvasWidgetListAhead(Runtime& runtime, size_t viewIndex, const tokens::DesignTokens& tokens,
                                                std::span<const WidgetLayoutNode> nodes,
                                                std::span<const commands::CanvasCommand> under,
                                                std::span<const commands::CanvasCommand> over) noexcept;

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
