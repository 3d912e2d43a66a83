// The host script tool as a real child process: every case under
// tests/data/host_script/ is a script, a line "---" and the output expected
// line by line. A case may name the tool's arguments on a first line
// "# args: …". New cases are new files there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace host_script_test {

using namespace vorlin::test;

// Takes what stands between the prefix and the first line feed: in "# args: --x\n" the feed is at
// 11, less the prefix's 8 leaves the 3 characters "--x". With no line feed the count is huge and
// substr stops at the end of the script. The line is not removed, so the tool also reads it as
// part of its input.
std::string argumentsOf(const ScriptCase& c) {
  static const std::string kArgs = "# args: ";
  // Only the very start of the script counts; the same words on a later line give no arguments.
  if (!c.script.starts_with(kArgs)) return {};
  return c.script.substr(kArgs.size(), c.script.find('\n') - kArgs.size());
}

TEST(HostScript, EveryCaseOfTheDataFolderPrintsItsExpectedLines) {
  const std::vector<std::filesystem::path> files =
      scriptCaseFiles(std::filesystem::path(testDir()) / "data" / "host_script");
  // With no files the loop below would run zero times and the test would pass without checking a
  // thing.
  ASSERT_FALSE(files.empty());
  TempDir dir;
  for (const auto& file : files) {
    const ScriptCase c = readScriptCase(file);
    SCOPED_TRACE(c.name);
    // An ASSERT leaves the whole test, so one malformed case also keeps the cases after it from
    // running.
    ASSERT_TRUE(c.valid) << "no line --- in " << c.name;
    const std::string input = dir.file(c.name);
    writeFile(input, c.script);
    // The cd puts relative paths a script uses inside the temporary folder, which all cases share.
    // The arguments go in unquoted, so the shell splits them at spaces. Standard error joins the
    // output and is compared line by line with the rest.
    const CommandResult r = runCommand("cd '" + dir.path() + "' && '" + pathFromEnv("VORLIN_HOST_SCRIPT") + "' " +
                                       argumentsOf(c) + " < '" + input + "' 2>&1");
    const std::vector<std::string> got = splitLines(r.out);
    // Called before the checks, so it receives the printed lines whether or not they match.
    rewriteCaseWhenAsked(file.string(), got);
    // EXPECT rather than ASSERT: a bad status still lets the mismatches below be listed and the
    // next case run.
    EXPECT_EQ(r.status, 0);
    for (const std::string& mismatch : scriptCaseMismatches(c, got)) ADD_FAILURE() << mismatch;
  }
}

// --help lists every command family's lines and runs no script.
TEST(HostScript, HelpListsEveryCommand) {
  const CommandResult r = runCommand("'" + pathFromEnv("VORLIN_HOST_SCRIPT") + "' --help < /dev/null");
  EXPECT_EQ(r.status, 0);
  // Each string may stand anywhere in the output, so the order of the help can change. The
  // trailing space pins the end of a name: "click " is not satisfied by "click-at ".
  for (const char* command :
       {"advance MS",  "frames on|off", "menus ",        "menubar",       "shortcut ",       "key ",
        "choose ",     "about",         "dialog open ",  "dialog save ",  "dialog message ", "notify ",
        "url ",        "reveal ",       "recent ",       "clipboard ",    "view ",           "update ",
        "close-view ", "cursor ",       "focus ",        "click ",        "adopt ",          "release ",
        "click-at ",   "context ",      "pick ",         "appearance ",   "activate",        "dock",
        "window ",     "slot a11y ",    "slot drivers ", "slot context ", "slot decode "}) {
    EXPECT_NE(r.out.find(command), std::string::npos) << command << "\n" << r.out;
  }
  for (const char* command :
       {"page-script",    "respond-script ", "event-script ",    "navigate-detail ", "origin ",
        "--page-script",  "webview load ",   "webview create ",  "webview respond ", "webview emit ",
        "webview fetch ", "webview stack ",  "post LABEL ",      "navigate LABEL ",  "drop WINDOW ",
        "resize WINDOW ", "bridge on|off",   "--covered-script", "video-source ",    "video-load ",
        "video-url ",     "video-play",      "video-seek ",      "video-pause",      "video-stop",
        "video-loop ",    "video-volume ",   "video-mute ",      "video-timers",     "push-answer "}) {
    EXPECT_NE(r.out.find(command), std::string::npos) << command << "\n" << r.out;
  }
  for (const char* command : {"audio-load ", "audio-url ", "audio-serve ", "audio-play", "audio-seek ",
                              "audio-stall ", "audio-tap ", "occlude ", "wav PATH"}) {
    EXPECT_NE(r.out.find(command), std::string::npos) << command << "\n" << r.out;
  }
}

// With VORLIN_WINDOW_TIMING set, a window's main web view reports when it is
// ready, once, however often the window's source loads.
TEST(HostScript, TheMainWebViewReportsItsReadinessUnderLaunchTiming) {
  TempDir dir;
  const std::string script = dir.file("timing.txt");
  writeFile(script, "webview load 1 html <p>a</p>\nwebview load 1 html <p>b</p>\n");
  // The order of the redirections matters: standard error is first pointed at the captured output,
  // then standard output is dropped. Swapped, both would end in /dev/null and no line would be
  // counted.
  const CommandResult r = runCommand("VORLIN_WINDOW_TIMING=1 '" + pathFromEnv("VORLIN_HOST_SCRIPT") + "' < '" + script +
                                     "' 2>&1 >/dev/null");
  EXPECT_EQ(r.status, 0);
  size_t lines = 0;
  for (const std::string& line : splitLines(r.out)) {
    // Only the prefix is compared, since the time after it differs from run to run.
    if (line.starts_with("vorlin: launch main_webview_ready wall_ns=")) ++lines;
  }
  EXPECT_EQ(lines, 1u) << r.out;
}

}  // namespace host_script_test
