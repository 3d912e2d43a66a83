#include "vorlin/runtime/canvas_invalidation.hpp"

#include "vorlin/root/fminmax.hpp"
#include "vorlin/root/wyhash.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/view/view_widget_keyboard.hpp"
#include "vorlin/view/view_widget_text.hpp"

namespace vorlin::runtime::canvas_widget_events {

namespace {

bool isCanvas(const view::RuntimeView& v) noexcept { return v.kind == platform::types::ViewKind::gpu_surface; }

// The low and high ends of one axis of a rectangle whose size may be negative.
void span(float origin, float size, float& low, float& high) noexcept {
  low = fmin(origin, origin + size);
  high = fmax(origin, origin + size);
}

// Queues `dirty`, cut to the view, as damage in window coordinates; a cut
// with nothing left (NaN included) damages the whole view, so that a
// change is never lost to a bad rectangle. A full damage list drops the
// rectangle; the frame is still needed.
void queueViewDamage(Runtime& rt, const view::RuntimeView& v, Rect dirty) noexcept {
  rt.frameNeeded = true;
  rt.redrawLevel = 3;
  float viewLeft = 0, viewRight = 0, viewTop = 0, viewBottom = 0;
  span(v.frame.x, v.frame.width, viewLeft, viewRight);
  span(v.frame.y, v.frame.height, viewTop, viewBottom);
  float left = 0, right = 0, top = 0, bottom = 0;
  span(dirty.x, dirty.width, left, right);
  span(dirty.y, dirty.height, top, bottom);
  left = fmax(left, 0.0f);
  top = fmax(top, 0.0f);
  right = fmin(right, viewRight - viewLeft);
  bottom = fmin(bottom, viewBottom - viewTop);
  DamageRect d{viewLeft, viewTop, viewRight - viewLeft, viewBottom - viewTop};
  if (right > left && bottom > top) d = {viewLeft + left, viewTop + top, right - left, bottom - top};
  if (!rt.damage.full()) (void)rt.damage.push(d);
}

}  // namespace

void invalidateForCanvasWidgetRenderStateDirty(Runtime& rt, size_t viewIndex, std::optional<Rect> dirty) noexcept {
  if (!dirty || viewIndex >= rt.views.size() || !isCanvas(rt.views[viewIndex])) return;
  queueViewDamage(rt, rt.views[viewIndex], *dirty);
}

Status invalidateForCanvasWidgetDirty(Runtime& rt, size_t viewIndex, Rect dirty) noexcept {
  if (viewIndex >= rt.views.size()) return {};
  queueViewDamage(rt, rt.views[viewIndex], dirty);
  if (canvas_widget_display::refreshBatchOpen(rt)) {
    canvas_widget_display::markCanvasWidgetRefreshPending(rt, viewIndex);
    return {};
  }
  if (!isCanvas(rt.views[viewIndex])) return {};
  VORLIN_TRY(canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, viewIndex, true));
  if (rt.views[viewIndex].widgets.hasDisplayList) {
    VORLIN_TRY(canvas_widget_display::refreshCanvasWidgetDisplayList(rt, viewIndex));
  }
  return {};
}

void enlargeCanvasWidgetTextStorage(Runtime& rt, size_t viewIndex) noexcept {
  for (size_t i = 0; i <= viewIndex && i < rt.views.size(); ++i) {
    if (!rt.views[i].widgets.largeTextStorage) view_widget_text::useCanvasWidgetLargeTextStorage(rt.views[i]);
  }
}

namespace {

bool carriesText(const text_interaction::TextEditEvent& e) noexcept {
  return e.kind == text_interaction::TextEditEventKind::insert ||
         e.kind == text_interaction::TextEditEventKind::set_composition;
}

}  // namespace

Status updateCanvasWidgetTextFromKeyboard(Runtime& rt, CanvasWidgetKeyboardEvent& event) noexcept {
  const auto viewIndex = canvas_frame::runtimeFindViewIndex(rt, event.windowId, event.label);
  if (!viewIndex || !isCanvas(rt.views[*viewIndex]) || !event.hasWidgetId) return {};
  view::RuntimeView& v = rt.views[*viewIndex];
  std::optional<text_interaction::TextEditEvent> sent = event.textEdit;
  if (!sent && event.hasEdit) sent = text_interaction::TextEditEvent::insertOf(event.edit.text);
  event.textEdit.reset();
  const bool command = event.modifiers.command || event.modifiers.primary;
  if (event.historyReplay) {
    // An undo or redo step is applied as it came; the goal column goes.
    v.widgets.verticalCaretMemory = {};
    event.textEdit = sent;
  } else {
    const view_widget_keyboard::CanvasKeyboardInput input{.widgetId = event.widgetId,
                                                          .key = event.key,
                                                          .text = event.text,
                                                          .edit = sent,
                                                          .phase = event.phase,
                                                          .shift = event.modifiers.shift,
                                                          .control = event.modifiers.control,
                                                          .option = event.modifiers.option,
                                                          .command = command};
    const view_widget_keyboard::CanvasKeyboardEdit chosen =
        view_widget_keyboard::canvasWidgetKeyboardTextEdit(v, input);
    event.textEdit = chosen.edit;
    if (chosen.replay) {
      event.historyReplay = true;
      event.historySequence = chosen.sequence;
      event.historyRedo = chosen.redo;
    }
  }
  if (!event.textEdit) return {};
  const text_interaction::TextEditEvent& edit = *event.textEdit;
  if (!v.widgets.largeTextStorage && carriesText(edit) &&
      edit.text.size() + v.widgets.store.text.size() > view_widget_text::kSmallTextStorageBytes) {
    enlargeCanvasWidgetTextStorage(rt, *viewIndex);
  }
  const auto index = view_widget_tree::findWidgetNode(v, event.widgetId);
  if (!index) return {};
  const Widget& before = v.widgets.layoutNodes[*index].widget;
  const std::string_view old = before.text;
  const uint64_t oldLength = old.size(), oldHash = vorlin::wyhash(old, 0);
  // An edit of the record that replaces "the selection" (a cut, a paste)
  // names the range it replaced, so that the application's copy, which
  // may not know the selection (Command+A selects in the view alone),
  // replaces the same bytes.
  if (event.hasEdit && !event.edit.hasRange) {
    if (before.composition) {
      event.edit.rangeStart = before.composition->start;
      event.edit.rangeEnd = before.composition->end;
    } else if (before.selection) {
      event.edit.rangeStart = std::min(before.selection->anchor, before.selection->focus);
      event.edit.rangeEnd = std::max(before.selection->anchor, before.selection->focus);
    } else {
      event.edit.rangeStart = event.edit.rangeEnd = oldLength;
    }
    event.edit.hasRange = true;
  }
  const auto dirty =
      VORLIN_TRY(view_widget_text::applyCanvasWidgetTextEditWithHistory(v, event.widgetId, edit, !event.historyReplay));
  // A record that brought no edit of its own tells the application the
  // text it now holds, as one replacement of the whole old text: the
  // application's copy follows the input whatever selection it knows.
  const std::string_view now = v.widgets.layoutNodes[*index].widget.text;
  if (!event.hasEdit && (now.size() != oldLength || vorlin::wyhash(now, 0) != oldHash)) {
    event.edit = {now, 0, oldLength, true};
    event.hasEdit = true;
    event.applied = true;
  }
  if (!dirty) return {};
  if (event.historyReplay) {
    view_widget_keyboard::markCanvasWidgetTextHistoryReplay(v, event.widgetId, event.historySequence,
                                                            event.historyRedo);
  }
  return invalidateForCanvasWidgetDirty(rt, *viewIndex, *dirty);
}

Status continueCanvasWidgetTextHistoryCommand(Runtime& rt, const App& app,
                                              const CanvasWidgetKeyboardEvent& first) noexcept {
  if (!first.historyReplay || first.historySequence == 0 || !first.hasWidgetId) return {};
  // The kind the command started on: the record's focus target, else the
  // widget as it is now.
  std::optional<WidgetKind> kind;
  if (first.hasFocusTarget) kind = first.focusTarget.kind;
  for (int pass = 0; pass < 2; ++pass) {
    const auto viewIndex = canvas_frame::runtimeFindViewIndex(rt, first.windowId, first.label);
    if (!viewIndex || !isCanvas(rt.views[*viewIndex])) return {};
    view::RuntimeView& v = rt.views[*viewIndex];
    if (!kind) {
      const auto index = view_widget_tree::findWidgetNode(v, first.widgetId);
      if (!index) return {};
      kind = v.widgets.layoutNodes[*index].widget.kind;
    }
    const auto step = view_widget_keyboard::canvasWidgetTextHistoryNextStep(v, first.widgetId, *kind,
                                                                            first.historySequence, first.historyRedo);
    if (!step) return {};
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_keyboard;
    CanvasWidgetKeyboardEvent& k = e.keyboard;
    k = first;
    k.key = {};
    k.text = {};
    k.edit = {};
    k.hasEdit = false;
    k.textEdit = *step;
    k.historyReplay = true;
    VORLIN_TRY(updateCanvasWidgetTextFromKeyboard(rt, k));
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  return {};
}

}  // namespace vorlin::runtime::canvas_widget_events
