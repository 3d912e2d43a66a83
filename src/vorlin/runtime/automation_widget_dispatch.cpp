#include "vorlin/runtime/automation_widget_dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_tree_queries.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_surfaces.hpp"
#include "vorlin/view/view_widget_text.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::automation_widget_dispatch {

static_assert(sizeof(LabelCopy::bytes) == view::kViewLabelBytes);

namespace {

// The node of a text input the automation may type into: visible, enabled,
// none of its ancestors hidden.
Result<size_t> typableTextInput(const Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  const auto index = view_widget_tree::findWidgetNode(rt.views[viewIndex], widgetId);
  if (!index || widgetId == 0) return fail(ErrorName::InvalidCommand);
  const auto nodes = rt.views[viewIndex].widgets.layoutNodes.span();
  const Widget& w = nodes[*index].widget;
  if (!widget_kinds::isTextInputKind(w.kind) || w.disabled != 0 ||
      canvas_widget_runtime::canvasWidgetHiddenInTree(nodes, *index) ||
      !widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *index)) {
    return fail(ErrorName::InvalidCommand);
  }
  return *index;
}

// Marks the view as just touched by input, as a surface input would: the
// widget clock and the next frame's input latency read it.
void stampInput(view::RuntimeView& v) noexcept {
  const uint64_t now = automationInputTimestamp();
  if (now == 0) return;
  v.surface.pendingInputNs = now;
  v.timing.inputTimestampNs = now;
}

// One surface input to the view through the platform-event dispatch, as the
// host would report it.
Status dispatchSurfaceInput(Runtime& rt, const App& app, size_t viewIndex, platform::types::GpuSurfaceInputKind kind,
                            std::string_view key, std::string_view text, platform::types::Modifiers modifiers,
                            uint64_t timestamp) noexcept {
  const view::RuntimeView& v = rt.views[viewIndex];
  const LabelCopy label(v.label.view());
  platform::types::GpuSurfaceInput input;
  input.windowId = v.windowId;
  input.label = label.view();
  input.timestampNs = timestamp;
  input.kind = kind;
  input.key = key;
  input.text = text;
  input.modifiers = modifiers;
  return dispatchAutomationSurfaceInput(rt, app, input);
}

// Whether a scrolling or clipping ancestor could hide the node.
bool clippedByAncestor(std::span<const WidgetLayoutNode> nodes, size_t index) noexcept {
  for (size_t i = index, steps = 0; steps <= nodes.size(); ++steps) {
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) return false;
    i = nodes[i].parent;
    if (nodes[i].widget.kind == WidgetKind::scroll || nodes[i].widget.clipsContent != 0) return true;
  }
  return false;
}

bool selectableKind(WidgetKind kind) noexcept {
  return kind == WidgetKind::menu_item || kind == WidgetKind::list_item || kind == WidgetKind::data_cell ||
         kind == WidgetKind::segmented_control || kind == WidgetKind::radio;
}

}  // namespace

Result<size_t> automationGpuSurfaceViewIndexByLabel(const Runtime& rt, std::string_view label) noexcept {
  if (label.empty()) return fail(ErrorName::InvalidViewOptions);
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  for (size_t i = 0; i < rt.views.size(); ++i) {
    const view::RuntimeView& v = rt.views[i];
    if (!v.open || v.kind != platform::types::ViewKind::gpu_surface || v.label.view() != label) continue;
    const auto window = window_storage::findWindowIndexById(rt, v.windowId);
    if (window && rt.windows[*window].open) return i;
  }
  return fail(ErrorName::ViewNotFound);
}

Status dispatchAutomationWidgetAction(Runtime& rt, const App& app,
                                      const automation_commands::AutomationWidgetAction& action) noexcept {
  using K = automation_commands::AutomationWidgetActionKind;
  const size_t index = VORLIN_TRY(automationGpuSurfaceViewIndexByLabel(rt, action.label));
  canvas_widget_state::CanvasWidgetAccessibilityRequest request;
  request.widgetId = action.widgetId;
  request.text = action.argument;
  request.action = static_cast<canvas_widget_state::CanvasWidgetAccessibilityAction>(action.kind);
  if (action.kind == K::set_selection) {
    const auto start = automation_commands::takeAutomationToken(action.argument);
    const auto end = start ? automation_commands::takeAutomationToken(start->rest) : std::nullopt;
    if (!end || !end->rest.empty()) return fail(ErrorName::InvalidCommand);
    const auto from = automation_commands::parseAutomationUnsigned(start->token, UINT64_MAX);
    const auto to = automation_commands::parseAutomationUnsigned(end->token, UINT64_MAX);
    if (!from || !to) return fail(ErrorName::InvalidCommand);
    request.selectionStart = *from;
    request.selectionEnd = *to;
    request.hasSelection = true;
  }
  // The label is copied: the action may change the view table.
  const view::RuntimeView& v = rt.views[index];
  const LabelCopy label(v.label.view());
  const auto done =
      canvas_widget_state::dispatchCanvasWidgetAccessibilityAction(rt, app, v.windowId, label.view(), request);
  if (!done) return fail(done.error());
  return {};
}

Status focusAutomationCanvasWidget(Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  const auto index = view_widget_tree::findWidgetNode(rt.views[viewIndex], widgetId);
  if (!index || widgetId == 0) return fail(ErrorName::InvalidCommand);
  const widget_routing::WidgetFocusTarget target =
      widget_routing::focusTargetFromLayoutNode(rt.views[viewIndex].widgets.layoutNodes.span(), *index);
  if (target.id == 0) return fail(ErrorName::InvalidCommand);

  // The view takes the focus in its window as a click would, through the
  // host; that invalidates for the view's own focus, so the widget state is
  // taken after it. A host that cannot move focus between views (it has
  // one) still lets the runtime record it: an autofocus on install must not
  // fail there.
  {
    const view::RuntimeView& v = rt.views[viewIndex];
    const LabelCopy label(v.label.view());
    if (rt.options.platform.services.focusView != nullptr) {
      VORLIN_TRY(window_view_runtime::focusView(rt, v.windowId, label.view()));
    } else {
      VORLIN_TRY(gpu_surface_events::setFocusedView(rt, v.windowId, label.view()));
    }
  }
  view::RuntimeView& v = rt.views[viewIndex];
  auto& w = v.widgets;
  // Only the inputs that take typing show where it goes; for the rest the
  // focus is a pointer's, whose ring stays hidden.
  const bool showsRing = widget_kinds::isTextInputKind(target.kind) || target.kind == WidgetKind::terminal;
  const uint64_t visible = showsRing ? target.id : 0;
  if (w.focusedWidgetId == target.id && w.focusVisibleWidgetId == visible) return {};
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
  w.focusedWidgetId = target.id;
  w.focusVisibleWidgetId = visible;
  // A tooltip the old focus showed goes with it; this focus shows none.
  VORLIN_TRY(canvas_widget_events::reconcileCanvasTooltipIntent(
      rt, viewIndex, canvas_widget_events::CanvasTooltipIntentReason::focusRingGone()));
  stampInput(rt.views[viewIndex]);
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(rt.views[viewIndex]);
  if (canvas_widget_events::canvasWidgetRenderStatesEqual(before, after)) return {};
  return canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, viewIndex, before, after);
}

Status selectAutomationCanvasWidget(Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidCommand);
  const view::RuntimeView& v = rt.views[viewIndex];
  const auto index = view_widget_tree::findWidgetNode(v, widgetId);
  if (!index || widgetId == 0) return fail(ErrorName::InvalidCommand);
  const auto nodes = v.widgets.layoutNodes.span();
  const WidgetLayoutNode& node = nodes[*index];
  if (canvas_widget_runtime::canvasWidgetHiddenInTree(nodes, *index) || node.widget.disabled != 0 ||
      !selectableKind(node.widget.kind)) {
    return fail(ErrorName::InvalidCommand);
  }
  // A sized item must show; an unsized one (a row the layout has not
  // measured) only where no scrolling or clipping ancestor could hide it.
  const bool sized = node.frame.width != 0 && node.frame.height != 0;
  if (sized ? !widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), *index) : clippedByAncestor(nodes, *index)) {
    return fail(ErrorName::InvalidCommand);
  }
  // As a click would: the item takes the focus when it can hold it, then
  // the selection moves to it among its like items.
  if (widget_routing::focusTargetFromLayoutNode(nodes, *index).id != 0) {
    VORLIN_TRY(focusAutomationCanvasWidget(rt, viewIndex, widgetId));
  }
  const auto dirty = VORLIN_TRY(view_widget_control::setCanvasWidgetSelected(rt.views[viewIndex], widgetId));
  if (!dirty) return {};
  stampInput(rt.views[viewIndex]);
  return canvas_widget_events::invalidateForCanvasWidgetDirty(rt, viewIndex, *dirty);
}

Status dispatchAutomationWidgetKey(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId,
                                   std::string_view key) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  VORLIN_TRY(focusAutomationCanvasWidget(rt, viewIndex, widgetId));
  view::RuntimeView& v = rt.views[viewIndex];
  // A list item reached by keys shows where they go, as arrowing onto it
  // would (and a tooltip the old ring showed goes); a tree item keeps the
  // focus a click gave it.
  if (const auto index = view_widget_tree::findWidgetNode(v, widgetId)) {
    const Widget& w = v.widgets.layoutNodes[*index].widget;
    const bool treeItem = w.role == static_cast<uint8_t>(WidgetRole::treeitem);
    if (w.kind == WidgetKind::list_item && !treeItem && v.widgets.focusedWidgetId == widgetId &&
        v.widgets.focusVisibleWidgetId != widgetId) {
      const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
      v.widgets.focusVisibleWidgetId = widgetId;
      VORLIN_TRY(canvas_widget_events::reconcileCanvasTooltipIntent(
          rt, viewIndex, canvas_widget_events::CanvasTooltipIntentReason::focusRingGone()));
      const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(rt.views[viewIndex]);
      VORLIN_TRY(canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, viewIndex, before, after));
    }
  }
  return dispatchSurfaceInput(rt, app, viewIndex, platform::types::GpuSurfaceInputKind::key_down, key, {}, {},
                              automationInputTimestamp());
}

Status setAutomationCanvasWidgetText(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId,
                                     std::string_view text) noexcept {
  using platform::types::GpuSurfaceInputKind;
  (void)VORLIN_TRY(typableTextInput(rt, viewIndex, widgetId));
  VORLIN_TRY(focusAutomationCanvasWidget(rt, viewIndex, widgetId));
  // As a person would: select all, then type over it, or erase it.
  const uint64_t now = automationInputTimestamp();
  platform::types::Modifiers primary;
  primary.primary = true;
  VORLIN_TRY(dispatchSurfaceInput(rt, app, viewIndex, GpuSurfaceInputKind::key_down, "a", {}, primary, now));
  if (!text.empty()) {
    return dispatchSurfaceInput(rt, app, viewIndex, GpuSurfaceInputKind::text_insert, {}, text, {}, now);
  }
  return dispatchSurfaceInput(rt, app, viewIndex, GpuSurfaceInputKind::key_down, "backspace", {}, {}, now);
}

Status editAutomationCanvasWidgetText(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId,
                                      const text_interaction::TextEditEvent& edit) noexcept {
  const size_t index = VORLIN_TRY(typableTextInput(rt, viewIndex, widgetId));
  const widget_routing::WidgetFocusTarget target =
      widget_routing::focusTargetFromLayoutNode(rt.views[viewIndex].widgets.layoutNodes.span(), index);
  if (!target.present) return fail(ErrorName::InvalidCommand);
  VORLIN_TRY(focusAutomationCanvasWidget(rt, viewIndex, widgetId));
  view::RuntimeView& v = rt.views[viewIndex];
  stampInput(v);
  // The edit goes the keyboard's way: applied with its undo history and
  // invalidation, then heard by the application.
  const LabelCopy label(v.label.view());
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_keyboard;
  CanvasWidgetKeyboardEvent& k = e.keyboard;
  k.windowId = v.windowId;
  k.label = label.view();
  k.widgetId = widgetId;
  k.hasWidgetId = true;
  k.focusTarget = target;
  k.hasFocusTarget = true;
  k.textEdit = edit;
  VORLIN_TRY(canvas_widget_events::updateCanvasWidgetTextFromKeyboard(rt, k));
  return flow::dispatchEvent(rt, app, e);
}

Status composeAutomationCanvasWidgetText(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId,
                                         text_interaction::TextEditEventKind kind, std::string_view text) noexcept {
  using K = text_interaction::TextEditEventKind;
  using platform::types::GpuSurfaceInputKind;
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  GpuSurfaceInputKind input;
  switch (kind) {
    case K::set_composition:
      input = GpuSurfaceInputKind::composition_update;
      break;
    case K::commit_composition:
      input = GpuSurfaceInputKind::composition_commit;
      break;
    case K::cancel_composition:
      input = GpuSurfaceInputKind::composition_cancel;
      break;
    default:
      return fail(ErrorName::InvalidCommand);
  }
  (void)VORLIN_TRY(typableTextInput(rt, viewIndex, widgetId));
  VORLIN_TRY(focusAutomationCanvasWidget(rt, viewIndex, widgetId));
  return dispatchSurfaceInput(rt, app, viewIndex, input, {}, text, {}, automationInputTimestamp());
}

namespace {

// The centre of a frame, whichever way its width and height point.
commands::Point frameCentre(const Rect& f) noexcept { return {f.x + f.width / 2, f.y + f.height / 2}; }

// Makes `widgetId` the view's pressed widget, invalidating the change of
// render state when there is one.
Status setPressedWidget(Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  view::RuntimeView& v = rt.views[viewIndex];
  if (v.widgets.pressedWidgetId == widgetId) return {};
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
  v.widgets.pressedWidgetId = widgetId;
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(v);
  return canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, viewIndex, before, after);
}

// The most paths one drop carries, as many as the host hands over.
constexpr size_t kMaxDropPaths = 4097;

}  // namespace

Status dispatchAutomationCanvasWidgetDrag(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId,
                                          std::string_view text) noexcept {
  float delta[2] = {16, 16};
  if (!automation_commands::trimAutomationText(text).empty()) {
    const auto first = automation_commands::takeAutomationToken(text);
    const auto second = first ? automation_commands::takeAutomationToken(first->rest) : std::nullopt;
    if (!second || !second->rest.empty()) return fail(ErrorName::InvalidCommand);
    const auto dx = automation_commands::parseAutomationFloat(first->token);
    const auto dy = automation_commands::parseAutomationFloat(second->token);
    if (!dx || !dy) return fail(ErrorName::InvalidCommand);
    delta[0] = *dx;
    delta[1] = *dy;
  }
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  const size_t index = VORLIN_TRY(automationPointerTargetNode(rt.views[viewIndex], widgetId));
  const commands::Point centre = frameCentre(rt.views[viewIndex].widgets.layoutNodes[index].frame);
  const float x = centre.x + delta[0], y = centre.y + delta[1];
  if (!std::isfinite(x) || !std::isfinite(y)) return fail(ErrorName::InvalidCommand);

  // A drag moves the pressed widget, as one that follows a press on it.
  const uint64_t previous = rt.views[viewIndex].widgets.pressedWidgetId;
  const uint64_t windowId = rt.views[viewIndex].windowId;
  const LabelCopy label(rt.views[viewIndex].label.view());
  if (auto pressed = setPressedWidget(rt, viewIndex, widgetId); !pressed) {
    rt.views[viewIndex].widgets.pressedWidgetId = previous;
    return pressed;
  }
  platform::types::GpuSurfaceInput input;
  input.windowId = windowId;
  input.label = label.view();
  input.kind = platform::types::GpuSurfaceInputKind::pointer_drag;
  input.x = x;
  input.y = y;
  input.deltaX = delta[0];
  input.deltaY = delta[1];
  const Status dragged = dispatchAutomationSurfaceInput(rt, app, input);

  // The application may have closed or moved views meanwhile: they are
  // found again by window and label.
  if (!dragged) {
    if (const auto v = canvas_frame::runtimeFindViewIndex(rt, windowId, label.view())) {
      (void)setPressedWidget(rt, *v, previous);
    }
    return dragged;
  }
  // No press is left behind: every view of this window and label the drag
  // left pressed on this widget lets go of it.
  Status released;
  for (size_t i = 0; i < rt.views.size(); ++i) {
    const view::RuntimeView& v = rt.views[i];
    if (!v.open || v.windowId != windowId || v.label.view() != label.view()) continue;
    if (v.widgets.pressedWidgetId != widgetId) continue;
    const Status s = setPressedWidget(rt, i, 0);
    if (!s && released) released = s;
  }
  return released;
}

Status dispatchAutomationCanvasWidgetFileDrop(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId,
                                              std::string_view paths) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  const view::RuntimeView& v = rt.views[viewIndex];
  const size_t index = VORLIN_TRY(automationPointerTargetNode(v, widgetId));
  size_t count = 0;
  for (auto t = automation_commands::takeAutomationToken(paths); t;
       t = automation_commands::takeAutomationToken(t->rest)) {
    if (++count > kMaxDropPaths) return fail(ErrorName::InvalidCommand);
  }
  if (count == 0) return fail(ErrorName::InvalidCommand);

  // The path list is too large for the stack; it borrows the argument's
  // bytes for the event's delivery.
  PageBytes storage(count * sizeof(std::string_view));
  if (storage.empty()) return fail(ErrorName::OutOfMemory);
  auto* list = reinterpret_cast<std::string_view*>(storage.span().data());
  size_t n = 0;
  for (auto t = automation_commands::takeAutomationToken(paths); t && n < count;
       t = automation_commands::takeAutomationToken(t->rest)) {
    std::construct_at(list + n++, t->token);
  }
  const commands::Point centre = frameCentre(v.widgets.layoutNodes[index].frame);
  const LabelCopy label(v.label.view());
  PlatformEvent ev;
  ev.kind = PlatformEventKind::files_dropped;
  ev.filesDropped.windowId = v.windowId;
  ev.filesDropped.label = label.view();
  ev.filesDropped.paths = std::span<const std::string_view>(list, n);
  ev.filesDropped.hasPoint = true;
  ev.filesDropped.x = centre.x;
  ev.filesDropped.y = centre.y;
  return flow::dispatchPlatformEvent(rt, app, ev);
}

namespace {

// A surface that can be dismissed and shows now.
bool shownSurface(std::span<const WidgetLayoutNode> nodes, size_t i) noexcept {
  return view_widget_tree::canvasWidgetSurfaceKind(nodes[i].widget.kind) &&
         !canvas_widget_runtime::canvasWidgetHiddenInTree(nodes, i) &&
         canvas_widget_runtime::canvasWidgetLayoutNodeFrameVisible(nodes, nodes.size(), i);
}

// The surface a dismissal of node `from` closes: from it towards the root,
// the first node that is a shown surface itself, or else the last shown
// anchored surface hanging from it.
std::optional<size_t> surfaceToDismiss(std::span<const WidgetLayoutNode> nodes, size_t from) noexcept {
  for (size_t i = from, steps = 0; steps <= nodes.size(); ++steps) {
    if (shownSurface(nodes, i)) return i;
    std::optional<size_t> hanging;
    for (size_t c = i + 1; c < nodes.size() && nodes[c].depth > nodes[i].depth; ++c) {
      if (nodes[c].hasParent != 0 && nodes[c].parent == i && nodes[c].widget.anchoredSurface != 0 &&
          shownSurface(nodes, c)) {
        hanging = c;
      }
    }
    if (hanging) return hanging;
    if (nodes[i].hasParent == 0 || nodes[i].parent >= i) return std::nullopt;
    i = nodes[i].parent;
  }
  return std::nullopt;
}

}  // namespace

Status dismissAutomationCanvasWidget(Runtime& rt, const App& app, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::ViewNotFound);
  view::RuntimeView& v = rt.views[viewIndex];
  stampInput(v);
  const auto index = widgetId != 0 ? view_widget_tree::findWidgetNode(v, widgetId) : std::nullopt;
  if (!index) return fail(ErrorName::InvalidCommand);
  const auto target = surfaceToDismiss(v.widgets.layoutNodes.span(), *index);
  if (!target) return fail(ErrorName::InvalidCommand);
  const auto dismissed = VORLIN_TRY(view_widget_tree::dismissCanvasWidgetSurfaceAtIndex(v, *target));
  if (!dismissed.present) return fail(ErrorName::InvalidCommand);
  VORLIN_TRY(canvas_widget_events::invalidateForCanvasWidgetDirty(rt, viewIndex, dismissed.dirty));
  if (dismissed.widgetId == 0) return {};
  RuntimeEvent e;
  e.kind = RuntimeEventKind::canvas_widget_dismiss;
  e.canvas.windowId = v.windowId;
  e.canvas.label = v.label.view();
  e.canvas.widgetId = dismissed.widgetId;
  return flow::dispatchEvent(rt, app, e);
}

}  // namespace vorlin::runtime::automation_widget_dispatch
