/*
 * Answers the secondary button's pointer inputs on a canvas view, and for a press picks between a
 * declared menu, a built-in menu and an event for the application. The dispatch first brings the
 * view's input time, hover and tooltips up to date, then on a down focuses the view and lets
 * pressMenu route the press and choose. The choice works with indexes into the view's layout
 * nodes, starting from the node that was hit. The input itself is delivered last, and an error in
 * an earlier step keeps it from being delivered.
 */
#include "vorlin/runtime/gpu_surface_secondary.hpp"

#include <bit>

#include "vorlin/runtime/canvas_frame.hpp"
#include "vorlin/runtime/canvas_widget_context_menu.hpp"
#include "vorlin/runtime/canvas_widget_tooltips.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/gpu_surface_events.hpp"
#include "vorlin/runtime/gpu_surface_input.hpp"
#include "vorlin/runtime/gpu_surface_pointer.hpp"
#include "vorlin/view/view_widget_context_menu.hpp"

namespace vorlin::runtime::gpu_surface_secondary {

namespace {

using namespace gpu_surface_input;
using canvas_widget_context_menu::ShowMenuStatus;
using canvas_widget_events::CanvasTooltipIntentReason;
using view_widget_context_menu::CanvasWidgetBuiltInMenu;
using view_widget_context_menu::CanvasWidgetMenuItems;

Status deliverInput(Runtime& rt, const App& app, const GpuSurfaceInput& input) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::gpu_surface_input;
  e.gpuInput = input;
  return flow::dispatchEvent(rt, app, e);
}

// The application draws a menu of its own at the press point: x and y as
// f32 bits, x in the low half.
Status deliverMenuRequest(Runtime& rt, const App& app, const GpuSurfaceInput& input, size_t viewIndex,
                          uint64_t widgetId) noexcept {
  RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_context_menu_request, rt.views[viewIndex], widgetId);
  e.canvas.windowId = input.windowId;
  // Both halves are widened to 64 bits before the shift, so the bits of y are not lost. A press at
  // x 1.0 and y 2.0 has the bits 0x3F800000 and 0x40000000 and gives 0x400000003F800000.
  e.canvas.anchor = uint64_t{std::bit_cast<uint32_t>(input.x)} | uint64_t{std::bit_cast<uint32_t>(input.y)} << 32;
  return flow::dispatchEvent(rt, app, e);
}

Status declaredMenu(Runtime& rt, const App& app, const GpuSurfaceInput& input, size_t viewIndex,
                    size_t ownerIndex) noexcept {
  const Widget& owner = rt.views[viewIndex].widgets.layoutNodes[ownerIndex].widget;
  // Copied out because `owner` refers into the view's layout nodes, and the id is still needed
  // after showMenu, which is handed the runtime and the application.
  const uint64_t widgetId = owner.id;
  if (rt.options.platform.services.showContextMenu == nullptr) {
    return deliverMenuRequest(rt, app, input, viewIndex, widgetId);
  }
  CanvasWidgetMenuItems items;
  view_widget_context_menu::canvasWidgetDeclaredMenuItems(owner, items);
  CanvasContextMenuRecord menu;
  menu.widgetId = widgetId;
  menu.kind = CanvasContextMenuKind::declared;
  const auto shown =
      VORLIN_TRY(canvas_widget_context_menu::showMenu(rt, app, viewIndex, menu, input.x, input.y, items.list()));
  switch (shown.status) {
    case ShowMenuStatus::shown: {
      RuntimeEvent e;
      e.kind = RuntimeEventKind::canvas_widget_context_menu_shown;
      // Window, label and token come from the record showMenu returned, so the view need not be
      // looked up again after that call.
      e.canvas.windowId = shown.record.windowId;
      e.canvas.label = shown.record.labelView();
      e.canvas.widgetId = widgetId;
      e.canvas.token = shown.record.token;
      e.canvas.itemCount = static_cast<uint32_t>(items.count);
      return flow::dispatchEvent(rt, app, e);
    }
    case ShowMenuStatus::not_shown:
      // The platform could not show it: the application may draw its own.
      return deliverMenuRequest(rt, app, input, viewIndex, widgetId);
    // Neither case sends a menu event or counts as an error, so the caller still delivers the
    // input.
    case ShowMenuStatus::superseded:
    case ShowMenuStatus::view_gone:
      break;
  }
  return {};
}

// The application hears of a press no menu answers, with the widget it is
// for (none when the press hit nothing that takes one).
Status deliverContextPress(Runtime& rt, const App& app, const GpuSurfaceInput& input, size_t viewIndex,
                           std::optional<size_t> hitIndex) noexcept {
  const view::RuntimeView& v = rt.views[viewIndex];
  // The widget reported can differ from the one hit. When a target with id 7 is found, the event
  // carries 7 with the flag true; when none is, it carries 0 with the flag false.
  const auto target =
      hitIndex ? view_widget_context_menu::canvasWidgetPressTargetIndex(v.widgets.layoutNodes.span(), *hitIndex)
               : std::nullopt;
  RuntimeEvent e = canvasEvent(RuntimeEventKind::canvas_widget_context_press, v,
                               target ? v.widgets.layoutNodes[*target].widget.id : 0);
  e.canvas.windowId = input.windowId;
  e.canvas.flag = target.has_value();
  return flow::dispatchEvent(rt, app, e);
}

// The menu a secondary press asks for, or the context press; the caller
// delivers the input itself afterwards.
Status pressMenu(Runtime& rt, const App& app, const GpuSurfaceInput& input) noexcept {
  const auto routed = gpu_surface_pointer::routeCanvasWidgetPointerInput(rt, input);
  if (!routed) {
    const ErrorName error = routed.error();
    // These three mean that there is no view to route to. They are taken like an input that was
    // not routed, so the input is still delivered; other errors are passed on and stop it.
    if (error == ErrorName::ViewNotFound || error == ErrorName::WindowNotFound ||
        error == ErrorName::InvalidViewOptions) {
      return {};
    }
    return fail(error);
  }
  const gpu_surface_pointer::Routing& routing = *routed;
  if (!routing.routed) return {};
  const auto found = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label);
  // The hit index counts nodes of the view the press was routed to, so the label has to lead to
  // that same view before the index is used.
  if (!found || *found != routing.viewIndex || !canvasView(rt, *found)) return {};
  const size_t viewIndex = *found;
  const auto nodes = rt.views[viewIndex].widgets.layoutNodes.span();
  // An index past the nodes counts as no hit, and the press is then reported without a target.
  const bool hit = routing.hit.found && routing.hit.index < nodes.size();

  if (hit) {
    // Asked before the built-in menus, so a text field with a declared menu shows that one and not
    // its edit menu.
    if (const auto owner = view_widget_context_menu::canvasWidgetDeclaredMenuOwner(nodes, routing.hit.index)) {
      return declaredMenu(rt, app, input, viewIndex, *owner);
    }
  }
  if (!hit) return deliverContextPress(rt, app, input, viewIndex, std::nullopt);
  // A hit with id 0 gets neither a built-in menu nor a context press. The test comes after the
  // declared menu because the owner found there can be another widget further up.
  if (routing.hit.id == 0) return {};

  const size_t hitIndex = routing.hit.index;
  const CanvasWidgetBuiltInMenu builtIn =
      view_widget_context_menu::canvasWidgetBuiltInMenuFor(rt.views[viewIndex], hitIndex);
  if (builtIn == CanvasWidgetBuiltInMenu::none) return deliverContextPress(rt, app, input, viewIndex, hitIndex);
  // Without the platform's menus, the built-in ones show nothing.
  if (rt.options.platform.services.showContextMenu == nullptr) return {};

  CanvasWidgetMenuItems items;
  // Copy works on a text selection that already exists, so this branch leaves keyboard focus where
  // it is.
  if (builtIn == CanvasWidgetBuiltInMenu::copy) {
    view_widget_context_menu::canvasWidgetCopyMenuItems(items);
  } else {
    // The field or terminal takes keyboard focus first, so that the edit
    // the menu's answer makes goes where the user sees the caret.
    VORLIN_TRY(gpu_surface_pointer::updateCanvasWidgetFocusFromPointer(rt, routing));
    // Taken from the view only after the focus change, which was given the whole runtime.
    const WidgetLayoutNode& node = rt.views[viewIndex].widgets.layoutNodes[hitIndex];
    if (builtIn == CanvasWidgetBuiltInMenu::text_edit) {
      view_widget_context_menu::canvasWidgetTextEditMenuItems(node.widget, items);
    } else {
      // What the terminal's content allows at this moment decides how its copy and paste items are
      // offered.
      const auto content = canvas_widget_context_menu::copyPasteNodeContent(node);
      view_widget_context_menu::canvasWidgetTerminalMenuItems(content.copyAllowed, content.pasteAllowed, items);
    }
  }
  CanvasContextMenuRecord menu;
  // A built-in menu belongs to the widget that was hit, whereas a declared one is recorded under
  // its owner.
  menu.widgetId = routing.hit.id;
  // The cast relies on both enums using the same values for the built-in menus, so a change to one
  // has to be made in the other.
  menu.kind = static_cast<CanvasContextMenuKind>(builtIn);
  // The answer to a built-in menu is carried out when it comes; what the
  // platform did with it is not reported.
  (void)VORLIN_TRY(canvas_widget_context_menu::showMenu(rt, app, viewIndex, menu, input.x, input.y, items.list()));
  return {};
}

}  // namespace

Status dispatchSecondaryButtonInput(Runtime& rt, const App& app, const GpuSurfaceInput& input) noexcept {
  const auto kind = static_cast<GpuSurfaceInputKind>(kindBits(input));
  // When the label names no view, the upkeep is skipped, but a move, drag, exit or release is
  // still delivered to the application.
  if (const auto v = canvas_frame::runtimeFindViewIndex(rt, input.windowId, input.label)) {
    // A timestamp of 0 leaves the view's earlier input time in place.
    if (input.timestampNs != 0) rt.views[*v].timing.inputTimestampNs = input.timestampNs;
    // The record's fourth word names the pointer (the host sends 0).
    (void)view_widget_context_menu::endCanvasWidgetHoverForSecondaryInput(rt.views[*v], kind, input.targetWidgetId,
                                                                          input.x, input.y);
    if (canvasView(rt, *v)) {
      const commands::Point point{input.x, input.y};
      // Only a down passes true. A move, drag or release is also reported through pressAt, with
      // false, and an exit takes the pointer away.
      const CanvasTooltipIntentReason reason =
          kind == GpuSurfaceInputKind::pointer_exit
              ? CanvasTooltipIntentReason::pointerGone()
              : CanvasTooltipIntentReason::pressAt(point, kind == GpuSurfaceInputKind::pointer_down);
      VORLIN_TRY(canvas_widget_events::reconcileCanvasTooltipIntent(rt, *v, reason));
    }
  }
  if (kind != GpuSurfaceInputKind::pointer_down) return deliverInput(rt, app, input);

  // Comes before the menu, so that the handlers and the menu find the view already focused. If it
  // fails, neither the menu nor the input event follows.
  VORLIN_TRY(gpu_surface_events::setFocusedView(rt, input.windowId, input.label));
  rt.frameNeeded = true;
  // Finding no menu is a success here, so the input below is held back only by an error.
  VORLIN_TRY(pressMenu(rt, app, input));
  return deliverInput(rt, app, input);
}

}  // namespace vorlin::runtime::gpu_surface_secondary
