/*
 * Carries a pointer or wheel input on a canvas view from hit testing to the event the application
 * hears. Routing fills a Routing from the view's layout nodes, the pointer steps then change the
 * view and add what they settled to that same Routing, and delivery reads it to decide on a
 * command and fill the pointer event, so the three have to run in that order. The routes it holds
 * are spans into thread-local scratch, which is why a ScratchLevel must live from routing until
 * delivery has returned. Platform calls and application handlers can run in between, so the later
 * stages check again that the view is still a canvas.
 */
#include "vorlin/runtime/gpu_surface_pointer.hpp"

#include <cmath>

#include "vorlin/root/lazy_tls.hpp"
#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_command.hpp"
#include "vorlin/runtime/canvas_widget_tooltips.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/gpu_surface_input.hpp"
#include "vorlin/runtime/gpu_surface_wheel.hpp"
#include "vorlin/view/view_widget_pointer.hpp"
#include "vorlin/view/view_widget_pointer_text.hpp"
#include "vorlin/view/view_widget_surfaces.hpp"

namespace vorlin::runtime::gpu_surface_pointer {

using namespace gpu_surface_input;
namespace vp = view_widget_pointer;
using canvas_widget_events::CanvasTooltipIntentReason;
using widget_routing::WidgetEventRouteEntry;

namespace {

// Inputs dispatched from event handlers nest; each level keeps the route of
// its pointer event and of its drag event. Deeper levels report no route.
constexpr size_t kRouteLevels = 4;
// Indexed by nesting level, then by use (0 for the pointer route, 1 for the drag route), then by
// route entry. The two uses have lists of their own because one drag input can need both routes at
// once.
struct RouteScratch {
  WidgetEventRouteEntry entries[kRouteLevels][2][widget_routing::kMaxEventRouteEntries];
};
// The number of ScratchLevel objects alive on this thread. Level n uses entries[n - 1], so levels
// 1 to 4 take slots 0 to 3, and 0 means that no slot is claimed.
thread_local size_t tLevel = 0;

// The empty span, given outside a ScratchLevel and from the fifth level on, keeps a deep input
// from overwriting a route that an outer level is still delivering.
std::span<WidgetEventRouteEntry> routeBuffer(size_t which) noexcept {
  if (tLevel == 0 || tLevel > kRouteLevels) return {};
  return LazyTls<RouteScratch>::get()->entries[tLevel - 1][which];
}

// The route of node `index`, root first; empty past the scratch levels.
Result<std::span<const WidgetEventRouteEntry>> routeOf(std::span<const WidgetLayoutNode> nodes, size_t index,
                                                       size_t which) noexcept {
  const auto buffer = routeBuffer(which);
  // Answered before routeWidgetEventPath is asked, because a route that does not fit its buffer is
  // an error there. Deep nesting thus loses the route but not the input.
  if (buffer.empty()) return std::span<const WidgetEventRouteEntry>{};
  return widget_routing::routeWidgetEventPath(nodes, index, buffer);
}

// The later of the two times, so that gesture time does not fall behind either: timestampNs 500
// with inputTimestampNs 480 gives 500, and 500 with 530 gives 530.
uint64_t widgetClockNs(const view::RuntimeView& v) noexcept {
  return v.timing.timestampNs > v.timing.inputTimestampNs ? v.timing.timestampNs : v.timing.inputTimestampNs;
}

Point pointOf(const GpuSurfaceInput& input) noexcept { return {input.x, input.y}; }

// The record's fourth word: the pointer that owns hover and clicks (the
// host and the automation interface send 0).
uint64_t pointerIdOf(const GpuSurfaceInput& input) noexcept { return input.targetWidgetId; }

// Closes the open surface that a press elsewhere leaves.
Status lightDismiss(Runtime& rt, Routing& r) noexcept {
  view::RuntimeView& v = rt.views[r.viewIndex];
  const auto index = vp::canvasWidgetLightDismissIndex(v, r.hit);
  if (!index) return {};
  // Dismissing a surface can change the cursor kind kept in the view, so the old one is noted
  // first and the platform is told only of a difference.
  const uint8_t cursorBefore = v.widgets.cursor;
  const auto dismissed = VORLIN_TRY(view_widget_tree::dismissCanvasWidgetSurfaceAtIndex(v, *index));
  if (!dismissed.present) return {};
  // Recorded before the cursor and repaint calls, so the id is kept in the Routing even when one
  // of those fails.
  r.dismissedId = dismissed.widgetId;
  if (v.widgets.cursor != cursorBefore) VORLIN_TRY(syncCanvasWidgetCursorForView(rt, r.viewIndex));
  return canvas_widget_events::invalidateForCanvasWidgetDirty(rt, r.viewIndex, dismissed.dirty);
}

// A press on a window-drag handle hands the window to the platform; a
// platform that cannot drag windows leaves the press to go on.
Status windowDrag(Runtime& rt, const GpuSurfaceInput& input, Routing& r) noexcept {
  const auto& services = rt.options.platform.services;
  if (!vp::canvasWidgetWindowDragHandle(rt.views[r.viewIndex].widgets.layoutNodes.span(), r.hit)) return {};
  if (services.startWindowDrag == nullptr) return {};
  if (auto s = services.startWindowDrag(services.context, input.windowId); !s) {
    // UnsupportedService counts the same as a missing startWindowDrag: windowDrag stays false and
    // the press goes on as an ordinary one. Another error ends the pointer steps.
    return s.error() == ErrorName::UnsupportedService ? Status{} : s;
  }
  // Set only once the platform has accepted the drag. From here on the gesture, text selection and
  // command of this press are skipped.
  r.windowDrag = true;
  return canvas_widget_events::reconcileCanvasTooltipIntent(rt, r.viewIndex,
                                                            CanvasTooltipIntentReason::pressAt(pointOf(input), true));
}

// Hover, press, cursor and chart sample after the input, the tooltips told
// before anything is stored; repainted only when the render state moved.
Status hover(Runtime& rt, const GpuSurfaceInput& input, const Routing& r) noexcept {
  using Phase = canvas_widget_events::CanvasPointerPhase;
  view::RuntimeView& v = rt.views[r.viewIndex];
  // This works out the update without storing it; storeCanvasWidgetHover does that below, once the
  // tooltips have heard of the new hovered widget.
  const auto u = vp::trackCanvasWidgetHover(v, r.phase, pointOf(input), pointerIdOf(input), r.target, !r.windowDrag);
  const auto reason = r.phase == vp::kPhaseExit
                          ? CanvasTooltipIntentReason::pointerGone()
                          : CanvasTooltipIntentReason::pointerAt(u.hoveredId, pointOf(input), Phase{r.phase});
  VORLIN_TRY(canvas_widget_events::reconcileCanvasTooltipIntent(rt, r.viewIndex, reason));
  // Looked up again after the tooltip call, which was given the whole runtime. The comparison
  // below is against the view as it stands now.
  view::RuntimeView& w = rt.views[r.viewIndex];
  if (!vp::canvasWidgetHoverUpdateChanges(w, u)) return {};
  // Has to be read before the store, since the repaint is worked out from the difference between
  // this state and the one after it.
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(w);
  const uint8_t cursorBefore = w.widgets.cursor;
  // Also compared before the store, while the view still holds the old ids. With the same hovered
  // and pressed widget and no new chart sample, the platform may need a new cursor but nothing is
  // repainted.
  const bool onlyCursor =
      u.hoveredId == w.widgets.hoveredWidgetId && u.pressedId == w.widgets.pressedWidgetId && !u.sampleChanged;
  vp::storeCanvasWidgetHover(w, u);
  if (w.widgets.cursor != cursorBefore) VORLIN_TRY(syncCanvasWidgetCursorForView(rt, r.viewIndex));
  if (onlyCursor) return {};
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(rt.views[r.viewIndex]);
  return canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, r.viewIndex, before, after);
}

}  // namespace

// The levels follow C++ scope, so an inner one ends before the outer one goes on. The destructor
// only lowers the count: a span taken at this level can be overwritten by the next ScratchLevel
// and must not be kept beyond it.
ScratchLevel::ScratchLevel() noexcept { ++tLevel; }
ScratchLevel::~ScratchLevel() { --tLevel; }

// Changes nothing in the runtime. The early returns of `r` leave routed false, which makes the
// later stages return at once without an error.
Result<Routing> routeCanvasWidgetPointerInput(const Runtime& rt, const GpuSurfaceInput& input) noexcept {
  Routing r;
  const uint8_t kind = kindBits(input);
  if (kind > 5) return r;
  const std::string_view label = input.label;
  // Checked before the window is looked up, so a label that is too long is an error even when the
  // window is not open.
  if (label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  if (label.empty() || !windowOpen(rt, input.windowId)) return r;
  const auto index = canvas_frame::runtimeFindViewIndex(rt, input.windowId, label);
  if (!index || !canvasView(rt, *index)) return r;
  const view::RuntimeView& v = rt.views[*index];
  r.viewIndex = *index;
  r.phase = pointerPhase(kind);
  // These phases belong to a press made earlier, so they take the view's pressed widget: an id of
  // 7 gives capturedId 7 and captured true, an id of 0 leaves captured false. It is read here
  // because the hover step may store another pressed id before delivery.
  if (r.phase == vp::kPhaseDrag || r.phase == vp::kPhaseUp || r.phase == vp::kPhaseExit) {
    r.capturedId = v.widgets.pressedWidgetId;
    r.captured = r.capturedId != 0;
  }
  const auto route = vp::canvasWidgetPointerRoute(v, r.phase, pointOf(input), r.capturedId);
  r.hit = route.hit;
  r.target = route.target;
  // The route leads to the node that was hit, not to the target. It uses list 0, which leaves list
  // 1 to a drag record.
  if (r.hit.found) r.route = VORLIN_TRY(routeOf(v.widgets.layoutNodes.span(), r.hit.index, 0));
  r.routed = true;
  return r;
}

namespace {

// A press or drag also acts on text: it places the caret or selects in a
// text input, clears a search field, or selects static text; the edit rides
// in the input's pointer event. What changed is repainted even when the
// step then fails.
Status selectTextByPointer(Runtime& rt, const GpuSurfaceInput& input, Routing& r) noexcept {
  namespace vpt = view_widget_pointer_text;
  vpt::CanvasWidgetPointerTextInput in;
  // The caller lets only down and drag through, so whatever is not a down is a drag.
  in.phase = r.phase == vp::kPhaseDown ? vpt::PointerTextPhase::down : vpt::PointerTextPhase::drag;
  in.x = input.x;
  in.y = input.y;
  in.clickCount = r.clickCount;
  in.shift = input.modifiers.shift;
  if (r.hit.found) in.hitIndex = r.hit.index;
  const auto out = vpt::applyCanvasWidgetPointerTextSelection(rt.views[r.viewIndex], in);
  if (out.dirty) {
    rt.frameNeeded = true;
    VORLIN_TRY(canvas_widget_events::invalidateForCanvasWidgetDirty(rt, r.viewIndex, *out.dirty));
  }
  VORLIN_TRY(out.status);
  r.textEdit = out.edit;
  return {};
}

}  // namespace

// Later steps rely on what earlier ones put in `r`: text selection uses the click count, and a
// window drag accepted on the press holds back gestures and text selection. The first error ends
// the steps and leaves the changes already made in place.
Status runCanvasWidgetPointerSteps(Runtime& rt, const GpuSurfaceInput& input, Routing& r) noexcept {
  if (!r.routed || !canvasView(rt, r.viewIndex)) return {};
  // Clicks are counted per widget, by the target where there is one and by the hit otherwise:
  // target 12 over hit 15 counts for 12. With neither, the key is 0.
  const uint64_t key = r.target.found ? r.target.id : r.hit.found ? r.hit.id : 0;
  r.clickCount = vp::countCanvasWidgetClick(
      rt.views[r.viewIndex], {r.phase, input.button, key, pointerIdOf(input), input.timestampNs, pointOf(input)});
  if (r.phase == vp::kPhaseDown) {
    VORLIN_TRY(lightDismiss(rt, r));
    // Only the primary button drags windows.
    if (input.button == 0) VORLIN_TRY(windowDrag(rt, input, r));
  }
  if (!r.windowDrag) {
    view::RuntimeView& v = rt.views[r.viewIndex];
    const auto dirty = VORLIN_TRY(
        vp::applyCanvasWidgetPointerGesture(v, r.phase, pointOf(input), input.deltaX, r.target, widgetClockNs(v)));
    if (dirty) {
      rt.frameNeeded = true;
      VORLIN_TRY(canvas_widget_events::invalidateForCanvasWidgetDirty(rt, r.viewIndex, *dirty));
    }
  }
  // Runs for a window drag as well, with the flag passed on to the hover tracking, so hover and
  // tooltips still follow that press.
  VORLIN_TRY(hover(rt, input, r));
  // A press that drags the window activates nothing else.
  if ((r.phase == vp::kPhaseDown || r.phase == vp::kPhaseDrag) && !r.windowDrag) {
    VORLIN_TRY(selectTextByPointer(rt, input, r));
  }
  if (r.phase == vp::kPhaseWheel) VORLIN_TRY(gpu_surface_wheel::applyCanvasWidgetWheelInput(rt, r, input));
  return updateCanvasWidgetFocusFromPointer(rt, r);
}

// Checks the routing and the phase itself because it is also called outside the pointer steps: a
// secondary press uses it to focus a field or terminal before its menu shows.
Status updateCanvasWidgetFocusFromPointer(Runtime& rt, const Routing& r) noexcept {
  if (!r.routed || r.phase != vp::kPhaseDown || !canvasView(rt, r.viewIndex)) return {};
  view::RuntimeView& v = rt.views[r.viewIndex];
  auto& w = v.widgets;
  const auto focus = vp::canvasWidgetFocusFromPointer(w.layoutNodes.span(), r.target);
  // Cleared ahead of the early return, so pressing the widget that already has focus still marks
  // that focus as no longer coming from the keyboard.
  w.focusFromKeyboard = false;
  if (w.focusedWidgetId == focus.focusedId && w.focusVisibleWidgetId == focus.focusVisibleId) return {};
  const WidgetRenderState before = view_widget_tree::canvasWidgetRenderState(v);
  w.focusedWidgetId = focus.focusedId;
  w.focusVisibleWidgetId = focus.focusVisibleId;
  const WidgetRenderState after = view_widget_tree::canvasWidgetRenderState(v);
  return canvas_widget_events::invalidateForCanvasWidgetRenderStateChange(rt, r.viewIndex, before, after);
}

// Names the widget the view holds as pressed, not the one under the pointer, so it has to run
// while that press is still stored. The route sits in list 1 of the scratch level, which must stay
// alive until the event has been delivered.
Result<std::optional<RuntimeEvent>> prepareCanvasWidgetDrag(const Runtime& rt, const GpuSurfaceInput& input) noexcept {
  using None = std::optional<RuntimeEvent>;
  if (kindBits(input) != static_cast<uint8_t>(GpuSurfaceInputKind::pointer_drag)) return None{};
  if (!windowOpen(rt, input.windowId) || input.label.size() == 0) return None{};
  // Here the window is checked first, so for a closed window a label that is too long gives no
  // event, where routing reports an error.
  if (input.label.size() > view::kViewLabelBytes) return fail(ErrorName::ViewLabelTooLarge);
  const auto viewIndex = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label);
  if (!viewIndex || !canvasView(rt, *viewIndex)) return None{};
  const view::RuntimeView& v = rt.views[*viewIndex];
  const auto index = vp::canvasWidgetDragNode(v);
  if (!index) return None{};
  const auto nodes = v.widgets.layoutNodes.span();
  RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_drag, v, v.widgets.pressedWidgetId);
  e.drag = {v.widgets.pressedWidgetId,
            input.x,
            input.y,
            input.deltaX,
            input.deltaY,
            widget_routing::hitForNode(nodes, *index),
            VORLIN_TRY(routeOf(nodes, *index, 1))};
  return None{e};
}

Status deliverCanvasWidgetPointerEvent(Runtime& rt, const App& app, const GpuSurfaceInput& input,
                                       const Routing& r) noexcept {
  if (!r.routed || !canvasView(rt, r.viewIndex)) return {};
  const bool onPress = r.target.found && vp::canvasWidgetActivatesOnPress(r.target.kind);
  const bool inBounds =
      r.hit.found && r.target.found && vp::canvasWidgetPressReleaseInBounds(r.target, r.hit, input.x, input.y);
  // A release completes a click on the widget it was pressed on, inside it.
  const bool completes = r.phase == vp::kPhaseUp && r.captured && r.capturedId == r.hit.id && inBounds;
  // The two conditions exclude each other, so a widget that activates on press does not send its
  // command a second time on release. For the others, a press on 7 released inside 7 sends the
  // command, while a release over 9 does not.
  if (!r.windowDrag && ((r.phase == vp::kPhaseDown && onPress && inBounds) || (completes && !onPress))) {
    VORLIN_TRY(canvas_widget_events::dispatchCanvasWidgetCommandForId(rt, app, r.viewIndex, r.target.id));
    // The application may have closed the view.
    if (!canvasView(rt, r.viewIndex)) return {};
  }
  // Fetched after the command, whose handler may have changed the view. The hit, target and route
  // in `r` are still those found before it.
  const view::RuntimeView& v = rt.views[r.viewIndex];
  RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_pointer, v, r.hit.found ? r.hit.id : 0);
  CanvasWidgetPointer& p = e.pointer;
  p.phase = r.phase;
  p.clickCount = r.clickCount;
  p.hitWidgetId = r.hit.id;
  p.hasHit = r.hit.found;
  // The meaning of hasPressed depends on the phase: a down has a target, an up completed a click,
  // a drag or exit still holds a press.
  if (r.phase == vp::kPhaseDown) {
    p.hasPressed = r.target.found && !r.windowDrag;
  } else if (r.phase == vp::kPhaseUp) {
    p.hasPressed = completes && !r.windowDrag;
  } else if (r.phase == vp::kPhaseDrag || r.phase == vp::kPhaseExit) {
    p.hasPressed = r.captured;
  }
  // A press on 7 that is dragged away reports pressed 7 during the drag. Released over 9, it
  // reports pressed 0, while capturedWidgetId still says 7.
  p.pressedWidgetId = !p.hasPressed                                          ? 0
                      : r.phase == vp::kPhaseDown || r.phase == vp::kPhaseUp ? r.target.id
                                                                             : r.capturedId;
  p.capturedWidgetId = r.capturedId;
  p.captured = r.captured;
  p.pointerId = pointerIdOf(input);
  p.x = input.x;
  p.y = input.y;
  p.dx = input.deltaX;
  p.dy = input.deltaY;
  p.button = input.button;
  p.shift = input.modifiers.shift;
  p.control = input.modifiers.control;
  p.option = input.modifiers.option;
  p.primaryOrCommand = input.modifiers.primary || input.modifiers.command;
  p.hit = r.hit;
  p.target = r.target;
  // A span into this thread's scratch, so a handler that wants the route later has to copy the
  // entries.
  p.route = r.route;
  p.textEdit = r.textEdit;
  return flow::dispatchEvent(rt, app, e);
}

// Sends the cursor kind already stored in the view, so a caller has to store the new kind first.
Status syncCanvasWidgetCursorForView(Runtime& rt, size_t viewIndex) noexcept {
  const auto& s = rt.options.platform.services;
  if (!canvasView(rt, viewIndex) || s.setViewCursor == nullptr) return {};
  const view::RuntimeView& v = rt.views[viewIndex];
  return s.setViewCursor(s.context, v.windowId, v.label.view(), v.widgets.cursor);
}

}  // namespace vorlin::runtime::gpu_surface_pointer
