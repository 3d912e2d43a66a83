/*
 * Translates widget input into the forms the rest of the loop works with: semantic actions and
 * control intents become binding intents, platform keyboard records become widget events, and text
 * edits become the resulting text. It also decides a scroll region's axis, fires an edge signal
 * once per approach, and starts, cancels and clears a press-and-hold. Apart from the scroll
 * latches and the hold state, which the caller owns and passes in, the functions keep nothing
 * between calls.
 */
#include "vorlin/app/widget_events.hpp"

#include <algorithm>
#include <cstring>

#include "vorlin/root/line.hpp"

namespace vorlin::runtime::ui_app {

namespace {

// The negated test sends NaN to 0 along with negative values, so the result always lies in 0 to 1.
float clamp01(float v) noexcept {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

// A press selects for the items whose press is their selection.
bool pressSelects(const Widget& w, const events::WidgetSemanticActions& a) noexcept {
  if (!a.select) return false;
  if (isTreeItem(w)) return true;
  switch (w.kind) {
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::segmented_control:
    case WidgetKind::radio:
      return true;
    default:
      return false;
  }
}

float nonNegative(float v) noexcept { return v > 0 ? v : 0; }  // NaN counts as 0

}  // namespace

bool keyIs(std::string_view key, std::string_view name) noexcept { return events::keyNameIs(key, name); }

bool isTreeItem(const Widget& widget) noexcept {
  // A role of 0 means none was set, and the kind's default role decides; an explicit role
  // overrides the kind.
  const WidgetRole role =
      widget.role != 0 ? static_cast<WidgetRole>(widget.role) : widget_kinds::defaultRole(widget.kind);
  return role == WidgetRole::treeitem;
}

// Writes the intents in the fixed order press, toggle, select and returns how many were written.
// Each action adds at most one, so the three places are enough; entries past the count are left
// untouched.
size_t pressIntents(const Widget& widget, std::span<ui::WidgetIntent, 3> out) noexcept {
  const events::WidgetSemanticActions a = events::semanticActions(widget);
  size_t n = 0;
  if (a.press) out[n++] = {.kind = ui::IntentKind::press, .selecting = pressSelects(widget, a), .value = 0};
  if (a.toggle)
    out[n++] = {.kind = ui::IntentKind::toggle, .selecting = false, .value = widget.selected != 0 ? 0.f : 1.f};
  if (a.select) out[n++] = {.kind = ui::IntentKind::select, .selecting = false, .value = 1};
  return n;
}

bool isCodeEditor(const Widget& widget) noexcept {
  return widget.kind == WidgetKind::text_area && widget.lineNumbers != 0;
}

events::WidgetKeyboardEvent widgetKeyboardEventOf(const CanvasWidgetKeyboardEvent& k) noexcept {
  events::WidgetKeyboardEvent out;
  out.key = k.key;
  out.text = k.text;
  if (k.hasEdit) out.edit = text_interaction::TextEditEvent::insertOf(k.edit.text);
  // Only the low two bits are kept, so a phase of 6 becomes 2.
  out.phase = k.phase & 3;
  out.focusMoved = k.firstFlag;
  out.shift = k.modifiers.shift;
  out.control = k.modifiers.control;
  out.option = k.modifiers.option;
  // The platform's primary modifier counts as command, so shortcuts need to test one flag only.
  out.command = k.modifiers.command || k.modifiers.primary;
  return out;
}

std::optional<ui::WidgetIntent> bindingIntentOf(const Widget& widget,
                                                const events::WidgetControlIntent& intent) noexcept {
  using K = events::WidgetControlIntentKind;
  if (!intent.present) return std::nullopt;
  switch (intent.kind) {
    case K::press:
      return ui::WidgetIntent{.kind = ui::IntentKind::press};
    case K::toggle:
      return ui::WidgetIntent{.kind = ui::IntentKind::toggle, .value = widget.selected != 0 ? 0.f : 1.f};
    case K::select:
      return ui::WidgetIntent{.kind = ui::IntentKind::select, .value = 1};
    case K::set_value:
      // Anything not marked as a decrement is sent as an increment. The value is the intent's own,
      // or the widget's current one if it has none, clamped: 1.2 is sent as 1.
      return ui::WidgetIntent{.kind = intent.actions.decrement ? ui::IntentKind::decrement : ui::IntentKind::increment,
                              .value = clamp01(intent.value.value_or(widget.value))};
    default:
      return std::nullopt;
  }
}

text_interaction::TextEditState textEditStateOf(const Widget& widget) noexcept {
  text_interaction::TextEditState state;
  state.text = widget.text;
  if (widget.selection) {
    state.anchor = widget.selection->anchor;
    state.focus = widget.selection->focus;
    state.affinity = widget.selection->affinity != 0;
  } else {
    // Without a selection the caret sits after the last byte, so typed text is appended.
    state.anchor = state.focus = widget.text.size();
  }
  if (widget.composition)
    state.composition = text_interaction::TextRange{widget.composition->start, widget.composition->end};
  return state;
}

std::optional<std::string_view> editedWidgetText(const Widget& widget, const text_interaction::TextEditEvent& edit,
                                                 const CanvasWidgetEdit* senderRange, std::span<char> out) noexcept {
  text_interaction::TextEditState state = textEditStateOf(widget);
  if (senderRange != nullptr) {
    // The sender named the bytes it replaces: they are the selection now.
    state.anchor = senderRange->rangeStart;
    state.focus = senderRange->rangeEnd;
    // A pending composition refers to the widget's former selection and would compete with the
    // range the sender named, so it is dropped.
    state.composition.reset();
  }
  const auto next = text_interaction::applyTextInputEvent(state, edit, out, out.size());
  if (!next) {
    Line<160> line;
    warn(line.text("a text edit was dropped: the edited text is longer than the ")
             .dec(out.size())
             .text(" bytes an input's message can be built from")
             .view());
    return std::nullopt;
  }
  return next->text;
}

ScrollAxis scrollAxisOf(const CanvasWidgetScrollReport& r, bool isList) noexcept {
  // Vertical wins when both directions overflow. Content 500 high in a 300 viewport leaves 200 to
  // scroll; negative or NaN sizes count as 0. With no overflow, a list still reports vertical.
  if (nonNegative(r.contentHeight) - nonNegative(r.viewportHeight) > 0) return ScrollAxis::vertical;
  if (nonNegative(r.contentWidth) - nonNegative(r.viewportWidth) > 0) return ScrollAxis::horizontal;
  return isList ? ScrollAxis::vertical : ScrollAxis::none;
}

// Returns true once when the remaining distance falls to one viewport, then holds until it exceeds
// one and a half. With a viewport of 400 it fires at 400 or less and rearms above 600; between
// them nothing changes, so jitter near the edge cannot fire it repeatedly. Id 0 marks a free
// entry, so widgets need a nonzero id.
bool scrollEdgeStep(ScrollEdgeLatches& latches, uint64_t widgetId, bool horizontal, float distance,
                    float viewport) noexcept {
  ScrollEdgeLatches::Entry* held = nullptr;
  ScrollEdgeLatches::Entry* free = nullptr;
  for (auto& entry : latches.entries) {
    if (entry.widgetId == widgetId && entry.horizontal == horizontal) held = &entry;
    if (entry.widgetId == 0 && free == nullptr) free = &entry;
  }
  if (distance > 1.5f * viewport) {
    if (held != nullptr) *held = {};
    return false;
  }
  // A NaN distance does not fire, and neither does a new edge while every latch is taken, since it
  // could not be remembered.
  if (!(distance <= viewport) || held != nullptr || free == nullptr) return false;
  *free = {widgetId, horizontal};
  return true;
}

bool holdTimerAvailable(const Runtime& rt) noexcept { return rt.options.platform.services.startTimer != nullptr; }

Status startHoldTimer(Runtime& rt) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.startTimer == nullptr) return fail(ErrorName::UnsupportedService);
  return s.startTimer(s.context, kHoldTimerId, kHoldTimerNs, false);
}

void cancelHoldTimer(Runtime& rt) noexcept {
  const auto& s = rt.options.platform.services;
  if (s.cancelTimer != nullptr) (void)s.cancelTimer(s.context, kHoldTimerId);
}

// Resets the record only; a running timer is stopped separately by cancelHoldTimer.
void clearHold(UiAppState& state) noexcept {
  state.heldWidgetId = 0;
  state.holdLabel.assignTruncated({});
  state.holdWindowId = 0;
  state.holdFired = false;
}

}  // namespace vorlin::runtime::ui_app
