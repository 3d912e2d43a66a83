#pragma once
// The dispatcher's handlers of the window, command, surface, input and menu
// events, one per platform event kind, each in the file of its area:
// flow_commands.cpp (surface resize, focus, bridge, tray, shortcut, native
// and menu commands, dropped files), flow_gpu_frame.cpp (surface frames),
// flow_gpu_surface.cpp (surface resize, input, scroll drivers,
// accessibility actions, audio and video), flow_context_menu.cpp (context
// menu answers).
#include "vorlin/runtime/core.hpp"

namespace vorlin::runtime::flow {

using platform::types::PlatformEvent;

[[nodiscard]] Status handleSurfaceResized(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleWindowFocused(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
// A window moved, resized, changed focus, was hidden or closed: the registry
// follows, the docked views are laid out again, the window-state file keeps
// the window, and the application hears of a window that closed.
[[nodiscard]] Status handleWindowFrameChanged(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleViewFocused(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleBridgeMessageEvent(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleTrayAction(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleShortcut(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleNativeCommand(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleMenuCommand(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleFilesDropped(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;

[[nodiscard]] Status handleGpuSurfaceFrame(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;

[[nodiscard]] Status handleGpuSurfaceResized(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleGpuSurfaceInput(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleGpuSurfaceScrollDriver(Runtime& runtime, const App& app,
                                                  const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleWidgetAccessibilityAction(Runtime& runtime, const App& app,
                                                     const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleAudio(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;
[[nodiscard]] Status handleVideo(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;

[[nodiscard]] Status handleContextMenuAction(Runtime& runtime, const App& app, const PlatformEvent& event) noexcept;

}  // namespace vorlin::runtime::flow
