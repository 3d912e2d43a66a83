// The files the programs write and read for themselves (the session journal,
// the log file, the panic file), as real processes: a FIFO where one of them
// should be is refused with the line printed for a failure at that place
// and never blocks the program, a planted symbolic link is refused and its
// target left alone, and a new log or panic file is readable by its owner
// alone.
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

constexpr const char* kPanicLine = "panic: hello was asked to panic\n";

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(OwnFiles, AJournalFifoIsRefusedOnBothRoads) {
  TempDir dir;
  const std::string fifo = dir.file("journal.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // Recording: the app runs without it.
  ChildProcess record({vorlin::test::helloAppPath()}, {"HOME=" + dir.path(), "VORLIN_SESSION_RECORD=" + fifo});
  EXPECT_TRUE(record.waitForOutput("hello-app: scene ", kDeadline)) << record.err();
  kill(record.pid(), SIGTERM);
  EXPECT_EQ(record.wait(kDeadline), 0) << record.err();
  EXPECT_NE(record.err().find("session recording disabled: cannot create " + fifo + ": InputOutput\n"),
            std::string::npos)
      << record.err();
  EXPECT_EQ(record.err().find("session recording to "), std::string::npos) << record.err();
  EXPECT_TRUE(record.out().ends_with("hello-app: stopped\n")) << record.out();

  // Replay: refused at once.
  ChildProcess replay({vorlin::test::helloAppPath()}, {"HOME=" + dir.path(), "VORLIN_SESSION_REPLAY=" + fifo});
  EXPECT_EQ(replay.wait(kDeadline), 1) << replay.err();
  EXPECT_NE(replay.err().find("session replay: cannot read " + fifo + ": InputOutput\n"), std::string::npos)
      << replay.err();
  EXPECT_EQ(replay.out(), "");
}

TEST(OwnFiles, LogAndPanicFilesRefuseFifosAndLinks) {
  enum class Plant { fifo, link };
  struct Case {
    const char* what;
    const char* name;  // in the log folder
    Plant plant;
    bool panic;
  } cases[] = {
      {"log FIFO", "vorlin.jsonl", Plant::fifo, false},       {"log FIFO, panic", "vorlin.jsonl", Plant::fifo, true},
      {"panic FIFO", "last-panic.txt", Plant::fifo, true},    {"log link", "vorlin.jsonl", Plant::link, false},
      {"log link, panic", "vorlin.jsonl", Plant::link, true}, {"panic link", "last-panic.txt", Plant::link, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string logs = dir.file("logs");
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    const std::string planted = logs + "/" + c.name;
    const std::string target = dir.file("other-file");
    vorlin::test::writeFile(target, "someone else's\n");
    if (c.plant == Plant::fifo) {
      ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
    } else {
      ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    }

    std::vector<std::string> argv{vorlin::test::helloPath()};
    if (c.panic) argv.push_back("--panic");
    ChildProcess p(argv, {"HOME=" + dir.path(), "VORLIN_LOG_DIR=" + logs, "-VORLIN_LOG_FORMAT"});
    const int status = p.wait(kDeadline);
    // The program's own record still reaches standard error: the log falls
    // back to it alone.
    EXPECT_NE(p.err().find("hello.start"), std::string::npos) << c.what << "\n" << p.err();
    if (c.panic) {
      EXPECT_EQ(status, -SIGABRT) << c.what << "\n" << p.err();
      EXPECT_NE(p.err().find(kPanicLine), std::string::npos) << c.what << "\n" << p.err();
    } else {
      EXPECT_EQ(status, 0) << c.what << "\n" << p.err();
      EXPECT_NE(p.out().find("log    " + logs + "/vorlin.jsonl\n"), std::string::npos) << c.what << "\n" << p.out();
    }
    EXPECT_EQ(vorlin::test::readFile(target), "someone else's\n") << c.what;
    struct stat st {};
    ASSERT_EQ(lstat(planted.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(c.plant == Plant::fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << c.what;
    // The other file of the pair is still written, owner-only.
    if (c.panic && std::string(c.name) == "vorlin.jsonl") {
      EXPECT_EQ(vorlin::test::readFile(logs + "/last-panic.txt"), kPanicLine) << c.what;
      EXPECT_EQ(modeOf(logs + "/last-panic.txt"), 0600u) << c.what;
    }
  }
}

TEST(OwnFiles, NewLogAndPanicFilesAreOwnerOnly) {
  TempDir dir;
  const std::string logs = dir.file("not/yet/logs");
  // The umask of a usual session, which would leave 0666 files readable by all.
  const mode_t oldMask = umask(022);
  ChildProcess p({vorlin::test::helloPath(), "--panic"}, {"HOME=" + dir.path(), "VORLIN_LOG_DIR=" + logs});
  umask(oldMask);
  EXPECT_EQ(p.wait(kDeadline), -SIGABRT) << p.err();
  EXPECT_EQ(vorlin::test::readFile(logs + "/last-panic.txt"), kPanicLine);
  const std::string log = vorlin::test::readFile(logs + "/vorlin.jsonl");
  EXPECT_NE(log.find("\"name\":\"hello.start\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"name\":\"panic\""), std::string::npos) << log;
  EXPECT_EQ(modeOf(logs + "/vorlin.jsonl"), 0600u);
  EXPECT_EQ(modeOf(logs + "/last-panic.txt"), 0600u);
}

// --help prints the usage on standard output and writes no file at all.
TEST(OwnFiles, HelloHelpPrintsTheUsageAndWritesNothing) {
  TempDir dir;
  ChildProcess p({vorlin::test::helloPath(), "--help"}, {"HOME=" + dir.path(), "VORLIN_LOG_DIR=" + dir.file("logs")});
  EXPECT_EQ(p.wait(kDeadline), 0) << p.err();
  EXPECT_EQ(p.err(), "");
  EXPECT_NE(p.out().find("usage: vorlin-hello"), std::string::npos) << p.out();
  EXPECT_NE(p.out().find("--panic"), std::string::npos) << p.out();
  EXPECT_FALSE(vorlin::test::fileExists(dir.file("logs"))) << p.out();
}
