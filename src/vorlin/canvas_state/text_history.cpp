/*
 * Maintains the edit records of text widgets, whose removed and inserted bytes lie in one pool
 * shared by all widgets. Removing a record closes its gap in the pool and shifts the offsets after
 * it, so indices and byte views obtained earlier must not be kept across a removal.
 */
#include "vorlin/canvas_state/text_history.hpp"

#include <algorithm>
#include <cstring>

namespace vorlin::runtime::view_widget_text {

void removeTextHistoryEntry(CanvasWidgetTextHistory& h, size_t index) noexcept {
  if (index >= h.entries.size()) return;
  const CanvasWidgetTextHistoryEntry& gone = h.entries[index];
  const uint64_t bytes = gone.removedLen + gone.insertedLen;
  const uint64_t from = gone.poolOffset + bytes;
  const uint64_t used = h.pool.size();
  if (from < used && bytes != 0) std::memmove(h.pool.slots() + gone.poolOffset, h.pool.slots() + from, used - from);
  (void)h.pool.resizeWritten(used - std::min(bytes, used));
  // Relies on records lying in the pool in list order: with 4, 3 and 5 bytes at 0, 4 and 7,
  // dropping the second moves the third to 4.
  for (size_t i = index + 1; i < h.entries.size(); ++i) h.entries[i].poolOffset -= bytes;
  h.entries.removeAt(index);
}

void removeTextHistoryEntriesOf(CanvasWidgetTextHistory& h, uint64_t id, bool undoneOnly) noexcept {
  // Runs from the back, because a removal shifts only the records behind it, which were already
  // visited.
  for (size_t i = h.entries.size(); i-- > 0;) {
    if (h.entries[i].widgetId == id && (!undoneOnly || !h.entries[i].applied)) removeTextHistoryEntry(h, i);
  }
}

std::string_view textHistoryEntryBytes(const CanvasWidgetTextHistory& h, const CanvasWidgetTextHistoryEntry& e,
                                       uint64_t skip, uint64_t length) noexcept {
  const uint64_t at = e.poolOffset + skip;
  // Compares against the remaining bytes, as adding length to the position could wrap. The result
  // borrows from the pool.
  if (at > h.pool.size() || length > h.pool.size() - at) return {};
  return {h.pool.begin() + at, length};
}

bool textHistoryDescribes(const CanvasWidgetTextHistory& h, uint64_t id, WidgetKind kind, uint64_t length,
                          uint64_t hash) noexcept {
  const CanvasWidgetTextHistoryEntry* newestApplied = nullptr;
  const CanvasWidgetTextHistoryEntry* oldestUndone = nullptr;
  for (const CanvasWidgetTextHistoryEntry& e : h.entries) {
    if (e.widgetId != id) continue;
    if (e.widgetKind != kind || e.compositionOpen) return false;
    if (e.applied) {
      newestApplied = &e;
    } else if (oldestUndone == nullptr) {
      oldestUndone = &e;
    }
  }
  // The newest applied edit produced the current text. After "a" to "ab" to "abc" with the last
  // undone, the text must match "ab"; with both undone, the oldest undone record's old text "a"
  // decides.
  if (newestApplied != nullptr) return newestApplied->newLen == length && newestApplied->newHash == hash;
  if (oldestUndone != nullptr) return oldestUndone->oldLen == length && oldestUndone->oldHash == hash;
  // Without records for this widget nothing can contradict the text.
  return true;
}

bool textHistoryHasEntries(const CanvasWidgetTextHistory& h, uint64_t id) noexcept {
  for (const CanvasWidgetTextHistoryEntry& e : h.entries) {
    if (e.widgetId == id) return true;
  }
  return false;
}

std::optional<size_t> newestOpenTextComposition(const CanvasWidgetTextHistory& h, uint64_t id) noexcept {
  for (size_t i = h.entries.size(); i-- > 0;) {
    if (h.entries[i].widgetId == id && h.entries[i].compositionOpen) return i;
  }
  return std::nullopt;
}

uint64_t canvasWidgetTextHistoryCapacity(const CanvasWidgetState& state) noexcept {
  return state.largeTextStorage ? view_widget_tree::kLargeTextHistoryPoolBytes
                                : view_widget_tree::kTextHistoryPoolBytes;
}

}  // namespace vorlin::runtime::view_widget_text
