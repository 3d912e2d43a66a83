/*
 * Turns one key, text or composition input into changes on a canvas view's widgets, input-method
 * state, tooltips and activation memory. A raw kind byte becomes a KeyInputKind and a key becomes
 * a WidgetKeyboardEvent, whose control intent is then carried out on one node. Between inputs the
 * state lives in view.widgets (composition target, grace, echo) and in the caller's
 * RuntimeComposition. Grace, echo and the cancelled flag each last for one input: reading them
 * resets them, so applyCanvasImeRules and takeCanvasActivationEcho must see inputs one by one, in
 * arrival order.
 */
#include "vorlin/view/view_widget_key_intents.hpp"

#include <cmath>

#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::view_widget_key_intents {

namespace {

using platform::types::GpuSurfaceInput;
using platform::types::Modifiers;

// Option is left out on purpose of the test's callers: text typed with Option held still counts as
// text in advanceRuntimeComposition.
bool shortcutModifier(const Modifiers& m) noexcept { return m.primary || m.command || m.control; }

// Enter or Space with neither Control, Option nor Command (Shift allowed).
bool plainActivation(const events::WidgetKeyboardEvent& e) noexcept {
  // Primary needs no test of its own, because widgetKeyboardEventOf folds it into command. An
  // event built another way must do the same, or Primary+Enter would pass as plain.
  return e.phase == 0 && !e.control && !e.option && !e.command && events::isWidgetActivationKey(e.key);
}

// After a change of one node made here: the semantics again, a new tree
// revision, and the node's area.
Result<std::optional<Rect>> settled(view::RuntimeView& view, size_t index) noexcept {
  // An error here leaves before the area is computed, while the caller's change to the node stays
  // in place.
  VORLIN_TRY(view_widget_scroll::noteCanvasWidgetNodesChanged(view));
  return view_widget_tree::canvasWidgetDirtyBounds(view, index, view.widgets.layoutNodes[index].frame);
}

// Carries out one intent on node `index`, which the caller has checked against the node count. An
// empty optional is success with nothing to repaint from here, not a failure. Tree rows and plain
// values are written directly and finished by settled(); the other intents go to the control and
// scroll operations, which return their own area.
Result<std::optional<Rect>> applyIntent(view::RuntimeView& view, size_t index,
                                        const events::WidgetControlIntent& intent) noexcept {
  using K = events::WidgetControlIntentKind;
  WidgetLayoutNode& node = view.widgets.layoutNodes[index];
  Widget& w = node.widget;
  switch (intent.kind) {
    case K::press:
      // Activation is the command the dispatch sends with the key event.
      return std::optional<Rect>{};
    case K::toggle:
      if (w.role == static_cast<uint8_t>(WidgetRole::treeitem)) {
        // `expanded` is optional: a row without it has no open or closed state, so a toggle leaves
        // it alone rather than giving it one.
        if (w.disabled != 0 || !w.expanded) return std::optional<Rect>{};
        w.expanded = static_cast<uint8_t>(*w.expanded != 0 ? 0 : 1);
        return settled(view, index);
      }
      return view_widget_control::toggleCanvasWidgetBooleanControl(view, w.id);
    case K::select:
      return view_widget_control::setCanvasWidgetSelected(view, w.id);
    case K::set_value: {
      if (!intent.value) return std::optional<Rect>{};
      // The fraction belongs to the split, not to its divider, so the change goes to the parent
      // node. A divider without a parent falls through and is handled as a plain value.
      if (w.kind == WidgetKind::split_divider && node.hasParent != 0) {
        if (node.parent >= view.widgets.layoutNodes.size()) return std::optional<Rect>{};
        return view_widget_control::applyCanvasWidgetSplitFractionMoved(view, node.parent, true, *intent.value);
      }
      // Clamps to 0..1 before comparing, so pushing past an end is no change: at value 1 an intent
      // of 1.05 becomes 1, equals the stored value, and returns without refreshing the semantics.
      const float value = std::fmin(std::fmax(*intent.value, 0.f), 1.f);
      if (!(value == value) || value == w.value) return std::optional<Rect>{};
      w.value = value;
      return settled(view, index);
    }
    // Each axis reports its own area and the result covers both. Vertical runs first; if it fails,
    // horizontal is not tried.
    case K::scroll_by: {
      const auto vertical = VORLIN_TRY(view_widget_scroll::applyCanvasWidgetScrollAxis(
          view_widget_scroll::ScrollAxis::vertical, view, index, intent.scrollDy, false, false));
      const auto horizontal = VORLIN_TRY(view_widget_scroll::applyCanvasWidgetScrollAxis(
          view_widget_scroll::ScrollAxis::horizontal, view, index, intent.scrollDx, false, false));
      return view_widget_tree::uniteCanvasDirtyBounds(vertical, horizontal);
    }
    case K::scroll_to_start:
    case K::scroll_to_end:
      return view_widget_scroll::applyCanvasWidgetScrollKeyboardTarget(view, index, intent.kind == K::scroll_to_end);
  }
  return std::optional<Rect>{};
}

std::string_view textOf(const GpuSurfaceInput& input) noexcept { return input.text; }

}  // namespace

KeyInputKind keyInputKindOf(uint8_t kindBits) noexcept {
  using I = platform::types::GpuSurfaceInputKind;
  // The high four bits are masked off before the cast, so 0x13 and 0x03 give the same kind.
  switch (static_cast<I>(kindBits & 0x0f)) {
    case I::key_down:
      return KeyInputKind::key_down;
    case I::key_up:
      return KeyInputKind::key_up;
    case I::text_insert:
      return KeyInputKind::text_insert;
    case I::composition_update:
      return KeyInputKind::composition_update;
    case I::composition_commit:
      return KeyInputKind::composition_commit;
    case I::composition_cancel:
      return KeyInputKind::composition_cancel;
    default:
      return KeyInputKind::other;
  }
}

events::WidgetKeyboardEvent widgetKeyboardEventOf(std::string_view key, std::string_view text, uint8_t phase,
                                                  bool focusMoved, const Modifiers& m) noexcept {
  events::WidgetKeyboardEvent e;
  e.key = key;
  e.text = text;
  e.phase = phase;
  e.focusMoved = focusMoved;
  e.shift = m.shift;
  e.control = m.control;
  e.option = m.option;
  e.command = m.command || m.primary;
  return e;
}

Result<CanvasKeyControlChange> applyCanvasWidgetKeyControlIntent(view::RuntimeView& view, size_t index,
                                                                 const events::WidgetKeyboardEvent& event) noexcept {
  CanvasKeyControlChange change;
  if (event.phase != 0 || index >= view.widgets.layoutNodes.size()) return change;
  const Widget& w = view.widgets.layoutNodes[index].widget;
  // The thumb's two ends as they are before the switch flips.
  if (plainActivation(event)) change.animation = view_widget_control::canvasWidgetToggleAnimation(view, w.id);
  const events::WidgetControlIntent intent = events::widgetKeyboardControlIntent(w, event);
  if (!intent.present) return change;
  // Taken from the node's kind, not from the outcome: it is set even when the scroll returns no
  // area.
  change.scrolled = w.kind == WidgetKind::scroll;
  change.dirty = VORLIN_TRY(applyIntent(view, index, intent));
  return change;
}

// Returns true only if something visible went away. With tooltip 7 pending and nothing shown, the
// pending fields are cleared and the answer is false; with 7 both pending and shown, both sets are
// cleared and it is true; with 5 shown and 7 neither, nothing changes.
bool cutCanvasWidgetTooltipForActivation(view::RuntimeView& view, size_t index, std::optional<size_t> tooltip,
                                         const events::WidgetKeyboardEvent& event) noexcept {
  if (!plainActivation(event) || index >= view.widgets.layoutNodes.size()) return false;
  auto& s = view.widgets;
  const Widget& owner = s.layoutNodes[index].widget;
  if (widget_kinds::isTextInputKind(owner.kind)) return false;
  if (!tooltip || *tooltip >= s.layoutNodes.size()) return false;
  const uint64_t id = s.layoutNodes[*tooltip].widget.id;
  // Id 0 stands for "none" in the pending and shown fields, so a tooltip without an id would match
  // the empty state.
  if (id == 0) return false;
  const bool ringOwner = owner.id == s.focusVisibleWidgetId;
  if (id == s.tooltipPendingId) {
    s.tooltipPendingId = 0;
    s.tooltipPendingOwnerId = 0;
    s.tooltipPendingDeadlineNs = 0;
    if (id != s.tooltipShownId) {
      s.tooltipWarmUntilNs = 0;
      if (ringOwner) s.focusFromKeyboard = false;
      return false;
    }
  }
  if (id != s.tooltipShownId) return false;
  s.tooltipShownId = 0;
  s.tooltipShownOwnerId = 0;
  s.tooltipShownByFocus = false;
  s.tooltipTravelDeadlineNs = 0;
  s.tooltipWarmUntilNs = 0;
  if (ringOwner) s.focusFromKeyboard = false;
  return true;
}

bool canvasWidgetIsTextInput(const view::RuntimeView& view, uint64_t id) noexcept {
  if (id == 0) return false;
  const auto index = view_widget_tree::findWidgetNode(view, id);
  if (!index) return false;
  const auto nodes = view.widgets.layoutNodes.span();
  if (!widget_kinds::isTextInputKind(nodes[*index].widget.kind)) return false;
  // The kind alone is not enough: the node must also yield a focus target.
  return widget_routing::focusTargetFromLayoutNode(nodes, *index).present;
}

std::optional<std::string_view> advanceRuntimeComposition(RuntimeComposition& c, KeyInputKind kind,
                                                          const GpuSurfaceInput& input) noexcept {
  const std::string_view text = textOf(input);
  // Must be read before the switch: belongsTo needs non-empty text, so it turns false once a
  // branch clears the composition.
  const bool belongs = c.belongsTo(input.windowId, input.label);
  switch (kind) {
    case KeyInputKind::key_down:
    case KeyInputKind::text_insert:
      if (text.empty() || shortcutModifier(input.modifiers)) return std::nullopt;
      // A composition held for another surface survives this input.
      if (belongs) c.text.clear();
      return text;
    case KeyInputKind::composition_update:
      // A composition that does not fit is dropped, never kept cut.
      if (!c.text.assign(std::span<const char>(text.data(), text.size())) ||
          !c.label.assign(std::string_view(input.label))) {
        c.text.clear();
        c.label.clear();
        return std::nullopt;
      }
      c.windowId = input.windowId;
      return std::nullopt;
    case KeyInputKind::composition_commit:
      if (!text.empty()) {
        if (belongs) c.text.clear();
        return text;
      }
      if (!belongs) return std::nullopt;
      // The bytes stay in the buffer until the next update.
      {
        // The view is taken before the clear, because afterwards its size would be 0.
        const std::string_view stored = c.view();
        c.text.clear();
        return stored;
      }
    case KeyInputKind::composition_cancel:
      if (belongs) {
        c.text.clear();
        // The flag is read and dropped by the next applyCanvasImeRules call given this
        // composition. That call must therefore come before this function for the same input, or a
        // cancel would use up its own flag.
        c.cancelled = true;
      }
      return std::nullopt;
    case KeyInputKind::key_up:
    case KeyInputKind::other:
      return std::nullopt;
  }
  return std::nullopt;
}

CanvasImeRuling applyCanvasImeRules(view::RuntimeView& view, KeyInputKind kind, const GpuSurfaceInput& input,
                                    RuntimeComposition* composition) noexcept {
  CanvasImeRuling ruling;
  auto& w = view.widgets;
  // The old grace is consumed before the composition rules below run, so a grace of 2 set there
  // lasts until the next input. With grace 1, any input but a text insert also forgets the target
  // here, so a new composition is not judged by the cancelled one's text input.
  if (w.imeGrace != 0) {
    const uint8_t grace = w.imeGrace;
    w.imeGrace = 0;
    if (kind == KeyInputKind::text_insert) {
      if (grace == 2) {
        ruling.suppressed = true;
      } else if (!canvasWidgetIsTextInput(view, w.imeTargetWidgetId)) {
        w.imeTargetWidgetId = 0;
        ruling.suppressed = true;
      }
    } else if (grace == 1) {
      w.imeTargetWidgetId = 0;
    }
  }
  // While the target is gone, updates keep its id so that the following ones stay suppressed too;
  // a commit or cancel ends that. Example: target 9 is removed, then a cancel is suppressed and
  // sets grace 2, the next insert "a" is dropped, and the insert "b" after it passes.
  if (isCompositionKind(kind) && w.imeTargetWidgetId != 0 && !canvasWidgetIsTextInput(view, w.imeTargetWidgetId)) {
    ruling.suppressed = true;
    if (kind != KeyInputKind::composition_update) w.imeTargetWidgetId = 0;
    if (kind == KeyInputKind::composition_cancel) w.imeGrace = 2;
  }
  if (composition != nullptr && composition->cancelled) {
    // The label and window stay recorded after the composition ended.
    const bool sameSurface =
        composition->windowId == input.windowId && composition->label.view() == std::string_view(input.label);
    // Any input ends the memory, also one on another surface; only a text insert on the same
    // surface gets the text routed to the application.
    composition->cancelled = false;
    if (kind == KeyInputKind::text_insert && sameSurface) ruling.toApplication = true;
  }
  return ruling;
}

void noteCanvasImeTextEvent(view::RuntimeView& view, KeyInputKind kind, uint64_t targetId) noexcept {
  auto& w = view.widgets;
  switch (kind) {
    case KeyInputKind::text_insert:
    case KeyInputKind::composition_commit:
      w.imeTargetWidgetId = 0;
      break;
    case KeyInputKind::composition_update:
      w.imeTargetWidgetId = targetId;
      break;
    case KeyInputKind::composition_cancel:
      // The target id is kept, because under grace 1 applyCanvasImeRules checks whether that text
      // input still exists before letting the next insert in.
      if (w.imeTargetWidgetId != 0) w.imeGrace = 1;
      break;
    default:
      break;
  }
}

bool takeCanvasActivationEcho(view::RuntimeView& view, KeyInputKind kind, const GpuSurfaceInput& input,
                              bool guarded) noexcept {
  auto& w = view.widgets;
  const uint8_t echo = w.activationKeyEcho;
  w.activationKeyEcho = 0;
  const std::string_view text = textOf(input);
  // Tested ahead of `guarded` and the focus, so the echo is consumed even if the activation left
  // no widget focused.
  if (kind == KeyInputKind::text_insert &&
      ((echo == 1 && text == " ") || (echo == 2 && (text == "\r" || text == "\n")))) {
    return true;
  }
  if (guarded || w.focusedWidgetId == 0) return false;
  const auto index = view_widget_tree::findWidgetNode(view, w.focusedWidgetId);
  if (!index) return false;
  std::string_view key = input.key;
  if (key.empty()) {
    if (text != " ") return false;
    key = "space";
  }
  // Phase 0 is passed whatever the input's kind, so a key up is judged as its key down would be.
  const events::WidgetKeyboardEvent e = widgetKeyboardEventOf(key, {}, 0, false, input.modifiers);
  if (!events::widgetKeyboardControlIntent(w.layoutNodes[*index].widget, e).present) return false;
  // Only Space and Enter are remembered; another control key, such as an arrow that moves a
  // slider, is consumed but leaves the memory at 0. Example: Space down without text stores 1 and
  // returns true, then the insert " " matches it and is consumed.
  if (kind == KeyInputKind::key_down && text.empty()) {
    w.activationKeyEcho = events::keyNameIs(key, "space") ? 1 : events::keyNameIs(key, "enter") ? 2 : 0;
  }
  return true;
}

}  // namespace vorlin::runtime::view_widget_key_intents
