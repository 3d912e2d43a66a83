// The example application steered by a test driver, as a real process on
// the stand-in host: command files dropped into its --automation folder are
// taken lowest number first, one per frame, and what they did is read back
// from the files the application publishes there (snapshot.txt,
// windows.txt, a screenshot's PNG by python3's reader) and from the session
// journal recorded meanwhile, whose replay verifies its checkpoints and
// the screenshot. The flags' bad values are usage errors, and the dictation
// app takes no command files at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/journal_walker.hpp"
#include "support/python_png.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "vorlin/root/wyhash.hpp"

namespace vorlin::test::hello_automation_test {
namespace {

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Polls `done` every 5 ms for at most `seconds`, reading the child's output
// meanwhile so that it never blocks on a full pipe.
template <class Done>
bool pollUntil(ChildProcess& child, double seconds, Done done) {
  const double deadline = monotonicSeconds() + seconds;
  while (!done()) {
    if (monotonicSeconds() > deadline) return done();
    child.readAvailable();
    usleep(5000);
  }
  return true;
}

bool anyCommandFileLeft(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("command-")) return true;
  }
  return false;
}

// The journal walker, then one line per record this test follows: "frame"
// for a frame request, the main surface's resizes, the native commands, and
// the screenshot marks with their label, scale, PNG length and hash.
std::string journalListing() {
  return std::string(kJournalWalker) + R"PY(
for k, p in records:
    if k == 2 and p[0] == 5:
        print('frame')
    elif k == 2 and p[0] == 7:
        window, width, height, scale = struct.unpack('<Qfff', p[1:21])
        print('resize %g %g' % (width, height))
    elif k == 2 and p[0] == 13:
        n, = struct.unpack('<I', p[1:5])
        name = p[5:5 + n].decode()
        at = 5 + n + 8
        m, = struct.unpack('<I', p[at:at + 4])
        print('native %s %s' % (name, p[at + 4:at + 4 + m].decode()))
    elif k == 5:
        events, n = struct.unpack('<QI', p[:12])
        assert len(p) == n + 32, 'mark size'
        scale, digest, length = struct.unpack('<fQQ', p[12 + n:])
        print('shot %s %r %d %016x' % (p[12:12 + n].decode(), scale, length, digest))
)PY";
}

// The size and validity of a PNG as python3's reader finds it: "W H".
std::string pngSize(const TempDir& dir, const std::string& path) {
  const auto read = runPython(dir, pythonReadPng() + "w, h, rows = read_png(sys.argv[1])\nprint(w, h)\n", path);
  EXPECT_EQ(read.status, 0) << read.out;
  return read.out;
}

std::string hex16(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

TEST(HelloAutomation, CommandFilesRunLowestFirstOnePerFrameAndTheJournalReplays) {
  TempDir home;
  const std::string folder = home.file("driver");
  const std::string journal = home.file("j.bin");
  ChildProcess app({helloAppPath(), "--automation", folder, "--automation-stale-ms", "60000"},
                   {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING", "VORLIN_SESSION_RECORD=" + journal});
  // The stand-in reports the window's real size again when it activates the
  // application, and once more from its queue after that, which would undo
  // the driver's resize: the files come once the app is active and its
  // one-second timer has ticked.
  for (const char* line : {"hello-app: lifecycle activate\n", "hello-app: tick 1\n"}) {
    ASSERT_TRUE(app.waitForOutput(line, 20)) << line << app.out() << app.err();
  }
  std::filesystem::create_directories(folder);

  // The lowest file is written first without its line feed: unfinished, it
  // holds back every later one, so that all of them wait together however
  // fast the watcher is. The bad lines come before the screenshot.
  writeFile(folder + "/command-2.txt", "resize 800 600");
  writeFile(folder + "/command-10.txt", "screenshot canvas 2\n");
  writeFile(folder + "/command-7.txt", "Resize 800 600\n");
  writeFile(folder + "/command-3.txt", "native-command hello.note Hello there\n");
  writeFile(folder + "/command-5.txt", "resize 0 600\n");
  writeFile(folder + "/command-2.txt", "resize 800 600\n");

  const std::string png = folder + "/screenshot-canvas.png";
  ASSERT_TRUE(pollUntil(app, 20, [&] { return fileExists(png) && !anyCommandFileLeft(folder); }))
      << app.out() << app.err();
  ASSERT_TRUE(app.waitForOutput("hello-app: note Hello there\n", 20)) << app.out();
  // The bad commands are recorded in the snapshot, in the order they ran,
  // under the intake's own name: the refused resize with its arguments, the
  // unknown word without.
  const std::regex errors(
      "\n  error event=automation\\.command name=InvalidCommand detail=\"0 600\" timestamp_ns=[0-9]+\n"
      "  error event=automation\\.command name=InvalidCommand timestamp_ns=[0-9]+\n");
  std::string snapshot;
  EXPECT_TRUE(pollUntil(app, 20, [&] {
    snapshot = readFile(folder + "/snapshot.txt");
    return std::regex_search(snapshot, errors);
  })) << snapshot;

  // The application goes on after them.
  EXPECT_FALSE(app.tryWait().has_value()) << app.err();
  // The resize reached the main window and the view filling it; the note
  // command made the app's label view.
  EXPECT_TRUE(std::regex_search(snapshot, std::regex("\nwindow @w1 \"Vorlin Hello\" bounds=\\([-0-9.]+,[-0-9.]+ "
                                                     "800x600\\) focused=true ")))
      << snapshot;
  EXPECT_TRUE(std::regex_search(
      snapshot, std::regex("\n  view @w1/canvas kind=gpu_surface [^\n]* bounds=\\([-0-9.]+,[-0-9.]+ 800x600\\) ")))
      << snapshot;
  EXPECT_TRUE(std::regex_search(snapshot, std::regex("\n  view @w1/note kind=label [^\n]* text=\"Hello there\" ")))
      << snapshot;
  EXPECT_EQ(readFile(folder + "/windows.txt"), "window @w1 \"Vorlin Hello\" focused=true\n");
  // Scale 2: twice the view's points in pixels.
  EXPECT_EQ(pngSize(home, png), "1600 1200\n");
  const std::string pngBytes = readFile(png);

  kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait(20), 0) << app.err();
  EXPECT_NE(app.err().find(" 1 screenshots, "), std::string::npos) << app.err();

  // The journal: the resize, the note and the screenshot in the files'
  // order, each in a frame of its own (the two refused lines took the
  // frames between the note and the screenshot and journaled nothing).
  const auto walked = runPython(home, journalListing(), journal);
  ASSERT_EQ(walked.status, 0) << walked.out;
  const std::vector<std::string> lines = splitLines(walked.out);
  const auto at = [&](const std::string& prefix) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  const auto resize = at("resize 800 600"), note = at("native hello.note Hello there"), shot = at("shot ");
  ASSERT_TRUE(resize != lines.end() && note != lines.end() && shot != lines.end()) << walked.out;
  EXPECT_TRUE(resize < note && note < shot) << walked.out;
  EXPECT_GE(std::count(resize, note, "frame"), 1) << walked.out;
  EXPECT_GE(std::count(note, shot, "frame"), 3) << walked.out;
  EXPECT_EQ(at("resize 0 600"), lines.end()) << walked.out;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("shot "); }), 1)
      << walked.out;
  // The mark names the view and the scale, and hashes the PNG's bytes.
  EXPECT_EQ(*shot,
            "shot canvas 2.0 " + std::to_string(pngBytes.size()) + " " + hex16(wyhash(std::string_view(pngBytes), 0)));

  // The replay feeds the same events to a new run, whose checkpoints and
  // screenshot, drawn again, agree with the recorded ones.
  ChildProcess replay({helloAppPath()}, {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING", "-VORLIN_SESSION_VERIFY",
                                         "VORLIN_SESSION_REPLAY=" + journal});
  EXPECT_EQ(replay.wait(30), 0) << replay.err();
  EXPECT_TRUE(std::regex_search(replay.err(), std::regex(" [1-9][0-9]* fingerprint checkpoints, 1 screenshot marks\n")))
      << replay.err();
  EXPECT_NE(replay.err().find("session replay verified: deterministic\n"), std::string::npos) << replay.err();
  EXPECT_NE(replay.out().find("hello-app: note Hello there\n"), std::string::npos) << replay.out();
}

// A file the driver never finishes is dropped unrun once it is older than
// --automation-stale-ms, and not before; the queue then moves on.
TEST(HelloAutomation, AnUnfinishedFileIsDroppedUnrunOnceStale) {
  TempDir home;
  const std::string folder = home.file("driver");
  std::filesystem::create_directories(folder);
  ChildProcess app({helloAppPath(), "--automation", folder, "--automation-stale-ms", "300"},
                   {"HOME=" + home.path(), "-VORLIN_WINDOW_TIMING", "-VORLIN_SESSION_RECORD"});
  ASSERT_TRUE(app.waitForOutput("hello-app: scene ", 20)) << app.out() << app.err();

  const std::string unfinished = folder + "/command-1.txt";
  writeFile(unfinished, "native-command hello.note never");
  struct stat st {};
  ASSERT_EQ(stat(unfinished.c_str(), &st), 0);
  ASSERT_TRUE(pollUntil(app, 20, [&] { return !fileExists(unfinished); }));
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double age =
      static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + static_cast<double>(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
  EXPECT_GE(age, 0.3);

  writeFile(folder + "/command-2.txt", "native-command hello.note after\n");
  EXPECT_TRUE(app.waitForOutput("hello-app: note after\n", 20)) << app.out();
  EXPECT_EQ(app.out().find("never"), std::string::npos) << app.out();
  kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait(20), 0) << app.err();
}

TEST(HelloAutomation, BadFlagValuesAreUsageErrors) {
  TempDir home;
  const std::string folder = home.file("driver");
  const std::string staleLine = "hello-app: --automation-stale-ms takes a whole number of milliseconds from 1 up\n";
  const std::string folderLine = "hello-app: --automation DIR takes a folder path of 1 to 172 bytes\n";
  const std::string labelLine = "hello-app: --automation-label takes 1 to 128 bytes, no control characters\n";
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--automation"}, "hello-app: --automation needs a value\n"},
      {{"--automation", folder, "--automation-stale-ms"}, "hello-app: --automation-stale-ms needs a value\n"},
      {{"--automation-stale-ms", "100"},
       "hello-app: --automation-label and --automation-stale-ms need --automation DIR\n"},
      {{"--automation-label", "x"}, "hello-app: --automation-label and --automation-stale-ms need --automation DIR\n"},
      {{"--automation", folder, "--automation-stale-ms", ""}, staleLine},
      {{"--automation", folder, "--automation-stale-ms", "soon"}, staleLine},
      {{"--automation", folder, "--automation-stale-ms", "12x"}, staleLine},
      {{"--automation", folder, "--automation-stale-ms", "-5"}, staleLine},
      {{"--automation", folder, "--automation-stale-ms", "1.5"}, staleLine},
      {{"--automation", folder, "--automation-stale-ms", "0"}, staleLine},
      {{"--automation", folder, "--automation-stale-ms", "99999999999999999999999"}, staleLine},
      {{"--automation", ""}, folderLine},
      {{"--automation", "/tmp/" + std::string(168, 'd')}, folderLine},
      {{"--automation", folder, "--automation-label", ""}, labelLine},
      {{"--automation", folder, "--automation-label", "two\nlines"}, labelLine},
      {{"--automation", folder, "--automation-label", std::string(129, 'l')}, labelLine},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{helloAppPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess p(argv, {"HOME=" + home.path(), "-VORLIN_SESSION_RECORD", "-VORLIN_SESSION_REPLAY"});
    EXPECT_EQ(p.wait(20), 2) << c.line;
    EXPECT_EQ(p.err(), c.line);
    EXPECT_EQ(p.out(), "");
  }
  EXPECT_FALSE(fileExists(folder));

  const ToolRun help = runTool(helloAppPath(), {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"--automation DIR ", "--automation-label L ", "(default Vorlin Hello)",
                           "--automation-stale-ms N ", "(default 2000)"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  }
}

// The dictation app has no automation: a command file in a folder named
// as the example's flag would name it stays untouched through its first
// shown frame, and nothing is published there.
TEST(HelloAutomation, TheDictationAppTakesNoCommandFiles) {
  StandInService service;
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string folder = home.file("driver");
  std::filesystem::create_directories(folder);
  writeFile(folder + "/command-1.txt", "resize 800 600\n");
  std::vector<std::string> env = service.clientEnv();
  env.insert(env.end(), {"HOME=" + home.path(), "VORLIN_WINDOW_TIMING=1", "-WRENLY_STANDIN_SCRIPT",
                         "-WRENLY_STANDIN_WAIT_MS", "-XDG_CONFIG_HOME", "-XDG_CACHE_HOME", "-VORLIN_SESSION_RECORD",
                         "-VORLIN_SESSION_REPLAY", "WRENLY_STANDIN_RECORD=" + home.file("record.jsonl")});
  ChildProcess app({pathFromEnv("WRENLY_ZUDOR"), "--automation", folder}, env);
  ASSERT_TRUE(app.waitForErrorOutput("vorlin: window 1 shown ", 20)) << app.err();
  kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait(20), 0) << app.err();
  EXPECT_EQ(readFile(folder + "/command-1.txt"), "resize 800 600\n");
  EXPECT_FALSE(fileExists(folder + "/snapshot.txt"));
  const ToolRun help = runTool(pathFromEnv("WRENLY_ZUDOR"), {"--help"});
  EXPECT_EQ(help.out.find("automation"), std::string::npos) << help.out;
}

}  // namespace vorlin::test::hello_automation_test
