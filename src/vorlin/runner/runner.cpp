#include "vorlin/runner/runner.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "host/vorlin_appkit.h"
#include "vorlin/automation/watcher.hpp"
#include "vorlin/debug/log.hpp"
#include "vorlin/debug/panic.hpp"
#include "vorlin/platform/macos/root.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/raster/app_icon.hpp"
#include "vorlin/root/files.hpp"
#include "vorlin/root/folders.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/root/page_alloc.hpp"
#include "vorlin/runner/app_icon_thread.hpp"
#include "vorlin/runner/session_files.hpp"
#include "vorlin/runtime/flow.hpp"
#include "vorlin/runtime/launch_timing.hpp"
#include "vorlin/runtime/media_surface.hpp"
#include "vorlin/runtime/session_replay.hpp"
#include "vorlin/window_state/root.hpp"

namespace vorlin::root {
namespace {

namespace lt = runtime::launch_timing;
using runtime::Runtime;
namespace flow = vorlin::runtime::flow;

// The sink chain: a filter around a fan-out of standard error and the log
// file, or around standard error alone when logging could not be set up.
struct LogSinks {
  StdoutTraceSink stderrSink;
  debug::root::FileTraceSink fileSink;
  TraceSink fanoutList[2];
  debug::root::FanoutTraceSink fanout;
  FilteredTraceSink filter;
};

// Writing past the file-size limit (RLIMIT_FSIZE) raises SIGXFSZ, whose
// default ends the process. Ignored, the write fails with FileTooBig instead
// and the writer reports it as it reports a full disk. Process-wide and for
// good; spawned children get every disposition back at its default.
void ignoreFileSizeSignal() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)sigaction(SIGXFSZ, &ignore, nullptr);
}

// SIGTERM blocked in the calling thread for the host road's whole run: one
// that comes while the runner sets up (before the host's signalfd exists)
// stays pending for the run loop instead of ending the process half set
// up. The mask the thread had is given back at the end.
class TerminateSignalBlock {
 public:
  TerminateSignalBlock() noexcept {
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    blockedHere_ = pthread_sigmask(SIG_BLOCK, &term, &previous) == 0 && sigismember(&previous, SIGTERM) == 0;
  }
  ~TerminateSignalBlock() {
    if (!blockedHere_) return;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
  }
  TerminateSignalBlock(const TerminateSignalBlock&) = delete;
  TerminateSignalBlock& operator=(const TerminateSignalBlock&) = delete;

 private:
  bool blockedHere_ = false;
};

// Trace records of the runner go through the runtime's sink like the flow's.
void runnerTrace(Runtime& rt, std::string_view name, std::string_view message,
                 std::span<const TraceField> fields) noexcept {
  flow::log(rt, name, message, fields);
}

void copyAutomation(runtime::RuntimeOptions& ro, const RunOptions& options) noexcept {
  ro.automation.enabled = options.automation.has_value();
  if (options.automation) ro.automation.server = *options.automation;
}

// Without a watcher, command files are still taken, but only at frames that
// something else requests; the trace says so.
void startAutomationWatcher(Runtime& rt, automation::watcher::WatcherContext& watcher) noexcept {
  if (!rt.options.automation.enabled) return;
  const auto& s = rt.options.platform.services;
  if (s.requestFrame == nullptr) {
    runnerTrace(rt, "automation.watcher_unsupported",
                "platform has no cross-thread frame request; automation commands drain on the next unrelated frame",
                {});
    return;
  }
  if (!automation::watcher::startWatcher(watcher, rt.options.automation.server, s.context, s.requestFrame)) {
    runnerTrace(rt, "automation.watcher_failed",
                "automation command watcher thread did not start; commands drain on the next unrelated frame", {});
  }
}

}  // namespace

runtime::AppDescription describeApp(const RunOptions& o) noexcept {
  runtime::AppDescription d;
  d.appId = o.appId;
  d.displayName = o.manifestDisplayName;
  d.version = o.version;
  d.about = o.about;
  d.runDisplayName = o.displayName;
  d.bundleIdentifier = o.bundleIdentifier;
  d.iconPath = o.iconPath;
  auto& w = d.mainWindow;
  w.windowId = 1;
  w.label = "main";
  w.title = o.displayName.empty() ? o.appId : o.displayName;
  w.frame = o.mainWindowFrame;
  w.minWidth = 540;
  w.minHeight = 440;
  w.resizable = true;
  w.restoreFrame = o.restoreWindowState;
  w.titlebarStyle = 0;
  w.deferShowUntilFirstPresent = true;
  w.transparent = false;
  w.alwaysOnTop = false;
  w.clickThrough = false;
  w.activateOnShow = true;
  w.hideOnClose = true;
  return d;
}

// Windows come back where they were left: when the options ask, the main
// window's record in the window-state file gives its first frame (read from
// the file's first 8192 bytes; no record or no file keeps the built-in one).
void restoreMainFrame(runtime::AppDescription& d, const RunOptions& o, debug::root::EnvMap env) noexcept {
  if (!o.restoreWindowState) return;
  char folderBuf[1024];
  char pathBuf[1200];
  const auto folder = resolveOne({.name = o.bundleIdentifier}, debug::root::envFromMap(env),
                                 static_cast<uint8_t>(FolderKind::state), folderBuf);
  if (!folder) return;
  const auto path = joinPath(*folder, kWindowStateFileName, pathBuf);
  if (!path) return;
  if (const auto frame = window_state::root::readMainFrame(*path)) {
    d.mainWindow.frame = {frame->x, frame->y, frame->width, frame->height};
  }
}

Status checkCommands(std::span<const runtime::CommandEntry> commands) noexcept {
  if (commands.size() > 256) return fail(ErrorName::InvalidCommand);
  for (size_t i = 0; i < commands.size(); ++i) {
    const auto& c = commands[i];
    if (c.id.empty() || c.id.size() > 128) return fail(ErrorName::InvalidCommand);
    if (c.id == "." || c.id == "..") return fail(ErrorName::InvalidName);
    for (char ch : c.id) {
      if (ch == '\0' || ch == '/' || ch == '\\') return fail(ErrorName::InvalidName);
    }
    for (char ch : c.id) {
      if (ch == '\t' || ch == '\n' || ch == '\r') return fail(ErrorName::InvalidCommand);
    }
    if (c.title.size() > 128 || c.title.find('\0') != std::string_view::npos) return fail(ErrorName::InvalidName);
    for (size_t j = 0; j < i; ++j) {
      if (commands[j].id == c.id) return fail(ErrorName::DuplicateCommand);
    }
  }
  return {};
}

namespace {

Status drainIntoFile(void* context, std::string_view bytes) noexcept {
  const int fd = *static_cast<const int*>(context);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(ErrorName::WriteFailed);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// The host's snapshot steps: the automation snapshot's text, as it stands
// now, into the file at `path` (created or replaced; a symbolic link is
// not followed). 1 when the whole text was written.
uint32_t writeSnapshotFile(void* context, const char* path, uint64_t pathLen) noexcept {
  Runtime& rt = *static_cast<Runtime*>(context);
  const auto opened = openRegularFile(std::string_view(path, static_cast<size_t>(pathLen)),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (!opened) return 0;
  int fd = *opened;
  char buffer[4096];
  automation::snapshot::TextSink sink(buffer, &fd, &drainIntoFile);
  const automation::snapshot::AutomationSnapshot snapshot = flow::automationSnapshot(rt, rt.options.app.displayName);
  const bool written = automation::snapshot::writeSnapshotText(snapshot, sink) && sink.flush();
  return close(fd) == 0 && written ? 1 : 0;
}

}  // namespace

Status runOnPlatform(const runtime::App& app, const RunOptions& options, const ProcessInit& init,
                     const PreparedPlatform& prepared) noexcept {
  ignoreFileSizeSignal();
  const Platform& platform = prepared.platform;
  auto destroyPlatform = [&] {
    if (prepared.destroy != nullptr) prepared.destroy(platform.context);
  };

  // Window-state file: the state folder and the file's path inside it.
  const debug::root::FolderEnv folderEnv = debug::root::envFromMap(init.environment);
  char stateFolderBuf[1024];
  char statePathBuf[1200];
  auto stateFolder = resolveOne({.name = options.bundleIdentifier}, folderEnv,
                                static_cast<uint8_t>(FolderKind::state), stateFolderBuf);
  Result<std::string_view> statePath = fail(ErrorName::NoSpaceLeft);
  if (stateFolder) statePath = joinPath(*stateFolder, kWindowStateFileName, statePathBuf);

  // Logging.
  LogSinks sinks;
  auto logConfig = debug::root::resolveLogConfig(init.environment, options.bundleIdentifier);
  TraceSink runtimeSink;
  if (logConfig) {
    debug::root::panicState().arm(*logConfig);
    (void)sinks.fileSink.folder.assign(logConfig->folder.view());
    (void)sinks.fileSink.logFilePath.assign(logConfig->logFilePath.view());
    sinks.fileSink.json = logConfig->json;
    sinks.fanoutList[0] = sinks.stderrSink.sink();
    sinks.fanoutList[1] = sinks.fileSink.sink();
    sinks.fanout.sinks = std::span<const TraceSink>(sinks.fanoutList, 2);
    sinks.filter.inner = sinks.fanout.sink();
  } else {
    sinks.filter.inner = sinks.stderrSink.sink();
  }
  runtimeSink = sinks.filter.sink();

  Runtime* rt = pageAlloc<Runtime>();
  if (rt == nullptr) {
    destroyPlatform();
    return fail(ErrorName::OutOfMemory);
  }

  runtime::RuntimeOptions ro;
  ro.platform = platform;
  ro.app = describeApp(options);
  restoreMainFrame(ro.app, options, init.environment);
  ro.traceSink = runtimeSink;
  ro.traceEnabled = true;
  if (logConfig) (void)ro.logPath.assign(logConfig->logFilePath.view());
  ro.security = options.security;
  ro.commands = {};
  ro.menus = options.menus;
  ro.shortcuts = options.shortcuts;
  if (stateFolder && statePath) {
    (void)ro.stateFolder.assign(*stateFolder);
    (void)ro.windowStatePath.assign(*statePath);
    ro.windowStatePresent = true;
  }
  ro.childEnvironment = init.environment;
  ro.childEnvironmentPresent = true;
  ro.recorder = prepared.recorder;
  ro.bridgeFlag = options.bridgeFlag;
  ro.commandPolicy = options.commandPolicy;
  ro.appBridge = options.appBridge;
  ro.webLayerBuilt = options.webLayerBuilt;
  copyAutomation(ro, options);
  Runtime::initAt(rt, ro);
  lt::lapOnce(lt::LaunchStage::runtime_ready);

  auto release = [&] {
    Runtime::deinit(rt);
    pageFree(rt);
  };

  {
    TraceField fields[3] = {{"app", TraceValue::ofString(app.name)},
                            {"platform", TraceValue::ofString(platform.name)},
                            {"log_path", TraceValue::ofString(rt->options.logPath.view())}};
    runnerTrace(*rt, "runtime.init", "runtime initialized",
                std::span<const TraceField>(fields, logConfig ? 3 : 2));
  }

  auto startupFailure = [&](ErrorName e) -> Status {
    release();
    destroyPlatform();
    return fail(e);
  };
  if (auto r = checkCommands(rt->options.commands); !r) return startupFailure(r.error());

  const auto& s = rt->options.platform.services;
  if (s.configureSecurityPolicy == nullptr) return startupFailure(ErrorName::UnsupportedService);
  platform::types::PlatformSecurityPolicy policy;
  policy.permissions = options.security.permissions;
  policy.navigationOrigins = options.security.navigationOrigins;
  policy.externalUrls = options.security.externalUrls;
  policy.externalLinkAction = options.security.externalLinkAction;
  if (auto r = s.configureSecurityPolicy(s.context, policy); !r) return startupFailure(r.error());
  if (s.configureMenus != nullptr) {
    if (auto r = s.configureMenus(s.context, options.menus); !r) return startupFailure(r.error());
  } else if (!options.menus.empty()) {
    return startupFailure(ErrorName::UnsupportedService);
  }
  if (s.configureShortcuts != nullptr) {
    if (auto r = s.configureShortcuts(s.context, options.shortcuts); !r) return startupFailure(r.error());
  } else if (!options.shortcuts.empty()) {
    return startupFailure(ErrorName::UnsupportedService);
  }

  automation::watcher::WatcherContext watcher;
  startAutomationWatcher(*rt, watcher);

  runtime::flow::HandlerContext handlerContext{rt, app};
  if (prepared.host != nullptr) vorlin_appkit_set_snapshot_callback(prepared.host, &writeSnapshotFile, rt);
  const Status ran = platform.run(platform.context, &flow::handlePlatformEvent, &handlerContext);
  if (prepared.host != nullptr) vorlin_appkit_set_snapshot_callback(prepared.host, nullptr, nullptr);

  const TraceField appField[] = {{"app", TraceValue::ofString(app.name)}};
  if (ran) runnerTrace(*rt, "runtime.done", "runtime finished", {});
  if (!rt->stopCalled) {
    rt->stopCalled = true;
    if (app.stop_fn != nullptr) {
      if (auto r = app.stop_fn(app.context, rt); !r) {
        flow::log(*rt, "app.stop.failed", errorNameText(r.error()), appField);
      }
    }
  }
  runtime::media_surface::disarmMediaSurfaceWakes(*rt);
  automation::watcher::stopWatcher(watcher);
  // A loop that ended with an error leaves the journal without an end
  // record unless the flow already wrote it after the shutdown event.
  if (ran) sealSessionRecording(prepared.recorder);
  release();
  destroyPlatform();
  return ran;
}

namespace {

bool fileExists(std::string_view path) noexcept {
  if (path.empty() || path.size() > 1023) return false;
  char z[1024];
  std::memcpy(z, path.data(), path.size());
  z[path.size()] = '\0';
  struct stat st {};
  return stat(z, &st) == 0;
}

// The running executable's path in `buf`; empty when it cannot be read.
std::string_view executablePath(char (&buf)[4096]) noexcept {
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string_view(buf, static_cast<size_t>(n)) : std::string_view{};
}

// The icon path handed to the host: the file when it exists, or the path as
// given when the program runs from inside an app bundle; else none.
std::string_view chooseIconPath(std::string_view iconPath, std::string_view exe) noexcept {
  if (fileExists(iconPath)) return iconPath;
  if (exe.find(".app/Contents/MacOS/") != std::string_view::npos) return iconPath;
  return {};
}

void destroyMacPlatform(void* context) noexcept {
  platform::macos::root::MacPlatform::destroy(static_cast<platform::macos::root::MacPlatform*>(context));
}

}  // namespace

namespace {

inline constexpr size_t kMaxJournalBytes = 134'217'728;

struct JournalBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  ~JournalBytes() { pageFreeBytes(data, capacity); }
};

// Reads the whole journal: StreamTooLong past the limit, ReadFailed on a
// read error, OutOfMemory when the buffer cannot be had, InputOutput for
// anything but a regular file (a FIFO is refused without waiting for a
// writer).
Status readJournal(std::string_view path, JournalBytes& out) noexcept {
  const int fd = VORLIN_TRY(openRegularFile(path, O_RDONLY, 0));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return fail(ErrorName::ReadFailed);
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxJournalBytes) {
    close(fd);
    return fail(ErrorName::StreamTooLong);
  }
  // One byte more than the size seen, to notice a file that grew meanwhile.
  out.capacity = static_cast<size_t>(st.st_size) + 1;
  out.data = static_cast<uint8_t*>(pageAllocBytes(out.capacity));
  if (out.data == nullptr) {
    close(fd);
    return fail(ErrorName::OutOfMemory);
  }
  while (out.size < out.capacity) {
    const ssize_t n = read(fd, out.data + out.size, out.capacity - out.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return fail(ErrorName::ReadFailed);
    }
    if (n == 0) break;
    out.size += static_cast<size_t>(n);
  }
  close(fd);
  if (out.size > kMaxJournalBytes) return fail(ErrorName::StreamTooLong);
  return {};
}

void printLine(std::initializer_list<std::string_view> parts) noexcept {
  Line<2048> line;
  for (std::string_view part : parts) line.text(part);
  line.toStderr();
}

std::string_view refusalText(ErrorName e) noexcept {
  switch (e) {
    case ErrorName::JournalBadMagic:
      return "not a session journal (bad magic) - record one with VORLIN_SESSION_RECORD=<path>";
    case ErrorName::JournalFormatMismatch:
      return "journal was recorded by a build whose journal format differs from this build's - re-record the session "
             "with the same build that replays it";
    case ErrorName::JournalTruncated:
      return "journal ends mid-record (the recording was cut off) - re-record, and keep the app running until it exits "
             "cleanly";
    case ErrorName::JournalCorrupt: return "journal payload does not decode (damaged or hand-edited bytes)";
    case ErrorName::JournalRecordOverBudget:
      return "journal claims a record beyond max_session_record_bytes - the file is damaged or hostile";
    case ErrorName::JournalMissingHeader: return "journal does not start with a session header record";
    case ErrorName::JournalCountMismatch:
      return "journal end-record counts disagree with its contents (records were lost or injected)";
    default: return {};
  }
}

// The replay road: the journal's events run on the headless platform.
Status replayRoad(const runtime::App& app, const RunOptions& options, const ProcessInit& init,
                  std::string_view path) noexcept {
  JournalBytes journal;
  if (auto r = readJournal(path, journal); !r) {
    printLine({"session replay: cannot read ", path, ": ", errorNameText(r.error())});
    return r;
  }

  const runtime::AppDescription desc = describeApp(options);
  platform::null_platform::NullPlatform::Config config;
  (void)config.displayName.assign(desc.runDisplayName);
  (void)config.appId.assign(desc.appId);
  (void)config.mainWindow.label.assign("main");
  (void)config.mainWindow.title.assign(desc.mainWindow.title);
  config.mainWindow.frame = desc.mainWindow.frame;
  config.mainWindow.deferShow = desc.mainWindow.deferShowUntilFirstPresent;
  config.mainWindow.activateOnShow = desc.mainWindow.activateOnShow;
  auto* headless = platform::null_platform::NullPlatform::create(config);
  if (headless == nullptr) return fail(ErrorName::OutOfMemory);
  vorlin_appkit_register_bundled_fonts();

  Runtime* rt = pageAlloc<Runtime>();
  if (rt == nullptr) {
    platform::null_platform::NullPlatform::destroy(headless);
    return fail(ErrorName::OutOfMemory);
  }
  runtime::RuntimeOptions ro;
  ro.platform = headless->platform();
  ro.app = desc;
  ro.traceEnabled = false;
  ro.security = options.security;
  ro.menus = options.menus;
  ro.shortcuts = options.shortcuts;
  ro.childEnvironment = init.environment;
  ro.childEnvironmentPresent = false;
  ro.bridgeFlag = options.bridgeFlag;
  ro.commandPolicy = options.commandPolicy;
  ro.appBridge = options.appBridge;
  ro.webLayerBuilt = options.webLayerBuilt;
  copyAutomation(ro, options);
  ro.replay = true;
  // No application presents on the headless platform, so the flow plans
  // each surface frame itself.
  ro.planCanvasFrames = true;
  Runtime::initAt(rt, ro);
  auto release = [&] {
    Runtime::deinit(rt);
    pageFree(rt);
    platform::null_platform::NullPlatform::destroy(headless);
  };

  runtime::session_replay::ReplayOptions replayOptions;
  replayOptions.verify = debug::root::envLookup(init.environment, "VORLIN_SESSION_VERIFY") != std::string_view("0");
  replayOptions.samePlatformCheck = true;
  replayOptions.dumpFolder = debug::root::envLookup(init.environment, "VORLIN_SESSION_REPLAY_DUMP");
  if (auto* store = sessionBlobStore(path)) {
    replayOptions.blobs = {store, &runtime::session_blobs::DirBlobStore::readErased, true};
  }

  auto outcome = runtime::session_replay::replaySession(
      *rt, app, std::span<const uint8_t>(journal.data, journal.size), replayOptions);
  if (!outcome) {
    if (const auto text = refusalText(outcome.error()); !text.empty()) {
      printLine({"session replay refused ", path, ": ", text});
    }
    release();
    return fail(outcome.error());
  }
  const auto& r = *outcome;
  Line<256> summary;
  summary.text("session replay: ").dec(r.events).text(" events, ").dec(r.fed).text(" effect results fed (");
  summary.dec(r.regenerated).text(" regenerated), ").dec(r.checkpoints).text(" fingerprint checkpoints, ");
  summary.dec(r.screenshotMarks).text(" screenshot marks").toStderr();
  if (r.mismatchCount == 0) {
    printLine({"session replay verified: deterministic"});
    release();
    return {};
  }
  for (size_t i = 0; i < r.storedMismatches; ++i) {
    const auto& m = r.mismatches[i];
    Line<256> line;
    line.text("session replay mismatch: ").text(m.screenshot ? "screenshot" : "fingerprint");
    line.text(" after event ").dec(m.events).text(" (frame ").dec(m.frame).text("): recorded ").hex(m.recorded);
    line.text(" vs replayed ").hex(m.replayed).toStderr();
  }
  Line<128> failed;
  failed.text("session replay FAILED verification: ")
      .dec(r.mismatchCount)
      .text(" mismatching checkpoint(s)")
      .toStderr();
  release();
  return fail(ErrorName::SessionReplayMismatch);
}

}  // namespace

Status runWithOptions(const runtime::App& app, const RunOptions& options, const ProcessInit& init) noexcept {
  ignoreFileSizeSignal();
  // Presence alone chooses the replay road: an empty value fails to read.
  if (auto replay = debug::root::envLookup(init.environment, "VORLIN_SESSION_REPLAY")) {
    return replayRoad(app, options, init, *replay);
  }
  // Before anything else of the host road, so that every SIGTERM from here
  // on ends the run through the host's loop (see TerminateSignalBlock).
  const TerminateSignalBlock terminateBlock;
  lt::lapOnce(lt::LaunchStage::runner_main);

  runtime::AppDescription desc = describeApp(options);
  restoreMainFrame(desc, options, init.environment);
  runtime::session_record::SessionRecorder* recorder = startSessionRecordingFromEnvironment(
      init.environment, options.appId, desc.mainWindow.frame.width, desc.mainWindow.frame.height);
  const auto& mw = desc.mainWindow;
  char exeBuffer[4096];
  const std::string_view exe = executablePath(exeBuffer);
  const std::string_view iconPath = chooseIconPath(options.iconPath, exe);
  const std::string_view title = mw.title;
  const uint32_t windowFlags = (mw.transparent ? 0x1u : 0u) | (mw.alwaysOnTop ? 0x2u : 0u) |
                               (mw.clickThrough ? 0x4u : 0u) | (mw.activateOnShow ? 0u : 0x8u);
  void* host = vorlin_appkit_create(
      options.appId.data(), options.appId.size(), desc.displayName.data(), desc.displayName.size(),
      desc.version.data(), desc.version.size(), desc.about.data(), desc.about.size(), 0, title.data(), title.size(),
      options.bundleIdentifier.data(), options.bundleIdentifier.size(), iconPath.data(), iconPath.size(),
      mw.label.data(), mw.label.size(), mw.frame.x, mw.frame.y, mw.frame.width, mw.frame.height,
      mw.restoreFrame ? 1u : 0u, mw.resizable ? 1u : 0u, mw.titlebarStyle, mw.deferShowUntilFirstPresent ? 1u : 0u,
      windowFlags);
  if (host == nullptr) return fail(ErrorName::CreateFailed);
  // The built-in image becomes the Dock icon on a thread of its own; when
  // it cannot start, start-up goes on with the default icon.
  if (shouldStartAppIconThread(options.iconPath, exe)) {
    (void)startAppIconThread(host, app_icon::embeddedIconImageData());
  }
  (void)vorlin_appkit_set_window_content_min_size(host, 1, mw.minWidth, mw.minHeight);
  if (mw.hideOnClose) (void)vorlin_appkit_set_window_close_policy(host, 1, 1);

  auto record = platform::macos::root::create(host, options.appId, title);
  if (!record) {
    vorlin_appkit_destroy(host);
    return fail(ErrorName::CreateFailed);
  }
  lt::lapOnce(lt::LaunchStage::host_ready);
  return runOnPlatform(app, options, init,
                       PreparedPlatform{platform::macos::root::platform(*record), &destroyMacPlatform, recorder, host});
}

}  // namespace vorlin::root
