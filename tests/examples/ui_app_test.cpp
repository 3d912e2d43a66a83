// The counter on the application loop as a real process: on the headless
// platform's script and on the stand-in host; its warning line plain on a
// pipe and coloured on a terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/python_png.hpp"
#include "support/test_support.hpp"

namespace vorlin::test::ui_app_example {

std::string uiApp() { return pathFromEnv("VORLIN_UI_APP"); }

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// --help prints the usage on standard output before anything runs.
TEST(UiAppExample, HelpNamesEveryFlagAndRunsNothing) {
  TempDir home;
  ChildProcess p({uiApp(), "--help"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  EXPECT_EQ(p.wait(20), 0) << p.err();
  EXPECT_EQ(p.err(), "");
  for (const char* flag : {"usage: vorlin-ui-app", "--headless", "--increment-on-start",
                           "--nodes=", "--status-title=", "--click", "--video="}) {
    EXPECT_NE(p.out().find(flag), std::string::npos) << flag << "\n" << p.out();
  }
  EXPECT_EQ(p.out().find("ui-app:"), std::string::npos) << p.out();
}

TEST(UiAppExample, HeadlessRunStartsAtTheFirstFrameAndDeliversEveryMessage) {
  TempDir home;
  ChildProcess p({uiApp(), "--headless=3", "--increment-on-start"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  ASSERT_EQ(p.wait(30), 0) << p.err();
  EXPECT_EQ(p.err(), "");
  const auto out = lines(p.out());
  ASSERT_GE(out.size(), 5u) << p.out();
  // The start event's message changes the model before anything is built;
  // boot runs at the first frame, before its build.
  EXPECT_EQ(out[0], "ui-app: increment count=1 rebuilds=0");
  EXPECT_EQ(out[1], "ui-app: boot count=1 rebuilds=0");
  // The timer and the child's exit arrive once each, each after a rebuild.
  EXPECT_EQ(count(p.out(), "ui-app: timer count=1 rebuilds="), 1) << p.out();
  EXPECT_EQ(count(p.out(), "ui-app: exit stdout=hi code=0 reason=0 count=1 rebuilds="), 1) << p.out();
  EXPECT_EQ(count(p.out(), "rebuilds=0"), 2) << p.out();
  EXPECT_EQ(out.back().rfind("ui-app: stopped count=1 rebuilds=", 0), 0u) << p.out();
}

TEST(UiAppExample, AClickOnTheButtonRunsItsBoundMessage) {
  TempDir home;
  ChildProcess p({uiApp(), "--headless=2", "--click"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  ASSERT_EQ(p.wait(30), 0) << p.err();
  EXPECT_EQ(p.err(), "");
  // The release counts up once, after the first build; the press alone
  // did nothing.
  EXPECT_EQ(count(p.out(), "ui-app: increment count=1 rebuilds="), 1) << p.out();
  EXPECT_EQ(count(p.out(), "ui-app: increment"), 1) << p.out();
  EXPECT_EQ(count(p.out(), "ui-app: increment count=1 rebuilds=0"), 0) << p.out();
  EXPECT_EQ(lines(p.out()).back().rfind("ui-app: stopped count=1 rebuilds=", 0), 0u) << p.out();
}

TEST(UiAppExample, HostRunDeliversTheTimerAndTheExitAndStopsOnSigterm) {
  TempDir home;
  ChildProcess p({uiApp()}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  ASSERT_TRUE(p.waitForOutput("ui-app: exit stdout=hi code=0 reason=0", 20)) << p.out() << p.err();
  ASSERT_TRUE(p.waitForOutput("ui-app: timer", 20)) << p.out() << p.err();
  kill(p.pid(), SIGTERM);
  EXPECT_EQ(p.wait(20), 0) << p.err();
  EXPECT_EQ(count(p.out(), "ui-app: timer"), 1) << p.out();
  EXPECT_EQ(count(p.out(), "ui-app: boot"), 1) << p.out();
  EXPECT_EQ(lines(p.out()).back().rfind("ui-app: stopped", 0), 0u) << p.out();
}

constexpr std::string_view kBudgetMessage =
    "widget layout capacity exceeded for view 'canvas': the per-view budget is 1024 nodes "
    "(canvas_limits.max_canvas_widget_nodes_per_view) - reduce always-mounted widgets or virtualize lists";

// Every rebuild of the view over its budget warns: the failed first one and
// one after each message that follows it.
TEST(UiAppExample, TheWarningIsPlainOnAPipe) {
  TempDir home;
  ChildProcess p({uiApp(), "--headless=1", "--nodes=1100"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  p.wait(30);
  const int warnings = count(p.err(), "warning(");
  EXPECT_GE(warnings, 1) << p.err();
  EXPECT_EQ(count(p.err(), "warning(omber_ui_app): " + std::string(kBudgetMessage) + "\n"), warnings) << p.err();
  EXPECT_EQ(count(p.err(), "\x1b["), 0) << p.err();
}

TEST(UiAppExample, TheWarningIsColouredOnATerminal) {
  TempDir home;
  // `script` gives the program a terminal for its standard streams.
  const std::string command = uiApp() + " --headless=1 --nodes=1100";
  ChildProcess p({"/usr/bin/script", "-qec", command, "/dev/null"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  p.wait(30);
  const std::string coloured =
      "\x1b[33m\x1b[1mwarning\x1b[0m\x1b[2m\x1b[1m(omber_ui_app): \x1b[0m" + std::string(kBudgetMessage);
  const int warnings = count(p.out(), "warning");
  EXPECT_GE(warnings, 1) << p.out();
  EXPECT_EQ(count(p.out(), coloured), warnings) << p.out();
}

// A first build over the budget fails, yet the app starts: boot's timer and
// child come back as messages, on the headless platform's script and on the
// stand-in host alike, and the run ends in order.
TEST(UiAppExample, AFailedFirstBuildStillStartsTheAppOnBothRoads) {
  for (const bool headless : {true, false}) {
    SCOPED_TRACE(headless ? "headless" : "host");
    TempDir home;
    std::vector<std::string> argv{uiApp(), "--nodes=1100"};
    if (headless) argv.push_back("--headless=3");
    ChildProcess p(argv, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
    if (!headless) {
      ASSERT_TRUE(p.waitForOutput("ui-app: exit stdout=hi code=0 reason=0 count=0 rebuilds=0\n", 20))
          << p.out() << p.err();
      ASSERT_TRUE(p.waitForOutput("ui-app: timer count=0 rebuilds=0\n", 20)) << p.out() << p.err();
      kill(p.pid(), SIGTERM);
    }
    ASSERT_EQ(p.wait(30), 0) << p.err();
    EXPECT_EQ(count(p.out(), "ui-app: boot count=0 rebuilds=0\n"), 1) << p.out();
    EXPECT_EQ(count(p.out(), "ui-app: exit stdout=hi code=0 reason=0 count=0 rebuilds=0\n"), 1) << p.out();
    EXPECT_EQ(count(p.out(), "ui-app: timer count=0 rebuilds=0\n"), 1) << p.out();
    EXPECT_EQ(lines(p.out()).back(), "ui-app: stopped count=0 rebuilds=0") << p.out();
    EXPECT_GE(count(p.err(), std::string(kBudgetMessage)), 1) << p.err();
  }
}

// A headless run given a journal to replay replays it, as the host road
// does, instead of running live beside it.
TEST(UiAppExample, AHeadlessRunWithAJournalToReplayReplaysIt) {
  TempDir home;
  const std::string journal = home.file("counter.journal");
  ChildProcess live({uiApp(), "--headless=3"},
                    {"HOME=" + home.path(), "VORLIN_SESSION_RECORD=" + journal, "-VORLIN_WINDOW_TIMING"});
  ASSERT_EQ(live.wait(30), 0) << live.err();
  ChildProcess replay({uiApp(), "--headless=3"},
                      {"HOME=" + home.path(), "VORLIN_SESSION_REPLAY=" + journal, "-VORLIN_WINDOW_TIMING"});
  ASSERT_EQ(replay.wait(30), 0) << replay.err();
  EXPECT_NE(replay.err().find("ui-app: VORLIN_SESSION_REPLAY is set: replaying the journal (--headless does not "
                              "apply)\n"),
            std::string::npos)
      << replay.err();
  EXPECT_NE(replay.err().find("session replay verified: deterministic\n"), std::string::npos) << replay.err();
  EXPECT_EQ(replay.out(), live.out());
}

// On the stand-in host, which takes GPU packets, the counter's frames go
// out as packets: its deferred window shows with the first one, the packets
// it took (VORLIN_STANDIN_PRESENT_DIR) read back with python3's own reader
// (a full packet of generation 1 first, then patches of it), and the
// journal of the run replays deterministically.
TEST(UiAppExample, OnTheHostItsFramesArePacketsAndTheRunReplays) {
  TempDir home;
  const std::string journal = home.file("counter.journal");
  const std::string frames = home.file("frames");
  ASSERT_EQ(runTool("/bin/mkdir", {frames}).status, 0);
  ChildProcess live({uiApp()}, {"HOME=" + home.path(), "VORLIN_SESSION_RECORD=" + journal, "VORLIN_WINDOW_TIMING=",
                                "VORLIN_STANDIN_PRESENT_DIR=" + frames, "VORLIN_STANDIN_PACKETS=full"});
  ASSERT_TRUE(live.waitForOutput("ui-app: timer", 20)) << live.out() << live.err();
  kill(live.pid(), SIGTERM);
  ASSERT_EQ(live.wait(20), 0) << live.err();
  EXPECT_NE(live.err().find("vorlin: window 1 shown (first-present)"), std::string::npos) << live.err();

  // Each packet file: its load action and generation, in file order.
  const auto read =
      runPython(home,
                "import glob, json, os, subprocess, sys\n"
                "d = sys.argv[1]\n"
                "reader = os.path.join(os.environ['VORLIN_TEST_DIR'], 'support', 'vrgp.py')\n"
                "files = sorted(glob.glob(os.path.join(d, 'canvas-*.vrgp')),\n"
                "               key=lambda f: int(f.rsplit('-', 1)[1].split('.')[0]))\n"
                "for f in files:\n"
                "    out = subprocess.run([sys.executable, reader, f], capture_output=True, text=True, check=True)\n"
                "    h = json.loads(out.stdout.splitlines()[0])\n"
                "    print(h['load_action'], h['generation'])\n",
                frames);
  ASSERT_EQ(read.status, 0) << read.out;
  const std::vector<std::string> packets = lines(read.out);
  ASSERT_FALSE(packets.empty()) << read.out;
  EXPECT_EQ(packets[0], "2 1");
  for (size_t i = 1; i < packets.size(); ++i) {
    if (!packets[i].empty()) {
      EXPECT_EQ(packets[i], "3 1") << i;
    }
  }

  ChildProcess replay({uiApp()}, {"HOME=" + home.path(), "VORLIN_SESSION_REPLAY=" + journal, "-VORLIN_WINDOW_TIMING"});
  ASSERT_EQ(replay.wait(30), 0) << replay.err();
  EXPECT_NE(replay.err().find("session replay verified: deterministic\n"), std::string::npos) << replay.err();
}

// With the stand-in host refusing every packet, the counter's frames go to
// its GPU surface as pixels: each drawable vended is traced as presented,
// and the screen the stand-in writes (VORLIN_STANDIN_SCREEN_DIR) passes
// pngcheck and holds, read back by python3, the pixels of the runtime's last
// present (VORLIN_STANDIN_PRESENT_DIR; the window is opaque, so nothing was
// premultiplied on the way).
TEST(UiAppExample, OnTheHostWithPacketsRefusedItsPixelsReachTheScreen) {
  TempDir home;
  const std::string screen = home.file("screen"), presents = home.file("presents");
  ASSERT_EQ(runTool("/bin/mkdir", {screen, presents}).status, 0);
  ChildProcess p({uiApp()}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING", "VORLIN_GPU_FRAME_TRACE=1",
                             "VORLIN_STANDIN_PACKETS=pixels", "VORLIN_STANDIN_SCREEN_DIR=" + screen,
                             "VORLIN_STANDIN_PRESENT_DIR=" + presents});
  ASSERT_TRUE(p.waitForOutput("ui-app: timer", 20)) << p.out() << p.err();
  const std::string shown = screen + "/1-canvas.png";
  for (int i = 0; i < 200 && !std::filesystem::exists(shown); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(p.pid(), SIGTERM);
  ASSERT_EQ(p.wait(20), 0) << p.err();
  EXPECT_GE(count(p.err(), "vorlin: gpu frame-trace path=present frame="), 1) << p.err();
  EXPECT_EQ(count(p.err(), "path=nil-drawable"), 0) << p.err();
  ASSERT_TRUE(std::filesystem::exists(shown)) << p.err();
  const auto checked = runCommand("pngcheck -q '" + shown + "' 2>&1");
  EXPECT_EQ(checked.status, 0) << checked.out;
  const auto compared =
      runPython(home,
                pythonReadPng() +
                    "import glob, os\n"
                    "files = glob.glob(os.path.join(sys.argv[1], 'presents', 'canvas-*.png'))\n"
                    "last = max(files, key=lambda f: int(f.rsplit('-', 1)[1].split('.')[0]))\n"
                    "shown, sent = read_png(os.path.join(sys.argv[1], 'screen', '1-canvas.png')), read_png(last)\n"
                    "print(shown[:2], len(files), shown == sent)\n",
                home.path());
  ASSERT_EQ(compared.status, 0) << compared.out;
  EXPECT_NE(compared.out.find(" True"), std::string::npos) << compared.out;
}

TEST(UiAppExample, AStatusTitleOverItsLimitWarnsAndTheAppRuns) {
  TempDir home;
  ChildProcess p({uiApp(), "--headless=2", "--status-title=" + std::string(65, 't')},
                 {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
  ASSERT_EQ(p.wait(30), 0) << p.err();
  EXPECT_EQ(p.err(), "warning(omber_ui_app): status item install failed: TrayFieldTooLarge\n");
  EXPECT_EQ(count(p.out(), "ui-app: boot"), 1) << p.out();
}

}  // namespace vorlin::test::ui_app_example

namespace vorlin::test::ui_app_example {

// The headless script reports the main window's frame once; the runtime
// keeps it in the window-state file of the state folder.
TEST(UiAppExample, TheWindowStateFileKeepsTheScriptsFrameChange) {
  TempDir home;
  const std::string folder = home.path() + "/Library/Application Support/dev.vorlin.counter/State";
  const std::string file = folder + "/window-state.txt";
  const std::string header = ".{\n  .windows = .{\n";
  const std::string footer = "  },\n}\n";
  const std::string mainRecord =
      "    .{ .id = 1, .label = \"main\", .title = \"Vorlin Counter\", .open = true, .focused = true, .x = 0, .y = 0, "
      ".width = 360, .height = 240, .scale = 1, .maximized = false, .fullscreen = false },\n";
  {
    ChildProcess p({uiApp(), "--headless=1"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
    ASSERT_EQ(p.wait(30), 0) << p.err();
  }
  // Byte for byte, as cmp sees it.
  writeFile(home.file("expected.txt"), header + mainRecord + footer);
  EXPECT_EQ(runTool("/usr/bin/cmp", {file, home.file("expected.txt")}).status, 0);
  EXPECT_EQ(readFile(file), header + mainRecord + footer);

  // Another window's record in the file is kept.
  const std::string other =
      "    .{ .id = 7, .label = \"inspector\", .title = \"Tab\\there \\\"x\\\"\", .open = false, .focused = false, "
      ".x = -12.5, .y = 3, .width = 300, .height = 200, .scale = 2, .maximized = false, .fullscreen = false },\n";
  writeFile(file, header + other + footer);
  {
    ChildProcess p({uiApp(), "--headless=1"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
    ASSERT_EQ(p.wait(30), 0) << p.err();
  }
  EXPECT_EQ(readFile(file), header + other + mainRecord + footer);

  // A folder in the file's place is left as it is (the failure is traced
  // in the runtime's records) and the run goes on.
  std::filesystem::remove(file);
  std::filesystem::create_directories(file + "/kept");
  {
    ChildProcess p({uiApp(), "--headless=1"}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING"});
    ASSERT_EQ(p.wait(30), 0) << p.err();
  }
  EXPECT_TRUE(std::filesystem::is_directory(file + "/kept"));
}

}  // namespace vorlin::test::ui_app_example
