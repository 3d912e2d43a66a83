/*
 * Checks the runner's command list rules and whole application runs on the headless platform. Each
 * run gets a temporary home folder, an app that counts its starts and stops, and a platform whose
 * destroy callback counts as well. Taking services away from the platform shows which ones the
 * runner insists on, and the counters show that the platform is given back once even when the run
 * is refused.
 */
#include "vorlin/runner/runner.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "vorlin/platform/null_platform.hpp"
#include "vorlin/view/scene.hpp"

using namespace vorlin;
using vorlin::platform::null_platform::NullPlatform;

TEST(Runner, CommandListChecks) {
  struct Case {
    std::vector<runtime::CommandEntry> commands;
    ErrorName error;
  } cases[] = {
      {{{"open", "Open"}, {"open", "Again"}}, ErrorName::DuplicateCommand},
      {{{"a/b", ""}}, ErrorName::InvalidName},
      {{{"..", ""}}, ErrorName::InvalidName},
      {{{"open file", ""}}, ErrorName::Success},
      {{{"open\tfile", ""}}, ErrorName::InvalidCommand},
      {{{"", ""}}, ErrorName::InvalidCommand},
      {{{std::string_view("a\0b", 3), ""}}, ErrorName::InvalidName},
      {{{"ok", std::string_view("t\0", 2)}}, ErrorName::InvalidName},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(root::checkCommands(c.commands)), c.error);
  // All 257 entries share one name, so they are duplicates as well. InvalidCommand shows that the
  // length of the list is checked before its names are compared.
  std::vector<runtime::CommandEntry> many(257, runtime::CommandEntry{"x", ""});
  EXPECT_EQ(errorOf(root::checkCommands(many)), ErrorName::InvalidCommand);
}

namespace {

struct Counting {
  int starts = 0, stops = 0, destroyed = 0;
  static Status event(void* c, runtime::Runtime*, const runtime::RuntimeEvent* e) noexcept {
    if (e->kind == runtime::RuntimeEventKind::lifecycle && e->phase == runtime::LifecyclePhase::start) {
      ++static_cast<Counting*>(c)->starts;
    }
    return {};
  }
  static Status stop(void* c, runtime::Runtime*) noexcept {
    ++static_cast<Counting*>(c)->stops;
    return {};
  }
};
// The destroy callback receives the platform's own context and cannot capture anything, so it
// finds the counters through this pointer. It has to be set before a run begins.
Counting* gCounting = nullptr;

// An app with an empty scene that counts its starts and stops.
runtime::App countingApp(Counting& counting) {
  // The app keeps the address of the counters, so they must outlive each run made with it.
  return {.context = &counting,
          .name = "t",
          .scene_fn = [](runtime::AppScene* out, void*) noexcept -> Status {
            *out = runtime::AppScene{};
            return {};
          },
          .event_fn = &Counting::event,
          .stop_fn = &Counting::stop};
}

// The runner takes over the platform through this pair and calls the callback when it is done; the
// tests do not destroy the platform themselves.
root::PreparedPlatform prepared(NullPlatform* np) {
  return {np->platform(), [](void* ctx) noexcept {
            ++gCounting->destroyed;
            NullPlatform::destroy(static_cast<NullPlatform*>(ctx));
          }};
}

}  // namespace

TEST(Runner, RunsOnTheHeadlessPlatformAndStopsOnce) {
  test::TempDir home;
  // The environment array points into this string, which therefore has to stay alive and unchanged
  // during the run.
  const std::string homeEntry = "HOME=" + home.path();
  const char* env[] = {homeEntry.c_str()};
  Counting counting;
  gCounting = &counting;
  runtime::App app = countingApp(counting);
  root::RunOptions options{.appId = "t", .bundleIdentifier = "dev.vorlin.test"};
  root::ProcessInit init{.environment = env};

  NullPlatform* np = NullPlatform::create({});
  ASSERT_NE(np, nullptr);
  ASSERT_TRUE(root::runOnPlatform(app, options, init, prepared(np)));
  EXPECT_EQ(counting.starts, 1);
  EXPECT_EQ(counting.stops, 1);  // the flow ran it on app_shutdown; the runner does not again
  EXPECT_EQ(counting.destroyed, 1);

  // A platform that cannot take the security policy cannot run an app.
  counting = {};
  // The counters were reset in place, so the app's context and the global pointer still refer to
  // them. The earlier platform was destroyed, so a new one is needed.
  np = NullPlatform::create({});
  ASSERT_NE(np, nullptr);
  auto p = prepared(np);
  p.platform.services.configureSecurityPolicy = nullptr;
  EXPECT_EQ(errorOf(root::runOnPlatform(app, options, init, p)), ErrorName::UnsupportedService);
  // The refusal comes before the app is started, yet the platform is still destroyed once.
  EXPECT_EQ(counting.starts, 0);
  EXPECT_EQ(counting.destroyed, 1);

  // Declared menus need a platform that takes menus.
  counting = {};
  np = NullPlatform::create({});
  ASSERT_NE(np, nullptr);
  p = prepared(np);
  p.platform.services.configureMenus = nullptr;
  const platform::types::MenuDeclaration menus[] = {{.title = "File"}};
  options.menus = menus;
  EXPECT_EQ(errorOf(root::runOnPlatform(app, options, init, p)), ErrorName::UnsupportedService);
  EXPECT_EQ(counting.destroyed, 1);
}

// A server in the run options reaches the runtime: the waiting command file
// is taken at a frame and the folder gets the published texts, whether the
// platform can be asked for frames from the watcher's thread or not.
TEST(Runner, AnAutomationServerTakesCommandsOnTheHeadlessPlatform) {
  for (const bool crossThreadFrames : {true, false}) {
    test::TempDir home;
    const std::string homeEntry = "HOME=" + home.path();
    const char* env[] = {homeEntry.c_str()};
    Counting counting;
    gCounting = &counting;
    runtime::App app = countingApp(counting);
    root::RunOptions options{.appId = "t", .bundleIdentifier = "dev.vorlin.test"};
    automation::server::Server server;
    ASSERT_TRUE(server.commandFolder.assign(home.file("driver")));
    ASSERT_TRUE(server.label.assign("Driven"));
    options.automation = server;
    std::filesystem::create_directories(home.file("driver"));
    // The command file has to be there beforehand, because runOnPlatform returns only after the
    // whole headless run has ended.
    test::writeFile(home.file("driver/command-1.txt"), "profile on\n");
    root::ProcessInit init{.environment = env};

    NullPlatform::Config config;
    config.frameCount = 2;
    NullPlatform* np = NullPlatform::create(config);
    ASSERT_NE(np, nullptr);
    auto p = prepared(np);
    // A null requestFrame stands for a platform that cannot be asked for frames from another
    // thread; the results below must be the same.
    if (!crossThreadFrames) p.platform.services.requestFrame = nullptr;
    ASSERT_TRUE(root::runOnPlatform(app, options, init, p)) << crossThreadFrames;
    EXPECT_FALSE(test::fileExists(home.file("driver/command-1.txt"))) << crossThreadFrames;
    EXPECT_NE(test::readFile(home.file("driver/snapshot.txt")).find("frame_profile"), std::string::npos)
        << crossThreadFrames;
    // Position 0 means that the published text begins with the main window's entry, which is
    // stricter than the search in the snapshot above.
    EXPECT_EQ(test::readFile(home.file("driver/windows.txt")).find("window @w1 "), 0u) << crossThreadFrames;
  }
}
