/*
 * Carries one platform event from the host to the application. dispatchPlatformEvent stages it
 * with the session recorder, route picks a handler by kind, and many handlers turn it into a
 * RuntimeEvent for dispatchEvent, which calls event_fn and, for commands, the extension modules.
 * The handlers share the Runtime: changes set frameNeeded, and a later frame_requested event
 * publishes them in frameStep and clears the mark. The recorder needs its stage and commit calls
 * around the routing, and its checkpoint after both.
 */
#include "vorlin/runtime/flow.hpp"

#include <limits>

#include "vorlin/journal/recorder.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/json.hpp"
#include "vorlin/runtime/automation_intake.hpp"
#include "vorlin/runtime/canvas_widget_tooltips.hpp"
#include "vorlin/runtime/flow_handlers.hpp"
#include "vorlin/runtime/launch_timing.hpp"
#include "vorlin/runtime/media_surface.hpp"
#include "vorlin/runtime/session_state.hpp"

namespace vorlin::runtime::flow {
namespace {

using platform::types::PlatformEventKind;
namespace lt = launch_timing;

// Builds and writes one trace record; the timestamp becomes the runtime's
// latest trace time before the sink sees the record.
void writeTrace(Runtime& rt, TraceRecord& record) noexcept {
  if (!rt.options.traceEnabled) return;
  record.timestamp = clock::nowNanoseconds();
  rt.latestTraceTime = record.timestamp;
  if (!rt.options.traceSink.emit(record)) ++rt.droppedTraceRecords;
}

void traceEventName(Runtime& rt, std::string_view recordName, std::string_view eventName) noexcept {
  if (!rt.options.traceEnabled) return;
  const TraceField fields[] = {{"event", TraceValue::ofString(eventName)}};
  TraceRecord r;
  r.name = recordName;
  r.fields = fields;
  writeTrace(rt, r);
}

// The "logged" treatment: a record named after the failure, its message the error name.
void logFailure(Runtime& rt, std::string_view name, ErrorName error) noexcept { log(rt, name, errorNameText(error)); }

// Wider than the JSON grammar, which allows tab, line feed, carriage return and space: vertical
// tab and form feed pass too, so emitWindowEvent accepts a payload padded with them.
bool isJsonSpace(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\x0b' || c == '\x0c' || c == '\r' || c == ' ';
}

// "recorded and returned": application start failures end the dispatch.
Status startFailure(Runtime& rt, ErrorName error) noexcept {
  recordDispatchErrorDetail(rt, "app_start", error, {});
  return fail(error);
}

// The main window is registered before start_fn runs, so that hook already finds it in rt.windows.
// Modules start before the application hears the start event, and windows load last. A failure
// returns at once and leaves the earlier steps in place.
Status handleAppStart(Runtime& rt, const App& app) noexcept {
  lt::lapOnce(lt::LaunchStage::app_start);
  if (auto r = registerMainWindow(rt, app); !r) return startFailure(rt, r.error());
  if (app.start_fn != nullptr) {
    if (auto r = app.start_fn(app.context, &rt); !r) return startFailure(rt, r.error());
  }
  if (rt.options.modules != nullptr) {
    const extensions::ModuleHost host{rt.options.platform.name};
    if (auto r = rt.options.modules->startAll(host); !r) return startFailure(rt, r.error());
  }
  // An application error comes back here only while stopOnDispatchError is set. dispatchEvent has
  // then recorded it under the event kind, and startFailure records it again as app_start, so one
  // failure adds two to dispatchErrors.
  if (auto r = dispatchEvent(rt, app, RuntimeEvent::lifecycleOf(LifecyclePhase::start)); !r) {
    return startFailure(rt, r.error());
  }
  lt::lapOnce(lt::LaunchStage::app_started);
  if (auto r = app.scene_fn != nullptr ? loadScene(rt, app) : loadStartupWindows(rt, app); !r) {
    return startFailure(rt, r.error());
  }
  lt::lapOnce(lt::LaunchStage::scene_loaded);
  rt.snapshotStale = true;
  // Drops the redraw level that the steps above asked for. frameNeeded is left alone, so a frame
  // they marked is still due.
  rt.redrawLevel = 0;
  const TraceField fields[] = {{"app", TraceValue::ofString(app.name)}};
  log(rt, "app.start", "app started", fields);
  return {};
}

// Emits a window event to every open window; the first failure is logged and
// ends the loop, the dispatch still succeeds.
void emitToOpenWindows(Runtime& rt, std::string_view eventName, std::string_view failureName) noexcept {
  for (size_t i = 0; i < rt.windows.size(); ++i) {
    const auto& w = rt.windows[i];
    if (!w.open) continue;
    // Without an emitWindowEvent service the first open window already fails, and returning there
    // gives one log record instead of one per window.
    if (auto r = emitWindowEvent(rt, w.id, eventName, "{}"); !r) {
      logFailure(rt, failureName, r.error());
      return;
    }
  }
}

// The active state changes first, so event_fn already runs under it, and the pages hear last. An
// error returned by dispatchEvent ends the activation before any page is told.
Status handleActivated(Runtime& rt, const App& app) noexcept {
  VORLIN_TRY(window_storage::setAppActive(rt, true));
  VORLIN_TRY(dispatchEvent(rt, app, RuntimeEvent::lifecycleOf(LifecyclePhase::activate)));
  emitToOpenWindows(rt, "app:activate", "app.activate.emit_failed");
  return {};
}

Status handleDeactivated(Runtime& rt, const App& app) noexcept {
  VORLIN_TRY(window_storage::setAppActive(rt, false));
  // An application in the background shows no tooltips.
  VORLIN_TRY(canvas_widget_events::resetCanvasTooltipsOfWindow(rt, std::nullopt));
  VORLIN_TRY(dispatchEvent(rt, app, RuntimeEvent::lifecycleOf(LifecyclePhase::deactivate)));
  emitToOpenWindows(rt, "app:deactivate", "app.deactivate.emit_failed");
  return {};
}

Status handleAppearance(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  rt.appearance = ev.appearance;
  text_measure_cache::text_measure_generation.fetch_add(1);
  RuntimeEvent e;
  e.kind = RuntimeEventKind::appearance_changed;
  e.appearance = ev.appearance;
  return dispatchEvent(rt, app, e);
}

// Mirrors handleAppStart backwards: start ran start_fn, the modules, then the start event; here
// the stop event goes out while the modules still run, then they stop, then stop_fn is called.
Status handleShutdown(Runtime& rt, const App& app) noexcept {
  VORLIN_TRY(dispatchEvent(rt, app, RuntimeEvent::lifecycleOf(LifecyclePhase::stop)));
  if (rt.options.modules != nullptr) {
    VORLIN_TRY(rt.options.modules->stopAll(extensions::ModuleHost{rt.options.platform.name}));
  }
  // Set before the hook runs, so the flag stands even when stop_fn fails. An error from the stop
  // event or the modules returns earlier and leaves it as it was.
  rt.stopCalled = true;
  if (app.stop_fn != nullptr) VORLIN_TRY(app.stop_fn(app.context, &rt));
  const TraceField fields[] = {{"app", TraceValue::ofString(app.name)}};
  log(rt, "app.stop", "app stopped", fields);
  return {};
}

Status handleTimer(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::timer;
  e.timer = ev.timer;
  return dispatchEvent(rt, app, e);
}

Status handleWake(Runtime& rt, const App& app) noexcept {
  RuntimeEvent e;
  e.kind = RuntimeEventKind::effects_wake;
  return dispatchEvent(rt, app, e);
}

// Publishes at most one frame, and only after something changed. A publish
// that fails fails the frame and leaves it marked, so the next frame tries
// again.
Status frameStep(Runtime& rt, const App& app, __int128 startNs) noexcept {
  if (!rt.frameNeeded) return {};
  VORLIN_TRY(publishAutomation(rt));
  ++rt.frameCounter;
  const __int128 now = clock::nowNanoseconds();
  const __int128 took = now - startNs;
  // Takes the counters before the lines below reset them. If the clock steps back, a negative span
  // cast to uint64_t would become huge: start 1000 and now 900 give -100, stored as 0.
  rt.lastPublishedFrame = {rt.frameCounter, rt.commandsSinceFrame, rt.damage.size(), 0,
                           took < 0 ? 0 : static_cast<uint64_t>(took)};
  const uint64_t dirty = rt.damage.size();
  rt.commandsSinceFrame = 0;
  rt.damage.clear();
  // Cleared before the frame tick below: whatever event_fn marks there, or a failure it returns,
  // then asks for the next frame instead of being wiped.
  rt.frameNeeded = false;
  const TraceField fields[] = {{"frame", TraceValue::ofU64(rt.frameCounter)},
                               {"dirty_regions", TraceValue::ofU64(dirty)}};
  log(rt, "runtime.frame", "frame published", fields);
  if (app.event_fn != nullptr) {
    // Called directly: the frame tick is not traced as a runtime event.
    const RuntimeEvent e = RuntimeEvent::lifecycleOf(LifecyclePhase::frame);
    if (auto r = app.event_fn(app.context, &rt, &e); !r) {
      return recordAndMaybeStop(rt, "lifecycle", r.error(), {});
    }
  }
  return {};
}

Status handleFrameRequested(Runtime& rt, const App& app) noexcept {
  // Taken before the media frames and commands, so the published duration covers them too. Both
  // run ahead of frameStep, so a change they mark goes out with this same request.
  const __int128 start = clock::nowNanoseconds();
  media_surface::adoptMediaSurfaceFrames(rt);
  if (rt.options.automation.enabled) automation_intake::runCommandIntake(rt, app);
  return frameStep(rt, app, start);
}

// A kind without a case succeeds and does nothing here. The default label also keeps compilers
// from warning about an unlisted enumerator, so a new event kind needs its case added by hand.
Status route(Runtime& rt, const App& app, const PlatformEvent& ev) noexcept {
  switch (ev.kind) {
    case PlatformEventKind::app_start: return handleAppStart(rt, app);
    case PlatformEventKind::app_activated: return handleActivated(rt, app);
    case PlatformEventKind::app_deactivated: return handleDeactivated(rt, app);
    case PlatformEventKind::appearance_changed: return handleAppearance(rt, app, ev);
    case PlatformEventKind::app_shutdown: return handleShutdown(rt, app);
    case PlatformEventKind::timer: return handleTimer(rt, app, ev);
    case PlatformEventKind::wake: return handleWake(rt, app);
    case PlatformEventKind::frame_requested: return handleFrameRequested(rt, app);
    case PlatformEventKind::surface_resized:
      return handleSurfaceResized(rt, app, ev);
    case PlatformEventKind::window_frame_changed:
      return handleWindowFrameChanged(rt, app, ev);
    case PlatformEventKind::window_focused:
      return handleWindowFocused(rt, app, ev);
    case PlatformEventKind::view_focused:
      return handleViewFocused(rt, app, ev);
    case PlatformEventKind::bridge_message:
      return handleBridgeMessageEvent(rt, app, ev);
    case PlatformEventKind::tray_action:
      return handleTrayAction(rt, app, ev);
    case PlatformEventKind::shortcut:
      return handleShortcut(rt, app, ev);
    case PlatformEventKind::native_command:
      return handleNativeCommand(rt, app, ev);
    case PlatformEventKind::menu_command:
      return handleMenuCommand(rt, app, ev);
    case PlatformEventKind::files_dropped:
      return handleFilesDropped(rt, app, ev);
    case PlatformEventKind::gpu_surface_frame:
      return handleGpuSurfaceFrame(rt, app, ev);
    case PlatformEventKind::gpu_surface_resized:
      return handleGpuSurfaceResized(rt, app, ev);
    case PlatformEventKind::gpu_surface_input:
      return handleGpuSurfaceInput(rt, app, ev);
    case PlatformEventKind::gpu_surface_scroll_driver:
      return handleGpuSurfaceScrollDriver(rt, app, ev);
    case PlatformEventKind::context_menu_action:
      return handleContextMenuAction(rt, app, ev);
    case PlatformEventKind::widget_accessibility_action:
      return handleWidgetAccessibilityAction(rt, app, ev);
    case PlatformEventKind::audio:
      return handleAudio(rt, app, ev);
    case PlatformEventKind::video:
      return handleVideo(rt, app, ev);
    default:
      // Window frame changes are handled with the window-state file.
      return {};
  }
}

}  // namespace

Status handlePlatformEvent(void* handlerContext, const PlatformEvent* event) noexcept {
  auto* ctx = static_cast<HandlerContext*>(handlerContext);
  const App app = ctx->app;
  return dispatchPlatformEvent(*ctx->runtime, app, *event);
}

Status dispatchPlatformEvent(Runtime& rt, const App& app, const PlatformEvent& event) noexcept {
  session_record::SessionRecorder* recorder = rt.options.recorder;
  if (recorder != nullptr) recorder->stageEvent(event);
  const bool frameKind =
      event.kind == PlatformEventKind::frame_requested || event.kind == PlatformEventKind::gpu_surface_frame;
  // Frame events are traced only when a frame is due: one that arrives with frameNeeded false
  // leaves no platform.event record, which keeps idle ticks out of the trace. The mark is read
  // before routing, since frameStep clears it.
  if (!frameKind || rt.frameNeeded) {
    traceEventName(rt, "platform.event", platform::types::platformEventKindName(event.kind));
  }
  const Status result = route(rt, app, event);
  // The same journal steps end a failed dispatch as a successful one.
  if (recorder != nullptr) {
    recorder->commitEvent();
    // Checkpoints only when the outermost dispatch ends and a frame was published since the last one.
    if (recorder->recording() && recorder->depth == 0 && rt.frameCounter != recorder->lastCheckpointFrame) {
      recorder->recordCheckpoint(rt.frameCounter, session_state::sessionStateFingerprint(rt));
    }
    // Comes after the commit and the checkpoint, so both still go to the open journal, and runs
    // even when the shutdown itself failed.
    if (event.kind == PlatformEventKind::app_shutdown && recorder->recording()) recorder->finish();
  }
  return result;
}

Status dispatchEvent(Runtime& rt, const App& app, const RuntimeEvent& event) noexcept {
  // The trace uses the most telling name: a lifecycle event shows its phase and a command its own
  // name, while a failure below is recorded under the plain event kind.
  std::string_view name = runtimeEventKindName(event.kind);
  if (event.kind == RuntimeEventKind::lifecycle) name = lifecyclePhaseName(event.phase);
  if (event.kind == RuntimeEventKind::command) name = event.command.name;
  traceEventName(rt, "runtime.event", name);

  if (app.event_fn != nullptr) {
    if (auto r = app.event_fn(app.context, &rt, &event); !r) {
      recordDispatchErrorDetail(rt, runtimeEventKindName(event.kind), r.error(), {});
      // Stopping here skips the modules and the redraw mark below; the recorded error has marked a
      // frame already. Otherwise a command still reaches the modules after event_fn failed.
      if (rt.stopOnDispatchError) return r;
    }
  }
  if (event.kind == RuntimeEventKind::command && rt.options.modules != nullptr) {
    const extensions::CommandRequest request{event.command.name, 0, false};
    // A module's failure is recorded but not returned, even while stopOnDispatchError is set.
    if (auto r = extensions::ModuleRegistry::dispatchCommand(rt.options.modules->modules,
                                                             {rt.options.platform.name}, request);
        !r) {
      recordDispatchErrorDetail(rt, "extension.command", r.error(), {});
    }
  }
  // Level 0 asks for no redraw and leaves an earlier mark standing, so a quiet event cannot cancel
  // a pending frame.
  if (const uint8_t level = redrawLevelOf(event.kind); level != 0) {
    rt.redrawLevel = level;
    rt.frameNeeded = true;
  }
  return {};
}

void recordDispatchErrorDetail(Runtime& rt, std::string_view context, ErrorName error,
                               std::string_view detail) noexcept {
  ++rt.dispatchErrors;
  const __int128 now = clock::nowNanoseconds();
  DispatchErrorDetail d;
  // Clamps the signed 128-bit clock value into uint64_t: -5 becomes 0, and 2^64 becomes
  // 18446744073709551615 instead of wrapping to 0.
  d.timestampNs = now <= 0 ? 0
                  : now > static_cast<__int128>(std::numeric_limits<uint64_t>::max())
                      ? std::numeric_limits<uint64_t>::max()
                      : static_cast<uint64_t>(now);
  d.name = errorNameText(error);
  d.event.assignTruncated(context);
  d.detail.assignTruncated(detail);
  rt.dispatchErrorRing.pushOverwrite(d);
  if (rt.options.traceEnabled) {
    const TraceField fields[] = {{"event", TraceValue::ofString(context)}};
    TraceRecord r;
    r.name = "dispatch.error";
    r.message = d.name;
    r.level = TraceLevel::err;
    r.fields = fields;
    writeTrace(rt, r);
  }
  // The automation snapshot lists recent dispatch errors, so a frame is due even if no window
  // changed.
  rt.frameNeeded = true;
  rt.redrawLevel = 3;
}

Status recordAndMaybeStop(Runtime& rt, std::string_view context, ErrorName error, std::string_view detail) noexcept {
  recordDispatchErrorDetail(rt, context, error, detail);
  if (rt.stopOnDispatchError) return fail(error);
  return {};
}

void log(Runtime& rt, std::string_view name, std::optional<std::string_view> message,
         std::span<const TraceField> fields, TraceLevel level) noexcept {
  if (!rt.options.traceEnabled) return;
  TraceRecord r;
  r.name = name;
  r.message = message;
  r.fields = fields;
  r.level = level;
  writeTrace(rt, r);
}

Status emitWindowEvent(Runtime& rt, uint64_t windowId, std::string_view name, std::string_view payload) noexcept {
  size_t i = 0;
  while (i < payload.size() && isJsonSpace(payload[i])) ++i;
  // Moves i past one value. For " {} " i goes 1, 3, 4 and meets the size; for "{} {}" it ends at 3
  // of 5, so the second value is refused below.
  if (!root::skipValueSpan(payload, i)) return fail(ErrorName::InvalidJsonEventDetail);
  while (i < payload.size() && isJsonSpace(payload[i])) ++i;
  if (i != payload.size()) return fail(ErrorName::InvalidJsonEventDetail);
  const auto& s = rt.options.platform.services;
  // Asked after the payload check, so a malformed payload gives InvalidJsonEventDetail even on a
  // platform that cannot deliver events.
  if (s.emitWindowEvent == nullptr) return fail(ErrorName::UnsupportedService);
  return s.emitWindowEvent(s.context, windowId, name, payload);
}

}  // namespace vorlin::runtime::flow
