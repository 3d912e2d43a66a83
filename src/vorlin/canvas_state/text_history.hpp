#pragma once
// The undo history's pool of a canvas view's text inputs: entries in
// order, each one run of the pool (the bytes it replaced, then the bytes it
// put in their place), runs without gaps between them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vorlin/canvas_state/widget_state.hpp"

namespace vorlin::runtime::view_widget_text {

using view_widget_tree::CanvasWidgetState;
using view_widget_tree::CanvasWidgetTextHistory;
using view_widget_tree::CanvasWidgetTextHistoryEntry;

// The bytes the view's text history may hold: 65,536, or 524,288 once the
// view uses its large text storage.
[[nodiscard]] uint64_t canvasWidgetTextHistoryCapacity(const CanvasWidgetState& state) noexcept;

// Removes entry `index`; the runs after it move down so the pool stays
// contiguous.
void removeTextHistoryEntry(CanvasWidgetTextHistory& history, size_t index) noexcept;
// Removes widget `id`'s entries, or only its undone ones.
void removeTextHistoryEntriesOf(CanvasWidgetTextHistory& history, uint64_t id, bool undoneOnly) noexcept;
// `length` bytes of entry `e`'s run from `skip` on; empty when they lie
// outside the pool.
[[nodiscard]] std::string_view textHistoryEntryBytes(const CanvasWidgetTextHistory& history,
                                                     const CanvasWidgetTextHistoryEntry& e, uint64_t skip,
                                                     uint64_t length) noexcept;
// Whether widget `id`'s entries still describe its text of `length` bytes
// hashed `hash` (of `kind`): no entry of another kind or of an open
// composition, and the newest applied entry ends at the text (else the
// oldest undone one starts from it).
[[nodiscard]] bool textHistoryDescribes(const CanvasWidgetTextHistory& history, uint64_t id, WidgetKind kind,
                                        uint64_t length, uint64_t hash) noexcept;
[[nodiscard]] bool textHistoryHasEntries(const CanvasWidgetTextHistory& history, uint64_t id) noexcept;
// The newest entry of widget `id` whose composition is still open.
[[nodiscard]] std::optional<size_t> newestOpenTextComposition(const CanvasWidgetTextHistory& history,
                                                              uint64_t id) noexcept;

}  // namespace vorlin::runtime::view_widget_text
