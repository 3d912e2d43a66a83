// vorlin-uiapp-script: a small application on the application loop and the
// headless platform, driven by the script lines on standard input (grammar
// in script_line.hpp). It prints one line per dispatched message ("msg
// TEXT"), per platform call of the shell reconciliation ("call NAME ARGS"),
// per damage rectangle ("damage X Y W H"), the loop's warnings as written,
// "error NAME" for a failed step and "bad line N" for a line it cannot read.
// --help lists the commands and exits 0.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <iostream>
#include <string>
#include <vector>

#include "host/input_road.hpp"
#include "script_app.hpp"
#include "script_line.hpp"
#include "script_output.hpp"
#include "support/edit_event_words.hpp"
#include "vorlin/automation/snapshot.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runtime/canvas_accessibility_actions.hpp"
#include "vorlin/runtime/canvas_invalidation.hpp"
#include "vorlin/runtime/canvas_widget_tooltips.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/window_storage.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"
#include "vorlin/view/view_widget_control.hpp"
#include "vorlin/view/view_widget_pointer.hpp"
#include "vorlin/view/view_widget_scroll.hpp"
#include "vorlin/view/view_widget_text.hpp"

namespace vorlin::tools::uiapp_script {
namespace {

using platform::null_platform::NullPlatform;
using platform::types::ViewKind;
using runtime::RuntimeEvent;
using runtime::RuntimeEventKind;

constexpr std::string_view kOrigins[] = {"omber://app", "about://local"};
constexpr float kMainWidth = 800, kMainHeight = 600;
constexpr float kSlotWidth = 200, kSlotHeight = 150;
constexpr uint64_t kFrameIntervalNs = 16'666'667;
// A clock that starts past 0, which the runtime reads as "no time yet".
constexpr uint64_t kClockStartNs = 1'000'000'000;

// After `events on`, every runtime event the app receives prints as `event
// NAME FIELDS`; `fail NAME` makes the app's handler fail events of kind NAME.
bool gPrintEvents = false;
std::string gFailEvent;

// The spinner tokens a `spinner` line set, over the theme of the app's
// appearance (as the loop makes it without a tokens hook).
struct SpinnerTokens {
  const ScriptApp* app = nullptr;
  ScriptLine line;
};
SpinnerTokens gSpinner;

void spinnerTokens(tokens::DesignTokens& out, const ScriptModel&) {
  const ScriptApp& app = *gSpinner.app;
  runtime::ui_app::themeTokens(out, app.state.appearance, app.options.builtinPalette,
                               app.options.hasAccent != 0 ? std::optional<Color>(app.options.accent) : std::nullopt);
  const ScriptLine& l = gSpinner.line;
  out.spinnerSegmented = l.on ? 1 : 0;
  if (l.on) out.spinnerSegments = l.dotCount;
  if (l.periodMs) out.spinnerPeriodMs = *l.periodMs;
  if (l.minOpacity) out.spinnerMinAlpha = *l.minOpacity;
}

std::string modifierText(const platform::types::Modifiers& m) {
  std::string t;
  const auto add = [&t](bool on, std::string_view name) {
    if (!on) return;
    if (!t.empty()) t += '+';
    t += name;
  };
  add(m.primary, "primary");
  add(m.command, "command");
  add(m.control, "control");
  add(m.option, "option");
  add(m.shift, "shift");
  return t.empty() ? "-" : t;
}

std::string hexOf(std::string_view bytes) { return edit_event_words::toHex(bytes); }

// The fields of one event: what the canvas events say of their widget, the
// whole of a surface input with the refresh batch it arrives in.
std::string eventLine(const runtime::Runtime& r, const RuntimeEvent& e) {
  std::string line = "event " + std::string(runtime::runtimeEventKindName(e.kind));
  switch (e.kind) {
    case RuntimeEventKind::gpu_surface_input: {
      const auto& in = e.gpuInput;
      line += " kind=" + std::to_string(static_cast<int>(in.kind)) + " label=" + std::string(in.label) +
              " at=" + numberText(in.x) + "," + numberText(in.y);
      if (in.button != 0) line += " button=" + std::to_string(in.button);
      if (!in.key.empty()) line += " key=" + std::string(in.key);
      if (!in.text.empty()) line += " text=" + hexOf(in.text);
      if (in.magnification != 0) line += " magnification=" + numberText(in.magnification);
      if (in.kind == platform::types::GpuSurfaceInputKind::wheel) {
        line += " delta=" + numberText(in.deltaX) + "," + numberText(in.deltaY);
      }
      line += " mods=" + modifierText(in.modifiers) + " batch=" + std::to_string(r.refreshBatch.depth) + "," +
              std::to_string(r.refreshBatch.accessibilityDeferDepth);
      return line;
    }
    case RuntimeEventKind::canvas_widget_pointer: {
      const auto& p = e.pointer;
      const auto idOr = [](bool present, uint64_t id) { return present ? std::to_string(id) : std::string("none"); };
      line += " label=" + std::string(e.canvas.label) + " phase=" + std::to_string(p.phase) +
              " clicks=" + std::to_string(p.clickCount) + " hit=" + idOr(p.hasHit, p.hitWidgetId) +
              " target=" + idOr(p.target.found, p.target.id);
      if (p.captured) line += " captured=" + std::to_string(p.capturedWidgetId);
      if (p.hasPressed) line += " pressed=" + std::to_string(p.pressedWidgetId);
      if (p.button != 0) line += " button=" + std::to_string(p.button);
      // The text edit the press or drag made: a clear, or the selection.
      if (p.textEdit) {
        const auto& t = *p.textEdit;
        line += " edit=" + std::string(text_interaction::textEditEventKindName(t.kind));
        if (t.kind == text_interaction::TextEditEventKind::set_selection) {
          line += ":" + std::to_string(t.selection.anchor) + "," + std::to_string(t.selection.focus) + "," +
                  (t.selection.affinity ? "1" : "0");
        }
      }
      return line;
    }
    case RuntimeEventKind::command:
      return line + " name=" + std::string(e.command.name) + " label=" + std::string(e.command.label) +
             " source=" + std::to_string(static_cast<int>(e.command.source));
    case RuntimeEventKind::canvas_widget_drag:
      return line + " label=" + std::string(e.canvas.label) + " widget=" + std::to_string(e.drag.widget.id) +
             " at=" + numberText(e.drag.x) + "," + numberText(e.drag.y) +
             " route=" + std::to_string(e.drag.route.size());
    case RuntimeEventKind::canvas_widget_keyboard: {
      const auto& k = e.keyboard;
      line += " label=" + std::string(k.label) +
              " widget=" + (k.hasWidgetId ? std::to_string(k.widgetId) : std::string("none")) +
              " phase=" + std::to_string(k.phase) + " key=" + (k.key.empty() ? std::string("-") : std::string(k.key));
      if (!k.text.empty()) line += " text=" + hexOf(k.text);
      if (k.hasEdit) line += " edit=" + hexOf(k.edit.text);
      line += " mods=" + modifierText(k.modifiers);
      // Marks only when set: the key moved focus, the paste was cut to fit.
      if (k.firstFlag) line += " moved";
      if (k.truncated) line += " clamped";
      return line;
    }
    case RuntimeEventKind::canvas_widget_dismiss:
    case RuntimeEventKind::canvas_widget_scroll:
      return line + " label=" + std::string(e.canvas.label) + " widget=" + std::to_string(e.canvas.widgetId);
    case RuntimeEventKind::canvas_widget_resize:
    case RuntimeEventKind::canvas_widget_change:
      return line + " label=" + std::string(e.canvas.label) + " widget=" + std::to_string(e.canvas.widgetId) +
             " value=" + numberText(e.canvas.value);
    case RuntimeEventKind::canvas_widget_context_menu_shown:
      return line + " label=" + std::string(e.canvas.label) + " widget=" + std::to_string(e.canvas.widgetId) +
             " token=" + std::to_string(e.canvas.token) + " items=" + std::to_string(e.canvas.itemCount);
    case RuntimeEventKind::canvas_widget_context_menu_request:
      // The anchor holds the press point, x and y as f32 bits.
      return line + " label=" + std::string(e.canvas.label) + " widget=" + std::to_string(e.canvas.widgetId) +
             " at=" + numberText(std::bit_cast<float>(uint32_t(e.canvas.anchor))) + "," +
             numberText(std::bit_cast<float>(uint32_t(e.canvas.anchor >> 32)));
    case RuntimeEventKind::canvas_widget_context_press:
      return line + " label=" + std::string(e.canvas.label) + " widget=" + std::to_string(e.canvas.widgetId) +
             " target=" + (e.canvas.flag ? "1" : "0");
    case RuntimeEventKind::lifecycle:
      return line + " phase=" + std::string(runtime::lifecyclePhaseName(e.phase));
    default:
      return line;
  }
}

struct Session {
  NullPlatform* np = nullptr;
  runtime::Runtime* rt = nullptr;
  ScriptApp* app = nullptr;
  bool declared = false;  // declarations changed since they were last applied
  // The script's clock: frames carry it; `clock +MS` moves it on.
  uint64_t clockNs = kClockStartNs;
  uint64_t frameIndex = 0;
  // Where the script's pointer last rested over the main canvas.
  std::optional<commands::Point> tipPoint;
  // Input lines carry the script's clock, or 0 after `stamp off`.
  bool stamp = true;
  std::array<char, host::input_road::kTextCapacity> inputTexts{};
  // The nodes an `install` line hands the installer.
  std::vector<WidgetLayoutNode> installNodes;

  bool open() {
    // Local video files load, as a packaged app's would.
    NullPlatform::Config config;
    config.localVideoFiles = true;
    np = NullPlatform::create(config);
    rt = pageAlloc<runtime::Runtime>();
    if (np == nullptr || rt == nullptr) return false;
    runtime::RuntimeOptions o;
    o.platform = np->platform();
    o.webLayerBuilt = true;
    o.security.navigationOrigins = kOrigins;
    runtime::Runtime::initAt(rt, o);
    const auto main = runtime::window_storage::reserveWindow(*rt, 1, "main", "Main", nullptr, true,
                                                             runtime::window_storage::WindowSourceMode::optional);
    if (!main) return false;
    rt->windows[*main].frame = {0, 0, kMainWidth, kMainHeight};
    runtime::view::ViewSpec canvas;
    canvas.windowId = 1;
    canvas.label = kMainCanvas;
    canvas.kind = ViewKind::gpu_surface;
    canvas.frame = {0, 0, kMainWidth, kMainHeight};
    canvas.gpuSurface = {
        .backend = 1, .pixelFormat = 1, .presentMode = 1, .alphaMode = 1, .colorSpace = 1, .vsync = true};
    if (auto made = runtime::window_view_runtime::createView(*rt, canvas); !made) {
      emitLine("setup canvas " + std::string(errorNameText(made.error())));
      return false;
    }
    static const std::string kWebLabels[] = {"web1", "web2", "web3", "web4", "web5"};
    for (const auto& label : kWebLabels) {
      runtime::view::ViewSpec web;
      web.windowId = 1;
      web.label = label;
      web.kind = ViewKind::webview;
      web.url = "about://local/";
      web.frame = {0, 0, 1, 1};
      if (auto made = runtime::window_view_runtime::createView(*rt, web); !made) {
        emitLine("setup " + label + " " + std::string(errorNameText(made.error())));
        return false;
      }
    }
    // The main window is the key window and its canvas holds the keyboard,
    // as when the app has just started.
    rt->windows[*main].focused = true;
    if (auto focused = runtime::window_view_runtime::focusView(*rt, 1, kMainCanvas); !focused) {
      emitLine("setup focus " + std::string(errorNameText(focused.error())));
      return false;
    }
    // From here on the platform calls and the damage are part of the output.
    rt->damage.clear();
    recordPlatformCalls(rt->options.platform.services);
    app = ScriptApp::create(scriptOptions());
    if (app == nullptr) return false;
    app->webPanes.updateObserver = &printPaneUpdate;
    return true;
  }

  void close() {
    if (app != nullptr) ScriptApp::stopFn(app, rt);
    ScriptApp::destroy(app);
    if (rt != nullptr) {
      runtime::Runtime::deinit(rt);
      pageFree(rt);
    }
    NullPlatform::destroy(np);
  }

  Status send(const RuntimeEvent& e) { return ScriptApp::eventFn(app, rt, &e); }

  // A surface frame as the platform delivers it: through the runtime's
  // flow, which steps the view's motion before the app hears of it, at the
  // script's clock.
  Status frameOf(uint64_t windowId, std::string_view label, float width, float height) {
    platform::types::PlatformEvent e;
    e.kind = platform::types::PlatformEventKind::gpu_surface_frame;
    auto& f = e.gpuFrame;
    f.windowId = windowId;
    f.label = label;
    f.frameIndex = ++frameIndex;
    f.timestampNs = clockNs;
    f.frameIntervalNs = kFrameIntervalNs;
    f.scale = 1;
    f.width = width;
    f.height = height;
    f.status = 2;
    f.backend = 1;
    return runtime::flow::dispatchPlatformEvent(*rt, binding(), e);
  }

  // The app as the runtime calls it, with the split resize events it
  // receives printed (`event resize ID FRACTION`) before the app hears them,
  // and its failures (a refused installation) as `error NAME`: the runtime
  // records them and goes on, so the script would not see them otherwise.
  runtime::App binding() {
    runtime::App a = app->binding();
    a.event_fn = &forward;
    return a;
  }
  static Status forward(void* context, runtime::Runtime* r, const runtime::RuntimeEvent* e) noexcept {
    if (gPrintEvents) {
      emitLine(eventLine(*r, *e));
      if (runtime::runtimeEventKindName(e->kind) == gFailEvent) {
        if (!r->stopOnDispatchError) emitLine("error InvalidCommand");
        return fail(ErrorName::InvalidCommand);
      }
    } else if (e->kind == RuntimeEventKind::canvas_widget_resize) {
      emitLine("event resize " + std::to_string(e->canvas.widgetId) + " " + numberText(e->canvas.value));
    }
    const Status s = ScriptApp::eventFn(context, r, e);
    if (!s && !r->stopOnDispatchError) emitLine("error " + std::string(errorNameText(s.error())));
    return s;
  }

  // The main canvas's frame, then each window slot's.
  Status frames() {
    Status first = frameOf(1, kMainCanvas, kMainWidth, kMainHeight);
    for (size_t i = 0; i < app->slotCount; ++i) {
      const std::string label(app->slots[i].canvasLabel.view());
      const Status s = frameOf(app->slots[i].windowId, label, kSlotWidth, kSlotHeight);
      if (first && !s) first = s;
    }
    return first;
  }

  Status rebuild() {
    if (!app->state.firstFrameDone) return frameOf(1, kMainCanvas, kMainWidth, kMainHeight);
    return app->dispatch(*rt, ScriptMsg{ScriptMsg::Kind::refresh, {}, 0});
  }

  Status chain(uint32_t view, std::span<const uint64_t> ids) {
    if (view == kMainView) {
      VORLIN_TRY(runtime::ui_app::setCanvasHoverChain(*rt, 1, kMainCanvas, ids));
    } else {
      const auto index = app->windowSlotByCanvasLabel(slotCanvasLabel(view));
      if (!index) return fail(ErrorName::ViewNotFound);
      VORLIN_TRY(runtime::ui_app::setCanvasHoverChain(*rt, app->slots[*index].windowId,
                                                      app->slots[*index].canvasLabel.view(), ids));
    }
    return app->settleHover(*rt);
  }

  Status closeSlot(uint32_t n) {
    const std::string label = slotWindowLabel(n);
    for (size_t i = 0; i < app->slotCount; ++i) {
      if (app->slots[i].windowLabel.view() != label) continue;
      // The user's close takes the window's canvas (and the pointer over
      // it) away before the app hears of it.
      const std::string canvas(app->slots[i].canvasLabel.view());
      (void)runtime::window_view_runtime::closeView(*rt, app->slots[i].windowId, canvas);
      RuntimeEvent e;
      e.kind = RuntimeEventKind::window_closed;
      e.windowClosed.windowId = app->slots[i].windowId;
      return send(e);
    }
    return fail(ErrorName::WindowNotFound);
  }

  // `node ID text=HEX sel=A,F,AFF value=F frame=X,Y,W,H hidden=0|1
  // [scroll-x=F]` for the main canvas's first node with the id, as the view
  // holds it now.
  Status show(uint64_t id) {
    const auto view = runtime::window_view_runtime::findViewIndex(*rt, 1, kMainCanvas);
    if (!view) return fail(ErrorName::ViewNotFound);
    const auto& nodes = rt->views[*view].widgets.layoutNodes;
    for (const WidgetLayoutNode& n : nodes) {
      if (n.widget.id != id) continue;
      const Widget& w = n.widget;
      std::string line = "node " + std::to_string(id) + " text=" + edit_event_words::toHex(w.text) + " sel=";
      line += w.selection ? std::to_string(w.selection->anchor) + "," + std::to_string(w.selection->focus) + "," +
                                std::to_string(w.selection->affinity)
                          : std::string("none");
      line += " value=" + numberText(w.value) + " frame=" + numberText(n.frame.x) + "," + numberText(n.frame.y) + "," +
              numberText(n.frame.width) + "," + numberText(n.frame.height) +
              " hidden=" + std::to_string(w.hidden != 0 ? 1 : 0);
      // A scroll container's horizontal offset too.
      if (w.kind == WidgetKind::scroll) line += " scroll-x=" + numberText(w.scrollX);
      emitLine(line);
      return {};
    }
    emitLine("error WidgetNotFound");
    return {};
  }

  Result<size_t> mainView() {
    const auto view = runtime::window_view_runtime::findViewIndex(*rt, 1, kMainCanvas);
    if (!view) return fail(ErrorName::ViewNotFound);
    return *view;
  }

  // Input arrives at the script's clock.
  void stampInput(size_t view) { rt->views[view].timing.inputTimestampNs = clockNs; }

  // Repaints what an input changed, as the view's input dispatch does.
  Status repaint(size_t view, std::optional<commands::Rect> dirty) {
    if (!dirty) return {};
    return runtime::canvas_widget_events::invalidateForCanvasWidgetDirty(*rt, view, *dirty);
  }

  // One text edit of widget `id`, recorded in the view's history.
  Status edit(uint64_t id, const std::vector<std::string>& words) {
    const size_t view = VORLIN_TRY(mainView());
    const std::vector<std::string_view> w(words.begin(), words.end());
    std::string storage;
    const auto parsed = edit_event_words::parseEditEventWords(w, storage);
    if (parsed.unknown || !parsed.error.empty()) return fail(ErrorName::InvalidCommand);
    if (!parsed.event) return {};
    stampInput(view);
    const auto dirty = VORLIN_TRY(
        runtime::view_widget_text::applyCanvasWidgetTextEditWithHistory(rt->views[view], id, *parsed.event, true));
    return repaint(view, dirty);
  }

  // An undo or redo of widget `id`, as the keyboard command performs it:
  // `steps N` for the edits it applied.
  Status historyStep(uint64_t id, bool redo) {
    const size_t view = VORLIN_TRY(mainView());
    stampInput(view);
    const auto step =
        VORLIN_TRY(runtime::view_widget_text::applyCanvasWidgetTextHistoryStep(rt->views[view], id, redo));
    emitLine("steps " + std::to_string(step.steps));
    return repaint(view, step.dirty);
  }

  // `entry SEQ ID POS REMOVED INSERTED applied=0|1 open=0|1` per entry,
  // oldest first.
  Status history() {
    const size_t view = VORLIN_TRY(mainView());
    for (const auto& e : rt->views[view].widgets.textHistory.entries) {
      emitLine("entry " + std::to_string(e.sequence) + " " + std::to_string(e.widgetId) + " " +
               std::to_string(e.position) + " " + std::to_string(e.removedLen) + " " + std::to_string(e.insertedLen) +
               " applied=" + (e.applied ? "1" : "0") + " open=" + (e.compositionOpen ? "1" : "0"));
    }
    return {};
  }

  // What the pointer and the focus ring tell the main canvas's tooltips,
  // as pointer routing and focus moves will.
  Status tip(const ScriptLine& l) {
    namespace ev = runtime::canvas_widget_events;
    using Reason = ev::CanvasTooltipIntentReason;
    const size_t view = VORLIN_TRY(mainView());
    auto& w = rt->views[view].widgets;
    stampInput(view);
    if (l.label == "hover") {
      tipPoint = commands::Point{l.point[0], l.point[1]};
      VORLIN_TRY(ev::reconcileCanvasTooltipIntent(*rt, view,
                                                  Reason::pointerAt(l.id, *tipPoint, ev::CanvasPointerPhase::move)));
      w.hoveredWidgetId = l.id;
      return {};
    }
    if (l.label == "press")
      return ev::reconcileCanvasTooltipIntent(*rt, view,
                                              Reason::pressAt(tipPoint.value_or(commands::Point{0, 0}), true));
    if (l.label == "gone") {
      tipPoint.reset();
      w.hoveredWidgetId = 0;
      return ev::reconcileCanvasTooltipIntent(*rt, view, Reason::pointerGone());
    }
    if (l.label == "focus") {
      w.focusedWidgetId = w.focusVisibleWidgetId = l.id;
      return ev::reconcileCanvasTooltipIntent(*rt, view,
                                              l.id != 0 ? Reason::focusRingMoved(l.id) : Reason::focusRingGone());
    }
    return ev::reconcileCanvasTooltipIntent(*rt, view, Reason::reset());
  }

  // A pointer's work on a main-canvas control: a toggle (a click's
  // release), a slider's value at pointer x, or holding the press on a
  // widget (0 lets go).
  Status control(const ScriptLine& l) {
    namespace c = runtime::view_widget_control;
    const size_t view = VORLIN_TRY(mainView());
    auto& v = rt->views[view];
    stampInput(view);
    if (l.label == "press") {
      v.widgets.pressedWidgetId = l.id;
      return {};
    }
    if (l.label == "split") {
      // The divider dragged to a fraction: the split is queued for a resize
      // event.
      const auto index = runtime::view_widget_tree::findWidgetNode(v, l.id);
      if (!index) {
        emitLine("error WidgetNotFound");
        return {};
      }
      const auto dirty = VORLIN_TRY(c::applyCanvasWidgetSplitFractionMoved(v, *index, true, l.point[0]));
      return repaint(view, dirty);
    }
    const auto dirty = VORLIN_TRY(l.label == "toggle" ? c::toggleCanvasWidgetBooleanControl(v, l.id)
                                                      : c::applyCanvasWidgetSliderValue(v, l.id, l.point[0]));
    return repaint(view, dirty);
  }

  // Scroll container `id` moved by `dy` as a keyboard scroll moves it;
  // the tooltips hear that content moved under the resting pointer.
  Status scroll(uint64_t id, float dy, float dx) {
    namespace ev = runtime::canvas_widget_events;
    using Reason = ev::CanvasTooltipIntentReason;
    const size_t view = VORLIN_TRY(mainView());
    auto& v = rt->views[view];
    const auto index = runtime::view_widget_tree::findWidgetNode(v, id);
    if (!index) {
      emitLine("error WidgetNotFound");
      return {};
    }
    stampInput(view);
    using runtime::view_widget_scroll::ScrollAxis;
    auto dirty = VORLIN_TRY(
        runtime::view_widget_scroll::applyCanvasWidgetScrollAxis(ScrollAxis::vertical, v, *index, dy, false, false));
    if (dx != 0) {
      const auto across = VORLIN_TRY(runtime::view_widget_scroll::applyCanvasWidgetScrollAxis(
          ScrollAxis::horizontal, v, *index, dx, false, false));
      if (!dirty) dirty = across;
      if (across) dirty = commands::unionOptionalBounds({*dirty, true}, {*across, true}).rect;
    }
    VORLIN_TRY(repaint(view, dirty));
    if (!dirty) return {};
    return ev::reconcileCanvasTooltipIntent(*rt, view,
                                            tipPoint ? Reason::contentMovedAt(*tipPoint) : Reason::contentMoved());
  }

  // `view focused=ID large=0|1 cursor=K` for the main canvas: the focused
  // widget (0 none), whether it has its large text storage and the cursor.
  Status viewLine() {
    const size_t view = VORLIN_TRY(mainView());
    const auto& w = rt->views[view].widgets;
    emitLine("view focused=" + std::to_string(w.focusedWidgetId) + " large=" + (w.largeTextStorage ? "1" : "0") +
             " cursor=" + std::to_string(w.cursor));
    return {};
  }

  // `pointer hovered=ID pressed=ID cursor=K sample=N|none hover=0|1
  // chain=IDS|-` for the main canvas: what the pointer left behind (the
  // chart sample at the resting hover point, whether a pointer owns the
  // hover, the hover-message chain outermost first).
  Status pointerLine() {
    const size_t view = VORLIN_TRY(mainView());
    const auto& v = rt->views[view];
    const auto& w = v.widgets;
    const auto sample =
        w.hoverPoint ? runtime::view_widget_pointer::canvasChartHoverIndexForId(v, w.hoveredWidgetId, w.hoverPoint->x)
                     : std::nullopt;
    std::string chain;
    for (const uint64_t id : w.hoverChain.span()) chain += (chain.empty() ? "" : ",") + std::to_string(id);
    emitLine("pointer hovered=" + std::to_string(w.hoveredWidgetId) + " pressed=" + std::to_string(w.pressedWidgetId) +
             " cursor=" + std::to_string(w.cursor) +
             " sample=" + (sample ? std::to_string(*sample) : std::string("none")) +
             " hover=" + (w.pointer.hoverActive ? "1" : "0") + " chain=" + (chain.empty() ? "-" : chain));
    return {};
  }

  // The main canvas's tree as installed, with `extra` id-less copies of its
  // last node after it, installed on view `label` of the main window as the
  // loop installs a tree (past the loop's own checks: a tree over the node
  // limit, another view).
  Status install(const std::string& label, uint64_t extra) {
    const size_t view = VORLIN_TRY(mainView());
    const auto& nodes = rt->views[view].widgets.layoutNodes;
    installNodes.assign(nodes.begin(), nodes.end());
    if (!installNodes.empty() && extra != 0) {
      // The last node in order has no children: its copies are leaves
      // beside it, out of the paint order.
      WidgetLayoutNode copy = installNodes.back();
      copy.widget.id = 0;
      copy.widget.children = {};
      copy.paintFirstChild = copy.paintNextSibling = copy.paintFirstRoot = kNoPaintNode;
      installNodes.insert(installNodes.end(), extra, copy);
    }
    if (auto r = runtime::canvas_widget_state::setCanvasWidgetLayout(*rt, 1, label, installNodes); !r) {
      return fail(r.error());
    }
    return {};
  }

  // An accessibility action as assistive technology asks for it.
  Status action(const ScriptLine& l) {
    runtime::canvas_widget_state::CanvasWidgetAccessibilityRequest request;
    request.widgetId = l.id;
    request.action = l.action;
    if (l.actionText) request.text = *l.actionText;
    if (l.range) {
      request.hasSelection = true;
      request.selectionStart = l.range->first;
      request.selectionEnd = l.range->second;
    }
    const auto r =
        runtime::canvas_widget_state::dispatchCanvasWidgetAccessibilityAction(*rt, binding(), 1, l.target, request);
    if (!r) return fail(r.error());
    return {};
  }

  // A platform without one of the optional services, from here on.
  void without(std::string_view slot) {
    auto& s = rt->options.platform.services;
    if (slot == "requestGpuSurfaceFrame") s.requestGpuSurfaceFrame = nullptr;
    if (slot == "setWindowDragRegions") s.setWindowDragRegions = nullptr;
    if (slot == "setViewCursor") s.setViewCursor = nullptr;
    if (slot == "updateWidgetAccessibility") s.updateWidgetAccessibility = nullptr;
    if (slot == "setGpuSurfaceScrollDrivers") s.setGpuSurfaceScrollDrivers = nullptr;
    if (slot == "showContextMenu") s.showContextMenu = nullptr;
  }

  // The platform's answer to the menu it showed last: item `item` chosen,
  // or 0 for a menu dismissed.
  Status pick(uint64_t item) {
    const auto& menu = np->contextMenu;
    platform::types::PlatformEvent e;
    e.kind = platform::types::PlatformEventKind::context_menu_action;
    e.contextMenuAction.windowId = menu.windowId;
    e.contextMenuAction.label = menu.label.view();
    e.contextMenuAction.token = menu.token;
    e.contextMenuAction.itemId = static_cast<uint32_t>(item);
    return runtime::flow::dispatchPlatformEvent(*rt, binding(), e);
  }

  // Static text `id` of the main canvas holds the view's pointer selection
  // from `anchor` to `focus`, as a drag over it leaves it.
  Status select(uint64_t id, uint64_t anchor, uint64_t focus) {
    const size_t view = VORLIN_TRY(mainView());
    auto& v = rt->views[view];
    const auto index = runtime::view_widget_tree::findWidgetNode(v, id);
    if (!index) {
      emitLine("error WidgetNotFound");
      return {};
    }
    v.widgets.layoutNodes[*index].widget.selection = TextSelection{.anchor = anchor, .focus = focus, .affinity = 0};
    v.widgets.textSelectionOwnerId = id;
    v.widgets.textSelectionGroupId = 0;
    v.widgets.textSelectionAnchor = v.widgets.textSelectionFocus = 0;
    return {};
  }

  // One input line of the stand-in host's input road, handed to the
  // runtime's flow as one surface input of the main window's canvas (or of
  // the view @LABEL names; a label no view has goes to the main window), at
  // the script's clock unless `stamp off`.
  Status input(const std::string& text) {
    const auto step = host::input_road::parseLine(text, inputTexts);
    if (!step || step->kind != host::input_road::StepKind::input) return fail(ErrorName::InvalidCommand);
    uint64_t windowId = 1;
    const std::string label = step->surface.empty() ? std::string(kMainCanvas) : std::string(step->surface);
    for (const auto& v : rt->views) {
      if (v.label.view() == label) {
        windowId = v.windowId;
        break;
      }
    }
    VorlinAppKitEvent hostEvent{};
    hostEvent.windowId = windowId;
    hostEvent.viewLabel = VorlinAppKitText{label.data(), label.size()};
    hostEvent.timestampNs = stamp ? clockNs : 0;
    host::input_road::fillSurfaceInput(*step, step->point.x, step->point.y, hostEvent);
    platform::types::PlatformEvent e;
    e.kind = platform::types::PlatformEventKind::gpu_surface_input;
    platform::macos::root::fillGpuSurfaceInput(e.gpuInput, hostEvent);
    return runtime::flow::dispatchPlatformEvent(*rt, binding(), e);
  }

  // `batch depth=D defer=A`: the refresh batch's two counters.
  void batch() {
    emitLine("batch depth=" + std::to_string(rt->refreshBatch.depth) +
             " defer=" + std::to_string(rt->refreshBatch.accessibilityDeferDepth));
  }

  // `clocks input=NS widget=NS` of the main canvas: its latest input and the
  // clock its tooltips and animations read (the later of input and frame).
  Status clocks() {
    const size_t view = VORLIN_TRY(mainView());
    const auto& t = rt->views[view].timing;
    emitLine("clocks input=" + std::to_string(t.inputTimestampNs) +
             " widget=" + std::to_string(std::max(t.inputTimestampNs, t.timestampNs)));
    return {};
  }

  // `focus main=0|1 LABEL=0|1 ...`: the main window's main-view flag and the
  // focus of each of its views, then of its child web views, in slot order.
  void focus() {
    std::string line = "focus main=";
    for (const auto& w : rt->windows) {
      if (w.id == 1) line += w.mainWebViewFocused ? "1" : "0";
    }
    for (const auto& v : rt->views) {
      if (v.windowId == 1) line += " " + std::string(v.label.view()) + "=" + (v.focused ? "1" : "0");
    }
    for (const auto& w : rt->webViews) {
      if (w.windowId == 1) line += " " + std::string(w.label.view()) + "=" + (w.focused ? "1" : "0");
    }
    emitLine(line);
  }

  // The widget lines of the automation snapshot's text.
  Status snapshot() {
    const auto s = runtime::flow::automationSnapshot(*rt, "script");
    std::vector<char> buffer(1 << 20);
    automation::snapshot::TextSink sink(buffer);
    VORLIN_TRY(automation::snapshot::writeText(s, sink));
    const std::string_view text = sink.buffered();
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view line = text.substr(at, end - at);
      if (line.find_first_not_of(' ') != std::string_view::npos &&
          line.substr(line.find_first_not_of(' ')).starts_with("widget ")) {
        emitLine(std::string(line.substr(line.find_first_not_of(' '))));
      }
      at = end + 1;
    }
    return {};
  }

  Status run(const ScriptLine& l) {
    Declarations& pending = app->model.pending;
    switch (l.kind) {
      case LineKind::chain:
        return chain(l.view, l.ids);
      case LineKind::close:
        return closeSlot(l.view);
      case LineKind::rebuild:
        app->model.applied = pending;
        applyChromeLine(*app);
        declared = false;
        return rebuild();
      case LineKind::frame: {
        // Changed declarations reach the views first, as with `rebuild`.
        const bool changed = declared;
        app->model.applied = pending;
        applyChromeLine(*app);
        declared = false;
        if (changed && app->state.firstFrameDone) VORLIN_TRY(rebuild());
        return frames();
      }
      case LineKind::toggle:
        return app->toggleVideoControl(*rt);
      case LineKind::clock:
        clockNs += l.clockMs * 1'000'000;
        return {};
      case LineKind::spinner:
        // Painted from the next rebuild on.
        gSpinner = {app, l};
        app->options.appTokens = &spinnerTokens;
        return {};
      case LineKind::reduceMotion: {
        platform::types::PlatformEvent e;
        e.kind = platform::types::PlatformEventKind::appearance_changed;
        e.appearance.reduceMotion = l.on;
        VORLIN_TRY(runtime::flow::dispatchPlatformEvent(*rt, binding(), e));
        // An app with a tokens hook rebuilds for a new appearance itself.
        if (app->options.appTokens != nullptr && app->state.firstFrameDone) return rebuild();
        return {};
      }
      case LineKind::show:
        return show(l.id);
      case LineKind::edit:
        return edit(l.id, l.words);
      case LineKind::undo:
      case LineKind::redo:
        return historyStep(l.id, l.kind == LineKind::redo);
      case LineKind::history:
        return history();
      case LineKind::tip:
        return tip(l);
      case LineKind::control:
        return control(l);
      case LineKind::scroll:
        return scroll(l.id, l.point[1], l.point[0]);
      case LineKind::snapshot:
        return snapshot();
      case LineKind::view:
        return viewLine();
      case LineKind::pointer:
        return pointerLine();
      case LineKind::textsel: {
        const auto& w = rt->views[VORLIN_TRY(mainView())].widgets;
        emitLine("textsel owner=" + std::to_string(w.textSelectionOwnerId) +
                 " group=" + std::to_string(w.textSelectionGroupId) +
                 " anchor=" + std::to_string(w.textSelectionAnchor) + " focus=" + std::to_string(w.textSelectionFocus));
        return {};
      }
      case LineKind::a11y:
        printAccessibility();
        return {};
      case LineKind::anims:
        printObjectAnimations(rt->views[VORLIN_TRY(mainView())], l.on);
        return {};
      case LineKind::install:
        return install(l.label, l.count);
      case LineKind::action:
        return action(l);
      case LineKind::without:
        without(l.label);
        return {};
      case LineKind::input:
        return input(l.input);
      case LineKind::pick:
        return pick(l.id);
      case LineKind::select:
        return select(l.id, l.range->first, l.range->second);
      case LineKind::events:
        gPrintEvents = l.on;
        return {};
      case LineKind::stopOnError:
        rt->stopOnDispatchError = l.on;
        return {};
      case LineKind::stamp:
        stamp = l.on;
        return {};
      case LineKind::fail:
        gFailEvent = l.label == "none" ? std::string() : l.label;
        return {};
      case LineKind::batch:
        batch();
        return {};
      case LineKind::clocks:
        return clocks();
      case LineKind::focus:
        focus();
        return {};
      default:
        declared = declare(pending, l) || declared;
        return {};
    }
  }
};

int runScript() {
  if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) return 2;
  Session session;
  if (!session.open()) {
    emitLine("error OutOfMemory");
    session.close();
    return 1;
  }
  std::string text;
  uint64_t number = 0;
  while (std::getline(std::cin, text)) {
    ++number;
    const auto line = parseScriptLine(text);
    if (!line) {
      emitLine("bad line " + std::to_string(number));
      continue;
    }
    if (line->kind == LineKind::skip) continue;
    if (const Status s = session.run(*line); !s) emitLine("error " + std::string(errorNameText(s.error())));
    takeDamage(*session.rt);
  }
  session.close();
  return 0;
}

}  // namespace
}  // namespace vorlin::tools::uiapp_script

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout
        << "usage: vorlin-uiapp-script < SCRIPT   (one command per line; '#' starts a comment)\n"
           "  el ID [in PARENT] [enter=TEXT] [leave=TEXT] [kind=NAME] [text=HEX[*N]] [value=F] [tween=MS]\n"
           "     [easing=0..3] [opening=F] [delay=MS] [anchored] [hidden] [disabled] [height=F] [width=F]\n"
           "     [x=F] [y=F] [id=N] [repeat=N] [label=HEX[*N]] [role=NAME] [opacity=F]\n"
           "     [transform=TX,TY|A,B,C,D,TX,TY] [scroll-x=F] [axes=0..2] [autofocus] [drag] [lines] [virtual]\n"
           "     [elastic] [modal] [selected] [expanded] [level=N] [menu=ITEM,...] [hoverable] [press]\n"
           "     [command=NAME] [bars=N|line=N] [group=ID,OFFSET] declare an element (N siblings with repeat=N)\n"
           "  rm ID                                         remove an element\n"
           "  chain main|SLOT ID...                         a chain of elements in a view\n"
           "  slot N | close N                              open or close window slot N (1-4)\n"
           "  pane LABEL X Y W H [region=L] [url=U] [token=N] | nopane LABEL   a web pane\n"
           "  video main|SLOT SRC [loop] [muted] [autoplay] | novideo main|SLOT   a video\n"
           "  anim OBJ [from=A,B,C,D,E,F] [to=A,B,C,D,E,F] [rot=CX,CY]   a render animation\n"
           "  chrome BEFORE AFTER N [max]                   N chrome rectangles, BEFORE under and AFTER over the tree\n"
           "  rebuild | frame | toggle                      rebuild the views, run frames, toggle the video control\n"
           "  clock +MS | reduce-motion on|off              move the frames' clock on; the appearance's reduced "
           "motion\n"
           "  show ID | snapshot                            a main-canvas node as installed; the snapshot's widget "
           "lines\n"
           "  view | a11y                                   the main canvas's focus, large text storage and cursor;\n"
           "                                                the accessibility records last published\n"
           "  pointer                                       the main canvas's hover, press, cursor, chart sample\n"
           "                                                and hover-message chain\n"
           "  install LABEL [extra=N]                       the main canvas's tree (N id-less nodes more) on view "
           "LABEL\n"
           "  without SLOT                                  empty an optional platform slot (requestGpuSurfaceFrame,\n"
           "                                                setWindowDragRegions, setViewCursor, "
           "updateWidgetAccessibility,\n"
           "                                                setGpuSurfaceScrollDrivers, showContextMenu)\n"
           "  action ID NAME [text=HEX] [range=A,B] [view=LABEL]   an accessibility action on a widget\n"
           "  edit ID EVENT... | undo ID | redo ID | history   a recorded text edit (vorlin-canvas edit's words);\n"
           "                                                undo and redo steps; the text history's entries\n"
           "  tip hover ID X Y | tip press | tip gone | tip focus ID | tip reset   what the tooltips are told\n"
           "  control toggle ID | control slider ID X | control split ID F | control press ID   a control's gesture\n"
           "  scroll ID DY [DX]                             a keyboard scroll of a container\n"
           "  select ID ANCHOR FOCUS                        a static text's pointer selection\n"
           "  pick ITEM                                     answer the menu shown last (0 dismisses it)\n"
           "  input LINE                                    an input line of VORLIN_STANDIN_INPUT as one surface "
           "input\n"
           "  events on|off                                 print every runtime event the app receives\n"
           "  batch | clocks | focus                        the refresh batch's counters; the main canvas's clocks;\n"
           "                                                the main window's view focus\n"
           "  stop-on-error on|off | fail EVENT|none | stamp on|off   stop on a handler's error; make the handler\n"
           "                                                fail events of a kind; inputs with the clock or at 0\n";
    return 0;
  }
  return vorlin::tools::uiapp_script::runScript();
}
