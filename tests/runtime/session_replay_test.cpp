#include "vorlin/runtime/session_replay.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.hpp"

using namespace vorlin;
using vorlin::runtime::session_replay::writeReplayDump;

TEST(ReplayDump, WritesWholeFilesOnlyForSafeLabels) {
  test::TempDir dir;
  const uint8_t png[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  ASSERT_TRUE(writeReplayDump(dir.path(), "console-canvas", png));
  EXPECT_EQ(test::readFile(dir.file("replay-screenshot-console-canvas.png")),
            std::string(reinterpret_cast<const char*>(png), sizeof png));

  struct Case {
    std::string label;
    ErrorName error;
  } cases[] = {{"../escape", ErrorName::InvalidPath},
               {"a/b", ErrorName::InvalidPath},
               {"..", ErrorName::InvalidPath},
               {"", ErrorName::InvalidPath},
               {std::string(1100, 'x'), ErrorName::NameTooLong}};
  for (const auto& c : cases) EXPECT_EQ(errorOf(writeReplayDump(dir.path(), c.label, png)), c.error) << c.label;
  EXPECT_FALSE(test::fileExists(dir.path() + "/../escape.png"));

  // A folder that cannot take the file: one line, and the error.
  testing::internal::CaptureStderr();
  EXPECT_EQ(errorOf(writeReplayDump(dir.file("missing"), "v", png)), ErrorName::FileNotFound);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "session replay: cannot write " + dir.file("missing") + "/replay-screenshot-v.png: FileNotFound\n");
}
