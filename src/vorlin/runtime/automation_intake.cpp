#include "vorlin/runtime/automation_intake.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "vorlin/automation/server.hpp"
#include "vorlin/root/clock.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/runtime/automation_commands.hpp"
#include "vorlin/runtime/automation_widget_dispatch.hpp"
#include "vorlin/runtime/core.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/window_view_runtime.hpp"

namespace vorlin::runtime::automation_intake {
namespace {

namespace ac = automation_commands;
namespace wd = automation_widget_dispatch;
using automation_commands::AutomationArguments;
using automation_commands::AutomationCommandKind;
using platform::types::PlatformEventKind;

constexpr std::string_view kCommandContext = "automation.command";
constexpr uint64_t kMainWindowId = 1;
constexpr std::string_view kInlineOrigin = "omber://inline";

// The context name under which a kind's failures are recorded.
std::string_view contextName(AutomationCommandKind kind) noexcept {
  switch (kind) {
    case AutomationCommandKind::widget_action: return "automation.widget_action";
    case AutomationCommandKind::widget_click: return "automation.widget_click";
    case AutomationCommandKind::widget_hold: return "automation.widget_hold";
    case AutomationCommandKind::widget_context_press: return "automation.widget_context_press";
    case AutomationCommandKind::widget_context_menu: return "automation.widget_context_menu";
    case AutomationCommandKind::widget_drag: return "automation.widget_drag";
    case AutomationCommandKind::widget_wheel: return "automation.widget_wheel";
    case AutomationCommandKind::widget_key: return "automation.widget_key";
    case AutomationCommandKind::widget_pinch: return "automation.widget_pinch";
    case AutomationCommandKind::tray_action: return "automation.tray_action";
    case AutomationCommandKind::provenance: return "automation.provenance";
    default: return kCommandContext;
  }
}

// An unlink whose file is already gone did what was asked.
Status removeFile(const char* path) noexcept {
  if (unlink(path) == 0) return {};
  const ErrorName e = root::errorFromErrno(errno);
  if (e == ErrorName::FileNotFound) return {};
  return fail(e);
}

enum class ReadOutcome : uint8_t { read, cannot_open, read_failed };

// Reads until end of file or until the buffer is full; `length` is what was read.
ReadOutcome readCommandFile(const char* path, std::span<char> buffer, size_t& length) noexcept {
  length = 0;
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ReadOutcome::cannot_open;
  while (length < buffer.size()) {
    const ssize_t n = pread(fd, buffer.data() + length, buffer.size() - length, static_cast<off_t>(length));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return ReadOutcome::read_failed;
    }
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  close(fd);
  return ReadOutcome::read;
}

// A file without its final line feed may still be being written. It waits
// for the driver until it is older than the stale age; a driver that died
// mid-write must not block the queue for ever.
void handleUnfinished(const Runtime& rt, const char* path) noexcept {
  struct stat st {};
  if (stat(path, &st) != 0) return;
  const __int128 now = clock::nowNanoseconds();
  if (now <= 0) return;
  const __int128 modified =
      static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<__int128>(st.st_mtim.tv_nsec);
  if (now - modified < rt.options.automation.server.staleAgeNs) return;
  (void)removeFile(path);
}

Status dispatchNested(Runtime& rt, const App& app, const PlatformEvent& event) noexcept {
  return flow::dispatchPlatformEvent(rt, app, event);
}

Status runResize(Runtime& rt, const App& app, std::string_view args) noexcept {
  const auto size = VORLIN_TRY(automation_commands::parseAutomationResizeCommand(args));
  PlatformEvent e;
  e.kind = PlatformEventKind::surface_resized;
  e.surface.windowId = kMainWindowId;
  e.surface.width = size.width;
  e.surface.height = size.height;
  e.surface.scale = size.scale;
  return dispatchNested(rt, app, e);
}

Status runNativeCommand(Runtime& rt, const App& app, std::string_view args) noexcept {
  const auto parsed = VORLIN_TRY(automation_commands::parseAutomationNativeCommand(args));
  PlatformEvent e;
  e.kind = PlatformEventKind::native_command;
  e.nativeCommand.command = parsed.command;
  e.nativeCommand.windowId = kMainWindowId;
  e.nativeCommand.label = parsed.argument;
  return dispatchNested(rt, app, e);
}

Status runMenuCommand(Runtime& rt, const App& app, std::string_view args) noexcept {
  const std::string_view name = VORLIN_TRY(automation_commands::parseAutomationCommandName(args));
  PlatformEvent e;
  e.kind = PlatformEventKind::menu_command;
  e.menuCommand.command = name;
  e.menuCommand.windowId = kMainWindowId;
  return dispatchNested(rt, app, e);
}

Status runShortcut(Runtime& rt, const App& app, std::string_view args) noexcept {
  const std::string_view id = VORLIN_TRY(automation_commands::parseAutomationCommandName(args));
  PlatformEvent e;
  e.kind = PlatformEventKind::shortcut;
  e.shortcut.id = id;
  e.shortcut.key = {};
  e.shortcut.windowId = kMainWindowId;
  e.shortcut.modifiers = {};
  return dispatchNested(rt, app, e);
}

// Only items the status item actually offers may be chosen, as a user could.
Status runTrayAction(Runtime& rt, const App& app, std::string_view args) noexcept {
  const uint32_t itemId = VORLIN_TRY(automation_commands::parseAutomationTrayItemId(args));
  if (!rt.statusItemPresent) return fail(ErrorName::InvalidCommand);
  bool found = false;
  for (const StatusItemEntry& item : rt.statusItems) {
    if (item.itemId == itemId) {
      found = true;
      break;
    }
  }
  if (!found) return fail(ErrorName::InvalidCommand);
  PlatformEvent e;
  e.kind = PlatformEventKind::tray_action;
  e.trayItemId = itemId;
  return dispatchNested(rt, app, e);
}

// The request as a page inside the main window would send it.
Status runBridge(Runtime& rt, const App& app, std::string_view request) noexcept {
  platform::types::BridgeMessage m;
  m.message = request;
  m.origin = kInlineOrigin;
  m.windowId = kMainWindowId;
  m.label = "main";
  return flow::handleBridgeMessage(rt, app, m);
}

Status runReload(Runtime& rt, const App& app) noexcept {
  ++rt.commandsSinceFrame;
  VORLIN_TRY(flow::reloadWindows(rt, app));
  rt.frameNeeded = true;
  rt.redrawLevel = 2;
  return {};
}

void runProfile(Runtime& rt, std::string_view args) noexcept {
  ++rt.commandsSinceFrame;
  const bool on = args == "on";
  // Switching on starts a fresh profile; switching off keeps what it holds.
  rt.frameProfile.setEnabled(on);
  rt.frameNeeded = true;
  rt.redrawLevel = 2;
}

// Runs one recognised command. Only the screenshot reports its own failure;
// every other failure comes back to be recorded.
Status runCommand(Runtime& rt, const App& app, AutomationCommandKind kind, std::string_view args) noexcept {
  switch (kind) {
    case AutomationCommandKind::reload: return runReload(rt, app);
    case AutomationCommandKind::wait: return {};
    case AutomationCommandKind::resize: return runResize(rt, app, args);
    case AutomationCommandKind::screenshot:
      // A missing screenshot must not count as an application error: the
      // driver sees the absent file instead.
      if (auto r = flow::publishAutomationScreenshot(rt, args); !r) {
        flow::log(rt, "automation.screenshot_failed", errorNameText(r.error()));
      }
      return {};
    case AutomationCommandKind::bridge:
      return runBridge(rt, app, args);
    case AutomationCommandKind::native_command: return runNativeCommand(rt, app, args);
    case AutomationCommandKind::menu_command: return runMenuCommand(rt, app, args);
    case AutomationCommandKind::shortcut: return runShortcut(rt, app, args);
    case AutomationCommandKind::tray_action: return runTrayAction(rt, app, args);
    // The focus commands act on the main window.
    case AutomationCommandKind::focus:
      return window_view_runtime::focusView(rt, 1, VORLIN_TRY(automation_commands::parseAutomationViewLabel(args)));
    case AutomationCommandKind::focus_next:
    case AutomationCommandKind::focus_previous: {
      const auto moved = window_view_runtime::focusAdjacentView(rt, 1, kind == AutomationCommandKind::focus_previous);
      if (!moved) return fail(moved.error());
      return {};
    }
    case AutomationCommandKind::profile: runProfile(rt, args); return {};
    case AutomationCommandKind::widget_action:
      return automation_widget_dispatch::dispatchAutomationWidgetAction(
          rt, app, VORLIN_TRY(automation_commands::parseAutomationWidgetAction(args)));
    case AutomationCommandKind::widget_click:
      return wd::dispatchAutomationWidgetClick(rt, app, VORLIN_TRY(ac::parseAutomationWidgetTarget(args)));
    case AutomationCommandKind::widget_hold:
      return wd::dispatchAutomationWidgetHold(rt, app, VORLIN_TRY(ac::parseAutomationWidgetTarget(args)));
    case AutomationCommandKind::widget_context_press:
      return wd::dispatchAutomationWidgetContextPress(rt, app, VORLIN_TRY(ac::parseAutomationWidgetTarget(args)));
    case AutomationCommandKind::widget_context_menu:
      return wd::dispatchAutomationWidgetContextMenuItem(rt, app,
                                                         VORLIN_TRY(ac::parseAutomationWidgetContextMenuItem(args)));
    case AutomationCommandKind::widget_drag:
      return wd::dispatchAutomationWidgetPointerDrag(rt, app, VORLIN_TRY(ac::parseAutomationWidgetPointerDrag(args)));
    case AutomationCommandKind::widget_wheel:
      return wd::dispatchAutomationWidgetWheel(rt, app, VORLIN_TRY(ac::parseAutomationWidgetWheel(args)));
    case AutomationCommandKind::widget_key:
      return wd::dispatchAutomationWidgetKeyInput(rt, app, VORLIN_TRY(ac::parseAutomationWidgetKey(args)));
    case AutomationCommandKind::widget_pinch:
      return wd::dispatchAutomationWidgetPinch(rt, app, VORLIN_TRY(ac::parseAutomationWidgetPinch(args)));
    case AutomationCommandKind::provenance:
      return wd::dispatchAutomationProvenance(rt, app, VORLIN_TRY(ac::parseAutomationProvenanceTarget(args)));
  }
  return fail(ErrorName::InvalidCommand);
}

// The kind of a command word with its arguments, or nothing when the line is
// not a command. `args` becomes empty for kinds that ignore their arguments.
std::optional<AutomationCommandKind> chooseKind(std::string_view word, std::string_view& args) noexcept {
  const auto kind = automation_commands::automationCommandKindFromName(word);
  if (!kind) return std::nullopt;
  switch (automation_commands::automationCommandArguments(*kind)) {
    case AutomationArguments::ignored: args = {}; break;
    case AutomationArguments::required:
      if (args.empty()) return std::nullopt;
      break;
    case AutomationArguments::on_off:
      if (args != "on" && args != "off") return std::nullopt;
      break;
  }
  return kind;
}

// Splits a trimmed command line and runs it; failures are recorded, never
// returned, whatever the stop-on-dispatch-error flag says.
void runCommandLine(Runtime& rt, const App& app, std::string_view line) noexcept {
  // Only a space ends the word, so "widget-click<TAB>..." stays one word and
  // is refused rather than guessed at.
  std::string_view word = line;
  std::string_view args{};
  if (const size_t space = line.find(' '); space != std::string_view::npos) {
    word = line.substr(0, space);
    args = automation_commands::trimAutomationText(line.substr(space + 1));
  }
  const auto kind = chooseKind(word, args);
  if (!kind) {
    flow::recordDispatchErrorDetail(rt, kCommandContext, ErrorName::InvalidCommand, {});
    return;
  }
  if (auto r = runCommand(rt, app, *kind, args); !r) {
    flow::recordDispatchErrorDetail(rt, contextName(*kind), r.error(), args);
  }
}

}  // namespace

void runCommandIntake(Runtime& rt, const App& app) noexcept {
  if (!rt.options.automation.enabled) return;
  const automation::server::Server& server = rt.options.automation.server;

  char nameBuffer[kNameBufferBytes];
  const auto name = automation::server::Server::queueHeadName(server, nameBuffer);
  if (!name) return;

  // A path that does not fit is left alone rather than cut: a cut path could
  // name another file, which would then be read, removed and run. The file
  // waits for the driver to remove it.
  char path[kPathBufferBytes + 1];
  ByteWriter pathWriter(path, kPathBufferBytes);
  if (!pathWriter.write(server.commandFolder.view()) || !pathWriter.write("/") || !pathWriter.write(*name)) return;
  if (pathWriter.view().find('\0') != std::string_view::npos) return;
  path[pathWriter.size()] = '\0';

  char content[kCommandBufferBytes];
  size_t length = 0;
  if (readCommandFile(path, content, length) != ReadOutcome::read) return;

  if (length == sizeof content) {
    ErrorName recorded = ErrorName::CommandTooLarge;
    if (auto r = removeFile(path); !r) recorded = r.error();
    flow::recordDispatchErrorDetail(rt, kCommandContext, recorded, {});
    return;
  }
  if (length == 0 || content[length - 1] != '\n') {
    handleUnfinished(rt, path);
    return;
  }
  // Deleted before it runs: a command that crashes the application must not
  // run again at the next start.
  if (auto r = removeFile(path); !r) {
    flow::recordDispatchErrorDetail(rt, kCommandContext, r.error(), {});
    return;
  }
  const std::string_view line = automation_commands::trimAutomationText(std::string_view(content, length));
  if (line.empty()) return;
  runCommandLine(rt, app, line);
}

}  // namespace vorlin::runtime::automation_intake
