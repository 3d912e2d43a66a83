// wrenly-zudor as a real process on the stand-in host: its folders under an
// empty HOME, the settings read (or not found) before the key is bound, the
// glue's record of the binding, and SIGTERM ending it cleanly.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
