// wrenly-zudor as a real process on the stand-in host: its folders under an
// empty HOME, the settings read (or not found) before the key is bound, the
// glue's record of the binding, and SIGTERM ending it cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace wrenly::test::zudor_tests {

using vorlin::test::ChildProcess;
using vorlin::test::fileExists;
using vorlin::test::pathFromEnv;
using vorlin::test::readFile;
using vorlin::test::splitLines;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

std::string zudor() { return pathFromEnv("WRENLY_ZUDOR"); }

struct AppRun {
  int status;
  std::string out, err;
  std::vector<std::string> record;
};

// Runs the app with HOME in `dir`, the script's steps, and reads its record.
AppRun runApp(const TempDir& dir, const std::string& script, const std::vector<std::string>& extraEnv = {}) {
  writeFile(dir.file("script.txt"), script);
  std::vector<std::string> env{"HOME=" + dir.path(),
                               "WRENLY_STANDIN_SCRIPT=" + dir.file("script.txt"),
                               "WRENLY_STANDIN_RECORD=" + dir.file("record.jsonl"),
                               "WRENLY_STANDIN_WAIT_MS=5000",
                               "WRENLY_SERVICE_URL=https://127.0.0.1:9",
                               "-XDG_CONFIG_HOME",
                               "-XDG_CACHE_HOME"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  ChildProcess p({zudor()}, env);
  const int status = p.wait(20);
  return {status, p.out(), p.err(), splitLines(readFile(dir.file("record.jsonl")))};
}

bool has(const AppRun& r, const std::string& line) {
  for (const auto& l : r.record) {
    if (l == line) return true;
  }
  return false;
}

std::string preferences(const TempDir& dir) { return dir.path() + "/Library/Preferences/wrenly-voice"; }

// --help prints the usage on standard output and exits before anything
// else happens: no folder under HOME, no session record, no request (the
// service is a closed loopback port and no curl is on PATH anyway).
TEST(Zudor, HelpExitsBeforeAnythingElseHappens) {
  TempDir dir;
  const std::string home = dir.file("home"), empty = dir.file("bin");
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
  ChildProcess p({zudor(), "--help"}, {"HOME=" + home, "PATH=" + empty, "WRENLY_SERVICE_URL=https://127.0.0.1:9",
                                       "WRENLY_STANDIN_RECORD=" + dir.file("record.jsonl"), "-WRENLY_STANDIN_SCRIPT",
                                       "-VORLIN_SESSION_RECORD", "-VORLIN_SESSION_REPLAY"});
  ASSERT_EQ(p.wait(10), 0) << p.err();
  EXPECT_EQ(p.err(), "");
  for (const char* word : {"usage: wrenly-zudor", "WRENLY_SERVICE_URL", "WRENLY_STANDIN_SCRIPT"}) {
    EXPECT_NE(p.out().find(word), std::string::npos) << word << "\n" << p.out();
  }
  EXPECT_EQ(p.out().find("{\""), std::string::npos) << p.out();
  EXPECT_TRUE(std::filesystem::is_empty(home));
  EXPECT_FALSE(fileExists(dir.file("record.jsonl")));
}

TEST(Zudor, FirstRunBindsTheInitialKeyAndQuitsOnSigterm) {
  TempDir dir;
  const AppRun r = runApp(dir, "accessibility trusted\nwait bound\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct stat st {};
  EXPECT_EQ(stat(preferences(dir).c_str(), &st), 0);
  EXPECT_EQ(stat((dir.path() + "/Library/Caches/wrenly-voice").c_str(), &st), 0);
  EXPECT_TRUE(has(r, R"({"event":"bind","code":212,"modifiers":0})")) << readFile(dir.file("record.jsonl"));
  // The glue was shut down before the process ended.
  ASSERT_FALSE(r.record.empty());
  EXPECT_EQ(r.record.back().rfind(R"({"event":"exit")", 0), 0u) << r.record.back();
  // The first start adopts its install id and saves it before registering.
  const std::string saved = readFile(preferences(dir) + "/settings.json");
  const size_t at = saved.find("\"install_id\": \"");
  ASSERT_NE(at, std::string::npos) << saved;
  EXPECT_EQ(saved.find('"', at + 15), at + 15 + 24) << saved;
}

TEST(Zudor, TheSettingsFileChoosesTheKey) {
  struct Case {
    std::string hotkey;
    std::string bind;
  };
  for (const Case& c : {Case{" ctrl + shift + space ", R"({"event":"bind","code":200,"modifiers":3})"},
                        Case{"Cmd+RightAlt", R"({"event":"bind","code":212,"modifiers":0})"},
                        Case{"none", R"({"event":"bind","code":212,"modifiers":0})"},
                        Case{"win+f13", R"({"event":"bind","code":13,"modifiers":8})"}}) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path() + "/Library").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir.path() + "/Library/Preferences").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(preferences(dir).c_str(), 0700), 0);
    writeFile(preferences(dir) + "/settings.json", "{\"onboarded\": true, \"hotkey\": \"" + c.hotkey + "\"}");
    const AppRun r = runApp(dir, "accessibility trusted\nwait bound\nquit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r, c.bind)) << c.hotkey << "\n" << readFile(dir.file("record.jsonl"));
  }
}

TEST(Zudor, WithoutAccessibilityNothingIsBound) {
  TempDir dir;
  const AppRun r = runApp(dir, "accessibility untrusted\nsleep 300\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& l : r.record) EXPECT_EQ(l.find("\"bind\""), std::string::npos) << l;
}

TEST(Zudor, AFailingRunnerPrintsOneErrorLine) {
  TempDir dir;
  // A replay of a journal that is not there fails the run before the loop.
  const AppRun r = runApp(dir, "quit\n", {"VORLIN_SESSION_REPLAY=" + dir.file("missing.bin")});
  EXPECT_EQ(r.status, 1);
  // The runner may say what it met; the app's own line is the one
  // "error: <name>", last.
  const auto lines = splitLines(r.err);
  size_t errors = 0;
  for (const auto& l : lines) errors += l.rfind("error: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(errors, 1u) << r.err;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "error: FileNotFound") << r.err;
}

}  // namespace wrenly::test::zudor_tests

namespace wrenly::test::zudor_tests {

// A file the reader cannot take is copied whole beside itself at start,
// before the first save (the adopted install id) goes over it.
TEST(Zudor, AnUnreadableSettingsFileIsKeptAsBad) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path() + "/Library").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir.path() + "/Library/Preferences").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(preferences(dir).c_str(), 0700), 0);
  const std::string broken = "{\"onboarded\": true, \"hotkey\": \"F13\",";
  writeFile(preferences(dir) + "/settings.json", broken);
  const AppRun r = runApp(dir, "accessibility trusted\nwait bound\nsleep 200\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r, R"({"event":"bind","code":212,"modifiers":0})")) << readFile(dir.file("record.jsonl"));
  EXPECT_EQ(readFile(preferences(dir) + "/settings.json.bad"), broken);
  EXPECT_NE(readFile(preferences(dir) + "/settings.json").find("\"install_id\""), std::string::npos);
}

}  // namespace wrenly::test::zudor_tests
