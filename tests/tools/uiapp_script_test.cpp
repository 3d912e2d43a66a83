// The uiapp script tool as a real child process: every case under
// tests/data/uiapp_script/ is a script, a line "---" and the output expected
// line by line. New cases are new files there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace uiapp_script_test {

using namespace vorlin::test;

std::vector<std::string> runScript(const TempDir& dir, const ScriptCase& c, int& status) {
  const std::string input = dir.file(c.name);
  writeFile(input, c.script);
  const CommandResult r = runCommand("'" + pathFromEnv("VORLIN_UIAPP_SCRIPT") + "' < '" + input + "' 2>&1");
  status = r.status;
  return splitLines(r.out);
}

TEST(UiAppScript, EveryCaseOfTheDataFolderPrintsItsExpectedLines) {
  const std::vector<std::filesystem::path> files =
      scriptCaseFiles(std::filesystem::path(testDir()) / "data" / "uiapp_script");
  ASSERT_FALSE(files.empty());
  TempDir dir;
  for (const auto& file : files) {
    const ScriptCase c = readScriptCase(file);
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.valid) << "no line --- in " << c.name;
    int status = -1;
    const std::vector<std::string> got = runScript(dir, c, status);
    rewriteCaseWhenAsked(file.string(), got);
    EXPECT_EQ(status, 0);
    for (const std::string& mismatch : scriptCaseMismatches(c, got)) ADD_FAILURE() << mismatch;
  }
}

// --help lists every script command on standard output and runs no script.
TEST(UiAppScript, HelpListsEveryCommand) {
  const CommandResult r = runCommand("'" + pathFromEnv("VORLIN_UIAPP_SCRIPT") + "' --help < /dev/null");
  EXPECT_EQ(r.status, 0);
  for (const char* command :
       {"el ", "rm ", "chain ", "slot ", "close ", "pane ", "nopane ", "video ", "novideo ", "anim ", "chrome ",
        "rebuild", "frame", "toggle", "view | a11y", "repeat=N", "install ", "without ", "action "}) {
    EXPECT_NE(r.out.find(command), std::string::npos) << command << "\n" << r.out;
  }
}

}  // namespace uiapp_script_test
