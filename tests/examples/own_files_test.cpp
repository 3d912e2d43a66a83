// The files the programs write and read for themselves, as real processes:
// a FIFO where the session journal should be is refused with the line
// printed for a failure at that place and never blocks the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

using vorlin::test::ChildProcess;
using vorlin::test::TempDir;

namespace {

// Generous: a refused file costs nothing, while the fault looked for is a
// program that never ends.
constexpr double kDeadline = 20;

}  // namespace

TEST(OwnFiles, AJournalFifoIsRefusedOnBothRoads) {
  TempDir dir;
  const std::string fifo = dir.file("journal.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // Recording: the app runs without it.
  ChildProcess record({VORLIN_HELLO_APP}, {"HOME=" + dir.path(), "VORLIN_SESSION_RECORD=" + fifo});
  EXPECT_TRUE(record.waitForOutput("hello-app: scene ", kDeadline)) << record.err();
  kill(record.pid(), SIGTERM);
  EXPECT_EQ(record.wait(kDeadline), 0) << record.err();
  EXPECT_NE(record.err().find("session recording disabled: cannot create " + fifo + ": InputOutput\n"),
            std::string::npos)
      << record.err();
  EXPECT_EQ(record.err().find("session recording to "), std::string::npos) << record.err();
  EXPECT_TRUE(record.out().ends_with("hello-app: stopped\n")) << record.out();

  // Replay: refused at once.
  ChildProcess replay({VORLIN_HELLO_APP}, {"HOME=" + dir.path(), "VORLIN_SESSION_REPLAY=" + fifo});
  EXPECT_EQ(replay.wait(kDeadline), 1) << replay.err();
  EXPECT_NE(replay.err().find("session replay: cannot read " + fifo + ": InputOutput\n"), std::string::npos)
      << replay.err();
  EXPECT_EQ(replay.out(), "");
}
