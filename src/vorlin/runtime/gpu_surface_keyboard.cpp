#include "vorlin/runtime/gpu_surface_keyboard.hpp"

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_command.hpp"
#include "vorlin/runtime/canvas_widget_tooltips.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/gpu_surface_input.hpp"
#include "vorlin/runtime/gpu_surface_keyboard_steps.hpp"
#include "vorlin/view/view_widget_key_intents.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::gpu_surface_keyboard {

using namespace gpu_surface_input;
namespace keys = view_widget_key_intents;
using keys::KeyInputKind;

namespace {

bool shortcutModifier(const platform::types::Modifiers& m) noexcept { return m.primary || m.command || m.control; }

// A keyboard record of view `v` for widget `id` (0: none), with the
// input's key, text and modifiers. The label is the input's, which the
// caller keeps through the dispatch: the application may close the view
// while it handles an earlier event.
CanvasWidgetKeyboardEvent recordOf(const view::RuntimeView& v, const GpuSurfaceInput& input, uint64_t id,
                                   uint8_t phase) noexcept {
  CanvasWidgetKeyboardEvent e{};
  e.windowId = v.windowId;
  e.label = input.label;
  e.widgetId = id;
  e.hasWidgetId = id != 0;
  e.key = input.key;
  e.text = input.text;
  e.phase = phase;
  e.modifiers = input.modifiers;
  return e;
}

// Node `index` as the record's widget, with its focus target; false when
// the node cannot take focus (hidden, disabled, gone).
bool targetRecord(const view::RuntimeView& v, const GpuSurfaceInput& input, size_t index, uint8_t phase,
                  CanvasWidgetKeyboardEvent& out) noexcept {
  const auto target = widget_routing::focusTargetFromLayoutNode(v.widgets.layoutNodes.span(), index);
  if (!target.present) return false;
  out = recordOf(v, input, v.widgets.layoutNodes[index].widget.id, phase);
  out.focusTarget = target;
  out.hasFocusTarget = true;
  return true;
}

// The focused widget's key event: the window open, the view focused, a
// widget focused, and not a list item the pointer focused (its keys are
// the list's, not its own).
bool focusedKeyRecord(const Runtime& rt, const view::RuntimeView& v, const GpuSurfaceInput& input, uint8_t phase,
                      CanvasWidgetKeyboardEvent& out) noexcept {
  const auto& w = v.widgets;
  if (!windowOpen(rt, input.windowId) || !v.focused || w.focusedWidgetId == 0) return false;
  const auto index = view_widget_tree::findWidgetNode(v, w.focusedWidgetId);
  if (!index) return false;
  const Widget& widget = w.layoutNodes[*index].widget;
  if (w.focusedWidgetId != w.focusVisibleWidgetId && widget.kind == WidgetKind::list_item &&
      widget.role != static_cast<uint8_t>(WidgetRole::treeitem)) {
    return false;
  }
  return targetRecord(v, input, *index, phase, out);
}

// Enter or Space on any widget, and the arrows that open a closed select or
// combo field, run the widget's command before its key event.
uint64_t activatedCommandWidget(const view::RuntimeView& v, const CanvasWidgetKeyboardEvent& k) noexcept {
  const auto& m = k.modifiers;
  if (k.phase != 0 || m.control || m.option || m.primary || m.command || !k.hasWidgetId) return 0;
  if (events::isWidgetActivationKey(k.key)) return k.widgetId;
  if (!events::isWidgetMenuOpenArrowKey(k.key) || k.firstFlag) return 0;
  const auto index = view_widget_tree::findWidgetNode(v, k.widgetId);
  if (!index) return 0;
  const Widget& w = v.widgets.layoutNodes[*index].widget;
  if (w.kind != WidgetKind::select && w.kind != WidgetKind::combo_box) return 0;
  return w.expanded && *w.expanded != 0 ? 0 : k.widgetId;
}

// Steps 7 and 8 for the focused widget's key event: the tooltip Enter or
// Space cuts, then the key's control intent, repainted.
Status applyControlKey(Runtime& rt, size_t viewIndex, const CanvasWidgetKeyboardEvent& k) noexcept {
  if (k.phase != 0) return {};
  view::RuntimeView& v = rt.views[viewIndex];
  const auto index = view_widget_tree::findWidgetNode(v, k.widgetId);
  if (!index) return {};
  const events::WidgetKeyboardEvent e = keys::widgetKeyboardEventOf(k.key, k.text, 0, k.firstFlag, k.modifiers);
  if (keys::cutCanvasWidgetTooltipForActivation(v, *index, view_widget_tree::canvasWidgetOwnedTooltipIndex(v, *index),
                                                e)) {
    VORLIN_TRY(canvas_widget_events::commitCanvasTooltipVisibility(rt, viewIndex));
  }
  if (!canvasView(rt, viewIndex)) return {};
  view::RuntimeView& now = rt.views[viewIndex];
  const auto at = view_widget_tree::findWidgetNode(now, k.widgetId);
  if (!at) return {};
  const auto change = VORLIN_TRY(keys::applyCanvasWidgetKeyControlIntent(now, *at, e));
  if (!change.dirty) return {};
  if (change.animation) {
    const uint64_t clock =
        now.timing.timestampNs > now.timing.inputTimestampNs ? now.timing.timestampNs : now.timing.inputTimestampNs;
    view_widget_control::scheduleCanvasWidgetToggleAnimation(now, clock, *change.animation);
  }
  if (change.scrolled) {
    VORLIN_TRY(canvas_widget_events::reconcileCanvasContentMoved(
        rt, viewIndex, canvas_widget_events::CanvasTooltipIntentReason::contentMoved()));
  }
  return canvas_widget_events::invalidateForCanvasWidgetDirty(rt, viewIndex, *change.dirty);
}

// The edit a text, composition or typed key carries into a text input.
void attachTextEdit(KeyInputKind kind, const GpuSurfaceInput& input, CanvasWidgetKeyboardEvent& e) noexcept {
  using text_interaction::TextEditEvent;
  using text_interaction::TextEditEventKind;
  switch (kind) {
    case KeyInputKind::composition_update:
      e.textEdit = TextEditEvent::compositionOf(
          input.text, input.hasCompositionCursor ? std::optional<uint64_t>(input.compositionCursor) : std::nullopt);
      break;
    case KeyInputKind::composition_commit:
      e.textEdit = TextEditEvent::of(TextEditEventKind::commit_composition);
      break;
    case KeyInputKind::composition_cancel:
      e.textEdit = TextEditEvent::of(TextEditEventKind::cancel_composition);
      break;
    default:
      e.edit.text = input.text;
      e.hasEdit = true;
      break;
  }
}

// Whether the input's text (or composition) is one for a text input.
bool carriesText(KeyInputKind kind, const GpuSurfaceInput& input) noexcept {
  if (keys::isCompositionKind(kind)) return true;
  if (kind != KeyInputKind::key_down && kind != KeyInputKind::text_insert) return false;
  return !std::string_view(input.text).empty() && !shortcutModifier(input.modifiers);
}

}  // namespace

Status runKeyboardSteps(Runtime& rt, const GpuSurfaceInput& input, KeyOutcome& out) noexcept {
  const KeyInputKind kind = keys::keyInputKindOf(kindBits(input));
  const std::string_view label = input.label;
  const bool keyInput = kind == KeyInputKind::key_down || kind == KeyInputKind::key_up;
  if (kind != KeyInputKind::other && label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  if (label.empty()) return {};
  const auto found = canvas_frame::runtimeFindViewIndex(rt, input.windowId, label);
  if (!found || !canvasView(rt, *found)) return {};
  const size_t viewIndex = *found;
  const bool keyDown = kind == KeyInputKind::key_down;

  // 1. Plain keys of a composition the runtime keeps for this surface.
  const bool guarded =
      keyInput && !shortcutModifier(input.modifiers) && rt.composition.belongsTo(input.windowId, label);
  // 2. Dropped repeats and releases.
  bool dropped = false;
  if (keyInput) {
    auto& w = rt.views[viewIndex].widgets;
    if (w.swallowTabUntilRelease && events::keyNameIs(input.key, "tab")) {
      dropped = true;
      if (!keyDown) w.swallowTabUntilRelease = false;
    } else if (w.swallowPasteKeyRelease && events::keyNameIs(input.key, "v")) {
      w.swallowPasteKeyRelease = false;
      dropped = !keyDown;
    }
  }
  const bool keySteps = keyInput && !guarded && !dropped;

  // 3 and 4. A surface closed, else focus moved.
  bool focusMoved = false;
  if (keySteps && keyDown) {
    out.dismissedId = VORLIN_TRY(gpu_surface_keyboard_steps::closeSurfaceFromKey(rt, viewIndex, input));
    if (out.dismissedId == 0)
      focusMoved = VORLIN_TRY(gpu_surface_keyboard_steps::moveFocusFromKey(rt, viewIndex, input));
  }
  const bool dismissed = out.dismissedId != 0;

  // 5 to 9. The focused widget's key event.
  if (keySteps && !dismissed && canvasView(rt, viewIndex)) {
    CanvasWidgetKeyboardEvent& key = out.keyEvent;
    out.hasKeyEvent = focusedKeyRecord(rt, rt.views[viewIndex], input, keyDown ? 0 : 1, key);
    // The key moved focus: it belongs to the newly focused widget and edits
    // nothing there (the Tab that entered a code editor indents nothing).
    key.firstFlag = out.hasKeyEvent && focusMoved;
    if (keyDown) {
      // Copy needs no widget: a view-level record stands in for the key.
      CanvasWidgetKeyboardEvent viewKey = recordOf(rt.views[viewIndex], input, 0, 0);
      (void)VORLIN_TRY(
          gpu_surface_keyboard_steps::applyClipboardShortcut(rt, viewIndex, input, out.hasKeyEvent ? &key : &viewKey));
      if (out.hasKeyEvent && key.pasteNode) {
        // The terminal's paste: the key's release is the paste's, not the
        // terminal's.
        key.firstFlag = false;
        rt.views[viewIndex].widgets.swallowPasteKeyRelease = true;
      }
    }
    if (out.hasKeyEvent) {
      VORLIN_TRY(applyControlKey(rt, viewIndex, key));
      if (!key.firstFlag) {
        key.applied = true;
        VORLIN_TRY(canvas_widget_events::updateCanvasWidgetTextFromKeyboard(rt, key));
      }
      if (canvasView(rt, viewIndex)) out.commandWidgetId = activatedCommandWidget(rt.views[viewIndex], key);
    } else if (rt.views[viewIndex].focused) {
      // No widget took the key: the view hears of it. A widget the key may
      // not reach (a list item the pointer focused) is not named.
      out.viewEvent = recordOf(rt.views[viewIndex], input, 0, keyDown ? 0 : 1);
      out.hasViewEvent = true;
    }
  }
  if (!canvasView(rt, viewIndex)) return {};

  // 10. The input method's rules, then text for a text input.
  view::RuntimeView& v = rt.views[viewIndex];
  const keys::CanvasImeRuling ruling = keys::applyCanvasImeRules(v, kind, input, &rt.composition);
  bool routed = false;
  if (carriesText(kind, input) && !(kind == KeyInputKind::key_down && dropped) && !ruling.suppressed &&
      !ruling.toApplication && !dismissed &&
      !(keys::isCompositionKind(kind) && rt.composition.belongsTo(input.windowId, label))) {
    uint64_t target = v.widgets.focusedWidgetId;
    if (keys::isCompositionKind(kind) && keys::canvasWidgetIsTextInput(v, v.widgets.imeTargetWidgetId)) {
      target = v.widgets.imeTargetWidgetId;
    }
    const auto index = target != 0 ? view_widget_tree::findWidgetNode(v, target) : std::nullopt;
    CanvasWidgetKeyboardEvent& text = out.textEvent;
    if (index && v.focused && windowOpen(rt, input.windowId) && keys::canvasWidgetIsTextInput(v, target) &&
        targetRecord(v, input, *index, 2, text)) {
      attachTextEdit(kind, input, text);
      text.applied = true;
      out.hasTextEvent = true;
      routed = true;
      VORLIN_TRY(canvas_widget_events::updateCanvasWidgetTextFromKeyboard(rt, text));
      if (canvasView(rt, viewIndex)) keys::noteCanvasImeTextEvent(rt.views[viewIndex], kind, target);
    }
  }
  if (!canvasView(rt, viewIndex)) return {};

  // 11. The echo of an activating Space or Enter.
  view::RuntimeView& after = rt.views[viewIndex];
  const bool consumed = keys::takeCanvasActivationEcho(after, kind, input, guarded);

  // 12.4. The runtime's composition, and text no text input took.
  if (kind == KeyInputKind::other || routed || ruling.suppressed || dismissed || (keyInput && dropped)) return {};
  const auto appText = keys::advanceRuntimeComposition(rt.composition, kind, input);
  if (!appText || appText->empty() || !after.focused) return {};
  if (consumed && kind != KeyInputKind::composition_commit && !ruling.toApplication) return {};
  CanvasWidgetKeyboardEvent& app = out.appTextEvent;
  app = recordOf(after, input, after.widgets.focusedWidgetId, 2);
  app.text = *appText;
  app.edit.text = *appText;
  app.hasEdit = true;
  out.hasAppTextEvent = true;
  return {};
}

Status deliverKeyboardEvents(Runtime& rt, const App& app, const GpuSurfaceInput& input, KeyOutcome& keys) noexcept {
  const auto deliver = [&](const CanvasWidgetKeyboardEvent& k) noexcept {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_keyboard;
    e.keyboard = k;
    return flow::dispatchEvent(rt, app, e);
  };
  if (keys.commandWidgetId != 0) {
    if (const auto v = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label)) {
      VORLIN_TRY(canvas_widget_events::dispatchCanvasWidgetCommandForId(rt, app, *v, keys.commandWidgetId));
    }
  }
  if (keys.hasKeyEvent) {
    VORLIN_TRY(deliver(keys.keyEvent));
    // An undo or redo that takes more than one step goes on once its first
    // step reached the application.
    if (keys.keyEvent.historyReplay) {
      VORLIN_TRY(canvas_widget_events::continueCanvasWidgetTextHistoryCommand(rt, app, keys.keyEvent));
    }
  }
  if (keys.hasViewEvent) VORLIN_TRY(deliver(keys.viewEvent));
  if (keys.hasTextEvent) VORLIN_TRY(deliver(keys.textEvent));
  if (keys.hasAppTextEvent) VORLIN_TRY(deliver(keys.appTextEvent));
  return {};
}

}  // namespace vorlin::runtime::gpu_surface_keyboard
