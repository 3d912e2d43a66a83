#include "vorlin/runtime/gpu_surface_keyboard.hpp"

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/gpu_surface_input.hpp"
#include "vorlin/runtime/gpu_surface_keyboard_steps.hpp"
#include "vorlin/view/view_widget_focus.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::gpu_surface_keyboard {

using namespace gpu_surface_input;

namespace {

// The keyboard record for the focused widget of view `viewIndex`, with its
// focus target; none when the window is closed, the view is not focused,
// nothing is focused, or a list item the pointer focused would get keys.
bool buildFocusedKeyEvent(const Runtime& rt, size_t viewIndex, const GpuSurfaceInput& input, uint8_t phase,
                          CanvasWidgetKeyboardEvent& out) noexcept {
  if (!windowOpen(rt, input.windowId) || !canvasView(rt, viewIndex)) return false;
  const view::RuntimeView& v = rt.views[viewIndex];
  const auto& w = v.widgets;
  if (!v.focused || w.focusedWidgetId == 0) return false;
  const auto index = view_widget_tree::findWidgetNode(v, w.focusedWidgetId);
  if (!index) return false;
  const Widget& widget = w.layoutNodes[*index].widget;
  if (w.focusedWidgetId != w.focusVisibleWidgetId && widget.kind == WidgetKind::list_item &&
      widget.role != static_cast<uint8_t>(WidgetRole::treeitem)) {
    return false;
  }
  const auto target = widget_routing::focusTargetFromLayoutNode(w.layoutNodes.span(), *index);
  if (!target.present) return false;
  out = {};
  out.windowId = v.windowId;
  // The input's bytes, which the caller keeps through the dispatch: the
  // application may close the view while it handles an earlier event.
  out.label = input.label;
  out.widgetId = w.focusedWidgetId;
  out.hasWidgetId = true;
  out.key = input.key;
  out.text = input.text;
  out.phase = phase;
  out.modifiers = input.modifiers;
  out.focusTarget = target;
  out.hasFocusTarget = true;
  return true;
}

}  // namespace

Status runKeyboardBranch(Runtime& rt, const GpuSurfaceInput& input, KeyOutcome& out) noexcept {
  const uint8_t kind = kindBits(input);
  const std::string_view label = input.label;
  const bool textKind = kind == static_cast<uint8_t>(GpuSurfaceInputKind::key_down) ||
                        kind == static_cast<uint8_t>(GpuSurfaceInputKind::text_insert);
  if (!keyKind(input) && !textKind) return {};
  if (label.empty()) return {};
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  const auto found = canvas_frame::runtimeFindViewIndex(rt, input.windowId, label);
  if (!found || !canvasView(rt, *found) || !rt.views[*found].focused) return {};
  const size_t viewIndex = *found;
  const bool keyDown = kind == static_cast<uint8_t>(GpuSurfaceInputKind::key_down);

  if (keyKind(input)) {
    // A Tab that moved focus into a widget keeping Tab for itself: its
    // repeats and its release are dropped, the release ending that.
    auto& w = rt.views[viewIndex].widgets;
    if (w.swallowTabUntilRelease && canvas_widget_runtime::canvasWidgetKeyNameIs(input.key, "tab")) {
      if (!keyDown) w.swallowTabUntilRelease = false;
      return {};
    }
    bool focusMoved = false;
    if (keyDown) {
      out.dismissedId = VORLIN_TRY(gpu_surface_keyboard_steps::closeSurfaceFromKey(rt, viewIndex, input));
      if (out.dismissedId != 0) return {};
      focusMoved = VORLIN_TRY(gpu_surface_keyboard_steps::moveFocusFromKey(rt, viewIndex, input));
    }
    CanvasWidgetKeyboardEvent& key = out.keyEvent;
    out.hasKeyEvent = buildFocusedKeyEvent(rt, viewIndex, input, keyDown ? 0 : 1, key);
    // The first flag says the key moved keyboard focus: it belongs to the
    // newly focused widget and edits nothing there (the Tab that entered a
    // code editor indents nothing).
    key.firstFlag = focusMoved;
    if (keyDown) {
      (void)VORLIN_TRY(
          gpu_surface_keyboard_steps::applyClipboardShortcut(rt, viewIndex, input, out.hasKeyEvent ? &key : nullptr));
    }
    if (out.hasKeyEvent && !focusMoved) {
      key.applied = true;
      VORLIN_TRY(canvas_widget_events::updateCanvasWidgetTextFromKeyboard(rt, key));
    }
  }

  // Typed text without a shortcut modifier goes into the focused text input.
  const auto& m = input.modifiers;
  if (!textKind || input.text.empty() || m.primary || m.command || m.control) return {};
  CanvasWidgetKeyboardEvent& text = out.textEvent;
  if (!buildFocusedKeyEvent(rt, viewIndex, input, 2, text)) return {};
  if (!widget_kinds::isTextInputKind(text.focusTarget.kind)) return {};
  text.edit.text = input.text;
  text.hasEdit = true;
  text.applied = true;
  out.hasTextEvent = true;
  VORLIN_TRY(canvas_widget_events::updateCanvasWidgetTextFromKeyboard(rt, text));
  return {};
}

}  // namespace vorlin::runtime::gpu_surface_keyboard
