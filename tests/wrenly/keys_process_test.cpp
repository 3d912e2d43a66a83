// wrenly-zudor as a process played by an input road (VORLIN_STANDIN_INPUT):
// keys on the settings screen act on its controls as a user expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/stand_in_service.hpp"
#include "support/test_support.hpp"
#include "wrenly/zudor_harness.hpp"

namespace wrenly::test::keys_process {
namespace {

using vorlin::test::readFile;
using vorlin::test::splitLines;
using vorlin::test::StandInService;
using vorlin::test::TempDir;
using vorlin::test::writeFile;

// The snapshot line of the cleanup switch, empty when there is none.
std::string cleanupSwitch(const std::string& snapshot) {
  for (const std::string& line : splitLines(snapshot)) {
    if (line.find("name=\"Drop filler words and fix punctuation\"") != std::string::npos) return line;
  }
  return {};
}

// Tab to the settings screen's scroll area, End to scroll it to its end,
// one Tab more to the cleanup switch; then Space as the host sends it (the
// key down, the " " it types, the key up) toggles the switch once: the
// echoed " " is consumed, neither text nor a second toggle, and the
// settings file holds the new state.
TEST(KeysProcess, SpaceOnTheFocusedSwitchTogglesItOnce) {
  StandInService service("normal", "Hello from Wrenly");
  ASSERT_TRUE(service.ready());
  TempDir home;
  const std::string prefs = home.file("Library/Preferences/wrenly-voice");
  ASSERT_EQ(vorlin::test::runTool("/bin/mkdir", {"-p", prefs}).status, 0);
  writeFile(prefs + "/settings.json", "{\"onboarded\": true, \"language\": \"en\", \"cleanup_enabled\": true}");
  std::string input = "sleep 800\n";
  for (int i = 0; i < 5; ++i) input += "key down tab\nkey up tab\n";
  input += "key down end\nkey up end\nsleep 200\nkey down tab\nkey up tab\nsleep 150\n";
  input += "snapshot " + home.file("focused.txt") + "\n";
  input += "key down space\ntext 20\nkey up space\nsleep 300\n";
  input += "snapshot " + home.file("off.txt") + "\n";
  writeFile(home.file("input.txt"), input + "quit\n");
  std::vector<std::string> env = service.clientEnv();
  env.push_back("VORLIN_STANDIN_INPUT=" + home.file("input.txt"));
  const ZudorRun r = runZudorScript(home, env, {"accessibility trusted", "microphone granted"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::string focused = cleanupSwitch(readFile(home.file("focused.txt")));
  EXPECT_NE(focused.find("focused=true"), std::string::npos) << focused;
  EXPECT_NE(focused.find("value=1"), std::string::npos) << focused;
  const std::string off = cleanupSwitch(readFile(home.file("off.txt")));
  EXPECT_NE(off.find("focused=true"), std::string::npos) << off;
  EXPECT_NE(off.find("value=0"), std::string::npos) << off;
  const std::string settings = readFile(prefs + "/settings.json");
  EXPECT_NE(settings.find("\"cleanup_enabled\": false"), std::string::npos) << settings;
}

}  // namespace
}  // namespace wrenly::test::keys_process
