#pragma once
// The event flow: every platform event passes through one dispatcher that
// traces it, routes it by kind and treats failures in four fixed ways
// (returned, recorded, recorded and returned, logged).
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/automation/snapshot.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::flow {

// Built by the runner; lives as long as the run loop.
struct HandlerContext {
  Runtime* runtime = nullptr;
  App app{};
};

// The platform's handler: dispatches with a private copy of the binding.
[[nodiscard]] Status handlePlatformEvent(void* handlerContext, const PlatformEvent* event) noexcept;

[[nodiscard]] Status dispatchPlatformEvent(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;

// Traces a runtime event and hands it to the application. An application
// failure is recorded and returned only when the runtime stops on errors.
[[nodiscard]] Status dispatchEvent(Runtime& runtime, const App& app, const RuntimeEvent& event) noexcept;

// Answers one page-bridge request (counted among the commands since the
// last frame): parsed, gated by the command policy or the permission and
// origin rule, run by a built-in namespace or an app handler, and answered
// with exactly one response to the calling page, unless an async handler
// answers later through its responder. Returns a delivery failure, or an
// async handler's immediate error; the page then gets nothing.
[[nodiscard]] Status handleBridgeMessage(Runtime& runtime, const App& app,
                                         const platform::types::BridgeMessage& message) noexcept;

// Hands one response to the calling page: the platform's web-view
// completion, else for the label "main" its window completion, else for
// window 1 its bridge completion; UnsupportedService otherwise. While
// automation is on, the response is mirrored to "bridge-response.txt" in
// its folder (never a stored secret).
[[nodiscard]] Status completeBridgeResponse(Runtime& runtime, uint64_t windowId, std::string_view label,
                                            std::string_view response, bool mirror = true) noexcept;

// An async handler's answer: delivered to its slot's page, and the slot
// released whatever the delivery did. A slot that is idle, or that a later
// call took over, answers AsyncBridgeResponseAlreadyCompleted and delivers
// nothing.
[[nodiscard]] Status asyncBridgeRespond(const AsyncBridgeResponder& responder, std::string_view response) noexcept;

// Counts the error, keeps it in the ring of the last 16 (oldest first),
// traces "dispatch.error" and asks for a full redraw. Never fails.
void recordDispatchErrorDetail(Runtime& runtime, std::string_view context, ErrorName error,
                               std::string_view detail) noexcept;

// Writes one info record through the runtime's sink when tracing is on.
void log(Runtime& runtime, std::string_view name, std::optional<std::string_view> message,
         std::span<const TraceField> fields = {}, TraceLevel level = TraceLevel::info) noexcept;

// Emits a named window event after checking that the payload is exactly
// one JSON value (InvalidJsonEventDetail) and that the platform can
// deliver it (UnsupportedService).
[[nodiscard]] Status emitWindowEvent(Runtime& runtime, uint64_t windowId, std::string_view name,
                                     std::string_view payload) noexcept;

// Application start, step by step (each failure ends the start):
// registers the main window that the host already shows, unless a window
// with its id is registered.
[[nodiscard]] Status registerMainWindow(Runtime& runtime, const App& app) noexcept;
// The scene road: validates the app's scene, sets the default window
// source, makes the first declared window the main window with its docked
// views and creates the others.
[[nodiscard]] Status loadScene(Runtime& runtime, const App& app) noexcept;
// The road of an application without a scene: its declared windows, each
// showing the application's source.
[[nodiscard]] Status loadStartupWindows(Runtime& runtime, const App& app) noexcept;

// Loads the application's source again into every window that shows web
// content (the automation command "reload").
[[nodiscard]] Status reloadWindows(Runtime& runtime, const App& app) noexcept;

// A read-only picture of the windows, their views, the runtime counters
// and the recent dispatch errors; `label` stands in for a missing window
// title. Its lists live in the calling thread's snapshot buffers, so it is
// valid until the next snapshot or the next change of what it shows. Never fails.
[[nodiscard]] automation::snapshot::AutomationSnapshot automationSnapshot(Runtime& runtime,
                                                                          std::string_view label) noexcept;
// Only the parts of that picture the accessibility listing shows (the
// windows, or the surface standing in for them, their views and widgets);
// the counters, clock, process id, status item, errors and source are left
// at their defaults. The session journal's fingerprint is built from it
// every frame. Same lifetime as automationSnapshot's.
[[nodiscard]] automation::snapshot::AutomationSnapshot accessibilitySnapshot(Runtime& runtime,
                                                                             std::string_view label) noexcept;

// Writes what a test driver reads into the automation server's folder
// (made first, with its parents): "snapshot.txt", "accessibility.txt" and
// "windows.txt", each under a temporary name renamed over the old one, so
// a reader never sees half a file. The first failure ends publishing (files
// already written stay); a path that does not fit its buffer is
// NameTooLong and no file is touched. Nothing without a server.
[[nodiscard]] Status publishAutomation(Runtime& runtime) noexcept;

// The screenshot command: `arguments` is a canvas view's label and an
// optional scale (finite, above 0). Writes "screenshot-NAME.png" (NAME the
// label with bytes outside [A-Za-z0-9._-] as "-") through a temporary file,
// marks it in the session journal while recording, and traces
// "automation.screenshot". Errors: InvalidCommand, the view lookup's,
// InvalidGpuSurfacePixels, InvalidPngDimensions, OutOfMemory, rendering,
// encoding and file errors. Nothing without a server.
[[nodiscard]] Status publishAutomationScreenshot(Runtime& runtime, std::string_view arguments) noexcept;

// Records a failure under the "recorded" treatment: the error comes back
// only when the runtime stops on dispatch errors.
[[nodiscard]] Status recordAndMaybeStop(Runtime& runtime, std::string_view context, ErrorName error,
                                        std::string_view detail) noexcept;

}  // namespace vorlin::runtime::flow
