/*
 * Turns a press or drag into a text selection, a caret move or the emptying of a search field, and
 * gathers the area to repaint, the edit to report and a status in one outcome. A press first drops
 * a static selection held elsewhere, then the node to work on is chosen, and its kind leads to the
 * text input, single static text or text group path. Presses store what later drags read from the
 * view: the owner, group and anchor of a static selection, and the unit a multi-click began with.
 * A drag therefore relies on the press before it, and a static drag whose node is not the stored
 * owner changes nothing.
 */
#include "vorlin/view/view_widget_pointer_text.hpp"

#include <algorithm>
#include <cmath>

#include "vorlin/text/change.hpp"
#include "vorlin/view/view.hpp"
#include "vorlin/view/view_widget_keyboard.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_metrics.hpp"
#include "vorlin/widget/widget_text_input.hpp"
#include "vorlin/widget/widget_text_select.hpp"
#include "vorlin/widget/widget_tree.hpp"

namespace vorlin::runtime::view_widget_pointer_text {

using text_interaction::TextEditEventKind;
using text_interaction::TextEditState;
using text_interaction::TextSelectionChange;
using view_widget_tree::CanvasWidgetTextHistorySelection;

namespace {

// What a selection change repaints: the node's frame as far as it shows.
std::optional<Rect> dirtyOf(const view::RuntimeView& view, size_t index) noexcept {
  return view_widget_tree::canvasWidgetDirtyBounds(view, index, view.widgets.layoutNodes[index].frame);
}

// Two absent selections are equal. A difference in affinity alone counts as a change, so it is
// stored and repainted like a moved offset.
bool sameSelection(const std::optional<TextSelection>& a, const std::optional<TextSelection>& b) noexcept {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->anchor == b->anchor && a->focus == b->focus && a->affinity == b->affinity);
}

// a + b, held at the largest offset instead of wrapping: a hostile group
// offset must not fold a text's span back to the start of the group.
uint64_t addHeld(uint64_t a, uint64_t b) noexcept { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The squared distance from a point to a frame (negative sizes normalised),
// 0 inside it.
float distanceSquared(Rect f, float x, float y) noexcept {
  // A frame at x = 50 with width -10 covers 40 to 50, so the edges are sorted before the distance
  // is taken.
  const float left = fmin(f.x, f.x + f.width), right = fmax(f.x, f.x + f.width);
  const float top = fmin(f.y, f.y + f.height), bottom = fmax(f.y, f.y + f.height);
  // For edges 40 and 50, x = 37 gives 3, x = 45 gives 0 and x = 52 gives 2. The root is never
  // taken because the distances are only compared with each other.
  const float dx = x < left ? left - x : (x > right ? x - right : 0.0f);
  const float dy = y < top ? top - y : (y > bottom ? y - bottom : 0.0f);
  return dx * dx + dy * dy;
}

// Used both for the node the pointer started on and for the group members that may answer for it.
// Empty text is refused, so it can neither start a selection nor be chosen as nearest.
bool selectableStaticText(const Widget& w) noexcept {
  return w.kind == WidgetKind::text && w.id != 0 && !w.text.empty() && w.disabled == 0 && w.hidden == 0;
}

// The node a press or drag selects in: a press's hit; a drag's pressed
// widget, or the owner of the static selection when the pressed widget is
// no text (static text takes no press of its own, so a drag that started
// on it has no pressed widget).
std::optional<size_t> selectionNode(const view::RuntimeView& view, const CanvasWidgetPointerTextInput& in) noexcept {
  const auto& w = view.widgets;
  if (in.phase == PointerTextPhase::down) {
    // The index comes from the caller, so it is checked against the current layout before anything
    // reads the node.
    if (in.hitIndex && *in.hitIndex < w.layoutNodes.size()) return in.hitIndex;
    return std::nullopt;
  }
  if (w.pressedWidgetId != 0) {
    if (const auto pressed = view_widget_tree::findWidgetNode(view, w.pressedWidgetId)) {
      const WidgetKind kind = w.layoutNodes[*pressed].widget.kind;
      // With no static selection to fall back on, a pressed widget of another kind is returned as
      // well; run() then drops it because it is neither a text input nor selectable text.
      if (widget_kinds::isTextInputKind(kind) || kind == WidgetKind::text || w.textSelectionOwnerId == 0) {
        return pressed;
      }
    }
  }
  if (w.textSelectionOwnerId == 0) return std::nullopt;
  return view_widget_tree::findWidgetNode(view, w.textSelectionOwnerId);
}

// Step 1: a press that lands elsewhere ends the static selection.
Status releaseStaticSelection(view::RuntimeView& view, const CanvasWidgetPointerTextInput& in,
                              std::optional<size_t> hit, CanvasWidgetPointerTextOutcome& out) noexcept {
  auto& w = view.widgets;
  if (in.phase != PointerTextPhase::down || w.textSelectionOwnerId == 0) return {};
  const uint64_t owner = w.textSelectionOwnerId;
  // A press on the owner itself keeps the selection here, since the later steps replace it. A
  // press on another member of the same group does end it, and a new one starts from that member.
  if (hit && w.layoutNodes[*hit].widget.id == owner) return {};
  // Read before the reset below zeroes it; the group decides which nodes have to be cleared.
  const uint64_t group = w.textSelectionGroupId;
  w.textSelectionOwnerId = w.textSelectionGroupId = w.textSelectionAnchor = w.textSelectionFocus = 0;
  bool changed = false;
  const auto drop = [&](size_t i) noexcept {
    Widget& x = w.layoutNodes[i].widget;
    if (!x.selection) return;
    x.selection.reset();
    changed = true;
    out.dirty = view_widget_tree::uniteCanvasDirtyBounds(out.dirty, dirtyOf(view, i));
  };
  // A group selection may be spread over several nodes, so every member is visited, while an
  // ungrouped one lives in its owner alone.
  if (group != 0) {
    for (size_t i = 0; i < w.layoutNodes.size(); ++i) {
      if (w.layoutNodes[i].widget.textGroupId == group) drop(i);
    }
  } else if (const auto index = view_widget_tree::findWidgetNode(view, owner)) {
    drop(*index);
  }
  if (!changed) return {};
  return view_widget_scroll::noteCanvasWidgetNodesChanged(view);
}

// Step 2: a press in a search field's clear strip empties it.
Result<bool> clearSearchField(view::RuntimeView& view, const CanvasWidgetPointerTextInput& in, size_t index,
                              CanvasWidgetPointerTextOutcome& out) noexcept {
  if (in.phase != PointerTextPhase::down) return false;
  const WidgetLayoutNode& n = view.widgets.layoutNodes[index];
  const Widget& w = n.widget;
  // Written as a negated comparison so that a height that is not a number is refused along with
  // zero and negative ones.
  if (w.kind != WidgetKind::search_field || w.disabled != 0 || w.text.empty() || !(n.frame.height > 0)) return false;
  const float right = n.frame.x + n.frame.width;
  // The strip never reaches past the field's left edge: a field from 10 to 30 with a clear width
  // of 30 gets a strip from 10, not from 0.
  const float left =
      fmax(right - canvasSearchFieldClearWidth(w, view_widget_scroll::canvasWidgetViewTokens(view)), n.frame.x);
  // Left and top edges belong to the strip, right and bottom ones do not. Coordinates that are not
  // numbers fail the comparisons, so they clear nothing.
  if (!(in.x >= left && in.x < right && in.y >= n.frame.y && in.y < n.frame.y + n.frame.height)) return false;
  const TextEditEvent clear = TextEditEvent::of(TextEditEventKind::clear);
  const auto dirty = view_widget_text::applyCanvasWidgetTextEditWithHistory(view, w.id, clear, true);
  if (!dirty) return fail(dirty.error());
  out.dirty = view_widget_tree::uniteCanvasDirtyBounds(out.dirty, *dirty);
  // Set only after the edit succeeded, so a failed clear reports no edit.
  out.edit = clear;
  // True makes run() stop, so the same press does not go on to place a caret in the emptied field.
  return true;
}

// Both ends are held to the text's length, so callers can store them as offsets without a further
// check.
CanvasWidgetTextHistorySelection unitAt(const WidgetLayoutNode& node, uint64_t position, uint32_t count) noexcept {
  const uint64_t n = node.widget.text.size();
  CanvasWidgetTextHistorySelection u = view_widget_text::canvasWidgetMultiClickUnitSelection(node, position, count);
  u.anchor = std::min(u.anchor, n);
  u.focus = std::min(u.focus, n);
  return u;
}

// The union of the remembered unit and the pointer's: backwards when the
// pointer's unit starts first.
TextSelectionChange unionOf(CanvasWidgetTextHistorySelection kept, CanvasWidgetTextHistorySelection pointer) noexcept {
  // With 4 to 7 kept, a pointer unit of 0 to 3 gives anchor 7 and focus 0, and one of 8 to 12
  // gives anchor 4 and focus 12. The kept unit stays selected whichever way the drag goes.
  if (pointer.anchor < kept.anchor) return {kept.focus, pointer.anchor, false};
  return {kept.anchor, std::max(kept.focus, pointer.focus), false};
}

// Step 4: the pointer in an enabled text input.
Status selectInTextInput(view::RuntimeView& view, const CanvasWidgetPointerTextInput& in, size_t index,
                         CanvasWidgetPointerTextOutcome& out) noexcept {
  auto& state = view.widgets;
  const WidgetLayoutNode& node = state.layoutNodes[index];
  const Widget& w = node.widget;
  const uint64_t length = w.text.size();
  const bool down = in.phase == PointerTextPhase::down;
  // Stays empty for a point that is not finite; the selection is then left alone and reported as
  // it stands.
  std::optional<uint64_t> position;
  bool positionAffinity = false;
  if (std::isfinite(in.x) && std::isfinite(in.y)) {
    const auto hit = widget_text_input::textCaretPositionForWidgetPoint(
        w, {in.x, in.y}, view_widget_scroll::canvasWidgetViewTokens(view));
    position = hit.offset;
    positionAffinity = hit.affinity;
  }
  if (position) {
    // A field without a selection is treated as having its caret at the end, so a shift press
    // there extends from the end of the text.
    const uint64_t currentAnchor = w.selection ? w.selection->anchor : length;
    TextSelectionChange next;
    if (in.clickCount < 2) {
      // A plain press collapses the selection to the pointer; a drag or a shift press keeps the
      // anchor and moves the focus only.
      next = {down && !in.shift ? *position : currentAnchor, *position, positionAffinity};
    } else {
      const uint32_t count = std::min<uint32_t>(in.clickCount, 3);
      const CanvasWidgetTextHistorySelection under = unitAt(node, *position, count);
      if (down && !in.shift) {
        // Remembered in the view because the drags that follow extend from this whole unit, not
        // from a single offset.
        state.multiClickUnit = {under.anchor, under.focus};
        next = {under.anchor, under.focus, under.affinity};
      } else {
        // A shift press has no unit of its own to start from, so it takes the one around the
        // current anchor. A drag skips this and uses what its press stored.
        if (down) {
          const CanvasWidgetTextHistorySelection around = unitAt(node, currentAnchor, count);
          state.multiClickUnit = {around.anchor, around.focus};
        }
        // The unit was stored by an earlier input and the text may be shorter now, so its ends are
        // limited again.
        const CanvasWidgetTextHistorySelection kept{std::min(state.multiClickUnit.start, length),
                                                    std::min(state.multiClickUnit.end, length), false};
        next = unionOf(kept, under);
      }
    }
    next = text_change::recordableTextSelection(w.text, next);
    // Compared after the adjustment above, so the test is against what would be stored. An open
    // composition always counts as a difference: even a press at the same caret has to end it.
    const bool same = w.selection && w.selection->anchor == next.anchor && w.selection->focus == next.focus &&
                      (w.selection->affinity != 0) == next.affinity && !w.composition;
    if (!same) {
      // Taken before the reset below, which would otherwise hide that a composition was open and
      // leave its history entry without an update.
      const bool composing = w.composition.has_value();
      Widget& x = state.layoutNodes[index].widget;
      x.selection = TextSelection{next.anchor, next.focus, static_cast<uint8_t>(next.affinity ? 1 : 0)};
      x.composition.reset();
      if (composing) {
        view_widget_text::updateCanvasWidgetTextCompositionHistory(
            view, x.id,
            TextEditState{.text = x.text, .anchor = next.anchor, .focus = next.focus, .affinity = next.affinity});
      }
      if (x.kind != WidgetKind::text_area) view_widget_scroll::scrollCanvasTextInputCaretIntoView(view, index);
      out.dirty = view_widget_tree::uniteCanvasDirtyBounds(out.dirty, dirtyOf(view, index));
      // The edit first: the application hears of the selection the field
      // holds even when the semantics fail.
      out.edit = TextEditEvent::selectionOf(next.anchor, next.focus, next.affinity);
      return view_widget_scroll::noteCanvasWidgetNodesChanged(view);
    }
  }
  // Reached when the point was not finite or nothing changed. The edit is still reported, but
  // nothing is repainted; a field without a selection reports a caret at its end.
  const Widget& now = state.layoutNodes[index].widget;
  out.edit = now.selection
                 ? TextEditEvent::selectionOf(now.selection->anchor, now.selection->focus, now.selection->affinity != 0)
                 : TextEditEvent::selectionOf(length, length, false);
  return {};
}

// Step 5 without a text group.
Status selectInStaticText(view::RuntimeView& view, const CanvasWidgetPointerTextInput& in, size_t index,
                          CanvasWidgetPointerTextOutcome& out) noexcept {
  auto& state = view.widgets;
  const Widget& w = state.layoutNodes[index].widget;
  const bool drag = in.phase == PointerTextPhase::drag;
  // Only the text that owns the selection follows a drag, so a drag that began elsewhere cannot
  // start one here.
  if (drag && w.id != state.textSelectionOwnerId) return {};
  std::optional<uint64_t> keep;
  // A drag keeps the stored anchor, or 0 if the selection is gone; a press passes none.
  if (drag) keep = w.selection ? w.selection->anchor : 0;
  const auto s = widget_text_select::staticTextSelectionForWidgetPoint(
      w, keep, view_widget_scroll::canvasWidgetViewTokens(view), in.x, in.y);
  if (s.present == 0) return {};
  const TextSelection next{s.anchor, s.focus, s.affinity};
  // The owner is part of the test: a text that already shows this selection without owning it must
  // still be recorded as owner, or the next drag would be ignored.
  if (sameSelection(w.selection, next) && state.textSelectionOwnerId == w.id) return {};
  state.layoutNodes[index].widget.selection = next;
  state.textSelectionOwnerId = w.id;
  // A zero group tells a later release to clear the owner alone.
  state.textSelectionGroupId = state.textSelectionAnchor = state.textSelectionFocus = 0;
  out.dirty = view_widget_tree::uniteCanvasDirtyBounds(out.dirty, dirtyOf(view, index));
  return view_widget_scroll::noteCanvasWidgetNodesChanged(view);
}

// Step 5 in text group `group`: the nearest text of the group answers.
Status selectInTextGroup(view::RuntimeView& view, const CanvasWidgetPointerTextInput& in, size_t index, uint64_t group,
                         CanvasWidgetPointerTextOutcome& out) noexcept {
  auto& state = view.widgets;
  const uint64_t id = state.layoutNodes[index].widget.id;
  const bool drag = in.phase == PointerTextPhase::drag;
  // The owner is the text that was pressed, so a drag continues only from that text and while it
  // is still in the group the press recorded.
  if (drag && (id != state.textSelectionOwnerId || group != state.textSelectionGroupId)) return {};
  const DesignTokens& tokens = view_widget_scroll::canvasWidgetViewTokens(view);
  const auto nodes = state.layoutNodes.span();
  std::optional<size_t> chosen;
  uint64_t chosenFocus = 0;
  float best = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Widget& x = nodes[i].widget;
    if (x.textGroupId != group || !selectableStaticText(x) || widget_tree::isHiddenOrInHiddenSubtree(nodes, i)) {
      continue;
    }
    const float d = distanceSquared(nodes[i].frame, in.x, in.y);
    // Farther texts are skipped before their hit test. On equal distance the earlier node stays:
    // distances of 9, 4 and 4 choose the second.
    if (chosen && !(d <= best)) continue;
    const auto s = widget_text_select::staticTextSelectionForWidgetPoint(x, std::nullopt, tokens, in.x, in.y);
    if (s.present == 0 || (chosen && d == best)) continue;
    chosen = i;
    chosenFocus = s.focus;
    best = d;
  }
  if (!chosen) return {};
  const uint64_t offset = nodes[*chosen].widget.textGroupOffset;
  // Positions are counted across the whole group: focus 2 in a text at offset 6 is position 8.
  // This lets one range span several texts.
  const uint64_t p = addHeld(offset, chosenFocus);
  const uint64_t a = drag ? state.textSelectionAnchor : p;
  const uint64_t lo = std::min(a, p), hi = std::max(a, p);
  bool changed = false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    Widget& x = state.layoutNodes[i].widget;
    if (x.textGroupId != group) continue;
    std::optional<TextSelection> next;
    // An empty range is a caret in the chosen text; the other members get no selection, which
    // clears what they showed.
    if (a == p) {
      if (i == *chosen) next = TextSelection{chosenFocus, chosenFocus, 0};
    } else {
      // Each member takes its share of the range. With a = 3 and p = 8, a text at offset 0 of
      // length 5 gets 3 to 5, and one at offset 6 of length 4 gets 0 to 2. A text that only
      // touches the range at an edge gets none. The shares always run forwards; the direction is
      // kept in the view's anchor and focus.
      const uint64_t start = x.textGroupOffset, end = addHeld(start, x.text.size());
      const uint64_t from = std::max(lo, start), to = std::min(hi, end);
      if (from < to) next = TextSelection{from - start, to - start, 0};
    }
    if (sameSelection(x.selection, next)) continue;
    x.selection = next;
    changed = true;
    out.dirty = view_widget_tree::uniteCanvasDirtyBounds(out.dirty, dirtyOf(view, i));
  }
  // The stored positions can move while no member's share does, for example when the focus crosses
  // a gap between two texts' offsets, so they are compared too.
  if (!changed && state.textSelectionOwnerId == id && state.textSelectionGroupId == group &&
      state.textSelectionAnchor == a && state.textSelectionFocus == p) {
    return {};
  }
  // The pressed text stays owner even when another member is nearest, because the next drag is
  // checked against it.
  state.textSelectionOwnerId = id;
  state.textSelectionGroupId = group;
  state.textSelectionAnchor = a;
  state.textSelectionFocus = p;
  return view_widget_scroll::noteCanvasWidgetNodesChanged(view);
}

Status run(view::RuntimeView& view, const CanvasWidgetPointerTextInput& in,
           CanvasWidgetPointerTextOutcome& out) noexcept {
  const std::optional<size_t> hit =
      in.phase == PointerTextPhase::down && in.hitIndex && *in.hitIndex < view.widgets.layoutNodes.size()
          ? in.hitIndex
          : std::nullopt;
  // Runs before a node is chosen, so a press that lands on nothing still ends the old selection.
  VORLIN_TRY(releaseStaticSelection(view, in, hit, out));
  const std::optional<size_t> index = selectionNode(view, in);
  if (!index) return {};
  if (VORLIN_TRY(clearSearchField(view, in, *index, out))) return {};
  // Dropped for any press or drag that found a node and did not clear a search field, even if the
  // node then turns out not to be selectable.
  view.widgets.verticalCaretMemory = {};
  const Widget& w = view.widgets.layoutNodes[*index].widget;
  if (widget_kinds::isTextInputKind(w.kind)) {
    if (w.disabled != 0) return {};
    return selectInTextInput(view, in, *index, out);
  }
  // Static text has no edit to report, so a point that is not finite simply ends here, before the
  // distance comparisons of the group path could see it.
  if (!selectableStaticText(w) || !std::isfinite(in.x) || !std::isfinite(in.y)) return {};
  if (w.textGroupId == 0) return selectInStaticText(view, in, *index, out);
  return selectInTextGroup(view, in, *index, w.textGroupId, out);
}

}  // namespace

// The padding follows the widget's size step and the density. The icon is 4 below the text size
// but at least 8: text of 14 gives 10, text of 10 gives 8.
float canvasSearchFieldClearWidth(const Widget& widget, const DesignTokens& tokens) noexcept {
  const float padding = widget_metrics::spacingForStep(tokens, tokens.spacing[tokens::kSpaceMd], widget.size) *
                        widget_metrics::densityScale(tokens);
  const float icon = fmax(widget_metrics::textSizeForStep(tokens.controlTextSize, widget.size) - 4.0f, 8.0f);
  return padding + icon + tokens.iconGap;
}

CanvasWidgetPointerTextOutcome applyCanvasWidgetPointerTextSelection(
    view::RuntimeView& view, const CanvasWidgetPointerTextInput& input) noexcept {
  CanvasWidgetPointerTextOutcome out;
  // The outcome is filled in place, so a failing step still hands back the repaint area and edit
  // gathered before it, next to the error.
  out.status = run(view, input, out);
  return out;
}

}  // namespace vorlin::runtime::view_widget_pointer_text
