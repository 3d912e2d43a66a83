#pragma once
// The application runner: the one function through which an application
// runs. It builds the platform, logging and the runtime record, runs the
// platform's loop and shuts down in a fixed order.
#include <optional>
#include <span>
#include <string_view>

#include "vorlin/root/env.hpp"
#include "vorlin/runtime/core.hpp"

namespace vorlin::root {

struct RunOptions {
  std::string_view appId{};
  std::string_view displayName{};  // main window title; the app id stands in when empty
  std::string_view bundleIdentifier{};
  std::string_view iconPath{};
  runtime::SecurityConfig security{};
  std::span<const platform::types::MenuDeclaration> menus{};
  std::span<const platform::types::ShortcutDeclaration> shortcuts{};
  platform::types::Rect mainWindowFrame{0, 0, 720, 480};
  bool restoreWindowState = false;
  // The bridge's built-in API switch, the runtime's command policy and the
  // app's own bridge (see RuntimeOptions).
  bool bridgeFlag = false;
  bridge::root::Policy commandPolicy{};
  std::optional<runtime::AppBridgeOptions> appBridge{};
  // Whether the app was built with its web layer (main web views, window
  // sources, child web views).
  bool webLayerBuilt = false;
  // The automation server a test driver talks to (none for the dictation
  // app). Given, the runtime takes command files from its folder at frames
  // and publishes what it shows there, and a watcher thread asks for frames
  // while files wait.
  std::optional<automation::server::Server> automation{};
  // From the application's manifest.
  std::string_view manifestDisplayName{};
  std::string_view version{};
  std::string_view about{};
};

struct ProcessInit {
  debug::root::EnvMap environment{};
  std::span<char* const> arguments{};
};

// The window-state file's name inside the state folder.
inline constexpr std::string_view kWindowStateFileName = "window-state.txt";

// Runs the application to its end on the normal road (the macOS host), or
// replays a journal when VORLIN_SESSION_REPLAY is set.
[[nodiscard]] Status runWithOptions(const runtime::App& app, const RunOptions& options,
                                    const ProcessInit& init) noexcept;

// A platform ready to run, with the way to destroy it afterwards.
struct PreparedPlatform {
  Platform platform{};
  void (*destroy)(void* context) = nullptr;
  // The session recorder when VORLIN_SESSION_RECORD asked for one.
  runtime::session_record::SessionRecorder* recorder = nullptr;
  // The macOS host under the platform, when there is one: it is handed the
  // writer of the automation snapshot for its input road's snapshot steps.
  void* host = nullptr;
};

// The part of the normal road after the platform exists: logging, the
// runtime record, declarations, the run loop and the shutdown order. Used
// by the normal road and by programs that run on another platform.
[[nodiscard]] Status runOnPlatform(const runtime::App& app, const RunOptions& options, const ProcessInit& init,
                                   const PreparedPlatform& prepared) noexcept;

// The runtime description of the application built from its run options.
[[nodiscard]] runtime::AppDescription describeApp(const RunOptions& options) noexcept;
// Sets the main window's frame from the window-state file when the options
// ask to restore window state.
void restoreMainFrame(runtime::AppDescription& description, const RunOptions& options,
                      debug::root::EnvMap environment) noexcept;

// Checks a declared command list: at most 256 entries, ids 1 to 128 bytes
// without NUL, "/", "\", tab, line feed or carriage return and not "." or
// "..", titles up to 128 bytes without NUL, no id twice.
[[nodiscard]] Status checkCommands(std::span<const runtime::CommandEntry> commands) noexcept;

}  // namespace vorlin::root
