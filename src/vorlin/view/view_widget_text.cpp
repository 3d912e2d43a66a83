/*
 * Applies edits to the text inputs of a view, keeps a bounded undo history for them and gathers
 * the text to copy. An edit is computed from the widget's state, measured against the text store
 * shared by the whole tree, recorded in the history and only then written to the store, which may
 * move other texts and repoint their slices. Undo and redo translate a history entry into ordinary
 * edits and send them down the same path with recording off. The entries keep their bytes in one
 * pool, in entry order, and carry lengths and hashes that tell whether they still fit the widget's
 * text.
 */
#include "vorlin/view/view_widget_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorlin/paint/bounds.hpp"
#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/root/utf8.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/text/change.hpp"
#include "vorlin/text/measure_cache.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/terminal_content.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::runtime::view_widget_text {

using text_interaction::TextEditEventKind;
using text_interaction::TextRange;
using view_widget_tree::CanvasWidgetTextHistory;
using view_widget_tree::CanvasWidgetTreeStore;
using view_widget_tree::kMaxTreeTextBytes;

namespace {

using Selection = CanvasWidgetTextHistorySelection;

using text_change::isOneUtf8Character;
using text_change::sameTextBytes;
using text_change::sameTextPrefix;
using text_change::TextChangeRegion;

// A selection as the history records it (see recordableTextSelection).
Selection snappedSelection(std::string_view text, uint64_t anchor, uint64_t focus, bool affinity) noexcept {
  const auto s = text_change::recordableTextSelection(text, {anchor, focus, affinity});
  return {s.anchor, s.focus, s.affinity};
}

// Old and new hashes in the history are compared with each other, so all of them must come from
// this one seed.
uint64_t hashOf(std::string_view text) noexcept { return vorlin::wyhash(text, 0); }

// A caret with affinity set is not a plain one; the undo and redo builders then restore it with a
// selection step of its own.
bool isCaret(const Selection& s, uint64_t at) noexcept { return s.anchor == at && s.focus == at && !s.affinity; }

bool editableKind(WidgetKind kind) noexcept { return widget_kinds::isTextInputKind(kind); }

std::optional<size_t> firstNode(const view::RuntimeView& view, uint64_t id) noexcept {
  if (id == 0) return std::nullopt;
  return view_widget_tree::findWidgetNode(view, id);
}

// The node's edit state: its selection, or the caret at the end of the
// text when it has none; its composition.
TextEditState editStateOf(const Widget& w) noexcept {
  TextEditState s;
  s.text = w.text;
  if (w.selection) {
    s.anchor = w.selection->anchor;
    s.focus = w.selection->focus;
    s.affinity = w.selection->affinity != 0;
  } else {
    s.anchor = s.focus = w.text.size();
  }
  if (w.composition) s.composition = TextRange{w.composition->start, w.composition->end};
  return s;
}

// ---- The history pool ------------------------------------------------------

CanvasWidgetTextHistory& historyOf(view::RuntimeView& view) noexcept { return view.widgets.textHistory; }

// Records the change of widget `w` from `before` to `after` (steps 1 to 7
// of recording). A composition that starts from the selection has its
// region from the selection; any other change from the texts' difference.
void recordChange(view::RuntimeView& view, const Widget& w, const TextEditState& before, const TextEditState& after,
                  bool beginsComposition, bool fromSelection) noexcept {
  CanvasWidgetTextHistory& h = historyOf(view);
  const uint64_t oldHash = hashOf(before.text);
  // Entries that do not describe the text before this change hold positions into some other text,
  // so they go before a new one is added.
  if (!textHistoryDescribes(h, w.id, w.kind, before.text.size(), oldHash)) removeTextHistoryEntriesOf(h, w.id, false);

  const Selection old = snappedSelection(before.text, before.anchor, before.focus, before.affinity);
  // While a composition goes on it may change any part of what it replaced. If "ab" was selected
  // and the composition now reads "ac", the difference alone is "b" to "c", too narrow once the
  // first letter changes; the selection gives the whole "ab".
  const TextChangeRegion r =
      beginsComposition && fromSelection
          ? text_change::compositionChangeRegion(before.text, after.text, old.anchor, old.focus, after.composition->end)
          : text_change::textChangeRegion(before.text, after.text);
  if (r.removed == 0 && r.inserted == 0) return;
  // The start of a composition skips this removal. updateComposition makes the same call once the
  // composition ends with a changed text, so one that is cancelled does not trigger it.
  if (!beginsComposition) removeTextHistoryEntriesOf(h, w.id, true);
  const uint64_t capacity = canvasWidgetTextHistoryCapacity(view.widgets);
  const uint64_t bytes = r.removed + r.inserted;
  // A change too big for the whole pool cannot be recorded, and the older entries would then no
  // longer lead up to the current text, so the widget's history is emptied.
  if (bytes > capacity) {
    removeTextHistoryEntriesOf(h, w.id, false);
    return;
  }
  // Evicts from the front, the oldest entry first and whichever widget it belongs to, until a slot
  // and the bytes are free. With capacity 1000, 990 bytes used and 15 needed, entry 0 goes and the
  // test runs again.
  while (h.entries.full() || h.pool.size() + bytes > capacity) {
    if (h.entries.empty()) return;
    removeTextHistoryEntry(h, 0);
  }
  if (!h.entries.push(CanvasWidgetTextHistoryEntry{})) return;
  CanvasWidgetTextHistoryEntry* e = &h.entries[h.entries.size() - 1];
  const uint64_t offset = h.pool.size();
  char* pool = h.pool.slots();
  // An entry's run is its removed bytes followed directly by its inserted ones. Changing "abc" to
  // "aXYc" gives position 1, one removed and two inserted bytes, and the pool gains "bXY".
  if (r.removed != 0) std::memcpy(pool + offset, before.text.data() + r.position, r.removed);
  if (r.inserted != 0) std::memcpy(pool + offset + r.removed, after.text.data() + r.position, r.inserted);
  (void)h.pool.resizeWritten(offset + bytes);
  e->sequence = h.sequence;
  // The counter wraps to 1, so 0 is not handed out after an overflow.
  h.sequence = h.sequence == UINT64_MAX ? 1 : h.sequence + 1;
  e->widgetId = w.id;
  e->widgetKind = w.kind;
  e->poolOffset = offset;
  e->removedLen = r.removed;
  e->insertedLen = r.inserted;
  e->position = r.position;
  e->oldLen = before.text.size();
  e->newLen = after.text.size();
  e->oldHash = oldHash;
  e->newHash = hashOf(after.text);
  e->oldSelection = old;
  e->newSelection = {after.anchor, after.focus, after.affinity};
  e->applied = true;
  // An open entry is passed over by undo and redo until updateComposition closes it.
  e->compositionOpen = beginsComposition;
}

// ---- The text store ----------------------------------------------------------

bool inside(std::string_view part, std::string_view whole) noexcept {
  // Compares addresses as integers because the two texts may be unrelated memory. With a whole of
  // 10 bytes, a part starting at byte 6 is inside at length 4 and outside at length 5; the
  // subtractions are ordered so that none can wrap.
  if (part.empty() || whole.empty()) return false;
  const auto p = reinterpret_cast<uintptr_t>(part.data());
  const auto b = reinterpret_cast<uintptr_t>(whole.data());
  return p >= b && p - b <= whole.size() && part.size() <= whole.size() - (p - b);
}

// Gives write access to a widget's entries only when the span lies entirely within the store's own
// list, on an element boundary. Otherwise the result is null and the caller leaves the entries
// alone.
template <class T, size_t N>
T* ownEntries(std::span<const T> s, LazyList<T, N>& list) noexcept {
  const auto p = reinterpret_cast<uintptr_t>(s.data());
  const auto b = reinterpret_cast<uintptr_t>(list.begin());
  if (s.empty() || p < b || p - b > list.size() * sizeof(T) || s.size() > list.size() - (p - b) / sizeof(T) ||
      (p - b) % sizeof(T) != 0) {
    return nullptr;
  }
  return list.begin() + (p - b) / sizeof(T);
}

// Visits every text the store keeps, in the order the store lays them out:
// per node its command name, text and accessibility label, then its spans
// (a span cut from the node's text moves with it and is not visited), menu
// item labels, series names and chart labels. `place(slot, edited)` gets
// each slot, `edited` for the edited node's text; with `write` the slots
// are changed by it and the spans cut from a text follow their node.
template <class Place>
void visitStoreTexts(CanvasWidgetState& w, size_t editedIndex, bool write, Place&& place) noexcept {
  CanvasWidgetTreeStore& store = w.store;
  for (size_t i = 0; i < w.layoutNodes.size(); ++i) {
    Widget& x = w.layoutNodes[i].widget;
    place(x.action, false);
    // Taken before `place` can repoint the slot: the spans cut from this text are recognised by
    // their old addresses.
    const std::string_view oldText = x.text;
    place(x.text, i == editedIndex);
    place(x.accessibilityLabel, false);
    TextSpan* spans = ownEntries(x.spans, store.spans);
    for (size_t k = 0; spans != nullptr && k < x.spans.size(); ++k) {
      TextSpan& s = spans[k];
      if (inside(s.text, oldText)) {
        if (write) {
          // Both the start and the length are clamped to the new text. A span over "world" in
          // "hello world" starts at 6; if the text becomes "hello wo" the span keeps "wo", and if
          // it becomes "hey" the span is empty at 3.
          const uint64_t at = std::min<uint64_t>(static_cast<uint64_t>(s.text.data() - oldText.data()), x.text.size());
          s.text = x.text.substr(at, std::min<uint64_t>(s.text.size(), x.text.size() - at));
        }
      } else {
        place(s.text, false);
      }
      place(s.link, false);
    }
    WidgetMenuEntry* items = ownEntries(x.contextMenuEntries, store.menuItems);
    for (size_t k = 0; items != nullptr && k < x.contextMenuEntries.size(); ++k) place(items[k].label, false);
    ChartSeries* series = ownEntries(x.chartSeries, store.chartSeries);
    for (size_t k = 0; series != nullptr && k < x.chartSeries.size(); ++k) place(series[k].label, false);
    std::string_view* labels = ownEntries(x.chartLabels, store.chartLabels);
    for (size_t k = 0; labels != nullptr && k < x.chartLabels.size(); ++k) place(labels[k], false);
  }
}

// Worked out before anything is written, so an edit that would overfill the store can be refused
// with the tree unchanged.
struct StorePlan {
  uint64_t total = 0;     // bytes after the edit
  uint64_t editedAt = 0;  // where the edited text goes
  bool inPlace = true;    // every other text already lies where the rebuild puts it
};

// Counts what the store keeps with `edited` in place of node `index`'s
// text, and whether the store is laid out as a rebuild would lay it, so
// that only the edited text and what follows it need to move.
StorePlan planStore(CanvasWidgetState& w, size_t index, std::string_view edited) noexcept {
  StorePlan plan;
  const char* base = w.store.text.begin();
  // Signed, because an edit can shorten the text.
  const int64_t delta =
      static_cast<int64_t>(edited.size()) - static_cast<int64_t>(w.layoutNodes[index].widget.text.size());
  bool after = false;
  visitStoreTexts(w, index, false, [&](std::string_view& slot, bool isEdited) {
    if (isEdited) {
      plan.editedAt = plan.total;
      // An empty old text occupies no bytes, so its address says nothing about the layout.
      if (!slot.empty() && slot.data() != base + plan.total) plan.inPlace = false;
      plan.total += edited.size();
      after = true;
      return;
    }
    if (slot.empty()) return;
    // `total` counts in the new layout, so past the edited text the old offset is found by taking
    // `delta` off. If a text at 10 grows from 5 to 8 bytes, the next one belongs at 18 and must
    // lie at 15 now.
    const uint64_t oldAt = after ? static_cast<uint64_t>(static_cast<int64_t>(plan.total) - delta) : plan.total;
    if (slot.data() != base + oldAt) plan.inPlace = false;
    plan.total += slot.size();
  });
  // The slots must account for every byte in the store; with leftovers the tail could not simply
  // be shifted.
  if (static_cast<int64_t>(plan.total) - delta != static_cast<int64_t>(w.store.text.size())) plan.inPlace = false;
  return plan;
}

// Puts `edited` in place of node `index`'s text and lays the store out
// again in its order, every slice pointed at its new place.
void rebuildStore(CanvasWidgetState& w, size_t index, std::string_view edited, const StorePlan& plan,
                  CanvasWidgetTextEditScratch& scratch) noexcept {
  char* base = w.store.text.slots();
  const uint64_t oldSize = w.layoutNodes[index].widget.text.size();
  if (plan.inPlace) {
    // Only the edited text changes and the texts after it shift.
    const uint64_t tailFrom = plan.editedAt + oldSize, tailTo = plan.editedAt + edited.size();
    const uint64_t tail = w.store.text.size() - tailFrom;
    // An edit that changes only the selection can hand back the stored bytes themselves, and then
    // nothing has to move.
    const bool same = edited.data() == base + plan.editedAt && edited.size() == oldSize;
    if (!same) {
      // The tail moves first, since a longer text would overwrite its beginning, and the ranges
      // may overlap. With 30 bytes stored and a text at 10 growing from 5 to 8, bytes 15 to 29 go
      // to 18 before the new text is copied.
      if (tail != 0 && tailFrom != tailTo) std::memmove(base + tailTo, base + tailFrom, tail);
      if (!edited.empty()) std::memmove(base + plan.editedAt, edited.data(), edited.size());
    }
    const int64_t delta = static_cast<int64_t>(tailTo) - static_cast<int64_t>(tailFrom);
    bool afterEdited = false;
    visitStoreTexts(w, index, true, [&](std::string_view& slot, bool isEdited) {
      if (isEdited) {
        slot = edited.empty() ? std::string_view{} : std::string_view(base + plan.editedAt, edited.size());
        afterEdited = true;
        return;
      }
      // Only slots visited after the edited text have moved, and all by the same distance. Spans
      // cut from the edited text are repointed by the visitor itself.
      if (afterEdited && !slot.empty() && delta != 0) slot = {slot.data() + delta, slot.size()};
    });
    (void)w.store.text.resizeWritten(plan.total);
    return;
  }
  // The texts lie in an order the rebuild does not match, so writing straight into the store could
  // overwrite one that is still to be read. They are gathered in the scratch buffer and copied
  // back at once.
  uint64_t used = 0;
  visitStoreTexts(w, index, true, [&](std::string_view& slot, bool isEdited) {
    const std::string_view from = isEdited ? edited : slot;
    if (from.empty()) {
      slot = {};
      return;
    }
    std::memcpy(scratch.rebuilt + used, from.data(), from.size());
    // The slice points at its final place before the bytes arrive there, so its contents must not
    // be read until the copy after the walk.
    slot = {base + used, from.size()};
    used += from.size();
  });
  if (used != 0) std::memcpy(base, scratch.rebuilt, used);
  (void)w.store.text.resizeWritten(used);
}

// ---- Composition entries -------------------------------------------------------

// Steps 2 to 5 of keeping a composition's entry current.
void updateComposition(view::RuntimeView& view, uint64_t id, const TextEditState& state) noexcept {
  // Keeps the single entry of a running composition in step with the text: the removed part stays
  // as recorded, the inserted part is taken afresh from the current text, and the entry is closed
  // or dropped once the composition is over. Without an open entry nothing happens.
  CanvasWidgetTextHistory& h = historyOf(view);
  std::optional<size_t> at = newestOpenTextComposition(h, id);
  if (!at) return;
  const uint64_t capacity = canvasWidgetTextHistoryCapacity(view.widgets);
  const std::string_view text = state.text;
  {
    const CanvasWidgetTextHistoryEntry& e = h.entries[*at];
    const uint64_t p = e.position, r = e.removedLen, l = e.oldLen, n = text.size();
    // Guards the unsigned subtractions below and drops an entry that cannot describe this text, or
    // one that would not fit even in an otherwise empty pool.
    if (l < p + r || n < l - r || r + (n - (l - r)) > capacity) {
      removeTextHistoryEntry(h, *at);
      return;
    }
  }
  // Whatever the text holds beyond the untouched part is the inserted run. For "hello" with "ll"
  // replaced (oldLen 5, removedLen 2), the text "heXYZo" has 6 bytes, 3 of them untouched, so 3
  // are inserted.
  const uint64_t grownInserted = text.size() - (h.entries[*at].oldLen - h.entries[*at].removedLen);
  while (grownInserted > h.entries[*at].insertedLen &&
         h.pool.size() + (grownInserted - h.entries[*at].insertedLen) > capacity) {
    // Everything older is already gone, and evicting entry 0 now means giving up the composition's
    // own record.
    if (*at == 0) {
      removeTextHistoryEntry(h, 0);
      return;
    }
    removeTextHistoryEntry(h, 0);
    // Removing entry 0 moves the remaining entries down by one, the open one included.
    at = *at - 1;
  }
  CanvasWidgetTextHistoryEntry& e = h.entries[*at];
  const uint64_t runEnd = e.poolOffset + e.removedLen + e.insertedLen;
  const uint64_t used = h.pool.size();
  const uint64_t newRunEnd = e.poolOffset + e.removedLen + grownInserted;
  char* pool = h.pool.slots();
  // Later runs make room before the new bytes are written. With a run at 4 holding 2 removed and 1
  // inserted byte, the end is 7; growing to 3 inserted puts it at 9, and in a pool of 12 the 5
  // bytes from 7 move to 9.
  if (used > runEnd && newRunEnd != runEnd) std::memmove(pool + newRunEnd, pool + runEnd, used - runEnd);
  if (grownInserted != 0) std::memcpy(pool + e.poolOffset + e.removedLen, text.data() + e.position, grownInserted);
  (void)h.pool.resizeWritten(used - runEnd + newRunEnd);
  const int64_t shift = static_cast<int64_t>(newRunEnd) - static_cast<int64_t>(runEnd);
  // Offsets of later entries follow their bytes; earlier ones lie before the run and stay.
  for (size_t i = *at + 1; i < h.entries.size(); ++i) {
    h.entries[i].poolOffset = static_cast<uint64_t>(static_cast<int64_t>(h.entries[i].poolOffset) + shift);
  }
  e.insertedLen = grownInserted;
  e.newLen = text.size();
  e.newHash = hashOf(text);
  e.newSelection = {state.anchor, state.focus, state.affinity};
  if (state.composition) return;
  // The composition ended with the text it began with, judged by length and hash, so there is
  // nothing to undo.
  if (e.newLen == e.oldLen && e.newHash == e.oldHash) {
    removeTextHistoryEntry(h, *at);
    return;
  }
  removeTextHistoryEntriesOf(h, id, true);
  // The removal above may have shifted the entries, so the open one is looked up again instead of
  // going through `e`.
  if (const auto open = newestOpenTextComposition(h, id)) h.entries[*open].compositionOpen = false;
}

// ---- Geometry ----------------------------------------------------------------

// A code editor that does not wrap keeps the width of its widest line.
void refreshWidestLine(const view::RuntimeView& view, Widget& w) noexcept {
  // Generation 0 marks the cached width as unusable. It is set before the conditions are tested,
  // so a widget that fails them does not keep the width of its former text.
  if ((w.lineNumberDigits & 0x80u) == 0) w.widestLineCache.generation = 0;
  if (w.kind != WidgetKind::text_area || w.lineNumbers != 1 || (w.lineNumberDigits & 0x80u) != 0 || w.noWrap == 0) {
    return;
  }
  const DesignTokens& t = view_widget_scroll::canvasWidgetViewTokens(view);
  const float size = widget_metrics::widgetBodyTextSize(w, t);
  w.widestLineCache.width = widget_text_input::widestLogicalLineWidth(t.measurer, t.monoFont, w.text, size);
  // The generation, font and size the width was measured with are stored beside it, so that a
  // later change of any of them can be noticed.
  w.widestLineCache.generation = text_measure_cache::text_measure_generation.load(std::memory_order_acquire);
  w.widestLineCache.fontId = t.monoFont;
  w.widestLineCache.textSize = size;
}

}  // namespace

void useCanvasWidgetLargeTextStorage(view::RuntimeView& view) noexcept { view.widgets.largeTextStorage = true; }

// Up to the size check nothing in the tree or the history has changed, so an engine error or a
// refused edit leaves both as they were. After that the order is fixed: history, store, widget
// fields, caret scrolling, semantics, revision. No value means that nothing changed or that the
// widget cannot be edited.
Result<std::optional<Rect>> applyCanvasWidgetTextEditWithHistory(view::RuntimeView& view, uint64_t widgetId,
                                                                 const TextEditEvent& edit,
                                                                 bool recordHistory) noexcept {
  auto& w = view.widgets;
  const std::optional<size_t> index = firstNode(view, widgetId);
  if (!index) return std::nullopt;
  if (!editableKind(w.layoutNodes[*index].widget.kind) || w.layoutNodes[*index].widget.disabled != 0) {
    return std::nullopt;
  }
  const TextEditState before = editStateOf(w.layoutNodes[*index].widget);
  // One scratch per thread serves every edit, so the result has to be in the store before the next
  // edit starts.
  CanvasWidgetTextEditScratch* scratch = LazyTls<CanvasWidgetTextEditScratch>::get();
  const TextEditState after = VORLIN_TRY(text_interaction::applyTextInputEvent(
      before, edit, std::span<char>(scratch->edited, kMaxEditedTextBytes), kMaxEditedTextBytes));

  const bool textChanged = !sameTextBytes(before.text, after.text);
  const bool compositionSame = before.composition.has_value() == after.composition.has_value() &&
                               (!before.composition || (before.composition->start == after.composition->start &&
                                                        before.composition->end == after.composition->end));
  // Moving only the caret, its affinity or the composition still counts as a change and gets a
  // repaint.
  if (!textChanged && before.anchor == after.anchor && before.focus == after.focus &&
      before.affinity == after.affinity && compositionSame) {
    return std::nullopt;
  }

  const StorePlan plan = planStore(w, *index, after.text);
  // The limit applies to the texts of the whole tree together, not to this widget alone.
  if (plan.total > kMaxTreeTextBytes) return fail(ErrorName::WidgetTextTooLarge);
  if (plan.total > kSmallTextStorageBytes) useCanvasWidgetLargeTextStorage(view);

  const Widget& node = w.layoutNodes[*index].widget;
  const bool hadComposition = before.composition.has_value();
  const std::optional<size_t> open = newestOpenTextComposition(w.textHistory, widgetId);
  // An edit during a composition changes only the composition's run. One
  // that reaches past it (the engine snaps a composition that starts
  // inside a character) leaves the entry unable to describe the change:
  // the widget's history then starts again from the text before this edit.
  bool keepsOpenEntry = false;
  if (recordHistory && hadComposition && open) {
    const CanvasWidgetTextHistoryEntry& e = w.textHistory.entries[*open];
    const std::string_view previous = before.text;
    // The tail is what follows the replaced run in the old text. For "hello" with "ll" replaced at
    // 2 it is 5 - 2 - 2 = 1 byte, so the first 2 bytes and the last byte must be the same before
    // and after this edit.
    const uint64_t tail = e.oldLen >= e.position + e.removedLen ? e.oldLen - e.position - e.removedLen : 0;
    keepsOpenEntry =
        previous.size() >= e.position + tail && after.text.size() >= e.position + tail &&
        sameTextPrefix(previous, after.text, e.position) &&
        sameTextBytes(previous.substr(previous.size() - tail), after.text.substr(after.text.size() - tail));
    if (!keepsOpenEntry) removeTextHistoryEntriesOf(w.textHistory, widgetId, false);
  }
  // A composition whose start changed nothing has no entry to keep
  // current: its first change is recorded as the start of one, so that the
  // history never misses text the composition typed.
  if (recordHistory && !keepsOpenEntry && (after.composition || textChanged)) {
    // The selection gives the region only when the composition begins with this very edit. For one
    // already running, the selection belongs to the composition and the region comes from
    // comparing the texts.
    recordChange(view, node, before, after, after.composition.has_value(), !hadComposition);
  }

  // Must follow the recording, which still reads the old text; the rebuild overwrites those bytes.
  rebuildStore(w, *index, after.text, plan, *scratch);

  WidgetLayoutNode& n = w.layoutNodes[*index];
  Widget& x = n.widget;
  // The selection is stored even when the widget had none, in which case the edit started from a
  // caret at the end of the text.
  x.selection = TextSelection{after.anchor, after.focus, static_cast<uint8_t>(after.affinity ? 1 : 0)};
  if (after.composition) {
    x.composition = TextComposition{after.composition->start, after.composition->end};
  } else {
    x.composition.reset();
  }
  if (textChanged) refreshWidestLine(view, x);

  if (keepsOpenEntry) {
    TextEditState current = after;
    current.text = x.text;
    updateComposition(view, widgetId, current);
  }

  // Comes before the semantics are collected, so that they see the new offsets.
  view_widget_scroll::scrollCanvasTextInputCaretIntoView(view, *index);
  // A failure at this point does not take the edit back: the text stays changed, while the
  // revision does not advance.
  if (const Status collected = view_widget_scroll::recollectCanvasWidgetSemantics(view); !collected) {
    // The old list points at texts that moved.
    w.semantics.clear();
    return fail(collected.error());
  }
  ++w.treeRevision;

  const auto nodes = w.layoutNodes.span();
  // What the widget paints can reach beyond its frame, so the area is the union of both, then
  // reduced to what the node's clips let through.
  const Rect painted = widget_invalidation::widgetFullPaintBoundsWithTransform(
      n, widget_invalidation::widgetComposedTransform(nodes, *index), view_widget_scroll::canvasWidgetViewTokens(view),
      n.paintGroupPosition);
  return view_widget_tree::canvasWidgetDirtyBounds(view, *index,
                                                   *view_widget_tree::uniteCanvasDirtyBounds(painted, n.frame));
}

void updateCanvasWidgetTextCompositionHistory(view::RuntimeView& view, uint64_t widgetId,
                                              const TextEditState& state) noexcept {
  updateComposition(view, widgetId, state);
}

void removeCanvasWidgetTextHistoryEntry(view::RuntimeView& view, size_t index) noexcept {
  removeTextHistoryEntry(historyOf(view), index);
}

void clearCanvasWidgetTextHistory(view::RuntimeView& view, uint64_t widgetId) noexcept {
  removeTextHistoryEntriesOf(historyOf(view), widgetId, false);
}

// Undo searches from the newest entry back for an applied one, redo from the oldest forward for
// one that was undone. With A and B applied and C and D undone, undo picks B and redo picks C.
std::optional<size_t> canvasWidgetTextHistoryIndex(const view::RuntimeView& view, uint64_t widgetId, WidgetKind kind,
                                                   bool redo) noexcept {
  const auto& entries = view.widgets.textHistory.entries;
  const auto matches = [&](const CanvasWidgetTextHistoryEntry& e) {
    // `applied != redo` covers both directions: undo needs an applied entry, redo one that is not.
    return e.widgetId == widgetId && e.widgetKind == kind && e.applied != redo && !e.compositionOpen;
  };
  if (redo) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (matches(entries[i])) return i;
    }
    return std::nullopt;
  }
  for (size_t i = entries.size(); i-- > 0;) {
    if (matches(entries[i])) return i;
  }
  return std::nullopt;
}

std::string_view canvasWidgetTextHistoryRemovedBytes(const view::RuntimeView& view, size_t index) noexcept {
  const CanvasWidgetTextHistory& h = view.widgets.textHistory;
  if (index >= h.entries.size()) return {};
  return textHistoryEntryBytes(h, h.entries[index], 0, h.entries[index].removedLen);
}

std::string_view canvasWidgetTextHistoryInsertedBytes(const view::RuntimeView& view, size_t index) noexcept {
  const CanvasWidgetTextHistory& h = view.widgets.textHistory;
  if (index >= h.entries.size()) return {};
  const CanvasWidgetTextHistoryEntry& e = h.entries[index];
  // The inserted bytes start right behind the removed ones in the entry's run.
  return textHistoryEntryBytes(h, e, e.removedLen, e.insertedLen);
}

namespace {

// A step beyond the array's size is dropped. The builders add at most three: a selection, an
// insertion and another selection.
void addStep(CanvasWidgetTextEditSteps& steps, const TextEditEvent& event) noexcept {
  if (steps.count < steps.steps.size()) steps.steps[steps.count++] = event;
}

TextEditEvent selectionStep(const Selection& s) noexcept {
  return TextEditEvent::selectionOf(s.anchor, s.focus, s.affinity);
}

}  // namespace

// Prefers the single edit a user would make, when it also leaves the old selection in place.
// Otherwise the inserted run is selected and replaced, and the selection restored if needed. For
// "cat" turned into "coot" (position 1, 1 removed, 2 inserted) the steps are select 1 to 3, insert
// "a", and select 1 to 2 if "a" was selected before.
void buildCanvasWidgetTextUndoEdits(const CanvasWidgetTextHistoryEntry& e, std::string_view removed,
                                    std::string_view inserted, const Selection& current,
                                    CanvasWidgetTextEditSteps& steps) noexcept {
  const uint64_t p = e.position, r = e.removedLen, i = e.insertedLen;
  // The lambda is called on the spot, so this is a plain bool: whether the caret stands right
  // after the inserted run.
  const bool caretAt = [&](uint64_t at) { return current.anchor == at && current.focus == at; }(p + i);
  // One typed character: with "abc" typed from "ab" and the caret at 3, a backspace restores both
  // the text and the caret at 2.
  if (r == 0 && isOneUtf8Character(inserted) && caretAt && isCaret(e.oldSelection, p)) {
    addStep(steps, TextEditEvent::of(TextEditEventKind::delete_backward));
    return;
  }
  // A pure deletion: inserting the bytes at the caret leaves it behind them, at p + r, which is
  // where it has to be.
  if (i == 0 && current.anchor == p && current.focus == p && isCaret(e.oldSelection, p + r)) {
    addStep(steps, TextEditEvent::insertOf(removed));
    return;
  }
  const Selection span{p, p + i, false};
  if (!(current == span)) addStep(steps, selectionStep(span));
  addStep(steps, TextEditEvent::insertOf(removed));
  if (!isCaret(e.oldSelection, p + r)) addStep(steps, selectionStep(e.oldSelection));
}

// The mirror image of undo, with the removed and inserted runs changing roles. Redoing "cat" to
// "coot" selects 1 to 2 and inserts "oo"; the caret ends at 3, and a selection step follows only
// if the entry recorded something else.
void buildCanvasWidgetTextRedoEdits(const CanvasWidgetTextHistoryEntry& e, std::string_view removed,
                                    std::string_view inserted, const Selection& current,
                                    CanvasWidgetTextEditSteps& steps) noexcept {
  const uint64_t p = e.position, r = e.removedLen, i = e.insertedLen;
  const auto caretAt = [&](uint64_t at) { return current.anchor == at && current.focus == at; };
  if (r == 0 && caretAt(p) && isCaret(e.newSelection, p + i)) {
    addStep(steps, TextEditEvent::insertOf(inserted));
    return;
  }
  // A deleted character can be deleted again from either side, and the caret decides: behind it a
  // backspace, in front of it a forward delete. Any other selection takes the general path.
  if (isOneUtf8Character(removed) && i == 0 && isCaret(e.newSelection, p)) {
    if (caretAt(p + r)) {
      addStep(steps, TextEditEvent::of(TextEditEventKind::delete_backward));
      return;
    }
    if (caretAt(p)) {
      addStep(steps, TextEditEvent::of(TextEditEventKind::delete_forward));
      return;
    }
  }
  const Selection span{p, p + r, false};
  if (!(current == span)) addStep(steps, selectionStep(span));
  addStep(steps, TextEditEvent::insertOf(inserted));
  if (!isCaret(e.newSelection, p + i)) addStep(steps, selectionStep(e.newSelection));
}

Result<CanvasWidgetTextHistoryStep> applyCanvasWidgetTextHistoryStep(view::RuntimeView& view, uint64_t widgetId,
                                                                     bool redo) noexcept {
  CanvasWidgetTextHistoryStep out;
  const std::optional<size_t> index = firstNode(view, widgetId);
  if (!index) return out;
  const Widget& w = view.widgets.layoutNodes[*index].widget;
  if (!editableKind(w.kind) || w.disabled != 0) return out;
  CanvasWidgetTextHistory& h = historyOf(view);
  // Answers before the text is hashed, which takes a pass over all of it.
  if (!textHistoryHasEntries(h, widgetId)) return out;
  // The text was changed by something the history did not record. Its positions no longer apply,
  // so the widget's entries are dropped and no edit is made.
  if (!textHistoryDescribes(h, widgetId, w.kind, w.text.size(), hashOf(w.text))) {
    removeTextHistoryEntriesOf(h, widgetId, false);
    return out;
  }
  const std::optional<size_t> at = canvasWidgetTextHistoryIndex(view, widgetId, w.kind, redo);
  if (!at) return out;
  const CanvasWidgetTextHistoryEntry entry = h.entries[*at];
  const TextEditState state = editStateOf(w);
  // Snapped the same way as recorded selections, so that the builders compare like with like.
  const Selection current = snappedSelection(state.text, state.anchor, state.focus, state.affinity);
  CanvasWidgetTextEditSteps steps;
  // The steps below run with recording off and so leave the pool and the entries alone; these
  // bytes and the index `*at` stay good until the check at the end.
  const std::string_view removed = canvasWidgetTextHistoryRemovedBytes(view, *at);
  const std::string_view inserted = canvasWidgetTextHistoryInsertedBytes(view, *at);
  if (redo) {
    buildCanvasWidgetTextRedoEdits(entry, removed, inserted, current, steps);
  } else {
    buildCanvasWidgetTextUndoEdits(entry, removed, inserted, current, steps);
  }
  for (size_t k = 0; k < steps.count; ++k) {
    const auto dirty = VORLIN_TRY(applyCanvasWidgetTextEditWithHistory(view, widgetId, *steps.steps[k], false));
    out.dirty = view_widget_tree::uniteCanvasDirtyBounds(out.dirty, dirty);
    ++out.steps;
  }
  // The steps touch only the entry's run: its target has the expected
  // length and, at the run, the expected bytes.
  const Widget& after = view.widgets.layoutNodes[*index].widget;
  // Undo must arrive at the old length with the removed bytes at the position, redo at the new
  // length with the inserted ones.
  const uint64_t length = redo ? entry.newLen : entry.oldLen;
  const std::string_view run = redo ? inserted : removed;
  const bool reached = after.text.size() == length && entry.position + run.size() <= length &&
                       sameTextBytes(after.text.substr(entry.position, run.size()), run);
  if (reached) {
    // The entry stays where it is and only changes sides: after an undo it is the next one to
    // redo, and the other way round.
    h.entries[*at].applied = redo;
  } else {
    // The edits did not produce the recorded text, so the other entries of this widget cannot be
    // relied on either.
    removeTextHistoryEntriesOf(h, widgetId, false);
  }
  return out;
}

// At a soft wrap one position has two places, the end of the upper line and the start of the lower
// one. The caret is measured with affinity 0 and with 1, and affinity is set only if the second
// lies lower: y 0 against y 20 gives true, equal values give false.
TextEditState canvasWidgetTextSelectionStartPosition(const view::RuntimeView& view, size_t index,
                                                     uint64_t position) noexcept {
  TextEditState out;
  out.anchor = out.focus = position;
  if (index >= view.widgets.layoutNodes.size()) return out;
  const DesignTokens& t = view_widget_scroll::canvasWidgetViewTokens(view);
  // Works on a copy, so the widget in the tree keeps its selection and composition.
  Widget probe = view.widgets.layoutNodes[index].widget;
  out.text = probe.text;
  probe.composition.reset();
  probe.selection = TextSelection{position, position, 0};
  const auto plain = widget_text_input::textGeometryForWidget(probe, t).caret;
  probe.selection->affinity = 1;
  const auto wrapped = widget_text_input::textGeometryForWidget(probe, t).caret;
  out.affinity = plain.present && wrapped.present && wrapped.rect.y > plain.rect.y;
  return out;
}

std::optional<std::string_view> canvasWidgetSelectionSliceById(const view::RuntimeView& view, uint64_t widgetId,
                                                               bool textInputsOnly) noexcept {
  const std::optional<size_t> index = firstNode(view, widgetId);
  if (!index) return std::nullopt;
  const Widget& w = view.widgets.layoutNodes[*index].widget;
  if (w.disabled != 0) return std::nullopt;
  if (!editableKind(w.kind) && (textInputsOnly || w.kind != WidgetKind::text)) return std::nullopt;
  if (!w.selection) return std::nullopt;
  // An end inside a character moves back to its start. In a text beginning with a two-byte
  // character, offset 1 becomes 0; if both ends then meet, nothing is selected.
  const uint64_t a = utf8::boundaryAtOrBefore(w.text, w.selection->anchor);
  const uint64_t b = utf8::boundaryAtOrBefore(w.text, w.selection->focus);
  if (a == b) return std::nullopt;
  // Either end may come first: anchor 7 and focus 3 give the 4 bytes from 3.
  return w.text.substr(std::min(a, b), a > b ? a - b : b - a);
}

namespace {

// The selected cells of a terminal, line by line (trailing blanks of a line
// dropped), written into `buffer`; none without a selection or when it
// does not fit.
std::optional<std::string_view> terminalSelection(const TerminalContent& t, std::span<char> buffer) noexcept {
  uint64_t used = 0;
  // Remembers that a line was taken even when it added no bytes, so that an empty first line still
  // gets its line break.
  bool any = false;
  for (const TerminalLine& line : t.lines) {
    if (line.hasSelection == 0) continue;
    if (any) {
      if (used >= buffer.size()) return std::nullopt;
      buffer[used++] = '\n';
    }
    any = true;
    const uint64_t lineStart = used;
    uint64_t keep = used;
    // The end column is inclusive and limited to the line's last cell. For a line without cells it
    // is 0, and the loop's second test keeps it from running.
    const size_t last = std::min<size_t>(line.selectionEnd, line.cells.empty() ? 0 : line.cells.size() - 1);
    for (size_t c = line.selectionStart; c <= last && c < line.cells.size(); ++c) {
      const TerminalCell& cell = line.cells[c];
      // A continuation cell adds nothing, so it does not turn up as an extra blank.
      if ((cell.widthClass & 3) == kTerminalCellContinuation) continue;
      const std::string_view text = cell.text.empty() ? std::string_view(" ") : cell.text;
      // Blanks that are dropped afterwards need room in the buffer too.
      if (text.size() > buffer.size() - used) return std::nullopt;
      std::memcpy(buffer.data() + used, text.data(), text.size());
      used += text.size();
      // `keep` is the end of the last cell that was not blank. For "ls" followed by two blanks, 4
      // bytes are written and `used` falls back to 2.
      if (text != " ") keep = used;
    }
    (void)lineStart;
    used = keep;
  }
  if (!any) return std::nullopt;
  return std::string_view(buffer.data(), used);
}

}  // namespace

// Tries the focused terminal, then the focused text input, and last the selection of static text.
// A result may lie in `buffer` or be a slice of a widget's own text, which the next edit can move.
std::optional<std::string_view> canvasWidgetCopyText(const view::RuntimeView& view, std::span<char> buffer) noexcept {
  const auto& w = view.widgets;
  if (w.focusedWidgetId != 0) {
    if (const auto index = firstNode(view, w.focusedWidgetId)) {
      const Widget& f = w.layoutNodes[*index].widget;
      if (f.kind == WidgetKind::terminal && f.disabled == 0 && f.terminal != nullptr) {
        if (const auto text = terminalSelection(*f.terminal, buffer)) return text;
      }
    }
    if (const auto slice = canvasWidgetSelectionSliceById(view, w.focusedWidgetId, true)) return slice;
  }
  if (w.textSelectionOwnerId == 0) return std::nullopt;
  // Without a group the selection lies within a single widget and is cut straight from its text.
  if (w.textSelectionGroupId == 0) return canvasWidgetSelectionSliceById(view, w.textSelectionOwnerId, false);
  const uint64_t lo = std::min(w.textSelectionAnchor, w.textSelectionFocus);
  const uint64_t hi = std::max(w.textSelectionAnchor, w.textSelectionFocus);
  if (lo == hi || buffer.size() < hi - lo) return std::nullopt;
  uint64_t copied = 0;
  for (const WidgetLayoutNode& n : w.layoutNodes) {
    const Widget& x = n.widget;
    if (x.textGroupId != w.textSelectionGroupId || x.text.empty()) continue;
    const uint64_t start = x.textGroupOffset;
    // Skips a widget whose end offset would not fit in 64 bits.
    if (start > UINT64_MAX - x.text.size()) continue;
    const uint64_t end = start + x.text.size();
    const uint64_t from = std::max(start, lo), to = std::min(end, hi);
    if (from >= to) continue;
    // Each piece is placed by its group offset, so the order of the nodes does not matter. With
    // "Hello " at 0, "world" at 6 and the selection 3 to 8, "lo " goes to 0 and "wo" to 3.
    std::memcpy(buffer.data() + (from - lo), x.text.data() + (from - start), to - from);
    copied += to - from;
  }
  // Some of the selected range has no widget behind it, and the buffer would hold bytes that were
  // never written, so nothing is returned.
  if (copied != hi - lo) return std::nullopt;
  return std::string_view(buffer.data(), hi - lo);
}

void pruneCanvasWidgetTextHistory(view::RuntimeView& view) noexcept {
  CanvasWidgetTextHistory& h = historyOf(view);
  // Runs backwards so that a removal does not shift entries still to be visited.
  for (size_t i = h.entries.size(); i-- > 0;) {
    const std::optional<size_t> index = firstNode(view, h.entries[i].widgetId);
    if (!index) {
      removeTextHistoryEntry(h, i);
      continue;
    }
    const WidgetKind kind = view.widgets.layoutNodes[*index].widget.kind;
    // An id can come back on a widget of another kind; its old edits do not carry over.
    if (kind != h.entries[i].widgetKind || !editableKind(kind)) removeTextHistoryEntry(h, i);
  }
}

}  // namespace vorlin::runtime::view_widget_text
