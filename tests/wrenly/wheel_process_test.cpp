// wrenly-zudor as a process played by an input road (VORLIN_STANDIN_INPUT)
// against the stand-in service: the wheel scrolls the settings screen's
// scroll area (its content coasting on after a step), which at its end
// still takes the wheel (and stays there), and a wheel back moves it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::wheel_process {
namespace {

using vorlin::test::readFile;
using vorlin::test::splitLines;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

struct AreaScroll {
  double offset = -1, viewport = 0, content = 0;
  bool found = false;
};

double numberAfter(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + key.size(), nullptr);
}

// The scroll state of the snapshot's one scroll area.
AreaScroll areaScroll(const std::string& snapshot) {
  AreaScroll a;
  for (const std::string& line : splitLines(snapshot)) {
    if (line.find("scroll=[") == std::string::npos) continue;
    a.offset = numberAfter(line, "scroll=[offset=");
    a.viewport = numberAfter(line, ",viewport=");
    a.content = numberAfter(line, ",content=");
    a.found = true;
  }
  return a;
}

}  // namespace

TEST(WheelProcess, TheWheelScrollsTheSettingsScreen) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string prefs = home.file("Library/Preferences/wrenly-voice");
  ASSERT_EQ(vorlin::test::runTool("/bin/mkdir", {"-p", prefs}).status, 0);
  writeFile(prefs + "/settings.json", "{\"onboarded\": true, \"language\": \"en\"}");
  const auto snapshot = [&](int n) { return "sleep 150\nsnapshot " + home.file("s" + std::to_string(n)) + "\n"; };
  std::string input = "sleep 800\n" + snapshot(0);
  input += "move 300 300\nwheel 300 300 0 40\n" + snapshot(1);
  // Far past the end: the area is handed every step.
  for (int i = 0; i < 20; ++i) input += "wheel 300 300 0 200\n";
  input += snapshot(2) + "wheel 300 300 0 -100\n" + snapshot(3);
  writeFile(home.file("input.txt"), input + "quit\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  AreaScroll s[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = areaScroll(readFile(home.file("s" + std::to_string(i))));
    ASSERT_TRUE(s[i].found) << i;
  }
  const double end = s[0].content - s[0].viewport;
  ASSERT_GT(end, 100) << "the settings screen no longer overflows its window";
  // A wheel step scrolls the area's native scroll view by its delta, which
  // reports the offset back.
  EXPECT_EQ(s[0].offset, 0);
  EXPECT_NEAR(s[1].offset, 40, 0.01);
  EXPECT_NEAR(s[2].offset, end, 0.01);
  EXPECT_LE(s[3].offset, end - 100);
}

}  // namespace wrenly::test::wheel_process
