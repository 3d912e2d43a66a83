// wrenly-zudor as a real process on the stand-in host: its folders under an
// empty HOME, the settings read (or not found) before the key is bound, the
// glue's record of the binding, SIGTERM ending it cleanly, and a mistyped
// service setting refusing the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::zudor_tests {

using vorlin::test::ChildProcess;
using vorlin::test::fileExists;
using vorlin::test::pathFromEnv;
using vorlin::test::readFile;
using vorlin::test::splitLines;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

std::string zudor() { return pathFromEnv("WRENLY_ZUDOR"); }

struct AppRun {
  int status;
  std::string out, err;
  std::vector<std::string> record;
};

// The environment of a run with HOME in `dir`, its script and its record.
std::vector<std::string> appEnv(const TempDir& dir) {
  return {"HOME=" + dir.path(),
          "WRENLY_STANDIN_SCRIPT=" + dir.file("script.txt"),
          "WRENLY_STANDIN_RECORD=" + dir.file("record.jsonl"),
          "WRENLY_STANDIN_WAIT_MS=5000",
          "-WRENLY_SERVICE_URL",
          "-WRENLY_SERVICE_MAX_TIME",
          "-XDG_CONFIG_HOME",
          "-XDG_CACHE_HOME"};
}

// Runs the app with HOME in `dir`, the script's steps, and reads its record;
// it connects to the stand-in service of the run.
AppRun runApp(const TempDir& dir, const std::string& script, const std::vector<std::string>& extraEnv = {}) {
  writeFile(dir.file("script.txt"), script);
  StandInService service;
  std::vector<std::string> env = appEnv(dir);
  const std::vector<std::string> serviceEnv = service.clientEnv();
  env.insert(env.end(), serviceEnv.begin(), serviceEnv.end());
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

// A valid file keeps the user's key, onboarding and install id however
// long or deep the members the app does not know: nothing is kept as bad,
// and the id is not replaced by a new one.
TEST(Zudor, ALongOrDeepSettingsFileIsReadAsTheUsersOwn) {
  std::string deep;
  for (int i = 0; i < 70; ++i) deep += "[";
  for (int i = 0; i < 70; ++i) deep += "]";
  for (const std::string& other : {"\"" + std::string(400000, 'x') + "\"", deep}) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path() + "/Library").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir.path() + "/Library/Preferences").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(preferences(dir).c_str(), 0700), 0);
    const std::string content =
        "{\"onboarded\": true, \"install_id\": \"keepthisinstallid0123456\", "
        "\"hotkey\": \"F13\", \"notes\": " +
        other + "}";
    writeFile(preferences(dir) + "/settings.json", content);
    const AppRun r = runApp(dir, "accessibility trusted\nwait bound\nsleep 200\nquit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r, R"({"event":"bind","code":13,"modifiers":0})")) << readFile(dir.file("record.jsonl"));
    EXPECT_FALSE(fileExists(preferences(dir) + "/settings.json.bad"));
    EXPECT_NE(readFile(preferences(dir) + "/settings.json").find("\"keepthisinstallid0123456\""), std::string::npos);
  }
}

}  // namespace wrenly::test::zudor_tests

namespace wrenly::test::zudor_tests {

// A service setting that is set but cannot be taken would send the user's
// device and takes to another service than the one meant: the app refuses
// to start. Nothing leaves it: curl never runs (a stand-in curl notes every
// run) and the run has a network namespace of its own besides.
TEST(Zudor, AMistypedServiceSettingRefusesTheStartAndSendsNothing) {
  const std::vector<std::string> isolated = ownNetworkNamespace();
  if (isolated.empty()) GTEST_SKIP() << "no network namespace of its own can be made here (unshare -n)";
  struct Case {
    std::vector<std::string> env;
    std::string variable;
  };
  const std::string url = "WRENLY_SERVICE_URL", time = "WRENLY_SERVICE_MAX_TIME";
  const Case cases[] = {
      {{"WRENLY_SERVICE_URL=http://127.0.0.1:8443"}, url},
      {{"WRENLY_SERVICE_URL=https://127.0.0.1:8443/v1"}, url},
      {{"WRENLY_SERVICE_URL=127.0.0.1:8443"}, url},
      {{"WRENLY_SERVICE_URL=https://127.0.0.1:0"}, url},
      {{"WRENLY_SERVICE_URL="}, url},
      {{"WRENLY_SERVICE_URL=http://x", "WRENLY_SERVICE_MAX_TIME=5"}, url},
      {{"WRENLY_SERVICE_URL=https://127.0.0.1:8443", "WRENLY_SERVICE_MAX_TIME=0"}, time},
      {{"WRENLY_SERVICE_URL=https://127.0.0.1:8443", "WRENLY_SERVICE_MAX_TIME=181"}, time},
      {{"WRENLY_SERVICE_URL=https://127.0.0.1:8443", "WRENLY_SERVICE_MAX_TIME=5s"}, time},
      {{"WRENLY_SERVICE_MAX_TIME="}, time},
      {{"WRENLY_SERVICE_MAX_TIME=-1"}, time},
  };
  for (const Case& c : cases) {
    const std::string shown = c.env.size() == 1 ? c.env[0] : c.env[0] + " " + c.env[1];
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0700), 0);
    writeFile(dir.file("bin/curl"), "#!/bin/sh\necho ran >> '" + dir.file("curl-ran") + "'\nexit 7\n");
    ASSERT_EQ(chmod(dir.file("bin/curl").c_str(), 0700), 0);
    writeFile(dir.file("script.txt"), "accessibility trusted\nwait bound\nquit\n");
    std::vector<std::string> env = appEnv(dir);
    env.push_back("PATH=" + dir.file("bin") + ":/usr/bin:/bin");
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::vector<std::string> argv = isolated;
    argv.push_back(zudor());
    ChildProcess p(argv, env);
    const int status = p.wait(20);
    EXPECT_EQ(status, 2) << shown << "\n" << p.out() << p.err();
    const auto lines = splitLines(p.err());
    ASSERT_EQ(lines.size(), 1u) << shown << "\n" << p.err();
    EXPECT_TRUE(lines[0].starts_with("error: " + c.variable + " ")) << shown << "\n" << p.err();
    EXPECT_EQ(p.out(), "") << shown;
    EXPECT_FALSE(fileExists(dir.file("curl-ran"))) << shown;
    // Not started at all: no folder made, no session opened.
    EXPECT_FALSE(fileExists(dir.file("Library"))) << shown;
    EXPECT_FALSE(fileExists(dir.file("record.jsonl"))) << shown;
  }
}

}  // namespace wrenly::test::zudor_tests
