// The dictation app's run: it builds the one application instance, works
// out where the app's files live, draws the install id candidate, hands
// everything to the framework's runner and tears the effects down when the
// runner returns. The process `wrenly-zudor` runs it without an automation
// server; `wrenly-zudor-driven` with one.
#include "wrenly/main/run.hpp"

#include <unistd.h>

#include <span>
#include <string_view>

#include "vorlin/app/loop.hpp"
#include "vorlin/paint/parts/icons.hpp"
#include "vorlin/root/env.hpp"
#include "vorlin/root/error_name.hpp"
#include "vorlin/root/line.hpp"
#include "vorlin/runner/runner.hpp"
#include "wrenly/glue/wrenly_glue.h"
#include "wrenly/main/app.hpp"
#include "wrenly/main/app_icons.hpp"
#include "wrenly/main/fonts.hpp"
#include "wrenly/main/locations.hpp"

namespace {

using namespace vorlin;
using wrenly::main::Model;
using wrenly::main::Msg;
using UiApp = runtime::ui_app::UiAppWithFeatures<Model, Msg>;

constexpr std::string_view kCanvas = "console-canvas";

const runtime::ShellView kViews[] = {
    {.label = kCanvas, .kind = runtime::ViewKind::gpu_surface, .text = "Wrenly Zudor console", .fill = true}};
const runtime::ShellWindow kWindows[] = {{.label = "main",
                                          .title = "Wrenly Zudor",
                                          .views = kViews,
                                          .width = 620,
                                          .height = 520,
                                          .minWidth = 540,
                                          .minHeight = 440,
                                          .resizable = true}};
const std::string_view kPermissions[] = {"command", "view", "window"};
const std::string_view kOrigins[] = {"omber://app"};

// "error: <what>", the level red and bold on a terminal.
void printError(std::string_view what) noexcept {
  Line<256> line;
  if (isatty(STDERR_FILENO) == 1) {
    line.text("\x1b[1;31merror\x1b[0m: ");
  } else {
    line.text("error: ");
  }
  line.text(what).toStderr();
}

void printError(ErrorName e) noexcept { printError(errorNameText(e)); }

// The exit status of a start refused for its environment.
constexpr int kExitBadEnvironment = 2;

}  // namespace

namespace wrenly::main {

int runZudor(int argc, char** argv, const std::optional<automation::server::Server>& automation) noexcept {
  // The app's logo and logotype resolve from the first paint on.
  (void)icons::installAppEntries(wrenly::main::appIcons());

  UiApp::Options options;
  options.canvasLabel = kCanvas;
  options.fonts = wrenly::main::appFonts();
  options.appTokens = &wrenly::main::appTokens;
  options.update = &wrenly::main::update;
  options.boot = &wrenly::main::boot;
  options.onCommand = &wrenly::main::onCommand;
  options.scene.windows = kWindows;
  options.appId = wrenly::main::kAppId;
  options.windowsFn = &wrenly::main::windowsFn;
  options.elementView = &wrenly::main::mainView;
  options.elementWindowView = &wrenly::main::windowView;
  options.onKey = &wrenly::main::onKey;
  options.statusItem = &wrenly::main::statusItem;
  options.onAppearance = &wrenly::main::onAppearance;
  options.onLifecycle = &wrenly::main::onLifecycle;
  options.statusTitle = "WR";
  options.statusTooltip = "Wrenly Zudor";
  options.hasStatusItem = 1;

  UiApp* app = UiApp::create(options);
  if (app == nullptr) {
    printError(ErrorName::OutOfMemory);
    return 1;
  }

  const auto environment = debug::root::processEnvMap();
  Model& model = app->model;
  // A service setting that cannot be taken ends the start before anything
  // is made or sent.
  const std::string_view refused =
      wrenly::main::chooseEndpoint(model, debug::root::envLookup(environment, "WRENLY_SERVICE_URL"),
                                   debug::root::envLookup(environment, "WRENLY_SERVICE_MAX_TIME"));
  if (!refused.empty()) {
    printError(refused);
    app->effects.deinit();
    UiApp::destroy(app);
    return kExitBadEnvironment;
  }
  const debug::root::FolderEnv folders = debug::root::envFromMap(environment);
  model.settingsPath = wrenly::main::appFile(folders, 0, wrenly::main::kSettingsFileName);
  model.recordingPath = wrenly::main::appFile(folders, 1, wrenly::main::kRecordingFileName);
  model.executablePath = wrenly::main::executablePath();
  wrenly::main::startupInstallId() = wrenly::main::drawInstallId();

  runtime::App binding = app->binding();
  root::RunOptions run;
  run.appId = wrenly::main::kAppId;
  run.displayName = "Wrenly Zudor";
  run.bundleIdentifier = WRENLY_BUNDLE_ID;
  run.iconPath = "assets/icon.png";
  run.security.permissions = kPermissions;
  run.security.navigationOrigins = kOrigins;
  run.mainWindowFrame = {0, 0, 620, 520};
  run.automation = automation;

  root::ProcessInit init;
  init.environment = environment;
  init.arguments = std::span<char* const>(argv, static_cast<size_t>(argc));
  const Status result = root::runWithOptions(binding, run, init);

  // However the run ended (a quit, SIGTERM, a failure), the glue's threads
  // stop and no report reaches the channel any more before the effects go.
  (void)wrenly_shutdown();
  wrenly::platform::backend::sinkPost.store(nullptr, std::memory_order_release);
  app->effects.deinit();
  UiApp::destroy(app);
  if (!result) {
    printError(result.error());
    return 1;
  }
  return 0;
}

}  // namespace wrenly::main
