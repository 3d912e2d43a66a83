// The widget commands that act through synthetic pointer, wheel, key and
// pinch input, and the aim point they press at.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorlin/canvas_state/canvas_widget_reconcile.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/normalized_rect.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/canvas_widget_display.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view_widget_tree.hpp"
#include "vorlin/widget/tokens.hpp"
#include "vorlin/widget/widget_routing.hpp"

namespace vorlin::runtime::automation_widget_dispatch {

namespace {

using platform::types::GpuSurfaceInput;
using platform::types::GpuSurfaceInputKind;

// The application runtime's press-and-hold timer: a press arms it and its
// firing is the hold. The runtime layer cannot see the application's
// constant, so the number is repeated here.
constexpr uint64_t kHoldTimerId = 0xFFFFFFFF2E70601Dull;

bool kindTakesPointer(const Widget& w) noexcept {
  switch (w.kind) {
    case WidgetKind::scroll:
    case WidgetKind::accordion:
    case WidgetKind::bubble:
    case WidgetKind::resizable_panel:
    case WidgetKind::alert:
    case WidgetKind::card:
    case WidgetKind::dialog:
    case WidgetKind::drawer:
    case WidgetKind::sheet:
    case WidgetKind::panel:
    case WidgetKind::popover:
    case WidgetKind::menu:
    case WidgetKind::context_menu:
    case WidgetKind::text:
    case WidgetKind::button:
    case WidgetKind::toggle_button:
    case WidgetKind::icon_button:
    case WidgetKind::select:
    case WidgetKind::text_input:
    case WidgetKind::text_field:
    case WidgetKind::search_field:
    case WidgetKind::combo_box:
    case WidgetKind::text_area:
    case WidgetKind::menu_item:
    case WidgetKind::list_item:
    case WidgetKind::data_cell:
    case WidgetKind::status_bar:
    case WidgetKind::segmented_control:
    case WidgetKind::checkbox:
    case WidgetKind::radio:
    case WidgetKind::switch_:
    case WidgetKind::toggle_icon_button:
    case WidgetKind::slider:
    case WidgetKind::progress:
    case WidgetKind::split_divider:
    case WidgetKind::terminal:
      return true;
    case WidgetKind::chart:
      // A chart takes the pointer only to detail the point under it.
      return w.chartHoverDetail != 0;
    default:
      return false;
  }
}

bool finiteRect(const Rect& r) noexcept {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// A frame a point can be aimed into: some width and height, every number
// finite (a non-finite frame would aim the input nowhere).
bool aimableFrame(const Rect& r) noexcept { return finiteRect(r) && r.width != 0 && r.height != 0; }

// The sizes of a toggle's indicator for the tokens' control size, before
// the size step's factor: the square's least and largest side, the track's
// least width and its height.
struct ToggleMetrics {
  float squareMin, squareMax, trackWidth, trackHeight;
};

ToggleMetrics toggleMetrics(const tokens::DesignTokens& t) noexcept {
  switch (t.density) {
    case tokens::Density::compact:
      return {14, 17.5f, 38.5f, 21};
    case tokens::Density::comfortable:
      return {18, 22.5f, 49.5f, 27};
    default:
      return {16, 20, 44, 24};
  }
}

float sizeStepFactor(uint8_t step) noexcept {
  switch (step) {
    case 1:
      return 0.875f;
    case 2:
      return 1.125f;
    default:
      return 1;
  }
}

// The backing scale the view paints at, when it is a usable one: that of
// the tokens of its last emit, else the one its surface reported.
std::optional<float> backingScale(const view::RuntimeView& v) noexcept {
  float scale = v.timing.scale;
  if (const auto& t = v.widgets.emitTokens) {
    if (t->backingScaleValid == 0) return std::nullopt;
    scale = t->backingScale;
  }
  if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  return scale;
}

// The box's edges moved to the nearest device pixels, as the painter
// places them.
Rect snapped(Rect box, std::optional<float> scale) noexcept {
  if (!scale) return box;
  const float s = *scale;
  const auto snap = [s](float edge) noexcept { return std::round(edge * s) / s; };
  const float left = snap(box.x), top = snap(box.y);
  const float right = snap(box.x + box.width), bottom = snap(box.y + box.height);
  return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

AutomationPoint centreOf(const Rect& r) noexcept { return {r.x + r.width / 2, r.y + r.height / 2}; }

GpuSurfaceInput inputOf(const view::RuntimeView& v, std::string_view label, GpuSurfaceInputKind kind,
                        uint64_t timestampNs) noexcept {
  GpuSurfaceInput in;
  in.windowId = v.windowId;
  in.label = label;
  in.kind = kind;
  in.timestampNs = timestampNs;
  return in;
}

// A primary press aimed at a widget as a user would aim it: the view found
// by its label, the widget's aim point, the label copied out of the record.
struct AimedPress {
  std::optional<LabelCopy> label;
  GpuSurfaceInput input;

  [[nodiscard]] Status aim(const Runtime& rt, const automation_commands::AutomationWidgetTarget& target,
                           uint64_t timestampNs) noexcept {
    const size_t viewIndex = VORLIN_TRY(automationGpuSurfaceViewIndexByLabel(rt, target.label));
    const AutomationPoint point = VORLIN_TRY(automationWidgetAimPoint(rt, viewIndex, target.widgetId));
    const view::RuntimeView& v = rt.views[viewIndex];
    label.emplace(v.label.view());
    input = inputOf(v, label->view(), GpuSurfaceInputKind::pointer_down, timestampNs);
    input.x = point.x;
    input.y = point.y;
    return {};
  }
};

// A press and its release at one point with one button; the release only
// after a press that went through. The first error is returned.
Status pressAndRelease(Runtime& rt, const App& app, GpuSurfaceInput input) noexcept {
  input.kind = GpuSurfaceInputKind::pointer_down;
  VORLIN_TRY(dispatchAutomationSurfaceInput(rt, app, input));
  input.kind = GpuSurfaceInputKind::pointer_up;
  return dispatchAutomationSurfaceInput(rt, app, input);
}

// Closes the click's refresh batch. A close that fails after the click went
// through is tried once more, as a level of its own, so that the views
// still marked get their refresh; a level the failed closes left open is
// unwound by hand, so no batch outlives the command. The first close's
// error is returned.
Status closeClickBatch(Runtime& rt, uint32_t depthBefore, uint32_t deferBefore, bool clickWentThrough) noexcept {
  auto& b = rt.refreshBatch;
  const Status closed = canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt);
  if (closed) return closed;
  if (clickWentThrough) {
    canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(rt);
    (void)canvas_widget_display::endCanvasWidgetDisplayListRefreshBatch(rt);
  }
  if (b.depth > depthBefore) b.depth = depthBefore;
  if (b.accessibilityDeferDepth > deferBefore) b.accessibilityDeferDepth = deferBefore;
  canvas_widget_display::dropRefreshMarksOfClosedBatch(rt);
  return closed;
}

}  // namespace

uint64_t automationInputTimestamp() noexcept {
  const clock::WallNs now = clock::nowNanoseconds();
  if (now <= 0) return 0;
  if (now > static_cast<clock::WallNs>(UINT64_MAX)) return UINT64_MAX;
  return static_cast<uint64_t>(now);
}

Status dispatchAutomationSurfaceInput(Runtime& rt, const App& app, const GpuSurfaceInput& input) noexcept {
  PlatformEvent e;
  e.kind = PlatformEventKind::gpu_surface_input;
  e.gpuInput = input;
  return flow::dispatchPlatformEvent(rt, app, e);
}

Result<size_t> automationPointerTargetNode(const view::RuntimeView& v, uint64_t widgetId) noexcept {
  if (widgetId == 0) return fail(ErrorName::InvalidCommand);
  const auto index = view_widget_tree::findWidgetNode(v, widgetId);
  if (!index || !automationWidgetPointerInteractive(v, *index)) return fail(ErrorName::InvalidCommand);
  if (!aimableFrame(v.widgets.layoutNodes[*index].frame)) return fail(ErrorName::InvalidCommand);
  return *index;
}

bool automationWidgetPointerInteractive(const view::RuntimeView& v, size_t nodeIndex) noexcept {
  const auto nodes = v.widgets.layoutNodes.span();
  if (nodeIndex >= nodes.size()) return false;
  const Widget& w = nodes[nodeIndex].widget;
  if (canvas_widget_runtime::canvasWidgetHiddenInTree(nodes, nodeIndex)) return false;
  if (!widget_routing::layoutNodeFrameVisible(nodes, nodes.size(), nodeIndex)) return false;
  if (w.disabled != 0) return false;
  return w.actions.press != 0 || w.actions.toggle != 0 || w.windowDrag != 0 || kindTakesPointer(w);
}

Result<AutomationPoint> automationWidgetAimPoint(const Runtime& rt, size_t viewIndex, uint64_t widgetId) noexcept {
  if (viewIndex >= rt.views.size()) return fail(ErrorName::InvalidCommand);
  const view::RuntimeView& v = rt.views[viewIndex];
  const size_t index = VORLIN_TRY(automationPointerTargetNode(v, widgetId));
  const WidgetLayoutNode& node = v.widgets.layoutNodes[index];
  const Rect f = node.frame;
  const WidgetKind kind = node.widget.kind;
  if (kind != WidgetKind::checkbox && kind != WidgetKind::radio && kind != WidgetKind::switch_) {
    return centreOf(normalizedRect(f));
  }
  // A toggle is pressed where its indicator is painted: a checkbox's or
  // radio's square, a switch's track, at the frame's left edge and
  // vertically centred, sized by the control size and the size step.
  const tokens::DesignTokens defaults{};
  const tokens::DesignTokens& t = v.widgets.emitTokens ? *v.widgets.emitTokens : defaults;
  const ToggleMetrics m = toggleMetrics(t);
  const float k = sizeStepFactor(node.widget.size & 7);
  Rect box;
  if (kind == WidgetKind::switch_) {
    const float width = std::min(std::max(1.75f * f.height, m.trackWidth * k), f.width);
    const float height = std::min(m.trackHeight * k, f.height);
    box = {f.x, f.y + (f.height - height) / 2, width, height};
  } else {
    const float side = std::min(std::max(0.55f * f.height, m.squareMin * k), m.squareMax * k);
    box = {f.x, f.y + (f.height - side) / 2, side, side};
  }
  return centreOf(snapped(box, backingScale(v)));
}

Status dispatchAutomationWidgetClick(Runtime& rt, const App& app,
                                     const automation_commands::AutomationWidgetTarget& target) noexcept {
  AimedPress press;
  VORLIN_TRY(press.aim(rt, target, automationInputTimestamp()));
  GpuSurfaceInput& input = press.input;

  // One batch around press and release: the view is refreshed and
  // published once for the whole click.
  const uint32_t depthBefore = rt.refreshBatch.depth;
  const uint32_t deferBefore = rt.refreshBatch.accessibilityDeferDepth;
  canvas_widget_display::beginCanvasWidgetDisplayListRefreshBatch(rt);
  const Status clicked = pressAndRelease(rt, app, input);
  const Status closed = closeClickBatch(rt, depthBefore, deferBefore, clicked.has_value());
  if (!clicked) return clicked;
  return closed;
}

Status dispatchAutomationWidgetHold(Runtime& rt, const App& app,
                                    const automation_commands::AutomationWidgetTarget& target) noexcept {
  const uint64_t timestampNs = automationInputTimestamp();
  AimedPress press;
  VORLIN_TRY(press.aim(rt, target, timestampNs));
  GpuSurfaceInput& input = press.input;
  VORLIN_TRY(dispatchAutomationSurfaceInput(rt, app, input));
  // The hold as if the timer the press armed had fired: no real time
  // needs to pass.
  PlatformEvent tick;
  tick.kind = PlatformEventKind::timer;
  tick.timer.timerId = kHoldTimerId;
  tick.timer.timestampNs = timestampNs;
  Status held = flow::dispatchPlatformEvent(rt, app, tick);
  if (held) {
    input.kind = GpuSurfaceInputKind::pointer_up;
    held = dispatchAutomationSurfaceInput(rt, app, input);
  }
  // The timer the press armed still runs on the platform; it goes even
  // when the hold failed, so that it cannot fire a hold of its own later.
  const auto& services = rt.options.platform.services;
  if (services.cancelTimer != nullptr) (void)services.cancelTimer(services.context, kHoldTimerId);
  return held;
}

Status dispatchAutomationWidgetContextPress(Runtime& rt, const App& app,
                                            const automation_commands::AutomationWidgetTarget& target) noexcept {
  AimedPress press;
  VORLIN_TRY(press.aim(rt, target, automationInputTimestamp()));
  GpuSurfaceInput& input = press.input;
  input.button = 1;
  return pressAndRelease(rt, app, input);
}

Status dispatchAutomationWidgetPointerDrag(Runtime& rt, const App& app,
                                           const automation_commands::AutomationWidgetPointerDrag& drag) noexcept {
  const size_t viewIndex = VORLIN_TRY(automationGpuSurfaceViewIndexByLabel(rt, drag.label));
  const view::RuntimeView& v = rt.views[viewIndex];
  const size_t index = VORLIN_TRY(automationPointerTargetNode(v, drag.widgetId));
  const Rect f = normalizedRect(v.widgets.layoutNodes[index].frame);
  const float startX = f.x + drag.fromX * f.width, startY = f.y + drag.fromY * f.height;
  const float endX = f.x + drag.toX * f.width, endY = f.y + drag.toY * f.height;
  // Fractions far out of range could still overflow to infinity.
  if (!std::isfinite(startX) || !std::isfinite(startY) || !std::isfinite(endX) || !std::isfinite(endY) ||
      !std::isfinite(endX - startX) || !std::isfinite(endY - startY)) {
    return fail(ErrorName::InvalidCommand);
  }
  const LabelCopy label(v.label.view());
  GpuSurfaceInput input = inputOf(v, label.view(), GpuSurfaceInputKind::pointer_down, automationInputTimestamp());
  input.x = startX;
  input.y = startY;
  VORLIN_TRY(dispatchAutomationSurfaceInput(rt, app, input));
  input.kind = GpuSurfaceInputKind::pointer_drag;
  input.x = endX;
  input.y = endY;
  input.deltaX = endX - startX;
  input.deltaY = endY - startY;
  VORLIN_TRY(dispatchAutomationSurfaceInput(rt, app, input));
  input.kind = GpuSurfaceInputKind::pointer_up;
  input.deltaX = input.deltaY = 0;
  return dispatchAutomationSurfaceInput(rt, app, input);
}

Status dispatchAutomationWidgetWheel(Runtime& rt, const App& app,
                                     const automation_commands::AutomationWidgetWheel& wheel) noexcept {
  const size_t viewIndex = VORLIN_TRY(automationGpuSurfaceViewIndexByLabel(rt, wheel.label));
  const view::RuntimeView& v = rt.views[viewIndex];
  const auto index = wheel.widgetId != 0 ? view_widget_tree::findWidgetNode(v, wheel.widgetId) : std::nullopt;
  if (!index) return fail(ErrorName::WheelTargetUnknown);
  if (!automationWidgetPointerInteractive(v, *index)) return fail(ErrorName::WheelTargetNotInteractive);
  const Rect frame = v.widgets.layoutNodes[*index].frame;
  if (!aimableFrame(frame)) return fail(ErrorName::WheelTargetHasEmptyBounds);
  if (!std::isfinite(wheel.first) || !std::isfinite(wheel.second)) return fail(ErrorName::InvalidCommand);
  const AutomationPoint centre = centreOf(normalizedRect(frame));
  const LabelCopy label(v.label.view());
  GpuSurfaceInput input = inputOf(v, label.view(), GpuSurfaceInputKind::wheel, automationInputTimestamp());
  input.x = centre.x;
  input.y = centre.y;
  input.deltaY = wheel.first;
  input.deltaX = wheel.second;
  return dispatchAutomationSurfaceInput(rt, app, input);
}

Status dispatchAutomationWidgetKeyInput(Runtime& rt, const App& app,
                                        const automation_commands::AutomationWidgetKey& key) noexcept {
  const size_t viewIndex = VORLIN_TRY(automationGpuSurfaceViewIndexByLabel(rt, key.label));
  const uint64_t timestampNs = automationInputTimestamp();
  const uint64_t windowId = rt.views[viewIndex].windowId;
  const LabelCopy label(rt.views[viewIndex].label.view());
  VORLIN_TRY(window_view_runtime::focusView(rt, windowId, label.view()));
  // The key goes wherever the view's focus is; no release follows, as a
  // key held down would.
  GpuSurfaceInput input;
  input.windowId = windowId;
  input.label = label.view();
  input.kind = GpuSurfaceInputKind::key_down;
  input.timestampNs = timestampNs;
  input.key = key.key;
  input.text = key.text;
  const bool command = key.command || key.primary;
  input.modifiers = {command, command, key.control, key.option, key.shift};
  return dispatchAutomationSurfaceInput(rt, app, input);
}

Status dispatchAutomationWidgetPinch(Runtime& rt, const App& app,
                                     const automation_commands::AutomationWidgetPinch& pinch) noexcept {
  const size_t viewIndex = VORLIN_TRY(automationGpuSurfaceViewIndexByLabel(rt, pinch.label));
  if (!(pinch.scale > 0)) return fail(ErrorName::PinchScaleBelowWireMinimum);
  const view::RuntimeView& v = rt.views[viewIndex];
  AutomationPoint point{pinch.x, pinch.y};
  if (!pinch.hasPoint) point = {std::fabs(v.frame.width) / 2, std::fabs(v.frame.height) / 2};
  if (!std::isfinite(pinch.scale) || !std::isfinite(point.x) || !std::isfinite(point.y)) {
    return fail(ErrorName::InvalidCommand);
  }
  const LabelCopy label(v.label.view());
  GpuSurfaceInput input = inputOf(v, label.view(), GpuSurfaceInputKind::pinch_begin, automationInputTimestamp());
  input.x = point.x;
  input.y = point.y;
  VORLIN_TRY(dispatchAutomationSurfaceInput(rt, app, input));
  input.kind = GpuSurfaceInputKind::pinch_change;
  input.magnification = pinch.scale - 1;
  VORLIN_TRY(dispatchAutomationSurfaceInput(rt, app, input));
  input.kind = GpuSurfaceInputKind::pinch_end;
  input.magnification = 0;
  return dispatchAutomationSurfaceInput(rt, app, input);
}

}  // namespace vorlin::runtime::automation_widget_dispatch
