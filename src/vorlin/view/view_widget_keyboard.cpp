#include "vorlin/view/view_widget_keyboard.hpp"

#include <algorithm>
#include <cmath>

#include "vorlin/root/wyhash.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/code_indentation.hpp"
#include "vorlin/widget/events.hpp"
#include "vorlin/widget/widget_routing.hpp"
#include "vorlin/widget/widget_text_input.hpp"

namespace vorlin::runtime::view_widget_keyboard {

using text_interaction::TextEditEventKind;
using text_interaction::TextEditState;
using text_interaction::TextMoveDirection;
using view_widget_tree::CanvasVerticalCaretMemory;
using view_widget_tree::CanvasWidgetTextHistoryEntry;
using Selection = view_widget_tree::CanvasWidgetTextHistorySelection;

namespace {

bool is(std::string_view key, std::string_view name) noexcept { return events::keyNameIs(key, name); }

uint64_t hashOf(std::string_view text) noexcept { return vorlin::wyhash(text, 0); }

bool enabledTextInput(const Widget& w) noexcept { return widget_kinds::isTextInputKind(w.kind) && w.disabled == 0; }

// The widget's selection, or the caret at the end of its text.
Selection selectionOf(const Widget& w) noexcept {
  if (w.selection) return {w.selection->anchor, w.selection->focus, w.selection->affinity != 0};
  return {w.text.size(), w.text.size(), false};
}

const DesignTokens& tokensOf(const view::RuntimeView& view) noexcept {
  return view_widget_scroll::canvasWidgetViewTokens(view);
}

// The caret of the widget laid out with a collapsed selection at `offset`.
commands::OptionalRect caretAt(const view::RuntimeView& view, const Widget& w, uint64_t offset,
                               bool affinity) noexcept {
  Widget probe = w;
  probe.selection = TextSelection{offset, offset, static_cast<uint8_t>(affinity ? 1 : 0)};
  return widget_text_input::textGeometryForWidget(probe, tokensOf(view)).caret;
}

TextEditEvent selectionEdit(uint64_t anchor, uint64_t focus, bool affinity) noexcept {
  return TextEditEvent::selectionOf(anchor, focus, affinity);
}

// Where a selection collapses or a move starts from: without Shift a
// non-empty selection gives its smaller end (with the affinity a caret
// there takes) or its larger end; otherwise the focus.
Selection movingCaret(const view::RuntimeView& view, size_t index, const Widget& w, bool shift,
                      bool towardsStart) noexcept {
  const Selection s = selectionOf(w);
  if (shift || s.anchor == s.focus) return {s.focus, s.focus, s.affinity};
  const uint64_t lo = std::min(s.anchor, s.focus), hi = std::max(s.anchor, s.focus);
  if (!towardsStart) return {hi, hi, false};
  const TextEditState start = view_widget_text::canvasWidgetTextSelectionStartPosition(view, index, lo);
  return {start.focus, start.focus, start.affinity};
}

// Command with a horizontal arrow in a text area: the caret goes to the
// start or end of its visual line, found by hit-testing one unit outside
// the painted rectangle at the caret's middle height.
std::optional<TextEditEvent> visualLineEdge(const view::RuntimeView& view, size_t index, const Widget& w, bool left,
                                            bool shift) noexcept {
  const Selection from = movingCaret(view, index, w, shift, left);
  const commands::OptionalRect caret = caretAt(view, w, from.focus, from.affinity);
  if (!caret.present) return std::nullopt;
  const Rect r = w.frame;
  const commands::Point point{left ? r.x - 1 : r.x + r.width + 1, caret.rect.y + caret.rect.height * 0.5f};
  const widget_text_input::TextCaretHit hit =
      widget_text_input::textCaretPositionForWidgetPoint(w, point, tokensOf(view));
  if (!hit.offset) return std::nullopt;
  return selectionEdit(shift ? selectionOf(w).anchor : *hit.offset, *hit.offset, hit.affinity);
}

// A plain horizontal arrow in a text area: a selection collapses to its
// end; a caret on a soft wrap first switches to the other side of the wrap
// when that side lies in the arrow's direction; a left move that lands
// where the caret belongs at the start of the next visual line keeps that
// affinity. None: the key map's plain move.
std::optional<TextEditEvent> horizontalArrow(const view::RuntimeView& view, size_t index, const Widget& w,
                                             bool left) noexcept {
  const Selection s = selectionOf(w);
  if (s.anchor != s.focus) {
    const Selection to = movingCaret(view, index, w, false, left);
    return selectionEdit(to.focus, to.focus, to.affinity);
  }
  if (left == s.affinity) {
    const commands::OptionalRect here = caretAt(view, w, s.focus, s.affinity);
    const commands::OptionalRect other = caretAt(view, w, s.focus, !s.affinity);
    if (here.present && other.present && (left ? other.rect.x < here.rect.x : other.rect.x > here.rect.x)) {
      return selectionEdit(s.focus, s.focus, !s.affinity);
    }
  }
  if (!left) return std::nullopt;
  TextEditState state;
  state.text = w.text;
  state.anchor = s.anchor;
  state.focus = s.focus;
  state.affinity = s.affinity;
  char unused[1];
  const auto moved =
      text_interaction::applyTextInputEvent(state, TextEditEvent::moveOf(TextMoveDirection::left, false), unused, 1);
  if (!moved) return std::nullopt;
  const TextEditState start = view_widget_text::canvasWidgetTextSelectionStartPosition(view, index, moved->focus);
  if (!start.affinity) return std::nullopt;
  return selectionEdit(moved->focus, moved->focus, true);
}

// A vertical arrow in a text area: one visual line up or down at the goal
// column, which the view keeps while the moves follow each other on the
// same widget, text, caret and size.
std::optional<TextEditEvent> verticalArrow(view::RuntimeView& view, size_t index, const Widget& w, bool up,
                                           bool shift) noexcept {
  const Selection from = movingCaret(view, index, w, shift, true);
  const commands::OptionalRect caret = caretAt(view, w, from.focus, from.affinity);
  if (!caret.present) return std::nullopt;
  const Rect r = w.frame;
  CanvasVerticalCaretMemory& memory = view.widgets.verticalCaretMemory;
  const uint64_t hash = hashOf(w.text);
  const Selection current = selectionOf(w);
  const bool remembered = memory.present && memory.widgetId == w.id && memory.textLength == w.text.size() &&
                          memory.textHash == hash && memory.focus == current.focus &&
                          memory.affinity == current.affinity && memory.rect.width == r.width &&
                          memory.rect.height == r.height;
  const float goalX = remembered ? memory.goalX : caret.rect.x - r.x;
  const float y = up ? caret.rect.y - 0.5f * caret.rect.height : caret.rect.y + 1.5f * caret.rect.height;
  const widget_text_input::TextCaretHit hit =
      widget_text_input::textCaretPositionForWidgetPoint(w, {r.x + goalX, y}, tokensOf(view));
  if (!hit.offset) return std::nullopt;
  memory = CanvasVerticalCaretMemory{.widgetId = w.id,
                                     .textLength = w.text.size(),
                                     .textHash = hash,
                                     .focus = *hit.offset,
                                     .rect = r,
                                     .goalX = goalX,
                                     .affinity = hit.affinity,
                                     .present = true};
  return selectionEdit(shift ? current.anchor : *hit.offset, *hit.offset, hit.affinity);
}

// The rule table of ordinary keys, first match wins; none of its rules
// matched or produced anything: the widget model's key map.
std::optional<TextEditEvent> ordinaryKeyEdit(view::RuntimeView& view, size_t index,
                                             const CanvasKeyboardInput& in) noexcept {
  const Widget& w = view.widgets.layoutNodes[index].widget;
  const bool keyDown = in.phase == 0;
  const bool noModifier = !in.shift && !in.control && !in.option && !in.command;
  const bool noCoc = !in.control && !in.option && !in.command;
  const bool area = w.kind == WidgetKind::text_area;
  const bool plain = keyDown && in.text.empty();
  const bool horizontal = is(in.key, "arrowleft") || is(in.key, "arrowright");
  const bool vertical = is(in.key, "arrowup") || is(in.key, "arrowdown");
  if (keyDown && noModifier && (is(in.key, "escape") || is(in.key, "esc"))) {
    if (w.composition) return TextEditEvent::of(TextEditEventKind::cancel_composition);
    if (w.kind == WidgetKind::search_field || w.kind == WidgetKind::combo_box) {
      return TextEditEvent::of(TextEditEventKind::clear);
    }
    return std::nullopt;
  }
  std::optional<TextEditEvent> edit;
  if (plain && area) {
    if (w.lineNumbers != 0 && noModifier && is(in.key, "tab")) {
      edit = TextEditEvent::insertOf(events::codeIndentationInsertion(w));
    } else if (noCoc && (is(in.key, "enter") || is(in.key, "return"))) {
      edit = TextEditEvent::insertOf("\n");
    } else if (horizontal && in.command && !in.option && !in.control) {
      edit = visualLineEdge(view, index, w, is(in.key, "arrowleft"), in.shift);
    } else if (vertical && in.command && !in.option && !in.control) {
      edit = TextEditEvent::moveOf(is(in.key, "arrowup") ? TextMoveDirection::start : TextMoveDirection::end, in.shift);
    } else if (horizontal && noModifier) {
      edit = horizontalArrow(view, index, w, is(in.key, "arrowleft"));
    } else if (vertical && noCoc) {
      edit = verticalArrow(view, index, w, is(in.key, "arrowup"), in.shift);
    }
  } else if (plain && vertical && noCoc) {
    const bool expandedCombo = w.kind == WidgetKind::combo_box && w.expanded && *w.expanded != 0;
    if (w.kind != WidgetKind::combo_box || expandedCombo) {
      edit = TextEditEvent::moveOf(is(in.key, "arrowup") ? TextMoveDirection::start : TextMoveDirection::end, in.shift);
    }
  }
  if (edit) return edit;
  events::WidgetKeyboardEvent key;
  key.key = in.key;
  key.text = in.text;
  key.edit = in.edit;
  key.phase = in.phase;
  key.shift = in.shift;
  key.control = in.control;
  key.option = in.option;
  key.command = in.command;
  return key.textEditEvent();
}

bool keepsGoalColumn(const Widget& w, const CanvasKeyboardInput& in) noexcept {
  return w.kind == WidgetKind::text_area && (is(in.key, "arrowup") || is(in.key, "arrowdown")) && in.text.empty() &&
         in.phase <= 1 && !in.option && !in.control && !in.command;
}

// Whether the widget holds the state an entry leads to (redo) or from
// (undo): text length and hash, and the selection.
bool holdsTarget(const Widget& w, const CanvasWidgetTextHistoryEntry& e, bool redo, bool withSelection) noexcept {
  const uint64_t length = redo ? e.newLen : e.oldLen;
  const uint64_t hash = redo ? e.newHash : e.oldHash;
  if (w.text.size() != length || hashOf(w.text) != hash) return false;
  return !withSelection || selectionOf(w) == (redo ? e.newSelection : e.oldSelection);
}

// The entry of an undo or redo command still waiting for it.
std::optional<size_t> commandEntry(const view::RuntimeView& view, uint64_t widgetId, WidgetKind kind, uint64_t sequence,
                                   bool redo) noexcept {
  const auto& entries = view.widgets.textHistory.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CanvasWidgetTextHistoryEntry& e = entries[i];
    if (e.sequence == sequence && e.widgetId == widgetId && e.widgetKind == kind && !e.compositionOpen &&
        e.applied != redo) {
      return i;
    }
  }
  return std::nullopt;
}

// The steps that take the widget over entry `at` from its selection now.
view_widget_text::CanvasWidgetTextEditSteps stepsOver(const view::RuntimeView& view, size_t at, const Widget& w,
                                                      bool redo) noexcept {
  view_widget_text::CanvasWidgetTextEditSteps steps;
  const CanvasWidgetTextHistoryEntry& e = view.widgets.textHistory.entries[at];
  const std::string_view removed = view_widget_text::canvasWidgetTextHistoryRemovedBytes(view, at);
  const std::string_view inserted = view_widget_text::canvasWidgetTextHistoryInsertedBytes(view, at);
  if (redo) {
    view_widget_text::buildCanvasWidgetTextRedoEdits(e, removed, inserted, selectionOf(w), steps);
  } else {
    view_widget_text::buildCanvasWidgetTextUndoEdits(e, removed, inserted, selectionOf(w), steps);
  }
  return steps;
}

// Command+Z: the first step of undoing (redoing with Shift) the widget's
// entry, when its history still matches the text. Control held as well is
// not an undo.
std::optional<CanvasKeyboardEdit> historyCommand(view::RuntimeView& view, size_t index,
                                                 const CanvasKeyboardInput& in) noexcept {
  const Widget& w = view.widgets.layoutNodes[index].widget;
  if (in.phase != 0 || !in.command || in.option || in.control || !is(in.key, "z") || in.widgetId == 0) {
    return std::nullopt;
  }
  if (!enabledTextInput(w) || w.composition) return std::nullopt;
  view.widgets.verticalCaretMemory = {};
  const bool redo = in.shift;
  const std::optional<size_t> at = view_widget_text::canvasWidgetTextHistoryIndex(view, w.id, w.kind, redo);
  if (!at) return std::nullopt;
  const CanvasWidgetTextHistoryEntry entry = view.widgets.textHistory.entries[*at];
  if (!holdsTarget(w, entry, !redo, false)) {
    view_widget_text::clearCanvasWidgetTextHistory(view, w.id);
    return std::nullopt;
  }
  const auto steps = stepsOver(view, *at, w, redo);
  if (steps.count == 0) return std::nullopt;
  return CanvasKeyboardEdit{.edit = steps.steps[0], .sequence = entry.sequence, .replay = true, .redo = redo};
}

bool hiddenOrUnder(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  for (size_t i = index, guard = 0; i < nodes.size() && guard <= nodes.size(); ++guard) {
    if (nodes[i].widget.hidden != 0) return true;
    if (nodes[i].hasParent == 0 || nodes[i].parent >= nodes.size()) return false;
    i = nodes[i].parent;
  }
  return true;
}

}  // namespace

CanvasKeyboardEdit canvasWidgetKeyboardTextEdit(view::RuntimeView& view, const CanvasKeyboardInput& in) noexcept {
  CanvasKeyboardEdit out;
  const std::optional<size_t> index =
      in.widgetId == 0 ? std::nullopt : view_widget_tree::findWidgetNode(view, in.widgetId);
  if (!index) return out;
  if (const auto command = historyCommand(view, *index, in)) return *command;
  const Widget& w = view.widgets.layoutNodes[*index].widget;
  if (!enabledTextInput(w)) return out;
  if (!keepsGoalColumn(w, in)) view.widgets.verticalCaretMemory = {};
  const std::optional<TextEditEvent> edit = ordinaryKeyEdit(view, *index, in);
  if (!edit) return out;
  out.edit = events::sanitizedSingleLineTextInputEvent(w.kind, *edit);
  return out;
}

void markCanvasWidgetTextHistoryReplay(view::RuntimeView& view, uint64_t widgetId, uint64_t sequence,
                                       bool redo) noexcept {
  if (sequence == 0) return;
  const std::optional<size_t> index = view_widget_tree::findWidgetNode(view, widgetId);
  if (!index) return;
  const Widget& w = view.widgets.layoutNodes[*index].widget;
  const std::optional<size_t> at = commandEntry(view, widgetId, w.kind, sequence, redo);
  if (at && holdsTarget(w, view.widgets.textHistory.entries[*at], redo, true)) {
    view.widgets.textHistory.entries[*at].applied = redo;
  }
}

std::optional<TextEditEvent> canvasWidgetTextHistoryNextStep(view::RuntimeView& view, uint64_t widgetId,
                                                             WidgetKind kind, uint64_t sequence, bool redo) noexcept {
  if (widgetId == 0) return std::nullopt;
  if (view.widgets.focusedWidgetId != widgetId) {
    view_widget_text::clearCanvasWidgetTextHistory(view, widgetId);
    return std::nullopt;
  }
  const std::optional<size_t> index = view_widget_tree::findWidgetNode(view, widgetId);
  if (!index) return std::nullopt;
  const auto nodes = view.widgets.layoutNodes.span();
  const Widget& w = nodes[*index].widget;
  if (w.kind != kind || !enabledTextInput(w) || w.composition ||
      !widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *index) || hiddenOrUnder(nodes, *index)) {
    return std::nullopt;
  }
  const std::optional<size_t> at = commandEntry(view, widgetId, kind, sequence, redo);
  if (!at) return std::nullopt;
  CanvasWidgetTextHistoryEntry& e = view.widgets.textHistory.entries[*at];
  if (holdsTarget(w, e, redo, false)) {
    const Selection target = redo ? e.newSelection : e.oldSelection;
    if (selectionOf(w) == target) {
      e.applied = redo;
      return std::nullopt;
    }
    return selectionEdit(target.anchor, target.focus, target.affinity);
  }
  if (holdsTarget(w, e, !redo, false)) {
    const auto steps = stepsOver(view, *at, w, redo);
    if (steps.count == 0) return std::nullopt;
    return steps.steps[0];
  }
  view_widget_text::clearCanvasWidgetTextHistory(view, widgetId);
  return std::nullopt;
}

}  // namespace vorlin::runtime::view_widget_keyboard

namespace vorlin::runtime::view_widget_text {

namespace {

// 0 word (bytes of 0x80 and above, "_", digits, ASCII letters), 1 space
// (bytes 9 to 13 and the space), 2 anything else.
int unitClass(unsigned char c) noexcept {
  if (c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return 0;
  if (c == ' ' || (c >= 9 && c <= 13)) return 1;
  return 2;
}

}  // namespace

CanvasWidgetTextHistorySelection canvasWidgetMultiClickUnitSelection(const WidgetLayoutNode& node, uint64_t position,
                                                                     uint32_t clickCount) noexcept {
  const std::string_view text = node.widget.text;
  const uint64_t n = text.size();
  const uint64_t at = std::min<uint64_t>(position, n);
  if (clickCount >= 3) {
    const auto k = static_cast<uint8_t>(node.widget.kind);
    if (k >= static_cast<uint8_t>(WidgetKind::text_input) && k <= static_cast<uint8_t>(WidgetKind::combo_box)) {
      return {0, n, false};
    }
    uint64_t start = at;
    while (start > 0 && text[start - 1] != '\n') --start;
    uint64_t end = at;
    while (end < n && text[end] != '\n') ++end;
    if (end < n && end > start && text[end - 1] == '\r') --end;
    return {start, end, false};
  }
  if (at >= n) return {n, n, false};
  // The character that starts at the position or contains it.
  uint64_t start = at;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  const int cls = unitClass(static_cast<unsigned char>(text[start]));
  while (start > 0 && unitClass(static_cast<unsigned char>(text[start - 1])) == cls) --start;
  uint64_t end = at + 1;
  while (end < n && unitClass(static_cast<unsigned char>(text[end])) == cls) ++end;
  // A class of its own for "other" characters could cut a sequence whose
  // trailing bytes count as word bytes: both ends sit on character starts.
  while (end < n && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return {start, end, false};
}

}  // namespace vorlin::runtime::view_widget_text
