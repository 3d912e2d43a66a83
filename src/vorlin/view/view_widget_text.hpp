#pragma once
// Editing the text inputs of a canvas view, with their undo history, and
// the text a copy takes.
//
// Every edit of a canvas text input (typing, deleting, caret and selection
// moves, compositions, paste, the clear button, undo and redo steps) goes
// through applyCanvasWidgetTextEditWithHistory: the text engine applies it,
// the view's text store is rebuilt with the new text, the change is
// recorded, the caret is kept in view and the semantics are collected
// again. The history keeps only the changed run of each change and trusts
// an entry only while the widget's text still has the length and hash the
// entry expects, so a text the application replaced loses its history.
// Nothing here allocates: the edited text and the rebuilt store live in a
// per-thread scratch, the history in the view's pool.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/canvas_state/text_history.hpp"
#include "vorlin/draw/commands.hpp"
#include "vorlin/root/result.hpp"
#include "vorlin/text/interaction.hpp"
#include "vorlin/view/view_widget_tree.hpp"

namespace vorlin::runtime::view {
struct RuntimeView;
}

namespace vorlin::runtime::view_widget_text {

using commands::Rect;
using text_interaction::TextEditEvent;
using text_interaction::TextEditState;
using view_widget_tree::CanvasWidgetState;
using view_widget_tree::CanvasWidgetTextHistoryEntry;
using view_widget_tree::CanvasWidgetTextHistorySelection;

// The most one edited text holds, and the size of each of the two areas of
// the per-thread edit scratch.
inline constexpr uint64_t kMaxEditedTextBytes = 524'288;
// What the view's texts take before the view needs its large storage.
inline constexpr uint64_t kSmallTextStorageBytes = 65'536;

// Per thread: the edited text, and the view's text store as it is rebuilt.
struct CanvasWidgetTextEditScratch {
  char edited[kMaxEditedTextBytes];
  char rebuilt[kMaxEditedTextBytes];
};

// Marks the view as one whose texts need more than the small storage; its
// history may grow to the large pool from then on. Never undone.
void useCanvasWidgetLargeTextStorage(view::RuntimeView& view) noexcept;

// Applies `edit` to the text input with `widgetId` (the first node with the
// id). Nothing happens, and no rectangle comes back, for id 0, no such
// node, a kind outside the text inputs, a disabled widget, or an edit that
// changes neither text, selection, affinity nor composition. Errors, with
// the view unchanged: the engine's (TextEditBufferTooSmall above 524,288
// bytes) and WidgetTextTooLarge when the view's texts would no longer fit
// its store. A semantics error comes back after the edit took effect (the
// view then holds no semantics until the next collection). With
// `recordHistory` the change is recorded for undo (undo and redo steps
// themselves pass false). The result is the rectangle to repaint.
[[nodiscard]] Result<std::optional<Rect>> applyCanvasWidgetTextEditWithHistory(view::RuntimeView& view,
                                                                               uint64_t widgetId,
                                                                               const TextEditEvent& edit,
                                                                               bool recordHistory) noexcept;

// Brings the widget's open composition entry up to `state` (its new text,
// selection and composition); once the composition is over, the entry is
// removed when the text is back to what it was, else closed into one
// ordinary change (and the widget's redo entries go).
void updateCanvasWidgetTextCompositionHistory(view::RuntimeView& view, uint64_t widgetId,
                                              const TextEditState& state) noexcept;

// Removes entry `index`, moving the later entries and their bytes down;
// an index past the end does nothing.
void removeCanvasWidgetTextHistoryEntry(view::RuntimeView& view, size_t index) noexcept;

// Removes every entry of `widgetId`, whatever its kind.
void clearCanvasWidgetTextHistory(view::RuntimeView& view, uint64_t widgetId) noexcept;

// The entry an undo (newest applied) or a redo (oldest undone) of the
// widget takes; entries of an open composition never count.
[[nodiscard]] std::optional<size_t> canvasWidgetTextHistoryIndex(const view::RuntimeView& view, uint64_t widgetId,
                                                                 WidgetKind kind, bool redo) noexcept;

// The bytes an entry replaced and the bytes it put in their place; empty
// for an index past the end.
[[nodiscard]] std::string_view canvasWidgetTextHistoryRemovedBytes(const view::RuntimeView& view,
                                                                   size_t index) noexcept;
[[nodiscard]] std::string_view canvasWidgetTextHistoryInsertedBytes(const view::RuntimeView& view,
                                                                    size_t index) noexcept;

// Up to three edits that undo or redo one entry, applied in order.
struct CanvasWidgetTextEditSteps {
  std::array<std::optional<TextEditEvent>, 3> steps{};
  size_t count = 0;
};

// Append the steps that take the widget from `current` (its selection now)
// back over `entry` (undo) or forward over it again (redo); the events'
// texts point into `removed` and `inserted`. A full list takes no more.
void buildCanvasWidgetTextUndoEdits(const CanvasWidgetTextHistoryEntry& entry, std::string_view removed,
                                    std::string_view inserted, const CanvasWidgetTextHistorySelection& current,
                                    CanvasWidgetTextEditSteps& steps) noexcept;
void buildCanvasWidgetTextRedoEdits(const CanvasWidgetTextHistoryEntry& entry, std::string_view removed,
                                    std::string_view inserted, const CanvasWidgetTextHistorySelection& current,
                                    CanvasWidgetTextEditSteps& steps) noexcept;

// One undo or redo of a widget as a keyboard command performs it.
struct CanvasWidgetTextHistoryStep {
  size_t steps = 0;  // edits applied; 0: nothing to undo or redo
  std::optional<Rect> dirty;
};

// Undoes (or redoes) the widget's newest applied (oldest undone) entry:
// a history that no longer describes the widget's text (length or hash,
// kind) is cleared first and nothing happens; otherwise the steps are
// applied unrecorded, and once the widget holds the entry's target text
// and selection the entry's `applied` flag flips. An error of a step is
// returned as it came, with the steps before it in effect.
[[nodiscard]] Result<CanvasWidgetTextHistoryStep> applyCanvasWidgetTextHistoryStep(view::RuntimeView& view,
                                                                                   uint64_t widgetId,
                                                                                   bool redo) noexcept;

// Where a selection end at `position` of node `index` puts the caret: with
// affinity when that draws the caret lower (at the start of the next
// visual line of a soft wrap), else without.
[[nodiscard]] TextEditState canvasWidgetTextSelectionStartPosition(const view::RuntimeView& view, size_t index,
                                                                   uint64_t position) noexcept;

// The selected bytes of the widget (a text input, or static text unless
// `textInputsOnly`): enabled, with a selection whose ends, clamped and moved
// back to character starts, differ.
[[nodiscard]] std::optional<std::string_view> canvasWidgetSelectionSliceById(const view::RuntimeView& view,
                                                                             uint64_t widgetId,
                                                                             bool textInputsOnly) noexcept;

// The text a copy takes, first match wins: the focused terminal's
// selection or the focused input's selection, else the pointer's text
// selection (one widget's, or the joined text of a group of static
// texts, written into `buffer`). None when nothing is selected or a
// group's selection does not fit `buffer`.
[[nodiscard]] std::optional<std::string_view> canvasWidgetCopyText(const view::RuntimeView& view,
                                                                   std::span<char> buffer) noexcept;

// After a new tree is installed: from the newest entry to the oldest, an
// entry goes when no node has its widget id, or the first such node is not
// a text input of the entry's kind.
void pruneCanvasWidgetTextHistory(view::RuntimeView& view) noexcept;

}  // namespace vorlin::runtime::view_widget_text
