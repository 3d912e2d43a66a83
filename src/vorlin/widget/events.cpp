/*
 * Works out which actions a widget offers and what a key asks of it, returning plain values and
 * leaving the widget unchanged. The offered actions start from kind and role, and the widget's own
 * flags are laid on top. A key takes one of two paths: textEditEvent makes a text edit, which the
 * sanitizer can then strip of line breaks for single-line inputs, or widgetKeyboardControlIntent
 * makes a control intent, trying the tree-item role, then scrolling, then the kind. The
 * sanitizer's per-thread scratch is the only state kept between calls.
 */
#include "vorlin/widget/events.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vorlin/root/lazy_tls.hpp"

namespace vorlin::events {

namespace {

using K = WidgetKind;

// `select`, and `press` only when the widget names an action to run.
void selectAndMaybePress(const Widget& widget, WidgetSemanticActions& actions) noexcept {
  actions.select = true;
  if (!widget.action.empty()) actions.press = true;
}

}  // namespace

WidgetSemanticActions defaultSemanticActions(const Widget& widget) noexcept {
  WidgetSemanticActions actions;
  // Leaving here also withholds focus, which is otherwise decided after the switch.
  if (widget.disabled != 0) return actions;
  switch (widget.kind) {
    case K::accordion:
    case K::toggle_button:
    case K::toggle_icon_button:
    case K::checkbox:
    case K::switch_:
      actions.toggle = true;
      break;
    case K::resizable_panel:
      actions.drag = true;
      break;
    case K::dialog:
    case K::drawer:
    case K::sheet:
    case K::popover:
    case K::menu:
    case K::context_menu:
    case K::tooltip:
      actions.dismiss = true;
      break;
    case K::button:
    case K::icon_button:
    case K::select:
      actions.press = true;
      break;
    case K::text_input:
    case K::text_field:
    case K::search_field:
    case K::text_area:
      actions.setText = true;
      actions.setSelection = true;
      break;
    case K::combo_box:
      actions.press = true;
      actions.setText = true;
      actions.setSelection = true;
      break;
    case K::menu_item:
      actions.press = true;
      actions.select = true;
      break;
    case K::list_item:
    case K::data_cell:
    case K::segmented_control:
    case K::radio:
      selectAndMaybePress(widget, actions);
      break;
    case K::slider:
      actions.increment = true;
      actions.decrement = true;
      break;
    case K::split_divider:
      actions.drag = true;
      actions.increment = true;
      actions.decrement = true;
      break;
    default:
      break;
  }
  // The role adds to what the kind gave: a button acting as a tree item keeps `press`, gains
  // `select` and takes focus even if it isn't marked focusable.
  const bool treeItem = widget.role == static_cast<uint8_t>(WidgetRole::treeitem);
  if (treeItem) selectAndMaybePress(widget, actions);
  actions.focus = treeItem || widget.focusable != 0 || widget_kinds::isFocusKind(widget.kind);
  return actions;
}

WidgetSemanticActions semanticActions(const Widget& widget) noexcept {
  if (widget.disabled != 0) return {};
  const WidgetSemanticActions d = defaultSemanticActions(widget);
  const WidgetSemanticActionFlags& e = widget.actions;
  WidgetSemanticActions actions;
  actions.focus = e.focus != 0 || d.focus;
  actions.press = e.press != 0 || d.press;
  actions.toggle = e.toggle != 0 || d.toggle;
  actions.increment = e.increment != 0 || d.increment;
  actions.decrement = e.decrement != 0 || d.decrement;
  // Read-only overrides even a flag the widget declares itself. Selection isn't masked, so
  // read-only text can still offer it.
  actions.setText = (e.setText != 0 || d.setText) && widget.readOnly == 0;
  actions.setSelection = e.setSelection != 0 || d.setSelection;
  actions.select = e.select != 0 || d.select;
  actions.drag = e.drag != 0 || d.drag;
  actions.dropFiles = e.dropFiles != 0 || d.dropFiles;
  actions.dismiss = e.dismiss != 0 || d.dismiss;
  return actions;
}

namespace {

using text_interaction::TextEditEventKind;
using text_interaction::TextMoveDirection;

// Touches A to Z only, so bytes of multi-byte characters compare exactly and no locale is
// involved.
char lowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Shift is left out on purpose: it enlarges the slider step in valueForKey and must not block a
// key.
bool noControlOptionCommand(const WidgetKeyboardEvent& e) noexcept { return !e.control && !e.option && !e.command; }

float clamp01(float v) noexcept {
  // Written as a negation so that NaN also becomes 0.
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

// Fills in the action flag that follows from the kind alone. For select, set_value and scroll_by
// the flags depend on the widget or the direction, so selectIntent, valueIntent and scrollByIntent
// add them.
WidgetControlIntent intentOf(WidgetControlIntentKind kind) noexcept {
  WidgetControlIntent intent;
  intent.kind = kind;
  // Tells a real intent from the empty one returned for "nothing to do", whose kind also reads
  // `press`.
  intent.present = true;
  switch (kind) {
    case WidgetControlIntentKind::press:
      intent.actions.press = true;
      break;
    case WidgetControlIntentKind::toggle:
      intent.actions.toggle = true;
      break;
    case WidgetControlIntentKind::scroll_to_start:
      intent.actions.decrement = true;
      break;
    case WidgetControlIntentKind::scroll_to_end:
      intent.actions.increment = true;
      break;
    default:
      break;
  }
  return intent;
}

WidgetControlIntent selectIntent(const Widget& widget) noexcept {
  WidgetControlIntent intent = intentOf(WidgetControlIntentKind::select);
  intent.actions.select = true;
  if (!widget.action.empty()) intent.actions.press = true;
  return intent;
}

// The value clamped to 0..1; the direction from the unclamped one.
WidgetControlIntent valueIntent(float current, float next) noexcept {
  WidgetControlIntent intent = intentOf(WidgetControlIntentKind::set_value);
  intent.value = clamp01(next);
  // At 1, a step to 1.05 yields the value 1 but still counts as an increment, so a caller can't
  // take the flag as proof that the value changes.
  intent.actions.increment = next > current;
  intent.actions.decrement = next < current;
  return intent;
}

WidgetControlIntent scrollByIntent(float dx, float dy) noexcept {
  WidgetControlIntent intent = intentOf(WidgetControlIntentKind::scroll_by);
  intent.scrollDx = dx;
  intent.scrollDy = dy;
  // The vertical delta decides the direction whenever it is nonzero; the horizontal one counts
  // only without it.
  const float amount = dy != 0 ? dy : dx;
  intent.actions.increment = amount > 0;
  intent.actions.decrement = amount < 0;
  return intent;
}

// Distances in points for both axes; the viewport is the frame less its padding, never below 0.
struct ScrollSteps {
  float viewportX = 0, viewportY = 0;
  float stepX = 0, stepY = 0;
  float pageX = 0, pageY = 0;
};

// Padding is indexed top, right, bottom, left. A viewport 200 high steps by 70 and pages by 170;
// one 20 high would give 7 and 17, so the minimum of 24 applies to the step and, through it, to
// the page.
ScrollSteps scrollStepsOf(const Widget& w) noexcept {
  ScrollSteps s;
  s.viewportX = std::max(0.f, w.frame.width - w.padding[3] - w.padding[1]);
  s.viewportY = std::max(0.f, w.frame.height - w.padding[0] - w.padding[2]);
  s.stepX = std::max(0.35f * s.viewportX, 24.f);
  s.stepY = std::max(0.35f * s.viewportY, 24.f);
  s.pageX = std::max(0.85f * s.viewportX, s.stepX);
  s.pageY = std::max(0.85f * s.viewportY, s.stepY);
  return s;
}

// 0 vertical only, 1 horizontal only, 2 both axes: only a plain scroll
// container scrolls sideways.
uint8_t scrollShape(const Widget& w) noexcept {
  if (w.kind != WidgetKind::scroll || w.virtualized != 0) return 0;
  // A value other than 1 or 2 reads as vertical only.
  return w.scrollAxes == 1 || w.scrollAxes == 2 ? w.scrollAxes : 0;
}

bool isScrollContainerKind(const Widget& w) noexcept {
  switch (w.kind) {
    case WidgetKind::grid:
      // A grid scrolls only when virtualized; otherwise its keys go on to the switch by kind,
      // which gives a grid nothing.
      return w.virtualized != 0;
    case WidgetKind::table:
    case WidgetKind::data_grid:
    case WidgetKind::scroll:
    case WidgetKind::virtual_list:
      return true;
    default:
      return false;
  }
}

// A container with both axes pages sideways only when its content runs past
// the right edge while ending within the bottom one. The children carry the
// frames the view asked for, shifted by the scroll offsets, which are added
// back.
bool pagesHorizontally(const Widget& w, const ScrollSteps& s) noexcept {
  const float originX = w.frame.x + w.padding[3];
  const float originY = w.frame.y + w.padding[0];
  float right = originX, bottom = originY;
  for (const Widget& child : w.children) {
    right = std::max(right, child.frame.x + child.frame.width + w.scrollX);
    // For a scroll container, `value` holds the vertical offset. A child 300 high, scrolled by 50,
    // has its frame at -50 from the origin; adding 50 back gives its real bottom at 300.
    bottom = std::max(bottom, child.frame.y + child.frame.height + w.value);
  }
  return right > originX + s.viewportX && bottom <= originY + s.viewportY;
}

// Shared by slider and split divider; `vertical` is false for the divider, so up and down give it
// nothing. Arrows are relative and may leave 0..1, which valueIntent later clamps, while Home and
// End are absolute.
std::optional<float> valueForKey(const WidgetKeyboardEvent& e, float value, bool vertical) noexcept {
  if (e.phase != 0 || !noControlOptionCommand(e)) return std::nullopt;
  const float step = e.shift ? 0.1f : 0.05f;
  if (keyNameIs(e.key, "arrowleft")) return value - step;
  if (keyNameIs(e.key, "arrowright")) return value + step;
  if (vertical && keyNameIs(e.key, "arrowdown")) return value - step;
  if (vertical && keyNameIs(e.key, "arrowup")) return value + step;
  if (keyNameIs(e.key, "home")) return 0.f;
  if (keyNameIs(e.key, "end")) return 1.f;
  return std::nullopt;
}

bool isTreeItemRole(const Widget& w) noexcept { return w.role == static_cast<uint8_t>(WidgetRole::treeitem); }

bool isLineBreak(char c) noexcept { return c == '\r' || c == '\n'; }

}  // namespace

std::string_view widgetControlIntentKindName(WidgetControlIntentKind kind) noexcept {
#define VORLIN_WIDGET_CONTROL_INTENT_NAME(name) #name,
  static constexpr std::string_view kNames[] = {VORLIN_WIDGET_CONTROL_INTENT_KINDS(VORLIN_WIDGET_CONTROL_INTENT_NAME)};
#undef VORLIN_WIDGET_CONTROL_INTENT_NAME
  const auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : std::string_view{};
}

bool keyNameIs(std::string_view key, std::string_view name) noexcept {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (lowerAscii(key[i]) != lowerAscii(name[i])) return false;
  }
  return true;
}

bool isWidgetActivationKey(std::string_view key) noexcept { return keyNameIs(key, "space") || keyNameIs(key, "enter"); }

bool isWidgetMenuOpenArrowKey(std::string_view key) noexcept {
  return keyNameIs(key, "arrowup") || keyNameIs(key, "arrowdown");
}

std::optional<TextEditEvent> WidgetKeyboardEvent::textEditEvent() const noexcept {
  // A ready edit wins over everything else, whatever the phase or modifiers.
  if (edit) return edit;
  if (phase >= 2) {
    // Option doesn't block typed text, since on some keyboard layouts it is needed to type
    // characters.
    if (!text.empty() && !control && !command) return TextEditEvent::insertOf(text);
    return std::nullopt;
  }
  if (phase != 0) return std::nullopt;
  const bool left = keyNameIs(key, "arrowleft");
  const bool right = keyNameIs(key, "arrowright");
  const bool backspace = keyNameIs(key, "backspace");
  const bool del = keyNameIs(key, "delete");
  // Word edits need exactly one of Control and Option; with both held, none of the rules below
  // makes an edit.
  const bool oneOfControlOption = control != option;
  if (keyNameIs(key, "a") && (control || command) && !option && !shift) {
    // The text's length isn't known here, so the largest offset stands for its end.
    return TextEditEvent::selectionOf(0, std::numeric_limits<uint64_t>::max(), false);
  }
  if ((left || right) && oneOfControlOption && !command) {
    return TextEditEvent::moveOf(left ? TextMoveDirection::word_left : TextMoveDirection::word_right, shift);
  }
  if ((backspace || del) && oneOfControlOption && !command && !shift) {
    return TextEditEvent::of(backspace ? TextEditEventKind::delete_word_backward
                                       : TextEditEventKind::delete_word_forward);
  }
  if ((left || right) && command && !option) {
    return TextEditEvent::moveOf(left ? TextMoveDirection::start : TextMoveDirection::end, shift);
  }
  // From here on only Shift may be held. Control+Shift+Backspace, which the word rule turned down,
  // ends here instead of deleting a single character.
  if (control || option || command) return std::nullopt;
  if (backspace) return TextEditEvent::of(TextEditEventKind::delete_backward);
  if (del) return TextEditEvent::of(TextEditEventKind::delete_forward);
  if (left) return TextEditEvent::moveOf(TextMoveDirection::left, shift);
  if (right) return TextEditEvent::moveOf(TextMoveDirection::right, shift);
  if (keyNameIs(key, "home")) return TextEditEvent::moveOf(TextMoveDirection::start, shift);
  if (keyNameIs(key, "end")) return TextEditEvent::moveOf(TextMoveDirection::end, shift);
  return std::nullopt;
}

std::optional<TextEditEvent> sanitizedSingleLineTextInputEvent(WidgetKind kind, const TextEditEvent& event) noexcept {
  const auto k = static_cast<uint8_t>(kind);
  // Relies on the enum order: a kind placed between text_input and combo_box would be treated as
  // single-line too.
  if (k < static_cast<uint8_t>(WidgetKind::text_input) || k > static_cast<uint8_t>(WidgetKind::combo_box)) {
    return event;
  }
  const bool insert = event.kind == TextEditEventKind::insert;
  if (!insert && event.kind != TextEditEventKind::set_composition) return event;
  const std::string_view text = event.text;
  // Without line breaks the event keeps its own text and the scratch isn't written, so an earlier
  // result stays intact.
  if (text.find_first_of("\r\n") == std::string_view::npos) return event;
  // A paste larger than the scratch goes through whole rather than cut.
  if (text.size() > kSanitizedTextEditBytes) return event;
  char* out = LazyTls<SanitizedTextEditScratch>::get()->bytes;
  // A missing cursor, or one past the end, counts as the end of the text.
  const uint64_t cursor = event.cursor && *event.cursor <= text.size() ? *event.cursor : text.size();
  uint64_t n = 0, newCursor = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The new cursor is the number of bytes kept before the old one: in "a\nb" with the cursor at
    // 2, only "a" was kept by then, so it becomes 1 in "ab".
    if (i == cursor) newCursor = n;
    if (!isLineBreak(text[i])) out[n++] = text[i];
  }
  // The loop stops before this offset, so a cursor at the end has to be set here.
  if (cursor == text.size()) newCursor = n;
  TextEditEvent cleaned = event;
  cleaned.text = {out, n};
  if (insert) {
    if (n == 0) return std::nullopt;
    return cleaned;
  }
  cleaned.cursor.reset();
  // A composition without a cursor stays without one. Unlike an insert, a composition left empty
  // is still returned.
  if (event.cursor || newCursor != n) cleaned.cursor = newCursor;
  return cleaned;
}

std::optional<float> widgetSliderKeyboardValue(const WidgetKeyboardEvent& event, float value) noexcept {
  return valueForKey(event, value, true);
}

std::optional<float> widgetSplitDividerKeyboardValue(const WidgetKeyboardEvent& event, float value) noexcept {
  return valueForKey(event, value, false);
}

WidgetControlIntent widgetScrollKeyboardIntent(const Widget& widget, const WidgetKeyboardEvent& event) noexcept {
  if (event.phase != 0 || !noControlOptionCommand(event) || widget.disabled != 0) return {};
  if (keyNameIs(event.key, "home")) return intentOf(WidgetControlIntentKind::scroll_to_start);
  if (keyNameIs(event.key, "end")) return intentOf(WidgetControlIntentKind::scroll_to_end);
  const ScrollSteps s = scrollStepsOf(widget);
  const uint8_t shape = scrollShape(widget);
  const bool up = keyNameIs(event.key, "arrowup"), down = keyNameIs(event.key, "arrowdown");
  const bool left = keyNameIs(event.key, "arrowleft"), right = keyNameIs(event.key, "arrowright");
  const bool pageUp = keyNameIs(event.key, "pageup"), pageDown = keyNameIs(event.key, "pagedown");
  const float sign = (up || left || pageUp) ? -1.f : 1.f;
  if (!(up || down || left || right || pageUp || pageDown)) return {};
  const bool page = pageUp || pageDown;
  // Only a container with both axes tells the arrows apart, and its page keys stay vertical. With
  // one axis every key follows it: in a vertical list the left arrow scrolls up a step, in a
  // horizontal one the down arrow scrolls right.
  const bool sideways = shape == 1 || (shape == 2 && (left || right));
  if (sideways) return scrollByIntent(sign * (page ? s.pageX : s.stepX), 0);
  return scrollByIntent(0, sign * (page ? s.pageY : s.stepY));
}

WidgetControlIntent widgetKeyboardControlIntent(const Widget& widget, const WidgetKeyboardEvent& event) noexcept {
  if (event.phase != 0 || !noControlOptionCommand(event) || widget.disabled != 0) return {};
  const std::string_view key = event.key;
  const bool activation = isWidgetActivationKey(key);
  // Keys that this block doesn't take go on to the rules for the widget's kind.
  if (isTreeItemRole(widget)) {
    if (activation) return selectIntent(widget);
    const bool left = keyNameIs(key, "arrowleft"), right = keyNameIs(key, "arrowright");
    const bool moving = left || right || keyNameIs(key, "home") || keyNameIs(key, "end") || keyNameIs(key, "arrowup") ||
                        keyNameIs(key, "arrowdown");
    // Has to come before the toggle test: a right arrow that has just moved focus onto a collapsed
    // item selects it, and would otherwise expand it with the same key press.
    if (moving && event.focusMoved) return selectIntent(widget);
    // Without an `expanded` state there is nothing to toggle. Right only opens a closed item and
    // left only closes an open one.
    if (moving && widget.expanded && ((right && *widget.expanded == 0) || (left && *widget.expanded != 0))) {
      return intentOf(WidgetControlIntentKind::toggle);
    }
  }
  // Comes before the switch, which has no case for the scrolling kinds.
  if (isScrollContainerKind(widget)) return widgetScrollKeyboardIntent(widget, event);
  switch (widget.kind) {
    case K::accordion:
    case K::toggle_button:
    case K::toggle_icon_button:
    case K::checkbox:
    case K::switch_:
      return activation ? intentOf(WidgetControlIntentKind::toggle) : WidgetControlIntent{};
    case K::button:
    case K::icon_button:
      return activation ? intentOf(WidgetControlIntentKind::press) : WidgetControlIntent{};
    case K::select:
    case K::combo_box: {
      const bool open = widget.expanded && *widget.expanded != 0;
      // Arrows open a closed list only; once it is open they give no intent, while Space and Enter
      // still press.
      if (activation || (isWidgetMenuOpenArrowKey(key) && !open)) return intentOf(WidgetControlIntentKind::press);
      return {};
    }
    case K::menu_item:
    case K::list_item:
    case K::data_cell:
    case K::segmented_control:
    case K::radio:
      return activation ? selectIntent(widget) : WidgetControlIntent{};
    case K::slider:
      if (const auto next = widgetSliderKeyboardValue(event, widget.value)) return valueIntent(widget.value, *next);
      return {};
    case K::split_divider:
      if (const auto next = widgetSplitDividerKeyboardValue(event, widget.value)) {
        return valueIntent(widget.value, *next);
      }
      return {};
    default:
      return {};
  }
}

WidgetControlIntent widgetSemanticStepControlIntent(const Widget& widget, bool decrement, bool hasIncrement,
                                                    bool hasDecrement) noexcept {
  // Each direction needs its own flag, so a widget may offer one without the other.
  if (decrement ? !hasDecrement : !hasIncrement) return {};
  const float sign = decrement ? -1.f : 1.f;
  // A range test over the enum's order: moving a scrolling kind out of it would cost that kind its
  // page steps.
  if (widget.kind >= K::grid && widget.kind <= K::virtual_list) {
    const ScrollSteps s = scrollStepsOf(widget);
    const uint8_t shape = scrollShape(widget);
    // No arrow key names the axis here, so with both axes the extent of the content decides.
    const bool sideways = shape == 1 || (shape == 2 && pagesHorizontally(widget, s));
    if (sideways) return scrollByIntent(sign * s.pageX, 0);
    return scrollByIntent(0, sign * s.pageY);
  }
  // The same step as an arrow key without Shift; from 0.98 up, the value stops at 1.
  if (widget.kind == K::slider) return valueIntent(widget.value, widget.value + sign * 0.05f);
  return {};
}

}  // namespace vorlin::events
