#include "vorlin/runtime/gpu_surface_events.hpp"

#include <cmath>

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/gpu_surface_keyboard_steps.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/view/view_widget_focus.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::gpu_surface_events {

namespace {

using platform::types::GpuSurfaceInput;
using platform::types::GpuSurfaceInputKind;
using platform::types::ViewKind;

bool canvasView(const Runtime& rt, size_t viewIndex) noexcept {
  return viewIndex < rt.views.size() && rt.views[viewIndex].kind == ViewKind::gpu_surface;
}

uint8_t kindBits(const GpuSurfaceInput& input) noexcept { return static_cast<uint8_t>(input.kind) & 0x0f; }

// The kind's four bits read as a signed number: only key down and key up
// reach 6, the pinch kinds (12 to 14) read as negative.
bool keyKind(const GpuSurfaceInput& input) noexcept {
  const int bits = kindBits(input);
  return (bits >= 8 ? bits - 16 : bits) >= 6;
}

bool pointerKind(const GpuSurfaceInput& input) noexcept { return kindBits(input) <= 4; }

// The pointer phase of a routed kind: 0 move, 1 down, 2 drag, 3 up, 4 exit,
// 5 wheel (numbered unlike the input kinds).
uint8_t pointerPhase(uint8_t kind) noexcept {
  constexpr uint8_t kPhases[6] = {1, 3, 4, 0, 2, 5};
  return kind < 6 ? kPhases[kind] : 0;
}

bool windowOpen(const Runtime& rt, uint64_t windowId) noexcept {
  const auto w = window_storage::findWindowIndexById(rt, windowId);
  return w && rt.windows[*w].open;
}

RuntimeEvent canvasEvent(RuntimeEventKind kind, const view::RuntimeView& v, uint64_t widgetId) noexcept {
  RuntimeEvent e;
  e.kind = kind;
  e.canvas.windowId = v.windowId;
  e.canvas.label = v.label.view();
  e.canvas.widgetId = widgetId;
  return e;
}

// Where a pointer or wheel input lands: the view and the widget hit (a
// press candidate), or unrouted.
struct Routing {
  bool routed = false;
  size_t viewIndex = 0;
  uint8_t phase = 0;
  widget_routing::WidgetHit hit{};
};

// Inputs of other kinds, an empty label, a window that is not open and a
// view that is no canvas are not routed; a label too long to name a view
// is an error.
Result<Routing> routeCanvasWidgetPointerInput(const Runtime& rt, const GpuSurfaceInput& input) noexcept {
  Routing r;
  const uint8_t kind = kindBits(input);
  if (kind > 5) return r;
  const std::string_view label = input.label;
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  if (label.empty() || !windowOpen(rt, input.windowId)) return r;
  const auto index = canvas_frame::runtimeFindViewIndex(rt, input.windowId, label);
  if (!index || !canvasView(rt, *index)) return r;
  r.routed = true;
  r.viewIndex = *index;
  r.phase = pointerPhase(kind);
  const view::RuntimeView& v = rt.views[*index];
  // Before the first emit the view has no tokens of its own: the defaults
  // place the same frames.
  static const tokens::DesignTokens kDefaultTokens{};
  const tokens::DesignTokens& tokens = v.widgets.emitTokens ? *v.widgets.emitTokens : kDefaultTokens;
  if (std::isfinite(input.x) && std::isfinite(input.y)) {
    r.hit = widget_routing::hitTestWidgetLayout(v.widgets.layoutNodes.span(), {input.x, input.y}, tokens);
  }
  return r;
}

// A press moves keyboard focus to the widget it hit when that widget takes
// focus, and away from every widget otherwise; text inputs and terminals
// show their focus ring.
Status updateCanvasWidgetFocusFromPointer(Runtime& rt, const Routing& r) noexcept {
  if (!r.routed || r.phase != 1 || !canvasView(rt, r.viewIndex)) return {};
  view::RuntimeView& v = rt.views[r.viewIndex];
  uint64_t focus = 0, visible = 0;
  if (r.hit.found) {
    const auto target = widget_routing::focusTargetFromLayoutNode(v.widgets.layoutNodes.span(), r.hit.index);
    focus = target.present ? r.hit.id : 0;
    const bool ring = r.hit.kind == WidgetKind::terminal || widget_kinds::isTextInputKind(r.hit.kind);
    visible = focus != 0 && ring ? focus : 0;
  }
  auto& w = v.widgets;
  if (w.focusedWidgetId == focus && w.focusVisibleWidgetId == visible) return {};
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
  w.focusedWidgetId = focus;
  w.focusVisibleWidgetId = visible;
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(v);
  return canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, r.viewIndex, before, after);
}

// What the keyboard branch hands on to delivery.
struct KeyOutcome {
  uint64_t dismissedId = 0;
  CanvasWidgetKeyboardEvent keyEvent{};
  bool hasKeyEvent = false;
  CanvasWidgetKeyboardEvent textEvent{};
  bool hasTextEvent = false;
};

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

// The keyboard branch as far as it is built: for a key down on a focused
// view the surface close, focus traversal and clipboard shortcuts (each
// performed elsewhere), the key event of the focused widget through text
// editing, and typed or inserted text as a text event. The composition
// guard, dropped Tab and paste releases, the tooltip and control intents of
// Enter and Space, input-method rules, the activation echo, commands from
// keys and the view-level key event come with the full keyboard dispatch.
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

RuntimeEvent pointerEvent(const Runtime& rt, const Routing& r) noexcept {
  const view::RuntimeView& v = rt.views[r.viewIndex];
  RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_pointer, v, r.hit.found ? r.hit.id : 0);
  e.pointer.phase = r.phase;
  // Counting double and triple presses comes with the pointer steps.
  e.pointer.clickCount = 1;
  e.pointer.hitWidgetId = r.hit.id;
  e.pointer.hasHit = r.hit.found;
  e.pointer.pressedWidgetId = v.widgets.pressedWidgetId;
  e.pointer.hasPressed = v.widgets.pressedWidgetId != 0;
  return e;
}

// Delivers the view's slider changes in the order they happened, the list
// emptied first; ids whose node is gone or no slider are dropped.
Status dispatchPendingCanvasWidgetChangeEvents(Runtime& rt, const App& app, size_t viewIndex) noexcept {
  if (!canvasView(rt, viewIndex) || rt.views[viewIndex].widgets.pendingChangeIds.empty()) return {};
  const auto taken = rt.views[viewIndex].widgets.pendingChangeIds;
  rt.views[viewIndex].widgets.pendingChangeIds.clear();
  for (const uint64_t id : taken) {
    if (!canvasView(rt, viewIndex)) return {};
    const view::RuntimeView& v = rt.views[viewIndex];
    const auto index = id != 0 ? view_widget_tree::findWidgetNode(v, id) : std::nullopt;
    if (!index || v.widgets.layoutNodes[*index].widget.kind != WidgetKind::slider) continue;
    RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_change, v, id);
    e.canvas.value = v.widgets.layoutNodes[*index].widget.value;
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  return {};
}

Status deliverInput(Runtime& rt, const App& app, const GpuSurfaceInput& input) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::gpu_surface_input;
  e.gpuInput = input;
  return flow::dispatchEvent(rt, app, e);
}

// The views 0 to 31 marked for a refresh lose their marks when the batch
// is forced closed.
void forceBatchClosed(Runtime& rt) noexcept {
  auto& b = rt.refreshBatch;
  if (b.depth == 0) {
    b.refreshPending = 0;
    b.publicationPending = 0;
  }
}

void endDeferral(Runtime& rt) noexcept {
  if (rt.refreshBatch.accessibilityDeferDepth > 0) --rt.refreshBatch.accessibilityDeferDepth;
}

// A failed step: the batch is closed (a failing close leaves the marks of
// the outermost batch behind), the deferral ends, and the step's error is
// returned. Both counters are back where the dispatch found them.
Status errorExit(Runtime& rt, ErrorName error) noexcept {
  if (!canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt)) forceBatchClosed(rt);
  endDeferral(rt);
  return fail(error);
}

}  // namespace

Status dispatchGpuSurfaceInput(Runtime& rt, const App& app, const GpuSurfaceInput& input) noexcept {
  const auto& services = rt.options.platform.services;
  const size_t labelSize = input.label.size();
  if (services.noteGpuSurfaceInput != nullptr && labelSize >= 1 && labelSize <= view::kViewLabelBytes) {
    (void)services.noteGpuSurfaceInput(services.context, input.windowId, input.label);
  }
  // The secondary button's pointer inputs take the context-menu path, which
  // repaints on its own: until its press and menu steps are built, the
  // input is forwarded alone, outside a batch.
  if (input.button == 1 && pointerKind(input)) return deliverInput(rt, app, input);

  // One refresh level and two deferral levels: the second deferral outlives
  // the refresh, so the publications of step 20 go out together.
  canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(rt);
  ++rt.refreshBatch.accessibilityDeferDepth;

  if (const auto v = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label); v && input.timestampNs != 0) {
    // The widget clock (tooltips, animations) reads the later of this and
    // the last frame's time.
    rt.views[*v].timing.inputTimestampNs = input.timestampNs;
  }
  const uint8_t kind = kindBits(input);
  if (kind == static_cast<uint8_t>(GpuSurfaceInputKind::pointer_down) ||
      kind == static_cast<uint8_t>(GpuSurfaceInputKind::key_down)) {
    if (auto s = setFocusedView(rt, input.windowId, input.label); !s) return errorExit(rt, s.error());
    rt.frameNeeded = true;
  }

  Routing routing;
  if (auto r = routeCanvasWidgetPointerInput(rt, input); !r) {
    return errorExit(rt, r.error());
  } else {
    routing = *r;
  }
  // Of the pointer steps, focus from the pointer alone until hover, press,
  // capture, click counting, control gestures, text selection by pointer
  // and wheel scrolling are built; a drag record needs the press capture,
  // so there is none yet.
  if (auto s = updateCanvasWidgetFocusFromPointer(rt, routing); !s) return errorExit(rt, s.error());

  // On the stack: an event handler may dispatch another input meanwhile.
  KeyOutcome keys;
  if (auto r = runKeyboardBranch(rt, input, keys); !r) return errorExit(rt, r.error());

  // The events, in their fixed order; each step looks its view up again,
  // since the application may close views while it handles an event.
  const auto deliver = [&](const RuntimeEvent& e) noexcept { return flow::dispatchEvent(rt, app, e); };
  const auto deliverKeys = [&](const CanvasWidgetKeyboardEvent& k) noexcept {
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_keyboard;
    e.keyboard = k;
    return flow::dispatchEvent(rt, app, e);
  };
  if (keys.dismissedId != 0) {
    if (const auto v = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label)) {
      if (auto s = deliver(canvasEvent(RuntimeEventKind::canvas_widget_dismiss, rt.views[*v], keys.dismissedId)); !s) {
        return errorExit(rt, s.error());
      }
    }
  }
  if (routing.routed && canvasView(rt, routing.viewIndex)) {
    if (auto s = deliver(pointerEvent(rt, routing)); !s) return errorExit(rt, s.error());
  }
  if (keys.hasKeyEvent) {
    if (auto s = deliverKeys(keys.keyEvent); !s) return errorExit(rt, s.error());
    // An undo or redo that takes more than one step goes on once its first
    // step reached the application.
    if (keys.keyEvent.historyReplay) {
      if (auto s = canvas_widget_events::continueCanvasWidgetTextHistoryCommand(rt, app, keys.keyEvent); !s) {
        return errorExit(rt, s.error());
      }
    }
  }
  if (keys.hasTextEvent) {
    if (auto s = deliverKeys(keys.textEvent); !s) return errorExit(rt, s.error());
  }
  if (const auto v = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label)) {
    if (auto s = dispatchPendingCanvasWidgetScrollEvents(rt, app, *v); !s) return errorExit(rt, s.error());
    if (auto s = dispatchPendingCanvasWidgetResizeEvents(rt, app, *v); !s) return errorExit(rt, s.error());
    if (auto s = dispatchPendingCanvasWidgetChangeEvents(rt, app, *v); !s) return errorExit(rt, s.error());
  }
  if (auto s = deliverInput(rt, app, input); !s) return errorExit(rt, s.error());

  if (auto closed = canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt); !closed) {
    // One more try over the views still marked, as an inner level of its
    // own so that no outer batch is closed by it; then the marks go.
    canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(rt);
    if (!canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt)) forceBatchClosed(rt);
    endDeferral(rt);
    return closed;
  }
  // Views no frame is coming for publish now; a view with a frame
  // outstanding keeps its mark for that frame.
  for (size_t i = 0; i < rt.views.size(); ++i) {
    view::RuntimeView& v = rt.views[i];
    if (!v.widgets.a11yPublishDeferred || v.surface.frameRequested) continue;
    v.widgets.a11yPublishDeferred = false;
    if (auto s = canvas_widget_display::publishCanvasWidgetAccessibilityMaybeDeferred(rt, i, false); !s) {
      endDeferral(rt);
      return s;
    }
  }
  endDeferral(rt);
  return {};
}

Status dispatchPendingCanvasWidgetScrollEvents(Runtime& rt, const App& app, size_t viewIndex) noexcept {
  if (!canvasView(rt, viewIndex) || rt.views[viewIndex].widgets.pendingScrollIds.empty()) return {};
  // Taken before anything is delivered: the application may scroll again
  // while it handles an event, and those ids belong to the next delivery.
  const auto taken = rt.views[viewIndex].widgets.pendingScrollIds;
  rt.views[viewIndex].widgets.pendingScrollIds.clear();
  for (const uint64_t id : taken) {
    // The application may close views while it handles an event.
    if (!canvasView(rt, viewIndex)) return {};
    const view::RuntimeView& v = rt.views[viewIndex];
    const auto index = view_widget_tree::findWidgetNode(v, id);
    if (!index) continue;
    const WidgetLayoutNode& node = v.widgets.layoutNodes[*index];
    if (node.widget.kind != WidgetKind::scroll) continue;
    const Rect viewport = view_widget_scroll::canvasWidgetScrollViewport(node);
    if (!(viewport.width > 0) || !(viewport.height > 0)) continue;
    const auto s = view_widget_scroll::canvasWidgetScrollState(v, *index, node, viewport);
    RuntimeEvent e;
    e.kind = RuntimeEventKind::canvas_widget_scroll;
    e.canvas.windowId = v.windowId;
    e.canvas.label = v.label.view();
    e.canvas.widgetId = id;
    e.scroll = {s.offsetX,       s.offsetY,        s.velocityX,    s.velocityY,
                s.viewportWidth, s.viewportHeight, s.contentWidth, s.contentHeight};
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  return {};
}

Status dispatchPendingCanvasWidgetResizeEvents(Runtime& rt, const App& app, size_t viewIndex) noexcept {
  if (!canvasView(rt, viewIndex) || rt.views[viewIndex].widgets.pendingResizeIds.empty()) return {};
  const auto taken = rt.views[viewIndex].widgets.pendingResizeIds;
  rt.views[viewIndex].widgets.pendingResizeIds.clear();
  for (const uint64_t id : taken) {
    if (!canvasView(rt, viewIndex)) return {};
    const view::RuntimeView& v = rt.views[viewIndex];
    const auto index = id != 0 ? view_widget_tree::findWidgetNode(v, id) : std::nullopt;
    if (!index || v.widgets.layoutNodes[*index].widget.kind != WidgetKind::split) continue;
    RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_resize, v, id);
    // The split's fraction; while a tween moves it, where the tween ends:
    // the application hears of the fraction it will settle at.
    e.canvas.value = v.widgets.layoutNodes[*index].widget.value;
    for (const auto& tween : v.widgets.layoutTweens) {
      if (tween.widgetId == id) e.canvas.value = tween.target;
    }
    VORLIN_TRY(flow::dispatchEvent(rt, app, e));
  }
  return {};
}

}  // namespace vorlin::runtime::gpu_surface_events
